-- Reaction 1001 with the number of creation steps that follow (steps 2 to
-- 7 of either source) when the database is there already: answering No
-- (the quiet default) skips them,
-- so running the kit again updates an installed database. The database
-- has its name only once its last creation step made it whole.
-- It is found as every step finds it: by its name as written, then folded
-- to lower case as the server folds a name written without quotes. A
-- database whose name differs from it otherwise in case only, or two that
-- differ only in case, leave it unclear which is meant: reaction 1002
-- ends the run with the step's error text, before anything is changed.
SELECT CASE WHEN alike > 1 OR alike > found THEN 1002 WHEN found > 0 THEN 1001 ELSE 0 END,
       CASE WHEN alike > 1 OR alike > found THEN 0 WHEN found > 0 THEN 6 ELSE 0 END
FROM (SELECT count(*) FILTER (WHERE lower(datname) = lower('%DATABASE%')) AS alike,
             count(*) FILTER (WHERE datname = '%DATABASE%' OR datname = translate('%DATABASE%',
                 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')) AS found
      FROM pg_database) d
