/*
 * Builds the diagram's component tree: each component holds its children by reference count, keeps
 * bounds, vertices, a hit-test region and a transform that maps its children's space into its own,
 * and ports hold the connections between components. Every geometry change ends in an UpdateBounds
 * override that rebuilds bounds and region and bumps a global geometry counter, while port and
 * connection changes bump a separate connection counter. Serialize writes a full component with
 * its children and, on load, checks scales and coordinates and rebuilds the child list through
 * TakeChild. SerializeState writes values and then geometry of a whole subtree, and reading it
 * back requires the same children in the same order. Text components size themselves through a
 * measurer chosen from a set one, the font measurer or a fixed estimate.
 */
#include "diagram/odcomponent.h"

#include "diagram/odmodel.h"
#include "winapi/text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

// Registers each class for runtime type checks; all but CODConnection can also be created from an
// archive, at schema 1.
IMPLEMENT_SERIAL(CODComponent, CObject, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODPortComponent, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_DYNAMIC(CODConnection, CObject)
IMPLEMENT_SERIAL(CODSymbolComponent, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODPolygonComponent, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODLineComponent, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODEllipseComponent, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODTextComponent, CODComponent, VERSIONABLE_SCHEMA | 1)

namespace {

// Rounds to nearest, halves away from zero (2.5 gives 3, -2.5 gives -3), and saturates: 3e9 gives
// the int32 maximum.
std::int32_t clampToInt(double v)
{
    // Only NaN compares unequal to itself; it maps to 0.
    if (!(v == v))
        return 0;
    v = std::round(v);
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Writes the count, then the points in order; readPoints reads the same layout back.
void writePoints(CArchive& ar, const std::vector<CPoint>& pts)
{
    ar.WriteCount(static_cast<std::uint32_t>(pts.size()));
    for (const CPoint& p : pts)
        ar << p;
}

std::vector<CPoint> readPoints(CArchive& ar)
{
    std::vector<CPoint> pts;
    const std::uint32_t n = ar.ReadCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        CPoint p;
        ar >> p;
        pts.push_back(p);
    }
    return pts;
}

// Stored geometry must stay well inside 32 bits, so that moving and
// scaling cannot overflow.
void checkCoordinate(std::int64_t v)
{
    // An out-of-range value aborts the whole load through an archive exception instead of being
    // clamped.
    if (v < -od::kMaxCoordinate || v > od::kMaxCoordinate)
        CArchive::ThrowException(CArchiveException::genericException, "coordinate out of range");
}

void checkPoints(const std::vector<CPoint>& pts)
{
    for (const CPoint& p : pts) {
        checkCoordinate(p.x);
        checkCoordinate(p.y);
    }
}

void checkRect(const CRect& r)
{
    checkCoordinate(r.left);
    checkCoordinate(r.top);
    checkCoordinate(r.right);
    checkCoordinate(r.bottom);
}

} // namespace

// ---------------------------------------------------------------- geometry

CPoint CODTransform::Apply(const CPoint& p) const
{
    // Scale, then translate, per axis: with m_sx 2 and m_tx 10, x 5 becomes 20.
    return {clampToInt(p.x * m_sx + m_tx), clampToInt(p.y * m_sy + m_ty)};
}

CPoint CODTransform::Inverse(const CPoint& p) const
{
    // Undoes Apply: (20 - 10) / 2 gives 5 again; a zero scale maps that axis to 0 instead of
    // dividing.
    return {m_sx != 0 ? clampToInt((double(p.x) - m_tx) / m_sx) : 0,
            m_sy != 0 ? clampToInt((double(p.y) - m_ty) / m_sy) : 0};
}

CRect CODTransform::Apply(const CRect& r) const
{
    CPoint a = Apply(r.TopLeft());
    CPoint b = Apply(r.BottomRight());
    CRect out(a.x, a.y, b.x, b.y);
    // A negative scale swaps the corners, so the result is normalised: (0,0,10,5) under m_sx -1
    // becomes (-10,0,0,5).
    out.NormalizeRect();
    return out;
}

namespace od {

namespace {
// Each Touch adds one and each Generation reads the current count; relaxed order is used because
// the counts guard no other memory.
std::atomic<std::uint64_t> g_generation{0};
std::atomic<std::uint64_t> g_connectionGeneration{0};
}

std::uint64_t ConnectionGeneration()
{
    return g_connectionGeneration.load(std::memory_order_relaxed);
}

void TouchConnections()
{
    g_connectionGeneration.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t GeometryGeneration()
{
    return g_generation.load(std::memory_order_relaxed);
}

void TouchGeometry()
{
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

// Even-odd ray test; j trails i, so the closing edge from the last point to the first is tested
// first. An empty polygon runs no edges and is outside. Square (0,0),(10,0),(10,10),(0,10) with
// point (5,5): only the edges at x 10 and x 0 straddle y 5, and only x 10 lies right of the point,
// so one toggle means inside.
bool PointInPolygon(const std::vector<CPoint>& poly, const CPoint& p)
{
    bool inside = false;
    const std::size_t n = poly.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        // The division runs only when the edge straddles p.y, so yj differs from yi there.
        if ((yi > p.y) != (yj > p.y) && p.x < (xj - xi) * (p.y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

// Projects p onto the segment and clamps the parameter to the ends: a (0,0), b (10,0), p (15,3)
// gives t 1.5 clamped to 1, nearest point (10,0), distance about 5.83. A zero-length segment
// measures to a.
double DistanceToSegment(const CPoint& p, const CPoint& a, const CPoint& b)
{
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = a.x + t * dx - p.x, cy = a.y + t * dy - p.y;
    return std::sqrt(cx * cx + cy * cy);
}

// No points give an empty rectangle; one point gives a zero-size rectangle at that point.
CRect BoundsOf(const std::vector<CPoint>& pts)
{
    if (pts.empty())
        return {};
    CRect r(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (const CPoint& p : pts) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

} // namespace od

const CPoint* CODRegion::GetPolygon(int i, int& count) const
{
    // An index outside the polygon list gives a null pointer and a count of 0.
    if (i < 0 || i >= GetPolygonCount()) {
        count = 0;
        return nullptr;
    }
    const auto& poly = m_polygons[static_cast<std::size_t>(i)];
    count = static_cast<int>(poly.size());
    return poly.data();
}

// A point hits when it is inside a polygon of three or more points, within tolerance of a segment
// between consecutive points, or within tolerance of a single-point polygon.
bool CODRegion::HitTest(const CPoint& p, int tolerance) const
{
    for (const auto& poly : m_polygons) {
        if (poly.size() >= 3 && od::PointInPolygon(poly, p))
            return true;
        for (std::size_t i = 0; i + 1 < poly.size(); ++i)
            if (od::DistanceToSegment(p, poly[i], poly[i + 1]) <= tolerance)
                return true;
        if (poly.size() == 1 && od::DistanceToSegment(p, poly[0], poly[0]) <= tolerance)
            return true;
    }
    return false;
}

CRect CODRegion::GetBounds() const
{
    CRect r;
    for (const auto& poly : m_polygons) {
        CRect b = od::BoundsOf(poly);
        // An all-zero accumulated rectangle counts as nothing yet, so it is replaced rather than
        // merged.
        if (r.IsRectNull())
            r = b;
        else
            r = CRect(std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right),
                      std::max(r.bottom, b.bottom));
    }
    return r;
}

// ---------------------------------------------------------------- component

CODComponent::CODComponent() = default;

// Each child's parent pointer is cleared before the set's reference is released, so a child held
// elsewhere is not left pointing at this object.
CODComponent::~CODComponent()
{
    for (CODComponent* c : m_children) {
        c->m_pParent = nullptr;
        const CODRef<CODComponent> drop = CODRef<CODComponent>::Adopt(c);
    }
}

std::int32_t CODComponent::Release()
{
    // Returns the new count; once it returns 0 the object is gone and must not be touched.
    const std::int32_t n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

void CODComponent::DiscardAfterFailedLoad()
{
    // Deletes only a component nobody has referenced yet; one already held is left to its holders.
    if (m_nRefCount == 0)
        delete this;
}

CODModel* CODComponent::GetModel() const
{
    // Only the top-level component's model pointer counts; children reach it through their
    // parents.
    const CODComponent* c = this;
    while (c->m_pParent)
        c = c->m_pParent;
    return c->m_pModel;
}

CObject* CODComponent::GetContainer() const
{
    if (m_pParent)
        return m_pParent;
    return m_pModel;
}

CODComponent* CODComponent::GetTopLevel()
{
    CODComponent* c = this;
    while (c->m_pParent)
        c = c->m_pParent;
    return c;
}

CODComponent* CODComponent::FindChild(const std::string& name) const
{
    // Returns the first child with that name, or null.
    for (CODComponent* c : m_children)
        if (c && c->m_strName == name)
            return c;
    return nullptr;
}

void CODComponent::AppendChild(CODComponent* child)
{
    InsertChild(GetChildCount(), child);
}

void CODComponent::InsertChild(int index, CODComponent* child)
{
    // Null, this component itself, or a child that already has a parent is ignored.
    if (!child || child == this || child->m_pParent)
        return;
    // Out-of-range indices clamp: -5 becomes 0 and 99 becomes the child count.
    index = std::clamp(index, 0, GetChildCount());
    // The reference is taken before the pointer is stored, and release hands it to m_children
    // unchanged, so the set holds one reference per child.
    CODRef<CODComponent> held(child);
    child->m_pParent = this;
    m_children.InsertAt(index, held.get());
    held.release();
    // Ports are also listed in m_ports, which GetPort reads.
    if (CODPortComponent* port = PortCast(child)) {
        m_ports.Add(port);
        od::TouchConnections();
    }
}

void CODComponent::RemoveChild(CODComponent* child)
{
    if (!child || m_children.IndexOf(child) < 0)
        return;
    m_children.Remove(child);
    // The set's reference goes last, once the bounds are brought up to date.
    const CODRef<CODComponent> drop = CODRef<CODComponent>::Adopt(child);
    if (auto* port = dynamic_cast<CODPortComponent*>(child)) {
        m_ports.Remove(port);
        // The own port must not keep pointing at a child that has left.
        if (m_pOwnPort == port)
            m_pOwnPort = nullptr;
        od::TouchConnections();
    }
    child->m_pParent = nullptr;
    UpdateBounds(false);
}

void CODComponent::TakeChild(CODComponent* child)
{
    if (!child)
        return;
    // A loaded child must be fresh: a reference, parent or model means it is already stored
    // elsewhere, and m_bLoading marks one whose own Serialize has not finished, so it would become
    // its own descendant.
    if (child->GetRefCount() != 0 || child->m_pParent || child->m_bLoading || child->m_pModel)
        CArchive::ThrowException(CArchiveException::badIndex, "component stored in two places");
    AppendChild(child);
}

CRect CODComponent::GetModelBounds() const
{
    // A top-level component's bounds are already in model space.
    if (!m_pParent)
        return m_rcBounds;
    CPoint a = ToModel(m_rcBounds.TopLeft());
    CPoint b = ToModel(m_rcBounds.BottomRight());
    CRect r(a.x, a.y, b.x, b.y);
    // Ancestors with negative scale can swap the mapped corners.
    r.NormalizeRect();
    return r;
}

// UpdateBounds leaves comment children out of the bounds, so this adds the visible ones, mapped
// through this component's transform, for redraw and deletion.
CRect CODComponent::GetExtent() const
{
    CRect r = m_rcBounds;
    for (CODComponent* c : m_children)
        if (c && c->m_bVisible && IsComment(c)) {
            const CRect b = m_xform.Apply(c->m_rcBounds);
            r = CRect(std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right),
                      std::max(r.bottom, b.bottom));
        }
    return r;
}

// Takes a point in the space of this component's own bounds and applies each ancestor's transform,
// innermost first.
CPoint CODComponent::ToModel(const CPoint& p) const
{
    CPoint q = p;
    for (const CODComponent* a = m_pParent; a; a = a->m_pParent)
        q = a->m_xform.Apply(q);
    return q;
}

CPoint CODComponent::ChildToModel(const CPoint& p) const
{
    return ToModel(m_xform.Apply(p));
}

// Inverse of ChildToModel: the inverses run from the root down to this component. With a parent of
// scale 2 and offset 100 and this component at offset 10, child point (5,5) maps to (15,15) and
// then (130,130), and (130,130) maps back to (5,5).
CPoint CODComponent::ModelToChild(const CPoint& p) const
{
    std::vector<const CODComponent*> chain;
    for (const CODComponent* a = this; a; a = a->m_pParent)
        chain.push_back(a);
    CPoint q = p;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        q = (*it)->m_xform.Inverse(q);
    return q;
}

// Bounds become the union of the vertices' bounds and of the mapped bounds of children that are
// not comments; with neither, the old bounds stay. The region is the vertex polygon when there are
// two or more vertices, else the bounds rectangle.
void CODComponent::UpdateBounds(bool redraw)
{
    od::TouchGeometry();
    CRect r;
    bool any = false;
    auto add = [&](const CRect& b) {
        if (!any) {
            r = b;
            any = true;
        } else {
            r = CRect(std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right),
                      std::max(r.bottom, b.bottom));
        }
    };
    if (!m_vertices.empty())
        add(od::BoundsOf(m_vertices));
    for (CODComponent* c : m_children)
        if (c && !IsComment(c))
            add(m_xform.Apply(c->m_rcBounds));
    if (any)
        m_rcBounds = r;
    m_region.Clear();
    if (m_vertices.size() >= 2)
        m_region.AddPolygon(m_vertices);
    else
        m_region.AddPolygon({m_rcBounds.TopLeft(), {m_rcBounds.right, m_rcBounds.top}, m_rcBounds.BottomRight(),
                             {m_rcBounds.left, m_rcBounds.bottom}});
    if (redraw)
        Invalidate();
}

// Children move with the translation, not one by one; links attached to any nested port are laid
// out again afterwards.
void CODComponent::OffsetBy(std::int32_t dx, std::int32_t dy)
{
    od::TouchGeometry();
    for (CPoint& p : m_vertices)
        p.Offset(dx, dy);
    m_xform.m_tx += dx;
    m_xform.m_ty += dy;
    m_rcBounds.OffsetRect(dx, dy);
    UpdateBounds(false);
    RelayoutAttachedLinks();
}

void CODComponent::MoveTo(std::int32_t x, std::int32_t y)
{
    // Moves the top-left corner to (x, y): bounds at (10,20) and MoveTo(50,50) offset by (40,30).
    OffsetBy(x - m_rcBounds.left, y - m_rcBounds.top);
}

void CODComponent::SetSize(const CSize& size)
{
    od::TouchGeometry();
    const CRect old = m_rcBounds;
    // With an empty old or new size only the right and bottom edges are set: nothing is scaled,
    // the region is not rebuilt and links are not laid out again.
    if (old.Width() <= 0 || old.Height() <= 0 || size.cx <= 0 || size.cy <= 0) {
        m_rcBounds.right = m_rcBounds.left + size.cx;
        m_rcBounds.bottom = m_rcBounds.top + size.cy;
        return;
    }
    // Vertices and the child transform scale about the old top-left: old bounds 100 by 50 at
    // (10,10) resized to 200 by 50 give fx 2, so vertex (60,20) goes to (110,20) and a translation
    // of 30 goes to 50.
    const double fx = double(size.cx) / old.Width();
    const double fy = double(size.cy) / old.Height();
    for (CPoint& p : m_vertices) {
        p.x = old.left + clampToInt((p.x - old.left) * fx);
        p.y = old.top + clampToInt((p.y - old.top) * fy);
    }
    m_xform.m_sx *= fx;
    m_xform.m_sy *= fy;
    m_xform.m_tx = old.left + clampToInt((m_xform.m_tx - old.left) * fx);
    m_xform.m_ty = old.top + clampToInt((m_xform.m_ty - old.top) * fy);
    UpdateBounds(false);
    // Rounding must not leave the size one unit off what was asked.
    m_rcBounds = CRect(old.left, old.top, old.left + size.cx, old.top + size.cy);
    RelayoutAttachedLinks();
}

CPoint CODComponent::GetVertex(int i) const
{
    // An index outside 0 to count - 1 yields (-1,-1) rather than failing.
    if (i < 0 || i >= GetVertexCount())
        return {-1, -1};
    return m_vertices[static_cast<std::size_t>(i)];
}

void CODComponent::SetVertex(int i, const CPoint& pt)
{
    // Out-of-range indices are ignored; bounds and region stay as they were until UpdateBounds
    // runs.
    if (i >= 0 && i < GetVertexCount())
        m_vertices[static_cast<std::size_t>(i)] = pt;
}

void CODComponent::SetVertices(const CPoint* pts, int n)
{
    // A negative count leaves no vertices; pts must be readable for n points.
    m_vertices.assign(pts, pts + std::max(n, 0));
}

// Points are in this component's bounds space unless modelSpace is set; without vertices or a
// polygon child they are the bounds corners clockwise from the top-left.
std::vector<CPoint> CODComponent::GetPoints(bool modelSpace) const
{
    std::vector<CPoint> pts;
    if (!m_vertices.empty()) {
        pts = m_vertices;
    } else {
        // The outline of the last polygon child, else the bounds.
        for (int i = GetChildCount() - 1; i >= 0 && pts.empty(); --i) {
            CODComponent* c = GetChild(i);
            if (c && c->IsKindOf(RUNTIME_CLASS(CODPolygonComponent)))
                for (const CPoint& p : c->m_vertices)
                    pts.push_back(m_xform.Apply(p));
        }
        if (pts.empty())
            pts = {m_rcBounds.TopLeft(), {m_rcBounds.right, m_rcBounds.top}, m_rcBounds.BottomRight(),
                   {m_rcBounds.left, m_rcBounds.bottom}};
    }
    if (modelSpace)
        for (CPoint& p : pts)
            p = ToModel(p);
    return pts;
}

std::vector<CPoint> CODComponent::GetOutline() const
{
    std::vector<CPoint> pts;
    GetOutline(pts);
    return pts;
}

void CODComponent::GetOutline(std::vector<CPoint>& out) const
{
    // Only a polygon with three or more vertices or an ellipse with an outline counts as a shape.
    auto shaped = [](const CODComponent* c) {
        return c && ((c->IsKindOf(RUNTIME_CLASS(CODPolygonComponent)) && c->m_vertices.size() >= 3) ||
                     (c->IsKindOf(RUNTIME_CLASS(CODEllipseComponent)) && c->m_region.GetPolygonCount() > 0));
    };
    const CODComponent* shape = nullptr;
    // The last polygon child wins; only without one does the last ellipse child, and then this
    // component itself, come into play.
    for (int i = GetChildCount() - 1; i >= 0 && !shape; --i)
        if (const CODComponent* c = GetChild(i); shaped(c) && c->IsKindOf(RUNTIME_CLASS(CODPolygonComponent)))
            shape = c;
    for (int i = GetChildCount() - 1; i >= 0 && !shape; --i)
        if (const CODComponent* c = GetChild(i); shaped(c))
            shape = c;
    if (!shape && shaped(this))
        shape = this;
    out.clear();
    // Without any shape the outline is the model bounds rectangle.
    if (!shape) {
        const CRect r = GetModelBounds();
        out.insert(out.end(), {r.TopLeft(), {r.right, r.top}, r.BottomRight(), {r.left, r.bottom}});
        return;
    }
    // An ellipse's outline is its region's first polygon; the points are mapped to model space
    // through the shape's own ancestors.
    const std::vector<CPoint>& pts =
        shape->IsKindOf(RUNTIME_CLASS(CODEllipseComponent)) ? shape->m_region.Polygon(0) : shape->m_vertices;
    for (const CPoint& p : pts)
        out.push_back(shape->ToModel(p));
}

bool CODComponent::HitTest(const CPoint& modelPt, int tolerance) const
{
    // The bounds grow by tolerance on each side: bounds (0,0,10,10) with tolerance 3 hit at
    // (12,5); the right and bottom edges stay outside, so (13,5) misses.
    CRect r = GetModelBounds();
    r.InflateRect(tolerance, tolerance);
    if (r.PtInRect(modelPt))
        return true;
    // Visible comments sit outside the bounds and are tested on their own.
    for (CODComponent* c : m_children)
        if (c && c->m_bVisible && IsComment(c) && c->HitTest(modelPt, tolerance))
            return true;
    return false;
}

CODPortComponent* CODComponent::GetPort() const
{
    if (m_pOwnPort)
        return m_pOwnPort;
    // The own port, if set, comes first; otherwise the first port in the order the ports were
    // added, or null.
    return m_ports.GetSize() > 0 ? m_ports.GetAt(0) : nullptr;
}

// Depth first, each port listed before its own nested ports; this component itself is never
// listed.
void CODComponent::CollectPorts(std::vector<CODPortComponent*>& out) const
{
    for (CODComponent* c : m_children) {
        if (!c)
            continue;
        if (CODPortComponent* p = PortCast(c))
            out.push_back(p);
        c->CollectPorts(out);
    }
}

void CODComponent::GetConnections(CODConnectionSet& out) const
{
    std::vector<CODPortComponent*> ports;
    CollectPorts(ports);
    for (CODPortComponent* p : ports)
        p->GetConnections(out);
}

// Attaches the connection only to nested ports that are its ends; if neither end belongs here
// nothing happens.
void CODComponent::AddConnection(CODConnection* conn)
{
    if (!conn)
        return;
    std::vector<CODPortComponent*> ports;
    CollectPorts(ports);
    for (CODPortComponent* p : ports)
        if (conn->GetPort(0) == p || conn->GetPort(1) == p)
            p->Attach(conn);
}

void CODComponent::RemoveConnection(CODConnection* conn)
{
    if (!conn)
        return;
    const CODRef<CODConnection> held(conn); // alive until both ports have let go
    // Both ends let go, even an end that belongs to another component.
    for (int i = 0; i < 2; ++i)
        if (CODPortComponent* p = conn->GetPort(i))
            p->Detach(conn);
}

// The nearest font property up the parent chain wins; null when none is set.
const CODFontProperty* CODComponent::GetFont() const
{
    for (const CODComponent* c = this; c; c = c->m_pParent)
        if (auto* f = dynamic_cast<const CODFontProperty*>(c->m_props.Find(OD_PROP_FONT)))
            return f;
    return nullptr;
}

void CODComponent::Invalidate()
{
    // Redraws the whole top-level component; outside a model nothing happens.
    if (CODModel* m = GetModel())
        m->RedrawComponent(GetTopLevel());
}

void CODComponent::OnDelete(CODModel* model)
{
    // The area is taken before anything changes: comments count for a top-level component through
    // GetExtent.
    CRect area = m_pParent ? GetModelBounds() : GetExtent();
    // Disconnecting before RemoveComponent means the OnDisconnected notifications run while this
    // component is still in the model; with a null model only this step happens.
    DisconnectAll();
    if (model) {
        model->RemoveComponent(this);
        model->InvalidateRect(area);
    }
}

void CODComponent::OnConnected(CODConnection*)
{
    Invalidate();
}

void CODComponent::OnDisconnected(CODConnection*)
{
    Invalidate();
}

void CODComponent::DisconnectAll()
{
    std::vector<CODPortComponent*> ports;
    CollectPorts(ports);
    for (CODPortComponent* p : ports) {
        // Always takes the first connection: RemoveConnection detaches it from this port, so the
        // list shrinks and the loop ends.
        while (p->Connections().GetSize() > 0) {
            CODConnection* conn = p->Connections().GetAt(0);
            // The connection and both owners are kept alive through the notifications, even if the
            // removal drops their last references.
            const CODRef<CODConnection> held(conn);
            CODComponent* a = conn->GetOwner(0);
            CODComponent* b = conn->GetOwner(1);
            {
                KeepAlive keepA(a);
                // A connection from a component to itself is kept and notified once.
                KeepAlive keepB(b != a ? b : nullptr);
                RemoveConnection(conn);
                if (a)
                    a->OnDisconnected(conn);
                if (b && b != a)
                    b->OnDisconnected(conn);
            }
        }
    }
}

// For every connection of every nested port, the far end's owner is laid out again when it is a
// link other than this component; a link attached twice is laid out twice.
void CODComponent::RelayoutAttachedLinks()
{
    std::vector<CODPortComponent*> ports;
    CollectPorts(ports);
    for (CODPortComponent* p : ports)
        for (CODConnection* conn : p->Connections()) {
            CODPortComponent* other = conn->GetOtherPort(p);
            CODComponent* owner = other ? other->GetOwner() : nullptr;
            if (owner && owner != this && owner->IsLink())
                static_cast<CODLinkComponent*>(owner)->Relayout();
        }
}

void CODComponent::Serialize(CArchive& ar)
{
    // The load below must read the same fields in the same order as written here.
    if (ar.IsStoring()) {
        ar << m_strName << m_bVisible << m_rcBounds;
        ar << m_xform.m_sx << m_xform.m_sy << m_xform.m_tx << m_xform.m_ty;
        writePoints(ar, m_vertices);
        m_props.Serialize(ar);
        ar.WriteCount(static_cast<std::uint32_t>(m_children.GetSize()));
        // A child belongs to this component alone: it is written once.
        for (CODComponent* c : m_children)
            ar.WriteNewObject(c);
        // The own port is written as its child index, or -1 when there is none.
        ar << static_cast<std::int32_t>(m_children.IndexOf(m_pOwnPort));
        SerializeOwn(ar);
        return;
    }
    // TakeChild rejects this component as a child while this is set; a load that throws leaves it
    // set.
    m_bLoading = true;
    ar >> m_strName >> m_bVisible >> m_rcBounds;
    ar >> m_xform.m_sx >> m_xform.m_sy >> m_xform.m_tx >> m_xform.m_ty;
    // Written as a negated range test so that a NaN scale, for which every comparison is false, is
    // rejected too.
    if (!(std::fabs(m_xform.m_sx) >= od::kMinScale && std::fabs(m_xform.m_sx) <= od::kMaxScale) ||
        !(std::fabs(m_xform.m_sy) >= od::kMinScale && std::fabs(m_xform.m_sy) <= od::kMaxScale))
        CArchive::ThrowException(CArchiveException::genericException, "component with a broken scale");
    checkRect(m_rcBounds);
    checkCoordinate(m_xform.m_tx);
    checkCoordinate(m_xform.m_ty);
    m_vertices = readPoints(ar);
    checkPoints(m_vertices);
    m_props.Serialize(ar);
    // The stored children replace those a constructor made.
    m_pOwnPort = nullptr;
    m_ports.RemoveAll();
    // Children are dropped from the end; each parent pointer is cleared before the reference goes
    // at the end of the iteration.
    while (m_children.GetSize() > 0) {
        CODComponent* c = m_children.GetAt(m_children.GetSize() - 1);
        m_children.RemoveAt(m_children.GetSize() - 1);
        const CODRef<CODComponent> drop = CODRef<CODComponent>::Adopt(c);
        c->m_pParent = nullptr;
    }
    const std::uint32_t n = ar.ReadCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        CODComponent* c = nullptr;
        ar >> c;
        TakeChild(c);
    }
    std::int32_t own = -1;
    ar >> own;
    m_pOwnPort = nullptr;
    if (own >= 0) {
        // The stored index must name a child that is a port, else the load fails.
        m_pOwnPort = PortCast(m_children.GetAt(own));
        if (!m_pOwnPort)
            CArchive::ThrowException(CArchiveException::badIndex, "own port is no port");
    }
    od::TouchConnections();
    SerializeOwn(ar);
    // UpdateBounds rebuilds the region, but the stored bounds stand over the recomputed ones.
    const CRect stored = m_rcBounds;
    UpdateBounds(false);
    m_rcBounds = stored;
    m_bLoading = false;
}

// No child count is written: loading walks the existing children, so the tree must have the same
// children in the same order as when it was stored.
void CODComponent::SerializeGeometry(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_rcBounds << m_xform.m_sx << m_xform.m_sy << m_xform.m_tx << m_xform.m_ty;
        writePoints(ar, m_vertices);
        for (CODComponent* c : m_children)
            c->SerializeGeometry(ar);
        return;
    }
    CRect bounds;
    ar >> bounds >> m_xform.m_sx >> m_xform.m_sy >> m_xform.m_tx >> m_xform.m_ty;
    m_vertices = readPoints(ar);
    for (CODComponent* c : m_children)
        c->SerializeGeometry(ar);
    // As in Serialize, the region is rebuilt and the stored bounds then restored.
    UpdateBounds(false);
    m_rcBounds = bounds;
}

void CODComponent::SerializeState(CArchive& ar)
{
    // Values first: a text's bounds are set by the geometry that follows.
    serializeValueTree(ar);
    SerializeGeometry(ar);
}

// Visibility, state value, properties, own values, then each child's tree recursively.
void CODComponent::serializeValueTree(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_bVisible << m_nStateValue;
        m_props.Serialize(ar);
        SerializeValues(ar);
        ar.WriteCount(static_cast<std::uint32_t>(m_children.GetSize()));
        for (CODComponent* c : m_children)
            c->serializeValueTree(ar);
        return;
    }
    ar >> m_bVisible >> m_nStateValue;
    m_props.Serialize(ar);
    SerializeValues(ar);
    // A tree with a different number of children than when it was stored is rejected.
    if (ar.ReadCount() != static_cast<std::uint32_t>(m_children.GetSize()))
        CArchive::ThrowException(CArchiveException::badIndex, "state of other children");
    for (CODComponent* c : m_children)
        c->serializeValueTree(ar);
    // Visibility is among the restored values and changes extents and hit tests, so geometry
    // readers are told.
    od::TouchGeometry();
}

// ---------------------------------------------------------------- ports

CODPortComponent::CODPortComponent()
{
    m_strName = "Port";
}

CODPortComponent::~CODPortComponent()
{
    // A port going away takes its connections with it, from both sides.
    while (m_connections.GetSize() > 0) {
        // The held reference keeps the connection alive until both ends have detached; detaching
        // from this port shrinks the list, so the loop ends.
        CODConnection* conn = m_connections.GetAt(0);
        const CODRef<CODConnection> held(conn);
        for (int i = 0; i < 2; ++i)
            if (CODPortComponent* p = conn->GetPort(i))
                p->Detach(conn);
    }
}

// One vertex at the centre and a square of the given radius: (50,50) with radius 4 gives
// (46,46,54,54).
void CODPortComponent::SetLocation(const CPoint& pt, std::int32_t radius)
{
    od::TouchGeometry();
    m_vertices = {pt};
    m_rcBounds = CRect(pt.x - radius, pt.y - radius, pt.x + radius, pt.y + radius);
    m_region.Clear();
    m_region.AddPolygon({m_rcBounds.TopLeft(), {m_rcBounds.right, m_rcBounds.top}, m_rcBounds.BottomRight(),
                         {m_rcBounds.left, m_rcBounds.bottom}});
}

void CODPortComponent::UpdateBounds(bool redraw)
{
    od::TouchGeometry();
    if (!m_vertices.empty()) {
        // Keeps the current radius, at least 1, and re-centres on the vertex: width 8 keeps radius
        // 4, width 1 becomes radius 1 and width 2.
        const std::int32_t r = std::max(1, m_rcBounds.Width() / 2);
        const CPoint c = m_vertices[0];
        m_rcBounds = CRect(c.x - r, c.y - r, c.x + r, c.y + r);
    }
    if (redraw)
        Invalidate();
}

CPoint CODPortComponent::GetLocation() const
{
    // The vertex when there is one, else the centre of the bounds, mapped to model space.
    CPoint centre = m_vertices.empty() ? m_rcBounds.CenterPoint() : m_vertices[0];
    return ToModel(centre);
}

bool CODPortComponent::IsConnectedTo(const CODPortComponent* other) const
{
    return FindConnection(other) != nullptr;
}

CODConnection* CODPortComponent::FindConnection(const CODPortComponent* other) const
{
    // Matches either direction of the connection.
    for (CODConnection* c : m_connections)
        if (c->Joins(this, other))
            return c;
    return nullptr;
}

void CODPortComponent::Attach(CODConnection* conn)
{
    // A connection already listed is not added or counted twice.
    if (m_connections.IndexOf(conn) >= 0)
        return;
    CODRef<CODConnection> held(conn);
    m_connections.Add(held.get());
    held.release();
    od::TouchConnections();
}

void CODPortComponent::Detach(CODConnection* conn)
{
    // Unknown connections are ignored; the list's reference is released here, which may delete the
    // connection unless the caller holds one.
    if (m_connections.IndexOf(conn) < 0)
        return;
    m_connections.Remove(conn);
    const CODRef<CODConnection> drop = CODRef<CODConnection>::Adopt(conn);
    od::TouchConnections();
}

void CODPortComponent::SerializeOwn(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_bConnectable << m_bCircle;
    else
        ar >> m_bConnectable >> m_bCircle;
}

// ---------------------------------------------------------------- connections

std::int32_t CODConnection::Release()
{
    const std::int32_t n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

CODPortComponent* CODConnection::GetOtherPort(const CODPortComponent* p) const
{
    // Null when p is not an end; a connection from a port to itself returns that same port.
    if (p == m_pPorts[0])
        return m_pPorts[1];
    if (p == m_pPorts[1])
        return m_pPorts[0];
    return nullptr;
}

CODComponent* CODConnection::GetOwner(int i) const
{
    CODPortComponent* p = GetPort(i);
    return p ? p->GetOwner() : nullptr;
}

bool CODConnection::Joins(const CODPortComponent* a, const CODPortComponent* b) const
{
    // True for either order of the two ports.
    return (m_pPorts[0] == a && m_pPorts[1] == b) || (m_pPorts[0] == b && m_pPorts[1] == a);
}

// ---------------------------------------------------------------- shapes

void CODComponent::UpdateOutlineBounds(bool redraw)
{
    // Unlike the base version, children are not counted: bounds come from the vertices alone, kept
    // as they are when there are none, and the region is the vertex list as it stands.
    od::TouchGeometry();
    if (!m_vertices.empty())
        m_rcBounds = od::BoundsOf(m_vertices);
    m_region.Clear();
    m_region.AddPolygon(m_vertices);
    if (redraw)
        Invalidate();
}

void CODPolygonComponent::UpdateBounds(bool redraw)
{
    UpdateOutlineBounds(redraw);
}

bool CODPolygonComponent::HitTest(const CPoint& modelPt, int tolerance) const
{
    // Tested in model space against the vertex polygon, inside or near an edge.
    std::vector<CPoint> pts = GetPoints(true);
    CODRegion r;
    r.AddPolygon(pts);
    return r.HitTest(modelPt, tolerance);
}

CODLineComponent::~CODLineComponent() = default;

void CODLineComponent::UpdateBounds(bool redraw)
{
    UpdateOutlineBounds(redraw);
}

bool CODLineComponent::HitTest(const CPoint& modelPt, int tolerance) const
{
    // Only the segments count, so fewer than two points never hit.
    std::vector<CPoint> pts = GetPoints(true);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        if (od::DistanceToSegment(modelPt, pts[i], pts[i + 1]) <= tolerance)
            return true;
    return false;
}

void CODLineComponent::SerializeOwn(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_nEndDecoration << m_nLineDecoration;
    else
        ar >> m_nEndDecoration >> m_nLineDecoration;
}

void CODEllipseComponent::Create(const CRect& rc)
{
    // The outline comes from the bounds alone, so vertices are cleared.
    m_rcBounds = rc;
    m_vertices.clear();
    UpdateBounds(false);
}

void CODEllipseComponent::UpdateBounds(bool redraw)
{
    od::TouchGeometry();
    // The outline is derived from the bounds; resolution fixed so that the
    // region is the same on every run. It starts at the top and runs
    // clockwise on the screen, so that the part of it below or beside a
    // shape that covers its top is one run of points.
    const double cx = (m_rcBounds.left + m_rcBounds.right) / 2.0;
    const double cy = (m_rcBounds.top + m_rcBounds.bottom) / 2.0;
    const double rx = m_rcBounds.Width() / 2.0, ry = m_rcBounds.Height() / 2.0;
    std::vector<CPoint> outline;
    for (int i = 0; i < kOutlinePoints; ++i) {
        // Angle 0 is shifted to the top: bounds (0,0,100,50) put the first point at (50,0), and
        // with y growing down the angles that follow run clockwise.
        const double a = 2 * M_PI * i / kOutlinePoints - M_PI / 2;
        outline.emplace_back(clampToInt(cx + rx * std::cos(a)), clampToInt(cy + ry * std::sin(a)));
    }
    m_region.Clear();
    m_region.AddPolygon(std::move(outline));
    if (redraw)
        Invalidate();
}

bool CODEllipseComponent::HitTest(const CPoint& modelPt, int tolerance) const
{
    CODRegion r;
    // An empty region gives an empty polygon, which nothing hits.
    std::vector<CPoint> pts = m_region.GetPolygonCount() ? m_region.Polygon(0) : std::vector<CPoint>{};
    for (CPoint& p : pts)
        p = ToModel(p);
    r.AddPolygon(pts);
    return r.HitTest(modelPt, tolerance);
}

void CODEllipseComponent::SerializeOwn(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_bFilled;
    else
        ar >> m_bFilled;
}

void CODEllipseComponent::SetSize(const CSize& size)
{
    // The base call ends with the bounds forced to the exact size after its own bounds update, so
    // the outline is rebuilt here from those final bounds, including the case where the base does
    // no scaling.
    CODComponent::SetSize(size);
    UpdateBounds(false);
}


// ---------------------------------------------------------------- text

namespace {

class FixedMeasurer : public IODTextMeasurer {
public:
    // Width is the character count times 0.6 of the point size, and height 1.5 times it, each
    // rounded up: at 10 points "abc" measures 18 by 15. Sizes below 1 count as 1.
    CSize Measure(const std::string& line, const CODFontProperty& font) override
    {
        const auto chars = static_cast<std::int32_t>(winapi::Utf8Length(line));
        const std::int32_t pt = std::max(1, font.m_nPointSize);
        return {chars * ((pt * 6 + 9) / 10), (pt * 15 + 9) / 10};
    }
};

FixedMeasurer g_fixedMeasurer;
IODTextMeasurer* g_measurer = nullptr;

} // namespace

// A measurer set through Set wins, then a non-null font measurer, then the fixed estimate.
IODTextMeasurer* IODTextMeasurer::Get()
{
    if (g_measurer)
        return g_measurer;
    if (IODTextMeasurer* fonts = od::FontMeasurer())
        return fonts;
    return &g_fixedMeasurer;
}

void IODTextMeasurer::Set(IODTextMeasurer* measurer)
{
    // Null returns to the fallbacks; the measurer is not owned here.
    g_measurer = measurer;
}

// The argument is unused. Without a parent, or with no siblings, the text gets the default
// rectangle.
void CODTextComponent::Create(std::int32_t)
{
    m_strText.clear();
    m_vertices.clear();
    CRect below(0, 0, 100, 20);
    if (m_pParent) {
        // Below the parent's drawing, in its local space, so it reads as a comment.
        CRect local;
        bool any = false;
        for (CODComponent* c : *m_pParent->GetChildren())
            if (c && c != this) {
                CRect b = c->GetBounds();
                local = any ? CRect(std::min(local.left, b.left), std::min(local.top, b.top),
                                    std::max(local.right, b.right), std::max(local.bottom, b.bottom))
                            : b;
                any = true;
            }
        // Siblings spanning (10,10,90,60) put the text at (10,62,90,82): same width, two units
        // below, 20 tall.
        if (any)
            below = CRect(local.left, local.bottom + 2, local.right, local.bottom + 22);
    }
    m_rcBounds = below;
    UpdateBounds(false);
}

void CODTextComponent::SetTextRect(const CRect& rc)
{
    m_rcBounds = rc;
    UpdateBounds(false);
}

std::vector<std::string> CODTextComponent::GetLines() const
{
    // Splits at each newline and drops carriage returns: "a\r\nb\n" gives "a", "b" and a final
    // empty line; empty text gives one empty line.
    std::vector<std::string> lines(1);
    for (char c : m_strText) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back() += c;
    }
    return lines;
}

CSize CODTextComponent::MeasureText() const
{
    // Without a font anywhere up the chain, a default font is measured.
    static const CODFontProperty kDefaultFont;
    const CODFontProperty* font = GetFont();
    if (!font)
        font = &kDefaultFont;
    IODTextMeasurer* measurer = IODTextMeasurer::Get();
    // One line, as most labels are: measured as it stands.
    if (m_strText.find_first_of("\r\n") == std::string::npos)
        return measurer->Measure(m_strText, *font);
    // Lines stack: the widest line sets the width and heights add, so two lines of height 15 need
    // 30.
    CSize size(0, 0);
    for (const std::string& line : GetLines()) {
        const CSize s = measurer->Measure(line, *font);
        size.cx = std::max(size.cx, s.cx);
        size.cy += s.cy;
    }
    return size;
}

// The argument is unused; the top-left corner stays put.
void CODTextComponent::SizeToText(std::int32_t)
{
    od::TouchGeometry();
    const CSize needed = MeasureText();
    const std::int32_t w = needed.cx, h = needed.cy;
    // Fonts do not scale with the symbol: in the symbol's own space, the
    // text needs its size over the symbol's scale.
    double sx = 1.0, sy = 1.0;
    for (const CODComponent* p = m_pParent; p; p = p->GetParent()) {
        sx *= p->GetTransform().m_sx;
        sy *= p->GetTransform().m_sy;
    }
    sx = std::max(std::fabs(sx), od::kMinScale);
    sy = std::max(std::fabs(sy), od::kMinScale);
    // Needing 60 units under a parent of scale 2, the text gets 30 units in its own space; the
    // lower bound on the scale keeps the division finite.
    m_rcBounds.right = m_rcBounds.left + static_cast<std::int32_t>(std::ceil(w / sx));
    m_rcBounds.bottom = m_rcBounds.top + static_cast<std::int32_t>(std::ceil(h / sy));
    UpdateBounds(false);
}

void CODTextComponent::UpdateBounds(bool redraw)
{
    od::TouchGeometry();
    // Bounds are kept as set; the region is their rectangle.
    m_region.Clear();
    m_region.AddPolygon({m_rcBounds.TopLeft(), {m_rcBounds.right, m_rcBounds.top}, m_rcBounds.BottomRight(),
                         {m_rcBounds.left, m_rcBounds.bottom}});
    if (redraw)
        Invalidate();
}

bool CODTextComponent::HitTest(const CPoint& modelPt, int tolerance) const
{
    // Unlike the base test, comment children are not tested.
    CRect r = GetModelBounds();
    r.InflateRect(tolerance, tolerance);
    return r.PtInRect(modelPt);
}

void CODTextComponent::SerializeOwn(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_strText;
    else
        ar >> m_strText;
}
