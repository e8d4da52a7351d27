// The general, single-row and bulk recordsets and the catalog recordsets
// over a small fixture, on SQLite and PostgreSQL.
#include "odbc/sql/odbccatalog.h"
#include "odbc/data/core/databaseex.h"
#include "odbc/data/core/dynamicrecord.h"
#include "odbc/data/core/messages.h"
#include "odbc/data/core/paramarray.h"
#include "odbc/data/core/recordsettrace.h"

#include "tests/common/testsupport.h"

#include "afx/file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelm::test;

namespace {

// Each test gets a fresh database named "recordsets" on the engine its parameter picks: true runs
// on PostgreSQL, false on SQLite. SetUp leaves table t with seven rows whose ids are 1 to 7 in
// insertion order. Several tests rely on that numbering, such as the name 'n3' at id 3 and 8 as
// the next generated key.
class Recordsets : public ::testing::TestWithParam<bool> {
protected:
    // The steps run in a fixed order: the PostgreSQL gate, then the engine, then the message
    // handler, then the connection. The handler is in place before the connection opens, so even a
    // message raised while connecting lands in `messages`.
    void SetUp() override
    {
        // The PostgreSQL run is gated before any engine or connection is made, so an unavailable
        // server stops the test before SetUp touches it.
        if (GetParam())
            KELM_REQUIRE_PG();
        engine = std::make_unique<EngineDatabase>(GetParam(), "recordsets", kPgRecordsetOptions);
        // Every message text the library raises is collected here and answered with IDOK.
        // NewRowKeyIsTheRowsOwnGivenOrGenerated then checks that none arrived.
        SetOrvoMessageHandler([this](const std::string& text, long) {
            messages.push_back(text);
            return IDOK;
        });
        std::string error;
        ASSERT_TRUE(db.OpenDBExStr(engine->connect().c_str(), false, error)) << error;
        // PostgreSQL needs SERIAL to generate the key, while SQLite generates one for INTEGER
        // PRIMARY KEY. On both engines the seven inserts below therefore get ids 1 to 7.
        db.ExecuteSQL(GetParam() ? "CREATE TABLE t (id SERIAL PRIMARY KEY, name VARCHAR(20), amount DECIMAL(10,2), "
                                   "ok BOOLEAN, body TEXT)"
                                 : "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20), amount DECIMAL(10,2), "
                                   "ok BOOLEAN, body TEXT)");
        // The amount for row i is "-", then i, then "2345678.9". For i = 3 that gives -32345678.9.
        // Odd rows get ok TRUE and even rows FALSE, and body starts NULL in every row.
        for (int i = 1; i <= 7; ++i)
            db.ExecuteSQL(("INSERT INTO t (name, amount, ok, body) VALUES ('n" + std::to_string(i) + "', -" +
                           std::to_string(i) + "2345678.9" + ", " + (i % 2 ? "TRUE" : "FALSE") + ", NULL)")
                              .c_str());
    }
    // The handler lambda captures `this`, so it is cleared before the fixture and its `messages`
    // vector go away. A later message would otherwise write through a dangling pointer.
    void TearDown() override { SetOrvoMessageHandler(nullptr); }

    // The engine owns the test database itself, and `db` is the connection each test works
    // through.
    std::unique_ptr<EngineDatabase> engine;
    CDatabaseEx db;
    std::vector<std::string> messages;
};

TEST_P(Recordsets, GeneralRecordsetReadsColumnsByIndexWithParameters)
{
    CODBCRecord rs(&db);
    // The value 3 binds to the statement's one '?' marker, so the first row read is id 3 and the
    // rows run to id 7.
    rs.AddParamValue(LONG(3), CFieldExchange::inputParam);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id, name, amount, ok, body FROM t WHERE id >= ? ORDER BY id",
                        CRecordset::readOnly));
    ASSERT_FALSE(rs.IsEOF());
    int id = 0;
    // The return value is the width in bytes of the value read, here 4 for an int.
    EXPECT_EQ(rs.GetFieldData(0, id), 4);
    EXPECT_EQ(id, 3);
    std::string text;
    EXPECT_GT(rs.GetFieldData(1, text, -1), 0);
    EXPECT_EQ(text, "n3");
    // DECIMAL(10,2) at full width with its sign and point.
    rs.GetFieldData(2, text, -1);
    if (GetParam()) {
        EXPECT_EQ(text, "-32345678.90");
    } else {
        EXPECT_DOUBLE_EQ(std::stod(text), -32345678.9); // SQLite keeps it as a real
    }
    // body is NULL in every fixture row. A NULL read returns -1 and empties the string instead of
    // leaving the previous text.
    EXPECT_EQ(rs.GetFieldData(4, text, -1), -1);
    EXPECT_EQ(text, "");
    // The statement has five columns, 0 to 4, so index 5 is out of range and throws rather than
    // returning.
    EXPECT_THROW(rs.GetFieldData(5, text, -1), CDBException);
    // The count starts at 1 for the row already read. Ids 3 to 7 make 5 rows.
    int rows = 1;
    for (rs.MoveNext(); !rs.IsEOF(); rs.MoveNext())
        ++rows;
    EXPECT_EQ(rows, 5);
    rs.Close();
    // Close drops the dynamic parameters, so the recordset can be reused without the earlier
    // value.
    EXPECT_EQ(rs.GetDynParamCount(), 0);

    // A data-changing statement runs as written.
    CODBCRecord insert(&db);
    insert.AddParamValue("written", CFieldExchange::inputParam, 0, SQL_VARCHAR, 0);
    // The statement is written in lower case and opened with no options. It still runs as an
    // insert and gives an empty result.
    ASSERT_TRUE(insert.Open(CRecordset::forwardOnly, "insert INTO t (name) VALUES (?)", CRecordset::none));
    EXPECT_TRUE(insert.IsEOF());
    insert.Close();
    // The count is the seven fixture rows plus the one just inserted.
    EXPECT_EQ(db.GetMaxRecordCount("t"), 8);
}

TEST_P(Recordsets, DynamicRecordBindsEveryColumnAndReadsTheNewKeyBack)
{
    CDynamicRecord rs(&db);
    // With the query set here, Open is given nullptr and uses this text.
    rs.SetSqlQuery("SELECT id, name, amount, ok FROM t");
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, nullptr, CRecordset::none));
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetODBCFieldCount(), 4);
    EXPECT_EQ(rs.GetField(1).m_info.m_strName, "name");
    std::string name;
    rs.GetFieldData(1, name, -1);
    EXPECT_EQ(name, "n1");
    // PutData outside AddNew or Edit throws instead of changing the row.
    EXPECT_THROW(rs.PutData(1, "x"), CDBException);

    rs.AddNew();
    EXPECT_TRUE(rs.PutData(1, "added"));
    ASSERT_TRUE(rs.Update());
    // The fixture used ids 1 to 7, so the generated key read back is "8".
    EXPECT_STREQ(rs.GetIdentity(), "8");
    rs.Close();
    std::string added;
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    ASSERT_TRUE(db.GetOneRecord("SELECT name FROM t WHERE id = 8", fields, nullptr, false));
    fields[0]->m_value.GetData(added, -1);
    EXPECT_EQ(added, "added");
}

