// Recordsets that bind every result column once the statement has run:
// one row at a time into value records, or a rowset at a time into column
// buffers.
#pragma once

#include "odbc/data/core/odbcrecord.h"

#include "afx/file.h"

#include <vector>

// What the two recordsets that bind every column share: the query and
// connect string they run, and their typed reads and writes, which go to
// the column's own value through Derived's Read(i, value) and
// Write(i, value).
template <class Derived>
class CBindingRecord : public CODBCRecord {
public:
    // Keeps the query and the connect string that Open uses by default. The typed reads and writes
    // are sent, through a static cast, to the Read and Write templates of the class that derives
    // from it.
    explicit CBindingRecord(CDatabase* pDatabase) : CODBCRecord(pDatabase) {}

    // A null pointer stores an empty query.
    void SetSqlQuery(const char* sql) { m_strSqlQuery = sql ? sql : ""; }
    const std::string& GetSqlQuery() const { return m_strSqlQuery; }
    void SetConnectString(const char* connect) { m_strConnectString = connect ? connect : ""; }
    const std::string& GetConnectString() const { return m_strConnectString; }
    std::string GetDefaultSQL() override { return m_strSqlQuery; }
    std::string GetDefaultConnect() override
    {
        // With no connect string set, the base class's default connect string is used.
        return m_strConnectString.empty() ? CODBCRecord::GetDefaultConnect() : m_strConnectString;
    }

    using CODBCRecord::GetFieldData;
    // Each typed read returns what Derived's Read returns for field i.
    long GetFieldData(short i, unsigned char& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, short& value) override { return Self().Read(i, value); }
    // Unsigned reads have no Read of their own; they read the signed type of the same width and
    // convert it.
    long GetFieldData(short i, unsigned short& value) override { return ReadThroughSigned<short>(i, value); }
    long GetFieldData(short i, int& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, std::uint32_t& value) override { return ReadThroughSigned<int>(i, value); }
    long GetFieldData(short i, float& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, double& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, std::int64_t& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, std::uint64_t& value) override { return ReadThroughSigned<std::int64_t>(i, value); }
    long GetFieldData(short i, DATE_STRUCT& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, TIME_STRUCT& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, TIMESTAMP_STRUCT& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, SYSTEMTIME& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, std::vector<std::uint8_t>& value) override { return Self().Read(i, value); }
    long GetFieldData(short i, GUID& value) override { return Self().Read(i, value); }
    // The column is read whole into memory first. Bytes are written to the file only when the
    // result is positive, so a NULL field (-1) writes nothing.
    long GetFieldData(short i, CFile& value) override
    {
        std::vector<std::uint8_t> bytes;
        long r = GetFieldData(i, bytes);
        if (r > 0)
            value.Write(bytes.data(), bytes.size());
        return r;
    }

    virtual bool PutData(short i, const GUID& v) { return Self().Write(i, v); }
    // An unsigned value is written as the signed type of the same width; the unsigned 32-bit and
    // 16-bit writes below do the same.
    virtual bool PutData(short i, std::uint64_t v) { return Self().Write(i, static_cast<std::int64_t>(v)); }
    virtual bool PutData(short i, std::int64_t v) { return Self().Write(i, v); }
    // File and raw-byte writes depend on how each recordset stores a value, so each derived class
    // supplies its own.
    virtual bool PutData(short i, CFile& v) = 0;
    virtual bool PutData(short i, const unsigned char* data, DWORD length) = 0;
    virtual bool PutData(short i, const std::vector<std::uint8_t>& v) { return Self().Write(i, v); }
    virtual bool PutData(short i, const char* v) { return Self().Write(i, v); }
    virtual bool PutData(short i, const SYSTEMTIME& v) { return Self().Write(i, v); }
    virtual bool PutData(short i, const TIMESTAMP_STRUCT& v) { return Self().Write(i, v); }
    virtual bool PutData(short i, const TIME_STRUCT& v) { return Self().Write(i, v); }
    virtual bool PutData(short i, const DATE_STRUCT& v) { return Self().Write(i, v); }
    virtual bool PutData(short i, double v) { return Self().Write(i, v); }
    virtual bool PutData(short i, float v) { return Self().Write(i, v); }
    virtual bool PutData(short i, std::uint32_t v) { return Self().Write(i, static_cast<int>(v)); }
    virtual bool PutData(short i, int v) { return Self().Write(i, v); }
    virtual bool PutData(short i, unsigned short v) { return Self().Write(i, static_cast<short>(v)); }
    virtual bool PutData(short i, short v) { return Self().Write(i, v); }
    virtual bool PutData(short i, unsigned char v) { return Self().Write(i, v); }

protected:
    // GetDefaultSQL returns this query.
    std::string m_strSqlQuery;
    std::string m_strConnectString;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    // An unsigned read goes through the signed read of the same width.
    template <class Signed, class Unsigned>
    long ReadThroughSigned(short i, Unsigned& value)
    {
        // For example, a short column holding -1 read into an unsigned short gives 65535. The
        // result code of the signed read is passed through unchanged.
        Signed v = 0;
        long r = GetFieldData(i, v);
        value = static_cast<Unsigned>(v);
        return r;
    }
};

// Fetches one row at a time into a CDBFieldValue for each result column. Writes need edit or
// addnew mode and mark the field dirty; reads return -1 for NULL from the recordset's status
// array.
class CDynamicRecord : public CBindingRecord<CDynamicRecord> {
    DECLARE_DYNAMIC(CDynamicRecord)
    friend class CBindingRecord<CDynamicRecord>;

public:
    explicit CDynamicRecord(CDatabase* pDatabase = nullptr);
    ~CDynamicRecord() override;

