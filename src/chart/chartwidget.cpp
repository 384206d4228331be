/*
 * Turns series of points, category names and look settings into Qt Charts objects, and rebuilds
 * all of them after a change. Setters of data or looks store the value and call Invalidate(),
 * which builds at once or, inside BeginUpdate/EndUpdate, leaves the work to the last EndUpdate().
 * build() throws the old Qt series and axes away, draws by the kind of the first series, then adds
 * axes and legend and repaints the two overlay items. The geometry methods map values to pixels
 * through FAnchor, a Qt series of the last build. Pictures are rendered from the same scene at a
 * temporary size.
 */
#include "chart/chartwidget.h"

#include "chart/chartoverlay.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSet>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

// The series colours, in order; ColorEachPoint points take them by position.
const QRgb kPalette[] = {0x3A76C4, 0xE0524F, 0x6DB33F, 0xF2A93B, 0x8E5DB8, 0x2CB5B0,
                         0xC9C62E, 0xD65DA1, 0x7F6B4A, 0x5E7D9A, 0xA83232, 0x2F7D4A};
constexpr int kPaletteSize = int(sizeof(kPalette) / sizeof(kPalette[0]));

// Above this many bars they are drawn without outlines: outlines of bars a pixel or two wide
// hide the bars and cost many times the fill.
constexpr int kOutlinedBars = 500;

// Qt Charts shows titles and labels as rich text, so a name such as "a<b" must arrive as "a&lt;b"
// or part of it would be read as a tag.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Text for a rich-text label. Multi-line: the members of a path ("Центр / Москва") one a line,
// a label of one member one word a line.
QString labelHtml(const QString& text, bool multiLine) {
    if (!multiLine)
        return escaped(text);
    const QStringList parts = text.split(QStringLiteral(" / "));
    QStringList lines;
    for (const QString& part : parts)
        lines.append(escaped(part));
    // The parts are escaped before the tags are put in, so the breaks stay tags. Spaces become
    // breaks only without a path: "Big City" takes two lines, and "North East / Big City" also
    // takes two, not four.
    QString html = lines.join(QStringLiteral("<br>"));
    if (parts.size() == 1)
        html.replace(QLatin1Char(' '), QStringLiteral("<br>"));
    return html;
}

Qt::Alignment axisAlignment(TAxisSide side) {
    switch (side) {
    case TAxisSide::Left:
        return Qt::AlignLeft;
    case TAxisSide::Bottom:
        return Qt::AlignBottom;
    case TAxisSide::Right:
        return Qt::AlignRight;
    case TAxisSide::Top:
        break;
    }
    return Qt::AlignTop;
}

int sideIndex(TAxisSide side) {
    return static_cast<int>(side);
}

} // namespace

// ---- TChartSeries ----

TChartSeries::TChartSeries(TkvSeries kind, const QString& title)
    : FKind(kind), FTitle(title), FColorEachPoint(kind == csPie) {}

// A series outside a chart has nobody to tell, so filling it before AddSeries() costs no rebuild.
// Once it is in a chart, each change rebuilds the whole chart unless an update is open.
void TChartSeries::changed() {
    if (FChart)
        FChart->Invalidate();
}

void TChartSeries::SetTitle(const QString& title) {
    if (FTitle == title)
        return;
    FTitle = title;
    changed();
}

// Points belong to categories by position. Fill a series before adding it, or inside
// BeginUpdate/EndUpdate: a build fits the points to the category count, so with three categories
// the first point added to an attached empty series is padded to three, and the next one lands
// fourth and is cut off.
void TChartSeries::AddPoint(double value, TColor color) {
    FPoints.push_back({value, color, false});
    changed();
}

// A gap holds its place in the list, so that the points after it stay with their own categories;
// its 0 is a filler and is left out of totals and ranges.
void TChartSeries::AddGap() {
    FPoints.push_back({0, clDefault, true});
    changed();
}

int TChartSeries::ShownCount() const {
    return static_cast<int>(std::count_if(FPoints.begin(), FPoints.end(),
                                          [](const TSeriesPoint& p) { return !p.Gap; }));
}

// Magnitudes are added so that opposite signs do not cancel: 30 and -10 total 40, which makes
// their shares 75 % and -25 %.
double TChartSeries::TotalAbs() const {
    double total = 0;
    for (const TSeriesPoint& p : FPoints)
        if (!p.Gap)
            total += std::fabs(p.Value);
    return total;
}

void TChartSeries::SetMarksVisible(bool value) {
    if (FMarksVisible == value)
        return;
    FMarksVisible = value;
    changed();
}

void TChartSeries::SetMarksStyle(TSeriesMarksStyle value) {
    if (FMarksStyle == value)
        return;
    FMarksStyle = value;
    changed();
}

void TChartSeries::SetColorEachPoint(bool value) {
    if (FColorEachPoint == value)
        return;
    FColorEachPoint = value;
    changed();
}

// Without a colour of its own the series takes one from the palette by its position in the chart.
// The palette has twelve colours, so the thirteenth series repeats the first. The result has
// already passed through Displayed(), so it is grey in a monochrome chart.
QColor TChartSeries::SeriesColor() const {
    const QColor own =
        FColor.isValid() ? FColor : QColor(kPalette[std::max(0, FIndex) % kPaletteSize]);
    return FChart ? FChart->Displayed(own) : own;
}

