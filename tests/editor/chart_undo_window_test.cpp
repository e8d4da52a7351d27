// Undo on a chart window as the user meets it, with the pointer and the keys
// through the test display: the editing keys of a text field stay in it,
// the chart's own keys and menu act on the chart, a property edit is one
// step that Ctrl+Z takes back without hiding the changes still unsaved, and
// a page shows a state that an undo brought back before it is stored again.
#include "editor/dialogs/ui/chartdialogwindows.h"
#include "editor/trees/ui/basetreectrl.h"
#include "editor/frames/ui/editormainframe.h"
#include "editor/pages/core/statepages.h"
#include "editor/pages/ui/diagrampropsheet.h"

#include "afx/ui/wxcmdid.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/shell/ui/chartmessagebox.h"
#include "charts/views/tarnwickcontroller.h"
#include "charts/views/tarnwickview.h"

#include "tests/common/kelmdb.h"
#include "tests/editor/chart_windows.h"
#include "tests/editor/screen_reader.h"
#include "tests/editor/tarnwickenv.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/ctrlsub.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace tarnwick;
using kelm::test::OpenSheet;
using kelm::test::Pause;
using kelm::test::PointerClick;
using kelm::test::Pointer;
using kelm::test::WindowPoint;

namespace {

CTarnwickApp* g_app = nullptr;
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kelm::test::TarnwickEnvironment(g_app));

bool SettleUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 100; ++i) {
        kelm::test::SettleWindows();
        if (done())
            return true;
        wxMilliSleep(30);
    }
    return done();
}

// Keys pressed as a user presses them, to whatever has the focus.
void PressKeys(const std::string& keys)
{
    ASSERT_EQ(std::system(("xdotool key --delay 60 " + keys).c_str()), 0);
    Pause(6);
}

void TypeText(const std::string& text)
{
    ASSERT_EQ(std::system(("xdotool type --delay 60 '" + text + "'").c_str()), 0);
    Pause(6);
}

wxTextCtrl* FocusedText()
{
    return dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
}

// Runs the steps on the property sheet once it shows (inside its modal
// loop), then ends it if the steps left it open.
class WhenSheetShows : public wxTimer {
public:
    explicit WhenSheetShows(std::function<void(CDiagramPropSheet&)> steps) : m_steps(std::move(steps)) { Start(50); }
    void Notify() override
    {
        CDiagramPropSheet* sheet = OpenSheet();
        if (!sheet)
            return;
        Stop();
        m_steps(*sheet);
        if (OpenSheet() == sheet)
            sheet->EndModal(wxID_CANCEL);
    }

private:
    std::function<void(CDiagramPropSheet&)> m_steps;
};


// The sheet's OK, clicked with the pointer.
void ClickOk(CDiagramPropSheet& sheet)
{
    wxWindow* ok = sheet.FindWindow(wxID_OK);
    ASSERT_NE(ok, nullptr);
    PointerClick(*ok);
}

class ChartUndoWindow : public kelm::test::ShippingChartOpenedTest {
protected:
    ChartUndoWindow() : ShippingChartOpenedTest("chartundo") {}

    void Install() override { SetChartDialogs(&dialogs); }
    void Uninstall() override { SetChartDialogs(nullptr); }

    // Opens the order chart from the process tree.
    void Open()
    {
        OpenShippingChart();
        Screenshot("opened.png");
    }
    CTarnwickController* controller() const
    {
        return dynamic_cast<CTarnwickController*>(viewport().GetController());
    }
    int Steps() const { return model->GetDelegate()->GetUndoCount(); }
    // A double-click on an element, which opens its sheet.
    void DoubleClick(CODComponent* c)
    {
        wxUIActionSimulator input;
        input.MouseMove(canvas()->ClientToScreen(Centre(c)));
        Pause(2);
        input.MouseDblClick();
    }
    void Screenshot(const std::string& name)
    {
        kelm::test::SaveScreenshot(std::filesystem::path(KELM_TEST_OUTPUT) / "chart_undo_window_test", name);
    }

    CWxChartDialogs dialogs;
};

