// The pages of the chart elements' property sheet without a display: which
// pages a selection gets, what each page reads from the catalogue on both
// engines, what it refuses and what it writes back into the element.
#include "editor/pages/core/actionpages.h"
#include "editor/pages/core/linkpages.h"
#include "editor/app/core/editorcore.h"
#include "editor/pages/core/pageplan.h"
#include "editor/pages/core/statepages.h"

#include "tests/editor/fixture.h"
#include "tests/editor/recorder.h"
#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwick;
using wft::Engine;

namespace {

using Kinds = std::vector<PageKind>;

// Reduces a plan to its page kinds in order, so a whole plan can be checked with one EXPECT_EQ.
// The element each page belongs to is dropped here and checked separately.
Kinds KindsOf(const PagePlan& plan)
{
    Kinds kinds;
    for (const PlannedPage& p : plan.pages)
        kinds.push_back(p.kind);
    return kinds;
}

// Builds an in-memory chart with no database for PlanPages: states 1 and 2, a third state created
// with the extra true flag, a move from a to b, a link from b to that state with the action kind,
// and a free-standing action.
class PagePlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docType = model.GetDocType(70001, "Заказ");
        a = wft::AddState(model, docType, 1, 0, 0);
        b = wft::AddState(model, docType, 2, 300, 0);
        // The trailing true is the only difference from a and b. The cases below expect such a
        // state to get the same three pages as a plain one.
        foreign = wft::AddState(model, docType, 3, 600, 0, true);
        move = wft::AddLink(model, a, b);
        move->SetKind(CAWFLink::kindMove);
        plain = wft::AddLink(model, b, foreign);
        // Only the link's kind separates it from move: the "not a move" case expects a link of
        // this kind to get no pages of its own.
        plain->SetKind(CAWFLink::kindAction);
        action = wft::AddAction(model, 10, "Провести", 1, 100, 200);
    }
    // Adds the listed components to a set in the order given and plans pages for them. The order
    // matters, because the plan lists each element's pages in selection order.
    PagePlan Plan(std::initializer_list<CODComponent*> selected)
    {
        CODComponentSet set;
        for (CODComponent* c : selected)
            set.Add(c);
        return PlanPages(set, 0);
    }
    CTarnwickModel model;
    CAWFDocumentType* docType = nullptr;
    CAWFState *a = nullptr, *b = nullptr, *foreign = nullptr;
    CAWFLink *move = nullptr, *plain = nullptr;
    CAWFAction* action = nullptr;
};

// Each case adds one error to every element it lists, plans, compares the kinds and the initial
// page, then clears those errors. In every pair of cases the messages add a Message page at the
// end and raise the expected initial index by one: state 1 to 2, move 0 to 1, action 0 to 1, and a
// non-move link 0 to 1.
TEST_F(PagePlanTest, EachElementGetsItsPagesAndTheSheetItsInitialPage)
{
    using K = PageKind;
    const Kinds statePages{K::Document, K::State, K::Access};
    const Kinds movePages{K::Move, K::Actions, K::Script};
    struct Case {
        const char* what;
        std::vector<CODComponent*> selection;
        std::vector<CODComponent*> withErrors;
        Kinds kinds;
        int initial;
    };
    const Case cases[] = {
        {"state", {a}, {}, statePages, 1},
        {"state with messages", {a}, {a}, {K::Document, K::State, K::Access, K::Message}, 2},
        {"foreign state", {foreign}, {}, statePages, 1},
        {"move", {move}, {}, movePages, 0},
        {"move with messages", {move}, {move}, {K::Move, K::Actions, K::Script, K::Message}, 1},
        {"not a move", {plain}, {}, {}, 0},
        {"not a move, with messages", {plain}, {plain}, {K::Message}, 1},
        {"action", {action}, {}, {K::Action}, 0},
        {"action with messages", {action}, {action}, {K::Action, K::Message}, 1},
        {"document type", {docType}, {}, {}, 0},
        {"two states", {a, b}, {}, {K::Document, K::State, K::Access, K::Document, K::State, K::Access}, 1},
    };
    for (const Case& c : cases) {
        // AddError belongs to CAWFBase, so each component is cast to it before the error is added.
        for (CODComponent* e : c.withErrors)
            dynamic_cast<CAWFBase*>(e)->AddError("Ошибка");
        CODComponentSet set;
        for (CODComponent* e : c.selection)
            set.Add(e);
        const PagePlan plan = PlanPages(set, 0);
        EXPECT_EQ(KindsOf(plan), c.kinds) << c.what;
        EXPECT_EQ(plan.initialPage, c.initial) << c.what;
        // The same elements appear in several cases, so their errors must be cleared. Otherwise
        // the next case would plan an extra Message page.
        for (CODComponent* e : c.withErrors)
            dynamic_cast<CAWFBase*>(e)->ClearErrors();
    }
    // Each set of pages is built from its own element.
    const PagePlan two = Plan({a, b});
    // With the selection {a, b}, pages 0 to 2 must point at a and pages 3 to 5 at b. A plan that
    // built both trios from one element would fail here.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(two.pages[static_cast<std::size_t>(i)].element, i < 3 ? static_cast<CODComponent*>(a) : b);
}

