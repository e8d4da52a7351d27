/*
 * Tests the installer's main flow, CMainRun, against a PostgreSQL server, along with the
 * command-line parser, INI path resolution, the DMO version check and the background bands.
 * TestView stands in for the main window. It records waiting, progress and log events as strings,
 * returns a scripted wizard end or throws a scripted failure, and on Finish calls back into the
 * running CMainRun to connect. The fixture writes a kit INI into a temp directory, installs a
 * scripted prompt and a fresh log, calls Start and then Run, and reads the log back, so each test
 * can check the status, the boxes asked and the log lines. Server, log, quiet flag and prompt live
 * in the CDorvikCore singleton and the winapi prompt hook, so TearDown resets them after every
 * test.
 */
#include "installer/common/dorvikcore.h"
#include "installer/common/logfile.h"
#include "installer/core/installdata.h"
#include "installer/core/mainrun.h"
#include "installer/core/progress.h"
#include "dmo/dmo.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace dorvik;
using namespace std::chrono_literals;

namespace {

// A made-up window handle used only as an identity. The view's owner wraps it, ShowProgress
// attaches it, and the tests compare each prompt's owner against it.
const HWND kWindow = reinterpret_cast<HWND>(0x4321);

// Records each call as a short string in `events`, so tests can compare the whole sequence of
// waits, progress and log views with one equality check.
struct TestView : IMainView {
    std::shared_ptr<winapi::PromptOwner> owner = std::make_shared<winapi::PromptOwner>(kWindow);
    bool cancel = false;
    // Returned as is by RunWizard. kFinish also makes it connect first; std::nullopt is the case
    // the interactive test pairs with the "not available in this build" box.
    std::optional<int> wizardEnd;
    // When nonzero, RunWizard throws a CommandFailure carrying this value, before it reads the
    // login; 5 surfaces as the box "Return code : 5".
    int wizardThrows = 0;
    int wizardRuns = 0;
    std::vector<std::string> events;
    // Set by the fixture's run() only while its local CMainRun exists, so the wizard's Finish can
    // call Connect on it.
    CMainRun* main = nullptr;

