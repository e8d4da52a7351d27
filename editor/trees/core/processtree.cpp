/*
 * Keeps the navigation tree's logic apart from any widget. CMemoryTreeItems stores items in a map
 * keyed by id. CBaseTreeLogic works on the tree's items through m_items, answering fill, expand,
 * label-edit, context-menu and command callbacks. CTreeAWFLogic turns this into a catalogue of
 * groups, processes and document types that it reads from and writes to the database, packing a
 * process's group and type into one 32-bit data word; its edits go through ITreeDialogs, and the
 * host opens, closes, retitles or discards charts. CreateTreeLogic picks the logic for a tree
 * class, and CLabelClicks tells a slow second click that edits a label from a double click that
 * opens.
 */
#include "editor/trees/core/processtree.h"

#include "editor/trees/core/departmenttree.h"

#include "editor/dialogs/core/createstate.h"
#include "editor/app/core/dbutil.h"
#include "editor/app/core/editorprompt.h"

#include "ado/command.h"
#include "charts/documents/core/chartstore.h"
#include "charts/documents/core/diagrammodel.h"
#include "charts/elements/core/awfelements.h"
#include "resources/tarnwick/tarnwickstrings.h"

#include <algorithm>
#include <map>

namespace tarnwick {

using namespace ado;

CMemoryTreeItems::CMemoryTreeItems()
{
    // Entry 1 exists from the start so that it can be a parent in AppendItem; m_next must begin
    // above 1, or the first append would overwrite it.
    m_items[1] = Item{};
}

CMemoryTreeItems::Item& CMemoryTreeItems::at(TreeItem item)
{
    auto it = m_items.find(item);
    // An unknown or deleted id throws std::out_of_range, so every accessor below throws rather
    // than creating an entry the way operator[] would.
    if (it == m_items.end())
        throw std::out_of_range("no such tree item");
    return it->second;
}

TreeItem CMemoryTreeItems::AppendItem(TreeItem parent, const std::string& text, int image, std::int32_t data,
                                      bool hasChildren)
{
    Item& p = at(parent);
    // Ids only count up and are never handed out again after a delete, so a deleted id stays
    // unknown.
    const TreeItem id = m_next++;
    p.children.push_back(id);
    // A new item is collapsed and has no children; hasChildren only marks that children may be
    // read later.
    m_items[id] = Item{parent, text, image, data, hasChildren, false, {}};
    return id;
}

std::string CMemoryTreeItems::GetItemText(TreeItem item) { return at(item).text; }
void CMemoryTreeItems::SetItemText(TreeItem item, const std::string& text) { at(item).text = text; }
int CMemoryTreeItems::GetItemImage(TreeItem item) { return at(item).image; }
std::int32_t CMemoryTreeItems::GetItemData(TreeItem item) { return at(item).data; }
TreeItem CMemoryTreeItems::GetItemParent(TreeItem item) { return at(item).parent; }
std::vector<TreeItem> CMemoryTreeItems::GetChildren(TreeItem item) { return at(item).children; }
bool CMemoryTreeItems::HasChildrenMark(TreeItem item) { return at(item).hasChildren; }
bool CMemoryTreeItems::IsExpanded(TreeItem item) { return at(item).expanded; }

void CMemoryTreeItems::Expand(TreeItem item)
{
    Item& i = at(item);
    // An item with no children and no mark cannot expand, so a leaf never reports itself as
    // expanded.
    if (i.children.empty() && !i.hasChildren)
        return;
    i.expanded = true;
}

void CMemoryTreeItems::DeleteItem(TreeItem item)
{
    // The root is never removed; DeleteAllItems empties it instead.
    if (item == GetRootItem())
        return;
    // The child list is copied because each recursive delete erases its own id from the list being
    // walked.
    for (TreeItem child : std::vector<TreeItem>(at(item).children))
        DeleteItem(child);
    // The parent is looked up before the entry is erased, because at() would throw afterwards.
    auto& siblings = at(at(item).parent).children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    m_items.erase(item);
    // Selection and label editing are cleared so that no later call works on an id that is gone.
    if (m_selection == item)
        m_selection = 0;
    if (m_editing == item)
        m_editing = 0;
}

void CMemoryTreeItems::DeleteAllItems()
{
    // The copy is needed for the same reason as in DeleteItem; the root itself stays, with no
    // children.
    for (TreeItem child : std::vector<TreeItem>(at(GetRootItem()).children))
        DeleteItem(child);
}

std::int32_t PackProcessWord(std::int16_t grp, std::int16_t type)
{
    // The group goes in the low 16 bits and the type in the high 16, each cast through uint16_t so
    // that a negative value cannot sign-extend over the other half: grp 5 and type 3 give
    // 0x00030005 = 196613, and grp -1 with type 0 gives 0x0000FFFF = 65535.
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(grp) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(type)) << 16));
}