TEST_F(ChartUndoWindow, TheEditingKeysOfATextFieldStayInItAndTheChartKeepsItsOwn)
{
    Open();
    CAWFState* s1 = State(1);
    CAWFState* s3 = State(3);
    ASSERT_TRUE(s1 && s3);
    // An edit of the chart that no key of a text field may take back.
    Pointer pointer(canvas());
    const CRect home = s3->GetBounds();
    pointer.Drag(Centre(s3), Centre(s3) + wxPoint(0, 80));
    const CRect moved = s3->GetBounds();
    ASSERT_NE(moved, home);
    const int steps = Steps();

    // Вставить комментарии on state 1: its editor takes the typing.
    pointer.Click(Centre(s1));
    Send(ID_INSERT_COMMENTS);
    ASSERT_TRUE(SettleUntil([] { return FocusedText() != nullptr; })) << "no comment editor";
    wxTextCtrl* editor = FocusedText();
    TypeText("abc");
    EXPECT_EQ(editor->GetValue(), "abc");
    PressKeys("ctrl+z");
    EXPECT_EQ(s3->GetBounds(), moved) << "Ctrl+Z in the comment undid the chart";
    EXPECT_EQ(Steps(), steps + 1);
    PressKeys("ctrl+y");
    EXPECT_EQ(Steps(), steps + 1);
    PressKeys("ctrl+a");
    EXPECT_EQ(editor->GetStringSelection(), "abc");
    EXPECT_EQ(controller()->GetSelection().GetSize(), 1) << "Ctrl+A selected the chart";
    PressKeys("Delete");
    EXPECT_EQ(editor->GetValue(), "");
    EXPECT_TRUE(model->Contains(s1));
    Screenshot("comment-editor-keys.png");
    TypeText("xyz");
    PressKeys("ctrl+Return");
    CODTextComponent* comment = CTarnwickController::FindComment(s1);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->GetText(), "xyz");
    EXPECT_EQ(Steps(), steps + 1) << "the comment and its text are one step";

    // Renaming an item of the tree: the same keys stay in its editor.
    CBaseTreeCtrl* tree = frame()->GetTree();
    wxRect label;
    ASSERT_TRUE(tree->GetBoundingRect(CBaseTreeCtrl::ToId(orderItem), label, true));
    Pointer(tree).Click(label.GetPosition() + wxPoint(10, label.GetHeight() / 2));
    PressKeys("F2");
    ASSERT_TRUE(SettleUntil([&] { return tree->IsEditingLabel() && FocusedText(); })) << "no label editor";
    TypeText("q");
    PressKeys("ctrl+z");
    EXPECT_NE(CTarnwickController::FindComment(s1), nullptr) << "Ctrl+Z in the tree undid the chart";
    EXPECT_EQ(Steps(), steps + 1);
    PressKeys("ctrl+a");
    EXPECT_EQ(controller()->GetSelection().GetSize(), 1);
    // Правка › Отменить chosen from the menu acts on the chart.
    Send(ID_OD_EDIT_UNDO);
    EXPECT_EQ(CTarnwickController::FindComment(s1), nullptr);
    EXPECT_EQ(s3->GetBounds(), moved);
    PressKeys("Escape");
    EXPECT_TRUE(SettleUntil([&] { return !tree->IsEditingLabel(); }));
    EXPECT_EQ(tree->GetItemText(orderItem), "Расходная накладная");

    // On the chart the keys are the chart's again.
    pointer.Click(Empty());
    PressKeys("ctrl+z");
    EXPECT_EQ(s3->GetBounds(), home);
    PressKeys("ctrl+y");
    PressKeys("ctrl+y");
    EXPECT_EQ(s3->GetBounds(), moved);
    ASSERT_NE(CTarnwickController::FindComment(s1), nullptr);
    EXPECT_EQ(CTarnwickController::FindComment(s1)->GetText(), "xyz");
    Screenshot("chart-keys.png");
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(ChartUndoWindow, ADragAPropertyEditAndAnUndoLeaveTheChartChangedAndClosingAsks)
{
    Open();
    CAWFState* s1 = State(1);
    CAWFState* s3 = State(3);
    ASSERT_TRUE(s1 && s3);
    ASSERT_EQ(s1->GetIsHoleProcess(), 0);
    Pointer pointer(canvas());
    pointer.Drag(Centre(s3), Centre(s3) + wxPoint(0, 80));
    const CRect moved = s3->GetBounds();

    // State 1 double-clicked: its sheet, «отработать всю сумму документа» ticked, OK.
    bool confirmed = false;
    WhenSheetShows answer([&](CDiagramPropSheet& sheet) {
        auto* page = dynamic_cast<CModelPage*>(sheet.GetPage(sheet.GetActiveIndex()));
        ASSERT_NE(page, nullptr);
        wxWindow* box = page->ControlWindow(CDocStatePPModel::IDC_WHOLE_SUM);
        ASSERT_NE(box, nullptr);
        PointerClick(*box);
        Screenshot("sheet-ticked.png");
        ClickOk(sheet);
        confirmed = true;
    });
    DoubleClick(s1);
    ASSERT_TRUE(SettleUntil([&] { return confirmed && !OpenSheet(); }));
    ASSERT_EQ(s1->GetIsHoleProcess(), 1);

    // Ctrl+Z on the chart takes back the property edit, not the drag.
    pointer.Click(Empty());
    PressKeys("ctrl+z");
    EXPECT_EQ(s1->GetIsHoleProcess(), 0);
    EXPECT_EQ(s3->GetBounds(), moved);
    EXPECT_TRUE(model->IsModified());
    Screenshot("property-edit-undone.png");
    PressKeys("ctrl+y");
    EXPECT_EQ(s1->GetIsHoleProcess(), 1);
    PressKeys("ctrl+z");

    // Файл › Закрыть asks, and Cancel keeps the chart.
    answers = {IDCANCEL};
    Send(ID_FILE_CLOSE);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Сохранить диаграмму 'Расходная накладная' в БД ?");
    EXPECT_EQ(app().GetDocManager()->GetDocumentsVector().size(), 1u);
    EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70101 AND State = 1 AND isHoleProcess = 1"), 0);
}

