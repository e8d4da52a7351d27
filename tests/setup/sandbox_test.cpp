// setup and uninstall end to end in a sandbox: the real programs install
// the demo client kit, install it again over itself and remove it.
#include "tests/setup/sandbox.h"

#include "resources/setup/setupstrings.h"
#include "setup/appini.h"
#include "setup/setupapp.h"
#include "winapi/process.h"
#include "winapi/settings/registry.h"

#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <chrono>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using kelm::test::readFile;
using kelm::test::ScopedEnv;
using kelm::test::SetupSandbox;

namespace {

const std::string kGuidKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F1C2B7A-3D4E-4A5B-9C8D-0E1F2A3B4C5D}";

std::map<std::string, std::string> DesktopEntry(const std::string& path)
{
    std::map<std::string, std::string> entry;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos)
            entry[line.substr(0, eq)] = line.substr(eq + 1);
    return entry;
}

// name -> driver description, as the driver manager lists data sources.
std::map<std::string, std::string> DataSources()
{
    std::map<std::string, std::string> sources;
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[256], description[256];
    SQLSMALLINT n1 = 0, n2 = 0;
    for (SQLUSMALLINT dir = SQL_FETCH_FIRST_SYSTEM;
         SQL_SUCCEEDED(SQLDataSources(env, dir, name, sizeof name, &n1, description, sizeof description, &n2));
         dir = SQL_FETCH_NEXT)
        sources[reinterpret_cast<char*>(name)] = reinterpret_cast<char*>(description);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return sources;
}

// Every BEGIN LOG has its END LOG, blocks nest and none is left open.
void ExpectBlocksIntact(const std::string& log, int blocks)
{
    int depth = 0, begun = 0;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN LOG", 0) == 0) {
            ++depth;
            ++begun;
        } else if (line.rfind("END LOG", 0) == 0) {
            EXPECT_GT(depth, 0);
            --depth;
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(begun, blocks);
}

TEST(SetupSandboxRun, SilentInstallReinstallAndRemoval)
{
    SetupSandbox box;
    box.RegisterClient();
    const std::string folder = box.InstallFolder();

    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();
    for (const char* name : {"License_agr.txt", "kelm.svg", "App.ini", "Files.dat", "uninstall"})
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    EXPECT_EQ(readFile(folder + "/Files.dat"), "kelm.svg\r\nLicense_agr.txt\r\nApp.ini\r\n");
    EXPECT_EQ(readFile(folder + "/App.ini"), readFile(box.Kit() + "/App.ini"));

    auto entry = DesktopEntry(box.Group() + "/Tarnwick.desktop");
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "Tarnwick");
    // Filed in the desktop's menu where Tarnwick's own entry is.
    EXPECT_EQ(entry["Categories"],
              DesktopEntry(std::string(KELM_SOURCE_DIR) + "/resources/tarnwick/tarnwick.desktop.in")["Categories"]);
    EXPECT_NE(entry["Categories"], "");
    EXPECT_EQ(entry["Exec"], box.ClientFolder() + "/OrvoExec -d:KelmDemo");
    EXPECT_EQ(entry["Icon"], folder + "/kelm.svg");
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        EXPECT_EQ(SetupSandbox::Run({"/usr/bin/desktop-file-validate", box.Group() + "/Tarnwick.desktop"}), 0);
    }

    std::vector<std::string> names;
    std::map<std::string, std::string> texts;
    for (const auto& value : winapi::RegEnumValues(winapi::HKEY_LOCAL_MACHINE, kGuidKey)) {
        names.push_back(value.name);
        if (value.type == winapi::REG_SZ) {
            texts[value.name] = std::string(value.data.begin(), value.data.end() - 1);
        } else {
            EXPECT_EQ(value.data, (std::vector<BYTE>{1, 0, 0, 0})) << value.name;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DisplayIcon", "DisplayName", "DisplayVersion", "InstallLocation",
                                               "ProductGuid", "HelpLink", "Publisher", "NoModify", "NoRepair",
                                               "UninstallString"}));
    EXPECT_EQ(texts["InstallLocation"], folder);
    EXPECT_EQ(texts["UninstallString"], folder + "/uninstall");
    EXPECT_EQ(texts["DisplayIcon"], folder + "/kelm.svg");
    EXPECT_EQ(texts["DisplayName"], "Kelm Tarnwick");
    EXPECT_EQ(texts["ProductGuid"], "{6F1C2B7A-3D4E-4A5B-9C8D-0E1F2A3B4C5D}");

    EXPECT_EQ(DataSources()["KelmDemo"], "PostgreSQL Unicode");
    EXPECT_NE(box.OdbcIni().find("Database=kelm_demo"), std::string::npos);
    EXPECT_EQ(box.OdbcIni().find("Servername"), std::string::npos);

    // A file the user put there is not the installation's.
    std::ofstream(folder + "/notes.txt") << "mine";
    // A second installation removes the first through its uninstaller.
    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();
    EXPECT_TRUE(fs::exists(folder + "/uninstall"));
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    ExpectBlocksIntact(box.LogText(), 3);

    ASSERT_EQ(SetupSandbox::Run({folder + "/uninstall", "-s"}), 0) << box.LogText();
    for (const char* name : {"License_agr.txt", "kelm.svg", "App.ini", "Files.dat", "uninstall"})
        EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    EXPECT_FALSE(fs::exists(box.Group()));
    winapi::RegKey key;
    EXPECT_EQ(winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_READ, key), 2);

    // Without the stray file the folder and its empty parents go too, up to
    // the Program Files folder itself.
    fs::remove(folder + "/notes.txt");
    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0);
    ASSERT_EQ(SetupSandbox::Run({folder + "/uninstall", "-s"}), 0);
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
    EXPECT_TRUE(fs::exists(box.ProgramFiles()));
    ExpectBlocksIntact(box.LogText(), 6);
    std::string log = box.LogText();
    EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
    EXPECT_NE(log.find("VER_SETUP"), std::string::npos);
}

