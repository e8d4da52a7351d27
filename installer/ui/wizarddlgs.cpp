/*
 * Connects the wizard's page rules to wx windows and provides the dialogs the wizard opens.
 * CWxControls finds each control under a container by its number and converts texts between UTF-8
 * and wxString, so the rules never touch wx types. CDirTreeCtrl lists drives first and reads each
 * folder's subfolders only when the folder is first expanded, building paths from item texts.
 * CDlgChooseDir fills that tree once, on its first ShowModal, sizes it to a fixed number of rows
 * and sends both OK and activation through Accept. CDlgParamDB lays out the maintenance controls
 * and leaves their texts and rules to its presenter.
 */
#include "installer/ui/wizarddlgs.h"

#include "installer/common/utils.h"
#include "winapi/drives.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

namespace dorvik {

namespace {

wxString U(const std::string& text) { return wxString::FromUTF8(text); }

// The rules' numbers for OK and Cancel become wx's standard ids, so Find reaches the buttons made
// by CreateStdDialogButtonSizer; every other number is used unchanged.
int toWxId(int id) { return id == ctl::OK ? wxID_OK : id == ctl::Cancel ? wxID_CANCEL : id; }

// The item's own path: a drive's mount point; nothing for a folder, whose
// path is made from the texts above it.
class ItemData : public wxTreeItemData {
public:
    // A drive item gets its mount point; a folder item gets an empty one, which GetItemPath takes
    // as the sign to use the item's text.
    explicit ItemData(std::string mountPoint = {}) : mountPoint(std::move(mountPoint)) {}
    std::string mountPoint;
    // Set once the item's subfolders have been appended, so expanding it again does not list them
    // a second time.
    bool listed = false;
};

} // namespace

// --- CWxControls -----------------------------------------------------------------

wxWindow* CWxControls::Find(int id) const { return m_container->FindWindow(toWxId(id)); }

void CWxControls::SetText(int id, const std::string& text)
{
    wxWindow* w = Find(id);
    if (!w)
        return;
    // ChangeValue, unlike SetValue, sends no text event, so filling a field from the rules does
    // not trigger the handlers that react to typing.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
        edit->ChangeValue(U(text));
    } else if (auto* label = dynamic_cast<wxStaticText*>(w)) {
        // SetLabelText shows the text literally, so an '&' in it does not become a mnemonic.
        label->SetLabelText(U(text));
        // The context text is wrapped to at least 480 DIP less a 10 DIP margin: on a 300 px wide
        // container at scale 1 that gives max(300, 480) - 10 = 470 px.
        if (id == ctl::Context)
            label->Wrap(std::max(m_container->GetClientSize().x, m_container->FromDIP(480)) - m_container->FromDIP(10));
    } else if (auto* control = dynamic_cast<wxControl*>(w)) {
        control->SetLabelText(U(text));
    }
    // Relaid after every change, because a new text can change a control's best size.
    m_container->Layout();
}

std::string CWxControls::GetText(int id) const
{
    // A missing id gives a null pointer, every dynamic_cast below then fails, and the result is an
    // empty string.
    wxWindow* w = Find(id);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
        return edit->GetValue().utf8_string();
    if (auto* choice = dynamic_cast<wxChoice*>(w))
        return choice->GetStringSelection().utf8_string();
    if (auto* control = dynamic_cast<wxControl*>(w))
        return control->GetLabelText().utf8_string();
    return {};
}

void CWxControls::Enable(int id, bool enable)
{
    if (wxWindow* w = Find(id))
        w->Enable(enable);
}

bool CWxControls::IsEnabled(int id) const
{
    wxWindow* w = Find(id);
    // IsThisEnabled reports the control's own flag, so a control disabled only through its parent
    // still counts as enabled.
    return w && w->IsThisEnabled();
}

void CWxControls::Show(int id, bool show)
{
    if (wxWindow* w = Find(id)) {
        w->Show(show);
        m_container->Layout();
    }
}