// An invalid colour gives the series back to the palette.
void TChartSeries::SetSeriesColor(const QColor& color) {
    FColor = color;
    changed();
}

// The first that applies wins: the point's own colour, the palette colour of its position when
// each point is coloured, the series colour. An index outside the points gets the series colour,
// and so does a sentinel or unusable colour in a series of one colour.
QColor TChartSeries::PointColor(int index) const {
    if (index < 0 || index >= static_cast<int>(FPoints.size()))
        return SeriesColor();
    const TColor c = FPoints[static_cast<size_t>(index)].Color;
    if (c != clDefault && c != clNone) {
        const QColor own = ToQColor(c);
        if (own.isValid())
            return FChart ? FChart->Displayed(own) : own;
    }
    if (FColorEachPoint)
        return FChart ? FChart->PaletteColor(index) : QColor(kPalette[index % kPaletteSize]);
    return SeriesColor();
}

// ---- TChartWidget ----

TChartWidget::TChartWidget(QWidget* parent) : QChartView(parent) {
    QChart* c = chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->setBackgroundBrush(Qt::white);
    c->setBackgroundRoundness(0);
    c->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);
    // The right and top axes exist only while their labels are on (see buildAxes()), so a new
    // chart starts with the left and bottom ones.
    FAxes[sideIndex(TAxisSide::Right)].LabelsVisible = false;
    FAxes[sideIndex(TAxisSide::Top)].LabelsVisible = false;
    // Both overlays must exist before the first build(), which ends by asking them to repaint.
    FDepthItem = new TChartDepthItem(*this, c);
    FMarksItem = new TChartMarksItem(*this, c);
    build();
}

TChartWidget::~TChartWidget() {
    // The Qt series refer to nothing of ours, but the overlays do: drop them first.
    delete FMarksItem;
    delete FDepthItem;
    FMarksItem = nullptr;
    FDepthItem = nullptr;
}

// The number of categories also fixes the length of every series at the next build: set the
// categories before the series, or do both within one update.
void TChartWidget::SetCategories(const QStringList& categories) {
    FCategories = categories;
    Invalidate();
}

// The chart takes ownership. The returned reference stays good while other series are added,
// because the list holds pointers, and ends with RemoveAllSeries(). FIndex is the position that
// picks the palette colour.
TChartSeries& TChartWidget::AddSeries(std::unique_ptr<TChartSeries> series) {
    series->FChart = this;
    series->FIndex = SeriesCount();
    FSeries.push_back(std::move(series));
    Invalidate();
    return *FSeries.back();
}

void TChartWidget::RemoveAllSeries() {
    FSeries.clear();
    Invalidate();
}

const TChartAxisSettings& TChartWidget::Axis(TAxisSide side) const {
    return FAxes[sideIndex(side)];
}

// Axis settings are only stored here; applyAxis() hands them to the Qt axes, which are new after
// every build. For the side opposite a main axis this flag alone creates nothing: its labels must
// be on too.
void TChartWidget::SetAxisVisible(TAxisSide side, bool value) {
    FAxes[sideIndex(side)].Visible = value;
    Invalidate();
}

void TChartWidget::SetAxisLabelsVisible(TAxisSide side, bool value) {
    FAxes[sideIndex(side)].LabelsVisible = value;
    Invalidate();
}

void TChartWidget::SetAxisLabelsAngle(TAxisSide side, int degrees) {
    FAxes[sideIndex(side)].LabelsAngle = degrees;
    Invalidate();
}

void TChartWidget::SetAxisTitle(TAxisSide side, const QString& title) {
    FAxes[sideIndex(side)].Title = title;
    Invalidate();
}

void TChartWidget::SetMultiLineLabels(bool value) {
    FMultiLineLabels = value;
    Invalidate();
}

void TChartWidget::SetLegendAlignment(TLegendAlignment value) {
    FLegendAlignment = value;
    Invalidate();
}

void TChartWidget::SetLegendStyle(TLegendStyle value) {
    FLegendStyle = value;
    Invalidate();
}

void TChartWidget::SetLegendTextStyle(TLegendTextStyle value) {
    FLegendTextStyle = value;
    Invalidate();
}

void TChartWidget::SetLegendVisible(bool value) {
    FLegendVisible = value;
    Invalidate();
}

void TChartWidget::SetView3D(bool value) {
    FView3D = value;
    Invalidate();
}

void TChartWidget::SetChart3DPercent(int value) {
    FChart3DPercent = std::clamp(value, 0, 100);
    Invalidate();
}

void TChartWidget::SetElevation(int value) {
    FElevation = value;
    Invalidate();
}

void TChartWidget::SetPerspective(int value) {
    FPerspective = std::clamp(value, 0, 100);
    Invalidate();
}

// The angle is kept as given, and DepthOffset() folds it: 345 there means a turn of 15 degrees.
void TChartWidget::SetRotation(int value) {
    FRotation = value;
    Invalidate();
}

void TChartWidget::SetOrthogonal(bool value) {
    FOrthogonal = value;
    Invalidate();
}

void TChartWidget::SetMonochrome(bool value) {
    FMonochrome = value;
    Invalidate();
}

void TChartWidget::SetTitle(const QString& title) {
    FTitle = title;
    Invalidate();
}

