// The chart as a linked listener of the pivot grid: rebuilt through the event loop once a change
// is complete, once per turn of the loop, for every change that alters what it shows; unlinked
// when it goes.

#include "chart/korvanechart.h"
#include "support/chartfixture.h"
#include "view/dimensionstate.h"
#include "view/pivotlabels.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

// The values all differ, so an expected list of numbers names its row: 3 and 4 can only be North.
// The regions already stand in name order here, so name order and grid order agree until a test
// sorts the rows by value.
std::vector<TFact> Facts() {
    // The grid orders members by name.
    return CellFacts({"East", "North", "West"}, {"2021", "2022"},
                     {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}});
}

// Compares the whole text and returns the first match, or nullptr when there is none. The tests
// look a label up right before they use it and keep none, because a re-pivot replaces the labels.
TLabelNode* Label(const TLabelNodes& list, const QString& text) {
    for (int i = 0; i < list.Count(); ++i)
        if (list[i]->LabelText() == text)
            return list[i];
    return nullptr;
}

TEST(ChartFollowsGrid, LinkingAndEveryPivotChangeRebuildThroughTheEventLoop) {
    TChartCube c(Facts());
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    EXPECT_TRUE(chart.UpdatePending());
    EXPECT_EQ(chart.SeriesCount(), 0) << "nothing is built inside the grid's notification";
    FlushEvents();
    EXPECT_FALSE(chart.UpdatePending());
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "North", "West"}));

    // A re-pivot: told inside EndChange, rebuilt afterwards.
    c.Grid.SwapDims(c.DimID("Region"), c.DimID("Year"));
    EXPECT_TRUE(chart.UpdatePending());
    // The grid has already turned, but until the loop runs the chart still answers with the old
    // layout.
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "North", "West"}));
    FlushEvents();
    EXPECT_EQ(chart.Categories(), (QStringList{"2021", "2022"}));
    ASSERT_EQ(chart.SeriesCount(), 3);
    // The years are now the categories and the regions the series, so series 1 is North: 3 in 2021
    // and 4 in 2022.
    EXPECT_EQ(ShownValues(chart.Series(1)), (std::vector<double>{3, 4}));

    // Several changes in one turn of the loop: one rebuild.
    const int drawn = chart.DrawCount();
    // This swap puts the regions back on the rows of the grid at once, which is why East can be
    // found among the row labels before the chart has caught up.
    c.Grid.SwapDims(c.DimID("Region"), c.DimID("Year"));
    c.Grid.HideThisMember(Label(c.Grid.RowLabelNodes(), QStringLiteral("East")));
    FlushEvents();
    EXPECT_EQ(chart.DrawCount(), drawn + 1);
    EXPECT_EQ(chart.Categories(), (QStringList{"North", "West"})) << "the hidden member went";

    // East must come back to its place in name order, not at the end.
    c.Grid.ShowAllMembers(QStringLiteral("Регион"));
    FlushEvents();
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "North", "West"}));
}

TEST(ChartFollowsGrid, DrillsAndMovesOfDimensionsAreFollowed) {
    std::vector<TFact> facts = {{"West", "A", "2021", 1},
                                {"West", "B", "2021", 2},
                                {"East", "A", "2021", 3},
                                {"East", "B", "2022", 4}};
    TChartCube c(facts);
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    FlushEvents();
    // The channels become a second row level below the regions. The regions are still closed, so
    // the categories stay the same.
    c.Grid.MoveDim(c.DimID("Channel"), dgRow, 1);
    FlushEvents();
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "West"}));
    c.Grid.DrillDown(Label(c.Grid.RowLabelNodes(), QStringLiteral("West")), false);
    EXPECT_TRUE(chart.UpdatePending());
    FlushEvents();
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "West / A", "West / B"}));
    ASSERT_GE(chart.SeriesCount(), 1);
    // Series 0 is 2021. East is closed and gives its total of 3, since its 4 belongs to 2022; the
    // opened West is replaced by its channels with 1 and 2.
    EXPECT_EQ(ShownValues(chart.Series(0)), (std::vector<double>{3, 1, 2}));
    c.Grid.DrillUp(Label(c.Grid.RowLabelNodes(), QStringLiteral("West")));
    FlushEvents();
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "West"}));
}

