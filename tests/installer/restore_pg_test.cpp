#include "tests/installer/restorefixture.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <vector>

using namespace dorvik;
using kelm::test::PgDatabase;
using kelm::test::Query;
using kelm::test::QueryOn;
using kelm::test::RestoreTest;

namespace fs = std::filesystem;

namespace {

// The children of this process, ended: what a hung restore left running.
void killOwnChildren()
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            ::kill(std::stoi(name), SIGKILL);
    }
}

} // namespace

TEST_F(RestoreTest, ADumpReplacesTheContentAndTheDatabaseKeepsItsProperties)
{
    std::string before = properties();
    for (const char* format : {"custom", "plain", "directory", "tar"}) {
        std::string path = dump(std::string("dump_") + format, format);
        db->exec("DELETE FROM t WHERE id = 1; INSERT INTO t (v) VALUES ('later'); CREATE TABLE extra (a int)");
        ASSERT_TRUE(loadDump(path)) << format << ": " << commander.GetDetailText();
        EXPECT_EQ(Query(*db, "SELECT string_agg(id || v, ',' ORDER BY id) FROM t"), "1one,2two,3три") << format;
        EXPECT_EQ(Query(*db, "SELECT count(*) FROM pg_class WHERE relname = 'extra'"), "0") << format;
        EXPECT_EQ(Query(*db, "INSERT INTO t (v) VALUES ('next') RETURNING id"), "4") << format;
        db->exec("DELETE FROM t WHERE id = 4; SELECT setval(pg_get_serial_sequence('t', 'id'), 3)");
        EXPECT_EQ(properties(), before) << format;
    }
    EXPECT_NE(commander.GetProtocol().m_strText.find("RESTORE DATABASE " + db->name() + " FROM DISK='"),
              std::string::npos);
    EXPECT_EQ(scratchDatabases(), "0");
}

TEST_F(RestoreTest, EveryFormatKeepsTheOwnersAndGrantsTheDumpHolds)
{
    std::string o = "\"" + owner + "\"", r = "\"" + reader + "\"";
    db->exec("ALTER TABLE t OWNER TO " + o + "; GRANT SELECT, INSERT ON t TO " + r + "; CREATE SCHEMA app AUTHORIZATION " +
             o + "; CREATE TABLE app.x (a int); ALTER TABLE app.x OWNER TO " + r + "; GRANT USAGE ON SCHEMA app TO " + r);
    const std::string owners =
        "SELECT string_agg(n.nspname || '.' || c.relname || ':' || pg_get_userbyid(c.relowner) || ':' || "
        "coalesce(c.relacl::text, '-'), ' ' ORDER BY n.nspname, c.relname) || ' ' || (SELECT nspname || ':' || "
        "pg_get_userbyid(nspowner) || ':' || nspacl::text FROM pg_namespace WHERE nspname = 'app') FROM pg_class c "
        "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN ('public', 'app') AND c.relkind = 'r'";
    std::string before = Query(*db, owners);
    ASSERT_NE(before.find("public.t:" + owner + ":"), std::string::npos) << before;
    for (const char* format : {"custom", "plain", "directory", "tar"}) {
        std::string path = dump(std::string("owned_") + format, format);
        db->exec("DROP SCHEMA app CASCADE; ALTER TABLE t OWNER TO CURRENT_USER; REVOKE ALL ON t FROM " + r);
        ASSERT_TRUE(loadDump(path)) << format << ": " << commander.GetDetailText();
        EXPECT_EQ(Query(*db, owners), before) << format;
    }

    // A dump that names a role the server lacks fails, whatever its format,
    // and the database stays as it was.
    std::string gone = "gone_" + db->name();
    kelm::test::PgAdminExec("CREATE ROLE \"" + gone + "\"");
    db->exec("CREATE TABLE g (a int); ALTER TABLE g OWNER TO \"" + gone + "\"");
    std::string custom = dump("gone.dump", "custom"), plain = dump("gone.sql", "plain");
    db->exec("DROP TABLE g");
    kelm::test::PgAdminExec("DROP ROLE \"" + gone + "\"");
    std::string content = this->content();
    for (const auto& path : {custom, plain}) {
        EXPECT_FALSE(loadDump(path)) << path;
        EXPECT_EQ(commander.GetResultCode(), 15) << path;
        EXPECT_NE(commander.GetDetailText().find(gone), std::string::npos) << commander.GetDetailText();
        EXPECT_EQ(this->content(), content) << path;
    }
    EXPECT_EQ(scratchDatabases(), "0");
}

