/*
 * Builds a wxWidgets wizard whose pages follow CSetupWizardModel::Pages(): a license page, a
 * folder page and a summary page. Each page is chained to the one before it, so Back and Next walk
 * the model's order. The controls forward user changes to the model, and the model supplies the
 * caption, button states, license text, folder and summary. The page size starts at 520×300 DIP,
 * may be widened while the pages are built, and is applied once after all pages exist.
 * CWxSetupWizard::Run creates the dialog, runs it modally and destroys it.
 */
#include "setup/setupdlg.h"

#include "resources/setup/setupstrings.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/gdicmn.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace kelm_setup {

using namespace kelm_setup::res;

namespace {

constexpr int kIdAccept = 12000;
constexpr int kIdDecline = 12001;
constexpr int kIdFolderEdit = 1002;
constexpr int kIdChooseFolder = 1003;

wxString U(const std::string& text) { return wxString::FromUTF8(text); }

// Windows line breaks in the texts show as line breaks.
wxString Lines(std::string text)
{
    // Drops every '\r', so "a\r\nb" becomes "a\nb"; a lone '\r' is dropped as well.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            continue;
        out += text[i];
    }
    return U(out);
}

// A page as wide as an edit needs to show each of its lines whole on one
// line of its own (so that a text breaks only where its lines do), within
// three quarters of the screen.
wxSize WideEnoughFor(wxTextCtrl* edit, wxSize page)
{
    // The '\0' escape argument turns off wxSplit's escaping, so a backslash in the text cannot
    // join two lines.
    int widest = 0;
    for (const wxString& line : wxSplit(edit->GetValue(), '\n', '\0'))
        widest = std::max(widest, edit->GetTextExtent(line).x);
    // The edit's own margins and frame, and the scroll bar beside the text.
    widest += edit->FromDIP(24) + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, edit);
    // IncTo only grows the width and keeps the height. For example, a widest line of 700 px on a
    // 520 px page gives 700. A widest line of 2000 px on a 1920 px display is capped at 1440.
    page.IncTo(wxSize(std::min(widest, wxGetDisplaySize().x * 3 / 4), page.y));
    return page;
}

} // namespace

CSetupDlg::CSetupDlg(CSetupApp& app) : m_app(app), m_model(app)
{
    // The help-button extra style is set before Create so the wizard is built with that button;
    // ApplyButtons disables it again each time.
    SetExtraStyle(GetExtraStyle() | wxWIZARD_EX_HELPBUTTON);
    Create(nullptr, wxID_ANY, U(m_model.Caption()));
    wxSize pageSize(FromDIP(520), FromDIP(300));

    for (auto page : m_model.Pages()) {
        auto* p = new wxWizardPageSimple(this);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        switch (page) {
        case CSetupWizardModel::PageLic: {
            sizer->Add(new wxStaticText(p, wxID_ANY, U(kLicenseRead)), 0, wxBOTTOM, 6);
            // The edit starts at the current page size. After widening, that size becomes its
            // minimum, so the page area cannot shrink below it.
            m_license = new wxTextCtrl(p, 12002, U(m_model.LoadLicense()), wxDefaultPosition, pageSize,
                                       wxTE_MULTILINE | wxTE_READONLY);
            pageSize = WideEnoughFor(m_license, pageSize);
            m_license->SetMinSize(pageSize);
            sizer->Add(m_license, 1, wxEXPAND | wxBOTTOM, 6);
            m_accept = new wxRadioButton(p, kIdAccept, U(kLicenseAccept), wxDefaultPosition, wxDefaultSize,
                                         wxRB_GROUP);
            m_decline = new wxRadioButton(p, kIdDecline, U(kLicenseDecline));
            // Decline starts selected, so the license must be chosen actively. Both buttons share
            // one handler, which passes Accept's state to the model.
            m_decline->SetValue(true);
            sizer->Add(m_accept, 0, wxBOTTOM, 3);
            sizer->Add(m_decline, 0);
            auto onRadio = [this](wxCommandEvent&) {
                m_model.SetAccepted(m_accept->GetValue());
                ApplyButtons();
            };
            m_accept->Bind(wxEVT_RADIOBUTTON, onRadio);
            m_decline->Bind(wxEVT_RADIOBUTTON, onRadio);
            break;
        }
        case CSetupWizardModel::PagePath: {
            // The folder whole, in the middle of the page, the button under it.
            sizer->AddStretchSpacer();
            sizer->Add(new wxStaticText(p, wxID_ANY, U(kPathLabel)), 0, wxBOTTOM, 6);
            m_folder = new wxTextCtrl(p, kIdFolderEdit, U(m_model.GetFolder()));
            pageSize = WideEnoughFor(m_folder, pageSize);
            sizer->Add(m_folder, 0, wxEXPAND | wxBOTTOM, 6);
            auto* choose = new wxButton(p, kIdChooseFolder, U(kPathChoose));
            sizer->Add(choose, 0, wxALIGN_RIGHT);
            sizer->AddStretchSpacer();
            // Every edit pushes the folder text to the model, so it stays current without waiting
            // for the page to change.
            m_folder->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_model.SetFolder(m_folder->GetValue().utf8_string()); });
            choose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
                wxDirDialog dialog(this, wxEmptyString, U(m_model.GetFolder()), wxDD_DEFAULT_STYLE);
                if (dialog.ShowModal() == wxID_OK) {
                    m_model.SetFolder(dialog.GetPath().utf8_string());
                    // ChangeValue does not raise wxEVT_TEXT, which is why the model is updated
                    // explicitly on the line before.
                    m_folder->ChangeValue(dialog.GetPath());
                }
            });
            break;
        }
        case CSetupWizardModel::PageInfo:
            sizer->Add(new wxStaticText(p, wxID_ANY, U(kInfoLabel)), 0, wxBOTTOM, 6);
            m_summary = new wxTextCtrl(p, 12004, wxEmptyString, wxDefaultPosition, pageSize,
                                       wxTE_MULTILINE | wxTE_READONLY);
            sizer->Add(m_summary, 1, wxEXPAND);
            break;
        }
        p->SetSizer(sizer);
        // Linking to the previous page gives the wizard its Back and Next order.
        if (!m_pages.empty())
            wxWizardPageSimple::Chain(m_pages.back(), p);
        m_pages.push_back(p);
    }
    // The size is applied only after every page has had a chance to widen it. Adding each page to
    // the page area lets the wizard fit all of them.
    SetPageSize(pageSize);
    for (auto* page : m_pages)
        GetPageAreaSizer()->Add(page);

    Bind(wxEVT_WIZARD_PAGE_SHOWN, &CSetupDlg::OnPageShown, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &CSetupDlg::OnPageChanging, this);
    Bind(wxEVT_WIZARD_CANCEL, &CSetupDlg::OnCancel, this);
}

