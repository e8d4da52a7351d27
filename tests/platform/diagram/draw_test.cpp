// Drawing through the viewport under a display: a model drawn to a picture
// and checked against the library's own drawing rules.
#include "tests/platform/diagram/fixtures.h"

#include "diagram/odcontroller.h"
#include "diagram/odviewport.h"

#include "afx/ui/wxcmdid.h"

#include "tests/common/testsupport.h"
#include "tests/platform/diagram/wxtestapp.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// Registers the wx environment with gtest, which takes ownership of it and sets it up before any
// test here runs; the pointer is kept only so the call happens during static initialisation.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new odtest::WxEnvironment);

// A pixel counts as ink only when all three channels are below 160, so dark outlines, lines and
// glyphs count, but neither fill does: 0xFFEECC has red 255 and 0xCCE0FF has red 204.
bool inked(const wxImage& img, int x, int y)
{
    return img.GetRed(x, y) < 160 && img.GetGreen(x, y) < 160 && img.GetBlue(x, y) < 160;
}

// Exact 255 in every channel, so any fill, outline or anti-aliased edge fails it.
bool white(const wxImage& img, int x, int y)
{
    return img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 255 && img.GetBlue(x, y) == 255;
}

// A 400 by 160 model with A at (20, 40) and B at (260, 40), each 100 by 60 with its own fill, a
// text child on B and a link from A's port to B's port. The link goes through a command so its
// ports are joined and its line laid before the viewport gets the model.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.SetSize(CSize(400, 160));
        a = odtest::MakeSymbol("A", 20, 40);
        b = odtest::MakeSymbol("B", 260, 40);
        a->SetProperty(CODIntProperty(OD_PROP_FILL, 0xFFEECC));
        b->SetProperty(CODIntProperty(OD_PROP_FILL, 0xCCE0FF));
        // The label's rectangle is in B's local space, where x 0 is the symbol's centre and y 0
        // its top: with B at 260..360 by 40..100, (-40, 5, 40, 25) lands on 270..350 by 45..65,
        // the area checked for ink below.
        auto* label = new CODTextComponent;
        label->SetName("DocState");
        label->SetText("Счёт");
        label->SetTextRect(CRect(-40, 5, 40, 25));
        b->AppendChild(label);
        b->SetProperty(CODFontProperty("Arial CYR", 10));
        model.AppendComponent(a);
        model.AppendComponent(b);
        link = new CODLinkComponent;
        auto* cmd = new CODLinkCommand(&model);
        cmd->SetLink(link);
        cmd->SetStartPort(a->GetPort());
        cmd->SetEndPort(b->GetPort());
        // A failed link command stops SetUp here, so no test runs against a model without its
        // link.
        ASSERT_TRUE(model.ExecuteCommand(cmd));
        // The end decoration is set on the finished link; the tests read it as the filled arrow at
        // B.
        link->SetEndDecoration(20);
        // The model is complete before the viewport is given it.
        viewport.SetModel(&model);
    }

    // Owns the symbols and the link; the raw pointers below stay valid only while it holds them.
    CODModel model;
    CODViewport viewport;
    CODSymbolComponent* a = nullptr;
    CODSymbolComponent* b = nullptr;
    CODLinkComponent* link = nullptr;
};

