/*
 * Exercises the dmo server objects on the PostgreSQL test cluster: parsing a server name into
 * host, port and locality, connecting and self-report, finding databases by position and by name,
 * running statements plain and with bound values, reading result sets, and noticing and replacing
 * sessions the server ended. Most cases make their own scratch database with PgDatabase and reach
 * it through a fresh ConnectToTestCluster connection, so they share no state.
 */
#include "dmo/address.h"
#include "dmo/dmo.h"

#include "tests/platform/dmo/dmotest.h"
#include "winapi/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace dmo;
using kelm::test::PgDatabase;

namespace {

std::string env(const char* name)
{
    // An unset variable gives an empty string, so callers can test with empty().
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

TEST(ServerName, Grammar)
{
    std::string pgHost = env("PGHOST");
    // With PGPORT unset the expected port is 5432.
    int pgPort = env("PGPORT").empty() ? 5432 : std::atoi(env("PGPORT").c_str());
    // A local name is expected to reach PGHOST only when that starts with '/', a socket folder;
    // otherwise its host is empty.
    std::string localSocket = pgHost.rfind('/', 0) == 0 ? pgHost : "";
    std::string me = winapi::GetComputerName();
    struct Case {
        std::string text;
        std::string host;
        int port;
        bool local;
    } cases[] = {
        {"", localSocket, pgPort, true},
        {"(local)", localSocket, pgPort, true},
        {"(LOCAL)\\5433", localSocket, 5433, true},
        {".", localSocket, pgPort, true},
        {me, localSocket, pgPort, true},
        {"/run/sockets", "/run/sockets", pgPort, true},
        {"/run/sockets,6000", "/run/sockets", 6000, true},
        {"db.example.org", "db.example.org", pgPort, false},
        {"db.example.org:6543", "db.example.org", 6543, false},
        {"10.0.0.7\\7000", "10.0.0.7", 7000, false},
    };
    // Every local spelling, (local) in any case, '.', empty text or this computer's name, gives
    // the socket host and is local; a backslash or colon adds a port, and a socket path takes it
    // after a comma.
    for (const auto& c : cases) {
        ServerAddress a = ParseServerName(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.local, c.local) << c.text;
    }
    // A non-numeric instance, an empty port and an out-of-range port are refused as not supported.
    for (std::string bad : {"host\\SQLEXPRESS", "host:", "host:99999"}) {
        try {
            ParseServerName(bad);
            ADD_FAILURE() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.hresult, kErrNotSupported) << bad;
        }
    }
}

TEST(Server, ConnectsAndReportsItself)
{
    KELM_REQUIRE_PG();
    auto never = SQLServer::Create();
    // Never connected: verification returns false rather than throwing, the version throws, and
    // the login timeout is the default 30.
    EXPECT_FALSE(never->VerifyConnection(6));
    EXPECT_THROW(never->VersionMajor(), Error);
    EXPECT_EQ(never->GetLoginTimeout(), 30);

    auto server = kelm::test::ConnectToTestCluster();
    // The test cluster must run major version 15.
    EXPECT_EQ(server->VersionMajor(), 15);
    EXPECT_GE(server->VersionMinor(), 0);
    EXPECT_EQ(server->VersionString().rfind("PostgreSQL 15", 0), 0u);
    EXPECT_EQ(server->TrueLogin(), kelm::test::PgUser());
    EXPECT_TRUE(server->IsSysAdmin());
    EXPECT_EQ(server->NetName(), winapi::GetComputerName());
    // InstanceName is the port, and empty for the default 5432.
    EXPECT_EQ(server->InstanceName(), kelm::test::PgPort() == "5432" ? "" : kelm::test::PgPort());
    EXPECT_FALSE(server->RootDirectory().empty());
    // Once connected, VerifyConnection(1) throws, unlike the false returned for 6 above.
    EXPECT_THROW(server->VerifyConnection(1), Error);

    // NetName and InstanceName lead back to the same server.
    auto again = SQLServer::Create();
    again->SetLoginSecure(true);
    std::string instance = server->InstanceName();
    // NetName plus a backslash and the instance, when there is one, must reach the same cluster;
    // the data directories are compared to prove it.
    again->Connect(server->NetName() + (instance.empty() ? "" : "\\" + instance), "", "");
    EXPECT_EQ(again->ExecuteWithResults("SELECT current_setting('data_directory')")->GetColumnString(1, 1),
              server->ExecuteWithResults("SELECT current_setting('data_directory')")->GetColumnString(1, 1));
    // The address for programs the server starts names the socket folder
    // itself, which their environment does not know.
    EXPECT_EQ(server->ConnectionAddress(), kelm::test::PgHost() + "\\" + kelm::test::PgPort());
}

TEST(Server, ConnectFailures)
{
    KELM_REQUIRE_PG();
    auto server = SQLServer::Create();
    server->SetLoginSecure(false);
    server->SetLoginTimeout(5);
    try {
        // An unknown login with a password over TCP fails as a connection error whose description
        // names the login.
        server->Connect("127.0.0.1:" + kelm::test::PgPort(), "no_such_login_here", "wrong");
        FAIL() << "connected";
    } catch (const Error& e) {
        EXPECT_EQ(e.hresult, kErrConnection);
        EXPECT_NE(e.description.find("no_such_login_here"), std::string::npos) << e.description;
    }
    EXPECT_FALSE(server->IsConnected());
    EXPECT_FALSE(server->VerifyConnection(6));
    // Asking a server that is not connected for its databases throws.
    EXPECT_THROW(server->GetDatabases(), Error);
}

TEST(Server, DatabasesByNameAndPosition)
{
    KELM_REQUIRE_PG();
    PgDatabase db("dmo_items");
    auto server = kelm::test::ConnectToTestCluster();
    auto databases = server->GetDatabases();
    int count = databases->Count();
    ASSERT_GE(count, 2);
    bool seen = false;
    // Positions run from 1 to Count; 0 and Count + 1 throw.
    for (int i = 1; i <= count; ++i)
        seen = seen || databases->Item(i)->Name() == db.name();
    EXPECT_TRUE(seen);
    EXPECT_THROW(databases->Item(0), Error);
    EXPECT_THROW(databases->Item(count + 1), Error);

    auto exact = databases->Item(db.name());
    std::string upper = db.name();
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Any casing of the name returns the very same object.
    EXPECT_EQ(databases->Item(upper), exact); // one object per database
    try {
        databases->Item("no_such_database_" + db.name());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.hresult, kErrNotFound);
    }

