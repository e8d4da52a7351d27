/*
 * Handles application startup and shutdown, and provides the shell services the chart code calls.
 * OnInit installs the prompt, shell and dialog hooks, loads settings and resources, and creates
 * the document manager with two templates and the main frame. It then parses the saved arguments,
 * registers the file type, connects, and opens a file named on the command line. Database charts
 * are looked up through CurrentTemplates, which selects templates by the document name for the
 * command line's diagram kind, and are matched by model key or file path. OnExit saves the recent
 * files and settings, releases the connection and clears the chart shell, dialog and prompt hooks
 * in reverse order.
 */
#include "editor/program/tarnwickapp.h"

#include "editor/dialogs/ui/aboutdlg.h"
#include "editor/dialogs/ui/chartdialogwindows.h"
#include "editor/frames/ui/childframe.h"
#include "editor/dialogs/ui/createstatedlg.h"
#include "editor/app/core/defprop.h"
#include "editor/program/filetype.h"
#include "editor/dialogs/ui/logindialog.h"
#include "editor/frames/ui/editormainframe.h"
#include "editor/program/recentfiles.h"
#include "editor/app/ui/settings.h"
#include "editor/app/ui/uires.h"

#include "afx/ui/wxcmdid.h"
#include "afx/ui/uilanguage.h"
#include "afx/ui/windowstack.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/shell/ui/chartmessagebox.h"
#include "charts/views/chartview.h"
#include "charts/views/deptview.h"
#include "charts/views/tarnwickview.h"
#include "resources/tarnwick/tarnwickstrings.h"

#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/print.h>
#include <wx/splash.h>
#include <wx/xrc/xmlres.h>

void InitTarnwickXmlResource();

