#include "installer/commands/syncdb.h"

#include "installer/commands/commander.h"
#include "installer/commands/syncchecks.h"
#include "installer/common/dorvikcore.h"
#include "installer/common/utils.h"
#include "dmo/quote.h"
#include "dmo/tables.h"
#include "dmo/transaction.h"
#include "winapi/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace dorvik {

namespace {

// The text without bytes 1..32, except inside a quoted name or a string
// literal, where a blank is part of the name or the value. A doubled quote
// inside closes and opens again, which keeps the same bytes.
std::string WithoutBlanksOutsideQuotes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (b >= 1 && b <= 32) {
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

bool EqualIgnoringBlanksCaseSensitive(const std::string& a, const std::string& b)
{
    if (a.empty() && b.empty())
        return true;
    return WithoutBlanksOutsideQuotes(a) == WithoutBlanksOutsideQuotes(b);
}

void FixScriptTypes(std::string& script)
{
    static const char* const kWords[] = {"varchar", "nvarchar", "[varchar]", "[nvarchar]", "varbinary", "[varbinary]"};
    for (const char* word : kWords) {
        for (const char* length : {"(-1)", "(0)"}) {
            std::string from = std::string(word) + length, to = std::string(word) + "(max)";
            for (std::size_t at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size()))
                script.replace(at, from.size(), to);
        }
    }
}

void ScriptTable(dmo::Table& table, std::string& script)
{
    script = table.Script(dmo::kScriptCreate, 16);
    FixScriptTypes(script);
}

void ScriptTable(dmo::Table& table, std::string& script, const std::map<std::uint32_t, std::string>* scripts)
{
    auto found = scripts ? scripts->find(table.Oid()) : std::map<std::uint32_t, std::string>::const_iterator();
    if (!scripts || found == scripts->end()) {
        ScriptTable(table, script);
        return;
    }
    script = found->second;
    FixScriptTypes(script);
}

bool ScriptsEqual(const std::string& a, const std::string& b) { return EqualIgnoringBlanksCaseSensitive(a, b); }

bool FindTable(dmo::Database& db, std::shared_ptr<dmo::Table>& table, const std::string& name)
{
    try {
        table = db.GetTables()->Item(name);
        return true;
    } catch (const dmo::Error&) {
        table.reset();
        return false;
    }
}

namespace {

// Tables read at the start of a run, by the names they were read with.
using HeldTables = std::map<std::string, std::shared_ptr<dmo::Table>>;

HeldTables ByName(const std::vector<std::shared_ptr<dmo::Table>>& tables)
{
    HeldTables byName;
    for (const auto& table : tables)
        byName.emplace(table->QualifiedName(), table);
    return byName;
}

// A table of that name among those held, else asked of the server: only a
// name that did not exist when the run began costs a query.
bool FindHeldTable(dmo::Database& db, const HeldTables& held, std::shared_ptr<dmo::Table>& table,
                   const std::string& name)
{
    if (auto found = held.find(name); found != held.end()) {
        table = found->second;
        return true;
    }
    return FindTable(db, table, name);
}

} // namespace

bool HasColumn(dmo::Table& table, std::shared_ptr<dmo::Column>& column, const std::string& name)
{
    try {
        column = table.ColumnByName(name);
        return true;
    } catch (const dmo::Error&) {
        column.reset();
        return false;
    }
}

std::vector<std::string> BuildColumnList(dmo::Table& oldTable, dmo::Table& newTable)
{
    std::vector<std::string> shared;
    auto columns = oldTable.Columns();
    for (int i = columns->Count(); i >= 1; --i) {
        auto column = columns->Item(i);
        std::shared_ptr<dmo::Column> match;
        if (!HasColumn(newTable, match, column->Name()))
            continue;
        // The row-version type; the layer never reports a date-time so.
        if (column->Datatype() == "timestamp")
            continue;
        // The new table computes a generated column itself and refuses a
        // value for it; nothing is lost by leaving it out.
        if (match->Generated())
            continue;
        shared.push_back(column->Name());
    }
    return shared;
}

long long CopyTableData(dmo::Database& db, dmo::Table& oldTable, dmo::Table& newTable)
{
    // What the new table lacks holds no value: the checks refused any.
    auto shared = BuildColumnList(oldTable, newTable);
    // A column whose type changes gets its value cast as the checks cast it
    // (text has no assignment cast to a number, a date, an enum).
    auto changed = db.ExecuteWithParams(
        "SELECT n.attname, format_type(n.atttypid, n.atttypmod) FROM pg_attribute o "
        "JOIN pg_attribute n ON n.attname = o.attname WHERE o.attrelid = $1::text::regclass "
        "AND n.attrelid = $2::text::regclass AND o.attnum > 0 AND n.attnum > 0 "
        "AND NOT o.attisdropped AND NOT n.attisdropped AND (o.atttypid, o.atttypmod) <> (n.atttypid, n.atttypmod)",
        {oldTable.QualifiedName(), newTable.QualifiedName()});
    std::map<std::string, std::string> casts;
    for (int row = 1; row <= changed->Rows(); ++row)
        casts[changed->GetColumnString(row, 1)] = changed->GetColumnString(row, 2);
    std::string list, select;
    bool identity = false;
    for (const auto& column : shared) {
        std::string quoted = dmo::QuoteIdent(column);
        list += (list.empty() ? "" : ", ") + quoted;
        auto cast = casts.find(column);
        select += (select.empty() ? "" : ", ") + quoted + (cast == casts.end() ? "" : "::" + cast->second);
        if (newTable.ColumnByName(column)->Identity())
            identity = true;
    }
    // Every identity column keeps its values, whichever of them is last.
    std::string insert = "INSERT INTO " + newTable.QualifiedName() + (list.empty() ? "" : " (" + list + ")") +
                         (identity ? " OVERRIDING SYSTEM VALUE" : "") + " SELECT " + select + " FROM " +
                         oldTable.QualifiedName();
    auto copied = db.ExecuteWithResults(
        "DO " + DollarQuoted("#variable_conflict use_column\nDECLARE copied bigint; BEGIN " + insert +
                                 "; GET DIAGNOSTICS copied = ROW_COUNT; PERFORM set_config('kelm.sync_copied', "
                                 "copied::text, true); END ",
                             "kelm_copy") +
        "; SELECT current_setting('kelm.sync_copied')");
    return std::stoll(copied->GetColumnString(1, 1));
}

std::string MakeTableBackupName(const RunContext& run, const std::string& table)
{
    // 30 bytes of prefix, room for a "_NN" that keeps names of one minute
    // apart, and the table's name, cut with a hash of the whole when long.
    constexpr std::size_t kPrefix = 30, kRoom = 63 - 3;
    std::string part = table;
    if (kPrefix + table.size() > kRoom) {
        std::uint32_t hash = 2166136261u;
        for (unsigned char c : table)
            hash = (hash ^ c) * 16777619u;
        char tail[16];
        std::snprintf(tail, sizeof tail, "_%08x", hash);
        const std::size_t keep = winapi::Utf8CutBytes(table, kRoom - kPrefix - std::strlen(tail));
        part = table.substr(0, keep) + tail;
    }
    std::string name;
    MakeBackupName(run, part, name);
    return name;
}

namespace {

// The sequences serial columns own, with their table's OID, column and
// options; the caller adds the condition.
const char* const kOwnedSequences =
    "SELECT d.refobjid, format('%I.%I', n.nspname, c.relname), a.attname, format('AS %s INCREMENT BY %s "
    "MINVALUE %s MAXVALUE %s START WITH %s CACHE %s %s', format_type(s.seqtypid, NULL), s.seqincrement, s.seqmin, "
    "s.seqmax, s.seqstart, s.seqcache, CASE WHEN s.seqcycle THEN 'CYCLE' ELSE 'NO CYCLE' END), "
    "s.seqincrement, s.seqmin, s.seqmax "
    "FROM pg_depend d JOIN pg_class c ON c.oid = d.objid JOIN pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_sequence s ON s.seqrelid = c.oid "
    "JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid "
    "WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass AND d.deptype = 'a' "
    "AND c.relkind = 'S'";

// Those of every table, or of the table named `table`.
OwnedSequences ReadOwned(dmo::Database& db, const std::optional<std::string>& table)
{
    auto rows = table ? db.ExecuteWithParams(std::string(kOwnedSequences) + " AND d.refobjid = $1::text::regclass",
                                             {*table})
                      : db.ExecuteWithResults(kOwnedSequences);
    OwnedSequences owned;
    for (int row = 1; row <= rows->Rows(); ++row)
        owned[static_cast<std::uint32_t>(std::stoul(rows->GetColumnString(row, 1)))].push_back(
            {rows->GetColumnString(row, 2), rows->GetColumnString(row, 3), rows->GetColumnString(row, 4),
             rows->GetColumnString(row, 5), rows->GetColumnString(row, 6), rows->GetColumnString(row, 7)});
    return owned;
}

} // namespace

OwnedSequences ReadOwnedSequences(dmo::Database& db) { return ReadOwned(db, std::nullopt); }

// The sequences that the reference table's serial columns own and the target
// lacks are made like the reference's, owned by the target's column, so the
// defaults that name them can be set.
void CreateMissingSequences(dmo::Database& target, dmo::Database& reference, const std::string& name,
                            dmo::Table& targetTable, dmo::Table& referenceTable, const OwnedSequences* known)
{
    OwnedSequences read;
    if (!known) {
        read = ReadOwned(reference, name);
        known = &read;
    }
    auto found = known->find(referenceTable.Oid());
    if (found == known->end())
        return;
    for (const auto& owned : found->second) {
        auto missing = target.ExecuteWithParams("SELECT to_regclass($1) IS NULL", {owned.sequence});
        if (missing->GetColumnString(1, 1) != "t")
            continue;
        // A column that gets a counter gets it past its values and any
        // counter it had.
        std::string old = ReadCounter(target, targetTable.QualifiedName(), owned.column);
        target.ExecuteImmediate("CREATE SEQUENCE " + owned.sequence + " " + owned.options);
        target.ExecuteImmediate("ALTER SEQUENCE " + owned.sequence + " OWNED BY " + targetTable.QualifiedName() +
                                "." + dmo::QuoteIdent(owned.column));
        AdvanceCounter(target, targetTable.QualifiedName(), owned.column, owned.sequence, old);
    }
}

void RestoreColumnDefaults(dmo::Database& target, dmo::Database& reference, const std::string& name)
{
    RestoreColumnDefaults(target, reference, name, target.GetTables()->Item(name), reference.GetTables()->Item(name));
}

void RestoreColumnDefaults(dmo::Database& target, dmo::Database& reference, const std::string& name,
                           std::shared_ptr<dmo::Table> targetTable, std::shared_ptr<dmo::Table> referenceTable,
                           const OwnedSequences* sequences)
{
    CreateMissingSequences(target, reference, name, *targetTable, *referenceTable, sequences);
    auto targetColumns = targetTable->Columns();
    auto referenceColumns = referenceTable->Columns();
    int count = referenceColumns->Count();
    for (int i = 1; i <= count; ++i) {
        auto from = referenceColumns->Item(i);
        auto to = targetColumns->Item(i);
        if (!from->Default().empty())
            to->BindDefault(from->DefaultOwner(), from->Default(), true);
        std::string text = from->GetDRIDefault()->Text();
        if (text.empty())
            continue;
        if (!targetTable->InAlter())
            targetTable->BeginAlter();
        to->GetDRIDefault()->SetText(text);
    }
    if (targetTable->InAlter())
        targetTable->DoAlter();
}

// A serial column's default names a sequence that the old table owns, and
// dropping the old table would take the sequence the new default uses: the
// new table's columns take over the sequences their defaults use, with the
// type and limits the reference's sequence of that name has (`wanted`).
void HandOverOwnedSequences(dmo::Database& db, dmo::Table& oldTable, dmo::Table& newTable,
                            const std::vector<OwnedSequence>* wanted)
{
    auto results = db.ExecuteWithParams(
        "SELECT DISTINCT format('%I.%I', sn.nspname, s.relname), a.attname FROM pg_depend d "
        "JOIN pg_attrdef ad ON d.classid = 'pg_attrdef'::regclass AND d.objid = ad.oid "
        "JOIN pg_attribute a ON a.attrelid = ad.adrelid AND a.attnum = ad.adnum "
        "JOIN pg_class s ON s.oid = d.refobjid JOIN pg_namespace sn ON sn.oid = s.relnamespace "
        "JOIN pg_depend o ON o.classid = 'pg_class'::regclass AND o.objid = d.refobjid AND o.deptype = 'a' "
        "AND o.refclassid = 'pg_class'::regclass AND o.refobjid = $1::text::regclass "
        "WHERE d.refclassid = 'pg_class'::regclass AND ad.adrelid = $2::text::regclass",
        {oldTable.QualifiedName(), newTable.QualifiedName()});
    for (int row = 1; row <= results->Rows(); ++row) {
        std::string sequence = results->GetColumnString(row, 1);
        std::string statement = "ALTER SEQUENCE " + sequence + " OWNED BY " + newTable.QualifiedName() + "." +
                                dmo::QuoteIdent(results->GetColumnString(row, 2));
        if (wanted)
            for (const auto& like : *wanted)
                if (like.sequence == sequence)
                    statement += "; ALTER SEQUENCE " + sequence + " " + like.options;
        db.ExecuteImmediate(statement);
    }
}

// What the reference's script does not make and the table's users rely on,
// as statements that give it to a new table of the same name: the owner,
// row-level security with its policies, the grants (each made by the role
// that made it, in the order the grant options came about), the comments,
// the storage options of the table and of its columns, the columns'
// statistics targets and options, statistics objects, rules, replica
// identity and the place in publications. A setting of a column comes
// with the column, for a new table that may lack it; the column's storage
// and compression only while its type stays, as ALTER COLUMN TYPE has it.
// The old table's statistics object goes first, as the new one takes its
// name. Storage goes before the rows are copied, as it decides how they
// are written; the rest after, so that no rule fires on the copy.
struct TableSetting {
    std::vector<std::string> columns;
    std::string statement;
    std::string type; // the column's type it needs, when it needs one
    bool beforeCopy = false;
};

std::vector<TableSetting> ScriptTableSettings(dmo::Database& db, dmo::Table& table)
{
    // The table's name, bound.
    const std::string name = "$1::text";
    const std::string column = "ALTER TABLE %s ALTER COLUMN %I ";
    auto rows = db.ExecuteWithParams(
        "WITH RECURSIVE t AS (SELECT c.oid, c.relowner, c.relrowsecurity, c.relforcerowsecurity, c.reloptions, "
        "c.relacl, c.relreplident, c.reltoastrelid FROM pg_class c WHERE c.oid = " + name + "::regclass), "
        "a AS (SELECT a.* FROM t JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped), "
        "g AS (SELECT x.*, NULL::name AS attname FROM t CROSS JOIN LATERAL aclexplode(t.relacl) x UNION ALL "
        "SELECT x.*, a.attname FROM a CROSS JOIN LATERAL aclexplode(a.attacl) x), "
        "depth(role, n) AS (SELECT t.relowner, 0 FROM t UNION SELECT g.grantee, depth.n + 1 FROM g JOIN depth "
        "ON g.grantor = depth.role WHERE g.is_grantable AND depth.n < 8) "
        "SELECT 1, format('ALTER TABLE %s OWNER TO %I', " + name + ", pg_get_userbyid(t.relowner)), NULL, NULL, "
        "false FROM t "
        "UNION ALL SELECT 2, format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', " + name + "), NULL, NULL, false "
        "FROM t WHERE t.relrowsecurity "
        "UNION ALL SELECT 3, format('ALTER TABLE %s FORCE ROW LEVEL SECURITY', " + name + "), NULL, NULL, false "
        "FROM t WHERE t.relforcerowsecurity "
        "UNION ALL SELECT 4, format('CREATE POLICY %I ON %s AS %s FOR %s TO %s', p.polname, " + name +
        ", CASE WHEN p.polpermissive THEN 'PERMISSIVE' ELSE 'RESTRICTIVE' END, "
        "CASE p.polcmd WHEN 'r' THEN 'SELECT' WHEN 'a' THEN 'INSERT' WHEN 'w' THEN 'UPDATE' "
        "WHEN 'd' THEN 'DELETE' ELSE 'ALL' END, "
        "(SELECT string_agg(CASE WHEN r.id = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(r.id)) END, ', ' "
        "ORDER BY r.n) FROM unnest(p.polroles) WITH ORDINALITY r(id, n))) "
        "|| coalesce(' USING (' || pg_get_expr(p.polqual, p.polrelid) || ')', '') "
        "|| coalesce(' WITH CHECK (' || pg_get_expr(p.polwithcheck, p.polrelid) || ')', ''), NULL, NULL, false "
        "FROM t JOIN pg_policy p ON p.polrelid = t.oid "
        "UNION ALL SELECT 5, format('COMMENT ON TABLE %s IS %L', " + name + ", d.description), NULL, NULL, false "
        "FROM t JOIN pg_description d ON d.objoid = t.oid AND d.classoid = 'pg_class'::regclass AND d.objsubid = 0 "
        "UNION ALL SELECT 6, format('COMMENT ON COLUMN %s.%I IS %L', " + name + ", a.attname, d.description), "
        "a.attname, NULL, false FROM a JOIN pg_description d ON d.objoid = a.attrelid "
        "AND d.classoid = 'pg_class'::regclass AND d.objsubid = a.attnum "
        "UNION ALL SELECT 7, format('ALTER TABLE %s SET (%s)', " + name + ", array_to_string(t.reloptions, ', ')), "
        "NULL, NULL, true FROM t WHERE t.reloptions IS NOT NULL "
        "UNION ALL SELECT 7, format('ALTER TABLE %s SET (%s)', " + name + ", (SELECT string_agg('toast.' || o, ', ') "
        "FROM unnest(x.reloptions) o)), NULL, NULL, true FROM t JOIN pg_class x ON x.oid = t.reltoastrelid "
        "WHERE x.reloptions IS NOT NULL "
        "UNION ALL SELECT 8, format('DROP STATISTICS %I.%I; ', sn.nspname, s.stxname) || "
        "pg_get_statisticsobjdef(s.oid) || CASE WHEN s.stxstattarget >= 0 THEN format('; ALTER STATISTICS %I.%I "
        "SET STATISTICS %s', sn.nspname, s.stxname, s.stxstattarget) ELSE '' END, a.attname, NULL, false "
        "FROM t JOIN pg_statistic_ext s ON s.stxrelid = t.oid JOIN pg_namespace sn ON sn.oid = s.stxnamespace "
        "LEFT JOIN pg_depend d ON d.classid = 'pg_statistic_ext'::regclass AND d.objid = s.oid "
        "AND d.refclassid = 'pg_class'::regclass AND d.refobjid = t.oid AND d.refobjsubid > 0 "
        "LEFT JOIN a ON a.attnum = d.refobjsubid "
        "UNION ALL SELECT 9, format('ALTER PUBLICATION %I ADD TABLE %s', p.pubname, " + name + ") || "
        "coalesce(' (' || (SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY k.n) FROM "
        "unnest(r.prattrs::int2[]) WITH ORDINALITY k(num, n) JOIN a ON a.attnum = k.num) || ')', '') || "
        "coalesce(' WHERE (' || pg_get_expr(r.prqual, r.prrelid) || ')', ''), NULL, NULL, false "
        "FROM t JOIN pg_publication_rel r ON r.prrelid = t.oid JOIN pg_publication p ON p.oid = r.prpubid "
        "UNION ALL SELECT 10, format('" + column + "SET STATISTICS %s', " + name + ", a.attname, a.attstattarget), "
        "a.attname, NULL, true FROM a WHERE a.attstattarget >= 0 "
        "UNION ALL SELECT 10, format('" + column + "SET (%s)', " + name + ", a.attname, "
        "array_to_string(a.attoptions, ', ')), a.attname, NULL, true FROM a WHERE a.attoptions IS NOT NULL "
        "UNION ALL SELECT 10, format('" + column + "SET STORAGE %s', " + name + ", a.attname, CASE a.attstorage "
        "WHEN 'p' THEN 'PLAIN' WHEN 'e' THEN 'EXTERNAL' WHEN 'm' THEN 'MAIN' ELSE 'EXTENDED' END), a.attname, "
        "format_type(a.atttypid, NULL), true FROM a JOIN pg_type y ON y.oid = a.atttypid "
        "WHERE a.attstorage <> y.typstorage "
        "UNION ALL SELECT 10, format('" + column + "SET COMPRESSION %s', " + name + ", a.attname, CASE "
        "a.attcompression WHEN 'l' THEN 'lz4' ELSE 'pglz' END), a.attname, format_type(a.atttypid, NULL), true "
        "FROM a WHERE a.attcompression <> '' "
        "UNION ALL SELECT 11, format('ALTER TABLE %s REPLICA IDENTITY %s', " + name + ", CASE t.relreplident "
        "WHEN 'f' THEN 'FULL' ELSE 'NOTHING' END), NULL, NULL, false FROM t WHERE t.relreplident IN ('f', 'n') "
        "UNION ALL SELECT 12, pg_get_ruledef(r.oid), NULL, NULL, false FROM t JOIN pg_rewrite r "
        "ON r.ev_class = t.oid AND r.rulename <> '_RETURN' "
        "UNION ALL SELECT 20 + (SELECT min(depth.n) FROM depth WHERE depth.role = g.grantor), "
        "CASE WHEN g.grantor <> t.relowner THEN format('SET LOCAL ROLE %I; ', pg_get_userbyid(g.grantor)) "
        "ELSE '' END || format('GRANT %s%s ON TABLE %s TO %s%s', g.privilege_type, coalesce(' (' || "
        "quote_ident(g.attname) || ')', ''), " + name + ", CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE "
        "quote_ident(pg_get_userbyid(g.grantee)) END, CASE WHEN g.is_grantable THEN ' WITH GRANT OPTION' ELSE '' "
        "END) || CASE WHEN g.grantor <> t.relowner THEN '; RESET ROLE' ELSE '' END, g.attname, NULL, false "
        "FROM t JOIN g ON g.grantee <> t.relowner "
        "UNION ALL SELECT 40, format('REVOKE %s ON TABLE %s FROM %I', string_agg(p, ', '), " + name +
        ", pg_get_userbyid(t.relowner)), NULL, NULL, false FROM t CROSS JOIN unnest(ARRAY['SELECT', 'INSERT', "
        "'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER']) p WHERE t.relacl IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM aclexplode(t.relacl) x WHERE x.grantee = t.relowner AND x.privilege_type = p) "
        "GROUP BY t.relowner "
        "ORDER BY 1, 2, 3",
        {table.QualifiedName()});
    std::vector<TableSetting> settings;
    for (int row = 1; row <= rows->Rows(); ++row) {
        std::string statement = rows->GetColumnString(row, 2), column = rows->GetColumnString(row, 3);
        if (settings.empty() || settings.back().statement != statement)
            settings.push_back({{}, statement, rows->GetColumnString(row, 4), rows->GetColumnString(row, 5) == "t"});
        if (!column.empty())
            settings.back().columns.push_back(column);
    }
    return settings;
}

namespace {

// An identity column's sequence is made with the new table: the old one
// steps aside, so the new one can take its name. The rows: its column, its
// OID, its name.
std::shared_ptr<dmo::QueryResults> RenameIdentitySequences(dmo::Database& target, dmo::Table& table)
{
    auto identities = target.ExecuteWithParams(
        "SELECT a.attname, c.oid, c.relname, format('%I.%I', n.nspname, c.relname), "
        "format('%I.%I', n.nspname, '___KELMSEQ_' || c.oid) FROM pg_depend d JOIN pg_class c ON c.oid = d.objid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid "
        "WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass AND d.deptype = 'i' "
        "AND c.relkind = 'S' AND d.refobjid = $1::text::regclass",
        {table.QualifiedName()});
    for (int row = 1; row <= identities->Rows(); ++row)
        target.ExecuteImmediate("ALTER SEQUENCE " + identities->GetColumnString(row, 4) + " RENAME TO " +
                                dmo::QuoteIdent("___KELMSEQ_" + identities->GetColumnString(row, 2)));
    return identities;
}

// The old table's settings that the new columns can carry.
void CarryTableSettings(dmo::Database& target, dmo::Table& created, const std::vector<TableSetting>& settings,
                        bool beforeCopy, const std::string& bare, std::string& step)
{
    for (const auto& setting : settings) {
        if (setting.beforeCopy != beforeCopy)
            continue;
        std::shared_ptr<dmo::Column> column;
        bool fits = std::all_of(setting.columns.begin(), setting.columns.end(),
                                [&](const std::string& name) { return HasColumn(created, column, name); });
        if (fits && !setting.type.empty())
            fits = column->Datatype() == setting.type;
        if (!fits)
            continue;
        step = "SETTINGS " + bare + " : " + setting.statement;
        target.ExecuteImmediate(setting.statement);
    }
}

// The new identity sequence takes the old one's name and grants; its
// value follows at the reseed.
void TakeOverIdentitySequences(dmo::Database& target, dmo::Table& created, const dmo::QueryResults& identities,
                               const std::string& bare, std::string& step)
{
    for (int row = 1; row <= identities.Rows(); ++row) {
        std::shared_ptr<dmo::Column> column;
        if (!HasColumn(created, column, identities.GetColumnString(row, 1)))
            continue;
        step = "RENAME SEQUENCES " + bare;
        std::string body =
            "DECLARE s regclass := pg_get_serial_sequence(" + dmo::QuoteLiteral(created.QualifiedName()) + ", " +
            dmo::QuoteLiteral(identities.GetColumnString(row, 1)) + ")::regclass; g record; BEGIN "
            "IF s IS NULL THEN RETURN; END IF; "
            "IF (SELECT relname FROM pg_class WHERE oid = s) <> " +
            dmo::QuoteLiteral(identities.GetColumnString(row, 3)) + " THEN "
            "EXECUTE format('ALTER SEQUENCE %s RENAME TO %I', s, " +
            dmo::QuoteLiteral(identities.GetColumnString(row, 3)) + "); END IF; "
            "FOR g IN SELECT x.privilege_type, x.grantee, x.is_grantable FROM pg_class c "
            "CROSS JOIN LATERAL aclexplode(c.relacl) x WHERE c.oid = " + identities.GetColumnString(row, 2) +
            " AND x.grantee <> c.relowner LOOP "
            "EXECUTE format('GRANT %s ON SEQUENCE %s TO %s%s', g.privilege_type, s, CASE WHEN g.grantee = 0 "
            "THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(g.grantee)) END, CASE WHEN g.is_grantable THEN "
            "' WITH GRANT OPTION' ELSE '' END); END LOOP; END ";
        target.ExecuteImmediate("DO " + DollarQuoted(" " + body, "kelm_seq"));
    }
}

// Each counter of the new table: its column and the last value of the old
// column's counter, if the old table had that column.
std::shared_ptr<dmo::QueryResults> ReadOldCounters(dmo::Database& target, dmo::Table& table, dmo::Table& created)
{
    const std::string was = "$1::text", now = "$2::text";
    return target.ExecuteWithParams(
        "SELECT a.attname, CASE WHEN EXISTS (SELECT 1 FROM pg_attribute b WHERE b.attrelid = " + was +
        "::regclass AND b.attname = a.attname AND b.attnum > 0 AND NOT b.attisdropped) THEN "
        "pg_sequence_last_value(pg_get_serial_sequence(" + was + ", a.attname)::regclass) END "
        "FROM pg_attribute a WHERE a.attrelid = " + now + "::regclass AND a.attnum > 0 AND NOT a.attisdropped "
        "AND pg_get_serial_sequence(" + now + ", a.attname) IS NOT NULL ORDER BY a.attnum",
        {table.QualifiedName(), created.QualifiedName()});
}

} // namespace

void RebuildTable(CCommander& commander, dmo::Database& reference, dmo::Database& target,
                  std::shared_ptr<dmo::Table> table, const std::string& script, const std::string& name,
                  std::string& step, std::shared_ptr<dmo::Table> referenceTable,
                  const std::map<std::uint32_t, std::string>* scripts, const OwnedSequences* sequences)
{
    if (!referenceTable)
        referenceTable = reference.GetTables()->Item(name);
    std::string own;
    ScriptTable(*table, own, scripts);
    if (ScriptsEqual(script, own)) {
        RestoreColumnDefaults(target, reference, name, table, referenceTable, sequences);
        return;
    }
    std::string bare = ShownName(*table);
    auto note = [&](const std::string& text, bool numbered) {
        step = text;
        commander.Protocol().AddLine(text, numbered, false);
    };
    step = "READ TABLE " + bare;
    auto settings = ScriptTableSettings(target, *table);
    std::string backup = MakeTableBackupName(commander.Context(), table->Name());
    note("RENAME TABLE " + bare + "->" + backup, true);
    table->SetName(backup);
    step = "RENAME SEQUENCES " + bare;
    auto identities = RenameIdentitySequences(target, *table);
    note("CREATE TABLE " + bare, false);
    target.ExecuteImmediate(script, 16);
    target.GetTables()->Refresh();
    std::shared_ptr<dmo::Table> created;
    if (!FindTable(target, created, name))
        throw dmo::Error(dmo::kErrNotFound, "table '" + name + "' not found after it was created");
    RestoreColumnDefaults(target, reference, name, created, referenceTable, sequences);
    CarryTableSettings(target, *created, settings, true, bare, step);
    TakeOverIdentitySequences(target, *created, *identities, bare, step);
    // Every row arrives, or the run fails: the table is locked and read
    // past any policy, and a row the new table refuses fails the copy. An
    // empty table is not copied, as it needs no cast.
    step = "COPY DATA " + bare;
    auto any = target.ExecuteWithResults("SELECT EXISTS (SELECT FROM " + table->QualifiedName() + ")");
    long long copied = any->GetColumnString(1, 1) == "t" ? CopyTableData(target, *table, *created) : 0;
    note(std::string("COPY DATA : ") + (copied > 0 ? "OK" : "NO DATA"), false);
    step = "HAND OVER SEQUENCES " + bare;
    auto wanted = sequences ? sequences->find(referenceTable->Oid()) : OwnedSequences::const_iterator();
    HandOverOwnedSequences(target, *table, *created,
                           sequences && wanted != sequences->end() ? &wanted->second : nullptr);
    CarryTableSettings(target, *created, settings, false, bare, step);
    // Each counter of the new table goes past the copied values and never
    // below the old column's counter.
    step = "RESEED " + bare;
    auto counters = ReadOldCounters(target, *table, *created);
    note("DROP TABLE " + backup, false);
    table->Remove();
    step = "RESEED " + bare;
    for (int row = 1; row <= counters->Rows(); ++row) {
        std::string column = counters->GetColumnString(row, 1);
        AdvanceCounter(target, created->QualifiedName(), column, "", counters->GetColumnString(row, 2));
    }
}

// ---------------------------------------------------------------------------

namespace {

// Locks the target's tables that the reference has, before the run reads
// anything of them: what it checks is then what it copies.
void LockSharedTables(dmo::Database& target, const std::vector<std::shared_ptr<dmo::Table>>& referenceTables)
{
    std::vector<std::string> schemas, names;
    for (const auto& table : referenceTables) {
        if (table->TypeOf() != dmo::kTypeUserTable)
            continue;
        schemas.push_back(dmo::QuoteLiteral(table->Owner()));
        names.push_back(dmo::QuoteLiteral(table->Name()));
    }
    if (names.empty())
        return;
    auto list = [](const std::vector<std::string>& items) {
        std::string text;
        for (const auto& item : items)
            text += (text.empty() ? "" : ", ") + item;
        return "ARRAY[" + text + "]::text[]";
    };
    target.ExecuteImmediate(
        "DO " + DollarQuoted(" DECLARE t regclass; BEGIN FOR t IN SELECT c.oid FROM pg_class c JOIN pg_namespace n "
                             "ON n.oid = c.relnamespace JOIN unnest(" + list(schemas) + ", " + list(names) +
                                 ") u(s, r) ON u.s = n.nspname AND u.r = c.relname WHERE c.relkind IN ('r', 'p') "
                                 "ORDER BY c.oid LOOP EXECUTE format('LOCK TABLE %s IN ACCESS EXCLUSIVE MODE', t); "
                                 "END LOOP; END ",
                             "kelm_lock"));
}

} // namespace

// What one structure sync reads of its two sides before it changes
// anything, and works from while it runs.
struct CCommander::SyncRun {
    std::shared_ptr<dmo::Database> target, reference;
    // The parts of every table of both sides in one read each, kept while
    // held: the reference's for the whole run, the target's until the
    // passes alter a table, which reads that one again.
    std::vector<std::shared_ptr<dmo::Table>> heldReference, heldTarget;
    // The target's tables by name. The passes rename nothing, and the loop
    // renames and creates only the table it is on and visits each name
    // once, so a name not yet visited still names the table read at the
    // start.
    HeldTables targetByName;
    std::map<std::uint32_t, std::string> referenceScripts, targetScripts;
    // The reference's owned sequences, which the run does not change.
    OwnedSequences referenceSequences;
};

// Every strip, table, copy, setting and counter of the run is made in one
// transaction of the target, with its shared tables locked first and every
// row read past row-level security: it commits whole or changes nothing,
// and a killed run is the server's to roll back.
CCommander::SyncRun CCommander::OpenSyncRun(dmo::SQLServer* server, const std::string& targetName,
                                            const std::string& referenceName,
                                            std::unique_ptr<dmo::Transaction>& transaction, std::string& step)
{
    SyncRun run;
    auto databases = server->GetDatabases();
    databases->Refresh();
    run.target = databases->Item(targetName);
    run.reference = databases->Item(referenceName);
    auto referenceTables = run.reference->GetTables();
    referenceTables->Refresh();
    run.heldReference = referenceTables->LoadAll();

    step = "BEGIN " + targetName;
    transaction =
        std::make_unique<dmo::Transaction>(run.target, dmo::Transaction::Settings{{"row_security", "off"}});
    step = "LOCK TABLES " + targetName;
    LockSharedTables(*run.target, run.heldReference);
    step.clear();
    run.target->GetTables()->Refresh();
    run.heldTarget = run.target->GetTables()->LoadAll();
    run.targetByName = ByName(run.heldTarget);
    return run;
}

// Every script of both sides in one read each, before anything changes.
// The passes change no script (keys, indexes, triggers, checks and
// defaults are not in it), and the loop changes only tables it has already
// scripted, so these are the scripts each table gives when its turn comes.
// A table the run must script and cannot (partitioned, inherited) fails
// the run here, with nothing altered.
void CCommander::ScriptSyncTables(SyncRun& run, std::string& step)
{
    run.referenceScripts = run.reference->GetTables()->ScriptCreateAll();
    run.targetScripts = run.target->GetTables()->ScriptCreateAll();
    auto scriptable = [&](dmo::Table& table, std::map<std::uint32_t, std::string>& scripts) {
        if (scripts.count(table.Oid()))
            return;
        try {
            scripts[table.Oid()] = table.Script(dmo::kScriptCreate, 16);
        } catch (const dmo::Error&) {
            SetProgressResourceText(*this, res::IDS_REFRESH_DATABASE_INFO, table.Name(), step);
            throw;
        }
    };
    for (const auto& table : run.heldReference) {
        if (table->TypeOf() != dmo::kTypeUserTable)
            continue;
        scriptable(*table, run.referenceScripts);
        if (auto existing = run.targetByName.find(table->QualifiedName()); existing != run.targetByName.end())
            scriptable(*existing->second, run.targetScripts);
    }
}

// Which reference tables the target lacks, which it has as they are, and
// which it has otherwise and the run rebuilds.
SyncPlan CCommander::PlanSync(SyncRun& run)
{
    run.referenceSequences = ReadOwnedSequences(*run.reference);
    SyncPlan plan;
    plan.referenceSequences = &run.referenceSequences;
    for (const auto& table : run.heldReference) {
        if (table->TypeOf() != dmo::kTypeUserTable)
            continue;
        auto existing = run.targetByName.find(table->QualifiedName());
        if (existing == run.targetByName.end()) {
            plan.created.push_back(table);
            continue;
        }
        std::string wanted, own;
        ScriptTable(*table, wanted, &run.referenceScripts);
        ScriptTable(*existing->second, own, &run.targetScripts);
        (ScriptsEqual(wanted, own) ? plan.unchanged : plan.rebuilt).push_back({existing->second, table});
    }
    return plan;
}

// Each reference table the target lacks is created, each one it has
// otherwise rebuilt, last first.
CommandResult CCommander::MakeSyncTables(dmo::SQLServer* server, SyncRun& run, std::string& step)
{
    step.clear();
    int count = static_cast<int>(run.heldReference.size());
    if (m_pProgress) {
        m_pProgress->SetRange(2, count);
        m_pProgress->SetPos(2, 0);
    }
    dmo::Database& target = *run.target;
    for (int i = count; i >= 1; --i) {
        if (CommandResult result = CheckConnection(server); result != CommandResult::Ok)
            return result;
        auto& table = run.heldReference[static_cast<std::size_t>(i) - 1];
        if (m_pProgress)
            m_pProgress->SetLineText(2, table->Name());
        if (table->TypeOf() == dmo::kTypeUserTable) {
            std::string script;
            ScriptTable(*table, script, &run.referenceScripts);
            std::shared_ptr<dmo::Table> existing;
            if (!FindHeldTable(target, run.targetByName, existing, table->QualifiedName())) {
                step = "CREATE TABLE " + ShownName(*table);
                m_protocol.AddLine(step, true, false);
                target.ExecuteImmediate(script, 0);
                target.GetTables()->Refresh();
                RestoreColumnDefaults(target, *run.reference, table->QualifiedName(),
                                      target.GetTables()->Item(table->QualifiedName()), table,
                                      &run.referenceSequences);
            } else {
                RebuildTable(*this, *run.reference, target, existing, script, table->QualifiedName(), step, table,
                             &run.targetScripts, &run.referenceSequences);
            }
        }
        if (m_pProgress)
            m_pProgress->StepIt(2);
    }
    return CommandResult::Ok;
}

CommandResult CCommander::SyncDBs(dmo::SQLServer* server, const std::string& targetName,
                                  const std::string& referenceName)
{
    std::string step;
    std::unique_ptr<dmo::Transaction> transaction;
    // The run ends whole or not at all: whatever stopped it, its protocol
    // says that nothing of it stays.
    auto rollBack = [&] {
        if (!transaction || !transaction->IsActive())
            return;
        std::string line = "ROLLBACK : SyncDBs changed nothing in " + targetName;
        try {
            transaction->Rollback();
        } catch (const dmo::Error& e) {
            line += " (" + e.description + ")";
        }
        m_protocol.AddLine(line, true, false);
    };
    try {
        if (m_pProgress) {
            m_pProgress->ShowThirdLine(true);
            m_pProgress->SetLineText(2, res::LoadString(res::IDS_REFRESH_DATABASE_INFO, m_run.Language()));
        }
        SyncRun run = OpenSyncRun(server, targetName, referenceName, transaction, step);
        ScriptSyncTables(run, step);
        // The checks that give a clear message early: missing types, what
        // would stop a rebuild, values a rebuild would change, counters
        // that cannot pass the rows. The transaction stands behind them.
        SyncPlan plan = PlanSync(run);
        CheckSyncBeforeChanges(*run.target, *run.reference, plan, step);

        CommandResult result =
            StripForeignKeys(server, *run.target, *run.reference, run.heldTarget, run.heldReference, step);
        if (result == CommandResult::Ok)
            result = StripTableObjects(server, *run.target, *run.reference, run.heldTarget, run.heldReference, step);
        if (result == CommandResult::Ok)
            result = MakeSyncTables(server, run, step);
        if (m_pProgress)
            m_pProgress->ShowThirdLine(false);
        if (result != CommandResult::Ok) {
            rollBack();
            return result;
        }
        step = "COMMIT " + targetName;
        transaction->Commit();
        return result;
    } catch (const dmo::Error&) {
        m_protocol.AddLine(step, true, false);
        rollBack();
        if (m_pProgress)
            m_pProgress->ShowThirdLine(false);
        throw;
    }
}

CommandResult CCommander::StripForeignKeys(dmo::SQLServer* server, dmo::Database& target, dmo::Database& reference,
                                           const std::vector<std::shared_ptr<dmo::Table>>& targetTables,
                                           const std::vector<std::shared_ptr<dmo::Table>>& referenceTables,
                                           std::string& step)
{
    (void)target;
    step.clear();
    // The reference's tables by the names they were read with; a name not
    // among them is looked up on the server as before.
    std::set<std::string> referenceNames;
    for (const auto& table : referenceTables)
        referenceNames.insert(table->QualifiedName());
    auto inReferenceByName = [&](const std::string& name) {
        std::shared_ptr<dmo::Table> match;
        return referenceNames.count(name) != 0 || FindTable(reference, match, name);
    };
    int count = static_cast<int>(targetTables.size());
    if (m_pProgress) {
        m_pProgress->SetLineText(2, res::LoadString(res::IDS_REMOVING_FOREIGN_KEYS, m_run.Language()));
        m_pProgress->SetRange(2, count);
        m_pProgress->SetPos(2, 0);
    }
    // Foreign keys first, everywhere, then unique keys: a unique key that
    // another table's foreign key still uses cannot go. The second pass
    // takes the tables and their look-ups from the first.
    std::vector<std::shared_ptr<dmo::Table>> seen(static_cast<std::size_t>(count) + 1);
    std::vector<char> found(static_cast<std::size_t>(count) + 1);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 1; i <= count; ++i) {
            if (CommandResult result = CheckConnection(server); result != CommandResult::Ok)
                return result;
            auto& table = seen[static_cast<std::size_t>(i)];
            auto& inReference = found[static_cast<std::size_t>(i)];
            if (pass == 0) {
                table = targetTables[static_cast<std::size_t>(i) - 1];
                if (table->TypeOf() != dmo::kTypeUserTable)
                    continue;
                inReference = inReferenceByName(table->QualifiedName());
            } else if (table->TypeOf() != dmo::kTypeUserTable || !inReference) {
                continue;
            }
            SetProgressResourceText(*this, inReference ? res::IDS_REMOVING_FOREIGN_UNIQUE_KEYS
                                                       : res::IDS_REMOVING_FOREIGN_KEYS,
                                    table->Name(), step);
            auto keys = table->Keys();
            for (int j = 1; j <= keys->Count();) {
                auto key = keys->Item(j);
                bool remove;
                if (inReference)
                    remove = pass == 0 ? key->Type() == 3 : key->Type() == 2;
                else
                    remove = key->Type() == 3 && inReferenceByName(key->ReferencedTable());
                if (!remove) {
                    ++j;
                    continue;
                }
                if (!table->InAlter())
                    table->BeginAlter();
                key->Remove();
            }
            if (table->InAlter())
                table->DoAlter();
            if (m_pProgress && pass == 1)
                m_pProgress->StepIt(2);
        }
    }
    return CommandResult::Ok;
}

