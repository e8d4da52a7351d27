/*
 * Connects to a PostgreSQL server through libpq and presents it as a server object, a database
 * list and database objects. SQLServer keeps its connection settings and one main connection
 * behind its mutex; Databases reads the list of databases over that main connection and caches it
 * on the server. Databases::object records each Database it creates in the server's handed-out
 * list, which is how DisConnect and VerifyConnection reach them, and each Database opens its own
 * connection to its database on first use. Statements go through runBatch, which drains every
 * result before it throws the first failure. ToolLogin builds environment variables for client
 * programs, with a password file that is removed when the object goes, or by a later run if the
 * process was killed.
 */
#include "dmo/dmo.h"

#include "dmo/address.h"
#include "dmo/transaction.h"
#include "dmo/pgexec.h"
#include "winapi/folders.h"
#include "winapi/module_version.h"
#include "winapi/text.h"

#include <dirent.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

WINAPI_MODULE_VERSION("Server object layer on PostgreSQL")

namespace dmo {

// The one text serves both as what() and as the description field.
Error::Error(std::int32_t hr, std::string desc, std::string src, std::string state)
    : std::runtime_error(desc), hresult(hr), description(std::move(desc)), source(std::move(src)),
      sqlstate(std::move(state))
{
}

namespace {

// The password files of the client programs: <folder>/<prefix><pid>-XXXXXX.
constexpr const char* kPassFilePrefix = "kelm-pgpass-";

// The writer (ToolEnvironment) and the cleaner (RemoveAbandoned) both use this, so they look in
// the same folder: TMPDIR when it is set and not empty, else /tmp.
std::string passFileFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

} // namespace

std::string GetModulePath()
{
    // The address of this very function is passed, so the path found is that of the module holding
    // this code; an empty string when none is found.
    return winapi::GetModulePath(reinterpret_cast<const void*>(&GetModulePath)).value_or(std::string());
}

namespace detail {

std::string trimmed(const char* text)
{
    // A null text becomes empty; the trailing line ends and spaces of libpq's messages are cut.
    return winapi::TrimRight(text ? text : "", "\r\n ");
}

using detail::StatementError;

// Sends one batch and drains every result; the first failure is thrown
// once the connection is quiet again.
void runBatch(PGconn* conn, const std::string& sql, QueryResults* results)
{
    // A batch that cannot be sent counts as a statement error while the connection still stands,
    // and as a connection error once it is down.
    if (!PQsendQuery(conn, sql.c_str())) {
        std::string text = trimmed(PQerrorMessage(conn));
        throw Error(PQstatus(conn) == CONNECTION_OK ? kErrStatement : kErrConnection, text, "PostgreSQL");
    }
    // Only the first failure is kept; later results are still read so that the connection ends up
    // quiet.
    std::optional<Error> failure;
    while (PGresult* res = NextResult(conn)) {
        switch (PQresultStatus(res)) {
        case PGRES_TUPLES_OK:
            // Sets that come after a failure are not kept, so `results` holds only the sets before
            // the first error.
            if (results && !failure) {
                QueryResults::Set set = detail::RowsOf(res);
                results->AddSet(std::move(set));
            }
            break;
        case PGRES_COPY_IN:
            // Ends the COPY with an error message, so the server fails that COPY and draining goes
            // on with its result.
            PQputCopyEnd(conn, "COPY FROM STDIN is not available in a script batch");
            break;
        case PGRES_COPY_OUT: {
            char* buffer = nullptr;
            // COPY TO STDOUT data is read in blocking mode and thrown away until the copy ends.
            while (PQgetCopyData(conn, &buffer, 0) > 0)
                PQfreemem(buffer);
            break;
        }
        case PGRES_FATAL_ERROR:
        case PGRES_BAD_RESPONSE:
            if (!failure)
                failure = StatementError(conn, res);
            break;
        default:
            break;
        }
        PQclear(res);
        // On a lost connection no further results can come, so draining stops.
        if (PQstatus(conn) != CONNECTION_OK)
            break;
    }
    if (failure) {
        // The failure goes to RollBackAborted before it is thrown; it is then marked a connection
        // error if the connection was lost in the meantime.
        RollBackAborted(conn, *failure);
        if (PQstatus(conn) != CONNECTION_OK)
            failure->hresult = kErrConnection;
        throw *failure;
    }
    // A connection dropped during the batch is reported even when no result failed.
    if (PQstatus(conn) != CONNECTION_OK)
        throw Error(kErrConnection, trimmed(PQerrorMessage(conn)), "PostgreSQL");
}

} // namespace detail

using namespace detail;

// Connection settings. A login time-out of 0 leaves connect_timeout out; maintenanceDb records
// which database the main connection opened.
struct SQLServer::Params {
    long loginTimeout = 30;
    std::string applicationName;
    bool loginSecure = false;
    std::string server;
    std::string login;
    std::string password;
    ServerAddress address;
    std::string maintenanceDb = "postgres";
};

std::shared_ptr<SQLServer> SQLServer::Create()
{
    std::shared_ptr<SQLServer> server(new SQLServer());
    // Params exist from creation on, so every method may dereference m_params.
    server->m_params = std::make_unique<Params>();
    return server;
}

// Disconnecting also closes the connections of the databases handed out.
SQLServer::~SQLServer() { DisConnect(); }

void SQLServer::SetLoginTimeout(long seconds)
{
    std::lock_guard lock(m_mutex);
    // Zero is accepted and means no connect_timeout is passed.
    if (seconds < 0)
        throw Error(kErrArgument, "the login time-out cannot be negative");
    m_params->loginTimeout = seconds;
}

long SQLServer::GetLoginTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_params->loginTimeout;
}

