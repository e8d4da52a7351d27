/*
 * Gives the viewport its chart controller, destroys the canvas with the view, and fits symbols to
 * text through that controller.
 */
#include "charts/views/tarnwickview.h"

wxIMPLEMENT_DYNAMIC_CLASS(CTarnwickView, wxView);

bool CTarnwickViewport::CreateController()
{
    SetController(new CTarnwickController(this), true);
    return true;
}

CTarnwickView::~CTarnwickView()
{
    DestroyCanvas();
}

void CTarnwickView::FitChartToText()
{
    // Does nothing without a document or a model.
    if (CTarnwickDoc* doc = GetDocument(); doc && doc->GetModel())
        doc->GetModel()->FitSymbolsToText(m_Viewport.GetController(), doc);
}
