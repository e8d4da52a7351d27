/*
 * Extends CRecordset with parameters owned by the record, statements run as written, and reading
 * the key of an inserted row. Parameters are added in order through AddParamValue or
 * AddParamPoint; each gets the next PARAM_n name and a buffer typed by CreateDataBuffer.
 * DoFieldExchange exchanges them ahead of the columns. OpenStatement chooses between CRecordset's
 * BuildSQL and the caller's text, checks the marker count, may turn on a psqlODBC server cursor
 * for the execution, and records insert keys with a CDatabaseEx. Close drops every parameter, so
 * parameters must be added again before the next open.
 */
#include "odbc/data/core/odbcrecord.h"
#include "odbc/data/core/databaseex.h"
#include "odbc/sql/dialect.h"
#include "odbc/data/core/messages.h"
#include "odbc/data/core/rfx.h"

#include "afx/file.h"
#include "odbcbase/calls.h"
#include "odbcbase/engine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <strings.h>

IMPLEMENT_DYNAMIC(CODBCRecord, CRecordset)

bool IsMS_SQL_Server(CDatabase* db)
{
    // False for a null database or one without a connection handle, so EngineOf is only asked
    // about a connected database.
    return db != nullptr && db->m_hdbc != SQL_NULL_HDBC && EngineOf(*db) == DbEngine::SqlServer;
}

// Formats the given fields with strftime. mktime runs on a copy only to supply weekday and day of
// year, so %a or %j work while the printed fields stay exactly as passed. tm_isdst=-1 lets mktime
// decide daylight time; if mktime fails, both stay 0. Output that does not fit in 256 bytes makes
// strftime return 0, giving an empty string.
std::string FormatDateTimePattern(const char* pattern, int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::tm normal = tm;
    if (std::mktime(&normal) != static_cast<std::time_t>(-1))
        tm.tm_wday = normal.tm_wday, tm.tm_yday = normal.tm_yday;
    char buffer[256] = {};
    std::size_t n = std::strftime(buffer, sizeof buffer, pattern ? pattern : "", &tm);
    return std::string(buffer, n);
}

CODBCRecord::CODBCRecord(CDatabase* pDatabase) : CRecordset(pDatabase)
{
    m_nFields = 0;
    m_nParams = 0;
}

CODBCRecord::~CODBCRecord()
{
    // Closes only when a statement handle exists, and swallows any exception, because a destructor
    // must not throw.
    try {
        if (m_hstmt != SQL_NULL_HSTMT)
            CODBCRecord::Close();
    } catch (...) {
    }
}

short CODBCRecord::AddParam(short cType, short paramType, int size, short sqlType, short scale)
{
    // Returns the zero-based index, while the name is one-based: the third parameter is index 2,
    // named PARAM_3. SQL_DEFAULT reuses the C type as the SQL type, and a negative size becomes 0.
    int index = m_params.GetSize();
    auto param = std::make_unique<CDBParamValue>();
    param->m_info = CODBCParamInfoEx(("PARAM_" + std::to_string(index + 1)).c_str(), cType,
                                     sqlType == SQL_DEFAULT ? cType : sqlType,
                                     static_cast<std::uint32_t>(std::max(size, 0)), index + 1, paramType, scale);
    CreateDataBuffer(param->m_value, cType);
    m_params.Add(std::move(param));
    ++m_nParams;
    return static_cast<short>(index);
}

namespace {

// Adds a parameter with the given C type and size, using AddParam's default SQL type and scale,
// then writes value into the buffer AddParam typed.
template <class T>
short AddSimple(CODBCRecord& rs, short cType, int size, short paramType, const T& value)
{
    short i = rs.AddParam(cType, paramType, size);
    rs.GetParam(i).m_value.PutData(value);
    return i;
}

} // namespace

