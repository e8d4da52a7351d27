// The database-object tree without a window, on a PostgreSQL database the
// test builds (schemas, tables with keys and an index, a view, a procedure,
// an overloaded function, data types) and on an SQLite file.
#include "odbc/data/core/databaseex.h"
#include "odbc/trees/core/dbobjecttree.h"
#include "odbc/data/core/messages.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

using namespace kelm::test;

namespace {

// Collects the text of each direct child in tree order, so that exact vector comparisons also
// check the order the model built the children in.
std::vector<std::string> Texts(const CDBTreeNode* node)
{
    std::vector<std::string> out;
    for (const auto& child : node->children)
        out.push_back(child->text);
    return out;
}

// Finds the first direct child with exactly this text. A miss records a non-fatal failure naming
// both texts and returns nullptr, and the test goes on.
CDBTreeNode* Child(CDBTreeNode* node, const std::string& text)
{
    for (const auto& child : node->children)
        if (child->text == text)
            return child.get();
    ADD_FAILURE() << "no child " << text << " under " << node->text;
    return nullptr;
}

// Replaces the message box for the lifetime of the object. Each text the model would show is kept
// in order in shown, so a test can assert that nothing was shown, or exactly which message was.
struct Messages {
    Messages()
    {
        // The handler answers IDOK to every message and ignores the style argument, so no message
        // can block a test run.
        SetOrvoMessageHandler([this](const std::string& text, long) {
            shown.push_back(text);
            return IDOK;
        });
    }
    // Removes the handler, so that no later message reaches a lambda whose captured this is gone.
    ~Messages() { SetOrvoMessageHandler(nullptr); }
    std::vector<std::string> shown;
};

// Builds a throwaway PostgreSQL database, connects to it and populates the tree before every test.
// Each test therefore starts from an unexpanded tree over the same objects.
class ObjectTreePg : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        pg = std::make_unique<PgDatabase>("tree");
        // Two schemas give two owners under User Tables. The foreign key gives a Dependencies
        // entry in each direction, and the INOUT argument gives a second parameter direction. The
        // two twice functions share one name. The domain and the enum are the user-defined types.
        pg->exec("CREATE SCHEMA sales; CREATE SCHEMA stock;"
                 "CREATE TABLE sales.customers (id integer PRIMARY KEY, name text);"
                 "CREATE TABLE sales.orders (id integer PRIMARY KEY, customer_id integer REFERENCES sales.customers, "
                 "code varchar(10));"
                 "CREATE INDEX ix_orders_code ON sales.orders (code);"
                 "CREATE TABLE stock.items (id integer);"
                 "CREATE VIEW sales.v_orders AS SELECT id, code FROM sales.orders;"
                 "CREATE PROCEDURE sales.book(a integer, INOUT b varchar) LANGUAGE sql AS $$ SELECT 'x' $$;"
                 "CREATE FUNCTION sales.twice(x integer) RETURNS integer LANGUAGE sql AS $$ SELECT 2 * x $$;"
                 "CREATE FUNCTION sales.twice(x text) RETURNS text LANGUAGE sql AS $$ SELECT x || x $$;"
                 "CREATE DOMAIN sales.amount AS numeric(10,2); CREATE TYPE stock.mood AS ENUM ('ok', 'bad');");
        std::string error;
        // ASSERT in SetUp ends the test, so no test body runs without an open connection.
        ASSERT_TRUE(db.OpenDBExStr(pg->odbcConnString().c_str(), false, error)) << error;
        // Populate reads the server, database, folder and owner levels. Owners are not read
        // further until they are expanded.
        tree.Populate(&db);
        ASSERT_NE(tree.Root(), nullptr);
    }
    // The root is the server node, and its first child is the database the test connected to.
    CDBTreeNode* Database() { return tree.Root()->children.front().get(); }
    // Walks database, folder, owner. For example, Owner("User Tables", "sales") is the sales node
    // in the User Tables folder.
    CDBTreeNode* Owner(const std::string& folder, const std::string& owner)
    {
        return Child(Child(Database(), folder), owner);
    }
    std::unique_ptr<PgDatabase> pg;
    CDatabaseEx db;
    CTreeDBObjectsModel tree;
    // Declared last, so it is constructed before SetUp runs and destroyed before tree and db.
    // Messages from Populate and from the destructors of the other members are caught.
    Messages messages;
};

