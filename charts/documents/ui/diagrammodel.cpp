/*
 * Holds the base diagram model's database key, and gives the workflow chart its list of document
 * types, its names, its save context and its symbol sizes. Document types are owned through
 * reference holders and serialized after the components; once all are read, each state is bound to
 * its type by name. Names come from the database through a per-query cache, with prefetched state
 * names used for the model's own group. After loading, FitSymbolsToText handles the pending new
 * components, then lays out and fits every component, and routes loop links only once the states
 * have their final sizes.
 */
#include "charts/documents/core/diagrammodel.h"

#include "charts/documents/core/chartstore.h"
#include "charts/shell/core/chartshell.h"
#include "diagram/odcommand.h"
#include "diagram/odcontroller.h"

#include <wx/docview.h>

#include <algorithm>
#include <cmath>

IMPLEMENT_SERIAL(CDiagramModel, CODModel, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CTarnwickModel, CDiagramModel, VERSIONABLE_SCHEMA | 1)

using namespace tarnwick;

// Only records the key, and the second argument is ignored; CADepartmentDiagramModel calls this
// first and reads its data afterwards.
bool CDiagramModel::LoadFromDB(std::int32_t key, bool)
{
    m_nKey = key;
    return true;
}

// All the components go into one delete command that runs through ExecuteCommand; an empty set
// makes no command.
void CDiagramModel::DeleteComponents(const CODComponentSet& components)
{
    if (components.IsEmpty())
        return;
    auto* command = new CODDeleteCommand(this);
    command->SetComponents(components);
    ExecuteCommand(command);
}

CTarnwickModel::~CTarnwickModel()
{
    ReleaseDocTypes();
}

void CTarnwickModel::ReleaseDocTypes()
{
    // First element first.
    for (CODRef<CAWFDocumentType>& element : m_DocTypes)
        element.reset();
    m_DocTypes.clear();
}

// The element is taken into a reference holder and given this model; it is dereferenced, so it
// must not be null.
void CTarnwickModel::AddDocType(CAWFDocumentType* element)
{
    m_DocTypes.emplace_back(element);
    element->SetModel(this);
}

void CTarnwickModel::Serialize(CArchive& ar)
{
    CODModel::Serialize(ar);
    if (ar.IsStoring()) {
        // Store layout: the count, each type as an object, the actions-shown flag, then twenty
        // reserved integers written as 0 to 19. The load branch reads the same layout after the
        // base has read the components.
        ar << static_cast<std::int32_t>(m_DocTypes.size());
        for (const CODRef<CAWFDocumentType>& element : m_DocTypes)
            ar.WriteObject(element.get());
        ar << m_bActionsShown;
        for (std::int32_t i = 0; i < 20; ++i)
            ar << i;
        // Storing also clears the modified flag.
        SetModified(false);
        return;
    }
    std::int32_t count = 0;
    ar >> count;
    // A negative count is an archive error, and so are a null entry and a type that a reference
    // already holds; the last is how one object written twice comes back from the archive.
    if (count < 0)
        CArchive::ThrowException(CArchiveException::genericException, "negative count of document types");
    for (std::int32_t i = 0; i < count; ++i) {
        CAWFDocumentType* element = nullptr;
        ar >> element;
        if (!element)
            CArchive::ThrowException(CArchiveException::badIndex, "empty document type entry");
        if (element->GetRefCount() != 0)
            CArchive::ThrowException(CArchiveException::badIndex, "document type stored twice");
        AddDocType(element);
    }
    // Types are bound after all of them are read: each state gets the first type whose NameDoc
    // equals its DocTypeName, and a state with no match is left unchanged.
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* state = dynamic_cast<CAWFState*>(components->GetAt(i));
        if (!state)
            continue;
        for (const CODRef<CAWFDocumentType>& element : m_DocTypes)
            if (element->NameDoc == state->DocTypeName) {
                state->SetDocumentType(element.get());
                break;
            }
    }
    ar >> m_bActionsShown;
    std::int32_t reserved = 0;
    // The twenty reserved values are read and dropped.
    for (int i = 0; i < 20; ++i)
        ar >> reserved;
    SetModified(false);
}

// Returns the held type with that document type number, or makes a new one with the defaults -1,
// -1 and 0. The defaults are overwritten from the database row only when Grp and Type are both set
// and the row exists; a COM error is shown and the defaults are kept. Either way the new type is
// marked saved and held by the model.
CAWFDocumentType* CTarnwickModel::GetDocType(std::int32_t typeDoc, const std::string& name)
{
    for (const CODRef<CAWFDocumentType>& element : m_DocTypes)
        if (element->GetTypeDoc() == typeDoc)
            return element.get();
    auto* element = new CAWFDocumentType(typeDoc, name);
    element->defState = -1;
    element->TypeDoc = -1;
    element->DocTypeOptions = 0;
    if (Grp != -1 && Type != -1) {
        // The chart keeps the document type it was opened for.
        if (m_nKey < 0)
            m_nKey = typeDoc;
        try {
            if (const auto row = ChartStore(ChartShell().Connection()).ReadDocTypeRow(typeDoc)) {
                element->defState = row->defState;
                element->TypeDoc = row->typeDoc;
                element->DocTypeOptions = row->docTypeOptions;
            }
        } catch (const ado::_com_error& e) {
            ShowChartComError(e);
        }
    }
    element->MarkSaved();
    AddDocType(element);
    return element;
}

