/*
 * Fills the department tree from the database on demand. FillTree adds the data-source root and
 * then one expandable firm item for each firm that DepartmentStore reports. FillChildren reads a
 * firm's top-level departments only the first time that firm is expanded. Firms are the only items
 * that give a menu, count as diagram items or open a chart through the host, and the firm's data
 * value is the chart key. Loading from a file is handed to the application as a posted command and
 * is not done here.
 */
#include "editor/trees/core/departmenttree.h"

#include "editor/app/core/dbutil.h"
#include "editor/app/core/waitcursor.h"

#include "charts/documents/core/deptstore.h"
#include "charts/shell/core/chartshell.h"
#include "resources/tarnwick/tarnwickstrings.h"

using namespace ado;

namespace tarnwick {

bool CTreeDWFLogic::FillTree()
{
    const TreeItem root = AppendDataSourceRoot();
    _ConnectionPtr connection = Connection();
    // FillRoot expands the root only when this callback counts at least one firm, and it turns a
    // COM error into a message and a false result.
    return FillRoot(root, connection, [&] {
        // Names in the order a Russian reader expects where the engine can give it.
        int count = 0;
        DepartmentStore(connection).ReadFirms([&](std::int32_t firm, const std::string& name) {
            m_items.AppendItem(root, name, IMAGE_FIRM, firm, true);
            ++count;
        });
        return count;
    });
}

bool CTreeDWFLogic::FillChildren(TreeItem item)
{
    // Departments are leaves and a firm already read has children, so both cases return true
    // without reading the database again.
    if (m_items.GetItemImage(item) != IMAGE_FIRM || !m_items.GetChildren(item).empty())
        return true;
    _ConnectionPtr connection = Connection();
    if (!connection)
        return false;
    WaitCursor wait;
    try {
        // A department without a name is listed with an empty one.
        DepartmentStore(connection).ReadTopDepartments(m_items.GetItemData(item), [&](const DepartmentRow& row) {
            m_items.AppendItem(item, row.name, IMAGE_DEPARTMENT, row.code, false);
        });
    } catch (const _com_error& e) {
        ShowComError(e);
        return false;
    }
    return true;
}

TreeMenu CTreeDWFLogic::GetItemMenu(TreeItem item)
{
    TreeMenu menu;
    if (item && m_items.GetItemImage(item) == IMAGE_FIRM) {
        menu.resource = "IDR_DWF_TREE_MENU";
        menu.popup = 0;
        // The firm menu greys the add, rename, delete and properties commands whether or not
        // read-only mode is on.
        menu.greyed = {ID_TREE_ADD_DOCUMENT, ID_TREE_RENAME, ID_TREE_DELETE, ID_TREE_DOCUMENT_PROPERTIES};
    }
    return menu;
}

void CTreeDWFLogic::OpenItemFromDB(TreeItem item)
{
    // A firm item whose data is 0 carries no chart key, so nothing is opened for it.
    if (!item || m_items.GetItemImage(item) != IMAGE_FIRM || m_items.GetItemData(item) == 0)
        return;
    WaitCursor wait;
    m_host.OpenDiagram(m_items.GetItemData(item), m_items.GetItemText(item));
}

void CTreeDWFLogic::OpenItemFromFile(TreeItem)
{
    ChartShell().PostCommand(ID_TREE_LOAD_FROM_FILE);
}

bool CTreeDWFLogic::IsDiagramItem(TreeItem item)
{
    return item && m_items.GetItemImage(item) == IMAGE_FIRM;
}

std::string CTreeDWFLogic::GetTreeTitle() { return res::LoadString(res::IDS_TREE_DWF); }

} // namespace tarnwick
