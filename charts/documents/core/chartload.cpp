#include "charts/documents/core/diagrammodel.h"

#include "charts/documents/core/chartstore.h"
#include "charts/elements/core/chartsymbols.h"
#include "charts/shell/core/chartprogress.h"
#include "charts/shell/core/chartshell.h"
#include "diagram/odref.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

using namespace tarnwick;

namespace {

// Reads a stored drawing into an element; a drawing that cannot be read is
// noted with its element, and the element is thrown away whole rather than
// shown half read: a new one is made, to be drawn from its symbol.
template <class T, class... A>
bool readDrawing(CODRef<T>& element, const std::optional<std::vector<std::uint8_t>>& drawing,
                 std::vector<std::string>& unreadable, const std::string& what, A&&... args)
{
    // An empty array is a row without a drawing, not a broken one.
    if (!drawing || drawing->empty())
        return false;
    try {
        LoadElement(*element, *drawing);
        return true;
    } catch (const CException& e) {
        unreadable.push_back(what + ": " + e.what());
        element = MakeODRef<T>(std::forward<A>(args)...);
        return false;
    }
}

std::string idText(const char* column, std::int32_t id)
{
    return std::string(column) + " " + std::to_string(id);
}

// A state's flags and comment as its row holds them.
void SetStateFlags(CAWFState& state, const ChartStateRow& row)
{
    state.SetGenNewOperate(row.genNewOperate);
    state.SetIsHoleProcess(row.isHoleProcess);
    state.SetIsPrevStateHole(row.isPrevStateHole);
    state.SetIsTakePrevState(row.isTakePrevState);
    state.SetComment(row.comment);
}

// The actions and the parent state a state's row names.
void SetStateReferences(CAWFState& state, const ChartStateRow& row)
{
    state.SetDataAction(row.dataAction);
    state.SetDataActionI(row.dataActionI);
    state.SetIdParentState(row.idParentState);
}

// A move's values as its row holds them.
void SetMoveValues(CAWFLink& link, const ChartMoveRow& row)
{
    link.SetMoveOptions(row.moveOptions);
    link.SetNameTemplate(row.nameTemplate);
    link.SetLinkState(row.linkState);
    link.SetIsPartialProc(row.isPartialProc);
    link.SetIsConcurrent(row.isConcurrent);
    link.SetNewTypeDoc(row.newTypeDoc);
    link.SetFormulaScript(row.formulaScript);
}

// The reload's own action takes the order and the kind its row gives.
void UpdateActionOrder(CAWFAction& action, const ChartActionRow& row)
{
    const auto order = static_cast<std::uint16_t>(row.order);
    if (action.GetOrder() == order && action.GetTypeAction() == row.typeAction)
        return;
    action.SetOrder(order);
    action.SetTypeAction(row.typeAction);
    action.FormatOrderLabel();
}

} // namespace

bool CTarnwickModel::LoadFromDB(std::int32_t key, bool build)
{
    CDiagramModel::LoadFromDB(key, build);
    std::int16_t grp = -1, type = -1;
    // Without a connection the chart has no operation; only a build needs one.
    if (ado::_ConnectionPtr connection = ChartShell().Connection()) {
        try {
            if (const auto operation = ChartStore(connection).ReadOperation(key)) {
                grp = operation->first;
                type = operation->second;
            }
        } catch (const ado::_com_error& e) {
            ShowChartComError(e);
            return false;
        }
    }
    Grp = grp;
    Type = type;
    SetKey(key);
    if (!build)
        return true;
    ado::_ConnectionPtr connection = ChartShell().Connection();
    if (!connection || connection->GetState() != ado::adStateOpen)
        return false;

    bool result = true;
    IChartProgress& progress = ChartProgress();
    progress.BeginProgress("Загрузка диаграммы...", 0, 30);
    try {
        progress.StepProgress();
        BuildFromDB();
        progress.StepProgress();
        progress.StepProgress();
    } catch (const ado::_com_error& e) {
        // One box: the cause goes under the load's own text.
        result = false;
        std::string cause = e.Description().str();
        if (cause.empty())
            cause = e.ErrorMessage();
        ChartShell().Message("Ошибка загрузки графической компоненты Диаграммы\n" + cause, "",
                             ChartIcon::Stop);
    } catch (...) {
        result = false;
        ChartShell().Message("Ошибка загрузки графической компоненты Диаграммы", "", ChartIcon::Stop);
    }
    progress.EndProgress();
    try {
        if (result && !HasConsistentStates()) {
            result = false;
            ChartShell().Message("Диаграмма не соответствует настройке документооборота в БД!\n"
                                 "Рекомендуется обновить диаграмму!",
                                 "", ChartIcon::None);
        }
    } catch (const ado::_com_error& e) {
        result = false;
        ShowChartComError(e);
    }
    ShowIsolatedStates(m_bIsolatedShown != 0);
    return result;
}