// Runs every test on both engines. Each test gets a fresh database named "pages" loaded with the
// chart fixture. That connection is shared by the shell scope and the app core. The model holds
// one state, numbered 2, under document type 70001. The PostgreSQL run is gated by
// KELM_REQUIRE_PG.
class Pages : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        db = std::make_unique<kelm::test::KelmDatabase>(GetParam(), "pages");
        kelm::test::LoadChartFixture(*db);
        // The shell scope and the app core get the same connection, so a page that queries through
        // either of them sees the fixture's rows.
        scope.shell.connection = db->connection();
        app.m_pConnection = db->connection();
        // The tests build pages with this same pair, 3 and 4, as the chart's coordinates.
        // Elsewhere the pages are given -1 and -1 for a chart read from a file.
        model.SetOperation(3, 4);
        docType = model.GetDocType(70001, "Заказ");
        // The type's number and name are set on the element explicitly, so the pages' catalogue
        // lookups find type 70001 under this name.
        docType->SetTypeDoc(70001);
        docType->SetNameDoc("Заказ");
        state = wft::AddState(model, docType, 2, 0, 0);
    }
    // Reads the catalogue key of state s of type 70001 from MainDocState and parses it with
    // std::stoi. Tests use it to compare parent-state keys with the keys the fixture stored.
    std::int32_t IdState(int s)
    {
        return std::stoi(db->Value("SELECT idState FROM MainDocState WHERE TypeDoc = 70001 AND State = " +
                                   std::to_string(s)));
    }

    std::unique_ptr<kelm::test::KelmDatabase> db;
    wft::ShellScope scope;
    CTarnwickAppCore app;
    // Records every message a page shows. Tests clear shown before each case and check the count,
    // text, icon or caption.
    kelm::test::RecordingPrompt prompt;
    CTarnwickModel model;
    CAWFDocumentType* docType = nullptr;
    CAWFState* state = nullptr;
};

using Doc = CDocStatePPDocumentModel;

// For each pattern, Init must tick exactly the boxes whose bits are set. Before Apply, the element
// is changed to the complement within the nine bits. Getting the pattern back therefore proves
// that Apply writes from the boxes, not from the element. Example: 0x155 ticks bits 0, 2, 4, 6 and
// 8; the element is set to 0x0AA; Apply restores 0x155.
TEST_P(Pages, DocumentPageReadsAndWritesTheNineOptionBits)
{
    // The patterns are none, all nine, the two alternating halves, bits 6 and 7 together, and bit
    // 8 alone.
    for (std::int32_t options : {0x000, 0x1FF, 0x155, 0x0AA, 0x0C0, 0x100}) {
        docType->SetDocTypeOptions(options);
        Doc page(docType, 3, 4, 0);
        page.Init();
        for (int bit = 0; bit < 9; ++bit)
            EXPECT_EQ(page.Checked(Doc::kOptionBoxes[bit]), ((options >> bit) & 1) != 0) << options << " bit " << bit;
        // Changed meanwhile: the boxes put their bits back.
        docType->SetDocTypeOptions(~options & 0x1FF);
        page.Apply();
        EXPECT_EQ(docType->GetDocTypeOptions(), options);
    }
    // Bits no box shows stay as they are.
    docType->SetDocTypeOptions(0x2401);
    Doc kept(docType, 3, 4, 0);
    kept.Init();
    kept.Check(Doc::kOptionBoxes[1], true);
    kept.Apply();
    EXPECT_EQ(docType->GetDocTypeOptions(), 0x2403);
    // All boxes off store 0; each box alone stores its bit.
    docType->SetDocTypeOptions(0x1FF);
    Doc page(docType, 3, 4, 0);
    page.Init();
    for (int id : Doc::kOptionBoxes)
        page.Check(id, false);
    page.Apply();
    EXPECT_EQ(docType->GetDocTypeOptions(), 0);
    EXPECT_TRUE(page.ChangedElement);
    // Each pass starts from 0, since the element is reset at the end of the loop. Ticking box bit
    // alone must store exactly that bit, for example 32 for bit 5.
    for (int bit = 0; bit < 9; ++bit) {
        Doc one(docType, 3, 4, 0);
        one.Init();
        one.Check(Doc::kOptionBoxes[bit], true);
        one.Apply();
        EXPECT_EQ(docType->GetDocTypeOptions(), 1 << bit);
        docType->SetDocTypeOptions(0);
    }
}

// The option values show that 0x40 ticks the taxes box alone and 0xC0 ticks both boxes. A click
// that would leave the tax in the price without taxes is undone and warned about. Every other
// click stands and shows nothing.
TEST_P(Pages, DocumentPageKeepsTheTaxInThePriceOnlyWithTaxesInTheDocument)
{
    struct Case {
        std::int32_t options;
        int clicked;
        bool taxesAfter, inPriceAfter, warned;
    };
    const Case cases[] = {
        // Unchecking taxes while the tax is in the price: refused.
        {0xC0, Doc::IDC_TAXES, true, true, true},
        // Checking the tax in the price without taxes: refused.
        {0x00, Doc::IDC_TAX_IN_PRICE, false, false, true},
        {0x40, Doc::IDC_TAX_IN_PRICE, true, true, false},
        {0x40, Doc::IDC_TAXES, false, false, false},
        {0xC0, Doc::IDC_TAX_IN_PRICE, true, false, false},
    };
    for (const Case& c : cases) {
        prompt.shown.clear();
        docType->SetDocTypeOptions(c.options);
        Doc page(docType, 3, 4, 0);
        page.Init();
        // This is the user's click. The box is toggled before OnCommand, because the page reacts
        // to the box's state after the click.
        page.Check(c.clicked, !page.Checked(c.clicked)); // the click
        page.OnCommand(c.clicked);
        EXPECT_EQ(page.Checked(Doc::IDC_TAXES), c.taxesAfter) << c.options << "/" << c.clicked;
        EXPECT_EQ(page.Checked(Doc::IDC_TAX_IN_PRICE), c.inPriceAfter) << c.options << "/" << c.clicked;
        // Modified must be set exactly when the click was accepted. A refused click leaves the
        // page unmodified.
        EXPECT_EQ(page.Modified, !c.warned);
        if (c.warned) {
            ASSERT_EQ(prompt.shown.size(), 1u);
            EXPECT_EQ(prompt.shown[0].text, "Опция \"Налог входит в цену товара\"\nимеет смысл только при отмеченной "
                                            "опции\n\"Включать налоги в документ\"");
            EXPECT_EQ(prompt.shown[0].icon, MessageIcon::Warning);
        } else {
            EXPECT_TRUE(prompt.shown.empty());
        }
    }
}

