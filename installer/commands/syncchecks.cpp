#include "installer/commands/syncchecks.h"

#include "dmo/quote.h"
#include "dmo/tables.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace dorvik {

std::string DollarQuoted(const std::string& body, const std::string& base)
{
    std::string tag = "$" + base + "$";
    while (body.find(tag) != std::string::npos)
        tag.insert(tag.size() - 1, "_");
    return tag + body + tag;
}

namespace {

// The identity or owned sequence of `table`'s column, as SQL for a check's
// block (NULL when it has none).
std::string CounterOf(const std::string& table, const std::string& column)
{
    return "pg_get_serial_sequence(" + dmo::QuoteLiteral(table) + ", " + dmo::QuoteLiteral(column) + ")::regclass";
}

} // namespace

std::string ReadCounter(dmo::Database& db, const std::string& table, const std::string& column)
{
    auto last = db.ExecuteWithParams("SELECT pg_sequence_last_value(pg_get_serial_sequence($1, $2)::regclass)",
                                     {table, column});
    return last->GetColumnString(1, 1);
}

void AdvanceCounter(dmo::Database& db, const std::string& table, const std::string& column,
                    const std::string& sequence, const std::string& oldCounter)
{
    dmo::Params params;
    std::string old = params.Add(oldCounter.empty() ? std::nullopt : std::optional(oldCounter)) + "::bigint";
    std::string counter = sequence.empty() ? "pg_get_serial_sequence(" + params.Add(table) + ", " +
                                                 params.Add(column) + ")::regclass"
                                           : params.Add(sequence) + "::text::regclass";
    std::string c = dmo::QuoteIdent(column);
    // The next value a counter gives: one step past its last, or its start
    // when it has given none.
    const char* next = "coalesce(pg_sequence_last_value(q.seqrelid) + q.seqincrement, q.seqstart)";
    auto found = db.ExecuteWithParams(
        "SELECT q.seqrelid::regclass::text, x.l FROM pg_sequence q CROSS JOIN LATERAL (SELECT CASE WHEN "
        "q.seqincrement > 0 THEN GREATEST(max(" + c + ")::bigint, " + old + ") ELSE LEAST(min(" + c + ")::bigint, " +
        old + ") END AS l FROM " + table + ") x WHERE q.seqrelid = " + counter + " AND x.l IS NOT NULL AND CASE "
        "WHEN q.seqincrement > 0 THEN " + next + " <= x.l ELSE " + next + " >= x.l END",
        params.Values());
    if (found->Rows() == 0)
        return;
    // A rollback does not take back what setval did to a sequence, but it
    // does take back storage ALTER SEQUENCE gave it in the transaction, and
    // with it the value set there.
    std::string name = found->GetColumnString(1, 1), last = std::to_string(std::stoll(found->GetColumnString(1, 2)));
    db.ExecuteImmediate("ALTER SEQUENCE " + name + " RESTART WITH " + last);
    db.ExecuteWithParams("SELECT setval($1::text::regclass, $2::bigint)", {name, last});
}

