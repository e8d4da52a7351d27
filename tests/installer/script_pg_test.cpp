/*
 * Runs SQL scripts through the commander against a live PostgreSQL database, as Script and RScript
 * steps read from disk or from an opened packed file, and checks the result code, detail text,
 * protocol and progress lines each step leaves. A script splits into batches on GO lines, and the
 * Lines progress sink records one line per batch and can call a hook between batches. ScriptTest
 * gives each test a fresh database and a trusted connection. LostConnectionTest instead connects
 * under an application name of its own, so that endSessions can end exactly its sessions in the
 * middle of a script. The log file's server lines and the error categories of the dmo layer are
 * checked here too.
 */
#include "installer/commands/commander.h"
#include "installer/common/logfile.h"
#include "installer/packed/compressfile.h"
#include "installer/packed/packwriter.h"
#include "dmo/address.h"
#include "dmo/dmo.h"
#include "dmo/restore.h"

#include "tests/installer/pgtestutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

using namespace dorvik;
using kelm::test::PgDatabase;

namespace {

// Progress sink that keeps every line text in order and turns each StepIt into a call of
// afterBatch. The tests see batches through it: a script of three batches leaves three texts.
struct Lines : IProgress {
    std::vector<std::string> texts;
    std::function<void(int)> afterBatch; // with the count of batches run
    // Counts StepIt calls over the sink's whole life and is never reset, so a hook that tests for
    // 1 fires only after the first batch of the test's first step.
    int steps = 0;
    // The line number argument is ignored; only the order of the texts is kept.
    void SetLineText(int, const std::string& text) override { texts.push_back(text); }
    void SetRange(int, int) override {}
    void SetPos(int, int) override {}
    void StepIt(int) override
    {
        if (afterBatch)
            afterBatch(++steps);
    }
    void ShowThirdLine(bool) override {}
};

// Gives each test its own database, a trusted connection, a temporary folder for script files, and
// a commander that reports to the Lines sink.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // LostConnectionTest checks IsSkipped after calling this SetUp, so a skip here also stops
        // its own setup.
        KELM_REQUIRE_PG();
        db = std::make_unique<PgDatabase>("script");
        server = kelm::test::ConnectTrustedServer();
    }
    // Builds the step text "Command(database, file)" that Execute parses. The file may be a disk
    // path or the name of an entry in the open packed file.
    std::string run(const std::string& command, const std::string& file)
    {
        return command + "(" + db->name() + ", " + file + ")";
    }

    kelm::test::TempDir dir;
    std::unique_ptr<PgDatabase> db;
    std::shared_ptr<dmo::SQLServer> server;
    Lines progress;
    // The commander is declared after context and progress and takes both at construction, so
    // these two must stay above it to be built first.
    RunContext context;
    CCommander commander{context, &progress};
};

} // namespace

TEST_F(ScriptTest, ScriptRunsItsBatchesAndRScriptReturnsItsValues)
{
    // Three batches, the last of which holds two statements and still counts as one batch.
    auto script = dir.write("create.sql", "CREATE TABLE t (a int);\r\nGO\r\nINSERT INTO t VALUES (1);\r\n"
                                          "GO\r\nINSERT INTO t VALUES (2);\r\nINSERT INTO t VALUES (3);\r\nGO");
    ASSERT_TRUE(commander.Execute(server.get(), run("Script", script.string()))) << commander.GetDetailText();
    // One progress line per batch, numbered from 0.
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Command 0", "Command 1", "Command 2"}));
    EXPECT_EQ(commander.GetProtocol().m_strText, "");
    EXPECT_FALSE(commander.GetScriptReturn().m_bSuppressMessage);

    // The values come from the last result set of the last batch: 1001 and the sum 1 + 2 + 3 = 6
    // from the rows inserted above, not the earlier "1, 2".
    auto check = dir.write("check.sql", "SELECT 0, 0\r\nGO\r\nSELECT 1, 2;\r\nSELECT 1001, sum(a)::int FROM t\r\n");
    // Written in lower case, the command name still runs as RScript. The step reports false with
    // code 5 when it hands back values.
    EXPECT_FALSE(commander.Execute(server.get(), "rscript(" + db->name() + ", " + check.string() + ")"));
    EXPECT_EQ(commander.GetResultCode(), 5);
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 1001 , 6");
    // The protocol holds the text of the batch that produced the values.
    EXPECT_NE(commander.GetProtocol().m_strText.find("SELECT 1001, sum(a)::int FROM t"), std::string::npos);

    // A last set that is not one row of two columns leaves the values unset.
    auto none = dir.write("none.sql", "SELECT a FROM t");
    commander.Execute(server.get(), run("RScript", none.string()));
    // With no usable set the result code is 11, and the values fall back to 1000 and -1.
    EXPECT_EQ(commander.GetResultCode(), 11);
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 1000 , -1");
}