// Collects each document-move link whose two end states are both set; a link with a missing end is
// skipped.
std::vector<CTarnwickModel::DocumentMove> CTarnwickModel::documentMoves()
{
    std::vector<DocumentMove> moves;
    for (CODComponent* c : *GetComponents()) {
        auto* link = tarnwick::ElementCast<CAWFLink>(c);
        if (!link || !link->IsDocumentMove())
            continue;
        CAWFState* from = link->GetFromState();
        CAWFState* to = link->GetToState();
        if (from && to)
            moves.push_back({link, from, to});
    }
    return moves;
}

// With no group the result is ? and the database is not touched. Otherwise the cache, when
// present, is keyed by the query's SQL. A missing row becomes (null) and is cached like any other
// name, while a COM error returns (error) and caches nothing, so the next call tries again.
std::string CTarnwickModel::lookUpName(const NameQuery& query)
{
    if (Grp == -1)
        return "?";
    if (m_NameCache)
        if (auto found = m_NameCache->names.find(query.sql); found != m_NameCache->names.end())
            return found->second;
    try {
        const std::string name = ChartStore(ChartShell().Connection()).ReadName(query).value_or("(null)");
        if (m_NameCache)
            m_NameCache->names.emplace(query.sql, name);
        return name;
    } catch (const ado::_com_error& e) {
        ShowChartComError(e);
        return "(error)";
    }
}

// Only the document type number is used; the other two arguments are ignored.
std::string CTarnwickModel::GetNameDoc(std::int32_t typeDoc, std::int32_t, std::int32_t)
{
    return lookUpName(DocNameQuery(typeDoc));
}

std::string CTarnwickModel::GetNameState(std::int32_t state, std::int32_t grp)
{
    // A group of -1 stands for the model's own group.
    if (grp == -1)
        grp = Grp;
    // Prefetched state names answer only for the model's own group, and only when that group is
    // set; a state missing from them is (null) with no database read.
    if (m_NameCache && m_NameCache->stateNames && grp == Grp && Grp != -1) {
        auto found = m_NameCache->stateNames->find(state);
        return found == m_NameCache->stateNames->end() ? "(null)" : found->second;
    }
    return lookUpName(StateNameQuery(grp, state));
}

std::string CTarnwickModel::GetNameAction(std::int32_t action)
{
    return lookUpName(ActionNameQuery(action));
}

// Fields not set here keep ChartSaveContext's defaults, and typeDoc is the model's key.
ChartSaveContext CTarnwickModel::SaveContext(const ado::_ConnectionPtr& connection) const
{
    ChartSaveContext context;
    context.connection = connection;
    context.chart = true;
    context.grp = Grp;
    context.type = Type;
    context.typeDoc = GetKey();
    return context;
}

// For any other model, or for a null model, only the connection is set.
ChartSaveContext tarnwick::ElementSaveContext(CODModel* model, const ado::_ConnectionPtr& connection)
{
    if (auto* chart = dynamic_cast<CTarnwickModel*>(model))
        return chart->SaveContext(connection);
    ChartSaveContext context;
    context.connection = connection;
    return context;
}

// Removes each connection whose far end is missing or no longer belongs to a model. The far end is
// the owner that is not this component; when both owners are this component it stays null and the
// connection is removed.
void CTarnwickModel::RemoveDanglingConnections(CODComponent* component)
{
    if (!component)
        return;
    CODConnectionSet connections;
    // Connections are first gathered into a local set, so removing them does not disturb the loop.
    component->GetConnections(connections);
    for (CODConnection* conn : connections) {
        CODComponent* far = nullptr;
        for (int i = 0; i < 2; ++i)
            if (conn->GetOwner(i) != component)
                far = conn->GetOwner(i);
        if (!far || !far->GetModel())
            component->RemoveConnection(conn);
    }
}

void CTarnwickModel::FitSymbolsToText(CODController* controller, wxDocument* document,
                                      const std::function<void(CODComponent*)>& prepareNew)
{
    SetModified(false);
    if (document)
        document->Modify(false);
    // Pending new components are registered, passed to the callback and, for states, have their
    // type names updated; the list is then emptied so a second call does not prepare them again.
    for (CODComponent* c : m_NewComponents) {
        if (!c)
            continue;
        if (controller)
            controller->RegisterComponent(c);
        if (prepareNew)
            prepareNew(c);
        if (auto* state = dynamic_cast<CAWFState*>(c))
            state->UpdateDocTypeNames();
    }
    m_NewComponents.RemoveAll();

    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        CODComponent* c = components->GetAt(i);
        if (!c)
            continue;
        if (auto* link = dynamic_cast<CAWFLink*>(c))
            link->Relayout();
        if (controller)
            controller->RegisterComponent(c);
        // Both edit flags are set on a copy, and the copy is set back on the component.
        if (auto* edit = dynamic_cast<CODEditProperty*>(c->GetProperty(OD_PROP_EDIT))) {
            CODEditProperty flags = *edit;
            flags.m_bValue = true;
            flags.m_bSecond = true;
            c->SetProperty(flags);
        }
        FitSymbolToText(c);
    }
    // A loop is laid from its state as the state now stands, whatever
    // shape its stored drawing had.
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* loop = dynamic_cast<CAWFCircleLink*>(components->GetAt(i)))
            loop->Route();
    UpdateAllComponents();
}