// The tools get a password login's password from a file only this user
// can read, gone when the tool is done; no environment that ps shows
// holds it. A colon and a backslash in it survive the file's escapes.
TEST_F(RestoreTest, ThePasswordReachesTheToolsOnlyThroughAPrivateFile)
{
    const std::string password = "p:w\\d 1";
    kelm::test::TestRole role("pw_" + db->name(), "SUPERUSER LOGIN PASSWORD '" + password + "'");
    const std::string& login = role.name();
    auto tcp = dmo::SQLServer::Create();
    tcp->SetLoginSecure(false);
    tcp->Connect("127.0.0.1:" + kelm::test::PgPort(), login, password);
    std::string passFile;
    {
        auto tool = tcp->ToolEnvironment();
        for (const auto& [name, value] : tool.environment) {
            EXPECT_EQ(value.find(password), std::string::npos) << name;
            if (name == "PGPASSFILE")
                passFile = value;
        }
        ASSERT_FALSE(passFile.empty());
        struct stat st {};
        ASSERT_EQ(::stat(passFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(fs::exists(passFile));

    std::string path = dump("password.dump", "custom");
    db->exec("DELETE FROM t");
    EXPECT_TRUE(commander.Execute(tcp.get(), "LoadDump(" + db->name() + ", " + path + ")"))
        << commander.GetDetailText();
    EXPECT_EQ(Query(*db, "SELECT count(*) FROM t"), "3");
    tcp.reset();
}

TEST_F(RestoreTest, FailuresLeaveTheDatabaseAsItWas)
{
    std::string good = dump("good.dump", "custom");
    db->exec("INSERT INTO t (v) VALUES ('kept')");

    // Another session uses the database.
    PGconn* other = PQconnectdb(db->libpqConnInfo().c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    EXPECT_FALSE(loadDump(good));
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetDetailText().find("55006"), std::string::npos) << commander.GetDetailText();
    PQfinish(other);
    EXPECT_EQ(Query(*db, "SELECT count(*) FROM t"), "4");

    // A damaged archive, and a plain script that fails half-way.
    auto damaged = dir.write("damaged.dump", "PGDMP\x01\x0e\x00garbage that is no archive");
    EXPECT_FALSE(loadDump(damaged.string()));
    EXPECT_EQ(commander.GetResultCode(), 15);
    auto failing = dir.write("failing.sql", "CREATE TABLE u (a int);\nINSERT INTO nowhere VALUES (1);\n\n--\n"
                                            "-- PostgreSQL database dump complete\n--\n\n");
    EXPECT_FALSE(loadDump(failing.string()));
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetDetailText().find("psql"), std::string::npos) << commander.GetDetailText();
    EXPECT_FALSE(loadDump((dir / "missing.dump").string()));
    EXPECT_EQ(commander.GetResultCode(), 15);

    EXPECT_EQ(Query(*db, "SELECT count(*) FROM t"), "4");
    EXPECT_EQ(Query(*db, "SELECT count(*) FROM pg_class WHERE relname = 'u'"), "0");
    EXPECT_EQ(scratchDatabases(), "0");
}

TEST_F(RestoreTest, RemoveDBDropsADatabaseUnlessCancelledOrInUse)
{
    PgDatabase victim("victim");
    auto cancel = std::make_shared<CManualEvent>();
    cancel->Set();
    run.SetCancelEvent(cancel);
    EXPECT_FALSE(commander.Execute(server.get(), "RemoveDB(" + victim.name() + ")"));
    EXPECT_EQ(commander.GetResultCode(), 9);
    run.SetCancelEvent(nullptr);

    PGconn* other = PQconnectdb(victim.libpqConnInfo().c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    EXPECT_FALSE(commander.Execute(server.get(), "RemoveDB(" + victim.name() + ")"));
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetDetailText().find("55006"), std::string::npos);
    PQfinish(other);

    // The layer's own connection to it does not stand in the way.
    server->GetDatabases()->Item(victim.name())->ExecuteImmediate("SELECT 1");
    EXPECT_TRUE(commander.Execute(server.get(), "RemoveDB(" + victim.name() + ")")) << commander.GetDetailText();
    EXPECT_EQ(QueryOn("postgres", "SELECT count(*) FROM pg_database WHERE datname = '" + victim.name() + "'"), "0");
    EXPECT_FALSE(commander.Execute(server.get(), "RemoveDB(" + victim.name() + ")"));
    EXPECT_EQ(commander.GetResultCode(), 15);
}

TEST_F(RestoreTest, APlainDumpThatCreatesOrConnectsToADatabaseIsRefused)
{
    // Made with --create: psql would create the dump's own database (gone
    // by now) or drop and re-create it (still there), fill that one, and
    // leave the database being restored empty.
    std::string goneName, created;
    {
        PgDatabase gone("restore_gone");
        gone.exec("CREATE TABLE elsewhere (a int); INSERT INTO elsewhere VALUES (1)");
        goneName = gone.name();
        created = dumpOf(gone.name(), "created.sql", {"--format=plain", "--create"});
    }
    PgDatabase alive("restore_alive");
    alive.exec("CREATE TABLE elsewhere (a int); INSERT INTO elsewhere VALUES (1)");
    std::string cleaned = dumpOf(alive.name(), "cleaned.sql", {"--format=plain", "--create", "--clean"});
    auto oidOf = [](const std::string& name) {
        return QueryOn("postgres", "SELECT count(*) || ':' || coalesce(max(oid::text), '') FROM pg_database "
                                   "WHERE datname = '" + name + "'");
    };
    std::string aliveOid = oidOf(alive.name()), before = content();

    for (const auto& path : {created, cleaned}) {
        EXPECT_FALSE(loadDump(path)) << path;
        EXPECT_EQ(commander.GetResultCode(), 15) << path;
        EXPECT_NE(commander.GetDetailText().find("--create"), std::string::npos) << commander.GetDetailText();
        EXPECT_EQ(content(), before) << path;
    }
    EXPECT_EQ(oidOf(goneName), "0:");
    EXPECT_EQ(oidOf(alive.name()), aliveOid);
    EXPECT_EQ(scratchDatabases(), "0");
}

// psql runs whatever psql command a plain dump holds, from any line where
// it would meet one: a file it includes connects elsewhere, ON_ERROR_STOP
// turned off lets a failure pass, a statement that only reads like a COPY
// hides a connection change. Each dump is refused before the database is
// touched, naming the line, and nothing lands in another database.
TEST_F(RestoreTest, APlainDumpHoldingAPsqlCommandIsRefusedBeforeTheDatabaseIsTouched)
{
    const std::string closing = "\n--\n-- PostgreSQL database dump complete\n--\n\n";
    const std::string leaked = "leaked_" + db->name();
    auto evil = dir.write("evil.sql", "\\c postgres\nCREATE TABLE " + leaked + " (a int);\n");
    struct Case {
        const char* name;
        std::string text;
        const char* line;
    } cases[] = {
        {"an included file", "CREATE TABLE t2 (a int);\n\\ir evil.sql\nCREATE TABLE t3 (a int);\n", "line 2"},
        {"an absolute include", "CREATE TABLE t2 (a int);\n\\i " + evil.string() + "\n", "line 2"},
        {"ON_ERROR_STOP off", "\\set ON_ERROR_STOP off\nCREATE TABLE t2 (a int);\nINSERT INTO nowhere VALUES (1);\n",
         "line 1"},
        {"a statement that reads like a COPY", "CREATE TABLE stdin (a int);\nSELECT 1 AS\nCOPY FROM stdin;\n"
                                               "\\c postgres\nCREATE TABLE " + leaked + " (a int);\nSELECT $$\n\\.\n$$;\n",
         "line 4"},
    };
    const auto before = kelm::test::Fingerprint(*db);
    const std::string props = properties();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("refused.sql", c.text + closing).string();
        EXPECT_FALSE(loadDump(path));
        EXPECT_EQ(commander.GetResultCode(), 15);
        EXPECT_NE(commander.GetDetailText().find(path + ", " + c.line + ": "), std::string::npos)
            << commander.GetDetailText();
        EXPECT_EQ(kelm::test::Fingerprint(*db), before);
        EXPECT_EQ(properties(), props);
        EXPECT_EQ(scratchDatabases(), "0");
        EXPECT_EQ(QueryOn("postgres", "SELECT count(*) FROM pg_class WHERE relname = '" + leaked + "'"), "0");
        QueryOn("postgres", "DROP TABLE IF EXISTS " + leaked);
    }
}

namespace {

// A second process that swaps the file `name` in `folder` with `other`
// each time a reader closes it: whoever opens the name after a check has
// read it gets the other file.
class SwapOnClose {
public:
    SwapOnClose(const fs::path& folder, const std::string& name, const std::string& other)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const std::string path = (folder / name).string(), otherPath = (folder / other).string();
        m_pid = ::fork();
        if (m_pid == 0) {
            int watch = ::inotify_init1(IN_CLOEXEC);
            ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_NOWRITE);
            [[maybe_unused]] ssize_t w = ::write(ready[1], "x", 1);
            alignas(inotify_event) char events[4096];
            for (;;) {
                ssize_t n = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    if (e->len > 0 && name == e->name)
                        ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, otherPath.c_str(), RENAME_EXCHANGE);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
        }
        char c;
        [[maybe_unused]] ssize_t r = ::read(ready[0], &c, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~SwapOnClose()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SwapOnClose(const SwapOnClose&) = delete;
    SwapOnClose& operator=(const SwapOnClose&) = delete;

private:
    pid_t m_pid = -1;
};

} // namespace

// What a kit's plain dump holds runs as SQL, and no psql command in it
// runs, whatever the check makes of the text: psql reads it in its
// restricted mode from the bytes that were checked. Each dump below slips
// a command past the check's reading of the text (a comment ended by a
// lone CR, a NUL byte, standard_conforming_strings turned off by a name
// the check does not see, or off and on again), puts it in front of a real
// pg_dump dump, or is swapped for another file by a second process while
// it is restored: each fails (the swapped one may restore the dump it was
// checked as), with no shell command run, nothing made in the postgres
// database and the database as it was.
TEST_F(RestoreTest, NoPsqlCommandOfAPlainDumpRunsWhateverTheCheckMakesOfIt)
{
    const std::string closing = "\n--\n-- PostgreSQL database dump complete\n--\n\n";
    const std::string leaked = "leaked_" + db->name();
    const fs::path made = dir / "made";
    const std::string shell = "\\! touch " + made.string() + " #";
    const std::string connect = "\\c postgres\nCREATE TABLE " + leaked + " (a int);\n";
    const std::string nul = std::string("SELECT 1;\0'\n", 12);
    const std::string real = kelm::test::readFile(dump("real.sql", "plain"));
    // What a swap hands on: a dump the check refuses, which psql would run.
    std::string swapped = real;
    swapped.insert(swapped.find("CREATE TABLE"), "CREATE DATABASE " + leaked + ";\n");
    dir.write("swapped.sql", swapped);

    struct Case {
        const char* name;
        std::string text;
        bool swap = false;
    } cases[] = {
        {"a comment ended by a lone CR", "SELECT 1; -- note\r" + shell + "\n-- x\r" + connect},
        {"a NUL byte after a statement", nul + shell + "\n" + nul + nul + connect + nul},
        {"standard strings off by a built name",
         "SELECT set_config('standard_conforming' || '_strings', 'off', false);\nSELECT 'a\\''; " + shell +
             "'\nSELECT 'a\\''; " + connect.substr(0, connect.find('\n')) + "\nCREATE TABLE " + leaked +
             " (a int); -- '\n"},
        {"standard strings off and on again", "SET standard_conforming_strings = off;\nSELECT 'x\\'';\n"
                                              "SET standard_conforming_strings = on;\nSELECT 1 AS \"'\", 'a\\' " +
                                                  shell + "\n"},
        {"a key read by the shell", "-- x\r\\unrestrict `touch " + made.string() + "`\n"},
        {"lines in front of a real dump", nul + shell + "\n" + nul + real},
        {"swapped while it is restored", real, true},
    };
    const auto before = kelm::test::Fingerprint(*db);
    const std::string props = properties();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        if (text.find("PostgreSQL database dump complete") == std::string::npos)
            text += closing;
        auto path = dir.write("kit.sql", text);
        std::optional<SwapOnClose> swapper;
        if (c.swap)
            swapper.emplace(dir.path(), "kit.sql", "swapped.sql");
        const bool restored = loadDump(path.string());
        swapper.reset();
        // However often the name was opened before, what ran is what was
        // checked: the swapped-in dump refused, or the real one restored.
        if (!c.swap || !restored) {
            EXPECT_FALSE(restored);
            EXPECT_EQ(commander.GetResultCode(), 15);
        }
        EXPECT_FALSE(fs::exists(made));
        EXPECT_EQ(QueryOn("postgres", "SELECT count(*) FROM pg_class WHERE relname = '" + leaked + "'"), "0");
        EXPECT_EQ(QueryOn("postgres", "SELECT count(*) FROM pg_database WHERE datname = '" + leaked + "'"), "0");
        EXPECT_EQ(kelm::test::Fingerprint(*db), before) << commander.GetDetailText();
        EXPECT_EQ(properties(), props);
        EXPECT_EQ(scratchDatabases(), "0");
        fs::remove(made);
        QueryOn("postgres", "DROP TABLE IF EXISTS " + leaked);
        kelm::test::PgAdminExec("DROP DATABASE IF EXISTS " + leaked);
    }
}

