/*
 * Helpers for the installer's server tests, run against the PostgreSQL test cluster at PgHost and
 * PgPort. Each query helper opens its own libpq connection, runs one statement and closes it
 * again, so no connection is shared between calls. QueryRowsOn is the base the other queries build
 * on, and Fingerprint in turn builds on Query. TestRole and LockHolder tie server state to an
 * object's life: a role made in the constructor and dropped in the destructor, and a session whose
 * transaction keeps a lock until Commit or destruction.
 */
#include "tests/installer/pgtestutil.h"

#include <libpq-fe.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kelm::test {

std::shared_ptr<dmo::SQLServer> ConnectTrustedServer()
{
    auto server = dmo::SQLServer::Create();
    server->SetLoginSecure(true);
    server->SetApplicationName("Dorvik");
    // Host and port go as one name joined by a comma, e.g. "localhost,5432"; user and password
    // stay empty alongside the secure login set above.
    server->Connect(PgHost() + "," + PgPort(), "", "");
    return server;
}

TestRole::TestRole(std::string name, const std::string& options, const PgDatabase* db, std::string release)
    : m_name(std::move(name)), m_db(db), m_release(std::move(release))
{
    // Options follow after a space only when given, so the statement is either `CREATE ROLE "r"`
    // or `CREATE ROLE "r" LOGIN`.
    PgAdminExec("CREATE ROLE " + quoted() + (options.empty() ? "" : " " + options));
}

TestRole::~TestRole()
{
    try {
        // The release runs before the drop, since PostgreSQL refuses to drop a role that still
        // holds grants; with no database or an empty release, only the drop is tried.
        if (m_db && !m_release.empty())
            m_db->exec(m_release);
        PgAdminExec("DROP ROLE IF EXISTS " + quoted());
    } catch (...) {
        // A test that failed half-way may hold the role still; it must not
        // end the run.
    }
}

std::vector<std::vector<std::string>> QueryRowsOn(const std::string& database, const std::string& sql)
{
    std::string conninfo = "host=" + PgHost() + " port=" + PgPort() + " dbname=" + database;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    // PQconnectdb returns a connection object even when it fails, so the message is copied out
    // before PQfinish frees it.
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string error = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error(error);
    }
    PGresult* res = PQexec(conn, sql.c_str());
    // Statements that return no rows, such as CREATE, report COMMAND_OK and yield an empty list;
    // with several statements, PQexec reports on the last one.
    if (PQresultStatus(res) != PGRES_TUPLES_OK && PQresultStatus(res) != PGRES_COMMAND_OK) {
        std::string error = PQerrorMessage(conn);
        PQclear(res);
        PQfinish(conn);
        throw std::runtime_error(error + " in: " + sql);
    }
    // The outer list is sized to the row count up front; a NULL cell becomes the literal text
    // "NULL".
    std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(PQntuples(res)));
    for (int r = 0; r < PQntuples(res); ++r)
        for (int c = 0; c < PQnfields(res); ++c)
            rows[static_cast<std::size_t>(r)].push_back(PQgetisnull(res, r, c) ? "NULL" : PQgetvalue(res, r, c));
    PQclear(res);
    PQfinish(conn);
    return rows;
}

std::string QueryOn(const std::string& database, const std::string& sql)
{
    auto rows = QueryRowsOn(database, sql);
    std::string text;
    // For example, rows {{"1","a"},{"2","b"}} give "1|a\n2|b", and no rows give "".
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r)
            text += '\n';
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            text += (c ? "|" : "") + rows[r][c];
    }
    return text;
}

std::vector<std::vector<std::string>> QueryRows(const PgDatabase& db, const std::string& sql)
{
    return QueryRowsOn(db.name(), sql);
}

std::string Query(const PgDatabase& db, const std::string& sql) { return QueryOn(db.name(), sql); }

namespace {

// An access list as sorted "grantee=privilege[*]/grantor" items; "-"
// for the owner's implicit rights.
std::string AclText(const std::string& column)
{
    return "coalesce((SELECT string_agg(e, ',' ORDER BY e) FROM (SELECT coalesce(g.rolname, 'PUBLIC') || '=' || "
           "ax.privilege_type || CASE WHEN ax.is_grantable THEN '*' ELSE '' END || '/' || coalesce(gr.rolname, '?') "
           "FROM aclexplode(" + column + ") ax LEFT JOIN pg_roles g ON g.oid = ax.grantee "
           "LEFT JOIN pg_roles gr ON gr.oid = ax.grantor) s(e)), '-')";
}

} // namespace

