/*
 * Maps between logical (model) and device coordinates through a scale, a logical origin and the
 * device bounds, and builds the diagram viewport on that mapping. The viewport observes a model,
 * turns each broadcast into a dirty area, and redraws only the components the model's hit grid
 * finds in the area being painted. It also draws the controller's drag feedback and the selection
 * handles, and it turns wx mouse and key events into controller calls at logical points. Printing
 * and rendering to an image draw the whole virtual area, and CODImage keeps such a rendering for
 * saving to a file.
 */
#include "diagram/odviewport.h"

#include "diagram/odcontroller.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>

namespace {

// Upper limit on the pixel count of a picture from DrawToImage, 268,435,456 pixels; a 20000 by
// 20000 picture (400 million) is refused.
constexpr double kMaxImagePixels = 256.0 * 1024 * 1024;

// Clamps to plus or minus 2e9 before rounding so the result always fits an int32; 3e9 becomes
// 2000000000.
std::int32_t roundTo(double v)
{
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -2e9, 2e9)));
}

} // namespace

// ---------------------------------------------------------------- geometry

CSize MvcViewport::GetLogSize() const
{
    // Logical size is the device size divided by the scale: 800 pixels wide at scale 2 gives 400
    // logical units.
    return {roundTo(m_rcBounds.Width() / m_dScale), roundTo(m_rcBounds.Height() / m_dScale)};
}

// Only the width sets the scale, as device width over cx: 800 pixels and cx 400 give scale 2. A cx
// of zero or less, or empty bounds, leave the scale as it was.
void MvcViewport::SetLogSize(std::int32_t cx, std::int32_t cy)
{
    if (cx > 0 && m_rcBounds.Width() > 0)
        m_dScale = double(m_rcBounds.Width()) / cx;
    (void)cy;
}

// Offset from the logical origin, scaled, then shifted to the bounds' corner: origin x 100, scale
// 2, left 10 map x 150 to 10 + 100 = 110.
CPoint MvcViewport::LogToDev(const CPoint& p) const
{
    return {m_rcBounds.left + roundTo((p.x - m_ptLogOrigin.x) * m_dScale),
            m_rcBounds.top + roundTo((p.y - m_ptLogOrigin.y) * m_dScale)};
}

// Inverse of LogToDev: 110 maps back to 100 + 100 / 2 = 150. Rounding makes the round trip exact
// only when the scale divides evenly.
CPoint MvcViewport::DevToLog(const CPoint& p) const
{
    return {m_ptLogOrigin.x + roundTo((p.x - m_rcBounds.left) / m_dScale),
            m_ptLogOrigin.y + roundTo((p.y - m_rcBounds.top) / m_dScale)};
}

// Maps the two corners only; the result is not normalized, so callers such as InvalidateRect
// normalize it themselves.
CRect MvcViewport::LogToDev(const CRect& r) const
{
    CPoint a = LogToDev(r.TopLeft()), b = LogToDev(r.BottomRight());
    return {a.x, a.y, b.x, b.y};
}

// ---------------------------------------------------------------- viewport

CODViewport::CODViewport()
{
    // Fixed count and order: the defaults file checks only the count.
    m_defaults.Set(CODFontProperty("Arial CYR", 8));
    m_defaults.Set(CODEditProperty());
    m_defaults.Set(CODIntProperty(OD_PROP_LINE, 0));
    m_defaults.Set(CODIntProperty(OD_PROP_FILL, 0xFFFFFF));
    m_defaults.Set(CODIntProperty(OD_PROP_LINECOLOR, 0x000000));
}

// Unbinds before anything else, so a window that survives this object never calls OnWndDestroy on
// freed memory. The controller is deleted only when the viewport owns it.
CODViewport::~CODViewport()
{
    // A window that outlives its viewport must not call back into it.
    if (m_pWnd)
        m_pWnd->Unbind(wxEVT_DESTROY, &CODViewport::OnWndDestroy, this);
    if (m_pModel)
        m_pModel->RemoveObserver(this);
    if (m_bOwnsController)
        delete m_pController;
}

