// The start program as a user starts it: it reads Start.ini beside it or the
// one its argument names, shows the picture's window, and ends with status
// 1 and one line on stderr when there is nothing to show.
#include "tests/common/gtkprobe.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using kelm::test::ShellOutput;
using kelm::test::TempDir;

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs start with `arg` and waits for it to end.
Outcome RunToEnd(const std::string& arg, const TempDir& dir)
{
    std::string errFile = (dir.path() / "stderr.txt").string();
    Outcome r;
    std::string cmd = "'" START_BIN "' '" + arg + "' 2>'" + errFile + "'";
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.err = kelm::test::readFile(errFile);
    return r;
}

} // namespace

TEST(StartProgram, NothingToShowEndsWithStatusOne)
{
    // Without a display the program stops before it reads the file.
    KELM_REQUIRE_DISPLAY();
    TempDir dir;
    auto noMain = dir.write("NoMain.ini", "[Button1]\nType=Close\n");
    auto badPicture = dir.write("Bad.ini", "[Main]\nBitmap=missing.png\n");
    dir.write("broken.png", "not a picture");
    auto brokenPicture = dir.write("Broken.ini", "[Main]\nBitmap=broken.png\n");
    for (const auto& ini : {noMain, badPicture, brokenPicture, dir.path() / "None.ini"}) {
        Outcome r = RunToEnd(ini.string(), dir);
        EXPECT_EQ(r.status, 1) << ini;
        EXPECT_NE(r.err.find("start: "), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Each says what is wrong: a file without [Main], a file that is not there.
    EXPECT_EQ(RunToEnd(noMain.string(), dir).err, "start: " + noMain.string() + " has no [Main] section\n");
    const std::string none = (dir.path() / "None.ini").string();
    EXPECT_EQ(RunToEnd(none, dir).err, "start: " + none + " does not exist\n");
}

// Starts start on `ini` and waits until a window whose line in the window
// tree holds `caption` is viewable; returns that line ("" on time-out).
// `as` goes in front of the command line (setpriv and its options).
std::string ShowWindow(const std::string& ini, const std::string& caption, pid_t& pid,
                       std::vector<std::string> as = {})
{
    as.push_back(START_BIN);
    as.push_back(ini);
    std::vector<char*> argv;
    for (auto& word : as)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return "";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != 0)
            return "";
        std::string tree = ShellOutput("xwininfo -root -tree 2>/dev/null");
        std::size_t at = tree.find("\"" + caption + "\"");
        if (at != std::string::npos) {
            std::size_t begin = tree.rfind('\n', at) + 1;
            std::string line = tree.substr(begin, tree.find('\n', at) - begin);
            if (line.find(" 1x1+") == std::string::npos)
                return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

void Screenshot(const std::string& name)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::path out = std::filesystem::path(KELM_TEST_OUTPUT) / "start_program_test";
    std::filesystem::create_directories(out);
    ShellOutput("import -window root '" + (out / name).string() + "'");
    EXPECT_TRUE(std::filesystem::exists(out / name));
    std::printf("screenshot: %s\n", (out / name).c_str());
}

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST(StartProgram, OpensTheDemoKitLauncher)
{
    KELM_REQUIRE_DISPLAY();
    pid_t pid = 0;
    std::string line = ShowWindow(std::string(KELM_DEMO_KIT) + "/Start.ini", "Kelm — комплект установки", pid);
    EXPECT_NE(line.find(" 640x420+"), std::string::npos) << line;
    Screenshot("demo-kit.png");
    Stop(pid);
}

TEST(StartProgram, ShowsThePictureWindowAndEndsOnSignal)
{
    KELM_REQUIRE_DISPLAY();
    TempDir dir;
    {
        wxInitializer wx; // image handlers only; no display needed
        wxInitAllImageHandlers();
        wxImage image(320, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                image.SetRGB(x, y, static_cast<unsigned char>(x * 255 / 320), 120, static_cast<unsigned char>(y));
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8((dir.path() / "Стартовая картинка.png").string())));
    }
    auto ini = dir.write("Start.ini", "[Main]\nBitmap=Стартовая картинка.png\nCaption=Kelm start test\n"
                                      "[Button1]\nType=Close\nPointBegin=10,10\nPointEnd=110,40\n");
    pid_t pid = 0;
    std::string line = ShowWindow(ini.string(), "Kelm start test", pid);
    EXPECT_NE(line.find(" 320x200+"), std::string::npos) << line;
    Screenshot("start.png");
    Stop(pid);
}

// A command that cannot be opened is told in a box whose text, the
// system's reason included, and button are Russian, with the error icon
// drawn: a file that is not there; a script without its execute bit, which
// xdg-open finds nothing to open with (it only says so on stderr and in its
// exit status), also when, with no BROWSER set, it first tries a browser
// that takes longer than a few seconds to fail; and, for a user who may
// not read it, a file only root may read.
TEST(StartProgram, ItsErrorBoxIsRussianWithItsIcon)
{
    using kelm::test::ProbeWindow;
    KELM_REQUIRE_DISPLAY();
    TempDir dir, noHandlers, browsers;
    ::chmod(dir.path().c_str(), 0755);
    {
        wxInitializer wx;
        wxInitAllImageHandlers();
        wxImage image(320, 200);
        image.SetRGB(wxRect(0, 0, 320, 200), 40, 90, 160);
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8((dir.path() / "start.png").string())));
    }
    const auto script = dir.write("install.sh", "#!/bin/sh\necho installed\n");
    const auto secret = dir.write("secret.txt", "root's only\n");
    ::chmod(secret.c_str(), 0600);
    // A browser that fails after longer than xdg-open took before: it says
    // when it has been asked, and waits that long from then on.
    const auto asked = browsers.path() / "asked";
    const auto browser = browsers.write("x-www-browser", "#!/bin/sh\ntouch '" + asked.string() + "'\nsleep 7\nexit 1\n");
    ::chmod(browser.c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The real xdg-open, with no handlers of the user's own and no desktop
    // session.
    kelm::test::ScopedEnv env;
    env.set("XDG_DATA_HOME", noHandlers.path().string());
    env.set("XDG_CONFIG_HOME", noHandlers.path().string());
    env.unset("XDG_CURRENT_DESKTOP");
    env.unset("DESKTOP_SESSION");
    const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                             "--"};
    struct Case {
        std::string command, reason, shot;
        const char* browser;          // BROWSER, or null for none set
        bool slowBrowser = false;     // the browser above first in PATH
        bool asNobody = false;
    } cases[] = {
        {(dir.path() / "missing").string(), "Не удаётся найти указанный файл.", "error-box.png",
         "kelm-no-such-browser"},
        {script.string(), "Этому файлу не сопоставлена программа для выполнения этого действия.",
         "error-box-no-program.png", "kelm-no-such-browser"},
        {script.string(), "Этому файлу не сопоставлена программа для выполнения этого действия.",
         "error-box-slow-browser.png", nullptr, true},
        {secret.string(), "Отказано в доступе.", "error-box-no-permission.png", "kelm-no-such-browser", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        if (c.asNobody && ::geteuid() != 0) {
            std::printf("%s: needs root to start the launcher as another user\n", c.shot.c_str());
            continue;
        }
        if (c.browser)
            env.set("BROWSER", c.browser);
        else
            env.unset("BROWSER");
        env.set("PATH", c.slowBrowser ? browsers.path().string() + ":" + path : path);
        std::filesystem::remove(asked);
        auto ini = dir.write("Start.ini", "[Main]\nBitmap=start.png\nCaption=Kelm start test\n"
                                          "[Button1]\nType=Command\nCommandText=" + c.command +
                                              "\nPointBegin=10,10\nPointEnd=110,40\n");
        ::chmod(ini.c_str(), 0644);
        kelm::test::GtkProbe probe;
        probe.Export();
        if (c.asNobody)
            probe.AllowUser(65534, 65534);
        pid_t pid = 0;
        const std::string shown =
            ShowWindow(ini.string(), "Kelm start test", pid, c.asNobody ? nobody : std::vector<std::string>{});
        kelm::test::EndsWithTheTest ends(pid);
        ASSERT_NE(shown, "");
        auto window = probe.WaitForSettled([](const ProbeWindow& w) { return w.title == "Kelm start test"; }, 30);
        ASSERT_TRUE(window) << probe.Describe();
        ShellOutput("xdotool mousemove --sync " + std::to_string(window->x + 60) + " " +
                    std::to_string(window->y + 25) + " click 1 2>/dev/null");
        if (c.slowBrowser) {
            // No box while the browser is still trying.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!std::filesystem::exists(asked) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(std::filesystem::exists(asked)) << "xdg-open never asked the browser";
            for (const ProbeWindow& w : probe.Windows())
                EXPECT_TRUE(w.items.empty()) << probe.Describe();
        }
        auto box = probe.WaitForSettled([](const ProbeWindow& w) { return !w.items.empty(); }, 30);
        ASSERT_TRUE(box) << probe.Describe();
        Screenshot(c.shot);
        const std::string shot = (std::filesystem::path(KELM_TEST_OUTPUT) / "start_program_test" / c.shot).string();
        EXPECT_EQ(box->Texts("button"), (std::vector<std::string>{"ОК"})) << box->Describe();
        EXPECT_EQ(box->Texts("label"), (std::vector<std::string>{"Не удаётся открыть \"" + c.command + "\".", c.reason}))
            << box->Describe();
        const auto icons = box->Images(32);
        ASSERT_EQ(icons.size(), 1u) << box->Describe();
        EXPECT_GT(kelm::test::ColoursAt(shot, icons[0]), 8) << "no icon drawn in " << shot;
        ASSERT_NE(box->Find("button", "ОК"), nullptr);
        EXPECT_TRUE(probe.Click(box->title, "ОК")) << probe.Describe();
        EXPECT_TRUE(probe.WaitUntilGone([](const ProbeWindow& w) { return !w.items.empty(); }, 10));
        Stop(pid);
    }
}

