// The process tree's catalogue commands on a real catalogue, without a
// display: adding, renaming and deleting groups, processes and document
// types, what each leaves in the tables and in the tree, the refusals of
// read-only mode and of an open label editor, and the Edit menu's state.
#include "editor/dialogs/core/createstate.h"
#include "editor/trees/core/processtree.h"

#include "tests/editor/processtreetest.h"
#include "tests/editor/recorder.h"
#include "tests/editor/scripted_tree_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>

using namespace tarnwick;

namespace {

// Stands in for the tree's host. It records every call so tests can check what the tree asked for,
// and answers yes/no questions from a queue. Closing a chart always succeeds, and opening a chart
// file yields nothing.
struct ScriptedHost : ITreeHost {
    void OpenDiagram(std::int32_t key, const std::string& title) override { opened.emplace_back(key, title); }
    bool CloseDiagram(std::int32_t) override { return true; }
    std::unique_ptr<IOpenedChart> OpenChartFile() override { return nullptr; }
    // The question is recorded before the hook runs and before an answer is taken, so it is
    // counted even when the queue is empty. An empty queue fails the test and answers no, so a
    // question nobody expected can never go on to delete anything.
    bool AskYesNo(const std::string& question) override
    {
        questions.push_back(question);
        if (whileAsking)
            whileAsking();
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << question;
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void DiscardDiagram(std::int32_t key) override { discarded.push_back(key); }
    void RetitleDiagram(std::int32_t key, const std::string& title) override { retitled.emplace_back(key, title); }

    // Consumed front first, one answer per question.
    std::deque<bool> answers;
    // Runs while a question is up, letting a test change the tree's state, such as opening a label
    // editor, before the answer returns.
    std::function<void()> whileAsking;
    std::vector<std::string> questions;
    std::vector<std::pair<std::int32_t, std::string>> opened;
    std::vector<std::int32_t> discarded;
    std::vector<std::pair<std::int32_t, std::string>> retitled;
};

// The rows of a chart in the five tables a document-type delete empties.
struct ChartRows {
    long actions, moves, states, graphics, docTypes;
    bool operator==(const ChartRows&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ChartRows& r)
{
    return out << "{actions " << r.actions << ", moves " << r.moves << ", states " << r.states << ", graphics "
               << r.graphics << ", docTypes " << r.docTypes << "}";
}

// Each case runs once per engine; the base builds the catalogue database and the tree over a
// ScriptedHost, which tests reach as host.
class TreeEditing : public kelm::test::ProcessTreeTest<ScriptedHost> {
protected:
    TreeEditing() : ProcessTreeTest("treeedit") {}

    // The base SetUp may skip the case (no PostgreSQL) or fail fatally, and the tree must not be
    // touched then. The scripted dialogs are installed before FillTree, so every command of the
    // case goes through them.
    void SetUp() override
    {
        ProcessTreeTest::SetUp();
        if (!Started())
            return;
        tree->SetDialogs(&dialogs);
        ASSERT_TRUE(tree->FillTree());
    }

    // Reads the first column of the first row as a long; the statement must return a row.
    long Count(const std::string& sql)
    {
        ado::_RecordsetPtr rs = app->m_pConnection->Execute(sql);
        return rs->GetCollect(0L).ToLong();
    }
    std::string Text(const std::string& sql)
    {
        ado::_RecordsetPtr rs = app->m_pConnection->Execute(sql);
        return rs->IsEOF() ? "<none>" : rs->GetCollect(0L).ToString();
    }
    // MainDocGraphic keys its rows by the column Type, the other four tables by TypeDoc; all five
    // are counted for the same document-type key.
    ChartRows Rows(std::int32_t typeDoc)
    {
        const std::string key = std::to_string(typeDoc);
        return {Count("SELECT COUNT(*) FROM MainDocAction WHERE TypeDoc = " + key),
                Count("SELECT COUNT(*) FROM MainDocMove WHERE TypeDoc = " + key),
                Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = " + key),
                Count("SELECT COUNT(*) FROM MainDocGraphic WHERE Type = " + key),
                Count("SELECT COUNT(*) FROM MainDocType WHERE TypeDoc = " + key)};
    }
    // Row counts of every catalogue table the tree may touch.
    std::map<std::string, long> Catalogue()
    {
        // Counts taken before and after an operation prove that it added or removed no row in any
        // of these tables.
        std::map<std::string, long> counts;
        for (const char* table : {"MainGroupOperate", "ProdGroupOperate", "MainTypeOperate", "ProdDocType",
                                  "MainDocType", "MainDocState", "MainDocMove", "MainDocAction", "MainDocGraphic"})
            counts[table] = Count(std::string("SELECT COUNT(*) FROM ") + table);
        return counts;
    }

