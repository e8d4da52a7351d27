#include "dmo/restore.h"

#include "dmo/catalog.h"
#include "dmo/dumptext.h"
#include "dmo/quote.h"
#include "dmo/tools.h"
#include "winapi/files.h"
#include "winapi/text.h"

#include <libpq-fe.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace dmo {

using namespace detail;

namespace fs = std::filesystem;

namespace {

// The server keeps a list setting as one text of names, quoted where needed;
// set again as one literal it would become a single name.
bool IsListSetting(const std::string& name)
{
    for (const char* list : {"search_path", "temp_tablespaces", "local_preload_libraries",
                             "session_preload_libraries", "shared_preload_libraries", "unix_socket_directories"})
        if (name == list)
            return true;
    return false;
}

std::string SettingValue(const std::string& name, const std::string& text)
{
    if (!IsListSetting(name))
        return QuoteLiteral(text);
    std::string value, item;
    bool quoted = false;
    auto flush = [&] {
        value += (value.empty() ? "" : ", ") + QuoteLiteral(item);
        item.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c != '"')
                item += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                item += text[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            flush();
        } else if (c != ' ') {
            item += c;
        }
    }
    flush();
    return value;
}

} // namespace

namespace {

// The dump, opened once: a file, held by its descriptor, or the folder of
// a directory archive.
struct DumpFile {
    Restore::Format format = Restore::Format::Plain;
    winapi::FileForReading file;
};

DumpFile openDump(const std::string& path)
{
    DumpFile dump;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        if (!fs::is_regular_file(fs::path(path) / "toc.dat", ec))
            throw Error(kErrFile, path + ": a folder without toc.dat is not a dump");
        dump.format = Restore::Format::Directory;
        return dump;
    }
    dump.file = winapi::FileForReading::Open(path);
    if (!dump.file.IsOpen())
        throw Error(kErrFile, path + ": " + dump.file.Refusal());
    char head[262] = {};
    ssize_t got;
    while ((got = ::pread(dump.file.Fd(), head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0)
        throw Error(kErrFile, path + ": " + std::strerror(errno));
    if (got >= 5 && std::memcmp(head, "PGDMP", 5) == 0)
        dump.format = Restore::Format::Custom;
    else if (got >= 262 && std::memcmp(head + 257, "ustar", 5) == 0)
        dump.format = Restore::Format::Tar;
    return dump;
}

// What the tool reads: an archive's descriptor as its stdin, from the start.
ToolInput archiveInput(const DumpFile& dump, const std::string& path)
{
    ToolInput input;
    if (dump.format == Restore::Format::Directory)
        return input;
    if (::lseek(dump.file.Fd(), 0, SEEK_SET) != 0)
        throw Error(kErrFile, path + ": " + std::strerror(errno));
    input.stdinFd = dump.file.Fd();
    return input;
}

// A key for psql's restricted mode that no dump can know: letters and
// digits from the system's random source.
std::string restrictKey()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string key;
    while (key.size() < 40) {
        unsigned char bytes[64];
        ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error(kErrFile, std::string("no random key for psql: ") + std::strerror(errno));
        for (ssize_t i = 0; i < got && key.size() < 40; ++i)
            if (bytes[i] < 248) // 4 x 62: every letter and digit as likely
                key += kAlphabet[bytes[i] % 62];
    }
    return key;
}

// psql's input for a plain dump: its restricted mode entered before the
// dump's first line and left after its last, so that psql refuses every
// psql command of the dump in between.
class RestrictedInput {
public:
    RestrictedInput(int fd, const std::string& path, Restore::Omitted omitted)
        : m_text(fd, path, std::move(omitted)), m_key(restrictKey())
    {
        m_pending = "\\restrict " + m_key + "\n";
    }