namespace {

struct ColumnRow {
    std::string name, type, collation;
    bool notNull = false;
    bool generated = false;
    std::string expression;
    // An identity column's counter: its increment and limits.
    bool identity = false;
    std::string increment, minimum, maximum;
};
using ColumnsByTable = std::map<std::uint32_t, std::vector<ColumnRow>>;

std::string OidArray(const std::vector<std::uint32_t>& oids)
{
    std::string text = "'{";
    for (std::size_t i = 0; i < oids.size(); ++i)
        text += (i ? "," : "") + std::to_string(oids[i]);
    return text + "}'::oid[]";
}

ColumnsByTable ReadColumns(dmo::Database& db, const std::vector<std::uint32_t>& oids)
{
    ColumnsByTable columns;
    if (oids.empty())
        return columns;
    auto rows = db.ExecuteWithResults(dmo::TableColumnsQuery("ANY (" + OidArray(oids) + ")"));
    for (int row = 1; row <= rows->Rows(); ++row) {
        ColumnRow column;
        column.name = rows->GetColumnString(row, 2);
        column.type = rows->GetColumnString(row, 3);
        column.notNull = rows->GetColumnString(row, 4) == "t";
        column.generated = !rows->GetColumnString(row, 6).empty();
        if (std::string schema = rows->GetColumnString(row, 7); !schema.empty())
            column.collation = dmo::QuoteQualified(schema, rows->GetColumnString(row, 8));
        column.expression = rows->GetColumnString(row, 9);
        column.identity = !rows->GetColumnString(row, 5).empty() && !rows->GetColumnString(row, 11).empty();
        column.increment = rows->GetColumnString(row, 11);
        column.minimum = rows->GetColumnString(row, 12);
        column.maximum = rows->GetColumnString(row, 13);
        columns[static_cast<std::uint32_t>(std::stoul(rows->GetColumnString(row, 1)))].push_back(column);
    }
    return columns;
}

// A rebuild renames the table and drops it once its rows are across: an
// object that depends on it (a view or materialised view, a rule, a
// function or a column typed on its rows) would follow the old table or
// stop the drop, and so would a view or default that uses a sequence the
// old table owns and takes with it. Foreign keys are not counted, as the
// passes remove them, nor what goes with the table itself (its policies,
// checks, indexes, its own columns' defaults), nor a serial sequence the
// rebuilt table takes over (`handedOver`).
void RefuseBlockedRebuilds(dmo::Database& target, const std::vector<std::uint32_t>& oids,
                           const std::vector<std::string>& handedOver, std::string& step)
{
    const std::string dependent =
        "CASE WHEN d.classid = 'pg_rewrite'::regclass THEN (SELECT "
        "pg_describe_object('pg_class'::regclass, r.ev_class, 0) || CASE WHEN r.rulename = '_RETURN' THEN '' "
        "ELSE ' (its rule ' || quote_ident(r.rulename) || ')' END FROM pg_rewrite r WHERE r.oid = d.objid) "
        "ELSE pg_describe_object(d.classid, d.objid, d.objsubid) END";
    // The table as ShownName writes it.
    const std::string shown = "(SELECT CASE WHEN n.nspname = 'public' THEN t.relname::text ELSE n.nspname || '.' || "
                              "t.relname END FROM pg_namespace n WHERE n.oid = t.relnamespace)";
    dmo::Params params;
    auto blocked = target.ExecuteWithParams(
        "SELECT " + shown + ", " + dependent + " "
        "FROM pg_class t JOIN pg_depend d ON d.deptype = 'n' AND ((d.refclassid = 'pg_class'::regclass AND "
        "d.refobjid = t.oid) OR (d.refclassid = 'pg_type'::regclass AND d.refobjid = t.reltype)) "
        "WHERE t.oid = ANY (" + OidArray(oids) + ") AND d.classid <> 'pg_constraint'::regclass "
        "AND NOT (d.classid = 'pg_class'::regclass AND d.objid = t.oid) "
        "AND NOT EXISTS (SELECT 1 FROM pg_depend a WHERE a.classid = d.classid AND a.objid = d.objid "
        "AND a.refclassid = 'pg_class'::regclass AND a.refobjid = t.oid AND a.deptype IN ('a', 'i')) "
        "UNION ALL SELECT " + shown + ", " + dependent + " || ' (through its sequence ' || "
        "format('%I.%I', sn.nspname, s.relname) || ')' "
        "FROM pg_class t JOIN pg_depend o ON o.classid = 'pg_class'::regclass "
        "AND o.refclassid = 'pg_class'::regclass AND o.refobjid = t.oid AND o.deptype IN ('a', 'i') "
        "JOIN pg_class s ON s.oid = o.objid AND s.relkind = 'S' JOIN pg_namespace sn ON sn.oid = s.relnamespace "
        "JOIN pg_depend d ON d.refclassid = 'pg_class'::regclass AND d.refobjid = s.oid AND d.deptype = 'n' "
        "WHERE t.oid = ANY (" + OidArray(oids) + ") "
        "AND NOT (o.deptype = 'a' AND format('%I.%I', sn.nspname, s.relname) = ANY (" + params.TextArray(handedOver) +
        ")) AND NOT (d.classid = 'pg_attrdef'::regclass AND EXISTS (SELECT 1 FROM pg_attrdef ad "
        "WHERE ad.oid = d.objid AND ad.adrelid = t.oid)) "
        "ORDER BY 1, 2 LIMIT 1",
        params.Values());
    if (blocked->Rows() == 0)
        return;
    std::string table = blocked->GetColumnString(1, 1), object = blocked->GetColumnString(1, 2);
    step = "REBUILD TABLE " + table + " : " + object + " depends on it";
    throw dmo::Error(dmo::kErrStatement,
                     "[SQLSTATE 2BP01] table " + table + " cannot be rebuilt: " + object +
                         " depends on it; drop it before SyncDBs and create it again after (nothing was changed)",
                     "DMO", "2BP01");
}

// The checks of one table as blocks of one DO statement. Each catches its
// own failures, so no cast and no expression can end the session's
// transaction; the first finding is left in a session setting as the
// table's name, a tab and the message, and ends the statement.
class CheckBlocks {
public:
    bool empty() const { return m_body.empty(); }