// The key read back after AddNew/Update is the new row's own: the one the
// caller gave, or the one the engine generated, also on a connection that
// never drew from the table's sequence; and no error is shown.
TEST_P(Recordsets, NewRowKeyIsTheRowsOwnGivenOrGenerated)
{
    // A second connection of its own is used so that, on PostgreSQL, the session has never drawn
    // from t's sequence before the first generated key.
    CDatabaseEx fresh;
    std::string error;
    ASSERT_TRUE(fresh.OpenDBExStr(engine->connect().c_str(), false, error)) << error;
    CDynamicRecord rs(&fresh);
    rs.SetSqlQuery("SELECT id, name FROM t");
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, nullptr, CRecordset::none));
    const struct {
        const char* name;
        // An id of 0 leaves the key column unset so the engine supplies it.
        std::int32_t id; // 0: the engine's
    } rows[] = {{"given", 50}, {"generated", 0}, {"given again", 60}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rs.AddNew();
        if (row.id != 0)
            EXPECT_TRUE(rs.PutData(0, row.id));
        EXPECT_TRUE(rs.PutData(1, row.name));
        ASSERT_TRUE(rs.Update());
        CDBTypedPtrArrayEx<CDBFieldValue*> fields;
        // The row is found by its unique name, since its key is the value under test.
        ASSERT_TRUE(fresh.GetOneRecord(("SELECT id FROM t WHERE name = '" + std::string(row.name) + "'").c_str(),
                                       fields, nullptr, false));
        std::string stored;
        fields[0]->m_value.GetData(stored, -1);
        // The identity must match the stored key whichever way the key was produced.
        EXPECT_STREQ(rs.GetIdentity(), stored.c_str());
        if (row.id != 0)
            EXPECT_EQ(stored, std::to_string(row.id));
    }
    // gtest streams the message only when the expectation fails. `front()` is therefore read only
    // when `messages` is non-empty.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_P(Recordsets, BulkRecordReadsRowsetsAndKnowsAShortLastRowset)
{
    CDynamicBulkRecord rs(&db);
    // Seven rows in rowsets of 3 are fetched as 3, 3 and 1.
    rs.SetRowsetSize(3);
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT id, name, amount FROM t ORDER BY id", CRecordset::readOnly));
    EXPECT_EQ(rs.GetRowsetPos(), 1);
    if (GetParam()) {
        // 13 is the DECIMAL(10,2) width asserted on PostgreSQL only.
        EXPECT_EQ(rs.GetField(2).m_value.m_nElementSize, 13); // DECIMAL(10,2): 10 + 1 + 2
    }
    std::vector<int> ids;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        // RowsetPos returns false past the rows actually fetched. That ends the inner loop after
        // row 1 of the short last rowset.
        for (WORD row = 1; rs.RowsetPos(row); ++row) {
            int id = 0;
            rs.GetFieldData(0, id);
            ids.push_back(id);
        }
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // Past the end the rowset position is 0, and reading a field there throws.
    EXPECT_EQ(rs.GetRowsetPos(), 0);
    int id = 0;
    EXPECT_THROW(rs.GetFieldData(0, id), CDBException);
    rs.Close();

    // A row's text into a caller's buffer, ended inside it; a file written
    // just before is stored whole.
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT id, name FROM t WHERE id = 3", CRecordset::readOnly));
    // The buffer is pre-filled with 'x' so the test shows the terminating zero is written within
    // the given size. With size 2 the result is "n", returning 1. With size 3 it is "n3",
    // returning 2.
    unsigned char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(rs.GetFieldData(1, buffer, 2), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "n");
    EXPECT_EQ(rs.GetFieldData(1, buffer, 3), 2);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "n3");
    CMemFile file;
    file.Write("from a file", 11);
    // The 11 bytes written to the memory file go into the name field whole and read back as the
    // same text.
    ASSERT_TRUE(rs.PutData(1, file));
    std::string text;
    rs.GetFieldData(1, text, -1);
    EXPECT_EQ(text, "from a file");
    rs.Close();

    // An empty result is at EOF at once with rowset position 0, and reading from it throws. `id`
    // is reused from above.
    CDynamicBulkRecord empty(&db);
    ASSERT_TRUE(empty.Open(CRecordset::snapshot, "SELECT id FROM t WHERE id < 0", CRecordset::readOnly));
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_EQ(empty.GetRowsetPos(), 0);
    EXPECT_THROW(empty.GetFieldData(0, id), CDBException);
}

// The two recordsets that bind their columns run the query set for them,
// read an unsigned value through the signed one of its width, and a value
// into a file.
TEST_P(Recordsets, BindingRecordsetsReadUnsignedValuesAndIntoAFile)
{
    // Each row's values are -1, -2 and -3 in 16-, 32- and 64-bit columns, plus three bytes. The
    // second row holds NULL in all four columns.
    db.ExecuteSQL(GetParam() ? "CREATE TABLE nums (k INTEGER, s SMALLINT, i INTEGER, b BIGINT, v BYTEA)"
                             : "CREATE TABLE nums (k INTEGER, s SMALLINT, i INTEGER, b BIGINT, v BLOB)");
    db.ExecuteSQL(GetParam() ? "INSERT INTO nums VALUES (1, -1, -2, -3, decode('00ff07', 'hex'))"
                             : "INSERT INTO nums VALUES (1, -1, -2, -3, X'00FF07')");
    db.ExecuteSQL("INSERT INTO nums VALUES (2, NULL, NULL, NULL, NULL)");
    const char* sql = "SELECT s, i, b, v FROM nums ORDER BY k";
    // The check is shared by both recordsets. `next` lets each reach the second row its own way:
    // MoveNext for the single-row record, and RowsetPos(2) within the same rowset for the bulk
    // one.
    auto check = [](CODBCRecord& rs, const std::function<void()>& next) {
        ASSERT_FALSE(rs.IsEOF());
        unsigned short s = 0;
        std::uint32_t i = 0;
        std::uint64_t b = 0;
        // The return values are the widths in bytes. The bits are kept, so -1 reads as 0xFFFF, -2
        // as 0xFFFFFFFE and -3 as ~2.
        EXPECT_EQ(rs.GetFieldData(0, s), 2);
        EXPECT_EQ(rs.GetFieldData(1, i), 4);
        EXPECT_EQ(rs.GetFieldData(2, b), 8);
        EXPECT_EQ(s, 0xFFFFu);
        EXPECT_EQ(i, 0xFFFFFFFEu);
        EXPECT_EQ(b, ~std::uint64_t{2});
        CMemFile file;
        // A binary value read into a file returns its byte count, here 3, with the bytes in the
        // file.
        EXPECT_EQ(rs.GetFieldData(3, file), 3);
        EXPECT_EQ(file.Data(), (std::vector<std::uint8_t>{0x00, 0xFF, 0x07}));

        next();
        CMemFile none;
        EXPECT_EQ(rs.GetFieldData(0, s), -1);
        EXPECT_EQ(rs.GetFieldData(1, i), -1);
        EXPECT_EQ(rs.GetFieldData(2, b), -1);
        // A NULL binary read returns -1 and writes nothing to the file.
        EXPECT_EQ(rs.GetFieldData(3, none), -1);
        EXPECT_EQ(none.GetLength(), 0u);
    };
    {
        SCOPED_TRACE("CDynamicRecord");
        CDynamicRecord rs(&db);
        rs.SetSqlQuery(sql);
        // GetDefaultSQL returns the query set by SetSqlQuery unchanged.
        EXPECT_EQ(rs.GetDefaultSQL(), sql);
        ASSERT_TRUE(rs.Open(CRecordset::snapshot, nullptr, CRecordset::readOnly));
        check(rs, [&] { rs.MoveNext(); });
    }
    {
        SCOPED_TRACE("CDynamicBulkRecord");
        CDynamicBulkRecord rs(&db);
        rs.SetSqlQuery(sql);
        EXPECT_EQ(rs.GetDefaultSQL(), sql);
        ASSERT_TRUE(rs.Open(CRecordset::snapshot, nullptr, CRecordset::readOnly));
        check(rs, [&] { rs.RowsetPos(2); });
    }
}

