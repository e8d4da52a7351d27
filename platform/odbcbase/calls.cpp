/*
 * Converts text between UTF-8 and the driver's UTF-16, and sends statements and SQLGetInfo text
 * queries to either the narrow or the wide ODBC entry point. The narrow path passes the UTF-8
 * bytes unchanged, and the wide path converts on the way in and on the way out.
 */
#include "odbcbase/calls.h"

#include "winapi/text.h"

#include <string_view>

namespace odbcbase {

std::string ToUtf8(const SQLWCHAR* text, std::size_t length)
{
    return winapi::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string ToUtf8(const SQLWCHAR* text)
{
    // Counts UTF-16 code units up to the terminating 0, so `text` must be 0-terminated.
    std::size_t length = 0;
    while (text[length])
        ++length;
    return ToUtf8(text, length);
}

std::u16string ToWide(const std::string& text) { return winapi::Utf8ToUtf16(text); }

SQLRETURN ExecDirect(SQLHSTMT stmt, const std::string& sql, bool narrow)
{
    if (narrow) {
        std::string text = sql;
        return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    }
    // The length passed is in UTF-16 code units, not bytes: "é" is 2 UTF-8 bytes but 1 unit.
    std::u16string text = ToWide(sql);
    return SQLExecDirectW(stmt, WideArg(text), static_cast<SQLINTEGER>(text.size()));
}

std::string InfoText(SQLHDBC dbc, SQLUSMALLINT info, bool narrow)
{
    SQLSMALLINT length = 0;
    if (narrow) {
        char text[256] = {};
        // Passing one byte less than the array keeps the last byte 0, so the return reads to a
        // terminator even when the driver truncates.
        if (!Succeeded(SQLGetInfo(dbc, info, text, sizeof text - 1, &length)))
            return {};
        return text;
    }
    SQLWCHAR text[256] = {};
    // The wide call takes its buffer length in bytes; one SQLWCHAR is held back for the
    // terminator.
    if (!Succeeded(SQLGetInfoW(dbc, info, text, sizeof text - sizeof(SQLWCHAR), &length)))
        return {};
    return ToUtf8(text);
}

} // namespace odbcbase
