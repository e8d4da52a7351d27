// The workflow controller's commands without a display, on the chart
// fixture of both engines: inserting, the update rules, saving, checking,
// reloading and the archive, what the chart shows, and the way to other
// charts. Commands go in as the menu sends them, through the event table.
#include "charts/documents/core/chartsave.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/views/tarnwickcontroller.h"

#include "afx/ui/wxcmdid.h"

#include "tests/charts/actionlabel.h"
#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace tarnwick;
using namespace wft;

namespace {

// Stands in as the chart progress for as long as it lives: the constructor registers it and the
// destructor clears the registration. Each call is kept as a string, so a test can compare the
// whole sequence at once, e.g. BeginProgress("Перезагрузка данных...", 0, 30) is recorded as
// "begin Перезагрузка данных... 0..30".
struct RecordingProgress : IChartProgress {
    RecordingProgress() { SetChartProgress(this); }
    ~RecordingProgress() override { SetChartProgress(nullptr); }
    void BeginProgress(const std::string& text, int lower, int upper) override
    {
        seen.push_back("begin " + text + " " + std::to_string(lower) + ".." + std::to_string(upper));
    }
    void StepProgress() override { seen.push_back("step"); }
    void EndProgress() override { seen.push_back("end"); }
    std::vector<std::string> seen;
};

// Every test runs once per engine on a fresh database named "chartcmd" that is filled from the
// chart fixture script. A test may use Open only once, because each call makes a new controller.
class ChartCommands : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // For PostgreSQL, KELM_REQUIRE_PG runs before any database is made.
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        db = std::make_unique<KelmDatabase>(GetParam(), "chartcmd");
        // The shell gets the test database's connection before the fixture is loaded, so the
        // commands read and write the same rows the test counts.
        scope.shell.connection = db->connection();
        db->ExecLines(std::filesystem::path(WORKFLOW_FIXTURES) / "chartdb_chart.sql");
        // The update-rules test switches this global off, so SetUp and TearDown both set it back
        // to 1 and no test sees another test's setting.
        g_bShowComments = 1;
    }
    void TearDown() override { g_bShowComments = 1; }

    // The chart of a key in a viewport with the workflow controller.
    CTarnwickController& Open(std::int32_t key, bool build = true)
    {
        // With build false the chart of a key is loaded without building it. Key 99999 has no
        // catalogue row and is loaded this way.
        model.LoadFromDB(key, build);
        // The chart starts clean: no new components, no undo history and no modified flag. The
        // tests that later check IsModified or CanUndo measure from this point.
        model.ForgetNewComponents();
        model.ClearHistory();
        model.SetModified(false);
        viewport.SetModel(&model);
        controller = new CTarnwickController(&viewport);
        viewport.SetController(controller, true);
        return *controller;
    }
    // Sends the id as the menu would, converted by ToWxId. The expectation fails if no handler in
    // the controller's event table took the event. The id is streamed out so the failing command
    // can be seen.
    void Send(int id)
    {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        EXPECT_TRUE(controller->ProcessEvent(event)) << id;
    }
    struct Rule {
        bool enabled;
        int checked; // -1: no check mark set
    };
    // A handler that never calls Enable leaves the command enabled here. One that never calls
    // Check gives -1. For example, a handler that only unchecks gives {true, 0}.
    Rule Update(int id)
    {
        wxUpdateUIEvent event(ToWxId(id));
        controller->ProcessEvent(event);
        return {event.GetSetEnabled() ? event.GetEnabled() : true,
                event.GetSetChecked() ? (event.GetChecked() ? 1 : 0) : -1};
    }
    long Count(const std::string& sql) { return db->Count(sql); }

    // The scopes hold the scripted shell, dialogs and state prompt: messages, questions, answers
    // and opened charts. Members are destroyed in reverse order, so the viewport goes before the
    // model, the model before the database, and the scripted scopes last.
    ShellScope scope;
    DialogsScope dialogs;
    ScriptedStatePrompt prompt;
    std::unique_ptr<KelmDatabase> db;
    CTarnwickModel model;
    CODViewport viewport;
    // This is the controller that Open made and handed to the viewport. It stays null until Open
    // runs.
    CTarnwickController* controller = nullptr;
};