// Animation is a property of the QChart itself and outlives builds, so nothing is rebuilt. Each
// step counts for 40 ms: ten steps make 400 ms.
void TChartWidget::SetAnimatedZoom(bool value) {
    FAnimatedZoom = value;
    chart()->setAnimationOptions(value ? QChart::GridAxisAnimations : QChart::NoAnimation);
    chart()->setAnimationDuration(40 * std::max(1, FAnimatedZoomSteps));
}

void TChartWidget::SetAnimatedZoomSteps(int value) {
    FAnimatedZoomSteps = std::max(1, value);
    chart()->setAnimationDuration(40 * FAnimatedZoomSteps);
}

// 125 enlarges by a quarter and 80 shrinks to four fifths. Zero and negative values are ignored,
// since they give no usable factor.
void TChartWidget::Zoom(int percent) {
    if (percent > 0)
        chart()->zoom(percent / 100.0);
}

// Undoes all zooming at once, not just the last step.
void TChartWidget::UndoZoom() {
    chart()->zoomReset();
}

// How far the back face is shifted from the front one, in pixels; a negative y points up. Depth
// follows the width of one bar, or half a category for other kinds. Categories 80 px wide with bar
// width 0.5 and two series give a slot of 20 px; at 15 % the depth is 20 * 15 / 20 = 15 px. The
// orthogonal shift is then about (10.6, -10.6), and rotation and elevation of 345 give about (3.9,
// -3.9).
QPointF TChartWidget::DepthOffset() const {
    if (!FView3D || FChart3DPercent <= 0 || FSeries.empty() || !HasDepth(FSeries.front()->Kind()))
        return {};
    double slot = CategoryWidth();
    if (FBarsBuilt)
        slot *= FBarWidth / (FBarsByColor ? 1 : SeriesCount());
    else
        slot *= 0.5;
    // The width is 0 when nothing is drawn against axes; written this way the test turns NaN away
    // as well.
    if (!(slot > 0))
        return {};
    const QRectF plot = chart()->plotArea();
    // A tenth of the plot's shorter side caps the depth, so that a few very wide bars do not push
    // their back faces far out of the plot.
    const double limit = 0.1 * std::min(plot.width(), plot.height());
    const double depth = std::min(slot * FChart3DPercent / 20.0, limit);
    if (FOrthogonal)
        return {depth * M_SQRT1_2, -depth * M_SQRT1_2};
    const double rotation = std::fmod(360.0 - FRotation, 360.0) * M_PI / 180.0;
    const double elevation = std::fmod(360.0 - FElevation, 360.0) * M_PI / 180.0;
    return {depth * std::sin(rotation), -depth * std::sin(elevation)};
}

// Grey keeps the brightness as qGray weighs it: pure red becomes 87 in all three channels. The
// grey is opaque, whatever alpha came in.
QColor TChartWidget::Displayed(const QColor& color) const {
    if (!FMonochrome || !color.isValid())
        return color;
    const int g = qGray(color.rgb());
    return QColor(g, g, g);
}

QColor TChartWidget::PaletteColor(int index) const {
    return Displayed(QColor(kPalette[std::max(0, index) % kPaletteSize]));
}

// Title is the caller's choice: LegendEntries() passes a category or a series title, MarkText()
// the category. The text is returned unescaped. A gap or an index outside the points has no value
// to show, so the title stands alone.
QString TChartWidget::PointLegendText(const TChartSeries& series, int point,
                                      const QString& title) const {
    const auto& points = series.Points();
    if (point < 0 || point >= static_cast<int>(points.size()) || points[size_t(point)].Gap)
        return title;
    const double v = points[static_cast<size_t>(point)].Value;
    const double total = series.TotalAbs();
    const QString value = FormatChartValue(v);
    // The share keeps the sign of the value while the total is of magnitudes. A series of zeros
    // would divide by zero and shows 0 % instead.
    const QString percent = FormatChartPercent(total > 0 ? 100.0 * v / total : 0.0);
    const QChar blank(QLatin1Char(' '));
    switch (FLegendTextStyle) {
    case ltsPlain:
        return title;
    case ltsLeftValue:
        return value + blank + title;
    case ltsRightValue:
        return title + blank + value;
    case ltsLeftPercent:
        return percent + blank + title;
    case ltsRightPercent:
        return title + blank + percent;
    case ltsXValue:
        return QString::number(point);
    case ltsValue:
        return value;
    case ltsPercent:
        return percent;
    }
    return title;
}

// Gives plain text that must be escaped before it reaches a Qt label, as buildPies() does. With
// smsLegend the mark follows the legend's text style, so changing that style changes such marks
// too. For the value 30 beside -10, smsPercentTotal shows the share 75 % followed by the total 40.
QString TChartWidget::MarkText(const TChartSeries& series, int point) const {
    const auto& points = series.Points();
    if (point < 0 || point >= static_cast<int>(points.size()) || points[size_t(point)].Gap)
        return {};
    const double v = points[static_cast<size_t>(point)].Value;
    const double total = series.TotalAbs();
    const QString label = FCategories.value(point);
    const QString value = FormatChartValue(v);
    const QString percent = FormatChartPercent(total > 0 ? 100.0 * v / total : 0.0);
    const QString ofTotal = percent + QStringLiteral(" / ") + FormatChartValue(total);
    const QChar blank(QLatin1Char(' '));
    switch (series.MarksStyle()) {
    case smsValue:
        return value;
    case smsPercent:
        return percent;
    case smsLabel:
        return label;
    case smsLabelPercent:
        return label + blank + percent;
    case smsLabelValue:
        return label + blank + value;
    case smsLegend:
        return PointLegendText(series, point, label);
    case smsPercentTotal:
        return ofTotal;
    case smsLabelPercentTotal:
        return label + blank + ofTotal;
    case smsXValue:
        return QString::number(point);
    }
    return value;
}

