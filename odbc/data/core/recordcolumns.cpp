// Reading the columns of CODBCRecord's current row by index and C type.
#include "odbc/data/core/odbcrecord.h"
#include "odbc/sql/dialect.h"

#include "afx/file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

// Throws the recordset's field-not-found database exception for an index outside 0 to
// m_nResultCols - 1. The const_cast is needed only because ThrowDBException is not const. Every
// column reader here calls this first, so a bad index never reaches the driver.
void CODBCRecord::CheckFieldIndex(short index) const
{
    if (index < 0 || index >= m_nResultCols)
        const_cast<CODBCRecord*>(this)->ThrowDBException(AFX_SQL_ERROR_FIELD_NOT_FOUND);
}

BOOL CODBCRecord::IsFieldDataNull(short index)
{
    CheckFieldIndex(index);
    // The status array counts from 0 like index, so no shift is needed here, unlike the ODBC
    // calls, which count columns from 1.
    return IsFieldStatusNull(static_cast<DWORD>(index));
}

SQLLEN CODBCRecord::ColAttribute(short index, SQLUSMALLINT field)
{
    CheckFieldIndex(index);
    SQLLEN value = 0;
    RETCODE rc = AfxOdbcRetry([&] {
        // ODBC numbers columns from 1, hence index + 1. Only the numeric attribute is asked for,
        // so the character buffer is null with length 0.
        return SQLColAttribute(m_hstmt, static_cast<SQLUSMALLINT>(index + 1), field, nullptr, 0, nullptr, &value);
    });
    // A flag the driver does not know is taken as not set.
    if (rc == SQL_ERROR && IsUnsupportedAttribute(m_hstmt))
        return 0;
    if (!Check(rc))
        ThrowDBException(rc);
    return value;
}

// These flags are true only when the driver reports exactly 1. An attribute the driver does not
// support reads as 0, and so as false.
bool CODBCRecord::IsFieldAutoIncrement(short index)
{
    return ColAttribute(index, SQL_DESC_AUTO_UNIQUE_VALUE) == 1;
}
bool CODBCRecord::IsFieldCaseSensitive(short index)
{
    return ColAttribute(index, SQL_DESC_CASE_SENSITIVE) == 1;
}
bool CODBCRecord::IsFieldUpdatable(short index)
{
    return ColAttribute(index, SQL_DESC_UPDATABLE) == 1;
}
short CODBCRecord::IsFieldSearchable(short index)
{
    // Returns the driver's searchable code as it is, 0 when unsupported, rather than a bool.
    return static_cast<short>(ColAttribute(index, SQL_DESC_SEARCHABLE));
}

long CODBCRecord::GetFieldData(short index, short cType, void* buffer, SQLLEN length)
{
    CheckFieldIndex(index);
    // The column's SQL type from the field infos goes to CRecordset::GetData together with the C
    // type the caller asks for, so the driver converts the column to that C type.
    short sqlType = m_rgODBCFieldInfos[static_cast<std::size_t>(index)].m_nSQLType;
    return static_cast<long>(CRecordset::GetData(m_pDatabase, m_hstmt, static_cast<short>(index + 1), cType, buffer,
                                                 length, sqlType));
}

// Each generated reader zeroes value first, so a NULL column leaves it zero. It then passes the C
// type and the byte size of Type, and returns what GetData gives, SQL_NULL_DATA for a NULL column.
#define ORVO_READ(Type, cType, size)                                   \
    long CODBCRecord::GetFieldData(short index, Type& value)           \
    {                                                                  \
        value = Type{};                                                \
        return GetFieldData(index, short(cType), &value, SQLLEN(size)); \
    }

ORVO_READ(std::uint8_t, SQL_C_UTINYINT, 1)
ORVO_READ(short, SQL_C_SSHORT, 2)
ORVO_READ(std::uint16_t, SQL_C_USHORT, 2)
ORVO_READ(int, SQL_C_SLONG, 4)
ORVO_READ(std::uint32_t, SQL_C_ULONG, 4)
ORVO_READ(float, SQL_C_FLOAT, 4)
ORVO_READ(double, SQL_C_DOUBLE, 8)
ORVO_READ(std::int64_t, SQL_C_SBIGINT, 8)
ORVO_READ(std::uint64_t, SQL_C_UBIGINT, 8)
ORVO_READ(GUID, SQL_C_GUID, 16)
ORVO_READ(TIMESTAMP_STRUCT, SQL_C_TIMESTAMP, 16)
ORVO_READ(DATE_STRUCT, SQL_C_DATE, 6)
ORVO_READ(TIME_STRUCT, SQL_C_TIME, 6)
#undef ORVO_READ