short CODBCRecord::AddParamValue(unsigned char value, short paramType)
{
    return AddSimple(*this, SQL_C_UTINYINT, 1, paramType, value);
}
short CODBCRecord::AddParamValue(short value, short paramType)
{
    return AddSimple(*this, SQL_C_SHORT, 2, paramType, value);
}
short CODBCRecord::AddParamValue(unsigned short value, short paramType)
{
    // Reinterpreted as a signed short, so 65535 is sent as -1.
    return AddParamValue(static_cast<short>(value), paramType);
}
short CODBCRecord::AddParamValue(LONG value, short paramType)
{
    return AddSimple(*this, SQL_C_SLONG, 4, paramType, static_cast<int>(value));
}
short CODBCRecord::AddParamValue(std::uint32_t value, short paramType)
{
    // Ends as a signed int through the LONG overload, so 4294967295 is sent as -1.
    return AddParamValue(static_cast<LONG>(value), paramType);
}
short CODBCRecord::AddParamValue(float value, short paramType)
{
    return AddSimple(*this, SQL_C_FLOAT, 4, paramType, value);
}
short CODBCRecord::AddParamValue(double value, short paramType)
{
    return AddSimple(*this, SQL_C_DOUBLE, 8, paramType, value);
}
short CODBCRecord::AddParamValue(std::int64_t value, short paramType)
{
    return AddSimple(*this, SQL_C_SBIGINT, 8, paramType, value);
}
short CODBCRecord::AddParamValue(const GUID& value, short paramType)
{
    return AddSimple(*this, SQL_C_GUID, 16, paramType, value);
}
short CODBCRecord::AddParamValue(const TIMESTAMP_STRUCT& value, short paramType)
{
    return AddSimple(*this, SQL_C_TIMESTAMP, 16, paramType, value);
}

short CODBCRecord::AddParamValue(const char* value, short paramType, int size, short sqlType, short scale)
{
    // length counts the terminating zero, and a null pointer is sent as empty text of length 1.
    // The buffer is the larger of length and size: "abc" with size 10 gets 10, with size 2 gets 4.
    int length = static_cast<int>(value ? std::strlen(value) : 0) + 1;
    short i = AddParam(SQL_C_CHAR, paramType, std::max(length, size), sqlType, scale);
    GetParam(i).m_value.PutData(value ? value : "");
    return i;
}

short CODBCRecord::AddParamValue(const unsigned char* value, DWORD length, short paramType, int size)
{
    // Buffer size is the larger of the data length and size; binary data counts no terminator.
    short i = AddParam(SQL_C_BINARY, paramType, std::max(static_cast<int>(length), size));
    GetParam(i).m_value.PutData(value, length);
    return i;
}

short CODBCRecord::AddParamValue(const std::vector<std::uint8_t>& value, short paramType, int size)
{
    return AddParamValue(value.data(), static_cast<DWORD>(value.size()), paramType, size);
}

// Maps the variant's type to a C type and byte count, and passes the same code as the SQL type. An
// unsupported type adds nothing and returns -1. Strings and binaries are read out only to size the
// buffer; the variant is then assigned over the buffer AddParam made.
short CODBCRecord::AddParamValue(const CDBVariantEx& value, short paramType, int size)
{
    short type = 0;
    int bytes = 0;
    switch (value.m_dwType) {
    case DBVT_BOOL: type = SQL_BIT, bytes = 1; break;
    case DBVT_UCHAR: type = SQL_C_UTINYINT, bytes = 1; break;
    case DBVT_SHORT: type = SQL_C_SSHORT, bytes = 2; break;
    case DBVT_LONG: type = SQL_C_SLONG, bytes = 4; break;
    case DBVT_SINGLE: type = SQL_C_FLOAT, bytes = 4; break;
    case DBVT_DOUBLE: type = SQL_C_DOUBLE, bytes = 8; break;
    case DBVT_DATE: type = SQL_C_TIMESTAMP, bytes = 16; break;
    case DBVT_STRING: {
        std::string text;
        value.GetData(text, -1);
        type = SQL_C_CHAR;
        bytes = std::max(static_cast<int>(text.size()) + 1, size);
        break;
    }
    case DBVT_BINARY: {
        std::vector<std::uint8_t> data;
        value.GetData(data);
        type = SQL_C_BINARY;
        bytes = std::max(static_cast<int>(data.size()), size);
        break;
    }
    case DBVT_GUID: type = SQL_C_GUID, bytes = 16; break;
    case DBVT_BIGINT: type = SQL_C_SBIGINT, bytes = 8; break;
    default: return -1;
    }
    short i = AddParam(type, paramType, bytes, type, 0);
    GetParam(i).m_value = value;
    return i;
}

