/*
 * Record field exchange for the member kinds the stock routines lack: 8-byte integers, GUIDs,
 * std::string and std::u16string text, fixed char and char16_t text buffers, and byte vectors.
 * Most routines get the field's 1-based number and its length buffer from Begin, then act on the
 * exchange's operation: binding a column or parameter, fixing up a fetched value, marking the
 * field dirty or null, and copying the value to and from the per-field cache that MarkForUpdate
 * compares against. A member keeps its NULL as a form of the value itself (a marker value, an
 * empty text, a one-byte vector), which Fixup writes on a NULL fetch and MarkForAddNew and
 * MarkForUpdate read back into the null status. Operations a routine does not handle go to the
 * exchange's Default.
 */
#include "odbc/data/core/rfx.h"

#include "afx/rfxfixed.h"
#include "winapi/text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// IsFieldType tells whether this member belongs to the kind of field, column or parameter, that
// the current pass works on, and gives its 1-based number n. The length buffer is looked up by n -
// 1 within that kind.
bool Begin(CFieldExchange* pFX, UINT& n, SQLLEN*& length)
{
    if (!pFX->IsFieldType(&n))
        return false;
    length = pFX->m_prs->GetFieldLengthBuffer(n - 1, static_cast<int>(pFX->m_nFieldType));
    return true;
}

// A member is meant when the exchange names it, or when it names none and the pass is over output
// columns, which then applies to every column.
bool Addressed(const CFieldExchange* pFX, const void* pv)
{
    return (pFX->m_pvField == nullptr && pFX->m_nFieldType == CFieldExchange::outputColumn) ||
           pFX->m_pvField == pv;
}

// Each cache is freed with the delete form that matched its allocation: FreeBlock for single
// objects, FreeArray for buffers made with new[].
template <class T>
void FreeBlock(void* p)
{
    delete static_cast<T*>(p);
}

template <class T>
void FreeArray(void* p)
{
    delete[] static_cast<T*>(p);
}

template <class T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void MarkDirtyIf(CFieldExchange* pFX, UINT n, const void* pv, bool dirty)
{
    // Sets the dirty status when asked, then reports back through m_bField. m_bField is only ever
    // set to TRUE here, so a pass over all members ends TRUE if any of them is dirty.
    if (dirty)
        pFX->m_prs->SetDirtyFieldStatus(n - 1);
    if ((pFX->m_pvField == nullptr || pFX->m_pvField == pv) && pFX->m_prs->IsFieldStatusDirty(n - 1))
        pFX->m_bField = TRUE;
}

// MarkForUpdate after the null status is set: dirty when that status differs
// from the cached one, or when a value that is not null differs from its cache.
template <class DiffersFromCache>
void MarkDirtyAgainstCache(CFieldExchange* pFX, UINT n, const void* pv, DiffersFromCache differs)
{
    CRecordset* prs = pFX->m_prs;
    CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
    bool nowNull = prs->IsFieldStatusNull(n - 1);
    bool dirty;
    // For example: cached NULL and now "abc" is dirty; cached "abc" and now "abc" is not; cached
    // "abc" and now NULL is dirty.
    if (info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL)
        dirty = !nowNull;
    else
        dirty = nowNull || info.m_pvDataCache == nullptr || differs(info.m_pvDataCache);
    MarkDirtyIf(pFX, n, pv, dirty);
}

void MarkAddedIf(CRecordset* prs, UINT n, bool notNull)
{
    // Only a member not in its null form becomes dirty and non-null. Others keep whatever status
    // they had.
    if (notNull) {
        prs->SetDirtyFieldStatus(n - 1);
        prs->ClearNullFieldStatus(n - 1);
    }
}

// MarkForUpdate of a member whose null form is its empty value.
void SetNullStatus(CRecordset* prs, UINT n, bool null)
{
    if (null)
        prs->SetNullFieldStatus(n - 1);
    else
        prs->ClearNullFieldStatus(n - 1);
}

