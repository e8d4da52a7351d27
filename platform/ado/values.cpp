/*
 * Implements the ado value layer over plain C++ storage: one-dimensional byte SAFEARRAYs allocated
 * with new, a _variant_t that holds integers, doubles, text or byte arrays and converts between
 * them, the _com_error that carries an HRESULT with diagnostic records, and SQL dialect helpers
 * chosen from a DBMS name. A _variant_t owns its array whenever VT_ARRAY is set in vt. Copies
 * duplicate the array, moves hand it over and leave the source VT_EMPTY, and Clear destroys it.
 * Conversions that cannot represent a value throw _com_error with DISP_E_TYPEMISMATCH or
 * DISP_E_OVERFLOW. The ValueOr helpers return the caller's fallback for NULL or EMPTY before
 * converting.
 */
#include "ado/ado.h"
#include "odbcbase/engine.h"

#include "winapi/text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace ado {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, unsigned dims, const SAFEARRAYBOUND* bounds)
{
    // Only one-dimensional byte arrays are supported. Any other request returns null, as does a
    // failed allocation, so callers must check the result.
    if (vt != VT_UI1 || dims != 1 || !bounds)
        return nullptr;
    // Value-initialisation leaves pvData null and cLocks zero, and a zero-length array keeps that
    // null data pointer.
    auto* array = new (std::nothrow) SAFEARRAY{};
    if (!array)
        return nullptr;
    array->cDims = 1;
    array->cbElements = 1;
    array->rgsabound[0] = bounds[0];
    if (bounds[0].cElements > 0) {
        // The trailing () zero-fills the bytes. SafeArrayDestroy frees them with delete[] on a
        // uint8_t pointer, which matches this allocation.
        array->pvData = new (std::nothrow) std::uint8_t[bounds[0].cElements]();
        if (!array->pvData) {
            delete array;
            return nullptr;
        }
    }
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    // Null is accepted, so Clear can pass the null parray of an empty array variant.
    if (!array)
        return S_OK;
    delete[] static_cast<std::uint8_t*>(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    // Unaccessing more often than accessing is refused, so the count never goes below zero.
    if (!array || array->cLocks == 0)
        return E_INVALIDARG;
    --array->cLocks;
    return S_OK;
}

namespace {

SAFEARRAY* CopyArray(const SAFEARRAY* array)
{
    if (!array)
        return nullptr;
    // Only the first bound is copied, which matches the single-dimension arrays SafeArrayCreate
    // makes. A null source copies to null.
    SAFEARRAYBOUND bound = array->rgsabound[0];
    SAFEARRAY* copy = SafeArrayCreate(VT_UI1, 1, &bound);
    // Allocation failure becomes std::bad_alloc because the copy constructor has no error result
    // to return.
    if (!copy)
        throw std::bad_alloc();
    if (bound.cElements)
        std::memcpy(copy->pvData, array->pvData, bound.cElements);
    return copy;
}

// Any VT_ARRAY flag means ownership. This includes the bare VT_ARRAY of EmptyArray, whose null
// parray SafeArrayDestroy accepts.
bool OwnsArray(VARTYPE vt) { return (vt & VT_ARRAY) != 0; }

std::int64_t ParseInteger(const std::string& text)
{
    // Example: " +42 " is trimmed to "+42", the plus is skipped and from_chars reads 42. "12x"
    // stops before the x and throws type mismatch, and blank text also throws type mismatch.
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin < end && text[begin] == '+')
        ++begin;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
    if (begin == end || ptr != text.data() + end) {
        // Out-of-range digits count as overflow even when trailing characters follow them.
        if (ec == std::errc::result_out_of_range)
            throw _com_error(DISP_E_OVERFLOW);
        throw _com_error(DISP_E_TYPEMISMATCH);
    }
    // from_chars also reports out of range after consuming the whole text, as with
    // "99999999999999999999", and that case arrives here.
    if (ec == std::errc::result_out_of_range)
        throw _com_error(DISP_E_OVERFLOW);
    return value;
}

} // namespace

std::size_t _bstr_t::length() const
{
    // The count comes from winapi::Utf8Length over the stored text, not from the byte size of
    // m_text.
    return winapi::Utf8Length(m_text);
}

_variant_t::_variant_t(long value)
{
    // Values that fit in 32 bits are tagged VT_I4. Where long is 32 bits, the VT_I8 branch never
    // runs.
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
        vt = VT_I4;
    else
        vt = VT_I8;
    llVal = value;
}

// A null pointer gives empty text that is still VT_BSTR, not VT_NULL.
_variant_t::_variant_t(const char* text) : vt(VT_BSTR), m_text(text ? text : "") {}

_variant_t::_variant_t(const _variant_t& other) : vt(other.vt), m_text(other.m_text)
{
    // The array is duplicated so that each variant's Clear destroys only its own copy.
    if (OwnsArray(vt))
        parray = CopyArray(other.parray);
    else
        llVal = other.llVal;
}

