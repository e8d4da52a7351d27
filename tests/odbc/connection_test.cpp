// The extended connection: connect-string parts, the ways to open, driver
// facts, ad-hoc statements with parameter arrays and identities, and the
// data-model check, on SQLite and PostgreSQL.
#include "odbc/data/core/databaseex.h"
#include "odbc/data/core/odbcrecord.h"
#include "odbc/sql/dialect.h"
#include "odbc/dialogs/core/logindlg.h"
#include "odbc/data/core/messages.h"
#include "odbc/data/core/recordsettrace.h"
#include "odbc/sql/userqueries.h"

#include "odbcbase/connectstring.h"
#include "profile/quillmark.h"

#include "tests/common/dbscalar.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <memory>

using namespace kelm::test;

namespace {

TEST(ConnectString, PartsAreFoundAndReplacedWithoutRegardToCase)
{
    struct Case {
        const char* connect;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"DSN=a;UID=b", "UID=", true, "b"},
        {"DSN=a;UID=b", "APP=", false, ""},
        {"DSN=a;Uid=b;PWD=c", "UID=", true, "b"},
        {"DSN=a;XUID=z;UID=b", "UID=", true, "b"},
        {"DSN=a;PWD={x;y}};z};UID=u", "PWD=", true, "x;y};z"},
        {"", "DSN=", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "junk";
        EXPECT_EQ(GetPartOfString(c.connect, c.key, out), c.found) << c.connect << " " << c.key;
        EXPECT_EQ(out, c.value) << c.connect << " " << c.key;
    }

    struct Set {
        const char* connect;
        const char* value;
        const char* result;
    } sets[] = {
        {"DSN=x;UID=u", "y", "DSN=y;UID=u"},
        {"", "y", "DSN=y"},
        {"UID=u", "y", "UID=u;DSN=y"},
        {"dsn=x;UID=u", "y", "dsn=y;UID=u"},
        {"DSN=x", "a;b", "DSN={a;b}"},
    };
    for (const Set& s : sets) {
        std::string connect = s.connect;
        SetPartOfString(connect, "DSN=", s.value);
        EXPECT_EQ(connect, s.result);
    }

    EXPECT_EQ(HidePassword("DSN=a;PWD=secret;UID=b"), "DSN=a;UID=b");
    EXPECT_EQ(HidePassword("DSN=a;UID=b;pwd={se;cret}"), "DSN=a;UID=b");
    EXPECT_EQ(HidePassword("Driver={PostgreSQL Unicode};Password=secret;UID=b"), "Driver={PostgreSQL Unicode};UID=b");
    EXPECT_EQ(HidePassword("DSN=a;PASSWORD={x;y};PWD=z"), "DSN=a");

    // A blank before a braced password: the braces still hold its ';', so
    // no part of it is left behind for the trace.
    EXPECT_EQ(HidePassword("DSN=x;PWD= {se;cret};UID=u"), "DSN=x;UID=u");
    std::string password;
    EXPECT_TRUE(GetPartOfString("DSN=x;PWD= {se;cret};UID=u", "PWD=", password));
    EXPECT_EQ(password, "se;cret");
    std::string connect = "DSN=x;PWD= {se;cret};UID=u";
    SetPartOfString(connect, "PWD=", "new");
    EXPECT_EQ(connect, "DSN=x;PWD=new;UID=u");
}

TEST(Quoting, IdentifiersAndLiteralsDoubleTheirClosingQuote)
{
    const struct {
        std::string (*quote)(const std::string&);
        const char* text;
        const char* quoted;
    } cases[] = {
        {QuoteIdentifier, "Role", "\"Role\""}, {QuoteIdentifier, "a\"b", "\"a\"\"b\""},
        {QuoteIdentifier, "", "\"\""},         {QuoteLiteral, "it's", "'it''s'"},
        {QuoteLiteral, "'", "''''"},           {QuoteLiteral, "say \"hi\"", "'say \"hi\"'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.quote(c.text), c.quoted) << c.text;
}

class Connection : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            KELM_REQUIRE_PG();
        }
        engine = std::make_unique<EngineDatabase>(GetParam(), "conn");
        SetOrvoMessageHandler([this](const std::string& text, long style) {
            messages.push_back(text);
            styles.push_back(style);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetOrvoMessageHandler(nullptr);
        CLoginDlg::SetPresenter(nullptr);
    }
    void Open(CDatabaseEx& db)
    {
        std::string error;
        ASSERT_TRUE(db.OpenDBExStr(engine->connect().c_str(), false, error)) << error;
    }

    std::unique_ptr<EngineDatabase> engine;
    std::vector<std::string> messages;
    std::vector<long> styles;
};

TEST_P(Connection, OpensFourWaysAndReportsFailuresAsText)
{
    CDatabaseEx first;
    Open(first);
    EXPECT_TRUE(first.IsOpen());
    std::string name, version;
    first.GetDBMSName(name, version);
    EXPECT_EQ(name, engine->pg() ? "PostgreSQL" : "SQLite");
    EXPECT_FALSE(version.empty());
    first.GetDriverName(name, version);
    EXPECT_NE(name.find("(ODBC)"), std::string::npos);
    EXPECT_EQ(first.GetConnectOption(), 0u);

    // A second connection on the first one's connect string, read-only.
    CDatabaseEx second;
    ASSERT_TRUE(second.OpenDBEx(first, nullptr, CDatabase::openReadOnly));
    EXPECT_FALSE(second.CanUpdate());
    CDatabaseEx third;
    ASSERT_TRUE(third.OpenDBEx(second, nullptr, 0xFFFFFFFF));
    EXPECT_EQ(third.GetConnectOption(), second.GetConnectOption());

    // A bad connect string: FALSE and the driver's text, a message only when asked.
    CDatabaseEx bad;
    std::string error;
    EXPECT_FALSE(bad.OpenDBExStr("Driver={No Such Driver};", false, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(bad.OpenDBExStr("Driver={No Such Driver};", true, error));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(styles[0], MB_ICONEXCLAMATION);

    // The login road: a null user name always asks; Cancel opens nothing.
    std::string asked;
    CDatabaseEx viaDialog;
    CLoginDlg::SetPresenter([&](CLoginDlg& dlg) {
        asked = dlg.m_strDSN;
        return IDCANCEL;
    });
    EXPECT_FALSE(viaDialog.OpenExLogonDlg("Main", nullptr, "App", 0, nullptr, 0, false));
    EXPECT_EQ(asked, "Main");
    EXPECT_FALSE(viaDialog.IsOpen());

    // Getters on a closed connection throw; GetShortConnect gives "".
    CDatabaseEx closed;
    EXPECT_EQ(closed.GetShortConnect(), "");
    std::string dsn;
    EXPECT_THROW(closed.GetDSN(dsn), CDBException);
}

// Driver information comes back at the size the driver writes it: text,
// 16-bit and 32-bit numbers; a closed connection throws.
TEST_P(Connection, DriverInformationIsReadAtItsSize)
{
    CDatabaseEx db;
    Open(db);
    EXPECT_EQ(db.SQLGetInfoString(SQL_DBMS_NAME), engine->pg() ? "PostgreSQL" : "SQLite");
    SQLUSMALLINT shortValue = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(db.m_hdbc, SQL_MAX_COLUMN_NAME_LEN, &shortValue, sizeof shortValue, nullptr)));
    EXPECT_EQ(db.SQLGetInfoShort(SQL_MAX_COLUMN_NAME_LEN), shortValue);
    SQLUINTEGER longValue = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(db.m_hdbc, SQL_GETDATA_EXTENSIONS, &longValue, sizeof longValue, nullptr)));
    EXPECT_NE(longValue, 0u);
    EXPECT_EQ(db.SQLGetInfoLong(SQL_GETDATA_EXTENSIONS), longValue);