    TreeItem Sales()
    {
        // Groups read their processes only when expanded, so the group is expanded here before its
        // processes are looked up.
        const TreeItem sales = Group("Продажи и расчёты");
        tree->OnItemExpanding(sales);
        return sales;
    }
    TreeItem OrderProcess() { return Child(Sales(), "Оформление заказа"); }
    TreeItem OrderDoc() { return Child(OrderProcess(), "Заказ"); }

    kelm::test::RecordingPrompt prompt;
    kelm::test::ScriptedTreeDialogs dialogs;
};

// The extra ProdGroupOperate row gives the selection dialog a second group to offer besides 9.
TEST_P(TreeEditing, AddingGroupsInsertsARowForEachAndRereadsTheTree)
{
    db->Exec("INSERT INTO ProdGroupOperate(Grp, NameGrp, FullNameGrp) VALUES (11, 'Новая', 'Новая группа')");
    const TreeItem oldSales = Group("Продажи и расчёты");

    // Cancel adds nothing and keeps the items.
    items.SelectItem(Root());
    // The dialog has no scripted groups yet, so it answers as a cancel: the table keeps its 3 rows
    // and no reread invalidates the old items.
    EXPECT_TRUE(tree->OnCommand(ID_TREE_ADD_GROUP));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainGroupOperate"), 3);
    EXPECT_TRUE(items.IsValid(oldSales));

    // Either command id, and a group as the selection instead of the data source, reach the same
    // dialog; each call is recorded, hence two SelectGroups below.
    dialogs.groups = std::vector<std::int16_t>{9, 11};
    items.SelectItem(Group("Кадровый учёт"));
    EXPECT_TRUE(tree->OnCommand(ID_ADD_GROUP));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainGroupOperate WHERE Grp IN (9, 11)"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainGroupOperate"), 5);
    // Reread: the old items are gone, the new groups are shown with their names.
    EXPECT_FALSE(items.IsValid(oldSales));
    EXPECT_EQ(items.GetChildren(Root()).size(), 5u);
    EXPECT_EQ(items.GetItemData(Group("Архивные операции")), 9);
    EXPECT_EQ(items.GetItemData(Group("Новая группа")), 11);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"SelectGroups", "SelectGroups"}));
}

// Rows are inserted one at a time in the order chosen, and a failure stops the loop without
// undoing earlier rows. Here 9 is stored, 3 fails as a duplicate and shows one error, and 11 is
// never inserted.
TEST_P(TreeEditing, AGroupThatFailsLeavesTheGroupsAddedBeforeItAndShowsTheError)
{
    db->Exec("INSERT INTO ProdGroupOperate(Grp, NameGrp, FullNameGrp) VALUES (11, 'Новая', 'Новая группа')");
    // Group 3 is there already: its row fails, 9 before it stays, 11 after it is never tried.
    dialogs.groups = std::vector<std::int16_t>{9, 3, 11};
    items.SelectItem(Root());
    tree->OnCommand(ID_ADD_GROUP);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainGroupOperate WHERE Grp = 9"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainGroupOperate WHERE Grp = 11"), 0);
    EXPECT_NE(Group("Архивные операции"), 0u);
    EXPECT_EQ(Group("Новая группа"), 0u);
}