// Adds one parameter per column of an array parameter set. Each points at the caller's array
// through m_pv instead of owning a buffer, so those arrays must stay valid while the record uses
// them. Text and binary take the column's precision as buffer length and the first element's
// length, or SQL_NTS when no lengths exist. Other types take the fixed length CreateDataBuffer set
// as their precision.
void CODBCRecord::AddParamPoint(CArrayPointParam& params)
{
    for (int p = 0; p < params.GetParamCount(); ++p) {
        int index = m_params.GetSize();
        auto param = std::make_unique<CDBParamValue>();
        param->m_info = *params.GetInfo(p);
        param->m_info.m_strName = "PARAM_" + std::to_string(index + 1);
        short cType = params.GetSQL_C_Type(p);
        CDBVariantEx& v = param->m_value;
        // Set before CreateDataBuffer, so that call only retypes the value and neither clears nor
        // allocates.
        v.m_bAttached = true;
        CreateDataBuffer(v, cType);
        v.m_pv = params.GetArrayData(p);
        if (cType == SQL_C_CHAR || cType == SQL_C_BINARY) {
            v.m_nBufferLength = static_cast<std::int32_t>(params.GetPrec(p));
            v.m_nLength = params.GetArrayLen(p) ? params.GetArrayLen(p)[0] : SQL_NTS;
        } else {
            param->m_info.m_nPrecision = static_cast<std::uint32_t>(v.m_nLength);
        }
        m_params.Add(std::move(param));
        ++m_nParams;
    }
}

// Maps a C type to a variant type and fixed length; an unknown C type leaves the value untouched.
// An attached value only has its type changed. An owned value of another type is cleared and given
// a fresh zeroed buffer, while one already of that type keeps its data. Text and binary keep their
// current length.
void CODBCRecord::CreateDataBuffer(CDBVariantEx& value, short cType)
{
    DWORD type = value.m_dwType;
    SQLLEN length = value.m_nLength;
    switch (cType) {
    case SQL_C_UTINYINT: type = DBVT_UCHAR, length = 1; break;
    case SQL_C_SBIGINT: type = DBVT_BIGINT, length = 8; break;
    case SQL_C_SLONG:
    case SQL_C_LONG: type = DBVT_LONG, length = 4; break;
    case SQL_C_SSHORT:
    case SQL_C_SHORT: type = DBVT_SHORT, length = 2; break;
    case SQL_C_GUID: type = DBVT_GUID, length = 16; break;
    case SQL_C_BIT: type = DBVT_BOOL, length = 4; break;
    case SQL_C_BINARY: type = DBVT_BINARY; break;
    case SQL_C_CHAR: type = DBVT_STRING; break;
    case SQL_C_FLOAT: type = DBVT_SINGLE, length = 4; break;
    case SQL_C_DOUBLE: type = DBVT_DOUBLE, length = 8; break;
    case SQL_C_TIMESTAMP: type = DBVT_DATE, length = 16; break;
    default: return;
    }
    if (value.m_bAttached) {
        value.m_dwType = type;
    } else if (value.m_dwType != type) {
        value.Clear();
        value.m_dwType = type;
        switch (type) {
        case DBVT_DATE: value.m_pdate = new TIMESTAMP_STRUCT{}; break;
        case DBVT_STRING: value.m_pstring = new std::string; break;
        case DBVT_BINARY: value.m_pbinary = new std::vector<std::uint8_t>; break;
        case DBVT_GUID: value.m_pguid = new GUID{}; break;
        default: value.m_i64Val = 0; break;
        }
    }
    value.m_nLength = length;
}

// Wide character types are fetched as narrow text, and GUIDs and big integers in their own C
// types; all other types follow CRecordset.
short CODBCRecord::GetDefaultFieldTypeEx(short sqlType)
{
    switch (sqlType) {
    case SQL_GUID: return SQL_C_GUID;
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR: return SQL_C_CHAR;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    default: return CRecordset::GetDefaultFieldType(sqlType);
    }
}

