/*
 * Runs one installation end to end. CSetupApp::Run opens the log, checks administrator rights,
 * reads the kit's settings and checks for the client platform. It then removes an earlier copy
 * through that copy's uninstaller, creates ODBC data sources, and installs files, shortcuts and an
 * Uninstall registry entry. m_nStatus carries the outcome: later steps run only while it is
 * Success, except the client check, the rollback and closing the log. Install makes the folder and
 * files, then the program group, then the registry entry. It records in m_copiedPaths,
 * m_strCreatedFolder, m_strGroupFolder and m_bRegistered what Rollback takes back.
 */
#include "setup/setupapp.h"
#include "setup/setuppaths.h"
#include "setup/tarnwickmenu.h"

#include "installer/common/filemanager.h"
#include "resources/setup/setupstrings.h"
#include "winapi/settings/app_profile.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/folders.h"
#include "winapi/settings/odbcconfig.h"
#include "winapi/process.h"
#include "winapi/settings/registry.h"
#include "winapi/shelllink.h"
#include "winapi/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

namespace kelm_setup {

using namespace kelm_setup::res;

namespace {

// A case-insensitive prefix test: "PostgreSQL Unicode" matches, "psqlODBC" does not.
bool isPsqlDriver(const std::string& driver)
{
    return winapi::Utf8Upper(driver).rfind("POSTGRESQL", 0) == 0;
}

} // namespace

// Turns a section's server, port and database into ODBC attribute pairs. It returns false, with
// error set, only for a port it cannot accept.
bool BuildDsnAttributes(const TSec& sec, std::vector<std::pair<std::string, std::string>>& attributes,
                        std::string& error)
{
    attributes.clear();
    error.clear();
    std::string host = sec.m_strServer;
    std::string port;
    // "host\N", "host:N" or "host,N" names a port; "host\name" a named
    // instance, which PostgreSQL does not have.
    auto sep = host.find_last_of("\\:,");
    // The second test keeps a host with several colons whole. In "fe80::1" the last colon is not
    // the first one, so no port is split off, while "db:5432" gives host "db" and port "5432".
    if (sep != std::string::npos && !(host[sep] == ':' && host.find(':') != sep)) {
        port = host.substr(sep + 1);
        host.erase(sep);
        // The length test runs before stoi so the conversion cannot overflow: "99999" passes it
        // and then fails the 65535 bound, and "db\SQL" fails on its non-digits.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) > 65535) {
            error = "named instances: give the port : " + sec.m_strServer;
            return false;
        }
    }
    // Decided on the host with its port removed, so "(LOCAL):5433" counts as local with port 5433.
    bool local = host.empty() || host == "." || winapi::Utf8EqualNoCase(host, "(local)") ||
                 winapi::Utf8EqualNoCase(host, winapi::GetComputerName());
    if (isPsqlDriver(sec.m_strDriver)) {
        // The local server is reached through the default socket (or PGHOST).
        if (!local)
            attributes.emplace_back("Servername", host);
        if (!port.empty())
            attributes.emplace_back("Port", port);
        if (!sec.m_strDatabase.empty())
            attributes.emplace_back("Database", sec.m_strDatabase);
    } else {
        if (!sec.m_strServer.empty())
            attributes.emplace_back("SERVER", sec.m_strServer);
        if (!sec.m_strDatabase.empty())
            attributes.emplace_back("Database", sec.m_strDatabase);
    }
    return true;
}

namespace {

// The folder `relative` below `base`, each level opened from the one above
// without following links; `below` holds it when it is not `base` itself.
// Null when a level is missing or is a link.
const winapi::Folder* openBelow(const winapi::Folder& base, const std::string& relative,
                                std::optional<winapi::Folder>& below)
{
    // Resetting first drops any folder left from an earlier call. The pointer returned may point
    // into below, so it stays valid only while below is left untouched.
    below.reset();
    const winapi::Folder* at = &base;
    for (std::size_t pos = 0; pos < relative.size();) {
        std::size_t next = relative.find('/', pos);
        std::string part = relative.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? relative.size() : next + 1;
        if (part.empty() || part == ".")
            continue;
        auto sub = at->OpenSub(part);
        if (!sub)
            return nullptr;
        below = std::move(sub);
        at = &*below;
    }
    return at;
}

} // namespace

