/*
 * Gives table objects for a PostgreSQL database: the list of user tables, each table's names,
 * parts (keys, checks, indexes, triggers, columns), scripts and changes. Tables keeps a snapshot
 * of table OIDs in the database's Catalog, and Catalog::table hands out one shared Table per OID
 * for as long as any caller holds it. Each Table caches its names (m_names) and its parts
 * (m_loaded). load reads them for one table, and LoadAll reads them for every table in one round
 * trip. Each change either edits these caches or resets them. Changes issued between BeginAlter
 * and DoAlter are queued and sent as one ALTER TABLE.
 */
#include "dmo/tables.h"

#include "dmo/catalog.h"
#include "dmo/pgexec.h"
#include "dmo/quote.h"
#include "winapi/text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>

namespace dmo {

using namespace detail;

namespace {

// SetName checks this byte limit itself and refuses a longer name with SQLSTATE 42622 before any
// statement is sent.
constexpr std::size_t kMaxIdentifierBytes = 63;

// Every user table: not in pg_catalog, information_schema or the pg_
// schemas (toast, temporary), not a partition.
const char* const kUserTables =
    "SELECT c.oid "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r','p') AND NOT c.relispartition "
    "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' "
    "ORDER BY n.nspname COLLATE \"C\", c.relname COLLATE \"C\"";

// What Table::Names holds, over pg_class c and pg_namespace n.
const char* const kNameColumns =
    "n.nspname, c.relname, c.relpersistence, c.relkind, c.relispartition, "
    "EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass "
    "AND d.objid = c.oid AND d.deptype = 'e')";

// Parses the decimal text of an OID column. The value must be present, and text that is not a
// number gives 0.
std::uint32_t toOid(const Param& text) { return static_cast<std::uint32_t>(std::strtoul(text->c_str(), nullptr, 10)); }

// The server writes booleans as "t" or "f", so only "t" counts as true. An absent (NULL) value is
// false.
bool isTrue(const Param& text) { return text && *text == "t"; }

std::string oidText(std::uint32_t oid) { return std::to_string(oid); }

} // namespace

// ---------------------------------------------------------------------------

std::shared_ptr<Table> Catalog::table(const std::shared_ptr<Database>& db, std::uint32_t oid)
{
    // Entries whose Table nobody holds any more are pruned first, so the map does not grow with
    // every OID ever asked for. A live Table is reused, so all holders of one OID share its
    // caches; its names are dropped so that they are read afresh.
    std::erase_if(tables, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = tables.find(oid); it != tables.end())
        if (auto t = it->second.lock()) {
            t->m_names.reset();
            return t;
        }
    // The map keeps only a weak reference, so the caller's shared pointer decides how long the
    // Table lives.
    std::shared_ptr<Table> t(new Table(db, oid));
    tables[oid] = t;
    return t;
}

Catalog& Access::catalog(Database& db)
{
    // A database's catalog is made on first use and then shared by every Tables and Table of that
    // database.
    if (!db.m_catalog)
        db.m_catalog = std::make_shared<Catalog>();
    return *db.m_catalog;
}

std::shared_ptr<Tables> Database::GetTables()
{
    std::lock_guard lock(m_server->m_mutex);
    return std::shared_ptr<Tables>(new Tables(shared_from_this()));
}

void Tables::Refresh()
{
    std::lock_guard lock(Access::mutex(*m_db));
    // Replaces the snapshot with the current tables, ordered by schema and then name in "C"
    // collation. Item(int) indexes this order, and loaded keeps catalog() from querying again
    // until the next Refresh.
    auto set = ExecParams(Access::connection(*m_db), kUserTables);
    auto& cat = Access::catalog(*m_db);
    cat.snapshot.clear();
    for (const auto& row : set.rows)
        cat.snapshot.push_back(toOid(row[0]));
    cat.loaded = true;
}

detail::Catalog& Tables::catalog()
{
    auto& cat = Access::catalog(*m_db);
    // The snapshot is read on first use only. Count, Item and the scripts see the same list until
    // Refresh is called.
    if (!cat.loaded)
        Refresh();
    return cat;
}

int Tables::Count()
{
    std::lock_guard lock(Access::mutex(*m_db));
    return static_cast<int>(catalog().snapshot.size());
}

std::shared_ptr<Table> Tables::Item(int index)
{
    std::lock_guard lock(Access::mutex(*m_db));
    auto& cat = catalog();
    // Indexes are 1-based: with 3 tables, 1 to 3 are found, while 0 or 4 throws not-found.
    if (index < 1 || static_cast<std::size_t>(index) > cat.snapshot.size())
        throw Error(kErrNotFound, "table '" + std::to_string(index) + "' not found");
    return cat.table(m_db, cat.snapshot[static_cast<std::size_t>(index) - 1]);
}

std::map<std::uint32_t, RelationGrants> Tables::ScriptPermissions()
{
    std::lock_guard lock(Access::mutex(*m_db));
    auto& cat = catalog();
    // An empty snapshot returns at once, which also keeps an empty ANY list out of the query.
    if (cat.snapshot.empty())
        return {};
    return ScriptRelationGrants(Access::connection(*m_db), cat.snapshot);
}

std::shared_ptr<Table> Tables::Item(const std::string& name)
{
    std::lock_guard lock(Access::mutex(*m_db));
    // The form this layer writes ("schema"."name") names one table exactly.
    ObjectName parsed;
    try {
        parsed = ParseObjectName(name);
    } catch (const Error&) {
        throw Error(kErrNotFound, "table '" + name + "' not found");
    }
    // The direct catalog lookup is used only when quoting the parsed parts again gives back
    // exactly the text passed in. Any other spelling goes through ResolveTable.
    if (!parsed.schema.empty() && name == QuoteQualified(parsed.schema, parsed.name)) {
        auto set = ExecParams(Access::connection(*m_db),
                              std::string("SELECT c.oid, ") + kNameColumns +
                                  " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                  "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r','p') "
                                  "AND NOT c.relispartition",
                              {parsed.schema, parsed.name});
        if (!set.rows.empty()) {
            // The row also carries the names (from column 1, after the OID), so they fill the
            // cache and names() needs no query.
            auto t = Access::catalog(*m_db).table(m_db, toOid(set.rows[0][0]));
            t->m_names = Table::namesOf(set.rows[0], 1);
            return t;
        }
    }
    // ResolveTable handles every other form of name, and its errors reach the caller unchanged.
    TableRef ref = m_db->ResolveTable(name);
    return Access::catalog(*m_db).table(m_db, ref.oid);
}

// ---------------------------------------------------------------------------

Table::Names Table::names()
{
    // The cached names stay until Catalog::table, SetName, Remove or Refresh resets them. The
    // caller holds the database's mutex.
    if (m_names)
        return *m_names;
    auto set = ExecParams(Access::connection(*m_db),
                          std::string("SELECT ") + kNameColumns +
                              " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = $1",
                          {oidText(m_oid)});
    if (set.rows.empty())
        throw Error(kErrNotFound, "table '" + std::to_string(m_oid) + "' not found (it was dropped)");
    m_names = namesOf(set.rows[0], 0);
    return *m_names;
}

// `at` is the first of the kNameColumns in the row: 0 when the query selects only them, 1 when the
// OID leads. Persistence and kind keep only their first character.
Table::Names Table::namesOf(const std::vector<Param>& row, std::size_t at)
{
    return Names{*row[at], *row[at + 1], (*row[at + 2])[0], (*row[at + 3])[0], isTrue(row[at + 4]),
                 isTrue(row[at + 5])};
}

std::string Table::Name()
{
    std::lock_guard lock(Access::mutex(*m_db));
    return names().name;
}

std::string Table::Owner()
{
    std::lock_guard lock(Access::mutex(*m_db));
    // Returns the schema's name, not a role.
    return names().schema;
}

std::string Table::QualifiedName()
{
    std::lock_guard lock(Access::mutex(*m_db));
    auto n = names();
    return QuoteQualified(n.schema, n.name);
}

int Table::TypeOf()
{
    std::lock_guard lock(Access::mutex(*m_db));
    // A table that belongs to an extension (a pg_depend row of type 'e') is reported as a system
    // table.
    return names().extension ? kTypeSystemTable : kTypeUserTable;
}

void Table::SetName(const std::string& name)
{
    std::lock_guard lock(Access::mutex(*m_db));
    if (name.size() > kMaxIdentifierBytes)
        throw Error(kErrArgument, "the name '" + name + "' is longer than 63 bytes", "DMO", "42622");
    // The old qualified name is read before the cache is reset, because the ALTER names the table
    // as it is now. The reset makes the next read fetch the new name, even when the rename fails.
    std::string old = QualifiedName();
    m_names.reset();
    runBatch(Access::connection(*m_db), "ALTER TABLE " + old + " RENAME TO " + QuoteIdent(name), nullptr);
}

long Table::Rows()
{
    std::lock_guard lock(Access::mutex(*m_db));
    auto value = ScalarParams(Access::connection(*m_db), "SELECT count(*) FROM " + QualifiedName());
    long long rows = value ? std::strtoll(value->c_str(), nullptr, 10) : 0;
    // count(*) can exceed a long on some platforms, so the result is clamped: 3,000,000,000 rows
    // give 2147483647. An absent value gives 0.
    return static_cast<long>(std::min<long long>(rows, INT_MAX));
}

void Table::Remove()
{
    std::lock_guard lock(Access::mutex(*m_db));
    std::string name = QualifiedName();
    // Both caches are reset, so any further use of this object reads the catalog again and reports
    // the table gone.
    m_names.reset();
    m_loaded = false;
    runBatch(Access::connection(*m_db), "DROP TABLE " + name, nullptr);
}

std::string Table::Script(int scriptType, int script2Type)
{
    std::lock_guard lock(Access::mutex(*m_db));
    // Only 0 and 16 are accepted as a second script option. Any other value is refused before any
    // script is built.
    if (script2Type != 0 && script2Type != 16)
        throw Error(kErrNotSupported, "not supported on PostgreSQL: script option " + std::to_string(script2Type));
    if (scriptType == kScriptCreate)
        return scriptCreate();
    if (scriptType == kScriptPermissions)
        return ScriptRelationGrants(Access::connection(*m_db), m_oid);
    throw Error(kErrNotSupported, "not supported on PostgreSQL: script type " + std::to_string(scriptType));
}

std::string Table::ScriptGrantAllToPublic()
{
    std::lock_guard lock(Access::mutex(*m_db));
    return RelationGrantAllToPublic(QualifiedName());
}

std::string TableColumnsQuery(const std::string& ids)
{
    // `ids` is either one OID literal or an ANY list from oidList, so one query serves one table
    // or all of them. A collation is given only when it differs from the type's own. The
    // generation expression is given only for generated columns. The identity's sequence is found
    // through its internal ('i') dependency on the column.
    return "SELECT a.attrelid, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, a.attidentity, "
           "a.attgenerated, "
           "CASE WHEN a.attcollation <> 0 AND a.attcollation <> t.typcollation THEN cn.nspname END, "
           "CASE WHEN a.attcollation <> 0 AND a.attcollation <> t.typcollation THEN co.collname END, "
           "CASE WHEN a.attgenerated <> '' THEN pg_get_expr(d.adbin, d.adrelid) END, "
           "s.seqstart, s.seqincrement, s.seqmin, s.seqmax, s.seqcache, s.seqcycle, s.seqtypid "
           "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
           "LEFT JOIN pg_collation co ON co.oid = a.attcollation "
           "LEFT JOIN pg_namespace cn ON cn.oid = co.collnamespace "
           "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
           "LEFT JOIN LATERAL (SELECT q.* FROM pg_depend dep JOIN pg_sequence q ON q.seqrelid = dep.objid "
           "  WHERE a.attidentity <> '' AND dep.classid = 'pg_class'::regclass "
           "  AND dep.refclassid = 'pg_class'::regclass AND dep.refobjid = a.attrelid "
           "  AND dep.refobjsubid = a.attnum AND dep.deptype = 'i' LIMIT 1) s ON true "
           "WHERE a.attrelid = " + ids + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attrelid, a.attnum";
}

namespace {

// The canonical creation script from a table's names and its rows of
// TableColumnsQuery.
std::string createText(const std::string& schema, const std::string& name, char persistence,
                       const std::vector<const std::vector<Param>*>& rows)
{
    // Each column row is read through r, which skips the leading attrelid, so r(0) is the column
    // name and r(14) is the sequence type. Lines end in CRLF.
    std::string text = std::string("CREATE ") + (persistence == 'u' ? "UNLOGGED " : "") + "TABLE " +
                       QuoteQualified(schema, name) + " (\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = *rows[i];
        auto r = [&](std::size_t column) -> const Param& { return row[column + 1]; };
        text += "\t" + QuoteIdent(*r(0)) + " " + *r(1);
        if (r(5) && r(6))
            text += " COLLATE " + QuoteQualified(*r(5), *r(6));
        if (r(4) && !r(4)->empty() && r(7))
            text += " GENERATED ALWAYS AS (" + *r(7) + ") STORED";
        if (r(3) && !r(3)->empty() && r(8)) {
            long long inc = std::strtoll(r(9)->c_str(), nullptr, 10);
            long long min = std::strtoll(r(10)->c_str(), nullptr, 10);
            long long max = std::strtoll(r(11)->c_str(), nullptr, 10);
            std::uint32_t type = toOid(r(14));
            // The sequence type picks the range: 21 gives the 16-bit range, 23 the 32-bit range,
            // and any other type the 64-bit range.
            long long typeMin = type == 21 ? -32768LL : type == 23 ? INT_MIN : LLONG_MIN;
            long long typeMax = type == 21 ? 32767LL : type == 23 ? INT_MAX : LLONG_MAX;
            text += std::string(" GENERATED ") + ((*r(3))[0] == 'a' ? "ALWAYS" : "BY DEFAULT") +
                    " AS IDENTITY (START WITH " + *r(8) + " INCREMENT BY " + *r(9);
            // A bound is written only when it differs from the default. For type 23 with increment
            // 1, min 1 and max 2147483647, neither MINVALUE nor MAXVALUE is written. With
            // increment -1, the defaults are the type's minimum and -1.
            if (min != (inc > 0 ? 1 : typeMin))
                text += " MINVALUE " + *r(10);
            if (max != (inc > 0 ? typeMax : -1))
                text += " MAXVALUE " + *r(11);
            // A cache of 1 is the default and is left out.
            if (*r(12) != "1")
                text += " CACHE " + *r(12);
            if (isTrue(r(13)))
                text += " CYCLE";
            text += ")";
        }
        // Every column states NULL or NOT NULL explicitly, so the script does not depend on the
        // default.
        text += isTrue(r(2)) ? " NOT NULL" : " NULL";
        text += i + 1 < rows.size() ? ",\r\n" : "\r\n";
    }
    text += ")\r\n";
    return text;
}

std::string oidList(const std::vector<std::uint32_t>& oids)
{
    // Builds the right-hand side of "= ANY". For example, {16384, 16390} gives ANY
    // ('{16384,16390}'::oid[]). Callers never pass an empty list.
    std::string text = "ANY ('{";
    for (std::size_t i = 0; i < oids.size(); ++i)
        text += (i ? "," : "") + std::to_string(oids[i]);
    return text + "}'::oid[])";
}

} // namespace

