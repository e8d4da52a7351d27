/*
 * Connects the class library's database layer to ODBC. It uses one process-wide environment handle
 * shared by a reference count, CDatabase connections that open through odbcbase::Connect, run
 * statements and track transactions, and CDBException objects whose text comes from fixed library
 * messages or from the driver's diagnostic records. A CDatabase must be opened with Open or OpenEx
 * before ExecuteSQL or a transaction. OpenEx acquires the environment, and Close releases it after
 * closing every registered recordset. Failures that AfxThrowDBException reads from diagnostics are
 * noted on the connection's m_transaction, and while that transaction counts as failed, ExecuteSQL
 * rethrows the stored failure instead of running.
 */
#include "afx/dbcore.h"

#include "odbcbase/connect.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// g_envLock guards all three globals. g_envUsers counts AcquireEnv calls not yet matched by
// ReleaseEnv.
std::mutex g_envLock;
HENV g_henv = SQL_NULL_HENV;
int g_envUsers = 0;

HENV AcquireEnv()
{
    std::lock_guard<std::mutex> lock(g_envLock);
    // The first caller allocates the environment and later callers share it. A failed allocation
    // throws before the count rises, so no ReleaseEnv is owed.
    if (g_henv == SQL_NULL_HENV) {
        HENV henv = SQL_NULL_HENV;
        RETCODE rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
        if (!SQL_SUCCEEDED(rc))
            AfxThrowDBException(rc, nullptr, SQL_NULL_HSTMT);
        // unixODBC refuses connection handles until the version is set.
        rc = SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0);
        if (!SQL_SUCCEEDED(rc)) {
            // The half-made handle is freed so that g_henv stays null and the next caller starts
            // over.
            SQLFreeHandle(SQL_HANDLE_ENV, henv);
            AfxThrowDBException(rc, nullptr, SQL_NULL_HSTMT);
        }
        g_henv = henv;
    }
    ++g_envUsers;
    return g_henv;
}

void ReleaseEnv()
{
    std::lock_guard<std::mutex> lock(g_envLock);
    // The g_envUsers > 0 test stops an unmatched release from driving the count negative. Only the
    // last user frees the handle.
    if (g_envUsers > 0 && --g_envUsers == 0 && g_henv != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, g_henv);
        g_henv = SQL_NULL_HENV;
    }
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    // This ASCII case-insensitive prefix test is how Open and OpenEx recognise "ODBC;".
    std::size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Reads every diagnostic record of one handle.
void AppendDiagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string& error, std::string& states)
{
    // Records are numbered from 1 and read until SQLGetDiagRec stops succeeding, which marks the
    // end of the list.
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> msg(512);
        SQLSMALLINT msgLen = 0;
        RETCODE rc = SQLGetDiagRec(type, handle, rec, state, &native, msg.data(),
                                   static_cast<SQLSMALLINT>(msg.size()), &msgLen);
        if (!SQL_SUCCEEDED(rc))
            break;
        // A message as long as the buffer was cut short. The buffer grows to the reported length
        // plus a terminator, and the same record is read again.
        if (msgLen >= static_cast<SQLSMALLINT>(msg.size())) {
            msg.assign(static_cast<std::size_t>(msgLen) + 1, 0);
            rc = SQLGetDiagRec(type, handle, rec, state, &native, msg.data(),
                               static_cast<SQLSMALLINT>(msg.size()), &msgLen);
            if (!SQL_SUCCEEDED(rc))
                break;
        }
        std::string text(reinterpret_cast<const char*>(msg.data()));
        // The leading bracketed tags name the components the message came through.
        std::string origin;
        // Example: "[DM][Driver]No such table" leaves "No such table" in text and "[DM][Driver]"
        // in origin. An unmatched '[' stops the stripping.
        while (!text.empty() && text[0] == '[') {
            std::size_t close = text.find(']');
            if (close == std::string::npos)
                break;
            origin += text.substr(0, close + 1);
            text.erase(0, close + 1);
        }
        // Messages are separated by newlines in error. Each record adds one newline-ended State
        // line to states, and StatesOf later scans those lines.
        if (!error.empty())
            error += "\n";
        error += text;
        char line[64];
        // %.5s caps the state at its five characters.
        std::snprintf(line, sizeof line, "State:%.5s,Native:%d,Origin:", reinterpret_cast<const char*>(state),
                      static_cast<int>(native));
        states += line;
        states += origin;
        states += "\n";
    }
}

} // namespace

