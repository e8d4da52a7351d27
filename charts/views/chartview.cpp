/*
 * Joins a chart's wx view to its viewport through a canvas window. The canvas forwards paint,
 * size, mouse, key, focus and scroll events to the view, and the view forwards them to the
 * viewport. The view and the canvas point at each other, and whichever is destroyed first clears
 * the other's pointer so that neither is used after it is gone. A view is created only when a
 * frame factory has been installed.
 */
#include "charts/views/chartview.h"

#include "afx/ui/wxcmdid.h"
#include "diagram/odcontroller.h"
#include "diagram/odprintout.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/print.h>

#include <memory>

namespace tarnwick {

namespace {
// A function-local static exists from its first use, whatever order the program initializes its
// globals in.
ChartFrameFactory& frameFactory()
{
    static ChartFrameFactory factory;
    return factory;
}
} // namespace

void SetChartFrameFactory(ChartFrameFactory factory)
{
    frameFactory() = std::move(factory);
}

} // namespace tarnwick

CChartCanvas::CChartCanvas(wxWindow* parent, CChartViewBase* view)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE)
    , m_pView(view)
{
    // The viewport paints the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CChartCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &CChartCanvas::OnSize, this);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_RIGHT_DOWN,
                             wxEVT_RIGHT_UP, wxEVT_MOUSEWHEEL})
        Bind(type, &CChartCanvas::OnInput, this);
    Bind(wxEVT_KEY_DOWN, &CChartCanvas::OnInput, this);
    Bind(wxEVT_KEY_UP, &CChartCanvas::OnInput, this);
    Bind(wxEVT_CHAR, &CChartCanvas::OnInput, this);
    Bind(wxEVT_SET_FOCUS, &CChartCanvas::OnInput, this);
    Bind(wxEVT_KILL_FOCUS, &CChartCanvas::OnInput, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CChartCanvas::OnInput, this);
    Bind(wxEVT_CONTEXT_MENU, &CChartCanvas::OnInput, this);
    // The scroll wrapper's bars are children of the canvas.
    for (wxEventType type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                             wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        Bind(type, &CChartCanvas::OnInput, this);
}

// When wx destroys the canvas with its frame, the view is told, so that its later DestroyCanvas
// does not delete it a second time.
CChartCanvas::~CChartCanvas()
{
    if (m_pView)
        m_pView->m_pCanvas = nullptr;
}

void CChartCanvas::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (m_pView)
        m_pView->OnDraw(&dc);
}

void CChartCanvas::OnSize(wxSizeEvent& event)
{
    if (m_pView) {
        const wxSize size = GetClientSize();
        m_pView->OnSize(size.x, size.y);
    }
    event.Skip();
}

void CChartCanvas::OnInput(wxEvent& event)
{
    // A left press takes the focus, so that the following key events reach the canvas.
    if (event.GetEventType() == wxEVT_LEFT_DOWN && !HasFocus())
        SetFocus();
    // An event that neither the view nor the viewport took goes on to wx's default handling.
    if (!m_pView || !m_pView->OnWndMsg(event))
        event.Skip();
}

CChartViewBase::~CChartViewBase()
{
    DestroyCanvas();
}

void CChartViewBase::DestroyCanvas()
{
    if (m_pCanvas) {
        // Detaching first keeps the canvas destructor from writing into a view that may be half
        // destroyed.
        m_pCanvas->DetachView();
        delete m_pCanvas;
        m_pCanvas = nullptr;
    }
}

// Steps in order: the base view, then the frame from the factory, the canvas in that frame, the
// viewport created on the canvas, and the document's model. Any failure makes the view fail to
// create.
bool CChartViewBase::OnCreate(wxDocument* doc, long flags)
{
    if (!wxView::OnCreate(doc, flags))
        return false;
    const auto& factory = tarnwick::frameFactory();
    wxWindow* frame = factory ? factory(doc, this) : nullptr;
    if (!frame)
        return false;
    SetFrame(frame);
    m_pCanvas = new CChartCanvas(frame, this);
    CODViewport& viewport = GetChartViewport();
    if (!viewport.Create(m_pCanvas))
        return false;
    // Only documents derived from CBaseDiagramDoc give the viewport a model.
    if (auto* chart = dynamic_cast<CBaseDiagramDoc*>(doc))
        viewport.SetModel(chart->GetModel());
    Bind(wxEVT_MENU, &CChartViewBase::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &CChartViewBase::OnUpdateCommand, this);
    frame->Show();
    return true;
}

