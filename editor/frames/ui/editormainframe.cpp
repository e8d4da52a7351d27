/*
 * Builds the editor's main MDI frame and manages its panes with wxAuiManager: the toolbars from
 * MainToolbars, the dockable tree bar, and the chart area as the centre pane. The layout is loaded
 * from the profile store before the first Update and saved on close. Tree commands are queued to
 * the tree, and their enabled state comes from the tree. Chart commands are left to the active
 * chart and are greyed when no chart is open. A key hook gives text fields their editing keys
 * before accelerators see them. The status bar shows lock keys, and the frame acts as the progress
 * gauge for chart operations.
 */
#include "editor/frames/ui/editormainframe.h"

#include "editor/frames/core/framelogic.h"
#include "editor/app/ui/settings.h"
#include "editor/app/ui/uires.h"

#include "afx/ui/wxcmdid.h"
#include "charts/views/chartview.h"
#include "diagram/odcontroller.h"
#include "resources/tarnwick/tarnwickstrings.h"

#include <wx/gauge.h>
#include <wx/textentry.h>
#include <wx/menu.h>
#include <wx/propdlg.h>
#include <wx/checklst.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace tarnwick {

namespace {

constexpr int ID_VIEW_TREE_BAR = 32796;
constexpr int ID_WORKBOOK_MODE = 32795;
constexpr int ID_CUSTOMIZE = 200;
constexpr int AFX_IDW_STATUS_BAR = 0xE801;
constexpr const char* kTreePane = "TreeBar";

// Tree commands the frame passes on to the tree control; the constructor binds a handler to each
// of them.
constexpr int kForwarded[] = {ID_ADD_GROUP,      ID_DELETE_GROUP,    ID_RENAME_GROUP,    ID_ADD_PROCESS,
                              ID_DELETE_PROCESS, ID_RENAME_PROCESS,  ID_ADD_DOCUMENT,    ID_DELETE_DOCUMENT,
                              ID_RENAME_DOCUMENT, ID_SHOW_PROPERTIES, ID_REREAD_PROCESS_TREE};
constexpr int kHelpCommands[] = {ID_HELP_FINDER, ID_CONTEXT_HELP, ID_HELP, ID_DEFAULT_HELP};
// The toolbar commands that the application and the tree serve; every other
// one acts on a chart.
constexpr int kFrameCommands[] = {res::ID_OPEN_CONNECTION, res::ID_CLOSE_CONNECTION, ID_FILE_OPEN,
                                  ID_TREE_LOAD_FROM_DB, ID_TREE_LOAD_FROM_FILE};

// True for every id not in kFrameCommands, so a toolbar command counts as a chart command unless
// it is listed there.
bool needsChart(int id)
{
    return std::find(std::begin(kFrameCommands), std::end(kFrameCommands), id) == std::end(kFrameCommands);
}

// Pane names come from the bar id, for example id 59401 gives "Bar59401"; saved layouts find the
// bars by these names.
std::string paneName(int barId) { return "Bar" + std::to_string(barId); }

// Hides or shows the tab strip of the MDI client, a GTK notebook. Found at
// run time, so that a build without GTK's headers still links.
bool showNotebookTabs(wxWindow* client, bool show)
{
    using SetShowTabs = void (*)(void*, int);
    // The symbol is looked up only on the first call. If it is missing, or the client has no
    // native handle, every call returns false and does nothing.
    static auto setShowTabs = reinterpret_cast<SetShowTabs>(dlsym(RTLD_DEFAULT, "gtk_notebook_set_show_tabs"));
    if (!setShowTabs || !client || !client->GetHandle())
        return false;
    setShowTabs(client->GetHandle(), show ? 1 : 0);
    return true;
}

// Empty when there is no bar or the id is not on it; CreateToolbars then tries the next menu bar.
wxString menuLabel(wxMenuBar* bar, int id)
{
    if (!bar)
        return wxString();
    wxMenuItem* item = bar->FindItem(ToWxId(id));
    return item ? item->GetItemLabelText() : wxString();
}

} // namespace

