/*
 * Runs a table or SQL text as an ODBC statement and walks its result one row or one rowset at a
 * time. A CRecordset allocates a statement on its CDatabase, or on one it creates and owns itself.
 * It sets the cursor type and concurrency, builds the SELECT text with filter and sort, executes
 * it, and caches each column's description. Field-exchange passes (DoFieldExchange,
 * DoBulkFieldExchange) bind members to columns, cache their values, mark dirty fields and restore
 * them, sharing the flag, length and row-status arrays. Changes go through SQLSetPos on the
 * cursor, or through INSERT, UPDATE and DELETE text on a second statement that names the row by
 * its primary-key values. Open comes first; Move and Requery fetch; Edit or AddNew is followed by
 * Update or CancelUpdate; Close frees everything.
 */
#include "afx/dbcore.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// ODBC passes integer statement attributes in the pointer-typed argument of SQLSetStmtAttr, so the
// value is cast rather than pointed to.
SQLPOINTER AttrValue(SQLULEN v)
{
    return reinterpret_cast<SQLPOINTER>(v);
}

// Upper-cased copy of up to len characters from pos, so keywords can be compared without regard to
// case. substr stops at the end of the text, so a short tail gives a shorter word.
std::string UpperWord(const std::string& text, std::size_t pos, std::size_t len)
{
    std::string out = text.substr(pos, len);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Index of the first non-blank character at or after pos, or text.size() when only blanks remain.
std::size_t SkipBlanks(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    return pos;
}

// Bytes with the high bit set count as word characters, so UTF-8 letters in a name do not split
// it.
bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
}

// The one table a "SELECT ... FROM name [WHERE|ORDER BY ...]" text reads, or
// empty when the text reads several tables or is not such a SELECT.
std::string SingleTableOf(const std::string& sql)
{
    // Find FROM outside literals and quoted names.
    char quote = 0;
    // Position of the single FROM keyword found so far. The quote state skips literals and quoted
    // names, so FROM inside 'a from b' or "from" does not count.
    std::size_t from = std::string::npos;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '[' || c == '`') {
            quote = c == '[' ? ']' : c;
            continue;
        }
        // FROM must stand as a whole word. In "SELECT fromage FROM t", the "from" of "fromage" is
        // followed by 'a', so only the later FROM matches.
        if ((i == 0 || !IsWordChar(sql[i - 1])) && i + 4 <= sql.size() &&
            UpperWord(sql, i, 4) == "FROM" && (i + 4 == sql.size() || !IsWordChar(sql[i + 4]))) {
            if (from != std::string::npos)
                return std::string(); // a sub-query
            from = i;
        }
    }
    if (from == std::string::npos)
        return std::string();
    // The column list before FROM. Any '(' (a function or aggregate) or DISTINCT means the rows do
    // not map one to one onto table rows, so no table is reported.
    std::string head = UpperWord(sql, 0, from);
    if (head.find("DISTINCT") != std::string::npos || head.find('(') != std::string::npos)
        return std::string();
    // The name is read as word characters, dots and quoted runs. For example, FROM sales."Order
    // Lines" WHERE x=1 yields sales."Order Lines".
    std::size_t start = SkipBlanks(sql, from + 4);
    std::size_t end = start;
    while (end < sql.size()) {
        char c = sql[end];
        if (c == '"' || c == '[' || c == '`') {
            char close = c == '[' ? ']' : c;
            std::size_t q = sql.find(close, end + 1);
            // A quote that never closes yields no table.
            if (q == std::string::npos)
                return std::string();
            end = q + 1;
        } else if (IsWordChar(c) || c == '.') {
            ++end;
        } else {
            break;
        }
    }
    if (end == start)
        return std::string();
    // Only WHERE or ORDER may follow the name. A comma, JOIN, GROUP or anything else means several
    // tables or a grouped result, so the text is not taken as single-table.
    std::size_t rest = SkipBlanks(sql, end);
    if (rest < sql.size()) {
        std::string tail = UpperWord(sql, rest, 5);
        if (tail.rfind("WHERE", 0) != 0 && tail.rfind("ORDER", 0) != 0)
            return std::string();
    }
    return sql.substr(start, end - start);
}

// True for a text that can only be a table name: one word, or quoted words,
// with no blanks outside the quotes.
bool IsSingleName(const std::string& text)
{
    // Trailing blanks are trimmed first, so "Orders  " still counts as one name while "Orders x"
    // does not. Empty or all-blank text gives false.
    char quote = 0;
    std::size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    for (std::size_t i = 0; i < end; ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '[' || c == '`') {
            quote = c == '[' ? ']' : c;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ';') {
            return false;
        }
    }
    return end > 0;
}

// True only for PRIOR and for a negative RELATIVE. FIRST, LAST, ABSOLUTE and RELATIVE 0 count
// neither as backward nor as forward.
bool IsBackward(WORD wFetchType, long nRows)
{
    return wFetchType == SQL_FETCH_PRIOR ||
           ((wFetchType == SQL_FETCH_RELATIVE) && nRows < 0);
}

// True only for NEXT and for a positive RELATIVE step.
bool IsForward(WORD wFetchType, long nRows)
{
    return wFetchType == SQL_FETCH_NEXT || (wFetchType == SQL_FETCH_RELATIVE && nRows > 0);
}

// One pass of the field exchange over every member of the recordset.
void ExchangePass(CRecordset* prs, UINT nOperation)
{
    // The pass object lives only for this one call.
    CFieldExchange fx(nOperation, prs);
    prs->DoFieldExchange(&fx);
}

} // namespace

IMPLEMENT_DYNAMIC(CRecordset, CObject)

CRecordset::CRecordset(CDatabase* pDatabase) : m_pDatabase(pDatabase) {}

// Close runs only if a statement handle or field info remains. Exceptions are swallowed because a
// destructor must not throw. A database the recordset created itself is deleted after Close,
// because Close still calls RemoveRecordset on it.
CRecordset::~CRecordset()
{
    try {
        if (m_hstmt != SQL_NULL_HSTMT || m_hstmtUpdate != SQL_NULL_HSTMT || !m_rgFieldInfos.empty())
            CRecordset::Close();
    } catch (...) {
    }
    if (m_bRecordsetDb) {
        delete m_pDatabase;
        m_pDatabase = nullptr;
    }
}

// Opening twice is an error. Otherwise the shared open sequence runs with a step that builds the
// SQL text and executes it.
BOOL CRecordset::Open(UINT nOpenType, LPCTSTR lpszSQL, DWORD dwOptions)
{
    if (IsOpen())
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    return OpenAround(nOpenType, lpszSQL, dwOptions, [&] {
        BuildSQL(lpszSQL);
        PrepareAndExecute();
    });
}

// Returns FALSE only when no statement could be allocated. Later failures leave as exceptions, and
// CloseOnFailure wraps those later steps.
BOOL CRecordset::OpenAround(UINT nOpenType, LPCTSTR lpszSQL, DWORD dwOptions,
                            const std::function<void()>& makeAndRun)
{
    SetState(nOpenType, lpszSQL, dwOptions);
    if (!AllocHstmt())
        return FALSE;
    CloseOnFailure([&] {
        OnSetOptions(m_hstmt);
        // When field or parameter counts are already known, the status arrays are sized before
        // makeAndRun, because BindParams inside it writes parameter lengths through them.
        // Otherwise sizing waits until after the run, in case the counts became nonzero during it.
        bool statusDue = !(m_nFields > 0 || m_nParams > 0);
        if (!statusDue)
            AllocStatusArrays();
        makeAndRun();
        AllocAndCacheFieldInfo();
        AllocRowset();
        if (statusDue && (m_nFields > 0 || m_nParams > 0))
            AllocStatusArrays();
        // Columns are described and buffers sized before the first fetch, which binds members to
        // them.
        PreBindFields();
        FetchFirst();
    });
    return TRUE;
}

// On an empty result the first move sets m_bEOF, and copying it into m_bBOF makes both true, which
// marks an empty set.
void CRecordset::FetchFirst()
{
    Move(1, SQL_FETCH_NEXT);
    m_bBOF = m_bEOF;
}

// The SQL text argument is ignored here; BuildSQL uses it. For example, appendOnly leaves the set
// appendable but not updatable, and readOnly clears both. A database already open without update
// rights clears both as well.
void CRecordset::SetState(UINT nOpenType, LPCTSTR, DWORD dwOptions)
{
    m_nOpenType = nOpenType == AFX_DB_USE_DEFAULT_TYPE ? m_nDefaultType : nOpenType;
    m_dwOptions = dwOptions;
    m_bUpdatable = !(dwOptions & (readOnly | appendOnly));
    m_bAppendable = !(dwOptions & readOnly);
    if (m_pDatabase != nullptr && m_pDatabase->IsOpen() && !m_pDatabase->CanUpdate())
        m_bUpdatable = m_bAppendable = FALSE;
    // This is the requested scrolling only. PrepareAndExecute clears it if the driver grants a
    // forward-only cursor.
    m_bScrollable = m_nOpenType != forwardOnly;
    m_bCheckCacheForDirtyFields = !(dwOptions & noDirtyFieldCheck);
    m_nEditMode = noMode;
    m_bResultRead = false;
}

