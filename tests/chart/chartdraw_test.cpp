// The drawing surface: the Qt Charts objects each series kind becomes, bars where the depth and
// marks drawings expect them, per-point colours, legend entries and mark texts by style, texts
// that are never taken for markup, the pseudo-3-D offset, and pictures.

#include "chart/chartwidget.h"
#include "support/chartfixture.h"

#include <QAbstractBarSeries>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QFile>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPieSeries>
#include <QScatterSeries>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace kv::test {
namespace {

// Categories a b c d; series "s0" 1 2 (gap) 4 and "s1" 5 6 7 8.
void Fill(TChartWidget& chart, TkvSeries kind) {
    // Removing the old series first lets a test call this again on the same chart to switch kinds.
    // The gap is added as a point of its own, so the 4 stays at position 3 under category d. The
    // chart takes ownership of both series.
    chart.BeginUpdate();
    chart.RemoveAllSeries();
    chart.SetCategories({"a", "b", "c", "d"});
    auto s0 = std::make_unique<TChartSeries>(kind, QStringLiteral("s0"));
    s0->AddPoint(1);
    s0->AddPoint(2);
    s0->AddGap();
    s0->AddPoint(4);
    auto s1 = std::make_unique<TChartSeries>(kind, QStringLiteral("s1"));
    for (double v : {5, 6, 7, 8})
        s1->AddPoint(v);
    chart.AddSeries(std::move(s0));
    chart.AddSeries(std::move(s1));
    chart.EndUpdate();
}

// Lays the chart out at Size, as a picture of that size is drawn.
void LayOut(TChartWidget& chart, QSize size) {
    // activate() applies the layout at once; otherwise it would wait for a later event, and bar
    // rectangles or legend markers read right after the resize would belong to the previous size.
    chart.chart()->resize(QSizeF(size));
    chart.chart()->layout()->activate();
}

// The points of the Qt series a chart series is drawn with, part by part.
std::vector<std::vector<double>> PartValues(const TChartWidget::TDrawnSeries& drawn) {
    // One inner list per part, so a test can see where a line was split as well as which values it
    // has. A part of a kind not handled here leaves an empty list.
    std::vector<std::vector<double>> parts;
    for (QAbstractSeries* part : drawn.Parts) {
        std::vector<double> values;
        // An area series holds its points in its upper line and is no QXYSeries itself, so that
        // line takes its place for the next check. part is a copy of the pointer, so the drawn
        // list is not changed.
        if (auto* area = qobject_cast<QAreaSeries*>(part))
            part = area->upperSeries();
        if (auto* xy = qobject_cast<QXYSeries*>(part))
            for (const QPointF& p : xy->points())
                values.push_back(p.y());
        if (auto* pie = qobject_cast<QPieSeries*>(part))
            for (QPieSlice* slice : pie->slices())
                values.push_back(slice->value());
        parts.push_back(values);
    }
    return parts;
}

TEST(ChartDraw, EachKindBecomesItsQtSeriesWithGapsLeftOut) {
    using V = std::vector<std::vector<double>>;
    // First and Second hold the values of s0 and s1, one list per Qt series they are drawn with.
    struct TCase {
        TkvSeries Kind;
        QAbstractSeries::SeriesType Type;
        V First, Second;
    };
    // Lines and areas must not bridge the gap, so s0 splits into 1 2 and a separate 4. Points and
    // slices aren't connected, so there one part simply leaves the gap out.
    const TCase cases[] = {
        {csLine, QAbstractSeries::SeriesTypeLine, {{1, 2}, {4}}, {{5, 6, 7, 8}}},
        {csArea, QAbstractSeries::SeriesTypeArea, {{1, 2}, {4}}, {{5, 6, 7, 8}}},
        {csPoint, QAbstractSeries::SeriesTypeScatter, {{1, 2, 4}}, {{5, 6, 7, 8}}},
        {csPie, QAbstractSeries::SeriesTypePie, {{1, 2, 4}}, {{5, 6, 7, 8}}},
    };
    for (const TCase& k : cases) {
        TChartWidget chart;
        Fill(chart, k.Kind);
        ASSERT_EQ(chart.Drawn().size(), 2u);
        for (const auto& drawn : chart.Drawn())
            for (QAbstractSeries* part : drawn.Parts)
                EXPECT_EQ(part->type(), k.Type) << k.Kind;
        EXPECT_EQ(PartValues(chart.Drawn()[0]), k.First) << k.Kind;
        EXPECT_EQ(PartValues(chart.Drawn()[1]), k.Second) << k.Kind;
    }
    for (TkvSeries kind : {csBar, csHorBar}) {
        TChartWidget chart;
        Fill(chart, kind);
        // Both chart series share one Qt bar series with a bar set for each, which is how Qt
        // places bars of a category side by side. Hence the count of 2 on the part of the first
        // series.
        auto* bars = qobject_cast<QAbstractBarSeries*>(chart.Drawn()[0].Parts.front());
        ASSERT_NE(bars, nullptr);
        EXPECT_EQ(bars->type(), kind == csBar ? QAbstractSeries::SeriesTypeBar
                                              : QAbstractSeries::SeriesTypeHorizontalBar);
        ASSERT_EQ(bars->count(), 2);
        const QList<QBarSet*> sets = bars->barSets();
        EXPECT_EQ(sets[0]->label(), QStringLiteral("s0"));
        std::vector<double> first, second;
        // A bar set is indexed by category, so the gap can't be left out as in the other kinds:
        // without a placeholder the 4 would slide from d to c.
        for (int i = 0; i < 4; ++i) {
            first.push_back(sets[0]->at(i));
            second.push_back(sets[1]->at(i));
        }
        EXPECT_EQ(first, (std::vector<double>{1, 2, 0, 4})) << "a gap is a bar of height 0";
        EXPECT_EQ(second, (std::vector<double>{5, 6, 7, 8}));
        // Horizontal bars have their categories on the vertical axis, so the orientation to look
        // up changes with the kind.
        auto* axis = qobject_cast<QBarCategoryAxis*>(
            chart.chart()->axes(kind == csBar ? Qt::Horizontal : Qt::Vertical).value(0));
        ASSERT_NE(axis, nullptr);
        EXPECT_EQ(axis->count(), 4);
    }
}

TEST(ChartDraw, OneSeriesWithOwnColoursStacksOneBarSetPerColour) {
    TChartWidget chart;
    chart.SetCategories({"a", "b", "c", "d"});
    // Three points in two colours: the third reuses the set of the first. The sets become 1 0 3 0
    // and 0 2 0 0, and stacking puts them in the same place, so at each category the zeros add no
    // height and one bar of full width remains.
    auto s = std::make_unique<TChartSeries>(csBar, QStringLiteral("s"));
    s->AddPoint(1, 0x000000FF);
    s->AddPoint(2, 0x0000FF00);
    s->AddPoint(3, 0x000000FF);
    s->AddGap();
    chart.AddSeries(std::move(s));
    auto* bars = qobject_cast<QAbstractBarSeries*>(chart.Drawn()[0].Parts.front());
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->type(), QAbstractSeries::SeriesTypeStackedBar);
    ASSERT_EQ(bars->count(), 2) << "red and green";
    const QList<QBarSet*> sets = bars->barSets();
    // The low byte of a TColor is red, so 0x000000FF must arrive as QColor(255, 0, 0). Sets appear
    // in the order in which their colours first occur.
    EXPECT_EQ(sets[0]->color(), QColor(255, 0, 0));
    EXPECT_EQ(sets[1]->color(), QColor(0, 255, 0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sets[0]->at(i), (std::vector<double>{1, 0, 3, 0})[size_t(i)]);
        EXPECT_EQ(sets[1]->at(i), (std::vector<double>{0, 2, 0, 0})[size_t(i)]);
    }
    // ColorEachPoint: the palette's colour of each position.
    chart.Series(0).SetColorEachPoint(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chart.Series(0).PointColor(i), i == 0 || i == 2 ? QColor(255, 0, 0)
                                                 : i == 1         ? QColor(0, 255, 0)
                                                                  : chart.PaletteColor(3));
}