namespace tarnwick {

namespace {

// Error and Stop both show the stop icon, and None shows no icon; every message has a single OK
// button.
class MessageBoxPrompt : public IPrompt {
public:
    void Message(const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        ChartIcon shown = ChartIcon::None;
        switch (icon) {
        case MessageIcon::Error:
        case MessageIcon::Stop:
            shown = ChartIcon::Stop;
            break;
        case MessageIcon::Warning:
            shown = ChartIcon::Exclamation;
            break;
        case MessageIcon::Information:
            shown = ChartIcon::Information;
            break;
        case MessageIcon::None:
            break;
        }
        ShowMessageBox(text, caption, shown, MessageButtons::Ok);
    }
};

// Their addresses go to the setters in OnInit and are cleared in OnExit, so these objects outlive
// every use.
MessageBoxPrompt g_messageBoxPrompt;
CWxChartDialogs g_chartDialogs;
CWxCreateStatePrompt g_createStatePrompt;

constexpr int kSplashMilliseconds = 1500;
constexpr int kRecentFiles = 4;
// The recent-file history is read from this group in CreateWindows and replaced in DestroyWindows.
constexpr const char* kRecentFileSection = "/Recent File List";

} // namespace

// ParseCommandLine reads these instead of wx's argv.
std::vector<std::string> g_arguments;

void InitTarnwickResources()
{
    // The static flag makes later calls do nothing, so the handlers and resources load once per
    // process.
    static bool done = false;
    if (done)
        return;
    done = true;
    wxXmlResource::Get()->InitAllHandlers();
    InitTarnwickXmlResource();
}

// The base would make its file history in its own constructor, where this
// class's OnCreateFileHistory is not called yet: it is made here instead.
CTarnwickDocManager::CTarnwickDocManager() : wxDocManager(0, false)
{
    Initialize();
    // A chart is printed inside margins, so that no printer cuts its outer
    // states at the paper's edge; Настройка печати changes them.
    m_pageSetupDialogData.SetMarginTopLeft(wxPoint(kPrintMarginMM, kPrintMarginMM));
    // Both corners use the same margin, giving equal margins on all four sides.
    m_pageSetupDialogData.SetMarginBottomRight(wxPoint(kPrintMarginMM, kPrintMarginMM));
}

wxFileHistory* CTarnwickDocManager::OnCreateFileHistory()
{
    return new CRecentFileList(kRecentFiles);
}

wxDocTemplate* CTarnwickDocManager::SelectDocumentPath(wxDocTemplate** templates, int noTemplates, wxString& path,
                                                      long flags, bool save)
{
    // Without a chooser hook, the standard file dialog picks the path and template.
    if (!m_choosePath)
        return wxDocManager::SelectDocumentPath(templates, noTemplates, path, flags, save);
    path = m_choosePath();
    // An empty path means the choice was cancelled. Otherwise the first template is always used,
    // whatever the path's extension.
    if (path.empty() || noTemplates < 1)
        return nullptr;
    return templates[0];
}

namespace {

// The toolkit's catalog has no Russian for the preview bar's close button.
class CChartPreviewFrame : public wxPreviewFrame {
public:
    using wxPreviewFrame::wxPreviewFrame;
    void CreateControlBar() override
    {
        wxPreviewFrame::CreateControlBar();
        // The label is replaced only when both the bar and its close button exist.
        if (wxWindow* close = m_controlBar ? m_controlBar->FindWindow(wxID_PREVIEW_CLOSE) : nullptr)
            close->SetLabel(wxString::FromUTF8("&Закрыть"));
    }
};

} // namespace

wxPreviewFrame* CTarnwickDocManager::CreatePreviewFrame(wxPrintPreviewBase* preview, wxWindow* parent,
                                                        const wxString& title)
{
    return new CChartPreviewFrame(preview, parent, title);
}

wxBEGIN_EVENT_TABLE(CTarnwickApp, wxApp)
    EVT_MENU(ToWxId(res::ID_OPEN_CONNECTION), CTarnwickApp::OnOpenConnectionCommand)
    EVT_MENU(ToWxId(res::ID_CLOSE_CONNECTION), CTarnwickApp::OnCloseConnectionCommand)
    EVT_UPDATE_UI(ToWxId(res::ID_OPEN_CONNECTION), CTarnwickApp::OnUpdateOpenConnectionCommand)
    EVT_UPDATE_UI(ToWxId(res::ID_CLOSE_CONNECTION), CTarnwickApp::OnUpdateCloseConnectionCommand)
    EVT_MENU(ToWxId(res::ID_LOAD_FROM_FILE), CTarnwickApp::OnLoadFromFile)
    EVT_MENU(ToWxId(res::ID_APP_ABOUT), CTarnwickApp::OnAppAbout)
wxEND_EVENT_TABLE()

bool CTarnwickApp::OnInit()
{
    // The language and the message hooks are set before anything can show a message, and resources
    // are loaded before any window is built.
    afx::SetUiLanguage(winapi::UiLanguage::Russian);
    afx::KeepModalWindowsOnTop();
    SetPrompt(&g_messageBoxPrompt);
    SetChartShell(this);
    SetChartDialogs(&g_chartDialogs);
    SetCreateStatePrompt(&g_createStatePrompt);
    SetAppDisplayName(wxString::FromUTF8(res::LoadString(res::IDS_APP_TITLE)));
    InitTarnwickResources();
    wxInitAllImageHandlers();
    SetShell(this);

    {
        // The store is scoped, so the settings file is released before the splash shows.
        CFileProfileStore store;
        LoadSettings(store);
    }
    ShowSplash();

    if (!CreateWindows())
        return false;

    m_cmdInfo.m_nShellCommand = CCommandLineInfo::FileNothing;
    // wx's copy of argv holds the wiped password; main kept the arguments as given.
    ParseCommandLine(m_cmdInfo, g_arguments);
    // Registration runs after the windows exist and before the main frame is shown.
    RegisterChartFileType();

    m_mainFrame->Show();
    m_mainFrame->Update();

    // A failed connection returns false from OnInit, and wx then ends the program.
    if (!ConnectAtStartup())
        return false;
    // A chart file named on the command line opens once the connection is there.
    if (!m_cmdInfo.m_strFileName.empty())
        m_docManager->CreateDocument(wxString::FromUTF8(m_cmdInfo.m_strFileName), wxDOC_SILENT);
    return true;
}

bool CTarnwickApp::CreateWindows()
{
    m_docManager = new CTarnwickDocManager;
    // Each template registers itself with the manager: .wfa files go to the workflow document and
    // .wfd files to the department document.
    new wxDocTemplate(m_docManager, wxString::FromUTF8("Документооборот"), "*.wfa", "", "wfa", "DiagramAWF",
                      "DiagramAWF Document", CLASSINFO(CTarnwickDoc), CLASSINFO(CTarnwickView));
    new wxDocTemplate(m_docManager, wxString::FromUTF8("Подразделения"), "*.wfd", "", "wfd", "DiagramDWF",
                      "DiagramDWF Document", CLASSINFO(CADepartmentDoc), CLASSINFO(CADepartmentView));
    {
        CFileProfileStore store;
        wxFileConfig& config = store.Config();
        config.SetPath(kRecentFileSection);
        m_docManager->FileHistoryLoad(config);
        // The path returns to the root so that later users of the configuration start there.
        config.SetPath("/");
    }
    m_mainFrame = new CMainFrame(m_docManager, *this);
    SetChartFrameFactory([this](wxDocument* doc, wxView* view) -> wxWindow* {
        // The factory makes no child frame once DestroyWindows has cleared m_mainFrame.
        return m_mainFrame ? new CChildFrame(doc, view, m_mainFrame) : nullptr;
    });
    SetTopWindow(m_mainFrame);
    m_mainFrame->GetTreeBar()->CreateTree(TreeClass::Base);
    return true;
}

void CTarnwickApp::DestroyWindows()
{
    if (m_docManager) {
        CFileProfileStore store;
        wxFileConfig& config = store.Config();
        // The group is deleted first, so entries beyond the current history do not remain in the
        // file.
        config.DeleteGroup(kRecentFileSection);
        config.SetPath(kRecentFileSection);
        m_docManager->FileHistorySave(config);
        config.SetPath("/");
        store.Flush();
    }
    // The factory is cleared before the manager is deleted; the frame pointer is only cleared, not
    // deleted here.
    SetChartFrameFactory({});
    delete m_docManager;
    m_docManager = nullptr;
    m_mainFrame = nullptr;
}

int CTarnwickApp::OnExit()
{
    DestroyWindows();
    CFileProfileStore store;
    SaveSettings(store);
    // A failed flush produces a warning that names the settings file.
    if (!store.Flush())
        Prompt().Message("Не удалось сохранить настройки: " + SettingsFilePath().string(), {},
                         MessageIcon::Warning);
    ReleaseConnection();
    SetCreateStatePrompt(nullptr);
    SetChartDialogs(nullptr);
    SetChartShell(nullptr);
    SetPrompt(nullptr);
    return wxApp::OnExit();
}

void CTarnwickApp::ShowSplash()
{
    wxBitmap bitmap = SplashBitmap();
    // Without a usable bitmap there is no splash screen.
    if (!bitmap.IsOk())
        return;
    auto* splash = new wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, kSplashMilliseconds,
                                      nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxCAPTION | wxSTAY_ON_TOP);
    splash->SetTitle("Kelm Tarnwick");
    // Yielding lets the splash paint before the windows are built. The splash closes by itself
    // after 1500 ms.
    wxYield();
}

