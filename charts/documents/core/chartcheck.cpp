#include "charts/documents/core/diagrammodel.h"
#include "charts/shell/core/chartprogress.h"
#include "charts/shell/core/chartshell.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace tarnwick;

namespace {

const char* const kNoInitialState = "Отсутствует начальное состояние \"Введен\"";
const char* const kMixedMove = "Переход между состояниями разных типов документов не сохраняется в БД!";

} // namespace

namespace tarnwick {

// What the checks read of a chart's structure: its elements in component
// order and how its links join them, gathered in one walk over the
// components and their connections. That walk reads most of the chart's
// memory, and a large chart does not stay in the processor's caches, so the
// reading is kept with the model and taken again only when what it read has
// changed: the model's set of components, or any port's connections or the
// port a component is joined at. A move or a resize changes none of it. The
// elements' keys, kinds of move and error lists are read afresh by every
// check, from their check data, which lie side by side in one table
// (CAWFCheckData).
struct ChartScan {
    enum class Kind : std::uint8_t { State, Foreign, Link, Action };
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    struct Item {
        std::uint32_t index; // among the states, the links or the actions
        Kind kind;
        bool connected; // a state or action whose port has a connection
        bool reached;   // a state that a link joined at its port ends on
    };
    struct Link {
        CAWFLink* link;
        CAWFState* from;
        CAWFState* to;
        int atSource, atTarget; // connections at its two ends
        std::uint32_t firstAction, actionCount; // its actions in `actions`
    };
    // What the walk over the elements asks of a link, whichever kind of
    // link the check finds it to be.
    struct LinkCheck {
        std::uint32_t fromIndex, toIndex; // its states among the states, or kNone
        bool bothStates;                  // states at both ends
        bool findsIfMove, findsIfOther;   // what its connections tell as a move or as another link
    };

    explicit ChartScan(CODModel& model);
    bool IsCurrent(const CODModel& model) const;

    // The steps of the reading: the walk over the components, which gives
    // the states that links reach; the indexes of the links' states and
    // actions and the states' reached marks; the links grouped by their
    // states; the check's arrays sized.
    std::vector<const CAWFState*> ReadComponents(CODModel& model);
    void IndexLinks(std::vector<const CAWFState*>& reached);
    void GroupByEnds();
    void SizeFound();

    // The states, links and actions in component order, and their components.
    std::vector<Item> items;
    std::vector<CODComponent*> itemComponents;
    // The check data of the states, the links and the actions, by index.
    std::vector<CAWFCheckData*> stateData, linkData, actionData;
    CAWFCheckData* DataOf(const Item& item) const
    {
        switch (item.kind) {
        case Kind::State:
        case Kind::Foreign:
            return stateData[item.index];
        case Kind::Link:
            return linkData[item.index];
        case Kind::Action:
            break;
        }
        return actionData[item.index];
    }
    std::vector<Link> links; // the links in component order
    std::vector<LinkCheck> linkChecks;
    std::vector<CAWFAction*> actions;
    std::vector<std::uint32_t> actionIndexes; // of `actions` among the actions, or kNone
    std::vector<std::uint32_t> multiActionLinks; // the links with two actions or more
    // The links with states at both ends, as indexes into `links`, ordered
    // by their two states, so that links between the same states lie side
    // by side; each group of them starts at one of endsGroups, whose last
    // entry is the end of byEnds.
    std::vector<std::uint32_t> byEnds;
    std::vector<std::uint32_t> endsGroups;
    std::size_t stateCount = 0;
    std::size_t actionCount = 0;

