/*
 * Defines the serialized workflow element classes: the document type, the state and the foreign
 * state, together with the helpers that turn an element into archive bytes and back. Each state
 * holds check data taken from a pooled table for its kind, and returns it when destroyed. A state
 * writes its row through the save context of the chart model it lies on, so it never names the
 * chart's class. The state code also covers validation and its error mark, deletion (undoable
 * clearing of parent references to the deleted state), reshaping of the outline, and the label
 * built from the links entering the state.
 */
#include "charts/elements/core/awfelements.h"

#include "charts/elements/core/elementsave.h"
#include "charts/shell/core/chartshell.h"
#include "diagram/odcommand.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

using namespace tarnwick;

IMPLEMENT_SERIAL(CAWFDocumentType, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CAWFState, CODSymbolComponent, VERSIONABLE_SCHEMA | 3)
IMPLEMENT_SERIAL(CAWForeign, CAWFState, VERSIONABLE_SCHEMA | 1)

namespace tarnwick {

// The archive is closed inside its own scope before the file's bytes are detached, so everything
// the element wrote reaches the memory file first.
std::vector<std::uint8_t> StoreElement(CObject& element)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        element.Serialize(ar);
        ar.Close();
    }
    return file.Detach();
}

// Gives null both for a null model and for a model that does not implement the element interface,
// and every caller tests for that.
IElementChart* ElementChart(CODModel* model)
{
    return dynamic_cast<IElementChart*>(model);
}

void LoadElement(CObject& element, const std::vector<std::uint8_t>& bytes)
{
    // An empty buffer is reported as an end-of-file archive error instead of being handed to the
    // element's Serialize.
    if (bytes.empty())
        CArchive::ThrowException(CArchiveException::endOfFile, "empty drawing");
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    element.Serialize(ar);
}

} // namespace tarnwick

// ---------------------------------------------------------------- CAWFBase

namespace {

// One kind of element's check data, in blocks of slots handed out in the
// order the elements are made; a freed slot is handed out again first. The
// tables live as long as the program: elements that outlive static
// destruction still give their slots back.
class CheckDataTable {
public:
    // The kind's value indexes one of the three tables, so it must lie in 0..2; every element of
    // that kind shares that table.
    static CheckDataTable& Of(CAWFBase::CheckTable kind)
    {
        static CheckDataTable* const tables = new CheckDataTable[3];
        return tables[static_cast<int>(kind)];
    }

    // A freed slot is reused first, most recently freed first; otherwise the next unused slot of
    // the newest block is taken, and a new block is added once the current one is full. The check
    // data is constructed in place.
    CAWFCheckData* New()
    {
        std::lock_guard lock(m_mutex);
        void* slot;
        if (m_free) {
            slot = m_free;
            m_free = m_free->next;
        } else {
            if (m_used == kBlockSize) {
                m_blocks.push_back(std::make_unique<Slot[]>(kBlockSize));
                m_used = 0;
            }
            slot = &m_blocks.back()[m_used++];
        }
        return new (slot) CAWFCheckData;
    }

    void Delete(CAWFCheckData* data)
    {
        // The object is destroyed before the lock is taken; only the free-list push needs the
        // mutex. Blocks are never released, only their slots recycled.
        data->~CAWFCheckData();
        std::lock_guard lock(m_mutex);
        auto* slot = reinterpret_cast<Slot*>(data);
        slot->next = m_free;
        m_free = slot;
    }

private:
    static constexpr std::size_t kBlockSize = 4096;
    // A slot holds either the live check data or, while free, the link to the next free slot.
    union Slot {
        Slot() {}
        ~Slot() {}
        alignas(CAWFCheckData) unsigned char data[sizeof(CAWFCheckData)];
        Slot* next;
    };

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Slot[]>> m_blocks;
    // Starting at the block size makes the first New allocate the first block.
    std::size_t m_used = kBlockSize;
    Slot* m_free = nullptr;
};

} // namespace

// The kind is kept so that the destructor returns the check data to the same table it came from.
CAWFBase::CAWFBase(CheckTable table) : m_data(CheckDataTable::Of(table).New()), m_table(table), ErrorIcon(156) {}

CAWFBase::~CAWFBase() { CheckDataTable::Of(m_table).Delete(m_data); }

