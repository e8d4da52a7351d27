// setup's and uninstall's runs driven in this process: the administrator
// test, the questions and the wizard are answered by the test.
#include "tests/setup/sandbox.h"

#include "resources/setup/setupstrings.h"
#include "setup/setupapp.h"
#include "setup/uninstallapp.h"
#include "setup/wizardmodel.h"
#include "winapi/folders.h"
#include "winapi/settings/registry.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace kelm_setup;
using kelm::test::readFile;
using kelm::test::SetupSandbox;
using winapi::TestPrompt;

namespace {

// The Uninstall key under the kit's product GUID. Where a run should leave no entry, the tests
// expect opening it to return 2.
const std::string kGuidKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F1C2B7A-3D4E-4A5B-9C8D-0E1F2A3B4C5D}";

class ScriptedWizard : public ISetupWizard {
public:
    // `finish` is what Run returns. An empty `folder` leaves the model's default install folder in
    // place.
    explicit ScriptedWizard(bool finish, std::string folder = {}) : m_finish(finish), m_folder(std::move(folder)) {}
    bool Run(CSetupApp& app) override
    {
        CSetupWizardModel model(app);
        // Recorded so tests can tell whether the wizard was reached at all. It stays 0 when a
        // question ends the run first, and is 3 for the kit in these tests.
        pages = model.Pages().size();
        if (!m_folder.empty()) {
            model.SetFolder(m_folder);
            // The folder is committed before Summary is read, so the summary shows the chosen
            // folder rather than the default.
            model.CommitFolder();
        }
        summary = model.Summary();
        // Returning false is the user cancelling the wizard; the run then ends with status 3 and
        // makes no data source.
        return m_finish;
    }
    std::size_t pages = 0;
    std::string summary;

private:
    bool m_finish;
    std::string m_folder;
};

// One setup run as the tests see it: app.Run's status, only this run's part of the shared log, and
// every message box the prompt was asked to show, in order.
struct Run {
    int status;
    std::string log;
    std::vector<TestPrompt::Call> boxes;
};

// Drives CSetupApp in this process: the test supplies the administrator check, the prompt answers
// and the wizard. With the default nullptr no wizard is set.
Run RunSetup(SetupSandbox& box, std::vector<std::string> args, bool admin = true,
             std::initializer_list<int> answers = {}, ISetupWizard* wizard = nullptr)
{
    args.push_back(box.Kit());
    // The scripted answers given to the test prompt for the questions the run asks, such as
    // IDCANCEL for an OK/Cancel box.
    auto prompt = std::make_shared<TestPrompt>(answers);
    // The sandbox log grows over all runs in one test. Remembering its length lets each Run carry
    // only the lines this run appended.
    std::size_t before = box.LogText().size();
    CSetupApp app;
    app.ParseCommandLine(args);
    // Captured by value: the run sees the given answer instead of checking real rights.
    app.SetAdminCheck([admin] { return admin; });
    app.SetPrompt(prompt);
    // The uninstaller the run installs and calls comes from the build's UNINSTALL_BIN path.
    app.SetUninstallerSource(UNINSTALL_BIN);
    app.SetWizard(wizard);
    int status = app.Run();
    return {status, box.LogText().substr(before), prompt->Calls()};
}

// The text with its first `from` replaced.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // A missing `from` fails the test through EXPECT_NE but returns the text unchanged, so the
    // test goes on and reports the rest.
    auto pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos)
        text.replace(pos, from.size(), to);
    return text;
}

// Loads from setup's string table, the same table setup formats its messages from.
std::string Text(int id) { return kelm_setup::res::LoadString(id); }

// The texts of the lines in `log` that are string-table messages, in order.
std::vector<int> Messages(const std::string& log)
{
    // One entry per line and id matched, so a line matching two texts adds both ids.
    std::vector<int> ids;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (int id = 136; id <= 161; ++id) {
            std::string text = Text(id);
            // A text without %s must equal the whole line.
            if (!text.empty() && text.find("%s") == std::string::npos && line == text)
                ids.push_back(id);
            else if (text.find("%s") != std::string::npos && line.rfind(text.substr(0, text.find("%s")), 0) == 0 &&
                     text.find("%s") > 0)
                ids.push_back(id);
        }
    }
    return ids;
}

