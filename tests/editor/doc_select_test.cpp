// The document-selection tree without a display: what it copies from its
// source tree, when it asks the source for children, and what OK, Enter and
// a double click take or refuse.
#include "editor/trees/core/docselecttree.h"

#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/recorder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace tarnwick;

namespace {

// Host stub for the trees under test: every callback does nothing or returns a fixed answer (true
// on close, no chart, no to every question), so nothing here opens a window or a file.
struct NoHost : ITreeHost {
    void OpenDiagram(std::int32_t, const std::string&) override {}
    bool CloseDiagram(std::int32_t) override { return true; }
    std::unique_ptr<IOpenedChart> OpenChartFile() override { return nullptr; }
    bool AskYesNo(const std::string&) override { return false; }
    void DiscardDiagram(std::int32_t) override {}
    void RetitleDiagram(std::int32_t, const std::string&) override {}
};

// A navigation tree whose items load their children only when asked, as the
// process tree's groups do; items named in failing refuse to load.
struct LazySource : CBaseTreeLogic {
    // One child queued for a source item; FillChildren appends it with these fields, and since
    // hasChildren defaults to false, queued processes carry no expand mark.
    struct Child {
        std::string text;
        int image;
        std::int32_t data;
        bool hasChildren = false;
    };
    LazySource(ITreeItems& items, ITreeHost& host) : CBaseTreeLogic(items, host) {}

    // Records the item's text before anything else, so tests can count asks even for refused
    // loads. A name in failing returns false with nothing appended. An item with nothing queued
    // succeeds unchanged. Otherwise its queued children are appended and the entry is erased, so a
    // second call for the same item appends nothing and still returns true.
    bool FillChildren(TreeItem item) override
    {
        const std::string text = m_items.GetItemText(item);
        asked.push_back(text);
        if (failing.count(text))
            return false;
        auto it = toLoad.find(item);
        if (it == toLoad.end())
            return true;
        for (const Child& child : it->second)
            m_items.AppendItem(item, child.text, child.image, child.data, child.hasChildren);
        toLoad.erase(it);
        return true;
    }
    // Only items with the document image count as diagrams; a null item (0) is turned down before
    // its image is read.
    bool IsDiagramItem(TreeItem item) override { return item && m_items.GetItemImage(item) == IMAGE_DOCUMENT; }

    // Children still to load, keyed by source item and consumed by FillChildren.
    std::map<TreeItem, std::vector<Child>> toLoad;
    // Item texts whose load FillChildren refuses.
    std::set<std::string> failing;
    // Texts of every item FillChildren was called for, in call order, including refused ones.
    std::vector<std::string> asked;
};

// A long document-type name, used to check that text is carried over whole into the copy and into
// m_strSelText.
const std::string kLongName = "Договор поставки с отсрочкой платежа и поэтапной приёмкой товара по актам сверки";

// Source: the data source (open) with a loaded group holding a process with
// two document types, a group still to load, an empty group and a process
// without document types.
class DocSelectTree : public ::testing::Test {
protected:
    // Only dsn and sales are expanded in the source, so the copy's open states can be checked
    // against them. The process under sales and its two document types are appended now, while
    // store's processes exist only in toLoad until FillChildren runs.
    void SetUp() override
    {
        dsn = src.AppendItem(src.GetRootItem(), "KelmTest [DSN]", IMAGE_DSN, 0);
        sales = src.AppendItem(dsn, "Продажи и расчёты", IMAGE_GROUP, 3, true);
        order = src.AppendItem(sales, "Оформление заказа", IMAGE_PROCESS, PackProcessWord(3, 4));
        src.AppendItem(order, "Заказ", IMAGE_DOCUMENT, 70001);
        src.AppendItem(order, kLongName, IMAGE_DOCUMENT, 70003);
        store = src.AppendItem(dsn, "Складской учёт", IMAGE_GROUP, 5, true);
        source.toLoad[store] = {{"Приёмка товара", IMAGE_PROCESS, PackProcessWord(5, 1)},
                                {"Отгрузка", IMAGE_PROCESS, PackProcessWord(5, 2)}};
        staff = src.AppendItem(dsn, "Кадровый учёт", IMAGE_GROUP, 7, true);
        // Marked as having children, yet its load is refused, so it can never open.
        source.failing.insert("Кадровый учёт");
        src.Expand(dsn);
        src.Expand(sales);
        // Counting calls instead of closing a window lets each test see whether OK or a double
        // click ended the dialog.
        model.m_endDialog = [this] { ++ended; };
    }