    std::shared_ptr<winapi::PromptOwner> GetOwner() override { return owner; }
    void ShowWaiting(const std::string& text) override { events.push_back("wait:" + text); }
    void HideWaiting() override { events.push_back("unwait"); }
    // Attaches kWindow to the progress owner so that boxes shown during the install are owned by
    // it. With `cancel` set it returns true at once, which the run treats as a cancel. Otherwise
    // it polls every 5 ms until the worker closes the progress and returns false.
    bool ShowProgress(CProgressState& progress) override
    {
        progress.GetOwner()->Attach(kWindow);
        events.push_back("progress:" + progress.Get().title);
        if (cancel) {
            // Detached on both paths, so the progress owner never keeps the handle past this call.
            progress.GetOwner()->Detach();
            return true;
        }
        while (!progress.IsClosed())
            std::this_thread::sleep_for(5ms);
        progress.GetOwner()->Detach();
        return false;
    }
    // The login page connects as the user typed it.
    std::optional<int> RunWizard(CInstallData& data) override
    {
        ++wizardRuns;
        if (wizardThrows)
            throw CommandFailure(static_cast<CommandResult>(wizardThrows));
        std::string server, user, password;
        bool trusted = false;
        data.GetLogin(&server, &user, &password, &trusted);
        // Only a Finish end connects, using the login the data read from the INI; other ends, and
        // runs with no CMainRun attached, leave the connection alone.
        if (wizardEnd == CMainRun::kFinish && main)
            main->Connect(server, user, password, trusted, true);
        return wizardEnd;
    }
    void ShowLog(const std::string& path) override { events.push_back("log:" + path); }
};

class MainRunTest : public ::testing::Test {
protected:
    // Each test gets a fresh log and the fixture's scripted prompt. sleep.sql keeps its step busy
    // for 0.3 s, long enough for the cancel test to cancel while the worker runs it.
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        env.set("XDG_DOCUMENTS_DIR", documents.path().string());
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>());
        winapi::SetPrompt(prompt);
        kit.write("sleep.sql", "SELECT pg_sleep(0.3)");
        kit.write("ok.sql", "SELECT 1");
    }
    // CDorvikCore is a process-wide singleton, so the server, log and quiet flag left by one test
    // would otherwise leak into the next.
    void TearDown() override
    {
        CDorvikCore::Get().SetServer(nullptr);
        CDorvikCore::Get().SetLog(nullptr);
        CDorvikCore::Get().SetQuiet(false);
        winapi::SetPrompt(nullptr);
    }
    // A LOGIN section with the test server as "host,port" and a trusted connection, so no user or
    // password is given.
    std::string login() const
    {
        return "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() + "\nTrustedConnection=1\n";
    }
    // Starts and runs the program's flow on a kit INI; the log text lands
    // in `log`.
    int run(const std::string& ini, std::vector<std::string> args)
    {
        auto path = kit.write("dorvik.ini", ini);
        for (auto& a : args)
            if (a == "<ini>")
                a = path.string();
        CMainRun main(context, view);
        // Set before Start so that a wizard ending with Finish can reach this object.
        view.main = &main;
        if (!main.Start(args, (kit / "bin/dorvik").string()))
            return -1;
        int status = main.Run();
        // Cleared because `main` is destroyed on return and the view outlives it.
        view.main = nullptr;
        // Reads whatever log the core holds now, so a test that swaps the log beforehand gets only
        // this run's text.
        log = kelm::test::readFile(CDorvikCore::Get().GetLog().GetPath());
        return status;
    }
    // The text of each box in the order asked, as the cases' `boxes` lists expect.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& c : prompt->Calls())
            out.push_back(c.text);
        return out;
    }

    kelm::test::ScopedEnv env;
    kelm::test::TempDir documents, kit;
    RunContext context;
    TestView view;
    // Tests that need a clean call list replace this pointer and register it again with SetPrompt.
    std::shared_ptr<winapi::TestPrompt> prompt = std::make_shared<winapi::TestPrompt>();
    std::string log;
};

using Texts = std::vector<std::string>;

} // namespace

// The quiet switch matches "-quite" in any case and in any position. A bare "quite" is taken as
// the file name, the first non-option argument wins, and unknown options are ignored.
TEST(CommandLine, QuietFlagAndIniFile)
{
    struct Case {
        std::vector<std::string> args;
        int quiet;
        std::string file;
    } cases[] = {
        {{}, 0, ""},
        {{"-quite"}, 1, ""},
        {{"-QUITE", "kit.ini"}, 1, "kit.ini"},
        {{"quite"}, 0, "quite"},
        {{"/srv/kit/dorvik.ini", "-Quite"}, 1, "/srv/kit/dorvik.ini"},
        {{"-other", "a.ini", "b.ini"}, 0, "a.ini"},
    };
    for (const auto& c : cases) {
        CDorvikCommandLineInfo info;
        info.Parse(c.args);
        EXPECT_EQ(info.m_nQuiet, c.quiet) << testing::PrintToString(c.args);
        EXPECT_EQ(info.m_strFileName, c.file) << testing::PrintToString(c.args);
    }
    // No file gives the program path plus ".ini". A relative name sits beside the program, and an
    // absolute path stays as it is.
    EXPECT_EQ(ResolveIniPath("/opt/kelm/bin/dorvik", ""), "/opt/kelm/bin/dorvik.ini");
    EXPECT_EQ(ResolveIniPath("/opt/kelm/bin/dorvik", "kit.ini"), "/opt/kelm/bin/kit.ini");
    EXPECT_EQ(ResolveIniPath("/opt/kelm/bin/dorvik", "/srv/kit/dorvik.ini"), "/srv/kit/dorvik.ini");

    // Boundary pairs: the two middle checks differ only by one in the last argument, and that
    // alone flips the result.
    EXPECT_FALSE(DmoVersionPasses(7, 0, 1, 0x00080000, 0));
    EXPECT_TRUE(DmoVersionPasses(7, 0, 2, 0x00070000, 0x00080027));
    EXPECT_FALSE(DmoVersionPasses(7, 0, 2, 0x00070000, 0x00080026));
    EXPECT_TRUE(DmoVersionPasses(8, 0, 0, 0x000A0002, 0));
    EXPECT_FALSE(DmoVersionPasses(6, 5, 0, 0x000A0002, 0));
}

