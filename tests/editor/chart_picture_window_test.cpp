// What a workflow chart window paints, read back from the test display while
// the pointer draws, moves and places elements through the display: links
// end on the borders of their states, a loop stays on its state, each box
// holds its labels, and a chart opens and reloads showing its top-left
// corner. Screenshots of each case go to the test's output folder.
#include "editor/trees/ui/basetreectrl.h"
#include "editor/dialogs/ui/createstatedlg.h"
#include "editor/frames/ui/editormainframe.h"

#include "afx/ui/wxcmdid.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/shell/ui/chartmessagebox.h"
#include "charts/views/tarnwickcontroller.h"
#include "charts/views/tarnwickview.h"

#include "resources/tarnwick/tarnwickstrings.h"
#include "tests/charts/actionlabel.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/chart_windows.h"
#include "tests/editor/screen_reader.h"
#include "tests/editor/tarnwickenv.h"

#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/cmndata.h>
#include <wx/menu.h>
#include <wx/print.h>
#include <wx/gtk/print.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

using namespace tarnwick;
using kelm::test::ActionLabel;
using kelm::test::InkIn;
using kelm::test::InkNear;
using kelm::test::LabelCornersOutside;
using kelm::test::Pointer;
using kelm::test::ScreenImage;
using kelm::test::WindowPoint;
using kelm::test::WindowRect;

namespace {

CTarnwickApp* g_app = nullptr;
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kelm::test::TarnwickEnvironment(g_app));


// The chart's window and what it shows.
struct Window {
    CTarnwickDoc* doc;
    CTarnwickView* view;
    CTarnwickModel* model;
    CODViewport& viewport() const { return view->GetChartViewport(); }
    wxWindow* canvas() const { return view->GetCanvas(); }
    CAWFState* state(int number) const { return model->FindState(70101, number); }
    wxPoint centre(CODComponent* c) const { return WindowPoint(viewport(), c->GetBounds().CenterPoint()); }
};

class ChartPictureWindow : public kelm::test::ShippingChartWindowTest {
protected:
    ChartPictureWindow() : ShippingChartWindowTest("chartpicture") {}

    void Install() override { SetCreateStatePrompt(&statePrompt); }
    void Uninstall() override { SetCreateStatePrompt(nullptr); }

    // Opens the chart from the process tree.
    Window Open()
    {
        CBaseTreeCtrl* tree = frame()->GetTree();
        const TreeItem item =
            kelm::test::FindTreeItem(*tree, {"KelmTest [DSN]", "Продажи покупателям", "Отгрузка", "Расходная накладная"});
        EXPECT_NE(item, 0u);
        wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, tree, CBaseTreeCtrl::ToId(item));
        tree->GetEventHandler()->ProcessEvent(event);
        kelm::test::Pause();
        for (wxDocument* d : app().GetDocManager()->GetDocumentsVector())
            if (auto* doc = dynamic_cast<CTarnwickDoc*>(d))
                return {doc, dynamic_cast<CTarnwickView*>(doc->GetFirstView()), doc->GetModel()};
        ADD_FAILURE() << "no chart opened";
        return {nullptr, nullptr, nullptr};
    }

    // Файл › Открыть… on a copy of the chart file under this name.
    Window OpenFile(const std::string& name)
    {
        const std::filesystem::path copy = dir.path() / name;
        std::filesystem::copy_file(WORKFLOW_FIXTURES "/chart.wfa", copy);
        app().GetDocManager()->m_choosePath = [&copy] { return wxString::FromUTF8(copy.string()); };
        Send(ID_FILE_OPEN);
        app().GetDocManager()->m_choosePath = nullptr;
        for (wxDocument* d : app().GetDocManager()->GetDocumentsVector())
            if (auto* doc = dynamic_cast<CTarnwickDoc*>(d); doc && doc->GetFilename() == copy.string())
                return {doc, dynamic_cast<CTarnwickView*>(doc->GetFirstView()), doc->GetModel()};
        ADD_FAILURE() << "no chart opened from " << name;
        return {nullptr, nullptr, nullptr};
    }

    // A command as the menu sends it.
    void Send(int id)
    {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        event.SetEventObject(frame());
        frame()->GetEventHandler()->ProcessEvent(event);
        kelm::test::Pause();
    }

    static std::filesystem::path Output() { return std::filesystem::path(KELM_TEST_OUTPUT) / "chart_picture_window_test"; }

    // The chart as its window shows it, kept beside a picture of the whole screen.
    wxImage Capture(const Window& w, const std::string& name)
    {
        const wxImage image = ScreenImage(w.canvas());
        std::filesystem::create_directories(Output());
        image.SaveFile(wxString::FromUTF8((Output() / (name + "-chart.png")).string()), wxBITMAP_TYPE_PNG);
        kelm::test::SaveScreenshot(Output(), name + ".png");
        return image;
    }

    CWxCreateStatePrompt statePrompt;
};

// The end of a link at a state is drawn up to the state's border: the line
// shows right outside the border, along the way it leaves the state.
void ExpectEndOnBorder(const wxImage& image, const Window& w, CAWFLink* link, bool source, const char* what)
{
    SCOPED_TRACE(std::string(what) + (source ? ", source end" : ", target end"));
    const int n = link->GetPointCount();
    ASSERT_GE(n, 2);
    CAWFState* state = source ? link->GetFromState() : link->GetToState();
    ASSERT_NE(state, nullptr);
    const CRect box = state->GetBounds();
    const CPoint next = link->GetPoint(source ? 1 : n - 2);
    const auto border = kelm::test::ExitPoint(box, state->GetPort()->GetLocation(), next);
    ASSERT_TRUE(border.has_value());
    const wxPoint b = WindowPoint(w.viewport(), *border), q = WindowPoint(w.viewport(), next);
    const wxRect shown = WindowRect(w.viewport(), box);
    const double len = std::hypot(q.x - b.x, q.y - b.y);
    ASSERT_GT(len, 10);
    int looked = 0;
    for (int d = 3; d <= 8; ++d) {
        const int x = static_cast<int>(std::lround(b.x + (q.x - b.x) * d / len));
        const int y = static_cast<int>(std::lround(b.y + (q.y - b.y) * d / len));
        // Only where the state's own outline is out of reach.
        const int away = std::max({shown.GetLeft() - x, x - shown.GetRight(), shown.GetTop() - y, y - shown.GetBottom()});
        if (away < 3)
            continue;
        ++looked;
        EXPECT_TRUE(InkNear(image, x, y)) << "nothing drawn " << d << " px from the border at (" << x << ", " << y
                                          << ")";
    }
    EXPECT_GE(looked, 2);
}