// A binary value longer than the recordset reads of it is a database error
// that names the column, not a value silently cut.
TEST_P(Recordsets, BinaryLongerThanItsCapIsADatabaseError)
{
    db.ExecuteSQL(GetParam() ? "CREATE TABLE blobs (id INTEGER, raw BYTEA)" : "CREATE TABLE blobs (id INTEGER, raw BLOB)");
    // Both inserts store 3000 bytes. The PostgreSQL one decodes 6000 hex digits, and the SQLite
    // one uses zeroblob.
    db.ExecuteSQL(GetParam() ? "INSERT INTO blobs VALUES (1, decode(repeat('ab', 3000), 'hex'))"
                             : "INSERT INTO blobs VALUES (1, zeroblob(3000))");
    CDynamicRecord rs(&db);
    try {
        // The error surfaces from Open itself, so reaching the next line means the value was
        // accepted and the test fails.
        rs.Open(CRecordset::forwardOnly, "SELECT id, raw FROM blobs", CRecordset::readOnly);
        ADD_FAILURE() << "a 3000-byte value was read into 2048 bytes";
    } catch (const CDBException& e) {
        // The error text must name the column "raw".
        EXPECT_NE(e.m_strError.find("raw"), std::string::npos) << e.m_strError;
    }
}

// Too few parameters for the statement's markers: the library's own message,
// before the driver is asked to execute.
TEST_P(Recordsets, TooFewParametersAreReportedBeforeExecuting)
{
    CODBCRecord rs(&db);
    // Only one value is given for a statement with two markers.
    rs.AddParamValue(LONG{1}, CFieldExchange::inputParam);
    try {
        rs.Open(CRecordset::forwardOnly, "SELECT id FROM t WHERE id = ? OR id = ?", CRecordset::readOnly);
        ADD_FAILURE() << "opened with one parameter for two markers";
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_strError, "Не совпадает количество параметров запроса !");
    }
    // A failed Open leaves the recordset closed.
    EXPECT_FALSE(rs.IsOpen());
    CODBCRecord enough(&db);
    enough.AddParamValue(LONG{1}, CFieldExchange::inputParam);
    enough.AddParamValue(LONG{2}, CFieldExchange::inputParam);
    // With two values bound, ids 1 and 2 match, and ORDER BY makes 1 the first row.
    ASSERT_TRUE(enough.Open(CRecordset::forwardOnly, "SELECT id FROM t WHERE id = ? OR id = ? ORDER BY id",
                            CRecordset::readOnly));
    int id = 0;
    enough.GetFieldData(0, id);
    EXPECT_EQ(id, 1);
}

