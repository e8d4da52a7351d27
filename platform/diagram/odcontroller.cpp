/*
 * Turns mouse, keyboard and menu input on a diagram viewport into selection changes and model
 * edits. The integer state m_nState drives mouse handling. A press picks a mode: insert, link
 * drawing, handle resize, press-then-drag or rubber band. Moves update the pointer point and the
 * link vertices. A release finishes the action through a command operation such as MoveComponents,
 * ResizeComponent or LinkPorts. The selection holds plain component pointers, so it is pruned
 * against the model before use because deletes and undo can remove components. Menu and toolbar
 * ids arrive through the event table, with update-UI handlers enabling them. An in-place
 * wxTextCtrl edits text children and commits through SetComponentText.
 */
#include "diagram/odcontroller.h"

#include "afx/ui/wxcmdid.h"

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/numdlg.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

// Edit ids are bound one by one and zoom ids as a range, which relies on their consecutive values.
// The toolbar range 44601–44644 also covers unused ids between the groups, so OnToolbar and
// OnUpdateToolbar filter by sub-range and disable the rest.
wxBEGIN_EVENT_TABLE(CODController, wxEvtHandler)
    EVT_MENU(ToWxId(ID_OD_EDIT_CLEAR), CODController::OnMenu)
    EVT_MENU(ToWxId(ID_OD_EDIT_UNDO), CODController::OnMenu)
    EVT_MENU(ToWxId(ID_OD_EDIT_REDO), CODController::OnMenu)
    EVT_MENU(ToWxId(ID_OD_EDIT_SELECT_ALL), CODController::OnMenu)
    EVT_MENU(ToWxId(ID_OD_DEFAULT_PROPERTIES), CODController::OnMenu)
    EVT_MENU(ToWxId(ID_OD_EDIT_CUT), CODController::OnMenu)
    EVT_MENU(ToWxId(ID_OD_EDIT_COPY), CODController::OnMenu)
    EVT_MENU(ToWxId(ID_OD_EDIT_PASTE), CODController::OnMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_EDIT_CLEAR), CODController::OnUpdateMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_EDIT_UNDO), CODController::OnUpdateMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_EDIT_REDO), CODController::OnUpdateMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_EDIT_SELECT_ALL), CODController::OnUpdateMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_DEFAULT_PROPERTIES), CODController::OnUpdateMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_EDIT_CUT), CODController::OnUpdateMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_EDIT_COPY), CODController::OnUpdateMenu)
    EVT_UPDATE_UI(ToWxId(ID_OD_EDIT_PASTE), CODController::OnUpdateMenu)
    EVT_MENU_RANGE(ToWxId(ID_OD_ZOOM_IN), ToWxId(ID_OD_ZOOM_NORMAL), CODController::OnMenu)
    EVT_UPDATE_UI_RANGE(ToWxId(ID_OD_ZOOM_IN), ToWxId(ID_OD_ZOOM_NORMAL), CODController::OnUpdateMenu)
    EVT_MENU_RANGE(ToWxId(ID_OD_ALIGN_LEFT), ToWxId(ID_OD_TO_BACK), CODController::OnToolbar)
    EVT_UPDATE_UI_RANGE(ToWxId(ID_OD_ALIGN_LEFT), ToWxId(ID_OD_TO_BACK), CODController::OnUpdateToolbar)
wxEND_EVENT_TABLE()

const std::vector<ODToolbarInfo>& ODLibraryToolbars()
{
    // Built once on the first call and returned by reference, so every caller sees the same
    // vector.
    static const std::vector<ODToolbarInfo> bars = {
        {22053, "Размер", {ID_OD_SAME_WIDTH, ID_OD_SAME_HEIGHT, ID_OD_SAME_SIZE}},
        {22046, "Выравнивание",
         {ID_OD_ALIGN_LEFT, ID_OD_ALIGN_CENTER, ID_OD_ALIGN_RIGHT, ID_OD_ALIGN_TOP, ID_OD_ALIGN_MIDDLE,
          ID_OD_ALIGN_BOTTOM}},
        {22049, "Перемещение", {ID_OD_NUDGE_LEFT, ID_OD_NUDGE_RIGHT, ID_OD_NUDGE_UP, ID_OD_NUDGE_DOWN}},
        {22051, "Вращение", {ID_OD_ROTATE_LEFT, ID_OD_ROTATE_RIGHT}},
        {22052, "Структура", {ID_OD_GROUP, ID_OD_UNGROUP, ID_OD_TO_FRONT, ID_OD_TO_BACK}},
    };
    return bars;
}

