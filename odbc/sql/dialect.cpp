/*
 * Builds engine-specific SQL text for SQL Server, PostgreSQL and SQLite connections, and runs
 * small single-value queries over raw ODBC statement handles. Caller-given names are split by
 * NameParts and re-quoted by QuoteObjectName, whose output feeds the catalogue queries of
 * MaxDataLengthQuery and IdentityColumnOf, which run through QueryFirstValue. For inserts,
 * ShapeOfStatement tokenizes the text with SqlTokens to find the target table, any top-level
 * RETURNING and the point where a clause may be appended. PlanInsertKey combines that shape with
 * IdentityColumnOf: on PostgreSQL it splices a key into the statement, and on SQLite it picks a
 * follow-up query. Every engine choice goes through EngineOf.
 */
#include "odbc/sql/dialect.h"

#include "odbcbase/diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

// The dialect the connection carries decides every engine switch that calls this.
DbEngine EngineOf(const CDatabase& db) { return db.GetDialect().engine(); }


namespace {

// One dot-separated piece of an object name with its quotes stripped; QuoteObjectName uses
// doubleQuoted to decide whether to fold case on PostgreSQL.
struct NamePart {
    std::string text;
    bool doubleQuoted = false; // "Name": its case is the caller's
};

// Splits "a.b", "[a].[b]" or "\"a\".\"b\"" into its parts, quotes removed.
std::vector<NamePart> NameParts(const std::string& name)
{
    std::vector<NamePart> parts;
    NamePart part;
    std::size_t i = 0;
    // The loop runs one step past the last character, so the final part is pushed at i == size. An
    // empty name yields one empty part, and "a..b" yields an empty middle part.
    while (i <= name.size()) {
        // A bracket or double quote opens a run taken literally up to its matching close, dots
        // included, so "[a.b].c" gives the two parts a.b and c.
        if (i < name.size() && (name[i] == '[' || name[i] == '"')) {
            char close = name[i] == '[' ? ']' : '"';
            // Set for each quoted run, so within one part the last quoted run decides the flag.
            part.doubleQuoted = close == '"';
            ++i;
            while (i < name.size()) {
                if (name[i] == close) {
                    // A doubled close stands for one literal close: "[a]]b]" reads as a]b.
                    if (i + 1 < name.size() && name[i + 1] == close) {
                        part.text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part.text += name[i++];
            }
            // An unterminated quote runs to the end of the name, and the outer loop then pushes
            // the part.
            continue;
        }
        if (i == name.size() || name[i] == '.') {
            parts.push_back(part);
            part = NamePart{};
            ++i;
            continue;
        }
        part.text += name[i++];
    }
    return parts;
}

// Lowers byte by byte through std::tolower; the unsigned char parameter keeps bytes above 0x7F
// from reaching tolower as negative values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// Example with "[dbo].[Orders]": SQL Server gives [dbo].[Orders]; PostgreSQL lowers both parts and
// maps the schema, giving "public"."orders"; SQLite drops the dbo schema, giving "Orders".
std::string QuoteObjectName(const CDatabase& db, const std::string& name)
{
    DbEngine engine = EngineOf(db);
    std::vector<NamePart> parts = NameParts(name);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i].text;
        if (engine == DbEngine::PostgreSql) {
            // Bare and bracketed names fold as PostgreSQL folds unquoted ones;
            // a double-quoted part is already PostgreSQL's own spelling.
            if (!parts[i].doubleQuoted)
                part = Lower(part);
            // Only a part that is not the last is treated as a schema, so a table named dbo stays
            // dbo. The test follows the lowering, so any case of DBO matches when unquoted, but a
            // double-quoted part must already be lower case.
            if (i + 1 < parts.size() && part == "dbo")
                part = "public";
        } else if (engine == DbEngine::Sqlite && i + 1 < parts.size() && Lower(part) == "dbo") {
            continue; // one schema only
        }
        // A dropped SQLite schema must not leave a leading dot, so the separator is written only
        // after something else.
        if (!out.empty())
            out += '.';
        // Enclose doubles the closing character, restoring the escaping NameParts removed: the
        // part a]b becomes [a]]b].
        if (engine == DbEngine::SqlServer)
            out += Enclose(part, '[', ']');
        else
            out += Enclose(part, '"', '"');
    }
    return out;
}

// The field goes through QuoteObjectName as well, so it is also split on dots and, on PostgreSQL,
// folded to lower case unless double-quoted.
std::string MaxDataLengthQuery(CDatabase& db, const std::string& table, const std::string& field)
{
    const std::string t = QuoteObjectName(db, table);
    const std::string f = QuoteObjectName(db, field);
    switch (EngineOf(db)) {
    // DATALENGTH counts bytes; the outer CONVERT makes the result an INT.
    case DbEngine::SqlServer: return "SELECT CONVERT(INT,MAX(DATALENGTH(" + f + "))) FROM " + t;
    case DbEngine::PostgreSql: {
        // octet_length takes texts, bytes and bits only: a type of fixed
        // size has that size, any other (numeric, json, ...) its text's bytes.
        std::string measure;
        // A scalar subquery with LIMIT 0 yields a NULL that still carries the column's type, so
        // pg_typeof reports that type without reading any row. If no row comes back, measure stays
        // empty and plain octet_length is used.
        QueryFirstValue(db,
                        "SELECT CASE WHEN t.typcategory = 'S' OR t.typname IN ('bytea', 'bit', 'varbit') THEN 'octets' "
                        "WHEN t.typlen > 0 THEN 'fixed' ELSE 'text' END FROM pg_catalog.pg_type t "
                        "WHERE t.oid = pg_catalog.pg_typeof((SELECT " + f + " FROM " + t + " LIMIT 0))",
                        {}, measure);
        // Examples: int4 has typlen 4, so it is fixed and measured by pg_column_size; numeric has
        // typlen -1 and is not a string type, so it is measured as text; varchar is category S, so
        // it takes octet_length directly.
        const std::string length = measure == "fixed" ? "pg_catalog.pg_column_size(" + f + ")"
                                   : measure == "text" ? "octet_length(CAST(" + f + " AS TEXT))"
                                                       : "octet_length(" + f + ")";
        return "SELECT CAST(MAX(" + length + ") AS INTEGER) FROM " + t;
    }
    // Any engine other than the two above gets the SQLite form. Casting to BLOB makes length count
    // bytes, not characters.
    default: return "SELECT MAX(length(CAST(" + f + " AS BLOB))) FROM " + t;
    }
}

// Only the close character is doubled: Enclose("it's", '\'', '\'') gives 'it''s', while a [ inside
// brackets is left as it is.
std::string Enclose(const std::string& text, char open, char close)
{
    std::string out(1, open);
    for (char c : text) {
        out += c;
        if (c == close)
            out += close;
    }
    return out + close;
}

std::string QuoteIdentifier(const std::string& name)
{
    return Enclose(name, '"', '"');
}

std::string QuoteLiteral(const std::string& text)
{
    return Enclose(text, '\'', '\'');
}

bool QueryFirstValue(CDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                     std::string& out, bool* isNull)
{
    // out and *isNull are reset first, so a false return or a NULL value leaves out empty.
    out.clear();
    if (isNull != nullptr)
        *isNull = false;
    // A closed connection throws before any handle is allocated.
    if (!db.IsOpen())
        db.ThrowDBException(SQL_INVALID_HANDLE);
    db.CheckTransaction();
    HSTMT hstmt = SQL_NULL_HSTMT;
    // A failed allocation throws with no statement handle to free, which is why it sits outside
    // the try.
    RETCODE rc = SQLAllocHandle(SQL_HANDLE_STMT, db.m_hdbc, &hstmt);
    if (!db.Check(rc))
        AfxThrowDBException(rc, &db, SQL_NULL_HSTMT);
    bool row = false;
    try {
        // Each parameter is bound as a NUL-terminated char string whose lengths entry is SQL_NTS.
        // The driver reads these at execution, so the vector must live until then. The column size
        // is at least 1, so an empty string is not declared with size 0.
        std::vector<SQLLEN> lengths(params.size(), SQL_NTS);
        for (std::size_t i = 0; i < params.size(); ++i) {
            rc = SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  std::max<SQLULEN>(params[i].size(), 1), 0,
                                  const_cast<char*>(params[i].c_str()), 0, &lengths[i]);
            if (!db.Check(rc))
                AfxThrowDBException(rc, &db, hstmt);
        }
        // SQLExecDirect takes a non-const SQLCHAR*, so the query is copied into a mutable local.
        std::string text = sql;
        rc = AfxOdbcRetry([&] { return SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS); });
        if (!db.Check(rc))
            AfxThrowDBException(rc, &db, hstmt);
        // Only the first row is fetched. An empty result gives SQL_NO_DATA, and the function then
        // returns false with out empty.
        rc = AfxOdbcRetry([&] { return SQLFetch(hstmt); });
        if (!db.Check(rc))
            AfxThrowDBException(rc, &db, hstmt);
        if (rc != SQL_NO_DATA) {
            row = true;
            // Column 1 is read in 256-byte pieces. Example: a 600-byte value gives 255, 255 and
            // then 90 bytes; the first two calls return SQL_SUCCESS_WITH_INFO and the last returns
            // SQL_SUCCESS, so the total is 600.
            std::vector<char> buffer(256);
            SQLLEN indicator = 0;
            for (;;) {
                rc = AfxOdbcRetry([&] {
                    return SQLGetData(hstmt, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()),
                                      &indicator);
                });
                // SQL_NO_DATA means no data remain for the column.
                if (rc == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(rc))
                    AfxThrowDBException(rc, &db, hstmt);
                // A NULL still counts as a row: the function returns true with out empty and
                // *isNull set.
                if (indicator == SQL_NULL_DATA) {
                    if (isNull != nullptr)
                        *isNull = true;
                    break;
                }
                // When the remaining length is unknown or exceeds the buffer, the buffer holds
                // size - 1 bytes plus the terminating NUL.
                std::size_t got = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(buffer.size())
                                      ? buffer.size() - 1
                                      : static_cast<std::size_t>(indicator);
                out.append(buffer.data(), got);
                if (rc == SQL_SUCCESS)
                    break;
            }
        }
    } catch (...) {
        // Any exception cancels and frees the statement handle before rethrowing; the normal path
        // frees it after the loop.
        SQLCancel(hstmt);
        SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
        throw;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
    return row;
}

