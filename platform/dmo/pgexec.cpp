/*
 * Runs statements on a libpq connection without waiting on the socket longer than a polling period
 * at a time, so that a thread's CancelScope can cancel a long statement. It also turns failed
 * results into Error with a connection, cancelled or statement category. CancelScope installs a
 * thread-local predicate that AwaitResult and FlushAll poll. ExecParams, ScalarParams and
 * ReadCatalog build on NextResult and StatementError. StatementError checks the predicate again,
 * so a failure counts as a cancel only while the scope that asked for it is still installed.
 * Access hands the server's and the database's private mutex and connections to the layer's
 * classes.
 */
#include "dmo/pgexec.h"

#include "dmo/transaction.h"
#include "dmo/catalog.h"
#include "winapi/text.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace dmo {

namespace {

// An empty function means no scope is active; each thread sees only its own predicate.
thread_local std::function<bool()> t_cancelled;

} // namespace

// Scopes nest: the previous predicate is saved and restored on destruction, so scopes must end in
// the reverse order of their creation, which block scoping gives.
CancelScope::CancelScope(std::function<bool()> cancelled) : m_previous(std::move(t_cancelled))
{
    t_cancelled = std::move(cancelled);
}

CancelScope::~CancelScope() { t_cancelled = std::move(m_previous); }

} // namespace dmo

namespace dmo::detail {

namespace {

// This is both the longest single socket wait and the grace period before the first cancel check.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);

bool cancelRequested() { return t_cancelled && t_cancelled(); }

void sendCancel(PGconn* conn)
{
    // PQgetCancel gives null when there is nothing to cancel through. The result of PQcancel is
    // not checked, and a statement whose cancel failed is simply waited for.
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
}

// Waits for the socket to be ready for `events` for up to the poll period.
void waitSocket(PGconn* conn, short events)
{
    // The timeout bounds each wait so the caller's loop can ask the scope again. poll's result is
    // not needed, because PQconsumeInput reads whatever arrived. A socket of -1 skips the wait.
    pollfd fd{PQsocket(conn), events, 0};
    if (fd.fd >= 0)
        ::poll(&fd, 1, static_cast<int>(kCancelPoll.count()));
}

bool connectionLost(PGconn* conn, const std::string& sqlstate)
{
    // Class 08 is a connection exception, and 57P01 to 57P03 mean the server is shutting down or
    // refusing connections. A connection that is no longer OK counts as lost whatever the state.
    return PQstatus(conn) != CONNECTION_OK || sqlstate.rfind("08", 0) == 0 || sqlstate == "57P01" ||
           sqlstate == "57P02" || sqlstate == "57P03";
}

std::string trimmed(const char* text)
{
    return winapi::TrimRight(text ? text : "", "\r\n ");
}

} // namespace

bool AwaitResult(PGconn* conn)
{
    // Without a scope this returns at once and PQgetResult blocks as usual. Otherwise the cancel
    // goes at most once, and only after the first 100 ms. A PQconsumeInput failure ends the wait
    // and leaves PQgetResult to report it.
    if (!t_cancelled)
        return false;
    const auto start = std::chrono::steady_clock::now();
    bool sent = false;
    while (PQisBusy(conn) && PQstatus(conn) == CONNECTION_OK) {
        // A statement that answers at once is never cancelled half-way.
        if (!sent && std::chrono::steady_clock::now() - start >= kCancelPoll && cancelRequested()) {
            sendCancel(conn);
            sent = true;
        }
        waitSocket(conn, POLLIN);
        if (!PQconsumeInput(conn))
            break;
    }
    return sent;
}

PGresult* NextResult(PGconn* conn)
{
    // The return value is not needed here, because StatementError recognises a cancel from
    // SQLSTATE 57014 and the scope.
    AwaitResult(conn);
    return PQgetResult(conn);
}

bool FlushAll(PGconn* conn, bool* cancelSent)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // PQflush returns 0 when everything was sent, 1 while data remains and -1 on failure, so
        // only 1 continues the loop.
        int pending = PQflush(conn);
        if (pending <= 0)
            return pending == 0;
        if (cancelSent && !*cancelSent && std::chrono::steady_clock::now() - start >= kCancelPoll &&
            cancelRequested()) {
            sendCancel(conn);
            *cancelSent = true;
        }
        // Reading input while waiting to write keeps the server's replies from filling the socket
        // buffers and stalling both sides.
        waitSocket(conn, POLLIN | POLLOUT);
        if (!PQconsumeInput(conn))
            return false;
    }
}

