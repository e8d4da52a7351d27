/*
 * Exercises the diagram library's model through its public calls: links between symbol ports and
 * the order of the notifications they cause, delete commands that start nested deletes and their
 * undo and redo, reference counting through CODRef and through children and model components,
 * local coordinates, hit testing, regions and text metrics, and archive round trips including cut
 * and damaged bytes. RecSymbol and RecLink push each notification onto a Log owned by the
 * ModelTest fixture, so tests compare the exact sequence. ModelTest builds A, which deletes its
 * links through a nested command when deleted, and B, which does not; both take their children
 * from a MakeSymbol shape. ArchiveTest::Build makes one fixed model whose stored bytes the archive
 * tests compare and damage.
 */
#include "tests/platform/diagram/fixtures.h"

#include "diagram/odcommand.h"
#include "diagram/odmodel.h"
#include "diagram/odref.h"

#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

namespace {

using odtest::MakeSymbol;

using Log = std::vector<std::string>;

// A symbol that records what the library tells it; with cascade set, its
// removal first deletes the links attached to it through a nested command,
// as the chart elements do.
class RecSymbol : public CODSymbolComponent {
public:
    // The log is not owned; the fixture declares it before the model, so it outlives the
    // components the model holds.
    RecSymbol(Log* log, bool cascade) : m_log(log), m_cascade(cascade) {}
    // Each notification is logged before the base class handles it, so the log shows the call
    // order as it arrives.
    void OnConnected(CODConnection* c) override
    {
        m_log->push_back("connected " + GetName());
        CODSymbolComponent::OnConnected(c);
    }
    void OnDisconnected(CODConnection* c) override
    {
        m_log->push_back("disconnected " + GetName());
        CODSymbolComponent::OnDisconnected(c);
    }
    // Restored connections are only logged; the base handler is not called.
    void OnConnectionRestored(CODConnection*) override { m_log->push_back("restored " + GetName()); }
    void OnSymbolChanged() override
    {
        // The links must already be re-laid when this arrives.
        CODConnectionSet conns;
        GetConnections(conns);
        std::string s = "changed " + GetName();
        for (CODConnection* c : conns) {
            // The connection's other owner is taken to be the link.
            auto* link = static_cast<CODLinkComponent*>(c->GetOwner(0) == this ? c->GetOwner(1) : c->GetOwner(0));
            // Whichever end of the link belongs to this symbol, its point must equal the port's
            // location for the entry to read laid.
            const CPoint at = link->GetSourceComponent() == this ? link->GetPoint(0)
                                                                  : link->GetPoint(link->GetPointCount() - 1);
            s += at == GetPort()->GetLocation() ? " laid" : " stale";
        }
        m_log->push_back(s);
    }
    // Logs, then with cascade set collects each component on the far side of A's connections and
    // deletes them all with one nested command before the base OnDelete runs.
    void OnDelete(CODModel* model) override
    {
        m_log->push_back("delete " + GetName());
        if (m_cascade) {
            CODConnectionSet conns;
            GetConnections(conns);
            CODComponentSet links;
            for (CODConnection* c : conns) {
                CODComponent* other = c->GetOwner(0) == this ? c->GetOwner(1) : c->GetOwner(0);
                // A link that meets this symbol through two connections is added once.
                if (links.IndexOf(other) < 0)
                    links.Add(other);
            }
            // With no links nothing is executed, so no empty nested step is made.
            if (links.GetSize() > 0) {
                auto* cmd = new CODDeleteCommand(model);
                cmd->SetComponents(links);
                model->ExecuteCommand(cmd);
            }
        }
        CODSymbolComponent::OnDelete(model);
    }

private:
    Log* m_log;
    bool m_cascade;
};

class RecLink : public CODLinkComponent {
public:
    // Named L, so its entries read connected L.
    explicit RecLink(Log* log) : m_log(log) { SetName("L"); }
    // A refusal by the base class logs nothing; an accepted end is named source or target by
    // comparing it with the link's source port.
    bool AcceptConnection(CODPortComponent* ownEnd, CODPortComponent* other) override
    {
        if (!CODLinkComponent::AcceptConnection(ownEnd, other))
            return false;
        m_log->push_back(std::string("accept ") + (ownEnd == GetSourcePort() ? "source " : "target ") +
                         other->GetOwner()->GetName());
        return true;
    }
    void OnConnected(CODConnection* c) override
    {
        m_log->push_back("connected L");
        CODLinkComponent::OnConnected(c);
    }
    void OnDisconnected(CODConnection* c) override
    {
        m_log->push_back("disconnected L");
        CODLinkComponent::OnDisconnected(c);
    }
    // The base creates the line first, so the decoration of 20 can be set on it; line is logged
    // after that.
    void OnCreateLine() override
    {
        CODLinkComponent::OnCreateLine();
        m_log->push_back("line");
        SetEndDecoration(20);
    }

private:
    Log* m_log;
};

// An element class as the charts derive them: the library's part first.
class TStamped : public CODSymbolComponent {
    // Registers TStamped for serialisation, matched by the IMPLEMENT_SERIAL below.
    DECLARE_SERIAL(TStamped)
public:
    // The base part is written and read first, then a version of 3 and the value, both as 32-bit
    // integers, in the same order both ways.
    void Serialize(CArchive& ar) override
    {
        CODSymbolComponent::Serialize(ar);
        if (ar.IsStoring()) {
            ar << std::int32_t{3} << m_nValue;
        } else {
            // The schema is read from the archive before the element's own fields; the archive
            // test expects 3.
            m_nSchema = ar.GetObjectSchema();
            std::int32_t version = 0;
            ar >> version >> m_nValue;
        }
    }
    std::int32_t m_nValue = 0;
    std::uint32_t m_nSchema = 0;
};
// Schema 3 with the versionable flag, so a load reports the stored schema through GetObjectSchema.
IMPLEMENT_SERIAL(TStamped, CODSymbolComponent, VERSIONABLE_SCHEMA | 3)

CODLinkCommand* linkCommand(CODModel& m, CODLinkComponent* link, std::vector<CPoint> pts, CODPortComponent* a,
                            CODPortComponent* b)
{
    // The command is returned unexecuted. The first and last vertices are replaced by the port
    // locations, as the first link test shows: {0, 0} ends become (50, 30) and (250, 30).
    auto* cmd = new CODLinkCommand(&m);
    cmd->SetLink(link);
    cmd->SetVertices(pts);
    cmd->SetStartPort(a);
    cmd->SetEndPort(b);
    return cmd;
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A cascades its links into a nested delete; B does not.
        a = new RecSymbol(&log, true);
        a->SetName("A");
        b = new RecSymbol(&log, false);
        b->SetName("B");
        // Each symbol takes the children of a fresh MakeSymbol shape. AddRef keeps a child alive
        // while it has no parent, since RemoveChild gives back the parent's reference; Release
        // afterwards leaves the new parent's reference as the only one.
        for (RecSymbol* s : {a, b}) {
            CODSymbolComponent* shape = MakeSymbol("tmp", 0, 0);
            while (shape->GetChildCount() > 0) {
                CODComponent* c = shape->GetChild(0);
                c->AddRef();
                shape->RemoveChild(c);
                s->AppendChild(c);
                c->Release();
            }
            delete shape;
            // Always taking child 0 keeps the order, so the shape's first child, the port, becomes
            // the symbol's port.
            s->SetPort(static_cast<CODPortComponent*>(s->GetChild(0)));
            s->UpdateBounds();
        }
        // With A at (0, 0) and B at (200, 0), their ports sit at (50, 30) and (250, 30).
        a->MoveTo(0, 0);
        b->MoveTo(200, 0);
        model.AppendComponent(a);
        model.AppendComponent(b);
    }