void CWxControls::SetCheck(int id, bool checked)
{
    wxWindow* w = Find(id);
    if (auto* box = dynamic_cast<wxCheckBox*>(w))
        box->SetValue(checked);
    else if (auto* radio = dynamic_cast<wxRadioButton*>(w); radio && checked)
        radio->SetValue(true); // its group clears the others
}

bool CWxControls::GetCheck(int id) const
{
    wxWindow* w = Find(id);
    if (auto* box = dynamic_cast<wxCheckBox*>(w))
        return box->GetValue();
    if (auto* radio = dynamic_cast<wxRadioButton*>(w))
        return radio->GetValue();
    return false;
}

void CWxControls::SetFocus(int id)
{
    if (wxWindow* w = Find(id))
        w->SetFocus();
}

void CWxControls::SetItems(int id, const std::vector<std::string>& items)
{
    if (auto* choice = dynamic_cast<wxChoice*>(Find(id))) {
        wxArrayString list;
        for (const auto& item : items)
            list.Add(U(item));
        choice->Set(list);
    }
}

int CWxControls::GetSelection(int id) const
{
    auto* choice = dynamic_cast<wxChoice*>(Find(id));
    return choice ? choice->GetSelection() : -1;
}

void CWxControls::SetSelection(int id, int index)
{
    if (auto* choice = dynamic_cast<wxChoice*>(Find(id)))
        choice->SetSelection(index < 0 ? wxNOT_FOUND : index);
}

void CWxControls::SetBusy(bool busy)
{
    if (busy) {
        // Calls nest: the busy cursor appears on the first true and goes away on the matching last
        // false; a false with no true outstanding is ignored.
        if (m_busy++ == 0)
            wxBeginBusyCursor();
    } else if (m_busy > 0 && --m_busy == 0) {
        wxEndBusyCursor();
    }
}

// --- CDirTreeCtrl ----------------------------------------------------------------

CDirTreeCtrl::CDirTreeCtrl(wxWindow* parent, int id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE)
{
    wxSize size = FromDIP(wxSize(16, 16));
    auto* images = new wxImageList(size.x, size.y, true);
    // The image order sets the indices used below: 0 closed folder, 1 open folder, 2 disk, 3
    // CD-ROM, 4 network drive, which is also shown as a disk.
    for (const auto& art : {wxART_FOLDER, wxART_FOLDER_OPEN, wxART_HARDDISK, wxART_CDROM, wxART_HARDDISK})
        images->Add(wxArtProvider::GetBitmap(art, wxART_OTHER, size));
    // AssignImageList hands ownership of the list to the tree, which deletes it.
    AssignImageList(images);
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CDirTreeCtrl::OnExpanding, this);
}

void CDirTreeCtrl::FillDrives(const std::vector<winapi::DriveInfo>& drives)
{
    DeleteAllItems();
    // The root is hidden (wxTR_HIDE_ROOT) and carries no ItemData, so ListChildren never lists it
    // and GetItemPath stops there.
    wxTreeItemId root = AddRoot(wxEmptyString);
    for (const auto& drive : drives) {
        int image = drive.type == winapi::DriveType::CdRom ? 3 : drive.type == winapi::DriveType::Network ? 4 : 2;
        wxTreeItemId item = AppendItem(root, U(winapi::DriveItemText(drive)), image, image, new ItemData(drive.mountPoint));
        // Each drive shows an expand button before anything has been read; ListChildren removes it
        // if the drive turns out to have no subfolders.
        SetItemHasChildren(item, true);
    }
}

