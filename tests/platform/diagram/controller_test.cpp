// The controller's command operations and its mouse modes, without a display.
#include "diagram/odcontroller.h"

#include "tests/common/wxids.h"

#include <gtest/gtest.h>

#include <wx/defs.h>

namespace {

// Builds a symbol whose polygon spans x from -50 to 50 and y from 0 to 60, with one port 30 below
// its centre. MoveTo places the bounds' top-left corner at (x, y), so symbolAt("A", 0, 0) has
// bounds (0, 0, 100, 60) and its port lands at (50, 30); at x = 300 the port is at (350, 30).
CODSymbolComponent* symbolAt(const std::string& name, int x, int y)
{
    auto* s = new CODSymbolComponent;
    s->SetName(name);
    auto* port = new CODPortComponent;
    port->SetLocation(CPoint(0, 30), 3);
    s->AppendChild(port);
    s->SetPort(port);
    auto* poly = new CODPolygonComponent;
    const CPoint pts[] = {{-50, 0}, {50, 0}, {50, 60}, {-50, 60}};
    poly->SetVertices(pts, 4);
    poly->UpdateBounds();
    s->AppendChild(poly);
    s->UpdateBounds();
    s->MoveTo(x, y);
    return s;
}

// Counts the post-command steps.
class CountingController : public CODController {
public:
    using CODController::CODController;
    // Counts each post-command step and still calls the base, so the controller's own handling
    // after a command is unchanged while the tests can tell which operations reach this step.
    void OnCommandExecuted(CODCommand* cmd) override
    {
        ++steps;
        CODController::OnCommandExecuted(cmd);
    }
    int steps = 0;
};

class ControllerTest : public ::testing::Test {
protected:
    // A sits at the origin and B 300 to the right, so their bounds (0..100 and 300..400) never
    // overlap and a point near one symbol is clear of the other.
    void SetUp() override
    {
        viewport.SetModel(&model);
        ctl = new CountingController(&viewport);
        viewport.SetController(ctl, true);
        a = symbolAt("A", 0, 0);
        b = symbolAt("B", 300, 0);
        model.AppendComponent(a);
        model.AppendComponent(b);
    }

