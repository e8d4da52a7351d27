/*
 * Draws the launcher: the picture named in Start.ini with a two-line frame, buttons cut from that
 * picture, and their tool tips. Each CStartButton paints its slice of the picture and, when
 * hovered, a lightened or tinted copy; it tells the window, which then redraws that button's bands
 * straight onto itself. A click is posted back to the window as a button event, which runs the
 * template's command, opens its URL or closes. Failed launches are shown in a box, also when
 * xdg-open reports one late from another thread, through a shared mailbox the window clears as it
 * dies. Dragging anywhere outside a button moves the window.
 */
#include "start/startwnd.h"

#include "afx/ui/wxcmdid.h"
#include "afx/ui/messagebox.h"
#include "winapi/errors.h"
#include "winapi/folders.h"
#include "winapi/shell.h"
#include "winapi/text.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/region.h>
#include <wx/settings.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace start {

namespace {

wxColour ColourOf(unsigned long c)
{
    // The packed colour is split into its three channels by RedOf, GreenOf and BlueOf.
    return wxColour(static_cast<unsigned char>(RedOf(static_cast<COLORREF>(c))),
                    static_cast<unsigned char>(GreenOf(static_cast<COLORREF>(c))),
                    static_cast<unsigned char>(BlueOf(static_cast<COLORREF>(c))));
}

// The part of `image` under `r`, clipped to the image.
wxImage SubImage(const wxImage& image, const StartRect& r)
{
    // For a 100x50 image and r at (90,40) sized 20x20 the clip is (90,40,10,10); an r fully
    // outside gives an invalid image, which callers test with IsOk.
    wxRect clip = wxRect(r.x, r.y, r.width, r.height).Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    if (clip.IsEmpty())
        return wxImage();
    return image.GetSubImage(clip);
}

void ApplyEffect(wxImage& image, const CButtonTemplate& t, std::uint8_t tintAlpha)
{
    if (!image.IsOk())
        return;
    // Multiplied as size_t, so large images cannot overflow an int.
    std::size_t pixels = static_cast<std::size_t>(image.GetWidth()) * static_cast<std::size_t>(image.GetHeight());
    switch (EffectOf(t)) {
    case HoverEffect::Lighten:
        LightenPixels(image.GetData(), pixels);
        break;
    case HoverEffect::Tint:
        // The alpha is chosen by the caller: kButtonTintAlpha for button faces, kBandTintAlpha for
        // bands.
        TintPixels(image.GetData(), pixels, t.m_clrLightSelection, tintAlpha);
        break;
    case HoverEffect::None:
        break;
    }
}

bool IsExistingPath(const std::string& path)
{
    struct stat st{};
    // stat follows links, so a link to a missing target counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

// In the launcher's language, Russian, like the system's reason under it.
std::string OpenFailureText(const std::string& target, int result)
{
    std::string reason;
    // Two shell codes get texts of their own; every other result is read as a system error in
    // Russian.
    switch (result) {
    case winapi::SE_ERR_NOASSOC:
        reason = "Этому файлу не сопоставлена программа для выполнения этого действия.";
        break;
    case winapi::SE_ERR_ASSOCINCOMPLETE:
        reason = "Программа, сопоставленная этому файлу, не смогла его открыть.";
        break;
    default:
        reason = winapi::FormatMessage(static_cast<DWORD>(result), winapi::UiLanguage::Russian);
        break;
    }
    return "Не удаётся открыть \"" + target + "\".\n" + reason;
}

} // namespace

// ---------------------------------------------------------------- tool tip

CStartToolTipCtrl::CStartToolTipCtrl(wxWindow* parent) : wxPopupWindow(parent, wxBORDER_NONE)
{
    // The whole tip is drawn in OnPaint, with no background erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CStartToolTipCtrl::OnPaint, this);
}

wxSize CStartToolTipCtrl::TipSize(wxDC& dc, const wxString& text)
{
    wxCoord w = 0, h = 0;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.GetMultiLineTextExtent(text, &w, &h);
    // Six pixels of padding each side and four above and below, matching the text drawn at (6,4).
    return wxSize(w + 12, h + 8);
}

void CStartToolTipCtrl::DrawTip(wxDC& dc, const wxSize& size, const wxString& text)
{
    // At least 1x1, so the image is valid and the span below is at least 1.
    const int w = std::max(1, size.x), h = std::max(1, size.y);
    // A 45-degree gradient: the colour follows x + y.
    wxImage gradient(w, h);
    const wxColour from = ColourOf(kGradientFrom), to = ColourOf(kGradientTo);
    // f runs from 0 at the top-left to 1 at the bottom-right: for 40x20 the span is 58 and pixel
    // (39,19) gives 58/58 = 1.
    const double span = std::max(1, w + h - 2);
    unsigned char* p = gradient.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double f = (x + y) / span;
            *p++ = static_cast<unsigned char>(std::lround(from.Red() + (to.Red() - from.Red()) * f));
            *p++ = static_cast<unsigned char>(std::lround(from.Green() + (to.Green() - from.Green()) * f));
            *p++ = static_cast<unsigned char>(std::lround(from.Blue() + (to.Blue() - from.Blue()) * f));
        }
    dc.DrawBitmap(wxBitmap(gradient), 0, 0);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(ColourOf(kText));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(text, 6, 4);
}

