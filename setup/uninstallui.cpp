// The windows of uninstall, loaded by the program when it is not silent.
#include "setup/uninstallui.h"

#include "afx/ui/uilanguage.h"
#include "afx/ui/windowstack.h"
#include "installer/prompt/wxprompt.h"
#include "setup/uninstalldlg.h"

#include <wx/app.h>
#include <wx/init.h>

namespace {

// An application object whose OnInit opens nothing; windows appear only when Confirm or the prompt
// asks.
class CUninstallWxApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

class CWxUninstallUi : public kelm_setup::IUninstallUi {
public:
    bool Start(char* argv0) override
    {
        // The toolkit sees only the program's name, never the uninstaller's own arguments.
        int wxArgc = 1;
        char* wxArgv[] = {argv0, nullptr};
        if (!wxEntryStart(wxArgc, wxArgv))
            return false;
        // Set only after wxEntryStart succeeds, so Stop undoes only a start that happened.
        m_started = true;
        wxTheApp->SetAppDisplayName("uninstall");
        wxTheApp->CallOnInit();
        afx::SetUiLanguage(winapi::UiLanguage::Russian);
        afx::KeepModalWindowsOnTop();
        return true;
    }

    std::shared_ptr<winapi::IPrompt> Prompt() override { return std::make_shared<dorvik::WxPrompt>(); }

    bool Confirm(const std::string& text) override
    {
        kelm_setup::CUninstallDlg dialog(text);
        return dialog.ShowModal() == wxID_OK;
    }

    void Stop() override
    {
        if (!m_started)
            return;
        m_started = false;
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

private:
    bool m_started = false;
};

} // namespace

// The program's own main drives the toolkit, so no main is generated here.
wxIMPLEMENT_APP_NO_MAIN(CUninstallWxApp);

// Exported with C linkage and default visibility, so dlsym finds it by its plain name; the caller
// owns the object returned.
extern "C" __attribute__((visibility("default"))) kelm_setup::IUninstallUi* KelmCreateUninstallUi()
{
    return new CWxUninstallUi;
}