void UnpackProcessWord(std::int32_t word, std::int16_t& grp, std::int16_t& type)
{
    const auto bits = static_cast<std::uint32_t>(word);
    // This is the inverse of PackProcessWord: 196613 gives back grp 5 and type 3, and 65535 gives
    // grp -1 and type 0.
    grp = static_cast<std::int16_t>(bits & 0xFFFF);
    type = static_cast<std::int16_t>(bits >> 16);
}

_ConnectionPtr CBaseTreeLogic::Connection()
{
    CTarnwickAppCore* app = CTarnwickAppCore::Instance();
    // With no application instance, callers get a null connection and treat it as having no
    // database.
    return app ? app->ConnectDB(FALSE) : nullptr;
}

int CBaseTreeLogic::AppendRowItems(_RecordsetPtr& rs, TreeItem parent, const char* textColumn,
                                   const char* dataColumn, std::int32_t dataIfNull, int image, bool hasChildren)
{
    int count = 0;
    // count is the number of rows appended; a null data column gives dataIfNull, a null text
    // column gives an empty label, and the recordset is closed once it is read.
    for (; !rs->IsEOF(); rs->MoveNext(), ++count) {
        const std::string text = GetFieldValueString(rs, textColumn, "");
        m_items.AppendItem(parent, text, image, GetFieldValueLong(rs, dataColumn, dataIfNull).ToLong(), hasChildren);
    }
    rs->Close();
    return count;
}

bool CBaseTreeLogic::FillRoot(TreeItem root, const _ConnectionPtr& connection, const std::function<int()>& fill)
{
    // Without a connection the fill never runs, and false is returned without a message.
    if (!connection)
        return false;
    try {
        // The root expands only when fill reported rows. After a COM error a message is shown and
        // false returned, and items appended before the error stay.
        if (fill() > 0)
            m_items.Expand(root);
    } catch (const _com_error& e) {
        ShowComError(e);
        return false;
    }
    return true;
}

TreeItem CBaseTreeLogic::AppendDataSourceRoot()
{
    CTarnwickAppCore* app = CTarnwickAppCore::Instance();
    const std::string dsn = app ? app->DataSourceName() : std::string();
    // The label is the data-source name followed by " [DSN]"; with no application instance it is
    // just " [DSN]".
    return m_items.AppendItem(m_items.GetRootItem(), dsn + " [DSN]", IMAGE_DSN, 0);
}

bool CBaseTreeLogic::FillTree()
{
    // The base tree shows only the data-source root.
    AppendDataSourceRoot();
    return true;
}

bool CBaseTreeLogic::FillChildren(TreeItem) { return true; }
TreeMenu CBaseTreeLogic::GetItemMenu(TreeItem) { return {}; }
bool CBaseTreeLogic::RenameItem(TreeItem, const std::string&) { return false; }
void CBaseTreeLogic::OpenItemFromDB(TreeItem) {}
void CBaseTreeLogic::OpenItemFromFile(TreeItem) {}
bool CBaseTreeLogic::IsDiagramItem(TreeItem) { return false; }
std::string CBaseTreeLogic::GetTreeTitle() { return res::LoadString(res::IDS_TREE_UNDEFINED); }
bool CBaseTreeLogic::UpdateEditCommand(int) { return false; }

bool CBaseTreeLogic::OnItemExpanding(TreeItem item)
{
    // An item that already has children is not read again; only an empty item goes to
    // FillChildren.
    if (!m_items.GetChildren(item).empty())
        return true;
    return FillChildren(item);
}

bool CBaseTreeLogic::OnItemActivated(TreeItem item)
{
    // A false result tells the caller that the activation was not used.
    if (!item || !IsDiagramItem(item))
        return false;
    OpenItemFromDB(item);
    return true;
}

bool CBaseTreeLogic::OnBeginLabelEdit(TreeItem item)
{
    // Any real item may start a label edit outside read-only mode; RenameItem decides whether the
    // new name is stored.
    return item != 0 && !g_bReadOnlyMode;
}

bool CBaseTreeLogic::OnEndLabelEdit(TreeItem item, const std::string& text, bool cancelled)
{
    // The item may have gone while its label was edited.
    if (cancelled || !item || !m_items.IsValid(item))
        return false;
    // An edit left empty, or holding only blanks, keeps the old name: no row gets a blank name.
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return false;
    // The text goes on exactly as typed, with any leading or trailing blanks.
    return RenameItem(item, text);
}