    std::size_t operator()(char* buffer, std::size_t size)
    {
        if (m_at == m_pending.size() && m_stage == Stage::Header) {
            m_stage = Stage::Dump;
            m_pending.clear();
            m_at = 0;
        }
        if (m_stage == Stage::Dump) {
            if (std::size_t n = m_text.Read(buffer, size); n > 0)
                return n;
            m_stage = Stage::Footer;
            m_pending = "\n\\unrestrict " + m_key + "\n";
        }
        std::size_t n = std::min(size, m_pending.size() - m_at);
        std::memcpy(buffer, m_pending.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    enum class Stage { Header, Dump, Footer };
    detail::DumpText m_text;
    std::string m_key;
    Stage m_stage = Stage::Header;
    std::string m_pending;
    std::size_t m_at = 0;
};

// psql names the lines of its input, which are one after the dump's own.
std::string dumpLines(const std::string& text, const std::string& path)
{
    static const std::string kPrefix = "psql:<stdin>:";
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(kPrefix, at)) != std::string::npos;) {
        std::size_t digits = found + kPrefix.size(), end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        out += text.substr(at, found - at);
        long line = end > digits ? std::strtol(text.c_str() + digits, nullptr, 10) : 0;
        if (line > 1 && end < text.size() && text[end] == ':') {
            out += path + ", line " + std::to_string(line - 1);
            at = end;
        } else {
            out += kPrefix;
            at = digits;
        }
    }
    return out + text.substr(at);
}

} // namespace

bool Restore::PsqlRestricts(std::string* version)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw Error(kErrTool, std::string("psql --version: ") + std::strerror(errno));
    ToolRun run = RunTool({FindPgTool("psql"), "--version"}, {}, out[1]);
    ::close(out[1]);
    std::string text;
    winapi::ReadAll(out[0], text);
    ::close(out[0]);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (version)
        *version = text;
    if (run.exitStatus != 0)
        throw Error(kErrTool, "psql --version failed (exit status " + std::to_string(run.exitStatus) + ")" +
                                  (run.errorText.empty() ? "" : ": " + run.errorText));
    // "psql (PostgreSQL) 15.18 (Debian 15.18-0+deb12u1)"
    std::size_t at = text.find(") ");
    if (at == std::string::npos)
        return false;
    char* end = nullptr;
    long major = std::strtol(text.c_str() + at + 2, &end, 10);
    long minor = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    static constexpr long kFirstMinor[][2] = {{13, 22}, {14, 19}, {15, 14}, {16, 10}, {17, 6}};
    if (major >= 18)
        return true;
    for (const auto& [m, first] : kFirstMinor)
        if (major == m)
            return minor >= first;
    return false;
}

namespace {

std::string toolFailure(const std::string& tool, const ToolRun& run)
{
    return tool + " failed (exit status " + std::to_string(run.exitStatus) + ")" +
           (run.errorText.empty() ? "" : ": " + run.errorText);
}

// The databases a restore makes beside the one it replaces: the new
// content while it is restored ("restore"), the old one while it is
// dropped ("replaced"). Named after the process and the database, within
// 63 bytes, so that a later restore of the same database finds them.
std::string leftoverName(const char* kind, const std::string& pid, const std::string& database)
{
    std::string prefix = std::string("kelm_") + kind + "_" + pid + "_";
    return prefix + database.substr(0, winapi::Utf8CutBytes(database, 63 - prefix.size()));
}

// What a killed or failed restore of `database` left behind; one that a
// session still uses (a restore under way elsewhere) stays.
void dropLeftovers(PGconn* conn, const std::string& database)
{
    auto names = ExecParams(conn, "SELECT datname, substring(datname FROM '^kelm_(restore|replaced)_'), "
                                  "substring(datname FROM '^kelm_[a-z]+_([0-9]+)_') FROM pg_database "
                                  "WHERE datname ~ '^kelm_(restore|replaced)_[0-9]+_'");
    for (const auto& row : names.rows) {
        if (!row[1] || !row[2] || *row[0] != leftoverName(row[1]->c_str(), *row[2], database))
            continue;
        try {
            runBatch(conn, "DROP DATABASE " + QuoteIdent(*row[0]), nullptr);
        } catch (const Error&) {
            // In use (55006): its restore may still be running.
        }
    }
}

} // namespace

