/*
 * Implements a diagram link: a polyline whose two end ports join ports of other components, plus a
 * connectable port of its own at the line's middle where other links may attach. ConnectEnd and
 * DisconnectEnd attach and detach connections, notify the owners on both sides and keep each end
 * on at most one connection. Every vertex edit ends in Relayout, which pins the first and last
 * vertex to the joined ports, places the three ports and rebuilds bounds and region.
 * GetDrawnPoints trims a copy of the vertices to the borders of the joined symbols; painting and
 * HitTest use that copy. Serialization writes the line and the child indices of the two end ports,
 * with geometry kept separate.
 */
#include "diagram/odcomponent.h"
#include "diagram/odmodel.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_SERIAL(CODLinkComponent, CODComponent, VERSIONABLE_SCHEMA | 1)

namespace {

// Builds a port with the given name; connectable says whether other links may join it. The caller
// takes the new object, as the constructor does through AppendChild.
CODPortComponent* newPort(const char* name, bool connectable)
{
    auto* p = new CODPortComponent;
    p->SetName(name);
    p->SetConnectable(connectable);
    return p;
}

// Returns the port on the far side of the end's first connection, or null for a null or
// unconnected end. Only connection 0 is read; ConnectEnd disconnects an end before joining it
// again, so an end holds at most one.
CODPortComponent* joinOf(const CODPortComponent* end)
{
    if (!end || end->Connections().GetSize() == 0)
        return nullptr;
    return end->Connections().GetAt(0)->GetOtherPort(end);
}

// Inside the outline or on it; box is the outline's bounds.
bool insideOutline(const std::vector<CPoint>& outline, const CRect& box, const CPoint& p)
{
    // Quick reject on the bounds grown by one unit on each side, so points on the border, which
    // the 0.5 distance test below accepts, are not thrown out here.
    if (p.x < box.left - 1 || p.x > box.right + 1 || p.y < box.top - 1 || p.y > box.bottom + 1)
        return false;
    if (od::PointInPolygon(outline, p))
        return true;
    // The index wraps modulo the size so the last vertex closes the outline back to the first; a
    // point within half a unit of any edge counts as inside.
    for (std::size_t i = 0; i < outline.size(); ++i)
        if (od::DistanceToSegment(p, outline[i], outline[(i + 1) % outline.size()]) < 0.5)
            return true;
    return false;
}

// Where the segment from a point outside an outline towards a point inside
// it first meets the outline.
CPoint entryPoint(const std::vector<CPoint>& outline, const CPoint& outside, const CPoint& inside)
{
    // Segment outside→inside is outside + t·(dx,dy); each edge is p + u·(ex,ey). best starts at
    // 1.0, so with no crossing the inside point itself comes back.
    const double ax = outside.x, ay = outside.y;
    const double dx = double(inside.x) - ax, dy = double(inside.y) - ay;
    double best = 1.0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const CPoint& p = outline[i];
        const CPoint& q = outline[(i + 1) % outline.size()];
        const double ex = double(q.x) - p.x, ey = double(q.y) - p.y;
        // A zero cross product means the segment and the edge are parallel, with no single
        // crossing to find.
        const double denom = dx * ey - dy * ex;
        if (denom == 0)
            continue;
        // Example: outside (0,0), inside (10,0), edge (6,-5)→(6,5): dx=10, ey=10, denom=100,
        // t=60/100=0.6, u=50/100=0.5, so the result is (6,0).
        const double t = ((p.x - ax) * ey - (p.y - ay) * ex) / denom;
        const double u = ((p.x - ax) * dy - (p.y - ay) * dx) / denom;
        // t below best keeps the crossing nearest the outside point, which is where the segment
        // first enters the outline.
        if (t >= 0 && t < best && u >= 0 && u <= 1)
            best = t;
    }
    // Rounds to the nearest whole unit.
    return {static_cast<std::int32_t>(std::lround(ax + best * dx)), static_cast<std::int32_t>(std::lround(ay + best * dy))};
}