_variant_t::_variant_t(_variant_t&& other) noexcept : vt(other.vt), m_text(std::move(other.m_text))
{
    llVal = other.llVal;
    // The source is reset to VT_EMPTY, so its destructor's Clear does not destroy what this object
    // took over.
    other.vt = VT_EMPTY;
    other.llVal = 0;
}

_variant_t& _variant_t::operator=(const _variant_t& other)
{
    if (this != &other) {
        // The copy is made first and then moved in. A failed array copy therefore throws before
        // *this changes.
        _variant_t copy(other);
        *this = std::move(copy);
    }
    return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& other) noexcept
{
    if (this != &other) {
        // Clear releases any array this object held before it takes over other's value.
        Clear();
        vt = other.vt;
        llVal = other.llVal;
        m_text = std::move(other.m_text);
        other.vt = VT_EMPTY;
        other.llVal = 0;
    }
    return *this;
}

_variant_t::~_variant_t() { Clear(); }

void _variant_t::Clear()
{
    if (OwnsArray(vt))
        SafeArrayDestroy(parray);
    vt = VT_EMPTY;
    llVal = 0;
    m_text.clear();
}

_variant_t _variant_t::Null()
{
    _variant_t v;
    v.vt = VT_NULL;
    return v;
}

_variant_t _variant_t::EmptyArray()
{
    _variant_t v;
    // This is VT_ARRAY with no element type and a null parray. ToBytes returns no bytes for it.
    v.vt = VT_ARRAY;
    v.parray = nullptr;
    return v;
}

_variant_t _variant_t::FromBytes(const void* data, std::size_t size)
{
    SAFEARRAYBOUND bound{static_cast<std::uint32_t>(size), 0};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (!array)
        throw std::bad_alloc();
    // A zero size makes an array with no data buffer, and skipping memcpy means data is never
    // read.
    if (size)
        std::memcpy(array->pvData, data, size);
    return _variant_t(array);
}

std::int64_t _variant_t::ToInt64() const
{
    switch (vt) {
    case VT_EMPTY:
        return 0;
    case VT_I2:
    case VT_I4:
    case VT_I8:
        return llVal;
    case VT_R8: {
        // Halves round away from zero: 2.5 becomes 3.0 and -2.5 becomes -3.0 before truncation.
        // The ±9.2e18 window stays inside the int64 range, and NaN fails both comparisons, so NaN
        // is reported as overflow.
        double rounded = dblVal < 0 ? dblVal - 0.5 : dblVal + 0.5;
        if (!(rounded >= -9.2e18 && rounded <= 9.2e18))
            throw _com_error(DISP_E_OVERFLOW);
        return static_cast<std::int64_t>(rounded);
    }
    case VT_BSTR:
        // Text is parsed strictly as an integer, so "3.7" throws type mismatch and is not rounded.
        return ParseInteger(m_text);
    default:
        throw _com_error(DISP_E_TYPEMISMATCH);
    }
}

std::int16_t _variant_t::ToShort() const
{
    std::int64_t value = ToInt64();
    // For example, 40000 throws overflow and does not wrap to a negative short.
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        throw _com_error(DISP_E_OVERFLOW);
    return static_cast<std::int16_t>(value);
}

std::int32_t _variant_t::ToLong() const
{
    std::int64_t value = ToInt64();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw _com_error(DISP_E_OVERFLOW);
    return static_cast<std::int32_t>(value);
}