void DeleteListedPaths(const std::string& folder, const std::vector<std::string>& lines,
                       const std::function<void(const std::string&)>& log)
{
    // Every line is walked from the folder one level at a time without
    // following links, so no line reaches outside the folder.
    auto base = winapi::Folder::Open(folder);
    if (!base)
        return;
    // Consecutive lines with the same parent reuse the folder opened for it. For example, "bin/a"
    // then "bin/b" open bin once, and the next line with another parent reopens from base.
    std::optional<std::string> openParent; // the parent of the last line, relative
    std::optional<winapi::Folder> parentFolder;
    const winapi::Folder* dir = nullptr;
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        if (!winapi::IsConfinedRelativePath(line)) {
            log("Skipped, outside the installation folder : " + line);
            continue;
        }
        auto slash = line.rfind('/');
        std::string parent = slash == std::string::npos ? std::string() : line.substr(0, slash);
        std::string name = slash == std::string::npos ? line : line.substr(slash + 1);
        // A line ending in '/' has an empty name and is skipped, so a folder has to be listed
        // without a trailing slash.
        if (name.empty() || name == ".")
            continue;
        if (!openParent || parent != *openParent) {
            openParent = parent;
            dir = openBelow(*base, parent, parentFolder);
        }
        // dir stays null for every following line with the same parent, so all of them are skipped
        // without another open attempt.
        if (!dir)
            continue; // a level is missing or is a link: nothing to delete
        // A folder still holding something that was not installed stays
        // (rmdir refuses it); what a killed copy left in it does not count.
        // A listed file goes whatever its own mode: setup put it there,
        // often read-only as it lay on the kit's media, and only the
        // folder's permission decides. A link goes as the link. A failure
        // does not stop the list.
        bool isFolder = winapi::IsDirectory(*dir, name);
        // Only a folder refused as not empty is retried, once, after its leftovers are removed.
        // Any other error, and a failed retry, are ignored.
        if (::unlinkat(dir->Fd(), name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0 && isFolder &&
            errno == ENOTEMPTY) {
            if (auto sub = dir->OpenSub(name)) {
                winapi::RemoveCopyLeftovers(*sub);
                ::unlinkat(dir->Fd(), name.c_str(), AT_REMOVEDIR);
            }
        }
    }
    winapi::RemoveCopyLeftovers(*base);
}

CSetupApp::CSetupApp() : m_isAdmin([] { return winapi::IsUserAnAdmin() != 0; }) {}

CSetupApp::~CSetupApp() = default;

void CSetupApp::ParseCommandLine(const std::vector<std::string>& args)
{
    m_cmdInfo.Parse(args);
    m_bSilent = m_cmdInfo.m_nSilent != 0;
    // Without a file-name argument, the kit folder is the folder holding the running program; a
    // given path is made absolute.
    m_strKitFolder = m_cmdInfo.m_strFileName.empty() ? FolderOf(winapi::GetModuleFileName())
                                                      : AbsolutePath(m_cmdInfo.m_strFileName);
}

std::shared_ptr<winapi::IPrompt> CSetupApp::GetPrompt() const
{
    return m_prompt ? m_prompt : winapi::GetPrompt();
}

void CSetupApp::Log(const std::string& line)
{
    // Lines are dropped without notice while the log is closed, which happens when opening it
    // failed and Run carried on.
    if (m_log.IsOpen())
        m_log.WriteLine(line);
}

int CSetupApp::Ask(const std::string& text, UINT style) { return GetPrompt()->Ask(nullptr, text, "", style); }

void CSetupApp::Report(int id, const std::vector<std::string>& args, const std::string& extra)
{
    // args fill the text's placeholders, and extra is appended unchanged after formatting. For
    // example, IDS_CANNOT_CREATE_FOLDER with {"/opt/x"} yields the table text with /opt/x after
    // its line break. The box appears only when not silent, but the line is always logged.
    std::string text = FormatText(LoadString(id), args) + extra;
    if (!m_bSilent)
        Ask(text, winapi::MB_OK | winapi::MB_ICONSTOP);
    Log(text);
}

