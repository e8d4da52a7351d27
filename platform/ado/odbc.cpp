// The ODBC side of the layer. Calls go through the wide (UTF-16) entry
// points, except where the driver has only narrow ones (see
// Dialect::NarrowCalls), so that UTF-8 text reaches the database unchanged.
#include "ado/ado.h"
#include "ado/command.h"
#include "odbcbase/calls.h"
#include "odbcbase/connect.h"
#include "odbcbase/connectstring.h"
#include "odbcbase/diagnostics.h"
#include "odbcbase/engine.h"
#include "odbcbase/transactionmemory.h"
#include "winapi/settings/odbcconfig.h"
#include "winapi/text.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace ado {

namespace {

// Sources attached to errors raised by this file, so a caller can tell which object refused the
// operation.
constexpr const char* kConnectionSource = "ADODB.Connection";
constexpr const char* kRecordsetSource = "ADODB.Recordset";
constexpr const char* kFieldSource = "ADODB.Field";

// Set on every statement in Statement's constructor, in seconds.
constexpr SQLULEN kQueryTimeoutSeconds = 30;
// Set on each connection handle in Open before any connect call, because a login time-out must be
// in place before the login starts.
constexpr SQLULEN kLoginTimeoutSeconds = 15;
// Size cap for Connection's cache of prepared statements. Once the cache is full,
// PreparedStatement frees every entry rather than choosing one to evict.
constexpr std::size_t kMaxPreparedStatements = 64;

using odbcbase::Succeeded;
using odbcbase::ToUtf8;
using odbcbase::WideArg;

// narrow chooses the call that reads the diagnostic records; it must match how the failing call
// was made.
std::vector<DiagRecord> Diagnostics(SQLSMALLINT type, SQLHANDLE handle, bool narrow = false)
{
    return odbcbase::ReadDiagnostics(type, handle, narrow);
}

// A dialect named "PostgreSQL" gives "ODBC (PostgreSQL)"; a dialect with no name gives plain
// "ODBC".
std::string DriverSource(const Dialect& dialect)
{
    std::string name = dialect.Name();
    return name.empty() ? std::string("ODBC") : "ODBC (" + name + ")";
}

// The first record's message becomes the description, and all records travel with the error.
// Unlike Connection::ThrowDriverError, this does not record the failure in the transaction memory,
// so it suits failures outside any statement run.
[[noreturn]] void ThrowDriver(SQLSMALLINT type, SQLHANDLE handle, const Dialect& dialect)
{
    auto records = Diagnostics(type, handle, dialect.NarrowCalls());
    std::string description = records.empty() ? std::string("ODBC call failed") : records.front().message;
    throw _com_error(E_FAIL, description, DriverSource(dialect), std::move(records));
}

// The lambda runs once, so a failed allocation stays cached as null and every later call throws
// instead of retrying. The ODBC 3 version is set before any connection handle is allocated from
// this environment.
SQLHENV Environment()
{
    // One environment for the process; unixODBC keeps it until exit.
    static SQLHENV env = [] {
        SQLHENV handle = SQL_NULL_HENV;
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)))
            return SQLHENV(SQL_NULL_HENV);
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return handle;
    }();
    if (!env)
        throw _com_error(E_OUTOFMEMORY, "The ODBC environment cannot be allocated.", kConnectionSource);
    return env;
}

// Only 'A' to 'Z' change, so the bytes of UTF-8 characters above ASCII pass through untouched.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare as ADO compared them: ASCII letters without regard to case.
bool EqualsNoCase(const std::string& a, const std::string& b) { return odbcbase::KeyEquals(a, b); }

using Pair = odbcbase::ConnectPart;

// The pairs of a connection string; blank parts are skipped, and a part
// without '=' or with a brace left open makes the whole string invalid.
std::vector<Pair> ParsePairs(const std::string& text)
{
    // A fully empty part, such as the one after a trailing ';', is skipped: "DSN=a;;" gives one
    // pair. A key with no '=' throws.
    std::vector<Pair> pairs;
    for (Pair& part : odbcbase::SplitConnectString(text)) {
        if (!part.HasValue() && part.key.empty())
            continue;
        if (!part.HasValue() || !part.wellFormed)
            throw _com_error(E_FAIL, "The connection string is not valid.", kConnectionSource);
        pairs.push_back(std::move(part));
    }
    return pairs;
}

// The dialect decides whether the text goes through the narrow call or the wide one.
SQLRETURN ExecDirect(SQLHSTMT stmt, const std::string& sql, const Dialect& dialect)
{
    return odbcbase::ExecDirect(stmt, sql, dialect.NarrowCalls());
}

// A name column of a catalogue result.
std::string CatalogName(SQLHSTMT stmt, SQLUSMALLINT column, const Dialect& dialect)
{
    // The driver reports the full length even when it truncates, so the copy is capped at the
    // buffer minus its terminator. NULL (a negative indicator) or an empty name gives "". The wide
    // length is in bytes and is divided into UTF-16 units, at most 511.
    SQLLEN length = 0;
    if (dialect.NarrowCalls()) {
        char name[1024];
        if (!Succeeded(SQLGetData(stmt, column, SQL_C_CHAR, name, sizeof name, &length)) || length <= 0)
            return {};
        return std::string(name, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof name - 1));
    }
    SQLWCHAR name[512];
    if (!Succeeded(SQLGetData(stmt, column, SQL_C_WCHAR, name, sizeof name, &length)) || length <= 0)
        return {};
    return ToUtf8(name, std::min<std::size_t>(static_cast<std::size_t>(length) / sizeof(SQLWCHAR), 511));
}

// Data-source names live in the driver manager's INI files as UTF-8 bytes;
// the narrow call hands them over unchanged (the wide one would narrow
// them character by character). Drivers take the credentials as UTF-8.
SQLRETURN ConnectByName(SQLHDBC dbc, std::string dsn, std::string user, std::string password)
{
    // The strings are taken by value so that data() gives the mutable buffers SQLConnect's
    // SQLCHAR* parameters need. An empty user or password is passed as a null pointer, not as an
    // empty string.
    return SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), static_cast<SQLSMALLINT>(dsn.size()),
                      user.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(user.data()),
                      static_cast<SQLSMALLINT>(user.size()),
                      password.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(password.data()),
                      static_cast<SQLSMALLINT>(password.size()));
}

// The engine is judged from the driver's name alone; an empty name falls to whatever
// EngineOfDriver returns for it.
bool IsSqliteDriver(const std::string& driver)
{
    return odbcbase::EngineOfDriver(driver) == odbcbase::Engine::Sqlite;
}

// Whether the driver a connection string names (directly, or through its
// data source) is the SQLite one, which has only narrow entry points.
bool IsNarrowDriver(const std::vector<Pair>& pairs)
{
    // A Driver key always overwrites, but a DSN is looked up only while no driver is known.
    // "Driver=a;DSN=x" keeps a; "DSN=x;Driver=b" ends with b.
    std::string driver;
    for (const auto& pair : pairs) {
        if (EqualsNoCase(pair.key, "Driver"))
            driver = pair.value;
        else if (EqualsNoCase(pair.key, "DSN") && driver.empty()) {
            // A zero-filled buffer, so a failed or empty lookup leaves driver empty.
            char value[512] = {};
            if (SQLGetPrivateProfileString(pair.value.c_str(), "Driver", "", value, sizeof value, "odbc.ini") > 0)
                driver = value;
        }
    }
    return IsSqliteDriver(driver);
}

// Owns one statement handle and frees it on every exit path, unless release() has handed the
// handle to a longer-lived owner such as a Recordset or the prepared-statement cache.
class Statement {
public:
    // On allocation failure the diagnostics come from the connection handle, because no statement
    // handle exists to read them from.
    explicit Statement(SQLHDBC dbc, const Dialect& dialect)
    {
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt)))
            ThrowDriver(SQL_HANDLE_DBC, dbc, dialect);
        // Not every driver honours a time-out; the statement runs either way.
        SQLSetStmtAttrW(m_stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds), 0);
    }
    // After release() the handle is null, so nothing is freed twice.
    ~Statement()
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return m_stmt; }
    // Ownership passes to the caller, who must free the handle with SQLFreeHandle.
    SQLHSTMT release()
    {
        SQLHSTMT stmt = m_stmt;
        m_stmt = nullptr;
        return stmt;
    }

private:
    SQLHSTMT m_stmt = nullptr;
};

using Kind = Recordset::ColumnKind;

// TINYINT and BIT read as Int16. Every type not listed, including decimals, dates and character
// types, is read as text.
Kind KindOf(SQLSMALLINT type)
{
    switch (type) {
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
        return Kind::Int16;
    case SQL_INTEGER:
        return Kind::Int32;
    case SQL_BIGINT:
        return Kind::Int64;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return Kind::Real;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return Kind::Binary;
    default:
        return Kind::Text;
    }
}

// Holds the bound parameters until the statement has run.
struct BoundValues {
    // Each vector keeps the bound values of one C type; the driver reads their addresses when the
    // statement executes, not when it is bound.
    std::vector<std::u16string> texts;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::int64_t> integers;
    std::vector<double> reals;
    std::vector<SQLLEN> indicators;