// Built once on the first call and shared after that. A zero in a command list is a separator, and
// a bar whose flag is true starts a new toolbar row.
const std::vector<ToolbarDef>& MainToolbars()
{
    static const std::vector<ToolbarDef> bars = [] {
        std::vector<ToolbarDef> list = {
            {0xE800, "Общие команды", 128, true,
             {32775, 32776, 0, ID_FILE_OPEN, 32804, 32813, 0, ID_FILE_PRINT}},
        };
        // The library's bars: size, alignment, moving, rotating, structure.
        const int libraryIds[] = {59396, 59397, 59398, 59399, 59400};
        const bool rows[] = {false, false, true, false, false};
        int i = 0;
        // The i-th library bar takes the i-th id and the i-th row flag, along with its own title,
        // number and commands.
        for (const ODToolbarInfo& info : ODLibraryToolbars()) {
            list.push_back({libraryIds[i], info.title, info.id, rows[i], info.commands});
            ++i;
        }
        list.push_back({59401, "Диаграмма", 134, false,
                        {32773, 32774, 32785, 44538, 32818, 0, 57632, 0, 32793, 32788, 32792}});
        return list;
    }();
    return bars;
}

CMainFrame::CMainFrame(wxDocManager* manager, ITreeHost& host)
    : wxDocMDIParentFrame(manager, nullptr, ToWxId(res::IDR_MAINFRAME),
                          wxString::FromUTF8(res::LoadString(res::IDS_APP_TITLE)), wxDefaultPosition, wxSize(1000, 720))
{
    // The manager lays out every pane of this frame; the tree bar, each toolbar and the chart area
    // are all its panes.
    m_mgr.SetManagedWindow(this);
    // A bar shown again takes the width it had, up to two thirds of the window
    // (the manager's own limit is a third).
    m_mgr.SetDockSizeConstraint(2.0 / 3.0, 1.0 / 3.0);

    // The first menu of the main menu bar takes the file history, including the files it already
    // knows.
    if (wxMenuBar* bar = LoadMenuBarResource("IDR_MAINFRAME")) {
        manager->FileHistoryUseMenu(bar->GetMenu(0));
        manager->FileHistoryAddFilesToMenu(bar->GetMenu(0));
        SetMenuBar(bar);
    }

    CreateToolbars();

    // Field 0 stretches and holds messages and the progress gauge; fields 1 to 3, 50 pixels each,
    // show the CAP, NUM and SCRL states that OnIdle keeps.
    wxStatusBar* status = CreateStatusBar(4, wxSTB_DEFAULT_STYLE, ToWxId(AFX_IDW_STATUS_BAR));
    const int widths[] = {-1, 50, 50, 50};
    status->SetStatusWidths(4, widths);

    // The tree bar docks on the left by default, can move only to the left or right edge, and its
    // close button only hides it.
    m_wndTreeBar = new CTreeDockingWnd(this, host);
    m_mgr.AddPane(m_wndTreeBar, wxAuiPaneInfo()
                                    .Name(kTreePane)
                                    .Caption(wxString::FromUTF8("Панель Управления"))
                                    .Left()
                                    .BestSize(220, -1)
                                    .MinSize(120, -1)
                                    .LeftDockable()
                                    .RightDockable()
                                    .TopDockable(false)
                                    .BottomDockable(false)
                                    .CloseButton());
    m_mgr.AddPane(GetClientWindow(), wxAuiPaneInfo().Name("Charts").CenterPane());
    // The saved layout is applied before the first Update, so the window first appears in its
    // restored shape.
    LoadBarState();
    m_mgr.Update();

    // The frame's accelerator table holds only F6, which sends ID_NEXT_PANE.
    wxAcceleratorEntry nextPane(wxACCEL_NORMAL, WXK_F6, ToWxId(ID_NEXT_PANE));
    SetAcceleratorTable(wxAcceleratorTable(1, &nextPane));

    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    // The bar's close button hides it as the menu's toggle does.
    Bind(wxEVT_AUI_PANE_CLOSE, [this](wxAuiManagerEvent& event) {
        if (event.GetPane() && event.GetPane()->window == m_wndTreeBar)
            KeepTreeBarWidth();
        event.Skip();
    });
    Bind(wxEVT_IDLE, &CMainFrame::OnIdle, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    // Every forwarded command goes to the tree. Adding a group and rereading get no update handler
    // here, so their items keep whatever state they already have.
    for (int id : kForwarded) {
        Bind(wxEVT_MENU, &CMainFrame::OnForwardToTree, this, ToWxId(id));
        if (id != ID_ADD_GROUP && id != ID_REREAD_PROCESS_TREE)
            Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateForwarded, this, ToWxId(id));
    }
    Bind(wxEVT_MENU, &CMainFrame::OnToggleTreeBar, this, ToWxId(ID_VIEW_TREE_BAR));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateToggleTreeBar, this, ToWxId(ID_VIEW_TREE_BAR));
    Bind(wxEVT_MENU, &CMainFrame::OnWorkbookMode, this, ToWxId(ID_WORKBOOK_MODE));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateWorkbookMode, this, ToWxId(ID_WORKBOOK_MODE));
    Bind(wxEVT_MENU, &CMainFrame::OnCustomize, this, ToWxId(ID_CUSTOMIZE));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnNextPane(); }, ToWxId(ID_NEXT_PANE));
    Bind(wxEVT_MENU, &CMainFrame::OnLoadFromDB, this, ToWxId(ID_TREE_LOAD_FROM_DB));
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateLoadFromDB, this, ToWxId(ID_TREE_LOAD_FROM_DB));
    // The active chart enables its own commands (or not); without one they are greyed.
    for (const ToolbarDef& def : MainToolbars())
        for (int command : def.commands)
            if (command != 0 && needsChart(command))
                Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateChartCommand, this, ToWxId(command));
    // No help files on Linux.
    for (int id : kHelpCommands)
        Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(false); }, ToWxId(id));

    // From here on this frame serves chart progress; the destructor withdraws it before the frame
    // goes.
    SetChartProgress(this);
}