void SQLServer::SetApplicationName(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_params->applicationName = name;
}

std::string SQLServer::GetApplicationName() const
{
    std::lock_guard lock(m_mutex);
    return m_params->applicationName;
}

void SQLServer::SetLoginSecure(bool trusted)
{
    std::lock_guard lock(m_mutex);
    m_params->loginSecure = trusted;
}

bool SQLServer::GetLoginSecure() const
{
    std::lock_guard lock(m_mutex);
    return m_params->loginSecure;
}

PGconn* SQLServer::openConnection(const std::string& dbname, std::string& error) const
{
    // Builds parallel key and value arrays of c_str pointers; `port`, `timeout` and the static
    // strings must outlive PQconnectdbParams, which they do, being locals or statics.
    const Params& p = *m_params;
    std::vector<const char*> keys, values;
    std::string port = std::to_string(p.address.port);
    std::string timeout = std::to_string(p.loginTimeout);
    auto add = [&](const char* k, const std::string& v) {
        keys.push_back(k);
        values.push_back(v.c_str());
    };
    if (!p.address.host.empty())
        add("host", p.address.host);
    add("port", port);
    add("dbname", dbname);
    // With loginSecure no user or password is passed, so libpq uses its own defaults.
    if (!p.loginSecure) {
        add("user", p.login);
        add("password", p.password);
    }
    if (!p.applicationName.empty())
        add("application_name", p.applicationName);
    // 30 gives connect_timeout "30"; 0 adds nothing and libpq waits without a limit.
    if (p.loginTimeout > 0)
        add("connect_timeout", timeout);
    // Every connection uses UTF8 and ISO dates in year-month-day order.
    static const std::string encoding = "UTF8", options = "-c DateStyle=ISO,YMD";
    add("client_encoding", encoding);
    add("options", options);
    // The null pair ends the arrays; expand_dbname 0 keeps the database name from being read as a
    // connection string.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    // A failed attempt still has to be finished; its message goes back through `error` and null is
    // returned.
    if (PQstatus(conn) != CONNECTION_OK) {
        error = trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    // Every connection, main or per database, routes its notices to this server's handler.
    PQsetNoticeReceiver(conn, &SQLServer::receiveNotice, const_cast<SQLServer*>(this));
    return conn;
}

// libpq calls it inside the call that read the message, which holds the
// server's lock.
void SQLServer::receiveNotice(void* server, const PGresult* result)
{
    auto* self = static_cast<SQLServer*>(server);
    if (!self->m_noticeHandler) {
        // With no handler set, libpq's message goes to stderr as it is.
        std::fputs(PQresultErrorMessage(result), stderr);
        return;
    }
    // Nothing may be thrown back through libpq: a notice that cannot be
    // kept for want of memory is dropped.
    try {
        // The non-localized severity keeps the handler's severity independent of the server's
        // language.
        const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
        std::string message = trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            message += "\r\nDETAIL: " + trimmed(detail);
        if (const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
            message += "\r\nHINT: " + trimmed(hint);
        // A missing severity is passed as "NOTICE".
        self->m_noticeHandler(severity ? severity : "NOTICE", message);
    } catch (...) {
    }
}

// Messages raised by this code take the same route; without a handler they go to stderr as
// "SEVERITY:  text".
void SQLServer::notify(const std::string& severity, const std::string& message)
{
    if (m_noticeHandler) {
        m_noticeHandler(severity, message);
        return;
    }
    std::fprintf(stderr, "%s:  %s\n", severity.c_str(), message.c_str());
}

void SQLServer::SetNoticeHandler(NoticeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_noticeHandler = std::move(handler);
}

void SQLServer::Connect(const std::string& server, const std::string& login, const std::string& password)
{
    std::lock_guard lock(m_mutex);
    // Disconnecting first closes the handed-out databases and clears the cached list and probe
    // times.
    DisConnect();
    m_params->server = server;
    m_params->login = login;
    m_params->password = password;
    m_params->address = ParseServerName(server);
    std::string error;
    // If both attempts fail, the error thrown is the one from postgres, not from template1.
    PGconn* conn = openConnection("postgres", error);
    m_params->maintenanceDb = "postgres";
    if (!conn) {
        // A cluster without the postgres database still has template1.
        std::string ignored;
        conn = openConnection("template1", ignored);
        m_params->maintenanceDb = "template1";
    }
    if (!conn)
        throw Error(kErrConnection, error, "PostgreSQL");
    m_conn = conn;
    m_everConnected = true;
}

void SQLServer::DisConnect()
{
    std::lock_guard lock(m_mutex);
    // Live databases lose their connection but stay in the list; they can reopen only after a new
    // Connect, since connection() needs the main connection.
    for (auto& weak : m_handedOut)
        if (auto db = weak.lock())
            db->close();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    // The probe times are keyed by connections now freed; the database list is reloaded on next
    // use.
    m_answered.clear();
    m_databases.reset();
}

bool SQLServer::IsConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_conn != nullptr;
}

namespace {

// How long an answer to a probe vouches for a connection that shows no
// sign of trouble.
constexpr auto kProbeInterval = std::chrono::seconds(1);

// A server that ends a session (shutdown, a terminated backend) says so
// and closes the socket at once: on an idle connection any input at all,
// or a socket that cannot be asked, is reason to look closer.
bool inputWaiting(PGconn* conn)
{
    int fd = PQsocket(conn);
    // No socket at all is treated as input waiting.
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN, 0};
    // A zero time-out asks without waiting; an error from poll also counts as input.
    return ::poll(&p, 1, 0) != 0;
}

} // namespace

