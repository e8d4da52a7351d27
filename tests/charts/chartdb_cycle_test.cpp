// A chart's whole round trip through the workflow tables on both engines:
// load, edit, save, load again; a failing save; rows the load cannot place;
// stored drawings that are empty or broken; the archived drawing.
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/shell/core/chartprogress.h"

#include "afx/archive.h"
#include "afx/file.h"
#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>

using namespace wft;

namespace {

// Runs every chart test once per database engine, SQLite and PostgreSQL, as the instantiation at
// the end sets up. Each test starts from a new KelmDatabase filled from chartdb_chart.sql, whose
// charts 70001 and 70002 the expected rows depend on. The shell scope's connection, message list
// and answer queue are shared by every model and document a test creates. Tests drive
// CTarnwickModel or CTarnwickDoc through LoadFromDB, edits made with the support helpers, and
// SaveToDB, then compare table rows read straight through db. Everything() takes a snapshot of
// every chart table, so a refused save can be shown to have written nothing.
class ChartDb : public ::testing::TestWithParam<Engine> {
protected:
    // The order matters: the engine check comes first, then the database is built, and the shell
    // connection is set before the chart SQL is loaded. Each test therefore finds a live
    // connection in scope.shell before it creates its first model.
    void SetUp() override
    {
        // On the PostgreSQL run, KELM_REQUIRE_PG is passed before any database is opened.
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        db = std::make_unique<KelmDatabase>(GetParam(), "chartdb");
        // Models reach the database only through scope.shell.connection. Tests can therefore null
        // or replace it while db->connection() keeps reading the tables.
        scope.shell.connection = db->connection();
        db->ExecLines(std::filesystem::path(WORKFLOW_FIXTURES) / "chartdb_chart.sql");
    }

    bool Sqlite() const { return GetParam() == Engine::SQLite; }
    // Builds a blob literal from hex digits in each engine's syntax. For example, "ab" becomes
    // X'ab' on SQLite and '\xab'::bytea on PostgreSQL. An empty string gives a zero-length blob,
    // not NULL.
    std::string BlobLiteral(const std::string& hex) const
    {
        return Sqlite() ? "X'" + hex + "'" : "'\\x" + hex + "'::bytea";
    }

    // Returns one string per row. The expected values show that columns are joined by '|' and a
    // NULL shows as "NULL".
    std::vector<std::string> Rows(const std::string& sql) { return QueryRows(db->connection(), sql); }

    // A save that fails: no row changed, the chart still modified, no
    // transaction left open.
    void ExpectFailedSaveWritesNothing(CTarnwickModel& model)
    {
        // The snapshot is taken before the save, so any row the save leaves behind after its
        // rollback makes the comparison fail.
        const std::vector<std::string> before = Everything();
        EXPECT_FALSE(model.SaveToDB());
        EXPECT_EQ(Everything(), before);
        // The chart stays marked modified, so the user can still save again or be asked on
        // closing.
        EXPECT_TRUE(model.IsModified());
        // No transaction is left open, which shows the failed save rolled back rather than leaving
        // its work pending.
        EXPECT_FALSE(db->connection()->InTransaction());
    }

    // Every row of every chart table, blobs by size and hash.
    std::vector<std::string> Everything()
    {
        std::vector<std::string> all;
        // Each table is read in a fixed key order, so two snapshots of unchanged tables compare
        // equal element by element.
        for (const char* sql : {"SELECT * FROM MainDocType ORDER BY TypeDoc",
                                "SELECT * FROM MainDocState ORDER BY idState",
                                "SELECT * FROM MainDocMove ORDER BY idMove",
                                "SELECT * FROM MainDocAction ORDER BY idAction",
                                "SELECT Grp, Type, Symbol_Data FROM MainDocGraphic ORDER BY Type"}) {
            // The query text goes in ahead of its rows. Rows of different tables therefore cannot
            // shift into each other's place, and an empty table still leaves its marker.
            all.push_back(sql);
            for (const std::string& row : Rows(sql))
                all.push_back(row);
        }
        return all;
    }

    std::vector<std::string> States(int typeDoc)
    {
        // Rows come back ordered by State, so the expected vectors can list states in ascending
        // order.
        return Rows("SELECT State, GenNewOperate, isHoleProcess, DataAction, DataActionI, Comment FROM MainDocState "
                    "WHERE TypeDoc = " +
                    std::to_string(typeDoc) + " ORDER BY State");
    }
    std::vector<std::string> Moves(int typeDoc)
    {
        return Rows("SELECT State, NewState, NewGrp, NewTypeDoc, MoveOptions, name_template, LinkState, "
                    "isPartialProc, isConcurrent FROM MainDocMove WHERE TypeDoc = " +
                    std::to_string(typeDoc) + " ORDER BY State, NewState");
    }
    // Each action with the ends of the move its idMove points at.
    std::vector<std::string> Actions(int typeDoc)
    {
        // The LEFT JOIN keeps an action whose idMove matches no move; its last two columns are
        // then NULL. The last two columns show which move each action row is tied to.
        return Rows("SELECT a.State, a.NewState, a.Action, a.ActionGrp, a.TypeAction, a.OrderAction, m.State, "
                    "m.NewState FROM MainDocAction a LEFT JOIN MainDocMove m ON m.idMove = a.idMove WHERE "
                    "a.TypeDoc = " +
                    std::to_string(typeDoc) + " ORDER BY a.State, a.NewState, a.Action");
    }

    // The rows of the fixture's other chart, 70002, table by table.
    std::vector<std::string> OtherChart()
    {
        // The result is the states, then the moves, then the actions of chart 70002, concatenated
        // in that order. The first test asserts there are four rows in total.
        std::vector<std::string> rows = States(70002);
        for (const auto& more : {Moves(70002), Actions(70002)})
            rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    }

    // Scans every component in turn and returns the first action with this id, or nullptr if there
    // is none.
    static CAWFAction* ActionOf(CTarnwickModel& model, std::int32_t id)
    {
        for (CODComponent* c : *model.GetComponents())
            if (auto* a = dynamic_cast<CAWFAction*>(c); a && a->GetActionId() == id)
                return a;
        return nullptr;
    }

    // DeleteComponents takes a set, so a single component is wrapped in one.
    static void Delete(CTarnwickModel& model, CODComponent* c)
    {
        CODComponentSet set;
        set.Add(c);
        model.DeleteComponents(set);
    }

