// The chart settings control: its values at creation, everything applied by
// UpdateAllProperties, the setters that rebuild, and the series settings after a rebuild.

#include "chart/chartcontrol.h"
#include "support/chartfixture.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

// The control is built without a chart, so these are the values it stores itself, and reading them
// must work with no chart attached.
TEST(ChartControl, StartsWithTheViewersValues) {
    const TcsChartControl c;
    EXPECT_FALSE(c.MarksVisible());
    EXPECT_EQ(c.MarksStyle(), smsLabel);
    EXPECT_EQ(c.LegendAligment(), laRight);
    EXPECT_EQ(c.LegendLegendStyle(), lsAuto);
    EXPECT_EQ(c.LegendTextStyle(), ltsPlain);
    EXPECT_TRUE(c.LegendVisible());
    EXPECT_TRUE(c.LeftAxisLabels());
    EXPECT_EQ(c.LeftAxisLabelsAngle(), 0);
    EXPECT_TRUE(c.BottomAxisLabels());
    EXPECT_EQ(c.BottomAxisLabelsAngle(), 0);
    EXPECT_FALSE(c.TopAxisLabels());
    EXPECT_EQ(c.TopAxisLabelsAngle(), 0);
    EXPECT_FALSE(c.RightAxisLabels());
    EXPECT_EQ(c.RightAxisLabelsAngle(), 0);
    EXPECT_TRUE(c.View3D());
    EXPECT_FALSE(c.AxisVisible());
    EXPECT_EQ(c.UseDimension(), kvcColumns);
    EXPECT_EQ(c.CurrentZoom(), 0);
    EXPECT_EQ(c.ColorSchema(), kvcHighestIsHot);
    EXPECT_EQ(c.SortType(), kvcGrid);
    EXPECT_EQ(c.DefaultSeries(), csBar);
    EXPECT_TRUE(c.ColorEachPoint());
    EXPECT_FALSE(c.Filtered());
    EXPECT_EQ(c.FilterItemsCount(), 10);
    EXPECT_EQ(c.FilterMode(), kvfMaxValuesCount);
    EXPECT_EQ(c.View3DOptionsPerspective(), 15);
    EXPECT_EQ(c.View3DOptionsElevation(), 345);
    EXPECT_EQ(c.View3DOptionsRotation(), 345);
    EXPECT_TRUE(c.View3DOptionsOrthogonal());
    EXPECT_FALSE(c.Monochrome());
    EXPECT_EQ(c.Chart(), nullptr);
}

// Three properties are changed on the control and the rest left alone; UpdateAllProperties must
// push both kinds. Elevation arrives as the 300 set here, rotation as the 345 the control has held
// since its creation.
TEST(ChartControl, UpdateAllPropertiesReplacesTheChartsStartValues) {
    TChartCube cube(CellFacts({"a", "b"}, {"x", "y", "z"}, {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}));
    TKorvaneChart chart;
    ApplyViewerChartDefaults(chart);
    EXPECT_EQ(chart.UseDimension(), kvcRows);
    EXPECT_EQ(chart.Filter().ItemsCount(), 10);
    EXPECT_EQ(chart.Filter().Mode(), kvfMaxValuesCount);
    EXPECT_EQ(chart.ColorSchemaDimension(), kvrDefault);
    EXPECT_EQ(chart.Chart3DPercent(), 20);
    EXPECT_EQ(chart.LegendTextStyle(), ltsPlain);
    EXPECT_TRUE(chart.MultiLineLabels());
    EXPECT_TRUE(chart.AnimatedZoom());
    EXPECT_EQ(chart.AnimatedZoomSteps(), 4);
    // These titles are present before any grid is bound; the checks after the drawing expect both
    // replaced by names from the cube.
    EXPECT_EQ(chart.Axis(TAxisSide::Bottom).Title, QStringLiteral("OrderDate"));
    EXPECT_EQ(chart.Axis(TAxisSide::Left).Title, QStringLiteral("Amount (Sum)"));
    chart.SetKorvaneGrid(&cube.Grid);
    TcsChartControl control(&chart);
    control.SetLegendAligment(laBottom);
    control.SetBottomAxisLabelsAngle(90);
    control.SetView3DOptionsElevation(300);
    control.UpdateAllProperties();
    // The columns are the categories now, the first drawing named the axes.
    EXPECT_EQ(chart.UseDimension(), kvcColumns);
    EXPECT_EQ(chart.Categories(), (QStringList{"x", "y", "z"}));
    EXPECT_EQ(chart.Axis(TAxisSide::Bottom).Title, QStringLiteral("Год"));
    EXPECT_EQ(chart.Axis(TAxisSide::Left).Title, QStringLiteral("Amount"));
    EXPECT_EQ(chart.LegendAlignment(), laBottom);
    EXPECT_EQ(chart.Axis(TAxisSide::Bottom).LabelsAngle, 90);
    EXPECT_TRUE(chart.View3D());
    EXPECT_EQ(chart.Elevation(), 300);
    EXPECT_EQ(chart.Rotation(), 345);
    EXPECT_EQ(chart.Perspective(), 15);
    EXPECT_TRUE(chart.Orthogonal());
    EXPECT_FALSE(chart.Filtered());
    EXPECT_FALSE(chart.MarksVisible());
    EXPECT_EQ(chart.DefaultMarkStyle(), smsLabel);
    // The mark settings must reach each series drawn, not only the chart's defaults checked above.
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        EXPECT_FALSE(chart.Series(i).MarksVisible());
        EXPECT_EQ(chart.Series(i).MarksStyle(), smsLabel);
    }
    // Locals die in reverse order: control, chart, cube. The chart is unbound while both it and
    // the grid still exist.
    chart.SetKorvaneGrid(nullptr);
}