// A probe answered less than kProbeInterval ago is trusted only while the connection is idle or in
// a transaction and has no input waiting; otherwise SELECT 1 is sent. Example: answered at t,
// asked at t+0.5s with nothing waiting gives true without a round trip; asked at t+1.2s sends a
// new probe.
bool SQLServer::alive(PGconn* conn)
{
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return false;
    auto now = std::chrono::steady_clock::now();
    auto status = PQtransactionStatus(conn);
    if ((status == PQTRANS_IDLE || status == PQTRANS_INTRANS) && !inputWaiting(conn))
        if (auto it = m_answered.find(conn); it != m_answered.end() && now - it->second < kProbeInterval)
            return true;
    PGresult* res = PQexec(conn, "SELECT 1");
    bool ok = PQresultStatus(res) == PGRES_TUPLES_OK;
    PQclear(res);
    // Success stamps the connection; failure erases its entry so that the next call probes again.
    if (ok)
        m_answered[conn] = now;
    else
        m_answered.erase(conn);
    return ok;
}

bool SQLServer::VerifyConnection(int type)
{
    std::lock_guard lock(m_mutex);
    // Only check type 6 is handled; any other type throws.
    if (type != 6)
        throw Error(kErrNotSupported, "not supported on PostgreSQL: connection check type " + std::to_string(type));
    if (!m_conn)
        return false;
    // A reconnect gives a fresh session: what an open transaction had done
    // is gone, so such a connection fails the check even when it comes back.
    auto inTransaction = [](PGconn* conn) {
        auto status = PQtransactionStatus(conn);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    };
    bool ok = true;
    // The status is read before alive and PQreset, since a reset session is no longer in a
    // transaction.
    bool wasInTransaction = inTransaction(m_conn);
    if (!alive(m_conn)) {
        PQreset(m_conn);
        if (!alive(m_conn) || wasInTransaction)
            ok = false;
    }
    std::erase_if(m_handedOut, [](const auto& weak) { return weak.expired(); });
    for (auto& weak : m_handedOut) {
        auto db = weak.lock();
        if (!db || !db->m_conn)
            continue;
        wasInTransaction = inTransaction(db->m_conn);
        if (alive(db->m_conn))
            continue;
        PQreset(db->m_conn);
        if (!alive(db->m_conn)) {
            // A database whose connection will not come back loses it and fails the check.
            db->close(); // opened again on next use
            ok = false;
        } else if (wasInTransaction) {
            ok = false;
        }
    }
    // Probe times of connections no longer held are dropped, so a stale entry cannot vouch for a
    // later connection at the same address.
    std::erase_if(m_answered, [&](const auto& entry) {
        if (entry.first == m_conn)
            return false;
        for (auto& weak : m_handedOut)
            if (auto db = weak.lock(); db && db->m_conn == entry.first)
                return false;
        return true;
    });
    return ok;
}