// A page given the chart's coordinates reads the catalogue. The type box is disabled and lists
// only this type. The default state lists the type's four states, and "Закрыт" maps back to state
// number 3 on Apply. The state page shows the catalogue name of state 2.
TEST_P(Pages, DocumentAndStatePagesListTheCatalogueOrShowTheNamesOfAChartFromAFile)
{
    docType->SetDefState(1);
    Doc doc(docType, 3, 4, 0);
    doc.Init();
    const ControlState& types = doc.Control(Doc::IDC_DOCTYPE);
    EXPECT_FALSE(types.enabled);
    EXPECT_EQ(types.items, std::vector<std::string>{"Заказ"});
    EXPECT_EQ(types.selection, 0);
    const ControlState& defState = doc.Control(Doc::IDC_DEFSTATE);
    EXPECT_EQ(defState.items, (std::vector<std::string>{"Архив", "Введен", "Закрыт", "Проведен"}));
    EXPECT_EQ(defState.SelectedText(), "Введен");
    EXPECT_FALSE(defState.shown);
    doc.Control(Doc::IDC_DEFSTATE).selection = defState.FindText("Закрыт");
    doc.Apply();
    EXPECT_EQ(docType->GetDefState(), 3);

    CDocStatePPModel page(state, nullptr, 3, 4);
    page.Init();
    const ControlState& states = page.Control(CDocStatePPModel::IDC_STATE);
    EXPECT_FALSE(states.enabled);
    EXPECT_EQ(states.SelectedText(), "Проведен");

    // A chart read from a file runs no query: the catalogue could be gone.
    db->Exec("DROP TABLE ProdDocState");
    state->SetDocStateLabel("Проведен (из файла)");
    // Given -1 and -1, the pages take names from the elements instead. The type box is enabled
    // free text with no items, and the state shows the element's own label.
    Doc fileDoc(docType, -1, -1, 0);
    fileDoc.Init();
    CDocStatePPModel fileState(state, nullptr, -1, -1);
    fileState.Init();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(fileDoc.Control(Doc::IDC_DOCTYPE).text, "Заказ");
    EXPECT_TRUE(fileDoc.Control(Doc::IDC_DOCTYPE).items.empty());
    EXPECT_TRUE(fileDoc.Control(Doc::IDC_DOCTYPE).enabled);
    EXPECT_EQ(fileState.Control(CDocStatePPModel::IDC_STATE).text, "Проведен (из файла)");
    // Without a selection the default state stays.
    fileDoc.Apply();
    EXPECT_EQ(docType->GetDefState(), 3);
    // The same page of a chart from the database does query, and says the table is missing.
    Doc dbDoc(docType, 3, 4, 0);
    dbDoc.Init();
    EXPECT_EQ(prompt.shown.size(), 1u);
}

TEST_P(Pages, ReadOnlyDocumentPageDisablesTheNineOptions)
{
    // The fourth constructor argument is the read-only flag. The nine option boxes must be enabled
    // only when it is 0.
    for (int readOnly : {0, 1}) {
        Doc page(docType, 3, 4, readOnly);
        page.Init();
        for (int id : Doc::kOptionBoxes)
            EXPECT_EQ(page.Control(id).enabled, readOnly == 0) << id;
    }
}

// Each case clears all four flags and redraws the state first, so every box is checked against the
// same starting shape. Only the new-document box widens the gap between polygon vertices 1 and 2,
// to 30. The other three leave it at 0, yet every box still marks the element changed.
TEST_P(Pages, StatePageReshapesTheStateOnlyWhenItsCreationFlagChanges)
{
    using S = CDocStatePPModel;
    // The notch is the x distance from vertex 1 to vertex 2 of the state's "Polygon" child.
    auto notch = [this] { return state->FindChild("Polygon")->GetVertex(2).x - state->FindChild("Polygon")->GetVertex(1).x; };
    struct Case {
        int box;
        int expectedNotch;
    };
    for (const Case& c : {Case{S::IDC_WHOLE_SUM, 0}, Case{S::IDC_PREV_WHOLE, 0}, Case{S::IDC_TAKE_PREV, 0},
                          Case{S::IDC_NEW_DOCUMENT, 30}}) {
        state->SetGenNewOperate(0);
        state->SetIsHoleProcess(0);
        state->SetIsPrevStateHole(0);
        state->SetIsTakePrevState(0);
        state->AdjustShape(false, nullptr);
        S page(state, nullptr, 3, 4);
        page.Init();
        page.Check(c.box, true);
        page.Apply();
        EXPECT_EQ(notch(), c.expectedNotch) << c.box;
        EXPECT_TRUE(page.ChangedElement);
    }
    // The loop ends with the new-document case, so that flag is the one left set. The whole-sum
    // flag stays 0.
    EXPECT_EQ(state->GetGenNewOperate(), 1);
    EXPECT_EQ(state->GetIsHoleProcess(), 0);
    // Its catalogue number is not changed here.
    EXPECT_EQ(state->GetState(), 2);
}

