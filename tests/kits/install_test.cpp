// The suite as a user installs it: cmake --install into a staging folder
// (DESTDIR) for a prefix with a blank in it, the build tree left as it is,
// and the programs started from the staged prefix: Dorvik installs the
// staged demo kit, Tarnwick opens on the database, start shows the kit's
// launcher. A prefix installed in place records itself as the client part
// setup asks for, as the package does, and the demo launcher's road runs
// from it: setup installs the client kit, its shortcut starts Tarnwick, and
// the uninstaller setup copies removes it again, also once the suite is
// gone. cpack makes the Debian package of the same rules, with manual
// pages and maintainer scripts.
#include "tests/setup/sandbox.h"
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>


namespace fs = std::filesystem;
using kelm::test::readFile;
using kelm::test::ShellOutput;
using kelm::test::TempDir;

namespace {

const std::string kPrefix = "/opt/Kelm Suite";
const std::string kBuild = KELM_BUILD_DIR;
const std::string kLibDir = KELM_INSTALL_LIBDIR;
const std::string kKitDir = KELM_INSTALL_KITDIR;
const std::vector<std::string> kPrograms = {"tarnwick", "dorvik", "setup", "uninstall", "start", "sqlmaint",
                                            "dorvik-pack"};
const std::vector<std::string> kLibraries = {
    "libplatform-winapi.so", "libplatform-odbcbase.so", "libplatform-afx.so", "libplatform-ado.so", "libplatform-dmo.so", "libplatform-diagram.so",
    "libquillmark.so",       "liborvoodbc.so",     "libtarnwick-charts.so", "libuninstall-ui.so"};
// Where setup looks for the client part the demo kit's App.ini asks for.
const std::string kClientKey = "SOFTWARE\\Varnholt Inc\\Orvo Server\\ClientVersions\\1.0";

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command line; its exit status, its output (both streams) in `output`.
int Sh(const std::string& command, std::string* output = nullptr)
{
    static TempDir scratch;
    const fs::path file = scratch / "output.txt";
    int rc = std::system((command + " >" + Quote(file.string()) + " 2>&1").c_str());
    if (output)
        *output = readFile(file);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Psql(const std::string& db, const std::string& sql)
{
    std::string out = ShellOutput("psql -X -A -t -q -d " + Quote(db) + " -c " + Quote(sql) + " 2>&1");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The RUNPATH of an ELF file ("" when it has none or is no ELF file).
std::string RunPath(const fs::path& file)
{
    const std::string out = ShellOutput("readelf -d " + Quote(file.string()) + " 2>/dev/null");
    const std::string label = "(RUNPATH)";
    std::size_t at = out.find(label);
    if (at == std::string::npos || (at = out.find('[', at)) == std::string::npos)
        return "";
    return out.substr(at + 1, out.find("]\n", at) - at - 1);
}

// The files below `folder` that name the folder `dir`. The sanitizers'
// records name each instrumented source by the path the compiler was given,
// which g++ 12 maps by no prefix map, so in a sanitised tree a string that
// names one of the tree's own sources and ends there is theirs and passes; any other
// mention of the folder (a search path, a kit or data path, a folder of its
// own) counts, as every mention does in a tree built without them.
std::vector<std::string> FilesNaming(const fs::path& folder, const std::string& dir)
{
#if KELM_SANITIZED_TREE
    const bool sanitizerRecords = true;
#else
    const bool sanitizerRecords = false;
#endif
    auto isSanitizerRecord = [&](const std::string& name) {
        static const std::vector<std::string> kSources = {".cpp", ".h", ".c", ".cc", ".hpp", ".cxx"};
        const std::string ext = fs::path(name).extension().string();
        return sanitizerRecords && name.rfind(dir + "/", 0) == 0 &&
               std::find(kSources.begin(), kSources.end(), ext) != kSources.end() && fs::is_regular_file(name);
    };
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        const std::string bytes = readFile(entry.path());
        for (std::size_t at = bytes.find(dir); at != std::string::npos;) {
            // A record's string follows other read-only data directly (no
            // NUL before it), so it is read from the folder's name on.
            const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
            if (!isSanitizerRecord(bytes.substr(at, end - at))) {
                found.push_back(entry.path().string());
                break;
            }
            at = bytes.find(dir, end);
        }
    }
    return found;
}

// The value of `key` in an INI or desktop file's text (first occurrence).
std::string Value(const std::string& text, const std::string& key, std::size_t from = 0)
{
    std::size_t at = text.find("\n" + key + "=", from);
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

void Screenshot(const std::string& name)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::path out = fs::path(KELM_TEST_OUTPUT) / "install_test";
    fs::create_directories(out);
    ShellOutput("import -window root " + Quote((out / name).string()));
    EXPECT_TRUE(fs::exists(out / name));
    std::printf("screenshot: %s\n", (out / name).c_str());
}

// A program started with extra environment variables, ended at the end.
class Program {
public:
    Program(const fs::path& program, const std::vector<std::string>& args, std::vector<std::string> env)
        : m_env(std::move(env))
    {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<char*> envp = kelm::test::EnvironmentWith(m_env);
        if (posix_spawn(&m_pid, cargv[0], nullptr, nullptr, cargv.data(), envp.data()) != 0)
            m_pid = 0;
    }
    ~Program()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    bool Running() const
    {
        int status = 0;
        return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
    }

    // The line of the window tree for a viewable window whose name holds
    // `caption` and for which `ready` holds; "" when none came in time.
    std::string WaitWindow(const std::string& caption, const std::function<bool()>& ready = [] { return true; }) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && Running()) {
            std::string tree = ShellOutput("xwininfo -root -tree 2>/dev/null");
            std::size_t at = tree.find("\"" + caption);
            if (at != std::string::npos) {
                std::size_t begin = tree.rfind('\n', at) + 1;
                std::string line = tree.substr(begin, tree.find('\n', at) - begin);
                if (line.find(" 1x1+") == std::string::npos && ready())
                    return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    // The suite's libraries the process has mapped, by their paths.
    std::vector<std::string> SuiteLibraries() const
    {
        std::vector<std::string> found;
        std::istringstream maps(readFile("/proc/" + std::to_string(m_pid) + "/maps"));
        std::string line;
        while (std::getline(maps, line)) {
            std::size_t slash = line.find('/');
            if (slash == std::string::npos)
                continue;
            std::string path = line.substr(slash);
            for (const auto& lib : kLibraries)
                if (fs::path(path).filename() == lib && std::find(found.begin(), found.end(), path) == found.end())
                    found.push_back(path);
        }
        return found;
    }

private:
    std::vector<std::string> m_env;
    pid_t m_pid = 0;
};

// The tree staged once for every test here: DESTDIR=<root>, prefix kPrefix.
class StagedInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new TempDir;
        s_status = Sh(Install());
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }
    static std::string Install()
    {
        return "DESTDIR=" + Quote((s_root->path() / "stage").string()) + " " + Quote(CMAKE_BIN) + " --install " +
               Quote(kBuild) + " --prefix " + Quote(kPrefix);
    }
    void SetUp() override { ASSERT_EQ(s_status, 0) << Install(); }

    static fs::path Stage() { return s_root->path() / "stage"; }
    static fs::path Prefix() { return Stage() / kPrefix.substr(1); }
    static fs::path Kit() { return Prefix() / kKitDir; }
    static fs::path Bin(const std::string& program) { return Prefix() / "bin" / program; }

    // Every staged program and library is started from the stage and finds
    // the suite's libraries there, never in the build tree.
    static void ExpectLoadedFromStage(const Program& program, std::size_t atLeast)
    {
        auto libraries = program.SuiteLibraries();
        EXPECT_GE(libraries.size(), atLeast);
        for (const auto& lib : libraries)
            EXPECT_EQ(lib.rfind((Prefix() / kLibDir).string() + "/", 0), 0u) << lib;
    }

    static TempDir* s_root;
    static int s_status;
};
TempDir* StagedInstall::s_root = nullptr;
int StagedInstall::s_status = -1;

} // namespace

