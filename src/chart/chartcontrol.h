#pragma once
// The viewer's chart settings as plain values, applied to one pivot chart and to its axes,
// legend, series and 3-D view. The main window creates one for its chart, applies all settings
// once and routes every chart command through its properties.
//
// Every setter stores the value and applies it at once when a chart is bound; MarksVisible,
// MarksStyle and ColorEachPoint reach every series the chart holds at that moment (the marks
// also the series the chart draws later). UseDimension, ColorSchema and SortType rebuild the
// chart and then run UpdateAllProperties. AxisVisible and CurrentZoom are kept only.

#include "chart/korvanechart.h"

namespace kv {

class TcsChartControl {
public:
    explicit TcsChartControl(TKorvaneChart* chart = nullptr) : FxChart(chart) {}
    TcsChartControl(const TcsChartControl&) = delete;
    TcsChartControl& operator=(const TcsChartControl&) = delete;

    TKorvaneChart* Chart() const { return FxChart; }
    // Binds the chart (not owned; nullptr unbinds); nothing is applied until asked.
    void SetChart(TKorvaneChart* chart) { FxChart = chart; }

    // Applies every setting, in this order: the chart rebuilt (RebuildChart) and its zoom
    // undone; bottom and left axis labels; legend alignment, style, text style and visibility;
    // ColorEachPoint of the only series (only when there is exactly one); marks style and
    // visibility of every series; right and top axis labels; UseDimension, ColorSchema,
    // SortType, DefaultSeries and View3D of the chart; Filtered, the filter's count and mode;
    // the 3-D elevation, perspective, rotation and orthogonal switch; monochrome. When the
    // chart settings drew the chart again, the series settings are applied once more to the
    // new series.
    void UpdateAllProperties();

    bool MarksVisible() const { return FMarksVisible; }
    void SetMarksVisible(bool value);
    TSeriesMarksStyle MarksStyle() const { return FMarksStyle; }
    void SetMarksStyle(TSeriesMarksStyle value);
    TLegendAlignment LegendAligment() const { return FLegendAlignment; }
    void SetLegendAligment(TLegendAlignment value);
    TLegendStyle LegendLegendStyle() const { return FLegendLegendStyle; }
    void SetLegendLegendStyle(TLegendStyle value);
    TLegendTextStyle LegendTextStyle() const { return FLegendTextStyle; }
    void SetLegendTextStyle(TLegendTextStyle value);
    bool LegendVisible() const { return FLegendVisible; }
    void SetLegendVisible(bool value);
    bool LeftAxisLabels() const { return FLeftAxisLabels; }
    void SetLeftAxisLabels(bool value);
    int LeftAxisLabelsAngle() const { return FLeftAxisLabelsAngle; }
    void SetLeftAxisLabelsAngle(int value);
    bool BottomAxisLabels() const { return FBottomAxisLabels; }
    void SetBottomAxisLabels(bool value);
    int BottomAxisLabelsAngle() const { return FBottomAxisLabelsAngle; }
    void SetBottomAxisLabelsAngle(int value);
    bool TopAxisLabels() const { return FTopAxisLabels; }
    void SetTopAxisLabels(bool value);
    int TopAxisLabelsAngle() const { return FTopAxisLabelsAngle; }
    void SetTopAxisLabelsAngle(int value);
    bool RightAxisLabels() const { return FRightAxisLabels; }
    void SetRightAxisLabels(bool value);
    int RightAxisLabelsAngle() const { return FRightAxisLabelsAngle; }
    void SetRightAxisLabelsAngle(int value);
    bool View3D() const { return FView3D; }
    void SetView3D(bool value);
    bool AxisVisible() const { return FAxisVisible; }
    void SetAxisVisible(bool value) { FAxisVisible = value; }
    TkvDimensionType UseDimension() const { return FUseDimension; }
    void SetUseDimension(TkvDimensionType value);
    int CurrentZoom() const { return FCurrentZoom; }
    void SetCurrentZoom(int value) { FCurrentZoom = value; }
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value);
    TkvcSortType SortType() const { return FSortType; }
    void SetSortType(TkvcSortType value);
    TkvSeries DefaultSeries() const { return FDefaultSeries; }
    void SetDefaultSeries(TkvSeries value);
    bool ColorEachPoint() const { return FColorEachPoint; }
    void SetColorEachPoint(bool value);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool value);
    int FilterItemsCount() const { return FFilterItemsCount; }
    void SetFilterItemsCount(int value);
    TkvChartFilterMode FilterMode() const { return FFilterMode; }
    void SetFilterMode(TkvChartFilterMode value);
    int View3DOptionsPerspective() const { return FView3DOptionsPerspective; }
    void SetView3DOptionsPerspective(int value);
    int View3DOptionsElevation() const { return FView3DOptionsElevation; }
    void SetView3DOptionsElevation(int value);
    int View3DOptionsRotation() const { return FView3DOptionsRotation; }
    void SetView3DOptionsRotation(int value);
    bool View3DOptionsOrthogonal() const { return FView3DOptionsOrthogonal; }
    void SetView3DOptionsOrthogonal(bool value);
    bool Monochrome() const { return FMonochrome; }
    void SetMonochrome(bool value);