// Corners run clockwise from top left. Any handle other than 0, 1 or 2, negative ones included,
// gives the bottom-left corner.
CPoint ODHandlePoint(const CRect& r, int handle)
{
    switch (handle) {
    case 0:
        return r.TopLeft();
    case 1:
        return {r.right, r.top};
    case 2:
        return r.BottomRight();
    default:
        return {r.left, r.bottom};
    }
}

// Example: r (0,0,100,50), handle 2, pt (5,70), minSize 10. The right edge becomes max(5, 0+10) =
// 10 and the bottom becomes max(70, 0+10) = 70, giving (0,0,10,70). Dragging past the fixed corner
// clamps the box at minSize instead of flipping it.
CRect ODResizedBounds(const CRect& r, int handle, const CPoint& pt, std::int32_t minSize)
{
    CRect out = r;
    // The dragged corner follows the pointer; the opposite one stays.
    if (handle == 0 || handle == 3)
        out.left = std::min(pt.x, r.right - minSize);
    else
        out.right = std::max(pt.x, r.left + minSize);
    if (handle == 0 || handle == 1)
        out.top = std::min(pt.y, r.bottom - minSize);
    else
        out.bottom = std::max(pt.y, r.top + minSize);
    return out;
}

namespace {
// The smallest box a handle leaves, in logical units.
constexpr std::int32_t kMinResize = 10;
} // namespace

// The viewport may be null. Every method that needs it checks first, and with no viewport GetModel
// is null too.
CODController::CODController(CODViewport* viewport) : m_pViewport(viewport)
{
    if (m_pViewport) {
        m_pViewport->SetMeasurementUnits(4);
        m_pViewport->SetMeasures(CODMeasure(4, 1.0), CODMeasure(4, 1.0));
    }
}

// Closes any open editor without committing. m_pEditor is cleared before Destroy so the editor's
// destroy handler finds no match and leaves the members alone. The moved-out text reference keeps
// the component alive until the block ends.
CODController::~CODController()
{
    if (m_pEditor) {
        wxTextCtrl* editor = m_pEditor;
        const CODRef<CODTextComponent> text = std::move(m_pEditText);
        m_pEditor = nullptr;
        editor->Destroy();
    }
    SetInsertComponent(nullptr);
    m_pResize = nullptr;
}

// Walks backwards so RemoveAt does not shift entries still to be checked. With no model, every
// entry is removed.
void CODController::PruneSelection()
{
    CODModel* model = GetModel();
    for (int i = m_selection.GetSize() - 1; i >= 0; --i)
        if (!model || !model->Contains(m_selection.GetAt(i)))
            m_selection.RemoveAt(i);
}

// Callers get a set holding only components the model still contains. The reference is to the
// member itself, so callers copy it before handing it to a command.
CODComponentSet& CODController::GetSelection()
{
    PruneSelection();
    return m_selection;
}

// Without extend the selection is replaced, so a null c just clears it. An already selected
// component is not added twice.
void CODController::Select(CODComponent* c, bool extend)
{
    if (!extend)
        m_selection.RemoveAll();
    if (c && m_selection.IndexOf(c) < 0)
        m_selection.Add(c);
    Invalidate();
}

void CODController::ClearSelection()
{
    m_selection.RemoveAll();
    Invalidate();
}

void CODController::Invalidate()
{
    if (m_pViewport)
        m_pViewport->Redraw();
}

void CODController::SetInsertComponent(CODComponent* c)
{
    m_pInsert.reset(c);
}

void CODController::SetCursor(wxStockCursor cursor)
{
    if (m_pViewport && m_pViewport->GetWnd())
        m_pViewport->GetWnd()->SetCursor(wxCursor(cursor));
}

