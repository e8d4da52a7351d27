#include "dmo/dmo.h"
#include "dmo/pgexec.h"
#include "dmo/quote.h"
#include "dmo/transaction.h"
#include "winapi/files.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dmo {

namespace {

constexpr char kBinarySignature[] = "PGCOPY\n\377\r\n";
constexpr std::size_t kSignatureSize = 11; // the text above and its NUL

class InputFile {
public:
    explicit InputFile(const std::string& path) : m_file(winapi::FileForReading::Open(path))
    {
        if (!m_file.IsOpen())
            throw Error(kErrFile, "cannot open the bulk file '" + path + "': " + m_file.Refusal());
    }

    // Fills `buffer` unless the file ends first; 0 at the end; throws on a
    // read error.
    std::size_t Read(char* buffer, std::size_t size, const std::string& path)
    {
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(m_file.Fd(), buffer + got, size - got);
            if (n == 0)
                break;
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (errno != EINTR)
                throw Error(kErrFile, "cannot read the bulk file '" + path + "': " + std::strerror(errno));
        }
        return got;
    }

private:
    winapi::FileForReading m_file;
};

void exec(PGconn* conn, const std::string& sql) { detail::ExecParams(conn, sql); }

// Follows a binary COPY stream as it is sent: the header, then rows (a
// field count, each field's length and bytes), then the end marker (a
// field count of -1) and nothing after it. The server takes a stream that
// stops between two rows as complete, so a file cut short is only seen
// here.
class BinaryCopyStream {
public:
    // Empty while the bytes so far fit the format, else what is wrong.
    std::string Feed(const char* data, std::size_t size)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size;) {
            if (m_state == State::Ended)
                return "there are bytes after its end-of-data marker";
            if (m_state == State::Skip) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, size - i));
                i += n;
                m_skip -= n;
                if (m_skip == 0)
                    m_state = m_afterSkip;
                continue;
            }
            m_word = (m_word << 8) | p[i++];
            if (++m_have < need())
                continue;
            if (std::string error = take(); !error.empty())
                return error;
            m_word = 0;
            m_have = 0;
        }
        return {};
    }
    bool Whole() const { return m_state == State::Ended; }

private:
    enum class State { Signature, Flags, ExtensionLength, Skip, FieldCount, FieldLength, Ended };

    std::size_t need() const
    {
        switch (m_state) {
        case State::Signature: return kSignatureSize;
        case State::FieldCount: return 2;
        default: return 4;
        }
    }
    // One whole item has been read into m_word (the signature is checked
    // by the caller; its bytes only pass).
    std::string take()
    {
        switch (m_state) {
        case State::Signature: m_state = State::Flags; break;
        case State::Flags: m_state = State::ExtensionLength; break;
        case State::ExtensionLength: skip(static_cast<std::uint32_t>(m_word), State::FieldCount); break;
        case State::FieldCount: {
            auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(m_word));
            if (count == -1)
                m_state = State::Ended;
            else if (count < 0)
                return "a row has a negative field count";
            else if ((m_fields = count) > 0)
                m_state = State::FieldLength;
            break;
        }
        case State::FieldLength: {
            auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_word));
            if (length < -1)
                return "a field has a negative length";
            State next = --m_fields > 0 ? State::FieldLength : State::FieldCount;
            if (length > 0)
                skip(static_cast<std::uint32_t>(length), next);
            else
                m_state = next;
            break;
        }
        default: break;
        }
        return {};
    }
    void skip(std::uint64_t bytes, State next)
    {
        if (bytes == 0) {
            m_state = next;
            return;
        }
        m_skip = bytes;
        m_afterSkip = next;
        m_state = State::Skip;
    }

    State m_state = State::Signature;
    State m_afterSkip = State::FieldCount;
    std::uint64_t m_word = 0;
    std::size_t m_have = 0;
    std::uint64_t m_skip = 0;
    int m_fields = 0;
};

// Follows a text COPY file as it is sent. The server ends the data at a
// "\." wherever it meets one and takes a last line without its line end
// for a whole row, so a file is whole only when it ends with a line end
// and "\." stands, if at all, alone on its last line.
class TextCopyStream {
public:
    // Empty while the bytes so far fit, else what is wrong.
    std::string Feed(const char* data, std::size_t size)
    {
        std::size_t i = 0;
        if (m_pendingBackslash && size > 0) {
            m_pendingBackslash = false;
            if (std::string error = escaped(data[0], m_backslashAtLineStart); !error.empty())
                return error;
            i = 1;
        }
        while (i < size) {
            if (m_marker != Marker::None) {
                if (std::string error = afterMarker(data[i++]); !error.empty())
                    return error;
                continue;
            }
            const auto* backslash = static_cast<const char*>(std::memchr(data + i, '\\', size - i));
            std::size_t at = backslash ? static_cast<std::size_t>(backslash - data) : size;
            if (at > i)
                m_atLineStart = data[at - 1] == '\n' || data[at - 1] == '\r';
            if (!backslash)
                break;
            if (at + 1 == size) {
                m_pendingBackslash = true;
                m_backslashAtLineStart = m_atLineStart;
                m_atLineStart = false;
                return {};
            }
            if (std::string error = escaped(data[at + 1], m_atLineStart); !error.empty())
                return error;
            i = at + 2;
        }
        return {};
    }
    // Empty when the file ended whole.
    std::string End() const
    {
        if (m_marker == Marker::Ended || m_marker == Marker::AfterCr)
            return {};
        if (m_marker == Marker::Seen || m_pendingBackslash || !m_atLineStart)
            return "its last line has no line end (the file is cut short)";
        return {};
    }

private:
    enum class Marker { None, Seen, AfterCr, Ended };

