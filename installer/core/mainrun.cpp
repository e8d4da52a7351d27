/*
 * Drives one run of the installer from the command line to the final message. Start opens the log
 * with the run's clock, parses the arguments, finds the ini file and kit folder, and creates the
 * server object after checking the DMO and libpq versions. RunAll loads the kit and refuses one
 * with nothing to run. In quiet mode it connects with the kit's login and installs straight away;
 * otherwise it runs the wizard. RunInstallation starts InstallWorker on its own thread while the
 * view shows progress, and passes a cancel on through the run's cancel event. Each path that does
 * not end in a fatal error ends and closes the log with the status, and outside quiet mode the
 * outcome and an offer to open the log are shown.
 */
#include "installer/core/mainrun.h"

#include "installer/common/dorvikcore.h"
#include "installer/common/logfile.h"
#include "installer/core/installdata.h"
#include "installer/core/installer.h"
#include "installer/core/progress.h"
#include "installer/core/wizardpages.h"
#include "dmo/dmo.h"
#include "winapi/text.h"

#include <libpq-fe.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <thread>

namespace dorvik {

namespace {

CLogFile& theLog() { return CDorvikCore::Get().GetLog(); }


// What start-up sets on the server object: a 30-second login time-out and
// the program's title as the application name.
void ConfigureServer(dmo::SQLServer& server)
{
    server.SetLoginTimeout(30);
    server.SetApplicationName(res::LoadString(res::IDS_APP_TITLE));
}

} // namespace

void CDorvikCommandLineInfo::ParseParam(const std::string& param, bool flag, bool last)
{
    // A flag counts only when it is exactly "quite" in any case; every other flag is dropped. Of
    // the plain arguments, only the first becomes the file name.
    if (flag) {
        if (winapi::Utf8EqualNoCase(param, "quite"))
            m_nQuiet = 1;
        return;
    }
    if (m_strFileName.empty())
        m_strFileName = param;
}

void CDorvikCommandLineInfo::Parse(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is not a flag: it is passed on as a plain argument.
        bool flag = a.size() > 1 && a[0] == '-';
        ParseParam(flag ? a.substr(1) : a, flag, i + 1 == args.size());
    }
}

// For example, with the program at "/opt/kit/setup": no name gives "/opt/kit/setup.ini",
// "/etc/kit.ini" is kept as it is, and "data/kit.ini" gives "/opt/kit/data/kit.ini".
std::string ResolveIniPath(const std::string& programPath, const std::string& fileName)
{
    std::filesystem::path program(programPath);
    if (fileName.empty())
        return program.replace_extension(".ini").string();
    if (fileName[0] == '/')
        return fileName;
    return (program.parent_path() / fileName).string();
}

bool DmoVersionPasses(int major, int minor, int build, std::uint32_t productMS, std::uint32_t productLS)
{
    // Any major version below 7 fails, and so do 7.0 builds 0 and 1. The file's product version
    // must then pass one of the two comparisons below.
    if (major < 7 || (major == 7 && minor == 0 && (build == 0 || build == 1)))
        return false;
    return productMS > 0x00070000u || productLS >= 0x00080027u;
}

int OutcomeStringId(InstallStatus status)
{
    switch (status) {
    case InstallStatus::Success: return res::IDS_INSTALL_SUCCESS;
    case InstallStatus::SuccessWithWarnings: return res::IDS_INSTALL_WARNINGS;
    case InstallStatus::TerminatedByUser: return res::IDS_INSTALL_TERMINATED;
    // Every other status, Failed included, shows the failure text.
    default: return res::IDS_INSTALL_FAILED;
    }
}

std::vector<Band> BackgroundBands(int clientHeight)
{
    std::vector<Band> bands;
    // The band height grows with the client height. For 700 pixels: 4*700/7 = 400, 400/255 = 1,
    // plus 1 gives 2. Bands then start at 0, 2, … 696, which makes 349 bands, and the last rows
    // are left uncovered.
    const int height = (4 * clientHeight / 7) / 255 + 1;
    double red = 0, green = 103, blue = 178;
    for (int top = 0; top + height < clientHeight; top += height) {
        // Each band steps up from (0, 103, 178) by a fixed share, capped at 255. The first band is
        // (1, 103, 178) after truncation, and red reaches 255 at the 255th band.
        red = std::min(255.0, red + 255.0 / 255);
        green = std::min(255.0, green + 152.0 / 255);
        blue = std::min(255.0, blue + 77.0 / 255);
        bands.push_back({top, height, static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                         static_cast<std::uint8_t>(blue)});
    }
    return bands;
}

