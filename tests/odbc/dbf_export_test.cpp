#include "odbc/dbf/dbfexport.h"
#include "odbc/data/core/dynamicrecord.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kelm::test::EngineDatabase;
using kelm::test::PgDatabase;
using kelm::test::TempDir;

class DbfExport : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "pg")
            KELM_REQUIRE_PG();
        engine = std::make_unique<EngineDatabase>(GetParam() == "pg", "dbfexport");
        ASSERT_TRUE(db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog));
    }

    // A recordset that binds its columns, or one that fetches each from the driver.
    std::unique_ptr<CODBCRecord> Record(bool bound)
    {
        if (bound)
            return std::make_unique<CDynamicRecord>(&db);
        return std::make_unique<CODBCRecord>(&db);
    }

    std::string Text(const CDataBaseFile& file, int field)
    {
        std::string s = "<refused>";
        file.GetValue(field, s);
        return s;
    }

    // The file made from the items table below, row by row.
    void CheckItems(const std::filesystem::path& path)
    {
        CDataBaseFile file;
        ASSERT_EQ(file.Open(path.c_str(), 1), 1);
        ASSERT_EQ(file.GetFieldCount(), 7);
        ASSERT_EQ(file.GetRecordCount(), 3);
        const char* types = "NNNCNND";
        for (int f = 0; f < 7; ++f)
            EXPECT_EQ(file.GetField(f)->m_type, types[f]) << f;
        EXPECT_STREQ(file.GetField(3)->m_name, "name");

        std::int32_t id = 0;
        short qty = 0;
        std::int64_t big = 0;
        double price = 0, ratio = 0;
        TIMESTAMP_STRUCT born{};
        EXPECT_EQ(file.GetValue(0, id) + file.GetValue(1, qty) + file.GetValue(2, big) +
                      file.GetValue(4, price) + file.GetValue(5, ratio) + file.GetValue(6, born),
                  6);
        EXPECT_EQ(id, 1);
        EXPECT_EQ(qty, -3);
        EXPECT_EQ(big, 9007199254740993LL);
        EXPECT_EQ(Text(file, 3), "Иван");
        EXPECT_DOUBLE_EQ(price, 19.95);
        EXPECT_DOUBLE_EQ(ratio, 1234.25);
        EXPECT_EQ(born.year * 10000 + born.month * 100 + born.day, 20240229);

        ASSERT_EQ(file.Seek(1), 1);
        EXPECT_EQ(file.GetValue(1, qty), 1);
        EXPECT_EQ(qty, 32767);
        EXPECT_EQ(Text(file, 3), "O'Brien");
        EXPECT_EQ(file.GetValue(4, price), 1);
        EXPECT_DOUBLE_EQ(price, -0.5);
        EXPECT_EQ(file.GetValue(6, born), 1);
        EXPECT_EQ(born.year * 10000 + born.month * 100 + born.day, 19991231);

        // A row of NULLs is a record of blanks.
        ASSERT_EQ(file.Seek(2), 1);
        EXPECT_EQ(Text(file, 0), "3");
        for (int f = 1; f < 7; ++f)
            EXPECT_EQ(Text(file, f), "") << f;
    }

    // A folder of the test's own.
    std::filesystem::path Folder(const char* name)
    {
        std::filesystem::create_directory(dir / name);
        return dir / name;
    }

    // A table of rows 1 to `rows`, each with a name of 40 characters.
    void MakeRows(const std::string& table, int rows)
    {
        const std::string n = std::to_string(rows);
        db.ExecuteSQL(("CREATE TABLE " + table + " (id INTEGER, name VARCHAR(40))").c_str());
        db.ExecuteSQL((engine->pg() ? "INSERT INTO " + table + " SELECT i, repeat('x', 40) FROM generate_series(1, " +
                                          n + ") i"
                                    : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + n +
                                          ") INSERT INTO " + table + " SELECT i, printf('%.40c', 'x') FROM s")
                          .c_str());
    }

    // The export of a query's rows into a file of the test's folder.
    bool Export(const char* sql, const std::filesystem::path& path)
    {
        CODBCRecord rs(&db);
        if (!rs.Open(CRecordset::forwardOnly, sql, CRecordset::readOnly)) {
            ADD_FAILURE() << "cannot open " << sql;
            return false;
        }
        return CopyODBCtoDBF(path.c_str(), rs);
    }

    std::unique_ptr<EngineDatabase> engine;
    CDatabase db;
    TempDir dir;
};

// The export reads through the recordset's typed reads, so a recordset that
// binds its columns (and answers those reads from its own buffers) exports
// the same file as one that fetches each column from the driver.
TEST_P(DbfExport, CopiesEveryRowAndColumn)
{
    const std::string dbl = engine->pg() ? "DOUBLE PRECISION" : "DOUBLE";
    db.ExecuteSQL(("CREATE TABLE items (id INTEGER, qty SMALLINT, big BIGINT, name VARCHAR(10), "
                   "price NUMERIC(8,2), ratio " + dbl + ", born DATE)").c_str());
    db.ExecuteSQL("INSERT INTO items VALUES (1, -3, 9007199254740993, 'Иван', 19.95, 1234.25, '2024-02-29')");
    db.ExecuteSQL("INSERT INTO items VALUES (2, 32767, -1, 'O''Brien', -0.5, 0.125, '1999-12-31')");
    db.ExecuteSQL("INSERT INTO items VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL)");

    std::string first;
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "CDynamicRecord" : "CODBCRecord");
        std::unique_ptr<CODBCRecord> rs = Record(bound);
        ASSERT_TRUE(rs->Open(CRecordset::forwardOnly,
                             "SELECT id, qty, big, name, price, ratio, born FROM items ORDER BY id",
                             CRecordset::readOnly));
        const auto path = dir / (bound ? "bound.dbf" : "items.dbf");
        ASSERT_TRUE(CopyODBCtoDBF(path.c_str(), *rs));
        EXPECT_TRUE(rs->IsEOF());
        if (bound)
            EXPECT_EQ(kelm::test::readFile(path), first);
        else
            first = kelm::test::readFile(path);
        CheckItems(path);
    }
}