// A loop on its state: its stems meet the state's bottom edge and its arc
// runs below.
void ExpectLoopOnState(const wxImage& image, const Window& w, CAWFState* state, const char* what)
{
    SCOPED_TRACE(what);
    const wxRect box = WindowRect(w.viewport(), state->GetBounds());
    EXPECT_GT(InkIn(image, wxRect(box.GetLeft() + 3, box.GetBottom() + 2, box.GetWidth() - 6, 4)), 0)
        << "the loop does not reach the state";
    EXPECT_GT(InkIn(image, wxRect(box.GetLeft(), box.GetBottom() + 20, box.GetWidth(), 60)), 0) << "no arc below";
}

// Each label inside its box: nothing is written right of the box.
void ExpectLabelsInside(const wxImage& image, const Window& w, CAWFState* state, const char* what)
{
    SCOPED_TRACE(what);
    const wxRect box = WindowRect(w.viewport(), state->GetBounds());
    EXPECT_GT(InkIn(image, wxRect(box.GetLeft() + 3, box.GetTop() + 3, box.GetWidth() - 6, box.GetHeight() - 6)), 0)
        << "no label";
    EXPECT_EQ(InkIn(image, wxRect(box.GetRight() + 3, box.GetTop() + 4, 30, box.GetHeight() - 8)), 0)
        << "a label runs past the box";
}

// The vertical bar of a chart window, when it shows.
wxScrollBar* VerticalBar(const Window& w)
{
    for (wxWindow* child : w.canvas()->GetChildren())
        if (auto* b = dynamic_cast<wxScrollBar*>(child); b && b->IsShown() && b->IsVertical())
            return b;
    return nullptr;
}

CAWFLink* LastLink(CTarnwickModel* model)
{
    CAWFLink* last = nullptr;
    for (CODComponent* c : *model->GetComponents())
        if (auto* link = dynamic_cast<CAWFLink*>(c); link && link->IsDocumentMove())
            last = link;
    return last;
}

