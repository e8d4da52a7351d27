/*
 * Runs the SyncDBs command of CCommander on pairs of PostgreSQL databases, a target and a
 * reference, and checks what the target holds afterwards. The SyncTest fixture holds both
 * databases, a trusted server connection and one commander. Its helpers script a table, start a
 * sync and split the commander's protocol text into lines. SyncOutcome snapshots the target before
 * a run: its pg_dump schema, row digests, values of the columns both sides share, settings and
 * sequence counters. Its Check compares these after the run and demands an untouched target when
 * the run reported failure. The tests cover scripting and comparing tables, rebuilds that copy
 * rows, counters, refusals that must come before any change, cancellation, lost connections, and
 * killed sessions and processes.
 */
#include "installer/commands/commander.h"
#include "installer/commands/syncdb.h"
#include "installer/common/utils.h"
#include "dmo/tables.h"

#include "dmo/tools.h"

#include "tests/installer/pgtestutil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

using namespace dorvik;
using kelm::test::PgDatabase;
using kelm::test::Query;
using kelm::test::QueryRows;

namespace {

// Fixture shared by the sync tests. Each test gets PgDatabase objects named sync_target and
// sync_reference, a trusted server connection, and a commander whose progress goes to a recorder.
// The tests then inspect the commander's result code, detail text and protocol lines.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        target = std::make_unique<PgDatabase>("sync_target");
        reference = std::make_unique<PgDatabase>("sync_reference");
        server = kelm::test::ConnectTrustedServer();
    }

    std::string script(const PgDatabase& db, const std::string& table)
    {
        // Looks the table up by name through the trusted server's object model and asks for its
        // create script with kScriptCreate and option 16. The tests compare these texts with each
        // other and with round-tripped copies, so every call passes the same arguments.
        return server->GetDatabases()->Item(db.name())->GetTables()->Item(table)->Script(dmo::kScriptCreate, 16);
    }
    bool sync()
    {
        // The target comes first in the command text and the reference second. The bool is the
        // run's success. The result code, detail text and protocol stay on the commander for the
        // checks that follow.
        return commander.Execute(server.get(), "SyncDBs(" + target->name() + ", " + reference->name() + ")");
    }
    // Tests that run a second sync call Protocol().Clear() first, so that this text and the line
    // helpers see only the latest run.
    std::string protocol() const { return commander.GetProtocol().m_strText; }
    // The texts of the protocol's lines, without their tab and number.
    std::vector<std::string> protocolLines() const
    {
        // Splits the protocol on CRLF. For a line such as a tab, a number, a blank and "COPY DATA
        // : OK", the text after the first blank is kept, here "COPY DATA : OK".
        std::vector<std::string> lines;
        std::string text = protocol();
        // at moves past each CRLF pair. When no further CRLF is found, the last piece runs to the
        // end and at jumps to the size, which ends the loop. A CRLF at the very end therefore adds
        // no empty piece.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find("\r\n", at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // A piece without any blank, such as an empty line between two CRLFs, adds nothing to
            // the result.
            if (auto blank = line.find(' '); blank != std::string::npos)
                lines.push_back(line.substr(blank + 1));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }
    // Tests use this to match a protocol line by its start, ignoring whatever names or numbers
    // follow.
    bool protocolHasLineStarting(const std::string& start) const
    {
        // rfind with position 0 only looks for start at the beginning of the line, which makes it
        // a prefix test.
        for (const auto& line : protocolLines())
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }

    std::unique_ptr<PgDatabase> target, reference;
    std::shared_ptr<dmo::SQLServer> server;
    // Records the progress texts. The cancel and lost-connection tests hook onText to act at one
    // particular step of the run.
    kelm::test::RecordingProgress progress;
    // Tests that need a cancel give this context the event through SetCancelEvent.
    RunContext run;
    // Must stay declared after run and progress. Its initializer takes both, and members are
    // initialized in declaration order.
    CCommander commander{run, &progress};
};

// What a sync must keep or leave alone, read from the target before and
// after a run. A run that failed left the schema (as pg_dump writes it),
// every table's rows and every sequence's type and value as they were. A
// run that went through kept every value of the columns the reference has
// (each new value gives the old one back in the old type), every counter
// (past the rows, never below where it was, of the reference's type and
// limits) and every setting of the tables and columns still there.
class SyncOutcome {
public:
    // Takes every snapshot before the run. wanted maps each reference table to its columns that
    // are not generated. A target column joins m_shared, with its target type, only when the same
    // table and column name are in wanted. For example, reference t(a, b GENERATED) against target
    // t(a int, b int, c int) gives m_shared[t] = {(a, integer)}. b is computed by the new table
    // and c has no place in it.
    SyncOutcome(const PgDatabase& target, const PgDatabase& reference) : m_target(target), m_reference(reference)
    {
        m_unchanged = Unchanged(target);
        m_settings = Settings(target);
        std::map<std::string, std::vector<std::string>> wanted;
        for (const auto& row : QueryRows(reference, "SELECT format('%I.%I', n.nspname, c.relname), "
                                                    "quote_ident(a.attname) " + std::string(kColumns) +
                                                    " AND a.attgenerated = ''"))
            wanted[row[0]].push_back(row[1]);
        for (const auto& row : QueryRows(target, "SELECT format('%I.%I', n.nspname, c.relname), quote_ident(a.attname), "
                                                 "format_type(a.atttypid, a.atttypmod) " + std::string(kColumns)))
            if (auto it = wanted.find(row[0]);
                it != wanted.end() && std::find(it->second.begin(), it->second.end(), row[1]) != it->second.end())
                m_shared[row[0]].emplace_back(row[1], row[2]);
        // Read with after set to false, so each value is digested as the plain text of its current
        // type.
        for (const auto& [table, columns] : m_shared)
            m_values[table] = Values(target, table, columns, false);
        // Taken last, like the others before any sync runs. Check compares the target's counters
        // after the run against these.
        m_counters = Counters(target);
    }

    // What the run left, given what it said of itself.
    void Check(bool ok, const std::string& detail) const
    {
        // A failed run is judged only by the Unchanged text. Values, settings and counters are
        // compared only after a run that succeeded.
        if (!ok) {
            EXPECT_EQ(Unchanged(m_target), m_unchanged) << "a failed run changed the target: " << detail;
            return;
        }
        // Each shared column is read back through text into its old type. A value the new type
        // kept gives the same digest. For example, 1.25 in numeric(10,2) that became numeric(12,2)
        // reads back as 1.25.
        for (const auto& [table, columns] : m_shared)
            EXPECT_EQ(Values(m_target, table, columns, true), m_values.at(table)) << "the values of " << table;
        // The settings are read again after the run and matched key by key against the snapshot. A
        // setting may be skipped, lost or changed, and each of these has its own branch below.
        auto after = Settings(m_target);
        for (const auto& [key, before] : m_settings) {
            // needs lists the keys of the columns a setting depends on. Column setting rows are
            // keyed by the same table.column text, so a needed column that no longer exists has no
            // key in after. A statistics object on (a + gone) therefore drops out of the check
            // once gone is dropped.
            const auto& [needs, value] = before;
            // A setting of a column that went (it held no value) goes with it.
            if (!std::all_of(needs.begin(), needs.end(), [&](const std::string& column) { return after.count(column); }))
                continue;
            // A setting whose columns all remain must still be there under the same key, or the
            // check reports it as lost.
            auto found = after.find(key);
            if (found == after.end()) {
                ADD_FAILURE() << "lost: " << key << " " << value;
                continue;
            }
            // A column's storage follows its type, as ALTER COLUMN TYPE has it.
            const std::string& now = found->second.second;
            // A storage value starts with the column's type name, for example "text x pglz" or
            // "integer p". When that first word differs, the type changed, so the storage and
            // compression are not compared.
            if (key.ends_with(" storage") && value.substr(0, value.find(' ')) != now.substr(0, now.find(' ')))
                continue;
            EXPECT_EQ(now, value) << key;
        }
        // Every counter left in the target must point past the values its column holds. If it
        // existed before, it must not be lower. If the reference has a counter on the same column,
        // its type, increment and limits must match.
        auto wanted = Counters(m_reference);
        for (const auto& [column, counter] : Counters(m_target)) {
            EXPECT_TRUE(counter.pastRows) << column << " would give a value its column holds";
            if (auto old = m_counters.find(column); old != m_counters.end())
                EXPECT_GE(counter.next, old->second.next) << column << " went back";
            if (auto like = wanted.find(column); like != wanted.end())
                EXPECT_EQ(counter.kind, like->second.kind) << column;
        }
    }

private:
    // One column's sequence as Counters reads it. next is parsed with stold, so counters of
    // smallint, integer and bigint, and negative ones, share one numeric type.
    struct Counter {
        long double next = 0;
        // Starts true and is set by comparing next with the column's highest or lowest value.
        bool pastRows = true;
        std::string kind; // type, increment and limits
    };
    // The user tables' columns, not the backup copies a run may leave.
    static constexpr const char* kColumns =
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid "
        "AND a.attnum > 0 AND NOT a.attisdropped WHERE c.relkind = 'r' AND n.nspname <> 'information_schema' "
        "AND n.nspname NOT LIKE 'pg\\_%'";

    // The schema as pg_dump writes it, every table's rows and every
    // sequence's type and value.
    static std::string Unchanged(const PgDatabase& db)
    {
        // A temporary directory holds the pg_dump output file while this method reads it.
        kelm::test::TempDir dir;
        std::string file = (dir / "schema.sql").string();
        // Dumps only the schema into the file. A failing exit status is reported as a test
        // failure, but the text is still built from whatever the file holds.
        auto run = dmo::RunTool(
            {dmo::FindPgTool("pg_dump"), "--schema-only", "--file=" + file, "--dbname=" + db.name()}, {});
        EXPECT_EQ(run.exitStatus, 0) << run.errorText;
        std::string text;
        // Without the key of pg_dump's \restrict lines, new with each dump.
        std::istringstream schema(kelm::test::readFile(file));
        for (std::string line; std::getline(schema, line);)
            if (line.rfind("\\restrict ", 0) != 0 && line.rfind("\\unrestrict ", 0) != 0)
                text += line + "\n";
        text += "-- rows\n";
        // For each user table, records its row count and the md5 of its rows as text, sorted first
        // so that row order does not matter. An empty table gives a count of 0 and an empty digest
        // through coalesce, for example "public.t 0 ".
        for (const auto& row : QueryRows(db, "SELECT DISTINCT format('%I.%I', n.nspname, c.relname) " +
                                                 std::string(kColumns) + " ORDER BY 1"))
            text += row[0] + " " + Query(db, "SELECT count(*) || ' ' || coalesce(md5(string_agg(t::text, E'\\n' "
                                             "ORDER BY t::text)), '') FROM " + row[0] + " t") + "\n";
        // Adds one line per sequence with its name, data type, limits and last_value. A sequence
        // never called has a NULL last_value, which format writes as an empty string.
        text += "-- sequences\n" + Query(db, "SELECT string_agg(format('%I.%I %s %s %s %s', schemaname, sequencename, "
                                             "data_type, min_value, max_value, last_value), E'\\n' ORDER BY 1) "
                                             "FROM pg_sequences");
        return text;
    }

    // Every value of the shared columns, as text of the old type.
    static std::string Values(const PgDatabase& db, const std::string& table,
                              const std::vector<std::pair<std::string, std::string>>& columns, bool after)
    {
        // Builds one quote_nullable term per shared column. Before the run it is the column as
        // text. After the run it is the column cast to text, then to the old type, then to text
        // again. A NULL becomes the literal NULL, so NULL and an empty string give different rows.
        std::string row;
        for (const auto& [column, type] : columns)
            row += ", quote_nullable(" + (after ? "(" + column + "::text)::" + type : column) + "::text)";
        // concat_ws starts each row with an empty string, so a row for the single column v holding
        // 5 reads "|'5'". The rows are counted and digested in sorted order, so an empty table
        // gives a count of 0 and an empty digest.
        return Query(db, "SELECT count(*) || ' ' || coalesce(md5(string_agg(r, E'\\n' ORDER BY r)), '') FROM "
                         "(SELECT concat_ws('|', ''" + row + ") AS r FROM " + table + ") s");
    }

