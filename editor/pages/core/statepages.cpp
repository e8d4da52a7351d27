/*
 * Models for the three pages of a state element: the document-type page, the state page with its
 * four flags, and the access page with edit-permission bits and a parent state. Each copies values
 * into control state in its constructor or Init and keeps its rules in OnCommand. In Apply each
 * writes back only what its boxes show and sets ChangedElement by comparing values before and
 * after. The lists come from the application database by group and type; without them a box shows
 * the element's own name.
 */
#include "editor/pages/core/statepages.h"

#include "editor/app/core/editorprompt.h"

#include "charts/documents/core/chartstore.h"
#include "charts/documents/core/diagrammodel.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

using D = CDocStatePPDocumentModel;

const char* const CDocStatePPDocumentModel::kTaxWarning =
    "Опция \"Налог входит в цену товара\"\nимеет смысл только при отмеченной опции\n\"Включать налоги в документ\"";

CDocStatePPDocumentModel::CDocStatePPDocumentModel(CAWFDocumentType* element, int grp, int type, int readOnly)
    : m_pElement(element), m_nGrp(grp), m_nType(type), m_nReadOnly(readOnly)
{
    Control(IDC_DOCTYPE).sorted = true;
    ControlState& defState = Control(IDC_DEFSTATE);
    defState.sorted = true;
    defState.shown = false;
    defState.enabled = false;
    // The two tax boxes are skipped here; Init checks them from bits 0x40 and 0x80.
    const std::int32_t options = element ? element->GetDocTypeOptions() : 0;
    for (int bit = 0; bit < 9; ++bit)
        if (kOptionBoxes[bit] != IDC_TAXES && kOptionBoxes[bit] != IDC_TAX_IN_PRICE)
            Check(kOptionBoxes[bit], (options >> bit) & 1);
}

void CDocStatePPDocumentModel::Init()
{
    // With both group and type known, the disabled type combo and the default-state combo are
    // filled from the catalogue; otherwise the type box shows the element's name as text.
    if (m_nGrp != -1 && m_nType != -1) {
        Enable(IDC_DOCTYPE, false);
        ControlItems types(Control(IDC_DOCTYPE));
        FillComboFromSQL(types,
                         "SELECT t.TypeDoc, t.NameDoc FROM ProdDocType t WHERE t.Grp = " + std::to_string(m_nGrp) +
                             " AND t.Type = " + std::to_string(m_nType),
                         "NameDoc", "TypeDoc", -1);
        ControlItems states(Control(IDC_DEFSTATE));
        FillComboFromSQL(states, "SELECT s.State, s.NameState FROM ProdDocState s WHERE s.Grp = " + std::to_string(m_nGrp),
                         "NameState", "State", -1);
    } else if (m_pElement) {
        Control(IDC_DOCTYPE).text = m_pElement->GetNameDoc();
    }
    if (m_pElement) {
        Control(IDC_DOCTYPE).SelectData(m_pElement->GetTypeDoc());
        Control(IDC_DEFSTATE).SelectData(m_pElement->GetDefState());
        Check(IDC_TAXES, (m_pElement->GetDocTypeOptions() & 0x40) != 0);
        Check(IDC_TAX_IN_PRICE, (m_pElement->GetDocTypeOptions() & 0x80) != 0);
    }
    // kOptionBoxes holds the tax boxes too (the constructor skips them within it), so read-only
    // mode disables them as well.
    if (m_nReadOnly)
        for (int id : kOptionBoxes)
            Enable(id, false);
}

void CDocStatePPDocumentModel::OnCommand(int id)
{
    // The tax can be in the price only while taxes are in the document.
    if (id == IDC_TAXES && Checked(IDC_TAX_IN_PRICE) && !Checked(IDC_TAXES)) {
        Check(IDC_TAXES, true);
        Prompt().Message(kTaxWarning, {}, MessageIcon::Warning);
        return;
    }
    // Checking tax-in-price without taxes is undone in the same way; both refusals return before
    // SetModified.
    if (id == IDC_TAX_IN_PRICE && Checked(IDC_TAX_IN_PRICE) && !Checked(IDC_TAXES)) {
        Check(IDC_TAX_IN_PRICE, false);
        Prompt().Message(kTaxWarning, {}, MessageIcon::Warning);
        return;
    }
    SetModified();
}

