// links: velmora_engine velmora_data
// Building a cube from the generated sales facts (CSV and SQLite), saving it and loading it:
// rows or bytes per second and memory. Six dimensions (region 20 members, product 1000,
// customer 50,000, day 1461, year 4, channel 5) and two summaries (amount, quantity).
// The source files are generated on first use into $VELMORA_BENCH_CACHE (default
// /tmp/velmora-bench) and kept; the cube file goes there too.
//
// Memory: peak_MB is the process's peak resident size during the step minus its resident size
// before it (the peak is reset through /proc/self/clear_refs first); model_MB is the fact
// table plus the member arrays of the built cube, and peak_x the peak as a multiple of it.
// The second argument of the save and load steps is the worker thread count (0: all cores);
// the save's third is its deflate level.
// OpenFile and SaveFile work on a cube file that velmora-cube build wrote, named by
// VELMORA_OPEN_CUBE (SaveFile: threads, deflate level).

#include "data/csvdataset.h"
#include "data/sqldataset.h"
#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/workerthreads.h"
#include "support/process_memory.h"
#include "support/sales_files.h"
#include "support/sales_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace kv;
using kv::bench::ResetPeak;
using kv::bench::SalesCacheDir;
using kv::bench::SalesCsvFile;
using kv::bench::SalesSqliteFile;
using kv::bench::StatusMB;
using kv::bench::TSalesGenerator;
using kv::bench::TSalesRow;

double modelMB(const TCustomKorvane& cube) {
    double bytes = static_cast<double>(cube.FactTable().DataSize());
    for (int i = 0; i < cube.Dimensions().Count(); ++i) {
        const TDimension& d = cube.Dimensions()[i];
        bytes += 4.0 * (d.FItems.size() + d.FParents.size() + d.FDatabaseRanks.size() +
                        d.FUsedMembers.size());
        for (const QString& s : d.FStringKeys)
            bytes += 2.0 * s.size() + 24;
        for (int a = 0; a < d.FAttributeList.Count(); ++a)
            for (const QString& s : d.FAttributeList[a].Values)
                bytes += 2.0 * s.size() + 24;
    }
    return bytes / (1 << 20);
}

void defineSales(TCustomKorvane& cube) {
    cube.BuildDimensionMap();
    for (const char* dim : {"Region", "Product", "Customer", "Day", "Year", "Channel"})
        cube.DefineFieldAsDimension(dim, dgRow);
    cube.DefineFieldAsSummary("Amount");
    cube.DefineFieldAsSummary("Quantity");
}

// The cube each size was last built into, for the save and load steps.
std::map<int64_t, std::unique_ptr<TCustomKorvane>>& builtCubes() {
    static std::map<int64_t, std::unique_ptr<TCustomKorvane>> cubes;
    return cubes;
}