TEST_F(DrawTest, ModelDrawnToAPictureFollowsTheDrawingRules)
{
    wxImage img;
    // Draws the whole model into img; every pixel check below depends on this succeeding.
    ASSERT_TRUE(viewport.DrawToImage(img, 0));
    // The whole virtual area: (0, 0, model size), one more for the far edges.
    ASSERT_EQ(img.GetWidth(), 401);
    ASSERT_EQ(img.GetHeight(), 161);

    // The picture is written as PNG and read back, so every check runs on the decoded file rather
    // than on the image in memory.
    kelm::test::TempDir dir;
    const std::string png = (dir / "chart.png").string();
    ASSERT_TRUE(img.SaveFile(png, wxBITMAP_TYPE_PNG));
    // With KELM_KEEP_PICTURES set, a second copy goes into that directory for inspection; whether
    // that save succeeds is not checked.
    if (const char* keep = std::getenv("KELM_KEEP_PICTURES"))
        img.SaveFile(wxString::FromUTF8(keep) + "/chart.png", wxBITMAP_TYPE_PNG);
    wxImage back(png, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(back.IsOk());

    // Background.
    EXPECT_TRUE(white(back, 5, 5));
    // (200, 150) lies below both symbols, which end at y 100, and far from the link at y 70.
    EXPECT_TRUE(white(back, 200, 150));
    // Fill of A inside its outline, exact.
    EXPECT_EQ(back.GetRed(40, 50), 0xFF);
    EXPECT_EQ(back.GetGreen(40, 50), 0xEE);
    EXPECT_EQ(back.GetBlue(40, 50), 0xCC);
    // Outline of A: its left edge at x 20 from y 40 to 100.
    EXPECT_TRUE(inked(back, 20, 60) || inked(back, 21, 60));
    EXPECT_TRUE(inked(back, 60, 40) || inked(back, 60, 41));
    // The link runs at y 70 from A's border (x 120) to B's border (x 260),
    // not through the symbols, and ends in a filled arrow at B.
    for (int x : {130, 190, 230})
        EXPECT_TRUE(inked(back, x, 70) || inked(back, x, 69) || inked(back, x, 71)) << x;
    // (90, 70) lies on the straight path from A's port (70, 70) to B's port (310, 70) but inside
    // A; a red of 0xFF there means the fill shows and the link is not drawn over it, since ink
    // needs red below 160.
    EXPECT_EQ(back.GetRed(90, 70), 0xFF) << "inside A the fill shows, not the link";
    // Ten pixels before B's border and three off the axis, only the widened arrow head can put ink
    // here.
    EXPECT_TRUE(inked(back, 250, 73)) << "arrow body, off the line's axis";
    // Five pixels off the axis and thirty before the border the arrow has not begun, so no ink is
    // expected there.
    EXPECT_FALSE(inked(back, 230, 75)) << "behind the arrow only the line";
    // The label of B: ink inside its rectangle (x 270..350, y 45..65).
    int ink = 0;
    // Counts ink pixels over the label's model rectangle; B's fill never counts, so more than 10
    // means glyphs were drawn.
    for (int y = 45; y < 65; ++y)
        for (int x = 270; x < 350; ++x)
            ink += inked(back, x, y);
    EXPECT_GT(ink, 10);
    // Hidden components are not drawn.
    b->SetVisible(false);
    wxImage hidden;
    ASSERT_TRUE(viewport.DrawToImage(hidden, 0));
    EXPECT_TRUE(white(hidden, 300, 50));
}

// A symbol of some shape whose port sits at local (0, py), placed with its
// top-left corner at (x, y); its outline in model space comes back too.
CODSymbolComponent* shapedSymbol(const std::vector<CPoint>& polygon, const CRect& ellipse, int py, int x, int y,
                                 std::vector<CPoint>& outline)
{
    auto* s = new CODSymbolComponent;
    auto* port = new CODPortComponent;
    // The port sits at local (0, py); with x 0 at the symbol's horizontal centre, a py of 25 puts
    // it in the middle of a 50-high box.
    port->SetLocation(CPoint(0, py), 3);
    s->AppendChild(port);
    // The symbol's own port, the one a link command connects to.
    s->SetPort(port);
    CODComponent* shape = nullptr;
    // A non-empty polygon selects the polygon shape; otherwise the ellipse rectangle is used.
    if (!polygon.empty()) {
        shape = new CODPolygonComponent;
        shape->SetVertices(polygon.data(), static_cast<int>(polygon.size()));
    } else {
        shape = new CODEllipseComponent(ellipse);
    }
    // The shape's bounds must be known before the symbol's, and the symbol's before MoveTo, which
    // places the top-left corner of those bounds.
    shape->UpdateBounds();
    s->AppendChild(shape);
    s->UpdateBounds();
    s->MoveTo(x, y);
    outline.clear();
    // Read after the move, so these bounds are in model space.
    const CRect b = shape->GetModelBounds();
    if (!polygon.empty()) {
        // Each polygon vertex is taken from the symbol's local space into model space.
        for (CPoint p : polygon)
            outline.push_back(s->ChildToModel(p));
    } else {
        // The ellipse is traced with one point per degree from the centre and half-axes of its
        // model bounds: with bounds 400..480 by 40..70 the centre is (440, 55) and degree 0 gives
        // (480, 55).
        for (int i = 0; i < 360; ++i) {
            const double a = i * M_PI / 180;
            outline.emplace_back(static_cast<int>(std::lround((b.left + b.right) / 2.0 + b.Width() / 2.0 * std::cos(a))),
                                 static_cast<int>(std::lround((b.top + b.bottom) / 2.0 + b.Height() / 2.0 * std::sin(a))));
        }
    }
    return s;
}

// Smallest distance from the point to any edge of the closed outline; the modulo joins the last
// point to the first. The point is rounded because DistanceToSegment takes a CPoint, and an empty
// outline returns 1e9.
double distanceToOutline(const std::vector<CPoint>& outline, double x, double y)
{
    double best = 1e9;
    for (std::size_t i = 0; i < outline.size(); ++i)
        best = std::min(best, od::DistanceToSegment(CPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))),
                                                    outline[i], outline[(i + 1) % outline.size()]));
    return best;
}