TEST(SetupRun, WithoutAdministratorRightsOnlyTheClientCheckFollows)
{
    SetupSandbox box;
    // A silent run with the administrator check answering false.
    auto run = RunSetup(box, {"-s"}, false);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Messages(run.log), (std::vector<int>{148, 153}));
    EXPECT_NE(run.log.find("INSTALL STATUS : FAILED"), std::string::npos);
    EXPECT_TRUE(run.boxes.empty()); // silent
    // Under 148, the line that says how an administrator runs it here.
    const std::string program = winapi::GetModuleFileName();
    // The 162 text, with %s filled by "sudo", this test program's path and the same arguments,
    // follows directly on the 148 line.
    EXPECT_NE(run.log.find(Text(148) + "\n" + Replace(Text(162), "%s", "sudo " + program + " -s " + box.Kit())),
              std::string::npos)
        << run.log;

    // The client check needs App.ini's ClientVer, which was never read.
    box.RegisterClient();
    // Interactive this time: the messages are shown as boxes, and the hint has no "-s" since none
    // was given.
    run = RunSetup(box, {}, false, {});
    EXPECT_EQ(Messages(run.log), (std::vector<int>{148, 153}));
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].text, Text(148) + "\n" + Replace(Text(162), "%s", "sudo " + program + " " + box.Kit()));
    EXPECT_EQ(run.boxes[0].style, winapi::MB_OK | winapi::MB_ICONSTOP);
    // The publisher folder under Program Files is never created.
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
}

TEST(SetupRun, AMissingOrBrokenAppIniIsReportedBeforeTheClientCheck)
{
    SetupSandbox box;
    fs::remove(box.Kit() + "/App.ini");
    auto run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Messages(run.log), (std::vector<int>{150, 153}));

    box.RegisterClient();
    // An AppName that climbs out through "../.." is refused with message 147 alone, even with the
    // client registered.
    box.WriteAppIni("[INSTALL_INFO]\nDevID=Kelm\nDevName=V\nAppName=../../etc\nAppVer=1\nAppGUID=1\nClientVer=1.0\n");
    run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Messages(run.log), (std::vector<int>{147}));
}

TEST(SetupRun, AnUnknownDriverFailsTheRunAndRollsBack)
{
    SetupSandbox box;
    box.RegisterClient();
    std::string ini = readFile(box.Kit() + "/App.ini");
    // The kit names a driver the driver manager does not know. The run logs 146 and that name,
    // makes no data source and removes the folders it made.
    box.WriteAppIni(Replace(ini, "PostgreSQL Unicode", "No Such Driver"));
    auto run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Messages(run.log), (std::vector<int>{146}));
    EXPECT_NE(run.log.find("ODBC driver not installed : No Such Driver"), std::string::npos);
    EXPECT_NE(run.log.find("FAILED"), std::string::npos);
    EXPECT_EQ(box.OdbcIni().find("KelmDemo"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));

    // A section without a driver cannot use the interactive dialog here.
    box.WriteAppIni(Replace(ini, "DSN_DRIVER=PostgreSQL Unicode\n", ""));
    run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.log.find("no driver named"), std::string::npos);
}

