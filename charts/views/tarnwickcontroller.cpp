/*
 * Drives the workflow chart's window: inserting states, actions, links and loop links, properties,
 * comments on symbols, going to other charts, picture export, saving to the database, checking,
 * and rebuilding from the database or from an archived drawing. The constructor binds each menu
 * command to a handler. GetCommandState decides which commands are enabled and checked from the
 * model's group, the selection and the link being drawn. Both rebuilds call EmptyChart first and
 * FinishRebuild last, with the model refilled in between. The comments switch is one global that
 * every controller reads.
 */
#include "charts/views/tarnwickcontroller.h"

#include "charts/documents/core/chartsave.h"
#include "charts/documents/core/chartstore.h"
#include "charts/documents/core/diagrammodel.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/elements/core/chartsymbols.h"
#include "charts/shell/core/chartdialogs.h"
#include "charts/shell/core/chartprogress.h"
#include "charts/shell/core/chartshell.h"
#include "charts/views/chartview.h"
#include "charts/views/controllershared.h"

#include "afx/ui/wxcmdid.h"
#include "diagram/odproperty.h"
#include "diagram/odref.h"
#include "diagram/odpropsheet.h"

#include <wx/app.h>
#include <wx/docview.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <utility>

using namespace tarnwick;

// Starts at 1, so comments are shown. OnShowComments flips it and applies it only to its own
// model's comments. Every controller's command state reads the same value.
std::uint8_t g_bShowComments = 1;

namespace {

// Used as the viewport's measurement unit and as the unit of both 1.0 measures set in the
// constructor.
constexpr std::int32_t kUnitCode = 4;


// Asked before a reload when the model differs from its database copy.
constexpr const char* kReloadQuestion = "Диаграмма была изменена.\nВы хотите ее сохранить?";

// The program's connection to the database; without one, an error to show.
ado::_ConnectionPtr RequireConnection()
{
    // The connection is returned so callers can pass it on, as ReadArchive does. ReloadFromDB
    // calls this only for the throw.
    ado::_ConnectionPtr connection = ChartShell().Connection();
    if (!connection)
        throw ado::_com_error(ado::E_FAIL, "Нет подключения к БД", "Tarnwick");
    return connection;
}

template <class T>
T* As(CODComponent* c)
{
    return dynamic_cast<T*>(c);
}

// The wait cursor, when there is a program to show it.
struct BusyCursor {
    // Begin and end both test wxTheApp, so they stay paired, and the check and rebuild paths also
    // run without an application object.
    BusyCursor()
    {
        if (wxTheApp)
            wxBeginBusyCursor();
    }
    ~BusyCursor()
    {
        if (wxTheApp)
            wxEndBusyCursor();
    }
};

} // namespace

