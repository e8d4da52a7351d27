/*
 * Mirrors a CTreeDBObjectsModel of database objects into a wxTreeCtrl. m_items maps each model
 * node to its one tree item: Reload rebuilds everything from the connection, and each expansion
 * loads the node's children into the model before Mirror adds only the items still missing.
 * Commands come from accelerators and from a popup menu built from the XRC resource, and all pass
 * through IsCommandEnabled before RunCommand. One find dialog serves every tree in the process:
 * the tree that created it is its parent, and its requests go to whichever tree asked for it last.
 * CTreeDBObjectsStruct is a wxView that creates a frame with one tree and hands it the view's
 * connection on every update.
 */
#include "odbc/trees/ui/treedbobjects.h"
#include "odbc/data/core/databaseex.h"
#include "odbc/data/core/messages.h"
#include "odbc/dialogs/ui/orvoresources.h"
#include "odbc/trees/ui/objectclipboard.h"

#include "afx/ui/wxcmdid.h"
#include "afx/ui/uilanguage.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/wupdlock.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>

namespace {

// Links a tree item back to its model node through a plain pointer; deleting the item leaves the
// node alone.
class NodeData : public wxTreeItemData {
public:
    explicit NodeData(CDBTreeNode* node) : m_node(node) {}
    CDBTreeNode* m_node;
};

// The popup menu's items by their names in the resource.
const std::pair<const char*, int> kMenuCommands[] = {
    {"ID_TREEDB_SELECT", ID_TREEDB_SCRIPT_SELECT}, {"ID_TREEDB_INSERT", ID_TREEDB_SCRIPT_INSERT},
    {"ID_TREEDB_UPDATE", ID_TREEDB_SCRIPT_UPDATE}, {"ID_TREEDB_DELETE", ID_TREEDB_SCRIPT_DELETE},
    {"ID_TREEDB_EXECUTE", ID_TREEDB_SCRIPT_EXECUTE}, {"ID_TREEDB_REFRESH", ID_TREEDB_REFRESH},
    {"ID_TREEDB_FIND", ID_TREEDB_FIND},           {"ID_TREEDB_NEXT", ID_TREEDB_NEXT},
};

// Every command bound in Create; accelerators and popup menu items both reach these handlers
// through their ToWxId ids.
const int kCommands[] = {ID_TREEDB_REFRESH,       ID_TREEDB_SCRIPT_SELECT, ID_TREEDB_SCRIPT_INSERT,
                         ID_TREEDB_SCRIPT_UPDATE, ID_TREEDB_SCRIPT_DELETE, ID_TREEDB_SCRIPT_EXECUTE,
                         ID_TREEDB_NEXT,          ID_TREEDB_FIND};

// Gives the resource's items their command ids and sets their state.
void PrepareMenu(wxMenu* menu, const CTreeDBObjectsCtrl& tree)
{
    // Walks submenus recursively; an item whose resource id matches no name in kMenuCommands keeps
    // command 0 and stays disabled.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        if (item->IsSubMenu()) {
            PrepareMenu(item->GetSubMenu(), tree);
            continue;
        }
        int command = 0;
        for (auto [name, id] : kMenuCommands)
            if (item->GetId() == XRCID(name))
                command = id;
        // Swapping the resource id for the command id sends the click to the handler Create bound
        // for that command.
        item->SetId(ToWxId(command));
        item->Enable(command != 0 && tree.IsCommandEnabled(command));
    }
}

// The find dialog of the process, one for every tree: it belongs to the
// tree that made it (and goes with it), and searches the tree that asked
// for it last.
struct ProcessFindDialog {
    // Null while no dialog exists.
    wxFindReplaceDialog* dialog = nullptr;
    // The tree the dialog was created on; destroying that tree also destroys the dialog.
    CTreeDBObjectsCtrl* owner = nullptr;
    // The tree that receives the dialog's searches.
    CTreeDBObjectsCtrl* target = nullptr;
    // The search text and flags the dialog reads and writes; being static, it outlives every
    // dialog.
    wxFindReplaceData data;

    void Forget()
    {
        dialog = nullptr;
        owner = target = nullptr;
    }
};

// Built on first use and shared by every tree in the process.
ProcessFindDialog& TheFindDialog()
{
    static ProcessFindDialog find;
    return find;
}

} // namespace

CTreeDBObjectsCtrl::CTreeDBObjectsCtrl() = default;

// A dialog whose owner is this tree is destroyed with it; if this tree was only the target,
// searches return to the owner.
CTreeDBObjectsCtrl::~CTreeDBObjectsCtrl()
{
    ProcessFindDialog& find = TheFindDialog();
    if (find.owner == this) {
        find.dialog->Destroy();
        find.Forget();
    } else if (find.target == this) {
        find.target = find.owner;
    }
}

