/*
 * Implements the workflow chart's link elements: CAWFLink joins two states as a move or ties an
 * action to a move as an action link, and CAWFCircleLink loops from a state back to itself. A link
 * starts undecided; AcceptConnection settles its kind from what each end is dropped on and records
 * the accepted components, and OnConnected fixes the kind once a connection exists, moving an
 * action dropped on a state onto that state's circular link through Reconnect. The connect,
 * disconnect and delete handlers refresh the affected state's document type names and redraw it,
 * and deleting may also remove attached actions after a yes/no question. Serialize writes the link
 * to an archive, and SaveToDB writes a move row followed by a row for each attached action that
 * carries the move's id.
 */
#include "charts/elements/core/awfelements.h"

#include "charts/elements/core/elementsave.h"
#include "charts/shell/core/chartshell.h"
#include "diagram/odmodel.h"

#include "winapi/text.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

// Registers both classes for archive serialization at versionable schema 1.
IMPLEMENT_SERIAL(CAWFLink, CODLinkComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CAWFCircleLink, CAWFLink, VERSIONABLE_SCHEMA | 1)

namespace tarnwick {

// SaveToDB stores the formula script in the form winapi::Trim returns.
std::string TrimScript(const std::string& script)
{
    return winapi::Trim(script);
}

} // namespace tarnwick

// ---------------------------------------------------------------- link

void CAWFLink::SerializeValues(CArchive& ar)
{
    // The base values go first, then the kind and the link's own fields, in this order.
    CODLinkComponent::SerializeValues(ar);
    ArchiveValues(ar, Kind(), name_template, isConcurrent, isPartialProc, LinkState, NewTypeDoc, MoveOptions, ReservedText,
                  FormulaScript);
}

void CAWFLink::Serialize(CArchive& ar)
{
    CODLinkComponent::Serialize(ar);
    if (ar.IsStoring()) {
        // Stored layout: schema 1, the kind as an int16 (1 for a move and 0 otherwise, including
        // undecided), the flags and the text fields, then nine reserved zero int32 slots.
        ar << std::int32_t{1} << static_cast<std::int16_t>(Kind() == kindMove ? 1 : 0) << isConcurrent << isPartialProc
           << NewTypeDoc << LinkState << MoveOptions << name_template << ReservedText << FormulaScript;
        for (int i = 0; i < 9; ++i)
            ar << std::int32_t{0};
        return;
    }
    std::int32_t schema = 0, discard = 0;
    std::int16_t move = 0;
    ar >> schema >> move >> isConcurrent >> isPartialProc >> NewTypeDoc >> LinkState >> MoveOptions >> name_template >>
        ReservedText >> FormulaScript;
    // The reserved slots are read and dropped so that the reads which follow start after this
    // link's data.
    for (int i = 0; i < 9; ++i)
        ar >> discard;
    // Any nonzero flag gives a move and zero gives an action link, so a link stored while
    // undecided loads as an action link.
    Kind() = move ? kindMove : kindAction;
    // Negative loaded values are clamped to zero, for example -1 becomes 0.
    MoveOptions = std::max(MoveOptions, 0);
    LinkState = std::max(LinkState, 0);
    isPartialProc = std::max(isPartialProc, 0);
    isConcurrent = std::max(isConcurrent, 0);
}

// Returns the state at the far end of the first of the port's connections that reaches one; a null
// port or no state gives null.
CAWFState* CAWFLink::FindStateAt(CODPortComponent* port) const
{
    if (!port)
        return nullptr;
    for (CODConnection* conn : port->Connections()) {
        CODPortComponent* far = conn->GetOtherPort(port);
        if (auto* state = ElementCast<CAWFState>(far ? far->GetOwner() : nullptr))
            return state;
    }
    return nullptr;
}

