// What the process tree's tests share: the tree over the chart fixture on
// each engine, in read-write mode, under the data source "KelmTest", with
// the host and the tree class the suite gives.
#pragma once

#include "editor/trees/core/processtree.h"

#include "tests/editor/fixture.h"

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

} // namespace kelm::test
