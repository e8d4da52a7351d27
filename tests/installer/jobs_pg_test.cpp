/*
 * Runs against a live PostgreSQL server with pgAgent. CConfigDB::Configure writes daily and weekly
 * maintenance jobs into pgAgent's tables, and the tests read them back through Jobs. The jobs'
 * batch steps call the sqlmaint tool. Before each test the JobsTest fixture makes a scratch
 * database and a trusted connection, and installs that connection as CDorvikCore's shared current
 * server, which CConfigDB uses. After each test it clears the server again and deletes the jobs
 * named for the scratch database. The SqlMaint tests run the tool directly and check its exit
 * codes and the backup files it leaves.
 */
#include "installer/common/dorvikcore.h"
#include "installer/core/configdb.h"
#include "installer/core/installdata.h"
#include "dmo/tools.h"

#include "tests/installer/pgtestutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>

using namespace dorvik;
using kelm::test::PgDatabase;
using kelm::test::QueryOn;

namespace {

// Queries the "postgres" database, where the pgagent tables are read. Results come back as text,
// with columns joined by '|' as the expected strings show.
std::string Jobs(const std::string& sql) { return QueryOn("postgres", sql); }

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        db = std::make_unique<PgDatabase>("jobs");
        server = kelm::test::ConnectTrustedServer();
        // The fixture's connection becomes the process-wide server, and TearDown must reset it.
        CDorvikCore::Get().SetServer(server);
        step.m_strDataBase = db->name();
        // The single quote and the $HOME in the backup path test the shell quoting of the
        // generated job script.
        step.m_strBackUpPath = "/srv/backup/it's $HOME";
        step.m_bInstallDayMaintenance = true;
        step.m_bInstallWeekMaintenance = true;
        step.m_nDayMaintenanceTime = 5;
        step.m_nWeekMaintenanceTime = 3;
        step.m_nWeekMaintenanceDay = 2;
    }
    void TearDown() override
    {
        CDorvikCore::Get().SetServer(nullptr);
        // The SQL pattern %'name' matches every job whose name ends with the quoted database name,
        // so both the daily and the weekly job go.
        if (db)
            Jobs("DELETE FROM pgagent.pga_job WHERE jobname LIKE '%''" + db->name() + "'''");
    }
    std::string jobName(const char* base) const { return std::string(base) + " for database '" + db->name() + "'"; }
    // Doubles every single quote so that the job name, which itself holds quotes, is a valid SQL
    // literal. For example, database 'x' becomes ''x''.
    std::string jobWhere(const char* base) const
    {
        std::string quoted;
        for (char c : jobName(base))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return "jobname = '" + quoted + "'";
    }

    std::unique_ptr<PgDatabase> db;
    std::shared_ptr<dmo::SQLServer> server;
    TDatabase step;
    RunContext context;
};

} // namespace