TEST(ChartFollowsGrid, CommentsAndForeignSortsLeaveTheChartAlone) {
    TChartCube c(Facts());
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    FlushEvents();
    c.Grid.SetDataCellComment(0, 0, QStringLiteral("note"));
    EXPECT_FALSE(chart.UpdatePending());

    // A value sort of the rows: followed only while the chart keeps the grid's order.
    chart.SetSortType(kvcName);
    c.Grid.SetSortedColumn(0, soDescending);
    EXPECT_FALSE(chart.UpdatePending());
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "North", "West"}));
    // The new sort type acts without a turn of the loop and picks up the grid's sort that was
    // passed over above. Column 0 holds 1, 3 and 5, so descending order is West, North, East.
    chart.SetSortType(kvcGrid);
    EXPECT_EQ(chart.Categories(), (QStringList{"West", "North", "East"}));
    c.Grid.SetSortedColumn(0, soAscending);
    EXPECT_TRUE(chart.UpdatePending());
    FlushEvents();
    EXPECT_EQ(chart.Categories(), (QStringList{"East", "North", "West"}));
    c.Grid.SetSortedColumn(0, soDescending);
    FlushEvents();
    EXPECT_EQ(chart.Categories(), (QStringList{"West", "North", "East"}));
    EXPECT_EQ(chart.Categories(), LeafTexts(c.Grid.VisibleRowNodes()));
}

TEST(ChartFollowsGrid, AChartTouchesNoLabelOfAnOlderLayout) {
    TChartCube c(Facts());
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    FlushEvents();
    std::vector<std::vector<int32_t>> cells;
    // Set after the first build, so the list holds only cells coloured by the refresh below: two
    // years by three regions make 6.
    chart.OnColorRequest = [&](TKorvaneChart&, const std::vector<int32_t>& sumIndex, TColor&) {
        cells.push_back(sumIndex);
    };
    // The labels the data refers to are gone; a refresh before the queued rebuild rebuilds.
    c.Grid.SwapDims(c.DimID("Region"), c.DimID("Year"));
    chart.Refresh();
    EXPECT_FALSE(chart.UpdatePending());
    EXPECT_EQ(chart.Categories(), (QStringList{"2021", "2022"}));
    ASSERT_EQ(cells.size(), 6u);
    const TkvXLabel& first = chart.XLabels()[0];
    // The index is worked out from the nodes of the new layout; data still tied to the old labels
    // would not give the same cell.
    EXPECT_EQ(cells[0], c.Grid.RowColNodes2SumIndex(first.Node, chart.Data()[0].Node));
    FlushEvents();
}

TEST(ChartFollowsGrid, AChartGoneOrReboundIsToldNothingMore) {
    TChartCube c(Facts());
    TChartCube other(Facts());
    {
        // Held by pointer so that it can be destroyed between the grid's change and the turn of
        // the loop that would have rebuilt it.
        auto chart = std::make_unique<TKorvaneChart>();
        chart->SetKorvaneGrid(&c.Grid);
        c.Grid.SwapDims(c.DimID("Region"), c.DimID("Year"));
        chart.reset(); // its queued rebuild is dropped with it
    }
    FlushEvents();
    // No value is compared here. The point is that neither the loop nor another change of the grid
    // reaches the destroyed chart.
    c.Grid.SwapDims(c.DimID("Region"), c.DimID("Year"));
    FlushEvents();

    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    FlushEvents();
    chart.SetKorvaneGrid(&other.Grid);
    FlushEvents();
    c.Grid.SwapDims(c.DimID("Region"), c.DimID("Year"));
    EXPECT_FALSE(chart.UpdatePending()) << "the old grid is no longer followed";
    other.Grid.SwapDims(other.DimID("Region"), other.DimID("Year"));
    EXPECT_TRUE(chart.UpdatePending());
    // A rebuild for the other grid is pending at this moment, so the last flush runs the loop with
    // no grid bound.
    chart.SetKorvaneGrid(nullptr);
    EXPECT_EQ(chart.SeriesCount(), 0) << "unbinding clears at once";
    EXPECT_TRUE(chart.Categories().isEmpty());
    FlushEvents();
}

} // namespace
} // namespace kv::test