bool CChartViewBase::OnClose(bool deleteWindow)
{
    if (!wxView::OnClose(deleteWindow))
        return false;
    Activate(false);
    // The frame is destroyed only when wx asks for the window to be deleted.
    if (deleteWindow && GetFrame()) {
        GetFrame()->Destroy();
        SetFrame(nullptr);
    }
    return true;
}

void CChartViewBase::OnInitialUpdate()
{
    // Database and file openings can both lead here, so the guard keeps the viewport set-up and
    // the text fitting to one run.
    if (m_bInitialUpdateDone)
        return;
    m_bInitialUpdateDone = true;
    GetChartViewport().OnInitialUpdate();
    FitChartToText();
}

void CChartViewBase::OnDraw(wxDC* dc)
{
    CODViewport& viewport = GetChartViewport();
    viewport.OnPrepareDC(*dc, 0);
    viewport.Draw(*dc);
}

void CChartViewBase::OnUpdate(wxView*, wxObject*)
{
    // A chart read from a file reaches its view first here.
    if (!m_bInitialUpdateDone)
        OnInitialUpdate();
    GetChartViewport().Redraw();
}

void CChartViewBase::OnSize(int cx, int cy)
{
    GetChartViewport().OnSize(0, cx, cy);
}

bool CChartViewBase::OnWndMsg(wxEvent& event)
{
    CODViewport& viewport = GetChartViewport();
    // A motion that stays within SmallMoveReach of the last left press, as judged for the
    // controller's state, is reported as handled and never reaches the viewport. Small jitters on
    // a click therefore start no drag. For example, with a reach of 4, a pointer moved 3 pixels is
    // swallowed.
    if (auto* mouse = dynamic_cast<wxMouseEvent*>(&event)) {
        const CPoint at(mouse->GetX(), mouse->GetY());
        if (event.GetEventType() == wxEVT_LEFT_DOWN) {
            m_ptDown = at;
        } else if (event.GetEventType() == wxEVT_MOTION) {
            CODController* controller = viewport.GetController();
            if (controller && ODIsSmallMove(controller->GetState(), m_ptDown, at, SmallMoveReach()))
                return true;
        }
    }
    return viewport.OnWndMsg(event);
}

wxPrintout* CChartViewBase::OnCreatePrintout()
{
    wxDocManager* manager = GetDocumentManager();
    // The print title is the document's readable name, or empty without a document. The page setup
    // comes from the document manager when there is one.
    return CODPrintout::Create(GetChartViewport(), GetDocument() ? GetDocument()->GetUserReadableName() : wxString(),
                               manager ? &manager->GetPageSetupDialogData() : nullptr);
}

void CChartViewBase::OnCommand(wxCommandEvent& event)
{
    // Print and preview are the document manager's, through OnCreatePrintout;
    // the direct print goes without the dialog.
    if (event.GetId() == ToWxId(ID_FILE_PRINT_DIRECT)) {
        if (std::unique_ptr<wxPrintout> printout{OnCreatePrintout()}) {
            wxPrinter printer;
            // false asks for no print dialog. The unique_ptr frees the printout afterwards, and a
            // null printout prints nothing.
            printer.Print(GetFrame(), printout.get(), false);
        }
        return;
    }
    // Without a document, or when the viewport does not take the command, the event is skipped so
    // that other handlers can see it.
    if (!GetDocument() || !GetChartViewport().OnCmdMsg(event))
        event.Skip();
}

void CChartViewBase::OnUpdateCommand(wxUpdateUIEvent& event)
{
    if (!GetDocument() || !GetChartViewport().OnCmdMsg(event))
        event.Skip();
}