// Each case draws a box linked to a target of some shape, walks the straight path between the two
// ports to where it first meets the target's outline, and expects ink just before that point and
// none well past it.
TEST(DrawLinks, ALinkMeetsTheOutlineOfTheSymbolItEndsAtWhateverItsShape)
{
    struct Case {
        const char* what;
        std::vector<CPoint> polygon; // else the ellipse
        CRect ellipse;
        int portY;
        CPoint from; // top-left of the source, a plain box
        CPoint to;   // top-left of the target
    };
    // The notched look of a state that creates documents: its left side
    // points inwards, so its box is not its border.
    const std::vector<CPoint> notched{{-80, 0}, {50, 0}, {80, 25}, {50, 50}, {-80, 50}, {-50, 25}, {-80, 0}};
    // A 100 by 50 box, used as the target in one case and as the source in every case.
    const std::vector<CPoint> box{{-50, 0}, {50, 0}, {50, 50}, {-50, 50}};
    const Case cases[] = {
        {"a box entered steeply past its corner", box, {}, 25, {0, 20}, {150, 260}},
        {"a notched symbol entered through its notch", notched, {}, 25, {20, 150}, {400, 200}},
        {"an ellipse entered across the corner of its box", {}, CRect(-40, 0, 40, 30), 15, {80, 300}, {400, 40}},
    };
    for (const Case& c : cases) {
        // Tags every failure in this iteration with the case's description.
        SCOPED_TRACE(c.what);
        CODModel model;
        model.SetSize(CSize(600, 400));
        std::vector<CPoint> sourceOutline, targetOutline;
        CODSymbolComponent* source = shapedSymbol(box, {}, 25, c.from.x, c.from.y, sourceOutline);
        CODSymbolComponent* target = shapedSymbol(c.polygon, c.ellipse, c.portY, c.to.x, c.to.y, targetOutline);
        model.AppendComponent(source);
        model.AppendComponent(target);
        auto* link = new CODLinkComponent;
        auto* cmd = new CODLinkCommand(&model);
        cmd->SetLink(link);
        cmd->SetStartPort(source->GetPort());
        cmd->SetEndPort(target->GetPort());
        ASSERT_TRUE(model.ExecuteCommand(cmd));
        CODViewport viewport;
        viewport.SetModel(&model);
        wxImage img;
        ASSERT_TRUE(viewport.DrawToImage(img, 0));
        // The file name takes the case's index from its place in the array.
        if (const char* keep = std::getenv("KELM_KEEP_PICTURES"))
            img.SaveFile(wxString::FromUTF8(keep) + "/link-" + wxString::Format("%d", int(&c - cases)) + ".png",
                         wxBITMAP_TYPE_PNG);

        // From the source's port towards the target's: where the line enters
        // the target, and on either side of that.
        const CPoint a = source->GetPort()->GetLocation(), b = target->GetPort()->GetLocation();
        // The link has no vertices between its ends, so its path is the straight segment between
        // the two port locations.
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        auto at = [&](double d) { return std::make_pair(a.x + (b.x - a.x) * d / len, a.y + (b.y - a.y) * d / len); };
        // -1 marks no entry yet; the walk stops at the first point within half a pixel of the
        // outline, in quarter-pixel steps.
        double entry = -1;
        for (double d = 0; d < len && entry < 0; d += 0.25) {
            const auto [x, y] = at(d);
            if (distanceToOutline(targetOutline, x, y) < 0.5)
                entry = d;
        }
        // The straight path must cross the target's outline, or none of the samples below would
        // mean anything.
        ASSERT_GT(entry, 0);
        int outside = 0, inside = 0;
        for (int d = 3; d <= 10; ++d) {
            const auto [ox, oy] = at(entry - d);
            // Points within 2.5 of the outline are skipped, so the outline's own ink cannot be
            // mistaken for the line.
            if (distanceToOutline(targetOutline, ox, oy) >= 2.5) {
                ++outside;
                const int x = static_cast<int>(std::lround(ox)), y = static_cast<int>(std::lround(oy));
                // A cross of five pixels allows for rounding of the sampled position.
                EXPECT_TRUE(inked(img, x, y) || inked(img, x + 1, y) || inked(img, x, y + 1) || inked(img, x - 1, y) ||
                            inked(img, x, y - 1))
                    << "the line stops short of the border, " << d << " px out at (" << x << ", " << y << ")";
            }
            // Samples 23 to 30 pixels past the entry, inside the shape, where the line must not go
            // on.
            const auto [ix, iy] = at(entry + d + 20);
            if (distanceToOutline(targetOutline, ix, iy) >= 2.5) {
                ++inside;
                EXPECT_FALSE(inked(img, static_cast<int>(std::lround(ix)), static_cast<int>(std::lround(iy))))
                    << "the line runs on inside the symbol";
            }
        }
        // At least three samples on each side must have been far enough from the outline to count.
        EXPECT_GE(outside, 3);
        EXPECT_GE(inside, 3);
        // The viewport lets go of the model before either leaves scope.
        viewport.SetModel(nullptr);
    }
}

