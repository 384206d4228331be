#include "support/subfunfixture.h"
#include "view/coloredcells.h"
#include "view/pivotsummaryarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

using namespace kv;
using namespace kv::test;

namespace {

// Columns: A (expanded: a1, a2, total of A), B, grand total. Rows: r1, r2, R (expanded: k1, k2).
// Summaries: Amount (value, rank by row), Qty (value): three data columns per column label.
struct ColourGrid {
    ColourGrid() {
        A = host.Cols.Add(nullptr, 1, 0);
        a1 = host.Cols.Add(A, 1, 10);
        a2 = host.Cols.Add(A, 1, 11);
        tA = host.Cols.Total(A, 1);
        B = host.Cols.Add(nullptr, 1, 1);
        T = host.Cols.Total(nullptr, 1);
        r1 = host.Rows.Add(nullptr, 0, 0);
        r2 = host.Rows.Add(nullptr, 0, 1);
        R = host.Rows.Add(nullptr, 0, 2);
        k1 = host.Rows.Add(R, 0, 20);
        k2 = host.Rows.Add(R, 0, 21);
        qty = host.AddSummary("Qty");
        int v = 1;
        for (TLabelNode* row : {r1, r2, R, k1, k2})
            for (TLabelNode* col : {A, a1, a2, tA, B, T}) {
                host.Set(row, col, v * 7 % 13);
                host.Set(row, col, v++, qty);
            }
    }
    void build() {
        host.BuildSubLevelNodes();
        array.Rebuild();
    }
    // The listed cells as (column, row) pairs.
    static std::set<std::pair<int, int>> cells(const TColoredCells& c) {
        std::set<std::pair<int, int>> out;
        for (const TColoredCoord& item : c.Items())
            out.insert({item.Col, item.Row});
        return out;
    }
    // The range of the listed cells' values, read as the grid reads them.
    void expectRange(const TColoredCells& c) {
        double lo = 1e300, hi = -1e300;
        for (const TColoredCoord& item : c.Items()) {
            const TSubLevelNode* leaf = host.Leaves[static_cast<size_t>(item.Col)];
            double v = 0;
            ASSERT_TRUE(array.GetData2(array.RowNumbering().VisibleNodes()[item.Row],
                                       leaf->LabelNode(), c.SumID, c.Fun, c.SubFun, v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_EQ(c.Mi, lo);
        EXPECT_EQ(c.Ma, hi);
    }

    TTestSummaryHost host;
    TGridSummaryArray array{host};
    TLabelNode *A, *a1, *a2, *tA, *B, *T, *r1, *r2, *R, *k1, *k2;
    int qty;
};

} // namespace

TEST(ColoredCells, RowSenseTakesTheSiblingColumnsOfTheSameRow) {
    ColourGrid g;
    g.host.Show({sstRankByRow});
    g.build();
    ASSERT_EQ(g.host.Leaves.size(), 15u); // a1, a2, tA, B, T x 3

    // a1's rank column: the members under A, in row r1.
    auto c = BuildColoredCells(0, 1, g.array);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ColourGrid::cells(*c), (std::set<std::pair<int, int>>{{1, 0}, {4, 0}}));
    EXPECT_EQ(c->SumID, 0);
    EXPECT_EQ(c->SubFun, sstRankByRow);
    g.expectRange(*c);
    EXPECT_NE(c->FindColRowItem(4, 0), nullptr);
    EXPECT_EQ(c->FindColRowItem(4, 1), nullptr);

    // B's rank column: the top level, where A is shown through its total; the grand total too.
    c = BuildColoredCells(2, 10, g.array);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ColourGrid::cells(*c), (std::set<std::pair<int, int>>{{7, 2}, {10, 2}, {13, 2}}));
    g.expectRange(*c);
}

TEST(ColoredCells, ColumnSenseTakesTheRelatedRowsWithValues) {
    ColourGrid g;
    g.build();
    ASSERT_EQ(g.host.Leaves.size(), 10u); // a1, a2, tA, B, T x (Amount, Qty)

    // Qty of B for k1: k1 and k2 under R.
    auto c = BuildColoredCells(2, 7, g.array);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ColourGrid::cells(*c), (std::set<std::pair<int, int>>{{7, 2}, {7, 3}}));
    EXPECT_EQ(c->SumID, g.qty);
    g.expectRange(*c);

    // For r2: the top-level row leaves r1 and r2, as far as they have a value.
    c = BuildColoredCells(1, 6, g.array);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ColourGrid::cells(*c), (std::set<std::pair<int, int>>{{6, 0}, {6, 1}}));
    g.expectRange(*c);
    g.host.Remove(g.r1, g.B);
    g.array.Rebuild();
    c = BuildColoredCells(1, 6, g.array);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ColourGrid::cells(*c), (std::set<std::pair<int, int>>{{6, 1}}));
    EXPECT_EQ(c->Mi, c->Ma);

    // Outside the data, or nothing with a value: no set.
    EXPECT_EQ(BuildColoredCells(4, 0, g.array), nullptr);
    EXPECT_EQ(BuildColoredCells(0, 10, g.array), nullptr);
    EXPECT_EQ(BuildColoredCells(-1, 0, g.array), nullptr);
    TTestSummaryHost empty;
    TLabelNode* only = empty.Rows.Add(nullptr, 0, 0);
    (void)only;
    empty.BuildSubLevelNodes();
    TGridSummaryArray emptyArray(empty);
    emptyArray.Rebuild();
    EXPECT_EQ(BuildColoredCells(0, 0, emptyArray), nullptr);
}

TEST(ColoredCells, FindsColumnsThroughTheLabelsWhenSummariesDifferInWidth) {
    // Lowest level: functions. Amount shows rank by row; Qty only a sub-function that is not
    // offered as a column, so it counts no column per label although it has one.
    ColourGrid g;
    g.host.Lowest = ltFunction;
    g.host.Settings[0].GetFunctions(stSum).SubFunction(sstValue).SetVisible(false);
    g.host.Show({sstRankByRow});
    g.host.Settings[g.qty].GetFunctions(stSum).SubFunction(sstValue).SetVisible(false);
    g.host.Show({sstCustom3}, g.qty);
    ASSERT_LE(g.host.Defs.Count(), sstCustom3); // so it is not offered
    g.build();
    ASSERT_EQ(g.array.GridColsOnValue(), 1);
    ASSERT_EQ(g.array.SubFunctionDisplayed(), sstRankByRow);
    ASSERT_EQ(g.host.Leaves.size(), 10u);

    auto c = BuildColoredCells(0, 0, g.array);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ColourGrid::cells(*c), (std::set<std::pair<int, int>>{{0, 0}, {2, 0}}));
    g.expectRange(*c);
}

TEST(ColoredCells, NonFiniteValuesTakeNoPartInTheRange) {
    // A NaN first used to become Mi and Ma for good (std::min with NaN keeps its first
    // argument); infinities stretched the range so that every other cell looked cold.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TColoredCells cells;
    cells.Add(0, 0, nan);
    cells.Add(0, 1, 5);
    cells.Add(0, 2, inf);
    cells.Add(0, 3, -inf);
    cells.Add(0, 4, 2);
    EXPECT_EQ(cells.Count(), 2);
    EXPECT_EQ(cells.FindColRowItem(0, 0), nullptr);
    EXPECT_EQ(cells.FindColRowItem(0, 2), nullptr);
    EXPECT_NE(cells.FindColRowItem(0, 4), nullptr);
    EXPECT_EQ(cells.Mi, 2);
    EXPECT_EQ(cells.Ma, 5);
}