// From the expectations, band i has red i+1 (capped at 255). Green is 103 + (i+1)*152/255 and blue
// 178 + (i+1)*77/255, truncated. Band 100 gives red 101, green 103+60=163 and blue 178+30=208, and
// band 260 is past 255, so every channel is 255.
TEST(MainWindow, BackgroundBands)
{
    EXPECT_TRUE(BackgroundBands(0).empty());
    EXPECT_TRUE(BackgroundBands(1).empty());
    auto small = BackgroundBands(3); // bands of one pixel while their bottom is above 3
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].top, 0);
    EXPECT_EQ(small[0].height, 1);
    EXPECT_EQ(small[0].red, 1);
    EXPECT_EQ(small[0].green, 103); // 103 + 152/255 truncated
    EXPECT_EQ(small[0].blue, 178);
    EXPECT_EQ(small[1].green, 104);

    // Band height is 600/255+1 = 2+1 = 3. Bands continue while their bottom stays below 1050, so
    // the last of 349 starts at 348*3 = 1044 and ends at 1047.
    auto bands = BackgroundBands(1050); // (4 * 1050 / 7) / 255 + 1 = 3
    ASSERT_EQ(bands.size(), 349u);
    EXPECT_EQ(bands[0].height, 3);
    EXPECT_EQ(bands.back().top, 348 * 3);
    EXPECT_LT(bands.back().top + bands.back().height, 1050);
    EXPECT_EQ(bands[260].red, 255);
    EXPECT_EQ(bands[260].green, 255);
    EXPECT_EQ(bands[260].blue, 255);
    EXPECT_EQ(bands[100].red, 101);
    EXPECT_EQ(bands[100].green, 103 + 101 * 152 / 255);
    EXPECT_EQ(bands[100].blue, 178 + 101 * 77 / 255);
}

