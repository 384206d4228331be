#include "support/viewfixture.h"

#include "engine/summarystates.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

// The aggregation engine reads the grid's dimension states through its interfaces: the active
// list, the ranges and the visibility it sees are the grid's.
TEST(AggregationView, EngineSeesTheGridsStates) {
    TSalesGrid g;
    TSummaryStates engine(g.grid);
    engine.RebuildSummaryStates();
    engine.RebuildActiveDimIDs();
    g.grid.OnDiscardAggregates = [&](TGridInfo&) {
        engine.RebuildActiveDimIDs();
        engine.RebuildRanges();
    };
    EXPECT_EQ(engine.ActiveDimIDs(), g.grid.ActiveDimIDs());
    EXPECT_EQ(engine.CubeCapacity(), g.grid.CubeCapacity());

    auto amount = [&](std::vector<int32_t> sumIndex) {
        double v = -1;
        return engine.GetAggregate(0, sumIndex, stSum, v) ? v : -1;
    };
    // SumIndex: Region (West 0, East 1, North 2), Product (7 0, 3 1, 9 2).
    EXPECT_DOUBLE_EQ(amount({-1, -1}), 114.75);
    EXPECT_DOUBLE_EQ(amount({0, -1}), 40.75);
    EXPECT_DOUBLE_EQ(amount({1, 1}), 70.0);

    TDimensionState& city = g.State(2); // a page dimension
    city.SetVisible(city.FindMember("South.Cork"), false);
    EXPECT_DOUBLE_EQ(amount({0, -1}), 10.5);
    EXPECT_DOUBLE_EQ(amount({1, -1}), 20.0);

    g.State(0).SetVisible(1, false); // East hidden in the rows
    EXPECT_EQ(amount({1, -1}), -1);
    EXPECT_DOUBLE_EQ(amount({-1, -1}), 14.5);
}
