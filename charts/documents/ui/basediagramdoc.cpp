#include "charts/documents/ui/basediagramdoc.h"

#include "charts/documents/core/chartsave.h"

#include "charts/shell/core/chartprogress.h"
#include "charts/shell/core/chartshell.h"

#include "winapi/files.h"
#include "winapi/text.h"

wxIMPLEMENT_DYNAMIC_CLASS(CBaseDiagramDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CTarnwickDoc, CBaseDiagramDoc);

using namespace tarnwick;

CBaseDiagramDoc::~CBaseDiagramDoc()
{
    DropModel();
}

void CBaseDiagramDoc::DropModel()
{
    m_pModel.reset();
}

bool CBaseDiagramDoc::OpenFromDB(std::int32_t key, const std::string& title, bool build)
{
    if (!m_pModel)
        return true;
    if (!m_pModel->LoadFromDB(key, build)) {
        DropModel();
        return false;
    }
    SetFromFile(false);
    SetTitle(wxString::FromUTF8(ChartShell().IsReadOnly() ? title + " (только чтение)" : title));
    return true;
}

void CBaseDiagramDoc::Serialize(CArchive& ar)
{
    if (m_pModel)
        m_pModel->Serialize(ar);
}

bool CBaseDiagramDoc::HasCopy(CDiagramModel::Copy copy) const
{
    if (!m_pModel)
        return false;
    if (copy == CDiagramModel::kDatabase)
        return m_pModel->GetKey() >= 0;
    return !GetFilename().empty() || !HasCopy(CDiagramModel::kDatabase);
}

bool CBaseDiagramDoc::IsModified(CDiagramModel::Copy copy) const
{
    // The framework's own flag is a change that no copy holds.
    return HasCopy(copy) && (wxDocument::IsModified() || m_pModel->IsModified(copy));
}

bool CBaseDiagramDoc::IsModified() const
{
    return IsModified(CDiagramModel::kDatabase) || IsModified(CDiagramModel::kFile);
}

bool CBaseDiagramDoc::OnNewDocument()
{
    if (!wxDocument::OnNewDocument())
        return false;
    DeleteContents();
    return true;
}

bool CBaseDiagramDoc::DeleteContents()
{
    wxDocument::DeleteContents();
    if (m_pModel)
        m_pModel->DeleteContents();
    return true;
}

bool CBaseDiagramDoc::OnOpenDocument(const wxString& file)
{
    bool ok = false;
    try {
        ok = wxDocument::OnOpenDocument(file);
    } catch (...) {
        ChartShell().Message("Ошибка загрузки файла !", "", ChartIcon::None);
        return false;
    }
    if (ok)
        SetFromFile(true);
    return ok;
}

bool CBaseDiagramDoc::DoOpenDocument(const wxString& file)
{
    CFile in(file.utf8_string(), CFile::modeRead);
    CArchive ar(&in, CArchive::load);
    Serialize(ar);
    return true;
}

bool CBaseDiagramDoc::DoSaveDocument(const wxString& file)
{
    // Written beside the target first, so that a failed write leaves the old file whole.
    const std::string path = file.utf8_string();
    try {
        const bool replaced = winapi::AtomicReplaceFile(path, [this](const std::string& temporary, int) {
            CFile out(temporary, CFile::modeCreate | CFile::modeWrite);
            CArchive ar(&out, CArchive::store);
            Serialize(ar);
            ar.Close();
            out.Close();
            return true;
        });
        if (!replaced)
            throw CFileException(CFileException::generic, path, "cannot replace " + path);
    } catch (const std::exception& e) {
        ChartShell().Message(e.what(), "", ChartIcon::Stop);
        return false;
    }
    // The file holds the chart now; the database may still not.
    if (m_pModel)
        m_pModel->SetModified(false, CDiagramModel::kFile);
    return true;
}

