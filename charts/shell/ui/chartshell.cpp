/*
 * Installs the class library's windows as the charts' default shell while the program loads:
 * questions and messages go to message boxes, and commands become menu events for the top window.
 * It reports read-only and offers no connection.
 */
#include "charts/shell/core/chartshell.h"
#include "charts/shell/ui/chartmessagebox.h"

#include "afx/ui/wxcmdid.h"

#include <wx/app.h>
#include <wx/window.h>

namespace tarnwick {
namespace {

class CDefaultChartShell : public IChartShell {
public:
    bool AskYesNo(const std::string& text) override
    {
        return ShowMessageBox(text, "", ChartIcon::Question, MessageButtons::YesNo) == IDYES;
    }
    int AskYesNoCancel(const std::string& text) override
    {
        return ShowMessageBox(text, "", ChartIcon::Question, MessageButtons::YesNoCancel);
    }
    void Message(const std::string& text, const std::string& caption, ChartIcon icon) override
    {
        ShowMessageBox(text, caption, icon, MessageButtons::Ok);
    }
    void PostCommand(int id) override
    {
        // Without an application or a top window the command is dropped.
        if (!wxTheApp || !wxTheApp->GetTopWindow())
            return;
        // The queued event is taken by the handler and handled after the current event.
        wxTheApp->GetTopWindow()->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, ToWxId(id)));
    }
    bool SendCommand(int id) override
    {
        if (!wxTheApp || !wxTheApp->GetTopWindow())
            return false;
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        // Runs the handlers at once and returns whether one of them took the command.
        return wxTheApp->GetTopWindow()->GetEventHandler()->ProcessEvent(event);
    }
    bool IsReadOnly() const override { return true; }
    ado::_ConnectionPtr Connection() override { return nullptr; }
};

CDefaultChartShell g_defaultShell;
// The library's windows are the charts' default as soon as it is loaded.
const bool g_windowShellSet = (SetDefaultChartShell(&g_defaultShell), true);

} // namespace
} // namespace tarnwick