    // What one check reads of the elements and finds, in arrays by index,
    // so that the check reads the check data kind by kind, works on compact
    // arrays, and then walks the elements once in component order. Sized once for the
    // chart and overwritten by every check.
    struct Found {
        std::vector<std::pair<std::int32_t, std::int32_t>> stateKeys; // document type and number
        std::vector<std::uint8_t> documentMove;                       // by link
        std::vector<std::uint32_t> duplicateStates;                   // others of the same key, by state
        std::vector<std::uint32_t> duplicateMoves;                    // other moves between its states, by link
        std::vector<std::uint8_t> actionMarked; // given a message by the comparison of its move's actions
        // The states ordered by their keys at the last check; checked and,
        // when the keys have changed, sorted again.
        std::vector<std::uint32_t> stateOrder;
    };
    mutable Found found;

    // What the reading was taken from.
    std::uint64_t componentsGeneration;
    std::uint64_t connectionGeneration;
};

ChartScan::ChartScan(CODModel& model)
    : componentsGeneration(model.GetComponentsGeneration()), connectionGeneration(od::ConnectionGeneration())
{
    std::vector<const CAWFState*> reached = ReadComponents(model);
    IndexLinks(reached);
    GroupByEnds();
    SizeFound();
}

std::vector<const CAWFState*> ChartScan::ReadComponents(CODModel& model)
{
    CODComponentSet& set = *model.GetComponents();
    const auto componentCount = static_cast<std::size_t>(set.GetSize());
    items.reserve(componentCount);
    itemComponents.reserve(componentCount);
    std::vector<const CAWFState*> reached;
    CODComponentSet linkActions;
    auto hasConnections = [](CODComponent* c) {
        CODPortComponent* port = c->GetPort();
        return port && !port->Connections().IsEmpty();
    };
    auto add = [this](CODComponent* c, CAWFBase* element, Kind kind, std::uint32_t index, bool connected) {
        items.push_back({index, kind, connected, false});
        itemComponents.push_back(c);
        (kind == Kind::Link ? linkData : kind == Kind::Action ? actionData : stateData).push_back(element->GetCheckData());
    };
    for (CODComponent* c : set) {
        if (auto* link = ElementCast<CAWFLink>(c)) {
            add(c, link, Kind::Link, static_cast<std::uint32_t>(links.size()), false);
            Link ends{link, link->GetFromState(), link->GetToState(), 0, 0,
                      static_cast<std::uint32_t>(actions.size()), 0};
            ends.atSource = link->GetSourcePort() ? link->GetSourcePort()->Connections().GetSize() : 0;
            ends.atTarget = link->GetTargetPort() ? link->GetTargetPort()->Connections().GetSize() : 0;
            // The link reaches its target state when it is joined at that state's port.
            if (CODPortComponent* port = ends.to ? ends.to->GetPort() : nullptr)
                for (CODPortComponent* end : {link->GetSourcePort(), link->GetTargetPort(), link->GetPort()})
                    if (end && end->IsConnectedTo(port)) {
                        reached.push_back(ends.to);
                        break;
                    }
            // Whether a link is a document move is read by each check; the
            // actions of every link are kept.
            linkActions.RemoveAll();
            link->GetActions(linkActions);
            for (CODComponent* a : linkActions)
                actions.push_back(static_cast<CAWFAction*>(a));
            ends.actionCount = static_cast<std::uint32_t>(actions.size()) - ends.firstAction;
            if (ends.actionCount > 1)
                multiActionLinks.push_back(static_cast<std::uint32_t>(links.size()));
            if (ends.from && ends.to)
                byEnds.push_back(static_cast<std::uint32_t>(links.size()));
            links.push_back(ends);
        } else if (auto* action = ElementCast<CAWFAction>(c)) {
            add(c, action, Kind::Action, static_cast<std::uint32_t>(actionCount++), hasConnections(action));
        } else if (auto* state = ElementCast<CAWFState>(c)) {
            add(c, state, ElementCast<CAWForeign>(c) ? Kind::Foreign : Kind::State,
                static_cast<std::uint32_t>(stateCount++), hasConnections(state));
        }
    }
    return reached;
}

void ChartScan::IndexLinks(std::vector<const CAWFState*>& reached)
{
    // The states and the actions by address, to find a link's states and
    // actions by index.
    std::vector<std::pair<const CODComponent*, std::uint32_t>> states, actionItems;
    states.reserve(stateCount);
    actionItems.reserve(actionCount);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == Kind::State || items[i].kind == Kind::Foreign)
            states.push_back({itemComponents[i], items[i].index});
        else if (items[i].kind == Kind::Action)
            actionItems.push_back({itemComponents[i], items[i].index});
    std::sort(states.begin(), states.end());
    std::sort(actionItems.begin(), actionItems.end());
    auto indexIn = [](const auto& sorted, const CODComponent* c) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair(c, std::uint32_t{0}));
        return it != sorted.end() && it->first == c ? it->second : kNone;
    };
    actionIndexes.reserve(actions.size());
    for (const CAWFAction* action : actions)
        actionIndexes.push_back(indexIn(actionItems, action));
    std::sort(reached.begin(), reached.end());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == Kind::State || items[i].kind == Kind::Foreign)
            items[i].reached = std::binary_search(
                reached.begin(), reached.end(),
                static_cast<const CAWFState*>(static_cast<CAWFState*>(itemComponents[i])));
    linkChecks.reserve(links.size());
    for (const Link& link : links) {
        const bool both = link.from && link.to;
        linkChecks.push_back({link.from ? indexIn(states, link.from) : kNone, link.to ? indexIn(states, link.to) : kNone,
                              both, CAWFLink::FindsError(link.atSource, link.atTarget, true, both),
                              CAWFLink::FindsError(link.atSource, link.atTarget, false, both)});
    }
}