std::string Table::scriptCreate()
{
    PGconn* conn = Access::connection(*m_db);
    Names n = names();
    std::string id = "'" + oidText(m_oid) + "'::oid";
    auto sets = ReadCatalog(
        conn, {"SELECT EXISTS (SELECT 1 FROM pg_inherits WHERE inhrelid = " + id + " OR inhparent = " + id + ")",
               TableColumnsQuery(id)});
    // The inheritance check and the columns are read in one round trip, so a refused table has had
    // its columns read too. Partitioned tables, partitions, and parents or children in an
    // inheritance tree are all refused.
    if (n.kind == 'p' || n.partition || (!sets[0].rows.empty() && isTrue(sets[0].rows[0][0])))
        throw Error(kErrNotSupported, "not supported on PostgreSQL: scripting the partitioned or inherited table " +
                                          QuoteQualified(n.schema, n.name));
    std::vector<const std::vector<Param>*> rows;
    for (const auto& row : sets[1].rows)
        rows.push_back(&row);
    return createText(n.schema, n.name, n.persistence, rows);
}

std::map<std::uint32_t, std::string> Tables::ScriptCreateAll()
{
    std::lock_guard lock(Access::mutex(*m_db));
    auto& cat = catalog();
    if (cat.snapshot.empty())
        return {};
    // Unlike scriptCreate, no error is raised here. The query's filters leave partitioned,
    // partition and inheritance tables, and tables dropped since the snapshot, out of the returned
    // map.
    std::string ids = oidList(cat.snapshot);
    auto sets = ReadCatalog(Access::connection(*m_db),
                            {"SELECT c.oid, n.nspname, c.relname, c.relpersistence FROM pg_class c "
                             "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = " + ids +
                                 " AND c.relkind = 'r' AND NOT c.relispartition AND NOT EXISTS (SELECT 1 FROM "
                                 "pg_inherits WHERE inhrelid = c.oid OR inhparent = c.oid)",
                             TableColumnsQuery(ids)});
    std::map<std::uint32_t, std::vector<const std::vector<Param>*>> columns;
    for (const auto& row : sets[1].rows)
        columns[toOid(row[0])].push_back(&row);
    std::map<std::uint32_t, std::string> scripts;
    for (const auto& row : sets[0].rows) {
        std::uint32_t oid = toOid(row[0]);
        scripts[oid] = createText(*row[1], *row[2], (*row[3])[0], columns[oid]);
    }
    return scripts;
}

