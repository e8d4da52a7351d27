// A case on each engine (the parameter: PostgreSQL or not) with OrvoODBC's
// connection open on a fresh database of its own.
#pragma once

#include "odbc/data/core/databaseex.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace kelm::test {

class OpenedEngineTest : public ::testing::TestWithParam<bool> {
protected:
    explicit OpenedEngineTest(std::string hint) : m_hint(std::move(hint)) {}

    void SetUp() override
    {
        if (GetParam())
            KELM_REQUIRE_PG();
        engine = std::make_unique<EngineDatabase>(GetParam(), m_hint);
        std::string error;
        ASSERT_TRUE(db.OpenDBExStr(engine->connect().c_str(), false, error)) << error;
    }

    std::unique_ptr<EngineDatabase> engine;
    CDatabaseEx db;

private:
    std::string m_hint;
};

} // namespace kelm::test
