// The arrays of a range-based dimension (the facts by value, each fact's sorted position and
// its insertion position) are what their definition gives, for every thread count: the sort is
// made in parts and its merges in pieces at once.

#include "engine/korvane.h"
#include "foundation/workerthreads.h"
#include "support/cubefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace kv;
using namespace kv::test;

namespace {

TEST(RangeOrder, TheSortedArraysFollowTheirDefinitionForEveryThreadCount) {
    // Many equal values (so the order among equals counts), and runs that are already sorted.
    std::vector<double> values;
    for (int i = 0; i < 30000; ++i)
        values.push_back(i % 5 == 0 ? static_cast<double>(i)
                                    : static_cast<double>((i * 7919) % 97) / 4);
    // By definition: ascending values, later facts first among equals; a fact's insertion
    // position is the number of earlier facts with a smaller value.
    std::vector<int32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return values[a] != values[b] ? values[a] < values[b] : a > b;
    });
    std::vector<double> sorted;
    for (int32_t f : order)
        sorted.push_back(values[static_cast<size_t>(f)]);
    std::vector<int32_t> smaller(values.size());
    std::vector<double> seen; // the earlier values, sorted
    for (size_t f = 0; f < values.size(); ++f) {
        const auto at = std::lower_bound(seen.begin(), seen.end(), values[f]);
        smaller[f] = static_cast<int32_t>(at - seen.begin());
        seen.insert(at, values[f]);
    }
    for (const int threads : {1, 2, 3, 15}) {
        SetWorkerThreadCount(threads);
        std::vector<std::vector<QVariant>> rows;
        for (double v : values)
            rows.push_back({v, 1.0});
        TTestTable facts("t", {{"X", ftFloat}, {"V", ftFloat}}, rows);
        TCustomKorvane cube;
        cube.SetDataSet(&facts);
        cube.BuildDimensionMap();
        cube.DefineFieldAsDimension("X", "X", dgRow, tmEqualDensity, 7);
        cube.DefineFieldAsSummary("V");
        cube.SetActive(true);
        const TDimension& dim = cube.Dimensions()[0];
        EXPECT_EQ(dim.FFTIndexes, order) << threads << " threads";
        EXPECT_EQ(dim.FDoubleArray, sorted) << threads << " threads";
        EXPECT_EQ(dim.FInvertFTIndexes, smaller) << threads << " threads";
    }
    SetWorkerThreadCount(0);
}

} // namespace