    // Must be called with the full count before the first Bind. A vector that grows moves its
    // elements, and the driver would then read through pointers it was given to elements that have
    // moved.
    void Reserve(std::size_t n)
    {
        texts.reserve(n);
        bytes.reserve(n);
        integers.reserve(n);
        reals.reserve(n);
        indicators.reserve(n);
    }

    // Appends the value to the vector for its kind and binds the address of that element, with the
    // indicator set in the same step. Any failed bind throws with the statement's diagnostics.
    void Bind(SQLHSTMT stmt, SQLUSMALLINT number, Kind kind, SQLSMALLINT sqlType, const _variant_t& value,
              const Dialect& dialect)
    {
        // Pushed before the bound data; the indicator's address goes to the driver, so its vector
        // must not grow past its reserved size.
        indicators.push_back(0);
        SQLLEN& indicator = indicators.back();
        SQLRETURN rc;
        bool isNull = value.vt == VT_NULL || value.vt == VT_EMPTY;
        switch (kind) {
        case Kind::Int16:
        case Kind::Int32:
        case Kind::Int64:
            // Every integer is sent as a 64-bit C value, and only the declared SQL type differs by
            // kind. NULL binds 0 with SQL_NULL_DATA.
            integers.push_back(isNull ? 0 : value.ToInt64());
            indicator = isNull ? SQL_NULL_DATA : 0;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                                  kind == Kind::Int16 ? SQL_SMALLINT : kind == Kind::Int32 ? SQL_INTEGER : SQL_BIGINT,
                                  0, 0, &integers.back(), 0, &indicator);
            break;
        case Kind::Real:
            reals.push_back(isNull ? 0.0 : value.ToDouble());
            indicator = isNull ? SQL_NULL_DATA : 0;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &reals.back(), 0,
                                  &indicator);
            break;
        case Kind::Binary: {
            // A zero-length value still gets a non-null address and a column size of 1. An empty
            // byte array then binds as zero bytes, not as NULL.
            bytes.push_back(isNull ? std::vector<std::uint8_t>() : value.ToBytes());
            auto& data = bytes.back();
            indicator = isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(data.size());
            static std::uint8_t empty = 0;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                  std::max<SQLULEN>(data.size(), 1), 0, data.empty() ? &empty : data.data(),
                                  static_cast<SQLLEN>(data.size()), &indicator);
            break;
        }
        case Kind::Text:
        default: {
            // Text is always sent as UTF-16, even to narrow drivers. "héllo" becomes 5 UTF-16
            // units, so the indicator is 10 bytes. Varchar columns declare SQL_WVARCHAR and every
            // other text type declares SQL_WLONGVARCHAR; the empty string gets a one-unit dummy
            // buffer with length 0.
            texts.push_back(isNull ? std::u16string() : winapi::Utf8ToUtf16(value.ToString()));
            auto& text = texts.back();
            SQLLEN bytesLength = static_cast<SQLLEN>(text.size() * sizeof(char16_t));
            indicator = isNull ? SQL_NULL_DATA : bytesLength;
            static char16_t emptyText = 0;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                  sqlType == SQL_WVARCHAR || sqlType == SQL_VARCHAR ? SQL_WVARCHAR : SQL_WLONGVARCHAR,
                                  std::max<SQLULEN>(text.size(), 1), 0,
                                  text.empty() ? &emptyText : text.data(), bytesLength, &indicator);
            break;
        }
        }
        if (!Succeeded(rc))
            ThrowDriver(SQL_HANDLE_STMT, stmt, dialect);
    }
};

using odbcbase::IsPasswordKey;

// Both spellings count as the user key when a value given by the caller replaces the data source's
// own.
bool IsUserKey(const std::string& key) { return EqualsNoCase(key, "UID") || EqualsNoCase(key, "Username"); }

// A data source named alone, as a connection string without a name: the
// driver and every setting of its section in the data-source files, read
// once here; the driver manager and the driver would read both files again
// for each setting they look up (a hundred reads for psqlODBC's). A user or
// password given goes in after the settings, in place of the data source's
// own. nullopt when the files name no such data source or no driver for it:
// the driver manager then finds what it can by the name.
struct ResolvedSource {
    // The DRIVER key first, then each setting from the files, each ending in ';'.
    std::string connect; // without the user and the password given
    std::string driver;
    bool secret = false;
};
// For example, settings Driver=pg, Server=h, UID=u, with a user given, give driver "pg" and
// connect "DRIVER=pg;Server=h;", because the caller's user replaces UID. No settings, or none
// naming a driver, give nullopt.
std::optional<ResolvedSource> ResolveDataSource(const std::string& dsn, const std::string& user,
                                                const std::string& password)
{
    const auto settings = winapi::OdbcDataSourceSettings(dsn);
    if (!settings)
        return std::nullopt;
    ResolvedSource source;
    std::vector<std::string> seen;
    for (const auto& setting : *settings) {
        const std::string& key = setting.first;
        const std::string& value = setting.second;
        // The driver manager reads the first of a key that appears twice.
        if (std::any_of(seen.begin(), seen.end(), [&](const std::string& k) { return EqualsNoCase(k, key); }))
            continue;
        // Keys are remembered without regard to case, so "server" after "Server" is dropped as a
        // repeat.
        seen.push_back(key);
        // The driver is kept apart so that it can be put first in the string.
        if (EqualsNoCase(key, "Driver")) {
            source.driver = value;
            continue;
        }
        // The data source's own rollback level gives way to the suite's.
        if (key.empty() || EqualsNoCase(key, "DSN") || EqualsNoCase(key, "Protocol") ||
            (IsUserKey(key) && !user.empty()) || (IsPasswordKey(key) && !password.empty()))
            continue;
        // Marks that the built string carries a password kept from the data-source files.
        source.secret = source.secret || (IsPasswordKey(key) && !value.empty());
        // Values are written with FormatConnectValue, so a ';' or brace in a value cannot end the
        // pair early.
        source.connect += key + "=" + odbcbase::FormatConnectValue(value) + ";";
    }
    // Without a driver the settings could not make a usable string, so the caller falls back to
    // connecting by name.
    if (source.driver.empty())
        return std::nullopt;
    source.connect = "DRIVER=" + odbcbase::FormatConnectValue(source.driver) + ";" + source.connect;
    return source;
}

// Connects through a connection string: the narrow call for the SQLite
// driver (a file path in the string reaches it as UTF-8), else the wide one.
SQLRETURN ConnectByString(SQLHDBC dbc, const std::string& connect, bool narrowDriver)
{
    // narrowDriver picks the narrow or the wide connect call.
    return odbcbase::Connect(dbc, connect, narrowDriver);
}

// A user and a password given beside a connection's text, as keys of a
// connection string.
void AppendCredentials(std::string& text, const std::string& userId, const std::string& password)
{
    // Empty values add nothing, so the driver keeps any user or password the string already holds.
    if (!userId.empty())
        text += "UID=" + odbcbase::FormatConnectValue(userId) + ";";
    if (!password.empty())
        text += "PWD=" + odbcbase::FormatConnectValue(password) + ";";
}

// A data source named alone: connected to through its settings when the
// data-source files have them, else by its name.
SQLRETURN ConnectToSource(SQLHDBC dbc, const std::string& name, const std::string& userId,
                          const std::string& password, bool& narrowDriver)
{
    // narrowDriver is set only on the resolved path. Connecting by name leaves it as the caller
    // set it, which Open sets to false.
    const std::string dsn = odbcbase::DataSourceName(name);
    if (auto source = ResolveDataSource(dsn, userId, password)) {
        std::string connect = source->connect;
        AppendCredentials(connect, userId, password);
        narrowDriver = IsSqliteDriver(source->driver);
        return ConnectByString(dbc, connect, narrowDriver);
    }
    SQLRETURN rc;
    {
        // The guard is scoped to the connect call that carries the password.
        odbcbase::PasswordGuard guard(!password.empty(), dbc);
        rc = ConnectByName(dbc, dsn, userId, password);
    }
    // Only after a successful connect by name is the DSN string, rebuilt with the credentials,
    // passed to ApplyDriverSettings.
    if (Succeeded(rc)) {
        std::string again = "DSN=" + odbcbase::FormatConnectValue(dsn) + ";";
        AppendCredentials(again, userId, password);
        odbcbase::ApplyDriverSettings(dbc, again, false);
    }
    return rc;
}

} // namespace


// ---------------------------------------------------------------------------
// Connection

bool Connection::IsProgId(const char* progId) { return EqualsNoCase(progId, "ADODB.Connection"); }

// The constructor is private, so creation goes through this explicit new.
std::shared_ptr<Connection> Connection::Create() { return std::shared_ptr<Connection>(new Connection()); }

// Remembers whether a transaction is open, whether it has failed, and the error that failed it.
struct Connection::Impl {
    odbcbase::TransactionMemory<_com_error> transaction;
};

namespace {

// Collects the SQLSTATE of each record in order, for the transaction memory to judge a failure.
std::vector<std::string> StatesOf(const std::vector<DiagRecord>& records)
{
    std::vector<std::string> states;
    for (const DiagRecord& record : records)
        states.push_back(record.sqlState);
    return states;
}

// Dialects with no matching engine map to Other.
odbcbase::Engine EngineOf(const Dialect& dialect)
{
    switch (dialect.engine()) {
    case Dialect::Engine::PostgreSQL: return odbcbase::Engine::PostgreSql;
    case Dialect::Engine::SQLite: return odbcbase::Engine::Sqlite;
    default: return odbcbase::Engine::Other;
    }
}

} // namespace