TEST(SetupRun, AnOldCopyWhoseUninstallerFailsStopsTheInstallation)
{
    SetupSandbox box;
    box.RegisterClient();
    std::string old = box.Dir().path().string() + "/old copy";
    fs::create_directories(old);
    // Each call appends "run" to the runs file and exits with 2. The file counts the uninstaller's
    // calls, and the status makes the old copy's removal fail.
    std::ofstream(old + "/uninstall") << "#!/bin/sh\necho run >> \"" + old + "/runs\"\nexit 2\n";
    fs::permissions(old + "/uninstall", fs::perms(0755));
    winapi::RegKey key;
    // The registry entry points at the old folder, so setup takes it as an installed copy and
    // calls its uninstaller.
    ASSERT_EQ(winapi::RegCreateKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_SET_VALUE, key), 0);
    ASSERT_EQ(winapi::RegSetString(key, "InstallLocation", old), 0);

    auto run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.log.find(Text(158)), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("exit status 2"), std::string::npos);
    // The failed removal stops the run before anything is copied to the install folder.
    EXPECT_FALSE(fs::exists(box.InstallFolder()));
    // The rollback takes back nothing of a copy this run did not make: the
    // old copy keeps its Uninstall entry, and its uninstaller ran once.
    winapi::RegKey kept;
    ASSERT_EQ(winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_READ, kept), 0);
    EXPECT_EQ(winapi::RegQueryString(kept, "InstallLocation", winapi::kMaxPath), old);
    EXPECT_EQ(readFile(old + "/runs"), "run\n");

    // Asked in an interactive run, Cancel keeps the installed copy.
    ASSERT_EQ(winapi::RegCreateKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_SET_VALUE, key), 0);
    ASSERT_EQ(winapi::RegSetString(key, "InstallLocation", old), 0);
    ScriptedWizard wizard(true);
    // IDCANCEL answers the first box, the OK/Cancel question 159, and 160 is shown after it. The
    // wizard has 0 pages because the question comes before it.
    run = RunSetup(box, {}, true, {winapi::IDCANCEL}, &wizard);
    EXPECT_EQ(run.status, 3);
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].text, Text(159));
    EXPECT_EQ(run.boxes[0].style, winapi::MB_OKCANCEL);
    EXPECT_EQ(run.boxes[1].text, Text(160));
    EXPECT_NE(run.log.find("Installation was terminated by user"), std::string::npos);
    EXPECT_EQ(Messages(run.log), std::vector<int>{}); // 160 is a box only
    EXPECT_EQ(wizard.pages, 0u);
}

TEST(SetupRun, TheWizardDecidesFolderAndWhetherDataSourcesAreMade)
{
    SetupSandbox box;
    box.RegisterClient();
    ScriptedWizard cancel(false);
    // Cancelling the wizard ends with status 3 before any data source is made. The summary it
    // built already lists the default folder and the data source line.
    auto run = RunSetup(box, {}, true, {}, &cancel);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(cancel.pages, 3u);
    EXPECT_EQ(box.OdbcIni().find("KelmDemo"), std::string::npos);
    EXPECT_NE(cancel.summary.find(box.InstallFolder()), std::string::npos);
    EXPECT_NE(cancel.summary.find(Text(157) + "KelmDemo\r\n"), std::string::npos);

    std::string chosen = box.Dir().path().string() + "/chosen place";
    // A wizard that finishes with a folder of its own: the files, the summary and the uninstaller
    // all go there.
    ScriptedWizard finish(true, chosen);
    run = RunSetup(box, {}, true, {}, &finish);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(fs::exists(chosen + "/Files.dat"));
    EXPECT_NE(finish.summary.find(chosen), std::string::npos);
    EXPECT_NE(box.OdbcIni().find("[KelmDemo]"), std::string::npos);
    EXPECT_TRUE(run.boxes.empty());

    // Removing it from the chosen place leaves that folder's parent alone.
    EXPECT_EQ(SetupSandbox::Run({chosen + "/uninstall", "-s"}), 0);
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_TRUE(fs::exists(box.Dir().path()));
}

TEST(SetupRun, AnEmptyCopyFolderInstallsNothingButTheDataSources)
{
    SetupSandbox box;
    box.RegisterClient();
    // An empty CopyPath: no files, menu group or Uninstall entry, yet the data source is still
    // made and the run succeeds.
    box.WriteAppIni(Replace(readFile(box.Kit() + "/App.ini"), "CopyPath=app", "CopyPath="));
    auto run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_FALSE(fs::exists(box.InstallFolder()));
    EXPECT_FALSE(fs::exists(box.Group()));
    EXPECT_NE(box.OdbcIni().find("[KelmDemo]"), std::string::npos);
    winapi::RegKey key;
    EXPECT_EQ(winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_READ, key), 2);
}

TEST(SetupRun, AFailureAfterTheCopyTakesTheCopiedFilesBack)
{
    SetupSandbox box;
    box.RegisterClient();
    // The menu folder cannot be made below a file.
    box.Dir().write("not-a-folder", "x");
    ::setenv("WINAPI_COMMON_PROGRAMS", (box.Dir().path() / "not-a-folder" / "applications").c_str(), 1);
    auto run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Messages(run.log), (std::vector<int>{149}));
    EXPECT_FALSE(fs::exists(box.InstallFolder())) << run.log;
    winapi::RegKey key;
    EXPECT_EQ(winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_READ, key), 2);
}