CTarnwickController::CTarnwickController(CODViewport* viewport)
    : CODController(viewport)
{
    // The commands this chart handles before the diagram's own controller.
    const std::pair<int, std::function<void()>> commands[] = {
        {ID_INSERT_STATE, [this] { OnInsertState(); }},
        {ID_INSERT_EXTERNAL_STATE, [this] { OnInsertExternalState(); }},
        {ID_INSERT_ACTION, [this] { OnInsertAction(); }},
        {ID_INSERT_LINK, [this] { OnInsertLink(); }},
        {ID_INSERT_CIRCLE_LINK, [this] { OnInsertCircleLink(); }},
        {ID_OD_PROPERTIES, [this] { OnProperties(); }},
        {ID_OD_DEFAULT_PROPERTIES, [this] { OnDefaultProperties(); }},
        {ID_OD_EDIT_CLEAR, [this] { OnDelete(); }},
        {ID_SAVE_TO_DB, [this] { OnSaveToDB(); }},
        {ID_RELOAD_CHART, [this] { OnReload(); }},
        {ID_READ_ARCHIVE, [this] { ReadArchive(); }},
        {ID_CHECK_CHART, [this] { OnCheck(); }},
        {ID_SHOW_ACTIONS, [this] { OnShowActions(); }},
        {ID_SHOW_ISOLATED_STATES, [this] { OnShowIsolatedStates(); }},
        {ID_SHOW_COMMENTS, [this] { OnShowComments(); }},
        {ID_INSERT_COMMENTS, [this] { OnInsertComments(); }},
        {ID_SHOW_BACK_REFERENCES, [this] { OnShowBackReferences(); }},
        {ID_GO_TO_CHART, [this] { OnGoToChart(); }},
        {ID_SAVE_AS_PICTURE, [this] { OnSaveAsPicture(); }},
    };
    // Each handler holds its own copy of the function, so the array can go out of scope after
    // binding. Ids pass through ToWxId here, and the update handler maps them back with FromWxId.
    for (const auto& [id, command] : commands)
        Bind(wxEVT_MENU, [command = command](wxCommandEvent&) { command(); }, ToWxId(id));
    // Only these twelve ids get an update handler here, and each has a case in GetCommandState.
    for (int id : std::initializer_list<int>{
        ID_SAVE_AS_PICTURE, ID_INSERT_LINK, ID_SHOW_ACTIONS, ID_SAVE_TO_DB, ID_RELOAD_CHART, ID_CHECK_CHART,
        ID_GO_TO_CHART, ID_SHOW_COMMENTS, ID_INSERT_COMMENTS, ID_SHOW_BACK_REFERENCES, ID_INSERT_CIRCLE_LINK,
        ID_SHOW_ISOLATED_STATES})
        Bind(wxEVT_UPDATE_UI, &CTarnwickController::OnUpdateCommand, this, ToWxId(id));
    // Without a viewport the commands are still bound, but the default properties and units are
    // skipped.
    if (viewport) {
        ChartShell().LoadDefaultProperties(*viewport);
        viewport->SetMeasurementUnits(kUnitCode);
        viewport->SetMeasures(CODMeasure(kUnitCode, 1.0), CODMeasure(kUnitCode, 1.0));
    }
}

CTarnwickModel* CTarnwickController::GetTarnwickModel() const
{
    return dynamic_cast<CTarnwickModel*>(GetModel());
}

void CTarnwickController::OnHistoryFailure(bool undo, const std::string& cause)
{
    tarnwick::TellHistoryFailure(undo, cause);
}

void CTarnwickController::Redraw()
{
    if (m_pViewport)
        m_pViewport->Redraw();
}

// ---- Commands and their update rules ----

void CTarnwickController::OnUpdateCommand(wxUpdateUIEvent& event)
{
    bool enabled = true;
    std::optional<bool> checked;
    // Ids that GetCommandState does not know are skipped, so another handler can set their state.
    if (!GetCommandState(FromWxId(event.GetId()), enabled, checked)) {
        event.Skip();
        return;
    }
    event.Enable(enabled);
    // An empty checked value leaves the item's check mark as it is.
    if (checked)
        event.Check(*checked);
}

bool CTarnwickController::GetCommandState(int id, bool& enabled, std::optional<bool>& checked) const
{
    CTarnwickModel* model = GetTarnwickModel();
    // A group of -1 disables picture export, reload, check and save.
    const bool known = model && model->GetGrp() != -1;
    // GetSelection is reached through a non-const pointer; only its size is read.
    const int selected = const_cast<CTarnwickController*>(this)->GetSelection().GetSize();
    checked.reset();
    switch (id) {
    case ID_SAVE_AS_PICTURE:
    case ID_RELOAD_CHART:
    case ID_CHECK_CHART:
        enabled = known;
        return true;
    case ID_SAVE_TO_DB:
        enabled = known && !ChartShell().IsReadOnly();
        return true;
    case ID_INSERT_LINK:
    case ID_INSERT_CIRCLE_LINK: {
        // Editing switched off through the model's property 40.
        enabled = !(model && model->GetProperties().Find(OD_PROP_EDIT) && model->GetEditA() != 0);
        // The item is checked only while a link is being drawn, and only for the kind being
        // inserted. A circle link may also cast to CAWFLink, so plain excludes it. While a loop is
        // drawn, the circle-link item is checked and the plain one is not.
        const bool drawing = m_nState == OD_STATE_LINK_ARMED || m_nState == OD_STATE_LINK_DRAG;
        const bool circle = dynamic_cast<CAWFCircleLink*>(m_pInsert.get()) != nullptr;
        const bool plain = dynamic_cast<CAWFLink*>(m_pInsert.get()) != nullptr && !circle;
        checked = drawing && (id == ID_INSERT_LINK ? plain : circle);
        return true;
    }
    case ID_SHOW_ACTIONS:
        enabled = true;
        checked = model && model->GetActionsShown() != 0;
        return true;
    case ID_GO_TO_CHART:
        enabled = GetSelectedExternalState() != nullptr;
        return true;
    case ID_SHOW_COMMENTS:
        enabled = true;
        // With no model the check mark is left as it is.
        if (model)
            checked = g_bShowComments != 0;
        return true;
    case ID_INSERT_COMMENTS:
    case ID_SHOW_BACK_REFERENCES:
        // Needs exactly one selected component and comments shown; whether it is a state or an
        // action is checked only when the command runs.
        enabled = selected == 1 && g_bShowComments;
        return true;
    case ID_SHOW_ISOLATED_STATES:
        enabled = model && model->HasIsolatedStates();
        checked = model && model->GetIsolatedShown() != 0;
        return true;
    default:
        return false;
    }
}