// The name carries a quote and a statement tail. It must come back byte for byte from NameOperate,
// which shows it is stored as data rather than spliced into SQL text.
TEST_P(TreeEditing, AProcessGoesUnderItsGroupWithItsPackedWordAndQuotedName)
{
    const std::string name = "Отгрузка 'срочная'; DROP TABLE MainTypeOperate";
    // From a process: the dialog is asked for its group; the group's
    // processes are read before the new one is added, so none shows twice.
    const TreeItem store = Group("Складской учёт");
    ASSERT_TRUE(items.GetChildren(store).empty());
    tree->OnItemExpanding(store);
    items.SelectItem(Child(store, "Приёмка товара"));
    // PackProcessWord puts the group in the low 16 bits and the process type in the high 16. The
    // item data checked below is 5 | (2 << 16) = 131077.
    dialogs.process = kelm::test::ScriptedTreeDialogs::Process{PackProcessWord(5, 2), name};
    // Selecting a process makes the tree ask the dialog about that process's group, recorded as
    // the pair (5, group name).
    EXPECT_TRUE(tree->OnCommand(ID_ADD_PROCESS));
    ASSERT_EQ(dialogs.processAskedFor.size(), 1u);
    EXPECT_EQ(dialogs.processAskedFor[0], std::make_pair(std::int16_t{5}, std::string("Складской учёт")));
    EXPECT_EQ(Text("SELECT NameOperate FROM MainTypeOperate WHERE Grp = 5 AND Type = 2"), name);
    EXPECT_EQ(Texts(store), (std::vector<std::string>{"Приёмка товара", name}));
    const TreeItem added = Child(store, name);
    EXPECT_EQ(items.GetItemImage(added), IMAGE_PROCESS);
    EXPECT_EQ(items.GetItemData(added), 5 | (2 << 16));
    EXPECT_TRUE(items.IsExpanded(store));

    // A group without processes, never expanded, gets its first and opens.
    const TreeItem staff = Group("Кадровый учёт");
    items.SelectItem(staff);
    // A negative type such as -2 survives the packing and reads back unchanged from the item data.
    dialogs.process = kelm::test::ScriptedTreeDialogs::Process{PackProcessWord(7, -2), "Приём на работу"};
    EXPECT_TRUE(tree->OnCommand(ID_TREE_ADD_PROCESS));
    EXPECT_EQ(Texts(staff), (std::vector<std::string>{"Приём на работу"}));
    EXPECT_EQ(items.GetItemData(Child(staff, "Приём на работу")), PackProcessWord(7, -2));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainTypeOperate WHERE Grp = 7 AND Type = -2"), 1);
    EXPECT_TRUE(items.IsExpanded(staff));

    // A process that is there already fails: shown, and nothing is added to the tree.
    items.SelectItem(staff);
    tree->OnCommand(ID_ADD_PROCESS);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(Texts(staff).size(), 1u);

    // An answer for another group files the process under that group:
    // once with the group's other processes when it was not read yet, once
    // as the last of a read group.
    const TreeItem sales = Group("Продажи и расчёты");
    ASSERT_TRUE(items.GetChildren(sales).empty());
    // The dialog answers with group 3 while a group-7 item is selected, so both processes land
    // under the unread sales group. The first add reads the group's processes from the table, new
    // one included (three items). The second is appended after them, making four with "Предоплата"
    // last.
    for (const auto& [type, processName] : {std::pair<std::int16_t, const char*>{6, "Возврат"}, {7, "Предоплата"}}) {
        items.SelectItem(staff);
        dialogs.process = kelm::test::ScriptedTreeDialogs::Process{PackProcessWord(3, type), processName};
        tree->OnCommand(ID_ADD_PROCESS);
    }
    EXPECT_EQ(Texts(staff), (std::vector<std::string>{"Приём на работу"}));
    std::vector<std::string> salesTexts = Texts(sales);
    ASSERT_EQ(salesTexts.size(), 4u);
    EXPECT_EQ(salesTexts.back(), "Предоплата");
    std::sort(salesTexts.begin(), salesTexts.end());
    EXPECT_EQ(salesTexts, (std::vector<std::string>{"Возврат", "Выставление счёта", "Оформление заказа", "Предоплата"}));
    EXPECT_TRUE(items.IsExpanded(sales));

    // Cancel, and a document type or the data source as the selection, add nothing.
    dialogs.process.reset();
    items.SelectItem(staff);
    tree->OnCommand(ID_ADD_PROCESS);
    const std::size_t asked = dialogs.calls.size();
    for (TreeItem other : {OrderDoc(), Root()}) {
        items.SelectItem(other);
        tree->OnCommand(ID_ADD_PROCESS);
    }
    EXPECT_EQ(dialogs.calls.size(), asked);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainTypeOperate"), 7);
}