std::string CDirTreeCtrl::GetItemPath(const wxTreeItemId& item) const
{
    std::string path;
    // Names are put in front as the walk climbs, and the first item with a mount point ends it.
    // With drive "/mnt/data" and folders "a" then "b", selecting b gives "b", then "a/b", then
    // "/mnt/data/a/b"; a mount "/" gives "/a/b", and a drive selected on its own gives its mount
    // point unchanged.
    for (wxTreeItemId at = item; at.IsOk() && at != GetRootItem(); at = GetItemParent(at)) {
        auto* data = static_cast<ItemData*>(GetItemData(at));
        if (data && !data->mountPoint.empty()) {
            std::string mount = data->mountPoint;
            if (!path.empty() && mount.back() != '/')
                mount += '/';
            return mount + path;
        }
        std::string name = GetItemText(at).utf8_string();
        path = path.empty() ? name : name + "/" + path;
    }
    return path;
}

bool CDirTreeCtrl::GetSelectedPath(std::string& path) const
{
    wxTreeItemId item = GetSelection();
    // With no selection the path is emptied and false is returned.
    path = item.IsOk() ? GetItemPath(item) : std::string();
    return item.IsOk();
}

void CDirTreeCtrl::ListChildren(const wxTreeItemId& item)
{
    auto* data = static_cast<ItemData*>(GetItemData(item));
    // No data means the hidden root.
    if (!data || data->listed)
        return;
    data->listed = true;
    // ListSubfolders is called only on the first expansion; a folder created afterwards does not
    // appear until the tree is filled again.
    auto names = ListSubfolders(GetItemPath(item));
    for (const auto& name : names) {
        wxTreeItemId child = AppendItem(item, U(name), 0, 1, new ItemData);
        SetItemHasChildren(child, true);
    }
    if (names.empty())
        SetItemHasChildren(item, false);
}

void CDirTreeCtrl::OnExpanding(wxTreeEvent& event)
{
    ListChildren(event.GetItem());
    // Skip lets the tree go on with its own expansion and show the children just appended.
    event.Skip();
}

// --- CDlgChooseDir ---------------------------------------------------------------

CDlgChooseDir::CDlgChooseDir(wxWindow* parent, const std::string& title, const std::string& path)
    : wxDialog(parent, wxID_ANY, U("Выбор каталога"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_path(path)
{
    // The title passed to wxDialog is replaced here by the caller's.
    SetTitle(U(title));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_edit = new wxTextCtrl(this, 1006, U(path));
    m_tree = new CDirTreeCtrl(this, 1039);
    // Until the tree has rows to measure (ShowModal); the dialog is made
    // whole to its contents' smallest size once the window manager frames it.
    m_tree->SetMinSize(FromDIP(wxSize(400, 340)));
    sizer->Add(m_edit, 0, wxEXPAND | wxALL, FromDIP(8));
    sizer->Add(m_tree, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(8));
    SetSizerAndFit(sizer);
    // Selecting an item writes its path into the edit field; ChangeValue keeps this from raising a
    // text event.
    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
        m_edit->ChangeValue(U(m_tree->GetItemPath(event.GetItem())));
    });
    m_tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent&) {
        if (Accept())
            EndModal(wxID_OK);
    });
    // Binding OK takes the place of the dialog's own OK handling, so a path Accept refuses leaves
    // the dialog open.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (Accept())
            EndModal(wxID_OK);
    }, wxID_OK);
}

int CDlgChooseDir::ShowModal()
{
    if (!m_bFilled) {
        // Drives set by SetDrives are used instead of the system's list; after the first showing,
        // m_bFilled keeps the tree and its expanded folders as they were.
        m_tree->FillDrives(m_drives.empty() ? winapi::ListDrives() : m_drives);
        m_bFilled = true;
        FitTreeRows();
    }
    CentreOnParent();
    return wxDialog::ShowModal();
}

void CDlgChooseDir::FitTreeRows()
{
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = m_tree->GetFirstChild(m_tree->GetRootItem(), cookie);
    wxRect row;
    // Without a drive row, or before the row can be measured, the 400x340 DIP minimum set in the
    // constructor stays in force.
    if (!first.IsOk() || !m_tree->GetBoundingRect(first, row) || row.height <= 0)
        return;
    // The tree's frame and the scroll bar under a wide row take the rest.
    const int frame = m_tree->GetSize().y - m_tree->GetClientSize().y;
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, m_tree);
    // For example, 20 px rows, a 4 px frame and a 17 px scroll bar give 20 * 20 + 4 + 17 = 421 px
    // of height for the tree.
    m_tree->SetMinSize(wxSize(m_tree->GetMinSize().x, kTreeRows * row.height + std::max(0, frame) + std::max(0, scrollBar)));
    // Resizes the dialog to the new minimum size of its contents.
    GetSizer()->SetSizeHints(this);
}