    // Settings by key: the columns each needs, and its text.
    static std::map<std::string, std::pair<std::vector<std::string>, std::string>> Settings(const PgDatabase& db)
    {
        // Turns an ACL array into sorted entries of the form grantee=privilege, with * when
        // grantable, then /grantor, joined by commas. Grantee 0 has no pg_roles row, so the left
        // join yields PUBLIC. An empty or NULL list gives "-".
        auto acl = [](const std::string& list) {
            return "coalesce((SELECT string_agg(coalesce(g.rolname, 'PUBLIC') || '=' || x.privilege_type || CASE "
                   "WHEN x.is_grantable THEN '*' ELSE '' END || '/' || pg_get_userbyid(x.grantor), ',' ORDER BY 1) "
                   "FROM aclexplode(" + list + ") x LEFT JOIN pg_roles g ON g.oid = x.grantee), '-')";
        };
        // The key of a column setting: the quoted table name, a dot and the quoted column name.
        // Its needs list holds the same text, which is how Check matches settings to surviving
        // columns.
        const std::string column = "t.name || '.' || quote_ident(a.attname)";
        // Each branch of the union yields a key, a comma list of needed columns and a text. Table
        // rows hold the owner, grants, options, toast options, replica identity, row-security
        // flags and comment. Column rows hold the statistics target, options, grants and comment.
        // Storage rows hold the type, storage and compression. Further rows cover policies, rules
        // other than _RETURN, statistics objects (needing their columns through pg_depend) and
        // publication column lists and filters. Backup tables are left out by their name prefix.
        std::string sql =
            "WITH t AS (SELECT c.*, c.oid AS id, format('%I.%I', n.nspname, c.relname) AS name FROM pg_class c "
            "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind = 'r' AND n.nspname <> "
            "'information_schema' AND n.nspname NOT LIKE 'pg\\_%' AND c.relname NOT LIKE '\\_\\_\\_KELMBACK%') "
            "SELECT name, '', concat_ws(' ', pg_get_userbyid(relowner), " + acl("relacl") + ", "
            "coalesce(reloptions::text, '-'), coalesce((SELECT x.reloptions::text FROM pg_class x "
            "WHERE x.oid = t.reltoastrelid), '-'), relreplident, relrowsecurity, relforcerowsecurity, "
            "coalesce(obj_description(id, 'pg_class'), '-')) FROM t "
            "UNION ALL SELECT " + column + ", " + column + ", concat_ws(' ', a.attstattarget, "
            "coalesce(a.attoptions::text, '-'), " + acl("a.attacl") + ", coalesce(col_description(id, a.attnum), "
            "'-')) FROM t JOIN pg_attribute a ON a.attrelid = id AND a.attnum > 0 AND NOT a.attisdropped "
            "UNION ALL SELECT " + column + " || ' storage', " + column + ", concat_ws(' ', "
            "format_type(a.atttypid, NULL), a.attstorage, nullif(a.attcompression, '')) FROM t "
            "JOIN pg_attribute a ON a.attrelid = id AND a.attnum > 0 AND NOT a.attisdropped "
            "UNION ALL SELECT name || ' policy ' || quote_ident(p.polname), '', concat_ws(' ', p.polpermissive, "
            "p.polcmd, p.polroles::regrole[]::text, pg_get_expr(p.polqual, p.polrelid), "
            "pg_get_expr(p.polwithcheck, p.polrelid)) FROM t JOIN pg_policy p ON p.polrelid = id "
            "UNION ALL SELECT name || ' rule ' || quote_ident(r.rulename), '', pg_get_ruledef(r.oid) FROM t "
            "JOIN pg_rewrite r ON r.ev_class = id AND r.rulename <> '_RETURN' "
            "UNION ALL SELECT 'statistics ' || s.stxname, coalesce((SELECT string_agg(" + column + ", ',') "
            "FROM pg_depend d JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid "
            "WHERE d.classid = 'pg_statistic_ext'::regclass AND d.objid = s.oid AND d.refobjsubid > 0), ''), "
            "pg_get_statisticsobjdef(s.oid) || ' ' || s.stxstattarget FROM t JOIN pg_statistic_ext s "
            "ON s.stxrelid = id "
            "UNION ALL SELECT 'publication ' || p.pubname || ' ' || name, '', concat_ws(' ', (SELECT "
            "string_agg(a.attname, ',' ORDER BY a.attnum) FROM pg_attribute a WHERE a.attrelid = id "
            "AND a.attnum = ANY (r.prattrs)), pg_get_expr(r.prqual, r.prrelid)) FROM t "
            "JOIN pg_publication_rel r ON r.prrelid = id JOIN pg_publication p ON p.oid = r.prpubid";
        std::map<std::string, std::pair<std::vector<std::string>, std::string>> settings;
        // Splits the needs text on commas and skips empty items, so '' gives no needs and such a
        // setting is always compared. Where two rows share a key, the later row is the one kept.
        for (const auto& row : QueryRows(db, sql)) {
            std::vector<std::string> needs;
            std::istringstream list(row[1]);
            for (std::string item; std::getline(list, item, ',');)
                if (!item.empty())
                    needs.push_back(item);
            settings[row[0]] = {needs, row[2]};
        }
        return settings;
    }

    // Each column's counter: its next value, whether that is past the
    // column's values, and its type, increment and limits.
    static std::map<std::string, Counter> Counters(const PgDatabase& db)
    {
        // Pairs each table column with the sequence that pg_get_serial_sequence names for it, so
        // serial and identity columns alike are found. next is start_value for an unused sequence
        // and otherwise last_value plus increment_by. For example, last 20 with increment 1 gives
        // 21. kind reads, for instance, "integer 1 1 2147483647".
        std::map<std::string, Counter> counters;
        for (const auto& row : QueryRows(
                 db, "SELECT format('%I.%I', n.nspname, c.relname), quote_ident(a.attname), CASE WHEN s.last_value IS "
                     "NULL THEN s.start_value ELSE s.last_value + s.increment_by END, format('%s %s %s %s', "
                     "s.data_type, s.increment_by, s.min_value, s.max_value), s.increment_by > 0 "
                     "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a "
                     "ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped JOIN pg_sequences s ON "
                     "format('%I.%I', s.schemaname, s.sequencename)::regclass = "
                     "pg_get_serial_sequence(format('%I.%I', n.nspname, c.relname), a.attname)::regclass "
                     "WHERE c.relkind = 'r' AND c.relname NOT LIKE '\\_\\_\\_KELMBACK%'")) {
            Counter counter;
            counter.next = std::stold(row[2]);
            counter.kind = row[3];
            // row[4] is the text of a boolean. The counter counts upward when its increment is
            // positive.
            bool up = row[4] == "t";
            // Asks for the column's highest value when counting up and its lowest when counting
            // down, which is the end a next value must clear.
            std::string end = Query(db, std::string("SELECT ") + (up ? "max(" : "min(") + row[1] + ")::text FROM " +
                                            row[0]);
            // Query's text for SQL NULL, an empty column, is "NULL", and that counts as past.
            // Otherwise, counting up, a column holding 7 with next 8 is past, while next 3 is not.
            // Counting down, a minimum of -5 with next -6 is past.
            counter.pastRows = end == "NULL" || (up ? std::stold(end) < counter.next : std::stold(end) > counter.next);
            // Keyed as table.column, the same form as the setting keys, so a column before the run
            // matches the same column after it.
            counters[row[0] + "." + row[1]] = counter;
        }
        return counters;
    }

    // References: a SyncOutcome must not outlive the two databases it reads in Check.
    const PgDatabase& m_target;
    const PgDatabase& m_reference;
    std::string m_unchanged;
    // The settings by key, each with the columns it needs and its text.
    std::map<std::string, std::pair<std::vector<std::string>, std::string>> m_settings;
    // table to (column, target type) pairs for the columns the reference also has and does not
    // generate.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_shared;
    // table to its "count md5" digest of shared values, taken before the run.
    std::map<std::string, std::string> m_values;
    // The counters before the run, keyed as table.column.
    std::map<std::string, Counter> m_counters;
};

} // namespace

