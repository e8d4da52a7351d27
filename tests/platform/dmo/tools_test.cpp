/*
 * Tests three parts of dmo: RunTool, which starts a program, feeds its input, collects its error
 * text and ends it on cancellation; ToolLogin::RemoveAbandoned, which deletes leftover password
 * files named after a process id; and Restore::CheckWhole, which refuses plain SQL dumps and tar
 * archives that are cut short or run psql commands. Most CheckWhole tests are tables of DumpCase
 * rows run through expectRefusals, which writes each row to a file and matches the refusal text.
 * One test calls CheckWhole on an open descriptor instead, to read back the byte ranges it leaves
 * out.
 */
#include "dmo/dmo.h"
#include "dmo/error.h"
#include "dmo/restore.h"
#include "dmo/tools.h"
#include "winapi/files.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using kelm::test::TempDir;

namespace {

// One row of a refusal table: name labels any failure message, bytes is the whole file checked,
// and refused is matched as a substring of the thrown Error's description.
struct DumpCase {
    const char* name;
    std::string bytes;
    const char* refused; // a part of the refusal, or null when the dump passes
};

// The text with CR LF line ends.
std::string CrLf(std::string text)
{
    // Adding 2 skips the CR just inserted and the LF, so the next search starts after this line
    // end: "a\nb\n" becomes "a\r\nb\n" with the search going on from 3, then "a\r\nb\r\n". Text
    // that already has CR LF would get a second CR.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.insert(at, "\r");
    return text;
}

// Every case overwrites the same "dump" file in one TempDir, so the cases run in order and never
// see each other's bytes. A case passes only if CheckWhole returns true or throws an Error whose
// description holds the expected fragment.
void expectRefusals(const std::vector<DumpCase>& cases, dmo::Restore::Format format)
{
    TempDir dir;
    for (const auto& c : cases) {
        std::string refusal;
        try {
            // The EXPECT_TRUE is judged only when CheckWhole returns; when it throws, the
            // description is what gets checked.
            EXPECT_TRUE(dmo::Restore::CheckWhole(dir.write("dump", c.bytes).string(), format));
        } catch (const dmo::Error& e) {
            refusal = e.description;
        }
        // With no fragment expected, any refusal fails the comparison with ""; with one expected,
        // an empty refusal fails the find.
        if (c.refused)
            EXPECT_NE(refusal.find(c.refused), std::string::npos) << c.name << ": " << refusal;
        else
            EXPECT_EQ(refusal, "") << c.name;
    }
}

} // namespace

// The shell ignores SIGTERM, and exec hands that ignored disposition on to sleep, so the run can
// only end early by a signal that cannot be ignored. The 10 second bound is far under the 60
// second sleep.
TEST(RunTool, CancelEndsAToolThatIgnoresTheRequestToStop)
{
    // Atomic because the user thread writes it while the cancel callback reads it during RunTool.
    std::atomic<bool> cancel{false};
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    auto start = std::chrono::steady_clock::now();
    auto run = dmo::RunTool({"/bin/sh", "-c", "trap '' TERM; echo started >&2; exec sleep 60"}, {}, -1,
                            [&] { return cancel.load(); });
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(run.cancelled);
    // 128 plus the signal number is the shell's convention for a process killed by a signal, here
    // 128 + 9 = 137.
    EXPECT_EQ(run.exitStatus, 128 + SIGKILL);
    // echo writes "started\n", so the captured error text is compared without its trailing
    // newline.
    EXPECT_EQ(run.errorText, "started");
}

