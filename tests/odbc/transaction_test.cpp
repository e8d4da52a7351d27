// A transaction commits only what the server committed: a lost connection
// and, on PostgreSQL, any failed statement leave it failed, and the
// connection refuses to go on in it.
#include "odbc/data/core/databaseex.h"
#include "odbc/data/core/odbcrecord.h"

#include "tests/common/dbscalar.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using kelm::test::EngineDatabase;
using kelm::test::Scalar;

std::string StateOf(const CDBException& e)
{
    const std::size_t at = e.m_strStateNativeOrigin.find("State:");
    return at == std::string::npos ? std::string() : e.m_strStateNativeOrigin.substr(at + 6, 5);
}

class Transactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        engine = std::make_unique<EngineDatabase>(true, "trans");
    }

    void Open(CDatabaseEx& db)
    {
        std::string error;
        ASSERT_TRUE(db.OpenDBExStr(engine->connect().c_str(), false, error)) << error;
    }

    std::unique_ptr<EngineDatabase> engine;
};

// The backend is terminated from a second connection mid-transaction; each
// statement path that meets the lost link records it, and the commit then
// fails with that diagnostic instead of answering the driver's success.
TEST_F(Transactions, CommitAfterALostConnectionFailsWithItsDiagnostic)
{
    {
        CDatabaseEx setup;
        Open(setup);
        setup.ExecuteSQL("CREATE TABLE t (id INTEGER)");
    }
    const struct {
        const char* path;
        std::function<void(CDatabaseEx&)> step; // runs after the backend is gone
    } cases[] = {
        {"nothing: the commit itself meets it", nullptr},
        {"ExecuteSQL", [](CDatabaseEx& db) { db.ExecuteSQL("INSERT INTO t VALUES (4)"); }},
        {"ExecuteSQL_Ex",
         [](CDatabaseEx& db) {
             std::int32_t four[1] = {4};
             CArrayPointParam params(1);
             params.AddParam("id", four, SQL_INTEGER, SQL_PARAM_INPUT);
             db.ExecuteSQL_Ex("INSERT INTO t VALUES (?)", &params, nullptr);
         }},
        {"GetOneRecord",
         [](CDatabaseEx& db) {
             CDBTypedPtrArrayEx<CDBFieldValue*> fields;
             db.GetOneRecord("SELECT COUNT(*) FROM t", fields, nullptr, false);
         }},
        {"a recordset",
         [](CDatabaseEx& db) {
             CODBCRecord rs(&db);
             rs.Open(CRecordset::forwardOnly, "SELECT id FROM t", CRecordset::readOnly);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CDatabaseEx db;
        Open(db);
        const std::string pid = Scalar(db, "SELECT pg_backend_pid()");
        ASSERT_TRUE(db.BeginTrans());
        db.ExecuteSQL("INSERT INTO t VALUES (3)");
        kelm::test::PgAdminExec("SELECT pg_terminate_backend(" + pid + ", 10000)");
        std::string seen;
        if (c.step) {
            try {
                c.step(db);
                ADD_FAILURE() << "the statement on a lost connection succeeded";
            } catch (CDBException& e) {
                seen = StateOf(e);
            }
        }
        EXPECT_FALSE(db.CommitTrans());
        const CDBException* failure = db.GetTransactionFailure();
        ASSERT_NE(failure, nullptr);
        EXPECT_FALSE(failure->m_strError.empty());
        const std::string state = StateOf(*failure);
        EXPECT_TRUE(state.compare(0, 2, "08") == 0 || state == "57P01") << state;
        if (c.step)
            EXPECT_EQ(state, seen);
        CDatabaseEx other;
        Open(other);
        EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM t"), "0");
    }
}

// Two connections deadlock. The loser's transaction is over at once, as the
// server ended it: it holds no lock (the winner, with a short query timeout,
// goes on without waiting), it reports no transaction, its later statements
// are refused until it ends, its commit fails and stores nothing of what it
// did before, and afterwards the connection works as before.
TEST_F(Transactions, DeadlockLoserIsRolledBackAndRefusesUntilItEnds)
{
    CDatabaseEx loser, winner;
    Open(loser);
    Open(winner);
    loser.ExecuteSQL("CREATE TABLE d (id INTEGER PRIMARY KEY, v INTEGER)");
    loser.ExecuteSQL("CREATE TABLE log (id INTEGER)");
    loser.ExecuteSQL("INSERT INTO d VALUES (1, 0), (2, 0)");
    // The loser finds the deadlock first; the winner would wait far longer.
    loser.ExecuteSQL("SET deadlock_timeout = '100ms'");
    winner.ExecuteSQL("SET deadlock_timeout = '60s'");
    winner.SetQueryTimeout(5);

    ASSERT_TRUE(loser.BeginTrans());
    ASSERT_TRUE(winner.BeginTrans());
    loser.ExecuteSQL("INSERT INTO log VALUES (1)");
    loser.ExecuteSQL("UPDATE d SET v = 1 WHERE id = 1");
    winner.ExecuteSQL("UPDATE d SET v = 2 WHERE id = 2");
    std::string loserState;
    std::thread crossing([&] {
        try {
            loser.ExecuteSQL("UPDATE d SET v = 1 WHERE id = 2");
        } catch (CDBException& e) {
            loserState = StateOf(e);
        }
    });
    std::string winnerError;
    try {
        winner.ExecuteSQL("UPDATE d SET v = 2 WHERE id = 1");
    } catch (CDBException& e) {
        winnerError = e.m_strError;
    }
    crossing.join();
    EXPECT_EQ(loserState, "40P01");
    EXPECT_EQ(winnerError, "") << "the winner waited for a lock the loser kept";

    EXPECT_EQ(loser.GetTrancount(), 0);
    EXPECT_THROW(loser.ExecuteSQL("INSERT INTO log VALUES (2)"), CDBException);
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    EXPECT_THROW(loser.GetOneRecord("SELECT 1", fields, nullptr, false), CDBException);
    EXPECT_FALSE(loser.CommitTrans());
    ASSERT_NE(loser.GetTransactionFailure(), nullptr);
    EXPECT_EQ(StateOf(*loser.GetTransactionFailure()), "40P01");
    EXPECT_EQ(loser.GetTrancount(), 0);
    EXPECT_TRUE(winner.CommitTrans());

    EXPECT_EQ(Scalar(winner, "SELECT COUNT(*) FROM log"), "0");
    EXPECT_EQ(Scalar(winner, "SELECT SUM(v) FROM d"), "4");
    loser.ExecuteSQL("INSERT INTO log VALUES (3)");
    EXPECT_EQ(Scalar(winner, "SELECT COUNT(*) FROM log"), "1");
}

// A failed statement ends the transaction on PostgreSQL; Rollback clears
// the failure, and the next transaction commits all it holds.
TEST_F(Transactions, FailedStatementFailsTheTransactionUntilRollback)
{
    CDatabaseEx db;
    Open(db);
    db.ExecuteSQL("CREATE TABLE u (id INTEGER PRIMARY KEY)");
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO u VALUES (1)");
    EXPECT_EQ(db.GetTrancount(), 1);
    EXPECT_THROW(db.ExecuteSQL("INSERT INTO u VALUES (1)"), CDBException);
    EXPECT_EQ(db.GetTrancount(), 0);
    EXPECT_THROW(db.ExecuteSQL("INSERT INTO u VALUES (2)"), CDBException);
    CODBCRecord rs(&db);
    EXPECT_THROW(rs.Open(CRecordset::forwardOnly, "SELECT id FROM u", CRecordset::readOnly), CDBException);
    EXPECT_TRUE(db.Rollback());
    EXPECT_EQ(db.GetTransactionFailure(), nullptr);

    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO u VALUES (5)");
    db.ExecuteSQL("INSERT INTO u VALUES (6)");
    EXPECT_TRUE(db.CommitTrans());
    EXPECT_EQ(db.GetTrancount(), 0);
    EXPECT_EQ(Scalar(db, "SELECT SUM(id) FROM u"), "11");
}

// The scoped transaction over OrvoODBC's connection keeps all of the above:
// a commit after a failed statement or a lost link fails, the transaction
// is over, and so is one whose scope ends uncommitted.
TEST_F(Transactions, ScopedTransactionCommitsOnlyWhatTheServerCommitted)
{
    {
        CDatabaseEx setup;
        Open(setup);
        setup.ExecuteSQL("CREATE TABLE s (id INTEGER PRIMARY KEY)");
    }
    for (const bool lost : {false, true})
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(std::string(lost ? "lost link, " : "failed statement, ") + (commit ? "commit" : "scope's end"));
            CDatabaseEx db;
            Open(db);
            {
                CDBTransaction transaction(db);
                db.ExecuteSQL("INSERT INTO s VALUES (1)");
                EXPECT_EQ(db.GetTrancount(), 1);
                if (lost)
                    kelm::test::PgAdminExec("SELECT pg_terminate_backend(" + Scalar(db, "SELECT pg_backend_pid()") +
                                            ", 10000)");
                EXPECT_THROW(db.ExecuteSQL("INSERT INTO s VALUES (1)"), CDBException);
                if (commit) {
                    EXPECT_FALSE(transaction.Commit());
                    ASSERT_NE(db.GetTransactionFailure(), nullptr);
                }
            }
            if (!lost) {
                EXPECT_EQ(db.GetTrancount(), 0);
                EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM s"), "0");
            }
            CDatabaseEx other;
            Open(other);
            EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM s"), "0");
        }
}

} // namespace