TEST_P(ChartCommands, InsertedStatesAndActionsCarryTheirLabels)
{
    // With no answer scripted, the prompt is still asked once but nothing is placed. Each
    // CancelInsertion below clears the pending component before the next insert command.
    Open(70001);
    // Cancelled: nothing to place.
    Send(ID_INSERT_STATE);
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_EQ(controller->GetInsertComponent(), nullptr);

    prompt.answer = {{3, "X"}};
    Send(ID_INSERT_STATE);
    auto* state = dynamic_cast<CAWFState*>(controller->GetInsertComponent());
    ASSERT_NE(state, nullptr);
    // The prompt's answer {3, "X"} becomes the state's text "3:X" and its state number 3. The
    // chart's own document type supplies the DocType label and TypeDoc 70001.
    EXPECT_EQ(state->GetDocStateText(), "3:X");
    EXPECT_EQ(state->GetChildText("DocType"), "Заказ");
    EXPECT_EQ(state->GetState(), 3);
    EXPECT_EQ(state->GetTypeDoc(), 70001);
    EXPECT_EQ(state->GetGenNewOperate(), 0);
    controller->CancelInsertion();

    Send(ID_INSERT_EXTERNAL_STATE);
    auto* external = dynamic_cast<CAWFState*>(controller->GetInsertComponent());
    ASSERT_NE(external, nullptr);
    // An external state is marked by GenNewOperate 1 and carries no document type label.
    EXPECT_EQ(external->GetGenNewOperate(), 1);
    EXPECT_EQ(external->GetChildText("DocType"), "");
    controller->CancelInsertion();

    // An action comes from the action dialog; cancelled, nothing.
    Send(ID_INSERT_ACTION);
    EXPECT_EQ(dialogs.dialogs.calls.selectAction, 1);
    EXPECT_EQ(controller->GetInsertComponent(), nullptr);
    // The dialog's choice fields come back on the action as id 11, type 1 and order 4. The label
    // appends the order in brackets, giving "Проверить остатки(4)".
    dialogs.dialogs.selectAction = [](ActionChoice& choice) {
        choice = {11, "Проверить остатки", 1, 4};
        return IDOK;
    };
    Send(ID_INSERT_ACTION);
    auto* action = dynamic_cast<CAWFAction*>(controller->GetInsertComponent());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetActionId(), 11);
    EXPECT_EQ(action->GetOrder(), 4);
    EXPECT_EQ(action->GetTypeAction(), 1);
    // Its ellipse holds the name, longer than the symbol was drawn for.
    EXPECT_EQ(kelm::test::ActionLabel(*action)->GetText(), "Проверить остатки(4)");
    // An empty string means all four corners of the label's rectangle lie inside the action's
    // ellipse.
    EXPECT_EQ(kelm::test::LabelCornersOutside(*action), "");
}

TEST_P(ChartCommands, AChartWithoutItsCatalogueRowInsertsWithoutAsking)
{
    Open(99999, false);
    // Without a catalogue row the chart has group -1. Inserting then uses fixed defaults instead
    // of the prompt or the action dialog.
    ASSERT_EQ(model.GetGrp(), -1);
    Send(ID_INSERT_STATE);
    EXPECT_EQ(prompt.calls, 0);
    auto* state = dynamic_cast<CAWFState*>(controller->GetInsertComponent());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetDocStateText(), "-1:State");
    EXPECT_EQ(state->GetChildText("DocType"), "Document type");
    controller->CancelInsertion();
    Send(ID_INSERT_ACTION);
    EXPECT_EQ(dialogs.dialogs.calls.selectAction, 0);
    auto* action = dynamic_cast<CAWFAction*>(controller->GetInsertComponent());
    ASSERT_NE(action, nullptr);
    // rfind at position 0 is a prefix test: the name only has to begin with the default text.
    EXPECT_EQ(action->GetActionName().rfind("Неопределенное действие", 0), 0u) << action->GetActionName();
    EXPECT_EQ(action->GetActionId(), -1);
}