bool CTarnwickApp::RunLoginDialog(const std::string& user, const std::string& dsn, int diagramKind,
                                  LoginResult& result)
{
    CLoginDlg dialog(user, dsn, diagramKind, m_mainFrame);
    // On cancel, result is left as it was and false is returned.
    if (dialog.ShowModal() != wxID_OK)
        return false;
    result.m_strDSN = dialog.m_model.m_strDSN;
    result.m_bNTAuthentication = dialog.m_model.m_bNTAuthentication;
    result.m_strUser = dialog.m_model.m_strUser;
    result.m_strPassword = dialog.m_model.m_strPassword;
    return true;
}

void CTarnwickApp::BuildNavigationTree(TreeClass treeClass)
{
    if (m_mainFrame)
        m_mainFrame->GetTreeBar()->CreateTree(treeClass);
}

void CTarnwickApp::RemoveNavigationTree()
{
    if (m_mainFrame)
        m_mainFrame->GetTreeBar()->CreateTree(TreeClass::Base);
}

bool CTarnwickApp::CloseChildWindows()
{
    // With no manager there is nothing to close. Closing is not forced, so the user may refuse and
    // the result is false.
    return !m_docManager || m_docManager->CloseDocuments(false);
}

std::vector<wxDocTemplate*> CTarnwickApp::CurrentTemplates()
{
    std::vector<wxDocTemplate*> found;
    const int kind = m_cmdInfo.m_nDiagrammType;
    // A diagram kind below 1 or a missing manager gives an empty list.
    if (kind < 1 || !m_docManager)
        return found;
    // The document name comes from string id IDS_DOCUMENT_NAME_BASE plus the kind, so kind 2 reads
    // BASE+2. Every template with that name is collected.
    const wxString name = wxString::FromUTF8(res::LoadString(res::IDS_DOCUMENT_NAME_BASE + kind));
    for (wxObject* object : m_docManager->GetTemplates())
        if (auto* templ = dynamic_cast<wxDocTemplate*>(object); templ && templ->GetDocumentName() == name)
            found.push_back(templ);
    return found;
}

