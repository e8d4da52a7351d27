/*
 * Implements the department chart's document, viewport and view. The document owns a department
 * model from construction and finds its controller through its first view. It reports a database
 * copy only when the base has one, the chart is not from a file and nothing was inserted by hand.
 * The view hands the viewport its document, and the viewport creates the department controller.
 */
#include "charts/views/deptview.h"

#include "charts/shell/core/chartshell.h"

wxIMPLEMENT_DYNAMIC_CLASS(CADepartmentDoc, CBaseDiagramDoc);
wxIMPLEMENT_DYNAMIC_CLASS(CADepartmentView, wxView);

using namespace tarnwick;

CADepartmentDoc::CADepartmentDoc()
{
    SetModel(MakeODRef<CADepartmentDiagramModel>());
}

bool CADepartmentDoc::SaveChartToDatabase()
{
    CADepartmentDiagramModel* model = GetModel();
    if (!model || !model->SaveToDB())
        return false;
    // Clearing the modified mark makes OnSaveModified return true at once, so closing no longer
    // asks.
    Modify(false);
    return true;
}

CADepartmentDiagramController* CADepartmentDoc::GetController() const
{
    auto* view = dynamic_cast<CADepartmentView*>(GetFirstView());
    return view ? view->GetController() : nullptr;
}

bool CADepartmentDoc::HasCopy(CDiagramModel::Copy copy) const
{
    if (copy != CDiagramModel::kDatabase)
        return CBaseDiagramDoc::HasCopy(copy);
    if (!CBaseDiagramDoc::HasCopy(copy) || IsFromFile())
        return false;
    const CADepartmentDiagramController* controller = GetController();
    // With no controller, as before a view exists, the database copy is still reported.
    return !(controller && controller->HasManualInsert());
}

bool CADepartmentDoc::OnSaveModified()
{
    const CDiagramModel* model = CBaseDiagramDoc::GetModel();
    if (!model || !IsModified())
        return true;
    // A chart from the database is asked about through its window's controller.
    if (model->GetKey() >= 0 && !IsFromFile() && !GetController())
        return false;
    // A negative key, a chart from a file, or a window with a controller all reach the base's
    // usual save prompt.
    return CBaseDiagramDoc::OnSaveModified();
}

bool CADepartmentDiagramViewport::CreateController()
{
    SetController(new CADepartmentDiagramController(this), true);
    return true;
}

CADepartmentView::~CADepartmentView()
{
    DestroyCanvas();
}

bool CADepartmentView::OnCreate(wxDocument* doc, long flags)
{
    // The viewport gets its document before the base OnCreate runs, so it is already set when the
    // base builds the window.
    m_Viewport.SetDocument(dynamic_cast<CADepartmentDoc*>(doc));
    return CChartViewBase::OnCreate(doc, flags);
}

void CADepartmentView::FitChartToText()
{
    if (CADepartmentDoc* doc = GetDocument(); doc && doc->GetModel())
        doc->GetModel()->FitNodesToText();
}
