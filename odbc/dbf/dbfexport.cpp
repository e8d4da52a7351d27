#include "odbc/dbf/dbfexport.h"
#include "odbc/dbf/dbfcolumns.h"
#include "odbc/sql/dialect.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int SetTime(CDataBaseFile& file, int field, const TIME_STRUCT& t)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{t.hour} % 100, unsigned{t.minute} % 100,
                  unsigned{t.second} % 100);
    return file.SetValue(field, text);
}

// psqlODBC turns a date or timestamp it cannot hold into another date (a
// year past 9999 or infinity into today's or into 9999-12-31 23:59:59, a
// timestamp before Christ into a negative year), but its text of such a
// value keeps a mark: a month or day of 0, "BC", a longer year, or that
// last second. On PostgreSQL the export reads these columns as text, and
// only a date the text holds whole goes in.
const DBFColumnType kDateText = {SQL_TYPE_TIMESTAMP, 'D', SQL_C_CHAR, DBFColumnType::Length::Fixed, 8};
constexpr SQLLEN kDateTextBytes = 40;

// A date of the driver's "YYYY-MM-DD[ hh:mm:ss[.f]]" of year 1 to 9999.
bool DateOfText(const char* text, std::size_t length, TIMESTAMP_STRUCT& out)
{
    auto number = [&](std::size_t at, std::size_t digits, int& value) {
        if (at + digits > length)
            return false;
        value = 0;
        for (std::size_t k = at; k < at + digits; ++k) {
            if (text[k] < '0' || text[k] > '9')
                return false;
            value = value * 10 + (text[k] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || length < 10 || text[4] != '-' || !number(5, 2, month) || text[7] != '-' ||
        !number(8, 2, day))
        return false;
    std::size_t at = 10;
    const bool time = at < length;
    if (time) {
        if (text[at] != ' ' || !number(at + 1, 2, hour) || at + 9 > length || text[at + 3] != ':' ||
            !number(at + 4, 2, minute) || text[at + 6] != ':' || !number(at + 7, 2, second))
            return false;
        at += 9;
        if (at < length && text[at] == '.')
            for (++at; at < length && text[at] >= '0' && text[at] <= '9'; ++at)
                ;
        if (at != length)
            return false;
        // Infinity, as the driver hands it over.
        if (year == 9999 && month == 12 && day == 31 && hour == 23 && minute == 59 && second == 59 &&
            length == 19)
            return false;
    }
    out = TIMESTAMP_STRUCT{};
    out.year = static_cast<SQLSMALLINT>(year);
    out.month = static_cast<SQLUSMALLINT>(month);
    out.day = static_cast<SQLUSMALLINT>(day);
    return true;
}

// A date field holds a day of the years 1 to 9999; any other date is a
// value that does not fit, and nothing is written.
int SetDate(CDataBaseFile& file, int field, const TIMESTAMP_STRUCT& date)
{
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = date.year;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > kDays[date.month - 1] || (date.month == 2 && date.day == 29 && !leap))
        return 0;
    return file.SetValue(field, date);
}

// A date column's driver text into a date field.
int SetDateText(CDataBaseFile& file, int field, const char* text, SQLLEN length)
{
    TIMESTAMP_STRUCT date{};
    return length >= 0 && length < kDateTextBytes && DateOfText(text, static_cast<std::size_t>(length), date)
               ? SetDate(file, field, date)
               : 0;
}

int SetTyped(CDataBaseFile& file, int field, const TIMESTAMP_STRUCT& date) { return SetDate(file, field, date); }
template <class T>
int SetTyped(CDataBaseFile& file, int field, const T& value)
{
    return file.SetValue(field, value);
}

// The typed reads give -1 for a NULL, and a cleared or untouched value that
// would otherwise be written as a zero or a date of zeros: a NULL is left a
// blank field instead.
template <class T>
bool CopyTyped(CODBCRecord& rs, short i, CDataBaseFile& file)
{
    T value{};
    if (rs.GetFieldData(i, value) == SQL_NULL_DATA)
        return file.SetValue(i, "");
    return SetTyped(file, i, value);
}

// Writes column i of the current row into field i, read as its type's C
// type. Gives false when the value does not fit the field.
bool CopyValue(CODBCRecord& rs, short i, const DBFColumnType& column, const CFieldDBF& field, CDataBaseFile& file)
{
    if (&column == &kDateText) {
        // From the driver: a record that binds its columns holds the
        // converted date.
        char text[kDateTextBytes] = {};
        const SQLLEN length = CRecordset::GetData(rs.m_pDatabase, rs.m_hstmt, static_cast<short>(i + 1), SQL_C_CHAR,
                                                  text, kDateTextBytes, SQL_TYPE_TIMESTAMP);
        return length == SQL_NULL_DATA ? file.SetValue(i, "") : SetDateText(file, i, text, length);
    }
    switch (column.cType) {
    case SQL_C_TIME: {
        TIME_STRUCT t{};
        if (rs.GetFieldData(i, t) == SQL_NULL_DATA)
            return file.SetValue(i, "");
        return SetTime(file, i, t);
    }
    case SQL_C_TIMESTAMP: return CopyTyped<TIMESTAMP_STRUCT>(rs, i, file);
    case SQL_C_SSHORT: return CopyTyped<short>(rs, i, file);
    case SQL_C_SLONG: return CopyTyped<std::int32_t>(rs, i, file);
    case SQL_C_SBIGINT: return CopyTyped<std::int64_t>(rs, i, file);
    case SQL_C_DOUBLE: return CopyTyped<double>(rs, i, file);
    default: break;
    }
    std::string text;
    rs.GetFieldData(i, text, -1);
    // The field holds what fits; a cut value is reported, as a number that
    // does not fit is, and so is a text that a NUL would cut.
    return file.SetValue(i, text.c_str()) && text.size() <= field.m_length && text.find('\0') == std::string::npos;
}

// The column types of an export's columns, in order.
using ColumnTypes = std::vector<const DBFColumnType*>;

// The rest of a recordset's rows fetched in rowsets into buffers bound to
// the columns, and written into the file from there: no call to the driver
// a value, no text made for a number on the way. Used for the general
// recordset itself, whose typed reads are SQLGetData calls that these
// buffers stand in for; the bindings are removed on every way out.
class RowsetCopier {
public:
    // Rows a fetch: read through a server cursor, each fetch is a round trip,
    // and psqlODBC's cursor takes no more than kServerCursorRowset safely.
    static constexpr SQLULEN kRows = 10000;

    RowsetCopier(CODBCRecord& rs, const CFieldDBFArray& fields, const ColumnTypes& types)
        : m_rs(rs), m_fields(fields), m_types(types)
    {
    }
    ~RowsetCopier()
    {
        SQLFreeStmt(m_rs.m_hstmt, SQL_UNBIND);
        SQLSetStmtAttr(m_rs.m_hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
        SQLSetStmtAttr(m_rs.m_hstmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(m_rs.m_hstmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
    RowsetCopier(const RowsetCopier&) = delete;
    RowsetCopier& operator=(const RowsetCopier&) = delete;

    // Copies every row after the current one; false at the first value that
    // does not fit.
    bool Copy(CDataBaseFile& file)
    {
        Bind();
        for (;;) {
            SQLULEN fetched = 0;
            SQLSetStmtAttr(m_rs.m_hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            const RETCODE rc = AfxOdbcRetry([&] { return SQLFetch(m_rs.m_hstmt); });
            if (rc == SQL_NO_DATA)
                break;
            const bool failed = !SQL_SUCCEEDED(rc);
            // Rows the driver delivered before an error are still copied.
            for (SQLULEN row = 0; row < std::min(fetched, m_rows); ++row) {
                if (m_status[row] != SQL_ROW_SUCCESS && m_status[row] != SQL_ROW_SUCCESS_WITH_INFO)
                    break;
                if (!CopyRow(row, file) || !file.GetError().empty())
                    return false;
            }
            if (failed || std::any_of(m_status.begin(), m_status.begin() + static_cast<std::ptrdiff_t>(std::min(fetched, m_rows)),
                                      [](SQLUSMALLINT st) { return st == SQL_ROW_ERROR; }))
                AfxThrowDBException(failed ? rc : SQL_ERROR, m_rs.m_pDatabase, m_rs.m_hstmt);
        }
        return true;
    }

private:
    struct Column {
        SQLSMALLINT cType = SQL_C_CHAR;
        SQLLEN width = 0; // bytes a row
        std::vector<char> data;
        std::vector<SQLLEN> lengths;
    };

    void Bind()
    {
        HSTMT h = m_rs.m_hstmt;
        Check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_BIND_BY_COLUMN}), 0));
        const SQLULEN rows = m_rs.ReadsThroughServerCursor() ? SQLULEN{CODBCRecord::kServerCursorRowset} : kRows;
        RETCODE rc = SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0);
        Check(rc);
        // A driver may offer fewer rows a fetch (01S02); it says how many.
        SQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, &m_rows, 0, nullptr);
        m_rows = std::clamp<SQLULEN>(m_rows, 1, rows);
        m_status.assign(m_rows, SQL_ROW_NOROW);
        Check(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0));
        m_columns.resize(m_fields.size());
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            Column& c = m_columns[i];
            c.cType = m_types[i]->cType;
            c.width = Width(c.cType, *m_fields[i]);
            c.data.assign(static_cast<std::size_t>(c.width) * m_rows, 0);
            c.lengths.assign(m_rows, 0);
            Check(SQLBindCol(h, static_cast<SQLUSMALLINT>(i + 1), c.cType, c.data.data(), c.width, c.lengths.data()));
        }
    }

    // Bytes a row of a column bound as this C type.
    static SQLLEN Width(SQLSMALLINT cType, const CFieldDBF& field)
    {
        if (cType == SQL_C_CHAR && field.m_type == 'D')
            return kDateTextBytes;
        switch (cType) {
        case SQL_C_TIME: return sizeof(TIME_STRUCT);
        case SQL_C_TIMESTAMP: return sizeof(TIMESTAMP_STRUCT);
        case SQL_C_SSHORT: return sizeof(short);
        case SQL_C_SLONG: return sizeof(std::int32_t);
        case SQL_C_SBIGINT: return sizeof(std::int64_t);
        case SQL_C_DOUBLE: return sizeof(double);
        default:
            // Two bytes beyond the field: a longer value shows as cut, and
            // a character cut by the driver lies past the field.
            return static_cast<SQLLEN>(field.m_length) + 2;
        }
    }

    bool CopyRow(SQLULEN row, CDataBaseFile& file)
    {
        file.AddNew();
        bool complete = true;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const Column& c = m_columns[i];
            const int field = static_cast<int>(i);
            const char* p = c.data.data() + static_cast<std::size_t>(c.width) * row;
            const SQLLEN length = c.lengths[row];
            bool ok = true;
            if (length == SQL_NULL_DATA) {
                ok = file.SetValue(field, "");
            } else if (m_types[i] == &kDateText) {
                ok = SetDateText(file, field, p, length);
            } else {
                switch (c.cType) {
                case SQL_C_TIMESTAMP: ok = SetDate(file, field, Value<TIMESTAMP_STRUCT>(p)); break;
                case SQL_C_TIME: ok = SetTime(file, field, Value<TIME_STRUCT>(p)); break;
                case SQL_C_SSHORT: ok = file.SetValue(field, Value<short>(p)); break;
                case SQL_C_SLONG: ok = file.SetValue(field, Value<std::int32_t>(p)); break;
                case SQL_C_SBIGINT: ok = file.SetValue(field, Value<std::int64_t>(p)); break;
                case SQL_C_DOUBLE: ok = file.SetValue(field, Value<double>(p)); break;
                default:
                    ok = file.SetValue(field, p) && length != SQL_NO_TOTAL &&
                         length <= static_cast<SQLLEN>(m_fields[i]->m_length) &&
                         std::memchr(p, '\0', static_cast<std::size_t>(length)) == nullptr;
                    break;
                }
            }
            complete = ok && complete;
        }
        file.Flush();
        return complete;
    }

    template <class T>
    static T Value(const char* p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    void Check(RETCODE rc)
    {
        if (!SQL_SUCCEEDED(rc))
            AfxThrowDBException(rc, m_rs.m_pDatabase, m_rs.m_hstmt);
    }

    CODBCRecord& m_rs;
    const CFieldDBFArray& m_fields;
    const ColumnTypes& m_types;
    std::vector<Column> m_columns;
    std::vector<SQLUSMALLINT> m_status;
    SQLULEN m_rows = 1;
};

} // namespace

