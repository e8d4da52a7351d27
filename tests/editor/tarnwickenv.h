// The program's application object under the test display, started once per
// test program; any wx assertion fails the test that raised it.
#pragma once

#include "editor/trees/ui/basetreectrl.h"
#include "editor/frames/ui/editormainframe.h"
#include "editor/program/tarnwickapp.h"

#include "charts/shell/core/chartshell.h"
#include "charts/shell/ui/chartmessagebox.h"
#include "tests/common/kelmdb.h"
#include "tests/common/wxtestenv.h"
#include "tests/editor/fixture.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelm::test {

// `app` is set to the application object once wx runs. Its OnInit is not
// called: each test builds the windows it needs. With `displayOptional`,
// `app` stays null when there is no display to start on.
class TarnwickEnvironment : public WxTestEnvironment {
public:
    explicit TarnwickEnvironment(tarnwick::CTarnwickApp*& app, const char* program = "tarnwick_test",
                                 bool displayOptional = false)
        : WxTestEnvironment(program, {.failOnAsserts = true,
                                      .callOnInit = false,
                                      .imageHandlers = true,
                                      .displayOptional = displayOptional,
                                      .makeApp = [] { return new tarnwick::CTarnwickApp; },
                                      .started = [slot = &app] {
                                          *slot = dynamic_cast<tarnwick::CTarnwickApp*>(wxTheApp);
                                          (*slot)->SetAppDisplayName(wxString::FromUTF8("Диаграммы"));
                                          tarnwick::InitTarnwickResources();
                                      }})
    {
    }
};

// Lets pending events, idle handlers and painting run.
inline void SettleWindows()
{
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

// Ends what the keys a test sends to a modal dialog may have opened instead
// of what the test waits for, so that the test ends: from `after` ticks of
// 50 ms on it cancels any other modal dialog (keeping its title in
// `opened`) or presses Escape, and forty ticks later it cancels the dialog.
class ModalWatchdog : public wxTimer {
public:
    ModalWatchdog(wxDialog& dialog, int after) : m_dialog(dialog), m_after(after) { Start(50); }
    ~ModalWatchdog() override { Stop(); }
    void Notify() override
    {
        if (++m_ticks < m_after)
            return;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* other = dynamic_cast<wxDialog*>(w); other && other != &m_dialog && other->IsModal()) {
                opened.push_back(other->GetTitle().utf8_string());
                other->EndModal(wxID_CANCEL);
                return;
            }
        std::system("xdotool key Escape");
        if (m_ticks > m_after + 40 && m_dialog.IsModal())
            m_dialog.EndModal(wxID_CANCEL);
    }

    std::vector<std::string> opened;

private:
    wxDialog& m_dialog;
    int m_after;
    int m_ticks = 0;
};

// The item of a tree reached by these texts from its root, each level
// expanded on the way down; 0 when one of them is not there.
inline tarnwick::TreeItem FindTreeItem(tarnwick::CBaseTreeCtrl& tree, const std::vector<std::string>& path)
{
    tarnwick::TreeItem item = tree.GetRootItem();
    for (const std::string& text : path) {
        tree.Expand(item);
        tarnwick::TreeItem found = 0;
        for (tarnwick::TreeItem child : tree.GetChildren(item))
            if (tree.GetItemText(child) == text)
                found = child;
        if (!found)
            return 0;
        item = found;
    }
    return item;
}

// Closes the program's documents, its main window and the rest of its
// windows as a test ends, letting the windows settle after each.
inline void CloseProgramWindows(tarnwick::CTarnwickApp& app)
{
    if (app.GetDocManager())
        app.GetDocManager()->CloseDocuments(true);
    SettleWindows();
    if (app.GetMainFrame())
        app.GetMainFrame()->Destroy();
    SettleWindows();
    app.DestroyWindows();
    SettleWindows();
}

// Lets the windows settle, then keeps a picture of the whole test display as
// folder/name; the test fails when none was taken.
inline void SaveScreenshot(const std::filesystem::path& folder, const std::string& name)
{
    for (int i = 0; i < 10; ++i) {
        wxMilliSleep(50);
        SettleWindows();
    }
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / name;
    std::filesystem::remove(file);
    std::system(("import -window root '" + file.string() + "' 2>/dev/null").c_str());
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    std::printf("screenshot: %s\n", file.c_str());
}

// The program's message boxes record their texts; questions take the next
// scripted answer, and a question without one fails the test.
inline void AnswerMessageBoxes(std::vector<std::string>& asked, std::deque<int>& answers)
{
    tarnwick::SetMessageBoxAnswer([&asked, &answers](const std::string& text, tarnwick::ChartIcon,
                                                     tarnwick::MessageButtons buttons) {
        asked.push_back(text);
        if (buttons == tarnwick::MessageButtons::Ok)
            return 1;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return static_cast<int>(tarnwick::IDCANCEL);
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

// The program's main window over a Kelm database of the test's own, in this
// process on the test display, as the window tests of charts and of the
// catalogue start it: the database (the chart fixture, unless the suite's
// Fill puts other rows), the connection under the data source "KelmTest"
// for workflow charts, read-write mode, the program as the charts' shell,
// questions answered from `answers`, the frame shown at the suite's size
// with (unless told otherwise) its process tree. A suite installs its own
// dialogs and prompts in Install and takes them away in Uninstall; a SetUp
// of its own calls this one first and returns unless Started().
class ProgramWindowTest : public ::testing::Test {
protected:
    ProgramWindowTest(Engine engine, std::string hint, wxSize size = wxSize(1100, 760), bool tree = true)
        : m_engine(engine), m_hint(std::move(hint)), m_size(size), m_tree(tree)
    {
    }

    void SetUp() override
    {
        if (m_engine == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        db = std::make_unique<KelmDatabase>(m_engine, m_hint);
        Fill();
        app().m_pConnection = db->Open();
        app().m_cmdInfo.m_strDSN = "KelmTest";
        app().m_cmdInfo.m_nDiagrammType = 1;
        tarnwick::g_bReadOnlyMode = FALSE;
        app().SetShell(&app());
        tarnwick::SetChartShell(&app());
        AnswerMessageBoxes(asked, answers);
        Install();
        ASSERT_TRUE(app().CreateWindows());
        frame()->SetSize(m_size);
        frame()->Show();
        if (m_tree)
            app().BuildNavigationTree(tarnwick::TreeClass::AWF);
        SettleWindows();
    }
    void TearDown() override
    {
        CloseProgramWindows(app());
        tarnwick::SetMessageBoxAnswer({});
        Uninstall();
        tarnwick::SetChartShell(nullptr);
        app().SetShell(nullptr);
        app().ReleaseConnection();
        app().m_cmdInfo = tarnwick::CTarnwickCommandLineInfo();
        tarnwick::g_bReadOnlyMode = TRUE;
    }

    virtual void Fill() { LoadChartFixture(*db); }
    virtual void Install() {}
    virtual void Uninstall() {}
    bool Started() const { return !IsSkipped() && !HasFatalFailure(); }

    static tarnwick::CTarnwickApp& app() { return *dynamic_cast<tarnwick::CTarnwickApp*>(wxTheApp); }
    static tarnwick::CMainFrame* frame() { return app().GetMainFrame(); }

    TempDir dir;
    std::unique_ptr<KelmDatabase> db;
    std::deque<int> answers;
    std::vector<std::string> asked;

private:
    Engine m_engine;
    std::string m_hint;
    wxSize m_size;
    bool m_tree;
};

} // namespace kelm::test