// A tool reads its input as it is handed over, however much of it there
// is; one held to no processes cannot start a program, and a failing
// input ends the tool and reaches the caller.
TEST(RunTool, InputIsHandedOverAsTheToolReadsAndAToolHeldToNoProcessesStartsNone)
{
    TempDir dir;
    std::string sent;
    // Builds at least 3 MiB (3 << 20 bytes) of input, so the feed is called many times while cat
    // drains it.
    for (int i = 0; sent.size() < 3u << 20; ++i)
        sent += "line " + std::to_string(i) + "\n";
    std::size_t at = 0;
    // Hands over at most size bytes from where the last call stopped and returns 0 once everything
    // has been sent.
    auto feed = [&](char* buffer, std::size_t size) {
        std::size_t n = std::min(size, sent.size() - at);
        std::memcpy(buffer, sent.data() + at, n);
        at += n;
        return n;
    };
    auto out = dir.path() / "out";
    // cat's output is written to this descriptor and read back whole to compare with what was fed.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    dmo::ToolInput input;
    input.feed = feed;
    // The same input, still held to no processes, is reused below for the shell runs.
    input.noProcesses = true;
    auto run = dmo::RunTool({"/bin/cat"}, {}, fd, {}, input);
    ::close(fd);
    EXPECT_EQ(run.exitStatus, 0) << run.errorText;
    EXPECT_EQ(kelm::test::readFile(out), sent);

    const auto made = dir.path() / "made";
    // /bin/true comes first so the shell has to start a program before touch. Under noProcesses
    // the run fails and no file appears. The unrestricted run after it shows that the command
    // itself works.
    const std::string command = "/bin/true; touch '" + made.string() + "'";
    run = dmo::RunTool({"/bin/sh", "-c", command}, {}, -1, {}, input);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(made));
    run = dmo::RunTool({"/bin/sh", "-c", command}, {});
    EXPECT_EQ(run.exitStatus, 0) << run.errorText;
    EXPECT_TRUE(std::filesystem::exists(made));

    // A feed that throws must end the run and pass its Error out of RunTool.
    input.feed = [](char*, std::size_t) -> std::size_t { throw dmo::Error(dmo::kErrFile, "unreadable"); };
    EXPECT_THROW(dmo::RunTool({"/bin/cat"}, {}, -1, {}, input), dmo::Error);
}

