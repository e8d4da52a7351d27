// The operation- and document-type selection dialogs on both engines: what
// each offers, and the catalogue commands its menu and keys run, with their
// failures and refusals.
#include "editor/dialogs/core/selectdlgmodel.h"

#include "editor/app/core/editorcore.h"
#include "editor/trees/core/processtree.h"

#include "charts/shell/core/chartshell.h"

#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/recorder.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

using namespace tarnwick;

namespace {

// Answers the name dialog from a script; no answer left cancels.
struct ScriptedNames : INameDialog {
    // One scripted reply. `before` runs inside AskName after the reply is taken from the queue but
    // before the name fields are written back, so a test can change the database while the dialog
    // counts as open.
    struct Answer {
        Answer(std::string n, std::string f, std::function<void()> b = {})
            : name(std::move(n)), fullName(std::move(f)), before(std::move(b))
        {
        }
        std::string name, fullName;
        std::function<void()> before; // runs just before the dialog closes
    };
    struct Asked {
        std::string text;
        unsigned mode;
    };
    // Every call is recorded before the script is consulted, so `asked` counts cancelled calls
    // too. A null text is stored as "<null>", which lets a test tell a dialog opened without a
    // text from one opened with an empty text.
    int AskName(const char* text, unsigned mode, std::string& name, std::string& fullName) override
    {
        asked.push_back({text ? text : "<null>", mode});
        // An exhausted script is a Cancel: IDCANCEL is returned and `name` and `fullName` stay as
        // they were.
        if (answers.empty())
            return IDCANCEL;
        // The reply is copied out before pop_front, so `before` and the strings outlive the queue
        // entry.
        Answer answer = answers.front();
        answers.pop_front();
        if (answer.before)
            answer.before();
        name = answer.name;
        fullName = answer.fullName;
        return IDOK;
    }
    std::deque<Answer> answers;
    std::vector<Asked> asked;
};

// Answers the add-process dialog from a script and records how it was opened.
struct ScriptedProcesses : IAddProcessDialog {
    // One opening of the add-process dialog. `shown` is a copy of the input the model passed in,
    // so on a retry it holds the values the user had entered before the failure.
    struct Asked {
        std::int16_t grp;
        std::int32_t type;
        std::string groupName;
        bool retry;
        ProcessInput shown; // what a retry showed again
    };
    struct Answer {
        Answer(ProcessInput i, std::function<void()> b = {}) : input(std::move(i)), before(std::move(b)) {}
        ProcessInput input;
        std::function<void()> before;
    };
    // This works like AskName. The call is recorded with the incoming `input`, Cancel is returned
    // when no answer is left, and otherwise `before` runs and then `input` is overwritten with the
    // scripted values.
    int AskProcess(std::int16_t grp, std::int32_t type, const std::string& groupName, bool retry,
                   ProcessInput& input) override
    {
        asked.push_back({grp, type, groupName, retry, input});
        if (answers.empty())
            return IDCANCEL;
        Answer answer = answers.front();
        answers.pop_front();
        if (answer.before)
            answer.before();
        input = answer.input;
        return IDOK;
    }
    std::deque<Answer> answers;
    std::vector<Asked> asked;
};

// The arguments are listed in the ProcessInput field order that the tests read back as code, name,
// baseType and moveKind. The fourth argument, `kindChoice`, decides whether `moveKind` is used.
ProcessInput Process(std::string code, std::string name, std::int16_t base, bool kindChoice = false, int moveKind = 0)
{
    return {std::move(code), std::move(name), base, kindChoice, moveKind};
}

// Both numbers are narrowed to 16 bits and packed with PackProcessWord, then widened to the
// unsigned type of `list.data`, so a packed word can be compared with an item's data. For example,
// Word(3, 24) is the word of "акт" in group 3.
std::uint32_t Word(int grp, int type)
{
    return static_cast<std::uint32_t>(PackProcessWord(static_cast<std::int16_t>(grp), static_cast<std::int16_t>(type)));
}

// Each test runs once per engine through the parameterised instantiation at the end of the
// namespace, with the dialog models working against the catalogue database of that engine.
class SelectionDialogs : public kelm::test::ChartCatalogueTest {
protected:
    SelectionDialogs() : ChartCatalogueTest("selectdlg") {}

