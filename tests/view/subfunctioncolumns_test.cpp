#include "support/viewfixture.h"

#include "view/coloredcells.h"
#include "view/pivotlabels.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kv;
using namespace kv::test;

namespace {

// Rows R (A, B, C), columns C (Y, X, Z in order of appearance, X, Y, Z by name), one summary V.
struct TThreeByThree {
    TThreeByThree() {
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            c.DefineFieldAsDimension("R", "Строка", dgRow);
            c.DefineFieldAsDimension("C", "Столбец", dgCol);
            c.DefineFieldAsSummary("V");
        });
        grid.SetCube(&cube);
    }
    // The data column of a column label's sub-function.
    int column(const QString& label, TSubFunction subFun) const {
        const auto& leaves = grid.VisibleColSubLevelNodes();
        for (size_t c = 0; c < leaves.size(); ++c)
            if (leaves[c]->LabelNode() && leaves[c]->LabelNode()->LabelText() == label &&
                leaves[c]->SubFun() == subFun)
                return static_cast<int>(c);
        return -1;
    }
    std::unique_ptr<TTestTable> facts =
        Table({{"R", ftWideString}, {"C", ftWideString}, {"V", ftFloat}}, {{"A", "Y", 1.0},
                                                                           {"A", "X", 10.0},
                                                                           {"B", "Y", 5.0},
                                                                           {"C", "X", 1.0},
                                                                           {"C", "Y", 2.0},
                                                                           {"C", "Z", 4.0}});
    TCustomKorvane cube;
    TGridInfo grid;
};

} // namespace

// Rows sorted by a running sum along the row depend on the order of the columns: a rebuild of
// the labels (which creates them in order of appearance) must order the columns first, so
// that the sort reads the values the grid then shows.
TEST(LayoutReview, ValueSortByRowSenseSubFunctionFollowsTheShownColumnOrder) {
    TThreeByThree g;
    TGridInfo& grid = g.grid;
    grid.SummarySettings()[0]
        .GetFunctions(stSum)
        .SubFunction(sstCumulativeSumByRow)
        .SetVisible(true);
    ASSERT_EQ(LabelTexts(grid.ColLabelNodes()), QStringList({"X", "Y", "Z", "Итого"}));
    const int col = g.column("Y", sstCumulativeSumByRow);
    ASSERT_GE(col, 0);
    grid.SetSortedColumn(col, soAscending);
    for (TGridInfoEvent event : {geRowsSort, gePageChanged, geSourceChange}) {
        SCOPED_TRACE(static_cast<int>(event));
        grid.BeginChange();
        grid.EndChange(event);
        // X + Y: A 11, B 5, C 3.
        EXPECT_EQ(LabelTexts(grid.RowLabelNodes()), QStringList({"C", "B", "A", "Итого"}));
        EXPECT_EQ(CellValue(grid, 0, col), 3);
        EXPECT_EQ(CellValue(grid, 2, col), 11);
    }
}

// A calculator that raises leaves its matrix uncomputed: its cells fall back to their plain
// values wherever they are read (on screen, in the value sort, in the colouring), and the sort
// does not take the labels down with it.
TEST(LayoutReview, RaisingCalculatorFallsBackToPlainValues) {
    TThreeByThree g;
    TGridInfo& grid = g.grid;
    int calls = 0;
    grid.OnGetSubFunctionCalculator = [&calls](TGridInfo&, TSubFunction subFun,
                                               TSubFunctionCalculator& calculator) {
        if (subFun == sstRankByCol)
            calculator = [&calls](const TSubFunctionCalculatorArgs&, double&) -> bool {
                ++calls;
                throw std::runtime_error("host calculator failed");
            };
    };
    grid.SummarySettings()[0].GetFunctions(stSum).SubFunction(sstRankByCol).SetVisible(true);
    const int col = g.column("X", sstRankByCol);
    ASSERT_GE(col, 0);
    EXPECT_EQ(CellValue(grid, 0, col), 10); // A/X
    EXPECT_EQ(CellValue(grid, 1, col), -1); // B/X has no fact
    EXPECT_EQ(calls, 1) << "the failed matrix is not tried again for every cell";
    EXPECT_NO_THROW(grid.SetSortedColumn(col, soDescending));
    EXPECT_EQ(LabelTexts(grid.RowLabelNodes()), QStringList({"A", "C", "B", "Итого"}));
    EXPECT_EQ(grid.ValueSortData().SortType(), soDescending);
    EXPECT_NO_THROW(grid.RebuildColoredCells(0, col));
    ASSERT_NE(grid.ColoredCells(), nullptr);
    EXPECT_EQ(grid.ColoredCells()->Count(), 3); // A, C and the total; B has no value
    EXPECT_EQ(grid.ColoredCells()->Ma, 11);
}