// ---- Insertion ----

std::string CTarnwickController::GetNameDoc(std::int32_t typeDoc, std::int32_t grp, std::int32_t type)
{
    CTarnwickModel* model = GetTarnwickModel();
    return model ? model->GetNameDoc(typeDoc, grp, type) : std::string();
}

std::string CTarnwickController::GetNameState(std::int32_t state, std::int32_t grp)
{
    CTarnwickModel* model = GetTarnwickModel();
    return model ? model->GetNameState(state, grp) : std::string();
}

std::string CTarnwickController::GetNameAction(std::int32_t action, std::int32_t)
{
    CTarnwickModel* model = GetTarnwickModel();
    return model ? model->GetNameAction(action) : std::string();
}

CAWFState* CTarnwickController::CreateStateComponent(std::int32_t typeDoc, std::int32_t state, bool external)
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model)
        return nullptr;
    // These defaults stay when typeDoc is -1 and the model lacks a group or a type, so no prompt
    // runs. The label then becomes "-1:State".
    std::string docText = "Document type";
    std::string stateText = "State";
    if (typeDoc == -1) {
        if (model->GetGrp() != -1 && model->GetType() != -1) {
            std::int16_t chosen = 0;
            std::string chosenName;
            // Cancelling the prompt makes no state.
            if (!CreateStatePrompt().ChooseState(model->GetGrp(), model->GetTypeDoc(), *model, chosen, chosenName))
                return nullptr;
            typeDoc = model->GetTypeDoc();
            state = chosen;
            docText = GetNameDoc(typeDoc);
            stateText = chosenName;
        }
    } else {
        docText = GetNameDoc(typeDoc);
        stateText = GetNameState(state);
    }
    char number[32];
    // The number becomes a prefix: state 7 with the name "Approved" is labelled "7:Approved".
    std::snprintf(number, sizeof number, "%d:", static_cast<int>(state));
    stateText = number + stateText;
    CAWFDocumentType* docType = model->GetDocType(typeDoc, docText);
    auto* s = new CAWFState(docType, static_cast<std::int16_t>(-1));
    LoadChartSymbol(*s, IDR_SYMBOL_STATE);
    s->AdjustShape(external, m_pViewport);
    s->SetData(static_cast<std::int16_t>(state), external ? std::string() : docText, stateText, docText);
    // Its box holds its labels as an opened chart's boxes do.
    CTarnwickModel::FitSymbolToText(s);
    return s;
}

void CTarnwickController::PrepareNewComponent(CODComponent* component)
{
    if (!component)
        return;
    // PrepareComponent runs on every direct child first. Then each child named Text that already
    // has OD_PROP_TEXT gets it set to 1. Only the first level is visited, and null pointers are
    // skipped.
    for (int i = 0; i < component->GetChildCount(); ++i)
        if (CODComponent* child = component->GetChild(i))
            PrepareComponent(child);
    for (int i = 0; i < component->GetChildCount(); ++i) {
        CODComponent* child = component->GetChild(i);
        if (child && child->GetName() == "Text" && child->GetProperty(OD_PROP_TEXT))
            child->SetProperty(CODIntProperty(OD_PROP_TEXT, 1));
    }
}