    // The old column's values must come back unchanged from the new type
    // (a scale or length that rounds or cuts, a type that drops the time of
    // day or the time zone changes them); a value the new type cannot take
    // at all is found by casting value by value.
    void Values(const std::string& bare, const std::string& table, const std::string& column,
                const std::string& from, const std::string& to)
    {
        // timestamptz and timetz into their forms without a zone keep the
        // clock reading and drop the zone, which no round trip shows.
        bool dropsZone = from.find("with time zone") != std::string::npos &&
                         to.find("without time zone") != std::string::npos;
        std::string rows = "(SELECT " + dmo::QuoteIdent(column) + " AS v FROM " + table + ") s";
        std::string what = Args({bare, column, from, to});
        // An empty table is not copied: it needs no cast.
        m_body += "DECLARE r record; e text; BEGIN IF NOT EXISTS (SELECT FROM " + table + ") THEN NULL; ELSE "
                  "SELECT left(s.v::text, 200) AS a, left((s.v::" + to + ")::text, 200) AS b INTO r FROM " + rows +
                  " WHERE s.v IS NOT NULL" +
                  (dropsZone ? "" : " AND s.v::text IS DISTINCT FROM ((s.v::" + to + ")::" + from + ")::text") +
                  " LIMIT 1; IF FOUND THEN " +
                  Report(bare, "COPY DATA %s would change values: column %s (%s -> %s) would store %s as %s",
                         what + ", r.a, r.b") +
                  " END IF; END IF; EXCEPTION WHEN OTHERS THEN e := SQLERRM; "
                  "FOR r IN SELECT s.v FROM " + rows + " WHERE s.v IS NOT NULL LOOP BEGIN PERFORM (r.v::" + to +
                  ")::" + from + "; EXCEPTION WHEN OTHERS THEN " +
                  Report(bare, "COPY DATA %s would lose values: column %s (%s -> %s) cannot take %s: %s",
                         what + ", left(r.v::text, 200), SQLERRM") +
                  " END; END LOOP; " +
                  Report(bare, "COPY DATA %s cannot be checked: column %s (%s -> %s): %s", what + ", e") + " END; ";
    }

    // The copy gives each new column the old one's value, or its default
    // where the old table lacks it: a NOT NULL column must get no NULL.
    void NotNull(const std::string& bare, const std::string& table, const std::string& column, bool copied)
    {
        std::string what = Args({bare, column});
        m_body += "BEGIN IF EXISTS (SELECT FROM " + table +
                  (copied ? " WHERE " + dmo::QuoteIdent(column) + " IS NULL" : std::string()) + ") THEN " +
                  Report(bare, copied ? "COPY DATA %s would fail: column %s holds NULL, and the new table has it "
                                        "NOT NULL"
                                      : "COPY DATA %s would fail: the new column %s is NOT NULL without a default, "
                                        "and the table has rows",
                         what) +
                  " END IF; END; ";
    }

    // A column the new table lacks must hold nothing the rebuild would drop.
    void Dropped(const std::string& bare, const std::string& table, const std::string& column)
    {
        std::string c = dmo::QuoteIdent(column);
        m_body += "DECLARE r record; BEGIN SELECT left(" + c + "::text, 200) AS a INTO r FROM " + table + " WHERE " +
                  c + " IS NOT NULL LIMIT 1; IF FOUND THEN " +
                  Report(bare, "COPY DATA %s would lose values: column %s, which the new table lacks, holds %s; "
                               "move or drop them in a step before SyncDBs",
                         Args({bare, column}) + ", r.a") +
                  " END IF; END; ";
    }