TEST_P(ChartCommands, UpdateRulesFollowTheChartTheModeAndTheSelection)
{
    Open(70001);
    CAWFState* s1 = model.FindState(70001, 1);
    CAWFState* s2 = model.FindState(70001, 2); // external in the fixture
    ASSERT_TRUE(s1 && s2);
    // The rows run in order and their set-ups build on one another. For example, "read-only" keeps
    // the previous row's selection and hidden comments, and only "a link being drawn" undoes
    // read-only and shows comments again. Reordering rows therefore changes what each one tests.
    struct Row {
        const char* title;
        std::function<void()> setUp;
        std::vector<std::tuple<int, bool, int>> expected; // id, enabled, checked
    };
    const std::vector<Row> rows = {
        {"nothing selected",
         [&] { controller->ClearSelection(); },
         {{ID_SAVE_TO_DB, true, -1}, {ID_RELOAD_CHART, true, -1}, {ID_CHECK_CHART, true, -1},
          {ID_SAVE_AS_PICTURE, true, -1}, {ID_GO_TO_CHART, false, -1}, {ID_INSERT_COMMENTS, false, -1},
          {ID_SHOW_BACK_REFERENCES, false, -1}, {ID_SHOW_ACTIONS, true, 1}, {ID_SHOW_COMMENTS, true, 1},
          {ID_INSERT_LINK, true, 0}, {ID_INSERT_CIRCLE_LINK, true, 0}}},
        {"one own state",
         [&] { controller->Select(s1); },
         {{ID_GO_TO_CHART, false, -1}, {ID_INSERT_COMMENTS, true, -1}, {ID_SHOW_BACK_REFERENCES, true, -1}}},
        {"one external state",
         [&] { controller->Select(s2); },
         {{ID_GO_TO_CHART, true, -1}, {ID_INSERT_COMMENTS, true, -1}}},
        {"two selected",
         [&] {
             controller->Select(s1);
             // The second argument adds s2 to the selection instead of replacing s1.
             controller->Select(s2, true);
         },
         {{ID_GO_TO_CHART, false, -1}, {ID_INSERT_COMMENTS, false, -1}, {ID_SHOW_BACK_REFERENCES, false, -1}}},
        {"comments hidden",
         [&] {
             controller->Select(s1);
             g_bShowComments = 0;
         },
         {{ID_INSERT_COMMENTS, false, -1}, {ID_SHOW_BACK_REFERENCES, false, -1}, {ID_SHOW_COMMENTS, true, 0}}},
        {"read-only",
         [&] { scope.shell.readOnly = true; },
         {{ID_SAVE_TO_DB, false, -1}, {ID_RELOAD_CHART, true, -1}, {ID_CHECK_CHART, true, -1}}},
        {"a link being drawn",
         [&] {
             scope.shell.readOnly = false;
             g_bShowComments = 1;
             controller->ClearSelection();
             // The insert command alone is not enough here: the controller is also put into the
             // dragging state, and the check marks follow that state.
             Send(ID_INSERT_LINK);
             controller->SetState(OD_STATE_LINK_DRAG);
         },
         {{ID_INSERT_LINK, true, 1}, {ID_INSERT_CIRCLE_LINK, true, 0}}},
        {"a loop being drawn",
         [&] {
             controller->CancelInsertion();
             Send(ID_INSERT_CIRCLE_LINK);
             controller->SetState(OD_STATE_LINK_ARMED);
         },
         {{ID_INSERT_LINK, true, 0}, {ID_INSERT_CIRCLE_LINK, true, 1}}},
    };
    for (const Row& row : rows) {
        // The row's title is attached to every failure inside this iteration.
        SCOPED_TRACE(row.title);
        row.setUp();
        for (const auto& [id, enabled, checked] : row.expected) {
            const Rule rule = Update(id);
            EXPECT_EQ(rule.enabled, enabled) << id;
            EXPECT_EQ(rule.checked, checked) << id;
        }
    }
    // The loop row leaves a circle link insertion pending, so it is cancelled before the
    // isolated-states checks.
    controller->CancelInsertion();

    // Isolated states: a state without any link.
    EXPECT_FALSE(Update(ID_SHOW_ISOLATED_STATES).enabled);
    // A state with no link is added. That makes the command available, but it stays unchecked.
    AddState(model, model.GetDocType(70001, "Заказ"), 4, 500, 500);
    EXPECT_TRUE(Update(ID_SHOW_ISOLATED_STATES).enabled);
    EXPECT_EQ(Update(ID_SHOW_ISOLATED_STATES).checked, 0);
}