    // Loads the rows that the tests below name by number. On PostgreSQL, values inserted
    // explicitly into a serial column do not advance its sequence, so without setval the first
    // added operation could take a Type the fixture already uses.
    void Fill() override
    {
        db->ExecLines(SELECTION_FIXTURE);
        // The fixture numbers operations itself; new ones go beyond.
        if (pg())
            db->Exec("SELECT setval(pg_get_serial_sequence('prodtypeoperate', 'type'), 100)");
    }
    // The catalogue commands refuse to run while g_bReadOnlyMode is set. Each test starts with the
    // flag cleared, but only if the base fixture started, and TearDown sets it back because the
    // flag is global.
    void SetUp() override
    {
        ChartCatalogueTest::SetUp();
        if (Started())
            g_bReadOnlyMode = FALSE;
    }
    void TearDown() override { g_bReadOnlyMode = TRUE; }

    // The first column of the first row as text: "<none>" without a row, "NULL" for NULL.
    std::string Value(const std::string& sql)
    {
        // Reads through the application's connection rather than through `db`.
        auto rs = app->m_pConnection->Execute(sql);
        if (rs->IsEOF())
            return "<none>";
        ado::_variant_t value = rs->GetCollect(0L);
        // NULL is reported apart from text, so a test can tell an absent column value from an
        // empty string.
        return value.vt == ado::VT_NULL ? "NULL" : value.ToString();
    }
    // The table name is pasted into the SQL as it is, and the count text is parsed with stoi.
    int Count(const std::string& table) { return std::stoi(Value("SELECT COUNT(*) FROM " + table)); }

    // Makes every statement of one kind on a table fail, or lets it pass again.
    void Refuse(const std::string& table, const std::string& op)
    {
        const std::string name = "refuse_" + op;
        if (pg()) {
            // CREATE OR REPLACE lets a later Refuse for the same operation reuse the function. The
            // trigger itself must not already exist.
            db->Exec("CREATE OR REPLACE FUNCTION " + name +
                     "() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'отказано'; END $$ LANGUAGE plpgsql");
            // As a row-level BEFORE trigger, it raises for the first row the statement touches, so
            // the whole INSERT, UPDATE or DELETE fails and nothing is written.
            db->Exec("CREATE TRIGGER " + name + " BEFORE " + op + " ON " + table + " FOR EACH ROW EXECUTE FUNCTION " +
                     name + "()");
        } else {
            // In SQLite, RAISE(ABORT) undoes the current statement and returns an error to the
            // caller.
            db->Exec("CREATE TRIGGER " + name + " BEFORE " + op + " ON " + table +
                     " BEGIN SELECT RAISE(ABORT, 'отказано'); END");
        }
    }
    void Allow(const std::string& table, const std::string& op)
    {
        // PostgreSQL scopes trigger names to a table and needs ON in DROP TRIGGER, while SQLite
        // does not accept it.
        db->Exec("DROP TRIGGER refuse_" + op + (pg() ? " ON " + table : std::string()));
    }