void CStartToolTipCtrl::ShowTip(const wxString& text, const wxPoint& screenPos)
{
    m_text = text;
    wxClientDC measure(this);
    // Moved first with -1 keeping the size, then sized from the measured text.
    SetSize(screenPos.x, screenPos.y, -1, -1);
    SetClientSize(TipSize(measure, text));
    Show();
    Refresh(false);
}

void CStartToolTipCtrl::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    DrawTip(dc, GetClientSize(), m_text);
}

// ------------------------------------------------------------------ button

bool CStartButton::CreateFromTemplate(const CButtonTemplate& t, const wxImage& background, CStartWnd* parent,
                                      int id, const std::string& iniFile)
{
    m_template = t;
    // The end point lies just past the button; an empty or inverted rectangle is refused before
    // any window is made.
    const int w = t.m_ptEnd.x - t.m_ptBegin.x, h = t.m_ptEnd.y - t.m_ptBegin.y;
    if (w <= 0 || h <= 0)
        return false;
    wxImage face = SubImage(background, {t.m_ptBegin.x, t.m_ptBegin.y, w, h});
    // Faces are made only when the slice lies wholly inside the picture; otherwise the button
    // still gets its window but paints nothing.
    if (face.IsOk() && face.GetWidth() == w && face.GetHeight() == h) {
        m_bmpFace = wxBitmap(face);
        wxImage hover = face.Copy();
        ApplyEffect(hover, t, kButtonTintAlpha);
        m_bmpHoverFace = wxBitmap(hover);
    }
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!Create(parent, id, wxPoint(t.m_ptBegin.x, t.m_ptBegin.y), wxSize(w, h), wxBORDER_NONE))
        return false;
    m_tipTimer.SetOwner(this);
    Bind(wxEVT_PAINT, &CStartButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &CStartButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &CStartButton::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CStartButton::OnLeftDown, this);
    // A double click counts as another press, so quick clicks each register.
    Bind(wxEVT_LEFT_DCLICK, &CStartButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CStartButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CStartButton::OnCaptureLost, this);
    Bind(wxEVT_TIMER, &CStartButton::OnTipTimer, this);

    // "CursorHand" in any case picks the system hand; any other name is loaded as a .cur file
    // beside Start.ini, and a failed load keeps the default cursor without a message.
    if (winapi::Utf8EqualNoCase(t.m_strCursorIco, "CursorHand")) {
        SetCursor(wxCursor(wxCURSOR_HAND));
    } else if (!t.m_strCursorIco.empty()) {
        wxLogNull quiet;
        wxCursor cursor(wxString::FromUTF8(ResolveKitPath(iniFile, t.m_strCursorIco)), wxBITMAP_TYPE_CUR);
        if (cursor.IsOk())
            SetCursor(cursor);
    }
    return true;
}

CStartWnd* CStartButton::Parent() const
{
    return static_cast<CStartWnd*>(GetParent());
}

const wxBitmap& CStartButton::CurrentFace() const
{
    // A pressed button always shows its plain face.
    if (m_bHover && !m_bPressed && m_bmpHoverFace.IsOk() && EffectOf(m_template) != HoverEffect::None)
        return m_bmpHoverFace;
    return m_bmpFace;
}

void CStartButton::SetHover(bool hover)
{
    // Repeated enter or leave events change nothing.
    if (hover == m_bHover)
        return;
    m_bHover = hover;
    if (hover) {
        // A pressed button does not light its bands.
        if (!m_bPressed)
            Parent()->SetHoverButton(this);
        if (!m_template.m_strToolTip.empty())
            m_tipTimer.StartOnce(500);
    } else {
        if (Parent()->HoverButton() == this)
            Parent()->SetHoverButton(nullptr);
        m_tipTimer.Stop();
        if (auto* tip = Parent()->ToolTip(); tip && tip->IsShown())
            tip->Hide();
    }
    Refresh(false);
}

void CStartButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!m_bmpFace.IsOk())
        return;
    // Only paints that draw a face are counted.
    ++m_paints;
    dc.DrawBitmap(CurrentFace(), 0, 0);
}

void CStartButton::OnEnter(wxMouseEvent& event)
{
    SetHover(true);
    event.Skip();
}

void CStartButton::OnLeave(wxMouseEvent& event)
{
    // A pressed button keeps the mouse; it is left when the button is let go.
    if (!HasCapture())
        SetHover(false);
    event.Skip();
}

void CStartButton::OnLeftDown(wxMouseEvent&)
{
    m_bPressed = true;
    // The mouse is captured so a release outside the button still arrives here.
    if (!HasCapture())
        CaptureMouse();
    Parent()->SetHoverButton(nullptr);
    m_tipTimer.Stop();
    if (auto* tip = Parent()->ToolTip(); tip && tip->IsShown())
        tip->Hide();
    Refresh(false);
}

void CStartButton::OnLeftUp(wxMouseEvent& event)
{
    if (HasCapture())
        ReleaseMouse();
    // A click needs the press to have started here and the release to fall inside; dragging off
    // cancels it.
    bool clicked = m_bPressed && wxRect(GetClientSize()).Contains(event.GetPosition());
    m_bPressed = false;
    if (!wxRect(GetClientSize()).Contains(event.GetPosition()))
        SetHover(false);
    else if (m_bHover)
        Parent()->SetHoverButton(this);
    Refresh(false);
    if (clicked) {
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        // Posted rather than handled at once, so the command, which may close the window, runs
        // after this handler returns.
        GetParent()->GetEventHandler()->AddPendingEvent(click);
    }
}

void CStartButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // A lost capture drops the press without a click.
    m_bPressed = false;
    SetHover(false);
    Refresh(false);
}

void CStartButton::OnTipTimer(wxTimerEvent&)
{
    // The timer can fire after the mouse left or pressed, so the state is checked again.
    if (!m_bHover || m_bPressed || m_template.m_strToolTip.empty())
        return;
    if (auto* tip = Parent()->ToolTip())
        tip->ShowTip(wxString::FromUTF8(m_template.m_strToolTip), wxGetMousePosition() + wxPoint(0, 20));
}

// ------------------------------------------------------------------ window

CStartWnd::CStartWnd() : m_lateFailures(std::make_shared<LateFailures>())
{
    // The mailbox outlives the window; the destructor clears this pointer so late reports find
    // null.
    m_lateFailures->wnd = this;
    m_onOpenFailed = [this](const std::string& target, int result) {
        afx::MessageBox(this, OpenFailureText(target, result), GetTitle().utf8_string(),
                        winapi::MB_OK | winapi::MB_ICONERROR);
    };
}

CStartWnd::~CStartWnd()
{
    // Held so a report being posted from another thread finishes before the pointer is cleared.
    std::lock_guard<std::mutex> guard(m_lateFailures->lock);
    m_lateFailures->wnd = nullptr;
}

