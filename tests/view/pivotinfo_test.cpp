/*
 * Checks how a grid bound to a cube sorts dimensions into rows, columns and pages, and what
 * happens at its limits. SetAreas takes three lists of dimension ids; rows and columns become
 * active, ordered by member count, and each active dimension gets a Range and a HierRange, the
 * place values by which cells and level vectors are numbered. Too many dimensions or too large a
 * product throws an ECubeError, and the tests then look at what the grid still holds. Wide cubes
 * come from TWideGrid; the last tests use the shared sales cube.
 */
#include "support/viewfixture.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace kv;
using namespace kv::test;

namespace {

using Ids = std::vector<int>;

// A cube over integer columns D0 .. Dn-1 (Values[r][d] is row r's member of dimension d) in
// area Area, and a grid bound to it.
struct TWideGrid {
    // Expects at least one row, all as long as the first. The grid is left unbound: each test
    // calls SetCube itself, and one expects that call to fail. With pages as the default area
    // nothing is active at first, so even 33 dimensions can be bound.
    TWideGrid(const std::vector<std::vector<int>>& values, TDimGroup area = dgPage) {
        const size_t n = values.front().size();
        std::vector<TTestTable::TColumn> columns;
        for (size_t d = 0; d < n; ++d)
            columns.push_back({QString("D%1").arg(d), ftInteger});
        columns.push_back({"V", ftFloat});
        facts = Table(columns, {});
        for (const auto& row : values) {
            std::vector<QVariant> r(row.begin(), row.end());
            r.push_back(1.0);
            facts->AddRow(r);
        }
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            for (size_t d = 0; d < n; ++d)
                c.DefineFieldAsDimension(QString("D%1").arg(d), area);
            c.DefineFieldAsSummary("V");
        });
    }
    // Ids 0 .. n-1.
    static Ids first(int n) {
        Ids v(static_cast<size_t>(n));
        std::iota(v.begin(), v.end(), 0);
        return v;
    }
    // Reads the count from the states, so the grid must be bound first. With from equal to the
    // count the list is empty.
    Ids rest(int from) const {
        Ids v;
        for (int d = from; d < grid.DimensionStates().Count(); ++d)
            v.push_back(d);
        return v;
    }

    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    TGridInfo grid;
};

// Rows 0..3 with member r in every one of N dimensions: 4 members and group 0 each.
std::vector<std::vector<int>> square(int n) {
    std::vector<std::vector<int>> rows;
    for (int r = 0; r < 4; ++r)
        rows.push_back(std::vector<int>(static_cast<size_t>(n), r));
    return rows;
}

