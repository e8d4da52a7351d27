// The dorvik program as a user starts it: a quiet run of a small kit shows
// the main window and the progress dialog, writes its log and exits with
// its status; a second start exits 4 and raises the first.
#include "tests/common/gtkprobe.h"
#include "tests/common/testsupport.h"
#include "tests/installer/pgtestutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using kelm::test::ShellOutput;

namespace {

pid_t Start(const std::vector<std::string>& args, const std::string& errFile = {})
{
    std::vector<char*> argv{const_cast<char*>(DORVIK_BIN)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, DORVIK_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status, or -1 when the program does not end in time.
int WaitExit(pid_t pid, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

class DorvikGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        KELM_REQUIRE_DISPLAY();
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home.path() / "Documents").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        out = std::filesystem::path(KELM_TEST_OUTPUT) / "installer_dorvik_gui_test";
        std::filesystem::create_directories(out);
    }
    std::string Kit(const std::string& steps)
    {
        kit.write("ok.sql", "SELECT 1");
        return kit.write("dorvik.ini", "[MAINWINDOW]\nText1E=Kelm database\nText2E=Demo installation\n"
                                       "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                                           "\nTrustedConnection=1\n"
                                           "[PATCHDB]\nSectionDescriptionE=Demo patch\n" + steps)
            .string();
    }
    // A kit whose wizard has a database page; `start` and `database` are
    // more keys of those sections.
    std::string WizardKit(const std::string& name, const std::string& start = {}, const std::string& database = {})
    {
        const std::filesystem::path data = kit.path() / "data";
        std::filesystem::create_directories(data);
        kit.write("ok.sql", "SELECT 1");
        return kit.write("dorvik.ini",
                         "[START]\nCaptionE=Kelm test installation\nCaptionR=Тестовая установка Kelm\n" + start +
                             "[LOGIN]\nCaptionE=Login\nCaptionR=Подключение\nServer=" + kelm::test::PgHost() + "," +
                             kelm::test::PgPort() + "\nTrustedConnection=1\n"
                             "[KELM_DORVIK]\nCaptionE=Kelm database\nCaptionR=База данных Kelm\nDataBase=" + name +
                             "\nPathData=" + data.string() + "\nPathData2=" + data.string() + "\nNeedDiskSpace=1M\n"
                             "bcp_Step1=Script(postgres, ok.sql)\n" +
                             database)
            .string();
    }
    std::string Log() { return kelm::test::readFile(home.path() / "Documents/Varnholt Inc/Orvo-Dorvik.log"); }
    // Clicks `button` of the window `owner` until the window `title` shows
    // (a click while a page still settles may be lost), and returns it as
    // the user sees it once the window manager has framed it.
    std::optional<kelm::test::ProbeWindow> OpenByClick(kelm::test::GtkProbe& probe, const std::string& owner,
                                                       const std::string& button, const std::string& title)
    {
        auto titled = [&](const kelm::test::ProbeWindow& w) { return w.title == title; };
        std::optional<kelm::test::ProbeWindow> window;
        for (int attempt = 0; attempt < 4 && !window; ++attempt) {
            if (!probe.Click(owner, button, 60))
                return std::nullopt;
            window = probe.WaitForSettled(titled, 10);
        }
        if (!window)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return probe.WaitForSettled(titled, 10);
    }
    void Shot(const std::string& name)
    {
        std::filesystem::remove(out / name);
        ShellOutput("import -window root '" + (out / name).string() + "'");
        std::printf("screenshot: %s\n", (out / name).c_str());
    }

    kelm::test::TempDir home, kit;
    std::filesystem::path out;
};

} // namespace