private:
    void applyColorEachPoint(bool onlySeries);
    void applyMarks();

    bool FMarksVisible = false;
    TSeriesMarksStyle FMarksStyle = smsLabel;
    TLegendAlignment FLegendAlignment = laRight;
    TLegendStyle FLegendLegendStyle = lsAuto;
    TLegendTextStyle FLegendTextStyle = ltsPlain;
    bool FLegendVisible = true;
    bool FLeftAxisLabels = true;
    int FLeftAxisLabelsAngle = 0;
    bool FBottomAxisLabels = true;
    int FBottomAxisLabelsAngle = 0;
    bool FTopAxisLabels = false;
    int FTopAxisLabelsAngle = 0;
    bool FRightAxisLabels = false;
    int FRightAxisLabelsAngle = 0;
    bool FView3D = true;
    bool FAxisVisible = false;
    TkvDimensionType FUseDimension = kvcColumns;
    int FCurrentZoom = 0;
    TkvcColorSchema FColorSchema = kvcHighestIsHot;
    TkvcSortType FSortType = kvcGrid;
    TkvSeries FDefaultSeries = csBar;
    bool FColorEachPoint = true;
    bool FFiltered = false;
    int FFilterItemsCount = 10;
    TkvChartFilterMode FFilterMode = kvfMaxValuesCount;
    int FView3DOptionsPerspective = 15;
    int FView3DOptionsElevation = 345;
    int FView3DOptionsRotation = 345;
    bool FView3DOptionsOrthogonal = true;
    bool FMonochrome = false;
    TKorvaneChart* FxChart = nullptr;
};

// The viewer's chart as the main window sets it up before its settings control applies its
// own values: animated zoom in 4 steps, a white back wall without fill, no title, multi-line
// axis labels, the axis titles "OrderDate" (bottom) and "Amount (Sum)" (left) until the first
// drawing names them, 3-D depth 20 %, plain legend text, a filter of the 10 largest values,
// rows as the category axis, no heat colouring.
void ApplyViewerChartDefaults(TKorvaneChart& chart);

// The number of series above which opening the chart switches it to the largest-values filter,
// and the count that filter starts with (the chart tool bar's count box).
inline constexpr int kLargeChartSeries = 100;
inline constexpr int kChartPageFilterCount = 24;
// When the chart draws more than kLargeChartSeries series: Control shows only the Count
// largest values (FilterMode max, FilterItemsCount Count, Filtered) and every setting is
// applied again; true when it did.
bool FilterLargeChart(TcsChartControl& control, int count);

} // namespace kv
