/*
 * Models two selection dialogs over catalogue tables. CProcessSelectDlgModel lists a group's
 * ProdTypeOperate operations that have no MainTypeOperate row, and CSelectDocDlgModel lists the
 * document types ChartStore reads as unfiled for an operation. Both build on CSelectListModel,
 * which reads rows, sorts them without regard to case, mirrors them in m_entries in the list box's
 * order and tracks the selection. Each add, rename and delete passes RefuseCatalogEdit, asks
 * through a name or process dialog, runs one SQL statement and refills the list, reselecting by
 * name. TakeSelection, OnSelChange and CurrentSelection copy the selected entry into the fields
 * the statements and callers read.
 */
#include "editor/dialogs/core/selectdlgmodel.h"

#include "editor/app/core/editorcore.h"
#include "editor/app/core/editorprompt.h"
#include "editor/trees/core/processtree.h"

#include "charts/documents/core/chartstore.h"
#include "charts/shell/core/chartshell.h"
#include "winapi/text.h"

#include <algorithm>

namespace tarnwick {

using namespace ado;

namespace {

// CAddState's modes for a document type and for a process.
constexpr unsigned kModeAddDocument = 3;
constexpr unsigned kModeRenameDocument = 4;
constexpr unsigned kModeDeleteDocument = 5;
constexpr unsigned kModeRenameProcess = 7;
constexpr unsigned kModeDeleteProcess = 8;

// own wording
constexpr const char* kNoRowAdded = "Запись не добавлена";

} // namespace

// Example: "apple" sorts before "Banana" because case is ignored. "ABC" and "abc" compare equal
// without case, so the byte comparison decides and "ABC" comes first.
bool SortsBefore(const std::string& a, const std::string& b)
{
    if (const int order = winapi::Utf8CompareNoCase(a, b); order != 0)
        return order < 0;
    return a < b;
}

// Both sides are folded, and the scan returns the first match in list order. An empty prefix
// matches entry 0 of any non-empty list.
int FindPrefix(const std::vector<SelectEntry>& sorted, const std::string& prefix)
{
    const std::string key = winapi::Utf8Fold(prefix);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (winapi::Utf8Fold(sorted[i].text).starts_with(key))
            return static_cast<int>(i);
    return -1;
}

bool CSelectListModel::CommandEnabled(int id) const { return CatalogCommandEnabled(id, !m_entries.empty()); }

void CSelectListModel::Clear(IItemList& list)
{
    list.ResetContent();
    m_entries.clear();
    m_nSelection = -1;
}

void CSelectListModel::Show(IItemList& list, std::vector<SelectEntry> rows)
{
    // Sorting first hands the rows over in the order a sorted list box would give them.
    // stable_sort keeps the read order of texts that are byte-for-byte equal.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SelectEntry& a, const SelectEntry& b) { return SortsBefore(a.text, b.text); });
    for (SelectEntry& row : rows) {
        // A list that sorts by itself gives the place it chose.
        const int index = list.AddString(row.text);
        list.SetItemData(index, row.data);
        // The clamp keeps the insert inside m_entries. Example: an index of 5 with 3 entries
        // appends, and a negative index inserts at the front.
        m_entries.insert(m_entries.begin() + std::clamp(index, 0, static_cast<int>(m_entries.size())),
                         std::move(row));
    }
}

void CSelectListModel::Fill(IItemList& list, const std::string& sql, SelectEntry (*entryOf)(_RecordsetPtr& rs))
{
    Fill(list, [&](const _ConnectionPtr& connection, std::vector<SelectEntry>& rows) {
        _RecordsetPtr rs = OpenReader(connection, sql);
        // entryOf turns each row into one entry until the reader reaches EOF.
        for (; !rs->IsEOF(); rs->MoveNext())
            rows.push_back(entryOf(rs));
    });
}

void CSelectListModel::Fill(IItemList& list,
                            const std::function<void(const _ConnectionPtr&, std::vector<SelectEntry>&)>& read)
{
    // The list is cleared before reading. If the read throws, the rows gathered before the error
    // are still shown.
    Clear(list);
    std::vector<SelectEntry> rows;
    try {
        if (_ConnectionPtr connection = ApplicationConnection())
            read(connection, rows);
    } catch (const _com_error& e) {
        ShowComError(e);
    }
    Show(list, std::move(rows));
    // The first entry is preselected; an empty list leaves the selection at -1.
    if (!m_entries.empty())
        Select(list, 0);
}

void CSelectListModel::Select(IItemList& list, int index)
{
    m_nSelection = index;
    list.SetCurSel(index);
}

int CSelectListModel::FindExact(const std::string& text) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].text == text)
            return static_cast<int>(i);
    return -1;
}

