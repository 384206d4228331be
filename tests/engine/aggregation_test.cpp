// The aggregation engine against a reference that loops over all facts, for a table of layouts,
// and its edge cases.

#include "common/testtable.h"
#include "engine/korvane.h"
#include "engine/summarystates.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "support/aggregation_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace kv::test {
namespace {

// Dimensions of the test cube.
enum : int { kRegion, kProduct, kGrouped, kRange, kPage, kPage2, kDimCount };

// Product hierarchy, fact members: 0 A, 1 A1 (A), 2 A2 (A), 3 A2a (A2), 4 B, 5 B1 (B), 6 C.
// State members, deliberately not parent-first: 0 empty group, 1 A2a, 2 A, 3 A1, 4 A2, 5 B1,
// 6 B, 7 C.
enum : int32_t { kGroup0, kA2a, kA, kA1, kA2, kB1, kB, kC };

std::unique_ptr<TFakeDimState> productState() {
    return std::make_unique<TFakeDimState>(kProduct,
                                           std::vector<int32_t>{-1, kA2, -1, kA, kA, kB, -1, -1},
                                           std::vector<int32_t>{kA, kA1, kA2, kA2a, kB, kB1, kC});
}

// Grouped: fact members 0..5, a user group G holding fact members 1 and 3, fact member 5 outside
// the tree. State members: 0 empty group, 1 G, 2 copy of 1 (under G), 3 copy of 3 (under G),
// 4 member 0, 5 member 2, 6 member 4.
std::unique_ptr<TFakeDimState> groupedState() {
    return std::make_unique<TFakeDimState>(kGrouped, std::vector<int32_t>{-1, -1, 1, 1, -1, -1, -1},
                                           std::vector<int32_t>{4, 2, 5, 3, 6, -1});
}

uint64_t next(uint64_t& seed) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
}

// 400 facts; values are quarters so that every sum is exact in any order; summary 1 holds
// many equal values and some null markers.
std::unique_ptr<TFactTable> makeFacts(int count = 400) {
    auto table = std::make_unique<TFactTable>(kDimCount, 2);
    uint64_t seed = 12345;
    const int32_t products[] = {1, 3, 5, 6, 1, 3, 6, 0, 4};
    for (int i = 0; i < count; ++i) {
        const int64_t r = table->NewRecord();
        table->SetDim(r, kRegion, int32_t(next(seed) % 4));
        table->SetDim(r, kProduct, products[next(seed) % 9]);
        table->SetDim(r, kGrouped, int32_t(next(seed) % 6));
        table->SetDim(r, kRange, int32_t(next(seed) % 6));
        table->SetDim(r, kPage, int32_t(next(seed) % 3));
        table->SetDim(r, kPage2, int32_t(next(seed) % 2));
        table->SetSum(r, 0, (double(next(seed) % 801) - 400) / 4);
        table->SetSum(r, 1,
                      i % 37 == 5 ? std::bit_cast<double>(kNullMarkerBits)
                                  : double(next(seed) % 12) / 4);
    }
    return table;
}

// A cube built by the engine from 400 generated rows: Region (text) and the range-based
// dimensions Price (five ranges of equal density) and Weight (four ranges of equal range);
// summaries Amount and Qty, quarters again, Qty with many equal values and some nulls.
enum : int { kCubeRegion, kCubePrice, kCubeWeight };

struct TBuiltCube {
    std::unique_ptr<TTestTable> Source;
    TCustomKorvane Cube;
};

std::unique_ptr<TBuiltCube> buildRangeCube() {
    auto built = std::make_unique<TBuiltCube>();
    built->Source = std::make_unique<TTestTable>(
        QStringLiteral("sales"), std::vector<TTestTable::TColumn>{{"Region", ftWideString},
                                                                  {"Price", ftFloat},
                                                                  {"Weight", ftFloat},
                                                                  {"Amount", ftFloat},
                                                                  {"Qty", ftFloat}});
    uint64_t seed = 777;
    const char* regions[] = {"North", "South", "East", "West"};
    for (int i = 0; i < 400; ++i) {
        const QString region = QString::fromLatin1(regions[next(seed) % 4]);
        const double price = double(next(seed) % 10000) / 100;
        const double weight = double(next(seed) % 500) / 10;
        const double amount = (double(next(seed) % 801) - 400) / 4;
        const QVariant qty = i % 29 == 3 ? QVariant() : QVariant(double(next(seed) % 12) / 4);
        built->Source->AddRow({region, price, weight, amount, qty});
    }
    TCustomKorvane& cube = built->Cube;
    cube.SetDataSet(built->Source.get());
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("Region", dgRow);
    cube.DefineFieldAsDimension("Price", "Price", dgRow, tmEqualDensity, 5);
    cube.DefineFieldAsDimension("Weight", "Weight", dgCol, tmEqualRange, 4);
    cube.DefineFieldAsSummary("Amount");
    cube.DefineFieldAsSummary("Qty");
    cube.SetActive(true);
    return built;
}

