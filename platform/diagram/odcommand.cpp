/*
 * Implements the diagram's undoable commands: Execute applies a change and reports whether
 * anything changed, then Unexecute and Reexecute move the model back and forth between the two
 * sides. Each component a command works on is held through m_holds alongside a plain pointer in
 * m_components. The state and geometry commands serialize the affected components before and after
 * the change and undo or redo by reading those bytes back, through restoreSides, which puts partly
 * restored components back on failure. Geometry subclasses supply only Apply. The compound command
 * runs its steps in order and undoes them in reverse, rolling back on exceptions. Delete and link
 * commands record connections and bring them back through restoreJoin.
 */
#include "diagram/odcommand.h"

#include <algorithm>
#include <functional>

namespace {

// Restores a stored connection the way a load does: the link is asked about
// its end, the connection is kept whatever it answers, and both ends hear
// only that it was restored.
void restoreJoin(CODPortComponent* own, CODPortComponent* other)
{
    // Returns early on a missing end or an existing connection, so restoring the same join twice
    // creates only one connection.
    if (!own || !other || own->IsConnectedTo(other))
        return;
    // held keeps the connection referenced while the owners relay out and are notified below.
    const CODRef<CODConnection> held = od::RestoreConnection(own, other);
    CODConnection* conn = held.get();
    if (CODComponent* o = own->GetOwner(); o && o->IsLink())
        static_cast<CODLinkComponent*>(o)->Relayout();
    if (CODComponent* o = other->GetOwner(); o && o->IsLink())
        static_cast<CODLinkComponent*>(o)->Relayout();
    for (CODPortComponent* end : {own, other})
        if (CODComponent* o = end->GetOwner())
            o->OnConnectionRestored(conn);
}

bool inModel(CODComponent* c, CODModel* model)
{
    // False for null; otherwise true only when the component's top-level names this model and the
    // model also contains that top-level.
    return c && c->GetTopLevel()->GetModel() == model && model->Contains(c->GetTopLevel());
}

} // namespace

void CODCommand::SetComponents(const CODComponentSet& set)
{
    // Both lists are cleared, so a new set replaces the earlier components instead of adding to
    // them.
    m_components.clear();
    m_holds.clear();
    for (CODComponent* c : set)
        SetComponent(c);
}

void CODCommand::SetComponent(CODComponent* c)
{
    if (!c)
        return;
    // m_holds and m_components grow together, so each non-null component gets both a hold and a
    // plain pointer.
    m_holds.emplace_back(c);
    m_components.push_back(c);
}

// ---------------------------------------------------------------- compound

CODCompoundCommand::~CODCompoundCommand()
{
    // Steps are deleted from the last added to the first; each step passed to Add belongs to the
    // compound from then on.
    while (!m_steps.empty()) {
        delete m_steps.back();
        m_steps.pop_back();
    }
}

void CODCompoundCommand::Add(CODCommand* cmd)
{
    if (cmd)
        m_steps.push_back(cmd);
}

bool CODCompoundCommand::Execute()
{
    bool any = false;
    for (CODCommand* c : m_steps)
        any = c->Execute() || any;
    return any;
}

void CODCompoundCommand::Unexecute()
{
    std::size_t done = 0;
    try {
        // Steps are undone from the last to the first; done counts how many have finished.
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it, ++done)
            (*it)->Unexecute();
    } catch (...) {
        // The steps undone so far are redone: the whole step stays as it was.
        for (std::size_t i = m_steps.size() - done; i < m_steps.size(); ++i)
            m_steps[i]->Reexecute();
        throw;
    }
}

void CODCompoundCommand::Reexecute()
{
    std::size_t done = 0;
    try {
        for (; done < m_steps.size(); ++done)
            m_steps[done]->Reexecute();
    } catch (...) {
        // Example: step 2 throws, so done is 2 and steps 1 and then 0 are undone, in reverse
        // order.
        while (done > 0)
            m_steps[--done]->Unexecute();
        throw;
    }
}

// ---------------------------------------------------------------- state

