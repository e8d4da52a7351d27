// The Kelm database the editor's tests start from: the demo schema with the
// chart and catalogue of the chart tests' fixture, and, for the cases that
// run on both engines, the application core connected to it.
#pragma once

#include "editor/app/core/editorcore.h"

#include "tests/common/kelmdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace kelm::test {

inline void LoadChartFixture(const KelmDatabase& db) { db.ExecLines(ChartFixtureFile(KELM_SOURCE_DIR)); }

// A case on each engine: the database with the chart fixture and the rows
// the suite's Fill adds, then the application core on a session of its own.
// A suite's SetUp calls this one first and returns when it was skipped or
// failed.
class ChartCatalogueTest : public ::testing::TestWithParam<Engine> {
protected:
    explicit ChartCatalogueTest(std::string hint) : m_hint(std::move(hint)) {}

    void SetUp() override
    {
        if (pg())
            KELM_REQUIRE_PG();
        db = std::make_unique<KelmDatabase>(GetParam(), m_hint);
        LoadChartFixture(*db);
        Fill();
        app = std::make_unique<tarnwick::CTarnwickAppCore>();
        app->m_pConnection = db->Open();
    }
    // What the suite adds to the fixture before the application connects.
    virtual void Fill() {}
    bool Started() const { return !IsSkipped() && !HasFatalFailure(); }
    bool pg() const { return GetParam() == Engine::PostgreSQL; }

    std::unique_ptr<KelmDatabase> db;
    std::unique_ptr<tarnwick::CTarnwickAppCore> app;

private:
    std::string m_hint;
};

} // namespace kelm::test