PGconn* SQLServer::mainConnection()
{
    if (!m_conn)
        throw Error(kErrConnection, "not connected to a server");
    return m_conn;
}

std::string SQLServer::scalar(const std::string& sql)
{
    QueryResults results;
    runBatch(mainConnection(), sql, &results);
    // No result set or no row gives an empty string; otherwise the first column of the first row.
    if (results.ResultSets() < 1 || results.Rows() < 1)
        return {};
    return results.GetColumnString(1, 1);
}

int SQLServer::VersionMajor()
{
    std::lock_guard lock(m_mutex);
    // PQserverVersion gives e.g. 160002: 160002 / 10000 = 16 here and 160002 % 10000 = 2 below.
    return PQserverVersion(mainConnection()) / 10000;
}

int SQLServer::VersionMinor()
{
    std::lock_guard lock(m_mutex);
    return PQserverVersion(mainConnection()) % 10000;
}

std::string SQLServer::VersionString()
{
    std::lock_guard lock(m_mutex);
    return scalar("SELECT version()");
}

std::string SQLServer::NetName()
{
    std::lock_guard lock(m_mutex);
    PGconn* conn = mainConnection();
    // A local address gives the machine's name rather than a socket path.
    if (m_params->address.local)
        return LocalComputerName();
    const char* host = PQhost(conn);
    return host ? host : "";
}

std::string SQLServer::InstanceName()
{
    std::lock_guard lock(m_mutex);
    // Called only to throw when not connected. Port 5432 gives an empty name; 5433 gives "5433".
    mainConnection();
    return m_params->address.port == 5432 ? std::string() : std::to_string(m_params->address.port);
}

std::string SQLServer::ConnectionAddress()
{
    std::lock_guard lock(m_mutex);
    PGconn* conn = mainConnection();
    std::string host = PQhost(conn) ? PQhost(conn) : "";
    // An IPv6 literal is put in brackets, a socket folder (starting with '/') is not: "::1" with
    // port 5432 gives "[::1]\5432".
    if (host.find(':') != std::string::npos && host.front() != '/')
        host = "[" + host + "]";
    // libpq's port when it reports one, else the parsed port.
    return host + "\\" + (PQport(conn) && *PQport(conn) ? PQport(conn) : std::to_string(m_params->address.port));
}

