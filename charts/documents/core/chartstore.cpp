/*
 * Carries the statements a workflow chart sends to the database: catalogue look-ups, the load of a
 * chart's MainDocType, MainDocState, MainDocMove and MainDocAction rows, the save's lock,
 * fingerprint and shared rows, the deletes after a save, the MainDocGraphic archive, and the
 * queries of the process tree, pages and dialogs. A load reads each table through eachChartRow,
 * which feeds every row to a ChartRowsVersion before handing it on, so the load's version can
 * later be compared with ChartRowsVersion::Read. A save takes LockChart, builds ChartSaveRows, and
 * writes through ChartSaveContext's Write methods. Each Write method brackets its row with
 * ChartSaveRows::Open and Finish. No function here begins or ends a transaction.
 */
#include "charts/documents/core/chartstore.h"

#include "ado/command.h"

#include "winapi/text.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace tarnwick {

namespace {

// Name of the xmin alias. AddRow looks for a column of this name, ignoring case, to choose between
// hashing the key plus the version and hashing every column.
constexpr const char* kRowVersion = "RowVersion";

// Columns of each table's key, as the elements' own look-ups select a row.
const std::vector<const char*>& KeyColumns(ChartTable table)
{
    static const std::vector<const char*> state = {"TypeDoc", "Grp", "State"};
    static const std::vector<const char*> move = {"TypeDoc", "Grp", "Type", "State", "NewGrp", "NewState"};
    static const std::vector<const char*> action = {"TypeDoc", "Grp",      "Type",  "State",
                                                    "NewGrp",  "NewState", "Action"};
    return table == ChartTable::State ? state : table == ChartTable::Move ? move : action;
}

// State maps to 0, Move to 1 and Action to 2; DocType has no slot in ChartSaveRows' arrays.
std::size_t Slot(ChartTable table) { return static_cast<std::size_t>(table) - 1; }

// Per-row hash. A tag word before each value keeps NULL, numbers, text and bytes apart. Bytes
// hashes the length before the content, so bytes cannot shift from one value into the next without
// changing the hash.
struct Hash {
    std::uint64_t h;
    explicit Hash(std::uint64_t seed) : h(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    void Word(std::uint64_t w)
    {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    // Example: 5 bytes give Word(5) and one tail word whose three top bytes are zero; 16 bytes
    // give Word(16), two full words and a zero tail.
    void Bytes(const void* data, std::size_t size)
    {
        Word(size);
        const auto* p = static_cast<const unsigned char*>(data);
        for (; size >= 8; p += 8, size -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            Word(w);
        }
        std::uint64_t tail = 0;
        if (size)
            std::memcpy(&tail, p, size);
        Word(tail);
    }
    // A type not listed here falls to tag 1, so a change in such a value alone leaves the row's
    // hash as it was.
    void Value(const ado::_variant_t& v)
    {
        switch (v.vt) {
        case ado::VT_I2:
        case ado::VT_I4:
        case ado::VT_I8:
            Word(2);
            Word(static_cast<std::uint64_t>(v.llVal));
            break;
        case ado::VT_R8: {
            std::uint64_t bits;
            std::memcpy(&bits, &v.dblVal, 8);
            Word(3);
            Word(bits);
            break;
        }
        case ado::VT_BSTR:
            Word(4);
            Bytes(v.bstrValue().data(), v.bstrValue().size());
            break;
        // Only the first bound's element count is used as the byte length.
        case ado::VT_ARRAY | ado::VT_UI1:
            Word(5);
            if (v.parray)
                Bytes(v.parray->pvData, v.parray->rgsabound[0].cElements);
            else
                Bytes(nullptr, 0);
            break;
        case ado::VT_ARRAY:
            Word(5);
            Bytes(nullptr, 0);
            break;
        default:
            Word(1); // NULL
            break;
        }
    }
    // Final mixing step; AddRow adds the result to the sum.
    std::uint64_t Final() const
    {
        std::uint64_t z = h;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

bool IsPostgres(const ado::Dialect& dialect) { return dialect.engine() == ado::Dialect::Engine::PostgreSQL; }

// Appends the comma-separated ids and the closing parenthesis; the caller writes the opening one.
// Example: {4, 9} appends "4, 9)". An empty list appends only ")", so callers add the clause only
// for a non-empty list.
void appendIds(std::string& sql, const std::vector<std::int32_t>& ids)
{
    for (std::size_t i = 0; i < ids.size(); ++i)
        sql += (i ? ", " : "") + std::to_string(ids[i]);
    sql += ")";
}

// A statement whose result nobody reads.
void run(const ado::_ConnectionPtr& connection, const std::string& sql)
{
    ado::_RecordsetPtr rs = connection->Execute(sql);
    rs.Release();
}

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads a chart's rows of one table with the select list that lets them be
// counted, counting each before it is handed on.
void eachChartRow(const ado::_ConnectionPtr& connection, ChartTable table, std::int32_t typeDoc,
                  ChartRowsVersion& version, const std::function<void(ado::Recordset&)>& each)
{
    ado::_RecordsetPtr rs =
        ado::OpenReader(connection,
                        "SELECT " + ChartRowsVersion::SelectList(connection->GetDialect()) + " FROM " +
                            ChartTableName(table) + " WHERE TypeDoc = ?",
                        {typeDoc});
    for (; !rs->IsEOF(); rs->MoveNext()) {
        version.AddRow(table, *rs.GetInterfacePtr());
        if (each)
            each(*rs.GetInterfacePtr());
    }
    rs->Close();
}

// A state's values that its row holds as they are, read (NULL as 0) and
// written alike.
constexpr std::pair<const char*, std::int32_t ChartStateRow::*> kStateValues[] = {
    {"DataAction", &ChartStateRow::dataAction},         {"DataActionI", &ChartStateRow::dataActionI},
    {"idParentState", &ChartStateRow::idParentState},   {"GenNewOperate", &ChartStateRow::genNewOperate},
    {"isHoleProcess", &ChartStateRow::isHoleProcess},   {"isPrevStateHole", &ChartStateRow::isPrevStateHole},
    {"isTakePrevState", &ChartStateRow::isTakePrevState},
};

// The key a move's row and its actions' rows share: the move's document
// type and its two states (NULL as -1).
template <class Row>
void readMoveKey(ado::Recordset& rs, Row& row)
{
    row.typeDoc = ado::ValueOr(rs.GetCollect("TypeDoc"), -1);
    row.state = ado::ValueOr(rs.GetCollect("State"), -1);
    row.newState = ado::ValueOr(rs.GetCollect("NewState"), -1);
}

// A load without drawings leaves the drawing empty, and drawingValue turns an empty drawing into
// NULL when it is written.
std::optional<std::vector<std::uint8_t>> drawingIf(bool wanted, ado::Recordset& rs)
{
    return wanted ? DrawingOf(rs.GetCollect("GraphInfo")) : std::nullopt;
}

ado::_variant_t drawingValue(const std::optional<std::vector<std::uint8_t>>& drawing)
{
    return drawing ? ado::_variant_t::FromBytes(drawing->data(), drawing->size()) : ado::_variant_t::Null();
}

} // namespace

// A value outside the four cases gives an empty name; ChartTableKey does the same for the key
// column.
const char* ChartTableName(ChartTable table)
{
    switch (table) {
    case ChartTable::DocType: return "MainDocType";
    case ChartTable::State: return "MainDocState";
    case ChartTable::Move: return "MainDocMove";
    case ChartTable::Action: return "MainDocAction";
    }
    return "";
}

const char* ChartTableKey(ChartTable table)
{
    switch (table) {
    case ChartTable::DocType: return "TypeDoc";
    case ChartTable::State: return "idState";
    case ChartTable::Move: return "idMove";
    case ChartTable::Action: return "idAction";
    }
    return "";
}

// Every load's select list goes through here, so the load and ChartRowsVersion::Read hash rows the
// same way on each engine.
std::string ChartRowsVersion::SelectList(const ado::Dialect& dialect)
{
    // xmin changes with every write of the row, whoever makes it.
    return IsPostgres(dialect) ? std::string("*, xmin::text AS ") + kRowVersion : std::string("*");
}

// Bound parameters carry typeDoc. On PostgreSQL only the key and the version are read; elsewhere
// every column is read, matching what SelectList gives eachChartRow.
ChartRowsVersion ChartRowsVersion::Read(const ado::_ConnectionPtr& connection, std::int32_t typeDoc)
{
    ChartRowsVersion version;
    const bool postgres = IsPostgres(connection->GetDialect());
    // DocType rows count too, and AddRow also keeps their number apart in m_docTypeRows.
    for (ChartTable table : {ChartTable::DocType, ChartTable::State, ChartTable::Move, ChartTable::Action}) {
        // PostgreSQL tells a row's version without its drawing being read.
        const std::string columns =
            postgres ? std::string(ChartTableKey(table)) + ", xmin::text AS " + kRowVersion : std::string("*");
        ado::_RecordsetPtr rs =
            ado::OpenReader(connection, "SELECT " + columns + " FROM " + ChartTableName(table) + " WHERE TypeDoc = ?",
                            {typeDoc});
        for (; !rs->IsEOF(); rs->MoveNext())
            version.AddRow(table, *rs.GetInterfacePtr());
        rs->Close();
    }
    return version;
}

void ChartRowsVersion::AddRow(ChartTable table, ado::Recordset& rs)
{
    // The seeds are 1 for DocType, 2 for State, 3 for Move and 4 for Action, so identical values
    // in two tables hash differently.
    Hash hash(static_cast<std::uint64_t>(table) + 1);
    long versionColumn = -1;
    // When more than one column is named RowVersion, the last one wins.
    for (long i = 0; i < rs.FieldCount(); ++i)
        if (strcasecmp(rs.FieldName(i).c_str(), kRowVersion) == 0)
            versionColumn = i;
    if (versionColumn >= 0) {
        hash.Value(rs.GetCollect(ChartTableKey(table)));
        hash.Value(rs.GetCollect(ado::_variant_t(static_cast<int>(versionColumn))));
    } else {
        for (long i = 0; i < rs.FieldCount(); ++i)
            hash.Value(rs.GetCollect(ado::_variant_t(static_cast<int>(i))));
    }
    // The sum does not depend on order: rows hashing to 5 and 7 add to 12 in either order,
    // wrapping modulo 2^64.
    m_sum += hash.Final();
    ++m_rows;
    // This separate count tells whether the MainDocType row existed when the version was taken;
    // BeginSave's deleted-type question depends on it.
    if (table == ChartTable::DocType)
        ++m_docTypeRows;
}

// Must run inside the save's transaction: the PostgreSQL advisory lock ends with the transaction,
// and the other branch's write lock is held until commit or rollback.
void LockChart(const ado::_ConnectionPtr& connection, std::int32_t typeDoc)
{
    // The first number marks the lock as a chart's, apart from other uses of
    // the server's advisory locks.
    constexpr std::int32_t kChartLocks = 0x4B434854;
    // Both numbers are bound: the constant that marks a chart's lock and the document type. The
    // result row is closed unread, because only the wait for the lock matters.
    if (IsPostgres(connection->GetDialect()))
        ado::OpenReader(connection, "SELECT pg_advisory_xact_lock(?, ?)", {kChartLocks, typeDoc})->Close();
    else
        // A write takes the database's write lock at once, whether it changes a row or not.
        ado::ExecuteBound(connection, "UPDATE MainDocType SET TypeDoc = TypeDoc WHERE TypeDoc = ?", {typeDoc});
}

// When updatable, every column is read into a static, optimistic recordset kept open in recordsets
// for the Write methods. Otherwise only the id and the key columns are read, forward-only and
// read-only, and the recordset is closed once the keys are mapped.
ChartSaveRows::ChartSaveRows(const ado::_ConnectionPtr& connection, std::int32_t typeDoc, bool updatable)
    : m_typeDoc(typeDoc)
{
    for (ChartTable table : {ChartTable::State, ChartTable::Move, ChartTable::Action}) {
        // The keys are read for the stale moves and their actions only.
        if (!updatable && table == ChartTable::State)
            continue;
        const std::vector<const char*>& columns = KeyColumns(table);
        std::string select = "*";
        if (!updatable) {
            select = ChartTableKey(table);
            for (const char* column : columns)
                select += std::string(", ") + column;
        }
        ado::_RecordsetPtr& rs = recordsets[Slot(table)];
        rs.CreateInstance("ADODB.Recordset");
        // typeDoc is written into the text here. ORDER BY the id fixes each row's ordinal, and
        // Open's PutAbsolutePosition depends on it.
        rs->Open(ado::_variant_t("SELECT " + select + " FROM " + ChartTableName(table) + " WHERE TypeDoc = " +
                                 std::to_string(typeDoc) + " ORDER BY " + ChartTableKey(table)),
                 connection, updatable ? ado::adOpenStatic : ado::adOpenForwardOnly,
                 updatable ? ado::adLockOptimistic : ado::adLockReadOnly, ado::adCmdText);
        // ADO absolute positions start at 1.
        long position = 1;
        for (; !rs->IsEOF(); rs->MoveNext(), ++position) {
            Key key;
            bool complete = true;
            for (const char* column : columns) {
                const ado::_variant_t v = rs->GetCollect(column);
                complete = complete && v.vt != ado::VT_NULL;
                key.push_back(ado::ValueOr(v, 0));
            }
            // A key column that is NULL matches no element's look-up.
            if (complete)
                keys[Slot(table)].emplace(std::move(key),
                                          Row{position, ado::ValueOr(rs->GetCollect(ChartTableKey(table)), 0)});
        }
        if (!updatable)
            rs->Close();
    }
}

ado::_RecordsetPtr& ChartSaveRows::Rows(ChartTable table) { return recordsets[Slot(table)]; }

// Collects the ids of the rows whose key columns were all non-NULL. Once Finish has recorded an
// added key, the set also holds that key's id, 0.
std::set<std::int32_t> ChartSaveRows::Ids(ChartTable table) const
{
    std::set<std::int32_t> ids;
    for (const auto& [key, row] : keys[Slot(table)])
        ids.insert(row.id);
    return ids;
}

const ChartSaveRows::Row* ChartSaveRows::Find(ChartTable table, const Key& key) const
{
    const auto& map = keys[Slot(table)];
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A found row with position > 0 is edited on the shared recordset, moved onto it. A covered key
// with no row is added on the shared recordset. A key this save already added (position 0), a key
// whose first value is not this chart's document type, or a null rows pointer gets an own
// recordset opened on select, with added true when it holds no row.
ChartSaveRows::ElementRow ChartSaveRows::Open(ChartSaveRows* rows, ChartTable table, const Key& key,
                                              const ado::_ConnectionPtr& connection, const std::string& select)
{
    ElementRow row;
    if (rows && rows->Covers(key)) {
        const Row* found = rows->Find(table, key);
        if (!found || found->position > 0) {
            row.rs = rows->Rows(table);
            row.shared = true;
            row.added = !found;
            if (found)
                row.rs->PutAbsolutePosition(found->position);
            return row;
        }
    }
    row.rs.CreateInstance("ADODB.Recordset");
    row.rs->Open(ado::_variant_t(select), connection, ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    row.added = row.rs->IsEOF();
    // An own recordset edits its first row; any further rows under select are left alone.
    if (!row.added)
        row.rs->MoveFirst();
    return row;
}

// Row{0, 0} marks the key as added, so the next Open of it reads its row anew rather than guessing
// its position. emplace leaves an already-mapped key unchanged. Only own recordsets are closed
// here; shared ones stay open for the next element.
void ChartSaveRows::Finish(ChartSaveRows* rows, ChartTable table, const Key& key, ElementRow& row)
{
    if (row.shared && row.added)
        rows->keys[Slot(table)].emplace(key, Row{0, 0});
    if (!row.shared && row.rs->GetState() == ado::adStateOpen)
        row.rs->Close();
}

// Call right after Update on the recordset that added the row. Its key column is used when the
// insert filled it; otherwise the dialect's last-identity query for the table is read. No row, or
// NULL, gives 0.
std::int32_t NewRowId(const ado::_ConnectionPtr& connection, ado::_RecordsetPtr& rs, ChartTable table)
{
    const char* column = ChartTableKey(table);
    if (const ado::_variant_t id = rs->GetCollect(column); id.vt != ado::VT_NULL)
        return id.ToLong();
    ado::_RecordsetPtr last =
        ado::OpenReader(connection, connection->GetDialect().LastIdentityQuery(ChartTableName(table), column));
    std::int32_t id = 0;
    if (!last->IsEOF())
        id = ado::ValueOr(last->GetCollect(column), 0);
    last->Close();
    return id;
}

// NULL and EMPTY mean no drawing; any other value is converted with ToBytes.
std::optional<std::vector<std::uint8_t>> DrawingOf(const ado::_variant_t& value)
{
    if (value.vt == ado::VT_NULL || value.vt == ado::VT_EMPTY)
        return std::nullopt;
    return value.ToBytes();
}

// Stores one length character, a space, then the script. Example: a script whose Utf8Length is 300
// begins with U+012C, encoded as the bytes 0xC4 0xAC. An empty script stores an empty string, with
// no length character.
std::string EncodeFormulaScript(const std::string& trimmedScript)
{
    if (trimmedScript.empty())
        return {};
    // The length character is a character of its own, however long the
    // script: a one-byte length would turn 256 into the code 0 that ends the
    // value. Codes that are no character stand as U+FFFD; readers skip it.
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(winapi::Utf8Length(trimmedScript), 0x10FFFF));
    // The cap above keeps the length within the last code point. Lengths from 0xD800 to 0xDFFF
    // would be surrogate halves, which UTF-8 does not encode.
    if (n >= 0xD800 && n <= 0xDFFF)
        n = 0xFFFD;
    std::string out;
    appendUtf8(out, n);
    out += ' ';
    out += trimmedScript;
    return out;
}

// Drops the first two characters as winapi::Utf8Left counts them, which are the length character
// and the space after it, without reading the length. It then cuts the rest at the first NUL byte.
// Example: U+012C, a space, "x", NUL, "y" gives "x".
std::string DecodeFormulaScript(const std::string& stored)
{
    if (stored.empty())
        return {};
    std::string rest = stored.substr(winapi::Utf8Left(stored, 2).size());
    const std::size_t nul = rest.find('\0');
    if (nul != std::string::npos)
        rest.resize(nul);
    return rest;
}

// Each NameQuery carries its statement, the column to read and the bound values, in that order;
// ChartStore::ReadName runs it.
NameQuery DocNameQuery(std::int32_t typeDoc)
{
    return {"SELECT NameDoc FROM ProdDocType WHERE TypeDoc = ?", "NameDoc", {typeDoc}};
}

NameQuery StateNameQuery(std::int32_t grp, std::int32_t state)
{
    return {"SELECT NameState FROM ProdDocState WHERE Grp = ? AND State = ?", "NameState", {grp, state}};
}

NameQuery ActionNameQuery(std::int32_t action)
{
    return {"SELECT NameAction FROM ProdDocAction WHERE Action = ?", "NameAction", {action}};
}

// ---------------------------------------------------------------- the catalogue

std::optional<std::pair<std::int16_t, std::int16_t>> ChartStore::ReadOperation(std::int32_t typeDoc)
{
    // Returns the catalogue's Grp and Type of the document type, with NULL read as 0; no row gives
    // nullopt.
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, "SELECT * FROM ProdDocType WHERE TypeDoc = ?", {typeDoc});
    std::optional<std::pair<std::int16_t, std::int16_t>> operation;
    if (!rs->IsEOF())
        operation.emplace(ado::ValueOr(rs->GetCollect("Grp"), std::int16_t{0}),
                          ado::ValueOr(rs->GetCollect("Type"), std::int16_t{0}));
    rs->Close();
    return operation;
}

std::map<std::int32_t, std::string> ChartStore::ReadStateNames(std::int32_t grp)
{
    std::map<std::int32_t, std::string> names;
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, "SELECT State, NameState FROM ProdDocState WHERE Grp = ?", {grp});
    // A NULL State maps to -1. When two rows share a State, the first one read stays.
    for (; !rs->IsEOF(); rs->MoveNext())
        names.emplace(ado::ValueOr(rs->GetCollect("State"), -1), rs->GetCollect("NameState").ToString());
    rs->Close();
    return names;
}

std::optional<std::string> ChartStore::ReadName(const NameQuery& query)
{
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, query.sql, std::vector<ado::_variant_t>(query.values.begin(), query.values.end()));
    std::optional<std::string> name;
    if (!rs->IsEOF())
        name = rs->GetCollect(query.column).ToString();
    rs->Close();
    return name;
}

std::map<std::int32_t, std::string> ChartStore::ReadDocNames(const std::vector<std::int32_t>& typeDocs)
{
    std::map<std::int32_t, std::string> names;
    if (typeDocs.empty())
        return names;
    // The ids are written into the SQL text rather than bound, one per list entry; the empty case
    // has returned already.
    std::string sql = "SELECT TypeDoc, NameDoc FROM ProdDocType WHERE TypeDoc in (";
    appendIds(sql, typeDocs);
    ado::_RecordsetPtr rs = ado::OpenReader(m_connection, sql);
    for (; !rs->IsEOF(); rs->MoveNext())
        names[rs->GetCollect("TypeDoc").ToLong()] = ado::ValueOr(rs->GetCollect("NameDoc"), std::string());
    rs->Close();
    return names;
}

// Reads all the action numbers in one query. An action with no ProdDocAction row is absent from
// the map, and WriteAction then writes group 0. A NULL Grp reads as 0.
std::map<std::int32_t, std::int16_t> ChartStore::ReadActionGroups(const std::set<std::int32_t>& actions)
{
    std::map<std::int32_t, std::int16_t> groups;
    if (actions.empty())
        return groups;
    std::string sql = "SELECT Action, Grp FROM ProdDocAction WHERE Action IN(";
    appendIds(sql, std::vector<std::int32_t>(actions.begin(), actions.end()));
    ado::_RecordsetPtr rs = m_connection->Execute(sql);
    for (; !rs->IsEOF(); rs->MoveNext())
        groups.emplace(rs->GetCollect("Action").ToLong(), ado::ValueOr(rs->GetCollect("Grp"), std::int16_t{0}));
    rs->Close();
    return groups;
}

std::optional<DocTypeRow> ChartStore::ReadDocTypeRow(std::int32_t typeDoc)
{
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, "SELECT * FROM MainDocType WHERE TypeDoc = ?", {typeDoc});
    std::optional<DocTypeRow> row;
    if (!rs->IsEOF())
        row = DocTypeRow{ado::ValueOr(rs->GetCollect("defState"), std::int16_t{0}),
                         ado::ValueOr(rs->GetCollect("TypeDoc"), 0), ado::ValueOr(rs->GetCollect("DocTypeOptions"), 0)};
    rs->Close();
    return row;
}

// ---------------------------------------------------------------- the load

void ChartStore::ReadDocTypeRows(std::int32_t typeDoc, ChartRowsVersion& version)
{
    // The row is counted only; no values are handed on.
    eachChartRow(m_connection, ChartTable::DocType, typeDoc, version, {});
}

void ChartStore::ReadStateRows(std::int32_t typeDoc, bool withDrawings, ChartRowsVersion& version,
                               const std::function<void(ChartStateRow&)>& each)
{
    eachChartRow(m_connection, ChartTable::State, typeDoc, version, [&](ado::Recordset& rs) {
        ChartStateRow row;
        row.idState = ado::ValueOr(rs.GetCollect("idState"), 0);
        // TypeDoc and State read NULL as -1, a value that matches no element's key. The
        // kStateValues columns read NULL as 0.
        row.typeDoc = ado::ValueOr(rs.GetCollect("TypeDoc"), -1);
        row.state = ado::ValueOr(rs.GetCollect("State"), std::int16_t{-1});
        for (const auto& [column, value] : kStateValues)
            row.*value = ado::ValueOr(rs.GetCollect(column), 0);
        row.comment = ado::ValueOr(rs.GetCollect("Comment"), std::string());
        row.drawing = drawingIf(withDrawings, rs);
        each(row);
    });
}

void ChartStore::ReadMoveRows(std::int32_t typeDoc, bool withDrawings, ChartRowsVersion& version,
                              const std::function<void(ChartMoveRow&)>& each)
{
    eachChartRow(m_connection, ChartTable::Move, typeDoc, version, [&](ado::Recordset& rs) {
        ChartMoveRow row;
        row.idMove = ado::ValueOr(rs.GetCollect("idMove"), 0);
        readMoveKey(rs, row);
        row.moveOptions = ado::ValueOr(rs.GetCollect("MoveOptions"), 0);
        row.nameTemplate = ado::ValueOr(rs.GetCollect("name_template"), std::string());
        row.linkState = ado::ValueOr(rs.GetCollect("LinkState"), 0);
        row.isPartialProc = ado::ValueOr(rs.GetCollect("isPartialProc"), 0);
        row.isConcurrent = ado::ValueOr(rs.GetCollect("isConcurrent"), 0);
        row.newTypeDoc = ado::ValueOr(rs.GetCollect("NewTypeDoc"), -1);
        // Strips the length prefix that EncodeFormulaScript writes on save.
        row.formulaScript = DecodeFormulaScript(ado::ValueOr(rs.GetCollect("FormulaScript"), std::string()));
        row.drawing = drawingIf(withDrawings, rs);
        each(row);
    });
}

void ChartStore::ReadActionRows(std::int32_t typeDoc, bool withDrawings, ChartRowsVersion& version,
                                const std::function<void(ChartActionRow&)>& each)
{
    eachChartRow(m_connection, ChartTable::Action, typeDoc, version, [&](ado::Recordset& rs) {
        ChartActionRow row;
        row.idAction = ado::ValueOr(rs.GetCollect("idAction"), 0);
        readMoveKey(rs, row);
        row.action = ado::ValueOr(rs.GetCollect("Action"), -1);
        // A NULL TypeAction reads as 1.
        row.typeAction = ado::ValueOr(rs.GetCollect("TypeAction"), 1);
        row.order = ado::ValueOr(rs.GetCollect("OrderAction"), 0);
        row.drawing = drawingIf(withDrawings, rs);
        each(row);
    });
}

std::int64_t ChartStore::CountStateRows(std::int32_t typeDoc)
{
    // The count is read by its position: an unnamed column has no name that
    // both engines agree on.
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, "SELECT count(State) AS StateCount FROM MainDocState WHERE TypeDoc = ?", {typeDoc});
    // count(State) skips rows whose State is NULL. An empty result reads as 0.
    const std::int64_t count = rs->IsEOF() ? 0 : rs->GetCollect(ado::_variant_t(0)).ToInt64();
    rs->Close();
    return count;
}

