// links: velmora_engine
// The aggregation engine on the generated sales facts (--threads=N sets the engine's threads;
// for one core run under taskset -c 0 with --threads=1).
// The fact table is built in memory straight from the generator: six dimensions (region 20
// members, product 1000, customer 50,000, day 1461, year 4, channel 5) and two summaries
// (amount, quantity), 40 bytes a record. Each dimension state is flat with the empty group as
// member 0, as a grid's states are.
//
// W2: rows region and product, columns year; from a cold start (new engine, no lines) every cell
//     and every total of sum and count of both summaries is read.
// W3: the same layout and reads with median and standard deviation (cold: the values of both
//     summaries grouped by leaf cell are built inside the step).
// W5: after W2, hiding half the regions and reading everything again; and after W2, moving
//     product to the columns (rows region; columns year, product) and reading everything.
// GroupBy: a plain dense-array group-by of sum and count over the same records, for the ratio.
//
// peak_MB: peak resident size during the step minus the resident size before it (free heap
// memory is first given back, so that reused memory counts, and the peak is reset through
// /proc/self/clear_refs); facts_MB: the fact table; mem_x: (fact table + peak) / fact table.

#include "engine/facttable.h"
#include "engine/summarystates.h"
#include "foundation/workerthreads.h"
#include "support/process_memory.h"
#include "support/sales_generator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace kv;
using kv::bench::StartPeak;
using kv::bench::StatusMB;
using kv::bench::TSalesGenerator;

enum : int { kRegion, kProduct, kCustomer, kDay, kYear, kChannel, kDims };

// The fact table of the last size asked for (one at a time, to keep memory down).
const TFactTable& facts(int64_t rows) {
    static std::unique_ptr<TFactTable> table;
    static int64_t built = -1;
    if (built != rows) {
        table.reset();
        table = std::make_unique<TFactTable>(kDims, 2);
        const TSalesGenerator gen;
        for (int64_t i = 0; i < rows; ++i) {
            const auto r = gen.Row(i);
            const int64_t k = table->NewRecord();
            table->SetDim(k, kRegion, r.Region);
            table->SetDim(k, kProduct, r.Product);
            table->SetDim(k, kCustomer, r.Customer - 1);
            table->SetDim(k, kDay, r.DayIndex);
            table->SetDim(k, kYear, r.Year - 2021);
            table->SetDim(k, kChannel, r.Channel);
            table->SetSum(k, 0, r.Amount);
            table->SetSum(k, 1, r.Quantity);
        }
        built = rows;
    }
    return *table;
}

class TBenchDim : public IAggregationDimension {
public:
    TBenchDim(int id, int members) : FID(id), FMembers(members), FVisible(size_t(members) + 1, 1) {}
    int AggregationDimID() const override { return FID; }
    int32_t AggregationMemberCount() const override { return FMembers + 1; }
    int32_t AggregationLevelsCount() const override { return 1; }
    int32_t AggregationLevel(int32_t) const override { return 1; }
    int32_t AggregationParent(int32_t) const override { return -1; }
    bool AggregationHasChildren(int32_t) const override { return false; }
    int32_t AggregationFactMemberCount() const override { return FMembers; }
    int32_t AggregationIndexConversion(int32_t f) const override { return f + 1; }
    bool AggregationFiltered() const override { return FHidden > 0; }
    bool AggregationVisible(int32_t m) const override { return FVisible[size_t(m)] != 0; }
    void SetAggregationRanges(int64_t, uint32_t) override {}
    void Hide(int32_t m) {
        FVisible[size_t(m)] = 0;
        ++FHidden;
    }

private:
    int FID;
    int FMembers;
    std::vector<uint8_t> FVisible;
    int FHidden = 0;
};

class TBenchGrid : public IAggregationGrid {
public:
    explicit TBenchGrid(const TFactTable& table) : FTable(table) {
        const int members[kDims] = {20, 1000, 50000, 1461, 4, 5};
        for (int d = 0; d < kDims; ++d)
            Dims.push_back(std::make_unique<TBenchDim>(d, members[d]));
    }
    const TFactTable* AggregationFactTable() const override { return &FTable; }
    IAggregationDimension* AggregationDimension(int id) override {
        return id >= 0 && id < kDims ? Dims[size_t(id)].get() : nullptr;
    }
    std::vector<int> AggregationAreaDimIDs(TDimGroup area) const override {
        return area == dgRow ? Rows : area == dgCol ? Cols : std::vector<int>{};
    }
    const TSummaryInfo* AggregationSummaryInfo(int) const override { return nullptr; }
    int AggregationCustomFunctionCount() const override { return 0; }

    std::vector<std::unique_ptr<TBenchDim>> Dims;
    std::vector<int> Rows{kRegion, kProduct};
    std::vector<int> Cols{kYear};

private:
    const TFactTable& FTable;
};