// Returns to idle from any state, dropping the pending component, the vertices and both ports.
// Escape, each insert entry point and each finished insertion call it.
void CODController::CancelInsertion()
{
    SetInsertComponent(nullptr);
    m_vertices.clear();
    m_pStartPort = m_pEndPort = nullptr;
    m_nState = OD_STATE_IDLE;
    SetCursor(wxCURSOR_ARROW);
    Invalidate();
}

// Any previous pending insertion is cancelled first, so only one is ever held. The next left press
// places c.
void CODController::OnInsertSymbol(CODComponent* c)
{
    CancelInsertion();
    SetInsertComponent(c);
    m_nState = OD_STATE_INSERT;
    SetCursor(wxCURSOR_CROSS);
}

// Armed state: the next left press must land on a port to start the drag.
void CODController::OnInsertLink(CODLinkComponent* link)
{
    CancelInsertion();
    SetInsertComponent(link);
    m_nState = OD_STATE_LINK_ARMED;
    SetCursor(wxCURSOR_PENCIL);
}

// flags are unused; the component is placed at the click point and inserted through the
// InsertComponent command.
void CODController::OnInsertComponent(CODComponent* c, const CPoint& at, std::uint32_t)
{
    if (!c)
        return;
    c->MoveTo(at.x, at.y);
    InsertComponent(c);
}

void CODController::OnLinkDrawEnd(std::uint32_t, const CPoint& pt)
{
    // Cancels outright when the pending component is not a link or no drag started from a port.
    auto* link = dynamic_cast<CODLinkComponent*>(m_pInsert.get());
    if (!link || !m_pStartPort) {
        CancelInsertion();
        return;
    }
    CODPortComponent* end = m_pEndPort;
    // Ports are compared by their owners' top-level components, so another port on the same symbol
    // counts as the start.
    CODComponent* startOwner = m_pStartPort->GetOwner() ? m_pStartPort->GetOwner()->GetTopLevel() : nullptr;
    if (!end) {
        // Released over nothing: the point becomes a bend, and a new last
        // point follows the pointer.
        m_vertices.push_back(pt);
        return;
    }
    CODComponent* endOwner = end->GetOwner() ? end->GetOwner()->GetTopLevel() : nullptr;
    if (end == m_pStartPort || endOwner == startOwner)
        return; // over the start: the link stays pending
    // The last vertex, which tracked the pointer, snaps onto the end port. The list then reads
    // start port location, any bends, end port location.
    if (!m_vertices.empty())
        m_vertices.back() = end->GetLocation();
    // CancelInsertion releases m_pInsert and clears m_vertices. held keeps the link alive through
    // LinkPorts and past that reset.
    const CODRef<CODLinkComponent> held(link);
    LinkPorts(link, m_vertices, m_pStartPort, end);
    CancelInsertion();
}

// Returns a new menu owned by the caller; OnRButtonUp deletes it after the popup.
wxMenu* CODController::BuildContextMenu()
{
    auto* menu = new wxMenu;
    menu->Append(ToWxId(ID_OD_EDIT_CUT), wxString::FromUTF8("Вырезать"));
    menu->Append(ToWxId(ID_OD_EDIT_COPY), wxString::FromUTF8("Копировать"));
    menu->Append(ToWxId(ID_OD_EDIT_PASTE), wxString::FromUTF8("Вставить"));
    menu->AppendSeparator();
    menu->Append(ToWxId(ID_OD_PROPERTIES), wxString::FromUTF8("Свойства..."));
    return menu;
}

