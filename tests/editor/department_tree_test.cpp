// The department tree on a real catalogue, without a display: which firms it
// lists and in what order, what a firm expands to, what opens and which
// items have a menu.
#include "editor/trees/core/departmenttree.h"

#include "charts/shell/core/chartshell.h"

#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/treehost.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwick;

namespace {

using kelm::test::RecordingHost;

// Records the commands posted to the main window.
struct PostRecorder : IChartShell {
    // Every question from the tree is answered No or Cancel, so nothing a question guards can go
    // ahead during these tests; messages are kept so a test can check that none was shown.
    bool AskYesNo(const std::string&) override { return false; }
    int AskYesNoCancel(const std::string&) override { return IDCANCEL; }
    void Message(const std::string& text, const std::string&, ChartIcon) override { messages.push_back(text); }
    // Posted command ids are kept in order, so a test can compare the whole list with exactly the
    // commands it expects.
    void PostCommand(int id) override { posted.push_back(id); }
    bool SendCommand(int) override { return false; }
    bool IsReadOnly() const override { return false; }
    ado::_ConnectionPtr Connection() override { return nullptr; }
    std::vector<int> posted;
    std::vector<std::string> messages;
};

// Each test runs once per database engine listed in INSTANTIATE_TEST_SUITE_P at the end, on a
// catalogue that Fill extends.
class DepartmentTree : public kelm::test::ChartCatalogueTest {
protected:
    DepartmentTree() : ChartCatalogueTest("depttree") {}

    // Firm 0 has one live top-level department, so it is listed and expands like any other firm;
    // its item data 0 lets the activation test show a firm that opens nothing.
    void Fill() override
    {
        // Firm 2: every department deleted. Firm 3: only lower levels. Firm 4: a NULL name.
        for (const char* sql : {
                 "INSERT INTO setup(id_firm, name) VALUES (2, 'Удалённая')",
                 "INSERT INTO struct_gr(id_firm, struct_code, struct_parent, struct_name, struct_lev, flag_deleted, "
                 "sort) VALUES (2, 1, 0, 'Склад', 0, 1, 1)",
                 "INSERT INTO setup(id_firm, name) VALUES (3, 'Альфа')",
                 "INSERT INTO struct_gr(id_firm, struct_code, struct_parent, struct_name, struct_lev, sort) VALUES "
                 "(3, 5, 4, 'Цех', 1, 1)",
                 "INSERT INTO setup(id_firm, name) VALUES (4, 'Бета')",
                 "INSERT INTO struct_gr(id_firm, struct_code, struct_parent, struct_name, struct_lev, sort) VALUES "
                 "(4, 9, 0, NULL, 0, 2)",
                 "INSERT INTO struct_gr(id_firm, struct_code, struct_parent, struct_name, struct_lev, sort) VALUES "
                 "(4, NULL, 0, 'Без кода', 0, 1)",
                 "INSERT INTO setup(id_firm, name) VALUES (0, 'Нулевая')",
                 "INSERT INTO struct_gr(id_firm, struct_code, struct_parent, struct_name, struct_lev, sort) VALUES "
                 "(0, 1, 0, 'Отдел', 0, 1)",
             })
            db->Exec(sql);
    }
    // When the base setup did not start, the method returns before the shell is registered and the
    // tree is built, so tree stays null.
    void SetUp() override
    {
        ChartCatalogueTest::SetUp();
        if (!Started())
            return;
        // The tree takes its root text from this name, so the root reads "KelmTest [DSN]".
        app->m_cmdInfo.m_strDSN = "KelmTest";
        // The shell is registered before the tree is built, so the tree can reach the recorder
        // from the start.
        SetChartShell(&shell);
        tree = std::make_unique<CTreeDWFLogic>(items, host);
    }
    // The shell is a member of this fixture, so it is unregistered before the fixture is destroyed
    // and no later code finds it still installed.
    void TearDown() override { SetChartShell(nullptr); }

