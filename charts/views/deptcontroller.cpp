/*
 * The department chart's controller. Its constructor binds chart commands to handlers that run
 * before the diagram controller's own, and binds update handlers for three of them. It loads the
 * viewport's default properties from the shell. Manually inserting a node or link sets
 * m_bManualInsert, and from then on CanSaveToDB refuses saving to the database, which also changes
 * how rebuild asks about unsaved edits. Rebuild and arrange redraw the viewport from its top-left
 * corner.
 */
#include "charts/views/deptcontroller.h"

#include "charts/shell/core/chartdialogs.h"
#include "charts/shell/core/chartshell.h"
#include "charts/views/controllershared.h"
#include "charts/views/deptview.h"

#include "afx/ui/wxcmdid.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <optional>

using namespace tarnwick;

CADepartmentDiagramController::CADepartmentDiagramController(CODViewport* viewport)
    : CODController(viewport)
{
    // The commands this chart handles before the diagram's own controller.
    const std::pair<int, std::function<void()>> commands[] = {
        {ID_DEPT_INSERT, [this] { OnInsertDepartment(); }},
        {ID_DEPT_INSERT_LINK, [this] { OnInsertDeptLink(); }},
        {ID_DEPT_SAVE_TO_DB, [this] { OnSaveToDB(); }},
        {ID_DEPT_REBUILD, [this] { OnRebuild(); }},
        {ID_OD_PROPERTIES, [this] { OnProperties(); }},
        {ID_OD_DEFAULT_PROPERTIES, [this] { OnDefaultProperties(); }},
        {ID_DEPT_SHOW_COMMENTS, [this] { OnShowComments(); }},
        {ID_DEPT_ARRANGE, [this] { OnArrange(); }},
    };
    // Each lambda keeps its own copy of the std::function, because the array is local and ends
    // with the constructor.
    for (const auto& [id, command] : commands)
        Bind(wxEVT_MENU, [command = command](wxCommandEvent&) { command(); }, ToWxId(id));
    // Only these three commands have enable or check state of their own. Every other update goes
    // to OnUpdateCommand's default and is skipped.
    for (int id : std::initializer_list<int>{
        ID_DEPT_INSERT_LINK, ID_DEPT_SAVE_TO_DB, ID_DEPT_SHOW_COMMENTS})
        Bind(wxEVT_UPDATE_UI, &CADepartmentDiagramController::OnUpdateCommand, this, ToWxId(id));
    // With the default shell this loads nothing.
    if (viewport)
        ChartShell().LoadDefaultProperties(*viewport);
}

void CADepartmentDiagramController::OnHistoryFailure(bool undo, const std::string& cause)
{
    tarnwick::TellHistoryFailure(undo, cause);
}

CADepartmentDoc* CADepartmentDiagramController::GetDocument() const
{
    auto* viewport = dynamic_cast<CADepartmentDiagramViewport*>(GetViewport());
    return viewport ? viewport->GetDocument() : nullptr;
}

bool CADepartmentDiagramController::CanSaveToDB() const
{
    const CADepartmentDoc* doc = GetDocument();
    // A null document does not block saving. A document read from a file does, and so does any
    // manual insert.
    return !(doc && doc->IsFromFile()) && !m_bManualInsert;
}

void CADepartmentDiagramController::OnUpdateCommand(wxUpdateUIEvent& event)
{
    CADepartmentDiagramModel* model = GetModel();
    switch (FromWxId(event.GetId())) {
    case ID_DEPT_INSERT_LINK: {
        // Link insertion is disabled only when the link value is 0 and the EditA flag is nonzero.
        // The command is checked while a department link is being armed or dragged.
        const bool locked = model && model->GetLinkValue() == 0 && model->GetEditA() != 0;
        event.Enable(!locked);
        const bool drawing = dynamic_cast<CDWFLink*>(GetInsertComponent()) &&
                             (GetState() == OD_STATE_LINK_ARMED || GetState() == OD_STATE_LINK_DRAG);
        event.Check(drawing);
        break;
    }
    case ID_DEPT_SAVE_TO_DB:
        event.Enable(CanSaveToDB());
        break;
    case ID_DEPT_SHOW_COMMENTS:
        // Without a model, the check state is left alone.
        if (model)
            event.Check(g_bShowDeptComments != 0);
        break;
    default:
        event.Skip();
        break;
    }
}

