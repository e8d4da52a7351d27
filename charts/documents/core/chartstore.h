// Every read and write of a workflow chart's rows and of the catalogue
// names the chart shows: the load reads the rows through here, each
// element's SaveToDB and the chart's save write them through here, and so
// do the drawing archive and the look-ups. Also which version of the rows a
// chart was built from, the lock a save holds on them, and the rows a save
// found under that lock.
#pragma once

#include "ado/ado.h"
#include "charts/elements/core/elementsave.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// The chart's tables, each with the column that tells its rows apart.
enum class ChartTable { DocType, State, Move, Action };
const char* ChartTableName(ChartTable table);
const char* ChartTableKey(ChartTable table);

// A fingerprint of a chart's rows: its MainDocType row and its MainDocState,
// MainDocMove and MainDocAction rows. On PostgreSQL a row counts by its key
// and the transaction that last wrote it; elsewhere by all its values. The
// order of the rows does not count.
class ChartRowsVersion {
public:
    // The select list of a read whose rows are to be counted: every column,
    // and on PostgreSQL the row's version beside them.
    static std::string SelectList(const ado::Dialect& dialect);
    // Reads the version of a chart's rows as they stand.
    static ChartRowsVersion Read(const ado::_ConnectionPtr& connection, std::int32_t typeDoc);

    // Counts the recordset's current row, read with SelectList.
    void AddRow(ChartTable table, ado::Recordset& rs);
    bool operator==(const ChartRowsVersion& other) const = default;
    // Whether the chart's MainDocType row was among the rows read.
    bool HasDocTypeRow() const { return m_docTypeRows != 0; }

private:
    std::uint64_t m_sum = 0;
    std::uint64_t m_rows = 0;
    std::uint64_t m_docTypeRows = 0;
};

// The first statement of a chart's save: it holds the chart until the
// transaction ends, so that two saves of one chart run one after the other
// (on PostgreSQL a lock on the chart's key; on SQLite the database's write
// lock, which waits for another writer as long as the driver's busy timeout).
void LockChart(const ado::_ConnectionPtr& connection, std::int32_t typeDoc);

// While a save runs: the chart's rows of the three element tables as the save
// found them under its lock, in updatable recordsets, and where the first row
// of each key stands. The keys begin with the document type, so that a key of
// another document type is known not to be here.
struct ChartSaveRows {
    struct Row {
        long position; // ordinal in the recordset; 0 for a row this save added
        std::int32_t id;
    };
    using Key = std::vector<std::int32_t>;

    // Reads the chart's rows of the three tables: whole and updatable, or
    // only their keys.
    ChartSaveRows(const ado::_ConnectionPtr& connection, std::int32_t typeDoc, bool updatable);

    // The recordset of a table, null for the document types.
    ado::_RecordsetPtr& Rows(ChartTable table);
    // The first row of a key; null when the key has no row here.
    const Row* Find(ChartTable table, const Key& key) const;
    bool Covers(const Key& key) const { return !key.empty() && key[0] == m_typeDoc; }
    // The ids of a table's rows known here.
    std::set<std::int32_t> Ids(ChartTable table) const;

    // Puts an element's row on the shared rows, or on a recordset of its own
    // opened on `select`; `added` tells whether a new row is to be written.
    // A key this save has added a row for is read anew: the shared rows do
    // not know that row's id on every engine.
    struct ElementRow {
        ado::_RecordsetPtr rs;
        bool added = false;
        bool shared = false;
    };
    static ElementRow Open(ChartSaveRows* rows, ChartTable table, const Key& key,
                           const ado::_ConnectionPtr& connection, const std::string& select);
    // After the row's Update: notes an added key and lets go of an own recordset.
    static void Finish(ChartSaveRows* rows, ChartTable table, const Key& key, ElementRow& row);

    std::map<Key, Row> keys[3];
    ado::_RecordsetPtr recordsets[3];

private:
    std::int32_t m_typeDoc;
};

// The key of the row an insert has just made, read in the same session when
// the insert did not hand it back.
std::int32_t NewRowId(const ado::_ConnectionPtr& connection, ado::_RecordsetPtr& rs, ChartTable table);