bool CSelectListModel::Execute(const std::string& sql, bool mustAddARow, const char* table)
{
    // Only inserts ask for an added row, and a miss is reported with kNoRowAdded and the table
    // name.
    return ExecuteCatalogStatement(sql, mustAddARow ? kNoRowAdded : "", table);
}

CProcessSelectDlgModel::CProcessSelectDlgModel(std::int16_t grp, const std::string& groupName, INameDialog& names,
                                               IAddProcessDialog& processes)
    : m_nGrp(grp), m_strGroupName(groupName), m_names(names), m_processes(processes)
{
}

void CProcessSelectDlgModel::FillList(IItemList& list)
{
    // By number, not by the group's name: two groups may share a name.
    Fill(list,
         "SELECT p.Grp, p.Type, p.NameOperate FROM ProdTypeOperate p WHERE p.Grp = " + std::to_string(m_nGrp) +
             " AND NOT EXISTS(SELECT * FROM MainTypeOperate m WHERE m.Grp = p.Grp AND m.Type = p.Type)",
         [](_RecordsetPtr& rs) {
             // Grp and Type are packed into the item data so that TakeSelection can recover both
             // from the selected entry.
             const std::int16_t grp = rs->GetCollect("Grp").ToShort();
             const std::int16_t type = rs->GetCollect("Type").ToShort();
             return SelectEntry{GetFieldValueString(rs, "NameOperate", "").ToString(),
                                static_cast<std::uint32_t>(PackProcessWord(grp, type))};
         });
}

void CProcessSelectDlgModel::TakeSelection(int index)
{
    // An out-of-range index, including -1 from an empty list, is ignored, and the previous m_nGrp,
    // m_nType and texts remain.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    m_nSelection = index;
    const SelectEntry& entry = m_entries[static_cast<std::size_t>(index)];
    m_dwSelected = entry.data;
    std::int16_t grp = 0, type = 0;
    // m_nGrp is overwritten from the entry. It matches the filter's group, because FillList reads
    // only rows of m_nGrp.
    UnpackProcessWord(static_cast<std::int32_t>(entry.data), grp, type);
    m_nGrp = grp;
    m_nType = type;
    m_strSelected = entry.text;
}

void CProcessSelectDlgModel::Reread(IItemList& list)
{
    FillList(list);
    // FillList leaves the selection at 0, or at -1 when nothing is listed. In that case
    // TakeSelection changes nothing.
    TakeSelection(m_nSelection);
}

bool CProcessSelectDlgModel::OnOK(int index)
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return false;
    TakeSelection(index);
    return true;
}

bool CProcessSelectDlgModel::OnCommand(int id, IItemList& list)
{
    // Each catalogue id gets its own handler. Unknown ids return false so that the caller can
    // handle them.
    switch (id) {
    case ID_CATALOG_ADD:
        AddOperation(list);
        return true;
    case ID_CATALOG_RENAME:
        RenameOperation(list);
        return true;
    case ID_CATALOG_DELETE:
        DeleteOperation(list);
        return true;
    case ID_CATALOG_REREAD:
        Reread(list);
        return true;
    default:
        return false;
    }
}

// Builds an INSERT ... SELECT that leaves Type for the table to assign. Example: group 4, base
// type 2, no kind chosen, code X, name Y gives "... SELECT
// 4,Kind,'X',NameGrp,FullNameGrp,'Y',NameTable,NameScript,Color FROM ProdTypeOperate WHERE Grp=4
// AND Type=2 LIMIT 1". If the source row is missing, no row is added.
std::string CProcessSelectDlgModel::InsertStatement(const ProcessInput& input) const
{
    const std::string grp = std::to_string(m_nGrp);
    std::string sql = "INSERT INTO ProdTypeOperate (Grp,Kind,Code,NameGrp,FullNameGrp,NameOperate,NameTable,"
                      "NameScript,Color) SELECT " + grp + ",";
    if (input.baseType >= 0) {
        // Modelled on the base operation: its kind unless one was chosen.
        sql += (input.kindChoice ? std::to_string(input.moveKind) : std::string("Kind")) + ",'" +
               SqlQuote(input.code) + "',NameGrp,FullNameGrp,'" + SqlQuote(input.name) +
               "',NameTable,NameScript,Color FROM ProdTypeOperate WHERE Grp=" + grp +
               " AND Type=" + std::to_string(input.baseType);
    } else {
        // The group's first operation takes its names from the group's own row.
        sql += std::to_string(input.kindChoice ? input.moveKind : 0) + ",'" + SqlQuote(input.code) +
               "',NameGrp,FullNameGrp,'" + SqlQuote(input.name) +
               "',NULL,NULL,NULL FROM ProdGroupOperate WHERE Grp=" + grp;
    }
    // LIMIT 1 keeps the insert to a single row even when the source query matches several.
    return sql + " LIMIT 1";
}