    CDatabaseEx closed;
    EXPECT_THROW(closed.SQLGetInfoShort(SQL_MAX_COLUMN_NAME_LEN), CDBException);
    EXPECT_THROW(closed.SQLGetInfoLong(SQL_GETDATA_EXTENSIONS), CDBException);
}

TEST_P(Connection, ParameterArraysInsertInOneExecuteWithStatuses)
{
    CDatabaseEx db;
    Open(db);
    db.ExecuteSQL(engine->pg() ? "CREATE TABLE items (id SERIAL PRIMARY KEY, n INTEGER, name VARCHAR(20))"
                             : "CREATE TABLE items (id INTEGER PRIMARY KEY, n INTEGER, name VARCHAR(20))");
    std::int32_t numbers[5] = {1, 2, 3, 4, 5};
    char names[5][21] = {"one", "two", "three", "four", "five"};
    CArrayPointParam params(5);
    params.AddParam("n", numbers, SQL_INTEGER, SQL_PARAM_INPUT);
    params.AddParam("name", &names[0][0], 21, SQL_VARCHAR, SQL_PARAM_INPUT, 0);
    CODBCStringValue identity;
    db.ExecuteSQL_Ex("INSERT INTO items (n, name) VALUES (?, ?)", &params, &identity);
    EXPECT_EQ(*params.GetParamsProcessed(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(params.GetStatusArray()[i] == SQL_PARAM_SUCCESS ||
                    params.GetStatusArray()[i] == SQL_PARAM_SUCCESS_WITH_INFO);
    EXPECT_EQ(identity.m_strValue, ""); // five sets read no identity
    EXPECT_EQ(db.GetMaxRecordCount("items"), 5);

    // One set with an identity: the key of the row this statement inserted,
    // even after a trigger has inserted elsewhere.
    if (engine->pg()) {
        db.ExecuteSQL("CREATE TABLE audit (id SERIAL PRIMARY KEY, note VARCHAR(10))");
        db.ExecuteSQL("INSERT INTO audit (note) VALUES ('a'), ('b'), ('c'), ('d'), ('e'), ('f'), ('g'), ('h')");
        db.ExecuteSQL("CREATE FUNCTION log_item() RETURNS trigger AS $$ BEGIN INSERT INTO audit (note) "
                      "VALUES ('x'); RETURN NEW; END $$ LANGUAGE plpgsql");
        db.ExecuteSQL("CREATE TRIGGER items_log AFTER INSERT ON items FOR EACH ROW EXECUTE FUNCTION log_item()");
    } else {
        db.ExecuteSQL("CREATE TABLE audit (id INTEGER PRIMARY KEY, note VARCHAR(10))");
        db.ExecuteSQL("INSERT INTO audit (id, note) VALUES (100, 'a')");
        db.ExecuteSQL("CREATE TRIGGER items_log AFTER INSERT ON items BEGIN INSERT INTO audit (note) VALUES ('x'); END");
    }
    std::int32_t six[1] = {6};
    CArrayPointParam one(1);
    one.AddParam("n", six, SQL_INTEGER, SQL_PARAM_INPUT);
    db.ExecuteSQL_Ex("INSERT INTO items (n) VALUES (?)", &one, &identity);
    EXPECT_EQ(identity.m_strValue, "6");

    // Without parameters too; a table without generated keys gives none.
    db.ExecuteSQL("CREATE TABLE plain (v INTEGER)");
    CODBCStringValue key;
    db.ExecuteSQL_Ex("insert into items (n) values (7)", nullptr, &key);
    EXPECT_EQ(key.m_strValue, "7");
    if (engine->pg()) {
        CODBCStringValue none;
        db.ExecuteSQL_Ex("INSERT INTO plain VALUES (1)", nullptr, &none);
        EXPECT_EQ(none.m_strValue, "");
        db.ExecuteSQL_Ex("INSERT INTO plain SELECT 2 WHERE false", nullptr, &none);
        EXPECT_EQ(none.m_strValue, "");
    }

    // A parameter of SQL_DEFAULT type takes its type from the driver.
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    std::int32_t wanted[1] = {3};
    CArrayPointParam query(1);
    query.AddParam("n", wanted, SQL_DEFAULT, SQL_PARAM_INPUT);
    ASSERT_TRUE(db.GetOneRecord("SELECT name FROM items WHERE n = ?", fields, &query, false));
    ASSERT_EQ(fields.GetSize(), 1);
    std::string text;
    fields[0]->m_value.GetData(text, -1);
    EXPECT_EQ(text, "three");
}

// GetIDENTITY gives the key of the table the last INSERT wrote to, not one a
// trigger drew from another table's sequence afterwards.
TEST_P(Connection, IdentityIsTheKeyOfTheTableInsertedInto)
{
    CDatabaseEx db;
    Open(db);
    if (engine->pg()) {
        db.ExecuteSQL("CREATE TABLE items (id SERIAL PRIMARY KEY, n INTEGER)");
        db.ExecuteSQL("CREATE TABLE audit (id SERIAL PRIMARY KEY, note VARCHAR(10))");
        db.ExecuteSQL("INSERT INTO audit (note) VALUES ('a'), ('b'), ('c'), ('d'), ('e'), ('f'), ('g'), ('h')");
        db.ExecuteSQL("CREATE FUNCTION log_item() RETURNS trigger AS $$ BEGIN INSERT INTO audit (note) "
                      "VALUES ('x'); RETURN NEW; END $$ LANGUAGE plpgsql");
        db.ExecuteSQL("CREATE TRIGGER items_log AFTER INSERT ON items FOR EACH ROW EXECUTE FUNCTION log_item()");
    } else {
        db.ExecuteSQL("CREATE TABLE items (id INTEGER PRIMARY KEY, n INTEGER)");
        db.ExecuteSQL("CREATE TABLE audit (id INTEGER PRIMARY KEY, note VARCHAR(10))");
        db.ExecuteSQL("INSERT INTO audit (id, note) VALUES (100, 'a')");
        db.ExecuteSQL("CREATE TRIGGER items_log AFTER INSERT ON items BEGIN INSERT INTO audit (note) VALUES ('x'); END");
    }
    std::string key;
    db.ExecuteSQL("INSERT INTO items (n) VALUES (1)");
    db.GetIDENTITY(key);
    EXPECT_EQ(key, "1");
    EXPECT_EQ(db.GetIDENTITY(), 1);

    std::int32_t two[1] = {2};
    CArrayPointParam params(1);
    params.AddParam("n", two, SQL_INTEGER, SQL_PARAM_INPUT);
    db.ExecuteSQL_Ex("INSERT INTO items (n) VALUES (?)", &params, nullptr);
    db.GetIDENTITY(key);
    EXPECT_EQ(key, "2");
    EXPECT_EQ(db.GetIDENTITY(), 2);
    EXPECT_EQ(db.GetMaxRecordCount("audit"), engine->pg() ? 10 : 3); // the trigger did run

    // A connection that inserted nothing has no key to give.
    if (engine->pg()) {
        CDatabaseEx fresh;
        Open(fresh);
        std::string none = "junk";
        fresh.GetIDENTITY(none);
        EXPECT_EQ(none, "");
        EXPECT_EQ(fresh.GetIDENTITY(), 0);
    }
}

// GetIDENTITY answers the key of the row the last INSERT run through
// ExecuteSQL or ExecuteSQL_Ex inserted, or the null answer (0, "") when it
// inserted none or its table has no generated key; never another row's key
// and never an error for a statement that succeeded. Each case runs on a
// fresh connection after the steps before it on another.
TEST_P(Connection, IdentityAnswersTheKeyTheLastInsertRecorded)
{
    const bool pg = engine->pg();
    {
        CDatabaseEx setup;
        Open(setup);
        setup.ExecuteSQL(pg ? "CREATE TABLE items (id SERIAL PRIMARY KEY, n INTEGER)"
                            : "CREATE TABLE items (id INTEGER PRIMARY KEY, n INTEGER)");
        setup.ExecuteSQL("CREATE TABLE plain (k INTEGER PRIMARY KEY, n INTEGER)");
        setup.ExecuteSQL(pg ? "CREATE TABLE other (id SERIAL PRIMARY KEY, n INTEGER)"
                            : "CREATE TABLE other (id INTEGER PRIMARY KEY, n INTEGER)");
        setup.ExecuteSQL("INSERT INTO other (id, n) VALUES (82, 0)");
        if (!pg)
            setup.ExecuteSQL("CREATE TABLE nokey (k TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID");
    }
    const struct {
        std::vector<std::string> before; // on the same connection, first
        const char* sql;
        const char* key;
        bool pgOnly, sqliteOnly;
    } cases[] = {
        {{}, "INSERT INTO items (id, n) VALUES (50, 1)", "50", false, false},
        {{"INSERT INTO items (n) VALUES (2)"}, "INSERT INTO items (id, n) VALUES (70, 3)", "70", false, false},
        {{"INSERT INTO items (id, n) VALUES (71, 4)"}, "INSERT INTO items (id, n) VALUES (71, 5) ON CONFLICT DO NOTHING",
         "", true, false},
        {{"INSERT INTO items (id, n) VALUES (72, 4)"}, "INSERT OR IGNORE INTO items (id, n) VALUES (72, 5)", "", false,
         true},
        {{}, "INSERT INTO items (id, n) VALUES (80, 6), (81, 7)", "81", false, false},
        // (on SQLite an INTEGER PRIMARY KEY is the rowid: a generated key)
        {{"INSERT INTO items (id, n) VALUES (90, 8)"}, "INSERT INTO plain (k, n) VALUES (5, 8)", "", true, false},
        {{"INSERT INTO other (n) VALUES (9)"}, "INSERT INTO nokey (k, n) VALUES ('a', 9)", "", false, true},
        {{"INSERT INTO items (id, n) VALUES (91, 10)"}, "UPDATE items SET n = 11 WHERE id = 91", "91", false, false},
    };
    for (const auto& c : cases) {
        if ((c.pgOnly && !pg) || (c.sqliteOnly && pg))
            continue;
        for (const bool ex : {false, true}) {
            SCOPED_TRACE(std::string(c.sql) + (ex ? " (ExecuteSQL_Ex)" : " (ExecuteSQL)"));
            CDatabaseEx db;
            Open(db);
            for (const std::string& sql : c.before)
                db.ExecuteSQL(sql.c_str());
            CODBCStringValue identity;
            if (ex)
                ASSERT_NO_THROW(db.ExecuteSQL_Ex(c.sql, nullptr, &identity));
            else
                ASSERT_NO_THROW(db.ExecuteSQL(c.sql));
            std::string text = "junk";
            ASSERT_NO_THROW(db.GetIDENTITY(text));
            EXPECT_EQ(text, c.key);
            long number = -2;
            ASSERT_NO_THROW(number = db.GetIDENTITY());
            EXPECT_EQ(number, std::strtol(c.key, nullptr, 10));
            if (ex && std::string(c.sql).rfind("INSERT", 0) == 0)
                EXPECT_EQ(identity.m_strValue, c.key);
            // The next case's keys must not meet this one's.
            CDatabaseEx cleanup;
            Open(cleanup);
            cleanup.ExecuteSQL("DELETE FROM items WHERE id >= 50");
            cleanup.ExecuteSQL("DELETE FROM plain");
            if (!pg)
                cleanup.ExecuteSQL("DELETE FROM nokey");
        }
    }
}

// The key read back is the inserted row's own and leaves the caller's
// statement as written: a trailing ';' or comment, or a name holding
// RETURNING, change nothing; a statement that inserts several rows gives the
// last key, one that gives its own key that key, and one that inserts
// nothing none, whatever the table's sequence gave before.
TEST_P(Connection, InsertedKeyIsReadWithoutTouchingTheStatement)
{
    CDatabaseEx db;
    Open(db);
    const std::string key = engine->pg() ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
    db.ExecuteSQL(("CREATE TABLE items (id " + key + ", n INTEGER)").c_str());
    db.ExecuteSQL(("CREATE TABLE returning_log (id " + key + ", returning_note VARCHAR(10))").c_str());
    const struct {
        const char* sql;
        const char* key;
        const char* table;
        long rows;
        bool pgOnly;
    } cases[] = {
        {"INSERT INTO items (n) VALUES (1);", "1", "items", 1, false},
        {"INSERT INTO items (n) VALUES (2) -- the second", "2", "items", 2, false},
        {"INSERT INTO items (n) VALUES (3), (4), (5)", "5", "items", 5, false},
        {"INSERT INTO returning_log (returning_note) VALUES ('a')", "1", "returning_log", 1, false},
        {"insert into items (n) select n from items where n > 3", "7", "items", 7, false},
        {"INSERT INTO items (id, n) VALUES (50, 8)", "50", "items", 8, false},
        {"INSERT INTO items (n) SELECT 9 WHERE 1 = 0", "", "items", 8, false},
        {"INSERT INTO returning_log (returning_note) VALUES ('--') -- ;", "2", "returning_log", 2, false},
        // (the SQLite driver takes nothing after a comment and a ';')
        {"INSERT INTO returning_log (returning_note) VALUES (';') /* ; */ ;", "3", "returning_log", 3, true},
        // (a RETURNING of the caller's own never gives the key)
        {"INSERT INTO items (id, n) VALUES (60, 10) RETURNING id * 2", "60", "items", 9, true},
        {"INSERT INTO items (id, n) VALUES (70, 11); SELECT 42", "", "items", 10, true},
    };
    for (const auto& c : cases) {
        if (c.pgOnly && !engine->pg())
            continue;
        SCOPED_TRACE(c.sql);
        CODBCStringValue identity;
        ASSERT_NO_THROW(db.ExecuteSQL_Ex(c.sql, nullptr, &identity));
        EXPECT_EQ(identity.m_strValue, c.key);
        EXPECT_EQ(db.GetMaxRecordCount(c.table), c.rows);
    }
    if (engine->pg()) {
        // The key comes with the insert: when reading it fails, so does the insert.
        CODBCStringValue identity;
        EXPECT_THROW(db.ExecuteSQL_Ex("INSERT INTO items (n) VALUES (13) RETURNING 1 / 0", nullptr, &identity),
                     CDBException);
        EXPECT_EQ(db.GetMaxRecordCount("items"), 10);
    }

    // A session whose inserts never drew from the sequence: the key given,
    // and no error.
    CDatabaseEx fresh;
    Open(fresh);
    CODBCStringValue identity;
    ASSERT_NO_THROW(fresh.ExecuteSQL_Ex("INSERT INTO items (id, n) VALUES (80, 12)", nullptr, &identity));
    EXPECT_EQ(identity.m_strValue, "80");
}

// GetIDENTITY answers the key of the last row the last INSERT inserted,
// however its text begins and whichever object of the connection ran it;
// never a column of the caller's RETURNING, and never a key of another
// statement (the row each case inserted before on the same connection, into
// a table whose keys lie far apart). A recordset over an INSERT with a
// RETURNING of its own on PostgreSQL keeps its result as written, so the
// key is not known there: the null answer.
TEST_P(Connection, IdentityIsTheLastInsertsKeyWhateverItsSpellingAndRunner)
{
    const bool pg = engine->pg();
    CDatabaseEx db;
    Open(db);
    const std::string key = pg ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
    db.ExecuteSQL(("CREATE TABLE items (id " + key + ", amount INTEGER)").c_str());
    db.ExecuteSQL(("CREATE TABLE far (id " + key + ", amount INTEGER)").c_str());
    db.ExecuteSQL("INSERT INTO far (id, amount) VALUES (9000, 0)");
    const char* spellings[] = {
        "\n   INSERT INTO items (amount) VALUES (777)",
        "/* a note */ INSERT INTO items (amount) VALUES (777)",
        "-- a note\nINSERT INTO items (amount) VALUES (777)",
        "WITH v (amount) AS (SELECT 777) INSERT INTO items (amount) SELECT amount FROM v",
        "INSERT INTO items (amount) VALUES (777), (778), (779)",
        "INSERT INTO items (amount) VALUES (777) RETURNING amount",
    };
    const struct {
        const char* name;
        std::function<void(CDatabaseEx&, const char*)> run;
        bool resultShown; // the caller reads what the statement returns
    } runners[] = {
        {"ExecuteSQL", [](CDatabaseEx& d, const char* sql) { d.ExecuteSQL(sql); }, false},
        {"ExecuteSQL_Ex",
         [](CDatabaseEx& d, const char* sql) {
             CODBCStringValue identity;
             d.ExecuteSQL_Ex(sql, nullptr, &identity);
         },
         false},
        {"GetOneRecord",
         [pg](CDatabaseEx& d, const char* sql) {
             CDBTypedPtrArrayEx<CDBFieldValue*> fields;
             d.GetOneRecord(sql, fields, nullptr, false);
             // Only the caller's own columns come back (the SQLite driver
             // hands none of a RETURNING over).
             EXPECT_EQ(fields.GetSize(), pg && std::strstr(sql, "RETURNING") ? 1 : 0);
         },
         false},
        {"a recordset's Open",
         [pg](CDatabaseEx& d, const char* sql) {
             CODBCRecord rs(&d);
             rs.Open(CRecordset::forwardOnly, sql, CRecordset::readOnly);
             const bool returning = pg && std::strstr(sql, "RETURNING") != nullptr;
             EXPECT_EQ(rs.GetODBCFieldCount(), returning ? 1 : 0);
             EXPECT_EQ(rs.IsEOF() != FALSE, !returning);
             rs.Close();
         },
         true},
    };
    for (const auto& runner : runners) {
        for (const char* sql : spellings) {
            SCOPED_TRACE(std::string(runner.name) + ": " + sql);
            db.ExecuteSQL("INSERT INTO far (amount) VALUES (1)");
            ASSERT_NO_THROW(runner.run(db, sql));
            const bool unknown = pg && runner.resultShown && std::strstr(sql, "RETURNING") != nullptr;
            const std::string last = unknown ? "" : Scalar(db, "SELECT CAST(MAX(id) AS VARCHAR(20)) FROM items");
            std::string text = "junk";
            db.GetIDENTITY(text);
            EXPECT_EQ(text, last);
            EXPECT_EQ(db.GetIDENTITY(), std::atol(last.c_str()));
        }
    }

    // Several rows from one parameter array: the last row's key; the
    // caller's identity record is for a statement run once only.
    std::int32_t amounts[3] = {901, 902, 903};
    CArrayPointParam params(3);
    params.AddParam("amount", amounts, SQL_INTEGER, SQL_PARAM_INPUT);
    db.ExecuteSQL("INSERT INTO far (amount) VALUES (1)");
    CODBCStringValue identity;
    ASSERT_NO_THROW(db.ExecuteSQL_Ex("INSERT INTO items (amount) VALUES (?)", &params, &identity));
    EXPECT_EQ(identity.m_strValue, "");
    EXPECT_EQ(Scalar(db, "SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM items WHERE amount > 900"), "3");
    EXPECT_EQ(db.GetIDENTITY(), std::atol(Scalar(db, "SELECT CAST(id AS VARCHAR(20)) FROM items WHERE amount = 903").c_str()));

    // A connection closed and opened again, even onto another database, has
    // inserted nothing in its new session.
    EngineDatabase another(pg, "conn2");
    db.Close();
    std::string error;
    ASSERT_TRUE(db.OpenDBExStr(another.connect().c_str(), false, error)) << error;
    std::string none = "junk";
    db.GetIDENTITY(none);
    EXPECT_EQ(none, "");
    EXPECT_EQ(db.GetIDENTITY(), 0);
}

// Names the caller double-quoted keep their case on PostgreSQL; bare and
// bracketed names fold to lower case, as the Kelm tables are created.
TEST_P(Connection, QuotedMixedCaseNamesAreReached)
{
    CDatabaseEx db;
    Open(db);
    if (engine->pg()) {
        const struct {
            const char* name;
            const char* quoted;
        } cases[] = {
            {"\"MixedCase\"", "\"MixedCase\""},
            {"MixedCase", "\"mixedcase\""},
            {"[MixedCase]", "\"mixedcase\""},
            {"[dbo].[xRepositoryVer]", "\"public\".\"xrepositoryver\""},
            {"Public.\"MixedCase\"", "\"public\".\"MixedCase\""},
            {"\"Say \"\"Hi\"\"\"", "\"Say \"\"Hi\"\"\""},
        };
        for (const auto& c : cases)
            EXPECT_EQ(QuoteObjectName(db, c.name), c.quoted) << c.name;
    }
    const std::string key = engine->pg() ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
    db.ExecuteSQL(("CREATE TABLE \"MixedCase\" (id " + key + ", \"Body\" VARCHAR(10))").c_str());
    db.ExecuteSQL(("CREATE TABLE \"Say \"\"Hi\"\"\" (id " + key + ")").c_str());
    CODBCStringValue identity;
    db.ExecuteSQL_Ex("INSERT INTO \"MixedCase\" (\"Body\") VALUES ('abcd')", nullptr, &identity);
    EXPECT_EQ(identity.m_strValue, "1");
    EXPECT_EQ(db.GetMaxRecordCount("\"MixedCase\""), 1);
    EXPECT_EQ(db.GetMaxDataLengthField("\"MixedCase\"", "\"Body\""), 4);
    db.ExecuteSQL_Ex("INSERT INTO \"Say \"\"Hi\"\"\" DEFAULT VALUES", nullptr, &identity);
    EXPECT_EQ(identity.m_strValue, "1");
    EXPECT_EQ(db.GetMaxRecordCount("\"Say \"\"Hi\"\"\""), 1);
}

TEST_P(Connection, OneRowQueriesDescribeAndReadTheFirstRow)
{
    CDatabaseEx db;
    Open(db);
    db.ExecuteSQL(engine->pg() ? "CREATE TABLE big (id INTEGER, body TEXT, raw BYTEA, note VARCHAR(5))"
                             : "CREATE TABLE big (id INTEGER, body TEXT, raw BLOB, note VARCHAR(5))");
    std::string body(70000, 'x');
    body += "\xD0\xAF"; // a two-byte letter at the very end
    db.ExecuteSQL(("INSERT INTO big VALUES (1, '" + body + "', NULL, NULL)").c_str());

    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    ASSERT_TRUE(db.GetOneRecord("SELECT id, body, raw, note FROM big", fields, nullptr, false));
    ASSERT_EQ(fields.GetSize(), 4);
    EXPECT_EQ(fields[0]->m_info.m_strName, "id");
    std::string text;
    fields[1]->m_value.GetData(text, -1);
    EXPECT_EQ(text, body); // read whole
    EXPECT_EQ(fields[2]->m_value.m_dwType, DWORD(DBVT_NULL));
    EXPECT_EQ(fields[3]->m_value.m_dwType, DWORD(DBVT_NULL));

    // No row: false, the descriptions stay.
    EXPECT_FALSE(db.GetOneRecord("SELECT id, note FROM big WHERE id = 2", fields, nullptr, false));
    EXPECT_EQ(fields.GetSize(), 2);
    // No result with columns: true and empty.
    EXPECT_TRUE(db.GetOneRecord("UPDATE big SET id = 1 WHERE id = 5", fields, nullptr, false));
    EXPECT_EQ(fields.GetSize(), 0);
    // An update that touched no row does not hide the batch's later result
    // (the SQLite driver takes one statement at a time).
    if (engine->pg()) {
        ASSERT_TRUE(db.GetOneRecord("UPDATE big SET id = 1 WHERE id = 99; SELECT 42 AS answer", fields, nullptr, false));
        ASSERT_EQ(fields.GetSize(), 1);
        fields[0]->m_value.GetData(text, -1);
        EXPECT_EQ(text, "42");
    }
    // A statement error passes on as a database exception.
    EXPECT_THROW(db.GetOneRecord("SELECT nope FROM big", fields, nullptr, false), CDBException);

    // Names are quoted, never pasted: a table name with a quote is just a name.
    EXPECT_EQ(db.GetMaxRecordCount("big"), 1);
    // The bytes of the largest value, not its stored (compressed) size.
    EXPECT_EQ(db.GetMaxDataLengthField("big", "body"), 70002);
    EXPECT_EQ(GetMaxDataLengthField(&db, "big", "body"), 70002);
    db.ExecuteSQL("INSERT INTO big (id, note) VALUES (2, 'abc'), (3, 'Яя')");
    EXPECT_EQ(db.GetMaxDataLengthField("big", "note"), 4);
    EXPECT_EQ(GetMaxDataLengthField(&db, "big", "note"), 4);
    db.ExecuteSQL("DELETE FROM big WHERE id > 1");
    EXPECT_THROW(db.GetMaxRecordCount("big; DROP TABLE big; --"), CDBException);
    EXPECT_EQ(db.GetMaxRecordCount("big"), 1);
    // A number's length is its text's, on either engine.
    db.ExecuteSQL("CREATE TABLE amounts (a NUMERIC(10,2), i INTEGER)");
    db.ExecuteSQL("INSERT INTO amounts VALUES (12345.67, 7), (-1.5, NULL)");
    EXPECT_EQ(db.GetMaxDataLengthField("amounts", "a"), 8);
    EXPECT_EQ(GetMaxDataLengthField(&db, "amounts", "a"), 8);
    EXPECT_GT(db.GetMaxDataLengthField("amounts", "i"), 0);
    EXPECT_EQ(db.GetTrancount(), 0);
    ASSERT_TRUE(db.BeginTrans());
    EXPECT_EQ(db.GetTrancount(), 1);
    ASSERT_TRUE(db.Rollback());
    EXPECT_EQ(db.GetTrancount(), 0);
    SYSTEMTIME now{};
    db.GetDate(now);
    EXPECT_GE(now.wYear, 2024);

    std::vector<CODBCFieldInfoEx> infos;
    std::vector<CODBCParamInfoEx> params;
    db.GetSQLFieldParamInfo("SELECT id, note FROM big WHERE id = ?", &infos, &params);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1].m_strName, "note");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].m_strName, "PARAM_1");

    if (engine->pg()) {
        db.ExecuteSQL("CREATE FUNCTION twice(x INTEGER) RETURNS INTEGER AS 'SELECT 2 * x' LANGUAGE sql");
        db.GetSQLFieldParamInfo("{? = call twice(?)}", nullptr, &params);
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[0].m_nParamType, SQL_PARAM_OUTPUT);
    }
}

