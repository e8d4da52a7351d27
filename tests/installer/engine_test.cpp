/*
 * Drives the installer's worker from start to finish against a live PostgreSQL test database and
 * checks what it leaves behind. Each test writes an INI and its SQL scripts into a temporary kit
 * folder. `run()` then starts `InstallWorker` on its own thread and waits for it. The test checks
 * the returned status, the log lines picked out by prefix, the recorded progress state and the
 * boxes shown through a scripted test prompt. `SetUp` fixes the clock and time zone and installs
 * the server, log and prompt on the core singleton; `TearDown` removes them. Tests that run the
 * worker more than once put a new named `CLogFile` on the core before each later run, so each
 * run's log is read on its own.
 */
#include "installer/common/dorvikcore.h"
#include "installer/common/logfile.h"
#include "installer/common/utils.h"
#include "installer/core/installdata.h"
#include "installer/core/installer.h"
#include "installer/core/progress.h"
#include "installer/packed/packwriter.h"
#include "dmo/dmo.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace dorvik;
using kelm::test::PgDatabase;

namespace {

// Fake owner handle attached to the progress owner for interactive runs; ReactionsAndAnswers
// checks that every prompt call was owned by exactly this value.
const HWND kWindow = reinterpret_cast<HWND>(0x1234);

// Records what the engine shows; a window is attached when the run is
// interactive. A line text equal to `cancelAt` sets the run's cancel event.
struct RecordingProgress : CProgressState {
    // Each line text the engine set, as "line:text", in call order;
    // DisabledSectionsAreNeitherRunNorCounted compares the whole list.
    std::vector<std::string> texts;
    // Empty disables the cancel trigger.
    std::string cancelAt;
    // Replaced by run() before every run with the same event the run context is given, so setting
    // it here cancels that run.
    std::shared_ptr<CManualEvent> cancel;
    // Makes SetRange throw, to check that an exception escaping the engine still ends the run with
    // status 2 and a WORKER_ERROR log line.
    bool throwOnRange = false;
    void SetLineText(int line, const std::string& text) override
    {
        CProgressState::SetLineText(line, text);
        // The cancel is set from the worker's own thread while it shows the text, so the engine
        // sees it before its next step; the null check covers a progress object used outside
        // run().
        texts.push_back(std::to_string(line) + ":" + text);
        if (!cancelAt.empty() && text == cancelAt && cancel)
            cancel->Set();
    }
    void SetRange(int line, int max) override
    {
        // Throws before the base call, so the range is never recorded.
        if (throwOnRange)
            throw std::runtime_error("progress broke");
        CProgressState::SetRange(line, max);
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The documents folder points at a temporary directory. The UTC zone and the fixed clock
        // make log times the same on every run, which the fixture comparison in
        // OneRunsWholeLogWithThePasswordHidden relies on.
        KELM_REQUIRE_PG();
        env.set("XDG_DOCUMENTS_DIR", documents.path().string());
        setenv("TZ", "UTC", 1);
        context.SetClock([] { return std::time_t(1700000000); });
        // A fresh database for each test; its name is used as the Script database argument and as
        // DataBase.
        pg = std::make_unique<PgDatabase>("engine");
        auto server = dmo::SQLServer::Create();
        server->SetLoginSecure(true);
        // Host and port are joined by a comma, the same form the tests write into the LOGIN
        // section's Server key.
        server->Connect(kelm::test::PgHost() + "," + kelm::test::PgPort(), "", "");
        CDorvikCore::Get().SetServer(server);
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>());
        // Every test starts interactive; run() sets quiet per run.
        CDorvikCore::Get().SetQuiet(false);
        winapi::SetPrompt(prompt);
        context.SetKitFolder(kit.path().string());
        // ok.sql succeeds and bad.sql fails on an unknown column; tests use them to tell a run
        // step from a skipped one.
        kit.write("ok.sql", "SELECT 1");
        kit.write("bad.sql", "SELECT no_such_column");
        kit.write("values.sql", "SELECT 1");
    }
    void TearDown() override
    {
        // Clears the core singletons so no server, log or prompt carries into the next test.
        CDorvikCore::Get().SetServer(nullptr);
        CDorvikCore::Get().SetLog(nullptr);
        CDorvikCore::Get().SetQuiet(false);
        winapi::SetPrompt(nullptr);
    }

    // An RScript that answers with a reaction and a value.
    std::string rscript(int reaction, int value)
    {
        // The file name holds both numbers, so each pair gets its own script. For example,
        // rscript(1001, 3) writes r1001_3.sql holding "SELECT 1001, 3" and returns "RScript(<db>,
        // r1001_3.sql)".
        std::string name = "r" + std::to_string(reaction) + "_" + std::to_string(value) + ".sql";
        kit.write(name, "SELECT " + std::to_string(reaction) + ", " + std::to_string(value));
        return "RScript(" + pg->name() + ", " + name + ")";
    }
    std::string script(const std::string& file) { return "Script(" + pg->name() + ", " + file + ")"; }