namespace {

std::vector<std::uint8_t> stateOf(CODComponent& c)
{
    CMemFile f;
    CArchive ar(&f, CArchive::store);
    c.SerializeState(ar);
    // The archive is closed first so its buffered bytes reach the memory file before Detach takes
    // them.
    ar.Close();
    return f.Detach();
}

// Reads each component's side of a step (after: true) back into it; when
// one cannot be read, those read so far and that one get the other side
// back before the failure goes on, so that the step leaves them as they were.
void restoreSides(std::size_t count, const std::function<void(std::size_t, bool)>& read, bool side)
{
    std::size_t i = 0;
    try {
        for (; i < count; ++i)
            read(i, side);
    } catch (...) {
        // k <= i includes the component whose read failed, because it may have been left half
        // read.
        for (std::size_t k = 0; k <= i && k < count; ++k)
            read(k, !side);
        throw;
    }
}

} // namespace

CODStateCommand::CODStateCommand(CODModel* model, std::string name) : CODCommand(model), m_name(std::move(name))
{
    // The before side is taken here, so the command must be built before the edits it records and
    // executed after them.
    std::vector<CODComponent*> editable;
    if (m_pModel) {
        m_pModel->CollectEditable(editable);
        m_sizeBefore = m_pModel->GetSize();
    }
    m_entries.reserve(editable.size());
    for (CODComponent* c : editable)
        m_entries.push_back({CODRef<CODComponent>(c), stateOf(*c), {}});
}

bool CODStateCommand::Execute()
{
    std::vector<Entry> changed;
    for (Entry& e : m_entries) {
        e.after = stateOf(*e.component);
        // Entries whose bytes did not change are dropped, so undo and redo touch only changed
        // components.
        if (e.after != e.before)
            changed.push_back(std::move(e));
    }
    m_entries = std::move(changed);
    m_sizeAfter = m_pModel ? m_pModel->GetSize() : m_sizeBefore;
    // Reports a change when any component changed or the model's size changed.
    return !m_entries.empty() || m_sizeAfter != m_sizeBefore;
}

void CODStateCommand::restore(bool after)
{
    try {
        restoreSides(
            m_entries.size(),
            [this](std::size_t i, bool side) {
                Entry& e = m_entries[i];
                CMemFile f(side ? e.after : e.before);
                CArchive ar(&f, CArchive::load);
                e.component->SerializeState(ar);
            },
            after);
    } catch (...) {
        // Views are told to redraw even on failure, because some components may already have been
        // read back.
        m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
        throw;
    }
    // The model size is set only once every component has been read back.
    m_pModel->SetSize(after ? m_sizeAfter : m_sizeBefore);
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
}

void CODStateCommand::Unexecute()
{
    restore(false);
}

void CODStateCommand::Reexecute()
{
    restore(true);
}

// ---------------------------------------------------------------- insert

bool CODInsertCommand::Execute()
{
    bool any = false;
    for (CODComponent* c : m_components)
        if (!m_pModel->Contains(c) && !c->GetParent()) {
            m_pModel->AppendComponent(c);
            m_pModel->UpdateComponent(c);
            any = true;
        }
    return any;
}

void CODInsertCommand::Unexecute()
{
    for (auto it = m_components.rbegin(); it != m_components.rend(); ++it) {
        // The extent is taken before disconnecting and removing, so the repainted area covers
        // where the component was drawn.
        CRect area = (*it)->GetExtent();
        (*it)->DisconnectAll();
        if (m_pModel->RemoveComponent(*it))
            m_pModel->InvalidateRect(area);
    }
}

// ---------------------------------------------------------------- child

CODAppendChildCommand::CODAppendChildCommand(CODModel* model, CODComponent* parent, CODComponent* child)
    : CODCommand(model), m_pParent(parent), m_pChild(child)
{
    // Null arguments are skipped by SetComponent, and Execute then refuses.
    SetComponent(parent);
    SetComponent(child);
}