// 70003 is above 65535, so the key is checked to survive beyond 16 bits; the new row is filed
// under group 3, operation 4.
TEST_P(TreeEditing, ADocumentTypeIsAddedAsARowAndAnItemUnderItsProcess)
{
    // Numbered beyond 16 bits, filed by the catalogue under group 3, operation 4.
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70003, 4, 3, 'Акт')");
    // From a document type: the dialog is asked for its process.
    items.SelectItem(OrderDoc());
    dialogs.document = kelm::test::ScriptedTreeDialogs::Document{70003, "Акт"};
    EXPECT_TRUE(tree->OnCommand(ID_ADD_DOCUMENT));
    ASSERT_EQ(dialogs.documentAskedFor.size(), 1u);
    // The dialog is asked with (process type, group) taken from the selected document's process:
    // (4, 3).
    EXPECT_EQ(dialogs.documentAskedFor[0], std::make_pair(std::int16_t{4}, std::int16_t{3}));
    EXPECT_EQ(Text("SELECT Grp FROM MainDocType WHERE TypeDoc = 70003"), "3");
    EXPECT_EQ(Text("SELECT Type FROM MainDocType WHERE TypeDoc = 70003"), "4");
    const TreeItem process = OrderProcess();
    // The new item is appended after the existing "Заказ", and the process is expanded so it
    // shows.
    EXPECT_EQ(Texts(process), (std::vector<std::string>{"Заказ", "Акт"}));
    const TreeItem act = Child(process, "Акт");
    EXPECT_EQ(items.GetItemImage(act), IMAGE_DOCUMENT);
    EXPECT_EQ(items.GetItemData(act), 70003);
    EXPECT_TRUE(items.IsExpanded(process));
    // The tree read from the tables agrees.
    tree->OnCommand(ID_REREAD_PROCESS_TREE);
    // After a reread the order may differ, so the names are compared sorted.
    std::vector<std::string> reread = Texts(OrderProcess());
    std::sort(reread.begin(), reread.end());
    EXPECT_EQ(reread, (std::vector<std::string>{"Акт", "Заказ"}));

    // A document type in the chart tables already fails and adds no item.
    items.SelectItem(OrderProcess());
    // 70001 already has rows in the chart tables; the insert fails, one error is shown and no item
    // is added.
    dialogs.document = kelm::test::ScriptedTreeDialogs::Document{70001, "Заказ"};
    tree->OnCommand(ID_TREE_ADD_DOCUMENT);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(Texts(OrderProcess()).size(), 2u);
    // From a group nothing is asked.
    items.SelectItem(Sales());
    tree->OnCommand(ID_ADD_DOCUMENT);
    EXPECT_EQ(dialogs.documentAskedFor.size(), 2u);
}

// Each kind stores its label in a different table. A group goes to FullNameGrp, a process to
// NameOperate, and a document type to both NameDoc and FullNameDoc. Only the document type's open
// chart is retitled, under its key 70001.
TEST_P(TreeEditing, RenamesStoreQuotesAndCyrillicByKindAndRetitleOnlyADocumentTypesChart)
{
    const std::string name = "Имя 'в кавычках'; --";
    struct Case {
        std::function<TreeItem()> item;
        std::vector<std::string> stored; // statements reading the stored name
        bool retitles;
    };
    // Taken before the group's label changes.
    const TreeItem sales = Sales(), process = OrderProcess(), doc = OrderDoc();
    const Case cases[] = {
        {[&] { return sales; }, {"SELECT FullNameGrp FROM ProdGroupOperate WHERE Grp = 3"}, false},
        {[&] { return process; }, {"SELECT NameOperate FROM MainTypeOperate WHERE Grp = 3 AND Type = 4"}, false},
        {[&] { return doc; },
         {"SELECT NameDoc FROM ProdDocType WHERE TypeDoc = 70001",
          "SELECT FullNameDoc FROM ProdDocType WHERE TypeDoc = 70001"},
         true},
    };
    for (const Case& c : cases) {
        host.retitled.clear();
        const TreeItem item = c.item();
        const auto before = Catalogue();
        EXPECT_TRUE(tree->OnEndLabelEdit(item, name, false));
        EXPECT_EQ(items.GetItemText(item), name);
        for (const std::string& sql : c.stored)
            EXPECT_EQ(Text(sql), name) << sql;
        // A rename only updates a row, so every table keeps its row count.
        EXPECT_EQ(Catalogue(), before);
        if (c.retitles)
            EXPECT_EQ(host.retitled, (std::vector<std::pair<std::int32_t, std::string>>{{70001, name}}));
        else
            EXPECT_TRUE(host.retitled.empty());
        // Cancelled: nothing stored.
        EXPECT_FALSE(tree->OnEndLabelEdit(item, "Отменено", true));
        EXPECT_EQ(items.GetItemText(item), name);
    }
    // Renamed names survive a reread.
    tree->OnCommand(ID_TREE_REREAD);
    EXPECT_NE(Group(name), 0u);
    EXPECT_TRUE(prompt.shown.empty());
    // The data source has nothing to store.
    EXPECT_FALSE(tree->OnEndLabelEdit(Root(), name, false));
}

