// What the process tree's tests share: the tree over the chart fixture on
// each engine, in read-write mode, under the data source "KelmTest", with
// the host and the tree class the suite gives.
#pragma once

#include "editor/trees/core/processtree.h"

#include "tests/editor/fixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelm::test {

template <class Host, class Tree = tarnwick::CTreeAWFLogic>
class ProcessTreeTest : public ChartCatalogueTest {
protected:
    using ChartCatalogueTest::ChartCatalogueTest;

    void SetUp() override
    {
        ChartCatalogueTest::SetUp();
        if (!Started())
            return;
        app->m_cmdInfo.m_strDSN = "KelmTest";
        tarnwick::g_bReadOnlyMode = FALSE;
        tree = std::make_unique<Tree>(items, host);
    }
    void TearDown() override { tarnwick::g_bReadOnlyMode = TRUE; }

    tarnwick::TreeItem Child(tarnwick::TreeItem parent, const std::string& text)
    {
        for (tarnwick::TreeItem child : items.GetChildren(parent))
            if (items.GetItemText(child) == text)
                return child;
        return 0;
    }
    // The data source's item, and a group under it.
    tarnwick::TreeItem Root() { return items.GetChildren(items.GetRootItem()).at(0); }
    tarnwick::TreeItem Group(const std::string& text) { return Child(Root(), text); }
    std::vector<std::string> Texts(tarnwick::TreeItem parent)
    {
        std::vector<std::string> texts;
        for (tarnwick::TreeItem child : items.GetChildren(parent))
            texts.push_back(items.GetItemText(child));
        return texts;
    }

    tarnwick::CMemoryTreeItems items;
    Host host;
    std::unique_ptr<Tree> tree;
};

// Selects each of selected in turn and asks enabled about each of ids: a
// row of on says, one '1' or '0' an id, which it must find enabled.
inline void ExpectEnabledCommands(tarnwick::ITreeItems& items, const std::vector<tarnwick::TreeItem>& selected,
                                  const std::vector<int>& ids, const std::vector<std::string>& on,
                                  const std::function<bool(int)>& enabled)
{
    ASSERT_EQ(on.size(), selected.size());
    for (std::size_t row = 0; row < selected.size(); ++row) {
        ASSERT_EQ(on[row].size(), ids.size());
        items.SelectItem(selected[row]);
        for (std::size_t col = 0; col < ids.size(); ++col)
            EXPECT_EQ(enabled(ids[col]), on[row][col] == '1') << "row " << row << ", id " << ids[col];
    }
}

} // namespace kelm::test
