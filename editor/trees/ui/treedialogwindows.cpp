/*
 * CWxTreeDialogs opens modal selection and property dialogs for the tree. SelectGroups copies the
 * chosen group codes only when its dialog ends with OK. The process and document selectors pass
 * m_tree as parent to shared runner functions and return what those report. The two property
 * methods show their dialog or sheet and ignore how it was closed.
 */
#include "editor/trees/ui/treedialogwindows.h"

#include "editor/dialogs/ui/catalogdlgs.h"
#include "editor/pages/ui/diagrampropsheet.h"
#include "editor/dialogs/ui/selectdlgs.h"

#include "charts/elements/core/awfelements.h"

namespace tarnwick {

bool CWxTreeDialogs::SelectGroups(std::vector<std::int16_t>& groups)
{
    // Made without a parent, as it always was.
    CProdGroupSelectDlg dlg(nullptr);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    // The caller's vector is replaced as a whole, not appended to; on Cancel it is left untouched.
    groups = dlg.m_model.m_arrGroups;
    return true;
}

bool CWxTreeDialogs::SelectProcess(std::int16_t grp, const std::string& groupText, std::int32_t& word,
                                   std::string& name)
{
    return RunProcessSelectDlg(m_tree, grp, groupText, word, name);
}

bool CWxTreeDialogs::SelectDocument(std::int16_t type, std::int16_t grp, std::int32_t& typeDoc, std::string& name)
{
    return RunSelectDocDlg(m_tree, type, grp, typeDoc, name);
}

void CWxTreeDialogs::ShowProcessProperties(std::int16_t grp, std::int16_t type, const std::string& text)
{
    // The dialog takes the type as an unsigned 16-bit value, so a negative type wraps (-1 becomes
    // 65535).
    CAddProcessDlg dlg(grp, static_cast<std::uint16_t>(type), text, m_tree, true);
    dlg.ShowModal();
}

void CWxTreeDialogs::ShowDocumentProperties(CAWFDocumentType& element, std::int16_t grp, std::int16_t type)
{
    CPropertySheet sheet("Свойства", m_tree);
    // The page gets the caller's element by address rather than a copy.
    sheet.AddPage(new CDocStatePPDocument(&element, grp, type, 1));
    sheet.DoModal();
}

} // namespace tarnwick
