// The connection and recordset engine against the real SQLite and PostgreSQL
// ODBC drivers.
#include "afx/dbcore.h"

#include "tests/common/dbscalar.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace kelm::test;

namespace {

// One engine: a fresh database and the SQL that differs between them.
class Engine : public EngineDatabase {
public:
    // Any name but "pg" selects the embedded engine; the instantiation passes only "sqlite" and
    // "pg".
    explicit Engine(const std::string& name) : EngineDatabase(name == "pg", "afxdb", kPgRecordsetOptions) {}
    // PostgreSQL has neither TINYINT nor a bare DOUBLE type, so these column types are spelt per
    // engine.
    std::string tinyint() const { return pg() ? "SMALLINT" : "TINYINT"; }
    std::string dbl() const { return pg() ? "DOUBLE PRECISION" : "DOUBLE"; }
};

// A recordset over every type the engine's own exchanges know.
class TypesSet : public CRecordset {
public:
    // Eight matches the eight RFX calls in DoFieldExchange, one per column of table t.
    explicit TypesSet(CDatabase* db) : CRecordset(db) { m_nFields = 8; }
    // A bare table name: Open builds the SELECT around it, which is why the SQL is later checked
    // for "FROM t ORDER BY id".
    std::string GetDefaultSQL() override { return "t"; }
    void DoFieldExchange(CFieldExchange* pFX) override
    {
        // Set before the RFX calls so that they bind result columns, in the order the calls are
        // made.
        pFX->SetFieldType(CFieldExchange::outputColumn);
        RFX_Long(pFX, "id", id);
        RFX_Bool(pFX, "b", b);
        RFX_Byte(pFX, "y", y);
        RFX_Int(pFX, "i", i);
        RFX_Long(pFX, "l", l);
        RFX_Single(pFX, "f", f);
        RFX_Double(pFX, "d", d);
        RFX_Date(pFX, "ts", ts);
    }

    // Each member is rewritten on every fetch; for a NULL column it holds the
    // AFX_RFX_*_PSEUDO_NULL value of its type.
    LONG id = 0;
    BOOL b = 0;
    BYTE y = 0;
    int i = 0;
    LONG l = 0;
    float f = 0;
    double d = 0;
    TIMESTAMP_STRUCT ts{};
};

// Parameterised by engine name, so every test runs once on SQLite and once on PostgreSQL.
class DbEngine : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // The PostgreSQL run needs a reachable server, and the check comes before any connection
        // is made.
        if (GetParam() == "pg")
            KELM_REQUIRE_PG();
        engine = std::make_unique<Engine>(GetParam());
        // noOdbcDialog keeps the driver manager from prompting when the connection string lacks
        // something.
        ASSERT_TRUE(db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
    }

    void CreateTypes()
    {
        // Row 1 fills every column; row 2 sets only id, so i takes its default 5 and every other
        // column is NULL.
        db.ExecuteSQL(("CREATE TABLE t (id INTEGER PRIMARY KEY, b BOOLEAN, y " + engine->tinyint() +
                       ", i INTEGER DEFAULT 5, l INTEGER, f REAL, d " + engine->dbl() + ", ts TIMESTAMP)")
                          .c_str());
        db.ExecuteSQL("INSERT INTO t VALUES (1, TRUE, 200, -7, 2000000000, 1.5, 1234.25, "
                      "'2024-02-29 13:14:15')");
        db.ExecuteSQL("INSERT INTO t (id) VALUES (2)");
    }

    std::unique_ptr<Engine> engine;
    CDatabase db;
};

TEST_P(DbEngine, ConnectionFactsAndFailures)
{
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetConnect().rfind("ODBC;", 0), 0u);
    EXPECT_FALSE(db.GetDatabaseName().empty());
    EXPECT_EQ(db.GetIdentifierQuoteChar(), '"');
    // Opening an open connection is a mode error.
    try {
        // A second OpenEx on an open connection throws instead of reconnecting.
        db.OpenEx(engine->connect().c_str());
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_ILLEGAL_MODE);
    }
    CDatabase bad;
    try {
        // An unknown driver makes the driver manager fail; the exception carries SQL_ERROR, a
        // "State:" line and a message naming the driver.
        bad.OpenEx("Driver={No Such Driver};");
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, SQL_ERROR);
        EXPECT_EQ(e.m_strStateNativeOrigin.rfind("State:", 0), 0u) << e.m_strStateNativeOrigin;
        EXPECT_NE(e.m_strError.find("No Such Driver"), std::string::npos) << e.m_strError;
    }
    EXPECT_FALSE(bad.IsOpen());
    // A connect string without the ODBC prefix is not tried: Open returns FALSE instead of
    // throwing.
    EXPECT_FALSE(bad.Open("x", FALSE, FALSE, "NOTODBC;"));
}

TEST_P(DbEngine, SyntaxErrorCarriesStateLines)
{
    // Round 0 fails in ExecuteSQL, round 1 in a recordset's Open; both must report the error in
    // the same form.
    for (int round = 0; round < 2; ++round) {
        try {
            if (round == 0) {
                db.ExecuteSQL("SELEC nonsense");
            } else {
                CRecordset rs(&db);
                rs.Open(CRecordset::snapshot, "SELECT * FROM no_such_table");
            }
            FAIL();
        } catch (const CDBException& e) {
            EXPECT_EQ(e.m_nRetCode, SQL_ERROR);
            EXPECT_FALSE(e.m_strError.empty());
            ASSERT_EQ(e.m_strStateNativeOrigin.rfind("State:", 0), 0u) << e.m_strStateNativeOrigin;
            // "State:" plus a five-character SQLSTATE is 11 characters, as in "State:42S02", so
            // ",Native:" starts at offset 11 and takes 8.
            EXPECT_EQ(e.m_strStateNativeOrigin.substr(11, 8), ",Native:");
        }
    }
    // The recordset whose Open failed is not left registered with the connection.
    EXPECT_TRUE(db.GetRecordsets().empty());
}