    Log log;
    CODModel model;
    RecSymbol* a = nullptr;
    RecSymbol* b = nullptr;
};

TEST_F(ModelTest, LinkBetweenTwoPortsConnectsSourceThenTargetThenMakesTheLine)
{
    auto* link = new RecLink(&log);
    // The middle vertex is kept; the two {0, 0} ends are moved onto the ports.
    ASSERT_TRUE(model.ExecuteCommand(linkCommand(model, link, {{0, 0}, {120, 100}, {0, 0}}, a->GetPort(), b->GetPort())));
    // Each end is accepted, then the link hears of the connection before the symbol does; the line
    // is made only after both ends are joined.
    EXPECT_EQ(log, (Log{"accept source A", "connected L", "connected A", "accept target B", "connected L",
                        "connected B", "line"}));
    EXPECT_EQ(link->GetSourceComponent(), a);
    EXPECT_EQ(link->GetTargetComponent(), b);
    ASSERT_EQ(link->GetPointCount(), 3);
    EXPECT_EQ(link->GetPoint(0), CPoint(50, 30)); // ends sit on the ports
    EXPECT_EQ(link->GetPoint(1), CPoint(120, 100));
    EXPECT_EQ(link->GetPoint(2), CPoint(250, 30));
    EXPECT_EQ(link->GetLine()->GetEndDecoration(), 20);
    // The link is appended after the two symbols, at index 2.
    EXPECT_EQ(model.GetComponents()->GetAt(2), link);
    EXPECT_TRUE(model.IsModified());
    CODConnectionSet conns;
    a->GetConnections(conns);
    ASSERT_EQ(conns.GetSize(), 1);
    EXPECT_EQ(conns.GetAt(0)->GetOtherPort(a->GetPort()), link->GetSourcePort());
}