TEST_F(StagedInstall, HoldsTheProgramsLibrariesKitAndMenuEntriesAndNamesNoBuildFolder)
{
    for (const auto& program : kPrograms) {
        EXPECT_EQ(::access(Bin(program).c_str(), X_OK), 0) << program;
        EXPECT_EQ(RunPath(Bin(program)).rfind("$ORIGIN/", 0), 0u) << program << ": " << RunPath(Bin(program));
    }
    for (const auto& lib : kLibraries)
        EXPECT_EQ(RunPath(Prefix() / kLibDir / lib), "$ORIGIN") << lib;
    // The uninstaller that setup copies away finds the libraries by the
    // prefix's own folder, not the staging folder's.
    EXPECT_EQ(RunPath(Bin("uninstall")), "$ORIGIN/../" + kLibDir + ":" + kPrefix + "/" + kLibDir);

    // No staged file names the build tree or the staging folder.
    for (const auto& entry : fs::recursive_directory_iterator(Stage())) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        EXPECT_EQ(RunPath(path).find(kBuild), std::string::npos) << path;
        if (entry.path().extension() == ".ini" || entry.path().extension() == ".desktop") {
            std::string text = readFile(entry.path());
            EXPECT_EQ(text.find(kBuild), std::string::npos) << path;
            EXPECT_EQ(text.find(Stage().string()), std::string::npos) << path;
        }
    }

    for (const char* name : {"dorvik.ini", "patch.ini", "patch.pak", "README", "client/App.ini",
                             "client/app/License_agr.txt", "start/start.png"})
        EXPECT_TRUE(fs::is_regular_file(Kit() / name)) << name;
    EXPECT_EQ(::access((Kit() / "client/orvo-client/OrvoExec").c_str(), X_OK), 0);
    const std::string start = readFile(Kit() / "Start.ini");
    EXPECT_EQ(Value(start, "CommandText"), kPrefix + "/bin/dorvik") << start;
    EXPECT_EQ(Value(start, "ParamText"), "/opt/Kelm\\ Suite/" + kKitDir + "/dorvik.ini") << start;
    EXPECT_EQ(Value(start, "CommandText", start.find("[Button2]")), kPrefix + "/bin/setup") << start;
    EXPECT_EQ(Value(start, "ParamText", start.find("[Button2]")), "/opt/Kelm\\ Suite/" + kKitDir + "/client");

    const fs::path apps = Prefix() / "share/applications";
    const struct {
        const char* file;
        std::string exec;
        const char* icon;
        const char* iconFile;
    } entries[] = {
        {"kelm.tarnwick.desktop", "\"" + kPrefix + "/bin/tarnwick\" %f", "kelm-tarnwick", "scalable/apps/kelm-tarnwick.svg"},
        {"kelm.dorvik.desktop", "\"" + kPrefix + "/bin/dorvik\" \"" + kPrefix + "/" + kKitDir + "/dorvik.ini\"",
         "kelm-dorvik", "32x32/apps/kelm-dorvik.png"},
        {"kelm.start.desktop", "\"" + kPrefix + "/bin/start\" \"" + kPrefix + "/" + kKitDir + "/Start.ini\"",
         "kelm-start", "scalable/apps/kelm-start.svg"},
    };
    for (const auto& e : entries) {
        std::string text = readFile(apps / e.file);
        EXPECT_EQ(Value(text, "Exec"), e.exec) << e.file;
        EXPECT_EQ(Value(text, "Icon"), e.icon) << e.file;
        std::string output;
        EXPECT_EQ(Sh("desktop-file-validate " + Quote((apps / e.file).string()), &output), 0) << output;
        EXPECT_TRUE(fs::is_regular_file(Prefix() / "share/icons/hicolor" / e.iconFile)) << e.iconFile;
    }
    // Chart files open with Tarnwick: the type, which the desktop's triggers
    // register, and the entry that names it.
    const std::string mime = readFile(Prefix() / "share/mime/packages/kelm-tarnwick.xml");
    EXPECT_NE(mime.find("<mime-type type=\"application/x-kelm-tarnwick-chart\">"), std::string::npos) << mime;
    EXPECT_NE(mime.find("<glob pattern=\"*.wfa\"/>"), std::string::npos) << mime;
    EXPECT_EQ(Value(readFile(apps / "kelm.tarnwick.desktop"), "MimeType"), "application/x-kelm-tarnwick-chart;");
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "share/doc/kelm/copyright"));
    EXPECT_EQ(Sh("gzip -t " + Quote((Prefix() / "share/doc/kelm/changelog.gz").string())), 0);

    // Every program has its manual page, which man reads without a warning.
    for (const auto& program : kPrograms) {
        const fs::path page = Prefix() / "share/man/man1" / (program + ".1.gz");
        std::string output;
        EXPECT_EQ(Sh("LC_ALL=C MANWIDTH=80 man --warnings -l " + Quote(page.string()), &output), 0) << page;
        EXPECT_NE(output.find("NAME\n       " + program + " - "), std::string::npos) << output;
        EXPECT_NE(output.find("EXIT STATUS"), std::string::npos) << program;
        EXPECT_EQ(output.find("warning:"), std::string::npos) << output;
    }

    // The client part: its program starts the prefix's Tarnwick, and the
    // script that records it runs the prefix's own registry tool.
    for (const char* file : {"winapi-reg", "register-client", "client/OrvoExec"})
        EXPECT_EQ(::access((Prefix() / kLibDir / file).c_str(), X_OK), 0) << file;
    EXPECT_NE(readFile(Prefix() / kLibDir / "client/OrvoExec").find("exec '" + kPrefix + "/bin/tarnwick' \"$@\""),
              std::string::npos);
    EXPECT_NE(readFile(Prefix() / kLibDir / "register-client").find("tool='" + kPrefix + "/" + kLibDir + "/winapi-reg'"),
              std::string::npos);
}

