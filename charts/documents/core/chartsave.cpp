#include "charts/documents/core/chartsave.h"

#include "charts/documents/core/chartstore.h"
#include "charts/documents/core/diagrammodel.h"
#include "charts/shell/core/chartprogress.h"
#include "charts/shell/core/chartshell.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

using namespace tarnwick;

CAWFState* CTarnwickModel::FindState(int typeDoc, int state)
{
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* s = dynamic_cast<CAWFState*>(components->GetAt(i));
            s && s->GetState() == state && s->GetTypeDoc() == typeDoc)
            return s;
    return nullptr;
}

CAWFLink* CTarnwickModel::FindMove(int fromTypeDoc, int fromState, int toTypeDoc, int toState)
{
    for (const DocumentMove& move : documentMoves())
        if (move.from->GetState() == fromState && move.from->GetTypeDoc() == fromTypeDoc &&
            move.to->GetState() == toState && move.to->GetTypeDoc() == toTypeDoc)
            return move.link;
    return nullptr;
}

void CTarnwickModel::DeleteArchive(const ado::_ConnectionPtr& connection, int grp, int typeDoc)
{
    ChartStore(connection).DeleteArchive(grp, typeDoc);
}

void CTarnwickModel::DeleteStaleMoves(const ado::_ConnectionPtr& connection)
{
    // The keys of the chart's rows as they stand. Only the chart's own rows
    // are deleted below, so the moves of other document types need not be
    // looked up.
    const ChartSaveRows rows(connection, GetKey(), false);
    std::vector<std::int32_t> moveIds, actionIds;
    for (const DocumentMove& move : documentMoves()) {
        ChartSaveRows::Key key = {move.from->GetTypeDoc(), Grp, Type, move.from->GetState(), Grp,
                                  move.to->GetState()};
        const ChartSaveRows::Row* row = rows.Covers(key) ? rows.Find(ChartTable::Move, key) : nullptr;
        if (!row)
            continue;
        moveIds.push_back(row->id);
        CODComponentSet actions;
        move.link->GetActions(actions);
        key.push_back(0);
        for (CODComponent* c : actions) {
            key.back() = static_cast<CAWFAction*>(c)->GetActionId();
            if (const ChartSaveRows::Row* action = rows.Find(ChartTable::Action, key))
                actionIds.push_back(action->id);
        }
    }
    // Moves and actions the last load could not place stay, and so do the
    // kept moves' actions.
    ChartStore(connection).DeleteMovesExcept(GetKey(), moveIds, m_KeptMoveIds, actionIds, m_KeptActionIds);
}

namespace {

// A failed save rolls back what it began. A commit that failed has ended
// its transaction rolled back already. A transaction that never began
// cannot be rolled back either: the user hears so as of any rollback that
// fails.
void RollBackAfterFailure(std::optional<ado::Transaction>& transaction)
{
    if (transaction && !transaction->IsActive())
        return;
    if (transaction) {
        try {
            transaction->Rollback();
            return;
        } catch (const ado::_com_error&) {
        }
    }
    ChartShell().Message("Не удалось откатить транзакцию при обработке исключения при сохранении модели в БД!", "",
                         ChartIcon::None);
}

} // namespace