bool ConvertODBCtoDBF(const CODBCFieldInfo* infos, unsigned short count, CFieldDBFArray& fields)
{
    std::uint32_t offset = 1;
    for (unsigned short i = 0; i < count; ++i) {
        const CODBCFieldInfo& info = infos[i];
        auto field = std::make_unique<CFieldDBF>();
        if (!DBFFieldFromColumn(info.m_strName.c_str(), info.m_nSQLType, info.m_nPrecision,
                                info.m_nScale, offset, *field))
            return false;
        offset += field->m_length;
        fields.push_back(std::move(field));
    }
    return true;
}

bool ConvertODBCtoDBF(const CODBCFieldInfo* infos, unsigned short count,
                      CDBTypedPtrArrayEx<CFieldDBF*>& fields)
{
    CFieldDBFArray made;
    const bool all = ConvertODBCtoDBF(infos, count, made);
    for (auto& field : made)
        fields.Add(std::move(field));
    return all;
}

bool CreateDBFile(const char* path, CDBTypedPtrArrayEx<CFieldDBF*>& fields)
{
    CFieldDBFArray copy;
    for (const auto& field : fields) {
        if (!field)
            return false;
        copy.push_back(std::make_unique<CFieldDBF>(*field));
    }
    return CreateDBFile(path, copy);
}