// Reads every cell and total of the region x product x year pivot (state members: 0 the empty
// group, k + 1 fact member k) under the functions, for both summaries. Returns the number of
// cells with a value.
int64_t readAll(TSummaryStates& states, std::initializer_list<TFunction> functions) {
    const auto& at = states.ActiveDimIndexes();
    std::vector<int32_t> index = states.CreateSumIndex();
    int64_t cells = 0;
    double res;
    for (int32_t region = -1; region <= 20; ++region) {
        if (region == 0)
            continue;
        for (int32_t product = -1; product <= (region < 0 ? -1 : 1000); ++product) {
            if (product == 0)
                continue;
            for (int32_t year = -1; year <= 4; ++year) {
                if (year == 0)
                    continue;
                index[size_t(at[kRegion])] = region;
                index[size_t(at[kProduct])] = product;
                index[size_t(at[kYear])] = year;
                for (int s = 0; s < 2; ++s)
                    for (TFunction f : functions)
                        cells += states.GetAggregate(s, index, f, res);
            }
        }
    }
    return cells;
}

void prepare(TSummaryStates& states) {
    states.RebuildSummaryStates();
    states.RebuildActiveDimIDs();
    states.BuildLinesInAdvance();
}

void finish(benchmark::State& state, int64_t rows, double before, int64_t cells) {
    const double peak = StatusMB("VmHWM:") - before;
    const double table = double(facts(rows).DataSize()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak;
    state.counters["facts_MB"] = table;
    state.counters["mem_x"] = (table + peak) / table;
    state.counters["cells"] = double(cells);
}

using Clock = std::chrono::steady_clock;

void BM_W2(benchmark::State& state, int64_t rows) {
    const TFactTable& table = facts(rows);
    int64_t cells = 0;
    double before = 0;
    for (auto _ : state) {
        before = StartPeak();
        TBenchGrid grid(table);
        TSummaryStates states(grid);
        prepare(states);
        cells = readAll(states, {stSum, stCount});
    }
    finish(state, rows, before, cells);
}

// The cold-start part of W2 alone: leaf totals and the lines built in advance, no reads.
void BM_W2Lines(benchmark::State& state, int64_t rows) {
    const TFactTable& table = facts(rows);
    double before = 0;
    for (auto _ : state) {
        before = StartPeak();
        TBenchGrid grid(table);
        TSummaryStates states(grid);
        auto t0 = Clock::now();
        states.RebuildSummaryStates();
        auto t1 = Clock::now();
        states.RebuildActiveDimIDs();
        auto t2 = Clock::now();
        states.BuildLine(0, {1, 1, 1});
        auto t3 = Clock::now();
        states.BuildLinesInAdvance();
        auto t4 = Clock::now();
        if (std::getenv("AGG_TIMES"))
            std::fprintf(stderr, "states %.1f active %.1f leaf+line %.1f advance %.1f ms\n",
                         std::chrono::duration<double, std::milli>(t1 - t0).count(),
                         std::chrono::duration<double, std::milli>(t2 - t1).count(),
                         std::chrono::duration<double, std::milli>(t3 - t2).count(),
                         std::chrono::duration<double, std::milli>(t4 - t3).count());
    }
    finish(state, rows, before, 0);
}

void BM_W3(benchmark::State& state, int64_t rows) {
    const TFactTable& table = facts(rows);
    int64_t cells = 0;
    double before = 0;
    for (auto _ : state) {
        before = StartPeak();
        TBenchGrid grid(table);
        TSummaryStates states(grid);
        prepare(states);
        cells = readAll(states, {stMedian, stStdDev});
    }
    finish(state, rows, before, cells);
}

// Manual time: only the change and the reads after it.
void BM_W5HideRegions(benchmark::State& state, int64_t rows) {
    const TFactTable& table = facts(rows);
    int64_t cells = 0;
    double before = 0;
    for (auto _ : state) {
        TBenchGrid grid(table);
        TSummaryStates states(grid);
        prepare(states);
        readAll(states, {stSum, stCount});
        before = StartPeak();
        const auto start = Clock::now();
        for (int32_t r = 1; r <= 20; r += 2)
            grid.Dims[kRegion]->Hide(r);
        states.RebuildRanges();
        states.BuildLinesInAdvance();
        cells = readAll(states, {stSum, stCount});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    finish(state, rows, before, cells);
}

void BM_W5MoveProduct(benchmark::State& state, int64_t rows) {
    const TFactTable& table = facts(rows);
    int64_t cells = 0;
    double before = 0;
    for (auto _ : state) {
        TBenchGrid grid(table);
        TSummaryStates states(grid);
        prepare(states);
        readAll(states, {stSum, stCount});
        before = StartPeak();
        const auto start = Clock::now();
        grid.Rows = {kRegion};
        grid.Cols = {kYear, kProduct};
        states.RebuildActiveDimIDs();
        states.BuildLinesInAdvance();
        cells = readAll(states, {stSum, stCount});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    finish(state, rows, before, cells);
}

// W3 after hiding half the regions, the value order of the summaries already built.
void BM_W5HideRegionsStatistics(benchmark::State& state, int64_t rows) {
    const TFactTable& table = facts(rows);
    int64_t cells = 0;
    double before = 0;
    for (auto _ : state) {
        TBenchGrid grid(table);
        TSummaryStates states(grid);
        prepare(states);
        readAll(states, {stMedian, stStdDev});
        before = StartPeak();
        const auto start = Clock::now();
        for (int32_t r = 1; r <= 20; r += 2)
            grid.Dims[kRegion]->Hide(r);
        states.RebuildRanges();
        states.BuildLinesInAdvance();
        cells = readAll(states, {stMedian, stStdDev});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    finish(state, rows, before, cells);
}

// A plain dense-array group-by (product x region x year, with every total) over the same records.
void BM_GroupBy(benchmark::State& state, int64_t rows) {
    const TFactTable& table = facts(rows);
    double before = 0;
    double check = 0;
    for (auto _ : state) {
        before = StartPeak();
        constexpr int P = 1001, R = 21, Y = 5; // the last index of each is the total
        std::vector<double> acc(size_t(P) * R * Y * 4, 0.0);
        const int64_t size = table.RecordSize();
        for (int64_t first = 0; first < table.Count(); first += TFactTable::kFactBlockRecords) {
            const uint8_t* p = table.RecordPtr(first);
            const int64_t n = std::min(TFactTable::kFactBlockRecords, table.Count() - first);
            for (int64_t i = 0; i < n; ++i, p += size) {
                int32_t d[kDims];
                double v[2];
                std::memcpy(d, p, sizeof d);
                std::memcpy(v, p + sizeof d, sizeof v);
                double* c =
                    &acc[(size_t(d[kProduct]) * R * Y + size_t(d[kRegion]) * Y + size_t(d[kYear])) *
                         4];
                c[0] += v[0];
                c[1] += 1;
                c[2] += v[1];
                c[3] += 1;
            }
        }
        // Totals: over years, then products, then regions.
        for (int p = 0; p < P; ++p)
            for (int r = 0; r < R; ++r)
                for (int y = 0; y < Y - 1; ++y)
                    for (int k = 0; k < 4; ++k)
                        acc[((size_t(p) * R + r) * Y + Y - 1) * 4 + k] +=
                            acc[((size_t(p) * R + r) * Y + y) * 4 + k];
        for (int p = 0; p < P - 1; ++p)
            for (int r = 0; r < R; ++r)
                for (int y = 0; y < Y; ++y)
                    for (int k = 0; k < 4; ++k)
                        acc[((size_t(P - 1) * R + r) * Y + y) * 4 + k] +=
                            acc[((size_t(p) * R + r) * Y + y) * 4 + k];
        for (int r = 0; r < R - 1; ++r)
            for (int y = 0; y < Y; ++y)
                for (int k = 0; k < 4; ++k)
                    acc[((size_t(P - 1) * R + R - 1) * Y + y) * 4 + k] +=
                        acc[((size_t(P - 1) * R + r) * Y + y) * 4 + k];
        check = acc[((size_t(P - 1) * R + R - 1) * Y + Y - 1) * 4 + 1];
        benchmark::DoNotOptimize(acc.data());
    }
    state.counters["peak_MB"] = StatusMB("VmHWM:") - before;
    state.counters["facts_MB"] = double(table.DataSize()) / (1024.0 * 1024.0);
    state.counters["count"] = check;
}

void registerAll() {
    for (int64_t rows : {int64_t(1000000), int64_t(10000000)}) {
        const std::string n = std::to_string(rows);
        benchmark::RegisterBenchmark(("W2/" + n).c_str(), BM_W2, rows)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("W2Lines/" + n).c_str(), BM_W2Lines, rows)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("W3/" + n).c_str(), BM_W3, rows)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("W5HideRegions/" + n).c_str(), BM_W5HideRegions, rows)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("W5MoveProduct/" + n).c_str(), BM_W5MoveProduct, rows)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("W5HideRegionsStatistics/" + n).c_str(),
                                     BM_W5HideRegionsStatistics, rows)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("GroupBy/" + n).c_str(), BM_GroupBy, rows)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    // --threads=N: the threads the engine's parallel parts may use (default: every core).
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0)
            SetWorkerThreadCount(std::atoi(argv[i] + 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