void AfxOdbcYield()
{
    std::this_thread::yield();
}

HENV AfxGetHENV()
{
    // The handle is read under the lock because AcquireEnv and ReleaseEnv can replace it from
    // another thread. It is null when no connection holds the environment.
    std::lock_guard<std::mutex> lock(g_envLock);
    return g_henv;
}

void AfxThrowMemoryException()
{
    throw CMemoryException();
}

void AfxThrowInvalidArgException()
{
    throw CInvalidArgException();
}

std::string AfxDBErrorText(RETCODE nRetCode)
{
    // Library codes have fixed text. Other codes in [AFX_SQL_ERROR, AFX_SQL_ERROR_MAX) get a
    // numbered generic message. ODBC return codes give empty text, which tells AfxThrowDBException
    // to read diagnostics instead.
    switch (nRetCode) {
    case AFX_SQL_ERROR: return "Database operation failed.";
    case AFX_SQL_ERROR_CONNECT_FAIL: return "Connection to the data source failed.";
    case AFX_SQL_ERROR_RECORDSET_FORWARD_ONLY: return "The recordset supports forward movement only.";
    case AFX_SQL_ERROR_EMPTY_COLUMN_LIST: return "The recordset has no columns to bind.";
    case AFX_SQL_ERROR_FIELD_SCHEMA_MISMATCH: return "The field types do not match the result columns.";
    case AFX_SQL_ERROR_ILLEGAL_MODE: return "The operation is not allowed in the recordset's current mode.";
    case AFX_SQL_ERROR_MULTIPLE_ROWS_AFFECTED: return "More than one row was changed.";
    case AFX_SQL_ERROR_NO_CURRENT_RECORD: return "There is no current record.";
    case AFX_SQL_ERROR_NO_ROWS_AFFECTED: return "No row was changed.";
    case AFX_SQL_ERROR_RECORDSET_READONLY: return "The recordset is read-only.";
    case AFX_SQL_ERROR_SQL_NO_TOTAL: return "The driver cannot report the length of the value.";
    case AFX_SQL_ERROR_DYNASET_NOT_SUPPORTED: return "The driver does not support keyset-driven cursors.";
    case AFX_SQL_ERROR_SNAPSHOT_NOT_SUPPORTED: return "The driver does not support static cursors.";
    case AFX_SQL_ERROR_NO_DATA_FOUND: return "Attempt to move past the end or the beginning of the data.";
    case AFX_SQL_ERROR_NO_POSITIONED_UPDATES: return "The driver supports no positioned updates.";
    case AFX_SQL_ERROR_DATA_TRUNCATED: return "The data was truncated.";
    case AFX_SQL_ERROR_ROW_FETCH: return "An error occurred while fetching one or more rows.";
    case AFX_SQL_ERROR_UPDATE_DELETE_FAILED: return "The row could not be updated or deleted.";
    case AFX_SQL_ERROR_DYNAMIC_CURSOR_NOT_SUPPORTED: return "The driver does not support dynamic cursors.";
    case AFX_SQL_ERROR_FIELD_NOT_FOUND: return "The column does not exist.";
    default:
        if (nRetCode >= AFX_SQL_ERROR && nRetCode < AFX_SQL_ERROR_MAX)
            return "Database error " + std::to_string(nRetCode) + ".";
        return std::string();
    }
}

CDBException::CDBException(RETCODE nRetCode) : CException(std::string()), m_nRetCode(nRetCode) {}

void CDBException::BuildErrorString(CDatabase* pdb, HSTMT hstmt, BOOL bTrace)
{
    // SQL_SUCCESS leaves no diagnostics to read.
    if (m_nRetCode == SQL_SUCCESS)
        return;
    // Any exception raised while gathering the text is swallowed, so building a message never
    // replaces the error being reported.
    try {
        // The most specific handle is used first: the statement, then an open connection, then the
        // shared environment.
        if (hstmt != SQL_NULL_HSTMT)
            AppendDiagnostics(SQL_HANDLE_STMT, hstmt, m_strError, m_strStateNativeOrigin);
        else if (pdb != nullptr && pdb->IsOpen())
            AppendDiagnostics(SQL_HANDLE_DBC, pdb->m_hdbc, m_strError, m_strStateNativeOrigin);
        else if (HENV henv = AfxGetHENV(); henv != SQL_NULL_HENV)
            AppendDiagnostics(SQL_HANDLE_ENV, henv, m_strError, m_strStateNativeOrigin);
        if (bTrace && !m_strError.empty())
            std::fprintf(stderr, "%s\n%s", m_strError.c_str(), m_strStateNativeOrigin.c_str());
    } catch (...) {
    }
}

