/*
 * Makes driver connections for every layer. It works out the engine from a DRIVER part, or from
 * the driver of the named data source, and appends psqlODBC's Protocol setting for PostgreSQL.
 * Each connect attempt runs under a PasswordGuard, which pauses the process-wide driver manager
 * trace; all guards share one count and one saved trace state behind a mutex. When the string does
 * not reveal the engine, Connect asks the live connection afterwards and reconnects with the
 * settings, falling back to the plain string.
 */
#include "odbcbase/connect.h"

#include "odbcbase/calls.h"
#include "odbcbase/connectstring.h"
#include "winapi/settings/odbcconfig.h"

#include <sqlext.h>

#include <mutex>
#include <optional>
#include <vector>

namespace odbcbase {

namespace {

// Appended as a part of its own; the "-1" level is what WithDriverSettings asks psqlODBC for.
constexpr const char* kPostgreSqlSettings = "Protocol=7.4-1";

// The Protocol part's value: "7.4-1" names a rollback level, "7.4" none.
std::optional<std::string> RollbackLevelPart(std::string_view connect)
{
    // The first Protocol part with an '=' wins, in any letter case; a bare "Protocol" without '='
    // is skipped.
    for (const ConnectPart& part : SplitConnectString(connect))
        if (part.HasValue() && KeyEquals(part.key, "Protocol"))
            return part.value;
    return std::nullopt;
}

// Any Protocol value counts here, including "7.4" with no level, so WithDriverSettings then adds
// nothing of its own.
bool NamesRollbackLevel(std::string_view connect) { return RollbackLevelPart(connect).has_value(); }

// g_guards counts the live guards holding a password, and g_tracePaused records whether the first
// of them switched the global trace off, so the last one can switch it back on. All three are
// touched only under g_guardLock.
std::mutex g_guardLock;
int g_guards = 0;
bool g_tracePaused = false;

bool TraceOn(SQLHDBC dbc)
{
    SQLUINTEGER value = 0;
    // A failed SQLGetConnectAttr counts as trace off.
    return Succeeded(SQLGetConnectAttr(dbc, SQL_ATTR_TRACE, &value, sizeof value, nullptr)) &&
           value == SQL_OPT_TRACE_ON;
}

bool GlobalTraceOn() { return TraceOn(SQL_NULL_HDBC); }

void SetGlobalTrace(bool on)
{
    // The return code is ignored; PasswordGuard reads the trace back afterwards to see whether it
    // really went off.
    SQLSetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACE,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_OPT_TRACE_ON : SQL_OPT_TRACE_OFF)), 0);
}

SQLRETURN ConnectOnce(SQLHDBC dbc, const std::string& connect, bool narrow, std::string* completed)
{
    // Lives until the function returns, covering SQLDriverConnect. It does nothing for a string
    // without a non-empty password, and it can throw TraceForcedOn before any connect is tried.
    PasswordGuard guard(HasPassword(connect), dbc);
    SQLSMALLINT length = 0;
    SQLRETURN rc;
    if (narrow) {
        std::string text = connect;
        // One element less than the buffer is passed, so the completion stays 0-terminated and is
        // read up to that terminator.
        std::vector<SQLCHAR> out(8192, 0);
        rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                              static_cast<SQLSMALLINT>(text.size()), out.data(),
                              static_cast<SQLSMALLINT>(out.size() - 1), &length, SQL_DRIVER_NOPROMPT);
        if (completed != nullptr && Succeeded(rc))
            *completed = reinterpret_cast<const char*>(out.data());
    } else {
        std::u16string text = ToWide(connect);
        std::vector<SQLWCHAR> out(8192, 0);
        rc = SQLDriverConnectW(dbc, nullptr, WideArg(text), static_cast<SQLSMALLINT>(text.size()), out.data(),
                               static_cast<SQLSMALLINT>(out.size() - 1), &length, SQL_DRIVER_NOPROMPT);
        if (completed != nullptr && Succeeded(rc))
            *completed = ToUtf8(out.data());
    }
    return rc;
}

// Whether a connection made without the settings reached an engine that has them.
bool WantsSettings(SQLHDBC dbc, const std::string& again)
{
    // Asks the live connection for its engine. A string that already has a Protocol part never
    // wants the settings added.
    return EngineOfConnection(dbc) == Engine::PostgreSql && !NamesRollbackLevel(again);
}

} // namespace