    CODModel model;
    CODViewport viewport;
    CountingController* ctl = nullptr;
    CODSymbolComponent* a = nullptr;
    CODSymbolComponent* b = nullptr;
};

TEST_F(ControllerTest, OperationsExecuteKeepAndRunThePostStepExceptLinks)
{
    // Deleting B returns the command, records it as the model's last command and runs the
    // post-command step once.
    CODComponentSet one;
    one.Add(b);
    CODCommand* del = ctl->DeleteComponents(&one);
    ASSERT_NE(del, nullptr);
    EXPECT_FALSE(model.Contains(b));
    EXPECT_EQ(model.GetDelegate()->GetLastCommand(), del);
    EXPECT_EQ(ctl->steps, 1);
    // Undo puts B back at index 1, the place it was deleted from.
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(model.GetComponents()->GetAt(1), b);

    auto* link = new CODLinkComponent;
    // Both ends go to A's port, which then holds two connections; the step count stays at 1
    // because linking skips the post-command step.
    CODCommand* cmd = ctl->LinkPorts(link, {{7, 7}, {7, 7}}, a->GetPort(), a->GetPort());
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(ctl->steps, 1) << "link operations skip the post-command step";
    EXPECT_EQ(link->GetSourceComponent(), a);
    EXPECT_EQ(link->GetTargetComponent(), a);
    EXPECT_EQ(a->GetPort()->Connections().GetSize(), 2);

    CODComponentSet set;
    set.Add(a);
    // Moving A by (10, 20) takes the link's first point along to the port: (50, 30) + (10, 20) =
    // (60, 50), not the (7, 7) the link was given.
    ASSERT_NE(ctl->MoveComponents(&set, 10, 20), nullptr);
    EXPECT_EQ(a->GetOrigin(), CPoint(10, 20));
    EXPECT_EQ(link->GetPoint(0), CPoint(60, 50));
    EXPECT_EQ(ctl->steps, 2);
    EXPECT_EQ(ctl->MoveComponents(&set, 0, 0), nullptr) << "nothing moved, nothing kept";
    EXPECT_EQ(ctl->RotateComponents(&set, 90), nullptr) << "rotation is not built";

    ASSERT_NE(ctl->ShowComponent(a, 0), nullptr);
    EXPECT_FALSE(a->IsVisible());
    ASSERT_TRUE(model.Undo());
    EXPECT_TRUE(a->IsVisible());

    // Scaling takes percentages: 200 of width 100 is 200 and 50 of height 60 is 30.
    ASSERT_NE(ctl->ScaleComponents(&set, 200, 50, 0), nullptr);
    EXPECT_EQ(a->GetSize(), CSize(200, 30));
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(a->GetSize(), CSize(100, 60));
    EXPECT_EQ(link->GetPoint(0), CPoint(60, 50)) << "the link is put back with the symbol";
}

TEST_F(ControllerTest, DrawingALinkWithTheMouse)
{
    // Arming the link hands it to the pending insertion, which holds the single reference until
    // the link reaches the model or is dropped.
    auto* link = new CODLinkComponent;
    ctl->OnInsertLink(link);
    EXPECT_EQ(ctl->GetState(), OD_STATE_LINK_ARMED);
    EXPECT_EQ(link->GetRefCount(), 1) << "the pending insertion holds it";

    ctl->OnLButtonDown(OD_MK_LBUTTON, CPoint(50, 30)); // on A's port
    EXPECT_EQ(ctl->GetState(), OD_STATE_LINK_DRAG);
    EXPECT_EQ(ctl->GetStartPort(), a->GetPort());
    ctl->OnMouseMove(OD_MK_LBUTTON, CPoint(70, 40));
    // A release over the start component keeps the drag going and leaves the link out of the
    // model.
    ctl->OnLButtonUp(0, CPoint(80, 40)); // still over A
    EXPECT_EQ(ctl->GetState(), OD_STATE_LINK_DRAG) << "released on the start component: pending";
    EXPECT_EQ(ctl->GetInsertComponent(), link);
    EXPECT_FALSE(model.Contains(link));

    ctl->OnMouseMove(0, CPoint(200, 150));
    // A release over empty space adds a bend point and keeps the drag going.
    ctl->OnLButtonUp(0, CPoint(200, 150)); // over nothing: a bend
    EXPECT_EQ(ctl->GetState(), OD_STATE_LINK_DRAG);
    ctl->OnMouseMove(0, CPoint(340, 30));
    // A release over B ends the link, which snaps to B's port at (350, 30) rather than the
    // released x of 340; the result has three points: start, bend, end.
    ctl->OnLButtonUp(0, CPoint(340, 30)); // over B
    EXPECT_EQ(ctl->GetState(), OD_STATE_IDLE);
    EXPECT_EQ(ctl->GetInsertComponent(), nullptr);
    ASSERT_TRUE(model.Contains(link));
    EXPECT_EQ(link->GetSourceComponent(), a);
    EXPECT_EQ(link->GetTargetComponent(), b);
    ASSERT_EQ(link->GetPointCount(), 3);
    EXPECT_EQ(link->GetPoint(1), CPoint(200, 150));
    EXPECT_EQ(link->GetPoint(2), CPoint(350, 30));

    // Undoing the insertion also detaches the link from B's port.
    ASSERT_TRUE(model.Undo());
    EXPECT_FALSE(model.Contains(link));
    EXPECT_EQ(b->GetPort()->Connections().GetSize(), 0);
}

TEST_F(ControllerTest, InsertingASymbolAndEscape)
{
    auto* c = symbolAt("C", 0, 0);
    ctl->OnInsertSymbol(c);
    EXPECT_EQ(ctl->GetState(), OD_STATE_INSERT);
    // The click places the symbol's origin there, selects it and counts as one command.
    ctl->OnLButtonDown(OD_MK_LBUTTON, CPoint(100, 200));
    EXPECT_EQ(ctl->GetState(), OD_STATE_IDLE);
    EXPECT_EQ(ctl->GetInsertComponent(), nullptr);
    ASSERT_TRUE(model.Contains(c));
    EXPECT_EQ(c->GetOrigin(), CPoint(100, 200));
    EXPECT_EQ(ctl->GetSelection().GetAt(0), c);
    EXPECT_EQ(ctl->steps, 1);

    auto* d = symbolAt("D", 0, 0);
    // The test takes a reference of its own, so the count goes from 2 to 1 when Escape drops the
    // controller's reference, and the final Release here frees it.
    d->AddRef();
    ctl->OnInsertSymbol(d);
    EXPECT_EQ(d->GetRefCount(), 2);
    EXPECT_TRUE(ctl->OnKeyDown(WXK_ESCAPE, 0));
    EXPECT_EQ(ctl->GetState(), OD_STATE_IDLE);
    EXPECT_EQ(d->GetRefCount(), 1) << "cancel releases the pending insertion";
    d->Release();
}

TEST_F(ControllerTest, DragMovesTheSelectionAndDeleteKeyDeletesIt)
{
    ctl->OnLButtonDown(OD_MK_LBUTTON, CPoint(10, 10));
    EXPECT_EQ(ctl->GetState(), OD_STATE_PRESSED);
    ctl->OnMouseMove(OD_MK_LBUTTON, CPoint(20, 15));
    EXPECT_EQ(ctl->GetState(), OD_STATE_DRAG);
    EXPECT_NE(a->GetStateValue(), 0) << "not at rest while dragged";
    // The move applies the offset from the press at (10, 10) to the release at (40, 30), which is
    // (30, 20), and leaves B where it was.
    ctl->OnLButtonUp(0, CPoint(40, 30));
    EXPECT_EQ(a->GetStateValue(), 0);
    EXPECT_EQ(a->GetOrigin(), CPoint(30, 20));
    EXPECT_EQ(b->GetOrigin(), CPoint(300, 0));

    // Rubber band around both, then Del.
    ctl->OnLButtonDown(OD_MK_LBUTTON, CPoint(-100, -100));
    // The band from (-100, -100) to (500, 300) encloses both symbols, so both end up selected.
    ctl->OnMouseMove(OD_MK_LBUTTON, CPoint(500, 300));
    ctl->OnLButtonUp(0, CPoint(500, 300));
    EXPECT_EQ(ctl->GetSelection().GetSize(), 2);
    EXPECT_TRUE(ctl->OnKeyDown(WXK_DELETE, 0));
    EXPECT_EQ(model.GetComponentCount(), 0);
    EXPECT_EQ(ctl->GetSelection().GetSize(), 0);
    // The first undo restores both deleted symbols; the second undoes the whole drag, which was
    // kept as one move.
    ASSERT_TRUE(ctl->ProcessCommand(ID_OD_EDIT_UNDO));
    EXPECT_EQ(model.GetComponentCount(), 2);
    ASSERT_TRUE(ctl->ProcessCommand(ID_OD_EDIT_UNDO));
    EXPECT_EQ(a->GetOrigin(), CPoint(0, 0));
}

TEST_F(ControllerTest, ACornerHandleResizesTheSelectedSymbolAsOneCommand)
{
    const CRect home = a->GetBounds();
    ASSERT_EQ(home, CRect(0, 0, 100, 60));
    struct Case {
        int handle;
        CPoint to;
        CRect expected;
    };
    // Each corner dragged, the opposite one staying; one dragged past the
    // opposite corner stops at the smallest size.
    const Case cases[] = {
        {0, {-20, -10}, {-20, -10, 100, 60}},
        {1, {130, 5}, {0, 5, 130, 60}},
        {2, {140, 90}, {0, 0, 140, 90}},
        {3, {10, 70}, {10, 0, 100, 70}},
        {2, {-50, -50}, {0, 0, 10, 10}},
    };
    // Each case grips handle 0 top-left, 1 top-right, 2 bottom-right or 3 bottom-left, 2 right and
    // 2 up of its point; the target gets the same offset, so the corner moves exactly to c.to. For
    // example, handle 1 at (100, 0) dragged to (130, 5) gives (0, 5, 130, 60).
    for (const Case& c : cases) {
        SCOPED_TRACE("handle " + std::to_string(c.handle));
        ctl->Select(a);
        const CPoint grip = ODHandlePoint(a->GetBounds(), c.handle) + CSize(2, -2);
        ctl->OnLButtonDown(OD_MK_LBUTTON, grip);
        ASSERT_EQ(ctl->GetState(), OD_STATE_RESIZE);
        ctl->OnMouseMove(OD_MK_LBUTTON, c.to + CSize(2, -2));
        // The bounds change only on release, so the resize is a single command that one undo
        // reverses.
        EXPECT_EQ(a->GetBounds(), home) << "changed before the release";
        ctl->OnLButtonUp(0, c.to + CSize(2, -2));
        EXPECT_EQ(ctl->GetState(), OD_STATE_IDLE);
        EXPECT_EQ(a->GetBounds(), c.expected);
        EXPECT_EQ(b->GetBounds(), CRect(300, 0, 400, 60));
        ASSERT_TRUE(ctl->ProcessCommand(ID_OD_EDIT_UNDO));
        EXPECT_EQ(a->GetBounds(), home);
    }

    // Losing the capture while a handle is dragged changes nothing.
    ctl->Select(a);
    // (100, 60) is A's bottom-right corner itself, which also starts a resize.
    ctl->OnLButtonDown(OD_MK_LBUTTON, CPoint(100, 60));
    ASSERT_EQ(ctl->GetState(), OD_STATE_RESIZE);
    ctl->OnCancelMode();
    EXPECT_EQ(ctl->GetState(), OD_STATE_IDLE);
    EXPECT_EQ(a->GetBounds(), home);
    EXPECT_FALSE(model.CanUndo());
}

TEST_F(ControllerTest, UndoingBackToTheUnmodifiedChartLeavesItUnmodified)
{
    // Two moves, two undos and a redo: the chart counts as unmodified only at the place in its
    // history where it was last marked unmodified.
    model.SetModified(false);
    CODComponentSet one;
    one.Add(a);
    ctl->MoveComponents(&one, 10, 0);
    ctl->MoveComponents(&one, 10, 0);
    EXPECT_TRUE(model.IsModified());
    ASSERT_TRUE(model.Undo());
    EXPECT_TRUE(model.IsModified());
    ASSERT_TRUE(model.Undo());
    EXPECT_FALSE(model.IsModified()) << "back as opened";
    ASSERT_TRUE(model.Redo());
    EXPECT_TRUE(model.IsModified());

    // Saved after one move: undoing it differs from what was saved.
    model.SetModified(false);
    // Marked unmodified after one move, the chart counts as modified after undoing that move and
    // unmodified again after redoing it.
    ASSERT_TRUE(model.Undo());
    EXPECT_TRUE(model.IsModified());
    ASSERT_TRUE(model.Redo());
    EXPECT_FALSE(model.IsModified()) << "back as saved";

    // A change made outside the history is not undone: the chart stays modified.
    model.SetModified(true);
    // Marked modified outside the history, then moved: one undo returns to a state still marked
    // modified.
    ctl->MoveComponents(&one, 0, 10);
    ASSERT_TRUE(model.Undo());
    EXPECT_TRUE(model.IsModified());
}

TEST_F(ControllerTest, ToolbarCommandsAlignAndNudgeTheSelection)
{
    // Reports whether the controller enables a command, by sending it the wx update event for that
    // command's id.
    auto enabled = [&](int id) {
        wxUpdateUIEvent e(ToWxId(id));
        ctl->ProcessEvent(e);
        return e.GetEnabled();
    };
    // B starts 40 lower than A, so aligning their tops has something to move.
    b->MoveTo(300, 40);
    ctl->Select(a);
    EXPECT_FALSE(enabled(ID_OD_ALIGN_TOP)) << "aligning needs two";
    EXPECT_TRUE(enabled(ID_OD_NUDGE_DOWN));
    ctl->Select(b, true);
    EXPECT_TRUE(enabled(ID_OD_ALIGN_TOP));
    EXPECT_FALSE(enabled(ID_OD_ROTATE_LEFT)) << "present and grey";
    EXPECT_FALSE(enabled(ID_OD_GROUP));
    // Align moves B up to A's top, A being selected first; nudge right then moves both by one. The
    // two undos that follow show these were two separate commands.
    ASSERT_TRUE(ctl->ProcessCommand(ID_OD_ALIGN_TOP));
    EXPECT_EQ(b->GetOrigin(), CPoint(300, 0)) << "to the first of the selection";
    ASSERT_TRUE(ctl->ProcessCommand(ID_OD_NUDGE_RIGHT));
    EXPECT_EQ(a->GetOrigin(), CPoint(1, 0));
    EXPECT_EQ(b->GetOrigin(), CPoint(301, 0));
    ASSERT_TRUE(model.Undo());
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(b->GetOrigin(), CPoint(300, 40));

    std::vector<int> bars;
    for (const ODToolbarInfo& t : ODLibraryToolbars())
        bars.push_back(t.id);
    // The library's toolbars come in this fixed order.
    EXPECT_EQ(bars, (std::vector<int>{22053, 22046, 22049, 22051, 22052}));
}

TEST(ControllerIds, EveryCommandAndToolbarReachesWxAsAnIdItAccepts)
{
    std::vector<int> ids = {ID_OD_DEFAULT_PROPERTIES, ID_OD_PROPERTIES, ID_OD_EDIT_CLEAR, ID_OD_EDIT_COPY,
                            ID_OD_EDIT_CUT, ID_OD_EDIT_PASTE, ID_OD_EDIT_SELECT_ALL, ID_OD_EDIT_UNDO,
                            ID_OD_EDIT_REDO};
    // Every toolbar id and every command on each toolbar join the standalone commands; WxIdFaults
    // returns an empty string when it finds no fault among them.
    for (const ODToolbarInfo& t : ODLibraryToolbars()) {
        ids.push_back(t.id);
        ids.insert(ids.end(), t.commands.begin(), t.commands.end());
    }
    EXPECT_EQ(kelm::test::WxIdFaults(ids), "");
    // Undo and redo stay the library's: wx's stock pair would reach the
    // document manager's command processor instead.
    EXPECT_NE(ToWxId(ID_OD_EDIT_UNDO), wxID_UNDO);
    EXPECT_NE(ToWxId(ID_OD_EDIT_REDO), wxID_REDO);
}

TEST_F(ControllerTest, PrepareGivesTheViewportDefaults)
{
    auto* c = symbolAt("C", 0, 0);
    // The test holds a reference because C is never added to the model, and Release ends it.
    c->AddRef();
    ctl->PrepareComponent(c);
    auto* font = dynamic_cast<CODFontProperty*>(c->GetProperty(OD_PROP_FONT));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->m_strFace, "Arial CYR");
    EXPECT_EQ(viewport.GetMeasurementUnits(), 4);
    c->Release();
}

} // namespace