void ChartScan::GroupByEnds()
{
    // Stable, so that the members of a group keep their component order.
    std::stable_sort(byEnds.begin(), byEnds.end(), [this](std::uint32_t a, std::uint32_t b) {
        return std::pair(links[a].from, links[a].to) < std::pair(links[b].from, links[b].to);
    });
    for (std::size_t i = 0; i < byEnds.size(); ++i)
        if (i == 0 || links[byEnds[i]].from != links[byEnds[i - 1]].from ||
            links[byEnds[i]].to != links[byEnds[i - 1]].to)
            endsGroups.push_back(static_cast<std::uint32_t>(i));
    endsGroups.push_back(static_cast<std::uint32_t>(byEnds.size()));
}

void ChartScan::SizeFound()
{
    found.stateKeys.resize(stateCount);
    found.documentMove.resize(links.size());
    found.duplicateStates.resize(stateCount);
    found.duplicateMoves.resize(links.size());
    found.actionMarked.resize(actionCount);
    found.stateOrder.resize(stateCount);
    for (std::uint32_t i = 0; i < stateCount; ++i)
        found.stateOrder[i] = i;
}

bool ChartScan::IsCurrent(const CODModel& model) const
{
    return componentsGeneration == model.GetComponentsGeneration() && connectionGeneration == od::ConnectionGeneration();
}

} // namespace tarnwick

const ChartScan& CTarnwickModel::CheckScan()
{
    if (!m_CheckScan || !m_CheckScan->IsCurrent(*this))
        m_CheckScan = std::make_shared<const ChartScan>(*this);
    return *m_CheckScan;
}

void CTarnwickModel::ClearErrors()
{
    const ChartScan& scan = CheckScan();
    for (const auto* data : {&scan.stateData, &scan.linkData, &scan.actionData})
        for (CAWFCheckData* element : *data)
            element->ClearErrors();
}

int CTarnwickModel::CountErrors()
{
    int count = 0;
    const ChartScan& scan = CheckScan();
    for (const ChartScan::Item& item : scan.items)
        count += static_cast<int>(scan.DataOf(item)->CountErrors());
    return count;
}

void CTarnwickModel::CheckDuplicateStates() { CheckAll({}, kDuplicateStates); }

void CTarnwickModel::CheckDuplicateMoves() { CheckAll({}, kDuplicateMoves); }

void CTarnwickModel::CheckDuplicateActions() { CheckAll({}, kDuplicateActions); }