long CODBCRecord::GetFieldData(short index, SYSTEMTIME& value)
{
    // SYSTEMTIME is not an ODBC C type, so the column is read as a timestamp and copied over. A
    // NULL leaves value all zero.
    value = SYSTEMTIME{};
    TIMESTAMP_STRUCT ts{};
    long r = GetFieldData(index, ts);
    if (r != SQL_NULL_DATA)
        CopyDateTime(value, ts);
    return r;
}

long CODBCRecord::GetFieldData(short index, unsigned char* buffer, DWORD size)
{
    // With no buffer the read still gets a valid address, but with zero length, so nothing is
    // copied into it.
    unsigned char placeholder[1];
    if (buffer == nullptr)
        return GetFieldData(index, short(SQL_C_BINARY), placeholder, 0);
    return GetFieldData(index, short(SQL_C_BINARY), buffer, static_cast<SQLLEN>(size));
}

namespace {

// Appends column (from 1) to out whole, in pieces of chunkSize bytes of the
// C type cType: drivers may not know the total length beforehand. A text
// piece ends in a zero, which is not kept. SQL_NULL_DATA for a null column,
// else the size read.
template <class Out>
long ReadInPieces(CDatabase* db, HSTMT hstmt, short column, SQLSMALLINT cType, std::size_t chunkSize, Out& out)
{
    // For example, text with 4096-byte chunks and a 10000-byte column: room is 4095 because the
    // driver ends each text piece with a zero. The first two calls return SQL_SUCCESS_WITH_INFO
    // and append 4095 bytes each; the third returns SQL_SUCCESS with indicator 1810 and appends it
    // all, 10000 in total.
    std::vector<char> chunk(chunkSize);
    const std::size_t room = cType == SQL_C_CHAR ? chunk.size() - 1 : chunk.size();
    for (;;) {
        SQLLEN indicator = 0;
        RETCODE rc = AfxOdbcRetry([&] {
            return SQLGetData(hstmt, static_cast<SQLUSMALLINT>(column), cType, chunk.data(),
                              static_cast<SQLLEN>(chunk.size()), &indicator);
        });
        // SQL_NO_DATA means nothing is left in the column, so out keeps what it has.
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            AfxThrowDBException(rc, db, hstmt);
        if (indicator == SQL_NULL_DATA)
            return SQL_NULL_DATA;
        // When the driver cannot tell the total, or the rest exceeds the buffer, the chunk is full
        // and room bytes are taken. Otherwise the indicator is the exact byte count of this last
        // piece.
        std::size_t got = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room
                              ? room
                              : static_cast<std::size_t>(indicator);
        out.insert(out.end(), chunk.data(), chunk.data() + got);
        if (rc == SQL_SUCCESS)
            break;
    }
    // The result is out's whole size, so callers clear out first to get the column's length.
    return static_cast<long>(out.size());
}

} // namespace

long CODBCRecord::GetFieldData(short index, std::vector<std::uint8_t>& value)
{
    value.clear();
    CheckFieldIndex(index);
    // Binary pieces carry no terminator, so each full piece gives all 8192 bytes.
    return ReadInPieces(m_pDatabase, m_hstmt, static_cast<short>(index + 1), SQL_C_BINARY, 8192, value);
}

long CODBCRecord::GetFieldData(short index, CFile& file)
{
    std::vector<std::uint8_t> bytes;
    long r = GetFieldData(index, bytes);
    // A NULL column and an empty one both write nothing; the return value tells them apart.
    if (r != SQL_NULL_DATA && !bytes.empty())
        file.Write(bytes.data(), bytes.size());
    return r;
}

namespace {

// Reads a text column whole (long or not, whatever size the driver reports).
long ReadText(CDatabase* db, HSTMT hstmt, short column, std::string& out)
{
    out.clear();
    return ReadInPieces(db, hstmt, column, SQL_C_CHAR, 4096, out);
}

} // namespace

