#include "odbcbase/transactionmemory.h"

#include <sqlext.h>

namespace odbcbase {

namespace {

// The link to the server is gone: the server ended the session or the
// connection broke.
bool IsLostConnection(const std::string& state)
{
    return state.compare(0, 2, "08") == 0 || state == "57P01" || state == "57P02" || state == "57P03" ||
           state == "HYT01";
}

// Errors the driver raises of its own, with nothing sent to the server.
bool IsDriverOnly(const std::string& state)
{
    static const char* const kStates[] = {"07009", "24000", "HY009", "HY010", "HY024", "HY090", "HY091",
                                          "HY092", "HY096", "HY106", "HYC00", "IM001"};
    for (const char* s : kStates)
        if (state == s)
            return true;
    return false;
}

} // namespace

bool ConnectionDead(SQLHDBC dbc)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return dbc != SQL_NULL_HDBC &&
           SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

bool FailureEndsTransaction(const std::vector<std::string>& states, Engine engine, bool keepsAfterError,
                            SQLHDBC dbc)
{
    for (const std::string& state : states)
        if (IsLostConnection(state))
            return true;
    if (engine == Engine::PostgreSql && !keepsAfterError && !states.empty() &&
        states.front().compare(0, 2, "01") != 0 && !IsDriverOnly(states.front()))
        return true;
    return ConnectionDead(dbc);
}

} // namespace odbcbase
