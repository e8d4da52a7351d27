/*
 * Exercises CCommander and its helpers without a database server: every Execute gets nullptr for
 * the server, so only file commands and commands that fail before reaching a server are covered.
 * tokens() shows how SplitLine breaks a line into 1-based lexemes. The other tests check result
 * codes and their texts, the protocol text, script splitting on GO lines, file commands with their
 * flags and progress calls, the permissions file format and the blank and backup-name utilities.
 * RecordingProgress turns each progress call into a string so a whole sequence can be compared,
 * and CancelledRun keeps a run cancelled for one scope.
 */
#include "installer/commands/commander.h"
#include "installer/commands/scriptlist.h"
#include "installer/common/utils.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace dorvik;

namespace {

// Returns the lexemes SplitLine produced, indexes 1 to GetCount, with no server and no progress
// involved.
std::vector<std::string> tokens(const std::string& line)
{
    RunContext run;
    CCommander commander(run, nullptr);
    commander.SplitLine(line);
    std::vector<std::string> out;
    for (int i = 1; i <= commander.GetCommand().GetCount(); ++i)
        out.push_back(commander.GetCommand().GetLexema(i));
    return out;
}

// Each call becomes one string such as "range 2 2" (line, then maximum), so a test compares the
// whole sequence as one vector.
struct RecordingProgress : IProgress {
    std::vector<std::string> calls;
    void SetLineText(int line, const std::string& text) override
    {
        calls.push_back("text " + std::to_string(line) + " " + text);
    }
    void SetRange(int line, int max) override
    {
        calls.push_back("range " + std::to_string(line) + " " + std::to_string(max));
    }
    void SetPos(int line, int pos) override
    {
        calls.push_back("pos " + std::to_string(line) + " " + std::to_string(pos));
    }
    void StepIt(int line) override { calls.push_back("step " + std::to_string(line)); }
    void ShowThirdLine(bool show) override { calls.push_back(show ? "show" : "hide"); }
};

// Cancels the run for as long as it lives.
struct CancelledRun {
    // The event is set before it is installed, so every cancel check the run makes while this
    // object lives sees a cancel.
    explicit CancelledRun(RunContext& run) : run(run)
    {
        auto event = std::make_shared<CManualEvent>();
        event->Set();
        run.SetCancelEvent(event);
    }
    // Removing the event lets later commands on the same run proceed.
    ~CancelledRun() { run.SetCancelEvent(nullptr); }
    RunContext& run;
};

} // namespace