TEST_P(ChartCommands, AChartWithoutItsCatalogueRowCannotBeSavedReloadedCheckedOrPictured)
{
    Open(99999, false);
    // Without a catalogue row, none of the four chart-level commands is enabled.
    for (int id : {ID_SAVE_TO_DB, ID_RELOAD_CHART, ID_CHECK_CHART, ID_SAVE_AS_PICTURE})
        EXPECT_FALSE(Update(id).enabled) << id;
    // The library's own commands are left to the library.
    wxUpdateUIEvent undo(ToWxId(ID_OD_EDIT_UNDO));
    // The event is read directly here, not through Update, because Update would report true when
    // no handler called Enable.
    controller->ProcessEvent(undo);
    EXPECT_FALSE(undo.GetEnabled());
}

TEST_P(ChartCommands, SaveRefusesReadOnlyStopsOnAFailedCheckAndSavesASoundChartSilently)
{
    Open(70001);
    const long states = Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70001");
    // The new state 4 is linked from state 3. The second state 4 added below is what makes the
    // check fail.
    AddLink(model, model.FindState(70001, 3), AddState(model, model.GetDocType(70001, "Заказ"), 4, 500, 500));
    model.SetModified();

    // Read-only: refused whatever sends the command.
    scope.shell.readOnly = true;
    Send(ID_SAVE_TO_DB);
    // The refusal is shown as exactly one message, and the row count shows nothing was written.
    EXPECT_EQ(scope.shell.messages, std::vector<std::string>{"Режим \"только чтение\", диаграмма не будет сохранена"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70001"), states);
    scope.shell.readOnly = false;
    scope.shell.messages.clear();

    // A second state 4: the check fails and nothing is written.
    CAWFState* twin = AddState(model, model.GetDocType(70001, "Заказ"), 4, 600, 600);
    // Four scripted "no" answers are given to any questions the check asks along the way.
    scope.shell.answers = {false, false, false, false};
    EXPECT_FALSE(controller->OnSaveToDB());
    ASSERT_FALSE(scope.shell.messages.empty());
    // The message must begin with this text. The count of problems that follows is not compared.
    EXPECT_EQ(scope.shell.messages.back().rfind("При проверке целостности диаграммы\nобнаружено ", 0), 0u)
        << scope.shell.messages.back();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70001"), states);

    // Sound again: saved without a word.
    scope.shell.messages.clear();
    CODComponentSet one;
    one.Add(twin);
    model.DeleteComponents(one);
    Send(ID_SAVE_TO_DB);
    // The message after << is evaluated only when the expectation fails. front() is therefore only
    // reached when messages is non-empty.
    EXPECT_TRUE(scope.shell.messages.empty()) << scope.shell.messages.front();
    // Exactly one state row was added: the state 4 linked from state 3.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70001"), states + 1);

    // The check on demand says so.
    Send(ID_CHECK_CHART);
    EXPECT_EQ(scope.shell.messages, std::vector<std::string>{"Логических противоречий не обнаружено"});

    // No document type on the chart: nothing is written, and the user is told why.
    CTarnwickModel empty;
    CODViewport bare;
    bare.SetModel(&empty);
    CTarnwickController emptyController(&bare);
    scope.shell.messages.clear();
    EXPECT_FALSE(emptyController.OnSaveToDB());
    EXPECT_EQ(scope.shell.messages, std::vector<std::string>{kEmptyChartNotice});
}

TEST_P(ChartCommands, ReloadBuildsTheChartFromItsRowsAlone)
{
    // A duplicate state row with other flags, an action whose move does not exist, a script.
    db->Exec("INSERT INTO MainDocState(Grp, Type, TypeDoc, State, isHoleProcess, Comment) VALUES (3, 4, 70001, 3, 0, 'второй')");
    // The test adds three things to the fixture. State 3 gets a duplicate row with other flags and
    // a comment. Action 10 is attached to a move from 3 to 1 that has no move row. The 2 to 1 move
    // gets a formula script that starts with an extra leading byte.
    db->Exec("INSERT INTO MainDocAction(Grp, Type, TypeDoc, State, NewGrp, NewState, Action, OrderAction) VALUES (3, 4, 70001, 3, 3, 1, 10, 1)");
    db->Exec("UPDATE MainDocMove SET FormulaScript = '" + std::string(1, '\x02') + " ab' WHERE TypeDoc = 70001 AND State = 2 AND NewState = 1");
    // The recorder is made before Open and cleared after it. Only the reload's own progress is
    // compared below: begin, three steps, end.
    RecordingProgress progress;
    Open(70001);
    scope.shell.messages.clear();
    progress.seen.clear();
    CAWFState* before = model.FindState(70001, 1);
    before->MoveTo(700, 700);
    model.SetModified();

    // No: the edits go, the rows come back.
    scope.shell.threeWay = {IDNO};
    Send(ID_RELOAD_CHART);
    EXPECT_EQ(scope.shell.questions, std::vector<std::string>{"Диаграмма была изменена.\nВы хотите ее сохранить?"});
    EXPECT_EQ(progress.seen, (std::vector<std::string>{"begin Перезагрузка данных... 0..30", "step", "step", "step", "end"}));

    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 3);
    CAWFState* s1 = model.FindState(70001, 1);
    CAWFState* s2 = model.FindState(70001, 2);
    CAWFState* s3 = model.FindState(70001, 3);
    ASSERT_TRUE(s1 && s2 && s3);
    EXPECT_EQ(s1->GetOrigin(), CPoint(0, 0));
    EXPECT_EQ(s2->GetOrigin(), CPoint(50, 50));
    EXPECT_EQ(s3->GetOrigin(), CPoint(100, 100));
    // The second row of state 3 gave its flags and comment.
    EXPECT_EQ(s3->GetIsHoleProcess(), 0);
    EXPECT_EQ(s3->GetComment(), "второй");
    CAWFLink* m12 = model.FindMove(70001, 1, 70001, 2);
    CAWFLink* m21 = model.FindMove(70001, 2, 70001, 1);
    ASSERT_TRUE(m12 && m21);
    ASSERT_EQ(m12->GetPointCount(), 3);
    ASSERT_EQ(m21->GetPointCount(), 3);
    // The two opposite moves between states 1 and 2 each get a middle point, and those points lie
    // 40 units apart vertically. This keeps the two moves from being drawn on top of each other.
    EXPECT_EQ(std::abs(m12->GetPoint(1).y - m21->GetPoint(1).y), 40);
    // After the reload, only "ab" is left of the stored script. The move with no script stays
    // empty.
    EXPECT_EQ(m21->GetFormulaScript(), "ab");
    EXPECT_EQ(m12->GetFormulaScript(), "");
    // The action without its move is reported, not placed.
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFAction)), 3);
    // Action 10 is not placed. The three actions that remain come from the fixture, and one
    // message names the action that was dropped.
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    EXPECT_NE(scope.shell.messages[0].find("действие 10"), std::string::npos) << scope.shell.messages[0];
    EXPECT_FALSE(model.IsIncomplete());
    // Nothing to undo into.
    EXPECT_FALSE(model.CanUndo());
}

