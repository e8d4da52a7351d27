/*
 * Builds the step list of one installation from its INI file and gives each step its keys and
 * macros. CInstallData::Load fixes the order of steps from the section names, then has each step
 * read its own section. Each Load and ExpandMacros override first calls its base, so a TDatabase
 * reads and expands through TBase, TSetup and TPatch before its own keys. The list's ExpandMacros
 * replaces the login macros, then the escapes, then the step's macros, and the password last.
 * Pages are made by a factory the program registers; until then every CreatePage returns null.
 */
#include "installer/core/installdata.h"

#include "installer/common/dorvikcore.h"
#include "installer/common/utils.h"
#include "dmo/dmo.h"
#include "dmo/quote.h"
#include "winapi/folders.h"
#include "winapi/settings/ini.h"
#include "winapi/text.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

namespace dorvik {

namespace {

// The Linux counterpart of the original's data folder: one the user who
// runs the wizard may create.
std::string defaultDataPath()
{
    // When the folder is unknown, value_or gives an empty text and the result is "/kelm/data" at
    // the file system root.
    return winapi::GetSpecialFolderLocation(winapi::CSIDL_LOCAL_APPDATA).value_or("") + "/kelm/data";
}

// Atomic, so SetPageFactory and makePage may run on different threads; null until a factory is
// registered.
std::atomic<PageFactory> g_pageFactory{nullptr};

CPageBase* makePage(PageKind kind, TBase& step)
{
    // Loaded once, so the test and the call use the same pointer even if another thread stores a
    // new one in between.
    PageFactory factory = g_pageFactory.load();
    return factory ? factory(kind, step) : nullptr;
}

// A folder macro is replaced only when it occurs and its folder is known.
void replaceFolder(std::string& text, const std::string& macro, const std::function<std::string()>& folder)
{
    // The folder is looked up only when its macro occurs, so a lookup such as the live server's
    // root runs only when a text needs it.
    if (text.find(macro) == std::string::npos)
        return;
    std::string value = folder();
    // An unknown folder leaves the macro in the text unchanged.
    if (value.empty())
        return;
    // Trailing slashes are dropped but a lone "/" is kept: "%TMPDIR%/x" with "/tmp/" gives
    // "/tmp/x".
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    ReplaceAll(text, macro, value);
}

std::string currentFolder() { return winapi::GetCurrentDirectory().value_or(std::string()); }

std::string sqlRootFolder()
{
    auto server = CDorvikCore::Get().GetLiveServer();
    return server ? server->RootDirectory() : std::string();
}

// A substring test, not a whole word: "MYDORVIK2" contains "DORVIK".
bool containsWord(const std::string& name, const char* word) { return name.find(word) != std::string::npos; }

int readInt(const std::string& section, const char* key, int def, const std::string& file)
{
    return static_cast<int>(winapi::GetPrivateProfileInt(section.c_str(), key, def, file));
}

// The database keys: a 20-character text read as a decimal number.
int readNumber(const std::string& section, const char* key, const char* def, const std::string& file)
{
    std::string value;
    winapi::GetPrivateProfileString(section.c_str(), key, def, value, 20, file);
    // atoi reads the leading digits: "12x" gives 12, a text without leading digits gives 0.
    return std::atoi(value.c_str());
}

} // namespace

void SetPageFactory(PageFactory factory) { g_pageFactory.store(factory); }

int ParseDiskSpace(const std::string& text)
{
    // An empty text or a unit letter alone gives 0.
    if (text.size() < 2)
        return 0;
    // The last character is dropped without checking it; strtod reads the rest, 0 when it is not a
    // number, and the cast truncates toward zero.
    return static_cast<int>(std::strtod(text.substr(0, text.size() - 1).c_str(), nullptr));
}

std::string ReadIniString(const std::string& section, const char* key, const char* def, const std::string& file)
{
    std::string value;
    winapi::GetPrivateProfileString(section.c_str(), key, def, value, 0x7FFFFFFF, file);
    return value;
}

// --- steps -------------------------------------------------------------------

bool TBase::Load(const std::string& iniPath)
{
    // Keys shared by every step; a missing key leaves an empty text, and loading always succeeds.
    m_strInfo = ReadIniString(m_strName, "Info", "", iniPath);
    m_strSectionDescriptionE = ReadIniString(m_strName, "SectionDescriptionE", "", iniPath);
    m_strSectionDescriptionR = ReadIniString(m_strName, "SectionDescriptionR", "", iniPath);
    return true;
}

// Steps with no page of their own, such as TSetup, inherit this null.
CPageBase* TBase::CreatePage() { return nullptr; }

void TBase::ExpandMacros(std::string& text) const
{
    // %INFO% is replaced first, so folder macros inside the Info text are expanded by the lines
    // after it.
    ReplaceAll(text, "%INFO%", m_strInfo);
    replaceFolder(text, "%TMPDIR%", [] { return winapi::GetTempPath(); });
    replaceFolder(text, "%WINDIR%", [] { return winapi::GetWindowsDirectory(); });
    replaceFolder(text, "%SYSDIR%", [] { return winapi::GetSystemDirectory(); });
    replaceFolder(text, "%CURDIR%", currentFolder);
    // The list's kit folder when the step belongs to a list, else the program's folder.
    replaceFolder(text, "%APPDIR%", [this] { return m_pOwner ? m_pOwner->GetKitFolder() : GetProgramFolder(); });
    replaceFolder(text, "%SQLROOTDIR%", sqlRootFolder);
}

bool TStart::Load(const std::string& iniPath)
{
    TBase::Load(iniPath);
    // Any positive value becomes 1: 2 gives 1, 0 or -1 give 0.
    m_nDefaultLanguage = readInt(m_strName, "DefaultLanguage", 0, iniPath) > 0 ? 1 : 0;
    // The start step shows no section description, so the ones TBase::Load read are dropped.
    m_strSectionDescriptionE.clear();
    m_strSectionDescriptionR.clear();
    return true;
}

CPageBase* TStart::CreatePage() { return makePage(PageKind::Start, *this); }

bool TLicense::Load(const std::string& iniPath)
{
    TBase::Load(iniPath);
    // Expanded at once; %APPDIR% needs m_pOwner, which CInstallData::Load sets before it calls any
    // step's Load.
    m_strLicenseFile = ReadIniString(m_strName, "LicenseFile", "%APPDIR%/License.txt", iniPath);
    ExpandMacros(m_strLicenseFile);
    return true;
}

CPageBase* TLicense::CreatePage() { return makePage(PageKind::License, *this); }

bool TLogin::Load(const std::string& iniPath)
{
    TBase::Load(iniPath);
    m_strServer = ReadIniString(m_strName, "Server", "(local)", iniPath);
    m_strUser = ReadIniString(m_strName, "User", "sa", iniPath);
    m_strPassword = ReadIniString(m_strName, "Password", "", iniPath);
    m_bEnableChangeLogin = readInt(m_strName, "EnableChangeLogin", 1, iniPath) != 0;
    // Linux is always of the NT family: a trusted connection is possible
    // (peer authentication).
    m_bTrustedConnection = readInt(m_strName, "TrustedConnection", 0, iniPath) != 0;
    return true;
}

CPageBase* TLogin::CreatePage() { return makePage(PageKind::Login, *this); }

CPageBase* TEnd::CreatePage() { return makePage(PageKind::End, *this); }

bool TSetup::Load(const std::string& iniPath)
{
    TBase::Load(iniPath);
    // The default's c_str stays valid because the temporary lives until the end of the full
    // expression.
    m_strPathData = ReadIniString(m_strName, "PathData", defaultDataPath().c_str(), iniPath);
    m_strPathData2 = ReadIniString(m_strName, "PathData2", defaultDataPath().c_str(), iniPath);
    m_nNeedDiskSpace = ParseDiskSpace(ReadIniString(m_strName, "NeedDiskSpace", "0M", iniPath));
    m_nNeedDiskSpace2 = ParseDiskSpace(ReadIniString(m_strName, "NeedDiskSpace2", "0M", iniPath));
    // Only TSetup and its subclasses set m_bEnabled; the other steps keep false, so Run and
    // NeededSpaceBefore never count them.
    m_bEnabled = readInt(m_strName, "InstallSection", 1, iniPath) != 0;
    m_strCollateStr = ReadIniString(m_strName, "CollateStr", "", iniPath);
    return true;
}

void TSetup::ExpandMacros(std::string& text) const
{
    TBase::ExpandMacros(text);
    ReplaceAll(text, "%PATHDATA%", m_strPathData);
    ReplaceAll(text, "%PATHDATA2%", m_strPathData2);
    ReplaceAll(text, "%COLLATESTR%", m_strCollateStr);
}

int TSetup::NeededSpace(const winapi::DriveId& drive) const
{
    // With the temp-database controls hidden, the section claims no space on any drive.
    if (m_bHideTempDatabaseControls)
        return 0;
    int space = 0;
    // Each path's need counts only when that path lies on the asked drive; both on it sum, e.g.
    // 100 and 50 give 150.
    if (auto d = winapi::GetDriveOfPath(m_strPathData); d && *d == drive)
        space += m_nNeedDiskSpace;
    if (auto d = winapi::GetDriveOfPath(m_strPathData2); d && *d == drive)
        space += m_nNeedDiskSpace2;
    return space;
}

bool TPatch::Load(const std::string& iniPath)
{
    TSetup::Load(iniPath);
    m_strDataBase = ReadIniString(m_strName, "DataBase", "Enterprise", iniPath);
    m_strTempDataBase = ReadIniString(m_strName, "TempDataBase", "Temp_Enterprise", iniPath);
    m_strBcpPath = ReadIniString(m_strName, "BcpPath", "", iniPath);
    // ExpandMacros is virtual, so a TDatabase expands with its own override. Using is expanded
    // after BcpPath is set, so %BCPPATH% inside Using gets the expanded path.
    ExpandMacros(m_strBcpPath);
    m_strUsing = ReadIniString(m_strName, "Using", "", iniPath);
    ExpandMacros(m_strUsing);
    m_bHideTempDatabaseControls = readInt(m_strName, "HideTempDatabaseControls", 0, iniPath) != 0;
    return true;
}

CPageBase* TPatch::CreatePage() { return makePage(PageKind::Patch, *this); }

void TPatch::ExpandMacros(std::string& text) const
{
    TSetup::ExpandMacros(text);
    ReplaceAll(text, "%DATABASE%", m_strDataBase);
    ReplaceAll(text, "%TEMPDATABASE%", m_strTempDataBase);
    ReplaceAll(text, "%BCPPATH%", m_strBcpPath);
}

bool TDatabase::Load(const std::string& iniPath)
{
    TPatch::Load(iniPath);
    // Read by TPatch::Load and then cleared, so %TEMPDATABASE% expands to nothing for a database
    // section and its name check sees an empty name.
    m_strTempDataBase.clear();
    int loadDump = readNumber(m_strName, "LoadDump", "0", iniPath);
    // Any value other than 1 or 2 means bulk files (0).
    m_nLoadDump = loadDump == 1 || loadDump == 2 ? loadDump : 0;
    m_bEnableLoad = readNumber(m_strName, "EnableLoad", "1", iniPath) > 0;
    m_bEnableDorvik = readNumber(m_strName, "EnableDorvik", "0", iniPath) > 0;
    m_bInstallDayMaintenance = readNumber(m_strName, "InstallDayMaintenance", "0", iniPath) > 0;
    m_bInstallWeekMaintenance = readNumber(m_strName, "InstallWeekMaintenance", "1", iniPath) > 0;
    m_nDayMaintenanceTime = static_cast<std::uint16_t>(readNumber(m_strName, "DayMaintenanceTime", "5", iniPath));
    m_nWeekMaintenanceTime = static_cast<std::uint16_t>(readNumber(m_strName, "WeekMaintenanceTime", "1", iniPath));
    m_nWeekMaintenanceDay = readNumber(m_strName, "WeekMaintenanceDay", "1", iniPath);
    return true;
}

CPageBase* TDatabase::CreatePage() { return makePage(PageKind::Database, *this); }

void TDatabase::ExpandMacros(std::string& text) const
{
    TPatch::ExpandMacros(text);
    // m_strBackUpPath is set by the wizard, so the expansion uses whatever it holds at the time of
    // the call.
    ReplaceAll(text, "%BACKUPPATH%", m_strBackUpPath);
}

// --- the list ----------------------------------------------------------------

std::string CInstallData::GetKitFolder() const
{
    return m_strKitFolder.empty() ? GetProgramFolder() : m_strKitFolder;
}

namespace {

// A section name without its closing bracket: the file was cut there, and
// the name read from it is not the one the kit wrote.
bool HasCutSectionName(const std::string& iniPath)
{
    std::ifstream in(iniPath, std::ios::binary);
    std::string line;
    // Only the first line has the three leading marker bytes removed, so a bracket at its start is
    // still found.
    for (bool first = true; std::getline(in, line); first = false) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        std::size_t start = line.find_first_not_of(" \t");
        // Leading spaces and tabs are skipped; a line that opens with '[' and has no ']' after it
        // counts as cut.
        if (start != std::string::npos && line[start] == '[' && line.find(']', start) == std::string::npos)
            return true;
    }
    return false;
}

template <typename T> T* FirstStep(const CInstallData& data)
{
    // The first match in list order wins; null when the list holds none.
    T* found = nullptr;
    data.ForEach([&](TBase& step) {
        if (!found)
            found = dynamic_cast<T*>(&step);
    });
    return found;
}

} // namespace

