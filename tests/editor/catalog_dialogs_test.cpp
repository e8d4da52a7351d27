// The catalogue dialogs' rules without a display, on the chart fixture of
// both engines: the name dialog's modes, the process dialog for a new and an
// existing process, and the groups offered for the chart.
#include "editor/dialogs/core/catalogdlgmodel.h"

#include "editor/app/core/editorcore.h"
#include "charts/shell/core/chartshell.h"

#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/recorder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace tarnwick;

namespace {

// Each mode builds a fresh model on the same name "Введен" and calls OnInitDialog before reading
// anything, as the dialog itself would, so every row is checked from the same starting point.
TEST(AddStateModes, CaptionEditsAndLimitFollowTheMode)
{
    // One expected screen per mode: the caption, whether the short-name and full-name edits accept
    // input, and the short name's length limit.
    struct Row {
        unsigned mode;
        const char* caption;
        bool name, fullName;
        int limit;
    };
    // Only the process modes 6 and 7 cut the name to 18 characters; every other row keeps 40.
    // Modes 0 and 10 lie outside 1 to 9 and expect an empty caption with just the short name
    // editable.
    const Row rows[] = {
        {1, "Переименовать состояние.", true, false, 40}, {2, "Удалить состояние.", false, false, 40},
        {3, "Добавить документ.", true, true, 40},         {4, "Переименовать документ.", true, true, 40},
        {5, "Удалить документ.", false, false, 40},        {6, "Добавить процесс.", true, false, 18},
        {7, "Переименовать процесс.", true, false, 18},    {8, "Удалить процесс.", false, false, 40},
        {9, "Добавить состояние.", true, false, 40},       {0, "", true, false, 40},
        {10, "", true, false, 40},
    };
    for (const Row& row : rows) {
        CAddStateModel model("Введен", row.mode);
        model.OnInitDialog();
        // Tags every failure inside this iteration with its mode number, so a broken row can be
        // told apart from the others in the output.
        SCOPED_TRACE(row.mode);
        EXPECT_EQ(model.Caption(), row.caption);
        EXPECT_EQ(model.NameEnabled(), row.name);
        EXPECT_EQ(model.FullNameEnabled(), row.fullName);
        EXPECT_EQ(model.NameLimit(), row.limit);
        // A delete shows the name read-only and may still be confirmed.
        EXPECT_TRUE(model.OkEnabled(model.m_strName));
    }
    // A null name in mode 9 (add a state) leaves both strings empty, and an empty name is the one
    // case here where OK stays disabled.
    CAddStateModel empty(nullptr, 9);
    empty.OnInitDialog();
    EXPECT_EQ(empty.m_strName, "");
    EXPECT_EQ(empty.m_strFullName, "");
    EXPECT_FALSE(empty.OkEnabled(empty.m_strName));
    // In mode 3 (add a document) the given name is already copied into the full name at
    // construction, before OnInitDialog runs.
    CAddStateModel given("Счёт", 3);
    EXPECT_EQ(given.m_strFullName, "Счёт");
}

// Runs once per database engine (see the instantiation at the end); each test reads the rows Fill
// adds on top of the chart fixture's own tables.
class CatalogDialogs : public kelm::test::ChartCatalogueTest {
protected:
    CatalogDialogs() : ChartCatalogueTest("catalog") {}

    void Fill() override
    {
        // Group 3's processes, the first an income; group 92 lets a new process choose its kind.
        db->Exec("INSERT INTO ProdTypeOperate(Grp, Type, Kind, Code, NameOperate) VALUES (3, 4, 1, 'ZK', 'Оформление заказа')");
        // Group 3's second process has kind 0. Only type 4 (kind 1) makes the income button
        // selected in the later tests.
        db->Exec("INSERT INTO ProdTypeOperate(Grp, Type, Kind, Code, NameOperate) VALUES (3, 5, 0, 'SC', 'Выставление счёта')");
        // Group 92's only process has kind 2; the tests expect this group, and no other, to leave
        // the kind buttons enabled.
        db->Exec("INSERT INTO ProdTypeOperate(Grp, Type, Kind, Code, NameOperate) VALUES (92, 40, 2, 'VP', 'Перемещение')");
    }