// Pairs of definitions: the script decides whether a table is rebuilt, so
// every change that matters must show and nothing else may.
TEST_F(SyncTest, TheCanonicalScriptShowsEveryStructuralChangeAndRoundTrips)
{
    // One pair of column lists. equal says whether ScriptsEqual must treat the two scripts as the
    // same table.
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Differences of layout and of defaults count as equal, as the DEFAULT 1 / DEFAULT 2 pair
    // shows. Order, types, collation, nullability, identity options, generation expressions, name
    // case and blanks inside quotes make the scripts differ.
    const Case cases[] = {
        {"(id int, name text)", "(id int, name text)", true},
        {"(id   int,name text)", "(\n id int,\n\tname text\n)", true},
        {"(a int)", "(a int, b int)", false},
        {"(a int, b int)", "(a int)", false},
        {"(a int, b int)", "(b int, a int)", false},
        {"(a varchar(10))", "(a varchar(20))", false},
        {"(a numeric(10,2))", "(a numeric(10,3))", false},
        {"(a text)", "(a text COLLATE \"C\")", false},
        {"(a int)", "(a int NOT NULL)", false},
        {"(a int GENERATED ALWAYS AS IDENTITY)", "(a int GENERATED BY DEFAULT AS IDENTITY)", false},
        {"(a int GENERATED ALWAYS AS IDENTITY)", "(a int GENERATED ALWAYS AS IDENTITY (START WITH 100))", false},
        {"(a bigint GENERATED ALWAYS AS IDENTITY (INCREMENT BY -1))",
         "(a bigint GENERATED ALWAYS AS IDENTITY (INCREMENT BY -1 MAXVALUE 5 CACHE 3 CYCLE))", false},
        {"(a int, b int GENERATED ALWAYS AS (a * 2) STORED)", "(a int, b int GENERATED ALWAYS AS (a * 3) STORED)",
         false},
        {"(a int DEFAULT 1)", "(a int DEFAULT 2)", true},
        {"(a int)", "(\"A\" int)", false},
        {"(a timestamp, b bytea, c varchar)", "(a timestamp, b bytea, c varchar)", true},
        // Blanks inside a quoted name or a string literal are part of it.
        {"(\"unit price\" int)", "(unitprice int)", false},
        {"(\"unit price\" int)", "(\"unit  price\" int)", false},
        {"(a text, b text, c text GENERATED ALWAYS AS (a || '' || b) STORED)",
         "(a text, b text, c text GENERATED ALWAYS AS (a || ' ' || b) STORED)", false},
        {"(a text, b text, c text GENERATED ALWAYS AS (a || ' ' || b) STORED)",
         "(a text,\n b text, c text GENERATED ALWAYS AS (a||' '||b) STORED)", true},
        {"(\"it's\" int, b text GENERATED ALWAYS AS ('x''' || ' \"y') STORED)",
         "(\"it's\" int, b text GENERATED ALWAYS AS ('x''' || '\"y') STORED)", false},
    };
    // A third database where each script is executed again, to check that the text rebuilds itself
    // exactly.
    PgDatabase copy("sync_copy");
    int n = 0;
    for (const auto& c : cases) {
        // Tables are named c1, c2 and so on in case order, so c1 is (id int, name text) and c16 is
        // the timestamp, bytea and varchar case.
        std::string table = "c" + std::to_string(++n);
        target->exec("CREATE TABLE " + table + " " + c.a);
        reference->exec("CREATE TABLE " + table + " " + c.b);
        std::string a = script(*target, table), b = script(*reference, table);
        EXPECT_EQ(ScriptsEqual(a, b), c.equal) << c.a << " / " << c.b << "\n" << a << "\n" << b;
        // A script never spells a type as varchar(n), even for the cases declared with varchar(10)
        // and varchar(20).
        EXPECT_EQ(a.find("varchar("), std::string::npos) << a;
        // Executed elsewhere, the text makes a table with the same text.
        for (const std::string& text : {a, b}) {
            copy.exec("DROP TABLE IF EXISTS " + table);
            server->GetDatabases()->Item(copy.name())->ExecuteImmediate(text, 16);
            EXPECT_EQ(script(copy, table), text);
        }
    }
    // The exact form: quoted schema and table, tab indents, CRLF line ends, and NULL written out
    // for nullable columns.
    EXPECT_EQ(script(*target, "c1"), "CREATE TABLE \"public\".\"c1\" (\r\n\t\"id\" integer NULL,\r\n"
                                     "\t\"name\" text NULL\r\n)\r\n");
    // A date-time column is a date-time, never the row-version type.
    auto column = server->GetDatabases()->Item(target->name())->GetTables()->Item("c16")->ColumnByName("a");
    // c16's column a was declared timestamp, and Datatype reports it under its full PostgreSQL
    // name.
    EXPECT_EQ(column->Datatype(), "timestamp without time zone");

    // All tables at once give each table's own script; tables that cannot
    // be scripted are left to the single script, which refuses them.
    target->exec("CREATE UNLOGGED TABLE \"Odd Name\" (x int); CREATE TABLE parent (a int); "
                 "CREATE TABLE child (b int) INHERITS (parent); "
                 "CREATE TABLE parted (a int) PARTITION BY RANGE (a)");
    // The refresh makes the collection see the four tables just made alongside the case tables.
    auto tables = server->GetDatabases()->Item(target->name())->GetTables();
    tables->Refresh();
    auto all = tables->ScriptCreateAll();
    // The 21 case tables plus "Odd Name". The inheritance parent, its child and the partitioned
    // table are left out.
    EXPECT_EQ(all.size(), std::size(cases) + 1);
    // Items are numbered from 1 to Count().
    for (int i = 1; i <= tables->Count(); ++i) {
        auto table = tables->Item(i);
        std::string name = table->Name();
        if (name == "parent" || name == "child" || name == "parted") {
            // The map from ScriptCreateAll is keyed by table oid. The tables it leaves out make
            // the single Script throw dmo::Error.
            EXPECT_EQ(all.count(table->Oid()), 0u) << name;
            EXPECT_THROW(table->Script(dmo::kScriptCreate, 16), dmo::Error) << name;
        } else {
            EXPECT_EQ(all.at(table->Oid()), table->Script(dmo::kScriptCreate, 16)) << name;
        }
    }

    // The parts of all tables read at once are what each table reads alone,
    // for every case above and for tables with keys, checks, indexes and
    // triggers, which interleave their rows with their neighbours' in one
    // read; a table dropped after the snapshot is left out.
    target->exec(R"(
        CREATE TABLE head (id int PRIMARY KEY, code text UNIQUE, CHECK (id > 0), CHECK (code <> ''));
        CREATE TABLE tail (id int PRIMARY KEY REFERENCES head (id), head_code text REFERENCES head (code),
                           n serial, v numeric(5,2) DEFAULT 1.5, CONSTRAINT tail_v CHECK (v < 100));
        CREATE INDEX tail_v_idx ON tail (v); CREATE UNIQUE INDEX head_lower ON head (lower(code));
        CREATE FUNCTION nothing() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;
        CREATE TRIGGER t2 BEFORE INSERT ON tail FOR EACH ROW EXECUTE FUNCTION nothing();
        CREATE TRIGGER t1 AFTER UPDATE ON tail FOR EACH ROW EXECUTE FUNCTION nothing();
        CREATE TRIGGER h1 BEFORE DELETE ON head FOR EACH ROW EXECUTE FUNCTION nothing();
        CREATE TABLE doomed (a int);
    )");
    // Lists keys with type and referenced table, checks, indexes with their keep flag, triggers,
    // and columns with type, identity and default, in the order the table holds them. Two reads
    // that give the same text agree on names, order and these attributes.
    auto describe = [](dmo::Table& table) {
        std::string text = table.QualifiedName() + " keys:";
        for (int i = 1; i <= table.Keys()->Count(); ++i) {
            auto key = table.Keys()->Item(i);
            text += " " + key->Name() + "/" + std::to_string(key->Type()) + "/" + key->ReferencedTable();
        }
        text += " checks:";
        for (int i = 1; i <= table.Checks()->Count(); ++i)
            text += " " + table.Checks()->Item(i)->Name();
        text += " indexes:";
        for (int i = 1; i <= table.Indexes()->Count(); ++i) {
            auto index = table.Indexes()->Item(i);
            text += " " + index->Name() + (index->Keep() ? "/keep" : "");
        }
        text += " triggers:";
        for (int i = 1; i <= table.Triggers()->Count(); ++i)
            text += " " + table.Triggers()->Item(i)->Name();
        text += " columns:";
        for (int i = 1; i <= table.Columns()->Count(); ++i) {
            auto column = table.Columns()->Item(i);
            text += " " + column->Name() + "/" + column->Datatype() + (column->Identity() ? "/identity" : "") +
                    "/" + column->GetDRIDefault()->Name() + "=" + column->GetDRIDefault()->Text();
        }
        return text;
    };
    // The collection is refreshed while doomed still exists, then doomed is dropped before
    // LoadAll. Count() still includes it, and LoadAll must give one table fewer.
    tables->Refresh();
    target->exec("DROP TABLE doomed");
    auto held = tables->LoadAll();
    EXPECT_EQ(held.size(), static_cast<std::size_t>(tables->Count() - 1));
    std::vector<std::string> together;
    for (auto& table : held)
        together.push_back(describe(*table));
    // Each table read alone after Refresh must describe itself exactly as the batch read did.
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_NE(held[i]->Name(), "doomed");
        held[i]->Refresh();
        EXPECT_EQ(together[i], describe(*held[i]));
    }
    std::string joined;
    for (const auto& text : together)
        joined += text + "\n";
    // Keys are listed in name order with their type number and referenced table, and the primary
    // key's index is marked keep. Triggers appear as t1 t2, in name order rather than creation
    // order.
    EXPECT_NE(joined.find("\"public\".\"tail\" keys: tail_head_code_fkey/3/\"public\".\"head\" "
                          "tail_id_fkey/3/\"public\".\"head\" tail_pkey/1/ checks: tail_v indexes: tail_pkey/keep "
                          "tail_v_idx triggers: t1 t2 columns:"),
              std::string::npos)
        << joined;

    // Removals in an alter block keep the parts as a new read gives them,
    // the index of a dropped key included; a default set there, or a block
    // the server refuses, makes the table read them again.
    auto head = tables->Item("\"public\".\"head\""), tail = tables->Item("\"public\".\"tail\"");
    // Only the counts are asked for, so the key collections of both tables are read before the
    // alter blocks begin. The results are unused.
    head->Keys()->Count();
    tail->Keys()->Count();
    tail->BeginAlter();
    // Removes keys from the last to the first, so that removing one does not shift the positions
    // still to be visited.
    for (int i = tail->Keys()->Count(); i >= 1; --i)
        tail->Keys()->Item(i)->Remove();
    // Also removes tail's only check, tail_v, and the default of v in the same block.
    tail->Checks()->Item(1)->Remove();
    tail->ColumnByName("v")->GetDRIDefault()->Remove();
    tail->DoAlter();
    // tail goes first. Its foreign key on head(code) is gone before head's keys of type 2 are
    // removed, and the check below expects head_code_key among them.
    head->BeginAlter();
    for (int i = head->Keys()->Count(); i >= 1; --i)
        if (head->Keys()->Item(i)->Type() == 2)
            head->Keys()->Item(i)->Remove();
    head->DoAlter();
    // The state each table holds after its alter block must match a new read from the server.
    for (auto* table : {head.get(), tail.get()}) {
        std::string kept = describe(*table);
        table->Refresh();
        EXPECT_EQ(kept, describe(*table));
    }
    // A removed primary key leaves no trace in the description, its index included.
    EXPECT_EQ(describe(*tail).find("tail_pkey"), std::string::npos) << describe(*tail);
    EXPECT_EQ(describe(*head).find("head_code_key"), std::string::npos) << describe(*head);
    // The stored form of "1 + 1" is not the text as set, so after DoAlter the table must already
    // show what the server holds. The refresh must give the same text.
    tail->BeginAlter();
    tail->ColumnByName("v")->GetDRIDefault()->SetText("1 + 1");
    tail->DoAlter();
    std::string set = describe(*tail);
    tail->Refresh();
    EXPECT_EQ(set, describe(*tail));
    EXPECT_EQ(set.find("=1 + 1"), std::string::npos) << set;
    // Removes every check inside the block. Item(1) is taken each time because Count() falls with
    // each removal.
    head->BeginAlter();
    while (head->Checks()->Count() >= 1)
        head->Checks()->Item(1)->Remove();
    // Another session drops head_id_check first, so the block's ALTER names a constraint that is
    // gone and DoAlter throws.
    target->exec("ALTER TABLE head DROP CONSTRAINT head_id_check");
    EXPECT_THROW(head->DoAlter(), dmo::Error);
    std::string failed = describe(*head);
    // The refused block leaves the table showing the check the server still has, and a refresh
    // agrees.
    EXPECT_NE(failed.find("checks: head_code_check "), std::string::npos) << failed;
    head->Refresh();
    EXPECT_EQ(failed, describe(*head));
}

// One sync over several table pairs: one that only loses its extras, one that gains a column, one
// that loses an empty column, an empty one, one only in the reference, and one only in the target.
TEST_F(SyncTest, SyncKeepsUnchangedTablesRebuildsChangedOnesAndCopiesTheirRows)
{
    // The reference defines the wanted structure. keep_me differs from the target only in its
    // default, so its script is the same.
    reference->exec(R"(
        CREATE TABLE keep_me (id int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name text NOT NULL DEFAULT 'x');
        CREATE TABLE grow (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name text, added int DEFAULT 7,
                           stamp timestamp);
        CREATE TABLE shrink (id int PRIMARY KEY, note text);
        CREATE TABLE empty_one (id int, v text NOT NULL);
        CREATE TABLE brand_new (id int DEFAULT 3);
        CREATE TABLE child (id int PRIMARY KEY, keep_id int REFERENCES keep_me (id));
    )");
    // keep_me carries a check, a unique key, an index and a trigger. grow holds an explicit id of
    // 50 past its identity counter, and shrink's extra column holds only NULLs.
    target->exec(R"(
        CREATE TABLE keep_me (id int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name text NOT NULL DEFAULT 'old',
                              CHECK (length(name) < 100), UNIQUE (name));
        CREATE INDEX keep_me_name ON keep_me (lower(name));
        CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;
        CREATE TRIGGER keep_me_touch BEFORE INSERT ON keep_me FOR EACH ROW EXECUTE FUNCTION touch();
        INSERT INTO keep_me (name) VALUES ('one'), ('two');
        CREATE TABLE grow (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name text, stamp timestamp);
        INSERT INTO grow (name, stamp) VALUES ('a', '2020-01-01 10:00'), ('b', '2021-02-03 04:05:06');
        INSERT INTO grow (id, name) OVERRIDING SYSTEM VALUE VALUES (50, 'c');
        CREATE TABLE shrink (id int PRIMARY KEY, note text, gone text);
        INSERT INTO shrink VALUES (1, 'n1', NULL), (2, 'n2', NULL);
        CREATE TABLE empty_one (id int);
        CREATE TABLE child (id int PRIMARY KEY, keep_id int REFERENCES keep_me (id));
        INSERT INTO child VALUES (1, 1);
        CREATE TABLE only_target (id int, keep_id int REFERENCES keep_me (id), own int);
        INSERT INTO only_target VALUES (9, 2, 9);
    )");
    // Oids taken before the run tell a table kept in place from one that was rebuilt.
    std::string keepOid = Query(*target, "SELECT 'keep_me'::regclass::oid");
    std::string growOid = Query(*target, "SELECT 'grow'::regclass::oid");

    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();

    // Unchanged: the same table, its rows in place, stripped, with the
    // reference's default.
    EXPECT_EQ(Query(*target, "SELECT 'keep_me'::regclass::oid"), keepOid);
    EXPECT_EQ(Query(*target, "SELECT string_agg(name, ',' ORDER BY id) FROM keep_me"), "one,two");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE conrelid = 'keep_me'::regclass"), "0");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_index WHERE indrelid = 'keep_me'::regclass"), "0");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_trigger WHERE tgrelid = 'keep_me'::regclass"), "0");
    EXPECT_EQ(Query(*target, "SELECT pg_get_expr(adbin, adrelid) FROM pg_attrdef WHERE adrelid = 'keep_me'::regclass"),
              "'x'::text");

    // Changed: rebuilt, rows and date-times copied, the counter past the
    // highest copied value, the new column's default in place.
    EXPECT_NE(Query(*target, "SELECT 'grow'::regclass::oid"), growOid);
    // Copied rows get the new column's default of 7. Dates keep their times, and the row without a
    // stamp stays NULL.
    EXPECT_EQ(Query(*target, "SELECT string_agg(id || ':' || name || ':' || coalesce(stamp::text, '-') || ':' || "
                             "added, ',' ORDER BY id) FROM grow"),
              "1:a:2020-01-01 10:00:00:7,2:b:2021-02-03 04:05:06:7,50:c:-:7");
    // The highest copied id is 50, so the counter continues at 51 rather than at 3.
    EXPECT_EQ(Query(*target, "INSERT INTO grow (name) VALUES ('d') RETURNING id"), "51");

    // A dropped column that held nothing goes; no old table stays behind.
    EXPECT_EQ(Query(*target, "SELECT string_agg(id || ':' || note, ',' ORDER BY id) FROM shrink"), "1:n1,2:n2");
    // The backslashes make the underscores literal in LIKE, so only names starting ___KELMBACK_
    // match.
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_class WHERE relname LIKE '\\_\\_\\_KELMBACK\\_%'"), "0");

    // Empty: rebuilt and the old one dropped; new tables created empty.
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM empty_one WHERE v IS NULL"), "0");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM brand_new"), "0");
    EXPECT_EQ(Query(*target, "SELECT pg_get_expr(adbin, adrelid) FROM pg_attrdef WHERE adrelid = 'brand_new'::regclass"),
              "3");

    // A table of the target only keeps everything but its foreign keys to
    // tables of the reference.
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE contype = 'f'"), "0");
    EXPECT_EQ(Query(*target, "SELECT id || ',' || keep_id || ',' || own FROM only_target"), "9,2,9");

    std::string text = protocol();
    // The protocol must show the rename to a backup name, the creation, one copy with rows and one
    // without, the backup's drop, and the new table.
    for (const char* line : {"RENAME TABLE grow->___KELMBACK_", "CREATE TABLE grow", "COPY DATA : OK",
                             "COPY DATA : NO DATA", "DROP TABLE ___KELMBACK_", "CREATE TABLE brand_new"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 0) << text;

    // Run again: nothing differs any more, nothing is rebuilt.
    commander.Protocol().Clear();
    // The rebuilt grow's oid now. A second run that rebuilt nothing keeps it.
    std::string growNow = Query(*target, "SELECT 'grow'::regclass::oid");
    ASSERT_TRUE(sync()) << commander.GetDetailText();
    EXPECT_EQ(Query(*target, "SELECT 'grow'::regclass::oid"), growNow);
    // No table is renamed, so nothing was rebuilt.
    EXPECT_EQ(protocol().find("RENAME TABLE"), std::string::npos) << protocol();
}