namespace {

// A symbol drawn as an ellipse (an action) holds its one label inside the
// ellipse: the ellipse grows to take the label's rectangle inside it (a
// rectangle fits an ellipse that is sqrt(2) times as wide and as high), and
// the label sits in its middle. True when the symbol is one.
bool fitEllipseToText(CODComponent& symbol)
{
    CODEllipseComponent* ellipse = nullptr;
    CODTextComponent* text = nullptr;
    // The last ellipse child and the first text child are the ones used.
    for (int i = 0; i < symbol.GetChildCount(); ++i) {
        CODComponent* child = symbol.GetChild(i);
        if (auto* e = dynamic_cast<CODEllipseComponent*>(child))
            ellipse = e;
        else if (auto* t = dynamic_cast<CODTextComponent*>(child); t && !text)
            text = t;
    }
    if (!ellipse || !text)
        return false;
    // 1.42 rounds sqrt(2) up so the label still fits: a label of 100 by 20 asks for 150 by 33, and
    // the symbol only ever grows here.
    constexpr double kInscribed = 1.42;
    constexpr std::int32_t kPadX = 8, kPadY = 4;
    text->SizeToText(8);
    const CSize label = text->GetModelBounds().Size();
    const CSize now = symbol.GetSize();
    const CSize size(std::max(now.cx, static_cast<std::int32_t>(std::ceil(label.cx * kInscribed)) + kPadX),
                     std::max(now.cy, static_cast<std::int32_t>(std::ceil(label.cy * kInscribed)) + kPadY));
    if (size != now) {
        symbol.SetSize(size);
        symbol.OnSymbolChanged();
    }
    // Measured again in the symbol's own space, which the new size scaled.
    text->SizeToText(8);
    const CSize own = text->GetTextRect().Size();
    const CPoint middle = ellipse->GetBounds().CenterPoint();
    // The label's rectangle is centred on the ellipse: a width of 51 around x 75 gives left 50 and
    // right 101.
    text->SetTextRect(CRect(middle.x - own.cx / 2, middle.y - own.cy / 2, middle.x - own.cx / 2 + own.cx,
                            middle.y - own.cy / 2 + own.cy));
    return true;
}

} // namespace

// Links are left alone and ellipse symbols are fitted their own way; any other symbol changes size
// by how much each text's measured size changed.
void CTarnwickModel::FitSymbolToText(CODComponent* component)
{
    if (component->IsLink() || fitEllipseToText(*component))
        return;
    CSize size = component->GetSize();
    CRect polygon;
    bool havePolygon = false;
    int texts = 0, grown = 0;
    std::int32_t lastHeightGrowth = 0;
    for (int i = 0; i < component->GetChildCount(); ++i) {
        CODComponent* child = component->GetChild(i);
        if (!child)
            continue;
        // Only a polygon met before a text in child order clamps that text's rectangle to the
        // polygon's top and bottom.
        if (child->IsKindOf(RUNTIME_CLASS(CODPolygonComponent))) {
            polygon = child->GetBounds();
            havePolygon = true;
        }
        auto* text = dynamic_cast<CODTextComponent*>(child);
        if (!text)
            continue;
        // Sizes as the chart sees them: a symbol that took another size
        // before scales its texts' rectangles, not their fonts.
        CRect rect = text->GetTextRect();
        const CSize before = text->GetModelBounds().Size();
        if (havePolygon) {
            rect.top = std::max(rect.top, polygon.top);
            rect.bottom = std::min(rect.bottom, polygon.bottom);
        }
        text->SizeToText(8);
        const CSize after = text->GetModelBounds().Size();
        // SizeToText serves only to measure here, and the text goes back to its clamped rectangle.
        text->SetTextRect(rect);
        lastHeightGrowth = after.cy - before.cy;
        // When a text grows in either direction, both changes are added, so a shrink in the other
        // direction is subtracted.
        if (after.cx > before.cx || after.cy > before.cy) {
            size.cx += after.cx - before.cx;
            size.cy += after.cy - before.cy;
            ++grown;
        }
        ++texts;
    }
    // With two or more texts of which exactly one grew, the last text's height change is added
    // once more: a last text that grew 12 high raises the height by 24 in all, and one that did
    // not change adds nothing.
    if (texts >= 2 && grown == 1)
        size.cy += lastHeightGrowth;
    if (size != component->GetSize()) {
        component->SetSize(size);
        // A state of another size lays its loop again.
        component->OnSymbolChanged();
    }
}