wxFrame* CTarnwickApp::FindDiagram(std::int32_t key, bool activate)
{
    for (wxDocTemplate* templ : CurrentTemplates()) {
        for (wxObject* object : m_docManager->GetDocuments()) {
            auto* doc = dynamic_cast<CBaseDiagramDoc*>(object);
            // Documents without a model, or bound to another template, are skipped.
            if (!doc || doc->GetDocumentTemplate() != templ || !doc->GetModel() || doc->GetModel()->GetKey() != key)
                continue;
            wxView* view = doc->GetFirstView();
            if (!view)
                continue;
            auto* frame = dynamic_cast<wxFrame*>(view->GetFrame());
            if (frame && activate)
                ActivateChildFrame(frame);
            // The first document with a view is the answer, even when its frame is not a wxFrame
            // and null is returned.
            return frame;
        }
    }
    return nullptr;
}

wxDocument* CTarnwickApp::FindDiagramByPath(const std::string& path)
{
    for (wxDocTemplate* templ : CurrentTemplates()) {
        for (wxObject* object : m_docManager->GetDocuments()) {
            auto* doc = dynamic_cast<wxDocument*>(object);
            // The stored file name is compared with path exactly, as UTF-8.
            if (!doc || doc->GetDocumentTemplate() != templ || doc->GetFilename().utf8_string() != path)
                continue;
            if (wxView* view = doc->GetFirstView())
                ActivateChildFrame(dynamic_cast<wxFrame*>(view->GetFrame()));
            return doc;
        }
    }
    return nullptr;
}

void CTarnwickApp::ActivateChildFrame(wxFrame* frame)
{
    // MDI activation comes first, then the caption is updated explicitly.
    if (auto* child = dynamic_cast<wxMDIChildFrame*>(frame))
        child->Activate();
    // A window that is the current tab already hears of no activation.
    if (auto* chart = dynamic_cast<CChildFrame*>(frame))
        chart->ShowInParentCaption();
}

CBaseDiagramDoc* CTarnwickApp::NewDocument(wxDocTemplate* templ)
{
    // A class that is not a CBaseDiagramDoc gives null. A document that does get created is
    // registered with the manager, so a failed open must go through DropDocument.
    auto* doc = dynamic_cast<CBaseDiagramDoc*>(templ->GetDocClassInfo()->CreateObject());
    if (!doc)
        return nullptr;
    doc->SetDocumentTemplate(templ);
    doc->SetDocumentName(templ->GetDocumentName());
    m_docManager->AddDocument(doc);
    return doc;
}

void CTarnwickApp::DropDocument(wxDocument* document)
{
    // Removing it first keeps the manager from holding a pointer to a deleted document.
    m_docManager->RemoveDocument(document);
    delete document;
}

