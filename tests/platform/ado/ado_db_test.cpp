// The ADO layer on a real Kelm database, each case on both engines.
#include "tests/common/kelmdb.h"
#include "tests/platform/ado/errorof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using namespace ado;
using kelm::test::Engine;
using kelm::test::ErrorOf;
using kelm::test::KelmDatabase;

namespace {

// Opens a forward-only, read-only text recordset on the connection. A failed CreateInstance is
// only recorded as a test failure, so the call goes on. An error from Open propagates, which lets
// cases wrap Query in ErrorOf to see the connection's own refusal.
_RecordsetPtr Query(const _ConnectionPtr& connection, const std::string& sql)
{
    _RecordsetPtr rs;
    EXPECT_EQ(rs.CreateInstance("ADODB.Recordset"), S_OK);
    rs->Open(sql.c_str(), connection, adOpenForwardOnly, adLockReadOnly, adCmdText);
    return rs;
}

// Reads only the first column of the first row as a long through the variant conversion, then
// closes the recordset so no cursor stays open on the connection. On an empty result the read
// raises, as the EOF cases below show.
long Count(const _ConnectionPtr& connection, const std::string& sql)
{
    auto rs = Query(connection, sql);
    long n = rs->GetCollect(0L);
    rs->Close();
    return n;
}

// Each case runs once per engine, against a fresh database named after the case and already
// connected in cn when the body starts.
class AdoDb : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (kEngine == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        // The case's name without its engine, as the database's name.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // For a parameterised case the name carries a "/Engine" suffix, so "Foo/SQLite" becomes
        // "Foo". Without a '/', find gives npos, min clamps it to size(), and the erase removes
        // nothing.
        name.erase(std::min(name.find('/'), name.size()));
        // Both engine instances of one case use the same base name, each on its own engine.
        db = std::make_unique<KelmDatabase>(kEngine, name);
        cn = db->Open();
    }
    void TearDown() override
    {
        // Several cases close cn themselves, and a second Close raises (see the 3704 case), so
        // only an open connection is closed here.
        if (cn && cn->GetState() == adStateOpen)
            cn->Close();
    }
    // Read once at construction from the test parameter; every engine branch in the cases uses
    // this copy.
    const Engine kEngine = GetParam(); // the engine of this instance
    std::unique_ptr<KelmDatabase> db;
    _ConnectionPtr cn;
};

TEST_P(AdoDb, OpenReportsTheEngineAndStateAndRefusesSecondOpenOrClose)
{
    EXPECT_EQ(cn->GetState(), adStateOpen);
    EXPECT_EQ(cn->GetDialect().engine(),
              kEngine == Engine::SQLite ? Dialect::Engine::SQLite : Dialect::Engine::PostgreSQL);
    // A second Open on an already open connection is refused with 3705 and leaves the first
    // session in place.
    EXPECT_EQ(ErrorOf([&] { cn->Open(db->connString()); }), AdoError(3705));
    cn->Close();
    EXPECT_EQ(cn->GetState(), adStateClosed);
    // Once closed, Close, Execute and opening a recordset on it each raise, and with distinct
    // codes: 3704 for Close, 3709 for the two uses.
    EXPECT_EQ(ErrorOf([&] { cn->Close(); }), AdoError(3704));
    EXPECT_EQ(ErrorOf([&] { cn->Execute("SELECT 1"); }), AdoError(3709));
    EXPECT_EQ(ErrorOf([&] { Query(cn, "SELECT 1"); }), AdoError(3709));
    // The same object opens again.
    cn->Open(db->connString());
    // The reopened session answers queries, so a Close does not spoil the object for later use.
    EXPECT_EQ(Count(cn, "SELECT 1"), 1);
}

TEST_P(AdoDb, ProviderOtherThanMsdasqlFailsAndObjectStaysUsable)
{
    cn->Close();
    // A provider other than msdasql fails with class-not-registered before anything connects, and
    // the state stays closed.
    EXPECT_EQ(ErrorOf([&] { cn->Open("Provider=SQLOLEDB;" + db->connString()); }), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(cn->GetState(), adStateClosed);
    // The same connection string with the msdasql provider named explicitly opens normally on the
    // same object.
    cn->Open("Provider=msdasql;" + db->connString());
    EXPECT_EQ(cn->GetState(), adStateOpen);
}

TEST_P(AdoDb, DriverErrorsCarrySqlStateSourceAndDescription)
{
    // FAIL() returns from the test body, so the table checks below run only when the statement
    // raised as expected.
    try {
        cn->Execute("SELECT * FROM NoSuchTable");
        FAIL() << "no error";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_FAIL);
        // Driver errors name the ODBC engine as their source; compare the layer's own recordset
        // errors, whose source is "ADODB.Recordset".
        EXPECT_EQ(std::string(e.Source()), "ODBC (" + kelm::test::EngineName(kEngine) + ")");
        EXPECT_GT(e.Description().length(), 0u);
        EXPECT_FALSE(e.Records().empty());
        // On PostgreSQL the SQLSTATE is checked through the dialect's undefined-table test; on
        // SQLite only its five-character shape is checked.
        if (kEngine == Engine::PostgreSQL) {
            EXPECT_TRUE(Dialect::IsUndefinedTable(e.SqlState())) << e.SqlState();
        } else {
            EXPECT_EQ(e.SqlState().size(), 5u);
        }
    }
    // On SQLite the catalogue tells the missing table apart.
    EXPECT_FALSE(cn->TableExists("NoSuchTable"));
    // The schema holds Operation_DocumentTempl but not Operation_Document, so a prefix of an
    // existing name must not count as a match.
    EXPECT_FALSE(cn->TableExists("Operation_Document"));
    EXPECT_TRUE(cn->TableExists("Operation_DocumentTempl"));
    EXPECT_TRUE(cn->TableExists("maindocstate"));
    // On SQLite the upper-case name must be found as well; on PostgreSQL the right-hand clause
    // makes the whole check pass whatever the lookup returns.
    EXPECT_TRUE(cn->TableExists("MAINDOCSTATE") == (kEngine == Engine::SQLite) ||
                kEngine == Engine::PostgreSQL);
}

