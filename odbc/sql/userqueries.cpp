/*
 * Lists and reads database metadata: users, roles, schemas, collations, column sizes, row counts
 * and object source text. Each function chooses SQL Server or PostgreSQL SQL by the connection's
 * engine. The list functions pass both variants to RunList, which dispatches on EngineOf and
 * collects the first column of each row through AppendList; on any other engine it raises an error
 * that FatalDBError reports and that becomes a false return. Single values go through Collation,
 * CountQuery or QueryFirstValue. ObjectTypeCode supplies the SQL Server type code and also decides
 * which kinds are accepted.
 */
#include "odbc/sql/userqueries.h"
#include "odbc/data/core/databaseex.h"
#include "odbc/sql/dialect.h"
#include "odbc/data/core/odbcrecord.h"

#include <cstring>

// The codes are used as sys.objects [type] values. Any other kind gives nullptr, which callers
// treat as not supported.
const char* ObjectTypeCode(eObjectDBType kind)
{
    switch (kind) {
    case eUserTable: return "U";
    case eView: return "V";
    case eSystemTable: return "S";
    case eStoredProcedure: return "P";
    case eScalarFunction: return "FN";
    case eTrigger: return "TR";
    default: return nullptr;
    }
}

namespace {

// Marked [[noreturn]], so RunList's default branch needs no return after the call.
[[noreturn]] void NotSupported(CDatabase& db, const char* what)
{
    CDBException e(SQL_ERROR);
    e.m_strError = std::string(EngineName(EngineOf(db))) + " does not support " + what + ".";
    throw e;
}

// Appends the first column of every row of a read-only forward cursor.
bool AppendList(CDatabase* db, std::vector<std::string>& out, const std::string& sql,
                const std::vector<std::string>& params)
{
    // Parameters are bound as varchar inputs in the order of the ? marks. out is not cleared, and
    // on a database error the rows read so far stay in it.
    try {
        CODBCRecord rs(db);
        for (const std::string& p : params)
            rs.AddParamValue(p.c_str(), CFieldExchange::inputParam, 0, SQL_VARCHAR, 0);
        rs.Open(CRecordset::forwardOnly, sql.c_str(), CRecordset::readOnly);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            std::string text;
            rs.GetFieldData(0, text, -1);
            out.push_back(text);
        }
        return true;
    } catch (CDBException& e) {
        FatalDBError(&e);
        return false;
    }
}

// A null database returns false without querying.
bool RunList(CDatabase* db, std::vector<std::string>& out, const char* what, const std::string& sqlServer,
             const std::string& postgres, const std::vector<std::string>& params)
{
    if (db == nullptr)
        return false;
    try {
        switch (EngineOf(*db)) {
        case DbEngine::SqlServer: return AppendList(db, out, sqlServer, params);
        case DbEngine::PostgreSql: return AppendList(db, out, postgres, params);
        default: NotSupported(*db, what);
        }
    } catch (CDBException& e) {
        FatalDBError(&e);
        return false;
    }
}

} // namespace

bool GetListUsersDB(CDatabase* db, std::vector<std::string>& out)
{
    // SQL Server lists principals granted CONNECT ('CO'); PostgreSQL lists login roles with
    // CONNECT on the current database.
    return RunList(db, out, "database users",
                   "SELECT Princ.[name] FROM sys.database_permissions Per, sys.database_principals Princ WHERE "
                   "Per.type = 'CO' AND Per.grantee_principal_id = Princ.principal_id ORDER BY [NAME]",
                   "SELECT CAST(rolname AS VARCHAR) FROM pg_catalog.pg_roles WHERE rolcanlogin AND "
                   "has_database_privilege(oid, current_database(), 'CONNECT') ORDER BY rolname",
                   {});
}

// The PostgreSQL query for application roles matches nothing, so the call succeeds without adding
// any name.
bool GetListRolesDB(CDatabase* db, std::vector<std::string>& out, bool applicationRoles)
{
    // PostgreSQL's roles without login stand for database roles; it has no
    // application roles of their own kind.
    if (applicationRoles)
        return RunList(db, out, "application roles", "SELECT [name] FROM sys.database_principals WHERE [type] = 'A'",
                       "SELECT CAST(rolname AS VARCHAR) FROM pg_catalog.pg_roles WHERE false", {});
    // Roles that cannot log in, except the pg_ built-in roles, stand for database roles on
    // PostgreSQL.
    return RunList(db, out, "database roles", "SELECT [name] FROM sys.database_principals WHERE [type] = 'R'",
                   "SELECT CAST(rolname AS VARCHAR) FROM pg_catalog.pg_roles WHERE NOT rolcanlogin AND rolname NOT "
                   "LIKE 'pg\\_%' ORDER BY rolname",
                   {});
}

