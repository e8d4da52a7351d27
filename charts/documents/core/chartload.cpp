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
    state.GenNewOperate = row.genNewOperate;
    state.isHoleProcess = row.isHoleProcess;
    state.isPrevStateHole = row.isPrevStateHole;
    state.isTakePrevState = row.isTakePrevState;
    state.Comment = row.comment;
}

// The actions and the parent state a state's row names.
void SetStateReferences(CAWFState& state, const ChartStateRow& row)
{
    state.DataAction = row.dataAction;
    state.DataActionI = row.dataActionI;
    state.idParentState = row.idParentState;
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
    m_nKey = key;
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

void CTarnwickModel::BuildFromDB(bool fromSymbols, const std::function<void()>& step)
{
    ChartStore store(ChartShell().Connection());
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
            m_NameCache->stateNames = store.ReadStateNames(Grp);
        } catch (const ado::_com_error&) {
            // Each state's own look-up then reports what fails.
        }
    }
    std::vector<std::string> skipped, unreadable;
    // The rows are counted as they are read: what the chart is built from is
    // what its save expects to find.
    ChartRowsVersion version;
    store.ReadDocTypeRows(GetKey(), version);

    store.ReadStateRows(GetKey(), !fromSymbols, version, [&](ChartStateRow& row) {
        std::int32_t typeDoc = row.typeDoc;
        std::int16_t stateNo = row.state;
        if (CAWFState* known = fromSymbols && typeDoc != -1 ? FindState(typeDoc, stateNo) : nullptr) {
            if (known->GenNewOperate != row.genNewOperate || known->isHoleProcess != row.isHoleProcess ||
                known->isPrevStateHole != row.isPrevStateHole || known->isTakePrevState != row.isTakePrevState)
                SetStateFlags(*known, row);
            SetStateReferences(*known, row);
            return;
        }
        std::string stateName = "State";
        if (typeDoc == -1 && Grp != -1 && Type != -1) {
            if (!CreateStatePrompt().ChooseState(Grp, GetKey(), *this, stateNo, stateName)) {
                m_KeptStateIds.push_back(row.idState);
                skipped.push_back("состояние без типа документа (" + idText("idState", row.idState) + ")");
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
        if (!readDrawing(state, row.drawing, unreadable,
                         "состояние " + std::to_string(stateNo) + " (" + idText("idState", row.idState) + ")", docType,
                         static_cast<std::int16_t>(-1))) {
            LoadChartSymbol(*state, IDR_SYMBOL_STATE);
            state->AdjustShape(row.genNewOperate != 0);
            state->SetData(stateNo, row.genNewOperate != 0 ? std::string() : docName, label + stateName, docName);
            m_NewComponents.Add(state.get());
        }
        state->RowId = row.idState;
        SetStateReferences(*state, row);
        SetStateFlags(*state, row);
        RemoveDanglingConnections(state.get());
        AppendComponent(state.get());
    });
    if (step)
        step();

    // Look-ups by key, each giving what FindState and FindMove give (the
    // first match in component order), without a walk of the chart per row.
    std::map<std::pair<std::int32_t, std::int32_t>, CAWFState*> statesByKey;
    for (CODComponent* c : *GetComponents())
        if (auto* s = dynamic_cast<CAWFState*>(c))
            statesByKey.emplace(std::make_pair(s->GetTypeDoc(), static_cast<std::int32_t>(s->GetState())), s);
    auto findState = [&](std::int32_t typeDoc, std::int32_t number) -> CAWFState* {
        auto it = statesByKey.find({typeDoc, number});
        return it == statesByKey.end() ? nullptr : it->second;
    };

    store.ReadMoveRows(GetKey(), !fromSymbols, version, [&](ChartMoveRow& row) {
        const std::int32_t typeDoc = row.typeDoc;
        const std::int32_t stateNo = row.state;
        const std::int32_t newState = row.newState;
        CAWFState* from = findState(typeDoc, stateNo);
        CAWFState* to = findState(typeDoc, newState);
        if (!from || !to) {
            m_KeptMoveIds.push_back(row.idMove);
            skipped.push_back("переход " + std::to_string(stateNo) + " -> " + std::to_string(newState) +
                              ": нет состояния (" + idText("idMove", row.idMove) + ")");
            return;
        }
        CAWFLink* known = fromSymbols ? FindMove(typeDoc, stateNo, row.newTypeDoc, newState) : nullptr;
        const std::string what = "переход " + std::to_string(stateNo) + " -> " + std::to_string(newState) + " (" +
                                 idText("idMove", row.idMove) + ")";
        CODRef<CAWFLink> made;
        bool drawn = false;
        if (known) {
        } else if (from == to) {
            CODRef<CAWFCircleLink> loop = MakeODRef<CAWFCircleLink>();
            drawn = readDrawing(loop, row.drawing, unreadable, what);
            made = loop;
        } else {
            made = MakeODRef<CAWFLink>();
            drawn = readDrawing(made, row.drawing, unreadable, what);
        }
        CAWFLink* raw = known ? known : made.get();
        if (!drawn && !known) {
            raw->SetupLink(from->GetPort(), to->GetPort());
            if (auto* loop = dynamic_cast<CAWFCircleLink*>(raw))
                loop->Route();
            m_NewComponents.Add(raw);
        }
        raw->MoveOptions = row.moveOptions;
        raw->name_template = row.nameTemplate;
        raw->LinkState = row.linkState;
        raw->isPartialProc = row.isPartialProc;
        raw->isConcurrent = row.isConcurrent;
        raw->NewTypeDoc = row.newTypeDoc;
        raw->FormulaScript = row.formulaScript;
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
    });
    if (step)
        step();

    std::map<std::array<std::int32_t, 4>, CAWFLink*> movesByKey;
    for (const DocumentMove& move : documentMoves())
        movesByKey.emplace(std::array<std::int32_t, 4>{move.from->GetTypeDoc(), move.from->GetState(),
                                                       move.to->GetTypeDoc(), move.to->GetState()},
                           move.link);

    store.ReadActionRows(GetKey(), !fromSymbols, version, [&](ChartActionRow& row) {
        const std::int32_t actionNo = row.action;
        const std::int32_t typeAction = row.typeAction;
        const std::int32_t order = row.order;
        const auto move = movesByKey.find({row.typeDoc, row.state, row.typeDoc, row.newState});
        if (fromSymbols) {
            if (move == movesByKey.end()) {
                m_KeptActionIds.push_back(row.idAction);
                skipped.push_back("действие " + std::to_string(actionNo) + ": нет перехода " +
                                  std::to_string(row.state) + " -> " + std::to_string(row.newState) + " (" +
                                  idText("idAction", row.idAction) + ")");
                return;
            }
            if (CAWFAction* known = move->second->FindAction(actionNo)) {
                if (known->Order != static_cast<std::uint16_t>(order) || known->TypeAction != typeAction) {
                    known->Order = static_cast<std::uint16_t>(order);
                    known->TypeAction = typeAction;
                    known->FormatOrderLabel();
                }
                return;
            }
        }

        CODRef<CAWFAction> action = MakeODRef<CAWFAction>();
        if (!readDrawing(action, row.drawing, unreadable,
                         "действие " + std::to_string(actionNo) + " (" + idText("idAction", row.idAction) + ")")) {
            LoadChartSymbol(*action, IDR_SYMBOL_ACTION);
            action->SetActionName(actionNo, GetNameAction(actionNo), typeAction, static_cast<std::uint16_t>(order));
            m_NewComponents.Add(action.get());
        }
        CODRef<CAWFLink> tie = MakeODRef<CAWFLink>();
        if (move != movesByKey.end())
            tie->SetupLink(move->second->GetPort(), action->GetPort());
        m_NewComponents.Add(tie.get());
        AppendComponent(action.get());
        AppendComponent(tie.get());
    });
    if (step)
        step();
    m_RowsVersion = version;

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

    if (!skipped.empty() || !unreadable.empty()) {
        std::string text;
        if (!skipped.empty()) {
            text = "Строки БД, не помещенные на диаграмму (при сохранении они останутся в БД без изменений):";
            for (const std::string& line : skipped)
                text += "\n" + line;
        }
        if (!unreadable.empty()) {
            text += std::string(text.empty() ? "" : "\n") +
                    "Не удалось прочитать сохраненный рисунок; элемент нарисован заново:";
            for (const std::string& line : unreadable)
                text += "\n" + line;
        }
        ChartShell().Message(text, "", ChartIcon::Exclamation);
    }
}