    // The DSN item is the only child of the hidden root, and the firms hang below it.
    TreeItem Root() { return items.GetChildren(items.GetRootItem()).at(0); }
    // Searches the firms under the DSN item by their exact text and returns 0 when no firm
    // matches; the tests also use 0 as "no item".
    TreeItem Firm(const std::string& text)
    {
        for (TreeItem child : items.GetChildren(Root()))
            if (items.GetItemText(child) == text)
                return child;
        return 0;
    }
    // Texts come back in child order, so a comparison checks the order as well as the names.
    std::vector<std::string> Texts(TreeItem parent)
    {
        std::vector<std::string> out;
        for (TreeItem child : items.GetChildren(parent))
            out.push_back(items.GetItemText(child));
        return out;
    }

    // The tree is declared after the items and the host it is built with, so members are destroyed
    // in reverse order and the tree goes first.
    CMemoryTreeItems items;
    RecordingHost host;
    PostRecorder shell;
    std::unique_ptr<CTreeDWFLogic> tree;
};

TEST_P(DepartmentTree, ListsTheFirmsWithLiveDepartmentsSortedByName)
{
    ASSERT_TRUE(tree->FillTree());
    const TreeItem root = Root();
    // The root names the DSN that SetUp put in the command line info.
    EXPECT_EQ(items.GetItemText(root), "KelmTest [DSN]");
    EXPECT_EQ(items.GetItemImage(root), IMAGE_DSN);
    EXPECT_TRUE(items.IsExpanded(root));
    // The firm with only deleted departments is left out.
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"Альфа", "Бета", "Нулевая", "ООО \"Кельм\""}));
    const TreeItem kelm = Firm("ООО \"Кельм\"");
    EXPECT_EQ(items.GetItemImage(kelm), IMAGE_FIRM);
    // A firm item's data is its id_firm, here 1.
    EXPECT_EQ(items.GetItemData(kelm), 1);
    // The children mark is there before any expansion, so departments are only loaded when the
    // firm is expanded.
    EXPECT_TRUE(items.HasChildrenMark(kelm));
    EXPECT_EQ(tree->GetTreeTitle(), "Подразделения");
}

TEST_P(DepartmentTree, AFirmExpandsToItsTopLevelDepartmentsOnce)
{
    ASSERT_TRUE(tree->FillTree());
    const TreeItem kelm = Firm("ООО \"Кельм\"");
    ASSERT_TRUE(tree->OnItemExpanding(kelm));
    EXPECT_EQ(Texts(kelm), std::vector<std::string>{"Дирекция"});
    const TreeItem direction = items.GetChildren(kelm).at(0);
    EXPECT_EQ(items.GetItemImage(direction), IMAGE_DEPARTMENT);
    EXPECT_EQ(items.GetItemData(direction), 1);
    // Expanding the same firm a second time adds no duplicate; the count below stays at one.
    ASSERT_TRUE(tree->OnItemExpanding(kelm));
    EXPECT_EQ(Texts(kelm).size(), 1u);

    // Only lower levels: nothing. A NULL name or code is read as empty and -1.
    const TreeItem alpha = Firm("Альфа");
    // Альфа's only department has struct_lev 1, so only top-level rows are read for a firm.
    ASSERT_TRUE(tree->OnItemExpanding(alpha));
    EXPECT_TRUE(items.GetChildren(alpha).empty());
    const TreeItem beta = Firm("Бета");
    ASSERT_TRUE(tree->OnItemExpanding(beta));
    // Бета's rows come in "sort" order (1, then 2). The row with a NULL name gets empty text, and
    // the row with a NULL code gets data -1, while code 9 keeps 9.
    EXPECT_EQ(Texts(beta), (std::vector<std::string>{"Без кода", ""}));
    EXPECT_EQ(items.GetItemData(items.GetChildren(beta).at(0)), -1);
    EXPECT_EQ(items.GetItemData(items.GetChildren(beta).at(1)), 9);
    // A department expands to nothing.
    EXPECT_TRUE(tree->OnItemExpanding(direction));
    EXPECT_TRUE(items.GetChildren(direction).empty());
    // None of the cases above, the NULL columns included, made the tree show a message through the
    // shell.
    EXPECT_TRUE(shell.messages.empty());
}