    // Runs the kit's INI through the worker, as the program does, and
    // returns the status; the log's text is in `log`.
    int run(const std::string& ini, bool quiet = false, bool window = true)
    {
        // Each run overwrites dorvik.ini, so a test can run several INIs in turn.
        auto path = kit.write("dorvik.ini", ini);
        auto data = std::make_shared<CInstallData>();
        // A failed load only marks the test failed; the worker still runs with what was loaded.
        EXPECT_TRUE(data->Load(path.string(), context.KitFolder()));
        CDorvikCore::Get().SetQuiet(quiet);
        auto params = std::make_shared<CWorkerParams>();
        params->run = &context;
        params->data = data;
        params->progress = progress;
        // With window false the owner stays unattached, which the "without a window" case needs to
        // get no box and a Cancel answer.
        if (window)
            progress->GetOwner()->Attach(kWindow);
        // A new event each run, so a cancel set in an earlier run does not end the next one.
        auto cancel = std::make_shared<CManualEvent>();
        progress->cancel = cancel;
        context.SetCancelEvent(cancel);
        CLogFile& logFile = CDorvikCore::Get().GetLog();
        // Log times come from the context's fixed clock, not the wall clock.
        logFile.SetClock([this] { return context.Now(); });
        logFile.Open();
        // The worker runs on its own thread, as in the program. Wait caps the test at 60 seconds,
        // but join still blocks if the worker never ends.
        std::thread worker(InstallWorker, params);
        EXPECT_TRUE(params->done->Wait(std::chrono::seconds(60)));
        worker.join();
        logFile.Close();
        // Detached after every run, so the next run decides again whether a window is attached.
        progress->GetOwner()->Detach();
        log = kelm::test::readFile(logFile.GetPath());
        // Every run, whether failed, cancelled or thrown out of, must close the progress.
        EXPECT_TRUE(progress->IsClosed());
        // result is atomic because the worker thread writes it; its value is the run's status (0
        // success, 1 success with warnings, 2 failure, 3 cancel, as the tests below expect).
        return static_cast<int>(params->result.load());
    }
    // The log lines that begin with one of the prefixes, in order.
    std::vector<std::string> lines(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < log.size()) {
            // Log lines end in CRLF; a last line without one runs to the end of the text.
            std::size_t end = log.find("\r\n", start);
            if (end == std::string::npos)
                end = log.size();
            std::string line = log.substr(start, end - start);
            // rfind(p, 0) == 0 is a prefix test, and the break adds a line only once even when
            // several prefixes match it. For example, "STATUS1 = SUCCESS" matches "STATUS" but not
            // "STEP".
            for (const auto& p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
            // Skips the CRLF; past the end, the loop stops.
            start = end + 2;
        }
        return out;
    }

    kelm::test::ScopedEnv env;
    kelm::test::TempDir documents, kit;
    RunContext context;
    std::unique_ptr<PgDatabase> pg;
    // ReactionsAndAnswers replaces this with a new prompt for each case, so calls and scripted
    // answers do not carry over.
    std::shared_ptr<winapi::TestPrompt> prompt = std::make_shared<winapi::TestPrompt>();
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    std::string log;
};

using Lines = std::vector<std::string>;

} // namespace

// Steps numbered 1, 2 and 5 all run, in number order. StopCount=2 stops PATCHDB_B after its first
// two steps, so its step 5 never runs. A section with no steps is still logged as begun and ended.
TEST_F(EngineTest, NumberedStepsWithGapsAndStopCount)
{
    std::string steps = "Step1=" + script("ok.sql") + "\nStep2=" + script("ok.sql") + "\nStep5=" + script("ok.sql") + "\n";
    EXPECT_EQ(run("[PATCHDB_A]\n" + steps + "[PATCHDB_B]\nStopCount=2\n" + steps + "[PATCHDB_EMPTY]\n"), 0);
    EXPECT_EQ(lines({"BEGIN SECTION", "END SECTION", "STEP", "STATUS"}),
              (Lines{"BEGIN SECTION PATCHDB_A", "STEP  1 = " + script("ok.sql"), "STATUS1 = SUCCESS",
                     "STEP  2 = " + script("ok.sql"), "STATUS2 = SUCCESS", "STEP  5 = " + script("ok.sql"),
                     "STATUS5 = SUCCESS", "END SECTION PATCHDB_A", "BEGIN SECTION PATCHDB_B",
                     "STEP  1 = " + script("ok.sql"), "STATUS1 = SUCCESS", "STEP  2 = " + script("ok.sql"),
                     "STATUS2 = SUCCESS", "END SECTION PATCHDB_B", "BEGIN SECTION PATCHDB_EMPTY",
                     "END SECTION PATCHDB_EMPTY"}));
    auto state = progress->Get();
    EXPECT_EQ(state.lines[0].range, 3);
    EXPECT_EQ(state.lines[0].pos, 3);
}