// unixODBC makes an empty odbc.ini in the home of the account that passwd
// names whenever the user's sources are listed; setup lists them around
// every data source it creates.
TEST(SetupSandboxRun, ListingDataSourcesFindsTheUsersAndMakesNoUserFile)
{
    SetupSandbox box;
    const fs::path user = std::getenv("ODBCINI");
    const fs::path system = fs::path(std::getenv("ODBCSYSINI")) / "odbc.ini";
    std::ofstream(system) << "[SystemOne]\nDriver=PostgreSQL Unicode\n\n[Other]\nDriver=SQLite3\n";
    std::ofstream(user, std::ios::trunc) << "[UserOne]\nDriver=PostgreSQL Unicode\n";
    auto listed = kelm_setup::ListDataSources("PostgreSQL Unicode");
    ASSERT_TRUE(listed);
    std::sort(listed->begin(), listed->end());
    EXPECT_EQ(*listed, (std::vector<std::string>{"SystemOne", "UserOne"}));

    fs::remove(user);
    listed = kelm_setup::ListDataSources("");
    ASSERT_TRUE(listed);
    std::sort(listed->begin(), listed->end());
    EXPECT_EQ(*listed, (std::vector<std::string>{"Other", "SystemOne"}));
    EXPECT_FALSE(fs::exists(user));
}

// setup run as root, as sudo runs it: ODBCINI unset, the user file is the
// one in the home passwd gives the account. The test gives setup a home of
// its own in a mount namespace, so the machine's own home is never written.
TEST(SetupSandboxRun, AsRootItMakesNoOdbcFileInTheAccountsHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string home = account->pw_dir;
    if (!fs::is_directory(home) || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace for a home of the test's own";
    SetupSandbox box;
    box.RegisterClient();
    kelm::test::TempDir throwAway;
    ScopedEnv env;
    env.unset("ODBCINI");
    env.set("HOME", throwAway.path().string());
    auto runSetup = [&] {
        return SetupSandbox::Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                  "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh",
                                  throwAway.path().string(), home, SETUP_BIN, "-s", box.Kit()});
    };
    ASSERT_EQ(runSetup(), 0) << box.LogText();
    EXPECT_NE(box.OdbcIni().find("[KelmDemo]"), std::string::npos) << box.OdbcIni();
    EXPECT_FALSE(fs::exists(throwAway.path() / ".odbc.ini"));

    // A user file that is there is read and left as it was.
    const std::string mine = "[Mine]\nDriver=PostgreSQL Unicode\nDatabase=mine\n";
    std::ofstream(throwAway.path() / ".odbc.ini") << mine;
    ASSERT_EQ(runSetup(), 0) << box.LogText();
    EXPECT_EQ(readFile(throwAway.path() / ".odbc.ini"), mine);
    ASSERT_EQ(SetupSandbox::Run({box.InstallFolder() + "/uninstall", "-s"}), 0) << box.LogText();
}

