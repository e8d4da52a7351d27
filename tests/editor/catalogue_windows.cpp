/*
 * Helpers for window tests that drive the editor's real main frame. A global test environment is
 * registered with g_app, which App() dereferences, so the helpers are only usable while the
 * environment keeps that pointer set. Find walks the process tree by item texts, MenuCommand
 * pushes a command id through the frame's event handler the way the menu would, and both wait for
 * the windows to settle afterwards. WhenModal queues its body on the event loop, so it must be
 * called before the action that opens the dialog.
 */
#include "tests/editor/catalogue_windows.h"

#include "tests/editor/fixture.h"
#include "tests/editor/tarnwickenv.h"

#include "afx/ui/wxcmdid.h"
#include "charts/shell/ui/chartmessagebox.h"
#include "winapi/module_version.h"

#include <wx/dialog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// The program registers its record in main; this test program stands in for it.
WINAPI_MODULE_VERSION("catalogue window tests")

using namespace tarnwick;

namespace kelm::test {

namespace {

CTarnwickApp* g_app = nullptr;
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new TarnwickEnvironment(g_app));

} // namespace

CTarnwickApp& App() { return *g_app; }

void Settle() { kelm::test::SettleWindows(); }

void Screenshot(const char* name)
{
    // Each test program that shares these windows keeps its pictures apart.
    kelm::test::SaveScreenshot(std::filesystem::path(KELM_TEST_OUTPUT) / program_invocation_short_name, name);
}

void WhenModal(std::function<void(wxDialog&)> body)
{
    // The lambda runs from the event loop. When the modal dialog's own loop runs the queue, the
    // dialog is already a top-level window; if none is modal by then, the test records a failure.
    wxTheApp->CallAfter([body] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                body(*dialog);
                return;
            }
        ADD_FAILURE() << "no modal dialog is up";
    });
}

void CatalogueWindow::Install() { App().m_strDbVersion = "3.01.35"; }

TreeItem CatalogueWindow::Find(const std::vector<std::string>& path)
{
    TreeItem item = Tree()->GetRootItem();
    for (const std::string& text : path) {
        TreeItem found = 0;
        // Collapsed items are expanded before their children are read; the hidden root is never
        // expanded. The base class's Expand is called explicitly.
        if (!Tree()->IsExpanded(item) && item != Tree()->GetRootItem())
            Tree()->wxTreeCtrl::Expand(CBaseTreeCtrl::ToId(item));
        // With duplicate texts the last matching child wins. If any step has no match, Find
        // returns 0 rather than a partial path.
        for (TreeItem child : Tree()->GetChildren(item))
            if (Tree()->GetItemText(child) == text)
                found = child;
        if (!found)
            return 0;
        item = found;
    }
    return item;
}

void CatalogueWindow::MenuCommand(int id)
{
    // The program's id is mapped to its wx id, handled synchronously, and then the windows are
    // settled so the results are visible to the test.
    wxCommandEvent event(wxEVT_MENU, ToWxId(id));
    Frame()->GetEventHandler()->ProcessEvent(event);
    Settle();
}

} // namespace kelm::test