bool CDocStatePPDocumentModel::Apply()
{
    if (!m_pElement)
        return true;
    const std::int32_t options = m_pElement->GetDocTypeOptions();
    const std::int16_t defState = m_pElement->GetDefState();
    // The bits without a box stay as they are.
    std::int32_t checked = options & ~((1 << 9) - 1);
    // Example: options 0x2FF with only box 0 checked become 0x200 | 0x1 = 0x201.
    for (int bit = 0; bit < 9; ++bit)
        if (Checked(kOptionBoxes[bit]))
            checked |= 1 << bit;
    m_pElement->SetDocTypeOptions(checked);
    // The default state is written only when one is selected, and the old value is the fallback
    // data.
    if (Control(IDC_DEFSTATE).HasSelection())
        m_pElement->SetDefState(static_cast<std::int16_t>(Control(IDC_DEFSTATE).SelectedData(defState)));
    ChangedElement = options != m_pElement->GetDocTypeOptions() || defState != m_pElement->GetDefState();
    return true;
}

namespace {

// A flag of the state and the box that shows it.
struct StateFlag {
    int box;
    std::int32_t (CAWFState::*get)() const;
    void (CAWFState::*set)(std::int32_t);
};

// One table lets the constructor and Apply walk the same box, getter and setter for each flag.
constexpr StateFlag kStateFlags[] = {
    {CDocStatePPModel::IDC_NEW_DOCUMENT, &CAWFState::GetGenNewOperate, &CAWFState::SetGenNewOperate},
    {CDocStatePPModel::IDC_WHOLE_SUM, &CAWFState::GetIsHoleProcess, &CAWFState::SetIsHoleProcess},
    {CDocStatePPModel::IDC_PREV_WHOLE, &CAWFState::GetIsPrevStateHole, &CAWFState::SetIsPrevStateHole},
    {CDocStatePPModel::IDC_TAKE_PREV, &CAWFState::GetIsTakePrevState, &CAWFState::SetIsTakePrevState},
};

} // namespace

CDocStatePPModel::CDocStatePPModel(CAWFState* state, CODViewport* viewport, int grp, int type)
    : m_pState(state), m_pViewport(viewport), m_nGrp(grp), m_nType(type)
{
    Control(IDC_STATE).sorted = true;
    if (state)
        for (const StateFlag& flag : kStateFlags)
            Check(flag.box, (state->*flag.get)() != 0);
}

void CDocStatePPModel::Init()
{
    // Filled as on the document page: the catalogue's states by group when group and type are
    // known, otherwise the state's own text.
    if (m_nGrp != -1 && m_nType != -1) {
        Enable(IDC_STATE, false);
        ControlItems states(Control(IDC_STATE));
        FillComboFromSQL(states, "SELECT s.State, s.NameState FROM ProdDocState s WHERE s.Grp = " + std::to_string(m_nGrp),
                         "NameState", "State", -1);
    } else if (m_pState) {
        Control(IDC_STATE).text = m_pState->GetDocStateText();
    }
    if (m_pState)
        Control(IDC_STATE).SelectData(m_pState->GetState());
}

void CDocStatePPModel::OnCommand(int)
{
    SetModified();
}

bool CDocStatePPModel::Apply()
{
    if (!m_pState)
        return true;
    // A change of the new-document flag first reshapes the state in the viewport, before the flag
    // itself is written below.
    const std::int32_t generates = Checked(IDC_NEW_DOCUMENT);
    if (generates != m_pState->GetGenNewOperate())
        m_pState->AdjustShape(generates != 0, m_pViewport);
    ChangedElement = false;
    for (const StateFlag& flag : kStateFlags) {
        const std::int32_t value = Checked(flag.box);
        // The comparison uses the old value before the setter runs. Every flag is written, since
        // || only skips the comparison once a change is found.
        ChangedElement = ChangedElement || (m_pState->*flag.get)() != value;
        (m_pState->*flag.set)(value);
    }
    return true;
}

namespace {

// A bit of one of the state's two access masks and the box that shows it.
struct AccessBit {
    int box;
    std::int32_t (CAWFState::*get)() const;
    void (CAWFState::*set)(std::int32_t);
    std::int32_t bit;
};

// Each box owns one bit of one mask: bits 1 and 2 of the data action, bits 1, 2 and 4 of the row
// action.
constexpr AccessBit kAccessBits[] = {
    {CDocStatePPAccessModel::IDC_DOC_CHANGE, &CAWFState::GetDataAction, &CAWFState::SetDataAction, 1},
    {CDocStatePPAccessModel::IDC_DOC_DELETE, &CAWFState::GetDataAction, &CAWFState::SetDataAction, 2},
    {CDocStatePPAccessModel::IDC_ROW_ADD, &CAWFState::GetDataActionI, &CAWFState::SetDataActionI, 1},
    {CDocStatePPAccessModel::IDC_ROW_CHANGE, &CAWFState::GetDataActionI, &CAWFState::SetDataActionI, 2},
    {CDocStatePPAccessModel::IDC_ROW_DELETE, &CAWFState::GetDataActionI, &CAWFState::SetDataActionI, 4},
};

} // namespace