void CTarnwickController::OnInsertState()
{
    // With both values -1, CreateStateComponent asks for the state when the model knows a group
    // and a type.
    CAWFState* state = CreateStateComponent(-1, -1, false);
    if (!state)
        return;
    PrepareNewComponent(state);
    OnInsertSymbol(state);
}

void CTarnwickController::OnInsertExternalState()
{
    CAWFState* state = CreateStateComponent(-1, -1, true);
    if (!state)
        return;
    // GenNewOperate marks the state as external: the context menu and OnGoToChart look for it.
    state->SetGenNewOperate(1);
    PrepareNewComponent(state);
    OnInsertSymbol(state);
}

void CTarnwickController::OnInsertAction()
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model)
        return;
    ActionChoice choice;
    // A chart with no group skips the dialog and inserts action -1 with a fixed name.
    if (model->GetGrp() == -1) {
        choice.action = -1;
        choice.name = "Неопределенное действие";
    } else if (ChartDialogs().SelectAction(choice) != IDOK) {
        return;
    }
    auto* action = new CAWFAction;
    LoadChartSymbol(*action, IDR_SYMBOL_ACTION);
    action->SetActionName(choice.action, choice.name, choice.kind, static_cast<std::uint16_t>(choice.order));
    // Its ellipse holds its label as an opened chart's actions do.
    CTarnwickModel::FitSymbolToText(action);
    PrepareNewComponent(action);
    OnInsertSymbol(action);
}

void CTarnwickController::OnInsertLink()
{
    auto* link = new CAWFLink;
    // Starts with no port at either end; the base insertion then takes over the drawing.
    link->SetupLink(nullptr, nullptr);
    CODController::OnInsertLink(link);
    PrepareNewComponent(link);
}

void CTarnwickController::OnInsertCircleLink()
{
    auto* link = new CAWFCircleLink;
    link->SetupLink(nullptr, nullptr);
    CODController::OnInsertLink(link);
    PrepareNewComponent(link);
}

void CTarnwickController::OnLinkDrawEnd(std::uint32_t flags, const CPoint& pt)
{
    // The base ends the draw first. Only a circle link that has a start port is then closed here,
    // as a loop that leaves and returns to the same port.
    CODController::OnLinkDrawEnd(flags, pt);
    auto* loop = dynamic_cast<CAWFCircleLink*>(GetInsertComponent());
    if (!loop || !GetStartPort())
        return;
    // Held for the scope: a delete command may drop the last other reference.
    const CODRef<CODComponent> hold(loop);
    SetEndPort(GetStartPort());
    // The release point goes in twice as the loop's vertices before the ports are linked.
    GetVertexList().push_back(pt);
    GetVertexList().push_back(pt);
    LinkPorts(loop, GetVertexList(), GetStartPort(), GetEndPort());
    PrepareNewComponent(loop);
    // The base call left the loop as the pending insert, so the idle state, cursor and vertex list
    // are reset here by hand.
    SetState(OD_STATE_IDLE);
    SetCursor(wxCURSOR_ARROW);
    SetInsertComponent(nullptr);
    GetVertexList().clear();
    CODModel* model = GetModel();
    if (!model)
        return;
    // A loop that cannot be routed is removed again through a delete command; otherwise every
    // component is refreshed.
    if (!loop->Route()) {
        CODComponentSet one;
        one.Add(loop);
        DeleteComponents(&one);
    } else {
        model->UpdateAllComponents();
    }
    Redraw();
}

CODCommand* CTarnwickController::MoveComponents(CODComponentSet* set, std::int32_t dx, std::int32_t dy)
{
    // Redraws after every move, whether or not the base returned a command.
    CODCommand* command = CODController::MoveComponents(set, dx, dy);
    Redraw();
    return command;
}

// ---- Properties and delete ----

void CTarnwickController::OnProperties()
{
    CODModel* model = GetModel();
    if (!model || !m_pViewport || GetSelection().GetSize() == 0)
        return;
    // The read-only caption is used when OD_PROP_EDIT is present and GetEditA is nonzero; the
    // sheet opens either way.
    const bool editable = !model->GetProperties().Find(OD_PROP_EDIT) || model->GetEditA() == 0;
    CODComponentSet selection = GetSelection();
    const char* caption = ODLoadString(editable ? OD_IDS_PROPERTIES : OD_IDS_PROPERTIES_READONLY);
    // Redraws only when the sheet ends with OK.
    if (RunPropertiesStep(model, selection, *m_pViewport, caption) != IDOK)
        return;
    Redraw();
}