// Fixup: true when the column came back null, its null status then set;
// the caller gives the member its null form.
bool FetchedNull(CRecordset* prs, UINT n, const SQLLEN* length)
{
    // Only the length buffer tells NULL apart; the member's bytes after a NULL fetch are no value,
    // hence the caller writes the null form.
    if (*length != SQL_NULL_DATA)
        return false;
    prs->SetNullFieldStatus(n - 1);
    return true;
}

// Binds data, bytes long, as column n's buffer; key is the member the
// recordset finds the field by.
void BindColumn(CFieldExchange* pFX, UINT n, int nCType, void* data, SQLLEN bytes, SQLLEN* length, void* key)
{
    CRecordset* prs = pFX->m_prs;
    // The driver writes into data and length on every fetch, so both must stay valid as long as
    // the binding lasts.
    RETCODE rc =
        SQLBindCol(pFX->m_hstmt, static_cast<SQLUSMALLINT>(n), static_cast<SQLSMALLINT>(nCType), data, bytes, length);
    if (!prs->Check(rc))
        prs->ThrowDBException(rc);
    prs->m_mapFieldIndex[key] = n;
}

// Binds a text buffer of bytes as parameter n, a null one when its status
// says so; key is the member the recordset finds the parameter by.
void BindTextParam(CFieldExchange* pFX, UINT n, int nCType, int nColumnType, SQLULEN columnSize, short nScale,
                   void* data, SQLLEN bytes, SQLLEN* length, void* key)
{
    CRecordset* prs = pFX->m_prs;
    *length = prs->IsParamStatusNull(n - 1) ? SQL_NULL_DATA : SQL_NTS;
    // SQL_NTS makes the driver read the text up to its terminator. The exchange's field type is
    // passed as the parameter's direction.
    RETCODE rc = SQLBindParameter(pFX->m_hstmt, static_cast<SQLUSMALLINT>(n),
                                  static_cast<SQLSMALLINT>(pFX->m_nFieldType), static_cast<SQLSMALLINT>(nCType),
                                  static_cast<SQLSMALLINT>(nColumnType), columnSize, nScale, data, bytes, length);
    if (!prs->Check(rc))
        prs->ThrowDBException(rc, pFX->m_hstmt);
    prs->m_mapParamIndex[key] = n;
}

// SetFieldNull for the member at pv; makeNull gives the member its null form.
template <class MakeNull>
void ExchangeNullStatus(CFieldExchange* pFX, UINT n, const void* pv, SQLLEN* length, SQLLEN notNullLength,
                        MakeNull makeNull)
{
    if (!Addressed(pFX, pv))
        return;
    CRecordset* prs = pFX->m_prs;
    // Here m_bField carries the request. TRUE sets the field null and gives the member its null
    // form; FALSE clears the null status and restores the length a bound value needs, its byte
    // size or SQL_NTS for text.
    if (pFX->m_bField) {
        prs->SetNullFieldStatus(n - 1);
        makeNull();
        *length = SQL_NULL_DATA;
    } else {
        prs->ClearNullFieldStatus(n - 1);
        *length = notNullLength;
    }
}

template <class T>
void AllocBlockCache(CRecordset* prs, UINT n, int nCacheType)
{
    CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
    // The type is set on every pass, but the cache is made only once, so a repeated AllocCache
    // keeps a stored value. FreeBlock<T> later deletes it as a T.
    info.m_nDataType = nCacheType;
    if (info.m_pvDataCache == nullptr) {
        info.m_pvDataCache = new T{};
        info.m_pfnFreeCache = &FreeBlock<T>;
    }
}