TEST_F(ScriptTest, ScriptsWithoutBatches)
{
    // Batches made only of blank lines, spaces or tabs are skipped. Neither step fails, and
    // RScript then gives code 0.
    auto empty = dir.write("empty.sql", "\r\n  \r\nGO\r\n\t\r\nGO\r\n");
    EXPECT_TRUE(commander.Execute(server.get(), run("Script", empty.string())));
    EXPECT_TRUE(commander.Execute(server.get(), run("RScript", empty.string())));
    EXPECT_EQ(commander.GetResultCode(), 0);
}

TEST_F(ScriptTest, AFailingBatchStaysInTheProtocol)
{
    // The first batch creates kept, the second fails, and the third would create never.
    auto script = dir.write("bad.sql", "CREATE TABLE kept (a int)\r\nGO\r\nINSERT INTO missing VALUES (1)\r\nGO\r\n"
                                       "CREATE TABLE never (a int)\r\n");
    EXPECT_FALSE(commander.Execute(server.get(), run("Script", script.string())));
    EXPECT_EQ(commander.GetResultCode(), 15);
    const std::string& detail = commander.GetDetailText();
    // rfind from position 0 can only match at the start, so this checks that the detail text
    // begins with the three HRESULT, MESSAGE and DESCRIPTION lines.
    EXPECT_EQ(detail.rfind("HRESULT : -2147220991\r\nMESSAGE : IDispatch error #1\r\n"
                           "DESCRIPTION : [SQLSTATE 42P01] relation \"missing\" does not exist",
                           0),
              0u)
        << detail;
    EXPECT_NE(commander.GetProtocol().m_strText.find("INSERT INTO missing"), std::string::npos);
    // Set after a failure, whereas the successful run above left it false.
    EXPECT_TRUE(commander.GetScriptReturn().m_bSuppressMessage);

    // Count 1 shows that kept stayed from the batch before the failure, and that the batch after
    // it never ran.
    auto probe = dir.write("probe.sql", "SELECT 0, (SELECT count(*) FROM pg_tables WHERE tablename IN ('kept', 'never'))::int");
    commander.Execute(server.get(), run("RScript", probe.string()));
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 0 , 1");

    // A database the server does not know.
    EXPECT_FALSE(commander.Execute(server.get(), "Script(no_such_database_here, " + probe.string() + ")"));
    // An unknown database gives the same code 15 as a failing batch, but the detail names error
    // #3, the not-found category.
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetDetailText().find("IDispatch error #3"), std::string::npos);
}

TEST_F(ScriptTest, SubstitutionOnlyWithFlagOne)
{
    commander.SetSubstitution([](const std::string& text) {
        std::string out = text;
        // Replaces every occurrence in turn; 7 is the length of "%TABLE%".
        for (auto at = out.find("%TABLE%"); at != std::string::npos; at = out.find("%TABLE%"))
            out.replace(at, 7, "subst");
        return out;
    });
    auto script = dir.write("s.sql", "CREATE TABLE %TABLE% (a int)");
    // With flag 2 the text goes to the server unchanged, and "%TABLE%" fails as SQL with 15. Only
    // flag 1 applies the substitution.
    EXPECT_FALSE(commander.Execute(server.get(), "Script(" + db->name() + ", " + script.string() + ", 2)"));
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_TRUE(commander.Execute(server.get(), "Script(" + db->name() + ", " + script.string() + ", 1)"))
        << commander.GetDetailText();
}