TEST_P(DbfExport, ColumnWithoutAFieldTypeMakesNoFile)
{
    // Binary and long text columns have no DBF field.
    for (const std::string type : {engine->pg() ? "BYTEA" : "BLOB", "TEXT"}) {
        SCOPED_TRACE(type);
        db.ExecuteSQL("DROP TABLE IF EXISTS odd");
        db.ExecuteSQL(("CREATE TABLE odd (id INTEGER, data " + type + ")").c_str());
        db.ExecuteSQL("INSERT INTO odd (id) VALUES (1)");
        CODBCRecord rs(&db);
        ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id, data FROM odd", CRecordset::readOnly));
        const auto path = dir / "odd.dbf";
        EXPECT_FALSE(CopyODBCtoDBF(path.c_str(), rs));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_P(DbfExport, EmptyResultGivesAnEmptyTable)
{
    db.ExecuteSQL("CREATE TABLE no_rows (id INTEGER, name VARCHAR(5))");
    CODBCRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id, name FROM no_rows", CRecordset::readOnly));
    const auto path = dir / "nothing.dbf";
    ASSERT_TRUE(CopyODBCtoDBF(path.c_str(), rs));
    CDataBaseFile file;
    ASSERT_EQ(file.Open(path.c_str(), 1), 1);
    EXPECT_EQ(file.GetRecordCount(), 0);
    EXPECT_EQ(file.GetFieldCount(), 2);
}

// What python3-dbfread reads from a file: one line a record, values by repr.
std::string ReadWithDbfread(const TempDir& dir, const std::filesystem::path& path)
{
    const auto script = dir.write("read.py", R"(import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='utf-8'):
    print('|'.join(repr(v) for v in r.values()))
)");
    const std::string cmd = "/usr/bin/python3 " + script.string() + " " + path.string() + " 2>&1";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    if (pclose(pipe) != 0)
        out += "<dbfread failed>";
    return out;
}

// Text is UTF-8: a column full of two-byte letters exports whole, and a value
// the field cannot hold makes the export report that it did not fit.
TEST_P(DbfExport, UnicodeTextFillingItsColumnExportsWhole)
{
    db.ExecuteSQL("CREATE TABLE people (id INTEGER, name VARCHAR(6), code CHAR(3))");
    db.ExecuteSQL("INSERT INTO people VALUES (1, 'Петров', 'Жёж')");
    db.ExecuteSQL("INSERT INTO people VALUES (2, 'Ян', 'abc')");
    const char* sql = "SELECT id, name, code FROM people ORDER BY id";
    ASSERT_TRUE(Export(sql, dir / "people.dbf"));
    EXPECT_EQ(ReadWithDbfread(dir, dir / "people.dbf"), "1|'Петров'|'Жёж'\n2|'Ян'|'abc'\n");
    if (engine->pg())
        return;
    // SQLite keeps a text longer than its declared size: the export fails
    // and leaves no file.
    db.ExecuteSQL("INSERT INTO people VALUES (3, 'Петров-Водкин', 'abc')");
    const auto path = dir / "long.dbf";
    EXPECT_FALSE(Export(sql, path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The export of a query's rows fails, and the earlier file at the path stays
// as it was with nothing left beside it.
void ExpectExportRefused(CODBCRecord& rs, const std::string& sql, const std::filesystem::path& path,
                         const std::string& earlier)
{
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, sql.c_str(), CRecordset::readOnly));
    EXPECT_FALSE(CopyODBCtoDBF(path.c_str(), rs));
    EXPECT_EQ(kelm::test::readFile(path), earlier);
    EXPECT_EQ(Entries(path.parent_path()), std::vector<std::string>{path.filename().string()});
}

// Floating columns get decimals the column does not state; the field is
// widened for them, so values with as many whole digits as the column's
// precision still fit.
TEST_P(DbfExport, FloatingColumnsHoldTheirWholeDigits)
{
    const std::string dbl = engine->pg() ? "DOUBLE PRECISION" : "DOUBLE";
    db.ExecuteSQL(("CREATE TABLE measures (id INTEGER, amount NUMERIC(8,2), big " + dbl + ", small REAL)").c_str());
    db.ExecuteSQL("INSERT INTO measures VALUES (1, 123456.78, 1e14, 1e9)");
    db.ExecuteSQL("INSERT INTO measures VALUES (2, -123456.78, -1e14, -0.5)");
    const auto path = dir / "measures.dbf";
    ASSERT_TRUE(Export("SELECT id, amount, big, small FROM measures ORDER BY id", path));
    CDataBaseFile file;
    ASSERT_EQ(file.Open(path.c_str(), 1), 1);
    ASSERT_EQ(file.GetRecordCount(), 2);
    double amount = 0, big = 0, small = 0;
    ASSERT_EQ(file.GetValue(1, amount) + file.GetValue(2, big) + file.GetValue(3, small), 3);
    EXPECT_DOUBLE_EQ(amount, 123456.78);
    EXPECT_DOUBLE_EQ(big, 1e14);
    EXPECT_DOUBLE_EQ(small, 1e9);
    ASSERT_EQ(file.Seek(1), 1);
    ASSERT_EQ(file.GetValue(1, amount) + file.GetValue(2, big) + file.GetValue(3, small), 3);
    EXPECT_DOUBLE_EQ(amount, -123456.78);
    EXPECT_DOUBLE_EQ(big, -1e14);
    EXPECT_DOUBLE_EQ(small, -0.5);
}

// A recordset whose text read fails on its second row, as a driver's
// conversion error would.
class FailingTextRecord : public CODBCRecord {
public:
    using CODBCRecord::CODBCRecord;
    using CODBCRecord::GetFieldData;
    long GetFieldData(short index, std::string& value, int decimals) override
    {
        if (++m_reads == 2)
            AfxThrowDBException(AFX_SQL_ERROR_ROW_FETCH, m_pDatabase, SQL_NULL_HSTMT);
        return CODBCRecord::GetFieldData(index, value, decimals);
    }

private:
    int m_reads = 0;
};

// A database error part-way reaches the caller; the file an earlier export
// left at the path stays as it was, and nothing else is left beside it.
TEST_P(DbfExport, ExportStoppedByAnErrorKeepsTheEarlierFile)
{
    db.ExecuteSQL("CREATE TABLE events (id INTEGER, name VARCHAR(5), at DATE)");
    db.ExecuteSQL("INSERT INTO events VALUES (1, 'one', '2024-02-29')");
    db.ExecuteSQL("INSERT INTO events VALUES (2, 'two', '2024-03-01')");
    const char* sql = "SELECT id, name, at FROM events ORDER BY id";
    const auto out = dir / "out";
    std::filesystem::create_directory(out);
    const auto path = out / "events.dbf";
    ASSERT_TRUE(Export(sql, path));
    const std::string earlier = kelm::test::readFile(path);

    db.ExecuteSQL("INSERT INTO events VALUES (3, 'three', '2024-03-02')");
    FailingTextRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, sql, CRecordset::readOnly));
    EXPECT_THROW(CopyODBCtoDBF(path.c_str(), rs), CDBException);
    EXPECT_EQ(kelm::test::readFile(path), earlier);
    EXPECT_EQ(Entries(out), std::vector<std::string>{"events.dbf"});

    // Without an earlier file there is none afterwards.
    FailingTextRecord again(&db);
    ASSERT_TRUE(again.Open(CRecordset::forwardOnly, sql, CRecordset::readOnly));
    EXPECT_THROW(CopyODBCtoDBF((out / "new.dbf").c_str(), again), CDBException);
    EXPECT_EQ(Entries(out), std::vector<std::string>{"events.dbf"});
}

// A file that cannot be written whole (the file-size limit standing in for
// a full disk) fails the export on either road, the value-by-value one of
// a recordset that binds its columns and the rowsets of the general one;
// the earlier file stays.
TEST_P(DbfExport, FileThatCannotBeWrittenKeepsTheEarlierFile)
{
    MakeRows("many", 3000);
    const auto out = dir / "out";
    std::filesystem::create_directory(out);
    const auto path = out / "many.dbf";
    ASSERT_TRUE(Export("SELECT id, name FROM many WHERE id <= 3", path));
    const std::string earlier = kelm::test::readFile(path);

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "CDynamicRecord" : "CODBCRecord");
        std::unique_ptr<CODBCRecord> rs = Record(bound);
        ASSERT_TRUE(rs->Open(CRecordset::forwardOnly, "SELECT id, name FROM many ORDER BY id", CRecordset::readOnly));
        rlimit limited = before;
        limited.rlim_cur = 100 * 1024; // of the 500 kB the table takes
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool exported = CopyODBCtoDBF(path.c_str(), *rs);
        setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_FALSE(exported);
        EXPECT_EQ(kelm::test::readFile(path), earlier);
        EXPECT_EQ(Entries(out), std::vector<std::string>{"many.dbf"});
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

// A value longer than its field fails the export, in the first row (read
// value by value) as in the rows after it (read in rowsets); the earlier
// file stays as it was.
TEST_P(DbfExport, TextTooLongForItsFieldIsReportedInAnyRow)
{
    // An unbounded text is described with the drivers' default size of 255.
    const std::string cast = engine->pg() ? "CAST(%s AS VARCHAR)" : "CAST(%s AS VARCHAR(255))";
    auto text = [&](const std::string& value) {
        std::string out = cast;
        return out.replace(out.find("%s"), 2, value);
    };
    db.ExecuteSQL("CREATE TABLE notes (id INTEGER, body VARCHAR(300))");
    db.ExecuteSQL(("INSERT INTO notes VALUES (1, '" + std::string(300, 'a') + "')").c_str());
    db.ExecuteSQL("INSERT INTO notes VALUES (2, 'short')");
    const std::string select = "SELECT id, " + text("body") + " AS body FROM notes";
    const auto path = dir / "notes.dbf";
    ASSERT_TRUE(Export((select + " WHERE id = 2").c_str(), path));
    const std::string earlier = kelm::test::readFile(path);
    for (const std::string order : {"id", "id DESC"}) {
        SCOPED_TRACE(order);
        EXPECT_FALSE(Export((select + " ORDER BY " + order).c_str(), path));
        EXPECT_EQ(kelm::test::readFile(path), earlier);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"notes.dbf"});
    }
}