TreeMenu CBaseTreeLogic::OnContextMenu(TreeItem hit, bool onLabel)
{
    // A right-click on a label selects that item. Anywhere else the selection is cleared and the
    // menu is asked for item 0.
    if (onLabel && hit) {
        m_items.SelectItem(hit);
    } else {
        m_items.SelectItem(0);
        hit = onLabel ? hit : 0;
    }
    return GetItemMenu(hit);
}

void CBaseTreeLogic::Reread()
{
    _ConnectionPtr connection = Connection();
    // A missing or closed connection leaves the current items in place instead of emptying the
    // tree.
    if (!connection || connection->GetState() == adStateClosed)
        return;
    // Every item, the data-source root included, is dropped and rebuilt, so the expansion of
    // earlier items is lost.
    m_items.DeleteAllItems();
    FillTree();
}

bool CBaseTreeLogic::OnCommand(int id)
{
    // Nothing that changes the catalogue runs while a label is being edited.
    const bool editing = m_items.IsEditingLabel();
    // Each listed id returns true as handled, even when a label edit blocks the action or nothing
    // is selected.
    switch (id) {
    case ID_TREE_REREAD:
    case ID_REREAD_PROCESS_TREE:
        Reread();
        return true;
    case ID_TREE_LOAD_FROM_DB:
        // The load commands act only on a selected diagram item; the base IsDiagramItem is always
        // false, so in the base tree they do nothing.
        if (TreeItem item = m_items.GetSelection(); item && IsDiagramItem(item))
            OpenItemFromDB(item);
        return true;
    case ID_TREE_LOAD_FROM_FILE:
        if (TreeItem item = m_items.GetSelection(); item && IsDiagramItem(item))
            OpenItemFromFile(item);
        return true;
    case ID_ADD_GROUP:
        if (!editing)
            AddGroup();
        return true;
    case ID_DELETE_GROUP:
        if (!editing)
            DeleteGroup();
        return true;
    case ID_RENAME_GROUP:
        if (!editing)
            EditGroupName();
        return true;
    case ID_ADD_PROCESS:
        if (!editing)
            AddProcess();
        return true;
    case ID_DELETE_PROCESS:
        if (!editing)
            DeleteProcess();
        return true;
    case ID_RENAME_PROCESS:
        if (!editing)
            EditProcessName();
        return true;
    case ID_ADD_DOCUMENT:
        if (!editing)
            AddDocument();
        return true;
    case ID_DELETE_DOCUMENT:
        if (!editing)
            DeleteDocument();
        return true;
    case ID_RENAME_DOCUMENT:
        if (!editing)
            EditDocumentName();
        return true;
    case ID_SHOW_PROPERTIES:
    case ID_TREE_PROCESS_PROPERTIES:
    case ID_TREE_DOCUMENT_PROPERTIES:
        if (!editing)
            ShowProperties();
        return true;
    case ID_TREE_ADD_GROUP:
        if (!editing)
            AddGroup();
        return true;
    case ID_TREE_ADD_PROCESS:
        if (!editing)
            AddProcess();
        return true;
    case ID_TREE_ADD_DOCUMENT:
        if (!editing)
            AddDocument();
        return true;
    case ID_TREE_DELETE:
        // One delete for every kind of item.
        if (!editing)
            DeleteGroup();
        return true;
    // Rename, like delete, goes to the group method whatever kind of item is selected.
    case ID_TREE_RENAME:
        if (!editing)
            EditGroupName();
        return true;
    default:
        return false;
    }
}

bool CBaseTreeLogic::OnUpdateCommand(int id, bool& enabled)
{
    switch (id) {
    case ID_TREE_REREAD:
    case ID_REREAD_PROCESS_TREE:
        // enabled starts false, so after a COM error the command stays grey once the message has
        // been shown.
        enabled = false;
        try {
            _ConnectionPtr connection = Connection();
            enabled = connection && connection->GetState() != adStateClosed;
        } catch (const _com_error& e) {
            ShowComError(e);
        }
        return true;
    case ID_TREE_LOAD_FROM_DB:
    case ID_TREE_LOAD_FROM_FILE:
        // This is the same test OnCommand applies, so an enabled load command always has an item
        // to act on.
        enabled = m_items.GetSelection() && IsDiagramItem(m_items.GetSelection());
        return true;
    case ID_ADD_GROUP:
        // Any item will do; refused while a label is edited and in read-only mode.
        enabled = !m_items.IsEditingLabel() && !g_bReadOnlyMode;
        return true;
    case ID_DELETE_GROUP:
    case ID_RENAME_GROUP:
    case ID_ADD_PROCESS:
    case ID_DELETE_PROCESS:
    case ID_RENAME_PROCESS:
    case ID_ADD_DOCUMENT:
    case ID_DELETE_DOCUMENT:
    case ID_RENAME_DOCUMENT:
    case ID_SHOW_PROPERTIES:
        // The item kind is judged by UpdateEditCommand; the base version returns false, so the
        // base and department trees keep these commands grey.
        enabled = !m_items.IsEditingLabel() && UpdateEditCommand(id);
        return true;
    default:
        return false;
    }
}