TEST_F(ChartPictureWindow, LinksDrawnWithThePointerEndOnTheBordersOfTheirStates)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    Send(ID_SHOW_ISOLATED_STATES);
    CAWFState* s1 = w.state(1);
    CAWFState* s2 = w.state(2);
    ASSERT_TRUE(s1 && s2 && s2->IsVisible());
    // State 2 taken by its corner (the link from 1 to 3 crosses its centre)
    // and moved away.
    Pointer pointer(w.canvas());
    const wxPoint corner = WindowPoint(w.viewport(), s2->GetBounds().TopLeft()) + wxPoint(8, 6);
    pointer.Drag(corner, corner + wxPoint(350, 150));
    ASSERT_GT(s2->GetBounds().left, 300);

    // Straight: pressed on state 1's centre, released on state 2's.
    const int before = w.model->GetComponentCount();
    Send(ID_INSERT_LINK);
    pointer.Drag(w.centre(s1), w.centre(s2));
    ASSERT_EQ(w.model->GetComponentCount(), before + 1);
    CAWFLink* straight = LastLink(w.model);
    ASSERT_EQ(straight->GetFromState(), s1);
    ASSERT_EQ(straight->GetToState(), s2);
    wxImage image = Capture(w, "straight_link");
    ExpectEndOnBorder(image, w, straight, true, "straight");
    ExpectEndOnBorder(image, w, straight, false, "straight");

    // With a bend: released once over the empty chart, then a click on the target.
    Send(ID_INSERT_LINK);
    const wxPoint bend = w.centre(s1) + wxPoint(60, 300);
    pointer.Drag(w.centre(s2), bend);
    pointer.MoveTo(bend + wxPoint(-20, -100));
    pointer.Click(w.centre(s1));
    ASSERT_EQ(w.model->GetComponentCount(), before + 2);
    CAWFLink* bent = LastLink(w.model);
    ASSERT_EQ(bent->GetFromState(), s2);
    ASSERT_EQ(bent->GetToState(), s1);
    EXPECT_EQ(bent->GetPointCount(), 3);
    image = Capture(w, "bent_link");
    ExpectEndOnBorder(image, w, bent, true, "bent");
    ExpectEndOnBorder(image, w, bent, false, "bent");

    // State 1 taken by its centre and moved: both links follow it to its border.
    pointer.Drag(w.centre(s1), w.centre(s1) + wxPoint(30, 380));
    ASSERT_GT(s1->GetBounds().top, 300);
    image = Capture(w, "links_after_move");
    for (CAWFLink* link : {straight, bent}) {
        ExpectEndOnBorder(image, w, link, true, "after the move");
        ExpectEndOnBorder(image, w, link, false, "after the move");
    }
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(ChartPictureWindow, AnInsertedStateLeavesTheLoopOnItsStateAndEachBoxHoldsItsLabels)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    CAWFState* s3 = w.state(3);
    ASSERT_NE(s3, nullptr);
    wxImage image = Capture(w, "opened");
    ExpectLoopOnState(image, w, s3, "opened");
    for (int number : {1, 3})
        ExpectLabelsInside(image, w, w.state(number), "opened");

    // Вставка › Состояние: the dialog offers state 4, OK takes it, a click places it.
    wxTheApp->CallAfter([] {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CCreateStateDlg*>(top)) {
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(dialog->FindWindow(wxID_OK));
                dialog->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
            }
    });
    Send(ID_INSERT_STATE);
    Pointer pointer(w.canvas());
    pointer.Click(WindowPoint(w.viewport(), CPoint(420, 60)));
    CAWFState* s4 = w.state(4);
    ASSERT_NE(s4, nullptr);
    ASSERT_TRUE(w.model->Contains(s4));
    image = Capture(w, "state_inserted");
    ExpectLoopOnState(image, w, s3, "after a state was inserted");
    ExpectLabelsInside(image, w, s4, "inserted");

    // The looped state moved by the pointer takes its loop along.
    pointer.Drag(w.centre(s3), w.centre(s3) + wxPoint(250, 150));
    image = Capture(w, "loop_after_move");
    ExpectLoopOnState(image, w, s3, "after its state was moved");
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(ChartPictureWindow, AChartOpensAndReloadsShowingItsTopLeftCorner)
{
    auto expectTopLeft = [this](const Window& w, const char* what) {
        SCOPED_TRACE(what);
        CODViewport& viewport = w.viewport();
        EXPECT_EQ(viewport.GetLogOrigin(), viewport.GetVirtualOrigin());
        const wxImage image = Capture(w, what);
        const wxRect box = WindowRect(viewport, w.state(1)->GetBounds());
        const CRect shown = viewport.GetBounds();
        EXPECT_TRUE(wxRect(shown.left, shown.top, shown.Width(), shown.Height()).Contains(box)) << "state 1 is cut";
        // Its four borders are painted.
        EXPECT_TRUE(InkNear(image, box.GetLeft(), box.GetTop() + box.GetHeight() / 2, 0));
        EXPECT_TRUE(InkNear(image, box.GetRight(), box.GetTop() + box.GetHeight() / 2, 0));
        EXPECT_TRUE(InkNear(image, box.GetLeft() + box.GetWidth() / 2, box.GetTop(), 0));
        EXPECT_TRUE(InkNear(image, box.GetLeft() + box.GetWidth() / 2, box.GetBottom(), 0));
        ExpectLoopOnState(image, w, w.state(3), what);
        ExpectLabelsInside(image, w, w.state(1), what);
    };
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    expectTopLeft(w, "opened_top_left");

    // Scrolled away with the bar, then Диаграмма › Обновить диаграмму.
    wxScrollBar* bar = VerticalBar(w);
    ASSERT_NE(bar, nullptr) << "the chart fits its window";
    Pointer pointer(bar);
    const CPoint before = w.viewport().GetLogOrigin();
    for (int i = 0; i < 3; ++i)
        pointer.Click(wxPoint(bar->GetClientSize().x / 2, bar->GetClientSize().y - 40));
    ASSERT_NE(w.viewport().GetLogOrigin(), before) << "the bar did not scroll";
    Send(ID_RELOAD_CHART);
    expectTopLeft(w, "reloaded_top_left");
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(ChartPictureWindow, AReloadShowsTheUnconnectedStatesAsTheViewSwitchSays)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    auto* bar = dynamic_cast<wxAuiToolBar*>(frame()->FindWindow(ToWxId(59401)));
    ASSERT_NE(bar, nullptr);
    const wxRect reload = bar->GetToolRect(ToWxId(ID_RELOAD_CHART));
    ASSERT_FALSE(reload.IsEmpty());
    // Вид › Показать несвязанные состояния, then the toolbar's reload button.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "switched on" : "switched off");
        Send(ID_SHOW_ISOLATED_STATES);
        ASSERT_EQ(w.model->GetIsolatedShown() != 0, shown);
        w.model->SetModified(false);
        Pointer(bar).Click(reload.GetPosition() + wxPoint(reload.width / 2, reload.height / 2));
        kelm::test::Pause(8);
        CAWFState* alone = w.state(2);
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(alone->IsVisible(), shown);
        EXPECT_EQ(w.model->GetIsolatedShown() != 0, shown);
        // Its left border and the start of its lower label, where no link of the chart runs.
        const wxImage image = Capture(w, shown ? "reloaded_alone_shown" : "reloaded_alone_hidden");
        const wxRect box = WindowRect(w.viewport(), alone->GetBounds());
        EXPECT_EQ(InkNear(image, box.GetLeft(), box.GetTop() + box.GetHeight() * 3 / 4, 0), shown);
        EXPECT_EQ(InkIn(image, wxRect(box.GetLeft() + 3, box.GetTop() + box.GetHeight() / 2 + 3, 20,
                                      box.GetHeight() / 2 - 6)) > 0,
                  shown);
    }
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(ChartPictureWindow, AChartOpenedFromAFileScrollsByItsBarsAndTheWheel)
{
    frame()->SetSize(700, 480);
    const Window w = OpenFile("f4.wfa");
    ASSERT_NE(w.doc, nullptr);
    CODViewport& viewport = w.viewport();
    const CRect drawing = viewport.GetVirtualBounds();
    ASSERT_GT(drawing.Height(), viewport.GetLogSize().cy) << "the chart fits its window";
    EXPECT_EQ(viewport.GetLogOrigin(), viewport.GetVirtualOrigin());
    Capture(w, "file_opened");
    wxScrollBar* bar = VerticalBar(w);
    ASSERT_NE(bar, nullptr) << "no vertical bar";

    // The wheel turned towards the user over the chart moves it up.
    Pointer(w.canvas()).MoveTo(wxPoint(w.canvas()->GetClientSize().x / 2, w.canvas()->GetClientSize().y / 2));
    const CPoint before = viewport.GetLogOrigin();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(std::system("xdotool click 5"), 0);
        kelm::test::Pause();
    }
    EXPECT_GT(viewport.GetLogOrigin().y, before.y) << "the wheel did not scroll";

    // The bar takes the view down to the lowest element of the chart.
    const std::int32_t lowest = w.model->GetComponentBounds().bottom;
    ASSERT_GT(lowest, viewport.GetLogSize().cy) << "every element shows at once";
    Pointer pointer(bar);
    for (int i = 0; i < 30 && viewport.GetLogBounds().bottom < lowest; ++i)
        pointer.Click(wxPoint(bar->GetClientSize().x / 2, bar->GetClientSize().y - 40));
    EXPECT_GE(viewport.GetLogBounds().bottom, lowest);
    Capture(w, "file_scrolled");
    EXPECT_TRUE(asked.empty()) << asked.front();
}