std::vector<TLegendEntry> TChartWidget::LegendEntries() const {
    std::vector<TLegendEntry> entries;
    if (FSeries.empty())
        return entries;
    // Auto is settled here on each call, so the legend changes its form by itself when a second
    // series arrives or the first series becomes a pie.
    TLegendStyle style = FLegendStyle;
    if (style == lsAuto)
        style = SeriesCount() == 1 || FSeries.front()->Kind() == csPie ? lsValues : lsSeries;
    // For pies this is the same test as in buildPies(): a zero or negative value gets no slice,
    // and so must get no entry either.
    auto drawn = [](const TChartSeries& s, const TSeriesPoint& p) {
        return !p.Gap && (s.Kind() != csPie || p.Value > 0);
    };
    if (style == lsValues) {
        const TChartSeries& s = *FSeries.front();
        for (int i = 0; i < static_cast<int>(s.Points().size()); ++i)
            if (drawn(s, s.Points()[static_cast<size_t>(i)]))
                entries.push_back({PointLegendText(s, i, FCategories.value(i)), s.PointColor(i)});
        return entries;
    }
    for (const auto& s : FSeries) {
        QString text = s->Title();
        // The search runs backwards past gaps: 5, 8, gap gives the entry the value 8. A series
        // with nothing drawn keeps its bare title. Whether the value shows at all depends on the
        // legend's text style.
        if (style == lsLastValues) {
            for (int i = static_cast<int>(s->Points().size()) - 1; i >= 0; --i)
                if (drawn(*s, s->Points()[static_cast<size_t>(i)])) {
                    text = PointLegendText(*s, i, s->Title());
                    break;
                }
        }
        entries.push_back({text, s->SeriesColor()});
    }
    return entries;
}

// Updates nest: with two open, the first EndUpdate() builds nothing. Every call needs its
// EndUpdate(), or the chart stops following its changes.
void TChartWidget::BeginUpdate() {
    ++FUpdateCount;
}

// The count never drops below zero, so a surplus call cannot hold back later builds. Without a
// change since the last build nothing is rebuilt.
void TChartWidget::EndUpdate() {
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0 && FDirty)
        build();
}

// The flag is set even while updates are open: it is how EndUpdate() and renderTo() learn that a
// build is due.
void TChartWidget::Invalidate() {
    FDirty = true;
    if (FUpdateCount == 0)
        build();
}

QString TChartWidget::categoryText(int index) const {
    return labelHtml(FCategories.value(index), FMultiLineLabels);
}

void TChartWidget::clearChart() {
    QChart* c = chart();
    // These lists and pointers refer to Qt series and axes about to be deleted, so they are
    // emptied first. The legend's entries are series of the chart as well and go with
    // removeAllSeries().
    FDrawn.clear();
    FLegendParts.clear();
    FAnchor = nullptr;
    FCategoryAxis = nullptr;
    FBarsBuilt = false;
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        // removeAxis() passes ownership back to the caller, so each axis has to be deleted here or
        // every rebuild would leak it.
        c->removeAxis(axis);
        delete axis;
    }
}

// NaN and infinite values are passed over, since one of them would spoil the scale for all the
// rest. On false the two results are still infinities and must not be used; build() then takes 0
// to 1.
bool TChartWidget::valueRange(double& minValue, double& maxValue) const {
    bool any = false;
    minValue = std::numeric_limits<double>::infinity();
    maxValue = -std::numeric_limits<double>::infinity();
    for (const auto& s : FSeries)
        for (const TSeriesPoint& p : s->Points())
            if (!p.Gap && std::isfinite(p.Value)) {
                minValue = std::min(minValue, p.Value);
                maxValue = std::max(maxValue, p.Value);
                any = true;
            }
    return any;
}

