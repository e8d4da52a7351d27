/*
 * Carries out the transaction contract on one libpq connection. Block begins either a plain block
 * or, when the connection already has one open, a savepoint, and then applies the SET LOCAL
 * settings. It ends the block through end, which checks by backend PID that the session is the one
 * that began it. sendEnding sends each batch and turns any failure into an Error without the
 * layer's rollback, so undo and Commit choose what to roll back. Transaction wraps a Block for a
 * Database, recording the block's backend in m_transactionBackend and clearing it before the block
 * ends, under the database's mutex.
 */
#include "dmo/transaction.h"

#include "dmo/pgexec.h"
#include "dmo/quote.h"
#include "winapi/text.h"

#include <libpq-fe.h>

#include <cstdio>
#include <mutex>
#include <optional>

namespace dmo::detail {

namespace {

// Used for a savepoint: rolling back to it and then releasing it leaves the outer block open and
// as it was before the savepoint.
constexpr const char* kUndoSavepoint = "ROLLBACK TO SAVEPOINT dmo_block; RELEASE SAVEPOINT dmo_block";

std::string trimmed(const char* text) { return winapi::TrimRight(text ? text : "", "\r\n "); }

// Sends one batch of transaction statements without the layer's rollback
// after a failure; the last command tag, or the first failure it met.
std::string sendEnding(PGconn* conn, const std::string& sql)
{
    // A batch that cannot be sent is a statement error while the connection is still up, else a
    // lost connection.
    if (!PQsendQuery(conn, sql.c_str()))
        throw Error(PQstatus(conn) == CONNECTION_OK ? kErrStatement : kErrConnection, trimmed(PQerrorMessage(conn)),
                    "PostgreSQL");
    std::string tag;
    std::optional<Error> failure;
    // Every result is read so the connection ends idle; only the first failure is kept, and the
    // tag is that of the last command that succeeded, e.g. BEGIN; SET LOCAL gives the SET tag.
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
    // A dropped connection outranks a statement failure: the failure's text is kept but its
    // hresult becomes kErrConnection, which Commit reads as an unknown outcome.
    if (PQstatus(conn) != CONNECTION_OK) {
        Error lost = failure.value_or(Error(kErrConnection, trimmed(PQerrorMessage(conn)), "PostgreSQL", "08006"));
        lost.hresult = kErrConnection;
        throw lost;
    }
    if (failure)
        throw *failure;
    return tag;
}

Error endedError(const std::string& what)
{
    return Error(kErrStatement,
                 "[SQLSTATE 25P02] the transaction on " + what +
                     " was rolled back by a failed statement: nothing of it was committed",
                 "DMO", "25P02");
}

Error lostError(const std::string& what, const std::string& when)
{
    return Error(kErrConnection, "[SQLSTATE 08006] the session of the transaction on " + what + " was lost " + when,
                 "DMO", "08006");
}

} // namespace

Block::Block(std::function<PGconn*()> connection, std::string what, SQLServer* server, Options options)
    : m_connection(std::move(connection)), m_what(std::move(what)), m_server(server)
{
    auto lock = locked();
    PGconn* conn = m_connection();
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw Error(kErrConnection, "no session on " + m_what + " to begin a transaction in", "DMO", "08003");
    // A block already open on the connection makes this one a savepoint, which Options.savepoint
    // must allow.
    m_savepoint = PQtransactionStatus(conn) != PQTRANS_IDLE;
    if (m_savepoint && !options.savepoint)
        throw Error(kErrArgument, "[SQLSTATE 25001] a transaction a batch began is still open on " + m_what, "DMO",
                    "25001");
    // A savepoint goes alone, so that a failed setting is undone to it
    // and never takes the block the caller holds.
    if (m_savepoint)
        sendEnding(conn, "SAVEPOINT dmo_block");
    // The savepoint was sent above, so its batch holds only the settings; e.g. readOnly with one
    // setting gives BEGIN READ ONLY; SET LOCAL name TO value, the value quoted as an identifier.
    std::string sql = m_savepoint ? "" : options.readOnly ? "BEGIN READ ONLY" : "BEGIN";
    for (const auto& [name, value] : options.settings)
        sql += (sql.empty() ? "" : "; ") + ("SET LOCAL " + name + " TO " + QuoteIdent(value));
    // Kept so end can tell a reset connection, with another backend, from the session that began
    // the block.
    m_backend = PQbackendPID(conn);
    if (sql.empty()) {
        m_active = true;
        return;
    }
    // A failed start is undone before the error goes on, so nothing is left open; a failing undo
    // is only warned about, so the start's error is the one thrown.
    try {
        sendEnding(conn, sql);
    } catch (const Error&) {
        try {
            undo(conn);
        } catch (const Error& e) {
            Access::warn(m_server, "a transaction on " + m_what + " whose start failed could not be rolled back: " +
                                       e.description);
        }
        throw;
    }
    m_active = true;
}

Block::~Block()
{
    if (!m_active)
        return;
    try {
        Rollback();
    } catch (const Error& e) {
        Access::warn(m_server,
                     "an unfinished transaction on " + m_what + " could not be rolled back: " + e.description);
    } catch (...) {
        // Nothing leaves a destructor; the server rolls back what a lost
        // session held.
    }
}

std::unique_lock<std::recursive_mutex> Block::locked() const
{
    // Without a server no lock is taken; the mutex is recursive, so a thread already holding it
    // can take it again.
    return m_server ? std::unique_lock(Access::mutex(*m_server)) : std::unique_lock<std::recursive_mutex>();
}

PGconn* Block::end(const char* statement)
{
    if (!m_active)
        throw Error(kErrArgument, "no transaction is active on " + m_what, "DMO", "25P01");
    // Marked ended before the session check, so a lost session still leaves the block inactive and
    // the destructor does not try again.
    m_active = false;
    PGconn* conn = m_connection();
    // Only the session that began it holds it (a reset connection is another).
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQbackendPID(conn) != m_backend)
        throw lostError(m_what, std::string("before ") + statement +
                                    ": the server rolls it back once it sees the session gone");
    return conn;
}