    ShellScope scope;
    std::unique_ptr<KelmDatabase> db;
};

TEST_P(ChartDb, LoadEditSaveAndLoadAgainGivesExactlyTheExpectedRows)
{
    // The other chart's rows are taken before the load, so the test can show that the save touched
    // none of them.
    const std::vector<std::string> otherChart = OtherChart();
    ASSERT_EQ(otherChart.size(), 4u) << "two states, a move and an action";
    // The ids are read in State order, so after the save the new state's id is last and can be
    // dropped.
    const std::vector<std::string> idsBefore = Rows("SELECT idState FROM MainDocState WHERE TypeDoc = 70001 ORDER BY State");

    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    EXPECT_TRUE(scope.shell.messages.empty());
    EXPECT_EQ(model.GetGrp(), 3);
    EXPECT_EQ(model.GetType(), 4);
    // The fixture holds states 1, 2 and 3 and four moves: 1→2, 2→1, 2→3 and the self-move 3→3.
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 3);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFCircleLink)), 1);
    // The plain links are the moves 1→2, 2→1 and 2→3, plus one link per action. The self-move 3→3
    // is counted separately, as the one circle link.
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFLink)), 3 + 3); // moves and the links of the actions
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFAction)), 3);
    ASSERT_EQ(model.DocTypes().size(), 1u);
    EXPECT_EQ(model.DocTypes()[0]->GetDocTypeOptions(), 6);

    CAWFState* s1 = model.FindState(70001, 1);
    CAWFState* s2 = model.FindState(70001, 2);
    CAWFState* s3 = model.FindState(70001, 3);
    ASSERT_TRUE(s1 && s2 && s3);
    EXPECT_EQ(s1->GetComment(), "начало");
    EXPECT_EQ(s1->GetDataActionI(), 7);
    EXPECT_EQ(s2->GetGenNewOperate(), 1);
    EXPECT_EQ(s1->GetDocStateText(), "1:Введен");
    // States without a drawing stand in a cascade, in the order of their rows.
    EXPECT_EQ(s1->GetOrigin(), CPoint(0, 0));
    EXPECT_EQ(s2->GetOrigin(), CPoint(50, 50));
    EXPECT_EQ(s3->GetOrigin(), CPoint(100, 100));

    CAWFLink* m12 = model.FindMove(70001, 1, 70001, 2);
    CAWFLink* m21 = model.FindMove(70001, 2, 70001, 1);
    CAWFLink* m23 = model.FindMove(70001, 2, 70001, 3);
    ASSERT_TRUE(m12 && m21 && m23 && model.FindMove(70001, 3, 70001, 3));
    EXPECT_EQ(m12->GetNameTemplate(), "шаблон");
    EXPECT_EQ(m12->GetNewTypeDoc(), 70002);
    EXPECT_EQ(m12->GetLinkState(), 2);
    EXPECT_EQ(m21->GetIsPartialProc(), 1);
    // Opposite moves are bent apart; a lone move stays straight.
    EXPECT_EQ(m12->GetPointCount(), 3);
    EXPECT_EQ(m21->GetPointCount(), 3);
    // The second link ran straight from (130,75) to (50,25), so h = 40; each
    // bends to its own side, 20 units off the end's height.
    const std::vector<CPoint> bentFirst = {{50, 25}, {170, 45}, {130, 75}};
    const std::vector<CPoint> bentSecond = {{130, 75}, {90, 5}, {50, 25}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m12->GetPoint(i), bentFirst[i]) << i;
        EXPECT_EQ(m21->GetPoint(i), bentSecond[i]) << i;
    }
    EXPECT_NE(m12->GetPoint(1), m21->GetPoint(1));
    // Move 2→3 has no opposite move, so it keeps only its two end points.
    EXPECT_EQ(m23->GetPointCount(), 2);
    CODComponentSet actions;
    m12->GetActions(actions);
    // Actions 10 and 11 both hang on move 1→2. Action 12 hangs on 2→3, as the expected action rows
    // show.
    EXPECT_EQ(actions.GetSize(), 2);
    ASSERT_TRUE(ActionOf(model, 12));
    EXPECT_EQ(ActionOf(model, 12)->GetTypeAction(), 1); // NULL in the row
    // The stored OrderAction of action 11 is 2. The edit below sets it to 5, and the saved row and
    // the second load both check for 5.
    EXPECT_EQ(ActionOf(model, 11)->GetOrder(), 2);

    // The edit: a state added (with a move to it), a move removed, actions changed.
    CAWFState* s4 = AddState(model, model.GetDocType(70001, "Заказ"), 4, 400, 300);
    AddLink(model, s3, s4);
    Delete(model, m21);
    ActionOf(model, 11)->SetOrder(5);
    ActionOf(model, 10)->SetTypeAction(1);
    model.DocTypes()[0]->SetDefState(2);
    // The chart is marked modified by hand before the save. The save must clear the flag again.
    model.SetModified(true);
    ASSERT_TRUE(model.SaveToDB());
    EXPECT_FALSE(model.IsModified());
    EXPECT_TRUE(scope.shell.messages.empty());

    // The new state 4 is written with zero flags and an empty comment. Action 10's TypeAction
    // becomes 1, action 11's OrderAction becomes 5, and action 12 is written with TypeAction 1,
    // the value the load gave its NULL. Move 2→1 is gone, and 3→4 is added with default values.
    const std::vector<std::string> states = {"1|0|0|1|7|начало", "2|1|0|2|0|", "3|0|1|0|0|", "4|0|0|0|0|"};
    const std::vector<std::string> moves = {"1|2|3|70002|5|шаблон|2|0|0", "2|3|3|0|0||0|0|1", "3|3|3|0|0||0|0|0",
                                            "3|4|3|0|0||0|0|0"};
    const std::vector<std::string> actionRows = {"1|2|10|3|1|1|1|2", "1|2|11|3|1|5|1|2", "2|3|12|7|1|1|2|3"};
    EXPECT_EQ(States(70001), states);
    EXPECT_EQ(Moves(70001), moves);
    EXPECT_EQ(Actions(70001), actionRows);
    std::vector<std::string> ids = Rows("SELECT idState FROM MainDocState WHERE TypeDoc = 70001 ORDER BY State");
    // Dropping state 4's id, the last one in State order, leaves exactly the ids the test read
    // before the save.
    ids.pop_back();
    EXPECT_EQ(ids, idsBefore); // kept rows are updated, not made anew
    // The new default state 2 is written, and the DocTypeOptions value 6 read at load is kept.
    EXPECT_EQ(Rows("SELECT defState, DocTypeOptions FROM MainDocType WHERE TypeDoc = 70001"),
              std::vector<std::string>{"2|6"});
    // Only chart 70002's archived drawing is left: saving this chart removed its own
    // MainDocGraphic row.
    EXPECT_EQ(Rows("SELECT Type FROM MainDocGraphic"), std::vector<std::string>{"70002"});
    EXPECT_EQ(OtherChart(), otherChart);

    // Loaded again, every element comes from its stored drawing.
    CTarnwickModel again;
    ASSERT_TRUE(again.LoadFromDB(70001, true));
    EXPECT_EQ(CountOf(again, RUNTIME_CLASS(CAWFState)), 4);
    EXPECT_EQ(CountOf(again, RUNTIME_CLASS(CAWFAction)), 3);
    // Of the 13 components, only the three action links are made anew. States, moves and actions
    // all come from the drawings the save stored.
    EXPECT_EQ(again.NewComponents().GetSize(), 3); // only the links of the actions
    ASSERT_TRUE(again.FindState(70001, 4));
    EXPECT_EQ(again.FindState(70001, 4)->GetOrigin(), CPoint(400, 300));
    EXPECT_EQ(again.FindState(70001, 1)->GetComment(), "начало");
    EXPECT_FALSE(again.FindMove(70001, 2, 70001, 1));
    ASSERT_TRUE(again.FindMove(70001, 3, 70001, 4));
    CODComponentSet againActions;
    again.FindMove(70001, 1, 70001, 2)->GetActions(againActions);
    EXPECT_EQ(againActions.GetSize(), 2);
    EXPECT_EQ(ActionOf(again, 11)->GetOrder(), 5);
    // The reloaded chart must pass CheckChart with false as its second argument.
    EXPECT_TRUE(tarnwick::CheckChart(again, false));

    // Saving it unchanged changes nothing.
    const std::vector<std::string> before = Everything();
    ASSERT_TRUE(again.SaveToDB());
    EXPECT_EQ(Everything(), before);
}