void CTarnwickModel::CheckConnections() { CheckAll({}, kConnections); }

namespace {

// Checks one of the chart's own states. Without the initial state no answer
// lets the save pass, so nothing is asked; otherwise a state with messages
// asks whether to save anyway. The answer accepts unconnected states only:
// a duplicate found before still fails the check. beforeQuestion runs just
// before the question is asked. Gives whether the user accepted.
bool CheckOwnState(CAWFState* state, const ChartScan::Item& item, int ownStates, bool hasInitial,
                   const std::function<void()>& beforeQuestion)
{
    const std::size_t before = state->GetErrors().size();
    if (ownStates > 1)
        state->Validate(item.connected, item.reached);
    if (!hasInitial) {
        state->AddError(kNoInitialState);
        return false;
    }
    if (!state->HasErrors())
        return false;
    beforeQuestion();
    if (!ChartShell().AskYesNo("На диаграмме обнаружены несвязанные состояния или\n"
                               "остутсвует начальное состояние.Сохранять?"))
        return false;
    state->KeepErrors(before);
    return true;
}

} // namespace

namespace {

// One run of the integrity check over the chart's reading, in its steps:
// the keys read, the duplicates found among the states, the moves and each
// move's actions, then the walk in component order that writes the
// messages and counts them.
class CheckRun {
public:
    CheckRun(const ChartScan& scan, unsigned passes)
        : scan(scan), found(scan.found), items(scan.items), passes(passes), connections(passes & CTarnwickModel::kConnections)
    {
    }

    // The first walks, over the check data kind by kind: every list
    // emptied, every state's keys and every link's kind of move read.
    void ReadKeys()
    {
        const bool clear = passes & CTarnwickModel::kClearLists;
        for (std::size_t i = 0; i < scan.stateData.size(); ++i) {
            CAWFCheckData& element = *scan.stateData[i];
            if (clear)
                element.ClearErrors();
            found.stateKeys[i] = {element.GetTypeDoc(), element.GetState()};
        }
        for (std::size_t i = 0; i < scan.linkData.size(); ++i) {
            CAWFCheckData& element = *scan.linkData[i];
            if (clear)
                element.ClearErrors();
            found.documentMove[i] = element.IsDocumentMove();
        }
        for (std::size_t i = 0; clear && i < scan.actionData.size(); ++i)
            scan.actionData[i]->ClearErrors();
    }

    // Equal states: each member of a group of k gets the message k - 1
    // times. The order of the last check is taken again while the keys
    // still follow it.
    void FindDuplicateStates()
    {
        std::fill(found.duplicateStates.begin(), found.duplicateStates.end(), 0);
        if (!(passes & CTarnwickModel::kDuplicateStates))
            return;
        std::vector<std::uint32_t>& order = found.stateOrder;
        auto byKey = [this](std::uint32_t a, std::uint32_t b) { return found.stateKeys[a] < found.stateKeys[b]; };
        if (!std::is_sorted(order.begin(), order.end(), byKey))
            std::sort(order.begin(), order.end(), byKey);
        for (std::size_t first = 0, next = 0; first < order.size(); first = next) {
            for (next = first + 1; next < order.size() && found.stateKeys[order[next]] == found.stateKeys[order[first]];)
                ++next;
            for (std::size_t i = first; i < next; ++i)
                found.duplicateStates[order[i]] = static_cast<std::uint32_t>(next - first - 1);
        }
    }

    // Document moves between the same two states, k - 1 times each.
    void FindDuplicateMoves()
    {
        std::fill(found.duplicateMoves.begin(), found.duplicateMoves.end(), 0);
        const std::vector<std::uint32_t>& ends = scan.byEnds;
        for (std::size_t g = 0; (passes & CTarnwickModel::kDuplicateMoves) && g + 1 < scan.endsGroups.size(); ++g) {
            const std::uint32_t first = scan.endsGroups[g], next = scan.endsGroups[g + 1];
            std::uint32_t moves = 0;
            for (std::uint32_t i = first; i < next; ++i)
                moves += found.documentMove[ends[i]];
            if (moves > 1)
                for (std::uint32_t i = first; i < next; ++i)
                    if (found.documentMove[ends[i]])
                        found.duplicateMoves[ends[i]] = moves - 1;
        }
    }

