// What the workflow elements need of the toolkit: the error mark they draw,
// and a state's new look shown in its viewport.
#include "charts/elements/core/awfelements.h"

#include "diagram/odviewport.h"

#include <wx/dc.h>

namespace {

void drawErrorMark(wxDC& dc, const CPoint& pt)
{
    dc.SetPen(*wxRED_PEN);
    dc.SetBrush(*wxRED_BRUSH);
    dc.DrawEllipse(pt.x, pt.y, 16, 16);
    dc.SetPen(*wxWHITE_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(pt.x + 7, pt.y + 3, 2, 7);
    dc.DrawRectangle(pt.x + 7, pt.y + 12, 2, 2);
}

// The elements draw their mark as soon as the library is loaded.
const bool g_errorMarkSet = (CAWFBase::SetErrorIconPainter(drawErrorMark), true);

} // namespace

void CAWFState::AdjustShape(bool generatesDocument, CODViewport* viewport)
{
    if (!AdjustShape(generatesDocument) || !viewport)
        return;
    if (CODModel* model = viewport->GetModel()) {
        CODComponentSet* components = model->GetComponents();
        for (int i = 0; i < components->GetSize(); ++i) {
            CODComponent* c = components->GetAt(i);
            // A loop's ends lie on its arc: its route comes after the re-laying.
            if (auto* link = dynamic_cast<CAWFLink*>(c))
                link->Relayout();
            if (auto* loop = dynamic_cast<CAWFCircleLink*>(c))
                loop->Route();
        }
        model->UpdateAllComponents();
    }
    viewport->Redraw();
}