TEST_P(ChartDb, AFailureInTheMiddleOfTheSaveLeavesEveryTableAsItWas)
{
    // The trigger refuses only inserts of Action 666, so every earlier statement of the same save
    // succeeds before the failure. SQLite raises the error with RAISE(ABORT). PostgreSQL needs a
    // trigger function, because its triggers run a function.
    if (Sqlite()) {
        db->Exec("CREATE TRIGGER refuse_action BEFORE INSERT ON MainDocAction WHEN NEW.Action = 666 "
                 "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    } else {
        db->Exec("CREATE FUNCTION refuse_action() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "IF NEW.Action = 666 THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$");
        db->Exec("CREATE TRIGGER refuse_action BEFORE INSERT ON MainDocAction FOR EACH ROW "
                 "EXECUTE FUNCTION refuse_action()");
    }
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    // Gives the save a state insert and a move insert to run before the failure. The move deletion
    // and the changed order that follow add a delete and an update.
    AddLink(model, model.FindState(70001, 3), AddState(model, model.GetDocType(70001, ""), 4, 400, 300));
    Delete(model, model.FindMove(70001, 2, 70001, 1));
    ActionOf(model, 11)->SetOrder(9);
    // The refused action comes after the deletes and the states' rows.
    AddLink(model, model.FindMove(70001, 2, 70001, 3), AddAction(model, 666, "отказ", 4, 0, 0));
    model.SetModified(true);

    ExpectFailedSaveWritesNothing(model);
    // Exactly one message reaches the user, and it carries the trigger's own error text.
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    EXPECT_NE(scope.shell.messages[0].find("refused by the test"), std::string::npos) << scope.shell.messages[0];
    EXPECT_FALSE(db->connection()->InTransaction());

    // Without the refused action the same chart saves.
    Delete(model, ActionOf(model, 666));
    EXPECT_TRUE(model.SaveToDB());
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocState WHERE TypeDoc = 70001"), 4);
}

TEST_P(ChartDb, ACommitTheServerRefusesIsRolledBackToo)
{
    // A deferred constraint trigger runs its checks at COMMIT. SQLite has no such trigger, so it
    // is skipped.
    if (Sqlite())
        GTEST_SKIP() << "SQLite checks nothing at commit that the schema could refuse";
    db->Exec("CREATE FUNCTION refuse_state() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "IF NEW.State = 9 THEN RAISE EXCEPTION 'refused at commit'; END IF; RETURN NEW; END $$");
    // The trigger fires only at commit. The insert of state 9 succeeds, and only the commit is
    // refused, so the save must also roll back after its last statement.
    db->Exec("CREATE CONSTRAINT TRIGGER refuse_state AFTER INSERT ON MainDocState DEFERRABLE INITIALLY DEFERRED "
             "FOR EACH ROW EXECUTE FUNCTION refuse_state()");
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    AddLink(model, model.FindState(70001, 3), AddState(model, model.GetDocType(70001, ""), 9, 400, 300));
    Delete(model, model.FindMove(70001, 2, 70001, 1));
    model.SetModified(true);
    ExpectFailedSaveWritesNothing(model);
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    EXPECT_NE(scope.shell.messages[0].find("refused at commit"), std::string::npos) << scope.shell.messages[0];
}

TEST_P(ChartDb, ANullConnectionOrNoOperationSavesNothing)
{
    CTarnwickModel unbound;
    // A model that was never loaded fails to save and shows nothing to the user.
    EXPECT_FALSE(unbound.SaveToDB());
    EXPECT_TRUE(scope.shell.messages.empty());

    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    const std::vector<std::string> before = Everything();
    // Removed after the load, so the load itself still works and only the save meets the null
    // connection.
    scope.shell.connection = nullptr;
    EXPECT_FALSE(model.SaveToDB());
    // A null connection fails at its first use, as a COM error; its rollback fails too.
    ASSERT_EQ(scope.shell.messages.size(), 2u);
    // The rollback failure is reported first; the second message is the text of the original
    // error.
    EXPECT_EQ(scope.shell.messages[0],
              "Не удалось откатить транзакцию при обработке исключения при сохранении модели в БД!");
    EXPECT_EQ(scope.shell.messages[1], "Invalid pointer");
    // The fixture's connection is put back for the rest of the test. Everything() reads through
    // db->connection() either way.
    scope.shell.connection = db->connection();
    EXPECT_EQ(Everything(), before);
}

// The save's session is lost after the document types are written: closed
// by the program, or on PostgreSQL its server process ended. The statement
// that meets it fails and nothing is stored; a closed session's rollback
// cannot run, and the user hears of that before the error (psqlODBC answers
// the rollback on a link it has lost with success).
TEST_P(ChartDb, ALostSessionFailsTheSaveAndAFailedRollbackIsReported)
{
    // Registers itself as the chart progress on construction and unregisters on destruction. Its
    // scope therefore bounds the save.
    struct Progress : tarnwick::IChartProgress {
        std::function<void()> atThirdStep;
        int steps = 0;
        Progress() { tarnwick::SetChartProgress(this); }
        ~Progress() override { tarnwick::SetChartProgress(nullptr); }
        void BeginProgress(const std::string&, int, int) override {}
        void StepProgress() override
        {
            // Only the third step runs the callback, and only when one is set.
            if (++steps == 3 && atThirdStep)
                atThirdStep();
        }
        void EndProgress() override {}
    };
    // The closed-session case runs first on both engines. The terminated-server case needs
    // PostgreSQL, so on SQLite the loop stops after one pass.
    for (const bool terminated : {false, true}) {
        if (terminated && Sqlite())
            break;
        SCOPED_TRACE(terminated ? "server process ended" : "session closed");
        // A session of its own is used, so closing or ending it leaves db->connection() free to
        // take the snapshots.
        const ado::_ConnectionPtr session = db->Open();
        scope.shell.connection = session;
        scope.shell.messages.clear();
        CTarnwickModel model;
        ASSERT_TRUE(model.LoadFromDB(70001, true));
        AddLink(model, model.FindState(70001, 3), AddState(model, model.GetDocType(70001, ""), 4, 400, 300));
        model.SetModified(true);
        const std::vector<std::string> before = Everything();
        {
            Progress progress;
            progress.atThirdStep = [&] {
                if (!terminated)
                    session->Close();
                else
                    kelm::test::PgAdminExec("SELECT pg_terminate_backend(" +
                                            QueryRows(session, "SELECT pg_backend_pid()").at(0) + ", 10000)");
            };
            EXPECT_FALSE(model.SaveToDB());
        }
        EXPECT_EQ(Everything(), before);
        EXPECT_TRUE(model.IsModified());
        // Only a closed session adds the rollback failure message. For an ended server process the
        // list holds just the final error.
        const std::vector<std::string> expected =
            terminated ? std::vector<std::string>{}
                       : std::vector<std::string>{
                             "Не удалось откатить транзакцию при обработке исключения при сохранении модели в БД!"};
        // One more message than expected must be present: the save's error. It comes last and must
        // not be empty.
        ASSERT_EQ(scope.shell.messages.size(), expected.size() + 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), scope.shell.messages.begin()));
        EXPECT_FALSE(scope.shell.messages.back().empty());
    }
    scope.shell.connection = db->connection();
}

TEST_P(ChartDb, AnErrorOtherThanTheDatabasesIsRolledBackWithItsOwnMessage)
{
    // Loading still works through the base class. Only storing throws, and it throws a
    // std::runtime_error rather than a database error.
    struct Exploding : CAWFState {
        using CAWFState::CAWFState;
        void Serialize(CArchive& ar) override
        {
            if (ar.IsStoring())
                throw std::runtime_error("not storable");
            CAWFState::Serialize(ar);
        }
    };
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    // A state of type 70001 numbered 4, appended straight to the model without a position, so
    // saving it reaches the throwing Serialize.
    auto* exploding = new Exploding(model.GetDocType(70001, ""), 4);
    model.AppendComponent(exploding);
    // A deleted move gives the save a row change too. The snapshot comparison then shows that
    // change was undone as well.
    Delete(model, model.FindMove(70001, 2, 70001, 1));
    model.SetModified(true);
    ExpectFailedSaveWritesNothing(model);
    // The user sees one general save message, not the exception's own text.
    EXPECT_EQ(scope.shell.messages, std::vector<std::string>{"Ошибка сохранения схемы документооборота в БД!"});
}

TEST_P(ChartDb, RowsTheLoadCannotPlaceAreReportedAndKept)
{
    // A move and its action from a state that is not on the chart.
    db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (3, 4, 70001, 5, 3, 1)");
    // The action is tied to the new move by its idMove, selected in the same statement. That
    // idMove is known only after the move insert.
    db->Exec("INSERT INTO MainDocAction(Grp, Type, TypeDoc, State, NewGrp, NewState, Action, idMove, OrderAction) "
             "SELECT 3, 4, 70001, 5, 3, 1, 11, idMove, 1 FROM MainDocMove WHERE TypeDoc = 70001 AND State = 5");
    const std::string idMove = db->Value("SELECT idMove FROM MainDocMove WHERE TypeDoc = 70001 AND State = 5");

    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    // The single report names the move as "5 -> 1" and gives its idMove.
    EXPECT_NE(scope.shell.messages[0].find("переход 5 -> 1"), std::string::npos) << scope.shell.messages[0];
    EXPECT_NE(scope.shell.messages[0].find("idMove " + idMove), std::string::npos) << scope.shell.messages[0];
    // The move that could not be placed is kept by id, so the save leaves its row alone.
    EXPECT_EQ(model.KeptMoveIds(), std::vector<std::int32_t>{std::stoi(idMove)});

    // The action of the missing move is on the chart, on a link to nothing;
    // the user removes it, and removes a move that is on the chart.
    CAWFAction* orphan = nullptr;
    // The filter uses the order as well as the id. Action 11 on the chart's move 1→2 has order 2,
    // as the first test asserts, while the unplaced one has order 1.
    for (CODComponent* c : *model.GetComponents())
        if (auto* a = dynamic_cast<CAWFAction*>(c); a && a->GetOrder() == 1 && a->GetActionId() == 11)
            orphan = a;
    ASSERT_TRUE(orphan);
    Delete(model, orphan);
    // Move 2→3 is removed so the save also has a move delete to carry out.
    Delete(model, model.FindMove(70001, 2, 70001, 3));
    ASSERT_TRUE(model.SaveToDB());
    // Move 5→1 survives although nothing on the chart drew it. Move 2→3 and its action 12 are
    // gone, while action row 5|11 stays even though its element was deleted from the chart.
    EXPECT_EQ(Rows("SELECT State, NewState FROM MainDocMove WHERE TypeDoc = 70001 ORDER BY State, NewState"),
              (std::vector<std::string>{"1|2", "2|1", "3|3", "5|1"}));
    EXPECT_EQ(Rows("SELECT State, Action FROM MainDocAction WHERE TypeDoc = 70001 ORDER BY State, Action"),
              (std::vector<std::string>{"1|10", "1|11", "5|11"}));
}

TEST_P(ChartDb, AKeptMovesActionStaysWhenEveryMoveOnTheChartIsDeleted)
{
    // A move from a state the chart does not have, with its action.
    db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (3, 4, 70001, 5, 3, 1)");
    db->Exec("INSERT INTO MainDocAction(Grp, Type, TypeDoc, State, NewGrp, NewState, Action, idMove, OrderAction) "
             "SELECT 3, 4, 70001, 5, 3, 1, 11, idMove, 1 FROM MainDocMove WHERE TypeDoc = 70001 AND State = 5");
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    ASSERT_EQ(model.KeptMoveIds().size(), 1u);
    // Every move the chart built from the rows goes; the kept move's action
    // hangs on nothing on the chart.
    CODComponentSet moves;
    // IsDocumentMove leaves out the action links, so only the four moves built from rows are
    // collected.
    for (CODComponent* c : *model.GetComponents())
        if (auto* link = dynamic_cast<CAWFLink*>(c); link && link->IsDocumentMove())
            moves.Add(link);
    ASSERT_EQ(moves.GetSize(), 4);
    model.DeleteComponents(moves);
    ASSERT_TRUE(model.SaveToDB());
    // Only the kept move and its action remain, and the other chart still has its four rows.
    EXPECT_EQ(Rows("SELECT State, NewState FROM MainDocMove WHERE TypeDoc = 70001"), std::vector<std::string>{"5|1"});
    EXPECT_EQ(Rows("SELECT State, Action FROM MainDocAction WHERE TypeDoc = 70001"), std::vector<std::string>{"5|11"});
    EXPECT_EQ(OtherChart().size(), 4u);
}

TEST_P(ChartDb, AnEmptyDrawingIsNoDrawingAndABrokenOneIsReportedWithItsElement)
{
    // An empty blob for state 2. States 3 and the move 2→3 get blobs the load must report as
    // broken.
    db->Exec("UPDATE MainDocState SET GraphInfo = " + BlobLiteral("") + " WHERE TypeDoc = 70001 AND State = 2");
    db->Exec("UPDATE MainDocState SET GraphInfo = " + BlobLiteral("0badc0de") + " WHERE TypeDoc = 70001 AND State = 3");
    db->Exec("UPDATE MainDocMove SET GraphInfo = " + BlobLiteral("ffff0100") +
             " WHERE TypeDoc = 70001 AND State = 2 AND NewState = 3");
    const std::string idState = db->Value("SELECT idState FROM MainDocState WHERE TypeDoc = 70001 AND State = 3");
    const std::string idMove =
        db->Value("SELECT idMove FROM MainDocMove WHERE TypeDoc = 70001 AND State = 2 AND NewState = 3");

    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    const std::string& report = scope.shell.messages[0];
    EXPECT_NE(report.find("состояние 3 (idState " + idState + ")"), std::string::npos) << report;
    EXPECT_NE(report.find("переход 2 -> 3 (idMove " + idMove + ")"), std::string::npos) << report;
    // An empty drawing is treated as no drawing, so state 2 is not reported.
    EXPECT_EQ(report.find("состояние 2"), std::string::npos) << report;
    // Everything is on the chart, the broken ones drawn anew.
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 3);
    ASSERT_TRUE(model.FindMove(70001, 2, 70001, 3));
    // Row values are still applied to elements whose drawing failed.
    EXPECT_EQ(model.FindMove(70001, 2, 70001, 3)->GetIsConcurrent(), 1);
    EXPECT_EQ(model.FindState(70001, 3)->GetIsHoleProcess(), 1);
    EXPECT_EQ(model.FindState(70001, 3)->GetDocStateText(), "3:Закрыт");
    // Every element is drawn anew: 3 states, 4 moves, 3 actions and their 3 links, 13 in all. The
    // fixture's rows hold no usable drawing.
    EXPECT_EQ(model.NewComponents().GetSize(), 3 + 4 + 3 + 3);
}