TEST_P(DbEngine, ExecuteSqlThatTouchesNoRowSucceeds)
{
    // ODBC 3 drivers answer an UPDATE or DELETE that touches no row with SQL_NO_DATA; ExecuteSQL
    // must take that as success rather than throw.
    db.ExecuteSQL("CREATE TABLE e (a INTEGER)");
    db.ExecuteSQL("UPDATE e SET a = 1 WHERE a = 2");
    db.ExecuteSQL("DELETE FROM e");
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM e"), "0");
}

TEST_P(DbEngine, EveryEngineTypeRoundTripsWithNulls)
{
    CreateTypes();
    TypesSet rs(&db);
    // The sort text is appended as ORDER BY, so the row with id 1 comes first.
    rs.m_strSort = "id";
    ASSERT_TRUE(rs.Open());
    EXPECT_NE(rs.GetSQL().find("FROM t ORDER BY id"), std::string::npos) << rs.GetSQL();
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_EQ(rs.GetODBCFieldCount(), 8);
    EXPECT_EQ(rs.id, 1);
    EXPECT_EQ(rs.b, 1);
    EXPECT_EQ(rs.y, 200);
    EXPECT_EQ(rs.i, -7);
    EXPECT_EQ(rs.l, 2000000000);
    EXPECT_FLOAT_EQ(rs.f, 1.5f);
    EXPECT_DOUBLE_EQ(rs.d, 1234.25);
    EXPECT_EQ(rs.ts.year, 2024);
    EXPECT_EQ(rs.ts.month, 2);
    EXPECT_EQ(rs.ts.day, 29);
    EXPECT_EQ(rs.ts.hour, 13);
    EXPECT_EQ(rs.ts.second, 15);
    // Row 1 set every column, so none of its fields is NULL.
    for (void* pv : {(void*)&rs.b, (void*)&rs.y, (void*)&rs.i, (void*)&rs.l, (void*)&rs.f, (void*)&rs.d,
                     (void*)&rs.ts})
        EXPECT_FALSE(rs.IsFieldNull(pv));

    rs.MoveNext();
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.id, 2);
    for (void* pv : {(void*)&rs.b, (void*)&rs.y, (void*)&rs.l, (void*)&rs.f, (void*)&rs.d, (void*)&rs.ts})
        EXPECT_TRUE(rs.IsFieldNull(pv));
    EXPECT_FALSE(rs.IsFieldNull(&rs.i)); // the column default
    EXPECT_EQ(rs.i, 5);
    // For NULL columns the members hold these sentinels; for ts only the year is compared with the
    // date sentinel.
    EXPECT_EQ(rs.b, AFX_RFX_BOOL_PSEUDO_NULL);
    EXPECT_EQ(rs.y, AFX_RFX_BYTE_PSEUDO_NULL);
    EXPECT_EQ(rs.l, AFX_RFX_LONG_PSEUDO_NULL);
    EXPECT_EQ(rs.f, AFX_RFX_SINGLE_PSEUDO_NULL);
    EXPECT_EQ(rs.d, AFX_RFX_DOUBLE_PSEUDO_NULL);
    EXPECT_EQ(rs.ts.year, AFX_RFX_DATE_PSEUDO_NULL);

    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    try {
        // Past the end, a further MoveNext throws NO_DATA_FOUND instead of staying at EOF.
        rs.MoveNext();
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_NO_DATA_FOUND);
    }
    // A snapshot scrolls back.
    rs.MoveFirst();
    EXPECT_EQ(rs.id, 1);
    rs.MoveLast();
    EXPECT_EQ(rs.id, 2);
    rs.MovePrev();
    EXPECT_EQ(rs.id, 1);
    rs.MovePrev();
    // Moving before the first row leaves the recordset at BOF.
    EXPECT_TRUE(rs.IsBOF());
}

TEST_P(DbEngine, AddNewWritesOnlyTheFieldsSet)
{
    CreateTypes();
    TypesSet rs(&db);
    rs.m_strSort = "id";
    ASSERT_TRUE(rs.Open());
    ASSERT_TRUE(rs.CanAppend());
    rs.AddNew();
    EXPECT_EQ(rs.GetEditMode(), CRecordset::addnew);
    // AddNew sets every field to its pseudo-null, so only the fields given a value afterwards
    // count as set.
    EXPECT_EQ(rs.l, AFX_RFX_LONG_PSEUDO_NULL);
    rs.id = 3;
    rs.l = 42;
    rs.d = 2.5;
    rs.b = FALSE;
    rs.ts = TIMESTAMP_STRUCT{2001, 12, 31, 23, 59, 58, 0};
    // TRUE means a row was inserted; the recordset then returns to the row it was on.
    EXPECT_TRUE(rs.Update());
    // The record that was current before AddNew is back.
    EXPECT_EQ(rs.id, 1);
    EXPECT_EQ(rs.l, 2000000000);

    // i was not set, so the column default applies rather than a NULL.
    EXPECT_EQ(Scalar(db, "SELECT i FROM t WHERE id = 3"), "5");
    EXPECT_EQ(Scalar(db, "SELECT l FROM t WHERE id = 3"), "42");
    // f and y were not set and have no default, so they are NULL.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM t WHERE id = 3 AND f IS NULL AND y IS NULL"), "1");
    std::string ts = Scalar(db, "SELECT ts FROM t WHERE id = 3");
    // Only the first 19 characters, date and time to the second, are compared, so any fractional
    // part a driver appends does not matter.
    EXPECT_EQ(ts.substr(0, 19), "2001-12-31 23:59:58");

    // An AddNew that sets nothing writes nothing.
    rs.AddNew();
    // With no field set, Update writes nothing, returns FALSE and stays in addnew mode, which is
    // why CancelUpdate follows.
    EXPECT_FALSE(rs.Update());
    EXPECT_EQ(rs.GetEditMode(), CRecordset::addnew);
    rs.CancelUpdate();
    // Three rows: the two from CreateTypes and id 3.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM t"), "3");
}