TEST(SetupRun, ACopyThatFailsMidwayTakesBackWhatItWroteAndNothingElse)
{
    SetupSandbox box;
    box.RegisterClient();
    // A pipe sorts after the kit's files and cannot be copied.
    ASSERT_EQ(::mkfifo((box.Kit() + "/app/zz-pipe").c_str(), 0644), 0);
    auto run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Messages(run.log), (std::vector<int>{151}));
    // The folders the run created go with the files.
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc")) << run.log;
    winapi::RegKey key;
    EXPECT_EQ(winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_READ, key), 2);

    // Into a folder that was there, with a file of the user's: the folder
    // and that file stay.
    fs::create_directories(box.InstallFolder());
    std::ofstream(box.InstallFolder() + "/notes.txt") << "mine";
    run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(box.InstallFolder()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});

    // Below an empty folder that was there before: the rollback stops at the
    // highest folder it made.
    fs::remove_all(box.ProgramFiles() + "/Varnholt Inc");
    // An empty folder the user already had. The failed run's CommonFiles below it goes, and the
    // folder itself stays.
    const std::string before = box.ProgramFiles() + "/Varnholt Inc/Orvo Server";
    fs::create_directories(before);
    run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(before + "/CommonFiles")) << run.log;
    EXPECT_TRUE(fs::is_directory(before)) << run.log;
}

TEST(SetupRun, AnUninstallEntryWhoseValuesCannotBeWrittenIsTakenBack)
{
    SetupSandbox box;
    box.RegisterClient();
    // The kit brings a small uninstaller: the one beside setup would not fit
    // under the file size limit below.
    box.Dir().write("kit/app/uninstall", "#!/bin/sh\nexit 0\n");
    fs::permissions(box.Kit() + "/app/uninstall", fs::perms(0755));
    // A hive larger than any other file of the run, then a file size limit
    // that lets the entry's key be written but not its values.
    {
        winapi::RegKey padding;
        ASSERT_EQ(winapi::RegCreateKeyEx(winapi::HKEY_LOCAL_MACHINE, "SOFTWARE\\Padding", winapi::KEY_SET_VALUE,
                                         padding),
                  0);
        // A 65536-byte value makes the machine hive larger than any file the run copies. A limit
        // just above the hive size then lets the copies through but stops the hive from growing.
        ASSERT_EQ(winapi::RegSetString(padding, "Text", std::string(65536, 'x')), 0);
        winapi::RegKey entry;
        ASSERT_EQ(winapi::RegCreateKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_READ, entry), 0);
    }
    const fs::path hive = box.Dir().path() / "registry" / "machine" / "hive";
    // Measured with the entry's key present, then the key is deleted so the run starts without it.
    // The limit of withKey + 16 leaves room for the key but not for its values.
    const auto withKey = fs::file_size(hive);
    ASSERT_EQ(winapi::RegDeleteTree(winapi::HKEY_LOCAL_MACHINE, kGuidKey), 0);

    // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. With it ignored,
    // the write fails with an error the run can handle. The handler is swapped as a member
    // initializer, before the limit is set in the body.
    struct FileSizeLimit {
        rlimit saved{};
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        explicit FileSizeLimit(rlim_t bytes)
        {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limit = saved;
            limit.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Restores the limit before the signal handler, the reverse of the order they were set.
        ~FileSizeLimit()
        {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    // Called at once, so the limit object is destroyed when RunSetup returns, before the checks or
    // gtest write any file.
    const auto run = [&] {
        FileSizeLimit limit(withKey + 16);
        return RunSetup(box, {"-s"});
    }();
    EXPECT_EQ(run.status, 2);
    // Only 152 is logged. Both the key and the copied files are taken back.
    EXPECT_EQ(Messages(run.log), (std::vector<int>{152})) << run.log;
    winapi::RegKey key;
    EXPECT_EQ(winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kGuidKey, winapi::KEY_READ, key), 2);
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc")) << run.log;
}

TEST(SetupRun, AFilesDatThatCannotBeWrittenIsShownWithItsReason)
{
    SetupSandbox box;
    box.RegisterClient();
    // The kit brings a folder where the list of installed paths must go.
    box.Dir().write("kit/app/Files.dat/inside.txt", "x");
    ScriptedWizard wizard(true);
    auto run = RunSetup(box, {}, true, {}, &wizard);
    EXPECT_EQ(run.status, 2);
    // The system reason is appended to 161 and shown in a box, followed by a 151 box. The same
    // text goes to the log with a CRLF.
    const std::string text = Text(161) + "Access is denied.";
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].text, text);
    EXPECT_EQ(run.boxes[1].text, Text(151));
    EXPECT_NE(run.log.find(text + "\r\n"), std::string::npos) << run.log;
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
}

