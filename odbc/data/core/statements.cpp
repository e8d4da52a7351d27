// Ad-hoc statements of CDatabaseEx, the column and parameter descriptions,
// the one-value queries and the data-model check.
#include "odbc/data/core/databaseex.h"
#include "odbc/sql/dialect.h"
#include "odbc/data/core/messages.h"
#include "odbc/data/core/odbcrecord.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Integer statement attributes travel in the pointer argument of SQLSetStmtAttr, so the value is
// cast to a pointer rather than pointed to.
SQLPOINTER AttrValue(SQLULEN v)
{
    return reinterpret_cast<SQLPOINTER>(v);
}

// A statement handle freed on every way out.
class Statement {
public:
    // Throws while the connection is closed, and calls CheckTransaction before a handle exists. A
    // failed allocation throws from the constructor, so the destructor never runs for a handle
    // that was not allocated.
    explicit Statement(CDatabase& db) : m_db(db)
    {
        if (!db.IsOpen())
            db.ThrowDBException(SQL_INVALID_HANDLE);
        db.CheckTransaction();
        RETCODE rc = SQLAllocHandle(SQL_HANDLE_STMT, db.m_hdbc, &m_hstmt);
        if (!db.CheckHstmt(rc, SQL_NULL_HSTMT))
            AfxThrowDBException(rc, &db, SQL_NULL_HSTMT);
    }
    // Runs on normal exit and while an exception leaves the enclosing scope. Work still pending is
    // cancelled only when Check or Cancel flagged it; the handle is freed in every case.
    ~Statement()
    {
        if (m_cancel)
            SQLCancel(m_hstmt);
        SQLFreeHandle(SQL_HANDLE_STMT, m_hstmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    HSTMT get() const { return m_hstmt; }
    // The cancel flag is set before throwing, so the destructor cancels what the failed call left
    // running.
    void Check(RETCODE rc)
    {
        if (!m_db.CheckHstmt(rc, m_hstmt)) {
            m_cancel = true;
            AfxThrowDBException(rc, &m_db, m_hstmt);
        }
    }
    // Callers' catch blocks use this, so errors thrown by other helpers also cancel the statement
    // before it is freed.
    void Cancel() { m_cancel = true; }

private:
    CDatabase& m_db;
    HSTMT m_hstmt = SQL_NULL_HSTMT;
    // Stays false on success, so a handle that finished normally is only freed.
    bool m_cancel = false;
};

// Reads a text or binary column whole, however the driver reports its size.
// False for NULL.
bool ReadWhole(CDatabase* db, HSTMT hstmt, WORD column, SQLSMALLINT cType, std::string& out)
{
    // Reads in chunks until the driver reports the column ends. SQL_NO_DATA on any call, the first
    // one included, returns true with what has been gathered, possibly nothing.
    out.clear();
    // SQL_C_CHAR ends every chunk with a null byte, so one byte per chunk holds no data; binary
    // chunks use the whole buffer.
    std::size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
    std::vector<char> buffer(4096);
    for (;;) {
        SQLLEN indicator = 0;
        RETCODE rc = AfxOdbcRetry([&] {
            return SQLGetData(hstmt, column, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
        });
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            AfxThrowDBException(rc, db, hstmt);
        if (indicator == SQL_NULL_DATA)
            return false;
        // The indicator gives the bytes still left, or SQL_NO_TOTAL. Example: a 10000-byte text
        // column with a 4096 buffer gives room 4095, so 4095 bytes are taken. The buffer then
        // grows to 10000-4095+1 = 5906, and the next call returns the last 5905 bytes with
        // SQL_SUCCESS.
        std::size_t room = buffer.size() - terminator;
        std::size_t got = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room
                              ? room
                              : static_cast<std::size_t>(indicator);
        out.append(buffer.data(), got);
        // SQL_SUCCESS means this chunk was the last; SQL_SUCCESS_WITH_INFO means truncation and
        // another round.
        if (rc == SQL_SUCCESS)
            return true;
        // The buffer grows only when the remaining size is known; with SQL_NO_TOTAL it keeps its
        // size and the loop reads chunk by chunk.
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) > room)
            buffer.resize(std::max(buffer.size(), static_cast<std::size_t>(indicator) - got + terminator));
    }
}

int LeadingInt(const std::string& text)
{
    // StrToInt: optional sign, then digits; none give 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    // No leading spaces are skipped, and reading stops at the first non-digit. Example: "+12a"
    // gives 12, "-7" gives -7, "x" gives 0. Digits are taken only while the running value is below
    // 0x7FFFFFFF.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 0x7FFFFFFF)
        value = value * 10 + (text[i++] - '0');
    return static_cast<int>(negative ? -value : value);
}

} // namespace