TEST_P(ChartCommands, ReloadSavesFirstOnYesAndOnlyGoesOnWhenTheSaveCommitted)
{
    Open(70001);
    AddLink(model, model.FindState(70001, 3), AddState(model, model.GetDocType(70001, "Заказ"), 4, 500, 500));
    CAWFState* twin = AddState(model, model.GetDocType(70001, "Заказ"), 4, 600, 600);
    model.SetModified();
    // The check fails: nothing saved, the chart stays as edited.
    scope.shell.threeWay = {IDYES};
    // After Yes, the save runs the check. The duplicate state 4 makes it fail, so no row is
    // written and the edited chart keeps all five states: three from the fixture, the new state
    // and its twin.
    scope.shell.answers = {false, false, false, false};
    Send(ID_RELOAD_CHART);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 5);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70001 AND State = 4"), 0);

    // Sound: saved, then rebuilt from the rows it wrote.
    CODComponentSet one;
    one.Add(twin);
    model.DeleteComponents(one);
    scope.shell.messages.clear();
    scope.shell.threeWay = {IDYES};
    Send(ID_RELOAD_CHART);
    // Once the twin is deleted, Yes saves and then rebuilds the chart from the saved rows. That
    // gives one state 4 row and four states.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70001 AND State = 4"), 1);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 4);

    // Cancel: nothing at all.
    model.SetModified();
    // Cancel neither saves nor reloads, so the component count is unchanged.
    scope.shell.threeWay = {IDCANCEL};
    const int components = model.GetComponentCount();
    Send(ID_RELOAD_CHART);
    EXPECT_EQ(model.GetComponentCount(), components);
}