ITreeDialogs& CBaseTreeLogic::Dialogs()
{
    // Without m_dialogs, one static CCancellingTreeDialogs shared by all tree logics is returned,
    // so Dialogs() always yields a usable reference.
    static CCancellingTreeDialogs cancelling;
    return m_dialogs ? *m_dialogs : cancelling;
}

bool CTreeAWFLogic::FillTree()
{
    _ConnectionPtr connection = Connection();
    // The root is added even when there is no connection; FillRoot then returns false and the tree
    // shows only the root.
    const TreeItem root = AppendDataSourceRoot();
    return FillRoot(root, connection, [&] {
        // Only groups listed in MainGroupOperate that also have a ProdGroupOperate row are shown:
        // each under its full name, with Grp as its data, and marked as expandable.
        _RecordsetPtr rs = OpenReader(
            connection,
            "SELECT p.Grp, p.NameGrp, p.FullNameGrp FROM MainGroupOperate m, ProdGroupOperate p WHERE m.Grp = p.Grp");
        return AppendRowItems(rs, root, "FullNameGrp", "Grp", 0, IMAGE_GROUP, true);
    });
}

bool CTreeAWFLogic::FillChildren(TreeItem item)
{
    // Only groups read children; a process gets its documents in the same read as its group, so
    // processes are never filled on their own.
    if (m_items.GetItemImage(item) != IMAGE_GROUP || !m_items.GetChildren(item).empty())
        return true;
    _ConnectionPtr connection = Connection();
    if (!connection)
        return false;
    try {
        _RecordsetPtr processes =
            OpenReader(connection, "SELECT * FROM MainTypeOperate WHERE Grp = ?", {m_items.GetItemData(item)});
        // A group with no processes returns false and keeps no children, so the next expansion
        // reads it again.
        if (processes->IsEOF()) {
            processes->Close();
            return false;
        }
        // The document types of all the group's processes in one read, each
        // process's in the order the server gives them.
        std::map<std::pair<std::int16_t, std::int16_t>, std::vector<std::pair<std::string, std::int32_t>>> documents;
        // Document types are keyed by (grp, type) so that each process finds its list; rows whose
        // pair matches no process of the group are never shown.
        ChartStore(connection).ReadGroupDocTypes(m_items.GetItemData(item), [&](const GroupDocTypeRow& row) {
            documents[{row.grp, row.type}].emplace_back(row.name, row.typeDoc);
        });
        while (!processes->IsEOF()) {
            const std::string name = GetFieldValueString(processes, "NameOperate", "");
            const std::int16_t type = GetFieldValueShort(processes, "Type", 0).ToShort();
            const std::int16_t grp = GetFieldValueShort(processes, "Grp", 0).ToShort();
            // The data word carries both keys, so grp 5 and type 3 are stored as 196613 for later
            // rename, delete and add.
            const TreeItem process = m_items.AppendItem(item, name, IMAGE_PROCESS, PackProcessWord(grp, type));
            if (auto found = documents.find({grp, type}); found != documents.end())
                for (const auto& [docName, typeDoc] : found->second)
                    m_items.AppendItem(process, docName, IMAGE_DOCUMENT, typeDoc);
            processes->MoveNext();
        }
        processes->Close();
    } catch (const _com_error& e) {
        ShowComError(e);
        return false;
    }
    return true;
}

TreeMenu CTreeAWFLogic::GetItemMenu(TreeItem item)
{
    TreeMenu menu;
    if (!item)
        return menu;
    switch (m_items.GetItemImage(item)) {
    case IMAGE_DSN:
        // Each kind has its own popup with the commands that change the catalogue greyed; outside
        // read-only mode the list is emptied after the switch.
        menu = {0, {ID_TREE_ADD_GROUP}};
        break;
    case IMAGE_GROUP:
        menu = {1, {ID_TREE_ADD_PROCESS, ID_TREE_ADD_GROUP, ID_TREE_RENAME, ID_TREE_DELETE}};
        break;
    case IMAGE_PROCESS:
        menu = {2, {ID_TREE_ADD_DOCUMENT, ID_TREE_ADD_PROCESS, ID_TREE_RENAME, ID_TREE_DELETE}};
        break;
    case IMAGE_DOCUMENT:
        menu = {3, {ID_TREE_ADD_DOCUMENT, ID_TREE_RENAME, ID_TREE_DELETE}};
        break;
    default:
        // Items of any other image get an empty menu.
        return menu;
    }
    if (!g_bReadOnlyMode)
        menu.greyed.clear();
    return menu;
}