// Appends to out without clearing it. Parameters are described in marker order 1..count and named
// PARAM_1, PARAM_2 and so on. Only type, size and scale are kept.
void GetParamInfo(CDatabase* db, void* hstmt, std::vector<CODBCParamInfoEx>& out)
{
    SQLSMALLINT count = 0;
    RETCODE rc = AfxOdbcRetry([&] { return SQLNumParams(hstmt, &count); });
    if (!db->CheckHstmt(rc, hstmt))
        AfxThrowDBException(rc, db, hstmt);
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        CODBCParamInfoEx info(("PARAM_" + std::to_string(i)).c_str(), i);
        SQLSMALLINT type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        rc = AfxOdbcRetry([&] { return SQLDescribeParam(hstmt, static_cast<SQLUSMALLINT>(i), &type, &size, &scale, &nullable); });
        if (!db->CheckHstmt(rc, hstmt))
            AfxThrowDBException(rc, db, hstmt);
        info.m_nSQLType = type;
        // SQLULEN can be wider than 32 bits, so sizes are clamped to 0xFFFFFFFF before storing.
        info.m_nPrecision = static_cast<std::uint32_t>(std::min<SQLULEN>(size, 0xFFFFFFFFu));
        info.m_nScale = scale;
        out.push_back(info);
    }
}

// Appends one description per result column in column order, each built by the single-column
// overload below.
void GetFieldInfo(CDatabase* db, void* hstmt, std::vector<CODBCFieldInfoEx>& out)
{
    SQLSMALLINT count = 0;
    AfxOdbcRetry([&] { return SQLNumResultCols(hstmt, &count); });
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        CODBCFieldInfoEx info;
        GetFieldInfo(db, hstmt, static_cast<WORD>(i), info);
        out.push_back(info);
    }
}

void GetFieldInfo(CDatabase* db, void* hstmt, WORD column, CODBCFieldInfoEx& info)
{
    // SQLDescribeCol gets 256 as its buffer size while the array has one spare byte. nameLength
    // reports the full length even when truncated, so the copy is bounded by both 256 and the
    // first null.
    SQLCHAR name[257] = {};
    SQLSMALLINT nameLength = 0;
    RETCODE rc = AfxOdbcRetry([&] {
        return SQLDescribeCol(hstmt, column, name, 256, &nameLength, &info.m_nSQLType, &info.m_nPrecision,
                              &info.m_nScale, &info.m_nNullability);
    });
    if (!db->CheckHstmt(rc, hstmt))
        AfxThrowDBException(rc, db, hstmt);
    info.m_strName.assign(reinterpret_cast<const char*>(name),
                          strnlen(reinterpret_cast<const char*>(name), std::min<std::size_t>(nameLength, 256)));
    // A precision of 0 is taken as a column of unreported size. Text types become their long form,
    // and every other type, numeric ones included, becomes SQL_LONGVARBINARY. Precision is then
    // set to 0x20000000.
    if (info.m_nPrecision == 0) {
        switch (info.m_nSQLType) {
        case SQL_SS_XML:
        case SQL_LONGVARCHAR:
        case SQL_VARCHAR:
            info.m_nSQLType = SQL_LONGVARCHAR;
            break;
        case SQL_WLONGVARCHAR:
        case SQL_WVARCHAR:
            info.m_nSQLType = SQL_WLONGVARCHAR;
            break;
        default:
            info.m_nSQLType = SQL_LONGVARBINARY;
            break;
        }
        info.m_nPrecision = 0x20000000;
    }
    // Reads one numeric descriptor field of the column. An SQL_ERROR that IsUnsupportedAttribute
    // recognises gives 0; any other failure throws.
    auto attribute = [&](SQLUSMALLINT field) {
        SQLLEN value = 0;
        RETCODE r = AfxOdbcRetry([&] { return SQLColAttribute(hstmt, column, field, nullptr, 0, nullptr, &value); });
        // A flag the driver does not know is taken as not set.
        if (r == SQL_ERROR && IsUnsupportedAttribute(hstmt))
            return SQLLEN(0);
        if (!db->CheckHstmt(r, hstmt))
            AfxThrowDBException(r, db, hstmt);
        return value;
    };
    // Only the low 16 bits are kept so the value fits the 16-bit field.
    info.m_nSearchable = static_cast<std::int16_t>(attribute(SQL_DESC_SEARCHABLE) & 0xFFFF);
    info.m_bAutoIncrement = attribute(SQL_DESC_AUTO_UNIQUE_VALUE) == 1;
    info.m_bCaseSensitive = attribute(SQL_DESC_CASE_SENSITIVE) == 1;
    // Only SQL_ATTR_WRITE counts as updatable; read-only and unknown both give 0.
    info.m_nUpdatable = attribute(SQL_DESC_UPDATABLE) == SQL_ATTR_WRITE ? 1 : 0;
}