    // The shown item reached through these texts.
    TreeItem Shown(const std::vector<std::string>& path)
    {
        // Starts at own's root and, at each level, takes the child whose text matches. The loop
        // does not break, so with repeated texts the last match wins. It returns 0 as soon as a
        // level has no match.
        TreeItem item = own.GetRootItem();
        for (const std::string& text : path) {
            TreeItem found = 0;
            for (TreeItem child : own.GetChildren(item))
                if (own.GetItemText(child) == text)
                    found = child;
            if (!found)
                return 0;
            item = found;
        }
        return item;
    }
    // Gives child texts in order for either tree, so the source and the copy can be compared the
    // same way.
    std::vector<std::string> Texts(ITreeItems& items, TreeItem parent)
    {
        std::vector<std::string> texts;
        for (TreeItem child : items.GetChildren(parent))
            texts.push_back(items.GetItemText(child));
        return texts;
    }

    // Members are built in declaration order. source holds src and host, and model holds own and
    // source, so these lines must stay above them.
    CMemoryTreeItems src, own;
    NoHost host;
    LazySource source{src, host};
    CWFDocSelectTreeModel model{own, source};
    TreeItem dsn = 0, sales = 0, order = 0, store = 0, staff = 0;
    int ended = 0;
};

TEST_F(DocSelectTree, FillCopiesWhatTheSourceHasLoadedAndAsksForNothing)
{
    // Fill reports true here; the next test shows it reporting false when the source has nothing.
    ASSERT_TRUE(model.Fill());
    // Copying reads only what src already holds: asked stays empty even though two groups are
    // marked but not loaded.
    EXPECT_TRUE(source.asked.empty());
    ASSERT_EQ(Texts(own, own.GetRootItem()), std::vector<std::string>{"KelmTest [DSN]"});
    const TreeItem shownDsn = Shown({"KelmTest [DSN]"});
    EXPECT_EQ(Texts(own, shownDsn), (std::vector<std::string>{"Продажи и расчёты", "Складской учёт", "Кадровый учёт"}));
    EXPECT_EQ(Texts(own, Shown({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа"})),
              (std::vector<std::string>{"Заказ", kLongName}));

    // Each copy keeps its source's text, image, data word, children mark and open state.
    struct Expected {
        std::vector<std::string> path;
        TreeItem source;
        bool mark, expanded;
    };
    // The data source and the first group are open because SetUp expanded them. The process has no
    // mark because it was appended without one. The two unloaded groups keep their mark but stay
    // closed.
    const Expected cases[] = {
        {{"KelmTest [DSN]"}, dsn, false, true},
        {{"KelmTest [DSN]", "Продажи и расчёты"}, sales, true, true},
        {{"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа"}, order, false, false},
        {{"KelmTest [DSN]", "Складской учёт"}, store, true, false},
        {{"KelmTest [DSN]", "Кадровый учёт"}, staff, true, false},
    };
    for (const Expected& e : cases) {
        // Names the row by its last path text, so a failing case can be told apart.
        SCOPED_TRACE(e.path.back());
        const TreeItem shown = Shown(e.path);
        ASSERT_NE(shown, 0u);
        // SourceOf maps each shown item back to the source item it was copied from; expansion goes
        // through this link to reach the source.
        EXPECT_EQ(model.SourceOf(shown), e.source);
        EXPECT_EQ(own.GetItemImage(shown), src.GetItemImage(e.source));
        EXPECT_EQ(own.GetItemData(shown), src.GetItemData(e.source));
        EXPECT_EQ(own.HasChildrenMark(shown), e.mark);
        EXPECT_EQ(own.IsExpanded(shown), e.expanded);
    }
    // The groups still to load show no children yet.
    EXPECT_TRUE(own.GetChildren(Shown({"KelmTest [DSN]", "Складской учёт"})).empty());
}

TEST_F(DocSelectTree, ASourceThatShowsNothingLeavesTheTreeEmpty)
{
    src.DeleteAllItems();
    EXPECT_FALSE(model.Fill());
    EXPECT_TRUE(own.GetChildren(own.GetRootItem()).empty());
}

TEST_F(DocSelectTree, ANodesChildrenAreLoadedThroughTheSourceOnlyWhenItExpands)
{
    ASSERT_TRUE(model.Fill());
    const TreeItem shownStore = Shown({"KelmTest [DSN]", "Складской учёт"});

    // Expanding the unloaded group asks the source once, by text. The source appends its two
    // queued processes to src, and the model copies them under the shown group.
    ASSERT_TRUE(model.OnItemExpanding(shownStore));
    EXPECT_EQ(source.asked, std::vector<std::string>{"Складской учёт"});
    // The source tree holds them now, and the copy shows the same.
    EXPECT_EQ(Texts(src, store), (std::vector<std::string>{"Приёмка товара", "Отгрузка"}));
    EXPECT_EQ(Texts(own, shownStore), (std::vector<std::string>{"Приёмка товара", "Отгрузка"}));
    const TreeItem receipt = Shown({"KelmTest [DSN]", "Складской учёт", "Приёмка товара"});
    // The copied data word equals the packed word queued in toLoad, and SourceOf already links the
    // fresh copy to its new source item.
    EXPECT_EQ(own.GetItemData(receipt), PackProcessWord(5, 1));
    EXPECT_EQ(src.GetItemText(model.SourceOf(receipt)), "Приёмка товара");

    // Once shown, expanding again neither asks nor copies twice.
    ASSERT_TRUE(model.OnItemExpanding(shownStore));
    EXPECT_EQ(source.asked.size(), 1u);
    EXPECT_EQ(own.GetChildren(shownStore).size(), 2u);
    // A loaded group never asks.
    EXPECT_TRUE(model.OnItemExpanding(Shown({"KelmTest [DSN]", "Продажи и расчёты"})));
    EXPECT_EQ(source.asked.size(), 1u);
}

TEST_F(DocSelectTree, ChildrenTheSourceLoadedAfterTheCopyAreShownOnExpansion)
{
    ASSERT_TRUE(model.Fill());
    // The user opened the group in the navigation tree while the copy was made.
    ASSERT_TRUE(source.FillChildren(store));
    const TreeItem shownStore = Shown({"KelmTest [DSN]", "Складской учёт"});
    // Expansion has to copy the two processes src already holds instead of leaving the shown group
    // empty.
    ASSERT_TRUE(model.OnItemExpanding(shownStore));
    EXPECT_EQ(Texts(own, shownStore), (std::vector<std::string>{"Приёмка товара", "Отгрузка"}));
    EXPECT_EQ(Texts(src, store).size(), 2u);
}

TEST_F(DocSelectTree, AnItemTheSourceCannotLoadDoesNotExpand)
{
    ASSERT_TRUE(model.Fill());
    const TreeItem shownStaff = Shown({"KelmTest [DSN]", "Кадровый учёт"});
    // The source's refusal comes back as false after a single ask, and nothing is copied under the
    // group.
    EXPECT_FALSE(model.OnItemExpanding(shownStaff));
    EXPECT_EQ(source.asked, std::vector<std::string>{"Кадровый учёт"});
    EXPECT_TRUE(own.GetChildren(shownStaff).empty());
}

TEST_F(DocSelectTree, OkTakesADocumentTypeAndNamesAnythingElseSelected)
{
    ASSERT_TRUE(model.Fill());
    // Loading the store group first lets a process from a lazily loaded group be among the refused
    // selections.
    ASSERT_TRUE(model.OnItemExpanding(Shown({"KelmTest [DSN]", "Складской учёт"})));
    struct Case {
        std::vector<std::string> selected; // empty: nothing selected
        std::string message;               // empty: taken
    };
    const Case cases[] = {
        {{}, "Следует выбрать документ"},
        {{"KelmTest [DSN]"}, "Следует выбрать документ"},
        {{"KelmTest [DSN]", "Продажи и расчёты"}, "Выбрана группа. Следует выбрать документ"},
        {{"KelmTest [DSN]", "Складской учёт"}, "Выбрана группа. Следует выбрать документ"},
        {{"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа"}, "Выбран процесс. Следует выбрать документ"},
        {{"KelmTest [DSN]", "Складской учёт", "Отгрузка"}, "Выбран процесс. Следует выбрать документ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + (c.selected.empty() ? "" : " at " + c.selected.back()));
        // A fresh recorder for each case, so prompt.shown holds only that case's warning.
        kelm::test::RecordingPrompt prompt;
        own.SelectItem(c.selected.empty() ? 0 : Shown(c.selected));
        // Preset so the check proves TryAccept overwrites the message. Appending the common ending
        // must give the expected text, so TryAccept yields only the part before it: empty for no
        // selection or the data source, and the group or process prefix otherwise.
        std::string message = "stale";
        EXPECT_FALSE(model.TryAccept(&message));
        EXPECT_EQ(message + "Следует выбрать документ", c.message);
        // It refuses in the same way when no message pointer is given.
        EXPECT_FALSE(model.TryAccept());

        // OnOK shows the full text once, with the warning caption and icon. It does not end the
        // dialog and leaves m_nSelData at -1 and m_strSelText empty.
        EXPECT_FALSE(model.OnOK());
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].text, c.message);
        EXPECT_EQ(prompt.shown[0].caption, "Внимание");
        EXPECT_EQ(prompt.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(model.m_nSelData, -1);
        EXPECT_EQ(model.m_strSelText, "");
    }

    // A document type is taken whole, and the dialog ends.
    kelm::test::RecordingPrompt prompt;
    // Accepting the long-named document type calls m_endDialog once with no prompt and stores its
    // full text and data word 70003.
    own.SelectItem(Shown({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа", kLongName}));
    EXPECT_TRUE(model.OnOK());
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(model.m_strSelText, kLongName);
    EXPECT_EQ(model.m_nSelData, 70003);
}

TEST_F(DocSelectTree, ADoubleClickTakesOnlyADocumentType)
{
    ASSERT_TRUE(model.Fill());
    kelm::test::RecordingPrompt prompt;
    // On a group or a process it is left to the tree, which opens or closes the item.
    for (const auto& path : {std::vector<std::string>{"KelmTest [DSN]", "Продажи и расчёты"},
                             std::vector<std::string>{"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа"}}) {
        own.SelectItem(Shown(path));
        // False means the click was not taken: nothing is stored and the dialog does not end.
        EXPECT_FALSE(model.OnDoubleClick()) << path.back();
    }
    // SelectItem(0) clears the selection; a double click with nothing selected is turned down too,
    // silently.
    own.SelectItem(0);
    EXPECT_FALSE(model.OnDoubleClick());
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(prompt.shown.empty()) << "a double click never warns";

    // A double click on a document type stores the same values an accepted OK would.
    own.SelectItem(Shown({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа", "Заказ"}));
    EXPECT_TRUE(model.OnDoubleClick());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(model.m_strSelText, "Заказ");
    EXPECT_EQ(model.m_nSelData, 70001);
}

TEST_F(DocSelectTree, OutsideADialogADocumentTypeIsAcceptedButNothingIsTaken)
{
    // With no end hook, TryAccept still accepts the document type but stores neither field, so
    // both keep their unset values.
    model.m_endDialog = nullptr;
    ASSERT_TRUE(model.Fill());
    own.SelectItem(Shown({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа", "Заказ"}));
    EXPECT_TRUE(model.TryAccept());
    EXPECT_EQ(model.m_nSelData, -1);
    EXPECT_EQ(model.m_strSelText, "");
}

// Over the process tree on the chart fixture: the copy loads a group
// through the tree's own query and takes a document type's key.
class DocSelectOverProcessTree : public kelm::test::ChartCatalogueTest {
protected:
    DocSelectOverProcessTree() : ChartCatalogueTest("docselect") {}

    void SetUp() override
    {
        // The base setup runs first; the data source name is set only when Started() is true.
        ChartCatalogueTest::SetUp();
        if (Started())
            app->m_cmdInfo.m_strDSN = "KelmTest";
    }

    // Returns the first child whose text matches, or 0 when none does.
    TreeItem Child(ITreeItems& items, TreeItem parent, const std::string& text)
    {
        for (TreeItem child : items.GetChildren(parent))
            if (items.GetItemText(child) == text)
                return child;
        return 0;
    }

    CMemoryTreeItems src, own;
    NoHost host;
};

TEST_P(DocSelectOverProcessTree, ExpandingAGroupLoadsItIntoBothTreesAndOkTakesTheDocumentType)
{
    // The real process tree fills src from the fixture database. The copy is made afterwards, so
    // it sees only what FillTree loaded.
    CTreeAWFLogic tree(src, host);
    ASSERT_TRUE(tree.FillTree());
    CWFDocSelectTreeModel model(own, tree);
    int ended = 0;
    model.m_endDialog = [&] { ++ended; };
    ASSERT_TRUE(model.Fill());

    const TreeItem shownDsn = Child(own, own.GetRootItem(), "KelmTest [DSN]");
    const TreeItem sales = Child(own, shownDsn, "Продажи и расчёты");
    ASSERT_NE(sales, 0u);
    // After FillTree and Fill the group holds no children in either tree.
    EXPECT_TRUE(own.GetChildren(sales).empty());
    const TreeItem sourceSales = model.SourceOf(sales);
    EXPECT_TRUE(src.GetChildren(sourceSales).empty());

    // Expanding the copy makes the process tree load the group's two processes into src, and the
    // model copies them across.
    ASSERT_TRUE(model.OnItemExpanding(sales));
    EXPECT_EQ(src.GetChildren(sourceSales).size(), 2u);
    const TreeItem order = Child(own, sales, "Оформление заказа");
    ASSERT_NE(order, 0u);
    EXPECT_EQ(own.GetItemData(order), PackProcessWord(3, 4));
    const TreeItem doc = Child(own, order, "Заказ");
    ASSERT_NE(doc, 0u);

    // The group without processes does not open.
    EXPECT_FALSE(model.OnItemExpanding(Child(own, shownDsn, "Кадровый учёт")));

    own.SelectItem(doc);
    EXPECT_TRUE(model.OnOK());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(model.m_strSelText, "Заказ");
    EXPECT_EQ(model.m_nSelData, 70001);
}

// Runs every test of the suite once per engine, naming each instance with EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, DocSelectOverProcessTree,
                         ::testing::Values(kelm::test::Engine::SQLite, kelm::test::Engine::PostgreSQL),
                         [](const auto& info) { return kelm::test::EngineName(info.param); });

} // namespace