TEST(ChartDraw, BarsLieWhereTheDepthAndMarksDrawingsPutThem) {
    for (TkvSeries kind : {csBar, csHorBar}) {
        TChartWidget chart;
        chart.SetLegendVisible(false);
        Fill(chart, kind);
        const QImage flat = chart.ToImage(QSize(600, 400));
        // The picture is drawn at its own size: the geometry is read at that size too.
        LayOut(chart, QSize(600, 400));
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 4; ++i) {
                const QRectF r = chart.BarRect(s, i);
                // A gap has a null rectangle, so callers that draw depth or marks can skip it by
                // that.
                if (chart.Series(s).Points()[size_t(i)].Gap) {
                    EXPECT_TRUE(r.isNull());
                    continue;
                }
                ASSERT_FALSE(r.isEmpty()) << kind << " " << s << "," << i;
                // The centre pixel of the computed rectangle must have the series' colour, which
                // ties BarRect to what Qt really painted.
                const QPoint centre = r.center().toPoint();
                EXPECT_EQ(QColor(flat.pixel(centre)), chart.Series(s).SeriesColor())
                    << kind << " " << s << "," << i;
            }
        // With depth, the top face shows just behind the front's upper right corner.
        chart.SetView3D(true);
        const QImage deep = chart.ToImage(QSize(600, 400));
        // Laid out and read again, because the 3-D view can change the plot's geometry.
        LayOut(chart, QSize(600, 400));
        // Series 1, category d has the value 8, the highest bar, so no taller neighbour covers the
        // spot behind its corner.
        const QRectF r = chart.BarRect(1, 3);
        const QPointF offset = chart.DepthOffset();
        ASSERT_GT(offset.x(), 0);
        ASSERT_LT(offset.y(), 0);
        // Half the depth offset from the corner and one pixel to the left lies inside the top
        // face. The offset's y is negative because screen coordinates grow downwards. In the flat
        // picture the same pixel is background, so a difference there comes from the depth.
        const QPoint behind = (r.topRight() + offset * 0.5 + QPointF(-1, 0)).toPoint();
        EXPECT_EQ(QColor(flat.pixel(behind)).lightness() > 240, true) << "flat: background";
        EXPECT_NE(QColor(deep.pixel(behind)), QColor(flat.pixel(behind))) << "3-D: a face";
    }
}

