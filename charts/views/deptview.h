// The department chart in a window: its document, its view and the viewport
// that makes the department controller.
#pragma once

#include "charts/documents/core/deptmodel.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/views/chartview.h"
#include "charts/views/deptcontroller.h"
#include "diagram/mvcbuffered.h"
#include "diagram/mvcwrapper.h"

class CADepartmentDoc : public CBaseDiagramDoc {
    wxDECLARE_DYNAMIC_CLASS(CADepartmentDoc);

public:
    CADepartmentDoc();
    CADepartmentDiagramModel* GetModel() const { return static_cast<CADepartmentDiagramModel*>(CBaseDiagramDoc::GetModel()); }
    // Refused in read-only mode; clears the database's mark when it wrote.
    bool SaveChartToDatabase() override;
    // A chart from the database without a view or a controller does not close.
    bool OnSaveModified() override;

protected:
    // A chart not from the database, or with hand-inserted elements, goes to
    // a file only.
    bool HasCopy(CDiagramModel::Copy copy) const override;

private:
    // The controller of the document's first view, if it has one.
    CADepartmentDiagramController* GetController() const;
};

// The library's buffered viewport with the department controller.
class CADepartmentDiagramViewport : public MvcBufferedWrapper_T<CODViewport> {
public:
    bool CreateController() override;
    // The document of the view that holds this viewport.
    CADepartmentDoc* GetDocument() const { return m_pDocument; }
    void SetDocument(CADepartmentDoc* document) { m_pDocument = document; }

private:
    CADepartmentDoc* m_pDocument = nullptr;
};

class CADepartmentView : public CChartViewBase {
    wxDECLARE_DYNAMIC_CLASS(CADepartmentView);

public:
    CADepartmentView() = default;
    ~CADepartmentView() override;

    bool OnCreate(wxDocument* doc, long flags) override;
    CADepartmentDoc* GetDocument() const { return dynamic_cast<CADepartmentDoc*>(wxView::GetDocument()); }
    MvcScrollWrapper_T<CADepartmentDiagramViewport>* GetViewport() { return &m_Viewport; }
    CODViewport& GetChartViewport() override { return m_Viewport; }
    CADepartmentDiagramController* GetController()
    {
        return dynamic_cast<CADepartmentDiagramController*>(m_Viewport.GetController());
    }

protected:
    void FitChartToText() override;
    // Moves of up to 5 pixels: the 11-by-11 square around the press.
    int SmallMoveReach() const override { return 5; }

private:
    MvcScrollWrapper_T<CADepartmentDiagramViewport> m_Viewport;
};