TEST_P(DbEngine, EditUpdatesTheDirtyFieldsAndDeleteRemovesTheRow)
{
    CreateTypes();
    TypesSet rs(&db);
    rs.m_strSort = "id";
    ASSERT_TRUE(rs.Open());
    ASSERT_TRUE(rs.CanUpdate()) << "the driver offers no positioned updates";
    rs.Edit();
    EXPECT_FALSE(rs.Update()); // nothing changed
    rs.Edit();
    rs.l = -5;
    // Setting a field NULL counts as a change, so f is written as NULL.
    rs.SetFieldNull(&rs.f);
    EXPECT_TRUE(rs.Update());
    EXPECT_EQ(Scalar(db, "SELECT l FROM t WHERE id = 1"), "-5");
    // Fields that were not changed keep their stored values exactly.
    EXPECT_EQ(Scalar(db, "SELECT ts FROM t WHERE id = 1").substr(0, 19), "2024-02-29 13:14:15");
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM t WHERE id = 1 AND f IS NULL AND i = -7 AND y = 200"), "1");

    // A NULL field that gets a value is written.
    rs.MoveNext();
    ASSERT_EQ(rs.id, 2);
    rs.Edit();
    // y was NULL in row 2; giving it a value makes it dirty, so it is written.
    rs.y = 7;
    EXPECT_TRUE(rs.Update());
    EXPECT_EQ(Scalar(db, "SELECT y FROM t WHERE id = 2"), "7");

    // After Delete there is no current record until a move, so Edit throws NO_CURRENT_RECORD.
    rs.Delete();
    try {
        rs.Edit();
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_NO_CURRENT_RECORD);
    }
    // Only row 1 remains.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM t"), "1");

    // Update outside an edit is a mode error; a read-only recordset refuses edits.
    try {
        rs.Update();
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_ILLEGAL_MODE);
    }
    TypesSet ro(&db);
    // The readOnly option makes CanUpdate false and makes Edit throw RECORDSET_READONLY.
    ro.Open(CRecordset::snapshot, nullptr, CRecordset::readOnly);
    EXPECT_FALSE(ro.CanUpdate());
    try {
        ro.Edit();
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_RECORDSET_READONLY);
    }
}

// Records the calls of the overridable open steps.
class TracingSet : public CRecordset {
public:
    explicit TracingSet(CDatabase* db) : CRecordset(db) {}
    // Runs after the statement has executed and before binding: the column count is already known
    // (1 for "SELECT a FROM o"), and m_nFields is set here for the single RFX call.
    void PreBindFields() override
    {
        calls.push_back("PreBindFields cols=" + std::to_string(GetODBCFieldCount()));
        m_nFields = 1;
    }
    // Open's first fetch goes through this override too, so a successful Open records one "Move".
    void Move(long nRows, WORD wFetchType) override
    {
        calls.push_back("Move");
        CRecordset::Move(nRows, wFetchType);
    }
    void DoFieldExchange(CFieldExchange* pFX) override
    {
        pFX->SetFieldType(CFieldExchange::outputColumn);
        RFX_Long(pFX, "a", a);
    }
    std::vector<std::string> calls;
    LONG a = 0;
};

TEST_P(DbEngine, OpenCallsItsStepsInOrderAndCleansUpOnFailure)
{
    db.ExecuteSQL("CREATE TABLE o (a INTEGER)");
    db.ExecuteSQL("INSERT INTO o VALUES (41)");
    TracingSet rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT a FROM o"));
    // PreBindFields comes before the first Move, and each runs once.
    EXPECT_EQ(rs.calls, (std::vector<std::string>{"PreBindFields cols=1", "Move"}));
    EXPECT_EQ(rs.a, 41);
    EXPECT_EQ(db.GetRecordsets(), std::vector<CRecordset*>{&rs});
    // A forward-only cursor does not go back.
    try {
        // A forward-only recordset refuses to move back, with RECORDSET_FORWARD_ONLY.
        rs.MovePrev();
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_RECORDSET_FORWARD_ONLY);
    }
    // Close unregisters the recordset from its connection and frees its statement handle.
    rs.Close();
    EXPECT_TRUE(db.GetRecordsets().empty());
    EXPECT_EQ(rs.m_hstmt, nullptr);

    TracingSet bad(&db);
    // The failure comes while executing, before PreBindFields; the statement is freed and nothing
    // stays registered.
    EXPECT_THROW(bad.Open(CRecordset::snapshot, "SELECT nothing FROM nowhere"), CDBException);
    EXPECT_FALSE(bad.IsOpen());
    EXPECT_EQ(bad.m_hstmt, nullptr);
    EXPECT_TRUE(bad.calls.empty());
    EXPECT_TRUE(db.GetRecordsets().empty());
}

TEST_P(DbEngine, StatementWithoutResultOpensAtBofAndEof)
{
    db.ExecuteSQL("CREATE TABLE s (a INTEGER)");
    CRecordset rs(&db);
    // executeDirect runs the INSERT as given. It returns no result set, so there are no columns
    // and the recordset opens at BOF and EOF together, with the row still inserted.
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "INSERT INTO s VALUES (1)", CRecordset::executeDirect));
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.GetODBCFieldCount(), 0);
    rs.Close();
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM s"), "1");
}

class LongParamSet : public CRecordset {
public:
    explicit LongParamSet(CDatabase* db) : CRecordset(db)
    {
        // One field and one parameter, matching the one outputColumn and the one inputParam RFX
        // call.
        m_nFields = 1;
        m_nParams = 1;
    }
    void DoFieldExchange(CFieldExchange* pFX) override
    {
        pFX->SetFieldType(CFieldExchange::outputColumn);
        RFX_Long(pFX, "a", a);
        // RFX calls after this bind parameters in the order of the ? markers, so min feeds the
        // single ?.
        pFX->SetFieldType(CFieldExchange::inputParam);
        RFX_Long(pFX, "min", min);
    }
    LONG a = 0;
    LONG min = 0;
};