// Answers No to any of the toolkit's own message boxes, which the program's
// questions never are, and counts them.
class ToolkitBoxAnswer : public wxTimer {
public:
    void Notify() override
    {
        for (GList* l = gtk_window_list_toplevels(); l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                ++answered;
                gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_NO);
            }
    }
    int answered = 0;
};

TEST_F(ChartPictureWindow, AChangedFileChartAsksOnceWhenItClosesAndNoClosesIt)
{
    const Window w = OpenFile("f4.wfa");
    ASSERT_NE(w.doc, nullptr);
    // A state moved by the pointer: the chart is changed.
    CODComponent* state = nullptr;
    for (CODComponent* c : *w.model->GetComponents())
        if (dynamic_cast<CAWFState*>(c) && c->IsVisible())
            state = c;
    ASSERT_NE(state, nullptr);
    Pointer(w.canvas()).Drag(w.centre(state), w.centre(state) + wxPoint(40, 30));
    ASSERT_TRUE(w.doc->IsModified());

    // Файл › Закрыть, answered No.
    ToolkitBoxAnswer stray;
    stray.Start(300);
    answers = {IDNO};
    Send(ID_FILE_CLOSE);
    kelm::test::Pause(8);
    stray.Stop();
    EXPECT_EQ(stray.answered, 0) << "the toolkit's own box asked";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Сохранить изменения в \"f4.wfa\""), std::string::npos) << asked[0];
    EXPECT_TRUE(app().GetDocManager()->GetDocumentsVector().empty()) << "the chart stays open";
}

// Keys pressed as a user presses them, to whatever has the focus.
void PressKeys(const char* keys)
{
    ASSERT_EQ(std::system((std::string("xdotool key --delay 60 ") + keys).c_str()), 0);
    kelm::test::Pause(6);
}

// Whether the chart window's menu offers a command now.
bool Offered(const Window& w, int id)
{
    auto* frame = dynamic_cast<wxFrame*>(w.view->GetFrame());
    wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
    wxMenu* menu = nullptr;
    wxMenuItem* item = bar ? bar->FindItem(ToWxId(id), &menu) : nullptr;
    if (!item)
        return false;
    menu->UpdateUI(frame->GetEventHandler());
    return item->IsEnabled();
}

