/*
 * Extends the ODBC database class with ways to open a connection without the driver's own dialog:
 * directly from a string, through the login dialog or a trusted DSN, or from another connection's
 * string. After a successful open, OpenQuietly replaces m_strConnect with the caller's parts
 * merged with the driver's completion, and the getters and OpenDBEx read back from that string.
 * Other methods read driver information through SQLGetInfo, switch the driver manager's trace and
 * its file, and set an application role, which is recorded in m_strAppRole and m_strRolePassword
 * only once its statement has run. Connect-string parsing is left to odbcbase throughout.
 */
#include "odbc/data/core/databaseex.h"
#include "odbc/sql/dialect.h"
#include "odbc/dialogs/core/logindlg.h"
#include "odbc/data/core/messages.h"
#include "odbc/data/core/odbcrecord.h"

#include "profile/quillmark.h"
#include "winapi/folders.h"
#include "odbcbase/connect.h"
#include "odbcbase/connectstring.h"
#include "winapi/settings/odbcconfig.h"
#include "winapi/text.h"

#include <odbcinst.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

IMPLEMENT_DYNAMIC(CDatabaseEx, CDatabase)

namespace {

// Integer attributes are passed to SQLSetConnectAttr as a value cast to a pointer, not as the
// address of the value.
SQLPOINTER AttrValue(SQLULEN v)
{
    return reinterpret_cast<SQLPOINTER>(v);
}

// A key written as in a connect string, "UID=" or " UID= ", becomes the bare name "UID"; a null
// key becomes empty.
std::string KeyName(const char* key)
{
    std::string name = key ? key : "";
    if (!name.empty() && name.back() == '=')
        name.pop_back();
    return winapi::Trim(name, " \t");
}

// The data-source settings of unixODBC's odbc.ini files, system first.
std::optional<std::string> DsnValue(const std::string& dsn, const char* name)
{
    if (auto value = winapi::OdbcDsnValue(winapi::OdbcScope::System, dsn, name, 257))
        return value;
    return winapi::OdbcDsnValue(winapi::OdbcScope::User, dsn, name, 257);
}

bool IsUserKey(const std::string& key)
{
    return odbcbase::KeyEquals(key, "UID") || odbcbase::KeyEquals(key, "Username");
}

// The caller's connect string with each user name in braces only where it
// needs them: psqlODBC keeps the braces of a user name as part of it.
std::string WithPlainUserNames(const std::string& connect)
{
    std::string out = connect;
    const std::vector<odbcbase::ConnectPart> parts = odbcbase::SplitConnectString(connect);
    // The parts are walked from the last so that replacing one value leaves the offsets of the
    // parts before it valid.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (it->HasValue() && it->braced && it->wellFormed && IsUserKey(it->key))
            out.replace(it->valueBegin, it->end - it->valueBegin, odbcbase::FormatConnectValue(it->value));
    return out;
}

// The connect string a connection keeps: the parts the caller gave, then
// those of the driver's completion that the caller gave none of. Drivers
// write their completion in their own ways (psqlODBC percent-encodes a
// password byte by byte, the SQLite driver drops the braces around a value),
// so a value the caller gave is never taken from it, nor is a password.
std::string KeptConnectString(const std::string& given, const std::string& completed)
{
    std::string kept;
    const std::vector<odbcbase::ConnectPart> own = odbcbase::SplitConnectString(given);
    auto givenKey = [&](const std::string& key) {
        return std::any_of(own.begin(), own.end(), [&](const odbcbase::ConnectPart& p) {
            return p.HasValue() && odbcbase::KeyEquals(p.key, key);
        });
    };
    auto append = [&](const odbcbase::ConnectPart& part) {
        if (!kept.empty())
            kept += ';';
        kept += part.key + "=" + part.written;
    };
    // The caller's parts come first, written exactly as given; parts without a value or with an
    // empty key are dropped.
    for (const auto& part : own)
        if (part.HasValue() && !part.key.empty())
            append(part);
    // For example, given "DSN=x;UID=u" and a completion of "DSN=x;UID=u;PWD=p;SERVER=h", the
    // result is "DSN=x;UID=u;SERVER=h": the password is never taken from the completion, even when
    // the caller gave none.
    for (const auto& part : odbcbase::SplitConnectString(completed)) {
        if (!part.HasValue() || part.key.empty() || !part.wellFormed || part.value.empty() ||
            odbcbase::IsPasswordKey(part.key) || givenKey(part.key))
            continue;
        append(part);
    }
    return kept;
}

// The first password part, under any key a driver takes one by.
std::string PasswordOf(const std::string& connect)
{
    for (odbcbase::ConnectPart& part : odbcbase::SplitConnectString(connect))
        if (part.HasValue() && odbcbase::IsPasswordKey(part.key))
            return std::move(part.value);
    return std::string();
}

// Set by the first link failure FatalDBError reports, so the box is shown at most once in the
// process.
std::atomic<bool> g_fatalShown{false};
// Constant-initialised: the window part may set it before this file's
// dynamic initialisation has run.
std::atomic<CDatabaseEx::TraceFileChooser> g_traceFileChooser{nullptr};

} // namespace