TEST_P(DbEngine, ParametersAndRequeryWithANewFilter)
{
    db.ExecuteSQL("CREATE TABLE r (a INTEGER)");
    for (int v = 1; v <= 6; ++v)
        db.ExecuteSQL(("INSERT INTO r VALUES (" + std::to_string(v) + ")").c_str());
    LongParamSet rs(&db);
    rs.min = 4;
    rs.m_strSort = "a";
    // With min 4 the rows are 4, 5, 6, sorted by a.
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT a FROM r WHERE a >= ?"));
    std::vector<LONG> seen;
    for (; !rs.IsEOF(); rs.MoveNext())
        seen.push_back(rs.a);
    EXPECT_EQ(seen, (std::vector<LONG>{4, 5, 6}));

    // A new parameter value and no filter change: the prepared text runs again.
    rs.min = 5;
    // Requery binds min again: with 5 the first row is 5.
    ASSERT_TRUE(rs.Requery());
    EXPECT_EQ(rs.a, 5);

    // A new sort is built into the text.
    rs.m_strSort = "a DESC";
    // With min still 5 and a descending sort the rows are 6, 5, so 6 is first.
    ASSERT_TRUE(rs.Requery());
    EXPECT_EQ(rs.a, 6);
    EXPECT_NE(rs.GetSQL().find("ORDER BY a DESC"), std::string::npos);

    // A NULL parameter matches nothing.
    rs.SetParamNull(0);
    ASSERT_TRUE(rs.Requery());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_TRUE(rs.IsBOF());
}

class BulkSet : public CRecordset {
public:
    explicit BulkSet(CDatabase* db) : CRecordset(db) { m_nFields = 4; }
    ~BulkSet() override { Close(); }
    void DoBulkFieldExchange(CFieldExchange* pFX) override
    {
        pFX->SetFieldType(CFieldExchange::outputColumn);
        RFX_Long_Bulk(pFX, "a", &a, &aLen);
        RFX_Double_Bulk(pFX, "d", &d, &dLen);
        // 16 bytes per row, VARCHAR(15) plus the terminating NUL, so row r's text starts at s + r
        // * 16.
        RFX_Text_Bulk(pFX, "s", &s, &sLen, 16);
        RFX_Date_Bulk(pFX, "ts", &ts, &tsLen);
    }
    // The engine points these at per-row arrays sized by the rowset; each *Len array holds a row's
    // length or SQL_NULL_DATA.
    LONG* a = nullptr;
    SQLLEN* aLen = nullptr;
    double* d = nullptr;
    SQLLEN* dLen = nullptr;
    char* s = nullptr;
    SQLLEN* sLen = nullptr;
    TIMESTAMP_STRUCT* ts = nullptr;
    SQLLEN* tsLen = nullptr;
};

TEST_P(DbEngine, BulkFetchOfThreeOverSevenRows)
{
    db.ExecuteSQL(("CREATE TABLE b (a INTEGER, d " + engine->dbl() + ", s VARCHAR(15), ts TIMESTAMP)").c_str());
    for (int v = 1; v <= 7; ++v) {
        // Row 4 has a NULL text. The date's day equals v, which works as a single digit up to 9.
        std::string text = v == 4 ? "NULL" : "'row" + std::to_string(v) + "'";
        db.ExecuteSQL(("INSERT INTO b VALUES (" + std::to_string(v) + ", " + std::to_string(v) + ".5, " + text +
                       ", '2020-01-0" + std::to_string(v) + " 00:00:00')")
                          .c_str());
    }
    // The same reads run under a forward-only and under a snapshot cursor.
    for (UINT type : {UINT(CRecordset::forwardOnly), UINT(CRecordset::snapshot)}) {
        SCOPED_TRACE(type);
        BulkSet rs(&db);
        rs.SetRowsetSize(3);
        rs.m_strSort = "a";
        ASSERT_TRUE(rs.Open(type, "b", CRecordset::useMultiRowFetch | CRecordset::readOnly));
        std::vector<DWORD> sizes;
        std::vector<LONG> values;
        std::vector<std::string> texts;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            // With 7 rows and a rowset of 3, the fetches give 3, 3 and 1 rows.
            sizes.push_back(rs.GetRowsFetched());
            for (DWORD row = 0; row < rs.GetRowsFetched(); ++row) {
                // GetRowStatus counts rows from 1, hence row + 1.
                EXPECT_EQ(rs.GetRowStatus(static_cast<WORD>(row + 1)), SQL_ROW_SUCCESS);
                values.push_back(rs.a[row]);
                EXPECT_DOUBLE_EQ(rs.d[row], rs.a[row] + 0.5);
                EXPECT_EQ(rs.ts[row].day, rs.a[row]);
                // A NULL text is recognised by its length SQL_NULL_DATA, and its buffer bytes are
                // then not read.
                texts.push_back(rs.sLen[row] == SQL_NULL_DATA ? "NULL" : std::string(rs.s + row * 16));
            }
        }
        EXPECT_EQ(sizes, (std::vector<DWORD>{3, 3, 1}));
        EXPECT_EQ(values, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(texts[3], "NULL");
        EXPECT_EQ(texts[6], "row7");
        EXPECT_FALSE(rs.Update()); // no single-row updates on a rowset
        if (type == CRecordset::snapshot) {
            // A bigger rowset on the open recordset: new buffers, new status array.
            rs.SetRowsetSize(5);
            rs.MoveFirst();
            EXPECT_EQ(rs.GetRowsFetched(), 5u);
            EXPECT_EQ(rs.a[4], 5);
            EXPECT_EQ(std::string(rs.s + 4 * 16), "row5");
            rs.MoveNext();
            EXPECT_EQ(rs.GetRowsFetched(), 2u);
            EXPECT_EQ(rs.a[1], 7);
        }
    }
}