TEST(ChartDraw, GroupedBarsShowTheColoursOfTheirPoints) {
    for (TkvSeries kind : {csBar, csHorBar}) {
        TChartWidget chart;
        chart.SetLegendVisible(false);
        chart.BeginUpdate();
        chart.SetCategories({"a", "b"});
        for (int s = 0; s < 2; ++s) {
            auto series = std::make_unique<TChartSeries>(kind, QStringLiteral("s%1").arg(s));
            series->AddPoint(3);
            // A single bar of the four has a colour of its own. The checks on its left neighbour
            // in the series and on the other series in the same category show that the colour
            // spreads in neither direction.
            series->AddPoint(4, s == 1 ? 0x0000FF00 : clDefault); // green
            chart.AddSeries(std::move(series));
        }
        chart.EndUpdate();
        const QImage image = chart.ToImage(QSize(500, 300));
        LayOut(chart, QSize(500, 300));
        EXPECT_EQ(QColor(image.pixel(chart.BarRect(1, 1).center().toPoint())), QColor(0, 255, 0));
        EXPECT_EQ(QColor(image.pixel(chart.BarRect(1, 0).center().toPoint())),
                  chart.Series(1).SeriesColor());
        EXPECT_EQ(QColor(image.pixel(chart.BarRect(0, 1).center().toPoint())),
                  chart.Series(0).SeriesColor());
    }
}