bool CTarnwickModel::SaveToDB()
{
    if (Grp == -1)
        return false;
    if (m_bIncomplete) {
        // own wording
        ChartShell().Message("Диаграмма загружена не полностью и не будет сохранена в БД.\n"
                             "Загрузите её заново командой \"Обновить диаграмму\".",
                             "", ChartIcon::Stop);
        return false;
    }
    ado::_ConnectionPtr connection = ChartShell().Connection();
    ChartStore store(connection);
    IChartProgress& progress = ChartProgress();
    bool result = true;
    // Held until the transaction has ended, either way.
    std::optional<ChartSaveRows> rows;
    std::optional<ado::Transaction> transaction;
    try {
        progress.BeginProgress("Сохранение диаграммы...", 0, 80);
        if (!BeginSave(connection, transaction)) {
            progress.EndProgress();
            return false;
        }
        progress.StepProgress();
        if (!IsFiledHere(store, *transaction)) {
            progress.EndProgress();
            return false;
        }
        DeleteStaleMoves(connection);
        // The rows that stay, read once: each element writes its row through them.
        ChartSaveContext context = SaveContext(connection);
        context.rows = &rows.emplace(connection, GetKey(), true);
        progress.StepProgress();

        SaveDocTypes(store);
        progress.StepProgress();

        std::vector<std::int32_t> stateIds = SaveStates(context);
        progress.StepProgress();

        stateIds.insert(stateIds.end(), m_KeptStateIds.begin(), m_KeptStateIds.end());
        store.DeleteStatesExcept(GetKey(), stateIds);
        progress.StepProgress();

        SaveLinks(context);
        progress.StepProgress();

        store.DeleteArchive(Grp, GetKey());
        progress.StepProgress();
        // What this save leaves is what its next save expects to find.
        const ChartRowsVersion saved = ChartRowsVersion::Read(connection, GetKey());
        transaction->Commit();
        progress.StepProgress();
        m_RowsVersion = saved;
        SetModified(false, kDatabase);
        for (const CODRef<CAWFDocumentType>& e : m_DocTypes)
            e->MarkSaved();
    } catch (const ado::_com_error& e) {
        result = false;
        std::string text = e.Description().str();
        if (text.empty())
            text = e.ErrorMessage();
        RollBackAfterFailure(transaction);
        ChartShell().Message(text, e.Source().str(), ChartIcon::Stop);
    } catch (...) {
        result = false;
        RollBackAfterFailure(transaction);
        ChartShell().Message("Ошибка сохранения схемы документооборота в БД!", "", ChartIcon::Stop);
    }
    progress.EndProgress();
    return result;
}

bool CTarnwickModel::BeginSave(const ado::_ConnectionPtr& connection, std::optional<ado::Transaction>& transaction)
{
    // The rows of another session's save, which the user agreed to write over.
    std::optional<ChartRowsVersion> accepted;
    for (;;) {
        transaction.emplace(connection);
        LockChart(connection, GetKey());
        if (!m_RowsVersion)
            return true;
        const ChartRowsVersion found = ChartRowsVersion::Read(connection, GetKey());
        if (found == *m_RowsVersion || found == accepted)
            return true;
        // The question waits for the user with nothing held.
        transaction->Rollback();
        // own wording; a document type deleted meanwhile is created again by the save.
        const bool deleted = m_RowsVersion->HasDocTypeRow() && !found.HasDocTypeRow();
        if (!ChartShell().AskYesNo(deleted ? "Тип документа " + std::to_string(GetKey()) +
                                                 " был удален другим пользователем после загрузки диаграммы.\n"
                                                 "Сохранение создаст его заново со всеми строками диаграммы.\n"
                                                 "Сохранить диаграмму?"
                                           : std::string("Диаграмма была изменена другим пользователем после "
                                                         "загрузки.\nСохранить вашу версию поверх?")))
            return false;
        accepted = found;
    }
}

bool CTarnwickModel::IsFiledHere(ChartStore& store, ado::Transaction& transaction)
{
    const auto holder = store.FiledElsewhere(Grp, Type, GetKey());
    if (!holder)
        return true;
    transaction.Rollback();
    ChartShell().Message("Тип документа " + std::to_string(GetKey()) +
                             " уже размещен в MainDocType в другой группе операций: группа " +
                             std::to_string(holder->first) + ", операция " + std::to_string(holder->second) +
                             " (у диаграммы: группа " + std::to_string(Grp) + ", операция " + std::to_string(Type) +
                             ").\nДиаграмма не сохранена.",
                         "", ChartIcon::Stop);
    return false;
}

void CTarnwickModel::SaveDocTypes(ChartStore& store)
{
    // Each document type writes its own row; the chart's row is written
    // once, by its own element, or by an element that has no number yet.
    const std::int32_t key = GetKey();
    CAWFDocumentType* chartElement = nullptr;
    for (const CODRef<CAWFDocumentType>& e : m_DocTypes)
        if (e->GetTypeDoc() == key) {
            chartElement = e.get();
            break;
        }
    if (!chartElement)
        for (const CODRef<CAWFDocumentType>& e : m_DocTypes)
            if (e->GetTypeDoc() < 0) {
                chartElement = e.get();
                break;
            }
    std::set<std::int32_t> written;
    for (const CODRef<CAWFDocumentType>& e : m_DocTypes) {
        if (e.get() == chartElement)
            e->SaveToDB(store.Connection());
        else if (e->GetTypeDoc() >= 0 && e->GetTypeDoc() != key && written.insert(e->GetTypeDoc()).second)
            // Another chart's row: only the values the user changed here.
            store.UpdateDocTypeRow(
                e->GetTypeDoc(),
                e->GetDefState() != e->GetSavedDefState() ? std::optional(e->GetDefState()) : std::nullopt,
                e->GetDocTypeOptions() != e->GetSavedDocTypeOptions() ? std::optional(e->GetDocTypeOptions())
                                                                      : std::nullopt);
    }
}