bool CInstallData::Load(const std::string& iniPath, const std::string& kitFolder)
{
    // Cleared first, so a failed load leaves an empty list.
    DeleteAll();
    m_strIniPath = iniPath;
    m_strKitFolder = kitFolder;
    // Read whole: a long list of sections is never cut.
    std::vector<std::string> sections = winapi::GetPrivateProfileSectionNames(iniPath, 0x7FFFFFFF);
    if (sections.empty() || HasCutSectionName(iniPath))
        return false;
    // Upper-cased, so the keyword tests and the duplicate set ignore case: "dorvik_main" and
    // "DORVIK_MAIN" are one section.
    for (auto& name : sections)
        name = winapi::Utf8Upper(name);
    // Name and owner are set before Add and before any Load, which %APPDIR% expansion needs.
    auto add = [this](TBase* step, std::string name) {
        step->m_strName = std::move(name);
        step->m_pOwner = this;
        Add(step);
    };
    // Fixed order: START, an optional license, LOGIN, the file's sections, END; the fixed steps
    // read their keys from sections named START, LOGIN and END.
    add(new TStart, "START");
    std::size_t first = 0;
    // Only a first section naming LICENSE is placed before LOGIN; later license sections follow in
    // file order.
    if (containsWord(sections[0], "LICENSE")) {
        add(new TLicense, sections[0]);
        first = 1;
    }
    add(new TLogin, "LOGIN");
    // A section written twice is one section: its steps run once.
    std::set<std::string> installed;
    for (std::size_t i = first; i < sections.size(); ++i) {
        const std::string& name = sections[i];
        bool database = containsWord(name, "DORVIK");
        // Only database and patch sections are deduplicated; a repeated license section is added
        // again.
        if ((database || containsWord(name, "PATCHDB")) && !installed.insert(name).second)
            continue;
        // A name holding both DORVIK and PATCHDB becomes a database section; names with none of
        // the three words add no step.
        if (database)
            add(new TDatabase, name);
        else if (containsWord(name, "PATCHDB"))
            add(new TPatch, name);
        else if (containsWord(name, "LICENSE"))
            add(new TLicense, name);
    }
    add(new TEnd, "END");
    // Each step loads only once the whole list exists; the result of each Load is ignored.
    ForEach([&](TBase& step) { step.Load(iniPath); });
    return true;
}