// ---------------------------------------------------------------- the save

std::optional<std::pair<std::int32_t, std::int32_t>> ChartStore::FiledElsewhere(std::int32_t grp, std::int32_t type,
                                                                                std::int32_t typeDoc)
{
    // Returns the document type's Grp and Type only when they differ from the chart's. Example: a
    // row with Grp 5 and Type 2, against a chart with Grp 5 and Type 3, gives {5, 2}. No row, or a
    // row with 5 and 3, gives nullopt.
    ado::_RecordsetPtr rs = ado::OpenReader(m_connection, "SELECT Grp, Type FROM MainDocType WHERE TypeDoc = ?", {typeDoc});
    std::optional<std::pair<std::int32_t, std::int32_t>> holder;
    if (!rs->IsEOF()) {
        const std::int32_t rowGrp = rs->GetCollect("Grp").ToLong();
        const std::int32_t rowType = rs->GetCollect("Type").ToLong();
        if (rowGrp != grp || rowType != type)
            holder.emplace(rowGrp, rowType);
    }
    rs->Close();
    return holder;
}

void ChartStore::WriteDocTypeRow(std::int32_t grp, std::int32_t type, std::int32_t typeDoc, std::int16_t defState,
                                 std::int32_t docTypeOptions)
{
    // The row is looked up under all three columns, Grp, Type and TypeDoc, then updated if found
    // or inserted if not.
    const std::vector<ado::_variant_t> key = {grp, type, typeDoc};
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, "SELECT * FROM MainDocType WHERE Grp = ? AND Type = ? AND TypeDoc = ?", key);
    const bool found = !rs->IsEOF();
    rs->Close();
    if (found)
        ado::ExecuteBound(m_connection,
                          "UPDATE MainDocType SET defState = ?, DocTypeOptions = ? WHERE Grp = ? AND Type = ? AND "
                          "TypeDoc = ?",
                          {defState, docTypeOptions, grp, type, typeDoc});
    else
        ado::ExecuteBound(m_connection,
                          "INSERT INTO MainDocType(Grp, Type, TypeDoc, defState, DocTypeOptions) VALUES(?, ?, ?, ?, ?)",
                          {grp, type, typeDoc, defState, docTypeOptions});
}