TEST_F(ModelTest, LinkFromASymbolToItselfUsesOnePortAtBothEnds)
{
    auto* link = new RecLink(&log);
    // Both ends on A's one port give that port two connections and make the link's two points
    // equal.
    ASSERT_TRUE(model.ExecuteCommand(linkCommand(model, link, {{5, 5}, {5, 5}}, a->GetPort(), a->GetPort())));
    EXPECT_EQ(link->GetSourceComponent(), a);
    EXPECT_EQ(link->GetTargetComponent(), a);
    EXPECT_EQ(a->GetPort()->Connections().GetSize(), 2);
    EXPECT_EQ(link->GetPoint(0), link->GetPoint(1));
}

TEST_F(ModelTest, ALinkSetUpBeforeAnyoneHoldsIt)
{
    // The program sets a link up first and adds it to the model afterwards.
    auto* link = new RecLink(&log);
    ASSERT_TRUE(link->SetupLink(a->GetPort(), b->GetPort()));
    // Set up outside the model, the link has no holder, so its count is 0 until AppendComponent
    // takes the first reference.
    EXPECT_EQ(link->GetRefCount(), 0);
    ASSERT_NE(link->GetLine(), nullptr);
    EXPECT_EQ(link->GetPointCount(), 2);
    EXPECT_EQ(log.back(), "line");
    model.AppendComponent(link);
    EXPECT_EQ(link->GetRefCount(), 1);
    EXPECT_EQ(link->GetTargetComponent(), b);

    auto* empty = new CODLinkComponent;
    // With no ports SetupLink still reports success but makes no line, and without a line GetPoint
    // returns (-1, -1).
    EXPECT_TRUE(empty->SetupLink(nullptr, nullptr));
    EXPECT_EQ(empty->GetLine(), nullptr);
    EXPECT_EQ(empty->GetPoint(0), CPoint(-1, -1));
    empty->SetPoints(nullptr, 0); // nothing without a line
    // Appended so the model holds and frees it.
    model.AppendComponent(empty);
}

TEST_F(ModelTest, TheLibraryRefusesJoinsThatCannotBe)
{
    auto* link = new CODLinkComponent;
    model.AppendComponent(link);
    auto* closed = new CODPortComponent;
    closed->SetConnectable(false);
    b->AppendChild(closed);
    struct Case {
        const char* what;
        CODPortComponent* other;
        bool accepted;
    } cases[] = {
        {"no port", nullptr, false},
        {"the link's own port", link->GetPort(), false},
        {"a port that takes no connections", closed, false},
        {"a symbol's port", a->GetPort(), true},
        {"the same port again", a->GetPort(), false},
    };
    // The cases run in order: the fourth joins the source to A's port, so the fifth, the same port
    // again, is refused.
    for (const Case& c : cases)
        EXPECT_EQ(link->ConnectSource(c.other), c.accepted) << c.what;
    EXPECT_EQ(link->GetSourceComponent(), a);
    // AcceptConnection refuses when the first port is not one of the link's own ends.
    EXPECT_FALSE(link->AcceptConnection(a->GetPort(), b->GetPort())) << "not one of the link's ends";
}