void CTarnwickController::OnDefaultProperties()
{
    if (!m_pViewport)
        return;
    // The dialog edits a copy, and the viewport's defaults change only when EditDefaultProperties
    // returns true.
    CODPropertySet copy = m_pViewport->GetDefaultProperties();
    if (EditDefaultProperties(copy))
        m_pViewport->GetDefaultProperties() = copy;
    // Written whichever way the dialog ended.
    ChartShell().SaveDefaultProperties(*m_pViewport);
}

void CTarnwickController::OnDelete()
{
    auto* model = dynamic_cast<CDiagramModel*>(GetModel());
    if (!model)
        return;
    const CDiagramModel::LoudRemoval loud = model->AskOnRemove();
    // The selection is pruned before the delete and again after it; DeleteComponents receives a
    // copy of the selection.
    PruneSelection();
    if (GetSelection().GetSize() > 0) {
        CODComponentSet set = GetSelection();
        DeleteComponents(&set);
        PruneSelection();
    }
    Redraw();
}

// ---- Context menu and comments ----

wxMenu* CTarnwickController::BuildContextMenu()
{
    wxMenu* menu = CODController::BuildContextMenu();
    if (!menu)
        return nullptr;
    // Cut, copy and paste are removed wherever they appear, and then the first remaining item is
    // removed.
    for (int id : {ID_OD_EDIT_CUT, ID_OD_EDIT_COPY, ID_OD_EDIT_PASTE})
        if (wxMenuItem* item = menu->FindItem(ToWxId(id)))
            menu->Destroy(item);
    if (menu->GetMenuItemCount() > 0)
        menu->Destroy(menu->FindItemByPosition(0));
    // Items are added only for a single selection, and only when a Properties item is found; the
    // last match wins.
    if (GetSelection().GetSize() != 1)
        return menu;
    int properties = -1;
    for (std::size_t i = 0; i < menu->GetMenuItemCount(); ++i)
        if (menu->FindItemByPosition(i)->GetId() == ToWxId(ID_OD_PROPERTIES))
            properties = static_cast<int>(i);
    if (properties < 0)
        return menu;
    // Separator, [go to chart,] insert comments, separator, properties.
    std::size_t at = static_cast<std::size_t>(properties);
    // With Properties at position 3, the separator goes to 3, go-to to 4 for an external state,
    // insert comments to 5 and a separator to 6, so Properties moves to 7.
    menu->InsertSeparator(at++);
    auto* state = dynamic_cast<CAWFState*>(GetSelection().GetAt(0));
    if (state && state->GetGenNewOperate())
        menu->Insert(at++, ToWxId(ID_GO_TO_CHART), wxString::FromUTF8("Перейти на диаграмму"));
    menu->Insert(at++, ToWxId(ID_INSERT_COMMENTS), wxString::FromUTF8("Вставить комментарии"));
    menu->InsertSeparator(at);
    return menu;
}

CODTextComponent* CTarnwickController::FindComment(CODComponent* component)
{
    if (!component)
        return nullptr;
    // Returns the first direct child that is a text component carrying OD_PROP_COMMENT; deeper
    // children are not searched.
    for (int i = 0; i < component->GetChildCount(); ++i) {
        auto* text = dynamic_cast<CODTextComponent*>(component->GetChild(i));
        if (text && text->GetProperty(OD_PROP_COMMENT))
            return text;
    }
    return nullptr;
}

bool CTarnwickController::OnEditText(CODTextComponent* text, const CPoint& pt)
{
    // Labels come from the catalogue; only comments are typed.
    if (!text || !text->GetProperty(OD_PROP_COMMENT))
        return false;
    return CODController::OnEditText(text, pt);
}

void CTarnwickController::OnLButtonDblClk(std::uint32_t flags, const CPoint& pt)
{
    CODModel* model = GetModel();
    // Only in the idle state does a double click on a visible comment open its editor, and the
    // comment itself must be under the point. Every other case goes to the base handler.
    if (model && m_nState == OD_STATE_IDLE)
        if (CODComponent* hit = model->ComponentAt(pt))
            if (CODTextComponent* comment = FindComment(hit); comment && comment->IsVisible() && comment->HitTest(pt, 0)) {
                OnEditText(comment, pt);
                return;
            }
    CODController::OnLButtonDblClk(flags, pt);
}

