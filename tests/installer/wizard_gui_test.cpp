// The wizard inside the test process under Xvfb: the whole sheet walked
// with a small kit against the test cluster until Finish runs the
// installation, the folder chooser on a temporary tree, and the maintenance
// dialog. Questions are answered by a script; screenshots go to the test's
// output folder.
#include "installer/common/dorvikcore.h"
#include "installer/common/logfile.h"
#include "installer/core/installdata.h"
#include "installer/core/mainrun.h"
#include "installer/core/progress.h"
#include "installer/ui/mainframe.h"
#include "installer/ui/mainsheet.h"
#include "installer/ui/wizarddlgs.h"
#include "afx/ui/wxcmdid.h"

#include "tests/installer/runfixture.h"
#include "tests/common/testsupport.h"
#include "tests/installer/wxgui.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace dorvik;

namespace {

// AddGlobalTestEnvironment takes ownership of the environment; storing its result in a
// namespace-scope constant registers it during static initialisation, before any test runs.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new dorvik::test::WxEnvironment("installer_wizard_gui_test"));

// Fixes the test binary's name so every screenshot in this file lands in the same output folder.
void Screenshot(const std::string& name) { dorvik::test::Screenshot("installer_wizard_gui_test", name); }

using dorvik::test::FindTopLevel;
using dorvik::test::Poller;

// A click as the user makes it.
void Click(wxWindow* window, wxEventType type = wxEVT_BUTTON)
{
    // An ASSERT in a void helper leaves only Click, not the test, so a missing control gives a
    // failure and no click.
    ASSERT_NE(window, nullptr);
    // A radio button's value is set first, because sending the event does not change the control
    // itself.
    if (auto* radio = dynamic_cast<wxRadioButton*>(window))
        radio->SetValue(true);
    wxCommandEvent event(type, window->GetId());
    event.SetEventObject(window);
    // For radio events the integer carries the checked state, as it does for a real selection.
    if (type == wxEVT_RADIOBUTTON)
        event.SetInt(1);
    // ProcessEvent runs the handlers at once, so whatever the click changes is in place when Click
    // returns.
    window->GetEventHandler()->ProcessEvent(event);
}

std::string Label(wxWindow* window) { return window ? window->GetLabel().utf8_string() : "<none>"; }

class WizardGui : public dorvik::test::RunTest {
protected:
    void TearDown() override
    {
        RunTest::TearDown();
    }
};

} // namespace