// The drawing a GraphInfo value holds: none for NULL, the bytes of an array
// (an empty array is a drawing, one that cannot be read).
std::optional<std::vector<std::uint8_t>> DrawingOf(const ado::_variant_t& value);
// The column value of a move's script: the character whose code is the
// trimmed script's length in characters, a blank, then the script. An empty
// script is stored as an empty text.
std::string EncodeFormulaScript(const std::string& trimmedScript);
// Drops the first two characters and stops at the first character of code 0.
std::string DecodeFormulaScript(const std::string& stored);

// The save context the chart's save and its elements' own saves hand the
// elements: the connection, and, while a whole chart is saved, the rows it
// read once under its lock and the group of each action number on the
// chart. Without these last two each element reads its own row and its
// action's group.
struct ChartSaveContext : ElementSaveContext {
    ado::_ConnectionPtr connection;
    ChartSaveRows* rows = nullptr;
    const std::map<std::int32_t, std::int16_t>* actionGroups = nullptr;

    std::int32_t WriteState(const ChartStateRow& row) const override;
    std::int32_t WriteMove(const ChartMoveRow& row) const override;
    void WriteAction(const ChartActionRow& row, std::int32_t idMove) const override;
    void WriteDocType(std::int16_t defState, std::int32_t docTypeOptions) const override;
};

// A document type's MainDocType values; NULL reads as 0.
struct DocTypeRow {
    std::int16_t defState = 0;
    std::int32_t typeDoc = 0;
    std::int32_t docTypeOptions = 0;
};

// A document type the process tree lists under its group and process (Grp
// and Type NULL as 0, NameDoc NULL as "", TypeDoc NULL as 0).
struct GroupDocTypeRow {
    std::int16_t grp = 0;
    std::int16_t type = 0;
    std::string name;
    std::int32_t typeDoc = 0;
};

// A document type whose chart moves into another, with the names of its
// operation and group (NULL as 0 and "").
struct MoveSourceRow {
    std::int16_t grp = 0;
    std::int16_t type = 0;
    std::int32_t typeDoc = 0;
    std::string nameDoc;
    std::string nameOperate;
    std::string fullNameGrp;
};

// A catalogue name and the query that reads it; the query's text and its
// values tell look-ups apart.
struct NameQuery {
    std::string sql;
    const char* column;
    std::vector<std::int32_t> values;
};
NameQuery DocNameQuery(std::int32_t typeDoc);
NameQuery StateNameQuery(std::int32_t grp, std::int32_t state);
NameQuery ActionNameQuery(std::int32_t action);

class ChartStore {
public:
    explicit ChartStore(ado::_ConnectionPtr connection) : m_connection(std::move(connection)) {}
    const ado::_ConnectionPtr& Connection() const { return m_connection; }

    // The catalogue. The group and operation of a document type (NULL as 0),
    // none without its ProdDocType row.
    std::optional<std::pair<std::int16_t, std::int16_t>> ReadOperation(std::int32_t typeDoc);
    // The names of a group's states by their numbers.
    std::map<std::int32_t, std::string> ReadStateNames(std::int32_t grp);
    // None without a row; a NULL name throws the conversion's error.
    std::optional<std::string> ReadName(const NameQuery& query);
    // The names of the document types found among typeDocs (NULL as empty).
    std::map<std::int32_t, std::string> ReadDocNames(const std::vector<std::int32_t>& typeDocs);
    // The group of each action number found (NULL as 0).
    std::map<std::int32_t, std::int16_t> ReadActionGroups(const std::set<std::int32_t>& actions);
    std::optional<DocTypeRow> ReadDocTypeRow(std::int32_t typeDoc);

    // A chart's rows, table by table, in the order the server returns them,
    // each counted into version as it is read; withDrawings reads GraphInfo.
    void ReadDocTypeRows(std::int32_t typeDoc, ChartRowsVersion& version);
    void ReadStateRows(std::int32_t typeDoc, bool withDrawings, ChartRowsVersion& version,
                       const std::function<void(ChartStateRow&)>& each);
    void ReadMoveRows(std::int32_t typeDoc, bool withDrawings, ChartRowsVersion& version,
                      const std::function<void(ChartMoveRow&)>& each);
    void ReadActionRows(std::int32_t typeDoc, bool withDrawings, ChartRowsVersion& version,
                        const std::function<void(ChartActionRow&)>& each);
    std::int64_t CountStateRows(std::int32_t typeDoc);

