// The process tree's rules on a real catalogue, without a display: what it
// shows on each engine, what its menus and Edit commands allow, and what
// opening, renaming and the keys do.
#include "editor/trees/core/processtree.h"

#include "tests/editor/processtreetest.h"
#include "tests/editor/treehost.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwick;

namespace {

using kelm::test::RecordingHost;

// Records the catalogue commands that reach the tree.
struct RecordingTree : CTreeAWFLogic {
    using CTreeAWFLogic::CTreeAWFLogic;
    // Each override only appends a name, so a test can see which catalogue commands got past the
    // tree's own checks without any of them editing the catalogue.
    void AddGroup() override { calls.push_back("AddGroup"); }
    void AddDocument() override { calls.push_back("AddDocument"); }
    void RunDelete() override { calls.push_back("Delete"); }
    // Names are kept in call order, and one test compares the list to an exact sequence.
    std::vector<std::string> calls;
};

// Every test of this fixture runs once for each engine listed at the end of the file, against a
// real catalogue.
class ProcessTree : public kelm::test::ProcessTreeTest<RecordingHost, RecordingTree> {
protected:
    ProcessTree() : ProcessTreeTest("tree") {}
};

TEST_P(ProcessTree, ShowsTheDataSourceAndTheGroupsInTheServersOrder)
{
    ASSERT_TRUE(tree->FillTree());
    // FillTree builds one top item, the data source. Its data is 0, and it is left expanded
    // because groups were found under it.
    ASSERT_EQ(items.GetChildren(items.GetRootItem()).size(), 1u);
    const TreeItem root = Root();
    EXPECT_EQ(items.GetItemText(root), "KelmTest [DSN]");
    EXPECT_EQ(items.GetItemImage(root), IMAGE_DSN);
    EXPECT_EQ(items.GetItemData(root), 0);
    EXPECT_TRUE(items.IsExpanded(root));

    // The order the server gives the tree's own query, group 9 (not in MainGroupOperate) left out.
    std::vector<std::pair<std::string, std::int32_t>> expected;
    // The expected order comes from the same join rather than being hard-coded. Without ORDER BY
    // each server returns rows in its own order, and the join is what drops group 9.
    auto rs = app->m_pConnection->Execute(
        "SELECT p.Grp, p.NameGrp, p.FullNameGrp FROM MainGroupOperate m, ProdGroupOperate p WHERE m.Grp = p.Grp");
    for (; !rs->IsEOF(); rs->MoveNext())
        expected.emplace_back(rs->GetCollect("FullNameGrp").ToString(), rs->GetCollect("Grp").ToLong());
    std::vector<std::pair<std::string, std::int32_t>> shown;
    // Groups are filled lazily. Each group carries a children mark so it can be expanded, but has
    // no child items yet, and its data is its Grp number.
    for (TreeItem group : items.GetChildren(root)) {
        shown.emplace_back(items.GetItemText(group), items.GetItemData(group));
        EXPECT_EQ(items.GetItemImage(group), IMAGE_GROUP);
        EXPECT_TRUE(items.HasChildrenMark(group));
        EXPECT_TRUE(items.GetChildren(group).empty());
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown.size(), 3u);
}

TEST_P(ProcessTree, AGroupFillsWithItsProcessesAndTheirDocumentTypesOnItsFirstExpansion)
{
    ASSERT_TRUE(tree->FillTree());
    const TreeItem sales = Group("Продажи и расчёты");
    ASSERT_TRUE(tree->OnItemExpanding(sales));
    const TreeItem order = Child(sales, "Оформление заказа");
    const TreeItem invoice = Child(sales, "Выставление счёта");
    ASSERT_NE(order, 0u);
    ASSERT_NE(invoice, 0u);
    EXPECT_EQ(items.GetItemImage(order), IMAGE_PROCESS);
    // Process data packs the group into the low 16 bits and the operation into the high 16 bits.
    // For example, 3 | (4 << 16) is 262147, or 0x00040003.
    EXPECT_EQ(items.GetItemData(order), 3 | (4 << 16));
    EXPECT_EQ(items.GetItemData(invoice), 3 | (5 << 16));
    const TreeItem orderDoc = Child(order, "Заказ");
    ASSERT_NE(orderDoc, 0u);
    EXPECT_EQ(items.GetItemImage(orderDoc), IMAGE_DOCUMENT);
    // Beyond 16 bits.
    EXPECT_EQ(items.GetItemData(orderDoc), 70001);
    EXPECT_EQ(items.GetItemData(Child(invoice, "Счёт")), 70002);

    // Expanding again adds nothing.
    EXPECT_TRUE(tree->OnItemExpanding(sales));
    // Still two processes, so the second expansion appended no duplicates.
    EXPECT_EQ(items.GetChildren(sales).size(), 2u);

    // A process without document types shows none; a group without processes does not expand.
    const TreeItem store = Group("Складской учёт");
    ASSERT_TRUE(tree->OnItemExpanding(store));
    const TreeItem receipt = Child(store, "Приёмка товара");
    ASSERT_NE(receipt, 0u);
    EXPECT_TRUE(items.GetChildren(receipt).empty());
    const TreeItem staff = Group("Кадровый учёт");
    // Returns false because there was nothing to show, and the group stays childless.
    EXPECT_FALSE(tree->OnItemExpanding(staff));
    EXPECT_TRUE(items.GetChildren(staff).empty());
    // Processes and documents fill nothing of their own.
    EXPECT_TRUE(tree->FillChildren(receipt));
}

TEST_P(ProcessTree, ACatalogueWithoutGroupsShowsTheDataSourceAlone)
{
    // With every group removed, the data source has nothing to expand and stays collapsed.
    db->Exec("DELETE FROM MainGroupOperate");
    ASSERT_TRUE(tree->FillTree());
    EXPECT_TRUE(items.GetChildren(Root()).empty());
    EXPECT_FALSE(items.IsExpanded(Root()));
}

TEST_P(ProcessTree, ADocumentTypeOpensItsChartByTypeDocAndText)
{
    ASSERT_TRUE(tree->FillTree());
    const TreeItem sales = Group("Продажи и расчёты");
    tree->OnItemExpanding(sales);
    const TreeItem order = Child(sales, "Оформление заказа");
    const TreeItem orderDoc = Child(order, "Заказ");

    // Groups and processes open nothing on activation and report it as unhandled.
    EXPECT_FALSE(tree->OnItemActivated(sales));
    EXPECT_FALSE(tree->OnItemActivated(order));
    EXPECT_TRUE(tree->OnItemActivated(orderDoc));
    items.SelectItem(orderDoc);
    // Loading from the database with a document type selected opens the same chart that activation
    // does.
    EXPECT_TRUE(tree->OnCommand(ID_TREE_LOAD_FROM_DB));
    // An item whose type is 0 is still reported as handled but opens no chart. That is why only
    // two opens are recorded, both for 70001.
    const TreeItem zero = items.AppendItem(order, "Без номера", IMAGE_DOCUMENT, 0);
    EXPECT_TRUE(tree->OnItemActivated(zero));
    ASSERT_EQ(host.opened.size(), 2u);
    EXPECT_EQ(host.opened[0], std::make_pair(70001, std::string("Заказ")));
    EXPECT_EQ(host.opened[1], std::make_pair(70001, std::string("Заказ")));

    bool enabled = false;
    items.SelectItem(order);
    // With a process selected, loading is disabled; with a document type selected, loading from a
    // file is enabled.
    ASSERT_TRUE(tree->OnUpdateCommand(ID_TREE_LOAD_FROM_DB, enabled));
    EXPECT_FALSE(enabled);
    items.SelectItem(orderDoc);
    ASSERT_TRUE(tree->OnUpdateCommand(ID_TREE_LOAD_FROM_FILE, enabled));
    EXPECT_TRUE(enabled);
}

TEST_P(ProcessTree, RereadingReplacesEveryItem)
{
    ASSERT_TRUE(tree->FillTree());
    tree->OnItemExpanding(Group("Продажи и расчёты"));
    // Group 7 is removed after the sales group was expanded, so the reread can be seen to drop
    // both the group and the loaded children.
    db->Exec("DELETE FROM MainGroupOperate WHERE Grp = 7");
    bool enabled = false;
    ASSERT_TRUE(tree->OnUpdateCommand(ID_TREE_REREAD, enabled));
    EXPECT_TRUE(enabled);
    // Rereading rebuilds from scratch. Two groups remain, the sales group is back in its
    // unexpanded state, and the staff group is no longer found.
    EXPECT_TRUE(tree->OnCommand(ID_REREAD_PROCESS_TREE));
    EXPECT_EQ(items.GetChildren(Root()).size(), 2u);
    EXPECT_TRUE(items.GetChildren(Group("Продажи и расчёты")).empty());
    EXPECT_EQ(Group("Кадровый учёт"), 0u);

    // Once the connection is closed, rereading is no longer offered.
    app->m_pConnection->Close();
    ASSERT_TRUE(tree->OnUpdateCommand(ID_TREE_REREAD, enabled));
    EXPECT_FALSE(enabled);
}

// The third argument names each instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, ProcessTree,
                         ::testing::Values(kelm::test::Engine::SQLite, kelm::test::Engine::PostgreSQL),
                         [](const auto& info) { return kelm::test::EngineName(info.param); });