TEST_F(WizardGui, TheWholeWizardWalkedToFinishRunsTheInstallation)
{
    // The patch page is later made to select this database by its name.
    kelm::test::PgDatabase db("wizard_gui");
    kit.write("License.txt", "Terms of the Kelm test kit.\nRead them.");
    kit.write("ok.sql", "SELECT 1");
    // This script runs as the database section's first step. It keeps the installation busy long
    // enough for the poller to count ten ticks with the progress dialog modal.
    kit.write("sleep.sql", "SELECT pg_sleep(1.5)");
    std::string data = (kit.path() / "data").string();
    // The walk expects the pages as start, licence, login, database, patch, end, which differs
    // from the sections' order in the file. The data folder sits under the kit but is not created
    // here, so the run later asks to create it. The escaped \\n reaches the file as a backslash
    // and an n, not a line break.
    std::string ini =
        kit.write("dorvik.ini",
                  "[LICENSE]\nCaptionE=Licence agreement\nContextE=Please read the agreement.\n"
                  "[MAINWINDOW]\nText1E=Kelm\nText2E=Wizard test\n"
                  "[START]\nCaptionE=Kelm test installation\nCaptionR=Тестовая установка Kelm\n"
                  "ContextE=This wizard installs the test kit.\\nPress Next.\nContextR=Мастер установки.\n"
                  "[LOGIN]\nCaptionE=Login\nContextE=Connect to the server.\nServer=" + kelm::test::PgHost() + "," +
                      kelm::test::PgPort() + "\nTrustedConnection=1\n"
                  "[KELM_DORVIK]\nCaptionE=Kelm database\nContextE=Where the database %DATABASE% goes.\n"
                  "DataBase=kelm_wizard\nPathData=" + data + "\nPathData2=" + data + "\nNeedDiskSpace=1M\n"
                  "EnableDorvik=1\nInstallSection=0\nbcp_Step1=Script(postgres, sleep.sql)\n"
                  "[FIX_PATCHDB]\nCaptionE=Patch\nContextE=Choose the database to patch.\nDataBase=postgres\n"
                  "HideTempDatabaseControls=1\nStep1=Script(%DATABASE%, ok.sql)\n"
                  "[END]\nCaptionE=Ready\nContextE=Press Finish to install.\n")
            .string();
    RunContext context;
    CMainRun run(context, headless);
    ASSERT_TRUE(run.Start({ini}, "/opt/kelm/dorvik"));
    // The frame is created with new and ended with Destroy at the end of the test, as wx top-level
    // windows are.
    auto* frame = new CMainFrame(run);
    run.SetView(*frame);
    frame->SetSize(1024, 768);
    frame->Show();

    // Creating the data folder; the outcome; no log.
    prompt->Script({winapi::IDYES, winapi::IDOK, winapi::IDNO});
    // One entry per record() call, so a page visited twice appears twice.
    std::vector<std::string> titles, nextLabels;
    std::vector<bool> backEnabled, nextEnabled;
    std::string databaseShown, combo;
    bool progressSeen = false, wentBack = false, russianSeen = false;
    // lastPage, ticks and phase form a small per-page state machine: phase counts the actions done
    // on the current visit, and -1 marks that the page has just been left.
    int lastPage = -1, ticks = 0, phase = 0, progressTicks = 0;
    CMainSheet* seenSheet = nullptr;
    auto started = std::chrono::steady_clock::now();
    // Called repeatedly while the wizard runs; returning true stops it. It otherwise returns false
    // so it keeps driving every page the sheet shows.
    Poller poller([&] {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60))
            return true;
        // While the installation's progress dialog is modal, nothing is clicked; on the tenth such
        // tick a single screenshot is taken.
        if (frame->GetProgressDialog().IsModal()) {
            if (!progressSeen && ++progressTicks == 10) {
                Screenshot("wizard-progress.png");
                progressSeen = true;
            }
            return false;
        }
        // Only a modal sheet is driven; before the sheet appears and between sheets, ticks pass
        // without any action.
        auto* sheet = FindTopLevel<CMainSheet>();
        if (!sheet || !sheet->IsModal())
            return false;
        seenSheet = sheet;
        int page = static_cast<int>(sheet->GetActiveIndex());
        // A new page, or phase -1 after a click that left a page, resets the counters. The state
        // of one visit is therefore never applied to the next, even when the index read is still
        // the old one.
        if (page != lastPage || phase < 0) {
            lastPage = page;
            ticks = 0;
            phase = 0;
            return false;
        }
        // Each page is left alone for three ticks after it appears, so it can finish setting up
        // before it is read or clicked.
        if (++ticks < 3)
            return false;
        wxWindow* next = sheet->FindWindow(wxID_FORWARD);
        wxWindow* back = sheet->FindWindow(wxID_BACKWARD);
        // Takes one snapshot of the sheet: the title, Next's label, and whether Back and Next are
        // enabled.
        auto record = [&] {
            titles.push_back(sheet->GetTitle().utf8_string());
            nextLabels.push_back(Label(next));
            backEnabled.push_back(back->IsEnabled());
            nextEnabled.push_back(next->IsEnabled());
        };
        CWizardPage* wp = sheet->GetPageAt(static_cast<std::size_t>(page));
        switch (page) {
        // The first radio switches the sheet to Russian, checked on the next tick by the title and
        // the Next label. The second radio switches back, and only the English look is recorded
        // before Next.
        case 0: // start: a look at it in Russian, then back to English
            if (phase == 0) {
                Click(wp->FindWindow(1014), wxEVT_RADIOBUTTON);
                phase = 1;
            } else if (phase == 1) {
                russianSeen = sheet->GetTitle().utf8_string() == "Тестовая установка Kelm" &&
                              Label(next) == "Далее >";
                Screenshot("wizard-start-russian.png");
                Click(wp->FindWindow(1015), wxEVT_RADIOBUTTON);
                phase = 2;
            } else {
                Screenshot("wizard-start.png");
                record();
                Click(next);
            }
            break;
        // record() on the first tick stores Next as disabled in nextEnabled[1], since entry 0 came
        // from the start page. After the YES radio, the next tick pushes Next's state again as
        // nextEnabled[2], which must be enabled.
        case 1: // licence: Next only after YES
            if (phase == 0) {
                record();
                Screenshot("wizard-licence.png");
                Click(wp->FindWindow(1031), wxEVT_RADIOBUTTON);
                phase = 1;
            } else {
                nextEnabled.push_back(next->IsEnabled());
                Click(next);
            }
            break;
        // The login page is visited twice because the database page goes back once, and both
        // visits are recorded.
        case 2: // login
            record();
            Screenshot("wizard-login.png");
            Click(next);
            phase = -1;
            break;
        // Control 1005 is expected to show the PathData value. The first visit goes Back after the
        // install box is checked and the second goes on with Next. wentBack tells the two visits
        // apart, because phase is reset on each visit.
        case 3: // database: once back to the login and on again, then on
            if (phase == 0) {
                record();
                databaseShown = static_cast<wxTextCtrl*>(wp->FindWindow(1005))->GetValue().utf8_string();
                // Install it after all: the folders are checked now.
                auto* install = static_cast<wxCheckBox*>(wp->FindWindow(1010));
                install->SetValue(true);
                Click(install, wxEVT_CHECKBOX);
                phase = 1;
            } else if (phase == 1) {
                Screenshot("wizard-database.png");
                if (!wentBack) {
                    wentBack = true;
                    Click(back);
                } else {
                    Click(next);
                }
                phase = -1;
            }
            break;
        case 4: { // patch: the test's database
            record();
            auto* choice = static_cast<wxChoice*>(wp->FindWindow(1048));
            // SetStringSelection leaves the selection unchanged when the name is not listed, so
            // reading it back into combo shows whether the test database was offered.
            choice->SetStringSelection(wxString::FromUTF8(db.name()));
            combo = choice->GetStringSelection().utf8_string();
            Screenshot("wizard-patch.png");
            Click(next);
            phase = -1;
            break;
        }
        // On the last page Next carries the Finish label, and pressing it starts the installation.
        case 5: // end
            record();
            Screenshot("wizard-end.png");
            Click(next);
            phase = -1;
            break;
        }
        return false;
    });
    // Run returns 0 once the installation finished successfully; the Cancel tests below expect 3
    // instead.
    EXPECT_EQ(run.Run(), 0);
    ASSERT_NE(seenSheet, nullptr);
    EXPECT_TRUE(russianSeen);
    EXPECT_TRUE(progressSeen);
    EXPECT_EQ(combo, db.name());
    EXPECT_EQ(databaseShown, data);
    EXPECT_EQ(titles, (std::vector<std::string>{"Kelm test installation", "Licence agreement", "Login",
                                                "Kelm database", "Login", "Kelm database", "Patch", "Ready"}));
    EXPECT_EQ(nextLabels, (std::vector<std::string>{"Next >", "Next >", "Next >", "Next >", "Next >", "Next >",
                                                    "Next >", "Finish"}));
    // Back is disabled only on the first page.
    EXPECT_EQ(backEnabled, (std::vector<bool>{false, true, true, true, true, true, true, true}));
    // The licence page's Next: off before YES, on after.
    ASSERT_GE(nextEnabled.size(), 3u);
    EXPECT_FALSE(nextEnabled[1]);
    EXPECT_TRUE(nextEnabled[2]);

    // What the pages stored reached the run.
    ASSERT_EQ(prompt->Calls().size(), 3u);
    EXPECT_EQ(prompt->Calls()[0].text, "Path not exists\n" + data + ". \nCreate this folder ?");
    EXPECT_EQ(prompt->Calls()[1].text, "The application was successfully installed !");
    EXPECT_TRUE(std::filesystem::is_directory(data));
    // The log shows that the section ran and that %DATABASE% in the patch step was replaced by the
    // database chosen on the patch page.
    std::string log = kelm::test::readFile(CDorvikCore::Get().GetLog().GetPath());
    EXPECT_NE(log.find("BEGIN SECTION KELM_DORVIK"), std::string::npos) << log;
    EXPECT_NE(log.find("Script(" + db.name() + ", ok.sql)"), std::string::npos) << log;
    EXPECT_NE(log.find("INSTALL STATUS : SUCCESS"), std::string::npos) << log;
    frame->Destroy();
}