// A field whose cache is a block of its own type (8-byte integers, GUIDs).
template <class T>
void RfxBlock(CFieldExchange* pFX, const char* szName, T& value, const T& marker, int nCType,
              SQLULEN cbPrecision, int nCacheType)
{
    UINT n = 0;
    SQLLEN* length = nullptr;
    if (!Begin(pFX, n, length))
        return;
    CRecordset* prs = pFX->m_prs;
    switch (pFX->m_nOperation) {
    case CFieldExchange::Fixup:
        // A NULL fetch writes the marker into the member, so a value equal to the marker then
        // reads as null for AddNew and update.
        if (FetchedNull(prs, n, length))
            value = marker;
        return;
    case CFieldExchange::MarkForAddNew: MarkAddedIf(prs, n, !SameBytes(value, marker)); return;
    case CFieldExchange::MarkForUpdate:
        // Only clears: a member equal to the marker leaves the null status as SetFieldNull or
        // Fixup set it.
        if (!SameBytes(value, marker))
            prs->ClearNullFieldStatus(n - 1);
        MarkDirtyAgainstCache(pFX, n, &value,
                              [&](void* cache) { return !AfxCompareValueByRefEx(&value, cache, nCacheType); });
        return;
    case CFieldExchange::SetFieldNull:
        ExchangeNullStatus(pFX, n, &value, length, sizeof(T), [&] { value = marker; });
        return;
    case CFieldExchange::StoreField: AfxStoreFieldEx(*prs, n, &value); return;
    case CFieldExchange::LoadField: AfxLoadFieldEx(*prs, n, &value, length); return;
    case CFieldExchange::AllocCache: AllocBlockCache<T>(prs, n, nCacheType); return;
    // Other operations, binding among them, go to Default with the size of T and the given
    // precision.
    default: pFX->Default(szName, &value, length, nCType, sizeof(T), cbPrecision);
    }
}

// The text buffer size, in units, for column nField: from the column's
// precision and type, else nMaxLength. With utf8Room the sizes count
// characters and the result allows 4 bytes for each (a string member can
// grow); a caller's fixed buffer is counted in units as it is.
SQLULEN TextBufferUnits(CFieldExchange* pFX, UINT nField, int nMaxLength, bool utf8Room)
{
    SQLULEN size = 0;
    const CODBCFieldInfo* infos = pFX->m_prs->GetODBCFieldInfos();
    // Field infos cover only the columns the result described; for a field beyond them only
    // nMaxLength counts.
    if (infos != nullptr && static_cast<short>(nField) <= pFX->m_prs->GetODBCFieldCount()) {
        const CODBCFieldInfo& info = infos[nField - 1];
        size = info.m_nPrecision;
        switch (info.m_nSQLType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR: break;
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_INTEGER:
        case SQL_SMALLINT: size += 1; break;
        case SQL_NUMERIC:
        case SQL_DECIMAL: size += 2; break;
        default: size += 10; break;
        }
    }
    SQLULEN max = nMaxLength > 0 ? static_cast<SQLULEN>(nMaxLength) : 0;
    // For example, with nMaxLength 4000, precision 1000 gives 1000 and precision 5000 gives 4000.
    // With nMaxLength 255, a VARCHAR of precision 50 gives 255, since any size under 256 is
    // replaced, and an INTEGER of precision 10 gives 11, then 255. With utf8Room, 1000 and 255
    // become 4000 and 1020.
    if (size == 0 || size > max || size < 256)
        size = max;
    if (utf8Room)
        size *= 4;
    // Beyond 0x7FFFFFFE / 2 units, the byte size of a two-byte-unit buffer would pass 0x7FFFFFFE,
    // so a memory exception is thrown instead.
    if (size > 0x7FFFFFFE / 2)
        AfxThrowMemoryException();
    return size;
}

template <class Unit>
std::size_t UnitLength(const Unit* text, std::size_t max)
{
    std::size_t n = 0;
    // Stops at the first zero or at max, whichever comes first, like a bounded strlen over units.
    while (n < max && text[n] != Unit(0))
        ++n;
    return n;
}

