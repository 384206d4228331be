#pragma once
// The drawing surface of the pivot chart: categories, series of one of six kinds with per-point
// colours, gaps and marks, four axes, a legend and a pseudo-3-D view, drawn with Qt Charts.
//
// The chart holds its series as TChartSeries (one value or gap per category) and builds the
// Qt Charts objects from them whenever something changes (BeginUpdate / EndUpdate gather many
// changes into one build):
//   bar, horizontal bar  one QBarSeries / QHorizontalBarSeries with one bar set per series; a
//                        chart of one series whose bars have colours of their own is a stacked
//                        series with one bar set per colour, each set holding only the bars of
//                        its colour. With several series, a bar of a colour of its own is
//                        painted over its series' bar in that colour (Qt gives a bar set one
//                        colour). A gap is a bar of height 0.
//   line                 a QLineSeries per run of points without gaps; points with colours of
//                        their own, and lone points, are drawn as markers.
//   area                 a QAreaSeries per run of points without gaps, in the series' colour.
//   point                a QScatterSeries with one colour per point; gaps are left out.
//   pie                  a QPieSeries per series, side by side; gaps and values of 0 or less
//                        are left out.
// Marks and the legend's entries are this chart's own: marks are painted above the series
// (with the own colours of grouped bars),
// the legend lists empty marker-only series (the series' own legend markers are hidden), so
// that every mark style and legend style looks the same for every kind.
//
// 3-D: a drawing of its own on the plot, for the bar and area kinds: each bar gets a top and a
// side face, each area a band along its upper edge. The depth is Chart3DPercent / 20 of a bar's
// width (of half a category's width for areas), at most a tenth of the plot's smaller side.
// Orthogonal: the depth runs up and to the right at 45 degrees. Otherwise Rotation and Elevation
// (degrees, 360 - angle as seen) tilt it: sideways by sin(360 - Rotation), upwards by sin(360 -
// Elevation), and Perspective (percent) narrows the back faces towards the plot's centre. The other
// kinds are always drawn flat.

#include "chart/charttypes.h"

#include <QChartView>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QAbstractSeries;
class QAbstractAxis;

namespace kv {

class TChartWidget;
class TChartDepthItem;
class TChartMarksItem;

// One point of a drawn series: a value with its colour (clDefault: the series decides), or a
// gap.
struct TSeriesPoint {
    double Value = 0;
    TColor Color = clDefault;
    bool Gap = false;
};

// A series of the chart: one point per category of the chart, in category order.
class TChartSeries {
public:
    TChartSeries(TkvSeries kind, const QString& title);
    TChartSeries(const TChartSeries&) = delete;
    TChartSeries& operator=(const TChartSeries&) = delete;

    TkvSeries Kind() const { return FKind; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title);

    void AddPoint(double value, TColor color = clDefault);
    void AddGap();
    const std::vector<TSeriesPoint>& Points() const { return FPoints; }
    int ShownCount() const;
    // The sum of the absolute values of the points shown: the base of every share.
    double TotalAbs() const;

    bool MarksVisible() const { return FMarksVisible; }
    void SetMarksVisible(bool value);
    TSeriesMarksStyle MarksStyle() const { return FMarksStyle; }
    void SetMarksStyle(TSeriesMarksStyle value);
    // Points of colour clDefault take the palette's colour of their position instead of the
    // series' colour. True at creation for pies, false for the others.
    bool ColorEachPoint() const { return FColorEachPoint; }
    void SetColorEachPoint(bool value);
    // The series' own colour: the palette's colour of its position in the chart unless set.
    QColor SeriesColor() const;
    void SetSeriesColor(const QColor& color);
    // The colour point Index is drawn in (monochrome and palette applied).
    QColor PointColor(int index) const;

    TChartWidget* Chart() const { return FChart; }
    int Index() const { return FIndex; }

private:
    friend class TChartWidget;
    void changed();