TEST_F(WizardGui, CancelAsksAndNoKeepsTheWizard)
{
    std::string ini =
        kit.write("dorvik.ini", "[START]\nCaptionE=Start\n[LOGIN]\n[PATCHDB]\nHideTempDatabaseControls=1\n"
                                "Step1=Script(postgres, ok.sql)\n")
            .string();
    RunContext context;
    CMainRun run(context, headless);
    ASSERT_TRUE(run.Start({ini}, "/opt/kelm/dorvik"));
    auto* frame = new CMainFrame(run);
    run.SetView(*frame);
    frame->Show();
    // The first Cancel is answered NO and the sheet stays. The second is answered YES, and the
    // termination message gets OK; the last NO covers any box that follows.
    prompt->Script({winapi::IDNO, winapi::IDYES, winapi::IDOK, winapi::IDNO});
    int presses = 0, ticks = 0;
    bool stillThere = false;
    Poller poller([&] {
        auto* sheet = FindTopLevel<CMainSheet>();
        // Acts only on every fourth tick while the sheet is modal, so the sheet has time to handle
        // the previous press.
        if (!sheet || !sheet->IsModal() || ++ticks % 4)
            return false;
        // On the second press the sheet is still modal, which shows the first NO kept it open.
        if (presses == 1)
            stillThere = true;
        Click(sheet->FindWindow(wxID_CANCEL));
        return ++presses == 2;
    });
    // Run returns 3 after the user cancels, against 0 for a finished installation.
    EXPECT_EQ(run.Run(), 3);
    EXPECT_TRUE(stillThere);
    ASSERT_GE(prompt->Calls().size(), 3u);
    EXPECT_EQ(prompt->Calls()[0].text, "Do you want exit from Installer ?");
    EXPECT_EQ(prompt->Calls()[1].text, "Do you want exit from Installer ?");
    EXPECT_EQ(prompt->Calls()[2].text,
              "Installation was terminated by user !\nThe applicatin was not properly installed.");
    frame->Destroy();
}

