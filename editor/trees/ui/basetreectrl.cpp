/*
 * Puts the tree logic behind a wx tree control: the control is its own item interface, so the
 * logic made in the constructor reads and changes the items the display shows. Display events
 * (expanding, activation, label edits, keys, context menus, commands and their enabled state) go
 * to the logic, and its answers become vetoes, skips or popups. Left presses and releases go
 * through a CLabelClicks and a one-shot timer, so a slow click on the selected label edits it
 * after the double-click time, while a double-click only opens. At static initialisation the file
 * also sets the toolkit's busy cursor as the trees' wait cursor.
 */
#include "editor/trees/ui/basetreectrl.h"

#include "editor/app/core/waitcursor.h"
#include "editor/app/ui/uires.h"

#include "afx/ui/wxcmdid.h"

#include <wx/app.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <dlfcn.h>

namespace tarnwick {

namespace {

// The trees' long reads show the toolkit's busy cursor while there is a
// program to show it.
bool showBusyCursor()
{
    // Without an application object no cursor is shown, and false tells the caller that nothing
    // was shown.
    if (!wxTheApp)
        return false;
    wxBeginBusyCursor();
    return true;
}
void hideBusyCursor() { wxEndBusyCursor(); }
// The comma expression makes the registration yield a constant, so it runs while this
// namespace-scope value is initialised.
[[maybe_unused]] const bool kBusyCursorSet = (SetWaitCursorHandlers(showBusyCursor, hideBusyCursor), true);

// GTK draws scroll bars over the content, and only while the pointer is
// near them: a name cut at the bar's edge gave no sign that the tree scrolls.
// The tree keeps classic bars. Found at run time, as GTK's headers are not
// part of the build.
void keepClassicScrollBars(wxWindow& window)
{
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using SetOverlay = void (*)(void*, int);
    // The lookups run once, on the first call; a symbol that is not in the process leaves its
    // pointer null, and then the function does nothing.
    static auto scrolledWindowType = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_type"));
    static auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static auto setOverlay =
        reinterpret_cast<SetOverlay>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling"));
    void* widget = window.GetHandle();
    // Overlay scrolling is turned off only when the native handle is a scrolled window; other
    // widgets are left as they are.
    if (scrolledWindowType && isA && setOverlay && widget && isA(widget, scrolledWindowType()))
        setOverlay(widget, 0);
}

// Commands the tree's own menu and keys carry, beside the forwarded ones.
constexpr int kTreeCommands[] = {ID_TREE_REREAD,      ID_TREE_LOAD_FROM_DB, ID_TREE_LOAD_FROM_FILE, ID_ADD_GROUP,
                                 ID_DELETE_GROUP,     ID_RENAME_GROUP,      ID_ADD_PROCESS,         ID_DELETE_PROCESS,
                                 ID_RENAME_PROCESS,   ID_ADD_DOCUMENT,      ID_DELETE_DOCUMENT,     ID_RENAME_DOCUMENT,
                                 ID_SHOW_PROPERTIES,  ID_REREAD_PROCESS_TREE, ID_TREE_ADD_GROUP,    ID_TREE_ADD_PROCESS,
                                 ID_TREE_DELETE,      ID_TREE_RENAME,       ID_TREE_ADD_DOCUMENT,
                                 ID_TREE_PROCESS_PROPERTIES, ID_TREE_DOCUMENT_PROPERTIES};

// The display's double-click time, which also lets a slow click wait
// before it edits.
long doubleClickTime()
{
    const int ms = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    // A zero or negative metric (none given) falls back to 500 ms.
    return ms > 0 ? ms : 500;
}

bool isTreeCommand(int id)
{
    // OnCommand checks this list first, so menu events with other ids go on to other handlers and
    // never reach the logic.
    for (int c : kTreeCommands)
        if (c == id)
            return true;
    return false;
}

} // namespace

CBaseTreeCtrl::CBaseTreeCtrl(TreeClass treeClass, ITreeHost& host)
    : CWxTreeItems(static_cast<wxTreeCtrl&>(*this))
    , m_treeClass(treeClass)
    , m_clicks(doubleClickTime())
    , m_logic(CreateTreeLogic(treeClass, *this, host))
{
    // The logic's catalogue commands open this control's dialogs from now on.
    m_logic->SetDialogs(&m_dialogs);
}

// Unbinding stops a destroy event that comes later from calling into this object.
CBaseTreeCtrl::~CBaseTreeCtrl()
{
    // The editor, a child, outlives this part of the tree.
    if (m_labelEditor)
        m_labelEditor->Unbind(wxEVT_DESTROY, &CBaseTreeCtrl::OnLabelEditorDestroyed, this);
}

bool CBaseTreeCtrl::Create(wxWindow* parent)
{
    // Labels are edited outside read-only mode only. The control's own
    // slow-click edit (wxTR_EDIT_LABELS) stays off: it started on the
    // second click of a double-click whose first click was held long.
    const long style = wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxTR_HIDE_ROOT | wxBORDER_SUNKEN;
    // Read once at creation; the logic also refuses edits in read-only mode at the moment an edit
    // begins.
    m_bEditLabels = !g_bReadOnlyMode;
    if (!wxTreeCtrl::Create(parent, kTreeId, wxDefaultPosition, wxDefaultSize, style))
        return false;
    keepClassicScrollBars(*this);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Images go in strip order, so an item's image number picks its bitmap from the strip.
    auto* images = new wxImageList(16, 16, true, 8);
    for (const wxBitmap& bitmap : TreeImageStrip())
        images->Add(bitmap);
    AssignImageList(images);
    // The hidden root that top-level items are appended to.
    AddRoot(wxString());
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CBaseTreeCtrl::OnExpanding, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &CBaseTreeCtrl::OnActivated, this);
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CBaseTreeCtrl::OnBeginLabelEdit, this);
    Bind(wxEVT_TREE_END_LABEL_EDIT, &CBaseTreeCtrl::OnEndLabelEdit, this);
    Bind(wxEVT_TREE_KEY_DOWN, &CBaseTreeCtrl::OnKeyDown, this);
    Bind(wxEVT_CONTEXT_MENU, &CBaseTreeCtrl::OnContextMenu, this);
    Bind(wxEVT_MENU, &CBaseTreeCtrl::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &CBaseTreeCtrl::OnUpdateCommand, this);
    Bind(wxEVT_LEFT_DOWN, &CBaseTreeCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CBaseTreeCtrl::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &CBaseTreeCtrl::OnLeftDoubleClick, this);
    Bind(wxEVT_RIGHT_DOWN, &CBaseTreeCtrl::ForgetClicks, this);
    Bind(wxEVT_MIDDLE_DOWN, &CBaseTreeCtrl::ForgetClicks, this);
    Bind(wxEVT_MOUSEWHEEL, &CBaseTreeCtrl::ForgetClicks, this);
    Bind(wxEVT_KEY_DOWN, &CBaseTreeCtrl::ForgetClicks, this);
    Bind(wxEVT_KILL_FOCUS, &CBaseTreeCtrl::ForgetClicks, this);
    // The timer's events come to this control and are bound by its id, so no other timer starts an
    // edit.
    m_editTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CBaseTreeCtrl::OnEditTimer, this, m_editTimer.GetId());
    return true;
}