TEST_F(ObjectTreePg, PopulationGivesServerDatabaseFoldersAndSchemasAsOwners)
{
    EXPECT_EQ(tree.Root()->kind, kNodeServer);
    EXPECT_FALSE(tree.Root()->text.empty());
    CDBTreeNode* database = Database();
    EXPECT_EQ(database->kind, kNodeDatabase);
    EXPECT_EQ(database->text, pg->name());
    // The folder set and its order are fixed: ten folders on PostgreSQL.
    EXPECT_EQ(Texts(database), (std::vector<std::string>{"User Tables", "System Tables", "Views", "Stored Procedures",
                                                         "User Functions", "User Defined Data Types", "System Data Types",
                                                         "Users", "Roles", "Application roles"}));
    for (const auto& folder : database->children)
        EXPECT_EQ(folder->kind, kNodeFolder) << folder->text;
    // The server's own schemas own no user objects: they are no owners there.
    EXPECT_EQ(Texts(Child(database, "User Tables")), (std::vector<std::string>{"sales", "stock"}));
    EXPECT_EQ(Texts(Child(database, "Views")), (std::vector<std::string>{"sales"}));
    EXPECT_EQ(Texts(Child(database, "Stored Procedures")), (std::vector<std::string>{"sales"}));
    // Only pg_catalog owns system tables here.
    EXPECT_EQ(Texts(Child(database, "System Tables")), (std::vector<std::string>{"pg_catalog"}));
    for (const auto& owner : Child(database, "User Tables")->children) {
        EXPECT_EQ(owner->kind, kNodeOwner);
        EXPECT_TRUE(owner->hasChildrenMark);
        EXPECT_TRUE(owner->children.empty()); // read on expansion only
    }
    // Types are listed by bare name, without their schema, and directly under the folder rather
    // than under an owner.
    EXPECT_EQ(Texts(Child(database, "User Defined Data Types")), (std::vector<std::string>{"amount", "mood"}));
    auto system = Texts(Child(database, "System Data Types"));
    // The system type folder keeps base types such as int4. Its array twins and the row types of
    // catalog tables are filtered out.
    EXPECT_NE(std::find(system.begin(), system.end(), "int4"), system.end());
    EXPECT_EQ(std::find(system.begin(), system.end(), "_int4"), system.end()); // no array types
    EXPECT_EQ(std::find(system.begin(), system.end(), "pg_class"), system.end()); // no row types of tables
    auto users = Texts(Child(database, "Users"));
    // The login role the test connects with must appear among the users.
    EXPECT_NE(std::find(users.begin(), users.end(), PgUser()), users.end());
    EXPECT_TRUE(Child(database, "Application roles")->children.empty());
    // A successful population shows no message at all.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ObjectTreePg, EachKindExpandsOnceIntoItsChildren)
{
    CDBTreeNode* tables = Owner("User Tables", "sales");
    tree.Expand(tables);
    // Tables are named schema.table, sorted by name. Each keeps an expand button until it is
    // opened.
    EXPECT_EQ(Texts(tables), (std::vector<std::string>{"sales.customers", "sales.orders"}));
    for (const auto& t : tables->children) {
        EXPECT_EQ(t->kind, kNodeTable);
        EXPECT_TRUE(t->hasChildrenMark);
    }

    CDBTreeNode* orders = Child(tables, "sales.orders");
    tree.Expand(orders);
    // Each table opens into these four folders, in this order. Their selected image is the open
    // folder.
    EXPECT_EQ(Texts(orders), (std::vector<std::string>{"Columns", "Indexes", "Constraints", "Dependencies"}));
    for (const auto& folder : orders->children) {
        EXPECT_EQ(folder->kind, kNodeFolder);
        EXPECT_EQ(folder->selectedKind, kNodeFolderOpen);
    }
    // Each column reads name (type,NULL or NOT NULL), in column order. A varchar shows its length
    // in the type.
    EXPECT_EQ(Texts(Child(orders, "Columns")),
              (std::vector<std::string>{"id (int4,NOT NULL)", "customer_id (int4,NULL)", "code (varchar(10),NULL)"}));
    auto indexes = Texts(Child(orders, "Indexes"));
    // Sorted here because the test does not fix the order of the indexes.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<std::string>{"ix_orders_code", "orders_pkey"}));
    // Constraints are qualified with the schema and show their kind in parentheses, the primary
    // key first.
    EXPECT_EQ(Texts(Child(orders, "Constraints")),
              (std::vector<std::string>{"sales.orders_pkey (primary key)", "sales.orders_customer_id_fkey (foreign key)"}));
    CDBTreeNode* uses = Child(orders, "Dependencies");
    // orders references customers through its foreign key, so its Dependencies hold one references
    // node.
    ASSERT_EQ(uses->children.size(), 1u);
    EXPECT_EQ(uses->children[0]->kind, kNodeReferences);
    EXPECT_EQ(uses->children[0]->text, "sales.customers");

    CDBTreeNode* customers = Child(tables, "sales.customers");
    tree.Expand(customers);
    // The same foreign key seen from customers gives a referenced-by node for orders.
    CDBTreeNode* usedBy = Child(customers, "Dependencies");
    ASSERT_EQ(usedBy->children.size(), 1u);
    EXPECT_EQ(usedBy->children[0]->kind, kNodeReferencedBy);
    EXPECT_EQ(usedBy->children[0]->text, "sales.orders");

    // Views list only views, which show only their columns.
    CDBTreeNode* views = Owner("Views", "sales");
    tree.Expand(views);
    ASSERT_EQ(Texts(views), std::vector<std::string>{"sales.v_orders"});
    EXPECT_EQ(views->children[0]->kind, kNodeView);
    tree.Expand(views->children[0].get());
    EXPECT_EQ(Texts(views->children[0].get()), std::vector<std::string>{"Columns"});

    // Procedures and functions by PostgreSQL's own kinds; each overload of a
    // function is a node of its own.
    CDBTreeNode* procedures = Owner("Stored Procedures", "sales");
    tree.Expand(procedures);
    ASSERT_EQ(Texts(procedures), std::vector<std::string>{"sales.book"});
    EXPECT_EQ(procedures->children[0]->kind, kNodeProcedure);
    CDBTreeNode* functions = Owner("User Functions", "sales");
    tree.Expand(functions);
    // Two overloads give two nodes with the same text, so Child would find only the first.
    EXPECT_EQ(Texts(functions), (std::vector<std::string>{"sales.twice", "sales.twice"}));
    EXPECT_EQ(functions->children[0]->kind, kNodeFunction);
    // The catalog names routines, not overloads: each node shows the
    // parameters of both.
    tree.Expand(functions->children[0].get());
    // Each entry reads name (type,direction,). A return value has an empty name. For example, x
    // (int4,In,) is the argument of the integer overload.
    EXPECT_EQ(Texts(Child(functions->children[0].get(), "Parameters")),
              (std::vector<std::string>{" (int4,Return value,)", "x (int4,In,)", " (text,Return value,)", "x (text,In,)"}));

    CDBTreeNode* book = procedures->children[0].get();
    tree.Expand(book);
    auto parameters = Texts(Child(book, "Parameters"));
    ASSERT_EQ(parameters.size(), 2u);
    // psqlODBC reports the nullability of arguments as unknown (2).
    EXPECT_EQ(parameters[0], "a (int4,In,)");
    // Only the prefix is fixed, because the text after the varchar type is not checked here. rfind
    // at position 0 returns 0 only on a prefix match.
    EXPECT_EQ(parameters[1].rfind("b (varchar", 0), 0u) << parameters[1];
    // The doubled backslash is one backslash in the text, so the direction reads In\Out.
    EXPECT_NE(parameters[1].find(",In\\Out,"), std::string::npos) << parameters[1];

    // An owner without objects the catalog lists loses its expand button: a
    // schema of a materialized view alone, which the driver lists as no view.
    pg->exec("CREATE SCHEMA mats; CREATE MATERIALIZED VIEW mats.counted AS SELECT 1 AS n;");
    // Populating again re-reads the owners, so the new mats schema appears under Views.
    tree.Populate(&db);
    CDBTreeNode* none = Owner("Views", "mats");
    tree.Expand(none);
    EXPECT_TRUE(none->children.empty());
    // The expand button goes when an expansion finds no children.
    EXPECT_FALSE(none->hasChildrenMark);
    EXPECT_TRUE(messages.shown.empty());
}

// Checks that expanding again after a collapse reuses the nodes already read, by comparing the
// model's count of catalog queries before and after.
TEST_F(ObjectTreePg, ReopeningANodeAsksTheCatalogNoMore)
{
    CDBTreeNode* tables = Owner("User Tables", "sales");
    tree.Expand(tables);
    CDBTreeNode* orders = Child(tables, "sales.orders");
    tree.Expand(orders);
    CDBTreeNode* columns = Child(orders, "Columns");
    tree.Expand(columns);
    // Expanding a folder switches its kind to the open folder, and collapsing switches it back.
    EXPECT_EQ(columns->kind, kNodeFolderOpen);
    // The count is taken after the last first-time expansion, so every expansion after this point
    // must come from the nodes already read.
    int queries = tree.CatalogQueries();
    tree.Collapse(columns);
    EXPECT_EQ(columns->kind, kNodeFolder);
    tree.Collapse(orders);
    tree.Collapse(tables);
    tree.Expand(tables);
    tree.Expand(orders);
    tree.Expand(columns);
    EXPECT_EQ(tree.CatalogQueries(), queries);
    // The collapse kept the children: the four table folders and the two tables.
    EXPECT_EQ(orders->children.size(), 4u);
    EXPECT_EQ(tables->children.size(), 2u);
}

TEST_F(ObjectTreePg, SearchRunsAlongTheLevel)
{
    CDBTreeNode* tables = Owner("User Tables", "sales");
    tree.Expand(tables);
    CDBTreeNode* customers = Child(tables, "sales.customers");
    CDBTreeNode* orders = Child(tables, "sales.orders");
    tree.Expand(orders);
    CDBTreeNode* columns = Child(orders, "Columns");
    // The settings are aggregate-initialised as text, matchCase, down, wholeWord. The lambda takes
    // down before matchCase, so the cases read as direction first.
    auto find = [](std::string text, bool down, bool matchCase, bool wholeWord) {
        return CTreeDBFindSettings{std::move(text), matchCase, down, wholeWord};
    };
    struct Case {
        const char* what;
        CDBTreeNode* from;
        CTreeDBFindSettings settings;
        CDBTreeNode* expected;
        bool message;
    };
    // Search looks only at the siblings after (down) or before (up) the start node, never at the
    // start node itself and never in another owner.
    const Case cases[] = {
        {"down to the next table", customers, find("ORD", true, false, false), orders, false},
        {"up to the previous table", orders, find("cust", false, false, false), customers, false},
        {"the selected node is not a candidate", orders, find("orders", true, false, false), nullptr, true},
        {"whole word without case", customers, find("SALES.ORDERS", true, false, true), orders, false},
        {"whole word with case", customers, find("SALES.ORDERS", true, true, true), nullptr, true},
        {"part of a word is not whole", customers, find("orders", true, false, true), nullptr, true},
        {"match case", customers, find("Orders", true, true, false), nullptr, true},
        {"the same owner's tables only", customers, find("items", true, false, false), nullptr, true},
        {"empty text does nothing", customers, find("", true, false, false), nullptr, false},
        {"the database does nothing", Database(), find("x", true, false, false), nullptr, false},
        {"a closed folder opens and is searched", columns, find("code", true, false, false), columns->children.size() > 2 ? columns->children[2].get() : nullptr, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so each case checks only its own messages.
        messages.shown.clear();
        // A null callback means no node gets expanded during the search.
        CDBTreeNode* found = tree.Search(c.from, c.settings, nullptr);
        EXPECT_EQ(found, c.expected) << c.what;
        // A search for a non-empty text that finds nothing shows the not-found message exactly
        // once. Empty text and a start at the database show nothing.
        EXPECT_EQ(messages.shown, c.message ? std::vector<std::string>{"Значение не найдено!"} : std::vector<std::string>{})
            << c.what;
    }
    // Searching into the closed folder left it open.
    EXPECT_EQ(columns->kind, kNodeFolderOpen);

    // A closed folder not yet read (an owner's table folder) is filled first.
    CDBTreeNode* customerCols = nullptr;
    // Expanding customers creates its folders, so the search below starts at its Columns folder.
    CDBTreeNode* customersTable = customers;
    tree.Expand(customersTable);
    customerCols = Child(customersTable, "Columns");
    // The callback is how Search opens nodes that are not yet read. Here it is the model's own
    // Expand.
    ASSERT_NE(tree.Search(customerCols, find("name", true, false, false), [&](CDBTreeNode* n) { tree.Expand(n); }),
              nullptr);
}

TEST_F(ObjectTreePg, CommandsFollowTheSelectedKind)
{
    // Builds a detached node with only a kind set, so the checks below need no catalog.
    auto node = [](int kind) {
        CDBTreeNode n;
        n.kind = kind;
        return n;
    };
    CDBTreeNode table = node(kNodeTable), view = node(kNodeView), procedure = node(kNodeProcedure),
                function = node(kNodeFunction), column = node(kNodeColumn), owner = node(kNodeOwner),
                database = node(kNodeDatabase), server = node(kNodeServer), folder = node(kNodeFolder), other = node(15);
    struct Case {
        CDBTreeNode* node;
        std::vector<int> enabled;
    };
    // Every command is checked for every node. Any command missing from a case's list must come
    // out disabled.
    const int all[] = {ID_TREEDB_SCRIPT_SELECT, ID_TREEDB_SCRIPT_INSERT, ID_TREEDB_SCRIPT_UPDATE,
                       ID_TREEDB_SCRIPT_DELETE, ID_TREEDB_SCRIPT_EXECUTE, ID_TREEDB_FIND, ID_TREEDB_NEXT};
    // Scripts follow the object kind: tables get all four data scripts, views only SELECT,
    // routines only EXECUTE. Database, server, the extra kind and a null node enable nothing.
    const Case cases[] = {
        {&table, {ID_TREEDB_SCRIPT_SELECT, ID_TREEDB_SCRIPT_INSERT, ID_TREEDB_SCRIPT_UPDATE, ID_TREEDB_SCRIPT_DELETE,
                  ID_TREEDB_FIND, ID_TREEDB_NEXT}},
        {&view, {ID_TREEDB_SCRIPT_SELECT, ID_TREEDB_FIND, ID_TREEDB_NEXT}},
        {&procedure, {ID_TREEDB_SCRIPT_EXECUTE, ID_TREEDB_FIND, ID_TREEDB_NEXT}},
        {&function, {ID_TREEDB_SCRIPT_EXECUTE, ID_TREEDB_FIND, ID_TREEDB_NEXT}},
        {&column, {ID_TREEDB_FIND, ID_TREEDB_NEXT}},
        {&owner, {ID_TREEDB_FIND, ID_TREEDB_NEXT}},
        {&folder, {ID_TREEDB_FIND, ID_TREEDB_NEXT}},
        {&database, {}},
        {&server, {}},
        {&other, {}},
        {nullptr, {}},
    };
    for (const Case& c : cases)
        for (int command : all) {
            bool expected = std::find(c.enabled.begin(), c.enabled.end(), command) != c.enabled.end();
            EXPECT_EQ(tree.IsCommandEnabled(command, c.node), expected)
                << "kind " << (c.node ? c.node->kind : -1) << " command " << command;
        }
    // A closed connection disables the scripts but not the search.
    db.Close();
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREEDB_SCRIPT_SELECT, &table));
    EXPECT_TRUE(tree.IsCommandEnabled(ID_TREEDB_FIND, &table));
}