void CProcessSelectDlgModel::AddOperation(IItemList& list)
{
    if (RefuseCatalogEdit())
        return;
    ProcessInput input;
    // The first prompt is shown fresh. After a failed insert, retry is true and the dialog shows
    // the previous input again.
    for (bool retry = false;; retry = true) {
        // With no operation selected (m_nType still -1), 0 is offered as the base type.
        if (m_processes.AskProcess(static_cast<std::int16_t>(m_nGrp), m_nType < 0 ? 0 : m_nType, m_strGroupName,
                                   retry, input) != IDOK)
            return;
        if (Execute(InsertStatement(input), true, "ProdTypeOperate"))
            break;
    }
    // The new operation is reselected by the first entry that begins with its name.
    RereadAt(list, input.name);
}

void CProcessSelectDlgModel::RenameOperation(IItemList& list)
{
    if (RefuseCatalogEdit() || m_entries.empty())
        return;
    std::string name, fullName;
    if (m_names.AskName(m_strSelected.c_str(), kModeRenameProcess, name, fullName) != IDOK)
        return;
    // The row is addressed by the m_nGrp and m_nType that the last TakeSelection stored.
    if (!Execute("UPDATE ProdTypeOperate SET NameOperate='" + SqlQuote(name) + "' WHERE Grp=" +
                     std::to_string(m_nGrp) + " AND Type=" + std::to_string(m_nType),
                 false, "ProdTypeOperate"))
        return;
    RereadAt(list, name);
}

void CProcessSelectDlgModel::RereadAt(IItemList& list, const std::string& name)
{
    FillList(list);
    // Example: renaming to "Cut" selects the first sorted entry whose folded text begins with
    // "cut". If none matches, the first entry stays selected.
    if (const int found = FindPrefix(m_entries, name); found >= 0)
        Select(list, found);
    TakeSelection(m_nSelection);
}

void CProcessSelectDlgModel::DeleteOperation(IItemList& list)
{
    if (RefuseCatalogEdit() || m_entries.empty())
        return;
    std::string name, fullName;
    if (m_names.AskName(m_strSelected.c_str(), kModeDeleteProcess, name, fullName) != IDOK)
        return;
    // The row is deleted by group and type, not by the name the user confirmed.
    if (!Execute("DELETE FROM ProdTypeOperate WHERE Grp=" + std::to_string(m_nGrp) + " AND Type=" +
                     std::to_string(m_nType),
                 false, "ProdTypeOperate"))
        return;
    // After the refill the selection moves to the first remaining entry.
    FillList(list);
    TakeSelection(m_nSelection);
}

CSelectDocDlgModel::CSelectDocDlgModel(std::int16_t type, std::int16_t grp, INameDialog& names)
    : Type(type), Grp(grp), m_names(names)
{
}

void CSelectDocDlgModel::FillList(IItemList& list)
{
    Fill(list, [this](const _ConnectionPtr& connection, std::vector<SelectEntry>& rows) {
        // Each unfiled document type becomes an entry whose item data is its TypeDoc.
        ChartStore(connection).ReadUnfiledDocTypes(Type, Grp, [&](const std::string& name, std::int32_t typeDoc) {
            rows.push_back({name, static_cast<std::uint32_t>(typeDoc)});
        });
    });
}

void CSelectDocDlgModel::OnSelChange(int index)
{
    // An out-of-range index leaves m_nTypeDoc as it was.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    m_nSelection = index;
    m_nTypeDoc = static_cast<std::int32_t>(m_entries[static_cast<std::size_t>(index)].data);
}