TEST_F(DorvikGui, QuietRunShowsItsProgressAndASecondStartExitsFour)
{
    // The run waits on a lock the test holds, so the second start comes while
    // the first still runs, however slowly a loaded machine starts either.
    kelm::test::PgDatabase db("guiquiet");
    db.exec("CREATE TABLE locked (id int)");
    kit.write("wait.sql", "SELECT count(*) FROM locked");
    std::string ini = Kit("Step1=Script(" + db.name() + ", wait.sql)\nMsgE1=Waiting for the server\n");
    std::optional<kelm::test::LockHolder> holder;
    holder.emplace(db.name(), "LOCK TABLE locked IN ACCESS EXCLUSIVE MODE", 0);
    pid_t first = Start({"-quite", ini});
    ASSERT_GT(first, 0);
    kelm::test::EndsWithTheTest endsFirst(first);
    bool shown = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        shown = ShellOutput("xwininfo -root -tree 2>/dev/null").find("Installation ...") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::filesystem::remove(out / "quiet-run.png");
    ShellOutput("import -window root '" + (out / "quiet-run.png").string() + "'");
    EXPECT_TRUE(std::filesystem::exists(out / "quiet-run.png"));
    std::printf("screenshot: %s\n", (out / "quiet-run.png").c_str());

    ASSERT_TRUE(holder->WaitForWaiter(120)) << "the first run never reached its step\n" << Log();
    std::string err = (home / "second.err").string();
    pid_t second = Start({"-quite", ini}, err);
    EXPECT_EQ(WaitExit(second, std::chrono::seconds(20)), 4);
    std::string line = kelm::test::readFile(err);
    EXPECT_NE(line.find("already running"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);

    holder.reset();
    EXPECT_EQ(WaitExit(first, std::chrono::seconds(120)), 0);
    std::string log = Log();
    EXPECT_NE(log.find("STEP  1 = Script(" + db.name() + ", wait.sql)"), std::string::npos) << log;
    EXPECT_NE(log.find("INSTALL STATUS : SUCCESS\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("BEGIN LOG"), log.rfind("BEGIN LOG")); // the second start wrote nothing
    EXPECT_NE(log.find("VER_DORVIK    =PRODUCT : "), std::string::npos) << log;
    EXPECT_NE(log.find("VER_DMO       =DMOLIBINFO : 8.0.0; PRODUCT : "), std::string::npos) << log;
}

TEST_F(DorvikGui, RunsThatEndAtOnceDoNotHang)
{
    struct Case {
        const char* steps;
        int status;
    } cases[] = {
        {"", 2},                                    // no step: no kit, before any page
        {"Step1=Script(postgres, ok.sql)\n", 0},    // over before the dialog shows
        {"Step1=Script(postgres, none.sql)\n", 2},  // fails at once
    };
    for (const auto& c : cases) {
        pid_t pid = Start({"-QUITE", Kit(c.steps)});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExit(pid, std::chrono::seconds(30)), c.status) << c.steps;
    }
    // A missing INI in quiet mode fails without asking.
    pid_t pid = Start({(kit.path() / "missing.ini").string(), "-quite"});
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(30)), 2);
    EXPECT_NE(Log().find("Can not load data from ini-file !"), std::string::npos);
}

