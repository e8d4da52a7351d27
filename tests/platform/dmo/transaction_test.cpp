// The scoped transaction: what it commits stays, and whatever ends it early
// (a failed statement, the server's ROLLBACK answer to COMMIT, a lost
// session, a scope left without Commit) leaves nothing, with the failure
// reported.
#include "dmo/jobs.h"
#include "dmo/pgexec.h"
#include "dmo/quote.h"
#include "dmo/tables.h"
#include "dmo/transaction.h"

#include "tests/platform/dmo/dmotest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace dmo;
using kelm::test::PgDatabase;

namespace {

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        db = std::make_unique<PgDatabase>("dmo_tx");
        db->exec("CREATE TABLE t (id int PRIMARY KEY)");
        server = kelm::test::ConnectToTestCluster();
        server->SetApplicationName("dmo_tx_" + db->name());
        server->Connect(kelm::test::PgHost() + "\\" + kelm::test::PgPort(), "", "");
        server->SetNoticeHandler([this](const std::string& severity, const std::string& message) {
            notices.emplace_back(severity, message);
        });
        database = server->GetDatabases()->Item(db->name());
    }
    // What another session sees.
    std::string rows()
    {
        if (!observer)
            observer = kelm::test::ConnectToTestCluster();
        auto results = observer->GetDatabases()->Item(db->name())->ExecuteWithResults(
            "SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') || ' ' || "
            "(SELECT count(*) FROM pg_class WHERE relname = 'u') FROM t");
        return results->GetColumnString(1, 1);
    }
    // One value as another session sees it, on the maintenance database.
    std::string observerScalar(const std::string& sql)
    {
        if (!observer)
            observer = kelm::test::ConnectToTestCluster();
        return observer->ExecuteWithResults(sql)->GetColumnString(1, 1);
    }
    void terminateSession()
    {
        kelm::test::PgAdminExec("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE application_name = '" +
                                server->GetApplicationName() + "' AND datname = '" + db->name() + "'");
    }

    std::unique_ptr<PgDatabase> db;
    std::shared_ptr<SQLServer> server, observer;
    std::shared_ptr<Database> database;
    std::vector<std::pair<std::string, std::string>> notices;
};

} // namespace

TEST_F(TransactionTest, CommitKeepsTheWorkThatNobodySawBefore)
{
    {
        Transaction transaction(database);
        EXPECT_TRUE(transaction.IsOpen());
        database->ExecuteImmediate("INSERT INTO t VALUES (1); CREATE TABLE u (a int)");
        database->ExecuteImmediate("INSERT INTO t VALUES (2)");
        EXPECT_EQ(rows(), " 0");
        transaction.Commit();
        EXPECT_FALSE(transaction.IsActive());
        EXPECT_THROW(transaction.Commit(), Error);
        EXPECT_THROW(transaction.Rollback(), Error);
    }
    EXPECT_EQ(rows(), "1,2 1");
    EXPECT_TRUE(notices.empty());
    // The database is free for the next one.
    Transaction next(database);
    database->ExecuteImmediate("INSERT INTO t VALUES (3)");
    next.Rollback();
    EXPECT_EQ(rows(), "1,2 1");
}

// A failed statement ends the transaction (the layer rolls the block back):
// what came before it is gone, nothing after it runs on its own, and
// Commit says so.
TEST_F(TransactionTest, AFailedStatementLeavesNothingAndCommitReportsIt)
{
    Transaction transaction(database);
    database->ExecuteImmediate("INSERT INTO t VALUES (1); CREATE TABLE u (a int)");
    EXPECT_THROW(database->ExecuteImmediate("INSERT INTO t VALUES (1)"), Error);
    EXPECT_FALSE(transaction.IsOpen());
    try {
        database->ExecuteImmediate("INSERT INTO t VALUES (7)");
        ADD_FAILURE() << "a statement ran after the transaction ended";
    } catch (const Error& e) {
        EXPECT_EQ(e.sqlstate, "25P02") << e.description;
    }
    EXPECT_THROW(database->GetTables()->Refresh(), Error);
    try {
        transaction.Commit();
        ADD_FAILURE() << "the commit of a rolled-back transaction passed";
    } catch (const Error& e) {
        EXPECT_EQ(e.sqlstate, "25P02") << e.description;
        EXPECT_EQ(e.hresult, kErrStatement);
    }
    EXPECT_EQ(rows(), " 0");
    // Statements run again once the scope is over.
    database->ExecuteImmediate("INSERT INTO t VALUES (9)");
    EXPECT_EQ(rows(), "9 0");
}

// PostgreSQL answers COMMIT of an aborted block with the tag ROLLBACK and
// no error: that is a failed commit.
TEST_F(TransactionTest, ACommitTheServerAnswersWithRollbackFails)
{
    Transaction transaction(database);
    database->ExecuteImmediate("INSERT INTO t VALUES (1)");
    // The layer's own way to leave a block aborted (its caller rolls back
    // to a savepoint).
    {
        std::lock_guard lock(detail::Access::mutex(*database));
        EXPECT_THROW(detail::ExecParams(detail::Access::connection(*database), "SELECT 1/0", {}, true), Error);
    }
    try {
        transaction.Commit();
        ADD_FAILURE() << "the commit of an aborted transaction passed";
    } catch (const Error& e) {
        EXPECT_EQ(e.sqlstate, "25P02") << e.description;
    }
    EXPECT_FALSE(database->HasOpenTransaction());
    EXPECT_EQ(rows(), " 0");
}