Connection::Connection() : m_impl(std::make_unique<Impl>()) {}

// Open from BeginTrans until EndTransaction, including after a commit that failed.
bool Connection::InTransaction() const { return m_impl->transaction.IsOpen(); }

bool Connection::IsTransactionFailed() const { return m_impl->transaction.IsFailed(); }

// Unlike the file's ThrowDriver, this first records the error in the transaction memory, with its
// SQLSTATEs, engine and connection handle. A statement that fails inside a transaction can then
// mark it failed, and RequireLiveTransaction refuses later work until rollback.
void Connection::ThrowDriverError(short type, void* handle)
{
    auto records = Diagnostics(type, handle, m_dialect.NarrowCalls());
    std::string description = records.empty() ? std::string("ODBC call failed") : records.front().message;
    _com_error error(E_FAIL, description, DriverSource(m_dialect), records);
    m_impl->transaction.Note(error, StatesOf(records), EngineOf(m_dialect), static_cast<SQLHDBC>(m_dbc));
    throw error;
}

// Rethrows the recorded failure with the failed-transaction text in front, so each refused call
// reports the original cause.
void Connection::RequireLiveTransaction() const
{
    if (!IsTransactionFailed())
        return;
    const _com_error& failure = *m_impl->transaction.LastFailure();
    throw _com_error(failure.Error(), odbcbase::kFailedTransactionText + failure.Description().str(),
                     failure.Source().str(), failure.Records());
}

// Close can throw before the handle is freed. The second check then disconnects and frees it
// directly; when Close succeeded, m_dbc is already null and that block is skipped.
Connection::~Connection()
{
    if (!m_dbc)
        return;
    try {
        Close();
    } catch (...) {
        // A destructor never throws; the handle is dropped below regardless.
    }
    if (m_dbc) {
        SQLDisconnect(static_cast<SQLHDBC>(m_dbc));
        SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc));
    }
}

// 3709 is used where a statement needs the connection; any other number gives the 3704
// closed-object error.
void Connection::ThrowClosed(int number) const
{
    if (number == 3709)
        throw _com_error(AdoError(3709),
                         "The connection cannot be used to perform this operation. It is either closed or invalid in "
                         "this context.",
                         kConnectionSource);
    throw _com_error(AdoError(3704), "Operation is not allowed when the object is closed.", kConnectionSource);
}

HRESULT Connection::Open(const std::string& connectionString, const std::string& userId,
                         const std::string& password, long)
{
    // Reopening a live connection is refused rather than leaking its handle.
    if (m_dbc)
        throw _com_error(AdoError(3705), "Operation is not allowed when the object is open.", kConnectionSource);
    SQLHDBC dbc = SQL_NULL_HDBC;
    // Environment() throws if the process environment could not be allocated, before any handle
    // exists to free.
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &dbc)))
        ThrowDriver(SQL_HANDLE_ENV, Environment(), Dialect());
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);

    bool narrowDriver = false;
    // Reads the diagnostics before freeing the handle they belong to, and leaves m_dbc untouched,
    // so a failed Open leaves the object closed.
    auto fail = [&](SQLRETURN) {
        auto records = Diagnostics(SQL_HANDLE_DBC, dbc, narrowDriver);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        std::string description = records.empty() ? std::string("ODBC connection failed") : records.front().message;
        throw _com_error(E_FAIL, description, "ODBC", std::move(records));
    };

    SQLRETURN rc;
    std::string loginUser;
    // Set only on the connection-string path, from the final string, including any appended
    // credentials.
    bool keepsAfterError = false;
    // A connection the driver manager's trace would see with its password is
    // not made.
    auto refusingForcedTrace = [&](const auto& connect) {
        try {
            connect();
        } catch (const odbcbase::TraceForcedOn& refused) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            throw _com_error(E_FAIL, refused.what(), kConnectionSource);
        }
    };
    // Text without '=' is a bare data-source name, as in "Sales", not a connection string.
    if (connectionString.find('=') == std::string::npos) {
        refusingForcedTrace([&] { rc = ConnectToSource(dbc, connectionString, userId, password, narrowDriver); });
        loginUser = userId;
    } else {
        std::vector<Pair> pairs;
        try {
            // A malformed string throws from ParsePairs; the handle is freed first and the same
            // error is rethrown.
            pairs = ParsePairs(connectionString);
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            throw;
        }
        std::string rest;
        const Pair* dsn = nullptr;
        std::size_t others = 0;
        for (const auto& pair : pairs) {
            // Provider is checked and then dropped from the string. Any value other than the two
            // MSDASQL spellings throws before connecting.
            if (EqualsNoCase(pair.key, "Provider")) {
                if (!EqualsNoCase(pair.value, "MSDASQL") && !EqualsNoCase(pair.value, "MSDASQL.1")) {
                    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                    throw _com_error(REGDB_E_CLASSNOTREG, "Provider cannot be found. It may not be properly installed.",
                                     kConnectionSource);
                }
                continue;
            }
            // Counts the keys other than DSN and Provider, to tell whether a data source was named
            // alone.
            if (EqualsNoCase(pair.key, "DSN"))
                dsn = &pair;
            else
                ++others;
            // The last user key in the string wins. A user given beside the string is used only
            // when the string has none.
            if (EqualsNoCase(pair.key, "UID") || EqualsNoCase(pair.key, "User ID") || EqualsNoCase(pair.key, "Username"))
                loginUser = pair.value;
            // The value's written form is kept, so quoting or braces from the original string
            // survive into the rebuilt one.
            rest += pair.key + "=" + pair.written + ";";
        }
        if (!userId.empty() && loginUser.empty())
            loginUser = userId;
        // With "DSN=Sales" alone the name goes through ConnectToSource. Any other key sends the
        // whole rebuilt string to the driver.
        if (dsn && others == 0) {
            // The data source alone: its name goes in as a name, so nothing in
            // it can add keys to a connection string.
            refusingForcedTrace([&] { rc = ConnectToSource(dbc, dsn->value, userId, password, narrowDriver); });
        } else {
            // Credentials given beside a connection string go in as keys of it.
            AppendCredentials(rest, userId, password);
            // Judged from the parsed pairs, so a DSN's driver is looked up in odbc.ini.
            narrowDriver = IsNarrowDriver(pairs);
            refusingForcedTrace([&] { rc = ConnectByString(dbc, rest, narrowDriver); });
            keepsAfterError = odbcbase::KeepsTransactionAfterError(rest);
        }
    }
    // rc is set by whichever branch ran; a failure frees the handle inside fail.
    if (!Succeeded(rc))
        fail(rc);

    // The dialect comes from the DBMS name the driver reports. It is read before m_dbc is set, so
    // every later call uses this server's rules.
    m_dialect = Dialect::FromDbmsName(odbcbase::InfoText(dbc, SQL_DBMS_NAME, false));
    SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    // The handle and login user are stored only once connecting has succeeded. Transaction state
    // and cached keys from an earlier connection are then cleared.
    m_dbc = dbc;
    m_loginUser = loginUser;
    m_impl->transaction.End();
    m_impl->transaction.Forget();
    m_impl->transaction.SetKeepsAfterError(keepsAfterError);
    ForgetCatalogue();
    return S_OK;
}

// A plain run: no parameters bound.
_RecordsetPtr Connection::Execute(const std::string& commandText, std::int64_t* recordsAffected, long)
{
    return ExecuteBound(commandText, {}, recordsAffected);
}

// The order matters: closed and failed-transaction checks first, then the cache is dropped for
// non-DML, then parameters are bound from position 1, then the statement runs. Any type other than
// the three integers binds as text.
_RecordsetPtr Connection::ExecuteBound(const std::string& commandText, const std::vector<const Parameter*>& values,
                                       std::int64_t* recordsAffected)
{
    if (!m_dbc)
        ThrowClosed(3709);
    RequireLiveTransaction();
    ForgetCatalogueUnlessDml(commandText);
    Statement stmt(static_cast<SQLHDBC>(m_dbc), m_dialect);
    BoundValues bound;
    bound.Reserve(values.size());
    for (std::size_t n = 0; n < values.size(); ++n) {
        const DataTypeEnum type = values[n]->GetType();
        const Kind kind = type == adSmallInt ? Kind::Int16
                          : type == adInteger ? Kind::Int32
                          : type == adBigInt  ? Kind::Int64
                                              : Kind::Text;
        bound.Bind(stmt.get(), static_cast<SQLUSMALLINT>(n + 1), kind, SQL_WVARCHAR, values[n]->GetValue(), m_dialect);
    }
    // SQL_NO_DATA counts as success here; some drivers return it for a search that touched no
    // rows.
    SQLRETURN rc = ExecDirect(stmt.get(), commandText, m_dialect);
    if (rc != SQL_NO_DATA && !Succeeded(rc))
        ThrowDriverError(SQL_HANDLE_STMT, stmt.get());
    if (recordsAffected) {
        SQLLEN count = 0;
        // A negative count, no data, or a failed SQLRowCount gives 0.
        if (rc == SQL_NO_DATA || !Succeeded(SQLRowCount(stmt.get(), &count)) || count < 0)
            count = 0;
        *recordsAffected = count;
    }
    SQLSMALLINT columns = 0;
    if (rc != SQL_NO_DATA)
        SQLNumResultCols(stmt.get(), &columns);
    // The execute has read the values; the buffers go with this call.
    if (!values.empty())
        SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS);
    // Without result columns the recordset stays closed and the Statement destructor frees the
    // handle; with columns, the handle passes to the recordset.
    _RecordsetPtr result(Recordset::Create());
    if (columns > 0)
        result->OpenOnStatement(shared_from_this(), stmt.release());
    return result;
}