TEST_F(JobsTest, ConfigureMakesOneDailyAndOneWeeklyJobWithOrderedStepsEvenWhenRunTwice)
{
    // Configure runs twice on the same step: the second run must replace the jobs, not add another
    // pair.
    for (int run = 0; run < 2; ++run) {
        CConfigDB config(context, nullptr, &step);
        ASSERT_TRUE(config.Configure()) << config.GetResultText();
        EXPECT_EQ(config.GetResultText(), "OK");
    }
    std::string daily = jobWhere("KELM Daily Scheduled Maintenance");
    std::string weekly = jobWhere("KELM Weekly Scheduled Maintenance");
    EXPECT_EQ(Jobs("SELECT count(*) FROM pgagent.pga_job WHERE " + daily), "1");
    EXPECT_EQ(Jobs("SELECT count(*) FROM pgagent.pga_job WHERE " + weekly), "1");
    // An empty jobhostagent lets any agent run the job, and jobnextrun must already be set.
    EXPECT_EQ(Jobs("SELECT j.jobdesc, c.jclname, j.jobenabled, j.jobhostagent = '', j.jobnextrun IS NOT NULL "
                   "FROM pgagent.pga_job j JOIN pgagent.pga_jobclass c ON c.jclid = j.jobjclid WHERE " + daily),
              "Performs database checks and backs up transaction log|Database Maintenance|t|t|t");

    // Step names sort as 001, 002, 003, which gives the run order. Each is a batch step ('b') that
    // fails the job on error ('f') and names no database.
    std::string steps = Jobs("SELECT string_agg(s.jstname || ':' || s.jstkind || ':' || s.jstonerror || ':' || "
                             "s.jstdbname || ':' || s.jstenabled, ',' ORDER BY s.jstname) FROM pgagent.pga_jobstep s "
                             "JOIN pgagent.pga_job j ON j.jobid = s.jstjobid WHERE " + weekly);
    // Each of the three steps is a batch step that fails the job on error, has no database name
    // and is enabled.
    EXPECT_EQ(steps, "001 DB Backup:b:f::true,002 Integrity Checks:b:f::true,003 Optimizations:b:f::true");
    std::string code = Jobs("SELECT s.jstcode FROM pgagent.pga_jobstep s JOIN pgagent.pga_job j ON "
                            "j.jobid = s.jstjobid WHERE s.jstname = '001 DB Backup' AND " + weekly);
    // The server is passed as host\port. The quote in the backup path becomes '\'' and $HOME stays
    // literal inside single quotes. Old backups are deleted after 4 weeks.
    EXPECT_EQ(code, "#!/bin/sh\n'" + SqlMaintPath() + "' -S '" + kelm::test::PgHost() + "\\" +
                        kelm::test::PgPort() + "' -D '" + db->name() +
                        "' -VrfyBackup -BkUpOnlyIfClean -CkDB -BkUpMedia 'DISK' -BkUpDB '/srv/backup/it'\\''s $HOME' "
                        "-DelBkUps '4WEEKS' -BkExt 'BAK'\n");

    // Minute 0 of the hour, every day / on Wednesdays only (index 4).
    EXPECT_EQ(Jobs("SELECT s.jscname, s.jscminutes[1], s.jschours[6], array_position(s.jschours, true), "
                   "array_position(s.jscweekdays, true), array_length(s.jscmonthdays, 1), s.jscstart::date = "
                   "current_date FROM pgagent.pga_schedule s JOIN pgagent.pga_job j ON j.jobid = s.jscjobid WHERE " +
                   daily),
              "KELM Daily Schedule|t|t|6|NULL|32|t");
    // Exactly one week day is set. Day 2 is the user's Wednesday; in the Sunday-first array that
    // is index 4.
    EXPECT_EQ(Jobs("SELECT array_position(s.jscweekdays, true), array_positions(s.jscweekdays, true) "
                   "FROM pgagent.pga_schedule s JOIN pgagent.pga_job j ON j.jobid = s.jscjobid WHERE " + weekly),
              "4|{4}");
}

// The week day the user picks is the day the agent runs the job.
TEST_F(JobsTest, TheWeekDayBecomesTheDayTheJobRuns)
{
    // Daily maintenance is off, so each run writes only the weekly job.
    step.m_bInstallDayMaintenance = false;
    const struct {
        int day;
        // The user's day 0 is Monday and 6 is Sunday. Each run must reach the job's next run at
        // hour 3, minute 0, on that day.
        int dow; // PostgreSQL's day of week, 0 Sunday
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}};
    for (const auto& c : cases) {
        step.m_nWeekMaintenanceDay = c.day;
        CConfigDB config(context, nullptr, &step);
        ASSERT_TRUE(config.Configure()) << config.GetResultText();
        EXPECT_EQ(Jobs("SELECT extract(dow FROM jobnextrun) || ' ' || extract(hour FROM jobnextrun) || ' ' || "
                       "extract(minute FROM jobnextrun) FROM pgagent.pga_job WHERE " +
                       jobWhere("KELM Weekly Scheduled Maintenance")),
                  std::to_string(c.dow) + " 3 0")
            << "week day " << c.day;
    }
}