namespace {

// A word as a shell reads it back: in single quotes when it holds anything
// but letters, digits and the usual path characters.
std::string ShellWord(const std::string& word)
{
    // A word made only of the listed characters is returned as is. Anything else is wrapped in
    // single quotes, with each quote inside written as '\''. So "my kit" becomes 'my kit', and an
    // empty word becomes ''.
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789/._-+,:=@") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string CSetupApp::RunAsAdministratorCommand() const
{
    // Produces, for example, "sudo /usr/bin/setup -s /media/kit": the program, -s only for a
    // silent run, then the kit folder.
    std::string command = "sudo " + ShellWord(winapi::GetModuleFileName());
    if (m_bSilent)
        command += " -s";
    return command + " " + ShellWord(m_strKitFolder);
}

void CSetupApp::OpenLog()
{
    if (m_log.Open()) {
        m_log.BeginLog();
        m_log.WriteProgramVersion();
    }
}

int CSetupApp::Run()
{
    if (m_strKitFolder.empty())
        m_strKitFolder = FolderOf(winapi::GetModuleFileName());
    winapi::AppProfile::Instance().SetRegistryKey(kProfileKey);

    OpenLog();
    // A failed log open makes the run fail but does not end it. The message is asked directly, and
    // the client check, rollback and final status still follow.
    if (!m_log.IsOpen()) {
        m_nStatus = Failed;
        if (!m_bSilent)
            Ask(LoadString(IDS_LOG_OPEN_FAILED), winapi::MB_OK | winapi::MB_ICONSTOP);
    }
    if (m_nStatus == Success && !m_isAdmin()) {
        m_nStatus = Failed;
        Report(IDS_NOT_ADMIN, {}, "\n" + FormatText(LoadString(IDS_RUN_AS_ADMIN), {RunAsAdministratorCommand()}));
    }
    if (m_nStatus == Success && !LoadAppIni())
        m_nStatus = Failed;

    // The client check runs whatever happened before.
    if (GetClientFolder().empty()) {
        Report(IDS_NO_CLIENT);
        m_nStatus = Failed;
    }

    // IsInstalled also stores the GUID in m_strUninstallKey, which RunUninstaller needs.
    if (m_nStatus == Success && IsInstalled()) {
        int answer = winapi::IDOK;
        if (!m_bSilent)
            answer = Ask(LoadString(IDS_ALREADY_INSTALLED), winapi::MB_OKCANCEL);
        if (answer != winapi::IDOK) {
            m_nStatus = Terminated;
            Ask(LoadString(IDS_INSTALL_CANCELLED), winapi::MB_OK | winapi::MB_ICONSTOP);
        } else {
            m_log.Close();
            std::string failure;
            bool removed = RunUninstaller(failure);
            // The uninstaller's block now stands inside this run's block.
            m_log.Open();
            // Failing to reopen the log fails the run, just as at the start.
            if (!m_log.IsOpen()) {
                m_nStatus = Failed;
                if (!m_bSilent)
                    Ask(LoadString(IDS_LOG_OPEN_FAILED), winapi::MB_OK | winapi::MB_ICONSTOP);
            }
            if (!removed) {
                m_nStatus = Failed;
                Log(failure);
                Report(IDS_UNINSTALL_FAILED);
            }
        }
    }

    if (m_nStatus == Success) {
        m_strInstallFolder = GetInfo() ? DefaultInstallFolder() : std::string();
        if (m_strInstallFolder.empty()) {
            m_nStatus = Failed;
            Report(IDS_CANNOT_CREATE_FOLDER, {m_strInstallFolder});
        } else if (m_bSilent || !m_wizard) {
            std::string list;
            if (!CreateDataSources(list))
                m_nStatus = Failed;
            if (m_nStatus == Success)
                m_nStatus = Install();
        } else if (m_wizard->Run(*this)) {
            // The data sources are made only once the user has confirmed.
            std::string list;
            // The wizard gets *this and may change m_nStatus or create the data sources itself.
            // The status is therefore checked again, and CreateDataSources returns its cached list
            // instead of creating the sources twice.
            if (m_nStatus == Success && !CreateDataSources(list))
                m_nStatus = Failed;
            if (m_nStatus == Success)
                m_nStatus = Install();
        } else if (m_nStatus == Success) {
            m_nStatus = Terminated;
        }
    }

    if (m_nStatus == Failed)
        Rollback();

    if (m_log.IsOpen()) {
        m_log.EndLog(m_nStatus);
        m_log.Close();
    }
    return m_nStatus;
}

bool CSetupApp::LoadAppIni()
{
    if (!winapi::IsEnterableDirectory(m_strKitFolder)) {
        Log(winapi::FormatMessage(winapi::kErrorPathNotFound) + " : " + m_strKitFolder);
        Report(IDS_APP_INI_MISSING);
        return false;
    }
    std::string appIni = JoinPath(m_strKitFolder, LoadString(IDS_APP_INI));
    // The file is opened and checked with fstat on the same descriptor, so a folder or device
    // named like the settings file is refused and logged as access denied. A failed open is logged
    // with the text for its errno. The reading itself opens the file again by path.
    int fd = ::open(appIni.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        Log(winapi::FormatMessage(fd < 0 ? winapi::Win32ErrorFromErrno(errno, appIni) : winapi::kErrorAccessDenied) +
            " : " + appIni);
        Report(IDS_APP_INI_MISSING);
        return false;
    }
    ::close(fd);
    if (!m_data.LoadAppIni(appIni)) {
        Report(IDS_APP_INI_BAD);
        return false;
    }
    return true;
}

std::string CSetupApp::GetClientFolder()
{
    TInstallInfo* info = GetInfo();
    if (!info || info->m_strClientVer.empty())
        return {};
    winapi::RegKey key;
    if (winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kClientVersionsKey + info->m_strClientVer,
                             winapi::KEY_READ, key) != 0)
        return {};
    // The folder comes from the Path_Ver value under kClientVersionsKey plus ClientVer. A '/' is
    // added so that client + kClientProgramName in CreateShortcuts forms a path.
    auto folder = winapi::RegQueryString(key, "Path_Ver", winapi::kMaxPath);
    if (!folder || folder->empty())
        return {};
    std::string path = winapi::FromKitPath(*folder);
    if (path.back() != '/')
        path += '/';
    return path;
}

bool CSetupApp::IsInstalled()
{
    TInstallInfo* info = GetInfo();
    if (!info)
        return false;
    m_strUninstallKey = info->m_strAppGUID;
    winapi::RegKey key;
    return winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kUninstallKey + m_strUninstallKey, winapi::KEY_READ,
                                key) == 0;
}

