// Диаграмма › Считать диаграмму из архива on a chart window, chosen from the
// menu with the keys through the test display: the archived drawing is
// read as it stands, with no question, and is shown; saved, it reaches the
// rows; with no archived drawing the chart stays as it was and says so.
#include "charts/documents/core/chartsave.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/views/tarnwickcontroller.h"
#include "charts/views/tarnwickview.h"

#include "tests/common/kelmdb.h"
#include "tests/editor/chart_windows.h"
#include "tests/editor/screen_reader.h"
#include "tests/editor/tarnwickenv.h"

#include "afx/cmdid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tarnwick;
using kelm::test::Pause;
using kelm::test::Pointer;
using kelm::test::WindowRect;

namespace {

CTarnwickApp* g_app = nullptr;
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kelm::test::TarnwickEnvironment(g_app));

void PressKeys(const std::string& keys)
{
    ASSERT_EQ(std::system(("xdotool key --delay 80 " + keys).c_str()), 0);
    Pause(8);
}

class ChartArchiveWindow : public kelm::test::ShippingChartOpenedTest {
protected:
    ChartArchiveWindow() : ShippingChartOpenedTest("chartarchive") {}

    // The archived drawing: the chart as its rows build it, state 1 moved
    // right and down.
    void Archive()
    {
        CTarnwickModel archived;
        ASSERT_TRUE(archived.LoadFromDB(70101, true));
        CAWFState* state = archived.FindState(70101, 1);
        ASSERT_NE(state, nullptr);
        CODComponentSet one;
        one.Add(state);
        archived.MoveComponents(one, kMovedBy.x, kMovedBy.y);
        archivedAt = state->GetOrigin();
        archived.SaveToArchive(db->connection());
    }
    // Диаграмма › Считать диаграмму из архива, by the keys: the menu bar,
    // three menus to the right, the third item.
    void ReadArchiveFromTheMenu(const std::string& shot)
    {
        Pointer(canvas()).Click(Empty());
        PressKeys("F10");
        PressKeys("Right Right Right");
        PressKeys("Down Down Down");
        Screenshot(shot);
        PressKeys("Return");
        Pause(10);
    }
    std::int64_t ArchiveRows() { return db->Count("SELECT COUNT(*) FROM MainDocGraphic WHERE Type = 70101"); }
    void Screenshot(const std::string& name)
    {
        kelm::test::SaveScreenshot(std::filesystem::path(KELM_TEST_OUTPUT) / "chart_archive_window_test", name);
    }

    static constexpr CPoint kMovedBy{360, 220};
    CPoint archivedAt;
};

TEST_F(ChartArchiveWindow, TheArchivedDrawingIsReadAsItStandsShownAndSavedToTheRows)
{
    Archive();
    OpenShippingChart();
    ASSERT_EQ(ArchiveRows(), 1);
    CAWFState* s3 = State(3);
    ASSERT_NE(s3, nullptr);
    Pointer(canvas()).Drag(Centre(s3), Centre(s3) + wxPoint(0, 80));
    ASSERT_TRUE(doc->IsModified(CDiagramModel::kDatabase));

    ReadArchiveFromTheMenu("menu-read-archive.png");
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(ArchiveRows(), 1) << "the archive went before it was read";
    CAWFState* s1 = State(1);
    ASSERT_NE(s1, nullptr);
    // Where the archive has it (the box fitted to the screen's fonts on the way).
    EXPECT_NEAR(s1->GetOrigin().x, archivedAt.x, 2);
    EXPECT_NEAR(s1->GetOrigin().y, archivedAt.y, 2);
    const CPoint shownAt = s1->GetOrigin();
    const wxImage shown = kelm::test::ScreenImage(canvas());
    EXPECT_GT(kelm::test::InkIn(shown, WindowRect(viewport(), s1->GetBounds())), 0) << "state 1 is not drawn where the archive has it";
    Screenshot("archive-read.png");
    // The rows do not hold the drawing yet.
    EXPECT_TRUE(doc->IsModified(CDiagramModel::kDatabase));

    // Ctrl+W stores it (the chart's lone state 2 is kept), and the archive goes.
    Pointer(canvas()).Click(Empty());
    answers = {IDYES};
    PressKeys("ctrl+w");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("На диаграмме обнаружены несвязанные состояния", 0), 0u) << asked[0];
    asked.clear();
    EXPECT_EQ(ArchiveRows(), 0);
    EXPECT_FALSE(doc->IsModified());
    CTarnwickModel stored;
    ASSERT_TRUE(stored.LoadFromDB(70101, true));
    ASSERT_NE(stored.FindState(70101, 1), nullptr);
    EXPECT_EQ(stored.FindState(70101, 1)->GetOrigin(), shownAt);

    // Read again: there is none now, the user is told, and the chart stays.
    const CPoint before = s1->GetOrigin();
    const int components = model->GetComponentCount();
    ReadArchiveFromTheMenu("menu-read-no-archive.png");
    EXPECT_EQ(asked, std::vector<std::string>{kNoArchiveMessage});
    EXPECT_EQ(model->GetComponentCount(), components);
    ASSERT_EQ(State(1), s1);
    EXPECT_EQ(s1->GetOrigin(), before);
    EXPECT_FALSE(doc->IsModified());
    Screenshot("no-archive.png");

    // Файл › Закрыть asks nothing and closes the window.
    asked.clear();
    Send(ID_FILE_CLOSE);
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_TRUE(app().GetDocManager()->GetDocumentsVector().empty());
}

// A chart without document types has nothing a save could write: Ctrl+W and
// Yes to the closing question say so, and the window stays open.
TEST_F(ChartArchiveWindow, ASaveThatCannotRunSaysWhy)
{
    OpenShippingChart();
    model->ReleaseDocTypes();
    model->SetModified(true);
    Pointer(canvas()).Click(Empty());
    PressKeys("ctrl+w");
    EXPECT_EQ(asked, std::vector<std::string>{kEmptyChartNotice});
    asked.clear();
    answers = {IDYES};
    Send(ID_FILE_CLOSE);
    EXPECT_EQ(asked, (std::vector<std::string>{"Сохранить диаграмму 'Расходная накладная' в БД ?", kEmptyChartNotice}));
    EXPECT_EQ(app().GetDocManager()->GetDocumentsVector().size(), 1u);
}

} // namespace