// A statement that already exists is reused. Without a database, the recordset creates one, owns
// it, and opens it with GetDefaultConnect. If that open fails, the owned database is deleted and
// the flag is cleared, so a later call starts afresh.
BOOL CRecordset::AllocHstmt()
{
    if (m_hstmt != SQL_NULL_HSTMT)
        return TRUE;
    if (m_pDatabase == nullptr) {
        m_pDatabase = new CDatabase;
        m_bRecordsetDb = TRUE;
    }
    if (!m_pDatabase->IsOpen()) {
        std::string connect = GetDefaultConnect();
        if (!m_pDatabase->Open("", FALSE, FALSE, connect.c_str(), FALSE)) {
            if (m_bRecordsetDb) {
                delete m_pDatabase;
                m_pDatabase = nullptr;
                m_bRecordsetDb = FALSE;
            }
            return FALSE;
        }
        if (!m_pDatabase->CanUpdate())
            m_bUpdatable = m_bAppendable = FALSE;
    }
    // CheckTransaction runs before every new statement on the connection.
    m_pDatabase->CheckTransaction();
    HSTMT hstmt = SQL_NULL_HSTMT;
    RETCODE rc = SQLAllocHandle(SQL_HANDLE_STMT, m_pDatabase->m_hdbc, &hstmt);
    if (!Check(rc))
        AfxThrowDBException(rc, m_pDatabase, SQL_NULL_HSTMT);
    // The handle is stored only after the allocation succeeded. Registering with the database lets
    // the connection close this recordset later.
    m_hstmt = hstmt;
    m_pDatabase->AddRecordset(this);
    m_bInList = TRUE;
    return TRUE;
}

// Connection-wide statement options are applied first. Forward-only keeps the driver's default
// cursor. A dynaset asks for a keyset-driven cursor, a dynamic set for a dynamic one, and any
// other type for a static one.
void CRecordset::OnSetOptions(HSTMT hstmt)
{
    m_pDatabase->OnSetOptions(hstmt);
    if (m_nOpenType == forwardOnly)
        return;
    SQLULEN cursor = SQL_CURSOR_STATIC;
    RETCODE notSupported = AFX_SQL_ERROR_SNAPSHOT_NOT_SUPPORTED;
    if (m_nOpenType == dynaset) {
        cursor = SQL_CURSOR_KEYSET_DRIVEN;
        notSupported = AFX_SQL_ERROR_DYNASET_NOT_SUPPORTED;
    } else if (m_nOpenType == dynamic) {
        cursor = SQL_CURSOR_DYNAMIC;
        notSupported = AFX_SQL_ERROR_DYNAMIC_CURSOR_NOT_SUPPORTED;
    }
    RETCODE rc = SQLSetStmtAttr(hstmt, SQL_ATTR_CURSOR_TYPE, AttrValue(cursor), 0);
    if (!Check(rc))
        ThrowDBException(notSupported, hstmt);
    // SQL_SUCCESS_WITH_INFO from SQLSetStmtAttr means the driver may have substituted another
    // value. The attribute is read back, and any cursor type other than the one asked for is
    // rejected with the type's own error.
    if (rc == SQL_SUCCESS_WITH_INFO) {
        SQLULEN actual = 0;
        SQLGetStmtAttr(hstmt, SQL_ATTR_CURSOR_TYPE, &actual, 0, nullptr);
        if (actual != cursor)
            ThrowDBException(notSupported, hstmt);
    }

    // Row versioning, then values, then locking are tried in turn. The first whose read-back value
    // is not read-only is kept, and refused or downgraded attempts move on to the next.
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    if (m_bUpdatable) {
        for (SQLULEN wanted : {SQLULEN(SQL_CONCUR_ROWVER), SQLULEN(SQL_CONCUR_VALUES), SQLULEN(SQL_CONCUR_LOCK)}) {
            rc = SQLSetStmtAttr(hstmt, SQL_ATTR_CONCURRENCY, AttrValue(wanted), 0);
            if (!SQL_SUCCEEDED(rc))
                continue;
            SQLULEN actual = 0;
            SQLGetStmtAttr(hstmt, SQL_ATTR_CONCURRENCY, &actual, 0, nullptr);
            if (actual != SQL_CONCUR_READ_ONLY) {
                concurrency = actual;
                break;
            }
        }
    }
    // If no updatable concurrency was granted, read-only is set explicitly, so a statement left in
    // between after the attempts above still ends up read-only.
    if (concurrency == SQL_CONCUR_READ_ONLY)
        SQLSetStmtAttr(hstmt, SQL_ATTR_CONCURRENCY, AttrValue(SQL_CONCUR_READ_ONLY), 0);
    if (m_dwOptions & useBookmarks)
        SQLSetStmtAttr(hstmt, SQL_ATTR_USE_BOOKMARKS, AttrValue(SQL_UB_VARIABLE), 0);
}

// The arrays only grow, never shrink, and new flag and length slots start at 0. Field flags follow
// m_nFields and parameter arrays follow m_nParams; a zero count leaves its arrays alone.
void CRecordset::AllocStatusArrays()
{
    if (m_nFields > 0 && m_rgFieldInfos.size() < m_nFields) {
        m_rgFieldInfos.resize(m_nFields);
        m_rgFieldFlags.resize(m_nFields, 0);
    }
    if (m_nParams > 0 && m_rgParamFlags.size() < m_nParams) {
        m_rgParamFlags.resize(m_nParams, 0);
        m_plParamLength.resize(m_nParams, 0);
    }
}

void CRecordset::BuildSQL(LPCTSTR lpszSQL)
{
    // A null argument falls back to GetDefaultSQL. Parameters are bound before the text is
    // executed.
    m_strSQL = lpszSQL != nullptr ? std::string(lpszSQL) : GetDefaultSQL();
    if (m_nParams > 0)
        BindParams(m_hstmt);
    std::size_t start = SkipBlanks(m_strSQL, 0);
    std::string head = UpperWord(m_strSQL, start, 6);
    // Text that starts with SELECT or an ODBC call escape ({CALL or {?), or that is not a single
    // name, runs as written. Only a simple SELECT yields a table name. An empty table name later
    // makes the set neither updatable nor appendable.
    bool statement = head == "SELECT" || head.rfind("{CALL", 0) == 0 || head.rfind("{?", 0) == 0 ||
                     !IsSingleName(m_strSQL.substr(start));
    if (statement) {
        m_strTableName = head == "SELECT" ? SingleTableOf(m_strSQL) : std::string();
    } else {
        // Otherwise the text is a table name. Trailing blanks are trimmed, and the column list
        // comes from a Name pass with ',' as separator. If the pass writes "id,total,", the last
        // comma is dropped and the text becomes SELECT id,total FROM Orders; with no fields it is
        // SELECT *.
        std::string table = m_strSQL.substr(start);
        while (!table.empty() && std::isspace(static_cast<unsigned char>(table.back())))
            table.pop_back();
        m_strTableName = table;
        std::string columns;
        if (m_nFields > 0) {
            CFieldExchange fx(CFieldExchange::Name, this);
            fx.m_pstr = &columns;
            fx.m_lpszSeparator = ",";
            if (m_dwOptions & useMultiRowFetch)
                DoBulkFieldExchange(&fx);
            else
                DoFieldExchange(&fx);
            if (!columns.empty() && columns.back() == ',')
                columns.pop_back();
        }
        m_strSQL = "SELECT " + (columns.empty() ? std::string("*") : columns) + " FROM " + table;
    }
    // ReplaceBrackets runs after filter and sort are appended, so their text is rewritten too.
    AppendFilterAndSortSQL();
    m_pDatabase->ReplaceBrackets(m_strSQL);
}

void CRecordset::AppendFilterAndSortSQL()
{
    // The text without filter and sort is kept, so a Requery with a new filter rebuilds from it
    // instead of stacking a second WHERE. The filter and sort in use are recorded so Requery can
    // tell whether they changed.
    m_strRequeryBase = m_strSQL;
    if (!m_strFilter.empty())
        m_strSQL += " WHERE " + m_strFilter;
    if (!m_strSort.empty())
        m_strSQL += " ORDER BY " + m_strSort;
    m_strLastFilter = m_strFilter;
    m_strLastSort = m_strSort;
}

UINT CRecordset::BindParams(HSTMT hstmt)
{
    CFieldExchange fx(CFieldExchange::BindParam, this);
    fx.m_hstmt = hstmt;
    DoFieldExchange(&fx);
    // Returns the parameter count the BindParam pass reports.
    return fx.m_nParams;
}

// Returns the SQLSTATE of the first diagnostic record, or empty when there is none. The message
// buffer is tiny because only the five-character state is wanted; a truncated message still counts
// as success.
static std::string FirstState(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[8];
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, msg, sizeof msg, &len)))
        return reinterpret_cast<const char*>(state);
    return std::string();
}