    TkvSeries FKind;
    QString FTitle;
    std::vector<TSeriesPoint> FPoints;
    bool FMarksVisible = false;
    TSeriesMarksStyle FMarksStyle = smsValue;
    bool FColorEachPoint = false;
    QColor FColor;
    TChartWidget* FChart = nullptr;
    int FIndex = -1;
};

struct TChartAxisSettings {
    bool Visible = true;
    bool LabelsVisible = true;
    int LabelsAngle = 0;
    QString Title;
};

struct TLegendEntry {
    QString Text;
    QColor Color;
};

class TChartWidget : public QChartView {
    Q_OBJECT
public:
    explicit TChartWidget(QWidget* parent = nullptr);
    ~TChartWidget() override;

    // ---- Content ----
    const QStringList& Categories() const { return FCategories; }
    void SetCategories(const QStringList& categories);
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    TChartSeries& Series(int index) const { return *FSeries[static_cast<size_t>(index)]; }
    // Takes the series; its points must number the categories (missing ones are gaps).
    TChartSeries& AddSeries(std::unique_ptr<TChartSeries> series);
    void RemoveAllSeries();

    // ---- Axes, legend, view ----
    const TChartAxisSettings& Axis(TAxisSide side) const;
    void SetAxisVisible(TAxisSide side, bool value);
    void SetAxisLabelsVisible(TAxisSide side, bool value);
    void SetAxisLabelsAngle(TAxisSide side, int degrees);
    void SetAxisTitle(TAxisSide side, const QString& title);
    // Category labels are drawn on several lines: the members of a path one a line, a label of
    // one member one word a line.
    bool MultiLineLabels() const { return FMultiLineLabels; }
    void SetMultiLineLabels(bool value);

    TLegendAlignment LegendAlignment() const { return FLegendAlignment; }
    void SetLegendAlignment(TLegendAlignment value);
    TLegendStyle LegendStyle() const { return FLegendStyle; }
    void SetLegendStyle(TLegendStyle value);
    TLegendTextStyle LegendTextStyle() const { return FLegendTextStyle; }
    void SetLegendTextStyle(TLegendTextStyle value);
    bool LegendVisible() const { return FLegendVisible; }
    void SetLegendVisible(bool value);
    // The entries the legend lists now (see TLegendStyle), whether or not it is visible.
    std::vector<TLegendEntry> LegendEntries() const;

    bool View3D() const { return FView3D; }
    void SetView3D(bool value);
    int Chart3DPercent() const { return FChart3DPercent; }
    void SetChart3DPercent(int value);
    int Elevation() const { return FElevation; }
    void SetElevation(int value);
    int Perspective() const { return FPerspective; }
    void SetPerspective(int value);
    int Rotation() const { return FRotation; }
    void SetRotation(int value);
    bool Orthogonal() const { return FOrthogonal; }
    void SetOrthogonal(bool value);
    // The pixel offset of the back faces from the front ones (zero when the view is flat or the
    // kind has no depth).
    QPointF DepthOffset() const;
    // Whether the series kind is drawn with depth while View3D is on.
    static bool HasDepth(TkvSeries kind) {
        return kind == csBar || kind == csHorBar || kind == csArea;
    }

    bool Monochrome() const { return FMonochrome; }
    void SetMonochrome(bool value);
    QString Title() const { return FTitle; }
    void SetTitle(const QString& title);
    // The platform's zoom: the rectangle drawn grows by Percent (110 zooms in by a tenth).
    void Zoom(int percent);
    void UndoZoom();
    bool AnimatedZoom() const { return FAnimatedZoom; }
    void SetAnimatedZoom(bool value);
    int AnimatedZoomSteps() const { return FAnimatedZoomSteps; }
    void SetAnimatedZoomSteps(int value);