TEST_F(ModelTest, DeleteWithNestedDeletesIsOneStepThatUndoesAndRedoesInOrder)
{
    auto* l1 = new RecLink(&log);
    auto* l2 = new RecLink(&log);
    // l1 runs from A to B and l2 from B to A, so each symbol's port has two connections.
    ASSERT_TRUE(model.ExecuteCommand(linkCommand(model, l1, {}, a->GetPort(), b->GetPort())));
    ASSERT_TRUE(model.ExecuteCommand(linkCommand(model, l2, {}, b->GetPort(), a->GetPort())));
    log.clear();

    auto* del = new CODDeleteCommand(&model);
    CODComponentSet set;
    set.Add(a);
    // A's cascade removes both links before the outer delete reaches l1.
    set.Add(l1); // removed by the nested delete first: skipped without a word
    del->SetComponents(set);
    ASSERT_TRUE(model.ExecuteCommand(del));
    EXPECT_EQ(model.GetComponentCount(), 1);
    EXPECT_EQ(model.GetComponents()->GetAt(0), b);
    // The two links, the nested delete and the delete: one step.
    EXPECT_EQ(model.GetDelegate()->GetUndoCount(), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete A"), 1);
    EXPECT_EQ(b->GetPort()->Connections().GetSize(), 0);

    // The outer delete puts A back, then the nested one both links, joined
    // again; each end hears of its restored connections, and of nothing else.
    log.clear();
    ASSERT_TRUE(model.Undo());
    // Undo puts A back first, then both links; each symbol hears of two restored connections, one
    // per link, and no connected call is made.
    EXPECT_EQ(std::count(log.begin(), log.end(), "restored A"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "restored B"), 2);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("connected", 0) == 0; }),
              0);
    EXPECT_EQ(model.GetDelegate()->GetUndoCount(), 2);
    // The components return to their old places: A, B, l1, l2.
    ASSERT_EQ(model.GetComponentCount(), 4);
    EXPECT_EQ(model.GetComponents()->GetAt(0), a);
    EXPECT_EQ(model.GetComponents()->GetAt(2), l1);
    EXPECT_EQ(model.GetComponents()->GetAt(3), l2);
    EXPECT_EQ(l1->GetSourceComponent(), a);
    EXPECT_EQ(l1->GetTargetComponent(), b);
    EXPECT_EQ(l2->GetSourceComponent(), b);
    EXPECT_EQ(l2->GetTargetComponent(), a);
    EXPECT_EQ(a->GetPort()->Connections().GetSize(), 2) << "each join restored once";

    ASSERT_TRUE(model.Redo());
    EXPECT_EQ(model.GetComponentCount(), 1);
    EXPECT_EQ(b->GetPort()->Connections().GetSize(), 0);
    // The delete was the only step undone, so after its redo nothing is left to redo.
    EXPECT_FALSE(model.CanRedo());
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(model.GetComponentCount(), 4);
    EXPECT_EQ(l2->GetTargetComponent(), a);
}

// Counts its own destruction through the shared integer, so tests see when the last reference
// goes.
struct Counted : CODComponent {
    explicit Counted(int* gone) : gone(gone) {}
    ~Counted() override { ++*gone; }
    int* gone;
};

// The holder takes one reference and gives it back, whether it is copied,
// moved, reassigned (the new object first) or reset; the last one's going
// deletes the object.
TEST(ComponentRef, HoldsOneReferenceEach)
{
    int gone = 0;
    {
        CODRef<Counted> first = MakeODRef<Counted>(&gone);
        EXPECT_EQ(first->GetRefCount(), 1);
        // Converting to a base-class holder adds a reference to the same object.
        CODRef<CODComponent> base = first;
        EXPECT_EQ(first->GetRefCount(), 2);
        // A move takes the reference over: first is empty and the count stays 2.
        CODRef<Counted> moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(moved->GetRefCount(), 2);
        // Assigning a holder of the same object leaves the count at 2.
        base = CODRef<CODComponent>(base.get()); // the same object: kept
        EXPECT_EQ(moved->GetRefCount(), 2);
        // The new object is taken before the old reference is released; moved's object drops to 1
        // and the new one is held by base alone.
        base = MakeODRef<Counted>(&gone);
        EXPECT_EQ(moved->GetRefCount(), 1);
        EXPECT_EQ(gone, 0);
        // The last reference going deletes the object: gone becomes 1; the other goes when base
        // leaves the scope.
        moved.reset();
        EXPECT_EQ(gone, 1);
        EXPECT_EQ(base->GetRefCount(), 1);
    }
    EXPECT_EQ(gone, 2);
}