TEST_F(ChartPictureWindow, EditsAreUndoneAndRedoneByTheEditMenusKeysAndTheChartZooms)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    Send(ID_SHOW_ISOLATED_STATES);
    w.model->SetModified(false);
    CAWFState* s1 = w.state(1);
    CAWFState* s2 = w.state(2);
    ASSERT_TRUE(s1 && s2 && s2->IsVisible());
    // Правка holds the commands, greyed while there is nothing to undo.
    for (int id : std::initializer_list<int>{ID_OD_EDIT_UNDO, ID_OD_EDIT_REDO, ID_OD_ZOOM_NORMAL})
        EXPECT_FALSE(Offered(w, id)) << id;
    for (int id : std::initializer_list<int>{ID_OD_EDIT_SELECT_ALL, ID_OD_ZOOM_IN, ID_OD_ZOOM_OUT})
        EXPECT_TRUE(Offered(w, id)) << id;

    // A move, undone with Ctrl+Z and redone with Ctrl+Y.
    const CRect home = s1->GetBounds();
    Pointer pointer(w.canvas());
    pointer.Drag(w.centre(s1), w.centre(s1) + wxPoint(0, 260));
    const CRect moved = s1->GetBounds();
    ASSERT_NE(moved, home);
    ASSERT_TRUE(w.model->IsModified());
    EXPECT_TRUE(Offered(w, ID_OD_EDIT_UNDO));
    PressKeys("ctrl+z");
    EXPECT_EQ(s1->GetBounds(), home);
    EXPECT_FALSE(w.model->IsModified()) << "undone to the chart as it was opened";
    EXPECT_TRUE(Offered(w, ID_OD_EDIT_REDO));
    wxImage image = Capture(w, "move_undone");
    const wxRect was = WindowRect(w.viewport(), home), then = WindowRect(w.viewport(), moved);
    EXPECT_TRUE(InkNear(image, was.GetLeft(), was.GetTop() + was.GetHeight() / 2, 0)) << "not drawn back";
    EXPECT_FALSE(InkNear(image, then.GetLeft(), then.GetTop() + then.GetHeight() / 2, 0)) << "still drawn moved";
    PressKeys("ctrl+y");
    EXPECT_EQ(s1->GetBounds(), moved);
    EXPECT_TRUE(w.model->IsModified());

    // Ctrl+A selects every element shown; Del deletes state 2, Ctrl+Z brings it back.
    PressKeys("ctrl+a");
    int shown = 0;
    for (CODComponent* c : *w.model->GetComponents())
        shown += c->IsVisible() ? 1 : 0;
    EXPECT_EQ(w.viewport().GetController()->GetSelection().GetSize(), shown);
    const wxPoint empty(w.canvas()->GetClientSize().x - 60, w.canvas()->GetClientSize().y - 60);
    ASSERT_EQ(w.model->ComponentAt(w.viewport().DevToLog(CPoint(empty.x, empty.y))), nullptr);
    pointer.Click(empty);
    pointer.Click(w.centre(s2));
    ASSERT_EQ(w.viewport().GetController()->GetSelection().GetSize(), 1);
    PressKeys("Delete");
    ASSERT_FALSE(w.model->Contains(s2));
    PressKeys("ctrl+z");
    EXPECT_TRUE(w.model->Contains(s2));
    EXPECT_EQ(w.state(2), s2);
    image = Capture(w, "delete_undone");
    const wxRect back = WindowRect(w.viewport(), s2->GetBounds());
    EXPECT_TRUE(InkNear(image, back.GetLeft(), back.GetTop() + back.GetHeight() / 2, 0)) << "state 2 not drawn back";

    // Ctrl+minus zooms out, Ctrl+0 back to 100%.
    PressKeys("ctrl+minus");
    EXPECT_LT(w.viewport().GetScale(), 1.0);
    EXPECT_TRUE(Offered(w, ID_OD_ZOOM_NORMAL));
    Capture(w, "zoomed_out");
    PressKeys("ctrl+0");
    EXPECT_EQ(w.viewport().GetScale(), 1.0);
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(ChartPictureWindow, AStateResizedByItsCornerHandleKeepsItsLinksOnItsBorderAndUndoes)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    CAWFState* s1 = w.state(1);
    ASSERT_NE(s1, nullptr);
    CAWFLink* link = nullptr;
    for (CODComponent* c : *w.model->GetComponents())
        if (auto* l = dynamic_cast<CAWFLink*>(c); l && l->GetFromState() == s1)
            link = l;
    ASSERT_NE(link, nullptr);
    const CRect before = s1->GetBounds();
    Pointer pointer(w.canvas());
    pointer.Click(w.centre(s1));
    ASSERT_EQ(w.viewport().GetController()->GetSelection().GetSize(), 1);

    // The bottom-right handle dragged out: the top-left corner stays.
    const wxPoint handle = WindowPoint(w.viewport(), before.BottomRight());
    pointer.Drag(handle, handle + wxPoint(70, 30));
    const CRect after = s1->GetBounds();
    EXPECT_EQ(after.TopLeft(), before.TopLeft()) << "the state moved";
    EXPECT_EQ(after.Width(), before.Width() + 70);
    EXPECT_EQ(after.Height(), before.Height() + 30);
    wxImage image = Capture(w, "state_resized");
    const wxRect box = WindowRect(w.viewport(), after);
    EXPECT_TRUE(InkNear(image, box.GetRight(), box.GetTop() + box.GetHeight() / 2, 0)) << "no new right border";
    EXPECT_TRUE(InkNear(image, box.GetLeft() + box.GetWidth() / 2, box.GetBottom(), 0)) << "no new bottom border";
    ExpectEndOnBorder(image, w, link, true, "after the resize");
    ExpectLabelsInside(image, w, s1, "after the resize");

    // The top-left handle dragged in, then both resizes undone.
    const wxPoint corner = WindowPoint(w.viewport(), after.TopLeft());
    pointer.Drag(corner, corner + wxPoint(20, 10));
    EXPECT_EQ(s1->GetBounds(), CRect(after.left + 20, after.top + 10, after.right, after.bottom));
    PressKeys("ctrl+z");
    EXPECT_EQ(s1->GetBounds(), after);
    PressKeys("ctrl+z");
    EXPECT_EQ(s1->GetBounds(), before);
    image = Capture(w, "resize_undone");
    ExpectEndOnBorder(image, w, link, true, "after the undo");
    EXPECT_FALSE(InkNear(image, box.GetRight(), box.GetTop() + box.GetHeight() / 2, 0)) << "the larger box stays";
    EXPECT_TRUE(asked.empty()) << asked.front();
}

// Pixels of the red of the error icons.
int RedIn(const wxImage& image)
{
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            n += image.GetRed(x, y) > 200 && image.GetGreen(x, y) < 80 && image.GetBlue(x, y) < 80 ? 1 : 0;
    return n;
}

TEST_F(ChartPictureWindow, ASaveWhoseCheckFindsNoErrorsClearsTheErrorIconsOnTheScreen)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    // State 1 marked by an earlier check that failed.
    w.state(1)->AddError("Нет начального состояния");
    w.viewport().Redraw();
    ASSERT_GT(RedIn(Capture(w, "error_marked")), 20) << "no error icon drawn";

    // Диаграмма › Сохранить в БД: the save's check finds no error (state 2
    // stands alone, which it asks about), and the icon goes.
    w.model->SetModified(true);
    answers = {IDYES};
    Send(ID_SAVE_TO_DB);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("несвязанные состояния"), std::string::npos) << asked[0];
    ASSERT_FALSE(w.doc->IsModified()) << "not saved";
    ASSERT_TRUE(w.state(1)->GetErrors().empty());
    EXPECT_EQ(RedIn(Capture(w, "saved_without_errors")), 0) << "the error icon stays";
}

// Answers the toolkit's file chooser as a user does while the program waits
// in it: once the window manager has put another window of this process in
// front of the main window with the focus, the path is typed into the
// chooser (into its location field to open, over the proposed name to save)
// and Return pressed. It drives the display from a thread of its own, as
// the chooser's loop holds the test's.
class FileChooserAnswer {
public:
    // Accept takes the name the chooser proposes with Enter.
    enum class Mode { Open, Save, Accept };
    FileChooserAnswer(wxWindow* owner, const std::filesystem::path& path, Mode mode)
        : m_owner(std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(owner->GetHandle()))))
        , m_thread([this, path, mode] { Answer(path.string(), mode); })
    {
    }
    ~FileChooserAnswer() { Wait(); }
    // Whether a chooser came up and was answered.
    bool Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_answered;
    }