// The C type comes from the described SQL type, and CreateDataBuffer prepares the variant for it.
// Fixed-size values are read with one SQLGetData straight into the variant's member. Text and
// binary go through ReadWhole.
void GetFieldData(CDatabase* db, void* hstmt, WORD column, CDBFieldValue& value)
{
    short cType = CODBCRecord::GetDefaultFieldTypeEx(value.m_info.m_nSQLType);
    CDBVariantEx& v = value.m_value;
    v.Clear();
    CODBCRecord::CreateDataBuffer(v, cType);
    void* target = nullptr;
    SQLLEN length = 0;
    switch (v.m_dwType) {
    // BOOL, LONG and SINGLE share the 4-byte slot m_lVal; DOUBLE and BIGINT share the 8-byte
    // m_dblVal.
    case DBVT_BOOL:
    case DBVT_LONG:
    case DBVT_SINGLE:
        target = &v.m_lVal;
        length = 4;
        break;
    case DBVT_UCHAR:
        target = &v.m_chVal;
        length = 1;
        break;
    case DBVT_SHORT:
        target = &v.m_iVal;
        length = 2;
        break;
    case DBVT_DOUBLE:
    case DBVT_BIGINT:
        target = &v.m_dblVal;
        length = 8;
        break;
    // Dates and GUIDs are read into the storage the variant's pointer members refer to, not into
    // the variant itself.
    case DBVT_DATE:
        target = v.m_pdate;
        length = 16;
        break;
    case DBVT_GUID:
        target = v.m_pguid;
        length = 16;
        break;
    case DBVT_STRING:
    case DBVT_BINARY: {
        // Read whole: long columns and those that report no size alike.
        std::string bytes;
        bool text = v.m_dwType == DBVT_STRING;
        // A NULL column clears the variant and leaves m_nLength untouched.
        if (!ReadWhole(db, hstmt, column, text ? SQL_C_CHAR : SQL_C_BINARY, bytes)) {
            v.Clear();
            return;
        }
        if (text)
            *v.m_pstring = bytes;
        else
            v.m_pbinary->assign(bytes.begin(), bytes.end());
        // The length is in bytes, for text as well as binary.
        v.m_nLength = static_cast<SQLLEN>(bytes.size());
        return;
    }
    // Variant types not listed are left as CreateDataBuffer made them, and nothing is read from
    // the column.
    default:
        return;
    }
    SQLLEN indicator = 0;
    RETCODE rc = AfxOdbcRetry([&] { return SQLGetData(hstmt, column, cType, target, length, &indicator); });
    if (!db->CheckHstmt(rc, hstmt))
        AfxThrowDBException(rc, db, hstmt);
    // The indicator becomes the length, or marks NULL by clearing the variant.
    if (indicator == SQL_NULL_DATA)
        v.Clear();
    else
        v.m_nLength = indicator;
}

// Parameters typed SQL_DEFAULT get their type, precision and scale from describing the SQL on a
// separate prepared handle. A parameter count that differs from the described one throws before
// anything is bound. Parameters given a type keep it.
void CDatabaseEx::BindParamArray(HSTMT hstmt, const char* sql, CArrayPointParam& params)
{
    bool defaults = false;
    // The || stops asking GetSQLType once one default has been found.
    for (int i = 0; i < params.GetParamCount(); ++i)
        defaults = defaults || params.GetSQLType(i) == SQL_DEFAULT;
    if (defaults) {
        std::vector<CODBCParamInfoEx> infos;
        GetSQLFieldParamInfo(sql, nullptr, &infos);
        if (static_cast<int>(infos.size()) != params.GetParamCount())
            AfxThrowDBException(AFX_SQL_ERROR_FIELD_SCHEMA_MISMATCH, this, hstmt);
        for (int i = 0; i < params.GetParamCount(); ++i) {
            if (params.GetSQLType(i) != SQL_DEFAULT)
                continue;
            params.SetSQLType(i, infos[i].m_nSQLType);
            params.SetPrec(i, infos[i].m_nPrecision);
            params.SetScale(i, infos[i].m_nScale);
        }
    }
    auto check = [&](RETCODE rc) {
        if (!CheckHstmt(rc, hstmt))
            AfxThrowDBException(rc, this, hstmt);
    };
    // Binds column-wise, with one array per parameter and GetArraysSize rows. The status and
    // processed-count pointers let the caller read each row's outcome after execution.
    check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_BIND_TYPE, AttrValue(SQL_PARAM_BIND_BY_COLUMN), 0));
    check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, AttrValue(params.GetArraysSize()), 0));
    check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_STATUS_PTR, params.GetStatusArray(), 0));
    check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMS_PROCESSED_PTR, params.GetParamsProcessed(), 0));
    // Markers are numbered from 1, and the buffer length passed for each array element is the
    // parameter's precision.
    for (int i = 0; i < params.GetParamCount(); ++i)
        check(SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(i + 1), params.GetParamType(i),
                               params.GetSQL_C_Type(i), params.GetSQLType(i), params.GetPrec(i), params.GetScale(i),
                               params.GetArrayData(i), static_cast<SQLLEN>(params.GetPrec(i)), params.GetArrayLen(i)));
}

