// A Kelm database of the test's own on either engine, created from the
// schema files of the demo kit, with a session of the test's own on it.
#pragma once

#include "ado/ado.h"
#include "tests/common/kelmschema.h"
#include "tests/common/testsupport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kelm::test {

class KelmDatabase {
public:
    KelmDatabase(Engine engine, const std::string& hint, bool withSchema = true);
    // Rolls back what the session left open, closes it, then drops the database.
    ~KelmDatabase();
    KelmDatabase(const KelmDatabase&) = delete;
    KelmDatabase& operator=(const KelmDatabase&) = delete;

    Engine engine() const { return m_engine; }
    // An ODBC connection string that reaches the database.
    const std::string& connString() const { return m_connString; }
    // The database file (SQLite) or the database name (PostgreSQL).
    std::string DatabaseName() const;
    // A further session on the database.
    ado::_ConnectionPtr Open() const;
    // The test's session, open for the database's life; a test gives it to
    // the code under test when both are to share one session.
    const ado::_ConnectionPtr& connection() const { return m_connection; }

    // Run on the test's session (autocommit unless the test began a
    // transaction on it).
    void Exec(const std::string& sql) const;
    // A script (kelmschema.h), statement by statement.
    void ExecLines(const std::filesystem::path& file) const;
    // One value of the first row, as text ("NULL" for a null, "<no row>").
    std::string Value(const std::string& sql) const;
    long Count(const std::string& sql) const;

private:
    Engine m_engine;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<PgDatabase> m_pg;
    std::filesystem::path m_file;
    std::string m_connString;
    ado::_ConnectionPtr m_connection;
};

} // namespace kelm::test