bool CODController::OnEditText(CODTextComponent* text, const CPoint&)
{
    wxWindow* wnd = m_pViewport ? m_pViewport->GetWnd() : nullptr;
    if (!text || !wnd)
        return false;
    // A previously open editor is closed without committing before the new one replaces it.
    EndTextEdit(false);
    // An editor over the text itself; Ctrl+Enter or leaving it keeps the
    // text, Escape drops it.
    CRect r = m_pViewport->LogToDev(text->GetModelBounds());
    // Normalized so a flipped logical-to-device mapping still gives a positive size. The editor is
    // at least 80 by 24 pixels.
    r.NormalizeRect();
    m_pEditText.reset(text);
    m_pEditor = new wxTextCtrl(wnd, wxID_ANY, wxString::FromUTF8(text->GetText()), wxPoint(r.left, r.top),
                               wxSize(std::max(r.Width(), 80), std::max(r.Height(), 24)),
                               wxTE_MULTILINE | wxTE_PROCESS_ENTER);
    // Escape and Ctrl+Enter are deferred with CallAfter so the editor is not destroyed inside its
    // own key handler. Plain Enter is skipped through as a new line.
    m_pEditor->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            CallAfter([this] { EndTextEdit(false); });
        else if ((e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) && e.ControlDown())
            CallAfter([this] { EndTextEdit(true); });
        else
            e.Skip();
    });
    // Compares the captured editor, so a late destroy event from an old editor cannot clear a
    // newer one.
    m_pEditor->Bind(wxEVT_DESTROY, [this, editor = m_pEditor](wxWindowDestroyEvent& e) {
        // Gone with its parent window: forget it without touching it.
        if (e.GetEventObject() == editor && m_pEditor == editor) {
            m_pEditor = nullptr;
            m_pEditText = nullptr;
        }
        e.Skip();
    });
    // Losing focus commits. If Escape or Ctrl+Enter already closed the editor, the deferred call
    // finds m_pEditor null and returns.
    m_pEditor->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        CallAfter([this] { EndTextEdit(true); });
        e.Skip();
    });
    m_pEditor->SetFocus();
    return true;
}

// Reads the value before Destroy and clears the members first. A commit happens only when the text
// changed and its top-level component is still in the model. It goes through SetComponentText on a
// one-element set, so it reaches the history like any other edit.
void CODController::EndTextEdit(bool commit)
{
    if (!m_pEditor)
        return;
    wxTextCtrl* editor = m_pEditor;
    const CODRef<CODTextComponent> text = std::move(m_pEditText);
    m_pEditor = nullptr;
    const std::string value = editor->GetValue().utf8_string();
    editor->Destroy();
    if (commit && value != text->GetText() && GetModel() && GetModel()->Contains(text->GetTopLevel())) {
        CODComponentSet set;
        set.Add(text.get());
        SetComponentText(&set, value);
    }
}

void CODController::PrepareComponent(CODComponent* c)
{
    if (!c || !m_pViewport)
        return;
    // Each default property in the viewport's set is applied to c in turn.
    CODPropertySet& defaults = m_pViewport->GetDefaultProperties();
    for (int i = 0; i < defaults.GetCount(); ++i)
        c->SetProperty(*defaults.GetAt(i));
}

void CODController::RegisterComponent(CODComponent* c)
{
    if (c)
        c->UpdateBounds(false);
}