// Builds SET only from the values given, and runs nothing when both are absent. Example: with only
// docTypeOptions the statement is "UPDATE MainDocType SET DocTypeOptions = ? WHERE TypeDoc = ?",
// bound to {options, typeDoc}.
void ChartStore::UpdateDocTypeRow(std::int32_t typeDoc, std::optional<std::int16_t> defState,
                                  std::optional<std::int32_t> docTypeOptions)
{
    std::string changes;
    std::vector<ado::_variant_t> values;
    if (defState) {
        changes = "defState = ?";
        values.emplace_back(*defState);
    }
    if (docTypeOptions) {
        changes += (changes.empty() ? "" : ", ") + std::string("DocTypeOptions = ?");
        values.emplace_back(*docTypeOptions);
    }
    // typeDoc goes last, for the WHERE placeholder that follows the SET ones.
    values.emplace_back(typeDoc);
    if (!changes.empty())
        ado::ExecuteBound(m_connection, "UPDATE MainDocType SET " + changes + " WHERE TypeDoc = ?", values);
}

// The first pass removes the chart's moves outside moveIds and keptMoveIds, together with their
// actions except the kept ones. The second removes, on the listed moves that are not kept, the
// actions outside actionIds and keptActionIds. Example: moveIds {10}, kept {11}, actionIds {100}.
// Pass one deletes where idMove NOT IN(10, 11). Pass two deletes where idMove IN(10) AND idMove
// NOT IN(11) AND idAction NOT IN(100).
void ChartStore::DeleteMovesExcept(std::int32_t typeDoc, const std::vector<std::int32_t>& moveIds,
                                   const std::vector<std::int32_t>& keptMoveIds,
                                   const std::vector<std::int32_t>& actionIds,
                                   const std::vector<std::int32_t>& keptActionIds)
{
    const std::string key = "WHERE TypeDoc=" + std::to_string(typeDoc);
    std::string keptActions;
    if (!keptActionIds.empty()) {
        keptActions = " AND idAction NOT IN(";
        appendIds(keptActions, keptActionIds);
    }
    std::vector<std::int32_t> staying = moveIds;
    staying.insert(staying.end(), keptMoveIds.begin(), keptMoveIds.end());
    std::string condition = key;
    if (!staying.empty()) {
        condition += " AND idMove NOT IN(";
        appendIds(condition, staying);
    }
    // Actions are deleted before the moves whose idMove they hold, while those move rows still
    // exist.
    run(m_connection, "DELETE FROM MainDocAction " + condition + keptActions);
    run(m_connection, "DELETE FROM MainDocMove " + condition);

    // With moveIds empty, no idMove IN clause is written, and the second pass covers every action
    // of the chart outside the kept moves.
    condition = key;
    if (!moveIds.empty()) {
        condition += " AND idMove IN(";
        appendIds(condition, moveIds);
    }
    if (!keptMoveIds.empty()) {
        condition += " AND idMove NOT IN(";
        appendIds(condition, keptMoveIds);
    }
    if (!actionIds.empty()) {
        condition += " AND idAction NOT IN(";
        appendIds(condition, actionIds);
    }
    run(m_connection, "DELETE FROM MainDocAction " + condition + keptActions);
}

