/*
 * Implements the action symbol of a workflow chart. It archives its id, type, order and reserved
 * text behind a schema number and fixed padding. It keeps a child text named "ActionName" that
 * shows the name followed by the order label. Validation adds a message when its port has no
 * connection, and drawing adds an error icon while messages exist. SaveToDB writes the action's
 * MainDocAction row under the keys of the move it hangs on, taking the action group from the
 * model's cache or from ProdDocAction.
 */
#include "charts/elements/awfelements.h"

#include "charts/documents/core/chartrows.h"
#include "charts/documents/core/diagrammodel.h"
#include "charts/shell/core/chartshell.h"

#include <wx/dc.h>

using namespace tarnwick;

IMPLEMENT_SERIAL(CAWFAction, CODSymbolComponent, VERSIONABLE_SCHEMA | 1)

void CAWFAction::Serialize(CArchive& ar)
{
    CODSymbolComponent::Serialize(ar);
    if (ar.IsStoring()) {
        // The leading 1 is the schema number that the load branch reads back as version. The ten
        // zero ints after the fields are padding that the loader reads and throws away.
        ar << std::int32_t{1} << ActionId << TypeAction << Order << ReservedText;
        for (int i = 0; i < 10; ++i)
            ar << std::int32_t{0};
        return;
    }
    std::int32_t version = 0, discard = 0;
    ar >> version >> ActionId >> TypeAction >> Order >> ReservedText;
    // Any TypeAction other than 0 or 1 coming from an archive becomes 0.
    if (TypeAction != 0 && TypeAction != 1)
        TypeAction = 0;
    // The label is rebuilt only for schema 1. For any other number, OrderLabel keeps whatever it
    // held before.
    if (version == 1)
        FormatOrderLabel();
    // The padding must be consumed so the archive stands at the next object's data.
    for (int i = 0; i < 10; ++i)
        ar >> discard;
}

void CAWFAction::FormatOrderLabel()
{
    // For example, Order 3 gives "(3)".
    OrderLabel = "(" + std::to_string(Order) + ")";
}

void CAWFAction::SetActionName(std::int32_t actionId, const std::string& name, std::int32_t typeAction,
                               std::uint16_t order)
{
    ActionId = actionId;
    TypeAction = typeAction;
    Order = order;
    // Only the first child named "ActionName" is touched. Without one, the ids are still stored
    // but OrderLabel is not refreshed.
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        if (c && c->GetName() == "ActionName") {
            FormatOrderLabel();
            if (auto* text = dynamic_cast<CODTextComponent*>(c))
                text->SetText(name + OrderLabel);
            return;
        }
    }
}

std::string CAWFAction::GetActionName() const
{
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        if (c && c->GetName() == "ActionName") {
            auto* text = dynamic_cast<CODTextComponent*>(c);
            return text ? text->GetText() : std::string();
        }
    }
    return "???";
}

void CAWFAction::Validate()
{
    CODPortComponent* port = GetPort();
    // Counts as connected only when the port exists and has at least one connection.
    Validate(port && !port->Connections().IsEmpty());
}

void CAWFAction::Validate(bool connected)
{
    // This only appends, so repeated checks add repeated messages unless the list is emptied in
    // between.
    if (!connected)
        Errors.push_back("Действие должно быть связано с переходом");
}

void CAWFAction::OnDraw(wxDC& dc)
{
    CODSymbolComponent::OnDraw(dc);
    if (Errors.empty())
        return;
    const CPoint origin = GetOrigin();
    const CRect bounds = GetBounds();
    // The icon sits 4 px right of the origin, at half the symbol's height minus 10. For example, a
    // height of 40 puts it at origin.y + 10.
    DrawErrorIcon(dc, CPoint(origin.x + 4, origin.y + (bounds.bottom - bounds.top) / 2 - 10));
}