BOOL CODBCRecord::Open(UINT nOpenType, LPCTSTR lpszSQL, DWORD dwOptions)
{
    // Keeps CRecordset's SQL building except for text beginning with EXEC, INSERT or UPDATE.
    return OpenStatement(nOpenType, lpszSQL, dwOptions, false);
}

BOOL CODBCRecord::OpenNew(UINT nOpenType, LPCTSTR lpszSQL, DWORD dwOptions)
{
    // Takes any non-null text as written, and also appends the filter and sort.
    return OpenStatement(nOpenType, lpszSQL, dwOptions, true);
}

namespace {

// Case-insensitive prefix test after leading whitespace. It checks no word boundary, so INSERTED
// matches INSERT. Null text gives false.
bool BeginsWithWord(const char* sql, const char* word)
{
    while (sql != nullptr && std::isspace(static_cast<unsigned char>(*sql)))
        ++sql;
    return sql != nullptr && strncasecmp(sql, word, std::strlen(word)) == 0;
}

// psqlODBC reads a whole result into its own memory when the statement
// executes, unless its data source asks for a server cursor. A forward-only,
// read-only record is read once, in order: outside a transaction of the
// caller it is given the server cursor for its execution, and its rows come
// as they are read. Inside one it is not, since the caller's rollback would
// take a cursor declared in it along; nor is a statement that does not begin
// with SELECT (a WITH may change data, which no cursor may hold). Other
// drivers and other records are left as they are.
class ServerCursorScope {
public:
    static constexpr SQLINTEGER kUseDeclareFetch = 65539; // psqlODBC's own attributes
    static constexpr SQLINTEGER kFetch = 65541;
    // Rows the driver reads with the execution: its cache is sized by them.
    static constexpr SQLULEN kFirstFetch = 10000;

    // A record with larger rowsets than the driver's cursor takes safely
    // fills each rowset in parts (CRecordset's largest driver rowset).
    ServerCursorScope(CDatabase* db, UINT type, DWORD options, const std::string& sql)
    {
        // Any other driver, or no connection, leaves m_cursor false and the connection unchanged.
        if (db == nullptr || db->m_hdbc == SQL_NULL_HDBC || !IsPsqlOdbc(db->m_hdbc))
            return;
        SQLULEN was = 0;
        // If the attribute cannot be read, the statement runs with no cursor noted.
        if (!SQL_SUCCEEDED(SQLGetConnectAttr(db->m_hdbc, kUseDeclareFetch, &was, 0, nullptr)))
            return;
        // The data source's own setting reads every SELECT through a cursor.
        m_cursor = was != 0;
        // When the cursor is already on there is nothing to set or restore. Otherwise only a
        // forward-only, read-only SELECT qualifies.
        if (m_cursor || type != CRecordset::forwardOnly || !(options & CRecordset::readOnly) || !IsSelect(sql))
            return;
        SQLULEN autocommit = SQL_AUTOCOMMIT_OFF;
        // Autocommit on means no transaction of the caller is open; an unreadable value is treated
        // as being inside one.
        if (!SQL_SUCCEEDED(SQLGetConnectAttr(db->m_hdbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)) ||
            autocommit != SQL_AUTOCOMMIT_ON)
            return;
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(db->m_hdbc, kUseDeclareFetch, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0)))
            return;
        m_cursor = true;
        // m_hdbc is set only after the attribute was changed, so the destructor restores only what
        // this scope turned on.
        m_hdbc = db->m_hdbc;
        SQLINTEGER fetch = 0;
        // Raises a smaller positive fetch size to kFirstFetch and remembers the old value to
        // restore it: 100 becomes 10000, and 100 is put back afterwards. A size of 0, or one
        // already at least 10000, is left alone.
        if (SQL_SUCCEEDED(SQLGetConnectAttr(m_hdbc, kFetch, &fetch, 0, nullptr)) && fetch > 0 &&
            static_cast<SQLULEN>(fetch) < kFirstFetch &&
            SQL_SUCCEEDED(SQLSetConnectAttr(m_hdbc, kFetch, reinterpret_cast<SQLPOINTER>(kFirstFetch), 0)))
            m_fetch = fetch;
    }
    ~ServerCursorScope()
    {
        if (m_hdbc == SQL_NULL_HDBC)
            return;
        // Turns the cursor attribute off again, since it was off when the scope began.
        SQLSetConnectAttr(m_hdbc, kUseDeclareFetch, nullptr, 0);
        if (m_fetch > 0)
            SQLSetConnectAttr(m_hdbc, kFetch, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(m_fetch)), 0);
    }
    ServerCursorScope(const ServerCursorScope&) = delete;
    ServerCursorScope& operator=(const ServerCursorScope&) = delete;

    // Whether the statement executed in this scope reads through a cursor.
    bool Cursor() const { return m_cursor; }