// Units of a fetched text that fit whole characters.
template <class Unit>
std::size_t FetchedUnits(const Unit* text, SQLLEN indicator, std::size_t room)
{
    std::size_t units = 0;
    // The indicator is used only when it fits the buffer. For SQL_NO_TOTAL, a negative value or a
    // longer text, the length is found by scanning for the zero, then cut back to whole
    // characters. For example, indicator 10 in a 20-unit char buffer gives 10 units; indicator 10
    // for char16_t gives 5.
    if (indicator == SQL_NO_TOTAL || indicator < 0 ||
        static_cast<std::size_t>(indicator) > room * sizeof(Unit)) {
        units = UnitLength(text, room);
        if constexpr (sizeof(Unit) == 1) {
            units = AfxUtf8CutLength(reinterpret_cast<const char*>(text), units);
        } else if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] < 0xDC00) {
            --units; // half a surrogate pair
        }
    } else {
        units = static_cast<std::size_t>(indicator) / sizeof(Unit);
    }
    return units;
}

template <class Unit>
void StripTrailingBlanks(CFieldExchange* pFX, Unit* text, std::size_t& units)
{
    // Blanks are stripped only when the database is set to strip trailing spaces; otherwise they
    // are kept.
    if (pFX->m_prs->m_pDatabase == nullptr || !pFX->m_prs->m_pDatabase->m_bStripTrailingSpaces)
        return;
    while (units > 0 && text[units - 1] == Unit(' '))
        --units;
}

template <class Str>
void RfxTextString(CFieldExchange* pFX, const char* szName, Str& value, int nMaxLength, int nColumnType,
                   short nScale, int nCType, int nCacheType)
{
    using Unit = typename Str::value_type;
    const SQLLEN unit = sizeof(Unit);
    UINT n = 0;
    SQLLEN* length = nullptr;
    if (!Begin(pFX, n, length))
        return;
    CRecordset* prs = pFX->m_prs;
    switch (pFX->m_nOperation) {
    case CFieldExchange::BindParam:
    case CFieldExchange::RebindParam: {
        // Only parameters that are not input-only are grown, and never shrunk: they get nMaxLength
        // units so the driver can write back into them.
        if (pFX->m_nFieldType != CFieldExchange::inputParam && value.size() < static_cast<std::size_t>(nMaxLength))
            value.resize(static_cast<std::size_t>(nMaxLength)); // room for what the driver returns
        // The column size is the largest of nMaxLength, the text's length and 1, so an empty input
        // text still binds with size 1. The buffer length counts the terminator, size() + 1 units.
        SQLULEN columnSize = std::max<SQLULEN>({static_cast<SQLULEN>(std::max(nMaxLength, 0)), value.size(), 1});
        BindTextParam(pFX, n, nCType, nColumnType, columnSize, nScale, value.data(),
                      static_cast<SQLLEN>(value.size() + 1) * unit, length, &value);
        return;
    }
    case CFieldExchange::BindFieldToColumn: {
        SQLULEN units = TextBufferUnits(pFX, n, nMaxLength, unit == 1);
        // One unit more than the text room holds the driver's zero. For example, 1020 units for
        // char give a 1021-byte buffer; 255 units for char16_t give 256 units, or 512 bytes.
        value.resize(static_cast<std::size_t>(units) + 1);
        BindColumn(pFX, n, nCType, value.data(), static_cast<SQLLEN>(units + 1) * unit, length, &value);
        return;
    }
    case CFieldExchange::Fixup: {
        if (FetchedNull(prs, n, length)) {
            value.clear();
            return;
        }
        // The bound string's last unit is the terminator slot, so it does not count as room.
        std::size_t room = value.empty() ? 0 : value.size() - 1;
        std::size_t units = FetchedUnits(value.data(), *length, room);
        // The buffer allows four bytes a character, so a longer text of
        // shorter characters fits whole; the limit counts characters.
        if constexpr (sizeof(Unit) == 1)
            units = winapi::Utf8Left(std::string_view(value.data(), units),
                                     TextBufferUnits(pFX, n, nMaxLength, false))
                        .size();
        StripTrailingBlanks(pFX, value.data(), units);
        // The string is shrunk to the text kept, and the length buffer is set to its bytes for
        // later exchanges.
        value.resize(units);
        *length = static_cast<SQLLEN>(units) * unit;
        return;
    }
    case CFieldExchange::MarkForAddNew: MarkAddedIf(prs, n, !value.empty()); return;
    case CFieldExchange::MarkForUpdate:
        SetNullStatus(prs, n, value.empty());
        // The cache holds a Str, so a plain comparison tells whether the text changed since
        // StoreField.
        MarkDirtyAgainstCache(pFX, n, &value, [&](void* cache) { return *static_cast<Str*>(cache) != value; });
        return;
    case CFieldExchange::SetFieldNull:
        ExchangeNullStatus(pFX, n, &value, length, SQL_NTS, [&] { value.clear(); });
        return;
    case CFieldExchange::StoreField: {
        CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
        // StoreField saves the status with the value, and LoadField restores both. A null field's
        // cache keeps its old text, which goes unused while the status says null.
        info.m_bStatus = prs->GetFieldStatus(n - 1);
        if (!(info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL) && info.m_pvDataCache != nullptr)
            *static_cast<Str*>(info.m_pvDataCache) = value;
        return;
    }
    case CFieldExchange::LoadField: {
        CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
        prs->SetFieldStatus(n - 1, info.m_bStatus);
        if (info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL) {
            *length = SQL_NULL_DATA;
        } else if (info.m_pvDataCache != nullptr) {
            value = *static_cast<Str*>(info.m_pvDataCache);
            *length = static_cast<SQLLEN>(value.size()) * unit;
        }
        return;
    }
    case CFieldExchange::AllocCache: AllocBlockCache<Str>(prs, n, nCacheType); return;
    default:
        // Default gets the bytes of the current text, and nMaxLength as its precision.
        pFX->Default(szName, value.data(), length, nCType, value.size() * unit, static_cast<SQLULEN>(nMaxLength));
    }
}