// Makes the end of a drawn line (the front, or the back) meet the border of
// the symbol it is joined to: an end inside the symbol stops where the line
// enters it, an end left outside (a loop's end on its arc) is carried on to
// the border towards the port.
void meetBorder(std::vector<CPoint>& pts, const CODPortComponent* join, bool front)
{
    // Nothing to trim without a joined owner, or with fewer than two vertices to make a segment.
    if (!join || !join->GetOwner() || pts.size() < 2)
        return;
    const CODComponent* symbol = join->GetOwner();
    // Climbs to the top-level component so the outline is that of the whole symbol, not of the
    // part that owns the port.
    while (symbol->GetParent())
        symbol = symbol->GetParent();
    // An end joined to a link's own port is left where it is: a link has no area to stop at.
    if (symbol->IsLink())
        return;
    // A paint does this for every link it shows: the outline's storage is kept.
    thread_local std::vector<CPoint> outline;
    symbol->GetOutline(outline);
    // Fewer than three points enclose no area.
    if (outline.size() < 3)
        return;
    const CRect box = od::BoundsOf(outline);
    auto inside = [&](const CPoint& p) { return insideOutline(outline, box, p); };
    // Reversing makes the back end the front, so one path serves both ends; it is reversed again
    // at the end.
    if (!front)
        std::reverse(pts.begin(), pts.end());
    // Example: vertices in, in, out: k stops at 2, the entry point is taken on out→in, one leading
    // vertex is erased and the new front becomes the border point.
    if (inside(pts[0])) {
        std::size_t k = 1;
        while (k < pts.size() && inside(pts[k]))
            ++k;
        // When every vertex lies inside the symbol there is no crossing and the points are left
        // unchanged.
        if (k < pts.size()) {
            const CPoint border = entryPoint(outline, pts[k], pts[k - 1]);
            // Keeps pts[k-1], the last inside vertex, and overwrites it with the border point so
            // the vertex count drops by k-1.
            pts.erase(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(k - 1));
            pts[0] = border;
        }
    } else if (const CPoint port = join->GetLocation(); inside(port)) {
        const CPoint border = entryPoint(outline, pts[0], port);
        // Skips the insert when the end already lies on the border, so no duplicate vertex is
        // added.
        if (border != pts[0])
            pts.insert(pts.begin(), border);
    }
    if (!front)
        std::reverse(pts.begin(), pts.end());
}

} // namespace

CODLinkComponent::CODLinkComponent()
{
    m_strName = "Link";
    // Child 0 is the link's own port, where other links attach; the two end
    // ports follow. Hiding the first child therefore hides nothing drawn.
    CODPortComponent* own = newPort("Port", true);
    AppendChild(own);
    m_pOwnPort = own;
    // The end ports are not connectable, so AcceptConnection and the model's PortAt never offer
    // them to another link; only the own port takes links.
    m_pSourceEnd = newPort("Source", false);
    m_pTargetEnd = newPort("Target", false);
    od::TouchConnections();
    AppendChild(m_pSourceEnd);
    AppendChild(m_pTargetEnd);
}

CODLinkComponent::~CODLinkComponent()
{
    // Clears the line's model pointer before the line goes with this link.
    if (m_pLine)
        m_pLine->SetModel(nullptr);
}

// The port this link's source end is joined to, or null when the source end is free.
CODPortComponent* CODLinkComponent::GetSourceJoin() const
{
    return joinOf(m_pSourceEnd);
}

CODPortComponent* CODLinkComponent::GetTargetJoin() const
{
    return joinOf(m_pTargetEnd);
}

// Owner of the joined port, so a port nested in a symbol's part gives that part's owner; null when
// the end is free.
CODComponent* CODLinkComponent::GetSourceComponent() const
{
    CODPortComponent* p = GetSourceJoin();
    return p ? p->GetOwner() : nullptr;
}

CODComponent* CODLinkComponent::GetTargetComponent() const
{
    CODPortComponent* p = GetTargetJoin();
    return p ? p->GetOwner() : nullptr;
}

bool CODLinkComponent::AcceptConnection(CODPortComponent* ownEnd, CODPortComponent* otherPort)
{
    // Rejects null ports and joining an end to itself.
    if (!ownEnd || !otherPort || ownEnd == otherPort)
        return false;
    // Only the two end ports are joined from here; the own port and any other child are refused.
    if (ownEnd != m_pSourceEnd && ownEnd != m_pTargetEnd)
        return false;
    // The far port must accept links and must not already be on this end.
    if (!otherPort->IsConnectable() || ownEnd->IsConnectedTo(otherPort))
        return false;
    // A link cannot join one of its own ports.
    if (otherPort->GetOwner() == this)
        return false;
    return true;
}