// An empty name, or one made only of spaces and tabs, is refused for every kind. The label stays,
// both document-name columns keep their values, no chart is retitled and no message is shown.
// COALESCE lets a NULL column compare as "<null>".
TEST_P(TreeEditing, AnEditLeftEmptyOrBlankKeepsTheOldNameInTheRowsAndTheTree)
{
    struct Case {
        std::function<TreeItem()> item;
        std::string label;
        std::vector<std::string> stored; // statements reading the stored name
    };
    const TreeItem sales = Sales(), process = OrderProcess(), doc = OrderDoc();
    const std::vector<std::string> groupName{
        "SELECT COALESCE(FullNameGrp, '<null>') FROM ProdGroupOperate WHERE Grp = 3"};
    const std::vector<std::string> processName{
        "SELECT COALESCE(NameOperate, '<null>') FROM MainTypeOperate WHERE Grp = 3 AND Type = 4"};
    const std::vector<std::string> docName{
        "SELECT COALESCE(NameDoc, '<null>') FROM ProdDocType WHERE TypeDoc = 70001",
        "SELECT COALESCE(FullNameDoc, '<null>') FROM ProdDocType WHERE TypeDoc = 70001"};
    const Case cases[] = {
        {[&] { return sales; }, "Продажи и расчёты", groupName},
        {[&] { return process; }, "Оформление заказа", processName},
        {[&] { return doc; }, "Заказ", docName},
    };
    for (const Case& c : cases) {
        for (const std::string& text : {std::string(), std::string("   "), std::string(" \t ")}) {
            SCOPED_TRACE(c.label + " <- '" + text + "'");
            std::vector<std::string> before;
            for (const std::string& sql : c.stored)
                before.push_back(Text(sql));
            EXPECT_FALSE(tree->OnEndLabelEdit(c.item(), text, false));
            EXPECT_EQ(items.GetItemText(c.item()), c.label);
            for (std::size_t i = 0; i < c.stored.size(); ++i)
                EXPECT_EQ(Text(c.stored[i]), before[i]) << c.stored[i];
        }
    }
    EXPECT_TRUE(host.retitled.empty());
    EXPECT_TRUE(prompt.shown.empty());
    // The names read back from the tables are the old ones.
    tree->OnCommand(ID_TREE_REREAD);
    EXPECT_NE(Group("Продажи и расчёты"), 0u);
    EXPECT_NE(OrderDoc(), 0u);
    // A name with blanks around a word is a name.
    EXPECT_TRUE(tree->OnEndLabelEdit(OrderDoc(), " Заказ 2 ", false));
    EXPECT_EQ(Text(docName[0]), " Заказ 2 ");
}

// Two failures, each with its own message. For a document row deleted under the tree, the update
// finds nothing, so the label stays and no chart is retitled. A dropped table makes the process
// update raise a database error. Together they account for the two shown messages.
TEST_P(TreeEditing, AFailedRenameKeepsTheLabelAndSaysWhy)
{
    const TreeItem process = OrderProcess();
    const TreeItem doc = OrderDoc();
    // A row that went meanwhile: nothing was stored, so the label stays.
    db->Exec("DELETE FROM ProdDocType WHERE TypeDoc = 70001");
    EXPECT_FALSE(tree->OnEndLabelEdit(doc, "Новый заказ", false));
    EXPECT_EQ(items.GetItemText(doc), "Заказ");
    EXPECT_TRUE(host.retitled.empty());
    // A database error is shown.
    db->Exec("DROP TABLE MainTypeOperate");
    EXPECT_FALSE(tree->OnEndLabelEdit(process, "Новый процесс", false));
    EXPECT_EQ(items.GetItemText(process), "Оформление заказа");
    EXPECT_EQ(prompt.shown.size(), 2u);
}

// In the fixture, 70001 has 3 actions, 4 moves, 3 states, 1 graphic and 1 document row. The delete
// empties exactly these for 70001. It leaves 70002, the groups, the processes and the ProdDocType
// name row untouched, removes the item, and has the host discard the chart.
TEST_P(TreeEditing, DeletingADocumentTypeRemovesItsChartRowsAloneAndClosesItsChartAfterTheCommit)
{
    const ChartRows other = Rows(70002);
    EXPECT_EQ(Rows(70001), (ChartRows{3, 4, 3, 1, 1}));
    const long groups = Count("SELECT COUNT(*) FROM MainGroupOperate");
    const long processes = Count("SELECT COUNT(*) FROM MainTypeOperate");
    const long docTypes = Count("SELECT COUNT(*) FROM ProdDocType");
    const TreeItem doc = OrderDoc();
    items.SelectItem(doc);
    host.answers = {true};
    EXPECT_TRUE(tree->OnCommand(ID_DELETE_DOCUMENT));
    // The question text is compared exactly, including the line break before the kind of item.
    EXPECT_EQ(host.questions, (std::vector<std::string>{"Вы уверены, что хотите удалить \nдокумент: Заказ"}));
    EXPECT_EQ(Rows(70001), (ChartRows{0, 0, 0, 0, 0}));
    EXPECT_EQ(Rows(70002), other);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainGroupOperate"), groups);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MainTypeOperate"), processes);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProdDocType"), docTypes);
    EXPECT_FALSE(items.IsValid(doc));
    EXPECT_EQ(host.discarded, (std::vector<std::int32_t>{70001}));
    EXPECT_TRUE(prompt.shown.empty());
    // Nothing comes back on a reread.
    tree->OnCommand(ID_TREE_REREAD);
    EXPECT_EQ(OrderDoc(), 0u);
}