bool CODAppendChildCommand::Execute()
{
    // Refused when the child already has a parent or the parent's top-level is not in this model.
    if (!m_pParent || !m_pChild || m_pChild->GetParent() || !inModel(m_pParent, m_pModel))
        return false;
    m_pParent->AppendChild(m_pChild);
    m_pModel->UpdateComponent(m_pParent->GetTopLevel());
    return true;
}

void CODAppendChildCommand::Unexecute()
{
    CODComponent* top = m_pParent->GetTopLevel();
    // The top-level and its extent are taken before the child is removed, so the area the child
    // covered is repainted too.
    const CRect area = top->GetExtent();
    m_pParent->RemoveChild(m_pChild);
    m_pModel->UpdateComponent(top);
    m_pModel->InvalidateRect(area);
}

// ---------------------------------------------------------------- delete

namespace {

CODRef<CODComponent> TopLevelOf(CODPortComponent* p)
{
    // A null port, or a port without an owner, gives an empty reference.
    return CODRef<CODComponent>(p && p->GetOwner() ? p->GetOwner()->GetTopLevel() : nullptr);
}

} // namespace

bool CODDeleteCommand::Execute()
{
    for (CODComponent* c : m_components) {
        // The index is kept so that Unexecute can put the component back at the same place.
        const int index = m_pModel->GetComponents()->IndexOf(c);
        if (index < 0)
            continue; // already gone (a nested delete) or never in the model
        Removed r{c, index, {}};
        std::vector<CODPortComponent*> ports;
        // Connections are recorded before OnDelete runs, so undo can rebuild those the component
        // had.
        c->CollectPorts(ports);
        for (CODPortComponent* p : ports)
            for (CODConnection* conn : p->Connections()) {
                CODPortComponent* other = conn->GetOtherPort(p);
                r.joins.push_back({p, other, TopLevelOf(other)});
            }
        c->OnDelete(m_pModel);
        // A component that OnDelete left in the model is not recorded as removed.
        if (m_pModel->Contains(c))
            continue;
        m_removed.push_back(std::move(r));
    }
    return !m_removed.empty();
}

void CODDeleteCommand::Unexecute()
{
    // Reverse order restores the original list, since each index was read after the earlier
    // removals. Example: [x,y,A,z,B], A removed at 2 then B at 3; B goes back at 3 and then A at
    // 2.
    for (auto it = m_removed.rbegin(); it != m_removed.rend(); ++it)
        m_pModel->InsertComponent(it->index, it->comp);
    // Joins are rebuilt only after every component is back, so connections between two deleted
    // components return; ends whose owner is not in the model are skipped.
    for (const Removed& r : m_removed)
        for (const Join& j : r.joins)
            if (inModel(j.other ? j.other->GetOwner() : nullptr, m_pModel))
                restoreJoin(j.own, j.other);
    for (Removed& r : m_removed)
        r.joins.clear();
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
}

void CODDeleteCommand::Reexecute()
{
    for (Removed& r : m_removed) {
        // The index is read from the current position; max keeps a -1 for a component not found
        // from being stored.
        r.index = std::max(0, m_pModel->GetComponents()->IndexOf(r.comp));
        std::vector<CODPortComponent*> ports;
        r.comp->CollectPorts(ports);
        for (CODPortComponent* p : ports)
            for (CODConnection* conn : p->Connections()) {
                CODPortComponent* other = conn->GetOtherPort(p);
                r.joins.push_back({p, other, TopLevelOf(other)});
            }
        // Only the library's own removal: what the elements added to it
        // was recorded as commands of its own and is redone from those.
        r.comp->CODComponent::OnDelete(m_pModel);
    }
}

// ---------------------------------------------------------------- link

void CODLinkCommand::SetLink(CODLinkComponent* link)
{
    m_pLink = link;
    SetComponent(link);
}

