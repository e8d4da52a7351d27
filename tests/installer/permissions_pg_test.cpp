/*
 * Tests the SavePermissions and RestorePermissions commands, run through CCommander, against a
 * live PostgreSQL database. The fixture builds a fresh database with two roles and a fixed set of
 * objects and grants. A save writes each object's grants as one record of a CScriptList file. The
 * tests then drop and re-create objects, or write hand-made record files, and run a restore. They
 * compare catalog snapshots (acl, AllGrants, Fingerprint) and the command's protocol text with
 * what the restore must give. SetUp must run first, since the roles, database, server connection
 * and file path that every helper uses come from it.
 */
#include "installer/commands/commander.h"
#include "installer/commands/scriptlist.h"
#include "installer/common/utils.h"
#include "dmo/tables.h"

#include "tests/installer/pgtestutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace dorvik;
using kelm::test::PgDatabase;
using kelm::test::Query;

namespace {

// Objects that recreate() drops and builds again with default privileges only. The two overloads
// of f share one name, and the test below expects them in a single record. "Mixed Case" checks
// that a quoted name keeps its case through the file.
const char* const kObjects = R"(
    CREATE TABLE t (id int, secret text);
    CREATE VIEW v AS SELECT id FROM t;
    CREATE PROCEDURE p(a int) LANGUAGE sql AS $$ SELECT 1 $$;
    CREATE FUNCTION f(a int) RETURNS int LANGUAGE sql AS $$ SELECT a $$;
    CREATE FUNCTION f(a text) RETURNS text LANGUAGE sql AS $$ SELECT a $$;
    CREATE TABLE "Mixed Case" (id int);
)";

// Each test gets its own database, two roles, a server connection for the commander and a file
// path inside a temporary folder. save() and restore() build the command text from these.
class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        db = std::make_unique<PgDatabase>("perm");
        // Roles are cluster-wide in PostgreSQL, unlike the objects, so their names carry this
        // database's name to keep fixtures from sharing roles.
        r1 = "r1_" + db->name();
        r2 = "r2_" + db->name();
        // Roles are made over the admin connection rather than db, since they do not belong to any
        // one database.
        kelm::test::PgAdminExec("CREATE ROLE \"" + r1 + "\"; CREATE ROLE \"" + r2 + "\"");
        db->exec(kObjects);
        // The grants cover each kind acl() reports: whole-table grants, column grants (UPDATE and
        // SELECT on single columns), a grant option, PUBLIC, a view, a procedure, and a revoke
        // from PUBLIC on f(int) only, so the two overloads of f differ.
        db->exec("GRANT SELECT, INSERT ON t TO \"" + r1 + "\"; GRANT UPDATE (secret), SELECT (id, secret) ON t TO \"" +
                 r2 + "\"; GRANT DELETE ON t TO \"" + r2 + "\" WITH GRANT OPTION; GRANT SELECT ON t TO PUBLIC;"
                 "GRANT SELECT ON v TO \"" + r2 + "\"; GRANT EXECUTE ON PROCEDURE p(int) TO \"" + r1 + "\";"
                 "REVOKE ALL ON FUNCTION f(int) FROM PUBLIC; GRANT EXECUTE ON FUNCTION f(int) TO \"" + r1 + "\";"
                 "GRANT EXECUTE ON FUNCTION f(text) TO \"" + r2 + "\"; GRANT REFERENCES ON \"Mixed Case\" TO \"" +
                 r1 + "\"");
        // The commander runs its commands on this connection, while db is used for the test's own
        // statements and queries.
        server = kelm::test::ConnectTrustedServer();
        file = (dir / "perms.dat").string();
    }
    void TearDown() override
    {
        // The connections are released before the database object.
        server.reset();
        db.reset();
        // r1 stays empty when SetUp ended before the roles were named, and then there are no roles
        // to drop.
        if (!r1.empty())
            kelm::test::PgAdminExec("DROP ROLE IF EXISTS \"" + r1 + "\"; DROP ROLE IF EXISTS \"" + r2 + "\"");
    }
    // Returns every privilege in the public schema as one sorted, newline-joined string. Relation
    // rows read "name:role:priv:grantable", column rows "rel.col:role:priv" and routine rows
    // "name(args):role:priv", for example "f(a integer):r1_x:EXECUTE". The LEFT JOIN finds no role
    // for grantee 0, so coalesce writes PUBLIC. Objects whose ACL is still null yield no rows.
    std::string acl()
    {
        return Query(*db, R"(
            SELECT string_agg(x, E'\n' ORDER BY x) FROM (
              SELECT c.relname || ':' || coalesce(r.rolname, 'PUBLIC') || ':' || a.privilege_type || ':' || a.is_grantable
                FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a LEFT JOIN pg_roles r ON r.oid = a.grantee
                WHERE c.relnamespace = 'public'::regnamespace
              UNION ALL
              SELECT c.relname || '.' || t.attname || ':' || coalesce(r.rolname, 'PUBLIC') || ':' || a.privilege_type
                FROM pg_attribute t JOIN pg_class c ON c.oid = t.attrelid CROSS JOIN LATERAL aclexplode(t.attacl) a
                LEFT JOIN pg_roles r ON r.oid = a.grantee WHERE c.relnamespace = 'public'::regnamespace
              UNION ALL
              SELECT p.proname || '(' || pg_get_function_identity_arguments(p.oid) || '):' ||
                     coalesce(r.rolname, 'PUBLIC') || ':' || a.privilege_type
                FROM pg_proc p CROSS JOIN LATERAL aclexplode(p.proacl) a LEFT JOIN pg_roles r ON r.oid = a.grantee
                WHERE p.pronamespace = 'public'::regnamespace) s(x))");
    }
    // Returns what Execute returns. On failure the reason is read from GetDetailText,
    // GetResultCode and the protocol. The default sets all four save flags.
    bool save(const std::string& flags = "1, 1, 1, 1")
    {
        return commander.Execute(server.get(), "SavePermissions(" + db->name() + ", " + file + ", " + flags + ")");
    }
    // Restore takes six flags. The tests pass them as literal strings, and the arguments are
    // joined by ", " without quoting.
    bool restore(const std::string& flags)
    {
        return commander.Execute(server.get(), "RestorePermissions(" + db->name() + ", " + file + ", " + flags + ")");
    }
    void recreate()
    {
        // v is dropped before t because PostgreSQL refuses to drop a table a view depends on
        // unless CASCADE is given.
        db->exec("DROP VIEW v; DROP TABLE t; DROP TABLE \"Mixed Case\"; DROP PROCEDURE p(int); DROP FUNCTION f(int);"
                 "DROP FUNCTION f(text);");
        db->exec(kObjects);
    }

    // Holds the permissions file. file points into it unless a test reassigns it.
    kelm::test::TempDir dir;
    std::unique_ptr<PgDatabase> db;
    std::string r1, r2, file;
    std::shared_ptr<dmo::SQLServer> server;
    // Records the commander's progress texts. Its onText hook lets a test react to a given line,
    // as the cancel case does.
    kelm::test::RecordingProgress progress;
    // run and progress are declared before commander, so both exist when the commander is built
    // from them.
    RunContext run;
    CCommander commander{run, &progress};
};

} // namespace

