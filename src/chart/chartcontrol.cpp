/*
 * Keeps a chart's display settings in the control's own fields and pushes them to the linked
 * chart, so a setting made while there is no chart is kept until one can take it. Each setter
 * stores its value first and then forwards it if FxChart is set. UpdateAllProperties replays the
 * stored fields onto a rebuilt chart, using two helpers for the settings that live on series or
 * marks. The free functions at the end give a chart its starting look and switch on filtering for
 * charts with many series.
 */
#include "chart/chartcontrol.h"

namespace kv {

// Sets the stored per-point colouring on all current series in one update batch. With onlySeries
// the call does nothing unless the chart has exactly one series: with 1 it is applied, with 0 or 3
// the series are left as they are.
void TcsChartControl::applyColorEachPoint(bool onlySeries) {
    if (!FxChart)
        return;
    if (onlySeries && FxChart->SeriesCount() != 1)
        return;
    FxChart->BeginUpdate();
    for (int i = 0; i < FxChart->SeriesCount(); ++i)
        FxChart->Series(i).SetColorEachPoint(FColorEachPoint);
    FxChart->EndUpdate();
}

// The style goes in as the chart's default, and visibility is set for the chart as a whole, so
// both fields must already hold the wanted values.
void TcsChartControl::applyMarks() {
    if (!FxChart)
        return;
    FxChart->BeginUpdate();
    FxChart->SetDefaultMarkStyle(FMarksStyle);
    FxChart->SetMarksVisible(FMarksVisible);
    FxChart->EndUpdate();
}

// The stored fields win here: a value set directly on the chart is overwritten if it has a field
// in this control. Without a chart nothing happens and the fields stay as they are.
void TcsChartControl::UpdateAllProperties() {
    if (!FxChart)
        return;
    TKorvaneChart& c = *FxChart;
    // Rebuilding and leaving the zoom come before the settings, so that the per-series colouring
    // below lands on the rebuilt series.
    c.RebuildChart();
    c.UndoZoom();
    // Both helpers open their own BeginUpdate and EndUpdate pair inside this one, so the pairs
    // have to stay balanced.
    c.BeginUpdate();
    c.SetAxisLabelsVisible(TAxisSide::Bottom, FBottomAxisLabels);
    c.SetAxisLabelsAngle(TAxisSide::Bottom, FBottomAxisLabelsAngle);
    c.SetAxisLabelsVisible(TAxisSide::Left, FLeftAxisLabels);
    c.SetAxisLabelsAngle(TAxisSide::Left, FLeftAxisLabelsAngle);
    c.SetLegendAlignment(FLegendAlignment);
    c.SetLegendStyle(FLegendLegendStyle);
    c.SetLegendTextStyle(FLegendTextStyle);
    c.SetLegendVisible(FLegendVisible);
    applyColorEachPoint(true);
    applyMarks();
    c.SetAxisLabelsVisible(TAxisSide::Right, FRightAxisLabels);
    c.SetAxisLabelsAngle(TAxisSide::Right, FRightAxisLabelsAngle);
    c.SetAxisLabelsVisible(TAxisSide::Top, FTopAxisLabels);
    c.SetAxisLabelsAngle(TAxisSide::Top, FTopAxisLabelsAngle);
    c.EndUpdate();
    // These may draw the chart again, with new series.
    const int drawn = c.DrawCount();
    c.SetUseDimension(FUseDimension);
    c.SetColorSchema(FColorSchema);
    c.SetSortType(FSortType);
    c.SetDefaultSeries(FDefaultSeries);
    c.SetView3D(FView3D);
    c.SetFiltered(FFiltered);
    c.Filter().SetItemsCount(FFilterItemsCount);
    c.Filter().SetMode(FFilterMode);
    c.BeginUpdate();
    c.SetElevation(FView3DOptionsElevation);
    c.SetPerspective(FView3DOptionsPerspective);
    c.SetRotation(FView3DOptionsRotation);
    c.SetOrthogonal(FView3DOptionsOrthogonal);
    c.SetMonochrome(FMonochrome);
    // A changed count means the setters above have drawn the chart again, and the new series lack
    // what the helpers applied earlier. For example, if drawn was 5 and the sort type caused a
    // redraw, the count is 6 and both helpers run again; if it is still 5 they are skipped.
    if (c.DrawCount() != drawn) {
        applyColorEachPoint(true);
        applyMarks();
    }
    c.EndUpdate();
}

void TcsChartControl::SetMarksVisible(bool value) {
    FMarksVisible = value;
    if (FxChart)
        FxChart->SetMarksVisible(value);
}

void TcsChartControl::SetMarksStyle(TSeriesMarksStyle value) {
    FMarksStyle = value;
    if (FxChart)
        FxChart->SetDefaultMarkStyle(value);
}

void TcsChartControl::SetLegendAligment(TLegendAlignment value) {
    FLegendAlignment = value;
    if (FxChart)
        FxChart->SetLegendAlignment(value);
}

void TcsChartControl::SetLegendLegendStyle(TLegendStyle value) {
    FLegendLegendStyle = value;
    if (FxChart)
        FxChart->SetLegendStyle(value);
}

void TcsChartControl::SetLegendTextStyle(TLegendTextStyle value) {
    FLegendTextStyle = value;
    if (FxChart)
        FxChart->SetLegendTextStyle(value);
}

void TcsChartControl::SetLegendVisible(bool value) {
    FLegendVisible = value;
    if (FxChart)
        FxChart->SetLegendVisible(value);
}

void TcsChartControl::SetLeftAxisLabels(bool value) {
    FLeftAxisLabels = value;
    if (FxChart)
        FxChart->SetAxisLabelsVisible(TAxisSide::Left, value);
}

// The angle is stored and passed on as given; no range is checked here.
void TcsChartControl::SetLeftAxisLabelsAngle(int value) {
    FLeftAxisLabelsAngle = value;
    if (FxChart)
        FxChart->SetAxisLabelsAngle(TAxisSide::Left, value);
}

void TcsChartControl::SetBottomAxisLabels(bool value) {
    FBottomAxisLabels = value;
    if (FxChart)
        FxChart->SetAxisLabelsVisible(TAxisSide::Bottom, value);
}

void TcsChartControl::SetBottomAxisLabelsAngle(int value) {
    FBottomAxisLabelsAngle = value;
    if (FxChart)
        FxChart->SetAxisLabelsAngle(TAxisSide::Bottom, value);
}

void TcsChartControl::SetTopAxisLabels(bool value) {
    FTopAxisLabels = value;
    if (FxChart)
        FxChart->SetAxisLabelsVisible(TAxisSide::Top, value);
}

void TcsChartControl::SetTopAxisLabelsAngle(int value) {
    FTopAxisLabelsAngle = value;
    if (FxChart)
        FxChart->SetAxisLabelsAngle(TAxisSide::Top, value);
}

void TcsChartControl::SetRightAxisLabels(bool value) {
    FRightAxisLabels = value;
    if (FxChart)
        FxChart->SetAxisLabelsVisible(TAxisSide::Right, value);
}

void TcsChartControl::SetRightAxisLabelsAngle(int value) {
    FRightAxisLabelsAngle = value;
    if (FxChart)
        FxChart->SetAxisLabelsAngle(TAxisSide::Right, value);
}

void TcsChartControl::SetView3D(bool value) {
    FView3D = value;
    if (FxChart)
        FxChart->SetView3D(value);
}

// The field must be stored before UpdateAllProperties runs, because that sends the field to the
// chart again; a late store would put the old dimension back. The full replay then renews the
// other settings on the chart.
void TcsChartControl::SetUseDimension(TkvDimensionType value) {
    FUseDimension = value;
    if (!FxChart)
        return;
    FxChart->SetUseDimension(value);
    UpdateAllProperties();
}

void TcsChartControl::SetColorSchema(TkvcColorSchema value) {
    FColorSchema = value;
    if (!FxChart)
        return;
    FxChart->SetColorSchema(value);
    UpdateAllProperties();
}

void TcsChartControl::SetSortType(TkvcSortType value) {
    FSortType = value;
    if (!FxChart)
        return;
    FxChart->SetSortType(value);
    UpdateAllProperties();
}

void TcsChartControl::SetDefaultSeries(TkvSeries value) {
    FDefaultSeries = value;
    if (FxChart)
        FxChart->SetDefaultSeries(value);
}

// Passing false reaches all series, so with 3 series all three change, whereas UpdateAllProperties
// would leave them alone. The helper does the check for a missing chart.
void TcsChartControl::SetColorEachPoint(bool value) {
    FColorEachPoint = value;
    applyColorEachPoint(false);
}

void TcsChartControl::SetFiltered(bool value) {
    FFiltered = value;
    if (FxChart)
        FxChart->SetFiltered(value);
}

void TcsChartControl::SetFilterItemsCount(int value) {
    FFilterItemsCount = value;
    if (FxChart)
        FxChart->Filter().SetItemsCount(value);
}

void TcsChartControl::SetFilterMode(TkvChartFilterMode value) {
    FFilterMode = value;
    if (FxChart)
        FxChart->Filter().SetMode(value);
}

void TcsChartControl::SetView3DOptionsPerspective(int value) {
    FView3DOptionsPerspective = value;
    if (FxChart)
        FxChart->SetPerspective(value);
}

void TcsChartControl::SetView3DOptionsElevation(int value) {
    FView3DOptionsElevation = value;
    if (FxChart)
        FxChart->SetElevation(value);
}

void TcsChartControl::SetView3DOptionsRotation(int value) {
    FView3DOptionsRotation = value;
    if (FxChart)
        FxChart->SetRotation(value);
}

void TcsChartControl::SetView3DOptionsOrthogonal(bool value) {
    FView3DOptionsOrthogonal = value;
    if (FxChart)
        FxChart->SetOrthogonal(value);
}

void TcsChartControl::SetMonochrome(bool value) {
    FMonochrome = value;
    if (FxChart)
        FxChart->SetMonochrome(value);
}

// Writes to the chart only, not to any control's fields. A later UpdateAllProperties on a control
// linked to this chart therefore replaces the legend text style, filter count, filter mode and
// dimension with its own values.
void ApplyViewerChartDefaults(TKorvaneChart& chart) {
    chart.BeginUpdate();
    chart.SetAnimatedZoom(true);
    chart.SetAnimatedZoomSteps(4);
    chart.SetTitle(QString());
    chart.SetMultiLineLabels(true);
    chart.SetAxisTitle(TAxisSide::Bottom, QStringLiteral("OrderDate"));
    chart.SetAxisTitle(TAxisSide::Left, QStringLiteral("Amount (Sum)"));
    chart.SetChart3DPercent(20);
    chart.SetLegendTextStyle(ltsPlain);
    // Only the filter's count and mode are prepared; whether filtering is on is not changed here.
    chart.Filter().SetItemsCount(10);
    chart.Filter().SetMode(kvfMaxValuesCount);
    chart.SetUseDimension(kvcRows);
    chart.SetColorSchemaDimension(kvrDefault);
    chart.EndUpdate();
}

// Returns true only if the filter was applied. The limit itself does not count as large: a chart
// with exactly kLargeChartSeries series, or no chart, gives false and changes nothing, so a filter
// already on stays on.
bool FilterLargeChart(TcsChartControl& control, int count) {
    TKorvaneChart* chart = control.Chart();
    if (!chart || chart->SeriesCount() <= kLargeChartSeries)
        return false;
    // The values go through the control's setters, not straight to the chart, because
    // UpdateAllProperties below replays the fields and would otherwise undo them.
    control.SetFilterMode(kvfMaxValuesCount);
    control.SetFiltered(true);
    control.SetFilterItemsCount(count);
    control.UpdateAllProperties();
    return true;
}

} // namespace kv
