/*
 * Runs the process tree's two selection dialogs and the add-process dialog. The add-process dialog
 * can show again with the values entered earlier, and the caller gets the new values back in the
 * same ProcessInput. CSelectListDlg links a list box, a menu button and the OK button to a model.
 * The model hears of each selection change through the Select member, runs catalogue commands on
 * the list, and decides whether OK is enabled and whether OK may close. The derived dialogs own
 * their model. The Run functions show a dialog and, only on OK, copy its result out of m_model.
 */
#include "editor/dialogs/ui/selectdlgs.h"

#include "editor/dialogs/ui/catalogdlgs.h"
#include "editor/dialogs/ui/itemlist.h"
#include "editor/app/ui/uires.h"

#include "afx/ui/wxcmdid.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <stdexcept>

namespace tarnwick {

namespace {

// The catalogue commands that both the menu button and their keys reach; Load binds a menu handler
// to each of them.
constexpr int kCatalogCommands[] = {ID_CATALOG_ADD, ID_CATALOG_RENAME, ID_CATALOG_DELETE, ID_CATALOG_REREAD};

// Throws std::runtime_error when the named XRC resource cannot be loaded into dialog, so no dialog
// is shown without its controls.
void LoadDialogResource(wxDialog* dialog, wxWindow* parent, const char* name)
{
    if (!wxXmlResource::Get()->LoadDialog(dialog, parent, name))
        throw std::runtime_error(std::string("the dialog resource ") + name + " is missing");
}

// The add-process dialog that, on a retry, comes back with what was entered.
class CAddProcessAgainDlg : public CAddProcessDlg {
public:
    CAddProcessAgainDlg(std::int16_t grp, std::uint16_t type, const std::string& groupName, wxWindow* parent,
                        const ProcessInput* again)
        : CAddProcessDlg(grp, type, groupName, parent, false), m_pAgain(again)
    {
    }
    // Prepare runs first and the earlier entries are put in after it, so they overwrite whatever
    // Prepare set up.
    int ShowModal() override
    {
        Prepare();
        if (m_pAgain)
            Restore(*m_pAgain);
        CentreOnParent();
        return wxDialog::ShowModal();
    }

private:
    // The base process is found by the item data of the choice's entries, and the model hears of
    // it before the kind and the texts are set.
    void Restore(const ProcessInput& input)
    {
        auto* base = XRCCTRL(*this, "IDC_BASE_PROCESS", wxChoice);
        for (unsigned i = 0; i < base->GetCount(); ++i)
            if (static_cast<std::int16_t>(CWxItemList::ItemData(*base, static_cast<int>(i))) == input.baseType) {
                base->SetSelection(static_cast<int>(i));
                m_model.OnBaseProcessChange(static_cast<std::uint32_t>(input.baseType));
            }
        // moveKind 0, 1 and 2 pick the expense, income and internal button in that order; any
        // other value, or kindChoice false, leaves the buttons untouched.
        const char* kinds[] = {"IDC_MOVE_EXPENSE", "IDC_MOVE_INCOME", "IDC_MOVE_INTERNAL"};
        if (input.kindChoice && input.moveKind >= 0 && input.moveKind < 3)
            XRCCTRL(*this, kinds[input.moveKind], wxRadioButton)->SetValue(true);
        // SetValue sends the edits' change events, and with them OK's state.
        XRCCTRL(*this, "IDC_PROCESS_CODE", wxTextCtrl)->SetValue(wxString::FromUTF8(input.code));
        XRCCTRL(*this, "IDC_PROCESS_NAME", wxTextCtrl)->SetValue(wxString::FromUTF8(input.name));
    }