TEST_F(JobsTest, ABadWeekDayFailsAndKeepsThePreviousJob)
{
    step.m_bInstallDayMaintenance = false;
    CConfigDB first(context, nullptr, &step);
    ASSERT_TRUE(first.Configure()) << first.GetResultText();
    std::string before = Jobs("SELECT jobid FROM pgagent.pga_job WHERE " + jobWhere("KELM Weekly Scheduled Maintenance"));

    // Days run from 0 to 6, so 9 is out of range.
    step.m_nWeekMaintenanceDay = 9;
    CConfigDB second(context, nullptr, &step);
    EXPECT_FALSE(second.Configure());
    EXPECT_NE(second.GetResultText().find("HRESULT"), std::string::npos) << second.GetResultText();
    EXPECT_NE(second.GetResultText().find("week days"), std::string::npos) << second.GetResultText();
    // The failed run leaves the earlier job with the same id and all three of its steps.
    EXPECT_EQ(Jobs("SELECT jobid FROM pgagent.pga_job WHERE " + jobWhere("KELM Weekly Scheduled Maintenance")), before);
    EXPECT_EQ(Jobs("SELECT count(*) FROM pgagent.pga_jobstep s JOIN pgagent.pga_job j ON j.jobid = s.jstjobid "
                   "WHERE " + jobWhere("KELM Weekly Scheduled Maintenance")),
              "3");
}

// The jobs serve the database the step's name finds, as every other step
// finds it: a name written in another case finds the lower-case database a
// kit's unquoted scripts made, and the job and its steps name that one; a
// name that finds none configures nothing.
TEST_F(JobsTest, TheJobsNameTheDatabaseTheStepsNameFinds)
{
    // An upper-cased copy of the real name, which is lower case.
    std::string typed = db->name();
    for (char& c : typed)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    step.m_strDataBase = typed;
    CConfigDB config(context, nullptr, &step);
    ASSERT_TRUE(config.Configure()) << config.GetResultText();
    for (const char* base : {"KELM Daily Scheduled Maintenance", "KELM Weekly Scheduled Maintenance"}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(Jobs("SELECT count(*) FROM pgagent.pga_job WHERE " + jobWhere(base)), "1");
        // Counts steps whose script lacks -D with the real name. The expected 0 means every step
        // names the database that was found, not the name as typed.
        EXPECT_EQ(Jobs("SELECT count(*) FROM pgagent.pga_jobstep s JOIN pgagent.pga_job j ON j.jobid = s.jstjobid "
                       "WHERE " + jobWhere(base) + " AND s.jstcode NOT LIKE '%-D ''" + db->name() + "''%'"),
                  "0");
    }

    // The prefix makes a name that finds no database, and the error text names it.
    step.m_strDataBase = "no_such_" + db->name();
    CConfigDB missing(context, nullptr, &step);
    EXPECT_FALSE(missing.Configure());
    EXPECT_NE(missing.GetResultText().find("database 'no_such_" + db->name() + "' not found"), std::string::npos)
        << missing.GetResultText();
}