    // The byte after an unescaped backslash.
    std::string escaped(char c, bool atLineStart)
    {
        m_atLineStart = false;
        if (c != '.')
            return {};
        if (!atLineStart)
            return "it holds \\. inside a line";
        m_marker = Marker::Seen;
        return {};
    }
    std::string afterMarker(char c)
    {
        if (m_marker == Marker::Seen && (c == '\n' || c == '\r')) {
            m_marker = c == '\n' ? Marker::Ended : Marker::AfterCr;
            return {};
        }
        if (m_marker == Marker::AfterCr && c == '\n') {
            m_marker = Marker::Ended;
            return {};
        }
        return m_marker == Marker::Seen ? "it holds \\. followed by more on its line"
                                        : "it holds \\. before its last line (the rows after it would be lost)";
    }

    bool m_atLineStart = true;
    bool m_pendingBackslash = false, m_backslashAtLineStart = false;
    Marker m_marker = Marker::None;
};

// Ends a COPY that failed on our side and drains its results, so the
// connection can roll back.
void abandonCopy(PGconn* conn, const char* reason)
{
    PQputCopyEnd(conn, reason);
    detail::FlushAll(conn);
    while (PGresult* res = detail::NextResult(conn))
        PQclear(res);
}

// Puts the connection back in blocking mode when the COPY is over.
struct NonBlocking {
    PGconn* conn;
    explicit NonBlocking(PGconn* c) : conn(c) { PQsetnonblocking(conn, 1); }
    ~NonBlocking() { PQsetnonblocking(conn, 0); }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;
};

std::string copyError(PGconn* conn, const PGresult* res)
{
    Error error = detail::StatementError(conn, res);
    std::string text = error.description;
    // The context names the line of the file that failed.
    if (const char* context = PQresultErrorField(res, PG_DIAG_CONTEXT)) {
        std::string c = context;
        while (!c.empty() && (c.back() == '\n' || c.back() == '\r'))
            c.pop_back();
        text += "\r\nCONTEXT: " + c;
    }
    return text;
}

// Whether the file that begins with `head` (`size` bytes read) is a binary
// COPY file. Binary only with the whole signature: a file cut inside it,
// or whose first line is its PGCOPY but whose signature is damaged, would
// load as text, a row "PGCOPY" and no more, and is refused.
bool IsBinaryBulkFile(const char* head, std::size_t size, const std::string& path, const std::string& table)
{
    std::size_t signature = std::min(size, kSignatureSize);
    bool signaturePrefix = std::memcmp(head, kBinarySignature, signature) == 0;
    bool binary = signaturePrefix && signature == kSignatureSize;
    if (!binary && (signaturePrefix ||
                    (size > 6 && std::memcmp(head, "PGCOPY", 6) == 0 && (head[6] == '\n' || head[6] == '\r'))))
        throw Error(kErrFile, "the bulk file '" + path + "' is not loaded: it begins as a binary COPY file but "
                                  "does not hold the whole signature (cut short or damaged); table '" + table +
                                  "' keeps its rows");
    return binary;
}

// An empty table has no rows to give up: emptying it would only cost it
// new files. Its identity restarts with the counters either way.
void EmptyTable(PGconn* conn, const std::string& qualified)
{
    exec(conn, "LOCK TABLE " + qualified + " IN ACCESS EXCLUSIVE MODE");
    if (detail::ScalarParams(conn, "SELECT EXISTS (SELECT FROM " + qualified + ")") == "t")
        exec(conn, "TRUNCATE TABLE " + qualified + " RESTART IDENTITY");
}