void CTreeAWFLogic::OpenItemFromDB(TreeItem item)
{
    const std::int32_t typeDoc = m_items.GetItemData(item);
    // Data 0 means no document type, so nothing is opened.
    if (typeDoc != 0)
        m_host.OpenDiagram(typeDoc, m_items.GetItemText(item));
}

void CTreeAWFLogic::OpenItemFromFile(TreeItem item)
{
    const std::int32_t typeDoc = m_items.GetItemData(item);
    if (typeDoc == 0)
        return;
    // An open chart of this document type closes first, through its save question.
    if (!m_host.CloseDiagram(typeDoc))
        return;
    const std::unique_ptr<IOpenedChart> chart = m_host.OpenChartFile();
    // When there is no chart, or the chart has no model, the method ends without a message.
    if (!chart)
        return;
    CTarnwickModel* model = chart->Model();
    if (!model)
        return;
    model->LoadFromDB(typeDoc, false);
    chart->SetTitle(m_items.GetItemText(item));
    if (model->DocTypes().empty())
        return;
    CAWFDocumentType* first = model->DocTypes().front().get();
    // If the first document type in the loaded model names a different type than the model, the
    // user is asked; yes rewrites it to the model's type, and no closes the chart later.
    if (!first || first->GetTypeDoc() == model->GetTypeDoc())
        return;
    if (m_host.AskYesNo("Ошибка загрузки файла для выбранного Документа.\nОбнаружено не соответствие типов "
                        "Документов.\nВы хотите продолжить?"))
        first->SetTypeDoc(model->GetTypeDoc());
    else
        chart->CloseLater();
}

bool CTreeAWFLogic::IsDiagramItem(TreeItem item)
{
    return item && m_items.GetItemImage(item) == IMAGE_DOCUMENT;
}

std::string CTreeAWFLogic::GetTreeTitle() { return res::LoadString(res::IDS_TREE_AWF); }

bool CTreeAWFLogic::UpdateEditCommand(int id)
{
    const TreeItem item = m_items.GetSelection();
    // With nothing selected every edit command is grey.
    if (!item)
        return false;
    // Read-only mode greys every edit; the properties only show.
    if (g_bReadOnlyMode && id != ID_SHOW_PROPERTIES)
        return false;
    const int kind = m_items.GetItemImage(item);
    // With a process selected, for example, add process, delete and rename process, add document
    // and properties are enabled, and the group and document-only commands are grey.
    const bool group = kind == IMAGE_GROUP, process = kind == IMAGE_PROCESS, document = kind == IMAGE_DOCUMENT;
    switch (id) {
    case ID_DELETE_GROUP:
    case ID_RENAME_GROUP:
        return group;
    case ID_ADD_PROCESS:
        return group || process;
    case ID_DELETE_PROCESS:
    case ID_RENAME_PROCESS:
        return process;
    case ID_ADD_DOCUMENT:
        return process || document;
    case ID_DELETE_DOCUMENT:
    case ID_RENAME_DOCUMENT:
        return document;
    case ID_SHOW_PROPERTIES:
        return process || document;
    default:
        return false;
    }
}

void CTreeAWFLogic::EditSelectedLabel()
{
    const TreeItem item = m_items.GetSelection();
    // Both a missing selection and a refusal from RefuseCatalogEdit leave the label untouched.
    if (!item || RefuseCatalogEdit())
        return;
    m_items.EditLabel(item);
}

void CTreeAWFLogic::ReportNotStored()
{
    // This is called when a statement changed no row, so the tree is not updated to match.
    Prompt().Message("Изменение не записано в базу данных: строка не найдена", {}, // own wording
                     MessageIcon::Warning);
}

TreeItem CTreeAWFLogic::SelectedOrParent(int image, int childImage)
{
    TreeItem item = m_items.GetSelection();
    if (!item)
        return 0;
    // An unread group is read first: otherwise a new process appended to it would give it a child,
    // and FillChildren would then never read the rest.
    FillChildren(item);
    // A selected child is replaced by its parent, so a process stands for its group and a document
    // for its process; any other kind gives 0, such as a document selected for AddProcess.
    if (m_items.GetItemImage(item) == childImage)
        item = m_items.GetItemParent(item);
    if (!item || m_items.GetItemImage(item) != image)
        return 0;
    return item;
}

