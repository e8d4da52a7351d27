// What a connection remembers of its transaction, the same for every layer:
// a statement that fails inside it can leave it failed, and a failed
// transaction refuses every statement until a rollback, and its commit
// fails and rolls back. Each layer keeps its own error type (Failure).
#pragma once

#include "odbcbase/engine.h"

#include <sql.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace odbcbase {

// Whether a statement's failure, given by its SQLSTATEs in order, fails
// the connection's transaction: a lost link on any engine; on PostgreSQL
// any error the server raised, whose transaction the server and psqlODBC
// (at the level connect.h asks for) have already rolled back, unless the
// connection keeps its transaction after an error (KeepsTransactionAfterError).
// Warnings and errors the driver raises of its own, with nothing sent, leave
// it as it is.
bool FailureEndsTransaction(const std::vector<std::string>& states, Engine engine, bool keepsAfterError,
                            SQLHDBC dbc);

// The driver says the link to the server is gone (SQL_ATTR_CONNECTION_DEAD).
bool ConnectionDead(SQLHDBC dbc);

// The outcome of TransactionMemory::Commit.
enum class CommitOutcome {
    Committed,
    RolledBack, // a failure before, the link found lost, or a commit the server refused
};

template <class Failure>
class TransactionMemory {
public:
    void Begin()
    {
        m_open = true;
        m_failure.reset();
    }
    // Ended by a commit or a rollback. What failed it stays readable until
    // the next Begin or Forget.
    void End() { m_open = false; }
    void Forget() { m_failure.reset(); }
    // Set as the connection is made (KeepsTransactionAfterError).
    void SetKeepsAfterError(bool keeps) { m_keepsAfterError = keeps; }

    bool IsOpen() const { return m_open; }
    bool IsFailed() const { return m_open && m_failure != nullptr; }
    // What failed the current transaction or ended the last one; null when
    // the last one committed or none failed since Begin.
    const Failure* LastFailure() const { return m_failure.get(); }

    // A statement failed with these SQLSTATEs: remembered when it fails the
    // transaction. The first failure stays.
    void Note(const Failure& failure, const std::vector<std::string>& states, Engine engine, SQLHDBC dbc)
    {
        if (m_open && m_failure == nullptr && !states.empty() &&
            FailureEndsTransaction(states, engine, m_keepsAfterError, dbc))
            m_failure = std::make_shared<Failure>(failure);
    }

    // Commits only what the server will keep whole: a transaction that
    // failed, or whose link the driver has found lost (psqlODBC answers a
    // commit there with success though the server rolled the work back), is
    // rolled back instead, and a commit the server refuses is rolled back
    // too (SQLite keeps its write lock after one). lost() and refused(rc)
    // make the failure to remember. The transaction stays open: the layer
    // ends it as its contract says.
    template <class Lost, class Refused>
    CommitOutcome Commit(SQLHDBC dbc, Lost&& lost, Refused&& refused)
    {
        if (m_open && m_failure == nullptr && ConnectionDead(dbc))
            m_failure = std::make_shared<Failure>(lost());
        if (IsFailed()) {
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            return CommitOutcome::RolledBack;
        }
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
            return CommitOutcome::Committed;
        m_failure = std::make_shared<Failure>(refused(rc));
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        return CommitOutcome::RolledBack;
    }

private:
    bool m_open = false;
    bool m_keepsAfterError = false;
    std::shared_ptr<Failure> m_failure;
};

// The text a statement refused in a failed transaction carries before the
// failure's own.
constexpr const char* kFailedTransactionText =
    "The transaction has failed and takes a rollback before the next statement: ";

} // namespace odbcbase