BOOL CDBException::GetErrorMessage(std::string& message) const
{
    message = m_strError;
    return TRUE;
}

void AfxThrowDBException(RETCODE nRetCode, CDatabase* pdb, HSTMT hstmt)
{
    CDBException e(nRetCode);
    std::string fixed = AfxDBErrorText(nRetCode);
    // The text comes from the first source that applies: fixed library text, then the
    // invalid-handle text, then driver diagnostics.
    if (!fixed.empty()) {
        e.m_strError = fixed;
    } else if (nRetCode == SQL_INVALID_HANDLE) {
        e.m_strError = "Invalid handle (ODBC return code -2).";
    } else {
        e.BuildErrorString(pdb, hstmt, FALSE);
        // Only diagnostic failures are noted on the connection's transaction tracker.
        if (pdb != nullptr)
            pdb->NoteFailure(e);
        // The fallback reads, for example, "ODBC call failed with return code -1."
        if (e.m_strError.empty())
            e.m_strError = "ODBC call failed with return code " + std::to_string(nRetCode) + ".";
    }
    throw e;
}

namespace {

// The SQLSTATE of each diagnostic line ("State:08S01,Native:...").
std::vector<std::string> StatesOf(const CDBException& e)
{
    std::vector<std::string> states;
    const std::string& text = e.m_strStateNativeOrigin;
    // Example: the lines "State:08S01,..." and "State:HY000,..." yield {"08S01", "HY000"}. Each
    // search resumes after the previous marker.
    for (std::size_t at = text.find("State:"); at != std::string::npos; at = text.find("State:", at + 6))
        states.push_back(text.substr(at + 6, 5));
    return states;
}

} // namespace

void CDatabase::NoteFailure(const CDBException& e)
{
    m_transaction.Note(e, StatesOf(e), GetDialect().engine(), m_hdbc);
}

void CDatabase::CheckTransaction() const
{
    if (!IsTransactionFailed())
        return;
    // The stored failure is copied and thrown with kFailedTransactionText in front, so the stored
    // failure stays unchanged for later calls.
    CDBException e(*m_transaction.LastFailure());
    e.m_strError = odbcbase::kFailedTransactionText + e.m_strError;
    throw e;
}

// CDatabase

IMPLEMENT_DYNAMIC(CDatabase, CObject)

CDatabase::CDatabase() = default;

CDatabase::~CDatabase()
{
    // Exceptions from Close are swallowed because a destructor must not throw.
    try {
        if (IsOpen())
            CDatabase::Close();
    } catch (...) {
    }
}

BOOL CDatabase::Open(LPCTSTR lpszDSN, BOOL bExclusive, BOOL bReadOnly, LPCTSTR lpszConnect,
                     BOOL bUseCursorLib)
{
    std::string connect = lpszConnect ? lpszConnect : "";
    // Only connect strings that start with "ODBC;" in any case are accepted, and exclusive access
    // is refused. Both cases return FALSE without throwing.
    if (!StartsWithNoCase(connect, "ODBC;") || bExclusive)
        return FALSE;
    connect.erase(0, 5);
    // Example: Open("Sales", FALSE, TRUE, "ODBC;UID=u") builds "UID=u;DSN=Sales" and calls OpenEx
    // with openReadOnly and noOdbcDialog. With "ODBC;" alone it builds "DSN=Sales".
    if (lpszDSN != nullptr && *lpszDSN != '\0') {
        if (!connect.empty() && connect.back() != ';')
            connect += ';';
        connect += "DSN=";
        connect += lpszDSN;
    }
    DWORD options = 0;
    if (bReadOnly)
        options |= openReadOnly;
    if (bUseCursorLib)
        options |= useCursorLib;
    return OpenEx(connect.c_str(), options | noOdbcDialog);
}