// A driver refusal throws with the connection's diagnostics.
void Connection::SetAutoCommit(bool on)
{
    SQLRETURN rc = SQLSetConnectAttrW(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!Succeeded(rc))
        ThrowDriver(SQL_HANDLE_DBC, m_dbc, m_dialect);
}

// The catalogue is dropped, the transaction memory is ended, and then autocommit comes back on.
void Connection::EndTransaction()
{
    ForgetCatalogue();
    m_impl->transaction.End();
    SetAutoCommit(true);
}

// Only one level is allowed: a second begin throws, and the returned level is always 1. Autocommit
// goes off before the memory marks the transaction open.
long Connection::BeginTrans()
{
    if (!m_dbc)
        ThrowClosed(3704);
    if (InTransaction())
        throw _com_error(XACT_E_NOTRANSACTION, "A transaction is already active.", kConnectionSource);
    ForgetCatalogue();
    SetAutoCommit(false);
    m_impl->transaction.Begin();
    return 1;
}

// A commit that does not commit (a failed transaction, a lost link, a
// refusal) has rolled back and throws; the transaction still counts as open,
// so that the caller's RollbackTrans ends it.
HRESULT Connection::CommitTrans()
{
    // Closed and no-transaction checks come before anything touches the driver.
    if (!m_dbc)
        ThrowClosed(3704);
    if (!InTransaction())
        throw _com_error(XACT_E_NOTRANSACTION, "No transaction is active.", kConnectionSource);
    ForgetCatalogue();
    SQLHDBC dbc = static_cast<SQLHDBC>(m_dbc);
    // The transaction memory drives the commit and decides its outcome. The first callback builds
    // the error for a lost link with SQLSTATE 08S01; the second builds one from the connection's
    // diagnostics.
    const auto outcome = m_impl->transaction.Commit(
        dbc,
        [&] {
            return _com_error(E_FAIL, "The connection to the server was lost; the transaction was not committed.",
                              DriverSource(m_dialect), {DiagRecord{"08S01", 0, "Communication link failure"}});
        },
        [&](SQLRETURN) {
            auto records = Diagnostics(SQL_HANDLE_DBC, dbc, m_dialect.NarrowCalls());
            std::string description = records.empty() ? std::string("The commit failed.") : records.front().message;
            return _com_error(E_FAIL, description, DriverSource(m_dialect), std::move(records));
        });
    // On any outcome but Committed, the recorded failure is rethrown with a rollback note, and
    // EndTransaction is skipped.
    if (outcome != odbcbase::CommitOutcome::Committed) {
        const _com_error& failure = *m_impl->transaction.LastFailure();
        throw _com_error(failure.Error(), "The transaction was rolled back: " + failure.Description().str(),
                         failure.Source().str(), failure.Records());
    }
    EndTransaction();
    return S_OK;
}

HRESULT Connection::RollbackTrans()
{
    if (!m_dbc)
        ThrowClosed(3704);
    if (!InTransaction())
        throw _com_error(XACT_E_NOTRANSACTION, "No transaction is active.", kConnectionSource);
    // A failed rollback throws only if the transaction was not already failed. When it throws, the
    // memory is neither forgotten nor ended, so the transaction stays open.
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc), SQL_ROLLBACK);
    // A transaction that failed was rolled back already; the driver's answer
    // on a lost link tells nothing more.
    if (!Succeeded(rc) && !IsTransactionFailed())
        ThrowDriver(SQL_HANDLE_DBC, m_dbc, m_dialect);
    // The recorded failure is cleared before the transaction ends, so the next transaction starts
    // clean.
    m_impl->transaction.Forget();
    EndTransaction();
    return S_OK;
}

// m_active is set only after BeginTrans returns. If the begin throws, no object exists and no
// rollback follows.
Transaction::Transaction(_ConnectionPtr connection) : m_connection(std::move(connection))
{
    m_connection->BeginTrans();
    m_active = true;
}

// A destructor must not throw, so a failed rollback is only reported on stderr, with ErrorMessage
// used when the description is empty.
Transaction::~Transaction()
{
    if (!m_active)
        return;
    try {
        m_connection->RollbackTrans();
    } catch (const _com_error& e) {
        std::string text = e.Description().str();
        std::fprintf(stderr, "An unfinished transaction could not be rolled back: %s\n",
                     (text.empty() ? e.ErrorMessage() : text).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "An unfinished transaction could not be rolled back: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "An unfinished transaction could not be rolled back.\n");
    }
}

// Commit and Rollback each work once, and only while the transaction is active.
void Transaction::ThrowUnlessActive() const
{
    if (!m_active)
        throw _com_error(XACT_E_NOTRANSACTION, "No transaction is active.", kConnectionSource);
}

void Transaction::Commit()
{
    ThrowUnlessActive();
    // Cleared before the commit, so the destructor never rolls back after a commit, whether the
    // commit succeeded or failed.
    m_active = false;
    try {
        m_connection->CommitTrans();
    } catch (const _com_error&) {
        // What did not commit has rolled back on the server; the connection
        // leaves its transaction here too, and the commit's error is the one
        // the caller hears of.
        try {
            // The connection is ended here so that the next BeginTrans is not refused. Its own
            // error is swallowed so the commit's error is the one rethrown.
            if (m_connection->InTransaction())
                m_connection->RollbackTrans();
        } catch (const _com_error&) {
        }
        throw;
    }
}

void Transaction::Rollback()
{
    ThrowUnlessActive();
    // m_active is cleared only after a successful rollback; if the rollback throws, the destructor
    // tries again.
    m_connection->RollbackTrans();
    m_active = false;
}

HRESULT Connection::Close()
{
    if (!m_dbc)
        ThrowClosed(3704);
    // Iterates a copy, because CloseQuietly removes each recordset from m_recordsets.
    auto recordsets = m_recordsets;
    for (Recordset* recordset : recordsets)
        recordset->CloseQuietly();
    m_recordsets.clear();
    ForgetCatalogue();
    SQLHDBC dbc = static_cast<SQLHDBC>(m_dbc);
    // An open transaction is rolled back, ignoring the result, before the link goes.
    if (InTransaction())
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    m_impl->transaction.End();
    m_impl->transaction.Forget();
    SQLRETURN rc = SQLDisconnect(dbc);
    // On a failed disconnect the handle is still freed and nulled before throwing, so the
    // destructor does not disconnect a second time.
    if (!Succeeded(rc)) {
        auto records = Diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        m_dbc = nullptr;
        std::string description = records.empty() ? std::string("ODBC disconnect failed") : records.front().message;
        throw _com_error(E_FAIL, description, DriverSource(m_dialect), std::move(records));
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    m_dbc = nullptr;
    return S_OK;
}

namespace {

// Case-folded keys: "Orders" and "ORDERS" share one cache entry.
std::string CatalogueKey(const std::string& table)
{
    std::string key = table;
    for (char& c : key)
        c = AsciiLower(c);
    return key;
}

} // namespace

const std::vector<std::string>* Connection::CachedPrimaryKey(const std::string& table) const
{
    // Returns a pointer into the map, valid until the next cache change or ForgetCatalogue.
    auto found = m_primaryKeys.find(CatalogueKey(table));
    return found == m_primaryKeys.end() ? nullptr : &found->second;
}

// An empty list is stored too, so a table without a primary key is not queried again.
void Connection::CachePrimaryKey(const std::string& table, std::vector<std::string> columns)
{
    m_primaryKeys[CatalogueKey(table)] = std::move(columns);
}

// Only statements that read or write rows leave the tables' keys as they
// were; anything else (DDL, SET, a transaction verb) may have changed them.
void Connection::ForgetCatalogueUnlessDml(const std::string& sql)
{
    // When nothing is cached there is nothing to lose, and the scan is skipped.
    if (m_primaryKeys.empty() && m_prepared.empty())
        return;
    std::size_t i = 0;
    // Leading blanks and parentheses are skipped: " (SELECT 1)" gives the word "select", while
    // "CREATE TABLE x" gives "create" and clears the cache.
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '('))
        ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += AsciiLower(sql[i++]);
    if (word != "select" && word != "insert" && word != "update" && word != "delete" && word != "with" &&
        word != "values")
        ForgetCatalogue();
}