// Each catalog recordset reads its members from the driver's columns by
// their place: a row of each, on a database built here.
TEST_P(Recordsets, CatalogRecordsetsReadTheirColumnsIntoTheirMembers)
{
    const bool pg = GetParam();
    db.ExecuteSQL("CREATE TABLE child (id INTEGER PRIMARY KEY, t_id INTEGER NOT NULL REFERENCES t (id), "
                  "note VARCHAR(12))");
    db.ExecuteSQL("CREATE INDEX child_t ON child (t_id)");
    if (pg) {
        // Only PostgreSQL gets a function to list. On SQLite the procedure cases expect "".
        db.ExecuteSQL("CREATE FUNCTION twice(x INTEGER) RETURNS INTEGER AS 'SELECT 2 * x' LANGUAGE sql");
    }
    // Reads rows until `match` takes one; its text, or "<none>".
    auto first = [](CRecordset& rs, const std::function<bool()>& match, const std::function<std::string()>& text) {
        for (; !rs.IsEOF(); rs.MoveNext())
            if (match())
                return text();
        return std::string("<none>");
    };
    // `any` accepts the first row read.
    auto any = [] { return true; };
    using std::to_string;

    CTables tables(&db);
    CColumns columns(&db);
    CPrimaryKeys keys(&db);
    CForeignKeys foreign(&db);
    CStatistics stats(&db);
    CSpecialColumns special(&db);
    CProcedures procedures(&db);
    CProcedureColumns procColumns(&db);
    CTablePrivileges tablePriv(&db);
    CColumnPrivileges columnPriv(&db);
    CGetTypeInfo types(&db);
    const struct {
        const char* name;
        std::function<BOOL()> open;
        CRecordset* rs;
        std::function<bool()> match;
        std::function<std::string()> text;
        // An empty expected value allows either outcome: the Open fails, or it finds no matching
        // row.
        std::string expected; // "" where the engine has nothing to show
    } cases[] = {
        {"tables", [&] { return tables.Open(nullptr, nullptr, "child", nullptr); }, &tables, any,
         [&] { return tables.m_strTableName + "|" + tables.m_strTableType; }, "child|TABLE"},
        {"columns", [&] { return columns.Open(nullptr, nullptr, "child", "note"); }, &columns, any,
         [&] {
             // The driver may report the column as narrow or wide VARCHAR, so either counts as 1.
             // The precision is 12 from VARCHAR(12). to_string of the bool gives "1" or "0".
             return columns.m_strColumnName + "|" + to_string(columns.m_nDataType == SQL_VARCHAR ||
                                                             columns.m_nDataType == SQL_WVARCHAR) +
                    "|" + to_string(columns.m_lPrecision) + "|" + to_string(columns.m_nNullable);
         },
         "note|1|12|1"},
        {"primary keys", [&] { return keys.Open(nullptr, nullptr, "child"); }, &keys, any,
         [&] { return keys.m_strTableName + "|" + keys.m_strColumnName + "|" + to_string(keys.m_nKeySeq); },
         "child|id|1"},
        {"foreign keys", [&] { return foreign.Open(nullptr, nullptr, "t", nullptr, nullptr, "child"); }, &foreign, any,
         [&] {
             // The keys are asked for with t as the primary-key table and child as the foreign-key
             // table, giving the single pair t.id and child.t_id.
             return foreign.m_strPkTableName + "." + foreign.m_strPkColumnName + "<-" + foreign.m_strFkTableName + "." +
                    foreign.m_strFkColumnName + "|" + to_string(foreign.m_nKeySeq);
         },
         "t.id<-child.t_id|1"},
        {"statistics", [&] { return stats.Open(nullptr, nullptr, "child", SQL_INDEX_ALL, SQL_QUICK); }, &stats,
         [&] { return stats.m_strIndexName == "child_t"; },
         [&] {
             // The statistics result can hold more than one row for the table, so `match` picks
             // the row of index child_t. It is not unique, and t_id is its first column.
             return stats.m_strIndexName + "|" + stats.m_strColumnName + "|" + to_string(stats.m_nNonUnique) + "|" +
                    to_string(stats.m_nSeqInIndex);
         },
         "child_t|t_id|1|1"},
        {"special columns",
         [&] {
             // psqlODBC names no best row id without OIDs; its row version is xmin.
             return special.Open(pg ? SQL_ROWVER : SQL_BEST_ROWID, nullptr, nullptr, "child", SQL_SCOPE_SESSION,
                                 SQL_NULLABLE);
         },
         &special, any, [&] { return special.m_strColumnName + "|" + to_string(special.m_nDataType != 0); },
         pg ? "xmin|1" : "_ROWID_|1"},
        {"procedures", [&] { return procedures.Open(nullptr, nullptr, "twice"); }, &procedures, any,
         [&] {
             // The remarks are expected empty. Procedure type 2 is ODBC's SQL_PT_FUNCTION.
             return procedures.m_strProcedureName + "|" + procedures.m_strRemarks + "|" +
                    to_string(procedures.m_nProcedureType);
         },
         pg ? "twice||2" : ""},
        {"procedure columns", [&] { return procColumns.Open(nullptr, nullptr, "twice", nullptr); }, &procColumns,
         [&] { return procColumns.m_nColumnType == SQL_PARAM_INPUT; },
         [&] {
             // `match` keeps the input parameter x, whose data type 4 is SQL_INTEGER.
             return procColumns.m_strProcedureName + "|" + procColumns.m_strColumnName + "|" +
                    to_string(procColumns.m_nDataType);
         },
         pg ? "twice|x|4" : ""},
        {"table privileges", [&] { return tablePriv.Open(nullptr, nullptr, "child"); }, &tablePriv,
         [&] { return tablePriv.m_strPrivilege == "SELECT"; },
         [&] { return tablePriv.m_strTableName + "|" + tablePriv.m_strPrivilege; }, "child|SELECT"},
        {"column privileges", [&] { return columnPriv.Open(nullptr, nullptr, "child", "note"); }, &columnPriv,
         [&] { return columnPriv.m_strPrivilege == "SELECT"; },
         [&] { return columnPriv.m_strColumnName + "|" + columnPriv.m_strPrivilege; }, ""},
        {"type info", [&] { return types.Open(SQL_INTEGER); }, &types, any,
         [&] { return to_string(types.m_nDataType) + "|" + to_string(types.m_nNullable); }, "4|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An Open that fails is accepted only where `expected` is "".
        if (!c.open()) {
            EXPECT_EQ(c.expected, "") << "the driver lacks the function";
            continue;
        }
        const std::string got = first(*c.rs, c.match, c.text);
        EXPECT_EQ(got, c.expected.empty() ? "<none>" : c.expected);
    }

    CTables nothing(&db);
    // An unknown table still opens, with no rows, so the record is both at BOF and at EOF.
    ASSERT_TRUE(nothing.Open(nullptr, nullptr, "no_such_table", nullptr));
    EXPECT_TRUE(nothing.IsEOF());
    EXPECT_TRUE(nothing.IsBOF());
    CTables closed(nullptr);
    // With no database the Open returns FALSE instead of throwing.
    EXPECT_FALSE(closed.Open(nullptr, nullptr, nullptr, nullptr));
}

TEST_P(Recordsets, ColumnsConvertToTextByTheirType)
{
    db.ExecuteSQL(GetParam() ? "CREATE TABLE kinds (d DOUBLE PRECISION, b BOOLEAN, nb BOOLEAN, raw BYTEA, ts TIMESTAMP, "
                               "dt DATE, big BIGINT)"
                             : "CREATE TABLE kinds (d DOUBLE, b BIT, nb BIT, raw BLOB, ts TIMESTAMP, dt DATE, big BIGINT)");
    // Each engine's literal stores the same values: a double, a true, a NULL, two bytes, a
    // timestamp, a date and a 64-bit integer.
    db.ExecuteSQL(GetParam() ? "INSERT INTO kinds VALUES (2.5, TRUE, NULL, '\\x0aff', '2024-03-05 06:07:08', "
                               "'2024-03-05', 9000000000)"
                             : "INSERT INTO kinds VALUES (2.5, 1, NULL, X'0aff', '2024-03-05 06:07:08', '2024-03-05', "
                               "9000000000)");
    // The timestamp pattern has no seconds, so 2024-03-05 06:07:08 prints as "05.03.2024 06:07".
    // Dates use the second pattern.
    const char* pattern = "%d.%m.%Y %H:%M";
    const char* datePattern = "%Y/%m/%d";
    // Each case gives the column, the decimals argument, the expected text and whether the read
    // reports NULL (-1).
    struct Case {
        const char* column;
        int decimals;
        const char* text;
        bool null;
    } cases[] = {
        {"d", 0, "2.50", false},      {"d", 3, "2.500", false},   {"b", -1, "TRUE", false},
        {"nb", -1, "", true},         {"raw", -1, "0x0aff", false}, {"ts", -1, "05.03.2024 06:07", false},
        {"dt", -1, "2024/03/05", false}, {"big", -1, "9000000000", false},
    };
    for (const Case& c : cases) {
        CODBCRecord rs(&db);
        rs.SetFormatDateTime(pattern);
        rs.SetFormatDate(datePattern);
        ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, (std::string("SELECT ") + c.column + " FROM kinds").c_str(),
                            CRecordset::readOnly));
        // The string starts as "junk", so the NULL case shows it is cleared to "".
        std::string text = "junk";
        long r = rs.GetFieldData(0, text, c.decimals);
        // These skips come after the read, so every column is still read on SQLite; only the
        // comparison is skipped.
        if (!GetParam() && (std::string(c.column) == "b" || std::string(c.column) == "nb")) {
            continue; // SQLite's BIT column comes back as an integer
        }
        if (!GetParam() && std::string(c.column) == "dt") {
            continue; // SQLite reports a DATE column as a timestamp
        }
        EXPECT_EQ(text, c.text) << c.column;
        EXPECT_EQ(r == -1, c.null) << c.column;
    }

    // A double read with the column's own precision prints that many decimals.
    CODBCRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT d FROM kinds", CRecordset::readOnly));
    CODBCFieldInfo info;
    rs.GetODBCFieldInfo(short(0), info);
    std::string text;
    rs.GetFieldData(0, text, -1);
    std::size_t point = text.find('.');
    ASSERT_NE(point, std::string::npos);
    // The count of digits after the point is the column's precision, or 2 when the driver reports
    // none.
    EXPECT_EQ(text.size() - point - 1, info.m_nPrecision > 0 ? info.m_nPrecision : 2u);
}