namespace {

// Pages whose set-up fails the way no page message answers: the start page
// (shown before the modal loop runs) or the login page (after Next).
PageKind g_throwingKind = PageKind::Login;

template <typename Page, typename Step> struct Throwing : Page {
    explicit Throwing(Step& step) : Page(step) {}
    // Throws the int 42 from page set-up; the test catches exactly that value from RunModal.
    void OnInitDialog() override { throw 42; }
};

// Replaces only the page kind chosen by g_throwingKind, and only for Login or Start; the cast
// assumes the step passed for that kind has the matching type. Every other kind goes to
// MakeWizardPage.
CPageBase* PagesWithAThrowingOne(PageKind kind, TBase& step)
{
    if (kind == g_throwingKind && kind == PageKind::Login)
        return new Throwing<CPageLogin, TLogin>(static_cast<TLogin&>(step));
    if (kind == g_throwingKind && kind == PageKind::Start)
        return new Throwing<CPageStart, TStart>(static_cast<TStart&>(step));
    return MakeWizardPage(kind, step);
}

} // namespace

// What a page throws ends the modal sheet and comes out of it as that
// exception, for the program's wizard error path; nothing is asked.
TEST_F(WizardGui, AnExceptionInAPageEndsTheSheetAndReachesItsCaller)
{
    std::string ini =
        kit.write("dorvik.ini", "[START]\nCaptionE=Start\n[LOGIN]\nCaptionE=Login\n[END]\nCaptionE=End\n").string();
    RunContext context;
    CMainRun run(context, headless);
    ASSERT_TRUE(run.Start({ini}, "/opt/kelm/dorvik"));
    ASSERT_TRUE(run.GetInstallData().Load(ini, context.KitFolder()));
    // For Login, the throw happens after the poller presses Next on the start page. For Start, it
    // happens as the sheet shows its first page, so the poller's click is not needed.
    for (PageKind kind : {PageKind::Login, PageKind::Start}) {
        g_throwingKind = kind;
        CWxWizardHost host(run);
        auto* sheet = new CMainSheet(nullptr, host);
        host.SetParent(sheet);
        // The factory is swapped only around AddSteps, where the pages are made, and put back at
        // once so no later sheet gets a throwing page.
        SetPageFactory(&PagesWithAThrowingOne);
        sheet->AddSteps(run.GetInstallData());
        SetPageFactory(&MakeWizardPage);
        int ticks = 0;
        Poller poller([&] {
            if (!sheet->IsModal() || ++ticks < 3)
                return false;
            Click(sheet->FindWindow(wxID_FORWARD));
            return true;
        });
        int thrown = 0;
        try {
            // RunModal lets the page's exception out to this catch; afterwards the sheet must no
            // longer be modal and no box may have been shown.
            sheet->RunModal();
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, 42);
        EXPECT_FALSE(sheet->IsModal());
        EXPECT_TRUE(prompt->Calls().empty());
        sheet->Destroy();
        // Destroy on a top-level window is deferred until idle; wxYield lets it happen before the
        // next pass builds a new sheet.
        wxYield();
    }
}

