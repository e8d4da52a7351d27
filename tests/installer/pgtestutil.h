// What the installer's server tests share: a trusted server object on the
// test cluster, a query that returns text, and a progress that records.
#pragma once

#include "installer/commands/commander.h"
#include "dmo/dmo.h"
#include "dmo/quote.h"

#include "tests/common/testsupport.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelm::test {

std::shared_ptr<dmo::SQLServer> ConnectTrustedServer();

// Rows of a query joined: columns by '|', rows by '\n'.
std::string Query(const PgDatabase& db, const std::string& sql);
std::string QueryOn(const std::string& database, const std::string& sql);
// The rows of a query, each a list of its columns' texts ("NULL" for NULL).
std::vector<std::vector<std::string>> QueryRows(const PgDatabase& db, const std::string& sql);
std::vector<std::vector<std::string>> QueryRowsOn(const std::string& database, const std::string& sql);

// What a database holds in its public schema, by part: "relations"
// (kinds, owners, grants with their grantors in any order, storage
// options), "columns" (types, nullability, identity, generation,
// defaults), "column grants", "routines" (owners, grants, definitions),
// "constraints", "indexes", "triggers", "sequences" (options and values),
// "rows" (md5 of each table's rows in order), "policies", "statistics",
// "publications". Two databases, or one
// before and after, are the same to their users when these are equal.
std::map<std::string, std::string> Fingerprint(const PgDatabase& db);

// A role of one test's own, made at once with `options` and dropped at
// the test's end, after `release` has run in `db` to take away what holds
// grants to it.
class TestRole {
public:
    explicit TestRole(std::string name, const std::string& options = {}, const PgDatabase* db = nullptr,
                      std::string release = {});
    ~TestRole();
    TestRole(const TestRole&) = delete;
    TestRole& operator=(const TestRole&) = delete;

    const std::string& name() const { return m_name; }
    std::string quoted() const { return dmo::QuoteIdent(m_name); }

private:
    std::string m_name;
    const PgDatabase* m_db;
    std::string m_release;
};

// A session of its own that takes a lock in `database` and keeps it while
// the object lives; the server ends the session after `limit` seconds
// (idle in transaction), so a test that waits on it ends by itself.
class LockHolder {
public:
    // The lock goes when the holder ends, or once its session has waited
    // `limit` seconds for nothing (0: only when it ends), so that a run that
    // cannot be cancelled still ends.
    LockHolder(const std::string& database, const std::string& lockStatement, int limit = 10);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    int pid() const { return m_pid; }
    // True while the session still holds the lock it took.
    bool Holds() const;
    // Waits until a session other than this one waits on its lock; false
    // when none came within `seconds`.
    bool WaitForWaiter(int seconds = 20) const;
    // Commits what the session did, which ends its lock.
    void Commit();

private:
    struct pg_conn* m_conn = nullptr;
    int m_pid = 0;
};

struct RecordingProgress : dorvik::IProgress {
    std::vector<std::string> texts;
    std::function<void(const std::string&)> onText;
    void SetLineText(int, const std::string& text) override
    {
        texts.push_back(text);
        if (onText)
            onText(text);
    }
    void SetRange(int, int) override {}
    void SetPos(int, int) override {}
    void StepIt(int) override {}
    void ShowThirdLine(bool) override {}
};

} // namespace kelm::test
