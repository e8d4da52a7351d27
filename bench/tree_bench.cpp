// Expanding a group of 500 processes, each with one document type, in the
// process tree on PostgreSQL: the tree reads the processes, then the
// document types of them all. Beside it, one join that reads the same rows,
// which is what a user would run instead; "x_join" is the expansion over the
// median of the join's repetitions in the same run. Both are repeated, their
// median and spread printed.
#include "bench/benchcluster.h"
#include "bench/benchstats.h"
#include "editor/trees/core/processtree.h"

#include "tests/common/testsupport.h"
#include "tests/charts/chartdb_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using kelm::bench::Median;
using kelm::bench::WithSpread;

namespace {

// The group gets this many processes, each with exactly one document type; the setup uses it as
// the upper bound of generate_series, so process x pairs with document type 70000 + x (process 7
// with 70007).
constexpr int kProcesses = 500;

// A tree host that opens nothing and answers no to every question, so an expansion runs with no
// window or prompt.
struct NoHost : tarnwick::ITreeHost {
    void OpenDiagram(std::int32_t, const std::string&) override {}
    bool CloseDiagram(std::int32_t) override { return true; }
    std::unique_ptr<tarnwick::IOpenedChart> OpenChartFile() override { return nullptr; }
    bool AskYesNo(const std::string&) override { return false; }
    void DiscardDiagram(std::int32_t) override {}
    void RetitleDiagram(std::int32_t, const std::string&) override {}
};

// The database and the app core whose connection the join reads through, kept between the two
// benchmarks.
struct Catalogue {
    std::unique_ptr<kelm::test::PgDatabase> pg;
    std::unique_ptr<tarnwick::CTarnwickAppCore> app;
};

// Builds the catalogue once through KeptOnCluster; each caller returns at once when it gives null.
Catalogue* CatalogueFor(benchmark::State& state)
{
    static std::unique_ptr<Catalogue> kept;
    return kelm::bench::KeptOnCluster(state, kept, [](Catalogue& catalogue) {
        catalogue.pg = std::make_unique<kelm::test::PgDatabase>("bench_tree");
        catalogue.app = std::make_unique<tarnwick::CTarnwickAppCore>();
        auto& connection = catalogue.app->m_pConnection;
        connection.CreateInstance("ADODB.Connection");
        connection->Open(catalogue.pg->odbcConnString(), "", "", -1);
        chartdb::LoadSchema(connection, true, KELM_SOURCE_DIR);
        const std::string n = std::to_string(kProcesses);
        // Everything goes into group 3, so the join's WHERE t.Grp = 3 and the expanded group see
        // the same 500 processes.
        catalogue.pg->exec("INSERT INTO ProdGroupOperate(Grp, NameGrp, FullNameGrp) VALUES (3, 'Продажи', 'Продажи')");
        catalogue.pg->exec("INSERT INTO MainGroupOperate(Grp) VALUES (3)");
        catalogue.pg->exec("INSERT INTO MainTypeOperate(Grp, Type, NameOperate) SELECT 3, x, 'Процесс ' || x FROM "
                           "generate_series(1, " + n + ") x");
        catalogue.pg->exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) SELECT 70000 + x, x, 3, "
                           "'Документ ' || x FROM generate_series(1, " + n + ") x");
        catalogue.pg->exec("INSERT INTO MainDocType(Grp, Type, TypeDoc, defState) SELECT 3, x, 70000 + x, 1 FROM "
                           "generate_series(1, " + n + ") x");
        // Gives the planner statistics on the freshly filled tables before the join is timed.
        catalogue.pg->exec("ANALYZE");
    });
}

// Seconds an iteration of the join took, repetition by repetition.
std::vector<double> g_joinSeconds;

// Runs the body once and gives its wall time in seconds on the steady clock, which the manual-time
// benchmarks pass to SetIterationTime.
template <class Body>
double SecondsOf(Body&& body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OneJoinQuery(benchmark::State& state)
{
    Catalogue* catalogue = CatalogueFor(state);
    if (!catalogue)
        return;
    std::size_t rows = 0;
    double total = 0;
    for (auto _ : state) {
        const double seconds = SecondsOf([&] {
            // Reset on each iteration, so the rows counter reports the last iteration alone, 500
            // when the join matches every process.
            rows = 0;
            ado::_RecordsetPtr rs = catalogue->app->m_pConnection->Execute(
                "SELECT t.Grp, t.Type, t.NameOperate, p.NameDoc, p.TypeDoc FROM MainTypeOperate t "
                "JOIN MainDocType m ON m.Grp = t.Grp AND m.Type = t.Type JOIN ProdDocType p ON p.TypeDoc = m.TypeDoc "
                "AND p.Type = t.Type WHERE t.Grp = 3");
            for (; !rs->IsEOF(); rs->MoveNext()) {
                benchmark::DoNotOptimize(rs->GetCollect("NameOperate").ToString());
                benchmark::DoNotOptimize(rs->GetCollect("TypeDoc").ToLong());
                ++rows;
            }
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // Adds one mean per run of this benchmark, so repeated runs leave several figures whose median
    // the expansion compares against.
    g_joinSeconds.push_back(total / static_cast<double>(state.iterations()));
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ExpandGroup(benchmark::State& state)
{
    Catalogue* catalogue = CatalogueFor(state);
    if (!catalogue)
        return;
    NoHost host;
    std::size_t shown = 0;
    double total = 0;
    for (auto _ : state) {
        tarnwick::CMemoryTreeItems items;
        tarnwick::CTreeAWFLogic tree(items, host);
        tree.FillTree();
        // The group is the first child of the first top item; at throws if FillTree produced no
        // such item.
        const tarnwick::TreeItem root = items.GetChildren(items.GetRootItem()).at(0);
        const tarnwick::TreeItem group = items.GetChildren(root).at(0);
        bool expanded = false;
        // Only the expansion is timed; filling the tree and finding the group stay outside the
        // measured time.
        const double seconds = SecondsOf([&] { expanded = tree.OnItemExpanding(group); });
        state.SetIterationTime(seconds);
        total += seconds;
        if (!expanded) {
            state.SkipWithError("the group did not expand");
            return;
        }
        // Taken after every expansion, so the processes counter shows the children of the last
        // one.
        shown = items.GetChildren(group).size();
    }
    state.counters["processes"] = static_cast<double>(shown);
    // The mean expansion time over the join's median, set only when that median is positive: 40 ms
    // against 4 ms gives 10.
    if (const double join = Median(g_joinSeconds); join > 0)
        state.counters["x_join"] = total / static_cast<double>(state.iterations()) / join;
}

// The join first, so that each expansion has the join's figure of this run.
BENCHMARK(BM_OneJoinQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(WithSpread<7>);
BENCHMARK(BM_ExpandGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(WithSpread<7>);

} // namespace

// The library's own main, which runs the benchmarks in the order they were registered.
BENCHMARK_MAIN();
