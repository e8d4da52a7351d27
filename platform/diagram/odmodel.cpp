/*
 * Holds a diagram's top-level components in drawing order, later ones on top, together with an
 * undo history, per-copy modified flags, observers, properties and a cached hit grid for point and
 * area queries. The history records each executed command; commands run while another runs are
 * gathered and recorded with it as one compound step, and a clean index per copy lets undo and
 * redo bring the modified flags back. Geometry queries go through a grid of 256-unit cells,
 * rebuilt whenever od::GeometryGeneration has moved on. Saving writes components, then connections
 * as pairs of component and port indices; loading reads everything aside and only then replaces
 * the contents and restores the connections.
 */
#include "diagram/odmodel.h"

#include "afx/pointermap.h"
#include "diagram/odcommand.h"

#include <algorithm>
#include <exception>
#include <map>
#include <unordered_map>
#include <unordered_set>

IMPLEMENT_SERIAL(CODModel, CObject, VERSIONABLE_SCHEMA | 1)

// ---------------------------------------------------------------- history

CODCommandHistory::~CODCommandHistory()
{
    // Commands gathered for an unfinished step go first, then both stacks.
    dropNested();
    Clear();
}

template <class Step>
void CODCommandHistory::track(Step step)
{
    // Before the step each copy that is clean records the current undo depth as its clean point;
    // after it, a copy is modified unless the depth is back at that point. Example: clean at 3, an
    // Execute makes 4 (modified), an Undo makes 3 (clean again).
    if (m_pModel)
        for (int copy = 0; copy < kODCopies; ++copy)
            if (!m_pModel->IsModified(copy))
                m_nClean[copy] = static_cast<int>(m_undo.size());
    step();
    if (!m_pModel)
        return;
    // NoteModified ignores the calls that SetModified makes while m_bTracking is set, so the clean
    // points just computed are not overwritten.
    m_bTracking = true;
    for (int copy = 0; copy < kODCopies; ++copy)
        m_pModel->SetModified(static_cast<int>(m_undo.size()) != m_nClean[copy], copy);
    m_bTracking = false;
}

void CODCommandHistory::NoteModified(bool modified, int copy)
{
    if (m_bTracking)
        return;
    // Marking a copy modified from outside sets -1, which no depth equals; marking it clean
    // records the current depth. at throws for a bad copy index.
    m_nClean.at(static_cast<std::size_t>(copy)) = modified ? -1 : static_cast<int>(m_undo.size());
}

CODCommand* CODCommandHistory::takeStep(CODCommand* outer)
{
    // With nothing gathered the command is the step; otherwise a compound runs the gathered
    // commands in order with the outer one last.
    if (m_nested.empty())
        return outer;
    auto* step = new CODCompoundCommand(m_pModel);
    for (CODCommand* c : m_nested)
        step->Add(c);
    m_nested.clear();
    step->Add(outer);
    return step;
}

void CODCommandHistory::dropNested()
{
    // Deletes newest first.
    while (!m_nested.empty()) {
        delete m_nested.back();
        m_nested.pop_back();
    }
}

bool CODCommandHistory::Execute(CODCommand* cmd)
{
    if (!cmd)
        return false;
    // m_nBusy is the nesting depth of running commands; above zero, a finished command is gathered
    // rather than recorded.
    ++m_nBusy;
    bool ok = false;
    try {
        ok = cmd->Execute();
    } catch (...) {
        --m_nBusy;
        delete cmd;
        // What ran inside it stays undoable as a step of its own.
        if (m_nBusy == 0 && !m_nested.empty()) {
            CODCommand* step = takeStep(nullptr);
            track([&] { m_undo.push_back(step); });
        }
        throw;
    }
    --m_nBusy;
    // A command that reports failure is deleted; commands it ran itself are still recorded below.
    if (!ok) {
        delete cmd;
        cmd = nullptr;
    }
    if (m_nBusy > 0) {
        // Part of the command that runs it: recorded with it.
        if (cmd)
            m_nested.push_back(cmd);
        return ok;
    }
    // Example: command A runs B and C; both are gathered, and when A returns true the step
    // recorded is a compound of B, C, A. With nothing to record, false comes back.
    if (!cmd && m_nested.empty())
        return false;
    CODCommand* step = takeStep(cmd);
    track([&] {
        // The undone steps are gone, and with them any copy's state among them.
        for (int& clean : m_nClean)
            if (clean > static_cast<int>(m_undo.size()))
                clean = -1;
        m_undo.push_back(step);
        for (CODCommand* c : m_redo)
            delete c;
        m_redo.clear();
    });
    return ok;
}

