/*
 * Implements the action element over its check data. Errors go through AddError and HasErrors, and
 * SerializeValues passes the values through ArchiveValues. Serialize keeps the schema-numbered
 * layout with ten padding ints. SaveToDB gets a save context from the element's chart and writes a
 * ChartActionRow through it rather than touching a recordset.
 */
#include "charts/elements/core/awfelements.h"

#include "charts/elements/core/elementsave.h"
#include "charts/shell/core/chartshell.h"


using namespace tarnwick;

IMPLEMENT_SERIAL(CAWFAction, CODSymbolComponent, VERSIONABLE_SCHEMA | 1)

void CAWFAction::SerializeValues(CArchive& ar)
{
    CODSymbolComponent::SerializeValues(ar);
    // Unlike Serialize, this carries OrderLabel itself rather than rebuilding it.
    ArchiveValues(ar, ActionId, Order, TypeAction, ReservedText, OrderLabel);
}

void CAWFAction::Serialize(CArchive& ar)
{
    CODSymbolComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << std::int32_t{1} << ActionId << TypeAction << Order << ReservedText;
        for (int i = 0; i < 10; ++i)
            ar << std::int32_t{0};
        return;
    }
    std::int32_t version = 0, discard = 0;
    ar >> version >> ActionId >> TypeAction >> Order >> ReservedText;
    // Any TypeAction other than 0 or 1 becomes 0.
    if (TypeAction != 0 && TypeAction != 1)
        TypeAction = 0;
    // Only schema 1 rebuilds OrderLabel.
    if (version == 1)
        FormatOrderLabel();
    // The ten padding ints are read to keep the archive aligned.
    for (int i = 0; i < 10; ++i)
        ar >> discard;
}

void CAWFAction::FormatOrderLabel()
{
    OrderLabel = "(" + std::to_string(Order) + ")";
}

void CAWFAction::SetActionName(std::int32_t actionId, const std::string& name, std::int32_t typeAction,
                               std::uint16_t order)
{
    ActionId = actionId;
    TypeAction = typeAction;
    Order = order;
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        // Only the first "ActionName" child is updated. Without one, OrderLabel stays as it was.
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
    Validate(port && !port->Connections().IsEmpty());
}

void CAWFAction::Validate(bool connected)
{
    // AddError creates the list when the first message comes.
    if (!connected)
        AddError("Действие должно быть связано с переходом");
}

void CAWFAction::OnDraw(wxDC& dc)
{
    CODSymbolComponent::OnDraw(dc);
    // HasErrors is false when no list was ever made.
    if (!HasErrors())
        return;
    const CPoint origin = GetOrigin();
    const CRect bounds = GetBounds();
    DrawErrorIcon(dc, CPoint(origin.x + 4, origin.y + (bounds.bottom - bounds.top) / 2 - 10));
}

bool CAWFAction::OnDoubleClick(std::uint32_t, const CPoint&)
{
    ChartShell().PostCommand(44546);
    return true;
}

void CAWFAction::SaveToDB(const ado::_ConnectionPtr& connection, std::int32_t grp, std::int32_t type,
                          std::int32_t typeDoc, std::int32_t state, std::int32_t newGrp, std::int32_t,
                          std::int32_t, std::int32_t newState, std::int32_t idMove)
{
    IElementChart* chart = ElementChart(GetModel());
    // No chart or no context means nothing is written and nothing is reported.
    const std::unique_ptr<ElementSaveContext> context = chart ? chart->ElementSave(connection) : nullptr;
    if (!context)
        return;
    // The move's grp and type travel on the context. The two unnamed ints are not used.
    context->grp = grp;
    context->type = type;
    SaveToDB(*context, typeDoc, state, newGrp, newState, idMove);
}

void CAWFAction::SaveToDB(const ElementSaveContext& context, std::int32_t typeDoc, std::int32_t state,
                          std::int32_t newGrp, std::int32_t newState, std::int32_t idMove)
{
    // The row carries the move keys, the action's values and its drawing. No action group is
    // looked up here.
    ChartActionRow row;
    row.typeDoc = typeDoc;
    row.state = state;
    row.newGrp = newGrp;
    row.newState = newState;
    row.action = ActionId;
    row.typeAction = TypeAction;
    row.order = Order;
    row.drawing = StoreElement(*this);
    // The context writes the row for the move with id idMove.
    context.WriteAction(row, idMove);
}
