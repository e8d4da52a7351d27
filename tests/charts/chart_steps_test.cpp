// One user action is one step of a chart's history, and what the rows keep
// is what the chart shows: each kind of edit against undo, redo, a save and a
// reload in between, on the chart fixture of both engines, comparing the
// picture, the changed mark and every key the rows store; the keys a delete
// takes along, the rows a reload cannot place, and the labels of a rebuilt chart.
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/views/tarnwickcontroller.h"

#include "afx/ui/wxcmdid.h"

#include "tests/charts/actionlabel.h"
#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>

using namespace tarnwick;
using namespace wft;

namespace {

std::string Box(const CRect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The number of the state whose row a key names, as the chart knows its
// states' rows; "none" for 0.
std::string NamedState(CTarnwickModel& model, std::int32_t key)
{
    if (key == 0)
        return "none";
    for (CODComponent* c : *model.GetComponents())
        if (auto* s = dynamic_cast<CAWFState*>(c); s && (s->GetRowId() == key || s->HadRowId(key)))
            return std::to_string(s->GetState());
    return "row of no state";
}

std::string MoveName(CAWFLink* link)
{
    CAWFState* from = link->GetFromState();
    CAWFState* to = link->GetToState();
    return std::to_string(from ? from->GetState() : -1) + "->" + std::to_string(to ? to->GetState() : -1);
}

// What the chart shows, a line per component, sorted: keys, labels, the
// state a parent key names, and with places the bounds of states and moves
// (an action's ellipse is fitted to its label again whenever the chart is
// opened).
std::vector<std::string> Picture(CTarnwickModel& model, bool places = true)
{
    std::vector<std::string> lines;
    for (CODComponent* c : *model.GetComponents()) {
        std::string line;
        if (auto* s = dynamic_cast<CAWFState*>(c)) {
            line = "state " + std::to_string(s->GetState()) + " [" + s->GetChildText("DocType") + "|" +
                   s->GetDocStateText() + "] parent " + NamedState(model, s->GetIdParentState());
        } else if (auto* a = dynamic_cast<CAWFAction*>(c)) {
            line = "action " + std::to_string(a->GetActionId()) + " [" + a->GetActionName() + "]";
        } else if (auto* l = dynamic_cast<CAWFLink*>(c)) {
            if (l->IsDocumentMove()) {
                line = "move " + MoveName(l) + " new " + std::to_string(l->GetNewTypeDoc());
            } else {
                CODComponentSet actions;
                l->GetLinkedAction(actions);
                auto* move = dynamic_cast<CAWFLink*>(l->GetSourceComponent());
                line = "tie " + (move ? MoveName(move) : std::string("-")) + " to action " +
                       (actions.IsEmpty() ? std::string("-")
                                          : std::to_string(static_cast<CAWFAction*>(actions.GetAt(0))->GetActionId()));
            }
        } else {
            line = "other";
        }
        if (places && (dynamic_cast<CAWFState*>(c) || line.rfind("move", 0) == 0))
            line += " at " + Box(c->GetBounds());
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The chart's rows as the chart shows them: each state with the state its
// parent key names, each move, each action with the move it hangs on.
std::vector<std::string> RowsShown(CTarnwickModel& model)
{
    std::vector<std::string> lines;
    for (CODComponent* c : *model.GetComponents())
        if (auto* s = dynamic_cast<CAWFState*>(c))
            lines.push_back("state " + std::to_string(s->GetState()) + " parent " +
                            NamedState(model, s->GetIdParentState()));
        else if (auto* l = dynamic_cast<CAWFLink*>(c); l && l->IsDocumentMove()) {
            lines.push_back("move " + MoveName(l));
            CODComponentSet actions;
            l->GetActions(actions);
            for (CODComponent* a : actions)
                lines.push_back("action " + std::to_string(static_cast<CAWFAction*>(a)->GetActionId()) + " on " +
                                MoveName(l));
        }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Two sorted lists of lines the same, or the lines only one of them has.
::testing::AssertionResult SameLines(const std::vector<std::string>& shown, const std::vector<std::string>& expected)
{
    std::vector<std::string> extra, missing;
    std::set_difference(shown.begin(), shown.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), shown.begin(), shown.end(), std::back_inserter(missing));
    if (extra.empty() && missing.empty() && shown.size() == expected.size())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const std::string& line : extra)
        failure << "\n  + " << line;
    for (const std::string& line : missing)
        failure << "\n  - " << line;
    return failure;
}

// The edit kinds below work on the fixture through its members.
class ChartSteps : public ::testing::TestWithParam<Engine> {
public:
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        g_bShowComments = 1;
        prompt.answer = {{4, "Архив"}};
        Fresh();
    }

    // A database with the chart fixture, in which state 3 names state 1 as
    // the state that determines its sum.
    void Fresh()
    {
        viewport.reset();
        model.reset();
        scope.shell.connection = nullptr;
        db = std::make_unique<KelmDatabase>(GetParam(), "chartsteps");
        scope.shell.connection = db->connection();
        db->ExecLines(std::filesystem::path(WORKFLOW_FIXTURES) / "chartdb_chart.sql");
        db->Exec("UPDATE MainDocState SET idParentState = (SELECT idState FROM MainDocState WHERE TypeDoc = 70001 "
                 "AND State = 1) WHERE TypeDoc = 70001 AND State = 3");
    }

    // The chart in a viewport with its controller, as the window opens it.
    CTarnwickController& Open(std::int32_t key = 70001)
    {
        viewport.reset();
        model = std::make_unique<CTarnwickModel>();
        model->LoadFromDB(key, true);
        viewport = std::make_unique<CODViewport>();
        viewport->SetModel(model.get());
        controller = new CTarnwickController(viewport.get());
        viewport->SetController(controller, true);
        model->FitSymbolsToText(controller, nullptr);
        model->ClearHistory();
        model->SetModified(false);
        return *controller;
    }
    void Send(int id)
    {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        EXPECT_TRUE(controller->ProcessEvent(event)) << id;
    }
    // The delete command, every question answered yes.
    void DeleteSelection()
    {
        scope.shell.answers = std::deque<bool>(64, true);
        Send(ID_OD_EDIT_CLEAR);
        scope.shell.answers.clear();
    }
    void Save()
    {
        scope.shell.messages.clear();
        ASSERT_TRUE(model->SaveToDB()) << (scope.shell.messages.empty() ? "" : scope.shell.messages.front());
    }
    // The chart's rows: each state with the state of the row its parent key
    // names, each move, each action with the ends of the move its idMove names.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> lines;
        for (const std::string& row :
             QueryRows(db->connection(),
                       "SELECT s.State, p.State, s.idParentState FROM MainDocState s LEFT JOIN MainDocState p ON "
                       "p.idState = s.idParentState WHERE s.TypeDoc = 70001"))
            lines.push_back(Field(row, 2) == "0" ? "state " + Field(row, 0) + " parent none"
                            : Field(row, 1) == "NULL"
                                ? "state " + Field(row, 0) + " parent row of no state"
                                : "state " + Field(row, 0) + " parent " + Field(row, 1));
        for (const std::string& row :
             QueryRows(db->connection(), "SELECT State, NewState FROM MainDocMove WHERE TypeDoc = 70001"))
            lines.push_back("move " + Field(row, 0) + "->" + Field(row, 1));
        for (const std::string& row :
             QueryRows(db->connection(),
                       "SELECT a.Action, a.State, a.NewState, m.State, m.NewState FROM MainDocAction a LEFT JOIN "
                       "MainDocMove m ON m.idMove = a.idMove WHERE a.TypeDoc = 70001"))
            lines.push_back(Field(row, 1) == Field(row, 3) && Field(row, 2) == Field(row, 4)
                                ? "action " + Field(row, 0) + " on " + Field(row, 1) + "->" + Field(row, 2)
                                : "action " + Field(row, 0) + " on a move of no row");
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    static std::string Field(const std::string& row, int i)
    {
        std::size_t from = 0;
        for (int k = 0; k < i; ++k)
            from = row.find('|', from) + 1;
        return row.substr(from, row.find('|', from) - from);
    }
    CAWFState* State(std::int16_t number) { return model->FindState(70001, number); }
    long Count(const std::string& sql) { return db->Count(sql); }

    ShellScope scope;
    DialogsScope dialogs;
    ScriptedStatePrompt prompt;
    std::unique_ptr<KelmDatabase> db;
    std::unique_ptr<CTarnwickModel> model;
    std::unique_ptr<CODViewport> viewport;
    CTarnwickController* controller = nullptr;
};

struct EditKind {
    const char* name;
    std::function<void(ChartSteps&)> edit;
};

TEST_P(ChartSteps, EachEditIsOneStepThatUndoRedoSaveAndReloadKeepAsShown)
{
    const std::vector<EditKind> kinds = {
        {"move",
         [](ChartSteps& t) {
             CODComponentSet set;
             set.Add(t.State(1));
             t.controller->MoveComponents(&set, 40, 30);
         }},
        {"resize",
         [](ChartSteps& t) {
             CRect r = t.State(3)->GetBounds();
             r.right += 60;
             r.bottom += 20;
             t.controller->ResizeComponent(t.State(3), r);
         }},
        {"insert",
         [](ChartSteps& t) {
             t.Send(ID_INSERT_STATE);
             t.controller->OnLButtonDown(OD_MK_LBUTTON, CPoint(600, 400));
             t.controller->OnLButtonUp(0, CPoint(600, 400));
         }},
        // State 1: its moves with their actions, the label of the external
        // state its move runs into, and the parent key of state 3 go with it.
        {"delete with links and actions",
         [](ChartSteps& t) {
             t.controller->Select(t.State(1));
             t.DeleteSelection();
         }},
        {"select-all delete",
         [](ChartSteps& t) {
             t.Send(ID_OD_EDIT_SELECT_ALL);
             t.DeleteSelection();
         }},
    };
    enum Between { kUndo, kRedo, kSave, kReload };
    const char* const betweenNames[] = {"undo", "redo", "a save between", "a reload between"};
    for (const EditKind& kind : kinds)
        for (Between between : {kUndo, kRedo, kSave, kReload}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + betweenNames[between]);
            Fresh();
            Open();
            const std::vector<std::string> before = Picture(*model);
            kind.edit(*this);
            const std::vector<std::string> after = Picture(*model);
            ASSERT_NE(after, before);
            EXPECT_TRUE(model->IsModified());
            ASSERT_TRUE(model->CanUndo());
            if (between == kSave || between == kReload) {
                Save();
                EXPECT_TRUE(SameLines(Rows(), RowsShown(*model)));
            }

            // One undo takes the whole edit back.
            ASSERT_TRUE(model->Undo());
            EXPECT_TRUE(SameLines(Picture(*model), before));
            EXPECT_FALSE(model->CanUndo()) << "the edit took more than one step";
            EXPECT_EQ(model->IsModified(), between == kSave || between == kReload);

            if (between == kRedo) {
                ASSERT_TRUE(model->Redo());
                EXPECT_TRUE(SameLines(Picture(*model), after));
                EXPECT_TRUE(model->IsModified());
                EXPECT_FALSE(model->CanRedo());
                continue;
            }
            if (between == kUndo)
                continue;
            Save();
            EXPECT_FALSE(model->IsModified());
            EXPECT_TRUE(SameLines(Rows(), RowsShown(*model))) << "every key names the row of an element shown";
            if (between == kSave) {
                Open();
                EXPECT_TRUE(SameLines(Picture(*model), before)) << "opened again";
            } else {
                scope.shell.messages.clear();
                Send(ID_RELOAD_CHART);
                EXPECT_TRUE(SameLines(Picture(*model, false), [&] {
                    std::vector<std::string> unplaced;
                    for (const std::string& line : before)
                        unplaced.push_back(line.substr(0, line.find(" at (")));
                    std::sort(unplaced.begin(), unplaced.end());
                    return unplaced;
                }())) << "reloaded";
                // Drawn anew from the rows, not as stored.
                EXPECT_TRUE(model->IsModified());
                EXPECT_TRUE(scope.shell.messages.empty()) << scope.shell.messages.front();
            }
            EXPECT_TRUE(SameLines(Rows(), RowsShown(*model)));
        }
}

// The keys a state's row names: deleting the state it names clears the key
// in the same step, undo puts it back, and a save writes the key the named
// state's row has then, also after that state was stored anew.
TEST_P(ChartSteps, AParentKeyFollowsTheStateItNamesThroughDeleteSaveUndoAndRedo)
{
    Open();
    CAWFState* s1 = State(1);
    CAWFState* s3 = State(3);
    ASSERT_TRUE(s1 && s3);
    const std::int32_t first = s1->GetRowId();
    ASSERT_NE(first, 0);
    ASSERT_EQ(s3->GetIdParentState(), first);

    controller->Select(s1);
    DeleteSelection();
    EXPECT_EQ(s3->GetIdParentState(), 0);
    Save();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70001 AND State = 1"), 0);
    EXPECT_TRUE(SameLines(Rows(), RowsShown(*model)));

    ASSERT_TRUE(model->Undo());
    EXPECT_EQ(s3->GetIdParentState(), first);
    Save();
    // Stored anew: its row has another key, and state 3 names that one.
    const std::int32_t second = s1->GetRowId();
    EXPECT_NE(second, first);
    EXPECT_EQ(db->Value("SELECT idState FROM MainDocState WHERE TypeDoc = 70001 AND State = 1"),
              std::to_string(second));
    EXPECT_EQ(db->Value("SELECT idParentState FROM MainDocState WHERE TypeDoc = 70001 AND State = 3"),
              std::to_string(second));
    EXPECT_EQ(s3->GetIdParentState(), second);

    // Redone and undone again: the key the state has now.
    ASSERT_TRUE(model->Redo());
    EXPECT_EQ(s3->GetIdParentState(), 0);
    ASSERT_TRUE(model->Undo());
    EXPECT_EQ(s3->GetIdParentState(), second);
    Save();
    EXPECT_TRUE(SameLines(Rows(), RowsShown(*model)));

    // A key naming a row that is gone and stands for no state is not written.
    s1->SetIdParentState(999999);
    model->SetModified();
    Save();
    EXPECT_EQ(db->Value("SELECT idParentState FROM MainDocState WHERE TypeDoc = 70001 AND State = 1"), "0");
    EXPECT_EQ(s1->GetIdParentState(), 0);

    // The reload names the state by its row.
    Send(ID_RELOAD_CHART);
    ASSERT_NE(State(3), nullptr);
    ASSERT_NE(State(1), nullptr);
    EXPECT_EQ(State(3)->GetIdParentState(), State(1)->GetRowId());
    EXPECT_TRUE(SameLines(Rows(), RowsShown(*model)));
}

// An action row whose move does not exist is reported by the reload and kept
// by every save after it, as a kept move's action is, also once no move is
// left on the chart.
TEST_P(ChartSteps, RowsTheReloadCouldNotPlaceStayThroughEverySave)
{
    db->Exec("INSERT INTO MainDocAction(Grp, Type, TypeDoc, State, NewGrp, NewState, Action, idMove, OrderAction) "
             "VALUES (3, 4, 70001, 1, 3, 4, 11, 9999, 1)");
    db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (3, 4, 70001, 5, 3, 1)");
    db->Exec("INSERT INTO MainDocAction(Grp, Type, TypeDoc, State, NewGrp, NewState, Action, idMove, OrderAction) "
             "SELECT 3, 4, 70001, 5, 3, 1, 10, idMove, 1 FROM MainDocMove WHERE TypeDoc = 70001 AND State = 5");
    const std::string unplaced =
        "SELECT COUNT(*) FROM MainDocAction WHERE TypeDoc = 70001 AND ((idMove = 9999 AND State = 1 AND NewState = 4) "
        "OR State = 5)";
    ASSERT_EQ(Count(unplaced), 2);
    Open();
    scope.shell.messages.clear();
    Send(ID_RELOAD_CHART);
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    EXPECT_NE(scope.shell.messages[0].find("действие 11"), std::string::npos) << scope.shell.messages[0];
    EXPECT_NE(scope.shell.messages[0].find("при сохранении они останутся в БД без изменений"), std::string::npos);

    model->SetModified();
    Save();
    EXPECT_EQ(Count(unplaced), 2);

    // Every link deleted: no placed move is left.
    for (CODComponent* c : *model->GetComponents())
        if (dynamic_cast<CAWFLink*>(c))
            controller->Select(c, true);
    DeleteSelection();
    ASSERT_EQ(model->FindMove(70001, 1, 70001, 2), nullptr);
    Save();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocMove WHERE TypeDoc = 70001"), 1) << "the kept move alone";
    EXPECT_EQ(Count(unplaced), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocAction WHERE TypeDoc = 70001"), 2);
}

// Every way a chart is rebuilt leaves its labels present and inside their
// shapes: the reload names what the moves into an external state create, the
// archive read fits each symbol to its texts.
TEST_P(ChartSteps, ARebuiltChartShowsEveryLabelInsideItsShape)
{
    Open();
    Send(ID_RELOAD_CHART);
    ASSERT_NE(State(2), nullptr);
    EXPECT_EQ(State(2)->GetChildText("DocType"), "Счёт") << "the move 1->2 creates a Счёт";

    // An archive whose action holds a name longer than its ellipse. A label
    // is inside when the rectangle its text needs is.
    auto inside = [](CAWFAction& a) {
        CODTextComponent* label = kelm::test::ActionLabel(a);
        if (!label)
            return std::string("no label");
        label->SizeToText(8);
        return kelm::test::LabelCornersOutside(a);
    };
    CAWFAction* action = nullptr;
    for (CODComponent* c : *model->GetComponents())
        if (auto* a = dynamic_cast<CAWFAction*>(c); a && a->GetActionId() == 12)
            action = a;
    ASSERT_NE(action, nullptr);
    action->SetActionName(12, "Согласовать с бухгалтерией", action->GetTypeAction(), 1);
    ASSERT_NE(inside(*action), "");
    CTarnwickModel::DeleteArchive(db->connection(), model->GetGrp(), 70001);
    model->SaveToArchive(db->connection());
    model->SetModified(false);

    Send(ID_READ_ARCHIVE);
    int actions = 0;
    for (CODComponent* c : *model->GetComponents())
        if (auto* a = dynamic_cast<CAWFAction*>(c)) {
            ++actions;
            EXPECT_EQ(inside(*a), "") << a->GetActionName();
        }
    EXPECT_EQ(actions, 3);
    ASSERT_NE(State(2), nullptr);
    EXPECT_EQ(State(2)->GetChildText("DocType"), "Счёт");
}

// A reload matches a repeated move row by the target's document type and
// state: a row that creates another document type is a move of its own.
TEST_P(ChartSteps, AReloadMatchesARepeatedMoveByItsNewDocumentType)
{
    db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewTypeDoc, NewState, MoveOptions) VALUES "
             "(3, 4, 70001, 2, 3, 70001, 3, 7)");
    db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewTypeDoc, NewState, MoveOptions) VALUES "
             "(3, 4, 70001, 2, 3, 70002, 3, 8)");
    Open();
    Send(ID_RELOAD_CHART);
    std::vector<std::int32_t> options;
    for (CODComponent* c : *model->GetComponents())
        if (auto* l = dynamic_cast<CAWFLink*>(c); l && l->IsDocumentMove() && MoveName(l) == "2->3")
            options.push_back(l->GetMoveOptions());
    // The fixture's row (NewTypeDoc NULL) and the row whose target is of
    // 70001 are one move with the later row's values; the row that creates a
    // 70002 is a move of its own.
    std::sort(options.begin(), options.end());
    EXPECT_EQ(options, (std::vector<std::int32_t>{7, 8}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ChartSteps, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

} // namespace