// A run killed while a client program ran leaves its password file; the
// next run removes it, and leaves the files of runs still going, its own,
// and other users' and other programs' files.
TEST(ToolLogin, RemoveAbandonedTakesOnlyTheFilesOfEndedProcesses)
{
    TempDir dir;
    kelm::test::ScopedEnv env;
    // RemoveAbandoned looks for its files under TMPDIR, here the test's own directory.
    env.set("TMPDIR", dir.path().string());
    // The child exits at once and is reaped, so its pid names a process that has ended.
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = "kelm-pgpass-" + std::to_string(ended) + "-Ab12Cd";
    // Kept: a file for this process, one for its parent (both running), one with no pid in its
    // name, and another program's file that carries the dead pid.
    const std::vector<std::string> kept = {"kelm-pgpass-" + std::to_string(::getpid()) + "-Ab12Cd",
                                           "kelm-pgpass-" + std::to_string(::getppid()) + "-Ab12Cd",
                                           "kelm-pgpass-Ab12Cd", "other-" + std::to_string(ended) + "-x"};
    for (const auto& name : kept)
        dir.write(name, "*:*:*:u:secret\n");
    dir.write(dead, "*:*:*:u:secret\n");
    // Only the dead process's file is removed, and its full path is returned.
    EXPECT_EQ(dmo::ToolLogin::RemoveAbandoned(), std::vector<std::string>{(dir / dead).string()});
    EXPECT_FALSE(std::filesystem::exists(dir / dead));
    for (const auto& name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(CheckWhole, APlainDumpEndsWithItsClosingCommentAndMakesNoDatabaseOfItsOwn)
{
    // pg_dump's closing comment. A dump that does not end with it, after all COPY data, is not
    // whole.
    const std::string closing = "--\n-- PostgreSQL database dump complete\n--\n\n";
    const std::string copy = "COPY public.t (a) FROM stdin;\n";
    // In the cut case, the closing comment comes before "\." and so is still COPY data. In the
    // data-lines case, "\\\\connect" is the escaped backslash "\\connect" inside COPY data, which
    // runs nothing.
    expectRefusals(
        {
            {"whole, with pg_dump's first and last lines",
             "--\n-- PostgreSQL database dump\n--\n\n\\restrict k\n\nSET x = 1;\n" + copy + "1\n\\.\n" + closing +
                 "\\unrestrict k\n\n",
             nullptr},
            {"CR LF line ends", CrLf(copy + "1\n\\.\n" + closing), nullptr},
            {"data lines that read like commands", copy + "\\\\connect x\nDROP DATABASE y\n\\.\n" + closing,
             nullptr},
            {"cut in data that ends like the closing comment", copy + "1\n" + closing, "not a whole dump"},
            {"a statement after the closing comment", closing + "SELECT 1;\n", "not a whole dump"},
            {"\\connect", "\\connect other\n" + closing, "--create"},
            {"\\c with blanks before it", "  \\c other\n" + closing, "--create"},
            {"create database in lower case", "create database other;\n" + closing, "--create"},
            {"DROP DATABASE IF EXISTS", "DROP DATABASE IF EXISTS other;\n" + closing, "--create"},
        },
        dmo::Restore::Format::Plain);
}

// psql runs a backslash command wherever it meets one outside quoted text
// and comments, and a second one on the rest of that line: a connection
// change is refused wherever psql would run it, and only there.
TEST(CheckWhole, AConnectionChangeIsFoundWherePsqlWouldRunIt)
{
    const std::string closing = "--\n-- PostgreSQL database dump complete\n--\n\n";
    // Each refusal names the first command psql would run and its line. In "SELECT 1 \g \c other",
    // \g comes first, so the refusal names \g and not \c.
    std::vector<DumpCase> cases = {
        {"after a statement", "SET statement_timeout = 0; \\c other\n", "line 1"},
        {"\\connect after a statement", "SELECT 1;\n\nSELECT 2; \\connect other\n", "line 3"},
        {"a second command on the line", "SELECT 1 \\g \\c other\n", "line 1: the dump runs the psql command \\g;"},
        {"right after another command's name", "\\echo\\c other\n", "the psql command \\echo;"},
        {"after a doubled quote", "SELECT 'it''s'; \\c other\n", "--create"},
        {"after an escaped quote", "SELECT E'a\\'' \\c other '\n", "--create"},
        {"after an escaped quote with standard strings off",
         "SET standard_conforming_strings = off;\nSELECT 'a\\'' \\c other '\n", "--create"},
        {"after dollar quotes", "SELECT $$x$$, $t$ $x$ $t$; \\c other\n", "--create"},
        {"after a nested comment", "/* a /* b */ still */ \\c other\n", "--create"},
        {"after text over two lines", "SELECT 'x\ny'; \\c other\n", "line 2"},
        {"after a COPY line in quoted text", "SELECT $$\nCOPY t FROM stdin;\n$$; \\c other\n\\.\n", "line 3"},

        {"in a string", "SELECT '\\c other', E'\\\\c other';\n", nullptr},
        {"in dollar quotes over lines", "CREATE FUNCTION f() RETURNS text AS $body$\n\\connect x\n$body$;\n",
         nullptr},
        {"in comments", "-- \\c other\n/* \\c\n\\connect */ SELECT 1;\n", nullptr},
        {"in a quoted name", "SELECT 1 AS \"\\c other\";\n", nullptr},
        {"$1 and names with $", "PREPARE p AS SELECT $1 + a$b FROM t;\n", nullptr},
    };
    // The closing comment is added to every case so that only the part under test can cause a
    // refusal.
    for (auto& c : cases)
        c.bytes += closing;
    expectRefusals(cases, dmo::Restore::Format::Plain);
}

// A plain dump may hold no psql command: any could run a file the check
// never read, leave the database, run a program, or let psql go on past an
// error.
// COPY data starts where psql starts reading it, on the line after the
// statement's end, and ends at its "\." line; data holds only pg_dump's
// escapes, so a line psql reads otherwise than the check can run nothing.
TEST(CheckWhole, APlainDumpHoldsNoPsqlCommandButPgDumpsOwn)
{
    const std::string closing = "--\n-- PostgreSQL database dump complete\n--\n\n";
    // A BEGIN ATOMIC body holds semicolons and a CASE ... END of its own, so a check that ended
    // the statement at its first semicolon would misplace what follows.
    const std::string atomic = "CREATE FUNCTION f() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n SELECT CASE WHEN true "
                               "THEN 1 END;\n";
    std::vector<DumpCase> cases = {
        {"\\ir of a file", "SELECT 1;\n\\ir evil.sql\n", "line 2: the dump runs the psql command \\ir"},
        {"\\i of an absolute path", "\\i /tmp/evil.sql\n", "line 1: the dump runs the psql command \\i;"},
        {"\\include", "SELECT 1; \\include evil.sql\n", "\\include;"},
        {"\\include_relative", "\\include_relative evil.sql\n", "\\include_relative;"},
        {"ON_ERROR_STOP off", "\\set ON_ERROR_STOP off\nINSERT INTO nowhere VALUES (1);\n", "\\set;"},
        {"\\unset", "\\unset ON_ERROR_STOP\n", "\\unset;"},
        {"a shell command", "SELECT 1;\n\\! rm -rf x\n", "line 2: the dump runs the psql command \\!;"},
        {"a forced semicolon", "SELECT 1 \\; SELECT 2;\n", "\\;"},
        {"a command after restrict's key", "\\restrict k \\o /tmp/out\n", "line 1: the dump runs the psql command "
                                                                             "\\restrict;"},
        {"a backslash alone", "SELECT 1 \\\n", "line 1"},
        {"\\gset and \\echo", "SELECT 1 AS a \\gset\n", "\\gset;"},

        // Where COPY data starts and ends.
        {"data of a COPY over two lines", "COPY t (a)\nFROM stdin;\n\\N\n1\\t\\\\x\\r\\n\n\\.\n", nullptr},
        {"data of two COPYs ended on one line", "COPY a FROM stdin; COPY b FROM stdin;\n1\n\\.\n\\N\n\\.\n"
                                                "\\c x\n",
         "line 6"},
        {"a statement that reads like a COPY", "CREATE TABLE stdin (a int);\nSELECT 1 AS\nCOPY FROM stdin;\n"
                                               "\\c postgres\n\\.\n",
         "line 4"},
        {"a COPY inside a routine's body", atomic + "COPY t FROM stdin;\n\\c other\nEND;\n", "line 5"},
        {"a COPY in parentheses", "COPY (SELECT a FROM stdin) TO stdout;\n\\c x\n", "line 2"},
        {"a command after the COPY on its line", "COPY t FROM stdin; \\c other\n1\n\\.\n", "line 1"},
        {"a routine's body then a COPY", atomic + "END;\nCOPY t FROM stdin;\n\\N\n\\.\n", nullptr},
        // The restore starts psql with standard_conforming_strings on: a
        // backslash before a quote is text until a line may turn it off.
        {"a backslash before a closing quote", "SET standard_conforming_strings = on;\nCREATE TABLE p (a text "
                                               "DEFAULT 'C:\\' CHECK (a ~ '^[A-Z]:\\\\'));\n",
         nullptr},
        {"after set_config turned it off", "SELECT set_config('standard_conforming_strings', 'off', false);\n"
                                           "SELECT 'a\\'' \\c other '\n",
         "line 2"},
        {"COPY data with a command", "COPY t (a) FROM stdin;\n\\c other\n\\.\n", "line 2: COPY data holds \\c"},
        {"COPY data ending in a backslash", "COPY t (a) FROM stdin;\nx\\\n\\.\n", "line 2: COPY data"},
    };

    for (auto& c : cases)
        c.bytes += closing;
    expectRefusals(cases, dmo::Restore::Format::Plain);
}

// pg_dump writes \restrict after its four opening lines and \unrestrict,
// with the same key, after its closing comment: those two lines, and a
// byte-order mark, are what psql is not given (the restore puts its own in
// their place). Anywhere else they are psql commands like any other.
TEST(CheckWhole, PgDumpsOwnRestrictLinesAreTakenOutOnlyWherePgDumpWritesThem)
{
    const std::string opening = "--\n-- PostgreSQL database dump\n--\n\n";
    const std::string closing = "--\n-- PostgreSQL database dump complete\n--\n\n";
    const std::string body = "\nSELECT 1;\n\n";
    // Like DumpCase, but it also records which byte ranges CheckWhole reports as left out for
    // psql.
    struct Case {
        const char* name;
        std::string bytes;
        const char* refused;
        std::vector<std::string> omitted; // the bytes left out, in order
    } cases[] = {
        {"pg_dump's layout", opening + "\\restrict Ab12\n" + body + closing + "\\unrestrict Ab12\n\n", nullptr,
         {"\\restrict Ab12", "\\unrestrict Ab12"}},
        {"with CR LF", CrLf(opening + "\\restrict Ab12\n" + body + closing + "\\unrestrict Ab12\n\n"), nullptr,
         {"\\restrict Ab12\r", "\\unrestrict Ab12\r"}},
        {"with a byte-order mark", "\xEF\xBB\xBF" + opening + "\\restrict Ab12\n" + body + closing +
                                       "\\unrestrict Ab12\n",
         nullptr, {"\xEF\xBB\xBF", "\\restrict Ab12", "\\unrestrict Ab12"}},
        {"an older pg_dump's, without them", opening + body + closing, nullptr, {}},
        {"unrestrict with another key", opening + "\\restrict Ab12\n" + body + closing + "\\unrestrict Zz99\n",
         "the psql command \\unrestrict;", {}},
        {"unrestrict before the closing comment", opening + "\\restrict Ab12\n" + body + "\\unrestrict Ab12\n" +
                                                      closing,
         "line 9: the dump runs the psql command \\unrestrict;", {}},
        {"unrestrict without restrict", opening + body + closing + "\\unrestrict Ab12\n",
         "the psql command \\unrestrict;", {}},
        {"restrict on the first line", "\\restrict Ab12\n" + body + closing, "line 1: the dump runs the psql "
                                                                              "command \\restrict;", {}},
        {"a second restrict", opening + "\\restrict Ab12\n\\restrict Ab12\n" + body + closing +
                                  "\\unrestrict Ab12\n",
         "line 6: the dump runs the psql command \\restrict;", {}},
        {"a key that is no key", opening + "\\restrict Ab12 \\! id\n" + body + closing, "line 5: the dump runs "
                                                                                        "the psql command \\restrict;",
         {}},
        {"a statement after unrestrict", opening + "\\restrict Ab12\n" + body + closing +
                                             "\\unrestrict Ab12\nSELECT 2;\n",
         "the psql command \\unrestrict;", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.write("dump", c.bytes);
        auto file = winapi::FileForReading::Open(path.string());
        ASSERT_TRUE(file.IsOpen());
        dmo::Restore::Omitted omitted;
        std::string refusal;
        try {
            // This overload reads from an open descriptor and fills omitted with the [from, to)
            // byte offsets of the lines psql is not given.
            EXPECT_TRUE(dmo::Restore::CheckWhole(file.Fd(), path.string(), dmo::Restore::Format::Plain, {}, &omitted));
        } catch (const dmo::Error& e) {
            refusal = e.description;
        }
        if (c.refused) {
            EXPECT_NE(refusal.find(c.refused), std::string::npos) << refusal;
            // A refused dump has no omitted ranges to compare.
            continue;
        }
        EXPECT_EQ(refusal, "");
        std::vector<std::string> left;
        // Each range is cut from the bytes as written. In the CR LF case it keeps the CR and stops
        // before the LF.
        for (const auto& [from, to] : omitted)
            left.push_back(c.bytes.substr(from, to - from));
        EXPECT_EQ(left, c.omitted);
    }
}

TEST(CheckWhole, ATarArchiveHoldsEveryMemberUpToItsEnd)
{
    TempDir dir;
    dir.write("a.dat", std::string(1000, 'a'));
    dir.write("b.dat", std::string(3000, 'b'));
    // A real tar builds the archive: two 512-byte headers, with the 1000 and 3000 data bytes each
    // padded to a multiple of 512.
    ASSERT_EQ(std::system(("tar -C '" + dir.path().string() + "' -cf '" + (dir / "x.tar").string() +
                           "' a.dat b.dat")
                              .c_str()),
              0);
    const std::string whole = kelm::test::readFile(dir / "x.tar");
    std::string corrupt = whole;
    // Byte 3 falls inside the first header's name field, so the stored header checksum no longer
    // matches.
    corrupt[3] = 'X'; // a's name, under its header checksum
    // 512 + 1024 ends exactly after a.dat's padded data, with no end-of-archive blocks after it.
    // Adding 512 + 1000 keeps b.dat's header and only 1000 of its 3000 bytes.
    expectRefusals(
        {
            {"whole", whole, nullptr},
            {"cut after a member, before the next", whole.substr(0, 512 + 1024), "end-of-archive"},
            {"cut inside a member", whole.substr(0, 512 + 1024 + 512 + 1000), "\"b.dat\" is cut short"},
            {"a corrupt header", corrupt, "corrupt"},
        },
        dmo::Restore::Format::Tar);
}