// Rebuilds a stored connection between two ports and attaches it to both, with no OnConnected
// calls and no Relayout; loading uses it once every component is in place. A side owned by a link
// at one of its end ports is first offered to that link's AcceptConnection.
CODRef<CODConnection> od::RestoreConnection(CODPortComponent* a, CODPortComponent* b)
{
    auto ask = [](CODPortComponent* end, CODPortComponent* far) {
        CODComponent* owner = end->GetOwner();
        if (owner && owner->IsLink()) {
            auto* link = static_cast<CODLinkComponent*>(owner);
            if (end == link->GetSourcePort() || end == link->GetTargetPort())
                link->AcceptConnection(end, far);
        }
    };
    ask(a, b);
    ask(b, a);
    CODRef<CODConnection> conn = MakeODRef<CODConnection>(a, b);
    a->Attach(conn.get());
    b->Attach(conn.get());
    return conn;
}

bool CODLinkComponent::ConnectEnd(CODPortComponent* ownEnd, CODPortComponent* other)
{
    if (!ownEnd || !AcceptConnection(ownEnd, other))
        return false;
    KeepAlive self(this); // the notifications may drop the last holder
    // An end holds one connection: any old one is dropped, with its notifications, before the new
    // one is made.
    if (ownEnd->Connections().GetSize() > 0)
        DisconnectEnd(ownEnd);
    {
        // held keeps the connection alive through both notifications in this block.
        const CODRef<CODConnection> held = MakeODRef<CODConnection>(ownEnd, other);
        CODConnection* conn = held.get();
        ownEnd->Attach(conn);
        other->Attach(conn);
        CODComponent* owner = other->GetOwner();
        // Keeps the far owner alive as well; null when there is none or when it is this link.
        KeepAlive far(owner && owner != this ? owner : nullptr);
        OnConnected(conn);
        if (owner && owner != this)
            owner->OnConnected(conn);
    }
    // Snaps the end vertex to the newly joined port and re-places the ports.
    Relayout();
    return true;
}

void CODLinkComponent::DisconnectEnd(CODPortComponent* ownEnd)
{
    if (!ownEnd)
        return;
    // Removes connection 0 on each pass until the end is free; no Relayout follows.
    while (ownEnd->Connections().GetSize() > 0) {
        CODConnection* conn = ownEnd->Connections().GetAt(0);
        // The far owner is whichever of the two connection owners is not this link.
        CODComponent* other = conn->GetOwner(0) == this ? conn->GetOwner(1) : conn->GetOwner(0);
        KeepAlive self(this);
        KeepAlive far(other && other != this ? other : nullptr);
        // Let go before the ends are.
        const CODRef<CODConnection> held(conn);
        RemoveConnection(conn);
        OnDisconnected(conn);
        if (other && other != this)
            other->OnDisconnected(conn);
    }
}

// With no ports at all nothing is done and true comes back, and no line is made. Each given end is
// connected even if the other fails; ok is false if either failed.
bool CODLinkComponent::SetupLink(CODPortComponent* source, CODPortComponent* target)
{
    if (!source && !target)
        return true;
    bool ok = true;
    if (source)
        ok = ConnectSource(source) && ok;
    if (target)
        ok = ConnectTarget(target) && ok;
    // With one port the line starts and ends there: only a target at (50,20) gives a=b=(50,20).
    const CPoint a = source ? source->GetLocation() : (target ? target->GetLocation() : CPoint());
    const CPoint b = target ? target->GetLocation() : a;
    // If a line already exists CreateLine only replaces its vertices.
    CreateLine({a, b});
    return ok;
}

// A second call keeps the existing line and only sets its points.
void CODLinkComponent::CreateLine(const std::vector<CPoint>& pts)
{
    if (m_pLine) {
        SetPoints(pts.data(), static_cast<int>(pts.size()));
        return;
    }
    m_pLine = MakeODRef<CODLineComponent>();
    m_pLine->SetName("Line");
    m_pLine->SetVertices(pts.data(), static_cast<int>(pts.size()));
    m_pLine->UpdateBounds(false);
    // Relayout runs before the OnCreateLine hook, so the hook sees the ends snapped to their joins
    // and the ports placed.
    Relayout();
    OnCreateLine();
}

int CODLinkComponent::GetPointCount() const
{
    return m_pLine ? m_pLine->GetVertexCount() : 0;
}

CPoint CODLinkComponent::GetPoint(int i) const
{
    // (-1,-1) stands for no line; the index is passed on unchecked.
    return m_pLine ? m_pLine->GetVertex(i) : CPoint(-1, -1);
}

std::vector<CPoint> CODLinkComponent::GetDrawnPoints() const
{
    // Fewer than two vertices make no segment, so an empty list comes back.
    if (!m_pLine || m_pLine->GetVertexCount() < 2)
        return {};
    std::vector<CPoint> pts = m_pLine->Vertices();
    // The source end is trimmed before the target end, each against its own joined symbol.
    meetBorder(pts, GetSourceJoin(), true);
    meetBorder(pts, GetTargetJoin(), false);
    return pts;
}

