/*
 * Models for the three pages of a document move: its options and the document it creates, the
 * actions attached to it, and its condition script. CDocLinkPPModel reads both end states in Init
 * and looks up the process, the move's id and its combos in the application database. As the user
 * changes the process, document type, link-document or use-template box, it keeps the type, state
 * and template lists in step. Its Apply refuses conflicting options, then writes back to the link.
 * CDocLinkPPActionModel lists the link's actions and opens one's sheet through a callback;
 * CDocLinkPPScriptModel edits the script text.
 */
#include "editor/pages/core/linkpages.h"

#include "editor/app/core/editorprompt.h"

#include "charts/documents/core/chartstore.h"

#include "winapi/text.h"

#include <cctype>
#include <optional>
#include <tuple>

namespace tarnwick {

using namespace ado;

using L = CDocLinkPPModel;

const char* const CDocLinkPPModel::kNoEnds = "Перемещение документа не имеет\nисточника или приемника!";
const char* const CDocLinkPPModel::kPartialWithComponents =
    "Частичную отработку и отработку только комплектующих\nнельзя производить одновременно!";
const char* const CDocLinkPPModel::kPartialWithKits =
    "Частичную отработку и действия\nпо сборке-разборке комплекта\nнельзя производить одновременно!";

namespace {

const char* const kNoTemplates = "Процесс не поддерживает работу с шаблонами документов!";
// Actions of a state that build or take apart kits.
constexpr std::int32_t kKitActions = 0x100 | 0x400 | 0x10000 | 0x20000;

// Decimal text of an integer, pasted straight into the SQL built below.
std::string Num(std::int32_t n)
{
    return std::to_string(n);
}

} // namespace

std::string FirstLine(const std::string& label)
{
    // find_first_of gives npos when there is no break, and substr(0, npos) keeps the whole label;
    // "A\r\nB" gives "A".
    return label.substr(0, label.find_first_of("\r\n"));
}

bool IsPlainTableName(const std::string& name)
{
    // Only letters, digits and underscores as std::isalnum sees them pass: "Order_2" passes,
    // "dbo.Order" and "" fail. The unsigned char keeps bytes above 127 from reaching isalnum as
    // negative values.
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

CDocLinkPPModel::CDocLinkPPModel(CAWFLink* link, CODViewport* viewport, int grp, int type)
    : m_pLink(link), m_pViewport(viewport), m_nGrp(grp), m_nType(type)
{
    // The state boxes only show names and stay disabled.
    for (int id : {IDC_PROCESS, IDC_NEW_DOCTYPE, IDC_NEW_STATE, IDC_TEMPLATE, IDC_FROM_STATE, IDC_TO_STATE})
        Control(id).sorted = true;
    Enable(IDC_FROM_STATE, false);
    Enable(IDC_TO_STATE, false);
    Control(IDC_MOVE_NUMBER).showsValue = true;
    if (!link)
        return;
    Check(IDC_PARTIAL, link->GetIsPartialProc() != 0);
    Check(IDC_CONCURRENT, link->GetIsConcurrent() != 0);
    // Bit n of the move options checks kOptionBoxes[n]; options 0x5 check the hide-result and
    // components-only boxes.
    for (int bit = 0; bit < 8; ++bit)
        Check(kOptionBoxes[bit], (link->GetMoveOptions() >> bit) & 1);
}

void CDocLinkPPModel::Init()
{
    CAWFState* from = m_pLink ? m_pLink->GetFromState() : nullptr;
    m_pTo = m_pLink ? m_pLink->GetToState() : nullptr;
    // A move without both ends cannot be edited. The page asks to close, and m_pTo may be null
    // afterwards, which OnLinkDocument and OnNewDocType check.
    if (!from || !m_pTo) {
        Prompt().Message(kNoEnds, {}, MessageIcon::Error);
        EndRequested = true;
        return;
    }
    m_nNewTypeDoc = m_pLink->GetNewTypeDoc();
    if (ApplicationConnection()) {
        try {
            // Reset first, so a type with no catalogue row leaves no process selected and the type
            // query later matches type = -1.
            m_nProcess = -1;
            if (_RecordsetPtr rs = OpenAppReader("select Type from ProdDocType where TypeDoc=" + Num(m_nNewTypeDoc));
                rs && !rs->IsEOF())
                m_nProcess = GetFieldValueShort(rs, "Type", -1).ToShort();
            // The move id is looked up by the source document type, both state numbers, type and
            // group. Without one, m_nIdMove stays 0 and the number box stays empty.
            std::optional<std::int32_t> idMove;
            if (_ConnectionPtr connection = ApplicationConnection())
                idMove = ChartStore(connection).FindMoveId(from->GetTypeDoc(), from->GetState(), m_pTo->GetState(), m_nType,
                                                           m_nGrp);
            if (idMove) {
                m_nIdMove = *idMove;
                Control(IDC_MOVE_NUMBER).text = Num(m_nIdMove);
            }
        } catch (const _com_error& e) {
            ShowComError(e);
        }
    }
    // Only a target that generates a new document may choose the process, type, new state and
    // template. Otherwise those are disabled and m_nCheckTypeDoc is 0, which Apply's kit check
    // then reads with.
    const bool createsDocument = m_pTo->GetGenNewOperate() != 0;
    if (createsDocument) {
        m_nCheckTypeDoc = m_pLink->GetNewTypeDoc();
    } else {
        for (int id : {IDC_NEW_STATE, IDC_TEMPLATE, IDC_PROCESS, IDC_NEW_DOCTYPE})
            Enable(id, false);
        m_nCheckTypeDoc = 0;
    }
    Control(IDC_FROM_STATE).text = from->GetDocStateText();
    Control(IDC_TO_STATE).text = m_pTo->GetDocStateText();
    m_strTemplateName = m_pLink->GetNameTemplate();
    Check(IDC_USE_TEMPLATE, !m_strTemplateName.empty());
    // States and templates are filled before the two handlers below, which enable the lists from
    // the boxes' current state.
    FillNewDocStates();
    if (!createsDocument) {
        Enable(IDC_LINK_DOCUMENT, false);
        Enable(IDC_USE_TEMPLATE, false);
    }
    OnLinkDocument();
    OnUseTemplate();
    ControlItems processes(Control(IDC_PROCESS));
    // The process combo selects m_nProcess. The type combo lists only that process's types and
    // selects the link's type.
    FillComboFromSQL(processes, "select Type, NameOperate from MainTypeOperate", "NameOperate", "Type", m_nProcess);
    ControlItems types(Control(IDC_NEW_DOCTYPE));
    FillComboFromSQL(types, "select NameDoc as DocName, TypeDoc from ProdDocType where type = " + Num(m_nProcess),
                     "DocName", "TypeDoc", m_nNewTypeDoc);
}

void CDocLinkPPModel::FillNewDocStates()
{
    ControlItems states(Control(IDC_NEW_STATE));
    // The states of m_nNewTypeDoc come row by row from ChartStore, and the link's stored state is
    // selected.
    FillComboFromRows(
        states,
        [this](const _ConnectionPtr& connection, const ItemRow& each) {
            ChartStore(connection).ReadChartStateNumbers(m_nNewTypeDoc, each);
        },
        m_pLink->GetLinkState());
    // Templates depend on the document type, so they are reloaded whenever the states are.
    if (Checked(IDC_USE_TEMPLATE))
        LoadTemplates();
}

void CDocLinkPPModel::LoadTemplates()
{
    std::string nameTable;
    std::string condition;
    try {
        // The type's row names the table its templates come from. No row or an empty table name
        // returns and leaves the template list as it was.
        _RecordsetPtr rs = OpenAppReader("SELECT t.Type, t.NameTable FROM ProdDocType t WHERE t.TypeDoc = " +
                                         Num(m_nNewTypeDoc));
        if (!rs || rs->IsEOF())
            return;
        nameTable = GetFieldValueString(rs, "NameTable", "").ToString();
        if (nameTable.empty())
            return;
        // A positive process type narrows the templates, adding for example " AND Type=3".
        if (const std::int32_t type = GetFieldValueLong(rs, "Type", 0).ToLong(); type > 0)
            condition = " AND Type=" + Num(type);
    } catch (const _com_error& e) {
        ShowComError(e);
        return;
    }
    // The name is compared case-insensitively as UTF-8.
    if (winapi::Utf8EqualNoCase(nameTable, "Operation_Document"))
        condition += " AND TypeTemplate=0";
    ControlState& templates = Control(IDC_TEMPLATE);
    BOOL filled = FALSE;
    ado::_ConnectionPtr connection = ApplicationConnection();
    // A name that is not a plain identifier is no template table.
    const bool missing =
        !IsPlainTableName(nameTable) ||
        (connection && !connection->GetDialect().ReportsMissingTables() &&
         !connection->TableExists(TemplateTableName(nameTable)));
    // The existence check runs only on a live connection whose dialect does not report missing
    // tables; other cases go straight to the query.
    if (missing) {
        Prompt().Message(kNoTemplates, {}, MessageIcon::None);
    } else {
        ControlItems items(templates);
        // "WHERE 1=1" lets the condition always start with AND, empty or as long as " AND Type=3
        // AND TypeTemplate=0".
        filled = FillComboFromSQL(items, "SELECT name_template FROM " + TemplateTableName(nameTable) + " WHERE 1=1" +
                                             condition,
                                  "name_template", nullptr, -1);
    }
    // With no templates, the list is emptied and disabled and the box unchecked, so Apply writes
    // an empty template name.
    if (!filled) {
        templates.enabled = false;
        templates.Clear();
        Check(IDC_USE_TEMPLATE, false);
        return;
    }
    templates.enabled = true;
    // The first template is chosen unless the link's stored name is listed. Apply clears
    // m_strTemplateName, so later reloads fall back to the first item.
    templates.selection = templates.GetCount() > 0 ? 0 : -1;
    if (const int at = templates.FindText(m_strTemplateName); at >= 0)
        templates.selection = at;
}

void CDocLinkPPModel::OnLinkDocument()
{
    // Linking a document and using a template exclude each other: the template list is enabled
    // only while the link box is enabled and unchecked.
    if (!Control(IDC_LINK_DOCUMENT).enabled)
        Enable(IDC_TEMPLATE, false);
    else
        Enable(IDC_TEMPLATE, !Checked(IDC_LINK_DOCUMENT));
    if (m_pTo && m_pTo->GetGenNewOperate())
        Enable(IDC_NEW_STATE, Checked(IDC_LINK_DOCUMENT));
}

void CDocLinkPPModel::OnUseTemplate()
{
    // A disabled check box leaves the list disabled too.
    Enable(IDC_TEMPLATE, Checked(IDC_USE_TEMPLATE) && Control(IDC_USE_TEMPLATE).enabled);
    // LoadTemplates may in turn disable the list and uncheck the box when it finds no templates.
    if (Checked(IDC_USE_TEMPLATE))
        LoadTemplates();
}

void CDocLinkPPModel::OnProcess()
{
    // Types are listed by full name where one is present. An empty list leaves no selection, so
    // OnNewDocType stores -1 and Apply then keeps the link's type.
    ControlItems types(Control(IDC_NEW_DOCTYPE));
    FillComboFromSQL(types,
                     "select case when FullNameDoc is null then NameDoc else FullNameDoc end as DocName, TypeDoc "
                     "from ProdDocType where type = " + Num(Control(IDC_PROCESS).SelectedData(-1)),
                     "DocName", "TypeDoc", -1);
    Control(IDC_NEW_DOCTYPE).selection = Control(IDC_NEW_DOCTYPE).GetCount() > 0 ? 0 : -1;
    OnNewDocType();
}

void CDocLinkPPModel::OnNewDocType()
{
    // Without a target (Init stopped early) there is nothing to refill.
    if (!m_pTo)
        return;
    m_nNewTypeDoc = Control(IDC_NEW_DOCTYPE).SelectedData(-1);
    SetModified();
    FillNewDocStates();
}

void CDocLinkPPModel::OnCommand(int id)
{
    // Of the four named boxes only the document-type change marks the page modified; all other
    // boxes mark it through the default case.
    switch (id) {
    case IDC_USE_TEMPLATE:
        OnUseTemplate();
        break;
    case IDC_LINK_DOCUMENT:
        OnLinkDocument();
        break;
    case IDC_PROCESS:
        OnProcess();
        break;
    case IDC_NEW_DOCTYPE:
        OnNewDocType();
        break;
    default:
        SetModified();
        break;
    }
}

bool CDocLinkPPModel::Apply()
{
    if (!m_pLink)
        return true;
    // Partial processing conflicts with components-only processing and with a new state whose
    // action builds or takes apart kits. Either conflict returns false before anything is written.
    // Example: an action of 0x400 meets kKitActions and is refused.
    if (Checked(IDC_PARTIAL)) {
        if (Checked(IDC_COMPONENTS_ONLY)) {
            Prompt().Message(kPartialWithComponents, "Предупреждение", MessageIcon::None);
            return false;
        }
        try {
            std::optional<std::int32_t> action;
            if (_ConnectionPtr connection = ApplicationConnection())
                action = ChartStore(connection).ReadStateAction(m_nCheckTypeDoc, m_pLink->GetLinkState());
            // No stored action, or a database error after its message, lets Apply go on.
            if (action && (*action & kKitActions)) {
                Prompt().Message(kPartialWithKits, "Предупреждение", MessageIcon::None);
                return false;
            }
        } catch (const _com_error& e) {
            ShowComError(e);
        }
    }
    // Snapshot of the six link fields Apply may change. Comparing it before and after sets
    // ChangedElement, so writing the same values reports no change.
    const auto values = [this] {
        return std::make_tuple(m_pLink->GetIsPartialProc(), m_pLink->GetIsConcurrent(), m_pLink->GetNewTypeDoc(),
                               m_pLink->GetLinkState(), m_pLink->GetMoveOptions(), m_pLink->GetNameTemplate());
    };
    const auto before = values();
    m_pLink->SetIsPartialProc(Checked(IDC_PARTIAL));
    m_pLink->SetIsConcurrent(Checked(IDC_CONCURRENT));
    // -1 means no type was chosen (empty type list), and the link keeps its type.
    if (m_nNewTypeDoc != -1)
        m_pLink->SetNewTypeDoc(m_nNewTypeDoc);
    m_pLink->SetLinkState(Control(IDC_NEW_STATE).SelectedData(-1));
    std::int32_t options = 0;
    // The reverse of the constructor's mapping: checked box kOptionBoxes[n] sets bit n.
    for (int bit = 0; bit < 8; ++bit)
        if (Checked(kOptionBoxes[bit]))
            options |= 1 << bit;
    m_pLink->SetMoveOptions(options);
    m_strTemplateName.clear();
    const ControlState& templates = Control(IDC_TEMPLATE);
    // A template name is written only while the box is checked and an item is selected; otherwise
    // the name is emptied.
    m_pLink->SetNameTemplate(templates.HasSelection() && Checked(IDC_USE_TEMPLATE) ? templates.SelectedText() : "");
    // The target state refreshes its type names after the link's document type may have changed.
    if (m_pTo)
        m_pTo->UpdateDocTypeNames();
    ChangedElement = before != values();
    return true;
}

CDocLinkPPActionModel::CDocLinkPPActionModel(CAWFLink* link, CODViewport* viewport, int grp)
    : m_pLink(link), m_pViewport(viewport), m_nGrp(grp)
{
    Control(IDC_ACTIONS).sorted = true;
    Enable(IDC_PROPERTIES, false);
    Enable(IDC_DELETE, false);
}

CAWFAction* CDocLinkPPActionModel::ActionAt(int i) const
{
    // The control map is read directly so the method can stay const. A missing list or an index
    // out of range gives null.
    const auto found = Controls().find(IDC_ACTIONS);
    if (found == Controls().end() || i < 0 || i >= found->second.GetCount())
        return nullptr;
    // Item data is the index into m_actions, not the list position, because the sorted list
    // reorders items.
    const auto index = static_cast<std::size_t>(found->second.data[static_cast<std::size_t>(i)]);
    return index < m_actions.size() ? m_actions[index] : nullptr;
}

void CDocLinkPPActionModel::FillList()
{
    ControlState& list = Control(IDC_ACTIONS);
    list.Clear();
    m_actions.clear();
    if (m_pLink) {
        CODComponentSet found;
        m_pLink->GetActions(found);
        ControlItems items(list);
        // Components that are not actions are skipped; each action's list item stores its vector
        // index.
        for (CODComponent* c : found)
            if (auto* action = dynamic_cast<CAWFAction*>(c)) {
                const int at = items.AddString(FirstLine(action->GetActionName()));
                items.SetItemData(at, static_cast<std::uint32_t>(m_actions.size()));
                m_actions.push_back(action);
            }
    }
    // The first action is selected and Properties enabled only when there is one; Delete and Add
    // are disabled in every case.
    if (list.GetCount() > 0) {
        list.selection = 0;
        Enable(IDC_PROPERTIES, true);
    }
    Enable(IDC_DELETE, false);
    Enable(IDC_ADD, false);
}

void CDocLinkPPActionModel::OnCommand(int id)
{
    if (id == IDC_PROPERTIES) {
        CAWFAction* action = ActionAt(Control(IDC_ACTIONS).selection);
        // Without a callback nothing happens. Only a result of 1, IDOK by the RunSheet comment,
        // refills the list, since the action's name may have changed.
        if (action && m_runSheet && m_runSheet(action) == 1) {
            FillList();
            SetModified();
        }
        return;
    }
    SetModified();
}

CDocLinkPPScriptModel::CDocLinkPPScriptModel(CAWFLink* link) : m_pLink(link)
{
    // With no link the script box starts empty.
    Control(IDC_SCRIPT).text = link ? link->GetFormulaScript() : std::string();
}

bool CDocLinkPPScriptModel::Apply()
{
    if (!m_pLink)
        return true;
    const std::string& text = Control(IDC_SCRIPT).text;
    // The change is judged before the script is written; the page is marked modified either way.
    ChangedElement = m_pLink->GetFormulaScript() != text;
    m_pLink->SetFormulaScript(text);
    SetModified();
    return true;
}

} // namespace tarnwick
