/*
 * Provides the chart child frame, which chooses its menu by document kind and keeps the main
 * frame's caption naming the active chart. It also provides the tree bar, a notebook panel holding
 * one tree control. Activation, renaming and closing a child each update the caption, the last
 * through a call queued on the parent. The tree bar creates or replaces its tree by class and
 * refills it. A destroy handler keeps m_pTree from pointing at a tree that is gone.
 */
#include "editor/frames/ui/childframe.h"

#include "editor/app/ui/uires.h"

#include "afx/ui/wxcmdid.h"
#include "charts/views/deptview.h"
#include "resources/tarnwick/tarnwickstrings.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace tarnwick {

namespace {
constexpr int AFX_IDW_PANE_FIRST = 0xE900;
}

// A department document gets its own menu bar resource. The first menu carries the document
// manager's file history, and the frame keeps a pointer to it so the destructor can detach it.
CChildFrame::CChildFrame(wxDocument* doc, wxView* view, wxMDIParentFrame* parent)
    : wxDocMDIChildFrame(doc, view, parent, wxID_ANY, doc ? doc->GetUserReadableName() : wxString())
{
    const bool department = dynamic_cast<CADepartmentDoc*>(doc) != nullptr;
    if (wxMenuBar* bar = LoadMenuBarResource(department ? "IDR_DWFTYPE" : "IDR_TARNWICKTYPE")) {
        m_fileMenu = bar->GetMenu(0);
        if (doc && doc->GetDocumentManager()) {
            doc->GetDocumentManager()->FileHistoryUseMenu(m_fileMenu);
            doc->GetDocumentManager()->FileHistoryAddFilesToMenu(m_fileMenu);
        }
        SetMenuBar(bar);
    }
    Bind(wxEVT_ACTIVATE, &CChildFrame::OnActivate, this);
}

// The file history drops this frame's menu before the menu goes with the frame.
CChildFrame::~CChildFrame()
{
    if (m_fileMenu && GetDocument() && GetDocument()->GetDocumentManager())
        GetDocument()->GetDocumentManager()->FileHistoryRemoveMenu(m_fileMenu);
    // Once this window is gone the caption names the chart in front, or none.
    if (wxMDIParentFrame* parent = GetMDIParent(); parent && !parent->IsBeingDeleted())
        parent->CallAfter([parent] { ShowActiveChartInCaption(*parent); });
}

// Activation puts this chart's name in the main caption; Skip lets the default activation handling
// run too.
void CChildFrame::OnActivate(wxActivateEvent& event)
{
    if (event.GetActive())
        ShowInParentCaption();
    event.Skip();
}

namespace {

// The application title alone when there is no chart; otherwise the title, " - " and the chart's
// readable name.
wxString mainCaption(const wxDocument* chart)
{
    const wxString title = wxString::FromUTF8(res::LoadString(res::IDS_APP_TITLE));
    return chart ? title + " - " + chart->GetUserReadableName() : title;
}

} // namespace

void CChildFrame::ShowInParentCaption()
{
    // On GTK the window's parent is the tab window, not the main frame.
    if (GetMDIParent() && GetDocument())
        GetMDIParent()->SetLabel(mainCaption(GetDocument()));
}

// The caption follows a rename only while this frame is the active child; renaming a background
// chart leaves the caption alone.
void CChildFrame::SetTitle(const wxString& title)
{
    wxDocMDIChildFrame::SetTitle(title);
    if (GetMDIParent() && GetMDIParent()->GetActiveChild() == this)
        ShowInParentCaption();
}

// The caption names whichever chart is active now, or only the application when there is none.
void ShowActiveChartInCaption(wxMDIParentFrame& frame)
{
    auto* chart = dynamic_cast<CChildFrame*>(frame.GetActiveChild());
    frame.SetLabel(mainCaption(chart ? chart->GetDocument() : nullptr));
}

// The notebook fills the panel; once a tree is made, it is the notebook's first page.
CTreeDockingWnd::CTreeDockingWnd(wxWindow* parent, ITreeHost& host)
    : wxPanel(parent, wxID_ANY)
    , m_host(host)
{
    m_tabs = new wxNotebook(this, ToWxId(AFX_IDW_PANE_FIRST));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tabs, 1, wxEXPAND);
    SetSizer(sizer);
}

CTreeDockingWnd::~CTreeDockingWnd()
{
    // The tree tells this bar when it goes: let it go while the bar is whole.
    DestroyChildren();
}

// A tree of the same class is kept and only refilled, and a different class replaces it. The old
// tree is removed before the new one is created, so a failed Create leaves the bar with no tree
// and returns false.
bool CTreeDockingWnd::CreateTree(TreeClass treeClass)
{
    if (!m_pTree || m_pTree->GetTreeClass() != treeClass) {
        auto* tree = new CBaseTreeCtrl(treeClass, m_host);
        if (m_pTree) {
            // The old tree window belongs to the tab window: take it out and destroy it.
            CBaseTreeCtrl* old = m_pTree;
            m_pTree = nullptr;
            m_tabs->RemovePage(0);
            old->Destroy();
        }
        // A tree that failed to create has no parent window to own it, so it is deleted here.
        if (!tree->Create(m_tabs)) {
            delete tree;
            return false;
        }
        m_pTree = tree;
        // m_pTree is cleared only while it still points to this tree, so a late destroy event from
        // a replaced tree cannot clear its successor.
        tree->Bind(wxEVT_DESTROY, [this, tree](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == tree && m_pTree == tree)
                m_pTree = nullptr;
            event.Skip();
        });
        m_tabs->AddPage(tree, wxString::FromUTF8(tree->Logic().GetTreeTitle()));
        m_tabs->SetSelection(0);
    }
    // Whether new or kept, the tree is emptied and refilled, and the result of the fill is
    // returned.
    wxBusyCursor wait;
    m_pTree->DeleteAllItems();
    return m_pTree->Logic().FillTree();
}

} // namespace tarnwick