TLogin* CInstallData::GetLoginStep() const { return FirstStep<TLogin>(*this); }

TStart* CInstallData::GetStartStep() const { return FirstStep<TStart>(*this); }

void CInstallData::GetLogin(std::string* server, std::string* user, std::string* password, bool* trusted) const
{
    TLogin* login = GetLoginStep();
    // Without a login step the outputs are left as they were.
    if (!login)
        return;
    if (server)
        *server = login->m_strServer;
    if (user)
        *user = login->m_strUser;
    if (password)
        *password = login->m_strPassword;
    if (trusted)
        *trusted = login->m_bTrustedConnection;
}

bool CInstallData::RefreshLogin()
{
    TLogin* login = GetLoginStep();
    if (!login)
        return false;
    auto server = CDorvikCore::Get().GetLiveServer();
    if (!server)
        return false;
    try {
        std::string name = server->NetName();
        std::string instance = server->InstanceName();
        // The instance is appended only for major version 8 or later: "host" and "inst" give
        // "host\inst".
        if (server->VersionMajor() >= 8 && !instance.empty())
            name += "\\" + instance;
        std::string user = server->TrueLogin();
        login->m_strServer = name;
        login->m_strPassword = server->Password();
        login->m_strUser = user;
        login->m_bTrustedConnection = server->GetLoginSecure();
    } catch (const dmo::Error&) {
        // A dmo::Error makes the refresh report failure.
        return false;
    }
    return true;
}