    // `prompt` records every message the models show, and `list` is the list control that
    // OnInitDialog and the commands fill with items, item data and the selection.
    kelm::test::RecordingPrompt prompt;
    kelm::test::ItemList list;
    ScriptedNames names;
    ScriptedProcesses processes;
};

// Passed as the group name when an operation dialog is opened for group 3, and expected back as
// FullNameGrp on operations added there.
const std::string kGroup3 = "Продажи и расчёты";

// SortsBefore orders texts ignoring case across Latin and Cyrillic, and FindPrefix returns the
// index of the first sorted entry that begins with a text, ignoring case. For example, "ПРИ" gives
// 4 because "Приход" at index 4 is the first of the three entries beginning that way, "Приходы"
// gives -1 because "Приход товара" differs at its seventh letter, and an empty prefix matches
// entry 0.
TEST(SelectionListOrder, SortsWithoutRegardToCaseAndFindsTheFirstEntryBeginningWithAText)
{
    // Lower-case Cyrillic and Latin go among the capitals; texts equal but
    // for case keep code point order, capitals first.
    std::vector<std::string> texts = {"приход", "Отгрузка", "акт", "Приход товара", "Приход", "Zeta", "alpha"};
    // "Приход" comes before "приход" because case-equal texts fall back to code point order.
    // "Приход товара" follows both because it is longer.
    std::sort(texts.begin(), texts.end(), SortsBefore);
    EXPECT_EQ(texts, (std::vector<std::string>{"alpha", "Zeta", "акт", "Отгрузка", "Приход", "приход",
                                               "Приход товара"}));

    std::vector<SelectEntry> sorted;
    for (const std::string& text : texts)
        sorted.push_back({text, 0});
    const struct {
        const char* prefix;
        int found;
    } cases[] = {
        {"приход", 4}, {"ПРИХОД Т", 6}, {"ПРИ", 4}, {"Приход", 4}, {"AL", 0},  {"ZETA", 1},
        {"", 0},       {"Приходы", -1}, {"отгрузкаа", -1},          {"б", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindPrefix(sorted, c.prefix), c.found) << c.prefix;
    // An empty list finds nothing, even for a one-letter prefix.
    EXPECT_EQ(FindPrefix({}, "а"), -1);
}

TEST_P(SelectionDialogs, OperationsListOnlyTheirOwnGroupsFreeOperationsSorted)
{
    // Group 11 shares group 3's name; each lists its own operations only.
    CProcessSelectDlgModel dlg(3, kGroup3, names, processes);
    dlg.OnInitDialog(list);
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт", "Отгрузка", "Приход", "Приход товара"}));
    // Item data follows the sorted names, not the Type numbers: types 24, 21, 23 and 22 belong to
    // "акт", "Отгрузка", "Приход" and "Приход товара".
    EXPECT_EQ(list.data, (std::vector<std::uint32_t>{Word(3, 24), Word(3, 21), Word(3, 23), Word(3, 22)}));
    EXPECT_EQ(list.selection, 0);
    EXPECT_TRUE(dlg.OkEnabled());
    EXPECT_EQ(dlg.m_dwSelected, Word(3, 24));
    EXPECT_EQ(dlg.m_nType, 24);
    EXPECT_EQ(dlg.m_strSelected, "акт");

    // OnOK takes the entry at the given index into m_dwSelected, m_nGrp, m_nType and
    // m_strSelected, and returns true so that the dialog closes.
    ASSERT_TRUE(dlg.OnOK(1));
    EXPECT_EQ(dlg.m_dwSelected, Word(3, 21));
    EXPECT_EQ(dlg.m_nGrp, 3);
    EXPECT_EQ(dlg.m_nType, 21);
    EXPECT_EQ(dlg.m_strSelected, "Отгрузка");

    kelm::test::ItemList twinList;
    CProcessSelectDlgModel twin(11, kGroup3, names, processes);
    twin.OnInitDialog(twinList);
    EXPECT_EQ(twinList.items, (std::vector<std::string>{"Возврат"}));
    EXPECT_EQ(twin.m_dwSelected, Word(11, 30));

    // A group without free operations: only Cancel closes, only adding is offered.
    kelm::test::ItemList emptyList;
    CProcessSelectDlgModel empty(7, "Кадровый учёт", names, processes);
    empty.OnInitDialog(emptyList);
    EXPECT_TRUE(emptyList.items.empty());
    EXPECT_FALSE(empty.OkEnabled());
    // With no entry at the index, OnOK keeps the dialog open, and m_nType keeps -1.
    EXPECT_FALSE(empty.OnOK(-1));
    EXPECT_EQ(empty.m_nType, -1);
    EXPECT_TRUE(empty.CommandEnabled(ID_CATALOG_ADD));
    EXPECT_FALSE(empty.CommandEnabled(ID_CATALOG_RENAME));
    EXPECT_FALSE(empty.CommandEnabled(ID_CATALOG_DELETE));
    EXPECT_TRUE(empty.CommandEnabled(ID_CATALOG_REREAD));
    // Rename and delete need a selected entry. Without one, neither the name dialog nor a message
    // comes up.
    empty.OnCommand(ID_CATALOG_RENAME, emptyList);
    empty.OnCommand(ID_CATALOG_DELETE, emptyList);
    EXPECT_TRUE(names.asked.empty());
    EXPECT_TRUE(prompt.shown.empty());

    // F5 shows what another session changed.
    db->Exec("INSERT INTO MainTypeOperate(Grp, Type, NameOperate) VALUES (3, 24, 'акт')");
    dlg.OnCommand(ID_CATALOG_REREAD, list);
    EXPECT_EQ(list.items, (std::vector<std::string>{"Отгрузка", "Приход", "Приход товара"}));
    EXPECT_EQ(dlg.m_dwSelected, Word(3, 21));
}

TEST_P(SelectionDialogs, AnAddedOperationCopiesItsBaseAndIsListedAndSelected)
{
    CProcessSelectDlgModel dlg(3, kGroup3, names, processes);
    dlg.OnInitDialog(list);
    // The selected entry decides the type that the add dialog is opened with, so 21 is offered as
    // the base.
    dlg.TakeSelection(1); // "Отгрузка", offered as the base
    processes.answers.push_back({Process("O'2", "Отгрузка 'срочная'", 21)});
    dlg.OnCommand(ID_CATALOG_ADD, list);
    ASSERT_EQ(processes.asked.size(), 1u);
    EXPECT_EQ(processes.asked[0].grp, 3);
    EXPECT_EQ(processes.asked[0].type, 21);
    EXPECT_EQ(processes.asked[0].groupName, kGroup3);
    EXPECT_FALSE(processes.asked[0].retry);
    EXPECT_TRUE(prompt.shown.empty());

    // Quotes are doubled so the lookup matches the stored name, which keeps its quotes as they
    // were entered.
    const std::string type = Value("SELECT Type FROM ProdTypeOperate WHERE NameOperate = 'Отгрузка ''срочная'''");
    ASSERT_NE(type, "<none>");
    const std::string row = "FROM ProdTypeOperate WHERE Type = " + type;
    // Grp, Code and FullNameGrp come from the dialog and the group. Kind, NameGrp, NameTable,
    // NameScript and Color are copied from the base row of type 21.
    EXPECT_EQ(Value("SELECT Grp " + row), "3");
    EXPECT_EQ(Value("SELECT Code " + row), "O'2");
    EXPECT_EQ(Value("SELECT Kind " + row), "1");
    EXPECT_EQ(Value("SELECT NameGrp " + row), "Продажи");
    EXPECT_EQ(Value("SELECT FullNameGrp " + row), kGroup3);
    EXPECT_EQ(Value("SELECT NameTable " + row), "Operation_Document");
    EXPECT_EQ(Value("SELECT NameScript " + row), "ship.vbs");
    EXPECT_EQ(Value("SELECT Color " + row), "255");
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт", "Отгрузка", "Отгрузка 'срочная'", "Приход", "Приход товара"}));
    // The new entry sorts after "Отгрузка" because it begins with it and is longer, so the reread
    // list puts it at index 2 and selects it.
    EXPECT_EQ(list.selection, 2);
    EXPECT_EQ(dlg.m_strSelected, "Отгрузка 'срочная'");
    EXPECT_EQ(dlg.m_nType, std::stoi(type));
    EXPECT_EQ(dlg.m_dwSelected, Word(3, std::stoi(type)));

    // A kind chosen in the dialog replaces the base operation's.
    const struct {
        bool kindChoice;
        int moveKind;
        const char* kind;
    } kinds[] = {{false, 2, "1"}, {true, 2, "2"}, {true, 0, "0"}};
    for (const auto& k : kinds) {
        // Builds the codes "Kb2", "Kc2" and "Kc0", one distinct code per case, so each row can be
        // found again.
        const std::string code = std::string("K") + (k.kindChoice ? "c" : "b") + std::to_string(k.moveKind);
        processes.answers.push_back({Process(code, code, 21, k.kindChoice, k.moveKind)});
        dlg.OnCommand(ID_CATALOG_ADD, list);
        EXPECT_EQ(Value("SELECT Kind FROM ProdTypeOperate WHERE Code = '" + code + "'"), k.kind) << code;
        EXPECT_EQ(dlg.m_strSelected, code);
    }

    // Cancel adds nothing.
    const int rows = Count("ProdTypeOperate");
    // No answer is queued, so AskProcess returns Cancel.
    dlg.OnCommand(ID_CATALOG_ADD, list);
    EXPECT_EQ(Count("ProdTypeOperate"), rows);
}

TEST_P(SelectionDialogs, AnEmptyGroupsFirstOperationTakesTheGroupsNames)
{
    CProcessSelectDlgModel dlg(7, "Кадровый учёт", names, processes);
    dlg.OnInitDialog(list);
    processes.answers.push_back({Process("PR", "Приём на работу", -1)});
    dlg.OnCommand(ID_CATALOG_ADD, list);
    // Group 7 has no entry to select, so the dialog is opened with type 0.
    EXPECT_EQ(processes.asked.at(0).type, 0);
    EXPECT_TRUE(prompt.shown.empty());
    const std::string row = "FROM ProdTypeOperate WHERE Grp = 7";
    EXPECT_EQ(Value("SELECT COUNT(*) " + row), "1");
    EXPECT_EQ(Value("SELECT NameOperate " + row), "Приём на работу");
    EXPECT_EQ(Value("SELECT NameGrp " + row), "Кадры");
    EXPECT_EQ(Value("SELECT FullNameGrp " + row), "Кадровый учёт");
    // With no base row to copy from (base -1), Kind is stored as 0 and the table, script and
    // colour columns are stored as NULL.
    EXPECT_EQ(Value("SELECT Kind " + row), "0");
    EXPECT_EQ(Value("SELECT NameTable " + row), "NULL");
    EXPECT_EQ(Value("SELECT NameScript " + row), "NULL");
    EXPECT_EQ(Value("SELECT Color " + row), "NULL");
    EXPECT_EQ(list.items, (std::vector<std::string>{"Приём на работу"}));
    EXPECT_EQ(list.selection, 0);
    EXPECT_TRUE(dlg.OkEnabled());
    EXPECT_EQ(dlg.m_strSelected, "Приём на работу");
    EXPECT_EQ(dlg.m_dwSelected, Word(7, std::stoi(Value("SELECT Type " + row))));

    // A group with neither operations nor a row of its own: nothing can be
    // added, and that is said, not taken for success.
    kelm::test::ItemList orphanList;
    // Group 13 has an empty full name and no operations.
    CProcessSelectDlgModel orphan(13, "", names, processes);
    orphan.OnInitDialog(orphanList);
    processes.answers.push_back({Process("X", "Нигде", -1)});
    orphan.OnCommand(ID_CATALOG_ADD, orphanList);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM ProdTypeOperate WHERE Grp = 13"), "0");
    // The three askings are the first add in group 7, then in group 13 the failed try and its
    // retry, which finds the script empty and cancels.
    ASSERT_EQ(processes.asked.size(), 3u); // the failed try comes back, and is cancelled
    EXPECT_TRUE(processes.asked[2].retry);
    EXPECT_TRUE(orphanList.items.empty());
}

TEST_P(SelectionDialogs, AFailedInsertIsShownAndTheDialogComesBackWithItsValues)
{
    CProcessSelectDlgModel dlg(3, kGroup3, names, processes);
    dlg.OnInitDialog(list);
    const int rows = Count("ProdTypeOperate");

    // The database refuses, then the base operation goes while the dialog
    // is open: each failure is shown and the entered values come back.
    Refuse("ProdTypeOperate", "INSERT");
    processes.answers.push_back({Process("NV", "Новая", 22, true, 1)});
    processes.answers.push_back({Process("NV", "Новая", 23, true, 1), [this] {
                                     Allow("ProdTypeOperate", "INSERT");
                                     db->Exec("DELETE FROM ProdTypeOperate WHERE Type = 23");
                                 }});
    processes.answers.push_back({Process("NV", "Новая", 22, true, 1)});
    dlg.OnCommand(ID_CATALOG_ADD, list);
    EXPECT_EQ(prompt.shown.size(), 2u);
    for (const auto& shown : prompt.shown)
        EXPECT_EQ(shown.icon, MessageIcon::Error);
    ASSERT_EQ(processes.asked.size(), 3u);
    EXPECT_FALSE(processes.asked[0].retry);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(processes.asked[i].retry);
        EXPECT_EQ(processes.asked[i].shown.code, "NV");
        EXPECT_EQ(processes.asked[i].shown.name, "Новая");
        EXPECT_EQ(processes.asked[i].shown.moveKind, 1);
    }
    EXPECT_EQ(processes.asked[1].shown.baseType, 22);
    EXPECT_EQ(processes.asked[2].shown.baseType, 23);
    // The row count is unchanged because base 23 was deleted and one new row was added.
    EXPECT_EQ(Count("ProdTypeOperate"), rows); // one gone, one added
    // kindChoice with moveKind 1 stores Kind 1.
    EXPECT_EQ(Value("SELECT Kind FROM ProdTypeOperate WHERE Code = 'NV'"), "1");
    EXPECT_EQ(dlg.m_strSelected, "Новая");
}

TEST_P(SelectionDialogs, RenamingAnOperationKeepsItsNameAndSelectsTheFirstEntryBeginningWithIt)
{
    CProcessSelectDlgModel dlg(3, kGroup3, names, processes);
    dlg.OnInitDialog(list);
    dlg.TakeSelection(1); // "Отгрузка"
    names.answers.push_back({"Отгрузка 'по; счёту'", ""});
    dlg.OnCommand(ID_CATALOG_RENAME, list);
    ASSERT_EQ(names.asked.size(), 1u);
    EXPECT_EQ(names.asked[0].text, "Отгрузка");
    // Mode 7 is how an operation rename opens the name dialog, with the current name as its text.
    EXPECT_EQ(names.asked[0].mode, 7u);
    // The name is stored as entered, with its quotes and semicolon.
    EXPECT_EQ(Value("SELECT NameOperate FROM ProdTypeOperate WHERE Type = 21"), "Отгрузка 'по; счёту'");
    EXPECT_EQ(dlg.m_strSelected, "Отгрузка 'по; счёту'");
    EXPECT_EQ(dlg.m_nType, 21);

    // The new name begins "Приход", which sorts first, so that entry is the one selected.
    names.answers.push_back({"приход", ""});
    dlg.OnCommand(ID_CATALOG_RENAME, list);
    EXPECT_EQ(Value("SELECT NameOperate FROM ProdTypeOperate WHERE Type = 21"), "приход");
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт", "Приход", "приход", "Приход товара"}));
    // The search for "приход" ignores case, so the entry selected is "Приход", type 23, which
    // sorts before the renamed "приход" of type 21.
    EXPECT_EQ(list.selection, 1);
    EXPECT_EQ(dlg.m_strSelected, "Приход");
    EXPECT_EQ(dlg.m_nType, 23);

    // A failed rename is shown and leaves list and selection alone; Cancel changes nothing.
    Refuse("ProdTypeOperate", "UPDATE");
    names.answers.push_back({"Другое", ""});
    dlg.OnCommand(ID_CATALOG_RENAME, list);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт", "Приход", "приход", "Приход товара"}));
    EXPECT_EQ(dlg.m_nType, 23);
    Allow("ProdTypeOperate", "UPDATE");
    // No answer is queued, so the dialog is cancelled and type 23 keeps its name.
    dlg.OnCommand(ID_CATALOG_RENAME, list);
    EXPECT_EQ(Value("SELECT NameOperate FROM ProdTypeOperate WHERE Type = 23"), "Приход");
}

TEST_P(SelectionDialogs, DeletingAnOperationRemovesOnlyItsRow)
{
    CProcessSelectDlgModel dlg(3, kGroup3, names, processes);
    dlg.OnInitDialog(list);
    dlg.TakeSelection(2); // "Приход"
    const int rows = Count("ProdTypeOperate");

    // With nothing queued, the confirmation dialog cancels the delete.
    dlg.OnCommand(ID_CATALOG_DELETE, list); // cancelled
    EXPECT_EQ(Count("ProdTypeOperate"), rows);

    Refuse("ProdTypeOperate", "DELETE");
    names.answers.push_back({"", ""});
    // The refused delete shows one message and leaves the list with its four entries and the
    // selection on type 23.
    dlg.OnCommand(ID_CATALOG_DELETE, list);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(Count("ProdTypeOperate"), rows);
    EXPECT_EQ(list.items.size(), 4u);
    EXPECT_EQ(dlg.m_nType, 23);
    Allow("ProdTypeOperate", "DELETE");

    names.answers.push_back({"", ""});
    dlg.OnCommand(ID_CATALOG_DELETE, list);
    EXPECT_EQ(names.asked.back().text, "Приход");
    // Mode 8 is how the name dialog confirms an operation's delete. The answer's text does not
    // matter, only that OK was returned.
    EXPECT_EQ(names.asked.back().mode, 8u);
    EXPECT_EQ(Count("ProdTypeOperate"), rows - 1);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM ProdTypeOperate WHERE Type = 23"), "0");
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт", "Отгрузка", "Приход товара"}));
    // Once the selected row is gone, the selection falls to the first entry.
    EXPECT_EQ(dlg.m_strSelected, "акт");
    EXPECT_EQ(dlg.m_nType, 24);
}

TEST_P(SelectionDialogs, DocumentTypesListOnlyTheOperationsOnesNotInTheCatalogue)
{
    // The arguments are operation type 21 and group 3.
    CSelectDocDlgModel dlg(21, 3, names);
    dlg.OnInitDialog(list);
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт приёмки", "Накладная"}));
    // Numbers beyond 16 bits come back whole.
    EXPECT_EQ(list.data, (std::vector<std::uint32_t>{70021, 70020}));
    EXPECT_EQ(list.selection, 0);
    EXPECT_EQ(dlg.m_nTypeDoc, 70021);
    // OnSelChange updates m_nTypeDoc alone; m_strName is filled only by OnOK.
    dlg.OnSelChange(1);
    EXPECT_EQ(dlg.m_nTypeDoc, 70020);
    ASSERT_TRUE(dlg.OnOK(1));
    EXPECT_EQ(dlg.m_nTypeDoc, 70020);
    EXPECT_EQ(dlg.m_strName, "Накладная");

    // OK needs a chosen entry: without one the dialog stays open.
    CSelectDocDlgModel none(21, 3, names);
    // The shared `list` is filled again by this second model, which replaces the earlier entries.
    none.OnInitDialog(list);
    EXPECT_FALSE(none.OnOK(-1));
    EXPECT_EQ(none.m_strName, "");

    // Every document type filed: an empty list, OK greyed and refused.
    kelm::test::ItemList filedList;
    CSelectDocDlgModel filed(4, 3, names);
    filed.OnInitDialog(filedList);
    EXPECT_TRUE(filedList.items.empty());
    EXPECT_FALSE(filed.OkEnabled());
    // OnOK refuses index 0 because the list is empty, and m_nTypeDoc keeps 0.
    EXPECT_FALSE(filed.OnOK(0));
    EXPECT_EQ(filed.m_nTypeDoc, 0);
    filed.OnCommand(ID_CATALOG_RENAME, filedList);
    filed.OnCommand(ID_CATALOG_DELETE, filedList);
    EXPECT_TRUE(names.asked.empty());
}

TEST_P(SelectionDialogs, AnAddedDocumentTypeCopiesTheOperationsColumns)
{
    CSelectDocDlgModel dlg(21, 3, names);
    dlg.OnInitDialog(list);
    names.answers.push_back({"Акт 'сверки'", "Акт сверки; \"полный\""});
    dlg.OnCommand(ID_CATALOG_ADD, list);
    ASSERT_EQ(names.asked.size(), 1u);
    EXPECT_EQ(names.asked[0].text, "<null>");
    // Mode 3 is how the name dialog opens for a new document type, with no text.
    EXPECT_EQ(names.asked[0].mode, 3u);
    EXPECT_TRUE(prompt.shown.empty());

    const std::string typeDoc = Value("SELECT TypeDoc FROM ProdDocType WHERE NameDoc = 'Акт ''сверки'''");
    ASSERT_NE(typeDoc, "<none>");
    const std::string row = "FROM ProdDocType WHERE TypeDoc = " + typeDoc;
    // Type, Grp, NameOperate, NameTable and NameScript are copied from operation 21's row. NameDoc
    // and FullNameDoc come from the dialog.
    EXPECT_EQ(Value("SELECT Type " + row), "21");
    EXPECT_EQ(Value("SELECT Grp " + row), "3");
    EXPECT_EQ(Value("SELECT FullNameDoc " + row), "Акт сверки; \"полный\"");
    EXPECT_EQ(Value("SELECT NameOperate " + row), "Отгрузка");
    EXPECT_EQ(Value("SELECT NameTable " + row), "Operation_Document");
    EXPECT_EQ(Value("SELECT NameScript " + row), "ship.vbs");
    // "Акт 'сверки'" sorts before "акт приёмки" because, with case ignored, the two differ at the
    // fifth character, where the apostrophe has a lower code point than "п".
    EXPECT_EQ(list.items, (std::vector<std::string>{"Акт 'сверки'", "акт приёмки", "Накладная"}));
    EXPECT_EQ(list.selection, 0);
    EXPECT_EQ(dlg.m_nTypeDoc, std::stoi(typeDoc));
    ASSERT_TRUE(dlg.OnOK(0));
    EXPECT_EQ(dlg.m_strName, "Акт 'сверки'");

    // An operation without its catalogue row gives nothing to copy: the
    // failure is shown and the name dialog comes back.
    kelm::test::ItemList orphanList;
    // Operation 40 has no catalogue row to copy from.
    CSelectDocDlgModel orphan(40, 3, names);
    orphan.OnInitDialog(orphanList);
    const int rows = Count("ProdDocType");
    names.answers.push_back({"Сирота", ""});
    orphan.OnCommand(ID_CATALOG_ADD, orphanList);
    EXPECT_EQ(prompt.shown.size(), 1u);
    // The three askings are the first add, then the failed "Сирота" try and its retry, which finds
    // the script empty and cancels.
    EXPECT_EQ(names.asked.size(), 3u);
    EXPECT_EQ(Count("ProdDocType"), rows);

    // A refused insert is shown too, and the next try goes in.
    Refuse("ProdDocType", "INSERT");
    // The first answer's `before` does nothing, so this insert meets the refusal.
    names.answers.push_back({"Счёт", "", [] {}});
    names.answers.push_back({"Счёт", "Счёт на оплату", [this] { Allow("ProdDocType", "INSERT"); }});
    dlg.OnCommand(ID_CATALOG_ADD, list);
    // Two messages in total: one from the orphan and one from the refused insert.
    EXPECT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(Count("ProdDocType"), rows + 1);
    // m_strName keeps the last OK's name until OnOK runs again, while `list.selection` already
    // points at the new "Счёт" entry.
    EXPECT_EQ(dlg.m_strName, "Акт 'сверки'");
    ASSERT_TRUE(dlg.OnOK(list.selection));
    EXPECT_EQ(dlg.m_strName, "Счёт");
}

TEST_P(SelectionDialogs, RenamingAndDeletingADocumentTypeTouchOnlyItsRow)
{
    // Adds a MainDocMove row that refers to 70020, to show that deleting the document type does
    // not cascade to it.
    db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewTypeDoc, NewState) "
             "VALUES (3, 4, 70001, 3, 3, 70020, 1)");
    CSelectDocDlgModel dlg(21, 3, names);
    dlg.OnInitDialog(list);
    dlg.OnSelChange(1); // "Накладная"
    names.answers.push_back({"Накладная 'ТОРГ-12'", "Товарная накладная; форма"});
    dlg.OnCommand(ID_CATALOG_RENAME, list);
    EXPECT_EQ(names.asked.back().text, "Накладная");
    // Modes 4 and 5 are how the name dialog opens to rename and to confirm the delete of a
    // document type.
    EXPECT_EQ(names.asked.back().mode, 4u);
    EXPECT_EQ(Value("SELECT NameDoc FROM ProdDocType WHERE TypeDoc = 70020"), "Накладная 'ТОРГ-12'");
    EXPECT_EQ(Value("SELECT FullNameDoc FROM ProdDocType WHERE TypeDoc = 70020"), "Товарная накладная; форма");
    EXPECT_EQ(Value("SELECT NameDoc FROM ProdDocType WHERE TypeDoc = 70021"), "акт приёмки");
    // The renamed entry still sorts after "акт приёмки", so it stays selected at index 1.
    EXPECT_EQ(list.selection, 1);
    EXPECT_EQ(dlg.m_nTypeDoc, 70020);

    const int rows = Count("ProdDocType");
    names.answers.push_back({"", ""});
    dlg.OnCommand(ID_CATALOG_DELETE, list);
    EXPECT_EQ(names.asked.back().text, "Накладная 'ТОРГ-12'");
    EXPECT_EQ(names.asked.back().mode, 5u);
    EXPECT_EQ(Count("ProdDocType"), rows - 1);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM ProdDocType WHERE TypeDoc = 70020"), "0");
    // References elsewhere stay.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM MainDocMove WHERE NewTypeDoc = 70020"), "1");
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт приёмки"}));
    // After the delete, the selection falls to the remaining entry, 70021.
    EXPECT_EQ(dlg.m_nTypeDoc, 70021);

    // Failures are shown and leave the list as it was.
    Refuse("ProdDocType", "UPDATE");
    Refuse("ProdDocType", "DELETE");
    names.answers.push_back({"Другое", ""});
    dlg.OnCommand(ID_CATALOG_RENAME, list);
    names.answers.push_back({"", ""});
    dlg.OnCommand(ID_CATALOG_DELETE, list);
    // One message for the refused rename and one for the refused delete.
    EXPECT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(Value("SELECT NameDoc FROM ProdDocType WHERE TypeDoc = 70021"), "акт приёмки");
    EXPECT_EQ(list.items, (std::vector<std::string>{"акт приёмки"}));
}