TEST_P(AdoDb, ExecuteResultsAndCursorRules)
{
    cn->Execute("INSERT INTO ProdGroupOperate (Grp, NameGrp, FullNameGrp) VALUES (1, 'a', 'Группа один')");
    cn->Execute("INSERT INTO ProdGroupOperate (Grp, NameGrp, FullNameGrp) VALUES (2, 'b', NULL)");

    // Preset to -1 so that reading 0 proves the call wrote the count rather than leaving it
    // untouched.
    std::int64_t affected = -1;
    // A statement that returns no rows still yields a non-null recordset, but a closed one.
    auto none = cn->Execute("DELETE FROM ProdGroupOperate WHERE Grp = 99", &affected, adCmdText);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetState(), adStateClosed);
    EXPECT_EQ(affected, 0);
    // An UPDATE that matches no row is not an error.
    cn->Execute("UPDATE ProdGroupOperate SET NameGrp = 'x' WHERE Grp = 99");

    auto rs = cn->Execute("SELECT Grp, FullNameGrp FROM ProdGroupOperate ORDER BY Grp");
    EXPECT_EQ(rs->GetState(), adStateOpen);
    // A fresh recordset with rows sits on its first row, neither BOF nor EOF.
    EXPECT_FALSE(rs->IsBOF());
    EXPECT_FALSE(rs->IsEOF());
    rs->MoveFirst(); // nothing yet moved: allowed, stays on the first row
    // Field names match regardless of case: "grp" and "FULLNAMEGRP" reach Grp and FullNameGrp.
    EXPECT_EQ(static_cast<short>(rs->GetCollect("grp")), 1);
    EXPECT_EQ(std::string(rs->GetCollect("FULLNAMEGRP")), "Группа один");
    rs->MoveNext();
    EXPECT_EQ(rs->GetCollect("FullNameGrp").vt, VT_NULL);
    // Once the forward-only cursor has moved, going back to the first row is refused with 3251,
    // unlike the untouched MoveFirst above.
    EXPECT_EQ(ErrorOf([&] { rs->MoveFirst(); }), AdoError(3251));
    rs->MoveNext();
    EXPECT_TRUE(rs->IsEOF());
    // Past the last row, both moving and reading raise 3021.
    EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), AdoError(3021));
    EXPECT_EQ(ErrorOf([&] { rs->GetCollect("Grp"); }), AdoError(3021));
    // The read-only recordset refuses writes and AddNew with the same 3251 code as the backward
    // move.
    EXPECT_EQ(ErrorOf([&] { rs->PutCollect("Grp", 5); }), AdoError(3251));
    EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), AdoError(3251));
    rs->Close();
    // After Close, both a second Close and any read of the cursor raise 3704.
    EXPECT_EQ(ErrorOf([&] { rs->Close(); }), AdoError(3704));
    EXPECT_EQ(ErrorOf([&] { rs->IsEOF(); }), AdoError(3704));

    auto empty = Query(cn, "SELECT * FROM ProdGroupOperate WHERE Grp < 0");
    // An empty result is both BOF and EOF, and MoveFirst on it is allowed and leaves it at EOF.
    EXPECT_TRUE(empty->IsBOF());
    EXPECT_TRUE(empty->IsEOF());
    empty->MoveFirst();
    EXPECT_TRUE(empty->IsEOF());
    // Reopening the same object after Close with new arguments.
    empty->Close();
    // A closed recordset object takes new SQL. The count is 2 because the DELETE and UPDATE of Grp
    // 99 touched nothing.
    empty->Open("SELECT count(*) AS n FROM ProdGroupOperate", cn, adOpenForwardOnly, adLockReadOnly, adCmdText);
    EXPECT_EQ(static_cast<long>(empty->GetCollect("n")), 2);
    // Opening an already open recordset raises the same 3705 as a second Open on the connection.
    EXPECT_EQ(ErrorOf([&] {
                  empty->Open("SELECT 1", cn, adOpenForwardOnly, adLockReadOnly, adCmdText);
              }),
              AdoError(3705));
}