std::map<std::string, std::string> Fingerprint(const PgDatabase& db)
{
    const char* ns = "'public'::regnamespace";
    auto lines = [&](const std::string& select) {
        // Lines are sorted with the C collation so their order does not depend on the database's
        // locale. The coalesce turns an empty part into "" rather than NULL, which Query would
        // render as "NULL".
        return Query(db, "SELECT coalesce(string_agg(x, E'\\n' ORDER BY x COLLATE \"C\"), '') FROM (" + select +
                             ") s(x)");
    };
    std::map<std::string, std::string> parts;
    // The relkinds cover ordinary and partitioned tables, views, materialized views and sequences.
    parts["relations"] = lines("SELECT format('%s %s %s %s %s', relname, relkind, pg_get_userbyid(relowner), " +
                               AclText("relacl") + ", coalesce(reloptions::text, '-')) "
                               "FROM pg_class WHERE relkind IN ('r', 'p', 'v', 'm', 'S') AND relnamespace = " + ns);
    parts["column grants"] = lines("SELECT c.relname || '.' || a.attname || ' ' || " + AclText("a.attacl") +
                                   " FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE a.attnum > 0 "
                                   "AND NOT a.attisdropped AND a.attacl IS NOT NULL AND c.relnamespace = " + ns);
    // A routine's body is compared through the md5 of its definition, so a changed body shows
    // without keeping its whole text.
    parts["routines"] = lines("SELECT p.oid::regprocedure::text || ' ' || pg_get_userbyid(p.proowner) || ' ' || " +
                              AclText("p.proacl") + " || ' ' || md5(pg_get_functiondef(p.oid)) FROM pg_proc p "
                              "WHERE p.prokind IN ('f', 'p') AND p.pronamespace = " + ns);
    parts["columns"] = lines(std::string("SELECT format('%s.%s %s %s %s %s %s %s', c.relname, a.attname, a.attnum, "
                                         "format_type(a.atttypid, a.atttypmod), a.attnotnull, a.attidentity, "
                                         "a.attgenerated, coalesce(pg_get_expr(d.adbin, d.adrelid), '-')) "
                                         "FROM pg_attribute a "
                                         "JOIN pg_class c ON c.oid = a.attrelid LEFT JOIN pg_attrdef d "
                                         "ON d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE a.attnum > 0 "
                                         "AND NOT a.attisdropped AND c.relkind IN ('r', 'p', 'v', 'm') "
                                         "AND c.relnamespace = ") + ns);
    parts["constraints"] = lines(std::string("SELECT format('%s %s %s', conrelid::regclass, conname, "
                                             "pg_get_constraintdef(oid)) FROM pg_constraint WHERE connamespace = ") + ns);
    parts["indexes"] = lines("SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'");
    parts["triggers"] = lines(std::string("SELECT pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class c "
                                          "ON c.oid = t.tgrelid WHERE NOT t.tgisinternal AND c.relnamespace = ") + ns);
    parts["sequences"] = lines("SELECT format('%s %s %s %s %s %s %s %s', sequencename, data_type, start_value, min_value, "
                               "max_value, increment_by, cycle, coalesce(last_value::text, 'unused')) FROM pg_sequences WHERE schemaname = 'public'");
    // query_to_xml runs a per-table query built with format() inside this one SELECT. Each row is
    // cast to text and sorted, so the md5 changes with any row but not with physical row order.
    parts["rows"] = lines(std::string("SELECT relname::text || ' ' || md5(query_to_xml(format('SELECT t::text AS r FROM %I.%I t "
                                      "ORDER BY 1', 'public', relname), false, false, '')::text) FROM pg_class "
                                      "WHERE relkind IN ('r', 'p', 'm') AND relnamespace = ") + ns);
    // This part and the two after it are not filtered to the public schema and cover the whole
    // database.
    parts["policies"] = lines("SELECT format('%s %s %s %s', polrelid::regclass, polname, polcmd, "
                              "coalesce(pg_get_expr(polqual, polrelid), '-')) FROM pg_policy");
    parts["statistics"] = lines("SELECT format('%s %s', pg_get_statisticsobjdef(oid), stxstattarget) FROM pg_statistic_ext");
    parts["publications"] = lines("SELECT format('%s %s %s %s', p.pubname, r.prrelid::regclass, coalesce(r.prattrs::text, '-'), "
                                  "coalesce(pg_get_expr(r.prqual, r.prrelid), '-')) FROM pg_publication_rel r JOIN pg_publication p ON p.oid = r.prpubid");
    return parts;
}


LockHolder::LockHolder(const std::string& database, const std::string& lockStatement, int limit)
{
    std::string conninfo = "host=" + PgHost() + " port=" + PgPort() + " dbname=" + database;
    m_conn = PQconnectdb(conninfo.c_str());
    // The timeout is set before BEGIN in the same call, so it applies to the transaction that
    // holds the lock. For example, limit 10 gives '10s'; in PostgreSQL, 0 turns the timeout off.
    std::string sql = "SET idle_in_transaction_session_timeout = '" + std::to_string(limit) + "s'; BEGIN; " +
                      lockStatement;
    // When the connection failed, res stays null and the error path below reports the connection's
    // message.
    PGresult* res = PQstatus(m_conn) == CONNECTION_OK ? PQexec(m_conn, sql.c_str()) : nullptr;
    bool ok = res && PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (!ok) {
        std::string error = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        throw std::runtime_error(error + " in: " + sql);
    }
    // The backend pid lets Holds and WaitForWaiter find this session from their own separate
    // connections.
    m_pid = PQbackendPID(m_conn);
}

LockHolder::~LockHolder()
{
    // If Commit already ran, or the server ended the session, this ROLLBACK has no transaction to
    // end; its result is discarded either way.
    PQclear(PQexec(m_conn, "ROLLBACK"));
    PQfinish(m_conn);
}

void LockHolder::Commit()
{
    PGresult* res = PQexec(m_conn, "COMMIT");
    bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (!ok)
        throw std::runtime_error(PQerrorMessage(m_conn));
}

bool LockHolder::Holds() const
{
    // Only a granted relation lock in AccessExclusiveLock mode counts, and pg_locks lists the
    // locks of the whole cluster, so querying "postgres" works. The boolean comes back as the text
    // "t" or "f".
    return QueryOn("postgres", "SELECT count(*) > 0 FROM pg_locks WHERE pid = " + std::to_string(m_pid) +
                                   " AND granted AND mode = 'AccessExclusiveLock' AND locktype = 'relation'") == "t";
}

bool LockHolder::WaitForWaiter(int seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        // pg_blocking_pids(pid) lists the sessions that block pid, so this is true once some
        // session waits on this one. The do-while checks at least once, even when seconds is 0,
        // and polls every 100 ms.
        if (QueryOn("postgres", "SELECT count(*) > 0 FROM pg_stat_activity WHERE " + std::to_string(m_pid) +
                                    " = ANY (pg_blocking_pids(pid))") == "t")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace kelm::test