CMainFrame::~CMainFrame()
{
    SetChartProgress(nullptr);
    m_mgr.UnInit();
}

// The two menu bars are loaded only to read labels and are freed on return. A label is looked up
// in the main menu first, then in the chart menu, and it serves as both the tool's text and its
// tooltip.
void CMainFrame::CreateToolbars()
{
    std::unique_ptr<wxMenuBar> chartMenu(LoadMenuBarResource("IDR_TARNWICKTYPE"));
    std::unique_ptr<wxMenuBar> mainMenu(LoadMenuBarResource("IDR_MAINFRAME"));
    // row starts at -1 so that the first bar, which starts a row, lands in row 0; position counts
    // bars within a row. For example, a bar starting a row goes to row 0, position 0, and a
    // following bar without the flag goes to row 0, position 1.
    int row = -1, position = 0;
    for (const ToolbarDef& def : MainToolbars()) {
        auto* bar = new wxAuiToolBar(this, ToWxId(def.id), wxDefaultPosition, wxDefaultSize,
                                     wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER);
        for (int command : def.commands) {
            if (command == 0) {
                bar->AddSeparator();
                continue;
            }
            wxString label = menuLabel(mainMenu.get(), command);
            if (label.empty())
                label = menuLabel(chartMenu.get(), command);
            bar->AddTool(ToWxId(command), label, CommandBitmap(command), label);
        }
        bar->Realize();
        if (def.newRow) {
            ++row;
            position = 0;
        }
        m_mgr.AddPane(bar, wxAuiPaneInfo()
                               .Name(paneName(def.id))
                               .Caption(wxString::FromUTF8(def.title))
                               .ToolbarPane()
                               .Top()
                               .Row(row)
                               .Position(position++));
        // m_toolbars keeps the order of MainToolbars, and OnCustomize relies on that when it
        // matches titles to bars by index.
        m_toolbars.push_back(bar);
    }
}

// False when no tree pane exists, as well as when the pane is hidden.
bool CMainFrame::IsTreeBarVisible()
{
    wxAuiPaneInfo& pane = m_mgr.GetPane(kTreePane);
    return pane.IsOk() && pane.IsShown();
}

// The width is kept before hiding, while the docked bar still has it.
void CMainFrame::ShowTreeBar(bool show)
{
    if (!show)
        KeepTreeBarWidth();
    m_mgr.GetPane(kTreePane).Show(show);
    m_mgr.Update();
}