// A reference handed over by release and taken back by Adopt is counted
// once; the children and the model's components pass theirs that way, so a
// removed one that nobody else holds goes, and one held elsewhere stays.
TEST(ComponentRef, ReleaseAndAdoptPassOneReference)
{
    int gone = 0;
    CODRef<Counted> held = MakeODRef<Counted>(&gone);
    // release hands the reference out without changing the count; Adopt takes it back without
    // adding, so the holder's destruction deletes the object.
    Counted* raw = held.release();
    EXPECT_FALSE(held);
    EXPECT_EQ(raw->GetRefCount(), 1);
    {
        const CODRef<Counted> back = CODRef<Counted>::Adopt(raw);
        EXPECT_EQ(back->GetRefCount(), 1);
    }
    EXPECT_EQ(gone, 1);

    CODRef<CODComponent> parent = MakeODRef<CODComponent>();
    CODModel model;
    const CODRef<Counted> kept = MakeODRef<Counted>(&gone);
    // The parent and the model each add one reference to kept and give it back on removal.
    parent->AppendChild(kept.get());
    EXPECT_EQ(kept->GetRefCount(), 2);
    parent->RemoveChild(kept.get());
    EXPECT_EQ(kept->GetRefCount(), 1);
    model.AppendComponent(kept.get());
    EXPECT_EQ(kept->GetRefCount(), 2);
    EXPECT_TRUE(model.RemoveComponent(kept.get()));
    EXPECT_EQ(kept->GetRefCount(), 1);

    auto* child = new Counted(&gone);
    // A child held only by its parent has a count of 1, so RemoveChild deletes it: gone becomes 2.
    // The same holds for a model component, making 3.
    parent->AppendChild(child);
    EXPECT_EQ(child->GetRefCount(), 1);
    parent->RemoveChild(child);
    EXPECT_EQ(gone, 2);
    auto* component = new Counted(&gone);
    model.AppendComponent(component);
    EXPECT_EQ(component->GetRefCount(), 1);
    EXPECT_TRUE(model.RemoveComponent(component));
    EXPECT_EQ(gone, 3);

    parent->AppendChild(new Counted(&gone));
    model.AppendComponent(new Counted(&gone));
    // Resetting the parent deletes it and its one child, and RemoveAllComponents deletes the
    // model's component: 3 + 2 = 5. kept is still held here.
    parent.reset();
    model.RemoveAllComponents();
    EXPECT_EQ(gone, 5);
}

TEST_F(ModelTest, DeleteSkipsComponentsOutsideTheModel)
{
    auto* outside = MakeSymbol("X", 0, 0);
    // The test holds the one reference to X itself.
    outside->AddRef();
    auto* del = new CODDeleteCommand(&model);
    del->SetComponent(outside);
    // A delete of a component the model does not contain fails, makes no step and leaves the count
    // unchanged.
    EXPECT_FALSE(model.ExecuteCommand(del));
    EXPECT_EQ(outside->GetRefCount(), 1) << "no reference kept or lost";
    EXPECT_EQ(model.GetDelegate()->GetUndoCount(), 0);
    outside->Release();

    auto* one = new CODDeleteCommand(&model);
    one->SetComponent(b);
    ASSERT_TRUE(model.ExecuteCommand(one));
    EXPECT_FALSE(model.Contains(b));
    EXPECT_TRUE(model.CanUndo());
}

TEST_F(ModelTest, MoveCommandLaysLinksBeforeTheSymbolHearsAndUndoes)
{
    auto* link = new RecLink(&log);
    ASSERT_TRUE(model.ExecuteCommand(linkCommand(model, link, {}, a->GetPort(), b->GetPort())));
    log.clear();
    auto* move = new CODMoveCommand(&model);
    move->SetComponent(a);
    move->SetOffset(10, 5);
    ASSERT_TRUE(model.ExecuteCommand(move));
    // A single entry reading laid shows the link's end was moved before A heard of its change.
    EXPECT_EQ(log, Log{"changed A laid"});
    EXPECT_EQ(a->GetOrigin(), CPoint(10, 5));
    // The link's end follows the port: (50, 30) + (10, 5) = (60, 35), back on undo and again on
    // redo.
    EXPECT_EQ(link->GetPoint(0), CPoint(60, 35));
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(a->GetOrigin(), CPoint(0, 0));
    EXPECT_EQ(link->GetPoint(0), CPoint(50, 30));
    ASSERT_TRUE(model.Redo());
    EXPECT_EQ(link->GetPoint(0), CPoint(60, 35));
}