private:
    static std::string Line(const std::string& command)
    {
        const std::string out = kelm::test::ShellOutput(command + " 2>/dev/null");
        return out.substr(0, out.find('\n'));
    }
    void Answer(const std::string& path, Mode mode)
    {
        const std::string self = std::to_string(::getpid());
        const bool shown = kelm::test::HoldsWithin(
            [&] {
                const std::string active = Line("xdotool getactivewindow");
                return !active.empty() && active != m_owner && Line("xdotool getwindowpid " + active) == self;
            },
            20, 500);
        if (!shown)
            return;
        const std::string chooser = Line("xdotool getactivewindow");
        if (mode != Mode::Accept) {
            Line(std::string("xdotool key --delay 100 ") + (mode == Mode::Open ? "ctrl+l" : "ctrl+a"));
            Line("xdotool type --delay 20 '" + path + "'");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // On a loaded display the chooser may still be completing the name
        // when Return comes; a second Return takes it. A chooser that stays
        // is closed, so that the test fails instead of waiting in its modal
        // loop until it is killed.
        const auto gone = [&] { return Line("xdotool getactivewindow") != chooser; };
        for (int tries = 0; tries < 2 && !m_answered; ++tries) {
            Line("xdotool key Return");
            m_answered = kelm::test::HoldsWithin(gone, 10, 300);
        }
        if (!m_answered)
            Line("xdotool key Escape");
    }

    const std::string m_owner;
    bool m_answered = false;
    std::thread m_thread;
};

TEST_F(ChartPictureWindow, AnActionsEllipseHoldsItsLabel)
{
    // A long action name on the move from state 1 to state 3.
    db->Exec("INSERT INTO ProdDocAction(Action, NameAction, Grp) VALUES (20, 'Согласовать с бухгалтерией', 3)");
    db->Exec("INSERT INTO MainDocAction(Grp, Type, TypeDoc, State, NewGrp, NewState, Action, ActionGrp, idMove, "
             "TypeAction, OrderAction) SELECT 3, 4, 70101, 1, 3, 3, 20, 3, idMove, 0, 1 FROM MainDocMove "
             "WHERE TypeDoc = 70101 AND State = 1 AND NewState = 3");
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    CAWFAction* action = nullptr;
    for (CODComponent* c : *w.model->GetComponents())
        if (auto* a = dynamic_cast<CAWFAction*>(c))
            action = a;
    ASSERT_NE(action, nullptr);
    if (!action->IsVisible())
        Send(ID_SHOW_ACTIONS);
    ASSERT_TRUE(action->IsVisible());
    CODTextComponent* label = ActionLabel(*action);
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->GetText().find("Согласовать с бухгалтерией(1)"), std::string::npos) << label->GetText();
    EXPECT_EQ(LabelCornersOutside(*action), "");
    const CRect text = label->GetModelBounds();
    const wxImage image = Capture(w, "action_label");
    EXPECT_GT(InkIn(image, WindowRect(w.viewport(), text)), 0) << "no label drawn";
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(ChartPictureWindow, AChartOpenedFromAFileFitsItsActionsEllipsesToTheirLabels)
{
    // Файл › Открыть…, the chart file named in the toolkit's chooser.
    const std::filesystem::path file = dir.path() / "f5.wfa";
    std::filesystem::copy_file(WORKFLOW_FIXTURES "/chart.wfa", file);
    FileChooserAnswer chooser(frame(), file, FileChooserAnswer::Mode::Open);
    Send(ID_FILE_OPEN);
    ASSERT_TRUE(chooser.Wait()) << "no file chooser came up";
    kelm::test::Pause();
    CTarnwickDoc* doc = nullptr;
    for (wxDocument* d : app().GetDocManager()->GetDocumentsVector())
        if (auto* chart = dynamic_cast<CTarnwickDoc*>(d); chart && chart->GetFilename() == file.string())
            doc = chart;
    ASSERT_NE(doc, nullptr) << "the chart did not open";
    const Window w{doc, dynamic_cast<CTarnwickView*>(doc->GetFirstView()), doc->GetModel()};
    EXPECT_FALSE(w.doc->IsModified()) << "opening changed the chart";

    std::vector<CAWFAction*> actions;
    for (CODComponent* c : *w.model->GetComponents())
        if (auto* a = dynamic_cast<CAWFAction*>(c); a && a->IsVisible())
            actions.push_back(a);
    ASSERT_FALSE(actions.empty()) << "the file shows no action";
    const wxImage image = Capture(w, "file_actions");
    for (CAWFAction* action : actions) {
        CODTextComponent* label = ActionLabel(*action);
        ASSERT_NE(label, nullptr);
        SCOPED_TRACE(label->GetText());
        EXPECT_EQ(LabelCornersOutside(*action), "");
        // What is painted where the label stands keeps 2 pixels off the
        // ellipse's outline.
        const wxRect e = WindowRect(w.viewport(), action->GetBounds());
        const wxRect text = WindowRect(w.viewport(), label->GetModelBounds());
        int clear = 0, touching = 0;
        for (int y = text.GetTop(); y <= text.GetBottom(); ++y)
            for (int x = text.GetLeft(); x <= text.GetRight(); ++x)
                if (kelm::test::IsInk(image, x, y))
                    ++(kelm::test::InEllipse(e.GetLeft(), e.GetTop(), e.GetRight(), e.GetBottom(), x, y, -2)
                           ? clear
                           : touching);
        EXPECT_GT(clear, 0) << "no label drawn";
        EXPECT_EQ(touching, 0) << "the label touches the ellipse's outline or runs past it";
    }
    EXPECT_TRUE(asked.empty()) << asked.front();
}