// The session goes while the transaction is open: nothing stays, Commit
// and Rollback report the loss, and a reconnected session is not taken
// for the transaction's.
TEST_F(TransactionTest, ALostSessionLeavesNothingAndIsReported)
{
    {
        Transaction transaction(database);
        database->ExecuteImmediate("INSERT INTO t VALUES (1); CREATE TABLE u (a int)");
        terminateSession();
        EXPECT_FALSE(server->VerifyConnection(6)); // reconnects, but the transaction is gone
        EXPECT_FALSE(transaction.IsOpen());
        EXPECT_THROW(database->ExecuteImmediate("INSERT INTO t VALUES (2)"), Error);
        try {
            transaction.Commit();
            ADD_FAILURE() << "the commit of a lost transaction passed";
        } catch (const Error& e) {
            EXPECT_EQ(e.hresult, kErrConnection) << e.description;
        }
    }
    {
        Transaction transaction(database);
        database->ExecuteImmediate("INSERT INTO t VALUES (3)");
        terminateSession();
        EXPECT_THROW(transaction.Rollback(), Error);
    }
    EXPECT_TRUE(server->VerifyConnection(6));
    EXPECT_EQ(rows(), " 0");
}

// A scope left without Commit (an exception on its way out) rolls back;
// where the rollback cannot run, the notice handler hears it and nothing
// is thrown.
TEST_F(TransactionTest, TheDestructorRollsBackAndReportsWhatItCannot)
{
    try {
        Transaction transaction(database);
        database->ExecuteImmediate("INSERT INTO t VALUES (1); CREATE TABLE u (a int)");
        throw std::runtime_error("the caller's own failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rows(), " 0");
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(database->HasOpenTransaction());

    EXPECT_NO_THROW({
        Transaction transaction(database);
        database->ExecuteImmediate("INSERT INTO t VALUES (2)");
        terminateSession();
    });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "WARNING");
    EXPECT_NE(notices[0].second.find("could not be rolled back"), std::string::npos) << notices[0].second;
    EXPECT_TRUE(server->VerifyConnection(6));
    EXPECT_EQ(rows(), " 0");
}

// One transaction at a time: not inside another scope, nor inside a
// transaction a batch left open.
TEST_F(TransactionTest, NoTransactionBeginsInsideAnother)
{
    {
        Transaction transaction(database);
        EXPECT_THROW(Transaction{database}, Error);
        database->ExecuteImmediate("INSERT INTO t VALUES (1)");
        transaction.Commit();
    }
    database->ExecuteImmediate("BEGIN; INSERT INTO t VALUES (2)");
    EXPECT_THROW(Transaction{database}, Error);
    database->ExecuteImmediate("ROLLBACK");
    EXPECT_EQ(rows(), "1 0");
}

// A role set for the transaction is what its statements run as, and ends
// with it; a role that cannot be taken leaves nothing open. Names that
// would break pasted SQL are names like any other.
TEST_F(TransactionTest, TheGivenRoleHoldsForTheTransactionOnly)
{
    auto currentUser = [&] { return database->ExecuteWithResults("SELECT current_user")->GetColumnString(1, 1); };
    const std::string login = currentUser();
    for (const std::string& suffix : {std::string(" it's \\ \"x\""), std::string(" роль")}) {
        const std::string role = db->name() + suffix;
        kelm::test::PgAdminExec("CREATE ROLE " + QuoteIdent(role));
        {
            Transaction transaction(database, {{"role", role}});
            EXPECT_EQ(currentUser(), role);
            transaction.Commit();
        }
        EXPECT_EQ(currentUser(), login);
        kelm::test::PgAdminExec("DROP ROLE " + QuoteIdent(role));
        try {
            Transaction transaction(database, {{"role", role}});
            ADD_FAILURE() << "a transaction began as a role that is gone";
        } catch (const Error& e) {
            EXPECT_EQ(e.sqlstate, "22023") << e.description;
        }
        EXPECT_FALSE(database->HasOpenTransaction());
        EXPECT_EQ(currentUser(), login);
    }
    Transaction next(database);
    database->ExecuteImmediate("INSERT INTO t VALUES (1)");
    next.Commit();
    EXPECT_EQ(rows(), "1 0");
}

// The job server's transaction, on the server's own connection, keeps the
// same contract: a commit after a failed statement fails with nothing kept,
// and a rollback the destructor cannot run is reported.
TEST_F(TransactionTest, TheJobServerTransactionKeepsTheContract)
{
    auto jobServer = server->GetJobServer();
    if (!jobServer)
        GTEST_SKIP() << "no pgAgent on the test cluster";
    const std::string name = "transaction test " + db->name() + " it's";
    auto kept = [&] {
        return observerScalar("SELECT count(*) FROM pgagent.pga_job WHERE jobname = " + QuoteLiteral(name));
    };
    auto addJob = [&] {
        auto job = Job::Create();
        job->Name = name;
        jobServer->GetJobs()->Add(job);
    };
    {
        auto transaction = jobServer->BeginTransaction();
        addJob();
        EXPECT_THROW(server->ExecuteWithResults("SELECT 1/0"), Error);
        try {
            transaction->Commit();
            ADD_FAILURE() << "the commit after a failed statement passed";
        } catch (const Error& e) {
            EXPECT_EQ(e.sqlstate, "25P02") << e.description;
        }
    }
    EXPECT_EQ(kept(), "0");
    {
        auto transaction = jobServer->BeginTransaction();
        addJob();
        transaction->Rollback();
    }
    EXPECT_EQ(kept(), "0");
    EXPECT_TRUE(notices.empty());

    EXPECT_NO_THROW({
        auto transaction = jobServer->BeginTransaction();
        addJob();
        kelm::test::PgAdminExec("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE "
                                "application_name = '" + server->GetApplicationName() + "' AND datname = 'postgres'");
    });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "WARNING");
    EXPECT_NE(notices[0].second.find("could not be rolled back"), std::string::npos) << notices[0].second;
    EXPECT_EQ(kept(), "0");
}