std::size_t CSetupDlg::CurrentIndex() const
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == GetCurrentPage())
            return i;
    // Returns 0 when the current page is none of ours, for example before any page is shown.
    return 0;
}

void CSetupDlg::ApplyButtons()
{
    std::size_t index = CurrentIndex();
    auto buttons = m_model.ButtonsFor(index);
    if (auto* back = FindWindow(wxID_BACKWARD)) {
        back->SetLabel(U(LoadString(IDS_BACK)));
        back->Enable(buttons.back);
    }
    if (auto* next = FindWindow(wxID_FORWARD)) {
        // On the page where the model reports finish, the Next button is relabelled Finish and
        // stays enabled.
        next->SetLabel(U(LoadString(buttons.finish ? IDS_FINISH : IDS_NEXT)));
        next->Enable(buttons.next || buttons.finish);
    }
    if (auto* cancel = FindWindow(wxID_CANCEL))
        cancel->SetLabel(U(LoadString(IDS_CANCEL)));
    if (auto* help = FindWindow(wxID_HELP)) {
        help->SetLabel(U(LoadString(IDS_HELP)));
        help->Disable();
    }
}

void CSetupDlg::OnPageShown(wxWizardEvent& event)
{
    std::size_t index = CurrentIndex();
    SetTitle(U(m_model.Caption()));
    // The summary is read from the model each time the page is shown, not once at construction.
    if (m_model.Pages()[index] == CSetupWizardModel::PageInfo && m_summary)
        m_summary->ChangeValue(Lines(m_model.Summary()));
    ApplyButtons();
    if (m_onPageShown)
        m_onPageShown(index);
    event.Skip();
}

void CSetupDlg::OnPageChanging(wxWizardEvent& event)
{
    std::size_t index = CurrentIndex();
    // A true direction means forward: the folder is committed only when leaving the path page
    // forward, not when going back.
    if (event.GetDirection() && m_model.Pages()[index] == CSetupWizardModel::PagePath)
        m_model.CommitFolder();
    event.Skip();
}

void CSetupDlg::OnCancel(wxWizardEvent& event)
{
    // Vetoing keeps the wizard open when the model's cancel confirmation says no.
    if (!m_model.ConfirmCancel())
        event.Veto();
}

// Starts from the first chained page, so the model must give at least one page.
bool CSetupDlg::RunModal() { return RunWizard(m_pages.front()); }

bool CWxSetupWizard::Run(CSetupApp& app)
{
    // Allocated with new and released through Destroy, as wx top-level windows are; the result is
    // true when the user pressed Finish.
    auto* dialog = new CSetupDlg(app);
    bool finished = dialog->RunModal();
    dialog->Destroy();
    return finished;
}

} // namespace kelm_setup
