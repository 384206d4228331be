// The aggregation engine's arithmetic: sums of decimal amounts that plain floating-point
// addition gets visibly wrong, and statistics of values whose powers leave the double range.

#include "support/aggregation_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <set>

namespace kv::test {
namespace {

uint64_t next(uint64_t& seed) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
}

__extension__ typedef __int128 TInt128;

// The correctly rounded sum of Values, from an exact fixed-point sum. Amounts of a cent or more
// are whole multiples of 2^-60, which keeps the conversion exact.
double exactSum(const std::vector<double>& values) {
    TInt128 acc = 0;
    for (double v : values) {
        const double scaled = std::ldexp(v, 60);
        EXPECT_EQ(scaled, std::trunc(scaled)) << v;
        acc += static_cast<TInt128>(scaled);
    }
    return std::ldexp(static_cast<double>(acc), -60);
}

double naiveSum(const std::vector<double>& values) {
    double s = 0;
    for (double v : values)
        s += v;
    return s;
}

// Region: 3 flat members. Product: groups P and Q of three leaves each (state members 1 P,
// 2 Q, 3..5 under P, 6..8 under Q; fact members 0..5 are the leaves), so that subtotals of
// products are rolled up from the leaf level and the totals from those. Sparse cases use two
// flat dimensions of 300 members instead, whose cells are hashed rather than dense, and put
// their facts on the first 20 members of each so that the cells hold several.
struct TSumCase {
    const char* Name;
    int Facts;
    // The amount of fact I in cents.
    std::function<int64_t(uint64_t& seed, int i)> Cents;
    // All facts in one leaf cell, else (but for sparse cases) each fact in its own cell as long
    // as there are cells left, and then in cells spread by the generator.
    bool OneCell = false;
    bool Sparse = false;
};

const TSumCase kSumCases[] = {
    {"ten dimes in one cell", 10, [](uint64_t&, int) { return int64_t(10); }, true},
    {"ten dimes in ten cells", 10, [](uint64_t&, int) { return int64_t(10); }},
    {"a thousand cents in one cell", 1000, [](uint64_t&, int) { return int64_t(1); }, true},
    {"sales amounts up to ten thousand", 3000,
     [](uint64_t& seed, int) { return int64_t(next(seed) % 1000000) + 1; }},
    {"large sales among small ones", 2000,
     [](uint64_t& seed, int i) {
         return i % 7 == 0 ? int64_t(next(seed) % 100000000000) : int64_t(next(seed) % 1000);
     }},
    {"sales and refunds", 2000,
     [](uint64_t& seed, int i) {
         const int64_t amount = int64_t(next(seed) % 10000000) + 1;
         return i % 3 == 0 ? -amount : amount;
     }},
    {"sparse sales amounts", 1500,
     [](uint64_t& seed, int) { return int64_t(next(seed) % 1000000) + 1; }, false, true},
};

class AggregationSums : public testing::TestWithParam<TSumCase> {
protected:
    // Builds the facts of the case in the given order of the generated rows.
    void make(const std::vector<int>& order) {
        const TSumCase& c = GetParam();
        const int products = c.Sparse ? 300 : 6;
        const int regions = c.Sparse ? 300 : 3;
        std::vector<int32_t> region(size_t(c.Facts)), product(size_t(c.Facts));
        std::vector<int64_t> cents(size_t(c.Facts));
        uint64_t seed = 31337;
        for (int i = 0; i < c.Facts; ++i) {
            cents[size_t(i)] = c.Cents(seed, i);
            if (c.OneCell) {
                region[size_t(i)] = 1;
                product[size_t(i)] = 2;
            } else if (!c.Sparse && i < regions * products) {
                region[size_t(i)] = i % regions;
                product[size_t(i)] = i / regions;
            } else {
                region[size_t(i)] = int32_t(next(seed) % uint64_t(c.Sparse ? 20 : regions));
                product[size_t(i)] = int32_t(next(seed) % uint64_t(c.Sparse ? 20 : products));
            }
        }
        facts = std::make_unique<TFactTable>(2, 1);
        for (int i : order) {
            const int64_t r = facts->NewRecord();
            facts->SetDim(r, 0, region[size_t(i)]);
            facts->SetDim(r, 1, product[size_t(i)]);
            facts->SetSum(r, 0, double(cents[size_t(i)]) / 100);
        }
        grid.Table = facts.get();
        grid.Dims[0] = TFakeDimState::Flat(0, regions);
        if (c.Sparse)
            grid.Dims[1] = TFakeDimState::Flat(1, products);
        else
            grid.Dims[1] = std::make_unique<TFakeDimState>(
                1, std::vector<int32_t>{-1, -1, -1, 1, 1, 1, 2, 2, 2},
                std::vector<int32_t>{3, 4, 5, 6, 7, 8});
        grid.Rows = {0};
        grid.Cols = {1};
        states = std::make_unique<TSummaryStates>(grid);
        states->RebuildSummaryStates();
        states->RebuildActiveDimIDs();
        if (c.Sparse) {
            ASSERT_GT(states->CubeCapacity(), 65536);
        }
        states->BuildLinesInAdvance();
    }