int CInstallData::NeededSpaceBefore(const winapi::DriveId& drive, const TBase* step) const
{
    int space = 0;
    bool before = true;
    // Sums enabled steps strictly before `step`; with a null step or one not in the list, every
    // enabled step counts.
    ForEach([&](TBase& s) {
        if (&s == step)
            before = false;
        if (before && s.m_bEnabled)
            space += s.NeededSpace(drive);
    });
    return space;
}

int CInstallData::GetDefaultLanguage() const
{
    TStart* start = GetStartStep();
    return start ? start->m_nDefaultLanguage : 0;
}

std::string StepKeyPrefix(const TSetup& step)
{
    auto* db = dynamic_cast<const TDatabase*>(&step);
    if (!db)
        return {};
    // LoadDump 1 gives "dump_", 2 "attach_", anything else "bcp_".
    return db->m_nLoadDump == 1 ? "dump_" : db->m_nLoadDump == 2 ? "attach_" : "bcp_";
}

std::string NoStepForSource(const TSetup& step)
{
    auto* db = dynamic_cast<const TDatabase*>(&step);
    // For a section DORVIK1 with LoadDump 1: "... holds no dump_Step line for its source
    // LoadDump=1".
    return "Nothing to install : section " + step.m_strName + " holds no " + StepKeyPrefix(step) +
           "Step line for its source LoadDump=" + std::to_string(db ? db->m_nLoadDump : 0);
}

