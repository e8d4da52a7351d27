#include "odbc/dbf/dbfexport.h"
#include "odbc/dbf/dbfcolumns.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The typed reads give -1 for a NULL, and a cleared or untouched value that
// would otherwise be written as a zero or a date of zeros: a NULL is left a
// blank field instead.
template <class T>
bool CopyTyped(CODBCRecord& rs, short i, CDataBaseFile& file)
{
    T value{};
    if (rs.GetFieldData(i, value) == SQL_NULL_DATA)
        return file.SetValue(i, "");
    return file.SetValue(i, value);
}

int SetTime(CDataBaseFile& file, int field, const TIME_STRUCT& t)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{t.hour} % 100, unsigned{t.minute} % 100,
                  unsigned{t.second} % 100);
    return file.SetValue(field, text);
}

// Writes column i of the current row into field i, read as its type's C
// type. Gives false when the value does not fit the field.
bool CopyValue(CODBCRecord& rs, short i, const DBFColumnType& column, const CFieldDBF& field, CDataBaseFile& file)
{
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
    // does not fit is.
    return file.SetValue(i, text.c_str()) && text.size() <= field.m_length;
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
            } else {
                switch (c.cType) {
                case SQL_C_TIMESTAMP: ok = file.SetValue(field, Value<TIMESTAMP_STRUCT>(p)); break;
                case SQL_C_TIME: ok = SetTime(file, field, Value<TIME_STRUCT>(p)); break;
                case SQL_C_SSHORT: ok = file.SetValue(field, Value<short>(p)); break;
                case SQL_C_SLONG: ok = file.SetValue(field, Value<std::int32_t>(p)); break;
                case SQL_C_SBIGINT: ok = file.SetValue(field, Value<std::int64_t>(p)); break;
                case SQL_C_DOUBLE: ok = file.SetValue(field, Value<double>(p)); break;
                default:
                    ok = file.SetValue(field, p) && length != SQL_NO_TOTAL &&
                         length <= static_cast<SQLLEN>(m_fields[i]->m_length);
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

// The file an export writes before it takes the place of the target: beside
// it, so that the rename stays on one file system. A target that is a
// symbolic link is the file it leads to: that file is replaced and the link
// stays a link. Removed on destruction unless it was renamed into place.
class TemporaryTable {
public:
    explicit TemporaryTable(const std::string& target) : m_target(target)
    {
        std::error_code error;
        if (std::filesystem::is_symlink(m_target, error)) {
            const std::filesystem::path resolved = std::filesystem::weakly_canonical(m_target, error);
            if (error)
                return;
            m_target = resolved;
        }
        const std::string stem = (m_target.parent_path() / ("." + m_target.filename().string())).string();
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                m_path = std::move(name);
                return;
            }
            if (errno != EEXIST)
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

    // The earlier file's mode and owner go to the new one before it takes its place.
    bool Replace()
    {
        struct stat earlier{};
        if (::stat(m_target.c_str(), &earlier) == 0) {
            if (::chmod(m_path.c_str(), earlier.st_mode & 07777) != 0)
                return false;
            struct stat made{};
            if (::stat(m_path.c_str(), &made) != 0)
                return false;
            if ((made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) &&
                ::chown(m_path.c_str(), earlier.st_uid, earlier.st_gid) != 0)
                return false;
            // chown may clear the set-id bits.
            if (::chmod(m_path.c_str(), earlier.st_mode & 07777) != 0)
                return false;
        }
        if (std::rename(m_path.c_str(), m_target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    std::filesystem::path m_target;
    std::string m_path;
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
    for (short i = 0; i < count; ++i)
        types.push_back(FindDBFColumnType(rs.GetODBCFieldInfos()[i].m_nSQLType));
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