void CBaseTreeCtrl::DeleteAllItems() { CWxTreeItems::DeleteAllItems(); }

void CBaseTreeCtrl::SelectItem(TreeItem item)
{
    // Clearing the selection also drops the old selection's drop highlight, so it is not left
    // drawn.
    if (!item) {
        const wxTreeItemId selected = wxTreeCtrl::GetSelection();
        if (selected.IsOk())
            SetItemDropHighlight(selected, false);
    }
    CWxTreeItems::SelectItem(item);
}

wxTextCtrl* CBaseTreeCtrl::EditLabel(const wxTreeItemId& item, wxClassInfo* textCtrlClass)
{
    wxTextCtrl* editor = wxTreeCtrl::EditLabel(item, textCtrlClass);
    // Only the newest editor is watched: the binding moves to it, so the destruction of an earlier
    // editor cannot clear the pointer.
    if (editor && editor != m_labelEditor) {
        if (m_labelEditor)
            m_labelEditor->Unbind(wxEVT_DESTROY, &CBaseTreeCtrl::OnLabelEditorDestroyed, this);
        m_labelEditor = editor;
        editor->Bind(wxEVT_DESTROY, &CBaseTreeCtrl::OnLabelEditorDestroyed, this);
    }
    return editor;
}

void CBaseTreeCtrl::OnLabelEditorDestroyed(wxWindowDestroyEvent& event)
{
    // Skip lets the toolkit's own handling of the destruction go on.
    if (event.GetEventObject() == m_labelEditor)
        m_labelEditor = nullptr;
    event.Skip();
}