template <class Unit>
void RfxTextBuffer(CFieldExchange* pFX, const char* szName, Unit* value, int nMaxLength, int nColumnType,
                   short nScale, int nCType, int nCacheType)
{
    const SQLLEN unit = sizeof(Unit);
    if (value == nullptr || nMaxLength <= 0)
        AfxThrowInvalidArgException();
    // capacity counts units without the terminator. Every write below stays within capacity + 1
    // units, so the caller's buffer must hold nMaxLength + 1.
    std::size_t capacity = static_cast<std::size_t>(nMaxLength);
    UINT n = 0;
    SQLLEN* length = nullptr;
    if (!Begin(pFX, n, length))
        return;
    CRecordset* prs = pFX->m_prs;
    switch (pFX->m_nOperation) {
    case CFieldExchange::BindParam:
    case CFieldExchange::RebindParam:
        BindTextParam(pFX, n, nCType, nColumnType, capacity, nScale, value, static_cast<SQLLEN>(capacity + 1) * unit,
                      length, value);
        return;
    case CFieldExchange::BindFieldToColumn: {
        // Without utf8Room, TextBufferUnits never returns more than nMaxLength, so value[units]
        // lies within the buffer.
        SQLULEN units = TextBufferUnits(pFX, n, nMaxLength, false);
        value[units] = Unit(0);
        BindColumn(pFX, n, nCType, value, static_cast<SQLLEN>(units + 1) * unit, length, value);
        return;
    }
    case CFieldExchange::Fixup: {
        if (FetchedNull(prs, n, length)) {
            value[0] = Unit(0);
            return;
        }
        // Room is measured as the buffer was bound, so the scan for a cut text stops inside the
        // buffer.
        std::size_t units = FetchedUnits(value, *length, TextBufferUnits(pFX, n, nMaxLength, false));
        StripTrailingBlanks(pFX, value, units);
        value[units] = Unit(0);
        *length = static_cast<SQLLEN>(units) * unit;
        return;
    }
    case CFieldExchange::MarkForAddNew: MarkAddedIf(prs, n, value[0] != Unit(0)); return;
    case CFieldExchange::MarkForUpdate:
        SetNullStatus(prs, n, value[0] == Unit(0));
        MarkDirtyAgainstCache(pFX, n, value, [&](void* cache) {
            const Unit* cached = static_cast<const Unit*>(cache);
            std::size_t a = UnitLength(value, capacity);
            // Compares lengths first, then bytes, with each text counted up to capacity units.
            return a != UnitLength(cached, capacity) || std::memcmp(value, cached, a * sizeof(Unit)) != 0;
        });
        return;
    case CFieldExchange::SetFieldNull:
        ExchangeNullStatus(pFX, n, value, length, SQL_NTS, [&] { value[0] = Unit(0); });
        return;
    case CFieldExchange::StoreField: {
        CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
        info.m_bStatus = prs->GetFieldStatus(n - 1);
        if (!(info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL) && info.m_pvDataCache != nullptr) {
            std::size_t units = UnitLength(value, capacity);
            // The cache is the capacity + 1 unit array made by AllocCache, so a copy of at most
            // capacity units plus its zero fits.
            std::memcpy(info.m_pvDataCache, value, units * sizeof(Unit));
            static_cast<Unit*>(info.m_pvDataCache)[units] = Unit(0);
        }
        return;
    }
    case CFieldExchange::LoadField: {
        CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
        prs->SetFieldStatus(n - 1, info.m_bStatus);
        if (info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL) {
            *length = SQL_NULL_DATA;
        } else if (info.m_pvDataCache != nullptr) {
            std::size_t units = UnitLength(static_cast<const Unit*>(info.m_pvDataCache), capacity);
            std::memcpy(value, info.m_pvDataCache, units * sizeof(Unit));
            value[units] = Unit(0);
            *length = static_cast<SQLLEN>(units) * unit;
        }
        return;
    }
    case CFieldExchange::AllocCache: {
        CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
        info.m_nDataType = nCacheType;
        if (info.m_pvDataCache == nullptr) {
            // The () zero-fills the array, so the cached text starts empty. FreeArray later frees
            // it with delete[].
            info.m_pvDataCache = new Unit[capacity + 1]();
            info.m_pfnFreeCache = &FreeArray<Unit>;
        }
        return;
    }
    default:
        pFX->Default(szName, value, length, nCType, UnitLength(value, capacity) * sizeof(Unit), capacity);
    }
}