    // A column that becomes generated keeps no value of its own: what the
    // new table would compute from each row must be what the row holds.
    // `rows` gives the old rows with the new table's columns and types.
    void Computed(const std::string& bare, const std::string& rows, const std::string& column,
                  const std::string& type, const std::string& expression)
    {
        std::string c = "s." + dmo::QuoteIdent(column), computed = "((" + expression + ")::" + type + ")::text";
        std::string what = Args({bare, column});
        m_body += "DECLARE r record; BEGIN "
                  "SELECT left(coalesce(" + c + "::text, 'NULL'), 200) AS a, left(coalesce(" + computed +
                  ", 'NULL'), 200) AS b INTO r FROM " + rows + " WHERE " + c + "::text IS DISTINCT FROM " +
                  computed + " LIMIT 1; IF FOUND THEN " +
                  Report(bare, "COPY DATA %s would change values: column %s holds %s where GENERATED ALWAYS AS (%s) "
                               "would compute %s",
                         what + ", r.a, " + dmo::QuoteLiteral(expression) + ", r.b") +
                  " END IF; EXCEPTION WHEN OTHERS THEN " +
                  Report(bare, "COPY DATA %s cannot be checked: column %s GENERATED ALWAYS AS (%s): %s",
                         what + ", " + dmo::QuoteLiteral(expression) + ", SQLERRM") +
                  " END; ";
    }

    // A counter moves past the column's values and never below the old
    // counter: both must lie within what the new counter can give.
    void Counter(const std::string& bare, const std::string& table, const std::string& column,
                 const std::string& values, const std::string& increment, const std::string& minimum,
                 const std::string& maximum)
    {
        bool down = !increment.empty() && increment[0] == '-';
        std::string limit = down ? minimum : maximum;
        std::string old = "pg_sequence_last_value(" + CounterOf(table, column) + ")::numeric";
        std::string what = Args({bare, column});
        m_body += "DECLARE l numeric; BEGIN SELECT " + std::string(down ? "LEAST(min(" : "GREATEST(max(") + values +
                  ")::numeric, " + old + ") INTO l FROM " + table + "; IF l " + (down ? "< " : "> ") + limit +
                  " THEN " +
                  Report(bare, "RESEED %s : column %s holds or has counted to %s, beyond its new counter's limit %s",
                         what + ", l, " + dmo::QuoteLiteral(limit)) +
                  " END IF; EXCEPTION WHEN OTHERS THEN " +
                  Report(bare, "RESEED %s cannot be checked: column %s: %s", what + ", SQLERRM") + " END; ";
    }

    // Runs the blocks; the table and the message of the first finding.
    std::pair<std::string, std::string> Run(dmo::Database& db) const
    {
        // A column may be named as a block's variable is (e, r, l).
        std::string body = "#variable_conflict use_column\nBEGIN PERFORM set_config('kelm.sync_check', '', false); " +
                           m_body + "END ";
        auto found = db.ExecuteWithResults("DO " + DollarQuoted(body, "kelm_check") +
                                           "; SELECT current_setting('kelm.sync_check', true)");
        std::string text = found->GetColumnString(1, 1);
        auto tab = text.find('\t');
        if (tab == std::string::npos)
            return {};
        return {text.substr(0, tab), text.substr(tab + 1)};
    }

private:
    static std::string Args(const std::vector<std::string>& texts)
    {
        std::string list;
        for (const auto& text : texts)
            list += (list.empty() ? "" : ", ") + dmo::QuoteLiteral(text);
        return list;
    }
    static std::string Report(const std::string& bare, const std::string& format, const std::string& args)
    {
        return "PERFORM set_config('kelm.sync_check', format(" + dmo::QuoteLiteral("%s\t" + format) + ", " +
               dmo::QuoteLiteral(bare) + ", " + args + "), false); RETURN;";
    }