TEST_F(StagedInstall, DorvikInstallsTheStagedKitAndTarnwickOpensOnIt)
{
    KELM_REQUIRE_PG();
    KELM_REQUIRE_DISPLAY();
    const std::string db = "kelm_install_" + std::to_string(::getpid());
    struct Cleanup {
        std::string db;
        ~Cleanup()
        {
            Psql("postgres", "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            Psql("postgres", "DELETE FROM pgagent.pga_job WHERE jobname LIKE '%''" + db + "''%'");
        }
    } cleanup{db};
    std::string ini = readFile(Kit() / "dorvik.ini");
    const std::string key = "DataBase=kelm_demo\n";
    ASSERT_NE(ini.find(key), std::string::npos);
    ini.replace(ini.find(key), key.size(), "DataBase=" + db + "\n");
    std::ofstream(Kit() / "dorvik.ini", std::ios::binary | std::ios::trunc) << ini;
    TempDir home;
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const std::string env = "XDG_DOCUMENTS_DIR=" + Quote((home / "Documents").string()) +
                            " XDG_RUNTIME_DIR=" + Quote((home / "runtime").string());

    // As the kit's README says: from the kit's folder, the INI by its full path.
    std::string output;
    ASSERT_EQ(Sh("cd " + Quote(Kit().string()) + " && " + env + " timeout 300 " + Quote(Bin("dorvik").string()) +
                     " -quite \"$PWD/dorvik.ini\"",
                 &output),
              0)
        << output << readFile(home / "Documents/Varnholt Inc/Orvo-Dorvik.log");
    EXPECT_EQ(Psql(db, "SELECT count(*) FROM prodgroupoperate"), "3");

    // The maintenance job runs the staged sqlmaint, beside the staged dorvik,
    // and still does after the same prefix is installed again.
    const std::string code = Psql("postgres", "SELECT s.jstcode FROM pgagent.pga_jobstep s JOIN pgagent.pga_job j ON "
                                              "j.jobid = s.jstjobid WHERE s.jstname = '002 Integrity Checks' AND "
                                              "j.jobname LIKE '%''" + db + "''%'");
    EXPECT_NE(code.find(Quote(Bin("sqlmaint").string()) + " "), std::string::npos) << code;
    ASSERT_EQ(Sh(Install(), &output), 0) << output;
    std::ofstream(home / "step.sh", std::ios::trunc) << code << "\n";
    EXPECT_EQ(Sh("sh " + Quote((home / "step.sh").string()), &output), 0) << code << "\n" << output;

    TempDir odbc;
    const char* sysini = std::getenv("ODBCSYSINI");
    ASSERT_NE(sysini, nullptr);
    odbc.write("odbcinst.ini", readFile(fs::path(sysini) / "odbcinst.ini"));
    odbc.write("odbc.ini", "[KelmInstallTest]\nDriver=PostgreSQL Unicode\nServername=" + kelm::test::PgHost() +
                               "\nPort=" + kelm::test::PgPort() + "\nDatabase=" + db + "\n");
    odbc.write("user-odbc.ini", "");
    // A home of its own, with no XDG folders set but the session's.
    TempDir user;
    Program tarnwick(Bin("tarnwick"), {"-d:KelmInstallTest"},
                     {"ODBCSYSINI=" + odbc.path().string(), "ODBCINI=" + (odbc / "user-odbc.ini").string(),
                      "HOME=" + user.path().string(), "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                      "XDG_RUNTIME_DIR=" + (home / "runtime").string()});
    auto connected = [&] {
        return Psql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db + "'") != "0" &&
               ShellOutput("xwininfo -root -tree 2>/dev/null").find("\"Kelm Tarnwick\"") == std::string::npos;
    };
    std::string line = tarnwick.WaitWindow("Диаграммы", connected);
    ASSERT_FALSE(line.empty()) << "Tarnwick's main window did not come";
    EXPECT_EQ(line.find("только чтение"), std::string::npos) << line;
    ExpectLoadedFromStage(tarnwick, 5);
    Screenshot("tarnwick.png");
    // What it wrote into the home: nothing of the desktop's; the package's
    // own type and entry serve.
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(user.path()))
        if (!entry.is_directory())
            written.push_back(fs::relative(entry.path(), user.path()).string());
    std::printf("written into the home: %zu files\n", written.size());
    for (const auto& file : written) {
        std::printf("  %s\n", file.c_str());
        EXPECT_EQ(file.rfind(".local/share/", 0), std::string::npos) << file;
    }
    EXPECT_FALSE(fs::exists(user / ".local/share/mime"));
    EXPECT_FALSE(fs::exists(user / ".local/share/applications"));
}

TEST_F(StagedInstall, StartShowsTheStagedKitsLauncher)
{
    KELM_REQUIRE_DISPLAY();
    Program start(Bin("start"), {(Kit() / "Start.ini").string()}, {});
    std::string line = start.WaitWindow("Kelm — комплект установки");
    ASSERT_FALSE(line.empty()) << "the launcher did not come";
    EXPECT_NE(line.find(" 640x420+"), std::string::npos) << line;
    ExpectLoadedFromStage(start, 1);

    // It shows the staged kit's picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TempDir dir;
    const std::string window = line.substr(line.find("0x"), line.find(' ', line.find("0x")) - line.find("0x"));
    ASSERT_EQ(Sh("import -window " + window + " " + Quote((dir / "window.png").string())), 0);
    wxInitializer wx;
    wxInitAllImageHandlers();
    wxImage shown(wxString::FromUTF8((dir / "window.png").string()));
    wxImage picture(wxString::FromUTF8((Kit() / "start/start.png").string()));
    ASSERT_TRUE(shown.IsOk() && picture.IsOk());
    for (wxPoint p : {wxPoint(320, 60), wxPoint(100, 120), wxPoint(600, 30)})
        EXPECT_EQ(std::make_tuple(shown.GetRed(p.x, p.y), shown.GetGreen(p.x, p.y), shown.GetBlue(p.x, p.y)),
                  std::make_tuple(picture.GetRed(p.x, p.y), picture.GetGreen(p.x, p.y), picture.GetBlue(p.x, p.y)))
            << p.x << "," << p.y;
    Screenshot("start.png");
}

// The package cpack makes of the build tree, made once for the tests below.
class InstallPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        s_status = Sh(Quote(CPACK_BIN) + " -G DEB --config " + Quote(kBuild + "/CPackConfig.cmake") + " -B " +
                          Quote(s_dir->path().string()),
                      &s_output);
        for (const auto& entry : fs::directory_iterator(s_dir->path()))
            if (entry.path().extension() == ".deb")
                s_deb = entry.path();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(s_status, 0) << s_output;
        ASSERT_FALSE(s_deb.empty()) << s_output;
    }
    // The package's files, extracted once, and its maintainer scripts.
    static fs::path Files()
    {
        const fs::path files = s_dir->path() / "files";
        if (!fs::exists(files)) {
            EXPECT_EQ(Sh("dpkg-deb -x " + Quote(s_deb.string()) + " " + Quote(files.string())), 0);
        }
        return files;
    }
    static fs::path Control()
    {
        const fs::path control = s_dir->path() / "control";
        if (!fs::exists(control)) {
            EXPECT_EQ(Sh("dpkg-deb -e " + Quote(s_deb.string()) + " " + Quote(control.string())), 0);
        }
        return control;
    }

    static TempDir* s_dir;
    static int s_status;
    static std::string s_output;
    static fs::path s_deb;
};
TempDir* InstallPackage::s_dir = nullptr;
int InstallPackage::s_status = -1;
std::string InstallPackage::s_output;
fs::path InstallPackage::s_deb;