TEST_P(ChartCommands, ReadingTheArchiveOfAModifiedChartAsksNothingAndWithoutADrawingLeavesIt)
{
    Open(70001);
    model.SetModified();
    const int components = model.GetComponentCount();
    scope.shell.messages.clear();
    Send(ID_READ_ARCHIVE);
    // No save question is asked even though the chart is modified. The message after << is only
    // built when the vector is non-empty.
    EXPECT_TRUE(scope.shell.questions.empty()) << scope.shell.questions.front();
    EXPECT_EQ(scope.shell.messages, std::vector<std::string>{kNoArchiveMessage});
    // With no archived drawing, the chart keeps its components and stays modified.
    EXPECT_EQ(model.GetComponentCount(), components);
    EXPECT_TRUE(model.IsModified());
}

TEST_P(ChartCommands, ThePropertySheetIsCaptionedByWhetherTheChartMayBeEdited)
{
    Open(70001);
    std::vector<std::string> captions;
    dialogs.dialogs.runProperties = [&](CODComponentSet&, CODViewport&, const std::string& caption) {
        captions.push_back(caption);
        return static_cast<int>(IDCANCEL);
    };
    ASSERT_GT(model.GetComponentCount(), 0);
    controller->Select(model.GetComponents()->GetAt(0));
    Send(ID_OD_PROPERTIES);
    // Once SetEditA(1) is set, the same command shows the sheet captioned as view-only.
    model.SetEditA(1);
    Send(ID_OD_PROPERTIES);
    EXPECT_EQ(captions, (std::vector<std::string>{"Свойства", "Свойства (только просмотр)"}));
    EXPECT_FALSE(model.IsModified()) << "a cancelled sheet changes nothing";
}

TEST_P(ChartCommands, ShowActionsWorksOnTheSelectionOrTheWholeChart)
{
    Open(70001);
    std::vector<CAWFAction*> actions;
    for (CODComponent* c : *model.GetComponents())
        if (auto* a = dynamic_cast<CAWFAction*>(c))
            actions.push_back(a);
    ASSERT_EQ(actions.size(), 3u);
    // With two of the three actions selected, the command hides only those two. The check mark
    // stays 1 while actions[2] is still visible.
    controller->Select(actions[0]);
    controller->Select(actions[1], true);
    Send(ID_SHOW_ACTIONS);
    EXPECT_FALSE(actions[0]->IsVisible());
    EXPECT_FALSE(actions[1]->IsVisible());
    EXPECT_TRUE(actions[2]->IsVisible());
    EXPECT_EQ(Update(ID_SHOW_ACTIONS).checked, 1);

    controller->ClearSelection();
    // With nothing selected, the command hides every action, and the check mark then reads 0.
    Send(ID_SHOW_ACTIONS);
    for (CAWFAction* a : actions)
        EXPECT_FALSE(a->IsVisible());
    EXPECT_EQ(Update(ID_SHOW_ACTIONS).checked, 0);
}