private:
    static bool IsSelect(const std::string& sql)
    {
        const char* p = sql.c_str();
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        // SELECT must stand as a whole word: SELECTED and SELECT_X fail, while SELECT* passes.
        // Empty text fails.
        return strncasecmp(p, "SELECT", 6) == 0 && !std::isalnum(static_cast<unsigned char>(p[6])) && p[6] != '_';
    }

    static bool IsPsqlOdbc(HDBC hdbc)
    {
        return odbcbase::EngineOfDriver(odbcbase::InfoText(hdbc, SQL_DRIVER_NAME)) == odbcbase::Engine::PostgreSql;
    }

    HDBC m_hdbc = SQL_NULL_HDBC;
    SQLINTEGER m_fetch = 0; // the data source's own fetch size, put back
    bool m_cursor = false;
};

} // namespace

BOOL CODBCRecord::OpenStatement(UINT nOpenType, LPCTSTR lpszSQL, DWORD dwOptions, bool asWritten)
{
    // A record that is already open must be closed first.
    if (IsOpen())
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    m_bServer = IsMS_SQL_Server(m_pDatabase);
    UINT type = nOpenType == AFX_DB_USE_DEFAULT_TYPE ? m_nDefaultType : nOpenType;
    // A SQL Server snapshot is always opened read-only.
    if (m_bServer && type == snapshot)
        dwOptions |= readOnly;
    return OpenAround(nOpenType, lpszSQL, dwOptions, [&] {
        // Text kept as written loses its table name and can be neither updated nor appended to.
        bool written = asWritten ? lpszSQL != nullptr
                                 : BeginsWithWord(lpszSQL, "EXEC") || BeginsWithWord(lpszSQL, "INSERT") ||
                                       BeginsWithWord(lpszSQL, "UPDATE");
        if (written) {
            m_strSQL = lpszSQL;
            m_strTableName.clear();
            m_bUpdatable = m_bAppendable = FALSE;
            // Parameters are bound here only on the as-written path, before the text is finalised.
            if (m_nParams > 0)
                BindParams(m_hstmt);
            if (asWritten)
                AppendFilterAndSortSQL();
            m_pDatabase->ReplaceBrackets(m_strSQL);
        } else {
            BuildSQL(lpszSQL);
        }
        // An INSERT's key is recorded for the connection's GetIDENTITY. The
        // caller's result stays as the statement gives it: a RETURNING of its
        // own gets no column more (and the key is not known), and one made
        // for the key alone is read here and shows as no result.
        auto* keyed = m_bServer ? nullptr : dynamic_cast<CDatabaseEx*>(m_pDatabase);
        InsertKeyPlan insert;
        // Key planning runs only for CDatabaseEx connections that are not SQL Server. The planned
        // text replaces m_strSQL before markers are counted, so any added clause is prepared too.
        if (keyed != nullptr) {
            insert = PlanInsertKey(*keyed, m_strSQL, false);
            m_strSQL = insert.text;
        }
        // The markers are counted on the text prepared apart: executed with
        // too few parameters, the driver would refuse it with its own words.
        // (psqlODBC overruns a buffer when one statement is prepared twice.)
        const SQLSMALLINT markers = CountMarkers();
        // More parameters than markers pass unchecked. Two markers with one parameter throw the
        // message below.
        if (m_params.GetSize() < markers) {
            CDBException e(SQL_ERROR);
            e.m_strError = "Не совпадает количество параметров запроса !";
            throw e;
        }
        // The scope lives only across PrepareAndExecute. Its destructor restores the connection
        // attributes after execution, so later statements on the connection run with the data
        // source's own settings.
        ServerCursorScope cursor(m_pDatabase, m_nOpenType, m_dwOptions, m_strSQL);
        m_bServerCursor = cursor.Cursor();
        // kServerCursorRowset caps the driver rowset only when a cursor is in use; otherwise the
        // limit is 0.
        m_dwMaxDriverRowset = m_bServerCursor ? kServerCursorRowset : 0;
        PrepareAndExecute();
        if (keyed != nullptr && insert.insert) {
            keyed->NoteInsert(m_hstmt, insert);
            // m_bResultRead is set here only for inserts. For the Alone plan it becomes true,
            // because NoteInsert has read the key row.
            m_bResultRead = insert.key == InsertKeyPlan::Key::Alone;
        }
    });
}