void CADepartmentDiagramController::OnInsertDepartment()
{
    CADSubDivision* node = NewDepartmentNode();
    SetNewNodeData(*node, -1, -1, "New Department");
    PrepareDepartmentComponent(this, node, true);
    OnInsertSymbol(node);
    // From here on, CanSaveToDB returns false.
    m_bManualInsert = 1;
}

void CADepartmentDiagramController::OnInsertDeptLink()
{
    auto* link = new CDWFLink;
    link->SetupLink(nullptr, nullptr);
    CODController::OnInsertLink(link);
    // Called after OnInsertLink, so the link's label children are registered with this controller.
    PrepareLinkLabels(this, link);
    m_bManualInsert = 1;
}

bool CADepartmentDiagramController::OnSaveToDB()
{
    CADepartmentDiagramModel* model = GetModel();
    // Greyed then; refused here too, for the accelerator and posted commands.
    if (!model || !CanSaveToDB())
        return false;
    // The document's save comes first. The model saves itself only when the viewport has no
    // department document.
    if (CADepartmentDoc* doc = GetDocument())
        return doc->SaveChartToDatabase();
    return model->SaveToDB();
}

void CADepartmentDiagramController::OnRebuild()
{
    CADepartmentDiagramModel* model = GetModel();
    if (!model)
        return;
    // Where the chart cannot go to the database the command rebuilds at once:
    // a save offered there could only be refused.
    if (model->IsModified(CDiagramModel::kDatabase) && CanSaveToDB()) {
        // Cancel leaves the chart as it is. Yes saves and rebuilds only if the save succeeded. No,
        // or any other answer, rebuilds and drops the edits.
        switch (ChartShell().AskYesNoCancel("Диаграмма была изменена.\nВы хотите ее сохранить?")) {
        case IDCANCEL:
            return;
        case IDYES:
            // Edits that could not be saved are not dropped by the rebuild.
            if (!OnSaveToDB())
                return;
            break;
        default:
            break;
        }
    }
    // The selection is cleared first, before the model rebuilds its components from the database.
    ClearSelection();
    model->RebuildFromDB(this);
    if (CODViewport* viewport = GetViewport()) {
        viewport->ShowTopLeft();
        viewport->Redraw();
    }
}

void CADepartmentDiagramController::OnProperties()
{
    CADepartmentDiagramModel* model = GetModel();
    CODViewport* viewport = GetViewport();
    if (!viewport)
        return;
    CODComponentSet selection = GetSelection();
    // When the sheet is not confirmed there is no refresh, although RunPropertiesStep has already
    // recorded any changes as a step.
    if (RunPropertiesStep(model, selection, *viewport, ElementPropertiesCaption(model)) != IDOK)
        return;
    viewport->Update(0, 1);
}

void CADepartmentDiagramController::OnDefaultProperties()
{
    // A menu event is built for the base controller's own handling, and the resulting defaults are
    // then handed to the shell to keep.
    wxCommandEvent event(wxEVT_MENU, ToWxId(ID_OD_DEFAULT_PROPERTIES));
    CODController::OnMenu(event);
    if (CODViewport* viewport = GetViewport())
        ChartShell().SaveDefaultProperties(*viewport);
}

void CADepartmentDiagramController::OnShowComments()
{
    if (!GetModel())
        return;
    // The flag is global, so every department chart that reads it is affected, but only this
    // viewport is redrawn.
    g_bShowDeptComments = g_bShowDeptComments ? 0 : 1;
    if (CODViewport* viewport = GetViewport())
        viewport->Redraw();
}

void CADepartmentDiagramController::OnArrange()
{
    CADepartmentDiagramModel* model = GetModel();
    if (!model)
        return;
    ArrangeChoice choice;
    // The dialog starts from the model's current spacings.
    choice.horzSpace = static_cast<std::uint32_t>(model->GetHorzSpace());
    choice.vertSpace = static_cast<std::uint32_t>(model->GetVertSpace());
    if (ChartDialogs().ArrangeParams(choice) != IDOK)
        return;
    {
        // The busy cursor is made only when a wx application exists. Leaving the block ends it,
        // before the redraw.
        std::optional<wxBusyCursor> wait;
        if (wxTheApp)
            wait.emplace();
        model->Arrange(this, choice);
    }
    // The arranged chart is shown from its top-left corner, as on opening.
    if (CODViewport* viewport = GetViewport()) {
        viewport->ShowTopLeft();
        viewport->Redraw();
    }
}