// The one-byte vector that stands for NULL in a binary member. Fixup writes it for a NULL column,
// and a member equal to it, even a real one-byte value that matches, counts as null for AddNew and
// update.
const std::vector<std::uint8_t> kBinaryNullMarker{255};

} // namespace

void RFX_Short(CFieldExchange* pFX, const char* szName, short& value)
{
    AfxRFXFixed<short>(pFX, szName, value, AFX_RFX_SHORT_PSEUDO_NULL, SQL_C_SHORT, sizeof(short), 5, AFX_RFX_INT);
}

void RFX_Int64(CFieldExchange* pFX, const char* szName, std::int64_t& value)
{
    // The int64 pseudo-null is the marker, and 22 is the precision passed to Default.
    RfxBlock<std::int64_t>(pFX, szName, value, AFX_RFX_INT64_PSEUDO_NULL, SQL_C_SBIGINT, 22,
                           AFX_RFX_INT64_OR_WTEXT);
}

void RFX_GUID(CFieldExchange* pFX, const char* szName, GUID& value)
{
    RfxBlock<GUID>(pFX, szName, value, GUID{}, SQL_C_GUID, 40, AFX_RFX_GUID_OR_TEXT);
}

void RFX_Text_Ntv(CFieldExchange* pFX, const char* szName, std::string& value, int nMaxLength, int nColumnType,
                  short nScale)
{
    // Within RfxTextString the cache type only tags the cache; storing, loading and comparing work
    // on the Str itself.
    RfxTextString(pFX, szName, value, nMaxLength, nColumnType, nScale, SQL_C_CHAR, AFX_RFX_GUID_OR_TEXT);
}