bool GetListRolememberDB(CDatabase* db, std::vector<std::string>& out, const char* role)
{
    // A missing or empty role name returns false without querying. Only direct members are listed.
    if (role == nullptr || *role == '\0')
        return false;
    return RunList(db, out, "role members",
                   "SELECT [name] FROM sys.database_principals WHERE principal_id IN (SELECT member_principal_id FROM "
                   "sys.database_role_members WHERE role_principal_id = user_id(?))",
                   "SELECT CAST(m.rolname AS VARCHAR) FROM pg_catalog.pg_auth_members a JOIN pg_catalog.pg_roles r ON "
                   "r.oid = a.roleid JOIN pg_catalog.pg_roles m ON m.oid = a.member WHERE r.rolname = ? ORDER BY 1",
                   {role});
}

bool GetListUserRolesDB(CDatabase* db, std::vector<std::string>& out, const char* user, bool)
{
    // The inverse of GetListRolememberDB: the roles the named user belongs to directly.
    if (user == nullptr || *user == '\0')
        return false;
    return RunList(db, out, "role members",
                   "SELECT [name] FROM sys.database_principals WHERE principal_id IN (SELECT role_principal_id FROM "
                   "sys.database_role_members WHERE member_principal_id = user_id(?))",
                   "SELECT CAST(r.rolname AS VARCHAR) FROM pg_catalog.pg_auth_members a JOIN pg_catalog.pg_roles r ON "
                   "r.oid = a.roleid JOIN pg_catalog.pg_roles m ON m.oid = a.member WHERE m.rolname = ? ORDER BY 1",
                   {user});
}

// The schemas of the server's own objects: its catalogue, the standard's
// information schema, and every pg_ schema (TOAST, temporary, ...), which
// no user may name.
constexpr const char* kSystemSchema = "(nspname = 'information_schema' OR nspname LIKE 'pg\\_%')";

bool GetListOwnerNames(CDatabase* db, std::vector<std::string>& out, eObjectDBType kind)
{
    // A kind without a type code returns false. From here on kind is one of the six kinds the
    // switch handles, so objects is always set.
    const char* code = ObjectTypeCode(kind);
    if (code == nullptr)
        return false;
    // The schemas that hold objects of the kind: the system's own for system
    // tables, the users' for every other kind.
    std::string objects;
    switch (kind) {
    case eUserTable: objects = "SELECT relnamespace FROM pg_catalog.pg_class WHERE relkind IN ('r', 'p')"; break;
    case eView: objects = "SELECT relnamespace FROM pg_catalog.pg_class WHERE relkind IN ('v', 'm')"; break;
    // The cast yields the oid of pg_catalog itself.
    case eSystemTable: objects = "SELECT CAST('pg_catalog' AS regnamespace)"; break;
    case eStoredProcedure: objects = "SELECT pronamespace FROM pg_catalog.pg_proc WHERE prokind = 'p'"; break;
    case eScalarFunction: objects = "SELECT pronamespace FROM pg_catalog.pg_proc WHERE prokind = 'f'"; break;
    case eTrigger:
        objects = "SELECT c.relnamespace FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid "
                  "WHERE NOT t.tgisinternal";
        break;
    }
    // System tables keep only the system schemas; every other kind excludes them. Example: eView
    // lists schemas holding views or materialized views that are neither information_schema nor
    // pg_*.
    return RunList(db, out, "object owners",
                   std::string("SELECT [name] FROM sys.database_principals WHERE  principal_id IN (SELECT schema_id "
                               "FROM sys.objects WHERE [type]='") +
                       code + "' OR [type]='s' GROUP BY schema_id)",
                   "SELECT CAST(nspname AS VARCHAR) FROM pg_catalog.pg_namespace WHERE oid IN (" + objects + ") AND " +
                       (kind == eSystemTable ? "" : "NOT ") + kSystemSchema + " ORDER BY 1",
                   {});
}

namespace {

std::string Collation(CDatabase* db, const char* sqlServer, const char* postgres)
{
    // A null or closed connection throws rather than returning empty. Other engines get an empty
    // string, and errors from Open propagate to the caller.
    if (db == nullptr || !db->IsOpen())
        AfxThrowInvalidArgException();
    const char* sql = nullptr;
    switch (EngineOf(*db)) {
    case DbEngine::SqlServer: sql = sqlServer; break;
    case DbEngine::PostgreSql: sql = postgres; break;
    default: return std::string(); // no collation of the database as a whole
    }
    CRecordset rs(db);
    rs.Open(CRecordset::snapshot, sql, CRecordset::readOnly);
    std::string out;
    if (!rs.IsEOF())
        rs.GetFieldValue(0, out);
    return out;
}

long CountQuery(CDatabase* db, const std::string& sql)
{
    // Returns -1 on a database error, on an empty result, or when the value comes back as neither
    // a short nor a long, such as a NULL.
    long result = -1;
    try {
        CRecordset rs(db);
        rs.Open(CRecordset::snapshot, sql.c_str(), CRecordset::readOnly);
        if (!rs.IsEOF()) {
            CDBVariant value;
            rs.GetFieldValue(0, value, SQL_C_SLONG);
            if (value.m_dwType == DBVT_SHORT)
                result = value.m_iVal;
            else if (value.m_dwType == DBVT_LONG)
                result = value.m_lVal;
        }
    } catch (CDBException& e) {
        FatalDBError(&e);
    }
    return result;
}

} // namespace