TEST_F(WizardGui, HelpOpensTheActivePagesDocument)
{
    // xdg-open is a stand-in that records what it is asked to open.
    kelm::test::TempDir bin;
    auto recorded = bin.path() / "opened.txt";
    // The script appends its first argument as one line to opened.txt. owner_all makes it
    // executable, and putting its folder first in PATH makes it found before any other xdg-open.
    auto stub = bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recorded.string() + "'\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    std::string oldPath = std::getenv("PATH");
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);

    kit.write("help/start.html", "<p>Start</p>");
    std::string ini = kit.write("dorvik.ini", "[START]\nCaptionE=Start\nInfo=help/start.html\n[LOGIN]\n"
                                              "CaptionE=Login\n[PATCHDB]\nHideTempDatabaseControls=1\n"
                                              "Step1=Script(postgres, ok.sql)\n"
                                              "[END]\nCaptionE=End\nInfo=https://example.org/end\n")
                          .string();
    RunContext context;
    CMainRun run(context, headless);
    ASSERT_TRUE(run.Start({ini}, "/opt/kelm/dorvik"));
    auto* frame = new CMainFrame(run);
    run.SetView(*frame);
    frame->Show();
    // Only the first answer is expected to be used: YES to the Cancel question. The rest cover any
    // box that follows.
    prompt->Script({winapi::IDYES, winapi::IDOK, winapi::IDNO});
    std::vector<bool> helpEnabled;
    int ticks = 0, step = 0;
    std::string opened;
    auto started = std::chrono::steady_clock::now();
    Poller poller([&] {
        auto* sheet = FindTopLevel<CMainSheet>();
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30))
            return true;
        if (!sheet || !sheet->IsModal() || ++ticks % 4)
            return false;
        wxWindow* help = sheet->FindWindow(wxID_HELP);
        // step advances once per action: the help button and F1 on the start page, then Next, then
        // a look at the login page's help button and Cancel.
        switch (step++) {
        case 0: // start: the button, then F1's command
            helpEnabled.push_back(help && help->IsEnabled());
            Screenshot("wizard-help.png");
            Click(help);
            return false;
        case 1: {
            // F1 arrives as a menu command with ID_HELP converted to the wx id, and must open the
            // same document as the button.
            wxCommandEvent f1(wxEVT_MENU, ToWxId(ID_HELP));
            sheet->GetEventHandler()->ProcessEvent(f1);
            return false;
        }
        case 2: // the login page has no document
            Click(sheet->FindWindow(wxID_FORWARD));
            return false;
        case 3:
            // The login section has no Info, so Help is expected disabled here; the end page's
            // Info is never reached.
            helpEnabled.push_back(help && help->IsEnabled());
            Click(sheet->FindWindow(wxID_CANCEL));
            return true;
        }
        return false;
    });
    // PATH is restored only after Run, because the help commands start xdg-open while it runs.
    EXPECT_EQ(run.Run(), 3);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(helpEnabled, (std::vector<bool>{true, false}));
    // Info is resolved against the kit folder, and the two help requests on the start page give
    // the same line twice.
    std::string expected = (kit.path() / "help" / "start.html").string() + "\n";
    auto read = [&] { return std::filesystem::exists(recorded) ? kelm::test::readFile(recorded) : std::string(); };
    // xdg-open runs in its own process, so the file is polled for up to 500 × 10 ms = 5 seconds
    // before the final comparison.
    for (int i = 0; i < 500 && read() != expected + expected; ++i)
        wxMilliSleep(10);
    EXPECT_EQ(read(), expected + expected);
    // Nothing went wrong on the way: only the Cancel question and the end.
    ASSERT_GE(prompt->Calls().size(), 1u);
    EXPECT_EQ(prompt->Calls()[0].text, "Do you want exit from Installer ?");
    EXPECT_EQ(prompt->Beeps(), 0);
    frame->Destroy();
}