TEST_F(SyncTest, WhatWouldMakeARebuildFailRefusesTheRunBeforeAnythingChanges)
{
    // What would make a rebuild fail is found before anything changes: a
    // type the reference uses and the target lacks, a view on a table that
    // must be rebuilt.
    reference->exec("CREATE DOMAIN small AS int; CREATE TABLE t (a small); CREATE TABLE v_base (a int, b int)");
    target->exec("CREATE TABLE t (a int PRIMARY KEY); INSERT INTO t VALUES (1);"
                  "CREATE TABLE v_base (a int); INSERT INTO v_base VALUES (5); CREATE VIEW v AS SELECT a FROM v_base");
    // The fingerprint before the run. It must come out equal when the run is refused.
    auto before = kelm::test::Fingerprint(*target);
    EXPECT_FALSE(sync());
    // 15 is the result code that each refusal in this file expects.
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetDetailText().find("[SQLSTATE 42704] table t cannot be made: type small of column a does "
                                             "not exist"),
              std::string::npos)
        << commander.GetDetailText();
    EXPECT_EQ(kelm::test::Fingerprint(*target), before);
    // With the domain present the type error is gone, and the next refusal comes from the view.
    // 2BP01 is PostgreSQL's code for dependent objects that still exist.
    target->exec("CREATE DOMAIN small AS int");
    before = kelm::test::Fingerprint(*target);
    EXPECT_FALSE(sync());
    EXPECT_NE(commander.GetDetailText().find("2BP01"), std::string::npos) << commander.GetDetailText();
    EXPECT_EQ(kelm::test::Fingerprint(*target), before);

    // A policy, or a publication's column list or filter, on a column the
    // new table lacks could not be made on it.
    const struct {
        // A statement making an object on p that uses the column gone, and the text the refusal
        // must contain for it.
        const char *object, *named;
    } users[] = {
        {"ALTER TABLE p ENABLE ROW LEVEL SECURITY; CREATE POLICY only_gone ON p USING (gone = 1)",
         "policy only_gone on table p uses its column gone"},
        {"CREATE PUBLICATION pub_gone FOR TABLE p (a, gone)", "publication of table p in publication pub_gone uses "
                                                               "its column gone"},
        {"CREATE PUBLICATION pub_gone FOR TABLE p WHERE (gone > 0)", "uses its column gone"},
    };
    // The view is dropped so that only the object under test can refuse the run. p loses gone in
    // the reference, so it is rebuilt.
    target->exec("DROP VIEW v; CREATE TABLE p (a int, gone int); INSERT INTO p VALUES (1, 1)");
    reference->exec("CREATE TABLE p (a int)");
    for (const auto& user : users) {
        SCOPED_TRACE(user.object);
        target->exec(user.object);
        before = kelm::test::Fingerprint(*target);
        EXPECT_FALSE(sync());
        EXPECT_NE(commander.GetDetailText().find(user.named), std::string::npos) << commander.GetDetailText();
        EXPECT_EQ(kelm::test::Fingerprint(*target), before);
        // Clears the blocker of this case so that the next case starts with p alone.
        target->exec("DROP POLICY IF EXISTS only_gone ON p; ALTER TABLE p DISABLE ROW LEVEL SECURITY; "
                     "DROP PUBLICATION IF EXISTS pub_gone");
    }
}

// A rebuild renames its table and drops the old one: whatever depends on
// the table is found before the first change, and the run fails naming it
// with every table as it was, keys and triggers included.
TEST_F(SyncTest, WhatBlocksARebuildFailsTheRunBeforeAnythingChanges)
{
    // A statement making an object that depends on base, and how the refusal names that object.
    struct Case {
        const char *blocker, *named;
    } cases[] = {
        {"CREATE VIEW v AS SELECT a FROM base", "view v"},
        {"CREATE MATERIALIZED VIEW mv AS SELECT a FROM base", "materialized view mv"},
        {"CREATE TABLE log (a int); CREATE RULE keep AS ON INSERT TO log DO ALSO INSERT INTO base VALUES (NEW.a)",
         "table log (its rule keep)"},
        {"CREATE FUNCTION twice(b base) RETURNS int LANGUAGE sql AS $$ SELECT b.a * 2 $$", "function twice(base)"},
        {"CREATE TABLE holder (b base)", "column b of table holder"},
    };
    // base and other both differ from the target's versions, so both would be rebuilt.
    reference->exec("CREATE TABLE base (a int, b int); CREATE TABLE other (x int, y int)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocker);
        // The public schema is dropped with everything in it and made again, so each case starts
        // from the same tables, key, trigger and one blocker.
        target->exec("DROP SCHEMA public CASCADE; CREATE SCHEMA public; "
                     "CREATE TABLE other (x int PRIMARY KEY); INSERT INTO other VALUES (1); "
                     "CREATE TABLE base (a int PRIMARY KEY REFERENCES other); INSERT INTO base VALUES (1); "
                     "CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$; "
                     "CREATE TRIGGER touched BEFORE INSERT ON base FOR EACH ROW EXECUTE FUNCTION touch(); " +
                     std::string(c.blocker));
        // Names of the constraints in public, the triggers not made internally, and the relations
        // in public, sorted into one line.
        const std::string parts = "SELECT string_agg(x, ' ' ORDER BY x) FROM (SELECT conname::text FROM pg_constraint "
                                  "WHERE connamespace = 'public'::regnamespace UNION ALL SELECT tgname FROM pg_trigger "
                                  "WHERE NOT tgisinternal UNION ALL SELECT relname FROM pg_class WHERE relnamespace = "
                                  "'public'::regnamespace) s(x)";
        std::string before = Query(*target, parts);
        EXPECT_FALSE(sync());
        EXPECT_EQ(commander.GetResultCode(), 15);
        std::string detail = commander.GetDetailText();
        // The detail must name base and the object that depends on it, and a protocol line must
        // start with the same finding.
        EXPECT_NE(detail.find("table base cannot be rebuilt: " + std::string(c.named) + " depends on it"),
                  std::string::npos) << detail;
        EXPECT_TRUE(protocolHasLineStarting("REBUILD TABLE base : " + std::string(c.named))) << protocol();
        EXPECT_EQ(Query(*target, parts), before);
        // base keeps its single row.
        EXPECT_EQ(Query(*target, "SELECT count(*) FROM base"), "1");
    }
}

// Row counts alone would pass a copy that rounds, cuts or drops part of a
// value: such a rebuild fails and the table stays as it was, with its rows.
TEST_F(SyncTest, ARebuildThatWouldChangeAValueFailsAndKeepsTheTable)
{
    // kept says whether the sync must succeed. shown is read only for cases that must fail, since
    // the kept cases continue before it is used.
    struct Case {
        const char *from, *to, *value;
        bool kept;
        const char* shown; // the value as the new column would store it
    } cases[] = {
        {"numeric(10,2)", "numeric(10,0)", "12.34", false, "12"},
        {"numeric(10,2)", "numeric(12,4)", "12.34", true, nullptr},
        {"numeric(10,2)", "numeric(10,0)", "12.00", true, nullptr},
        {"timestamptz", "date", "2024-03-01 10:30:00+00", false, "2024-03-01"},
        {"timestamptz", "timestamp", "2024-03-01 10:30:00+00", false, "2024-03-01"},
        {"varchar(10)", "varchar(5)", "abcdefgh", false, "abcde"},
        {"double precision", "real", "0.1", false, "0.1"},
        {"int", "bigint", "7", true, nullptr},
    };
    // The declared type of t.v, used to show whether the column changed.
    const std::string typeOfV =
        "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 't'::regclass AND attname = 'v'";
    for (const auto& c : cases) {
        std::string what = std::string(c.from) + " -> " + c.to;
        SCOPED_TRACE(what);
        // Each case rebuilds t with a NULL row and one row holding the case's value.
        target->exec(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t (id int, v ") + c.from +
                     "); INSERT INTO t VALUES (1, NULL), (2, '" + c.value + "')");
        reference->exec(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t (id int, v ") + c.to + ")");
        std::string before = Query(*target, "SELECT string_agg(coalesce(v::text, '-'), ',' ORDER BY id) FROM t");
        std::string typeBefore = Query(*target, typeOfV);
        bool ok = sync();
        // Whether the run succeeds or fails, no backup table may stay.
        EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_class WHERE relname LIKE '\\_\\_\\_KELMBACK%'"), "0");
        if (c.kept) {
            EXPECT_TRUE(ok) << commander.GetDetailText() << protocol();
            EXPECT_EQ(Query(*target, typeOfV), Query(*reference, typeOfV));
            // The kept cases are numeric or integer, so comparing as numeric shows that the value
            // arrived unchanged.
            EXPECT_EQ(Query(*target, "SELECT v::numeric = '" + std::string(c.value) + "' FROM t WHERE id = 2"), "t");
            continue;
        }
        EXPECT_FALSE(ok) << protocol();
        EXPECT_EQ(commander.GetResultCode(), 15);
        std::string detail = commander.GetDetailText();
        // The detail must contain the copy step, the column, the value's first five characters
        // (for example "abcde" of "abcdefgh") and the value the new column would store.
        for (std::string part : {std::string("COPY DATA t "), std::string("column v"), std::string(c.value).substr(0, 5),
                                 " as " + std::string(c.shown)})
            EXPECT_NE(detail.find(part), std::string::npos) << part << " not in: " << detail;
        // The protocol must report that the table was left as it was.
        EXPECT_TRUE(protocolHasLineStarting("CHECK TABLE t : nothing was changed")) << protocol();
        EXPECT_EQ(Query(*target, "SELECT string_agg(coalesce(v::text, '-'), ',' ORDER BY id) FROM t"), before);
        EXPECT_EQ(Query(*target, typeOfV), typeBefore);
    }
}

// A generated column is computed by the rebuilt table: the copy leaves it
// out whether the old table computed it too or held the same values plain,
// and the new table holds a column plain that takes the old computed values.
TEST_F(SyncTest, GeneratedColumnsAreComputedByTheRebuiltTableAndTheRowsArrive)
{
    // The reference has total generated in both_gen and now_gen and plain in was_gen, plus a new
    // note column that forces the rebuild.
    reference->exec(R"(
        CREATE TABLE both_gen (id int, price int, qty int, total int GENERATED ALWAYS AS (price * qty) STORED, note text);
        CREATE TABLE now_gen (id int, price int, qty int, total int GENERATED ALWAYS AS (price * qty) STORED, note text);
        CREATE TABLE was_gen (id int, price int, qty int, total int, note text);
    )");
    // now_gen holds the totals as plain values and was_gen computes them, so all three tables hold
    // 6 and 35.
    target->exec(R"(
        CREATE TABLE both_gen (id int, price int, qty int, total int GENERATED ALWAYS AS (price * qty) STORED);
        CREATE TABLE now_gen (id int, price int, qty int, total int);
        CREATE TABLE was_gen (id int, price int, qty int, total int GENERATED ALWAYS AS (price * qty) STORED);
        INSERT INTO both_gen (id, price, qty) VALUES (1, 2, 3), (2, 5, 7);
        INSERT INTO now_gen VALUES (1, 2, 3, 6), (2, 5, 7, 35);
        INSERT INTO was_gen (id, price, qty) VALUES (1, 2, 3), (2, 5, 7);
    )");
    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 0) << protocol();
    // 2 * 3 = 6 and 5 * 7 = 35 in every table, whether the new table computes total or was given
    // the old computed values.
    for (const char* table : {"both_gen", "now_gen", "was_gen"})
        EXPECT_EQ(Query(*target, std::string("SELECT string_agg(id || ':' || total, ',' ORDER BY id) FROM ") + table),
                  "1:6,2:35")
            << table;
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_class WHERE relname LIKE '\\_\\_\\_KELMBACK%'"), "0");
    // An empty attgenerated means was_gen's total is now a plain column.
    EXPECT_EQ(Query(*target, "SELECT attgenerated FROM pg_attribute WHERE attrelid = 'was_gen'::regclass "
                             "AND attname = 'total'"),
              "");
    // A rerun finds nothing left to do.
    ASSERT_TRUE(sync()) << commander.GetDetailText();
    EXPECT_EQ(protocol().find("RENAME TABLE"), std::string::npos) << protocol();
}

// A column that gets a counter (or keeps one through a rebuild) goes on past
// the highest value it holds and never below the old counter; an empty
// table starts at the new counter's start.
TEST_F(SyncTest, ACounterGoesPastTheRowsAndNeverBelowTheOldCounter)
{
    // Used in several cases as the reference's or the target's id column.
    const char* identity = "id int GENERATED BY DEFAULT AS IDENTITY";
    // target and fill make the target's table and rows. reference is the wanted definition. next
    // is the id the first insert after the sync must get.
    struct Case {
        std::string name, target, fill, reference;
        long next;
    } cases[] = {
        {"ser_ident", "id serial, a int", "INSERT INTO ser_ident (a) VALUES (1), (2); INSERT INTO ser_ident VALUES (7, 3)",
         std::string(identity) + ", a int", 8},
        {"int_ident", "id int, a int", "INSERT INTO int_ident VALUES (1, 1), (10, 2)", std::string(identity) + ", a int",
         11},
        {"ident_ser", std::string(identity) + ", a int",
         "INSERT INTO ident_ser (a) VALUES (1), (2); SELECT setval(pg_get_serial_sequence('ident_ser', 'id'), 20)",
         "id serial, a int", 21},
        {"ident_behind", std::string(identity) + ", a int", "INSERT INTO ident_behind VALUES (5, 1)",
         std::string(identity) + ", a int, b int", 6},
        {"ser_behind", "id serial, a int", "INSERT INTO ser_behind VALUES (5, 1)", "id serial, a int, b int", 6},
        // The same script: the column only gets its serial default.
        {"int_ser", "id int NOT NULL, a int", "INSERT INTO int_ser VALUES (4, 1)", "id serial, a int", 5},
        {"empty_ident", "id int, a int", "", std::string(identity) + " (START WITH 100), a int", 100},
        {"emptied_ser", std::string(identity) + ", a int",
         "INSERT INTO emptied_ser (a) VALUES (1), (2); DELETE FROM emptied_ser", "id serial, a int", 3},
        {"down_ident", "id int, a int", "INSERT INTO down_ident VALUES (-5, 1)",
         std::string(identity) + " (INCREMENT BY -1), a int", -6},
    };
    // Every pair is made first, so one sync handles all the cases together.
    for (const auto& c : cases) {
        target->exec("CREATE TABLE " + c.name + " (" + c.target + "); " + c.fill);
        reference->exec("CREATE TABLE " + c.name + " (" + c.reference + ")");
    }
    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 0) << protocol();
    for (const auto& c : cases) {
        // The id given to the first insert. For emptied_ser the old counter had reached 2, so the
        // next is 3 even with no rows. For down_ident, -5 with increment -1 gives -6.
        EXPECT_EQ(Query(*target, "INSERT INTO " + c.name + " (a) VALUES (0) RETURNING id"), std::to_string(c.next))
            << c.name;
    }
    // A second run changes no counter.
    auto before = kelm::test::Fingerprint(*target);
    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    EXPECT_EQ(protocol().find("RENAME TABLE"), std::string::npos) << protocol();
    EXPECT_EQ(kelm::test::Fingerprint(*target)["sequences"], before["sequences"]);
}