std::vector<std::int32_t> CTarnwickModel::SaveStates(const ChartSaveContext& context)
{
    // The rows the states name as their parent by the keys they had before this save.
    std::map<std::int32_t, CAWFState*> byRowId;
    const std::set<std::int32_t> foundIds = context.rows->Ids(ChartTable::State);
    CODComponentSet* components = GetComponents();
    for (CODComponent* c : *components)
        if (auto* state = dynamic_cast<CAWFState*>(c); state && state->GetRowId() != 0)
            byRowId.emplace(state->GetRowId(), state);
    for (CODComponent* c : *components)
        if (auto* state = dynamic_cast<CAWFState*>(c))
            for (std::int32_t former : state->GetFormerRowIds())
                byRowId.emplace(former, state);

    std::vector<std::int32_t> stateIds;
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* state = dynamic_cast<CAWFState*>(components->GetAt(i))) {
            stateIds.push_back(state->SaveToDB(context));
            state->SetRowId(stateIds.back());
        }
    SaveParents(context, byRowId, foundIds, stateIds);
    return stateIds;
}

void CTarnwickModel::SaveParents(const ChartSaveContext& context, const std::map<std::int32_t, CAWFState*>& byRowId,
                                 const std::set<std::int32_t>& foundIds, const std::vector<std::int32_t>& stateIds)
{
    // Each parent is written with the key its state's row has now; a key
    // of a row that no state stands for and that does not stay is dropped.
    const std::set<std::int32_t> keptIds(m_KeptStateIds.begin(), m_KeptStateIds.end());
    const std::set<std::int32_t> savedIds(stateIds.begin(), stateIds.end());
    for (CODComponent* c : *GetComponents()) {
        auto* state = dynamic_cast<CAWFState*>(c);
        if (!state || state->GetIdParentState() == 0 || state->GetTypeDoc() != GetKey())
            continue;
        std::int32_t parent = state->GetIdParentState();
        if (const auto named = byRowId.find(parent); named != byRowId.end())
            parent = named->second->GetRowId();
        else if (!keptIds.count(parent) && !(foundIds.count(parent) && savedIds.count(parent)))
            parent = 0;
        if (parent != state->GetIdParentState()) {
            state->SetIdParentState(parent);
            state->SaveToDB(context);
        }
    }
}

void CTarnwickModel::SaveLinks(ChartSaveContext& context)
{
    // The group of every action number on the chart, read at once
    // rather than once per action.
    std::set<std::int32_t> actionNumbers;
    CODComponentSet* components = GetComponents();
    for (CODComponent* c : *components)
        if (auto* action = dynamic_cast<CAWFAction*>(c))
            actionNumbers.insert(action->GetActionId());
    const std::map<std::int32_t, std::int16_t> actionGroups = ChartStore(context.connection).ReadActionGroups(actionNumbers);
    context.actionGroups = &actionGroups;
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* link = dynamic_cast<CAWFLink*>(components->GetAt(i)))
            link->SaveToDB(context);
    context.actionGroups = nullptr;
}

ChartSaveResult tarnwick::SaveWorkflowChart(CTarnwickModel& model)
{
    if (ChartShell().IsReadOnly()) {
        ChartShell().Message(kReadOnlyNotice, "", ChartIcon::Exclamation);
        return ChartSaveResult::Refused;
    }
    if (model.DocTypes().empty()) {
        ChartShell().Message(kEmptyChartNotice, "", ChartIcon::Exclamation);
        return ChartSaveResult::Empty;
    }
    if (!CheckChart(model, false))
        return ChartSaveResult::CheckFailed;
    return model.SaveToDB() ? ChartSaveResult::Saved : ChartSaveResult::NotSaved;
}