TEST_P(ChartCommands, CommentsAreOwnTextsThatShowHideAndAreAddedOnce)
{
    Open(70001);
    CAWFState* s1 = model.FindState(70001, 1);
    const int children = s1->GetChildCount();
    controller->Select(s1);
    Send(ID_INSERT_COMMENTS);
    // The first insert adds exactly one child. The second insert finds the existing comment and
    // adds nothing.
    ASSERT_EQ(s1->GetChildCount(), children + 1);
    CODTextComponent* comment = CTarnwickController::FindComment(s1);
    ASSERT_NE(comment, nullptr);
    EXPECT_TRUE(comment->IsVisible());
    Send(ID_INSERT_COMMENTS);
    EXPECT_EQ(s1->GetChildCount(), children + 1);

    // The visibility of every other child is recorded, so the test can confirm that hiding
    // comments touches only the comment.
    std::vector<bool> labels;
    for (int i = 0; i < s1->GetChildCount(); ++i)
        if (s1->GetChild(i) != comment)
            labels.push_back(s1->GetChild(i)->IsVisible());
    Send(ID_SHOW_COMMENTS);
    EXPECT_FALSE(comment->IsVisible());
    std::vector<bool> after;
    for (int i = 0; i < s1->GetChildCount(); ++i)
        if (s1->GetChild(i) != comment)
            after.push_back(s1->GetChild(i)->IsVisible());
    EXPECT_EQ(after, labels);
    Send(ID_SHOW_COMMENTS);
    EXPECT_TRUE(comment->IsVisible());
    // Labels come from the catalogue: only the comment may be edited.
    CODTextComponent* label = nullptr;
    for (int i = 0; i < s1->GetChildCount() && !label; ++i)
        if (s1->GetChild(i) != comment)
            label = dynamic_cast<CODTextComponent*>(s1->GetChild(i));
    ASSERT_NE(label, nullptr);
    // OnEditText refuses to edit a label taken from the catalogue.
    EXPECT_FALSE(controller->OnEditText(label, CPoint(0, 0)));
}

TEST_P(ChartCommands, GoToChartOpensTheFirstMoveIntoTheExternalStateWithACatalogueRow)
{
    Open(70001);
    // The fixture's move from 1 to 2 leads into chart 70002. The command opens that chart with its
    // catalogue name.
    CAWFState* s2 = model.FindState(70001, 2); // reached by 1 -> 2 (to 70002)
    controller->Select(s2);
    Send(ID_GO_TO_CHART);
    ASSERT_EQ(scope.shell.opened.size(), 1u);
    EXPECT_EQ(scope.shell.opened[0], std::make_pair(70002, std::string("Счёт")));

    // A second move into the same state, later in component order, changes nothing.
    CAWFState* s3 = model.FindState(70001, 3);
    // A later move into s2 is given NewTypeDoc 70001, but the command still opens 70002 from the
    // first move in component order.
    CAWFLink* second = AddLink(model, s3, s2);
    second->SetNewTypeDoc(70001);
    Send(ID_GO_TO_CHART);
    ASSERT_EQ(scope.shell.opened.size(), 2u);
    EXPECT_EQ(scope.shell.opened[1].first, 70002);

    // No ProdDocType row: nothing.
    db->Exec("DELETE FROM ProdDocType WHERE TypeDoc = 70002");
    Send(ID_GO_TO_CHART);
    EXPECT_EQ(scope.shell.opened.size(), 2u);
    EXPECT_TRUE(scope.shell.messages.empty());
}

