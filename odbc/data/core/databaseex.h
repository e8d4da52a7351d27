// The library's connection: four ways to open, connect-string parts, driver
// facts, the driver manager's trace, application roles, ad-hoc statements
// with parameter arrays, one-value queries and the data-model check.
#pragma once

#include "afx/dbcore.h"
#include "odbc/data/core/paramarray.h"
#include "odbc/data/core/values.h"
#include "odbc/sql/dialect.h"

#include <optional>
#include <string>
#include <vector>

class CFile;

class CDatabaseEx : public CDatabase {
    DECLARE_DYNAMIC(CDatabaseEx)

public:
    CDatabaseEx() = default;
    ~CDatabaseEx() override;

    bool IsSetRole() const { return !m_strAppRole.empty(); }

    virtual bool OpenExLogonDlg(const char* dsn, const char* uid, const char* app, DWORD options,
                                const char** driverFilter, short filterCount, bool lockDsn);
    virtual bool OpenDBEx(const CDatabaseEx& other, const char* dsn, DWORD options);
    int OpenDBExStr(const char* connect, bool showError, std::string& error);

    std::string GetShortConnect() const;
    void GetDBMSName(std::string& name, std::string& version);
    void GetHostName(std::string& name);
    void GetServerName(std::string& name);
    void GetDSN(std::string& dsn);
    void GetUserNameA(std::string& user);
    void GetPassword(std::string& password);
    void GetAppName(std::string& app);
    void GetDriverName(std::string& name, std::string& version);
    DWORD GetConnectOption() const;
    std::string SQLGetInfoString(WORD infoType);
    WORD SQLGetInfoShort(WORD infoType);
    DWORD SQLGetInfoLong(WORD infoType);
    DWORD GetQueryTimeout() const { return m_dwQueryTimeout; }
    DWORD GetUpdateOptions() const { return m_dwUpdateOptions; }

    bool SetConnectOption(WORD option, DWORD value);
    bool IsAsyncConnect();
    bool IsAsyncStatement();
    bool SetAsyncModeOn();

    bool IsTraceOn(bool global);
    bool SetTrace(bool on, bool global);
    static void GetTraceFile(std::string& out);
    static void SetTraceFile(const char* path);
    // Asks for the trace file, starting at the one set (".log" is added to a
    // name without an extension); false when nothing was chosen.
    static bool SetTraceFileDlg();
    // The file chooser of SetTraceFileDlg: true with the path in `chosen`,
    // false when the user cancelled or there is no application to ask in.
    // The library's window part sets it as it loads; null removes it.
    using TraceFileChooser = bool (*)(const std::string& current, std::string& chosen);
    static void SetTraceFileChooser(TraceFileChooser chooser);

    virtual void SetAppRole(const char* role, const char* password);
    void CopyAppRole(CDatabaseEx* other);
    // The statement that activates the role; nothing to write without one.
    BOOL GetRoleCMD(std::string& command) const;

    // Ad-hoc statements.
    bool GetOneRecord(const char* sql, CDBTypedPtrArrayEx<CDBFieldValue*>& fields, CArrayPointParam* params,
                      bool keepCursor);
    void ExecuteSQL_Ex(const char* sql, CArrayPointParam* params, CODBCStringValue* identity);
    // CDatabase::ExecuteSQL; an INSERT's key is recorded for GetIDENTITY.
    void ExecuteSQL(LPCTSTR sql);
    void Close() override;
    void GetSQLFieldParamInfo(const char* sql, std::vector<CODBCFieldInfoEx>* fields,
                              std::vector<CODBCParamInfoEx>* params);

    std::string GetVersion();
    bool GetVersion(std::string sql, int& value);
    bool CheckModelVer(std::string appVersion);

    std::string GetSuser_sname();
    std::string GetCurrentuser();
    std::string GetSERVERNAME();
    std::string GetDB_Name();
    // The key of the last row the last INSERT run on this connection
    // inserted (through ExecuteSQL, ExecuteSQL_Ex, GetOneRecord or a
    // recordset), however its text begins; "" / 0 when it inserted none, its
    // table has no generated key, or none ran since the connection opened.
    void GetIDENTITY(std::string& out);
    long GetIDENTITY();
    // Records the key of an INSERT run on this connection for GetIDENTITY.
    void NoteInsertedKey(std::optional<std::string> key);
    // Records the key of an INSERT another object of this connection ran
    // on hstmt, as planned (PlanInsertKey): read from every row the
    // statement returned for it, or asked for after it.
    void NoteInsert(HSTMT hstmt, const InsertKeyPlan& plan);
    long GetTrancount();
    void GetDate(SYSTEMTIME& out);
    long GetMaxDataLengthField(const char* table, const char* field);
    long GetMaxRecordCount(const char* table);

    // The list of open recordsets.
    void TraceRecordSets(CFile* file, const char* message);
    void TraceRecordSets(const char* fileName, const char* message);
    static std::string GetFileNameTraceRecordSets();

protected:
    // Appended to an INSERT to read its identity back in the same batch;
    // null where the engine reads it another way.
    virtual const char* GetIdentityScript() const;

private:
    BOOL OpenQuietly(const std::string& connect, DWORD options);
    void RequireOpen() const;
    void GetInfoText(SQLUSMALLINT info, std::string& out);
    std::string OneText(const std::string& sql);
    long OneLong(const std::string& sql, long noRow, long null);
    void BindParamArray(HSTMT hstmt, const char* sql, CArrayPointParam& params);
    std::string VersionQuery(const char* column) const;
    // Runs sql; the key of the row a single-table INSERT inserted, recorded
    // for GetIDENTITY. keyAsked: the caller wants it on every engine.
    std::optional<std::string> RunReadingKey(const char* sql, CArrayPointParam* params, bool keyAsked);
    // A key column's value on the current row; nullopt for NULL.
    std::optional<std::string> KeyValue(HSTMT hstmt, WORD column);
    // Reads the rest of the result: key becomes the last row's key column.
    void ReadKeys(HSTMT hstmt, WORD column, std::optional<std::string>& key);
    // The key of an INSERT run as planned, as read from its result or, on
    // SQLite, asked for after it: recorded for GetIDENTITY, and returned.
    std::optional<std::string> RecordInsertedKey(const InsertKeyPlan& plan, std::optional<std::string> key);

    std::string m_strAppRole;
    std::string m_strRolePassword;
    std::optional<std::string> m_lastInsertedKey;
};

// Connect-string parts; keys are given with their '=' ("UID=") and match
// without regard to case at the start of a part.
bool GetPartOfString(const char* connect, const char* key, std::string& out);
void SetPartOfString(std::string& connect, const char* key, const char* value);
// Whether the connect string carries a password (a PWD or Password part,
// in any case, with a value).
bool HasPassword(const std::string& connect);
// The connect string with every password part (PWD, Password) removed.
std::string HidePassword(const std::string& connect);
bool IsTrustedConnection(const char* dsn);
bool IsDSNDriver(const char* dsn, const char* driver);
void FatalDBError(CDBException* e);

void GetParamInfo(CDatabase* db, void* hstmt, std::vector<CODBCParamInfoEx>& out);
void GetFieldInfo(CDatabase* db, void* hstmt, std::vector<CODBCFieldInfoEx>& out);
void GetFieldInfo(CDatabase* db, void* hstmt, WORD column, CODBCFieldInfoEx& info);
void GetFieldData(CDatabase* db, void* hstmt, WORD column, CDBFieldValue& value);
