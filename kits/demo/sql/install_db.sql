-- The last creation step: the whole database takes the name of the one
-- the user chose to create anew, found as every step finds it (its name as
-- written, then folded to lower case), or, when there is none, the name
-- written without quotes. The old database first moves aside under a name
-- of its own and goes last; one in use cannot be renamed, and then nothing
-- has changed and the step fails.
DO $install$
DECLARE
    folded text := translate('%DATABASE%', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');
    existing name := coalesce((SELECT datname FROM pg_database WHERE datname = '%DATABASE%'),
                           (SELECT datname FROM pg_database WHERE datname = folded));
BEGIN
    IF (SELECT count(*) FROM pg_database WHERE lower(datname) = lower('%DATABASE%')) > 1 THEN
        RAISE EXCEPTION 'databases whose names differ only in case from "%" are on the server', '%DATABASE%';
    END IF;
    IF existing IS NOT NULL THEN
        EXECUTE format('ALTER DATABASE %I RENAME TO %I', existing, folded || '__replaced');
    END IF;
    EXECUTE format('ALTER DATABASE %I RENAME TO %I', folded || '__installing', coalesce(existing, folded));
    -- The mark of an installed database (sql/exists.sql), given with its
    -- name: a database under the name without it was never made whole.
    EXECUTE format('ALTER DATABASE %I SET kelm.installed TO on', coalesce(existing, folded));
END
$install$
GO
DROP DATABASE IF EXISTS %DATABASE%__replaced
