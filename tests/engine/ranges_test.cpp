// Range-based dimensions: where the boundaries fall, what the captions claim, and how far the
// asked member count is followed.

#include "engine/korvane.h"
#include "foundation/messages.h"
#include "support/cubefixture.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

using namespace kv;
using namespace kv::test;

namespace {

// A cube over one range dimension X of Values (in row order) and a summary V.
struct RangeCube {
    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    RangeCube(const std::vector<double>& values, TTransformMethod method, int32_t memberCount) {
        std::vector<std::vector<QVariant>> rows;
        for (double v : values)
            rows.push_back({v, 1.0});
        facts = std::make_unique<TTestTable>(
            "t", std::vector<TTestTable::TColumn>{{"X", ftFloat}, {"V", ftFloat}}, rows);
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        cube.DefineFieldAsDimension("X", "X", dgRow, method, memberCount);
        cube.DefineFieldAsSummary("V");
        cube.SetActive(true);
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> list;
        for (const QString& c : kv::test::Captions(cube, 0))
            list.push_back(c.toStdString());
        return list;
    }
    std::vector<int32_t> Members() const {
        std::vector<int32_t> m;
        for (int64_t i = 0; i < cube.FactTable().Count(); ++i)
            m.push_back(cube.FactTable().GetDim(i, 0));
        return m;
    }
};

// The bounds a caption claims: "a <= X <= b" or "a < X <= b".
struct Claim {
    double Low = 0;
    bool LowIncluded = false;
    double High = 0;
    bool Holds(double x) const { return (LowIncluded ? x >= Low : x > Low) && x <= High; }
};

Claim claimOf(const QString& caption) {
    static const QRegularExpression form(QStringLiteral("^(\\S+) (<=|<) X <= (\\S+)$"));
    const QRegularExpressionMatch m = form.match(caption);
    EXPECT_TRUE(m.hasMatch()) << caption.toStdString();
    bool lowOk = false, highOk = false;
    Claim c;
    c.Low = QLocale().toDouble(m.captured(1), &lowOk);
    c.LowIncluded = m.captured(2) == QLatin1String("<=");
    c.High = QLocale().toDouble(m.captured(3), &highOk);
    EXPECT_TRUE(lowOk && highOk) << caption.toStdString();
    return c;
}

// The rule followed boundary by boundary, k = 0 .. M - 2, over the sorted values: the values
// at the cuts it leaves.
std::vector<double> referenceCuts(std::vector<double> v, int32_t m, TTransformMethod method) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    std::vector<size_t> cuts;
    const auto below = [](double a, double b) { return a - b < 0 && !(std::fabs(a - b) < 1e-100); };
    for (int64_t k = 0; k + 2 <= m; ++k) {
        size_t b;
        if (method == tmEqualRange) {
            const double target = v[0] + static_cast<double>(k + 1) * ((v[n - 1] - v[0]) / m);
            b = static_cast<size_t>(std::lower_bound(v.begin(), v.end(), target, below) -
                                    v.begin());
        } else {
            b = static_cast<size_t>(
                std::nearbyint(static_cast<double>(n) / m * static_cast<double>(k + 1)));
        }
        while (b + 1 < n && v[b + 1] == v[b])
            ++b;
        if (b + 1 >= n)
            break;
        if (cuts.empty() || b > cuts.back())
            cuts.push_back(b);
    }
    std::vector<double> cutValues;
    for (size_t c : cuts)
        cutValues.push_back(v[c]);
    return cutValues;
}

const char* methodName(TTransformMethod m) {
    return m == tmEqualRange ? "equal range" : "equal density";
}

} // namespace

// For every value list and member count, under both methods: every fact's value lies within
// the bounds its member's caption claims, no value is held by two members, and there are
// never more members than asked for or than there are distinct values.
TEST(RangeDimension, CaptionsHoldExactlyTheirFacts) {
    std::vector<double> flights; // a long run of one distance across where a boundary falls
    for (int i = 0; i < 40; ++i)
        flights.push_back(100 + i);
    for (int i = 0; i < 39; ++i)
        flights.push_back(267);
    for (int i = 0; i < 40; ++i)
        flights.push_back(430 + 2 * i);
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<int32_t> counts;
    };
    const Case cases[] = {
        {"a run across a boundary", flights, {2, 3, 4, 7, 50}},
        {"one value only", {7, 7, 7, 7, 7}, {2, 3, 10}},
        {"two values", {1, 2, 2, 1, 2, 1, 1, 2}, {2, 3, 8, 9}},
        {"a run at the start", {5, 5, 5, 5, 5, 5, 6, 7, 8, 9}, {2, 3, 4, 5}},
        {"a run at the end", {1, 2, 3, 9, 9, 9, 9, 9, 9, 9}, {2, 3, 4, 6}},
        {"runs everywhere",
         {1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4.5, 4.5, 4.5, 10},
         {2, 3, 4, 5, 6, 15}},
        {"negative and fractional values", {-2.5, -2.5, -1, 0, 0, 0, 0.25, 0.25, 3}, {2, 3, 4}},
        {"distinct values", {4, 9, 1, 10, 2, 6, 3, 8, 5, 7}, {2, 3, 5, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        std::vector<double> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        const auto distinct =
            static_cast<size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
        for (TTransformMethod method : {tmEqualDensity, tmEqualRange}) {
            for (int32_t count : c.counts) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", " << methodName(method) << ", " << count << " ranges");
                RangeCube r(c.values, method, count);
                const std::vector<std::string> captions = r.Captions();
                ASSERT_GE(captions.size(), 1u);
                EXPECT_LE(captions.size(), distinct);
                EXPECT_LE(captions.size(), static_cast<size_t>(count));
                const std::vector<int32_t> members = r.Members();
                std::map<double, int32_t> memberOfValue;
                for (size_t f = 0; f < members.size(); ++f) {
                    const double x = c.values[f];
                    ASSERT_GE(members[f], 0);
                    ASSERT_LT(static_cast<size_t>(members[f]), captions.size());
                    const std::string& caption = captions[static_cast<size_t>(members[f])];
                    EXPECT_TRUE(claimOf(QString::fromStdString(caption)).Holds(x))
                        << x << " in \"" << caption << "\"";
                    const auto [it, first] = memberOfValue.emplace(x, members[f]);
                    EXPECT_EQ(it->second, members[f]) << x << " is held by two members";
                }
            }
        }
    }
}

