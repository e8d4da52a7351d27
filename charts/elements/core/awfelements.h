// The elements of a workflow chart: states (and foreign states), document
// moves and action links, circular links, actions, and the document types
// the states belong to.
#pragma once

#include "ado/ado.h"
#include "diagram/odcomponent.h"
#include "diagram/odref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CODViewport;
class CAWFDocumentType;
class CAWFLink;

namespace tarnwick {
struct ElementSaveContext;
class IElementChart;
}

// What the integrity check reads of every element: its error list, and for
// a state its document type and number, for a link its kind. The elements
// keep it in a table for each kind, in the order they were made, apart from
// the rest of their memory: a check of a large chart then reads a few
// compact stretches of memory instead of one place in each of the chart's
// scattered elements.
class CAWFCheckData {
public:
    // The list stays where it is for the element's life, however it grows.
    const std::vector<std::string>& GetErrors() const
    {
        if (!m_errors)
            m_errors = std::make_unique<std::vector<std::string>>();
        return *m_errors;
    }
    bool HasErrors() const { return m_errors && !m_errors->empty(); }
    std::size_t CountErrors() const { return m_errors ? m_errors->size() : 0; }
    void AddError(const std::string& message)
    {
        if (!m_errors)
            m_errors = std::make_unique<std::vector<std::string>>();
        m_errors->push_back(message);
    }
    void ClearErrors()
    {
        if (m_errors)
            m_errors->clear();
    }
    // Drops the messages after the first count.
    void KeepErrors(std::size_t count)
    {
        if (m_errors && count < m_errors->size())
            m_errors->resize(count);
    }

    // A state's document type (-1 without one) and number.
    std::int32_t GetTypeDoc() const;
    CAWFDocumentType* GetDocumentType() const { return m_documentType.get(); }
    std::int16_t GetState() const { return m_state; }
    // Whether a link is a document move.
    bool IsDocumentMove() const;

private:
    friend class CAWFState;
    friend class CAWFLink;

    // Made when the first message comes or the list is asked for: most
    // elements never get one.
    mutable std::unique_ptr<std::vector<std::string>> m_errors;
    CODRef<CAWFDocumentType> m_documentType;
    std::int16_t m_state = -1;
    std::int32_t m_kind = 0;
};

// The error list every workflow element carries; the integrity check fills
// it and the element draws an error icon while it is not empty. The list
// lives in the element's check data (CAWFCheckData).
class CAWFBase {
public:
    // The states', the links' and the actions' check data each lie in a
    // table of their own, so that a walk over one kind reads nothing else.
    enum class CheckTable : std::uint8_t { States, Links, Actions };
    explicit CAWFBase(CheckTable table);
    virtual ~CAWFBase();
    CAWFBase(const CAWFBase&) = delete;
    CAWFBase& operator=(const CAWFBase&) = delete;

    const std::vector<std::string>& GetErrors() const { return m_data->GetErrors(); }
    bool HasErrors() const { return m_data->HasErrors(); }
    void AddError(const std::string& message) { m_data->AddError(message); }
    void ClearErrors() { m_data->ClearErrors(); }
    // Drops the messages after the first count.
    void KeepErrors(std::size_t count) { m_data->KeepErrors(count); }
    std::int32_t GetErrorIcon() const { return ErrorIcon; }
    CAWFCheckData* GetCheckData() const { return m_data; }

    // Draws the error icon with its top-left corner at pt, with the painter
    // the library's windows set as it loads; without them nothing is drawn.
    static void DrawErrorIcon(wxDC& dc, const CPoint& pt);
    using ErrorIconPainter = void (*)(wxDC& dc, const CPoint& pt);
    static void SetErrorIconPainter(ErrorIconPainter painter);

private:
    CAWFCheckData* m_data;
    CheckTable m_table;
    // Icon resource drawn while the error list is not empty (loaded when first drawn).
    std::int32_t ErrorIcon;
};

class CAWFDocumentType : public CODComponent {
    DECLARE_SERIAL(CAWFDocumentType)
public:
    CAWFDocumentType() : CAWFDocumentType(-1, "") {}
    CAWFDocumentType(std::int32_t typeDoc, const std::string& name);