    std::string m_body;
};

const std::vector<OwnedSequence>* SerialsOf(const SyncPlan& plan, dmo::Table& reference)
{
    if (!plan.referenceSequences)
        return nullptr;
    auto found = plan.referenceSequences->find(reference.Oid());
    return found == plan.referenceSequences->end() ? nullptr : &found->second;
}

// A reference column's default or generation expression is set on the
// target once its keys are stripped: a function, operator or type it uses
// that the target lacks would fail the run there, so it refuses it here.
void RefuseWhatDefaultsLack(dmo::Database& target, dmo::Database& reference, const SyncPlan& plan,
                            std::string& step)
{
    std::map<std::uint32_t, std::string> names;
    for (const auto* pairs : {&plan.rebuilt, &plan.unchanged})
        for (const auto& pair : *pairs)
            names[pair.reference->Oid()] = ShownName(*pair.reference);
    for (const auto& table : plan.created)
        names[table->Oid()] = ShownName(*table);
    if (names.empty())
        return;
    std::vector<std::uint32_t> oids;
    for (const auto& [oid, name] : names)
        oids.push_back(oid);
    auto used = reference.ExecuteWithResults(
        "SELECT d.adrelid, a.attname, CASE a.attgenerated WHEN '' THEN 'default' ELSE 'expression' END, k.kind, k.name FROM pg_attrdef d "
        "JOIN pg_attribute a ON a.attrelid = d.adrelid AND a.attnum = d.adnum "
        "JOIN pg_depend p ON p.classid = 'pg_attrdef'::regclass AND p.objid = d.oid "
        "CROSS JOIN LATERAL (SELECT CASE p.refclassid WHEN 'pg_proc'::regclass THEN 'function' "
        "WHEN 'pg_operator'::regclass THEN 'operator' ELSE 'type' END AS kind, "
        "CASE p.refclassid WHEN 'pg_proc'::regclass THEN p.refobjid::regprocedure::text "
        "WHEN 'pg_operator'::regclass THEN p.refobjid::regoperator::text "
        "ELSE p.refobjid::regtype::text END AS name) k "
        "WHERE d.adrelid = ANY (" + OidArray(oids) + ") AND p.refclassid IN ('pg_proc'::regclass, "
        "'pg_operator'::regclass, 'pg_type'::regclass) ORDER BY d.adrelid, a.attnum, k.kind, k.name");
    if (used->Rows() == 0)
        return;
    std::vector<std::string> kinds, parts;
    for (int row = 1; row <= used->Rows(); ++row) {
        kinds.push_back(used->GetColumnString(row, 4));
        parts.push_back(used->GetColumnString(row, 5));
    }
    dmo::Params params;
    std::string kindArray = params.TextArray(kinds), partArray = params.TextArray(parts);
    auto lacking = target.ExecuteWithParams(
        "SELECT u.o FROM unnest(" + kindArray + ", " + partArray + ") WITH ORDINALITY u(k, x, o) "
        "WHERE CASE u.k WHEN 'function' THEN to_regprocedure(u.x)::oid WHEN 'operator' THEN to_regoperator(u.x)::oid "
        "ELSE to_regtype(u.x)::oid END IS NULL ORDER BY u.o LIMIT 1",
        params.Values());
    if (lacking->Rows() == 0)
        return;
    int row = std::stoi(lacking->GetColumnString(1, 1));
    std::string table = names[static_cast<std::uint32_t>(std::stoul(used->GetColumnString(row, 1)))];
    std::string column = used->GetColumnString(row, 2), what = kinds[row - 1] + " " + parts[row - 1];
    step = "CREATE TABLE " + table + " : " + what + " does not exist";
    throw dmo::Error(dmo::kErrNotFound,
                     "[SQLSTATE 42883] table " + table + " cannot be made: the " +
                         used->GetColumnString(row, 3) + " of column " + column + " uses " + what +
                         ", which does not exist in database " + target.Name() + " (nothing was changed)",
                     "DMO", "42883");
}

} // namespace

std::string ShownName(dmo::Table& table)
{
    std::string schema = table.Owner();
    return schema == "public" ? table.Name() : schema + "." + table.Name();
}

