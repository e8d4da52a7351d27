// The few places where the SQL differs between the engines behind a
// connection, chosen by the DBMS name the driver reports.
#pragma once

#include "afx/dbcore.h"
#include "odbcbase/engine.h"

#include <string>
#include <vector>

using DbEngine = odbcbase::Engine;

DbEngine EngineOf(const CDatabase& db);
using odbcbase::EngineName;

// An object name as a caller gives it ("T", "dbo.T", "[dbo].[T]") quoted
// part by part for the engine. On PostgreSQL bare and bracketed parts fold
// to lower case (the Kelm tables are created unquoted), double-quoted ones
// keep their case, and the schema dbo is public.
std::string QuoteObjectName(const CDatabase& db, const std::string& name);
// The query for the largest size in bytes of a column's values: the stored
// bytes, never a compressed or on-disk size; a number's or other value's
// without bytes of its own, its text's (PostgreSQL asks the column's type).
std::string MaxDataLengthQuery(CDatabase& db, const std::string& table, const std::string& field);
// The text between open and close, each close inside it doubled.
std::string Enclose(const std::string& text, char open, char close);
// One identifier quoted exactly as given (roles, users): "name".
std::string QuoteIdentifier(const std::string& name);
// A text literal with its quotes doubled.
std::string QuoteLiteral(const std::string& text);

// Runs a query whose parameters are texts and reads the first column of
// its first row as text. False when there is no row; a NULL gives "".
bool QueryFirstValue(CDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                     std::string& out, bool* isNull = nullptr);

// The column that takes generated keys in a table (identity or serial on
// PostgreSQL, the rowid alias on SQLite); empty when there is none.
std::string IdentityColumnOf(CDatabase& db, const std::string& table);

// SQL Server's xml column type, which its driver reports with size 0.
#ifndef SQL_SS_XML
constexpr SQLSMALLINT SQL_SS_XML = -152;
#endif

// True when the statement's last error says the driver does not know the
// attribute or option asked for (HY091, HY092, HYC00).
bool IsUnsupportedAttribute(HSTMT hstmt);

// The names of the data types an object tree lists: those the users
// defined, or the system's own. Empty where the engine has no such list.
std::string DataTypeNamesQuery(const CDatabase& db, bool userDefined);
// SQLite: the query that reads, right after an INSERT into table on the
// same connection, the rowid of the last row it inserted (last_insert_rowid()),
// or NULL when it inserted none; empty on other engines (PostgreSQL returns
// the key with the insert) and for a table without a rowid.
std::string LastKeyQuery(CDatabase& db, const std::string& table);
// PostgreSQL: the clause that makes an INSERT into table return the key of
// each row it inserted as text ("\nRETURNING CAST(key AS VARCHAR)"); empty
// on other engines and for a table without a generated-key column.
std::string ReturnedKeyClause(CDatabase& db, const std::string& table);
// What a statement's text says of its shape, read past blanks, comments
// and string literals as the server reads them.
struct StatementShape {
    // The main statement inserts rows (INSERT [OR ...] INTO), also behind a
    // WITH list; target: the table as written.
    bool insert = false;
    std::string target;
    // It has a RETURNING of its own (at its top level).
    bool returning = false;
    // Where a clause may be appended: before its final ';', or at its end;
    // npos when the text holds a second statement or ends inside a string
    // or a comment.
    std::size_t end = std::string::npos;
};
StatementShape ShapeOfStatement(const std::string& sql);

// How the key of the last row an INSERT inserts is read. PostgreSQL: the
// statement returns it, in a RETURNING of its own (Alone) or as one more
// column after the caller's RETURNING list (LastColumn: only where the
// caller allows it, since the result then has one column more); SQLite: a
// query after it (LastKeyQuery). No key for a statement that does not
// insert, a batch, or a table without a generated key.
struct InsertKeyPlan {
    enum class Key { None, Alone, LastColumn };
    bool insert = false;
    std::string text; // the statement to run
    Key key = Key::None;
    std::string keyQuery;
};
InsertKeyPlan PlanInsertKey(CDatabase& db, const std::string& sql, bool keyColumnMayFollow);
// PostgreSQL: name and kind ('p' procedure, 'f' function, ...) of every
// routine of the schema `owner`.
std::string RoutineKindsQuery(const std::string& owner);