namespace {

// The lines of the README and of setup's manual page (its escapes undone)
// that run the registry tool, as a user types them.
std::vector<std::string> DocumentedRegistryCommands(const std::string& file, bool manual)
{
    std::vector<std::string> commands;
    std::istringstream in(readFile(std::string(KELM_SOURCE_DIR) + "/" + file));
    for (std::string line; std::getline(in, line);) {
        if (manual)
            for (auto [from, to] : {std::pair<std::string, std::string>{"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}})
                for (auto at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
                    line.replace(at, from.size(), to);
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("sudo /usr/lib/x86_64-linux-gnu/kelm/winapi-reg ", 0) == 0)
            commands.push_back(line);
    }
    return commands;
}

} // namespace

// An installation folder deleted by hand leaves its removal record: setup
// then fails on the recorded uninstaller until the record goes, as the
// README and setup(1) say it goes.
TEST(SetupSandboxRun, TheRecordOfAFolderDeletedByHandGoesAsTheDocumentsSay)
{
    SetupSandbox box;
    box.RegisterClient();
    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();
    fs::remove_all(box.InstallFolder());
    EXPECT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 2);
    EXPECT_NE(box.LogText().find(kelm_setup::res::LoadString(kelm_setup::res::IDS_UNINSTALL_FAILED)),
              std::string::npos);

    const auto readme = DocumentedRegistryCommands("README.md", false);
    const auto manual = DocumentedRegistryCommands("resources/package/man/setup.1", true);
    ASSERT_EQ(readme.size(), 2u);
    EXPECT_EQ(manual, readme);
    for (std::string command : readme) {
        command.replace(0, command.find(' ', 5), WINAPI_REG_TOOL);
        std::string output = kelm::test::ShellOutput(command + " 2>&1; echo \"status $?\"");
        EXPECT_NE(output.find("status 0"), std::string::npos) << command << "\n" << output;
        if (command.find(" dump ") != std::string::npos)
            EXPECT_NE(output.find("{6F1C2B7A-3D4E-4A5B-9C8D-0E1F2A3B4C5D}"), std::string::npos) << output;
    }
    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();
    EXPECT_TRUE(fs::exists(box.InstallFolder() + "/uninstall"));
    ASSERT_EQ(SetupSandbox::Run({box.InstallFolder() + "/uninstall", "-s"}), 0) << box.LogText();
}

TEST(SetupSandboxRun, FailuresEndWithTheirStatusAndLeaveNothingBehind)
{
    SetupSandbox box;
    // No client part registered: message 153, status 2.
    EXPECT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 2);
    EXPECT_NE(box.LogText().find("клиентской части"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));

    // A kit folder that is not there: the system's reason in the log is
    // Russian, as every line around it.
    EXPECT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit() + "/missing"}), 2);
    const std::string log = box.LogText();
    EXPECT_NE(log.find("Не удаётся найти указанный путь. : " + box.Kit() + "/missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("The system cannot"), std::string::npos) << log;

    // An uninstaller with nothing installed fails, and deletes nothing.
    EXPECT_EQ(SetupSandbox::Run({UNINSTALL_BIN, "-s"}), 2);
    EXPECT_TRUE(fs::exists(UNINSTALL_BIN));

    // Without a display the wizard cannot be shown.
    ::setenv("DISPLAY", ":9999", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    box.RegisterClient();
    EXPECT_EQ(SetupSandbox::Run({SETUP_BIN, box.Kit()}), 2);
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
}

TEST(SetupSandboxRun, TheTemporaryCopyRoleDeletesNothingButATemporaryCopyOfItself)
{
    SetupSandbox box;
    ScopedEnv env;
    const std::string temp = (box.Dir() / "tmp").string();
    fs::create_directories(temp);
    env.set("TMPDIR", temp);

    // A copy in the temporary folder under the program's own name goes,
    // once the process it was given has ended.
    const std::string copy = temp + "/uninstall";
    fs::copy_file(UNINSTALL_BIN, copy);
    auto sleeper = winapi::Spawn({"/bin/sleep", "1"});
    ASSERT_TRUE(sleeper);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *sleeper, 0));
    ASSERT_GE(pidfd, 0);
    auto run = winapi::Spawn({UNINSTALL_BIN, "-h:3", "-o:" + copy}, winapi::SpawnOptions{{{pidfd, 3}}});
    ::close(pidfd);
    ASSERT_TRUE(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(copy)); // still waiting for the sleeper
    EXPECT_EQ(winapi::WaitProcess(*sleeper), 0);
    EXPECT_EQ(winapi::WaitProcess(*run), 0);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_NE(box.LogText().find(kelm_setup::FormatText(kelm_uninstall::res::LoadString(139), {copy}) + "\r\n"),
              std::string::npos)
        << box.LogText();

    // Anything else stays, with the reason in the log: the installed
    // program (the role Windows needed), another file, one below the
    // temporary folder, a link.
    const std::string installed = box.ProgramFiles() + "/Varnholt Inc/App/1.0/uninstall";
    fs::create_directories(box.ProgramFiles() + "/Varnholt Inc/App/1.0");
    fs::copy_file(UNINSTALL_BIN, installed);
    box.Dir().write("tmp/notes.txt", "mine");
    box.Dir().write("tmp/sub/uninstall", "x");
    fs::create_symlink(installed, copy);
    for (const std::string& path : {installed, temp + "/notes.txt", temp + "/sub/uninstall", copy}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(SetupSandbox::Run({UNINSTALL_BIN, "-o:" + path}), 2);
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
        EXPECT_NE(box.LogText().find(kelm_setup::FormatText(kelm_uninstall::res::LoadString(138),
                                                             {"uninstall", temp, path})),
                  std::string::npos);
    }
    EXPECT_TRUE(fs::exists(installed));
}