bool CSetupApp::RunUninstaller(std::string& failure)
{
    // Each of these early returns reports success: with no key name, no key or no InstallLocation
    // there is nothing to run. Only a failed start or an exit status other than 0 counts as
    // failure.
    if (m_strUninstallKey.empty())
        return true;
    winapi::RegKey key;
    if (winapi::RegOpenKeyEx(winapi::HKEY_LOCAL_MACHINE, kUninstallKey + m_strUninstallKey, winapi::KEY_READ,
                             key) != 0)
        return true;
    auto location = winapi::RegQueryString(key, "InstallLocation", winapi::kMaxPath);
    if (!location || location->empty())
        return true;
    std::string program = JoinPath(*location, kUninstallerName);
    auto pid = winapi::Spawn({program, "-s"});
    if (!pid) {
        failure = winapi::FormatMessage(winapi::GetLastError()) + " : " + program;
        return false;
    }
    auto status = winapi::WaitProcess(*pid);
    if (!status || *status != 0) {
        failure = program + " -s : exit status " + (status ? std::to_string(*status) : std::string("unknown"));
        return false;
    }
    return true;
}

std::string CSetupApp::DefaultInstallFolder() const
{
    TInstallInfo* info = GetInfo();
    auto programFiles = winapi::GetSpecialFolder(winapi::CSIDL_PROGRAM_FILES | winapi::CSIDL_FLAG_CREATE);
    if (!info || !programFiles || info->m_strDevID.empty() || info->m_strAppName.empty() ||
        info->m_strAppVer.empty())
        return {};
    std::string root = WithoutTrailingSlash(*programFiles) + "/";
    // The default is a fixed path under Program Files followed by DevID, AppName and AppVer; a
    // non-empty InstallPath replaces it.
    std::string folder = root + "Varnholt Inc/Orvo Server/CommonFiles/" + info->m_strDevID + "/" +
                         info->m_strAppName + "/" + info->m_strAppVer;
    if (!info->m_strInstallPath.empty()) {
        folder = info->m_strInstallPath;
        const std::string macro = "%Program Files%";
        // Each %Program Files% becomes the Program Files root with one '/'. With the root at /opt,
        // "%Program Files%/apps/x" gives "/opt/apps/x". The search resumes after the inserted
        // root, so a root that itself contains the macro is not expanded again.
        for (std::size_t pos = folder.find(macro); pos != std::string::npos;
             pos = folder.find(macro, pos + root.size())) {
            // "%Program Files%/x" must not become "root//x".
            std::size_t length = macro.size();
            if (pos + length < folder.size() && folder[pos + length] == '/')
                ++length;
            folder.replace(pos, length, root);
        }
    }
    return WithoutTrailingSlash(folder);
}