TEST(ChartDraw, DepthRunsUpAndRightUnlessTurned) {
    TChartWidget chart;
    Fill(chart, csBar);
    LayOut(chart, QSize(600, 400));
    EXPECT_TRUE(chart.DepthOffset().isNull()) << "flat view";
    chart.SetView3D(true);
    const QPointF ortho = chart.DepthOffset();
    EXPECT_GT(ortho.x(), 0);
    // The orthogonal view runs at 45 degrees: as far up as to the right.
    EXPECT_NEAR(ortho.x(), -ortho.y(), 1e-9);
    chart.SetOrthogonal(false);
    chart.SetRotation(345);
    chart.SetElevation(330);
    const QPointF turned = chart.DepthOffset();
    // 345 and 330 degrees are 15 and 30 short of a full turn, so the offset's sides relate as sin
    // 15 to sin 30, about 0.259 / 0.5 = 0.518. The y is negated because up is negative on screen.
    EXPECT_NEAR(turned.x() / -turned.y(), std::sin(15 * M_PI / 180) / std::sin(30 * M_PI / 180),
                1e-9);
    chart.SetRotation(0);
    chart.SetElevation(0);
    EXPECT_TRUE(chart.DepthOffset().isNull()) << "seen from the front";
    // Back to the orthogonal view, which had a depth for bars, so that a null offset below is due
    // to the series kind and not to the angles of 0.
    chart.SetOrthogonal(true);
    for (TkvSeries flatKind : {csLine, csPoint, csPie}) {
        Fill(chart, flatKind);
        EXPECT_TRUE(chart.DepthOffset().isNull()) << flatKind;
    }
    Fill(chart, csArea);
    EXPECT_FALSE(chart.DepthOffset().isNull());
}

TEST(ChartDraw, LegendListsSeriesOrPointsByStyle) {
    struct TCase {
        TLegendStyle Style;
        TLegendTextStyle Text;
        int Series;
        QStringList Expected;
    };
    // With lsAuto two series are listed by name, a lone one by its points. lsValues lists the
    // points of the first series. The gap c never appears and doesn't count in the total of 7, so
    // 1 is 14.29 %, but it keeps its position: d has the x value 3. lsLastValues takes the last
    // point of each series, 4 and 8.
    const TCase cases[] = {
        {lsAuto, ltsPlain, 2, {"s0", "s1"}},
        {lsAuto, ltsPlain, 1, {"a", "b", "d"}},
        {lsSeries, ltsLeftValue, 1, {"s0"}},
        {lsValues, ltsLeftValue, 2, {"1 a", "2 b", "4 d"}},
        {lsValues, ltsRightPercent, 2, {"a 14.29 %", "b 28.57 %", "d 57.14 %"}},
        {lsValues, ltsXValue, 2, {"0", "1", "3"}},
        {lsLastValues, ltsRightValue, 2, {"s0 4", "s1 8"}},
        {lsSeriesGroups, ltsPlain, 2, {"s0", "s1"}},
    };
    // A default-constructed QLocale is a copy of the current default, kept to be restored at the
    // end. The C locale fixes the decimal point in texts such as 14.29 %, and the setting is
    // global to the process, so other tests would inherit it.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    for (const TCase& k : cases) {
        TChartWidget chart;
        Fill(chart, csBar);
        if (k.Series == 1) {
            chart.BeginUpdate();
            // The points are copied while the old series still exists; removing the series first
            // would leave nothing to read them from. Gaps are copied as gaps, so positions stay
            // the same.
            auto s0 = std::make_unique<TChartSeries>(csBar, QStringLiteral("s0"));
            for (const TSeriesPoint& p : chart.Series(0).Points())
                p.Gap ? s0->AddGap() : s0->AddPoint(p.Value);
            chart.RemoveAllSeries();
            chart.AddSeries(std::move(s0));
            chart.EndUpdate();
        }
        chart.SetLegendStyle(k.Style);
        chart.SetLegendTextStyle(k.Text);
        QStringList texts;
        for (const TLegendEntry& e : chart.LegendEntries())
            texts << e.Text;
        EXPECT_EQ(texts, k.Expected) << int(k.Style) << "/" << int(k.Text);
        // The legend shows exactly these entries, and none of the series' own markers.
        LayOut(chart, QSize(500, 300));
        QStringList shown;
        for (QLegendMarker* marker : chart.chart()->legend()->markers())
            if (marker->isVisible())
                shown << marker->label();
        EXPECT_EQ(shown, k.Expected);
    }
    // Pies list their slices whatever the number of series.
    TChartWidget pies;
    // Three entries are the slices of s0, its gap left out, although the chart has two series and
    // lsAuto would list bars by series.
    Fill(pies, csPie);
    EXPECT_EQ(pies.LegendEntries().size(), 3u);
    QLocale::setDefault(before);
}

