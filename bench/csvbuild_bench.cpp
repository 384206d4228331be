// links: velmora_engine velmora_data
// The build phase of a cube from CSV as velmora-cube build runs it: the source opened (its
// column types inferred from the whole file) and the cube built (rows read, members resolved,
// the fact table and the ranges made), without the save. Arguments: facts, threads (0: every
// core; run it under taskset -c 0,1 for the two-core figure of 2 threads). The generated sales CSV
// is cached in $VELMORA_BENCH_CACHE (default /tmp/velmora-bench).
//
// open_ms is the type inference, build_ms the cube's build; peak_MB the process's peak resident
// size during both minus its resident size before, facts_MB the fact table and peak_x the peak
// as a multiple of it.

#include "data/csvdataset.h"
#include "engine/korvane.h"
#include "foundation/workerthreads.h"
#include "support/process_memory.h"
#include "support/sales_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace kv;

void BM_BuildPhaseFromCsv(benchmark::State& state) {
    const int64_t rows = state.range(0);
    SetWorkerThreadCount(static_cast<int>(state.range(1)));
    const QString file = kv::bench::SalesCsvFile(rows);
    for (auto _ : state) {
        TCsvDataSet csv;
        csv.SetFileName(file);
        const double before = kv::bench::StartPeak();
        QElapsedTimer clock;
        clock.start();
        csv.Open();
        state.counters["open_ms"] = static_cast<double>(clock.restart());
        TCustomKorvane cube;
        cube.SetDataSet(&csv);
        cube.BuildDimensionMap();
        for (const char* dim : {"Region", "City", "Product", "Customer", "Day", "Year", "Channel"})
            cube.DefineFieldAsDimension(dim, dgRow);
        cube.DefineFieldAsSummary("Amount");
        cube.DefineFieldAsSummary("Quantity");
        cube.SetActive(true);
        state.counters["build_ms"] = static_cast<double>(clock.elapsed());
        const double peak = kv::bench::StatusMB("VmHWM:") - before;
        const double facts = static_cast<double>(cube.FactTable().DataSize()) / (1 << 20);
        if (cube.FactTable().Count() != rows)
            state.SkipWithError("wrong number of facts");
        state.counters["peak_MB"] = peak;
        state.counters["facts_MB"] = facts;
        state.counters["peak_x"] = peak / facts;
        cube.UnsetDataSet(true);
    }
    state.counters["threads"] = WorkerThreadCount();
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    SetWorkerThreadCount(0);
}

} // namespace

BENCHMARK(BM_BuildPhaseFromCsv)
    ->ArgNames({"facts", "threads"})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Args({1000000, 0})
    ->Args({10000000, 1})
    ->Args({10000000, 2})
    ->Args({10000000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