// Sends the file through COPY, its first `first` bytes already in
// `buffer`, checking its form as it goes; the rows the server took. A
// Cancel ends the copy with the server's refusal.
std::uint64_t CopyFile(PGconn* conn, const std::string& qualified, bool binary, InputFile& file,
                       std::vector<char>& buffer, std::size_t first, const std::string& path)
{
    std::string copy = "COPY " + qualified + " FROM STDIN WITH (FORMAT " + (binary ? "binary" : "text") + ")";
    if (!PQsendQuery(conn, copy.c_str()))
        throw Error(kErrConnection, PQerrorMessage(conn), "PostgreSQL");
    PGresult* res = detail::NextResult(conn);
    if (PQresultStatus(res) != PGRES_COPY_IN) {
        Error error =
            res ? detail::StatementError(conn, res) : Error(kErrConnection, PQerrorMessage(conn), "PostgreSQL");
        PQclear(res);
        while (PGresult* rest = PQgetResult(conn))
            PQclear(rest);
        throw error;
    }
    PQclear(res);
    NonBlocking nonBlocking(conn);
    BinaryCopyStream stream;
    TextCopyStream text;
    auto refuse = [&](const std::string& why) {
        return Error(kErrFile, "the bulk file '" + path + "' is not loaded: " + why);
    };
    bool cancelSent = false;
    try {
        for (std::size_t n = first; n > 0 && !cancelSent; n = file.Read(buffer.data(), buffer.size(), path)) {
            if (std::string why = binary ? stream.Feed(buffer.data(), n) : text.Feed(buffer.data(), n); !why.empty())
                throw refuse(why);
            int put;
            while ((put = PQputCopyData(conn, buffer.data(), static_cast<int>(n))) == 0)
                if (!detail::FlushAll(conn, &cancelSent))
                    break;
            if (put != 1 || !detail::FlushAll(conn, &cancelSent))
                throw Error(kErrConnection, PQerrorMessage(conn), "PostgreSQL");
        }
        if (binary && !cancelSent && !stream.Whole())
            throw refuse("it ends before its end-of-data marker (the file is cut short)");
        if (!binary && !cancelSent)
            if (std::string why = text.End(); !why.empty())
                throw refuse(why);
    } catch (...) {
        abandonCopy(conn, "the bulk file was not sent whole");
        throw;
    }
    if (PQputCopyEnd(conn, cancelSent ? "the load was cancelled" : nullptr) != 1 || !detail::FlushAll(conn))
        throw Error(kErrConnection, PQerrorMessage(conn), "PostgreSQL");
    std::uint64_t rows = 0;
    std::optional<Error> failure;
    while (PGresult* r = detail::NextResult(conn)) {
        if (PQresultStatus(r) == PGRES_COMMAND_OK)
            rows = std::strtoull(PQcmdTuples(r), nullptr, 10);
        else if (!failure) {
            Error e = detail::StatementError(conn, r);
            e.description = copyError(conn, r);
            failure = e;
        }
        PQclear(r);
        if (PQstatus(conn) != CONNECTION_OK)
            break;
    }
    if (failure)
        throw *failure;
    return rows;
}

// COPY stores the given identity values but leaves the counters where they
// were: move each one past what the table now holds, never back; after
// emptying, from its start.
void MoveCounters(PGconn* conn, std::uint32_t oid, const std::string& qualified, bool emptied)
{
    auto sequences = detail::ExecParams(
        conn,
        "SELECT a.attname, d.objid, s.seqincrement < 0, s.seqstart FROM pg_depend d "
        "JOIN pg_sequence s ON s.seqrelid = d.objid "
        "JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid "
        "WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass "
        "AND d.refobjid = $1 AND d.deptype IN ('a', 'i')",
        {std::to_string(oid)});
    for (const auto& row : sequences.rows) {
        bool down = *row[2] == "t";
        std::string column = QuoteIdent(*row[0]);
        std::string extreme = std::string(down ? "min(" : "max(") + column + ") AS m FROM " + qualified;
        if (emptied) {
            detail::ExecParams(conn, "SELECT setval($1::oid::regclass, COALESCE(m, $2::bigint), m IS NOT NULL) "
                                     "FROM (SELECT " + extreme + ") x",
                               {*row[1], *row[3]});
            continue;
        }
        std::string sql = "SELECT setval($1::oid::regclass, m) FROM (SELECT " + extreme +
                          ") x WHERE m IS NOT NULL AND m " + (down ? "<=" : ">=") +
                          " COALESCE(pg_sequence_last_value($1::oid::regclass), m)";
        detail::ExecParams(conn, sql, {*row[1]});
    }
}

} // namespace

std::uint64_t Database::BulkLoad(const std::string& table, const std::string& path, bool truncateFirst,
                                 const std::function<void()>& truncated)
{
    std::lock_guard lock(m_server->m_mutex);
    TableRef ref = ResolveTable(table);
    InputFile file(path);
    std::vector<char> buffer(1 << 20);
    std::size_t first = file.Read(buffer.data(), buffer.size(), path);
    // Even an empty table is written with a header; an empty file is one
    // that was never written whole.
    if (first == 0)
        throw Error(kErrFile, "the bulk file '" + path + "' is empty; it is not loaded and table '" + table +
                                  "' keeps its rows");
    bool binary = IsBinaryBulkFile(buffer.data(), first, path, table);

    PGconn* conn = connection();
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        throw Error(kErrArgument, "a transaction is open on the connection of database '" + m_name +
                                      "'; a bulk load runs in a transaction of its own");
    const std::string qualified = ref.QualifiedName();
    // Triggers and foreign-key checks off; any failure rolls the file back.
    Transaction transaction(shared_from_this(), {{"session_replication_role", "replica"}});
    if (truncateFirst) {
        EmptyTable(conn, qualified);
        if (truncated)
            truncated();
    }
    std::uint64_t rows = CopyFile(conn, qualified, binary, file, buffer, first, path);
    MoveCounters(conn, ref.oid, qualified, truncateFirst);
    transaction.Commit();
    return rows;
}

} // namespace dmo