namespace {

// Until a painter is set, error marks draw nothing.
CAWFBase::ErrorIconPainter g_errorIconPainter = nullptr;

} // namespace

void CAWFBase::DrawErrorIcon(wxDC& dc, const CPoint& pt)
{
    if (g_errorIconPainter)
        g_errorIconPainter(dc, pt);
}

void CAWFBase::SetErrorIconPainter(ErrorIconPainter painter)
{
    g_errorIconPainter = painter;
}

// ---------------------------------------------------------------- document type

CAWFDocumentType::CAWFDocumentType(std::int32_t typeDoc, const std::string& name) : TypeDoc(typeDoc), NameDoc(name) {}

void CAWFDocumentType::Serialize(CArchive& ar)
{
    CODComponent::Serialize(ar);
    if (ar.IsStoring()) {
        // Schema 1 is written, then the fields, then ten zero integers as reserved space.
        ar << std::int32_t{1} << TypeDoc << NameDoc << defState << DocTypeOptions;
        for (int i = 0; i < 10; ++i)
            ar << std::int32_t{0};
        return;
    }
    std::int32_t schema = 0, reserved = 0;
    // The schema read is not used to branch; all ten reserved integers are read past, and the
    // element is marked saved after a load.
    ar >> schema >> TypeDoc >> NameDoc >> defState >> DocTypeOptions;
    for (int i = 0; i < 10; ++i)
        ar >> reserved;
    MarkSaved();
}

void CAWFDocumentType::SerializeValues(CArchive& ar)
{
    CODComponent::SerializeValues(ar);
    ArchiveValues(ar, TypeDoc, DocTypeOptions, defState, NameDoc);
}

void CAWFDocumentType::SaveToDB(const ado::_ConnectionPtr& connection)
{
    IElementChart* chart = ElementChart(GetModel());
    // A context exists only when the model implements the chart interface and that chart belongs
    // to a document type.
    const std::unique_ptr<ElementSaveContext> context = chart ? chart->ElementSave(connection) : nullptr;
    // The element of another document type (made for a foreign state) must
    // not overwrite the values of the chart's own row.
    if (!context || (TypeDoc >= 0 && TypeDoc != context->typeDoc))
        return;
    // For example, TypeDoc -1 (no own type) or TypeDoc 7 on a chart of type 7 writes the row;
    // TypeDoc 5 on a chart of type 7 does not.
    context->WriteDocType(defState, DocTypeOptions);
}

// ---------------------------------------------------------------- state

CAWFState::CAWFState(CAWFDocumentType* documentType, std::int16_t state) : CAWFBase(CheckTable::States)
{
    // The state number is stored in the check data before the document type reference is set.
    State() = state;
    SetDocumentType(documentType);
}

CAWFState::~CAWFState() = default;

void CAWFState::SetDocumentType(CAWFDocumentType* documentType)
{
    CODRef<CAWFDocumentType>& held = GetCheckData()->m_documentType;
    // The reference is reset only when the pointer changes, so setting the same type again leaves
    // the held reference untouched.
    if (documentType != held.get())
        held.reset(documentType);
}

void CAWFState::SetData(std::int16_t state, const std::string& docTypeLabel, const std::string& stateLabel,
                        const std::string& docTypeName)
{
    SetDocTypeLabel(docTypeLabel);
    SetDocStateLabel(stateLabel);
    State() = state;
    DocTypeName = docTypeName;
    // Every flag and action field goes back to zero whenever the labels are replaced.
    GenNewOperate = isHoleProcess = isPrevStateHole = isTakePrevState = 0;
    DataAction = DataActionI = idParentState = 0;
}

std::string CAWFState::GetChildText(const std::string& childName) const
{
    // Only the first child with that name counts; if it is not a text component, the result is
    // empty, as it is when no child matches.
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        if (c && c->GetName() == childName) {
            auto* text = dynamic_cast<CODTextComponent*>(c);
            return text ? text->GetText() : std::string();
        }
    }
    return {};
}

void CAWFState::SetChildText(const std::string& childName, const std::string& text)
{
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        if (c && c->GetName() == childName) {
            // A matching child that is not text is left unchanged, and the search stops there.
            if (auto* t = dynamic_cast<CODTextComponent*>(c))
                t->SetText(text);
            return;
        }
    }
}