namespace {

// The program's top-level windows that the X server shows, by X id (hex,
// as xwininfo writes it) and name.
std::vector<std::pair<std::string, std::string>> ShownWindows(pid_t pid)
{
    std::vector<std::pair<std::string, std::string>> windows;
    std::istringstream ids(ShellOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
        std::string name = ShellOutput("xdotool getwindowname " + id + " 2>/dev/null");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
        windows.emplace_back(hex, name);
    }
    return windows;
}

// The window manager's stacking of the managed windows, bottom first, and
// the window with the focus, as the root window publishes them (ids in
// hex, as xprop and ShownWindows write them).
std::vector<std::string> Stacking()
{
    std::string line = ShellOutput("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    std::vector<std::string> ids;
    for (std::size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2))
        ids.push_back(line.substr(at, line.find_first_of(", \n", at) - at));
    return ids;
}

std::string ActiveWindow()
{
    std::string line = ShellOutput("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    std::size_t at = line.find("0x");
    return at == std::string::npos ? std::string() : line.substr(at, line.find_first_of(", \n", at) - at);
}

std::string Describe(const std::vector<std::string>& ids)
{
    std::string text;
    for (const auto& id : ids)
        text += (text.empty() ? "" : ", ") + id;
    return "stacking [" + text + "], focus " + ActiveWindow();
}

// Whether `window` is the top window of the screen and has the focus, and
// still is a moment later, within `seconds`.
bool OnTopWithTheFocus(const std::string& window, int seconds)
{
    auto onTop = [&] {
        auto ids = Stacking();
        return !ids.empty() && ids.back() == window && ActiveWindow() == window;
    };
    return kelm::test::HoldsWithin(onTop, seconds, 700);
}

// The frame and the wizard of a started Dorvik, once both are shown.
bool FrameAndWizard(pid_t pid, std::string& frame, std::string& wizard)
{
    frame.clear();
    wizard.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((frame.empty() || wizard.empty()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const auto& [id, name] : ShownWindows(pid))
            (name == "Database Installer" ? frame : wizard) = id;
    }
    return !frame.empty() && !wizard.empty();
}

} // namespace

// The wizard is a modal window over the full-screen frame: on a desktop
// with a window manager it opens above the frame with the focus, at every
// start, however the two windows' mapping races.
namespace {

// Where the window with that X id lies on the screen: x, y, width, height.
std::vector<int> Geometry(const std::string& id)
{
    const std::string info = ShellOutput("xwininfo -id " + id + " 2>/dev/null");
    std::vector<int> geometry;
    for (const char* key : {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
        const std::size_t at = info.find(key);
        if (at == std::string::npos)
            return {};
        geometry.push_back(std::atoi(info.c_str() + at + std::strlen(key)));
    }
    return geometry;
}

// Whether the window's centre lies within a title bar's height of the other's.
bool CentredOver(const std::string& window, const std::string& over)
{
    const auto w = Geometry(window), o = Geometry(over);
    return w.size() == 4 && o.size() == 4 && std::abs((w[0] + w[2] / 2) - (o[0] + o[2] / 2)) <= 40 &&
           std::abs((w[1] + w[3] / 2) - (o[1] + o[3] / 2)) <= 40;
}

} // namespace

TEST_F(DorvikGui, TheWizardOpensAboveItsFrameWithTheFocusAtEveryStart)
{
    std::string ini = Kit("Step1=Script(postgres, ok.sql)\n");
    int onTop = 0, centred = 0;
    std::string failures;
    for (int start = 1; start <= 10; ++start) {
        pid_t pid = Start({ini});
        ASSERT_GT(pid, 0);
        kelm::test::EndsWithTheTest ends(pid);
        std::string frame, wizard;
        ASSERT_TRUE(FrameAndWizard(pid, frame, wizard)) << "start " << start;
        if (OnTopWithTheFocus(wizard, 10))
            ++onTop;
        else
            failures += "start " + std::to_string(start) + ": frame " + frame + ", wizard " + wizard + ", " +
                        Describe(Stacking()) + "\n";
        // Over the middle of its frame, where the window manager's own
        // placement may not leave it.
        if (kelm::test::HoldsWithin([&] { return CentredOver(wizard, frame); }, 10, 1000))
            ++centred;
        else
            failures += "start " + std::to_string(start) + ": the wizard is not centred over its frame\n";
        if (start == 1) {
            std::filesystem::remove(out / "wizard-over-frame.png");
            ShellOutput("import -window root '" + (out / "wizard-over-frame.png").string() + "'");
            std::printf("screenshot: %s\n", (out / "wizard-over-frame.png").c_str());
        }
        kill(pid, SIGKILL);
        WaitExit(pid, std::chrono::seconds(10));
    }
    EXPECT_EQ(onTop, 10) << failures;
    EXPECT_EQ(centred, 10) << failures;
}

// Another program's window put over the wizard: starting Dorvik again
// brings the wizard back to the front with the focus.
TEST_F(DorvikGui, ASecondStartBringsTheWizardToTheFront)
{
    std::string ini = Kit("Step1=Script(postgres, ok.sql)\n");
    pid_t first = Start({ini});
    ASSERT_GT(first, 0);
    kelm::test::EndsWithTheTest ends(first);
    std::string frame, wizard;
    ASSERT_TRUE(FrameAndWizard(first, frame, wizard));
    ASSERT_TRUE(OnTopWithTheFocus(wizard, 10)) << Describe(Stacking());

    // A window the user opened since, on top and with the focus.
    pid_t other = 0;
    {
        std::vector<std::string> args{"xmessage", "-name", "other", "-center", "Another program"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawnp(&other, "xmessage", nullptr, nullptr, argv.data(), environ), 0);
    }
    kelm::test::EndsWithTheTest endsOther(other);
    std::string otherId;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (otherId.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string id = ShellOutput("xdotool search --onlyvisible --classname '^other$' 2>/dev/null");
        if (id.find('\n') != std::string::npos) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id.substr(0, id.find('\n'))));
            otherId = hex;
        }
    }
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(OnTopWithTheFocus(otherId, 10)) << Describe(Stacking());

    EXPECT_EQ(WaitExit(Start({ini}), std::chrono::seconds(20)), 4);
    EXPECT_TRUE(OnTopWithTheFocus(wizard, 10)) << Describe(Stacking());
    std::filesystem::remove(out / "second-start.png");
    ShellOutput("import -window root '" + (out / "second-start.png").string() + "'");
    std::printf("screenshot: %s\n", (out / "second-start.png").c_str());
    kill(other, SIGKILL);
    WaitExit(other, std::chrono::seconds(10));
    kill(first, SIGKILL);
    WaitExit(first, std::chrono::seconds(10));
}

