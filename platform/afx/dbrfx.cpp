/*
 * Moves recordset member values to and from ODBC, one exchange call per field, with the
 * CFieldExchange operation code deciding the work. Default sends each single-row field to one
 * helper: bind a parameter or column, mark it dirty against the edit cache, store or restore that
 * cache, append its part of a generated statement, bind it for an update, or record it as a key.
 * AfxRFXBulkDefault does the same for bulk arrays, but only binds columns and writes names.
 * IsFieldType advances the exchange's 1-based field or parameter counter, and the helpers read
 * that counter as the current index. Small fixed values are cached in the bytes of the
 * m_pvDataCache pointer slot, while other types are copied through a pointer to their storage.
 */
#include "afx/dbcore.h"
#include "afx/rfxfixed.h"

#include "winapi/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

// Picks the SQL type that goes with a C buffer type when binding a parameter. Signed and unsigned
// variants share a target, and tiny integers widen to SQL_SMALLINT, so SQL_C_UTINYINT gives
// SQL_SMALLINT. A code not listed passes through as its own value, cast to SQLSMALLINT.
SQLSMALLINT AfxSqlTypeForCType(int nCType)
{
    switch (nCType) {
    case SQL_C_CHAR: return SQL_VARCHAR;
    case SQL_C_WCHAR: return SQL_WVARCHAR;
    case SQL_C_BINARY: return SQL_VARBINARY;
    case SQL_C_BIT: return SQL_BIT;
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_TINYINT: return SQL_SMALLINT;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT: return SQL_SMALLINT;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG: return SQL_INTEGER;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: return SQL_BIGINT;
    case SQL_C_FLOAT: return SQL_REAL;
    case SQL_C_DOUBLE: return SQL_DOUBLE;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: return SQL_TYPE_DATE;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: return SQL_TYPE_TIME;
    case SQL_C_GUID: return SQL_GUID;
    default: return static_cast<SQLSMALLINT>(nCType);
    }
}

namespace {

SQLSMALLINT SqlTypeForCType(int nCType)
{
    return AfxSqlTypeForCType(nCType);
}

// Character and binary buffers report the larger of buffer size and precision, raised to at least
// 1. For example, 40 and 30 give 40, and 0 and 0 give 1. Every other type reports its precision
// unchanged.
SQLULEN ColumnSizeFor(int nCType, SQLULEN cbValue, SQLULEN cbPrecision)
{
    if (nCType == SQL_C_CHAR || nCType == SQL_C_BINARY || nCType == SQL_C_WCHAR) {
        SQLULEN size = std::max(cbValue, cbPrecision);
        return size == 0 ? 1 : size;
    }
    return cbPrecision;
}

// A field name as generated SQL needs it. A plain identifier stays as it is,
// so that PostgreSQL folds it like the unquoted names the tables were made
// with; quoted names and expressions go in unchanged; anything else (blanks,
// other characters) is quoted.
std::string QuotedFieldName(CRecordset* prs, LPCTSTR szName)
{
    std::string name = szName != nullptr ? szName : "";
    // A name is plain only if it is non-empty, does not start with a digit and has only letters,
    // digits and underscores. So order_id stays as is, while 2col or first name get quoted, and
    // a.b passes unchanged because of the dot.
    bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (char c : name)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (plain || name.find_first_of("[]\"`().") != std::string::npos || prs->m_pDatabase == nullptr)
        return name;
    return prs->m_pDatabase->QuoteName(name);
}

void BindUpdateParam(CFieldExchange* pFX, void* pv, SQLLEN* plLength, int nCType, SQLULEN cbValue,
                     SQLULEN cbPrecision)
{
    // Each call takes the next parameter number. The order of these calls therefore has to match
    // the order of the ? markers in the statement.
    UINT n = ++pFX->m_nBoundParams;
    RETCODE rc = SQLBindParameter(pFX->m_hstmt, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT,
                                  static_cast<SQLSMALLINT>(nCType), SqlTypeForCType(nCType),
                                  ColumnSizeFor(nCType, cbValue, cbPrecision), 0, pv,
                                  static_cast<SQLLEN>(cbValue), plLength);
    if (!pFX->m_prs->Check(rc))
        pFX->m_prs->ThrowDBException(rc, pFX->m_hstmt);
}

} // namespace