bool CODViewport::Create(wxWindow* parent)
{
    if (!parent)
        return false;
    // Rebinding to a new parent drops the old window's handler first, so at most one window calls
    // back.
    if (m_pWnd)
        m_pWnd->Unbind(wxEVT_DESTROY, &CODViewport::OnWndDestroy, this);
    m_pWnd = parent;
    parent->Bind(wxEVT_DESTROY, &CODViewport::OnWndDestroy, this);
    const wxSize s = parent->GetClientSize();
    SetSize(s.x, s.y);
    return true;
}

// Only the destruction of the bound window clears the pointer; Skip lets other handlers see the
// event as well.
void CODViewport::OnWndDestroy(wxWindowDestroyEvent& e)
{
    if (e.GetEventObject() == m_pWnd)
        m_pWnd = nullptr;
    e.Skip();
}

void CODViewport::SetModel(CODModel* model)
{
    // Same model returns early: AddObserver appends without a duplicate check, so re-adding would
    // deliver every broadcast twice.
    if (m_pModel == model)
        return;
    if (m_pModel)
        m_pModel->RemoveObserver(this);
    m_pModel = model;
    if (m_pModel)
        m_pModel->AddObserver(this);
}

void CODViewport::OnUpdate(void*, std::intptr_t hint, void* data)
{
    // Defaults to the whole virtual area for OD_UPDATE_ALL and for hints that carry no data.
    CRect area = GetVirtualBounds();
    if (hint == OD_UPDATE_COMPONENT && data)
        area = static_cast<CODComponent*>(data)->GetExtent();
    else if (hint == OD_UPDATE_RECT && data)
        area = *static_cast<CRect*>(data);
    const std::int32_t h = roundTo(GetHandleSize().m_dValue);
    // Grows the area by the handle size so handles drawn past a component's extent are repainted
    // too: a handle size of 5.4 widens each side by 5.
    area.InflateRect(h, h);
    InvalidateRect(area, true, false);
}

bool CODViewport::CreateController()
{
    SetController(new CODController(this), true);
    return true;
}

// The old controller is deleted only if owned and different, so passing the current one back only
// changes who owns it.
void CODViewport::SetController(CODController* controller, bool owned)
{
    if (m_bOwnsController && m_pController != controller)
        delete m_pController;
    m_pController = controller;
    m_bOwnsController = owned;
}

// Created lazily, so event handling and drawing get a controller on first use.
CODController* CODViewport::GetController()
{
    if (!m_pController)
        CreateController();
    return m_pController;
}

void CODViewport::OnInitialUpdate()
{
    GetController();
    Redraw();
}

int CODViewport::OnSize(unsigned, std::int32_t cx, std::int32_t cy)
{
    SetSize(cx, cy);
    return 0;
}

void CODViewport::OnPrepareDC(wxDC& dc, int)
{
    // Same transform as LogToDev: device origin at the bounds' corner, then scale, then the
    // logical origin.
    dc.SetDeviceOrigin(m_rcBounds.left, m_rcBounds.top);
    dc.SetUserScale(m_dScale, m_dScale);
    dc.SetLogicalOrigin(m_ptLogOrigin.x, m_ptLogOrigin.y);
}

void CODViewport::Draw(wxDC& dc)
{
    CRect area = GetLogBounds();
    // Outside printing, narrows the repaint to the window's update region mapped to logical units.
    // The +1 turns wx's inclusive right and bottom into exclusive edges.
    if (m_pWnd && !m_bPrinting) {
        const wxRect box = m_pWnd->GetUpdateRegion().GetBox();
        if (!box.IsEmpty()) {
            const CPoint a = DevToLog(CPoint(box.GetLeft(), box.GetTop()));
            const CPoint b = DevToLog(CPoint(box.GetRight() + 1, box.GetBottom() + 1));
            area.IntersectRect(area, CRect(a.x, a.y, b.x + 1, b.y + 1));
        }
    }
    wxRect clip;
    if (dc.GetClippingBox(clip))
        area.IntersectRect(area, CRect(clip.GetLeft(), clip.GetTop(), clip.GetRight() + 1, clip.GetBottom() + 1));
    // Nothing is erased when the narrowed area is empty.
    if (area.IsRectEmpty())
        return;
    EraseBackground(dc, area);
    DrawComponents(dc, area);
    if (!m_bPrinting)
        DrawSelection(dc);
}