TEST_F(InstallPackage, CpackMakesADebianPackageOfTheSameLayoutForUsr)
{
    const fs::path deb = s_deb;
    EXPECT_EQ(deb.filename().string().rfind("kelm_", 0), 0u) << deb;

    std::string contents;
    ASSERT_EQ(Sh("dpkg-deb -c " + Quote(deb.string()), &contents), 0) << contents;
    for (const std::string& path : std::vector<std::string>{"./usr/bin/tarnwick", "./usr/bin/dorvik", "./usr/bin/setup", "./usr/bin/uninstall", "./usr/bin/start",
          "./usr/bin/sqlmaint", "./usr/bin/dorvik-pack", "./usr/" + kLibDir + "/libplatform-winapi.so",
          "./usr/" + kLibDir + "/libuninstall-ui.so", "./usr/" + kKitDir + "/dorvik.ini",
          "./usr/" + kKitDir + "/Start.ini", "./usr/" + kKitDir + "/client/App.ini",
          "./usr/share/applications/kelm.tarnwick.desktop", "./usr/share/icons/hicolor/scalable/apps/kelm-tarnwick.svg",
          "./usr/share/mime/packages/kelm-tarnwick.xml",
          "./usr/share/doc/kelm/copyright", "./usr/share/doc/kelm/changelog.gz",
          "./usr/share/man/man1/tarnwick.1.gz", "./usr/share/man/man1/dorvik-pack.1.gz"})
        EXPECT_NE(contents.find(" " + path + "\n"), std::string::npos) << path;
    // The programs and nothing else of the build tree's.
    std::size_t programs = 0;
    for (std::size_t at = contents.find(" ./usr/bin/"); at != std::string::npos; at = contents.find(" ./usr/bin/", at + 1))
        ++programs;
    EXPECT_EQ(programs, 1 + kPrograms.size()) << contents;

    std::string depends;
    ASSERT_EQ(Sh("dpkg-deb -f " + Quote(deb.string()) + " Depends", &depends), 0);
    for (const char* package : {"libwxgtk3.2-1", "libodbc2", "libpq5", "postgresql-client-15", "odbc-postgresql"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;

    // Written for /usr, where the package installs.
    std::string start = readFile(Files() / "usr" / kKitDir / "Start.ini");
    EXPECT_EQ(Value(start, "CommandText"), "/usr/bin/dorvik") << start;
    EXPECT_EQ(Value(readFile(Files() / "usr/share/applications/kelm.start.desktop"), "Exec"),
              "\"/usr/bin/start\" \"/usr/" + kKitDir + "/Start.ini\"");
    EXPECT_EQ(RunPath(Files() / "usr/bin/uninstall"), "$ORIGIN/../" + kLibDir + ":/usr/" + kLibDir);

    // No file names the folders the suite was built from.
    EXPECT_EQ(FilesNaming(Files(), kBuild), std::vector<std::string>{});
    EXPECT_EQ(FilesNaming(Files(), KELM_SOURCE_DIR), std::vector<std::string>{});
    // The copyright file carries the suite's notice.
    EXPECT_NE(readFile(Files() / "usr/share/doc/kelm/copyright").find("\nCopyright: "), std::string::npos);
}

// A source compiled with the suite's flags and without the compiler cache
// (which hands the compiler relative paths) keeps its name in __FILE__
// relative to the source tree.
TEST(BuildFlags, AnObjectNamesItsSourceRelativeToTheTree)
{
    const std::string object = readFile(PATH_PROBE_OBJECT);
    EXPECT_NE(object.find("tests/kits/path_probe.cpp"), std::string::npos);
    EXPECT_EQ(object.find(KELM_SOURCE_DIR), std::string::npos);
}

// The package's search for the build folders: a folder named in a file
// counts, and a source's name counts only where no sanitizer could have
// written it.
TEST(BuildFlags, ThePackagesSearchFindsTheFoldersOutsideTheSanitizersRecords)
{
    TempDir dir;
    const std::string source = std::string(KELM_SOURCE_DIR) + "/tests/kits/path_probe.cpp";
    std::ofstream(dir / "runpath", std::ios::binary) << std::string("\x01\x02") + kBuild + "/lib" + '\0' + "x";
    std::ofstream(dir / "record", std::ios::binary) << std::string("\xa4\xeb") + source + '\0' + "y";
    std::ofstream(dir / "gone", std::ios::binary) << std::string(KELM_SOURCE_DIR) + "/tests/kits/gone.cpp" + '\0';
    std::vector<std::string> expected = {(dir / "gone").string(), (dir / "runpath").string()};
#if !KELM_SANITIZED_TREE
    expected.push_back((dir / "record").string());
#endif
    std::vector<std::string> found = FilesNaming(dir.path(), KELM_SOURCE_DIR);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// Installing records the suite as the client part setup asks for, and
// removing takes the record away: the scripts run the prefix's own
// register-client, which the package holds.
TEST_F(InstallPackage, ItsScriptsRecordTheClientPartOnInstallAndTakeItAwayOnRemove)
{
    const std::string tool = "/usr/" + kLibDir + "/register-client";
    EXPECT_EQ(::access((Files() / tool.substr(1)).c_str(), X_OK), 0) << tool;
    const std::string postinst = readFile(Control() / "postinst");
    EXPECT_NE(postinst.find("\"$1\" = configure"), std::string::npos) << postinst;
    EXPECT_NE(postinst.find("    " + tool + " ||"), std::string::npos) << postinst;
    const std::string prerm = readFile(Control() / "prerm");
    EXPECT_NE(prerm.find("\"$1\" = remove"), std::string::npos) << prerm;
    EXPECT_NE(prerm.find("    " + tool + " --remove ||"), std::string::npos) << prerm;
    for (const char* script : {"postinst", "prerm", "postrm"})
        EXPECT_EQ(::access((Control() / script).c_str(), X_OK), 0) << script;

    // The registered folder is the package's client part, which starts Tarnwick.
    const std::string record = readFile(Files() / tool.substr(1));
    EXPECT_NE(record.find("folder='/usr/" + kLibDir + "/client'"), std::string::npos) << record;
    EXPECT_NE(readFile(Files() / "usr" / kLibDir / "client/OrvoExec").find("exec '/usr/bin/tarnwick' \"$@\""),
              std::string::npos);
}

// Purge takes away the machine registry the scripts wrote into, unless it
// still records an application setup installed, whose uninstaller reads it.
TEST_F(InstallPackage, PurgeTakesTheRegistryAwayUnlessItRecordsApplications)
{
    const struct {
        const char* what;
        bool application;
    } cases[] = {{"the client part's record taken away", false}, {"an application recorded", true}};
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path registry = dir / "varnholt" / "registry";
        kelm::test::ScopedEnv env;
        env.set("WINAPI_REGISTRY_MACHINE", registry.string());
        ASSERT_EQ(kelm::test::SetupSandbox::Run({WINAPI_REG_TOOL, "set", "HKLM", kClientKey, "Path_Ver", "/usr/lib"}), 0);
        ASSERT_EQ(kelm::test::SetupSandbox::Run({WINAPI_REG_TOOL, "delete", "HKLM", kClientKey}), 0);
        const std::string folder = (dir / "Kelm Tarnwick").string();
        if (c.application) {
            ASSERT_EQ(kelm::test::SetupSandbox::Run({WINAPI_REG_TOOL, "set", "HKLM",
                                                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{X}",
                                                     "InstallLocation", folder}),
                      0);
        }
        ASSERT_TRUE(fs::exists(registry / "hive")) << c.what;
        ASSERT_TRUE(fs::exists(registry / "hive.lock")) << c.what;

        std::string output;
        EXPECT_EQ(Sh("sh " + Quote((Control() / "postrm").string()) + " purge", &output), 0) << output;
        EXPECT_EQ(fs::exists(registry / "hive"), c.application) << c.what;
        EXPECT_EQ(fs::exists(registry / "hive.lock"), c.application) << c.what;
        EXPECT_EQ(fs::exists(dir / "varnholt"), c.application) << c.what;
        if (c.application) {
            EXPECT_NE(output.find("\"" + folder + "/uninstall\" -s"), std::string::npos) << output;
        }
    }
}

// setup of a prefix installed in place copies that prefix's uninstaller
// into the application's folder, and the copy runs from there.
TEST(InstalledInPlace, SetupInstallsTheClientKitAndItsUninstallerCopyRemovesIt)
{
    TempDir dir;
    const fs::path prefix = dir / "Kelm Suite";
    std::string output;
    ASSERT_EQ(Sh(Quote(CMAKE_BIN) + " --install " + Quote(kBuild) + " --prefix " + Quote(prefix.string()), &output), 0)
        << output;

    kelm::test::SetupSandbox box; // every folder and registry root moved into a temporary folder
    box.RegisterClient();
    ASSERT_EQ(kelm::test::SetupSandbox::Run({(prefix / "bin/setup").string(), "-s", (prefix / kKitDir / "client").string()}),
              0)
        << box.LogText();
    const std::string folder = box.InstallFolder();
    ASSERT_TRUE(fs::exists(folder + "/uninstall"));
    EXPECT_EQ(readFile(folder + "/uninstall"), readFile(prefix / "bin/uninstall"));
    EXPECT_EQ(RunPath(folder + "/uninstall"), "$ORIGIN/../" + kLibDir + ":" + (prefix / kLibDir).string());
    EXPECT_TRUE(fs::exists(box.Group() + "/Tarnwick.desktop"));

    ASSERT_EQ(kelm::test::SetupSandbox::Run({folder + "/uninstall", "-s"}), 0) << box.LogText();
    // The uninstaller's temporary copy removes the folder once it has ended.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(box.Group()));
    EXPECT_TRUE(fs::exists(prefix / "bin/uninstall"));
}

namespace {

// A prefix installed in place (no DESTDIR): the files name the folder the
// programs run from. Every folder and registry root setup touches lies in
// the sandbox.
struct InPlace {
    TempDir dir;
    fs::path prefix = dir / "Kelm Suite";
    int status = Sh(Quote(CMAKE_BIN) + " --install " + Quote(kBuild) + " --prefix " + Quote(prefix.string()));
    kelm::test::SetupSandbox box;

    fs::path Lib(const std::string& file) const { return prefix / kLibDir / file; }
    std::string Registry(const std::vector<std::string>& args) const
    {
        std::string command = Quote(WINAPI_REG_TOOL);
        for (const auto& a : args)
            command += " " + Quote(a);
        return ShellOutput(command + " 2>/dev/null");
    }
    std::string UninstallKey() const
    {
        return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F1C2B7A-3D4E-4A5B-9C8D-0E1F2A3B4C5D}";
    }
    // Waits for the uninstaller's temporary copy to take the folder away.
    bool FolderGone(const std::string& folder) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fs::exists(folder) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return !fs::exists(folder);
    }
};

// The processes running the program `exe`: this test's own, started
// through the launcher, whose ids the test never saw.
std::vector<pid_t> ProcessesOf(const fs::path& exe)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid > 0 && fs::read_symlink(entry.path() / "exe", ec) == exe)
            found.push_back(pid);
    }
    return found;
}