TEST_F(MainRunTest, QuietRunAsksNothingAndLogsItsOutcome)
{
    // %BACKUPPATH% has no page in a quiet run, so the run fills it from the server's root
    // directory plus "/backup", as the second step's log line shows.
    std::string ini = login() + "[DORVIK]\nDataBase=postgres\nbcp_Step1=Script(%DATABASE%, ok.sql)\n"
                                "bcp_Step2=FileCreatePath(%BACKUPPATH%)\n";
    EXPECT_EQ(run(ini, {"-quite", "<ini>"}), 0);
    EXPECT_TRUE(prompt->Calls().empty());
    EXPECT_NE(log.find("STEP  1 = Script(postgres, ok.sql)"), std::string::npos);
    EXPECT_NE(log.find("INSTALL STATUS : SUCCESS\r\n"), std::string::npos);
    EXPECT_NE(log.find("END LOG"), std::string::npos);
    // A quiet run shows no waiting box, only the progress view.
    EXPECT_EQ(view.events, Texts{"progress:Installation ..."});
    // The quiet run fills the backup folder the database page would have.
    std::string root = CDorvikCore::Get().GetServer()->RootDirectory();
    ASSERT_FALSE(root.empty());
    EXPECT_NE(log.find("STEP  2 = FileCreatePath(" + root + "/backup)"), std::string::npos);

    // Reconnect drops the connection and makes it again, set up as before.
    {
        CMainRun again(context, view);
        auto server = CDorvikCore::Get().GetServer();
        ASSERT_TRUE(again.Reconnect(kelm::test::PgHost() + "," + kelm::test::PgPort(), "", "", true, false));
        EXPECT_TRUE(server->VerifyConnection(6));
        EXPECT_EQ(server->GetLoginTimeout(), 30);
        EXPECT_EQ(server->GetApplicationName(), "Dorvik");
    }

    // A failed connection is logged with its reason; the run then fails.
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("refused.log"));
    // An unknown login on a reachable server, so the failure is the refused login, which is logged
    // with the user's name. Status 2 is a failed install.
    std::string refused = "[LOGIN]\nServer=127.0.0.1:" + kelm::test::PgPort() +
                          "\nUser=no_such_login\nPassword=pw\n[PATCHDB]\nStep1=Script(postgres, ok.sql)\n";
    EXPECT_EQ(run(refused, {"<ini>", "-quite"}), 2);
    EXPECT_TRUE(prompt->Calls().empty());
    EXPECT_NE(log.find("Connect : "), std::string::npos);
    EXPECT_NE(log.find("no_such_login"), std::string::npos);
    EXPECT_NE(log.find("The connection is dead ! Can not reconnect ..."), std::string::npos);

    // A missing INI file: no box either, the reason in the log.
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("missing.log"));
    // Start accepts a missing INI, and the failure comes from Run, which logs the path instead of
    // asking.
    CMainRun main(context, view);
    ASSERT_TRUE(main.Start({"-quite", (kit / "none.ini").string()}, "/opt/dorvik"));
    EXPECT_EQ(main.Run(), 2);
    EXPECT_TRUE(prompt->Calls().empty());
    log = kelm::test::readFile(CDorvikCore::Get().GetLog().GetPath());
    EXPECT_NE(log.find("Can not load data from ini-file ! : " + (kit / "none.ini").string()), std::string::npos);

    // Nothing to install, a file cut inside its first section's name, or
    // before its first step line, or sections whose steps lie past their
    // StopCount.
    for (const std::string text :
         {login() + "[MAINWINDOW]\nText1E=Kit\n", login() + "[DORVIK_MA", login() + "[KELM_DORVIK]\nDataBase=x\nbcp_",
          login() + "[PATCHDB]\nStopCount=2\nStep3=Script(postgres, ok.sql)\n[DB_DORVIK]\nLoadDump=1\n"
                    "dump_Msg1=x\nbcp_Step11=Script(postgres, ok.sql)\n"}) {
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("nothing.log"));
        EXPECT_EQ(run(text, {"-quite", "<ini>"}), 2) << text;
        EXPECT_TRUE(prompt->Calls().empty());
        EXPECT_EQ(log.find("INSTALL STATUS : SUCCESS"), std::string::npos) << log;
    }
}