void CAWFState::Serialize(CArchive& ar)
{
    CODSymbolComponent::Serialize(ar);
    if (ar.IsStoring()) {
        // Always written as schema 3; the load below also accepts schemas 0 to 2.
        ar << std::int32_t{3} << State() << GenNewOperate << isHoleProcess << isPrevStateHole << isTakePrevState
           << Comment << DataAction << DataActionI << idParentState << DocTypeName;
        return;
    }
    std::int32_t schema = 0;
    ar >> schema >> State() >> GenNewOperate >> isHoleProcess >> isPrevStateHole >> isTakePrevState >> Comment;
    // Schemas 0 and 1 carry twelve integers that are read and dropped. Schema 2 has no stored
    // name, so the name comes from the DocType text child that the base Serialize has already
    // loaded. An unknown schema reads only the common fields.
    switch (schema) {
    case 0:
    case 1: {
        std::int32_t discard = 0;
        for (int i = 0; i < 12; ++i)
            ar >> discard;
        break;
    }
    case 2:
        ar >> DataAction >> DataActionI >> idParentState;
        DocTypeName = GetChildText("DocType");
        break;
    case 3:
        ar >> DataAction >> DataActionI >> idParentState >> DocTypeName;
        break;
    default:
        break;
    }
}

void CAWFState::SerializeValues(CArchive& ar)
{
    CODSymbolComponent::SerializeValues(ar);
    ArchiveValues(ar, State(), GenNewOperate, isHoleProcess, isPrevStateHole, isTakePrevState, Comment, DocTypeName,
                  DataAction, DataActionI, idParentState);
}

std::int32_t CAWFState::SaveToDB(const ado::_ConnectionPtr& connection)
{
    IElementChart* chart = ElementChart(GetModel());
    const std::unique_ptr<ElementSaveContext> context = chart ? chart->ElementSave(connection) : nullptr;
    // Returns 0 when there is no save context; otherwise the id that WriteState gives back.
    return context ? SaveToDB(*context) : 0;
}

std::int32_t CAWFState::SaveToDB(const ElementSaveContext& context)
{
    ChartStateRow row;
    row.typeDoc = GetTypeDoc();
    // The chart's own type is used when the state has no document type element or that element's
    // type is negative.
    if (!GetDocTypeElement() || row.typeDoc < 0)
        row.typeDoc = context.typeDoc;
    row.state = State();
    row.genNewOperate = GenNewOperate;
    row.isHoleProcess = isHoleProcess;
    row.isPrevStateHole = isPrevStateHole;
    row.isTakePrevState = isTakePrevState;
    row.comment = Comment;
    row.dataAction = DataAction;
    row.dataActionI = DataActionI;
    row.idParentState = idParentState;
    // The whole state, children included, is archived into the row's drawing.
    row.drawing = StoreElement(*this);
    return context.WriteState(row);
}

bool CAWFState::Validate()
{
    // A state counts as reached when one of its connections leads to a link whose target state is
    // this one.
    bool reached = false;
    if (CODPortComponent* port = GetPort())
        for (CODConnection* conn : port->Connections()) {
            CODPortComponent* far = conn->GetOtherPort(port);
            auto* link = ElementCast<CAWFLink>(far ? far->GetOwner() : nullptr);
            if (link && link->GetToState() == this)
                reached = true;
        }
    return Validate(reached);
}

bool CAWFState::Validate(bool reachedByLink)
{
    CODPortComponent* port = GetPort();
    // Connected means the port has at least one connection, in any direction.
    return Validate(port && !port->Connections().IsEmpty(), reachedByLink);
}

bool CAWFState::Validate(bool connected, bool reachedByLink)
{
    // Returns true only when an error was found and added. The first message is used when the
    // state is connected, the second when it is not.
    if (!FindsError(connected, reachedByLink, State()))
        return false;
    AddError(connected ? "Состояние не может быть начальным." : "Состояние не связано с другими состояниями.");
    return true;
}

void CAWFState::OnDraw(wxDC& dc)
{
    CODSymbolComponent::OnDraw(dc);
    if (!HasErrors())
        return;
    const CPoint origin = GetOrigin();
    const CRect bounds = GetBounds();
    // The mark sits near the centre: for bounds 100 wide and 50 high it is drawn at origin plus
    // (42, 15).
    DrawErrorIcon(dc, CPoint(origin.x + (bounds.right - bounds.left) / 2 - 8,
                             origin.y + (bounds.bottom - bounds.top) / 2 - 10));
}