// The maintenance dialog opened from the database page of the running
// program, in Russian, whose texts are the longest: laid out whole by the
// time the window manager shows it (each button at least as tall as a
// line of text, each control inside the window) and centred on the wizard.
TEST_F(DorvikGui, TheMaintenanceDialogOpensWholeOverTheWizard)
{
    using kelm::test::ProbeWindow;
    kelm::test::GtkProbe probe;
    probe.Export();
    const std::string ini = WizardKit("kelm_maintenance", "DefaultLanguage=1\n", "EnableDorvik=1\n");
    pid_t pid = Start({ini});
    ASSERT_GT(pid, 0);
    kelm::test::EndsWithTheTest ends(pid);
    ASSERT_TRUE(probe.Click("Тестовая установка Kelm", "Далее >", 60)) << probe.Describe();
    ASSERT_TRUE(probe.Click("Подключение", "Далее >")) << probe.Describe();
    auto dialog = OpenByClick(probe, "База данных Kelm", "Обслуживание БД ...", "Обслуживание БД");
    ASSERT_TRUE(dialog) << probe.Describe();
    Shot("maintenance-russian.png");

    int line = 0;
    for (const auto& item : dialog->items)
        if (item.kind == "label" && !item.text.empty())
            line = std::max(line, item.height);
    ASSERT_GT(line, 0) << dialog->Describe();
    EXPECT_NE(dialog->Find("button", "ОК"), nullptr) << dialog->Describe();
    EXPECT_NE(dialog->Find("button", "Отказ"), nullptr) << dialog->Describe();
    std::vector<kelm::test::ProbeItem> lists; // the hour, day and hour lists, in order
    for (const auto& item : dialog->items) {
        if (item.kind == "button")
            EXPECT_GE(item.height, line) << item.text << " in " << dialog->Describe();
        if (item.kind == "button" && item.text.empty())
            lists.push_back(item);
    }
    // The weekly hour as wide as the daily one: the same hours, none cut.
    ASSERT_EQ(lists.size(), 3u) << dialog->Describe();
    EXPECT_GE(lists[2].width, lists[0].width);
    for (const auto& item : dialog->items)
        EXPECT_TRUE(item.x >= dialog->x && item.y >= dialog->y && item.x + item.width <= dialog->x + dialog->width &&
                    item.y + item.height <= dialog->y + dialog->height)
            << item.kind << " " << item.text << " outside " << dialog->Describe();
    auto wizard = probe.WaitForSettled([](const ProbeWindow& w) { return w.title == "База данных Kelm"; }, 10);
    ASSERT_TRUE(wizard);
    EXPECT_LE(std::abs((dialog->x + dialog->width / 2) - (wizard->x + wizard->width / 2)), 30);
    EXPECT_LE(std::abs((dialog->y + dialog->height / 2) - (wizard->y + wizard->height / 2)), 30);
    kill(pid, SIGKILL);
    WaitExit(pid, std::chrono::seconds(10));
}

namespace {

// Each item of the window lies whole inside it.
::testing::AssertionResult AllInside(const kelm::test::ProbeWindow& w)
{
    for (const auto& item : w.items)
        if (item.width > 0 && !(item.x >= w.x && item.y >= w.y && item.x + item.width <= w.x + w.width &&
                                item.y + item.height <= w.y + w.height))
            return ::testing::AssertionFailure()
                   << item.kind << " \"" << item.text << "\" at " << item.x << "," << item.y << " " << item.width << "x"
                   << item.height << " outside " << w.width << "x" << w.height << "+" << w.x << "+" << w.y;
    return ::testing::AssertionSuccess();
}

} // namespace