namespace {

// The run copies, counts and checks with row_security off, where the
// server refuses a table whose policies would hide rows from the login:
// asked here, before the first change, the answer names what it needs.
void RefuseUnreadableTables(dmo::Database& target, const std::vector<dmo::Table*>& tables, std::string& step)
{
    for (dmo::Table* table : tables) {
        try {
            target.ExecuteImmediate("SELECT FROM " + table->QualifiedName() + " LIMIT 0");
        } catch (const dmo::Error& e) {
            if (e.sqlstate != "42501")
                throw;
            step = "READ TABLE " + ShownName(*table) + " : the login cannot read all of its rows";
            throw dmo::Error(e.hresult,
                             e.description + "\r\ntable " + ShownName(*table) +
                                 " cannot be read whole: the login needs to own it without FORCE ROW LEVEL SECURITY, "
                                 "or to have BYPASSRLS, or to be a superuser (nothing was changed)",
                             e.source, e.sqlstate);
        }
    }
}

// A table the run makes needs its schema, and its name free of every
// other kind of relation (a view, a sequence, a partition).
void RefuseTakenNames(dmo::Database& target, const SyncPlan& plan, std::string& step)
{
    if (plan.created.empty())
        return;
    std::vector<std::string> schemas, names;
    for (const auto& table : plan.created) {
        schemas.push_back(table->Owner());
        names.push_back(table->Name());
    }
    dmo::Params params;
    std::string schemaArray = params.TextArray(schemas), nameArray = params.TextArray(names);
    auto found = target.ExecuteWithParams(
        "SELECT u.o, CASE WHEN n.oid IS NULL THEN 'its schema ' || quote_ident(u.s) || ' does not exist' "
        "ELSE 'the name is taken by ' || CASE c.relkind WHEN 'v' THEN 'a view' WHEN 'm' THEN 'a materialized view' "
        "WHEN 'S' THEN 'a sequence' WHEN 'f' THEN 'a foreign table' WHEN 'i' THEN 'an index' WHEN 'I' THEN "
        "'an index' WHEN 'c' THEN 'a type' ELSE CASE WHEN c.relispartition THEN 'a partition' ELSE 'a table' END "
        "END END FROM unnest(" + schemaArray + ", " + nameArray + ") WITH ORDINALITY u(s, r, o) "
        "LEFT JOIN pg_namespace n ON n.nspname = u.s LEFT JOIN pg_class c ON c.relnamespace = n.oid "
        "AND c.relname = u.r WHERE n.oid IS NULL OR c.oid IS NOT NULL ORDER BY u.o LIMIT 1",
        params.Values());
    if (found->Rows() == 0)
        return;
    std::string table = ShownName(*plan.created[static_cast<std::size_t>(std::stoi(found->GetColumnString(1, 1))) - 1]);
    std::string why = found->GetColumnString(1, 2);
    step = "CREATE TABLE " + table + " : " + why;
    throw dmo::Error(dmo::kErrStatement,
                     "[SQLSTATE 42P07] table " + table + " cannot be made in database " + target.Name() + ": " + why +
                         " (nothing was changed)",
                     "DMO", "42P07");
}

} // namespace