// The short connect string keeps the password under every spelling the
// connect-string reader takes, as GetPassword reads it.
TEST_P(Connection, ShortConnectKeepsEverySpellingOfThePassword)
{
    const struct {
        const char* part;
        const char* password;
    } cases[] = {
        {"pwd=Sekr3t", "Sekr3t"},     {"Password=Sekr3t", "Sekr3t"},   {"PASSWORD=Sekr3t", "Sekr3t"},
        {" Pwd = Sekr3t", "Sekr3t"}, {"PWD={p;a=ss}}w}", "p;a=ss}w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        CDatabaseEx db;
        std::string error;
        ASSERT_TRUE(db.OpenDBExStr((engine->connect() + c.part + ";").c_str(), false, error)) << error;
        std::string password;
        db.GetPassword(password);
        EXPECT_EQ(password, c.password);
        std::string kept;
        EXPECT_TRUE(GetPartOfString(db.GetShortConnect().c_str(), "PWD=", kept));
        EXPECT_EQ(kept, c.password);
    }
}

TEST_P(Connection, CheckModelVerComparesWithTheVersionTable)
{
    CDatabaseEx db;
    Open(db);
    // Without the table: the driver's error as message 20203.
    EXPECT_FALSE(db.CheckModelVer("10.3.12.7"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("ODBC driver error!\r\n", 0), 0u);
    messages.clear();

    db.ExecuteSQL("CREATE TABLE xRepositoryVer (ResVer INTEGER, ResSubVer INTEGER, ModelVer INTEGER, "
                  "ModelSubVer INTEGER)");
    EXPECT_FALSE(db.CheckModelVer("10.3.12.7"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "There isn't a data model version information!");
    EXPECT_EQ(styles[0], MB_ICONSTOP);
    messages.clear();

    db.ExecuteSQL("INSERT INTO xRepositoryVer VALUES (3, 1, 12, 4)");
    EXPECT_EQ(db.GetVersion(), "3.1.12.4");
    struct Case {
        const char* version;
        bool ok;
        const char* demanded;
    } cases[] = {{"10.3.12.7", true, ""}, {"10.3.11.7", false, "3.x.11.x"}, {"10.3.12", false, "3.x.0.x"},
                 {"garbage", false, "0.x.0.x"}};
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_EQ(db.CheckModelVer(c.version), c.ok) << c.version;
        if (c.ok) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Current data model: 3.1.12.4"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(std::string("Demanded data model: ") + c.demanded), std::string::npos)
            << messages[0];
    }
}

std::string UniqueName(const char* stem)
{
    static int counter = 0;
    return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// The parts read back and the second connection come from what the caller
// gave, whatever the driver made of it: psqlODBC writes a password's
// non-ASCII bytes as %ff and keeps the braces of a user name, the SQLite
// driver drops the braces around a value.
TEST_P(Connection, SecondConnectionOpensWithTheCallersParts)
{
    std::string connect;
    std::string user = "anna";
    const std::string password = "пароль;x}";
    struct Cleanup {
        std::string role;
        ~Cleanup()
        {
            try {
                if (!role.empty())
                    PgAdminExec("DROP ROLE IF EXISTS " + role);
            } catch (...) {
            }
        }
    } cleanup;
    if (engine->pg()) {
        user = cleanup.role = UniqueName("kelm_cyr");
        PgAdminExec("CREATE ROLE " + user + " LOGIN PASSWORD " + QuoteLiteral(password));
        PgAdminExec("GRANT CONNECT ON DATABASE " + engine->pgDatabase().name() + " TO " + user);
        // Over TCP, where the server asks for the password.
        connect = "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + PgPort() +
                  ";Database=" + engine->pgDatabase().name() + ";";
    } else {
        connect = engine->connect();
    }
    connect += "UID={" + user + "};PWD=" + odbcbase::FormatConnectValue(password) + ";APP={My;App}";
    CDatabaseEx first;
    std::string error;
    ASSERT_TRUE(first.OpenDBExStr(connect.c_str(), false, error)) << error;
    std::string value;
    first.GetPassword(value);
    EXPECT_EQ(value, password);
    first.GetUserNameA(value);
    EXPECT_EQ(value, user);
    first.GetAppName(value);
    EXPECT_EQ(value, "My;App");
    EXPECT_EQ(first.GetShortConnect(), "DSN=;UID=" + user + ";PWD={пароль;x}}};APP={My;App}");

    CDatabaseEx second;
    ASSERT_NO_THROW(EXPECT_TRUE(second.OpenDBEx(first, nullptr, 0xFFFFFFFF)));
    EXPECT_EQ(second.GetShortConnect(), first.GetShortConnect());
    if (engine->pg()) {
        CDBTypedPtrArrayEx<CDBFieldValue*> fields;
        ASSERT_TRUE(second.GetOneRecord("SELECT CAST(current_user AS VARCHAR)", fields, nullptr, false));
        fields[0]->m_value.GetData(value, -1);
        EXPECT_EQ(value, user);
    }
}

TEST_P(Connection, UserRoleAndObjectQueriesOnTheServerOnly)
{
    CDatabaseEx db;
    Open(db);
    std::vector<std::string> out{"kept"};
    if (!engine->pg()) {
        EXPECT_FALSE(GetListUsersDB(&db, out));
        EXPECT_FALSE(GetListRolesDB(&db, out, false));
        EXPECT_FALSE(GetListRolememberDB(&db, out, "x"));
        EXPECT_FALSE(GetListOwnerNames(&db, out, eUserTable));
        std::string script = "kept";
        EXPECT_FALSE(GetUserScript(&db, eView, "v", script));
        EXPECT_EQ(out, std::vector<std::string>{"kept"});
        EXPECT_EQ(GetDBCollateName(&db), "");
        EXPECT_THROW(db.SetAppRole("r", "p"), CDBException);
        return;
    }
    std::string role = UniqueName("Kelm_Role");
    std::string member = UniqueName("kelm_user");
    std::string quoted = "\"" + role + "\"";
    PgAdminExec("CREATE ROLE " + quoted);
    PgAdminExec("CREATE ROLE " + member + " LOGIN PASSWORD 'x''y'");
    PgAdminExec("GRANT " + quoted + " TO " + member);
    PgAdminExec("GRANT CONNECT ON DATABASE " + engine->pgDatabase().name() + " TO " + member);
    struct Cleanup {
        std::string role, member;
        ~Cleanup()
        {
            try {
                PgAdminExec("DROP ROLE IF EXISTS " + member);
                PgAdminExec("DROP ROLE IF EXISTS \"" + role + "\"");
            } catch (...) {
            }
        }
    } cleanup{role, member};

    std::vector<std::string> members;
    ASSERT_TRUE(GetListRolememberDB(&db, members, role.c_str()));
    EXPECT_EQ(members, std::vector<std::string>{member});
    ASSERT_TRUE(GetListRolememberDB(&db, members, role.c_str()));
    EXPECT_EQ(members.size(), 2u); // appended, not replaced
    EXPECT_FALSE(GetListRolememberDB(&db, members, ""));
    std::vector<std::string> roles;
    ASSERT_TRUE(GetListUserRolesDB(&db, roles, member.c_str(), false));
    EXPECT_EQ(roles, std::vector<std::string>{role});
    // A name that would break out of a quoted literal is only a name.
    std::vector<std::string> none;
    EXPECT_TRUE(GetListUserRolesDB(&db, none, "x') OR ('1'='1", false));
    EXPECT_TRUE(none.empty());
    std::vector<std::string> all;
    ASSERT_TRUE(GetListRolesDB(&db, all, false));
    EXPECT_NE(std::find(all.begin(), all.end(), role), all.end());
    std::vector<std::string> app;
    EXPECT_TRUE(GetListRolesDB(&db, app, true));
    EXPECT_TRUE(app.empty());
    std::vector<std::string> users;
    ASSERT_TRUE(GetListUsersDB(&db, users));
    EXPECT_NE(std::find(users.begin(), users.end(), member), users.end());
    EXPECT_FALSE(GetListOwnerNames(&db, users, static_cast<eObjectDBType>(9)));

    db.ExecuteSQL("CREATE TABLE T (c VARCHAR(10))");
    db.ExecuteSQL("CREATE VIEW v AS SELECT c FROM t");
    db.ExecuteSQL("CREATE FUNCTION twice(x INTEGER) RETURNS INTEGER AS 'SELECT 2 * x' LANGUAGE sql");
    db.ExecuteSQL("CREATE PROCEDURE tidy() AS 'DELETE FROM t WHERE c IS NULL' LANGUAGE sql");
    // The users' schemas own their objects; the system's own schemas (whose
    // tables, views and functions are the server's) own only system tables.
    for (const eObjectDBType kind : {eUserTable, eView, eStoredProcedure, eScalarFunction}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> owners;
        ASSERT_TRUE(GetListOwnerNames(&db, owners, kind));
        EXPECT_EQ(owners, std::vector<std::string>{"public"});
    }
    std::vector<std::string> system;
    ASSERT_TRUE(GetListOwnerNames(&db, system, eSystemTable));
    EXPECT_EQ(system, std::vector<std::string>{"pg_catalog"});
    std::string script = "unchanged";
    EXPECT_TRUE(GetUserScript(&db, eUserTable, "dbo.T", script));
    EXPECT_EQ(script, "unchanged");
    // A kind that is not the object's answers as no such module does.
    const struct {
        eObjectDBType kind;
        const char* name;
    } mismatches[] = {{eView, "T"}, {eView, "twice"}, {eStoredProcedure, "twice"}, {eScalarFunction, "tidy"},
                      {eScalarFunction, "v"}, {eStoredProcedure, "no_such_thing"}};
    for (const auto& m : mismatches) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(GetUserScript(&db, m.kind, m.name, script));
        EXPECT_EQ(script, "unchanged");
    }
    EXPECT_TRUE(GetUserScript(&db, eView, "v", script));
    EXPECT_NE(script.find("FROM t"), std::string::npos) << script;
    EXPECT_TRUE(GetUserScript(&db, eScalarFunction, "twice", script));
    EXPECT_NE(script.find("2 * x"), std::string::npos) << script;
    EXPECT_TRUE(GetUserScript(&db, eStoredProcedure, "tidy", script));
    EXPECT_NE(script.find("DELETE FROM t"), std::string::npos) << script;
    EXPECT_EQ(GetMaxDataLengthField(&db, "T", "C"), -1);
    EXPECT_EQ(db.GetMaxDataLengthField("T", "C"), 0);
    EXPECT_EQ(GetMaxRecordCount(&db, "dbo.T"), 0);
    EXPECT_FALSE(GetDBCollateName(&db).empty());
    EXPECT_FALSE(GetServerCollateName(&db).empty());

    // The application role: set once, the same name again does nothing,
    // another one is refused.
    PgAdminExec("GRANT " + quoted + " TO " + PgUser());
    db.SetAppRole(role.c_str(), "secret");
    EXPECT_TRUE(db.IsSetRole());
    EXPECT_EQ(db.GetCurrentuser(), role);
    std::string command;
    EXPECT_TRUE(db.GetRoleCMD(command));
    EXPECT_EQ(command, "SET ROLE " + quoted);
    std::string lower = role;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    db.SetAppRole(lower.c_str(), "other");
    try {
        db.SetAppRole("another", "x");
        ADD_FAILURE() << "a second role was set";
    } catch (CDBException& e) {
        EXPECT_EQ(e.m_strError, "Переустановка уже установленной роли.");
    }
    CDatabaseEx second;
    Open(second);
    second.CopyAppRole(&db);
    EXPECT_EQ(second.GetCurrentuser(), role);
}

TEST_P(Connection, DriverManagerTraceKeepsItsFileAndNeverSeesAPassword)
{
    TempDir dir;
    std::string trace = (dir / "dm.log").string();
    CDatabaseEx::SetTraceFile(trace.c_str());
    std::string current;
    CDatabaseEx::GetTraceFile(current);
    EXPECT_EQ(current, trace);
    if (!engine->pg())
        return;
    std::string member = UniqueName("kelm_pw");
    PgAdminExec("CREATE ROLE " + member + " LOGIN PASSWORD 'Sekrit42'");
    PgAdminExec("GRANT CONNECT ON DATABASE " + engine->pgDatabase().name() + " TO " + member);
    struct Cleanup {
        std::string member;
        ~Cleanup()
        {
            try {
                PgAdminExec("DROP ROLE IF EXISTS " + member);
            } catch (...) {
            }
        }
    } cleanup{member};
    const std::string base = "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + PgPort() +
                             ";Database=" + engine->pgDatabase().name() + ";UID=" + member + ";";
    // Every key a driver takes a password under, in any case.
    std::unique_ptr<CDatabaseEx> db;
    for (const char* password : {"PWD=Sekrit42;", "Password=Sekrit42;", "password={Sekrit42}", "pwd=Sekrit42"}) {
        SCOPED_TRACE(password);
        std::string connect = base + password;
        CDatabaseEx probe;
        bool before = probe.SetTrace(true, true);
        db = std::make_unique<CDatabaseEx>();
        std::string error;
        bool opened = db->OpenDBExStr(connect.c_str(), false, error);
        probe.SetTrace(before, true);
        ASSERT_TRUE(opened) << error;
        EXPECT_FALSE(probe.IsTraceOn(true)) << "the trace is left as it was";
        std::string pwd;
        db->GetPassword(pwd);
        EXPECT_EQ(pwd, "Sekrit42");
        std::string text = std::filesystem::exists(trace) ? readFile(trace) : std::string();
        EXPECT_EQ(text.find("Sekrit42"), std::string::npos);
        EXPECT_NE(text.find("[ODBC]"), std::string::npos); // the trace was on and written
    }

    // The list of recordsets writes the connect string without the password.
    db->TraceRecordSets((dir / "list.trr").string().c_str(), nullptr);
    std::string list = readFile(dir / "list.trr");
    EXPECT_EQ(list.find("Sekrit42"), std::string::npos);
    EXPECT_NE(list.find("UID=" + member), std::string::npos) << list;
}

INSTANTIATE_TEST_SUITE_P(Engines, Connection, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

} // namespace