bool CBaseDiagramDoc::OnSaveModified()
{
    if (!m_pModel || !IsModified())
        return true;
    if (!AskDatabaseSave() || !AskFileSave())
        return false;
    DiscardChanges();
    return true;
}

bool CBaseDiagramDoc::AskDatabaseSave()
{
    if (!IsModified(CDiagramModel::kDatabase))
        return true;
    std::string question;
    if (IsFromFile()) {
        question = "Диаграмма была загружена из файла!\n";
    } else if (ChartShell().IsReadOnly()) {
        ChartShell().Message(kReadOnlyNotice, "", ChartIcon::Exclamation);
        return true;
    }
    question += "Сохранить диаграмму '" + GetTitle().utf8_string() + "' в БД ?";
    switch (ChartShell().AskYesNoCancel(question)) {
    case IDCANCEL:
        return false;
    case IDYES:
        // This document's chart, whichever window is active; a save that
        // did not commit keeps the window open with its edits.
        return SaveChartToDatabase();
    default:
        return true;
    }
}

bool CBaseDiagramDoc::AskFileSave()
{
    if (!IsModified(CDiagramModel::kFile))
        return true;
    // Own wording of the framework's file question.
    switch (ChartShell().AskYesNoCancel("Сохранить изменения в \"" + GetUserReadableName().utf8_string() + "\"?")) {
    case IDCANCEL:
        return false;
    case IDYES:
        return Save();
    default:
        return true;
    }
}

void CBaseDiagramDoc::DiscardChanges()
{
    // The document is closing: asked once, it is not asked again when its last view goes.
    if (m_pModel)
        m_pModel->SetModified(false);
    Modify(false);
}

std::string CBaseDiagramDoc::ProposedFileTitle(const std::string& title)
{
    if (title.find_first_of(" #%;/\\:\"'") == std::string::npos)
        return title;
    std::string proposed = title;
    for (char& c : proposed)
        if (c == ' ' || c == '"' || c == '\'' || c == '\\' || c == '/' || c == '#' || c == '%' || c == ':')
            c = '_';
    proposed = std::string(winapi::Utf8Left(proposed, 80));
    return proposed;
}

bool CBaseDiagramDoc::SaveAs()
{
    const wxString kept = GetTitle();
    const std::string proposed = ProposedFileTitle(kept.utf8_string());
    // The toolkit's chooser proposes the file's own name; a chart that has no
    // file yet (one from the database) is proposed under its cleaned title.
    const bool unnamed = GetFilename().empty();
    if (unnamed)
        SetFilename(wxString::FromUTF8(proposed), false);
    const bool retitled = proposed != kept.utf8_string();
    if (retitled)
        SetTitle(wxString::FromUTF8(proposed));
    bool ok = false;
    auto restore = [&] {
        if (unnamed && !ok)
            SetFilename(wxString(), false);
        // A saved chart's windows were named after its file meanwhile.
        if (retitled)
            Retitle(kept);
    };
    try {
        ok = wxDocument::SaveAs();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return ok;
}

void CBaseDiagramDoc::Retitle(const wxString& title)
{
    SetTitle(title);
    // wx's title is the document's alone: the views name their windows anew.
    for (wxView* view : GetViewsVector())
        view->OnChangeFilename();
}

bool CBaseDiagramDoc::SaveChartToDatabase()
{
    return false;
}

CTarnwickDoc::CTarnwickDoc()
{
    SetModel(MakeODRef<CTarnwickModel>());
}

bool CTarnwickDoc::SaveChartToDatabase()
{
    CTarnwickModel* model = GetModel();
    if (!model)
        return false;
    const ChartSaveResult result = SaveWorkflowChart(*model);
    // The save's check set or cleared the elements' error marks: the views show them.
    if (result == ChartSaveResult::Saved || result == ChartSaveResult::CheckFailed ||
        result == ChartSaveResult::NotSaved)
        UpdateAllViews();
    if (result != ChartSaveResult::Saved)
        return false;
    Modify(false);
    return true;
}