TEST_F(MainRunTest, InteractiveOutcomesAndTheLogOffer)
{
    std::string ini = login() + "[PATCHDB]\nStep1=Script(postgres, ok.sql)\n";
    struct Case {
        const char* what;
        std::optional<int> end;
        int throws;
        std::vector<int> answers;
        int status;
        Texts boxes;
    } cases[] = {
        {"finish", CMainRun::kFinish, 0, {winapi::IDOK, winapi::IDNO}, 0,
         Texts{"The application was successfully installed !", "Log-file is <log>.\nDo you want to view it now ?"}},
        {"cancel", 2, 0, {winapi::IDOK, winapi::IDNO}, 3,
         Texts{"Installation was terminated by user !\nThe applicatin was not properly installed.",
               "Log-file is <log>.\nDo you want to view it now ?"}},
        {"no wizard in this build", std::nullopt, 0, {}, 2,
         Texts{"not available in this build : the installation wizard", "Installation failed !",
               "Log-file is <log>.\nDo you want to view it now ?"}},
        {"the wizard throws", std::nullopt, 5, {}, 2, Texts{"Return code : 5"}},
    };
    for (const auto& c : cases) {
        // A fresh prompt per case, so the box list holds only this case's calls.
        prompt = std::make_shared<winapi::TestPrompt>();
        winapi::SetPrompt(prompt);
        for (int a : c.answers)
            prompt->Script({a});
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>((std::string(c.what) + ".log").c_str()));
        view.wizardEnd = c.end;
        view.wizardThrows = c.throws;
        EXPECT_EQ(run(ini, {"<ini>"}), c.status) << c.what;
        Texts expected = c.boxes;
        for (auto& t : expected)
            if (auto at = t.find("<log>"); at != std::string::npos)
                t.replace(at, 5, CDorvikCore::Get().GetLog().GetPath());
        EXPECT_EQ(texts(), expected) << c.what;
        // Every box, including the log offer, must be owned by the view's window.
        for (const auto& call : prompt->Calls())
            EXPECT_EQ(call.owner, kWindow) << c.what;
    }
    // `log` still holds the last case's run, the throwing wizard, so its termination reason and
    // failed status are checked here.
    EXPECT_NE(log.find("Program terminating : WIZARD_ERROR."), std::string::npos);
    EXPECT_NE(log.find("INSTALL STATUS : FAILED"), std::string::npos);

    // Cancel in the wizard: the end record says so.
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("cancel2.log"));
    view.wizardEnd = 2;
    view.wizardThrows = 0;
    // IDYES on the log offer makes the run call the view's ShowLog with the log's path, which is
    // the last recorded event.
    prompt->Script({winapi::IDOK, winapi::IDYES});
    EXPECT_EQ(run(ini, {"<ini>"}), 3);
    EXPECT_NE(log.find("Installation was terminated by user\r\n"), std::string::npos);
    EXPECT_EQ(view.events.back(), "log:" + CDorvikCore::Get().GetLog().GetPath());

    // A missing INI: the box names the file.
    prompt = std::make_shared<winapi::TestPrompt>();
    winapi::SetPrompt(prompt);
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("noini.log"));
    CMainRun main(context, view);
    ASSERT_TRUE(main.Start({(kit / "none.ini").string()}, "/opt/dorvik"));
    EXPECT_EQ(main.Run(), 2);
    ASSERT_FALSE(prompt->Calls().empty());
    EXPECT_EQ(prompt->Calls()[0].text, "File not found or corrupted :\n" + (kit / "none.ini").string());
}

