// The main window's chart page under the offscreen platform: shown, it holds the chart and
// its tool bar and draws the members of one pivot axis as categories; it follows a re-pivot while
// it is shown and stops following on the table page.
#include "support/viewerfixture.h"

#include "chart/charttoolbar.h"
#include "chart/korvanechart.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"
#include "viewer/viewerchart.h"

#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace cs;
using namespace cs::test;
using namespace kv;

namespace {

// The members of the pivot axis the chart takes its categories from.
QStringList AxisCategories(TGridInfo& grid, const TKorvaneChart& chart) {
    QStringList texts;
    const TLabelNodes& rows =
        chart.UseDimension() == kvcRows ? grid.RowLabelNodes() : grid.ColLabelNodes();
    for (int i = 0; i < rows.Count(); ++i)
        if (!rows[i]->IsSubTotal())
            texts << rows[i]->LabelText();
    return texts;
}

class ChartPageTest : public ::testing::Test {
protected:
    TfrmCube& form() { return *v.form; }
    TGridInfo& grid() { return v.form->GridInfo(); }
    void openCube() {
        ASSERT_TRUE(form().OpenCubeFile(files.SalesCube("a.cub", "x")));
        v.Settle();
    }

    TViewer v;
    TFiles files;
};

TEST_F(ChartPageTest, ChartPageShowsThePivotAndFollowsARepivot) {
    openCube();
    ASSERT_NE(form().Chart(), nullptr);
    QTabWidget* pages = form().PageControl();
    EXPECT_TRUE(pages->widget(1)->isAncestorOf(form().Chart()));
    EXPECT_TRUE(pages->widget(1)->isAncestorOf(form().ChartToolBar()));
    EXPECT_EQ(form().ChartToolBar(), form().ChartPage().Tools().ToolBar());
    EXPECT_TRUE(form().ChartToolBar()->isEnabled());
    EXPECT_EQ(form().Chart()->KorvaneGrid(), nullptr) << "not following the table page";

    pages->setCurrentIndex(1);
    v.Settle();
    EXPECT_EQ(form().Chart()->KorvaneGrid(), &grid());
    const QStringList rows = AxisCategories(grid(), *form().Chart());
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(form().Chart()->Categories(), rows);
    EXPECT_GT(form().Chart()->SeriesCount(), 0);

    // A re-pivot on the grid while the chart is shown: the other dimension's members become
    // the categories.
    grid().SwapDims(dgRow, dgCol, 0, 0);
    v.Settle();
    const QStringList swapped = AxisCategories(grid(), *form().Chart());
    ASSERT_NE(swapped, rows);
    EXPECT_EQ(form().Chart()->Categories(), swapped);

    // Back on the table page the chart stops following; shown again, it draws the pivot as it
    // is now.
    pages->setCurrentIndex(0);
    v.Settle();
    EXPECT_EQ(form().Chart()->KorvaneGrid(), nullptr);
    grid().SwapDims(dgRow, dgCol, 0, 0);
    v.Settle();
    EXPECT_FALSE(form().Chart()->UpdatePending());
    pages->setCurrentIndex(1);
    v.Settle();
    EXPECT_EQ(form().Chart()->Categories(), rows);
}

} // namespace