// A number the field cannot hold fails the export wherever its row is, on
// either road; the earlier file stays byte for byte, and no temporary is left.
TEST_P(DbfExport, NumberThatDoesNotFitKeepsTheEarlierFile)
{
    const bool pg = engine->pg();
    db.ExecuteSQL(pg ? "CREATE TABLE m (id INTEGER, v DOUBLE PRECISION)" : "CREATE TABLE m (id INTEGER, v DOUBLE)");
    db.ExecuteSQL("INSERT INTO m VALUES (1, 1.5), (2, 2.5), (3, 3.5)");
    const auto out = dir / "out";
    std::filesystem::create_directory(out);
    const auto path = out / "fit.dbf";
    ASSERT_TRUE(Export("SELECT id, v FROM m ORDER BY id", path));
    const std::string earlier = kelm::test::readFile(path);
    std::vector<std::string> huge = {pg ? "1.797e308" : "1e300"};
    if (pg)
        huge.push_back("'Infinity'");
    for (const std::string& value : huge) {
        for (const char* order : {"id DESC", "id"}) { // the huge row first, then last
            for (const bool bound : {false, true}) {
                SCOPED_TRACE(value + " " + order + (bound ? " CDynamicRecord" : " CODBCRecord"));
                db.ExecuteSQL("DELETE FROM m WHERE id = 4");
                db.ExecuteSQL(("INSERT INTO m VALUES (4, " + value + ")").c_str());
                ExpectExportRefused(*Record(bound), std::string("SELECT id, v FROM m ORDER BY ") + order, path,
                                    earlier);
            }
        }
    }
}