void CODController::OnLButtonDown(std::uint32_t flags, const CPoint& pt)
{
    CODModel* model = GetModel();
    if (!model)
        return;
    m_ptPress = m_ptLast = pt;
    switch (m_nState) {
    case OD_STATE_INSERT: {
        // The reference keeps the component alive through CancelInsertion, which releases
        // m_pInsert, so Select gets a live pointer.
        const CODRef<CODComponent> c = m_pInsert;
        OnInsertComponent(c.get(), pt, flags);
        CancelInsertion();
        Select(c.get());
        return;
    }
    case OD_STATE_LINK_ARMED:
        if (CODPortComponent* port = model->PortAt(pt)) {
            m_pStartPort = port;
            m_pEndPort = nullptr;
            // The first vertex is the port, the second the press point. The last vertex then
            // follows the pointer until release.
            m_vertices = {port->GetLocation(), pt};
            m_nState = OD_STATE_LINK_DRAG;
        }
        return;
    // Presses during a link drag are ignored; release ends the drag.
    case OD_STATE_LINK_DRAG:
        return;
    default:
        break;
    }
    PruneSelection();
    // A handle of a selected component, as drawn around it, starts a resize.
    if (m_pViewport && !(flags & OD_MK_CONTROL)) {
        const std::int32_t reach =
            std::max<std::int32_t>(2, static_cast<std::int32_t>(m_pViewport->GetHandleSize().m_dValue /
                                                                m_pViewport->GetScale() / 2) + 1);
        for (CODComponent* c : m_selection) {
            // Links have no corner handles.
            if (c->IsLink())
                continue;
            for (int h = 0; h < kODHandleCount; ++h) {
                const CPoint at = ODHandlePoint(c->GetBounds(), h);
                if (std::abs(pt.x - at.x) <= reach && std::abs(pt.y - at.y) <= reach) {
                    m_pResize.reset(c);
                    m_nHandle = h;
                    m_nState = OD_STATE_RESIZE;
                    Invalidate();
                    return;
                }
            }
        }
    }
    CODComponent* hit = model->ComponentAt(pt);
    if (hit) {
        // Ctrl toggles the hit component. A plain press on an unselected component selects it
        // alone. A plain press on a selected one keeps the whole selection so it can be dragged
        // together.
        if (flags & OD_MK_CONTROL) {
            if (m_selection.IndexOf(hit) >= 0)
                m_selection.Remove(hit);
            else
                m_selection.Add(hit);
        } else if (m_selection.IndexOf(hit) < 0) {
            m_selection.RemoveAll();
            m_selection.Add(hit);
        }
        m_nState = OD_STATE_PRESSED;
    } else {
        // A press on empty space starts a rubber band; with Ctrl the band adds to the current
        // selection.
        if (!(flags & OD_MK_CONTROL))
            m_selection.RemoveAll();
        m_nState = OD_STATE_RUBBER;
    }
    Invalidate();
}

void CODController::OnMouseMove(std::uint32_t, const CPoint& pt)
{
    switch (m_nState) {
    case OD_STATE_PRESSED:
        // Any movement at all from the press point turns the press into a drag. The selection is
        // marked with state value 1 until release or cancel resets it to 0.
        if (pt != m_ptPress) {
            m_nState = OD_STATE_DRAG;
            // Components that are being dragged are not at rest.
            for (CODComponent* c : GetSelection())
                c->SetStateValue(1);
        }
        break;
    case OD_STATE_LINK_DRAG:
        if (!m_vertices.empty())
            m_vertices.back() = pt;
        break;
    default:
        break;
    }
    m_ptLast = pt;
    // Redraws while any mode is active so the drag, band, link or resize preview follows m_ptLast.
    if (m_nState != OD_STATE_IDLE)
        Invalidate();
}

void CODController::OnLButtonUp(std::uint32_t flags, const CPoint& pt)
{
    CODModel* model = GetModel();
    if (!model)
        return;
    switch (m_nState) {
    case OD_STATE_LINK_DRAG:
        if (!m_vertices.empty())
            m_vertices.back() = pt;
        // The end port is looked up only at release, where the pointer is then.
        m_pEndPort = model->PortAt(pt);
        OnLinkDrawEnd(flags, pt);
        return;
    case OD_STATE_DRAG: {
        m_nState = OD_STATE_IDLE;
        // The whole gesture becomes one MoveComponents command for the offset from press to
        // release. A zero offset issues none. The command gets a copy, not the live selection.
        const CSize d = pt - m_ptPress;
        PruneSelection();
        for (CODComponent* c : m_selection)
            c->SetStateValue(0);
        if ((d.cx || d.cy) && m_selection.GetSize() > 0) {
            CODComponentSet set = m_selection;
            MoveComponents(&set, d.cx, d.cy);
        }
        return;
    }
    case OD_STATE_RUBBER: {
        m_nState = OD_STATE_IDLE;
        // The band is normalized from press and release. Only visible components whose bounds lie
        // wholly inside are added. A click without movement gives an empty band and adds nothing.
        CRect band(std::min(m_ptPress.x, pt.x), std::min(m_ptPress.y, pt.y), std::max(m_ptPress.x, pt.x),
                   std::max(m_ptPress.y, pt.y));
        if (!band.IsRectEmpty())
            for (CODComponent* c : *model->GetComponents()) {
                const CRect b = c->GetBounds();
                if (c->IsVisible() && b.left >= band.left && b.right <= band.right && b.top >= band.top &&
                    b.bottom <= band.bottom && m_selection.IndexOf(c) < 0)
                    m_selection.Add(c);
            }
        Invalidate();
        return;
    }
    case OD_STATE_PRESSED:
        m_nState = OD_STATE_IDLE;
        return;
    case OD_STATE_RESIZE: {
        m_ptLast = pt;
        // Computed before the state goes idle, because GetResizeBounds returns an empty rect
        // outside the resize state.
        const CRect bounds = GetResizeBounds();
        m_nState = OD_STATE_IDLE;
        // Moving the reference out clears m_pResize. The resize is issued only if the component is
        // still in the model.
        if (const CODRef<CODComponent> c = std::move(m_pResize); model->Contains(c.get()))
            ResizeComponent(c.get(), bounds);
        Invalidate();
        return;
    }
    default:
        return;
    }
}