std::vector<std::string> Restore::DropAbandoned(SQLServer& server)
{
    std::lock_guard lock(Access::mutex(server));
    PGconn* conn = Access::serverConnection(server);
    auto names = ExecParams(conn, "SELECT datname, substring(datname FROM '^kelm_[a-z]+_([0-9]+)_') FROM pg_database "
                                  "WHERE datname ~ '^kelm_(restore|replaced)_[0-9]+_'");
    std::vector<std::string> dropped;
    for (const auto& row : names.rows) {
        long pid = row[1] ? std::strtol(row[1]->c_str(), nullptr, 10) : 0;
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
            continue; // a restore that may still be under way
        try {
            runBatch(conn, "DROP DATABASE " + QuoteIdent(*row[0]), nullptr);
            dropped.push_back(*row[0]);
        } catch (const Error&) {
            // In use (55006): a restore of another machine's process.
        }
    }
    return dropped;
}

std::shared_ptr<QueryResults> Restore::ReadFileList(SQLServer& server)
{
    DumpFile dump = openDump(Files);
    std::string name = fs::path(Files).stem().string();
    if (dump.format != Format::Plain) {
        char listing[] = "/tmp/kelm-restore-list-XXXXXX";
        int fd = ::mkstemp(listing);
        if (fd < 0)
            throw Error(kErrFile, std::string("a temporary file: ") + std::strerror(errno));
        ToolInput input = archiveInput(dump, Files);
        std::vector<std::string> argv = {FindPgTool("pg_restore"), "--list"};
        if (dump.format == Format::Directory)
            argv.push_back(Files);
        ToolRun run = RunTool(argv, server.ToolEnvironment().environment, fd, {}, input);
        ::close(fd);
        std::ifstream in(listing);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(";     dbname: ", 0) == 0)
                name = line.substr(std::strlen(";     dbname: "));
        ::unlink(listing);
        if (run.exitStatus != 0)
            throw Error(kErrTool, toolFailure("pg_restore --list", run));
    }
    QueryResults::Set set;
    set.types = {25, 25, 25, 25};
    set.rows.push_back({name + "_Data", std::string(), std::string("D"), std::string("PRIMARY")});
    set.rows.push_back({name + "_Log", std::string(), std::string("L"), std::string()});
    auto results = std::make_shared<QueryResults>();
    results->AddSet(std::move(set));
    return results;
}