TEST_F(EngineTest, DisabledSectionsAreNeitherRunNorCounted)
{
    // The disabled section's bad.sql is never run. Status 0 also shows that the plain Step1 naming
    // bad.sql in DORVIK_ON does not run.
    EXPECT_EQ(run("[DORVIK_OFF]\nInstallSection=0\nbcp_Step1=" + script("bad.sql") +
                  "\n[DORVIK_ON]\nSectionDescriptionE=Main %DATABASE%\nbcp_Step1=" + script("ok.sql") +
                  "\nbcp_MsgE1=Loading %DATABASE%\\n\nStep1=" + script("bad.sql") + "\n"),
              0);
    EXPECT_EQ(lines({"BEGIN SECTION"}), Lines{"BEGIN SECTION DORVIK_ON"});
    EXPECT_EQ(progress->Get().lines[0].range, 1);
    // %DATABASE% expands to "Enterprise" here, since no DataBase key is given, and the two
    // characters \n in the message become a real newline.
    EXPECT_EQ(progress->texts, (Lines{"0:Main Enterprise", "1:Loading Enterprise\n", "2:Command 0"}));
}

// A database section the wizard left with a source that has no step (the
// kit check before the wizard sees only the INI's choice) installs nothing:
// it fails, and the sections after it do not run.
TEST_F(EngineTest, ADatabaseSectionWithoutAStepForItsSourceFails)
{
    // With LoadDump=1 and only bcp_ steps, the section fails with status 2, and PATCHDB never
    // begins.
    EXPECT_EQ(run("[DORVIK_MAIN]\nLoadDump=1\nbcp_Step1=" + script("ok.sql") + "\n[PATCHDB]\nStep1=" +
                  script("ok.sql") + "\n"),
              2);
    EXPECT_EQ(lines({"BEGIN SECTION", "END SECTION", "STEP", "Nothing"}),
              (Lines{"BEGIN SECTION DORVIK_MAIN",
                     "Nothing to install : section DORVIK_MAIN holds no dump_Step line for its source LoadDump=1",
                     "END SECTION DORVIK_MAIN"}));
}

// The server keeps 63 bytes of a name and cuts the rest, which makes or
// finds another database than the one meant: a section's DataBase or
// TempDataBase, or a step's database argument with its macros expanded,
// longer than that ends the run before its first step. Bytes count, not
// letters.
TEST_F(EngineTest, ADatabaseNameTheServerWouldCutEndsTheRunBeforeAnything)
{
    // d63 is the longest name allowed and d64 is one byte too long.
    const std::string d63(63, 'd'), d64(64, 'd');
    std::string zhe31, zhe32;
    // Each letter is two bytes: zhe31 is 62 bytes and fits, while zhe32 is 64 bytes and is
    // refused, though both are short in letters.
    for (int i = 0; i < 31; ++i)
        zhe31 += "\xD0\xB6";
    zhe32 = zhe31 + "\xD0\xB6";
    const std::string ok = "Script(postgres, ok.sql)";
    // For example, d63 plus the 12-byte "__installing" makes 75 bytes, which is refused even
    // though DataBase alone fits.
    const struct {
        const char* what;
        std::string ini;
        std::string refused; // "name (where" of the log's line; empty: it runs
    } cases[] = {
        {"63 bytes", "[DORVIK_MAIN]\nDataBase=" + d63 + "\nbcp_Step1=" + ok, ""},
        {"63 bytes and the kit's suffix",
         "[DORVIK_MAIN]\nDataBase=" + d63 + "\nbcp_Step1=" + ok + "\nbcp_Step2=Script(%DATABASE%__installing, ok.sql)",
         d63 + "__installing (bcp_Step2 of section DORVIK_MAIN) is 75 bytes long"},
        {"64 bytes", "[DORVIK_MAIN]\nDataBase=" + d64 + "\nbcp_Step1=" + ok,
         d64 + " (DataBase of section DORVIK_MAIN) is 64 bytes long"},
        {"31 two-byte letters", "[DORVIK_MAIN]\nDataBase=" + zhe31 + "\nbcp_Step1=" + ok, ""},
        {"32 two-byte letters", "[DORVIK_MAIN]\nDataBase=" + zhe32 + "\nbcp_Step1=" + ok,
         zhe32 + " (DataBase of section DORVIK_MAIN) is 64 bytes long"},
        {"a patch's reference database", "[PATCHDB]\nTempDataBase=" + d64 + "\nStep1=" + ok,
         d64 + " (TempDataBase of section PATCHDB) is 64 bytes long"},
        {"the second section's sync", "[PATCHDB_A]\nStep1=" + ok + "\n[PATCHDB_B]\nStep3=SyncDBs(postgres, " + d64 + ")",
         d64 + " (Step3 of section PATCHDB_B) is 64 bytes long"},
        {"a section left out", "[PATCHDB_A]\nStep1=" + ok + "\n[PATCHDB_B]\nInstallSection=0\nStep1=RemoveDB(" + d64 + ")",
         ""},
    };
    // The cases cover all three name sources, a later section's SyncDBs, and a disabled section,
    // whose names are not checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own log, named after the case.
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>((std::string(c.what) + ".log").c_str()));
        EXPECT_EQ(run(c.ini + "\n"), c.refused.empty() ? 0 : 2) << log;
        if (c.refused.empty()) {
            EXPECT_NE(log.find("STEP  1 = " + ok), std::string::npos) << log;
            continue;
        }
        EXPECT_NE(log.find("The database name " + c.refused + "; the server keeps 63 bytes of a name and would cut "
                           "it to another name. Nothing is installed"),
                  std::string::npos)
            << log;
        // The refusal comes before any section begins, even when the name belongs to a later
        // section.
        EXPECT_EQ(log.find("BEGIN SECTION"), std::string::npos) << log;
    }
}