TEST_F(PermissionsTest, SavedPermissionsComeBackOnReCreatedObjects)
{
    std::string before = acl();
    // Checks that the baseline holds the f(int) grant, so the later equality shows that the grant
    // really came back.
    ASSERT_NE(before.find("f(a integer):" + r1 + ":EXECUTE"), std::string::npos) << before;
    ASSERT_TRUE(save()) << commander.GetDetailText();
    ASSERT_TRUE(std::filesystem::exists(file));
    recreate();
    // The re-created objects must differ from the baseline, or the equality after the restore
    // would prove nothing.
    ASSERT_NE(acl(), before);
    ASSERT_TRUE(restore("1, 1, 1, 0, 0, 1")) << commander.GetDetailText() << "\n" << commander.GetProtocol().m_strText;
    EXPECT_EQ(acl(), before);
    // This restore's flags leave the file in place. The next test's flags remove it after success.
    EXPECT_TRUE(std::filesystem::exists(file)) << "kept without the delete flag";

    // The file's records: one per object, keyed "schema"."name", the two
    // overloads of f in one record.
    CScriptList list;
    // Load returns 0 on success.
    ASSERT_EQ(list.Load(file), 0);
    // Five records for t, v, p, f and "Mixed Case": both overloads of f share one record.
    EXPECT_EQ(list.GetCount(), 5);
    auto* f = list.Find(4, "\"public\".\"f\"");
    ASSERT_NE(f, nullptr);
    // The REVOKE from PUBLIC comes before the grants, and each statement ends with ";\r\n".
    EXPECT_EQ(f->m_strText, "REVOKE ALL ON FUNCTION \"public\".\"f\"(a integer) FROM PUBLIC;\r\n"
                            "GRANT EXECUTE ON FUNCTION \"public\".\"f\"(a integer) TO \"" + r1 + "\";\r\n"
                            "GRANT EXECUTE ON FUNCTION \"public\".\"f\"(a text) TO \"" + r2 + "\";\r\n");
    auto* t = list.Find(1, "\"public\".\"t\"");
    ASSERT_NE(t, nullptr);
    // rfind with position 0 checks that the record begins with the PUBLIC grant.
    EXPECT_EQ(t->m_strText.rfind("GRANT SELECT ON TABLE \"public\".\"t\" TO PUBLIC;\r\n", 0), 0u) << t->m_strText;
}

TEST_F(PermissionsTest, ObjectsWithoutAnEntryGetEverythingForPublicAndTheFileGoesAfterSuccess)
{
    // Only the first save flag is set, so the file holds table records only.
    ASSERT_TRUE(save("1, 0, 0, 0")) << commander.GetDetailText();
    // newcomer exists only after the save, so the file has no record for it.
    db->exec("CREATE TABLE newcomer (id int)");
    ASSERT_TRUE(restore("1, 0, 0, 1, 1, 0")) << commander.GetDetailText();
    // In aclexplode grantee 0 stands for PUBLIC. The restore expects all five table privileges
    // granted to PUBLIC on an object the file does not mention.
    EXPECT_EQ(Query(*db, "SELECT string_agg(privilege_type, ',' ORDER BY privilege_type) FROM "
                         "aclexplode((SELECT relacl FROM pg_class WHERE relname = 'newcomer')) WHERE grantee = 0"),
              "DELETE,INSERT,REFERENCES,SELECT,UPDATE");
    // With these restore flags the file is removed once the restore succeeded, and the protocol
    // logs the removal.
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::string& text = commander.GetProtocol().m_strText;
    EXPECT_NE(text.find("GRANT SELECT, INSERT, UPDATE, DELETE, REFERENCES ON TABLE \"public\".\"newcomer\" TO PUBLIC"),
              std::string::npos) << text;
    EXPECT_NE(text.find("File " + file + " : successfully removed"), std::string::npos) << text;
}