SQLSMALLINT CODBCRecord::CountMarkers()
{
    // The text is prepared on a separate handle, so the record's own statement is never prepared
    // twice. The handle is freed on both success and failure, and an error message is built from
    // it before it is freed.
    m_pDatabase->CheckTransaction();
    HSTMT hstmt = SQL_NULL_HSTMT;
    RETCODE rc = SQLAllocHandle(SQL_HANDLE_STMT, m_pDatabase->m_hdbc, &hstmt);
    if (!Check(rc))
        AfxThrowDBException(rc, m_pDatabase, SQL_NULL_HSTMT);
    SQLSMALLINT markers = 0;
    rc = AfxOdbcRetry([&] { return SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(m_strSQL.data()), SQL_NTS); });
    if (Check(rc))
        rc = AfxOdbcRetry([&] { return SQLNumParams(hstmt, &markers); });
    if (!Check(rc)) {
        CDBException e(rc);
        e.BuildErrorString(m_pDatabase, hstmt);
        SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
        throw e;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
    return markers;
}

void CODBCRecord::Close()
{
    // Clears the noted key and every parameter, so a reopen starts with none.
    m_strIdentity.clear();
    m_nIdentityTypeSQL = 0;
    m_nParams = 0;
    m_params.RemoveAll();
    // Frees the extra caches before CRecordset::Close, while m_rgFieldInfos is still filled.
    if (!m_rgFieldInfos.empty() && m_nFields > 0 && m_bCheckCacheForDirtyFields)
        FreeDataCacheEx();
    CRecordset::Close();
}

void CODBCRecord::FreeDataCacheEx()
{
    // Only fields of the two types tested below are handled. Each handled entry is nulled, so a
    // second call frees nothing, and an entry without a free function is just nulled.
    for (CFieldInfo& info : m_rgFieldInfos) {
        if (info.m_nDataType != AFX_RFX_INT64_OR_WTEXT && info.m_nDataType != AFX_RFX_GUID_OR_TEXT)
            continue;
        if (info.m_pfnFreeCache != nullptr && info.m_pvDataCache != nullptr)
            info.m_pfnFreeCache(info.m_pvDataCache);
        info.m_pvDataCache = nullptr;
        info.m_pfnFreeCache = nullptr;
    }
}