// A re-export keeps the earlier file's mode and owner, and a target that is a
// symbolic link stays a link to the file that now holds the new rows.
TEST_P(DbfExport, ReExportKeepsModeOwnerAndLink)
{
    db.ExecuteSQL("CREATE TABLE m (id INTEGER)");
    db.ExecuteSQL("INSERT INTO m VALUES (1)");
    const auto real = Folder("real");
    const auto links = Folder("links");
    const auto file = real / "t.dbf";
    ASSERT_TRUE(Export("SELECT id FROM m", file));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }

    const auto link = links / "t.dbf";
    std::filesystem::create_symlink(file, link);
    db.ExecuteSQL("INSERT INTO m VALUES (2)");
    for (const auto& target : {file, link}) {
        SCOPED_TRACE(target.string());
        ASSERT_TRUE(Export("SELECT id FROM m", target));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), file);
        struct stat after{};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        if (root) {
            EXPECT_EQ(after.st_uid, 65534u);
            EXPECT_EQ(after.st_gid, 65534u);
        }
        CDataBaseFile dbf;
        ASSERT_EQ(dbf.Open(file.c_str(), 1), 1);
        EXPECT_EQ(dbf.GetRecordCount(), 2);
    }
    EXPECT_EQ(Entries(real), std::vector<std::string>{"t.dbf"});
    EXPECT_EQ(Entries(links), std::vector<std::string>{"t.dbf"});
}

// A record whose text column 1 reads with a NUL and more behind its text,
// as a driver that reports a text's whole length hands it over.
template <class Record>
class WholeText : public Record {
public:
    using Record::Record;
    using Record::GetFieldData;
    long GetFieldData(short index, std::string& value, int decimals) override
    {
        const long length = Record::GetFieldData(index, value, decimals);
        if (index == 1 && length != SQL_NULL_DATA)
            value += std::string("\0b", 2);
        return length;
    }
};

