/*
 * Shared helpers for the tests: temporary folders, child processes that can drop root, scoped
 * environment changes, polling, and PostgreSQL databases that are created and dropped on the test
 * cluster. The cluster is found through the KELM_PG_* environment variables. Each database is
 * created and dropped over a short-lived libpq connection to the maintenance database. Its name
 * carries the process id, a per-process counter and a random number, to keep the names of parallel
 * test programs apart. A mutex guards a global text that collects the services whose absence made
 * cases skip, for the program's main to report.
 */
#include "tests/common/testsupport.h"

#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

// The process environment, which EnvironmentWith reads.
extern char** environ;

namespace kelm::test {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string uniqueSuffix()
{
    // For example, pid 4242, the first call and a random draw of 31337 give "4242_0_31337".
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd() % 100000);
}

void execOn(const std::string& conninfo, const std::string& sql)
{
    // Each call opens its own connection and finishes it, so no session is left behind between
    // statements.
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test cluster: " + msg);
    }
    PGresult* res = PQexec(conn, sql.c_str());
    // The status and message are read before PQclear and PQfinish free them. A result with rows
    // counts as success, just like a plain command.
    auto status = PQresultStatus(res);
    std::string msg = PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("SQL failed: " + msg + " in: " + sql);
}

std::string baseConnInfo()
{
    return "host=" + PgHost() + " port=" + PgPort() + " user=" + PgUser();
}

} // namespace

std::string RunInChild(const std::function<std::string()>& body)
{
    int fds[2];
    // The pipe carries the text the child returns back to the parent.
    if (::pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    // In the child, the text is written to the pipe and the child ends with _exit. _exit skips the
    // atexit handlers and static destructors it inherited from the parent, gtest's state included.
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        for (std::size_t done = 0; done < out.size();) {
            ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            // A failed or zero-length write stops the sending. The parent then gets a shortened
            // text together with a normal exit status.
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    // The parent reads to end of file before calling waitpid. Otherwise a child writing more than
    // the pipe holds would block for ever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal or a non-zero exit is reported with the raw wait status and whatever text arrived.
    // An exception escaping body, for example, terminates the child and lands here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status) + ": " + out;
    return out;
}

std::string RunUnprivileged(const fs::path& tree, const std::function<std::string()>& body)
{
    // 65534 is used when getpwnam finds no entry named nobody.
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* pw = ::getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    bool root = ::geteuid() == 0;
    // Only as root: the tree is handed to nobody so the child can still use it after dropping
    // root. lchown changes links themselves, not their targets, and its errors are ignored.
    if (root && !tree.empty()) {
        std::error_code ec;
        ::lchown(tree.c_str(), uid, gid);
        for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            ::lchown(it->path().c_str(), uid, gid);
    }
    return RunInChild([&] {
        // The order is groups, then gid, then uid. Once setuid has run, the process can no longer
        // change its groups or gid.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            return std::string("cannot become nobody");
        return body();
    });
}

TempDir::TempDir()
{
    fs::path base = env("TMPDIR").empty() ? fs::path("/tmp") : fs::path(env("TMPDIR"));
    // Up to 100 names are tried. create_directory returns false when the name already exists, so a
    // clash just draws a new suffix.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / ("kelm-test-" + uniqueSuffix());
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            m_path = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests may leave read-only files behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Errors are kept in ec and dropped, so the destructor never throws.
    fs::remove_all(m_path, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& bytes) const
{
    fs::path p = m_path / name;
    // Folders inside the name are created first, e.g. "a" for "a/b.txt". This overload throws if
    // that fails.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This one check catches both a failed open and a short write.
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& separator)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For example, "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and empty text gives no
    // lines.
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    return lines;
}

std::vector<char*> EnvironmentWith(std::vector<std::string>& overrides)
{
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& mine : overrides)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced)
            envp.push_back(*e);
    }
    // The overrides come after the kept entries. Their pointers point into the strings of
    // overrides, so that vector must outlive the result and stay unchanged.
    for (auto& mine : overrides)
        envp.push_back(mine.data());
    envp.push_back(nullptr);
    return envp;
}

