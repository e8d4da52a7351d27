#include "odbcbase/connect.h"

#include "odbcbase/calls.h"
#include "odbcbase/connectstring.h"
#include "winapi/settings/odbcconfig.h"

#include <sqlext.h>

#include <mutex>
#include <vector>

namespace odbcbase {

namespace {

constexpr const char* kPostgreSqlSettings = "Protocol=7.4-1";

bool NamesRollbackLevel(std::string_view connect)
{
    for (const ConnectPart& part : SplitConnectString(connect))
        if (part.HasValue() && KeyEquals(part.key, "Protocol"))
            return true;
    return false;
}

std::mutex g_guardLock;
int g_guards = 0;
bool g_tracePaused = false;

bool GlobalTraceOn()
{
    SQLUINTEGER value = 0;
    return Succeeded(SQLGetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACE, &value, sizeof value, nullptr)) &&
           value == SQL_OPT_TRACE_ON;
}

void SetGlobalTrace(bool on)
{
    SQLSetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACE,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_OPT_TRACE_ON : SQL_OPT_TRACE_OFF)), 0);
}

SQLRETURN ConnectOnce(SQLHDBC dbc, const std::string& connect, bool narrow, std::string* completed)
{
    PasswordGuard guard(HasPassword(connect));
    SQLSMALLINT length = 0;
    SQLRETURN rc;
    if (narrow) {
        std::string text = connect;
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
    return EngineOfConnection(dbc) == Engine::PostgreSql && !NamesRollbackLevel(again);
}

} // namespace

Engine EngineOfConnectString(std::string_view connect)
{
    std::string driver;
    std::string dsn;
    for (const ConnectPart& part : SplitConnectString(connect)) {
        if (!part.HasValue())
            continue;
        if (KeyEquals(part.key, "Driver") && driver.empty())
            driver = part.value;
        else if (KeyEquals(part.key, "DSN") && dsn.empty())
            dsn = part.value;
    }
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
    if (engine != Engine::PostgreSql || NamesRollbackLevel(connect))
        return connect;
    std::string out = connect;
    if (!out.empty() && out.back() != ';')
        out += ';';
    return out + kPostgreSqlSettings + ";";
}

PasswordGuard::PasswordGuard(bool secret)
{
    if (!secret)
        return;
    std::lock_guard<std::mutex> lock(g_guardLock);
    if (g_guards++ == 0) {
        g_tracePaused = GlobalTraceOn();
        if (g_tracePaused)
            SetGlobalTrace(false);
    }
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

SQLRETURN Connect(SQLHDBC dbc, const std::string& connect, bool narrow, std::string* completed)
{
    const Engine engine = EngineOfConnectString(connect);
    SQLRETURN rc = ConnectOnce(dbc, WithDriverSettings(connect, engine), narrow, completed);
    if (engine == Engine::Other && Succeeded(rc) && WantsSettings(dbc, connect)) {
        SQLDisconnect(dbc);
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
    if (!Succeeded(ConnectOnce(dbc, WithDriverSettings(again, Engine::PostgreSql), narrow, nullptr)))
        ConnectOnce(dbc, again, narrow, nullptr);
}

} // namespace odbcbase