// A value the field cannot hold whole fails the export, which keeps the
// earlier file as it was, whichever road reads the value and wherever its
// row lies: a text a NUL would cut, and a date psqlODBC cannot hand over as
// it is (the infinities, a year past 9999, a timestamp before Christ), which
// it would turn into another date. The dates a field holds, to its ends,
// still go in.
TEST_P(DbfExport, ValueTheFieldCannotHoldKeepsTheEarlierFile)
{
    const bool pg = engine->pg();
    db.ExecuteSQL("CREATE TABLE v (id INTEGER, t VARCHAR(10), d DATE, ts TIMESTAMP)");
    db.ExecuteSQL("INSERT INTO v VALUES (1, 'a', '2024-02-29', '2024-02-29 10:00:00.5'), "
                  "(2, 'b', '0001-01-01', '9999-12-31 23:59:58'), (3, 'c', '9999-12-31', '0001-01-01 00:00:00')");
    const auto path = Folder("out") / "v.dbf";
    ASSERT_TRUE(Export("SELECT id, t, d, ts FROM v ORDER BY id", path));
    {
        CDataBaseFile file;
        ASSERT_EQ(file.Open(path.c_str(), 1), 1);
        const long expected[3][2] = {{20240229, 20240229}, {10101, 99991231}, {99991231, 10101}};
        for (int row = 0; row < 3; ++row) {
            ASSERT_EQ(file.Seek(row), 1);
            for (int field = 2; field <= 3; ++field) {
                TIMESTAMP_STRUCT date{};
                EXPECT_EQ(file.GetValue(field, date), 1);
                EXPECT_EQ(date.year * 10000L + date.month * 100 + date.day, expected[row][field - 2]);
            }
        }
    }
    const std::string earlier = kelm::test::readFile(path);
    struct Bad {
        const char* column;
        const char* value;
    };
    // A text the driver hands over with a NUL in it (the SQLite driver cuts
    // it there itself, and PostgreSQL text holds none).
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "a NUL, CDynamicRecord" : "a NUL, CODBCRecord");
        std::unique_ptr<CODBCRecord> rs;
        if (bound)
            rs = std::make_unique<WholeText<CDynamicRecord>>(&db);
        else
            rs = std::make_unique<WholeText<CODBCRecord>>(&db);
        ExpectExportRefused(*rs, "SELECT id, t, d, ts FROM v ORDER BY id", path, earlier);
    }
    if (!pg)
        return;
    const Bad bad[] = {{"d", "'infinity'"},           {"d", "'-infinity'"},
                       {"d", "'12000-01-01'"},        {"ts", "'infinity'"},
                       {"ts", "'-infinity'"},         {"ts", "'12000-06-01 10:00'"},
                       {"ts", "'0044-03-15 10:00 BC'"}};
    for (const Bad& value : bad) {
        for (const char* order : {"id DESC", "id"}) { // the bad row first, then last
            for (const bool bound : {false, true}) {
                SCOPED_TRACE(std::string(value.column) + " = " + value.value + " " + order +
                             (bound ? " CDynamicRecord" : " CODBCRecord"));
                db.ExecuteSQL("DELETE FROM v WHERE id = 4");
                db.ExecuteSQL("INSERT INTO v VALUES (4, 'x', '2024-01-01', '2024-01-01 00:00:00')");
                db.ExecuteSQL((std::string("UPDATE v SET ") + value.column + " = " + value.value + " WHERE id = 4").c_str());
                ExpectExportRefused(*Record(bound), std::string("SELECT id, t, d, ts FROM v ORDER BY ") + order,
                                    path, earlier);
            }
        }
    }
}

// An export to a symbolic link writes the file the link leads to, which
// need not exist yet, and the link stays; a link into a missing folder or a
// loop of links fails the export and changes nothing.
TEST_P(DbfExport, ExportThroughALinkWritesTheFileItLeadsTo)
{
    db.ExecuteSQL("CREATE TABLE m (id INTEGER)");
    db.ExecuteSQL("INSERT INTO m VALUES (1), (2)");
    const auto real = Folder("real");
    const auto links = Folder("links");
    const struct {
        const char* link;
        std::filesystem::path target;
        const char* made; // in real/, or null when the export must fail
    } cases[] = {
        {"absolute.dbf", real / "absolute.dbf", "absolute.dbf"},
        {"relative.dbf", "../real/relative.dbf", "relative.dbf"},
        {"chained.dbf", "absolute-link.dbf", "chained-end.dbf"},
        {"nofolder.dbf", real / "missing" / "x.dbf", nullptr},
        {"loop.dbf", "loop.dbf", nullptr},
    };
    std::filesystem::create_symlink(real / "chained-end.dbf", links / "absolute-link.dbf");
    std::vector<std::string> made;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto link = links / c.link;
        std::filesystem::create_symlink(c.target, link);
        EXPECT_EQ(Export("SELECT id FROM m", link), c.made != nullptr);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), c.target);
        if (c.made != nullptr) {
            made.push_back(c.made);
            std::sort(made.begin(), made.end());
            CDataBaseFile dbf;
            ASSERT_EQ(dbf.Open((real / c.made).c_str(), 1), 1);
            EXPECT_EQ(dbf.GetRecordCount(), 2);
        }
        EXPECT_EQ(Entries(real), made);
    }
    EXPECT_EQ(Entries(links).size(), std::size(cases) + 1);
}