void TChartWidget::buildBars(bool horizontal) {
    QChart* c = chart();
    const int categories = static_cast<int>(FCategories.size());
    const TChartSeries& first = *FSeries.front();
    // One series with colours of its own per point: one stacked bar set per colour, each
    // holding only the bars of its colour, so that every bar keeps its colour.
    bool ownColors = false;
    if (SeriesCount() == 1) {
        const QColor base = first.SeriesColor();
        // One differing point is enough to decide. Indexing by category is in range because
        // build() has already fitted every series to the category count; the loops below rely on
        // the same.
        for (int i = 0; i < categories && !ownColors; ++i)
            ownColors = !first.Points()[static_cast<size_t>(i)].Gap && first.PointColor(i) != base;
    }
    // With colours per point there is still one bar a category, however many sets hold them. 200
    // categories of three series make 600 bars, above the limit, and lose their outlines.
    const int bars = categories * (ownColors ? 1 : SeriesCount());
    const bool outlined = bars <= kOutlinedBars;
    QAbstractBarSeries* series = nullptr;
    if (ownColors) {
        series = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalStackedBarSeries)
                            : static_cast<QAbstractBarSeries*>(new QStackedBarSeries);
        std::vector<QRgb> colors;
        std::vector<QList<qreal>> values;
        for (int i = 0; i < categories; ++i) {
            const TSeriesPoint& p = first.Points()[static_cast<size_t>(i)];
            if (p.Gap)
                continue;
            const QRgb rgb = first.PointColor(i).rgb();
            auto it = std::find(colors.begin(), colors.end(), rgb);
            if (it == colors.end()) {
                colors.push_back(rgb);
                // A new colour starts with a zero for every category. Red 5, blue 7, red 3 becomes
                // red {5, 0, 3} and blue {0, 7, 0}; stacked, the zeros add no height, so each bar
                // stands alone at full width.
                values.emplace_back(categories, 0.0);
                // Adding to the list may move it in memory, so the old iterator cannot be used any
                // more.
                it = colors.end() - 1;
            }
            values[static_cast<size_t>(it - colors.begin())][i] = p.Value;
        }
        for (size_t k = 0; k < colors.size(); ++k) {
            auto* set = new QBarSet(escaped(first.Title()));
            set->append(values[k]);
            set->setColor(QColor(colors[k]));
            set->setPen(outlined ? QPen(QColor(colors[k]).darker(150)) : QPen(Qt::NoPen));
            series->append(set);
        }
    } else {
        series = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                            : static_cast<QAbstractBarSeries*>(new QBarSeries);
        for (const auto& s : FSeries) {
            auto* set = new QBarSet(escaped(s->Title()));
            QList<qreal> values;
            values.reserve(categories);
            for (int i = 0; i < categories; ++i) {
                const TSeriesPoint& p = s->Points()[static_cast<size_t>(i)];
                // A set has one value per category, so a gap becomes a bar of no height; leaving
                // it out would shift the later bars to wrong categories.
                values.append(p.Gap ? 0.0 : p.Value);
            }
            set->append(values);
            const QColor color = s->SeriesColor();
            set->setColor(color);
            set->setPen(outlined ? QPen(color.darker(150)) : QPen(Qt::NoPen));
            series->append(set);
        }
    }
    series->setBarWidth(FBarWidth);
    c->addSeries(series);
    FAnchor = series;
    // BarRect() works out bar places from these flags, so they must describe exactly what was just
    // drawn.
    FBarsBuilt = true;
    FBarsHorizontal = horizontal;
    FBarsByColor = ownColors;
    FBarsOutlined = outlined;
    // All series share the one Qt bar series, which is therefore listed once for each of them.
    for (const auto& s : FSeries)
        FDrawn.push_back({s.get(), {series}});
}

// The x of a point is its category's index, which is where the category axis centres that
// category.
void TChartWidget::buildXY(TkvSeries kind) {
    QChart* c = chart();
    const int categories = static_cast<int>(FCategories.size());
    for (const auto& s : FSeries) {
        TDrawnSeries drawn{s.get(), {}};
        const QColor color = s->SeriesColor();
        if (kind == csPoint) {
            auto* scatter = new QScatterSeries;
            scatter->setName(escaped(s->Title()));
            scatter->setColor(color);
            scatter->setBorderColor(color.darker(150));
            scatter->setMarkerSize(9);
            for (int i = 0; i < categories; ++i) {
                const TSeriesPoint& p = s->Points()[static_cast<size_t>(i)];
                if (p.Gap)
                    continue;
                scatter->append(i, p.Value);
                // Gaps are not appended, so the point's index in the scatter series can be lower
                // than i. With a gap at 0, category 1 is point 0, hence the count rather than i
                // below.
                const QColor own = s->PointColor(i);
                if (own != color)
                    scatter->setPointConfiguration(scatter->count() - 1,
                                                   {{QXYSeries::PointConfiguration::Color, own}});
            }
            c->addSeries(scatter);
            drawn.Parts.push_back(scatter);
        } else {
            // One line or area per run of points without a gap.
            int i = 0;
            // Values 4, 6, gap, 9 give the runs 0 to 1 and 3 to 3. The second is a single point
            // and is drawn as a marker. A series of gaps gets no parts at all.
            while (i < categories) {
                while (i < categories && s->Points()[static_cast<size_t>(i)].Gap)
                    ++i;
                if (i >= categories)
                    break;
                const int start = i;
                while (i < categories && !s->Points()[static_cast<size_t>(i)].Gap)
                    ++i;
                const int end = i; // exclusive
                auto* line = new QLineSeries;
                for (int k = start; k < end; ++k)
                    line->append(k, s->Points()[static_cast<size_t>(k)].Value);
                if (kind == csArea) {
                    auto* lower = new QLineSeries;
                    for (int k = start; k < end; ++k)
                        lower->append(k, 0);
                    auto* area = new QAreaSeries(line, lower);
                    // An area series does not own its two border lines; as its children they are
                    // deleted together with it.
                    line->setParent(area);
                    lower->setParent(area);
                    area->setName(escaped(s->Title()));
                    // Areas of several series overlap: each lets the others show through.
                    QColor fill = color;
                    if (SeriesCount() > 1)
                        fill.setAlpha(150);
                    area->setColor(fill);
                    area->setBorderColor(color.darker(150));
                    // A lone point is no area: it shows as a marker.
                    area->setPointsVisible(end - start == 1);
                    c->addSeries(area);
                    drawn.Parts.push_back(area);
                } else {
                    line->setName(escaped(s->Title()));
                    line->setPen(QPen(color, 2));
                    line->setColor(color);
                    bool ownColors = false;
                    for (int k = start; k < end; ++k) {
                        // Point settings count from the start of the run, not from the first
                        // category. A run from 3 to 6 holds category 5 as its point 2.
                        const QColor own = s->PointColor(k);
                        if (own != color) {
                            ownColors = true;
                            line->setPointConfiguration(
                                k - start, {{QXYSeries::PointConfiguration::Color, own},
                                            {QXYSeries::PointConfiguration::Size, 7.0}});
                        }
                    }
                    // Markers are switched on for the whole run as soon as one point has its own
                    // colour. A lone point needs them too, because a line through one point draws
                    // nothing.
                    line->setPointsVisible(ownColors || end - start == 1);
                    c->addSeries(line);
                    drawn.Parts.push_back(line);
                }
            }
        }
        // The first series that has anything to draw becomes the reference for pixel positions. If
        // all points are gaps there is none, and build() adds no axes.
        if (!FAnchor && !drawn.Parts.empty())
            FAnchor = drawn.Parts.front();
        FDrawn.push_back(std::move(drawn));
    }
}