std::string IdentityColumnOf(CDatabase& db, const std::string& table)
{
    std::string column;
    switch (EngineOf(db)) {
    case DbEngine::PostgreSql:
        // The name is passed already quoted because to_regclass parses it as SQL. A missing table
        // makes to_regclass NULL, so no row comes back and column stays empty. Both identity
        // columns and columns owning a serial sequence count, and the lowest column number wins.
        QueryFirstValue(db,
                        "SELECT a.attname FROM pg_catalog.pg_attribute a "
                        "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped "
                        "AND (a.attidentity <> '' OR pg_catalog.pg_get_serial_sequence(CAST(a.attrelid AS "
                        "regclass)::text, a.attname) IS NOT NULL) ORDER BY a.attnum LIMIT 1",
                        {QuoteObjectName(db, table)}, column);
        break;
    case DbEngine::Sqlite: {
        // A table made WITHOUT ROWID has no rowid, and last_insert_rowid()
        // is then another table's.
        const std::vector<NamePart> parts = NameParts(table);
        std::string withoutRowid;
        bool isNull = false;
        if (!parts.empty() && !parts.back().text.empty() &&
            QueryFirstValue(db, "SELECT wr FROM pragma_table_list WHERE name = ? COLLATE NOCASE", {parts.back().text},
                            withoutRowid, &isNull) &&
            !isNull && withoutRowid != "0")
            break;
        column = "rowid";
        break;
    }
    // SQL Server and any other engine report no column.
    default:
        break;
    }
    return column;
}

