/*
 * Fills a tree with the group, process and document that each row of ChartStore's ReadMovesInto
 * yields for m_nTypeDoc, and lets the user pick a document node. Rows that share a group or a
 * process reuse its node. OK is enabled only while a document node is selected.
 */
#include "editor/dialogs/core/shortcut.h"

#include "charts/documents/core/chartstore.h"

namespace tarnwick {

using namespace ado;

CShortCutDlgModel::CShortCutDlgModel(std::int32_t typeDoc, ITreeItems& items) : m_nTypeDoc(typeDoc), m_items(items)
{
}

TreeItem CShortCutDlgModel::FindOrAppend(TreeItem parent, std::int32_t data, const std::string& text, int image)
{
    // Children are matched by item data, not text, so a node is reused even when rows spell its
    // name differently.
    for (TreeItem child : m_items.GetChildren(parent))
        if (m_items.GetItemData(child) == data)
            return child;
    return m_items.AppendItem(parent, text, image, data);
}

void CShortCutDlgModel::OnInitDialog()
{
    m_bOkEnabled = false;
    try {
        if (_ConnectionPtr connection = ApplicationConnection())
            ChartStore(connection).ReadMovesInto(m_nTypeDoc, [this](const MoveSourceRow& row) {
                TreeItem group = FindOrAppend(m_items.GetRootItem(), row.grp, row.fullNameGrp, IMAGE_GROUP);
                TreeItem process = FindOrAppend(group, row.type, row.nameOperate, IMAGE_PROCESS);
                FindOrAppend(process, row.typeDoc, row.nameDoc, IMAGE_DOCUMENT);
            });
    } catch (const _com_error& e) {
        ShowComError(e);
    }
}

void CShortCutDlgModel::OnSelChange(TreeItem item)
{
    if (!item)
        return;
    m_bOkEnabled = m_items.GetItemImage(item) == IMAGE_DOCUMENT;
    // These are set for any node; only m_bOkEnabled marks them as a document type.
    m_nSelTypeDoc = m_items.GetItemData(item);
    m_strSelName = m_items.GetItemText(item);
}

} // namespace tarnwick