TEST_F(DrawTest, PictureWrittenAsJpegThroughTheImageObject)
{
    kelm::test::TempDir dir;
    CODImage image;
    // CODImage takes its picture from the viewport, the same 401-wide area DrawToImage gives.
    ASSERT_TRUE(image.Create(viewport));
    const std::string path = (dir / "chart.jpg").string();
    ASSERT_TRUE(image.Save(path, wxBITMAP_TYPE_JPEG));
    const std::string bytes = kelm::test::readFile(path);
    ASSERT_GT(bytes.size(), 3u);
    // A JPEG file begins with the bytes FF D8.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
    wxImage back(path, wxBITMAP_TYPE_JPEG);
    ASSERT_TRUE(back.IsOk());
    EXPECT_EQ(back.GetWidth(), 401);
    // Saving into a directory that does not exist fails rather than creating it.
    EXPECT_FALSE(image.Save((dir / "missing" / "chart.jpg").string(), wxBITMAP_TYPE_JPEG));
}

TEST_F(DrawTest, ScaleAndContextMenu)
{
    // At half scale the 400-wide model gives 400 × 0.5 + 1 = 201 pixels.
    viewport.SetScale(0.5);
    wxImage img;
    ASSERT_TRUE(viewport.DrawToImage(img, 0));
    EXPECT_EQ(img.GetWidth(), 201);
    // (20, 25) is model point (40, 50), where A's fill was checked exactly at full scale.
    EXPECT_EQ(img.GetRed(20, 25), 0xFF); // A's fill at half size
    EXPECT_EQ(img.GetBlue(20, 25), 0xCC);

    // A controller on the viewport; the menu is owned by the unique_ptr.
    CODController ctl(&viewport);
    std::unique_ptr<wxMenu> menu(ctl.BuildContextMenu());
    ASSERT_EQ(menu->GetMenuItemCount(), 5u);
    EXPECT_EQ(FromWxId(menu->FindItemByPosition(0)->GetId()), ID_OD_EDIT_CUT);
    EXPECT_EQ(FromWxId(menu->FindItemByPosition(1)->GetId()), ID_OD_EDIT_COPY);
    EXPECT_EQ(FromWxId(menu->FindItemByPosition(2)->GetId()), ID_OD_EDIT_PASTE);
    EXPECT_TRUE(menu->FindItemByPosition(3)->IsSeparator());
    EXPECT_EQ(menu->FindItemByPosition(4)->GetItemLabelText().utf8_string(), "Свойства...");
    EXPECT_EQ(FromWxId(menu->FindItemByPosition(4)->GetId()), 44546);
}