// The statement handle is copied from the recordset once, here. Without a recordset it is the null
// handle.
CFieldExchange::CFieldExchange(UINT nOperation, CRecordset* prs, void* pvField)
    : m_nOperation(nOperation),
      m_prs(prs),
      m_pvField(pvField),
      m_hstmt(prs != nullptr ? prs->m_hstmt : SQL_NULL_HSTMT)
{
}

// Returns FALSE without counting when no field type is set. Otherwise it bumps the field or
// parameter counter and returns the 1-based index. Output columns take part in every operation
// except parameter binding, and parameters take part only in parameter binding. Counting past the
// recordset's declared totals throws a schema-mismatch error.
BOOL CFieldExchange::IsFieldType(UINT* pnField)
{
    if (m_nFieldType == noFieldType)
        return FALSE;
    bool param = m_nOperation == BindParam || m_nOperation == RebindParam;
    if (m_nFieldType == outputColumn) {
        *pnField = ++m_nFields;
        if (m_nFields > m_prs->m_nFields)
            m_prs->ThrowDBException(AFX_SQL_ERROR_FIELD_SCHEMA_MISMATCH);
        return !param;
    }
    *pnField = ++m_nParams;
    if (m_nParams > m_prs->m_nParams)
        m_prs->ThrowDBException(AFX_SQL_ERROR_FIELD_SCHEMA_MISMATCH);
    return param;
}