TEST(SetupRun, WhatAKilledCopyLeftGoesWithTheNextRunAndWithUninstall)
{
    SetupSandbox box;
    box.RegisterClient();
    box.Dir().write("kit/app/docs/readme.txt", "r");
    const std::string folder = box.InstallFolder();
    // Writes through the sandbox by a path relative to its root, creating the missing folders.
    auto plant = [&](const std::string& path, const std::string& text) {
        box.Dir().write(fs::relative(path, box.Dir().path()).string(), text);
    };
    // A run killed while copying left temporary files; a name that only
    // looks like one is the user's.
    plant(folder + "/.copy-Ab12Cd", "half");
    plant(folder + "/docs/.copy-Cd34Ef", "half");
    plant(folder + "/.copy-Ab12Cd7", "mine");
    ASSERT_EQ(RunSetup(box, {"-s"}).status, 0);
    EXPECT_FALSE(fs::exists(folder + "/.copy-Ab12Cd"));
    EXPECT_FALSE(fs::exists(folder + "/docs/.copy-Cd34Ef"));
    EXPECT_TRUE(fs::exists(folder + "/.copy-Ab12Cd7"));
    fs::remove(folder + "/.copy-Ab12Cd7");

    // Ones left in an installed copy do not keep its folders.
    plant(folder + "/.copy-Zz98Yx", "half");
    plant(folder + "/docs/.copy-Yy76Xw", "half");
    EXPECT_EQ(SetupSandbox::Run({folder + "/uninstall", "-s"}), 0) << box.LogText();
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
}