// The rules that need items but no database.
class TreeRules : public ::testing::Test {
public:
    // Builds one item of each kind by hand, with the same data the catalogue gives them, so the
    // rules can be tested without a database.
    void SetUp() override
    {
        g_bReadOnlyMode = FALSE;
        root = items.AppendItem(items.GetRootItem(), "KelmTest [DSN]", IMAGE_DSN, 0);
        group = items.AppendItem(root, "Группа", IMAGE_GROUP, 3, true);
        process = items.AppendItem(group, "Процесс", IMAGE_PROCESS, PackProcessWord(3, 4));
        document = items.AppendItem(process, "Документ", IMAGE_DOCUMENT, 70001);
    }
    // g_bReadOnlyMode is a global shared with every other test, so it is set back to TRUE after
    // each one.
    void TearDown() override { g_bReadOnlyMode = TRUE; }
    CMemoryTreeItems items;
    RecordingHost host;
    // Members are initialised in declaration order, so items and host exist before tree is
    // constructed with them.
    RecordingTree tree{items, host};
    TreeItem root = 0, group = 0, process = 0, document = 0;
};

TEST_F(TreeRules, EachKindHasItsPopupWithItsEditsGreyedOnlyInReadOnlyMode)
{
    struct Case {
        // A pointer to member lets the table name the fixture's items, which only get their values
        // in SetUp.
        TreeItem TreeRules::*item;
        int popup;
        std::vector<int> greyedReadOnly;
    };
    const Case cases[] = {
        {&TreeRules::root, 0, {ID_TREE_ADD_GROUP}},
        {&TreeRules::group, 1, {ID_TREE_ADD_PROCESS, ID_TREE_ADD_GROUP, ID_TREE_RENAME, ID_TREE_DELETE}},
        {&TreeRules::process, 2, {ID_TREE_ADD_DOCUMENT, ID_TREE_ADD_PROCESS, ID_TREE_RENAME, ID_TREE_DELETE}},
        {&TreeRules::document, 3, {ID_TREE_ADD_DOCUMENT, ID_TREE_RENAME, ID_TREE_DELETE}},
    };
    for (const Case& c : cases) {
        g_bReadOnlyMode = FALSE;
        // Right-clicking on a label selects that item. In read-write mode the popup for its kind
        // has nothing greyed.
        TreeMenu menu = tree.OnContextMenu(this->*c.item, true);
        EXPECT_EQ(menu.popup, c.popup);
        EXPECT_TRUE(menu.greyed.empty());
        EXPECT_EQ(items.GetSelection(), this->*c.item);
        g_bReadOnlyMode = TRUE;
        // In read-only mode the same popup comes back, with the commands that would change the
        // catalogue greyed.
        menu = tree.GetItemMenu(this->*c.item);
        EXPECT_EQ(menu.popup, c.popup);
        EXPECT_EQ(menu.greyed, c.greyedReadOnly);
    }
    // Off a label: the selection goes and there is no item, so no menu.
    EXPECT_EQ(tree.OnContextMenu(group, false).popup, -1);
    EXPECT_EQ(items.GetSelection(), 0u);
    // An item with image 0 is of no known kind, so it gets no popup.
    const TreeItem other = items.AppendItem(root, "Чужой", 0, 0);
    EXPECT_EQ(tree.GetItemMenu(other).popup, -1);
}

