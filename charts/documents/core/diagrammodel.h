// The chart models: the diagram library's model with the database key of the
// chart it shows, and the workflow chart's model of one document type.
#pragma once

#include "charts/documents/core/chartstore.h"
#include "charts/elements/core/awfelements.h"
#include "diagram/odmodel.h"
#include "diagram/odref.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CODController;
class wxDocument;

namespace tarnwick {
struct ChartScan;
}

class CDiagramModel : public CODModel, public tarnwick::IElementChart {
    DECLARE_SERIAL(CDiagramModel)
public:
    CDiagramModel() = default;
    ~CDiagramModel() override = default;

    // Stores the key; the chart models read the database after it.
    virtual bool LoadFromDB(std::int32_t key, bool build);
    std::int32_t GetKey() const { return m_nKey; }

    // The copies of a chart, each with its changed mark: its rows in the
    // database, and its file.
    enum Copy : int { kDatabase = 0, kFile = 1 };
    void SetKey(std::int32_t key) { m_nKey = key; }

    void DeleteComponents(const CODComponentSet& components) override;

    // A user's delete holds the model's LoudRemoval while it runs.
    bool IsSilentRemove() const override { return m_bSilentRemove != 0; }
    // A chart of no document type saves no workflow element.
    std::unique_ptr<tarnwick::ElementSaveContext> ElementSave(const ado::_ConnectionPtr& connection) const override;
    std::map<std::int32_t, std::string> ReadDocNames(const ado::_ConnectionPtr& connection,
                                                     const std::vector<std::int32_t>& typeDocs) const override;
    class LoudRemoval {
    public:
        LoudRemoval(const LoudRemoval&) = delete;
        LoudRemoval& operator=(const LoudRemoval&) = delete;
        ~LoudRemoval() { m_model.m_bSilentRemove = m_previous; }

    private:
        friend class CDiagramModel;
        explicit LoudRemoval(CDiagramModel& model) : m_model(model), m_previous(model.m_bSilentRemove)
        {
            model.m_bSilentRemove = 0;
        }
        CDiagramModel& m_model;
        std::uint8_t m_previous;
    };
    // Removals ask the user until the guard goes.
    [[nodiscard]] LoudRemoval AskOnRemove() { return LoudRemoval(*this); }

private:
    std::uint8_t m_bSilentRemove = 1;
    std::int32_t m_nKey = -1;
};

class CTarnwickModel : public CDiagramModel {
    DECLARE_SERIAL(CTarnwickModel)
public:
    CTarnwickModel() = default;
    ~CTarnwickModel() override;

    // The library's model, the document types, the actions flag and 20
    // reserved values; loading ties the states to their document types by name.
    void Serialize(CArchive& ar) override;

    // The element of a document type, made (and looked up in MainDocType)
    // when the chart has none yet.
    CAWFDocumentType* GetDocType(std::int32_t typeDoc, const std::string& name);
    std::string GetNameDoc(std::int32_t typeDoc, std::int32_t grp = -1, std::int32_t type = -1);
    std::string GetNameState(std::int32_t state, std::int32_t grp = -1);
    std::string GetNameAction(std::int32_t action);
    // The layout pass once a freshly opened chart has its window: the
    // components the load made are registered with the controller and handed
    // to prepareNew, links are laid again, and every symbol takes the size
    // its texts need. Maximising the window and redrawing are the caller's.
    void FitSymbolsToText(CODController* controller, wxDocument* document,
                          const std::function<void(CODComponent*)>& prepareNew = {});
    // Gives one symbol the size its texts need (clamped to its last polygon).
    static void FitSymbolToText(CODComponent* component);
    // Drops the connections of a component whose far end is gone or outside a chart.
    void RemoveDanglingConnections(CODComponent* component);
    // Lets go of every document-type element.
    void ReleaseDocTypes();

    // Loading from the workflow tables: the operation of the document type,
    // then, when build is set, every component.
    bool LoadFromDB(std::int32_t key, bool build) override;
    // States, moves and actions from their rows, then the cascade for the
    // components without a stored drawing. Throws what the database or an
    // allocation throws; rows it leaves off the chart are reported and kept.
    // fromSymbols (the reload): stored drawings are ignored, repeated rows
    // of a state, a move or an action update the one component, and an
    // action without its move is left off. step runs after each table.
    void BuildFromDB(bool fromSymbols = false, const std::function<void()>& step = {});