// The tab of a chart's window in the main window's tab window.
GtkWidget* Tab(const Window& w)
{
    GtkWidget* page = w.view->GetFrame()->GetHandle();
    GtkWidget* tabs = gtk_widget_get_parent(page);
    return GTK_IS_NOTEBOOK(tabs) ? gtk_notebook_get_tab_label(GTK_NOTEBOOK(tabs), page) : nullptr;
}

std::string TabText(const Window& w)
{
    GtkWidget* tab = Tab(w);
    return tab && GTK_IS_LABEL(tab) ? gtk_label_get_text(GTK_LABEL(tab)) : "(no tab label)";
}

// A click on the tab of a chart's window, where the tab window shows it.
void ClickTab(const Window& w)
{
    GtkWidget* tab = Tab(w);
    ASSERT_NE(tab, nullptr);
    GtkAllocation at;
    gtk_widget_get_allocation(tab, &at);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(tab), &x, &y);
    wxUIActionSimulator input;
    input.MouseMove(x + at.x + at.width / 2, y + at.y + at.height / 2);
    kelm::test::Pause(2);
    input.MouseClick();
    kelm::test::Pause(6);
}

TEST_F(ChartPictureWindow, AfterSaveToFileAsEachTabNamesItsOwnChartInTheCaption)
{
    const std::string program = std::string(res::LoadString(res::IDS_APP_TITLE)) + " - ";
    const Window chart = Open();
    ASSERT_NE(chart.doc, nullptr);
    const Window file = OpenFile("f4.wfa");
    ASSERT_NE(file.doc, nullptr);
    const std::string name = chart.doc->GetTitle().utf8_string();
    ClickTab(chart);
    ASSERT_EQ(frame()->GetTitle().utf8_string(), program + name);

    // Файл › Сохранить в файл как…, the name typed into the toolkit's chooser.
    const std::filesystem::path saved = dir.path() / "saved.wfa";
    FileChooserAnswer chooser(frame(), saved, FileChooserAnswer::Mode::Save);
    Send(ID_FILE_SAVE_AS);
    ASSERT_TRUE(chooser.Wait()) << "no file chooser came up";
    kelm::test::Pause();
    ASSERT_TRUE(std::filesystem::exists(saved));
    const std::string savedName = chart.doc->GetUserReadableName().utf8_string();
    EXPECT_EQ(frame()->GetTitle().utf8_string(), program + savedName);

    // The other tab and back again: the caption follows the chart in front.
    for (const Window* front : {&file, &chart, &file}) {
        ClickTab(*front);
        const std::string shown = front->doc->GetUserReadableName().utf8_string();
        EXPECT_EQ(app().GetMainFrame()->GetActiveChild(), front->view->GetFrame());
        EXPECT_EQ(frame()->GetTitle().utf8_string(), program + shown);
        EXPECT_EQ(TabText(*front), shown);
    }
    kelm::test::SaveScreenshot(Output(), "caption_after_save_as.png");
    EXPECT_TRUE(asked.empty()) << asked.front();
}

// A chart from the database has no file yet: the chooser proposes its title
// with the characters a file name should not hold made '_'.
TEST_F(ChartPictureWindow, SaveToFileAsProposesTheChartsCleanedTitle)
{
    const Window chart = Open();
    ASSERT_NE(chart.doc, nullptr);
    const std::string title = chart.doc->GetTitle().utf8_string();
    const std::string proposed = CBaseDiagramDoc::ProposedFileTitle(title);
    ASSERT_NE(proposed, title) << "the fixture's chart title should hold a blank";
    wxDocManager::GetDocumentManager()->SetLastDirectory(wxString::FromUTF8(dir.path().string()));

    FileChooserAnswer chooser(frame(), {}, FileChooserAnswer::Mode::Accept);
    Send(ID_FILE_SAVE_AS);
    ASSERT_TRUE(chooser.Wait()) << "no file chooser came up";
    kelm::test::Pause();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    EXPECT_TRUE(std::find(files.begin(), files.end(), proposed) != files.end() ||
                std::find(files.begin(), files.end(), proposed + ".wfa") != files.end())
        << proposed << " among " << files.size() << " files";
    // The chart keeps its own title.
    EXPECT_EQ(chart.doc->GetTitle().utf8_string(), title);
}

TEST_F(ChartPictureWindow, ThePrintPreviewSpeaksRussian)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    Send(ID_FILE_PRINT_PREVIEW);
    wxPreviewFrame* preview = nullptr;
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* p = dynamic_cast<wxPreviewFrame*>(top))
            preview = p;
    ASSERT_NE(preview, nullptr);
    wxWindow* close = preview->FindWindow(wxID_PREVIEW_CLOSE);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(wxMenuItem::GetLabelText(close->GetLabel()).utf8_string(), "Закрыть");
    kelm::test::SaveScreenshot(Output(), "preview.png");
    preview->Close(true);
    kelm::test::Pause();
}

// GTK's printer that writes a file: the one a user picks as "Печатать в файл".
wxString FilePrinter()
{
    wxString name;
    gtk_enumerate_printers(
        [](GtkPrinter* printer, gpointer data) -> gboolean {
            if (gtk_printer_is_virtual(printer))
                *static_cast<wxString*>(data) = wxString::FromUTF8(gtk_printer_get_name(printer));
            return FALSE;
        },
        &name, nullptr, TRUE);
    return name;
}

// Answers GTK's print dialog as a user does once the dialog has come up:
// the pointer over it, then Enter for "Печать".
class PrintDialogAnswer : public wxTimer {
public:
    void Notify() override
    {
        for (GList* l = gtk_window_list_toplevels(); l; l = l->next)
            if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                gint x = 0, y = 0, w = 0, h = 0;
                gtk_window_get_position(GTK_WINDOW(l->data), &x, &y);
                gtk_window_get_size(GTK_WINDOW(l->data), &w, &h);
                wxUIActionSimulator input;
                input.MouseMove(x + w / 2, y + h / 2);
                wxMilliSleep(300);
                input.Char(WXK_RETURN);
                answered = true;
                Stop();
                return;
            }
    }
    bool answered = false;
};