std::string CSetupApp::GetCopyFolder() const
{
    TInstallInfo* info = GetInfo();
    if (!info || info->m_strCopyPath.empty())
        return {};
    // An absolute CopyPath is used as it is; a relative one such as "files" is taken from the kit
    // folder, giving "<kit>/files".
    if (info->m_strCopyPath[0] == '/')
        return WithoutTrailingSlash(info->m_strCopyPath);
    return WithoutTrailingSlash(JoinPath(m_strKitFolder, info->m_strCopyPath));
}

std::string CSetupApp::DataSourceList() const
{
    std::string list;
    for (const TSec* sec : m_data.GetSections())
        list += sec->m_strDSN + "\r\n";
    return list;
}

bool CSetupApp::CreateDataSources(std::string& list)
{
    list.clear();
    TInstallInfo* info = GetInfo();
    if (!info)
        return true;
    // Repeat calls return the list built by the first successful call and create nothing.
    if (m_bDataSourcesCreated) {
        list = m_strDataSources;
        return true;
    }
    for (TSec* sec : m_data.GetSections()) {
        // Sections with CreateDSN off create nothing, but their DSN names still go into the list.
        if (sec->m_bCreateDSN) {
            std::string error;
            std::vector<std::pair<std::string, std::string>> attributes;
            bool ok = false;
            if (sec->m_strDriver.empty()) {
                error = "no driver named for the data source " + sec->m_strDSN +
                        " : the interactive data-source dialog does not exist here";
            } else if (!winapi::OdbcDriverInstalled(sec->m_strDriver)) {
                error = "ODBC driver not installed : " + sec->m_strDriver;
            } else if (BuildDsnAttributes(*sec, attributes, error)) {
                // Listing the driver's sources before and after writing finds the name the driver
                // manager actually stored. The first new name replaces m_strDSN, which shortcuts
                // later put in place of %DSN%. When the source already existed, nothing is new and
                // m_strDSN stays.
                auto before = ListDataSources(sec->m_strDriver);
                if (!before) {
                    error = "no ODBC environment";
                } else if (winapi::OdbcWriteSystemDsn(sec->m_strDSN, sec->m_strDriver, attributes, error)) {
                    ok = true;
                    if (auto after = ListDataSources(sec->m_strDriver)) {
                        for (const auto& name : *after) {
                            if (std::find(before->begin(), before->end(), name) == before->end()) {
                                sec->m_strDSN = name;
                                break;
                            }
                        }
                    }
                }
            }
            // The first failing section stops the loop and fails the run; sources written in
            // earlier passes are not removed here.
            if (!ok) {
                Log(error);
                Report(IDS_DSN_FAILED);
                m_nStatus = Failed;
                return false;
            }
        }
        list += sec->m_strDSN + "\r\n";
    }
    m_bDataSourcesCreated = true;
    m_strDataSources = list;
    return true;
}

int CSetupApp::Install()
{
    TInstallInfo* info = GetInfo();
    if (!info || info->m_strCopyPath.empty())
        return Success;
    // The order matters for Rollback: the folder and files first, then the program group, then the
    // registry entry, each step recording what it made.
    if (!CreateAppFolder(m_strInstallFolder))
        return Failed;
    if (!CreateProgramGroup())
        return Failed;
    if (!RegisterUninstall()) {
        Report(IDS_REGISTRY_FAILED);
        return Failed;
    }
    return Success;
}