TEST(ChartDraw, MarkTextsByStyle) {
    struct TCase {
        TSeriesMarksStyle Style;
        QString Expected;
    };
    // Point b of s0 (1, 2, gap, 4): total 7.
    const TCase cases[] = {
        {smsValue, "2"},
        {smsPercent, "28.57 %"},
        {smsLabel, "b"},
        {smsLabelPercent, "b 28.57 %"},
        {smsLabelValue, "b 2"},
        {smsLegend, "2 b"},
        {smsPercentTotal, "28.57 % / 7"},
        {smsLabelPercentTotal, "b 28.57 % / 7"},
        {smsXValue, "1"},
    };
    // Kept for restoring, as the expected percentages need the C locale's decimal point.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    TChartWidget chart;
    Fill(chart, csBar);
    for (const TCase& k : cases) {
        // The texts follow from the value 2 of 7, so the share is 28.57 %. smsXValue is the
        // position counted from 0, hence 1 for b. The style can be changed on the same chart,
        // since MarkText is worked out on request.
        chart.Series(0).SetMarksStyle(k.Style);
        EXPECT_EQ(chart.MarkText(chart.Series(0), 1), k.Expected) << int(k.Style);
        EXPECT_TRUE(chart.MarkText(chart.Series(0), 2).isEmpty()) << "a gap has no mark";
    }
    QLocale::setDefault(before);
    // Marks are drawn: the picture changes when they show.
    chart.SetLegendVisible(false);
    // With the legend hidden, both pictures differ in nothing but the marks, so a difference
    // between them means that the marks were drawn.
    const QImage without = chart.ToImage(QSize(500, 300));
    chart.Series(0).SetMarksVisible(true);
    EXPECT_NE(chart.ToImage(QSize(500, 300)), without);
}

TEST(ChartDraw, TextsAreShownAsTheyAreNeverAsMarkup) {
    TChartWidget chart;
    chart.SetCategories({"<b>bold</b> & co", "plain", "plain"});
    auto s = std::make_unique<TChartSeries>(csBar, QStringLiteral("<i>series</i>"));
    for (double v : {1, 2, 3})
        s->AddPoint(v);
    chart.AddSeries(std::move(s));
    chart.SetAxisTitle(TAxisSide::Left, QStringLiteral("a<b"));
    // Needed because a single series under lsAuto would list its points, and the legend check
    // below wants the series' name.
    chart.SetLegendStyle(lsSeries);
    auto* axis = qobject_cast<QBarCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    // QBarCategoryAxis accepts a label once, so a second "plain" would be lost and the bars would
    // no longer match their categories. The repeated label gets an invisible suffix, a markup
    // comment, that makes it unique without showing.
    ASSERT_EQ(axis->count(), 3) << "equal labels stay distinct categories";
    EXPECT_EQ(axis->at(0), QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; co"));
    EXPECT_TRUE(axis->at(2).startsWith(QStringLiteral("plain<!--")));
    EXPECT_EQ(chart.chart()->axes(Qt::Vertical).value(0)->titleText(), QStringLiteral("a&lt;b"));
    LayOut(chart, QSize(500, 300));
    QStringList legend;
    for (QLegendMarker* marker : chart.chart()->legend()->markers())
        if (marker->isVisible())
            legend << marker->label();
    EXPECT_EQ(legend, QStringList{"&lt;i&gt;series&lt;/i&gt;"});

    // Multi-line labels: one member of a path a line, else one word a line; still escaped.
    chart.SetMultiLineLabels(true);
    chart.SetCategories({"Центр / A&B x", "Бытовая химия", "c"});
    // The axis is fetched again, as setting the categories may have replaced the one read before.
    axis = qobject_cast<QBarCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->categories(), (QStringList{"Центр<br>A&amp;B x", "Бытовая<br>химия", "c"}));
}