// A live editor window also counts, so Delete, F2 and the edit timer leave an open editor alone.
bool CBaseTreeCtrl::IsEditingLabel() { return CWxTreeItems::IsEditingLabel() || m_labelEditor != nullptr; }

void CBaseTreeCtrl::OnLeftDown(wxMouseEvent& event)
{
    // Any press cancels an edit still waiting from an earlier release.
    m_editTimer.Stop();
    int flags = 0;
    const wxTreeItemId hit = HitTest(event.GetPosition(), flags);
    // Only a hit on the label or icon names an item; a press on the row's blank area or on its
    // button gives 0.
    const bool onItem = hit.IsOk() && (flags & (wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMICON)) != 0;
    const TreeItem item = onItem ? FromId(hit) : 0;
    // Armed only for a press on the item already selected in a focused tree that allows edits: a
    // click that selects an item never edits it.
    const bool armed = m_bEditLabels && onItem && hit == wxTreeCtrl::GetSelection() && HasFocus();
    // With a double-click time of 500 ms and a first release at 1800, a second press at 2100 is
    // 300 ms later, so it completes a double-click.
    if (m_clicks.OnPress(item, (flags & wxTREE_HITTEST_ONITEMLABEL) != 0, armed, event.GetTimestamp())) {
        // The second click of a double-click the toolkit took for two clicks.
        CallAfter([this, item] {
            if (!IsValid(item))
                return;
            wxTreeEvent activated(wxEVT_TREE_ITEM_ACTIVATED, this, ToId(item));
            GetEventHandler()->ProcessEvent(activated);
        });
    }
    event.Skip();
}

void CBaseTreeCtrl::OnLeftUp(wxMouseEvent& event)
{
    // The edit starts after the double-click time unless a press, a double-click or ForgetClicks
    // stops the timer first.
    if (m_clicks.OnRelease(event.GetTimestamp()))
        m_editTimer.StartOnce(static_cast<int>(m_clicks.DoubleClickMs()));
    event.Skip();
}

void CBaseTreeCtrl::OnLeftDoubleClick(wxMouseEvent& event)
{
    m_editTimer.Stop();
    // A double-click already opened from its second press opens nothing more.
    if (m_clicks.OnDoubleClick())
        event.Skip();
}

void CBaseTreeCtrl::OnEditTimer(wxTimerEvent&)
{
    const TreeItem item = m_clicks.PressedItem();
    // Checked again when the timer fires: the item must still exist, still be selected and have no
    // editor open; otherwise nothing happens.
    if (item && IsValid(item) && GetSelection() == item && !IsEditingLabel())
        EditLabel(ToId(item));
}

void CBaseTreeCtrl::ForgetClicks(wxEvent& event)
{
    // Bound to right and middle presses, the wheel, keys and focus loss; Skip lets each event
    // still do its default work.
    m_editTimer.Stop();
    m_clicks.Forget();
    event.Skip();
}