BOOL CDatabase::OpenEx(LPCTSTR lpszConnectString, DWORD dwOptions)
{
    // Opening an already open connection throws illegal mode instead of replacing the current
    // handle.
    if (IsOpen())
        ThrowDBException(AFX_SQL_ERROR_ILLEGAL_MODE);
    if (dwOptions & openExclusive)
        return FALSE;
    // CacheConnectionInfo can later clear this flag when the data source reports itself read-only.
    m_bUpdatable = !(dwOptions & openReadOnly);

    std::string connect = lpszConnectString ? lpszConnectString : "";
    if (StartsWithNoCase(connect, "ODBC;"))
        connect.erase(0, 5);

    // From here on, every failure path frees hdbc and calls ReleaseEnv, which keeps the
    // environment's user count balanced.
    HENV henv = AcquireEnv();
    HDBC hdbc = SQL_NULL_HDBC;
    RETCODE rc = SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);
    if (!SQL_SUCCEEDED(rc)) {
        CDBException e(rc);
        e.BuildErrorString(nullptr, SQL_NULL_HSTMT, FALSE);
        if (e.m_strError.empty())
            e.m_strError = AfxDBErrorText(AFX_SQL_ERROR_CONNECT_FAIL);
        ReleaseEnv();
        throw e;
    }
    // These attributes are set before connecting because ODBC reads the login timeout and the
    // cursor library choice at connect time. Their results are not checked.
    SQLSetConnectAttr(hdbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_dwLoginTimeout)), 0);
    if (dwOptions & openReadOnly)
        SQLSetConnectAttr(hdbc, SQL_ATTR_ACCESS_MODE,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_MODE_READ_ONLY)), 0);
    if (dwOptions & useCursorLib)
        SQLSetConnectAttr(hdbc, SQL_ATTR_ODBC_CURSORS,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_CUR_USE_ODBC)), 0);

    // Linux has no driver dialogs: never ask the driver to prompt.
    std::string completed;
    try {
        rc = odbcbase::Connect(hdbc, connect, true, &completed);
    } catch (const odbcbase::TraceForcedOn& refused) {
        // A TraceForcedOn refusal is turned into a SQL_ERROR exception that carries its text,
        // after the same cleanup.
        SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
        ReleaseEnv();
        CDBException e(SQL_ERROR);
        e.m_strError = refused.what();
        throw e;
    }
    // SQL_NO_DATA from Connect returns FALSE without an exception.
    if (rc == SQL_NO_DATA) {
        SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
        ReleaseEnv();
        return FALSE;
    }
    if (!SQL_SUCCEEDED(rc)) {
        CDBException e(rc);
        // hdbc sits in m_hdbc only for this call, so BuildErrorString can reach the connection's
        // diagnostics through this. It is cleared before the handle is freed, so the object does
        // not keep a freed handle.
        m_hdbc = hdbc;
        e.BuildErrorString(this, SQL_NULL_HSTMT, FALSE);
        m_hdbc = SQL_NULL_HDBC;
        if (e.m_strError.empty())
            e.m_strError = AfxDBErrorText(AFX_SQL_ERROR_CONNECT_FAIL);
        SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
        ReleaseEnv();
        throw e;
    }
    m_hdbc = hdbc;
    // The tracker is told whether the connection keeps its transaction after an error, as
    // odbcbase::KeepsTransactionAfterError judges from the connect string.
    m_transaction.SetKeepsAfterError(odbcbase::KeepsTransactionAfterError(connect));
    // The driver's completed string is preferred to the one passed in. The "ODBC;" prefix is
    // restored, so m_strConnect has the form Open accepts.
    m_strConnect = "ODBC;" + (completed.empty() ? connect : completed);
    CacheConnectionInfo();
    return TRUE;
}