void CODBCRecord::DoFieldExchange(CFieldExchange* pFX)
{
    // Exchanges each parameter in order before CRecordset's columns. An owned value is addressed
    // through its union member m_lVal, an attached one through m_pv. A null address skips the
    // parameter, and numbers go through ExchangeNumber.
    for (int i = 0; i < m_params.GetSize(); ++i) {
        CDBParamValue& p = *m_params[i];
        CDBVariantEx& v = p.m_value;
        pFX->SetFieldType(static_cast<UINT>(p.m_info.m_nParamType));
        const char* name = p.m_info.m_strName.c_str();
        void* at = v.m_bAttached ? v.m_pv : static_cast<void*>(&v.m_lVal);
        if (at == nullptr || ExchangeNumber(pFX, name, v.m_dwType, at))
            continue;
        switch (v.m_dwType) {
        case DBVT_DATE:
            RFX_Date(pFX, name, v.m_bAttached ? *static_cast<TIMESTAMP_STRUCT*>(at) : *v.m_pdate);
            break;
        case DBVT_STRING:
            // Text is exchanged as a string with room for precision plus 3 bytes: precision 10
            // gives 13.
            if (!v.m_bAttached || v.m_nBufferLength < 1)
                RFX_Text_Ntv(pFX, name, v.m_bAttached ? *static_cast<std::string*>(at) : *v.m_pstring,
                             static_cast<int>(p.m_info.m_nPrecision) + 3, p.m_info.m_nSQLType, p.m_info.m_nScale);
            else // a caller's element of that many bytes, its zero included
                RFX_Text_Ntv(pFX, name, static_cast<char*>(at), v.m_nBufferLength - 1);
            break;
        case DBVT_BINARY:
            RFX_Binary_Ntv(pFX, name, v.m_bAttached ? *static_cast<std::vector<std::uint8_t>*>(at) : *v.m_pbinary,
                           static_cast<int>(p.m_info.m_nPrecision));
            break;
        case DBVT_GUID: RFX_GUID(pFX, name, v.m_bAttached ? *static_cast<GUID*>(at) : *v.m_pguid); break;
        default: break;
        }
    }
    CRecordset::DoFieldExchange(pFX);
}

// Returns true once it has exchanged a numeric type; false tells DoFieldExchange to try dates,
// text, binary and GUIDs.
bool CODBCRecord::ExchangeNumber(CFieldExchange* pFX, const char* name, DWORD type, void* at)
{
    switch (type) {
    case DBVT_BOOL: RFX_Bool(pFX, name, *static_cast<BOOL*>(at)); return true;
    case DBVT_UCHAR: RFX_Byte(pFX, name, *static_cast<BYTE*>(at)); return true;
    case DBVT_SHORT: RFX_Short(pFX, name, *static_cast<short*>(at)); return true;
    case DBVT_LONG: RFX_Long(pFX, name, *static_cast<LONG*>(at)); return true;
    case DBVT_SINGLE: RFX_Single(pFX, name, *static_cast<float*>(at)); return true;
    case DBVT_DOUBLE: RFX_Double(pFX, name, *static_cast<double*>(at)); return true;
    case DBVT_BIGINT: RFX_Int64(pFX, name, *static_cast<std::int64_t*>(at)); return true;
    default: return false;
    }
}

BOOL CODBCRecord::Update()
{
    m_strIdentity.clear();
    m_nIdentityTypeSQL = 0;
    // With multi-row fetch, returns FALSE without writing anything. Only edit and addnew modes are
    // accepted; any other mode throws.
    if (m_dwOptions & useMultiRowFetch)
        return FALSE;
    int mode = m_nEditMode;
    if (mode != edit && mode != addnew)
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    // PostgreSQL returns the new row's key with the insert: a sequence's
    // current value would be another row's when the caller gave the key.
    const bool readKey = mode == addnew && m_nOpenType != forwardOnly;
    // The clause is asked for only on a non-SQL Server insert in a record that is not
    // forward-only. An empty clause means the key is queried separately afterwards.
    m_strInsertSuffix = readKey && !m_bServer && m_pDatabase != nullptr
                            ? ReturnedKeyClause(*m_pDatabase, m_strTableName)
                            : std::string();
    const bool returned = !m_strInsertSuffix.empty();
    BOOL done = FALSE;
    // The suffix is cleared on both exit paths, so it never reaches a later update.
    try {
        done = UpdateInsertDelete();
    } catch (...) {
        m_strInsertSuffix.clear();
        throw;
    }
    m_strInsertSuffix.clear();
    if (!done)
        return FALSE;
    auto* database = mode == addnew ? dynamic_cast<CDatabaseEx*>(m_pDatabase) : nullptr;
    // The connection's noted key is reset first, so a failed read leaves no stale key behind.
    if (database != nullptr)
        database->NoteInsertedKey(std::nullopt);
    if (readKey) {
        // A failure while reading the key is reported and swallowed. The row has already been
        // written, so Update still returns TRUE.
        try {
            if (returned) {
                ReadKeyRow(m_hstmtUpdate);
            } else {
                PrepareUpdateHstmt();
                ReadIdentity(m_hstmtUpdate);
            }
            if (database != nullptr && !m_strIdentity.empty())
                database->NoteInsertedKey(m_strIdentity);
        } catch (CDBException& e) {
            FatalDBError(&e);
            OrvoMessageBox(e.m_strError, MB_ICONERROR);
        }
    }
    return TRUE;
}

