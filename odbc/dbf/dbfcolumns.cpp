#include "odbc/dbf/dbfcolumns.h"

#include "winapi/text.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using Length = DBFColumnType::Length;

// A time of day goes into a text field as HH:MM:SS: a date field has no time.
constexpr DBFColumnType kColumnTypes[] = {
    {SQL_GUID, 'C', SQL_C_CHAR, Length::Fixed, 41},
    {SQL_BIT, 'N', SQL_C_SSHORT, Length::Fixed, 6},
    {SQL_TINYINT, 'N', SQL_C_SSHORT, Length::Fixed, 6},
    {SQL_SMALLINT, 'N', SQL_C_SSHORT, Length::Fixed, 6},
    {SQL_INTEGER, 'N', SQL_C_SLONG, Length::Fixed, 11},
    {SQL_BIGINT, 'N', SQL_C_SBIGINT, Length::Fixed, 21},
    // Drivers report text columns as wide text too.
    {SQL_CHAR, 'C', SQL_C_CHAR, Length::Characters, 0},
    {SQL_VARCHAR, 'C', SQL_C_CHAR, Length::Characters, 0},
    {SQL_WCHAR, 'C', SQL_C_CHAR, Length::Characters, 0},
    {SQL_WVARCHAR, 'C', SQL_C_CHAR, Length::Characters, 0},
    {SQL_NUMERIC, 'N', SQL_C_DOUBLE, Length::Digits, 0},
    {SQL_DECIMAL, 'N', SQL_C_DOUBLE, Length::Digits, 0},
    {SQL_FLOAT, 'N', SQL_C_DOUBLE, Length::FloatDigits, 0},
    {SQL_REAL, 'N', SQL_C_DOUBLE, Length::FloatDigits, 0},
    {SQL_DOUBLE, 'N', SQL_C_DOUBLE, Length::FloatDigits, 0},
    {SQL_TIME, 'C', SQL_C_TIME, Length::Fixed, 8},
    {SQL_TYPE_TIME, 'C', SQL_C_TIME, Length::Fixed, 8},
    {SQL_DATE, 'D', SQL_C_TIMESTAMP, Length::Fixed, 8},
    {SQL_TIMESTAMP, 'D', SQL_C_TIMESTAMP, Length::Fixed, 8},
    {SQL_TYPE_DATE, 'D', SQL_C_TIMESTAMP, Length::Fixed, 8},
    {SQL_TYPE_TIMESTAMP, 'D', SQL_C_TIMESTAMP, Length::Fixed, 8},
};

// The length and decimals of a number field.
void SetDigits(CFieldDBF& field, std::uint64_t precision, short scale, bool floating)
{
    unsigned digits = static_cast<unsigned>(std::min<std::uint64_t>(precision, 255)) & 0xFF;
    unsigned decimals = static_cast<unsigned>(scale) & 0xFF;
    if (digits == 0) {
        digits = 18;
        decimals = 4;
    }
    // Floating-point columns report no scale; with 0 decimals every value
    // would be rounded to a whole number.
    // The decimals added take room of their own, so that a value with as
    // many whole digits as the precision still fits.
    unsigned added = 0;
    if (floating && decimals == 0)
        decimals = added = 4;
    const unsigned length = digits + 1 + (decimals > 0 ? 1 : 0) + added;
    // A wider number than the length byte holds would wrap to a tiny field.
    field.m_length = static_cast<std::uint8_t>(std::min(length, 255u));
    field.m_decimals = static_cast<std::uint8_t>(decimals);
}

} // namespace

const DBFColumnType* FindDBFColumnType(short sqlType)
{
    for (const DBFColumnType& row : kColumnTypes)
        if (row.sqlType == sqlType)
            return &row;
    return nullptr;
}

bool DBFFieldFromColumn(const char* name, short sqlType, std::uint64_t precision, short scale,
                        std::uint32_t offset, CFieldDBF& field)
{
    field = CFieldDBF{};
    const std::size_t size = name ? std::strlen(name) : 0;
    const std::size_t n = winapi::Utf8CutBytes(std::string_view(name, size), 9);
    if (n)
        std::memcpy(field.m_name, name, n);
    field.m_offset = offset;

    const DBFColumnType* column = FindDBFColumnType(sqlType);
    if (!column)
        return false;
    field.m_type = column->type;
    switch (column->length) {
    case Length::Fixed:
        field.m_length = column->fixed;
        break;
    case Length::Characters:
        // The precision counts characters; the file holds their UTF-8
        // bytes, up to 4 each.
        field.m_length = static_cast<std::uint8_t>(
            std::clamp<std::uint64_t>(std::min<std::uint64_t>(precision, 255) * 4, 1, 255));
        break;
    case Length::Digits:
    case Length::FloatDigits:
        SetDigits(field, precision, scale, column->length == Length::FloatDigits);
        break;
    }
    return true;
}