void TChartWidget::buildPies() {
    QChart* c = chart();
    const int count = SeriesCount();
    // The pies share a grid as near to square as possible. Five pies give 3 columns and 2 rows;
    // the fourth sits at (0 + 0.5) / 3 across and (1 + 0.5) / 2 down. Its size is 0.8 / 3 of the
    // plot, so the larger grid side decides and neighbours keep a margin.
    const int cols = static_cast<int>(std::ceil(std::sqrt(double(count))));
    const int rows = (count + cols - 1) / std::max(1, cols);
    for (int n = 0; n < count; ++n) {
        TChartSeries& s = *FSeries[static_cast<size_t>(n)];
        auto* pie = new QPieSeries;
        pie->setName(escaped(s.Title()));
        pie->setHorizontalPosition((n % cols + 0.5) / cols);
        pie->setVerticalPosition((n / cols + 0.5) / rows);
        pie->setPieSize(0.8 / std::max(cols, rows));
        for (int i = 0; i < static_cast<int>(s.Points().size()); ++i) {
            const TSeriesPoint& p = s.Points()[static_cast<size_t>(i)];
            // A slice cannot show a negative or zero amount; the negated test leaves out NaN too.
            // Slices can thus be fewer than points, so the colour goes by the point's index and
            // not the slice's.
            if (p.Gap || !(p.Value > 0))
                continue;
            QPieSlice* slice = pie->append(escaped(MarkText(s, i)), p.Value);
            slice->setColor(s.PointColor(i));
            slice->setBorderColor(Qt::white);
            slice->setLabelVisible(s.MarksVisible());
        }
        c->addSeries(pie);
        // Pies set no FAnchor: there are no axes to map through, and the methods that need it
        // return empty results.
        FDrawn.push_back({&s, {pie}});
    }
}

void TChartWidget::applyAxis(QAbstractAxis* axis, TAxisSide side) {
    const TChartAxisSettings& settings = FAxes[sideIndex(side)];
    axis->setLabelsVisible(settings.LabelsVisible);
    axis->setLabelsAngle(settings.LabelsAngle);
    axis->setTitleText(escaped(settings.Title));
    axis->setVisible(settings.Visible);
}