void ChartStore::DeleteStatesExcept(std::int32_t typeDoc, const std::vector<std::int32_t>& stateIds)
{
    // An empty list deletes every state row of the document type.
    std::string sql = "DELETE FROM MainDocState WHERE TypeDoc=" + std::to_string(typeDoc);
    if (!stateIds.empty()) {
        sql += " AND idState NOT IN(";
        appendIds(sql, stateIds);
    }
    run(m_connection, sql);
}

// ---------------------------------------------------------------- the archive

std::optional<std::vector<std::uint8_t>> ChartStore::ReadArchive(std::int32_t grp, std::int32_t typeDoc)
{
    // In MainDocGraphic, the Type column holds the document type. No row, a value that is not a
    // byte array, or an empty array each give nullopt.
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, "SELECT Symbol_Data FROM MainDocGraphic WHERE Grp = ? AND Type = ?", {grp, typeDoc});
    if (rs->IsEOF() || rs->IsBOF())
        return std::nullopt;
    const ado::_variant_t value = rs->GetCollect("Symbol_Data");
    rs->Close();
    if (value.vt != (ado::VT_ARRAY | ado::VT_UI1))
        return std::nullopt;
    std::vector<std::uint8_t> bytes = value.ToBytes();
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

// Opens the whole table as a keyset and appends one row. It never replaces a row, so any earlier
// row under the same Grp and Type stays unless DeleteArchive removed it first.
void ChartStore::WriteArchive(std::int16_t grp, std::int32_t typeDoc, const std::vector<std::uint8_t>& bytes)
{
    ado::_RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    rs->Open(ado::_variant_t("MainDocGraphic"), m_connection, ado::adOpenKeyset, ado::adLockOptimistic,
             ado::adCmdTable);
    rs->AddNew();
    rs->PutCollect("Grp", ado::_variant_t(static_cast<short>(grp)));
    rs->PutCollect("Type", ado::_variant_t(static_cast<int>(typeDoc)));
    rs->PutCollect("Symbol_Data", ado::_variant_t::FromBytes(bytes.data(), bytes.size()));
    rs->Update();
    rs->Close();
}

