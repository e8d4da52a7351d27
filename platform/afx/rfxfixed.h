// The exchange of a field kept by value, with a marker value standing for
// NULL in the member: the engine's fixed-size RFX functions and OrvoODBC's
// RFX_Short share it.
#pragma once

#include "afx/dbcore.h"

#include <cstring>

// Moves one fixed-size column between a recordset member and its ODBC length buffer, according to
// the exchange's current operation. NULL is kept in the member as the caller's marker value. Fixup
// writes the marker when the driver reported SQL_NULL_DATA, and the marking operations compare
// against it to decide whether the field is non-null. Operations that break out of the switch go
// on to the exchange's Default, which transfers the value with the given C type and sizes.
template <class T>
void AfxRFXFixed(CFieldExchange* pFX, LPCTSTR szName, T& value, const T& marker, int nCType,
                 SQLULEN cbValue, SQLULEN cbPrecision, int nCacheType)
{
    // IsFieldType gives a 1-based index, hence n - 1 below; a call for anything but a field does
    // nothing.
    UINT n = 0;
    if (!pFX->IsFieldType(&n))
        return;
    CRecordset* prs = pFX->m_prs;
    SQLLEN* plLength = prs->GetFieldLengthBuffer(n - 1, static_cast<int>(pFX->m_nFieldType));
    switch (pFX->m_nOperation) {
    case CFieldExchange::Fixup:
        if (*plLength == SQL_NULL_DATA) {
            prs->SetNullFieldStatus(n - 1);
            value = marker;
        }
        return;
    case CFieldExchange::MarkForAddNew:
        // A byte comparison: a double -0.0 counts as non-null against a 0.0 marker.
        if (std::memcmp(&value, &marker, sizeof(T)) != 0) {
            prs->SetDirtyFieldStatus(n - 1);
            prs->ClearNullFieldStatus(n - 1);
        }
        return;
    case CFieldExchange::MarkForUpdate:
        if (std::memcmp(&value, &marker, sizeof(T)) != 0)
            prs->ClearNullFieldStatus(n - 1);
        // Unlike AddNew, this falls through to Default afterwards.
        break;
    case CFieldExchange::SetFieldNull:
        // A null m_pvField matches every output column; otherwise only this member matches.
        if ((pFX->m_pvField == nullptr && pFX->m_nFieldType == CFieldExchange::outputColumn) ||
            pFX->m_pvField == &value) {
            if (pFX->m_bField) {
                prs->SetNullFieldStatus(n - 1);
                value = marker;
                *plLength = SQL_NULL_DATA;
            } else {
                prs->ClearNullFieldStatus(n - 1);
                *plLength = static_cast<SQLLEN>(cbValue);
            }
        }
        return;
    case CFieldExchange::AllocCache: {
        CFieldInfo& info = prs->m_rgFieldInfos[n - 1];
        info.m_nDataType = nCacheType;
        // Allocated once, and only for double and timestamp; other cache types get none here.
        if (info.m_pvDataCache == nullptr) {
            if (nCacheType == AFX_RFX_DOUBLE)
                info.m_pvDataCache = new double(0);
            else if (nCacheType == AFX_RFX_TIMESTAMP)
                info.m_pvDataCache = new TIMESTAMP_STRUCT{};
        }
        return;
    }
    default:
        break;
    }
    pFX->Default(szName, &value, plLength, nCType, cbValue, cbPrecision);
}