namespace {

// CREATE DATABASE for a new database `scratch` made like the database
// `oid` (`name`): its owner, encoding, locale, tablespace and connection
// limit. `hasAcl` is set when the database has grants of its own.
std::string CreateLike(PGconn* conn, const std::string& oid, const std::string& name, const std::string& scratch,
                       bool& hasAcl)
{
    auto props = ExecParams(conn,
                            "SELECT r.rolname, pg_encoding_to_char(d.encoding), d.datcollate, d.datctype, "
                            "d.datlocprovider, d.daticulocale, t.spcname, d.datconnlimit, d.datacl IS NOT NULL "
                            "FROM pg_database d JOIN pg_roles r ON r.oid = d.datdba "
                            "JOIN pg_tablespace t ON t.oid = d.dattablespace WHERE d.oid = $1",
                            {oid});
    if (props.rows.empty())
        throw Error(kErrNotFound, "database '" + name + "' not found");
    const auto& p = props.rows[0];
    std::string create = "CREATE DATABASE " + QuoteIdent(scratch) + " WITH OWNER " + QuoteIdent(*p[0]) +
                         " TEMPLATE template0 ENCODING " + QuoteLiteral(*p[1]) + " LC_COLLATE " +
                         QuoteLiteral(*p[2]) + " LC_CTYPE " + QuoteLiteral(*p[3]);
    if (*p[4] == "i")
        create += " LOCALE_PROVIDER icu ICU_LOCALE " + QuoteLiteral(p[5].value_or(""));
    create += " TABLESPACE " + QuoteIdent(*p[6]) + " CONNECTION LIMIT " + *p[7];
    hasAcl = *p[8] == "t";
    return create;
}

// The grants and settings of the database `oid` as statements on the
// database `target` (a quoted name); they stay with it when it takes the
// old name.
std::vector<std::string> GrantsAndSettingsFor(PGconn* conn, const std::string& oid, const std::string& target,
                                              bool hasAcl)
{
    std::vector<std::string> after;
    if (hasAcl) {
        after.push_back("REVOKE ALL ON DATABASE " + target + " FROM PUBLIC");
        auto grants = ExecParams(conn,
                                 "SELECT x.grantee = 0, r.rolname, x.privilege_type, x.is_grantable "
                                 "FROM pg_database d CROSS JOIN LATERAL aclexplode(d.datacl) x "
                                 "LEFT JOIN pg_roles r ON r.oid = x.grantee "
                                 "WHERE d.oid = $1 AND x.grantee <> d.datdba",
                                 {oid});
        for (const auto& g : grants.rows)
            if (*g[0] == "t" || g[1])
                after.push_back("GRANT " + *g[2] + " ON DATABASE " + target + " TO " +
                                (*g[0] == "t" ? std::string("PUBLIC") : QuoteIdent(*g[1])) +
                                (*g[3] == "t" ? " WITH GRANT OPTION" : ""));
    }
    auto settings = ExecParams(conn,
                               "SELECT r.rolname, split_part(c, '=', 1), substr(c, strpos(c, '=') + 1) "
                               "FROM pg_db_role_setting s CROSS JOIN LATERAL unnest(s.setconfig) c "
                               "LEFT JOIN pg_roles r ON r.oid = s.setrole WHERE s.setdatabase = $1",
                               {oid});
    for (const auto& s : settings.rows)
        after.push_back((s[0] ? "ALTER ROLE " + QuoteIdent(*s[0]) + " IN DATABASE " + target
                              : "ALTER DATABASE " + target) +
                        " SET " + QuoteIdent(*s[1]) + " = " + SettingValue(*s[1], *s[2]));
    return after;
}

// Runs psql (a plain dump, fed through the restricted reading and kept
// from starting processes) or pg_restore into the database `scratch`.
ToolRun RunRestoreTool(SQLServer& server, DumpFile& dump, const std::string& files, const std::string& scratch,
                       Restore::Omitted omitted, const std::function<bool()>& cancelled, std::string& tool)
{
    const Restore::Format format = dump.format;
    std::vector<std::string> argv;
    ToolInput input;
    if (format == Restore::Format::Plain) {
        tool = "psql";
        argv = {FindPgTool("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "--dbname=" + DbnameArgument(scratch),
                "-f", "-"};
        input.feed = RestrictedInput(dump.file.Fd(), files, std::move(omitted));
        input.noProcesses = true;
    } else {
        tool = "pg_restore";
        argv = {FindPgTool("pg_restore"), "--dbname=" + DbnameArgument(scratch), "--no-tablespaces",
                "--exit-on-error"};
        input = archiveInput(dump, files);
        if (format == Restore::Format::Directory)
            argv.push_back(files);
    }
    // A session whose tool is gone (killed with a killed caller) stops
    // within a second, even in the middle of a long statement, so that the
    // next restore finds the new database unused. psql reads a plain dump
    // with standard_conforming_strings on, as the check read it, whatever
    // the database's or role's settings say.
    auto login = server.ToolEnvironment();
    auto& environment = login.environment;
    const char* options = std::getenv("PGOPTIONS");
    environment.emplace_back("PGOPTIONS", std::string(options ? options : "") +
                                              " -c client_connection_check_interval=1000" +
                                              (format == Restore::Format::Plain ? " -c standard_conforming_strings=on"
                                                                                : ""));
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::unique_ptr<int, void (*)(int*)> closeDevnull(&devnull, [](int* fd) {
        if (*fd >= 0)
            ::close(*fd);
    });
    return RunTool(argv, environment, devnull, cancelled, input);
}

} // namespace

bool Restore::SQLRestore(SQLServer& server)
{
    if (!ReplaceDatabase)
        throw Error(kErrNotSupported, "not supported on PostgreSQL: a restore that does not replace the database");
    DumpFile dump = openDump(Files);
    const Format format = dump.format;
    std::lock_guard lock(Access::mutex(server));
    auto databases = server.GetDatabases();
    databases->Refresh();
    auto db = databases->Item(Database);
    PGconn* conn = Access::serverConnection(server);
    std::string oid = std::to_string(db->Oid());
    dropLeftovers(conn, db->Name());
    if (std::string version; format == Format::Plain && !PsqlRestricts(&version))
        throw Error(kErrNotSupported, Files + ": a plain dump is restored only by a psql with the restricted mode "
                                              "(\\restrict: 13.22, 14.19, 15.14, 16.10, 17.6 or later), which "
                                              "keeps psql commands in the dump from running; this one is \"" +
                                              version + "\". Restore a custom-format dump (pg_dump -Fc) instead");
    Omitted omitted;
    if (!CheckWhole(dump.file.Fd(), Files, format, Cancelled, &omitted))
        return false;

    std::string pid = std::to_string(::getpid());
    std::string scratch = leftoverName("restore", pid, db->Name());
    std::string replaced = leftoverName("replaced", pid, db->Name());
    bool hasAcl = false;
    std::string create = CreateLike(conn, oid, Database, scratch, hasAcl);
    std::vector<std::string> after = GrantsAndSettingsFor(conn, oid, QuoteIdent(scratch), hasAcl);

    runBatch(conn, create, nullptr);
    // The new database is this run's own: a session the ended tool left on
    // it is ended with it.
    auto dropScratch = [&] {
        // Putting away what the run made is no part of what a Cancel stops.
        CancelScope uncancelled({});
        try {
            runBatch(conn, "DROP DATABASE IF EXISTS " + QuoteIdent(scratch) + " WITH (FORCE)", nullptr);
        } catch (const Error&) {
            // The failure being reported matters more; the next restore of
            // this database drops what is left.
        }
    };
    try {
        for (const auto& statement : after)
            runBatch(conn, statement, nullptr);
        std::string tool;
        ToolRun run = RunRestoreTool(server, dump, Files, scratch, std::move(omitted), Cancelled, tool);
        if (run.cancelled) {
            dropScratch();
            return false;
        }
        if (format == Format::Plain)
            run.errorText = dumpLines(run.errorText, Files);
        if (run.exitStatus != 0)
            throw Error(kErrTool, toolFailure(tool, run));
        if (dump.file.IsOpen() && !dump.file.Unchanged())
            throw Error(kErrFile, Files + ": the dump changed while it was restored; the database is left as it was");
        // The new database takes the name in one transaction; a database
        // in use cannot be renamed (55006), and then nothing changed.
        Access::close(*db);
        runBatch(conn,
                 "ALTER DATABASE " + QuoteIdent(db->Name()) + " RENAME TO " + QuoteIdent(replaced) +
                     "; ALTER DATABASE " + QuoteIdent(scratch) + " RENAME TO " + QuoteIdent(db->Name()),
                 nullptr);
    } catch (...) {
        dropScratch();
        throw;
    }
    try {
        CancelScope uncancelled({});
        runBatch(conn, "DROP DATABASE " + QuoteIdent(replaced) + " WITH (FORCE)", nullptr);
    } catch (const Error&) {
        // The restore stands; the next restore of this database drops it.
    }
    databases->Refresh();
    return true;
}

} // namespace dmo