TEST_F(TreeRules, TheEditMenuFollowsTheKindOfTheSelectedItem)
{
    const std::vector<int> ids = {ID_DELETE_GROUP,    ID_RENAME_GROUP,  ID_ADD_PROCESS,     ID_DELETE_PROCESS,
                                  ID_RENAME_PROCESS,  ID_ADD_DOCUMENT,  ID_DELETE_DOCUMENT, ID_RENAME_DOCUMENT,
                                  ID_SHOW_PROPERTIES, ID_TREE_REREAD};
    // Nothing, the root, a group, a process, a document type selected.
    kelm::test::ExpectEnabledCommands(items, {0, root, group, process, document}, ids,
                                      {"0000000000", "0000000000", "1110000000", "0011110010", "0000011110"},
                                      [&](int id) { return tree.UpdateEditCommand(id); });
}

TEST_F(TreeRules, LabelEditingIsRefusedInReadOnlyModeAndEndsQuietlyOnAGoneItem)
{
    // Editing is allowed while read-write. Setting the global afterwards shows that the check
    // happens on each edit.
    EXPECT_TRUE(tree.OnBeginLabelEdit(group));
    // The tree was made read-write; a later login without rights still refuses.
    g_bReadOnlyMode = TRUE;
    EXPECT_FALSE(tree.OnBeginLabelEdit(group));
    g_bReadOnlyMode = FALSE;

    items.EditLabel(document);
    EXPECT_FALSE(tree.OnEndLabelEdit(document, "Новое", true));
    // The base refuses renames; the catalogue edit decides for the process tree.
    EXPECT_FALSE(tree.OnEndLabelEdit(document, "Новое", false));
    // Ending an edit on an item that was already deleted still returns false, without failing.
    items.DeleteItem(document);
    EXPECT_FALSE(tree.OnEndLabelEdit(document, "Новое", false));
}