TEST_P(ChartDb, OtherDocumentTypesRowsGetOnlyWhatTheUserChangedHere)
{
    // Only a catalogue row is added for 70003; MainDocType gets no row for it.
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70003, 6, 8, 'Акт')");
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    ASSERT_FALSE(model.DocTypes().empty());
    model.DocTypes()[0]->SetDefState(3);
    CAWFDocumentType* other = model.GetDocType(70002, "Счёт");
    EXPECT_EQ(other->GetDefState(), 2);
    // Meanwhile the other chart changes its initial state; here only the options change.
    db->Exec("UPDATE MainDocType SET defState = 4 WHERE TypeDoc = 70002");
    other->SetDocTypeOptions(9);
    CAWFDocumentType* unlisted = model.GetDocType(70003, "Акт");
    // 70003 now has a TypeDoc and a changed default state, but no MainDocType row, so nothing is
    // written for it.
    unlisted->SetTypeDoc(70003); // as a stored drawing brings it
    unlisted->SetDefState(1);
    CAWFDocumentType* nameless = model.GetDocType(70004, "?");
    // 70004 has no catalogue row, so its type stays -1 and its changes are not stored.
    EXPECT_EQ(nameless->GetTypeDoc(), -1);
    nameless->SetDefState(4);
    ASSERT_TRUE(model.SaveToDB());
    // Only the two existing rows appear. 70001 gets defState 3, and 70002 gets options 9 with the
    // other writer's defState 4.
    const std::vector<std::string> rows = {"3|4|70001|3|6", "3|5|70002|4|9"};
    EXPECT_EQ(Rows("SELECT Grp, Type, TypeDoc, defState, DocTypeOptions FROM MainDocType ORDER BY TypeDoc"), rows);

    // Saved once, the values are no longer this chart's changes.
    db->Exec("UPDATE MainDocType SET DocTypeOptions = 1 WHERE TypeDoc = 70002");
    ASSERT_TRUE(model.SaveToDB());
    EXPECT_EQ(Rows("SELECT defState, DocTypeOptions FROM MainDocType WHERE TypeDoc = 70002"),
              std::vector<std::string>{"4|1"});
}

