/*
 * Puts the create-state model on screen with wxWidgets. The dialog is loaded from its XRC
 * resource, wraps its list box in CWxItemList for each model call, and enables OK as the model
 * says. InstallCatalogMenu gives catalogue dialogs a shared popup menu and keys. CWxNameDialog and
 * CWxCreateStatePrompt adapt the name dialog and this dialog to the interfaces the models and
 * charts call.
 */
#include "editor/dialogs/ui/createstatedlg.h"

#include "editor/dialogs/ui/catalogdlgs.h"
#include "editor/dialogs/ui/itemlist.h"
#include "editor/app/ui/uires.h"

#include "afx/ui/wxcmdid.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <stdexcept>

namespace tarnwick {

namespace {

constexpr int kCatalogCommands[] = {ID_CATALOG_ADD, ID_CATALOG_RENAME, ID_CATALOG_DELETE, ID_CATALOG_REREAD};

} // namespace

void InstallCatalogMenu(wxDialog& dialog, wxButton& menuButton, wxWindow& list, std::function<bool(int id)> enabled)
{
    wxAcceleratorEntry keys[] = {
        {wxACCEL_NORMAL, WXK_INSERT, ToWxId(ID_CATALOG_ADD)},
        {wxACCEL_NORMAL, WXK_F2, ToWxId(ID_CATALOG_RENAME)},
        {wxACCEL_NORMAL, WXK_DELETE, ToWxId(ID_CATALOG_DELETE)},
        {wxACCEL_NORMAL, WXK_F5, ToWxId(ID_CATALOG_REREAD)},
    };
    dialog.SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
    // The lambda holds references to the dialog, the button and the list, so all three must
    // outlive the binding. The menu is loaded afresh on each click and freed on return.
    menuButton.Bind(wxEVT_BUTTON, [&dialog, &menuButton, &list, enabled](wxCommandEvent&) {
        std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu("IDR_CATALOG_MENU"));
        if (!menu)
            return;
        // The menu is renumbered before its items are enabled by their ToWxId ids.
        RenumberMenu(*menu);
        for (int id : kCatalogCommands)
            menu->Enable(ToWxId(id), enabled(id));
        // The popup opens just under the button. Example: a button at (10, 200) and 24 pixels high
        // opens it at (10, 224).
        dialog.PopupMenu(menu.get(), menuButton.GetPosition() + wxPoint(0, menuButton.GetSize().y));
        list.SetFocus();
    });
}

int CWxNameDialog::AskName(const char* text, unsigned mode, std::string& name, std::string& fullName)
{
    CAddState dialog(text, mode, m_pParent);
    // Any result other than OK gives IDCANCEL and leaves name and fullName as they were.
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    name = dialog.m_model.m_strName;
    fullName = dialog.m_model.m_strFullName;
    return IDOK;
}

// m_names is declared before m_model, so it exists when the model keeps a reference to it.
CCreateStateDlg::CCreateStateDlg(std::int32_t grp, std::int32_t typeDoc, CTarnwickModel* model, wxWindow* parent)
    : m_names(this), m_model(grp, typeDoc, model, m_names)
{
    if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_CREATE_STATE"))
        throw std::runtime_error("the dialog resource IDD_CREATE_STATE is missing");
    m_list = XRCCTRL(*this, "IDC_STATE_LIST", wxListBox);
    // Each selection change in the list box updates the model's chosen state at once.
    m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { m_model.OnSelChange(event.GetSelection()); });
    InstallCatalogMenu(*this, *XRCCTRL(*this, "IDC_MENU_BUTTON", wxButton), *m_list,
                       [this](int id) { return m_model.CommandEnabled(id); });
    for (int id : kCatalogCommands)
        Bind(wxEVT_MENU, [this, id](wxCommandEvent&) { RunCommand(id); }, ToWxId(id));
}

void CCreateStateDlg::RunCommand(int id)
{
    // Keys reach the handler whatever the menu showed; the model refuses what it must.
    CWxItemList list(*m_list);
    m_model.OnCommand(id, list);
    // A command may empty or refill the list, so OK is re-enabled or disabled afterwards.
    ShowSelection();
}

void CCreateStateDlg::ShowSelection()
{
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Enable(m_model.OkEnabled());
}

void CCreateStateDlg::Prepare()
{
    // The busy cursor stays for the database read that fills the list.
    wxBusyCursor wait;
    CWxItemList list(*m_list);
    m_model.OnInitDialog(list);
    ShowSelection();
}

int CCreateStateDlg::ShowModal()
{
    Prepare();
    // The list holds the focus, so that Enter takes the default button, OK,
    // and never the menu button before it.
    m_list->SetFocus();
    CentreOnParent();
    return wxDialog::ShowModal();
}

bool CCreateStateDlg::TransferDataFromWindow()
{
    // wxWidgets calls this when OK is pressed. Returning false keeps the dialog open, which
    // happens when nothing is selected.
    m_model.OnSelChange(m_list->GetSelection());
    return m_model.OnOK();
}

bool CWxCreateStatePrompt::ChooseState(std::int32_t grp, std::int32_t typeDoc, CTarnwickModel& model,
                                       std::int16_t& state, std::string& stateName)
{
    // The parent is the application's top window when an app exists, or none otherwise.
    CCreateStateDlg dialog(grp, typeDoc, &model, wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // The chosen state is copied out only after OK.
    state = dialog.m_model.m_nState;
    stateName = dialog.m_model.m_strState;
    return true;
}

} // namespace tarnwick