bool CTreeAWFLogic::ExecuteStored(ado::_ConnectionPtr& connection, const std::string& sql,
                                  const std::vector<ado::_variant_t>& values)
{
    try {
        // A statement that touched fewer than one row counts as a failure and gets the warning.
        if (ExecuteBound(connection, sql, values) < 1) {
            ReportNotStored();
            return false;
        }
    } catch (const _com_error& e) {
        ShowComError(e);
        return false;
    }
    return true;
}

TreeItem CTreeAWFLogic::DataSourceItem()
{
    // Only top-level items are searched, and the first data-source item wins.
    for (TreeItem top : m_items.GetChildren(m_items.GetRootItem()))
        if (m_items.GetItemImage(top) == IMAGE_DSN)
            return top;
    return 0;
}

void CTreeAWFLogic::AddGroup()
{
    if (RefuseCatalogEdit())
        return;
    _ConnectionPtr connection = Connection();
    if (!connection)
        return;
    std::vector<std::int16_t> groups;
    // A cancelled dialog ends the method; an empty choice adds nothing and skips the rebuild.
    if (!Dialogs().SelectGroups(groups))
        return;
    // One statement per group, without a transaction: the groups added
    // before a failure stay, and the reread shows them.
    bool added = false;
    try {
        for (std::int16_t grp : groups) {
            ExecuteBound(connection, "INSERT INTO MainGroupOperate(Grp) VALUES(?)", {grp});
            added = true;
        }
    } catch (const _com_error& e) {
        ShowComError(e);
    }
    // The tree is rebuilt rather than appended to, so a new group appears only if FillTree's join
    // finds its ProdGroupOperate row.
    if (added) {
        m_items.DeleteAllItems();
        FillTree();
    }
}

void CTreeAWFLogic::AddProcess()
{
    if (RefuseCatalogEdit())
        return;
    TreeItem group = SelectedOrParent(IMAGE_GROUP, IMAGE_PROCESS);
    if (!group)
        return;
    _ConnectionPtr connection = Connection();
    if (!connection)
        return;
    std::int32_t word = 0;
    std::string name;
    // The dialog gets the group's 16-bit key and name and returns a packed word and a name; the
    // word's group may differ from the one chosen.
    if (!Dialogs().SelectProcess(static_cast<std::int16_t>(m_items.GetItemData(group)), m_items.GetItemText(group),
                                 word, name))
        return;
    std::int16_t grp = 0, type = 0;
    UnpackProcessWord(word, grp, type);
    if (!ExecuteStored(connection, "INSERT INTO MainTypeOperate(Grp,Type,NameOperate) VALUES(?, ?, ?)",
                       {grp, type, name}))
        return;
    // The process goes under the group its row names, which is the chosen
    // one unless the dialog answered for another.
    if (m_items.GetItemData(group) != grp) {
        group = 0;
        if (TreeItem dsn = DataSourceItem())
            for (TreeItem g : m_items.GetChildren(dsn))
                if (m_items.GetItemImage(g) == IMAGE_GROUP && m_items.GetItemData(g) == grp)
                    group = g;
        if (!group)
            return;
        // A group not read yet reads the new row with the others.
        if (m_items.GetChildren(group).empty()) {
            // Appending here as well would list the new row twice, since FillChildren has just
            // read it from the table.
            FillChildren(group);
            m_items.Expand(group);
            return;
        }
    }
    // This is reached for the chosen group, already read by SelectedOrParent, or for another group
    // whose children are already shown.
    m_items.AppendItem(group, name, IMAGE_PROCESS, word);
    m_items.Expand(group);
}

void CTreeAWFLogic::AddDocument()
{
    if (RefuseCatalogEdit())
        return;
    const TreeItem process = SelectedOrParent(IMAGE_PROCESS, IMAGE_DOCUMENT);
    if (!process)
        return;
    _ConnectionPtr connection = Connection();
    if (!connection)
        return;
    std::int16_t grp = 0, type = 0;
    UnpackProcessWord(m_items.GetItemData(process), grp, type);
    std::int32_t typeDoc = 0;
    std::string name;
    // The call passes the process's type before its group.
    if (!Dialogs().SelectDocument(type, grp, typeDoc, name))
        return;
    try {
        // The row takes the group and operation the catalogue gives the document type.
        ChartStore store(connection);
        // A document type the catalogue does not know gives group 0 and operation 0 for the new
        // row.
        const auto [docGrp, docType] = store.ReadOperation(typeDoc).value_or(std::pair<std::int16_t, std::int16_t>{});
        if (store.AddDocTypeRow(typeDoc, docGrp, docType) < 1) {
            ReportNotStored();
            return;
        }
    } catch (const _com_error& e) {
        ShowComError(e);
        return;
    }
    // The item goes under the selected process even when the stored row names another operation.
    m_items.AppendItem(process, name, IMAGE_DOCUMENT, typeDoc);
    m_items.Expand(process);
}

