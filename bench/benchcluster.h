// What the benchmarks that need the test cluster share.
#pragma once

#include "tests/common/testsupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace kelm::bench {

// The benchmark's data on the test cluster, made by make the first time and
// kept for the program's run; null, and the benchmark skipped, while the
// cluster is not running.
template <class T, class Make>
T* KeptOnCluster(benchmark::State& state, std::unique_ptr<T>& kept, Make make)
{
    if (!kelm::test::PgAvailable()) {
        state.SkipWithError("PostgreSQL test cluster not running");
        return nullptr;
    }
    if (!kept) {
        kept = std::make_unique<T>();
        make(*kept);
    }
    return kept.get();
}

} // namespace kelm::bench