// ---------------------------------------------------------------------------

namespace {

// The parts of the tables `ids` names, each query's rows led by the table's
// OID and in each table's own order: keys and checks, indexes, triggers,
// columns.
std::vector<std::string> partQueries(const std::string& ids)
{
    // Every query orders first by the table's OID, and LoadAll's splitting into runs depends on
    // that. The fourth index column marks an index that backs a primary, unique or exclusion
    // constraint. The column query gives a default only for non-generated columns.
    return {"SELECT k.conrelid, k.conname, k.contype, rn.nspname, r.relname FROM pg_constraint k "
            "LEFT JOIN pg_class r ON r.oid = k.confrelid "
            "LEFT JOIN pg_namespace rn ON rn.oid = r.relnamespace "
            "WHERE k.conrelid = " + ids + " AND k.contype IN ('p','u','f','c','x') "
            "ORDER BY k.conrelid, k.conname COLLATE \"C\"",
            "SELECT i.indrelid, n.nspname, ic.relname, EXISTS (SELECT 1 FROM pg_constraint k "
            "WHERE k.conindid = i.indexrelid AND k.conrelid = i.indrelid "
            "AND k.contype IN ('p','u','x')) "
            "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
            "JOIN pg_namespace n ON n.oid = ic.relnamespace "
            "WHERE i.indrelid = " + ids + " ORDER BY i.indrelid, ic.relname COLLATE \"C\"",
            "SELECT tgrelid, tgname FROM pg_trigger WHERE tgrelid = " + ids +
                " AND NOT tgisinternal ORDER BY tgrelid, tgname COLLATE \"C\"",
            "SELECT a.attrelid, a.attname, a.attnum, a.attidentity IN ('a','d'), format_type(a.atttypid, NULL), "
            "CASE WHEN a.attgenerated = '' THEN pg_get_expr(d.adbin, d.adrelid) END, a.attgenerated <> '' "
            "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid "
            "AND d.adnum = a.attnum WHERE a.attrelid = " + ids + " AND a.attnum > 0 "
            "AND NOT a.attisdropped ORDER BY a.attrelid, a.attnum"};
}

} // namespace