TEST_P(DepartmentTree, FirmsOpenTheirChartAndHaveTheMenu)
{
    ASSERT_TRUE(tree->FillTree());
    const TreeItem kelm = Firm("ООО \"Кельм\"");
    tree->OnItemExpanding(kelm);
    const TreeItem direction = items.GetChildren(kelm).at(0);

    // Only firm items handle activation: a department and the root return false.
    EXPECT_FALSE(tree->OnItemActivated(direction));
    EXPECT_FALSE(tree->OnItemActivated(Root()));
    EXPECT_TRUE(tree->OnItemActivated(Firm("Нулевая"))); // data 0: a firm, but nothing opens
    EXPECT_TRUE(host.opened.empty());
    // Activating a firm passes its id and text to the host to open its chart.
    EXPECT_TRUE(tree->OnItemActivated(kelm));
    EXPECT_EQ(host.opened, (std::vector<std::pair<std::int32_t, std::string>>{{1, "ООО \"Кельм\""}}));

    // A firm's menu is popup 0 of IDR_DWF_TREE_MENU. Asking for it also selects the item, which
    // the command tests below rely on.
    const TreeMenu firmMenu = tree->OnContextMenu(kelm, true);
    EXPECT_EQ(firmMenu.popup, 0);
    EXPECT_STREQ(firmMenu.resource, "IDR_DWF_TREE_MENU");
    EXPECT_EQ(items.GetSelection(), kelm);
    // A department, the root and item 0 all get popup -1, which means no menu.
    for (TreeItem none : {direction, Root(), TreeItem{0}})
        EXPECT_EQ(tree->OnContextMenu(none, true).popup, -1);

    // "Загрузить из файла..." asks the main window for the file dialog.
    items.SelectItem(kelm);
    // enabled is reset here but then reused as true from the first update, so the false at the end
    // shows that the update wrote it.
    bool enabled = false;
    ASSERT_TRUE(tree->OnUpdateCommand(ID_TREE_LOAD_FROM_FILE, enabled));
    EXPECT_TRUE(enabled);
    // The command is not carried out in the tree: its id is posted to the main window through the
    // shell.
    ASSERT_TRUE(tree->OnCommand(ID_TREE_LOAD_FROM_FILE));
    EXPECT_EQ(shell.posted, std::vector<int>{ID_TREE_LOAD_FROM_FILE});
    items.SelectItem(direction);
    // With a department selected, loading from the database is disabled.
    ASSERT_TRUE(tree->OnUpdateCommand(ID_TREE_LOAD_FROM_DB, enabled));
    EXPECT_FALSE(enabled);
}

TEST_P(DepartmentTree, AFailedExpansionCanBeRepeated)
{
    ASSERT_TRUE(tree->FillTree());
    const TreeItem kelm = Firm("ООО \"Кельм\"");
    // Renaming the table makes the expansion query fail on both engines without deleting any rows.
    db->Exec("ALTER TABLE struct_gr RENAME TO struct_gr_away");
    // The failure returns false and leaves the firm without children.
    EXPECT_FALSE(tree->OnItemExpanding(kelm));
    EXPECT_TRUE(items.GetChildren(kelm).empty());
    db->Exec("ALTER TABLE struct_gr_away RENAME TO struct_gr");
    // After the table is restored, the same firm expands normally, so a failed attempt does not
    // count as the firm's one expansion.
    EXPECT_TRUE(tree->OnItemExpanding(kelm));
    EXPECT_EQ(Texts(kelm), std::vector<std::string>{"Дирекция"});
}

// The third argument names each instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, DepartmentTree,
                         ::testing::Values(kelm::test::Engine::SQLite, kelm::test::Engine::PostgreSQL),
                         [](const auto& info) { return kelm::test::EngineName(info.param); });

} // namespace