void Block::undo(PGconn* conn)
{
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        sendEnding(conn, m_savepoint ? kUndoSavepoint : "ROLLBACK");
}

void Block::Commit()
{
    auto lock = locked();
    PGconn* conn = end("COMMIT");
    // An aborted block is rolled back here and reported as ended; an idle one was already ended by
    // a failure or the server.
    auto status = PQtransactionStatus(conn);
    if (status == PQTRANS_INERROR)
        undo(conn);
    if (status != PQTRANS_INTRANS)
        throw endedError(m_what);
    std::string tag;
    try {
        tag = sendEnding(conn, m_savepoint ? "RELEASE SAVEPOINT dmo_block" : "COMMIT");
    } catch (Error& e) {
        // A connection lost during COMMIT leaves the outcome unknown, so the error says the server
        // decides.
        if (e.hresult == kErrConnection)
            throw lostError(m_what, "during COMMIT: whether it was committed is the server's to say (" +
                                        e.description + ")");
        throw;
    }
    // An aborted block answers COMMIT with ROLLBACK and no error.
    if (tag != (m_savepoint ? "RELEASE" : "COMMIT"))
        throw endedError(m_what);
}

void Block::Rollback()
{
    auto lock = locked();
    undo(end("ROLLBACK"));
}

void RollBackAborted(PGconn* conn, Error& failure)
{
    // Only a live connection inside a failed block is rolled back; otherwise the failure stays as
    // it is.
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_INERROR)
        return;
    PGresult* res = PQexec(conn, "ROLLBACK");
    if (PQresultStatus(res) != PGRES_COMMAND_OK) {
        failure.hresult = kErrConnection;
        failure.description += "\r\nthe failed transaction could not be rolled back: " + trimmed(PQerrorMessage(conn));
    }
    PQclear(res);
}

} // namespace dmo::detail

namespace dmo {

using namespace detail;

Transaction::Transaction(std::shared_ptr<Database> db, Settings settings) : m_db(std::move(db))
{
    std::lock_guard lock(Access::mutex(*m_db));
    // A nonzero backend marks a transaction already opened through a Transaction on this database.
    if (m_db->m_transactionBackend)
        throw Error(kErrArgument, "a transaction is already open on database " + m_db->Name(), "DMO", "25001");
    m_db->connection();
    Block::Options options;
    options.settings = std::move(settings);
    Database* database = m_db.get();
    // The block asks for the current connection on each use, so after a reconnect end sees another
    // backend and refuses it.
    m_block = std::make_unique<Block>([database] { return Access::currentConnection(*database); },
                                      "database " + m_db->Name(), m_db->m_server.get(), std::move(options));
    m_db->m_transactionBackend = m_block->Backend();
}

Transaction::~Transaction()
{
    // The block rolls back what is left; the database is free again first.
    if (m_block && m_block->IsActive()) {
        // The database is freed here, before the member Block's destructor rolls back.
        std::lock_guard lock(Access::mutex(*m_db));
        m_db->m_transactionBackend = 0;
    }
}

bool Transaction::IsActive() const { return m_block->IsActive(); }

bool Transaction::IsOpen()
{
    std::lock_guard lock(Access::mutex(*m_db));
    // Also asks the database whether its session is still inside a transaction, which IsActive
    // alone does not tell.
    return m_block->IsActive() && m_db->transactionOpen();
}

void Transaction::Commit()
{
    std::lock_guard lock(Access::mutex(*m_db));
    // The database is freed before the block ends, so it is free again even when Commit throws.
    if (m_block->IsActive())
        m_db->m_transactionBackend = 0;
    m_block->Commit();
}

void Transaction::Rollback()
{
    std::lock_guard lock(Access::mutex(*m_db));
    if (m_block->IsActive())
        m_db->m_transactionBackend = 0;
    m_block->Rollback();
}

} // namespace dmo