bool GetPartOfString(const char* connect, const char* key, std::string& out)
{
    // A missing key leaves out empty and returns false, so a key present with an empty value can
    // be told apart from an absent one.
    std::optional<std::string> value = odbcbase::FindConnectValue(connect ? connect : "", KeyName(key));
    out = value ? std::move(*value) : std::string();
    return value.has_value();
}

void SetPartOfString(std::string& connect, const char* key, const char* value)
{
    std::string name = KeyName(key);
    std::string newValue = odbcbase::FormatConnectValue(value ? value : "");
    bool found = false;
    const std::vector<odbcbase::ConnectPart> parts = odbcbase::SplitConnectString(connect);
    // Every part with the key is given the new value, from the last part back so earlier offsets
    // stay valid.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!it->HasValue() || !odbcbase::KeyEquals(it->key, name))
            continue;
        connect.replace(it->valueBegin, it->end - it->valueBegin, newValue);
        found = true;
    }
    if (found)
        return;
    if (!connect.empty() && connect.back() != ';')
        connect += ';';
    // When the key is absent it is appended as the caller wrote it, '=' included, after a ';':
    // "UID=a" with key "DSN=" and value "x" becomes "UID=a;DSN=x".
    connect += (key ? key : "");
    connect += newValue;
}

bool HasPassword(const std::string& connect) { return odbcbase::HasPassword(connect); }

std::string HidePassword(const std::string& connect) { return odbcbase::HidePassword(connect); }

bool IsTrustedConnection(const char* dsn)
{
    if (dsn == nullptr || *dsn == '\0')
        return false;
    std::optional<std::string> value = DsnValue(dsn, "Trusted_Connection");
    // The setting was read into 4 bytes: a longer value never matched.
    return value && value->size() <= 3 && strcasecmp(value->c_str(), "yes") == 0;
}

bool IsDSNDriver(const char* dsn, const char* driver)
{
    if (dsn == nullptr || *dsn == '\0')
        return false;
    std::optional<std::string> description = DsnValue(dsn, "Driver");
    if (!description)
        return false;
    // A null driver only requires the DSN to have a Driver entry; otherwise the given text must
    // occur in it, matched case-sensitively.
    return driver == nullptr || description->find(driver) != std::string::npos;
}

void FatalDBError(CDBException* e)
{
    // Only SQLSTATE 08S01, a lost communication link, is fatal here; any other error returns to
    // the caller.
    if (e == nullptr || e->m_strStateNativeOrigin.find("State:08S01") == std::string::npos)
        return;
    if (g_fatalShown.exchange(true))
        return;
    OrvoMessageBox(e->m_strError, MB_ICONSTOP);
    // The process ends after the box instead of carrying on with a dead connection.
    std::abort();
}

CDatabaseEx::~CDatabaseEx() = default;

