-- Reaction 1001 with the number of creation steps that follow (steps 2 to
-- 7 of either source) when the database is installed: answering No
-- (the quiet default) skips them,
-- so running the kit again updates an installed database. A database is
-- installed when it bears the mark the last creation step gives it in the
-- transaction that gives it its name (kelm.installed, a setting of the
-- database); one under the name without the mark was never finished here
-- (a run of an earlier kit, another program's database): reaction 1002,
-- value 1, ends the run with the step's error text and changes nothing.
-- It is found as every step finds it: by its name as written, then folded
-- to lower case as the server folds a name written without quotes. A
-- database whose name differs from it otherwise in case only, or two that
-- differ only in case, leave it unclear which is meant: reaction 1002,
-- value 0, before anything is changed.
SELECT CASE WHEN alike > 1 OR alike > found THEN 1002 WHEN found > marked THEN 1002 WHEN found > 0 THEN 1001
            ELSE 0 END,
       CASE WHEN alike > 1 OR alike > found THEN 0 WHEN found > marked THEN 1 WHEN found > 0 THEN 6 ELSE 0 END
FROM (SELECT count(*) FILTER (WHERE lower(datname) = lower('%DATABASE%')) AS alike,
             count(*) FILTER (WHERE named) AS found,
             count(*) FILTER (WHERE named AND EXISTS (
                 SELECT 1 FROM pg_db_role_setting s WHERE s.setdatabase = d.oid AND s.setrole = 0
                 AND 'kelm.installed=on' = ANY (s.setconfig))) AS marked
      FROM (SELECT oid, datname, datname = '%DATABASE%' OR datname = translate('%DATABASE%',
                'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') AS named
            FROM pg_database) d) c