    void Serialize(CArchive& ar) override;
    std::int32_t GetTypeDoc() const { return TypeDoc; }
    // Writes defState and DocTypeOptions into the chart's MainDocType row.
    void SaveToDB(const ado::_ConnectionPtr& connection);

    // The values as read from the database or the archive, or as last
    // saved: another chart's row is updated only where the user changed them.
    void MarkSaved()
    {
        SavedDefState = defState;
        SavedDocTypeOptions = DocTypeOptions;
    }

    void SetTypeDoc(std::int32_t typeDoc) { TypeDoc = typeDoc; }
    std::int32_t GetDocTypeOptions() const { return DocTypeOptions; }
    void SetDocTypeOptions(std::int32_t options) { DocTypeOptions = options; }
    std::int16_t GetDefState() const { return defState; }
    void SetDefState(std::int16_t state) { defState = state; }
    const std::string& GetNameDoc() const { return NameDoc; }
    void SetNameDoc(const std::string& name) { NameDoc = name; }
    std::int16_t GetSavedDefState() const { return SavedDefState; }
    std::int32_t GetSavedDocTypeOptions() const { return SavedDocTypeOptions; }

protected:
    void SerializeValues(CArchive& ar) override;

private:
    std::int32_t TypeDoc;
    std::int32_t DocTypeOptions = 0;
    std::int16_t defState = -1;
    std::string NameDoc;
    std::int16_t SavedDefState = -1;
    std::int32_t SavedDocTypeOptions = 0;
};

class CAWFState : public CODSymbolComponent, public CAWFBase {
    DECLARE_SERIAL(CAWFState)
public:
    explicit CAWFState(CAWFDocumentType* documentType = nullptr, std::int16_t state = -1);
    ~CAWFState() override;

    void Serialize(CArchive& ar) override;
    void OnDraw(wxDC& dc) override;
    void OnDelete(CODModel* model) override;
    void OnSymbolChanged() override;
    bool OnDoubleClick(std::uint32_t flags, const CPoint& pt) override;
    // True when it found an error (added to Errors).
    virtual bool Validate();
    // The same, told whether a link joined at the state's port ends on it.
    bool Validate(bool reachedByLink);
    // The same, told also whether its port has any connection.
    bool Validate(bool connected, bool reachedByLink);
    // Whether that finds an error in a state of the given number.
    static bool FindsError(bool connected, bool reachedByLink, std::int16_t state)
    {
        return !connected || (state != 1 && !reachedByLink);
    }

    void SetDocumentType(CAWFDocumentType* documentType);
    void SetData(std::int16_t state, const std::string& docTypeLabel, const std::string& stateLabel,
                 const std::string& docTypeName);
    std::string GetChildText(const std::string& childName) const;
    void SetChildText(const std::string& childName, const std::string& text);
    void SetDocTypeLabel(const std::string& text) { SetChildText("DocType", text); }
    void SetDocStateLabel(const std::string& text) { SetChildText("DocState", text); }
    std::string GetDocStateText() const { return GetChildText("DocState"); }

    std::int16_t GetState() const { return GetCheckData()->GetState(); }
    void SetState(std::int16_t state) { State() = state; }
    std::int32_t GetTypeDoc() const { return GetCheckData()->GetTypeDoc(); }
    CAWFDocumentType* GetDocTypeElement() const { return GetCheckData()->GetDocumentType(); }
    std::int32_t GetGenNewOperate() const { return GenNewOperate; }
    void SetGenNewOperate(std::int32_t value) { GenNewOperate = value; }
    std::int32_t GetIsHoleProcess() const { return isHoleProcess; }
    void SetIsHoleProcess(std::int32_t value) { isHoleProcess = value; }
    std::int32_t GetIsPrevStateHole() const { return isPrevStateHole; }
    void SetIsPrevStateHole(std::int32_t value) { isPrevStateHole = value; }
    std::int32_t GetIsTakePrevState() const { return isTakePrevState; }
    void SetIsTakePrevState(std::int32_t value) { isTakePrevState = value; }
    const std::string& GetComment() const { return Comment; }
    void SetComment(const std::string& comment) { Comment = comment; }
    const std::string& GetDocTypeName() const { return DocTypeName; }
    void SetDocTypeName(const std::string& name) { DocTypeName = name; }
    std::int32_t GetDataAction() const { return DataAction; }
    void SetDataAction(std::int32_t value) { DataAction = value; }
    std::int32_t GetDataActionI() const { return DataActionI; }
    void SetDataActionI(std::int32_t value) { DataActionI = value; }
    std::int32_t GetIdParentState() const { return idParentState; }
    void SetIdParentState(std::int32_t id) { idParentState = id; }
    // The idState of the row the state was read from or last written to (0:
    // none yet), and the ones it had before: a state's idParentState that
    // holds any of them names this state, whatever its row's key is now.
    std::int32_t GetRowId() const { return RowId; }
    const std::vector<std::int32_t>& GetFormerRowIds() const { return FormerRowIds; }
    void SetRowId(std::int32_t id);
    bool HadRowId(std::int32_t id) const;