void CRecordset::PrepareAndExecute()
{
    // A forward-only result without parameters is read once from start to
    // end: it is executed directly, as a program calling ODBC itself would.
    // Prepared first, psqlODBC keeps a server-side statement that costs a
    // round trip to make and one to drop, and it takes the whole result in
    // one piece before handing it over row by row, which on a large result
    // holds it twice in memory.
    m_bExecuteDirect = (m_dwOptions & executeDirect) || (m_nOpenType == forwardOnly && m_nParams == 0);
    // The prepared path stops with the SQLPrepare result if preparing fails, without executing.
    auto execute = [&] {
        if (m_bExecuteDirect)
            return AfxOdbcRetry([&] {
                return SQLExecDirect(m_hstmt, reinterpret_cast<SQLCHAR*>(m_strSQL.data()), SQL_NTS);
            });
        RETCODE rc = AfxOdbcRetry([&] {
            return SQLPrepare(m_hstmt, reinterpret_cast<SQLCHAR*>(m_strSQL.data()), SQL_NTS);
        });
        if (!Check(rc))
            return rc;
        return AfxOdbcRetry([&] { return SQLExecute(m_hstmt); });
    };
    RETCODE rc = execute();
    // HYC00 is the standard SQLSTATE for an optional feature that is not implemented. The
    // statement is retried once with read-only concurrency, and the set becomes read-only.
    if (!Check(rc) && m_bUpdatable && FirstState(SQL_HANDLE_STMT, m_hstmt) == "HYC00") {
        // The driver cannot give this cursor an updatable concurrency.
        SQLSetStmtAttr(m_hstmt, SQL_ATTR_CONCURRENCY, AttrValue(SQL_CONCUR_READ_ONLY), 0);
        m_bUpdatable = FALSE;
        rc = execute();
    }
    if (!Check(rc))
        ThrowDBException(rc);
    // m_bOpened lets IsOpen answer without asking the driver.
    m_bOpened = TRUE;
    m_bEOF = m_bBOF = FALSE;
    m_bDeleted = FALSE;

    // The cursor type and concurrency actually granted are read back, because the driver may have
    // downgraded them. If a read fails, the defaults of forward-only and read-only stand.
    SQLULEN cursor = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    SQLGetStmtAttr(m_hstmt, SQL_ATTR_CURSOR_TYPE, &cursor, 0, nullptr);
    SQLGetStmtAttr(m_hstmt, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
    if (cursor == SQL_CURSOR_FORWARD_ONLY)
        m_bScrollable = FALSE;
    // The capability bits are read for the cursor type actually granted. Zeroing first means a
    // failed SQLGetInfo reports no capabilities.
    SQLUSMALLINT info = SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1;
    if (cursor == SQL_CURSOR_STATIC)
        info = SQL_STATIC_CURSOR_ATTRIBUTES1;
    else if (cursor == SQL_CURSOR_KEYSET_DRIVEN)
        info = SQL_KEYSET_CURSOR_ATTRIBUTES1;
    else if (cursor == SQL_CURSOR_DYNAMIC)
        info = SQL_DYNAMIC_CURSOR_ATTRIBUTES1;
    m_dwCursorAttributes1 = 0;
    SQLGetInfo(m_pDatabase->m_hdbc, info, &m_dwCursorAttributes1, sizeof m_dwCursorAttributes1, nullptr);
    // Updatability is decided afresh: the set must have wanted updates and have a table name.
    // Positioned updates need updatable concurrency, SQL_CA1_POS_UPDATE and the dialect's consent.
    // Failing that, keyed updates need primary-key columns and a cursor that is not dynamic; with
    // neither, the set is read-only.
    bool wantUpdates = m_bUpdatable && !m_strTableName.empty();
    m_bUpdatable = FALSE;
    m_bKeyedUpdates = FALSE;
    if (wantUpdates) {
        bool setPos = concurrency != SQL_CONCUR_READ_ONLY && CursorSupports(SQL_CA1_POS_UPDATE) &&
                      m_pDatabase->GetDialect().PositionedUpdates();
        if (setPos) {
            m_bUpdatable = TRUE;
        } else if (m_nOpenType != dynamic && LoadKeyColumns()) {
            m_bUpdatable = TRUE;
            m_bKeyedUpdates = TRUE;
        }
    }
    // Appends write INSERT INTO the table, so without a table name no appends are allowed.
    if (m_strTableName.empty())
        m_bAppendable = FALSE;
}

namespace {

// The parts of a possibly qualified, possibly quoted table name.
std::vector<std::string> NameParts(const std::string& name, bool& quoted)
{
    // Splits at dots outside quotes and drops the quote characters. `sales."Order"` gives
    // {"sales", "Order"} with quoted true. An empty name gives one empty part.
    std::vector<std::string> parts(1);
    quoted = false;
    char quote = 0;
    for (char c : name) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                parts.back() += c;
        } else if (c == '"' || c == '`' || c == '[') {
            quote = c == '[' ? ']' : c;
            quoted = true;
        } else if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The table is the last part and the schema the one before it; any catalog part is ignored. A
// separate statement reads the key list, so the main cursor's result stays in place.
bool CRecordset::LoadKeyColumns()
{
    m_keyColumns.clear();
    bool quoted = false;
    std::vector<std::string> parts = NameParts(m_strTableName, quoted);
    std::string table = parts.back();
    std::string schema = parts.size() > 1 ? parts[parts.size() - 2] : std::string();
    HSTMT hstmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_pDatabase->m_hdbc, &hstmt)))
        return false;
    // A second attempt runs only when the first found nothing and no part was quoted.
    for (int attempt = 0; attempt < 2 && m_keyColumns.empty(); ++attempt) {
        if (attempt == 1) {
            if (quoted)
                break;
            // Unquoted names are folded to lower case by PostgreSQL.
            table = Lower(table);
            schema = Lower(schema);
        }
        // Closing first discards any result the previous attempt left open.
        SQLFreeStmt(hstmt, SQL_CLOSE);
        RETCODE rc = SQLPrimaryKeys(hstmt, nullptr, 0,
                                    schema.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(schema.data()),
                                    schema.empty() ? 0 : SQL_NTS, reinterpret_cast<SQLCHAR*>(table.data()),
                                    SQL_NTS);
        if (!SQL_SUCCEEDED(rc))
            continue;
        // Column 4 of the SQLPrimaryKeys result is COLUMN_NAME. A name longer than 511 bytes is
        // cut to fit the buffer, and NULL names are skipped.
        while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
            char column[512] = {};
            SQLLEN len = 0;
            if (SQL_SUCCEEDED(SQLGetData(hstmt, 4, SQL_C_CHAR, column, sizeof column, &len)) &&
                len != SQL_NULL_DATA)
                m_keyColumns.push_back(column);
        }
    }
    // The handle is freed on every path after a successful allocation. The result is true if any
    // key column was found.
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
    return !m_keyColumns.empty();
}