TEST_F(ScriptTest, PackedEntriesComeFirst)
{
    CPackedFileWriter writer(true);
    // The entry's bytes are the query "SELECT 1002, 7", so its values can be told apart from a
    // file on disk.
    writer.AddEntry("ddl\\Values.sql", {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', '0', '0', '2', ',', ' ', '7'});
    writer.AddEntry("empty.sql", {});
    auto pak = (dir / "patch.pak").string();
    writer.Write(pak);
    ASSERT_TRUE(commander.OpenPackedFile(pak));

    // The entry is found although the case of the name differs from the one written.
    commander.Execute(server.get(), run("RScript", "DDL\\VALUES.SQL"));
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 1002 , 7");
    // An empty entry runs no batch and succeeds.
    EXPECT_TRUE(commander.Execute(server.get(), run("RScript", "Empty.sql")));
    // Not in the packed file: read from disk.
    auto onDisk = dir.write("disk.sql", "SELECT 1003, 1");
    commander.Execute(server.get(), run("RScript", onDisk.string()));
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 1003 , 1");

    // An empty path closes the packed file. After that the entry name is looked up only on disk,
    // where it does not exist, and the step fails with code 6.
    commander.OpenPackedFile("");
    EXPECT_FALSE(commander.IsPackedFileOpen());
    EXPECT_FALSE(commander.Execute(server.get(), run("RScript", "ddl\\Values.sql")));
    EXPECT_EQ(commander.GetResultCode(), 6);
}

TEST_F(ScriptTest, ADamagedPackedScriptNeverRuns)
{
    // One byte of the entry changed, at each place in turn: the step either
    // fails with 6 before anything runs, or runs the script as written.
    std::string text = "CREATE TABLE packed_script (note text)\r\nGO\r\n"
                       "INSERT INTO packed_script VALUES ('written by the kit')\r\n";
    CPackedFileWriter writer(true);
    writer.AddEntry("kit.sql", std::vector<std::uint8_t>(text.begin(), text.end()));
    auto pak = (dir / "kit.pak").string();
    writer.Write(pak);
    // The whole packed file as bytes, copied and damaged one byte at a time below.
    std::string whole = kelm::test::readFile(pak);
    ASSERT_TRUE(commander.OpenPackedFile(pak));
    // A second, separate reader finds where the entry lies in the file, which gives the range of
    // bytes the loop damages.
    CPackedFile probe;
    ASSERT_TRUE(probe.Open(pak));
    const COffsetFile* entry = probe.GetDirectory().Find("kit.sql");
    // Counts every relation in public and the packed_script table. "1 , 1" means the script made
    // its one table and nothing else; "0 , 0" means nothing was made.
    auto check = dir.write("check.sql", "SELECT (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                        "c.relnamespace WHERE n.nspname = 'public')::int, (SELECT count(*) FROM "
                                        "pg_tables WHERE tablename = 'packed_script')::int");
    int refused = 0;
    for (std::size_t at = entry->m_nOffset; at < entry->m_nOffset + entry->m_nExtra; ++at) {
        std::string bad = whole;
        // Odd offsets get their lowest bit flipped and even offsets get XOR 0x5A, so every damaged
        // byte really differs from the original.
        bad[at] = static_cast<char>(bad[at] ^ (at % 2 ? 0x01 : 0x5A));
        // Each pass overwrites the same damaged.pak with a file that differs from the original in
        // just this byte.
        auto damaged = dir.write("damaged.pak", bad).string();
        ASSERT_TRUE(commander.OpenPackedFile(damaged));
        bool ran = commander.Execute(server.get(), run("Script", "kit.sql"));
        int code = commander.GetResultCode();
        // Closes the packed file, so the check that follows runs from disk with no packed file
        // open.
        commander.OpenPackedFile("");
        commander.Execute(server.get(), run("RScript", check.string()));
        // A refused run must fail with 6 and must have created nothing, not even the table from
        // the first batch.
        if (!ran) {
            ++refused;
            ASSERT_EQ(code, 6) << "byte " << at << ": " << commander.GetDetailText();
            ASSERT_EQ(commander.GetDetailText(), "RS_VALUES : 0 , 0") << "byte " << at << " ran in part";
            continue;
        }
        ASSERT_EQ(commander.GetDetailText(), "RS_VALUES : 1 , 1") << "byte " << at << " ran another script";
        auto notes = dir.write("notes.sql", "SELECT 0, (SELECT count(*) FROM packed_script WHERE note = "
                                            "'written by the kit')::int");
        commander.Execute(server.get(), run("RScript", notes.string()));
        ASSERT_EQ(commander.GetDetailText(), "RS_VALUES : 0 , 1") << "byte " << at << " stored other text";
        // Dropping the table lets the next byte start from an empty database.
        db->exec("DROP TABLE packed_script");
    }
    // At least one damaged byte must be caught. A pack that never refused anything would still
    // pass every run above.
    EXPECT_GT(refused, 0);
}

TEST_F(ScriptTest, AScriptThatIsNotUtf8RunsNoBatch)
{
    // "Привет" in Windows-1251 on the script's third line, after a batch
    // that would have run before the server met it.
    const std::string text = "CREATE TABLE first_batch (a int)\r\nGO\r\n"
                             "INSERT INTO first_batch VALUES (1); -- \xCF\xF0\xE8\xE2\xE5\xF2\r\n";
    // The same bytes are used twice, once as a disk file and once as a packed entry, so both ways
    // of reading a script are checked.
    auto onDisk = dir.write("cp1251.sql", text);
    CPackedFileWriter writer(true);
    writer.AddEntry("cp1251.sql", std::vector<std::uint8_t>(text.begin(), text.end()));
    auto pak = (dir / "cp1251.pak").string();
    writer.Write(pak);
    auto probe = dir.write("probe.sql", "SELECT 0, (SELECT count(*) FROM pg_tables WHERE tablename = 'first_batch')::int");
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "on disk");
        std::string file = packed ? "cp1251.sql" : onDisk.string();
        if (packed) {
            ASSERT_TRUE(commander.OpenPackedFile(pak));
        }
        // The whole script is checked before any batch runs. That is why the valid first batch is
        // not run, as the probe's "0 , 0" shows.
        EXPECT_FALSE(commander.Execute(server.get(), run("Script", file)));
        EXPECT_EQ(commander.GetResultCode(), 6);
        EXPECT_NE(commander.GetProtocol().m_strText.find("Script " + file + ", line 3 : not UTF-8 text"),
                  std::string::npos)
            << commander.GetProtocol().m_strText;
        commander.OpenPackedFile("");
        commander.Execute(server.get(), run("RScript", probe.string()));
        EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 0 , 0");
    }
    // A NUL byte would end the batch where it stands, and the rest be lost.
    auto nul = dir.write("nul.sql", std::string("CREATE TABLE first_batch (a int)\r\nGO\r\nSELECT 1\0\r\n", 49));
    EXPECT_FALSE(commander.Execute(server.get(), run("Script", nul.string())));
    EXPECT_EQ(commander.GetResultCode(), 6);
    EXPECT_NE(commander.GetProtocol().m_strText.find(", line 3 : not UTF-8 text"), std::string::npos);
    // The same words in UTF-8, and a character of four bytes, run.
    auto utf8 = dir.write("utf8.sql", "CREATE TABLE first_batch (a text)\r\nGO\r\n"
                                      "INSERT INTO first_batch VALUES ('Привет \xF0\x9F\x98\x80')\r\n");
    // Valid multibyte UTF-8, including a four-byte sequence, passes the check and runs.
    EXPECT_TRUE(commander.Execute(server.get(), run("Script", utf8.string()))) << commander.GetDetailText();
}