bool CAWFState::OnDoubleClick(std::uint32_t flags, const CPoint&)
{
    // With Control held the other command is posted; the click is always reported as handled.
    ChartShell().PostCommand((flags & OD_MK_CONTROL) ? 32808 : 44546);
    return true;
}

void CAWFState::SetRowId(std::int32_t id)
{
    if (id == RowId)
        return;
    // Each earlier non-zero id is kept once, so references to it are still recognized. For
    // example, ids 0, 12, 15 leave FormerRowIds as {12}.
    if (RowId != 0 && !HadRowId(RowId))
        FormerRowIds.push_back(RowId);
    RowId = id;
}

bool CAWFState::HadRowId(std::int32_t id) const
{
    // Zero never matches, so states with no parent are never taken for children of this one.
    return id != 0 && std::find(FormerRowIds.begin(), FormerRowIds.end(), id) != FormerRowIds.end();
}

namespace {

// The states whose idParentState named a deleted state no longer name it;
// undo names it again by the key its row has then.
class CForgetParentCommand : public CODCommand {
public:
    CForgetParentCommand(CODModel* model, CAWFState* parent) : CODCommand(model), m_parent(parent) {}
    bool Execute() override
    {
        for (CODComponent* c : m_components)
            static_cast<CAWFState*>(c)->SetIdParentState(0);
        // Returns false when no state referred to the deleted one.
        return !m_components.empty();
    }
    void Unexecute() override
    {
        for (CODComponent* c : m_components)
            static_cast<CAWFState*>(c)->SetIdParentState(m_parent->GetRowId());
    }
    std::string GetName() const override { return "Delete"; }

private:
    CODRef<CAWFState> m_parent;
};

} // namespace

void CAWFState::OnDelete(CODModel* model)
{
    IElementChart* chart = ElementChart(model);
    // During a load or an undo, or off a chart, nothing is asked and only the base deletion runs.
    if (!chart || chart->IsSilentRemove()) {
        CODSymbolComponent::OnDelete(model);
        return;
    }
    CODConnectionSet connections;
    if (CODPortComponent* port = GetPort())
        port->GetConnections(connections);
    if (!connections.IsEmpty() && ChartShell().AskYesNo("Удалять связанные с состоянием переходы?")) {
        CODComponentSet links;
        for (CODConnection* conn : connections)
            for (int end = 0; end < 2; ++end)
                if (auto* link = dynamic_cast<CAWFLink*>(conn->GetOwner(end))) {
                    // Each link is marked as confirmed before it is deleted through the chart,
                    // which keeps the deletion for undo.
                    link->SetRemovalConfirmed(1);
                    // Both ends of a circular link lie on this state: list it once.
                    if (links.IndexOf(link) < 0)
                        links.Add(link);
                }
        chart->DeleteComponents(links);
    }
    // Only a state that has had a row can be named by others; both its current id and its former
    // ids are matched.
    if (RowId != 0) {
        auto* forget = new CForgetParentCommand(model, this);
        for (CODComponent* c : *model->GetComponents())
            if (auto* state = dynamic_cast<CAWFState*>(c); state && state != this && state->idParentState != 0 &&
                                                            (state->idParentState == RowId || HadRowId(state->idParentState)))
                forget->SetComponent(state);
        model->ExecuteCommand(forget);
    }
    CODSymbolComponent::OnDelete(model);
}

void CAWFState::OnSymbolChanged()
{
    CODSymbolComponent::OnSymbolChanged();
    CODConnectionSet connections;
    GetConnections(connections);
    // The pair is ordered by address, so the same two owners compare equal whichever end each one
    // is on.
    auto ownersOf = [](CODConnection* c) {
        CODComponent* a = c->GetOwner(0);
        CODComponent* b = c->GetOwner(1);
        return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    };
    // Two neighbouring connections with the same owners mark a circular link whose ends both lie
    // on this state. Only neighbouring entries are compared, and only the first such link is
    // rerouted.
    for (int i = 0; i + 1 < connections.GetSize(); ++i) {
        if (ownersOf(connections.GetAt(i)) != ownersOf(connections.GetAt(i + 1)))
            continue;
        auto [a, b] = ownersOf(connections.GetAt(i));
        CODComponent* other = a == this ? b : a;
        if (auto* loop = dynamic_cast<CAWFCircleLink*>(other))
            loop->Route();
        break;
    }
}