// The cache is keyed by the exact text. The handle stays owned by the cache; callers must not free
// it, and use DropPreparedStatement to discard it.
void* Connection::PreparedStatement(const std::string& sql)
{
    if (auto found = m_prepared.find(sql); found != m_prepared.end())
        return found->second;
    // A caller that writes many shapes of row only loses the reuse.
    if (m_prepared.size() >= kMaxPreparedStatements) {
        for (auto& entry : m_prepared)
            SQLFreeHandle(SQL_HANDLE_STMT, entry.second);
        m_prepared.clear();
    }
    Statement stmt(static_cast<SQLHDBC>(m_dbc), m_dialect);
    SQLRETURN rc;
    // The narrow path prepares the UTF-8 bytes unchanged; the wide path converts them to UTF-16
    // first.
    if (m_dialect.NarrowCalls()) {
        std::string text = sql;
        rc = SQLPrepare(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    } else {
        std::u16string text = winapi::Utf8ToUtf16(sql);
        rc = SQLPrepareW(stmt.get(), WideArg(text), static_cast<SQLINTEGER>(text.size()));
    }
    // On failure the Statement destructor frees the handle, so nothing unusable is cached.
    if (!Succeeded(rc))
        ThrowDriverError(SQL_HANDLE_STMT, stmt.get());
    void* handle = stmt.release();
    m_prepared.emplace(sql, handle);
    return handle;
}

// Used after a failed run, so the next run of the same text prepares afresh.
void Connection::DropPreparedStatement(const std::string& sql) noexcept
{
    if (auto found = m_prepared.find(sql); found != m_prepared.end()) {
        SQLFreeHandle(SQL_HANDLE_STMT, found->second);
        m_prepared.erase(found);
    }
}

// Prepared statements go with the keys, since a schema change can leave either stale.
void Connection::ForgetCatalogue() noexcept
{
    m_primaryKeys.clear();
    for (auto& entry : m_prepared)
        SQLFreeHandle(SQL_HANDLE_STMT, entry.second);
    m_prepared.clear();
}

// Tables and views both count; the check is refused on a failed transaction.
bool Connection::TableExists(const std::string& table)
{
    if (!m_dbc)
        ThrowClosed(3709);
    RequireLiveTransaction();
    Statement stmt(static_cast<SQLHDBC>(m_dbc), m_dialect);
    // Catalogue names are patterns: list every table and compare here, so
    // that '_' and '%' in the name match only themselves.
    SQLRETURN rc;
    if (m_dialect.NarrowCalls()) {
        char type[] = "TABLE,VIEW";
        rc = SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(type),
                       static_cast<SQLSMALLINT>(std::strlen(type)));
    } else {
        std::u16string type = u"TABLE,VIEW";
        rc = SQLTablesW(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, WideArg(type), static_cast<SQLSMALLINT>(type.size()));
    }
    if (!Succeeded(rc))
        ThrowDriverError(SQL_HANDLE_STMT, stmt.get());
    // The name is folded by the dialect's rule for unquoted names before the comparison. SQLite
    // alone compares without regard to case.
    std::string wanted = m_dialect.FoldCatalogName(table);
    bool sqlite = m_dialect.engine() == Dialect::Engine::SQLite;
    while (Succeeded(rc = SQLFetch(stmt.get()))) {
        // Column 3 of the SQLTables result is TABLE_NAME.
        std::string found = CatalogName(stmt.get(), 3, m_dialect);
        if (sqlite ? EqualsNoCase(found, wanted) : found == wanted)
            return true;
    }
    // Any end other than the normal end of rows throws.
    if (rc != SQL_NO_DATA)
        ThrowDriverError(SQL_HANDLE_STMT, stmt.get());
    return false;
}

// ---------------------------------------------------------------------------
// Recordset

bool Recordset::IsProgId(const char* progId) { return EqualsNoCase(progId, "ADODB.Recordset"); }

std::shared_ptr<Recordset> Recordset::Create() { return std::shared_ptr<Recordset>(new Recordset()); }

// Closing also removes this recordset from its connection's list, so Connection::Close never
// reaches a destroyed recordset.
Recordset::~Recordset() { CloseQuietly(); }

// Errors raised by the recordset itself, with its own source and message.
void Recordset::ThrowOwn(int number, const std::string& description) const
{
    throw _com_error(AdoError(number), description, kRecordsetSource);
}

void Recordset::RequireOpen() const
{
    if (!m_open)
        ThrowOwn(3704, "Operation is not allowed when the object is closed.");
}

// Nulled after freeing, so a later Close or destructor frees nothing twice.
void Recordset::FreeStatement() noexcept
{
    if (m_stmt) {
        SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(m_stmt));
        m_stmt = nullptr;
    }
}

// Unregisters from the connection before dropping the reference to it, and resets every cursor
// flag so the object can be opened again.
void Recordset::CloseQuietly() noexcept
{
    FreeStatement();
    if (m_connection) {
        auto& list = m_connection->m_recordsets;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_connection.reset();
    }
    m_open = false;
    m_columns.clear();
    m_rows.clear();
    m_assigned.clear();
    m_adding = false;
    m_rowsPending = false;
    m_bof = m_eof = true;
}

HRESULT Recordset::Close()
{
    RequireOpen();
    CloseQuietly();
    return S_OK;
}

// Replaces the column list with the statement's result columns, in order. Each name is capped at
// its buffer: 1023 bytes for narrow drivers, 511 UTF-16 units for wide ones. A negative reported
// length becomes 0.
void Recordset::Describe(void* handle)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(handle);
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    m_columns.clear();
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        Column column;
        SQLRETURN rc;
        if (m_connection->m_dialect.NarrowCalls()) {
            SQLCHAR name[1024] = {};
            rc = SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(i), name, sizeof name, &nameLength, &type, &size,
                                &digits, &nullable);
            column.name.assign(reinterpret_cast<char*>(name),
                               std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)),
                                                     sizeof name - 1));
        } else {
            SQLWCHAR name[512] = {};
            // The wide call takes the buffer length in characters, hence 512 and not sizeof.
            rc = SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(i), name, 512, &nameLength, &type, &size, &digits,
                                 &nullable);
            column.name = ToUtf8(name, std::min<std::size_t>(
                                           static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), 511));
        }
        if (!Succeeded(rc))
            m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
        column.sqlType = type;
        // The read path and the conversions in Assign both follow the kind decided here.
        column.kind = KindOf(type);
        m_columns.push_back(std::move(column));
    }
}

// Returns false at the end of the rows without touching row; otherwise each cell is read with the
// reader for its column's kind.
bool Recordset::FetchInto(void* handle, std::vector<_variant_t>& row)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(handle);
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA)
        return false;
    if (!Succeeded(rc))
        m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
    // The row's cells are reused, so a forward read allocates little per row.
    row.resize(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        switch (const ColumnKind kind = m_columns[i].kind) {
        case ColumnKind::Int16:
        case ColumnKind::Int32:
        case ColumnKind::Int64: ReadInteger(stmt, number, kind, row[i]); break;
        case ColumnKind::Real: ReadReal(stmt, number, row[i]); break;
        case ColumnKind::Binary: ReadBytes(stmt, number, row[i]); break;
        case ColumnKind::Text:
        default: ReadText(stmt, number, row[i]); break;
        }
    }
    return true;
}

// Every integer is read as 64 bits and then relabelled: a SMALLINT 7 comes back with vt VT_I2 and
// the value 7 in llVal, which FindColumn and the conversions read.
void Recordset::ReadInteger(void* handle, std::uint16_t number, ColumnKind kind, _variant_t& cell)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(handle);
    std::int64_t value = 0;
    SQLLEN indicator = 0;
    if (!Succeeded(SQLGetData(stmt, number, SQL_C_SBIGINT, &value, 0, &indicator)))
        m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
    if (indicator == SQL_NULL_DATA) {
        cell = _variant_t::Null();
        return;
    }
    _variant_t v(static_cast<long long>(value));
    v.vt = kind == ColumnKind::Int16 ? VT_I2 : kind == ColumnKind::Int32 ? VT_I4 : VT_I8;
    cell = std::move(v);
}

void Recordset::ReadReal(void* handle, std::uint16_t number, _variant_t& cell)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(handle);
    double value = 0;
    SQLLEN indicator = 0;
    if (!Succeeded(SQLGetData(stmt, number, SQL_C_DOUBLE, &value, 0, &indicator)))
        m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
    cell = indicator == SQL_NULL_DATA ? _variant_t::Null() : _variant_t(value);
}

// Reads in 64 KiB pieces until the driver returns plain success. A value of 100000 bytes reads
// 65536 bytes with success-with-info, then the last 34464. A zero-length value becomes an empty
// array, not NULL.
void Recordset::ReadBytes(void* handle, std::uint16_t number, _variant_t& cell)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(handle);
    std::vector<std::uint8_t> data;
    constexpr std::size_t kChunk = 65536;
    m_scratch.resize(std::max(m_scratch.size(), kChunk));
    SQLLEN indicator = 0;
    for (;;) {
        const SQLRETURN rc = SQLGetData(stmt, number, SQL_C_BINARY, m_scratch.data(), kChunk, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!Succeeded(rc))
            m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA) {
            cell = _variant_t::Null();
            return;
        }
        // When the total is unknown or larger than the piece, the piece was filled.
        std::size_t got = (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(kChunk))
                              ? kChunk
                              : static_cast<std::size_t>(indicator);
        data.insert(data.end(), m_scratch.data(), m_scratch.data() + got);
        if (rc == SQL_SUCCESS)
            break;
    }
    cell = data.empty() ? _variant_t::EmptyArray() : _variant_t::FromBytes(data.data(), data.size());
}

