/*
 * Checks that cancelling an installer run stops a step whose statement is blocked on a PostgreSQL
 * lock another session holds, and that nothing the step did is left behind. A LockHolder takes the
 * lock. CancelWhenBlocked, on its own thread, or CancellingView, inside the progress call, waits
 * until a session queues behind that lock, and then the run is cancelled. The command, or the
 * whole CMainRun, must then return while the lock is still held. The first test drives CCommander
 * directly over four command lines, resetting the shared cancel event around each; the second goes
 * through CMainRun with scripted prompts and pgAgent's job table.
 */
#include "installer/commands/commander.h"
#include "installer/common/dorvikcore.h"
#include "installer/common/logfile.h"
#include "installer/core/installdata.h"
#include "installer/core/mainrun.h"
#include "installer/core/progress.h"
#include "dmo/dmo.h"

#include "tests/installer/pgtestutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace dorvik;
using kelm::test::Fingerprint;
using kelm::test::LockHolder;
using kelm::test::PgDatabase;

namespace {

// Sets the cancel event once a session waits on the holder's lock, as a
// user presses Cancel in the progress dialog while a step seems stuck.
class CancelWhenBlocked {
public:
    // The thread starts in the constructor, so the caller's Execute runs while it waits; holder is
    // captured by reference and must outlive this object, as it does when declared before it.
    CancelWhenBlocked(const LockHolder& holder, std::function<void()> cancel)
        : m_thread([&holder, cancel = std::move(cancel), this] {
              m_seen = holder.WaitForWaiter();
              cancel();
          })
    {
    }
    // Joins when Seen was never called, since destroying a joinable std::thread terminates the
    // program.
    ~CancelWhenBlocked()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Joins first, so m_seen is read only after the thread wrote it; a later call, or the
    // destructor, finds the thread no longer joinable.
    bool Seen()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_seen;
    }

private:
    // Declared before m_thread, so it is initialised before the thread starts and can't overwrite
    // the thread's result.
    bool m_seen = false;
    std::thread m_thread;
};

class CancelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rest of the set-up needs a reachable PostgreSQL server.
        KELM_REQUIRE_PG();
        db = std::make_unique<PgDatabase>("cancel");
        // The lock holder blocks the table locked; half.sql's first batch writes to other, so a
        // rollback there can be checked.
        db->exec("CREATE TABLE locked (id int PRIMARY KEY, v text); INSERT INTO locked VALUES (1, 'one'), (2, 'two');"
                 "CREATE TABLE other (id int); INSERT INTO other VALUES (7)");
        server = kelm::test::ConnectTrustedServer();
        // The run shares this event with the commander, so setting it cancels whatever the
        // commander is executing.
        run.SetCancelEvent(cancel);
    }

    kelm::test::TempDir dir;
    std::unique_ptr<PgDatabase> db;
    std::shared_ptr<dmo::SQLServer> server;
    kelm::test::RecordingProgress progress;
    RunContext run;
    std::shared_ptr<CManualEvent> cancel = std::make_shared<CManualEvent>();
    // Declared after run and progress, which it takes by reference and by pointer, so both are
    // built first and outlive it.
    CCommander commander{run, &progress};
};

} // namespace

// Each command's statement waits on a lock another session holds; the
// user cancels: the command ends as cancelled while the other session
// still holds its lock, nothing the step did stays, and the next step runs
// on the same connection.
TEST_F(CancelTest, ACancelStopsTheStatementAStepWaitsOn)
{
    dir.write("wait.sql", "UPDATE locked SET v = 'changed'\n");
    // The first batch opens a transaction and inserts 8 into other before GO; the second batch
    // then blocks, so an unchanged fingerprint shows the insert was undone.
    dir.write("half.sql", "BEGIN;\nINSERT INTO other VALUES (8);\nGO\nDELETE FROM locked;\n");
    dir.write("ok.sql", "SELECT 1\n");
    // One bulk row (3, 'three'); the two LoadBcp cases differ only in their third argument, 1 and
    // 0, so that both the truncate and the COPY are made to wait on the lock.
    dir.write("bcp/locked.dat", db->copyOut("COPY (SELECT 3, 'three') TO STDOUT WITH (FORMAT binary)"));
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a script's statement", "Script(" + db->name() + ", " + (dir / "wait.sql").string() + ")"},
        {"a script's transaction", "Script(" + db->name() + ", " + (dir / "half.sql").string() + ")"},
        {"the bulk load's truncate", "LoadBcp(" + db->name() + ", " + (dir / "bcp/*.dat").string() + ", 1)"},
        {"the bulk load's COPY", "LoadBcp(" + db->name() + ", " + (dir / "bcp/*.dat").string() + ", 0)"},
    };
    // Taken once: every case must leave the database exactly as it was.
    const auto before = Fingerprint(*db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's cancel so this case starts uncancelled.
        cancel->Reset();
        bool done = false, heldAtEnd = false;
        {
            // The holder's scope ends at the closing brace, after the canceller (declared later)
            // has been joined, so the lock stays held for the whole of Execute.
            LockHolder holder(db->name(), "LOCK TABLE locked IN ACCESS EXCLUSIVE MODE");
            CancelWhenBlocked canceller(holder, [&] { cancel->Set(); });
            done = commander.Execute(server.get(), c.line);
            // Read inside the block, while the holder still exists, to show that Execute returned
            // before the lock was released.
            heldAtEnd = holder.Holds();
            EXPECT_TRUE(canceller.Seen()) << "the step never waited on the lock";
        }
        EXPECT_FALSE(done);
        // 9 is TerminatedByUser's code.
        EXPECT_EQ(commander.GetResultCode(), 9) << commander.GetDetailText();
        EXPECT_TRUE(heldAtEnd) << "the step ended only when the other session let go";
        // No TRUNCATE may be reported as finished; in the cases without a truncate the line is
        // absent anyway.
        EXPECT_EQ(commander.GetProtocol().m_strText.find("TRUNCATE locked : SUCCESS"), std::string::npos)
            << commander.GetProtocol().m_strText;
        EXPECT_EQ(Fingerprint(*db), before);
        // Without this reset the still-set event would cancel the follow-up too; the follow-up
        // shows the same connection still works after a cancel.
        cancel->Reset();
        EXPECT_TRUE(commander.Execute(server.get(), "Script(" + db->name() + ", " + (dir / "ok.sql").string() + ")"))
            << commander.GetDetailText();
    }
}