bool CODLinkCommand::Execute()
{
    if (!m_pLink || !m_pStart || !m_pEnd)
        return false;
    // The source end is joined first; when the target end then fails, the source is disconnected
    // again so the link is not left half joined.
    if (!m_pLink->ConnectSource(m_pStart))
        return false;
    if (!m_pLink->ConnectTarget(m_pEnd)) {
        m_pLink->DisconnectEnd(m_pLink->GetSourcePort());
        return false;
    }
    std::vector<CPoint> pts = m_vertices;
    // With fewer than two vertices a straight two-point line is used. In every case the first and
    // last points become the port locations; middle vertices are kept.
    if (pts.size() < 2)
        pts = {m_pStart->GetLocation(), m_pEnd->GetLocation()};
    pts.front() = m_pStart->GetLocation();
    pts.back() = m_pEnd->GetLocation();
    if (m_pLink->GetLine())
        m_pLink->SetPoints(pts.data(), static_cast<int>(pts.size()));
    else
        m_pLink->CreateLine(pts);
    // m_bAppended records that this command added the link, so Unexecute and Reexecute add or
    // remove only a link that this command added.
    if (!m_pModel->Contains(m_pLink)) {
        m_pModel->AppendComponent(m_pLink);
        m_bAppended = true;
    }
    m_pModel->UpdateComponent(m_pLink);
    return true;
}

void CODLinkCommand::Unexecute()
{
    m_pLink->DisconnectEnd(m_pLink->GetSourcePort());
    m_pLink->DisconnectEnd(m_pLink->GetTargetPort());
    if (m_bAppended) {
        CRect area = m_pLink->GetBounds();
        m_pModel->RemoveComponent(m_pLink);
        m_pModel->InvalidateRect(area);
    }
}

void CODLinkCommand::Reexecute()
{
    // Ends are rejoined through restoreJoin, the path a load uses, and not through ConnectSource
    // and ConnectTarget as in Execute.
    restoreJoin(m_pLink->GetSourcePort(), m_pStart);
    restoreJoin(m_pLink->GetTargetPort(), m_pEnd);
    if (m_bAppended && !m_pModel->Contains(m_pLink))
        m_pModel->AppendComponent(m_pLink);
    m_pLink->Relayout();
    m_pModel->UpdateComponent(m_pLink);
}

// ---------------------------------------------------------------- geometry