void CTarnwickApp::OpenDiagram(std::int32_t key, const std::string& title)
{
    // Nothing happens without a diagram kind, or when the chart is already open; FindDiagram then
    // activates it.
    if (m_cmdInfo.m_nDiagrammType < 1 || FindDiagram(key, true))
        return;
    // One document is opened for each template that matches the kind.
    for (wxDocTemplate* templ : CurrentTemplates()) {
        CBaseDiagramDoc* doc = NewDocument(templ);
        if (!doc)
            return;
        // The first attempt passes true and a retry passes false; only a CTarnwickDoc gets the
        // retry.
        if (!doc->OpenFromDB(key, title, true)) {
            // Only a workflow chart opens again with its keys alone.
            const bool retry = dynamic_cast<CTarnwickDoc*>(doc) != nullptr;
            DropDocument(doc);
            if (!retry)
                return;
            doc = NewDocument(templ);
            if (!doc || !doc->OpenFromDB(key, title, false)) {
                if (doc)
                    DropDocument(doc);
                return;
            }
            // Opened with its keys only: saving it would delete the stored chart.
            if (auto* model = dynamic_cast<CTarnwickModel*>(doc->GetModel()))
                model->SetIncomplete(true);
        }
        // A view that fails to be created, or is not a chart view, takes its document with it.
        auto* view = dynamic_cast<CChartViewBase*>(templ->CreateView(doc, 0));
        if (!view) {
            DropDocument(doc);
            return;
        }
        // OnInitialUpdate is called here, then the frame is activated and the chart is redrawn.
        view->OnInitialUpdate();
        ActivateChildFrame(dynamic_cast<wxFrame*>(view->GetFrame()));
        view->GetChartViewport().Redraw();
    }
}

void CTarnwickApp::LoadDefaultProperties(CODViewport& viewport)
{
    // Loading and saving use the same DefaultPropertiesPath, so saved defaults come back at the
    // next load.
    LoadDefaultPropertiesFile(DefaultPropertiesPath(), viewport.GetDefaultProperties());
}

void CTarnwickApp::SaveDefaultProperties(CODViewport& viewport)
{
    SaveDefaultPropertiesFile(DefaultPropertiesPath(), viewport.GetDefaultProperties());
}

bool CTarnwickApp::CloseDiagram(std::int32_t key)
{
    // A chart that is not open counts as closed; closing is not forced, so the user can refuse.
    wxFrame* frame = FindDiagram(key, true);
    if (!frame)
        return true;
    auto* child = dynamic_cast<wxDocMDIChildFrame*>(frame);
    wxDocument* doc = child ? child->GetDocument() : nullptr;
    return !doc || m_docManager->CloseDocument(doc, false);
}

namespace {

// A chart the file dialog opened, as the process tree sees it.
class COpenedChart final : public IOpenedChart {
public:
    // Only a reference is kept, so the document must outlive this object.
    explicit COpenedChart(CBaseDiagramDoc& document) : m_document(document) {}

    CTarnwickModel* Model() override { return dynamic_cast<CTarnwickModel*>(m_document.GetModel()); }
    void SetTitle(const std::string& title) override { m_document.Retitle(wxString::FromUTF8(title)); }
    void CloseLater() override
    {
        // Without a view there is no frame to close.
        if (!m_document.GetFirstView())
            return;
        if (wxWindow* frame = m_document.GetFirstView()->GetFrame())
            frame->GetEventHandler()->CallAfter([frame] { frame->Close(); });
    }

private:
    CBaseDiagramDoc& m_document;
};

} // namespace

std::unique_ptr<IOpenedChart> CTarnwickApp::OpenChartFile()
{
    if (!m_mainFrame)
        return nullptr;
    // Dispatching wxID_OPEN is synchronous. A newly opened chart is recognised by a change of
    // active child, so a cancelled dialog or an unchanged active child gives null.
    wxMDIChildFrame* before = m_mainFrame->GetActiveChild();
    wxCommandEvent open(wxEVT_MENU, wxID_OPEN);
    m_mainFrame->GetEventHandler()->ProcessEvent(open);
    wxMDIChildFrame* after = m_mainFrame->GetActiveChild();
    if (!after || after == before)
        return nullptr;
    auto* child = dynamic_cast<wxDocMDIChildFrame*>(after);
    auto* document = child ? dynamic_cast<CBaseDiagramDoc*>(child->GetDocument()) : nullptr;
    if (!document)
        return nullptr;
    return std::make_unique<COpenedChart>(*document);
}

void CTarnwickApp::DiscardDiagram(std::int32_t key)
{
    // The chart is found without being activated.
    wxFrame* frame = FindDiagram(key, false);
    auto* child = dynamic_cast<wxDocMDIChildFrame*>(frame);
    auto* doc = child ? dynamic_cast<CBaseDiagramDoc*>(child->GetDocument()) : nullptr;
    if (!doc)
        return;
    // No save question: the changes are dropped before the document closes.
    if (doc->GetModel())
        doc->GetModel()->SetModified(false);
    doc->Modify(false);
    m_docManager->CloseDocument(doc, true);
}