CRect CODController::GetResizeBounds() const
{
    if (m_nState != OD_STATE_RESIZE || !m_pResize)
        return {};
    const CRect r = m_pResize->GetBounds();
    const CPoint corner = ODHandlePoint(r, m_nHandle);
    // The corner moves by the pointer's offset from the press, so the box does not jump when the
    // press was off-centre. Example: bounds (0,0,100,50), handle 2, press (98,49), pointer
    // (130,60). The offset (32,11) moves the corner to (132,61), giving (0,0,132,61).
    return ODResizedBounds(r, m_nHandle, corner + (m_ptLast - m_ptPress), kMinResize);
}

void CODController::OnLButtonDblClk(std::uint32_t flags, const CPoint& pt)
{
    CODModel* model = GetModel();
    // Ignored during any gesture, including a pending insertion.
    if (!model || m_nState != OD_STATE_IDLE)
        return;
    // Held by reference while OnDoubleClick runs in case it changes the model.
    const CODRef<CODComponent> hit(model->ComponentAt(pt));
    if (!hit)
        return;
    // Only when the component does not handle the double click itself does the first visible text
    // child under the pointer, from the highest index down, get the editor.
    if (!hit->OnDoubleClick(flags, pt)) {
        // In-place editing of the text child under the pointer.
        for (int i = hit->GetChildCount() - 1; i >= 0; --i) {
            auto* t = dynamic_cast<CODTextComponent*>(hit->GetChild(i));
            if (t && t->IsVisible() && t->HitTest(pt, 0)) {
                OnEditText(t, pt);
                break;
            }
        }
    }
}

void CODController::OnRButtonUp(std::uint32_t, const CPoint& pt)
{
    wxWindow* wnd = m_pViewport ? m_pViewport->GetWnd() : nullptr;
    if (!wnd)
        return;
    // A right click on an unselected component selects it alone. On a selected one the selection
    // is kept, so the menu acts on all of it.
    if (CODModel* model = GetModel())
        if (CODComponent* hit = model->ComponentAt(pt); hit && m_selection.IndexOf(hit) < 0)
            Select(hit);
    wxMenu* menu = BuildContextMenu();
    const CPoint dev = m_pViewport->LogToDev(pt);
    // The choice comes back here, so the commands reach this controller.
    const int id = wnd->GetPopupMenuSelectionFromUser(*menu, wxPoint(dev.x, dev.y));
    delete menu;
    if (id != wxID_NONE)
        ProcessCommand(FromWxId(id));
}

bool CODController::OnKeyDown(int keyCode, std::uint32_t)
{
    // Escape is consumed only when it cancels something. Delete works only when idle, and anything
    // else returns false so the caller may handle it.
    if (keyCode == WXK_ESCAPE) {
        if (m_nState != OD_STATE_IDLE) {
            CancelInsertion();
            return true;
        }
        return false;
    }
    if (keyCode == WXK_DELETE && m_nState == OD_STATE_IDLE)
        return ProcessCommand(ID_OD_EDIT_CLEAR);
    return false;
}