void CTarnwickController::OnShowComments()
{
    CODModel* model = GetModel();
    if (!model)
        return;
    // Flipped even when the model has no comments.
    g_bShowComments = !g_bShowComments;
    for (CODComponent* c : *model->GetComponents())
        if (CODTextComponent* comment = FindComment(c)) {
            comment->SetVisible(g_bShowComments != 0);
            model->UpdateComponent(c);
        }
    Redraw();
}

void CTarnwickController::OnInsertComments()
{
    CODModel* model = GetModel();
    if (!model || GetSelection().GetSize() != 1)
        return;
    CODComponent* target = GetSelection().GetAt(0);
    // Only a state or an action takes a comment, and each takes at most one.
    if (!dynamic_cast<CAWFState*>(target) && !dynamic_cast<CAWFAction*>(target))
        return;
    if (FindComment(target))
        return;
    // The reference keeps the comment alive across the append and when the command fails.
    CODRef<CODTextComponent> comment(new CODTextComponent);
    comment->SetVisible(true);
    comment->SetProperty(CODIntProperty(OD_PROP_COMMENT, 1));
    // Appended through a command, so it goes into the undo history; SetComponentText later merges
    // the typed text into this step.
    if (!model->ExecuteCommand(new CODAppendChildCommand(model, target, comment.get())))
        return;
    // The set-up places it below the symbol's drawing, in the symbol's own
    // space, once it is the symbol's child.
    comment->Create(0);
    model->UpdateComponent(target);
    Redraw();
    // Editing starts at once, at the comment's top-left corner.
    OnEditText(comment.get(), comment->GetModelBounds().TopLeft());
}

CODCommand* CTarnwickController::SetComponentText(CODComponentSet* set, const std::string& text)
{
    CODModel* model = GetModel();
    if (!model)
        return CODController::SetComponentText(set, text);
    CODCommandHistory* history = model->GetDelegate();
    // The last command and the undo depth are read before the text changes.
    auto* inserted = dynamic_cast<CODAppendChildCommand*>(history->GetLastCommand());
    const int depth = history->GetUndoCount();
    CODCommand* command = CODController::SetComponentText(set, text);
    // When the text goes to the comment just appended and the base added exactly one step, the two
    // steps are combined, so one undo removes the comment together with its text. With an undo
    // depth of 4 before and 5 after, the last 2 are combined.
    if (inserted && set && set->GetSize() == 1 && set->GetAt(0) == inserted->GetChild() &&
        history->GetUndoCount() == depth + 1)
        history->CombineLast(2);
    return command;
}

// ---- Show and navigate ----

void CTarnwickController::OnShowActions()
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model)
        return;
    // The model's current show flag is inverted, and the selection is passed along with it.
    model->ShowActions(&GetSelection(), model->GetActionsShown() == 0);
    Redraw();
}

void CTarnwickController::OnShowIsolatedStates()
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model)
        return;
    model->ShowIsolatedStates(model->GetIsolatedShown() == 0);
    Redraw();
}

CAWFState* CTarnwickController::GetSelectedExternalState() const
{
    auto& selection = const_cast<CTarnwickController*>(this)->GetSelection();
    if (selection.GetSize() != 1)
        return nullptr;
    auto* state = dynamic_cast<CAWFState*>(selection.GetAt(0));
    // An external state is one with GenNewOperate set; anything else, or a selection other than
    // one item, gives null.
    return state && state->GetGenNewOperate() ? state : nullptr;
}

void CTarnwickController::OnGoToChart()
{
    CAWFState* target = GetSelectedExternalState();
    CODModel* model = GetModel();
    if (!target || !model)
        return;
    CAWFLink* into = nullptr;
    // The first link into the state gives the document type to open; with no such link, nothing
    // happens.
    for (CODComponent* c : *model->GetComponents())
        if (auto* link = dynamic_cast<CAWFLink*>(c); link && link->GetToState() == target) {
            into = link;
            break;
        }
    if (!into)
        return;
    const std::int32_t typeDoc = into->GetNewTypeDoc();
    std::string name;
    try {
        ado::_ConnectionPtr connection = ChartShell().Connection();
        if (!connection)
            return;
        // Only the first name read is used. A missing connection, no name, or a database error
        // ends the command without opening anything.
        const std::map<std::int32_t, std::string> names = ChartStore(connection).ReadDocNames({typeDoc});
        if (names.empty())
            return;
        name = names.begin()->second;
    } catch (const ado::_com_error& e) {
        ShowChartComError(e);
        return;
    }
    ChartShell().OpenDiagram(typeDoc, name);
}