// A decimals of -1 takes the column's precision, and a count of 0 or less becomes 2. For example,
// (-1, 15) gives 15, (-1, 0) gives 2 and (3, 15) gives 3.
int CODBCRecord::DecimalsFor(int decimals, SQLULEN precision)
{
    int count = decimals == -1 ? static_cast<int>(precision) : decimals;
    return count <= 0 ? 2 : count;
}

namespace {

// Reads the column as T and, unless it is NULL, puts show's text of it into
// text.
template <class T, class Show>
long ReadShown(CODBCRecord& record, short index, std::string& text, Show show)
{
    T v{};
    const long r = record.GetFieldData(index, v);
    // On NULL, text is left as it was; the caller has already cleared it.
    if (r != SQL_NULL_DATA)
        text = show(v);
    return r;
}

template <class T>
std::string NumberText(T v)
{
    return std::to_string(v);
}

std::string BytesText(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    ByteToString(bytes.data(), static_cast<int>(bytes.size()), text);
    return text;
}

std::string FixedText(double v, int decimals)
{
    char buffer[400];
    // Fixed notation with the given digits after the point, the precision capped at 340. For
    // example, 2.5 with 3 decimals gives "2.500".
    std::snprintf(buffer, sizeof buffer, "%.*f", std::min(decimals, 340), v);
    return buffer;
}

} // namespace

long CODBCRecord::GetFieldData(short index, std::string& value, int decimals)
{
    value.clear();
    CheckFieldIndex(index);
    CODBCFieldInfo info;
    GetODBCFieldInfo(index, info);
    // The column's SQL type, not the caller, chooses how the value is read and shown.
    switch (info.m_nSQLType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    // Exact numbers and GUIDs are read as the driver's text, so no digits are lost to a double.
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_GUID:
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR: {
        const long r = ReadText(m_pDatabase, m_hstmt, static_cast<short>(index + 1), value);
        if (r == SQL_NULL_DATA)
            value.clear();
        return r;
    }
    case SQL_BIT:
        // BIT is read as one byte, and any nonzero byte gives "TRUE".
        return ReadShown<unsigned char>(*this, index, value, [](unsigned char v) { return v ? "TRUE" : "FALSE"; });
    case SQL_TINYINT:
        // NumberText<unsigned> widens the byte first, so std::to_string prints its number, e.g.
        // "7", not a character.
        return ReadShown<unsigned char>(*this, index, value, NumberText<unsigned>);
    case SQL_BIGINT:
        return ReadShown<std::int64_t>(*this, index, value, NumberText<std::int64_t>);
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
        return ReadShown<std::vector<std::uint8_t>>(*this, index, value, BytesText);
    case SQL_INTEGER:
    case SQL_SMALLINT:
        // Both types are read into a 32-bit int.
        return ReadShown<int>(*this, index, value, NumberText<int>);
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return ReadShown<double>(*this, index, value,
                                 [&](double v) { return FixedText(v, DecimalsFor(decimals, info.m_nPrecision)); });
    case SQL_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return ReadShown<TIMESTAMP_STRUCT>(*this, index, value, [this](const TIMESTAMP_STRUCT& ts) {
            std::string text;
            // A pattern set by SetFormatDateTime wins over the default text. The fraction of a
            // second is not passed to it.
            if (m_pszFormatDateTime != nullptr)
                text = FormatDateTimePattern(m_pszFormatDateTime, ts.year, ts.month, ts.day, ts.hour, ts.minute,
                                             ts.second);
            else
                DateTimeToString(ts, text, false, false);
            return text;
        });
    case SQL_TIME:
    case SQL_TYPE_TIME:
        // Times always use the default text; no pattern applies to them.
        return ReadShown<TIME_STRUCT>(*this, index, value, [](const TIME_STRUCT& t) {
            std::string text;
            TimeToString(t, text, false);
            return text;
        });
    case SQL_TYPE_DATE:
        return ReadShown<DATE_STRUCT>(*this, index, value, [this](const DATE_STRUCT& d) {
            std::string text;
            if (m_pszFormatDate != nullptr)
                text = FormatDateTimePattern(m_pszFormatDate, d.year, d.month, d.day, 0, 0, 0);
            else
                DateToString(d, text, false, false);
            return text;
        });
    default:
        // Other SQL types are not read. The result 0 is not SQL_NULL_DATA, so a caller sees this
        // text as a value.
        value = "UNDEFINED TYPE";
        return 0;
    }
}