BOOL CDatabaseEx::OpenQuietly(const std::string& connect, DWORD options)
{
    // The driver manager's trace is kept from the password where the
    // connection is made, for every layer alike.
    std::string given = WithPlainUserNames(connect);
    // The "ODBC;" prefix is removed before the open and added back to the kept string.
    if (given.compare(0, 5, "ODBC;") == 0)
        given.erase(0, 5);
    // Exceptions from the open pass on to the caller; OpenDBExStr and OpenExLogonDlg catch
    // CDBException.
    BOOL opened = CDatabase::OpenEx(given.c_str(), options);
    // The parts are read back, and a second connection opened, from
    // what the caller gave, completed by the driver.
    if (opened)
        m_strConnect = "ODBC;" + KeptConnectString(given, m_strConnect.substr(std::min<std::size_t>(5, m_strConnect.size())));
    return opened;
}

bool CDatabaseEx::OpenExLogonDlg(const char* dsn, const char* uid, const char* app, DWORD options,
                                 const char** driverFilter, short filterCount, bool lockDsn)
{
    // The driver's own prompt is always suppressed; the only dialog shown is CLoginDlg.
    options |= noOdbcDialog;
    // The trusted path needs a DSN that has a Driver entry, a non-null uid and Trusted_Connection
    // set to yes; then an empty UID and PWD are sent.
    bool trusted = dsn != nullptr && *dsn != '\0' && IsDSNDriver(dsn, nullptr) && uid != nullptr &&
                   IsTrustedConnection(dsn);
    if (trusted) {
        std::string connect = "DSN=" + odbcbase::FormatConnectValue(dsn) + ";UID=;PWD=";
        if (app != nullptr)
            connect += ";APP=" + odbcbase::FormatConnectValue(app);
        try {
            if (OpenQuietly(connect, options))
                return true;
            // A failed first attempt is made once more before falling back to the dialog.
            return OpenQuietly(connect, options) != FALSE;
        } catch (CDBException& e) {
            // A lost link ends the process here; any other database error falls through to the
            // login dialog.
            FatalDBError(&e);
        }
    }
    CLoginDlg dlg(uid, dsn, lockDsn, nullptr, driverFilter, filterCount);
    if (dlg.DoModal() != IDOK)
        return false;
    std::string connect = dlg.GetConnectStr();
    if (app != nullptr)
        connect += ";APP=" + odbcbase::FormatConnectValue(app);
    return OpenQuietly(connect, options) != FALSE;
}

bool CDatabaseEx::OpenDBEx(const CDatabaseEx& other, const char* dsn, DWORD options)
{
    std::string connect = other.GetConnect();
    // Leading spaces are removed so the "ODBC;" check below still finds the prefix.
    connect.erase(0, std::min(connect.size(), connect.find_first_not_of(' ')));
    if (connect.compare(0, 5, "ODBC;") == 0)
        connect.erase(0, 5);
    if (dsn != nullptr && *dsn != '\0')
        SetPartOfString(connect, "DSN=", dsn);
    // 0xFFFFFFFF stands for the other connection's own options, read back from its handle by
    // GetConnectOption.
    if (options == 0xFFFFFFFF)
        options = other.GetConnectOption();
    return OpenQuietly(connect, options | noOdbcDialog) != FALSE;
}

int CDatabaseEx::OpenDBExStr(const char* connect, bool showError, std::string& error)
{
    try {
        // Returns TRUE or FALSE; error is written only when a CDBException is caught, and other
        // exceptions pass through.
        return OpenQuietly(connect ? connect : "", noOdbcDialog);
    } catch (CDBException& e) {
        error = e.m_strError;
        if (showError)
            OrvoMessageBox(error, MB_ICONEXCLAMATION);
        return FALSE;
    }
}

std::string CDatabaseEx::GetShortConnect() const
{
    if (!IsOpen())
        return std::string();
    std::string dsn, uid, pwd, app;
    const char* connect = m_strConnect.c_str();
    GetPartOfString(connect, "DSN=", dsn);
    GetPartOfString(connect, "UID=", uid);
    pwd = PasswordOf(connect);
    GetPartOfString(connect, "APP=", app);
    // Always all four keys in this order, empty values included; the password is taken from
    // whichever password key the kept string uses and written as PWD.
    return "DSN=" + odbcbase::FormatConnectValue(dsn) + ";UID=" + odbcbase::FormatConnectValue(uid) +
           ";PWD=" + odbcbase::FormatConnectValue(pwd) + ";APP=" + odbcbase::FormatConnectValue(app);
}