// Whatever can refuse the run refuses it before the first change: the
// target, with the keys, checks, indexes, triggers, defaults and counters
// of its other tables, is what it was.
TEST_F(SyncTest, EveryRefusalComesBeforeTheFirstChange)
{
    // Both sides get head and tail with a serial, unique, check, default, index and trigger. These
    // are what a refusal must leave in place.
    const char* common = R"(
        CREATE TABLE head (id serial PRIMARY KEY, code text UNIQUE CHECK (code <> ''), n int DEFAULT 4);
        CREATE TABLE tail (id int PRIMARY KEY REFERENCES head (id), v int);
        CREATE INDEX tail_v ON tail (v);
        CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;
        CREATE TRIGGER touched BEFORE INSERT ON tail FOR EACH ROW EXECUTE FUNCTION touch();)";
    // Rows go only into the target's head and tail.
    const char* rows = "INSERT INTO head (code) VALUES ('a'), ('b'); INSERT INTO tail VALUES (1, 10), (2, 20);";
    // what names the case. named holds the parts the detail text must contain.
    const struct {
        const char *what, *target, *reference;
        std::vector<std::string> named;
    } cases[] = {
        {"a value that would change", "CREATE TABLE t (id int, v numeric(10,2)); INSERT INTO t VALUES (1, 12.34)",
         "CREATE TABLE t (id int, v numeric(10,0))",
         {"COPY DATA t would change values: column v (numeric(10,2) -> numeric(10,0)) would store 12.34 as 12"}},
        {"a text the new type cannot take", "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, '5'), (2, 'abc')",
         "CREATE TABLE t (id int, v int)",
         {"COPY DATA t would lose values: column v (text -> integer) cannot take abc: invalid input syntax"}},
        {"a generated column that would compute other values",
         "CREATE TABLE orders (price numeric(10,2), qty int, total numeric(10,2));"
         "INSERT INTO orders VALUES (10, 3, 29.99), (4.5, 2, 9.00)",
         "CREATE TABLE orders (price numeric(10,2), qty int, "
         "total numeric(10,2) GENERATED ALWAYS AS (price * qty) STORED)",
         {"COPY DATA orders would change values: column total holds 29.99 where GENERATED ALWAYS AS",
          "would compute 30.00"}},
        {"rows beyond the new counter's limit", "CREATE TABLE c (id int, a int); INSERT INTO c VALUES (500, 1)",
         "CREATE TABLE c (id smallint GENERATED BY DEFAULT AS IDENTITY (MAXVALUE 100), a int)",
         {"RESEED c : column id holds or has counted to 500, beyond its new counter's limit 100"}},
        {"a view on a rebuilt table's sequence",
         "CREATE TABLE s (id serial, a int); INSERT INTO s (a) VALUES (1); "
         "CREATE VIEW next_s AS SELECT nextval('s_id_seq') AS n",
         "CREATE TABLE s (id int GENERATED BY DEFAULT AS IDENTITY, a int)",
         {"table s cannot be rebuilt: view next_s (through its sequence public.s_id_seq) depends on it"}},
        {"a default on a rebuilt table's sequence",
         "CREATE TABLE s (id int GENERATED BY DEFAULT AS IDENTITY, a int); INSERT INTO s (a) VALUES (1); "
         "CREATE TABLE own (x bigint DEFAULT nextval('s_id_seq'))",
         "CREATE TABLE s (id int GENERATED BY DEFAULT AS IDENTITY, a int, b int)",
         {"table s cannot be rebuilt: default value for column x of table own (through its sequence "
          "public.s_id_seq) depends on it"}},
        {"a type the target lacks", "CREATE TABLE t (id int, v int); INSERT INTO t VALUES (1, 2)",
         "CREATE DOMAIN small AS int; CREATE TABLE t (id int, v small)",
         {"table t cannot be made: type small of column v does not exist"}},
        {"a collation the target lacks", "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, 'x')",
         "CREATE COLLATION mine (provider = icu, locale = 'sv'); CREATE TABLE t (id int, v text COLLATE mine)",
         {"table t cannot be made: collation \"public\".\"mine\" of column v does not exist"}},
        {"a default that calls a function the target lacks, on a table that stays",
         "CREATE TABLE d (id int, v int); INSERT INTO d VALUES (1, 2)",
         "CREATE FUNCTION four() RETURNS int LANGUAGE sql AS 'SELECT 4'; CREATE TABLE d (id int, v int DEFAULT four())",
         {"table d cannot be made: the default of column v uses function four(), which does not exist"}},
        {"a generated column that calls a function the target lacks",
         "CREATE TABLE t (id int, v int); INSERT INTO t VALUES (1, 2)",
         "CREATE FUNCTION twice(int) RETURNS int IMMUTABLE LANGUAGE sql AS 'SELECT $1 * 2';"
         "CREATE TABLE t (id int, v int, w int GENERATED ALWAYS AS (twice(v)) STORED)",
         {"table t cannot be made: the expression of column w uses function twice(integer), which does not exist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case makes its own pair of databases, so the cases do not meet.
        PgDatabase to("sync_target"), from("sync_reference");
        // head gains a column, so it would be rebuilt too.
        from.exec(std::string(common) + "ALTER TABLE head ADD COLUMN added int;" + c.reference);
        to.exec(std::string(common) + rows + c.target);
        auto before = kelm::test::Fingerprint(to);
        // Cleared so that the check for "removing" sees only this case's run.
        commander.Protocol().Clear();
        EXPECT_FALSE(commander.Execute(server.get(), "SyncDBs(" + to.name() + ", " + from.name() + ")"));
        EXPECT_EQ(commander.GetResultCode(), 15);
        for (const auto& part : c.named)
            EXPECT_NE(commander.GetDetailText().find(part), std::string::npos)
                << part << "\nnot in: " << commander.GetDetailText();
        // No protocol line mentions removing anything, which means stripping had not begun.
        EXPECT_EQ(protocol().find("removing"), std::string::npos) << protocol();
        EXPECT_EQ(kelm::test::Fingerprint(to), before);
    }
}

// With no table to create or rebuild, the defaults a run restores are still
// checked before its keys are stripped.
TEST_F(SyncTest, ADefaultTheTargetCannotTakeRefusesARunThatRebuildsNothing)
{
    // The default calls four(), a function only the reference has. k's script is otherwise the
    // same, so nothing is rebuilt.
    reference->exec("CREATE FUNCTION four() RETURNS int LANGUAGE sql AS 'SELECT 4';"
                     "CREATE TABLE k (id int PRIMARY KEY, v int DEFAULT four())");
    target->exec("CREATE TABLE k (id int PRIMARY KEY, v int); INSERT INTO k VALUES (1, 2)");
    const auto before = kelm::test::Fingerprint(*target);
    EXPECT_FALSE(sync());
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetDetailText().find("table k cannot be made: the default of column v uses function four()"),
              std::string::npos)
        << commander.GetDetailText();
    // The primary key of k is still there, along with the rest of the target.
    EXPECT_EQ(kelm::test::Fingerprint(*target), before);
}

// Blanks in a quoted name or a literal make a different table: it is
// rebuilt and computes what the reference computes.
TEST_F(SyncTest, BlanksInsideQuotedNamesAndLiteralsCount)
{
    // The target's full_name joins with an empty string, while the reference joins with a blank.
    target->exec("CREATE TABLE person (first text, last text, full_name text GENERATED ALWAYS AS "
                 "(first || '' || last) STORED, \"unit price\" int);"
                 "INSERT INTO person (first, last, \"unit price\") VALUES ('John', 'Smith', 3)");
    reference->exec("CREATE TABLE person (first text, last text, full_name text GENERATED ALWAYS AS "
                    "(first || ' ' || last) STORED, \"unit price\" int)");
    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    // The blank inside the literal changes the script, so person is rebuilt.
    EXPECT_TRUE(protocolHasLineStarting("RENAME TABLE person->")) << protocol();
    // The new table computes full_name with the blank. The quoted column keeps its value 3.
    EXPECT_EQ(Query(*target, "SELECT full_name || ':' || \"unit price\" FROM person"), "John Smith:3");

    // A column whose name differs by a blank is another column: its values
    // would be lost, and the run changes nothing.
    reference->exec("ALTER TABLE person RENAME COLUMN \"unit price\" TO unitprice");
    commander.Protocol().Clear();
    auto before = kelm::test::Fingerprint(*target);
    EXPECT_FALSE(sync()) << protocol();
    EXPECT_NE(commander.GetDetailText().find("column unit price, which the new table lacks, holds 3"),
              std::string::npos)
        << commander.GetDetailText();
    EXPECT_EQ(kelm::test::Fingerprint(*target), before);
}

// A rebuilt table keeps its storage options, its statistics objects and
// its place in publications, with their column lists and filters.
TEST_F(SyncTest, ARebuiltTableKeepsItsStorageOptionsStatisticsAndPublications)
{
    // t has storage options, two statistics objects (one with target 500) and two publications,
    // one with a column list and filter.
    target->exec("CREATE TABLE t (a int, b int, c int) WITH (fillfactor = 70, autovacuum_enabled = false);"
                 "INSERT INTO t VALUES (1, 2, 3);"
                 "CREATE STATISTICS t_ab (dependencies, ndistinct) ON a, b FROM t;"
                 "ALTER STATISTICS t_ab SET STATISTICS 500;"
                 "CREATE STATISTICS t_bc ON b, c FROM t;"
                 "CREATE PUBLICATION pub_all_columns FOR TABLE t;"
                 "CREATE PUBLICATION pub_some FOR TABLE t (a, b) WHERE (a > 0)");
    // The extra column d makes t differ, so it is rebuilt.
    reference->exec("CREATE TABLE t (a int, b int, c int, d int)");
    auto before = kelm::test::Fingerprint(*target);
    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    EXPECT_TRUE(protocolHasLineStarting("RENAME TABLE t->")) << protocol();
    EXPECT_TRUE(protocolHasLineStarting("DROP TABLE ___KELMBACK_")) << protocol();
    auto after = kelm::test::Fingerprint(*target);
    // These parts of the fingerprint must match before and after, and the relations part must
    // still show the storage options.
    EXPECT_EQ(after["publications"], before["publications"]);
    EXPECT_EQ(after["statistics"], before["statistics"]);
    EXPECT_EQ(after["relations"], before["relations"]);
    EXPECT_NE(after["relations"].find("- {fillfactor=70,autovacuum_enabled=false}"), std::string::npos)
        << after["relations"];
    target->exec("DROP PUBLICATION pub_all_columns; DROP PUBLICATION pub_some");
}