bool CAWFState::AdjustShape(bool generatesDocument)
{
    CODComponent* polygon = FindChild("Polygon");
    // A missing polygon, or one with fewer than seven vertices, leaves the shape unchanged and
    // returns false.
    if (!polygon || polygon->GetVertexCount() < 7)
        return false;
    // Set from the rectangle's own corners, so that the look is the same
    // however often it is applied.
    std::vector<CPoint> v = polygon->Vertices();
    const std::int32_t notch = generatesDocument ? 30 : 0;
    // With the default outline (x from -50 to 50) and a notch of 30, v2.x becomes 80 and v0, v4
    // and v6 get x -80. The line then runs from -32 to 54; without a notch, from -32 to 32.
    v[2].x = v[1].x + notch;
    v[6].x = v[0].x = v[4].x = v[5].x - notch;
    polygon->SetVertices(v.data(), static_cast<int>(v.size()));
    polygon->UpdateBounds(false);

    if (CODComponent* line = FindChild("Line"); line && line->GetVertexCount() >= 2) {
        const CPoint a(v[5].x + 18, line->GetVertex(0).y);
        const CPoint b(v[2].x - (generatesDocument ? 26 : 18), line->GetVertex(1).y);
        const CPoint pts[2] = {a, b};
        line->SetVertices(pts, 2);
        line->UpdateBounds(false);
    }
    UpdateBounds(false);
    return true;
}

void CAWFState::UpdateDocTypeNames()
{
    // Only a state that generates a new operation gets a label of created document types.
    if (GenNewOperate == 0)
        return;
    std::vector<std::int32_t> created;
    CODConnectionSet connections;
    GetConnections(connections);
    for (CODConnection* conn : connections)
        for (int end = 0; end < 2; ++end) {
            auto* link = dynamic_cast<CAWFLink*>(conn->GetOwner(end));
            // Collects each distinct positive new document type among the links that enter this
            // state, in the order they are found.
            if (link && link->GetToState() == this && link->GetNewTypeDoc() > 0 &&
                std::find(created.begin(), created.end(), link->GetNewTypeDoc()) == created.end())
                created.push_back(link->GetNewTypeDoc());
        }
    if (created.empty()) {
        // With no such link, the label is cleared even when there is no database.
        SetDocTypeLabel("");
        return;
    }
    ado::_ConnectionPtr connection = ChartShell().Connection();
    IElementChart* chart = ElementChart(GetModel());
    if (!connection || !chart)
        return; // a chart without a database keeps its label
    try {
        const std::map<std::int32_t, std::string> names = chart->ReadDocNames(connection, created);
        // The names follow the order in which the moves were found, whatever
        // order the server returns the rows in.
        std::string label;
        bool first = true;
        for (std::int32_t typeDoc : created) {
            const auto name = names.find(typeDoc);
            // Types the server has no name for are skipped, so they add no separator either.
            if (name == names.end())
                continue;
            if (!first)
                label += ";\n";
            label += name->second;
            first = false;
        }
        SetDocTypeLabel(label);
    } catch (const ado::_com_error& e) {
        // On a COM error the message is shown and the label keeps its old text.
        ShowChartComError(e);
    }
}

// ---------------------------------------------------------------- foreign state

CAWForeign::CAWForeign() : CAWFState(nullptr, -1) {}

void CAWForeign::Serialize(CArchive& ar)
{
    CAWFState::Serialize(ar);
    if (ar.IsStoring()) {
        // Schema 1, the two values, then ten reserved zero integers; the load reads the schema
        // number but does not branch on it.
        ar << std::int32_t{1} << ForeignValue1 << ForeignValue2;
        for (int i = 0; i < 10; ++i)
            ar << std::int32_t{0};
        return;
    }
    std::int32_t number = 0, discard = 0;
    ar >> number >> ForeignValue1 >> ForeignValue2;
    for (int i = 0; i < 10; ++i)
        ar >> discard;
}

void CAWForeign::SerializeValues(CArchive& ar)
{
    CAWFState::SerializeValues(ar);
    ArchiveValues(ar, ForeignValue1, ForeignValue2);
}
