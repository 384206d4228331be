// links: velmora_foundation
// Sorted Add and Find on the integer and Unicode string arrays, 1M items in random order.

#include "foundation/stringarrays.h"
#include "foundation/typedarrays.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <random>
#include <vector>

using namespace kv;

namespace {

// Length of both inputs and the item count reported per iteration, so the rates of adding, finding
// and sorting compare directly.
constexpr int kItems = 1000000;

// The static is filled on the first call and then shared. Callers fetch it before their timed
// loop, so generation is not measured, and the fixed seed repeats the same sequence in every run.
const std::vector<int32_t>& randomInts() {
    static const std::vector<int32_t> values = [] {
        std::mt19937 rng(42);
        std::vector<int32_t> v(kItems);
        // The generator yields unsigned 32-bit numbers, so the upper half turns negative in the
        // cast: 4294967295 becomes -1.
        for (int32_t& x : v)
            x = static_cast<int32_t>(rng());
        return v;
    }();
    return values;
}

const std::vector<QString>& randomStrings() {
    static const std::vector<QString> values = [] {
        std::mt19937 rng(42);
        std::vector<QString> v;
        v.reserve(kItems);
        // All strings share their first 15 characters and differ only in the digits that follow.
        for (int i = 0; i < kItems; ++i)
            v.push_back(QStringLiteral("Член измерения %1").arg(rng()));
        return v;
    }();
    return values;
}

void IntegerSortedAdd(benchmark::State& state) {
    const auto& values = randomInts();
    for (auto _ : state) {
        TIntegerArray a;
        // Set while the array is still empty, so the timed adds run in sorted mode from the first
        // item.
        a.SetSorted(true);
        for (int32_t v : values)
            a.Add(v);
        benchmark::DoNotOptimize(a.Count());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void IntegerFind(benchmark::State& state) {
    const auto& values = randomInts();
    TIntegerArray a;
    for (int32_t v : values)
        a.Add(v);
    // Switched on after the fill and before the loop, which leaves only lookups in the measured
    // time.
    a.SetSorted(true);
    for (auto _ : state) {
        int found = 0;
        // Looks up the values just added, in their random insertion order rather than ascending.
        for (int32_t v : values) {
            int index;
            found += a.Find(index, v) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void IntegerSort(benchmark::State& state) {
    const auto& values = randomInts();
    for (auto _ : state) {
        // Sorting changes the array in place, so each iteration needs a fresh unsorted one; its
        // filling is kept off the clock, though its destruction is timed.
        state.PauseTiming();
        TIntegerArray a;
        for (int32_t v : values)
            a.Add(v);
        state.ResumeTiming();
        a.Sort();
        benchmark::DoNotOptimize(a.QuickGetItem(0));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void WideStringSortedAdd(benchmark::State& state) {
    const auto& values = randomStrings();
    for (auto _ : state) {
        TWideStringArray a;
        a.SetSorted(true);
        for (const QString& v : values)
            a.Add(v);
        benchmark::DoNotOptimize(a.Count());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void WideStringFind(benchmark::State& state) {
    const auto& values = randomStrings();
    TWideStringArray a;
    for (const QString& v : values)
        a.Add(v);
    a.SetSorted(true);
    for (auto _ : state) {
        int found = 0;
        for (const QString& v : values) {
            int index;
            found += a.Find(index, v) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

} // namespace

// One pass is fixed here; the benchmarks without Iterations let the library choose how many to
// run.
BENCHMARK(IntegerSortedAdd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IntegerFind)->Unit(benchmark::kMillisecond);
BENCHMARK(IntegerSort)->Unit(benchmark::kMillisecond);
BENCHMARK(WideStringSortedAdd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WideStringFind)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