bool CSetupApp::CreateAppFolder(const std::string& folder)
{
    std::size_t length = winapi::Utf8Length(folder);
    if (length == 0 || length > 259) {
        Report(IDS_CANNOT_CREATE_FOLDER, {folder});
        return false;
    }
    if (!winapi::IsEnterableDirectory(folder)) {
        // The highest level that is missing is what a rollback takes back.
        std::string created = WithoutTrailingSlash(folder);
        // Walks up to the highest missing level: for "/opt/A/B/C" with only /opt present, created
        // ends as "/opt/A". It is stored only once the tree exists, so Rollback never removes a
        // folder this run did not make.
        while (created.size() > 1 && ::access(FolderOf(created).c_str(), F_OK) != 0)
            created = FolderOf(created);
        if (!dorvik::CreateFolderTree(folder)) {
            Log(winapi::FormatMessage(winapi::GetLastError()));
            Report(IDS_CANNOT_CREATE_FOLDER, {folder});
            return false;
        }
        m_strCreatedFolder = created;
    }
    return CopyAppFiles(folder);
}

bool CSetupApp::CopyAppFiles(const std::string& folder)
{
    // The steps run in order: the kit's copy folder, the file list, the settings file, then the
    // uninstaller. The first failure skips the rest, and IDS_COPY_FAILED is reported for any of
    // them.
    std::string source = GetCopyFolder();
    bool ok = !source.empty();
    dorvik::CSetupFileManager manager;
    manager.RecordCreated(&m_copiedPaths);
    if (ok) {
        ok = manager.Copy(JoinPath(source, "*"), folder, true, true);
        if (!ok)
            Log(manager.GetMessage());
    }
    if (ok)
        ok = WriteFileList(source, folder);
    if (ok) {
        ok = manager.Copy(JoinPath(m_strKitFolder, LoadString(IDS_APP_INI)), folder, false);
        if (!ok)
            Log(manager.GetMessage());
    }
    // Kits carry no programs: the uninstaller comes from beside setup.
    if (ok && ::access(JoinPath(source, kUninstallerName).c_str(), F_OK) != 0) {
        std::string from = m_uninstallerSource.empty() ? JoinPath(FolderOf(winapi::GetModuleFileName()),
                                                                  kUninstallerName)
                                                       : m_uninstallerSource;
        ok = winapi::CopyFile(from, JoinPath(folder, kUninstallerName), false);
        if (ok)
            m_copiedPaths.push_back(kUninstallerName);
        else
            Log("i/o error " + std::to_string(winapi::GetLastError()) + ": " +
                winapi::FormatMessage(winapi::GetLastError()) + "\r\nCOPY : " + from);
    }
    if (!ok)
        Report(IDS_COPY_FAILED);
    return ok;
}

bool CSetupApp::WriteFileList(const std::string& source, const std::string& folder)
{
    std::vector<std::string> lines;
    // The list describes the copy folder, not the destination, so only what came from the kit,
    // plus the settings file, is listed. The error text is cut to 255 characters.
    if (!ListFolderTree(source, lines) ||
        !winapi::WriteWholeFile(JoinPath(folder, kFileListName), FormatFileList(lines))) {
        std::string error = winapi::FormatMessage(winapi::GetLastError());
        Report(IDS_FILES_DAT_ERROR, {}, std::string(winapi::Utf8Left(error, 255)));
        return false;
    }
    m_copiedPaths.push_back(kFileListName);
    return true;
}

bool CSetupApp::CreateProgramGroup()
{
    TInstallInfo* info = GetInfo();
    std::string programs = ProgramsFolder();
    // The group is the Programs folder plus AppName; without either, the length test fails.
    std::string group = programs.empty() || !info ? std::string() : JoinPath(programs, info->m_strAppName);
    std::size_t length = winapi::Utf8Length(group);
    bool ok = length > 0 && length <= 259;
    // An existing group is removed first; when the user chooses to keep it, the whole step fails.
    if (ok && ::access(group.c_str(), F_OK) == 0)
        ok = RemoveOldFolder(group);
    if (ok && !dorvik::CreateFolderTree(group)) {
        Log(winapi::FormatMessage(winapi::GetLastError()));
        Report(IDS_CANNOT_CREATE_FOLDER, {group});
        ok = false;
    }
    if (ok) {
        // Stored before the shortcuts are made, so Rollback also removes a half-filled group.
        m_strGroupFolder = group;
        ok = CreateShortcuts(group);
    }
    if (!ok)
        Report(IDS_SHORTCUTS_FAILED);
    return ok;
}