void EndProcessesOf(const fs::path& exe)
{
    for (pid_t pid : ProcessesOf(exe))
        ::kill(pid, SIGKILL);
}

} // namespace

// The demo launcher's road from the installed suite alone: the client part
// recorded as the package records it, start's "install the client program"
// button brings setup's wizard, which installs the client kit; its shortcut
// starts the suite's Tarnwick, and the uninstaller removes it. Removing the
// record takes it away.
TEST(InstalledInPlace, TheDemoLaunchersRoadInstallsTheClientAndItsShortcutStartsTarnwick)
{
    KELM_REQUIRE_DISPLAY();
    InPlace suite;
    ASSERT_EQ(suite.status, 0);
    std::string output;
    ASSERT_EQ(Sh(Quote(suite.Lib("register-client").string()), &output), 0) << output;
    const std::string client = suite.Lib("client").string();
    EXPECT_EQ(suite.Registry({"query", "HKLM", kClientKey, "Path_Ver"}), client + "\n");

    kelm::test::GtkProbe probe;
    probe.Export();
    struct Ends {
        fs::path prefix;
        ~Ends()
        {
            for (const char* program : {"setup", "tarnwick", "start"})
                EndProcessesOf(prefix / "bin" / program);
        }
    } ends{suite.prefix};
    Program start(suite.prefix / "bin/start", {(suite.prefix / kKitDir / "Start.ini").string()}, {});
    auto launcher = probe.WaitFor([](const kelm::test::ProbeWindow& w) { return w.title == "Kelm — комплект установки"; }, 60);
    ASSERT_TRUE(launcher) << probe.Describe();
    // The second button of the demo's launcher: setup of the client kit. A
    // click while the window still settles can go astray: it is clicked
    // again until setup runs.
    for (int attempt = 0; attempt < 3 && ProcessesOf(suite.prefix / "bin/setup").empty(); ++attempt) {
        ShellOutput("xdotool mousemove --sync " + std::to_string(launcher->x + 300) + " " +
                    std::to_string(launcher->y + 240) + " 2>/dev/null");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ShellOutput("xdotool click 1 2>/dev/null");
        for (int i = 0; i < 50 && ProcessesOf(suite.prefix / "bin/setup").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    const std::string wizard = "Установка приложения Kelm Tarnwick";
    ASSERT_TRUE(probe.WaitForButton(wizard, "ДА, принимаю", 60)) << probe.Describe() << suite.box.LogText();
    Screenshot("road-licence.png");
    ASSERT_TRUE(probe.Click(wizard, "ДА, принимаю"));
    ASSERT_TRUE(probe.Click(wizard, "Далее"));
    ASSERT_TRUE(probe.WaitFor([&](const kelm::test::ProbeWindow& w) {
        return w.title == wizard && w.Find("button", "Выбрать директорию");
    }, 30)) << probe.Describe();
    ASSERT_TRUE(probe.Click(wizard, "Далее"));
    ASSERT_TRUE(probe.WaitForButton(wizard, "Финиш", 30)) << probe.Describe();
    Screenshot("road-summary.png");
    ASSERT_TRUE(probe.Click(wizard, "Финиш"));
    // setup installs once its wizard has closed, and ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ProcessesOf(suite.prefix / "bin/setup").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(ProcessesOf(suite.prefix / "bin/setup").empty()) << probe.Describe() << suite.box.LogText();

    const std::string folder = suite.box.InstallFolder();
    EXPECT_EQ(suite.Registry({"query", "HKLM", suite.UninstallKey(), "UninstallString"}), folder + "/uninstall\n")
        << suite.box.LogText();
    EXPECT_NE(suite.box.LogText().find("INSTALL STATUS : SUCCESS"), std::string::npos) << suite.box.LogText();

    // The shortcut starts the suite's client part, which runs its Tarnwick.
    const std::string shortcut = readFile(suite.box.Group() + "/Tarnwick.desktop");
    EXPECT_EQ(Value(shortcut, "Exec"), "\"" + client + "/OrvoExec\" -d:KelmDemo") << shortcut;
    Program tarnwick(client + "/OrvoExec", {"-d:KelmDemo"}, {});
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (fs::read_symlink("/proc/" + std::to_string(tarnwick.pid()) + "/exe", ec) != suite.prefix / "bin/tarnwick" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(tarnwick.pid()) + "/exe", ec), suite.prefix / "bin/tarnwick");
    EXPECT_TRUE(probe.WaitFor([](const kelm::test::ProbeWindow& w) { return w.title.find("Tarnwick") != std::string::npos ||
                                                                            w.title.find("Диаграммы") != std::string::npos; },
                              60))
        << probe.Describe();
    Screenshot("road-tarnwick.png");

    ASSERT_EQ(kelm::test::SetupSandbox::Run({folder + "/uninstall", "-s"}), 0) << suite.box.LogText();
    EXPECT_TRUE(suite.FolderGone(folder));
    EXPECT_FALSE(fs::exists(suite.box.Group()));
    EXPECT_EQ(suite.Registry({"query", "HKLM", suite.UninstallKey(), "UninstallString"}), "");

    ASSERT_EQ(Sh(Quote(suite.Lib("register-client").string()) + " --remove", &output), 0) << output;
    EXPECT_EQ(suite.Registry({"query", "HKLM", kClientKey, "Path_Ver"}), "");
}

// The uninstaller setup copies into the application's folder runs once the
// suite that installed it is gone: silent, it removes the application; asked
// to show its window, it says how to remove it without one.
TEST(InstalledInPlace, TheUninstallerCopyRemovesItsApplicationAfterTheSuiteIsGone)
{
    InPlace suite;
    ASSERT_EQ(suite.status, 0);
    suite.box.RegisterClient();
    ASSERT_EQ(kelm::test::SetupSandbox::Run({(suite.prefix / "bin/setup").string(), "-s",
                                             (suite.prefix / kKitDir / "client").string()}),
              0)
        << suite.box.LogText();
    const std::string folder = suite.box.InstallFolder();
    ASSERT_TRUE(fs::exists(folder + "/uninstall"));
    fs::remove_all(suite.prefix);

    std::string output;
    EXPECT_EQ(Sh(Quote(folder + "/uninstall"), &output), 2) << output;
    EXPECT_NE(output.find("remove the application without them: " + folder + "/uninstall -s"), std::string::npos)
        << output;
    EXPECT_TRUE(fs::exists(folder + "/License_agr.txt"));

    EXPECT_EQ(Sh(Quote(folder + "/uninstall") + " -s", &output), 0) << output << suite.box.LogText();
    EXPECT_TRUE(suite.FolderGone(folder));
    EXPECT_FALSE(fs::exists(suite.box.Group()));
    EXPECT_EQ(suite.Registry({"query", "HKLM", suite.UninstallKey(), "UninstallString"}), "");
}

// Dorvik's menu entry as the desktop starts it (gio launch runs its Exec
// line), for a user with a home of their own, no XDG folders set and a
// role on the server: the wizard walked as the user goes offers a data
// folder in the user's own data folder, makes it when asked, and installs
// the demo database to the end.
TEST(InstalledInPlace, DorviksMenuEntryWalksTheWizardToTheInstalledDemoDatabase)
{
    using kelm::test::ProbeWindow;
    KELM_REQUIRE_PG();
    KELM_REQUIRE_DISPLAY();
    InPlace suite;
    ASSERT_EQ(suite.status, 0);
    const std::string db = "kelm_menu_" + std::to_string(::getpid());
    struct Cleanup {
        std::string db;
        fs::path dorvik;
        ~Cleanup()
        {
            EndProcessesOf(dorvik);
            Psql("postgres", "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            Psql("postgres", "DELETE FROM pgagent.pga_job WHERE jobname LIKE '%''" + db + "''%'");
        }
    } cleanup{db, suite.prefix / "bin/dorvik"};
    const fs::path kit = suite.prefix / kKitDir / "dorvik.ini";
    std::string ini = readFile(kit);
    const std::string key = "DataBase=kelm_demo\n";
    ASSERT_NE(ini.find(key), std::string::npos);
    ini.replace(ini.find(key), key.size(), "DataBase=" + db + "\n");
    std::ofstream(kit, std::ios::binary | std::ios::trunc) << ini;

    TempDir home;
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    kelm::test::ScopedEnv env;
    env.set("HOME", home.path().string());
    env.set("XDG_RUNTIME_DIR", (home / "runtime").string());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
        env.unset(name);
    kelm::test::GtkProbe probe;
    probe.Export();
    const fs::path entry = suite.prefix / "share/applications/kelm.dorvik.desktop";
    std::string output;
    ASSERT_EQ(Sh("gio launch " + Quote(entry.string()), &output), 0) << output;

    // Page by page as the user goes, each button pressed once its page shows.
    auto press = [&](const std::string& page, const std::string& button) {
        return probe.Click(page, button, 120);
    };
    ASSERT_TRUE(press("Установка демонстрационной базы данных Kelm", "Далее >")) << probe.Describe();
    ASSERT_TRUE(press("Подключение к серверу", "Далее >")) << probe.Describe();
    auto databasePage = probe.WaitForSettled(
        [](const ProbeWindow& w) { return w.title == "Демонстрационная база данных Kelm"; }, 120);
    ASSERT_TRUE(databasePage) << probe.Describe();
    Screenshot("menu-wizard-database-page.png");
    ASSERT_TRUE(press("Демонстрационная база данных Kelm", "Далее >")) << probe.Describe();
    // The data folder the page offers is the user's to make.
    const fs::path data = home / ".local/share/kelm/data";
    auto question = probe.WaitForSettled([](const ProbeWindow& w) { return w.Find("button", "Да") != nullptr; }, 60);
    ASSERT_TRUE(question) << probe.Describe();
    Screenshot("menu-wizard-data-folder.png");
    std::string asked;
    for (const auto& label : question->Texts("label"))
        asked += label + "\n";
    EXPECT_NE(asked.find("Путь не существует"), std::string::npos) << asked;
    EXPECT_NE(asked.find(data.string() + "."), std::string::npos) << asked;
    ASSERT_TRUE(probe.Click(question->title, "Да")) << probe.Describe();
    ASSERT_TRUE(press("Всё готово к установке", "Готово")) << probe.Describe();
    EXPECT_TRUE(fs::is_directory(data));

    // The run's outcome, then the offer of its log.
    auto outcome = probe.WaitForSettled([](const ProbeWindow& w) {
        return w.Find("label", "Приложение успешно установлено !") != nullptr;
    }, 300);
    ASSERT_TRUE(outcome) << probe.Describe() << readFile(home / "Varnholt Inc/Orvo-Dorvik.log");
    Screenshot("menu-wizard-outcome.png");
    ASSERT_EQ(outcome->Texts("button").size(), 1u) << outcome->Describe();
    ASSERT_TRUE(probe.Click(outcome->title, outcome->Texts("button")[0])) << probe.Describe();
    auto offer = probe.WaitForSettled([](const ProbeWindow& w) { return w.Find("button", "Нет") != nullptr; }, 60);
    ASSERT_TRUE(offer) << probe.Describe();
    ASSERT_TRUE(probe.Click(offer->title, "Нет")) << probe.Describe();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ProcessesOf(suite.prefix / "bin/dorvik").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(ProcessesOf(suite.prefix / "bin/dorvik").empty()) << probe.Describe();

    EXPECT_EQ(Psql(db, "SELECT count(*) FROM prodgroupoperate"), "3");
    const std::string log = readFile(home / "Varnholt Inc/Orvo-Dorvik.log");
    EXPECT_NE(log.find("INSTALL STATUS : SUCCESS"), std::string::npos) << log;
}