void CTarnwickApp::RetitleDiagram(std::int32_t key, const std::string& title)
{
    wxFrame* frame = FindDiagram(key, false);
    auto* child = dynamic_cast<wxDocMDIChildFrame*>(frame);
    auto* doc = child ? dynamic_cast<CBaseDiagramDoc*>(child->GetDocument()) : nullptr;
    if (!doc)
        return;
    static const std::string kReadOnlySuffix = " (только чтение)";
    const std::string old = doc->GetTitle().utf8_string();
    // The read-only suffix survives a rename: "A (только чтение)" renamed to "B" becomes "B
    // (только чтение)".
    const bool readOnly =
        old.size() >= kReadOnlySuffix.size() && old.compare(old.size() - kReadOnlySuffix.size(), std::string::npos,
                                                            kReadOnlySuffix) == 0;
    doc->Retitle(wxString::FromUTF8(readOnly ? title + kReadOnlySuffix : title));
}

bool CTarnwickApp::AskYesNo(const std::string& text)
{
    // Only the Yes button gives true.
    return ShowMessageBox(text, {}, ChartIcon::Question, MessageButtons::YesNo) == IDYES;
}

int CTarnwickApp::AskYesNoCancel(const std::string& text)
{
    // The button code from the message box is returned unchanged.
    return ShowMessageBox(text, {}, ChartIcon::Question, MessageButtons::YesNoCancel);
}

void CTarnwickApp::Message(const std::string& text, const std::string& caption, ChartIcon icon)
{
    ShowMessageBox(text, caption, icon, MessageButtons::Ok);
}

void CTarnwickApp::PostCommand(int id)
{
    if (m_mainFrame)
        wxQueueEvent(m_mainFrame, new wxCommandEvent(wxEVT_MENU, ToWxId(id)));
}

bool CTarnwickApp::SendCommand(int id)
{
    if (!m_mainFrame)
        return false;
    wxCommandEvent event(wxEVT_MENU, ToWxId(id));
    event.SetEventObject(m_mainFrame);
    return m_mainFrame->GetEventHandler()->ProcessEvent(event);
}

void CTarnwickApp::OnOpenConnectionCommand(wxCommandEvent&) { OnOpenConnection(); }

void CTarnwickApp::OnCloseConnectionCommand(wxCommandEvent&) { OnCloseConnection(); }

void CTarnwickApp::OnUpdateOpenConnectionCommand(wxUpdateUIEvent& event) { event.Enable(OnUpdateOpenConnection()); }

void CTarnwickApp::OnUpdateCloseConnectionCommand(wxUpdateUIEvent& event)
{
    event.Enable(OnUpdateCloseConnection());
}

void CTarnwickApp::OnLoadFromFile(wxCommandEvent&)
{
    CBaseTreeCtrl* tree = m_mainFrame ? m_mainFrame->GetTree() : nullptr;
    // The department tree has no item of its own to load into: the plain file-open.
    if (tree && tree->GetTreeClass() == TreeClass::Base)
        return;
    if (tree) {
        const TreeItem selected = tree->GetSelection();
        // A selected document item hands the command to the tree, queued. Any other case falls
        // back to the standard file open.
        if (selected && tree->GetItemImage(selected) == IMAGE_DOCUMENT) {
            wxQueueEvent(tree, new wxCommandEvent(wxEVT_MENU, ToWxId(res::ID_LOAD_FROM_FILE)));
            return;
        }
    }
    wxCommandEvent open(wxEVT_MENU, wxID_OPEN);
    if (m_mainFrame)
        m_mainFrame->GetEventHandler()->ProcessEvent(open);
}

void CTarnwickApp::OnAppAbout(wxCommandEvent&)
{
    // The about dialog also shows the database version and the command line's diagram kind.
    CAboutDlg dialog(m_mainFrame, CVersionInfo(), m_strDbVersion, m_cmdInfo.m_nDiagrammType);
    dialog.ShowModal();
}

} // namespace tarnwick