TEST(Component, ChildrenLiveInTheSymbolsLocalSpace)
{
    CODModel model;
    CODSymbolComponent* s = MakeSymbol("S", 300, 40);
    model.AppendComponent(s);
    // A 100 by 60 symbol at (300, 40); its polygon keeps local bounds centred on x 0, and the port
    // sits at the centre, 30 below the top.
    EXPECT_EQ(s->GetBounds(), CRect(300, 40, 400, 100));
    CODComponent* poly = s->FindChild("Polygon");
    EXPECT_EQ(poly->GetBounds(), CRect(-50, 0, 50, 60)) << "local, not moved";
    EXPECT_EQ(s->GetPort()->GetLocation(), CPoint(350, 70));
    EXPECT_EQ(poly->GetModel(), &model);
    EXPECT_EQ(poly->GetContainer(), s);
    EXPECT_EQ(s->GetContainer(), &model);

    // Resizing keeps the origin; the port moves with the size to (300 + 100, 40 + 60) = (400,
    // 100), while the polygon's local bounds stay as they were.
    s->SetSize(CSize(200, 120));
    EXPECT_EQ(s->GetSize(), CSize(200, 120));
    EXPECT_EQ(s->GetOrigin(), CPoint(300, 40));
    EXPECT_EQ(s->GetPort()->GetLocation(), CPoint(400, 100));
    EXPECT_EQ(poly->GetBounds(), CRect(-50, 0, 50, 60));

    // A temporary child outside the drawing widens it; removed, it leaves no trace.
    const CRect before = s->GetBounds();
    auto* probe = new CODEllipseComponent(CRect(-50, 60, 50, 160));
    s->AppendChild(probe);
    s->UpdateBounds();
    EXPECT_GT(s->GetBounds().bottom, before.bottom);
    // Removing the child recomputes the bounds without it.
    s->RemoveChild(probe);
    EXPECT_EQ(s->GetBounds(), before);

    // The cascade of new windows places symbols at these points.
    for (int k : {0, 50, 100}) {
        s->MoveTo(k, k);
        EXPECT_EQ(s->GetOrigin(), CPoint(k, k));
    }
    // After the last move to (100, 100) and the 200 by 120 size, corner 0 is (100, 100) and corner
    // 2 is (300, 220).
    std::vector<CPoint> outline = s->GetPoints(true);
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_EQ(outline[0], CPoint(100, 100));
    EXPECT_EQ(outline[2], CPoint(300, 220));
}

TEST(Component, HitTestingAndPorts)
{
    CODModel model;
    CODSymbolComponent* s = MakeSymbol("S", 0, 0);
    // T covers 50..150 and was appended after S, so it is drawn above S where they overlap.
    CODSymbolComponent* t = MakeSymbol("T", 50, 0); // overlaps S, above it
    model.AppendComponent(s);
    model.AppendComponent(t);
    EXPECT_EQ(model.ComponentAt(CPoint(10, 10)), s);
    EXPECT_EQ(model.ComponentAt(CPoint(60, 10)), t) << "the last drawn wins";
    EXPECT_EQ(model.ComponentAt(CPoint(500, 500)), nullptr);
    t->SetVisible(false);
    EXPECT_EQ(model.ComponentAt(CPoint(60, 10)), s) << "hidden components are not hit";
    t->SetVisible(true);
    t->GetPort()->SetVisible(false);
    // T's port at (100, 30) is still found by PortAt after being hidden.
    EXPECT_EQ(model.PortAt(CPoint(100, 30)), t->GetPort()) << "a hidden port still takes links";

    // What is found follows every change of place.
    t->MoveTo(5000, -3000);
    EXPECT_EQ(model.ComponentAt(CPoint(60, 10)), s);
    EXPECT_EQ(model.ComponentAt(CPoint(5010, -2990)), t);
    auto* big = new CODPolygonComponent; // spans far more than a few cells
    const CPoint pts[] = {{-100000, -100000}, {100000, -100000}, {100000, 100000}, {-100000, 100000}};
    big->SetVertices(pts, 4);
    big->UpdateBounds();
    // Inserted at index 0, the big polygon lies below every other component.
    model.InsertComponent(0, big);
    EXPECT_EQ(model.ComponentAt(CPoint(-90000, 500)), big);
    EXPECT_EQ(model.ComponentAt(CPoint(10, 10)), s) << "drawn above the big one";
    model.RemoveComponent(s);
    EXPECT_EQ(model.ComponentAt(CPoint(10, 10)), big);
    EXPECT_EQ(model.ComponentAt(CPoint(10, 10), 40), big) << "a wide tolerance scans everything";
}