    // Writes the state's MainDocState row; returns its idState.
    std::int32_t SaveToDB(const ado::_ConnectionPtr& connection);
    std::int32_t SaveToDB(const tarnwick::ElementSaveContext& context);
    // The plain (false) or notched (true) look; with a viewport, the links of
    // its model are laid again and it redraws. Nothing at all without a
    // polygon to shape.
    void AdjustShape(bool generatesDocument, CODViewport* viewport);
    // The look alone; false without a polygon.
    bool AdjustShape(bool generatesDocument);
    // The "DocType" label of a state that creates documents: the names of the
    // document types its incoming moves create.
    void UpdateDocTypeNames();

protected:
    void SerializeValues(CArchive& ar) override;

private:
    // The number, kept with the document type in the check data.
    std::int16_t& State() { return GetCheckData()->m_state; }

    std::int32_t GenNewOperate = 0;
    std::int32_t isHoleProcess = 0;
    std::int32_t isPrevStateHole = 0;
    std::int32_t isTakePrevState = 0;
    std::string Comment;
    std::string DocTypeName;
    std::int32_t DataAction = 0;
    std::int32_t DataActionI = 0;
    std::int32_t idParentState = 0;
    std::int32_t RowId = 0;
    std::vector<std::int32_t> FormerRowIds;
};

// A state that only chart files and stored drawings bring; it behaves as a
// state and carries two values of its own through its archive.
class CAWForeign : public CAWFState {
    DECLARE_SERIAL(CAWForeign)
public:
    CAWForeign();
    void Serialize(CArchive& ar) override;

    std::int16_t GetForeignValue1() const { return ForeignValue1; }
    void SetForeignValue1(std::int16_t value) { ForeignValue1 = value; }
    std::int16_t GetForeignValue2() const { return ForeignValue2; }
    void SetForeignValue2(std::int16_t value) { ForeignValue2 = value; }

protected:
    void SerializeValues(CArchive& ar) override;

private:
    std::int16_t ForeignValue1 = -1;
    std::int16_t ForeignValue2 = -1;
};

class CAWFAction : public CODSymbolComponent, public CAWFBase {
    DECLARE_SERIAL(CAWFAction)
public:
    CAWFAction() : CAWFBase(CheckTable::Actions) {}

    void Serialize(CArchive& ar) override;
    void OnDraw(wxDC& dc) override;
    bool OnDoubleClick(std::uint32_t flags, const CPoint& pt) override;

    void SetActionName(std::int32_t actionId, const std::string& name, std::int32_t typeAction,
                       std::uint16_t order);
    std::string GetActionName() const;
    void FormatOrderLabel();
    // Adds a message when the action hangs on no move.
    void Validate();
    // The same, told whether its port has any connection.
    void Validate(bool connected);
    // Writes the action's MainDocAction row for the move whose id is given.
    void SaveToDB(const ado::_ConnectionPtr& connection, std::int32_t grp, std::int32_t type,
                  std::int32_t typeDoc, std::int32_t state, std::int32_t newGrp, std::int32_t newType,
                  std::int32_t newTypeDoc, std::int32_t newState, std::int32_t idMove);
    // The same on the chart of the context: the move's source and target keys.
    void SaveToDB(const tarnwick::ElementSaveContext& context, std::int32_t typeDoc, std::int32_t state,
                  std::int32_t newGrp, std::int32_t newState, std::int32_t idMove);