// Document change and delete map to bits 0 and 1 of DataAction. Row add, change and delete map to
// bits 0, 1 and 2 of DataActionI. As on the document page, the element is set to the complement
// before Apply, so getting the case back proves the boxes were written. The parent key must come
// through each Apply untouched.
TEST_P(Pages, AccessPageBitsGoInAndComeBackAndXClearsTheParentState)
{
    using A = CDocStatePPAccessModel;
    struct Case {
        std::int32_t dataAction, dataActionI;
        std::vector<int> checked;
    };
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {A::IDC_DOC_CHANGE}},
        {2, 0, {A::IDC_DOC_DELETE}},
        {0, 1, {A::IDC_ROW_ADD}},
        {0, 2, {A::IDC_ROW_CHANGE}},
        {0, 4, {A::IDC_ROW_DELETE}},
        {3, 7, {A::IDC_DOC_CHANGE, A::IDC_DOC_DELETE, A::IDC_ROW_ADD, A::IDC_ROW_CHANGE, A::IDC_ROW_DELETE}},
    };
    const int boxes[] = {A::IDC_DOC_CHANGE, A::IDC_DOC_DELETE, A::IDC_ROW_ADD, A::IDC_ROW_CHANGE, A::IDC_ROW_DELETE};
    // The parent is set to the catalogue key of state 1. Every Apply in the loop must leave it as
    // it is.
    state->SetIdParentState(IdState(1));
    for (const Case& c : cases) {
        state->SetDataAction(c.dataAction);
        state->SetDataActionI(c.dataActionI);
        A page(state);
        page.Init();
        // A box is expected ticked exactly when the case lists it.
        for (int box : boxes)
            EXPECT_EQ(page.Checked(box), std::count(c.checked.begin(), c.checked.end(), box) == 1) << box;
        // Changed meanwhile: the boxes put their bits back.
        state->SetDataAction(~c.dataAction & 3);
        state->SetDataActionI(~c.dataActionI & 7);
        page.Apply();
        EXPECT_EQ(state->GetDataAction(), c.dataAction);
        EXPECT_EQ(state->GetDataActionI(), c.dataActionI);
        EXPECT_EQ(state->GetIdParentState(), IdState(1));
    }
    // Bits no box shows stay as they are.
    state->SetDataAction(0x41);
    state->SetDataActionI(0x18);
    A kept(state);
    kept.Init();
    kept.Check(A::IDC_DOC_CHANGE, false);
    kept.Check(A::IDC_ROW_ADD, true);
    kept.Apply();
    EXPECT_EQ(state->GetDataAction(), 0x40);
    EXPECT_EQ(state->GetDataActionI(), 0x19);
    A page(state);
    page.Init();
    const ControlState& parents = page.Control(A::IDC_PARENT);
    EXPECT_EQ(parents.items, (std::vector<std::string>{"Введен", "Закрыт", "Проведен"}));
    EXPECT_EQ(parents.SelectedText(), "Введен");
    // Clearing the parent and applying must store 0, not the selection the list had before.
    page.OnCommand(A::IDC_CLEAR_PARENT);
    page.Apply();
    EXPECT_EQ(state->GetIdParentState(), 0);

    // A parent the chart holds whose row the next save writes anew (deleted,
    // saved, brought back by an undo) is listed under the key it will get,
    // found also by the key its row had, and kept by a confirmation.
    const std::int32_t former = IdState(3);
    // This state stands for a row the next save writes anew. It is given the old catalogue key and
    // then a new one. Deleting the catalogue row below means "Закрыт" can only come from this
    // chart element.
    CAWFState* closed = wft::AddState(model, docType, 3, 300, 0);
    closed->SetRowId(former);
    closed->SetRowId(former + 1000);
    state->SetIdParentState(former);
    db->Exec("DELETE FROM MainDocState WHERE TypeDoc = 70001 AND State = 3");
    A restored(state);
    restored.Init();
    EXPECT_EQ(restored.Control(A::IDC_PARENT).items, (std::vector<std::string>{"Введен", "Закрыт", "Проведен"}));
    EXPECT_EQ(restored.Control(A::IDC_PARENT).SelectedText(), "Закрыт");
    restored.Check(A::IDC_DOC_CHANGE, true);
    restored.Apply();
    // The parent must still be stored under the old key after Apply, while the ticked box adds bit
    // 0 to DataAction.
    EXPECT_EQ(state->GetIdParentState(), former);
    EXPECT_EQ(state->GetDataAction() & 1, 1);

    // A parent that is no longer listed leaves no selection and stores 0.
    state->SetIdParentState(99999);
    A stale(state);
    stale.Init();
    EXPECT_FALSE(stale.Control(A::IDC_PARENT).HasSelection());
    stale.Apply();
    EXPECT_EQ(state->GetIdParentState(), 0);
}

using Act = CDocActionPPModel;

TEST_P(Pages, ActionPageOffersTheKindsTheActionAllows)
{
    // Action 8192 is added to the catalogue under group 3 so that the list offers it.
    db->Exec("INSERT INTO ProdDocAction(Action, NameAction, Grp) VALUES (8192, 'Создать на основе', 3)");
    // The fourth argument, 3, is the order the page shows. TypeAction 1 selects the second kind.
    CAWFAction* action = wft::AddAction(model, 10, "Провести", 3, 0, 300);
    action->SetTypeAction(1);
    Act page(action, 3);
    page.Init();
    const ControlState& actions = page.Control(Act::IDC_ACTION);
    EXPECT_EQ(actions.items, (std::vector<std::string>{"Закрыть", "Провести", "Создать на основе", "Уведомить"}));
    EXPECT_EQ(actions.SelectedText(), "Провести");
    const ControlState& kinds = page.Control(Act::IDC_KIND);
    EXPECT_EQ(kinds.items, (std::vector<std::string>{"В конце перехода", "Перед созданием документа на основе"}));
    EXPECT_EQ(kinds.selection, 1);
    EXPECT_EQ(page.Control(Act::IDC_ORDER).text, "3");

    // Action 8192 runs only before a document is created from the current one.
    page.Control(Act::IDC_ACTION).selection = actions.FindText("Создать на основе");
    page.OnCommand(Act::IDC_ACTION);
    EXPECT_EQ(kinds.items, std::vector<std::string>{"Перед созданием документа на основе"});
    EXPECT_EQ(kinds.selection, 0);
    // Back to another action: the kind chosen then is kept.
    page.Control(Act::IDC_ACTION).selection = actions.FindText("Уведомить");
    page.OnCommand(Act::IDC_ACTION);
    EXPECT_EQ(kinds.items.size(), 2u);
    EXPECT_EQ(kinds.selection, 1);
    EXPECT_TRUE(page.Modified);

    page.Control(Act::IDC_ORDER).text = "7";
    ASSERT_TRUE(page.Validate());
    page.Apply();
    // The page stores the chosen catalogue action's number, 11, and the kind and order from the
    // controls. rfind with 0 checks that the stored name begins with the catalogue name.
    EXPECT_EQ(action->GetActionId(), 11);
    EXPECT_EQ(action->GetTypeAction(), 1);
    EXPECT_EQ(action->GetOrder(), 7);
    EXPECT_EQ(action->GetActionName().rfind("Уведомить", 0), 0u);
    EXPECT_TRUE(page.ChangedElement);
}