namespace {

// What one RFX call hands over: the member, its length indicator, its C type
// and its sizes.
struct ExchangedField {
    void* pv;
    SQLLEN* plLength;
    int nCType;
    // Byte size of the member's buffer, also sent as the length of a non-null value.
    SQLULEN cbValue;
    // Precision, used as the column size for non-character types.
    SQLULEN cbPrecision;
};

// The length indicator of a value to send: NULL or the member's size.
SQLLEN IndicatorOf(bool null, SQLULEN cbValue)
{
    return null ? SQL_NULL_DATA : static_cast<SQLLEN>(cbValue);
}

// The bytes a value cached by value occupies in the cache's pointer slot:
// exactly the member's, so that a 2-byte member shares a 4-byte code.
SQLULEN CachedBytes(SQLULEN cbValue)
{
    // Copies no more bytes than a pointer holds. On an 8-byte pointer, a 4-byte int copies 4 bytes
    // and a 1-byte BYTE copies 1.
    return std::min<SQLULEN>(cbValue, sizeof(void*));
}

void BindParameter(CFieldExchange& fx, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT n = fx.m_nParams;
    *f.plLength = IndicatorOf(prs->IsParamStatusNull(n - 1), f.cbValue);
    // The exchange's field type is passed directly as the ODBC input/output type of the parameter.
    RETCODE rc = SQLBindParameter(fx.m_hstmt, static_cast<SQLUSMALLINT>(n), static_cast<SQLSMALLINT>(fx.m_nFieldType),
                                  static_cast<SQLSMALLINT>(f.nCType), SqlTypeForCType(f.nCType),
                                  ColumnSizeFor(f.nCType, f.cbValue, f.cbPrecision), 0, f.pv,
                                  static_cast<SQLLEN>(f.cbValue), f.plLength);
    if (!prs->Check(rc))
        prs->ThrowDBException(rc, fx.m_hstmt);
    // Records the parameter number under the member's address so the parameter can later be found
    // by address.
    prs->m_mapParamIndex[f.pv] = n;
}

void BindColumn(CFieldExchange& fx, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT n = fx.m_nFields;
    RETCODE rc = SQLBindCol(fx.m_hstmt, static_cast<SQLUSMALLINT>(n), static_cast<SQLSMALLINT>(f.nCType), f.pv,
                            static_cast<SQLLEN>(f.cbValue), f.plLength);
    if (!prs->Check(rc))
        prs->ThrowDBException(rc, fx.m_hstmt);
    // Same address-to-number record for columns, using the 1-based column index.
    prs->m_mapFieldIndex[f.pv] = n;
}

// Whether the member differs from the value cached when the edit began.
bool ChangedSinceEdit(CRecordset& rs, UINT n, const ExchangedField& f)
{
    // Null at edit start counts as changed only if the field is now non-null. Non-null at edit
    // start and null now counts as changed. Otherwise by-value types compare the raw bytes held in
    // the pointer slot. By-reference types compare through the cache pointer, and a missing cache
    // counts as changed.
    const CFieldInfo& info = rs.m_rgFieldInfos[n - 1];
    const bool nowNull = rs.IsFieldStatusNull(n - 1);
    if (info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL)
        return !nowNull;
    if (nowNull)
        return true;
    if (AfxIsCachedByValue(info.m_nDataType))
        return std::memcmp(f.pv, &info.m_pvDataCache, CachedBytes(f.cbValue)) != 0;
    return info.m_pvDataCache == nullptr || !AfxCompareValueByRef(f.pv, info.m_pvDataCache, info.m_nDataType);
}

void MarkIfChanged(CFieldExchange& fx, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT n = fx.m_nFields;
    if (ChangedSinceEdit(*prs, n, f))
        prs->SetDirtyFieldStatus(n - 1);
    // With no particular field requested, any dirty field sets m_bField. With one requested, only
    // that member's address can set it.
    if ((fx.m_pvField == nullptr || fx.m_pvField == f.pv) && prs->IsFieldStatusDirty(n - 1))
        fx.m_bField = TRUE;
}

void CacheField(CFieldExchange& fx, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT n = fx.m_nFields;
    CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
    if (!AfxIsCachedByValue(info.m_nDataType)) {
        AfxStoreField(*prs, n, f.pv);
        return;
    }
    // The status is saved first. A null field keeps whatever bytes the slot held before.
    info.m_bStatus = prs->GetFieldStatus(n - 1);
    if (!(info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL)) {
        // Clearing the slot first leaves zeros past the member's bytes rather than leftovers from
        // an earlier value.
        info.m_pvDataCache = nullptr;
        std::memcpy(&info.m_pvDataCache, f.pv, CachedBytes(f.cbValue));
    }
}

// Undoes CacheField: it restores the saved status, then either marks the member null or copies the
// cached bytes back with a full-length indicator.
void RestoreField(CFieldExchange& fx, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT n = fx.m_nFields;
    const CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
    if (!AfxIsCachedByValue(info.m_nDataType)) {
        AfxLoadField(*prs, n, f.pv, f.plLength);
        return;
    }
    prs->SetFieldStatus(n - 1, info.m_bStatus);
    if (info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL) {
        *f.plLength = SQL_NULL_DATA;
    } else {
        std::memcpy(f.pv, &info.m_pvDataCache, CachedBytes(f.cbValue));
        *f.plLength = static_cast<SQLLEN>(f.cbValue);
    }
}

// Name, NameValue and Value: the field's part of a generated statement, its
// value bound as the next parameter where the part has a marker.
void WriteStatementPart(CFieldExchange& fx, LPCTSTR szName, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT op = fx.m_nOperation;
    // Parameters read the parameter counter, although the check below returns early for them.
    const UINT n = fx.m_nFieldType == CFieldExchange::outputColumn ? fx.m_nFields : fx.m_nParams;
    // Outside an edit, Name lists every field (the SELECT list); in one,
    // only the fields to write.
    const bool all = op == CFieldExchange::Name && prs->GetEditMode() == CRecordset::noMode;
    // Only output columns contribute. During an edit, a clean field adds nothing to any of the
    // three operations.
    if (fx.m_nFieldType != CFieldExchange::outputColumn || (!all && !prs->IsFieldStatusDirty(n - 1)))
        return;
    if (fx.m_pstr == nullptr)
        return;
    // With name price and separator ",", Name appends "price,", NameValue appends "price=?," and
    // Value appends "?,".
    if (op == CFieldExchange::Name) {
        *fx.m_pstr += QuotedFieldName(prs, szName);
    } else if (op == CFieldExchange::NameValue) {
        *fx.m_pstr += QuotedFieldName(prs, szName);
        *fx.m_pstr += "=?";
    } else {
        *fx.m_pstr += "?";
    }
    *fx.m_pstr += fx.m_lpszSeparator;
    // Each value is bound right after its ? is appended, so the parameter numbers follow the
    // markers. Name writes no markers and binds nothing.
    if (op != CFieldExchange::Name) {
        *f.plLength = IndicatorOf(prs->IsFieldStatusNull(n - 1), f.cbValue);
        BindUpdateParam(&fx, f.pv, f.plLength, f.nCType, f.cbValue, f.cbPrecision);
    }
}

// Clean columns get SQL_COLUMN_IGNORE so the driver leaves them out of the update. Dirty columns
// are bound to the member and get a null-or-size indicator.
void BindForUpdate(CFieldExchange& fx, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT n = fx.m_nFields;
    if (!prs->IsFieldStatusDirty(n - 1)) {
        *f.plLength = SQL_COLUMN_IGNORE;
        return;
    }
    RETCODE rc = SQLBindCol(prs->m_hstmt, static_cast<SQLUSMALLINT>(n), static_cast<SQLSMALLINT>(f.nCType), f.pv,
                            static_cast<SQLLEN>(f.cbValue), f.plLength);
    if (!prs->Check(rc))
        prs->ThrowDBException(rc);
    // After the binding: some drivers reset the indicator when a column is bound.
    *f.plLength = IndicatorOf(prs->IsFieldStatusNull(n - 1), f.cbValue);
}

// Only key output columns are recorded. A null key keeps empty bytes and SQL_NULL_DATA, and a
// non-null key copies cbValue raw bytes from the member.
void StoreKeyField(CFieldExchange& fx, const ExchangedField& f)
{
    CRecordset* prs = fx.m_prs;
    const UINT n = fx.m_nFields;
    if (fx.m_nFieldType != CFieldExchange::outputColumn || !prs->IsKeyField(n))
        return;
    CRecordset::KeyValue key{n, static_cast<SQLSMALLINT>(f.nCType), {}, SQL_NULL_DATA};
    if (!prs->IsFieldStatusNull(n - 1)) {
        const auto* bytes = static_cast<const std::uint8_t*>(f.pv);
        key.bytes.assign(bytes, bytes + f.cbValue);
        key.nLength = static_cast<SQLLEN>(f.cbValue);
    }
    prs->AddKeyValue(std::move(key));
}

} // namespace