// Starts with 1024 bytes, then reads 64 KiB pieces. UTF-16 pieces are collected whole and
// converted at the end, so a surrogate pair split between pieces is joined before conversion;
// narrow pieces are appended as bytes.
void Recordset::ReadText(void* handle, std::uint16_t number, _variant_t& cell)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(handle);
    // Narrow drivers hand their UTF-8 over as it is; wide ones UTF-16.
    const bool narrow = m_connection->m_dialect.NarrowCalls();
    const std::size_t unit = narrow ? 1 : sizeof(SQLWCHAR);
    // A small first piece: some drivers pad the whole buffer.
    std::size_t chunkBytes = 1024;
    m_scratch.resize(std::max<std::size_t>(m_scratch.size(), 65536));
    // Resets the reused cell first, so an empty value reads as "" rather than the previous row's
    // text.
    cell.AssignText("", 0);
    std::u16string& wide = m_wideScratch;
    wide.clear();
    SQLLEN indicator = 0;
    for (;;) {
        const SQLRETURN rc = SQLGetData(stmt, number, narrow ? SQL_C_CHAR : SQL_C_WCHAR, m_scratch.data(),
                                        static_cast<SQLLEN>(chunkBytes), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!Succeeded(rc))
            m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA) {
            cell = _variant_t::Null();
            return;
        }
        // Each chunk ends with a terminator of one unit.
        std::size_t room = chunkBytes - unit;
        std::size_t got = (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(room))
                              ? room
                              : static_cast<std::size_t>(indicator);
        // Rounded down to whole units, so no half of a UTF-16 unit is copied.
        got -= got % unit;
        if (narrow) {
            cell.AppendText(m_scratch.data(), got);
        } else {
            std::size_t start = wide.size();
            wide.resize(start + got / 2);
            std::memcpy(wide.data() + start, m_scratch.data(), got);
        }
        if (rc == SQL_SUCCESS)
            break;
        chunkBytes = 65536;
    }
    if (!narrow) {
        m_textScratch.clear();
        winapi::AppendUtf16AsUtf8(m_textScratch, wide);
        cell.AssignText(m_textScratch.data(), m_textScratch.size());
    }
}

// Takes ownership of stmt: every failure path frees it through CloseQuietly. A forward-only
// recordset keeps one row, refilled by MoveNext. The first row is fetched now, so EOF is known on
// open, and an empty result frees its statement at once.
void Recordset::OpenOnStatement(const std::shared_ptr<Connection>& connection, void* stmt)
{
    m_connection = connection;
    m_stmt = stmt;
    m_open = true;
    m_forwardOnly = true;
    m_updatable = false;
    m_movedNext = false;
    m_adding = false;
    m_rowsPending = false;
    // Registered before anything can throw, so CloseQuietly in the catch has the entry to remove.
    m_connection->m_recordsets.push_back(this);
    try {
        Describe(m_stmt);
        m_rows.assign(1, {});
        if (FetchInto(m_stmt, m_rows[0])) {
            m_bof = m_eof = false;
        } else {
            m_rows.clear();
            m_bof = m_eof = true;
            FreeStatement();
        }
        m_position = 0;
    } catch (...) {
        CloseQuietly();
        throw;
    }
}

namespace {

// The base table of "SELECT * FROM <table> [WHERE ...]", or "" for any other shape.
std::string BaseTable(const std::string& sql)
{
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])))
            ++i;
    };
    auto word = [&](const char* expected) {
        skipBlanks();
        std::size_t n = std::strlen(expected);
        // i never passes the end, so size() - i cannot wrap; a longer word is refused, so
        // "fromage" does not match "from".
        if (sql.size() - i < n || !EqualsNoCase(sql.substr(i, n), expected))
            return false;
        if (i + n < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i + n])) || sql[i + n] == '_'))
            return false;
        i += n;
        return true;
    };
    if (!word("select"))
        return {};
    skipBlanks();
    if (i >= sql.size() || sql[i] != '*')
        return {};
    ++i;
    if (!word("from"))
        return {};
    skipBlanks();
    std::size_t start = i;
    while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '.'))
        ++i;
    std::string table = sql.substr(start, i - start);
    // A name starting with a digit is refused, as with "SELECT * FROM 1".
    if (table.empty() || std::isdigit(static_cast<unsigned char>(table[0])))
        return {};
    skipBlanks();
    // Only the end of the text, or a final ';' followed by nothing but blanks, ends the table
    // alone.
    if (i == sql.size() || (sql[i] == ';' && sql.find_first_not_of(" \t\r\n", i + 1) == std::string::npos))
        return table;
    return word("where") ? table : std::string();
}

// Letters, digits, '_' and '.' only, with no digit first: "dbo.Orders" passes, while "a b" and
// "t;x" are refused. The text is then placed after SELECT * FROM without quoting.
bool IsIdentifier(const std::string& name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; });
}

} // namespace

HRESULT Recordset::Open(const _variant_t& source, const _ConnectionPtr& activeConnection, int cursorType,
                        int lockType, long options)
{
    if (m_open)
        ThrowOwn(3705, "Operation is not allowed when the object is open.");
    // The connection must be open before anything else is read from it.
    if (!activeConnection || activeConnection->GetState() != adStateOpen)
        ThrowOwn(3709, "The connection cannot be used to perform this operation. It is either closed or invalid in "
                       "this context.");
    std::string text = source.ToString();
    const std::shared_ptr<Connection>& connection = activeConnection.shared();
    connection->RequireLiveTransaction();
    // With adCmdTable the source is a table name, and the query is built here.
    bool tableName = options == adCmdTable;
    if (tableName) {
        if (!IsIdentifier(text))
            ThrowOwn(3001, "Arguments are of the wrong type, are out of acceptable range, or are in conflict with "
                           "one another.");
        m_table = text;
        text = "SELECT * FROM " + text;
    } else {
        // Any other text becomes the base table only when BaseTable recognises its shape;
        // otherwise m_table is "".
        m_table = BaseTable(text);
    }
    m_source = text;
    // Any locking type but read-only makes the recordset updatable.
    bool updatable = lockType == adLockOptimistic || lockType == adLockPessimistic || lockType == adLockBatchOptimistic;
    connection->ForgetCatalogueUnlessDml(text);
    // A read-only, forward-only cursor streams from the driver; every other combination reads into
    // memory.
    if (!updatable && cursorType == adOpenForwardOnly) {
        Statement stmt(static_cast<SQLHDBC>(connection->m_dbc), connection->m_dialect);
        SQLRETURN rc = ExecDirect(stmt.get(), text, connection->m_dialect);
        if (rc != SQL_NO_DATA && !Succeeded(rc))
            connection->ThrowDriverError(SQL_HANDLE_STMT, stmt.get());
        OpenOnStatement(connection, stmt.release());
        return S_OK;
    }

    // Scrollable or updatable: the rows are read into memory and the cursor is
    // released at once. A table opened by name is only described until its
    // rows are asked for, so that AddNew never reads a table of large blobs.
    m_connection = connection;
    m_open = true;
    m_forwardOnly = false;
    m_updatable = updatable;
    m_movedNext = false;
    m_adding = false;
    m_rows.clear();
    m_position = 0;
    // Registered before the try, so CloseQuietly in the catch removes it again.
    m_connection->m_recordsets.push_back(this);
    try {
        if (tableName) {
            Statement stmt(static_cast<SQLHDBC>(connection->m_dbc), connection->m_dialect);
            // "WHERE 1=0" gives the columns and no rows; the rows wait in m_rowsPending until
            // EnsureRows needs them.
            SQLRETURN rc = ExecDirect(stmt.get(), text + " WHERE 1=0", connection->m_dialect);
            if (!Succeeded(rc))
                connection->ThrowDriverError(SQL_HANDLE_STMT, stmt.get());
            Describe(stmt.get());
            m_rowsPending = true;
            // False only until EnsureRows reads the rows and sets the real values.
            m_bof = m_eof = false;
        } else {
            FetchAll();
        }
    } catch (...) {
        CloseQuietly();
        throw;
    }
    return S_OK;
}

// Runs m_source again each time. Every row is read into memory, and the statement is freed when
// this call returns.
void Recordset::FetchAll()
{
    m_connection->RequireLiveTransaction();
    Statement stmt(static_cast<SQLHDBC>(m_connection->m_dbc), m_connection->m_dialect);
    SQLRETURN rc = ExecDirect(stmt.get(), m_source, m_connection->m_dialect);
    if (rc != SQL_NO_DATA && !Succeeded(rc))
        m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt.get());
    Describe(stmt.get());
    m_rows.clear();
    std::vector<_variant_t> row;
    while (FetchInto(stmt.get(), row))
        m_rows.push_back(std::move(row));
    m_rowsPending = false;
    m_position = 0;
    m_bof = m_eof = m_rows.empty();
}

// Pending rows are not read during AddNew, so adding to a table opened by name never reads the
// table.
void Recordset::EnsureRows()
{
    if (m_rowsPending && !m_adding)
        FetchAll();
}

bool Recordset::IsEOF()
{
    RequireOpen();
    EnsureRows();
    return m_eof;
}

bool Recordset::IsBOF()
{
    RequireOpen();
    EnsureRows();
    return m_bof;
}

// A forward-only cursor cannot go back: MoveFirst is allowed only before the first MoveNext. Any
// unsaved add or assignment is dropped first.
HRESULT Recordset::MoveFirst()
{
    RequireOpen();
    m_adding = false;
    m_assigned.clear();
    EnsureRows();
    if (m_forwardOnly) {
        if (m_movedNext)
            ThrowOwn(3251, "Operation is not supported for this type of object.");
        return S_OK;
    }
    m_position = 0;
    m_bof = m_eof = m_rows.empty();
    return S_OK;
}