TEST_P(Pages, ActionPageRefusesAnOrderOutsideAByteAndAppliesNothingForAChartFromAFile)
{
    CAWFAction* action = wft::AddAction(model, 10, "Провести", 3, 0, 300);
    Act page(action, 3);
    page.Init();
    // 256 and -1 fall outside 0 to 255, and "abc", the empty text and "1e2" are not plain
    // integers. Each must fail with exactly one range message.
    for (const char* text : {"256", "-1", "abc", "", "1e2"}) {
        prompt.shown.clear();
        page.Control(Act::IDC_ORDER).text = text;
        EXPECT_FALSE(page.Validate()) << text;
        ASSERT_EQ(prompt.Texts(), std::vector<std::string>{RangeMessage(0, 255)}) << text;
    }
    // Surrounding spaces are accepted, and 255 itself is inside the range.
    page.Control(Act::IDC_ORDER).text = " 255 ";
    EXPECT_TRUE(page.Validate());

    // In file mode both lists stay empty and the order still validates. Apply must leave the
    // action's id 10 and order 3 as they were and report no change.
    Act fromFile(action, -1);
    fromFile.Init();
    EXPECT_TRUE(fromFile.Control(Act::IDC_ACTION).items.empty());
    EXPECT_TRUE(fromFile.Control(Act::IDC_KIND).items.empty());
    fromFile.Control(Act::IDC_ORDER).text = "9";
    ASSERT_TRUE(fromFile.Validate());
    fromFile.Apply();
    EXPECT_EQ(action->GetActionId(), 10);
    EXPECT_EQ(action->GetOrder(), 3);
    EXPECT_FALSE(fromFile.ChangedElement);
}

// The dialog lists the catalogue actions. With nothing chosen it starts on its current row, action
// 12, with OK enabled and the kind disabled. Apply fails on order 300. With order 4, row 2 gives
// action 11, its name, kind index 0 and order 4.
TEST_P(Pages, ActionChoiceGivesTheCurrentRowKindZeroAndTheOrder)
{
    CActionSelectDlgModel dlg;
    dlg.Init();
    const ControlState& list = dlg.Control(CActionSelectDlgModel::IDC_ACTIONS);
    EXPECT_EQ(list.items, (std::vector<std::string>{"Закрыть", "Провести", "Уведомить"}));
    EXPECT_TRUE(dlg.Control(CActionSelectDlgModel::IDC_OK).enabled);
    EXPECT_FALSE(dlg.Control(CActionSelectDlgModel::IDC_KIND).enabled);
    EXPECT_EQ(dlg.SelectedAction, 12);
    dlg.Control(CActionSelectDlgModel::IDC_ACTIONS).selection = 2;
    dlg.Control(CActionSelectDlgModel::IDC_ORDER).text = "300";
    EXPECT_FALSE(dlg.Apply());
    dlg.Control(CActionSelectDlgModel::IDC_ORDER).text = "4";
    ASSERT_TRUE(dlg.Apply());
    EXPECT_EQ(dlg.SelectedAction, 11);
    EXPECT_EQ(dlg.SelectedName, "Уведомить");
    EXPECT_EQ(dlg.KindIndex, 0);
    EXPECT_EQ(dlg.Order, 4);

    // With the catalogue empty, OK is disabled and the selection is -1.
    db->Exec("DELETE FROM ProdDocAction");
    CActionSelectDlgModel empty;
    empty.Init();
    EXPECT_FALSE(empty.Control(CActionSelectDlgModel::IDC_OK).enabled);
    EXPECT_EQ(empty.SelectedAction, -1);
}

TEST_P(Pages, MessagePageListsTheMessagesInTheirOrder)
{
    // The messages are added out of alphabetical order. The list must show them exactly as
    // GetErrors holds them.
    for (const char* message : {"Вторая ошибка", "Первая ошибка", "Ещё одна"})
        state->AddError(message);
    CDocMessagePPModel page(&state->GetErrors());
    page.Init();
    EXPECT_EQ(page.Control(CDocMessagePPModel::IDC_MESSAGES).items, state->GetErrors());
}

using Mv = CDocLinkPPModel;