void CTarnwickController::OnShowBackReferences()
{
    if (GetSelection().GetSize() != 1)
        return;
    auto* state = dynamic_cast<CAWFState*>(GetSelection().GetAt(0));
    if (!state)
        return;
    DocTypeChoice chosen;
    if (ChartDialogs().ShowBackReferences(state->GetTypeDoc(), chosen) != IDOK)
        return;
    ChartShell().OpenDiagram(chosen.typeDoc, chosen.name);
}

// ---- Picture ----

CBaseDiagramDoc* CTarnwickController::FindDocument() const
{
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    if (!manager || !m_pViewport)
        return nullptr;
    // Searches every document's views for the one whose chart viewport is this controller's; null
    // with no manager, no viewport or no match.
    for (wxDocument* doc : manager->GetDocumentsVector())
        for (wxView* view : doc->GetViewsVector())
            if (auto* chart = dynamic_cast<CChartViewBase*>(view); chart && &chart->GetChartViewport() == m_pViewport)
                return dynamic_cast<CBaseDiagramDoc*>(doc);
    return nullptr;
}

void CTarnwickController::OnSaveAsPicture()
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model || model->GetGrp() == -1)
        return;
    CBaseDiagramDoc* doc = FindDocument();
    // Without a document, the title falls back to the model's document type number.
    const std::string title = doc ? doc->GetTitle().utf8_string() : std::to_string(model->GetTypeDoc());
    std::string path;
    if (ChartDialogs().AskPicturePath(CBaseDiagramDoc::ProposedFileTitle(title), path) != IDOK || path.empty())
        return;
    ExportPicture(path);
}

bool CTarnwickController::ExportPicture(const std::string& path)
{
    if (!m_pViewport)
        return false;
    CODImage image;
    // Always written as JPEG, whatever extension the path has.
    if (!image.Create(*m_pViewport) || !image.Save(path, wxBITMAP_TYPE_JPEG)) {
        // own wording
        ChartShell().Message("Не удалось сохранить рисунок диаграммы в файл\n" + path, "", ChartIcon::Exclamation);
        return false;
    }
    return true;
}

// ---- Save, check, reload and archive ----

bool CTarnwickController::OnSaveToDB()
{
    // A chart with a document saves through the document's SaveChartToDatabase; only a model with
    // no document saves here directly.
    if (CBaseDiagramDoc* doc = FindDocument())
        return doc->SaveChartToDatabase();
    CTarnwickModel* model = GetTarnwickModel();
    if (!model)
        return false;
    const ChartSaveResult result = SaveWorkflowChart(*model);
    // Redraws unless the save was refused or had nothing to save; the result is true only for
    // Saved.
    if (result != ChartSaveResult::Refused && result != ChartSaveResult::Empty)
        Redraw();
    return result == ChartSaveResult::Saved;
}

bool CTarnwickController::CheckChart(bool report)
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model)
        return false;
    BusyCursor wait;
    return tarnwick::CheckChart(*model, report);
}

void CTarnwickController::OnCheck()
{
    CheckChart(true);
    Redraw();
}

bool CTarnwickController::AskSaveBeforeRebuild()
{
    CTarnwickModel* model = GetTarnwickModel();
    // Nothing is asked when the model matches its database copy.
    if (!model || !model->IsModified(CDiagramModel::kDatabase))
        return true;
    switch (ChartShell().AskYesNoCancel(kReloadQuestion)) {
    case IDCANCEL:
        return false;
    case IDYES:
        // The chart is rebuilt only when its edits are in the database.
        return OnSaveToDB();
    default:
        // No, or any other answer, goes on to the rebuild and drops the edits.
        return true;
    }
}