CommandResult CCommander::StripTableObjects(dmo::SQLServer* server, dmo::Database& target, dmo::Database& reference,
                                            const std::vector<std::shared_ptr<dmo::Table>>& targetTables,
                                            const std::vector<std::shared_ptr<dmo::Table>>& referenceTables,
                                            std::string& step)
{
    (void)reference;
    step.clear();
    // This pass renames and creates nothing: the target's tables keep the
    // names they were read with.
    auto targetByName = ByName(targetTables);
    int count = static_cast<int>(referenceTables.size());
    if (m_pProgress) {
        m_pProgress->SetRange(2, count);
        m_pProgress->SetPos(2, 0);
    }
    for (int i = 1; i <= count; ++i) {
        if (CommandResult result = CheckConnection(server); result != CommandResult::Ok)
            return result;
        auto& referenceTable = referenceTables[static_cast<std::size_t>(i) - 1];
        if (referenceTable->TypeOf() != dmo::kTypeUserTable)
            continue;
        std::string name = referenceTable->Name();
        std::shared_ptr<dmo::Table> table;
        if (!FindHeldTable(target, targetByName, table, referenceTable->QualifiedName()))
            continue;
        if (!table->FullTextCatalogName().empty())
            SetProgressResourceText(*this, res::IDS_REMOVING_FULLTEXT, name, step); // none on PostgreSQL

        SetProgressResourceText(*this, res::IDS_REMOVING_PRIMARY_KEYS, name, step);
        // The parts are the run's first read of them, or read again since
        // the foreign-key pass altered the table: no refresh needed.
        if (auto key = table->PrimaryKey(); key && key->Type() == 1) {
            table->BeginAlter();
            key->Remove();
            table->DoAlter();
        }

        SetProgressResourceText(*this, res::IDS_REMOVING_INDEXES, name, step);
        auto indexes = table->Indexes();
        for (int j = 1; j <= indexes->Count();) {
            auto index = indexes->Item(j);
            if (index->Keep())
                ++j;
            else
                index->Remove();
        }

        SetProgressResourceText(*this, res::IDS_REMOVING_TRIGGERS, name, step);
        auto triggers = table->Triggers();
        while (triggers->Count() >= 1)
            triggers->Item(1)->Remove();

        SetProgressResourceText(*this, res::IDS_REMOVING_CHECKS, name, step);
        auto checks = table->Checks();
        while (checks->Count() >= 1) {
            if (!table->InAlter())
                table->BeginAlter();
            checks->Item(1)->Remove();
        }
        if (table->InAlter())
            table->DoAlter();

        SetProgressResourceText(*this, res::IDS_REMOVING_DEFAULTS, name, step);
        auto columns = table->Columns();
        for (int j = 1; j <= columns->Count(); ++j) {
            auto dri = columns->Item(j)->GetDRIDefault();
            if (dri->Name().empty())
                continue;
            if (!table->InAlter())
                table->BeginAlter();
            dri->Remove();
        }
        if (table->InAlter())
            table->DoAlter();

        SetProgressResourceText(*this, res::IDS_UNBINDING_DEFAULTS_RULES, name, step);
        for (int j = 1; j <= columns->Count(); ++j) {
            auto column = columns->Item(j);
            column->BindDefault({}, {}, false);
            column->BindRule({}, {}, false);
        }
        if (m_pProgress)
            m_pProgress->StepIt(2);
    }
    return CommandResult::Ok;
}

} // namespace dorvik
