// What the elements need of the chart they lie on and of the store their
// rows go to, and no more: the rows they write, the save context a save
// hands them, and the chart's own services (a delete that asks, the names
// of document types). The documents implement both; the elements never name
// the documents' classes.
#pragma once

#include "ado/ado.h"
#include "diagram/odcomponent.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// A chart's rows as the load reads them and the elements write them. A row
// read with its drawing carries what GraphInfo holds (DrawingOf); one
// written carries the element's archive.
struct ChartStateRow {
    std::int32_t idState = 0;
    std::int32_t typeDoc = -1;
    std::int16_t state = -1;
    std::int32_t genNewOperate = 0;
    std::int32_t isHoleProcess = 0;
    std::int32_t isPrevStateHole = 0;
    std::int32_t isTakePrevState = 0;
    std::string comment;
    std::int32_t dataAction = 0;
    std::int32_t dataActionI = 0;
    std::int32_t idParentState = 0;
    std::optional<std::vector<std::uint8_t>> drawing;
};

struct ChartMoveRow {
    std::int32_t idMove = 0;
    std::int32_t typeDoc = -1;
    std::int32_t state = -1;
    std::int32_t newState = -1;
    std::int32_t moveOptions = 0;
    std::string nameTemplate;
    std::int32_t linkState = 0;
    std::int32_t isPartialProc = 0;
    std::int32_t isConcurrent = 0;
    std::int32_t newTypeDoc = -1;
    std::string formulaScript; // as the link holds it, not as the column does
    std::optional<std::vector<std::uint8_t>> drawing;
};

struct ChartActionRow {
    std::int32_t idAction = 0;
    std::int32_t typeDoc = -1;
    std::int32_t state = -1;
    std::int32_t newGrp = -1; // written only
    std::int32_t newState = -1;
    std::int32_t action = -1;
    std::int32_t typeAction = 1;
    std::int32_t order = 0;
    std::optional<std::vector<std::uint8_t>> drawing;
};

// What a save hands the elements that write their rows: the keys of the
// chart they are on (its group and operation, and its document type; chart
// is false for an element on none), and where each row goes. An element's
// row is updated where it exists and added where not; the writes return the
// row's id. A state of another document type whose row exists keeps it as
// it is. A move's and an action's new row takes the chart's group as NewGrp.
struct ElementSaveContext {
    bool chart = false;
    std::int32_t grp = -1;
    std::int32_t type = -1;
    std::int32_t typeDoc = -1;

    virtual ~ElementSaveContext() = default;
    virtual std::int32_t WriteState(const ChartStateRow& row) const = 0;
    virtual std::int32_t WriteMove(const ChartMoveRow& row) const = 0;
    virtual void WriteAction(const ChartActionRow& row, std::int32_t idMove) const = 0;
    // The chart's own MainDocType row, updated or added.
    virtual void WriteDocType(std::int16_t defState, std::int32_t docTypeOptions) const = 0;
};

// The chart model an element lies on, as the element sees it.
class IElementChart {
public:
    // States and links removed from the chart ask nothing (a load, an undo)
    // unless a user's delete is running.
    virtual bool IsSilentRemove() const = 0;
    // Runs the delete command on a set of components (and keeps it for undo).
    virtual void DeleteComponents(const CODComponentSet& components) = 0;
    // The context for the save of one element alone; none on a chart that
    // is no document type's.
    virtual std::unique_ptr<ElementSaveContext> ElementSave(const ado::_ConnectionPtr& connection) const = 0;
    // The names of the document types found among typeDocs (NULL as empty).
    virtual std::map<std::int32_t, std::string> ReadDocNames(const ado::_ConnectionPtr& connection,
                                                             const std::vector<std::int32_t>& typeDocs) const = 0;

protected:
    ~IElementChart() = default;
};

} // namespace tarnwick