namespace {

// The types and collations the new tables' columns use that the target
// lacks ("t" or "c" before the name), and the serial sequences of
// `serials` it has already.
struct TargetNames {
    std::set<std::string> missing, existing;
};

TargetNames ReadTargetNames(dmo::Database& target, const ColumnsByTable& wanted,
                            const std::vector<std::string>& serials)
{
    std::set<std::string> types, collations;
    for (const auto& [oid, columns] : wanted)
        for (const auto& column : columns) {
            types.insert(column.type);
            if (!column.collation.empty())
                collations.insert(column.collation);
        }
    dmo::Params params;
    std::string typeArray = params.TextArray({types.begin(), types.end()});
    std::string collationArray = params.TextArray({collations.begin(), collations.end()});
    std::string serialArray = params.TextArray(serials);
    auto known = target.ExecuteWithParams(
        "SELECT 't', x FROM unnest(" + typeArray + ") x WHERE to_regtype(x) IS NULL UNION ALL SELECT 'c', x FROM "
        "unnest(" + collationArray + ") x WHERE to_regcollation(x) IS NULL "
        "UNION ALL SELECT 's', x FROM unnest(" + serialArray + ") x WHERE to_regclass(x) IS NOT NULL",
        params.Values());
    TargetNames names;
    for (int row = 1; row <= known->Rows(); ++row) {
        std::string kind = known->GetColumnString(row, 1), name = known->GetColumnString(row, 2);
        (kind == "s" ? names.existing : names.missing).insert(kind == "s" ? name : kind + name);
    }
    return names;
}

// A new table whose type or collation the target lacks could not be made;
// the value check could not cast to it either.
void RefuseMissingTypes(dmo::Database& target, const SyncPlan& plan, const ColumnsByTable& wanted,
                        const std::set<std::string>& missing, std::string& step)
{
    auto refuse = [&](dmo::Table& table) {
        auto columns = wanted.find(table.Oid());
        if (columns == wanted.end())
            return;
        for (const auto& column : columns->second) {
            std::string what = missing.count("t" + column.type)        ? "type " + column.type
                               : missing.count("c" + column.collation) ? "collation " + column.collation
                                                                        : std::string();
            if (what.empty())
                continue;
            step = "CREATE TABLE " + ShownName(table) + " : " + what + " does not exist";
            throw dmo::Error(dmo::kErrNotFound,
                             "[SQLSTATE 42704] table " + ShownName(table) + " cannot be made: " + what +
                                 " of column " + column.name + " does not exist in database " + target.Name() +
                                 " (nothing was changed)",
                             "DMO", "42704");
        }
    };
    for (const auto& pair : plan.rebuilt)
        refuse(*pair.reference);
    for (const auto& table : plan.created)
        refuse(*table);
}

// Every table whose rows the run reads: the rebuilt ones, and those whose
// new counter goes past their values.
std::vector<dmo::Table*> TablesRead(const SyncPlan& plan, const std::set<std::string>& existing)
{
    std::vector<dmo::Table*> read;
    for (const auto& pair : plan.rebuilt)
        read.push_back(pair.target.get());
    for (const auto& pair : plan.unchanged)
        if (auto owned = SerialsOf(plan, *pair.reference))
            if (std::any_of(owned->begin(), owned->end(),
                            [&](const OwnedSequence& sequence) { return !existing.count(sequence.sequence); }))
                read.push_back(pair.target.get());
    return read;
}

bool HasColumnRow(const std::vector<ColumnRow>& columns, const std::string& name)
{
    return std::any_of(columns.begin(), columns.end(), [&](const ColumnRow& c) { return c.name == name; });
}

// A policy, rule or publication's column list or filter goes to the new
// table as it is: one that uses a column the new table lacks could not be
// made there.
void RefuseLostColumnUses(dmo::Database& target, const SyncPlan& plan, const std::vector<std::uint32_t>& targetOids,
                          const ColumnsByTable& wanted, std::string& step)
{
    auto uses = target.ExecuteWithResults(
        "SELECT d.refobjid, a.attname, pg_describe_object(d.classid, d.objid, 0) FROM pg_depend d "
        "JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid "
        "WHERE d.refclassid = 'pg_class'::regclass AND d.refobjid = ANY (" + OidArray(targetOids) + ") "
        "AND d.refobjsubid > 0 AND d.classid IN ('pg_policy'::regclass, 'pg_publication_rel'::regclass, "
        "'pg_rewrite'::regclass) ORDER BY 1, 2, 3");
    for (int row = 1; row <= uses->Rows(); ++row) {
        auto oid = static_cast<std::uint32_t>(std::stoul(uses->GetColumnString(row, 1)));
        std::string column = uses->GetColumnString(row, 2), object = uses->GetColumnString(row, 3);
        for (const auto& pair : plan.rebuilt) {
            if (pair.target->Oid() != oid)
                continue;
            auto columns = wanted.find(pair.reference->Oid());
            if (columns != wanted.end() && HasColumnRow(columns->second, column))
                break;
            std::string table = ShownName(*pair.target);
            step = "REBUILD TABLE " + table + " : " + object + " uses column " + column;
            throw dmo::Error(dmo::kErrStatement,
                             "[SQLSTATE 2BP01] table " + table + " cannot be rebuilt: " + object +
                                 " uses its column " + column + ", which the new table lacks; drop it or "
                                 "change it before SyncDBs (nothing was changed)",
                             "DMO", "2BP01");
        }
    }
}

// The counter a reference column gets in the target: its identity's, or
// the reference's serial sequence, which a rebuilt table's sequence of that
// name takes the type and limits of.
std::optional<OwnedSequence> CounterOfColumn(const SyncPlan& plan, dmo::Table& referenceTable,
                                             const ColumnRow& column)
{
    if (column.identity)
        return OwnedSequence{{}, column.name, {}, column.increment, column.minimum, column.maximum};
    if (auto owned = SerialsOf(plan, referenceTable))
        for (const auto& sequence : *owned)
            if (sequence.column == column.name)
                return sequence;
    return std::nullopt;
}

// What the rows of a rebuilt table must pass to go across: no value in a
// dropped column, every value castable to its new type, no NULL where the
// new table refuses one, generated columns computing what they hold, and
// counters that can pass the values.
void AddRebuildChecks(CheckBlocks& blocks, const SyncPlan& plan, const SyncPlan::Pair& pair,
                      const std::vector<ColumnRow>& held, const std::vector<ColumnRow>& columns)
{
    std::string bare = ShownName(*pair.target), table = pair.target->QualifiedName();
    std::map<std::string, const ColumnRow*> old;
    for (const auto& column : held)
        old[column.name] = &column;
    // The old rows as the new table's columns would hold them.
    std::string projection;
    for (const auto& column : columns) {
        auto found = old.find(column.name);
        std::string c = dmo::QuoteIdent(column.name);
        projection += (projection.empty() ? "" : ", ") + (found == old.end() ? "NULL" : c) + "::" + column.type +
                      " AS " + c;
    }
    projection = "(SELECT " + projection + " FROM " + table + ") s";
    for (const auto& [name, column] : old)
        if (!HasColumnRow(columns, name))
            blocks.Dropped(bare, table, name);
    for (const auto& column : columns) {
        auto found = old.find(column.name);
        if (found == old.end())
            continue;
        const ColumnRow& was = *found->second;
        if (was.type != column.type && !(was.generated && column.generated))
            blocks.Values(bare, table, column.name, was.type, column.type);
    }
    for (const auto& column : columns) {
        if (!column.notNull || column.generated || column.identity)
            continue;
        auto found = old.find(column.name);
        if (found != old.end() && !found->second->generated && !found->second->notNull)
            blocks.NotNull(bare, table, column.name, true);
        else if (found == old.end() && pair.reference->ColumnByName(column.name)->GetDRIDefault()->Text().empty())
            blocks.NotNull(bare, table, column.name, false);
    }
    for (const auto& column : columns) {
        auto found = old.find(column.name);
        if (found != old.end() && column.generated && !found->second->generated)
            blocks.Computed(bare, projection, column.name, column.type, column.expression);
    }
    for (const auto& column : columns) {
        auto found = old.find(column.name);
        if (found == old.end() || found->second->generated)
            continue;
        if (auto counter = CounterOfColumn(plan, *pair.reference, column))
            blocks.Counter(bare, table, column.name, dmo::QuoteIdent(column.name) + "::" + column.type,
                           counter->increment, counter->minimum, counter->maximum);
    }
}

} // namespace