// Returns false only when a result with columns has no first row. When no result has columns it
// returns true with fields empty. On SQL Server the text runs as given; elsewhere PlanInsertKey
// supplies the text to run and how an insert's key comes back.
bool CDatabaseEx::GetOneRecord(const char* sql, CDBTypedPtrArrayEx<CDBFieldValue*>& fields, CArrayPointParam* params,
                               bool keepCursor)
{
    fields.RemoveAll();
    const std::string given = sql ? sql : "";
    InsertKeyPlan plan;
    if (EngineOf(*this) == DbEngine::SqlServer)
        plan.text = given;
    else
        plan = PlanInsertKey(*this, given, true);
    std::optional<std::string> key;
    bool row = true;
    {
        // The statement lives in this inner scope, so its handle is freed, and cancelled on error,
        // before RecordInsertedKey may run its own key query.
        Statement st(*this);
        HSTMT hstmt = st.get();
        try {
            OnSetOptions(hstmt);
            // Unless the caller keeps the current cursor setting, a static cursor is asked for
            // whenever the driver lists static scrolling among its options.
            if (!keepCursor) {
                SQLUINTEGER scroll = 0;
                st.Check(SQLGetInfo(m_hdbc, SQL_SCROLL_OPTIONS, &scroll, sizeof scroll, nullptr));
                if (scroll & SQL_SO_STATIC)
                    st.Check(SQLSetStmtAttr(hstmt, SQL_ATTR_CURSOR_TYPE, AttrValue(SQL_CURSOR_STATIC), 0));
            }
            if (params != nullptr)
                BindParamArray(hstmt, plan.text.c_str(), *params);
            RETCODE rc = AfxOdbcRetry(
                [&] { return SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(plan.text.data()), SQL_NTS); });
            // SQL_NO_DATA here is a statement that touched no row; later results
            // of a batch may still have columns.
            st.Check(rc);
            SQLSMALLINT cols = 0;
            // Steps past results without columns, such as row counts, until one has columns or the
            // batch ends. A result that holds only the insert key is consumed here, so the loop
            // goes on to the caller's result.
            for (;;) {
                st.Check(AfxOdbcRetry([&] { return SQLNumResultCols(hstmt, &cols); }));
                // The key an INSERT returns for us alone is no result of the caller's.
                if (cols > 0 && plan.key == InsertKeyPlan::Key::Alone) {
                    ReadKeys(hstmt, 1, key);
                    plan.key = InsertKeyPlan::Key::None;
                    cols = 0;
                }
                if (cols > 0)
                    break;
                rc = AfxOdbcRetry([&] { return SQLMoreResults(hstmt); });
                // The loop also ends, without throwing, when CheckHstmt rejects the code from
                // SQLMoreResults.
                if (!CheckHstmt(rc, hstmt) || rc == SQL_NO_DATA)
                    break;
            }
            // With the key returned as the last column, that column is hidden from the caller.
            // Example: 3 columns give shown = 2 and the key from column 3. A single column is
            // shown and no key is read.
            const bool keyFollows = plan.key == InsertKeyPlan::Key::LastColumn && cols > 1;
            const SQLSMALLINT shown = keyFollows ? static_cast<SQLSMALLINT>(cols - 1) : cols;
            for (SQLSMALLINT c = 1; c <= shown; ++c) {
                auto record = std::make_unique<CDBFieldValue>();
                GetFieldInfo(this, hstmt, static_cast<WORD>(c), record->m_info);
                fields.Add(std::move(record));
            }
            // Only the first row is fetched into fields; the remaining rows are read only when a
            // key column follows.
            if (cols > 0) {
                rc = AfxOdbcRetry([&] { return SQLFetch(hstmt); });
                st.Check(rc);
                row = rc != SQL_NO_DATA;
                if (row) {
                    for (SQLSMALLINT c = 1; c <= shown; ++c)
                        GetFieldData(this, hstmt, static_cast<WORD>(c), *fields[c - 1]);
                    if (keyFollows) {
                        // The key is taken from the current row, then ReadKeys fetches the
                        // remaining rows, so the last non-null key wins.
                        key = KeyValue(hstmt, static_cast<WORD>(cols));
                        ReadKeys(hstmt, static_cast<WORD>(cols), key);
                    }
                }
            }
        } catch (...) {
            st.Cancel();
            throw;
        }
    }
    RecordInsertedKey(plan, std::move(key));
    return row;
}

const char* CDatabaseEx::GetIdentityScript() const
{
    // The leading newline makes the script a separate statement after the caller's SQL in the same
    // batch.
    if (EngineOf(*this) == DbEngine::SqlServer)
        return "\nSELECT CONVERT(VARCHAR, SCOPE_IDENTITY())";
    return nullptr;
}

