/*
 * Removes an installed application, or deletes a temporary copy of the uninstaller when the
 * command line names one. Run fills in the program path and settings key, then either goes to
 * DeleteTemporaryCopy or opens the log, checks admin rights, reads the application's ini beside
 * the program, asks through the confirm callback the caller set, and calls Uninstall. Uninstall
 * deletes the listed files, then the program group folder, then the uninstall registry key, and
 * stops at the first failure. m_nStatus carries the outcome between steps: each later step runs
 * only while it is still Success, and only a full success deletes the program itself.
 */
#include "setup/uninstallapp.h"

#include "installer/common/filemanager.h"
#include "resources/setup/setupstrings.h"
#include "setup/setupapp.h"
#include "setup/setuppaths.h"
#include "winapi/settings/app_profile.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/folders.h"
#include "winapi/settings/ini.h"
#include "winapi/process.h"
#include "winapi/settings/registry.h"
#include "winapi/shelllink.h"
#include "winapi/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace kelm_setup {

using namespace kelm_uninstall::res;

namespace {

// Reads the whole file into `text`; any failure returns what FailWithErrno gives for the errno of
// the failing call and the path.
bool readWholeFile(const std::string& path, std::string& text)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return winapi::FailWithErrno(errno, path);
    if (!winapi::ReadAll(fd, text)) {
        // errno is saved before close, which may change it.
        int err = errno;
        ::close(fd);
        return winapi::FailWithErrno(err, path);
    }
    ::close(fd);
    return true;
}

} // namespace

// The admin check is held as a function, so it runs only when Run reaches it.
CUninstallApp::CUninstallApp() : m_isAdmin([] { return winapi::IsUserAnAdmin() != 0; }) {}

void CUninstallApp::ParseCommandLine(const std::vector<std::string>& args)
{
    m_cmdInfo.Parse(args);
    // Any nonzero silent count from the command line makes the run silent.
    m_bSilent = m_cmdInfo.m_nSilent != 0;
}

void CUninstallApp::Log(const std::string& line)
{
    if (m_log.IsOpen())
        m_log.WriteLine(line);
}

void CUninstallApp::Report(int id, bool logged, const std::string& extra)
{
    // A box is shown only when not silent, through the prompt set by SetPrompt or else the
    // process's default one; the text goes to the log only when `logged` is true.
    std::string text = std::string(LoadString(id)) + extra;
    if (!m_bSilent)
        (m_prompt ? m_prompt : winapi::GetPrompt())->Ask(nullptr, text, "", winapi::MB_OK | winapi::MB_ICONSTOP);
    if (logged)
        Log(text);
}

std::string CUninstallApp::ConfirmText() const
{
    return FormatText(LoadString(IDS_CONFIRM), {m_strAppName, m_strAppVer});
}

int CUninstallApp::Run()
{
    // Taken from the running module only when not set before.
    if (m_strProgramPath.empty())
        m_strProgramPath = winapi::GetModuleFileName();
    winapi::AppProfile::Instance().SetRegistryKey(kProfileKey);

    // A temporary-copy path skips the removal entirely, this log setup included.
    if (!m_cmdInfo.m_strPath.empty())
        return DeleteTemporaryCopy(m_cmdInfo.m_nHandle, m_cmdInfo.m_strPath);

    if (m_log.Open()) {
        m_log.BeginLog();
        m_log.WriteProgramVersion();
    } else {
        // The report is not logged, since the log did not open.
        m_nStatus = Failed;
        Report(IDS_LOG_OPEN_FAILED, false);
    }
    // Each check runs only while the status is still Success, so only the first failure is
    // reported.
    if (m_nStatus == Success && !m_isAdmin()) {
        m_nStatus = Failed;
        Report(IDS_NOT_ADMIN);
    }
    if (m_nStatus == Success && !LoadAppIni()) {
        m_nStatus = Failed;
        Report(IDS_APP_INI_FAILED);
    }
    if (m_nStatus == Success) {
        // A silent run, or one with no confirm callback, removes without asking; declining the
        // question ends the run as Terminated.
        if (m_bSilent || !m_confirm) {
            if (!Uninstall())
                m_nStatus = Failed;
        } else if (m_confirm(ConfirmText())) {
            if (!Uninstall())
                m_nStatus = Failed;
        } else {
            m_nStatus = Terminated;
        }
    }
    if (m_log.IsOpen()) {
        m_log.EndLog(m_nStatus);
        m_log.Close();
    }
    // A failed or cancelled run leaves the program in place, so it can be run again.
    if (m_nStatus == Success)
        DeleteSelf();
    return m_nStatus;
}

bool CUninstallApp::LoadAppIni()
{
    std::string appIni = FolderOf(m_strProgramPath) + "/" + kAppIniName;
    const std::pair<const char*, std::string*> keys[] = {
        {"DevID", &m_strDevID}, {"AppVer", &m_strAppVer}, {"AppGUID", &m_strAppGUID}, {"AppName", &m_strAppName}};
    for (const auto& [name, value] : keys) {
        // Each value is read with a limit of 1u << 20 (1048576) bytes; an empty or missing one
        // fails the load.
        winapi::GetPrivateProfileString("INSTALL_INFO", name, "", *value, 1u << 20, appIni);
        if (value->empty())
            return false;
    }
    // The group folder and the key are named by these texts.
    return winapi::IsSafePathComponent(m_strAppName) && IsValidGuid(m_strAppGUID);
}