    // The group and operation under which MainDocType files a document
    // type, when they are not the given ones.
    std::optional<std::pair<std::int32_t, std::int32_t>> FiledElsewhere(std::int32_t grp, std::int32_t type,
                                                                        std::int32_t typeDoc);
    // The chart's own MainDocType row, updated or added.
    void WriteDocTypeRow(std::int32_t grp, std::int32_t type, std::int32_t typeDoc, std::int16_t defState,
                         std::int32_t docTypeOptions);
    // Another chart's MainDocType row: only the values given are written,
    // and a missing row is not made.
    void UpdateDocTypeRow(std::int32_t typeDoc, std::optional<std::int16_t> defState,
                          std::optional<std::int32_t> docTypeOptions);

    // The rows a save leaves behind it: the chart's moves and their actions
    // but for the moves and actions given, the kept moves (whose actions
    // stay too) and the kept actions, and its states but for the ones given.
    void DeleteMovesExcept(std::int32_t typeDoc, const std::vector<std::int32_t>& moveIds,
                           const std::vector<std::int32_t>& keptMoveIds, const std::vector<std::int32_t>& actionIds,
                           const std::vector<std::int32_t>& keptActionIds = {});
    void DeleteStatesExcept(std::int32_t typeDoc, const std::vector<std::int32_t>& stateIds);

    // The archived drawing (MainDocGraphic) of a chart: none without a row or
    // without bytes in it.
    std::optional<std::vector<std::uint8_t>> ReadArchive(std::int32_t grp, std::int32_t typeDoc);
    void WriteArchive(std::int16_t grp, std::int32_t typeDoc, const std::vector<std::uint8_t>& bytes);
    void DeleteArchive(std::int32_t grp, std::int32_t typeDoc);

    // The process tree. The document types MainDocType files under a group,
    // with their catalogue names, in the order the server gives them.
    void ReadGroupDocTypes(std::int32_t grp, const std::function<void(const GroupDocTypeRow&)>& each);
    // Files a document type under its group and operation; the count of
    // rows the insert reports.
    std::int64_t AddDocTypeRow(std::int32_t typeDoc, std::int16_t grp, std::int16_t type);
    // A document type's chart: its actions, moves, archived drawing, states
    // and MainDocType row, in this order.
    void DeleteChart(std::int32_t grp, std::int32_t typeDoc);

    // The pages and dialogs. The operation's catalogue document types that
    // MainDocType does not file (name, TypeDoc; NULL as "" and 0).
    void ReadUnfiledDocTypes(std::int16_t type, std::int16_t grp,
                             const std::function<void(const std::string&, std::int32_t)>& each);
    // The group's catalogue states, by number, that the chart has no row
    // for (State, name with NULL as "").
    void ReadStatesOffChart(std::int32_t grp, std::int32_t typeDoc,
                            const std::function<void(std::int16_t, const std::string&)>& each);
    // The chart's states with their catalogue names: (name, State) and
    // (name, idState).
    void ReadChartStateNumbers(std::int32_t typeDoc, const std::function<void(const std::string&, std::int32_t)>& each);
    void ReadChartStateIds(std::int32_t typeDoc, const std::function<void(const std::string&, std::int32_t)>& each);
    // The idMove of a move's row (NULL as 0); none without one.
    std::optional<std::int32_t> FindMoveId(std::int32_t typeDoc, std::int32_t state, std::int32_t newState,
                                           std::int32_t type, std::int32_t grp);
    // The Action value of a chart's state; none without a row or for NULL.
    std::optional<std::int32_t> ReadStateAction(std::int32_t typeDoc, std::int32_t state);
    // The document types of other charts whose moves make a document of
    // this type, each with its operation and group.
    void ReadMovesInto(std::int32_t typeDoc, const std::function<void(const MoveSourceRow&)>& each);

private:
    ado::_ConnectionPtr m_connection;
};

} // namespace tarnwick