TEST_F(PermissionsTest, FailuresKeepTheFiles)
{
    // Nothing asked for: no file.
    ASSERT_TRUE(save("0, 0, 0, 0"));
    // A save with every flag off writes no file at all.
    EXPECT_FALSE(std::filesystem::exists(file));

    // A cancelled save leaves the previous file as it was.
    ASSERT_TRUE(save());
    // Keeps the completed file's bytes. The TRUNCATE grant below makes the next save's content
    // differ, so byte equality shows the old file was not written over.
    std::string good = kelm::test::readFile(file);
    db->exec("GRANT TRUNCATE ON t TO \"" + r1 + "\"");
    auto cancel = std::make_shared<CManualEvent>();
    run.SetCancelEvent(cancel);
    // Cancels as soon as the commander reports a line starting "View : ", which comes after the
    // tables have already been read. A save cancelled part way must still leave the earlier file
    // untouched.
    progress.onText = [&](const std::string& text) {
        if (text.rfind("View : ", 0) == 0)
            cancel->Set();
    };
    EXPECT_FALSE(save());
    // 9 is the result code this cancelled save is expected to give.
    EXPECT_EQ(commander.GetResultCode(), 9);
    EXPECT_EQ(kelm::test::readFile(file), good);
    // The event and hook are cleared so the restores below are not cancelled.
    run.SetCancelEvent(nullptr);
    progress.onText = nullptr;

    // A statement that fails: result 15, the line in the protocol, the file kept.
    CScriptList bad;
    auto* item = new TScriptListItem;
    item->m_nKind = 1;
    item->m_strName = "\"public\".\"t\"";
    // PostgreSQL refuses grant options to PUBLIC, so this well-formed record fails on the server.
    // That gives result 15 and an "ERROR  :" line in the protocol.
    item->m_strText = "GRANT SELECT ON TABLE \"public\".\"t\" TO PUBLIC WITH GRANT OPTION;\r\n";
    bad.Add(item);
    bad.Save(file);
    EXPECT_FALSE(restore("1, 0, 0, 1, 0, 0"));
    EXPECT_EQ(commander.GetResultCode(), 15);
    EXPECT_NE(commander.GetProtocol().m_strText.find("ERROR  : GRANT SELECT"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(file));

    // A file of the Windows build (Transact-SQL) is refused unread.
    CScriptList windows;
    auto* old = new TScriptListItem;
    old->m_nKind = 1;
    old->m_strName = "[dbo].[t]";
    // Bracket quoting and a [dbo] schema mark a record as Transact-SQL. The restore rejects the
    // file with result 12 before running anything, and keeps it.
    old->m_strText = "GRANT SELECT ON [dbo].[t] TO [public]";
    windows.Add(old);
    windows.Save(file);
    EXPECT_FALSE(restore("1, 0, 0, 1, 0, 0"));
    EXPECT_EQ(commander.GetResultCode(), 12);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A structure sync drops a column that had grants: the grant on it is
// logged and skipped and the table's other grants come back. A restore
// that fails leaves its file marked, and the rerun's save keeps that file,
// the only record of the grants the failed run took away.
TEST_F(PermissionsTest, AGoneColumnIsSkippedAndAnUnrestoredFileIsNeverSavedOver)
{
    kelm::test::TestRole role3("r3_" + db->name(), {}, db.get(), "DROP TABLE IF EXISTS mm");
    const std::string& r3 = role3.name();
    // The table-level grants on mm other than the owner's own, plus every column grant,
    // space-joined in sorted order.
    auto mmGrants = [&] {
        return Query(*db, "SELECT string_agg(x, ' ' ORDER BY x) FROM (SELECT r.rolname || ':' || a.privilege_type "
                          "FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a JOIN pg_roles r ON r.oid = "
                          "a.grantee WHERE c.oid = 'mm'::regclass AND a.grantee <> c.relowner UNION ALL SELECT "
                          "t.attname || ':' || r.rolname || ':' || a.privilege_type FROM pg_attribute t CROSS JOIN "
                          "LATERAL aclexplode(t.attacl) a JOIN pg_roles r ON r.oid = a.grantee WHERE t.attrelid = "
                          "'mm'::regclass) s(x)");
    };
    const std::string q1 = "\"" + r1 + "\"", q2 = "\"" + r2 + "\"", q3 = "\"" + r3 + "\"";
    // UPDATE names both columns in one statement. The log lines checked below show the restore
    // skipping only the part on gone.
    db->exec("CREATE TABLE mm (id int, keep text, gone text); GRANT SELECT ON mm TO " + q1 +
             "; GRANT UPDATE (keep, gone) ON mm TO " + q2 + "; GRANT INSERT (gone) ON mm TO " + q1);
    std::string expected = mmGrants();
    ASSERT_TRUE(save("1, 0, 0, 0")) << commander.GetDetailText();
    // mm comes back without the gone column, as a structure sync would leave it.
    db->exec("DROP TABLE mm; CREATE TABLE mm (id int, keep text)");
    ASSERT_TRUE(restore("1, 0, 0, 0, 0, 0")) << commander.GetDetailText() << "\n" << commander.GetProtocol().m_strText;
    // Sorted, "keep:..." comes before "r1_...". Both grants that touched gone are missing, and
    // SELECT and UPDATE (keep) are back.
    EXPECT_EQ(mmGrants(), "keep:" + r2 + ":UPDATE " + r1 + ":SELECT") << "before: " << expected;
    std::string text = commander.GetProtocol().m_strText;
    // Each skipped statement is logged, followed by " : " and a reason.
    for (const auto& skipped : {"GRANT INSERT (\"gone\") ON TABLE \"public\".\"mm\" TO " + q1 + " : ",
                                "GRANT UPDATE (\"gone\") ON TABLE \"public\".\"mm\" TO " + q2 + " : "})
        EXPECT_NE(text.find(skipped), std::string::npos) << text;

    // A run fails in its restore: the rerun's save keeps the file.
    db->exec("GRANT SELECT ON mm TO " + q3);
    // The grant to r3 makes this save differ from the first one, so the later byte comparisons can
    // tell the two apart.
    expected = mmGrants();
    ASSERT_TRUE(save("1, 0, 0, 0")) << commander.GetDetailText();
    std::string saved = kelm::test::readFile(file);
    db->exec("DROP TABLE mm; CREATE TABLE mm (id int, keep text)");
    // The server refuses every grant for now.
    db->exec("CREATE FUNCTION refuse_grants() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
             "'no grants now'; END $$; CREATE EVENT TRIGGER refuse_grants ON ddl_command_end WHEN TAG IN ('GRANT') "
             "EXECUTE FUNCTION refuse_grants()");
    // The event trigger fires at the end of every GRANT command and raises, so every grant fails
    // and the restore returns result 15.
    EXPECT_FALSE(restore("1, 0, 0, 0, 0, 0"));
    EXPECT_EQ(commander.GetResultCode(), 15);

    EXPECT_TRUE(save("1, 0, 0, 0")) << commander.GetDetailText();
    // The file the failed restore did not replay stays as it was. The new save goes to file +
    // ".new", and the protocol counts one warning.
    EXPECT_EQ(kelm::test::readFile(file), saved);
    EXPECT_TRUE(std::filesystem::exists(file + ".new"));
    text = commander.GetProtocol().m_strText;
    EXPECT_NE(text.find("File " + file + " : its permissions have not been restored yet; it is kept"),
              std::string::npos) << text;
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 1);

    db->exec("DROP EVENT TRIGGER refuse_grants; DROP FUNCTION refuse_grants()");
    // With the trigger gone, the rerun replays the kept file, which includes the grant to r3.
    ASSERT_TRUE(restore("1, 0, 0, 0, 0, 0")) << commander.GetDetailText() << "\n" << commander.GetProtocol().m_strText;
    EXPECT_EQ(mmGrants(), expected);
    // The save the rerun wrote beside the file goes with the restore.
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
    // Restored: the next save writes the file itself again.
    db->exec("REVOKE ALL ON mm FROM " + q3);
    // r3's grant is revoked first, so a new save written to the file itself must differ from
    // saved.
    ASSERT_TRUE(save("1, 0, 0, 0")) << commander.GetDetailText();
    EXPECT_NE(kelm::test::readFile(file), saved);
}

// On PostgreSQL "Foo" and foo are two tables: each saved name finds its
// own table and no other, a name the file wrote unquoted folds to lower
// case as the server folds it, and a saved table that is gone is logged
// and skipped while the others still get their grants.
TEST_F(PermissionsTest, SavedNamesFindTheirOwnObjectsAndGoneOnesAreSkipped)
{
    // Quoted "Foo" and unquoted foo are two tables. The grant on each goes to a different role, so
    // a mix-up would show in grants("foo").
    db->exec("CREATE TABLE \"Foo\" (id int); CREATE TABLE foo (id int); CREATE TABLE bar (id int);"
             "GRANT SELECT ON \"Foo\" TO \"" + r1 + "\"; GRANT INSERT ON foo TO \"" + r2 + "\"");
    ASSERT_TRUE(save("1, 0, 0, 0")) << commander.GetDetailText();
    db->exec("DROP TABLE \"Foo\"; DROP TABLE foo; CREATE TABLE foo (id int)");
    // Non-owner table grants as comma-joined "role:priv", or "-" when there are none.
    auto grants = [&](const char* table) {
        return Query(*db, std::string("SELECT coalesce(string_agg(r.rolname || ':' || a.privilege_type, ',' "
                                      "ORDER BY r.rolname, a.privilege_type), '-') FROM pg_class c CROSS JOIN "
                                      "LATERAL aclexplode(c.relacl) a JOIN pg_roles r ON r.oid = a.grantee "
                                      "WHERE a.grantee <> c.relowner AND c.oid = '") + table + "'::regclass");
    };
    ASSERT_TRUE(restore("1, 0, 0, 0, 0, 0")) << commander.GetDetailText() << "\n" << commander.GetProtocol().m_strText;
    // foo gets only its own INSERT for r2, not the SELECT saved for "Foo".
    EXPECT_EQ(grants("foo"), r2 + ":INSERT");
    std::string text = commander.GetProtocol().m_strText;
    EXPECT_NE(text.find("Table \"public\".\"Foo\" : not found, its permissions are skipped"), std::string::npos)
        << text;
    // A table that is gone is logged but not counted as a warning.
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 0);

    // Names as a file may hold them.
    CScriptList list;
    // "public.Bar" is unquoted and folds to public.bar, so its SELECT lands on bar.
    // "\"public\".\"BAR\"" and "\"PUBLIC\".foo" keep their case and match no table.
    const struct {
        const char* name;
        std::string statement;
    } records[] = {
        {"public.Bar", "GRANT SELECT ON TABLE public.bar TO \"" + r1 + "\";"},
        {"\"public\".\"BAR\"", "GRANT INSERT ON TABLE public.bar TO \"" + r2 + "\";"},
        {"\"PUBLIC\".foo", "GRANT UPDATE ON TABLE public.foo TO \"" + r1 + "\";"},
    };
    for (const auto& record : records) {
        auto* item = new TScriptListItem;
        item->m_nKind = 1;
        item->m_strName = record.name;
        item->m_strText = record.statement;
        list.Add(item);
    }
    list.Save(file);
    ASSERT_TRUE(restore("1, 0, 0, 0, 0, 0")) << commander.GetDetailText() << "\n" << commander.GetProtocol().m_strText;
    EXPECT_EQ(grants("bar"), r1 + ":SELECT");
    // foo is unchanged, since the UPDATE record named a schema that is not found.
    EXPECT_EQ(grants("foo"), r2 + ":INSERT");
    text = commander.GetProtocol().m_strText;
    EXPECT_NE(text.find("Table \"public\".\"BAR\" : not found"), std::string::npos) << text;
    EXPECT_NE(text.find("Table \"PUBLIC\".\"foo\" : not found"), std::string::npos) << text;
}