// Draws with no erase and no selection, over the clip box or the whole virtual area.
void CODViewport::DrawAll(wxDC& dc)
{
    wxRect clip;
    if (dc.GetClippingBox(clip))
        DrawComponents(dc, CRect(clip.GetLeft(), clip.GetTop(), clip.GetRight() + 1, clip.GetBottom() + 1));
    else
        DrawComponents(dc, GetVirtualBounds());
}

void CODViewport::DrawComponents(wxDC& dc, const CRect& logArea)
{
    if (!m_pModel)
        return;
    std::vector<CODComponent*> found;
    // ComponentsIn returns drawing order, so later components paint over earlier ones.
    m_pModel->ComponentsIn(logArea, found);
    for (CODComponent* c : found)
        c->OnDraw(dc);
}

void CODViewport::SetLogOrigin(std::int32_t x, std::int32_t y)
{
    if (CPoint(x, y) == GetLogOrigin())
        return;
    MvcViewport::SetLogOrigin(x, y);
    InvalidateRect(GetLogBounds(), false, false);
}

// Compares the stored scale before and after the base call, so a repaint happens only when the
// scale really changed.
void CODViewport::SetScale(double scale)
{
    const double before = GetScale();
    MvcViewport::SetScale(scale);
    if (GetScale() != before)
        InvalidateRect(GetLogBounds(), true, false);
}

void CODViewport::DrawSelection(wxDC& dc)
{
    if (!m_pController)
        return;
    // What the mouse is doing: the link being drawn, the rubber band, the
    // outline of a component being placed.
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const CPoint press = m_pController->GetPressPoint(), at = m_pController->GetPointerPoint();
    switch (m_pController->GetState()) {
    case OD_STATE_LINK_DRAG: {
        std::vector<wxPoint> pts;
        for (const CPoint& p : m_pController->GetVertexList())
            pts.emplace_back(p.x, p.y);
        if (pts.size() >= 2)
            dc.DrawLines(static_cast<int>(pts.size()), pts.data());
        break;
    }
    case OD_STATE_RUBBER:
        // Width and height get +1 so both corners lie inside: press (10,10) and pointer (5,20)
        // give x 5, y 10, width 6, height 11.
        dc.DrawRectangle(std::min(press.x, at.x), std::min(press.y, at.y), std::abs(at.x - press.x) + 1,
                         std::abs(at.y - press.y) + 1);
        break;
    case OD_STATE_INSERT:
        if (CODComponent* c = m_pController->GetInsertComponent()) {
            const CSize s = c->GetSize();
            // The outline of the component being placed has its top-left at the pointer and uses
            // the component's own size.
            dc.DrawRectangle(at.x, at.y, s.cx, s.cy);
        }
        break;
    case OD_STATE_RESIZE: {
        const CRect r = m_pController->GetResizeBounds();
        dc.DrawRectangle(r.left, r.top, r.Width(), r.Height());
        break;
    }
    case OD_STATE_DRAG:
        for (CODComponent* c : m_pController->GetSelection()) {
            CRect r = c->GetBounds();
            // Each selected outline moves by the pointer's offset from the press point.
            r.OffsetRect(at.x - press.x, at.y - press.y);
            dc.DrawRectangle(r.left, r.top, r.Width(), r.Height());
        }
        break;
    default:
        break;
    }
    // Dividing by the scale keeps handles the same size in device pixels: size 6 at scale 2 is 3
    // logical units, at least 1.
    const std::int32_t h = std::max<std::int32_t>(1, roundTo(GetHandleSize().m_dValue / m_dScale));
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    for (CODComponent* c : m_pController->GetSelection()) {
        if (c->IsLink()) {
            // A link's handles sit on its drawn ends, at its states' borders.
            const std::vector<CPoint> pts = static_cast<CODLinkComponent*>(c)->GetDrawnPoints();
            if (pts.size() >= 2)
                for (const CPoint& p : {pts.front(), pts.back()})
                    dc.DrawRectangle(p.x - h / 2, p.y - h / 2, h, h);
            continue;
        }
        const CRect r = c->GetBounds();
        for (int i = 0; i < kODHandleCount; ++i) {
            const CPoint p = ODHandlePoint(r, i);
            dc.DrawRectangle(p.x - h / 2, p.y - h / 2, h, h);
        }
    }
}