// nField is a 1-based column number into the described columns; 0 or a number past the last column
// gives false. Names are compared without regard to case.
bool CRecordset::IsKeyField(UINT nField) const
{
    if (nField == 0 || nField > m_rgODBCFieldInfos.size())
        return false;
    const std::string& name = m_rgODBCFieldInfos[nField - 1].m_strName;
    for (const std::string& key : m_keyColumns)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// The StoreKey pass records the current key values. If their count differs from the key column
// count, for example because a key column is not a bound member, the row cannot be named, so keyed
// changes are refused.
void CRecordset::SnapshotKeys()
{
    m_keyValues.clear();
    CFieldExchange fx(CFieldExchange::StoreKey, this);
    DoFieldExchange(&fx);
    if (m_keyValues.size() != m_keyColumns.size())
        ThrowDBException(AFX_SQL_ERROR_NO_POSITIONED_UPDATES);
}

// Each key adds one condition to the WHERE clause. A NULL key becomes IS NULL, since =NULL never
// matches. Other keys become ? parameters numbered after the nBoundParams already bound. With two
// SET parameters and keys id=5 and region NULL, id is bound as parameter 3 and region adds IS
// NULL.
void CRecordset::ExecuteKeyed(std::string sql, UINT nBoundParams)
{
    std::string where;
    for (KeyValue& key : m_keyValues) {
        where += where.empty() ? " WHERE " : " AND ";
        where += m_pDatabase->QuoteName(m_rgODBCFieldInfos[key.nField - 1].m_strName);
        if (key.nLength == SQL_NULL_DATA) {
            where += " IS NULL";
            continue;
        }
        where += "=?";
        // The column size is at least 1, so an empty value still binds. The bytes and length stay
        // in m_keyValues until the statement has run.
        SQLULEN size = key.bytes.empty() ? 1 : key.bytes.size();
        RETCODE rc = SQLBindParameter(m_hstmtUpdate, static_cast<SQLUSMALLINT>(++nBoundParams), SQL_PARAM_INPUT,
                                      key.nCType, AfxSqlTypeForCType(key.nCType), size, 0,
                                      key.bytes.empty() ? nullptr : key.bytes.data(),
                                      static_cast<SQLLEN>(key.bytes.size()), &key.nLength);
        if (!Check(rc))
            ThrowDBException(rc, m_hstmtUpdate);
    }
    ExecuteUpdateHstmt(sql + where);
}

// True only when every requested bit is present. Asking for POS_UPDATE|POS_DELETE needs both.
bool CRecordset::CursorSupports(SQLUINTEGER bits) const
{
    return (m_dwCursorAttributes1 & bits) == bits;
}

void CRecordset::AllocAndCacheFieldInfo()
{
    SQLSMALLINT cols = 0;
    // When m_bResultRead is set, the column count is taken as 0 without asking the driver. No
    // columns, as after a statement without a result, leaves the info empty, and Move then reports
    // an empty set.
    RETCODE rc = m_bResultRead ? SQL_SUCCESS : SQLNumResultCols(m_hstmt, &cols);
    if (!Check(rc))
        ThrowDBException(rc);
    m_nResultCols = cols;
    m_rgODBCFieldInfos.clear();
    if (cols <= 0)
        return;
    m_rgODBCFieldInfos.resize(static_cast<std::size_t>(cols));
    for (SQLSMALLINT i = 0; i < cols; ++i) {
        CODBCFieldInfo& info = m_rgODBCFieldInfos[static_cast<std::size_t>(i)];
        std::vector<SQLCHAR> name(256, 0);
        SQLSMALLINT nameLen = 0;
        rc = SQLDescribeCol(m_hstmt, static_cast<SQLUSMALLINT>(i + 1), name.data(),
                            static_cast<SQLSMALLINT>(name.size()), &nameLen, &info.m_nSQLType,
                            &info.m_nPrecision, &info.m_nScale, &info.m_nNullability);
        if (!Check(rc))
            ThrowDBException(rc);
        // nameLen excludes the terminator, so a value of at least the buffer size means the name
        // was cut. A 300-byte name reports 300, so the buffer grows to 301 and the column is
        // described again.
        if (nameLen >= static_cast<SQLSMALLINT>(name.size())) {
            name.assign(static_cast<std::size_t>(nameLen) + 1, 0);
            rc = SQLDescribeCol(m_hstmt, static_cast<SQLUSMALLINT>(i + 1), name.data(),
                                static_cast<SQLSMALLINT>(name.size()), &nameLen, &info.m_nSQLType,
                                &info.m_nPrecision, &info.m_nScale, &info.m_nNullability);
            if (!Check(rc))
                ThrowDBException(rc);
        }
        info.m_strName = reinterpret_cast<const char*>(name.data());
    }
}

// Bulk mode sizes its buffers through SetRowsetSize. Single-row mode gets one zeroed status slot
// for FetchRows to hand to the driver.
void CRecordset::AllocRowset()
{
    if (m_dwOptions & useMultiRowFetch) {
        SetRowsetSize(m_dwRowsetSize);
        return;
    }
    delete[] m_rgRowStatus;
    m_rgRowStatus = new WORD[1]();
}

// A size of zero is rejected. Before the statement exists the size is only remembered; in
// single-row mode it is ignored.
void CRecordset::SetRowsetSize(DWORD dwNewRowsetSize)
{
    if (dwNewRowsetSize == 0)
        AfxThrowInvalidArgException();
    if (m_hstmt == SQL_NULL_HSTMT) {
        m_dwRowsetSize = dwNewRowsetSize;
        return;
    }
    if (!(m_dwOptions & useMultiRowFetch))
        return;
    // Buffers are rebuilt only when the new size exceeds the allocated one. Going from 10 to 5
    // keeps the buffers and only changes the array size; going to 20 rebuilds them. User-allocated
    // buffers are never touched, and only the status array is replaced.
    if (m_dwAllocatedRowsetSize == 0 || m_dwAllocatedRowsetSize < dwNewRowsetSize) {
        delete[] m_rgRowStatus;
        m_rgRowStatus = nullptr;
        if (!(m_dwOptions & userAllocMultiRowBuffers)) {
            m_dwRowsetSize = dwNewRowsetSize;
            CFieldExchange del(CFieldExchange::DeleteMultiRowBuffer, this);
            DoBulkFieldExchange(&del);
            m_dwAllocatedRowsetSize = dwNewRowsetSize;
            CFieldExchange alloc(CFieldExchange::AllocMultiRowBuffer, this);
            DoBulkFieldExchange(&alloc);
            m_bFieldsBound = FALSE; // the buffers moved
        }
        m_rgRowStatus = new WORD[dwNewRowsetSize]();
    }
    m_dwRowsetSize = dwNewRowsetSize;
    // The array size and status array are handed to the driver now, since both may have changed.
    RETCODE rc = SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(dwNewRowsetSize), 0);
    if (!Check(rc))
        ThrowDBException(rc);
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_STATUS_PTR, m_rgRowStatus, 0);
}

// wRow is 1-based within the rowset. Row 0, a row past the allocated slots, or a missing array
// gives SQL_ROW_NOROW. Single-row mode has exactly one slot.
WORD CRecordset::GetRowStatus(WORD wRow) const
{
    DWORD size = (m_dwOptions & useMultiRowFetch) ? std::max<DWORD>(m_dwAllocatedRowsetSize, 0) : 1;
    if (m_rgRowStatus == nullptr || wRow == 0 || wRow > size)
        return SQL_ROW_NOROW;
    return m_rgRowStatus[wRow - 1];
}

// SQL_POSITION moves to row wRow of the rowset without changing data, with the caller's lock type.
void CRecordset::SetRowsetCursorPosition(WORD wRow, WORD wLockType)
{
    RETCODE rc = AfxOdbcRetry([&] { return SQLSetPos(m_hstmt, wRow, SQL_POSITION, wLockType); });
    if (!Check(rc))
        ThrowDBException(rc);
}

// Without a statement the set is closed, and after a successful execute it is open. Otherwise it
// counts as open only when the driver reports a result with at least one column.
BOOL CRecordset::IsOpen() const
{
    if (m_hstmt == SQL_NULL_HSTMT)
        return FALSE;
    if (m_bOpened)
        return TRUE;
    SQLSMALLINT cols = 0;
    return SQL_SUCCEEDED(SQLNumResultCols(m_hstmt, &cols)) && cols > 0;
}

void CRecordset::FreeStatements()
{
    if (m_hstmt != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_hstmt);
        m_hstmt = SQL_NULL_HSTMT;
    }
    if (m_hstmtUpdate != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_hstmtUpdate);
        m_hstmtUpdate = SQL_NULL_HSTMT;
    }
}

// The data cache is freed while m_rgFieldInfos still holds its pointers, and library-owned bulk
// buffers are deleted before the arrays are cleared. The statements are freed before the recordset
// leaves the database's list.
void CRecordset::Close()
{
    if (!m_rgFieldInfos.empty())
        FreeDataCache();
    if ((m_dwOptions & useMultiRowFetch) && !(m_dwOptions & userAllocMultiRowBuffers) &&
        m_dwAllocatedRowsetSize != 0) {
        CFieldExchange fx(CFieldExchange::DeleteMultiRowBuffer, this);
        DoBulkFieldExchange(&fx);
    }
    delete[] m_rgRowStatus;
    m_rgRowStatus = nullptr;
    m_dwAllocatedRowsetSize = 0;
    m_nEditMode = noMode;
    m_rgFieldInfos.clear();
    m_rgODBCFieldInfos.clear();
    m_rgFieldFlags.clear();
    m_rgParamFlags.clear();
    m_plParamLength.clear();
    FreeStatements();
    // After its connection closed us, the connection may be gone already.
    if (m_bInList && m_pDatabase != nullptr)
        m_pDatabase->RemoveRecordset(this);
    m_bInList = FALSE;
    m_bBOF = m_bEOF = TRUE;
    // -1 means no described result, so GetFieldValue rejects every index; 0 means a result without
    // columns.
    m_nResultCols = -1;
    m_bUpdatable = m_bAppendable = FALSE;
    m_bOpened = FALSE;
    m_bExecuteDirect = FALSE;
    m_bFieldsBound = FALSE;
    m_bCacheAllocated = FALSE;
    m_bDeleted = FALSE;
    m_nRowsFetched = 0;
    m_bKeyedUpdates = FALSE;
    m_keyColumns.clear();
    m_keyValues.clear();
    m_strRequeryBase.clear();
}

// Only an open set can be requeried. SQL_CLOSE drops the current result but keeps the prepared
// statement. Parameters are bound again so changed values take effect.
BOOL CRecordset::Requery()
{
    if (!IsOpen())
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    m_pDatabase->CheckTransaction();
    CloseOnFailure([&] {
        SQLFreeStmt(m_hstmt, SQL_CLOSE);
        if (m_nParams > 0)
            BindParams(m_hstmt);
        // A changed filter or sort rebuilds the text from the saved base and runs the full execute
        // path, which also rechecks cursor and updatability. Otherwise the same statement runs
        // again: the direct text, or the prepared statement.
        if (m_strFilter != m_strLastFilter || m_strSort != m_strLastSort) {
            if (!m_strRequeryBase.empty())
                m_strSQL = m_strRequeryBase;
            AppendFilterAndSortSQL();
            m_pDatabase->ReplaceBrackets(m_strSQL);
            PrepareAndExecute();
        } else {
            RETCODE rc = AfxOdbcRetry([&] {
                if (m_bExecuteDirect)
                    return SQLExecDirect(m_hstmt, reinterpret_cast<SQLCHAR*>(m_strSQL.data()), SQL_NTS);
                return SQLExecute(m_hstmt);
            });
            if (!Check(rc))
                ThrowDBException(rc);
            m_bEOF = m_bBOF = FALSE;
            m_bDeleted = FALSE;
        }
        // Requery always ends on the first row, or with both EOF and BOF set when the result is
        // empty.
        FetchFirst();
    });
    return TRUE;
}