    // The text of the mark of point Point of series Series (empty for a gap).
    QString MarkText(const TChartSeries& series, int point) const;
    // The legend text of a point for the legend's text style, Title standing for its label.
    QString PointLegendText(const TChartSeries& series, int point, const QString& title) const;
    // Colour Index of the palette (series and ColorEachPoint points), monochrome applied.
    QColor PaletteColor(int index) const;
    QColor Displayed(const QColor& color) const;

    // ---- Building ----
    // Changes inside are built once, at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    // Builds the Qt Charts objects now (or at the outermost EndUpdate).
    void Invalidate();

    // ---- Output ----
    // Draws the chart at Size into a PNG or SVG file, chosen by the file's extension (".png",
    // ".svg", case-insensitive), through QSaveFile; false with Error set when the type is
    // unknown or the file cannot be written. The widget keeps its own size.
    bool SaveToFile(const QString& fileName, const QSize& size, QString* error = nullptr);
    // Draws the chart at Size into an image.
    QImage ToImage(const QSize& size);

    // ---- What the depth and marks drawings read (valid after a build) ----
    // The Qt series a chart series is drawn with (the first one holds its legend place).
    struct TDrawnSeries {
        TChartSeries* Series = nullptr;
        std::vector<QAbstractSeries*> Parts;
    };
    const std::vector<TDrawnSeries>& Drawn() const { return FDrawn; }
    // The rectangle of the bar of point Point of series Series in chart coordinates; empty for
    // a gap, for series that are no bars, and before the chart has been laid out.
    QRectF BarRect(int series, int point) const;
    // The position of point Point of series Series (lines, areas, points), in chart coordinates.
    QPointF PointPosition(int series, int point) const;
    // The width of one category on the category axis, in pixels.
    double CategoryWidth() const;
    // The bars of the last build are grouped by series (not stacked by colour) / outlined.
    bool BarsGrouped() const { return FBarsBuilt && !FBarsByColor; }
    bool BarsOutlined() const { return FBarsOutlined; }

private:
    friend class TChartSeries;
    void build();
    void clearChart();
    void buildBars(bool horizontal);
    void buildXY(TkvSeries kind);
    void buildPies();
    void buildAxes(bool horizontal, double minValue, double maxValue);
    void buildLegend();
    void applyAxis(QAbstractAxis* axis, TAxisSide side);
    bool valueRange(double& minValue, double& maxValue) const;
    QString categoryText(int index) const;
    void setChartSize(const QSize& size);
    void renderTo(QPainter& painter, const QSize& size);

    QStringList FCategories;
    std::vector<std::unique_ptr<TChartSeries>> FSeries;
    std::vector<TDrawnSeries> FDrawn;
    // Bar layout of the last build: sets per group, whether stacked by colour, the group width
    // in categories.
    bool FBarsBuilt = false;
    bool FBarsHorizontal = false;
    bool FBarsByColor = false;
    bool FBarsOutlined = false;
    double FBarWidth = 0.7;
    QAbstractSeries* FAnchor = nullptr;
    QAbstractAxis* FCategoryAxis = nullptr;
    std::vector<QAbstractSeries*> FLegendParts;

    TChartAxisSettings FAxes[4];
    bool FMultiLineLabels = false;
    TLegendAlignment FLegendAlignment = laRight;
    TLegendStyle FLegendStyle = lsAuto;
    TLegendTextStyle FLegendTextStyle = ltsLeftValue;
    bool FLegendVisible = true;
    bool FView3D = false;
    int FChart3DPercent = 15;
    int FElevation = 345;
    int FPerspective = 15;
    int FRotation = 345;
    bool FOrthogonal = true;
    bool FMonochrome = false;
    QString FTitle;
    bool FAnimatedZoom = false;
    int FAnimatedZoomSteps = 8;
    int FUpdateCount = 0;
    bool FDirty = false;
    TChartDepthItem* FDepthItem = nullptr;
    TChartMarksItem* FMarksItem = nullptr;
};

} // namespace kv