// The server ends the installer's session in the middle of copying a table
// into its rebuilt form (as when Dorvik is killed): everything of the
// rebuild is undone, the rows stay in the table under its own name, and
// no protocol line says the copy went through.
TEST_F(SyncTest, ACopyCutOffByAKilledSessionLeavesTheRowsInTheTableUnderItsName)
{
    // Each generated value takes a while, so the copy is caught in the act.
    const char* slow = "CREATE FUNCTION slow_double(a int) RETURNS int IMMUTABLE LANGUAGE plpgsql "
                       "AS $$BEGIN PERFORM pg_sleep(0.02); RETURN a * 2; END$$;";
    // The reference's t computes b with slow_double and adds c, so the copy runs the slow function
    // row by row.
    reference->exec(std::string(slow) +
                    "CREATE TABLE t (a int, b int GENERATED ALWAYS AS (public.slow_double(a)) STORED, c text)");
    target->exec(std::string(slow) + "CREATE TABLE t (a int, b int); "
                                     "INSERT INTO t SELECT g, g * 2 FROM generate_series(1, 300) g");
    // The oid shows at the end that t is still the same table.
    std::string oid = Query(*target, "SELECT 't'::regclass::oid");

    // done ends the killer thread after the sync returns. killed holds how many sessions it
    // terminated.
    std::atomic<bool> done{false};
    std::atomic<int> killed{0};
    // Polls every 10 ms, at most 3000 times, and terminates the target's active sessions whose
    // query starts with DO and contains INSERT INTO. It stops once one is killed.
    std::thread killer([&] {
        for (int i = 0; i < 3000 && !done && !killed; ++i) {
            killed = std::stoi(kelm::test::QueryOn(
                "postgres", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                                target->name() + "' AND state = 'active' AND query LIKE 'DO %INSERT INTO%'"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // done is set only after sync returns and before the join, so the thread stops within one
    // poll.
    bool ok = sync();
    done = true;
    killer.join();
    EXPECT_FALSE(ok);
    // Exactly one session was cut off, and the run reports failure.
    EXPECT_EQ(killed, 1) << protocol();
    EXPECT_EQ(Query(*target, "SELECT 't'::regclass::oid"), oid);
    // The rows are all there with their old b: the sum of 2g for g from 1 to 300 is 300 * 301 =
    // 90300.
    EXPECT_EQ(Query(*target, "SELECT count(*) || ' ' || sum(b) FROM t"), "300 90300");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_class WHERE relname LIKE '\\_\\_\\_KELMBACK%'"), "0");
    std::string text = protocol();
    // No line reports the copy's outcome ("COPY DATA : ..."), yet the step's line naming t is
    // there.
    EXPECT_FALSE(protocolHasLineStarting("COPY DATA :")) << text;
    EXPECT_TRUE(protocolHasLineStarting("COPY DATA t")) << text;
    EXPECT_TRUE(protocolHasLineStarting("ROLLBACK : SyncDBs changed nothing in " + target->name())) << text;
}

// A rebuilt table is the same table to its users: its owner, row-level
// security with its policies and its comments stay; the grants come back
// through SavePermissions and RestorePermissions around the sync, as a kit
// does it.
TEST_F(SyncTest, ARebuiltTableKeepsItsOwnerSecurityPoliciesAndComments)
{
    // Role names carry the target's name, so each test run gets its own roles.
    std::string owner = "owner_" + target->name(), reader = "reader_" + target->name();
    kelm::test::PgAdminExec("CREATE ROLE \"" + owner + "\"; CREATE ROLE \"" + reader + "\"");
    // The reference adds a column to acct and drops old from notes, so both are rebuilt.
    reference->exec("CREATE TABLE acct (id int, who text, amount int, added int);"
                    "CREATE TABLE notes (id int, body text)");
    target->exec("CREATE TABLE acct (id int, who text, amount int);"
                 "INSERT INTO acct VALUES (1, '" + reader + "', 10), (2, 'someone else', 20);"
                 "ALTER TABLE acct OWNER TO \"" + owner + "\";"
                 "ALTER TABLE acct ENABLE ROW LEVEL SECURITY; ALTER TABLE acct FORCE ROW LEVEL SECURITY;"
                 "CREATE POLICY mine ON acct FOR SELECT TO \"" + reader + "\", \"" + owner +
                 "\" USING (who = current_user);"
                 "CREATE POLICY \"Small\" ON acct AS RESTRICTIVE FOR INSERT TO PUBLIC WITH CHECK (amount < 100);"
                 "CREATE POLICY add_any ON acct FOR INSERT TO PUBLIC WITH CHECK (true);"
                 "GRANT SELECT ON acct TO \"" + reader + "\";"
                 "COMMENT ON TABLE acct IS 'Accounts, it''s money'; COMMENT ON COLUMN acct.amount IS 'in cents';"
                 "CREATE TABLE notes (id int, body text, old text); INSERT INTO notes VALUES (1, 'b', NULL);"
                 "ALTER TABLE notes OWNER TO \"" + owner + "\";"
                 "COMMENT ON COLUMN notes.body IS 'text'; COMMENT ON COLUMN notes.old IS 'gone'");
    // Each policy as name, command, permissive flag, sorted roles with 0 as PUBLIC, and its two
    // expressions, sorted by name.
    auto policies = [&] {
        return Query(*target, "SELECT string_agg(polname || ':' || polcmd::text || ':' || polpermissive || ':' || "
                              "array_to_string(ARRAY(SELECT CASE WHEN r = 0 THEN 'PUBLIC' ELSE "
                              "pg_get_userbyid(r)::text END FROM unnest(polroles) r ORDER BY 1), '+') || ':' || "
                              "coalesce(pg_get_expr(polqual, polrelid), '') || ':' || "
                              "coalesce(pg_get_expr(polwithcheck, polrelid), ''), ' / ' ORDER BY polname) "
                              "FROM pg_policy WHERE polrelid = 'acct'::regclass");
    };
    std::string before = policies();
    kelm::test::TempDir dir;
    std::string file = (dir / "perm.dat").string();
    // Grants are saved to a file before the sync and restored after it. The numeric arguments are
    // passed as given.
    ASSERT_TRUE(commander.Execute(server.get(), "SavePermissions(" + target->name() + ", " + file + ", 1, 0, 0, 0)"))
        << commander.GetDetailText();
    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    ASSERT_TRUE(commander.Execute(server.get(),
                                  "RestorePermissions(" + target->name() + ", " + file + ", 1, 0, 0, 0, 0, 0)"))
        << commander.GetDetailText() << "\n" << protocol();

    // The rebuilt acct has the same owner, both row-security flags and its comment, quote
    // included.
    EXPECT_EQ(Query(*target, "SELECT pg_get_userbyid(relowner) || ' ' || relrowsecurity || ' ' || "
                             "relforcerowsecurity || ' ' || obj_description(oid, 'pg_class') FROM pg_class "
                             "WHERE oid = 'acct'::regclass"),
              owner + " true true Accounts, it's money");
    EXPECT_EQ(policies(), before);
    // acct.amount keeps its comment. notes.old's comment went with the column, while notes.body's
    // stayed.
    EXPECT_EQ(Query(*target, "SELECT string_agg(attname || '=' || col_description(attrelid, attnum), ',' "
                             "ORDER BY attname) FROM pg_attribute WHERE attrelid IN ('acct'::regclass, "
                             "'notes'::regclass) AND col_description(attrelid, attnum) IS NOT NULL"),
              "amount=in cents,body=text");
    EXPECT_EQ(Query(*target, "SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'notes'::regclass"), owner);
    // The owner and the reader work on the table as before, under the policies.
    EXPECT_EQ(Query(*target, "SET ROLE \"" + owner + "\"; SELECT count(*) FROM acct"), "0");
    // The reader's name is in row 1, so the mine policy shows that row alone.
    EXPECT_EQ(Query(*target, "SET ROLE \"" + reader + "\"; SELECT string_agg(id::text, ',') FROM acct"), "1");
    // The restrictive Small policy needs amount below 100. 500 is refused and 50 passes through
    // add_any.
    EXPECT_THROW(Query(*target, "SET ROLE \"" + owner + "\"; INSERT INTO acct VALUES (3, 'x', 500)"),
                 std::runtime_error);
    EXPECT_NO_THROW(Query(*target, "SET ROLE \"" + owner + "\"; INSERT INTO acct VALUES (3, 'x', 50)"));
    EXPECT_EQ(Query(*target, "SELECT string_agg(id::text, ',' ORDER BY id) FROM acct"), "1,2,3");

    target.reset();
    kelm::test::PgAdminExec("DROP ROLE \"" + owner + "\"; DROP ROLE \"" + reader + "\"");
}

// Exclusion constraints go with the other keys, so the kit's keys script
// can make them again.
TEST_F(SyncTest, ExclusionConstraintsAreStrippedAsKeysAre)
{
    // The same booking table on both sides, with an exclusion constraint backed by a gist index.
    const char* booking = "CREATE TABLE booking (room int, during int4range, CONSTRAINT no_overlap "
                          "EXCLUDE USING gist (during WITH &&));";
    reference->exec(booking);
    target->exec(std::string(booking) +
                 "INSERT INTO booking VALUES (1, '[1,5)'), (2, '[5,9)');"
                 "CREATE TABLE own_slots (during int4range, EXCLUDE USING gist (during WITH &&))");
    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    // The exclusion constraint and its index are stripped with the keys.
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE conrelid = 'booking'::regclass"), "0");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_index WHERE indrelid = 'booking'::regclass"), "0");
    // A table of the target only keeps it, as it keeps its unique keys.
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE conrelid = 'own_slots'::regclass"), "1");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM booking"), "2");
    // The two copied ranges do not overlap, so the stripped constraint can be added back.
    target->exec("ALTER TABLE booking ADD CONSTRAINT no_overlap EXCLUDE USING gist (during WITH &&)");
}

// What the run cannot script is found before it changes anything: a
// partitioned or inherited table on either side of a pair fails the run
// with the target untouched.
TEST_F(SyncTest, TablesTheRunCannotScriptFailItBeforeAnythingChanges)
{
    // Both sides get a key, a unique key with a check, a default, a foreign key and an index.
    // These are what a refusal must leave in place.
    const char* common = "CREATE TABLE k (id int PRIMARY KEY, u int UNIQUE CHECK (u > 0), d int DEFAULT 4);"
                         "CREATE TABLE f (id int REFERENCES k (id)); CREATE INDEX f_id ON f (id);";
    const struct {
        const char* what;
        const char* reference;
        const char* target;
        const char* table;
    } cases[] = {
        {"partitioned in the reference", "CREATE TABLE p (a int) PARTITION BY RANGE (a);"
                                         "CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (10);",
         "", "\"p\""},
        {"inherited in the reference", "CREATE TABLE base (a int); CREATE TABLE derived (b int) INHERITS (base);",
         "CREATE TABLE base (a int);", "\"base\""},
        {"partitioned in the target", "CREATE TABLE p (a int);",
         "CREATE TABLE p (a int) PARTITION BY RANGE (a);", "\"p\""},
    };
    // Relation names with their kinds, constraint names in public, and the number of defaults, as
    // one line.
    auto state = [](const PgDatabase& db) {
        return Query(db, "SELECT (SELECT string_agg(relname || relkind::text, ',' ORDER BY relname) FROM pg_class "
                         "WHERE relnamespace = 'public'::regnamespace) || ' / ' || "
                         "(SELECT string_agg(conname, ',' ORDER BY conname) FROM pg_constraint "
                         "WHERE connamespace = 'public'::regnamespace) || ' / ' || "
                         "(SELECT count(*) FROM pg_attrdef)");
    };
    for (const auto& c : cases) {
        PgDatabase to("sync_target"), from("sync_reference");
        from.exec(std::string(common) + c.reference);
        // Rows go into the target's k and f before the case's own tables.
        to.exec(std::string(common) + "INSERT INTO k VALUES (1, 1); INSERT INTO f VALUES (1);" + c.target);
        std::string before = state(to);
        commander.Protocol().Clear();
        EXPECT_FALSE(commander.Execute(server.get(), "SyncDBs(" + to.name() + ", " + from.name() + ")")) << c.what;
        EXPECT_EQ(commander.GetResultCode(), 15) << c.what;
        // The detail names the partitioned or inherited table with its schema.
        EXPECT_NE(commander.GetDetailText().find("partitioned or inherited table \"public\"." + std::string(c.table)),
                  std::string::npos)
            << c.what << ": " << commander.GetDetailText();
        EXPECT_EQ(state(to), before) << c.what;
        EXPECT_EQ(protocol().find("removing"), std::string::npos) << c.what << ": " << protocol();
    }
}

// A serial column's default names a sequence that the old table owns: the
// rebuilt table takes it over, so the old one can go and numbering goes on.
TEST_F(SyncTest, SerialColumnsKeepTheirSequenceThroughARebuild)
{
    // n exists only in the reference, and s gains a column b, so s is rebuilt.
    reference->exec("CREATE TABLE s (id serial PRIMARY KEY, a int, b int); CREATE TABLE n (id bigserial, x int)");
    target->exec("CREATE TABLE s (id serial PRIMARY KEY, a int); INSERT INTO s (a) VALUES (1), (2), (3)");
    EXPECT_TRUE(sync()) << commander.GetDetailText() << protocol();
    EXPECT_EQ(commander.GetResultCode(), 0) << commander.GetDetailText();
    EXPECT_NE(protocol().find("DROP TABLE ___KELMBACK_"), std::string::npos) << protocol();
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_class WHERE relname LIKE '\\_\\_\\_KELMBACK%'"), "0");
    EXPECT_EQ(Query(*target, "SELECT string_agg(a::text, ',' ORDER BY id) FROM s"), "1,2,3");
    // Three rows were numbered 1 to 3, so the taken-over sequence gives 4.
    EXPECT_EQ(Query(*target, "INSERT INTO s (a) VALUES (4) RETURNING id"), "4");
    // The rebuilt column uses the same sequence name as before.
    EXPECT_EQ(Query(*target, "SELECT pg_get_serial_sequence('s', 'id')"), "public.s_id_seq");
    // A serial table that only the reference has arrives with a sequence of its own.
    EXPECT_EQ(Query(*target, "INSERT INTO n (x) VALUES (1) RETURNING id"), "1");
    EXPECT_EQ(Query(*target, "SELECT pg_get_serial_sequence('n', 'id') IS NOT NULL"), "t");
    // A second run finds nothing to rebuild.
    EXPECT_TRUE(sync()) << commander.GetDetailText();
    EXPECT_EQ(protocol().find("RENAME TABLE"), std::string::npos) << protocol();
}

// Code calls nextval('ident_id_seq') and roles hold grants on it: through
// any number of rebuilds the identity sequence keeps its name, its value
// and its grants.
TEST_F(SyncTest, AnIdentityColumnKeepsItsSequenceNameValueAndGrants)
{
    // A role for the sequence grants, made for this test. The table drop is given along with it.
    kelm::test::TestRole seqRole("seq_" + target->name(), {}, target.get(), "DROP TABLE IF EXISTS ident");
    const std::string& role = seqRole.name();
    target->exec("CREATE TABLE ident (id int GENERATED BY DEFAULT AS IDENTITY, a int);"
                 "INSERT INTO ident (a) VALUES (1), (2), (3);"
                 "GRANT USAGE, SELECT ON SEQUENCE ident_id_seq TO \"" + role + "\" WITH GRANT OPTION");
    // The privileges this role holds on the sequence behind ident.id, each with its grantable
    // flag.
    const std::string grants = "SELECT string_agg(a.privilege_type || ':' || a.is_grantable, ',' ORDER BY "
                               "a.privilege_type) FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a WHERE "
                               "c.oid = pg_get_serial_sequence('ident', 'id')::regclass AND a.grantee = '\"" + role +
                               "\"'::regrole";
    std::string columns;
    // Each run adds one more column (c1, then c2, then c3) to the reference, so every run rebuilds
    // ident.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        columns += ", c" + std::to_string(run) + " int";
        reference->exec("DROP TABLE IF EXISTS ident; CREATE TABLE ident (id int GENERATED BY DEFAULT AS IDENTITY, "
                        "a int" + columns + ")");
        ASSERT_TRUE(sync()) << commander.GetDetailText() << protocol();
        EXPECT_TRUE(protocolHasLineStarting("DROP TABLE ___KELMBACK_")) << protocol();
        EXPECT_EQ(Query(*target, "SELECT pg_get_serial_sequence('ident', 'id')"), "public.ident_id_seq");
        EXPECT_EQ(Query(*target, "SELECT string_agg(relname, ',') FROM pg_class WHERE relkind = 'S'"), "ident_id_seq");
        EXPECT_EQ(Query(*target, grants), "SELECT:true,USAGE:true");
        // Rows took 1 to 3, and each run's nextval uses one more value, so the runs get 4, 5 and
        // 6.
        EXPECT_EQ(Query(*target, "SELECT nextval('ident_id_seq')"), std::to_string(3 + run));
    }
}

