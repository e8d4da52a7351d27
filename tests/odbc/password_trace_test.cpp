// The driver manager's trace switched on the usual unixODBC way, in
// odbcinst.ini, or forced on there, never holds a password, whatever key or
// bracing carries it and whichever layer connects. unixODBC reads the switch when a process
// makes its first ODBC environment, so each connection is the first of a
// process of its own: the test itself makes no ODBC call.
#include "ado/ado.h"
#include "odbc/data/core/databaseex.h"
#include "odbc/data/core/dynamicrecord.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using kelm::test::TempDir;

// Runs body in a child process with the trace switched on in its own
// odbcinst.ini, forced on (ForceTrace) when asked; the trace's text, or a
// failure.
std::string TracedChild(const TempDir& dir, bool forced, const std::function<bool()>& body, std::string& trace)
{
    std::ifstream drivers("/etc/odbcinst.ini");
    std::stringstream text;
    text << "[ODBC]\nTrace=Yes\n" << (forced ? "ForceTrace=Yes\n" : "") << "TraceFile=" << (dir / "trace.log").string()
         << "\n\n"
         << drivers.rdbuf();
    dir.write("odbcinst.ini", text.str());
    dir.write("odbc.ini", "");
    std::filesystem::remove(dir / "trace.log");
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        setenv("ODBCSYSINI", dir.path().c_str(), 1);
        setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    trace = std::filesystem::exists(dir / "trace.log") ? kelm::test::readFile(dir / "trace.log") : std::string();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return forced ? "the child connected, or failed without naming the setting" : "the child did not connect";
    return {};
}

// A connection made by another one's connect string (OpenDBEx) takes it as
// it stands; this one is set without connecting.
class SeededDatabase : public CDatabaseEx {
public:
    explicit SeededDatabase(const std::string& connect) { m_strConnect = "ODBC;" + connect; }
};

// What each way of connecting gives: "" when connected, else the error's text.
using Way = std::function<std::string(const std::string& connect)>;

std::string ErrorText(const std::function<bool()>& connect)
{
    try {
        return connect() ? std::string() : std::string("not connected");
    } catch (const CDBException& e) {
        return e.m_strError;
    } catch (const ado::_com_error& e) {
        return e.Description().str();
    }
}

struct Mode {
    bool pg;
    bool forced;
};

class PasswordTrace : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        if (GetParam().pg)
            KELM_REQUIRE_PG();
        engine = std::make_unique<kelm::test::EngineDatabase>(GetParam().pg, "pwtrace");
    }
    std::unique_ptr<kelm::test::EngineDatabase> engine;
};

// Every way of connecting, each the first connection of a process of its
// own. With the trace switched on in odbcinst.ini the connection is made and
// no spelling of the password reaches the trace; with the trace forced on,
// which no call switches off, no connection carrying a password is made and
// the caller is told which setting stands in the way, while one without a
// password still connects.
TEST_P(PasswordTrace, NoSpellingOfThePasswordReachesTheTrace)
{
    const bool forced = GetParam().forced;
    // Every spelling of the key the connect-string reader takes, and a braced
    // value whose ';' and '=' would end a masking that stops at them.
    const struct {
        const char* part;
        std::vector<std::string> secrets; // none of these may show in the trace
    } spellings[] = {
        {"pwd=Sekr3tA", {"Sekr3tA"}},
        {"Password=Sekr3tB", {"Sekr3tB"}},
        {"PASSWORD=Sekr3tC", {"Sekr3tC"}},
        {" Pwd = Sekr3tD", {"Sekr3tD"}},
        {"PWD={p;a=ss}}w}", {"a=ss", "ss}"}},
        {"", {}},
    };
    const struct {
        const char* name;
        Way connect;
    } ways[] = {
        {"CDatabaseEx",
         [](const std::string& connect) {
             CDatabaseEx db;
             std::string error;
             return db.OpenDBExStr(connect.c_str(), false, error) ? std::string() : error;
         }},
        {"OpenDBEx",
         [](const std::string& connect) {
             return ErrorText([&] {
                 SeededDatabase first(connect);
                 CDatabaseEx second;
                 return second.OpenDBEx(first, nullptr, 0);
             });
         }},
        {"CDatabase::Open",
         [](const std::string& connect) {
             return ErrorText([&] {
                 CDatabase db;
                 return db.Open(nullptr, FALSE, FALSE, ("ODBC;" + connect).c_str(), FALSE) != FALSE;
             });
         }},
        {"a recordset opening its own database",
         [](const std::string& connect) {
             return ErrorText([&] {
                 CDynamicRecord rs(nullptr);
                 rs.SetConnectString(("ODBC;" + connect).c_str());
                 return rs.Open(CRecordset::forwardOnly, "SELECT 1", CRecordset::readOnly) != FALSE;
             });
         }},
        {"ADO",
         [](const std::string& connect) {
             return ErrorText([&] {
                 auto cn = ado::Connection::Create();
                 return cn->Open(connect) == ado::S_OK;
             });
         }},
    };
    for (const auto& way : ways) {
        for (const auto& spelling : spellings) {
            SCOPED_TRACE(std::string(way.name) + ": " + spelling.part);
            TempDir dir;
            const std::string connect = engine->connect() + spelling.part + ";";
            const bool refused = forced && !spelling.secrets.empty();
            std::string trace;
            ASSERT_EQ(TracedChild(dir, forced,
                                  [&] {
                                      const std::string error = way.connect(connect);
                                      return refused ? error.find("ForceTrace") != std::string::npos : error.empty();
                                  },
                                  trace),
                      "");
            EXPECT_NE(trace.find("SQLAllocHandle"), std::string::npos) << "the trace is on";
            for (const std::string& secret : spelling.secrets)
                EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
        }
    }
    // The ADO layer also takes the password apart from the connection string.
    TempDir dir;
    std::string trace;
    ASSERT_EQ(TracedChild(dir, forced,
                          [&] {
                              const std::string error = ErrorText([&] {
                                  auto cn = ado::Connection::Create();
                                  return cn->Open(engine->connect(), "", "Sekr3tE") == ado::S_OK;
                              });
                              return forced ? error.find("ForceTrace") != std::string::npos : error.empty();
                          },
                          trace),
              "");
    EXPECT_EQ(trace.find("Sekr3tE"), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(Engines, PasswordTrace,
                         ::testing::Values(Mode{false, false}, Mode{true, false}, Mode{false, true}, Mode{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.pg ? "PostgreSQL" : "SQLite") +
                                    (info.param.forced ? "Forced" : "");
                         });

} // namespace