TEST_P(DbEngine, ForwardOnlyBulkRecordsetRunsUnpreparedAndRequeriesToEveryRow)
{
    db.ExecuteSQL(("CREATE TABLE q (a INTEGER, d " + engine->dbl() + ", s VARCHAR(15), ts TIMESTAMP)").c_str());
    auto insert = [&](int v) {
        db.ExecuteSQL(("INSERT INTO q VALUES (" + std::to_string(v) + ", " + std::to_string(v) + ".5, 'row" +
                       std::to_string(v) + "', '2020-01-0" + std::to_string(v) + " 00:00:00')")
                          .c_str());
    };
    for (int v = 1; v <= 7; ++v)
        insert(v);
    BulkSet rs(&db);
    rs.SetRowsetSize(3);
    rs.m_strSort = "a";
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "q", CRecordset::useMultiRowFetch | CRecordset::readOnly));
    if (engine->pg()) {
        // Read once and dropped, the statement leaves nothing prepared on
        // the server (a prepared one would be listed until the close).
        EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM pg_prepared_statements"), "0");
    }
    // Every pass reads the table from its first row to the end in rowsets,
    // and stays at the end once there.
    auto readAll = [&] {
        std::vector<DWORD> sizes;
        std::vector<LONG> values;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            sizes.push_back(rs.GetRowsFetched());
            for (DWORD row = 0; row < rs.GetRowsFetched(); ++row) {
                values.push_back(rs.a[row]);
                EXPECT_EQ(std::string(rs.s + row * 16), "row" + std::to_string(rs.a[row]));
                EXPECT_EQ(rs.ts[row].day, rs.a[row]);
            }
        }
        EXPECT_TRUE(rs.IsEOF());
        // At the end no rows are fetched, and a further MoveNext throws.
        EXPECT_EQ(rs.GetRowsFetched(), 0u);
        EXPECT_THROW(rs.MoveNext(), CDBException);
        return std::make_pair(sizes, values);
    };
    auto [sizes, values] = readAll();
    EXPECT_EQ(sizes, (std::vector<DWORD>{3, 3, 1}));
    EXPECT_EQ(values, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7}));

    // The same text runs again and sees the table as it is now.
    insert(8);
    // The eighth row makes the rowsets 3, 3 and 2.
    ASSERT_TRUE(rs.Requery());
    // With rows to read, Requery leaves the recordset on its first rowset, not at BOF.
    EXPECT_FALSE(rs.IsBOF());
    std::tie(sizes, values) = readAll();
    EXPECT_EQ(sizes, (std::vector<DWORD>{3, 3, 2}));
    EXPECT_EQ(values, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8}));

    // A new filter is built into the text, which runs in its place.
    rs.m_strFilter = "a > 5";
    ASSERT_TRUE(rs.Requery());
    std::tie(sizes, values) = readAll();
    // a > 5 leaves 6, 7 and 8, exactly one rowset of 3.
    EXPECT_EQ(sizes, (std::vector<DWORD>{3}));
    EXPECT_EQ(values, (std::vector<LONG>{6, 7, 8}));

    // Nothing left: at the start and the end at once.
    rs.m_strFilter = "a > 100";
    ASSERT_TRUE(rs.Requery());
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.GetRowsFetched(), 0u);
}

TEST_P(DbEngine, ColumnValuesReadWhole)
{
    db.ExecuteSQL(("CREATE TABLE v (n INTEGER, s VARCHAR(3), tx TEXT, d " + engine->dbl() + ")").c_str());
    std::string cyrillic = "\xD0\x96\xD0\xB0\xD0\xB1"; // three two-byte letters in VARCHAR(3)
    // 5002 bytes ending in a two-byte letter: a read that stopped short or split the letter would
    // not compare equal.
    std::string longText(5000, 'x');
    longText += "\xD0\xAF";
    db.ExecuteSQL(("INSERT INTO v VALUES (12, '" + cyrillic + "', '" + longText + "', 0.25)").c_str());
    db.ExecuteSQL("INSERT INTO v VALUES (NULL, NULL, NULL, NULL)");
    CRecordset rs(&db);
    rs.m_strSort = "n";
    // A plain CRecordset binds no fields; values are read column by column with GetFieldValue.
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT n, s, tx, d FROM v", CRecordset::readOnly));
    CODBCFieldInfo info;
    // Field indexes start at 0, so index 1 is the second column, s.
    rs.GetODBCFieldInfo(short(1), info);
    EXPECT_EQ(info.m_strName, "s");
    try {
        // Index 4 is one past the last of the four columns.
        rs.GetODBCFieldInfo(short(4), info);
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_FIELD_NOT_FOUND);
    }
    // NULLs sort first on SQLite and last on PostgreSQL.
    bool nullFirst = !engine->pg();
    for (int row = 0; row < 2; ++row, rs.MoveNext()) {
        ASSERT_FALSE(rs.IsEOF());
        // On SQLite row 0 is the NULL row; on PostgreSQL it is row 1.
        bool isNull = (row == 0) == nullFirst;
        CDBVariant n;
        rs.GetFieldValue(0, n);
        std::string s, tx;
        rs.GetFieldValue(1, s);
        rs.GetFieldValue(2, tx);
        CDBVariant d;
        rs.GetFieldValue(3, d);
        if (isNull) {
            EXPECT_EQ(n.m_dwType, DBVT_NULL);
            // A NULL read into std::string gives empty text, while CDBVariant reports DBVT_NULL.
            EXPECT_EQ(s, "");
            EXPECT_EQ(tx, "");
            EXPECT_EQ(d.m_dwType, DBVT_NULL);
        } else {
            ASSERT_EQ(n.m_dwType, DBVT_LONG);
            EXPECT_EQ(n.m_lVal, 12);
            EXPECT_EQ(s, cyrillic);
            EXPECT_EQ(tx, longText);
            ASSERT_EQ(d.m_dwType, DBVT_DOUBLE);
            EXPECT_DOUBLE_EQ(d.m_dblVal, 0.25);
        }
    }
}