    // Saving: the whole chart in one transaction; false when nothing was saved.
    bool SaveToDB();
    // The chart's keys, for its elements' rows.
    tarnwick::ChartSaveContext SaveContext(const ado::_ConnectionPtr& connection) const;
    std::unique_ptr<tarnwick::ElementSaveContext> ElementSave(const ado::_ConnectionPtr& connection) const override;
    void DeleteStaleMoves(const ado::_ConnectionPtr& connection);
    static void DeleteArchive(const ado::_ConnectionPtr& connection, int grp, int typeDoc);
    CAWFState* FindState(int typeDoc, int state);
    CAWFLink* FindMove(int fromTypeDoc, int fromState, int toTypeDoc, int toState);

    // The integrity check: each fault is a text in the element's error list.
    void ClearErrors();
    void CheckDuplicateStates();
    void CheckDuplicateMoves();
    void CheckDuplicateActions();
    void CheckConnections();
    int CountErrors();
    // The passes of the check; each single check above is CheckAll with its
    // one pass, which adds to the lists as they are.
    enum CheckPasses : unsigned {
        kClearLists = 1u << 0,
        kDuplicateStates = 1u << 1,
        kDuplicateMoves = 1u << 2,
        kDuplicateActions = 1u << 3,
        kConnections = 1u << 4,
        kAllPasses = kClearLists | kDuplicateStates | kDuplicateMoves | kDuplicateActions | kConnections,
    };
    // The passes asked for in one go, reaching each element's memory twice;
    // all of them are what the save command runs. step runs after each of
    // the duplicate passes (once, twice, twice) and at the end; returns the
    // number of messages on the elements it touched (all of them, when it
    // cleared the lists first).
    int CheckAll(const std::function<void()>& step, unsigned passes = kAllPasses);
    // What the checks read of the chart's structure, taken again when the chart has changed.
    const tarnwick::ChartScan& CheckScan();

    // The archived drawing (MainDocGraphic) and the visibility operations.
    // The drawing read and checked, or none when the chart has no archived
    // drawing; a broken one throws. The chart is left as it was either way.
    std::optional<std::vector<std::uint8_t>> ReadArchivedDrawing(const ado::_ConnectionPtr& connection);
    // The chart and its document types replaced by a drawing ReadArchivedDrawing gave.
    void LoadDrawing(const std::vector<std::uint8_t>& bytes);
    // Both of them: false, and the chart as it was, when there is no archived drawing.
    bool LoadFromArchive(const ado::_ConnectionPtr& connection);
    void SaveToArchive(const ado::_ConnectionPtr& connection);
    bool HasConsistentStates();
    bool HasIsolatedStates();
    void ShowIsolatedStates(bool show);
    void ShowActions(CODComponentSet* selection, bool show);

    std::int32_t GetTypeDoc() const { return GetKey(); }
    std::int16_t GetGrp() const { return Grp; }
    std::int16_t GetType() const { return Type; }
    // The operation whose document type the chart shows (-1 while none).
    void SetOperation(std::int16_t grp, std::int16_t type)
    {
        Grp = grp;
        Type = type;
    }
    std::int32_t GetActionsShown() const { return m_bActionsShown; }
    // The flag alone, as a chart file gives it; ShowActions shows and hides too.
    void SetActionsShown(bool shown) { m_bActionsShown = shown ? 1 : 0; }
    std::int32_t GetIsolatedShown() const { return m_bIsolatedShown; }

    // The chart's document-type elements, each held by the model.
    const std::vector<CODRef<CAWFDocumentType>>& DocTypes() const { return m_DocTypes; }
    // Holds an element among them and tells it its model.
    void AddDocType(CAWFDocumentType* element);
    // The components, then the document-type elements, whose options the
    // state pages edit.
    void CollectEditable(std::vector<CODComponent*>& out) override;

    // Opened with its keys only, after its rows failed to load: a save would
    // delete the stored chart, so it is refused until a reload.
    bool IsIncomplete() const { return m_bIncomplete; }
    void SetIncomplete(bool incomplete) { m_bIncomplete = incomplete; }

