/*
 * Backs the create-state dialog and supplies catalogue helpers that other dialogs share.
 * CCreateStateDlgModel lists the states ChartStore reads for Grp and TypeDoc, minus those a
 * CAWFState element on the chart already carries. It keeps m_entries in the list box's order,
 * holds the chosen state in m_strState and m_nState, and runs add, rename and delete as SQL on
 * ProdDocState, refilling the list after each. The free helpers gate those commands on read-only
 * mode and run a statement that shows its own COM errors.
 */
#include "editor/dialogs/core/createstate.h"

#include "editor/app/core/editorcore.h"
#include "editor/app/core/editorprompt.h"

#include "charts/documents/core/chartstore.h"
#include "charts/documents/core/diagrammodel.h"
#include "charts/elements/core/awfelements.h"
#include "charts/shell/core/chartshell.h"

namespace tarnwick {

using namespace ado;

// RefuseCatalogEdit shows this as a warning whenever read-only mode blocks a catalogue edit.
const char* const kReadOnlyCatalogMessage = "Режим \"только чтение\", изменения не будут сохранены";

namespace {

// Mode values handed to INameDialog::AskName, one for each command that asks for a name.
constexpr unsigned kModeRename = 1;
constexpr unsigned kModeDelete = 2;
constexpr unsigned kModeAdd = 9;

} // namespace

// Returns true, after warning the user, while g_bReadOnlyMode is set. Add, rename and delete call
// this first, so no statement runs in read-only mode.
bool RefuseCatalogEdit()
{
    if (!g_bReadOnlyMode)
        return false;
    Prompt().Message(kReadOnlyCatalogMessage, {}, MessageIcon::Warning);
    return true;
}

// Add needs write mode; rename and delete also need an entry to act on; reread is always offered;
// any other id is refused. Example: read-only off and an empty list make add true and rename
// false.
bool CatalogCommandEnabled(int id, bool hasEntries)
{
    switch (id) {
    case ID_CATALOG_ADD:
        return !g_bReadOnlyMode;
    case ID_CATALOG_RENAME:
    case ID_CATALOG_DELETE:
        return !g_bReadOnlyMode && hasEntries;
    case ID_CATALOG_REREAD:
        return true;
    default:
        return false;
    }
}

bool ExecuteCatalogStatement(const std::string& sql, const std::string& noRowError, const char* table)
{
    CTarnwickAppCore* app = CTarnwickAppCore::Instance();
    // Without an app instance or a connection the statement is skipped and false is returned, with
    // no message.
    _ConnectionPtr connection = app ? app->ConnectDB(FALSE) : nullptr;
    if (!connection)
        return false;
    try {
        std::int64_t affected = 0;
        connection->Execute(sql, &affected, adCmdText);
        // An empty noRowError accepts any count, so an update or delete that matches nothing still
        // succeeds. Otherwise a count below one becomes a _com_error naming table, and the catch
        // below shows it like any driver error.
        if (!noRowError.empty() && affected < 1)
            throw _com_error(E_FAIL, noRowError, table);
        return true;
    } catch (const _com_error& e) {
        ShowComError(e);
        return false;
    }
}

CCreateStateDlgModel::CCreateStateDlgModel(std::int32_t grp, std::int32_t typeDoc, CTarnwickModel* model,
                                           INameDialog& names)
    : Grp(grp), TypeDoc(typeDoc), m_pModel(model), m_names(names)
{
}

// With no model, nothing counts as being on the chart. Otherwise every component is scanned for a
// CAWFState with the same number.
bool CCreateStateDlgModel::OnChart(std::int16_t state) const
{
    if (!m_pModel)
        return false;
    CODComponentSet* components = m_pModel->GetComponents();
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* s = dynamic_cast<CAWFState*>(components->GetAt(i)); s && s->GetState() == state)
            return true;
    return false;
}

void CCreateStateDlgModel::FillList(IItemList& list)
{
    // Clearing the list, the entries and the selection first keeps m_entries index for index with
    // the list box.
    list.ResetContent();
    m_entries.clear();
    m_nSelection = -1;
    try {
        if (_ConnectionPtr connection = ApplicationConnection())
            ChartStore(connection).ReadStatesOffChart(Grp, TypeDoc, [&](std::int16_t state, const std::string& name) {
                // States already on the chart are left out of the list.
                if (OnChart(state))
                    return;
                const int index = list.AddString(name);
                list.SetItemData(index, static_cast<std::uint16_t>(state));
                // Inserting at the index AddString returns keeps m_entries in the list's order
                // when the list sorts itself. Example: with "B" at 0, an "A" placed at 0 goes in
                // front of it.
                m_entries.insert(m_entries.begin() + index, {name, state});
            });
    } catch (const _com_error& e) {
        ShowComError(e);
    }
    // The first entry is preselected, and OnSelChange copies it into m_strState and m_nState. With
    // no entries, OnSelChange resets them to empty and 0 and the selection to -1.
    if (!m_entries.empty())
        Select(list, 0);
    OnSelChange(m_nSelection);
}

void CCreateStateDlgModel::Select(IItemList& list, int index)
{
    m_nSelection = index;
    list.SetCurSel(index);
}