bool CUninstallApp::Uninstall()
{
    // The registry key that holds InstallLocation is deleted last, so after a failure here a later
    // run can still find the folder.
    if (!DeleteListedFiles()) {
        Report(IDS_FOLDER_FAILED);
        return false;
    }

    const std::string programs = ProgramsFolder();
    if (m_strAppName.empty() || programs.empty()) {
        Report(IDS_GROUP_FAILED);
        return false;
    }
    std::string group = JoinPath(programs, m_strAppName);
    // A group that is gone already is as good as removed.
    if (::access(group.c_str(), F_OK) == 0) {
        dorvik::CSetupFileManager manager;
        // Success needs both Delete's result and the group folder really being gone afterwards.
        if (!manager.Delete(group, true) || ::access(group.c_str(), F_OK) == 0) {
            Report(IDS_GROUP_FAILED);
            return false;
        }
    }

    winapi::RegKey parent;
    // The parent key must open for reading before the application's own subtree, named by its
    // braced GUID, is deleted.
    if (m_strAppGUID.empty() ||
        winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kUninstallKey, winapi::KEY_READ, parent) != 0 ||
        winapi::RegDeleteTree(winapi::HKEY_LOCAL_MACHINE, kUninstallKey + BraceGuid(m_strAppGUID)) != 0) {
        Report(IDS_REGISTRY_FAILED);
        return false;
    }
    return true;
}

bool CUninstallApp::DeleteListedFiles()
{
    winapi::RegKey key;
    std::optional<std::string> folder;
    if (winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kUninstallKey + BraceGuid(m_strAppGUID), winapi::KEY_READ,
                             key) == 0)
        folder = winapi::RegQueryString(key, "InstallLocation", winapi::kMaxPath);
    // A missing key or empty value is only logged here; Uninstall then reports IDS_FOLDER_FAILED.
    if (!folder || folder->empty()) {
        Log("InstallLocation not found : " + BraceGuid(m_strAppGUID));
        return false;
    }
    std::string fileList = WithoutTrailingSlash(*folder) + "/" + kFileListName;
    std::string text;
    if (!readWholeFile(fileList, text)) {
        // The system's error text is cut to 255 by Utf8Left before it is appended to the message.
        Report(IDS_FILES_DAT_ERROR, true,
               std::string(winapi::Utf8Left(winapi::FormatMessage(winapi::GetLastError()), 255)));
        return false;
    }
    // Listed paths are taken relative to the install folder; each line the deletion produces goes
    // to the log, and the list file itself goes only after them.
    DeleteListedPaths(WithoutTrailingSlash(*folder), ParseFileList(text),
                      [this](const std::string& line) { Log(line); });
    dorvik::CSetupFileManager manager;
    return manager.Delete(fileList, true);
}

void CUninstallApp::DeleteSelf()
{
    const std::string& program = m_strProgramPath;
    // Only an absolute program path is deleted.
    if (program.empty() || program[0] != '/')
        return;
    // The installed program goes even when read-only (a kit may carry its
    // own uninstaller on read-only media); unlink never follows a link.
    ::unlink(program.c_str());
    auto programFiles = winapi::GetSpecialFolderLocation(winapi::CSIDL_PROGRAM_FILES);
    std::string root = programFiles ? WithoutTrailingSlash(*programFiles) : std::string();
    std::string folder = FolderOf(program);
    // The folder itself, then its parents while they are empty and still
    // below the Program Files folder.
    for (bool first = true; first || IsBelow(folder, root); first = false) {
        if (folder == "/" || folder == root ||
            winapi::IsFolderEmpty(folder) != winapi::FolderState::Empty || !winapi::RemoveDirectory(folder))
            break;
        folder = FolderOf(folder);
    }
}

bool CUninstallApp::IsTemporaryCopy(const std::string& path) const
{
    // Only what a temporary copy of this program would be: a file (not a
    // link) under this program's own name, in the temporary folder itself.
    if (path.empty() || path[0] != '/' || m_strProgramPath.empty())
        return false;
    if (NameOf(path) != NameOf(m_strProgramPath))
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::error_code folderError, temporaryError;
    // Both folders are canonicalised, so a link or ".." in either cannot make them differ; any
    // error refuses the path.
    auto folder = std::filesystem::canonical(FolderOf(path), folderError);
    auto temporary = std::filesystem::canonical(winapi::GetTempPath(), temporaryError);
    return !folderError && !temporaryError && folder == temporary;
}

int CUninstallApp::DeleteTemporaryCopy(int handle, const std::string& path)
{
    // A log that does not open does not fail this run, unlike in Run.
    if (m_log.Open()) {
        m_log.BeginLog();
        m_log.WriteProgramVersion();
    }
    if (!IsTemporaryCopy(path)) {
        m_nStatus = Failed;
        std::string text = FormatText(LoadString(IDS_NOT_TEMPORARY_COPY),
                                      {NameOf(m_strProgramPath), WithoutTrailingSlash(winapi::GetTempPath()), path});
        // The refusal goes to stderr as well as the log, since no window is shown for a temporary
        // copy.
        std::fprintf(stderr, "uninstall: %s\n", text.c_str());
        Log(text);
    } else {
        // A positive handle is waited on before the delete; zero or less deletes at once.
        if (handle > 0)
            winapi::WaitForProcessHandle(handle);
        if (winapi::DeleteFile(path)) {
            Log(FormatText(LoadString(IDS_TEMPORARY_COPY_DELETED), {path}));
        } else {
            m_nStatus = Failed;
            Log(winapi::FormatMessage(winapi::GetLastError()) + " : " + path);
        }
    }
    if (m_log.IsOpen()) {
        m_log.EndLog(m_nStatus);
        m_log.Close();
    }
    return m_nStatus;
}

} // namespace kelm_setup