// What one build reads and gathers as it goes: the rows are counted as
// they are read (what the chart is built from is what its save expects to
// find), and the rows it leaves off or whose drawing it cannot read are
// reported at the end.
struct CTarnwickModel::ChartBuild {
    ChartStore store;
    bool fromSymbols;
    ChartRowsVersion version;
    std::vector<std::string> skipped;
    std::vector<std::string> unreadable;
};

void CTarnwickModel::BuildFromDB(bool fromSymbols, const std::function<void()>& step)
{
    ChartBuild build{ChartStore(ChartShell().Connection()), fromSymbols, {}, {}, {}};
    m_KeptStateIds.clear();
    m_KeptMoveIds.clear();
    m_KeptActionIds.clear();
    // The catalogue's names are read once for the whole build, not once per row.
    struct NameCacheScope {
        CTarnwickModel& model;
        ~NameCacheScope() { model.m_NameCache.reset(); }
    } nameCacheScope{*this};
    m_NameCache.emplace();
    if (Grp != -1) {
        try {
            m_NameCache->stateNames = build.store.ReadStateNames(Grp);
        } catch (const ado::_com_error&) {
            // Each state's own look-up then reports what fails.
        }
    }
    build.store.ReadDocTypeRows(GetKey(), build.version);
    BuildStates(build);
    if (step)
        step();
    BuildMoves(build);
    if (step)
        step();
    BuildActions(build);
    if (step)
        step();
    FinishBuild(build);
}

void CTarnwickModel::BuildStates(ChartBuild& build)
{
    build.store.ReadStateRows(GetKey(), !build.fromSymbols, build.version, [&](ChartStateRow& row) {
        CAWFState* known = build.fromSymbols && row.typeDoc != -1 ? FindState(row.typeDoc, row.state) : nullptr;
        if (!known) {
            AddStateFromRow(build, row);
            return;
        }
        if (known->GetGenNewOperate() != row.genNewOperate || known->GetIsHoleProcess() != row.isHoleProcess ||
            known->GetIsPrevStateHole() != row.isPrevStateHole || known->GetIsTakePrevState() != row.isTakePrevState)
            SetStateFlags(*known, row);
        SetStateReferences(*known, row);
    });
}

// A state the chart does not show yet: its stored drawing, or a new symbol
// (asking which state it is when its row names no document type).
void CTarnwickModel::AddStateFromRow(ChartBuild& build, const ChartStateRow& row)
{
    std::int32_t typeDoc = row.typeDoc;
    std::int16_t stateNo = row.state;
    std::string stateName = "State";
    if (typeDoc == -1 && Grp != -1 && Type != -1) {
        if (!CreateStatePrompt().ChooseState(Grp, GetKey(), *this, stateNo, stateName)) {
            m_KeptStateIds.push_back(row.idState);
            build.skipped.push_back("состояние без типа документа (" + idText("idState", row.idState) + ")");
            return;
        }
        typeDoc = GetKey();
    } else if (typeDoc != -1) {
        stateName = GetNameState(stateNo);
    }
    const std::string docName = GetNameDoc(typeDoc);
    char label[32];
    std::snprintf(label, sizeof label, "%d:", static_cast<int>(stateNo));
    CAWFDocumentType* docType = GetDocType(typeDoc, docName);

    CODRef<CAWFState> state = MakeODRef<CAWFState>(docType, std::int16_t{-1});
    if (!readDrawing(state, row.drawing, build.unreadable,
                     "состояние " + std::to_string(stateNo) + " (" + idText("idState", row.idState) + ")", docType,
                     static_cast<std::int16_t>(-1))) {
        LoadChartSymbol(*state, IDR_SYMBOL_STATE);
        state->AdjustShape(row.genNewOperate != 0);
        state->SetData(stateNo, row.genNewOperate != 0 ? std::string() : docName, label + stateName, docName);
        m_NewComponents.Add(state.get());
    }
    state->SetRowId(row.idState);
    SetStateReferences(*state, row);
    SetStateFlags(*state, row);
    RemoveDanglingConnections(state.get());
    AppendComponent(state.get());
}