TEST_F(ScriptTest, ADeadConnectionGivesEight)
{
    static std::atomic<int> counter{0};
    // The process id and a counter make the role name unique across parallel runs and repeated
    // calls.
    std::string role = "dorvik_dead_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    kelm::test::PgAdminExec("CREATE ROLE " + role + " SUPERUSER LOGIN PASSWORD 'pw'");
    {
        // A connection over TCP with a password, as the new role, in place of the trusted
        // connection. The script can then end this connection's backend and bar the role from
        // logging in again.
        auto tcp = dmo::SQLServer::Create();
        tcp->SetLoginSecure(false);
        tcp->Connect("127.0.0.1:" + kelm::test::PgPort(), role, "pw");
        // The first batch cuts the layer's server connection and bars the
        // login, so the check before the second batch cannot reconnect. It
        // waits for the backend to be gone, as a crash would have it.
        auto script = dir.write("dead.sql", "ALTER ROLE " + role + " NOLOGIN;\r\n"
                                "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = '" + role +
                                "' AND pid <> pg_backend_pid();\r\nGO\r\nCREATE TABLE not_reached (a int)\r\n");
        EXPECT_FALSE(commander.Execute(tcp.get(), run("Script", script.string())));
        // A connection lost between batches gives code 8 with the result text "Dead connect...",
        // unlike the 15 of a failing batch.
        EXPECT_EQ(commander.GetResultCode(), 8);
        EXPECT_STREQ(commander.GetResultText(), "Dead connect...");
        EXPECT_FALSE(tcp->VerifyConnection(6));
        tcp->DisConnect();
    }
    // Ends whatever sessions of the role are left before the role is dropped.
    kelm::test::PgAdminExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + role + "'");
    kelm::test::PgAdminExec("DROP ROLE " + role);
}