// What pg_dump 15 writes in plain format still restores whole, in each of
// its forms of table data: COPY data holding backslashes, tabs, line ends
// and text like "\." and "\c", a table and a column named like COPY's
// words, routines with BEGIN ATOMIC bodies, and strings ending in a
// backslash; and a copy saved with CR LF line ends and a byte-order mark.
TEST_F(RestoreTest, PlainDumpsPgDumpWritesStillRestoreWhole)
{
    PgDatabase source("restore_plain");
    source.exec(
        "CREATE TABLE \"from\" (\"stdin\" int PRIMARY KEY, v text, b bytea);"
        "INSERT INTO \"from\" VALUES (1, E'tab\\there\\nnew line\\\\.\\\\c postgres', '\\x5c63'), (2, NULL, NULL),"
        " (3, '\\.', E'\\\\x00'), (4, 'C:\\', 'x'), (5, 'COPY t FROM stdin;', '');"
        "CREATE TABLE paths (id int GENERATED ALWAYS AS IDENTITY, p text DEFAULT 'C:\\' CHECK (p ~ '^[A-Z]:\\\\'));"
        "CREATE FUNCTION up() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.p := upper(NEW.p); RETURN NEW; END$$;"
        "CREATE TRIGGER up BEFORE INSERT ON paths FOR EACH ROW EXECUTE FUNCTION up();"
        "INSERT INTO paths (p) VALUES ('d:\\'), (DEFAULT);"
        "CREATE FUNCTION sign_of(a int) RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT CASE WHEN a > 0 THEN 1 "
        "WHEN a < 0 THEN -1 ELSE 0 END; END;"
        "CREATE PROCEDURE add_path(x text) LANGUAGE sql BEGIN ATOMIC INSERT INTO paths (p) VALUES (x); SELECT 1; END;"
        "CREATE VIEW kinds AS SELECT CASE WHEN p = 'C:\\' THEN 'root' ELSE 'other' END AS kind FROM paths;"
        "COMMENT ON TABLE paths IS 'it''s; \\c not a command';"
        "CREATE INDEX from_lower ON \"from\" (lower(v));"
        "GRANT SELECT ON paths TO \"" + reader + "\"");
    const auto expected = kelm::test::Fingerprint(source);
    const std::vector<std::vector<std::string>> forms = {
        {"--format=plain"}, {"--format=plain", "--inserts"}, {"--format=plain", "--column-inserts"}};
    for (const auto& options : forms) {
        SCOPED_TRACE(options.back());
        std::string path = dumpOf(source.name(), "plain.sql", options);
        EXPECT_TRUE(loadDump(path)) << commander.GetDetailText();
        EXPECT_EQ(kelm::test::Fingerprint(*db), expected);
    }
    // A copy an editor saved with CR LF line ends and a byte-order mark.
    std::string text = kelm::test::readFile(dumpOf(source.name(), "plain.sql", {"--format=plain"}));
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.insert(at, "\r");
    EXPECT_TRUE(loadDump(dir.write("windows.sql", "\xEF\xBB\xBF" + text).string())) << commander.GetDetailText();
    EXPECT_EQ(kelm::test::Fingerprint(*db), expected);
}