TEST_F(EngineTest, ReactionsAndAnswers)
{
    // answers are scripted into the prompt in order; boxes is how many prompt calls the case
    // expects.
    struct Case {
        std::string name;
        bool quiet;
        std::string section;
        std::vector<int> answers;
        int status;
        Lines expected;
        std::size_t boxes;
    } cases[] = {
        {"1001 answered No skips three steps", false,
         "Step1=" + rscript(1001, 3) + "\nRSQstE1=Skip?\nStep2=x\nStep3=x\nStep4=x\nStep5=" + script("ok.sql") + "\n",
         {winapi::IDNO}, 0, Lines{"STEP  1 = " + rscript(1001, 3), "User choise : No", "STEP  5 = " + script("ok.sql")}, 1},
        {"1001 answered Yes skips nothing", false, "Step1=" + rscript(1001, 1) + "\nStep2=" + script("ok.sql") + "\n",
         {winapi::IDYES}, 0, Lines{"STEP  1 = " + rscript(1001, 1), "User choise : Yes", "STEP  2 = " + script("ok.sql")}, 1},
        {"quiet lower-case y answers Yes", true,
         "Step1=" + rscript(1001, 1) + "\nRSDefault1=y\nStep2=" + script("ok.sql") + "\n", {}, 0,
         Lines{"STEP  1 = " + rscript(1001, 1), "User choise : Yes", "STEP  2 = " + script("ok.sql")}, 0},
        {"quiet without a default answers No", true, "Step1=" + rscript(1001, 1) + "\nStep2=" + script("bad.sql") + "\n",
         {}, 0, Lines{"STEP  1 = " + rscript(1001, 1), "User choise : No"}, 0},
        {"1002 ends the run", false, "Step1=" + rscript(1002, 0) + "\nErrE1=Stopped\nStep2=" + script("ok.sql") + "\n",
         {}, 2, Lines{"STEP  1 = " + rscript(1002, 0), "RScript return CANCEL reaction! Terminating ..."}, 1},
        {"1003 informs and goes on", false, "Step1=" + rscript(1003, 0) + "\nRSInfE1=FYI\nStep2=" + script("ok.sql") + "\n",
         {}, 0, Lines{"STEP  1 = " + rscript(1003, 0), "STEP  2 = " + script("ok.sql")}, 1},
        {"without a window the answer is Cancel", false,
         "Step1=" + rscript(1001, 1) + "\nRSQstE1=Skip?\nStep2=" + script("bad.sql") + "\nStep3=" + script("ok.sql") + "\n",
         {}, 0, Lines{"STEP  1 = " + rscript(1001, 1), "STEP  3 = " + script("ok.sql")}, 0},
    };
    // In the first case, a No to reaction 1001 with value 3 skips steps 2 to 4. A quiet run uses
    // RSDefault, and lower-case y counts as Yes; with no default it answers No. Reaction 1002 ends
    // the run with status 2, and 1003 shows a box and goes on.
    for (const auto& c : cases) {
        prompt = std::make_shared<winapi::TestPrompt>();
        winapi::SetPrompt(prompt);
        for (int a : c.answers)
            prompt->Script({a});
        // &c - cases is the case's index, which gives each case its own log0.log, log1.log and so
        // on.
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>(("log" + std::to_string(&c - cases) + ".log").c_str()));
        // The window choice is read from the case name.
        bool window = c.name.find("without a window") == std::string::npos;
        EXPECT_EQ(run("[PATCHDB]\n" + c.section, c.quiet, window), c.status) << c.name;
        EXPECT_EQ(lines({"STEP", "User choise", "RScript return"}), c.expected) << c.name;
        EXPECT_EQ(prompt->Calls().size(), c.boxes) << c.name;
        // Every box, in every case, must be owned by the attached window.
        for (const auto& call : prompt->Calls())
            EXPECT_EQ(call.owner, kWindow) << c.name;
    }
}