std::string LastKeyQuery(CDatabase& db, const std::string& table)
{
    // An empty table name skips the lookup and still gets the query. A named table with no rowid
    // gets none.
    if (EngineOf(db) != DbEngine::Sqlite || (!table.empty() && IdentityColumnOf(db, table).empty()))
        return std::string();
    // An INSERT that inserted no row (OR IGNORE, a SELECT of none) leaves an
    // earlier statement's rowid: the engine's count of its rows tells.
    return "SELECT CASE WHEN changes() > 0 THEN CAST(last_insert_rowid() AS TEXT) END";
}

namespace {

// A generated-key column's value as text.
std::string KeyAsText(const std::string& column) { return "CAST(" + QuoteIdentifier(column) + " AS VARCHAR)"; }

} // namespace

std::string ReturnedKeyClause(CDatabase& db, const std::string& table)
{
    if (EngineOf(db) != DbEngine::PostgreSql || table.empty())
        return std::string();
    // Example: an identity column id gives "\nRETURNING CAST("id" AS VARCHAR)". QuoteIdentifier
    // keeps the name exactly as the catalogue stores it.
    const std::string column = IdentityColumnOf(db, table);
    if (column.empty())
        return std::string();
    // On a line of its own, so that a "--" comment ending the text ends first.
    return "\nRETURNING " + KeyAsText(column);
}