CMainRun::CMainRun(RunContext& run, IMainView& view)
    : m_run(run), m_view(&view), m_data(std::make_shared<CInstallData>()), m_progress(std::make_shared<CProgressState>())
{
}

CMainRun::~CMainRun()
{
    // The log outlives the run; it goes back to the system's clock.
    theLog().SetClock(nullptr);
}

int CMainRun::Message(const std::string& message, int caption, UINT style)
{
    return ShowMessage(m_run, m_view->GetOwner(), message, caption, style);
}

// The log is aborted with Failed either way. Only the message box depends on quiet mode.
void CMainRun::ReportFatal(const std::string& logText, const std::string& messageText)
{
    theLog().Abort(logText, InstallStatus::Failed);
    if (!CDorvikCore::Get().IsQuiet())
        Message(messageText, res::IDS_ERROR, winapi::MB_ICONERROR | winapi::MB_OK);
}

void CMainRun::SetLanguage(int language)
{
    // The run context changes first, so that the view reads texts in the new language when it
    // refreshes.
    m_run.SetLanguage(language);
    m_view->LanguageChanged();
}

bool CMainRun::Start(const std::vector<std::string>& args, const std::string& programPath)
{
    CLogFile& log = theLog();
    // Set before Open, so every line of this run carries the run context's time. The destructor
    // resets it.
    log.SetClock([this] { return m_run.Now(); });
    log.Open();
    log.BeginLog();
    log.WriteHost();

    CDorvikCommandLineInfo info;
    info.Parse(args);
    // Set before any check, so ReportFatal below already knows whether it may show a box.
    CDorvikCore::Get().SetQuiet(info.m_nQuiet == 1);
    m_strIniPath = ResolveIniPath(programPath, info.m_strFileName);
    m_run.SetKitFolder(std::filesystem::path(m_strIniPath).parent_path().string());
    log.WriteProgramVersion();
    for (const auto& path : dmo::ToolLogin::RemoveAbandoned())
        log.WriteLine("Removed " + path + ", a password file left by a run that did not end");

    // The server is stored in the core even when the version check below fails. The login time-out
    // and application name are applied only once the check passes.
    auto server = dmo::SQLServer::Create();
    CDorvikCore::Get().SetServer(server);
    try {
        log.WriteDMOVersion();
        std::string module;
        std::uint32_t productMS = 0, productLS = 0;
        bool passes = GetSqlDmoPath(module) && GetFileVersion(module, nullptr, nullptr, &productMS, &productLS) &&
                      DmoVersionPasses(dmo::Application::VersionMajor, dmo::Application::VersionMinor,
                                       dmo::Application::VersionBuild, productMS, productLS) &&
                      PQlibVersion() >= 150000;
        if (!passes) {
            ReportFatal("DMO version mast be 7.0.2 or higher !", "DMO version mast be 7.0.2 or higher !");
            return false;
        }
        ConfigureServer(*server);
    } catch (const dmo::Error& e) {
        ReportFatal(e.description, e.description);
        return false;
    }
    return true;
}

bool CMainRun::Connect(const std::string& name, const std::string& user, const std::string& password, bool trusted,
                       bool showWaiting)
{
    auto server = CDorvikCore::Get().GetServer();
    if (!server)
        return false;
    if (showWaiting)
        m_view->ShowWaiting(m_run.Text(res::IDS_CONNECTING));
    std::string error;
    try {
        server->SetLoginSecure(trusted);
        server->Connect(name, user, password);
        // A server whose major version is below 15 is refused: it is disconnected and reported
        // like a connection error.
        if (server->VersionMajor() < 15) {
            server->DisConnect();
            error = m_run.Text(res::IDS_SERVER_TOO_OLD);
        }
    } catch (const dmo::Error& e) {
        error = e.description;
    } catch (...) {
        error = "Unrecornized error";
    }
    // Reached on every outcome, because each exception is caught above, so a waiting display is
    // always hidden again.
    if (showWaiting)
        m_view->HideWaiting();
    if (error.empty())
        return true;
    // In quiet mode no dialog may appear, so the error goes only to the log.
    if (CDorvikCore::Get().IsQuiet())
        theLog().WriteLine("Connect : " + error);
    else
        Message(error, res::IDS_ERROR, winapi::MB_ICONERROR | winapi::MB_OK);
    return false;
}