void CODLinkComponent::SetPoints(const CPoint* pts, int n)
{
    // A count of zero is accepted and empties the line; Relayout then updates bounds only.
    if (!m_pLine || !pts || n < 0)
        return;
    m_pLine->SetVertices(pts, n);
    Relayout();
}

void CODLinkComponent::InsertPoint(int i, const CPoint& pt)
{
    if (!m_pLine)
        return;
    std::vector<CPoint> v = m_pLine->Vertices();
    // Out-of-range indices are clamped: with 4 vertices, -3 inserts at the front and 99 appends.
    // Relayout then re-pins joined ends, so a point inserted at 0 on a joined source is
    // overwritten by the port location and the old first vertex becomes second.
    i = std::clamp(i, 0, static_cast<int>(v.size()));
    v.insert(v.begin() + i, pt);
    m_pLine->SetVertices(v.data(), static_cast<int>(v.size()));
    Relayout();
}

void CODLinkComponent::MovePoint(int i, const CPoint& pt)
{
    // Out-of-range indices are ignored; a move of a joined end vertex is undone by Relayout.
    if (!m_pLine || i < 0 || i >= m_pLine->GetVertexCount())
        return;
    m_pLine->SetVertex(i, pt);
    Relayout();
}

void CODLinkComponent::RemovePoint(int i)
{
    // Only interior vertices can be removed; the first and last stay, so a two-vertex line cannot
    // be shortened.
    if (!m_pLine || i <= 0 || i >= m_pLine->GetVertexCount() - 1)
        return;
    std::vector<CPoint> v = m_pLine->Vertices();
    v.erase(v.begin() + i);
    m_pLine->SetVertices(v.data(), static_cast<int>(v.size()));
    Relayout();
}

void CODLinkComponent::Relayout()
{
    // With no vertices there is nothing to pin or place; only the bounds are redone.
    if (!m_pLine || m_pLine->GetVertexCount() == 0) {
        UpdateBounds(false);
        return;
    }
    const int last = m_pLine->GetVertexCount() - 1;
    if (CODPortComponent* s = GetSourceJoin())
        m_pLine->SetVertex(0, s->GetLocation());
    if (CODPortComponent* t = GetTargetJoin())
        m_pLine->SetVertex(last, t->GetLocation());
    m_pLine->UpdateBounds(false);
    // Ports are placed after the ends are pinned so they follow the final vertices.
    placeOwnPorts();
    UpdateBounds(false);
}

void CODLinkComponent::placeOwnPorts()
{
    // Without a line the ports follow m_pending instead.
    const std::vector<CPoint>& v = m_pLine ? m_pLine->Vertices() : m_pending;
    if (v.empty())
        return;
    m_pSourceEnd->SetLocation(v.front());
    m_pTargetEnd->SetLocation(v.back());
    const std::size_t n = v.size();
    // The own port sits between the two middle vertices: with 2 vertices it is midway along the
    // line, with 3 on v[1], with 4 midway between v[1] and v[2]. Integer division truncates.
    const CPoint a = v[(n - 1) / 2], b = v[n / 2];
    if (m_pOwnPort)
        m_pOwnPort->SetLocation(CPoint((a.x + b.x) / 2, (a.y + b.y) / 2));
}

void CODLinkComponent::SetEndDecoration(std::int32_t size)
{
    // Ignored until a line exists.
    if (m_pLine)
        m_pLine->SetEndDecoration(size);
}

void CODLinkComponent::SetLineDecoration(std::int32_t style)
{
    if (m_pLine)
        m_pLine->SetLineDecoration(style);
}

// Bounds are the union of the line's bounds and every non-port child's bounds; ports do not widen
// them. If nothing contributes, the old bounds stay.
void CODLinkComponent::UpdateBounds(bool redraw)
{
    od::TouchGeometry();
    CRect r;
    bool any = false;
    auto add = [&](const CRect& b) {
        r = any ? CRect(std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right),
                        std::max(r.bottom, b.bottom))
                : b;
        any = true;
    };
    if (m_pLine && m_pLine->GetVertexCount() > 0)
        add(m_pLine->GetBounds());
    for (CODComponent* c : m_children)
        if (c && !dynamic_cast<CODPortComponent*>(c))
            add(c->GetBounds());
    if (any)
        m_rcBounds = r;
    // The hit region is rebuilt from the stored line vertices, not the trimmed drawn points.
    m_region.Clear();
    if (m_pLine)
        m_region.AddPolygon(m_pLine->Vertices());
    if (redraw)
        Invalidate();
}