// Runs before a connection is made on one of this link's ports. It returns whether to allow the
// connection and caches the accepted component in SourceComponent or TargetComponent. Base
// refusals and connections to the link itself are refused first.
bool CAWFLink::AcceptConnection(CODPortComponent* ownEnd, CODPortComponent* otherPort)
{
    if (!CODLinkComponent::AcceptConnection(ownEnd, otherPort))
        return false;
    CODComponent* other = otherPort->GetOwner();
    if (other == this)
        return false;
    auto isState = [](CODComponent* c) { return dynamic_cast<CAWFState*>(c) != nullptr; };
    auto isAction = [](CODComponent* c) { return dynamic_cast<CAWFAction*>(c) != nullptr; };
    auto asLink = [](CODComponent* c) { return dynamic_cast<CAWFLink*>(c); };

    // At the source end, an undecided link refuses only a link that is not a document move. A move
    // needs a state. An action link takes an action only when its target is a link, and takes a
    // move only when its target is an action, so one end is an action and the other a move.
    if (ownEnd == GetSourcePort()) {
        bool accepted = false;
        switch (Kind()) {
        case kindUndecided:
            accepted = !(asLink(other) && !asLink(other)->IsDocumentMove());
            break;
        case kindMove:
            accepted = isState(other);
            break;
        case kindAction:
            // The cached target is filled from the current target when it is not yet set.
            if (!TargetComponent)
                TargetComponent = GetTargetComponent();
            if (isAction(other))
                accepted = asLink(TargetComponent) != nullptr;
            else if (CAWFLink* move = asLink(other))
                accepted = move->IsDocumentMove() && isAction(TargetComponent);
            break;
        default:
            break;
        }
        if (accepted)
            SourceComponent = other;
        return accepted;
    }
    if (ownEnd == GetTargetPort()) {
        // Both ends on the same component are refused here; CAWFCircleLink handles loops.
        if (other == SourceComponent)
            return false;
        if (Kind() == kindUndecided) {
            // With no source yet, the target is taken provisionally and the kind stays open.
            if (!SourceComponent) {
                TargetComponent = other;
                return true;
            }
            // A move has states at both ends; anything else drawn is an action link.
            if (isState(SourceComponent) && isState(other)) {
                Kind() = kindMove;
                TargetComponent = other;
                return true;
            }
            // The kind becomes action and the method runs once more, now down the action branch.
            // It cannot recurse again because the kind is no longer undecided.
            Kind() = kindAction;
            // A refusal leaves the link undecided.
            const bool accepted = CAWFLink::AcceptConnection(ownEnd, otherPort);
            if (!accepted)
                Kind() = kindUndecided;
            return accepted;
        }
        bool accepted = false;
        switch (Kind()) {
        case kindMove:
            accepted = isState(other);
            break;
        case kindAction:
            if (!SourceComponent)
                SourceComponent = GetSourceComponent();
            if (isAction(other)) {
                accepted = asLink(SourceComponent) != nullptr;
            } else if (CAWFLink* move = asLink(other)) {
                accepted = move->IsDocumentMove() && isAction(SourceComponent);
            } else if (isState(other)) {
                // An action dropped on a state goes to the state's circular link.
                CODConnectionSet connections;
                other->GetConnections(connections);
                for (CODConnection* conn : connections)
                    for (int end = 0; end < 2; ++end)
                        if (auto* loop = dynamic_cast<CAWFCircleLink*>(conn->GetOwner(end))) {
                            TargetComponent = loop;
                            return true;
                        }
                return false;
            }
            break;
        default:
            break;
        }
        if (accepted)
            TargetComponent = other;
        return accepted;
    }
    // Ports other than the two ends accept anything the base accepts.
    return true;
}

void CAWFLink::OnConnected(CODConnection* conn)
{
    // Finds which of this link's end ports the connection uses. Connections on other ports leave
    // own null, and then only the base handler runs.
    CODPortComponent* own = nullptr;
    for (int i = 0; i < 2; ++i)
        if (conn->GetOwner(i) == this && (conn->GetPort(i) == GetSourcePort() || conn->GetPort(i) == GetTargetPort()))
            own = conn->GetPort(i);
    CODPortComponent* far = own ? conn->GetOtherPort(own) : nullptr;
    CODComponent* other = far ? far->GetOwner() : nullptr;
    if (own && own == GetSourcePort()) {
        // The source end decides the kind: a state makes a move, and anything else makes an action
        // link.
        Kind() = dynamic_cast<CAWFState*>(other) ? kindMove : kindAction;
    } else if (own && own == GetTargetPort()) {
        if (auto* state = dynamic_cast<CAWFState*>(other)) {
            state->UpdateDocTypeNames();
            // An action link that lands on a state is moved onto the first circular link among
            // that state's connections.
            if (Kind() == kindAction) {
                CODConnectionSet connections;
                state->GetConnections(connections);
                CAWFCircleLink* loop = nullptr;
                for (CODConnection* c : connections) {
                    for (int end = 0; end < 2 && !loop; ++end)
                        loop = dynamic_cast<CAWFCircleLink*>(c->GetOwner(end));
                    if (loop)
                        break;
                }
                if (loop) {
                    TargetComponent = loop;
                    Reconnect(conn, GetTargetPort(), loop->GetPort());
                }
            }
        }
    }
    // The base handler runs last, after any reconnect.
    CODLinkComponent::OnConnected(conn);
}