std::string SQLServer::Login() const
{
    std::lock_guard lock(m_mutex);
    return m_params->login;
}

std::string SQLServer::Password() const
{
    std::lock_guard lock(m_mutex);
    return m_params->password;
}

std::string SQLServer::TrueLogin()
{
    std::lock_guard lock(m_mutex);
    return scalar("SELECT session_user");
}

bool SQLServer::IsSysAdmin()
{
    std::lock_guard lock(m_mutex);
    // libpq returns a true boolean as the text "t".
    return scalar("SELECT rolsuper FROM pg_roles WHERE rolname = current_user") == "t";
}

std::string SQLServer::RootDirectory()
{
    std::lock_guard lock(m_mutex);
    if (!m_conn)
        return {};
    // A failure, such as no right to read data_directory, gives an empty string; otherwise the
    // data folder's parent: "/srv/pg/data" gives "/srv/pg".
    try {
        std::string data = scalar("SELECT current_setting('data_directory')");
        if (data.empty())
            return {};
        return std::filesystem::path(data).parent_path().string();
    } catch (const Error&) {
        return {};
    }
}

std::shared_ptr<QueryResults> SQLServer::ExecuteWithResults(const std::string& sql)
{
    std::lock_guard lock(m_mutex);
    auto results = std::make_shared<QueryResults>();
    runBatch(mainConnection(), sql, results.get());
    return results;
}

std::shared_ptr<Databases> SQLServer::GetDatabases()
{
    std::lock_guard lock(m_mutex);
    mainConnection();
    // The list shares the server; nothing is read until it is used.
    return std::shared_ptr<Databases>(new Databases(shared_from_this()));
}

void SQLServer::loadDatabases()
{
    QueryResults results;
    // Only databases that accept connections and are not templates, ordered by name under the C
    // collation so the order and Item(int)'s indices do not depend on locale; cached until Refresh
    // or DisConnect.
    runBatch(mainConnection(),
             "SELECT oid, datname FROM pg_database WHERE datallowconn AND NOT datistemplate "
             "ORDER BY datname COLLATE \"C\"",
             &results);
    std::vector<DbRow> rows;
    for (int r = 1; r <= results.Rows(); ++r)
        rows.push_back({static_cast<std::uint32_t>(std::strtoul(results.GetColumnString(r, 1).c_str(), nullptr, 10)),
                        results.GetColumnString(r, 2)});
    m_databases = std::move(rows);
}

// ---------------------------------------------------------------------------

void Databases::Refresh()
{
    std::lock_guard lock(m_server->m_mutex);
    m_server->loadDatabases();
}

int Databases::Count()
{
    std::lock_guard lock(m_server->m_mutex);
    if (!m_server->m_databases)
        m_server->loadDatabases();
    return static_cast<int>(m_server->m_databases->size());
}

std::shared_ptr<Database> Databases::Item(int index)
{
    std::lock_guard lock(m_server->m_mutex);
    if (!m_server->m_databases)
        m_server->loadDatabases();
    const auto& list = *m_server->m_databases;
    // Indices run from 1 to the count.
    if (index < 1 || static_cast<std::size_t>(index) > list.size())
        throw Error(kErrNotFound, "database '" + std::to_string(index) + "' not found");
    const auto& row = list[static_cast<std::size_t>(index) - 1];
    return object(row.oid, row.name);
}