// `at` gives each set's [first, second) rows for this table. The caches are cleared first, so a
// repeated load does not duplicate parts.
void Table::takeParts(const std::vector<QueryResults::Set>& sets, const PartRows& at)
{
    m_keys.clear();
    m_checks.clear();
    m_indexes.clear();
    m_triggers.clear();
    m_columns.clear();
    const auto &keys = sets[0], &indexes = sets[1], &triggers = sets[2], &columns = sets[3];
    for (std::size_t i = at.keys.first; i < at.keys.second; ++i) {
        const auto& r = keys.rows[i];
        // Check constraints go to m_checks. Keys get type 1 for primary, 2 for unique or
        // exclusion, and 3 for foreign. Only a foreign key whose referenced table joined gets that
        // table's quoted name.
        char type = (*r[2])[0];
        if (type == 'c') {
            m_checks.push_back({*r[1], 0, {}});
            continue;
        }
        // An exclusion constraint goes as a unique key does: nothing can
        // reference it, and the kit's keys script makes it again.
        m_keys.push_back({*r[1], type == 'p' ? 1 : type == 'u' || type == 'x' ? 2 : 3,
                          type == 'f' && r[3] && r[4] ? QuoteQualified(*r[3], *r[4]) : std::string()});
    }
    for (std::size_t i = at.indexes.first; i < at.indexes.second; ++i) {
        const auto& r = indexes.rows[i];
        m_indexes.push_back({*r[1], *r[2], isTrue(r[3])});
    }
    for (std::size_t i = at.triggers.first; i < at.triggers.second; ++i)
        m_triggers.push_back(*triggers.rows[i][1]);
    for (std::size_t i = at.columns.first; i < at.columns.second; ++i) {
        const auto& r = columns.rows[i];
        // Fields in order: name, attribute number, identity, type, default text (empty when there
        // is none or the column is generated), and generated.
        m_columns.push_back({*r[1], std::atoi(r[2]->c_str()), isTrue(r[3]), *r[4], r[5].value_or(""), isTrue(r[6])});
    }
    m_loaded = true;
}