CDocStatePPAccessModel::CDocStatePPAccessModel(CAWFState* state) : m_pState(state)
{
    Control(IDC_PARENT).sorted = true;
}

namespace {

// The states of the chart a state stands on.
std::vector<CAWFState*> ChartStates(const CAWFState& state)
{
    // A state without a model gives an empty list.
    std::vector<CAWFState*> states;
    if (CODModel* model = state.GetModel())
        for (CODComponent* c : *model->GetComponents())
            if (auto* s = dynamic_cast<CAWFState*>(c))
                states.push_back(s);
    return states;
}

} // namespace

void CDocStatePPAccessModel::Init()
{
    if (!m_pState)
        return;
    for (const AccessBit& b : kAccessBits)
        Check(b.box, ((m_pState->*b.get)() & b.bit) != 0);
    ControlItems parents(Control(IDC_PARENT));
    FillComboFromRows(
        parents,
        [this](const ado::_ConnectionPtr& connection, const ItemRow& each) {
            // Stored state ids come first. Chart states with a row id not yet listed follow, and
            // the set's insert lists each id once. Their names are read only once, by the chart's
            // group (-1 when the model is not a CTarnwickModel), falling back to the state's own
            // text.
            const std::int32_t typeDoc = m_pState->GetTypeDoc();
            ChartStore store(connection);
            std::set<std::int32_t> stored;
            store.ReadChartStateIds(typeDoc, [&](const std::string& name, std::int32_t id) {
                stored.insert(id);
                each(name, id);
            });
            // The chart's states whose rows the next save writes anew (an
            // undo brought them back) can be named as well.
            std::optional<std::map<std::int32_t, std::string>> names;
            for (CAWFState* s : ChartStates(*m_pState)) {
                if (s->GetTypeDoc() != typeDoc || s->GetRowId() == 0 || !stored.insert(s->GetRowId()).second)
                    continue;
                if (!names) {
                    const auto* chart = dynamic_cast<const CTarnwickModel*>(m_pState->GetModel());
                    names = store.ReadStateNames(chart ? chart->GetGrp() : -1);
                }
                const auto name = names->find(s->GetState());
                each(name != names->end() ? name->second : s->GetDocStateText(), s->GetRowId());
            }
        },
        -1);
    // ShownParent may map the stored key onto a current row id so the combo can select it.
    Control(IDC_PARENT).SelectData(ShownParent());
}

std::int32_t CDocStatePPAccessModel::ShownParent() const
{
    // 0 means no parent. A key matching a chart state's current or former row id yields that
    // state's current row id; an unmatched key comes back as it is.
    const std::int32_t key = m_pState->GetIdParentState();
    if (key != 0)
        for (CAWFState* s : ChartStates(*m_pState))
            if (s->GetRowId() == key || s->HadRowId(key))
                return s->GetRowId();
    return key;
}

void CDocStatePPAccessModel::OnCommand(int id)
{
    // Clearing leaves no selection and counts as a choice, so Apply writes 0, the fallback of
    // SelectedData.
    if (id == IDC_CLEAR_PARENT)
        Control(IDC_PARENT).selection = -1;
    if (id == IDC_CLEAR_PARENT || id == IDC_PARENT)
        m_bParentChosen = true;
    SetModified();
}

bool CDocStatePPAccessModel::Apply()
{
    if (!m_pState)
        return true;
    const std::int32_t before[3] = {m_pState->GetDataAction(), m_pState->GetDataActionI(),
                                    m_pState->GetIdParentState()};
    // Only what the page shows is written: bits without a box stay, and the
    // parent the box shows stays as the state names it unless the user chose
    // another; a parent the box cannot show names nothing and goes.
    for (const AccessBit& b : kAccessBits) {
        // Only the box's own bit is set or cleared; mask 0x7 with the row-change box unchecked
        // becomes 0x5.
        const std::int32_t value = (m_pState->*b.get)();
        (m_pState->*b.set)(Checked(b.box) ? value | b.bit : value & ~b.bit);
    }
    // Example: a stored parent 57 that matches no listed row leaves no selection, so 0 is written
    // even if the user never touched the box.
    if (m_bParentChosen || !Control(IDC_PARENT).HasSelection())
        m_pState->SetIdParentState(Control(IDC_PARENT).SelectedData(0));
    // The three values are compared after writing, so rewriting the same values reports no change.
    ChangedElement = before[0] != m_pState->GetDataAction() || before[1] != m_pState->GetDataActionI() ||
                     before[2] != m_pState->GetIdParentState();
    return true;
}

} // namespace tarnwick