// A kit that names nothing to install, or whose section list is cut, is an
// error before any page: the box in the kit's language, then the failed
// outcome and the log offer; nothing else is asked and nothing runs.
TEST_F(MainRunTest, AnInteractiveRunOfAKitThatNamesNothingToInstallFailsBeforeTheWizard)
{
    // DefaultLanguage=1 makes the boxes use the Russian texts, while the log lines stay in
    // English.
    const std::string russian = "[START]\nDefaultLanguage=1\n";
    struct Case {
        const char* what;
        std::string ini;
        std::string box, caption, logLine;
        Texts after;
    } cases[] = {
        {"english", login() + "[MAINWINDOW]\nText1E=Kit\n[LICENSE]\n[END]\n",
         "Nothing to install : no DORVIK or PATCHDB section in ini-file ! :\n<ini>", "Error",
         "Nothing to install : no DORVIK or PATCHDB section in ini-file ! : <ini>",
         Texts{"Installation failed !", "Log-file is <log>.\nDo you want to view it now ?"}},
        {"a section without a step", login() + "[KELM_DORVIK]\nDataBase=x\nbcp_MsgE1=Creating\n[END]\n",
         "Nothing to install : no DORVIK or PATCHDB section in ini-file ! :\n<ini>", "Error",
         "Nothing to install : no DORVIK or PATCHDB section holds a step in ini-file ! : <ini>",
         Texts{"Installation failed !", "Log-file is <log>.\nDo you want to view it now ?"}},
        {"a section whose source has no step", login() + "[KELM_DORVIK]\nLoadDump=1\nbcp_Step1=Script(postgres, "
                                                          "ok.sql)\n[END]\n",
         "Nothing to install : the section KELM_DORVIK holds no step for the source its LoadDump chooses ! :\n<ini>",
         "Error", "Nothing to install : section KELM_DORVIK holds no dump_Step line for its source LoadDump=1 in "
                  "ini-file ! : <ini>",
         Texts{"Installation failed !", "Log-file is <log>.\nDo you want to view it now ?"}},
        {"russian", russian + login() + "[MAINWINDOW]\nText1R=Kit\n",
         "Нечего устанавливать : в ini-файле нет секции DORVIK или PATCHDB ! :\n<ini>", "Ошибка",
         "Nothing to install : no DORVIK or PATCHDB section in ini-file ! : <ini>",
         Texts{"Установка завершилась неудачно !", "Файл протокола : <log>.\nПросмотреть его сейчас ?"}},
        // Cut inside its first installable section's name: the kit's
        // language cannot be read either.
        {"cut", russian + login() + "[KELM_DOR", "File not found or corrupted :\n<ini>", "Error",
         "Can not load data from ini-file ! : <ini>",
         Texts{"Installation failed !", "Log-file is <log>.\nDo you want to view it now ?"}},
    };
    const std::string ini = (kit / "dorvik.ini").string();
    for (auto& c : cases) {
        prompt = std::make_shared<winapi::TestPrompt>();
        winapi::SetPrompt(prompt);
        // Three answers: one for the error box and one each for the failed box and the log offer,
        // declining to view it.
        prompt->Script({winapi::IDOK, winapi::IDOK, winapi::IDNO});
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>((std::string(c.what) + ".log").c_str()));
        // Were the wizard shown, it would end with Finish.
        view.wizardEnd = CMainRun::kFinish;
        view.wizardRuns = 0;
        view.events.clear();
        // The context persists across cases, and the Russian case changes its language, so it is
        // reset first.
        context.SetLanguage(0); // as at a program's start
        EXPECT_EQ(run(c.ini, {"<ini>"}), 2) << c.what;
        EXPECT_EQ(view.wizardRuns, 0) << c.what;
        // No events means the failure came before connecting: no waiting box and no progress.
        EXPECT_EQ(view.events, Texts{}) << c.what;
        const std::string logPath = CDorvikCore::Get().GetLog().GetPath();
        // Replaces the first "<ini>" and the first "<log>" in a text with this case's paths.
        auto fill = [&](std::string t) {
            for (auto [mark, value] : {std::pair<std::string, std::string>{"<ini>", ini}, {"<log>", logPath}})
                if (auto at = t.find(mark); at != std::string::npos)
                    t.replace(at, mark.size(), value);
            return t;
        };
        Texts expected{fill(c.box)};
        for (const auto& t : c.after)
            expected.push_back(fill(t));
        EXPECT_EQ(texts(), expected) << c.what;
        ASSERT_FALSE(prompt->Calls().empty());
        EXPECT_EQ(prompt->Calls()[0].caption, c.caption) << c.what;
        EXPECT_EQ(prompt->Calls()[0].style, winapi::MB_ICONERROR | winapi::MB_OK) << c.what;
        for (const auto& call : prompt->Calls())
            EXPECT_EQ(call.owner, kWindow) << c.what;
        EXPECT_NE(log.find(fill(c.logLine)), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("INSTALL STATUS : FAILED"), std::string::npos) << c.what << "\n" << log;
        // No "BEGIN SECTION" in the log proves that no section started.
        EXPECT_EQ(log.find("BEGIN SECTION"), std::string::npos) << c.what << "\n" << log;
    }
}