bool CTreeAWFLogic::RenameItem(TreeItem item, const std::string& newText)
{
    if (!item || RefuseCatalogEdit())
        return false;
    const int kind = m_items.GetItemImage(item);
    const std::int32_t data = m_items.GetItemData(item);
    std::string sql;
    std::vector<_variant_t> values;
    switch (kind) {
    case IMAGE_GROUP:
        sql = "UPDATE ProdGroupOperate SET FullNameGrp = ? WHERE Grp = ?";
        // A group is keyed by its 16-bit Grp, a process by its unpacked pair, and a document by
        // its type, with both of its names set.
        values = {newText, static_cast<std::int16_t>(data)};
        break;
    case IMAGE_PROCESS: {
        std::int16_t grp = 0, type = 0;
        UnpackProcessWord(data, grp, type);
        sql = "UPDATE MainTypeOperate SET NameOperate = ? WHERE Grp = ? AND Type = ?";
        values = {newText, grp, type};
        break;
    }
    case IMAGE_DOCUMENT:
        sql = "UPDATE ProdDocType SET NameDoc = ?, FullNameDoc = ? WHERE TypeDoc = ?";
        values = {newText, newText, data};
        break;
    default:
        return false;
    }
    _ConnectionPtr connection = Connection();
    if (!connection)
        return false;
    // A row gone meanwhile: the label must not claim a stored name.
    if (!ExecuteStored(connection, sql, values))
        return false;
    // The label changes only after the database accepted the new name.
    m_items.SetItemText(item, newText);
    // An open chart of the document type is found by its key; a process has no chart of its own.
    if (kind == IMAGE_DOCUMENT)
        m_host.RetitleDiagram(data, newText);
    return true;
}

void CTreeAWFLogic::RunDelete()
{
    // A Del meant for the label being edited never deletes an item.
    if (m_items.IsEditingLabel())
        return;
    const TreeItem item = m_items.GetSelection();
    if (!item)
        return;
    const int kind = m_items.GetItemImage(item);
    // Only groups, processes and documents can be deleted; any other item ends here.
    const char* word = kind == IMAGE_GROUP     ? "группу"
                       : kind == IMAGE_PROCESS ? "процесс"
                       : kind == IMAGE_DOCUMENT ? "документ"
                                                : nullptr;
    if (!word || RefuseCatalogEdit())
        return;
    if (!m_host.AskYesNo(std::string("Вы уверены, что хотите удалить \n") + word + ": " + m_items.GetItemText(item)))
        return;
    // The question may have taken long enough for the item or the label editor to change.
    if (!m_items.IsValid(item) || m_items.IsEditingLabel())
        return;
    _ConnectionPtr connection = Connection();
    if (!connection)
        return;
    const std::int32_t data = m_items.GetItemData(item);
    try {
        // Commit runs only when the statement did not throw.
        ado::Transaction transaction(connection);
        switch (kind) {
        case IMAGE_GROUP:
            // The group is removed from MainGroupOperate only while a matching ProdGroupOperate
            // row exists.
            ExecuteBound(connection,
                         "DELETE FROM MainGroupOperate WHERE Grp IN (SELECT p.Grp FROM ProdGroupOperate p WHERE p.Grp = ?)",
                         {static_cast<std::int16_t>(data)});
            break;
        case IMAGE_PROCESS: {
            std::int16_t grp = 0, type = 0;
            UnpackProcessWord(data, grp, type);
            ExecuteBound(connection, "DELETE FROM MainTypeOperate WHERE Grp = ? AND Type = ?", {grp, type});
            break;
        }
        // A document takes its group from its parent process; without a process parent, grp stays
        // 0.
        default: {
            std::int16_t grp = 0, type = 0;
            const TreeItem process = m_items.GetItemParent(item);
            if (process && m_items.GetItemImage(process) == IMAGE_PROCESS)
                UnpackProcessWord(m_items.GetItemData(process), grp, type);
            ChartStore(connection).DeleteChart(grp, data);
            break;
        }
        }
        transaction.Commit();
    } catch (const _com_error& e) {
        ShowComError(e);
        return;
    }
    // Its chart, if open, would write the deleted rows back on a save.
    if (kind == IMAGE_DOCUMENT)
        m_host.DiscardDiagram(data);
    // The item is checked again, since it may have gone while the database was being changed.
    if (m_items.IsValid(item))
        m_items.DeleteItem(item);
}