bool CDlgChooseDir::Accept()
{
    std::string path = m_edit->GetValue().utf8_string();
    // The rule sees the text exactly as typed, trailing slashes included.
    if (!MayAccept(path))
        return false;
    // Trailing slashes are dropped, but a lone "/" is kept: "/mnt/x//" becomes "/mnt/x" and "/"
    // stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    m_path = path;
    return true;
}

bool CDlgBrowse::MayAccept(const std::string& path)
{
    // A mount table set by SetMountInfo is used in place of the system's.
    bool network = m_mountInfo.empty() ? winapi::IsNetworkPath(path) : winapi::IsNetworkPath(path, m_mountInfo);
    if (!network)
        return true;
    auto owner = std::make_shared<winapi::PromptOwner>(this);
    ShowMessageId(m_run, owner, res::IDS_NO_NETWORK_PATH);
    // The owner exists only while the box is shown and is detached once it returns.
    owner->Detach();
    return false;
}

// --- CDlgParamDB -----------------------------------------------------------------

CDlgParamDB::CDlgParamDB(wxWindow* parent, TDatabase& step, IWizardHost& host)
    : wxDialog(parent, wxID_ANY, U(CParamDBPresenter::Caption(host.Context()))), m_presenter(host.Context(), step), m_host(host),
      m_owner(std::make_shared<winapi::PromptOwner>(this)), m_controls(this, m_owner)
{
    const int gap = FromDIP(6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Puts its windows on one horizontal line; only text fields stretch (proportion 1) to take the
    // line's spare width.
    auto row = [&](std::initializer_list<wxWindow*> windows) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        for (wxWindow* w : windows)
            line->Add(w, dynamic_cast<wxTextCtrl*>(w) ? 1 : 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
        sizer->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    };
    // Every label starts empty; the presenter's OnInitDialog fills the texts.
    row({new wxCheckBox(this, ctl::DailyCheck, "")});
    row({new wxStaticText(this, ctl::DailyWhat, "")});
    row({new wxStaticText(this, ctl::DailyTimeLabel, ""), new wxChoice(this, ctl::DailyHour)});
    row({new wxCheckBox(this, ctl::WeeklyCheck, "")});
    row({new wxStaticText(this, ctl::WeeklyWhat, "")});
    row({new wxStaticText(this, ctl::DayLabel, ""), new wxChoice(this, ctl::WeeklyDay),
         new wxStaticText(this, ctl::WeeklyTimeLabel, ""), new wxChoice(this, ctl::WeeklyHour)});
    row({new wxStaticText(this, ctl::BackupLabel, ""),
         new wxTextCtrl(this, ctl::BackupEdit, "", wxDefaultPosition, FromDIP(wxSize(280, -1))),
         new wxButton(this, ctl::BackupBrowse, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT)});
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(10));
    SetSizer(sizer);
    // The texts are filled before Fit, so the dialog's size is worked out from the real labels.
    m_presenter.OnInitDialog(m_controls);
    Fit();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The dialog ends only when the presenter accepts the values; otherwise it stays open.
        if (m_presenter.OnOK(m_controls))
            EndModal(wxID_OK);
    }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_presenter.OnBrowse(m_controls, m_host); }, ctl::BackupBrowse);
}

// m_owner is declared before m_controls, so the controls receive an owner that already exists; on
// destruction the owner is detached from this dialog.
CDlgParamDB::~CDlgParamDB() { m_owner->Detach(); }

} // namespace dorvik