// Texts and bytes many times the size of one read come back whole, a
// character cut at a piece's end included.
TEST_P(Recordsets, LongTextAndBytesAreReadWholeInPieces)
{
    std::string longText;
    for (int i = 0; i < 4001; ++i)
        longText += "\xD1\x8F\xD0\xB1"; // "яб": an odd-sized piece ends inside a character
    db.ExecuteSQL(("UPDATE t SET body = '" + longText + "' WHERE id = 1").c_str());
    std::vector<std::uint8_t> bytes(20001);
    std::string hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The byte pattern varies with i so that a misplaced piece would change the value. Twenty
        // thousand and one bytes become 40002 hex digits.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        static const char digits[] = "0123456789abcdef";
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    db.ExecuteSQL(GetParam() ? "CREATE TABLE blobs (raw BYTEA)" : "CREATE TABLE blobs (raw BLOB)");
    // PostgreSQL takes a '\x' hex bytea literal and SQLite an X'' blob literal. Both store the
    // same bytes.
    db.ExecuteSQL((GetParam() ? "INSERT INTO blobs VALUES ('\\x" + hex + "')" : "INSERT INTO blobs VALUES (X'" + hex + "')")
                      .c_str());

    CODBCRecord text(&db);
    ASSERT_TRUE(text.Open(CRecordset::forwardOnly, "SELECT body FROM t WHERE id = 1", CRecordset::readOnly));
    std::string read;
    // The return value is the whole length in bytes, 16004, not the length of one piece.
    EXPECT_EQ(text.GetFieldData(0, read, -1), static_cast<long>(longText.size()));
    EXPECT_EQ(read, longText);

    CODBCRecord raw(&db);
    ASSERT_TRUE(raw.Open(CRecordset::forwardOnly, "SELECT raw FROM blobs", CRecordset::readOnly));
    std::vector<std::uint8_t> readBytes;
    EXPECT_EQ(raw.GetFieldData(0, readBytes), static_cast<long>(bytes.size()));
    EXPECT_EQ(readBytes, bytes);
}

TEST_P(Recordsets, ParametersOfEveryKindAndTheirSizes)
{
    CODBCRecord rs(&db);
    // Each call returns the parameter's index. "abc" asked at size 2 is sized 4, enough for the
    // text, while size 10 stays 10.
    EXPECT_EQ(rs.AddParamValue("abc", CFieldExchange::inputParam, 2, SQL_VARCHAR, 0), 0);
    EXPECT_EQ(rs.GetParam(0).m_info.m_nPrecision, 4u);
    EXPECT_EQ(rs.AddParamValue("abc", CFieldExchange::inputParam, 10, SQL_VARCHAR, 0), 1);
    EXPECT_EQ(rs.GetParam(1).m_info.m_nPrecision, 10u);
    // Names are counted from 1, so index 1 is PARAM_2.
    EXPECT_EQ(rs.GetParam(1).m_info.m_strName, "PARAM_2");
    CDBVariantEx null;
    // A NULL variant adds no parameter and returns -1, so the count stays 2.
    EXPECT_EQ(rs.AddParamValue(null, CFieldExchange::inputParam, 0), -1);
    EXPECT_EQ(rs.GetDynParamCount(), 2);

    CODBCRecord typed(&db);
    // amount < -12345678.9 leaves out row 1, whose amount equals it. Together with name 'n2' only
    // id 2 matches.
    typed.AddParamValue(double(-12345678.9), CFieldExchange::inputParam);
    CDBVariantEx name;
    name = "n2";
    typed.AddParamValue(name, CFieldExchange::inputParam, 0);
    ASSERT_TRUE(typed.Open(CRecordset::forwardOnly, "SELECT id FROM t WHERE amount < ? AND name = ?", CRecordset::readOnly));
    ASSERT_FALSE(typed.IsEOF());
    int id = 0;
    typed.GetFieldData(0, id);
    EXPECT_EQ(id, 2);
}

// A parameter set NULL before Open is sent as NULL, whatever its type; one
// set NULL and then cleared again is sent as its value.
TEST_P(Recordsets, ParametersSetNullBeforeOpenAreSentAsNull)
{
    CODBCRecord insert(&db);
    insert.AddParamValue("kept", CFieldExchange::inputParam, 0, SQL_VARCHAR, 0);
    insert.AddParamValue(double(1.5), CFieldExchange::inputParam);
    insert.AddParamValue(LONG(100), CFieldExchange::inputParam);
    insert.AddParamValue("x", CFieldExchange::inputParam, 0, SQL_VARCHAR, 0);
    insert.SetParamNull(0);
    insert.SetParamNull(1);
    insert.SetParamNull(2);
    // Clearing the NULL mark again sends parameter 2's value, 100. Parameters 0 and 1 stay NULL,
    // and parameter 3 sends 'x'.
    insert.SetParamNull(2, FALSE);
    ASSERT_TRUE(insert.Open(CRecordset::forwardOnly,
                            "INSERT INTO t (name, amount, id, body) VALUES (?, ?, ?, ?)", CRecordset::none));
    insert.Close();
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    // Exactly one row must have id 100 with name and amount NULL and body 'x'.
    ASSERT_TRUE(db.GetOneRecord("SELECT COUNT(*) FROM t WHERE id = 100 AND name IS NULL AND amount IS NULL "
                                "AND body = 'x'",
                                fields, nullptr, false));
    long count = 0;
    fields[0]->m_value.GetData(count);
    EXPECT_EQ(count, 1);

    // The last of two parameters: nothing past it sizes the arrays.
    CODBCRecord last(&db);
    last.AddParamValue("two", CFieldExchange::inputParam, 0, SQL_VARCHAR, 0);
    last.AddParamValue(double(2.5), CFieldExchange::inputParam);
    // Here the NULL mark is on the last parameter, with none after it.
    last.SetParamNull(1);
    ASSERT_TRUE(last.Open(CRecordset::forwardOnly, "INSERT INTO t (name, amount) VALUES (?, ?)", CRecordset::none));
    last.Close();
    ASSERT_TRUE(db.GetOneRecord("SELECT COUNT(*) FROM t WHERE name = 'two' AND amount IS NULL", fields, nullptr, false));
    fields[0]->m_value.GetData(count);
    EXPECT_EQ(count, 1);
}