TEST_F(RestoreTest, ACutDumpOfAnyFormatFailsAndLeavesTheDatabase)
{
    db->exec("CREATE TABLE big (id int PRIMARY KEY, v text);"
             "INSERT INTO big SELECT g, repeat('x', 60) || g FROM generate_series(1, 20000) g;"
             "ALTER TABLE t ADD COLUMN b int REFERENCES big");
    std::string before = content();
    std::string plain = kelm::test::readFile(dump("whole.sql", "plain"));
    std::size_t copyStart = plain.find("COPY public.big");
    std::size_t copyEnd = plain.find("\n\\.\n", copyStart);
    std::size_t copyMiddle = (copyStart + copyEnd) / 2;
    ASSERT_NE(copyEnd, std::string::npos);

    struct Case {
        std::string name;
        std::function<std::string()> make; // the cut dump's path
    };
    // A dump cut at a part of its size (below 1) or at a byte.
    auto cutAt = [&](const std::string& name, const std::string& format, double at) {
        return [&, name, format, at] {
            fs::path path = dump(name, format);
            fs::resize_file(path, static_cast<std::uintmax_t>(at < 1 ? fs::file_size(path) * at : at));
            return path.string();
        };
    };
    auto plainCut = [&](const std::string& name, std::size_t size) {
        return [&, name, size] { return dir.write(name, plain.substr(0, size)).string(); };
    };
    // In a directory archive: the table of contents, or the largest data
    // file, cut in half; uncompressed, a data file cut at a line end.
    auto directoryCut = [&](const std::string& name, const std::string& compression, bool toc) {
        return [&, name, compression, toc] {
            std::string path = dumpOf(db->name(), name, {"--format=directory", "--compress=" + compression});
            fs::path victim = fs::path(path) / "toc.dat";
            if (!toc)
                for (const auto& entry : fs::directory_iterator(path))
                    if (entry.path().filename() != "toc.dat" && fs::file_size(entry) > fs::file_size(victim))
                        victim = entry.path();
            std::string bytes = kelm::test::readFile(victim);
            std::size_t at = bytes.size() / 2;
            if (compression == "0")
                at = bytes.find('\n', at) + 1;
            fs::resize_file(victim, at);
            return path;
        };
    };
    const std::vector<Case> cases = {
        {"plain, inside a COPY block", plainCut("copy.sql", copyMiddle)},
        {"plain, at a line end inside a COPY block", plainCut("line.sql", plain.find('\n', copyMiddle) + 1)},
        {"plain, before the closing comment",
         plainCut("closing.sql", plain.find("-- PostgreSQL database dump complete"))},
        {"plain, empty", plainCut("empty.sql", 0)},
        {"custom, inside the table of contents", cutAt("toc.dump", "custom", 300)},
        {"custom, inside a table's data", cutAt("data.dump", "custom", 0.6)},
        {"tar, inside the table of contents", cutAt("toc.tar", "tar", 512 + 600)},
        {"tar, in half", cutAt("half.tar", "tar", 0.5)},
        {"tar, near the end of a table's data", cutAt("end.tar", "tar", 0.95)},
        {"directory, the table of contents", directoryCut("toc.dir", "6", true)},
        {"directory, a compressed table's data", directoryCut("gz.dir", "6", false)},
        {"directory, a table's data at a line end", directoryCut("plain.dir", "0", false)},
    };
    // Every dump is made before a failing restore could change what is dumped.
    std::vector<std::string> paths;
    for (const auto& c : cases)
        paths.push_back(c.make());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string& path = paths[i];
        // A restore that hangs fails here instead of holding the test.
        auto done = std::async(std::launch::async, [&] { return loadDump(path); });
        if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
            ADD_FAILURE() << c.name << ": still restoring after a minute";
            killOwnChildren();
        }
        EXPECT_FALSE(done.get()) << c.name;
        EXPECT_EQ(commander.GetResultCode(), 15) << c.name;
        EXPECT_EQ(content(), before) << c.name << ": " << commander.GetDetailText();
        EXPECT_EQ(scratchDatabases(), "0") << c.name;
    }
}