bool CODCommandHistory::replay(std::vector<CODCommand*>& from, std::vector<CODCommand*>& to,
                               void (CODCommand::*run)())
{
    // Refuses while a command is running, so undo and redo cannot nest inside Execute.
    if (from.empty() || m_nBusy)
        return false;
    std::exception_ptr failure;
    track([&] {
        CODCommand* cmd = from.back();
        from.pop_back();
        // Raising m_nBusy makes commands run by the step gather in m_nested; they are dropped
        // afterwards since the step itself already covers them.
        ++m_nBusy;
        try {
            (cmd->*run)();
        } catch (...) {
            failure = std::current_exception();
        }
        --m_nBusy;
        dropNested();
        // A step that failed stays where it was, and the history goes on.
        (failure ? from : to).push_back(cmd);
    });
    // The exception is rethrown only after track has set the modified flags for the stacks as they
    // now stand.
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

bool CODCommandHistory::Undo()
{
    return replay(m_undo, m_redo, &CODCommand::Unexecute);
}

bool CODCommandHistory::Redo()
{
    return replay(m_redo, m_undo, &CODCommand::Reexecute);
}

// Replaces the newest count steps with one compound that runs them oldest first.
bool CODCommandHistory::CombineLast(int count)
{
    const int size = static_cast<int>(m_undo.size());
    if (count < 1 || count > size || m_nBusy)
        return false;
    auto* step = new CODCompoundCommand(m_pModel);
    for (int i = size - count; i < size; ++i)
        step->Add(m_undo[static_cast<std::size_t>(i)]);
    m_undo.resize(static_cast<std::size_t>(size - count));
    m_undo.push_back(step);
    // A saved state between the combined steps can no longer be reached.
    for (int& clean : m_nClean)
        if (clean == size)
            clean = size - count + 1;
        else if (clean > size - count)
            clean = -1;
    return true;
}

void CODCommandHistory::Clear()
{
    // An empty history is clean at depth 0 for a copy that is unmodified now; otherwise no depth
    // is clean.
    for (int copy = 0; copy < kODCopies; ++copy)
        m_nClean[copy] = m_pModel && !m_pModel->IsModified(copy) ? 0 : -1;
    // Newest first, so that a command never outlives what it depends on.
    while (!m_redo.empty()) {
        delete m_redo.back();
        m_redo.pop_back();
    }
    while (!m_undo.empty()) {
        delete m_undo.back();
        m_undo.pop_back();
    }
}

// ---------------------------------------------------------------- model

// A grid of cells over model space, each listing the components whose
// bounds (with some slack for the tolerance) reach into it, so that a hit
// test looks at a few components instead of all of them. Rebuilt when any
// geometry has changed since.
struct CODModel::HitGrid {
    // Cell coordinates are model coordinates shifted right by kShift, so each cell spans 256
    // units.
    static constexpr int kShift = 8;     // cells of 256 units
    // ComponentAt serves tolerances from 0 to this value from the grid and scans every component
    // for others.
    static constexpr int kSlack = 16;    // largest tolerance served from the grid
    // An inflated extent spanning more than this many cells, such as 33 by 32, goes into large
    // instead.
    static constexpr long kMaxCells = 1024;
    // Each list holds component indices in ascending order, as hitGrid visits components in order;
    // ComponentAt relies on this.
    std::unordered_map<std::int64_t, std::vector<int>> cells;
    std::vector<int> large;              // too big for the cells: always looked at
    static std::int64_t key(std::int32_t cx, std::int32_t cy)
    {
        // The cell x fills the high 32 bits; y goes through uint32 so a negative y does not
        // sign-extend into them: key(1,-1) is 0x1FFFFFFFF.
        return (static_cast<std::int64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
    }
};

CODModel::CODModel() : m_history(this) {}

void CODModel::SetModified(bool modified)
{
    for (int copy = 0; copy < kODCopies; ++copy)
        SetModified(modified, copy);
}

void CODModel::SetModified(bool modified, int copy)
{
    // at throws for a copy index outside the array; the delegate is told of every change.
    m_bModified.at(static_cast<std::size_t>(copy)) = modified;
    m_pDelegate->NoteModified(modified, copy);
}

void CODModel::CollectEditable(std::vector<CODComponent*>& out)
{
    // Appends to out without clearing it, skipping null entries.
    for (CODComponent* c : m_components)
        if (c)
            out.push_back(c);
}

CODModel::~CODModel()
{
    // The delegate and the history are emptied before the components are released.
    m_pDelegate->Clear();
    m_history.Clear();
    m_observers.clear();
    RemoveAllComponents();
}

std::int32_t CODModel::Release()
{
    // Deletes the model when the last reference goes; the count left is returned.
    const std::int32_t n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

void CODModel::DiscardAfterFailedLoad()
{
    // A model that nobody took a reference to is deleted after a failed load.
    if (m_nRefCount == 0)
        delete this;
}

void CODModel::AppendComponent(CODComponent* c)
{
    InsertComponent(m_components.GetSize(), c);
}

void CODModel::InsertComponent(int index, CODComponent* c)
{
    // A component that has a parent belongs to another component and is not added.
    if (!c || c->GetParent())
        return;
    // held keeps a reference across SetModel; release then hands that reference to the list.
    CODRef<CODComponent> held(c);
    c->SetModel(this);
    m_components.InsertAt(std::clamp(index, 0, m_components.GetSize()), held.get());
    held.release();
    od::TouchGeometry();
    ++m_nComponentsGeneration;
}

bool CODModel::RemoveComponent(CODComponent* c)
{
    const int i = m_components.IndexOf(c);
    if (i < 0)
        return false;
    m_components.RemoveAt(i);
    // Adopt takes over the list's reference; it is dropped at scope end, after SetModel(nullptr),
    // so c stays valid for that call.
    const CODRef<CODComponent> drop = CODRef<CODComponent>::Adopt(c);
    od::TouchGeometry();
    ++m_nComponentsGeneration;
    c->SetModel(nullptr);
    return true;
}

void CODModel::RemoveAllComponents()
{
    // Removes from the top of the drawing order down, and bumps the generation once for the whole
    // batch.
    while (m_components.GetSize() > 0) {
        CODComponent* c = m_components.GetAt(m_components.GetSize() - 1);
        m_components.RemoveAt(m_components.GetSize() - 1);
        const CODRef<CODComponent> drop = CODRef<CODComponent>::Adopt(c);
        c->SetModel(nullptr);
    }
    od::TouchGeometry();
    ++m_nComponentsGeneration;
}

void CODModel::DeleteContents()
{
    m_pDelegate->Clear();
    RemoveAllComponents();
    Broadcast(this, OD_UPDATE_ALL, nullptr);
}

void CODModel::UpdateComponent(CODComponent* c)
{
    if (!c)
        return;
    c->UpdateBounds(false);
    Broadcast(this, OD_UPDATE_COMPONENT, c);
}

void CODModel::UpdateAllComponents()
{
    for (CODComponent* c : m_components)
        if (c)
            c->UpdateBounds(false);
    Broadcast(this, OD_UPDATE_ALL, nullptr);
}

void CODModel::InvalidateRect(const CRect& modelRect)
{
    CRect r = modelRect;
    Broadcast(this, OD_UPDATE_RECT, &r);
}

void CODModel::MoveComponents(CODComponentSet& set, std::int32_t dx, std::int32_t dy)
{
    // All components move first and attached links are redone second, so a link between two moved
    // components sees both at their new places.
    for (CODComponent* c : set)
        if (c)
            c->OffsetBy(dx, dy);
    for (CODComponent* c : set)
        if (c)
            c->RelayoutAttachedLinks();
    Broadcast(this, OD_UPDATE_ALL, nullptr);
}

const CODModel::HitGrid& CODModel::hitGrid() const
{
    const std::uint64_t gen = od::GeometryGeneration();
    // The cached grid is reused while no geometry has changed since it was built.
    if (m_pGrid && m_nGridGeneration == gen)
        return *m_pGrid;
    auto grid = std::make_unique<HitGrid>();
    for (int i = 0; i < m_components.GetSize(); ++i) {
        CODComponent* c = m_components.GetAt(i);
        if (!c)
            continue;
        CRect r = c->GetExtent();
        // Extents are inflated by kSlack so any tolerance the grid serves still finds the
        // component in the cell holding the point.
        r.InflateRect(HitGrid::kSlack, HitGrid::kSlack);
        // Example: extent (100,100)-(600,300) grows to (84,84)-(616,316), covering cells x 0..2
        // and y 0..1, six in all.
        const std::int32_t x0 = r.left >> HitGrid::kShift, x1 = r.right >> HitGrid::kShift;
        const std::int32_t y0 = r.top >> HitGrid::kShift, y1 = r.bottom >> HitGrid::kShift;
        if (static_cast<long>(x1 - x0 + 1) * (y1 - y0 + 1) > HitGrid::kMaxCells) {
            grid->large.push_back(i);
            continue;
        }
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x)
                grid->cells[HitGrid::key(x, y)].push_back(i);
    }
    m_pGrid = std::move(grid);
    m_nGridGeneration = gen;
    return *m_pGrid;
}

CODComponent* CODModel::ComponentAt(const CPoint& pt, int tolerance) const
{
    // The topmost hit wins: best is the highest index found so far, and lower indices are skipped.
    if (tolerance >= 0 && tolerance <= HitGrid::kSlack) {
        const HitGrid& grid = hitGrid();
        int best = -1;
        auto consider = [&](int i) {
            if (i <= best)
                return;
            CODComponent* c = m_components.GetAt(i);
            if (!c || !c->IsVisible())
                return;
            CRect r = c->GetExtent();
            r.InflateRect(tolerance, tolerance);
            if (r.PtInRect(pt) && c->HitTest(pt, tolerance))
                best = i;
        };
        // Only the cell holding the point is read; the slack makes that enough. The list is walked
        // from its highest index down and stops once an index is at or below best.
        auto it = grid.cells.find(HitGrid::key(pt.x >> HitGrid::kShift, pt.y >> HitGrid::kShift));
        if (it != grid.cells.end())
            for (auto j = it->second.rbegin(); j != it->second.rend() && *j > best; ++j)
                consider(*j);
        for (int i : grid.large)
            consider(i);
        return best >= 0 ? m_components.GetAt(best) : nullptr;
    }
    // Tolerances outside the grid's range fall back to a scan from the top component down.
    for (int i = m_components.GetSize() - 1; i >= 0; --i) {
        CODComponent* c = m_components.GetAt(i);
        if (!c || !c->IsVisible())
            continue;
        CRect r = c->GetExtent();
        r.InflateRect(tolerance, tolerance);
        if (r.PtInRect(pt) && c->HitTest(pt, tolerance))
            return c;
    }
    return nullptr;
}

CODPortComponent* CODModel::PortAt(const CPoint& pt, int tolerance, const CODComponent* exclude) const
{
    // Components are visited top first, so a port on an upper component shadows one below it.
    for (int i = m_components.GetSize() - 1; i >= 0; --i) {
        CODComponent* c = m_components.GetAt(i);
        if (!c || !c->IsVisible() || c == exclude)
            continue;
        CRect r = c->GetBounds();
        r.InflateRect(tolerance, tolerance);
        if (!r.PtInRect(pt))
            continue;
        // Connectable ports within the tolerance win over the symbol itself.
        std::vector<CODPortComponent*> ports;
        c->CollectPorts(ports);
        for (CODPortComponent* p : ports) {
            if (!p->IsConnectable())
                continue;
            CRect pr = p->GetModelBounds();
            pr.InflateRect(tolerance, tolerance);
            if (pr.PtInRect(pt))
                return p;
        }
        // A press inside a symbol means its own port.
        if (!c->IsLink() && c->HitTest(pt, 0) && c->GetPort() && c->GetPort()->IsConnectable())
            return c->GetPort();
    }
    return nullptr;
}

void CODModel::ComponentsIn(const CRect& area, std::vector<CODComponent*>& out) const
{
    out.clear();
    // An empty area yields nothing.
    if (area.IsRectEmpty())
        return;
    // Pens, arrow heads and labels may reach a little past the bounds.
    auto reaches = [&](const CODComponent* c) {
        if (!c || !c->IsVisible())
            return false;
        CRect r = c->GetExtent();
        r.InflateRect(HitGrid::kSlack, HitGrid::kSlack);
        CRect common;
        return common.IntersectRect(r, area);
    };
    // 64-bit cell bounds keep the cell count below from overflowing for a very large area.
    const std::int64_t x0 = area.left >> HitGrid::kShift, x1 = area.right >> HitGrid::kShift;
    const std::int64_t y0 = area.top >> HitGrid::kShift, y1 = area.bottom >> HitGrid::kShift;
    // An area that spans more cells than there are components is cheaper to
    // walk in order.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > m_components.GetSize()) {
        for (CODComponent* c : m_components)
            if (reaches(c))
                out.push_back(c);
        return;
    }
    const HitGrid& grid = hitGrid();
    // Large components are always candidates; reaches filters them like the rest.
    std::vector<int> found(grid.large);
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x) {
            auto it = grid.cells.find(HitGrid::key(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
            if (it != grid.cells.end())
                found.insert(found.end(), it->second.begin(), it->second.end());
        }
    // Sorting removes duplicates from overlapping cells and returns components in drawing order,
    // as the ordered walk does.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (int i : found)
        if (CODComponent* c = m_components.GetAt(i); reaches(c))
            out.push_back(c);
}

CRect CODModel::GetComponentBounds() const
{
    CRect r;
    for (CODComponent* c : m_components)
        if (c)
            r.UnionRect(r, c->GetExtent());
    return r;
}

std::int32_t CODModel::GetEditA() const
{
    // Without a stored edit property the getters return 0, 1 and 1.
    auto* p = dynamic_cast<CODEditProperty*>(m_props.Find(OD_PROP_EDIT));
    return p ? p->m_nA : 0;
}

std::int32_t CODModel::GetEditB() const
{
    auto* p = dynamic_cast<CODEditProperty*>(m_props.Find(OD_PROP_EDIT));
    return p ? p->m_nB : 1;
}

std::int32_t CODModel::GetEditC() const
{
    auto* p = dynamic_cast<CODEditProperty*>(m_props.Find(OD_PROP_EDIT));
    return p ? p->m_nC : 1;
}

void CODModel::SetEditA(std::int32_t v)
{
    CODEditProperty p;
    p.m_nA = v;
    // The mask limits the change to A; B and C keep their stored values.
    SetProperty(p, OD_EDIT_MASK_A);
}

void CODModel::SetEditB(std::int32_t v)
{
    CODEditProperty p;
    p.m_nB = v;
    SetProperty(p, OD_EDIT_MASK_B);
}

void CODModel::SetEditC(std::int32_t v)
{
    CODEditProperty p;
    p.m_nC = v;
    SetProperty(p, OD_EDIT_MASK_C);
}

void CODModel::SetProperty(const CODProperty& prop, std::uint32_t mask)
{
    auto* in = dynamic_cast<const CODEditProperty*>(&prop);
    // Properties other than the edit property are stored whole.
    if (!in || prop.GetId() != OD_PROP_EDIT) {
        m_props.Set(prop);
        return;
    }
    // Starts from the stored edit property, if any, and copies only masked fields: stored A=2,
    // B=3, C=4 with SetEditB(7) gives A=2, B=7, C=4.
    CODEditProperty merged;
    if (auto* old = dynamic_cast<CODEditProperty*>(m_props.Find(OD_PROP_EDIT)))
        merged = *old;
    if (mask & OD_EDIT_MASK_A)
        merged.m_nA = in->m_nA;
    if (mask & OD_EDIT_MASK_B)
        merged.m_nB = in->m_nB;
    if (mask & OD_EDIT_MASK_C)
        merged.m_nC = in->m_nC;
    m_props.Set(merged);
}

void CODModel::RemoveObserver(IODObserver* o)
{
    // Removes every entry for the observer.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}

void CODModel::Broadcast(void* sender, std::intptr_t hint, void* data)
{
    // An observer may go away while it is told.
    const std::vector<IODObserver*> observers = m_observers;
    // An observer removed during the loop is skipped; one added during it is not told this time.
    for (IODObserver* o : observers)
        if (std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end())
            o->OnUpdate(sender, hint, data);
}

std::vector<CODConnection*> CODModel::CollectConnections() const
{
    std::vector<CODConnection*> out;
    // A connection is listed by both of its ports; seen keeps only the first sighting.
    std::unordered_set<CODConnection*> seen;
    for (CODComponent* c : m_components) {
        if (!c)
            continue;
        std::vector<CODPortComponent*> ports;
        c->CollectPorts(ports);
        for (CODPortComponent* p : ports)
            for (CODConnection* conn : p->Connections())
                if (seen.insert(conn).second)
                    out.push_back(conn);
    }
    return out;
}

namespace {

struct PortRef {
    // Index of the component in the model's list.
    std::int32_t component;
    // Index of the port among that component's ports as CollectPorts lists them, depth first.
    std::int32_t port;
};

} // namespace

void CODModel::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_size << m_nValue1 << m_nValue2 << m_nLinkValue;
        m_props.Serialize(ar);
        ar.WriteCount(static_cast<std::uint32_t>(m_components.GetSize()));
        // A component belongs to one model alone: it is written once.
        for (CODComponent* c : m_components)
            ar.WriteNewObject(c);

        // Connections between components of this model, by component index
        // and port index (ports depth first), each where it is first met in
        // that order: at the earlier of its two ports.
        struct PortAt {
            PortRef ref;
            std::size_t position;
        };
        std::vector<CODPortComponent*> ports;
        std::vector<PortRef> refs;
        for (int i = 0; i < m_components.GetSize(); ++i) {
            const std::size_t first = ports.size();
            m_components.GetAt(i)->CollectPorts(ports);
            for (std::size_t j = first; j < ports.size(); ++j)
                refs.push_back(PortRef{i, static_cast<std::int32_t>(j - first)});
        }
        // Maps each port to its reference and its position in the combined port list.
        PointerMap<PortAt> where;
        where.Reserve(ports.size());
        for (std::size_t p = 0; p < ports.size(); ++p)
            where.Insert(ports[p], PortAt{refs[p], p});
        std::vector<std::pair<PortRef, PortRef>> joins;
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (CODConnection* conn : ports[p]->Connections())
                if (const PortAt* other = where.Find(conn->GetOtherPort(ports[p])); other && other->position > p) {
                    // A join runs from the connection's first port to its second.
                    if (conn->GetPort(0) == ports[p])
                        joins.emplace_back(refs[p], other->ref);
                    else
                        joins.emplace_back(other->ref, refs[p]);
                }
        ar.WriteCount(static_cast<std::uint32_t>(joins.size()));
        for (const auto& [a, b] : joins)
            ar << a.component << a.port << b.component << b.port;
        ar << std::int32_t{0}; // reserved
        return;
    }
    readContents(ar);
}

void CODModel::readContents(CArchive& ar)
{
    CSize size;
    std::int32_t v1 = 0, v2 = 0, linkValue = 0;
    ar >> size >> v1 >> v2 >> linkValue;
    // Size must lie within 0..od::kMaxCoordinate on each axis.
    if (size.cx < 0 || size.cy < 0 || size.cx > od::kMaxCoordinate || size.cy > od::kMaxCoordinate)
        CArchive::ThrowException(CArchiveException::genericException, "model size out of range");
    CODPropertySet props;
    props.Serialize(ar);

    // Read everything aside first: a broken archive leaves the model as it was.
    struct Holder {
        std::vector<CODRef<CODComponent>> items;
        // The last read goes first.
        ~Holder()
        {
            // If the load throws, held components are released newest first.
            while (!items.empty())
                items.pop_back();
        }
    } loaded;
    // The ports of every component, depth first, one after the other, taken
    // as each component is read, while its parts are still at hand.
    std::vector<CODPortComponent*> ports;
    // firstPort[i] is where component i's ports begin in ports and firstPort[i+1] where they end:
    // components with 2 and 3 ports give {0,2,5}.
    std::vector<std::size_t> firstPort{0};
    const std::uint32_t n = ar.ReadCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        CODComponent* c = nullptr;
        ar >> c;
        if (!c)
            CArchive::ThrowException(CArchiveException::badIndex, "empty component entry");
        // A component already referenced, parented or being loaded was stored twice; it is refused
        // rather than shared.
        if (c->GetRefCount() != 0 || c->GetParent() || c->IsLoading())
            CArchive::ThrowException(CArchiveException::badIndex, "component stored in two places");
        CODRef<CODComponent> held(c);
        c->SetModel(this);
        loaded.items.push_back(std::move(held));
        c->CollectPorts(ports);
        firstPort.push_back(ports.size());
    }
    // Example with firstPort {0,2,5}: (1,2) resolves to ports[4], while (1,3) and (2,0) throw.
    auto resolve = [&](const PortRef& r) -> CODPortComponent* {
        if (r.component < 0 || static_cast<std::size_t>(r.component) >= loaded.items.size())
            CArchive::ThrowException(CArchiveException::badIndex, "connection to a missing component");
        const std::size_t first = firstPort[static_cast<std::size_t>(r.component)];
        const std::size_t count = firstPort[static_cast<std::size_t>(r.component) + 1] - first;
        if (r.port < 0 || static_cast<std::size_t>(r.port) >= count)
            CArchive::ThrowException(CArchiveException::badIndex, "connection to a missing port");
        return ports[first + static_cast<std::size_t>(r.port)];
    };
    std::vector<std::pair<CODPortComponent*, CODPortComponent*>> joins;
    const std::uint32_t nj = ar.ReadCount();
    for (std::uint32_t i = 0; i < nj; ++i) {
        PortRef a{}, b{};
        ar >> a.component >> a.port >> b.component >> b.port;
        CODPortComponent* pa = resolve(a);
        CODPortComponent* pb = resolve(b);
        // A connection needs two distinct ports.
        if (pa == pb)
            CArchive::ThrowException(CArchiveException::badIndex, "connection of a port to itself");
        joins.emplace_back(pa, pb);
    }
    std::int32_t reserved = 0;
    ar >> reserved;

    // Everything is read: replace the contents. What the history could undo
    // belonged to the old contents.
    m_pDelegate->Clear();
    RemoveAllComponents();
    m_size = size;
    m_nValue1 = v1;
    m_nValue2 = v2;
    m_nLinkValue = linkValue;
    m_props = std::move(props);
    // Each component passes from the holder to the model with the reference
    // the read gave it, so that none is touched again here.
    for (CODRef<CODComponent>& c : loaded.items) {
        m_components.Add(c.get());
        // release hands the reference to the list without dropping it.
        c.release();
    }
    loaded.items.clear();
    od::TouchGeometry();
    ++m_nComponentsGeneration;
    // The stored connections come back after every component is in place.
    for (auto [pa, pb] : joins)
        if (!pa->IsConnectedTo(pb))
            od::RestoreConnection(pa, pb);
    Broadcast(this, OD_UPDATE_ALL, nullptr);
}