void RFX_Text_Ntv(CFieldExchange* pFX, const char* szName, std::u16string& value, int nMaxLength,
                  int nColumnType, short nScale)
{
    RfxTextString(pFX, szName, value, nMaxLength, nColumnType, nScale, SQL_C_WCHAR, AFX_RFX_INT64_OR_WTEXT);
}

void RFX_Text_Ntv(CFieldExchange* pFX, const char* szName, char* value, int nMaxLength, int nColumnType,
                  short nScale)
{
    RfxTextBuffer(pFX, szName, value, nMaxLength, nColumnType, nScale, SQL_C_CHAR, AFX_RFX_TEXT_BUFFER);
}

void RFX_Text_Ntv(CFieldExchange* pFX, const char* szName, char16_t* value, int nMaxLength, int nColumnType,
                  short nScale)
{
    RfxTextBuffer(pFX, szName, value, nMaxLength, nColumnType, nScale, SQL_C_WCHAR, AFX_RFX_WTEXT_BUFFER);
}

void RFX_Binary_Ntv(CFieldExchange* pFX, const char* szName, std::vector<std::uint8_t>& value, int nMaxLength)
{
    UINT n = 0;
    SQLLEN* length = nullptr;
    if (!Begin(pFX, n, length))
        return;
    CRecordset* prs = pFX->m_prs;
    switch (pFX->m_nOperation) {
    case CFieldExchange::BindFieldToColumn: {
        SQLULEN size = 0;
        const CODBCFieldInfo* infos = prs->GetODBCFieldInfos();
        if (infos != nullptr && static_cast<short>(n) <= prs->GetODBCFieldCount())
            size = infos[n - 1].m_nPrecision;
        // The bound size is the column's precision capped at nMaxLength, but at least 1. For
        // example, VARBINARY(16) with nMaxLength 255 binds 16 bytes, and precision 0 with
        // nMaxLength 0 binds 1.
        if (size == 0 || size > static_cast<SQLULEN>(std::max(nMaxLength, 1)))
            size = static_cast<SQLULEN>(std::max(nMaxLength, 1));
        // There is no terminator slot: binary data is bound at its full size.
        value.resize(static_cast<std::size_t>(size));
        BindColumn(pFX, n, SQL_C_BINARY, value.data(), static_cast<SQLLEN>(size), length, &value);
        return;
    }
    case CFieldExchange::Fixup:
        if (FetchedNull(prs, n, length)) {
            value = kBinaryNullMarker;
            return;
        }
        // A value longer than the bound buffer would arrive cut: refuse it,
        // as the database error callers of a fetch catch.
        if (*length < 0 || static_cast<std::size_t>(*length) > value.size()) {
            CDBException e(SQL_ERROR);
            e.m_strError = std::string("Column ") + (szName ? szName : "") + ": the value (" +
                           (*length < 0 ? std::string("of unknown size") : std::to_string(*length) + " bytes") +
                           ") is longer than the " + std::to_string(value.size()) + " bytes read for it";
            throw e;
        }
        value.resize(static_cast<std::size_t>(*length));
        return;
    case CFieldExchange::MarkForAddNew: MarkAddedIf(prs, n, value != kBinaryNullMarker); return;
    case CFieldExchange::MarkForUpdate:
        SetNullStatus(prs, n, value == kBinaryNullMarker);
        // The null status is set from the marker, and change detection is left to Default with the
        // vector's own bytes.
        pFX->Default(szName, &value, length, SQL_C_BINARY, value.size(), value.size());
        return;
    case CFieldExchange::SetFieldNull:
        ExchangeNullStatus(pFX, n, &value, length, static_cast<SQLLEN>(value.size()),
                           [&] { value = kBinaryNullMarker; });
        return;
    case CFieldExchange::StoreField: AfxStoreField(*prs, n, &value); return;
    case CFieldExchange::LoadField: AfxLoadField(*prs, n, &value, length); return;
    case CFieldExchange::AllocCache: AllocBlockCache<std::vector<std::uint8_t>>(prs, n, AFX_RFX_BINARY); return;
    default: {
        // The static byte gives Default a valid address when the vector is empty.
        static std::uint8_t empty = 0;
        pFX->Default(szName, value.empty() ? &empty : value.data(), length, SQL_C_BINARY, value.size(),
                     value.size());
    }
    }
}