void Table::load()
{
    // Once loaded, parts stay until Refresh or Remove clears m_loaded, or DoAlter leaves it
    // cleared.
    if (m_loaded)
        return;
    PGconn* conn = Access::connection(*m_db);
    std::string id = "'" + oidText(m_oid) + "'::oid";
    auto queries = partQueries(id);
    // The names too, in the same round trip, when not known yet.
    queries.push_back(m_names ? std::string("SELECT") : std::string("SELECT ") + kNameColumns +
                                    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = " +
                                    id);
    // A bare SELECT keeps a fifth set in place when the names are already cached, so sets[4]
    // always exists. If the table is gone, its names stay unset and the part lists come back
    // empty.
    auto sets = ReadCatalog(conn, queries);
    if (!m_names && !sets[4].rows.empty())
        m_names = namesOf(sets[4].rows[0], 0);
    // With a single table, each whole set is its run.
    takeParts(sets, PartRows{{0, sets[0].rows.size()},
                             {0, sets[1].rows.size()},
                             {0, sets[2].rows.size()},
                             {0, sets[3].rows.size()}});
}

std::vector<std::shared_ptr<Table>> Tables::LoadAll()
{
    std::lock_guard lock(Access::mutex(*m_db));
    auto& cat = catalog();
    std::vector<std::shared_ptr<Table>> tables;
    if (cat.snapshot.empty())
        return tables;
    std::string ids = oidList(cat.snapshot);
    auto queries = partQueries(ids);
    queries.push_back(std::string("SELECT c.oid, ") + kNameColumns +
                      " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = " + ids);
    auto sets = ReadCatalog(Access::connection(*m_db), queries);
    // Each table's rows are one run, the runs in OID order.
    std::map<std::uint32_t, Table::PartRows> runs;
    // Splits each set into one run per OID. This relies on rows with the same OID being adjacent.
    // For example, keys with OIDs [10,10,12] give runs[10].keys = {0,2} and runs[12].keys = {2,3}.
    auto spans = [&](std::size_t set, std::pair<std::size_t, std::size_t> Table::PartRows::*member) {
        const auto& rows = sets[set].rows;
        for (std::size_t i = 0; i < rows.size();) {
            std::uint32_t oid = toOid(rows[i][0]);
            std::size_t j = i + 1;
            while (j < rows.size() && toOid(rows[j][0]) == oid)
                ++j;
            runs[oid].*member = {i, j};
            i = j;
        }
    };
    spans(0, &Table::PartRows::keys);
    spans(1, &Table::PartRows::indexes);
    spans(2, &Table::PartRows::triggers);
    spans(3, &Table::PartRows::columns);
    std::map<std::uint32_t, const std::vector<Param>*> names;
    // Name rows are indexed by OID. Their columns start at 1 because the OID leads.
    for (const auto& row : sets[4].rows)
        names[toOid(row[0])] = &row;
    // The loop follows the snapshot, so tables come back in the snapshot's schema and name order.
    // A table missing from a set gets the range held by the PartRows that runs[oid] makes.
    for (std::uint32_t oid : cat.snapshot) {
        auto found = names.find(oid);
        if (found == names.end())
            continue; // dropped since the snapshot
        auto t = cat.table(m_db, oid);
        t->m_names = Table::namesOf(*found->second, 1);
        t->takeParts(sets, runs[oid]);
        tables.push_back(std::move(t));
    }
    return tables;
}