TEST_P(AdoDb, FieldLookupByNameOrdinalAndDuplicates)
{
    cn->Execute("INSERT INTO ProdDocState (Grp, State, NameState) VALUES (3, 7, 'Новый')");
    cn->Execute("INSERT INTO MainDocState (Grp, Type, TypeDoc, State) VALUES (30, 4, 55, 7)");
    // Grp and State appear twice: the first column in result order wins.
    auto rs = Query(cn, "SELECT * FROM ProdDocState p, MainDocState m WHERE p.State = m.State AND m.TypeDoc = 55");
    ASSERT_FALSE(rs->IsEOF());
    // One lookup case: a key that is either a name (BSTR) or an ordinal, the HRESULT the lookup
    // must give, and the value expected when it succeeds.
    struct Case {
        _variant_t key;
        HRESULT error;
        long value;
    } cases[] = {
        {"Grp", S_OK, 3},   {"GRP", S_OK, 3},         {"state", S_OK, 7},       {"TypeDoc", S_OK, 55},
        {0, S_OK, 3},       {1, S_OK, 7},             {"", AdoError(3265), 0},  {"Nope", AdoError(3265), 0},
        {-1, AdoError(3265), 0}, {1000, AdoError(3265), 0},
    };
    for (const auto& c : cases) {
        // Labels each case in failure output by its key.
        SCOPED_TRACE(c.key.vt == VT_BSTR ? c.key.bstrValue() : std::to_string(c.key.llVal));
        long value = 0;
        // value is assigned only inside the lambda, so after a refused lookup it stays 0 and is
        // not checked.
        EXPECT_EQ(ErrorOf([&] { value = rs->GetFields()->GetItem(c.key)->GetValue(); }), c.error);
        if (c.error == S_OK) {
            // "Grp" gives 3 from ProdDocState rather than 30 from MainDocState, showing the
            // earlier column wins; ordinals 0 and 1 give that table's Grp 3 and State 7.
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_EQ(std::string(rs->GetCollect("NameState")), "Новый");
    rs->MoveNext();
    // The join yields one row, so the next move reaches EOF and reads raise 3021.
    EXPECT_EQ(ErrorOf([&] { rs->GetCollect("Grp"); }), AdoError(3021));
}

TEST_P(AdoDb, ValuesAndConversionsFromColumns)
{
    // 40000 is above the 32767 that a short holds, which the conversions below rely on.
    cn->Execute("INSERT INTO struct_gr (id_firm, struct_code, struct_name, struct_lev) VALUES (1, NULL, NULL, 40000)");
    cn->Execute("INSERT INTO struct_gr_firm (id_firm, graph) VALUES (1, NULL)");
    cn->Execute("INSERT INTO struct_gr_firm (id_firm, graph) VALUES (2, " +
                std::string(kEngine == Engine::SQLite ? "X''" : "''::bytea") + ")");
    auto rs = Query(cn, "SELECT struct_code, struct_name, struct_lev, id_firm FROM struct_gr");
    EXPECT_EQ(rs->GetCollect("struct_code").vt, VT_NULL);
    // A NULL column converts to no scalar or string: short, long and _bstr_t each give a type
    // mismatch rather than a zero or an empty value.
    EXPECT_EQ(ErrorOf([&] { (void)static_cast<short>(rs->GetCollect("struct_code")); }), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(ErrorOf([&] { (void)static_cast<long>(rs->GetCollect("struct_code")); }), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(ErrorOf([&] { (void)static_cast<_bstr_t>(rs->GetCollect("struct_name")); }), DISP_E_TYPEMISMATCH);
    // 40000 overflows a short but converts to long unchanged.
    EXPECT_EQ(ErrorOf([&] { (void)static_cast<short>(rs->GetCollect("struct_lev")); }), DISP_E_OVERFLOW);
    EXPECT_EQ(static_cast<long>(rs->GetCollect("struct_lev")), 40000);
    // An integer column comes back as VT_I4 on both engines.
    EXPECT_EQ(rs->GetCollect("id_firm").vt, VT_I4);
    rs->Close();

    // count() is bigint on PostgreSQL and may be text on SQLite; both read as long.
    EXPECT_EQ(Count(cn, "SELECT count(id_firm) AS StateCount FROM struct_gr_firm"), 2);
    // count(id_firm) counts both rows even though one graph is NULL, and max over ids 1 and 2 is
    // 2.
    EXPECT_EQ(Count(cn, "SELECT max(id_firm) as idState FROM struct_gr_firm"), 2);

    rs = Query(cn, "SELECT id_firm, graph FROM struct_gr_firm ORDER BY id_firm");
    // Row id_firm 1 holds a NULL graph and row 2 holds an empty one, ordered so they are read in
    // that order.
    EXPECT_EQ(rs->GetCollect("graph").vt, VT_NULL);
    rs->MoveNext();
    _variant_t empty = rs->GetCollect("graph");
    // An empty binary value is VT_ARRAY with a null array, which keeps it distinct from the
    // VT_NULL read just before.
    EXPECT_EQ(empty.vt, VT_ARRAY);
    EXPECT_EQ(empty.parray, nullptr);
}

// Builds a repeatable byte pattern from a linear congruential step, so a stored blob can be
// compared byte for byte. The uint32 product wraps modulo 2^32, which is defined for unsigned
// types, so the sequence is the same everywhere. Each byte is bits 16 to 23 of the state, taken by
// the narrowing cast of x >> 16.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

TEST_P(AdoDb, SavedRowSequenceInsertsUpdatesAndReadsTheGeneratedKey)
{
    // Identifies the one row this case writes; it is reopened three times below.
    const std::string key = "SELECT * FROM MainDocState WHERE State = 5 AND Grp = 2 AND TypeDoc = 77";
    // 1 << 20 is 1048576 bytes, a blob large enough that a truncated transfer would show.
    auto blob = Pattern(1 << 20);
    long newId = 0;
    {
        _RecordsetPtr rs;
        rs.CreateInstance("ADODB.Recordset");
        // A static, optimistic recordset is the writable shape; the forward-only, read-only one
        // used by Query refuses AddNew.
        rs->Open(key.c_str(), cn, adOpenStatic, adLockOptimistic, adCmdText);
        ASSERT_TRUE(rs->IsEOF());
        // AddNew places the cursor on a pending row, so neither BOF nor EOF holds, although the
        // result was empty.
        rs->AddNew();
        EXPECT_FALSE(rs->IsEOF());
        EXPECT_FALSE(rs->IsBOF());
        rs->GetFields()->GetItem("State")->PutValue(static_cast<short>(5));
        rs->PutCollect("Grp", 2);
        rs->PutCollect("TypeDoc", 77);
        rs->PutCollect("Type", 3);
        rs->PutCollect("Action", "0");
        rs->PutCollect("idCondition", "0");
        rs->PutCollect("Comment", "Состояние «черновик»");
        rs->PutCollect("GraphInfo", _variant_t::FromBytes(blob.data(), blob.size()));
        // DataAction refuses text that is not a number, and State refuses a value above the short
        // range. The second block still finds the row by State = 5, so the refused put did not
        // replace the earlier value.
        EXPECT_EQ(ErrorOf([&] { rs->PutCollect("DataAction", "x"); }), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(ErrorOf([&] { rs->PutCollect("State", 40000); }), DISP_E_OVERFLOW);
        // Update on the pending row inserts it.
        rs->Update();
        EXPECT_EQ(static_cast<long>(rs->GetCollect("TypeDoc")), 77);
        // Read before Close. Only on PostgreSQL is the generated key required to be present in the
        // row at this point.
        const _variant_t stored = rs->GetCollect("idState");
        rs->Close();
        // The dialect supplies the per-engine query for the last generated key; its result column
        // is read as idState.
        auto id = Query(cn, cn->GetDialect().LastIdentityQuery("MainDocState", "idState"));
        newId = id->GetCollect("idState");
        EXPECT_GT(newId, 0);
        // PostgreSQL's insert returns the key, and the new row holds it.
        if (kEngine == Engine::PostgreSQL) {
            ASSERT_NE(stored.vt, VT_NULL);
            EXPECT_EQ(static_cast<long>(stored), newId);
        }
        // The new row is the only one in MainDocState, so its key is also the maximum.
        EXPECT_EQ(Count(cn, "SELECT max(idState) as idState FROM MainDocState"), newId);
    }
    {
        // The same row again: found, updated, keys untouched.
        _RecordsetPtr rs;
        rs.CreateInstance("ADODB.Recordset");
        rs->Open(key.c_str(), cn, adOpenStatic, adLockOptimistic, adCmdText);
        // The row written above is found again. MoveFirst is allowed here because the recordset is
        // static.
        ASSERT_FALSE(rs->IsEOF());
        rs->MoveFirst();
        rs->PutCollect("Comment", "Второй");
        // DataAction takes an integer where text was refused above.
        rs->PutCollect("DataAction", 3);
        rs->Update();
        // Updating non-key columns leaves the generated key as it was.
        EXPECT_EQ(static_cast<long>(rs->GetCollect("idState")), newId);
        EXPECT_EQ(std::string(rs->GetCollect("Comment")), "Второй");
        rs->Close();
    }
    auto rs = Query(cn, "SELECT * FROM MainDocState");
    EXPECT_EQ(static_cast<long>(rs->GetCollect("idState")), newId);
    // Action was put as the string "0" and reads back as the number 0.
    EXPECT_EQ(static_cast<long>(rs->GetCollect("Action")), 0);
    EXPECT_EQ(static_cast<long>(rs->GetCollect("DataAction")), 3);
    EXPECT_EQ(static_cast<long>(rs->GetCollect("isHoleProcess")), 0); // the column's default
    EXPECT_EQ(std::string(rs->GetCollect("Comment")), "Второй");
    // The whole 1 MiB blob comes back unchanged.
    EXPECT_EQ(rs->GetCollect("GraphInfo").ToBytes(), blob);
    rs->MoveNext();
    EXPECT_TRUE(rs->IsEOF());
    rs->Close();

    {
        // A row that vanished under the recordset is an error, and nothing changes.
        _RecordsetPtr rs2;
        rs2.CreateInstance("ADODB.Recordset");
        rs2->Open(key.c_str(), cn, adOpenStatic, adLockOptimistic, adCmdText);
        // The row is deleted through Execute after rs2 has already loaded it.
        cn->Execute("DELETE FROM MainDocState");
        rs2->PutCollect("Comment", "lost");
        try {
            // The update is located by the row's key and finds nothing. The layer reports it with
            // its own source rather than the driver's "ODBC (...)" source.
            rs2->Update();
            FAIL() << "update of a vanished row succeeded";
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_FAIL);
            EXPECT_EQ(std::string(e.Source()), "ADODB.Recordset");
        }
        // The failed update must not re-create the deleted row.
        EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainDocState"), 0);
    }
}

TEST_P(AdoDb, AFailedInsertKeepsTheRowPendingUntilItIsFixed)
{
    _RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    // TypeDoc 5 matches no row, giving a writable empty recordset for AddNew.
    rs->Open("SELECT * FROM MainDocType WHERE TypeDoc = 5", cn, adOpenStatic, adLockOptimistic, adCmdText);
    rs->AddNew();
    rs->PutCollect("TypeDoc", 5);
    rs->PutCollect("defState", static_cast<short>(1));
    // Grp and Type are NOT NULL: the driver refuses the row.
    EXPECT_EQ(ErrorOf([&] { rs->Update(); }), E_FAIL);
    // The pending row keeps the values already put, so the caller can complete it instead of
    // starting over.
    EXPECT_EQ(static_cast<long>(rs->GetCollect("TypeDoc")), 5);
    rs->PutCollect("Grp", 1);
    rs->PutCollect("Type", 2);
    // A second Update on the same pending row succeeds once Grp and Type are set.
    rs->Update();
    rs->Close();
    // Exactly one row, so the refused attempt left nothing behind.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainDocType WHERE TypeDoc = 5 AND defState = 1"), 1);

    // Execute results of statements without rows are closed recordsets.
    auto none = cn->Execute("UPDATE MainDocType SET defState = 2");
    // Reads on such a result raise 3704, the same code as on a recordset closed by the caller.
    EXPECT_EQ(ErrorOf([&] { none->IsEOF(); }), AdoError(3704));
    EXPECT_EQ(ErrorOf([&] { none->GetCollect("defState"); }), AdoError(3704));
}

TEST_P(AdoDb, UpdateWithoutPrimaryKeyMatchesOriginalValues)
{
    // The fresh database holds exactly one common_ver row flagged '*'.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM common_ver WHERE flagtrue = '*'"), 1);
    cn->Execute("DELETE FROM common_ver");
    cn->Execute("INSERT INTO common_ver (Applversion, flagtrue) VALUES ('3.01.35', '*')");
    cn->Execute("INSERT INTO common_ver (Applversion, flagtrue) VALUES ('3.01.34', NULL)");
    _RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    // Only the row whose flagtrue is NULL is selected.
    rs->Open("SELECT * FROM common_ver WHERE flagtrue IS NULL", cn, adOpenStatic, adLockOptimistic, adCmdText);
    rs->PutCollect("Applversion", "3.01.40");
    rs->Update();
    rs->Close();
    // Only that row changed and it kept its NULL flag; the '3.01.35' row sharing the table is
    // untouched.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM common_ver WHERE Applversion = '3.01.40' AND flagtrue IS NULL"), 1);
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM common_ver WHERE Applversion = '3.01.35'"), 1);

    // A static recordset goes back to its first row.
    rs->Open("SELECT * FROM common_ver ORDER BY Applversion", cn, adOpenStatic, adLockOptimistic, adCmdText);
    rs->MoveNext();
    EXPECT_EQ(std::string(rs->GetCollect("Applversion")), "3.01.40");
    rs->MoveNext();
    EXPECT_TRUE(rs->IsEOF());
    // On a static cursor MoveFirst after moving is allowed, unlike the forward-only refusal in the
    // cursor case.
    rs->MoveFirst();
    EXPECT_FALSE(rs->IsBOF());
    EXPECT_EQ(std::string(rs->GetCollect("Applversion")), "3.01.35");
}

TEST_P(AdoDb, AddNewOnTableNameAndUnsupportedShapes)
{
    cn->Execute("INSERT INTO MainDocGraphic (Grp, Type) VALUES (1, 1)");
    _RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    // Opened by table name with adCmdTable rather than by SQL.
    rs->Open("MainDocGraphic", cn, adOpenKeyset, adLockOptimistic, adCmdTable);
    rs->AddNew();
    rs->PutCollect("Grp", static_cast<short>(4));
    rs->PutCollect("Type", 9);
    // The explicit length of 3 keeps the zero byte in the middle.
    rs->PutCollect("Symbol_Data", _variant_t::FromBytes("\x01\x00\x02", 3));
    rs->Update();
    rs->Close();
    // One row was inserted before and one through AddNew.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainDocGraphic"), 2);
    auto read = Query(cn, "SELECT Symbol_Data FROM MainDocGraphic WHERE Grp = 4 AND Type = 9");
    EXPECT_EQ(read->GetCollect("Symbol_Data").ToBytes(), (std::vector<std::uint8_t>{1, 0, 2}));
    read->Close();

    _RecordsetPtr join;
    join.CreateInstance("ADODB.Recordset");
    join->Open("SELECT g.Grp FROM MainDocGraphic g, MainGroupOperate m WHERE g.Grp = m.Grp", cn, adOpenStatic,
               adLockOptimistic, adCmdText);
    // A recordset over a join of two tables refuses AddNew with 3251.
    EXPECT_EQ(ErrorOf([&] { join->AddNew(); }), AdoError(3251));
}

TEST_P(AdoDb, RollbackUndoesRecordsetAndExecuteWork)
{
    // Commit and rollback without a transaction both raise XACT_E_NOTRANSACTION.
    EXPECT_EQ(ErrorOf([&] { cn->RollbackTrans(); }), XACT_E_NOTRANSACTION);
    EXPECT_EQ(ErrorOf([&] { cn->CommitTrans(); }), XACT_E_NOTRANSACTION);
    cn->BeginTrans();
    // Transactions do not nest: a second BeginTrans raises the same code.
    EXPECT_EQ(ErrorOf([&] { cn->BeginTrans(); }), XACT_E_NOTRANSACTION);
    _RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    // idMove -1 selects nothing, leaving an empty writable recordset for the insert.
    rs->Open("SELECT * FROM MainDocMove WHERE idMove = -1", cn, adOpenStatic, adLockOptimistic, adCmdText);
    rs->AddNew();
    for (const char* column : {"Grp", "Type", "TypeDoc", "State", "NewState"})
        rs->PutCollect(column, 1);
    rs->PutCollect("FormulaScript", "");
    rs->Update();
    rs->Close();
    cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (10)");
    // One rollback undoes both the recordset's insert and the Execute's insert.
    cn->RollbackTrans();
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainDocMove"), 0);
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainGroupOperate"), 0);

    // A failing statement inside, then the rollback the callers run.
    cn->BeginTrans();
    cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (11)");
    // A second row with Grp 11 collides with the first and fails as E_FAIL.
    EXPECT_EQ(ErrorOf([&] { cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (11)"); }), E_FAIL);
    cn->RollbackTrans();
    // The rollback ends the transaction that held the failed statement.
    EXPECT_FALSE(cn->InTransaction());
    // Autocommit is back: this stays without a commit.
    cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (12)");
    auto other = db->Open();
    // A separate connection sees only Grp 12: 11 was rolled back and 12 committed on its own.
    EXPECT_EQ(Count(other, "SELECT count(*) AS n FROM MainGroupOperate"), 1);
}

// A statement that fails inside a transaction, its error caught by the
// caller: on PostgreSQL the server has rolled the transaction back, so the
// connection refuses every later statement and the commit, plain or scoped,
// fails, leaving the transaction for the rollback and nothing stored. On
// SQLite only the failed statement is undone and the rest commits. Without
// a failure both rows commit.
TEST_P(AdoDb, AFailedStatementFailsTheTransactionOnPostgreSQL)
{
    const bool pg = kEngine == Engine::PostgreSQL;
    // Row 100 stays through every run and is the one the duplicate INSERT collides with.
    cn->Execute("CREATE TABLE tx_t (id integer PRIMARY KEY)");
    cn->Execute("INSERT INTO tx_t (id) VALUES (100)");
    // One failing statement per entry, with whether it fails on this engine. 1/0 fails only on
    // PostgreSQL.
    const struct {
        const char* sql; // empty: no failure
        bool fails;      // on this engine
    } statements[] = {
        {"", false},
        {"INSERT INTO tx_t (id) VALUES (100)", true},
        {"SELECT 1/0 AS n", pg}, // SQLite gives NULL
        {"SELECT * FROM tx_missing", true},
    };
    for (const auto& statement : statements) {
        // Each statement runs with both commit forms, eight runs in all, on one connection.
        for (const bool scoped : {false, true}) {
            SCOPED_TRACE(std::string(*statement.sql ? statement.sql : "no failure") +
                         (scoped ? ", Transaction::Commit" : ", CommitTrans"));
            // Resets to the single row 100, since an earlier run may have committed ids 1 and 2.
            cn->Execute("DELETE FROM tx_t WHERE id <> 100");
            // Only PostgreSQL fails the whole transaction. On SQLite a failing statement leaves it
            // usable, so failed stays false there.
            const bool failed = statement.fails && pg;
            {
                // Engaged only in the scoped form, so its destructor runs at the end of the block.
                std::optional<Transaction> transaction;
                if (scoped)
                    transaction.emplace(cn);
                else
                    cn->BeginTrans();
                cn->Execute("INSERT INTO tx_t (id) VALUES (1)");
                std::string state;
                if (*statement.sql) {
                    try {
                        cn->Execute(statement.sql);
                    } catch (const _com_error& e) {
                        // The SQLSTATE marks the failure; an empty string means the statement ran.
                        state = e.SqlState();
                    }
                    EXPECT_EQ(!state.empty(), statement.fails);
                }
                // The failed flag is set only where the engine has failed the transaction.
                EXPECT_EQ(cn->IsTransactionFailed(), failed);
                try {
                    cn->Execute("INSERT INTO tx_t (id) VALUES (2)");
                    EXPECT_FALSE(failed) << "a statement ran in a failed transaction";
                } catch (const _com_error& e) {
                    EXPECT_TRUE(failed) << e.Description().str();
                    // The refusal of a later statement carries the SQLSTATE of the statement that
                    // failed the transaction.
                    EXPECT_EQ(e.SqlState(), state) << "the refusal carries the failure";
                }
                // The cast to void gives both branches of the conditional one type, so either
                // commit form fits one lambda.
                const HRESULT committed = ErrorOf([&] { scoped ? transaction->Commit() : (void)cn->CommitTrans(); });
                EXPECT_EQ(committed, failed ? E_FAIL : S_OK);
                // A failed CommitTrans leaves the transaction to the caller's
                // rollback; the scoped transaction's commit ends it.
                EXPECT_EQ(cn->InTransaction(), failed && !scoped);
                if (failed) {
                    // A fresh connection sees neither id 1 nor id 2 from the failed transaction.
                    EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM tx_t WHERE id < 100"), 0)
                        << "nothing is committed";
                    if (scoped)
                        EXPECT_FALSE(transaction->IsActive());
                    else
                        cn->RollbackTrans();
                }
            }
            // After the block no transaction is left, whichever form was used and whichever way it
            // ended.
            EXPECT_FALSE(cn->InTransaction());
            // Example: PostgreSQL with the duplicate INSERT gives 0 and 1, only row 100 left;
            // SQLite with the same statement commits ids 1 and 2, giving 2 and 3.
            EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM tx_t WHERE id < 100"), failed ? 0 : 2);
            EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM tx_t"), failed ? 1 : 3) << "the connection goes on";
        }
    }
}

// A connection string that names psqlODBC's statement level keeps the
// transaction after an error: only the failed statement was undone.
TEST_P(AdoDb, AStatementLevelConnectionKeepsItsTransaction)
{
    if (kEngine != Engine::PostgreSQL)
        GTEST_SKIP() << "psqlODBC's rollback level";
    _ConnectionPtr statementLevel;
    statementLevel.CreateInstance("ADODB.Connection");
    // The extra option is appended to the connection string given to this second connection only.
    statementLevel->Open(db->connString() + "Protocol=7.4-2;");
    statementLevel->BeginTrans();
    statementLevel->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (30)");
    // The duplicate Grp 30 fails, yet the transaction stays usable.
    EXPECT_EQ(ErrorOf([&] { statementLevel->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (30)"); }), E_FAIL);
    EXPECT_FALSE(statementLevel->IsTransactionFailed());
    statementLevel->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (31)");
    statementLevel->CommitTrans();
    // Read on cn, another connection, so both rows must have been committed.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainGroupOperate WHERE Grp IN (30, 31)"), 2);
    statementLevel->Close();
}

TEST_P(AdoDb, FailedCommitStaysOpenForTheRollback)
{
    if (kEngine == Engine::PostgreSQL) {
        cn->Execute("CREATE TABLE parent_t (id integer PRIMARY KEY)");
        // The foreign key is deferred, so the missing parent is checked only at commit.
        cn->Execute("CREATE TABLE child_t (id integer REFERENCES parent_t (id) DEFERRABLE INITIALLY DEFERRED)");
    } else {
        cn->Execute("PRAGMA foreign_keys = ON");
        cn->Execute("CREATE TABLE parent_t (id integer PRIMARY KEY)");
        cn->Execute("CREATE TABLE child_t (id integer REFERENCES parent_t (id) DEFERRABLE INITIALLY DEFERRED)");
    }
    cn->BeginTrans();
    // Accepted now; the deferred check has not run yet.
    cn->Execute("INSERT INTO child_t (id) VALUES (1)");
    EXPECT_EQ(ErrorOf([&] { cn->CommitTrans(); }), E_FAIL);
    // A failed CommitTrans leaves the transaction open for the caller's rollback, unlike the
    // scoped commit further on.
    EXPECT_TRUE(cn->InTransaction());
    EXPECT_EQ(ErrorOf([&] { cn->RollbackTrans(); }), S_OK);
    EXPECT_FALSE(cn->InTransaction());
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM child_t"), 0);
    // Back in autocommit, this insert is visible from another connection without a commit.
    cn->Execute("INSERT INTO parent_t (id) VALUES (1)");
    EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM parent_t"), 1);
}

TEST_P(AdoDb, TwoReadersAndExecuteInsideOneTransactionThenCommit)
{
    // Seeds groups 1, 2 and 3.
    for (int g = 1; g <= 3; ++g)
        cn->Execute("INSERT INTO ProdGroupOperate (Grp, FullNameGrp) VALUES (" + std::to_string(g) + ", 'g')");
    cn->BeginTrans();
    // The outer reader stays open while inner readers and Execute run on the same connection
    // inside one transaction.
    auto outer = Query(cn, "SELECT Grp FROM ProdGroupOperate ORDER BY Grp");
    int seen = 0;
    while (!outer->IsEOF()) {
        // For groups 1, 2 and 3 the inner query sees 3, 2 and 1 rows, which makes seen 6.
        auto inner = Query(cn, "SELECT Grp FROM ProdGroupOperate WHERE Grp >= " +
                                   std::to_string(static_cast<long>(outer->GetCollect("Grp"))));
        while (!inner->IsEOF()) {
            ++seen;
            inner->MoveNext();
        }
        // One insert per outer row, so 3 rows in MainGroupOperate.
        cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (" +
                    std::to_string(static_cast<long>(outer->GetCollect("Grp"))) + ")");
        outer->MoveNext();
    }
    // A reader still open while committing: its cursor must not block it.
    auto pending = Query(cn, "SELECT Grp FROM ProdGroupOperate");
    cn->CommitTrans();
    EXPECT_EQ(seen, 6);
    // A fresh connection sees all 3 inserts, so the commit took effect with a reader still open.
    EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM MainGroupOperate"), 3);
    // Closing the connection closes what is open on it.
    cn->Close();
    EXPECT_EQ(pending->GetState(), adStateClosed);
    // A recordset closed along with its connection raises 3704 like any closed recordset.
    EXPECT_EQ(ErrorOf([&] { pending->IsEOF(); }), AdoError(3704));
}

TEST_P(AdoDb, TextRoundTripsWholeThroughParameters)
{
    std::string long_text;
    // Each chunk holds quotes, a backslash, Cyrillic and a character outside the Basic
    // Multilingual Plane, all of which text handling can mangle.
    for (int i = 0; i < 5000; ++i)
        long_text += "Ёж ъ 🙂 'quote' \\ ";
    _RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    // idState 0 selects nothing, since the generated keys are positive (see the saved-row case).
    rs->Open("SELECT * FROM MainDocState WHERE idState = 0", cn, adOpenStatic, adLockOptimistic, adCmdText);
    rs->AddNew();
    for (const char* column : {"Grp", "Type", "TypeDoc", "State"})
        rs->PutCollect(column, 1);
    rs->PutCollect("Comment", long_text);
    rs->Update();
    rs->Close();
    auto read = Query(cn, "SELECT Comment FROM MainDocState");
    _bstr_t text = read->GetCollect("Comment");
    EXPECT_EQ(text.str(), long_text);
    // Each chunk is 17 code points, counting the emoji once, so the expected length is 5000 * 17 =
    // 85000.
    EXPECT_EQ(text.length(), 5000u * 17u);
}

// The statements the editor runs in a per-engine or corrected form.
TEST_P(AdoDb, CorrectedStatementsRunAndReturnWhatTheCallersRead)
{
    // The seed rows share Grp 1, Type 1, TypeDoc 1 and State 1, so the joins below find one
    // another's rows.
    const char* seed[] = {
        "INSERT INTO ProdGroupOperate (Grp, NameGrp, FullNameGrp) VALUES (1, 'G', 'Группа')",
        "INSERT INTO ProdTypeOperate (Grp, Kind, Code, NameOperate, NameGrp, FullNameGrp, NameTable, NameScript, "
        "Color) VALUES (1, 1, 'c', 'Приход', 'G', 'Группа', 'Operation_Document', 's', 5)",
        "INSERT INTO ProdDocState (Grp, State, NameState) VALUES (1, 1, 'Черновик')",
        "INSERT INTO ProdDocType (Type, Grp, NameDoc) VALUES (1, 1, 'Накладная')",
        "INSERT INTO MainDocState (Grp, Type, TypeDoc, State) VALUES (1, 1, 1, 1)",
        "INSERT INTO MainDocMove (Grp, Type, TypeDoc, State, NewTypeDoc, NewState) VALUES (1, 1, 1, 1, 2, 1)",
        "INSERT INTO MainGroupOperate (Grp) VALUES (1)",
        "INSERT INTO MainDocType (Grp, Type, TypeDoc) VALUES (1, 1, 1)",
    };
    for (const char* s : seed)
        cn->Execute(s);
    // Type is not supplied by the seed insert, so base is the value the table assigned.
    long base = Count(cn, "SELECT max(Type) AS t FROM ProdTypeOperate");

    // Copies one row with INSERT ... SELECT ... LIMIT 1. Type is omitted again, so the copy gets a
    // new, higher value.
    cn->Execute("INSERT INTO ProdTypeOperate (Grp,Kind,Code,NameGrp,FullNameGrp,NameOperate,NameTable,NameScript,"
                "Color) SELECT Grp,Kind,'code',NameGrp,FullNameGrp,'name',NameTable,NameScript,Color FROM "
                "ProdTypeOperate WHERE Grp=1 AND Type=" + std::to_string(base) + " LIMIT 1");
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM ProdTypeOperate"), 2);
    EXPECT_GT(Count(cn, "SELECT max(Type) AS t FROM ProdTypeOperate"), base);

    auto rs = Query(cn, "SELECT count(State) AS StateCount FROM MainDocState WHERE TypeDoc = 1");
    EXPECT_EQ(static_cast<long>(rs->GetCollect("StateCount")), 1);
    // The alias and ordinal 0 read the same aggregate.
    EXPECT_EQ(static_cast<long>(rs->GetCollect(0)), 1);
    rs->Close();

    // Joins three tables through the MainDocMove row whose NewTypeDoc 2 differs from its TypeDoc
    // 1.
    rs = Query(cn, "SELECT t.Grp, t.Type, t.TypeDoc, t.NameDoc, t.NameOperate, p.FullNameGrp FROM ProdDocType t, "
                   "MainDocMove m, ProdGroupOperate p WHERE m.NewTypeDoc = 2 AND m.NewTypeDoc <> m.TypeDoc AND "
                   "t.TypeDoc = m.TypeDoc AND p.Grp = t.Grp");
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(std::string(rs->GetCollect("NameDoc")), "Накладная");
    EXPECT_EQ(std::string(rs->GetCollect("FullNameGrp")), "Группа");
    rs->Close();

    rs = Query(cn, "SELECT p.NameState, m.idState FROM ProdDocState p, MainDocState m WHERE p.Grp = m.Grp AND "
                   "p.State = m.State AND m.TypeDoc = 1");
    EXPECT_EQ(std::string(rs->GetCollect("NameState")), "Черновик");
    rs->Close();

    // A DELETE with a subquery in its WHERE clause.
    cn->Execute("DELETE FROM MainGroupOperate WHERE Grp IN (SELECT p.Grp FROM ProdGroupOperate p WHERE p.Grp = 1)");
    cn->Execute("DELETE FROM MainDocType WHERE TypeDoc = 1");
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainGroupOperate"), 0);
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainDocType"), 0);
}

// Rows whose keys collide on the column that is not the key: an update
// located by the wrong column would match both rows and fail.
void CreateKeyed(const std::function<void(const std::string&)>& exec, const char* key)
{
    // The primary key is the column the caller names; the other column repeats a value across both
    // rows.
    exec(std::string("CREATE TABLE keyed (a integer NOT NULL, b integer NOT NULL, c varchar(20), PRIMARY KEY (") +
         key + "))");
    // Keyed on a, both rows share b = 10; keyed on b, both share a = 1.
    if (std::strcmp(key, "a") == 0)
        exec("INSERT INTO keyed (a, b, c) VALUES (1, 10, 'x'), (2, 10, 'y')");
    else
        exec("INSERT INTO keyed (a, b, c) VALUES (1, 10, 'x'), (1, 20, 'y')");
}

// Updates column c of the row the where clause selects through a writable recordset, then checks
// that exactly one row with that where holds the new value.
void SetC(const _ConnectionPtr& connection, const std::string& where, const char* value)
{
    _RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    // The where clause names a key value, so exactly one row is open and the update acts on it.
    rs->Open(("SELECT * FROM keyed WHERE " + where).c_str(), connection, adOpenStatic, adLockOptimistic, adCmdText);
    rs->PutCollect("c", value);
    rs->Update();
    rs->Close();
    EXPECT_EQ(Count(connection, "SELECT count(*) AS n FROM keyed WHERE c = '" + std::string(value) + "' AND " + where),
              1)
        << where;
}

TEST_P(AdoDb, KeyOfATableIsReadAgainOnAnotherDatabase)
{
    auto exec = [&](const std::string& sql) { cn->Execute(sql); };
    // The layer first meets keyed with a as its key.
    CreateKeyed(exec, "a");
    SetC(cn, "a = 1", "p");
    KelmDatabase other(kEngine, "other_keys", false);
    // Built on a second database with b as its key.
    CreateKeyed([&](const std::string& sql) { other.Exec(sql); }, "b");
    cn->Close();
    cn->Open(other.connString(), "", "", -1);
    // Rows (1,20) and (1,10): locating by the old key a = 1 would match both rows.
    SetC(cn, "b = 20", "q");
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM keyed WHERE c = 'q'"), 1);
}

TEST_P(AdoDb, KeyOfATableRecreatedWithAnotherKeyIsReadAgain)
{
    auto exec = [&](const std::string& sql) { cn->Execute(sql); };
    CreateKeyed(exec, "a");
    SetC(cn, "a = 1", "p");

    // Re-created on the same connection.
    cn->Execute("DROP TABLE keyed");
    CreateKeyed(exec, "b");
    SetC(cn, "b = 20", "q");

    // Re-created by another connection between two transactions.
    cn->BeginTrans();
    // Inside a transaction the update goes to row (1,10) by its key b.
    SetC(cn, "b = 10", "r");
    cn->CommitTrans();
    db->Exec("DROP TABLE keyed");
    // Re-created by another connection with key a and rows (1,10) and (2,10): a stale key b = 10
    // would match both.
    CreateKeyed([&](const std::string& sql) { db->Exec(sql); }, "a");
    cn->BeginTrans();
    SetC(cn, "a = 2", "s");
    cn->CommitTrans();

    // Re-created inside a transaction that is rolled back.
    cn->BeginTrans();
    cn->Execute("DROP TABLE keyed");
    CreateKeyed(exec, "b");
    SetC(cn, "b = 20", "t");
    cn->RollbackTrans();
    // The key must be a again after the rollback; rows (1,'u') and (2,'s') remain, hence the count
    // of 2.
    SetC(cn, "a = 1", "u");
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM keyed"), 2);
}

// The layer keeps its INSERT and UPDATE statements prepared between calls.
TEST_P(AdoDb, WritesReachATableRecreatedByAnotherConnection)
{
    CreateKeyed([&](const std::string& sql) { cn->Execute(sql); }, "a");
    // Inserts one row through AddNew on an empty recordset (a = -1 matches no row).
    auto add = [&](int a, int b) {
        _RecordsetPtr rs;
        rs.CreateInstance("ADODB.Recordset");
        rs->Open("SELECT * FROM keyed WHERE a = -1", cn, adOpenStatic, adLockOptimistic, adCmdText);
        rs->AddNew();
        rs->PutCollect("a", a);
        rs->PutCollect("b", b);
        rs->PutCollect("c", "n");
        rs->Update();
        rs->Close();
    };
    add(3, 30);
    SetC(cn, "a = 3", "p");
    db->Exec("DROP TABLE keyed");
    // Another connection recreates the table with the columns in a new order and an extra column
    // d, so statements built for the old layout would put values in the wrong columns.
    db->Exec("CREATE TABLE keyed (c varchar(20), b integer NOT NULL, a integer NOT NULL PRIMARY KEY, d integer)");
    add(4, 40);
    SetC(cn, "a = 4", "q");
    // The values land in their own columns and d stays NULL.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM keyed WHERE a = 4 AND b = 40 AND c = 'q' AND d IS NULL"), 1);
    // Row 3 went with the dropped table; only row 4 exists.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM keyed"), 1);
}

// The scoped transaction: each way out of its scope, in turn on one connection.
TEST_P(AdoDb, ScopedTransactionEndsAsItsScopeEnds)
{
    // Counts from a fresh connection, so only committed rows are seen.
    auto others = [&](int grp) {
        return Count(db->Open(), "SELECT count(*) AS n FROM MainGroupOperate WHERE Grp = " + std::to_string(grp));
    };
    {
        Transaction transaction(cn);
        cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (50)");
        // A second scoped transaction on the same connection fails in its constructor.
        EXPECT_EQ(ErrorOf([&] { Transaction nested(cn); }), XACT_E_NOTRANSACTION);
        EXPECT_TRUE(transaction.IsActive());
        transaction.Commit();
        EXPECT_FALSE(transaction.IsActive());
        // Once committed, the object refuses both rollback and a second commit.
        EXPECT_EQ(ErrorOf([&] { transaction.Rollback(); }), XACT_E_NOTRANSACTION);
        EXPECT_EQ(ErrorOf([&] { transaction.Commit(); }), XACT_E_NOTRANSACTION);
    }
    EXPECT_EQ(others(50), 1);
    {
        Transaction transaction(cn);
        cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (51)");
        transaction.Rollback();
        EXPECT_FALSE(cn->InTransaction());
        EXPECT_EQ(ErrorOf([&] { transaction.Rollback(); }), XACT_E_NOTRANSACTION);
        // The connection's next transaction is not this object's to end.
        cn->BeginTrans();
    }
    // The destroyed object left alone the transaction begun after it ended.
    EXPECT_TRUE(cn->InTransaction());
    cn->RollbackTrans();
    EXPECT_EQ(others(51), 0);
    try {
        Transaction transaction(cn);
        cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (52)");
        throw std::runtime_error("the caller's own failure");
    } catch (const std::runtime_error&) {
        // Leaving the scope by an exception rolls the transaction back.
        EXPECT_FALSE(cn->InTransaction());
    }
    // Autocommit is back.
    cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (53)");
    EXPECT_EQ(others(52), 0);
    EXPECT_EQ(others(53), 1);
    // A null connection is refused at construction with E_POINTER.
    EXPECT_EQ(ErrorOf([] { Transaction transaction(nullptr); }), E_POINTER);

    // A commit the engine refuses has rolled back, and the transaction has
    // ended with it: what follows runs in autocommit.
    cn->Execute("CREATE TABLE parent_t (id integer PRIMARY KEY)");
    cn->Execute("CREATE TABLE child_t (id integer REFERENCES parent_t (id) DEFERRABLE INITIALLY DEFERRED)");
    if (kEngine == Engine::SQLite)
        cn->Execute("PRAGMA foreign_keys = ON");
    {
        Transaction transaction(cn);
        cn->Execute("INSERT INTO child_t (id) VALUES (1)");
        cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (54)");
        // The deferred foreign-key check fails the commit.
        EXPECT_EQ(ErrorOf([&] { transaction.Commit(); }), E_FAIL);
        EXPECT_FALSE(transaction.IsActive());
        // Unlike a failed CommitTrans, the scoped commit's failure ends the transaction, and the
        // insert of 54 goes with it.
        EXPECT_FALSE(cn->InTransaction());
        EXPECT_EQ(ErrorOf([&] { transaction.Rollback(); }), XACT_E_NOTRANSACTION);
        // Runs in autocommit, so it is stored even though the earlier insert was not.
        cn->Execute("INSERT INTO parent_t (id) VALUES (1)");
    }
    EXPECT_EQ(others(54), 0);
    EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM child_t"), 0);
    EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM parent_t"), 1);
}

// A rollback that cannot run is the caller's to hear of when it asks for
// one, and only written down when the scope ends: that never throws.
TEST_P(AdoDb, ScopedTransactionOnALostConnection)
{
    {
        Transaction transaction(cn);
        cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (60)");
        cn->Close();
        // The rollback cannot reach a closed connection and raises 3704, and the transaction still
        // counts as active.
        EXPECT_EQ(ErrorOf([&] { transaction.Rollback(); }), AdoError(3704));
        EXPECT_TRUE(transaction.IsActive());
        ::testing::internal::CaptureStderr();
    }
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be rolled back"), std::string::npos);
    cn->Open(db->connString());
    // Nothing was committed before the connection closed, so Grp 60 is absent.
    EXPECT_EQ(Count(cn, "SELECT count(*) AS n FROM MainGroupOperate"), 0);
    if (kEngine != Engine::PostgreSQL)
        return;
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "the scope's end");
        {
            Transaction transaction(cn);
            cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (61)");
            // The session's own backend pid, which the admin connection then terminates, waiting
            // up to 10000 ms.
            const long pid = Count(cn, "SELECT pg_backend_pid() AS n");
            kelm::test::PgAdminExec("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)");
            // The next statement on the killed session fails.
            EXPECT_NE(ErrorOf([&] { cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (62)"); }), S_OK);
            // psqlODBC answers a commit on a link it has lost with
            // success; the layer does not.
            if (commit) {
                // The layer reports E_FAIL even where the driver reports success, and the
                // transaction ends.
                EXPECT_EQ(ErrorOf([&] { transaction.Commit(); }), E_FAIL);
                EXPECT_FALSE(transaction.IsActive());
            }
        }
        // Neither 61 nor 62 was stored, whether it ended through the commit or through the
        // destructor.
        EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM MainGroupOperate"), 0);
        try {
            // Close on the lost session may raise; the error is ignored so the reopen can follow.
            cn->Close();
        } catch (const _com_error&) {
        }
        cn->Open(db->connString());
    }
    // A rollback asked for on a session the server has ended cannot run: the
    // caller hears of it.
    {
        Transaction transaction(cn);
        cn->Execute("INSERT INTO MainGroupOperate (Grp) VALUES (63)");
        const long pid = Count(cn, "SELECT pg_backend_pid() AS n");
        kelm::test::PgAdminExec("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)");
        // The rollback on the terminated session raises rather than passing silently.
        EXPECT_NE(ErrorOf([&] { transaction.Rollback(); }), S_OK);
        ::testing::internal::CaptureStderr();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(db->Open(), "SELECT count(*) AS n FROM MainGroupOperate"), 0);
}

// Users keep databases in localised folders ("Документы").
TEST(AdoSqlite, DatabaseFileUnderACyrillicPath)
{
    kelm::test::TempDir dir;
    auto folder = dir / "Документы";
    std::filesystem::create_directories(folder);
    _ConnectionPtr cn;
    cn.CreateInstance("ADODB.Connection");
    // Both the folder and the database file name are Cyrillic.
    cn->Open(kelm::test::SqliteConnString(folder / "Кельм.db"));
    cn->Execute("CREATE TABLE t (x integer)");
    cn->Close();
    // The file exists under the exact Cyrillic path, so the name was not altered on its way to the
    // file system.
    EXPECT_TRUE(std::filesystem::exists(folder / "Кельм.db"));
}

// The demo kit's loader (and the user) run the schema file through psql.
TEST(KelmSchema, LoadsWithPsqlAsAWhole)
{
    KELM_REQUIRE_PG();
    kelm::test::PgDatabase db("schema_psql");
    // -X skips the user's psqlrc and -q quiets output; ON_ERROR_STOP=1 makes psql exit non-zero at
    // the first error, so exit code 0 means the whole file ran. All output is discarded.
    std::string command = "psql -X -q -v ON_ERROR_STOP=1 -d '" + db.libpqConnInfo() + "' -f '" KELM_SOURCE_DIR
                          "/kits/demo/schema/postgresql.sql' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Rows that give only Grp and NameOperate are accepted, so the other columns are nullable or
    // defaulted.
    db.exec("INSERT INTO ProdTypeOperate (Grp, NameOperate) VALUES (1, 'a'), (2, 'b')");
}

TEST(AdoPointers, NullPointerAndUnknownClass)
{
    _ConnectionPtr cn;
    // A call through a null pointer raises E_POINTER instead of crashing.
    EXPECT_EQ(ErrorOf([&] { cn->GetState(); }), E_POINTER);
    try {
        cn->Close();
    } catch (const _com_error& e) {
        // The null-pointer error has no description but has a message text.
        EXPECT_EQ(e.Description().length(), 0u);
        EXPECT_EQ(e.ErrorMessage(), "Invalid pointer");
    }
    _RecordsetPtr rs;
    // ADODB.Command is not a registered class, while ADODB.Recordset is.
    EXPECT_EQ(rs.CreateInstance("ADODB.Command"), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(rs.CreateInstance("ADODB.Recordset"), S_OK);
    EXPECT_EQ(rs->GetState(), adStateClosed);
    // Opening on a null connection gives 3709, the same code as opening on a closed one.
    EXPECT_EQ(ErrorOf([&] { rs->Open("SELECT 1", cn, adOpenForwardOnly, adLockReadOnly, adCmdText); }),
              AdoError(3709));
}

// The instance suffix is the engine's name, the part after '/' that SetUp removes from the
// database name.
INSTANTIATE_TEST_SUITE_P(Engines, AdoDb, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return kelm::test::EngineName(info.param); });

} // namespace