void CInstallData::ExpandMacros(std::string& text, const TBase* step, bool withEscapes, bool hidePassword) const
{
    ExpandMacros(text, step, withEscapes, hidePassword ? PasswordForm::Hidden : PasswordForm::Plain);
}

void CInstallData::ExpandScriptMacros(std::string& text, const TBase* step, bool hidePassword) const
{
    // Escapes are never processed in a script's batch.
    ExpandMacros(text, step, false, hidePassword ? PasswordForm::Hidden : PasswordForm::Literal);
}

void CInstallData::ExpandMacros(std::string& text, const TBase* step, bool withEscapes, PasswordForm form) const
{
    // Order: login macros, escapes, step macros, password last.
    TLogin* login = GetLoginStep();
    if (login) {
        ReplaceAll(text, "%SERVER%", login->m_strServer);
        ReplaceAll(text, "%USER%", login->m_strUser);
        ReplaceAll(text, "%TRUSTEDCONNECTION%", login->m_bTrustedConnection ? "1" : "0");
    }
    if (withEscapes) {
        ReplaceAll(text, "\\n", "\n");
        ReplaceAll(text, "\\t", "\t");
    }
    // Step macros come after the escapes, so a backslash in a step's path is never read as an
    // escape.
    if (step)
        step->ExpandMacros(text);
    // Without a login step, %PASSWORD% stays in the text.
    if (!login)
        return;
    // The password last and in one pass, so that no other macro or escape
    // is read inside it; in a script, '%PASSWORD%' becomes a literal the
    // server reads as the password, whatever quotes or backslashes it holds.
    const std::string macro = "%PASSWORD%";
    std::string out;
    std::size_t done = 0;
    // The search resumes at `done`, so copied text and an inserted password are never searched
    // again.
    for (std::size_t at = text.find(macro); at != std::string::npos; at = text.find(macro, done)) {
        // The quote before must lie after what was already copied (at > done); otherwise it was
        // consumed as a closing quote, e.g. in "'%PASSWORD%''%PASSWORD%'" each macro still finds
        // its own pair.
        const bool quoted = form == PasswordForm::Literal && at > done && text[at - 1] == '\'' &&
                            text.compare(at + macro.size(), 1, "'") == 0;
        if (quoted) {
            // Both quotes and the macro are replaced by the literal dmo::QuoteLiteral makes.
            out.append(text, done, at - 1 - done).append(dmo::QuoteLiteral(login->m_strPassword));
            done = at + macro.size() + 1;
            continue;
        }
        // Otherwise only the macro is replaced, and any quotes around it stay.
        out.append(text, done, at - done).append(form == PasswordForm::Hidden ? kHiddenPassword : login->m_strPassword);
        done = at + macro.size();
    }
    // The text after the last macro is appended unchanged.
    text = out.append(text, done, std::string::npos);
}

} // namespace dorvik
