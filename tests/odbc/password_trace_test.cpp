// The driver manager's trace switched on the usual unixODBC way, in
// odbcinst.ini, never holds a password, whatever key or bracing carries it
// and whichever layer connects. unixODBC reads the switch when a process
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
// odbcinst.ini; the trace's text, or a failure.
std::string TracedChild(const TempDir& dir, const std::function<bool()>& body, std::string& trace)
{
    std::ifstream drivers("/etc/odbcinst.ini");
    std::stringstream text;
    text << "[ODBC]\nTrace=Yes\nTraceFile=" << (dir / "trace.log").string() << "\n\n" << drivers.rdbuf();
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
        return "the child did not connect";
    return {};
}

class PasswordTrace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            KELM_REQUIRE_PG();
        engine = std::make_unique<kelm::test::EngineDatabase>(GetParam(), "pwtrace");
    }
    std::unique_ptr<kelm::test::EngineDatabase> engine;
};

TEST_P(PasswordTrace, NoSpellingOfThePasswordReachesATraceSwitchedOnInOdbcinst)
{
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
    };
    const struct {
        const char* name;
        std::function<bool(const std::string&)> connect;
    } layers[] = {
        {"CDatabaseEx",
         [](const std::string& connect) {
             CDatabaseEx db;
             std::string error;
             return db.OpenDBExStr(connect.c_str(), false, error) != FALSE;
         }},
        {"a recordset opening its own database",
         [](const std::string& connect) {
             CDynamicRecord rs(nullptr);
             rs.SetConnectString(("ODBC;" + connect).c_str());
             return rs.Open(CRecordset::forwardOnly, "SELECT 1", CRecordset::readOnly) != FALSE;
         }},
        {"ADO",
         [](const std::string& connect) {
             auto cn = ado::Connection::Create();
             return cn->Open(connect) == ado::S_OK;
         }},
    };
    for (const auto& layer : layers) {
        for (const auto& spelling : spellings) {
            SCOPED_TRACE(std::string(layer.name) + ": " + spelling.part);
            TempDir dir;
            const std::string connect = engine->connect() + spelling.part + ";";
            std::string trace;
            ASSERT_EQ(TracedChild(dir, [&] { return layer.connect(connect); }, trace), "");
            EXPECT_NE(trace.find("SQLAllocHandle"), std::string::npos) << "the trace is on";
            for (const std::string& secret : spelling.secrets)
                EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PasswordTrace, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

} // namespace