// Gives the message of the ECubeError thrown by fn, or an empty text if nothing is thrown; other
// exceptions pass through and fail the test.
template <class Fn> QString messageOf(Fn fn) {
    try {
        fn();
    } catch (const ECubeError& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(GridInfo, ActiveDimensionsOrderedByMemberCount) {
    // Member counts with group 0: A 3, B 6, C 6, D 4.
    TWideGrid w({{1, 1, 1, 1}, {1, 2, 2, 2}, {2, 3, 3, 3}, {2, 4, 4, 1}, {1, 5, 5, 2}});
    w.grid.SetCube(&w.cube);
    TEventRecorder recorder;
    w.grid.AddLinkedControl(&recorder);
    recorder.Events.clear();
    w.grid.SetAreas({0, 1}, {2, 3}, {});
    EXPECT_EQ(recorder.Events, std::vector<uint32_t>{gePivot});
    // B before C: equal counts keep rows before columns.
    EXPECT_EQ(w.grid.ActiveDimIDs(), (Ids{1, 2, 3, 0}));
    // The inverse of ActiveDimIDs: dimension 0 stands at position 3, dimension 1 at 0.
    EXPECT_EQ(w.grid.ActiveDimIndexes(), (Ids{3, 0, 1, 2}));
    // Each range is the product of the radixes (member count + 1) of the dimensions after it: A 1,
    // D 4, C 4 * 5 = 20, B 20 * 7 = 140. HierRange does the same with level count + 1, here 2 each
    // time. The capacity is B's range times its own radix, 140 * 7.
    const struct {
        int dim;
        int64_t range;
        uint32_t hierRange;
    } expected[] = {{0, 1, 1}, {3, 4, 2}, {2, 20, 4}, {1, 140, 8}};
    for (const auto& e : expected) {
        EXPECT_EQ(w.grid.DimensionStates()[e.dim].Range(), e.range) << e.dim;
        EXPECT_EQ(w.grid.DimensionStates()[e.dim].HierRange(), e.hierRange) << e.dim;
    }
    EXPECT_EQ(w.grid.CubeCapacity(), 980);
    EXPECT_EQ(w.grid.RowDimIDs(), (Ids{0, 1}));
    EXPECT_EQ(w.grid.DimensionStates()[3].DimGroup(), dgCol);

    // Pages are never active; a dimension in no list has no area.
    w.grid.SetAreas({3}, {}, {0});
    EXPECT_EQ(w.grid.ActiveDimIDs(), (Ids{3}));
    EXPECT_EQ(w.grid.DimensionStates()[1].DimGroup(), dgNone);
    EXPECT_EQ(w.grid.DimensionStates()[1].Range(), 0);
    EXPECT_EQ(w.grid.AggregationAreaDimIDs(dgPage), (Ids{0}));

    // Malformed lists change nothing.
    EXPECT_THROW(w.grid.SetAreas({0, 0}, {}, {}), EArrayError);
    EXPECT_THROW(w.grid.SetAreas({9}, {}, {}), EArrayError);
    EXPECT_EQ(w.grid.RowDimIDs(), (Ids{3}));
    // The recorder is destroyed before the grid, so it must be unlinked first.
    w.grid.RemoveLinkedControl(&recorder);
}

TEST(GridInfo, LayoutsBeyondTheLimitsAreRefusedAndTheCubeStays) {
    // 33 dimensions of 4 members (radix 6 with group 0): 24 fit, 25 overflow the capacity,
    // 33 exceed the count.
    TWideGrid w(square(33));
    w.grid.SetCube(&w.cube);
    w.grid.SetAreas(TWideGrid::first(24), {}, w.rest(24));
    ASSERT_EQ(w.grid.ActiveDimIDs().size(), 24u);
    const Ids active = w.grid.ActiveDimIDs();
    const struct {
        int rows;
        const MessageKey& message;
    } cases[] = {{25, kvecTooLargeActiveCapacity}, {33, kvecTooMuchDimensions}};
    // 33 dimensions would overflow the capacity too, so the expected message also shows that the
    // count is tested first. After each refusal the layout of 24 must be intact.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(messageOf([&] { w.grid.SetAreas(TWideGrid::first(c.rows), {}, w.rest(c.rows)); }),
                  GetMessageText(c.message));
        EXPECT_TRUE(w.cube.Active());
        EXPECT_TRUE(w.grid.Active());
        EXPECT_EQ(w.grid.RowDimIDs(), TWideGrid::first(24));
        EXPECT_EQ(w.grid.ActiveDimIDs(), active);
        EXPECT_EQ(w.grid.DimensionStates()[24].DimGroup(), dgPage);
    }

    // Groups can push an accepted layout over the capacity: nothing stays active (no cell is
    // addressed with stale ranges) until the members fit again.
    TDimensionState& d0 = w.grid.DimensionStates()[0];
    // Six empty groups raise D0 from 5 members to 11, radix 12: 12 * 6^23 is about 9.48e18, above
    // 2^63. Adding them is expected to succeed; the move into a group is what reports the
    // overflow.
    for (int i = 1; i <= 6; ++i)
        d0.AddGroup(QString("G%1").arg(i));
    EXPECT_EQ(messageOf([&] { d0.MoveToGroup(0, 1); }), GetMessageText(kvecTooLargeActiveCapacity));
    EXPECT_TRUE(w.grid.ActiveDimIDs().empty());
    EXPECT_EQ(d0.Range(), 0);
    EXPECT_EQ(w.grid.ChangeCount(), 0);
    // Back to radix 11, about 8.69e18, which fits, so the active order and the ranges return.
    d0.DeleteGroup(6);
    EXPECT_EQ(w.grid.ActiveDimIDs().size(), 24u);
    EXPECT_NE(d0.Range(), 0);
}

TEST(GridInfo, LevelSignaturesMustFitIn32Bits) {
    // 21 hierarchies of two levels: 3^21 level vectors do not fit in 32 bits, 3^20 do.
    const int n = 21;
    auto cities = MakeCityTable();
    std::vector<TTestTable::TColumn> columns;
    for (int d = 0; d < n; ++d)
        columns.push_back({QString("C%1").arg(d), ftWideString});
    columns.push_back({"V", ftFloat});
    auto facts = Table(columns, {});
    for (const char* city : {"a", "b", "c"}) {
        std::vector<QVariant> row(static_cast<size_t>(n), QString(city));
        row.push_back(1.0);
        facts->AddRow(row);
    }
    TCustomKorvane cube;
    BuildCube(cube, *facts, [&](TCustomKorvane& c) {
        for (int d = 0; d < n; ++d)
            c.DefineFieldAsDimension(QString("C%1").arg(d), QString("C%1").arg(d), dgPage,
                                     cities.get(), "Id", "Parent", "Name", {"Name"});
        c.DefineFieldAsSummary("V");
    });
    TGridInfo grid;
    grid.SetCube(&cube);
    ASSERT_EQ(grid.DimensionStates()[0].LevelsCount(), 2);
    // Equal member counts keep the id order, so dimension 0 is first and has the largest
    // HierRange: 19 dimensions of radix 3 follow it. 3^20 is 3486784401, below 2^32; one more
    // factor is not, and is reported with the capacity's message.
    grid.SetAreas(TWideGrid::first(20), {}, {20});
    EXPECT_EQ(grid.DimensionStates()[0].HierRange(), 1162261467u); // 3^19
    EXPECT_EQ(messageOf([&] { grid.SetAreas(TWideGrid::first(21), {}, {}); }),
              GetMessageText(kvecTooLargeActiveCapacity));
    EXPECT_EQ(grid.ActiveDimIDs().size(), 20u);
}