// Bytes from a buffer and from a file go into a new row, and only while the
// record is being edited.
TEST_P(Recordsets, DynamicRecordStoresBytesFromABufferAndAFile)
{
    db.ExecuteSQL(GetParam() ? "CREATE TABLE pics (id SERIAL PRIMARY KEY, a BYTEA, b BYTEA)"
                             : "CREATE TABLE pics (id INTEGER PRIMARY KEY, a BLOB, b BLOB)");
    // The bytes include 0 and 0xff, which a text path would cut or change.
    const unsigned char bytes[] = {0, 1, 0xfe, 0xff, 7};
    CMemFile file;
    file.Write("from a file", 11);

    CDynamicRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT id, a, b FROM pics", CRecordset::none));
    // Both PutData forms throw before AddNew.
    EXPECT_THROW(rs.PutData(1, bytes, sizeof bytes), CDBException);
    EXPECT_THROW(rs.PutData(2, file), CDBException);
    rs.AddNew();
    EXPECT_TRUE(rs.PutData(1, bytes, sizeof bytes));
    EXPECT_TRUE(rs.PutData(2, file));
    ASSERT_TRUE(rs.Update());
    rs.Close();

    CODBCRecord check(&db);
    ASSERT_TRUE(check.Open(CRecordset::forwardOnly, "SELECT a, b FROM pics", CRecordset::readOnly));
    ASSERT_FALSE(check.IsEOF());
    std::vector<std::uint8_t> a, b;
    check.GetFieldData(0, a);
    check.GetFieldData(1, b);
    EXPECT_EQ(a, std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(std::string(b.begin(), b.end()), "from a file");
}

TEST_P(Recordsets, DynamicRecordCutsLongTextOnACharacter)
{
    std::string letters;
    // 3000 two-byte letters make 6000 bytes, beyond the cap of 2048.
    for (int i = 0; i < 3000; ++i)
        letters += "ж";
    db.ExecuteSQL(("UPDATE t SET body = '" + letters + "' WHERE id = 2").c_str());
    db.ExecuteSQL("UPDATE t SET body = 'ab€€€€' WHERE id = 3");
    CDynamicRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT body FROM t WHERE id = 2", CRecordset::readOnly));
    std::string body;
    rs.GetFieldData(0, body, -1);
    // The cap counts characters. 2048 letters come back as 4096 bytes, and no letter is cut in
    // half.
    EXPECT_EQ(body, letters.substr(0, 2048 * 2)); // 2048 letters of two bytes
    rs.Close();

    CDynamicRecord small(&db);
    // The cap is set before Open, which binds the column with it. Five characters of "ab€€€€" are
    // "ab€€€", which is 9 bytes.
    small.SetSizeLONGVAR(5);
    ASSERT_TRUE(small.Open(CRecordset::forwardOnly, "SELECT body FROM t WHERE id = 3", CRecordset::readOnly));
    small.GetFieldData(0, body, -1);
    EXPECT_EQ(body, "ab€€€");
}

TEST_P(Recordsets, DynamicRecordEditsNullsAndCapsLongText)
{
    db.ExecuteSQL(("UPDATE t SET body = '" + std::string(3000, 'b') + "' WHERE id = 2").c_str());
    CDynamicRecord rs(&db);
    // Rows come in id order. Row 1's body is NULL, and row 2's holds 3000 'b' from the line above.
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT id, name, body FROM t ORDER BY id", CRecordset::none));
    // body has no declared size: it is bound with the LONGVAR cap.
    EXPECT_EQ(rs.GetField(2).m_info.m_nPrecision, 2048u);
    std::string body;
    EXPECT_EQ(rs.GetFieldData(2, body, -1), -1);
    EXPECT_TRUE(body.empty());
    rs.MoveNext();
    rs.GetFieldData(2, body, -1);
    // 3000 bytes are cut to the 2048 cap.
    EXPECT_EQ(body.size(), 2048u);
    EXPECT_EQ(body.find_first_not_of('b'), std::string::npos);
    // Edit changes the current row, id 2.
    rs.Edit();
    EXPECT_TRUE(rs.PutData(1, "edited"));
    ASSERT_TRUE(rs.Update());
    rs.Close();
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    ASSERT_TRUE(db.GetOneRecord("SELECT name FROM t WHERE id = 2", fields, nullptr, false));
    std::string name;
    fields[0]->m_value.GetData(name, -1);
    EXPECT_EQ(name, "edited");

    // Reopened on another statement, the fields are built anew.
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT name FROM t WHERE id = 3", CRecordset::readOnly));
    EXPECT_EQ(rs.GetODBCFieldCount(), 1);
    rs.GetFieldData(0, name, -1);
    EXPECT_EQ(name, "n3");
}

TEST_P(Recordsets, BulkRowsChangeInPlaceWhereTheCursorAllows)
{
    if (!GetParam())
        GTEST_SKIP() << "the SQLite driver has no positioned updates of a rowset";
    CDynamicBulkRecord rs(&db);
    rs.SetRowsetSize(3);
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT id, name FROM t ORDER BY id", CRecordset::none));
    // Move to the last rowset: row 7 alone.
    rs.MoveNext();
    rs.MoveNext();
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.GetRowsFetched(), 1u);
    // Only one row was fetched, so position 2 is refused.
    EXPECT_FALSE(rs.RowsetPos(2));
    ASSERT_TRUE(rs.RowsetPos(1));
    EXPECT_TRUE(rs.PutData(1, "seven"));
    EXPECT_TRUE(rs.RowsetUpdate(1));
    // Row 0 means every fetched row, not the rows a full rowset would have.
    EXPECT_TRUE(rs.RowsetUpdate(0));
    rs.Close();
    CDBTypedPtrArrayEx<CDBFieldValue*> fields;
    ASSERT_TRUE(db.GetOneRecord("SELECT name FROM t WHERE id = 7", fields, nullptr, false));
    std::string name;
    fields[0]->m_value.GetData(name, -1);
    EXPECT_EQ(name, "seven");
}

TEST_P(Recordsets, StatementsAsWrittenArrayParametersAndOutputValues)
{
    CODBCRecord filtered(&db);
    filtered.m_strFilter = "id > 5";
    ASSERT_TRUE(filtered.OpenNew(CRecordset::forwardOnly, "SELECT id FROM t", CRecordset::readOnly));
    EXPECT_EQ(filtered.GetSQL(), "SELECT id FROM t WHERE id > 5");
    int count = 0;
    for (; !filtered.IsEOF(); filtered.MoveNext())
        ++count;
    EXPECT_EQ(count, 2);

    // A parameter taken from a caller's array.
    std::int32_t wanted[1] = {4};
    // The parameter reads its value from `wanted` through the pointer given, not from a copy made
    // here.
    CArrayPointParam array(1);
    array.AddParam("id", wanted, SQL_INTEGER, SQL_PARAM_INPUT);
    CODBCRecord fromArray(&db);
    fromArray.AddParamPoint(array);
    EXPECT_EQ(fromArray.GetDynParamCount(), 1);
    ASSERT_TRUE(fromArray.Open(CRecordset::forwardOnly, "SELECT name FROM t WHERE id = ?", CRecordset::readOnly));
    std::string name;
    fromArray.GetFieldData(0, name, -1);
    EXPECT_EQ(name, "n4");

    // A text parameter in a caller's array of 6-byte elements is bound
    // within its element, its zero included.
    char names[2][6] = {"n5", "n6"};
    CArrayPointParam texts(1);
    // Each element is 6 bytes, so "n5" is bound with a length of 6, the zero included, and the
    // statement matches id 5.
    texts.AddParam("name", &names[0][0], 6, SQL_VARCHAR, SQL_PARAM_INPUT, 0);
    CODBCRecord fromTexts(&db);
    fromTexts.AddParamPoint(texts);
    ASSERT_TRUE(fromTexts.Open(CRecordset::forwardOnly, "SELECT id FROM t WHERE name = ?", CRecordset::readOnly));
    int id = 0;
    fromTexts.GetFieldData(0, id);
    EXPECT_EQ(id, 5);
    SQLHDESC apd = SQL_NULL_HDESC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetStmtAttr(fromTexts.m_hstmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr)));
    SQLLEN bound = 0;
    // The octet length is checked only when the driver exposes it. The else branch expects that to
    // fail only on SQLite.
    if (SQL_SUCCEEDED(SQLGetDescField(apd, 1, SQL_DESC_OCTET_LENGTH, &bound, 0, nullptr)))
        EXPECT_EQ(bound, 6);
    else
        EXPECT_FALSE(GetParam()) << "only the SQLite driver keeps its descriptors to itself";
}