TEST(Component, RegionsHitWithinTheirTolerance)
{
    CODRegion r;
    // A 100 by 50 rectangle tested with tolerance 10: (110, 25) is exactly 10 outside and hits,
    // (111, 25) misses. Near the corner, (-8, -6) is √(64 + 36) = 10 away and hits, while (-8, -7)
    // is √113 ≈ 10.6 away and misses.
    r.AddPolygon({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    struct Case {
        CPoint p;
        bool hit;
    } cases[] = {{{50, 25}, true}, {{110, 25}, true}, {{111, 25}, false}, {{50, -10}, true},
                 {{-8, -6}, true}, {{-8, -7}, false}, {{300, 300}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(r.HitTest(c.p, 10), c.hit) << c.p.x << "," << c.p.y;
    int n = 0;
    EXPECT_EQ(r.GetPolygon(0, n)[2], CPoint(100, 50));
    EXPECT_EQ(n, 4);
    // Asking for a polygon past the last one gives nullptr.
    EXPECT_EQ(r.GetPolygon(1, n), nullptr);

    CODEllipseComponent e(CRect(-50, -20, 50, 20));
    const CODRegion& outline = e.GetRegion();
    ASSERT_EQ(outline.GetPolygonCount(), 1);
    EXPECT_EQ(outline.Polygon(0).size(), std::size_t(CODEllipseComponent::kOutlinePoints));
    EXPECT_TRUE(outline.HitTest({0, 0}, 0));
    // (48, 18) lies in the box but outside the ellipse: (48/50)² + (18/20)² ≈ 1.73, above 1.
    EXPECT_FALSE(outline.HitTest({48, 18}, 0)) << "the corner of the box is outside the ellipse";
    EXPECT_TRUE(e.IsFilled());
    e.ClearFilled();
    EXPECT_FALSE(e.IsFilled());
}

TEST(Component, TextFitsItsLinesWithFixedMetrics)
{
    auto* sym = MakeSymbol("S", 0, 0);
    sym->SetProperty(CODFontProperty("Arial CYR", 10));
    auto* text = new CODTextComponent;
    sym->AppendChild(text);
    text->Create(0);
    EXPECT_EQ(text->GetText(), "");
    EXPECT_GE(text->GetTextRect().top, 60) << "a new comment goes below the drawing";
    // CRLF splits the text into two lines. Width counts characters, not UTF-8 bytes: the longer
    // line has 10 characters of 6 units each, giving 60, and two lines of 15 give 30.
    text->SetText("Приём\r\nдокументов");
    text->SizeToText(8);
    // 10 characters of 6 units on the longest line, two lines of 15.
    EXPECT_EQ(text->GetTextRect().Width(), 60);
    EXPECT_EQ(text->GetTextRect().Height(), 30);
    EXPECT_EQ(text->GetLines(), (std::vector<std::string>{"Приём", "документов"}));
    delete sym;
}

TEST(Model, EditPropertyMembersAndMasks)
{
    CODModel m;
    // A new model starts with edit values 0, 1 and 1.
    EXPECT_EQ(m.GetEditA(), 0);
    EXPECT_EQ(m.GetEditB(), 1);
    EXPECT_EQ(m.GetEditC(), 1);
    m.SetEditB(0);
    m.SetEditA(7);
    EXPECT_EQ(m.GetEditA(), 7);
    EXPECT_EQ(m.GetEditB(), 0);
    EXPECT_EQ(m.GetEditC(), 1);
    EXPECT_FALSE(m.IsModified()) << "direct setters leave the flag alone";
}

class ArchiveTest : public ::testing::Test {
protected:
    // Two symbols, a bent link between them, a link from A to itself and a
    // label on the first link.
    void Build(CODModel& m)
    {
        // A at (0, 0) and B at (300, 200), so B's port ends at (350, 230).
        CODSymbolComponent* a = MakeSymbol("A", 0, 0);
        CODSymbolComponent* b = MakeSymbol("B", 300, 200);
        b->SetProperty(CODFontProperty("Arial CYR", 8));
        b->SetProperty(CODIntProperty(OD_PROP_FILL, 0xFFEECC));
        auto* label = new CODTextComponent;
        label->SetName("DocState");
        label->SetText("Новый");
        label->SetTextRect(CRect(-40, 10, 40, 30));
        b->AppendChild(label);
        m.AppendComponent(a);
        m.AppendComponent(b);
        auto* l1 = new CODLinkComponent;
        m.ExecuteCommand(linkCommand(m, l1, {{0, 0}, {50, 250}, {0, 0}}, a->GetPort(), b->GetPort()));
        l1->SetEndDecoration(20);
        auto* l2 = new CODLinkComponent;
        m.ExecuteCommand(linkCommand(m, l2, {}, a->GetPort(), a->GetPort()));
        m.SetSize(CSize(2000, 1500));
        m.SetValue1(3);
        m.SetValue2(-4);
        m.SetEditC(0);
    }
};

TEST_F(ArchiveTest, SerialisesAndLoadsBackToTheSameBytes)
{
    CODModel m;
    Build(m);
    // Storing the same model twice gives the same bytes, which the other checks here depend on.
    const auto bytes = odtest::Store(m);
    EXPECT_EQ(odtest::Store(m), bytes);

    CODModel other;
    Build(other);
    EXPECT_EQ(odtest::Store(other), bytes) << "a second model built the same way";

    CODModel back;
    back.SetModified(false);
    // Loading and storing again must reproduce the bytes exactly, and the components come back in
    // their stored order.
    odtest::Load(back, bytes);
    EXPECT_EQ(odtest::Store(back), bytes);
    ASSERT_EQ(back.GetComponentCount(), 4);
    auto* a = back.GetComponents()->GetAt(0);
    auto* b = back.GetComponents()->GetAt(1);
    auto* l1 = dynamic_cast<CODLinkComponent*>(back.GetComponents()->GetAt(2));
    auto* l2 = dynamic_cast<CODLinkComponent*>(back.GetComponents()->GetAt(3));
    ASSERT_TRUE(l1 && l2);
    EXPECT_EQ(a->GetName(), "A");
    EXPECT_EQ(l1->GetSourceComponent(), a);
    EXPECT_EQ(l1->GetTargetComponent(), b);
    EXPECT_EQ(l2->GetSourceComponent(), a);
    EXPECT_EQ(l2->GetTargetComponent(), a);
    EXPECT_EQ(l1->GetPoint(1), CPoint(50, 250));
    EXPECT_EQ(l1->GetLine()->GetEndDecoration(), 20);
    EXPECT_EQ(static_cast<CODTextComponent*>(b->FindChild("DocState"))->GetText(), "Новый");
    EXPECT_EQ(b->GetPort()->GetLocation(), CPoint(350, 230));
    EXPECT_EQ(back.GetEditC(), 0);
    EXPECT_EQ(back.GetValue2(), -4);
    EXPECT_FALSE(back.CanUndo()) << "loading clears the history";
}

TEST_F(ArchiveTest, BrokenArchivesThrowAndLeaveTheModelAlone)
{
    CODModel m;
    Build(m);
    const auto bytes = odtest::Store(m);

    CODModel target;
    target.AppendComponent(MakeSymbol("kept", 1, 2));
    const auto before = odtest::Store(target);
    // Every proper prefix of the stored bytes, down to none at all, must throw CArchiveException.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_THROW(odtest::Load(target, cut), CArchiveException) << n;
    }
    // After all these failures the target still stores the same bytes as before, so no failed load
    // changes it.
    EXPECT_EQ(odtest::Store(target), before);

    // A connection to a port that is not there.
    auto bad = bytes;
    bad[bad.size() - 8] = 0x7F;
    // A failed load leaves the target's stored bytes as they were.
    EXPECT_THROW(odtest::Load(target, bad), CArchiveException);
    EXPECT_EQ(odtest::Store(target), before);
}

TEST(Archive, ElementClassesKeepTheirSchemaAndFields)
{
    CODModel m;
    auto* t = new TStamped;
    t->m_nValue = 77;
    m.AppendComponent(t);
    const auto bytes = odtest::Store(m);
    CODModel back;
    odtest::Load(back, bytes);
    auto* u = dynamic_cast<TStamped*>(back.GetComponents()->GetAt(0));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->m_nValue, 77);
    // The base part of Serialize does not consume the schema, so the element still reads the 3 it
    // was stored with.
    EXPECT_EQ(u->m_nSchema, 3u) << "the library's part leaves the schema to the element";
}

TEST_F(ArchiveTest, OneComponentAloneCarriesNoConnections)
{
    CODModel m;
    Build(m);
    auto* link = m.GetComponents()->GetAt(2);
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        // Only the link object is written, without the model around it.
        ar << link;
    }
    // Detach hands the written buffer to a second memory file for reading.
    CMemFile in(f.Detach());
    CArchive ar(&in, CArchive::load);
    CODLinkComponent* copy = nullptr;
    ar >> copy;
    ASSERT_NE(copy, nullptr);
    // AddRef and Release give the loaded copy one holder and then drop it.
    copy->AddRef();
    EXPECT_EQ(copy->GetSourceComponent(), nullptr);
    EXPECT_EQ(copy->GetPointCount(), 3);
    copy->Release();
}

TEST_F(ArchiveTest, DamagedBytesEndInTheArchiveErrorNeverACrash)
{
    CODModel m;
    Build(m);
    const auto good = odtest::Store(m);
    // A fixed seed makes the same 3000 inputs on every run.
    std::mt19937 rng(20261210);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes;
        // Every tenth round is random bytes of length 0 to 199; the others overwrite 1 to 4 random
        // positions of the good bytes.
        if (round % 10 == 9) {
            bytes.resize(rng() % 200);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(rng());
        } else {
            bytes = good;
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < changes; ++k)
                bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        }
        CODModel target;
        try {
            // Any exception other than CArchiveException leaves the loop and fails the test; a
            // model that does load must be storable again.
            odtest::Load(target, bytes);
            ++loaded;
            odtest::Store(target); // whatever came in can be written again
        } catch (const CArchiveException&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(loaded + refused, 3000);
}

} // namespace
