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

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dmo {

namespace detail {
class Block;
}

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