TEST_F(EngineTest, FailuresAndTheirTexts)
{
    // Interactive: the step's error text in a box; quiet: in the log.
    std::string missing = "FileDelete(" + (kit / "missing.txt").string() + ", 0, 0)";
    // The missing file makes step 1 fail, and step 2 must not run.
    std::string section = "[PATCHDB]\nStep1=" + missing + "\nErrE1=It broke\nStep2=" + script("ok.sql") + "\n";
    EXPECT_EQ(run(section), 2);
    ASSERT_EQ(prompt->Calls().size(), 1u);
    EXPECT_EQ(prompt->Calls()[0].text, "It broke");
    Lines status = lines({"STATUS", "ERROR", "DESCR"});
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0], "STATUS1 = FAILED");
    EXPECT_EQ(status[1], "ERROR 1 = File operation error");
    EXPECT_NE(status[2].find("missing.txt"), std::string::npos) << status[2];
    EXPECT_EQ(lines({"STEP"}).size(), 1u);

    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("quiet.log"));
    // The prompt was not reset, so the count staying at 1 shows the quiet run shows no box and
    // writes the error text to the log instead.
    EXPECT_EQ(run(section, true), 2);
    EXPECT_EQ(prompt->Calls().size(), 1u);
    EXPECT_EQ(lines({"MESSAGE"}), Lines{"MESSAGE : It broke"});

    // An RScript without valid values fails; it does not configure.
    kit.write("one.sql", "SELECT 1");
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("rscript.log"));
    // one.sql returns a single column, not a reaction and a value, so the step fails before any
    // "BEGIN Set" line is written.
    EXPECT_EQ(run("[DORVIK]\nbcp_Step1=RScript(" + pg->name() + ", one.sql)\n"), 2);
    EXPECT_EQ(lines({"STATUS", "ERROR", "\tBEGIN Set"}), (Lines{"STATUS1 = FAILED", "ERROR 1 = Invalid RScript data..."}));

    // ConfigDB hands the database step to the configuration object.
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("config.log"));
    // Only the logged settings and the lack of an RScript error are checked, not this run's
    // status.
    run("[DORVIK]\nInstallDayMaintenance=1\nbcp_Step1=ConfigDB\n");
    Lines config = lines({"\tBEGIN Set", "STATUS"});
    ASSERT_EQ(config.size(), 2u);
    EXPECT_EQ(config[0], "\tBEGIN Set database confguation : Weekly=1, WeekDay=1, WeeklyMaintTime=1, Daily=1, "
                         "DailyMaintTime=5");
    EXPECT_EQ(config[1].rfind("STATUS1 = ", 0), 0u);
    EXPECT_EQ(config[1].find("Invalid RScript"), std::string::npos);

    // A patch section has no maintenance settings.
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("patchconfig.log"));
    // ConfigDB in a PATCHDB section fails with its own error text.
    EXPECT_EQ(run("[PATCHDB]\nStep1=ConfigDB\n"), 2);
    EXPECT_EQ(lines({"STATUS", "ERROR"}),
              (Lines{"STATUS1 = FAILED", "ERROR 1 = ConfigDB : a patch section has no maintenance settings"}));
}

TEST_F(EngineTest, UsingFileIsOpenedForItsSectionOnly)
{
    CPackedFileWriter writer;
    std::string sql = "SELECT 1";
    writer.AddEntry("packed.sql", std::vector<std::uint8_t>(sql.begin(), sql.end()));
    writer.Write((kit / "scripts.pak").string());

    // The pack opened by PATCHDB_A serves its step but not PATCHDB_B's, which fails to find
    // packed.sql.
    EXPECT_EQ(run("[PATCHDB_A]\nUsing=scripts.pak\nStep1=" + script("packed.sql") + "\n[PATCHDB_B]\nStep1=" +
                  script("packed.sql") + "\n"),
              2);
    EXPECT_EQ(lines({"Using", "STATUS", "ERROR"}),
              (Lines{"Using file : scripts.pak !", "STATUS1 = SUCCESS", "STATUS1 = FAILED", "ERROR 1 = Can not open Script"}));

    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("missing.log"));
    // The Using name expands %DATABASE%, and a pack that cannot be opened stops the run before any
    // step.
    EXPECT_EQ(run("[PATCHDB]\nUsing=%DATABASE%.pak\nStep1=" + script("ok.sql") + "\n"), 2);
    EXPECT_EQ(lines({"Open file", "STEP"}), Lines{"Open file error: Enterprise.pak !"});
}