// Checks come before any fetch. Without result columns both flags are set and nothing is fetched.
// A forward-only set refuses any move that is not forward, including FIRST, LAST and ABSOLUTE.
// Moving forward from EOF or backward from BOF fails, while FIRST, LAST and ABSOLUTE are allowed
// at either end.
void CRecordset::Move(long nRows, WORD wFetchType)
{
    if (m_hstmt == SQL_NULL_HSTMT)
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    if (m_nResultCols == 0) {
        m_bEOF = m_bBOF = TRUE;
        return;
    }
    if (!m_bScrollable && !IsForward(wFetchType, nRows))
        ThrowDBException(AFX_SQL_ERROR_RECORDSET_FORWARD_ONLY);
    if ((m_bEOF && IsForward(wFetchType, nRows)) || (m_bBOF && IsBackward(wFetchType, nRows)))
        ThrowDBException(AFX_SQL_ERROR_NO_DATA_FOUND);

    bool multi = (m_dwOptions & useMultiRowFetch) != 0;
    // Bulk buffers are bound column-wise once, and bound again only after SetRowsetSize clears
    // m_bFieldsBound.
    if (multi) {
        if (!m_bFieldsBound) {
            SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_BIND_TYPE, AttrValue(SQL_BIND_BY_COLUMN), 0);
            CFieldExchange fx(CFieldExchange::BindFieldToColumn, this);
            DoBulkFieldExchange(&fx);
            m_bFieldsBound = TRUE;
        }
    } else if (m_nFields > 0) {
        // The arrays are sized before binding, because GetFieldLengthBuffer throws for a field
        // without a slot.
        AllocStatusArrays();
        // Bound each time: a text member's storage may have moved since.
        BindFieldsToColumns();
        // The value cache is created on the first move, only when dirty checking is on and the set
        // can be changed.
        if (!m_bCacheAllocated && m_bCheckCacheForDirtyFields && (m_bUpdatable || m_bAppendable))
            AllocDataCache();
        m_bFieldsBound = TRUE;
    }
    // Flags are cleared and any pending Edit or AddNew is dropped before the fetch, so a move
    // abandons unsaved changes.
    ClearFieldFlags();
    m_nEditMode = noMode;
    m_bDeleted = FALSE;
    FetchRows(wFetchType, nRows);
    // Fixups run only for single-row fetches that landed on a row.
    if (!multi && m_nFields > 0 && !m_bEOF && !m_bBOF)
        Fixups();
}

void CRecordset::FetchRows(WORD wFetchType, long nRows)
{
    bool multi = (m_dwOptions & useMultiRowFetch) != 0;
    // The array size, status array and fetched-count pointer are set before every fetch, because
    // FetchRowsetInParts and SetRowsetSize change them.
    SQLULEN rowset = multi ? m_dwRowsetSize : 1;
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(rowset), 0);
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_STATUS_PTR, m_rgRowStatus, 0);
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &m_nRowsFetched, 0);
    RETCODE rc = SQL_SUCCESS;
    // A bulk NEXT on a forward-only set whose rowset exceeds m_dwMaxDriverRowset is split into
    // parts.
    if (multi && m_nOpenType == forwardOnly && wFetchType == SQL_FETCH_NEXT && m_dwMaxDriverRowset > 0 &&
        rowset > m_dwMaxDriverRowset) {
        rc = FetchRowsetInParts(rowset, m_dwMaxDriverRowset);
    } else if (!multi && m_nOpenType == forwardOnly) {
        long count = wFetchType == SQL_FETCH_RELATIVE ? nRows : 1;
        for (long i = 0; i < count; ++i) {
            rc = AfxOdbcRetry([&] { return SQLFetch(m_hstmt); });
            if (!SQL_SUCCEEDED(rc))
                break;
        }
    } else {
        rc = AfxOdbcRetry([&] {
            return SQLFetchScroll(m_hstmt, wFetchType, static_cast<SQLLEN>(nRows));
        });
    }
    // No data leaves no rows. FIRST or LAST then means an empty set, a backward move lands on BOF,
    // and any other move (NEXT, forward RELATIVE, ABSOLUTE) lands on EOF.
    if (rc == SQL_NO_DATA) {
        m_nRowsFetched = 0;
        if (wFetchType == SQL_FETCH_FIRST || wFetchType == SQL_FETCH_LAST) {
            m_bEOF = m_bBOF = TRUE;
        } else if (IsBackward(wFetchType, nRows)) {
            m_bBOF = TRUE;
            m_bEOF = FALSE;
        } else {
            m_bEOF = TRUE;
            m_bBOF = FALSE;
        }
        return;
    }
    if (!SQL_SUCCEEDED(rc))
        ThrowDBException(rc);
    m_bEOF = m_bBOF = FALSE;
    // Only bulk fetches inspect per-row status for errors.
    if (multi)
        CheckRowsetError(rc);
}

namespace {

// Bytes a row of a column bound as a fixed-size C type; 0 for the types whose
// buffer length says it.
SQLLEN FixedCSize(SQLSMALLINT cType)
{
    // The widths follow the ODBC C types: SQLINTEGER and SQLREAL take 4 bytes, SQLDOUBLE and
    // SQLBIGINT take 8.
    switch (cType) {
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT: return 1;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT: return 2;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT: return 4;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: return 8;
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE: return sizeof(DATE_STRUCT);
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME: return sizeof(TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP: return sizeof(TIMESTAMP_STRUCT);
    case SQL_C_GUID: return sizeof(SQLGUID);
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    default: return 0;
    }
}

} // namespace

// The rowset filled part by part, each part a fetch of its own into the
// rows' place in the column buffers: a driver reading from a server cursor
// is asked for no more rows at once than it takes safely.
RETCODE CRecordset::FetchRowsetInParts(SQLULEN rowset, SQLULEN part)
{
    struct Bound {
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        SQLLEN bufferLength;
        SQLLEN stride;
        char* data;
        SQLLEN* lengths;
    };
    std::vector<Bound> bound;
    SQLHDESC ard = SQL_NULL_HDESC;
    SQLSMALLINT count = 0;
    // The application row descriptor gives each bound column's buffer, C type, buffer length and
    // indicator array. Columns without a data pointer are not bound and are skipped.
    if (!SQL_SUCCEEDED(SQLGetStmtAttr(m_hstmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr)) ||
        !SQL_SUCCEEDED(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr)))
        ThrowDBException(SQL_ERROR);
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        Bound b{static_cast<SQLUSMALLINT>(i), 0, 0, 0, nullptr, nullptr};
        SQLPOINTER data = nullptr, lengths = nullptr;
        SQLGetDescField(ard, i, SQL_DESC_DATA_PTR, &data, 0, nullptr);
        if (data == nullptr)
            continue;
        SQLGetDescField(ard, i, SQL_DESC_CONCISE_TYPE, &b.cType, 0, nullptr);
        SQLGetDescField(ard, i, SQL_DESC_OCTET_LENGTH, &b.bufferLength, 0, nullptr);
        SQLGetDescField(ard, i, SQL_DESC_INDICATOR_PTR, &lengths, 0, nullptr);
        b.data = static_cast<char*>(data);
        b.lengths = static_cast<SQLLEN*>(lengths);
        // Column-wise binding puts row r of a column at data + r * stride, and its indicator at
        // lengths[r].
        b.stride = FixedCSize(b.cType);
        if (b.stride == 0)
            b.stride = b.bufferLength;
        bound.push_back(b);
    }
    // Rebinds every column at the slot of a given row, so the next fetch writes into that row's
    // place in each buffer.
    auto bindFrom = [&](SQLULEN row) {
        for (const Bound& b : bound) {
            RETCODE rc = SQLBindCol(m_hstmt, b.column, b.cType, b.data + static_cast<SQLLEN>(row) * b.stride,
                                    b.bufferLength, b.lengths ? b.lengths + row : nullptr);
            if (!SQL_SUCCEEDED(rc))
                return rc;
        }
        return RETCODE{SQL_SUCCESS};
    };
    // The statement is left as a single fetch of the whole rowset leaves it.
    auto restore = [&](SQLULEN total) {
        const RETCODE rc = bindFrom(0);
        SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(rowset), 0);
        SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_STATUS_PTR, m_rgRowStatus, 0);
        SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &m_nRowsFetched, 0);
        for (SQLULEN row = total; row < rowset; ++row)
            m_rgRowStatus[row] = SQL_ROW_NOROW;
        m_nRowsFetched = total;
        return rc;
    };
    SQLULEN total = 0;
    RETCODE result = SQL_NO_DATA;
    // Rowset 100 with part 30 fetches 30, 30, 30 and 10 rows into rows 0, 30, 60 and 90, with the
    // status pointer moved the same way. A part that returns fewer rows than asked means the
    // result ended.
    for (SQLULEN done = 0; done < rowset;) {
        const SQLULEN rows = std::min(part, rowset - done);
        SQLULEN fetched = 0;
        RETCODE rc = bindFrom(done);
        if (SQL_SUCCEEDED(rc)) {
            SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(rows), 0);
            SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROW_STATUS_PTR, m_rgRowStatus + done, 0);
            SQLSetStmtAttr(m_hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            rc = AfxOdbcRetry([&] { return SQLFetchScroll(m_hstmt, SQL_FETCH_NEXT, 0); });
        }
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            // The diagnostics are read before any other call clears them.
            try {
                ThrowDBException(rc);
            } catch (...) {
                restore(total);
                throw;
            }
        }
        // The first SQL_SUCCESS_WITH_INFO is kept so CheckRowsetError scans the row status;
        // otherwise the last part's code stands.
        if (result != SQL_SUCCESS_WITH_INFO)
            result = rc;
        total += fetched;
        done += rows;
        if (fetched < rows)
            break;
    }
    // A failed rebind is returned in place of the fetch result. No rows at all returns
    // SQL_NO_DATA, so FetchRows sets EOF.
    const RETCODE rebound = restore(total);
    if (!SQL_SUCCEEDED(rebound))
        return rebound;
    return total == 0 ? RETCODE{SQL_NO_DATA} : result;
}

