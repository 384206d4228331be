// The leaf scan on several threads: every cell reads the same bits whatever the thread count
// and however the facts are cut into chunks, and sums stay the correctly rounded ones.

#include "support/aggregation_fixture.h"

#include "foundation/workerthreads.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>

namespace kv::test {
namespace {

uint64_t next(uint64_t& seed) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
}

// Puts the thread count back whatever a test does.
struct TThreadCount {
    explicit TThreadCount(int n) { SetWorkerThreadCount(n); }
    ~TThreadCount() { SetWorkerThreadCount(0); }
};

// Region: 4 groups of 5 leaves (state members 1..4 the groups, 5..24 the leaves; fact members
// 0..19), the leaf of fact member 3 hidden. Product (400) and year (4) flat; a page dimension
// of 3 members with the second hidden. Dense cells, several facts a cell, in many ranges of
// cells. Sparse: two flat dimensions of 700 members, hashed cells, most facts on the first 20
// members of each.
// Summary 0: amounts in cents; summary 1: values of either sign spread over 300 binary orders of
// magnitude, with a few null markers: the error terms of their compensated sums cannot hold
// every rounding error exactly, so their bits depend on the order of the additions (taking a
// range's chunks in reverse order changes dozens of them).
struct TFixture {
    TFixture(bool sparse, int facts) : Sparse(sparse) {
        const int dims = sparse ? 3 : 4;
        Facts = std::make_unique<TFactTable>(dims, 2);
        uint64_t seed = 4242;
        for (int i = 0; i < facts; ++i) {
            const int64_t r = Facts->NewRecord();
            if (sparse) {
                for (int d = 0; d < 2; ++d)
                    Facts->SetDim(
                        r, d, int32_t(next(seed) % 10 < 7 ? next(seed) % 20 : next(seed) % 700));
                Facts->SetDim(r, 2, int32_t(next(seed) % 3));
            } else {
                Facts->SetDim(r, 0, int32_t(next(seed) % 20));
                Facts->SetDim(r, 1, int32_t(next(seed) % 400));
                Facts->SetDim(r, 2, int32_t(next(seed) % 4));
                Facts->SetDim(r, 3, int32_t(next(seed) % 3));
            }
            Facts->SetSum(r, 0, double(int64_t(next(seed) % 2000000) - 500000) / 100);
            double wild = std::ldexp(double(next(seed) % 1000000 + 1), int(next(seed) % 300) - 150);
            if (next(seed) % 2)
                wild = -wild;
            if (next(seed) % 97 == 0)
                wild = std::bit_cast<double>(kNullMarkerBits);
            Facts->SetSum(r, 1, wild);
        }
        Grid.Table = Facts.get();
        if (sparse) {
            Grid.Dims[0] = TFakeDimState::Flat(0, 700);
            Grid.Dims[1] = TFakeDimState::Flat(1, 700);
            Grid.Dims[2] = TFakeDimState::Flat(2, 3);
            Grid.Rows = {0};
            Grid.Cols = {1};
            Grid.Pages = {2};
        } else {
            std::vector<int32_t> parents{-1, -1, -1, -1, -1};
            std::vector<int32_t> conversion;
            for (int32_t f = 0; f < 20; ++f) {
                parents.push_back(1 + f / 5);
                conversion.push_back(5 + f);
            }
            Grid.Dims[0] = std::make_unique<TFakeDimState>(0, parents, conversion);
            Grid.Dims[0]->SetVisible(8, false);
            Grid.Dims[1] = TFakeDimState::Flat(1, 400);
            Grid.Dims[2] = TFakeDimState::Flat(2, 4);
            Grid.Dims[3] = TFakeDimState::Flat(3, 3);
            Grid.Rows = {0, 1};
            Grid.Cols = {2};
            Grid.Pages = {3};
        }
        Grid.Dims[Sparse ? 2 : 3]->SetVisible(2, false);
        Grid.MedianShown = {0, 1};
    }