// The temporary an export writes has no more of a mode than the earlier
// file's from its creation (its owner may write it until it is whole): a
// private file's rows are never readable by others on the way. (The watcher
// reads a mode after the change it was told of, so it may see a later one.)
TEST_P(DbfExport, TheTemporaryHasTheTargetsModeFromItsCreation)
{
    MakeRows("m", 2000);
    const auto out = Folder("out");
    const auto path = out / "m.dbf";
    ASSERT_TRUE(Export("SELECT id, name FROM m", path));
    const mode_t umaskBefore = ::umask(022);
    for (const mode_t mode : {0600u, 0440u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        // Every change to a file of the folder, as it is written: the modes
        // its temporaries had then.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE | IN_MODIFY), 0);
        const int folder = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::atomic<bool> done{false};
        std::vector<mode_t> modes;
        std::thread watcher([&] {
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                const bool last = done.load();
                pollfd p{watch, POLLIN, 0};
                ::poll(&p, 1, 10);
                const ssize_t n = ::read(watch, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    const std::string name = event->len ? event->name : "";
                    struct stat st{};
                    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
                        ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                        modes.push_back(st.st_mode & 07777);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
                if (last && n <= 0)
                    return;
            }
        });
        const bool exported = Export("SELECT id, name FROM m", path);
        done = true;
        watcher.join();
        ::close(folder);
        ::close(watch);
        EXPECT_TRUE(exported);
        ASSERT_FALSE(modes.empty()) << "the temporary was seen";
        for (const mode_t seen : modes)
            EXPECT_EQ(seen & ~(mode | 0600u), 0u) << std::oct << seen;
        struct stat after{};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
    }
    ::umask(umaskBefore);
}

// A file its owner may only read takes a new export by that owner, who is
// no root here, and stays as it was: read-only, the new rows in it.
TEST_P(DbfExport, AReadOnlyFileTakesANewExportOfItsOwner)
{
    MakeRows("ro", 3);
    const auto out = Folder("out");
    const auto path = out / "ro.dbf";
    ASSERT_TRUE(Export("SELECT id FROM ro WHERE id = 1", path));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CODBCRecord rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id, name FROM ro", CRecordset::readOnly));
    EXPECT_EQ(kelm::test::RunUnprivileged(dir.path(), [&] {
                  return CopyODBCtoDBF(path.c_str(), rs) ? std::string() : std::string("the export failed");
              }),
              "");
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    CDataBaseFile file;
    ASSERT_EQ(file.Open(path.c_str(), 1), 1);
    EXPECT_EQ(file.GetRecordCount(), 3);
}

TEST_P(DbfExport, TimeColumnIsExportedAsItsText)
{
    db.ExecuteSQL("CREATE TABLE shifts (id INTEGER, starts TIME)");
    db.ExecuteSQL("INSERT INTO shifts VALUES (1, '07:05:09')");
    db.ExecuteSQL("INSERT INTO shifts VALUES (2, '23:59:58')");
    db.ExecuteSQL("INSERT INTO shifts VALUES (3, NULL)");
    const auto path = dir / "shifts.dbf";
    ASSERT_TRUE(Export("SELECT id, starts FROM shifts ORDER BY id", path));
    EXPECT_EQ(ReadWithDbfread(dir, path), "1|'07:05:09'\n2|'23:59:58'\n3|''\n");
}

// The bytes of every field of every record, as the file holds them.
std::vector<std::vector<std::string>> RawRecords(const std::filesystem::path& path)
{
    const std::string bytes = kelm::test::readFile(path);
    CDataBaseFile file;
    std::vector<std::vector<std::string>> records;
    if (bytes.size() < 32 || file.Open(path.c_str(), 1) != 1)
        return records;
    auto word = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                         static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    const std::size_t header = word(8), length = word(10);
    for (long r = 0; r < file.GetRecordCount(); ++r) {
        std::vector<std::string> fields;
        for (long f = 0; f < file.GetFieldCount(); ++f) {
            const CFieldDBF& field = *file.GetField(static_cast<int>(f));
            fields.push_back(bytes.substr(header + length * static_cast<std::size_t>(r) + field.m_offset, field.m_length));
        }
        records.push_back(std::move(fields));
    }
    return records;
}

// Every column type the engines give: the field it becomes, and the bytes of
// two values and a NULL in it, read value by value in the first row and in
// rowsets after it (both orders put each value on both roads), and by a
// recordset that binds its columns, which reads a GUID as a GUID.
TEST_P(DbfExport, EveryColumnTypeKeepsItsFieldAndValues)
{
    struct Case {
        const char* column; // declared type
        const char* first;  // SQL literals of rows 1 and 2; row 3 is NULL
        const char* second;
        short sqlType; // as the driver describes the column
        char type;
        int length;
        int decimals;
        std::string firstField; // the field's bytes
        std::string secondField;
        // Where a recordset that binds its columns writes other bytes.
        std::string boundFirst = {};
        std::string boundSecond = {};
    };
    // Alike on both engines.
    static const Case both[] = {
        {"SMALLINT", "-32768", "32767", SQL_SMALLINT, 'N', 6, 0, "-32768", " 32767"},
        {"INTEGER", "-2147483648", "2147483647", SQL_INTEGER, 'N', 11, 0, "-2147483648", " 2147483647"},
        {"BIGINT", "-9223372036854775808", "9223372036854775807", SQL_BIGINT, 'N', 21, 0, " -9223372036854775808",
         "  9223372036854775807"},
        {"VARCHAR(5)", "'hello'", "'Ян'", SQL_VARCHAR, 'C', 20, 0, "hello               ", "Ян                "},
        {"DATE", "'2024-02-29'", "'1900-01-01'", SQL_TYPE_DATE, 'D', 8, 0, "20240229", "19000101"},
        {"TIME", "'07:05:09'", "'23:59:58'", SQL_TYPE_TIME, 'C', 8, 0, "07:05:09", "23:59:58"},
        {"TIMESTAMP", "'2024-02-29 13:14:15'", "'1999-12-31 23:59:59'", SQL_TYPE_TIMESTAMP, 'D', 8, 0, "20240229",
         "19991231"},
    };
    static const Case sqlite[] = {
        {"BIT", "1", "0", SQL_BIT, 'N', 6, 0, "     1", "     0"},
        {"TINYINT", "7", "255", SQL_TINYINT, 'N', 6, 0, "     7", "   255"},
        // The SQLite driver gives no scale: four decimals, as a floating column.
        {"NUMERIC(9,3)", "123456.789", "-0.5", SQL_DOUBLE, 'N', 15, 4, "    123456.7890", "        -0.5000"},
        {"DECIMAL(6,2)", "1234.56", "-1", SQL_VARCHAR, 'C', 24, 0, "1234.56                 ",
         "-1                      "},
        {"FLOAT", "0.125", "-1e10", SQL_DOUBLE, 'N', 60, 4, std::string(54, ' ') + "0.1250",
         std::string(43, ' ') + "-10000000000.0000"},
        {"REAL", "2.5", "-3.75", SQL_DOUBLE, 'N', 60, 4, std::string(54, ' ') + "2.5000",
         std::string(53, ' ') + "-3.7500"},
        {"DOUBLE", "1e15", "-0.001", SQL_DOUBLE, 'N', 60, 4, std::string(39, ' ') + "1000000000000000.0000",
         std::string(53, ' ') + "-0.0010"},
        {"CHAR(4)", "'ab'", "'Жёж'", SQL_VARCHAR, 'C', 16, 0, "ab              ", "Жёж          "},
    };
    static const Case pg[] = {
        {"NUMERIC(9,3)", "123456.789", "-0.5", SQL_NUMERIC, 'N', 11, 3, " 123456.789", "     -0.500"},
        // psqlODBC's default description of a NUMERIC without precision.
        {"NUMERIC", "1234.56", "-1", SQL_NUMERIC, 'N', 30, 6, std::string(19, ' ') + "1234.560000",
         std::string(21, ' ') + "-1.000000"},
        {"REAL", "2.5", "-3.75", SQL_REAL, 'N', 15, 4, "         2.5000", "        -3.7500"},
        {"DOUBLE PRECISION", "1e15", "-0.001", SQL_FLOAT, 'N', 23, 4, "  1000000000000000.0000",
         "                -0.0010"},
        {"CHAR(4)", "'ab'", "'Жёж'", SQL_CHAR, 'C', 16, 0, "ab              ", "Жёж          "},
        {"UUID", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "'00000000-0000-0000-0000-000000000001'", SQL_GUID, 'C',
         41, 0, "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11     ", "00000000-0000-0000-0000-000000000001     ",
         "{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}   ", "{00000000-0000-0000-0000-000000000001}   "},
    };
    std::vector<Case> cases(std::begin(both), std::end(both));
    if (engine->pg())
        cases.insert(cases.end(), std::begin(pg), std::end(pg));
    else
        cases.insert(cases.end(), std::begin(sqlite), std::end(sqlite));
    std::string create = "CREATE TABLE kinds (id INTEGER", first = "1", second = "2", third = "3", columns = "";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "c" + std::to_string(i);
        create += ", " + name + " " + cases[i].column;
        first += std::string(", ") + cases[i].first;
        second += std::string(", ") + cases[i].second;
        third += ", NULL";
        columns += ", " + name;
    }
    db.ExecuteSQL((create + ")").c_str());
    for (const std::string& values : {first, second, third})
        db.ExecuteSQL(("INSERT INTO kinds VALUES (" + values + ")").c_str());

    for (const std::string order : {"id", "id DESC"}) {
        for (const bool bound : {false, true}) {
            SCOPED_TRACE(order + (bound ? ", CDynamicRecord" : ", CODBCRecord"));
            std::unique_ptr<CODBCRecord> rs = Record(bound);
            ASSERT_TRUE(rs->Open(CRecordset::forwardOnly, ("SELECT id" + columns + " FROM kinds ORDER BY " + order).c_str(),
                                 CRecordset::readOnly));
            const CODBCFieldInfo* infos = rs->GetODBCFieldInfos();
            const auto path = dir / "kinds.dbf";
            ASSERT_TRUE(CopyODBCtoDBF(path.c_str(), *rs));
            const auto records = RawRecords(path);
            ASSERT_EQ(records.size(), 3u);
            CDataBaseFile file;
            ASSERT_EQ(file.Open(path.c_str(), 1), 1);
            const std::size_t firstRow = order == "id" ? 0 : 2, secondRow = 1, nullRow = order == "id" ? 2 : 0;
            for (std::size_t i = 0; i < cases.size(); ++i) {
                const Case& c = cases[i];
                const CFieldDBF& f = *file.GetField(static_cast<int>(i + 1));
                const std::string a = records[firstRow][i + 1], b = records[secondRow][i + 1];
                SCOPED_TRACE(c.column);
                EXPECT_EQ(infos[i + 1].m_nSQLType, c.sqlType);
                EXPECT_EQ(f.m_type, c.type);
                EXPECT_EQ(f.m_length, c.length);
                EXPECT_EQ(f.m_decimals, c.decimals);
                const bool other = bound && !c.boundFirst.empty();
                EXPECT_EQ(a, other ? c.boundFirst : c.firstField);
                EXPECT_EQ(b, other ? c.boundSecond : c.secondField);
                EXPECT_EQ(records[nullRow][i + 1], std::string(f.m_length, ' '));
            }
        }
    }
}