void CDatabaseEx::RequireOpen() const
{
    // ThrowDBException is not const, hence the cast.
    if (!IsOpen())
        const_cast<CDatabaseEx*>(this)->ThrowDBException(SQL_INVALID_HANDLE);
}

void CDatabaseEx::GetInfoText(SQLUSMALLINT info, std::string& out)
{
    char buffer[256] = {};
    SQLSMALLINT length = 0;
    // 255 of the 256 zeroed bytes are offered, so the last byte stays a terminator however much
    // the driver writes.
    RETCODE rc = SQLGetInfo(m_hdbc, info, buffer, 255, &length);
    // out is assigned before the check, so on failure it keeps what the driver wrote before the
    // throw.
    out = buffer;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        ThrowDBException(rc);
}

void CDatabaseEx::GetDBMSName(std::string& name, std::string& version)
{
    name.clear();
    version.clear();
    RequireOpen();
    GetInfoText(SQL_DBMS_NAME, name);
    GetInfoText(SQL_DBMS_VER, version);
}

void CDatabaseEx::GetHostName(std::string& name)
{
    name.clear();
    RequireOpen();
    // The local computer's name, not the server's; an open connection is still required.
    name = winapi::GetComputerName();
}

void CDatabaseEx::GetServerName(std::string& name)
{
    name.clear();
    RequireOpen();
    GetInfoText(SQL_SERVER_NAME, name);
}

void CDatabaseEx::GetDSN(std::string& dsn)
{
    dsn.clear();
    RequireOpen();
    GetInfoText(SQL_DATA_SOURCE_NAME, dsn);
}

void CDatabaseEx::GetUserNameA(std::string& user)
{
    user.clear();
    RequireOpen();
    std::string dsn;
    GetDSN(dsn);
    // For a trusted DSN the database user is the signed-in account, so the operating system's user
    // name is reported instead of the connect string's UID.
    if (IsTrustedConnection(dsn.c_str()))
        user = winapi::GetUserName(257);
    else
        GetPartOfString(m_strConnect.c_str(), "UID=", user);
}

void CDatabaseEx::GetPassword(std::string& password)
{
    password.clear();
    RequireOpen();
    password = PasswordOf(m_strConnect);
}

void CDatabaseEx::GetAppName(std::string& app)
{
    app.clear();
    RequireOpen();
    GetPartOfString(m_strConnect.c_str(), "APP=", app);
}

void CDatabaseEx::GetDriverName(std::string& name, std::string& version)
{
    name.clear();
    version.clear();
    RequireOpen();
    GetInfoText(SQL_DRIVER_NAME, name);
    name += "(ODBC)";
    GetInfoText(SQL_DRIVER_VER, version);
}

DWORD CDatabaseEx::GetConnectOption() const
{
    // Without a connection handle there is nothing to read, and no options are reported.
    if (m_hdbc == SQL_NULL_HDBC)
        return 0;
    DWORD options = 0;
    SQLUINTEGER value = 0;
    // The read-only access mode and the cursor library setting are mapped back to the open flags;
    // an attribute that cannot be read leaves its flag unset.
    if (Check(SQLGetConnectAttr(m_hdbc, SQL_ATTR_ACCESS_MODE, &value, sizeof value, nullptr)) &&
        (value & SQL_MODE_READ_ONLY))
        options |= openReadOnly;
    SQLULEN cursors = 0;
    if (Check(SQLGetConnectAttr(m_hdbc, SQL_ATTR_ODBC_CURSORS, &cursors, sizeof cursors, nullptr)) &&
        (cursors & SQL_CUR_USE_ODBC))
        options |= useCursorLib;
    return options;
}

std::string CDatabaseEx::SQLGetInfoString(WORD infoType)
{
    char buffer[200] = {};
    SQLSMALLINT length = 0;
    RETCODE rc = SQLGetInfo(m_hdbc, infoType, buffer, sizeof buffer, &length);
    if (!Check(rc))
        ThrowDBException(rc);
    return buffer;
}