// Operations not listed, such as Fixup, do nothing here.
void CFieldExchange::Default(LPCTSTR szName, void* pv, SQLLEN* plLength, int nCType, SQLULEN cbValue,
                             SQLULEN cbPrecision)
{
    const ExchangedField field{pv, plLength, nCType, cbValue, cbPrecision};
    switch (m_nOperation) {
    case BindParam:
    case RebindParam: return BindParameter(*this, field);
    case BindFieldToColumn: return BindColumn(*this, field);
    case MarkForUpdate: return MarkIfChanged(*this, field);
    case StoreField: return CacheField(*this, field);
    case LoadField: return RestoreField(*this, field);
    case Name:
    case NameValue:
    case Value: return WriteStatementPart(*this, szName, field);
    case BindFieldForUpdate: return BindForUpdate(*this, field);
    case StoreKey: return StoreKeyField(*this, field);
    case UnbindFieldForUpdate:
        // The next fetch binds every column again.
        if (*plLength == SQL_COLUMN_IGNORE)
            *plLength = IndicatorOf(m_prs->IsFieldStatusNull(m_nFields - 1), cbValue);
        return;
    default:
        return;
    }
}

// The engine's single-row exchanges

void RFX_Bool(CFieldExchange* pFX, LPCTSTR szName, BOOL& value)
{
    // The operation is read before the exchange call.
    UINT op = pFX->m_nOperation;
    if (op == CFieldExchange::BindFieldToColumn && pFX->m_nFieldType == CFieldExchange::outputColumn)
        value = 0; // the driver writes one byte of the four
    AfxRFXFixed<BOOL>(pFX, szName, value, AFX_RFX_BOOL_PSEUDO_NULL, SQL_C_BIT, sizeof(BOOL), 1, AFX_RFX_BOOL);
    // After a fetch only the low byte was written, and it was zeroed beforehand. A fetched 1 stays
    // 1 and any non-zero byte becomes 1, while the pseudo-null marker is left intact.
    if (op == CFieldExchange::Fixup && value != AFX_RFX_BOOL_PSEUDO_NULL)
        value = (value & 0xFF) != 0;
}