bool HoldsWithin(const std::function<bool()>& holds, int seconds, int settleMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // A condition that is true once but false again after settleMs does not count. Polling
        // goes on every 100 ms until the deadline.
        if (holds()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
            if (holds())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string ShellOutput(const std::string& command)
{
    std::string output;
    // If popen fails the result is empty. The command's exit status is never looked at.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

ScopedEnv::~ScopedEnv()
{
    // Values are restored newest first, so a variable changed twice ends up with the value it had
    // before the first change.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void ScopedEnv::set(const char* name, const std::string& value)
{
    remember(name);
    ::setenv(name, value.c_str(), 1);
}

void ScopedEnv::unset(const char* name)
{
    remember(name);
    ::unsetenv(name);
}

void ScopedEnv::remember(const char* name)
{
    const char* old = std::getenv(name);
    // A variable that was not set is saved as nullopt, so the destructor removes it rather than
    // setting it to empty.
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

// Whether a service is there is judged only from the environment, without trying to connect.
bool PgAvailable() { return !env("KELM_PG_PORT").empty(); }
bool DisplayAvailable() { return !env("DISPLAY").empty(); }
bool ServicesRequired() { return !env("KELM_REQUIRE_SERVICES").empty(); }

namespace {
std::mutex g_missingLock;
std::string g_missing;
} // namespace

void NoteServiceMissing(const std::string& what)
{
    const std::lock_guard<std::mutex> lock(g_missingLock);
    // Each service is recorded once. The match includes the newline, so one name that is the
    // prefix of another still counts as different.
    if (g_missing.find(what + "\n") == std::string::npos)
        g_missing += what + "\n";
}

std::string ServicesMissing()
{
    const std::lock_guard<std::mutex> lock(g_missingLock);
    return g_missing;
}
std::string PgHost() { return env("KELM_PG_HOST").empty() ? "/tmp" : env("KELM_PG_HOST"); }
std::string PgPort() { return env("KELM_PG_PORT"); }

std::string PgUser()
{
    if (!env("KELM_PG_USER").empty())
        return env("KELM_PG_USER");
    // Without KELM_PG_USER the role falls back to $USER, then to "root".
    return env("USER").empty() ? "root" : env("USER");
}

void PgAdminExec(const std::string& sql)
{
    execOn(baseConnInfo() + " dbname=postgres", sql);
}

PgDatabase::PgDatabase(const std::string& hint)
{
    std::string clean;
    // Characters other than letters and digits, including each byte of a non-ASCII letter, become
    // '_', and letters are lowercased. At most 30 are kept, so "Back-Refs" becomes "t_back_refs_"
    // followed by the suffix.
    for (char c : hint)
        clean += (std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
    m_name = "t_" + clean.substr(0, 30) + "_" + uniqueSuffix();
    // Built from template0 with UTF8, so the new database takes nothing from template1's contents
    // or encoding.
    PgAdminExec("CREATE DATABASE \"" + m_name + "\" ENCODING 'UTF8' TEMPLATE template0");
}

PgDatabase::~PgDatabase()
{
    try {
        // FORCE ends any sessions still connected before the drop. A failure is swallowed so that
        // the destructor never throws.
        PgAdminExec("DROP DATABASE IF EXISTS \"" + m_name + "\" WITH (FORCE)");
    } catch (...) {
        // The cluster is thrown away at the end of the run anyway.
    }
}

std::string PgDatabase::libpqConnInfo() const
{
    return baseConnInfo() + " dbname=" + m_name;
}

std::string PgDatabase::odbcConnString() const
{
    return "Driver={PostgreSQL Unicode};Servername=" + PgHost() + ";Port=" + PgPort() +
           ";Database=" + m_name + ";Username=" + PgUser() + ";";
}

void PgDatabase::exec(const std::string& sql) const
{
    execOn(libpqConnInfo(), sql);
}

std::string PgDatabase::copyOut(const std::string& copy) const
{
    // If the connection fails, PQexec does not start a copy, so started is false and the
    // connection's error message is reported.
    PGconn* conn = PQconnectdb(libpqConnInfo().c_str());
    PGresult* res = PQexec(conn, copy.c_str());
    const bool started = PQresultStatus(res) == PGRES_COPY_OUT;
    std::string msg = PQerrorMessage(conn);
    PQclear(res);
    std::string bytes;
    char* buffer = nullptr;
    int n;
    // With async set to 0, PQgetCopyData waits for each row. It returns -1 when the copy ends and
    // -2 on an error, and both end the loop.
    while ((n = PQgetCopyData(conn, &buffer, 0)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        PQfreemem(buffer);
    }
    // The remaining results must be drained before PQfinish, and the error is thrown only after
    // the connection is closed.
    while ((res = PQgetResult(conn)))
        PQclear(res);
    PQfinish(conn);
    if (!started)
        throw std::runtime_error("COPY failed: " + msg + " in: " + copy);
    return bytes;
}

std::string SqliteConnString(const fs::path& file)
{
    return "Driver={SQLite3};Database=" + file.string() + ";";
}

EngineDatabase::EngineDatabase(bool pg, const std::string& hint, const std::string& pgOptions)
{
    // The PostgreSQL string already ends with ';', so pgOptions must be of the form "Key=value;"
    // like kPgRecordsetOptions. The SQLite branch never uses them.
    if (pg) {
        m_pg = std::make_unique<PgDatabase>(hint);
        m_connect = m_pg->odbcConnString() + pgOptions;
    } else {
        m_dir = std::make_unique<TempDir>();
        m_connect = SqliteConnString(*m_dir / (hint + ".db"));
    }
}

} // namespace kelm::test