namespace {

// A number the driver reports about the connection, of the size T names.
template <class T>
T InfoNumber(CDatabaseEx& db, WORD infoType)
{
    T value = 0;
    RETCODE rc = SQLGetInfo(db.m_hdbc, infoType, &value, sizeof value, nullptr);
    if (!db.Check(rc))
        db.ThrowDBException(rc);
    return value;
}

} // namespace

WORD CDatabaseEx::SQLGetInfoShort(WORD infoType)
{
    // The size of T decides how many bytes SQLGetInfo writes: SQLUSMALLINT for this one,
    // SQLUINTEGER for SQLGetInfoLong.
    return InfoNumber<SQLUSMALLINT>(*this, infoType);
}

DWORD CDatabaseEx::SQLGetInfoLong(WORD infoType)
{
    return InfoNumber<SQLUINTEGER>(*this, infoType);
}

bool CDatabaseEx::SetConnectOption(WORD option, DWORD value)
{
    return Check(SQLSetConnectAttr(m_hdbc, option, AttrValue(value), 0)) != FALSE;
}

bool CDatabaseEx::IsAsyncConnect()
{
    SQLUINTEGER mode = 0;
    return Check(SQLGetInfo(m_hdbc, SQL_ASYNC_MODE, &mode, sizeof mode, nullptr)) && mode == SQL_AM_CONNECTION;
}

bool CDatabaseEx::IsAsyncStatement()
{
    SQLUINTEGER mode = 0;
    return Check(SQLGetInfo(m_hdbc, SQL_ASYNC_MODE, &mode, sizeof mode, nullptr)) && mode == SQL_AM_STATEMENT;
}

bool CDatabaseEx::SetAsyncModeOn()
{
    // Asynchronous mode is turned on only when the driver supports it for the whole connection.
    return IsAsyncConnect() && SetConnectOption(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON);
}

bool CDatabaseEx::IsTraceOn(bool global)
{
    SQLUINTEGER value = 0;
    // SQL_NULL_HDBC addresses the driver manager's process-wide trace setting instead of this
    // connection's.
    RETCODE rc = SQLGetConnectAttr(global ? SQL_NULL_HDBC : m_hdbc, SQL_ATTR_TRACE, &value, sizeof value, nullptr);
    return SQL_SUCCEEDED(rc) && value == SQL_OPT_TRACE_ON;
}

bool CDatabaseEx::SetTrace(bool on, bool global)
{
    // Returns the state before the call so the caller can restore it; the attribute is written
    // only when the state changes, and the result of that write is not checked.
    bool before = IsTraceOn(global);
    if (before != on)
        SQLSetConnectAttr(global ? SQL_NULL_HDBC : m_hdbc, SQL_ATTR_TRACE,
                          AttrValue(on ? SQL_OPT_TRACE_ON : SQL_OPT_TRACE_OFF), 0);
    return before;
}

void CDatabaseEx::GetTraceFile(std::string& out)
{
    char buffer[512] = {};
    SQLINTEGER length = 0;
    RETCODE rc = SQLGetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACEFILE, buffer, sizeof buffer - 1, &length);
    if (!SQL_SUCCEEDED(rc) || length < 0) {
        out.clear();
        return;
    }
    // The length is capped at the 511 bytes offered, and strnlen stops at the first nul, so a
    // reported length of 600 gives at most 511 characters.
    out.assign(buffer, strnlen(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1)));
}

void CDatabaseEx::SetTraceFile(const char* path)
{
    std::string file;
    if (path != nullptr && *path != '\0') {
        file = path;
        try {
            // A path that is given is also saved in the profile, for SetTraceFile with no path to
            // use later.
            WritePrivateProfileStringQM("ODBC", "TraceFile", path);
        } catch (const std::exception&) {
            // Before InitQuillmark there is no setting store to keep it in.
        }
    } else {
        // With no path, the saved profile value is used, or "./TraceODBC.log" when none is saved.
        file = GetPrivateProfileStringQM("ODBC", "TraceFile", "./TraceODBC.log");
    }
    SQLSetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACEFILE, const_cast<char*>(file.c_str()), SQL_NTS);
}