TEST_F(SyncTest, CancelDuringTheStrippingStopsWithNine)
{
    reference->exec("CREATE TABLE a (id int PRIMARY KEY); CREATE TABLE b (id int PRIMARY KEY)");
    target->exec("CREATE TABLE a (id int PRIMARY KEY); CREATE TABLE b (id int PRIMARY KEY)");
    // The cancel event is set from the progress hook, during the stripping of table a.
    auto cancel = std::make_shared<CManualEvent>();
    run.SetCancelEvent(cancel);
    progress.onText = [&](const std::string& text) {
        // This matches the progress text for a's triggers exactly, two blanks included.
        if (text == "a : removing  triggers ...")
            cancel->Set();
    };
    EXPECT_FALSE(sync());
    // 9 is the result code for a run that was cancelled.
    EXPECT_EQ(commander.GetResultCode(), 9);
    // The table already stripped is as it was, like the next one.
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE conrelid = 'a'::regclass"), "1");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE conrelid = 'b'::regclass"), "1");
    EXPECT_TRUE(protocolHasLineStarting("ROLLBACK : SyncDBs changed nothing")) << protocol();
}

// The server goes away between two tables of a pass, moments after the
// check before the first: the check before the next still finds out, and
// nothing of the run stays.
TEST_F(SyncTest, AConnectionLostBetweenTablesStopsWithEight)
{
    reference->exec("CREATE TABLE a (id int PRIMARY KEY); CREATE TABLE b (id int PRIMARY KEY)");
    target->exec("CREATE TABLE a (id int PRIMARY KEY); CREATE TABLE b (id int PRIMARY KEY)");
    // A superuser login only for this test, named after the target.
    std::string role = "dorvik_sync_lost_" + target->name();
    kelm::test::PgAdminExec("CREATE ROLE \"" + role + "\" SUPERUSER LOGIN PASSWORD 'pw'");
    auto tcp = dmo::SQLServer::Create();
    tcp->SetLoginSecure(false);
    // The run uses this connection as the role, not the trusted server, so ending the role's
    // sessions ends the run's session.
    tcp->Connect("127.0.0.1:" + kelm::test::PgPort(), role, "pw");
    // No way back in: a reconnect cannot hide the loss.
    progress.onText = [&](const std::string& text) {
        // At a's stripping step, the role loses LOGIN and its sessions are terminated, waiting up
        // to 10000 ms for that.
        if (text == "a : removing  triggers ...")
            kelm::test::PgAdminExec("ALTER ROLE \"" + role + "\" NOLOGIN; SELECT pg_terminate_backend(pid, 10000) "
                                    "FROM pg_stat_activity WHERE usename = '" + role + "'");
    };
    EXPECT_FALSE(commander.Execute(tcp.get(), "SyncDBs(" + target->name() + ", " + reference->name() + ")"));
    // 8 and the text "Dead connect..." are what a lost connection gives.
    EXPECT_EQ(commander.GetResultCode(), 8);
    EXPECT_STREQ(commander.GetResultText(), "Dead connect...");
    // The server rolled back what the lost session had done.
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE conrelid = 'a'::regclass"), "1");
    EXPECT_EQ(Query(*target, "SELECT count(*) FROM pg_constraint WHERE conrelid = 'b'::regclass"), "1");
    // The hook is cleared before cleanup, so that no later progress text triggers it again.
    progress.onText = nullptr;
    tcp->DisConnect();
    tcp.reset();
    kelm::test::PgAdminExec("DROP ROLE \"" + role + "\"");
}