TEST(RangeDimension, BoundaryInsideARunMovesToItsEnd) {
    // Positions 0-3 hold 1, 2, 3, 4; positions 4-9 hold 5. Equal density with two ranges puts
    // the boundary at position 5, inside the run of 5: it moves to the run's end, the last
    // value, so no cut remains and one range holds everything. With three ranges the first
    // boundary (position 3, value 4) stays and the second (position 7) merges into the run's
    // end too.
    const std::vector<double> values{5, 1, 5, 2, 5, 3, 5, 4, 5, 5};
    struct Case {
        TTransformMethod method;
        int32_t count;
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {tmEqualDensity, 2, {"1 <= X <= 5"}},
        {tmEqualDensity, 3, {"1 <= X <= 4", "4 <= X <= 5"}},
        // Step 4/3: the targets 2.33 and 3.67 fall on 3 and 4, which have no run.
        {tmEqualRange, 3, {"1 <= X <= 3", "3 < X <= 4", "4 <= X <= 5"}},
        // Step 0.8: the targets 1.8, 2.6 and 3.4 fall on 2, 3 and 4; 4.2 falls on the run of
        // 5, whose end is the last value, so that boundary is dropped.
        {tmEqualRange, 5, {"1 <= X <= 2", "2 < X <= 3", "3 < X <= 4", "4 <= X <= 5"}},
    };
    for (const Case& c : cases) {
        RangeCube r(values, c.method, c.count);
        EXPECT_EQ(r.Captions(), c.captions) << methodName(c.method) << " " << c.count;
    }
    // The flights of one distance stay together with the shorter ones.
    std::vector<double> flights{100, 150, 200, 267, 267, 267, 267, 430, 500, 600};
    RangeCube r(flights, tmEqualDensity, 3); // positions 3 and 7: 267 and 430
    EXPECT_EQ(r.Captions(),
              std::vector<std::string>({"100 <= X <= 267", "267 < X <= 430", "430 <= X <= 600"}));
    EXPECT_EQ(r.Members(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 1, 2, 2}));
}

// The cuts of a built dimension are those of the rule followed boundary by boundary, for
// member counts from 2 to well past the number of values: the search that skips boundaries
// adding nothing skips no boundary that counts.
TEST(RangeDimension, SkippingBoundariesMatchesFollowingEachOne) {
    std::vector<std::vector<double>> lists;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int spread : {3, 10, 1000}) {
        std::vector<double> l;
        for (int i = 0; i < 23; ++i)
            l.push_back(static_cast<double>(next() % spread) / 4);
        lists.push_back(l);
    }
    lists.push_back({0, 1e-9, 1, 1, 2}); // one tiny gap: equal range needs a huge count for it
    std::vector<int32_t> counts;
    for (int32_t m = 2; m <= 80; ++m)
        counts.push_back(m);
    for (int32_t m : {1000, 65536, 1000003})
        counts.push_back(m);
    for (const std::vector<double>& values : lists) {
        for (TTransformMethod method : {tmEqualDensity, tmEqualRange}) {
            RangeCube r(values, method, 2);
            for (int32_t m : counts) {
                SCOPED_TRACE(::testing::Message() << methodName(method) << ", " << m << " ranges");
                ASSERT_TRUE(r.cube.ChangeRangeBasedDimension(0, m, method) || m == 2);
                const std::vector<double> cutValues = referenceCuts(values, m, method);
                // A value's member is the number of cuts at smaller values.
                const std::vector<int32_t> members = r.Members();
                for (size_t f = 0; f < values.size(); ++f) {
                    const auto expected = std::count_if(cutValues.begin(), cutValues.end(),
                                                        [&](double c) { return c < values[f]; });
                    ASSERT_EQ(members[f], expected) << "value " << values[f];
                }
                EXPECT_EQ(r.cube.Dimensions()[0].MemberCount(),
                          static_cast<int32_t>(cutValues.size()) + 1);
            }
        }
    }
}

TEST(RangeDimension, HugeMemberCountIsBoundByTheValues) {
    // More ranges than values cannot be made: each value at most gets a range of its own. The
    // count is never used to size anything, so this takes no time and no memory.
    RangeCube density({3, 1, 2}, tmEqualDensity, INT32_MAX);
    EXPECT_EQ(density.Captions(),
              std::vector<std::string>({"1 <= X <= 1", "1 < X <= 2", "2 <= X <= 3"}));
    EXPECT_EQ(density.Members(), (std::vector<int32_t>{2, 0, 1}));
    // Equal range takes the first value not below each target into the range below it, so
    // the lowest value never stands alone.
    RangeCube range({3, 1, 2}, tmEqualRange, INT32_MAX);
    EXPECT_EQ(range.Captions(), std::vector<std::string>({"1 <= X <= 2", "2 <= X <= 3"}));
    EXPECT_EQ(range.Members(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_TRUE(range.cube.ChangeRangeBasedDimension(0, INT32_MAX - 1, tmEqualDensity));
    EXPECT_EQ(range.cube.Dimensions()[0].MemberCount(), 3);
}