// A link drag is started at A's port and the mouse moved; the picture is drawn through the
// viewport's own DC preparation into a 401 by 161 bitmap.
TEST_F(DrawTest, ALinkBeingDrawnIsShownWhileTheButtonIsDown)
{
    CODController* ctl = viewport.GetController();
    viewport.SetSize(401, 161);
    ctl->OnInsertLink(new CODLinkComponent);
    ctl->OnLButtonDown(OD_MK_LBUTTON, CPoint(70, 70)); // A's port
    ctl->OnMouseMove(OD_MK_LBUTTON, CPoint(200, 140));
    wxBitmap bmp(401, 161, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    viewport.OnPrepareDC(dc, 0);
    viewport.Draw(dc);
    // The bitmap is unselected from the memory DC before it is converted to an image.
    dc.SelectObject(wxNullBitmap);
    const wxImage img = bmp.ConvertToImage();
    // Along the pending segment from (70, 70) to (200, 140), outside A.
    int ink = 0;
    // Seven samples along the segment from (70, 70) to (200, 140); y uses integer division, so x
    // 130 gives 70 + 60 × 70 / 130 = 102. Three hits are enough for a dotted line.
    for (int x = 130; x <= 190; x += 10) {
        const int y = 70 + (x - 70) * 70 / 130;
        ink += inked(img, x, y) || inked(img, x, y - 1) || inked(img, x, y + 1);
    }
    EXPECT_GE(ink, 3) << "a dotted line shows the link being drawn";
    // Escape cancels the pending link and clears the component being inserted.
    ctl->OnKeyDown(WXK_ESCAPE, 0);
    EXPECT_EQ(ctl->GetInsertComponent(), nullptr);
}

TEST_F(DrawTest, TextIsEditedInPlace)
{
    // In-place editing needs a real window: the viewport is created on a child of a shown frame.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "chart", wxDefaultPosition, wxSize(500, 300));
    auto* canvas = new wxWindow(frame, wxID_ANY);
    frame->Show();
    ASSERT_TRUE(viewport.Create(canvas));
    CODController* ctl = viewport.GetController();
    auto* label = static_cast<CODTextComponent*>(b->FindChild("DocState"));

    // (300, 55) lies inside the label's rectangle 270..350 by 45..65.
    ctl->OnLButtonDblClk(0, CPoint(300, 55)); // on B's label
    wxTextCtrl* editor = nullptr;
    // The editor is the first text control among the canvas's children.
    for (wxWindow* w : canvas->GetChildren())
        if ((editor = dynamic_cast<wxTextCtrl*>(w)))
            break;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetValue().utf8_string(), "Счёт");
    editor->SetValue(wxString::FromUTF8("Счёт-фактура"));
    // Losing focus commits the edit; pending events are then processed so the change reaches the
    // label before it is checked.
    wxFocusEvent lost(wxEVT_KILL_FOCUS, editor->GetId());
    lost.SetEventObject(editor);
    editor->GetEventHandler()->ProcessEvent(lost);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(label->GetText(), "Счёт-фактура");
    // The committed edit is a step of the model's history, so one undo restores the old text.
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(label->GetText(), "Счёт");

    // An editor left open goes with its window.
    ctl->OnLButtonDblClk(0, CPoint(300, 55));
    // The editor opened again is left open while its frame goes; afterwards the viewport reports
    // no window.
    frame->Destroy();
    wxTheApp->ProcessIdle(); // top-level windows go at idle time
    EXPECT_EQ(viewport.GetWnd(), nullptr);
}

} // namespace