void CMainFrame::KeepTreeBarWidth()
{
    // A docked bar's width is its dock's, which goes when the bar is hidden:
    // the pane keeps the width the user gave it, for showing it again and
    // for the next run.
    wxAuiPaneInfo& pane = m_mgr.GetPane(kTreePane);
    // Only a shown, docked bar with a positive width is measured; the height part of the best size
    // is left as it was.
    if (pane.IsOk() && pane.IsShown() && pane.IsDocked() && m_wndTreeBar->GetSize().x > 0)
        pane.BestSize(m_wndTreeBar->GetSize().x, pane.best_size.y);
}

// Turning workbook mode on shows the chart area's tab strip, and turning it off hides it.
void CMainFrame::SetWorkbookMode(bool on)
{
    showNotebookTabs(GetClientWindow(), on);
    m_bWorkbookMode = on;
}

// The tree bar's width is taken first so that the saved layout holds the width the user gave it;
// Flush then writes the store at once.
void CMainFrame::SaveBarState()
{
    KeepTreeBarWidth();
    CFileProfileStore store;
    store.WriteProfileString("BarState", "Layout", m_mgr.SavePerspective().utf8_string());
    store.Flush();
}

void CMainFrame::LoadBarState()
{
    CFileProfileStore store;
    const std::string layout = store.GetProfileString("BarState", "Layout", "");
    if (layout.empty())
        return;
    // A layout that does not load leaves the bars where they are.
    const wxString kept = m_mgr.SavePerspective();
    // The load does not update the screen; the constructor's Update applies it. kept is the layout
    // from before the attempt.
    if (!m_mgr.LoadPerspective(wxString::FromUTF8(layout), false))
        m_mgr.LoadPerspective(kept, false);
}

// The layout is saved on every close request, and Skip then lets the default close go on.
void CMainFrame::OnClose(wxCloseEvent& event)
{
    SaveBarState();
    event.Skip();
}

// Keys that TextEditingKey claims for a focused text entry are handled here and not skipped, so no
// accelerator receives them; every other key is skipped on.
void CMainFrame::OnCharHook(wxKeyEvent& event)
{
    auto* entry = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus());
    const TextKey key = entry ? TextEditingKey(event.GetKeyCode(), event.ControlDown(), event.ShiftDown(),
                                               event.AltDown())
                              : TextKey::None;
    switch (key) {
    case TextKey::None:
        event.Skip();
        return;
    case TextKey::Undo:
        if (entry->CanUndo())
            entry->Undo();
        return;
    case TextKey::Redo:
        if (entry->CanRedo())
            entry->Redo();
        return;
    case TextKey::SelectAll:
        entry->SelectAll();
        return;
    // With no selection, Delete removes the character after the caret: a caret at 3 removes the
    // range 3 to 4, and at the end nothing is removed. A read-only field still swallows the key.
    case TextKey::Delete: {
        if (!entry->IsEditable())
            return;
        long from = 0, to = 0;
        entry->GetSelection(&from, &to);
        if (from == to && from < entry->GetLastPosition())
            to = from + 1;
        if (from != to)
            entry->Remove(from, to);
        return;
    }
    }
}

// Each idle pass reads the three lock keys and writes a field only when its text has changed, so
// unchanged fields are not rewritten.
void CMainFrame::OnIdle(wxIdleEvent& event)
{
    if (wxStatusBar* status = GetStatusBar()) {
        const struct {
            int field;
            wxKeyCode key;
            const char* text;
        } locks[] = {{1, WXK_CAPITAL, "CAP"}, {2, WXK_NUMLOCK, "NUM"}, {3, WXK_SCROLL, "SCRL"}};
        for (const auto& lock : locks) {
            const wxString text = wxGetKeyState(lock.key) ? wxString(lock.text) : wxString();
            if (status->GetStatusText(lock.field) != text)
                status->SetStatusText(text, lock.field);
        }
    }
    event.Skip();
}

