/*
 * Writes the plain-text log of an installer run. CLogFile builds its path when constructed, and
 * Open creates the file or appends to it; an unshared log is also held under an exclusive lock
 * that does not wait. WriteLine appends each line with CR LF. BeginLog, the Write* helpers and
 * EndLog put together one record, and Abort writes a last line, the end record, and closes the
 * file. Open must come first, because writes on a closed file just return false. CSetupLogFile
 * points at a second folder, neither locks nor syncs, and labels its version line differently.
 */
#include "installer/common/logfile.h"

#include "installer/common/filemanager.h"
#include "installer/common/utils.h"
#include "dmo/dmo.h"
#include "winapi/folders.h"
#include "winapi/version.h"

#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace dorvik {

// Returns "" when the documents folder cannot be found; the constructor then leaves the path
// empty, so Open returns false and nothing is logged.
std::string CLogFile::logFolder()
{
    auto documents = winapi::GetSpecialFolder(winapi::CSIDL_PERSONAL | winapi::CSIDL_FLAG_CREATE);
    if (!documents)
        return {};
    std::string folder = *documents + "/Varnholt Inc";
    // Under sudo the folder is the user's, so a later run of theirs can log.
    winapi::CreateDirectories(folder, winapi::GetInvokingUser());
    return folder;
}

// Only builds the path; nothing is created or opened until Open.
CLogFile::CLogFile(const char* fileName)
{
    std::string folder = logFolder();
    if (!folder.empty())
        m_strPath = folder + "/" + (fileName && *fileName ? fileName : "Orvo-Dorvik.log");
}

CLogFile::CLogFile(std::string path, bool shared, bool sync)
    : m_strPath(std::move(path)), m_bShared(shared), m_bSync(sync)
{
}

// Close syncs the file first when m_bSync is set, so the default Dorvik log reaches the disk on
// destruction.
CLogFile::~CLogFile() { Close(); }