void CBaseTreeCtrl::OnExpanding(wxTreeEvent& event)
{
    if (!m_logic->OnItemExpanding(FromId(event.GetItem())))
        event.Veto();
}

void CBaseTreeCtrl::OnActivated(wxTreeEvent& event)
{
    // The busy cursor lasts for the whole open. When the logic opened a chart, focus comes back to
    // the tree; otherwise Skip lets the control expand or collapse the item itself.
    wxBusyCursor wait;
    if (m_logic->OnItemActivated(FromId(event.GetItem())))
        SetFocus();
    else
        event.Skip();
}

void CBaseTreeCtrl::OnBeginLabelEdit(wxTreeEvent& event)
{
    if (!m_logic->OnBeginLabelEdit(FromId(event.GetItem())))
        event.Veto();
}

void CBaseTreeCtrl::OnEndLabelEdit(wxTreeEvent& event)
{
    const TreeItem item = FromId(event.GetItem());
    // The text reaches the logic as UTF-8; a veto keeps the old label.
    if (!m_logic->OnEndLabelEdit(item, event.GetLabel().utf8_string(), event.IsEditCancelled()))
        event.Veto();
}

void CBaseTreeCtrl::OnKeyDown(wxTreeEvent& event)
{
    // Delete and F2 act on the tree's items, never inside its label editor.
    if (!IsEditingLabel()) {
        // Delete and F2 run as the logic's delete and rename commands and are not skipped.
        if (event.GetKeyCode() == WXK_DELETE) {
            m_logic->OnCommand(ID_TREE_DELETE);
            return;
        }
        if (event.GetKeyCode() == WXK_F2) {
            m_logic->OnCommand(ID_TREE_RENAME);
            return;
        }
    }
    event.Skip();
}

void CBaseTreeCtrl::OnContextMenu(wxContextMenuEvent& event)
{
    wxPoint at = event.GetPosition();
    // A menu opened from the keyboard has no position; it is then shown, and hit-tested, at the
    // client's top-left corner.
    at = at == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(at);
    int flags = 0;
    const wxTreeItemId hit = HitTest(at, flags);
    const TreeMenu menu = m_logic->OnContextMenu(FromId(hit), hit.IsOk() && (flags & wxTREE_HITTEST_ONITEMLABEL));
    std::unique_ptr<wxMenu> popup(LoadTreeMenu(menu));
    if (popup)
        PopupMenu(popup.get(), at);
}

void CBaseTreeCtrl::OnCommand(wxCommandEvent& event)
{
    // The toolkit's id is mapped back to the program's command id before it is checked.
    const int id = FromWxId(event.GetId());
    if (!isTreeCommand(id) || !m_logic->OnCommand(id))
        event.Skip();
}

void CBaseTreeCtrl::OnUpdateCommand(wxUpdateUIEvent& event)
{
    bool enabled = false;
    // Only commands the logic claims get an enabled state; the rest go on to other handlers.
    if (m_logic->OnUpdateCommand(FromWxId(event.GetId()), enabled))
        event.Enable(enabled);
    else
        event.Skip();
}

wxMenu* LoadTreeMenu(const TreeMenu& menu)
{
    if (menu.popup < 0)
        return nullptr;
    // The bar is loaded only to take one popup from it; Remove detaches that popup, so it outlives
    // the bar and the caller owns it.
    std::unique_ptr<wxMenuBar> bar(LoadMenuBarResource(menu.resource));
    if (!bar || menu.popup >= static_cast<int>(bar->GetMenuCount()))
        return nullptr;
    wxMenu* popup = bar->Remove(menu.popup);
    // Greyed ids that the popup does not hold are skipped.
    for (int id : menu.greyed)
        if (popup->FindItem(ToWxId(id)))
            popup->Enable(ToWxId(id), false);
    return popup;
}

} // namespace tarnwick