bool CDatabaseEx::SetTraceFileDlg()
{
    std::string current;
    GetTraceFile(current);
    // A path saved in the profile takes the place of the one the driver manager reports.
    current = GetPrivateProfileStringQM("ODBC", "TraceFile", current.c_str());
    TraceFileChooser chooser = g_traceFileChooser.load();
    std::string chosen;
    // With no chooser registered through SetTraceFileChooser, or when the chooser returns false,
    // nothing changes.
    if (chooser == nullptr || !chooser(current, chosen))
        return false;
    // ".log" is added when the last path segment has no dot: "/tmp/a.b/trace" becomes
    // "/tmp/a.b/trace.log". With no '/', rfind gives npos, npos + 1 wraps to 0, and the whole name
    // is searched.
    if (chosen.find('.', chosen.rfind('/') + 1) == std::string::npos)
        chosen += ".log";
    SetTraceFile(chosen.c_str());
    return true;
}

void CDatabaseEx::SetTraceFileChooser(TraceFileChooser chooser)
{
    g_traceFileChooser.store(chooser);
}

void CDatabaseEx::SetAppRole(const char* role, const char* password)
{
    std::string name = role ? role : "";
    std::string secret = password ? password : "";
    if (!m_strAppRole.empty()) {
        // Setting the role already in force, compared case-insensitively, does nothing; any other
        // role is refused.
        if (strcasecmp(m_strAppRole.c_str(), name.c_str()) == 0)
            return;
        CDBException e(SQL_ERROR);
        e.m_strError = "Переустановка уже установленной роли.";
        throw e;
    }
    RequireOpen();
    DbEngine engine = EngineOf(*this);
    if (engine != DbEngine::SqlServer && engine != DbEngine::PostgreSql) {
        CDBException e(SQL_ERROR);
        e.m_strError = std::string("Application roles are not supported by ") + EngineName(engine) + ".";
        throw e;
    }
    // The members are set only long enough for GetRoleCMD to build the statement, then restored,
    // so a failed statement leaves no role recorded.
    std::string previous = m_strAppRole;
    m_strAppRole = name;
    m_strRolePassword = secret;
    std::string statement;
    GetRoleCMD(statement);
    m_strAppRole = previous;
    m_strRolePassword.clear();
    try {
        // The guard is taken only when there is a password; its TraceForcedOn refusal is rethrown
        // below as a CDBException, so callers catch a single exception type.
        odbcbase::PasswordGuard guard(!secret.empty(), m_hdbc);
        ExecuteSQL(statement.c_str());
    } catch (const odbcbase::TraceForcedOn& refused) {
        CDBException e(SQL_ERROR);
        e.m_strError = refused.what();
        throw e;
    }
    // Recorded only after the statement has run.
    m_strAppRole = name;
    m_strRolePassword = secret;
}

void CDatabaseEx::CopyAppRole(CDatabaseEx* other)
{
    if (other == nullptr)
        return;
    if (!m_strAppRole.empty()) {
        // A connection that already has a role accepts only the same role name, compared
        // case-insensitively; a source with no role changes nothing.
        if (strcasecmp(m_strAppRole.c_str(), other->m_strAppRole.c_str()) != 0) {
            CDBException e(SQL_ERROR);
            e.m_strError = "Переустановка уже установленной роли.";
            throw e;
        }
        return;
    }
    if (!other->m_strAppRole.empty())
        SetAppRole(other->m_strAppRole.c_str(), other->m_strRolePassword.c_str());
}

BOOL CDatabaseEx::GetRoleCMD(std::string& command) const
{
    // With no role, the command is left empty and FALSE is returned.
    command.clear();
    if (m_strAppRole.empty())
        return FALSE;
    if (EngineOf(*this) == DbEngine::PostgreSql)
        // PostgreSQL has no role passwords of this kind: the session must be a member.
        command = "SET ROLE " + QuoteIdentifier(m_strAppRole);
    else
        command = "EXEC sp_setapprole " + QuoteLiteral(m_strAppRole) + ", " + QuoteLiteral(m_strRolePassword);
    return TRUE;
}