    // A name as written first, then folded to lower case as the server
    // folds an unquoted name; a database that differs otherwise in case is
    // not the one asked for; and while two databases' names differ only in
    // case, neither is found by any spelling.
    auto refusal = [&](const std::string& name) {
        try {
            databases->Item(name);
        } catch (const Error& e) {
            EXPECT_EQ(e.hresult, kErrNotFound) << name;
            return e.description;
        }
        return std::string("found");
    };
    // The second scratch database has a lower-case name, found both by a spelling with a capital
    // first letter and by all capitals.
    PgDatabase other("dmo_items");
    std::string mixed = other.name();
    mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
    std::string allUpper = mixed;
    for (auto& c : allUpper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    databases->Refresh();
    EXPECT_EQ(databases->Item(mixed)->Name(), other.name());
    EXPECT_EQ(databases->Item(allUpper)->Name(), other.name());
    kelm::test::PgAdminExec("CREATE DATABASE \"" + mixed + "\"");
    databases->Refresh();
    // Once a database differing only in case exists and the list is refreshed, each of the three
    // spellings is refused with a message saying so.
    for (const auto& name : {mixed, other.name(), allUpper})
        EXPECT_NE(refusal(name).find("differ only in case ('"), std::string::npos) << name << ": " << refusal(name);
    server->DisConnect();
    kelm::test::PgAdminExec("DROP DATABASE \"" + mixed + "\"");

    std::string alone = "Mixed_" + db.name();
    kelm::test::PgAdminExec("CREATE DATABASE \"" + alone + "\"");
    server = kelm::test::ConnectToTestCluster();
    databases = server->GetDatabases();
    // A database whose real name starts with a capital is found when spelled exactly, but the
    // lower-case spelling is not folded onto it, and the refusal names it.
    EXPECT_EQ(databases->Item(alone)->Name(), alone);
    std::string lower = alone;
    lower[0] = 'm';
    EXPECT_NE(refusal(lower).find("'" + alone + "' differs from it in case only"), std::string::npos)
        << refusal(lower);
    server->DisConnect();
    kelm::test::PgAdminExec("DROP DATABASE \"" + alone + "\"");

    // Objects handed out before a refresh stay usable.
    auto reconnected = kelm::test::ConnectToTestCluster();
    auto kept = reconnected->GetDatabases()->Item(db.name());
    reconnected->GetDatabases()->Refresh();
    // kept came from the collection before Refresh and must still run statements.
    kept->ExecuteImmediate("SELECT 1");
}

TEST(Server, StatementsAndTheirErrors)
{
    KELM_REQUIRE_PG();
    PgDatabase db("dmo_exec");
    auto server = kelm::test::ConnectToTestCluster();
    auto database = server->GetDatabases()->Item(db.name());
    database->ExecuteImmediate("CREATE TABLE t (id int PRIMARY KEY, name text, data bytea, ok boolean, n numeric)");
    database->ExecuteImmediate("INSERT INTO t VALUES (1, 'один', '\\x00ff10', true, 12.000), "
                               "(2, NULL, NULL, false, 3000000000)", 16);

    struct Case {
        std::string sql;
        std::string sqlstate;
        std::int32_t hresult;
    } failures[] = {
        {"INSERT INTO t VALUES (1, 'again')", "23505", kErrStatement},
        {"SELECT * FROM missing_table", "42P01", kErrStatement},
        {"SELEC 1", "42601", kErrStatement},
        {"CREATE TABLE x (a int); SELECT 1/0", "22012", kErrStatement},
    };
    // Each failure is kErrStatement with the server's SQLSTATE, source PostgreSQL, and a
    // description opening with the bracketed SQLSTATE and a space.
    for (const auto& f : failures) {
        try {
            database->ExecuteImmediate(f.sql);
            ADD_FAILURE() << f.sql;
        } catch (const Error& e) {
            EXPECT_EQ(e.sqlstate, f.sqlstate) << f.sql;
            EXPECT_EQ(e.hresult, f.hresult) << f.sql;
            EXPECT_EQ(e.source, "PostgreSQL");
            EXPECT_EQ(e.description.rfind("[SQLSTATE " + f.sqlstate + "] ", 0), 0u) << e.description;
        }
    }
    // The same SELECT 1 throws with 2 as the second argument, where 16 was accepted above.
    EXPECT_THROW(database->ExecuteImmediate("SELECT 1", 2), Error);
    // The batch of several statements was one transaction: x is not there.
    auto rs = database->ExecuteWithResults("SELECT count(*) FROM pg_tables WHERE tablename = 'x'");
    EXPECT_EQ(rs->GetColumnLong(1, 1), 0);

    // A failure inside an open transaction is rolled back; the next batch starts clean.
    database->ExecuteImmediate("BEGIN; INSERT INTO t VALUES (3, 'three')");
    EXPECT_THROW(database->ExecuteImmediate("INSERT INTO t VALUES (3, 'dup')"), Error);
    database->ExecuteImmediate("INSERT INTO t VALUES (4, 'four')");
    EXPECT_EQ(database->ExecuteWithResults("SELECT count(*) FROM t")->GetColumnLong(1, 1), 3);
}

// Values go bound, never pasted: what would break a statement written out
// (a quote, a backslash, Cyrillic, the ends of the integer types, NULL) is
// stored and read back as it was, and a text array holds each item whole.
TEST(Server, ValuesAreBoundAndArriveAsTheyWere)
{
    KELM_REQUIRE_PG();
    PgDatabase db("dmo_params");
    auto server = kelm::test::ConnectToTestCluster();
    auto database = server->GetDatabases()->Item(db.name());
    database->ExecuteImmediate("CREATE TABLE t (k serial, name text, small int, big bigint)");
    struct Case {
        std::optional<std::string> name, small, big;
    } cases[] = {
        {"it's", "-2147483648", "-9223372036854775808"},
        {R"(back\slash \' '' ")", "2147483647", "9223372036854775807"},
        {"Ёлка's \"ёж\" $1", "0", std::nullopt},
        {std::nullopt, std::nullopt, "1"},
    };
    // std::nullopt binds SQL NULL; each row is read back by its returned serial key, itself bound.
    for (const auto& c : cases) {
        auto returned = database->ExecuteWithParams("INSERT INTO t (name, small, big) VALUES ($1, $2, $3) RETURNING k",
                                                    {c.name, c.small, c.big});
        ASSERT_EQ(returned->Rows(), 1);
        auto row = database->ExecuteWithParams(
            "SELECT name IS NULL, coalesce(name, ''), coalesce(small::text, '-'), coalesce(big::text, '-') FROM t "
            "WHERE k = $1",
            {returned->GetColumnString(1, 1)});
        ASSERT_EQ(row->Rows(), 1);
        // The first column tells a NULL name from an empty one, which coalesce alone would hide.
        EXPECT_EQ(row->GetColumnString(1, 1), c.name ? "f" : "t");
        EXPECT_EQ(row->GetColumnString(1, 2), c.name.value_or(""));
        EXPECT_EQ(row->GetColumnString(1, 3), c.small.value_or("-"));
        EXPECT_EQ(row->GetColumnString(1, 4), c.big.value_or("-"));
    }
    // A statement without rows gives no result set.
    EXPECT_EQ(database->ExecuteWithParams("DELETE FROM t WHERE name = $1", {"it's"})->ResultSets(), 0);
    // The DELETE took the one 'it's' row out of four, leaving three.
    EXPECT_EQ(database->ExecuteWithResults("SELECT count(*) FROM t")->GetColumnLong(1, 1), 3);

    Params params;
    const std::vector<std::string> items = {"a'b", R"(c\d)", "{e,f}", "\"g\"", "ж"};
    // TextArray gives array text for the statement while the items themselves travel in
    // params.Values(), so the two go together.
    std::string array = params.TextArray(items);
    auto rows = database->ExecuteWithParams("SELECT x FROM unnest(" + array + ") WITH ORDINALITY u(x, o) ORDER BY o",
                                            params.Values());
    ASSERT_EQ(rows->Rows(), static_cast<int>(items.size()));
    // ORDINALITY keeps the given order, so each item, commas, braces and quotes inside, must come
    // back whole at its place.
    for (int i = 1; i <= rows->Rows(); ++i)
        EXPECT_EQ(rows->GetColumnString(i, 1), items[static_cast<std::size_t>(i) - 1]);
    Params none;
    // An empty list still gives an array, of cardinality 0.
    EXPECT_EQ(database->ExecuteWithParams("SELECT cardinality(" + none.TextArray({}) + ")", none.Values())
                  ->GetColumnString(1, 1),
              "0");
    // A failure names its SQLSTATE as any other statement's.
    try {
        // 2147483648 is one past the largest int, so the server's cast fails as out of range.
        database->ExecuteWithParams("SELECT $1::int", {"2147483648"});
        ADD_FAILURE() << "an int out of range passed";
    } catch (const Error& e) {
        EXPECT_EQ(e.sqlstate, "22003") << e.description;
    }
}

TEST(Server, QueryResults)
{
    KELM_REQUIRE_PG();
    PgDatabase db("dmo_results");
    auto server = kelm::test::ConnectToTestCluster();
    auto database = server->GetDatabases()->Item(db.name());
    auto rs = database->ExecuteWithResults(
        "CREATE TABLE t (a int); SELECT 1 WHERE false; "
        "SELECT 7::int2, 8::int8, '9'::text, 12.000::numeric, true, NULL::int, '\\x00ff10'::bytea, 'один'::text, "
        "3000000000::int8, 1.5::numeric, 'x'::text, '2024-02-03'::date");
    // CREATE TABLE returns no set, so the empty SELECT is set 1, with no rows and one column, and
    // the twelve-column SELECT is set 2.
    ASSERT_EQ(rs->ResultSets(), 2);
    EXPECT_EQ(rs->GetCurrentResultSet(), 1);
    EXPECT_EQ(rs->Rows(), 0);
    EXPECT_EQ(rs->Columns(), 1);
    rs->SetCurrentResultSet(2);
    ASSERT_EQ(rs->Rows(), 1);
    ASSERT_EQ(rs->Columns(), 12);
    struct Long {
        int column;
        std::int32_t value;
    } longs[] = {{1, 7}, {2, 8}, {3, 9}, {4, 12}, {5, 1}, {6, 0}};
    // int2, int8, digit text, numeric 12.000 and true all convert, and NULL gives 0.
    for (const auto& l : longs)
        EXPECT_EQ(rs->GetColumnLong(1, l.column), l.value) << l.column;
    // 3000000000 overflows 32 bits, 1.5 has a fraction and 'x' is no number, so each throws.
    for (int column : {9, 10, 11})
        EXPECT_THROW(rs->GetColumnLong(1, column), Error) << column;
    EXPECT_EQ(rs->GetColumnBinary(1, 7), (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(rs->GetColumnBinaryLength(1, 7), 3);
    // A NULL gives length 0 and, below, an empty string.
    EXPECT_EQ(rs->GetColumnBinaryLength(1, 6), 0);
    EXPECT_EQ(rs->GetColumnString(1, 8), "один");
    EXPECT_EQ(rs->GetColumnString(1, 6), "");
    EXPECT_EQ(rs->GetColumnString(1, 12), "2024-02-03");
    // Row 2, column 13 and set 3 lie past the end and throw.
    EXPECT_THROW(rs->GetColumnString(2, 1), Error);
    EXPECT_THROW(rs->GetColumnString(1, 13), Error);
    EXPECT_THROW(rs->SetCurrentResultSet(3), Error);

    auto none = database->ExecuteWithResults("CREATE TABLE u (a int)");
    EXPECT_EQ(none->ResultSets(), 0);
    // With no result sets, selecting set 0 is allowed and shows zero rows and columns.
    none->SetCurrentResultSet(0);
    EXPECT_EQ(none->Rows(), 0);
    EXPECT_EQ(none->Columns(), 0);
}

// A check right after another costs no statement, yet a session that the
// server ended meanwhile is still seen and replaced, on the server's own
// connection and on a database's.
TEST(Server, AQuickSecondCheckStillSeesAnEndedSession)
{
    KELM_REQUIRE_PG();
    PgDatabase db("dmo_quick");
    auto server = kelm::test::ConnectToTestCluster();
    server->SetApplicationName("dmo_quick_" + db.name());
    // Connecting again after setting the name gives the sessions a name the admin query can find.
    server->Connect(kelm::test::PgHost() + "\\" + kelm::test::PgPort(), "", "");
    auto database = server->GetDatabases()->Item(db.name());
    // The backend pids of the server's connection and of the database's, joined by a space.
    auto pids = [&] {
        return server->ExecuteWithResults("SELECT pg_backend_pid()")->GetColumnString(1, 1) + " " +
               database->ExecuteWithResults("SELECT pg_backend_pid()")->GetColumnString(1, 1);
    };
    std::string before = pids();
    ASSERT_TRUE(server->VerifyConnection(6));
    // Both sessions are ended, waiting up to 10000 ms, right after a passing check; the next check
    // must still see it and reconnect.
    kelm::test::PgAdminExec("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE application_name = '" +
                            server->GetApplicationName() + "'");
    EXPECT_TRUE(server->VerifyConnection(6));
    std::string after = pids();
    // Both halves of the pid pair changed, so both connections were replaced.
    EXPECT_NE(after.substr(0, after.find(' ')), before.substr(0, before.find(' ')));
    EXPECT_NE(after.substr(after.find(' ')), before.substr(before.find(' ')));
}

TEST(Server, VerifyConnectionReconnectsAfterTheBackendIsGone)
{
    KELM_REQUIRE_PG();
    PgDatabase db("dmo_verify");
    auto server = kelm::test::ConnectToTestCluster();
    server->SetApplicationName("dmo_verify_" + db.name());
    server->Connect(kelm::test::PgHost() + "\\" + kelm::test::PgPort(), "", "");
    auto database = server->GetDatabases()->Item(db.name());
    database->ExecuteImmediate("CREATE TABLE t (a int)");
    kelm::test::PgAdminExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
                            server->GetApplicationName() + "'");
    // After the backends end, VerifyConnection reconnects and both objects run statements again.
    EXPECT_TRUE(server->VerifyConnection(6));
    database->ExecuteImmediate("INSERT INTO t VALUES (1)");
    EXPECT_EQ(server->ExecuteWithResults("SELECT 1")->GetColumnLong(1, 1), 1);

    // A statement on a connection that died meanwhile is a connection error.
    kelm::test::PgAdminExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
                            server->GetApplicationName() + "'");
    try {
        database->ExecuteImmediate("INSERT INTO t VALUES (2)");
        FAIL();
    } catch (const Error& e) {
        // Without a check first, the dead connection surfaces as kErrConnection, not as a
        // statement error.
        EXPECT_EQ(e.hresult, kErrConnection) << e.description;
    }
    EXPECT_TRUE(server->VerifyConnection(6));
    database->ExecuteImmediate("INSERT INTO t VALUES (3)");
    server->DisConnect();
    // After DisConnect, verification returns false rather than reconnecting.
    EXPECT_FALSE(server->VerifyConnection(6));
}