TEST_P(DbEngine, CloseOfTheConnectionClosesItsRecordsetsInJoinOrder)
{
    db.ExecuteSQL("CREATE TABLE l (a INTEGER)");
    db.ExecuteSQL("INSERT INTO l VALUES (1)");
    auto first = std::make_unique<CRecordset>(&db);
    auto second = std::make_unique<CRecordset>(&db);
    auto third = std::make_unique<CRecordset>(&db);
    first->Open(CRecordset::forwardOnly, "SELECT a FROM l");
    second->Open(CRecordset::forwardOnly, "SELECT a FROM l");
    third->Open(CRecordset::forwardOnly, "SELECT a FROM l");
    // Recordsets are listed in the order they were opened.
    EXPECT_EQ(db.GetRecordsets(), (std::vector<CRecordset*>{first.get(), second.get(), third.get()}));
    second->Close();
    EXPECT_EQ(db.GetRecordsets(), (std::vector<CRecordset*>{first.get(), third.get()}));
    EXPECT_EQ(first->GetSQL(), "SELECT a FROM l");
    // Closing the connection closes every recordset still open on it and frees their statements.
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(first->IsOpen());
    EXPECT_FALSE(third->IsOpen());
    EXPECT_EQ(third->m_hstmt, nullptr);
    EXPECT_TRUE(db.GetRecordsets().empty());

    // A recordset that outlives its closed and destroyed connection closes safely.
    auto connection = std::make_unique<CDatabase>();
    ASSERT_TRUE(connection->OpenEx(engine->connect().c_str()));
    BulkSet orphan(connection.get());
    orphan.SetRowsetSize(2);
    // Four columns for BulkSet's four bulk bindings, with a rowset of 2 over the one row.
    ASSERT_TRUE(orphan.Open(CRecordset::forwardOnly, "SELECT a, 1.5, 'x', CURRENT_TIMESTAMP FROM l", CRecordset::useMultiRowFetch));
    // The connection is destroyed while the recordset is open; the recordset then reports itself
    // closed, and Close still runs on it here and again in BulkSet's destructor.
    connection.reset();
    EXPECT_FALSE(orphan.IsOpen());
    orphan.Close();
}

TEST_P(DbEngine, RecordsetOpensItsOwnConnection)
{
    class OwnSet : public CRecordset {
    public:
        // Made without a connection: Open takes the connect string from GetDefaultConnect and
        // opens a CDatabase of its own, reachable through m_pDatabase.
        explicit OwnSet(std::string connect) : m_connect(std::move(connect)) {}
        std::string GetDefaultConnect() override { return "ODBC;" + m_connect; }
        std::string m_connect;
    };
    OwnSet rs(engine->connect());
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT 1"));
    ASSERT_NE(rs.m_pDatabase, nullptr);
    EXPECT_TRUE(rs.m_pDatabase->IsOpen());
    EXPECT_FALSE(rs.IsEOF());
}

TEST_P(DbEngine, CursorTypesTheDriverLacksAreRefused)
{
    db.ExecuteSQL("CREATE TABLE k (a INTEGER PRIMARY KEY)");
    db.ExecuteSQL("INSERT INTO k VALUES (1)");
    CRecordset dynaset(&db);
    if (engine->pg()) {
        // psqlODBC offers keyset-driven cursors with UpdatableCursors=1.
        ASSERT_TRUE(dynaset.Open(CRecordset::dynaset, "SELECT a FROM k"));
        EXPECT_FALSE(dynaset.IsEOF());
    } else {
        try {
            dynaset.Open(CRecordset::dynaset, "SELECT a FROM k");
            FAIL();
        } catch (const CDBException& e) {
            // SQLite's driver has no keyset-driven cursor, so a dynaset is refused and nothing
            // stays registered.
            EXPECT_EQ(e.m_nRetCode, AFX_SQL_ERROR_DYNASET_NOT_SUPPORTED);
        }
        EXPECT_FALSE(dynaset.IsOpen());
        EXPECT_TRUE(db.GetRecordsets().empty());
    }
}

TEST_P(DbEngine, LostServerConnectionStates)
{
    if (!engine->pg())
        GTEST_SKIP() << "an embedded engine has no server connection to lose";
    std::string pid = Scalar(db, "SELECT pg_backend_pid()");
    // The backend is ended from a separate administrative connection, so db learns of it only at
    // its next statement.
    PgAdminExec("SELECT pg_terminate_backend(" + pid + ")");
    std::vector<std::string> states;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            db.ExecuteSQL("SELECT 1");
            FAIL();
        } catch (const CDBException& e) {
            // The first 11 characters: "State:" and the SQLSTATE.
            states.push_back(e.m_strStateNativeOrigin.substr(0, 11));
        }
    }
    // The server says why first (57P01, terminated by an administrator); from
    // then on the driver reports the connection as lost.
    EXPECT_EQ(states, (std::vector<std::string>{"State:57P01", "State:08S01"}));
}

TEST_P(DbEngine, ReadOnlyConnectionAndCursorLibrary)
{
    db.ExecuteSQL("CREATE TABLE ro (a INTEGER PRIMARY KEY)");
    db.ExecuteSQL("INSERT INTO ro VALUES (1)");
    CDatabase readOnly;
    // openReadOnly makes the connection and its recordsets report that they can neither update nor
    // append.
    ASSERT_TRUE(readOnly.OpenEx(engine->connect().c_str(), CDatabase::openReadOnly));
    EXPECT_FALSE(readOnly.CanUpdate());
    CRecordset rs(&readOnly);
    ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT a FROM ro"));
    EXPECT_FALSE(rs.CanUpdate());
    EXPECT_FALSE(rs.CanAppend());
    // Neither driver enforces SQL_MODE_READ_ONLY: statements still write.
    readOnly.ExecuteSQL("INSERT INTO ro VALUES (2)");
    EXPECT_EQ(Scalar(readOnly, "SELECT COUNT(*) FROM ro"), "2");

    // The driver manager's cursor library scrolls, but only over bound columns.
    CDatabase withCursorLibrary;
    ASSERT_TRUE(withCursorLibrary.OpenEx(engine->connect().c_str(), CDatabase::useCursorLib));
    TracingSet scroll(&withCursorLibrary);
    ASSERT_TRUE(scroll.Open(CRecordset::snapshot, "SELECT a FROM ro ORDER BY a", CRecordset::readOnly));
    // MoveLast and then MoveFirst give 2 and 1, so this snapshot scrolls both ways.
    scroll.MoveLast();
    EXPECT_EQ(scroll.a, 2);
    scroll.MoveFirst();
    EXPECT_EQ(scroll.a, 1);
    CRecordset unbound(&withCursorLibrary);
    EXPECT_THROW(unbound.Open(CRecordset::snapshot, "SELECT a FROM ro", CRecordset::readOnly), CDBException);
}