TEST_F(JobsTest, NoJobServerOrNothingAskedFor)
{
    // Nothing asked for: only the job server is checked.
    step.m_bInstallDayMaintenance = step.m_bInstallWeekMaintenance = false;
    // With both kinds of maintenance off, Configure still checks the job server and reports "OK".
    CConfigDB idle(context, nullptr, &step);
    EXPECT_TRUE(idle.Configure());
    EXPECT_EQ(idle.GetResultText(), "OK");

    // A login that may not touch pgAgent's tables has no job server.
    std::string role = "plain_" + db->name();
    // A new role with a login and no rights on pgAgent's tables.
    kelm::test::PgAdminExec("CREATE ROLE \"" + role + "\" LOGIN PASSWORD 'secret'");
    {
        auto plain = dmo::SQLServer::Create();
        // Connects with host and port written as "host,port".
        plain->Connect("127.0.0.1," + kelm::test::PgPort(), role, "secret");
        CDorvikCore::Get().SetServer(plain);
        step.m_bInstallWeekMaintenance = true;
        CConfigDB config(context, nullptr, &step);
        EXPECT_FALSE(config.Configure());
        EXPECT_EQ(config.GetResultText(), "Can not get job server");
        // Puts the fixture's server back so that the shared server no longer points at the
        // restricted connection. The block's end drops this scope's reference before the role is
        // dropped.
        CDorvikCore::Get().SetServer(server);
    }
    kelm::test::PgAdminExec("DROP ROLE \"" + role + "\"");
    // The failed run created no weekly job.
    EXPECT_EQ(Jobs("SELECT count(*) FROM pgagent.pga_job WHERE " + jobWhere("KELM Weekly Scheduled Maintenance")), "0");

    // No server at all.
    CDorvikCore::Get().SetServer(nullptr);
    CConfigDB none(context, nullptr, &step);
    EXPECT_FALSE(none.Configure());
    EXPECT_NE(none.GetResultText().find("HRESULT"), std::string::npos);
}

// pgAgent runs a step as a script of its own, in its own environment: no
// PGHOST, PGPORT or PGUSER of the installer's. The test cluster's socket
// is not in the default folder, so only a step that names it gets there.
TEST_F(JobsTest, AJobStepRunInTheAgentsEnvironmentReachesTheServer)
{
    // The login step as the quiet run and the login page leave it.
    CInstallData data;
    auto* login = new TLogin;
    data.Add(login);
    // RefreshLogin fills the login step, and passing the data to CConfigDB lets the job script
    // take its connection from that step.
    ASSERT_TRUE(data.RefreshLogin());
    // Only the daily job is written, and its first step's code is run below.
    step.m_bInstallWeekMaintenance = false;
    CConfigDB config(context, &data, &step);
    ASSERT_TRUE(config.Configure()) << config.GetResultText();
    std::string code = Jobs("SELECT s.jstcode FROM pgagent.pga_jobstep s JOIN pgagent.pga_job j ON "
                            "j.jobid = s.jstjobid WHERE " + jobWhere("KELM Daily Scheduled Maintenance"));
    // rfind at position 0 checks that the code begins with the shebang line.
    ASSERT_EQ(code.rfind("#!/bin/sh\n", 0), 0u) << code;

    kelm::test::TempDir dir;
    auto script = dir.write("step.sh", code);
    // Makes the script executable for its owner.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto output = dir / "output.txt";
    // The output file is passed to RunTool, so the script's printed lines can be read afterwards.
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    // env -u removes the PostgreSQL and test variables, so the script reaches the server only
    // through what it names itself.
    auto run = dmo::RunTool({"/usr/bin/env", "-u", "PGHOST", "-u", "PGPORT", "-u", "PGUSER", "-u", "KELM_PG_HOST",
                             "-u", "KELM_PG_PORT", script.string()},
                            {}, out);
    ::close(out);
    std::string printed = kelm::test::readFile(output);
    EXPECT_EQ(run.exitStatus, 0) << code << "\n" << printed << run.errorText;
    EXPECT_NE(printed.find("Integrity check of database '" + db->name() + "' : OK"), std::string::npos) << printed;
}