TEST(ChartDraw, OppositeAxesRepeatTheScalesWhenTheirLabelsAreAsked) {
    TChartWidget chart;
    Fill(chart, csBar);
    EXPECT_EQ(chart.chart()->axes().size(), 2);
    // Asking for labels on the top or right adds an axis there, so two axes become four. The
    // primary axis of each orientation comes first in the list, which is why the added top axis is
    // looked up at index 1.
    chart.SetAxisLabelsVisible(TAxisSide::Top, true);
    chart.SetAxisLabelsAngle(TAxisSide::Top, 90);
    chart.SetAxisLabelsVisible(TAxisSide::Right, true);
    ASSERT_EQ(chart.chart()->axes().size(), 4);
    QAbstractAxis* top = chart.chart()->axes(Qt::Horizontal).value(1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->alignment(), Qt::AlignTop);
    EXPECT_EQ(top->labelsAngle(), 90);
    EXPECT_EQ(qobject_cast<QBarCategoryAxis*>(top)->count(), 4);
    // Hiding the labels of the bottom axis keeps the axis itself, still first in the list, and
    // leaves the scale in place.
    chart.SetAxisLabelsVisible(TAxisSide::Bottom, false);
    EXPECT_FALSE(chart.chart()->axes(Qt::Horizontal).value(0)->labelsVisible());
}

TEST(ChartDraw, MonochromeDrawsInGrey) {
    TChartWidget chart;
    Fill(chart, csBar);
    chart.SetMonochrome(true);
    // Grey means equal red, green and blue. Both series are checked, since they take different
    // palette entries.
    for (int s = 0; s < 2; ++s) {
        const QColor c = chart.Series(s).SeriesColor();
        EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << c.name().toStdString();
    }
}

TEST(ChartDraw, PicturesArePngOrSvgAndNothingElse) {
    QTemporaryDir dir;
    TChartWidget chart;
    Fill(chart, csLine);
    QString error;
    ASSERT_TRUE(chart.SaveToFile(dir.filePath("c.png"), QSize(320, 200), &error))
        << error.toStdString();
    EXPECT_EQ(QImage(dir.filePath("c.png")).size(), QSize(320, 200));
    // The upper-case suffix shows that the format is chosen without regard to case; the content is
    // then checked to be SVG and not a renamed bitmap.
    ASSERT_TRUE(chart.SaveToFile(dir.filePath("c.SVG"), QSize(320, 200), &error));
    QFile svg(dir.filePath("c.SVG"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    // An unsupported suffix is refused with a message naming the two formats, and no file may be
    // left behind.
    EXPECT_FALSE(chart.SaveToFile(dir.filePath("c.bmp"), QSize(320, 200), &error));
    EXPECT_TRUE(error.contains(QStringLiteral(".png or .svg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("c.bmp")));
    // The directory doesn't exist, so a supported suffix alone is not enough: a failed write has
    // to be reported as false too.
    EXPECT_FALSE(chart.SaveToFile(dir.filePath("none/c.png"), QSize(320, 200), &error));
}

} // namespace
} // namespace kv::test