void TChartWidget::buildAxes(bool horizontal, double minValue, double maxValue) {
    QChart* c = chart();
    QStringList categories;
    categories.reserve(FCategories.size());
    for (int i = 0; i < FCategories.size(); ++i)
        categories.append(categoryText(i));
    // The axis drops a category equal to an earlier one: equal labels get distinct tails that
    // the rich text does not show.
    QSet<QString> seen;
    for (int i = 0; i < categories.size(); ++i)
        if (seen.contains(categories[i]))
            categories[i] += QStringLiteral("<!--%1-->").arg(i);
        else
            seen.insert(categories[i]);
    auto makeCategoryAxis = [&]() {
        auto* axis = new QBarCategoryAxis;
        axis->append(categories);
        return axis;
    };
    // Nice numbers, labelled with as many decimals as the tick step needs.
    auto niceRange = [&](QValueAxis* axis) {
        axis->setRange(minValue, maxValue);
        axis->setTickCount(7);
        axis->applyNiceNumbers();
        // applyNiceNumbers() may change the ends and the number of ticks, so both are read back. A
        // step of 0.25 is tried as 0.25, 2.5 and 25; the last is whole, so labels get two
        // decimals. The search stops at six for steps that never come out whole.
        const double step = (axis->max() - axis->min()) / std::max(1, axis->tickCount() - 1);
        int decimals = 0;
        while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                         std::nearbyint(step * std::pow(10.0, decimals))) > 1e-6)
            ++decimals;
        axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    };
    auto makeValueAxis = [&]() {
        auto* axis = new QValueAxis;
        niceRange(axis);
        return axis;
    };
    // Horizontal bars swap the two scales: categories run up the left side and values along the
    // bottom.
    const TAxisSide categorySide = horizontal ? TAxisSide::Left : TAxisSide::Bottom;
    const TAxisSide valueSide = horizontal ? TAxisSide::Bottom : TAxisSide::Left;
    QAbstractAxis* categoryAxis = makeCategoryAxis();
    QAbstractAxis* valueAxis = makeValueAxis();
    c->addAxis(categoryAxis, axisAlignment(categorySide));
    c->addAxis(valueAxis, axisAlignment(valueSide));
    // A bar series appears here once for every chart series, and attaching it again would be an
    // error; the check for attached axes lets each part through once.
    for (const TDrawnSeries& d : FDrawn)
        for (QAbstractSeries* part : d.Parts)
            if (part->attachedAxes().isEmpty()) {
                part->attachAxis(categoryAxis);
                part->attachAxis(valueAxis);
            }
    // Attaching takes the series' own range: the chart's is set afterwards.
    niceRange(static_cast<QValueAxis*>(valueAxis));
    applyAxis(categoryAxis, categorySide);
    applyAxis(valueAxis, valueSide);
    FCategoryAxis = categoryAxis;
    // The opposite axes repeat the category and value scales when their labels are asked for.
    const TAxisSide mirrorCategory = horizontal ? TAxisSide::Right : TAxisSide::Top;
    const TAxisSide mirrorValue = horizontal ? TAxisSide::Top : TAxisSide::Right;
    if (FAxes[sideIndex(mirrorCategory)].LabelsVisible) {
        QAbstractAxis* axis = makeCategoryAxis();
        c->addAxis(axis, axisAlignment(mirrorCategory));
        applyAxis(axis, mirrorCategory);
    }
    if (FAxes[sideIndex(mirrorValue)].LabelsVisible) {
        // The second value axis rounds the same two limits in the same way, so its ticks face
        // those of the main axis.
        QAbstractAxis* axis = makeValueAxis();
        c->addAxis(axis, axisAlignment(mirrorValue));
        applyAxis(axis, mirrorValue);
    }
}

void TChartWidget::buildLegend() {
    QChart* c = chart();
    QLegend* legend = c->legend();
    // The series' own markers give way to entries of this chart's own (see the header).
    for (QLegendMarker* marker : legend->markers())
        marker->setVisible(false);
    // Each entry is a scatter series without points, which only lends the legend its name and
    // colour. They are added after the loop above, or their markers would be hidden as well, and
    // after buildAxes(), since they take no part in the scales.
    const std::vector<TLegendEntry> entries = LegendEntries();
    for (const TLegendEntry& e : entries) {
        auto* entry = new QScatterSeries;
        entry->setName(escaped(e.Text));
        entry->setColor(e.Color);
        entry->setBorderColor(e.Color.darker(150));
        c->addSeries(entry);
        FLegendParts.push_back(entry);
    }
    switch (FLegendAlignment) {
    case laLeft:
        legend->setAlignment(Qt::AlignLeft);
        break;
    case laRight:
        legend->setAlignment(Qt::AlignRight);
        break;
    case laTop:
        legend->setAlignment(Qt::AlignTop);
        break;
    case laBottom:
        legend->setAlignment(Qt::AlignBottom);
        break;
    }
    // An empty legend is hidden even when asked for, so that it takes no room from the plot.
    legend->setVisible(FLegendVisible && !entries.empty());
}

void TChartWidget::build() {
    FDirty = false;
    clearChart();
    chart()->setTitle(escaped(FTitle));
    if (!FSeries.empty()) {
        // Every series is drawn as the first one's kind: one chart has one kind of axes.
        const TkvSeries kind = FSeries.front()->Kind();
        // The points themselves are changed here, not a copy. Three points under five categories
        // gain two gaps; five under three lose the last two, and these do not come back when
        // categories are added later.
        for (const auto& s : FSeries)
            s->FPoints.resize(static_cast<size_t>(FCategories.size()),
                              TSeriesPoint{0, clDefault, true});
        switch (kind) {
        case csBar:
            buildBars(false);
            break;
        case csHorBar:
            buildBars(true);
            break;
        case csPie:
            buildPies();
            break;
        default:
            buildXY(kind);
            break;
        }
        // A pie needs no scales, and without an anchor there is nothing to attach them to.
        if (kind != csPie && FAnchor) {
            double lo = 0, hi = 0;
            if (!valueRange(lo, hi))
                lo = 0, hi = 1;
            // Bars and areas grow from zero, so zero has to be on the scale: values of 80 to 95
            // are shown on 0 to 95. Lines and points may start anywhere.
            if (kind == csBar || kind == csHorBar || kind == csArea) {
                lo = std::min(lo, 0.0);
                hi = std::max(hi, 0.0);
            } else {
                // Points on the scale's ends would be cut in half.
                const double margin = (hi - lo) * 0.05;
                lo -= margin;
                hi += margin;
            }
            // Equal ends would leave a scale without length. Points that are all 7 get 6 to 8, and
            // bars that are all zero get -1 to 1.
            if (lo == hi) {
                lo -= 1;
                hi += 1;
            }
            buildAxes(kind == csHorBar, lo, hi);
        }
    }
    buildLegend();
    FDepthItem->update();
    FMarksItem->update();
}