void ChartStore::DeleteArchive(std::int32_t grp, std::int32_t typeDoc)
{
    ado::ExecuteBound(m_connection, "DELETE FROM MainDocGraphic WHERE Grp = ? AND Type = ?", {grp, typeDoc});
}

// ---------------------------------------------------------------- the process tree

void ChartStore::ReadGroupDocTypes(std::int32_t grp, const std::function<void(const GroupDocTypeRow&)>& each)
{
    // Joins the catalogue with MainDocType on both Type and TypeDoc, so only types filed under the
    // group's rows are handed on.
    ado::_RecordsetPtr rs = ado::OpenReader(m_connection,
                                            "SELECT m.Grp, m.Type, p.NameDoc, p.TypeDoc FROM ProdDocType p, "
                                            "MainDocType m WHERE m.Grp = ? AND p.Type = m.Type AND m.TypeDoc = p.TypeDoc",
                                            {grp});
    for (; !rs->IsEOF(); rs->MoveNext())
        // Document types are numbered beyond 16 bits.
        each({ado::ValueOr(rs->GetCollect("Grp"), std::int16_t{0}), ado::ValueOr(rs->GetCollect("Type"), std::int16_t{0}),
              ado::ValueOr(rs->GetCollect("NameDoc"), std::string()), ado::ValueOr(rs->GetCollect("TypeDoc"), 0)});
    rs->Close();
}