// Ends gestures that depend on the held button. Insert and link states are left as they are, so an
// armed insertion survives the loss of capture.
void CODController::OnCancelMode()
{
    if (m_nState == OD_STATE_DRAG)
        for (CODComponent* c : GetSelection())
            c->SetStateValue(0);
    if (m_nState == OD_STATE_RESIZE && m_pResize) {
        m_pResize = nullptr;
        Invalidate();
    }
    if (m_nState == OD_STATE_DRAG || m_nState == OD_STATE_PRESSED || m_nState == OD_STATE_RUBBER ||
        m_nState == OD_STATE_RESIZE)
        m_nState = OD_STATE_IDLE;
}

// Dispatches through this handler's table. The result is false when no entry matches or OnMenu
// skips the id.
bool CODController::ProcessCommand(int id)
{
    wxCommandEvent event(wxEVT_MENU, ToWxId(id));
    event.SetEventObject(this);
    return ProcessEvent(event);
}

bool CODController::EditDefaultProperties(CODPropertySet& set)
{
    wxWindow* wnd = m_pViewport ? m_pViewport->GetWnd() : nullptr;
    auto* font = dynamic_cast<CODFontProperty*>(set.Find(OD_PROP_FONT));
    // Needs a window and a font property in the set. The set is changed only after both dialogs
    // are accepted.
    if (!wnd || !font)
        return false;
    wxTextEntryDialog face(wnd, wxString::FromUTF8("Шрифт"), wxString::FromUTF8("Свойства по умолчанию"),
                           wxString::FromUTF8(font->m_strFace));
    if (face.ShowModal() != wxID_OK)
        return false;
    // wxGetNumberFromUser returns -1 on cancel or invalid input; sizes are limited to 1–200.
    const long size = wxGetNumberFromUser(wxString(), wxString::FromUTF8("Размер"),
                                          wxString::FromUTF8("Свойства по умолчанию"), font->m_nPointSize, 1, 200, wnd);
    if (size < 0)
        return false;
    font->m_strFace = face.GetValue().utf8_string();
    font->m_nPointSize = static_cast<std::int32_t>(size);
    return true;
}

void CODController::OnMenu(wxCommandEvent& event)
{
    CODModel* model = GetModel();
    switch (FromWxId(event.GetId())) {
    case ID_OD_EDIT_CLEAR: {
        PruneSelection();
        if (m_selection.GetSize() == 0)
            return;
        // Deletes a copy of the selection, then prunes again so the removed components leave it.
        CODComponentSet set = m_selection;
        DeleteComponents(&set);
        PruneSelection();
        return;
    }
    case ID_OD_EDIT_UNDO:
    case ID_OD_EDIT_REDO: {
        const bool undo = FromWxId(event.GetId()) == ID_OD_EDIT_UNDO;
        // Refused during a gesture. A false result means there was no step to take, so nothing is
        // redrawn.
        if (m_nState != OD_STATE_IDLE || !model)
            return;
        std::optional<std::string> failure;
        try {
            if (!(undo ? model->Undo() : model->Redo()))
                return;
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure.emplace();
        }
        // Runs even after a failure so the selection is pruned and the view redrawn before the
        // failure is reported. catch(...) leaves an empty cause.
        OnCommandExecuted(nullptr);
        if (failure)
            OnHistoryFailure(undo, *failure);
        return;
    }
    case ID_OD_ZOOM_IN:
    case ID_OD_ZOOM_OUT:
    case ID_OD_ZOOM_NORMAL:
        if (m_pViewport) {
            const double scale = m_pViewport->GetScale();
            const int id = FromWxId(event.GetId());
            // Zoom steps multiply or divide by 1.25 and clamp to 0.25–4. Example: zooming in from
            // 3.5 gives min(4, 4.375) = 4, and zooming out from 0.3 gives 0.25.
            m_pViewport->SetScale(id == ID_OD_ZOOM_NORMAL ? 1.0
                                  : id == ID_OD_ZOOM_IN   ? std::min(kODMaxScale, scale * kODZoomStep)
                                                          : std::max(kODMinScale, scale / kODZoomStep));
        }
        return;
    case ID_OD_EDIT_SELECT_ALL:
        if (model) {
            // Replaces the selection with every visible component the model lists.
            m_selection.RemoveAll();
            for (CODComponent* c : *model->GetComponents())
                if (c->IsVisible())
                    m_selection.Add(c);
            Invalidate();
        }
        return;
    case ID_OD_DEFAULT_PROPERTIES:
        if (m_pViewport) {
            // The dialog works on a copy: cancel changes nothing.
            CODPropertySet copy = m_pViewport->GetDefaultProperties();
            if (EditDefaultProperties(copy))
                m_pViewport->GetDefaultProperties() = copy;
        }
        return;
    default:
        event.Skip();
        return;
    }
}