std::vector<CODComponent*> CODGeometryCommand::affected() const
{
    std::vector<CODComponent*> out;
    auto add = [&](CODComponent* c) {
        // Duplicates are skipped, so a component reached through several connections is captured
        // once.
        if (c && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    };
    for (CODComponent* c : m_components)
        add(c);
    for (CODComponent* c : m_components) {
        std::vector<CODPortComponent*> ports;
        c->CollectPorts(ports);
        for (CODPortComponent* p : ports)
            for (CODConnection* conn : p->Connections()) {
                CODPortComponent* other = conn->GetOtherPort(p);
                // Top-levels of the components joined to the selection are added after the
                // selection itself, so connected items are restored together with it.
                if (other && other->GetOwner())
                    add(other->GetOwner()->GetTopLevel());
            }
    }
    return out;
}

void CODGeometryCommand::capture(std::vector<std::vector<std::uint8_t>>& out,
                                 const std::vector<CODComponent*>& comps) const
{
    out.clear();
    for (CODComponent* c : comps) {
        CMemFile f;
        CArchive ar(&f, CArchive::store);
        c->SerializeGeometry(ar);
        out.push_back(f.Detach());
    }
}

void CODGeometryCommand::restore(bool after)
{
    try {
        restoreSides(
            std::min({m_affected.size(), m_before.size(), m_after.size()}),
            [this](std::size_t i, bool side) {
                CMemFile f(side ? m_after[i] : m_before[i]);
                CArchive ar(&f, CArchive::load);
                m_affected[i]->SerializeGeometry(ar);
            },
            after);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void CODGeometryCommand::finish()
{
    // Links are in place; the symbols have the last word.
    for (CODComponent* c : m_components)
        if (!c->IsLink())
            c->OnSymbolChanged();
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
}

bool CODGeometryCommand::Execute()
{
    m_affected = affected();
    // Affected components outside the selection get an extra hold in m_extraHolds for the
    // command's lifetime.
    for (CODComponent* c : m_affected)
        if (std::find(m_components.begin(), m_components.end(), c) == m_components.end())
            SetComponentHold(c);
    // The before side is captured ahead of Apply and the after side only if Apply succeeds; a
    // refusal returns without finish.
    capture(m_before, m_affected);
    if (!Apply())
        return false;
    capture(m_after, m_affected);
    finish();
    return true;
}

void CODGeometryCommand::Unexecute()
{
    restore(false);
}

void CODGeometryCommand::Reexecute()
{
    restore(true);
}

void CODGeometryCommand::SetComponentHold(CODComponent* c)
{
    m_extraHolds.emplace_back(c);
}

bool CODMoveCommand::Apply()
{
    // An empty selection or a zero offset reports no change, so the command is not kept.
    if (m_components.empty() || (m_dx == 0 && m_dy == 0))
        return false;
    for (CODComponent* c : m_components)
        c->OffsetBy(m_dx, m_dy);
    return true;
}

bool CODAlignCommand::Apply()
{
    // The first component is the reference the others align to, so at least two are needed.
    if (m_components.size() < 2)
        return false;
    const CRect ref = m_components.front()->GetBounds();
    for (std::size_t i = 1; i < m_components.size(); ++i) {
        CODComponent* c = m_components[i];
        const CRect b = c->GetBounds();
        std::int32_t dx = 0, dy = 0;
        // Example, case 0: reference left 10 and component left 30 give dx -20. An unknown value
        // fails on the first component, before anything has moved.
        switch (m_nAlign) {
        case 0: dx = ref.left - b.left; break;
        case 1: dx = ref.CenterPoint().x - b.CenterPoint().x; break;
        case 2: dx = ref.right - b.right; break;
        case 3: dy = ref.top - b.top; break;
        case 4: dy = ref.CenterPoint().y - b.CenterPoint().y; break;
        case 5: dy = ref.bottom - b.bottom; break;
        default: return false;
        }
        c->OffsetBy(dx, dy);
    }
    return true;
}

bool CODScaleCommand::Apply()
{
    if (m_components.empty() || m_cx <= 0 || m_cy <= 0)
        return false;
    for (CODComponent* c : m_components) {
        const CSize s = c->GetSize();
        // Sizes scale by percent, with 1 as the minimum: 80x40 at cx 50, cy 200 becomes 40x80; a
        // size of 1 at 50 percent gives 0, which is raised to 1.
        c->SetSize(CSize(std::max(1, s.cx * m_cx / 100), std::max(1, s.cy * m_cy / 100)));
    }
    return true;
}

bool CODVertexCommand::Apply()
{
    if (m_components.empty())
        return false;
    CODComponent* c = m_components.front();
    if (c->IsLink()) {
        auto* link = static_cast<CODLinkComponent*>(c);
        // The index may equal the point count for an insert, which appends; a move needs an index
        // below the count. Example: 3 points, index 3 inserts at the end but cannot be moved.
        if (!link->GetLine() || m_nIndex < 0 || m_nIndex > link->GetPointCount())
            return false;
        if (m_kind == moveVertex) {
            if (m_nIndex >= link->GetPointCount())
                return false;
            link->MovePoint(m_nIndex, m_pt);
        } else {
            link->InsertPoint(m_nIndex, m_pt);
        }
        return true;
    }
    std::vector<CPoint> v = c->Vertices();
    if (m_nIndex < 0 || m_nIndex > static_cast<std::int32_t>(v.size()))
        return false;
    if (m_kind == moveVertex) {
        if (m_nIndex >= static_cast<std::int32_t>(v.size()))
            return false;
        v[static_cast<std::size_t>(m_nIndex)] = m_pt;
    } else {
        v.insert(v.begin() + m_nIndex, m_pt);
    }
    // Shapes that are not links get their vertex list back, then new bounds, and then their
    // attached links are laid out again.
    c->SetVertices(v.data(), static_cast<int>(v.size()));
    c->UpdateBounds(false);
    c->RelayoutAttachedLinks();
    return true;
}

bool CODHandleCommand::Apply()
{
    if (m_components.empty())
        return false;
    CODComponent* c = m_components.front();
    if (m_nHandle == 0) {
        c->MoveTo(m_pt.x, m_pt.y);
        return true;
    }
    const CPoint tl = c->GetOrigin();
    // The origin stays fixed, so the point must lie right of and below it. Example: origin (10,10)
    // and point (50,30) give size 40x20.
    if (m_pt.x <= tl.x || m_pt.y <= tl.y)
        return false;
    c->SetSize(CSize(m_pt.x - tl.x, m_pt.y - tl.y));
    return true;
}

bool CODResizeCommand::Apply()
{
    if (m_components.empty() || m_rect.Width() <= 0 || m_rect.Height() <= 0)
        return false;
    CODComponent* c = m_components.front();
    // Bounds that already match report no change, so the command is not kept.
    if (c->GetBounds() == m_rect)
        return false;
    c->MoveTo(m_rect.left, m_rect.top);
    c->SetSize(m_rect.Size());
    return true;
}

bool CODNudgeCommand::Apply()
{
    static const std::int32_t dx[] = {-1, 1, 0, 0}, dy[] = {0, 0, -1, 1};
    // Directions 0 and 1 step x by -1 and +1; 2 and 3 step y by -1 and +1; other values are
    // refused.
    if (m_components.empty() || m_nDir < 0 || m_nDir > 3)
        return false;
    for (CODComponent* c : m_components)
        c->OffsetBy(dx[m_nDir], dy[m_nDir]);
    return true;
}

// ---------------------------------------------------------------- others

bool CODVisibilityCommand::Execute()
{
    m_old.clear();
    for (CODComponent* c : m_components) {
        // Old flags are stored in component order; Unexecute stops at the shorter of the two
        // lists.
        m_old.push_back(c->IsVisible());
        c->SetVisible(m_bVisible);
    }
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
    // Reports a change whenever there are components, even when none of them changed visibility.
    return !m_components.empty();
}

void CODVisibilityCommand::Unexecute()
{
    for (std::size_t i = 0; i < m_components.size() && i < m_old.size(); ++i)
        m_components[i]->SetVisible(m_old[i]);
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
}

bool CODPropertyCommand::Execute()
{
    if (!m_pProp || m_components.empty())
        return false;
    m_old.clear();
    for (CODComponent* c : m_components) {
        CODProperty* old = c->GetProperty(m_pProp->GetId());
        // Null is stored when the component had no property with that id, so undo removes the
        // property instead of restoring it.
        m_old.push_back(old ? old->Clone() : nullptr);
        c->SetProperty(*m_pProp);
    }
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
    return true;
}

void CODPropertyCommand::Unexecute()
{
    for (std::size_t i = 0; i < m_components.size() && i < m_old.size(); ++i) {
        if (m_old[i])
            m_components[i]->SetProperty(*m_old[i]);
        else
            m_components[i]->GetProperties().Remove(m_pProp->GetId());
    }
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
}

bool CODTextCommand::Execute()
{
    m_old.clear();
    bool any = false;
    for (CODComponent* c : m_components) {
        auto* t = dynamic_cast<CODTextComponent*>(c);
        // Every component gets an entry, text or not, so m_old stays aligned by index with
        // m_components.
        m_old.emplace_back(t ? t->GetText() : std::string(), c->GetBounds());
        if (!t)
            continue;
        t->SetText(m_strText);
        t->SizeToText(8);
        any = true;
    }
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
    return any;
}

void CODTextCommand::Unexecute()
{
    for (std::size_t i = 0; i < m_components.size() && i < m_old.size(); ++i)
        if (auto* t = dynamic_cast<CODTextComponent*>(m_components[i])) {
            t->SetText(m_old[i].first);
            // Besides the text, the bounds saved before the change are restored as the text
            // rectangle.
            t->SetTextRect(m_old[i].second);
        }
    m_pModel->Broadcast(m_pModel, OD_UPDATE_ALL, nullptr);
}

void CODUnsupportedCommand::SetShared(IODRefCount* shared)
{
    // reset replaces any object held before with the one given.
    m_pShared.reset(shared);
}