// Runs the same tree over an SQLite file made in a temporary directory. The test itself has no
// schemas, users or roles.
TEST(ObjectTreeSqlite, OneEmptyOwnerPerFolderAndTheDriversTypes)
{
    Messages messages;
    TempDir dir;
    CDatabaseEx db;
    std::string error;
    ASSERT_TRUE(db.OpenDBExStr(SqliteConnString(dir / "tree.db").c_str(), false, error)) << error;
    db.ExecuteSQL("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)");
    db.ExecuteSQL("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id), code "
                  "VARCHAR(10) NOT NULL)");
    db.ExecuteSQL("CREATE VIEW v_orders AS SELECT id FROM orders");
    CTreeDBObjectsModel tree;
    tree.Populate(&db);
    ASSERT_NE(tree.Root(), nullptr);
    CDBTreeNode* database = tree.Root()->children.front().get();
    // Six folders here: no user, role or system-type folders, and the types folder has its own
    // name.
    EXPECT_EQ(Texts(database), (std::vector<std::string>{"User Tables", "System Tables", "Views", "Stored Procedures",
                                                         "User Functions", "Defined Data Types"}));
    // The first five folders each hold a single owner with an empty name.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Texts(database->children[static_cast<std::size_t>(i)].get()), std::vector<std::string>{""});
    auto types = Texts(Child(database, "Defined Data Types"));
    EXPECT_NE(std::find(types.begin(), types.end(), "integer"), types.end());

    // The empty text selects that single owner.
    CDBTreeNode* owner = Child(Child(database, "User Tables"), "");
    tree.Expand(owner);
    // Without schemas, table names are not qualified.
    EXPECT_EQ(Texts(owner), (std::vector<std::string>{"customers", "orders"}));
    CDBTreeNode* orders = Child(owner, "orders");
    tree.Expand(orders);
    EXPECT_EQ(Texts(Child(orders, "Columns")),
              // The driver names the size in the type already, and calls the rowid alias nullable.
              (std::vector<std::string>{"id (INTEGER,NULL)", "customer_id (INTEGER,NULL)", "code (VARCHAR(10),NOT NULL)"}));
    CDBTreeNode* views = Child(Child(database, "Views"), "");
    tree.Expand(views);
    EXPECT_EQ(Texts(views), std::vector<std::string>{"v_orders"});
    CDBTreeNode* procedures = Child(Child(database, "Stored Procedures"), "");
    tree.Expand(procedures);
    // The file has no procedures, so opening their owner removes the expand button.
    EXPECT_FALSE(procedures->hasChildrenMark);
    // The streamed text is only built when the expectation fails, that is, when at least one
    // message was shown.
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
}

} // namespace