void CDatabaseEx::ExecuteSQL_Ex(const char* sql, CArrayPointParam* params, CODBCStringValue* identity)
{
    // With neither parameters nor a key wanted, this goes through ExecuteSQL, which still routes
    // inserts elsewhere on non-SQL Server engines.
    if (params == nullptr && identity == nullptr) {
        ExecuteSQL(sql);
        return;
    }
    std::optional<std::string> key = RunReadingKey(sql, params, identity != nullptr);
    // The caller's record takes the key of a statement run once.
    if (identity != nullptr && key && (params == nullptr || params->GetArraysSize() == 1))
        identity->m_strValue = *key;
}

// Runs the statement on its own handle and reads every result. Returns the key found, after
// RecordInsertedKey may replace it from a follow-up query.
std::optional<std::string> CDatabaseEx::RunReadingKey(const char* sql, CArrayPointParam* params, bool keyAsked)
{
    const std::string given = sql ? sql : "";
    // A script of the class's own (SQL Server's SCOPE_IDENTITY) follows the
    // statement, and its first value is the key; the engines without one
    // return it with the insert or tell it afterwards.
    const char* script = keyAsked ? GetIdentityScript() : nullptr;
    bool scripted = script != nullptr && *script != '\0';
    InsertKeyPlan plan;
    if (scripted) {
        plan.insert = ShapeOfStatement(given).insert;
        // The script is appended only to an INSERT run for one row; other statements run
        // unchanged, and no key is read from a script.
        scripted = plan.insert && (params == nullptr || params->GetArraysSize() == 1);
        plan.text = scripted ? given + script : given;
    } else {
        plan = PlanInsertKey(*this, given, true);
    }
    std::optional<std::string> key;
    {
        Statement st(*this);
        HSTMT hstmt = st.get();
        try {
            OnSetOptions(hstmt);
            if (params != nullptr)
                BindParamArray(hstmt, plan.text.c_str(), *params);
            RETCODE rc = AfxOdbcRetry(
                [&] { return SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(plan.text.data()), SQL_NTS); });
            st.Check(rc);
            // A first statement that touched no row still leaves the batch's
            // later results to read. Every row of every result is read: the
            // last row a statement inserted gives the key.
            do {
                SQLSMALLINT cols = 0;
                AfxOdbcRetry([&] { return SQLNumResultCols(hstmt, &cols); });
                if (cols > 0) {
                    // keyColumn 0 means the rows of this result are fetched only to be dropped.
                    WORD keyColumn = 0;
                    if (scripted || plan.key == InsertKeyPlan::Key::Alone)
                        keyColumn = 1;
                    else if (plan.key == InsertKeyPlan::Key::LastColumn)
                        keyColumn = static_cast<WORD>(cols);
                    while (SQL_SUCCEEDED(rc = AfxOdbcRetry([&] { return SQLFetch(hstmt); }))) {
                        if (keyColumn == 0)
                            continue;
                        // A NULL key never overwrites a key found earlier.
                        if (std::optional<std::string> value = KeyValue(hstmt, keyColumn))
                            key = std::move(value);
                        // With the script, only its first value is wanted: after it, the rows of
                        // this result and of later results are dropped.
                        if (scripted) {
                            keyColumn = 0;
                            scripted = false;
                        }
                    }
                    // Rows read only to be dropped stop silently.
                    if (rc != SQL_NO_DATA && keyColumn != 0)
                        st.Check(rc);
                }
                rc = AfxOdbcRetry([&] { return SQLMoreResults(hstmt); });
            } while (CheckHstmt(rc, hstmt) && rc != SQL_NO_DATA);
        } catch (...) {
            st.Cancel();
            throw;
        }
    }
    return RecordInsertedKey(plan, std::move(key));
}

// Only a key returned alone is read from the current result, from column 1. Other plans record no
// key here unless the plan's key query supplies one.
void CDatabaseEx::NoteInsert(HSTMT hstmt, const InsertKeyPlan& plan)
{
    std::optional<std::string> key;
    if (plan.key == InsertKeyPlan::Key::Alone)
        ReadKeys(hstmt, 1, key);
    RecordInsertedKey(plan, std::move(key));
}

// Fetches every remaining row; the last non-null value in the column wins, and key is left as it
// was when no row gives one. Any end other than SQL_NO_DATA that CheckHstmt rejects throws.
void CDatabaseEx::ReadKeys(HSTMT hstmt, WORD column, std::optional<std::string>& key)
{
    RETCODE rc;
    while (SQL_SUCCEEDED(rc = AfxOdbcRetry([&] { return SQLFetch(hstmt); })))
        if (std::optional<std::string> value = KeyValue(hstmt, column))
            key = std::move(value);
    if (rc != SQL_NO_DATA && !CheckHstmt(rc, hstmt))
        AfxThrowDBException(rc, this, hstmt);
}