TEST_P(ChartDb, AForeignStateInsertsItsMissingRowAndLeavesAnExistingOneAlone)
{
    const std::vector<std::string> before = States(70002);
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    CAWFDocumentType* bill = model.GetDocType(70002, "Счёт");
    // State 1 of 70002 already has a row, so these edits to it are not written.
    CAWFState* stale = AddState(model, bill, 1, 600, 0);
    stale->SetComment("копия");
    stale->SetGenNewOperate(1);
    stale->SetDataAction(5);
    CAWFState* fresh = AddState(model, bill, 4, 800, 0);
    fresh->SetComment("новое");
    ASSERT_TRUE(model.SaveToDB());
    std::vector<std::string> expected = before;
    expected.push_back("4|0|0|0|0|новое");
    EXPECT_EQ(States(70002), expected);
    // The existing row also keeps the group number it already had.
    EXPECT_EQ(db->Value("SELECT Grp FROM MainDocState WHERE TypeDoc = 70002 AND State = 1"), "3");

    // Saved again, the inserted row is the other chart's now.
    fresh->SetComment("изменено здесь");
    // Once inserted, the row belongs to chart 70002, so this chart's later comment edit is not
    // written.
    ASSERT_TRUE(model.SaveToDB());
    EXPECT_EQ(States(70002), expected);
}