    // at() throws for an index outside the described columns. The const_cast hands back a value
    // the caller can change, even from a const recordset.
    CDBFieldValue& GetField(short i) const { return const_cast<CDBFieldValue&>(m_fields.at(static_cast<std::size_t>(i))); }

    void PreBindFields() override;
    void DoFieldExchange(CFieldExchange* pFX) override;
    void Close() override;
    BOOL IsFieldDataNull(short index) override;

    using CBindingRecord::GetFieldData;
    long GetFieldData(short i, unsigned char* buffer, DWORD size) override;
    long GetFieldData(short i, std::string& value, int decimals) override;

    using CBindingRecord::PutData;
    bool PutData(short i, CFile& v) override;
    bool PutData(short i, const unsigned char* data, DWORD length) override;

protected:
    // The member the field exchange binds for field i.
    void* FieldAddress(std::size_t i);
    void CheckEditMode();
    void MarkWritten(std::size_t i);

    template <class T>
    long Read(short i, T& value)
    {
        CheckFieldIndex(i);
        if (IsFieldStatusNull(static_cast<DWORD>(i)))
            return -1;
        return m_fields.at(static_cast<std::size_t>(i)).m_value.GetData(value);
    }
    template <class T>
    bool Write(short i, const T& value)
    {
        return WriteWith(i, [&](CDBVariantEx& field) { return field.PutData(value); });
    }
    // put stores into field i's value; a stored value marks the field written.
    template <class Put>
    bool WriteWith(short i, Put put)
    {
        // The mode is checked before the index, so a write outside edit or addnew throws even for
        // a valid field. A put that fails leaves the field's null and dirty state as it was.
        CheckEditMode();
        CheckFieldIndex(i);
        bool ok = put(m_fields.at(static_cast<std::size_t>(i)).m_value);
        if (ok)
            MarkWritten(static_cast<std::size_t>(i));
        return ok;
    }

    // Holds one entry per result column, in column order, filled by PreBindFields and emptied by
    // Close.
    std::vector<CDBFieldValue> m_fields;
};

// Fetches a rowset at a time into per-column arrays. Reads and writes work on the row m_wRowsetPos
// selects. RowsetUpdate, RowsetAdd and RowsetDelete change rows through the statement and report
// success only when every targeted row's status shows the change.
class CDynamicBulkRecord : public CBindingRecord<CDynamicBulkRecord> {
    DECLARE_DYNAMIC(CDynamicBulkRecord)
    friend class CBindingRecord<CDynamicBulkRecord>;

public:
    explicit CDynamicBulkRecord(CDatabase* pDatabase = nullptr);
    ~CDynamicBulkRecord() override;

    BOOL Open(UINT nOpenType = AFX_DB_USE_DEFAULT_TYPE, LPCTSTR lpszSQL = nullptr, DWORD dwOptions = none) override;
    void Close() override;
    void Move(long nRows, WORD wFetchType = SQL_FETCH_RELATIVE) override;
    void PreBindFields() override;
    void DoBulkFieldExchange(CFieldExchange* pFX) override;

    CDBBulkFieldValue& GetField(short i) const
    {
        return const_cast<CDBBulkFieldValue&>(m_fields.at(static_cast<std::size_t>(i)));
    }
    WORD GetRowsetPos() const { return m_wRowsetPos; }
    long GetRowAbsolutePos();
    // Makes one of the fetched rows current; FALSE when that row was not delivered by the last
    // fetch.
    virtual BOOL RowsetPos(WORD row, WORD lock = SQL_LOCK_NO_CHANGE);
    virtual BOOL RowsetUpdate(WORD row, WORD lock = SQL_LOCK_NO_CHANGE);
    virtual BOOL RowsetAdd(WORD row, WORD lock = SQL_LOCK_NO_CHANGE);
    virtual BOOL RowsetDelete(WORD row, WORD lock = SQL_LOCK_NO_CHANGE);
    static void CreateDataBuffer(CDBBulkVariant& value, short cType);

    BOOL IsFieldDataNull(short index) override;
    using CBindingRecord::GetFieldData;
    long GetFieldData(short i, unsigned char* buffer, DWORD size) override;
    long GetFieldData(short i, std::string& value, int decimals) override;

    using CBindingRecord::PutData;
    bool PutData(short i, CFile& v) override;
    bool PutData(short i, const unsigned char* data, DWORD length) override;

protected:
    BOOL ValidateMod(WORD row, WORD status);
    BOOL SetPosOperation(WORD row, WORD operation, WORD lock, WORD status);
    int CurrentRow();

    template <class T>
    long Read(short i, T& value)
    {
        // The current row is checked before the index, and both checks throw; NULL is left to the
        // value's own per-row read.
        int row = CurrentRow();
        CheckFieldIndex(i);
        return m_fields.at(static_cast<std::size_t>(i)).m_value.GetData(row, value);
    }
    template <class T>
    bool Write(short i, const T& value)
    {
        // Writes go straight into the current row's array element, without an edit-mode check or
        // dirty marking.
        int row = CurrentRow();
        CheckFieldIndex(i);
        return m_fields.at(static_cast<std::size_t>(i)).m_value.PutData(row, value);
    }

    std::vector<CDBBulkFieldValue> m_fields;
    // Holds the 1-based current row within the rowset, or 0 when no row is current.
    WORD m_wRowsetPos = 0;
};

// The bytes a text column needs in a buffer: UTF-8 takes up to four bytes
// a character, and NUMERIC and DECIMAL need room for the sign and the point.
int TextBufferBytes(SWORD sqlType, SQLULEN precision);