// The chart's states 1, 2 (creates documents) and 3, and a move 1 -> 2 as
// the fixture stores it.
class LinkPages : public Pages {
protected:
    // Adds state 1 and state 3 around the base fixture's state 2, which is marked as creating
    // documents. A move from 1 to 2 is set to create type 70002 in state 2, with options 5 and a
    // template name.
    void SetUp() override
    {
        Pages::SetUp();
        // If the base setup failed or skipped the test, for example with no PostgreSQL, there is
        // no database to build the chart against.
        if (HasFatalFailure() || IsSkipped())
            return;
        entered = wft::AddState(model, docType, 1, 0, 0);
        entered->SetDocStateLabel("Введен");
        state->SetGenNewOperate(1);
        state->SetDocStateLabel("Проведен");
        closed = wft::AddState(model, docType, 3, 0, 400);
        move = Move(entered, state);
        move->SetNewTypeDoc(70002);
        move->SetLinkState(2);
        move->SetMoveOptions(5);
        move->SetNameTemplate("шаблон");
    }
    // Every link made here is a move, since only moves get these pages.
    CAWFLink* Move(CAWFState* from, CAWFState* to)
    {
        CAWFLink* link = wft::AddLink(model, from, to);
        link->SetKind(CAWFLink::kindMove);
        return link;
    }
    std::string Templates(Mv& page) { return Join(page.Control(Mv::IDC_TEMPLATE).items); }
    // Joins items with commas so a whole list compares as one string. An empty list gives "".
    static std::string Join(const std::vector<std::string>& items)
    {
        std::string out;
        for (const std::string& item : items)
            out += (out.empty() ? "" : ",") + item;
        return out;
    }

    CAWFState* entered = nullptr;
    CAWFState* closed = nullptr;
    CAWFLink* move = nullptr;
};

TEST_P(LinkPages, MovePageShowsTheMoveAndTheDocumentItCreates)
{
    // Init reads the move's number from its MainDocMove row, and the process, type and states for
    // 70002 from the catalogue. The template box is ticked because a name is stored. Type 70002
    // has no template table, so the list stays enabled and empty, and no message is shown.
    Mv page(move, nullptr, 3, 4);
    page.Init();
    EXPECT_FALSE(page.EndRequested);
    EXPECT_EQ(page.Control(Mv::IDC_FROM_STATE).text, "Введен");
    EXPECT_EQ(page.Control(Mv::IDC_TO_STATE).text, "Проведен");
    EXPECT_FALSE(page.Control(Mv::IDC_FROM_STATE).enabled);
    EXPECT_EQ(page.Control(Mv::IDC_MOVE_NUMBER).text,
              db->Value("SELECT idMove FROM MainDocMove WHERE TypeDoc = 70001 AND State = 1 AND NewState = 2"));
    EXPECT_EQ(page.Control(Mv::IDC_PROCESS).SelectedText(), "Выставление счёта");
    EXPECT_EQ(page.Control(Mv::IDC_NEW_DOCTYPE).SelectedText(), "Счёт");
    EXPECT_EQ(Join(page.Control(Mv::IDC_NEW_STATE).items), "Введен,Проведен");
    EXPECT_EQ(page.Control(Mv::IDC_NEW_STATE).SelectedText(), "Проведен");
    EXPECT_EQ(page.CheckTypeDoc(), 70002);
    // A template is in use, but the document type has no template table:
    // the list is enabled and stays as it was.
    EXPECT_TRUE(page.Checked(Mv::IDC_USE_TEMPLATE));
    EXPECT_TRUE(page.Control(Mv::IDC_TEMPLATE).enabled);
    EXPECT_TRUE(page.Control(Mv::IDC_TEMPLATE).items.empty());
    EXPECT_TRUE(prompt.shown.empty());

    // Another process: its document types, the first one chosen, and its states.
    ControlState& processes = page.Control(Mv::IDC_PROCESS);
    // Choosing another process selects its first document type, 70001, and lists that type's
    // states. Index 1, "Закрыт", is then stored as link state 3.
    processes.selection = processes.FindText("Оформление заказа");
    page.OnCommand(Mv::IDC_PROCESS);
    EXPECT_EQ(page.Control(Mv::IDC_NEW_DOCTYPE).SelectedText(), "Заказ");
    EXPECT_EQ(page.NewTypeDoc(), 70001);
    EXPECT_EQ(Join(page.Control(Mv::IDC_NEW_STATE).items), "Введен,Закрыт,Проведен");
    page.Control(Mv::IDC_NEW_STATE).selection = 1;
    page.Apply();
    EXPECT_EQ(move->GetNewTypeDoc(), 70001);
    EXPECT_EQ(move->GetLinkState(), 3);
    // The template list was empty: no template is kept.
    EXPECT_EQ(move->GetNameTemplate(), "");
    EXPECT_TRUE(page.ChangedElement);
}

TEST_P(LinkPages, MovePageWithoutBothEndsEndsTheSheet)
{
    // A move with neither end. Init must ask to end the sheet and show one error.
    auto* loose = new CAWFLink;
    model.AppendComponent(loose);
    loose->SetKind(CAWFLink::kindMove);
    Mv page(loose, nullptr, 3, 4);
    page.Init();
    EXPECT_TRUE(page.EndRequested);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Перемещение документа не имеет\nисточника или приемника!");
    EXPECT_EQ(prompt.shown[0].icon, MessageIcon::Error);
}