void Table::Refresh()
{
    std::lock_guard lock(Access::mutex(*m_db));
    // Both caches are dropped, so names and parts come back in one round trip.
    m_names.reset();
    m_loaded = false;
    load();
}

void Table::BeginAlter()
{
    std::lock_guard lock(Access::mutex(*m_db));
    // Blocks cannot be nested. m_alterKnown stays true unless a SET DEFAULT is queued in the
    // block.
    if (m_inAlter)
        throw Error(kErrArgument, "an alter block is already open on this table");
    m_inAlter = true;
    m_alterKnown = true;
    m_actions.clear();
}

void Table::DoAlter()
{
    std::lock_guard lock(Access::mutex(*m_db));
    if (!m_inAlter)
        throw Error(kErrArgument, "no alter block is open on this table");
    // The block is closed before the statement runs, so a failing ALTER does not leave it open. A
    // block with no actions sends nothing.
    m_inAlter = false;
    auto actions = std::move(m_actions);
    m_actions.clear();
    if (actions.empty())
        return;
    std::string sql = "ALTER TABLE " + QualifiedName() + " ";
    // Queued actions go as one statement separated by commas. For example, "DROP CONSTRAINT a" and
    // "ALTER COLUMN b DROP DEFAULT" become ALTER TABLE x DROP CONSTRAINT a, ALTER COLUMN b DROP
    // DEFAULT.
    for (std::size_t i = 0; i < actions.size(); ++i)
        sql += (i ? ", " : "") + actions[i];
    // The parts already show what the actions do, unless one of them set a
    // default the server words its own way; a failure reads them again.
    bool keep = m_loaded && m_alterKnown;
    // While the statement runs, the parts count as unloaded, so a throw leaves them to be read
    // again. Only on success is the earlier state put back.
    m_loaded = false;
    runBatch(Access::connection(*m_db), sql, nullptr);
    m_loaded = keep;
}