TEST(SyncNames, BackupNamesFitPostgresNamesAndStayApart)
{
    RunContext run;
    // A fixed clock, so the names depend only on the table name and the call.
    run.SetClock([] { return std::time_t(1'700'000'000); });
    std::string shortName = MakeTableBackupName(run, "Orders");
    // The name starts with the backup prefix and ends with the table's own name.
    EXPECT_EQ(shortName.rfind("___KELMBACK_", 0), 0u);
    EXPECT_EQ(shortName.substr(shortName.size() - 6), "Orders");
    std::string cyrillic;
    // 30 times Ж, two bytes each in UTF-8, gives 60 bytes. With the 12-character prefix, the name
    // must be shortened to fit 63 bytes.
    for (int i = 0; i < 30; ++i)
        cyrillic += "Ж";
    std::string a = MakeTableBackupName(run, cyrillic), b = MakeTableBackupName(run, cyrillic);
    EXPECT_LE(a.size(), 63u);
    EXPECT_LE(b.size(), 63u);
    // Two calls with the same clock and name must still give different names.
    EXPECT_NE(a, b);
    EXPECT_NE(MakeTableBackupName(run, cyrillic + "x"), a);
}

// Structures a kit meets, each in a target and a reference of their own.
// A run either goes through keeping every value, counter and setting, or
// fails and leaves the target as it was: `passes` says which is right.
TEST_F(SyncTest, ARunKeepsEveryValueCounterAndSettingOrChangesNothing)
{
    // Two roles, for the grant case with two grantors.
    kelm::test::TestRole r1("sync_r1_" + target->name()), r2("sync_r2_" + target->name());
    // Shared by the enum cases on either side.
    const std::string enumType = "CREATE TYPE mood AS ENUM ('sad', 'ok');";
    const std::string slow = "CREATE TABLE log (a int); ";
    // passes says whether the sync must succeed. Either way, SyncOutcome checks the matching
    // rules.
    const struct {
        const char* what;
        std::string target, reference;
        bool passes;
    } cases[] = {
        // The check passes what the copy takes, and the copy takes what the check passes.
        {"text to integer", "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, '5'), (2, '-3'), (3, NULL)",
         "CREATE TABLE t (id int, v int)", true},
        {"text to date", "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, '2024-03-01')",
         "CREATE TABLE t (id int, v date)", true},
        {"text to boolean", "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, 'true'), (2, 'false')",
         "CREATE TABLE t (id int, v boolean)", true},
        {"text to jsonb", "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, '{\"a\": 1}')",
         "CREATE TABLE t (id int, v jsonb)", true},
        {"text to an enum", enumType + "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, 'ok')",
         enumType + "CREATE TABLE t (id int, v mood)", true},
        {"text to uuid",
         "CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11')",
         "CREATE TABLE t (id int, v uuid)", true},
        {"a column that becomes NOT NULL holding a NULL",
         "CREATE TABLE t (id int, v int); INSERT INTO t VALUES (1, 2), (2, NULL)",
         "CREATE TABLE t (id int, v int NOT NULL)", false},
        {"a new NOT NULL column without a default", "CREATE TABLE t (id int); INSERT INTO t VALUES (1)",
         "CREATE TABLE t (id int, v int NOT NULL)", false},
        {"a dropped column holding values", "CREATE TABLE t (id int, gone text); INSERT INTO t VALUES (1, 'x')",
         "CREATE TABLE t (id int)", false},
        // What the server refuses only once the keys are gone.
        {"a default on a sequence the target lacks", "CREATE TABLE t (id int, v bigint); INSERT INTO t VALUES (1, 2); ALTER TABLE t ADD PRIMARY KEY (id)",
         "CREATE SEQUENCE other_seq; CREATE TABLE t (id int, v bigint DEFAULT nextval('other_seq'))", false},
        {"a table in a schema the target lacks", "CREATE TABLE t (id int PRIMARY KEY); INSERT INTO t VALUES (1)",
         "CREATE TABLE t (id int); CREATE SCHEMA elsewhere; CREATE TABLE elsewhere.n (a int)", false},
        {"an enum label the target's enum lacks",
         enumType + "CREATE TABLE t (id int, v mood); INSERT INTO t VALUES (1, 'ok'); ALTER TABLE t ADD PRIMARY KEY (id)",
         "CREATE TYPE mood AS ENUM ('sad', 'ok', 'glad'); CREATE TABLE t (id int, v mood DEFAULT 'glad')", false},
        {"a table where the target has a view of that name",
         "CREATE TABLE t (id int PRIMARY KEY); INSERT INTO t VALUES (1); CREATE VIEW n AS SELECT 1 AS a",
         "CREATE TABLE t (id int); CREATE TABLE n (a int)", false},
        {"a table where the target has a partition of that name",
         "CREATE TABLE t (id int PRIMARY KEY); INSERT INTO t VALUES (1); CREATE TABLE p (a int) PARTITION BY RANGE (a);"
         "CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (10)",
         "CREATE TABLE t (id int); CREATE TABLE p1 (a int)", false},
        {"a type change under a policy",
         "CREATE TABLE t (id int, v int); INSERT INTO t VALUES (1, 2); ALTER TABLE t ADD PRIMARY KEY (id); ALTER TABLE t ENABLE ROW LEVEL SECURITY;"
         "CREATE POLICY positive ON t USING (v > 0)",
         "CREATE TABLE t (id int, v text)", false},
        {"a type change under a publication's filter",
         "CREATE TABLE t (id int, v int); INSERT INTO t VALUES (1, 2); ALTER TABLE t ADD PRIMARY KEY (id); CREATE PUBLICATION pub_t FOR TABLE t WHERE (v > 0)",
         "CREATE TABLE t (id int, v text)", false},
        {"a dropped empty column in a statistics expression",
         "CREATE TABLE t (a int, b int, gone int); INSERT INTO t VALUES (1, 2, NULL);"
         "CREATE STATISTICS t_ab ON (a + gone), b FROM t; CREATE STATISTICS t_kept ON a, b FROM t",
         "CREATE TABLE t (a int, b int)", true},
        // Counters.
        {"serial to bigserial",
         "CREATE TABLE s (id serial, a int); INSERT INTO s (a) VALUES (1), (2)", "CREATE TABLE s (id bigserial, a int)",
         true},
        {"bigserial to serial past 2^31",
         "CREATE TABLE s (id bigserial, a int); INSERT INTO s (a) VALUES (1); SELECT setval('s_id_seq', 3000000000)",
         "CREATE TABLE s (id serial, a int)", false},
        {"a second identity column",
         "CREATE TABLE i (id int GENERATED ALWAYS AS IDENTITY, a int); INSERT INTO i (a) VALUES (1), (2)",
         "CREATE TABLE i (id int GENERATED ALWAYS AS IDENTITY, a int, n int GENERATED ALWAYS AS IDENTITY)", true},
        // Settings.
        {"a published table without a key, REPLICA IDENTITY FULL",
         "CREATE TABLE r (a int, b int); INSERT INTO r VALUES (1, 2); ALTER TABLE r REPLICA IDENTITY FULL;"
         "CREATE PUBLICATION pub_r FOR TABLE r",
         "CREATE TABLE r (a int, b int, c int)", true},
        {"a column's statistics target, storage and options",
         "CREATE TABLE c (a int, b text); INSERT INTO c VALUES (1, 'x'); ALTER TABLE c ALTER b SET STATISTICS 500,"
         "ALTER b SET STORAGE EXTERNAL, ALTER b SET COMPRESSION pglz, ALTER a SET (n_distinct = 10)",
         "CREATE TABLE c (a int, b text, d int)", true},
        {"a rule that must not fire on the copy",
         slow + "CREATE TABLE ru (a int); INSERT INTO ru VALUES (1), (2);"
                "CREATE RULE keep_log AS ON INSERT TO ru DO ALSO INSERT INTO log VALUES (NEW.a)",
         slow + "CREATE TABLE ru (a int, b int)", true},
        {"grants by the owner and by another grantor, a toast option",
         "CREATE TABLE g (a int, b text); INSERT INTO g VALUES (1, 'x'); ALTER TABLE g SET (toast.autovacuum_enabled "
         "= false); GRANT SELECT ON g TO " + r1.quoted() + " WITH GRANT OPTION; GRANT UPDATE (b) ON g TO " +
             r2.quoted() + "; SET ROLE " + r1.quoted() + "; GRANT SELECT ON g TO " + r2.quoted() + "; RESET ROLE",
         "CREATE TABLE g (a int, b text, c int)", true},
        // Names the checks' own variables once took.
        {"type changes of columns named e and r",
         "CREATE TABLE v (e numeric(10,2), r numeric(10,2)); INSERT INTO v VALUES (1.25, 2.5)",
         "CREATE TABLE v (e numeric(12,2), r numeric(12,2))", true},
        {"a counter on a column named l", "CREATE TABLE w (l int, a int); INSERT INTO w VALUES (5, 1)",
         "CREATE TABLE w (l int GENERATED BY DEFAULT AS IDENTITY, a int)", true},
        {"an empty table whose column has no cast to its new type", "CREATE TABLE d (a int)",
         "CREATE TABLE d (a date)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case makes its own target and reference databases.
        PgDatabase to("sync_target"), from("sync_reference");
        from.exec(c.reference);
        to.exec(c.target);
        // Taken after both sides exist and before the run.
        SyncOutcome outcome(to, from);
        commander.Protocol().Clear();
        bool ok = commander.Execute(server.get(), "SyncDBs(" + to.name() + ", " + from.name() + ")");
        EXPECT_EQ(ok, c.passes) << commander.GetDetailText() << "\n" << protocol();
        // A passing run must raise no warnings. A failing one must end with the refusal code 15.
        if (ok)
            EXPECT_EQ(commander.GetProtocol().m_nWarnings, 0) << protocol();
        else
            EXPECT_EQ(commander.GetResultCode(), 15) << commander.GetDetailText();
        outcome.Check(ok, commander.GetDetailText());
        // Removes whatever the two roles own or hold in this target, the grants of the grant case
        // included.
        to.exec("DROP OWNED BY " + r1.quoted() + ", " + r2.quoted());
    }
}

// A login that owns the databases but cannot read past a policy: the run
// fails with nothing changed and says what the login needs; the owner
// without FORCE reads every row, and the run keeps them all.
TEST_F(SyncTest, RowsAPolicyHidesFromTheLoginAreNeverLeftBehind)
{
    kelm::test::TestRole login("sync_login_" + target->name(), "LOGIN PASSWORD 'pw'");
    // The login owns both databases and the table, but gets no BYPASSRLS.
    kelm::test::PgAdminExec("ALTER DATABASE " + target->name() + " OWNER TO " + login.quoted() +
                            "; ALTER DATABASE " + reference->name() + " OWNER TO " + login.quoted());
    // FORCE makes the policy apply to the owner too, so the login sees only row 1.
    target->exec("CREATE TABLE acct (id int, who text); INSERT INTO acct VALUES (1, 'me'), (2, 'x'), (3, 'y');"
                 "ALTER TABLE acct OWNER TO " + login.quoted() + "; ALTER TABLE acct ENABLE ROW LEVEL SECURITY;"
                 "ALTER TABLE acct FORCE ROW LEVEL SECURITY; CREATE POLICY mine ON acct USING (who = 'me')");
    reference->exec("CREATE TABLE acct (id int, who text, added int); ALTER TABLE acct OWNER TO " + login.quoted());
    auto tcp = dmo::SQLServer::Create();
    tcp->SetLoginSecure(false);
    tcp->Connect("127.0.0.1:" + kelm::test::PgPort(), login.name(), "pw");
    // Clears the protocol and runs the sync over the login's own connection.
    auto run = [&] {
        commander.Protocol().Clear();
        return commander.Execute(tcp.get(), "SyncDBs(" + target->name() + ", " + reference->name() + ")");
    };
    SyncOutcome forced(*target, *reference);
    bool ok = run();
    EXPECT_FALSE(ok) << protocol();
    // 42501 is PostgreSQL's code for insufficient privilege. The detail names BYPASSRLS as what
    // the login lacks.
    EXPECT_NE(commander.GetDetailText().find("42501"), std::string::npos) << commander.GetDetailText();
    EXPECT_NE(commander.GetDetailText().find("BYPASSRLS"), std::string::npos) << commander.GetDetailText();
    forced.Check(ok, commander.GetDetailText());

    // Without FORCE the owner reads past its own policy, so the copy sees all three rows.
    target->exec("ALTER TABLE acct NO FORCE ROW LEVEL SECURITY");
    SyncOutcome owner(*target, *reference);
    ok = run();
    EXPECT_TRUE(ok) << commander.GetDetailText() << "\n" << protocol();
    owner.Check(ok, commander.GetDetailText());
    EXPECT_EQ(Query(*target, "SELECT string_agg(id::text, ',' ORDER BY id) FROM acct"), "1,2,3");
    tcp->DisConnect();
    target->exec("DROP OWNED BY " + login.quoted());
    reference->exec("DROP OWNED BY " + login.quoted());
    // Ownership goes back to the current user after the login's objects are dropped in both
    // databases.
    kelm::test::PgAdminExec("ALTER DATABASE " + target->name() + " OWNER TO CURRENT_USER; ALTER DATABASE " +
                            reference->name() + " OWNER TO CURRENT_USER");
}

// Another session writes a value the new type would round while the run
// waits for its lock: what the run checks is what it copies, so it fails
// with the value as written.
TEST_F(SyncTest, AValueWrittenWhileTheRunWaitsIsCheckedBeforeItIsCopied)
{
    // numeric(10,2) to numeric(10,1) keeps 1.20 as 1.2 and 3.40 as 3.4, so these rows alone pass
    // the check.
    target->exec("CREATE TABLE t (id int, v numeric(10,2)); INSERT INTO t VALUES (1, 1.20), (2, 3.40)");
    reference->exec("CREATE TABLE t (id int, v numeric(10,1))");
    // The snapshot holds the two rows before the writer adds a third.
    SyncOutcome outcome(*target, *reference);
    bool ok = true;
    {
        // The writer holds an uncommitted insert of 1.25. It commits only once WaitForWaiter
        // reports a waiting session, here the sync running in its own thread.
        kelm::test::LockHolder writer(target->name(), "INSERT INTO t VALUES (3, 1.25)");
        std::thread run([&] { ok = sync(); });
        bool waited = writer.WaitForWaiter();
        writer.Commit();
        run.join();
        EXPECT_TRUE(waited);
    }
    EXPECT_FALSE(ok) << protocol();
    // 1.25 in numeric(10,1) would be 1.3, and the refusal names that row's value.
    EXPECT_NE(commander.GetDetailText().find("would store 1.25 as 1.3"), std::string::npos)
        << commander.GetDetailText();
    EXPECT_EQ(Query(*target, "SELECT string_agg(v::text, ',' ORDER BY id) FROM t"), "1.20,3.40,1.25");
    // Row 3 was added after the snapshot, so it is deleted before Check compares the target with
    // it.
    target->exec("DELETE FROM t WHERE id = 3");
    outcome.Check(ok, commander.GetDetailText());
}

// Where two schemas hold a table's name, the refusal names the schema.
TEST_F(SyncTest, ARefusalNamesTheTablesSchema)
{
    const char* tables = "CREATE SCHEMA two; CREATE TABLE t (v numeric(10,2)); CREATE TABLE two.t (v numeric(10,2));";
    // Both schemas' t hold 1.25. Only two.t changes to numeric(10,1) in the reference, which would
    // round it.
    target->exec(std::string(tables) + "INSERT INTO t VALUES (1.25); INSERT INTO two.t VALUES (1.25)");
    reference->exec("CREATE SCHEMA two; CREATE TABLE t (v numeric(10,2)); CREATE TABLE two.t (v numeric(10,1))");
    EXPECT_FALSE(sync());
    EXPECT_NE(commander.GetDetailText().find("two.t"), std::string::npos) << commander.GetDetailText();
}

// Names that would break SQL pasted together (a quote, a backslash,
// Cyrillic) and counters one short of their type's end go through a
// rebuild, a new table and an unchanged table's new counter; rows and
// counters are compared afterwards.
TEST_F(SyncTest, NamesAndValuesThatWouldBreakPastedSqlGoThroughARun)
{
    // Raw strings give schema and table names containing a quote, a backslash and Cyrillic
    // letters, written already quoted.
    const std::string schema = R"("sch'ема\")", table = schema + R"(."it's \ тест")",
                      created = schema + R"(."new's \ таб")", plain = schema + R"(."ser'ial")";
    reference->exec("CREATE SCHEMA " + schema + "; CREATE TABLE " + table +
                    R"( (id bigint GENERATED BY DEFAULT AS IDENTITY, n serial, "ко'л\" text, added int);)"
                    "CREATE TABLE " + created + " (id serial, v text); CREATE TABLE " + plain + " (id serial)");
    target->exec("CREATE SCHEMA " + schema + "; CREATE TABLE " + table +
                 R"( (id bigint GENERATED BY DEFAULT AS IDENTITY, n serial, "ко'л\" text);)"
                 "INSERT INTO " + table + R"( VALUES (9223372036854775806, 2147483646, 'it''s \ ж');)"
                 "CREATE TABLE " + plain + " (id int NOT NULL); INSERT INTO " + plain + " VALUES (2147483646)");

    ASSERT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    EXPECT_TRUE(protocolHasLineStarting("DROP TABLE ___KELMBACK_")) << protocol();
    EXPECT_EQ(Query(*target, "SELECT id || ':' || n || ':' || \"ко'л\\\" FROM " + table),
              R"(9223372036854775806:2147483646:it's \ ж)");
    // The counters go on from the copied rows, each reaching its type's maximum.
    EXPECT_EQ(Query(*target, "INSERT INTO " + table + " DEFAULT VALUES RETURNING id || ':' || n"),
              "9223372036854775807:2147483647");
    // The table only the reference has starts numbering at 1.
    EXPECT_EQ(Query(*target, "INSERT INTO " + created + " (v) VALUES ('x') RETURNING id"), "1");
    // plain keeps its structure and gains a serial default. Its counter continues from 2147483646
    // to the integer maximum.
    EXPECT_EQ(Query(*target, "INSERT INTO " + plain + " DEFAULT VALUES RETURNING id"), "2147483647");
}

// Dorvik killed in the middle of the run's transaction: the server rolls
// it all back, and the next run goes through.
TEST_F(SyncTest, ARunKilledInsideItsTransactionLeavesTheTargetAndRunsAgain)
{
    const char* slow = "CREATE FUNCTION slow_double(a int) RETURNS int IMMUTABLE LANGUAGE plpgsql "
                       "AS $$BEGIN PERFORM pg_sleep(0.01); RETURN a * 2; END$$;";
    reference->exec(std::string(slow) + "CREATE TABLE a (id int PRIMARY KEY, x int);"
                    "CREATE TABLE t (a int, b int GENERATED ALWAYS AS (public.slow_double(a)) STORED, c text)");
    target->exec(std::string(slow) + "CREATE TABLE a (id int PRIMARY KEY); INSERT INTO a VALUES (1);"
                 "CREATE TABLE t (a int, b int); INSERT INTO t SELECT g, g * 2 FROM generate_series(1, 300) g");
    // The snapshot is taken before the child process starts the run.
    SyncOutcome outcome(*target, *reference);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child runs the sync over its own connection and commander. _exit skips the atexit
    // handlers and destructors of the copied test process.
    if (child == 0) {
        auto own = kelm::test::ConnectTrustedServer();
        RunContext context;
        kelm::test::RecordingProgress quiet;
        CCommander runner(context, &quiet);
        runner.Execute(own.get(), "SyncDBs(" + target->name() + ", " + reference->name() + ")");
        _exit(0);
    }
    // Inside the copy, after the keys went and the tables were made.
    bool copying = false;
    // Polls up to 600 times, 50 ms apart, for an active INSERT INTO in the target, leaving out
    // this polling query itself.
    for (int i = 0; i < 600 && !copying; ++i) {
        copying = Query(*target, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                 "state = 'active' AND query LIKE '%INSERT INTO%' AND query NOT LIKE '%pg_stat_activity%'") != "0";
        if (!copying)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child is killed in the middle of the copy, and waitpid collects it.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(copying);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Waits until no other session remains in the target, so that the server has ended the killed
    // run's transaction before the check.
    for (int i = 0; i < 600 && Query(*target, "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                              "current_database() AND pid <> pg_backend_pid()") != "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Judged as a failed run: the target must be exactly what the snapshot holds.
    outcome.Check(false, "killed");

    // The same snapshot then judges a successful run made from the parent.
    EXPECT_TRUE(sync()) << commander.GetDetailText() << "\n" << protocol();
    outcome.Check(true, commander.GetDetailText());
}