// The database page of the running program, in Russian, at the size the
// sheet opens with: both folders' free and needed space shown whole. Its
// folder chooser opens large enough to show a tree of folders, centred on
// the wizard.
TEST_F(DorvikGui, TheDatabasePageAndItsFolderChooserOpenWhole)
{
    using kelm::test::ProbeWindow;
    kelm::test::GtkProbe probe;
    probe.Export();
    // The demo kit's wizard, on the test's server and folders.
    std::string text = kelm::test::readFile(KELM_DEMO_DORVIK_INI);
    auto replace = [&](const std::string& from, const std::string& to) {
        auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // The data folder the kit leaves to the user's data folder.
    std::filesystem::create_directories(home.path() / "data/kelm/data");
    replace("Server=(local)", "Server=" + kelm::test::PgHost() + "," + kelm::test::PgPort());
    replace("DataBase=kelm_demo", "DataBase=kelm_whole");
    const std::string ini = kit.write("dorvik.ini", text).string();
    pid_t pid = Start({ini});
    ASSERT_GT(pid, 0);
    kelm::test::EndsWithTheTest ends(pid);
    ASSERT_TRUE(probe.Click("Установка демонстрационной базы данных Kelm", "Далее >", 60)) << probe.Describe();
    ASSERT_TRUE(probe.Click("Подключение к серверу", "Далее >")) << probe.Describe();
    auto figures = [](const ProbeWindow& w) {
        int shown = 0;
        for (const auto& item : w.items)
            shown += item.kind == "label" && item.text.size() > 2 && item.text.substr(item.text.size() - 2) == " M";
        return shown;
    };
    auto page = probe.WaitForSettled(
        [&](const ProbeWindow& w) { return w.title == "Демонстрационная база данных Kelm" && figures(w) == 4; }, 60);
    ASSERT_TRUE(page) << probe.Describe();
    // As the user sees it once the window manager has framed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    page = probe.WaitForSettled([](const ProbeWindow& w) { return w.title == "Демонстрационная база данных Kelm"; }, 10);
    ASSERT_TRUE(page);
    Shot("database-page-russian.png");
    EXPECT_EQ(figures(*page), 4) << page->Describe();
    const auto labels = page->Texts("label");
    for (const char* label : {"Доступно :", "Необходимо :"})
        EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 2) << label << " in " << page->Describe();
    EXPECT_TRUE(AllInside(*page)) << page->Describe();
    // Every text of the page shows above the sheet's buttons, not under them,
    // and is drawn: more colours than the background in its place.
    const auto* back = page->Find("button", "< Назад");
    ASSERT_NE(back, nullptr) << page->Describe();
    for (const auto& item : page->items)
        if (item.kind == "label" && !item.text.empty()) {
            EXPECT_LE(item.y + item.height, back->y) << item.text << " under the buttons in " << page->Describe();
            EXPECT_GT(kelm::test::ColoursAt(out / "database-page-russian.png", item), 2)
                << item.text << " not drawn in " << (out / "database-page-russian.png");
        }
    // And the sheet opens over its frame, not in a corner of the screen.
    auto frame = probe.WaitForSettled([](const ProbeWindow& w) { return w.title == "Установка базы данных"; }, 10);
    ASSERT_TRUE(frame) << probe.Describe();
    EXPECT_LE(std::abs((page->x + page->width / 2) - (frame->x + frame->width / 2)), 40);
    EXPECT_LE(std::abs((page->y + page->height / 2) - (frame->y + frame->height / 2)), 40);

    auto chooser = OpenByClick(probe, "Демонстрационная база данных Kelm", "...", "Выбор каталога");
    ASSERT_TRUE(chooser) << probe.Describe();
    Shot("folder-chooser-size.png");
    // Room for a tree of folders: a score of rows, not one.
    EXPECT_GE(chooser->width, 400) << chooser->width << "x" << chooser->height;
    EXPECT_GE(chooser->height, 400) << chooser->width << "x" << chooser->height;
    EXPECT_TRUE(AllInside(*chooser)) << chooser->Describe();
    page = probe.WaitForSettled([](const ProbeWindow& w) { return w.title == "Демонстрационная база данных Kelm"; }, 10);
    ASSERT_TRUE(page);
    // Centred on the wizard, give or take the height of a title bar.
    EXPECT_LE(std::abs((chooser->x + chooser->width / 2) - (page->x + page->width / 2)), 40);
    EXPECT_LE(std::abs((chooser->y + chooser->height / 2) - (page->y + page->height / 2)), 40);
    kill(pid, SIGKILL);
    WaitExit(pid, std::chrono::seconds(10));
}