bool CLogFile::Open()
{
    // Closing first means a second Open never leaks the earlier descriptor or its lock.
    Close();
    if (m_strPath.empty())
        return false;
    // Dorvik's log records what its runs did on a server: only its user
    // reads it. The log setup and uninstall share stays readable.
    const mode_t mode = m_bShared ? 0644 : 0600;
    // O_EXCL shows whether this call made the file, so only a file that is new here gets its owner
    // changed.
    int fd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, mode);
    if (fd >= 0) {
        // A new log made under sudo belongs to the user who ran it; should
        // that fail, it stays root's and this run still logs.
        if (auto user = winapi::GetInvokingUser())
            static_cast<void>(::fchown(fd, user->uid, user->gid) == 0);
    } else if (errno == EEXIST) {
        // An existing file is reopened without O_CREAT; if it vanished in between, or the first
        // open failed for any other reason, fd stays negative and Open returns false.
        fd = ::open(m_strPath.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    // A log an earlier build made readable to all is narrowed too.
    if (!m_bShared)
        static_cast<void>(::fchmod(fd, mode) == 0);
    // LOCK_NB makes a second Dorvik instance fail at once instead of blocking; the lock is
    // released by the close in Close.
    if (!m_bShared && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CLogFile::Close()
{
    // Calling Close twice is harmless, since m_fd is reset to -1.
    if (m_fd >= 0) {
        if (m_bSync)
            ::fsync(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CLogFile::WriteLine(const std::string& text)
{
    // Because an empty text is refused, callers that want a blank line pass "\r\n", which comes
    // out as two line breaks.
    if (text.empty() || m_fd < 0)
        return false;
    // One write, so that appends of two programs never interleave.
    std::string line = text + "\r\n";
    std::size_t done = 0;
    // The loop resumes after partial writes and retries on EINTR; a zero or failed write returns
    // false and may leave part of the line already written.
    while (done < line.size()) {
        ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string CLogFile::TimeText() const
{
    // A clock set through SetClock replaces the system time, giving "dd.mm.YYYY HH:MM:SS".
    return FormatLocalTime(m_clock ? m_clock() : std::time(nullptr), "%d.%m.%Y %H:%M:%S");
}

std::string CLogFile::Padded(const std::string& name, std::size_t width)
{
    // Pads on the right and never cuts: ("VER_DMO", 14) gives 7 letters plus 7 spaces, and a name
    // of 14 or more letters is returned as it is.
    return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
}

std::string CLogFile::FileVersionText(const std::string& modulePath)
{
    auto info = winapi::GetFileVersionInfo(modulePath);
    if (!info)
        return {};
    // snprintf cuts anything past 159 characters and always ends the text with a NUL.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s : %d.%d.%d.%d; %s : %d.%d.%d.%d", "PRODUCT", info->productVersion[0],
                  info->productVersion[1], info->productVersion[2], info->productVersion[3], "FILE",
                  info->fileVersion[0], info->fileVersion[1], info->fileVersion[2], info->fileVersion[3]);
    return buf;
}

void CLogFile::BeginLog()
{
    // Each call adds its own CR LF, so "\r\n" gives a blank line and the text "\r\nBEGIN LOG"
    // starts with another one.
    WriteLine("\r\n");
    WriteLine(std::string(70, '/'));
    WriteLine("\r\nBEGIN LOG");
    WriteLine("DATE=" + TimeText() + "\r\n");
}

void CLogFile::WriteHost() { WriteLine("HOST=" + GetComputerNameUpper()); }

void CLogFile::WriteProgramVersion()
{
    std::string text = FileVersionText(winapi::GetModuleFileName());
    WriteLine(text.empty() ? "Can not check Dorvik version !" : Padded("VER_DORVIK", 14) + "=" + text);
}

void CLogFile::WriteDMOVersion()
{
    std::string text = FileVersionText(dmo::GetModulePath());
    if (text.empty()) {
        WriteLine("Can not check DMO version !");
        return;
    }
    // Combines the library's own version constants with the version record of the module file it
    // was loaded from.
    WriteLine(Padded("VER_DMO", 14) + "=DMOLIBINFO : " + std::to_string(dmo::Application::VersionMajor) + "." +
              std::to_string(dmo::Application::VersionMinor) + "." + std::to_string(dmo::Application::VersionBuild) +
              "; " + text);
}

void CLogFile::WriteSQLServerVersion(dmo::SQLServer* server)
{
    try {
        // Any dmo::Error thrown by the check or the version calls falls through to the fallback
        // line; exceptions of other types pass on to the caller.
        if (server && server->VerifyConnection(6)) {
            WriteLine(Padded("VER_SQLSERVER", 14) + "=PRODUCT : " + std::to_string(server->VersionMajor()) + "." +
                      std::to_string(server->VersionMinor()));
            WriteLine("VER_SQLSERVER_STRING=" + server->VersionString());
            return;
        }
    } catch (const dmo::Error&) {
    }
    WriteLine("Can not check SQL Server version !");
}

void CLogFile::WriteLogin(dmo::SQLServer* server, const std::string& serverName, const std::string& user,
                          bool trusted)
{
    // The connection is checked once, so each later ask call skips the server entirely when it is
    // not live.
    bool live = false;
    try {
        live = server && server->VerifyConnection(6);
    } catch (const dmo::Error&) {
    }
    // Returns "" when there is no live server or the getter throws dmo::Error, so a dead server
    // still yields the SERVER and USER lines.
    auto ask = [&](auto getter) -> std::string {
        if (!live)
            return {};
        try {
            return getter();
        } catch (const dmo::Error&) {
            return {};
        }
    };
    // The length test makes the match exact: "(local)x" would also pass a 7-character strncasecmp.
    if (serverName.size() == 7 && strncasecmp(serverName.c_str(), "(local)", 7) == 0) {
        std::string net = ask([&] { return server->NetName(); });
        WriteLine("SERVER=" + serverName + " NETNAME : " + (net.empty() ? "???" : net));
    } else {
        WriteLine("SERVER=" + serverName);
    }
    // For a trusted login the server's reported login is written, or nothing when it is not live;
    // otherwise the given user name is written.
    WriteLine("USER=" + (trusted ? ask([&] { return server->TrueLogin(); }) : user));
    WriteLine(std::string("TRUSTED=") + (trusted ? "1" : "0"));
}

// Both Failed and TerminatedByUser fall to the default "FAILED".
const char* StatusWord(InstallStatus status)
{
    switch (status) {
    case InstallStatus::Success: return "SUCCESS";
    case InstallStatus::SuccessWithWarnings: return "SUCCESS WITH WARNINGS";
    default: return "FAILED";
    }
}

void CLogFile::EndLog(InstallStatus status)
{
    // A run the user stopped gets this extra line, and its status then reads FAILED.
    if (status == InstallStatus::TerminatedByUser)
        WriteLine("Installation was terminated by user");
    WriteLine(std::string("\r\nINSTALL STATUS : ") + StatusWord(status) + "\r\n");
    WriteLine("DATE=" + TimeText());
    WriteLine("END LOG");
}

// Once Close has run, any further WriteLine returns false until Open is called again.
void CLogFile::Abort(const std::string& text, InstallStatus status)
{
    WriteLine(text);
    EndLog(status);
    Close();
}

namespace {

// Makes the folder the same way logFolder does, one level deeper; the path is "" when there is no
// documents folder.
std::string setupLogPath()
{
    auto documents = winapi::GetSpecialFolder(winapi::CSIDL_PERSONAL | winapi::CSIDL_FLAG_CREATE);
    if (!documents)
        return {};
    std::string folder = *documents + "/Varnholt Inc/Orvo Server";
    winapi::CreateDirectories(folder, winapi::GetInvokingUser());
    return folder + "/Orvo_App.log";
}

} // namespace

// Not synced: setup and uninstall sync none of the files they copy or
// delete, so syncing their log would make it no truer after a crash, and
// the flush costs a silent removal a quarter of its time.
CSetupLogFile::CSetupLogFile() : CLogFile(setupLogPath(), true, false) {}

// The key is padded to 12 characters here instead of 14.
void CSetupLogFile::WriteProgramVersion()
{
    std::string text = FileVersionText(winapi::GetModuleFileName());
    WriteLine(text.empty() ? "Can not check Dorvik version !" : Padded("VER_SETUP", 12) + "=" + text);
}

} // namespace dorvik