std::optional<std::string> CDatabaseEx::KeyValue(HSTMT hstmt, WORD column)
{
    CDBFieldValue value;
    // The column is declared SQL_VARCHAR before reading, so the value is read by that type's
    // mapping whatever the column's real type.
    value.m_info.m_nSQLType = SQL_VARCHAR;
    GetFieldData(this, hstmt, column, value);
    if (value.m_value.m_dwType == DBVT_NULL)
        return std::nullopt;
    std::string text;
    value.m_value.GetData(text, -1);
    return text;
}

// A non-empty key query replaces any key already found with its first value; no row or NULL gives
// no key. Only INSERT plans change m_lastInsertedKey, and they set it even to no key.
std::optional<std::string> CDatabaseEx::RecordInsertedKey(const InsertKeyPlan& plan, std::optional<std::string> key)
{
    if (!plan.keyQuery.empty()) {
        std::string read;
        bool null = false;
        key = QueryFirstValue(*this, plan.keyQuery, {}, read, &null) && !null ? std::optional(read) : std::nullopt;
    }
    if (plan.insert)
        m_lastInsertedKey = key;
    return key;
}

void CDatabaseEx::GetSQLFieldParamInfo(const char* sql, std::vector<CODBCFieldInfoEx>* fields,
                                       std::vector<CODBCParamInfoEx>* params)
{
    // The SQL is prepared, not executed, on a handle of its own. Each list asked for is cleared
    // before being filled.
    Statement st(*this);
    HSTMT hstmt = st.get();
    std::string text = sql ? sql : "";
    RETCODE rc = AfxOdbcRetry([&] { return SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS); });
    st.Check(rc);
    if (fields != nullptr) {
        fields->clear();
        GetFieldInfo(this, hstmt, *fields);
    }
    if (params != nullptr) {
        params->clear();
        GetParamInfo(this, hstmt, *params);
        // Text opening with '{' is taken as an ODBC call escape, and its first parameter is marked
        // output.
        if (!params->empty() && !text.empty() && text[0] == '{')
            params->front().m_nParamType = SQL_PARAM_OUTPUT;
    }
}

// One-value queries.

std::string CDatabaseEx::OneText(const std::string& sql)
{
    // Empty SQL returns an empty string without touching the connection.
    if (sql.empty())
        return std::string();
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    std::string out;
    // No row, no columns and NULL all give an empty string.
    if (GetOneRecord(sql.c_str(), fields, nullptr, false) && fields.GetSize() > 0 &&
        fields[0]->m_value.m_dwType != DBVT_NULL)
        fields[0]->m_value.GetData(out, -1);
    return out;
}

// noRow covers empty SQL, no row and no columns. null covers NULL and a GetData result below zero.
// Example: GetIDENTITY passes -1 and 0 on SQL Server.
long CDatabaseEx::OneLong(const std::string& sql, long noRow, long null)
{
    if (sql.empty())
        return noRow;
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    if (!GetOneRecord(sql.c_str(), fields, nullptr, false) || fields.GetSize() == 0)
        return noRow;
    int value = 0;
    if (fields[0]->m_value.m_dwType == DBVT_NULL || fields[0]->m_value.GetData(value) < 0)
        return null;
    return value;
}

std::string CDatabaseEx::GetSuser_sname()
{
    // Engines other than SQL Server and PostgreSQL get an empty string without a query.
    switch (EngineOf(*this)) {
    case DbEngine::SqlServer: return OneText("SELECT suser_sname()");
    case DbEngine::PostgreSql: return OneText("SELECT CAST(session_user AS VARCHAR)");
    default: return std::string();
    }
}

std::string CDatabaseEx::GetCurrentuser()
{
    switch (EngineOf(*this)) {
    case DbEngine::SqlServer: return OneText("SELECT current_user");
    case DbEngine::PostgreSql: return OneText("SELECT CAST(current_user AS VARCHAR)");
    default: return std::string();
    }
}

std::string CDatabaseEx::GetSERVERNAME()
{
    switch (EngineOf(*this)) {
    case DbEngine::SqlServer: return OneText("SELECT CONVERT(VARCHAR, @@SERVERNAME)");
    case DbEngine::PostgreSql:
        return OneText("SELECT CAST(COALESCE(host(inet_server_addr()), 'localhost') AS VARCHAR)");
    default: return std::string();
    }
}

std::string CDatabaseEx::GetDB_Name()
{
    switch (EngineOf(*this)) {
    case DbEngine::SqlServer: return OneText("SELECT CONVERT(VARCHAR,db_name())");
    case DbEngine::PostgreSql: return OneText("SELECT CAST(current_database() AS VARCHAR)");
    case DbEngine::Sqlite: return OneText("SELECT file FROM pragma_database_list WHERE name = 'main'");
    default: return std::string();
    }
}