// Row statuses are scanned only after SQL_SUCCESS_WITH_INFO, and only for rows fetched within the
// allocated slots. The first SQL_ROW_ERROR throws.
void CRecordset::CheckRowsetError(RETCODE nRetCode)
{
    if (nRetCode != SQL_SUCCESS_WITH_INFO || m_rgRowStatus == nullptr)
        return;
    SQLULEN rows = std::min<SQLULEN>(m_nRowsFetched, m_dwAllocatedRowsetSize);
    for (SQLULEN i = 0; i < rows; ++i)
        if (m_rgRowStatus[i] == SQL_ROW_ERROR)
            ThrowDBException(AFX_SQL_ERROR_ROW_FETCH);
}

// nIndex is 0-based, and the description is copied out.
void CRecordset::GetODBCFieldInfo(short nIndex, CODBCFieldInfo& info)
{
    if (nIndex < 0 || nIndex >= static_cast<short>(m_rgODBCFieldInfos.size()))
        ThrowDBException(AFX_SQL_ERROR_FIELD_NOT_FOUND);
    info = m_rgODBCFieldInfos[static_cast<std::size_t>(nIndex)];
}

// The first column whose name matches without regard to case is copied. A null name or no match
// throws.
void CRecordset::GetODBCFieldInfo(LPCTSTR lpszName, CODBCFieldInfo& info)
{
    for (const CODBCFieldInfo& f : m_rgODBCFieldInfos) {
        if (lpszName != nullptr && strcasecmp(f.m_strName.c_str(), lpszName) == 0) {
            info = f;
            return;
        }
    }
    ThrowDBException(AFX_SQL_ERROR_FIELD_NOT_FOUND);
}

// Returns the indicator: the value's byte length or SQL_NULL_DATA. SQL_NO_DATA, which means the
// column was already read whole, throws like any other failure. The last argument is unused.
SQLLEN CRecordset::GetData(CDatabase* pdb, HSTMT hstmt, short nFieldIndex, short nFieldType,
                           void* pvData, SQLLEN nLen, short)
{
    SQLLEN indicator = 0;
    RETCODE rc = AfxOdbcRetry([&] {
        return SQLGetData(hstmt, static_cast<SQLUSMALLINT>(nFieldIndex), nFieldType, pvData, nLen,
                          &indicator);
    });
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
        return indicator;
    AfxThrowDBException(rc, pdb, hstmt);
}

namespace {

// Reads a text or binary column whole with as many SQLGetData calls as it takes.
// Returns false for NULL.
bool ReadWhole(CRecordset& rs, short column, SQLSMALLINT cType, std::size_t firstSize,
               std::string& out)
{
    out.clear();
    // Text needs one more byte for the terminator the driver writes. The first buffer holds at
    // least 16 bytes.
    std::size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
    std::vector<char> buffer(std::max<std::size_t>(firstSize, 16) + terminator);
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        RETCODE rc = AfxOdbcRetry([&] {
            return SQLGetData(rs.m_hstmt, static_cast<SQLUSMALLINT>(column), cType, buffer.data(),
                              static_cast<SQLLEN>(buffer.size()), &indicator);
        });
        // Each call continues where the previous one stopped. SQL_NO_DATA after the first call
        // means everything has been read.
        if (rc == SQL_NO_DATA && !first)
            return true;
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            rs.ThrowDBException(rc);
        if (indicator == SQL_NULL_DATA)
            return false;
        std::size_t room = buffer.size() - terminator;
        // SQL_SUCCESS_WITH_INFO with an unknown total, or with a length above the room, means the
        // value was cut and more is left.
        bool more = rc == SQL_SUCCESS_WITH_INFO &&
                    (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room);
        std::size_t got = more ? room : static_cast<std::size_t>(indicator);
        // For finished text the count is capped at the terminated length in the buffer.
        if (cType == SQL_C_CHAR && !more)
            got = std::min(got, std::strlen(buffer.data()));
        out.append(buffer.data(), got);
        if (!more)
            return true;
        // The indicator counts the bytes left before this call. For 1000 bytes with 256 of room,
        // 744 remain, and the buffer becomes 746, so the next call takes the rest with its
        // terminator. An unknown total doubles the buffer until it reaches 1 MiB.
        if (indicator != SQL_NO_TOTAL)
            buffer.resize(static_cast<std::size_t>(indicator) - room + terminator + 1);
        else if (buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
    }
}

std::size_t TextBufferSize(const CODBCFieldInfo& info)
{
    // Long types start small and grow in ReadWhole. A precision of 0 or above 65536 does the same.
    switch (info.m_nSQLType) {
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARBINARY:
        return 256;
    default: break;
    }
    SQLULEN size = info.m_nPrecision;
    if (size == 0 || size > 65536)
        return 256;
    // Two extra characters cover a sign and a decimal point. VARCHAR(50) gives 201 bytes, and
    // NUMERIC(10) gives 12 * 4 + 1 = 49.
    if (info.m_nSQLType == SQL_NUMERIC || info.m_nSQLType == SQL_DECIMAL)
        size += 2;
    // Precision counts characters; UTF-8 needs up to 4 bytes for each.
    return static_cast<std::size_t>(size) * 4 + 1;
}

} // namespace

// nIndex is 0-based and the column is read as text, whatever its type. NULL gives an empty string.
void CRecordset::GetFieldValue(short nIndex, std::string& strValue)
{
    if (nIndex < 0 || nIndex >= m_nResultCols)
        ThrowDBException(AFX_SQL_ERROR_FIELD_NOT_FOUND);
    const CODBCFieldInfo& info = m_rgODBCFieldInfos[static_cast<std::size_t>(nIndex)];
    if (!ReadWhole(*this, static_cast<short>(nIndex + 1), SQL_C_CHAR, TextBufferSize(info), strValue))
        strValue.clear();
}

void CRecordset::GetFieldValue(short nIndex, CDBVariant& varValue, short nFieldType)
{
    // The variant is cleared first, so a NULL value leaves it as Clear left it.
    varValue.Clear();
    if (nIndex < 0 || nIndex >= m_nResultCols)
        ThrowDBException(AFX_SQL_ERROR_FIELD_NOT_FOUND);
    const CODBCFieldInfo& info = m_rgODBCFieldInfos[static_cast<std::size_t>(nIndex)];
    // Without an explicit type, the C type comes from GetDefaultFieldType for the column's SQL
    // type.
    short cType = nFieldType != DEFAULT_FIELD_TYPE ? nFieldType : GetDefaultFieldType(info.m_nSQLType);
    short column = static_cast<short>(nIndex + 1);
    auto fixed = [&](void* pv, SQLLEN size) {
        return GetData(m_pDatabase, m_hstmt, column, cType, pv, size, info.m_nSQLType) != SQL_NULL_DATA;
    };
    // A value of the C type's own width into its member of the variant.
    auto fixedInto = [&]<class T>(T& member, DWORD type) {
        T v{};
        if (fixed(&v, sizeof v)) {
            member = v;
            varValue.m_dwType = type;
        }
    };
    switch (cType) {
    case SQL_C_BIT: {
        unsigned char b = 0;
        if (fixed(&b, 1)) {
            varValue.m_boolVal = b != 0;
            varValue.m_dwType = DBVT_BOOL;
        }
        break;
    }
    case SQL_C_UTINYINT: fixedInto(varValue.m_chVal, DBVT_UCHAR); break;
    case SQL_C_SSHORT: fixedInto(varValue.m_iVal, DBVT_SHORT); break;
    case SQL_C_SLONG: fixedInto(varValue.m_lVal, DBVT_LONG); break;
    case SQL_C_FLOAT: fixedInto(varValue.m_fltVal, DBVT_SINGLE); break;
    case SQL_C_DOUBLE: fixedInto(varValue.m_dblVal, DBVT_DOUBLE); break;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
        TIMESTAMP_STRUCT v{};
        // The lambda holds cType by reference, so both timestamp codes are requested as
        // SQL_C_TYPE_TIMESTAMP.
        cType = SQL_C_TYPE_TIMESTAMP;
        if (fixed(&v, sizeof v)) {
            varValue.m_pdate = new TIMESTAMP_STRUCT(v);
            varValue.m_dwType = DBVT_DATE;
        }
        break;
    }
    case SQL_C_CHAR: {
        std::string text;
        if (ReadWhole(*this, column, SQL_C_CHAR, TextBufferSize(info), text)) {
            varValue.m_pstring = new std::string(std::move(text));
            varValue.m_dwType = DBVT_STRING;
        }
        break;
    }
    case SQL_C_BINARY: {
        std::string bytes;
        if (ReadWhole(*this, column, SQL_C_BINARY, 256, bytes)) {
            auto* binary = new CLongBinary;
            binary->m_data.assign(bytes.begin(), bytes.end());
            binary->m_dwDataLength = static_cast<DWORD>(binary->m_data.size());
            varValue.m_pbinary = binary;
            varValue.m_dwType = DBVT_BINARY;
        }
        break;
    }
    // The C type 0, which GetDefaultFieldType gives for types it does not map, and any other
    // unhandled type end here.
    default:
        ThrowDBException(AFX_SQL_ERROR_FIELD_SCHEMA_MISMATCH);
    }
}