    // Every cell that holds a fact: per active dimension its member, an ancestor or the total.
    std::set<std::vector<int32_t>> cells() {
        const auto active = states->ActiveDimIDs();
        std::set<std::vector<int32_t>> all;
        for (int64_t f = 0; f < facts->Count(); ++f) {
            std::vector<std::vector<int32_t>> choices;
            for (int id : active) {
                const TFakeDimState& dim = grid.Dim(id);
                std::vector<int32_t> members{-1};
                for (int32_t m = dim.Conversion(facts->GetDim(f, id)); m >= 0;
                     m = dim.AggregationParent(m))
                    members.push_back(m);
                choices.push_back(members);
            }
            std::vector<std::vector<int32_t>> partial{{}};
            for (const auto& members : choices) {
                std::vector<std::vector<int32_t>> longer;
                for (const auto& p : partial)
                    for (int32_t m : members) {
                        longer.push_back(p);
                        longer.back().push_back(m);
                    }
                partial = std::move(longer);
            }
            all.insert(partial.begin(), partial.end());
        }
        return all;
    }

    bool inCell(int64_t f, const std::vector<int32_t>& index) {
        const auto& active = states->ActiveDimIDs();
        for (size_t i = 0; i < active.size(); ++i) {
            const TFakeDimState& dim = grid.Dim(active[i]);
            if (index[i] >= 0 &&
                !dim.IsAncestorOrSelf(index[i], dim.Conversion(facts->GetDim(f, active[i]))))
                return false;
        }
        return true;
    }

    // Checks sum and average of every cell; returns the number of cells whose plain sum in
    // fact order differs from the correctly rounded one.
    int check() {
        int hard = 0;
        for (const auto& index : cells()) {
            std::vector<double> values;
            for (int64_t f = 0; f < facts->Count(); ++f)
                if (inCell(f, index))
                    values.push_back(facts->GetSum(f, 0));
            const double exact = exactSum(values);
            hard += naiveSum(values) != exact;
            double sum = -1, average = -1;
            const std::string cell = testing::PrintToString(index);
            EXPECT_TRUE(states->GetAggregate(0, index, stSum, sum)) << cell;
            EXPECT_EQ(sum, exact) << cell << std::setprecision(17) << ": " << sum;
            EXPECT_TRUE(states->GetAggregate(0, index, stAverage, average)) << cell;
            EXPECT_EQ(average, exact / double(values.size()))
                << cell << std::setprecision(17) << ": " << average;
        }
        return hard;
    }

    std::unique_ptr<TFactTable> facts;
    TFakeGrid grid;
    std::unique_ptr<TSummaryStates> states;
};

TEST_P(AggregationSums, EveryTotalIsTheCorrectlyRoundedSumInAnyFactOrder) {
    const int n = GetParam().Facts;
    std::vector<int> forward(static_cast<size_t>(n)), backward, shuffled;
    for (int i = 0; i < n; ++i)
        forward[size_t(i)] = i;
    backward.assign(forward.rbegin(), forward.rend());
    shuffled = forward;
    uint64_t seed = 7;
    for (size_t i = shuffled.size(); i > 1; --i)
        std::swap(shuffled[i - 1], shuffled[next(seed) % i]);
    for (const auto* order : {&forward, &backward, &shuffled}) {
        SCOPED_TRACE(order == &forward ? "forward" : order == &backward ? "backward" : "shuffled");
        facts.reset();
        make(*order);
        // The case must be one that plain addition gets wrong somewhere.
        EXPECT_GT(check(), 0);
    }
}

void PrintTo(const TSumCase& c, std::ostream* os) {
    *os << c.Name;
}

std::string caseName(const char* text) {
    std::string name = text;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, AggregationSums, testing::ValuesIn(kSumCases),
                         [](const testing::TestParamInfo<TSumCase>& info) {
                             return caseName(info.param.Name);
                         });

// Statistics of one cell of a one-dimensional grid, computed either with the values in
// ascending order (the median is shown) or in fact order (user functions, no median shown; the
// median is then read last, which recomputes in value order).
class TStatisticsGrid {
public:
    // Values by fact member (state member = fact member + 1).
    TStatisticsGrid(const std::vector<std::vector<double>>& members, bool valueOrder) {
        facts = std::make_unique<TFactTable>(1, 1);
        size_t longest = 0;
        for (const auto& values : members)
            longest = std::max(longest, values.size());
        // Interleaved, so that a cell's values are not adjacent facts.
        for (size_t k = 0; k < longest; ++k)
            for (size_t m = 0; m < members.size(); ++m)
                if (k < members[m].size()) {
                    const int64_t r = facts->NewRecord();
                    facts->SetDim(r, 0, int32_t(m));
                    facts->SetSum(r, 0, members[m][k]);
                }
        grid.Table = facts.get();
        grid.Dims[0] = TFakeDimState::Flat(0, int(members.size()));
        grid.Rows = {0};
        states = std::make_unique<TSummaryStates>(grid);
        if (valueOrder) {
            grid.MedianShown = {0};
        } else {
            grid.CustomCount = 1;
            states->OnCalcAggregateFunction = [](TFunction, const std::vector<double>&, bool&,
                                                 double& value) { value = 1; };
        }
        states->RebuildSummaryStates();
        states->RebuildActiveDimIDs();
    }