// A database section installs from the source its LoadDump chooses, and
// only that source's steps run: a kit with a section to install whose
// source has no step is no kit, as one without any step is, whatever the
// other sources or sections hold; nothing runs and the log says which.
TEST_F(MainRunTest, ASectionWithoutAStepForItsSourceIsNoKit)
{
    const std::string ok = "Step1=Script(postgres, ok.sql)\n";
    // The demo kit cut before its dump steps.
    std::string demo = kelm::test::readFile(KELM_DEMO_DORVIK_INI);
    demo = demo.substr(0, demo.find("; From the kit's dump"));
    demo = std::regex_replace(demo, std::regex("LoadDump=0"), "LoadDump=1");
    demo = std::regex_replace(demo, std::regex("\\[LOGIN\\][^\\[]*"), login());
    // Guards that the cut demo still holds bulk-file steps, so its refusal can only be about the
    // chosen source.
    ASSERT_NE(demo.find("bcp_Step9=ConfigDB"), std::string::npos);
    const struct {
        const char* what;
        std::string ini;
        const char* refused; // the log's reason, nullptr when it runs
    } cases[] = {
        {"bulk files chosen, dump steps only", "[KELM_DORVIK]\nLoadDump=0\ndump_" + ok,
         "section KELM_DORVIK holds no bcp_Step line for its source LoadDump=0"},
        {"bulk files chosen, attach steps only", "[KELM_DORVIK]\nattach_" + ok,
         "section KELM_DORVIK holds no bcp_Step line for its source LoadDump=0"},
        {"attach chosen, bulk-file steps only", "[KELM_DORVIK]\nLoadDump=2\nbcp_" + ok,
         "section KELM_DORVIK holds no attach_Step line for its source LoadDump=2"},
        {"the demo kit cut before its dump steps", demo,
         "section KELM_DORVIK holds no dump_Step line for its source LoadDump=1"},
        {"a patch section with steps beside it", "[PATCHDB]\n" + ok + "[KELM_DORVIK]\nLoadDump=1\nbcp_" + ok,
         "section KELM_DORVIK holds no dump_Step line for its source LoadDump=1"},
        {"the dump chosen and there", "[KELM_DORVIK]\nLoadDump=1\nbcp_Step1=Script(postgres, bad.sql)\ndump_" + ok,
         nullptr},
        {"a section left out", "[PATCHDB]\n" + ok + "[KELM_DORVIK]\nInstallSection=0\nLoadDump=1\nbcp_" + ok, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDorvikCore::Get().SetLog(std::make_unique<CLogFile>("source.log"));
        // Cases without a LOGIN section get the test server's.
        const std::string ini = c.ini.find("[LOGIN]") != std::string::npos ? c.ini : login() + c.ini;
        EXPECT_EQ(run(ini, {"-quite", "<ini>"}), c.refused ? 2 : 0) << log;
        EXPECT_TRUE(prompt->Calls().empty());
        if (c.refused) {
            EXPECT_NE(log.find(std::string("Nothing to install : ") + c.refused + " in ini-file ! : " +
                               (kit / "dorvik.ini").string()),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("BEGIN SECTION"), std::string::npos) << log;
            EXPECT_NE(log.find("INSTALL STATUS : FAILED"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("STEP  1 = Script(postgres, ok.sql)"), std::string::npos) << log;
        }
    }
}

// view.cancel makes the progress view return at once while step 1 is still sleeping. The run then
// shows a terminating wait, waits for the worker, and returns 3 without ever logging step 2.
TEST_F(MainRunTest, CancelDuringTheRunWaitsForTheWorker)
{
    std::string ini = login() + "[PATCHDB]\nStep1=Script(postgres, sleep.sql)\nStep2=Script(postgres, ok.sql)\n";
    view.wizardEnd = CMainRun::kFinish;
    view.cancel = true;
    prompt->Script({winapi::IDOK, winapi::IDNO});
    EXPECT_EQ(run(ini, {"<ini>"}), 3);
    EXPECT_EQ(view.events, (Texts{"wait:Connecting. Please wait ...", "unwait", "progress:Installation ...", "wait:Programm is terminating. Please wait ...", "unwait"}));
    EXPECT_EQ(log.find("STEP  2"), std::string::npos);
    EXPECT_NE(log.find("Installation was terminated by user"), std::string::npos);
}