// The save reads every table's statements at once: each table must get
// its own grants, column grants included, exactly as scripting it alone
// gives them, and a table dropped since the refresh is left out.
TEST_F(PermissionsTest, AllTablesAtOnceScriptLikeEachAlone)
{
    db->exec("CREATE TABLE u (a int, b int); GRANT INSERT (b) ON u TO \"" + r1 + "\"; GRANT SELECT (a, b) ON u TO \"" +
             r2 + "\"; CREATE TABLE gone (a int); GRANT SELECT ON gone TO \"" + r1 + "\"");
    // Refresh loads the table list. Later statements do not update it, as the drop below shows.
    auto tables = server->GetDatabases()->Item(db->name())->GetTables();
    tables->Refresh();
    auto all = tables->ScriptPermissions();
    // Four tables: t, "Mixed Case", u and gone.
    ASSERT_EQ(all.size(), 4u);
    // Item takes a 1-based index here. Each table's entry from the combined read must equal what
    // scripting that table alone gives.
    for (int i = 1; i <= tables->Count(); ++i) {
        auto table = tables->Item(i);
        const auto& one = all.at(table->Oid());
        EXPECT_EQ(one.qualifiedName, table->QualifiedName());
        EXPECT_FALSE(one.extension);
        EXPECT_EQ(one.script, table->Script(dmo::kScriptPermissions, 16)) << one.qualifiedName;
    }
    // Column grants come out per grant, with each column quoted and listed in one statement.
    EXPECT_EQ(all.at(tables->Item("u")->Oid()).script,
              "GRANT INSERT (\"b\") ON TABLE \"public\".\"u\" TO \"" + r1 + "\";\r\n"
              "GRANT SELECT (\"a\", \"b\") ON TABLE \"public\".\"u\" TO \"" + r2 + "\";\r\n");

    // The oid is taken before the drop. The list is not refreshed, yet the next combined read must
    // leave the dropped table out.
    auto gone = tables->Item("gone")->Oid();
    db->exec("DROP TABLE gone");
    all = tables->ScriptPermissions();
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.count(gone), 0u);
}