TEST_P(DbEngine, KeyedUpdatesWhereTheCursorCannotUpdate)
{
    db.ExecuteSQL("CREATE TABLE Keyed (k INTEGER PRIMARY KEY, a INTEGER)");
    db.ExecuteSQL("INSERT INTO Keyed VALUES (1, 10)");
    db.ExecuteSQL("INSERT INTO Keyed VALUES (2, 20)");
    // A plain connection: psqlODBC then offers read-only cursors only.
    std::string plain = engine->connect();
    if (engine->pg())
        plain = plain.substr(0, plain.find("UpdatableCursors"));
    CDatabase other;
    ASSERT_TRUE(other.OpenEx(plain.c_str()));
    class KeyedSet : public CRecordset {
    public:
        explicit KeyedSet(CDatabase* db) : CRecordset(db) { m_nFields = 2; }
        void DoFieldExchange(CFieldExchange* pFX) override
        {
            pFX->SetFieldType(CFieldExchange::outputColumn);
            // Names spelt as the original code spells them reach PostgreSQL's
            // folded names unquoted.
            RFX_Long(pFX, "K", k);
            RFX_Long(pFX, "A", a);
        }
        LONG k = 0, a = 0;
    };
    KeyedSet keyed(&other);
    keyed.m_strSort = "k";
    // Unquoted, so PostgreSQL folds the name to lower case.
    ASSERT_TRUE(keyed.Open(CRecordset::forwardOnly, "Keyed"));
    // CanUpdate is TRUE although the cursor itself cannot update: writes go by the primary key k.
    ASSERT_TRUE(keyed.CanUpdate());
    keyed.Edit();
    keyed.k = 5; // the key itself changes: the row is found by its old key
    keyed.a = 11;
    ASSERT_TRUE(keyed.Update());
    keyed.MoveNext();
    // Row 2 is deleted, leaving only the row now keyed 5.
    keyed.Delete();
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM Keyed"), "1");
    EXPECT_EQ(Scalar(other, "SELECT a FROM Keyed WHERE k = 5"), "11");
    keyed.Requery();
    keyed.AddNew();
    keyed.k = 6;
    keyed.a = 60;
    ASSERT_TRUE(keyed.Update());
    EXPECT_EQ(Scalar(other, "SELECT a FROM Keyed WHERE k = 6"), "60");
    // A text with no single table cannot be written.
    KeyedSet joined(&other);
    ASSERT_TRUE(joined.Open(CRecordset::snapshot, "SELECT x.k, y.a FROM Keyed x, Keyed y"));
    EXPECT_FALSE(joined.CanUpdate());
    EXPECT_FALSE(joined.CanAppend());
}

TEST_P(DbEngine, TransactionsCommitRollBackAndEndWithTheConnection)
{
    db.ExecuteSQL("CREATE TABLE tr (a INTEGER)");
    // Both drivers must support transactions for the calls below to mean anything.
    ASSERT_TRUE(db.CanTransact());
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO tr VALUES (1)");
    // The rolled-back 1 is gone and the committed 2 stays, so the sum is 2.
    ASSERT_TRUE(db.Rollback());
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO tr VALUES (2)");
    ASSERT_TRUE(db.CommitTrans());
    EXPECT_EQ(Scalar(db, "SELECT SUM(a) FROM tr"), "2");
    // Closing with a transaction still open rolls it back and frees the connection.
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO tr VALUES (3)");
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    // Reopened so that the sum is read on a fresh session; 3 is absent.
    ASSERT_TRUE(db.OpenEx(engine->connect().c_str()));
    EXPECT_EQ(Scalar(db, "SELECT SUM(a) FROM tr"), "2");
}