void CDatabase::CacheConnectionInfo()
{
    char text[64] = {};
    SQLSMALLINT len = 0;
    // A space or an empty answer means the driver has no identifier quoting, so the existing
    // m_chIDQuoteChar is kept.
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_IDENTIFIER_QUOTE_CHAR, text, sizeof text, &len)) &&
        text[0] != ' ' && text[0] != '\0')
        m_chIDQuoteChar = text[0];
    // The buffer is cleared so a leftover first character from the previous answer cannot be read
    // as 'Y'.
    std::memset(text, 0, sizeof text);
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_DATA_SOURCE_READ_ONLY, text, sizeof text, &len)) &&
        text[0] == 'Y')
        m_bUpdatable = FALSE;
    char dbms[256] = {};
    // Passing one less than the buffer size keeps a terminator even if the driver fills the
    // buffer.
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_DBMS_NAME, dbms, sizeof dbms - 1, &len)))
        m_strDBMSName = dbms;
    SQLUSMALLINT txn = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_TXN_CAPABLE, &txn, sizeof txn, &len)))
        m_bTransactions = txn != SQL_TC_NONE;
    SQLUINTEGER bits = 0;
    // The update options are rebuilt from zero. A SQLGetInfo call that fails leaves its bit unset.
    m_dwUpdateOptions = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_POS_OPERATIONS, &bits, sizeof bits, &len)) &&
        (bits & SQL_POS_UPDATE))
        m_dwUpdateOptions |= AFX_SQL_SETPOSUPDATES;
    bits = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_POSITIONED_STATEMENTS, &bits, sizeof bits, &len)) &&
        (bits & SQL_PS_POSITIONED_UPDATE))
        m_dwUpdateOptions |= AFX_SQL_POSITIONEDSQL;
    bits = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_GETDATA_EXTENSIONS, &bits, sizeof bits, &len)) &&
        (bits & SQL_GD_BOUND))
        m_dwUpdateOptions |= AFX_SQL_GDBOUND;
}

void CDatabase::Close()
{
    if (!IsOpen())
        return;
    for (;;) {
        CRecordset* prs = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_listLock);
            if (m_listRecordsets.empty())
                break;
            prs = m_listRecordsets.front();
        }
        try {
            prs->Close();
        } catch (...) {
        }
        RemoveRecordset(prs);
    }
    if (!SQL_SUCCEEDED(SQLDisconnect(m_hdbc))) {
        // An open transaction keeps the connection: give it up, then leave.
        SQLEndTran(SQL_HANDLE_DBC, m_hdbc, SQL_ROLLBACK);
        SQLDisconnect(m_hdbc);
    }
    // The handle is freed and the tracker is ended and cleared whether or not the second
    // disconnect worked. Then this connection's hold on the environment is released.
    SQLFreeHandle(SQL_HANDLE_DBC, m_hdbc);
    m_hdbc = SQL_NULL_HDBC;
    m_transaction.End();
    m_transaction.Forget();
    ReleaseEnv();
}

std::string CDatabase::GetDatabaseName() const
{
    if (!IsOpen())
        return std::string();
    std::vector<char> name(1024, 0);
    SQLSMALLINT len = 0;
    // SQL_DATABASE_NAME is tried first. When it fails or is empty, the current catalog attribute
    // is tried, and an empty result means neither answered.
    if (SQL_SUCCEEDED(SQLGetInfo(m_hdbc, SQL_DATABASE_NAME, name.data(),
                                 static_cast<SQLSMALLINT>(name.size() - 1), &len)) &&
        name[0] != '\0')
        return name.data();
    std::fill(name.begin(), name.end(), 0);
    SQLINTEGER ilen = 0;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(m_hdbc, SQL_ATTR_CURRENT_CATALOG, name.data(),
                                        static_cast<SQLINTEGER>(name.size() - 1), &ilen)))
        return name.data();
    return std::string();
}

static BOOL SetAutoCommit(HDBC hdbc, bool on)
{
    // ODBC has no begin statement. Turning autocommit off starts manual transactions, and turning
    // it back on ends them.
    return SQL_SUCCEEDED(SQLSetConnectAttr(
        hdbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
        0));
}

BOOL CDatabase::BeginTrans()
{
    // Returns FALSE when the connection is closed, when CacheConnectionInfo found no transaction
    // support, or when the driver refuses to leave autocommit.
    if (!IsOpen() || !m_bTransactions || !SetAutoCommit(m_hdbc, false))
        return FALSE;
    m_transaction.Begin();
    return TRUE;
}

void CDatabase::EndTransaction()
{
    SetAutoCommit(m_hdbc, true);
    m_transaction.End();
}

