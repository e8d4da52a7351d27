/*
 * Holds the base diagram model and the workflow chart model built on it. CDiagramModel only
 * records the key on load, deletes through a command and hands elements no save context.
 * CTarnwickModel holds its document-type elements by CODRef and archives them after the base
 * model, linking each loaded state to its document type by name. It looks up catalogue names
 * through ChartStore, with an optional cache keyed by query text and values. Its save context
 * carries the connection, group, operation and chart key to elements that write themselves.
 */
#include "charts/documents/core/diagrammodel.h"

#include "charts/documents/core/chartstore.h"
#include "charts/shell/core/chartshell.h"
#include "diagram/odcommand.h"

IMPLEMENT_SERIAL(CDiagramModel, CODModel, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CTarnwickModel, CDiagramModel, VERSIONABLE_SCHEMA | 1)

using namespace tarnwick;

// The base keeps only the key and always reports success; the build flag is ignored.
bool CDiagramModel::LoadFromDB(std::int32_t key, bool)
{
    m_nKey = key;
    return true;
}

void CDiagramModel::DeleteComponents(const CODComponentSet& components)
{
    // An empty set returns early, so no command is made for it.
    if (components.IsEmpty())
        return;
    auto* command = new CODDeleteCommand(this);
    command->SetComponents(components);
    ExecuteCommand(command);
}

std::unique_ptr<ElementSaveContext> CDiagramModel::ElementSave(const ado::_ConnectionPtr&) const
{
    // A plain diagram model has no element rows to write.
    return nullptr;
}

std::map<std::int32_t, std::string> CDiagramModel::ReadDocNames(const ado::_ConnectionPtr& connection,
                                                                const std::vector<std::int32_t>& typeDocs) const
{
    return ChartStore(connection).ReadDocNames(typeDocs);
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

// The CODRef takes the element, and the element points back at this model; Serialize refuses an
// element whose reference count is already nonzero before calling this.
void CTarnwickModel::AddDocType(CAWFDocumentType* element)
{
    m_DocTypes.emplace_back(element);
    element->SetModel(this);
}

void CTarnwickModel::Serialize(CArchive& ar)
{
    CODModel::Serialize(ar);
    if (ar.IsStoring()) {
        // After the base model come the count, each document type as an object, the actions-shown
        // flag, and twenty int32 values that the load reads and discards.
        ar << static_cast<std::int32_t>(m_DocTypes.size());
        for (const CODRef<CAWFDocumentType>& element : m_DocTypes)
            ar.WriteObject(element.get());
        ar << m_bActionsShown;
        for (std::int32_t i = 0; i < 20; ++i)
            ar << i;
        return;
    }
    std::int32_t count = 0;
    ar >> count;
    // A negative count, a null entry or a repeated object stops the load with an archive
    // exception.
    if (count < 0)
        CArchive::ThrowException(CArchiveException::genericException, "negative count of document types");
    for (std::int32_t i = 0; i < count; ++i) {
        CAWFDocumentType* element = nullptr;
        ar >> element;
        if (!element)
            CArchive::ThrowException(CArchiveException::badIndex, "empty document type entry");
        // A nonzero count means the archive handed back an object read earlier and already held.
        if (element->GetRefCount() != 0)
            CArchive::ThrowException(CArchiveException::badIndex, "document type stored twice");
        AddDocType(element);
    }
    // Document types are archived apart from the components, so each state gets the first document
    // type whose NameDoc equals its stored name; a state without a match gets none here.
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* state = dynamic_cast<CAWFState*>(components->GetAt(i));
        if (!state)
            continue;
        for (const CODRef<CAWFDocumentType>& element : m_DocTypes)
            if (element->GetNameDoc() == state->GetDocTypeName()) {
                state->SetDocumentType(element.get());
                break;
            }
    }
    ar >> m_bActionsShown;
    std::int32_t reserved = 0;
    for (int i = 0; i < 20; ++i)
        ar >> reserved;
    // A freshly loaded chart starts unmodified.
    SetModified(false);
}