// Throws at EOF. A forward-only cursor fetches the next row into the single slot; at the end, or
// after its statement was freed, it reaches EOF and frees the handle.
HRESULT Recordset::MoveNext()
{
    RequireOpen();
    if (m_adding) {
        // Moving away drops a row that was never written.
        m_adding = false;
        m_assigned.clear();
    }
    EnsureRows();
    if (m_eof)
        ThrowOwn(3021, "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                       "requires a current record.");
    m_movedNext = true;
    m_bof = false;
    if (m_forwardOnly) {
        if (!m_stmt || !FetchInto(m_stmt, m_rows[0])) {
            m_rows.clear();
            m_eof = true;
            FreeStatement();
        }
        return S_OK;
    }
    ++m_position;
    m_eof = m_position >= m_rows.size();
    return S_OK;
}

// Positions count from 1: position 3 selects m_rows[2]. Forward-only cursors refuse this.
void Recordset::PutAbsolutePosition(long position)
{
    RequireOpen();
    if (m_forwardOnly)
        ThrowOwn(3251, "Operation is not supported for this type of object.");
    EnsureRows();
    if (position < 1 || static_cast<std::size_t>(position) > m_rows.size())
        ThrowOwn(3001, "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
                       "another.");
    // Moving away drops a row that was never written.
    m_adding = false;
    m_assigned.clear();
    m_position = static_cast<std::size_t>(position) - 1;
    m_bof = m_eof = false;
}

// A row being added counts as current, without reading pending rows.
void Recordset::RequireCurrentRow()
{
    RequireOpen();
    if (m_adding)
        return;
    EnsureRows();
    if (m_bof || m_eof || m_rows.empty())
        ThrowOwn(3021, "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                       "requires a current record.");
}

// Indexes count from 0; anything outside the columns throws.
const std::string& Recordset::FieldName(long index) const
{
    RequireOpen();
    if (index < 0 || index >= static_cast<long>(m_columns.size()))
        throw _com_error(AdoError(3265),
                         "Item cannot be found in the collection corresponding to the requested name or ordinal.",
                         kRecordsetSource);
    return m_columns[static_cast<std::size_t>(index)].name;
}

// A name matches the first column with that name, without regard to case. An integer key is a
// 0-based ordinal. Any other variant type, such as a double, is not found.
long Recordset::FindColumn(const _variant_t& key) const
{
    RequireOpen();
    if (key.vt == VT_BSTR) {
        const std::string& name = key.bstrValue();
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            if (EqualsNoCase(m_columns[i].name, name))
                return static_cast<long>(i);
    } else if (key.vt == VT_I2 || key.vt == VT_I4 || key.vt == VT_I8) {
        if (key.llVal >= 0 && key.llVal < static_cast<std::int64_t>(m_columns.size()))
            return static_cast<long>(key.llVal);
    }
    throw _com_error(AdoError(3265),
                     "Item cannot be found in the collection corresponding to the requested name or ordinal.",
                     kRecordsetSource);
}

// index must be a valid column, as FindColumn and Field give. Values assigned but not yet written
// override the row's, and during AddNew an unassigned column reads as Null.
_variant_t Recordset::ValueAt(long index)
{
    RequireCurrentRow();
    std::size_t i = static_cast<std::size_t>(index);
    if (m_adding)
        return m_assigned[i] ? *m_assigned[i] : _variant_t::Null();
    if (!m_assigned.empty() && m_assigned[i])
        return *m_assigned[i];
    const auto& row = m_forwardOnly ? m_rows[0] : m_rows[m_position];
    return row[i];
}

_variant_t Recordset::GetCollect(const _variant_t& key)
{
    long index = FindColumn(key);
    return ValueAt(index);
}

void Recordset::PutCollect(const _variant_t& key, const _variant_t& value)
{
    long index = FindColumn(key);
    Assign(index, value);
}

// Converts the value to the column's kind at assignment time, so Update binds values already
// typed. Binary columns take only byte arrays, and the empty forms become an empty array.
// Conversions of other kinds throw from the variant's own conversions.
void Recordset::Assign(long index, const _variant_t& value)
{
    RequireOpen();
    if (!m_updatable)
        ThrowOwn(3251, "Current Recordset does not support updating. This may be a limitation of the provider, or "
                       "of the selected locktype.");
    RequireCurrentRow();
    const Column& column = m_columns[static_cast<std::size_t>(index)];
    _variant_t converted;
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) {
        converted = _variant_t::Null();
    } else {
        switch (column.kind) {
        case Kind::Int16:
            converted = _variant_t(static_cast<short>(value.ToShort()));
            break;
        case Kind::Int32:
            converted = _variant_t(static_cast<int>(value.ToLong()));
            break;
        case Kind::Int64:
            converted = _variant_t(static_cast<long long>(value.ToInt64()));
            break;
        case Kind::Real:
            converted = _variant_t(value.ToDouble());
            break;
        case Kind::Binary:
            if (value.vt == VT_ARRAY || value.vt == (VT_ARRAY | VT_NULL) ||
                (value.vt == (VT_ARRAY | VT_UI1) && !value.parray))
                converted = _variant_t::EmptyArray();
            else if (value.vt == (VT_ARRAY | VT_UI1))
                converted = value;
            else
                throw _com_error(DISP_E_TYPEMISMATCH);
            break;
        case Kind::Text:
        default:
            converted = _variant_t(value.ToString());
            break;
        }
    }
    // Sized on the first assignment after a clear, so each column gets one slot.
    if (m_assigned.size() != m_columns.size())
        m_assigned.assign(m_columns.size(), std::nullopt);
    m_assigned[static_cast<std::size_t>(index)] = std::move(converted);
}

// Needs a base table to insert into. Starts a row with every column unassigned; the row is written
// by Update and dropped by moving away.
HRESULT Recordset::AddNew()
{
    RequireOpen();
    if (!m_updatable)
        ThrowOwn(3251, "Current Recordset does not support updating. This may be a limitation of the provider, or "
                       "of the selected locktype.");
    if (m_table.empty())
        ThrowOwn(3251, "Operation is not supported for this type of object.");
    m_adding = true;
    m_assigned.assign(m_columns.size(), std::nullopt);
    m_bof = m_eof = false;
    return S_OK;
}

// On an existing row with nothing assigned, Update does nothing.
HRESULT Recordset::Update()
{
    RequireOpen();
    if (!m_updatable || m_table.empty())
        ThrowOwn(3251, "Current Recordset does not support updating. This may be a limitation of the provider, or "
                       "of the selected locktype.");
    RequireCurrentRow();
    if (m_adding)
        Insert();
    else if (!m_assigned.empty())
        UpdateExisting();
    return S_OK;
}

// Only assigned columns are listed: name and age give "INSERT INTO t (name, age) VALUES (?, ?)",
// and none give DEFAULT VALUES.
void Recordset::Insert()
{
    std::string names, marks;
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_assigned[i])
            continue;
        if (!columns.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += m_columns[i].name;
        marks += "?";
        columns.push_back(i);
    }
    std::string sql = columns.empty() ? "INSERT INTO " + m_table + " DEFAULT VALUES"
                                      : "INSERT INTO " + m_table + " (" + names + ") VALUES (" + marks + ")";
    // On PostgreSQL the key the engine gives the new row comes back with the
    // insert, so the row holds it without a second query.
    std::optional<std::size_t> key = GeneratedKeyColumn();
    if (key)
        sql += " RETURNING " + m_columns[*key].name;
    std::vector<const _variant_t*> values;
    values.reserve(columns.size());
    for (std::size_t i : columns)
        values.push_back(&*m_assigned[i]);
    std::optional<std::int64_t> returned;
    // A pointer to returned is passed only when a key column was found, so ExecuteWritten reads a
    // result row only after a RETURNING.
    ExecuteWritten(sql, columns, values, key ? &returned : nullptr);

    // The local row holds the assigned values and Null elsewhere; defaults the server applied are
    // not read back, except the returned key.
    std::vector<_variant_t> row;
    row.reserve(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        row.push_back(m_assigned[i] ? *m_assigned[i] : _variant_t::Null());
    if (key && returned) {
        _variant_t v(static_cast<long long>(*returned));
        // The returned key gets the variant type of its column, as ReadInteger would give it.
        v.vt = m_columns[*key].kind == Kind::Int16 ? VT_I2 : m_columns[*key].kind == Kind::Int32 ? VT_I4 : VT_I8;
        row[*key] = std::move(v);
    }
    m_adding = false;
    m_assigned.clear();
    if (m_forwardOnly) {
        m_rows.assign(1, std::move(row));
    } else {
        // After an insert into a table whose rows were never read, the recordset holds only the
        // new row.
        if (m_rowsPending) {
            // The table's other rows were never read; the new row stands alone.
            m_rows.clear();
            m_rowsPending = false;
        }
        m_rows.push_back(std::move(row));
        m_position = m_rows.size() - 1;
    }
    m_bof = m_eof = false;
}

// A RETURNING key is used only on PostgreSQL, for a single-column integer primary key the caller
// left unassigned.
std::optional<std::size_t> Recordset::GeneratedKeyColumn()
{
    if (m_connection->m_dialect.engine() != Dialect::Engine::PostgreSQL)
        return std::nullopt;
    const std::vector<std::string> keys = PrimaryKeyColumns();
    if (keys.size() != 1)
        return std::nullopt;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (EqualsNoCase(m_columns[i].name, keys[0])) {
            const Kind kind = m_columns[i].kind;
            if (m_assigned[i] || (kind != Kind::Int16 && kind != Kind::Int32 && kind != Kind::Int64))
                return std::nullopt;
            return i;
        }
    return std::nullopt;
}

// Runs through the connection's prepared-statement cache and binds the columns' values in order.
// The guard drops the cached statement if anything throws; after success it closes the cursor and
// unbinds the parameters for the next run.
std::int64_t Recordset::ExecuteWritten(const std::string& sql, const std::vector<std::size_t>& columns,
                                       const std::vector<const _variant_t*>& values,
                                       std::optional<std::int64_t>* returned)
{
    m_connection->RequireLiveTransaction();
    const Dialect& dialect = m_connection->m_dialect;
    SQLHSTMT stmt = static_cast<SQLHSTMT>(m_connection->PreparedStatement(sql));
    // The bound buffers die with this call; a statement that failed is not reused.
    struct Release {
        Connection& connection;
        const std::string& sql;
        SQLHSTMT stmt;
        bool failed = true;
        ~Release()
        {
            if (failed) {
                connection.DropPreparedStatement(sql);
                return;
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        }
    } release{*m_connection, sql, stmt};
    BoundValues parameters;
    parameters.Reserve(columns.size());
    for (std::size_t n = 0; n < columns.size(); ++n) {
        const Column& column = m_columns[columns[n]];
        parameters.Bind(stmt, static_cast<SQLUSMALLINT>(n + 1), column.kind, column.sqlType, *values[n], dialect);
    }
    SQLRETURN rc = SQLExecute(stmt);
    SQLLEN count = 0;
    if (rc != SQL_NO_DATA && !Succeeded(rc))
        m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
    // The count is read before any RETURNING row is fetched.
    if (rc != SQL_NO_DATA && !Succeeded(SQLRowCount(stmt, &count)))
        m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
    if (returned && rc != SQL_NO_DATA) {
        rc = SQLFetch(stmt);
        if (Succeeded(rc)) {
            std::int64_t value = 0;
            SQLLEN indicator = 0;
            rc = SQLGetData(stmt, 1, SQL_C_SBIGINT, &value, 0, &indicator);
            if (!Succeeded(rc))
                m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
            // A NULL key leaves returned empty, so Insert keeps Null in that cell.
            if (indicator != SQL_NULL_DATA)
                *returned = value;
        } else if (rc != SQL_NO_DATA) {
            m_connection->ThrowDriverError(SQL_HANDLE_STMT, stmt);
        }
    }
    release.failed = false;
    return count;
}

// Results are cached per table name, case-folded. A failed catalogue call returns an empty list
// without caching, so the next call asks again.
std::vector<std::string> Recordset::PrimaryKeyColumns()
{
    if (const std::vector<std::string>* cached = m_connection->CachedPrimaryKey(m_table))
        return *cached;
    const Dialect& dialect = m_connection->m_dialect;
    Statement stmt(static_cast<SQLHDBC>(m_connection->m_dbc), dialect);
    std::string table = m_table, schema;
    // "dbo.Orders" splits at the last dot into schema "dbo" and table "Orders". On PostgreSQL,
    // "dbo" is looked up as "public".
    if (auto dot = table.rfind('.'); dot != std::string::npos) {
        schema = dialect.FoldCatalogName(table.substr(0, dot));
        if (dialect.engine() == Dialect::Engine::PostgreSQL && schema == "dbo")
            schema = "public";
        table = table.substr(dot + 1);
    }
    std::string folded = dialect.FoldCatalogName(table);
    SQLRETURN rc;
    if (dialect.NarrowCalls()) {
        rc = SQLPrimaryKeys(stmt.get(), nullptr, 0,
                            schema.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(schema.data()),
                            static_cast<SQLSMALLINT>(schema.size()), reinterpret_cast<SQLCHAR*>(folded.data()),
                            static_cast<SQLSMALLINT>(folded.size()));
    } else {
        std::u16string wideTable = winapi::Utf8ToUtf16(folded), wideSchema = winapi::Utf8ToUtf16(schema);
        rc = SQLPrimaryKeysW(stmt.get(), nullptr, 0, schema.empty() ? nullptr : WideArg(wideSchema),
                             static_cast<SQLSMALLINT>(wideSchema.size()), WideArg(wideTable),
                             static_cast<SQLSMALLINT>(wideTable.size()));
    }
    std::vector<std::string> keys;
    if (!Succeeded(rc))
        return keys;
    while (Succeeded(SQLFetch(stmt.get()))) {
        // Column 4 of the SQLPrimaryKeys result is COLUMN_NAME.
        std::string name = CatalogName(stmt.get(), 4, dialect);
        if (!name.empty())
            keys.push_back(name);
    }
    m_connection->CachePrimaryKey(m_table, keys);
    return keys;
}

// Finds the row by its primary key, or by every non-binary column when the table has no key.
// Values are compared as the row was read, so a row changed elsewhere matches none and the update
// throws. The stored row changes only after exactly one row matched.
void Recordset::UpdateExisting()
{
    auto& current = m_forwardOnly ? m_rows[0] : m_rows[m_position];

    std::vector<std::size_t> identity;
    for (const std::string& key : PrimaryKeyColumns())
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            if (EqualsNoCase(m_columns[i].name, key)) {
                identity.push_back(i);
                break;
            }
    // Without a key, binary columns are left out of the match.
    if (identity.empty())
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].kind != Kind::Binary)
                identity.push_back(i);

    std::string sql = "UPDATE " + m_table + " SET ";
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_assigned[i])
            continue;
        if (!changed.empty())
            sql += ", ";
        sql += m_columns[i].name + " = ?";
        changed.push_back(i);
    }
    std::vector<std::size_t> compared;
    std::string where;
    for (std::size_t i : identity) {
        if (!where.empty())
            where += " AND ";
        // A NULL never equals a bound value, so NULL columns are matched with IS NULL and bind
        // nothing.
        if (current[i].vt == VT_NULL) {
            where += m_columns[i].name + " IS NULL";
        } else {
            where += m_columns[i].name + " = ?";
            compared.push_back(i);
        }
    }
    if (!where.empty())
        sql += " WHERE " + where;

    // Changed values bind first, then compared ones, matching the order of the '?' marks in the
    // text.
    std::vector<std::size_t> columns = changed;
    columns.insert(columns.end(), compared.begin(), compared.end());
    std::vector<const _variant_t*> values;
    values.reserve(columns.size());
    for (std::size_t i : changed)
        values.push_back(&*m_assigned[i]);
    for (std::size_t i : compared)
        values.push_back(&current[i]);
    const std::int64_t count = ExecuteWritten(sql, columns, values);
    if (count != 1)
        throw _com_error(E_FAIL, "Row cannot be located for updating. Some values may have been changed since it "
                                 "was last read.",
                         kRecordsetSource);
    for (std::size_t i : changed)
        current[i] = *m_assigned[i];
    m_assigned.clear();
}