TEST_F(EngineTest, CancelWarningsAndAFailingWorker)
{
    // Cancel seen before the next step.
    progress->cancelAt = "cancel here";
    // The cancel fires while step 1's message is shown. Step 2 and PATCHDB_2 never run, the
    // section still ends in the log, and the status is 3.
    EXPECT_EQ(run("[PATCHDB]\nStep1=" + script("ok.sql") + "\nMsgE1=cancel here\nStep2=" + script("ok.sql") +
                  "\n[PATCHDB_2]\nStep1=" + script("ok.sql") + "\n"),
              3);
    EXPECT_EQ(lines({"STEP", "END SECTION", "BEGIN SECTION"}),
              (Lines{"BEGIN SECTION PATCHDB", "STEP  1 = " + script("ok.sql"), "END SECTION PATCHDB"}));
    progress->cancelAt.clear();

    // An ignored file error is a warning: success with warnings.
    std::filesystem::create_directories(kit / "src");
    std::filesystem::create_directories(kit / "dst");
    kit.write("src/a.txt", "new");
    kit.write("dst/a.txt", "old");
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("warnings.log"));
    std::string copy = "FileCopy(" + (kit / "src/*.txt").string() + ", " + (kit / "dst").string() + ", 0, 0, 0, 1)";
    EXPECT_EQ(run("[PATCHDB]\nStep1=" + copy + "\nStep2=" + script("ok.sql") + "\n"), 1);
    EXPECT_EQ(lines({"STATUS"}), (Lines{"STATUS1 = SUCCESS WITH WARNINGS", "STATUS2 = SUCCESS"}));
    EXPECT_NE(log.find("WARNING IGNORED ERROR"), std::string::npos);

    // Whatever escapes the engine still ends the run.
    progress->throwOnRange = true;
    // throwOnRange stays set, so this has to be the test's last run.
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("broken.log"));
    EXPECT_EQ(run("[PATCHDB]\nStep1=" + script("ok.sql") + "\n"), 2);
    EXPECT_NE(log.find("Program terminating : WORKER_ERROR : progress broke"), std::string::npos);
}

TEST_F(EngineTest, OneRunsWholeLogWithThePasswordHidden)
{
    // The script puts the password in a statement and then fails on a missing table (SQLSTATE
    // 42P01).
    kit.write("secret.sql", "SELECT '%PASSWORD%' FROM no_such_table");
    std::filesystem::create_directories(kit / "dst_s3cret");
    kit.write("a.txt", "new");
    kit.write("dst_s3cret/a.txt", "old");
    std::string ini = "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                      "\nUser=kelm\nPassword=s3cret\n"
                      "[DORVIK_MAIN]\nDataBase=" + pg->name() +
                      "\nbcp_Step1=FileCopy(%APPDIR%/a.txt, %APPDIR%/dst_%PASSWORD%, 0, 0, 0, 1)"
                      "\nbcp_Step2=Script(%DATABASE%, secret.sql, 1)\nbcp_Step3=Script(%DATABASE%, ok.sql)\n";
    // BeginLog's output goes to the same log file ahead of the run, so the text compared with the
    // fixture starts with it.
    CLogFile& logFile = CDorvikCore::Get().GetLog();
    logFile.Open();
    logFile.BeginLog();
    logFile.Close();
    EXPECT_EQ(run(ini), 2);
    // The database name, server version, date, server, kit path and the server's 42P01 message
    // change between machines, so each is replaced before comparing.
    std::string text = std::regex_replace(log, std::regex(pg->name()), "<db>");
    text = std::regex_replace(text, std::regex("(VER_SQLSERVER[^=]*=)[^\r]*"), "$1...");
    text = std::regex_replace(text, std::regex("(DATE=)[^\r]*"), "$1...");
    text = std::regex_replace(text, std::regex("(SERVER=)[^\r]*"), "$1...");
    text = std::regex_replace(text, std::regex(kit.path().string()), "<kit>");
    text = std::regex_replace(text, std::regex("\\[SQLSTATE 42P01\\][^\r]*"), "[SQLSTATE 42P01] ...");
    // Checked apart from the fixture, so a leak is named even when the fixture also differs.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    std::string expected = kelm::test::readFile(std::filesystem::path(KELM_FIXTURES) / "engine_run.log");
    EXPECT_EQ(text, expected);
    // On a mismatch the actual text is written next to the build's test output, ready to compare
    // with the fixture.
    if (text != expected) {
        // Kept in this build tree's test output, to compare with the fixture.
        auto out = std::filesystem::path(KELM_TEST_OUTPUT) / "installer_engine_test";
        std::filesystem::create_directories(out);
        std::ofstream(out / "engine_run.actual.log", std::ios::binary | std::ios::trunc) << text;
        std::printf("actual log: %s\n", (out / "engine_run.actual.log").c_str());
    }
}