// Undo and redo are greyed during a gesture, matching OnMenu's refusal.
void CODController::OnUpdateMenu(wxUpdateUIEvent& event)
{
    CODModel* model = GetModel();
    switch (FromWxId(event.GetId())) {
    case ID_OD_EDIT_CLEAR:
        event.Enable(GetSelection().GetSize() > 0);
        break;
    case ID_OD_EDIT_UNDO:
        event.Enable(m_nState == OD_STATE_IDLE && model && model->CanUndo());
        break;
    case ID_OD_EDIT_REDO:
        event.Enable(m_nState == OD_STATE_IDLE && model && model->CanRedo());
        break;
    case ID_OD_ZOOM_IN:
        event.Enable(m_pViewport && m_pViewport->GetScale() < kODMaxScale);
        break;
    case ID_OD_ZOOM_OUT:
        event.Enable(m_pViewport && m_pViewport->GetScale() > kODMinScale);
        break;
    case ID_OD_ZOOM_NORMAL:
        event.Enable(m_pViewport && m_pViewport->GetScale() != 1.0);
        break;
    case ID_OD_EDIT_SELECT_ALL:
        event.Enable(model && model->GetComponentCount() > 0);
        break;
    case ID_OD_DEFAULT_PROPERTIES:
        event.Enable(m_pViewport != nullptr);
        break;
    default:
        // Cut, copy and paste are not built: present and greyed.
        event.Enable(false);
        break;
    }
}

void CODController::OnCommandExecuted(CODCommand*)
{
    PruneSelection();
    if (m_pViewport)
        m_pViewport->Redraw();
}

void CODController::OnHistoryFailure(bool undo, const std::string& cause)
{
    // An empty cause still logs, with nothing after the colon.
    wxLogError("%s failed: %s", undo ? "Undo" : "Redo", wxString::FromUTF8(cause));
}

void CODController::OnToolbar(wxCommandEvent& event)
{
    const int id = FromWxId(event.GetId());
    CODComponentSet set = GetSelection();
    // The offset from the group's first id is the how or direction argument. ID_OD_ALIGN_MIDDLE
    // gives 44605 − 44601 = 4, and ID_OD_NUDGE_UP gives 2. No state check is made here;
    // OnUpdateToolbar greys these buttons outside idle.
    if (id >= ID_OD_ALIGN_LEFT && id <= ID_OD_ALIGN_BOTTOM) {
        if (set.GetSize() >= 2)
            AlignComponents(&set, id - ID_OD_ALIGN_LEFT);
    } else if (id >= ID_OD_NUDGE_LEFT && id <= ID_OD_NUDGE_DOWN) {
        if (set.GetSize() >= 1)
            NudgeComponents(&set, id - ID_OD_NUDGE_LEFT);
    }
    // Size, rotation and structure are not built; their buttons stay grey.
}

void CODController::OnUpdateToolbar(wxUpdateUIEvent& event)
{
    const int id = FromWxId(event.GetId());
    // Outside idle n is 0, so every toolbar button is greyed during a gesture.
    const int n = m_nState == OD_STATE_IDLE ? GetSelection().GetSize() : 0;
    if (id >= ID_OD_ALIGN_LEFT && id <= ID_OD_ALIGN_BOTTOM)
        event.Enable(n >= 2);
    else if (id >= ID_OD_NUDGE_LEFT && id <= ID_OD_NUDGE_DOWN)
        event.Enable(n >= 1);
    else
        event.Enable(false);
}