TEST_P(ChartDb, ADocumentTypeFiledUnderAnotherOperationIsReportedAndNothingIsWritten)
{
    // The chart is filed under group 3, operation 4; either number differing is enough.
    const struct {
        int grp, type;
    } cases[] = {{5, 6}, {3, 6}, {5, 4}};
    // Each pass updates the row again from the fixture's values, so the three cases do not depend
    // on each other.
    for (const auto& c : cases) {
        // The message must name the group and operation found in the row, in this wording.
        const std::string where = "группа " + std::to_string(c.grp) + ", операция " + std::to_string(c.type);
        SCOPED_TRACE(where);
        db->Exec("UPDATE MainDocType SET Grp = " + std::to_string(c.grp) + ", Type = " + std::to_string(c.type) +
                 " WHERE TypeDoc = 70001");
        scope.shell.messages.clear();
        CTarnwickModel model;
        ASSERT_TRUE(model.LoadFromDB(70001, true));
        // The added state gives the save something to write, so the refusal is what keeps the
        // tables unchanged.
        AddState(model, model.GetDocType(70001, ""), 4, 400, 300);
        model.SetModified(true);
        ExpectFailedSaveWritesNothing(model);
        ASSERT_EQ(scope.shell.messages.size(), 1u);
        EXPECT_NE(scope.shell.messages[0].find(where), std::string::npos) << scope.shell.messages[0];
        EXPECT_NE(scope.shell.messages[0].find("70001"), std::string::npos) << scope.shell.messages[0];
    }
}

TEST_P(ChartDb, YesToTheClosingQuestionSavesThatDocumentsOwnChart)
{
    CTarnwickDoc order, bill;
    ASSERT_TRUE(order.OpenFromDB(70001, "Заказ", true));
    ASSERT_TRUE(bill.OpenFromDB(70002, "Счёт", true));
    ASSERT_TRUE(scope.shell.messages.empty());

    // The chart closed in the background is the one written.
    bill.GetModel()->FindState(70002, 2)->SetComment("фон");
    bill.GetModel()->SetModified(true);
    // The queued answer is given to the closing question that OnSaveModified asks.
    scope.shell.threeWay = {tarnwick::IDYES};
    EXPECT_TRUE(bill.OnSaveModified());
    EXPECT_EQ(db->Value("SELECT Comment FROM MainDocState WHERE TypeDoc = 70002 AND State = 2"), "фон");
    EXPECT_FALSE(bill.IsModified());
    // Saving the background chart puts nothing into scope.shell.sent.
    EXPECT_TRUE(scope.shell.sent.empty());

    // A move into another document type's state cannot be stored as such:
    // the check refuses it, nothing is written and the window stays.
    CTarnwickModel& model = *order.GetModel();
    // State 2 of 70002 already exists. A link from this chart's state 3 to it is the one error the
    // check reports.
    CAWFState* foreign = AddState(model, model.GetDocType(70002, "Счёт"), 2, 600, 0);
    CAWFLink* mixed = AddLink(model, model.FindState(70001, 3), foreign);
    model.SetModified(true);
    const std::vector<std::string> before = Everything();
    scope.shell.threeWay = {tarnwick::IDYES};
    // Refused by the check, OnSaveModified returns false and the chart stays modified.
    EXPECT_FALSE(order.OnSaveModified());
    EXPECT_TRUE(order.IsModified());
    EXPECT_EQ(Everything(), before);
    ASSERT_FALSE(scope.shell.messages.empty());
    EXPECT_EQ(scope.shell.messages.back(), "При проверке целостности диаграммы\nобнаружено 1 ошибок!");
    EXPECT_EQ(mixed->GetErrors().size(), 1u);

    // A save the database refuses keeps it too.
    Delete(model, mixed);
    Delete(model, foreign);
    // Refuses every update of MainDocState. Any save that rewrites a state row then fails.
    if (Sqlite())
        db->Exec("CREATE TRIGGER refuse_state BEFORE UPDATE ON MainDocState BEGIN SELECT RAISE(ABORT, 'no'); END");
    else {
        db->Exec("CREATE FUNCTION refuse_state() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no'; "
                 "END $$");
        db->Exec("CREATE TRIGGER refuse_state BEFORE UPDATE ON MainDocState FOR EACH ROW EXECUTE FUNCTION "
                 "refuse_state()");
    }
    scope.shell.threeWay = {tarnwick::IDYES};
    EXPECT_FALSE(order.OnSaveModified());
    EXPECT_TRUE(order.IsModified());
    EXPECT_EQ(Everything(), before);
    // PostgreSQL names the trigger's table in DROP TRIGGER, which SQLite does not.
    db->Exec(Sqlite() ? "DROP TRIGGER refuse_state" : "DROP TRIGGER refuse_state ON MainDocState");

    // Then Yes writes it.
    scope.shell.threeWay = {tarnwick::IDYES};
    EXPECT_TRUE(order.OnSaveModified());
    EXPECT_FALSE(order.IsModified());
    // This save of order's chart leaves the comment that bill's save wrote on 70002's state 2 as
    // it was.
    EXPECT_EQ(db->Value("SELECT Comment FROM MainDocState WHERE TypeDoc = 70002 AND State = 2"), "фон");
}