// A trigger makes deleting from MainDocState fail partway through the five tables. Every table is
// left as before, so the deletes run in one transaction that is rolled back. The message carries
// the database's own text "refused". The item stays and no chart is discarded.
TEST_P(TreeEditing, AFailureInTheMiddleOfADocumentTypeDeleteLeavesAllFiveTablesAndTheChart)
{
    // PostgreSQL needs a trigger function and drops a trigger by naming its table; SQLite raises
    // from the trigger body and drops it by name alone.
    if (GetParam() == kelm::test::Engine::PostgreSQL) {
        db->Exec("CREATE FUNCTION refuse_state_delete() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; "
                 "END $$ LANGUAGE plpgsql");
        db->Exec("CREATE TRIGGER refuse_state_delete BEFORE DELETE ON MainDocState FOR EACH ROW EXECUTE FUNCTION "
                 "refuse_state_delete()");
    } else {
        db->Exec("CREATE TRIGGER refuse_state_delete BEFORE DELETE ON MainDocState BEGIN SELECT RAISE(ABORT, "
                 "'refused'); END");
    }
    const auto before = Catalogue();
    const TreeItem doc = OrderDoc();
    items.SelectItem(doc);
    host.answers = {true};
    tree->OnCommand(ID_TREE_DELETE);
    EXPECT_EQ(Catalogue(), before);
    EXPECT_EQ(Rows(70001), (ChartRows{3, 4, 3, 1, 1}));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.find("refused"), std::string::npos) << prompt.shown[0].text;
    EXPECT_TRUE(items.IsValid(doc));
    EXPECT_TRUE(host.discarded.empty());
    // The connection is usable afterwards: no transaction was left open.
    db->Exec("DROP TRIGGER refuse_state_delete" +
             std::string(GetParam() == kelm::test::Engine::PostgreSQL ? " ON MainDocState" : ""));
    // After the trigger is gone the same delete succeeds on the same connection, which fails if
    // the earlier transaction was left open.
    host.answers = {true};
    tree->OnCommand(ID_TREE_DELETE);
    EXPECT_EQ(Rows(70001), (ChartRows{0, 0, 0, 0, 0}));
}

// A process delete and a group delete each remove only their own row. The rows under them stay,
// including every chart row of 70001. A "no" answer changes nothing.
TEST_P(TreeEditing, GroupsAndProcessesGoAloneAndNoAnswerDeletesNothing)
{
    struct Case {
        std::function<TreeItem()> item;
        int command;
        std::string question;
        std::string gone; // counts the deleted row
    };
    const Case cases[] = {
        {[&] { return OrderProcess(); }, ID_DELETE_PROCESS, "Вы уверены, что хотите удалить \nпроцесс: Оформление заказа",
         "SELECT COUNT(*) FROM MainTypeOperate WHERE Grp = 3 AND Type = 4"},
        {[&] { return Sales(); }, ID_DELETE_GROUP, "Вы уверены, что хотите удалить \nгруппу: Продажи и расчёты",
         "SELECT COUNT(*) FROM MainGroupOperate WHERE Grp = 3"},
    };
    for (const Case& c : cases) {
        const TreeItem item = c.item();
        items.SelectItem(item);
        auto before = Catalogue();
        // No: nothing changes.
        host.questions.clear();
        host.answers = {false};
        // The command id for each kind is used for the "no" round and the context-menu delete for
        // the "yes" round; both reach the same question.
        tree->OnCommand(c.command);
        EXPECT_EQ(host.questions, (std::vector<std::string>{c.question}));
        EXPECT_EQ(Catalogue(), before);
        EXPECT_TRUE(items.IsValid(item));
        // Yes: its own row alone goes; the rows under it stay.
        host.answers = {true};
        tree->OnCommand(ID_TREE_DELETE);
        EXPECT_EQ(Count(c.gone), 0);
        const std::string table = c.command == ID_DELETE_GROUP ? "MainGroupOperate" : "MainTypeOperate";
        // Exactly one row fewer in the deleting kind's table, and all other counts equal.
        --before[table];
        EXPECT_EQ(Catalogue(), before);
        EXPECT_FALSE(items.IsValid(item));
    }
    EXPECT_TRUE(host.discarded.empty());
    EXPECT_EQ(Rows(70001), (ChartRows{3, 4, 3, 1, 1}));
    // The data source has no delete.
    host.questions.clear();
    // The data source has no delete, so no question is asked.
    items.SelectItem(Root());
    tree->OnCommand(ID_TREE_DELETE);
    EXPECT_TRUE(host.questions.empty());
}