// A row that fails on the server, or a backend lost part-way, while the
// export reads in rowsets ends the export with the database error, not a
// crash, and the earlier file stays.
TEST(DbfExportErrors, ServerErrorOrLostBackendMidwayReachesTheCaller)
{
    KELM_REQUIRE_PG();
    PgDatabase pg("dbfexport_error");
    TempDir dir;
    const auto path = dir / "broken.dbf";
    CDatabase db;
    ASSERT_TRUE(db.OpenEx(pg.odbcConnString().c_str(), CDatabase::noOdbcDialog));
    {
        CODBCRecord rs(&db);
        ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT i AS id, i AS v FROM generate_series(1, 5) i",
                            CRecordset::readOnly));
        ASSERT_TRUE(CopyODBCtoDBF(path.c_str(), rs));
    }
    const std::string earlier = kelm::test::readFile(path);
    auto failsKeepingTheEarlierFile = [&](CODBCRecord& rs) {
        EXPECT_THROW(CopyODBCtoDBF(path.c_str(), rs), CDBException);
        EXPECT_EQ(kelm::test::readFile(path), earlier);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"broken.dbf"});
    };
    {
        SCOPED_TRACE("server error");
        // Rows come from a server cursor two at a time, so the third is
        // computed only when the export moves to it.
        CDatabase cursor;
        ASSERT_TRUE(cursor.OpenEx((pg.odbcConnString() + "UseDeclareFetch=1;Fetch=2;").c_str(), CDatabase::noOdbcDialog));
        CODBCRecord rs(&cursor);
        ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT i AS id, 10 / (3 - i) AS v FROM generate_series(1, 5) i",
                            CRecordset::readOnly));
        failsKeepingTheEarlierFile(rs);
    }
    {
        SCOPED_TRACE("lost backend");
        std::string pid;
        {
            CODBCRecord rs(&db);
            ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT CAST(pg_backend_pid() AS VARCHAR)", CRecordset::readOnly));
            rs.GetFieldData(0, pid, -1);
        }
        // The first rows come with the execution, the rest as they are read.
        CODBCRecord rs(&db);
        ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT i AS id, i AS v FROM generate_series(1, 60000) i",
                            CRecordset::readOnly));
        kelm::test::PgAdminExec("SELECT pg_terminate_backend(" + pid + ")");
        failsKeepingTheEarlierFile(rs);
    }
}