    // The functions stSum .. stMedian of a cell, NaN where the cell reads as empty.
    std::array<double, stMedian + 1> read(int32_t member) {
        std::array<double, stMedian + 1> res;
        for (int f = 0; f <= stMedian; ++f) {
            double v = -1;
            res[size_t(f)] = states->GetAggregate(0, {member}, static_cast<TFunction>(f), v)
                                 ? v
                                 : std::numeric_limits<double>::quiet_NaN();
        }
        return res;
    }

    std::unique_ptr<TFactTable> facts;
    TFakeGrid grid;
    std::unique_ptr<TSummaryStates> states;
};

const char* const kFunctionNames[] = {"sum",      "count",    "average", "min",
                                      "max",      "variance", "std dev", "mean dev",
                                      "skewness", "kurtosis", "median"};

// Expected NaN: the cell reads as empty; infinity: not checked (no read gives infinity). Min,
// max, count and median are exact.
void expectStatistics(const std::array<double, stMedian + 1>& got,
                      const std::array<double, stMedian + 1>& expected) {
    for (int f = 0; f <= stMedian; ++f) {
        const double g = got[size_t(f)];
        const double e = expected[size_t(f)];
        if (std::isinf(e))
            continue;
        if (std::isnan(e)) {
            EXPECT_TRUE(std::isnan(g)) << kFunctionNames[f] << ": " << g << " instead of empty";
        } else if (f == stCount || f == stMin || f == stMax || f == stMedian) {
            EXPECT_EQ(g, e) << kFunctionNames[f];
        } else {
            EXPECT_NEAR(g, e, 1e-12 * std::max(1.0, std::fabs(e)))
                << kFunctionNames[f] << ": " << g << " instead of " << e;
        }
    }
}

constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUnchecked = kInf;

struct TStatisticsCase {
    const char* Name;
    std::vector<double> Values;
    // stSum .. stMedian.
    std::array<double, stMedian + 1> Expected;
};

// A NaN that is not the null marker.
const double kNaNValue = std::bit_cast<double>(0x7FF8000000000123ull);

const TStatisticsCase kStatisticsCases[] = {
    // Third and fourth powers of the deviations pass 1e308; the statistics do not.
    {"fourth powers beyond the double range",
     {1e80, -1e80, 3e80},
     {3e80, 3, 1e80, -1e80, 3e80, 4e160, 2e80, 4e80 / 3, 0, -7.0 / 3, 1e80}},
    // The variance itself passes the range; the standard deviation does not.
    {"variance beyond the double range",
     {1e200, -1e200},
     {0, 2, 0, -1e200, 1e200, kEmpty, std::sqrt(2.0) * 1e200, 1e200, 0, -2.75, 0}},
    // The running sum overflows, and with it the mean on which the moments are centred, which
    // is not looked at here; the count and the order statistics stand.
    {"a running sum beyond the double range",
     {1e308, 1e308, -1e308},
     {kUnchecked, 3, kUnchecked, -1e308, 1e308, kUnchecked, kUnchecked, kUnchecked, kUnchecked,
      kUnchecked, 1e308}},
    {"an infinite value",
     {-kInf, 1, 2, 4},
     {kEmpty, 4, kEmpty, kEmpty, 4, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, 1.5}},
    // Too many values for a plain selection of the median, and no range to divide.
    {"an infinite value among thousands",
     [] {
         std::vector<double> v{-kInf};
         for (int i = 5000; i >= 1; --i)
             v.push_back(i);
         return v;
     }(),
     {kEmpty, 5001, kEmpty, kEmpty, 5000, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, 2500}},
    // A NaN has no place in the order of the values.
    {"a NaN value",
     {2, kNaNValue, 1},
     {kEmpty, 3, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
};

void PrintTo(const TStatisticsCase& c, std::ostream* os) {
    *os << c.Name;
}

class AggregationStatisticsRange : public testing::TestWithParam<TStatisticsCase> {};

// Each statistic is empty only where its own value is not finite.
TEST_P(AggregationStatisticsRange, OnlyStatisticsWithoutAFiniteValueAreEmpty) {
    const TStatisticsCase& c = GetParam();
    // A second member with ordinary values, which must not be touched by the first.
    const std::vector<double> plain{1, 2, 3, 10};
    for (bool valueOrder : {true, false}) {
        SCOPED_TRACE(valueOrder ? "value order" : "fact order");
        TStatisticsGrid g({c.Values, plain}, valueOrder);
        expectStatistics(g.read(1), c.Expected);
        const double var = 50.0 / 3;
        expectStatistics(g.read(2), {16, 4, 4, 1, 10, var, std::sqrt(var), 3,
                                     45 / std::pow(var, 1.5), -1.7454, 2.5});
    }
}

INSTANTIATE_TEST_SUITE_P(All, AggregationStatisticsRange, testing::ValuesIn(kStatisticsCases),
                         [](const testing::TestParamInfo<TStatisticsCase>& info) {
                             return caseName(info.param.Name);
                         });

// Cells of many values (their medians found through histograms) at magnitudes where the
// fourth powers, or the variance, leave the double range: each statistic is the one of the
// unscaled values, scaled, and empty only where that is not finite.
TEST(AggregationStatisticsRange, LargeCellsAtLargeMagnitudes) {
    std::vector<std::vector<double>> base(2);
    uint64_t seed = 99;
    for (int i = 0; i < 1001; ++i)
        base[0].push_back(double(next(seed) % 1001) - 500);
    for (int i = 0; i < 800; ++i)
        base[1].push_back(double(next(seed) % 61) + (i % 5 == 0 ? 300 : 0));
    for (double scale : {1e80, 1e120, 1e200}) {
        SCOPED_TRACE(scale);
        std::vector<std::vector<double>> scaled = base;
        for (auto& values : scaled)
            for (double& v : values)
                v *= scale;
        std::vector<std::vector<double>> cells{base[0], base[1], base[0]};
        cells[2].insert(cells[2].end(), base[1].begin(), base[1].end());
        for (bool valueOrder : {true, false}) {
            SCOPED_TRACE(valueOrder ? "value order" : "fact order");
            TStatisticsGrid g(scaled, valueOrder);
            for (int32_t member : {1, 2, -1}) {
                TReferenceValues r;
                ASSERT_TRUE(ReferenceStatistics(cells[size_t(member < 0 ? 2 : member - 1)], {}, 0,
                                                true, r));
                std::array<double, stMedian + 1> expected{
                    r[stSum] * scale,     r[stCount],
                    r[stAverage] * scale, r[stMin] * scale,
                    r[stMax] * scale,     r[stVariance] * scale * scale,
                    r[stStdDev] * scale,  r[stMeanAbsDev] * scale,
                    r[stSkewness],        r[stKurtosis],
                    r[stMedian] * scale};
                for (double& e : expected)
                    if (!std::isfinite(e))
                        e = kEmpty;
                const auto got = g.read(member);
                for (int f = 0; f <= stMedian; ++f) {
                    const double e = expected[size_t(f)];
                    const double v = got[size_t(f)];
                    // Deviations are measured against the values' magnitude, shape
                    // statistics as they are.
                    const double unit = f == stSkewness || f == stKurtosis ? 1.0
                                        : f == stVariance                  ? scale * scale
                                                                           : scale;
                    if (std::isnan(e))
                        EXPECT_TRUE(std::isnan(v)) << kFunctionNames[f] << " " << member;
                    else
                        EXPECT_NEAR(v, e, 1e-9 * std::max(unit, std::fabs(e)))
                            << kFunctionNames[f] << " " << member;
                }
            }
        }
    }
}

} // namespace
} // namespace kv::test