    // The components the last load made without a stored drawing, and the
    // links of actions: the layout pass prepares them as new ones.
    const CODComponentSet& NewComponents() const { return m_NewComponents; }
    void AddNewComponent(CODComponent* component) { m_NewComponents.Add(component); }
    void ForgetNewComponents() { m_NewComponents.RemoveAll(); }

    // Rows of the chart's tables that the last load could not place on the
    // chart (states, moves, and actions whose move the reload did not find);
    // the save leaves them (and a kept move's actions) in the tables.
    const std::vector<std::int32_t>& KeptStateIds() const { return m_KeptStateIds; }
    const std::vector<std::int32_t>& KeptMoveIds() const { return m_KeptMoveIds; }
    const std::vector<std::int32_t>& KeptActionIds() const { return m_KeptActionIds; }

private:
    std::vector<CODRef<CAWFDocumentType>> m_DocTypes;
    std::int16_t Grp = -1;
    std::int16_t Type = -1;
    std::int32_t m_bActionsShown = 1;
    std::int32_t m_bIsolatedShown = 0;
    bool m_bIncomplete = false;
    CODComponentSet m_NewComponents;
    std::vector<std::int32_t> m_KeptStateIds;
    std::vector<std::int32_t> m_KeptMoveIds;
    std::vector<std::int32_t> m_KeptActionIds;
    // The integrity check's reading of the chart's structure, kept while
    // the chart stays unchanged.
    std::shared_ptr<const tarnwick::ChartScan> m_CheckScan;
    // The version of the chart's rows that the chart was built from or last
    // saved as; none for a chart that came from a file. A save that finds
    // the rows changed since asks before it writes over them.
    std::optional<tarnwick::ChartRowsVersion> m_RowsVersion;

    // While a load builds the chart: the names already looked up (by the
    // look-up's text and values), and the state names of the chart's group
    // read at once.
    struct NameCache {
        std::map<std::pair<std::string, std::vector<std::int32_t>>, std::string> names;
        std::optional<std::map<std::int32_t, std::string>> stateNames;
    };
    std::optional<NameCache> m_NameCache;

    // A document move of the chart that joins two states.
    struct DocumentMove {
        CAWFLink* link;
        CAWFState* from;
        CAWFState* to;
    };
    // The chart's document moves that join two states, in the chart's order.
    std::vector<DocumentMove> documentMoves();
    // One-value catalogue look-up shared by the name functions.
    std::string lookUpName(const tarnwick::NameQuery& query);

    // The steps of SaveToDB. BeginSave begins the transaction and locks the
    // chart; false when the rows changed since the load and the user would
    // not write over them. IsFiledHere: false (rolled back and told) when
    // MainDocType files the document type under another operation.
    bool BeginSave(const ado::_ConnectionPtr& connection, std::optional<ado::Transaction>& transaction);
    bool IsFiledHere(tarnwick::ChartStore& store, ado::Transaction& transaction);
    void SaveDocTypes(tarnwick::ChartStore& store);
    // The ids of the states' rows, in component order.
    std::vector<std::int32_t> SaveStates(const tarnwick::ChartSaveContext& context);
    void SaveParents(const tarnwick::ChartSaveContext& context, const std::map<std::int32_t, CAWFState*>& byRowId,
                     const std::set<std::int32_t>& foundIds, const std::vector<std::int32_t>& stateIds);
    void SaveLinks(tarnwick::ChartSaveContext& context);

    // The steps of BuildFromDB, each on the one build under way.
    struct ChartBuild;
    void BuildStates(ChartBuild& build);
    void AddStateFromRow(ChartBuild& build, const tarnwick::ChartStateRow& row);
    void BuildMoves(ChartBuild& build);
    void AddMoveFromRow(ChartBuild& build, const tarnwick::ChartMoveRow& row, CAWFState* from, CAWFState* to);
    void BuildActions(ChartBuild& build);
    void AddActionFromRow(ChartBuild& build, const tarnwick::ChartActionRow& row, CAWFLink* move);
    void FinishBuild(ChartBuild& build);
    void LayOutNewComponents();
};