// The password is hidden where it stands as the password, and nowhere else:
// whatever the password, even one letter or a word the log holds anyway,
// the log reads as it does for a password that occurs nowhere.
TEST_F(EngineTest, ThePasswordIsHiddenWhereItStandsAndTheRestOfTheLogIsLeftAlone)
{
    kit.write("a.txt", "new");
    // A connection string the server quotes back in its error.
    kit.write("conn.sql", "SELECT 'host=db.example password=%PASSWORD% user=%USER%'::int");
    // Runs the same INI quietly with the given password and returns its log. The log's file name
    // holds the password but not the log text.
    auto logFor = [&](const std::string& password) {
        // The existing target file makes the copy log a warning naming both paths, one of which
        // holds the password.
        kit.write("dst_" + password + "/a.txt", "old"); // the copy's warning names both paths
        std::string ini = "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                          "\nUser=kelm\nPassword=" + password + "\n[DORVIK_MAIN]\nDataBase=" + pg->name() +
                          "\nbcp_Step1=Script(postgres, ok.sql)"
                          "\nbcp_Step2=FileCopy(%APPDIR%/a.txt, %APPDIR%/dst_%PASSWORD%, 0, 0, 0, 1)"
                          "\nbcp_Step3=" + rscript(1003, 0) +
                          "\nbcp_RSInfE3=Logged in as %USER% with %PASSWORD%."
                          "\nbcp_Step4=Script(%DATABASE%, conn.sql, 1)\n";
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>(("password_" + password + ".log").c_str()));
        EXPECT_EQ(run(ini, true), 2) << password;
        return log;
    };
    const std::string neutral = logFor("n0t-in-any-log");
    EXPECT_NE(neutral.find("STEP  1 = Script(postgres, ok.sql)\r\n"), std::string::npos) << neutral;
    EXPECT_NE(neutral.find("COPY : " + (kit / "a.txt").string() + " " + (kit / "dst_***/a.txt").string()),
              std::string::npos)
        << neutral;
    // Inside the statement text, only the password turns into *** while %USER% shows as kelm.
    EXPECT_NE(neutral.find("SELECT 'host=db.example password=*** user=kelm'::int"), std::string::npos) << neutral;
    EXPECT_NE(neutral.find("DESCRIPTION : [SQLSTATE 22P02] the statement holds the password; the server's message "
                           "is not shown\r\n"),
              std::string::npos)
        << neutral;
    // The info box's text goes to the log in a quiet run, with the password hidden there too.
    EXPECT_NE(neutral.find("MESSAGE : Logged in as kelm with ***."), std::string::npos) << neutral;
    EXPECT_EQ(neutral.find("n0t-in-any-log"), std::string::npos) << neutral;
    // "e" occurs all through any log and "postgres" is step 1's database. Both must stay where
    // they are not the password, which makes these logs equal to the neutral one.
    for (const std::string password : {"e", "postgres"})
        EXPECT_EQ(logFor(password), neutral) << password;
}

// Under either key and in any case, the password stands hidden as a
// value, but only a whole value: here in the server's message on a script
// that writes the password itself, not through %PASSWORD%.
TEST_F(EngineTest, EveryPasswordKeyIsHiddenButOnlyAWholeValue)
{
    // The server quotes this literal back in its cast error. PWD, pwd and Password are hidden
    // whatever their case or spacing, and "s3cretx" is left alone because it is not the whole
    // value.
    kit.write("conn.sql", "SELECT 'PWD=s3cret;UID=%USER%;pwd = s3cret; Password={s3cret} password=s3cretx'::int");
    std::string ini = "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                      "\nUser=kelm\nPassword=s3cret\n[DORVIK_MAIN]\nDataBase=" + pg->name() +
                      "\nbcp_Step1=Script(%DATABASE%, conn.sql, 1)\n";
    EXPECT_EQ(run(ini, true), 2);
    EXPECT_NE(log.find("integer: \"PWD=***;UID=kelm;pwd = ***; Password={***} password=s3cretx\"\r\n"),
              std::string::npos)
        << log;
}