bool WasCancelled(const Error& error) { return error.hresult == kErrCancelled; }

Error StatementError(PGconn* conn, const PGresult* res)
{
    std::string state = trimmed(PQresultErrorField(res, PG_DIAG_SQLSTATE));
    std::string text;
    // The text looks like "[SQLSTATE 42601] syntax error ..." followed by CRLF-joined DETAIL and
    // HINT lines. Without a primary message field, the connection's error message stands in.
    if (const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) {
        text = "[SQLSTATE " + state + "] " + trimmed(primary);
        if (const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL))
            text += "\r\nDETAIL: " + trimmed(detail);
        if (const char* hint = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT))
            text += "\r\nHINT: " + trimmed(hint);
    } else {
        text = trimmed(PQerrorMessage(conn));
    }
    bool lost = connectionLost(conn, state);
    // 57014 is also a statement timeout; only the user's Cancel is a cancel.
    bool cancelled = !lost && state == "57014" && cancelRequested();
    // Loss takes precedence over cancel, and cancel over the statement category.
    return Error(lost ? kErrConnection : cancelled ? kErrCancelled : kErrStatement, text, "PostgreSQL", state);
}

QueryResults::Set RowsOf(const PGresult* res)
{
    QueryResults::Set set;
    int columns = PQnfields(res), rows = PQntuples(res);
    // The column type OIDs are kept even when there are no rows.
    for (int c = 0; c < columns; ++c)
        set.types.push_back(PQftype(res, c));
    set.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        auto& row = set.rows.emplace_back();
        for (int c = 0; c < columns; ++c) {
            // A SQL NULL becomes an empty optional; other values are copied by their reported
            // length.
            if (PQgetisnull(res, r, c))
                row.emplace_back();
            else
                row.emplace_back(std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
        }
    }
    return set;
}

QueryResults::Set ExecParams(PGconn* conn, const std::string& sql,
                             const std::vector<std::optional<std::string>>& params, bool keepTransaction)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PGresult* res = nullptr;
    if (PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0)) {
        // One statement: its result, or its first failure.
        while (PGresult* next = NextResult(conn)) {
            ExecStatusType st = PQresultStatus(next);
            // Once a fatal result is held, later results are drained and dropped, so the first
            // failure is the one reported and the connection ends idle.
            if (res && PQresultStatus(res) == PGRES_FATAL_ERROR) {
                PQclear(next);
                continue;
            }
            PQclear(res);
            res = next;
            // A COPY state ends the loop; its status is neither rows nor command success, so it is
            // thrown as a failure below.
            if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || PQstatus(conn) != CONNECTION_OK)
                break;
        }
    }
    // If the send failed, res is null. PQresultStatus(nullptr) reports PGRES_FATAL_ERROR, and the
    // error is then built from the connection's message in the connection category.
    ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        Error error = res ? StatementError(conn, res)
                          : Error(kErrConnection, trimmed(PQerrorMessage(conn)), "PostgreSQL");
        PQclear(res);
        if (!keepTransaction)
            RollBackAborted(conn, error);
        throw error;
    }
    QueryResults::Set set = RowsOf(res);
    PQclear(res);
    return set;
}

} // namespace dmo::detail