TEST_P(Recordsets, CursorTraceWritesOpenCloseAndErrorLinesAndTheRecordsetList)
{
    TempDir traceDir;
    std::string traceFile = (traceDir / "cursors.log").string();
    // The default list file is named once, after the driver manager's trace file.
    static TempDir listDir;
    CDatabaseEx::SetTraceFile((listDir / "TraceODBC.log").string().c_str());
    std::string listFile = CDatabaseEx::GetFileNameTraceRecordSets();
    // The list file takes the extension .trr.
    EXPECT_EQ(listFile.substr(listFile.size() - 4), ".trr");

    ASSERT_TRUE(CRecordsetTrace::OpenTraceFile(traceFile.c_str()));
    // A second trace file is refused while one is open.
    EXPECT_FALSE(CRecordsetTrace::OpenTraceFile((traceDir / "other.log").string().c_str()));
    // The connection is registered so its recordsets are traced.
    CRecordsetTrace::AddTracedHDBC(db.m_hdbc);
    {
        CRecordsetTrace forward(&db);
        // The SQLite driver reports every cursor as static.
        char letter = GetParam() ? 'F' : 'S';
        if (!GetParam())
            forward.SetCursorsTrace("S");
        ASSERT_TRUE(forward.Open(CRecordset::forwardOnly, "SELECT id FROM t", CRecordset::readOnly));
        EXPECT_EQ(forward.GetCursorType(), letter);
        CRecordsetTrace scrolling(&db);
        ASSERT_TRUE(scrolling.Open(CRecordset::snapshot, "SELECT name FROM t", CRecordset::readOnly));
        // The snapshot's cursor type is neither 'F' nor 'U'.
        EXPECT_EQ(std::string("FU").find(scrolling.GetCursorType()), std::string::npos);
        CRecordsetTrace never(&db);
        never.Close(); // never opened: nothing

        // Both open recordsets appear in a list written on demand.
        db.TraceRecordSets((traceDir / "list.trr").string().c_str(), "why");
        std::vector<std::string> list = SplitLines(readFile(traceDir / "list.trr"), "\r\n");
        // The list is laid out as header, message block, "List Recordset:", one line per open
        // recordset (two here), and footer.
        ASSERT_EQ(list.size(), 8u);
        EXPECT_EQ(list[0].rfind("Begin List Recordsets : TickCount ", 0), 0u);
        EXPECT_EQ(list[1], "Begin Message :");
        EXPECT_EQ(list[2], "why");
        EXPECT_EQ(list[3], "End Message");
        EXPECT_EQ(list[4], "List Recordset:");
        EXPECT_NE(list[5].find(std::string("; ?; ") + letter + "; SELECT id FROM t;"), std::string::npos) << list[5];
        EXPECT_NE(list[6].find("; SELECT name FROM t;"), std::string::npos) << list[6];
        EXPECT_EQ(list[7].rfind("End List Recordsets :  TickCount ", 0), 0u);
        forward.Close();
    }
    CRecordsetTrace::CloseTraceFile();
    std::vector<std::string> lines = SplitLines(readFile(traceFile), "\r\n");
    // The log holds only the forward recordset's open line ('O') and close line ('C'). The
    // snapshot and the recordset that never opened add none.
    ASSERT_EQ(lines.size(), 2u);
    std::string cursor = GetParam() ? "F" : "S";
    EXPECT_NE(lines[0].find("; O; " + cursor + "; SELECT id FROM t;"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("; C; " + cursor + "; SELECT id FROM t;"), std::string::npos) << lines[1];
    // The field after the first "; " is the handle, in hex.
    EXPECT_EQ(lines[0].find("0x"), lines[0].find("; ") + 2);
    // Handles are written whole, at least eight digits.
    EXPECT_NE(lines[0].find("; " + TraceHandle(db.m_hdbc) + "; "), std::string::npos) << lines[0];
    // A handle is padded to at least eight hex digits, and a longer one is written whole.
    EXPECT_EQ(TraceHandle(reinterpret_cast<void*>(std::uintptr_t{0x7F0012345678})), "0x7F0012345678");
    EXPECT_EQ(TraceHandle(reinterpret_cast<void*>(std::uintptr_t{0x1234})), "0x00001234");

    // A general error with the trace file closed goes to the list file.
    std::filesystem::remove(listFile);
    CRecordsetTrace broken(&db);
    EXPECT_THROW(broken.Open(CRecordset::forwardOnly, "SELECT nothing FROM nowhere", CRecordset::readOnly),
                 CDBException);
    std::string list = std::filesystem::exists(listFile) ? readFile(listFile) : std::string();
    // The error line is checked only on SQLite, whose state for it is HY000.
    if (!GetParam()) { // SQLite reports such errors as HY000
        EXPECT_NE(list.find("ERROR; "), std::string::npos) << list;
        EXPECT_NE(list.find("State:HY000"), std::string::npos) << list;
    }

    CRecordsetTrace filtered(&db);
    filtered.SetCursorsTrace("FKDSU");
    // Of "FKDSU" the filter keeps "FKDS"; 'U' is dropped.
    EXPECT_STREQ(filtered.GetCursorsTrace(), "FKDS");
}

// A forward-only, read-only record on PostgreSQL reads its rows through a
// server cursor as it goes; every other record, and a record inside the
// caller's transaction, gets the driver's whole result as before.
class ServerCursor : public ::testing::Test {
protected:
    // The current row is row `expected` of the table big.
    static ::testing::AssertionResult IsBigRow(CODBCRecord& rs, long expected)
    {
        // The row matches only when both its id and its name "row N" agree with `expected`.
        long id = 0;
        std::string name;
        rs.GetFieldData(0, id);
        rs.GetFieldData(1, name, -1);
        if (id != expected || name != "row " + std::to_string(expected))
            return ::testing::AssertionFailure() << "row " << id << " '" << name << "' where " << expected << " was due";
        return ::testing::AssertionSuccess();
    }

    void SetUp() override
    {
        KELM_REQUIRE_PG();
        engine = std::make_unique<EngineDatabase>(true, "servercursor", kPgRecordsetOptions);
        std::string error;
        ASSERT_TRUE(db.OpenDBExStr(engine->connect().c_str(), false, error)) << error;
        // big holds 2500 rows, ids 1 to 2500, named "row 1" to "row 2500".
        db.ExecuteSQL("CREATE TABLE big AS SELECT g AS id, 'row ' || g AS name FROM generate_series(1, 2500) g");
        db.ExecuteSQL("CREATE TABLE log (id SERIAL PRIMARY KEY, what TEXT)");
    }

    // Cursors open on the connection, as the server sees them.
    long OpenCursors()
    {
        CODBCRecord count(&db);
        // A snapshot is used because it reads the whole result with no server cursor of its own,
        // so it does not add to the count it reads.
        count.Open(CRecordset::snapshot, "SELECT count(*) FROM pg_cursors", CRecordset::none);
        // The count stays -1 if no row was read.
        long n = -1;
        count.GetFieldData(0, n);
        count.Close();
        return n;
    }

    SQLULEN DeclareFetch()
    {
        // The value starts at 99, so a failed SQLGetConnectAttr is not mistaken for 0.
        SQLULEN value = 99;
        SQLGetConnectAttr(db.m_hdbc, 65539, &value, 0, nullptr);
        return value;
    }

    std::unique_ptr<EngineDatabase> engine;
    CDatabaseEx db;
};

TEST_F(ServerCursor, ForwardOnlyReadOnlyRowsComeThroughACursorInOrder)
{
    CODBCRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id, name FROM big ORDER BY id", CRecordset::readOnly));
    // After Open the driver's setting is back at 0 while the cursor stays open.
    EXPECT_EQ(DeclareFetch(), 0u) << "the driver's setting is put back after the execution";
    SQLINTEGER fetch = 0;
    SQLGetConnectAttr(db.m_hdbc, 65541, &fetch, 0, nullptr);
    EXPECT_EQ(fetch, 100) << "and so is the data source's fetch size";
    // Exactly one server cursor is open while the rows are being read.
    EXPECT_EQ(OpenCursors(), 1);
    long expected = 1;
    for (; !rs.IsEOF(); rs.MoveNext(), ++expected)
        ASSERT_TRUE(IsBigRow(rs, expected));
    // Ending at 2501 means all 2500 rows came in order.
    EXPECT_EQ(expected, 2501);
    rs.Close();
    // Close also closes the server cursor.
    EXPECT_EQ(OpenCursors(), 0);
}

TEST_F(ServerCursor, TransactionsOfTheCallerWhileReadingLoseNoRows)
{
    CODBCRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id FROM big ORDER BY id", CRecordset::readOnly));
    int rows = 0;
    // The read stops partway, at 150 rows and later at 1300, so the transactions fall while the
    // cursor is mid-result.
    for (; !rs.IsEOF() && rows < 150; rs.MoveNext())
        ++rows;
    // A transaction rolled back and one committed on the same connection
    // while the cursor is open.
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO log (what) VALUES ('rolled back')");
    ASSERT_TRUE(db.Rollback());
    for (; !rs.IsEOF() && rows < 1300; rs.MoveNext())
        ++rows;
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO log (what) VALUES ('kept')");
    ASSERT_TRUE(db.CommitTrans());
    long last = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        rs.GetFieldData(0, last);
        ++rows;
    }
    // Every row arrives across both transactions, and the last one is 2500.
    EXPECT_EQ(rows, 2500);
    EXPECT_EQ(last, 2500);
    rs.Close();
}