void CheckSyncBeforeChanges(dmo::Database& target, dmo::Database& reference, const SyncPlan& plan,
                            std::string& step)
{
    std::vector<std::uint32_t> referenceOids, targetOids;
    for (const auto& pair : plan.rebuilt) {
        referenceOids.push_back(pair.reference->Oid());
        targetOids.push_back(pair.target->Oid());
    }
    for (const auto& table : plan.created)
        referenceOids.push_back(table->Oid());
    std::vector<std::string> serials;
    for (const auto* pairs : {&plan.rebuilt, &plan.unchanged})
        for (const auto& pair : *pairs)
            if (auto owned = SerialsOf(plan, *pair.reference))
                for (const auto& sequence : *owned)
                    serials.push_back(sequence.sequence);
    RefuseTakenNames(target, plan, step);
    if (referenceOids.empty() && serials.empty()) {
        RefuseWhatDefaultsLack(target, reference, plan, step);
        return;
    }

    auto wanted = ReadColumns(reference, referenceOids);
    auto held = ReadColumns(target, targetOids);
    TargetNames names = ReadTargetNames(target, wanted, serials);
    RefuseMissingTypes(target, plan, wanted, names.missing, step);
    RefuseWhatDefaultsLack(target, reference, plan, step);
    RefuseUnreadableTables(target, TablesRead(plan, names.existing), step);

    if (!plan.rebuilt.empty()) {
        // A serial sequence is taken over when the new table owns one of
        // the same name.
        std::vector<std::string> handedOver;
        for (const auto& pair : plan.rebuilt)
            if (auto owned = SerialsOf(plan, *pair.reference))
                for (const auto& sequence : *owned)
                    handedOver.push_back(sequence.sequence);
        RefuseBlockedRebuilds(target, targetOids, handedOver, step);
        RefuseLostColumnUses(target, plan, targetOids, wanted, step);
    }

    CheckBlocks blocks;
    for (const auto& pair : plan.rebuilt)
        AddRebuildChecks(blocks, plan, pair, held[pair.target->Oid()], wanted[pair.reference->Oid()]);
    // An unchanged table whose serial column's sequence the target lacks
    // gets it made, past the column's values.
    for (const auto& pair : plan.unchanged) {
        auto owned = SerialsOf(plan, *pair.reference);
        if (!owned)
            continue;
        for (const auto& sequence : *owned)
            if (!names.existing.count(sequence.sequence))
                blocks.Counter(ShownName(*pair.target), pair.target->QualifiedName(), sequence.column,
                               dmo::QuoteIdent(sequence.column), sequence.increment, sequence.minimum,
                               sequence.maximum);
    }
    if (blocks.empty())
        return;
    auto [table, message] = blocks.Run(target);
    if (message.empty())
        return;
    step = "CHECK TABLE " + table + " : nothing was changed";
    throw dmo::Error(dmo::kErrArgument, message + " (nothing was changed)");
}

} // namespace dorvik