// A commit the engine refuses (a deferred key still broken) ends the
// transaction: the connection writes again in autocommit, holds no lock, and
// what it writes afterwards is there for the next connection.
TEST_P(DbEngine, RefusedCommitRollsBackAndLeavesTheConnectionUsable)
{
    db.ExecuteSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    db.ExecuteSQL("CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER "
                  "REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
    if (!engine->pg())
        db.ExecuteSQL("PRAGMA foreign_keys = ON");
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO child VALUES (1, 10)");
    db.ExecuteSQL("INSERT INTO child VALUES (2, 20)");
    // At commit the deferred keys are checked: parents 10 and 20 do not exist, so CommitTrans
    // returns FALSE.
    EXPECT_FALSE(db.CommitTrans());

    // Runs outside any transaction.
    db.ExecuteSQL("INSERT INTO parent VALUES (7)");
    CDatabase other;
    // A lock kept would make SQLite wait its full busy time.
    std::string connect = engine->connect() + (engine->pg() ? "" : "Timeout=1000;");
    ASSERT_TRUE(other.OpenEx(connect.c_str(), CDatabase::noOdbcDialog));
    // Neither child row survived the refused commit.
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM child"), "0");
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM parent"), "1");
    other.ExecuteSQL("INSERT INTO parent VALUES (8)");
    // 7 from db and 8 from other: two parents.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM parent"), "2");
    other.Close();

    // A later transaction on the same connection commits as usual.
    ASSERT_TRUE(db.BeginTrans());
    // Parent 7 exists, so this commit succeeds.
    db.ExecuteSQL("INSERT INTO child VALUES (3, 7)");
    EXPECT_TRUE(db.CommitTrans());
    db.Close();
    ASSERT_TRUE(db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM child"), "1");
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM parent"), "2");
}

// The scoped transaction: each way out of its scope, in turn on one connection.
TEST_P(DbEngine, ScopedTransactionEndsAsItsScopeEnds)
{
    db.ExecuteSQL("CREATE TABLE tr (a INTEGER)");
    {
        // Constructing the object begins the transaction.
        CDBTransaction transaction(db);
        db.ExecuteSQL("INSERT INTO tr VALUES (1)");
        EXPECT_TRUE(transaction.IsActive());
        EXPECT_TRUE(transaction.Commit());
        EXPECT_FALSE(transaction.IsActive());
        // Once committed the object is inactive, and further Commit or Rollback calls return
        // FALSE.
        EXPECT_FALSE(transaction.Commit());
        EXPECT_FALSE(transaction.Rollback());
    }
    {
        CDBTransaction transaction(db);
        db.ExecuteSQL("INSERT INTO tr VALUES (2)");
        EXPECT_TRUE(transaction.Rollback());
        EXPECT_FALSE(transaction.IsActive());
    }
    EXPECT_EQ(Scalar(db, "SELECT SUM(a) FROM tr"), "1");
    try {
        CDBTransaction transaction(db);
        db.ExecuteSQL("INSERT INTO tr VALUES (4)");
        // The exception leaves the scope with the transaction open, and the destructor rolls back
        // 4.
        throw std::runtime_error("the caller's own failure");
    } catch (const std::runtime_error&) {
    }
    // Autocommit is back: another connection sees this at once.
    db.ExecuteSQL("INSERT INTO tr VALUES (8)");
    CDatabase other;
    ASSERT_TRUE(other.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
    // 1 + 8 = 9: the committed 1 and the autocommitted 8; 2 and 4 were rolled back.
    EXPECT_EQ(Scalar(other, "SELECT SUM(a) FROM tr"), "9");

    // A commit the engine refuses has rolled back: the scope's end has nothing left to do.
    db.ExecuteSQL("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    db.ExecuteSQL("CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER "
                  "REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
    if (!engine->pg())
        db.ExecuteSQL("PRAGMA foreign_keys = ON");
    {
        CDBTransaction transaction(db);
        db.ExecuteSQL("INSERT INTO child VALUES (1, 10)");
        // The deferred key check fails; the object is inactive and the connection keeps the
        // failure for GetTransactionFailure.
        EXPECT_FALSE(transaction.Commit());
        EXPECT_FALSE(transaction.IsActive());
        ASSERT_NE(db.GetTransactionFailure(), nullptr);
        // Runs in autocommit after the refused commit.
        db.ExecuteSQL("INSERT INTO parent VALUES (1)");
    }
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM child"), "0");
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM parent"), "1");

    CDatabase closed;
    // A closed connection cannot begin a transaction, so the constructor throws.
    EXPECT_THROW(CDBTransaction transaction(closed), CDBException);
}

// A rollback that cannot run is the caller's to hear of when it asks for
// one, and only written down when the scope ends: that never throws.
TEST_P(DbEngine, ScopedTransactionOnALostConnection)
{
    db.ExecuteSQL("CREATE TABLE tr (a INTEGER)");
    {
        CDBTransaction transaction(db);
        db.ExecuteSQL("INSERT INTO tr VALUES (1)");
        db.Close();
        // With the connection closed the rollback cannot run, and Rollback reports FALSE without
        // throwing.
        EXPECT_FALSE(transaction.Rollback());
    }
    ASSERT_TRUE(db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
    {
        CDBTransaction transaction(db);
        db.ExecuteSQL("INSERT INTO tr VALUES (2)");
        // The destructor now meets a closed connection and writes its report to standard error,
        // which is captured from the next line on.
        db.Close();
        ::testing::internal::CaptureStderr();
    }
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be rolled back"), std::string::npos);
    ASSERT_TRUE(db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
    // Neither 1 nor 2 survived.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM tr"), "0");
    // The rest ends a server session, which SQLite does not have.
    if (!engine->pg())
        return;
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "the scope's end");
        {
            CDBTransaction transaction(db);
            db.ExecuteSQL("INSERT INTO tr VALUES (3)");
            // pg_terminate_backend with a timeout of 10000 milliseconds waits for the backend to
            // end, so the next statement meets a dead session.
            PgAdminExec("SELECT pg_terminate_backend(" + Scalar(db, "SELECT pg_backend_pid()") + ", 10000)");
            // The failing statement finds the session gone while the transaction is still active.
            EXPECT_THROW(db.ExecuteSQL("INSERT INTO tr VALUES (4)"), CDBException);
            if (commit) {
                EXPECT_FALSE(transaction.Commit());
                EXPECT_NE(db.GetTransactionFailure(), nullptr);
            }
        }
        // Reopened so that each round starts on a live session; 3 was never committed.
        db.Close();
        ASSERT_TRUE(db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
        EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM tr"), "0");
    }
    // A rollback asked for on a session the server has ended cannot run: the
    // caller hears of it.
    {
        CDBTransaction transaction(db);
        db.ExecuteSQL("INSERT INTO tr VALUES (5)");
        PgAdminExec("SELECT pg_terminate_backend(" + Scalar(db, "SELECT pg_backend_pid()") + ", 10000)");
        // The rollback cannot reach the server, so Rollback returns FALSE and the object is no
        // longer active.
        EXPECT_FALSE(transaction.Rollback());
        EXPECT_FALSE(transaction.IsActive());
    }
    db.Close();
    ASSERT_TRUE(db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM tr"), "0");
}

// The two values name the instances, sqlite and pg.
INSTANTIATE_TEST_SUITE_P(Engines, DbEngine, ::testing::Values("sqlite", "pg"));

} // namespace