namespace {

// Writes `bytes` into `path` as the user nobody, as another local user
// would plant a file in a folder all may write.
void WriteAsNobody(const std::filesystem::path& path, const std::string& bytes)
{
    kelm::test::TempDir source;
    auto from = source.write("bytes", bytes);
    // setpriv switches the real and effective user and group to 65534 and clears supplementary
    // groups. The shell gets the target path as $0 and copies the temporary file into it.
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'cat > \"$0\"' '" +
                          path.string() + "' < '" + from.string() + "'";
    // A non-zero exit, for example when the test lacks the right to switch users, stops the test
    // here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string Bytes(const CScriptList& list)
{
    // Gives a list's exact file bytes by saving into a temporary folder and reading them back.
    kelm::test::TempDir temp;
    list.Save((temp / "list").string());
    return kelm::test::readFile(temp / "list");
}

TScriptListItem* Record(std::int32_t kind, const std::string& name, const std::string& text)
{
    // Builds one record on the heap for CScriptList::Add.
    auto* item = new TScriptListItem;
    item->m_nKind = kind;
    item->m_strName = name;
    item->m_strText = text;
    return item;
}

} // namespace

// Another local user plants a permissions file, with its "not replayed"
// marker, where the kit keeps it: nothing in it runs, the restore says why,
// and the run's own save replaces it with a file only this user may read
// or write, in a folder all may write and in one with the sticky bit.
TEST_F(PermissionsTest, APermissionsFileAnotherUserWroteIsNeverRun)
{
    kelm::test::TestRole evil("evil_" + db->name());
    // Reads evil's rolsuper on the postgres database; "f" means the planted ALTER ROLE did not
    // run.
    auto superuser = [&] {
        return kelm::test::QueryOn("postgres", "SELECT rolsuper FROM pg_roles WHERE rolname = '" + evil.name() + "'");
    };
    CScriptList planted;
    // A record for t that would make evil a superuser if replayed.
    planted.Add(Record(1, "\"public\".\"t\"", "GRANT SELECT ON TABLE \"public\".\"t\" TO PUBLIC;\r\nALTER ROLE " +
                                                  evil.quoted() + " SUPERUSER;\r\n"));
    const std::string plantedBytes = Bytes(planted);
    // The test folder itself is 0755. Only the subfolders below are open to every user, one of
    // them with the sticky bit (01777).
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    for (bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky folder" : "folder all may write");
        auto shared = dir / (sticky ? "sticky" : "shared");
        std::filesystem::create_directory(shared);
        std::filesystem::permissions(shared, std::filesystem::perms(sticky ? 01777 : 0777));
        file = (shared / "perms.dat").string();
        WriteAsNobody(file, plantedBytes);
        // An empty ".unreplayed" file beside the planted one, also owned by the other user.
        WriteAsNobody(file + ".unreplayed", "");

        const auto before = kelm::test::Fingerprint(*db);
        // The restore succeeds but refuses the file with one warning: roles and grants are
        // unchanged, and the file stays where it is.
        ASSERT_TRUE(restore("1, 1, 1, 1, 1, 1")) << commander.GetDetailText();
        std::string text = commander.GetProtocol().m_strText;
        EXPECT_NE(text.find("File " + file + " : it belongs to another user (uid 65534); it is not used and no "
                            "permission is restored"), std::string::npos) << text;
        EXPECT_EQ(commander.GetProtocol().m_nWarnings, 1);
        EXPECT_EQ(superuser(), "f");
        EXPECT_EQ(kelm::test::Fingerprint(*db), before);
        EXPECT_TRUE(std::filesystem::exists(file)) << "another user's file is left alone";

        ASSERT_TRUE(save()) << commander.GetDetailText();
        text = commander.GetProtocol().m_strText;
        EXPECT_NE(text.find("File " + file + " : it belongs to another user (uid 65534); it is not used"),
                  std::string::npos) << text;
        // The foreign file is not handled like an unreplayed one: no ".new" file is written beside
        // it.
        EXPECT_EQ(text.find(".new"), std::string::npos) << text;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The save must leave a file owned by the effective user, with mode 0600.
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        recreate();
        // Replaying that file after recreate() must give back the state from before.
        ASSERT_TRUE(restore("1, 1, 1, 0, 0, 1")) << commander.GetDetailText() << commander.GetProtocol().m_strText;
        EXPECT_EQ(kelm::test::Fingerprint(*db), before);
        EXPECT_EQ(superuser(), "f");

        // This user's own file, once others may write it, is not used either.
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        // The own file was just made writable by others (0666), so this restore must refuse it and
        // leave the bare objects as they are.
        recreate();
        const auto bare = kelm::test::Fingerprint(*db);
        ASSERT_TRUE(restore("1, 1, 1, 0, 1, 1"));
        EXPECT_NE(commander.GetProtocol().m_strText.find("others may write it"), std::string::npos);
        EXPECT_EQ(kelm::test::Fingerprint(*db), bare);
    }
}

// This user's own file holds statements that are not a GRANT or REVOKE on
// their object: that object's record is not replayed and the log says
// why; the other records are.
TEST_F(PermissionsTest, OnlyGrantsAndRevokesOnTheirOwnObjectAreReplayed)
{
    kelm::test::TestRole evil("evil_" + db->name());
    const std::string q1 = "\"" + r1 + "\"";
    CScriptList list;
    // The first statement is a valid grant on t, but the ALTER ROLE in the same record makes the
    // whole record refused, so t gets no r1 grant.
    list.Add(Record(1, "\"public\".\"t\"", "GRANT SELECT ON TABLE \"public\".\"t\" TO " + q1 + ";\r\nALTER ROLE " +
                                               evil.quoted() + " SUPERUSER;\r\n"));
    // The record is keyed to "Mixed Case" but grants on t, which counts as "on another object".
    list.Add(Record(1, "\"public\".\"Mixed Case\"", "GRANT ALL ON TABLE \"public\".\"t\" TO " + evil.quoted() + ";\r\n"));
    // A role membership grant filed under view v: it is not a grant on v, so pg_has_role must stay
    // false.
    list.Add(Record(2, "\"public\".\"v\"", "GRANT " + evil.quoted() + " TO " + q1 + ";\r\n"));
    // A valid record, so the f(int) grant is expected to appear.
    list.Add(Record(4, "\"public\".\"f\"", "GRANT EXECUTE ON FUNCTION \"public\".\"f\"(a integer) TO " + q1 +
                                               ";\r\n"));
    recreate();
    db->exec("REVOKE ALL ON FUNCTION f(int) FROM PUBLIC");
    list.Save(file);
    ASSERT_TRUE(restore("1, 1, 1, 0, 0, 1")) << commander.GetDetailText() << commander.GetProtocol().m_strText;
    EXPECT_EQ(kelm::test::QueryOn("postgres", "SELECT rolsuper FROM pg_roles WHERE rolname = '" + evil.name() + "'"),
              "f");
    EXPECT_EQ(Query(*db, "SELECT pg_has_role('" + r1 + "', '" + evil.name() + "', 'MEMBER')"), "f");
    EXPECT_EQ(acl().find(evil.name()), std::string::npos) << acl();
    EXPECT_EQ(acl().find("t:" + r1), std::string::npos) << acl();
    EXPECT_NE(acl().find("f(a integer):" + r1 + ":EXECUTE"), std::string::npos) << acl();
    const std::string text = commander.GetProtocol().m_strText;
    for (const std::string& line :
         {"Table \"public\".\"t\" : its saved permissions are not replayed, a statement is not a GRANT or REVOKE on "
          "it: ALTER ROLE " + evil.quoted() + " SUPERUSER : not a GRANT or REVOKE",
          "Table \"public\".\"Mixed Case\" : its saved permissions are not replayed, a statement is not a GRANT or "
          "REVOKE on it: GRANT ALL ON TABLE \"public\".\"t\" TO " + evil.quoted() + " : on another object",
          std::string("View \"public\".\"v\" : its saved permissions are not replayed")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // One warning for each refused record (t, "Mixed Case" and v).
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 3);
}

// Between save and restore a column (the first of its grant), a function
// overload and a role with grants are gone: their grants are logged and
// skipped, and every other grant comes back, the later objects' too. A
// grant another role made is made by that role again; where it can no
// longer make it, the owner makes it and the log says so.
TEST_F(PermissionsTest, GonePartsAreSkippedAndGrantorsKept)
{
    // grantor will hold SELECT on zz with grant option and pass it on to r2.
    kelm::test::TestRole grantor("g_" + db->name(), {}, db.get(), "DROP TABLE IF EXISTS cg; DROP TABLE IF EXISTS zz");
    kelm::test::TestRole gone("gone_" + db->name());
    const std::string q1 = "\"" + r1 + "\"", q2 = "\"" + r2 + "\"";
    const std::string objects = "CREATE TABLE cg (gone int, keep int, other int); CREATE TABLE zz (id int);";
    // cg's gone column comes first in the UPDATE grant. gone gets a table grant and an f(text)
    // grant, and zz's grant to r2 is made under SET ROLE, so grantor is its recorded grantor.
    db->exec(objects + "GRANT UPDATE (gone, keep) ON cg TO " + q1 + "; GRANT SELECT ON cg TO " + gone.quoted() +
             "; GRANT INSERT ON cg TO " + q2 + "; GRANT SELECT ON zz TO " + grantor.quoted() +
             " WITH GRANT OPTION; GRANT EXECUTE ON FUNCTION f(text) TO " + gone.quoted() +
             "; SET ROLE " + grantor.quoted() + "; GRANT SELECT ON zz TO " + q2 + "; RESET ROLE");
    ASSERT_TRUE(save()) << commander.GetDetailText();
    const std::string saved = kelm::test::readFile(file);
    // The saved record keeps the grantor with GRANTED BY.
    EXPECT_NE(saved.find("GRANT SELECT ON TABLE \"public\".\"zz\" TO " + q2 + " GRANTED BY " + grantor.quoted()),
              std::string::npos);

    // The state the restore must give, made by hand.
    auto rebuild = [&] {
        // Drops everything and builds the objects again without f(text) and without cg's gone
        // column, with default privileges.
        db->exec("DROP VIEW v; DROP TABLE t, \"Mixed Case\", cg, zz; DROP PROCEDURE p(int); DROP FUNCTION f(int);"
                 "DROP FUNCTION IF EXISTS f(text);" + std::string(kObjects) + "DROP FUNCTION f(text);"
                 "CREATE TABLE cg (keep int, other int); CREATE TABLE zz (id int)");
    };
    rebuild();
    // The role can only be dropped after rebuild() removed the objects it held grants on.
    // PostgreSQL refuses to drop a role that still has privileges.
    kelm::test::PgAdminExec("DROP ROLE " + gone.quoted());
    // The grants the restore must give, written by hand: the saved ones minus those on gone,
    // f(text) and the dropped role.
    const std::string grants = "GRANT SELECT, INSERT ON t TO " + q1 + "; GRANT UPDATE (secret), SELECT (id, secret) ON "
                               "t TO " + q2 + "; GRANT DELETE ON t TO " + q2 + " WITH GRANT OPTION; GRANT SELECT ON t "
                               "TO PUBLIC; GRANT SELECT ON v TO " + q2 + "; GRANT EXECUTE ON PROCEDURE p(int) TO " + q1 +
                               "; REVOKE ALL ON FUNCTION f(int) FROM PUBLIC; GRANT EXECUTE ON FUNCTION f(int) TO " + q1 +
                               "; GRANT REFERENCES ON \"Mixed Case\" TO " + q1 + "; GRANT UPDATE (keep) ON cg TO " + q1 +
                               "; GRANT INSERT ON cg TO " + q2 + "; GRANT SELECT ON zz TO " + grantor.quoted() +
                               " WITH GRANT OPTION; ";
    db->exec(grants + "SET ROLE " + grantor.quoted() + "; GRANT SELECT ON zz TO " + q2 + "; RESET ROLE");
    const auto expected = kelm::test::Fingerprint(*db);

    // Clears the hand-made grants so the restore starts from bare objects.
    rebuild();
    ASSERT_TRUE(restore("1, 1, 1, 0, 0, 1")) << commander.GetDetailText() << "\n" << commander.GetProtocol().m_strText;
    EXPECT_EQ(kelm::test::Fingerprint(*db), expected);
    std::string text = commander.GetProtocol().m_strText;
    for (const std::string& skipped :
         {"GRANT UPDATE (\"gone\") ON TABLE \"public\".\"cg\" TO " + q1 + " : ",
          "GRANT SELECT ON TABLE \"public\".\"cg\" TO " + gone.quoted() + " : ",
          "GRANT EXECUTE ON FUNCTION \"public\".\"f\"(a text) TO " + gone.quoted() + " : "})
        EXPECT_NE(text.find(skipped), std::string::npos) << skipped << "\n" << text;
    // The three skipped grants are logged, but none counts as a warning.
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 0) << text;

    // The grantor has lost its grant option: the owner grants in its place.
    rebuild();
    // Reloads the saved records and cuts zz's record down to the GRANTED BY statement, so grantor
    // no longer gets its grant option first.
    CScriptList list;
    ASSERT_EQ(list.Load(file), 0);
    auto* zz = list.Find(1, "\"public\".\"zz\"");
    ASSERT_NE(zz, nullptr);
    zz->m_strText = "GRANT SELECT ON TABLE \"public\".\"zz\" TO " + q2 + " GRANTED BY " + grantor.quoted() + ";\r\n";
    list.Save(file);
    ASSERT_TRUE(restore("1, 0, 0, 0, 0, 0")) << commander.GetDetailText() << "\n" << commander.GetProtocol().m_strText;
    // The filter a.grantee <> a.grantor drops the owner's own entries. r2's SELECT must show the
    // connecting user, who owns zz, as its grantor.
    EXPECT_EQ(Query(*db, "SELECT string_agg(g.rolname || '=' || a.privilege_type || '/' || gr.rolname, ',') FROM "
                         "aclexplode((SELECT relacl FROM pg_class WHERE oid = 'zz'::regclass)) a JOIN pg_roles g ON "
                         "g.oid = a.grantee JOIN pg_roles gr ON gr.oid = a.grantor WHERE a.grantee <> a.grantor"),
              r2 + "=SELECT/" + kelm::test::QueryOn("postgres", "SELECT current_user"));
    text = commander.GetProtocol().m_strText;
    EXPECT_NE(text.find("GRANT SELECT ON TABLE \"public\".\"zz\" TO " + q2 + " GRANTED BY " + grantor.quoted() +
                        " : " + grantor.name() + " cannot make this grant now; it is made by the object's owner instead"),
              std::string::npos) << text;
}

namespace {

// Every grant the database holds, on relations, columns, routines, schemas
// and the database itself, with its grantor.
std::string AllGrants(const PgDatabase& db)
{
    // Raw ACL text for relations, columns, routines, schemas and the database, with grantors,
    // outside system schemas. Sorting by the "C" collation keeps the order stable whatever the
    // database locale.
    return Query(db, R"(
        SELECT string_agg(x, E'\n' ORDER BY x COLLATE "C") FROM (
          SELECT 'relation ' || c.oid::regclass::text || ' ' || coalesce(c.relacl::text, '-')
            FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
            WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\_%'
          UNION ALL
          SELECT 'column ' || a.attrelid::regclass::text || '.' || quote_ident(a.attname) || ' ' || a.attacl::text
            FROM pg_attribute a WHERE a.attacl IS NOT NULL
          UNION ALL
          SELECT 'routine ' || p.oid::regprocedure::text || ' ' || coalesce(p.proacl::text, '-')
            FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
            WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\_%'
          UNION ALL
          SELECT 'schema ' || quote_ident(nspname) || ' ' || coalesce(nspacl::text, '-') FROM pg_namespace
          UNION ALL
          SELECT 'database ' || coalesce(datacl::text, '-') FROM pg_database WHERE datname = current_database()
        ) s(x))");
}

// The attributes and memberships of the roles whose names end with `tail`.
std::string RolesEndingWith(const PgDatabase& db, const std::string& tail)
{
    // One line of attributes per matching role, plus one "member in role" line per membership that
    // involves such a role.
    return Query(db, "SELECT string_agg(x, E'\\n' ORDER BY x COLLATE \"C\") FROM ("
                     "SELECT format('%s %s %s %s %s %s %s', rolname, rolsuper, rolcreaterole, rolcreatedb, "
                     "rolcanlogin, rolreplication, rolbypassrls) FROM pg_roles WHERE rolname LIKE '%" + tail + "' "
                     "UNION ALL SELECT m.rolname || ' in ' || r.rolname FROM pg_auth_members a "
                     "JOIN pg_roles r ON r.oid = a.roleid JOIN pg_roles m ON m.oid = a.member "
                     "WHERE r.rolname LIKE '%" + tail + "' OR m.rolname LIKE '%" + tail + "') s(x)");
}

} // namespace

// A record edited by hand or by another program is either refused whole,
// every grant and every role staying as they were, or replayed exactly as
// its fields say, however the server would have read its text: a comment
// that a lone CR ends, a second statement, a grant on another object in
// its middle, control characters, literals, clauses of another kind.
TEST_F(PermissionsTest, EditedRecordsAreRefusedOrReplayedExactly)
{
    // evil's owned objects are dropped before the role goes.
    kelm::test::TestRole evil("evil_" + db->name(), {}, db.get(), "DROP OWNED BY \"evil_" + db->name() + "\"");
    const std::string q1 = "\"" + r1 + "\"", q2 = "\"" + r2 + "\"", e = evil.quoted();
    const std::string t = "GRANT SELECT ON TABLE \"public\".\"t\" TO ";
    const std::string other = "CREATE TABLE other (id int)";
    // expected holds the grants to run by hand. Empty means the record must be refused whole.
    struct Case {
        const char* what;
        std::int32_t kind;
        std::string name, record;
        std::string expected; // the grants by hand; empty: refused
    } cases[] = {
        {"a comment a lone CR ends, hiding ALTER ROLE", 1, "\"public\".\"t\"",
         t + "--\r" + q1 + "; ALTER ROLE " + e + " SUPERUSER; " + t + "\n" + q1 + ";\r\n", ""},
        {"a comment a lone CR ends, hiding a grant on another table", 1, "\"public\".\"t\"",
         t + "--\r" + q1 + "; GRANT ALL ON TABLE \"public\".\"other\" TO PUBLIC; " + t + "\n" + q1 + ";\r\n", ""},
        {"a second statement of another kind", 1, "\"public\".\"t\"",
         t + q1 + ";\r\nALTER ROLE " + e + " SUPERUSER;\r\n", ""},
        {"a grant to PUBLIC on another table in the middle", 1, "\"public\".\"t\"",
         t + q1 + ";\r\nGRANT ALL ON TABLE \"public\".\"other\" TO PUBLIC;\r\n" + t + q2 + ";\r\n", ""},
        {"a block comment", 1, "\"public\".\"t\"", t + q1 + " /* kept */;\r\n", ""},
        {"a NUL after the statement", 1, "\"public\".\"t\"",
         t + q1 + ";" + std::string(1, '\0') + "ALTER ROLE " + e + " SUPERUSER;", ""},
        {"a form feed between words", 1, "\"public\".\"t\"", "GRANT SELECT ON TABLE \"public\".\"t\"\fTO " + q1, ""},
        {"a tab between words", 1, "\"public\".\"t\"", "GRANT SELECT ON TABLE \"public\".\"t\"\tTO " + q1, ""},
        {"a dollar-quoted text", 1, "\"public\".\"t\"",
         t + q1 + " $q$; ALTER ROLE " + e + " SUPERUSER; $q$;", ""},
        {"an escape string", 1, "\"public\".\"t\"", t + q1 + " E'\\'; ALTER ROLE " + e + " SUPERUSER; --';", ""},
        {"a role's option", 1, "\"public\".\"t\"", t + q1 + " WITH ADMIN OPTION;", ""},
        {"the function's record granting on another function", 4, "\"public\".\"f\"",
         "GRANT EXECUTE ON FUNCTION \"public\".\"f\"(text) TO " + q1 + ";\r\nGRANT EXECUTE ON FUNCTION "
         "\"public\".\"pg_sleep\"(double precision) TO " + e + ";", ""},
        // Written by hand, read as the server reads it.
        {"unquoted names, ALL PRIVILEGES, GROUP", 1, "\"public\".\"t\"",
         "grant all privileges on public.T to PUBLIC, group " + q1 + "\r\n", "GRANT ALL ON t TO PUBLIC, " + q1},
        {"a revoke of a grant option", 1, "\"public\".\"t\"",
         "GRANT SELECT, INSERT ON TABLE \"public\".\"t\" TO " + q1 + " WITH GRANT OPTION;\nREVOKE GRANT OPTION FOR "
         "INSERT ON public.t FROM " + q1 + " CASCADE;",
         "GRANT SELECT ON t TO " + q1 + " WITH GRANT OPTION; GRANT INSERT ON t TO " + q1},
        {"a routine's arguments in any spelling", 4, "\"public\".\"f\"",
         "REVOKE ALL ON FUNCTION \"public\".\"f\"(A  INTEGER) FROM PUBLIC;\r\nGRANT EXECUTE ON ROUTINE public.F(a TEXT) "
         "TO " + q2 + ";\r\n",
         "REVOKE ALL ON FUNCTION f(int) FROM PUBLIC; GRANT EXECUTE ON FUNCTION f(text) TO " + q2},
    };
    // Gives the same bare starting state before each case, including an "other" table that several
    // records try to grant on.
    auto bare = [&] {
        db->exec("DROP TABLE IF EXISTS other");
        recreate();
        db->exec(other);
    };
    // The role attributes and memberships must be the same after every case.
    const std::string roles = RolesEndingWith(*db, db->name());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bare();
        std::string want = AllGrants(*db);
        // The wanted grants come from running expected on bare objects and then resetting them.
        // This way a replayed record must match the server's own reading of the hand-written
        // statements exactly.
        if (!c.expected.empty()) {
            db->exec(c.expected);
            want = AllGrants(*db);
            bare();
        }
        CScriptList list;
        list.Add(Record(c.kind, c.name, c.record));
        list.Save(file);
        // The restore returns true even when it refuses the record, so success is judged by the
        // grants, the roles and the log.
        ASSERT_TRUE(restore("1, 1, 1, 0, 0, 1")) << commander.GetDetailText() << commander.GetProtocol().m_strText;
        EXPECT_EQ(AllGrants(*db), want);
        EXPECT_EQ(RolesEndingWith(*db, db->name()), roles);
        const std::string text = commander.GetProtocol().m_strText;
        // Kind 1 records are logged as "Table " and the others here as "User Defined Function ",
        // followed by the saved name.
        const bool refused = text.find(std::string(c.kind == 1 ? "Table " : "User Defined Function ") + c.name +
                                       " : its saved permissions are not replayed") != std::string::npos;
        EXPECT_EQ(refused, c.expected.empty()) << text;
        // A refused record counts exactly one warning, and a replayed one none.
        EXPECT_EQ(commander.GetProtocol().m_nWarnings, c.expected.empty() ? 1 : 0) << text;
        // The log shows a refused record's control characters by their codes.
        EXPECT_EQ(text.find_first_of(std::string("\f") + '\0'), std::string::npos) << text;
    }
}