TEST(LogWithServer, VersionAndLoginLines)
{
    KELM_REQUIRE_PG();
    kelm::test::TempDir documents;
    kelm::test::ScopedEnv env;
    env.set("XDG_DOCUMENTS_DIR", documents.path().string());
    auto server = kelm::test::ConnectTrustedServer();
    {
        CLogFile log;
        ASSERT_TRUE(log.Open());
        log.WriteSQLServerVersion(server.get());
        // A trusted login writes the server's NETNAME and the current user, whatever user string
        // is passed. A non-trusted one writes the server and user as given.
        log.WriteLogin(server.get(), "(local)", "ignored for trusted", true);
        log.WriteLogin(server.get(), "db.example.org", "sa", false);
        log.Close();
        // The product line has a fixed major of 15 and takes its minor from the server, followed
        // by the server's version string.
        std::string expected = "VER_SQLSERVER =PRODUCT : 15." + std::to_string(server->VersionMinor()) + "\r\n" +
                               "VER_SQLSERVER_STRING=" + server->VersionString() + "\r\n" +
                               "SERVER=(local) NETNAME : " + server->NetName() + "\r\n" +
                               "USER=" + kelm::test::PgUser() + "\r\nTRUSTED=1\r\n" +
                               "SERVER=db.example.org\r\nUSER=sa\r\nTRUSTED=0\r\n";
        EXPECT_EQ(kelm::test::readFile(log.GetPath()), expected);
    }
}

namespace {

// The server's sessions of one application name, as a crash or a restart
// of the server would end them; `database` narrows them to one database.
void endSessions(const std::string& application, const std::string& database = {})
{
    // The timeout of 10000 ms makes pg_terminate_backend wait for each backend to exit. Matching
    // on the application name reaches only the connection of one LostConnectionTest.
    kelm::test::PgAdminExec("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE application_name = '" +
                            application + "'" + (database.empty() ? "" : " AND datname = '" + database + "'"));
}

class LostConnectionTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // If the base setup skipped or failed, the database or server may be unset, so nothing
        // more is set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        static std::atomic<int> counter{0};
        // The process id and a counter give each test an application name no other connection
        // uses.
        application = "dorvik_lost_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        // Replaces the base fixture's connection with one that carries the application name,
        // connecting by host and port with secure login and empty credentials.
        server = dmo::SQLServer::Create();
        server->SetLoginSecure(true);
        server->SetApplicationName(application);
        server->Connect(kelm::test::PgHost() + "," + kelm::test::PgPort(), "", "");
    }
    // 0 or 1: how many of the named tables the database holds.
    std::string tablesPresent(const std::string& names)
    {
        // The names must be quoted SQL literals joined by commas. The text returned is "RS_VALUES
        // : 0 , n", where n counts how many of them exist.
        auto probe = dir.write("probe.sql", "SELECT 0, (SELECT count(*) FROM pg_tables WHERE tablename IN (" + names +
                                                "))::int");
        // Runs on the same connection, so after a lost session it also depends on the commander
        // reconnecting.
        commander.Execute(server.get(), run("RScript", probe.string()));
        return commander.GetDetailText();
    }
    std::string application;
};

} // namespace