    // The actions of each document move, compared pairwise; their lists
    // were emptied by the first walks.
    void CompareMoveActions()
    {
        std::fill(found.actionMarked.begin(), found.actionMarked.end(), 0);
        for (std::size_t m = 0; (passes & CTarnwickModel::kDuplicateActions) && m < scan.multiActionLinks.size(); ++m) {
            const std::uint32_t l = scan.multiActionLinks[m];
            const ChartScan::Link& link = scan.links[l];
            if (!found.documentMove[l])
                continue;
            CAWFAction* const* actions = scan.actions.data() + link.firstAction;
            for (std::size_t i = 0; i < link.actionCount; ++i)
                for (std::size_t j = 0; j < link.actionCount; ++j) {
                    CAWFAction* a = actions[i];
                    CAWFAction* b = actions[j];
                    if (i == j)
                        continue;
                    const char* message = a->GetActionId() == b->GetActionId() ? "Дублирование действия!"
                                          : a->GetOrder() == b->GetOrder() ? "Два действия имеют одинаковый приоритет!"
                                                                           : nullptr;
                    if (message) {
                        a->AddError(message);
                        if (std::uint32_t index = scan.actionIndexes[link.firstAction + i]; index != ChartScan::kNone)
                            found.actionMarked[index] = 1;
                    }
                }
        }
    }

    // The walk in component order: each element that has a message to get,
    // as the compact arrays tell, gets its duplicate messages, then what its
    // connections tell; its list is then complete and counted. The others
    // were emptied by the first walks and are left alone. Gives the count.
    int WriteMessages()
    {
        CountOwnStates();
        int count = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!IsTouched(items[i]))
                continue;
            if (marked <= i) {
                WriteDuplicates(i);
                marked = i + 1;
            }
            if (connections)
                ValidateConnections(i);
            count += static_cast<int>(scan.DataOf(items[i])->CountErrors());
        }
        return count;
    }