std::int64_t ChartStore::AddDocTypeRow(std::int32_t typeDoc, std::int16_t grp, std::int16_t type)
{
    // Inserts a MainDocType row with only its key columns and returns what ado::ExecuteBound
    // returns.
    return ado::ExecuteBound(m_connection, "INSERT INTO MainDocType (TypeDoc, Grp, Type) VALUES(?, ?, ?)",
                             {typeDoc, grp, type});
}

void ChartStore::DeleteChart(std::int32_t grp, std::int32_t typeDoc)
{
    // Deletion order: actions, moves, the archive, states, then the MainDocType row. Each goes by
    // TypeDoc, except the archive, which goes by Grp and Type.
    ado::ExecuteBound(m_connection, "DELETE FROM MainDocAction WHERE TypeDoc = ?", {typeDoc});
    ado::ExecuteBound(m_connection, "DELETE FROM MainDocMove WHERE TypeDoc = ?", {typeDoc});
    DeleteArchive(grp, typeDoc);
    ado::ExecuteBound(m_connection, "DELETE FROM MainDocState WHERE TypeDoc = ?", {typeDoc});
    ado::ExecuteBound(m_connection, "DELETE FROM MainDocType WHERE TypeDoc = ?", {typeDoc});
}

// ---------------------------------------------------------------- the pages and dialogs

void ChartStore::ReadUnfiledDocTypes(std::int16_t type, std::int16_t grp,
                                     const std::function<void(const std::string&, std::int32_t)>& each)
{
    // Lists catalogue document types of the given operation and group that no MainDocType row
    // holds, in any group.
    ado::_RecordsetPtr rs = ado::OpenReader(
        m_connection,
        "SELECT p.NameDoc, p.TypeDoc, p.Type, p.Grp FROM ProdDocType p WHERE p.Type = ? AND p.Grp = ? "
        "AND NOT EXISTS (SELECT * FROM MainDocType m WHERE m.TypeDoc = p.TypeDoc)",
        {type, grp});
    for (; !rs->IsEOF(); rs->MoveNext()) {
        // Document types are numbered beyond 16 bits.
        const std::int32_t typeDoc = ado::ValueOr(rs->GetCollect("TypeDoc"), 0);
        each(ado::ValueOr(rs->GetCollect("NameDoc"), std::string()), typeDoc);
    }
}

void ChartStore::ReadStatesOffChart(std::int32_t grp, std::int32_t typeDoc,
                                    const std::function<void(std::int16_t, const std::string&)>& each)
{
    // Lists the group's catalogue states with no MainDocState row for the document type, in order
    // of State. Each number is taken as 16 bits with ToShort.
    ado::_RecordsetPtr rs = ado::OpenReader(
        m_connection,
        "SELECT s.State, s.NameState FROM ProdDocState s WHERE s.Grp = ? AND s.State not in (SELECT State FROM "
        "MainDocState m WHERE m.TypeDoc = ?) ORDER BY s.State",
        {grp, typeDoc});
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const std::int16_t state = rs->GetCollect("State").ToShort();
        each(state, ado::ValueOr(rs->GetCollect("NameState"), std::string()));
    }
}