namespace {

// The tokens of SQL text that decide its shape: words, quoted names,
// punctuation; blanks, comments and string literals are stepped over.
class SqlTokens {
public:
    // Holds a reference to the text, so the string must outlive the tokenizer. m_at is the read
    // position that each Next call advances.
    explicit SqlTokens(const std::string& sql) : m_sql(sql) {}

    // Unterminated marks an unclosed comment, quote or dollar string; its end is always the text's
    // length.
    enum class Kind { End, Word, Quoted, Punct, Unterminated };
    // A half-open byte range [begin, end) into the text.
    struct Token {
        Kind kind = Kind::End;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // The next token; string literals count as punctuation ("'").
    Token Next()
    {
        const std::size_t n = m_sql.size();
        for (;;) {
            while (m_at < n && std::isspace(static_cast<unsigned char>(m_sql[m_at])))
                ++m_at;
            if (m_at >= n)
                return {Kind::End, n, n};
            const char c = m_sql[m_at];
            // A line comment runs to the newline, which the whitespace skip then consumes.
            if (c == '-' && m_at + 1 < n && m_sql[m_at + 1] == '-') {
                while (m_at < n && m_sql[m_at] != '\n')
                    ++m_at;
                continue;
            }
            if (c == '/' && m_at + 1 < n && m_sql[m_at + 1] == '*') {
                // Comments nest on PostgreSQL.
                int depth = 0;
                while (m_at + 1 < n) {
                    if (m_sql[m_at] == '/' && m_sql[m_at + 1] == '*') {
                        ++depth;
                        m_at += 2;
                    } else if (m_sql[m_at] == '*' && m_sql[m_at + 1] == '/') {
                        m_at += 2;
                        if (--depth == 0)
                            break;
                    } else {
                        ++m_at;
                    }
                }
                if (depth != 0)
                    return {Kind::Unterminated, m_at, n};
                continue;
            }
            const std::size_t begin = m_at;
            // Only ' and " treat a doubled close as an escape; a bracketed name ends at its first
            // ].
            if (c == '\'' || c == '"' || c == '[') {
                // '' and "" inside stand for the quote itself.
                const char close = c == '[' ? ']' : c;
                for (++m_at;; ++m_at) {
                    if (m_at >= n)
                        return {Kind::Unterminated, begin, n};
                    if (m_sql[m_at] == close) {
                        if (close != ']' && m_at + 1 < n && m_sql[m_at + 1] == close) {
                            ++m_at;
                            continue;
                        }
                        break;
                    }
                }
                ++m_at;
                // A string literal becomes a Punct token starting at its quote, so no word inside
                // it can ever match a keyword.
                return {c == '\'' ? Kind::Punct : Kind::Quoted, begin, m_at};
            }
            // The tag is $, optional word characters and $ (for example $fn$ or $$), and the body
            // runs to the next copy of the same tag. A $ that opens no tag, as in $1, falls
            // through and becomes one-character punctuation.
            if (c == '$') {
                // A dollar-quoted string: $tag$ ... $tag$.
                std::size_t close = m_at + 1;
                while (close < n && IsWordChar(m_sql[close]))
                    ++close;
                if (close < n && m_sql[close] == '$') {
                    const std::string tag = m_sql.substr(m_at, close - m_at + 1);
                    const std::size_t after = m_sql.find(tag, close + 1);
                    if (after == std::string::npos)
                        return {Kind::Unterminated, begin, n};
                    m_at = after + tag.size();
                    return {Kind::Punct, begin, m_at};
                }
            }
            // A $ may continue a word but not start one; bytes of 0x80 and above count as word
            // characters, so UTF-8 letters stay inside words.
            if (IsWordChar(c)) {
                while (m_at < n && (IsWordChar(m_sql[m_at]) || m_sql[m_at] == '$'))
                    ++m_at;
                return {Kind::Word, begin, m_at};
            }
            ++m_at;
            return {Kind::Punct, begin, m_at};
        }
    }