void Table::alter(const std::string& action)
{
    // Outside a block, the action runs at once. Inside one, it is only queued, while the callers
    // already edit the cached parts as if it had run.
    if (m_inAlter) {
        m_actions.push_back(action);
        return;
    }
    runBatch(Access::connection(*m_db), "ALTER TABLE " + QualifiedName() + " " + action, nullptr);
}

void Table::dropConstraint(const std::string& name)
{
    std::lock_guard lock(Access::mutex(*m_db));
    load();
    // Works from the loaded m_keys, because only the cached key type tells whether an index goes
    // with the constraint. The name is removed from both keys and checks, since it may be either.
    alter("DROP CONSTRAINT " + QuoteIdent(name));
    // A primary or unique key takes its index, which has its name, along.
    bool indexed = std::any_of(m_keys.begin(), m_keys.end(),
                               [&](const KeyRow& k) { return k.name == name && (k.type == 1 || k.type == 2); });
    if (indexed)
        std::erase_if(m_indexes, [&](const IndexRow& i) { return i.keep && i.name == name; });
    std::erase_if(m_keys, [&](const KeyRow& k) { return k.name == name; });
    std::erase_if(m_checks, [&](const KeyRow& k) { return k.name == name; });
}

void Table::dropIndex(const std::string& schema, const std::string& name)
{
    std::lock_guard lock(Access::mutex(*m_db));
    load();
    // DROP INDEX is a statement of its own, not an ALTER TABLE action, so it runs at once even
    // inside an alter block.
    runBatch(Access::connection(*m_db), "DROP INDEX " + QuoteQualified(schema, name), nullptr);
    std::erase_if(m_indexes, [&](const IndexRow& i) { return i.schema == schema && i.name == name; });
}

void Table::dropTrigger(const std::string& name)
{
    std::lock_guard lock(Access::mutex(*m_db));
    load();
    // Like DROP INDEX, this runs at once even inside an alter block.
    runBatch(Access::connection(*m_db), "DROP TRIGGER " + QuoteIdent(name) + " ON " + QualifiedName(), nullptr);
    std::erase(m_triggers, name);
}

void Table::setDefault(const std::string& column, const std::string& text)
{
    std::lock_guard lock(Access::mutex(*m_db));
    load();
    // Empty text drops the default. A set default clears m_alterKnown, so DoAlter reads the parts
    // again to get the server's own wording.
    alter("ALTER COLUMN " + QuoteIdent(column) + (text.empty() ? " DROP DEFAULT" : " SET DEFAULT " + text));
    if (!text.empty())
        m_alterKnown = false;
    for (auto& c : m_columns)
        if (c.name == column)
            c.defaultText = text;
}

namespace {

template <class T>
class ListOf : public Collection<T> {
public:
    using Make = std::function<std::shared_ptr<T>(int)>;
    // The list holds the Table, so its parts outlive the caller's own reference.
    ListOf(std::shared_ptr<Table> t, std::function<int()> count, Make make)
        : m_table(std::move(t)), m_count(std::move(count)), m_make(std::move(make))
    {
    }
    int Count() override { return m_count(); }
    std::shared_ptr<T> Item(int index) override
    {
        // Count runs before every make, so the table's parts are loaded before an element is
        // built. Indexes are 1-based, and the range follows the current cache.
        if (index < 1 || index > m_count())
            throw Error(kErrNotFound, "item '" + std::to_string(index) + "' not found");
        return m_make(index - 1);
    }

private:
    std::shared_ptr<Table> m_table;
    std::function<int()> m_count;
    Make m_make;
};

template <class T>
std::shared_ptr<Collection<T>> makeList(std::shared_ptr<Table> t, std::function<int()> count,
                                        typename ListOf<T>::Make make)
{
    return std::make_shared<ListOf<T>>(std::move(t), std::move(count), std::move(make));
}

} // namespace

template <class T, class Row, class Pick>
std::shared_ptr<Collection<T>> Table::partList(std::vector<Row> Table::*rows, Pick pick)
{
    // pick takes from each cached row what the element's constructor is given: the whole row
    // (std::identity) or just its name.
    auto self = shared_from_this();
    return makeList<T>(
        self,
        [this, rows] {
            std::lock_guard lock(Access::mutex(*m_db));
            load();
            // The count locks and loads. The make lambda does neither and relies on ListOf::Item
            // calling the count first.
            return static_cast<int>((this->*rows).size());
        },
        [this, self, rows, pick](int i) {
            // The element holds the table (self), so Remove and reads through it still work after
            // the collection is gone.
            return std::shared_ptr<T>(new T(self, std::invoke(pick, (this->*rows)[static_cast<std::size_t>(i)])));
        });
}