void CODViewport::OnPrint(wxDC& dc, void*)
{
    // The printing flag makes Draw skip the update region and the selection; the logical origin
    // puts the virtual area's corner at the page corner.
    m_bPrinting = true;
    const CRect area = GetVirtualBounds();
    dc.SetLogicalOrigin(area.left, area.top);
    DrawComponents(dc, area);
}

bool CODViewport::OnCmdMsg(wxEvent& event)
{
    CODController* c = GetController();
    return c && c->ProcessEvent(event);
}

bool CODViewport::OnWndMsg(wxEvent& event)
{
    CODController* ctl = GetController();
    if (!ctl)
        return false;
    // A lost capture ends the controller's current gesture and counts as handled.
    if (event.GetEventType() == wxEVT_MOUSE_CAPTURE_LOST) {
        ctl->OnCancelMode();
        return true;
    }
    if (auto* m = dynamic_cast<wxMouseEvent*>(&event)) {
        std::uint32_t flags = 0;
        if (m->LeftIsDown())
            flags |= OD_MK_LBUTTON;
        if (m->RightIsDown())
            flags |= OD_MK_RBUTTON;
        if (m->ShiftDown())
            flags |= OD_MK_SHIFT;
        if (m->ControlDown())
            flags |= OD_MK_CONTROL;
        // Controller handlers get logical points, so they work the same at any scale or scroll.
        const CPoint pt = DevToLog(CPoint(m->GetX(), m->GetY()));
        const wxEventType t = m->GetEventType();
        if (t == wxEVT_LEFT_DOWN)
            ctl->OnLButtonDown(flags, pt);
        else if (t == wxEVT_LEFT_UP)
            ctl->OnLButtonUp(flags, pt);
        else if (t == wxEVT_MOTION)
            ctl->OnMouseMove(flags, pt);
        else if (t == wxEVT_LEFT_DCLICK)
            ctl->OnLButtonDblClk(flags, pt);
        else if (t == wxEVT_RIGHT_UP)
            ctl->OnRButtonUp(flags, pt);
        else
            return false;
        return true;
    }
    // Only key-down reaches the controller, with Control and Shift as flags.
    if (auto* k = dynamic_cast<wxKeyEvent*>(&event)) {
        if (k->GetEventType() != wxEVT_KEY_DOWN)
            return false;
        std::uint32_t flags = 0;
        if (k->ControlDown())
            flags |= OD_MK_CONTROL;
        if (k->ShiftDown())
            flags |= OD_MK_SHIFT;
        return ctl->OnKeyDown(k->GetKeyCode(), flags);
    }
    // Losing focus cancels the gesture but returns false, so other handlers still see the event.
    if (event.GetEventType() == wxEVT_KILL_FOCUS) {
        ctl->OnCancelMode();
        return false;
    }
    return false;
}