TEST(Commander, SplitLine)
{
    using V = std::vector<std::string>;
    // Worked splits: without brackets the whole text is one lexeme; an empty argument ends the
    // list, so "x,,1" keeps only x; a leading comma yields nothing; spaces around an argument are
    // trimmed but a leading tab stays; inner spaces are kept; a second opening bracket also
    // separates, so "a(b),c" gives a and b.
    struct Case {
        std::string line;
        V expected;
    } cases[] = {
        {"Script(Db1, a.sql)", {"Script", "Db1", "a.sql"}},
        {"Script Db1", {"Script Db1"}},
        {"FileDelete(x,,1)", {"FileDelete", "x"}},
        {"", {}},
        {"     ", {}},
        {",Script(a)", {}},
        {"Script(\tDb1 ,   a.sql   )", {"Script", "\tDb1", "a.sql"}},
        {"RScript(db, kit data/a b.sql, 1)", {"RScript", "db", "kit data/a b.sql", "1"}},
        {"  ConfigDB  ", {"ConfigDB"}},
        {"ConfigDB()", {"ConfigDB"}},
        {"FileCopy(a(b),c)", {"FileCopy", "a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.line), c.expected) << "line: [" << c.line << "]";
}

TEST(Commander, KeywordsAndArgumentCounts)
{
    // Execute returns true only for result 0, which no case here reaches: 2 is a line with no
    // command, 3 an unknown name, 4 a wrong argument count, and the keyword matches in any letter
    // case, so "configdb" and "CONFIGDB()" both reach 11.
    struct Case {
        std::string line;
        int result;
    } cases[] = {
        {"", 2},
        {"    ", 2},
        {",ConfigDB", 2},
        {"Unknown(a)", 3},
        {"Script", 4},
        {"configdb", 11},
        {"CONFIGDB()", 11},
        {"ConfigDB(x)", 4},
        {"Script(a)", 4},
        {"RScript(a,b,c,d)", 4},
        {"LoadBcp(a)", 4},
        {"LoadDump(a)", 4},
        {"RemoveDB(a,b)", 4},
        {"SyncDBs(a)", 4},
        {"SavePermissions(a,b,1,1,1)", 4},
        {"RestorePermissions(a,b,1,1,1,1,1)", 4},
        {"FileCopy(a,b,1,1,1)", 4},
        {"FileMove(a,b,1)", 4},
        {"FileRename(a,b,1)", 4},
        {"FileDelete(a.txt)", 4},
        {"FileSetAttributes(a,1,1)", 4},
        {"FileClearAttributes(a,1,1,1,1)", 4},
        {"FileCreatePath(a,b)", 4},
        {"ListChangedObjects(a)", 4},
        // Commands whose server operations come later fail on their own.
        {"LoadDump(db, x.bak)", 7},
        // Without a server the object list has no database to reach.
        {"ListChangedObjects(db, xVerCRC_new)", 8},
    };
    for (const auto& c : cases) {
        RunContext run;
        CCommander commander(run, nullptr);
        EXPECT_EQ(commander.Execute(nullptr, c.line), c.result == 0) << c.line;
        EXPECT_EQ(commander.GetResultCode(), c.result) << c.line;
        // Whatever the result, Execute leaves no lexemes behind for the next line.
        EXPECT_EQ(commander.GetCommand().GetCount(), 0) << "tokens are emptied after " << c.line;
    }
}

// The numbers are what the log writes and kits' authors read: each name
// stands for its number and text.
TEST(Commander, ResultTexts)
{
    // ConfigureDatabase and InvalidScriptReturn share 11 and its text.
    struct Case {
        CommandResult result;
        int code;
        const char* text;
    } cases[] = {
        {CommandResult::Ok, 0, "OK"},
        {CommandResult::NotTranslated, 2, "\u0421an not translate command"},
        {CommandResult::FunctionNotFound, 3, "Function not found"},
        {CommandResult::BadArgumentCount, 4, "Bad arguments number"},
        {CommandResult::ScriptReturned, 5, "RSCRIPT RETURN"},
        {CommandResult::ScriptNotOpened, 6, "Can not open Script"},
        {CommandResult::FunctionFailed, 7, "Function failed"},
        {CommandResult::DeadConnection, 8, "Dead connect..."},
        {CommandResult::TerminatedByUser, 9, "Terminated by user..."},
        {CommandResult::InvalidScriptReturn, 11, "Invalid RScript data..."},
        {CommandResult::ConfigureDatabase, 11, "Invalid RScript data..."},
        {CommandResult::BadFileFormat, 12, "Can not read file : bad file format"},
        {CommandResult::BadFileVersion, 13, "Can not read file : bad file version"},
        {CommandResult::FileCorrupted, 14, "File is corrupted"},
        {CommandResult::ServerError, 15, "DMO exception"},
        {CommandResult::FileError, 16, "File exception"},
        {CommandResult::ArchiveError, 17, "Archive exception"},
        {CommandResult::OutOfMemory, 18, "Memory exception"},
        {CommandResult::UnknownFailure, 19, "General exception"},
        {CommandResult::FileOperationFailed, 21, "File operation error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.result), c.code) << c.text;
        EXPECT_STREQ(CCommander::GetResultText(c.code), c.text) << c.code;
    }
    // Codes with no name have no text: GetResultText gives nullptr, not an empty string.
    for (int code : {1, 10, 20, 22, -1})
        EXPECT_EQ(CCommander::GetResultText(code), nullptr) << code;
}

TEST(Commander, UnreadableScriptThrowsSix)
{
    RunContext run;
    CCommander commander(run, nullptr);
    // A path that can't be opened gives 6, and the detail text carries that code.
    EXPECT_FALSE(commander.Execute(nullptr, "Script(db, /nonexistent/folder/a.sql)"));
    EXPECT_EQ(commander.GetResultCode(), 6);
    EXPECT_EQ(commander.GetDetailText(), "Return code : 6");
    // The script-return record marks this failure as one whose message is suppressed.
    EXPECT_TRUE(commander.GetScriptReturn().m_bSuppressMessage);
    kelm::test::TempDir dir;
    EXPECT_FALSE(commander.Execute(nullptr, "Script(db, " + dir.path().string() + ")"));
    EXPECT_EQ(commander.GetResultCode(), 6) << "a folder is no script";
    // The next command starts clean.
    commander.Execute(nullptr, "ConfigDB");
    // The flag and the detail text left by the failed script are cleared by the next Execute.
    EXPECT_FALSE(commander.GetScriptReturn().m_bSuppressMessage);
    EXPECT_EQ(commander.GetDetailText(), "");
}

TEST(Commander, Protocol)
{
    CCommander::TProtocol p;
    // Arguments are the text, whether the line is numbered and whether it is a warning.
    p.AddLine("first", true, false);
    p.AddLine("", true, false); // counts, writes nothing
    // Numbered lines use their count: the empty line took 2, so this one is 3; a warning adds the
    // WARNING prefix and one to m_nWarnings.
    p.AddLine("third", true, true);
    // An unnumbered line repeats the current number, 3, without advancing it.
    p.AddLine("unnumbered", false, false);
    EXPECT_EQ(p.m_strText, "\t1 first\r\n\t3 WARNING third\r\n\t3 unnumbered\r\n");
    EXPECT_EQ(p.m_nWarnings, 1);

    const std::string rule(70, '/');
    // SetBlock replaces the whole text and resets the warning count; its second argument wraps the
    // block in two rules of 70 slashes.
    p.SetBlock("SELECT 1", true, false);
    EXPECT_EQ(p.m_strText, "\r\n" + rule + "\r\nSELECT 1\r\n" + rule + "\r\n");
    EXPECT_EQ(p.m_nWarnings, 0);
    p.SetBlock("careful", false, true);
    EXPECT_EQ(p.m_strText, "\r\nWARNING careful\r\n");
    EXPECT_EQ(p.m_nWarnings, 1);
    // An empty block clears the text even with a rule and a warning asked for.
    p.SetBlock("", true, true);
    EXPECT_EQ(p.m_strText, "");
    EXPECT_EQ(p.m_nWarnings, 0);
}

TEST(Commander, FormatComError)
{
    struct Case {
        std::uint32_t hresult;
        const char* message;
    } cases[] = {
        {0x80040201u, "IDispatch error #1"},
        {0x80040207u, "IDispatch error #7"},
        {0x80004005u, "Unspecified error"},
        {0x80070057u, "The parameter is incorrect."},
        {0x12345678u, "Unknown error 0x12345678"},
    };
    for (const auto& c : cases) {
        // Cast to signed, so the HRESULT line shows a negative decimal: 0x80004005 becomes
        // -2147467259.
        auto hr = static_cast<std::int32_t>(c.hresult);
        EXPECT_EQ(FormatComError("\t", hr, "what the server said"),
                  "\tHRESULT : " + std::to_string(hr) + "\r\n\tMESSAGE : " + c.message +
                      "\r\n\tDESCRIPTION : what the server said");
    }
}

TEST(Commander, ScriptBatches)
{
    using V = std::vector<std::string>;
    // GO separates only as a whole line in upper case with no blanks; the separator goes with the
    // line ends on both sides of it, blank batches vanish, two GO lines in a row leave no empty
    // batch, and a batch's own last line end stays, as "B\n" shows.
    struct Case {
        const char* what;
        std::string text;
        V expected;
    } cases[] = {
        {"CR LF", "A\r\nGO\r\nB", {"A", "B"}},
        {"LF only", "A\nGO\nB\n", {"A", "B\n"}},
        {"first line", "GO\r\nA", {"A"}},
        {"two in a row", "A\r\nGO\r\nGO\r\nB", {"A", "B"}},
        {"lower case", "A\r\ngo\r\nB", {"A\r\ngo\r\nB"}},
        {"trailing blank", "A\r\nGO \r\nB", {"A\r\nGO \r\nB"}},
        {"leading blank", "A\r\n GO\r\nB", {"A\r\n GO\r\nB"}},
        {"GO inside a line", "SELECT 'GO'\r\nGOTO\r\n", {"SELECT 'GO'\r\nGOTO\r\n"}},
        {"last line without a line end", "A\r\nGO", {"A"}},
        {"blank batches", " \r\n\t\r\nGO\r\n\r\nGO\r\n", {}},
        {"keeps inner line ends", "A\r\nB\r\nGO\r\nC", {"A\r\nB", "C"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitScriptBatches(c.text), c.expected) << c.what;
}

TEST(Commander, FileCommandsConvertTheirArguments)
{
    RunContext run;
    kelm::test::TempDir dir;
    dir.write("src/a.txt", "new");
    std::filesystem::create_directories(dir / "dst");
    // Flags are read as numbers from their leading digits: "01" and " 1x" both mean 1, while "yes"
    // and "2" leave overwrite off, so copying onto the existing file fails with 21 and keeps
    // "old".
    struct Case {
        const char* flags; // overwrite, clear read-only, recursive, ignore errors
        int result;
        const char* content;
    } cases[] = {
        {"1, 0, 0, 0", 0, "new"},
        {"01, 0, 0, 0", 0, "new"},
        {"yes, 0, 0, 0", 21, "old"},
        {"2, 0, 0, 0", 21, "old"},
        {" 1x, 0, 0, 0", 0, "new"},
        {"0, 0, 0, 1", 0, "old"}, // the error becomes a warning
    };
    for (const auto& c : cases) {
        // Rewritten before each case so that a copy which did overwrite doesn't carry into the
        // next case.
        dir.write("dst/a.txt", "old");
        // A fresh commander for each case, all sharing the one run.
        CCommander commander(run, nullptr);
        std::string line = "FileCopy(" + (dir / "src/*.txt").string() + ", " + (dir / "dst").string() + ", " + c.flags + ")";
        commander.Execute(nullptr, line);
        EXPECT_EQ(commander.GetResultCode(), c.result) << c.flags << ": " << commander.GetDetailText();
        EXPECT_EQ(kelm::test::readFile(dir / "dst/a.txt"), c.content) << c.flags;
    }

    // Attribute masks are decimal: 1 is read-only.
    CCommander commander(run, nullptr);
    ASSERT_TRUE(commander.Execute(nullptr, "FileSetAttributes(" + (dir / "src/a.txt").string() + ", 1, 0, 0)"));
    struct stat st {};
    ::stat((dir / "src/a.txt").c_str(), &st);
    // No write bit is left for anyone after setting read-only.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_TRUE(commander.Execute(nullptr, "FileClearAttributes(" + (dir / "src/a.txt").string() + ", 01, 0, 0)"));
    ::stat((dir / "src/a.txt").c_str(), &st);
    // Clearing with the mask 01 gives the owner's write bit back.
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST(Commander, FileCommandResults)
{
    kelm::test::TempDir dir;
    dir.write("data/a.sql", "a");
    dir.write("data/b.sql", "b");
    RecordingProgress progress;
    RunContext run;
    CCommander commander(run, &progress);

    // No match: 21 with the file manager's message.
    EXPECT_FALSE(commander.Execute(nullptr, "FileDelete(" + (dir / "data/*.tmp").string() + ", 0, 0)"));
    EXPECT_EQ(commander.GetResultCode(), 21);
    EXPECT_EQ(commander.GetDetailText(), "Fite not found : " + (dir / "data/*.tmp").string());

    // The progress line shows the count, each item and the steps.
    progress.calls.clear();
    ASSERT_TRUE(commander.Execute(nullptr, "FileCopy(" + (dir / "data/*.sql").string() + ", " +
                                               (dir / "copy").string() + ", 0, 0, 0, 0)"));
    std::vector<std::string> expected = {"show", "range 2 2", "pos 2 0",
                                         "text 2 " + (dir / "data/a.sql").string(), "step 2",
                                         "text 2 " + (dir / "data/b.sql").string(), "step 2", "hide"};
    EXPECT_EQ(progress.calls, expected);

    // Ignored errors are numbered warning lines; the command succeeds.
    ASSERT_TRUE(commander.Execute(nullptr, "FileCopy(" + (dir / "data/*.sql").string() + ", " +
                                               (dir / "copy").string() + ", 0, 0, 0, 1)"));
    // Copying again with overwrite off fails for both files; with the ignore flag each failure
    // becomes a numbered warning, and the command still succeeds.
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 2);
    EXPECT_EQ(commander.GetProtocol().m_strText.rfind("\t1 WARNING IGNORED ERROR : i/o error 80: ", 0), 0u)
        << commander.GetProtocol().m_strText;

    // A cancelled run stops before the first item.
    {
        CancelledRun cancelled(run);
        EXPECT_FALSE(commander.Execute(nullptr, "FileDelete(" + (dir / "data/*.sql").string() + ", 0, 0)"));
        // The cancel gives 9, and no file is deleted.
        EXPECT_EQ(commander.GetResultCode(), 9);
        // While cancelled, the connection check reports the cancel instead of the missing server.
        EXPECT_EQ(commander.CheckConnection(nullptr), CommandResult::TerminatedByUser);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "data/a.sql"));
    EXPECT_EQ(commander.CheckConnection(nullptr), CommandResult::DeadConnection); // no server: dead

    // Cancelled while the first item is shown: the second is never touched.
    struct CancelOnFirstItem : RecordingProgress {
        std::shared_ptr<CManualEvent> event = std::make_shared<CManualEvent>();
        // Sets the event from inside the first item's display: the first file is still deleted,
        // but the check before b.sql stops the command.
        void SetLineText(int line, const std::string& text) override
        {
            RecordingProgress::SetLineText(line, text);
            event->Set();
        }
    } cancelling;
    RunContext stoppedRun;
    // The run uses the progress object's own event, so the progress call itself does the
    // cancelling.
    stoppedRun.SetCancelEvent(cancelling.event);
    CCommander stopped(stoppedRun, &cancelling);
    EXPECT_FALSE(stopped.Execute(nullptr, "FileDelete(" + (dir / "data/*.sql").string() + ", 0, 0)"));
    EXPECT_EQ(stopped.GetResultCode(), 9);
    EXPECT_FALSE(std::filesystem::exists(dir / "data/a.sql"));
    EXPECT_TRUE(std::filesystem::exists(dir / "data/b.sql"));

    ASSERT_TRUE(commander.Execute(nullptr, "FileCreatePath(" + (dir / "x/y/z").string() + ")"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
    // With its first flag set, FileDelete removes the folder x and everything under it.
    ASSERT_TRUE(commander.Execute(nullptr, "FileDelete(" + (dir / "x").string() + ", 1, 0)"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(PermissionsFile, RoundTripAndDamage)
{
    kelm::test::TempDir dir;
    auto path = (dir / "perm.dat").string();
    CScriptList list;
    for (int i = 1; i <= 3; ++i) {
        // Kinds 1 to 3 with quoted mixed-case names, so lookups can be checked for both kind and
        // case.
        auto* item = new TScriptListItem;
        item->m_nKind = i;
        item->m_strName = "\"public\".\"T" + std::to_string(i) + "\"";
        item->m_strText = "GRANT SELECT ON TABLE t" + std::to_string(i) + " TO PUBLIC;\r\n";
        list.Add(item);
    }
    list.Save(path);
    std::string bytes = kelm::test::readFile(path);
    // The first 40 bytes, the header as Save writes it, are compared byte for byte.
    EXPECT_EQ(bytes.substr(0, 4 + 24 + 12), std::string("\x18\0\0\0", 4) + "NUBO SavePermissions out" +
                                                std::string("\x01\0\0\0\0\0\0\0\x03\0\0\0", 12));

    CScriptList back;
    // Load returns 0 on success and a distinct number for each kind of damage, checked below.
    ASSERT_EQ(back.Load(path), 0);
    ASSERT_EQ(back.GetCount(), 3);
    // Reverse file order; names found exactly, as PostgreSQL tells them apart.
    EXPECT_EQ(static_cast<TScriptListItem*>(back.GetHead())->m_nKind, 3);
    EXPECT_EQ(back.Find(2, "\"PUBLIC\".\"t2\""), nullptr);
    ASSERT_NE(back.Find(2, "\"public\".\"T2\""), nullptr);
    EXPECT_EQ(back.Find(2, "\"public\".\"T2\"")->m_strText, "GRANT SELECT ON TABLE t2 TO PUBLIC;\r\n");
    // Find matches on the kind as well as the name.
    EXPECT_EQ(back.Find(1, "\"public\".\"T2\""), nullptr);

    // Load gives 1 for another marker, 2 for another version and 3 for a file cut short; the
    // marker itself matches in any letter case, giving 0.
    struct Case {
        const char* what;
        std::string file;
        int result;
    } cases[] = {
        {"other marker", std::string("\x05\0\0\0", 4) + "OTHER" + std::string(8, '\0'), 1},
        {"marker in other case", std::string("\x18\0\0\0", 4) + "nubo savepermissions OUT" +
                                     std::string("\x01\0\0\0\0\0\0\0\0\0\0\0", 12), 0},
        {"other version", std::string("\x18\0\0\0", 4) + "NUBO SavePermissions out" +
                              std::string("\x02\0\0\0\0\0\0\0", 8), 2},
        {"cut in the header", bytes.substr(0, 10), 3},
        {"cut in a record", bytes.substr(0, bytes.size() - 5), 3},
    };
    for (const auto& c : cases) {
        CScriptList l;
        EXPECT_EQ(l.Load(dir.write("case.dat", c.file).string()), c.result) << c.what;
        // A cut file leaves the list empty instead of half loaded.
        if (c.result == 3) {
            EXPECT_EQ(l.GetCount(), 0) << c.what;
        }
    }

    // A file the disk has no room for is a file failure, not a short file.
    if (std::filesystem::exists("/dev/full")) {
        try {
            // Writing to /dev/full fails for lack of space, which Save must throw as a
            // CFileException with cause diskFull.
            back.Save("/dev/full");
            ADD_FAILURE() << "the permissions were written";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
        }
    }
}

TEST(Utilities, BlanksAndBackupNames)
{
    // Equal when only blanks and letter case differ; two empty strings are equal, and an empty one
    // differs from " x".
    EXPECT_TRUE(EqualIgnoringBlanks("", ""));
    EXPECT_TRUE(EqualIgnoringBlanks("CREATE TABLE t\r\n(\ta int )", "create table T (A INT)"));
    EXPECT_FALSE(EqualIgnoringBlanks("a int", "a bigint"));
    EXPECT_FALSE(EqualIgnoringBlanks("", " x"));
    std::string text = "a \tb\r\nc\x01";
    // Drops spaces, tabs, line ends and the \x01 control character, leaving "abc".
    RemoveBlanks(text);
    EXPECT_EQ(text, "abc");

    // UTC makes the formatted stamp the same on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    RunContext run;
    run.SetClock([] { return std::time_t(1700000000); }); // 14.11.2023 22:13:20 UTC
    std::string first, second, other;
    MakeBackupName(run, "Orders", first);
    // The same name asked for twice in one run gets a _2 suffix; another name starts without one.
    MakeBackupName(run, "Orders", second);
    MakeBackupName(run, "Lines", other);
    EXPECT_EQ(first, "___KELMBACK_14_11_2023__22_13_Orders");
    EXPECT_EQ(second, "___KELMBACK_14_11_2023__22_13_Orders_2");
    EXPECT_EQ(other, "___KELMBACK_14_11_2023__22_13_Lines");
}
