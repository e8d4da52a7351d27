// A host program's use of the library, in the order hosts call it:
// InitQuillmark, the driver manager's trace, open, CheckModelVer,
// recordsets with the cursor trace, trace off, Close.
#include "odbc/data/core/databaseex.h"
#include "odbc/data/core/dynamicrecord.h"
#include "odbc/data/core/messages.h"
#include "odbc/data/core/recordsettrace.h"

#include "profile/quillmark.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace kelm::test;

namespace {

class Orders : public CRecordsetTrace {
public:
    // m_nFields must equal the number of RFX_ calls in DoFieldExchange, here two: id and item.
    explicit Orders(CDatabase* db) : CRecordsetTrace(db) { m_nFields = 2; }
    std::string GetDefaultSQL() override { return "SELECT id, item FROM orders"; }
    void DoFieldExchange(CFieldExchange* pFX) override
    {
        // The columns are bound as output columns, in the order of the SELECT list: id first, then
        // item.
        pFX->SetFieldType(CFieldExchange::outputColumn);
        RFX_Long(pFX, "id", m_id);
        RFX_Int(pFX, "item", m_item);
    }
    LONG m_id = 0;
    int m_item = 0;
};

// The parameter picks the engine: true runs on a PostgreSQL database of its own, false on a SQLite
// file in the test's temporary folder.
class Host : public ::testing::TestWithParam<bool> {};

TEST_P(Host, RunsTheLibraryInTheHostsOrder)
{
    // pg holds the PostgreSQL database for the whole test and stays null on the SQLite half.
    std::unique_ptr<PgDatabase> pg;
    TempDir dir;
    std::string connect;
    if (GetParam()) {
        KELM_REQUIRE_PG();
        pg = std::make_unique<PgDatabase>("host");
        connect = pg->odbcConnString();
    } else {
        connect = SqliteConnString(dir / "kelm.db");
    }
    std::vector<std::string> messages;
    // Each message the library would show is collected here rather than displayed, and every one
    // is answered with IDOK; the check after CheckModelVer relies on this list staying empty.
    SetOrvoMessageHandler([&](const std::string& text, long) {
        messages.push_back(text);
        return IDOK;
    });

    // 1. The setting store, once for the process as a host does it.
    static TempDir config;
    // Being static, the setting store is set up only once in the process, though the test runs
    // once per engine; both folders are pointed into a temporary directory before InitQuillmark
    // reads them.
    static const BOOL initialised = [] {
        setenv("XDG_CONFIG_HOME", (config / "user").c_str(), 1);
        setenv("WINAPI_COMMON_APPDATA", (config / "common").c_str(), 1);
        return InitQuillmark("Varnholt Inc/Orvo Server/Host/", "host.ini");
    }();
    ASSERT_EQ(initialised, 1);

    // 2. The driver manager's trace, its file kept in the settings.
    std::string traceFile = (dir / "odbc.log").string();
    // Setting a file stores it under the ODBC section's TraceFile key; passing nullptr then takes
    // it back from the settings, so GetTraceFile returns the path stored just before.
    CDatabaseEx::SetTraceFile(traceFile.c_str());
    EXPECT_EQ(GetPrivateProfileStringQM("ODBC", "TraceFile", ""), traceFile);
    CDatabaseEx::SetTraceFile(nullptr); // taken back from the settings
    std::string current;
    CDatabaseEx::GetTraceFile(current);
    EXPECT_EQ(current, traceFile);
    CDatabaseEx db;
    // wasOn keeps the earlier trace state so that step 7 can put it back.
    bool wasOn = db.SetTrace(true, true);

    // 3. Open.
    std::string error;
    ASSERT_TRUE(db.OpenDBExStr(connect.c_str(), false, error)) << error;
    // The results of ExecuteSQL go unchecked; the single xRepositoryVer row is what CheckModelVer
    // reads.
    db.ExecuteSQL("CREATE TABLE xRepositoryVer (ResVer INTEGER, ResSubVer INTEGER, ModelVer INTEGER, ModelSubVer INTEGER)");
    db.ExecuteSQL("INSERT INTO xRepositoryVer VALUES (2, 0, 7, 1)");
    db.ExecuteSQL("CREATE TABLE orders (id INTEGER PRIMARY KEY, item INTEGER)");
    db.ExecuteSQL("INSERT INTO orders VALUES (1, 10)");
    db.ExecuteSQL("INSERT INTO orders VALUES (2, 20)");

    // 4. The data-model check with the host's own version.
    EXPECT_TRUE(db.CheckModelVer("1.2.7.0"));
    EXPECT_TRUE(messages.empty());

    // 6. and 7. Recordsets with the cursor trace.
    std::string cursors = (dir / "cursors.log").string();
    // The cursor trace file is opened and the connection's handle registered before any recordset
    // opens, so the recordsets below write their lines into it.
    ASSERT_TRUE(CRecordsetTrace::OpenTraceFile(cursors.c_str()));
    CRecordsetTrace::AddTracedHDBC(db.m_hdbc);
    {
        Orders orders(&db);
        orders.SetCursorsTrace("FKDSU");
        ASSERT_TRUE(orders.Open(CRecordset::forwardOnly, nullptr, CRecordset::readOnly));
        int sum = 0;
        // The forward-only cursor visits the rows with item 10 and 20, so the sum is 30.
        for (; !orders.IsEOF(); orders.MoveNext())
            sum += orders.m_item;
        EXPECT_EQ(sum, 30);
        orders.Close();
    }
    {
        CDynamicRecord rs(&db);
        // After Open the snapshot stands on its first row in id order, so field 0 reads 10.
        ASSERT_TRUE(rs.Open(CRecordset::snapshot, "SELECT item FROM orders ORDER BY id", CRecordset::readOnly));
        int item = 0;
        rs.GetFieldData(0, item);
        EXPECT_EQ(item, 10);
    }
    // The trace file is closed before it is read back, so that its lines are in the file.
    CRecordsetTrace::CloseTraceFile();
    std::string lines = readFile(cursors);
    EXPECT_NE(lines.find("; O; "), std::string::npos) << lines;
    EXPECT_NE(lines.find("; C; "), std::string::npos) << lines;

    // 7. Trace off, 8. Close.
    db.SetTrace(wasOn, true);
    // The driver manager's trace file must exist and hold something after Close, which shows that
    // SetTrace(true, true) took effect.
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(std::filesystem::exists(traceFile));
    EXPECT_GT(std::filesystem::file_size(traceFile), 0u);
    // The handler captures this test's vector by reference, so it is removed before the vector
    // goes away.
    SetOrvoMessageHandler(nullptr);
}

// The instances are named by engine rather than by the bool.
INSTANTIATE_TEST_SUITE_P(Engines, Host, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

} // namespace