TEST_F(LostConnectionTest, ATransactionLostWithItsConnectionFailsTheScript)
{
    // The first batch opens a transaction and creates in_tx but does not commit. COMMIT comes only
    // in the second batch.
    auto script = dir.write("tx.sql", "BEGIN;\r\nCREATE TABLE in_tx (a int);\r\nGO\r\nCREATE TABLE after_tx (a int);\r\n"
                                      "COMMIT;\r\n");
    progress.afterBatch = [&](int batches) {
        // Runs after the first batch, which works because this script is the test's first step and
        // the sink's counter starts at 0.
        if (batches == 1)
            endSessions(application, db->name());
    };
    EXPECT_FALSE(commander.Execute(server.get(), run("Script", script.string())));
    EXPECT_EQ(commander.GetResultCode(), 8);
    progress.afterBatch = nullptr;
    // Neither table exists: in_tx was undone with its backend, and the second batch never ran.
    EXPECT_EQ(tablesPresent("'in_tx', 'after_tx'"), "RS_VALUES : 0 , 0");
}

TEST_F(LostConnectionTest, AStepAfterTheServerCameBackReconnects)
{
    auto first = dir.write("first.sql", "CREATE TABLE first_step (a int)");
    ASSERT_TRUE(commander.Execute(server.get(), run("Script", first.string()))) << commander.GetDetailText();
    // Ends the connection between steps rather than inside one, so the next step finds the server
    // reachable again.
    endSessions(application);
    auto second = dir.write("second.sql", "CREATE TABLE second_step (a int)");
    EXPECT_TRUE(commander.Execute(server.get(), run("Script", second.string()))) << commander.GetDetailText();
    // The second step reconnected and ran, leaving both tables.
    EXPECT_EQ(tablesPresent("'first_step', 'second_step'"), "RS_VALUES : 0 , 2");
}

TEST_F(LostConnectionTest, AConnectionThatCannotBeResetGivesEight)
{
    auto script = dir.write("two.sql", "CREATE TABLE one (a int)\r\nGO\r\nCREATE TABLE two (a int)\r\n");
    progress.afterBatch = [&](int batches) {
        if (batches != 1)
            return;
        // Barring connections to the database makes the reconnect before the second batch fail,
        // which gives 8.
        kelm::test::PgAdminExec("ALTER DATABASE " + db->name() + " WITH ALLOW_CONNECTIONS false");
        endSessions(application, db->name());
    };
    EXPECT_FALSE(commander.Execute(server.get(), run("Script", script.string())));
    EXPECT_EQ(commander.GetResultCode(), 8) << commander.GetDetailText();
    progress.afterBatch = nullptr;
    // Connections must be allowed again before the probe, or the probe could not reach the
    // database.
    kelm::test::PgAdminExec("ALTER DATABASE " + db->name() + " WITH ALLOW_CONNECTIONS true");
    // One table: the first batch had already run and kept its table, and the second batch never
    // ran.
    EXPECT_EQ(tablesPresent("'one', 'two'"), "RS_VALUES : 0 , 1");
}

TEST_F(ScriptTest, AByteOrderMarkIsNotSentToTheServer)
{
    const std::string bom = "\xEF\xBB\xBF";
    auto script = dir.write("bom.sql", bom + "CREATE TABLE from_disk (a int)\r\nGO\r\n");
    // The step succeeds, so the byte order mark did not become part of the first statement.
    EXPECT_TRUE(commander.Execute(server.get(), run("Script", script.string()))) << commander.GetDetailText();

    CPackedFileWriter writer(true);
    std::string entry = bom + "SELECT 1002, 8";
    writer.AddEntry("bom.sql", std::vector<std::uint8_t>(entry.begin(), entry.end()));
    auto pak = (dir / "bom.pak").string();
    writer.Write(pak);
    ASSERT_TRUE(commander.OpenPackedFile(pak));
    // A packed entry has its mark removed as well, since the values still parse.
    commander.Execute(server.get(), run("RScript", "bom.sql"));
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 1002 , 8");
}