// With the global read-only flag set, every add, delete and rename is refused. This holds from the
// Edit menu, the context menu, and Del or F2, which map to the context menu's delete and rename.
// Dialogs and yes answers are scripted, so a command that failed to refuse would go on to change
// the tables and fail the final comparison.
TEST_P(TreeEditing, ReadOnlyModeRefusesEveryEditByMenuContextMenuAndKeys)
{
    g_bReadOnlyMode = TRUE;
    dialogs.groups = std::vector<std::int16_t>{9};
    dialogs.process = kelm::test::ScriptedTreeDialogs::Process{PackProcessWord(3, 9), "Новый"};
    dialogs.document = kelm::test::ScriptedTreeDialogs::Document{70002, "Счёт"};
    host.answers = {true, true, true, true, true, true, true, true};
    const auto before = Catalogue();
    struct Case {
        std::function<TreeItem()> item;
        int command;
    };
    const Case cases[] = {
        // The Edit menu.
        {[&] { return Root(); }, ID_ADD_GROUP},
        {[&] { return Sales(); }, ID_DELETE_GROUP},
        {[&] { return Sales(); }, ID_RENAME_GROUP},
        {[&] { return Sales(); }, ID_ADD_PROCESS},
        {[&] { return OrderProcess(); }, ID_DELETE_PROCESS},
        {[&] { return OrderProcess(); }, ID_RENAME_PROCESS},
        {[&] { return OrderProcess(); }, ID_ADD_DOCUMENT},
        {[&] { return OrderDoc(); }, ID_DELETE_DOCUMENT},
        {[&] { return OrderDoc(); }, ID_RENAME_DOCUMENT},
        // The context menu; Del and F2 are its delete and rename.
        {[&] { return Root(); }, ID_TREE_ADD_GROUP},
        {[&] { return Sales(); }, ID_TREE_ADD_PROCESS},
        {[&] { return OrderProcess(); }, ID_TREE_ADD_DOCUMENT},
        {[&] { return OrderDoc(); }, ID_TREE_DELETE},
        {[&] { return Sales(); }, ID_TREE_DELETE},
        {[&] { return OrderProcess(); }, ID_TREE_RENAME},
    };
    for (const Case& c : cases) {
        prompt.shown.clear();
        items.SelectItem(c.item());
        // Each command is still handled and shows the read-only message exactly once; a rename
        // opens no label editor.
        EXPECT_TRUE(tree->OnCommand(c.command));
        EXPECT_EQ(prompt.Texts(), (std::vector<std::string>{kReadOnlyCatalogMessage})) << c.command;
        EXPECT_FALSE(items.IsEditingLabel()) << c.command;
    }
    // A label edit that ends anyway stores nothing.
    EXPECT_FALSE(tree->OnEndLabelEdit(OrderDoc(), "Новое имя", false));
    EXPECT_EQ(items.GetItemText(OrderDoc()), "Заказ");
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(Catalogue(), before);
    EXPECT_EQ(Text("SELECT NameDoc FROM ProdDocType WHERE TypeDoc = 70001"), "Заказ");

    // The properties still show.
    items.SelectItem(OrderProcess());
    // Showing properties is not an edit, so it still works in read-only mode.
    EXPECT_TRUE(tree->OnCommand(ID_SHOW_PROPERTIES));
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"ShowProcessProperties"}));
}

// While a label editor is open, delete commands return before asking anything.
TEST_P(TreeEditing, DelDuringALabelEditDoesNothing)
{
    const auto before = Catalogue();
    const TreeItem doc = OrderDoc();
    items.SelectItem(doc);
    items.EditLabel(doc);
    for (int id : {ID_TREE_DELETE, ID_DELETE_DOCUMENT})
        tree->OnCommand(id);
    EXPECT_TRUE(host.questions.empty());
    items.EndEditing();

    // An editor that opens while the question is up stops the delete too.
    host.answers = {true};
    // The editor opens while the question is up, so even a yes answer must leave the rows, the
    // item and the chart as they were.
    host.whileAsking = [&] { items.EditLabel(doc); };
    tree->OnCommand(ID_TREE_DELETE);
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(Catalogue(), before);
    EXPECT_TRUE(items.IsValid(doc));
    EXPECT_TRUE(host.discarded.empty());
}