std::shared_ptr<Collection<Key>> Table::Keys() { return partList<Key>(&Table::m_keys, std::identity{}); }

std::shared_ptr<Key> Table::PrimaryKey()
{
    std::lock_guard lock(Access::mutex(*m_db));
    load();
    for (const auto& k : m_keys)
        if (k.type == 1)
            return std::shared_ptr<Key>(new Key(shared_from_this(), k));
    return nullptr;
}

std::shared_ptr<Collection<Index>> Table::Indexes() { return partList<Index>(&Table::m_indexes, std::identity{}); }

std::shared_ptr<Collection<Trigger>> Table::Triggers()
{
    return partList<Trigger>(&Table::m_triggers, std::identity{});
}

std::shared_ptr<Collection<Check>> Table::Checks() { return partList<Check>(&Table::m_checks, &KeyRow::name); }

std::shared_ptr<Collection<dmo::Column>> Table::Columns()
{
    return partList<dmo::Column>(&Table::m_columns, &ColumnRow::name);
}

std::shared_ptr<dmo::Column> Table::ColumnByName(const std::string& name)
{
    std::lock_guard lock(Access::mutex(*m_db));
    load();
    for (const auto& c : m_columns)
        if (c.name == name)
            return std::shared_ptr<dmo::Column>(new dmo::Column(shared_from_this(), name));
    throw Error(kErrNotFound, "column '" + name + "' not found");
}

// Each Remove goes through its table, so the table's cached parts are updated along with the
// server.
void Key::Remove() { m_table->dropConstraint(m_row.name); }
void Check::Remove() { m_table->dropConstraint(m_name); }
void Index::Remove() { m_table->dropIndex(m_row.schema, m_row.name); }
void Trigger::Remove() { m_table->dropTrigger(m_name); }

const Table::ColumnRow& Column::row()
{
    // Callers hold the database's mutex. The reference points into m_columns and is valid until
    // the parts are cleared or read again.
    m_table->load();
    for (const auto& c : m_table->m_columns)
        if (c.name == m_name)
            return c;
    throw Error(kErrNotFound, "column '" + m_name + "' not found");
}

bool Column::Identity()
{
    std::lock_guard lock(Access::mutex(*m_table->m_db));
    return row().identity;
}

bool Column::Generated()
{
    std::lock_guard lock(Access::mutex(*m_table->m_db));
    return row().generated;
}

std::string Column::Datatype()
{
    std::lock_guard lock(Access::mutex(*m_table->m_db));
    return row().datatype;
}

std::shared_ptr<DRIDefault> Column::GetDRIDefault()
{
    return std::shared_ptr<DRIDefault>(new DRIDefault(m_table, m_name));
}

// Binding a named default is refused. Unbinding, or an empty name, does nothing.
void Column::BindDefault(const std::string&, const std::string& name, bool bind)
{
    if (bind && !name.empty())
        throw Error(kErrNotSupported, "not supported on PostgreSQL: bound default '" + name + "'");
}

void Column::BindRule(const std::string&, const std::string& name, bool bind)
{
    if (bind && !name.empty())
        throw Error(kErrNotSupported, "not supported on PostgreSQL: bound rule '" + name + "'");
}

const Table::ColumnRow* DRIDefault::row()
{
    m_table->load();
    for (const auto& c : m_table->m_columns)
        if (c.name == m_column)
            return &c;
    throw Error(kErrNotFound, "column '" + m_column + "' not found");
}

std::string DRIDefault::Name()
{
    std::lock_guard lock(Access::mutex(*m_table->m_db));
    if (row()->defaultText.empty())
        return {};
    // The name is made up from the table and column: table orders, column qty gives
    // "DF_orders_qty". A column with no default gives an empty name.
    return "DF_" + m_table->names().name + "_" + m_column;
}

std::string DRIDefault::Text()
{
    std::lock_guard lock(Access::mutex(*m_table->m_db));
    return row()->defaultText;
}

void DRIDefault::SetText(const std::string& text)
{
    // Empty text is refused because setDefault takes it to mean "drop"; Remove passes it on
    // purpose.
    if (text.empty())
        throw Error(kErrArgument, "a default needs an expression");
    m_table->setDefault(m_column, text);
}

void DRIDefault::Remove() { m_table->setDefault(m_column, {}); }

} // namespace dmo