wxFindReplaceDialog* CTreeDBObjectsCtrl::FindDialog() { return TheFindDialog().dialog; }

bool CTreeDBObjectsCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    if (!wxTreeCtrl::Create(parent, id, pos, size, wxTR_HAS_BUTTONS | wxTR_SINGLE | wxTR_FULL_ROW_HIGHLIGHT))
        return false;
    CSetResourceHandle resources;
    // Scales 16x16 to the display's DPI, for example to 32x32 at 200%.
    wxSize image = FromDIP(wxSize(16, 16));
    auto* images = new wxImageList(image.x, image.y, true, kNodeKindCount);
    // One image per node kind, named tree00, tree01 and so on, so a node's kind serves directly as
    // its image index.
    for (int i = 0; i < kNodeKindCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "tree%02d", i);
        images->Add(OrvoImage(name, image));
    }
    AssignImageList(images);

    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'F', ToWxId(ID_TREEDB_FIND)},
                                 {wxACCEL_NORMAL, WXK_F3, ToWxId(ID_TREEDB_NEXT)},
                                 {wxACCEL_NORMAL, WXK_F5, ToWxId(ID_TREEDB_REFRESH)}};
    SetAcceleratorTable(wxAcceleratorTable(3, keys));
    for (int command : kCommands)
        Bind(wxEVT_MENU, [this, command](wxCommandEvent&) {
            if (IsCommandEnabled(command))
                RunCommand(command);
        }, ToWxId(command));

    Bind(wxEVT_TREE_ITEM_EXPANDING, &CTreeDBObjectsCtrl::OnExpanding, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSING, &CTreeDBObjectsCtrl::OnCollapsing, this);
    Bind(wxEVT_TREE_BEGIN_DRAG, &CTreeDBObjectsCtrl::OnBeginDrag, this);
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        // The menu key reports wxDefaultPosition; a mouse click reports screen coordinates,
        // converted here to client ones.
        wxPoint at = event.GetPosition() == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(event.GetPosition());
        wxRect client = GetClientRect();
        // The menu key gives no point inside: the middle of the tree.
        if (at == wxDefaultPosition || !client.Contains(at))
            at = wxPoint(client.width / 2, client.height / 2);
        ShowPopupMenu(at);
    });
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        // Skipped so other handlers still see the show event.
        event.Skip();
        // A tree hidden takes away the dialog that searches it.
        if (!event.IsShown() && TheFindDialog().target == this)
            TheFindDialog().dialog->Close();
    });
    return true;
}

void CTreeDBObjectsCtrl::SetConnect(CDatabaseEx* pDatabase)
{
    m_pDatabase = pDatabase;
    // Any change of connection, null included, rebuilds the whole tree.
    RunCommand(ID_TREEDB_REFRESH);
}

CDBTreeNode* CTreeDBObjectsCtrl::NodeOf(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return nullptr;
    // Items carrying other data, or none, yield null.
    auto* data = dynamic_cast<NodeData*>(GetItemData(item));
    return data != nullptr ? data->m_node : nullptr;
}

wxTreeItemId CTreeDBObjectsCtrl::ItemOf(const CDBTreeNode* node) const
{
    auto found = m_items.find(node);
    // An invalid id means the node has no item yet.
    return found == m_items.end() ? wxTreeItemId() : found->second;
}

CDBTreeNode* CTreeDBObjectsCtrl::SelectedNode() const
{
    return NodeOf(GetSelection());
}

void CTreeDBObjectsCtrl::Reload()
{
    wxBusyCursor wait;
    wxWindowUpdateLocker noDrawing(this);
    // The map must be cleared with the items, or its ids would point at deleted items.
    DeleteAllItems();
    m_items.clear();
    m_model.Populate(m_pDatabase);
    CDBTreeNode* root = m_model.Root();
    // With no root the tree simply stays empty.
    if (root == nullptr)
        return;
    wxTreeItemId item = AddRoot(wxString::FromUTF8(root->text), root->kind, root->selectedKind, new NodeData(root));
    m_items[root] = item;
    Mirror(root, item);
    Expand(item);
}