void CCreateStateDlgModel::OnSelChange(int index)
{
    if (m_entries.empty()) {
        m_nSelection = -1;
        m_strState.clear();
        m_nState = 0;
        return;
    }
    // An out-of-range index on a non-empty list leaves the previous choice untouched.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    m_nSelection = index;
    m_strState = m_entries[static_cast<std::size_t>(index)].first;
    m_nState = m_entries[static_cast<std::size_t>(index)].second;
}

bool CCreateStateDlgModel::OnOK()
{
    // Without a valid selection, returning false keeps the dialog open. The refresh makes
    // m_strState and m_nState match the row being confirmed.
    if (m_nSelection < 0 || m_nSelection >= static_cast<int>(m_entries.size()))
        return false;
    OnSelChange(m_nSelection);
    return true;
}

bool CCreateStateDlgModel::CommandEnabled(int id) const { return CatalogCommandEnabled(id, !m_entries.empty()); }

bool CCreateStateDlgModel::OnCommand(int id, IItemList& list)
{
    // RunCatalogCommand routes the catalogue ids to the add, rename, delete and refill handlers.
    return RunCatalogCommand(*this, id, list, &CCreateStateDlgModel::OnAdd, &CCreateStateDlgModel::OnRename, &CCreateStateDlgModel::OnDelete,
                             &CCreateStateDlgModel::FillList);
}

// Proposes one more than the group's highest State. It returns 1 when the group has no states (MAX
// gives NULL) or the query fails, and a failure is also shown. Example: states 1, 2 and 7 give 8.
std::int16_t CCreateStateDlgModel::NextStateNumber() const
{
    try {
        _RecordsetPtr rs = OpenAppReader("SELECT MAX(State)as newnom FROM ProdDocState WHERE Grp=" +
                                         std::to_string(Grp));
        if (rs && !rs->IsEOF()) {
            _variant_t top = rs->GetCollect("newnom");
            if (top.vt != VT_NULL)
                return static_cast<std::int16_t>(top.ToShort() + 1);
        }
    } catch (const _com_error& e) {
        ShowComError(e);
    }
    return 1;
}

bool CCreateStateDlgModel::Execute(const std::string& sql, bool mustTouchARow)
{
    // Only the insert asks for a touched row, and its message then carries the statement text.
    return ExecuteCatalogStatement(sql, mustTouchARow ? "the statement changed no row: " + sql : std::string(),
                                   "ProdDocState");
}

// Compares exactly, including case, and returns the first match or -1.
int CCreateStateDlgModel::Find(const std::string& name) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].first == name)
            return static_cast<int>(i);
    return -1;
}

void CCreateStateDlgModel::OnAdd(IItemList& list)
{
    if (RefuseCatalogEdit())
        return;
    // After a failed insert the loop asks again and recomputes the number each time. Cancel ends
    // it with nothing changed.
    for (;;) {
        const std::int16_t number = NextStateNumber();
        std::string name, fullName;
        if (m_names.AskName(nullptr, kModeAdd, name, fullName) != IDOK)
            return;
        if (!Execute("INSERT INTO ProdDocState (Grp,State,NameState) VALUES (" + std::to_string(Grp) + "," +
                         std::to_string(number) + ",'" + SqlQuote(name) + "')",
                     true))
            continue;
        // The refill leaves the new state out if it is already on the chart. When it is listed, it
        // is reselected by its exact name.
        FillList(list);
        if (int found = Find(name); found >= 0)
            Select(list, found);
        OnSelChange(m_nSelection);
        return;
    }
}

void CCreateStateDlgModel::OnDelete(IItemList& list)
{
    if (RefuseCatalogEdit() || m_entries.empty())
        return;
    std::string name, fullName;
    // The selected state's name is shown for confirmation, and only IDOK deletes. The row is
    // addressed by Grp and m_nState, not by name.
    if (m_names.AskName(m_strState.c_str(), kModeDelete, name, fullName) != IDOK)
        return;
    if (!Execute("DELETE FROM ProdDocState WHERE Grp=" + std::to_string(Grp) + " AND State=" +
                     std::to_string(m_nState),
                 false))
        return;
    // After a delete the refill moves the selection to the first remaining entry.
    FillList(list);
    OnSelChange(m_nSelection);
}

void CCreateStateDlgModel::OnRename(IItemList& list)
{
    if (RefuseCatalogEdit() || m_entries.empty())
        return;
    std::string name, fullName;
    if (m_names.AskName(m_strState.c_str(), kModeRename, name, fullName) != IDOK)
        return;
    // Only NameState changes; the state keeps its number, so elements that use it still match.
    if (!Execute("UPDATE ProdDocState SET NameState='" + SqlQuote(name) + "' WHERE Grp=" + std::to_string(Grp) +
                     " AND State=" + std::to_string(m_nState),
                 false))
        return;
    FillList(list);
    // Reselects the renamed state by its new name when it is listed.
    if (int found = Find(name); found >= 0)
        Select(list, found);
    OnSelChange(m_nSelection);
}

} // namespace tarnwick