bool CStartWnd::CreateStartWnd(const CStartSettings& settings, const std::string& iniFile)
{
    m_iniFile = iniFile;
    {
        wxLogNull quiet;
        std::string picture = ResolveKitPath(iniFile, settings.m_strBitmap);
        // Load messages are suppressed; an empty resolved path also fails.
        if (picture.empty() || !m_imgBackground.LoadFile(wxString::FromUTF8(picture)) || !m_imgBackground.IsOk())
            return false;
    }
    // Alpha is dropped, so the picture is drawn opaque.
    if (m_imgBackground.HasAlpha())
        m_imgBackground.ClearAlpha();
    const int w = m_imgBackground.GetWidth(), h = m_imgBackground.GetHeight();

    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // GTK gives a window that is not resizable the size its content asks
    // for, which a window without sizers does not: the window is made
    // resizable and held at the picture's size by its size hints instead.
    if (!Create(nullptr, wxID_ANY, wxString::FromUTF8(settings.m_strCaption), wxDefaultPosition, wxSize(w, h),
                wxBORDER_NONE | wxRESIZE_BORDER | wxCLIP_CHILDREN))
        return false;
    // Equal minimum and maximum hold the window at exactly the picture's size.
    SetSizeHints(wxSize(w, h), wxSize(w, h));
    SetClientSize(w, h);

    // The picture with the window's double frame drawn into it once.
    {
        // The outer line in shadow colour, the inner one a pixel in, in highlight colour;
        // m_imgComposed keeps the framed picture for cutting bands, while buttons are cut from the
        // unframed one.
        wxBitmap composed(m_imgBackground);
        wxMemoryDC dc(composed);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
        dc.DrawRectangle(0, 0, w, h);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT)));
        dc.DrawRectangle(1, 1, w - 2, h - 2);
        // Deselected so drawing is finished before the bitmap is copied.
        dc.SelectObject(wxNullBitmap);
        m_bmpBackground = composed;
        m_imgComposed = composed.ConvertToImage();
    }

    Bind(wxEVT_PAINT, &CStartWnd::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &CStartWnd::OnCharHook, this);
    Bind(wxEVT_LEFT_DOWN, &CStartWnd::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CStartWnd::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CStartWnd::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CStartWnd::OnCaptureLost, this);
    Bind(wxEVT_BUTTON, &CStartWnd::OnButton, this);

    // The keys go to the launcher whenever the desktop gives it the focus,
    // from the start: Escape ends it.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        if (event.GetActive())
            SetFocus();
        event.Skip();
    });
    Centre();
    Show();

    {
        wxLogNull quiet;
        wxIconBundle icons;
        std::string iconFile = ResolveKitPath(iniFile, settings.m_strIconApp);
        if (!iconFile.empty())
            icons = wxIconBundle(wxString::FromUTF8(iconFile), wxBITMAP_TYPE_ICO);
        // The icon file is used only when it has a 16-pixel icon; otherwise drawn icons of 16 and
        // 32 pixels are set.
        if (!icons.GetIconOfExactSize(16).IsOk()) {
            icons = wxIconBundle();
            icons.AddIcon(MakeProgramIcon(16));
            icons.AddIcon(MakeProgramIcon(32));
        }
        SetIcons(icons);
    }

    for (std::size_t i = 0; i < settings.m_arrButtons.size(); ++i) {
        auto* button = new CStartButton;
        // Button i gets id kFirstButtonId + i through ToWxId; ExecuteButton maps it back with
        // FromWxId.
        if (!button->CreateFromTemplate(settings.m_arrButtons[i], m_imgBackground, this,
                                        ToWxId(kFirstButtonId + static_cast<int>(i)), iniFile)) {
            // A button without a window still counts, as its template does.
            m_arrButtons.push_back(button);
            continue;
        }
        m_arrButtons.push_back(button);
    }
    return true;
}

CStartToolTipCtrl* CStartWnd::ToolTip()
{
    // Made on first use with the window as parent.
    if (!m_pToolTip)
        m_pToolTip = new CStartToolTipCtrl(this);
    return m_pToolTip;
}

void CStartWnd::SetHoverButton(CStartButton* button)
{
    // Both the old and the new button are refreshed; a null one is skipped in RefreshBands.
    if (button == m_pHoverButton)
        return;
    CStartButton* old = m_pHoverButton;
    m_pHoverButton = button;
    RefreshBands(old);
    RefreshBands(button);
}

// Only the bands change on hover. They are drawn straight onto the window:
// invalidating a part of it would make GTK repaint every button as well.
void CStartWnd::RefreshBands(const CStartButton* button)
{
    if (!button || !IsShownOnScreen())
        return;
    wxRegion region;
    // Bands depend on the client width.
    for (const StartRect& r : BandRects(button->GetTemplate(), GetClientSize().x))
        region.Union(r.x, r.y, r.width, r.height);
    if (region.IsEmpty())
        return;
    // Areas under buttons with windows are cut out, so the bands never overdraw a button's own
    // face.
    for (const CStartButton* b : m_arrButtons)
        if (b->GetHandle())
            region.Subtract(b->GetRect());
    if (region.IsEmpty())
        return;
    wxClientDC dc(this);
    dc.SetDeviceClippingRegion(region);
    const wxRect box = region.GetBox();
    // The plain picture is restored under the region first; for the button losing hover that
    // clears its bands, and DrawBands then redraws only the current hover's bands inside the clip.
    dc.DrawBitmap(m_bmpBackground.GetSubBitmap(box), box.GetPosition());
    DrawBands(dc);
}

void CStartWnd::DrawWindow(wxDC& dc)
{
    dc.DrawBitmap(m_bmpBackground, 0, 0);
    DrawBands(dc);
}