// Adds the items of the node's children the window does not show yet.
void CTreeDBObjectsCtrl::Mirror(CDBTreeNode* node, const wxTreeItemId& item)
{
    // Recurses into children that already have items too, so descendants the model loaded earlier
    // still get their items.
    for (const auto& child : node->children) {
        wxTreeItemId childItem = ItemOf(child.get());
        if (!childItem.IsOk()) {
            childItem = AppendItem(item, wxString::FromUTF8(child->text), child->kind, child->selectedKind,
                                   new NodeData(child.get()));
            m_items[child.get()] = childItem;
        }
        Mirror(child.get(), childItem);
    }
    SetItemImage(item, node->kind, wxTreeItemIcon_Normal);
    // The selected image is the node's kind when selectedKind equals it or the node is
    // kNodeFolderOpen; otherwise it is selectedKind.
    SetItemImage(item, node->selectedKind == node->kind || node->kind == kNodeFolderOpen ? node->kind : node->selectedKind,
                 wxTreeItemIcon_Selected);
    // hasChildrenMark shows an expand button on a node whose children have not been read yet.
    SetItemHasChildren(item, !node->children.empty() || node->hasChildrenMark);
}

void CTreeDBObjectsCtrl::OnExpanding(wxTreeEvent& event)
{
    CDBTreeNode* node = NodeOf(event.GetItem());
    // Without a connection nothing is loaded; the window still expands whatever items exist.
    if (node == nullptr || !m_model.IsConnected())
        return;
    wxWindowUpdateLocker noDrawing(this);
    {
        wxBusyCursor wait;
        m_model.Expand(node);
    }
    Mirror(node, event.GetItem());
}

void CTreeDBObjectsCtrl::OnCollapsing(wxTreeEvent& event)
{
    CDBTreeNode* node = NodeOf(event.GetItem());
    if (node == nullptr)
        return;
    m_model.Collapse(node);
    // Resets the normal image from the kind the model's Collapse leaves.
    SetItemImage(event.GetItem(), node->kind, wxTreeItemIcon_Normal);
}

std::string CTreeDBObjectsCtrl::DragText(const wxTreeItemId& item) const
{
    CDBTreeNode* node = NodeOf(item);
    if (node == nullptr)
        return std::string();
    std::vector<std::string> children;
    // Only children already loaded into the model take part, in model order.
    for (const auto& child : node->children)
        children.push_back(child->text);
    return DragTextOf(node->kind, node->text, children);
}

void CTreeDBObjectsCtrl::OnBeginDrag(wxTreeEvent& event)
{
    std::string text = DragText(event.GetItem());
    _CopyTextToDragObj(text.c_str(), this);
}

bool CTreeDBObjectsCtrl::IsCommandEnabled(int command) const
{
    // The rules live in the model and are evaluated for the current selection, which is null when
    // nothing is selected.
    return m_model.IsCommandEnabled(command, SelectedNode());
}

void CTreeDBObjectsCtrl::RunCommand(int command)
{
    switch (command) {
    case ID_TREEDB_REFRESH: Reload(); break;
    case ID_TREEDB_FIND: OpenFindDialog(); break;
    case ID_TREEDB_NEXT: Search(); break;
    default:
        // Script commands work on the selected node; with no selection they do nothing.
        if (CDBTreeNode* node = SelectedNode())
            CopyObjectScript(m_pDatabase, command, node->kind, node->text);
        break;
    }
}

wxMenu* CTreeDBObjectsCtrl::MakePopupMenu() const
{
    CSetResourceHandle resources;
    // The popup menu is the first menu of a menu bar resource.
    std::unique_ptr<wxMenuBar> bar(wxXmlResource::Get()->LoadMenuBar("IDR_TREEDB_MENU"));
    if (!bar || bar->GetMenuCount() == 0)
        return nullptr;
    // Remove detaches the menu, so destroying the bar does not delete it; the caller owns the
    // result.
    wxMenu* menu = bar->Remove(0);
    PrepareMenu(menu, *this);
    return menu;
}

void CTreeDBObjectsCtrl::ShowPopupMenu(const wxPoint& clientPoint)
{
    // PopupMenu returns only after the menu closes, so deleting the menu afterwards is in order.
    std::unique_ptr<wxMenu> menu(MakePopupMenu());
    if (menu)
        PopupMenu(menu.get(), clientPoint);
}