// Any earlier gauge is removed first. The gauge sits just right of the text in field 0. textWidth
// is the text's width plus 12, and the gauge gets the rest of the field, held between 60 and 200.
// For example, a 400-pixel field and 100-pixel text leave 288, which is cut to 200. The range is
// upper minus lower, at least 1.
void CMainFrame::BeginProgress(const std::string& text, int lower, int upper)
{
    wxStatusBar* status = GetStatusBar();
    if (!status)
        return;
    EndProgress();
    status->SetStatusText(wxString::FromUTF8(text), 0);
    wxRect field;
    status->GetFieldRect(0, field);
    const int textWidth = status->GetTextExtent(wxString::FromUTF8(text)).x + 12;
    const int width = std::max(60, std::min(200, field.width - textWidth));
    m_progressLower = lower;
    m_progress = new wxGauge(status, wxID_ANY, std::max(1, upper - lower), wxPoint(field.x + textWidth, field.y + 1),
                             wxSize(width, std::max(8, field.height - 2)));
    m_progress->SetValue(0);
    status->Update();
}

// Each step adds one, and the value stops at the range, so extra steps leave the gauge full.
void CMainFrame::StepProgress()
{
    if (!m_progress)
        return;
    m_progress->SetValue(std::min(m_progress->GetRange(), m_progress->GetValue() + 1));
    // Load, save and check run in the handler: repaint now, never yield.
    m_progress->Update();
}

// When there is no gauge, only the text of field 0 is cleared.
void CMainFrame::EndProgress()
{
    if (m_progress) {
        m_progress->Destroy();
        m_progress = nullptr;
    }
    if (wxStatusBar* status = GetStatusBar())
        status->SetStatusText(wxString(), 0);
}

// The command is queued to the tree as a new menu event with the same id, so it runs later from
// the event loop; without a tree it is dropped.
void CMainFrame::OnForwardToTree(wxCommandEvent& event)
{
    if (CBaseTreeCtrl* tree = GetTree())
        wxQueueEvent(tree, new wxCommandEvent(wxEVT_MENU, event.GetId()));
}

// Disabled unless a tree exists and enables the command; the wx id is turned back into the command
// id for the tree.
void CMainFrame::OnUpdateForwarded(wxUpdateUIEvent& event)
{
    bool enabled = false;
    if (CBaseTreeCtrl* tree = GetTree())
        tree->UpdateCommand(FromWxId(event.GetId()), enabled);
    event.Enable(enabled);
}

// OnUpdateChartCommand enables the command whenever some child frame is active.
void CMainFrame::OnUpdateChartCommand(wxUpdateUIEvent& event)
{
    // Reached only when the active chart, if any, left the command alone.
    event.Enable(GetActiveChild() != nullptr);
}

void CMainFrame::OnToggleTreeBar(wxCommandEvent&)
{
    ShowTreeBar(!IsTreeBarVisible());
}

// The toggle is enabled, and shows as checked, only while the application knows a diagram type
// above zero.
void CMainFrame::OnUpdateToggleTreeBar(wxUpdateUIEvent& event)
{
    CTarnwickAppCore* app = CTarnwickAppCore::Instance();
    const bool kindKnown = app && app->m_cmdInfo.m_nDiagrammType > 0;
    event.Enable(kindKnown);
    event.Check(kindKnown && IsTreeBarVisible());
}

void CMainFrame::OnWorkbookMode(wxCommandEvent&)
{
    SetWorkbookMode(!m_bWorkbookMode);
}

void CMainFrame::OnUpdateWorkbookMode(wxUpdateUIEvent& event)
{
    event.Check(m_bWorkbookMode);
}

void CMainFrame::OnLoadFromDB(wxCommandEvent&)
{
    if (CBaseTreeCtrl* tree = GetTree())
        tree->Logic().OnCommand(ID_TREE_LOAD_FROM_DB);
}

void CMainFrame::OnUpdateLoadFromDB(wxUpdateUIEvent& event)
{
    bool enabled = false;
    if (CBaseTreeCtrl* tree = GetTree())
        tree->UpdateCommand(ID_TREE_LOAD_FROM_DB, enabled);
    event.Enable(enabled);
}