TEST_F(WizardGui, FolderChooserListsOneLevelAtATime)
{
    // One folder with a subfolder, one with only a file, and a hidden one. Only the first two are
    // expected in the list, and a folder keeps its expand button only if a subfolder shows up once
    // it is expanded.
    kelm::test::TempDir tree;
    std::filesystem::create_directories(tree.path() / "alpha" / "inner");
    std::filesystem::create_directories(tree.path() / "files");
    std::filesystem::create_directories(tree.path() / ".hidden");
    tree.write("files/a.txt", "a");
    winapi::DriveInfo drive;
    // The tree's only drive is mounted at the temporary folder, so its root item is the temporary
    // path with the label appended.
    drive.mountPoint = tree.path().string();
    drive.label = "TEST tree";

    wxFrame* parent = new wxFrame(nullptr, wxID_ANY, "parent");
    parent->Show();
    // The start path is expected back unchanged in the edit box.
    CDlgChooseDir dialog(parent, "Choose folder", "/start/path");
    dialog.SetDrives({drive});
    std::vector<std::string> children;
    bool filesHadButton = true, filesButtonAfter = true;
    std::string edit, rootText;
    int step = 0, wholeRows = 0;
    Poller poller([&] {
        if (!dialog.IsModal())
            return false;
        // The first tick inspects and selects; later ticks wait until step reaches 5, then measure
        // the rows and press OK.
        if (step++ > 0) {
            if (step < 5)
                return false;
            // The rows of folders the tree has room for, whole.
            CDirTreeCtrl* t = dialog.GetTree();
            wxTreeItemIdValue cookie;
            wxRect row;
            if (t->GetBoundingRect(t->GetFirstChild(t->GetRootItem(), cookie), row) && row.height > 0)
                wholeRows = t->GetClientSize().y / row.height;
            Screenshot("folder-chooser.png");
            Click(dialog.FindWindow(wxID_OK));
            return true;
        }
        CDirTreeCtrl* t = dialog.GetTree();
        wxTreeItemIdValue cookie;
        wxTreeItemId root = t->GetFirstChild(t->GetRootItem(), cookie);
        rootText = t->GetItemText(root).utf8_string();
        edit = dialog.GetEdit()->GetValue().utf8_string();
        t->Expand(root);
        wxTreeItemIdValue c2;
        wxTreeItemId files;
        for (wxTreeItemId item = t->GetFirstChild(root, c2); item.IsOk(); item = t->GetNextChild(root, c2)) {
            children.push_back(t->GetItemText(item).utf8_string());
            if (t->GetItemText(item) == "files")
                files = item;
        }
        if (files.IsOk()) {
            // Read before and after expanding: the button is expected until the listing shows the
            // folder holds no subfolder.
            filesHadButton = t->ItemHasChildren(files);
            t->Expand(files);
            filesButtonAfter = t->ItemHasChildren(files);
            t->SelectItem(files);
        }
        return false;
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(edit, "/start/path");
    // The label appears in brackets after the mount point, as "Test tree" rather than as given.
    EXPECT_EQ(rootText, tree.path().string() + " [Test tree]");
    EXPECT_EQ(children, (std::vector<std::string>{"alpha", "files"}));
    EXPECT_TRUE(filesHadButton);
    EXPECT_FALSE(filesButtonAfter); // only files inside: the button goes
    // Selecting files in the tree sets the path that OK returns.
    EXPECT_EQ(dialog.GetPath(), (tree.path() / "files").string());
    EXPECT_GE(wholeRows, CDlgChooseDir::kTreeRows);

    // The browse variant refuses a folder on a network file system.
    struct stat st {};
    ASSERT_EQ(::stat(tree.path().c_str(), &st), 0);
    RunContext context;
    CDlgBrowse browse(context, parent, "Choose folder", (tree.path() / "alpha").string() + "/");
    // A line in /proc/self/mountinfo layout whose device number is the tree's own, taken from
    // stat, so the dialog matches the chosen folder to this mount and its file-system type.
    browse.SetMountInfo("30 1 " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                        " / /mnt rw - nfs4 server:/x rw\n");
    // The nfs4 type is refused with a message box; the same line with ext4 is accepted.
    EXPECT_FALSE(browse.Accept());
    ASSERT_EQ(prompt->Calls().size(), 1u);
    EXPECT_EQ(prompt->Calls()[0].text, "You can not choose network path !");
    browse.SetMountInfo("30 1 " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                        " / /mnt rw - ext4 /dev/sda1 rw\n");
    EXPECT_TRUE(browse.Accept());
    // The trailing slash of the starting path is dropped.
    EXPECT_EQ(browse.GetPath(), (tree.path() / "alpha").string());
    parent->Destroy();
}

TEST_F(WizardGui, MaintenanceDialogShowsTheStep)
{
    wxFrame* parent = new wxFrame(nullptr, wxID_ANY, "parent");
    parent->Show();
    TDatabase step;
    step.m_strName = "KELM_DORVIK";
    step.m_strBackUpPath = kit.path().string();
    // A database step with week day 6, which the dialog is expected to show as Sunday.
    step.m_nWeekMaintenanceDay = 6;
    RunContext context;
    CMainRun run(context, headless);
    CWizardHost host(run);
    CDlgParamDB dialog(parent, step, host);
    std::string day;
    int ticks = 0;
    Poller poller([&] {
        if (!dialog.IsModal() || ++ticks < 4)
            return false;
        day = dialog.Controls().GetText(1025);
        // Selection 4 in control 1023 becomes m_nDayMaintenanceTime once OK is pressed.
        dialog.Controls().SetSelection(1023, 4);
        Screenshot("maintenance.png");
        Click(dialog.FindWindow(wxID_OK));
        return true;
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(day, "Sunday");
    EXPECT_EQ(step.m_nDayMaintenanceTime, 4);
    // OK also marks the maintenance settings as confirmed.
    EXPECT_TRUE(step.m_bMaintenanceConfirmed);

    // Cancel after changes leaves the step as it was.
    CDlgParamDB again(parent, step, host);
    // ticks is reset so the second poller also waits four ticks before acting on the new dialog.
    ticks = 0;
    Poller cancel([&] {
        if (!again.IsModal() || ++ticks < 4)
            return false;
        again.Controls().SetSelection(1023, 9);
        again.Controls().SetSelection(1025, 0);
        again.Controls().SetCheck(1034, true);
        again.Controls().SetText(301, "/srv/other");
        Click(again.FindWindow(wxID_CANCEL));
        return true;
    });
    EXPECT_EQ(again.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(step.m_nDayMaintenanceTime, 4);
    EXPECT_EQ(step.m_nWeekMaintenanceDay, 6);
    // The checkbox set to true before Cancel did not turn this flag on.
    EXPECT_FALSE(step.m_bInstallDayMaintenance);
    EXPECT_EQ(step.m_strBackUpPath, kit.path().string());
    parent->Destroy();
}