TEST_P(LinkPages, AMoveToAStateThatCreatesNothingDisablesTheNewDocumentAndKeepsItsType)
{
    // Stores a catalogue row for the move from state 1 to 3 with key 40000. That is above 32767,
    // so the shown text proves the key is not cut to a signed 16-bit value.
    db->Exec("INSERT INTO MainDocMove(idMove, Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (40000, 3, 4, 70001, "
             "1, 3, 3)");
    CAWFLink* toClosed = Move(entered, closed);
    toClosed->SetNewTypeDoc(70002);
    toClosed->SetNameTemplate("шаблон");
    Mv page(toClosed, nullptr, 3, 4);
    page.Init();
    // A number beyond 16 bits.
    EXPECT_EQ(page.Control(Mv::IDC_MOVE_NUMBER).text, "40000");
    // State 3 creates no documents, so every new-document control is disabled and CheckTypeDoc
    // gives 0. Apply still leaves the stored type 70002.
    for (int id : {Mv::IDC_NEW_STATE, Mv::IDC_TEMPLATE, Mv::IDC_PROCESS, Mv::IDC_NEW_DOCTYPE, Mv::IDC_LINK_DOCUMENT,
                   Mv::IDC_USE_TEMPLATE})
        EXPECT_FALSE(page.Control(id).enabled) << id;
    EXPECT_EQ(page.CheckTypeDoc(), 0);
    page.Apply();
    EXPECT_EQ(toClosed->GetNewTypeDoc(), 70002);

    // No stored row for this move yet: no number.
    Mv back(Move(closed, entered), nullptr, 3, 4);
    back.Init();
    EXPECT_EQ(back.Control(Mv::IDC_MOVE_NUMBER).text, "");
    EXPECT_EQ(back.IdMove(), 0);
}

TEST_P(LinkPages, TemplateListComesFromTheDocumentTypesTemplateTable)
{
    // Only the first two rows share Type 5 and TypeTemplate 0. The cases expect just those two in
    // the list, in this order.
    db->Exec("INSERT INTO Operation_DocumentTempl(name_template, Type, TypeTemplate) VALUES ('Основной', 5, 0)");
    db->Exec("INSERT INTO Operation_DocumentTempl(name_template, Type, TypeTemplate) VALUES ('шаблон', 5, 0)");
    db->Exec("INSERT INTO Operation_DocumentTempl(name_template, Type, TypeTemplate) VALUES ('Другой процесс', 4, 0)");
    db->Exec("INSERT INTO Operation_DocumentTempl(name_template, Type, TypeTemplate) VALUES ('Другой вид', 5, 1)");
    struct Case {
        const char* nameTable;
        const char* stored;
        const char* items;
        const char* selected;
        bool refused;
    };
    // A stored name that is missing selects the first template, and the table name matches
    // regardless of case. A missing table, or a name that is not a plain identifier, is refused:
    // the list is disabled, the box unticked, one message shown, and Apply stores an empty
    // template.
    const Case cases[] = {
        {"Operation_Document", "шаблон", "Основной,шаблон", "шаблон", false},
        // A template no longer there: the first one.
        {"Operation_Document", "удалён", "Основной,шаблон", "Основной", false},
        {"operation_document", "шаблон", "Основной,шаблон", "шаблон", false},
        {"Operation_Missing", "шаблон", "", "", true},
        // Not a plain table name: never put into the statement.
        {"Operation_Document; DELETE FROM MainDocMove; --", "шаблон", "", "", true},
    };
    for (const Case& c : cases) {
        prompt.shown.clear();
        // The table name is quoted with SqlQuote so that the odd case is stored as text.
        db->Exec("UPDATE ProdDocType SET NameTable = '" + SqlQuote(c.nameTable) + "' WHERE TypeDoc = 70002");
        move->SetNameTemplate(c.stored);
        Mv page(move, nullptr, 3, 4);
        page.Init();
        EXPECT_EQ(Templates(page), c.items) << c.nameTable;
        EXPECT_EQ(page.Control(Mv::IDC_TEMPLATE).SelectedText(), c.selected) << c.nameTable;
        EXPECT_EQ(page.Control(Mv::IDC_TEMPLATE).enabled, !c.refused) << c.nameTable;
        EXPECT_EQ(page.Checked(Mv::IDC_USE_TEMPLATE), !c.refused) << c.nameTable;
        if (c.refused)
            EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Процесс не поддерживает работу с шаблонами документов!"})
                << c.nameTable;
        else
            EXPECT_TRUE(prompt.shown.empty()) << c.nameTable;
        page.Apply();
        EXPECT_EQ(move->GetNameTemplate(), c.selected) << c.nameTable;
    }
    // MainDocMove still has rows, so the statement text in the table name was not run.
    EXPECT_GT(db->Count("SELECT count(*) FROM MainDocMove"), 0);

    // Checking the box loads the list; unchecking it drops the template on apply.
    db->Exec("UPDATE ProdDocType SET NameTable = 'Operation_Document' WHERE TypeDoc = 70002");
    move->SetNameTemplate("");
    Mv page(move, nullptr, 3, 4);
    page.Init();
    EXPECT_FALSE(page.Control(Mv::IDC_TEMPLATE).enabled);
    // Ticking the box loads and enables the list. Unticking it makes the next Apply store an empty
    // name.
    page.Check(Mv::IDC_USE_TEMPLATE, true);
    page.OnCommand(Mv::IDC_USE_TEMPLATE);
    EXPECT_EQ(Templates(page), "Основной,шаблон");
    EXPECT_TRUE(page.Control(Mv::IDC_TEMPLATE).enabled);
    page.Control(Mv::IDC_TEMPLATE).selection = 1;
    page.Apply();
    EXPECT_EQ(move->GetNameTemplate(), "шаблон");
    page.Check(Mv::IDC_USE_TEMPLATE, false);
    page.OnCommand(Mv::IDC_USE_TEMPLATE);
    page.Apply();
    EXPECT_EQ(move->GetNameTemplate(), "");
}