// The view window is the canvas of the active child's chart view, if it has one. The focus counts
// as in the tree bar when the bar is among the focused window's ancestors.
void CMainFrame::OnNextPane()
{
    wxView* view = nullptr;
    if (wxMDIChildFrame* child = GetActiveChild())
        if (auto* docChild = dynamic_cast<wxDocMDIChildFrame*>(child))
            view = docChild->GetView();
    wxWindow* viewWindow = nullptr;
    if (auto* chartView = dynamic_cast<CChartViewBase*>(view))
        viewWindow = chartView->GetCanvas();
    wxWindow* focus = wxWindow::FindFocus();
    bool inTreeBar = false;
    for (wxWindow* w = focus; w; w = w->GetParent())
        if (w == m_wndTreeBar)
            inTreeBar = true;
    switch (NextPaneTarget(inTreeBar, IsTreeBarVisible(), viewWindow != nullptr, focus && focus == viewWindow)) {
    case PaneTarget::View:
        viewWindow->SetFocus();
        break;
    case PaneTarget::Tree:
        if (CBaseTreeCtrl* tree = GetTree())
            tree->SetFocus();
        break;
    case PaneTarget::None:
        break;
    }
}

// Only the bars' visibility can change here, because the commands page just lists labels; changes
// apply only on OK.
void CMainFrame::OnCustomize(wxCommandEvent&)
{
    // The bars can be shown and hidden here; buttons are not dragged between bars.
    wxPropertySheetDialog sheet(this, wxID_ANY, wxString::FromUTF8("Настройки панели управления"));
    sheet.CreateButtons(wxOK | wxCANCEL);
    wxBookCtrlBase* book = sheet.GetBookCtrl();

    auto* barsPage = new wxPanel(book);
    auto* bars = new wxCheckListBox(barsPage, wxID_ANY);
    for (std::size_t i = 0; i < m_toolbars.size(); ++i) {
        bars->Append(wxString::FromUTF8(MainToolbars()[i].title));
        bars->Check(static_cast<unsigned>(i), m_mgr.GetPane(m_toolbars[i]).IsShown());
    }
    auto* barsSizer = new wxBoxSizer(wxVERTICAL);
    barsSizer->Add(bars, 1, wxEXPAND | wxALL, 8);
    barsPage->SetSizer(barsSizer);
    book->AddPage(barsPage, wxString::FromUTF8("Панели инструментов")); // own wording

    auto* commandsPage = new wxPanel(book);
    auto* groups = new wxListBox(commandsPage, wxID_ANY);
    groups->Append(wxString::FromUTF8("Общие команды"));
    groups->Append(wxString::FromUTF8("Меню"));
    auto* commands = new wxListBox(commandsPage, wxID_ANY);
    // Group 0 lists the labels of the first toolbar's commands found in the menus; group 1 lists
    // the menu titles without their mnemonics.
    auto showGroup = [this, groups, commands](int group) {
        commands->Clear();
        if (group == 0) {
            for (int command : MainToolbars().front().commands)
                if (command != 0)
                    if (wxMenuItem* item = GetMenuBar()->FindItem(ToWxId(command)))
                        commands->Append(item->GetItemLabelText());
        } else if (group == 1) {
            for (std::size_t i = 0; i < GetMenuBar()->GetMenuCount(); ++i)
                commands->Append(wxMenuItem::GetLabelText(GetMenuBar()->GetMenuLabel(i)));
        }
    };
    groups->Bind(wxEVT_LISTBOX, [groups, showGroup](wxCommandEvent&) { showGroup(groups->GetSelection()); });
    groups->SetSelection(0);
    showGroup(0);
    auto* commandsSizer = new wxBoxSizer(wxHORIZONTAL);
    commandsSizer->Add(groups, 1, wxEXPAND | wxALL, 8);
    commandsSizer->Add(commands, 2, wxEXPAND | wxALL, 8);
    commandsPage->SetSizer(commandsSizer);
    book->AddPage(commandsPage, wxString::FromUTF8("Команды"));

    sheet.LayoutDialog();
    sheet.SetMinSize(wxSize(480, 360));
    if (sheet.ShowModal() != wxID_OK)
        return;
    // Row i of the check list is m_toolbars[i], since both follow the order of MainToolbars.
    for (std::size_t i = 0; i < m_toolbars.size(); ++i)
        m_mgr.GetPane(m_toolbars[i]).Show(bars->IsChecked(static_cast<unsigned>(i)));
    m_mgr.Update();
}

} // namespace tarnwick
