// A transaction on a database's connection for the length of a scope, on
// the contract docs/architecture.md gives under "Transactions".
//
// The constructor begins it. Commit commits it; Rollback rolls it back. A
// transaction that ended underneath (a failed statement, after which the
// layer rolls the block back; PostgreSQL answering COMMIT of an aborted
// block with ROLLBACK; a lost session) makes Commit throw the layer's Error
// with nothing committed. While the scope lasts, a statement sent on the
// database after its transaction ended fails instead of running on its
// own outside it. One neither committed nor rolled back is rolled back
// when the object goes; a rollback that cannot run then is reported to
// the server's notice handler as a WARNING (stderr without one), never
// thrown.
#pragma once

#include "dmo/dmo.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dmo {

namespace detail {

// Inside the layer: the transaction contract on one libpq
// connection, under the layer's scoped types (dmo::Transaction,
// JobServer::Transaction) and its catalogue reads.
//
// The constructor begins the block. Commit commits it, or throws with the
// block rolled back (a failed statement ended it, the server answered
// COMMIT with ROLLBACK, the session was lost). Rollback rolls it back, or
// throws when the rollback cannot run. A block neither committed nor
// rolled back is rolled back when the object goes; a rollback that cannot
// run then goes to the server's notice handler as a WARNING (stderr
// without a server), never thrown.
class Block {
public:
    struct Options {
        bool readOnly = false;
        // Inside a block the connection already has open: a savepoint,
        // whose rollback leaves that block as it was. Without it an open
        // block is refused.
        bool savepoint = false;
        // SET LOCAL name TO value, the value written as a name; the
        // settings end with the block.
        std::vector<std::pair<std::string, std::string>> settings;
    };

    // `connection` gives the connection as it is now (null when it was
    // closed); `what` names it in errors ("database x"). With a server its
    // lock is held while the block sends, and its notice handler hears
    // what the destructor cannot roll back. Throws Error when BEGIN or a
    // setting fails, with nothing left open.
    Block(std::function<PGconn*()> connection, std::string what, SQLServer* server, Options options);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void Commit();
    void Rollback();
    // Neither committed nor rolled back through this object yet.
    bool IsActive() const { return m_active; }
    // The backend process of the session that began the block.
    int Backend() const { return m_backend; }

private:
    std::unique_lock<std::recursive_mutex> locked() const;
    // Marks the block ended; the connection when its session is the one
    // that began it, else throws.
    PGconn* end(const char* statement);
    // Undoes the block on `conn` if it is still open; throws when it cannot.
    void undo(PGconn* conn);

    std::function<PGconn*()> m_connection;
    std::string m_what;
    SQLServer* m_server;
    bool m_savepoint = false;
    bool m_active = false;
    int m_backend = 0;
};

// When a failure has left `conn` in an aborted block, rolls the block back
// (the layer's rule after a failed statement); when that cannot run the
// failure becomes a lost-connection failure saying so.
void RollBackAborted(PGconn* conn, Error& failure);

} // namespace detail

class Transaction {
public:
    // Settings the transaction's statements run under (SET LOCAL name TO
    // value, the value written as a name), such as the role they run as.
    using Settings = std::vector<std::pair<std::string, std::string>>;

    // Throws Error when the database's connection is already inside a
    // transaction, BEGIN fails, or a setting cannot be made; nothing is
    // left open then.
    explicit Transaction(std::shared_ptr<Database> db, Settings settings = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws Error when the transaction is no longer open or COMMIT fails;
    // it has been rolled back then (a session lost during COMMIT leaves the
    // outcome with the server, and the error says so).
    void Commit();
    // A transaction that ended underneath is rolled back already; throws
    // Error when the rollback cannot run (the session is gone: the server
    // rolls it back when it sees that).
    void Rollback();
    // Neither committed nor rolled back through this object yet.
    bool IsActive() const;
    // Active, and the server's session still inside it.
    bool IsOpen();

private:
    std::shared_ptr<Database> m_db;
    std::unique_ptr<detail::Block> m_block;
};

} // namespace dmo
