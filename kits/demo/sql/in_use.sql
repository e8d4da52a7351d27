-- Before the database is replaced: a session another program holds on it
-- makes the replacing step fail, and a failing Script step shows no text
-- of its own. Reaction 1002 shows this step's error text and ends the run
-- while nothing is replaced yet; the value is the number of sessions.
SELECT CASE WHEN count(*) > 0 THEN 1002 ELSE 0 END, count(*)
FROM pg_stat_activity
WHERE pid <> pg_backend_pid()
  AND datname = coalesce((SELECT datname FROM pg_database WHERE datname = '%DATABASE%'),
                         translate('%DATABASE%', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz'))