// DocTypeOptions 70006 and defState 2 are set so the dialog shows values beyond 16 bits read from
// the row, not defaults. The process dialog gets "group type name".
TEST_P(TreeEditing, PropertiesShowTheProcessOrTheDocumentTypesStoredValues)
{
    // Options and the key beyond 16 bits.
    db->Exec("UPDATE MainDocType SET DocTypeOptions = 70006, defState = 2 WHERE TypeDoc = 70001");
    items.SelectItem(OrderProcess());
    tree->OnCommand(ID_TREE_PROCESS_PROPERTIES);
    EXPECT_EQ(dialogs.processProperties, (std::vector<std::string>{"3 4 Оформление заказа"}));

    items.SelectItem(OrderDoc());
    tree->OnCommand(ID_TREE_DOCUMENT_PROPERTIES);
    ASSERT_EQ(dialogs.documentProperties.size(), 1u);
    const auto& shown = dialogs.documentProperties[0];
    EXPECT_EQ(shown.typeDoc, 70001);
    EXPECT_EQ(shown.options, 70006);
    EXPECT_EQ(shown.defState, 2);
    EXPECT_EQ(shown.name, "Заказ");
    EXPECT_EQ(shown.grp, 3);
    EXPECT_EQ(shown.type, 4);

    // Without its row the element keeps its "none" values.
    db->Exec("DELETE FROM MainDocType WHERE TypeDoc = 70001");
    tree->OnCommand(ID_SHOW_PROPERTIES);
    ASSERT_EQ(dialogs.documentProperties.size(), 2u);
    EXPECT_EQ(dialogs.documentProperties[1].typeDoc, -1);
    EXPECT_EQ(dialogs.documentProperties[1].options, 0);
    EXPECT_EQ(dialogs.documentProperties[1].defState, -1);
    // A group has none.
    items.SelectItem(Sales());
    // A group has no properties dialog, so the call count stays at 3: one for the process and two
    // for the document.
    tree->OnCommand(ID_SHOW_PROPERTIES);
    EXPECT_EQ(dialogs.calls.size(), 3u);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_P(TreeEditing, TheEditMenuFollowsTheItemKindAndGreysEditsInReadOnlyMode)
{
    const std::vector<int> ids = {ID_ADD_GROUP,       ID_DELETE_GROUP,   ID_RENAME_GROUP, ID_ADD_PROCESS,
                                  ID_DELETE_PROCESS,  ID_RENAME_PROCESS, ID_ADD_DOCUMENT, ID_DELETE_DOCUMENT,
                                  ID_RENAME_DOCUMENT, ID_SHOW_PROPERTIES};
    // The tree's answer, whatever the flag held before it.
    auto enabled = [&](int id) {
        // Asked with the flag first off and then on, the tree must give the same answer. This
        // shows it always sets the flag rather than leaving it as it came in.
        bool wasOff = false, wasOn = true;
        EXPECT_TRUE(tree->OnUpdateCommand(id, wasOff));
        EXPECT_TRUE(tree->OnUpdateCommand(id, wasOn));
        EXPECT_EQ(wasOff, wasOn) << "id " << id;
        return wasOff;
    };
    // Nothing, the data source, a group, a process, a document type selected.
    const std::vector<TreeItem> selected = {0, Root(), Sales(), OrderProcess(), OrderDoc()};
    g_bReadOnlyMode = FALSE;
    // One character per id in ids order, per selection. A group enables add group, delete group,
    // rename group and add process. A process enables add group, add process, delete process,
    // rename process, add document and properties. A document type enables add group, add
    // document, delete document, rename document and properties. Nothing selected, or the data
    // source, enables only add group.
    kelm::test::ExpectEnabledCommands(items, selected, ids,
                                      {"1000000000", "1000000000", "1111000000", "1001111001", "1000001111"}, enabled);
    g_bReadOnlyMode = TRUE;
    // Read-only greys every edit; only properties on a process or document type stays enabled.
    kelm::test::ExpectEnabledCommands(items, selected, ids,
                                      {"0000000000", "0000000000", "0000000000", "0000000001", "0000000001"}, enabled);
}

// Runs every case on SQLite and PostgreSQL, naming each instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, TreeEditing,
                         ::testing::Values(kelm::test::Engine::SQLite, kelm::test::Engine::PostgreSQL),
                         [](const auto& info) { return kelm::test::EngineName(info.param); });

} // namespace