void CSelectDocDlgModel::Reread(IItemList& list)
{
    FillList(list);
    OnSelChange(m_nSelection);
}

bool CSelectDocDlgModel::CurrentSelection()
{
    // Reads m_nSelection rather than the list box, so the model's own selection decides.
    if (m_nSelection < 0 || m_nSelection >= static_cast<int>(m_entries.size()))
        return false;
    const SelectEntry& entry = m_entries[static_cast<std::size_t>(m_nSelection)];
    m_nTypeDoc = static_cast<std::int32_t>(entry.data);
    m_strName = entry.text;
    return true;
}

bool CSelectDocDlgModel::OnOK(int index)
{
    // Without a chosen entry the caller would file TypeDoc 0.
    OnSelChange(index);
    // The index is checked after OnSelChange, which ignores an invalid index. Returning false
    // keeps the dialog open.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return false;
    return CurrentSelection();
}

bool CSelectDocDlgModel::OnCommand(int id, IItemList& list)
{
    return RunCatalogCommand(*this, id, list, &CSelectDocDlgModel::OnAdd, &CSelectDocDlgModel::OnRename, &CSelectDocDlgModel::OnDelete,
                             &CSelectDocDlgModel::Reread);
}

void CSelectDocDlgModel::OnAdd(IItemList& list)
{
    if (RefuseCatalogEdit())
        return;
    std::string name, fullName;
    for (;;) {
        // name and fullName live outside the loop, so a retry after a failed insert keeps what was
        // entered. The insert adds no row when the operation has no ProdTypeOperate row, and the
        // user is asked again.
        if (m_names.AskName(nullptr, kModeAddDocument, name, fullName) != IDOK)
            return;
        // The new row copies the operation's columns; the table numbers it.
        if (Execute("INSERT INTO ProdDocType (Type,Grp,NameDoc,NameOperate,NameTable,NameScript,FullNameDoc) SELECT " +
                        std::to_string(Type) + "," + std::to_string(Grp) + ",'" + SqlQuote(name) +
                        "', NameOperate, NameTable, NameScript,'" + SqlQuote(fullName) +
                        "' FROM ProdTypeOperate WHERE Type=" + std::to_string(Type) + " AND Grp=" +
                        std::to_string(Grp),
                    true, "ProdDocType"))
            break;
    }
    // The new document type is reselected by its exact name.
    RereadAt(list, name);
}

void CSelectDocDlgModel::OnRename(IItemList& list)
{
    // CurrentSelection refreshes m_nTypeDoc and m_strName, and the command stops when nothing is
    // selected.
    if (RefuseCatalogEdit() || !CurrentSelection())
        return;
    std::string name, fullName;
    if (m_names.AskName(m_strName.c_str(), kModeRenameDocument, name, fullName) != IDOK)
        return;
    // Both the short and the full name are replaced, and the row is addressed by Grp, Type and
    // TypeDoc.
    if (!Execute("UPDATE ProdDocType SET NameDoc='" + SqlQuote(name) + "', FullNameDoc='" + SqlQuote(fullName) +
                     "' WHERE Grp=" + std::to_string(Grp) + " AND Type=" + std::to_string(Type) +
                     " AND TypeDoc=" + std::to_string(m_nTypeDoc),
                 false, "ProdDocType"))
        return;
    RereadAt(list, name);
}

void CSelectDocDlgModel::RereadAt(IItemList& list, const std::string& name)
{
    FillList(list);
    // The match is exact, including case, unlike the prefix search used for operations.
    if (const int found = FindExact(name); found >= 0)
        Select(list, found);
    OnSelChange(m_nSelection);
}

void CSelectDocDlgModel::OnDelete(IItemList& list)
{
    if (RefuseCatalogEdit() || !CurrentSelection())
        return;
    std::string name, fullName;
    if (m_names.AskName(m_strName.c_str(), kModeDeleteDocument, name, fullName) != IDOK)
        return;
    // The row is deleted by Grp, Type and m_nTypeDoc; afterwards the selection moves to the first
    // remaining entry.
    if (!Execute("DELETE FROM ProdDocType WHERE Grp=" + std::to_string(Grp) + " AND Type=" + std::to_string(Type) +
                     " AND TypeDoc=" + std::to_string(m_nTypeDoc),
                 false, "ProdDocType"))
        return;
    FillList(list);
    OnSelChange(m_nSelection);
}

} // namespace tarnwick