std::string GetDBCollateName(CDatabase* db)
{
    return Collation(db, "SELECT DATABASEPROPERTYEX( DB_NAME(),'Collation')",
                     "SELECT CAST(datcollate AS VARCHAR) FROM pg_catalog.pg_database WHERE datname = current_database()");
}

std::string GetServerCollateName(CDatabase* db)
{
    // On PostgreSQL the collation of the template1 database is returned as the server's.
    return Collation(db, "SELECT SERVERPROPERTY('Collation')",
                     "SELECT CAST(datcollate AS VARCHAR) FROM pg_catalog.pg_database WHERE datname = 'template1'");
}

long GetMaxDataLengthField(CDatabase* db, const char* table, const char* field)
{
    if (db == nullptr)
        return -1;
    // A null table or field becomes "", which quotes to an empty identifier; a null database gives
    // -1.
    return CountQuery(db, MaxDataLengthQuery(*db, table ? table : "", field ? field : ""));
}

long GetMaxRecordCount(CDatabase* db, const char* table)
{
    if (db == nullptr)
        return -1;
    // COUNT is cast to INTEGER so that CountQuery reads it as a long.
    return CountQuery(db, "SELECT CAST(COUNT(*) AS INTEGER) FROM " + QuoteObjectName(*db, table ? table : ""));
}

bool GetUserScript(CDatabaseEx* db, eObjectDBType kind, const char* name, std::string& out)
{
    const char* code = ObjectTypeCode(kind);
    if (code == nullptr || db == nullptr)
        return false;
    try {
        std::string sql;
        // The name is always the first parameter; SQL Server adds the type code as OBJECT_ID's
        // second argument.
        std::vector<std::string> params{name ? name : ""};
        switch (EngineOf(*db)) {
        case DbEngine::SqlServer:
            sql = "SELECT [definition] FROM sys.sql_modules WHERE [OBJECT_ID] = OBJECT_ID(?, ?)";
            params.push_back(code);
            break;
        case DbEngine::PostgreSql:
            switch (kind) {
            // An object of another kind under the name is no module of the
            // kind asked for.
            case eView:
                // to_regclass yields NULL for an unknown name, and relkind limits the match to
                // views and materialized views.
                sql = "SELECT pg_catalog.pg_get_viewdef(c.oid, true) FROM pg_catalog.pg_class c "
                      "WHERE c.oid = to_regclass(?) AND c.relkind IN ('v', 'm')";
                break;
            case eStoredProcedure:
            case eScalarFunction:
                // prokind is bound as a second parameter, so a function name does not match a
                // procedure request and the reverse.
                sql = "SELECT pg_catalog.pg_get_functiondef(p.oid) FROM pg_catalog.pg_proc p "
                      "WHERE p.oid = to_regproc(?) AND p.prokind = ?";
                params.push_back(kind == eStoredProcedure ? "p" : "f");
                break;
            case eTrigger:
                // Triggers are matched by name alone, and only the first matching row is read.
                sql = "SELECT pg_catalog.pg_get_triggerdef(oid, true) FROM pg_catalog.pg_trigger WHERE tgname = ?";
                break;
            default:
                return true; // tables have no source text
            }
            break;
        default:
            // Throws; the catch below reports the error and returns false.
            NotSupported(*db, "object scripts");
        }
        std::string text;
        bool null = false;
        // No row, such as an unknown name, returns true with out left as it was; only a NULL
        // definition returns false.
        if (!QueryFirstValue(*db, sql, params, text, &null))
            return true;
        if (null)
            return false;
        out = text;
        return true;
    } catch (CDBException& e) {
        FatalDBError(&e);
        return false;
    }
}

bool IsCursorType(void* hstmt, DWORD cursorType)
{
    SQLULEN type = 0;
    // SQL_NO_DATA is accepted along with success. type starts at 0, which equals
    // SQL_CURSOR_FORWARD_ONLY, so a call that leaves it unset reads as forward-only.
    RETCODE rc = SQLGetStmtAttr(hstmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA)
        return false;
    return type == cursorType;
}