namespace {

// The file a path names, following symbolic links to the last one's target,
// which need not exist yet: an export to a link writes the file the link
// leads to, as the shell's redirection does, and the link stays. Empty for
// a loop of links.
std::filesystem::path FinalTarget(std::filesystem::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error))
            return path;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error)
            return {};
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return {};
}

// The file an export writes before it takes the place of the target: beside
// it, so that the rename stays on one file system. From its creation it has
// the target's owner and no more of its mode than the target's (and its
// owner's reading and writing, until it is whole), so its rows are never
// open to more readers than the target's; a new target's is what the
// process's umask gives a new file. Removed on destruction unless it was
// renamed into place.
class TemporaryTable {
public:
    explicit TemporaryTable(const std::string& path) : m_target(FinalTarget(path))
    {
        if (m_target.empty())
            return;
        struct stat earlier{};
        const bool existed = ::stat(m_target.c_str(), &earlier) == 0;
        const std::string stem = (m_target.parent_path() / ("." + m_target.filename().string())).string();
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
            if (fd < 0) {
                if (errno != EEXIST)
                    return;
                continue;
            }
            // The owner may write it until it is whole (a read-only target's
            // mode comes at the rename); chown may clear the set-id bits, so
            // the mode comes after it.
            bool ok = true;
            if (existed) {
                struct stat made{};
                ok = ::fstat(fd, &made) == 0 &&
                     ((made.st_uid == earlier.st_uid && made.st_gid == earlier.st_gid) ||
                      ::fchown(fd, earlier.st_uid, earlier.st_gid) == 0) &&
                     ::fchmod(fd, (earlier.st_mode & 0777) | 0600) == 0;
                m_mode = earlier.st_mode & 07777;
            }
            ::close(fd);
            if (!ok) {
                std::remove(name.c_str());
                return;
            }
            m_path = std::move(name);
            return;
        }
    }
    ~TemporaryTable()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    TemporaryTable(const TemporaryTable&) = delete;
    TemporaryTable& operator=(const TemporaryTable&) = delete;

    const std::string& path() const { return m_path; }
    bool made() const { return !m_path.empty(); }

    bool Replace()
    {
        if ((m_mode && ::chmod(m_path.c_str(), *m_mode) != 0) || std::rename(m_path.c_str(), m_target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    std::filesystem::path m_target;
    std::string m_path;
    std::optional<mode_t> m_mode; // the earlier file's
};

} // namespace

bool CopyODBCtoDBF(const char* path, CODBCRecord& rs)
{
    const short count = rs.GetODBCFieldCount();
    if (count <= 0 || !rs.GetODBCFieldInfos() || !path)
        return false;
    CFieldDBFArray fields;
    if (!ConvertODBCtoDBF(rs.GetODBCFieldInfos(), static_cast<unsigned short>(count), fields))
        return false;
    // The earlier file at the path stays until the new one is whole.
    TemporaryTable temporary(path);
    if (!temporary.made() || !CreateDBFile(temporary.path().c_str(), fields))
        return false;
    CDataBaseFile file;
    if (!file.Open(temporary.path().c_str(), 0))
        return false;
    ColumnTypes types;
    const bool serverDates = rs.m_pDatabase != nullptr && EngineOf(*rs.m_pDatabase) == DbEngine::PostgreSql;
    for (short i = 0; i < count; ++i) {
        const DBFColumnType* type = FindDBFColumnType(rs.GetODBCFieldInfos()[i].m_nSQLType);
        types.push_back(serverDates && type->type == 'D' ? &kDateText : type);
    }
    bool complete = true;
    // The general recordset's own reads fetch each value from the driver;
    // its rows after the current one come faster in bound rowsets.
    const bool rowsets = typeid(rs) == typeid(CODBCRecord);
    try {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            file.AddNew();
            for (short i = 0; i < count; ++i)
                if (!CopyValue(rs, i, *types[static_cast<std::size_t>(i)], *fields[static_cast<std::size_t>(i)], file))
                    complete = false;
            file.Flush();
            // A value that does not fit fails the export: the rest is not read.
            if (!file.GetError().empty() || !complete) {
                file.Discard();
                return false;
            }
            if (rowsets) {
                {
                    RowsetCopier copier(rs, fields, types);
                    complete = copier.Copy(file);
                }
                if (!file.GetError().empty() || !complete) {
                    file.Discard();
                    return false;
                }
                // The driver has no more rows: the recordset learns it is at its end.
            }
        }
    } catch (...) {
        file.Discard();
        throw;
    }
    file.Close();
    // Only a whole export takes the place of the earlier file.
    return file.GetError().empty() && temporary.Replace();
}