bool CSetupApp::RemoveOldFolder(const std::string& folder)
{
    // A folder that cannot be listed counts as holding something.
    if (winapi::IsFolderEmpty(folder) != winapi::FolderState::Empty && !m_bSilent) {
        if (Ask(FormatText(LoadString(IDS_DELETE_OLD_FOLDER), {folder}), winapi::MB_OKCANCEL) != winapi::IDOK) {
            Log(FormatText(LoadString(IDS_OLD_FOLDER_KEPT), {folder}));
            return false;
        }
    }
    dorvik::CSetupFileManager manager;
    if (!manager.Delete(folder, false)) {
        Log(manager.GetMessage());
        return false;
    }
    Log(FormatText(LoadString(IDS_OLD_FOLDER_DELETED), {folder}));
    return true;
}

bool CSetupApp::CreateShortcuts(const std::string& group)
{
    std::string client = GetClientFolder();
    // A missing client still counts as success here, after the message, so the run goes on without
    // shortcuts.
    if (client.empty()) {
        Report(IDS_NO_CLIENT);
        return true;
    }
    for (const TSec* sec : m_data.GetSections()) {
        for (std::size_t k = 0; k < sec->m_Arguments.size(); ++k) {
            // The default name uses the position in the section's list, not the INI number. When
            // SHORTCUT1 was empty and skipped, an unnamed SHORTCUT2 is saved as SHORTCUT1.
            std::string name = sec->m_Names[k].empty() ? "SHORTCUT" + std::to_string(k + 1) : sec->m_Names[k];
            std::string link = JoinPath(group, name + winapi::kShortcutExtension);
            // An empty EXE_FILE means the client program from the client folder; otherwise the
            // program is taken relative to the installation folder.
            std::string target = sec->m_Programs[k].empty() ? client + kClientProgramName
                                                            : JoinPath(m_strInstallFolder, sec->m_Programs[k]);
            std::string arguments = sec->m_Arguments[k];
            // With DSN "Sales", "-d %DSN%" becomes "-d Sales". The search resumes past the
            // inserted name, so a name that contains %DSN% is not replaced again.
            if (!sec->m_strDSN.empty())
                for (auto pos = arguments.find("%DSN%"); pos != std::string::npos;
                     pos = arguments.find("%DSN%", pos + sec->m_strDSN.size()))
                    arguments.replace(pos, 5, sec->m_strDSN);
            winapi::ShellLink shortcut;
            shortcut.SetPath(target);
            shortcut.SetArguments(arguments);
            shortcut.SetName(name);
            // The client program starts Tarnwick: its shortcut goes where
            // the desktop's menu files Tarnwick's own entry.
            if (sec->m_Programs[k].empty())
                shortcut.SetCategories(KELM_TARNWICK_CATEGORIES);
            if (!sec->m_Icons[k].empty())
                shortcut.SetIconLocation(JoinPath(m_strInstallFolder, sec->m_Icons[k]));
            // The first shortcut that cannot be saved stops the loop and fails the group step.
            if (!shortcut.Save(link)) {
                Log(winapi::FormatMessage(winapi::GetLastError()) + " : " + link);
                return false;
            }
        }
    }
    return true;
}