namespace {

// The chart's states with their catalogue names, selected with the column
// handed on beside each name (the name as a list fill reads it).
void readChartStates(const ado::_ConnectionPtr& connection, const char* selectList, const char* column,
                     std::int32_t typeDoc, const std::function<void(const std::string&, std::int32_t)>& each)
{
    // Joins ProdDocState with MainDocState on Grp and State. The caller's select list must include
    // NameState and the column it names.
    ado::_RecordsetPtr rs = ado::OpenReader(
        connection,
        std::string("SELECT ") + selectList +
            " FROM ProdDocState p, MainDocState m WHERE p.Grp = m.Grp AND p.State = m.State AND m.TypeDoc = ?",
        {typeDoc});
    for (; !rs->IsEOF(); rs->MoveNext())
        each(static_cast<std::string>(rs->GetCollect("NameState")), rs->GetCollect(column).ToLong());
}

} // namespace

void ChartStore::ReadChartStateNumbers(std::int32_t typeDoc,
                                       const std::function<void(const std::string&, std::int32_t)>& each)
{
    // Hands on each chart state's catalogue number.
    readChartStates(m_connection, "p.State, p.NameState", "State", typeDoc, each);
}

void ChartStore::ReadChartStateIds(std::int32_t typeDoc,
                                   const std::function<void(const std::string&, std::int32_t)>& each)
{
    // Hands on each chart state's MainDocState id.
    readChartStates(m_connection, "p.NameState, m.idState", "idState", typeDoc, each);
}

std::optional<std::int32_t> ChartStore::FindMoveId(std::int32_t typeDoc, std::int32_t state, std::int32_t newState,
                                                   std::int32_t type, std::int32_t grp)
{
    // Gives nullopt when no row matches, and 0 for a matching row whose idMove is NULL. Only the
    // first row read is looked at.
    ado::_RecordsetPtr rs = ado::OpenReader(
        m_connection, "select idMove from MainDocMove where TypeDoc=? and State=? and NewState=? and Type=? and Grp=?",
        {typeDoc, state, newState, type, grp});
    if (rs->IsEOF())
        return std::nullopt;
    const ado::_variant_t id = rs->GetCollect("idMove");
    return id.vt == ado::VT_NULL ? 0 : id.ToLong();
}

std::optional<std::int32_t> ChartStore::ReadStateAction(std::int32_t typeDoc, std::int32_t state)
{
    ado::_RecordsetPtr rs =
        ado::OpenReader(m_connection, "SELECT Action FROM MainDocState WHERE TypeDoc = ? AND State = ?", {typeDoc, state});
    // Gives nullopt both for no row and for a NULL Action.
    if (rs->IsEOF())
        return std::nullopt;
    const ado::_variant_t action = rs->GetCollect("Action");
    if (action.vt == ado::VT_NULL)
        return std::nullopt;
    return action.ToLong();
}

void ChartStore::ReadMovesInto(std::int32_t typeDoc, const std::function<void(const MoveSourceRow&)>& each)
{
    // Lists the moves of other document types that lead into this one, with their operation and
    // group names. Each such move row is handed on once, so a source type with two such moves
    // appears twice.
    ado::_RecordsetPtr rs = ado::OpenReader(
        m_connection, "SELECT t.Grp, t.Type, t.TypeDoc, t.NameDoc, t.NameOperate, p.FullNameGrp FROM ProdDocType t, "
                      "MainDocMove m, ProdGroupOperate p WHERE m.NewTypeDoc = ? AND m.NewTypeDoc <> m.TypeDoc AND "
                      "t.TypeDoc = m.TypeDoc AND p.Grp = t.Grp",
        {typeDoc});
    for (; !rs->IsEOF(); rs->MoveNext())
        each({ado::ValueOr(rs->GetCollect("Grp"), std::int16_t{0}), ado::ValueOr(rs->GetCollect("Type"), std::int16_t{0}),
              rs->GetCollect("TypeDoc").ToLong(), ado::ValueOr(rs->GetCollect("NameDoc"), std::string()),
              ado::ValueOr(rs->GetCollect("NameOperate"), std::string()),
              ado::ValueOr(rs->GetCollect("FullNameGrp"), std::string())});
}

// ---------------------------------------------------------------- the elements' rows

std::int32_t ChartSaveContext::WriteState(const ChartStateRow& state) const
{
    const ChartSaveContext& context = *this;
    const std::int32_t grp = context.grp;
    const std::int32_t typeDoc = state.typeDoc;
    // The key order follows KeyColumns(State); in another order Find would miss the row.
    const ChartSaveRows::Key key = {typeDoc, grp, state.state};
    ChartSaveRows::ElementRow row =
        ChartSaveRows::Open(context.rows, ChartTable::State, key, connection,
                            "SELECT * FROM MainDocState WHERE State = " + std::to_string(state.state) +
                                " AND Grp = " + std::to_string(grp) + " AND TypeDoc = " + std::to_string(typeDoc));
    ado::_RecordsetPtr& rs = row.rs;
    // This holds only on a chart save (context.chart set). Otherwise an existing row of another
    // document type is written like the chart's own.
    if (!row.added && context.chart && typeDoc != context.typeDoc) {
        // A foreign state's row belongs to the chart of its own document
        // type; this chart's copy may be stale, so the row stays as it is.
        const std::int32_t id = ado::ValueOr(rs->GetCollect("idState"), 0);
        ChartSaveRows::Finish(context.rows, ChartTable::State, key, row);
        return id;
    }
    // A new row gets its key columns, Action and idCondition here; an existing row keeps the ones
    // it has.
    if (row.added) {
        rs->AddNew();
        rs->PutCollect("Grp", ado::_variant_t(static_cast<int>(grp)));
        rs->PutCollect("Type", ado::_variant_t(static_cast<int>(context.type)));
        rs->PutCollect("State", ado::_variant_t(static_cast<short>(state.state)));
        rs->PutCollect("TypeDoc", ado::_variant_t(static_cast<int>(typeDoc)));
        rs->PutCollect("Action", ado::_variant_t("0"));
        rs->PutCollect("idCondition", ado::_variant_t("0"));
    }
    // These columns, the comment and the drawing are written on every save, new row or not.
    for (const auto& [column, value] : kStateValues)
        rs->PutCollect(column, ado::_variant_t(static_cast<int>(state.*value)));
    rs->PutCollect("Comment", ado::_variant_t(state.comment));
    rs->PutCollect("GraphInfo", drawingValue(state.drawing));
    rs->Update();

    // An updated row has its id; an added one has it where the engine handed
    // it back with the insert, or reads the key the engine gave it.
    const std::int32_t idState = row.added ? NewRowId(connection, rs, ChartTable::State)
                                           : ado::ValueOr(rs->GetCollect("idState"), 0);
    // Finish comes after the id is read, because it may close the own recordset the id is read
    // from.
    ChartSaveRows::Finish(context.rows, ChartTable::State, key, row);
    return idState;
}