namespace {

std::string FirstId(const std::string& text)
{
    std::size_t at = text.find("0x");
    return at == std::string::npos ? std::string() : text.substr(at, text.find_first_of(", \n", at) - at);
}

// Whether the window named `name` is the top window of the screen and has
// the focus, and still is a moment later, within `seconds`.
bool OnTopWithTheFocus(const std::string& name, int seconds)
{
    auto onTop = [&] {
        const std::string active = FirstId(ShellOutput("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null"));
        const std::string stacking = ShellOutput("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
        const std::size_t last = stacking.rfind("0x");
        return !active.empty() && last != std::string::npos && FirstId(stacking.substr(last)) == active &&
               ShellOutput("xdotool getactivewindow getwindowname 2>/dev/null") == name + "\n";
    };
    return kelm::test::HoldsWithin(onTop, seconds, 500);
}

} // namespace

// Dorvik started from the launcher, as a user starts it with a click: its
// wizard, its progress dialog and its outcome come above the launcher, each
// with the focus.
TEST(StartProgram, TheProgramsItStartsShowTheirWindowsAboveIt)
{
    using kelm::test::ProbeWindow;
    KELM_REQUIRE_PG();
    KELM_REQUIRE_DISPLAY();
    TempDir dir, runtime, documents;
    kelm::test::ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", runtime.path().string());
    env.set("XDG_DOCUMENTS_DIR", documents.path().string());
    {
        wxInitializer wx;
        wxInitAllImageHandlers();
        wxImage image(400, 300);
        image.SetRGB(wxRect(0, 0, 400, 300), 40, 90, 160);
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8((dir.path() / "start.png").string())));
    }
    dir.write("sleep.sql", "SELECT pg_sleep(5)");
    const auto kit = dir.write("dorvik.ini",
                               "[START]\nCaptionE=Kelm launcher test\n"
                               "[LOGIN]\nCaptionE=Login\nServer=" + kelm::test::PgHost() + "," +
                                   kelm::test::PgPort() + "\nTrustedConnection=1\n"
                                   "[PATCHDB]\nCaptionE=Patch\nDataBase=postgres\nHideTempDatabaseControls=1\n"
                                   "Step1=Script(postgres, sleep.sql)\nMsgE1=Waiting for the server\n"
                                   "[END]\nCaptionE=Ready\n");
    const auto ini = dir.write("Start.ini", "[Main]\nBitmap=start.png\nCaption=Kelm start test\n"
                                            "[Button1]\nType=Command\nCommandText=" DORVIK_BIN "\nParamText=" +
                                                kit.string() + "\nPointBegin=10,10\nPointEnd=110,40\n");
    kelm::test::GtkProbe probe;
    probe.Export();
    pid_t pid = 0;
    ASSERT_NE(ShowWindow(ini.string(), "Kelm start test", pid), "");
    kelm::test::EndsWithTheTest ends(pid);
    auto launcher = probe.WaitForSettled([](const ProbeWindow& w) { return w.title == "Kelm start test"; }, 30);
    ASSERT_TRUE(launcher) << probe.Describe();
    ShellOutput("xdotool mousemove --sync " + std::to_string(launcher->x + 60) + " " +
                std::to_string(launcher->y + 25) + " click 1 2>/dev/null");

    EXPECT_TRUE(OnTopWithTheFocus("Kelm launcher test", 60));
    ASSERT_TRUE(probe.Click("Kelm launcher test", "Next >", 60)) << probe.Describe();
    ASSERT_TRUE(probe.Click("Login", "Next >")) << probe.Describe();
    ASSERT_TRUE(probe.Click("Patch", "Next >")) << probe.Describe();
    ASSERT_TRUE(probe.Click("Ready", "Finish")) << probe.Describe();
    EXPECT_TRUE(OnTopWithTheFocus("Installation ...", 30));
    Screenshot("dorvik-progress-over-launcher.png");
    auto outcome = probe.WaitForSettled(
        [](const ProbeWindow& w) { return w.Find("label", "The application was successfully installed !"); }, 60);
    ASSERT_TRUE(outcome) << probe.Describe();
    EXPECT_TRUE(OnTopWithTheFocus(outcome->title, 30));
    Screenshot("dorvik-outcome-over-launcher.png");
    EXPECT_TRUE(probe.Click(outcome->title, "OK")) << probe.Describe();
    auto offer = probe.WaitForSettled([](const ProbeWindow& w) { return w.Find("button", "No") != nullptr; }, 30);
    ASSERT_TRUE(offer) << probe.Describe();
    EXPECT_TRUE(probe.Click(offer->title, "No")) << probe.Describe();
    Stop(pid);
}