bool CMainRun::Reconnect(const std::string& name, const std::string& user, const std::string& password,
                         bool trusted, bool showWaiting)
{
    auto server = CDorvikCore::Get().GetServer();
    if (!server)
        return false;
    // The settings are applied again after disconnecting, so the new login gets the same time-out
    // and application name as the first one.
    server->DisConnect();
    ConfigureServer(*server);
    return Connect(name, user, password, trusted, showWaiting);
}

void CMainRun::FillBackupFolders()
{
    std::string backup = CDorvikCore::Get().GetBackupDirectory();
    if (backup.empty())
        return;
    m_data->ForEach([&](TBase& step) {
        // Only database steps with no backup path get the default. Paths the kit sets are kept.
        if (auto* db = dynamic_cast<TDatabase*>(&step); db && db->m_strBackUpPath.empty())
            db->m_strBackUpPath = backup;
    });
}

InstallStatus CMainRun::RunInstallation()
{
    m_bInstalling = true;
    m_progress->Reopen();
    m_progress->SetTitle(m_run.Text(res::IDS_INSTALLATION));
    auto params = std::make_shared<CWorkerParams>();
    params->run = &m_run;
    params->data = m_data;
    params->progress = m_progress;
    auto cancel = std::make_shared<CManualEvent>();
    // Published before the worker starts, so the worker sees it from its first step. It is cleared
    // only after the join.
    m_run.SetCancelEvent(cancel);
    std::thread worker(InstallWorker, params);
    // Returns true when the user cancelled the progress dialog. The worker goes on until it
    // notices the set event, so the view then waits for done.
    bool cancelled = m_view->ShowProgress(*m_progress);
    if (cancelled) {
        cancel->Set();
        m_view->LanguageChanged();
        m_view->ShowWaiting(m_run.Text(res::IDS_TERMINATING));
    }
    m_view->WaitFor(*params->done);
    if (cancelled)
        m_view->HideWaiting();
    // done is signalled by the worker, so this join returns after the worker has stored its
    // result.
    worker.join();
    m_run.SetCancelEvent(nullptr);
    m_bInstalling = false;
    return params->result;
}

int CMainRun::Run() { return static_cast<int>(RunAll()); }

