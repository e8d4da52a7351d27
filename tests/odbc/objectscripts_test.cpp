// Script skeletons of tree objects: the texts for SQL Server style names,
// then the same commands against real objects on PostgreSQL and SQLite,
// run where the engine can run them.
#include "odbc/trees/core/objectscripts.h"

#include "tests/odbc/enginedb.h"

#include <gtest/gtest.h>


using namespace kelm::test;

namespace {

// Two columns whose names and types the Select, Insert and Update cases below expect to see in
// their texts, in this order.
const std::vector<ScriptColumn> kOrders = {{"id", "int", 0, 4, 10}, {"note", "varchar", 0, 12, 50}};

// Each case builds a skeleton from SQL Server style names and compares the whole text. The cases
// also cover a missing owner, an empty column list and a node kind that cannot be executed.
TEST(ObjectScripts, SkeletonTextsOnServerStyleNames)
{
    const DbEngine ss = DbEngine::SqlServer;
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The expected text turns the @RETURN_VALUE row into DECLARE @RC, passes @a plainly and marks
    // @b OUTPUT, giving @b its size as varchar(10).
    const std::vector<ScriptColumn> procedure = {
        {"@RETURN_VALUE", "int", 5, 4, 10}, {"@a", "int", 1, 4, 10}, {"@b", "varchar", 4, 12, 10}};
    // Of these five rows, only @x and @s reach the function's SELECT, with @s shown as
    // nvarchar(20). The return value, @o and the unnamed row are left out.
    const std::vector<ScriptColumn> function = {{"@RETURN_VALUE", "int", 5, 4, 10},
                                                {"@x", "int", 1, 4, 10},
                                                {"@s", "nvarchar", 2, -9, 20},
                                                {"@o", "int", 4, 4, 10},
                                                {"", "char", 3, 1, 5}};
    // The expected texts pin the spacing exactly: two spaces after UPDATE, none around VALUES, and
    // the Shop..Orders double dot that Select keeps for a missing owner, where Insert writes
    // Shop.Orders.
    const Case cases[] = {
        {"select", SelectScript(ss, "Shop", "dbo.Orders", kOrders), "SELECT id, note FROM Shop.dbo.Orders"},
        {"select without columns", SelectScript(ss, "Shop", "dbo.Orders", {}), "SELECT * FROM Shop.dbo.Orders"},
        {"select without owner", SelectScript(ss, "Shop", "Orders", kOrders), "SELECT id, note FROM Shop..Orders"},
        {"insert", InsertScript(ss, "Shop", "dbo.Orders", kOrders),
         "INSERT INTO Shop.dbo.Orders(id, note)VALUES(<id,int>, <note,varchar>)"},
        {"insert without owner", InsertScript(ss, "Shop", "Orders", kOrders),
         "INSERT INTO Shop.Orders(id, note)VALUES(<id,int>, <note,varchar>)"},
        {"insert without columns", InsertScript(ss, "Shop", "dbo.Orders", {}), ""},
        {"update", UpdateScript(ss, "Shop", "dbo.Orders", kOrders),
         "UPDATE  Shop.dbo.Orders SET id=<id,int>, note=<note,varchar> WHERE <Search conditions,,>"},
        {"update without columns", UpdateScript(ss, "Shop", "dbo.Orders", {}), ""},
        {"delete", DeleteScript(ss, "Shop", "dbo.Orders"), "DELETE FROM Shop.dbo.Orders WHERE <Search conditions,,>"},
        {"procedure", ExecuteScript(ss, "Shop", "dbo.p", kNodeProcedure, procedure),
         "DECLARE @RC int\nDECLARE @a int\nDECLARE @b varchar(10)\n-- Set parameter values\nEXEC @RC = Shop.dbo.p @a, "
         "@b OUTPUT"},
        {"procedure without parameters", ExecuteScript(ss, "Shop", "dbo.p", kNodeProcedure, {}),
         "DECLARE @RC int\n\n-- Set parameter values\nEXEC @RC = Shop.dbo.p "},
        {"function", ExecuteScript(ss, "Shop", "dbo.f", kNodeFunction, function),
         "SELECT Shop.dbo.f(<@x,int>, <@s,nvarchar(20)>)"},
        {"execute on a table", ExecuteScript(ss, "Shop", "dbo.Orders", kNodeTable, function), ""},
        // PostgreSQL: bare names where they fold to themselves, quoted otherwise.
        {"postgres names",
         SelectScript(DbEngine::PostgreSql, "shop", "Sales.order",
                      {{"id", "int4"}, {"Note", "text"}, {"user", "text"}, {"2nd", "int4"}, {"a_$1", "int4"}, {"Имя", "text"}}),
         "SELECT id, \"Note\", \"user\", \"2nd\", a_$1, Имя FROM shop.\"Sales\".\"order\""},
        {"postgres procedure", ExecuteScript(DbEngine::PostgreSql, "shop", "public.p", kNodeProcedure, procedure),
         "CALL shop.public.p(<@a,int>, <@b,varchar(10)>)"},
        {"sqlite names", InsertScript(DbEngine::Sqlite, "main", "Orders", {{"Id", "INTEGER"}, {"my col", "TEXT"}}),
         "INSERT INTO main.Orders(Id, \"my col\")VALUES(<Id,INTEGER>, <my col,TEXT>)"},
    };
    // EXPECT_EQ lets every case run after a mismatch, and the what text names the one that failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
}

// Each case gives a node kind, its text and its children's texts, and checks what DragTextOf
// yields for a drag.
TEST(ObjectScripts, DragTexts)
{
    struct Case {
        int kind;
        std::string text;
        std::vector<std::string> children;
        std::string expected;
    };
    // The cases show the cuts: the closed Columns folder joins each child's leading name with a
    // trailing space ("a , b "), and an empty folder gives nothing. The open folder ignores its
    // child and cuts its own text to "User". Other names stop at a space, semicolon, tab or comma.
    const Case cases[] = {
        {kNodeFolder, "Columns", {"a (int,NULL)", "b (varchar(10),NOT NULL)"}, "a , b "},
        {kNodeFolder, "Parameters", {}, ""},
        {kNodeFolderOpen, "User Tables", {"x"}, "User"},
        {kNodeTable, "dbo.Orders", {}, "dbo.Orders"},
        {kNodeColumn, "id (int,NOT NULL)", {}, "id"},
        {kNodeConstraint, "public.orders_pkey (primary key)", {}, "public.orders_pkey"},
        {kNodeProcedure, "dbo.p;1", {}, "dbo.p"},
        {kNodeIndex, "ix\tname", {}, "ix"},
        {kNodeDataType, "a,b{c", {}, "a"},
        {kNodeOwner, "", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragTextOf(c.kind, c.text, c.children), c.expected) << c.text;
}

// The fixture opens an engine database named scripts. Its bool parameter chooses PostgreSQL when
// true and SQLite when false, as the instantiation's names show.
class ObjectScriptsDb : public OpenedEngineTest {
protected:
    ObjectScriptsDb() : OpenedEngineTest("scripts") {}
};

// Placeholders <name,type> replaced by `value`, as a user fills them in.
std::string Filled(const std::string& script, const std::string& value = "NULL")
{
    std::string out;
    // The script is scanned once. Each '<' that has a later '>' is replaced, brackets and all, by
    // value, so "WHERE <Search conditions,,>" with "id = 1" becomes "WHERE id = 1". A '<' with no
    // '>' after it is copied as it is.
    for (std::size_t i = 0; i < script.size(); ++i) {
        std::size_t close = script[i] == '<' ? script.find('>', i) : std::string::npos;
        if (close == std::string::npos) {
            out += script[i];
        } else {
            out += value;
            // Jumping to the '>' lets the loop's ++i step past it.
            i = close;
        }
    }
    return out;
}

// Scripts are built from the catalog's data for real objects, and those that can run are executed
// with their placeholders filled.
TEST_P(ObjectScriptsDb, ScriptsOfRealObjects)
{
    bool pg = GetParam();
    std::string d = db.GetDatabaseName();
    // Every expected text starts with this name, so an empty one would make all the comparisons
    // meaningless.
    ASSERT_FALSE(d.empty());
    if (pg) {
        EXPECT_EQ(d, engine->pgDatabase().name());
        db.ExecuteSQL("CREATE SCHEMA sales");
        // The quoted mixed-case "Amount" column checks that quoting carries over from the catalog
        // into every script.
        db.ExecuteSQL("CREATE TABLE sales.orders (id integer PRIMARY KEY, note varchar(20), \"Amount\" numeric(10,2))");
        db.ExecuteSQL("INSERT INTO sales.orders VALUES (1, 'Щи', 2.5)");
        db.ExecuteSQL("CREATE PROCEDURE sales.book(a integer, INOUT b varchar) LANGUAGE sql AS $$ SELECT 'x' $$");
        db.ExecuteSQL("CREATE FUNCTION sales.twice(x integer, s text) RETURNS integer LANGUAGE sql AS $$ SELECT 2 * x $$");
        std::string table = "sales.orders";
        std::string select = BuildObjectScript(db, ID_TREEDB_SCRIPT_SELECT, kNodeTable, table);
        EXPECT_EQ(select, "SELECT id, note, \"Amount\" FROM " + d + ".sales.orders");
        // Running the Select unchanged shows that the text is valid SQL on the engine.
        db.ExecuteSQL(select.c_str()); // runs as it stands
        EXPECT_EQ(BuildObjectScript(db, ID_TREEDB_SCRIPT_INSERT, kNodeTable, table),
                  "INSERT INTO " + d + ".sales.orders(id, note, \"Amount\")VALUES(<id,int4>, <note,varchar>, "
                  "<Amount,numeric>)");
        EXPECT_EQ(BuildObjectScript(db, ID_TREEDB_SCRIPT_UPDATE, kNodeTable, table),
                  "UPDATE  " + d + ".sales.orders SET id=<id,int4>, note=<note,varchar>, \"Amount\"=<Amount,numeric> "
                  "WHERE <Search conditions,,>");
        std::string del = BuildObjectScript(db, ID_TREEDB_SCRIPT_DELETE, kNodeTable, table);
        EXPECT_EQ(del, "DELETE FROM " + d + ".sales.orders WHERE <Search conditions,,>");
        // The Delete skeleton with its condition filled in as id = 1 removes the row inserted
        // above.
        db.ExecuteSQL(Filled(del, "id = 1").c_str());

        std::string call = BuildObjectScript(db, ID_TREEDB_SCRIPT_EXECUTE, kNodeProcedure, "sales.book");
        // psqlODBC gives a size to a varchar argument only in some versions.
        EXPECT_EQ(call.rfind("CALL " + d + ".sales.book(<a,int4>, <b,varchar", 0), 0u) << call;
        // With the default value, every placeholder becomes NULL, so the CALL runs with NULL
        // arguments.
        db.ExecuteSQL(Filled(call).c_str());
        std::string fn = BuildObjectScript(db, ID_TREEDB_SCRIPT_EXECUTE, kNodeFunction, "sales.twice");
        EXPECT_EQ(fn, "SELECT " + d + ".sales.twice(<x,int4>, <s,text>)");
        db.ExecuteSQL(Filled(fn).c_str());
    } else {
        db.ExecuteSQL("CREATE TABLE orders (id INTEGER PRIMARY KEY, note VARCHAR(20), \"Order\" TEXT)");
        // SQLite has no owners: the node text is the bare name. Its
        // database name is the file's path, quoted.
        std::string qd = QuoteIdentifier(d);
        // Select keeps the double dot of the missing owner and Insert a single dot, as in the SQL
        // Server cases, with the quoted path in front.
        EXPECT_EQ(BuildObjectScript(db, ID_TREEDB_SCRIPT_SELECT, kNodeTable, "orders"),
                  "SELECT id, note, \"Order\" FROM " + qd + "..orders");
        // Insert's placeholders carry the declared types as SQLite reports them, VARCHAR(20) with
        // its size.
        EXPECT_EQ(BuildObjectScript(db, ID_TREEDB_SCRIPT_INSERT, kNodeTable, "orders"),
                  "INSERT INTO " + qd + ".orders(id, note, \"Order\")VALUES(<id,INTEGER>, <note,VARCHAR(20)>, <Order,TEXT>)");
    }
    // Commands that do not fit the node give nothing.
    EXPECT_EQ(BuildObjectScript(db, ID_TREEDB_SCRIPT_INSERT, kNodeView, "x.y"), "");
    // A column node gets no Select script either.
    EXPECT_EQ(BuildObjectScript(db, ID_TREEDB_SCRIPT_SELECT, kNodeColumn, "x.y"), "");
    // A table without columns (unknown to the catalog): Select lists *, Insert nothing.
    EXPECT_EQ(BuildObjectScript(db, ID_TREEDB_SCRIPT_INSERT, kNodeTable, "nobody.none"), "");
}

// false runs SQLite and true runs PostgreSQL. The lambda gives each instance its engine's name.
INSTANTIATE_TEST_SUITE_P(Engines, ObjectScriptsDb, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

} // namespace