FieldsPtr Recordset::GetFields()
{
    RequireOpen();
    // The collection holds the recordset through a shared_ptr, so the recordset outlives the
    // Fields object.
    return std::make_shared<Fields>(shared_from_this());
}

FieldPtr Fields::GetItem(const _variant_t& key)
{
    // Resolves the key now, so each Field holds a fixed column index.
    return std::make_shared<Field>(m_recordset, m_recordset->FindColumn(key));
}

long Fields::GetCount() const { return m_recordset->FieldCount(); }

_variant_t Field::GetValue() { return m_recordset->ValueAt(m_index); }

// An error raised with no description and no source, such as DISP_E_TYPEMISMATCH from a binary
// column, is raised again with the field's source.
void Field::PutValue(const _variant_t& value)
{
    try {
        m_recordset->Assign(m_index, value);
    } catch (const _com_error& e) {
        if (e.Description().length() == 0 && e.Source().length() == 0)
            throw _com_error(e.Error(), {}, kFieldSource);
        throw;
    }
}

std::string Field::GetName() const { return m_recordset->FieldName(m_index); }

// ---------------------------------------------------------------------------

_RecordsetPtr OpenReader(const _ConnectionPtr& connection, const std::string& sql)
{
    // A read-only, forward-only open, so rows stream through one statement.
    _RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    rs->Open(_variant_t(sql), connection, adOpenForwardOnly, adLockReadOnly, adCmdText);
    return rs;
}

// Uses its own environment, freed before returning, not the process-wide one. A failed allocation
// gives an empty list.
std::vector<DataSource> ListDataSources()
{
    std::vector<DataSource> sources;
    SQLHENV env = SQL_NULL_HENV;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return sources;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[512], description[512];
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // Plain success only: a truncated name ends the list. The names come
    // from the INI files as UTF-8 bytes, so the narrow call keeps them whole.
    while (SQLDataSources(env, direction, name, sizeof name, &nameLength, description, sizeof description,
                          &descriptionLength) == SQL_SUCCESS) {
        sources.push_back({reinterpret_cast<char*>(name), reinterpret_cast<char*>(description)});
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return sources;
}

} // namespace ado