InstallStatus CMainRun::RunAll()
{
    CLogFile& log = theLog();
    bool quiet = CDorvikCore::Get().IsQuiet();
    InstallStatus status = InstallStatus::Failed;
    if (!m_data->Load(m_strIniPath, m_run.KitFolder())) {
        if (!quiet) {
            Message(m_strIniPath.empty() ? m_run.Text(res::IDS_INI_NOT_PRESENT)
                                         : m_run.Text(res::IDS_FILE_NOT_FOUND) + " :\n" + m_strIniPath,
                    res::IDS_ERROR, winapi::MB_ICONERROR | winapi::MB_OK);
        }
        log.WriteLine("Can not load data from ini-file ! : " + m_strIniPath);
    } else {
        SetLanguage(m_data->GetDefaultLanguage());
        // A kit that names nothing to install is no kit: its pages would
        // lead to a success that did nothing. So is one whose sections hold
        // no step within their StopCount, as a file cut before its first
        // step line does, and one with a database section to install whose
        // chosen source (LoadDump) has no step: only that source's steps
        // run.
        bool sections = false, steps = false;
        TSetup* noStep = nullptr;
        m_data->ForEach([&](TBase& step) {
            auto* setup = dynamic_cast<TSetup*>(&step);
            if (!setup)
                return;
            sections = true;
            const bool has = SectionHasSteps(m_strIniPath, setup->m_strName, StepKeyPrefix(*setup));
            steps = steps || has;
            // Only the first enabled database section that has no step for its chosen source is
            // kept.
            if (!has && !noStep && setup->m_bEnabled && dynamic_cast<TDatabase*>(setup))
                noStep = setup;
        });
        // Named when it holds another source's steps or other sections
        // hold steps; a kit with no step at all is said to be one.
        if (noStep && !steps) {
            // For example, a database section that loads a dump but holds only bcp_ lines keeps
            // its name here. A section with no lines of any source is reported as an empty kit
            // instead.
            bool other = false;
            for (const char* prefix : {"bcp_", "dump_", "attach_"})
                other = other || SectionHasSteps(m_strIniPath, noStep->m_strName, prefix);
            if (!other)
                noStep = nullptr;
        }
        if (!steps || noStep) {
            log.WriteLine(noStep     ? NoStepForSource(*noStep) + " in ini-file ! : " + m_strIniPath
                          : sections ? "Nothing to install : no DORVIK or PATCHDB section holds a step in ini-file ! : " +
                                           m_strIniPath
                                     : "Nothing to install : no DORVIK or PATCHDB section in ini-file ! : " +
                                           m_strIniPath);
            if (!quiet) {
                std::string text = m_run.Text(noStep ? res::IDS_NO_STEP_FOR_SOURCE : res::IDS_NOTHING_TO_INSTALL);
                // Only the text for a missing source gets the section name; the other text is used
                // as it is.
                if (auto at = text.find("%s"); noStep && at != std::string::npos)
                    text.replace(at, 2, noStep->m_strName);
                Message(text + " :\n" + m_strIniPath, res::IDS_ERROR, winapi::MB_ICONERROR | winapi::MB_OK);
            }
        } else if (quiet) {
            std::string server, user, password;
            bool trusted = false;
            m_data->GetLogin(&server, &user, &password, &trusted);
            // The installation runs even when this connect fails. The login is refreshed and
            // backup folders filled only after a successful one.
            if (Connect(server, user, password, trusted, false)) {
                m_data->RefreshLogin();
                FillBackupFolders();
            }
            status = RunInstallation();
        } else {
            std::optional<int> end;
            std::string error;
            try {
                // Returns no value when this build has no wizard. Otherwise it returns the page
                // the user ended on.
                end = m_view->RunWizard(*m_data);
            } catch (const CommandFailure& e) {
                error = e.what();
            } catch (const dmo::Error& e) {
                error = e.description;
            } catch (const std::bad_alloc&) {
                error = "Out of memory";
            } catch (...) {
                error = "Unknown error !";
            }
            // ReportFatal has already aborted the log, so EndLog, Close and the outcome message
            // below are skipped on this path.
            if (!error.empty()) {
                log.WriteLine("\r\nProgram terminating : WIZARD_ERROR.\r\n");
                ReportFatal(error, error);
                return InstallStatus::Failed;
            }
            if (!end) {
                std::string missing = "not available in this build : the installation wizard";
                log.WriteLine(missing);
                Message(missing, res::IDS_ERROR, winapi::MB_ICONERROR | winapi::MB_OK);
                status = InstallStatus::Failed;
            } else if (*end == kFinish) {
                status = RunInstallation();
            } else {
                // Leaving the wizard in any other way than Finish or Cancel installs nothing but
                // counts as Success.
                status = *end == kCancel ? InstallStatus::TerminatedByUser : InstallStatus::Success;
            }
        }
    }
    // Reached after a failed load too, and then the log ends with Failed.
    log.EndLog(status);
    log.Close();
    if (!quiet)
        ShowOutcome(status);
    return status;
}

void CMainRun::ShowOutcome(InstallStatus status)
{
    Message(m_run.Text(OutcomeStringId(status)), res::IDS_APP_TITLE, winapi::MB_ICONINFORMATION | winapi::MB_OK);
    const std::string& path = theLog().GetPath();
    if (path.empty()) {
        Message(m_run.Text(res::IDS_LOG_NOT_PRESENT), res::IDS_ERROR, winapi::MB_ICONERROR | winapi::MB_OK);
        return;
    }
    std::string offer = m_run.Text(res::IDS_LOG_OFFER);
    // Only the first "%s" in the text is replaced by the log path.
    if (auto at = offer.find("%s"); at != std::string::npos)
        offer.replace(at, 2, path);
    if (Message(offer, res::IDS_MESSAGE, winapi::MB_YESNO | winapi::MB_ICONQUESTION) == winapi::IDYES)
        m_view->ShowLog(path);
}

} // namespace dorvik