void RFX_Short_Bulk(CFieldExchange* pFX, const char* szName, short** prgValues, SQLLEN** prgLengths)
{
    // The bulk forms pass only each kind's C type and element size to AfxRFXBulkArrays.
    AfxRFXBulkArrays(pFX, szName, prgValues, prgLengths, SQL_C_SHORT, sizeof(short));
}

void RFX_Int64_Bulk(CFieldExchange* pFX, const char* szName, std::int64_t** prgValues, SQLLEN** prgLengths)
{
    AfxRFXBulkArrays(pFX, szName, prgValues, prgLengths, SQL_C_SBIGINT, sizeof(std::int64_t));
}

void RFX_GUID_Bulk(CFieldExchange* pFX, const char* szName, GUID** prgValues, SQLLEN** prgLengths)
{
    AfxRFXBulkArrays(pFX, szName, prgValues, prgLengths, SQL_C_GUID, sizeof(GUID));
}

void AfxStoreFieldEx(CRecordset& rs, UINT nField, void* pv)
{
    // Storing and loading go through AfxCopyValueByRefEx, so the two extra cache types are copied
    // too.
    AfxStoreFieldCopying(rs, nField, pv, &AfxCopyValueByRefEx);
}

void AfxLoadFieldEx(CRecordset& rs, UINT nField, void* pv, SQLLEN* plLength)
{
    AfxLoadFieldCopying(rs, nField, pv, plLength, &AfxCopyValueByRefEx);
}

int AfxCompareValueByRefEx(void* pvData, void* pvCache, int nDataType)
{
    // Returns nonzero when the values are equal, not an order. The two extra types compare raw 8
    // or 16 bytes, the sizes of an int64 and a GUID; all others go to AfxCompareValueByRef.
    if (nDataType == AFX_RFX_INT64_OR_WTEXT)
        return std::memcmp(pvData, pvCache, 8) == 0;
    if (nDataType == AFX_RFX_GUID_OR_TEXT)
        return std::memcmp(pvData, pvCache, 16) == 0;
    return AfxCompareValueByRef(pvData, pvCache, nDataType);
}

void AfxCopyValueByRefEx(void* pvSrc, void* pvDest, SQLLEN* plLength, int nDataType)
{
    // Copies raw 8 or 16 bytes and sets the length to that count; other types are left to
    // AfxCopyValueByRef.
    if (nDataType == AFX_RFX_INT64_OR_WTEXT) {
        std::memcpy(pvDest, pvSrc, 8);
        *plLength = 8;
    } else if (nDataType == AFX_RFX_GUID_OR_TEXT) {
        std::memcpy(pvDest, pvSrc, 16);
        *plLength = 16;
    } else {
        AfxCopyValueByRef(pvSrc, pvDest, plLength, nDataType);
    }
}
