// Moving a dimension by source and target positions.
#include "support/viewfixture.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

TEST(DimPosition, MovesTheDimensionAtTheSourceToTheTarget) {
    struct Case {
        TDimSource source;
        TDimTarget target;
        std::vector<int> rows, cols, pages;
    };
    // Start: rows Region (0), City (2); columns Product (1). Each case would move another
    // dimension, or none, if the two indexes were taken the other way round.
    const Case cases[] = {
        {{dgRow, 1}, {dgCol, 0}, {0}, {2, 1}, {}},
        {{dgRow, 0}, {dgCol, 1}, {2}, {1, 0}, {}},
        {{dgCol, 0}, {dgRow, 2}, {0, 2, 1}, {}, {}},
        {{dgRow, 1}, {dgPage, 5}, {0}, {1}, {2}},
    };
    for (const Case& c : cases) {
        TSalesGrid g;
        g.grid.SetAreas({0, 2}, {1}, {});
        g.grid.MoveDim(c.source, c.target);
        EXPECT_EQ(g.grid.RowDimIDs(), c.rows);
        EXPECT_EQ(g.grid.ColDimIDs(), c.cols);
        EXPECT_EQ(g.grid.PageDimIDs(), c.pages);
    }
}
