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

#include <sys/wait.h>
#include <unistd.h>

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

const struct {
    const char* name;
    Way read;
} kWays[] = {
    {"ADO, the empty name",
     [] {
         auto cn = ado::Connection::Create();
         cn->Open("");
         return std::string(cn->Execute("SELECT n FROM reached_default")->GetCollect(0L));
     }},
    {"ADO, an empty DSN",
     [] {
         auto cn = ado::Connection::Create();
         cn->Open("Provider=MSDASQL;DSN=;");
         return std::string(cn->Execute("SELECT n FROM reached_default")->GetCollect(0L));
     }},
    {"CDatabase::Open, the empty name",
     [] {
         CDatabase db;
         if (!db.Open("", FALSE, FALSE, "ODBC;", FALSE))
             return std::string("not opened");
         return kelm::test::Scalar(db, "SELECT n FROM reached_default");
     }},
    {"CDatabaseEx, an empty DSN",
     [] {
         CDatabaseEx db;
         std::string error;
         if (!db.OpenDBExStr("DSN=;", false, error))
             return ": " + error;
         return kelm::test::Scalar(db, "SELECT n FROM reached_default");
     }},
    {"CDatabaseEx, no DSN",
     [] {
         CDatabaseEx db;
         std::string error;
         if (!db.OpenDBExStr("", false, error))
             return ": " + error;
         return kelm::test::Scalar(db, "SELECT n FROM reached_default");
     }},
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
        int out[2];
        if (::pipe(out) != 0)
            return "no pipe";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            setenv("ODBCSYSINI", dir.path().c_str(), 1);
            setenv("ODBCINI", (dir.path() / "user-odbc.ini").c_str(), 1);
            std::string result = ErrorOf([&] {
                CDatabase db;
                db.OpenEx(engine->connect().c_str(), CDatabase::noOdbcDialog);
                db.ExecuteSQL("CREATE TABLE IF NOT EXISTS reached_default (n INTEGER)");
                db.ExecuteSQL("DELETE FROM reached_default");
                db.ExecuteSQL("INSERT INTO reached_default (n) VALUES (7)");
                return std::string();
            });
            if (result.empty())
                result = ErrorOf(way);
            (void)!::write(out[1], result.data(), result.size());
            ::_exit(0);
        }
        ::close(out[1]);
        std::string result;
        char buffer[512];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            result.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child failed";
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