CODConnection* CAWFLink::Reconnect(CODConnection* conn, CODPortComponent* a, CODPortComponent* b)
{
    // The old connection is removed first, so when the checks below refuse, neither connection
    // remains and null is returned.
    RemoveConnection(conn);
    // The link's own ends take no connections from others, but this one is its own.
    if (!a || !b || a == b || a->IsConnectedTo(b) || (!a->IsConnectable() && a->GetOwner() != this) ||
        !b->IsConnectable())
        return nullptr;
    CODConnection* created = nullptr;
    {
        // Held until both ends have taken it.
        const CODRef<CODConnection> connection = MakeODRef<CODConnection>(a, b);
        AddConnection(connection.get());
        // The far owner is given the connection too, unless it is this link.
        if (CODComponent* owner = b->GetOwner(); owner && owner != this)
            owner->AddConnection(connection.get());
        created = connection.get();
    }
    // The link is laid out again after its ends change.
    Relayout();
    return created;
}

void CAWFLink::OnConnectionRestored(CODConnection* conn)
{
    // The state this move runs into names what the move creates again.
    CODPortComponent* target = GetTargetPort();
    // Only a connection on the target port matters; the source and middle ports are ignored.
    if (!target || (conn->GetPort(0) != target && conn->GetPort(1) != target))
        return;
    CODPortComponent* far = conn->GetOtherPort(target);
    if (auto* state = dynamic_cast<CAWFState*>(far ? far->GetOwner() : nullptr)) {
        state->UpdateDocTypeNames();
        if (CODModel* model = state->GetModel())
            model->RedrawComponent(state);
    }
}

void CAWFLink::OnDisconnected(CODConnection* conn)
{
    CODComponent* other = nullptr;
    // Takes the end not owned by this link as the component that lost the connection.
    for (int i = 0; i < 2; ++i)
        if (conn->GetOwner(i) != this)
            other = conn->GetOwner(i);
    CODLinkComponent::OnDisconnected(conn);
    if (auto* state = dynamic_cast<CAWFState*>(other)) {
        state->UpdateDocTypeNames();
        // The redraw goes through this link's model, so a link outside a model only refreshes the
        // names.
        if (CODModel* model = GetModel())
            model->RedrawComponent(state);
    }
}

void CAWFLink::OnCreateLine()
{
    CODLinkComponent::OnCreateLine();
    // A newly created line asks again on deletion until MarkActionLinks confirms it.
    RemovalConfirmed = 0;
    // Document moves get an integer line property and an end decoration; action links keep the
    // defaults.
    if (IsDocumentMove() && GetLine()) {
        GetLine()->SetProperty(CODIntProperty(OD_PROP_LINE, 1));
        SetEndDecoration(20);
    }
}

void CAWFLink::GetActions(CODComponentSet& list)
{
    // Actions are reached through the link's middle port. Each link connected there is followed to
    // its end that is not this link, and only actions are kept.
    CODPortComponent* port = GetPort();
    if (!port)
        return;
    for (CODConnection* conn : port->Connections()) {
        CODPortComponent* far = conn->GetOtherPort(port);
        auto* link = ElementCast<CODLinkComponent>(far ? far->GetOwner() : nullptr);
        if (!link)
            continue;
        CODComponent* end = link->GetTargetComponent();
        if (end == this)
            end = link->GetSourceComponent();
        if (auto* action = ElementCast<CAWFAction>(end))
            list.Add(action);
    }
}

void CAWFLink::MarkActionLinks(CODComponentSet& list)
{
    CODPortComponent* port = GetPort();
    if (!port)
        return;
    for (CODConnection* conn : port->Connections()) {
        CODPortComponent* far = conn->GetOtherPort(port);
        if (auto* link = dynamic_cast<CAWFLink*>(far ? far->GetOwner() : nullptr)) {
            // Marks each action link so that its own OnDelete deletes its action without asking.
            link->RemovalConfirmed = 1;
            list.Add(link);
        }
    }
}