TEST_F(TreeRules, NothingIsAddedOrDeletedWhileALabelIsBeingEdited)
{
    items.SelectItem(document);
    items.EditLabel(document);
    // While a label is being edited, each add or delete command is still reported as handled but
    // reaches none of the overrides.
    for (int id : {ID_ADD_GROUP, ID_ADD_DOCUMENT, ID_DELETE_DOCUMENT, ID_TREE_DELETE, ID_TREE_ADD_GROUP}) {
        EXPECT_TRUE(tree.OnCommand(id));
        bool enabled = true;
        // Only the Edit-menu ids are checked for their enabled state here.
        if (id != ID_TREE_DELETE && id != ID_TREE_ADD_GROUP) {
            ASSERT_TRUE(tree.OnUpdateCommand(id, enabled));
            EXPECT_FALSE(enabled) << id;
        }
    }
    EXPECT_TRUE(tree.calls.empty());

    // Once editing ends, the same commands get through. ID_TREE_DELETE and ID_DELETE_DOCUMENT both
    // lead to RunDelete.
    items.EndEditing();
    EXPECT_TRUE(tree.OnCommand(ID_ADD_GROUP));
    EXPECT_TRUE(tree.OnCommand(ID_TREE_DELETE));
    EXPECT_TRUE(tree.OnCommand(ID_DELETE_DOCUMENT));
    EXPECT_EQ(tree.calls, (std::vector<std::string>{"AddGroup", "Delete", "Delete"}));
    // An id the tree does not know is reported as unhandled.
    EXPECT_FALSE(tree.OnCommand(12345));
}

TEST(ProcessWord, GroupLowAndOperationHighAsSigned16BitNumbers)
{
    // The values include -1, 0 and both 16-bit extremes in each half, so any sign extension
    // crossing from one half into the other would show up.
    const std::int16_t values[][2] = {{3, 4}, {-1, 0}, {0, -1}, {32767, -32768}, {-2, 1}};
    for (const auto& v : values) {
        std::int16_t grp = 0, type = 0;
        UnpackProcessWord(PackProcessWord(v[0], v[1]), grp, type);
        EXPECT_EQ(grp, v[0]);
        EXPECT_EQ(type, v[1]);
    }
    EXPECT_EQ(PackProcessWord(3, 4), 0x00040003);
    // -1 in the low half becomes 0xFFFF and leaves the high half at 0, so the low half is not
    // sign-extended.
    EXPECT_EQ(PackProcessWord(-1, 0), 0x0000FFFF);
}

TEST(BaseTree, ShowsTheDataSourceAloneAndOpensNothing)
{
    // The DSN set on the application object is the text shown on the data source item.
    CTarnwickAppCore app;
    app.m_cmdInfo.m_strDSN = "Склад";
    CMemoryTreeItems items;
    RecordingHost host;
    // CreateTreeLogic picks the tree by TreeClass. The base tree and the AWF tree differ in their
    // titles.
    std::unique_ptr<CBaseTreeLogic> tree = CreateTreeLogic(TreeClass::Base, items, host);
    EXPECT_EQ(tree->GetTreeTitle(), "Не определена");
    EXPECT_EQ(CreateTreeLogic(TreeClass::AWF, items, host)->GetTreeTitle(), "Документооборот");
    ASSERT_TRUE(tree->FillTree());
    const auto top = items.GetChildren(items.GetRootItem());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(items.GetItemText(top[0]), "Склад [DSN]");
    // The base tree has no popup for the data source and opens nothing on activation.
    EXPECT_EQ(tree->GetItemMenu(top[0]).popup, -1);
    EXPECT_FALSE(tree->OnItemActivated(top[0]));
    EXPECT_TRUE(host.opened.empty());
}

} // namespace