namespace dmo::detail {

std::optional<std::string> ScalarParams(PGconn* conn, const std::string& sql, const std::vector<Param>& params)
{
    auto set = ExecParams(conn, sql, params);
    // Nothing covers both no row and a SQL NULL in the first column, because each row value is
    // itself optional.
    if (set.rows.empty() || set.rows[0].empty())
        return std::nullopt;
    return set.rows[0][0];
}

std::vector<QueryResults::Set> ReadCatalog(PGconn* conn, const std::vector<std::string>& queries, bool plain)
{
    // A read inside the caller's block reads in a savepoint that leaves it
    // as it was.
    std::optional<Block> block;
    // A plain read on an idle connection runs bare. Otherwise the read runs in a read-only
    // savepoint block with search_path set to pg_catalog.
    if (!plain || PQtransactionStatus(conn) != PQTRANS_IDLE)
        block.emplace([conn] { return conn; }, "the catalogue read's connection", nullptr,
                      Block::Options{.readOnly = true, .savepoint = true,
                                     .settings = {{"search_path", "pg_catalog"}}});
    std::string sql;
    // The queries are joined with ";\n" and sent as one simple-protocol string, which yields one
    // result per statement.
    for (const auto& query : queries)
        sql += (sql.empty() ? "" : ";\n") + query;
    if (!PQsendQuery(conn, sql.c_str()))
        throw Error(PQstatus(conn) == CONNECTION_OK ? kErrStatement : kErrConnection, trimmed(PQerrorMessage(conn)),
                    "PostgreSQL");
    std::vector<QueryResults::Set> sets;
    std::optional<Error> failure;
    while (PGresult* res = NextResult(conn)) {
        ExecStatusType status = PQresultStatus(res);
        // Row results after the first failure are dropped, and so are results of other kinds, so a
        // query is counted only when it returns rows.
        if (status == PGRES_TUPLES_OK && !failure)
            sets.push_back(RowsOf(res));
        else if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && !failure)
            failure = StatementError(conn, res);
        PQclear(res);
        if (PQstatus(conn) != CONNECTION_OK)
            break;
    }
    // Losing the connection turns even a statement failure into the connection category.
    if (PQstatus(conn) != CONNECTION_OK) {
        if (failure) {
            failure->hresult = kErrConnection;
            throw *failure;
        }
        throw Error(kErrConnection, trimmed(PQerrorMessage(conn)), "PostgreSQL");
    }
    if (failure)
        throw *failure;
    // The savepoint is rolled back only after full success; on a throw, the block is left to its
    // destructor.
    if (block)
        block->Rollback();
    // Each query must give exactly one row set, so two statements in one query, or a command
    // without rows, makes the counts differ.
    if (sets.size() != queries.size())
        throw Error(kErrStatement, "a catalogue read returned " + std::to_string(sets.size()) + " of " +
                                       std::to_string(queries.size()) + " result sets", "PostgreSQL");
    return sets;
}

std::recursive_mutex& Access::mutex(Database& db) { return db.m_server->m_mutex; }
PGconn* Access::connection(Database& db) { return db.connection(); }
PGconn* Access::serverConnection(SQLServer& server) { return server.mainConnection(); }
std::recursive_mutex& Access::mutex(SQLServer& server) { return server.m_mutex; }
std::shared_ptr<SQLServer> Access::server(Database& db) { return db.m_server; }
void Access::close(Database& db) { db.close(); }
// Unlike serverConnection and connection, these return the stored pointer as it is, so it can be
// null.
PGconn* Access::currentConnection(SQLServer& server) { return server.m_conn; }
PGconn* Access::currentConnection(Database& db) { return db.m_conn; }

void Access::warn(SQLServer* server, const std::string& message)
{
    if (server) {
        // The lock serialises use of the server's notice handler; without a server, the message
        // goes to stderr in the same "WARNING:  " form.
        std::lock_guard lock(server->m_mutex);
        server->notify("WARNING", message);
    } else {
        std::fprintf(stderr, "WARNING:  %s\n", message.c_str());
    }
}

} // namespace dmo::detail