std::int32_t ChartSaveContext::WriteMove(const ChartMoveRow& move) const
{
    const ChartSaveContext& context = *this;
    const std::int32_t grp = context.grp;
    const std::int32_t type = context.type;
    // NewGrp is the chart's group, the same as Grp. The order follows KeyColumns(Move), or Find
    // would miss the row.
    const ChartSaveRows::Key key = {move.typeDoc, grp, type, move.state, grp, move.newState};
    ChartSaveRows::ElementRow row = ChartSaveRows::Open(
        context.rows, ChartTable::Move, key, connection,
        "SELECT * FROM MainDocMove WHERE Grp = " + std::to_string(grp) + " AND Type = " + std::to_string(type) +
            " AND TypeDoc = " + std::to_string(move.typeDoc) + " AND State = " + std::to_string(move.state) +
            " AND NewGrp = " + std::to_string(grp) + " AND NewState = " + std::to_string(move.newState));
    ado::_RecordsetPtr& rs = row.rs;
    // Only a new row gets its key columns; an existing row keeps them.
    if (row.added) {
        rs->AddNew();
        rs->PutCollect("Grp", ado::_variant_t(static_cast<int>(grp)));
        rs->PutCollect("Type", ado::_variant_t(static_cast<int>(type)));
        rs->PutCollect("TypeDoc", ado::_variant_t(static_cast<int>(move.typeDoc)));
        rs->PutCollect("State", ado::_variant_t(static_cast<int>(move.state)));
        rs->PutCollect("NewGrp", ado::_variant_t(static_cast<int>(grp)));
        rs->PutCollect("NewState", ado::_variant_t(static_cast<int>(move.newState)));
    }
    // The non-key columns are written on every save.
    rs->PutCollect("isPartialProc", ado::_variant_t(static_cast<short>(move.isPartialProc)));
    rs->PutCollect("NewTypeDoc", ado::_variant_t(static_cast<int>(move.newTypeDoc)));
    rs->PutCollect("MoveOptions", ado::_variant_t(static_cast<int>(move.moveOptions)));
    rs->PutCollect("name_template", ado::_variant_t(move.nameTemplate));
    rs->PutCollect("LinkState", ado::_variant_t(static_cast<int>(move.linkState)));
    rs->PutCollect("isConcurrent", ado::_variant_t(static_cast<short>(move.isConcurrent)));
    rs->PutCollect("GraphInfo", drawingValue(move.drawing));
    // The script is stored with its length prefix; an empty script is stored as an empty string.
    rs->PutCollect("FormulaScript", ado::_variant_t(EncodeFormulaScript(move.formulaScript)));
    rs->Update();

    // An added row's id comes from NewRowId before Finish can close the recordset.
    const std::int32_t idMove =
        row.added ? NewRowId(connection, rs, ChartTable::Move) : ado::ValueOr(rs->GetCollect("idMove"), 0);
    ChartSaveRows::Finish(context.rows, ChartTable::Move, key, row);
    return idMove;
}

// SaveLinks sets actionGroups for the whole chart; outside it, each action reads its group with a
// query of its own. An action without a catalogue row gets group 0.
void ChartSaveContext::WriteAction(const ChartActionRow& action, std::int32_t idMove) const
{
    const ChartSaveContext& context = *this;
    std::int16_t actionGrp = 0;
    if (context.actionGroups) {
        if (auto found = context.actionGroups->find(action.action); found != context.actionGroups->end())
            actionGrp = found->second;
    } else {
        const auto groups = ChartStore(connection).ReadActionGroups({action.action});
        if (auto found = groups.find(action.action); found != groups.end())
            actionGrp = found->second;
    }

    const std::int32_t grp = context.grp;
    const std::int32_t type = context.type;
    // The order follows KeyColumns(Action). Unlike WriteMove, NewGrp comes from the action row
    // rather than from the chart's group.
    const ChartSaveRows::Key key = {action.typeDoc, grp,          type,         action.state,
                                    action.newGrp,  action.newState, action.action};
    ChartSaveRows::ElementRow row = ChartSaveRows::Open(
        context.rows, ChartTable::Action, key, connection,
        "SELECT * FROM MainDocAction WHERE Grp = " + std::to_string(grp) + " AND Type = " + std::to_string(type) +
            " AND TypeDoc = " + std::to_string(action.typeDoc) + " AND State = " + std::to_string(action.state) +
            " AND NewGrp = " + std::to_string(action.newGrp) + " AND NewState = " + std::to_string(action.newState) +
            " AND Action = " + std::to_string(action.action));
    ado::_RecordsetPtr& rs = row.rs;
    if (row.added) {
        rs->AddNew();
        rs->PutCollect("Grp", ado::_variant_t(static_cast<int>(grp)));
        rs->PutCollect("Type", ado::_variant_t(static_cast<int>(type)));
        rs->PutCollect("TypeDoc", ado::_variant_t(static_cast<int>(action.typeDoc)));
        rs->PutCollect("State", ado::_variant_t(static_cast<int>(action.state)));
        rs->PutCollect("NewGrp", ado::_variant_t(static_cast<int>(action.newGrp)));
        rs->PutCollect("NewState", ado::_variant_t(static_cast<int>(action.newState)));
        rs->PutCollect("Action", ado::_variant_t(static_cast<int>(action.action)));
        // ActionGrp is written only with a new row; an existing row keeps the group it has.
        rs->PutCollect("ActionGrp", ado::_variant_t(static_cast<short>(actionGrp)));
    }
    // idMove is written on every save, so the action holds the id its move has after this save.
    rs->PutCollect("idMove", ado::_variant_t(static_cast<int>(idMove)));
    rs->PutCollect("TypeAction", ado::_variant_t(static_cast<int>(action.typeAction)));
    rs->PutCollect("OrderAction", ado::_variant_t(static_cast<short>(action.order)));
    rs->PutCollect("GraphInfo", drawingValue(action.drawing));
    rs->Update();
    ChartSaveRows::Finish(context.rows, ChartTable::Action, key, row);
}

void ChartSaveContext::WriteDocType(std::int16_t defState, std::int32_t docTypeOptions) const
{
    // Passes the context's grp, type and typeDoc, so the row written is the chart's own.
    ChartStore(connection).WriteDocTypeRow(grp, type, typeDoc, defState, docTypeOptions);
}

} // namespace tarnwick