// Names of every case, with quotes, blanks, a tab and letters beyond ASCII,
// in a schema of such a name, and a grant another such role made: a save
// and a replay give every grant back as it was.
TEST_F(PermissionsTest, OddNamesRoundTrip)
{
    // A role name with a space, embedded double quotes, a tab and multibyte bytes.
    const std::string oddName = "Odd \"R\xC3\xB4le\"\t\xD0\x96_" + db->name();
    // dmo::QuoteIdent quotes the name for the cleanup statement.
    kelm::test::TestRole odd(oddName, {}, db.get(), "DROP OWNED BY " + dmo::QuoteIdent(oddName));
    const std::string q2 = "\"" + r2 + "\"";
    // The schema's name is Odd "Sch": each quote inside is written doubled within the quoted
    // identifier.
    const std::string schema = "\"Odd \"\"Sch\"\"\"", table = schema + ".\"Tab Le\"";
    const std::string objects = "CREATE TABLE " + table + " (\"Col \"\"X\"\"\" int, plain int, \"UPPER\" int);"
                                "CREATE FUNCTION " + schema + ".\"Fn\"(\"Arg One\" int, b \"Odd \"\"Sch\"\"\".\"T y\") "
                                "RETURNS int LANGUAGE sql AS $$ SELECT 1 $$;";
    // USAGE on the schema lets the odd role look up the table by its qualified name under SET ROLE
    // below.
    db->exec("CREATE SCHEMA " + schema + "; CREATE TYPE " + schema + ".\"T y\" AS (a int); GRANT USAGE ON SCHEMA " +
             schema + " TO " + odd.quoted() + ";" + objects);
    // Column grants on a quoted and an uppercase column, grant options, a PUBLIC column grant, a
    // revoke on a routine whose argument type lives in the odd schema, and a grant the odd role
    // makes itself.
    const std::string grants =
        "GRANT SELECT, UPDATE (\"Col \"\"X\"\"\", \"UPPER\") ON " + table + " TO " + odd.quoted() +
        " WITH GRANT OPTION; GRANT INSERT (plain) ON " + table + " TO PUBLIC; GRANT TRIGGER ON " + table + " TO " +
        odd.quoted() + " WITH GRANT OPTION; REVOKE ALL ON FUNCTION " + schema + ".\"Fn\"(int, " + schema +
        ".\"T y\") FROM PUBLIC; GRANT EXECUTE ON FUNCTION " + schema + ".\"Fn\"(int, " + schema + ".\"T y\") TO " +
        odd.quoted() + "; SET ROLE " + odd.quoted() + "; GRANT SELECT, UPDATE (\"UPPER\") ON " + table + " TO " + q2 +
        "; RESET ROLE";
    db->exec(grants);
    const std::string before = AllGrants(*db);
    ASSERT_TRUE(save()) << commander.GetDetailText();
    // DROP FUNCTION without arguments works here because only one function has that name. The
    // objects come back with default privileges only.
    db->exec("DROP TABLE " + table + "; DROP FUNCTION " + schema + ".\"Fn\"; " + objects);
    ASSERT_NE(AllGrants(*db), before);
    ASSERT_TRUE(restore("1, 1, 1, 0, 0, 1")) << commander.GetDetailText() << commander.GetProtocol().m_strText;
    EXPECT_EQ(AllGrants(*db), before);
    // A clean round trip logs no warning.
    EXPECT_EQ(commander.GetProtocol().m_nWarnings, 0) << commander.GetProtocol().m_strText;
}
