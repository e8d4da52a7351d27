/*
 * Builds and runs the property sheet for elements selected on a workflow chart.
 * AddPagesForSelection asks PlanPages which pages the selection gets, then turns each planned kind
 * into a page window. It reads the chart's group and type from the sheet's model when that is a
 * CTarnwickModel; otherwise both are -1. Each page constructor pairs a page model with a dialog
 * resource name and a tab title. CDocLinkPPAction also gives its model a callback that opens a
 * nested sheet for one action through the same two functions. CActionSelectDlg pushes its model
 * into the loaded controls once before showing, and pulls values back on list changes and on OK.
 */
#include "editor/pages/ui/diagrampropsheet.h"

#include "editor/pages/core/pageplan.h"

#include "charts/documents/core/diagrammodel.h"
#include "charts/shell/core/chartshell.h"

#include <wx/button.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

namespace tarnwick {

CDiagramPropSheet::CDiagramPropSheet(const CODComponentSet& selection, CODViewport* viewport,
                                     const std::string& caption, std::uint32_t flags, wxWindow* parent,
                                     int initialPage)
    : CODCompPropSheet(selection, viewport, caption, flags & ~0x9u, parent, initialPage)
{
}

void CDiagramPropSheet::AddPage(CPropertyPage* page)
{
    CODCompPropSheet::AddPage(page);
    // Pages grows in the same order as the pages are handed to the base.
    Pages.Add(page);
}

bool CDiagramPropSheet::IsComponentKindOf(int i, const CRuntimeClass* cls) const
{
    CODComponent* c = GetComponent(i);
    // An index with no component gives false rather than a check on a null pointer.
    return c && c->IsKindOf(cls);
}

void AddPagesForSelection(CDiagramPropSheet& sheet)
{
    // Both stay -1 when the sheet's model is not a CTarnwickModel, and every page built below
    // receives that value.
    int grp = -1, type = -1;
    if (auto* model = dynamic_cast<CTarnwickModel*>(sheet.GetModel())) {
        grp = model->GetGrp();
        type = model->GetType();
    }
    // Pages are added in the plan's order, which is the tab order of the sheet.
    const PagePlan plan = PlanPages(sheet.GetSelection(), -1);
    for (const PlannedPage& p : plan.pages) {
        // The Document, State and Access cases use state without a null check, so the plan must
        // give those kinds only for CAWFState elements.
        auto* state = dynamic_cast<CAWFState*>(p.element);
        switch (p.kind) {
        case PageKind::Document:
            sheet.AddPage(new CDocStatePPDocument(state->GetDocTypeElement(), grp, type, 0));
            break;
        case PageKind::State:
            sheet.AddPage(new CDocStatePP(state, sheet.GetViewport(), grp, type));
            break;
        case PageKind::Access:
            sheet.AddPage(new CDocStatePPAccess(state));
            break;
        case PageKind::Message:
            // The page keeps a pointer to the element's own error list, so the element must
            // outlive the page.
            sheet.AddPage(new CDocMessagePP(&dynamic_cast<CAWFBase*>(p.element)->GetErrors()));
            break;
        case PageKind::Action:
            sheet.AddPage(new CDocActionPP(static_cast<CAWFAction*>(p.element), grp));
            break;
        case PageKind::Move:
            sheet.AddPage(new CDocLinkPP(static_cast<CAWFLink*>(p.element), sheet.GetViewport(), grp, type));
            break;
        case PageKind::Actions:
            sheet.AddPage(new CDocLinkPPAction(static_cast<CAWFLink*>(p.element), sheet.GetViewport(), grp));
            break;
        case PageKind::Script:
            sheet.AddPage(new CDocLinkPPScript(static_cast<CAWFLink*>(p.element)));
            break;
        }
    }
    // Without a planned page the sheet keeps the initialPage given to its constructor.
    if (plan.initialPage != -1)
        sheet.SetInitialPage(plan.initialPage);
}

int RunPropSheet(CDiagramPropSheet& sheet)
{
    const int result = sheet.DoModal();
    // Apply followed by Cancel still counts as OK, because the pages already wrote their values
    // into the elements.
    return result == OD_IDOK || sheet.IsApplied() ? OD_IDOK : OD_IDCANCEL;
}

CDocStatePPDocument::CDocStatePPDocument(CAWFDocumentType* element, int grp, int type, int readOnly)
    : CModelPage(std::make_unique<CDocStatePPDocumentModel>(element, grp, type, readOnly), "IDD_STATE_DOCUMENT",
                 "Документ")
{
}

CDocStatePP::CDocStatePP(CAWFState* state, CODViewport* viewport, int grp, int type)
    : CModelPage(std::make_unique<CDocStatePPModel>(state, viewport, grp, type), "IDD_STATE", "Состояние")
{
}

CDocStatePPAccess::CDocStatePPAccess(CAWFState* state)
    : CModelPage(std::make_unique<CDocStatePPAccessModel>(state), "IDD_STATE_ACCESS", "Доступ")
{
}

CDocActionPP::CDocActionPP(CAWFAction* action, int grp)
    : CModelPage(std::make_unique<CDocActionPPModel>(action, grp), "IDD_ACTION", "Действие")
{
}

CDocMessagePP::CDocMessagePP(const std::vector<std::string>* errors)
    : CModelPage(std::make_unique<CDocMessagePPModel>(errors), "IDD_MESSAGES", "Сообщения")
{
}

CDocLinkPP::CDocLinkPP(CAWFLink* link, CODViewport* viewport, int grp, int type)
    : CModelPage(std::make_unique<CDocLinkPPModel>(link, viewport, grp, type), "IDD_LINK_MOVE", "Переход")
{
}

CDocLinkPPAction::CDocLinkPPAction(CAWFLink* link, CODViewport* viewport, int grp)
    : CModelPage(std::make_unique<CDocLinkPPActionModel>(link, viewport, grp), "IDD_LINK_ACTIONS", "Действия")
{
    // The callback captures the page and the viewport. It shows a one-element sheet over the page,
    // and the constructor strips the library's pages from the all-ones flags.
    static_cast<CDocLinkPPActionModel&>(Model()).SetRunSheet([this, viewport](CAWFAction* action) {
        CODComponentSet one;
        one.Add(action);
        CDiagramPropSheet sheet(one, viewport, ODLoadString(OD_IDS_PROPERTIES), 0xFFFFFFFFu, this);
        AddPagesForSelection(sheet);
        return RunPropSheet(sheet);
    });
}

bool CDocLinkPPAction::OnInitDialog()
{
    CModelPage::OnInitDialog();
    // Focus goes to the actions list after the base has set the page up.
    if (wxWindow* list = ControlWindow(CDocLinkPPActionModel::IDC_ACTIONS))
        list->SetFocus();
    return false;
}

CDocLinkPPScript::CDocLinkPPScript(CAWFLink* link)
    : CModelPage(std::make_unique<CDocLinkPPScriptModel>(link), "IDD_LINK_SCRIPT", "Условный переход")
{
}

CActionSelectDlg::CActionSelectDlg(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_ACTION_SELECT");
    // OK is bound to OnOk, so the dialog closes only when the model's Apply succeeds.
    Bind(wxEVT_BUTTON, &CActionSelectDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_LISTBOX, &CActionSelectDlg::OnListChanged, this);
}

int CActionSelectDlg::DoModal()
{
    {
        // The busy cursor covers only the model's Init and is gone before the dialog shows.
        wxBusyCursor wait;
        m_model.Init();
    }
    PushControls(m_model, *this);
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Enable(m_model.Control(CActionSelectDlgModel::IDC_OK).enabled);
    // Controls are looked up by the name "IDC_" followed by the numeric id, so the id of
    // IDC_ACTIONS gives the list's window name.
    if (wxWindow* list = FindWindow("IDC_" + std::to_string(CActionSelectDlgModel::IDC_ACTIONS)))
        list->SetFocus();
    return ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}

void CActionSelectDlg::OnListChanged(wxCommandEvent& event)
{
    if (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject()))
        if (int id = ControlIdOf(*w))
            PullControl(m_model, id, *w);
}

void CActionSelectDlg::OnOk(wxCommandEvent&)
{
    // Every control the model lists is pulled before Apply, so Apply sees the values on screen; a
    // failed Apply leaves the dialog open.
    for (const auto& entry : m_model.Controls())
        if (wxWindow* w = FindWindow("IDC_" + std::to_string(entry.first)))
            PullControl(m_model, entry.first, *w);
    if (m_model.Apply())
        EndModal(wxID_OK);
}

} // namespace tarnwick