double _variant_t::ToDouble() const
{
    switch (vt) {
    case VT_R8:
        return dblVal;
    case VT_BSTR: {
        char* end = nullptr;
        // strtod skips leading whitespace and the loop skips trailing whitespace, so " 1.5 " gives
        // 1.5. "1.5x" or empty text throws type mismatch.
        double value = std::strtod(m_text.c_str(), &end);
        while (end && *end && std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        if (m_text.empty() || !end || *end)
            throw _com_error(DISP_E_TYPEMISMATCH);
        return value;
    }
    default:
        // Other types go through ToInt64, so VT_EMPTY reads as 0.0 and unsupported types throw its
        // type mismatch.
        return static_cast<double>(ToInt64());
    }
}

void _variant_t::AssignText(const char* text, std::size_t bytes)
{
    // Any owned array is destroyed first, because the variant becomes text and would otherwise
    // lose track of the array.
    if (OwnsArray(vt))
        SafeArrayDestroy(parray);
    vt = VT_BSTR;
    llVal = 0;
    m_text.assign(text, bytes);
}

std::string _variant_t::ToString() &&
{
    // Only text is moved out. Other types are formatted by the const overload and leave this
    // object unchanged.
    if (vt == VT_BSTR)
        return std::move(m_text);
    return static_cast<const _variant_t&>(*this).ToString();
}

std::string _variant_t::ToString() const&
{
    switch (vt) {
    case VT_EMPTY:
        return {};
    case VT_I2:
    case VT_I4:
    case VT_I8:
        return std::to_string(llVal);
    case VT_R8: {
        char buffer[64];
        // %.15g keeps fifteen significant digits, so 0.1 prints as "0.1" and 1e20 as "1e+20".
        std::snprintf(buffer, sizeof buffer, "%.15g", dblVal);
        return buffer;
    }
    case VT_BSTR:
        return m_text;
    default:
        // VT_NULL and arrays land here and throw. ValueOr tests for NULL before calling this.
        throw _com_error(DISP_E_TYPEMISMATCH);
    }
}

std::vector<std::uint8_t> _variant_t::ToBytes() const
{
    // The bare VT_ARRAY from EmptyArray and VT_ARRAY|VT_NULL both read as no bytes. Only
    // VT_ARRAY|VT_UI1 yields data.
    if (vt == VT_ARRAY || vt == (VT_ARRAY | VT_NULL))
        return {};
    if (vt != (VT_ARRAY | VT_UI1))
        throw _com_error(DISP_E_TYPEMISMATCH);
    if (!parray)
        return {};
    auto* data = static_cast<const std::uint8_t*>(parray->pvData);
    return std::vector<std::uint8_t>(data, data + parray->rgsabound[0].cElements);
}

_com_error::_com_error(HRESULT hr, std::string description, std::string source, std::vector<DiagRecord> records)
    : m_hr(hr), m_description(std::move(description)), m_source(std::move(source)), m_records(std::move(records))
{
}

std::string _com_error::ErrorMessage() const
{
    // The listed HRESULTs map to fixed text. Any other code is formatted with eight hex digits, so
    // 0x1234 gives "Unknown error 0x00001234".
    switch (static_cast<std::uint32_t>(m_hr)) {
    case 0x80004003u: return "Invalid pointer";
    case 0x80004005u: return "Unspecified error";
    case 0x8007000Eu: return "Ran out of memory";
    case 0x80070057u: return "The parameter is incorrect.";
    case 0x80040154u: return "Class not registered";
    case 0x80020005u: return "Type mismatch.";
    case 0x8002000Au: return "Out of present range.";
    case 0x8004D00Eu: return "No transaction is active.";
    default: {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", static_cast<unsigned>(m_hr));
        return buffer;
    }
    }
}

// SqlState and NativeError read only the first diagnostic record. With no records they give an
// empty state and zero.
std::string _com_error::SqlState() const { return m_records.empty() ? std::string() : m_records.front().sqlState; }

std::int32_t _com_error::NativeError() const { return m_records.empty() ? 0 : m_records.front().nativeError; }

Dialect Dialect::FromDbmsName(const std::string& dbmsName)
{
    // odbcbase::EngineOfDbmsName decides which name is recognised. Anything else becomes Unknown,
    // whose Name and NameCollation are empty.
    switch (odbcbase::EngineOfDbmsName(dbmsName)) {
    case odbcbase::Engine::PostgreSql: return Dialect(Engine::PostgreSQL);
    case odbcbase::Engine::Sqlite: return Dialect(Engine::SQLite);
    default: return Dialect(Engine::Unknown);
    }
}

std::string Dialect::Name() const
{
    switch (m_engine) {
    case Engine::PostgreSQL: return "PostgreSQL";
    case Engine::SQLite: return "SQLite";
    default: return {};
    }
}

std::string Dialect::NameCollation() const
{
    switch (m_engine) {
    case Engine::PostgreSQL: return " COLLATE \"ru-RU-x-icu\"";
    case Engine::SQLite: return " COLLATE NOCASE";
    default: return {};
    }
}

std::string Dialect::FoldCatalogName(const std::string& name) const
{
    // Only PostgreSQL folds names, and it folds character by character to lower case, so "Orders"
    // becomes "orders".
    if (m_engine != Engine::PostgreSQL)
        return name;
    std::string folded;
    for (char c : name)
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Either SQLSTATE counts as a missing table, so callers test once for both engines.
bool Dialect::IsUndefinedTable(const std::string& sqlState) { return sqlState == "42S02" || sqlState == "42P01"; }

std::string Dialect::LastIdentityQuery(const std::string& table, const std::string& column) const
{
    // Example: table "Orders" and column "Id" give SELECT currval(pg_get_serial_sequence('orders',
    // 'id')) AS Id. The alias keeps the caller's spelling.
    if (m_engine == Engine::PostgreSQL)
        return "SELECT currval(pg_get_serial_sequence('" + FoldCatalogName(table) + "', '" +
               FoldCatalogName(column) + "')) AS " + column;
    // Every engine other than PostgreSQL, Unknown included, gets the last_insert_rowid() form.
    return "SELECT last_insert_rowid() AS " + column;
}

namespace {

bool IsNull(const _variant_t& value) { return value.vt == VT_NULL || value.vt == VT_EMPTY; }

} // namespace

std::int16_t ValueOr(const _variant_t& value, std::int16_t fallback)
{
    // Only NULL or EMPTY gives the fallback. Any other value still converts and can throw overflow
    // or type mismatch.
    return IsNull(value) ? fallback : value.ToShort();
}

std::int32_t ValueOr(const _variant_t& value, std::int32_t fallback)
{
    return IsNull(value) ? fallback : value.ToLong();
}

std::string ValueOr(const _variant_t& value, const std::string& fallback)
{
    return IsNull(value) ? fallback : value.ToString();
}

} // namespace ado