bool CSetupApp::RegisterUninstall()
{
    TInstallInfo* info = GetInfo();
    if (!info)
        return false;
    m_strUninstallKey = info->m_strAppGUID;
    winapi::RegKey key;
    if (winapi::RegCreateKeyEx(winapi::HKEY_LOCAL_MACHINE, kUninstallKey + m_strUninstallKey,
                               winapi::KEY_READ | winapi::KEY_CREATE_SUB_KEY | winapi::KEY_SET_VALUE, key) != 0)
        return false;
    // Set once the key exists, before any value is written, so Rollback deletes a key left
    // half-filled.
    m_bRegistered = true;
    // One rewrite of the hive for the whole entry.
    const std::vector<winapi::RegValue> values = {
        winapi::RegStringValue("DisplayIcon", JoinPath(m_strInstallFolder, info->m_strAppIco)),
        winapi::RegStringValue("DisplayName", info->m_strAppName),
        winapi::RegStringValue("DisplayVersion", info->m_strAppVer),
        winapi::RegStringValue("InstallLocation", m_strInstallFolder),
        winapi::RegStringValue("ProductGuid", info->m_strAppGUID),
        winapi::RegStringValue("HelpLink", info->m_strDevLink),
        winapi::RegStringValue("Publisher", info->m_strDevName),
        winapi::RegDwordValue("NoModify", 1),
        winapi::RegDwordValue("NoRepair", 1),
        winapi::RegStringValue("UninstallString", JoinPath(m_strInstallFolder, kUninstallerName)),
    };
    return winapi::RegSetValues(key, values) == 0;
}

void CSetupApp::Rollback()
{
    // Only what this run made is taken back: a copy installed before, whose
    // removal failed, keeps its files, its group and its Uninstall entry.
    std::string failure;
    // The uninstaller runs only for an entry this run registered; if it fails, the steps below
    // still remove what they can.
    if (m_bRegistered && !RunUninstaller(failure)) {
        Log(failure);
        Log(LoadString(IDS_UNINSTALL_FAILED));
    }
    if (!m_strInstallFolder.empty()) {
        // Whatever the uninstaller did not find (a copy that failed before
        // Files.dat was written is listed nowhere else), content first.
        std::vector<std::string> paths(m_copiedPaths.rbegin(), m_copiedPaths.rend());
        DeleteListedPaths(m_strInstallFolder, paths, [this](const std::string& line) { Log(line); });
        // The folders this run created, from the installation folder up,
        // while they are empty.
        std::string folder = WithoutTrailingSlash(m_strInstallFolder);
        // Removes the installation folder and then each parent while empty, stopping after
        // m_strCreatedFolder. With created "/opt/A" and folder "/opt/A/B/C" it removes C, B and A.
        // When the folder already existed, m_strCreatedFolder is empty and nothing is removed.
        while (!m_strCreatedFolder.empty() && winapi::IsFolderEmpty(folder) == winapi::FolderState::Empty &&
               winapi::RemoveDirectory(folder) && folder != m_strCreatedFolder)
            folder = FolderOf(folder);
    }
    if (!m_strGroupFolder.empty()) {
        dorvik::CSetupFileManager manager;
        manager.Delete(m_strGroupFolder, true);
    }
    if (m_bRegistered)
        winapi::RegDeleteTree(winapi::HKEY_LOCAL_MACHINE, kUninstallKey + m_strUninstallKey);
}

// Returns the names of the data sources whose reported description equals driver, ignoring case,
// or all of them for an empty driver. It returns nullopt only when no environment handle can be
// had; if the ODBC version cannot be set, the list comes back empty.
std::optional<std::vector<std::string>> ListDataSources(const std::string& driver)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return std::nullopt;
    std::vector<std::string> names;
    if (SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        // Held for the whole listing, shared with every other taker of OdbcConfigModeLock.
        std::lock_guard<std::mutex> lock(winapi::OdbcConfigModeLock());
        // Listing the user's sources makes the driver manager create an empty
        // odbc.ini in the home that passwd names (root's, under sudo) when
        // there is none; a user without one has only the system's.
        std::string userFile, systemFile;
        struct stat st{};
        // Only a confirmed absence counts. The user file is taken to exist unless its path is
        // known and stat fails with ENOENT; only in that case are system sources listed alone.
        const bool userFileExists = !winapi::OdbcDataSourceFiles(userFile, systemFile) ||
                                    ::stat(userFile.c_str(), &st) == 0 || errno != ENOENT;
        SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
        SQLCHAR description[257];
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        SQLUSMALLINT direction = userFileExists ? SQL_FETCH_FIRST : SQL_FETCH_FIRST_SYSTEM;
        while (SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &nameLength, description,
                                            sizeof description, &descriptionLength))) {
            direction = SQL_FETCH_NEXT;
            if (driver.empty() ||
                winapi::Utf8EqualNoCase(reinterpret_cast<const char*>(description), driver))
                names.emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    // Freed on both paths once the handle was allocated.
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}

} // namespace kelm_setup