TEST(SetupRun, LinksAreInstalledAsLinksAndNoFolderIsReachedThroughOne)
{
    SetupSandbox box;
    box.RegisterClient();
    const std::string folder = box.InstallFolder();
    const fs::path outside = box.Dir().path() / "outside";
    box.Dir().write("outside/secret.txt", "secret");
    box.Dir().write("outside/dir/keep.txt", "keep");
    // A file link and a folder link in the kit, both pointing outside it.
    fs::create_symlink(outside / "secret.txt", box.Kit() + "/app/secret-link");
    fs::create_directory_symlink(outside / "dir", box.Kit() + "/app/dir-link");
    ASSERT_EQ(RunSetup(box, {"-s"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(folder + "/secret-link"));
    EXPECT_TRUE(fs::is_symlink(folder + "/dir-link"));
    EXPECT_EQ(fs::read_symlink(folder + "/secret-link"), outside / "secret.txt");
    // Uninstall removes the links themselves. The files they point to keep their contents.
    ASSERT_EQ(SetupSandbox::Run({folder + "/uninstall", "-s"}), 0) << box.LogText();
    EXPECT_FALSE(fs::exists(box.ProgramFiles() + "/Varnholt Inc"));
    EXPECT_EQ(readFile(outside / "secret.txt"), "secret");
    EXPECT_EQ(readFile(outside / "dir/keep.txt"), "keep");

    // An installation folder that is a link is not copied into.
    fs::create_directories(fs::path(folder).parent_path());
    // The install folder is itself a link to an outside folder. The copy refuses it with 151, logs
    // "i/o error 1921", and leaves that folder holding only keep.txt.
    fs::create_directory_symlink(outside / "dir", folder);
    auto run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Messages(run.log), (std::vector<int>{151}));
    EXPECT_NE(run.log.find("i/o error 1921"), std::string::npos) << run.log;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside / "dir"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
}

TEST(SetupRun, AnOldProgramGroupIsDeletedAfterTheQuestion)
{
    SetupSandbox box;
    box.RegisterClient();
    fs::create_directories(box.Group());
    std::ofstream(box.Group() + "/old.desktop") << "x";
    ScriptedWizard wizard(true);
    // IDCANCEL answers question 140 about the existing group. Here this ends the run with status
    // 2, not 3, keeps the old file and logs 142.
    auto run = RunSetup(box, {}, true, {winapi::IDCANCEL}, &wizard);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(fs::exists(box.Group() + "/old.desktop"));
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(run.boxes[0].text, FormatText(Text(140), {box.Group()}));
    EXPECT_NE(run.log.find(FormatText(Text(142), {box.Group()})), std::string::npos);

    // A silent run deletes the old group without asking, logs 141 and writes the new menu entry.
    run = RunSetup(box, {"-s"});
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_FALSE(fs::exists(box.Group() + "/old.desktop"));
    EXPECT_TRUE(fs::exists(box.Group() + "/Tarnwick.desktop"));
    EXPECT_NE(run.log.find(FormatText(Text(141), {box.Group()})), std::string::npos);
}

TEST(SetupRun, InstallPathReplacesTheDefaultFolder)
{
    SetupSandbox box;
    box.RegisterClient();
    // The %Program Files% placeholder resolves to the sandbox's Program Files, and the backslashes
    // become path separators.
    box.WriteAppIni(Replace(readFile(box.Kit() + "/App.ini"), "InstallPath=",
                               "InstallPath=%Program Files%\\Tools\\App"));
    CSetupApp app;
    // Only the command line and App.ini are needed before DefaultInstallFolder. Nothing is
    // installed.
    app.ParseCommandLine({box.Kit()});
    ASSERT_TRUE(app.LoadAppIni());
    EXPECT_EQ(app.DefaultInstallFolder(), box.ProgramFiles() + "/Tools/App");
}

TEST(UninstallRun, CancelKeepsEverythingAndAFailingStepStopsTheRest)
{
    SetupSandbox box;
    box.RegisterClient();
    ASSERT_EQ(RunSetup(box, {"-s"}).status, 0);
    std::string program = box.InstallFolder() + "/uninstall";

    CUninstallApp cancelled;
    cancelled.SetProgramPath(program);
    cancelled.SetAdminCheck([] { return true; });
    std::string asked;
    // The confirmation receives the message text. Returning false ends the run with status 3 and
    // removes nothing.
    cancelled.SetConfirm([&](const std::string& text) {
        asked = text;
        return false;
    });
    EXPECT_EQ(cancelled.Run(), 3);
    EXPECT_EQ(asked, "Приложение Kelm Tarnwick 10.2.8.20 будет удалено. Продолжить?");
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::exists(box.Group() + "/Tarnwick.desktop"));

    // A line leading out of the folder is skipped; the rest goes.
    std::string outside = box.Dir().path().string() + "/keep.txt";
    std::ofstream(outside) << "x";
    // Two appended lines point outside the install folder, one relative and one absolute. Removal
    // skips both, so the outside file survives.
    std::ofstream(box.InstallFolder() + "/Files.dat", std::ios::app) << "../../../../../../../keep.txt\r\n"
                                                                      << outside << "\r\n";
    auto prompt = std::make_shared<TestPrompt>();
    CUninstallApp notAdmin;
    notAdmin.SetProgramPath(program);
    // Without administrator rights the run stops with status 2 after one box showing uninstall
    // string 135.
    notAdmin.SetAdminCheck([] { return false; });
    notAdmin.SetPrompt(prompt);
    EXPECT_EQ(notAdmin.Run(), 2);
    ASSERT_EQ(prompt->Calls().size(), 1u);
    EXPECT_EQ(prompt->Calls()[0].text, kelm_uninstall::res::LoadString(135));

    CUninstallApp removal;
    removal.SetProgramPath(program);
    removal.SetAdminCheck([] { return true; });
    removal.ParseCommandLine({"-s"});
    EXPECT_EQ(removal.Run(), 0);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(box.InstallFolder()));
    EXPECT_NE(box.LogText().find("Skipped, outside the installation folder : ../../../"), std::string::npos);

    // Nothing registered any more: the listed files cannot be found.
    fs::create_directories(box.InstallFolder());
    std::ofstream(box.InstallFolder() + "/App.ini") << readFile(box.Kit() + "/App.ini");
    CUninstallApp again;
    again.SetProgramPath(program);
    again.SetAdminCheck([] { return true; });
    again.ParseCommandLine({"-s"});
    EXPECT_EQ(again.Run(), 2);
    EXPECT_NE(box.LogText().find(kelm_uninstall::res::LoadString(130)), std::string::npos);
}

} // namespace