// SQL Server uses @@IDENTITY. Other engines ask LastKeyQuery for the table, and an empty query
// means the key cannot be read.
bool CODBCRecord::GetIdentityScript(std::string& sql)
{
    sql.clear();
    if (m_bServer) {
        sql = "SELECT @@IDENTITY";
        return true;
    }
    if (m_pDatabase == nullptr)
        return false;
    sql = LastKeyQuery(*m_pDatabase, m_strTableName);
    return !sql.empty();
}

void CODBCRecord::ReadIdentity(HSTMT hstmt)
{
    std::string script;
    if (!GetIdentityScript(script))
        return;
    RETCODE rc = AfxOdbcRetry([&] { return SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(script.data()), SQL_NTS); });
    if (!Check(rc))
        ThrowDBException(rc, hstmt);
    ReadKeyRow(hstmt);
}

// Reads column 1 of the first row as text into m_strIdentity, and its SQL type into
// m_nIdentityTypeSQL, then closes the cursor. With no row it returns with both left as Update
// cleared them; a NULL key gives an empty string.
void CODBCRecord::ReadKeyRow(HSTMT hstmt)
{
    RETCODE rc = AfxOdbcRetry([&] { return SQLFetch(hstmt); });
    if (!Check(rc) || rc == SQL_NO_DATA) {
        SQLFreeStmt(hstmt, SQL_CLOSE);
        if (rc == SQL_NO_DATA)
            return;
        AfxThrowDBException(rc, m_pDatabase, hstmt);
    }
    SQLLEN type = 0;
    rc = AfxOdbcRetry([&] { return SQLColAttribute(hstmt, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type); });
    if (!Check(rc))
        AfxThrowDBException(rc, m_pDatabase, hstmt);
    m_nIdentityTypeSQL = static_cast<short>(type);
    char buffer[512] = {};
    SQLLEN indicator = 0;
    // Reading 511 bytes keeps room for the zero; strnlen also bounds a truncated value to 511
    // characters.
    rc = AfxOdbcRetry([&] { return SQLGetData(hstmt, 1, SQL_C_CHAR, buffer, 511, &indicator); });
    if (!Check(rc))
        AfxThrowDBException(rc, m_pDatabase, hstmt);
    if (indicator == SQL_NULL_DATA)
        m_strIdentity.clear();
    else
        m_strIdentity.assign(buffer, strnlen(buffer, 511));
    SQLFreeStmt(hstmt, SQL_CLOSE);
}

// Columns reported with precision 0 are treated as long data of their kind: text becomes
// SQL_LONGVARCHAR, wide text SQL_WLONGVARCHAR, and anything else SQL_LONGVARBINARY. All of them
// get the fixed precision 0x20000000. Columns with a nonzero precision are left untouched.
void CODBCRecord::CorrectSQLType()
{
    for (CODBCFieldInfo& info : m_rgODBCFieldInfos) {
        if (info.m_nPrecision != 0)
            continue;
        switch (info.m_nSQLType) {
        case SQL_SS_XML:
        case SQL_LONGVARCHAR:
        case SQL_VARCHAR: info.m_nSQLType = SQL_LONGVARCHAR; break;
        case SQL_WLONGVARCHAR:
        case SQL_WVARCHAR: info.m_nSQLType = SQL_WLONGVARCHAR; break;
        default: info.m_nSQLType = SQL_LONGVARBINARY; break;
        }
        info.m_nPrecision = 0x20000000;
    }
}