TEST_P(ChartDb, AnActionTakenOffAMoveThatStaysLosesItsRow)
{
    const std::vector<std::string> other = Actions(70002);
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    Delete(model, ActionOf(model, 11));
    ASSERT_TRUE(model.SaveToDB());
    // Action 11's row is gone while its move 1→2 stays. Action 10 keeps TypeAction 0 and
    // OrderAction 1.
    EXPECT_EQ(Actions(70001), (std::vector<std::string>{"1|2|10|3|0|1|1|2", "2|3|12|7|1|1|2|3"}));
    EXPECT_EQ(Actions(70002), other);
}

TEST_P(ChartDb, AnEmptyChartRemovesItsOwnRowsAndNothingElse)
{
    CTarnwickModel model;
    // With false as its second argument, the load builds no components.
    ASSERT_TRUE(model.LoadFromDB(70001, false));
    ASSERT_EQ(model.GetComponentCount(), 0);
    std::vector<std::string> expected;
    // Every row with 70001 between separators is expected to go, as is the graphic row with NULL
    // drawing data.
    for (const std::string& row : Everything())
        if (row.find("|70001|") == std::string::npos && row != "3|70001|NULL")
            expected.push_back(row);
    ASSERT_TRUE(model.SaveToDB());
    // The chart's MainDocType row stays: no element of the chart writes or removes it.
    std::vector<std::string> after = Everything();
    // The chart's own MainDocType row is taken out before comparing. The count below checks that
    // it is still there.
    after.erase(std::remove(after.begin(), after.end(), "3|4|70001|1|6"), after.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocType WHERE TypeDoc = 70001"), 1);
}

TEST_P(ChartDb, RowsThatBuildNothingFailTheLoad)
{
    // State rows without a document type, whose state nobody chooses (the default prompt cancels).
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (-1, 4, 3, 'Без номера')");
    // A state row for the type numbered -1, which the catalogue row above makes loadable.
    db->Exec("INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, -1, 7)");
    CTarnwickModel model;
    EXPECT_FALSE(model.LoadFromDB(-1, true));
    EXPECT_EQ(model.GetComponentCount(), 0);
    // Two messages: first the rows left off the chart, then the general mismatch verdict.
    ASSERT_EQ(scope.shell.messages.size(), 2u); // the rows left off, then the verdict
    EXPECT_EQ(scope.shell.messages[1],
              "Диаграмма не соответствует настройке документооборота в БД!\nРекомендуется обновить диаграмму!");
}

TEST_P(ChartDb, ALoadThatFailsPartWayShowsOneMessageAndKeepsWhatItBuilt)
{
    // Renaming the actions table makes the load fail once it reaches the actions.
    db->Exec("ALTER TABLE MainDocAction RENAME TO MainDocActionGone");
    CTarnwickModel model;
    EXPECT_FALSE(model.LoadFromDB(70001, true));
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    // rfind with position 0 tests that the message starts with the header, and the next check
    // needs text after it.
    EXPECT_EQ(scope.shell.messages[0].rfind("Ошибка загрузки графической компоненты Диаграммы\n", 0), 0u)
        << scope.shell.messages[0];
    EXPECT_GT(scope.shell.messages[0].size(), std::string("Ошибка загрузки графической компоненты Диаграммы\n").size());
    // States, moves and the circle link built before the failure stay. No action was built.
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 3);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFCircleLink)), 1);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFLink)), 3);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFAction)), 0);
}

TEST_P(ChartDb, TheArchivedDrawingHoldsTheChartFileAndTheSaveDropsIt)
{
    // Removing the stored drawings first makes the row read below the one SaveToArchive writes.
    db->Exec("DELETE FROM MainDocGraphic");
    CTarnwickModel model;
    ASSERT_TRUE(model.LoadFromDB(70001, true));
    model.SaveToArchive(db->connection());
    CMemFile file;
    {
        // The archive is flushed and destroyed inside this block before the file's bytes are
        // taken.
        CArchive ar(&file, CArchive::store);
        model.Serialize(ar);
        ar.Flush();
    }
    const std::vector<std::uint8_t> wfa = file.Detach();
    ado::_RecordsetPtr rs = db->connection()->Execute("SELECT Grp, Type, Symbol_Data FROM MainDocGraphic");
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->GetCollect("Grp").ToLong(), 3);
    EXPECT_EQ(rs->GetCollect("Type").ToLong(), 70001);
    // The stored drawing must equal, byte for byte, what Serialize writes for the same model.
    EXPECT_EQ(rs->GetCollect("Symbol_Data").ToBytes(), wfa);
    rs->Close();

    CTarnwickModel archived;
    archived.SetOperation(3, -1);
    archived.SetKey(70001);
    // A document type added before the load. After the load only 70001 is left, so the archive
    // replaces the existing types.
    archived.GetDocType(70005, "прежний");
    archived.LoadFromArchive(db->connection());
    EXPECT_EQ(archived.GetComponentCount(), model.GetComponentCount());
    ASSERT_EQ(archived.DocTypes().size(), 1u);
    EXPECT_EQ(archived.DocTypes()[0]->GetTypeDoc(), 70001);
    EXPECT_TRUE(archived.FindMove(70001, 2, 70001, 1));

    // A broken archive reaches the caller and leaves the chart as it was.
    db->Exec("UPDATE MainDocGraphic SET Symbol_Data = " + BlobLiteral("00010203"));
    // The failing load throws a CException to the caller, and the components and types stay as
    // they were.
    EXPECT_THROW(archived.LoadFromArchive(db->connection()), CException);
    EXPECT_EQ(archived.GetComponentCount(), model.GetComponentCount());
    EXPECT_EQ(archived.DocTypes().size(), 1u);

    // SaveToDB removes the chart's archived drawing row.
    ASSERT_TRUE(model.SaveToDB());
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocGraphic"), 0);
    CTarnwickModel empty;
    empty.SetOperation(3, -1);
    empty.SetKey(70001);
    // With no archive row, loading throws nothing and leaves the chart empty.
    empty.LoadFromArchive(db->connection());
    EXPECT_EQ(empty.GetComponentCount(), 0);
}

