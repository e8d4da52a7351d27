// How every layer of the suite connects to a driver: the settings it gives
// each engine's driver, and the driver manager's trace kept away from the
// password on the way.
#pragma once

#include "odbcbase/engine.h"

#include <sql.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace odbcbase {

// The engine a connection string leads to: its DRIVER, or the driver its
// data source names in the data-source files. Other when neither says.
Engine EngineOfConnectString(std::string_view connect);

// The connection string with what the suite asks of its engine's driver.
// PostgreSQL: a statement that fails inside a transaction leaves the
// transaction failed, as the server means it, and psqlODBC rolls it back at
// once (Protocol=7.4-1), instead of keeping it alive under a savepoint a
// statement. A level the string names itself stays.
std::string WithDriverSettings(const std::string& connect, Engine engine);

// Whether a connection made with this string keeps its transaction after a
// statement fails: the string names psqlODBC's statement level
// ("Protocol=7.4-2"), which puts each statement under a savepoint.
bool KeepsTransactionAfterError(std::string_view connect);

// The driver manager's trace stays on when it is told to stop (odbcinst.ini's
// ForceTrace): nothing that carries a password may go to the driver then.
class TraceForcedOn : public std::runtime_error {
public:
    TraceForcedOn();
};

// Pauses the driver manager's trace, for the whole process, while a password
// goes to a driver: unixODBC writes a connect string as given, masking only
// "PWD=" and only up to the first ';'. Take it after the environment exists
// (unixODBC reads odbcinst.ini's Trace when it makes one). Guards that
// overlap, in any threads, restore the trace when the last one ends. Throws
// TraceForcedOn when the trace, of the process or of `dbc`, stays on.
class PasswordGuard {
public:
    explicit PasswordGuard(bool secret = true, SQLHDBC dbc = SQL_NULL_HDBC);
    ~PasswordGuard();
    PasswordGuard(const PasswordGuard&) = delete;
    PasswordGuard& operator=(const PasswordGuard&) = delete;

private:
    bool m_held = false;
};

// SQLDriverConnect without a prompt, with the driver settings and under the
// password guard (so it throws TraceForcedOn as the guard does). `completed`
// (when given) takes the driver's completion.
// When the string does not tell the engine, the connection is asked, and
// made once more with the settings where they apply (should that fail, as
// it first was).
SQLRETURN Connect(SQLHDBC dbc, const std::string& connect, bool narrow, std::string* completed = nullptr);

// After a connection made without a connection string (SQLConnect by a data
// source's name): when it reached an engine with settings, it is made once
// more from `again` (the same login as a connection string) with them;
// should that fail, as it first was.
void ApplyDriverSettings(SQLHDBC dbc, const std::string& again, bool narrow);

} // namespace odbcbase
