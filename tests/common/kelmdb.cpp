/*
 * Gives each test a Kelm database on SQLite or PostgreSQL, with one ADO session that stays open on
 * it. The constructor either makes a temporary SQLite file or creates a fresh PostgreSQL database,
 * then builds the ODBC connection string and opens the session. It can also run the schema script
 * through that session, one statement at a time. Exec, Value and Count all go through that one
 * session, so they see any transaction the test has left open on it.
 */
#include "tests/common/kelmdb.h"

#include <filesystem>

namespace kelm::test {

KelmDatabase::KelmDatabase(Engine engine, const std::string& hint, bool withSchema) : m_engine(engine)
{
    if (engine == Engine::SQLite) {
        m_dir = std::make_unique<TempDir>();
        m_file = m_dir->path() / (hint + ".db");
        m_connString = SqliteConnString(m_file);
    } else {
        m_pg = std::make_unique<PgDatabase>(hint);
        m_connString = m_pg->odbcConnString();
    }
    // The session must be open before the schema runs, because ExecLines goes through
    // m_connection.
    m_connection = Open();
    if (withSchema)
        ExecLines(SchemaFile(KELM_SOURCE_DIR, engine));
}

KelmDatabase::~KelmDatabase()
{
    // The session is closed here, before the members are destroyed. They go in reverse order:
    // m_connection, then m_pg (the database is dropped), then m_dir (the folder is removed). So
    // nothing is still using the database when it goes.
    if (m_connection && m_connection->GetState() == ado::adStateOpen) {
        if (m_connection->InTransaction())
            m_connection->RollbackTrans();
        m_connection->Close();
    }
}

std::string KelmDatabase::DatabaseName() const { return m_pg ? m_pg->name() : m_file.string(); }

ado::_ConnectionPtr KelmDatabase::Open() const
{
    ado::_ConnectionPtr connection;
    connection.CreateInstance("ADODB.Connection");
    connection->Open(m_connString, "", "", -1);
    return connection;
}

void KelmDatabase::Exec(const std::string& sql) const { m_connection->Execute(sql); }

void KelmDatabase::ExecLines(const std::filesystem::path& file) const
{
    for (const std::string& statement : SqlFileStatements(file))
        Exec(statement);
}

std::string KelmDatabase::Value(const std::string& sql) const
{
    ado::_RecordsetPtr rs = m_connection->Execute(sql);
    // An empty result gives the marker text instead of a value.
    if (rs->IsEOF())
        return "<no row>";
    const ado::_variant_t v = rs->GetCollect(ado::_variant_t(0));
    std::string text = v.vt == ado::VT_NULL ? "NULL" : v.ToString();
    rs->Close();
    return text;
}

// Count parses whatever Value returned, so "<no row>" or "NULL" makes std::stol throw
// std::invalid_argument.
long KelmDatabase::Count(const std::string& sql) const { return std::stol(Value(sql)); }

} // namespace kelm::test