TEST(GridInfo, DefaultLayoutBeyondTheLimitLeavesEverythingInThePages) {
    TWideGrid w(square(33), dgRow);
    // Every dimension is defined as a row, so the limit is hit while binding. The call throws, yet
    // the cube stays bound and the grid falls back to pages.
    EXPECT_EQ(messageOf([&] { w.grid.SetCube(&w.cube); }), GetMessageText(kvecTooMuchDimensions));
    EXPECT_TRUE(w.cube.Active());
    EXPECT_TRUE(w.grid.Active());
    EXPECT_TRUE(w.grid.RowDimIDs().empty());
    EXPECT_EQ(w.grid.PageDimIDs(), TWideGrid::first(33));
    EXPECT_TRUE(w.grid.ActiveDimIDs().empty());
    EXPECT_EQ(w.grid.DimensionStates()[32].DimGroup(), dgPage);
    EXPECT_EQ(w.grid.ChangeCount(), 0);
    // The user can go on from there.
    w.grid.SetAreas({0, 1}, {2}, w.rest(3));
    EXPECT_EQ(w.grid.ActiveDimIDs(), (Ids{0, 1, 2}));
}

TEST(GridInfo, CubeLinkAndAggregationView) {
    TSalesGrid g;
    EXPECT_TRUE(g.grid.Active());
    EXPECT_EQ(g.grid.RowDimIDs(), (Ids{0}));
    EXPECT_EQ(g.grid.ColDimIDs(), (Ids{1}));
    EXPECT_EQ(g.grid.PageDimIDs(), (Ids{2}));
    ASSERT_NE(g.grid.AggregationFactTable(), nullptr);
    EXPECT_EQ(g.grid.AggregationFactTable()->Count(), 5);
    EXPECT_EQ(g.grid.AggregationDimension(2), &g.State(2));
    EXPECT_EQ(g.grid.AggregationDimension(3), nullptr);
    IAggregationDimension& city = *g.grid.AggregationDimension(2);
    EXPECT_EQ(city.AggregationFactMemberCount(), 6);
    // Member 1 converts to itself here; 6, one past the last of the six, gives -1.
    EXPECT_EQ(city.AggregationIndexConversion(1), 1);
    EXPECT_EQ(city.AggregationIndexConversion(6), -1);
    EXPECT_EQ(city.AggregationLevel(1), 2);
    EXPECT_EQ(city.AggregationParent(1), 0);
    // Written through the interface, read from the state: both are one object.
    city.SetAggregationRanges(7, 3);
    EXPECT_EQ(g.State(2).Range(), 7);
    EXPECT_EQ(g.grid.AggregationCustomFunctionCount(), 0);

    TEventRecorder recorder;
    g.grid.AddLinkedControl(&recorder);
    recorder.Events.clear();
    // Unbinding drops the states, so city is not used after this line.
    g.grid.SetCube(nullptr);
    EXPECT_EQ(recorder.Events, std::vector<uint32_t>{geKorvaneChanged});
    EXPECT_FALSE(g.grid.Active());
    EXPECT_EQ(g.grid.DimensionStates().Count(), 0);
    EXPECT_EQ(g.grid.AggregationFactTable(), nullptr);
    g.grid.SetCube(&g.cube);
    EXPECT_EQ(g.grid.DimensionStates().Count(), 3);
    g.cube.SetActive(false); // code 2: the states go with the cube
    EXPECT_EQ(g.grid.DimensionStates().Count(), 0);
    EXPECT_TRUE(g.grid.ActiveDimIDs().empty());
    g.grid.RemoveLinkedControl(&recorder);
}

TEST(GridInfo, StatesAreFoundByName) {
    TSalesGrid g;
    TDimensionStates& states = g.grid.DimensionStates();
    EXPECT_EQ(states.FindDisplayName("Город"), &g.State(2));
    EXPECT_EQ(states.FindFieldName("product"), &g.State(1));
    EXPECT_EQ(states.FindFieldName("Amount"), nullptr);
    // The sales cube has ids 0 to 2; the neighbours on both sides give null instead of an error.
    EXPECT_EQ(states.FindDimID(-1), nullptr);
    EXPECT_EQ(states.FindDimID(3), nullptr);
    auto saved = states.BuildStreamedDimStates(smSaveAll);
    ASSERT_EQ(saved->Count(), 3);
    EXPECT_EQ((*saved)[2].FFieldName, "City");
}