    const ProcessInput* m_pAgain;
};

} // namespace

// On a retry the dialog starts from input. On OK the model's fields are copied back into input and
// IDOK is returned; otherwise IDCANCEL is returned and input is left as it was.
int CWxAddProcessDialog::AskProcess(std::int16_t grp, std::int32_t type, const std::string& groupName, bool retry,
                                    ProcessInput& input)
{
    CAddProcessAgainDlg dialog(grp, static_cast<std::uint16_t>(type), groupName, m_pParent,
                               retry ? &input : nullptr);
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    input.code = dialog.m_model.m_strCode;
    input.name = dialog.m_model.m_strName;
    input.baseType = dialog.m_model.m_nBaseType;
    input.kindChoice = dialog.m_model.m_bKindChoice != FALSE;
    input.moveKind = dialog.m_model.m_nMoveKind;
    return IDOK;
}

// Each list selection change goes straight to the model through Select, and the menu button asks
// the model which commands to enable. Each catalogue command id, whether it comes from the menu or
// a key, ends in RunCommand.
template <class Model, void (Model::*Select)(int)>
void CSelectListDlg<Model, Select>::Load(wxWindow* parent, const char* resource, const char* listName)
{
    LoadDialogResource(this, parent, resource);
    m_list = XRCCTRL(*this, listName, wxListBox);
    m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { (m_rModel.*Select)(event.GetSelection()); });
    InstallCatalogMenu(*this, *XRCCTRL(*this, "IDC_MENU_BUTTON", wxButton), *m_list,
                       [this](int id) { return m_rModel.CommandEnabled(id); });
    for (int id : kCatalogCommands)
        Bind(wxEVT_MENU, [this, id](wxCommandEvent&) { RunCommand(id); }, ToWxId(id));
}

template <class Model, void (Model::*Select)(int)>
void CSelectListDlg<Model, Select>::ShowOkState()
{
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Enable(m_rModel.OkEnabled());
}

template <class Model, void (Model::*Select)(int)>
void CSelectListDlg<Model, Select>::RunCommand(int id)
{
    // Keys reach the handler whatever the menu showed; the model refuses what it must.
    (m_rModel.*Select)(m_list->GetSelection());
    // The model edits the list through this wrapper; OK's state is read again after every command.
    CWxItemList list(*m_list);
    m_rModel.OnCommand(id, list);
    ShowOkState();
}

// The model fills the list under a busy cursor; then OK's state follows the filled list and the
// list takes the focus.
template <class Model, void (Model::*Select)(int)>
void CSelectListDlg<Model, Select>::Prepare()
{
    wxBusyCursor wait;
    CWxItemList list(*m_list);
    m_rModel.OnInitDialog(list);
    ShowOkState();
    m_list->SetFocus();
}

template <class Model, void (Model::*Select)(int)>
int CSelectListDlg<Model, Select>::ShowModal()
{
    Prepare();
    CentreOnParent();
    return wxDialog::ShowModal();
}

// OK closes the dialog only when the model accepts the current selection; false keeps the dialog
// open.
template <class Model, void (Model::*Select)(int)>
bool CSelectListDlg<Model, Select>::TransferDataFromWindow()
{
    return m_rModel.OnOK(m_list->GetSelection());
}

// The members are defined in this file, so these two instantiations are the only ones other files
// can use.
template class CSelectListDlg<CProcessSelectDlgModel, &CProcessSelectDlgModel::TakeSelection>;
template class CSelectListDlg<CSelectDocDlgModel, &CSelectDocDlgModel::OnSelChange>;

// m_names and m_processes are declared before m_model, so they exist when the model is given them;
// the base only stores the model reference until Load.
CProcessSelectDlg::CProcessSelectDlg(std::int16_t grp, const std::string& groupName, wxWindow* parent)
    : CSelectListDlg(m_model), m_names(this), m_processes(this), m_model(grp, groupName, m_names, m_processes)
{
    Load(parent, "IDD_PROCESS_SELECT", "IDC_PROCESS_LIST");
}

CSelectDocDlg::CSelectDocDlg(std::int16_t type, std::int16_t grp, wxWindow* parent)
    : CSelectListDlg(m_model), m_names(this), m_model(type, grp, m_names)
{
    Load(parent, "IDD_SELECT_DOC", "IDC_DOC_LIST");
}

// word is the model's selected value as a signed 32-bit number; word and name are written only on
// OK.
bool RunProcessSelectDlg(wxWindow* parent, std::int16_t grp, const std::string& groupText, std::int32_t& word,
                         std::string& name)
{
    CProcessSelectDlg dialog(grp, groupText, parent);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    word = static_cast<std::int32_t>(dialog.m_model.m_dwSelected);
    name = dialog.m_model.m_strSelected;
    return true;
}

bool RunSelectDocDlg(wxWindow* parent, std::int16_t type, std::int16_t grp, std::int32_t& typeDoc,
                     std::string& name)
{
    CSelectDocDlg dialog(type, grp, parent);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    typeDoc = dialog.m_model.m_nTypeDoc;
    name = dialog.m_model.m_strName;
    return true;
}

} // namespace tarnwick