namespace {

// The program's flow with a progress dialog whose Cancel the user
// confirms once the run waits on the holder's lock.
struct CancellingView : IMainView {
    // The same owner is attached while progress is shown and handed to the run as its prompt
    // owner.
    std::shared_ptr<winapi::PromptOwner> owner =
        std::make_shared<winapi::PromptOwner>(reinterpret_cast<HWND>(0x4321));
    const LockHolder* holder = nullptr;
    bool seen = false;
    bool heldAtEnd = false;
    CMainRun* main = nullptr;

    std::shared_ptr<winapi::PromptOwner> GetOwner() override { return owner; }
    // Stays in the progress call until a session waits on the lock, standing in for the dialog
    // being open; returning true lets the run go on.
    bool ShowProgress(CProgressState& progress) override
    {
        progress.GetOwner()->Attach(reinterpret_cast<HWND>(0x4321));
        seen = holder->WaitForWaiter();
        progress.GetOwner()->Detach();
        return true;
    }
    // Records whether the lock was still held at the moment the run's done event fired.
    void WaitFor(const CManualEvent& done) override
    {
        IMainView::WaitFor(done);
        heldAtEnd = holder->Holds();
    }
    // Stands in for the wizard: connects with the login held in the install data and finishes at
    // once, so main must be set before Run.
    std::optional<int> RunWizard(CInstallData& data) override
    {
        std::string server, user, password;
        bool trusted = false;
        data.GetLogin(&server, &user, &password, &trusted);
        main->Connect(server, user, password, trusted, true);
        return CMainRun::kFinish;
    }
};

} // namespace

// ConfigDB waits on pgAgent's job table, which another session holds: the
// confirmed Cancel ends the run as cancelled before that session lets go,
// with no job written.
TEST_F(CancelTest, ACancelStopsTheMaintenanceJobsWaitingOnPgAgent)
{
    kelm::test::ScopedEnv env;
    kelm::test::TempDir documents;
    env.set("XDG_DOCUMENTS_DIR", documents.path().string());
    // The log is read back after the run for the cancellation message.
    CDorvikCore::Get().SetLog(std::make_unique<CLogFile>());
    auto prompt = std::make_shared<winapi::TestPrompt>();
    winapi::SetPrompt(prompt);
    // Answers for the run's first two prompts, in order.
    prompt->Script({winapi::IDOK, winapi::IDNO});
    auto jobs = [&] {
        // The SQL literal '%''name''' becomes the pattern %'name', counting jobs whose name ends
        // with the database name in single quotes; for a database d it matches %'d'.
        return kelm::test::QueryOn("postgres", "SELECT count(*) FROM pgagent.pga_job WHERE jobname LIKE '%''" +
                                                   db->name() + "'''");
    };
    // One step, ConfigDB, with weekly maintenance on so that it writes pgAgent jobs, over a
    // trusted login to the test server.
    auto ini = dir.write("dorvik.ini", "[LOGIN]\nServer=" + kelm::test::PgHost() + "," + kelm::test::PgPort() +
                                           "\nTrustedConnection=1\n[KELM_DORVIK]\nDataBase=" + db->name() +
                                           "\nLoadDump=0\nEnableDorvik=1\nEnableLoad=1\nInstallWeekMaintenance=1\nbcp_Step1=ConfigDB\n");
    int status = -1;
    CancellingView view;
    {
        // Held on the postgres database across Start and Run; main is declared later in the block,
        // so it is destroyed before the lock is released.
        LockHolder holder("postgres", "LOCK TABLE pgagent.pga_job IN ACCESS EXCLUSIVE MODE");
        view.holder = &holder;
        RunContext context;
        CMainRun main(context, view);
        view.main = &main;
        ASSERT_TRUE(main.Start({ini.string()}, (dir / "bin/dorvik").string()));
        status = main.Run();
    }
    // Read before SetLog(nullptr), since the path comes from the log object.
    std::string log = kelm::test::readFile(CDorvikCore::Get().GetLog().GetPath());
    // Clears the core's global server, log and prompt so that no later test sees them.
    CDorvikCore::Get().SetServer(nullptr);
    CDorvikCore::Get().SetLog(nullptr);
    winapi::SetPrompt(nullptr);
    EXPECT_TRUE(view.seen) << "the run never waited on the lock";
    EXPECT_EQ(status, 3) << log;
    EXPECT_TRUE(view.heldAtEnd) << "the run ended only when the other session let go";
    EXPECT_NE(log.find("Installation was terminated by user"), std::string::npos) << log;
    // The count comes back as text; "0" means no job for this database was written.
    EXPECT_EQ(jobs(), "0");
}