void CTarnwickModel::BuildMoves(ChartBuild& build)
{
    // Look-ups by key, each giving what FindState gives (the first match in
    // component order), without a walk of the chart per row.
    std::map<std::pair<std::int32_t, std::int32_t>, CAWFState*> statesByKey;
    for (CODComponent* c : *GetComponents())
        if (auto* s = dynamic_cast<CAWFState*>(c))
            statesByKey.emplace(std::make_pair(s->GetTypeDoc(), static_cast<std::int32_t>(s->GetState())), s);
    auto findState = [&](std::int32_t typeDoc, std::int32_t number) -> CAWFState* {
        auto it = statesByKey.find({typeDoc, number});
        return it == statesByKey.end() ? nullptr : it->second;
    };

    build.store.ReadMoveRows(GetKey(), !build.fromSymbols, build.version, [&](ChartMoveRow& row) {
        CAWFState* from = findState(row.typeDoc, row.state);
        CAWFState* to = findState(row.typeDoc, row.newState);
        if (from && to) {
            AddMoveFromRow(build, row, from, to);
            return;
        }
        m_KeptMoveIds.push_back(row.idMove);
        build.skipped.push_back("переход " + std::to_string(row.state) + " -> " + std::to_string(row.newState) +
                                ": нет состояния (" + idText("idMove", row.idMove) + ")");
    });
}

// A move between two states of the chart: the reload's own link where the
// chart has it, else its stored drawing joined to the states again, else a
// new link between them.
void CTarnwickModel::AddMoveFromRow(ChartBuild& build, const ChartMoveRow& row, CAWFState* from, CAWFState* to)
{
    CAWFLink* known = build.fromSymbols ? FindMove(row.typeDoc, row.state, row.newTypeDoc, row.newState) : nullptr;
    const std::string what = "переход " + std::to_string(row.state) + " -> " + std::to_string(row.newState) + " (" +
                             idText("idMove", row.idMove) + ")";
    CODRef<CAWFLink> made;
    bool drawn = false;
    if (known) {
    } else if (from == to) {
        CODRef<CAWFCircleLink> loop = MakeODRef<CAWFCircleLink>();
        drawn = readDrawing(loop, row.drawing, build.unreadable, what);
        made = loop;
    } else {
        made = MakeODRef<CAWFLink>();
        drawn = readDrawing(made, row.drawing, build.unreadable, what);
    }
    CAWFLink* raw = known ? known : made.get();
    if (!drawn && !known) {
        raw->SetupLink(from->GetPort(), to->GetPort());
        if (auto* loop = dynamic_cast<CAWFCircleLink*>(raw))
            loop->Route();
        m_NewComponents.Add(raw);
    }
    SetMoveValues(*raw, row);
    if (drawn) {
        RemoveDanglingConnections(raw);
        raw->ConnectSource(from->GetPort());
        raw->ConnectTarget(to->GetPort());
        // Joining the ends again puts them on the port: a loop is laid
        // again from its state.
        if (auto* loop = dynamic_cast<CAWFCircleLink*>(raw))
            loop->Route();
    }
    if (!known)
        AppendComponent(raw);
}

void CTarnwickModel::BuildActions(ChartBuild& build)
{
    // The moves by their ends' keys, as FindMove finds them.
    std::map<std::array<std::int32_t, 4>, CAWFLink*> movesByKey;
    for (const DocumentMove& move : documentMoves())
        movesByKey.emplace(std::array<std::int32_t, 4>{move.from->GetTypeDoc(), move.from->GetState(),
                                                       move.to->GetTypeDoc(), move.to->GetState()},
                           move.link);

    build.store.ReadActionRows(GetKey(), !build.fromSymbols, build.version, [&](ChartActionRow& row) {
        const auto found = movesByKey.find({row.typeDoc, row.state, row.typeDoc, row.newState});
        CAWFLink* move = found == movesByKey.end() ? nullptr : found->second;
        if (!build.fromSymbols) {
            AddActionFromRow(build, row, move);
        } else if (!move) {
            m_KeptActionIds.push_back(row.idAction);
            build.skipped.push_back("действие " + std::to_string(row.action) + ": нет перехода " +
                                    std::to_string(row.state) + " -> " + std::to_string(row.newState) + " (" +
                                    idText("idAction", row.idAction) + ")");
        } else if (CAWFAction* known = move->FindAction(row.action)) {
            UpdateActionOrder(*known, row);
        } else {
            AddActionFromRow(build, row, move);
        }
    });
}