void addDims(TFakeGrid& grid) {
    grid.Dims[kRegion] = TFakeDimState::Flat(kRegion, 4);
    grid.Dims[kProduct] = productState();
    grid.Dims[kGrouped] = groupedState();
    grid.Dims[kRange] = TFakeDimState::Flat(kRange, 6);
    grid.Dims[kPage] = TFakeDimState::Flat(kPage, 3);
    grid.Dims[kPage2] = TFakeDimState::Flat(kPage2, 2);
}

// Custom functions: the sum of squares, the first value handed over, the number of values.
void customFunctions(TFunction f, const std::vector<double>& values, bool&, double& value) {
    if (f == stCustom1)
        for (double v : values)
            value += v * v;
    else if (f == stCustom2)
        value = values.empty() ? -1 : values.front();
    else if (f == stCustom3)
        value = static_cast<double>(values.size());
}

bool close(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

struct TLayoutCase {
    const char* Name;
    std::vector<int> Rows, Cols, Pages;
    std::vector<std::pair<int, int32_t>> Hidden; // dimension, state member (with descendants)
    std::vector<std::pair<int, int32_t>> Shown;  // shown again afterwards
    bool BuiltCube = false; // the facts and dimensions of buildRangeCube (kCube... IDs)
};

const TLayoutCase kLayouts[] = {
    {"one flat row dimension", {kRegion}, {}, {}, {}, {}},
    {"one column dimension, hierarchical", {}, {kProduct}, {}, {}, {}},
    {"hierarchy by flat", {kProduct}, {kRegion}, {}, {}, {}},
    {"groups and a member outside the tree", {kGrouped, kRegion}, {kRange}, {}, {}, {}},
    {"hidden row members", {kRegion, kGrouped}, {kRange}, {}, {{kRegion, 2}, {kGrouped, 5}}, {}},
    {"hidden column members and a hidden group",
     {kRange},
     {kGrouped, kProduct},
     {},
     {{kProduct, kB}, {kGrouped, 1}},
     {}},
    {"hidden parent with a visible child",
     {kProduct},
     {kRange},
     {},
     {{kProduct, kA}},
     {{kProduct, kA1}}},
    {"page filters", {kRegion}, {kProduct}, {kPage, kPage2}, {{kPage, 1}}, {}},
    {"four dimensions with filters everywhere",
     {kProduct, kGrouped},
     {kRange, kRegion},
     {kPage, kPage2},
     {{kPage, 2}, {kRange, 3}, {kProduct, kA2a}, {kRegion, 4}},
     {}},
    {"four row dimensions", {kRegion, kProduct, kGrouped, kRange}, {}, {}, {}, {}},
    {"page filter that leaves nothing",
     {kRegion},
     {kGrouped},
     {kPage},
     {{kPage, 1}, {kPage, 2}, {kPage, 3}},
     {}},
    {"range dimensions of a built cube",
     {kCubePrice},
     {kCubeRegion, kCubeWeight},
     {},
     {{kCubeWeight, 2}},
     {},
     true},
    {"a range dimension of a built cube as a filter",
     {kCubeRegion},
     {kCubeWeight},
     {kCubePrice},
     {{kCubePrice, 1}, {kCubePrice, 4}},
     {},
     true},
};

class AggregationLayouts : public testing::TestWithParam<TLayoutCase> {
protected:
    void SetUp() override {
        const TLayoutCase& c = GetParam();
        if (c.BuiltCube) {
            cube = buildRangeCube();
            const TDimensions& dims = cube->Cube.Dimensions();
            ASSERT_EQ(dims.FindFieldName("Price"), kCubePrice);
            ASSERT_EQ(dims.FindFieldName("Weight"), kCubeWeight);
            ASSERT_TRUE(dims[kCubePrice].FRangeBased);
            ASSERT_TRUE(dims[kCubeWeight].FRangeBased);
            ASSERT_EQ(dims[kCubePrice].MemberCount(), 5);
            ASSERT_EQ(dims[kCubeWeight].MemberCount(), 4);
            grid.Table = &cube->Cube.FactTable();
            for (int d = 0; d < dims.Count(); ++d)
                grid.Dims[d] = TFakeDimState::Flat(d, dims[d].MemberCount());
        } else {
            facts = makeFacts();
            grid.Table = facts.get();
            addDims(grid);
        }
        grid.Rows = c.Rows;
        grid.Cols = c.Cols;
        grid.Pages = c.Pages;
        for (auto [dim, member] : c.Hidden)
            grid.Dim(dim).SetVisible(member, false);
        for (auto [dim, member] : c.Shown)
            grid.Dim(dim).SetVisible(member, true);
        grid.CustomCount = 3;
    }

    // Reads every cell of every summary; Functions in the order given. Returns the number of
    // cells with a value.
    int check(TSummaryStates& states, const std::vector<TFunction>& functions, bool valueOrder,
              bool skipOrderDependent) {
        const auto active = states.ActiveDimIDs();
        const auto indexes = AllSumIndexes(grid, active);
        // The reference of every cell and summary, computed once per value order.
        auto& refs = references[valueOrder];
        if (refs.empty())
            for (const auto& index : indexes)
                for (int s = 0; s < 2; ++s) {
                    TReference ref;
                    ref.Has = ReferenceCell(grid, active, index, s, customFunctions, valueOrder,
                                            ref.Values);
                    refs.push_back(ref);
                }
        int withValue = 0;
        for (TFunction f : functions) {
            size_t k = 0;
            for (const auto& index : indexes) {
                for (int s = 0; s < 2; ++s) {
                    const TReference& expected = refs[k++];
                    double res = -99;
                    const bool got = states.GetAggregate(s, index, f, res);
                    EXPECT_EQ(got, expected.Has) << "function " << int(f) << " summary " << s;
                    if (!got) {
                        EXPECT_EQ(res, 0);
                        continue;
                    }
                    ++withValue;
                    if (skipOrderDependent && f == stCustom2)
                        continue;
                    if (f <= stCount)
                        EXPECT_EQ(res, expected.Values[f])
                            << "function " << int(f) << " summary " << s;
                    else
                        EXPECT_TRUE(close(res, expected.Values[f]))
                            << "function " << int(f) << " summary " << s << ": " << res
                            << " != " << expected.Values[f];
                }
            }
        }
        return withValue;
    }

    struct TReference {
        bool Has = false;
        TReferenceValues Values{};
    };
    std::map<bool, std::vector<TReference>> references;
    std::unique_ptr<TFactTable> facts;
    std::unique_ptr<TBuiltCube> cube;
    TFakeGrid grid;
};

TEST_P(AggregationLayouts, EveryCellOfEveryFunctionEqualsTheReference) {
    const bool expectEmpty = std::string(GetParam().Name) == "page filter that leaves nothing";
    std::vector<TFunction> all;
    for (int f = 0; f < kFunctionCount; ++f)
        all.push_back(static_cast<TFunction>(f));

    // The median shown: statistics are computed in value order from the start.
    {
        grid.MedianShown = {0, 1};
        TSummaryStates states(grid);
        states.OnCalcAggregateFunction = customFunctions;
        states.RebuildSummaryStates();
        states.RebuildActiveDimIDs();
        states.BuildLinesInAdvance();
        const int cells = check(states, all, true, false);
        if (expectEmpty)
            EXPECT_EQ(cells, 0);
        else
            EXPECT_GT(cells, 0);
    }
    // The median not shown: statistics in fact order first, recomputed in value order when the
    // median is read; no lines in advance.
    {
        grid.MedianShown = {};
        TSummaryStates states(grid);
        states.OnCalcAggregateFunction = customFunctions;
        states.RebuildSummaryStates();
        states.RebuildActiveDimIDs();
        check(states, {stMin, stVariance, stKurtosis, stCustom1, stCustom3}, false, false);
        check(states, {stCustom2}, false, false);
        check(states, {stMedian, stMeanAbsDev}, true, false);
        check(states, {stCustom2}, true, false);
    }
}

void PrintTo(const TLayoutCase& c, std::ostream* os) {
    *os << c.Name;
}

INSTANTIATE_TEST_SUITE_P(All, AggregationLayouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<TLayoutCase>& info) {
                             std::string name = info.param.Name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A grid over one flat dimension and a small hand-made fact table.
class AggregationSmall : public testing::Test {
protected:
    void make(const std::vector<std::pair<int32_t, double>>& rows, int members = 3) {
        facts = std::make_unique<TFactTable>(1, 1);
        for (auto [member, value] : rows) {
            const int64_t r = facts->NewRecord();
            facts->SetDim(r, 0, member);
            facts->SetSum(r, 0, value);
        }
        grid.Table = facts.get();
        grid.Dims[0] = TFakeDimState::Flat(0, members);
        grid.Rows = {0};
        states = std::make_unique<TSummaryStates>(grid);
        states->RebuildSummaryStates();
        states->RebuildActiveDimIDs();
    }
    double value(int32_t member, TFunction f) {
        double res = -1;
        EXPECT_TRUE(states->GetAggregate(0, {member}, f, res)) << int(f);
        return res;
    }

    std::unique_ptr<TFactTable> facts;
    TFakeGrid grid;
    std::unique_ptr<TSummaryStates> states;
};

TEST_F(AggregationSmall, StatisticsOfOneCell) {
    // Member 0 of the fact table is state member 1.
    make({{0, 1}, {0, 2}, {0, 3}, {0, 10}, {1, 7}, {2, 5}, {2, 5}, {2, 5}});
    EXPECT_EQ(value(1, stSum), 16);
    EXPECT_EQ(value(1, stCount), 4);
    EXPECT_EQ(value(1, stAverage), 4);
    EXPECT_NEAR(value(1, stVariance), 50.0 / 3, 1e-12);
    EXPECT_NEAR(value(1, stStdDev), std::sqrt(50.0 / 3), 1e-12);
    EXPECT_EQ(value(1, stMin), 1);
    EXPECT_EQ(value(1, stMax), 10);
    EXPECT_EQ(value(1, stMedian), 2.5);
    EXPECT_NEAR(value(1, stMeanAbsDev), 3, 1e-12);
    EXPECT_NEAR(value(1, stSkewness), 0.66136, 1e-5);
    EXPECT_NEAR(value(1, stKurtosis), -1.7454, 1e-4);
    // One fact: no spread; the value is minimum, maximum and median.
    for (TFunction f : {stVariance, stStdDev, stSkewness, stKurtosis, stMeanAbsDev})
        EXPECT_EQ(value(2, f), 0) << int(f);
    for (TFunction f : {stMin, stMax, stMedian})
        EXPECT_EQ(value(2, f), 7) << int(f);
    // Equal values: no variance, hence no skewness or kurtosis.
    for (TFunction f : {stVariance, stSkewness, stKurtosis})
        EXPECT_EQ(value(3, f), 0) << int(f);
    // Without a handler, user functions read as 0 for cells with facts.
    EXPECT_EQ(value(1, stCustom1), 0);
    EXPECT_EQ(value(-1, stCount), 8);
    // The empty group and a function beyond the list.
    double res = -1;
    EXPECT_FALSE(states->GetAggregate(0, {0}, stSum, res));
    EXPECT_EQ(res, 0);
    EXPECT_TRUE(states->GetAggregate(0, {1}, static_cast<TFunction>(16), res));
    EXPECT_EQ(res, 0);
}

TEST_F(AggregationSmall, MalformedReadsAreEmptyAndNeverRaise) {
    make({{0, 1}, {1, 2}});
    double res = -1;
    EXPECT_FALSE(states->GetAggregate(0, {}, stSum, res));
    EXPECT_FALSE(states->GetAggregate(0, {1, 1}, stSum, res));
    EXPECT_FALSE(states->GetAggregate(0, {4}, stSum, res));
    EXPECT_FALSE(states->GetAggregate(0, {-2}, stSum, res));
    EXPECT_FALSE(states->GetAggregate(1, {1}, stSum, res));
    EXPECT_EQ(res, 0);
    // A user function that raises leaves the cell empty.
    grid.CustomCount = 1;
    states->OnCalcAggregateFunction = [](TFunction, const std::vector<double>&, bool&, double&) {
        throw Exception(QStringLiteral("boom"));
    };
    EXPECT_FALSE(states->GetAggregate(0, {1}, stCustom1, res));
    EXPECT_TRUE(states->GetAggregate(0, {1}, stSum, res));
    EXPECT_EQ(res, 1);
}

TEST_F(AggregationSmall, NullMarkerFactsAreSkippedOneByOne) {
    const double marker = std::bit_cast<double>(kNullMarkerBits);
    make({{0, 4}, {0, marker}, {0, 6}, {1, marker}});
    EXPECT_EQ(value(1, stSum), 10);
    EXPECT_EQ(value(1, stCount), 2);
    EXPECT_EQ(value(1, stMedian), 5);
    EXPECT_EQ(value(-1, stCount), 2);
    double res = -1;
    EXPECT_FALSE(states->GetAggregate(0, {2}, stSum, res));
    EXPECT_FALSE(states->GetAggregate(0, {2}, stMin, res));
}

TEST_F(AggregationSmall, VisibilityChangesTakeEffectAfterRebuildRanges) {
    make({{0, 1}, {1, 2}, {2, 4}});
    EXPECT_EQ(value(-1, stSum), 7);
    grid.Dim(0).SetVisible(2, false);
    states->RebuildRanges();
    EXPECT_EQ(value(-1, stSum), 5);
    EXPECT_EQ(value(-1, stMax), 4);
    double res = -1;
    EXPECT_FALSE(states->GetAggregate(0, {2}, stSum, res));
    EXPECT_FALSE(states->IsVisible({2}));
    EXPECT_TRUE(states->IsIndexSparse({2}));
    EXPECT_FALSE(states->IsIndexSparse({1}));
}

TEST_F(AggregationSmall, MedianAfterMinimumRecomputesInValueOrder) {
    make({{0, 9}, {0, 1}, {0, 5}, {0, 3}});
    grid.CustomCount = 1;
    states->OnCalcAggregateFunction = [](TFunction, const std::vector<double>& v, bool&,
                                         double& value) { value = v.front(); };
    EXPECT_EQ(value(1, stMin), 1);
    EXPECT_EQ(value(1, stCustom1), 9); // fact order
    EXPECT_EQ(value(1, stMedian), 4);
    EXPECT_EQ(value(1, stCustom1), 1); // value order
}

// Many members and few facts: leaf totals, lines and the leaf-cell look-up are hashed instead of
// dense. Checked on every cell that some fact falls into (with every combination of totals) and
// on cells next to them.
TEST(AggregationSparse, HashedCellsEqualTheReference) {
    auto facts = std::make_unique<TFactTable>(3, 2);
    uint64_t seed = 99;
    for (int i = 0; i < 300; ++i) {
        const int64_t r = facts->NewRecord();
        facts->SetDim(r, 0, int32_t(next(seed) % 60));
        facts->SetDim(r, 1, int32_t(next(seed) % 50));
        facts->SetDim(r, 2, int32_t(next(seed) % 40));
        facts->SetSum(r, 0, double(next(seed) % 100) / 4);
        facts->SetSum(r, 1, double(i % 7));
    }
    TFakeGrid grid;
    grid.Table = facts.get();
    grid.Dims[0] = TFakeDimState::Flat(0, 60);
    grid.Dims[1] = TFakeDimState::Flat(1, 50);
    grid.Dims[2] = TFakeDimState::Flat(2, 40);
    grid.Dim(1).SetVisible(7, false);
    grid.Rows = {0, 2};
    grid.Cols = {1};
    grid.MedianShown = {0};
    TSummaryStates states(grid);
    states.RebuildSummaryStates();
    states.RebuildActiveDimIDs();
    ASSERT_GT(states.CubeCapacity(), 65536);
    const auto active = states.ActiveDimIDs();
    std::vector<std::vector<int32_t>> indexes;
    for (int64_t f = 0; f < facts->Count(); f += 3)
        for (int combo = 0; combo < 8; ++combo) {
            std::vector<int32_t> index;
            for (size_t i = 0; i < active.size(); ++i) {
                const int32_t m = facts->GetDim(f, active[i]) + 1;
                index.push_back((combo >> i) & 1 ? -1 : (combo == 7 ? m % 5 : m));
            }
            indexes.push_back(index);
        }
    int withValue = 0;
    for (const auto& index : indexes)
        for (int s = 0; s < 2; ++s) {
            TReferenceValues expected;
            const bool has = ReferenceCell(grid, active, index, s, {}, true, expected);
            for (TFunction f : {stSum, stCount, stMin, stMedian, stStdDev, stKurtosis}) {
                double res = -1;
                ASSERT_EQ(states.GetAggregate(s, index, f, res), has) << int(f);
                if (!has)
                    continue;
                ++withValue;
                if (f <= stCount)
                    EXPECT_EQ(res, expected[f]);
                else
                    EXPECT_TRUE(close(res, expected[f])) << int(f) << ": " << res;
            }
        }
    EXPECT_GT(withValue, 500);
}

// Cells of thousands of values, whose medians the engine narrows down by histograms over the
// values' range: spread, repeated, clustered and skewed distributions, odd and even counts, cells
// of one leaf cell and of many, small cells, and enough values to be placed in several groups.
// Every cell is checked against the sorted values.
struct TDistribution {
    const char* Name;
    std::function<double(uint64_t& seed, int i)> Value;
};

class AggregationLargeCells : public testing::TestWithParam<TDistribution> {};

TEST_P(AggregationLargeCells, StatisticsEqualTheSortedValues) {
    // Dimension 0: 3 members; dimension 1: 60 members, the last with 40 facts only, so that its
    // cells stay small. 40001 facts.
    constexpr int kFacts = 40001;
    auto facts = std::make_unique<TFactTable>(2, 1);
    uint64_t seed = 4242;
    for (int i = 0; i < kFacts; ++i) {
        const int64_t r = facts->NewRecord();
        facts->SetDim(r, 0, int32_t(next(seed) % 3));
        facts->SetDim(r, 1, i % 1000 == 7 ? 59 : int32_t(next(seed) % 59));
        facts->SetSum(r, 0, GetParam().Value(seed, i));
    }
    TFakeGrid grid;
    grid.Table = facts.get();
    grid.Dims[0] = TFakeDimState::Flat(0, 3);
    grid.Dims[1] = TFakeDimState::Flat(1, 60);
    grid.Rows = {0};
    grid.Cols = {1};
    grid.MedianShown = {0};
    TSummaryStates states(grid);
    states.RebuildSummaryStates();
    states.RebuildActiveDimIDs();
    states.BuildLinesInAdvance();
    const auto& at = states.ActiveDimIndexes();

    // Reference values of every cell (state members: fact member + 1, or -1 for the total).
    std::map<std::pair<int32_t, int32_t>, std::vector<double>> cells;
    for (int64_t f = 0; f < facts->Count(); ++f) {
        const int32_t m0 = facts->GetDim(f, 0) + 1;
        const int32_t m1 = facts->GetDim(f, 1) + 1;
        for (auto key :
             {std::pair{m0, m1}, std::pair{m0, -1}, std::pair{-1, m1}, std::pair{-1, -1}})
            cells[key].push_back(facts->GetSum(f, 0));
    }
    int evenCells = 0;
    for (const auto& [key, values] : cells) {
        TReferenceValues expected;
        ASSERT_TRUE(ReferenceStatistics(values, {}, 0, true, expected));
        evenCells += values.size() % 2 == 0;
        std::vector<int32_t> index(2);
        index[size_t(at[0])] = key.first;
        index[size_t(at[1])] = key.second;
        for (TFunction f :
             {stMedian, stMin, stMax, stVariance, stMeanAbsDev, stSkewness, stKurtosis}) {
            double res = -1;
            ASSERT_TRUE(states.GetAggregate(0, index, f, res)) << int(f);
            if (f == stMedian || f == stMin || f == stMax)
                EXPECT_EQ(res, expected[f])
                    << "function " << int(f) << " cell " << key.first << ", " << key.second;
            else
                EXPECT_TRUE(close(res, expected[f]))
                    << "function " << int(f) << ": " << res << " != " << expected[f];
        }
    }
    EXPECT_GT(evenCells, 10);
    EXPECT_EQ(cells.size(), size_t(4 * 61));
}

const TDistribution kDistributions[] = {
    {"spread", [](uint64_t& seed, int) { return (double(next(seed) % 200001) - 100000) / 100; }},
    // Three values only: the median's bucket holds a third of a cell.
    {"repeated", [](uint64_t& seed, int) { return double(next(seed) % 3 + 1); }},
    // Most values equal, the others spread around them.
    {"clustered",
     [](uint64_t& seed, int i) { return i % 10 < 7 ? 5.0 : double(next(seed) % 1000) / 100; }},
    // Nearly all values within a millionth, a few a trillion away: the first histogram puts the
    // median among almost all values, and finer ones have to narrow them.
    {"skewed",
     [](uint64_t& seed, int i) {
         return i % 50 == 0 ? 1e12 + double(next(seed) % 1000)
                            : double(next(seed) % 1000000) * 1e-12;
     }},
    {"large magnitudes",
     [](uint64_t& seed, int) { return (double(next(seed) % 20001) - 10000) * 1e60; }},
};

void PrintTo(const TDistribution& d, std::ostream* os) {
    *os << d.Name;
}

INSTANTIATE_TEST_SUITE_P(All, AggregationLargeCells, testing::ValuesIn(kDistributions),
                         [](const testing::TestParamInfo<TDistribution>& info) {
                             std::string name = info.param.Name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A value that is not finite empties the statistics of the cells holding it that it leaves
// without a finite value (the moments; the minimum for -inf; all but the count for NaN), and
// nothing in other cells.
TEST(AggregationLargeCells, NonFiniteValuesEmptyOnlyTheirCells) {
    auto facts = std::make_unique<TFactTable>(1, 1);
    uint64_t seed = 5;
    for (int i = 0; i < 300; ++i) {
        const int64_t r = facts->NewRecord();
        const int32_t member = i % 3;
        facts->SetDim(r, 0, member);
        double v = double(next(seed) % 1000) / 8;
        if (i == 100)
            v = std::numeric_limits<double>::quiet_NaN();
        if (i == 200)
            v = -std::numeric_limits<double>::infinity();
        facts->SetSum(r, 0, v);
    }
    TFakeGrid grid;
    grid.Table = facts.get();
    grid.Dims[0] = TFakeDimState::Flat(0, 3);
    grid.Rows = {0};
    grid.MedianShown = {0};
    TSummaryStates states(grid);
    states.RebuildSummaryStates();
    states.RebuildActiveDimIDs();
    std::vector<double> finiteValues;
    for (int64_t f = 0; f < facts->Count(); ++f)
        if (facts->GetDim(f, 0) == 0)
            finiteValues.push_back(facts->GetSum(f, 0));
    TReferenceValues expected;
    ASSERT_TRUE(ReferenceStatistics(finiteValues, {}, 0, true, expected));
    for (TFunction f : {stMedian, stMin, stVariance, stKurtosis}) {
        double res = -1;
        EXPECT_TRUE(states.GetAggregate(0, {1}, f, res)) << int(f);
        EXPECT_TRUE(close(res, expected[f])) << int(f) << ": " << res;
        // Members 1 (NaN from fact 100) and 2 (-inf from fact 200), and the total; only the
        // median of member 2 has a value, -inf having its place in the order.
        for (int32_t member : {2, 3, -1})
            EXPECT_EQ(states.GetAggregate(0, {member}, f, res), f == stMedian && member == 3)
                << int(f) << " " << member;
    }
    double res = -1;
    EXPECT_TRUE(states.GetAggregate(0, {2}, stCount, res));
    EXPECT_EQ(res, 100);
    std::vector<double> withInfinity;
    for (int64_t f = 0; f < facts->Count(); ++f)
        if (facts->GetDim(f, 0) == 2)
            withInfinity.push_back(facts->GetSum(f, 0));
    std::sort(withInfinity.begin(), withInfinity.end());
    EXPECT_TRUE(states.GetAggregate(0, {3}, stMedian, res));
    EXPECT_EQ(res, (withInfinity[49] + withInfinity[50]) / 2);
}

TEST(AggregationLimits, TooManyDimensionsAreRefusedAndTheLayoutStays) {
    auto facts = std::make_unique<TFactTable>(33, 1);
    const int64_t r = facts->NewRecord();
    facts->SetSum(r, 0, 2);
    TFakeGrid grid;
    grid.Table = facts.get();
    for (int d = 0; d < 33; ++d) {
        grid.Dims[d] = TFakeDimState::Flat(d, 1);
        (d < 20 ? grid.Rows : grid.Cols).push_back(d);
    }
    grid.Cols.pop_back();
    TSummaryStates states(grid);
    states.RebuildSummaryStates();
    states.RebuildActiveDimIDs();
    ASSERT_EQ(states.ActiveDimCount(), 32);
    const auto before = states.ActiveDimIDs();
    double res;
    EXPECT_TRUE(states.GetAggregate(0, states.CreateSumIndex(), stSum, res));

    grid.Cols.push_back(32);
    try {
        states.RebuildActiveDimIDs();
        FAIL() << "33 active dimensions accepted";
    } catch (const ECubeError& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvecTooMuchDimensions));
    }
    EXPECT_THROW(states.CheckActiveDimensions(grid.Rows, grid.Cols), ECubeError);
    EXPECT_EQ(states.ActiveDimIDs(), before);
    EXPECT_TRUE(states.GetAggregate(0, states.CreateSumIndex(), stSum, res));
    EXPECT_EQ(res, 2);
}

TEST(AggregationLimits, CapacityAndLevelSignatureOverflowAreRefused) {
    auto facts = std::make_unique<TFactTable>(22, 1);
    facts->NewRecord();
    // Capacity: four dimensions of 2^18 members give more than 2^63 cells.
    {
        TFakeGrid grid;
        grid.Table = facts.get();
        for (int d = 0; d < 4; ++d) {
            grid.Dims[d] = std::make_unique<TFakeDimState>(
                d, std::vector<int32_t>((1 << 18) + 1, -1), std::vector<int32_t>{1});
            grid.Rows.push_back(d);
        }
        TSummaryStates states(grid);
        states.RebuildSummaryStates();
        try {
            states.RebuildActiveDimIDs();
            FAIL() << "capacity accepted";
        } catch (const ECubeError& e) {
            EXPECT_EQ(e.Message(), GetMessageText(kvecTooLargeActiveCapacity));
        }
        EXPECT_EQ(states.ActiveDimCount(), 0);
        grid.Rows.pop_back();
        states.RebuildActiveDimIDs();
        EXPECT_EQ(states.ActiveDimCount(), 3);
        EXPECT_EQ(states.CubeCapacity(),
                  int64_t((1 << 18) + 2) * ((1 << 18) + 2) * ((1 << 18) + 2));
    }
    // Signature: 21 dimensions of depth 2 need 3^21 > 2^32 level signatures; 20 fit.
    {
        TFakeGrid grid;
        grid.Table = facts.get();
        for (int d = 0; d < 21; ++d) {
            grid.Dims[d] = std::make_unique<TFakeDimState>(d, std::vector<int32_t>{-1, 0},
                                                           std::vector<int32_t>{1});
            grid.Rows.push_back(d);
        }
        TSummaryStates states(grid);
        states.RebuildSummaryStates();
        EXPECT_THROW(states.RebuildActiveDimIDs(), ECubeError);
        grid.Rows.pop_back();
        states.RebuildActiveDimIDs();
        EXPECT_EQ(states.ActiveDimCount(), 20);
        EXPECT_EQ(states.DimHierRange(0), 1162261467u); // 3^19
    }
}

TEST(AggregationLayout, ActiveDimensionsRangesAndLines) {
    auto facts = makeFacts(50);
    TFakeGrid grid;
    grid.Table = facts.get();
    addDims(grid);
    // Member counts: region 5, product 8, grouped 7, range 7.
    grid.Rows = {kRegion, kGrouped};
    grid.Cols = {kRange, kProduct};
    TSummaryStates states(grid);
    states.RebuildSummaryStates();
    states.RebuildActiveDimIDs();
    // Largest first; grouped (row) stays before range (column) with the same count.
    EXPECT_EQ(states.ActiveDimIDs(), (std::vector<int>{kProduct, kGrouped, kRange, kRegion}));
    EXPECT_EQ(states.ActiveDimIndexes(), (std::vector<int>{3, 0, 1, 2, -1, -1}));
    EXPECT_EQ(grid.Dim(kRegion).Range, 1);
    EXPECT_EQ(grid.Dim(kRange).Range, 6);
    EXPECT_EQ(grid.Dim(kGrouped).Range, 48);
    EXPECT_EQ(grid.Dim(kProduct).Range, 384);
    EXPECT_EQ(states.CubeCapacity(), 3456);
    // Depths: product 3, grouped 2, others 1.
    EXPECT_EQ(grid.Dim(kRegion).HierRange, 1u);
    EXPECT_EQ(grid.Dim(kRange).HierRange, 2u);
    EXPECT_EQ(grid.Dim(kGrouped).HierRange, 4u);
    EXPECT_EQ(grid.Dim(kProduct).HierRange, 12u);
    EXPECT_EQ(states.CellOffset({kA1, -1, 2, 0}), kA1 * 384 + 7 * 48 + 2 * 6);
    EXPECT_EQ(states.NewGlobalSumIndex({kA1, -1, 2, 0}),
              (std::vector<int32_t>{0, kA1, -1, 2, -1, -1}));

    states.BuildLinesInAdvance();
    // Every dimension at level 1; first row (grouped) with first column (range); each alone.
    ASSERT_EQ(states.LineCount(), 4);
    const int64_t allLevel1 = 12 + 4 + 2 + 1;
    EXPECT_EQ(states.LineID(0), allLevel1);
    // An unchanged layout keeps its lines; a pivot discards them.
    states.RebuildActiveDimIDs();
    EXPECT_EQ(states.LineCount(), 4);
    grid.Cols = {kRange};
    states.RebuildActiveDimIDs();
    EXPECT_EQ(states.LineCount(), 0);
    EXPECT_EQ(grid.Dim(kProduct).Range, 0);
    EXPECT_EQ(states.ActiveDimIDs(), (std::vector<int>{kGrouped, kRange, kRegion}));

    // Lines before expanding a grouped label into region, with range open at two levels (it has
    // one, so only level 1) and then totalled.
    states.BuildLinesForExpansion({1, -1, -1}, kRegion, {{kRange, 2}});
    EXPECT_EQ(states.LineCount(), 2);
    double res;
    EXPECT_TRUE(states.GetAggregate(0, {-1, -1, -1}, stCount, res));
    EXPECT_EQ(res, 50);
}

} // namespace
} // namespace kv::test