std::shared_ptr<Database> Databases::Item(const std::string& name)
{
    std::lock_guard lock(m_server->m_mutex);
    if (!m_server->m_databases)
        m_server->loadDatabases();
    // Case-insensitive matches are gathered first; more than one is refused even when one of them
    // matches exactly.
    std::vector<const SQLServer::DbRow*> alike;
    for (const auto& row : *m_server->m_databases)
        if (winapi::Utf8EqualNoCase(row.name, name))
            alike.push_back(&row);
    if (alike.size() > 1) {
        std::string names;
        for (const auto* row : alike)
            names += (names.empty() ? "'" : ", '") + row->name + "'";
        throw Error(kErrNotFound, "database '" + name + "': the server has databases whose names differ only in "
                                                        "case (" + names + "); rename or drop all but one");
    }
    // Folding touches ASCII letters only.
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // An exact or lower-cased match is returned: "Sales" finds "Sales" or "sales", but with only
    // "SALES" on the server it is refused below.
    for (const auto* row : alike)
        if (row->name == name || row->name == folded)
            return object(row->oid, row->name);
    if (!alike.empty())
        throw Error(kErrNotFound, "database '" + name + "' not found: the server's '" + alike[0]->name +
                                      "' differs from it in case only");
    throw Error(kErrNotFound, "database '" + name + "' not found");
}

// While any caller holds it, one Database per oid is returned, sharing its connection and
// transaction state; its name is refreshed from the list, and expired entries are pruned first.
std::shared_ptr<Database> Databases::object(std::uint32_t oid, const std::string& name)
{
    auto& handed = m_server->m_handedOut;
    std::erase_if(handed, [](const auto& weak) { return weak.expired(); });
    for (auto& weak : handed)
        if (auto db = weak.lock(); db && db->m_oid == oid) {
            db->m_name = name;
            return db;
        }
    std::shared_ptr<Database> db(new Database(m_server, oid, name));
    handed.push_back(db);
    return db;
}

// ---------------------------------------------------------------------------

Database::Database(std::shared_ptr<SQLServer> server, std::uint32_t oid, std::string name)
    : m_server(std::move(server)), m_oid(oid), m_name(std::move(name))
{
}

Database::~Database()
{
    // The server's lock guards the close, as everywhere else the connection is touched.
    std::lock_guard lock(m_server->m_mutex);
    close();
}

void Database::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

PGconn* Database::connection()
{
    // Throws when the server is not connected; the database's own connection is then opened on
    // first use.
    m_server->mainConnection();
    if (!m_conn) {
        std::string error;
        m_conn = m_server->openConnection(m_name, error);
        if (!m_conn)
            throw Error(kErrConnection, error, "PostgreSQL");
    }
    // A statement after the transaction ended would run on its own and stay
    // when the scope's work is meant to go whole or not at all.
    if (m_transactionBackend && !transactionOpen())
        throw Error(kErrStatement,
                    "[SQLSTATE 25P02] the transaction on database " + m_name +
                        " has ended (rolled back after a failure, or its session was lost): nothing more runs in it",
                    "DMO", "25P02");
    return m_conn;
}

