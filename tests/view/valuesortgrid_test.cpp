// Value sorting inside a grid: a sorted column that the sub-level setting hides or shows
// again, and sub-functions whose values depend on the order of the rows.

#include "support/viewfixture.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Rows R (A, B, C by name; they appear as B, C, A), no column dimension, one summary V:
// A 1, B 5, C 2.
struct TThreeRows {
    TThreeRows() {
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            c.DefineFieldAsDimension("R", "Строка", dgRow);
            c.DefineFieldAsSummary("V");
        });
        grid.SetCube(&cube);
    }
    // The data column showing stSum under SubFun, or -1.
    int column(TSubFunction subFun) const {
        const auto& leaves = grid.VisibleColSubLevelNodes();
        for (size_t c = 0; c < leaves.size(); ++c) {
            int sumInfoID = 0;
            TFunction fun = stSum;
            TSubFunction shown = sstValue;
            grid.Col2SumFun(static_cast<int>(c), sumInfoID, fun, shown);
            if (fun == stSum && shown == subFun)
                return static_cast<int>(c);
        }
        return -1;
    }
    void show(TSubFunction subFun) {
        grid.SummarySettings()[0].GetFunctions(stSum).SubFunction(subFun).SetVisible(true);
    }
    QStringList rows() const { return LabelTexts(grid.RowLabelNodes()); }
    int sortedColumn() const {
        TValueSortType type = soNone;
        return grid.GetSortedColumn(type);
    }

    std::unique_ptr<TTestTable> facts =
        Table({{"R", ftWideString}, {"V", ftFloat}}, {{"B", 5.0}, {"C", 2.0}, {"A", 1.0}});
    TCustomKorvane cube;
    TGridInfo grid;
};

const QStringList kMemberOrder = {"A", "B", "C", "Итого"};

} // namespace

// The sorted column leaves with the sub-level setting: the rows go back to member order.
// When it comes back the sort applies again, so the arrow never stands over unsorted rows.
TEST(ValueSortGrid, ColumnHiddenAndShownAgainBySubLevelSetting) {
    TThreeRows g;
    g.show(sstRankByCol); // ranks: A 3, B 1, C 2
    const int col = g.column(sstRankByCol);
    ASSERT_GE(col, 0);
    g.grid.SetSortedColumn(col, soAscending);
    const QStringList sorted = {"B", "C", "A", "Итого"};
    ASSERT_EQ(g.rows(), sorted);

    // Above the sub-function level only sstValue is shown.
    g.grid.SetLowestSubLevelNode(ltFunction);
    EXPECT_EQ(g.sortedColumn(), -1);
    EXPECT_EQ(g.rows(), kMemberOrder);
    // Another re-sort meanwhile changes nothing.
    g.grid.BeginChange();
    g.grid.EndChange(geRowsSort);
    EXPECT_EQ(g.rows(), kMemberOrder);

    g.grid.SetLowestSubLevelNode(ltSubFunction);
    EXPECT_EQ(g.sortedColumn(), g.column(sstRankByCol));
    EXPECT_EQ(g.rows(), sorted);
}

// Running sums and differences down the column depend on the order of the rows: the sort
// takes its keys from the rows in member order, so the same sort gives the same rows however
// often it is applied, after a rebuild of the labels and from a saved view.
TEST(ValueSortGrid, OrderDependentSubFunctionsSortTheSameEveryTime) {
    const struct {
        TSubFunction subFun;
        TValueSortType type;
        // In member order: running sums A 1, B 6, C 8; differences A none, B 4, C -3.
        QStringList rows;
    } cases[] = {
        {sstCumulativeSumByCol, soDescending, {"C", "B", "A", "Итого"}},
        {sstCompareWithPrevByCol, soDescending, {"B", "C", "A", "Итого"}},
        {sstCompareWithPrevByCol, soAscending, {"A", "C", "B", "Итого"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.subFun) * 10 + static_cast<int>(k.type));
        TThreeRows g;
        g.show(k.subFun);
        const int col = g.column(k.subFun);
        ASSERT_GE(col, 0);
        for (int click = 0; click < 3; ++click) {
            g.grid.SetSortedColumn(col, k.type);
            EXPECT_EQ(g.rows(), k.rows) << "click " << click;
        }
        for (TGridInfoEvent event : {geRowsSort, gePageChanged, geSourceChange}) {
            g.grid.BeginChange();
            g.grid.EndChange(event);
            EXPECT_EQ(g.rows(), k.rows) << "event " << static_cast<int>(event);
        }
        const std::unique_ptr<TPivotState> saved = g.grid.CreateCurrentPivotState(smSaveAll);
        g.grid.SetSortedColumn(col, soNone);
        ASSERT_EQ(g.rows(), kMemberOrder);
        g.grid.RestorePivotState(saved.get(), rmRestoreHidden);
        EXPECT_EQ(g.rows(), k.rows) << "restored";
    }
}