// Pixels between the first two category centres, measured through the current mapping, so it
// follows resizing and zooming. It works with a single category too, because the mapping does not
// need a second one to exist.
double TChartWidget::CategoryWidth() const {
    if (!FAnchor || FCategories.isEmpty())
        return 0;
    const QPointF a = chart()->mapToPosition(QPointF(0, 0), FAnchor);
    const QPointF b = FBarsBuilt && FBarsHorizontal
                          ? chart()->mapToPosition(QPointF(0, 1), FAnchor)
                          : chart()->mapToPosition(QPointF(1, 0), FAnchor);
    return FBarsBuilt && FBarsHorizontal ? std::fabs(b.y() - a.y()) : std::fabs(b.x() - a.x());
}

// The bar's rectangle in chart pixels, computed from the layout rules because Qt offers no call
// for it; a gap gives an empty one. With bar width 0.6 and three series, the second bar of
// category 2 spans 2 - 0.3 + 0.2 = 1.9 to 2.1.
QRectF TChartWidget::BarRect(int series, int point) const {
    if (!FBarsBuilt || !FAnchor || series < 0 || series >= SeriesCount())
        return {};
    const auto& points = FSeries[static_cast<size_t>(series)]->Points();
    if (point < 0 || point >= static_cast<int>(points.size()) || points[size_t(point)].Gap)
        return {};
    const double value = points[static_cast<size_t>(point)].Value;
    // Bars stacked by colour use the full width in one slot, though they come from several sets.
    const int sets = FBarsByColor ? 1 : SeriesCount();
    const int slot = FBarsByColor ? 0 : series;
    const double from = point - FBarWidth / 2 + slot * FBarWidth / sets;
    const double to = from + FBarWidth / sets;
    QPointF a, b;
    if (FBarsHorizontal) {
        a = chart()->mapToPosition(QPointF(0, from), FAnchor);
        b = chart()->mapToPosition(QPointF(value, to), FAnchor);
    } else {
        a = chart()->mapToPosition(QPointF(from, 0), FAnchor);
        b = chart()->mapToPosition(QPointF(to, value), FAnchor);
    }
    // Pixel y runs downwards and values may be negative, so the corners can come in any order.
    return QRectF(a, b).normalized();
}

// A gap is not turned away here, unlike in BarRect(): it yields the place of its filler value 0.
QPointF TChartWidget::PointPosition(int series, int point) const {
    if (!FAnchor || series < 0 || series >= SeriesCount())
        return {};
    const auto& points = FSeries[static_cast<size_t>(series)]->Points();
    if (point < 0 || point >= static_cast<int>(points.size()))
        return {};
    return chart()->mapToPosition(QPointF(point, points[static_cast<size_t>(point)].Value),
                                  FAnchor);
}

void TChartWidget::setChartSize(const QSize& size) {
    QChart* c = chart();
    c->setPos(0, 0);
    c->resize(size);
    // A layout normally waits for the event loop. It is forced now because rendering follows at
    // once and needs the plot area of the new size.
    if (c->layout())
        c->layout()->activate();
}

void TChartWidget::renderTo(QPainter& painter, const QSize& size) {
    const QSizeF before = chart()->size();
    // A pending change is built even while an update is open, so a picture never shows an outdated
    // chart.
    if (FDirty)
        build();
    setChartSize(size);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    // Thin bars and many markers draw far faster, and no worse, without antialiasing.
    int bars = 0;
    for (const auto& s : FSeries)
        bars += static_cast<int>(s->Points().size());
    painter.setRenderHint(QPainter::Antialiasing, bars <= kOutlinedBars);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Source and target are the same rectangle, so the scene is drawn one to one, not scaled.
    chart()->scene()->render(&painter, area, area);
    // The chart on screen is the one that was resized, so its size has to be put back. A chart
    // that had no size yet takes that of the viewport.
    setChartSize(before.toSize().isEmpty() ? viewport()->size() : before.toSize());
}

QImage TChartWidget::ToImage(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderTo(painter, size);
    painter.end();
    return image;
}

// Returns false with a message in Error, if given. The picture goes to a temporary file that
// replaces the target only on commit(), so each failure return before that leaves an existing file
// as it was.
bool TChartWidget::SaveToFile(const QString& fileName, const QSize& size, QString* error) {
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (size.width() < 1 || size.height() < 1)
        return fail(QStringLiteral("the picture size must be positive"));
    // Lower case lets "Chart.PNG" pass. Size and type are checked before any file is opened.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return fail(QStringLiteral("%1: the picture type must be .png or .svg").arg(fileName));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    if (suffix == QLatin1String("png")) {
        const QImage image = ToImage(size);
        if (!image.save(&file, "PNG"))
            return fail(QStringLiteral("%1: the picture could not be written").arg(fileName));
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        // One unit of the drawing equals one chart pixel, so the SVG has the same layout as a PNG
        // of that size.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(FTitle);
        QPainter painter;
        if (!painter.begin(&svg))
            return fail(QStringLiteral("%1: the picture could not be written").arg(fileName));
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        renderTo(painter, size);
        // The SVG is completed only when painting ends, so this has to come before commit().
        painter.end();
    }
    if (!file.commit())
        return fail(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    return true;
}

} // namespace kv