void build(benchmark::State& state, TDataSet& source, int64_t rows) {
    for (auto _ : state) {
        auto cube = std::make_unique<TCustomKorvane>();
        builtCubes().erase(rows);
        cube->SetDataSet(&source);
        defineSales(*cube);
        source.Close();
        ResetPeak();
        const double before = StatusMB("VmRSS:");
        cube->SetActive(true);
        state.counters["peak_MB"] = StatusMB("VmHWM:") - before;
        cube->UnsetDataSet(true);
        source.Close();
        if (cube->FactTable().Count() != rows)
            state.SkipWithError("wrong number of facts");
        state.counters["model_MB"] = modelMB(*cube);
        state.counters["peak_x"] = state.counters["peak_MB"] / state.counters["model_MB"];
        state.counters["facts_MB"] = static_cast<double>(cube->FactTable().DataSize()) / (1 << 20);
        builtCubes()[rows] = std::move(cube);
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_BuildFromCsv(benchmark::State& state) {
    const int64_t rows = state.range(0);
    TCsvDataSet csv;
    csv.SetFileName(SalesCsvFile(rows));
    csv.SetSchema({{"Region", ftWideString},
                   {"City", ftWideString},
                   {"ProductGroup", ftWideString},
                   {"Product", ftWideString},
                   {"Customer", ftInteger},
                   {"Day", ftDate},
                   {"Year", ftInteger},
                   {"Channel", ftWideString},
                   {"Amount", ftFloat},
                   {"Quantity", ftInteger}});
    build(state, csv, rows);
}

void BM_BuildFromSqlite(benchmark::State& state) {
    const int64_t rows = state.range(0);
    TSqlConnectionParams params;
    params.DatabasePath = SalesSqliteFile(rows);
    auto connection = std::make_shared<TSqlConnection>(params);
    TSqlDataSet sql(connection);
    sql.SetTableName("sales");
    build(state, sql, rows);
}

QString cubeFile(int64_t rows) {
    return SalesCacheDir() + QStringLiteral("/sales-%1.cub").arg(rows);
}

QString plainCubeFile(int64_t rows) {
    return SalesCacheDir() + QStringLiteral("/sales-%1-plain.cub").arg(rows);
}

// Method 3 (zlib, as every saved cube) or method 0 (uncompressed: the engine's own share).
void save(benchmark::State& state, bool compressed) {
    const int64_t rows = state.range(0);
    SetWorkerThreadCount(static_cast<int>(state.range(1)));
    const QString file = compressed ? cubeFile(rows) : plainCubeFile(rows);
    auto it = builtCubes().find(rows);
    if (it == builtCubes().end()) {
        state.SkipWithError("no cube built for this size");
        return;
    }
    it->second->SetSaveCompressionLevel(state.range(2) > 0 ? static_cast<int>(state.range(2))
                                                           : kZlibDefaultLevel);
    for (auto _ : state) {
        ResetPeak();
        const double before = StatusMB("VmRSS:");
        if (compressed)
            it->second->SaveToFile(file);
        else
            it->second->SaveUncompressed(file);
        state.counters["peak_MB"] = StatusMB("VmHWM:") - before;
    }
    state.counters["peak_x"] = state.counters["peak_MB"] / modelMB(*it->second);
    const double facts = static_cast<double>(it->second->FactTable().DataSize());
    state.counters["fact_bytes_per_s"] =
        benchmark::Counter(facts, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = static_cast<double>(QFileInfo(file).size()) / (1 << 20);
    SetWorkerThreadCount(0);
}

void BM_Save(benchmark::State& state) {
    save(state, true);
}
void BM_SaveUncompressed(benchmark::State& state) {
    save(state, false);
}

void load(benchmark::State& state, bool compressed) {
    const int64_t rows = state.range(0);
    SetWorkerThreadCount(static_cast<int>(state.range(1)));
    // Measure the load alone (the last load of this size frees the built cube).
    if (state.range(1) == 0)
        builtCubes().erase(rows);
    const QString file = compressed ? cubeFile(rows) : plainCubeFile(rows);
    if (!QFile::exists(file)) {
        state.SkipWithError("no cube file for this size");
        return;
    }
    double facts = 0;
    for (auto _ : state) {
        TCustomKorvane cube;
        ResetPeak();
        const double before = StatusMB("VmRSS:");
        cube.LoadFromFile(file);
        state.counters["peak_MB"] = StatusMB("VmHWM:") - before;
        state.counters["model_MB"] = modelMB(cube);
        state.counters["peak_x"] = state.counters["peak_MB"] / state.counters["model_MB"];
        facts = static_cast<double>(cube.FactTable().DataSize());
        if (cube.FactTable().Count() != rows)
            state.SkipWithError("wrong number of facts");
    }
    state.counters["fact_bytes_per_s"] =
        benchmark::Counter(facts, benchmark::Counter::kIsIterationInvariantRate);
    SetWorkerThreadCount(0);
}

void BM_Load(benchmark::State& state) {
    load(state, true);
}

// A cube file that velmora-cube build wrote (VELMORA_OPEN_CUBE), opened and saved again with
// range(0) worker threads (0: all cores): the open and save paths on a real cube of any size.
QString openCubeFile() {
    return qEnvironmentVariable("VELMORA_OPEN_CUBE");
}

void BM_OpenFile(benchmark::State& state) {
    const QString file = openCubeFile();
    if (file.isEmpty() || !QFile::exists(file)) {
        state.SkipWithError("VELMORA_OPEN_CUBE names no cube file");
        return;
    }
    SetWorkerThreadCount(static_cast<int>(state.range(0)));
    double facts = 0;
    for (auto _ : state) {
        TCustomKorvane cube;
        ResetPeak();
        const double before = StatusMB("VmRSS:");
        cube.LoadFromFile(file);
        state.counters["peak_MB"] = StatusMB("VmHWM:") - before;
        facts = static_cast<double>(cube.FactTable().DataSize());
        state.counters["facts_MB"] = facts / (1 << 20);
        state.counters["peak_x"] = state.counters["peak_MB"] / state.counters["facts_MB"];
    }
    state.counters["fact_bytes_per_s"] =
        benchmark::Counter(facts, benchmark::Counter::kIsIterationInvariantRate);
    SetWorkerThreadCount(0);
}

void BM_SaveFile(benchmark::State& state) {
    const QString file = openCubeFile();
    if (file.isEmpty() || !QFile::exists(file)) {
        state.SkipWithError("VELMORA_OPEN_CUBE names no cube file");
        return;
    }
    TCustomKorvane cube;
    cube.LoadFromFile(file);
    cube.SetSaveCompressionLevel(static_cast<int>(state.range(1)));
    SetWorkerThreadCount(static_cast<int>(state.range(0)));
    const QString copy = SalesCacheDir() + QStringLiteral("/resaved.cub");
    for (auto _ : state) {
        ResetPeak();
        const double before = StatusMB("VmRSS:");
        cube.SaveToFile(copy);
        state.counters["peak_MB"] = StatusMB("VmHWM:") - before;
    }
    state.counters["facts_MB"] = static_cast<double>(cube.FactTable().DataSize()) / (1 << 20);
    state.counters["fact_bytes_per_s"] = benchmark::Counter(
        static_cast<double>(cube.FactTable().DataSize()), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(QFileInfo(copy).size()) / (1 << 20);
    SetWorkerThreadCount(0);
    QFile::remove(copy);
}
void BM_LoadUncompressed(benchmark::State& state) {
    load(state, false);
}

} // namespace

BENCHMARK(BM_BuildFromSqlite)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuildFromCsv)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Save)
    ->Args({1000000, 1, 6})
    ->Args({1000000, 0, 6})
    ->Args({10000000, 1, 6})
    ->Args({10000000, 0, 6})
    ->Args({10000000, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SaveUncompressed)
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Args({10000000, 1})
    ->Args({10000000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Load)
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Args({10000000, 1})
    ->Args({10000000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenFile)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFile)
    ->Args({1, 6})
    ->Args({0, 6})
    ->Args({0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadUncompressed)
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Args({10000000, 1})
    ->Args({10000000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the SQL drivers are plugins
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