short CRecordset::GetDefaultFieldType(short nSQLType)
{
    switch (nSQLType) {
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TINYINT: return SQL_C_UTINYINT;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: return SQL_C_TIMESTAMP;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: return SQL_C_CHAR;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_C_BINARY;
    default:
        // Codes 101 through 113 are read as text; every other type not listed gives 0.
        if (nSQLType >= 101 && nSQLType <= 113)
            return SQL_C_CHAR;
        return 0;
    }
}

// Updating

void CRecordset::AddNew()
{
    // Single-row mode only, and the set must be appendable.
    if (m_dwOptions & useMultiRowFetch)
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    if (!m_bAppendable)
        ThrowDBException(AFX_SQL_ERROR_RECORDSET_READONLY);
    if (m_bCheckCacheForDirtyFields && m_nFields > 0) {
        if (!m_bCacheAllocated)
            AllocDataCache();
        // A second AddNew first restores the values that the previous AddNew saved, so the cache
        // keeps the record that was current, not the half-built new one.
        if (m_nEditMode == addnew)
            LoadFields();
        StoreFields();
    }
    // All fields start NULL with no dirty bits, so only later changes mark fields.
    SetFieldNull(nullptr, TRUE);
    for (BYTE& flags : m_rgFieldFlags)
        flags &= static_cast<BYTE>(~AFX_SQL_FIELD_FLAG_DIRTY);
    m_nEditMode = addnew;
}

void CRecordset::Edit()
{
    if (m_dwOptions & useMultiRowFetch)
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    if (!m_bUpdatable)
        ThrowDBException(AFX_SQL_ERROR_RECORDSET_READONLY);
    // Edit needs a current row that has not been deleted.
    if (m_bEOF || m_bBOF || m_bDeleted)
        ThrowDBException(AFX_SQL_ERROR_NO_CURRENT_RECORD);
    // A pending AddNew is abandoned by restoring the values it saved.
    if (m_nEditMode == addnew && m_bCheckCacheForDirtyFields)
        LoadFields();
    if (m_bCheckCacheForDirtyFields && m_nFields > 0) {
        if (!m_bCacheAllocated)
            AllocDataCache();
        StoreFields();
    }
    // Key values are snapshotted now, before the caller changes any key member, so the UPDATE
    // finds the row as it was read.
    if (m_bKeyedUpdates)
        SnapshotKeys();
    m_nEditMode = edit;
}

BOOL CRecordset::Update()
{
    // Bulk mode returns FALSE without doing anything.
    if (m_dwOptions & useMultiRowFetch)
        return FALSE;
    if (m_nEditMode != edit && m_nEditMode != addnew)
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    m_pDatabase->CheckTransaction();
    return UpdateInsertDelete();
}

void CRecordset::CancelUpdate()
{
    // Only a pending Edit or AddNew is undone, by loading back the values it stored.
    if (m_nEditMode == noMode)
        return;
    if (m_bCheckCacheForDirtyFields && m_bCacheAllocated)
        LoadFields();
    m_nEditMode = noMode;
}

void CRecordset::Delete()
{
    if (m_dwOptions & useMultiRowFetch)
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    if (m_nEditMode != noMode)
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    // Deleting needs keyed updates or a cursor that supports positioned delete.
    if (!m_bUpdatable || (!m_bKeyedUpdates && !CursorSupports(SQL_CA1_POS_DELETE)))
        ThrowDBException(AFX_SQL_ERROR_RECORDSET_READONLY);
    if (m_bEOF || m_bBOF || m_bDeleted)
        ThrowDBException(AFX_SQL_ERROR_NO_CURRENT_RECORD);
    m_pDatabase->CheckTransaction();
    if (m_bKeyedUpdates) {
        SnapshotKeys();
        PrepareUpdateHstmt();
        // The DELETE names the row through the key values just snapshotted, numbered from
        // parameter 1.
        ExecuteKeyed("DELETE FROM " + m_strTableName, 0);
    } else {
        SetPosOperation(SQL_DELETE);
    }
    // The row is marked deleted, so Edit, Update and Delete refuse until the next move.
    m_bDeleted = TRUE;
}

BOOL CRecordset::UpdateInsertDelete()
{
    if (m_nEditMode == addnew) {
        if (!m_bAppendable)
            ThrowDBException(AFX_SQL_ERROR_RECORDSET_READONLY);
        // Without dirty checking, UINT(-1) skips the marking pass and uses the flags as they
        // stand. With no dirty field there is nothing to write, so the call returns FALSE and
        // stays in AddNew mode.
        if (!MarkFields(m_bCheckCacheForDirtyFields ? UINT(CFieldExchange::MarkForAddNew) : UINT(-1)))
            return FALSE;
        PrepareUpdateHstmt();
        std::string columns, values;
        // The Name pass writes the column list and the Value pass the value list, both on the
        // update statement. Each leaves a trailing comma, which is removed.
        CFieldExchange names(CFieldExchange::Name, this);
        names.m_pstr = &columns;
        names.m_hstmt = m_hstmtUpdate;
        DoFieldExchange(&names);
        CFieldExchange marks(CFieldExchange::Value, this);
        marks.m_pstr = &values;
        marks.m_hstmt = m_hstmtUpdate;
        DoFieldExchange(&marks);
        if (!columns.empty() && columns.back() == ',')
            columns.pop_back();
        if (!values.empty() && values.back() == ',')
            values.pop_back();
        ExecuteUpdateHstmt("INSERT INTO " + m_strTableName + " (" + columns + ") VALUES (" + values + ")" +
                           m_strInsertSuffix);
        // Restores the record that was current before AddNew, which AddNew stored in the cache.
        if (m_bCheckCacheForDirtyFields && m_bCacheAllocated)
            LoadFields();
    } else {
        if (!m_bUpdatable)
            ThrowDBException(AFX_SQL_ERROR_RECORDSET_READONLY);
        if (m_bEOF || m_bBOF || m_bDeleted)
            ThrowDBException(AFX_SQL_ERROR_NO_CURRENT_RECORD);
        if (!MarkFields(m_bCheckCacheForDirtyFields ? UINT(CFieldExchange::MarkForUpdate) : UINT(-1)))
            return FALSE;
        if (m_bKeyedUpdates) {
            PrepareUpdateHstmt();
            std::string assignments;
            // The NameValue pass writes "column=?," assignments and binds their parameters. Its
            // bound count makes the key parameters follow them.
            CFieldExchange fx(CFieldExchange::NameValue, this);
            fx.m_pstr = &assignments;
            fx.m_hstmt = m_hstmtUpdate;
            DoFieldExchange(&fx);
            if (!assignments.empty() && assignments.back() == ',')
                assignments.pop_back();
            ExecuteKeyed("UPDATE " + m_strTableName + " SET " + assignments, fx.m_nBoundParams);
        } else {
            SetPosOperation(SQL_UPDATE);
        }
    }
    // Success clears every dirty bit and ends the edit mode.
    for (BYTE& flags : m_rgFieldFlags)
        flags &= static_cast<BYTE>(~AFX_SQL_FIELD_FLAG_DIRTY);
    m_nEditMode = noMode;
    return TRUE;
}

// The update statement is reused when it can be closed and, unless optimizeBulkAdd keeps bindings
// across adds, reset of its parameters. If either step fails, the handle is freed and a new one is
// allocated.
void CRecordset::PrepareUpdateHstmt()
{
    if (m_hstmtUpdate != SQL_NULL_HSTMT) {
        bool ok = Check(SQLFreeStmt(m_hstmtUpdate, SQL_CLOSE));
        if (ok && !(m_dwOptions & optimizeBulkAdd))
            ok = Check(SQLFreeStmt(m_hstmtUpdate, SQL_RESET_PARAMS));
        if (ok)
            return;
        SQLFreeHandle(SQL_HANDLE_STMT, m_hstmtUpdate);
        m_hstmtUpdate = SQL_NULL_HSTMT;
    }
    RETCODE rc = SQLAllocHandle(SQL_HANDLE_STMT, m_pDatabase->m_hdbc, &m_hstmtUpdate);
    if (!Check(rc)) {
        m_hstmtUpdate = SQL_NULL_HSTMT;
        AfxThrowDBException(rc, m_pDatabase, SQL_NULL_HSTMT);
    }
    // New update statements get only the connection-wide options, not cursor settings.
    m_pDatabase->OnSetOptions(m_hstmtUpdate);
}