void CStartWnd::DrawBands(wxDC& dc)
{
    CStartButton* hover = m_pHoverButton;
    // No hover, or a hovered button without a window, draws no bands.
    if (!hover || !hover->GetHandle())
        return;
    for (const StartRect& r : BandRects(hover->GetTemplate(), GetClientSize().x)) {
        // Cut from the framed picture, so frame lines inside a band stay.
        wxImage band = SubImage(m_imgComposed, r);
        if (!band.IsOk())
            continue;
        ApplyEffect(band, hover->GetTemplate(), kBandTintAlpha);
        dc.DrawBitmap(wxBitmap(band), r.x, r.y);
    }
}

void CStartWnd::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    DrawWindow(dc);
}

void CStartWnd::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        // Escape closes at once; every other key goes on.
        Close(true);
        return;
    }
    event.Skip();
}

void CStartWnd::OnLeftDown(wxMouseEvent& event)
{
    m_bDragging = true;
    // The gap between the mouse's screen point and the window's corner is kept, so the window does
    // not jump when the drag starts.
    m_dragOffset = ClientToScreen(event.GetPosition()) - GetPosition();
    if (!HasCapture())
        CaptureMouse();
}

void CStartWnd::OnMotion(wxMouseEvent& event)
{
    // Moves only while the left button is still down, in case the release was missed.
    if (m_bDragging && event.LeftIsDown())
        Move(ClientToScreen(event.GetPosition()) - m_dragOffset);
}

void CStartWnd::OnLeftUp(wxMouseEvent&)
{
    m_bDragging = false;
    if (HasCapture())
        ReleaseMouse();
}

void CStartWnd::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    m_bDragging = false;
}

void CStartWnd::OnButton(wxCommandEvent& event)
{
    ExecuteButton(FromWxId(event.GetId()));
}

void CStartWnd::ExecuteButton(int id)
{
    // Only buttons with windows are matched, by their id mapped back.
    auto it = std::find_if(m_arrButtons.begin(), m_arrButtons.end(),
                           [id](const CStartButton* b) { return b->GetHandle() && FromWxId(b->GetId()) == id; });
    if (it == m_arrButtons.end())
        return;
    const CButtonTemplate& t = (*it)->GetTemplate();
    switch (t.m_nType) {
    case ButtonCommand:
        RunCommand(t.m_strCommandText, t.m_strParamText);
        break;
    case ButtonUrl:
        OpenUrl(t.m_strCommandText);
        break;
    case ButtonClose:
        Close(true);
        break;
    // Other types do nothing.
    default:
        break;
    }
}

void CStartWnd::RunCommand(const std::string& file, const std::string& parameters)
{
    if (file.empty())
        return;
    std::string target = file;
    // URLs go to ShellOpen unchanged.
    if (!winapi::IsUrl(file)) {
        // Beside Start.ini first; a bare name found nowhere there goes to PATH.
        std::string beside = ResolveKitPath(m_iniFile, file);
        // A name with no slash that is not found beside Start.ini stays as given, for PATH;
        // "tools/run" is resolved beside Start.ini even when missing there.
        bool bare = winapi::FromKitPath(file).find('/') == std::string::npos;
        if (!bare || IsExistingPath(beside))
            target = beside;
    }
    // xdg-open tells a file it has nothing to open with only as it ends,
    // on the thread that reaps it; the window reports it if it still lives.
    auto late = [mailbox = m_lateFailures, target](int result) {
        // Held while posting, so the destructor cannot clear the window between the check and the
        // post.
        std::lock_guard<std::mutex> guard(mailbox->lock);
        if (CStartWnd* wnd = mailbox->wnd)
            wnd->CallAfter([wnd, target, result] {
                // Checked again on the main thread, since the window may be closing by then.
                if (!wnd->IsBeingDeleted() && wnd->m_onOpenFailed)
                    wnd->m_onOpenFailed(target, result);
            });
    };
    int result = winapi::ShellOpen(target, parameters, late);
    // A result of 32 or less is a failure, as with the shell's own convention.
    if (result <= 32 && m_onOpenFailed)
        m_onOpenFailed(target, result);
}

void CStartWnd::OpenUrl(const std::string& url)
{
    // An empty URL is ignored; the open's result is not checked.
    if (!url.empty())
        winapi::OpenUrl(url);
}

wxIcon MakeProgramIcon(int size)
{
    wxBitmap bitmap(size, size, 32);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(37, 92, 222)));
        dc.Clear();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        // The triangle is inset by a quarter: for 16 pixels its corners are (4,4), (12,8) and
        // (4,12).
        const int m = size / 4;
        wxPoint play[] = {{m, m}, {size - m, size / 2}, {m, size - m}};
        dc.DrawPolygon(3, play);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}

} // namespace start