TEST_F(ServerCursor, OtherRecordsAndTransactionsKeepTheWholeResult)
{
    const struct {
        const char* what;
        UINT type;
        DWORD options;
        bool inTransaction;
    } cases[] = {
        {"snapshot", CRecordset::snapshot, CRecordset::readOnly, false},
        {"forward-only, updatable", CRecordset::forwardOnly, CRecordset::none, false},
        {"forward-only, read-only, in a transaction", CRecordset::forwardOnly, CRecordset::readOnly, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inTransaction)
            ASSERT_TRUE(db.BeginTrans());
        CODBCRecord rs(&db);
        ASSERT_TRUE(rs.Open(c.type, "SELECT id FROM big ORDER BY id", c.options));
        // No server cursor is opened for any of these cases.
        EXPECT_EQ(OpenCursors(), 0);
        if (c.inTransaction) {
            // The rows read on after the caller's rollback.
            db.Rollback();
        }
        // In the transaction case all 2500 rows remain readable after the rollback.
        int rows = 0;
        for (; !rs.IsEOF(); rs.MoveNext())
            ++rows;
        EXPECT_EQ(rows, 2500);
        rs.Close();
    }
}

// A bulk record reads through the cursor whatever its rowset: one larger
// than the driver fetches safely from it is filled in parts, every row in
// its place, the last rowset short.
TEST_F(ServerCursor, BulkRecordsOfAnyRowsetReadThroughTheCursor)
{
    // The sizes tried are the cursor rowset, one more than it, 2400 and 5000. The last covers the
    // whole table in one rowset.
    for (const DWORD rowset : {DWORD{CODBCRecord::kServerCursorRowset}, DWORD{CODBCRecord::kServerCursorRowset + 1},
                               DWORD{2400}, DWORD{5000}}) {
        SCOPED_TRACE(rowset);
        CDynamicBulkRecord rs(&db);
        rs.SetRowsetSize(rowset);
        ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id, name FROM big ORDER BY id", CRecordset::readOnly));
        EXPECT_TRUE(rs.ReadsThroughServerCursor());
        // (a first rowset that reaches the end has closed the cursor)
        if (rowset < 2500)
            EXPECT_EQ(OpenCursors(), 1);
        long expected = 1;
        std::vector<DWORD> fetched;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            fetched.push_back(rs.GetRowsFetched());
            // Rows are read only up to the count fetched, so a short last rowset is not overrun.
            for (WORD row = 1; row <= rs.GetRowsFetched() && rs.RowsetPos(row); ++row, ++expected)
                ASSERT_TRUE(IsBigRow(rs, expected));
        }
        EXPECT_EQ(expected, 2501);
        // The rowsets expected are all full except a short last one. For 2400 that is 2400 and
        // 100. For 5000 no full rowset fits, so the list is just 2500.
        std::vector<DWORD> want(2500 / rowset, rowset);
        if (2500 % rowset != 0)
            want.push_back(2500 % rowset);
        EXPECT_EQ(fetched, want);
        rs.Close();
        EXPECT_EQ(OpenCursors(), 0);
    }
}

TEST_F(ServerCursor, StatementsACursorCannotHoldReadAsBefore)
{
    const struct {
        const char* sql;
        long first;
        int rows;
    } cases[] = {
        {"SELECT id FROM big WHERE id <= 3 ORDER BY id FOR UPDATE", 1, 3},
        {"WITH w AS (INSERT INTO log (what) VALUES ('a'), ('b') RETURNING id) SELECT id FROM w ORDER BY id", 1, 2},
        {"SELECT id FROM big WHERE id = 7; SELECT 1", 7, 1},
        {"select id from big where id between 10 and 12 order by id", 10, 3},
        {"SELECT id INTO big_copy FROM big WHERE id <= 4", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        CODBCRecord rs(&db);
        // Each statement must open without throwing and give the rows listed in its case.
        ASSERT_NO_THROW(rs.Open(CRecordset::forwardOnly, c.sql, CRecordset::readOnly));
        if (c.rows > 0) {
            ASSERT_FALSE(rs.IsEOF());
            long first = 0;
            rs.GetFieldData(0, first);
            EXPECT_EQ(first, c.first);
        }
        // The statements are a locking SELECT, a data-changing WITH, two statements, a lower-case
        // query, and SELECT INTO with no result rows.
        int rows = 0;
        for (; !rs.IsEOF(); rs.MoveNext())
            ++rows;
        EXPECT_EQ(rows, c.rows);
        rs.Close();
    }
    // The data-changing ones ran once.
    for (const auto& [sql, expected] : {std::pair{"SELECT count(*) FROM log", 2L},
                                        std::pair{"SELECT count(*) FROM big_copy", 4L}}) {
        CODBCRecord count(&db);
        count.Open(CRecordset::snapshot, sql, CRecordset::none);
        long n = 0;
        count.GetFieldData(0, n);
        EXPECT_EQ(n, expected) << sql;
        count.Close();
    }
}

TEST_F(ServerCursor, AnErrorInALaterRowFailsTheOpen)
{
    CODBCRecord rs(&db);
    // The division by zero is at id 2000, long past the first rows fetched, yet the error is
    // raised by Open.
    EXPECT_THROW(rs.Open(CRecordset::forwardOnly, "SELECT 1 / (id - 2000) FROM big ORDER BY id", CRecordset::readOnly),
                 CDBException);
    // The driver's setting is restored even when Open fails.
    EXPECT_EQ(DeclareFetch(), 0u);
    // The connection goes on.
    EXPECT_EQ(OpenCursors(), 0);
}

// The parameter false runs on SQLite and true on PostgreSQL, as the test names show.
INSTANTIATE_TEST_SUITE_P(Engines, Recordsets, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

} // namespace