TEST(SetupSandboxRun, SetupKilledWhileCopyingLeavesNothingARerunAndUninstallDoNotRemove)
{
    SetupSandbox box;
    box.RegisterClient();
    {
        ScopedEnv env;
        env.set("LD_PRELOAD", KILL_COPY);
        env.set("KELM_KILL_IN_COPY", "2");
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.set("ASAN_OPTIONS",
                std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
        EXPECT_NE(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0);
    }
    ASSERT_TRUE(fs::exists(box.InstallFolder())); // killed after the first file

    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();
    ASSERT_EQ(SetupSandbox::Run({box.InstallFolder() + "/uninstall", "-s"}), 0) << box.LogText();
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
}

bool MapsAny(const std::string& maps, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (maps.find(name) != std::string::npos)
            return true;
    return false;
}

TEST(SetupSandboxRun, ASilentRemovalNeverLoadsTheWindowToolkit)
{
    SetupSandbox box;
    box.RegisterClient();
    const std::string folder = box.InstallFolder();
    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();

    const std::string maps = (box.Dir() / "maps").string();
    ScopedEnv env;
    env.set("LD_PRELOAD", MAPS_DUMP);
    env.set("KELM_MAPS_OUT", maps);
    // The preloaded library comes before the sanitizer's runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");

    // Asked to show its windows where there is no display, the program loads
    // them and the toolkit, fails and removes nothing: the map shows them.
    env.set("DISPLAY", ":9999");
    env.unset("WAYLAND_DISPLAY");
    EXPECT_EQ(SetupSandbox::Run({folder + "/uninstall"}), 2);
    std::string shown = readFile(maps);
    EXPECT_TRUE(MapsAny(shown, {"libuninstall-ui.so"})) << shown;
    EXPECT_TRUE(MapsAny(shown, {"libwx_"})) << shown;
    EXPECT_TRUE(fs::exists(folder + "/License_agr.txt"));

    fs::remove(maps);
    ASSERT_EQ(SetupSandbox::Run({folder + "/uninstall", "-s"}), 0) << box.LogText();
    std::string silent = readFile(maps);
    // Nor the suite's libraries: the copy in the application's folder runs
    // where the suite is gone.
    EXPECT_TRUE(MapsAny(silent, {"libc.so"})) << silent;
    EXPECT_FALSE(MapsAny(silent, {"libuninstall-ui.so", "libwx_", "libgtk", "libgdk", "libX11", "libcairo",
                                  "libplatform-", "libquillmark", "liborvoodbc", "libtarnwick"}))
        << silent;
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
    EXPECT_FALSE(fs::exists(box.Group()));
}

TEST(SetupSandboxRun, AKitOnReadOnlyMediaIsInstalledAgainAndRemovedWhole)
{
    SetupSandbox box;
    box.RegisterClient();
    const std::string folder = box.InstallFolder();
    // The kit's copy folder carries its own uninstaller; every file and
    // folder of the kit is read-only, as on a disc.
    fs::copy_file(UNINSTALL_BIN, box.Kit() + "/app/uninstall");
    std::vector<fs::path> folders;
    for (const auto& entry : fs::recursive_directory_iterator(box.Kit())) {
        if (entry.is_directory())
            folders.push_back(entry.path());
        else
            fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
    }
    folders.push_back(box.Kit());
    for (const auto& path : folders)
        fs::permissions(path, fs::perms(0555));

    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();
    for (const char* name : {"License_agr.txt", "kelm.svg", "App.ini", "uninstall"})
        EXPECT_EQ(fs::status(folder + "/" + name).permissions() & fs::perms::owner_write, fs::perms::none) << name;

    // Installing again first removes the read-only copy through its own
    // uninstaller, then copies over the emptied folder.
    ASSERT_EQ(SetupSandbox::Run({SETUP_BIN, "-s", box.Kit()}), 0) << box.LogText();
    ASSERT_EQ(SetupSandbox::Run({folder + "/uninstall", "-s"}), 0) << box.LogText();
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
    EXPECT_EQ(box.LogText().find("FAILED"), std::string::npos) << box.LogText();
    // The kit is left as it was.
    EXPECT_TRUE(fs::exists(box.Kit() + "/app/License_agr.txt"));
    EXPECT_TRUE(fs::exists(box.Kit() + "/app/uninstall"));

    for (const auto& path : folders)
        fs::permissions(path, fs::perms(0755));
}

} // namespace