void CTarnwickController::OnReload()
{
    // Reloads unless the user cancelled, or chose to save and the save failed.
    if (AskSaveBeforeRebuild())
        ReloadFromDB();
}

void CTarnwickController::EmptyChart()
{
    CTarnwickModel* model = GetTarnwickModel();
    // The selection and any pending insertion are cleared before the delete, so neither refers to
    // removed components. The caller must have checked the model.
    ClearSelection();
    CancelInsertion();
    if (model->GetComponentCount() > 0) {
        // A copy is deleted, since the model's own list changes during deletion.
        // RemoveAllComponents then drops anything left.
        CODComponentSet all = *model->GetComponents();
        DeleteComponents(&all);
    }
    model->RemoveAllComponents();
    model->ReleaseDocTypes();
    model->ForgetNewComponents();
}

void CTarnwickController::FinishRebuild()
{
    CTarnwickModel* model = GetTarnwickModel();
    for (CODComponent* c : *model->GetComponents())
        PrepareNewComponent(c);
    model->ForgetNewComponents();
    // A state that creates documents names them once its moves hold their
    // values, and every symbol holds its labels, as when the chart is
    // opened: symbols made anew and drawings read from the archive alike.
    for (CODComponent* c : *model->GetComponents())
        if (auto* state = dynamic_cast<CAWFState*>(c))
            state->UpdateDocTypeNames();
    for (CODComponent* c : *model->GetComponents())
        CTarnwickModel::FitSymbolToText(c);
    // Circle links are tested first and routed; other links are laid out again.
    for (CODComponent* c : *model->GetComponents())
        if (auto* loop = dynamic_cast<CAWFCircleLink*>(c))
            loop->Route();
        else if (auto* link = dynamic_cast<CAWFLink*>(c))
            link->Relayout();
    model->UpdateAllComponents();
    // What came before the rebuild cannot be undone into it.
    model->ClearHistory();
    if (m_pViewport)
        m_pViewport->ShowTopLeft();
    Redraw();
}

void CTarnwickController::ReloadFromDB()
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model || model->GetGrp() == -1)
        return;
    // Emptied before the read; a failed read leaves the chart with whatever was built by then.
    EmptyChart();
    bool complete = true;
    {
        BusyCursor wait;
        IChartProgress& progress = ChartProgress();
        // The progress runs from 0 to 30, with one step for each callback from BuildFromDB.
        progress.BeginProgress("Перезагрузка данных...", 0, 30);
        try {
            // Throws before building when there is no connection; the error is caught below.
            RequireConnection();
            model->BuildFromDB(true, [&progress] { progress.StepProgress(); });
        } catch (const ado::_com_error& e) {
            complete = false;
            ShowChartComError(e);
        } catch (const std::exception& e) {
            complete = false;
            ChartShell().Message(e.what(), "", ChartIcon::Stop);
        }
        // Reached after either outcome, since neither catch rethrows.
        progress.EndProgress();
    }
    // A broken-off reload must not be saved over the stored chart.
    model->SetIncomplete(!complete);
    // The states are built anew: the view switch for unconnected ones holds
    // for them as after every load.
    model->ShowIsolatedStates(model->GetIsolatedShown() != 0);
    FinishRebuild();
}

void CTarnwickController::ReadArchive()
{
    CTarnwickModel* model = GetTarnwickModel();
    if (!model || model->GetGrp() == -1)
        return;
    // No save first: a save deletes the archived drawing it would then read.
    std::optional<std::vector<std::uint8_t>> drawing;
    try {
        drawing = model->ReadArchivedDrawing(RequireConnection());
    } catch (const ado::_com_error& e) {
        ShowChartComError(e);
        return;
    } catch (const std::exception& e) {
        ChartShell().Message(e.what(), "", ChartIcon::Stop);
        return;
    }
    // With no archived drawing, the chart is left untouched.
    if (!drawing) {
        ChartShell().Message(kNoArchiveMessage, "", ChartIcon::Information);
        return;
    }
    // The chart is emptied only after the drawing has been read.
    EmptyChart();
    model->LoadDrawing(*drawing);
    // A drawing read in full counts as complete, so it may be saved.
    model->SetIncomplete(false);
    FinishRebuild();
    // Neither the chart's rows nor its file hold the drawing just read.
    model->SetModified(true);
}
