/*
 * Moves a chart's drawing between the model and its archived copy in the database, and shows or
 * hides isolated states and actions. ReadArchivedDrawing fetches the stored bytes and deserializes
 * them into a scratch model first, so a broken drawing throws before LoadDrawing touches this
 * chart; LoadFromArchive chains the two. SaveToArchive serializes the model into memory and hands
 * the bytes to the store. The visibility methods walk the components, picking states, actions and
 * links by dynamic_cast.
 */
#include "charts/documents/core/diagrammodel.h"

#include "charts/documents/core/chartstore.h"
#include "charts/shell/core/chartshell.h"

#include "afx/archive.h"
#include "afx/file.h"

using namespace tarnwick;

namespace {

// A state no link reaches.
bool isIsolated(CAWFState& state)
{
    // A state without a port leaves the set empty, so it counts as isolated.
    CODConnectionSet connections;
    if (CODPortComponent* port = state.GetPort())
        port->GetConnections(connections);
    return connections.IsEmpty();
}

} // namespace

std::optional<std::vector<std::uint8_t>> CTarnwickModel::ReadArchivedDrawing(const ado::_ConnectionPtr& connection)
{
    std::optional<std::vector<std::uint8_t>> stored = ChartStore(connection).ReadArchive(Grp, GetKey());
    if (stored) {
        // Read into a scratch model, so that a broken drawing throws here.
        CTarnwickModel scratch;
        CMemFile file(*stored);
        CArchive ar(&file, CArchive::load);
        scratch.Serialize(ar);
    }
    return stored;
}

void CTarnwickModel::LoadDrawing(const std::vector<std::uint8_t>& bytes)
{
    // The model's document-type elements are let go before the archive refills them.
    ReleaseDocTypes();
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    Serialize(ar);
}

bool CTarnwickModel::LoadFromArchive(const ado::_ConnectionPtr& connection)
{
    const std::optional<std::vector<std::uint8_t>> drawing = ReadArchivedDrawing(connection);
    if (drawing)
        LoadDrawing(*drawing);
    return drawing.has_value();
}

void CTarnwickModel::SaveToArchive(const ado::_ConnectionPtr& connection)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        Serialize(ar);
        ar.Flush();
    }
    ChartStore(connection).WriteArchive(Grp, GetKey(), file.Detach());
}

bool CTarnwickModel::HasConsistentStates()
{
    // An empty chart is consistent only when the database holds no state rows for its key.
    return GetComponentCount() > 0 || ChartStore(ChartShell().Connection()).CountStateRows(GetKey()) == 0;
}

bool CTarnwickModel::HasIsolatedStates()
{
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* state = dynamic_cast<CAWFState*>(components->GetAt(i));
        if (state && isIsolated(*state))
            return true;
    }
    return false;
}

void CTarnwickModel::ShowIsolatedStates(bool show)
{
    m_bIsolatedShown = show ? 1 : 0;
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* state = dynamic_cast<CAWFState*>(components->GetAt(i));
        if (state && isIsolated(*state))
            state->SetVisible(show);
    }
}

void CTarnwickModel::ShowActions(CODComponentSet* selection, bool show)
{
    CODComponentSet* list = GetComponents();
    bool useSelection = false;
    // The selection is used only with two or more components, or one document move; a single
    // action selected changes the whole chart and its flag instead.
    if (selection) {
        if (selection->GetSize() > 1) {
            useSelection = true;
        } else if (selection->GetSize() == 1) {
            auto* link = dynamic_cast<CAWFLink*>(selection->GetAt(0));
            useSelection = link && link->IsDocumentMove();
        }
    }
    if (useSelection)
        list = selection;
    else
        m_bActionsShown = show ? 1 : 0;
    for (int i = 0; i < list->GetSize(); ++i) {
        CODComponent* c = list->GetAt(i);
        auto* link = dynamic_cast<CAWFLink*>(c);
        // Actions and links that are not document moves change; document moves always stay as they
        // are.
        if (dynamic_cast<CAWFAction*>(c) || (link && !link->IsDocumentMove()))
            c->SetVisible(show);
    }
}