// The toolkit's own words follow the language the start page chooses: the
// Cancel question, with its question icon, and the folder chooser of the
// database page speak English first and Russian once Russian is chosen. No
// keeps the wizard; Yes at last ends the run as cancelled.
TEST_F(DorvikGui, TheToolkitsWordsFollowTheLanguageOfTheStartPage)
{
    using kelm::test::ProbeWindow;
    kelm::test::GtkProbe probe;
    probe.Export();
    const std::string ini = WizardKit("kelm_language");
    pid_t pid = Start({ini});
    ASSERT_GT(pid, 0);
    kelm::test::EndsWithTheTest ends(pid);
    auto shot = [&](const std::string& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::filesystem::remove(out / name);
        ShellOutput("import -window root '" + (out / name).string() + "'");
        std::printf("screenshot: %s\n", (out / name).c_str());
        return out / name;
    };
    struct Language {
        const char* name;
        const char* start;
        const char* login;
        const char* database;
        const char* next;
        const char* back;
        const char* cancel;
        std::vector<std::string> answers;
        const char* no;
        const char* chooser;
        std::vector<std::string> chooserButtons;
    } languages[] = {
        {"english", "Kelm test installation", "Login", "Kelm database", "Next >", "< Back", "Cancel",
         {"No", "Yes"}, "No", "Choose folder", {"Cancel", "OK"}},
        {"russian", "Тестовая установка Kelm", "Подключение", "База данных Kelm", "Далее >", "< Назад", "Отказ",
         {"Да", "Нет"}, "Нет", "Выбор каталога", {"ОК", "Отменить"}},
    };
    for (const Language& l : languages) {
        SCOPED_TRACE(l.name);
        ASSERT_TRUE(probe.Click(l.start, l.cancel, 60)) << probe.Describe();
        auto question = probe.WaitForSettled([&](const ProbeWindow& w) { return w.Find("button", l.no) != nullptr; }, 30);
        ASSERT_TRUE(question) << probe.Describe();
        const auto picture = shot("question-" + std::string(l.name) + ".png");
        EXPECT_EQ(question->SortedTexts("button"), l.answers) << question->Describe();
        const auto icons = question->Images(32);
        ASSERT_EQ(icons.size(), 1u) << question->Describe();
        EXPECT_GT(kelm::test::ColoursAt(picture, icons[0]), 8) << "no icon drawn in " << picture;
        ASSERT_TRUE(probe.Click(question->title, l.no));
        ASSERT_TRUE(probe.WaitUntilGone([&](const ProbeWindow& w) { return w.Find("button", l.no); }, 10));

        ASSERT_TRUE(probe.Click(l.start, l.next)) << probe.Describe();
        ASSERT_TRUE(probe.Click(l.login, l.next)) << probe.Describe();
        // A click while the page still settles may be lost: again until the chooser shows.
        std::optional<ProbeWindow> chooser;
        for (int attempt = 0; attempt < 4 && !chooser; ++attempt) {
            ASSERT_TRUE(probe.Click(l.database, "...", 60)) << probe.Describe();
            chooser = probe.WaitForSettled([&](const ProbeWindow& w) { return w.title == l.chooser; }, 10);
        }
        ASSERT_TRUE(chooser) << probe.Describe();
        shot("folder-chooser-" + std::string(l.name) + ".png");
        EXPECT_EQ(chooser->SortedTexts("button"), l.chooserButtons) << chooser->Describe();
        ASSERT_TRUE(probe.Click(l.chooser, l.chooserButtons[0])) << chooser->Describe();
        ASSERT_TRUE(probe.WaitUntilGone([&](const ProbeWindow& w) { return w.title == l.chooser; }, 10));

        ASSERT_TRUE(probe.Click(l.database, l.back));
        ASSERT_TRUE(probe.Click(l.login, l.back));
        if (std::string(l.name) == "english") {
            ASSERT_TRUE(probe.Click(l.start, "Russian")) << probe.Describe();
        }
    }
    ASSERT_TRUE(probe.Click("Тестовая установка Kelm", "Отказ"));
    ASSERT_TRUE(probe.Click("Dorvik", "Да")) << probe.Describe();
    // The outcome with its information icon, then the offer of the log.
    auto outcome = probe.WaitForSettled([](const ProbeWindow& w) { return w.Find("button", "ОК") != nullptr; }, 30);
    ASSERT_TRUE(outcome) << probe.Describe();
    const auto picture = shot("outcome-russian.png");
    const auto icons = outcome->Images(32);
    ASSERT_EQ(icons.size(), 1u) << outcome->Describe();
    EXPECT_GT(kelm::test::ColoursAt(picture, icons[0]), 8) << "no icon drawn in " << picture;
    EXPECT_TRUE(probe.Click(outcome->title, "ОК")) << probe.Describe();
    auto offer = probe.WaitForSettled([](const ProbeWindow& w) { return w.Find("button", "Нет") != nullptr; }, 30);
    ASSERT_TRUE(offer) << probe.Describe();
    EXPECT_TRUE(probe.Click(offer->title, "Нет")) << probe.Describe();
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(30)), 3);
}