void CODViewport::InvalidateRect(const CRect& logRect, bool erase, bool updateNow)
{
    CRect visible = logRect;
    visible.NormalizeRect();
    ClampRect(visible);
    CRect dev = LogToDev(visible);
    dev.NormalizeRect();
    // The dirty rectangle is collected even without a window; GetUpdateRect reports it later.
    m_rcDirty.UnionRect(m_rcDirty, dev);
    if (!m_pWnd || dev.IsRectEmpty())
        return;
    wxRect r(dev.left, dev.top, dev.Width(), dev.Height());
    m_pWnd->RefreshRect(r, erase);
    // Update repaints at once instead of waiting for the next paint event.
    if (updateNow)
        m_pWnd->Update();
}

bool CODViewport::GetUpdateRect(CRect& rect, bool)
{
    rect = m_rcDirty;
    return !rect.IsRectEmpty();
}

void CODViewport::EraseBackground(wxDC& dc, const CRect& rect)
{
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    // The +1 covers the far edges, which components draw on.
    dc.DrawRectangle(rect.left, rect.top, rect.Width() + 1, rect.Height() + 1);
}

void CODViewport::ClampRect(CRect& rect) const
{
    const CRect visible = GetLogBounds();
    rect.left = std::max(rect.left, visible.left);
    rect.top = std::max(rect.top, visible.top);
    rect.right = std::min(rect.right, visible.right);
    rect.bottom = std::min(rect.bottom, visible.bottom);
}

CRect CODViewport::GetVirtualBounds() const
{
    // At least 1 by 1 from the origin, then widened to the model's size and every component: size
    // 1000 by 1000 plus a component reaching x 1200 gives (0,0,1200,1000).
    CRect r(0, 0, 1, 1);
    if (m_pModel) {
        const CSize s = m_pModel->GetSize();
        r = CRect(0, 0, std::max(1, s.cx), std::max(1, s.cy));
        r.UnionRect(r, m_pModel->GetComponentBounds());
    }
    return r;
}

CPoint CODViewport::GetRotationPivot() const
{
    return GetLogBounds().CenterPoint();
}

std::unique_ptr<wxDC> CODViewport::CreatePreparedDC()
{
    if (!m_pWnd)
        return nullptr;
    auto dc = std::make_unique<wxClientDC>(m_pWnd);
    OnPrepareDC(*dc, 0);
    return dc;
}

bool CODViewport::DrawToImage(wxImage& image, int)
{
    const CRect area = GetVirtualBounds();
    // Scaled extent plus one pixel for the far edge: 1000 units at scale 1.5 give 1501 pixels.
    const int w = std::max(1, roundTo(area.Width() * m_dScale) + 1);
    const int h = std::max(1, roundTo(area.Height() * m_dScale) + 1);
    // A picture too big to hold in memory is a failure, not an attempt.
    if (double(w) * h > kMaxImagePixels)
        return false;
    wxBitmap bmp(w, h, 24);
    if (!bmp.IsOk())
        return false;
    {
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetUserScale(m_dScale, m_dScale);
        dc.SetLogicalOrigin(area.left, area.top);
        DrawComponents(dc, area);
        // Deselects the bitmap before ConvertToImage, which needs it free of the DC.
        dc.SelectObject(wxNullBitmap);
    }
    image = bmp.ConvertToImage();
    return image.IsOk();
}

// ---------------------------------------------------------------- image

bool CODImage::Create(CODViewport& viewport)
{
    // m_image is replaced only after a successful render, so a failure keeps the previous picture.
    auto img = std::make_shared<wxImage>();
    if (!viewport.DrawToImage(*img, 0))
        return false;
    m_image = img;
    return true;
}

bool CODImage::Save(const std::string& path, wxBitmapType type) const
{
    if (!m_image || !m_image->IsOk())
        return false;
    // JPEG and PNG handlers are registered on first use, at most once each.
    if (type == wxBITMAP_TYPE_JPEG && !wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    if (type == wxBITMAP_TYPE_PNG && !wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // Silences wx error logging during the save; failure shows only in the return value.
    wxLogNull quiet;
    return m_image->SaveFile(wxString::FromUTF8(path), type);
}