bool CAWFLink::GetLinkedAction(CODComponentSet& list)
{
    if (IsDocumentMove())
        return false;
    // The action is whichever end is not a link: the target, or the source when the target is a
    // link.
    CODComponent* end = GetTargetComponent();
    if (dynamic_cast<CAWFLink*>(end))
        end = GetSourceComponent();
    if (auto* action = dynamic_cast<CAWFAction*>(end)) {
        list.Add(action);
        return true;
    }
    return false;
}

// Linear search of the attached actions by id; returns null when none matches.
CAWFAction* CAWFLink::FindAction(std::int32_t action)
{
    CODComponentSet actions;
    GetActions(actions);
    for (CODComponent* c : actions)
        if (auto* a = dynamic_cast<CAWFAction*>(c); a && a->GetActionId() == action)
            return a;
    return nullptr;
}

void CAWFLink::OnDelete(CODModel* model)
{
    IElementChart* chart = ElementChart(model);
    // The target state is read while the link still ends on it, and held.
    const CODRef<CAWFState> target(GetToState());
    // A silent removal skips both the questions and the refresh of the target.
    if (chart && !chart->IsSilentRemove()) {
        CODComponentSet list;
        if (!IsDocumentMove()) {
            if (GetLinkedAction(list) && (RemovalConfirmed || ChartShell().AskYesNo("Удалять действия?")))
                chart->DeleteComponents(list);
        } else {
            CODPortComponent* port = GetPort();
            // A move with links on its middle port deletes them after one confirmation. Each of
            // those links then deletes its own action without asking, because MarkActionLinks set
            // RemovalConfirmed.
            if (port && port->Connections().GetSize() > 0 &&
                (RemovalConfirmed || ChartShell().AskYesNo("Удалять связанные с переходом действия?"))) {
                MarkActionLinks(list);
                chart->DeleteComponents(list);
            }
        }
    }
    CODLinkComponent::OnDelete(model);
    if (target && chart && !chart->IsSilentRemove()) {
        target->UpdateDocTypeNames();
        model->RedrawComponent(target.get());
    }
}

void CAWFLink::OnDraw(wxDC& dc)
{
    CODLinkComponent::OnDraw(dc);
    // The icon is drawn only for links with errors, with its corner 5 units up and left of the
    // middle port.
    if (!HasErrors() || !GetPort())
        return;
    const CPoint at = GetPort()->GetLocation();
    DrawErrorIcon(dc, CPoint(at.x - 5, at.y - 5));
}

bool CAWFLink::OnDoubleClick(std::uint32_t, const CPoint&)
{
    // Opens through the shell command, and reports the click as handled.
    ChartShell().PostCommand(44546);
    return true;
}

bool CAWFLink::Validate()
{
    // A missing end port counts as zero connections.
    return Validate(GetSourcePort() ? GetSourcePort()->Connections().GetSize() : 0,
                    GetTargetPort() ? GetTargetPort()->Connections().GetSize() : 0, GetFromState(), GetToState());
}

bool CAWFLink::Validate(int atSource, int atTarget, CAWFState* from, CAWFState* to)
{
    // Returns true after recording the error when FindsError reports one; otherwise nothing is
    // added.
    if (FindsError(atSource, atTarget, IsDocumentMove(), from && to)) {
        AddError("Переход не имеет связи с состоянием");
        return true;
    }
    return false;
}

void CAWFLink::SaveToDB(const ado::_ConnectionPtr& connection)
{
    IElementChart* chart = ElementChart(GetModel());
    // Nothing is written when there is no chart or the chart gives no save context.
    if (const std::unique_ptr<ElementSaveContext> context = chart ? chart->ElementSave(connection) : nullptr)
        SaveToDB(*context);
}

void CAWFLink::SaveToDB(const ElementSaveContext& context)
{
    CAWFState* from = GetFromState();
    CAWFState* to = GetToState();
    // Undecided links and links missing either state write nothing, not even their actions.
    if (Kind() == kindUndecided || !from || !to)
        return;

    // What the row takes from the chart as it stands is worked out here each
    // time and left out of the link: an undo that gives the target back its
    // flag finds the link's own values.
    ChartMoveRow row;
    row.typeDoc = from->GetTypeDoc();
    row.state = from->GetState();
    row.newState = to->GetState();
    row.moveOptions = MoveOptions;
    row.nameTemplate = name_template;
    row.linkState = std::max(LinkState, 0);
    row.isPartialProc = isPartialProc;
    row.isConcurrent = isConcurrent;
    // The new document type is saved only when the target state generates a new operation;
    // otherwise 0 is written.
    row.newTypeDoc = to->GetGenNewOperate() != 0 ? NewTypeDoc : 0;
    row.formulaScript = TrimScript(FormulaScript);
    row.drawing = StoreElement(*this);
    // The returned move id ties each action row below to this move.
    const std::int32_t idMove = context.WriteMove(row);

    CODComponentSet actions;
    GetActions(actions);
    for (CODComponent* c : actions)
        static_cast<CAWFAction*>(c)->SaveToDB(context, row.typeDoc, row.state, context.grp, row.newState, idMove);
}