// An action and the link that ties it to its move (to nothing without one).
void CTarnwickModel::AddActionFromRow(ChartBuild& build, const ChartActionRow& row, CAWFLink* move)
{
    CODRef<CAWFAction> action = MakeODRef<CAWFAction>();
    if (!readDrawing(action, row.drawing, build.unreadable,
                     "действие " + std::to_string(row.action) + " (" + idText("idAction", row.idAction) + ")")) {
        LoadChartSymbol(*action, IDR_SYMBOL_ACTION);
        action->SetActionName(row.action, GetNameAction(row.action), row.typeAction,
                              static_cast<std::uint16_t>(row.order));
        m_NewComponents.Add(action.get());
    }
    CODRef<CAWFLink> tie = MakeODRef<CAWFLink>();
    if (move)
        tie->SetupLink(move->GetPort(), action->GetPort());
    m_NewComponents.Add(tie.get());
    AppendComponent(action.get());
    AppendComponent(tie.get());
}

// The rows' version is kept for the save, the new components are laid out,
// and what the build left off or could not read is shown in one box.
void CTarnwickModel::FinishBuild(ChartBuild& build)
{
    m_RowsVersion = build.version;
    LayOutNewComponents();
    if (build.skipped.empty() && build.unreadable.empty())
        return;
    std::string text;
    if (!build.skipped.empty()) {
        text = "Строки БД, не помещенные на диаграмму (при сохранении они останутся в БД без изменений):";
        for (const std::string& line : build.skipped)
            text += "\n" + line;
    }
    if (!build.unreadable.empty()) {
        text += std::string(text.empty() ? "" : "\n") +
                "Не удалось прочитать сохраненный рисунок; элемент нарисован заново:";
        for (const std::string& line : build.unreadable)
            text += "\n" + line;
    }
    ChartShell().Message(text, "", ChartIcon::Exclamation);
}

// The symbols without a stored drawing in a cascade; of two new straight
// links that join the same two components in opposite ways, both are bent.
void CTarnwickModel::LayOutNewComponents()
{
    // Later links that run the other way between the same two components,
    // found by their ends rather than by comparing every pair.
    std::map<std::pair<CODComponent*, CODComponent*>, std::vector<int>> linksByEnds;
    for (int i = 0; i < m_NewComponents.GetSize(); ++i)
        if (auto* link = dynamic_cast<CODLinkComponent*>(m_NewComponents.GetAt(i)))
            linksByEnds[{link->GetSourceComponent(), link->GetTargetComponent()}].push_back(i);
    CPoint at(0, 0);
    for (int i = 0; i < m_NewComponents.GetSize(); ++i) {
        CODComponent* c = m_NewComponents.GetAt(i);
        auto* first = dynamic_cast<CODLinkComponent*>(c);
        if (!first) {
            c->MoveTo(at.x, at.y);
            // A state takes its loop along.
            c->OnSymbolChanged();
            at.Offset(50, 50);
            continue;
        }
        auto opposite = linksByEnds.find({first->GetTargetComponent(), first->GetSourceComponent()});
        if (opposite == linksByEnds.end())
            continue;
        for (int j : opposite->second) {
            auto* second = static_cast<CODLinkComponent*>(m_NewComponents.GetAt(j));
            if (j <= i || first->GetPointCount() != 2 || second->GetPointCount() != 2)
                continue;
            const CPoint p0 = second->GetPoint(0);
            const CPoint p1 = second->GetPoint(1);
            const std::int32_t h = std::abs(p1.x - p0.x) / 2;
            // The first link runs the other way: the same bent line, from its own source.
            const CPoint bentFirst[3] = {p1, CPoint(p0.x + h, p1.y + 20), p0};
            const CPoint bentSecond[3] = {p0, CPoint(p0.x - h, p1.y - 20), p1};
            first->SetPoints(bentFirst, 3);
            second->SetPoints(bentSecond, 3);
            UpdateComponent(first);
            UpdateComponent(second);
        }
    }
}