// UpdateAllProperties is not called here, so each setter has to reach the chart on its own.
TEST(ChartControl, SettersApplyAtOnce) {
    TChartCube cube(CellFacts({"a", "b"}, {"x", "y"}, {{1.0, 2.0}, {4.0, 5.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&cube.Grid);
    chart.Update();
    TcsChartControl control(&chart);
    control.SetDefaultSeries(csLine);
    EXPECT_EQ(chart.Series(0).Kind(), csLine);
    // The count and the mode are set before the filter is switched on, so both must be kept and
    // take effect with SetFiltered.
    control.SetFilterItemsCount(1);
    control.SetFilterMode(kvfMinValuesCount);
    control.SetFiltered(true);
    // With one item kept by smallest value, what remains of 1, 2, 4 and 5 is a single series
    // showing only 1. ASSERT stops the test here because the lines below index Series(0).
    ASSERT_EQ(chart.SeriesCount(), 1);
    EXPECT_EQ(ShownValues(chart.Series(0)), std::vector<double>{1});
    control.SetMarksStyle(smsPercent);
    control.SetMarksVisible(true);
    EXPECT_TRUE(chart.Series(0).MarksVisible());
    EXPECT_EQ(chart.Series(0).MarksStyle(), smsPercent);
    control.SetLegendVisible(false);
    EXPECT_FALSE(chart.LegendVisible());
    control.SetTopAxisLabels(true);
    control.SetTopAxisLabelsAngle(45);
    EXPECT_TRUE(chart.Axis(TAxisSide::Top).LabelsVisible);
    EXPECT_EQ(chart.Axis(TAxisSide::Top).LabelsAngle, 45);
    control.SetMonochrome(true);
    EXPECT_TRUE(chart.Monochrome());
    control.SetColorSchema(kvcHighestIsCold);
    EXPECT_EQ(chart.ColorSchema(), kvcHighestIsCold);
    chart.SetKorvaneGrid(nullptr);
}

// After the chart is changed behind the control's back, only the sort type is set through the
// control. Marks and legend reading true again therefore show that this setter also puts the
// control's other kept values back after the rebuild.
TEST(ChartControl, SortTypeRebuildsAndAppliesTheSeriesSettingsToTheNewSeries) {
    TChartCube cube(CellFacts({"b", "a"}, {"x", "y"}, {{1.0, 2.0}, {4.0, 5.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&cube.Grid);
    TcsChartControl control(&chart);
    // With the rows as categories the columns x and y become the series, hence the two expected
    // below.
    control.SetUseDimension(kvcRows);
    control.SetMarksStyle(smsValue);
    control.SetMarksVisible(true);
    // Series settings the chart's own way, as a rebuild without the control leaves them.
    chart.SetMarksVisible(false);
    chart.SetLegendVisible(false);
    // Only growth of the count is checked, so the setter may draw more than once without failing
    // the test.
    const int drawn = chart.DrawCount();
    control.SetSortType(kvcName);
    EXPECT_GT(chart.DrawCount(), drawn);
    EXPECT_EQ(chart.SortType(), kvcName);
    ASSERT_EQ(chart.SeriesCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(chart.Series(i).MarksVisible());
        EXPECT_EQ(chart.Series(i).MarksStyle(), smsValue);
    }
    // The control never had its legend setting changed, so it still holds the initial true and
    // overrides the false set directly on the chart.
    EXPECT_TRUE(chart.LegendVisible());
    chart.SetKorvaneGrid(nullptr);
}

TEST(ChartControl, ColorEachPointReachesTheOnlySeriesOrAllWhenSetDirectly) {
    TChartCube cube(CellFacts({"a", "b"}, {"x", "y"}, {{1.0, 2.0}, {4.0, 5.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&cube.Grid);
    TcsChartControl control(&chart);
    control.UpdateAllProperties();
    ASSERT_EQ(chart.SeriesCount(), 2);
    // The control's ColorEachPoint has been true since its creation, yet UpdateAllProperties
    // leaves it off when there are two series; the direct setter below reaches both.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(chart.Series(i).ColorEachPoint()) << "two series keep what the rebuild made";
    control.SetColorEachPoint(true);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(chart.Series(i).ColorEachPoint());

    // One series: UpdateAllProperties gives it ColorEachPoint, also when its own chart
    // settings (here the category axis) drew the chart anew after that step.
    TChartCube single(CellFacts({"a"}, {"x", "y", "z"}, {{1.0, 2.0, 3.0}}));
    TKorvaneChart one;
    one.SetKorvaneGrid(&single.Grid);
    one.Update();
    // Until the control acts, the rows are the categories and the columns x, y and z make three
    // series. UpdateAllProperties turns the columns into categories, which leaves one series, row
    // a, with three points.
    EXPECT_EQ(one.SeriesCount(), 3);
    TcsChartControl c1(&one);
    c1.UpdateAllProperties();
    ASSERT_EQ(one.SeriesCount(), 1);
    EXPECT_TRUE(one.Series(0).ColorEachPoint());
    // Two points of one series differing in colour show that the flag changes the colours and is
    // not merely stored.
    EXPECT_NE(one.Series(0).PointColor(0), one.Series(0).PointColor(1));
    chart.SetKorvaneGrid(nullptr);
    one.SetKorvaneGrid(nullptr);
}

TEST(ChartControl, AxisVisibleAndCurrentZoomAreKeptOnly) {
    TChartCube cube(CellFacts({"a", "b"}, {"x", "y"}, {{1.0, 2.0}, {4.0, 5.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&cube.Grid);
    TcsChartControl control(&chart);
    control.UpdateAllProperties();
    // Taken after UpdateAllProperties, so the drawing it causes is not counted against the two
    // setters under test.
    const int drawn = chart.DrawCount();
    const QImage before = chart.ToImage(QSize(300, 200));
    control.SetAxisVisible(true);
    control.SetCurrentZoom(3);
    EXPECT_TRUE(control.AxisVisible());
    EXPECT_EQ(control.CurrentZoom(), 3);
    EXPECT_EQ(chart.DrawCount(), drawn);
    // The draw count would reveal a rebuild, and the picture a change that shows without one; both
    // must stay the same.
    EXPECT_EQ(chart.ToImage(QSize(300, 200)), before);
    chart.SetKorvaneGrid(nullptr);
}

TEST(ChartControl, AChartOfManySeriesIsFilteredToItsLargestValues) {
    // 101 column members: 101 series with the rows as categories.
    QStringList cols;
    std::vector<std::optional<double>> row;
    for (int i = 0; i < 101; ++i) {
        // Padding to three digits gives c000 to c100, so the order by name is also the order by
        // number.
        cols << QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'));
        // The values run from 1 to 101, one for each column, so a value tells which column it came
        // from.
        row.push_back(double(i + 1));
    }
    TChartCube cube(CellFacts({"r"}, cols, {row}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&cube.Grid);
    TcsChartControl control(&chart);
    control.SetUseDimension(kvcRows);
    ASSERT_EQ(chart.SeriesCount(), 101);
    // True means that the helper has switched the filter on; the control was not filtered before
    // this call.
    EXPECT_TRUE(FilterLargeChart(control, kChartPageFilterCount));
    EXPECT_TRUE(control.Filtered());
    EXPECT_EQ(control.FilterMode(), kvfMaxValuesCount);
    EXPECT_EQ(control.FilterItemsCount(), 24);
    EXPECT_EQ(chart.SeriesCount(), 24);
    // The 24 largest of 1 to 101 are 78 to 101 (101 - 24 + 1 = 78). The series stay in column
    // order, so the first one left shows 78 and not 101.
    EXPECT_EQ(ShownValues(chart.Series(0)), std::vector<double>{78});
    // A second call must find nothing to do, which makes the helper harmless to repeat on a chart
    // it has already cut down.
    EXPECT_FALSE(FilterLargeChart(control, kChartPageFilterCount)) << "24 series are few enough";
    chart.SetKorvaneGrid(nullptr);
}

} // namespace
} // namespace kv::test