// ---------------------------------------------------------------- circular link

bool CAWFCircleLink::AcceptConnection(CODPortComponent* ownEnd, CODPortComponent* otherPort)
{
    // Accepts links, and states with no ellipse child; everything else is refused. The accepted
    // component is recorded for the port it joins.
    if (!CODLinkComponent::AcceptConnection(ownEnd, otherPort))
        return false;
    CODComponent* other = otherPort->GetOwner();
    if (!other)
        return false;
    if (dynamic_cast<CAWFState*>(other)) {
        for (int i = 0; i < other->GetChildCount(); ++i)
            if (CODComponent* c = other->GetChild(i); c && c->IsKindOf(RUNTIME_CLASS(CODEllipseComponent)))
                return false;
    } else if (!dynamic_cast<CAWFLink*>(other)) {
        return false;
    }
    if (ownEnd == GetSourcePort())
        SetAcceptedSource(other);
    else if (ownEnd == GetTargetPort())
        SetAcceptedTarget(other);
    return true;
}

bool CAWFCircleLink::Route()
{
    // Only a loop with both ends on one component is routed here; any other link is left unrouted
    // and reports success.
    CODComponent* source = GetSourceComponent();
    CODComponent* state = GetTargetComponent();
    if (source != state)
        return true;
    if (!state)
        return false;
    // The last polygon child is taken as the state's outline.
    CODComponent* polygon = nullptr;
    for (int i = 0; i < state->GetChildCount(); ++i)
        if (CODComponent* c = state->GetChild(i); c && c->IsKindOf(RUNTIME_CLASS(CODPolygonComponent)))
            polygon = c;

    // The ellipse is only a measure; it leaves the state on every way out.
    const CODRef<CODEllipseComponent> ellipse = MakeODRef<CODEllipseComponent>(CRect(-50, 20, 50, 120));
    struct Unhook {
        CODComponent* state;
        CODComponent* ellipse;
        ~Unhook() { state->RemoveChild(ellipse); }
    } unhook{state, ellipse.get()};
    state->AppendChild(ellipse.get());
    state->UpdateBounds(true);
    ellipse->ClearFilled();
    if (!polygon)
        return false;

    const CODRegion& circle = ellipse->GetRegion();
    const CODRegion& inside = polygon->GetRegion();
    if (circle.GetPolygonCount() == 0)
        return false;
    std::vector<CPoint> kept;
    // Keeps the ellipse outline points lying more than the hit tolerance of 10 outside the
    // polygon, leaving only the arc outside the state.
    for (const CPoint& p : circle.Polygon(0))
        if (!inside.HitTest(p, 10))
            kept.push_back(p);
    // Placed from the state's left edge and top as the state stands, scaled
    // as it is: a state that took another size keeps its loop against it.
    const CRect bounds = state->GetBounds();
    const CODTransform& scale = state->GetTransform();
    // Example: with bounds left 200, top 100 and scale 1, the point (-50, 60) maps to (200, 160)
    // and (50, 60) maps to (300, 160). At scale 2, (0, 60) maps to (300, 220).
    for (CPoint& p : kept)
        p = CPoint(bounds.left + static_cast<std::int32_t>(std::lround((p.x + 50) * scale.m_sx)),
                   bounds.top + static_cast<std::int32_t>(std::lround(p.y * scale.m_sy)));
    SetPoints(kept.data(), static_cast<int>(kept.size()));
    // The ends stay on the arc rather than at the port's centre inside the state.
    if (CODLineComponent* line = GetLine(); line && kept.size() >= 2) {
        line->SetVertex(0, kept.front());
        line->SetVertex(line->GetVertexCount() - 1, kept.back());
        line->UpdateBounds(false);
        UpdateBounds(false);
    }
    return true;
}