Engine EngineOfConnectString(std::string_view connect)
{
    std::string driver;
    std::string dsn;
    // The first DRIVER and the first DSN with values win; later repeats are ignored.
    for (const ConnectPart& part : SplitConnectString(connect)) {
        if (!part.HasValue())
            continue;
        if (KeyEquals(part.key, "Driver") && driver.empty())
            driver = part.value;
        else if (KeyEquals(part.key, "DSN") && dsn.empty())
            dsn = part.value;
    }
    // A DRIVER part takes precedence. The data source's settings are consulted only without one,
    // so "DSN=pg" takes the Driver listed for data source pg.
    if (driver.empty() && !dsn.empty()) {
        if (auto settings = winapi::OdbcDataSourceSettings(dsn))
            for (const auto& [key, value] : *settings)
                if (KeyEquals(key, "Driver")) {
                    driver = value;
                    break;
                }
    }
    return driver.empty() ? Engine::Other : EngineOfDriver(driver);
}

std::string WithDriverSettings(const std::string& connect, Engine engine)
{
    // Other engines, and strings that carry their own Protocol, are returned unchanged.
    if (engine != Engine::PostgreSql || NamesRollbackLevel(connect))
        return connect;
    std::string out = connect;
    // "DSN=pg" and "DSN=pg;" both become "DSN=pg;Protocol=7.4-1;", and an empty string becomes
    // "Protocol=7.4-1;".
    if (!out.empty() && out.back() != ';')
        out += ';';
    return out + kPostgreSqlSettings + ";";
}

TraceForcedOn::TraceForcedOn()
    : std::runtime_error("The ODBC driver manager's trace cannot be switched off (ForceTrace in the [ODBC] section "
                         "of odbcinst.ini): no connection with a password is made while the trace would hold it.")
{
}

bool KeepsTransactionAfterError(std::string_view connect)
{
    const std::optional<std::string> protocol = RollbackLevelPart(connect);
    // True only when the Protocol value ends in "-2": "7.4-2" gives true, while "7.4-1", "7.4" or
    // no Protocol part give false.
    return protocol && protocol->size() >= 2 && protocol->compare(protocol->size() - 2, 2, "-2") == 0;
}

PasswordGuard::PasswordGuard(bool secret, SQLHDBC dbc)
{
    // A guard taken without a secret leaves the count and the trace alone; m_held stays false, so
    // its destructor does nothing.
    if (!secret)
        return;
    std::lock_guard<std::mutex> lock(g_guardLock);
    // Only the first of overlapping guards records and pauses the trace; later ones find the count
    // above zero and leave it.
    if (g_guards++ == 0) {
        g_tracePaused = GlobalTraceOn();
        if (g_tracePaused)
            SetGlobalTrace(false);
    }
    // The driver manager may keep tracing whatever it is told.
    if (GlobalTraceOn() || (dbc != SQL_NULL_HDBC && TraceOn(dbc))) {
        // The destructor never runs for a constructor that throws, so this guard's count is undone
        // here, and the trace is restored if it was the last one.
        if (--g_guards == 0 && g_tracePaused) {
            SetGlobalTrace(true);
            g_tracePaused = false;
        }
        throw TraceForcedOn();
    }
    // Set only once the checks pass, so the destructor decrements only for guards that were
    // counted.
    m_held = true;
}

PasswordGuard::~PasswordGuard()
{
    if (!m_held)
        return;
    std::lock_guard<std::mutex> lock(g_guardLock);
    if (--g_guards == 0 && g_tracePaused) {
        SetGlobalTrace(true);
        g_tracePaused = false;
    }
}

SQLRETURN Connect(SQLHDBC dbc, const std::string& given, bool narrow, std::string* completed)
{
    // Names the default data source when the string names neither a data source nor a driver.
    const std::string connect = WithDataSourceNamed(given);
    const Engine engine = EngineOfConnectString(connect);
    SQLRETURN rc = ConnectOnce(dbc, WithDriverSettings(connect, engine), narrow, completed);
    // Only an engine unknown from the string gets this second look; a string known to be
    // PostgreSQL already carried the settings in the first attempt.
    if (engine == Engine::Other && Succeeded(rc) && WantsSettings(dbc, connect)) {
        SQLDisconnect(dbc);
        // When the reconnect with settings fails, a third attempt uses the plain string; the code
        // of the last attempt is returned, and `completed` is written only by an attempt that
        // succeeds.
        rc = ConnectOnce(dbc, WithDriverSettings(connect, Engine::PostgreSql), narrow, completed);
        if (!Succeeded(rc))
            rc = ConnectOnce(dbc, connect, narrow, completed);
    }
    return rc;
}

void ApplyDriverSettings(SQLHDBC dbc, const std::string& again, bool narrow)
{
    if (!WantsSettings(dbc, again))
        return;
    SQLDisconnect(dbc);
    // The reconnect's result is not reported to the caller.
    if (!Succeeded(ConnectOnce(dbc, WithDriverSettings(again, Engine::PostgreSql), narrow, nullptr)))
        ConnectOnce(dbc, again, narrow, nullptr);
}

} // namespace odbcbase