void RFX_Byte(CFieldExchange* pFX, LPCTSTR szName, BYTE& value)
{
    AfxRFXFixed<BYTE>(pFX, szName, value, AFX_RFX_BYTE_PSEUDO_NULL, SQL_C_UTINYINT, 1, 3, AFX_RFX_BYTE);
}

void RFX_Int(CFieldExchange* pFX, LPCTSTR szName, int& value)
{
    AfxRFXFixed<int>(pFX, szName, value, AFX_RFX_INT_PSEUDO_NULL, SQL_C_SLONG, sizeof(int), 10, AFX_RFX_INT);
}

void RFX_Long(CFieldExchange* pFX, LPCTSTR szName, LONG& value)
{
    AfxRFXFixed<LONG>(pFX, szName, value, AFX_RFX_LONG_PSEUDO_NULL, SQL_C_SLONG, sizeof(LONG), 10, AFX_RFX_LONG);
}

void RFX_Single(CFieldExchange* pFX, LPCTSTR szName, float& value)
{
    AfxRFXFixed<float>(pFX, szName, value, AFX_RFX_SINGLE_PSEUDO_NULL, SQL_C_FLOAT, sizeof(float), 13,
                    AFX_RFX_SINGLE);
}

void RFX_Double(CFieldExchange* pFX, LPCTSTR szName, double& value)
{
    AfxRFXFixed<double>(pFX, szName, value, AFX_RFX_DOUBLE_PSEUDO_NULL, SQL_C_DOUBLE, sizeof(double), 22,
                     AFX_RFX_DOUBLE);
}

void RFX_Date(CFieldExchange* pFX, LPCTSTR szName, TIMESTAMP_STRUCT& value)
{
    // Zeroing first means any padding bytes are zero as well, not indeterminate, before each
    // component is set to the pseudo-null value.
    TIMESTAMP_STRUCT marker;
    std::memset(&marker, 0, sizeof marker);
    marker.year = marker.month = marker.day = marker.hour = marker.minute = marker.second =
        AFX_RFX_DATE_PSEUDO_NULL;
    marker.fraction = AFX_RFX_DATE_PSEUDO_NULL;
    AfxRFXFixed<TIMESTAMP_STRUCT>(pFX, szName, value, marker, SQL_C_TIMESTAMP, sizeof(TIMESTAMP_STRUCT), 23,
                               AFX_RFX_TIMESTAMP);
}

// Bulk exchanges

void RFX_Bool_Bulk(CFieldExchange* pFX, LPCTSTR szName, BOOL** prgBoolVals, SQLLEN** prgLengths)
{
    // SQL_C_BIT steps one byte a row in a column-wise array: bind the BOOLs as integers.
    AfxRFXBulkArrays<BOOL>(pFX, szName, prgBoolVals, prgLengths, SQL_C_SLONG, sizeof(BOOL));
}

void RFX_Byte_Bulk(CFieldExchange* pFX, LPCTSTR szName, BYTE** prgByteVals, SQLLEN** prgLengths)
{
    AfxRFXBulkArrays<BYTE>(pFX, szName, prgByteVals, prgLengths, SQL_C_UTINYINT, 1);
}

void RFX_Long_Bulk(CFieldExchange* pFX, LPCTSTR szName, LONG** prgLongVals, SQLLEN** prgLengths)
{
    AfxRFXBulkArrays<LONG>(pFX, szName, prgLongVals, prgLengths, SQL_C_SLONG, sizeof(LONG));
}

void RFX_Single_Bulk(CFieldExchange* pFX, LPCTSTR szName, float** prgFltVals, SQLLEN** prgLengths)
{
    AfxRFXBulkArrays<float>(pFX, szName, prgFltVals, prgLengths, SQL_C_FLOAT, sizeof(float));
}