// A statement that held the password and fails, or makes the server say
// something, leaves in the log the server's SQLSTATE and a fixed text:
// the server's message would quote a piece of the password, wherever the
// script put it. Alone between single quotes it reaches the server as a
// literal of the password, whatever it holds.
TEST_F(EngineTest, AStatementThatHeldThePasswordLeavesItsSqlstateAndAFixedText)
{
    // A password mixing quotes, a backslash, a percent sign, a colon, a space and multi-byte
    // letters, so any quoting slip would show.
    const std::string password = "x'y\"\\z%w:\xD0\x96\xD0\xB6 q";
    const std::string fixed = "the statement holds the password; the server's message is not shown";
    struct Case {
        const char* script;
        // The last case succeeds and leaves table pw, which the check after the loop reads; the
        // cases must keep this order.
        const char* sqlstate; // nullptr: the step succeeds
    } cases[] = {
        {"SELECT '%PASSWORD%'::int", "22P02"},
        {"SELECT 'ab%PASSWORD%cd'::int", "42601"},
        {"SELECT 1;\nSELECT x FROM \"%PASSWORD%\"", "42601"},
        {"SELECT %PASSWORD%", "42601"},
        {"DO $$ BEGIN RAISE NOTICE 'given %', '%PASSWORD%'; RAISE EXCEPTION 'refused %', '%PASSWORD%'; END $$",
         "P0001"},
        {"DO $$ BEGIN RAISE WARNING 'given %', '%PASSWORD%'; END $$;\n"
         "CREATE TABLE pw AS SELECT '%PASSWORD%'::text AS p, '%USER%' AS u",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        kit.write("quote.sql", c.script);
        std::string ini = "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                          "\nUser=kelm\nPassword=" + password + "\n[DORVIK_MAIN]\nDataBase=" + pg->name() +
                          "\nbcp_Step1=Script(%DATABASE%, quote.sql, 1)\n";
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("descr.log"));
        // Each case writes descr.log again.
        EXPECT_EQ(run(ini, true), c.sqlstate ? 2 : 0) << log;
        if (c.sqlstate)
            EXPECT_NE(log.find("DESCRIPTION : [SQLSTATE " + std::string(c.sqlstate) + "] " + fixed + "\r\n"),
                      std::string::npos)
                << log;
        // RAISE scripts must log their notice or warning as the fixed text too. The loop after
        // this looks for every three-byte piece of the password that starts on a UTF-8 lead byte;
        // bytes of the form 10xxxxxx continue a letter and are skipped.
        if (std::strstr(c.script, "RAISE"))
            EXPECT_NE(log.find(std::strstr(c.script, "WARNING") ? "WARNING : " + fixed : "NOTICE : " + fixed),
                      std::string::npos)
                << log;
        // No piece of three characters or more.
        for (std::size_t at = 0; at + 3 <= password.size(); ++at)
            if ((password[at] & 0xC0) != 0x80)
                EXPECT_EQ(log.find(password.substr(at, 3)), std::string::npos) << password.substr(at, 3) << "\n" << log;
    }
    // The literal held the password as it is.
    EXPECT_EQ(pg->copyOut("COPY (SELECT p = $pw$" + password + "$pw$ AND u = 'kelm' FROM pw) TO STDOUT"), "t\n");
}

// A password holding a separator of the step's arguments splits the step
// that runs otherwise than the one shown; where a text holds it whole (here
// the server quoting the script's value back), it is hidden all the same.
TEST_F(EngineTest, APasswordThatSplitsTheStepIsHiddenWhereverItStands)
{
    kit.write("quote.sql", "SELECT '%PASSWORD%'::int");
    // The comma in the password makes the step run quote.sql with more arguments than it shows;
    // the 22P02 from the cast proves quote.sql ran.
    for (const std::string password : {"quote.sql,1", "quote.sql, 1"}) {
        SCOPED_TRACE(password);
        std::string ini = "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                          "\nUser=kelm\nPassword=" + password + "\n[DORVIK_MAIN]\nDataBase=" + pg->name() +
                          "\nbcp_Step1=Script(%DATABASE%, %PASSWORD%)\n";
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("split.log"));
        EXPECT_EQ(run(ini, true), 2);
        // The shown step hides the whole password, comma included, as ***.
        EXPECT_NE(log.find("STEP  1 = Script(" + pg->name() + ", ***)\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("DESCRIPTION : [SQLSTATE 22P02] the statement holds the password; the server's message "
                           "is not shown\r\n"),
                  std::string::npos)
            << log;
        // The whole password appears nowhere, not even in the server's quoting of the value.
        EXPECT_EQ(log.find(password), std::string::npos) << log;
    }
}