BOOL CDatabase::CommitTrans()
{
    if (!IsOpen())
        return FALSE;
    // Commit receives two exception builders. One is for a lost connection, and its state line is
    // written in the AppendDiagnostics form so StatesOf finds 08S01. The other reads the driver's
    // diagnostics for a refused commit.
    const auto outcome = m_transaction.Commit(
        m_hdbc,
        [] {
            CDBException lost(SQL_ERROR);
            lost.m_strError = "The connection to the data source was lost.";
            lost.m_strStateNativeOrigin = "State:08S01,Native:0,Origin:\n";
            return lost;
        },
        [this](SQLRETURN rc) {
            CDBException refused(rc);
            refused.BuildErrorString(this, SQL_NULL_HSTMT, FALSE);
            if (refused.m_strError.empty())
                refused.m_strError = "The commit failed.";
            return refused;
        });
    // Autocommit is restored whatever the outcome. The result is TRUE only for Committed.
    EndTransaction();
    return outcome == odbcbase::CommitOutcome::Committed;
}

BOOL CDatabase::Rollback()
{
    if (!IsOpen())
        return FALSE;
    // The result reflects only SQLEndTran. Autocommit is restored and the stored failure is
    // forgotten regardless, so CheckTransaction stops refusing statements.
    BOOL ok = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_hdbc, SQL_ROLLBACK));
    EndTransaction();
    m_transaction.Forget();
    return ok;
}

CDBTransaction::CDBTransaction(CDatabase& db) : m_db(db)
{
    // The constructor either leaves the transaction active or throws.
    if (m_db.BeginTrans()) {
        m_bActive = true;
        return;
    }
    // A closed connection throws invalid handle. Otherwise diagnostics are read only when the
    // source supports transactions, and the fallback text tells a refused begin apart from missing
    // support.
    if (!m_db.IsOpen())
        AfxThrowDBException(SQL_INVALID_HANDLE, &m_db, SQL_NULL_HSTMT);
    CDBException e(SQL_ERROR);
    if (m_db.CanTransact())
        e.BuildErrorString(&m_db, SQL_NULL_HSTMT, FALSE);
    if (e.m_strError.empty())
        e.m_strError = m_db.CanTransact() ? "The transaction could not begin."
                                          : "The data source does not support transactions.";
    throw e;
}

CDBTransaction::~CDBTransaction()
{
    // A transaction still active here is rolled back. A failed rollback is reported on stderr
    // because a destructor must not throw.
    if (m_bActive && !Rollback())
        std::fprintf(stderr, "An unfinished transaction could not be rolled back.\n");
}

BOOL CDBTransaction::Commit()
{
    if (!m_bActive)
        return FALSE;
    // The flag is cleared before calling, so the destructor never retries a commit or rollback
    // that failed.
    m_bActive = false;
    return m_db.CommitTrans();
}

BOOL CDBTransaction::Rollback()
{
    if (!m_bActive)
        return FALSE;
    m_bActive = false;
    return m_db.Rollback();
}

void CDatabase::ExecuteSQL(LPCTSTR lpszSQL)
{
    if (!IsOpen())
        ThrowDBException(SQL_INVALID_HANDLE);
    // A connection whose transaction is marked failed is refused before any statement handle is
    // allocated.
    CheckTransaction();
    HSTMT hstmt = SQL_NULL_HSTMT;
    RETCODE rc = SQLAllocHandle(SQL_HANDLE_STMT, m_hdbc, &hstmt);
    if (!Check(rc))
        AfxThrowDBException(rc, this, SQL_NULL_HSTMT);
    try {
        // The base BindParameters does nothing.
        OnSetOptions(hstmt);
        BindParameters(hstmt);
        // The SQL is copied into a mutable string because SQLExecDirect takes a non-const SQLCHAR
        // pointer.
        std::string sql = lpszSQL ? lpszSQL : "";
        rc = AfxOdbcRetry([&] {
            return SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
        });
        // CheckHstmt accepts SQL_NO_DATA, which ODBC 3 returns for an UPDATE or DELETE that
        // touches no rows. That case skips the draining below.
        if (!CheckHstmt(rc, hstmt))
            AfxThrowDBException(rc, this, hstmt);
        // Drain every result so that the statement ends cleanly.
        if (rc != SQL_NO_DATA) {
            do {
                SQLSMALLINT cols = 0;
                // Results with columns are fetched to their end, and results without columns are
                // passed over. SQLMoreResults moves to the next result until it stops succeeding.
                if (Check(SQLNumResultCols(hstmt, &cols)) && cols > 0) {
                    while (SQL_SUCCEEDED(AfxOdbcRetry([&] { return SQLFetch(hstmt); })))
                        ;
                }
                rc = AfxOdbcRetry([&] { return SQLMoreResults(hstmt); });
            } while (SQL_SUCCEEDED(rc));
        }
    } catch (...) {
        // On any exception the statement is cancelled and freed before the rethrow, so the handle
        // does not outlive the call.
        SQLCancel(hstmt);
        SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
        throw;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
}

void CDatabase::OnSetOptions(HSTMT hstmt)
{
    // DWORD -1 means no timeout is set. A driver that refuses the attribute switches the member to
    // -1, so later statements stop trying.
    if (m_dwQueryTimeout == static_cast<DWORD>(-1))
        return;
    RETCODE rc = SQLSetStmtAttr(hstmt, SQL_ATTR_QUERY_TIMEOUT,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_dwQueryTimeout)), 0);
    if (!Check(rc))
        m_dwQueryTimeout = static_cast<DWORD>(-1);
}

