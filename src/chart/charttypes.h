#pragma once
// Enumerations, colours and small helpers shared by the pivot chart, its drawing surface and the
// chart settings.
//
// Colours are 32-bit values $00BBGGRR (red in the lowest byte); clNone and clDefault are the
// two sentinels. The ordinals of the enumerations are those of the settings they stand for:
// never reorder them.

#include <QColor>
#include <QString>

#include <cstdint>

namespace kv {

using TColor = uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
// "Whatever the series would use": its own colour, or one per point from the palette.
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlack = 0x00000000;

// A plain colour as a QColor; the sentinels give an invalid QColor.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// The heat colour of X in 0..1 (values outside are clamped): hue round((1 - X) * 250) degrees,
// saturation trunc(50 * X) + 50 %, lightness 50 %, each channel rounded from 0..1 * 255.
// X = 0 is a dark blue ($00BF4055), X = 1 red.
TColor HeatColor(double x);

// Series kind of the pivot chart.
enum TkvSeries : uint8_t { csLine, csBar, csHorBar, csArea, csPoint, csPie };
inline constexpr int kSeriesKindCount = 6;
// Order of the categories: label text, value of one series, or the pivot's own order.
enum TkvcSortType : uint8_t { kvcName, kvcValue, kvcGrid };
// Over which points the heat colouring takes its minimum and maximum: none (no heat map), each
// series, each category, or all points.
enum TkvRangeType : uint8_t { kvrDefault, kvrRows, kvrColumns, kvrRowsCols };
// Which pivot axis gives the categories.
enum TkvDimensionType : uint8_t { kvcRows, kvcColumns };
enum TkvChartFilterMode : uint8_t { kvfValuesBounds, kvfMinValuesCount, kvfMaxValuesCount };

// The text of a point's mark.
enum TSeriesMarksStyle : uint8_t {
    smsValue,             // the value
    smsPercent,           // the share of the series' total
    smsLabel,             // the category label
    smsLabelPercent,      // label and share
    smsLabelValue,        // label and value
    smsLegend,            // the point's legend text
    smsPercentTotal,      // share and the series' total
    smsLabelPercentTotal, // label, share and total
    smsXValue             // the point's position on the category axis (0 for the first)
};
inline constexpr int kMarksStyleCount = 9;

enum TLegendAlignment : uint8_t { laLeft, laRight, laTop, laBottom };
// What the legend lists: lsAuto the points of a chart with one series or of pies (whose
// slices take a colour each), else the series;
// lsSeries the series; lsValues the points of the first series; lsLastValues the series with
// their last value; lsSeriesGroups the series (there are no series groups).
enum TLegendStyle : uint8_t { lsAuto, lsSeries, lsValues, lsLastValues, lsSeriesGroups };
// The text of a legend entry around its title: the value or the share to its left or right,
// or the point's position on the category axis.
enum TLegendTextStyle : uint8_t {
    ltsPlain,
    ltsLeftValue,
    ltsRightValue,
    ltsLeftPercent,
    ltsRightPercent,
    ltsXValue,
    ltsValue,
    ltsPercent
};

enum class TAxisSide : uint8_t { Left, Bottom, Right, Top };

// Numbers in marks and legends: up to three decimals, no trailing zeros, the locale's
// separators ("1 234,5").
QString FormatChartValue(double value);
// A share in percent with two decimals and " %" ("12,50 %").
QString FormatChartPercent(double percent);

} // namespace kv