// What the server says beside the results goes into the step's protocol
// under the server's word for it, after the failing batch when there is
// one. Nothing reaches the program's stderr.
TEST_F(ScriptTest, TheServersNoticesGoToTheProtocol)
{
    auto notices = dir.write("notices.sql", "DROP TABLE IF EXISTS no_such_table\r\nGO\r\n"
                                            "DO $$BEGIN RAISE WARNING 'look here'; END$$\r\n");
    auto failing = dir.write("failing.sql", "DROP TABLE IF EXISTS no_such_table;\r\nSELECT no_such_column\r\n");
    // Flushes stderr and then points descriptor 2 at a file while both steps run, so any output
    // the program writes there is caught.
    std::fflush(stderr);
    int saved = ::dup(2);
    auto errFile = dir.path() / "stderr.txt";
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    bool ok = commander.Execute(server.get(), run("Script", notices.string()));
    std::string text = commander.GetProtocol().m_strText;
    int warnings = commander.GetProtocol().m_nWarnings;
    commander.Execute(server.get(), run("Script", failing.string()));
    // Flushes again before restoring descriptor 2, so buffered output still lands in the file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(err);
    EXPECT_TRUE(ok) << commander.GetDetailText();
    // Each message becomes a tab, its number, the server's severity word, " : " and the text. A
    // WARNING still leaves m_nWarnings at 0.
    EXPECT_EQ(text, "\t1 NOTICE : table \"no_such_table\" does not exist, skipping\r\n\t2 WARNING : look here\r\n");
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(commander.GetResultCode(), 15);
    // After a failure the protocol begins with the failing batch between two rows of 70 slashes.
    // It is followed by the notice the same batch raised before its error.
    EXPECT_EQ(commander.GetProtocol().m_strText,
              "\r\n" + std::string(70, '/') + "\r\nDROP TABLE IF EXISTS no_such_table;\r\nSELECT no_such_column\r\n\r\n" +
                  std::string(70, '/') + "\r\n\t1 NOTICE : table \"no_such_table\" does not exist, skipping\r\n");
    EXPECT_EQ(kelm::test::readFile(errFile), "");
}

TEST_F(ScriptTest, ABatchIsOneTransaction)
{
    // All of a batch or nothing of it; so statements that refuse to run in
    // a transaction block run only alone in their batch.
    auto alone = dir.write("alone.sql", "CREATE TABLE kept (a int)\r\nGO\r\nVACUUM kept\r\n");
    // VACUUM alone in its batch runs outside a transaction block and succeeds.
    EXPECT_TRUE(commander.Execute(server.get(), run("Script", alone.string()))) << commander.GetDetailText();
    auto together = dir.write("together.sql", "CREATE TABLE not_kept (a int);\r\nVACUUM kept;\r\n");
    // In a batch with another statement it fails with SQLSTATE 25001, and the CREATE before it is
    // undone.
    EXPECT_FALSE(commander.Execute(server.get(), run("Script", together.string())));
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetDetailText().find("[SQLSTATE 25001]"), std::string::npos) << commander.GetDetailText();
    auto probe = dir.write("probe.sql", "SELECT 0, (SELECT count(*) FROM pg_tables WHERE tablename = 'not_kept')::int");
    commander.Execute(server.get(), run("RScript", probe.string()));
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 0 , 0");

    // A transaction that a step leaves open ends with the step, undone; the
    // next step on the database does not run inside it.
    auto open = dir.write("open.sql", "BEGIN;\r\nCREATE TABLE not_kept (a int);\r\n");
    EXPECT_TRUE(commander.Execute(server.get(), run("Script", open.string()))) << commander.GetDetailText();
    commander.Execute(server.get(), run("RScript", probe.string()));
    // The open transaction was rolled back at the end of that step, so not_kept does not exist.
    EXPECT_EQ(commander.GetDetailText(), "RS_VALUES : 0 , 0");
}