void CDatabaseEx::NoteInsertedKey(std::optional<std::string> key) { m_lastInsertedKey = std::move(key); }

void CDatabaseEx::ExecuteSQL(LPCTSTR sql)
{
    // Inserts outside SQL Server run through RunReadingKey, so their key lands in
    // m_lastInsertedKey for GetIDENTITY. SQL Server relies on @@IDENTITY instead.
    if (sql != nullptr && EngineOf(*this) != DbEngine::SqlServer && ShapeOfStatement(sql).insert)
        RunReadingKey(sql, nullptr, false);
    else
        CDatabase::ExecuteSQL(sql);
}

void CDatabaseEx::Close()
{
    // The next connection is another session: it has inserted nothing yet.
    m_lastInsertedKey.reset();
    // The key is reset before the base Close runs.
    CDatabase::Close();
}

// SQL Server's own answer; elsewhere the key recorded from this connection's
// last INSERT, and with none, what SQL Server gives a session that inserted
// no identity: a null value.
void CDatabaseEx::GetIDENTITY(std::string& out)
{
    if (EngineOf(*this) == DbEngine::SqlServer) {
        out = OneText("SELECT CONVERT(VARCHAR,@@IDENTITY)");
        return;
    }
    // With no recorded key the result is an empty string.
    out = m_lastInsertedKey.value_or(std::string());
}

long CDatabaseEx::GetIDENTITY()
{
    // A missing row gives -1 and NULL gives 0.
    if (EngineOf(*this) == DbEngine::SqlServer)
        return OneLong("SELECT CONVERT(INT,@@IDENTITY)", -1, 0);
    if (!m_lastInsertedKey)
        return 0;
    // strtol reads the leading number of the recorded text: "42" gives 42, and text without a
    // leading number gives 0.
    return std::strtol(m_lastInsertedKey->c_str(), nullptr, 10);
}

long CDatabaseEx::GetTrancount()
{
    if (EngineOf(*this) == DbEngine::SqlServer)
        return OneLong("SELECT CONVERT(int,@@trancount)", 0, 0);
    // A failed transaction has been rolled back already; the connection
    // waits for Rollback with no transaction on the server.
    if (IsTransactionFailed())
        return 0;
    // A transaction of BeginTrans: the drivers begin it on the server only
    // with its first statement.
    SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
    // Autocommit off counts as exactly one open transaction, however the calls nest.
    if (IsOpen() && SQL_SUCCEEDED(SQLGetConnectAttr(m_hdbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)) &&
        autocommit == SQL_AUTOCOMMIT_OFF)
        return 1;
    switch (EngineOf(*this)) {
    case DbEngine::PostgreSql:
        // Inside a transaction block the transaction began before this statement.
        return OneLong("SELECT CASE WHEN now() = statement_timestamp() THEN 0 ELSE 1 END", 0, 0);
    default: return 0;
    }
}

void CDatabaseEx::GetDate(SYSTEMTIME& out)
{
    // Zeroed first, so any failure leaves an all-zero time.
    out = SYSTEMTIME{};
    std::string sql;
    switch (EngineOf(*this)) {
    case DbEngine::SqlServer: sql = "SELECT CONVERT(DATETIME,getdate())"; break;
    case DbEngine::PostgreSql: sql = "SELECT CAST(LOCALTIMESTAMP(3) AS TIMESTAMP)"; break;
    default: break;
    }
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    // Engines with a date-time type read it straight into out; a missing row leaves out zeroed.
    if (!sql.empty()) {
        if (GetOneRecord(sql.c_str(), fields, nullptr, false) && fields.GetSize() > 0)
            fields[0]->m_value.GetData(out);
        return;
    }
    // Engines without a date-time type give the time as text.
    TIMESTAMP_STRUCT ts{};
    // Other engines pass empty SQL, OneText returns an empty string, sscanf matches nothing and
    // out stays zeroed.
    std::string text = OneText(EngineOf(*this) == DbEngine::Sqlite ? "SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')" : "");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s) == 6) {
        ts.year = static_cast<SQLSMALLINT>(y);
        ts.month = static_cast<SQLUSMALLINT>(mo);
        ts.day = static_cast<SQLUSMALLINT>(d);
        ts.hour = static_cast<SQLUSMALLINT>(h);
        ts.minute = static_cast<SQLUSMALLINT>(mi);
        ts.second = static_cast<SQLUSMALLINT>(s);
        // Milliseconds are rounded, then scaled to nanoseconds. Example: s = 12.3456 gives second
        // 12 and (0.3456*1000+0.5) = 346.1, so 346, then fraction 346000000.
        ts.fraction = static_cast<SQLUINTEGER>((s - ts.second) * 1000 + 0.5) * 1000000u;
        CopyDateTime(out, ts);
    }
}