// Vertices and non-port children move by the offset; the ports are placed again by Relayout, which
// also pins a joined end back onto its port, so only free ends move.
void CODLinkComponent::OffsetBy(std::int32_t dx, std::int32_t dy)
{
    od::TouchGeometry();
    if (m_pLine) {
        std::vector<CPoint> v = m_pLine->Vertices();
        for (CPoint& p : v)
            p.Offset(dx, dy);
        m_pLine->SetVertices(v.data(), static_cast<int>(v.size()));
    }
    for (CODComponent* c : m_children)
        if (c && !dynamic_cast<CODPortComponent*>(c))
            c->OffsetBy(dx, dy);
    Relayout();
    // Links attached to this link's own port follow its new middle.
    RelayoutAttachedLinks();
}

void CODLinkComponent::MoveTo(std::int32_t x, std::int32_t y)
{
    // Offsets so the bounds' top-left lands on (x,y): bounds at (10,20) and MoveTo(30,20) give
    // OffsetBy(20,0).
    OffsetBy(x - m_rcBounds.left, y - m_rcBounds.top);
}

bool CODLinkComponent::HitTest(const CPoint& modelPt, int tolerance) const
{
    // The line is hit where it is drawn, not inside the symbols it joins:
    // a press there takes the symbol.
    if (m_pLine && m_pLine->HitTest(modelPt, tolerance)) {
        // The cheap test on the full line comes first; the trimmed points are built only for a
        // near hit.
        const std::vector<CPoint> drawn = GetDrawnPoints();
        for (std::size_t i = 0; i + 1 < drawn.size(); ++i)
            if (od::DistanceToSegment(modelPt, drawn[i], drawn[i + 1]) <= tolerance)
                return true;
    }
    // Only visible non-port children count as part of the link.
    for (CODComponent* c : m_children)
        if (c && c->IsVisible() && !dynamic_cast<CODPortComponent*>(c) && c->HitTest(modelPt, tolerance))
            return true;
    return false;
}

// The flag is ignored; the stored, untrimmed vertices are returned.
std::vector<CPoint> CODLinkComponent::GetPoints(bool) const
{
    return m_pLine ? m_pLine->Vertices() : std::vector<CPoint>{};
}

void CODLinkComponent::SerializeOwn(CArchive& ar)
{
    // Stores the line, then the child indices of the two end ports.
    if (ar.IsStoring()) {
        ar.WriteNewObject(m_pLine.get());
        ar << static_cast<std::int32_t>(m_children.IndexOf(m_pSourceEnd))
           << static_cast<std::int32_t>(m_children.IndexOf(m_pTargetEnd));
        return;
    }
    m_pLine = nullptr;
    CODLineComponent* line = nullptr;
    ar >> line;
    if (line) {
        // A line already referenced, parented or being loaded was stored in another place; loading
        // it twice would share one object.
        if (line->GetRefCount() != 0 || line->GetParent() || line->IsLoading())
            CArchive::ThrowException(CArchiveException::badIndex, "line stored in two places");
        // The link takes the line the archive produced.
        m_pLine.reset(line);
    }
    std::int32_t s = -1, t = -1;
    ar >> s >> t;
    m_pSourceEnd = PortCast(m_children.GetAt(s));
    m_pTargetEnd = PortCast(m_children.GetAt(t));
    // The two ends must resolve to two distinct ports among the children.
    if (!m_pSourceEnd || !m_pTargetEnd || m_pSourceEnd == m_pTargetEnd)
        CArchive::ThrowException(CArchiveException::badIndex, "link without its two ends");
}

void CODLinkComponent::SerializeGeometry(CArchive& ar)
{
    // Base geometry first, then a flag for the line, then the line's own geometry; loading reads
    // them in the same order.
    if (ar.IsStoring()) {
        CODComponent::SerializeGeometry(ar);
        ar << static_cast<bool>(m_pLine);
        if (m_pLine)
            m_pLine->SerializeGeometry(ar);
        return;
    }
    CODComponent::SerializeGeometry(ar);
    bool hasLine = false;
    ar >> hasLine;
    if (hasLine && m_pLine)
        m_pLine->SerializeGeometry(ar);
    // Ports and bounds are rebuilt from the loaded vertices; ends are not pinned to joins here.
    placeOwnPorts();
    UpdateBounds(false);
}