    // Compares the whole token, ignoring case: "insert" matches INSERT, while "INSERTS" does not.
    bool Is(const Token& t, const char* word) const
    {
        const std::size_t length = std::strlen(word);
        return t.kind == Kind::Word && t.end - t.begin == length &&
               strncasecmp(m_sql.c_str() + t.begin, word, length) == 0;
    }
    // Only the first character is checked, which for a string literal is its opening quote.
    bool IsPunct(const Token& t, char c) const { return t.kind == Kind::Punct && m_sql[t.begin] == c; }

private:
    static bool IsWordChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }

    const std::string& m_sql;
    std::size_t m_at = 0;
};

} // namespace

StatementShape ShapeOfStatement(const std::string& sql)
{
    using Kind = SqlTokens::Kind;
    StatementShape shape;
    SqlTokens tokens(sql);
    // t is the current token; skipGroup and the loops below advance it in place.
    SqlTokens::Token t = tokens.Next();
    // The main statement's verb: after a WITH, behind its list of named
    // queries, each "name [(columns)] AS [NOT] [MATERIALIZED] (query)".
    auto skipGroup = [&] {
        // Entered with t on an opening '('. depth counts nested parentheses, and on success t is
        // left on the token after the matching ')'. Running out of text returns false.
        for (int depth = 1; depth > 0;) {
            t = tokens.Next();
            if (t.kind == Kind::End || t.kind == Kind::Unterminated)
                return false;
            if (tokens.IsPunct(t, '('))
                ++depth;
            else if (tokens.IsPunct(t, ')'))
                --depth;
        }
        t = tokens.Next();
        return true;
    };
    // Example: "WITH a(x) AS (SELECT 1), b AS NOT MATERIALIZED (SELECT 2) INSERT INTO t ..." walks
    // each name, its optional column list, AS, the modifiers and the query group, then stops on
    // INSERT. Any other layout returns the default shape: no insert, end npos.
    if (tokens.Is(t, "WITH")) {
        t = tokens.Next();
        if (tokens.Is(t, "RECURSIVE"))
            t = tokens.Next();
        for (;;) {
            if (t.kind != Kind::Word && t.kind != Kind::Quoted)
                return shape;
            t = tokens.Next();
            if (tokens.IsPunct(t, '(') && !skipGroup())
                return shape;
            if (!tokens.Is(t, "AS"))
                return shape;
            t = tokens.Next();
            while (tokens.Is(t, "NOT") || tokens.Is(t, "MATERIALIZED"))
                t = tokens.Next();
            if (!tokens.IsPunct(t, '(') || !skipGroup())
                return shape;
            if (!tokens.IsPunct(t, ','))
                break;
            t = tokens.Next();
        }
    }
    if (tokens.Is(t, "INSERT")) {
        t = tokens.Next();
        // The word after OR (IGNORE, REPLACE, ...) is skipped without being checked.
        if (tokens.Is(t, "OR")) { // SQLite's INSERT OR IGNORE and the like
            tokens.Next();
            t = tokens.Next();
        }
        if (tokens.Is(t, "INTO")) {
            // The name runs to a blank or a '(' outside its quotes.
            t = tokens.Next();
            const std::size_t begin = t.begin;
            std::size_t end = t.end;
            while (t.kind == Kind::Word || t.kind == Kind::Quoted) {
                end = t.end;
                t = tokens.Next();
                if (!tokens.IsPunct(t, '.') || t.begin != end)
                    break;
                end = t.end;
                t = tokens.Next();
                if (t.begin != end)
                    break;
            }
            shape.insert = end > begin;
            shape.target = sql.substr(begin, end - begin);
        }
    }
    // The rest: a RETURNING of the statement's own, at its top level, and
    // where it ends.
    int depth = 0;
    std::size_t semicolon = std::string::npos;
    for (; t.kind != Kind::End; t = tokens.Next()) {
        // Unclosed text leaves end at npos, though insert and target may already be set.
        if (t.kind == Kind::Unterminated)
            return shape;
        if (semicolon != std::string::npos)
            return shape; // a second statement
        if (tokens.IsPunct(t, '('))
            ++depth;
        else if (tokens.IsPunct(t, ')'))
            --depth;
        else if (depth == 0 && tokens.IsPunct(t, ';'))
            semicolon = t.begin;
        else if (depth == 0 && tokens.Is(t, "RETURNING"))
            shape.returning = true;
    }
    shape.end = semicolon != std::string::npos ? semicolon : sql.size();
    return shape;
}