// Opening lays the symbols out to their labels; a chart opened from what
// that left and saved again keeps every drawing as it was.
TEST_P(ChartDb, OpeningASavedChartAgainChangesNoDrawing)
{
    auto openAndSave = [&] {
        CTarnwickModel model;
        EXPECT_TRUE(model.LoadFromDB(70001, true));
        model.FitSymbolsToText(nullptr, nullptr);
        EXPECT_TRUE(model.SaveToDB());
        // The three tables are merged into one list with the same columns. Zeros fill the columns
        // a kind lacks, and the list is ordered by kind, state, new state and action.
        return Rows("SELECT 's', State, 0, 0, GraphInfo FROM MainDocState WHERE TypeDoc = 70001 UNION ALL "
                    "SELECT 'm', State, NewState, 0, GraphInfo FROM MainDocMove WHERE TypeDoc = 70001 UNION ALL "
                    "SELECT 'a', State, NewState, Action, GraphInfo FROM MainDocAction WHERE TypeDoc = 70001 "
                    "ORDER BY 1, 2, 3, 4");
    };
    const std::vector<std::string> first = openAndSave();
    // One row per state, move and action: 3 + 4 + 3.
    ASSERT_EQ(first.size(), 3u + 4u + 3u);
    const std::vector<std::string> second = openAndSave();
    ASSERT_EQ(second.size(), first.size());
    // Rows are compared one at a time, so a failure names the index of the drawing that changed.
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(second[i], first[i]) << i;
    EXPECT_TRUE(scope.shell.messages.empty());
}

TEST_P(ChartDb, ConsistencyOfAnEmptyChartWithTheStateRows)
{
    CTarnwickModel model;
    model.SetKey(70001);
    // An empty chart counts as consistent only when its type has no state rows. 70001 has rows,
    // while 70009 has none.
    EXPECT_FALSE(model.HasConsistentStates());
    model.SetKey(70009);
    EXPECT_TRUE(model.HasConsistentStates());

    // A document type without rows opens as an empty chart.
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70009, 4, 3, 'Пустой')");
    CTarnwickModel fresh;
    EXPECT_TRUE(fresh.LoadFromDB(70009, true));
    EXPECT_EQ(fresh.GetComponentCount(), 0);
    EXPECT_TRUE(scope.shell.messages.empty());
}

TEST_P(ChartDb, StateRowsWithoutDocumentTypeAskWhichStateTheyAre)
{
    struct Prompt : tarnwick::ICreateStatePrompt {
        // Choices are used front first. A choice of 0 makes ChooseState return false.
        std::deque<std::int16_t> choices; // 0 cancels
        std::vector<std::string> asked;
        bool ChooseState(std::int32_t grp, std::int32_t typeDoc, CTarnwickModel&, std::int16_t& state,
                         std::string& name) override
        {
            // Each question is recorded as group/type, so the test can check how many times it was
            // asked and for what.
            asked.push_back(std::to_string(grp) + "/" + std::to_string(typeDoc));
            if (choices.empty()) {
                ADD_FAILURE() << "asked once more than the test expects";
                return false;
            }
            const std::int16_t choice = choices.front();
            choices.pop_front();
            state = choice;
            name = "выбрано";
            // The chosen name becomes the state's text, so choice 2 gives "2:выбрано".
            return choice != 0;
        }
    } prompt;
    struct Progress : tarnwick::IChartProgress {
        std::vector<std::string> log;
        void BeginProgress(const std::string& text, int lower, int upper) override
        {
            log.push_back(text + " " + std::to_string(lower) + ".." + std::to_string(upper));
        }
        void StepProgress() override { log.push_back("step"); }
        void EndProgress() override { log.push_back("end"); }
    } progress;
    // Both hooks are process-wide and are set back to nullptr at the end of the test.
    tarnwick::SetCreateStatePrompt(&prompt);
    tarnwick::SetChartProgress(&progress);
    // The rows of a document type numbered -1, as only a catalogue row of that number gives them.
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (-1, 4, 3, 'Без номера')");
    db->Exec("INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, -1, 7)");
    db->Exec("INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, -1, 8)");
    // The id of the row that is skipped when the second choice cancels.
    const std::string skipped = db->Value("SELECT idState FROM MainDocState WHERE TypeDoc = -1 AND State = 8");

    // The first row is asked about first and becomes state 2. The second choice, 0, cancels, so
    // the row for state 8 is kept by id.
    prompt.choices = {2, 0};
    CTarnwickModel model;
    EXPECT_TRUE(model.LoadFromDB(-1, true));
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"3/-1", "3/-1"}));
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 1);
    ASSERT_TRUE(model.FindState(-1, 2));
    EXPECT_EQ(model.FindState(-1, 2)->GetDocStateText(), "2:выбрано");
    EXPECT_EQ(model.KeptStateIds(), std::vector<std::int32_t>{std::stoi(skipped)});
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    EXPECT_NE(scope.shell.messages[0].find("idState " + skipped), std::string::npos) << scope.shell.messages[0];
    // The load reports a range of 0..30, steps three times, then ends.
    EXPECT_EQ(progress.log, (std::vector<std::string>{"Загрузка диаграммы... 0..30", "step", "step", "step", "end"}));

    progress.log.clear();
    ASSERT_TRUE(model.SaveToDB());
    ASSERT_FALSE(progress.log.empty());
    EXPECT_EQ(progress.log.front(), "Сохранение диаграммы... 0..80");
    // The save reports a range of 0..80. Ten entries are a begin, eight steps and an end.
    EXPECT_EQ(progress.log.size(), 10u);
    // State 2 is written. The row of state 7 is gone, and the skipped row 8 stays.
    EXPECT_EQ(Rows("SELECT State FROM MainDocState WHERE TypeDoc = -1 ORDER BY State"),
              (std::vector<std::string>{"2", "8"}));
    tarnwick::SetCreateStatePrompt(nullptr);
    tarnwick::SetChartProgress(nullptr);
}

// Test names get the engine's name from EngineName, so each engine's results appear apart.
INSTANTIATE_TEST_SUITE_P(Engines, ChartDb, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

} // namespace
