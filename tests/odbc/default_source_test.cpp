// A connection by the empty data-source name is a connection to the default
// data source ([Default] of odbc.ini), on both engines and through every
// layer; with no default data source it fails as the driver manager says.
// The driver manager reads the data-source files once a process and keeps
// what it read for a while, so each connection is made in a process of its
// own, and the test itself makes no ODBC call.
#include "ado/ado.h"
#include "odbc/data/core/databaseex.h"
#include "odbcbase/connectstring.h"

#include "tests/common/dbscalar.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using kelm::test::TempDir;

// What a way of connecting read through the connection it made: the
// marker's value, or the error it met ("IM002: ..." with its SQLSTATE).
using Way = std::function<std::string()>;

std::string ErrorOf(const Way& way)
{
    try {
        return way();
    } catch (const ado::_com_error& e) {
        return e.SqlState() + ": " + e.Description().str();
    } catch (const CDBException& e) {
        const std::size_t at = e.m_strStateNativeOrigin.find("State:");
        return (at == std::string::npos ? std::string() : e.m_strStateNativeOrigin.substr(at + 6, 5)) + ": " +
               e.m_strError;
    }
}

std::string ReadThroughAdo(const std::string& connect)
{
    auto cn = ado::Connection::Create();
    cn->Open(connect);
    return std::string(cn->Execute("SELECT n FROM reached_default")->GetCollect(0L));
}

std::string ReadThroughDatabaseEx(const char* connect)
{
    CDatabaseEx db;
    std::string error;
    if (!db.OpenDBExStr(connect, false, error))
        return ": " + error;
    return kelm::test::Scalar(db, "SELECT n FROM reached_default");
}

const struct {
    const char* name;
    Way read;
} kWays[] = {
    {"ADO, the empty name", [] { return ReadThroughAdo(""); }},
    {"ADO, an empty DSN", [] { return ReadThroughAdo("Provider=MSDASQL;DSN=;"); }},
    {"CDatabase::Open, the empty name",
     [] {
         CDatabase db;
         if (!db.Open("", FALSE, FALSE, "ODBC;", FALSE))
             return std::string("not opened");
         return kelm::test::Scalar(db, "SELECT n FROM reached_default");
     }},
    {"CDatabaseEx, an empty DSN", [] { return ReadThroughDatabaseEx("DSN=;"); }},
    {"CDatabaseEx, no DSN", [] { return ReadThroughDatabaseEx(""); }},
};

class DefaultSource : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            KELM_REQUIRE_PG();
        engine = std::make_unique<kelm::test::EngineDatabase>(GetParam(), "default_source");
        const char* sysini = std::getenv("ODBCSYSINI");
        dir.write("odbcinst.ini", sysini ? kelm::test::readFile(fs::path(sysini) / "odbcinst.ini") : "");
        dir.write("user-odbc.ini", "");
    }

    // The engine's database as the default data source.
    std::string DefaultSection() const
    {
        std::string section = "[Default]\n";
        for (const auto& part : odbcbase::SplitConnectString(engine->connect()))
            if (part.HasValue())
                section += part.key + "=" + part.value + "\n";
        return section;
    }

    // Runs the way in a process of its own on these data sources, with the
    // marker table made first; what it read.
    std::string InChild(const std::string& sources, const Way& way)
    {
        dir.write("odbc.ini", sources);
        return kelm::test::RunInChild([&] {
            setenv("ODBCSYSINI", dir.path().c_str(), 1);
            setenv("ODBCINI", (dir.path() / "user-odbc.ini").c_str(), 1);
            const std::string made = ErrorOf([&] {
                CDatabase db;
                db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog);
                db.ExecuteSQL("CREATE TABLE IF NOT EXISTS reached_default (n INTEGER)");
                db.ExecuteSQL("DELETE FROM reached_default");
                db.ExecuteSQL("INSERT INTO reached_default (n) VALUES (7)");
                return std::string();
            });
            return made.empty() ? ErrorOf(way) : made;
        });
    }

    std::unique_ptr<kelm::test::EngineDatabase> engine;
    TempDir dir;
};

TEST_P(DefaultSource, TheEmptyNameReachesTheDefaultDataSource)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(InChild(DefaultSection(), way.read), "7");
    }
}

TEST_P(DefaultSource, WithoutADefaultDataSourceTheEmptyNameFails)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        const std::string read = InChild("[Other]\nDriver=SQLite3\nDatabase=/nonexistent/other.db\n", way.read);
        EXPECT_NE(read, "7");
        // Each layer that reports the driver manager's diagnostics says why.
        if (read.compare(0, 2, ": ") != 0 && read != "not opened")
            EXPECT_EQ(read.substr(0, 5), "IM002") << read;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DefaultSource, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

} // namespace
