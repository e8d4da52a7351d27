/*
 * Models for three dialog pages kept as control state: CDocActionPPModel edits one action
 * element's catalogue action, kind and order, CDocMessagePPModel lists an element's messages, and
 * CActionSelectDlgModel picks a catalogue action, kind and order for a new action. Each fills its
 * controls in the constructor and Init, reacts to changes in OnCommand and writes back in Apply.
 * The action page's Validate checks the order that Apply then writes.
 */
#include "editor/pages/core/actionpages.h"

namespace tarnwick {

const char* const kActionKinds[2] = {"В конце перехода", "Перед созданием документа на основе"};

// With no action the order starts at 0; the order box shows it as decimal text.
CDocActionPPModel::CDocActionPPModel(CAWFAction* action, int grp)
    : m_pAction(action), m_nGrp(grp), m_nOrder(action ? action->GetOrder() : 0)
{
    Control(IDC_ACTION).sorted = true;
    Control(IDC_ORDER).text = std::to_string(m_nOrder);
}

void CDocActionPPModel::Init()
{
    // A group of -1 or a missing action leaves the action list empty, so Apply later returns
    // without touching anything.
    if (m_nGrp == -1 || !m_pAction)
        return;
    ControlItems actions(Control(IDC_ACTION));
    FillComboFromSQL(actions, "SELECT * FROM ProdDocAction", "NameAction", "Action", m_pAction->GetActionId());
    BuildKinds(m_pAction->GetActionId(), m_pAction->GetTypeAction());
}

// Rebuilds the kind list for an action. Item data is the kind number and the selection follows the
// given kind. Example: another action with kind 1 gives two items, with selection 1; action
// kBeforeCreateOnly with kind 1 gives one item, with selection 0.
void CDocActionPPModel::BuildKinds(std::int32_t action, std::int32_t kind)
{
    ControlState& kinds = Control(IDC_KIND);
    kinds.Clear();
    if (action != kBeforeCreateOnly) {
        kinds.items.push_back(kActionKinds[0]);
        kinds.data.push_back(0);
        if (kind == 0)
            kinds.selection = 0;
    }
    kinds.items.push_back(kActionKinds[1]);
    kinds.data.push_back(1);
    if (kind == 1)
        kinds.selection = kinds.GetCount() - 1;
    // Under kBeforeCreateOnly, index 0 is the only item left. A kind of -1 falls back to the first
    // item.
    if (action == kBeforeCreateOnly || kind == -1)
        kinds.selection = 0;
}

void CDocActionPPModel::OnCommand(int id)
{
    // A new action rebuilds the kinds and passes on the current kind, so it stays selected if the
    // new action still offers it.
    if (id == IDC_ACTION)
        BuildKinds(Control(IDC_ACTION).SelectedData(-1), Control(IDC_KIND).SelectedData(-1));
    SetModified();
}

bool CDocActionPPModel::Validate()
{
    // The order must lie in 0 to 255, which fits the 16-bit value Apply passes to the action.
    return ReadInt(IDC_ORDER, 0, 255, m_nOrder);
}

bool CDocActionPPModel::Apply()
{
    const ControlState& actions = Control(IDC_ACTION);
    // No action, an empty list or no selection lets the page close and leaves the element as it
    // was.
    if (!m_pAction || actions.GetCount() == 0 || !actions.HasSelection())
        return true;
    const std::int32_t action = actions.SelectedData(-1);
    const std::int32_t kind = Control(IDC_KIND).SelectedData(-1);
    const std::string name = actions.SelectedText();
    // The comparison runs before SetActionName, so it sees the old values. The name counts as
    // changed when the stored name differs from the selected text followed by the order label.
    ChangedElement = action != m_pAction->GetActionId() || kind != m_pAction->GetTypeAction() ||
                     m_nOrder != m_pAction->GetOrder() ||
                     m_pAction->GetActionName() != name + m_pAction->GetOrderLabel();
    m_pAction->SetActionName(action, name, kind, static_cast<std::uint16_t>(m_nOrder));
    return true;
}

void CDocMessagePPModel::Init()
{
    ControlState& list = Control(IDC_MESSAGES);
    list.Clear();
    if (!m_pErrors)
        return;
    // Each message becomes one list item with data 0.
    for (const std::string& message : *m_pErrors) {
        list.items.push_back(message);
        list.data.push_back(0);
    }
}

CActionSelectDlgModel::CActionSelectDlgModel()
{
    Control(IDC_ACTIONS).sorted = true;
    ControlState& kinds = Control(IDC_KIND);
    // Both kinds are listed, with the first selected and the list disabled. OK stays disabled
    // until Init finds at least one action.
    kinds.items = {kActionKinds[0], kActionKinds[1]};
    kinds.data = {0, 1};
    kinds.selection = 0;
    kinds.enabled = false;
    Enable(IDC_KIND_LABEL, false);
    Control(IDC_ORDER).text = "0";
    Enable(IDC_OK, false);
}

void CActionSelectDlgModel::Init()
{
    ControlItems actions(Control(IDC_ACTIONS));
    FillListBoxFromSQL(actions, "SELECT NameAction, Action FROM ProdDocAction", "NameAction", "Action", nullptr);
    if (Control(IDC_ACTIONS).GetCount() == 0)
        return;
    // The first action is preselected and its data stored, so OK without a further choice still
    // yields an action.
    Control(IDC_ACTIONS).selection = 0;
    SelectedAction = Control(IDC_ACTIONS).SelectedData(-1);
    Enable(IDC_OK, true);
}

bool CActionSelectDlgModel::Apply()
{
    int order = 0;
    if (!ReadInt(IDC_ORDER, 0, 255, order))
        return false;
    // ReadInt has bounded the order to 0 to 255, so the cast keeps the value.
    Order = static_cast<std::int16_t>(order);
    // The kind items are in data order 0 then 1, so the selected index is also the kind number.
    KindIndex = Control(IDC_KIND).selection;
    const ControlState& actions = Control(IDC_ACTIONS);
    // Without a selection the name stays empty and SelectedAction keeps the value Init stored.
    if (actions.HasSelection()) {
        SelectedName = actions.SelectedText();
        SelectedAction = actions.SelectedData(-1);
    }
    return true;
}

} // namespace tarnwick