void RFX_Double_Bulk(CFieldExchange* pFX, LPCTSTR szName, double** prgDblVals, SQLLEN** prgLengths)
{
    AfxRFXBulkArrays<double>(pFX, szName, prgDblVals, prgLengths, SQL_C_DOUBLE, sizeof(double));
}

void RFX_Date_Bulk(CFieldExchange* pFX, LPCTSTR szName, TIMESTAMP_STRUCT** prgTSVals, SQLLEN** prgLengths)
{
    AfxRFXBulkArrays<TIMESTAMP_STRUCT>(pFX, szName, prgTSVals, prgLengths, SQL_C_TIMESTAMP, sizeof(TIMESTAMP_STRUCT));
}

void RFX_Text_Bulk(CFieldExchange* pFX, LPCTSTR szName, char** prgStrVals, SQLLEN** prgLengths,
                   int nMaxLength)
{
    // Rejected before the cast to size_t, where -1 would become a huge size.
    if (nMaxLength <= 0)
        AfxThrowInvalidArgException();
    AfxRFXBulkArrays<char>(pFX, szName, prgStrVals, prgLengths, SQL_C_CHAR, static_cast<std::size_t>(nMaxLength));
}

void RFX_Binary_Bulk(CFieldExchange* pFX, LPCTSTR szName, BYTE** prgByteVals, SQLLEN** prgLengths,
                     int nMaxLength)
{
    if (nMaxLength <= 0)
        AfxThrowInvalidArgException();
    AfxRFXBulkArrays<BYTE>(pFX, szName, prgByteVals, prgLengths, SQL_C_BINARY, static_cast<std::size_t>(nMaxLength));
}

// Only column binding and name listing are handled. The length argument is an array of indicators,
// one per row. Name lists the field whatever the edit mode, unlike the single-row path.
void AfxRFXBulkDefault(CFieldExchange* pFX, LPCTSTR szName, void* pv, SQLLEN* rgLengths, int nCType,
                       SQLULEN cbValue)
{
    switch (pFX->m_nOperation) {
    case CFieldExchange::BindFieldToColumn: {
        RETCODE rc = SQLBindCol(pFX->m_prs->m_hstmt, static_cast<SQLUSMALLINT>(pFX->m_nFields),
                                static_cast<SQLSMALLINT>(nCType), pv, static_cast<SQLLEN>(cbValue), rgLengths);
        if (!pFX->m_prs->Check(rc))
            pFX->m_prs->ThrowDBException(rc);
        return;
    }
    case CFieldExchange::Name:
        if (pFX->m_pstr != nullptr) {
            *pFX->m_pstr += QuotedFieldName(pFX->m_prs, szName);
            *pFX->m_pstr += pFX->m_lpszSeparator;
        }
        return;
    default:
        return;
    }
}

// Cache helpers

bool AfxIsCachedByValue(int nDataType)
{
    // These five types keep their value inside the pointer slot itself. Double, timestamp, text
    // and binary are reached through the cached pointer instead.
    switch (nDataType) {
    case AFX_RFX_BOOL:
    case AFX_RFX_BYTE:
    case AFX_RFX_INT:
    case AFX_RFX_LONG:
    case AFX_RFX_SINGLE: return true;
    default: return false;
    }
}

// A null field saves only its status and leaves the cache as it was. By-value types always copy
// through AfxCopyValueByRef, whatever copyBlock is. Other types use copyBlock, and only when a
// cache buffer exists.
void AfxStoreFieldCopying(CRecordset& rs, UINT nField, void* pvField, AfxCopyValueFn copyBlock)
{
    CFieldInfo& info = rs.m_rgFieldInfos[nField - 1];
    info.m_bStatus = rs.GetFieldStatus(nField - 1);
    if (info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL)
        return;
    SQLLEN length = 0;
    if (AfxIsCachedByValue(info.m_nDataType))
        AfxCopyValueByRef(pvField, &info.m_pvDataCache, &length, info.m_nDataType);
    else if (info.m_pvDataCache != nullptr)
        copyBlock(pvField, info.m_pvDataCache, &length, info.m_nDataType);
}