void CTreeDBObjectsCtrl::OpenFindDialog()
{
    ProcessFindDialog& find = TheFindDialog();
    // Set before the existing-dialog check, so opening the dialog from another tree redirects its
    // searches there.
    find.target = this;
    if (find.dialog != nullptr) {
        find.dialog->Show();
        find.dialog->Raise();
        return;
    }
    const CTreeDBFindSettings& settings = TreeDBFindSettings();
    find.data.SetFindString(wxString::FromUTF8(settings.text));
    find.data.SetFlags((settings.searchDown ? wxFR_DOWN : 0) | (settings.matchCase ? wxFR_MATCHCASE : 0) |
                       (settings.wholeWord ? wxFR_WHOLEWORD : 0));
    // The dialog's built-in labels take the scoped language while it is being built.
    afx::ScopedUiLanguage russian(winapi::UiLanguage::Russian);
    find.dialog = new wxFindReplaceDialog(this, &find.data, wxString::FromUTF8("Поиск объектов БД"));
    find.owner = this;
    // The toolkit hands the dialog's requests to the top-level window it
    // belongs to, not to the tree: the dialog takes them itself.
    find.dialog->Bind(wxEVT_FIND, &CTreeDBObjectsCtrl::OnFind);
    find.dialog->Bind(wxEVT_FIND_NEXT, &CTreeDBObjectsCtrl::OnFind);
    find.dialog->Bind(wxEVT_FIND_CLOSE, &CTreeDBObjectsCtrl::OnFind);
    find.dialog->Show();
    find.dialog->Raise();
}

// The dialog's requests are for the tree that asked for it last.
void CTreeDBObjectsCtrl::OnFind(wxFindDialogEvent& event)
{
    ProcessFindDialog& find = TheFindDialog();
    // Falls back to the owner when the target was cleared.
    CTreeDBObjectsCtrl* tree = find.target != nullptr ? find.target : find.owner;
    if (tree == nullptr)
        return;
    if (event.GetEventType() == wxEVT_FIND_CLOSE) {
        // Closing destroys the dialog and clears all shared state, so the next open builds a new
        // one.
        if (find.dialog != nullptr)
            find.dialog->Destroy();
        find.Forget();
        tree->SetFocus();
        return;
    }
    CTreeDBFindSettings& settings = TreeDBFindSettings();
    int flags = event.GetFlags();
    // Written back to the shared settings so Next (F3) repeats this search after the dialog is
    // gone.
    settings.text = event.GetFindString().utf8_string();
    settings.matchCase = (flags & wxFR_MATCHCASE) != 0;
    settings.searchDown = (flags & wxFR_DOWN) != 0;
    settings.wholeWord = (flags & wxFR_WHOLEWORD) != 0;
    tree->Search();
}

void CTreeDBObjectsCtrl::Search()
{
    // The model searches onward from the selection and calls back for each folder it needs opened;
    // expanding that folder's item fires OnExpanding, which loads and mirrors its children, so the
    // node found has an item.
    CDBTreeNode* found = m_model.Search(SelectedNode(), TreeDBFindSettings(), [this](CDBTreeNode* folder) {
        wxTreeItemId item = ItemOf(folder);
        if (item.IsOk())
            Expand(item); // the window's expansion reads the children
    });
    if (found != nullptr) {
        wxTreeItemId item = ItemOf(found);
        if (item.IsOk()) {
            SelectItem(item);
            EnsureVisible(item);
        }
    }
    // Focus returns to the tree even when nothing is found.
    SetFocus();
}

wxIMPLEMENT_DYNAMIC_CLASS(CTreeDBObjectsStruct, wxView);

CTreeDBObjectsStruct::~CTreeDBObjectsStruct() = default;

bool CTreeDBObjectsStruct::OnCreate(wxDocument* doc, long flags)
{
    if (!wxView::OnCreate(doc, flags))
        return false;
    wxWindow* frame = GetFrame();
    if (frame == nullptr) {
        // With no frame from the framework, a child frame is built under the application's top
        // window when that is a wxFrame.
        auto* parent = dynamic_cast<wxFrame*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
        frame = new wxDocChildFrame(doc, this, parent, wxID_ANY, doc->GetUserReadableName());
        SetFrame(frame);
    }
    // The tree is a child of the frame, and destroying the frame deletes it.
    m_tree = new CTreeDBObjectsCtrl;
    m_tree->Create(frame, wxID_ANY);
    frame->Show();
    // The first update passes the connection on and fills the tree.
    OnUpdate(nullptr);
    return true;
}

void CTreeDBObjectsStruct::OnUpdate(wxView*, wxObject*)
{
    if (m_tree == nullptr)
        return;
    CDatabaseEx* db = GetConnect();
    // A closed connection leaves the tree empty, as none does.
    m_tree->SetConnect(db != nullptr && db->IsOpen() ? db : nullptr);
}

bool CTreeDBObjectsStruct::OnClose(bool deleteWindow)
{
    if (!wxView::OnClose(deleteWindow))
        return false;
    if (deleteWindow && GetFrame() != nullptr) {
        GetFrame()->Destroy();
        SetFrame(nullptr);
        // The frame's destruction took the tree with it, so the pointer is cleared.
        m_tree = nullptr;
    }
    return true;
}