// A kit that names nothing to install, or whose section list is cut, started
// as the user starts it: the error box opens over the frame with the focus,
// in the kit's language where it can be read, before any page; then the
// failed outcome and the log offer, and the program exits 2.
TEST_F(DorvikGui, AKitThatNamesNothingToInstallShowsItsErrorAndExitsTwo)
{
    using kelm::test::ProbeWindow;
    kelm::test::GtkProbe probe;
    probe.Export();
    const std::string login = "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                              "\nTrustedConnection=1\n";
    struct Case {
        const char* name;
        std::string ini;
        const char* error;  // the error box's title and the start of its text
        const char* text;
        const char* ok;
        const char* outcome; // the outcome's text, then the offer's No
        const char* no;
        const char* logLine;
    } cases[] = {
        {"nothing-russian",
         "[START]\nDefaultLanguage=1\nCaptionR=Тестовая установка Kelm\n[MAINWINDOW]\nText1R=Kelm\n" + login +
             "[END]\nCaptionR=Готово\n",
         "Ошибка", "Нечего устанавливать : в ini-файле нет секции DORVIK или PATCHDB !", "ОК",
         "Установка завершилась неудачно !", "Нет",
         "Nothing to install : no DORVIK or PATCHDB section in ini-file !"},
        {"cut-english", "[START]\nCaptionE=Kelm test installation\n" + login + "[KELM_DORV", "Error",
         "File not found or corrupted", "OK", "Installation failed !", "No",
         "Can not load data from ini-file !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe.Clear();
        std::filesystem::remove(home.path() / "Documents/Varnholt Inc/Orvo-Dorvik.log");
        const std::string ini = kit.write("dorvik.ini", c.ini).string();
        pid_t pid = Start({ini});
        ASSERT_GT(pid, 0);
        kelm::test::EndsWithTheTest ends(pid);
        auto box = probe.WaitForSettled(
            [&](const ProbeWindow& w) {
                for (const auto& label : w.Texts("label"))
                    if (label.rfind(c.text, 0) == 0)
                        return w.title == c.error;
                return false;
            },
            60);
        ASSERT_TRUE(box) << probe.Describe();
        EXPECT_EQ(box->Texts("label"), (std::vector<std::string>{std::string(c.text) + " :", ini})) << box->Describe();
        // Over the full-screen frame with the focus, and no wizard anywhere.
        std::string boxId;
        for (const auto& [id, name] : ShownWindows(pid))
            if (name == c.error)
                boxId = id;
        ASSERT_FALSE(boxId.empty());
        EXPECT_TRUE(OnTopWithTheFocus(boxId, 10)) << Describe(Stacking());
        EXPECT_EQ(ShownWindows(pid).size(), 2u) << probe.Describe();
        std::filesystem::remove(out / (std::string(c.name) + ".png"));
        ShellOutput("import -window root '" + (out / (std::string(c.name) + ".png")).string() + "'");
        std::printf("screenshot: %s\n", (out / (std::string(c.name) + ".png")).c_str());

        ASSERT_TRUE(probe.Click(c.error, c.ok)) << probe.Describe();
        auto outcome = probe.WaitForSettled(
            [&](const ProbeWindow& w) { return w.Find("label", c.outcome) && w.Find("button", c.ok); }, 30);
        ASSERT_TRUE(outcome) << probe.Describe();
        ASSERT_TRUE(probe.Click(outcome->title, c.ok)) << probe.Describe();
        auto offer = probe.WaitForSettled([&](const ProbeWindow& w) { return w.Find("button", c.no); }, 30);
        ASSERT_TRUE(offer) << probe.Describe();
        ASSERT_TRUE(probe.Click(offer->title, c.no)) << probe.Describe();
        EXPECT_EQ(WaitExit(pid, std::chrono::seconds(30)), 2);
        const std::string log = Log();
        EXPECT_NE(log.find(std::string(c.logLine) + " : " + ini), std::string::npos) << log;
        EXPECT_NE(log.find("INSTALL STATUS : FAILED"), std::string::npos) << log;
        EXPECT_EQ(log.find("BEGIN SECTION"), std::string::npos) << log;
    }
}

// The user confirms Cancel in the progress dialog while the run's statement
// waits on a lock another session holds: the program stops the statement
// on the server and ends as cancelled while that session still holds its
// lock, and the database is as it was.
TEST_F(DorvikGui, CancelInTheProgressDialogStopsTheStatementTheRunWaitsOn)
{
    using kelm::test::ProbeWindow;
    kelm::test::PgDatabase db("guicancel");
    db.exec("CREATE TABLE locked (id int PRIMARY KEY, v text); INSERT INTO locked VALUES (1, 'one')");
    kit.write("wait.sql", "UPDATE locked SET v = 'changed'");
    const std::string ini =
        kit.write("dorvik.ini", "[START]\nCaptionE=Kelm test installation\n[LOGIN]\nCaptionE=Login\nServer=" +
                                    kelm::test::PgHost() + "," + kelm::test::PgPort() +
                                    "\nTrustedConnection=1\n[PATCHDB]\nCaptionE=Kelm patch\nDataBase=" + db.name() +
                                    "\nPathData=" + kit.path().string() + "\nPathData2=" + kit.path().string() +
                                    "\nStep1=Script(" + db.name() + ", wait.sql)\nMsgE1=Changing the rows\n")
            .string();
    const auto before = kelm::test::Fingerprint(db);
    kelm::test::GtkProbe probe;
    probe.Export();
    bool held = false;
    int status = -1;
    {
        // Held as long as the test needs it, however long a loaded machine
        // takes to walk the wizard: a failure ends the test, which lets go.
        kelm::test::LockHolder holder(db.name(), "LOCK TABLE locked IN ACCESS EXCLUSIVE MODE", 0);
        pid_t pid = Start({ini});
        ASSERT_GT(pid, 0);
        kelm::test::EndsWithTheTest ends(pid);
        auto withButton = [&](const char* button, int seconds) {
            return probe.WaitFor([&](const ProbeWindow& w) {
                const auto* item = w.Find("button", button);
                return item && item->sensitive;
            }, seconds);
        };
        // Through the pages as a user goes: Next until Finish, each once the
        // page it was pressed on has gone.
        bool finished = false;
        std::string pressedOn;
        for (int page = 0; page < 8 && !finished; ++page) {
            auto shown = probe.WaitFor([&](const ProbeWindow& w) {
                if (w.title == pressedOn)
                    return false;
                for (const char* button : {"Finish", "Next >"})
                    if (const auto* item = w.Find("button", button); item && item->sensitive)
                        return true;
                return false;
            }, 120);
            ASSERT_TRUE(shown) << probe.Describe();
            pressedOn = shown->title;
            const char* button = shown->Find("button", "Finish") ? "Finish" : "Next >";
            // A click while the page still settles may be lost: again until it goes.
            bool gone = false;
            for (int attempt = 0; attempt < 4 && !gone; ++attempt) {
                ASSERT_TRUE(probe.Click(pressedOn, button)) << probe.Describe();
                gone = probe.WaitUntilGone([&](const ProbeWindow& w) {
                    return w.title == pressedOn && w.Find("button", button);
                }, 10);
            }
            ASSERT_TRUE(gone) << button << " on \"" << pressedOn << "\" did nothing\n" << probe.Describe();
            finished = std::string(button) == "Finish";
        }
        ASSERT_TRUE(finished) << probe.Describe();
        ASSERT_TRUE(holder.WaitForWaiter(120)) << "the run never waited on the lock\n" << probe.Describe();
        auto progress = probe.WaitForSettled([](const ProbeWindow& w) { return w.Find("button", "Cancel") && w.Find("label", "Changing the rows"); }, 30);
        ASSERT_TRUE(progress) << probe.Describe();
        ASSERT_TRUE(probe.Click(progress->title, "Cancel")) << probe.Describe();
        auto question = withButton("Yes", 30);
        ASSERT_TRUE(question) << probe.Describe();
        ASSERT_TRUE(probe.Click(question->title, "Yes")) << probe.Describe();
        auto outcome = probe.WaitForSettled([](const ProbeWindow& w) { return w.Find("button", "OK") != nullptr; }, 30);
        ASSERT_TRUE(outcome) << probe.Describe();
        std::filesystem::remove(out / "cancelled-run.png");
        ShellOutput("import -window root '" + (out / "cancelled-run.png").string() + "'");
        std::printf("screenshot: %s\n", (out / "cancelled-run.png").c_str());
        held = holder.Holds();
        ASSERT_TRUE(probe.Click(outcome->title, "OK")) << probe.Describe();
        auto offer = withButton("No", 30);
        ASSERT_TRUE(offer) << probe.Describe();
        ASSERT_TRUE(probe.Click(offer->title, "No")) << probe.Describe();
        status = WaitExit(pid, std::chrono::seconds(30));
    }
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(held) << "the run ended only when the other session let go";
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR 1 = Terminated by user..."), std::string::npos) << log;
    EXPECT_NE(log.find("Installation was terminated by user"), std::string::npos) << log;
    EXPECT_EQ(kelm::test::Fingerprint(db), before);
}