bool Database::transactionOpen() const
{
    // The backend must be the one the transaction began on: after a reset the process id differs
    // and the transaction counts as ended.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || PQbackendPID(m_conn) != m_transactionBackend)
        return false;
    auto status = PQtransactionStatus(m_conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void Database::ExecuteImmediate(const std::string& sql, int type)
{
    std::lock_guard lock(m_server->m_mutex);
    // Only flags 1 and 16, alone or together or none, are accepted; they do not change how the
    // batch runs.
    if (type & ~(1 | 16))
        throw Error(kErrNotSupported, "not supported on PostgreSQL: execution type " + std::to_string(type));
    runBatch(connection(), sql, nullptr);
}

bool Database::HasOpenTransaction()
{
    std::lock_guard lock(m_server->m_mutex);
    if (!m_conn)
        return false;
    auto status = PQtransactionStatus(m_conn);
    // Unlike transactionOpen, a command still running counts as well.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

std::shared_ptr<QueryResults> Database::ExecuteWithResults(const std::string& sql)
{
    std::lock_guard lock(m_server->m_mutex);
    auto results = std::make_shared<QueryResults>();
    runBatch(connection(), sql, results.get());
    return results;
}

std::shared_ptr<QueryResults> Database::ExecuteWithParams(const std::string& sql,
                                                        const std::vector<std::optional<std::string>>& params)
{
    std::lock_guard lock(m_server->m_mutex);
    auto results = std::make_shared<QueryResults>();
    QueryResults::Set set = ExecParams(connection(), sql, params);
    // A statement that returns no columns adds no result set.
    if (!set.types.empty())
        results->AddSet(std::move(set));
    return results;
}

std::string Params::Add(std::optional<std::string> value)
{
    // The placeholder numbers the value: the first call gives "$1", the second "$2".
    m_values.push_back(std::move(value));
    return "$" + std::to_string(m_values.size());
}

std::string Params::TextArray(const std::vector<std::string>& items)
{
    std::string text;
    // {"a", "b"} adds two values and gives "ARRAY[$1, $2]::text[]"; no items give an empty array
    // literal.
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + Add(item);
    return text.empty() ? "'{}'::text[]" : "ARRAY[" + text + "]::text[]";
}

ToolLogin::ToolLogin(ToolLogin&& other) noexcept
    : environment(std::move(other.environment)), m_passFile(std::exchange(other.m_passFile, {}))
{
}

ToolLogin::~ToolLogin()
{
    // The password file goes with the object.
    if (!m_passFile.empty())
        ::unlink(m_passFile.c_str());
}

std::vector<std::string> ToolLogin::RemoveAbandoned()
{
    std::vector<std::string> removed;
    // Removes files named <prefix><pid>-XXXXXX whose process is gone, for example
    // <prefix>4242-Ab12Cd when no process 4242 exists; returns the paths removed.
    std::string folder = passFileFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return removed;
    const std::string prefix = kPassFilePrefix;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::size_t dash = name.find('-', prefix.size());
        // A name without a dash after the prefix gives no digits and is skipped.
        std::string digits = name.substr(prefix.size(), dash == std::string::npos ? 0 : dash - prefix.size());
        // Nine digits at most, so stol cannot overflow.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        long pid = std::stol(digits);
        // Skips this process, live processes and any kill error other than ESRCH, such as a
        // process that exists but belongs to another user.
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::string path = folder + "/" + name;
        struct stat st {};
        // lstat leaves symbolic links unfollowed; only regular files owned by this user are
        // removed.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlink(path.c_str()) == 0)
            removed.push_back(path);
    }
    ::closedir(dir);
    return removed;
}

ToolLogin SQLServer::ToolEnvironment() const
{
    std::lock_guard lock(m_mutex);
    // PGHOST is set only for a known host; PGUSER and PGPASSFILE only without loginSecure. The
    // returned ToolLogin owns the password file.
    const Params& p = *m_params;
    ToolLogin login;
    auto& env = login.environment;
    if (!p.address.host.empty())
        env.emplace_back("PGHOST", p.address.host);
    env.emplace_back("PGPORT", std::to_string(p.address.port));
    if (!p.loginSecure) {
        env.emplace_back("PGUSER", p.login);
        // A password file's line: host, port, database, user, password,
        // with a colon and a backslash escaped.
        auto escaped = [](const std::string& text) {
            std::string out;
            for (char c : text) {
                if (c == ':' || c == '\\')
                    out += '\\';
                out += c;
            }
            return out;
        };
        // The process's id in the name lets a later run tell a killed
        // run's file from a live one's.
        std::string path = passFileFolder() + "/" + kPassFilePrefix + std::to_string(::getpid()) + "-XXXXXX";
        int fd = ::mkstemp(path.data()); // mode 0600
        if (fd < 0)
            throw Error(kErrFile, "a password file for the client programs: " + std::string(std::strerror(errno)));
        // The path is recorded before writing, so the file is removed by login's destructor even
        // when the write fails and throws.
        login.m_passFile = path;
        // The line matches any host, port and database; a login "a:b" is written as "a\:b".
        std::string line = "*:*:*:" + escaped(p.login) + ":" + escaped(p.password) + "\n";
        bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        if (!written)
            throw Error(kErrFile, "a password file for the client programs: " + path);
        env.emplace_back("PGPASSFILE", path);
    }
    // A fixed name is used when no application name was set.
    env.emplace_back("PGAPPNAME", p.applicationName.empty() ? std::string("Dorvik") : p.applicationName);
    return login;
}

} // namespace dmo