// A page of a PDF file as pdftoppm rasterises it.
wxImage RasterisePdf(const std::filesystem::path& pdf, int dpi)
{
    const std::filesystem::path png = pdf.parent_path() / (pdf.stem().string() + "-page");
    const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -singlefile -png '" + pdf.string() + "' '" +
                                png.string() + "'";
    if (std::system(command.c_str()) != 0)
        return wxImage();
    return wxImage(wxString::FromUTF8(png.string() + ".png"), wxBITMAP_TYPE_PNG);
}

TEST_F(ChartPictureWindow, APrintedChartShowsItsLinksLoopsAndLabelsInBlackAndWhole)
{
    const Window w = Open();
    ASSERT_NE(w.doc, nullptr);
    Send(ID_SHOW_ISOLATED_STATES);
    // State 2 moved past the chart's right end: the page's width is the
    // drawing's, and state 2's right border lies on the right margin.
    CAWFState* s2 = w.state(2);
    ASSERT_TRUE(s2 && s2->IsVisible());
    CODComponentSet moved;
    moved.Add(s2);
    w.viewport().GetController()->MoveComponents(&moved, w.viewport().GetVirtualBounds().right - s2->GetBounds().left + 300, 0);
    ASSERT_EQ(w.viewport().GetVirtualBounds().right, s2->GetBounds().right);

    // Файл › Печать… with GTK's file printer on A4, with the program's margins.
    std::filesystem::create_directories(Output());
    const std::filesystem::path pdf = Output() / "printed.pdf";
    std::filesystem::remove(pdf);
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    const wxString printer = FilePrinter();
    ASSERT_FALSE(printer.empty()) << "GTK has no printer that writes a file";
    wxPageSetupDialogData& setup = app().GetDocManager()->GetPageSetupDialogData();
    wxPrintData& data = setup.GetPrintData();
    data.SetPaperId(wxPAPER_A4);
    data.SetOrientation(wxPORTRAIT);
    data.SetPrinterName(printer);
    data.ConvertToNative();
    GtkPrintSettings* settings = static_cast<wxGtkPrintNativeData*>(data.GetNativeData())->GetPrintConfig();
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    PrintDialogAnswer answer;
    answer.Start(500);
    Send(ID_FILE_PRINT);
    answer.Stop();
    ASSERT_TRUE(answer.answered) << "no print dialog";
    for (int i = 0; i < 50 && !std::filesystem::exists(pdf); ++i)
        kelm::test::Pause();
    ASSERT_TRUE(std::filesystem::exists(pdf));

    // Where a point of the chart lands on the page: the drawing's area fitted
    // into the margins from their top-left corner.
    constexpr int kDpi = 100;
    const wxImage page = RasterisePdf(pdf, kDpi);
    ASSERT_TRUE(page.IsOk());
    const wxPoint marginMM = setup.GetMarginTopLeft();
    ASSERT_EQ(setup.GetMarginBottomRight(), marginMM);
    ASSERT_EQ(marginMM.x, marginMM.y);
    const double margin = marginMM.x / 25.4 * kDpi;
    const CRect area = w.viewport().GetVirtualBounds();
    const double scale = std::min((page.GetWidth() - 2 * margin) / (area.Width() + 1),
                                  (page.GetHeight() - 2 * margin) / (area.Height() + 1));
    auto onPage = [&](const CPoint& p) {
        return wxPoint(static_cast<int>(std::lround(margin + (p.x - area.left) * scale)),
                       static_cast<int>(std::lround(margin + (p.y - area.top) * scale)));
    };
    auto boxOnPage = [&](const CRect& r) { return wxRect(onPage(r.TopLeft()), onPage(r.BottomRight())); };
    const int reach = std::max(2, static_cast<int>(scale));

    // Each state whole: its four borders, and its labels inside.
    for (int number : {1, 2, 3}) {
        SCOPED_TRACE("state " + std::to_string(number));
        const wxRect box = boxOnPage(w.state(number)->GetBounds());
        EXPECT_TRUE(InkNear(page, box.GetLeft(), box.GetTop() + box.GetHeight() / 2, reach));
        EXPECT_TRUE(InkNear(page, box.GetRight(), box.GetTop() + box.GetHeight() / 2, reach)) << "right border cut";
        EXPECT_LT(box.GetRight(), page.GetWidth() - 5 / 25.4 * kDpi) << "on the paper's edge, where a printer cuts";
        EXPECT_TRUE(InkNear(page, box.GetLeft() + box.GetWidth() / 2, box.GetTop(), reach));
        EXPECT_TRUE(InkNear(page, box.GetLeft() + box.GetWidth() / 2, box.GetBottom(), reach));
        EXPECT_GT(InkIn(page, wxRect(box).Deflate(2 * reach)), 0) << "no label printed";
    }
    // Each link along its drawn way, away from its states, and the loop below state 3.
    int links = 0;
    for (CODComponent* c : *w.model->GetComponents())
        if (auto* link = dynamic_cast<CAWFLink*>(c); link && link->IsVisible()) {
            const std::vector<CPoint> pts = link->GetDrawnPoints();
            ASSERT_GE(pts.size(), 2u);
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                const CPoint mid((pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2);
                const wxPoint at = onPage(mid);
                EXPECT_TRUE(InkNear(page, at.x, at.y, reach))
                    << "link " << links << " segment " << i << " not printed at (" << at.x << ", " << at.y << ")";
            }
            ++links;
        }
    EXPECT_EQ(links, 2);
    EXPECT_TRUE(asked.empty()) << asked.front();
}

} // namespace