TEST_P(ChartCommands, BackReferencesOpenTheChosenChart)
{
    Open(70001);
    controller->Select(model.FindState(70001, 1));
    // The dialog must receive the selected state's chart, 70001. Its choice is passed on to the
    // shell as the chart to open.
    dialogs.dialogs.showBackReferences = [](std::int32_t typeDoc, DocTypeChoice& chosen) {
        EXPECT_EQ(typeDoc, 70001);
        chosen = {70002, "Счёт"};
        return IDOK;
    };
    Send(ID_SHOW_BACK_REFERENCES);
    ASSERT_EQ(scope.shell.opened.size(), 1u);
    EXPECT_EQ(scope.shell.opened[0], std::make_pair(70002, std::string("Счёт")));
}

TEST_P(ChartCommands, ACircularLinkClosesOnItsStateOrVanishesWhenItCannotBeLaid)
{
    Open(70001);
    CAWFState* s1 = model.FindState(70001, 1);
    const CPoint port = s1->GetPort()->GetModelBounds().CenterPoint();
    Send(ID_INSERT_CIRCLE_LINK);
    // Pressing and releasing at the centre of s1's port lays a loop from state 1 back to state 1.
    // The controller then returns to idle with nothing pending.
    controller->OnLButtonDown(OD_MK_LBUTTON, port);
    controller->OnLButtonUp(0, port);
    EXPECT_EQ(controller->GetState(), OD_STATE_IDLE);
    EXPECT_EQ(controller->GetInsertComponent(), nullptr);
    CAWFLink* loop = model.FindMove(70001, 1, 70001, 1);
    ASSERT_NE(loop, nullptr);
    EXPECT_NE(dynamic_cast<CAWFCircleLink*>(loop), nullptr);
    EXPECT_GT(loop->GetPointCount(), 2);

    // A state without its outline: the loop cannot be laid and is deleted again, undoably.
    CAWFState* bare = AddState(model, model.GetDocType(70001, "Заказ"), 4, 600, 600);
    // The polygon children are removed from the last index down, so each removal leaves the
    // indices still to be visited unchanged.
    for (int i = bare->GetChildCount() - 1; i >= 0; --i)
        if (bare->GetChild(i)->IsKindOf(RUNTIME_CLASS(CODPolygonComponent)))
            bare->RemoveChild(bare->GetChild(i));
    const int components = model.GetComponentCount();
    const CPoint barePort = bare->GetPort()->GetModelBounds().CenterPoint();
    Send(ID_INSERT_CIRCLE_LINK);
    controller->OnLButtonDown(OD_MK_LBUTTON, barePort);
    controller->OnLButtonUp(0, barePort);
    // The loop that could not be laid was deleted again, so the model ends with the same component
    // count as before. The deletion is an undoable step: Undo brings the 4 to 4 move back.
    EXPECT_EQ(model.GetComponentCount(), components);
    EXPECT_EQ(model.FindMove(70001, 4, 70001, 4), nullptr);
    ASSERT_TRUE(model.CanUndo());
    model.Undo();
    EXPECT_NE(model.FindMove(70001, 4, 70001, 4), nullptr);
}

TEST_P(ChartCommands, DeleteAsksWhatTheElementsAskAndDefaultPropertiesAreAlwaysWritten)
{
    Open(70001);
    controller->Select(model.FindState(70001, 3));
    // Eight scripted "yes" answers cover whatever the deleted elements ask. The state is removed,
    // and the model is left in silent-remove mode.
    scope.shell.answers = std::deque<bool>(8, true);
    Send(ID_OD_EDIT_CLEAR);
    EXPECT_FALSE(scope.shell.questions.empty());
    EXPECT_TRUE(model.IsSilentRemove());
    EXPECT_EQ(model.FindState(70001, 3), nullptr);

    // Without a window the dialog ends at once; the file is written all the same.
    Send(ID_OD_DEFAULT_PROPERTIES);
    // The defaults file counts as written once even though, with no window, the dialog ends at
    // once.
    EXPECT_EQ(scope.shell.defaultsSaved, 1);
}

// Each test is named by its engine, from EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, ChartCommands, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

} // namespace