    std::int32_t GetActionId() const { return ActionId; }
    std::uint16_t GetOrder() const { return Order; }
    void SetOrder(std::uint16_t order) { Order = order; }
    std::int32_t GetTypeAction() const { return TypeAction; }
    void SetTypeAction(std::int32_t typeAction) { TypeAction = typeAction; }
    const std::string& GetReservedText() const { return ReservedText; }
    void SetReservedText(const std::string& text) { ReservedText = text; }
    void SetActionId(std::int32_t actionId) { ActionId = actionId; }
    // The order as the name's label shows it, "(n)" (FormatOrderLabel).
    const std::string& GetOrderLabel() const { return OrderLabel; }

protected:
    void SerializeValues(CArchive& ar) override;

private:
    std::int32_t ActionId = -1;
    std::uint16_t Order = 0;
    std::int32_t TypeAction = 0;
    std::string ReservedText;
    std::string OrderLabel;
};

class CAWFLink : public CODLinkComponent, public CAWFBase {
    DECLARE_SERIAL(CAWFLink)
public:
    enum : std::int32_t { kindUndecided = 0, kindMove = 1, kindAction = 2 };

    CAWFLink() : CAWFBase(CheckTable::Links) {}

    void Serialize(CArchive& ar) override;
    void OnDraw(wxDC& dc) override;
    void OnCreateLine() override;
    void OnDelete(CODModel* model) override;
    bool OnDoubleClick(std::uint32_t flags, const CPoint& pt) override;
    bool AcceptConnection(CODPortComponent* ownEnd, CODPortComponent* otherPort) override;
    void OnConnected(CODConnection* conn) override;
    void OnDisconnected(CODConnection* conn) override;
    void OnConnectionRestored(CODConnection* conn) override;
    // Saves a document move and its actions.
    virtual void SaveToDB(const ado::_ConnectionPtr& connection);
    void SaveToDB(const tarnwick::ElementSaveContext& context);
    virtual void GetActions(CODComponentSet& list);
    virtual void MarkActionLinks(CODComponentSet& list);

    bool IsDocumentMove() const { return GetCheckData()->IsDocumentMove(); }
    CAWFState* GetFromState() const { return FindStateAt(GetSourcePort()); }
    CAWFState* GetToState() const { return FindStateAt(GetTargetPort()); }
    CAWFState* FindStateAt(CODPortComponent* port) const;
    bool GetLinkedAction(CODComponentSet& list);
    CAWFAction* FindAction(std::int32_t action);
    CODConnection* Reconnect(CODConnection* conn, CODPortComponent* a, CODPortComponent* b);
    // True when it added a message.
    bool Validate();
    // The same, told the connections at its two ends and the states it joins.
    bool Validate(int atSource, int atTarget, CAWFState* from, CAWFState* to);
    // Whether that finds an error in a document move (or another link)
    // joining a state at both ends or not.
    static bool FindsError(int atSource, int atTarget, bool documentMove, bool bothStates)
    {
        // A move whose end lies on something other than a state would be
        // passed over by the save without a word.
        return atSource == 0 || atSource + atTarget == 1 || (documentMove && !bothStates);
    }