void CRecordset::ExecuteUpdateHstmt(const std::string& sql)
{
    // SQLExecDirect takes a non-const buffer, so the text is copied.
    std::string text = sql;
    RETCODE rc = AfxOdbcRetry([&] {
        return SQLExecDirect(m_hstmtUpdate, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    });
    // SQL_NEED_DATA passes Check but throws here, since no data is supplied at execution time.
    if (!Check(rc) || rc == SQL_NEED_DATA)
        ThrowDBException(rc, m_hstmtUpdate);
    SQLLEN rows = -1;
    // Exactly one row must change. A row count of -1 or a failed SQLRowCount skips the check.
    if (SQL_SUCCEEDED(SQLRowCount(m_hstmtUpdate, &rows))) {
        if (rows == 0)
            ThrowDBException(AFX_SQL_ERROR_NO_ROWS_AFFECTED);
        if (rows > 1)
            ThrowDBException(AFX_SQL_ERROR_MULTIPLE_ROWS_AFFECTED);
    }
}

void CRecordset::SetPosOperation(SQLUSMALLINT nOperation)
{
    RETCODE rc;
    // Updates bind the members for the positioned update first. The unbind pass runs before the
    // result is checked, so it also follows a failed update.
    if (nOperation == SQL_UPDATE) {
        CFieldExchange bind(CFieldExchange::BindFieldForUpdate, this);
        DoFieldExchange(&bind);
        rc = AfxOdbcRetry([&] { return SQLSetPos(m_hstmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); });
        CFieldExchange unbind(CFieldExchange::UnbindFieldForUpdate, this);
        DoFieldExchange(&unbind);
    } else {
        rc = AfxOdbcRetry([&] { return SQLSetPos(m_hstmt, 1, nOperation, SQL_LOCK_NO_CHANGE); });
    }
    if (!Check(rc))
        ThrowDBException(rc);
}

// Field exchange passes

void CRecordset::BindFieldsToColumns()
{
    ExchangePass(this, CFieldExchange::BindFieldToColumn);
}

void CRecordset::Fixups()
{
    ExchangePass(this, CFieldExchange::Fixup);
}

void CRecordset::StoreFields()
{
    ExchangePass(this, CFieldExchange::StoreField);
}

void CRecordset::LoadFields()
{
    ExchangePass(this, CFieldExchange::LoadField);
}

// Arrays are sized before the pass so every field has its slot.
void CRecordset::AllocDataCache()
{
    AllocStatusArrays();
    ExchangePass(this, CFieldExchange::AllocCache);
    m_bCacheAllocated = TRUE;
}

// UINT(-1) skips the pass. The result is TRUE when any field carries the dirty bit.
BOOL CRecordset::MarkFields(UINT nOperation)
{
    if (nOperation != UINT(-1))
        ExchangePass(this, nOperation);
    for (BYTE flags : m_rgFieldFlags)
        if (flags & AFX_SQL_FIELD_FLAG_DIRTY)
            return TRUE;
    return FALSE;
}

void CRecordset::ClearFieldFlags()
{
    std::fill(m_rgFieldFlags.begin(), m_rgFieldFlags.end(), BYTE(0));
}

void CRecordset::FreeDataCache()
{
    // A field's own free function takes precedence. Otherwise the four known types are deleted as
    // their real type. For other types, only those that AfxIsCachedByValue accepts get their slot
    // cleared; nothing is deleted for them.
    for (CFieldInfo& info : m_rgFieldInfos) {
        if (info.m_pvDataCache != nullptr) {
            if (info.m_pfnFreeCache != nullptr) {
                info.m_pfnFreeCache(info.m_pvDataCache);
            } else {
                switch (info.m_nDataType) {
                case AFX_RFX_DOUBLE: delete static_cast<double*>(info.m_pvDataCache); break;
                case AFX_RFX_BINARY: delete static_cast<std::vector<std::uint8_t>*>(info.m_pvDataCache); break;
                case AFX_RFX_TEXT: delete static_cast<std::string*>(info.m_pvDataCache); break;
                case AFX_RFX_TIMESTAMP: delete static_cast<TIMESTAMP_STRUCT*>(info.m_pvDataCache); break;
                default:
                    if (!AfxIsCachedByValue(info.m_nDataType))
                        continue; // owned by whoever registered the type
                    break;
                }
            }
        }
        info.m_pvDataCache = nullptr;
        info.m_pfnFreeCache = nullptr;
        info.m_nDataType = 0;
    }
    // Move and AddNew allocate the cache again when it is next needed.
    m_bCacheAllocated = FALSE;
}

// Status

BOOL CRecordset::FieldFlag(DWORD nField, BYTE bit) const
{
    // Field numbers here are 0-based, and a number past the end reads as not set.
    return nField < m_rgFieldFlags.size() && (m_rgFieldFlags[nField] & bit) != 0;
}

void CRecordset::SetFieldFlag(DWORD nField, BYTE bit, bool on)
{
    // Field numbers past the end are ignored.
    if (nField >= m_rgFieldFlags.size())
        return;
    if (on)
        m_rgFieldFlags[nField] |= bit;
    else
        m_rgFieldFlags[nField] &= static_cast<BYTE>(~bit);
}

BOOL CRecordset::IsParamStatusNull(DWORD nParam) const
{
    return nParam < m_rgParamFlags.size() && (m_rgParamFlags[nParam] & AFX_SQL_FIELD_FLAG_NULL) != 0;
}

void CRecordset::SetNullParamStatus(DWORD nParam)
{
    // A parameter may be set NULL before Open sizes the status arrays.
    if (nParam >= m_rgParamFlags.size()) {
        // Setting parameter 3 on empty arrays grows both to 4 entries.
        m_rgParamFlags.resize(nParam + 1, 0);
        m_plParamLength.resize(nParam + 1, 0);
    }
    m_rgParamFlags[nParam] |= AFX_SQL_FIELD_FLAG_NULL;
}

void CRecordset::ClearNullParamStatus(DWORD nParam)
{
    if (nParam < m_rgParamFlags.size())
        m_rgParamFlags[nParam] &= static_cast<BYTE>(~AFX_SQL_FIELD_FLAG_NULL);
}

BYTE CRecordset::GetFieldStatus(DWORD nField) const
{
    return nField < m_rgFieldFlags.size() ? m_rgFieldFlags[nField] : BYTE(0);
}

void CRecordset::SetFieldStatus(DWORD nField, BYTE bFlags)
{
    if (nField < m_rgFieldFlags.size())
        m_rgFieldFlags[nField] = bFlags;
}

// Output columns use their field info's length, and parameters use the parameter length array. A
// number without a slot throws. The pointer points into a vector, so growing that vector
// invalidates it.
SQLLEN* CRecordset::GetFieldLengthBuffer(DWORD nField, int nFieldType)
{
    if (nFieldType == CFieldExchange::outputColumn) {
        if (nField >= m_rgFieldInfos.size())
            ThrowDBException(AFX_SQL_ERROR_FIELD_SCHEMA_MISMATCH);
        return &m_rgFieldInfos[nField].m_nLength;
    }
    if (nField >= m_plParamLength.size())
        ThrowDBException(AFX_SQL_ERROR_FIELD_SCHEMA_MISMATCH);
    return &m_plParamLength[nField];
}

void CRecordset::SetFieldNull(void* pv, BOOL bNull)
{
    CFieldExchange fx(CFieldExchange::SetFieldNull, this, pv);
    fx.m_bField = bNull;
    DoFieldExchange(&fx);
}

// m_mapFieldIndex maps a member's address to its 1-based field number. An unknown address throws.
static UINT LookupField(CRecordset& rs, void* pv)
{
    auto it = rs.m_mapFieldIndex.find(pv);
    if (it == rs.m_mapFieldIndex.end())
        rs.ThrowDBException(AFX_SQL_ERROR_FIELD_NOT_FOUND);
    return it->second;
}

// A null pointer sets or clears the dirty bit of every field.
void CRecordset::SetFieldDirty(void* pv, BOOL bDirty)
{
    if (pv == nullptr) {
        for (DWORD i = 0; i < m_rgFieldFlags.size(); ++i)
            SetFieldFlag(i, AFX_SQL_FIELD_FLAG_DIRTY, bDirty);
        return;
    }
    SetFieldFlag(LookupField(*this, pv) - 1, AFX_SQL_FIELD_FLAG_DIRTY, bDirty);
}

BOOL CRecordset::IsFieldNull(void* pv)
{
    return IsFieldStatusNull(LookupField(*this, pv) - 1);
}

BOOL CRecordset::IsFieldDirty(void* pv)
{
    return IsFieldStatusDirty(LookupField(*this, pv) - 1);
}

// Negative indexes are rejected; a NULL may be set before the arrays are sized.
void CRecordset::SetParamNull(int nIndex, BOOL bNull)
{
    if (nIndex < 0)
        AfxThrowInvalidArgException();
    if (bNull)
        SetNullParamStatus(static_cast<DWORD>(nIndex));
    else
        ClearNullParamStatus(static_cast<DWORD>(nIndex));
}

// SQL_NO_DATA and SQL_NEED_DATA pass here as well, and callers test those cases themselves.
BOOL CRecordset::Check(RETCODE nRetCode) const
{
    return nRetCode == SQL_SUCCESS || nRetCode == SQL_SUCCESS_WITH_INFO || nRetCode == SQL_NO_DATA ||
           nRetCode == SQL_NEED_DATA;
}

// Diagnostics come from the given statement, or from the main statement when none is given.
void CRecordset::ThrowDBException(RETCODE nRetCode, HSTMT hstmt)
{
    AfxThrowDBException(nRetCode, m_pDatabase, hstmt != SQL_NULL_HSTMT ? hstmt : m_hstmt);
}