private:
    // How many of the chart's own states there are (counted up to two) and
    // whether the initial state is among them.
    void CountOwnStates()
    {
        for (const ChartScan::Item& item : items) {
            if (item.kind != ChartScan::Kind::State)
                continue;
            ++ownStates;
            if (found.stateKeys[item.index].second == 1)
                hasInitial = true;
            if (hasInitial && ownStates >= 2)
                break;
        }
    }

    std::uint32_t DuplicatesOf(const ChartScan::Item& item) const
    {
        switch (item.kind) {
        case ChartScan::Kind::State:
        case ChartScan::Kind::Foreign:
            return found.duplicateStates[item.index];
        case ChartScan::Kind::Link:
            return found.duplicateMoves[item.index];
        case ChartScan::Kind::Action:
            break;
        }
        return 0;
    }

    void WriteDuplicates(std::size_t i) const
    {
        if (const std::uint32_t k = DuplicatesOf(items[i]))
            for (std::uint32_t n = 0; n < k; ++n)
                scan.DataOf(items[i])->AddError(items[i].kind == ChartScan::Kind::Link ? "Дублирование перехода!"
                                                                                       : "Дублирование состояний!");
    }

    std::int32_t TypeDocOf(CAWFState* state, std::uint32_t index) const
    {
        return index != ChartScan::kNone ? found.stateKeys[index].first : state->GetTypeDoc();
    }

    bool IsMixedMove(std::uint32_t index) const
    {
        const ChartScan::LinkCheck& link = scan.linkChecks[index];
        return found.documentMove[index] && link.bothStates &&
               TypeDocOf(scan.links[index].from, link.fromIndex) != TypeDocOf(scan.links[index].to, link.toIndex);
    }

    // Whether the element gets a message in this run, or (its list not
    // emptied) holds one from an earlier pass.
    bool IsTouched(const ChartScan::Item& item) const
    {
        if (DuplicatesOf(item) != 0 || (!(passes & CTarnwickModel::kClearLists) && scan.DataOf(item)->HasErrors()))
            return true;
        if (!connections)
            return item.kind == ChartScan::Kind::Action && found.actionMarked[item.index];
        const auto stateFinds = [&] {
            return CAWFState::FindsError(item.connected, item.reached,
                                         static_cast<std::int16_t>(found.stateKeys[item.index].second));
        };
        switch (item.kind) {
        case ChartScan::Kind::Link: {
            const ChartScan::LinkCheck& link = scan.linkChecks[item.index];
            return (found.documentMove[item.index] ? link.findsIfMove : link.findsIfOther) || IsMixedMove(item.index);
        }
        case ChartScan::Kind::Action:
            return !item.connected || found.actionMarked[item.index];
        case ChartScan::Kind::Foreign:
            return stateFinds();
        case ChartScan::Kind::State:
            return !accepted && (!hasInitial || (ownStates > 1 && stateFinds()));
        }
        return false;
    }

    void ValidateConnections(std::size_t i)
    {
        const ChartScan::Item& item = items[i];
        CODComponent* component = scan.itemComponents[i];
        switch (item.kind) {
        case ChartScan::Kind::Link: {
            const ChartScan::Link& link = scan.links[item.index];
            link.link->Validate(link.atSource, link.atTarget, link.from, link.to);
            // Its row keeps the source's document type only: loaded again, it
            // would end on the source type's state of the same number.
            if (IsMixedMove(item.index))
                link.link->AddError(kMixedMove);
            break;
        }
        case ChartScan::Kind::Action:
            static_cast<CAWFAction*>(component)->Validate(item.connected);
            break;
        case ChartScan::Kind::Foreign:
            static_cast<CAWFState*>(component)->Validate(item.connected, item.reached);
            break;
        case ChartScan::Kind::State:
            // The question finds every duplicate marked.
            if (!accepted)
                accepted = CheckOwnState(static_cast<CAWFState*>(component), item, ownStates, hasInitial, [this] {
                    for (; marked < items.size(); ++marked)
                        WriteDuplicates(marked);
                });
            break;
        }
    }

    const ChartScan& scan;
    ChartScan::Found& found;
    const std::vector<ChartScan::Item>& items;
    const unsigned passes;
    const bool connections;
    int ownStates = 0;
    bool hasInitial = false;
    bool accepted = false;  // the user let unconnected states be saved
    std::size_t marked = 0; // the elements before it have their duplicate messages
};

} // namespace

int CTarnwickModel::CheckAll(const std::function<void()>& step, unsigned passes)
{
    auto stepDone = [&step] {
        if (step)
            step();
    };
    CheckRun run(CheckScan(), passes);
    run.ReadKeys();
    run.FindDuplicateStates();
    stepDone();
    run.FindDuplicateMoves();
    stepDone();
    stepDone();
    run.CompareMoveActions();
    stepDone();
    stepDone();
    const int count = run.WriteMessages();
    stepDone();
    return count;
}

namespace tarnwick {

bool CheckChart(CTarnwickModel& model, bool report)
{
    IChartProgress& progress = ChartProgress();
    progress.BeginProgress("Проверка диаграммы...", 0, 60);
    const long count = model.CheckAll([&progress] { progress.StepProgress(); });
    progress.EndProgress();
    if (count != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "При проверке целостности диаграммы\nобнаружено %ld ошибок!", count);
        ChartShell().Message(text, "", ChartIcon::Exclamation);
        return false;
    }
    if (report)
        ChartShell().Message("Логических противоречий не обнаружено", "", ChartIcon::Information);
    return true;
}

} // namespace tarnwick