long CDatabaseEx::GetMaxDataLengthField(const char* table, const char* field)
{
    // Null names become empty strings; no row and NULL both give 0.
    return OneLong(MaxDataLengthQuery(*this, table ? table : "", field ? field : ""), 0, 0);
}

long CDatabaseEx::GetMaxRecordCount(const char* table)
{
    // The table name is quoted by QuoteObjectName, and the count is cast to INTEGER so OneLong
    // reads a plain integer.
    return OneLong("SELECT CAST(COUNT(*) AS INTEGER) FROM " + QuoteObjectName(*this, table ? table : ""), 0, 0);
}

// The data-model check.

std::string CDatabaseEx::VersionQuery(const char* column) const
{
    // SQL Server gets bracketed names and TOP (1). Other engines get the quoted table name and
    // LIMIT 1, with the column name inserted unquoted.
    if (EngineOf(*this) == DbEngine::SqlServer)
        return std::string("SELECT TOP (1) [") + column + "] FROM [dbo].[xRepositoryVer]";
    return std::string("SELECT ") + column + " FROM " + QuoteObjectName(*this, "dbo.xRepositoryVer") + " LIMIT 1";
}

std::string CDatabaseEx::GetVersion()
{
    std::string out;
    try {
        int parts[4] = {};
        const char* columns[4] = {"ResVer", "ResSubVer", "ModelVer", "ModelSubVer"};
        for (int i = 0; i < 4; ++i) {
            CDBTypedPtrArrayEx<CDBFieldValue*> fields;
            // Any query without a row shows the message and returns an empty string.
            if (!GetOneRecord(VersionQuery(columns[i]).c_str(), fields, nullptr, false) || fields.GetSize() == 0) {
                OrvoMessageBox(LoadOrvoString(IDS_ERR_NO_MODEL_VERSION), MB_ICONSTOP);
                return std::string();
            }
            fields[0]->m_value.GetData(parts[i]);
        }
        out = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
              std::to_string(parts[3]);
    } catch (CDBException& e) {
        FatalDBError(&e);
        OrvoMessageBox(FormatOrvoString(IDS_ERR_ODBC_DRIVER, {e.m_strError}), MB_ICONSTOP);
    }
    return out;
}

bool CDatabaseEx::GetVersion(std::string sql, int& value)
{
    try {
        CDBTypedPtrArrayEx<CDBFieldValue*> fields;
        if (!GetOneRecord(sql.c_str(), fields, nullptr, false) || fields.GetSize() == 0) {
            OrvoMessageBox(LoadOrvoString(IDS_ERR_NO_MODEL_VERSION), MB_ICONSTOP);
            return false;
        }
        // value is zeroed before reading, so a value GetData cannot convert leaves whatever
        // GetData wrote, starting from 0.
        value = 0;
        fields[0]->m_value.GetData(value);
        return true;
    } catch (CDBException& e) {
        FatalDBError(&e);
        OrvoMessageBox(FormatOrvoString(IDS_ERR_ODBC_DRIVER, {e.m_strError}), MB_ICONSTOP);
        return false;
    } catch (...) {
        return false;
    }
}

bool CDatabaseEx::CheckModelVer(std::string appVersion)
{
    int res = 0, model = 0;
    // Either query failing has already shown its message and returns false.
    if (!GetVersion(VersionQuery("ResVer"), res) || !GetVersion(VersionQuery("ModelVer"), model))
        return false;
    std::size_t first = appVersion.find('.');
    std::size_t second = first == std::string::npos ? std::string::npos : appVersion.find('.', first + 1);
    std::size_t third = second == std::string::npos ? std::string::npos : appVersion.find('.', second + 1);
    // With fewer than three dots the missing part is empty and counts as 0. Example: "7.3.12"
    // wants model 0.
    std::string a = first != std::string::npos && second != std::string::npos
                        ? appVersion.substr(first + 1, second - first - 1)
                        : std::string();
    std::string b = second != std::string::npos && third != std::string::npos
                        ? appVersion.substr(second + 1, third - second - 1)
                        : std::string();
    int wantRes = LeadingInt(a);
    int wantModel = LeadingInt(b);
    if (wantRes == res && wantModel == model)
        return true;
    std::string dsn;
    try {
        // A DSN that cannot be read is shown as empty rather than stopping the message.
        GetDSN(dsn);
    } catch (CDBException&) {
        dsn.clear();
    }
    // Example: wanted 3 and 12 display as "3.x.12.x", next to the database's full version from a
    // second round of four queries.
    std::string demanded = std::to_string(wantRes) + ".x." + std::to_string(wantModel) + ".x";
    OrvoMessageBox(FormatOrvoString(IDS_ERR_MODEL_VERSION, {dsn, GetVersion(), demanded}), MB_ICONSTOP);
    return false;
}