// Mirror of the store. Status is restored first, then a null field gets SQL_NULL_DATA, and
// otherwise the cached value is copied back into the member and its length.
void AfxLoadFieldCopying(CRecordset& rs, UINT nField, void* pvField, SQLLEN* plLength, AfxCopyValueFn copyBlock)
{
    CFieldInfo& info = rs.m_rgFieldInfos[nField - 1];
    rs.SetFieldStatus(nField - 1, info.m_bStatus);
    if (info.m_bStatus & AFX_SQL_FIELD_FLAG_NULL) {
        *plLength = SQL_NULL_DATA;
        return;
    }
    if (AfxIsCachedByValue(info.m_nDataType))
        AfxCopyValueByRef(&info.m_pvDataCache, pvField, plLength, info.m_nDataType);
    else if (info.m_pvDataCache != nullptr)
        copyBlock(info.m_pvDataCache, pvField, plLength, info.m_nDataType);
}

void AfxStoreField(CRecordset& rs, UINT nField, void* pvField)
{
    AfxStoreFieldCopying(rs, nField, pvField, &AfxCopyValueByRef);
}

void AfxLoadField(CRecordset& rs, UINT nField, void* pvField, SQLLEN* plLength)
{
    AfxLoadFieldCopying(rs, nField, pvField, plLength, &AfxCopyValueByRef);
}

// Zero marks a variable-size type, copied by AfxCopyValueByRef as a std::vector or std::string
// behind the pointer.
static std::size_t FixedCacheSize(int nDataType)
{
    switch (nDataType) {
    case AFX_RFX_BOOL: return sizeof(BOOL);
    case AFX_RFX_BYTE: return 1;
    case AFX_RFX_INT: return 4;
    case AFX_RFX_LONG: return 4;
    case AFX_RFX_SINGLE: return 4;
    case AFX_RFX_DOUBLE: return 8;
    case AFX_RFX_TIMESTAMP: return sizeof(TIMESTAMP_STRUCT);
    default: return 0;
    }
}

// Fixed-size types copy raw bytes and report that size, for example 8 for a double. Binary and
// text assign the whole container and report its size. Any other type copies nothing and leaves
// the length untouched.
void AfxCopyValueByRef(void* pvSrc, void* pvDest, SQLLEN* plLength, int nDataType)
{
    if (std::size_t size = FixedCacheSize(nDataType)) {
        std::memcpy(pvDest, pvSrc, size);
        *plLength = static_cast<SQLLEN>(size);
    } else if (nDataType == AFX_RFX_BINARY) {
        auto& dest = *static_cast<std::vector<std::uint8_t>*>(pvDest);
        dest = *static_cast<const std::vector<std::uint8_t>*>(pvSrc);
        *plLength = static_cast<SQLLEN>(dest.size());
    } else if (nDataType == AFX_RFX_TEXT) {
        auto& dest = *static_cast<std::string*>(pvDest);
        dest = *static_cast<const std::string*>(pvSrc);
        *plLength = static_cast<SQLLEN>(dest.size());
    }
}

// Fixed-size types compare bytes and containers compare by content. An unknown type is never
// equal, so ChangedSinceEdit treats it as changed.
BOOL AfxCompareValueByRef(void* pvData, void* pvCache, int nDataType)
{
    if (std::size_t size = FixedCacheSize(nDataType))
        return std::memcmp(pvData, pvCache, size) == 0;
    if (nDataType == AFX_RFX_BINARY)
        return *static_cast<const std::vector<std::uint8_t>*>(pvData) ==
               *static_cast<const std::vector<std::uint8_t>*>(pvCache);
    if (nDataType == AFX_RFX_TEXT)
        return *static_cast<const std::string*>(pvData) == *static_cast<const std::string*>(pvCache);
    return FALSE;
}

// The given span serves both as the text and as the byte limit passed to winapi::Utf8CutBytes.
std::size_t AfxUtf8CutLength(const char* text, std::size_t length)
{
    return winapi::Utf8CutBytes(std::string_view(text, length), length);
}