void CDatabase::BindParameters(HSTMT) {}

BOOL CDatabase::Check(RETCODE nRetCode) const
{
    // SQL_NO_DATA counts as success in both checks. Callers that must tell it apart compare rc
    // themselves, as ExecuteSQL does.
    return nRetCode == SQL_SUCCESS || nRetCode == SQL_SUCCESS_WITH_INFO || nRetCode == SQL_NO_DATA;
}

BOOL CDatabase::CheckHstmt(RETCODE nRetCode, HSTMT) const
{
    return nRetCode == SQL_SUCCESS || nRetCode == SQL_SUCCESS_WITH_INFO || nRetCode == SQL_NO_DATA;
}

void CDatabase::ThrowDBException(RETCODE nRetCode)
{
    AfxThrowDBException(nRetCode, this, SQL_NULL_HSTMT);
}

void CDatabase::ReplaceBrackets(std::string& sql) const
{
    std::string out;
    out.reserve(sql.size());
    bool literal = false;
    // Example with quote character '"': SELECT [a b] FROM t WHERE x='[y]' becomes SELECT "a b"
    // FROM t WHERE x='[y]'. A doubled [[ outside a literal yields a single [.
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '\'') {
            literal = !literal; // '' inside a literal toggles twice
            out += c;
        } else if (!literal && (c == '[' || c == ']')) {
            if (i + 1 < sql.size() && sql[i + 1] == c) {
                out += c;
                ++i;
            } else {
                out += m_chIDQuoteChar;
            }
        } else {
            out += c;
        }
    }
    sql.swap(out);
}

std::string CDatabase::QuoteName(const std::string& name) const
{
    // Embedded quote characters are doubled, so a"b becomes "a""b".
    std::string out(1, m_chIDQuoteChar);
    for (char c : name) {
        out += c;
        if (c == m_chIDQuoteChar)
            out += c;
    }
    out += m_chIDQuoteChar;
    return out;
}

std::vector<CRecordset*> CDatabase::GetRecordsets() const
{
    std::lock_guard<std::mutex> lock(m_listLock);
    // A copy is returned so callers can walk it without holding m_listLock while recordsets
    // register or leave.
    return {m_listRecordsets.begin(), m_listRecordsets.end()};
}

void CDatabase::AddRecordset(CRecordset* prs)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    // Registering the same recordset twice keeps one entry.
    for (CRecordset* p : m_listRecordsets)
        if (p == prs)
            return;
    m_listRecordsets.push_back(prs);
}

void CDatabase::RemoveRecordset(CRecordset* prs)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    // list::remove drops every matching entry and ignores an absent pointer, so Close can call
    // this after a recordset has already left.
    m_listRecordsets.remove(prs);
}

// CDBVariant

void CDBVariant::Clear()
{
    // Each heap-backed type deletes its own member, and the two string types share m_pstring. The
    // type then becomes DBVT_NULL, so a second Clear deletes nothing.
    switch (m_dwType) {
    case DBVT_DATE: delete m_pdate; break;
    case DBVT_STRING:
    case DBVT_ASTRING: delete m_pstring; break;
    case DBVT_BINARY: delete m_pbinary; break;
    default: break;
    }
    m_dwType = DBVT_NULL;
    m_dblVal = 0;
}