// An archive through pg_restore, and a plain dump that psql reads as it
// is handed over.
TEST_F(RestoreTest, CancelEndsARunningRestoreAndKeepsTheDatabase)
{
    for (const char* format : {"custom", "plain"}) {
        SCOPED_TRACE(format);
        std::string slow = slowArchive(format);
        std::string before = content();
        auto cancel = std::make_shared<CManualEvent>();
        run.SetCancelEvent(cancel);
        auto done = std::async(std::launch::async, [&] { return loadDump(slow); });
        ASSERT_TRUE(waitFor([&] { return restoreSessions() != "0"; }, std::chrono::seconds(60)));

        cancel->Set();
        auto cancelled = std::chrono::steady_clock::now();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10));
        EXPECT_FALSE(done.get());
        EXPECT_EQ(commander.GetResultCode(), 9);
        EXPECT_EQ(content(), before);
        EXPECT_EQ(scratchDatabases(), "0");
        run.SetCancelEvent(nullptr);
    }
}

TEST_F(RestoreTest, WhatEarlierRestoresLeftIsDroppedUnlessInUse)
{
    std::string good = dump("good.dump", "custom");
    db->exec("INSERT INTO t (v) VALUES ('later')");
    // Left by a killed run whose process number this one now has, by
    // another run, and the old copy a run could not drop; one that a
    // session uses and one of another database stay.
    std::string pid = std::to_string(::getpid());
    const std::vector<std::string> left = {"kelm_restore_" + pid + "_" + db->name(), "kelm_restore_1_" + db->name(),
                                           "kelm_replaced_2_" + db->name()};
    const std::string used = "kelm_restore_3_" + db->name(), other = "kelm_restore_4_" + db->name() + "x";
    auto count = [](const std::string& name) {
        return QueryOn("postgres", "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'");
    };
    for (const auto& name : {left[0], left[1], left[2], used, other})
        kelm::test::PgAdminExec("CREATE DATABASE \"" + name + "\"");
    PGconn* session = PQconnectdb(("host=" + kelm::test::PgHost() + " port=" + kelm::test::PgPort() +
                                   " dbname=" + used).c_str());
    ASSERT_EQ(PQstatus(session), CONNECTION_OK);

    EXPECT_TRUE(loadDump(good)) << commander.GetDetailText();
    EXPECT_EQ(Query(*db, "SELECT string_agg(v, ',' ORDER BY id) FROM t"), "one,two,три");
    for (const auto& name : left)
        EXPECT_EQ(count(name), "0") << name;
    EXPECT_EQ(count(used), "1");
    EXPECT_EQ(count(other), "1");

    PQfinish(session);
    for (const auto& name : {left[0], left[1], left[2], used, other})
        kelm::test::PgAdminExec("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

TEST_F(RestoreTest, ADatabaseNameHoldingAnEqualsSignIsOnlyAName)
{
    std::string custom = dump("odd.dump", "custom"), plain = dump("odd.sql", "plain");
    const std::string odd = "t_a=b 'c'\\d " + db->name();
    kelm::test::PgAdminExec("CREATE DATABASE \"" + odd + "\"");
    for (const auto& path : {custom, plain}) {
        EXPECT_TRUE(commander.Execute(server.get(), "LoadDump(" + odd + ", " + path + ")"))
            << path << ": " << commander.GetDetailText();
        auto databases = server->GetDatabases();
        databases->Refresh();
        auto rows = databases->Item(odd)->ExecuteWithResults("SELECT string_agg(id || v, ',' ORDER BY id) FROM t");
        EXPECT_EQ(rows->Rows() == 1 ? rows->GetColumnString(1, 1) : "", "1one,2two,3три") << path;
    }
    server.reset();
    kelm::test::PgAdminExec("DROP DATABASE IF EXISTS \"" + odd + "\" WITH (FORCE)");
}