InsertKeyPlan PlanInsertKey(CDatabase& db, const std::string& sql, bool keyColumnMayFollow)
{
    InsertKeyPlan plan;
    // The text stays the caller's statement whenever no key can be planned.
    plan.text = sql;
    const StatementShape shape = ShapeOfStatement(sql);
    plan.insert = shape.insert;
    if (!shape.insert)
        return plan;
    switch (EngineOf(db)) {
    case DbEngine::PostgreSql: {
        // The key comes back with the insert: a sequence's current value
        // would be another row's when the statement gave its own key.
        if (shape.end == std::string::npos || (shape.returning && !keyColumnMayFollow))
            return plan;
        std::string added;
        if (!shape.returning) {
            added = ReturnedKeyClause(db, shape.target);
        } else if (const std::string column = IdentityColumnOf(db, shape.target); !column.empty()) {
            // Adds the key as one more column after the caller's RETURNING list.
            added = "\n, " + KeyAsText(column);
        }
        if (added.empty())
            return plan;
        // Example: "INSERT INTO t(a) VALUES (1);" with identity column id becomes "INSERT INTO
        // t(a) VALUES (1)\nRETURNING CAST("id" AS VARCHAR);", keeping the semicolon last.
        plan.text = sql.substr(0, shape.end) + added + sql.substr(shape.end);
        plan.key = shape.returning ? InsertKeyPlan::Key::LastColumn : InsertKeyPlan::Key::Alone;
        break;
    }
    case DbEngine::Sqlite:
        // keyQuery is empty for a table without a rowid, and key stays None on SQLite in every
        // case.
        plan.keyQuery = LastKeyQuery(db, shape.target);
        break;
    default:
        break;
    }
    return plan;
}

bool IsUnsupportedAttribute(HSTMT hstmt)
{
    // Compares the first diagnostic's SQLSTATE against both the ODBC 3 codes and their ODBC 2 S1
    // counterparts.
    const std::string s = odbcbase::FirstSqlState(SQL_HANDLE_STMT, hstmt);
    return s == "HY091" || s == "HY092" || s == "HYC00" || s == "S1091" || s == "S1092" || s == "S1C00";
}

std::string DataTypeNamesQuery(const CDatabase& db, bool userDefined)
{
    switch (EngineOf(db)) {
    case DbEngine::SqlServer:
        // Type ids of 257 and above are listed as user-defined, those below as system types.
        return std::string("SELECT name FROM sys.types WHERE ") + (userDefined ? "user_type_id>=257" : "user_type_id<257") +
               " ORDER BY 1";
    case DbEngine::PostgreSql:
        // Neither the row types of tables nor the array types that come
        // with every type.
        return std::string("SELECT CAST(t.typname AS VARCHAR) FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON "
                           "n.oid = t.typnamespace LEFT JOIN pg_catalog.pg_class c ON c.oid = t.typrelid WHERE "
                           "t.typcategory <> 'A' AND (t.typrelid = 0 OR c.relkind = 'c') AND ") +
               (userDefined ? "n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%'"
                            : "n.nspname = 'pg_catalog'") +
               " ORDER BY 1";
    default: return std::string();
    }
}

std::string RoutineKindsQuery(const std::string& owner)
{
    // The owner is embedded as a literal with its single quotes doubled: a'b becomes 'a''b'.
    return "SELECT CAST(p.proname AS VARCHAR), CAST(p.prokind AS VARCHAR) FROM pg_catalog.pg_proc p JOIN "
           "pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = " +
           QuoteLiteral(owner);
}