    // The bits of every cell's value under every tested function of both summaries (a cell
    // without a value as a marker of its own), read from a fresh engine, and of its totals.
    std::vector<uint64_t> read(int threads, int64_t chunk) {
        TThreadCount count(threads);
        TSummaryStates states(Grid);
        states.SetScanChunkFacts(chunk);
        states.RebuildSummaryStates();
        states.RebuildActiveDimIDs();
        states.BuildLinesInAdvance();
        const std::vector<int>& active = states.ActiveDimIDs();
        std::vector<int32_t> index(active.size(), -1);
        std::vector<uint64_t> bits;
        // Every total, and the cells of the first members (sparse: where the facts are many)
        // or every seventh product.
        const auto members = [&](size_t i) {
            std::vector<int32_t> list{-1};
            const int32_t n = Grid.Dim(active[i]).AggregationMemberCount();
            const int32_t step = !Sparse && n > 100 ? 23 : 1;
            for (int32_t m = 0; m < (Sparse ? 13 : n); m += step)
                list.push_back(m);
            return list;
        };
        const TFunction functions[] = {stSum,      stCount,  stAverage, stMin,     stMax,
                                       stVariance, stStdDev, stMedian,  stSkewness};
        std::function<void(size_t)> walk = [&](size_t i) {
            if (i == active.size()) {
                for (int s = 0; s < 2; ++s)
                    for (TFunction f : functions) {
                        double v = 0;
                        bits.push_back(states.GetAggregate(s, index, f, v)
                                           ? std::bit_cast<uint64_t>(v)
                                           : 0xDEADull);
                    }
                return;
            }
            for (int32_t m : members(i)) {
                index[i] = m;
                walk(i + 1);
            }
            index[i] = -1;
        };
        walk(0);
        // And what the cells read does not show: the error terms of the compensated sums, which
        // depend on the order of the additions, of the leaf totals and of every line.
        for (int s = 0; s < 2; ++s) {
            const TSummaryState& state = states[s];
            std::vector<const TTotals*> all{state.FactTotals()};
            for (int l = 0; l < states.LineCount(); ++l)
                all.push_back(state.LineTotals(l));
            for (const TTotals* totals : all) {
                bits.push_back(totals ? uint64_t(totals->MemberCount()) : 0xDEADull);
                for (int64_t c = 0; totals && c < totals->MemberCount(); ++c) {
                    bits.push_back(std::bit_cast<uint64_t>(totals->Sum(c)));
                    bits.push_back(std::bit_cast<uint64_t>(totals->Err(c)));
                    bits.push_back(uint64_t(totals->CellCount(c)));
                }
            }
        }
        return bits;
    }

    bool Sparse;
    std::unique_ptr<TFactTable> Facts;
    TFakeGrid Grid;
};

class AggregationParallel : public testing::TestWithParam<bool> {};

TEST_P(AggregationParallel, EveryThreadCountAndChunkSizeReadsTheSameBits) {
    TFixture fixture(GetParam(), 100000);
    const std::vector<uint64_t> one = fixture.read(1, 0);
    size_t values = 0;
    for (uint64_t b : one)
        values += b != 0xDEADull;
    // Most cells have values: the comparison below is not one of empty cells.
    ASSERT_GT(values, one.size() / 2);
    // Thread counts, and chunks of the default size, of 1000 facts (100 chunks) or of an odd
    // size.
    const std::pair<int, int64_t> runs[] = {{1, 1000}, {2, 0},    {2, 1000}, {3, 0},
                                            {3, 1000}, {3, 4099}, {15, 0},   {15, 1000}};
    for (const auto& [threads, chunk] : runs) {
        const std::vector<uint64_t> other = fixture.read(threads, chunk);
        ASSERT_EQ(other.size(), one.size());
        size_t differ = 0;
        for (size_t k = 0; k < one.size(); ++k)
            differ += other[k] != one[k];
        EXPECT_EQ(differ, 0u) << threads << " threads, chunks of " << chunk << " facts";
    }
}

// The grand total of the amounts, on many threads and many chunks, is the exact sum of the
// cents that count (the hidden region leaf and page member left out) correctly rounded.
TEST_P(AggregationParallel, GrandTotalIsTheCorrectlyRoundedSumOnManyThreads) {
    TFixture fixture(GetParam(), 200000);
    // Exact: the amounts are whole multiples of 2^-60.
    __extension__ __int128 acc = 0;
    const int pageDim = GetParam() ? 2 : 3;
    for (int64_t f = 0; f < fixture.Facts->Count(); ++f) {
        if (fixture.Facts->GetDim(f, pageDim) == 1)
            continue;
        if (!GetParam() && fixture.Facts->GetDim(f, 0) == 3)
            continue;
        acc += static_cast<__int128>(std::ldexp(fixture.Facts->GetSum(f, 0), 60));
    }
    const double exact = std::ldexp(static_cast<double>(acc), -60);
    TThreadCount count(15);
    TSummaryStates states(fixture.Grid);
    states.SetScanChunkFacts(777);
    states.RebuildSummaryStates();
    states.RebuildActiveDimIDs();
    double sum = 0;
    ASSERT_TRUE(states.GetAggregate(0, states.CreateSumIndex(), stSum, sum));
    EXPECT_EQ(sum, exact) << std::setprecision(17) << sum << " vs " << exact;
}

INSTANTIATE_TEST_SUITE_P(Cells, AggregationParallel, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Hashed") : std::string("Dense");
                         });

} // namespace
} // namespace kv::test