TEST(SqlMaint, ChecksBacksUpVerifiesDeletesOldBackupsAndRebuildsIndexes)
{
    KELM_REQUIRE_PG();
    PgDatabase db("sqlmaint");
    // 50 rows under a primary key give the rebuild step an index to work on.
    db.exec("CREATE TABLE t (id int PRIMARY KEY, v text); INSERT INTO t SELECT g, 'v' || g FROM generate_series(1, 50) g");
    kelm::test::TempDir dir;
    std::string folder = dir.path().string();
    // Backups are named "<database>_db_<stamp>.BAK". Here old has the database's prefix, recent
    // has a later stamp, and other belongs to another database.
    auto old = dir.write(db.name() + "_db_200001010000.BAK", "old");
    auto recent = dir.write(db.name() + "_db_209901010000.BAK", "recent");
    auto other = dir.write("other_db_200001010000.BAK", "not ours");
    // Sets the modified time far enough back to be older than the four-week limit.
    struct utimbuf longAgo{1'000'000'000, 1'000'000'000};
    ASSERT_EQ(::utime(old.c_str(), &longAgo), 0);
    ASSERT_EQ(::utime(other.c_str(), &longAgo), 0);

    std::string server = kelm::test::PgHost() + "," + kelm::test::PgPort();
    // Puts the tool's path before the arguments and returns only the exit status.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), SqlMaintPath());
        return dmo::RunTool(args, {}).exitStatus;
    };
    EXPECT_EQ(run({"-S", server, "-D", db.name(), "-VrfyBackup", "-BkUpOnlyIfClean", "-CkDB", "-BkUpMedia", "DISK",
                   "-BkUpDB", folder, "-DelBkUps", "4WEEKS", "-BkExt", "BAK"}),
              0);
    // Only the old backup of this database goes. The other database's file is just as old but
    // stays.
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(recent));
    EXPECT_TRUE(std::filesystem::exists(other));
    int backups = 0;
    // Counts the backups this run made: files with the database's prefix, other than recent.
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name != recent.filename().string() && name.rfind(db.name() + "_db_", 0) == 0) {
            ++backups;
            // A real archive: pg_restore lists its table.
            EXPECT_EQ(dmo::RunTool({dmo::FindPgTool("pg_restore"), "--list", e.path().string()}, {}).exitStatus, 0);
        }
    }
    EXPECT_EQ(backups, 1);

    EXPECT_EQ(run({"-S", server, "-D", db.name(), "-CkDB"}), 0);
    EXPECT_EQ(run({"-S", server, "-D", db.name(), "-RebldIdx", "100"}), 0);
    // The tests expect exit status 1 for a database that cannot be checked, and 2 for an unknown
    // option, a missing -D or a medium other than DISK.
    EXPECT_EQ(run({"-S", server, "-D", db.name() + "_missing", "-CkDB"}), 1);
    EXPECT_EQ(run({"-S", server, "-D", db.name(), "-Bogus"}), 2);
    EXPECT_EQ(run({"-S", server, "-CkDB"}), 2);
    EXPECT_EQ(run({"-S", server, "-D", db.name(), "-BkUpDB", folder, "-BkUpMedia", "TAPE"}), 2);
}

// A database name is only a name to the tools sqlmaint runs, even when it
// reads like a connection string.
TEST(SqlMaint, ADatabaseNameHoldingAnEqualsSignIsOnlyAName)
{
    KELM_REQUIRE_PG();
    const std::string name = "kelm_sqlmaint_a=b 'c'";
    // Dropping first lets a database left over from an earlier run not stop the CREATE.
    kelm::test::PgAdminExec("DROP DATABASE IF EXISTS \"" + name + "\"");
    kelm::test::PgAdminExec("CREATE DATABASE \"" + name + "\"");
    kelm::test::TempDir dir;
    std::string server = kelm::test::PgHost() + "," + kelm::test::PgPort();
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), SqlMaintPath());
        return dmo::RunTool(args, {}).exitStatus;
    };
    // Each action must treat the name as a database name only: the check, the index rebuild and a
    // disk backup.
    EXPECT_EQ(run({"-S", server, "-D", name, "-CkDB"}), 0);
    EXPECT_EQ(run({"-S", server, "-D", name, "-RebldIdx", "100"}), 0);
    EXPECT_EQ(run({"-S", server, "-D", name, "-BkUpMedia", "DISK", "-BkUpDB", dir.path().string(), "-BkExt", "BAK"}), 0);
    int backups = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        backups += e.path().filename().string().rfind(name + "_db_", 0) == 0;
    EXPECT_EQ(backups, 1);
    kelm::test::PgAdminExec("DROP DATABASE \"" + name + "\"");
}