// Every kind of failure of the server layer, and the lines the protocol and
// the message box show for it.
TEST_F(ScriptTest, LayerFailuresCarryTheirCategoryIntoTheMessageLines)
{
    // A single database handle used by the cases below and by the final query, which shows the
    // connection survives the refused statement.
    auto database = server->GetDatabases()->Item(db->name());
    auto damaged = dir.write("damaged.dump", "PGDMP\x01\x0e\x00garbage that is no archive");
    // A restore that only reads the file list, enough to reach pg_restore or the check that the
    // file exists.
    auto restore = [](const std::string& file) {
        return [file](dmo::SQLServer& s) {
            auto r = dmo::Restore::Create();
            r->Files = file;
            r->ReadFileList(s);
        };
    };
    struct Case {
        const char* what;
        std::function<void(dmo::SQLServer&)> call;
        std::int32_t hresult;
        int number; // of "IDispatch error #n"
        const char* source;
        const char* sqlstate;
        const char* description; // what the description starts with or holds
    } cases[] = {
        {"a statement the server refuses",
         [&](dmo::SQLServer&) { database->ExecuteImmediate("SELECT * FROM missing_table"); }, dmo::kErrStatement,
         1, "PostgreSQL", "42P01", "[SQLSTATE 42P01] relation \"missing_table\" does not exist"},
        {"a server that never connected", [](dmo::SQLServer&) { dmo::SQLServer::Create()->GetDatabases(); },
         dmo::kErrConnection, 2, "DMO", "", ""},
        {"a database by name", [](dmo::SQLServer& s) { s.GetDatabases()->Item("no_such_database_here"); },
         dmo::kErrNotFound, 3, "DMO", "", "'no_such_database_here' not found"},
        {"a database by position", [](dmo::SQLServer& s) { s.GetDatabases()->Item(100000); }, dmo::kErrNotFound, 3,
         "DMO", "", "not found"},
        {"a named instance", [](dmo::SQLServer&) { dmo::ParseServerName("host\\SQLEXPRESS"); },
         dmo::kErrNotSupported, 4, "DMO", "", "not supported on PostgreSQL"},
        {"a damaged archive", restore(damaged.string()), dmo::kErrTool, 5, "DMO", "", "pg_restore"},
        {"a row past the end", [&](dmo::SQLServer&) { database->ExecuteWithResults("SELECT 1")->GetColumnLong(5, 1); },
         dmo::kErrArgument, 6, "DMO", "", ""},
        {"a number past 32 bits",
         [&](dmo::SQLServer&) { database->ExecuteWithResults("SELECT 3000000000")->GetColumnLong(1, 1); },
         dmo::kErrArgument, 6, "DMO", "", ""},
        {"a missing dump", restore((dir.path() / "none.dump").string()), dmo::kErrFile, 7, "DMO", "",
         "none.dump"},
    };
    // Every case must throw dmo::Error; a call that returns normally is reported as a failure.
    for (const Case& c : cases) {
        try {
            c.call(*server);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const dmo::Error& e) {
            EXPECT_EQ(e.hresult, c.hresult) << c.what << ": " << e.description;
            EXPECT_EQ(e.source, c.source) << c.what;
            EXPECT_EQ(e.sqlstate, c.sqlstate) << c.what;
            EXPECT_FALSE(e.description.empty()) << c.what;
            EXPECT_NE(e.description.find(c.description), std::string::npos) << c.what << ": " << e.description;
            // The prefix starts each of the three lines. The error number follows from the
            // hresult's category: kErrStatement gives #1, and so on up to kErrFile with #7.
            EXPECT_EQ(FormatComError("\t", e.hresult, e.description),
                      "\tHRESULT : " + std::to_string(c.hresult) + "\r\n\tMESSAGE : IDispatch error #" +
                          std::to_string(c.number) + "\r\n\tDESCRIPTION : " + e.description)
                << c.what;
        }
    }
    // A refused statement leaves the connection usable.
    EXPECT_EQ(database->ExecuteWithResults("SELECT 7")->GetColumnLong(1, 1), 7);
}