TEST_P(SelectionDialogs, ReadOnlyModeGreysAndRefusesTheCatalogueEdits)
{
    CProcessSelectDlgModel processDlg(3, kGroup3, names, processes);
    kelm::test::ItemList processList;
    processDlg.OnInitDialog(processList);
    CSelectDocDlgModel docDlg(21, 3, names);
    docDlg.OnInitDialog(list);
    const int operations = Count("ProdTypeOperate"), documents = Count("ProdDocType");
    // The flag is set only after both models are filled, so their lists hold data when the
    // commands are refused.
    g_bReadOnlyMode = TRUE;

    struct Dialog {
        std::function<bool(int)> enabled;
        std::function<void(int)> run;
    };
    const Dialog dialogs[] = {
        {[&](int id) { return processDlg.CommandEnabled(id); }, [&](int id) { processDlg.OnCommand(id, processList); }},
        {[&](int id) { return docDlg.CommandEnabled(id); }, [&](int id) { docDlg.OnCommand(id, list); }},
    };
    for (const Dialog& dialog : dialogs) {
        for (int id : {ID_CATALOG_ADD, ID_CATALOG_RENAME, ID_CATALOG_DELETE}) {
            EXPECT_FALSE(dialog.enabled(id)) << id;
            // An answer is queued before each refused command so that any asking would succeed and
            // show up in `asked`. The queues are cleared afterwards so that leftovers cannot
            // answer a later command.
            names.answers.push_back({"Х", "Х"});
            processes.answers.push_back({Process("X", "Х", 21)});
            dialog.run(id);
            names.answers.clear();
            processes.answers.clear();
        }
        EXPECT_TRUE(dialog.enabled(ID_CATALOG_REREAD));
        dialog.run(ID_CATALOG_REREAD);
    }
    EXPECT_TRUE(names.asked.empty());
    EXPECT_TRUE(processes.asked.empty());
    // Six messages: one for each of the three refused commands in each of the two dialogs. The
    // reread shows none.
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>(6, kReadOnlyCatalogMessage));
    EXPECT_EQ(Count("ProdTypeOperate"), operations);
    EXPECT_EQ(Count("ProdDocType"), documents);
    EXPECT_EQ(processList.items.size(), 4u);
    EXPECT_EQ(list.items.size(), 2u);
}

// The name generator puts the engine's name into each test's name.
INSTANTIATE_TEST_SUITE_P(Engines, SelectionDialogs,
                         ::testing::Values(kelm::test::Engine::SQLite, kelm::test::Engine::PostgreSQL),
                         [](const auto& info) { return kelm::test::EngineName(info.param); });

} // namespace
