/*
 * Fingerprints a chart's rows, takes a save's lock on one chart, and keeps the rows a save finds
 * so that each element writes through one recordset per table. ChartRowsVersion::Read feeds every
 * row of the four tables to AddRow, which hashes the row with Hash and adds the result to a
 * running sum, so equal sets of rows give equal versions whatever their order. ChartSaveRows reads
 * the State, Move and Action rows of one document type and maps each complete key to the row's
 * ordinal and id. Open and Finish bracket each element's write: Open positions the shared
 * recordset or opens one of its own, and Finish records an added key and closes an own recordset.
 * NewRowId then gives an added row's key.
 */
#include "charts/documents/core/chartrows.h"

#include <cstring>
#include <strings.h>

namespace tarnwick {

namespace {

// Alias of the per-row version column that PostgreSQL reads give; AddRow looks for a column of
// this name, ignoring case, to choose how a row is hashed.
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

// Index into ChartSaveRows' three arrays. With the enum order DocType, State, Move, Action, State
// maps to 0, Move to 1 and Action to 2.
std::size_t Slot(ChartTable table) { return static_cast<std::size_t>(table) - 1; }

// Mixes a row's values into one 64-bit word. A tag word goes in before every value, so NULL (tag
// 1) and the integer 0 (tag 2, then 0) hash differently.
struct Hash {
    std::uint64_t h;
    // AddRow seeds with table + 1, so the same values hashed as a State row and as a Move row
    // start from different words.
    explicit Hash(std::uint64_t seed) : h(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    void Word(std::uint64_t w)
    {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    // The length goes in first, then whole 8-byte words, then one zero-padded tail word that is
    // written even when nothing is left. Example: 11 bytes give Word(11), one full word, and a
    // tail holding the last 3 bytes. A null pointer with size 0 copies nothing.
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
    // The integer widths share tag 2. A variant type not listed here falls to tag 1 alone, as NULL
    // does, so its value does not reach the hash.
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
        case ado::VT_ARRAY | ado::VT_UI1:
            Word(5);
            // A byte array without its SAFEARRAY hashes as an empty one; only the first bound's
            // element count is taken as the length.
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
    // Last mixing of the running word; its result is what AddRow adds to the sum.
    std::uint64_t Final() const
    {
        std::uint64_t z = h;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

bool IsPostgres(const ado::Dialect& dialect) { return dialect.engine() == ado::Dialect::Engine::PostgreSQL; }

} // namespace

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

// Read and every load must select the same way. On PostgreSQL the RowVersion alias makes AddRow
// hash only the key and the version; elsewhere "*" makes it hash every column.
std::string ChartRowsVersion::SelectList(const ado::Dialect& dialect)
{
    // xmin changes with every write of the row, whoever makes it.
    return IsPostgres(dialect) ? std::string("*, xmin::text AS ") + kRowVersion : std::string("*");
}

ChartRowsVersion ChartRowsVersion::Read(const ado::_ConnectionPtr& connection, std::int32_t typeDoc)
{
    ChartRowsVersion version;
    const bool postgres = IsPostgres(connection->GetDialect());
    // All four tables feed one version, so a row of any of them written by another session changes
    // the sum or the count.
    for (ChartTable table : {ChartTable::DocType, ChartTable::State, ChartTable::Move, ChartTable::Action}) {
        // PostgreSQL tells a row's version without its drawing being read.
        const std::string columns =
            postgres ? std::string(ChartTableKey(table)) + ", xmin::text AS " + kRowVersion : std::string("*");
        // The typeDoc number is written into the statement text.
        ado::_RecordsetPtr rs = connection->Execute("SELECT " + columns + " FROM " + ChartTableName(table) +
                                                    " WHERE TypeDoc = " + std::to_string(typeDoc));
        for (; !rs->IsEOF(); rs->MoveNext())
            version.AddRow(table, *rs.GetInterfacePtr());
        rs->Close();
    }
    return version;
}

void ChartRowsVersion::AddRow(ChartTable table, ado::Recordset& rs)
{
    // The seeds are 1 for DocType, 2 for State, 3 for Move and 4 for Action.
    Hash hash(static_cast<std::uint64_t>(table) + 1);
    long versionColumn = -1;
    // If more than one column matches, the last one is taken.
    for (long i = 0; i < rs.FieldCount(); ++i)
        if (strcasecmp(rs.FieldName(i).c_str(), kRowVersion) == 0)
            versionColumn = i;
    // With the version column, a row counts by its key and version only, so its other columns need
    // not be read.
    if (versionColumn >= 0) {
        hash.Value(rs.GetCollect(ChartTableKey(table)));
        hash.Value(rs.GetCollect(ado::_variant_t(static_cast<int>(versionColumn))));
    } else {
        for (long i = 0; i < rs.FieldCount(); ++i)
            hash.Value(rs.GetCollect(ado::_variant_t(static_cast<int>(i))));
    }
    // The sum wraps modulo 2^64 and does not depend on order: rows hashing to A and B give A + B
    // either way. m_rows is compared as well, so equal sums over different row counts still
    // differ.
    m_sum += hash.Final();
    ++m_rows;
}

// On PostgreSQL, pg_advisory_xact_lock waits for the lock on the pair (kChartLocks, typeDoc) and
// holds it until the transaction ends, so this must run inside the save's transaction.
void LockChart(const ado::_ConnectionPtr& connection, std::int32_t typeDoc)
{
    // The first number marks the lock as a chart's, apart from other uses of
    // the server's advisory locks.
    constexpr std::int32_t kChartLocks = 0x4B434854;
    if (IsPostgres(connection->GetDialect()))
        connection->Execute("SELECT pg_advisory_xact_lock(" + std::to_string(kChartLocks) + ", " +
                            std::to_string(typeDoc) + ")")
            ->Close();
    else
        // A write takes the database's write lock at once, whether it changes a row or not.
        connection->Execute("UPDATE MainDocType SET TypeDoc = TypeDoc WHERE TypeDoc = " + std::to_string(typeDoc));
}

// When updatable, every column is read into a static, optimistic recordset that stays open in
// recordsets for the elements to write through. Otherwise only the id and the key columns are
// read, forward-only and read-only, and the recordset is closed once the map is built.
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
        // ORDER BY the id fixes the ordinal each Row keeps, and Open's PutAbsolutePosition depends
        // on that ordinal.
        rs->Open(ado::_variant_t("SELECT " + select + " FROM " + ChartTableName(table) + " WHERE TypeDoc = " +
                                 std::to_string(typeDoc) + " ORDER BY " + ChartTableKey(table)),
                 connection, updatable ? ado::adOpenStatic : ado::adOpenForwardOnly,
                 updatable ? ado::adLockOptimistic : ado::adLockReadOnly, ado::adCmdText);
        // ADO absolute positions count from 1, so the first row read is position 1.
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

const ChartSaveRows::Row* ChartSaveRows::Find(ChartTable table, const Key& key) const
{
    const auto& map = keys[Slot(table)];
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// There are three outcomes. A found row with position > 0 is edited on the shared recordset,
// positioned on it. A covered key with no row is added on the shared recordset. A row this save
// added (position 0), a key of another document type, or a null rows pointer gets its own
// recordset opened on select, and added is true when that recordset is empty.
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
    // An own recordset edits its first row; any further rows under select are left alone.
    row.added = row.rs->IsEOF();
    if (!row.added)
        row.rs->MoveFirst();
    return row;
}

// Row{0, 0} marks the key as added by this save, so the next Open of that key reads it anew.
// emplace leaves a key that is already mapped unchanged.
void ChartSaveRows::Finish(ChartSaveRows* rows, ChartTable table, const Key& key, ElementRow& row)
{
    if (row.shared && row.added)
        rows->keys[Slot(table)].emplace(key, Row{0, 0});
    if (!row.shared && row.rs->GetState() == ado::adStateOpen)
        row.rs->Close();
}

// Call this right after Update on the recordset that added the row. The key is taken from that
// recordset first, and only when it is NULL from the dialect's last-identity query; no row there
// gives 0.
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

} // namespace tarnwick