    // prompt collects every message the models show, and combo stands in for the list control: its
    // texts, its per-item data and the selected index.
    kelm::test::RecordingPrompt prompt;
    kelm::test::ItemList combo;
};

TEST_P(CatalogDialogs, ANewProcessOfAnEmptyGroupStartsAsAnExpenseWithoutABase)
{
    // Fill adds no rows for group 5, so the base list stays empty, the base type remains -1 and
    // the expense button is chosen.
    CAddProcessDlgModel model(5, 0, "Складской учёт", false);
    model.OnInitDialog(combo);
    EXPECT_TRUE(combo.items.empty());
    EXPECT_EQ(model.m_nBaseType, -1);
    EXPECT_EQ(model.SelectedRadio(), CAddProcessDlgModel::kExpense);
    EXPECT_FALSE(model.KindChoiceEnabled());
    EXPECT_TRUE(model.EditsEnabled());
    EXPECT_FALSE(model.OkEnabled());
    EXPECT_EQ(model.GroupName(), "Складской учёт");

    // OK follows both edits, also back to disabled.
    const std::pair<const char*, const char*> edits[] = {{"K", ""}, {"K", "Имя"}, {"", "Имя"}, {"K", "Имя"}};
    // OK needs both a code and a name. The third step empties the code again to show that OK is
    // disabled once more.
    const bool enabled[] = {false, true, false, true};
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        model.OnEditChange(edits[i].first, edits[i].second);
        EXPECT_EQ(model.OkEnabled(), enabled[i]) << i;
    }
    // OnOK stores the button as the move kind: kInternal becomes 2, and the code and name are
    // taken as passed.
    model.OnOK(CAddProcessDlgModel::kInternal, "K", "Имя");
    EXPECT_EQ(model.m_nMoveKind, 2);
    EXPECT_EQ(model.m_strCode, "K");
    EXPECT_EQ(model.m_strName, "Имя");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_P(CatalogDialogs, ANewProcessOffersTheGroupsProcessesAsBases)
{
    CAddProcessDlgModel model(3, 0, "Продажи и расчёты", false);
    model.OnInitDialog(combo);
    ASSERT_EQ(combo.items.size(), 2u);
    EXPECT_EQ(combo.data.size(), 2u);
    // Compared as a set, because the test does not fix the order in which the two processes come
    // back.
    const std::set<std::string> names(combo.items.begin(), combo.items.end());
    EXPECT_EQ(names, (std::set<std::string>{"Оформление заказа", "Выставление счёта"}));
    EXPECT_EQ(combo.selection, 0);
    // The first entry is selected at once, and its item data, the process type, becomes the base
    // type.
    EXPECT_EQ(model.m_nBaseType, static_cast<std::int16_t>(combo.data[0]));
    // The first row's kind chooses the radio button; this group has no choice.
    EXPECT_EQ(model.SelectedRadio(), combo.data[0] == 4 ? CAddProcessDlgModel::kIncome : CAddProcessDlgModel::kExpense);
    EXPECT_FALSE(model.KindChoiceEnabled());
    EXPECT_TRUE(model.EditsEnabled());
    EXPECT_TRUE(model.m_strCode.empty());
    model.OnBaseProcessChange(combo.data[1]);
    EXPECT_EQ(model.m_nBaseType, static_cast<std::int16_t>(combo.data[1]));
    // For each button the stored move kind equals the button constant, so kExpense, kIncome and
    // kInternal also serve as the kind values.
    for (int radio : {CAddProcessDlgModel::kExpense, CAddProcessDlgModel::kIncome, CAddProcessDlgModel::kInternal}) {
        model.OnOK(radio, "a", "b");
        EXPECT_EQ(model.m_nMoveKind, radio);
    }

    // Group 92 holds only the kind-2 process, so here the kind choice is enabled and the internal
    // button is preselected.
    CAddProcessDlgModel choice(92, 0, "Склад", false);
    choice.OnInitDialog(combo);
    EXPECT_TRUE(choice.KindChoiceEnabled());
    EXPECT_EQ(choice.SelectedRadio(), CAddProcessDlgModel::kInternal);
}

TEST_P(CatalogDialogs, AnExistingProcessShowsItsOwnRowReadOnly)
{
    for (std::int16_t grp : {std::int16_t(3), std::int16_t(92)}) {
        // The type picks the process's own row: 4 "ZK" in group 3 and 40 "VP" in group 92. The
        // list then holds that single row.
        const std::uint16_t type = grp == 3 ? 4 : 40;
        CAddProcessDlgModel model(grp, type, "", true);
        model.OnInitDialog(combo);
        SCOPED_TRACE(grp);
        ASSERT_EQ(combo.items.size(), 1u);
        EXPECT_EQ(model.m_nBaseType, static_cast<std::int16_t>(type));
        EXPECT_EQ(model.m_strCode, grp == 3 ? "ZK" : "VP");
        EXPECT_EQ(model.m_strName, grp == 3 ? "Оформление заказа" : "Перемещение");
        EXPECT_FALSE(model.EditsEnabled());
        EXPECT_FALSE(model.KindChoiceEnabled());
        EXPECT_EQ(model.SelectedRadio(), grp == 3 ? CAddProcessDlgModel::kIncome : CAddProcessDlgModel::kInternal);
        EXPECT_TRUE(model.OkEnabled());
    }
}

TEST_P(CatalogDialogs, TheGroupListOffersOnlyGroupsMissingFromTheWorkflowTables)
{
    // Group 11 is added here. Group 9 is not inserted in this file, so it comes from the fixture's
    // own rows. Both are listed by their full names, with the group number as item data.
    db->Exec("INSERT INTO ProdGroupOperate(Grp, NameGrp, FullNameGrp) VALUES (11, 'Касса', 'Кассовые операции')");
    CProdGroupSelectDlgModel model;
    model.OnInitDialog(combo);
    std::map<std::string, std::uint32_t> shown;
    for (std::size_t i = 0; i < combo.items.size(); ++i)
        shown[combo.items[i]] = combo.data[i];
    EXPECT_EQ(shown, (std::map<std::string, std::uint32_t>{{"Архивные операции", 9}, {"Кассовые операции", 11}}));
    // Nothing is preselected. OkEnabled takes a count, which the test treats as the number of
    // chosen groups: 0 keeps OK off and 2 turns it on.
    EXPECT_EQ(combo.selection, -1);
    EXPECT_FALSE(model.OkEnabled(0));
    EXPECT_TRUE(model.OkEnabled(2));

    // An empty choice cancels and leaves m_arrGroups empty; a non-empty choice confirms and keeps
    // the groups in the order given, 11 then 9.
    EXPECT_EQ(model.OnOK({}), IDCANCEL);
    EXPECT_TRUE(model.m_arrGroups.empty());
    EXPECT_EQ(model.OnOK({11, 9}), IDOK);
    EXPECT_EQ(model.m_arrGroups, (std::vector<std::int16_t>{11, 9}));

    // Once both groups are in MainGroupOperate, a fresh model offers none of them.
    db->Exec("INSERT INTO MainGroupOperate(Grp) VALUES (9)");
    db->Exec("INSERT INTO MainGroupOperate(Grp) VALUES (11)");
    CProdGroupSelectDlgModel full;
    full.OnInitDialog(combo);
    EXPECT_TRUE(combo.items.empty());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_P(CatalogDialogs, AReadErrorIsShownAndTheDialogKeepsWhatItHas)
{
    // With the process table dropped the read fails: the list stays empty, the base type stays -1
    // and exactly one error message is shown.
    db->Exec("DROP TABLE ProdTypeOperate");
    CAddProcessDlgModel model(3, 0, "Продажи", false);
    model.OnInitDialog(combo);
    EXPECT_TRUE(combo.items.empty());
    EXPECT_EQ(model.m_nBaseType, -1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].icon, MessageIcon::Error);

    // The group dialog's failed read adds a second message, and its list also stays empty.
    db->Exec("DROP TABLE MainGroupOperate");
    CProdGroupSelectDlgModel groups;
    groups.OnInitDialog(combo);
    EXPECT_TRUE(combo.items.empty());
    EXPECT_EQ(prompt.shown.size(), 2u);
}

// The third argument names each instance after its engine, so the test names read SQLite and
// PostgreSQL rather than 0 and 1.
INSTANTIATE_TEST_SUITE_P(Engines, CatalogDialogs,
                         ::testing::Values(kelm::test::Engine::SQLite, kelm::test::Engine::PostgreSQL),
                         [](const auto& info) { return kelm::test::EngineName(info.param); });

} // namespace