// Rows that come from psqlODBC's server cursor are asked for a thousand a
// fetch at most: the driver crashes in SQLFetch when the connection is lost
// during a fetch of a larger rowset. Each row notes the statement that
// fetched it.
TEST(DbfExportErrors, ServerCursorIsReadInRowsetsTheDriverSurvives)
{
    KELM_REQUIRE_PG();
    PgDatabase pg("dbfexport_rowset");
    pg.exec("CREATE TABLE seen (q TEXT)");
    pg.exec("CREATE FUNCTION note(i INTEGER) RETURNS INTEGER AS $$ BEGIN INSERT INTO seen SELECT current_query() "
            "WHERE NOT EXISTS (SELECT 1 FROM seen WHERE q = current_query()); RETURN i; END $$ LANGUAGE plpgsql");
    CDatabase db;
    ASSERT_TRUE(db.OpenEx(pg.odbcConnString().c_str(), CDatabase::noOdbcDialog));
    {
        CODBCRecord rs(&db);
        ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT note(i) AS id FROM generate_series(1, 30000) i",
                            CRecordset::readOnly));
        ASSERT_TRUE(rs.ReadsThroughServerCursor());
        TempDir dir;
        ASSERT_TRUE(CopyODBCtoDBF((dir / "rows.dbf").c_str(), rs));
    }
    CODBCRecord seen(&db);
    ASSERT_TRUE(seen.Open(CRecordset::forwardOnly, "SELECT CAST(q AS VARCHAR(300)) FROM seen", CRecordset::readOnly));
    int fetches = 0;
    for (; !seen.IsEOF(); seen.MoveNext()) {
        std::string query;
        seen.GetFieldData(0, query, -1);
        long rows = 0;
        // The execution's own first fetch comes with its DECLARE.
        if (std::sscanf(query.c_str(), "fetch %ld in", &rows) != 1)
            continue;
        ++fetches;
        EXPECT_LE(rows, long{CODBCRecord::kServerCursorRowset}) << query;
    }
    EXPECT_GT(fetches, 0);
}

// The library's owning array takes the descriptors made before a refused
// column, and makes the same file as the plain array.
TEST(DbfExportArrays, LibraryArrayKeepsWhatWasMade)
{
    CODBCFieldInfo infos[3];
    infos[0].m_strName = "id";
    infos[0].m_nSQLType = SQL_INTEGER;
    infos[0].m_nPrecision = 10;
    infos[1].m_strName = "name";
    infos[1].m_nSQLType = SQL_VARCHAR;
    infos[1].m_nPrecision = 12;
    infos[2].m_strName = "memo";
    infos[2].m_nSQLType = SQL_LONGVARCHAR;

    CDBTypedPtrArrayEx<CFieldDBF*> fields;
    EXPECT_FALSE(ConvertODBCtoDBF(infos, 3, fields));
    ASSERT_EQ(fields.GetSize(), 2);
    EXPECT_EQ(fields[1]->m_offset, 12u);
    EXPECT_EQ(fields[1]->m_length, 48) << "12 characters of up to 4 bytes";

    CFieldDBFArray plain;
    ASSERT_TRUE(ConvertODBCtoDBF(infos, 2, plain));
    TempDir dir;
    ASSERT_TRUE(CreateDBFile((dir / "a.dbf").c_str(), fields));
    ASSERT_TRUE(CreateDBFile((dir / "b.dbf").c_str(), plain));
    EXPECT_EQ(kelm::test::readFile(dir / "a.dbf"), kelm::test::readFile(dir / "b.dbf"));
    CDBTypedPtrArrayEx<CFieldDBF*> none;
    EXPECT_FALSE(CreateDBFile((dir / "c.dbf").c_str(), none));
}

INSTANTIATE_TEST_SUITE_P(Engines, DbfExport, ::testing::Values("sqlite", "pg"));

} // namespace