void CTreeAWFLogic::ShowProperties()
{
    const TreeItem item = m_items.GetSelection();
    if (!item)
        return;
    const int kind = m_items.GetItemImage(item);
    if (kind == IMAGE_PROCESS) {
        std::int16_t grp = 0, type = 0;
        UnpackProcessWord(m_items.GetItemData(item), grp, type);
        Dialogs().ShowProcessProperties(grp, type, m_items.GetItemText(item));
        return;
    }
    if (kind != IMAGE_DOCUMENT)
        return;
    std::int16_t grp = 0, type = 0;
    const TreeItem process = m_items.GetItemParent(item);
    if (process && m_items.GetItemImage(process) == IMAGE_PROCESS)
        UnpackProcessWord(m_items.GetItemData(process), grp, type);
    const std::int32_t typeDoc = m_items.GetItemData(item);
    // The element starts with type -1, options 0 and state -1, and keeps them unless a catalogue
    // row is found.
    CAWFDocumentType element(typeDoc, m_items.GetItemText(item));
    element.SetTypeDoc(-1);
    element.SetDocTypeOptions(0);
    element.SetDefState(-1);
    // A document outside a process has grp 0, so the catalogue is still read for it; only -1 keys
    // skip the read.
    if (grp != -1 && typeDoc != -1) {
        _ConnectionPtr connection = Connection();
        if (connection) {
            try {
                if (const auto row = tarnwick::ChartStore(connection).ReadDocTypeRow(typeDoc)) {
                    element.SetDefState(row->defState);
                    element.SetTypeDoc(row->typeDoc);
                    element.SetDocTypeOptions(row->docTypeOptions);
                }
            } catch (const _com_error& e) {
                ShowComError(e);
                return;
            }
        }
    }
    // Without a connection or a row, the dialog shows the defaults set above.
    Dialogs().ShowDocumentProperties(element, grp, type);
}

std::unique_ptr<CBaseTreeLogic> CreateTreeLogic(TreeClass treeClass, ITreeItems& items, ITreeHost& host)
{
    if (treeClass == TreeClass::AWF)
        return std::make_unique<CTreeAWFLogic>(items, host);
    if (treeClass == TreeClass::DWF)
        return std::make_unique<CTreeDWFLogic>(items, host);
    // Any other class gets the base logic, which shows only the data-source root.
    return std::make_unique<CBaseTreeLogic>(items, host);
}

bool CLabelClicks::OnPress(TreeItem item, bool onLabel, bool armed, long time)
{
    // A press counts as a second click when it hits the item of the last release within
    // m_doubleClickMs: with 500, a release at 1000 and a press at 1400 on the same item qualify.
    const bool second = item != 0 && item == m_lastClick && time - m_lastRelease <= m_doubleClickMs;
    // The last click is cleared so that a third press cannot pair with the same release.
    m_lastClick = 0;
    m_takenByPress = second;
    m_swallowRelease = second;
    m_pressed = item;
    // Only a first press on a label, with the caller's armed flag set, arms an edit, and the edit
    // starts on release.
    m_armed = !second && item != 0 && onLabel && armed;
    return second;
}

bool CLabelClicks::OnRelease(long time)
{
    // The release that follows a second click or a double click is swallowed and starts nothing.
    if (m_swallowRelease) {
        m_swallowRelease = false;
        return false;
    }
    // The release records its item and time for the next press and says whether to start a label
    // edit.
    m_lastClick = m_pressed;
    m_lastRelease = time;
    const bool edit = m_armed;
    m_armed = false;
    return edit;
}

bool CLabelClicks::OnDoubleClick()
{
    // A double click whose press was already taken as a second click does not open again; the flag
    // is cleared for the next pair.
    const bool open = !m_takenByPress;
    m_takenByPress = false;
    m_armed = false;
    m_swallowRelease = true;
    m_lastClick = 0;
    return open;
}

void CLabelClicks::Forget()
{
    // Pending arming, swallowing and pairing are dropped; the pressed item and the release time
    // stay, but with m_lastClick at 0 no press can pair with them.
    m_armed = false;
    m_swallowRelease = false;
    m_takenByPress = false;
    m_lastClick = 0;
}

} // namespace tarnwick