TEST_P(LinkPages, MovePageRefusesPartialProcessingWithComponentsOrKitsAndChangesNothing)
{
    // The new document's state is given Action 256. The base test's comment ties that value to kit
    // actions, and the refusals below depend on it.
    db->Exec("UPDATE MainDocState SET Action = 256 WHERE TypeDoc = 70002 AND State = 2");
    move->SetMoveOptions(1);
    struct Case {
        std::vector<int> boxes;
        const char* refusal;
    };
    const Case cases[] = {
        {{Mv::IDC_PARTIAL, Mv::IDC_COMPONENTS_ONLY}, Mv::kPartialWithComponents},
        {{Mv::IDC_PARTIAL}, Mv::kPartialWithKits},
    };
    // Each refusal shows one warning, and Apply returns false. The move's partial and concurrent
    // flags and its options stay as they were, so the ticked concurrent box is not written either.
    for (const Case& c : cases) {
        prompt.shown.clear();
        Mv page(move, nullptr, 3, 4);
        page.Init();
        for (int box : c.boxes)
            page.Check(box, true);
        page.Check(Mv::IDC_CONCURRENT, true);
        EXPECT_FALSE(page.Apply());
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].text, c.refusal);
        EXPECT_EQ(prompt.shown[0].caption, "Предупреждение");
        EXPECT_EQ(move->GetIsPartialProc(), 0);
        EXPECT_EQ(move->GetIsConcurrent(), 0);
        EXPECT_EQ(move->GetMoveOptions(), 1);
    }
    // Without kit actions in the new document's state, partial processing goes.
    db->Exec("UPDATE MainDocState SET Action = 2 WHERE TypeDoc = 70002 AND State = 2");
    Mv page(move, nullptr, 3, 4);
    page.Init();
    page.Check(Mv::IDC_PARTIAL, true);
    EXPECT_TRUE(page.Apply());
    EXPECT_EQ(move->GetIsPartialProc(), 1);
}

TEST_P(LinkPages, MoveOptionsGoInAndComeBackBitByBit)
{
    // bit -1 stands for no bit. Each single bit must tick only its own box. Unlike the document
    // page, Apply here stores exactly the eight boxes' bits: the high byte of 0x5A5A does not
    // survive.
    for (int bit = -1; bit < 8; ++bit) {
        move->SetMoveOptions(bit < 0 ? 0 : 1 << bit);
        Mv page(move, nullptr, 3, 4);
        page.Init();
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(page.Checked(Mv::kOptionBoxes[b]), b == bit) << bit << "/" << b;
        move->SetMoveOptions(0x5A5A);
        page.Apply();
        EXPECT_EQ(move->GetMoveOptions(), bit < 0 ? 0 : 1 << bit);
    }
}

TEST_P(LinkPages, ActionsPageListsFirstLinesAndOpensTheActionsSheet)
{
    CAWFAction* first = wft::AddAction(model, 10, "Провести", 1, 100, 200);
    CAWFAction* second = wft::AddAction(model, 11, "Уведомить", 2, 300, 200);
    wft::AddLink(model, move, first);
    wft::AddLink(model, move, second);
    // The names carry line breaks, including "\r\n". The list must show only each first line,
    // ordered "Архивировать" before "Уведомить".
    second->SetActionName(11, "Уведомить\r\nклиента", 0, 2);
    first->SetActionName(10, "Архивировать\nсразу", 0, 1);
    CDocLinkPPActionModel page(move, nullptr, 3);
    std::vector<CAWFAction*> opened;
    // Stands in for the action sheet. It records the opened action, renames it to 12, "Закрыть",
    // and returns 1. The page must then mark itself modified and refresh that entry.
    page.SetRunSheet([&](CAWFAction* action) {
        opened.push_back(action);
        action->SetActionName(12, "Закрыть", 0, 1);
        return 1;
    });
    page.Init();
    using P = CDocLinkPPActionModel;
    EXPECT_EQ(page.Control(P::IDC_ACTIONS).items, (std::vector<std::string>{"Архивировать", "Уведомить"}));
    EXPECT_EQ(page.Control(P::IDC_ACTIONS).selection, 0);
    EXPECT_TRUE(page.Control(P::IDC_PROPERTIES).enabled);
    EXPECT_FALSE(page.Control(P::IDC_ADD).enabled);
    EXPECT_FALSE(page.Control(P::IDC_DELETE).enabled);
    page.Control(P::IDC_ACTIONS).selection = 1;
    page.OnCommand(P::IDC_PROPERTIES);
    EXPECT_EQ(opened, std::vector<CAWFAction*>{second});
    EXPECT_TRUE(page.Modified);
    EXPECT_EQ(page.Control(P::IDC_ACTIONS).items[0], "Архивировать");
    EXPECT_EQ(page.Control(P::IDC_ACTIONS).items[1].rfind("Закрыть", 0), 0u);

    // A move without actions: nothing to open.
    CDocLinkPPActionModel none(Move(closed, entered), nullptr, 3);
    none.Init();
    EXPECT_TRUE(none.Control(P::IDC_ACTIONS).items.empty());
    EXPECT_FALSE(none.Control(P::IDC_PROPERTIES).enabled);
}

TEST_P(LinkPages, ScriptPageGivesTheScriptBack)
{
    move->SetFormulaScript("if (a > 1)\n  b = 'да';");
    // The text is checked without calling Init. Apply with unchanged text reports no change;
    // clearing the text stores "" and reports one.
    CDocLinkPPScriptModel page(move);
    EXPECT_EQ(page.Control(CDocLinkPPScriptModel::IDC_SCRIPT).text, move->GetFormulaScript());
    page.Apply();
    EXPECT_EQ(move->GetFormulaScript(), "if (a > 1)\n  b = 'да';");
    EXPECT_FALSE(page.ChangedElement);
    page.Control(CDocLinkPPScriptModel::IDC_SCRIPT).text = "";
    page.Apply();
    EXPECT_EQ(move->GetFormulaScript(), "");
    EXPECT_TRUE(page.ChangedElement);
}

// Both suites run on SQLite and PostgreSQL, with each test named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, LinkPages, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return wft::EngineName(info.param); });

INSTANTIATE_TEST_SUITE_P(Engines, Pages, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return wft::EngineName(info.param); });

} // namespace