    std::int32_t GetKind() const { return GetCheckData()->m_kind; }
    void SetKind(std::int32_t kind) { Kind() = kind; }
    const std::string& GetNameTemplate() const { return name_template; }
    void SetNameTemplate(const std::string& name) { name_template = name; }
    std::int32_t GetIsConcurrent() const { return isConcurrent; }
    void SetIsConcurrent(std::int32_t value) { isConcurrent = value; }
    std::int32_t GetIsPartialProc() const { return isPartialProc; }
    void SetIsPartialProc(std::int32_t value) { isPartialProc = value; }
    std::int32_t GetLinkState() const { return LinkState; }
    void SetLinkState(std::int32_t state) { LinkState = state; }
    std::int32_t GetNewTypeDoc() const { return NewTypeDoc; }
    void SetNewTypeDoc(std::int32_t typeDoc) { NewTypeDoc = typeDoc; }
    std::int32_t GetMoveOptions() const { return MoveOptions; }
    void SetMoveOptions(std::int32_t options) { MoveOptions = options; }
    const std::string& GetReservedText() const { return ReservedText; }
    void SetReservedText(const std::string& text) { ReservedText = text; }
    const std::string& GetFormulaScript() const { return FormulaScript; }
    void SetFormulaScript(const std::string& script) { FormulaScript = script; }
    // Set while a state's removal takes the link along, once the user agreed.
    std::int32_t GetRemovalConfirmed() const { return RemovalConfirmed; }
    void SetRemovalConfirmed(std::int32_t confirmed) { RemovalConfirmed = confirmed; }
    // The components the link accepted at its source and target while it
    // was drawn (null before): they decide the kind of link it becomes.
    CODComponent* GetAcceptedSource() const { return SourceComponent; }
    void SetAcceptedSource(CODComponent* component) { SourceComponent = component; }
    CODComponent* GetAcceptedTarget() const { return TargetComponent; }
    void SetAcceptedTarget(CODComponent* component) { TargetComponent = component; }

protected:
    void SerializeValues(CArchive& ar) override;

private:
    // The kind, kept in the check data.
    std::int32_t& Kind() { return GetCheckData()->m_kind; }

    std::string name_template;
    std::int32_t isConcurrent = 0;
    std::int32_t isPartialProc = 0;
    std::int32_t LinkState = 0;
    std::int32_t NewTypeDoc = 0;
    std::int32_t MoveOptions = 0;
    std::string ReservedText;
    std::string FormulaScript;
    std::int32_t RemovalConfirmed = 0;
    CODComponent* SourceComponent = nullptr;
    CODComponent* TargetComponent = nullptr;
};

// A document move from a state back to the same state, laid as an arc beside it.
class CAWFCircleLink : public CAWFLink {
    DECLARE_SERIAL(CAWFCircleLink)
public:
    CAWFCircleLink() = default;

    void OnDelete(CODModel* model) override { CAWFLink::OnDelete(model); }
    void OnConnected(CODConnection* conn) override { CAWFLink::OnConnected(conn); }
    // Put back by an undo, the loop is laid beside its state again.
    void OnConnectionRestored(CODConnection* conn) override
    {
        CAWFLink::OnConnectionRestored(conn);
        Route();
    }
    using CAWFLink::SaveToDB;
    void SaveToDB(const ado::_ConnectionPtr& connection) override { CAWFLink::SaveToDB(connection); }
    bool AcceptConnection(CODPortComponent* ownEnd, CODPortComponent* otherPort) override;
    // Lays the loop; false when it cannot (no target, no polygon in the state).
    bool Route();
};

inline std::int32_t CAWFCheckData::GetTypeDoc() const { return m_documentType ? m_documentType->GetTypeDoc() : -1; }

inline bool CAWFCheckData::IsDocumentMove() const { return m_kind == CAWFLink::kindMove; }

namespace tarnwick {

// The element a component is, told by its class's runtime record: what a
// dynamic_cast tells, for the price of a walk up the class's bases.
template <class T>
T* ElementCast(CObject* object)
{
    return object && object->IsKindOf(T::GetThisClass()) ? static_cast<T*>(object) : nullptr;
}

// Blanks, tabs and line ends cut off at both ends.
std::string TrimScript(const std::string& script);

} // namespace tarnwick

namespace tarnwick {

// An element's own Serialize over a memory archive: the bytes of a chart
// file's share and of a GraphInfo column.
std::vector<std::uint8_t> StoreElement(CObject& element);
// Reads an element back from such bytes; throws the archive's exception on
// a broken or empty drawing.
void LoadElement(CObject& element, const std::vector<std::uint8_t>& bytes);
// The workflow chart an element lies on, as the elements see it; none for an
// element on no chart.
IElementChart* ElementChart(CODModel* model);
// The table of an operation's document templates.
inline std::string TemplateTableName(const std::string& nameTable) { return nameTable + "Templ"; }

} // namespace tarnwick
