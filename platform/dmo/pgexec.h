// Inside the server layer: running statements on a libpq connection and
// turning the server's failures into the layer's Error.
#pragma once

#include "dmo/dmo.h"

#include <optional>
#include <string>
#include <vector>

typedef struct pg_result PGresult;

namespace dmo::detail {

// The failure a result carries: the statement category with SQLSTATE, the
// primary message, DETAIL and HINT, or the connection category when the
// connection is gone.
Error StatementError(PGconn* conn, const PGresult* res);

// Waits until a result of what was sent can be read without blocking,
// asking the thread's CancelScope meanwhile and cancelling the statement on
// the server when it says so. Returns whether a cancel was sent.
bool AwaitResult(PGconn* conn);
// PQgetResult after AwaitResult; a cancelled statement's failure carries
// the cancelled category.
PGresult* NextResult(PGconn* conn);
// In non-blocking mode: sends what libpq has buffered. While the server
// does not read, the CancelScope is asked when `cancelSent` is given, and a
// cancel is sent once (*cancelSent then true); the server then reads and
// drops the rest. False when the connection failed.
bool FlushAll(PGconn* conn, bool* cancelSent = nullptr);
// True when `error` is a statement this thread's CancelScope cancelled.
bool WasCancelled(const Error& error);

// The rows of a result in text form.
QueryResults::Set RowsOf(const PGresult* res);

// One statement with text parameters (a null parameter is SQL NULL), its
// rows in text form; throws Error. A failed transaction block is rolled
// back before the error leaves, unless `keepTransaction` (the caller rolls
// back to its savepoint).
QueryResults::Set ExecParams(PGconn* conn, const std::string& sql,
                             const std::vector<std::optional<std::string>>& params = {},
                             bool keepTransaction = false);

using Param = std::optional<std::string>;

// The first value of the first row, or nothing.
std::optional<std::string> ScalarParams(PGconn* conn, const std::string& sql, const std::vector<Param>& params = {});

// Sends one batch and drains every result; row results are added to
// `results` when given. The first failure is thrown once the connection is
// quiet again.
void runBatch(PGconn* conn, const std::string& sql, QueryResults* results);

// The server's lock and connections for the layer's classes.
struct Access {
    static std::recursive_mutex& mutex(Database& db);
    static PGconn* connection(Database& db);
    static PGconn* serverConnection(SQLServer& server);
    // The connection as it is now, without opening one: null when closed.
    static PGconn* currentConnection(SQLServer& server);
    static PGconn* currentConnection(Database& db);
    // A WARNING to the server's notice handler; stderr without a server.
    static void warn(SQLServer* server, const std::string& message);
    static std::recursive_mutex& mutex(SQLServer& server);
    static std::shared_ptr<SQLServer> server(Database& db);
    static struct Catalog& catalog(Database& db);
    // Closes the layer's own connection to the database.
    static void close(Database& db);
};

} // namespace dmo::detail