// State 3 names state 4 as the state that defines its sum. State 4 deleted,
// Ctrl+W, Ctrl+Z: the access page of state 3 shows state 4, and ticking
// «изменение» and OK keeps it, so that Ctrl+W stores state 3 naming the row
// state 4 is stored in again.
TEST_F(ChartUndoWindow, AStateBroughtBackByAnUndoIsShownAndKeptAsTheParentOnTheAccessPage)
{
    // State 2, which stands alone, would stop the saves' check.
    db->Exec("DELETE FROM MainDocState WHERE TypeDoc = 70101 AND State = 2");
    db->Exec("INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, 70101, 4)");
    db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (3, 4, 70101, 3, 3, 4)");
    db->Exec("UPDATE MainDocState SET idParentState = (SELECT idState FROM MainDocState WHERE TypeDoc = 70101 AND "
             "State = 4) WHERE TypeDoc = 70101 AND State = 3");
    const std::string parentOf3 = "SELECT idParentState FROM MainDocState WHERE TypeDoc = 70101 AND State = 3";
    const std::string rowOf4 = "SELECT idState FROM MainDocState WHERE TypeDoc = 70101 AND State = 4";
    Open();
    CAWFState* s3 = State(3);
    CAWFState* s4 = State(4);
    ASSERT_TRUE(s3 && s4);

    // State 4 clicked (at its right end: the loop of state 3 crosses its
    // middle as the chart lays itself out), Delete, Yes to its moves; Ctrl+W.
    Pointer pointer(canvas());
    const CRect box4 = s4->GetBounds();
    pointer.Click(WindowPoint(viewport(), CPoint(box4.right - 8, box4.CenterPoint().y)));
    ASSERT_EQ(controller()->GetSelection().GetSize(), 1);
    ASSERT_EQ(controller()->GetSelection().GetAt(0), s4);
    answers = {IDYES};
    PressKeys("Delete");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Удалять связанные с состоянием переходы?");
    ASSERT_FALSE(model->Contains(s4));
    PressKeys("ctrl+w");
    ASSERT_FALSE(model->IsModified()) << "not saved";
    EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70101 AND State = 4"), 0);
    EXPECT_EQ(db->Value(parentOf3), "0");

    // Ctrl+Z brings state 4 back, not yet stored.
    pointer.Click(Empty());
    PressKeys("ctrl+z");
    ASSERT_TRUE(model->Contains(s4));

    // State 3 double-clicked; Ctrl+PgDn to «Доступ»: the parent box shows
    // state 4; «изменение» ticked, OK.
    std::string shownParent = "(page not reached)";
    bool confirmed = false;
    WhenSheetShows answer([&](CDiagramPropSheet& sheet) {
        PressKeys("ctrl+Next");
        auto* page = dynamic_cast<CModelPage*>(sheet.GetPage(sheet.GetActiveIndex()));
        ASSERT_NE(page, nullptr);
        auto* parents = dynamic_cast<wxItemContainerImmutable*>(page->ControlWindow(CDocStatePPAccessModel::IDC_PARENT));
        ASSERT_NE(parents, nullptr) << "not on the access page";
        shownParent = parents->GetStringSelection().utf8_string();
        Screenshot("access-page-parent.png");
        wxWindow* box = page->ControlWindow(CDocStatePPAccessModel::IDC_DOC_CHANGE);
        ASSERT_NE(box, nullptr);
        PointerClick(*box);
        ClickOk(sheet);
        confirmed = true;
    });
    DoubleClick(s3);
    ASSERT_TRUE(SettleUntil([&] { return confirmed && !OpenSheet(); }));
    EXPECT_EQ(shownParent, "Архив");
    EXPECT_EQ(s3->GetDataAction(), 1);

    // Ctrl+W: state 4 stored anew, and state 3 names its row.
    pointer.Click(Empty());
    PressKeys("ctrl+w");
    ASSERT_FALSE(model->IsModified()) << "not saved";
    ASSERT_EQ(db->Count("SELECT COUNT(*) FROM MainDocState WHERE TypeDoc = 70101 AND State = 4"), 1);
    EXPECT_EQ(db->Value(parentOf3), db->Value(rowOf4));
    EXPECT_EQ(db->Value("SELECT DataAction FROM MainDocState WHERE TypeDoc = 70101 AND State = 3"), "1");
    EXPECT_EQ(asked.size(), 1u) << asked.back();
}

} // namespace