void CTarnwickModel::CollectEditable(std::vector<CODComponent*>& out)
{
    CDiagramModel::CollectEditable(out);
    for (const CODRef<CAWFDocumentType>& element : m_DocTypes)
        out.push_back(element.get());
}

// An existing element for typeDoc is returned as it is. A new one starts with -1, -1 and 0 and
// takes its MainDocType values only when the chart has a group and operation and the row is found;
// a missing row or a failed read leaves TypeDoc at -1.
CAWFDocumentType* CTarnwickModel::GetDocType(std::int32_t typeDoc, const std::string& name)
{
    for (const CODRef<CAWFDocumentType>& element : m_DocTypes)
        if (element->GetTypeDoc() == typeDoc)
            return element.get();
    auto* element = new CAWFDocumentType(typeDoc, name);
    element->SetDefState(-1);
    element->SetTypeDoc(-1);
    element->SetDocTypeOptions(0);
    if (Grp != -1 && Type != -1) {
        // The chart keeps the document type it was opened for.
        if (GetKey() < 0)
            SetKey(typeDoc);
        try {
            if (const auto row = ChartStore(ChartShell().Connection()).ReadDocTypeRow(typeDoc)) {
                element->SetDefState(row->defState);
                element->SetTypeDoc(row->typeDoc);
                element->SetDocTypeOptions(row->docTypeOptions);
            }
        } catch (const ado::_com_error& e) {
            ShowChartComError(e);
        }
    }
    // The element is marked saved whether or not a row was found.
    element->MarkSaved();
    AddDocType(element);
    return element;
}

// Only links that are document moves and have both end states are returned.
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

std::string CTarnwickModel::lookUpName(const NameQuery& query)
{
    // Without a group no query is run, and every name reads as "?".
    if (Grp == -1)
        return "?";
    // The key pairs the query text with its values, so look-ups sharing one SQL text stay apart.
    const auto key = std::pair(query.sql, query.values);
    if (m_NameCache)
        if (auto found = m_NameCache->names.find(key); found != m_NameCache->names.end())
            return found->second;
    try {
        // A missing row returns "(null)" and caches it. A database error shows a message and
        // returns "(error)" without caching, so the next call asks again.
        const std::string name = ChartStore(ChartShell().Connection()).ReadName(query).value_or("(null)");
        if (m_NameCache)
            m_NameCache->names.emplace(key, name);
        return name;
    } catch (const ado::_com_error& e) {
        ShowChartComError(e);
        return "(error)";
    }
}

std::string CTarnwickModel::GetNameDoc(std::int32_t typeDoc, std::int32_t, std::int32_t)
{
    return lookUpName(DocNameQuery(typeDoc));
}

std::string CTarnwickModel::GetNameState(std::int32_t state, std::int32_t grp)
{
    // A grp of -1 means the chart's own group. Only that group is served from the preloaded
    // state-name map, where an absent state reads as "(null)" without a query.
    if (grp == -1)
        grp = Grp;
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

ChartSaveContext CTarnwickModel::SaveContext(const ado::_ConnectionPtr& connection) const
{
    // rows and actionGroups stay null here, so each element reads its own row and its action's
    // group.
    ChartSaveContext context;
    context.connection = connection;
    context.chart = true;
    context.grp = Grp;
    context.type = Type;
    context.typeDoc = GetKey();
    return context;
}

std::unique_ptr<ElementSaveContext> CTarnwickModel::ElementSave(const ado::_ConnectionPtr& connection) const
{
    return std::make_unique<ChartSaveContext>(SaveContext(connection));
}

// Removes each of the component's connections whose far owner is missing or no longer in a model.
// The far end is the last owner that differs from the component, so a connection whose owners are
// both the component is removed as well.
void CTarnwickModel::RemoveDanglingConnections(CODComponent* component)
{
    if (!component)
        return;
    CODConnectionSet connections;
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
