#include "dmo/transaction.h"

#include "dmo/pgexec.h"
#include "winapi/text.h"

#include <libpq-fe.h>

#include <cstring>
#include <optional>

namespace dmo {

using namespace detail;

namespace {

std::string trimmed(const char* text) { return winapi::TrimRight(text ? text : "", "\r\n "); }

// Sends one transaction statement; its command tag, or the failure it met.
std::string endStatement(PGconn* conn, const char* sql)
{
    if (!PQsendQuery(conn, sql))
        throw Error(PQstatus(conn) == CONNECTION_OK ? kErrStatement : kErrConnection, trimmed(PQerrorMessage(conn)),
                    "PostgreSQL");
    std::string tag;
    std::optional<Error> failure;
    while (PGresult* res = NextResult(conn)) {
        ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_COMMAND_OK)
            tag = PQcmdStatus(res);
        else if (!failure)
            failure = StatementError(conn, res);
        PQclear(res);
        if (PQstatus(conn) != CONNECTION_OK)
            break;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        Error lost = failure.value_or(Error(kErrConnection, trimmed(PQerrorMessage(conn)), "PostgreSQL", "08006"));
        lost.hresult = kErrConnection;
        throw lost;
    }
    if (failure)
        throw *failure;
    return tag;
}

Error endedError(const std::string& database)
{
    return Error(kErrStatement,
                 "[SQLSTATE 25P02] the transaction on database " + database +
                     " was rolled back by a failed statement: nothing of it was committed",
                 "DMO", "25P02");
}

Error lostError(const std::string& database, const std::string& what)
{
    return Error(kErrConnection,
                 "[SQLSTATE 08006] the session of the transaction on database " + database + " was lost " + what,
                 "DMO", "08006");
}

} // namespace

Transaction::Transaction(std::shared_ptr<Database> db) : m_db(std::move(db))
{
    std::lock_guard lock(Access::mutex(*m_db));
    if (m_db->m_transactionBackend)
        throw Error(kErrArgument, "a transaction is already open on database " + m_db->Name(), "DMO", "25001");
    PGconn* conn = m_db->connection();
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        throw Error(kErrArgument,
                    "[SQLSTATE 25001] a transaction a batch began is still open on database " + m_db->Name(), "DMO",
                    "25001");
    runBatch(conn, "BEGIN", nullptr);
    m_db->m_transactionBackend = PQbackendPID(conn);
    m_active = true;
}

Transaction::~Transaction()
{
    if (!m_active)
        return;
    try {
        Rollback();
    } catch (const Error& e) {
        std::lock_guard lock(Access::mutex(*m_db));
        m_db->m_server->notify("WARNING", "an unfinished transaction on database " + m_db->Name() +
                                              " could not be rolled back: " + e.description);
    } catch (...) {
        // Nothing leaves a destructor; the server rolls back what a lost
        // session held.
    }
}

bool Transaction::IsOpen()
{
    std::lock_guard lock(Access::mutex(*m_db));
    return m_active && m_db->transactionOpen();
}

PGconn* Transaction::end(const char* statement)
{
    if (!m_active)
        throw Error(kErrArgument, "no transaction is active on database " + m_db->Name(), "DMO", "25P01");
    m_active = false;
    int backend = m_db->m_transactionBackend;
    m_db->m_transactionBackend = 0;
    PGconn* conn = m_db->m_conn;
    // Only the session that began it holds it (a reset connection is another).
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQbackendPID(conn) != backend)
        throw lostError(m_db->Name(), std::string("before ") + statement +
                                          ": the server rolls it back once it sees the session gone");
    return conn;
}

void Transaction::Commit()
{
    std::lock_guard lock(Access::mutex(*m_db));
    PGconn* conn = end("COMMIT");
    auto status = PQtransactionStatus(conn);
    if (status == PQTRANS_IDLE)
        throw endedError(m_db->Name());
    if (status == PQTRANS_INERROR) {
        PQclear(PQexec(conn, "ROLLBACK"));
        throw endedError(m_db->Name());
    }
    std::string tag;
    try {
        tag = endStatement(conn, "COMMIT");
    } catch (Error& e) {
        if (e.hresult == kErrConnection)
            throw lostError(m_db->Name(), "during COMMIT: whether it was committed is the server's to say (" +
                                              e.description + ")");
        throw;
    }
    // An aborted block answers COMMIT with ROLLBACK and no error.
    if (tag != "COMMIT")
        throw endedError(m_db->Name());
}

void Transaction::Rollback()
{
    std::lock_guard lock(Access::mutex(*m_db));
    PGconn* conn = end("ROLLBACK");
    if (PQtransactionStatus(conn) == PQTRANS_IDLE)
        return;
    endStatement(conn, "ROLLBACK");
}

} // namespace dmo