bool CAWFAction::OnDoubleClick(std::uint32_t, const CPoint&)
{
    // The double click is handed to the shell as a posted command, and true marks it handled.
    ChartShell().PostCommand(44546);
    return true;
}

// The two unnamed ints (the move's newType and newTypeDoc) are not used.
void CAWFAction::SaveToDB(const ado::_ConnectionPtr& connection, std::int32_t grp, std::int32_t type,
                          std::int32_t typeDoc, std::int32_t state, std::int32_t newGrp, std::int32_t,
                          std::int32_t, std::int32_t newState, std::int32_t idMove)
{
    std::int16_t actionGrp = 0;
    auto* model = dynamic_cast<CTarnwickModel*>(GetModel());
    // With a CTarnwickModel that has a group cache, only the cache is consulted, and an id missing
    // from it gives group 0. Without one, ProdDocAction is queried, and no row also gives 0.
    if (model && model->m_ActionGroups) {
        if (auto found = model->m_ActionGroups->find(ActionId); found != model->m_ActionGroups->end())
            actionGrp = found->second;
    } else {
        ado::_RecordsetPtr rs =
            ado::OpenReader(connection, "SELECT Grp FROM ProdDocAction WHERE Action = " + std::to_string(ActionId));
        if (!rs->IsEOF()) {
            rs->MoveFirst();
            actionGrp = ado::ValueOr(rs->GetCollect("Grp"), std::int16_t{0});
        }
        rs->Close();
    }

    // The same seven-part key goes to Open and Finish, so both handle the same row.
    const ChartSaveRows::Key key = {typeDoc, grp, type, state, newGrp, newState, ActionId};
    // Rows are null when the model is not a CTarnwickModel.
    ChartSaveRows* rows = model ? model->m_SaveRows : nullptr;
    ChartSaveRows::ElementRow row = ChartSaveRows::Open(
        rows, ChartTable::Action, key, connection,
        "SELECT * FROM MainDocAction WHERE Grp = " + std::to_string(grp) + " AND Type = " + std::to_string(type) +
            " AND TypeDoc = " + std::to_string(typeDoc) + " AND State = " + std::to_string(state) +
            " AND NewGrp = " + std::to_string(newGrp) + " AND NewState = " + std::to_string(newState) +
            " AND Action = " + std::to_string(ActionId));
    // Key columns and ActionGrp are written only into a newly added row. An existing row keeps its
    // ActionGrp.
    if (row.added) {
        row.rs->AddNew();
        row.rs->PutCollect("Grp", ado::_variant_t(static_cast<int>(grp)));
        row.rs->PutCollect("Type", ado::_variant_t(static_cast<int>(type)));
        row.rs->PutCollect("TypeDoc", ado::_variant_t(static_cast<int>(typeDoc)));
        row.rs->PutCollect("State", ado::_variant_t(static_cast<int>(state)));
        row.rs->PutCollect("NewGrp", ado::_variant_t(static_cast<int>(newGrp)));
        row.rs->PutCollect("NewState", ado::_variant_t(static_cast<int>(newState)));
        row.rs->PutCollect("Action", ado::_variant_t(static_cast<int>(ActionId)));
        row.rs->PutCollect("ActionGrp", ado::_variant_t(static_cast<short>(actionGrp)));
    }
    // GraphInfo holds the element's own serialized bytes.
    const std::vector<std::uint8_t> drawing = StoreElement(*this);
    row.rs->PutCollect("idMove", ado::_variant_t(static_cast<int>(idMove)));
    row.rs->PutCollect("TypeAction", ado::_variant_t(static_cast<int>(TypeAction)));
    row.rs->PutCollect("OrderAction", ado::_variant_t(static_cast<short>(Order)));
    row.rs->PutCollect("GraphInfo", ado::_variant_t::FromBytes(drawing.data(), drawing.size()));
    // Update comes before Finish, which receives the key and row that Open gave.
    row.rs->Update();
    ChartSaveRows::Finish(rows, ChartTable::Action, key, row);
}
