/*
 * Paints the 3-D faces behind the series and the recoloured bars, marks and pie titles in front of
 * them. Both items keep nothing but a reference to the chart and ask it for rectangles, positions,
 * colours and the depth offset during each paint. The kind of the first series decides for the
 * whole chart which drawing is used. The depth item takes front edges from the chart and joins
 * them to their shifted copies from back(); the marks item works on the front geometry and moves
 * some anchors by the same offset.
 */
#include "chart/chartoverlay.h"

#include "chart/chartwidget.h"

#include <QChart>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Qt Charts draws its axes at z 3, its series at 4 and the legend at 5.
constexpr double kDepthZ = 3.5;
// Between the series and the legend, so marks cover the bars and the legend covers the marks.
constexpr double kMarksZ = 4.5;

double along(QPointF p, QPointF direction) {
    return p.x() * direction.x() + p.y() * direction.y();
}

} // namespace

// ---- TChartDepthItem ----

TChartDepthItem::TChartDepthItem(TChartWidget& chart, QGraphicsItem* parent)
    : QGraphicsItem(parent), FChart(chart) {
    setZValue(kDepthZ);
}

QRectF TChartDepthItem::boundingRect() const {
    return parentItem() ? parentItem()->boundingRect() : QRectF();
}

QPointF TChartDepthItem::back(QPointF front, QPointF offset) const {
    const QPointF shifted = front + offset;
    if (FChart.Orthogonal() || FChart.Perspective() <= 0)
        return shifted;
    // Perspective pulls the shifted point towards the plot's centre. With perspective 15, k is 1 -
    // 15 / 200 = 0.925: for centre (200, 100), a shifted point (300, 60) lies (100, -40) away,
    // which shrinks to (92.5, -37) and gives (292.5, 63).
    const QPointF centre = FChart.chart()->plotArea().center();
    const double k = 1.0 - FChart.Perspective() / 200.0;
    return centre + (shifted - centre) * k;
}

void TChartDepthItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!FChart.View3D() || FChart.SeriesCount() == 0)
        return;
    const TkvSeries kind = FChart.Series(0).Kind();
    if (!TChartWidget::HasDepth(kind))
        return;
    const QPointF offset = FChart.DepthOffset();
    if (offset.isNull())
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    if (kind == csArea)
        paintAreas(*painter, offset);
    else
        paintBars(*painter, offset);
    painter->restore();
}

void TChartDepthItem::paintBars(QPainter& painter, QPointF offset) const {
    struct TFace {
        QRectF Rect;
        QColor Color;
    };
    std::vector<TFace> faces;
    for (int s = 0; s < FChart.SeriesCount(); ++s) {
        const TChartSeries& series = FChart.Series(s);
        for (int i = 0; i < static_cast<int>(series.Points().size()); ++i) {
            const QRectF r = FChart.BarRect(s, i);
            // A bar of height 0 still shows its top face.
            if (r.width() > 0)
                faces.push_back({r, series.PointColor(i)});
        }
    }
    // Faces further along the depth direction lie in front of the others: they are drawn last.
    std::stable_sort(faces.begin(), faces.end(), [&](const TFace& a, const TFace& b) {
        // The key is the centre projected on the offset. With offset (10, -10), a centre at (50,
        // 100) gives -500 and one at (80, 100) gives -200, so the right bar is drawn later and
        // covers the left one's side face. Equal keys keep the series and point order.
        return along(a.Rect.center(), offset) < along(b.Rect.center(), offset);
    });
    for (const TFace& f : faces) {
        const QRectF& r = f.Rect;
        // The corners run along the front edge and return along the back edge; another order would
        // make the outline cross itself.
        const QPolygonF top{r.topLeft(), r.topRight(), back(r.topRight(), offset),
                            back(r.topLeft(), offset)};
        const QPolygonF side{r.topRight(), r.bottomRight(), back(r.bottomRight(), offset),
                             back(r.topRight(), offset)};
        painter.setBrush(f.Color.lighter(125));
        painter.drawPolygon(top);
        painter.setBrush(f.Color.darker(140));
        painter.drawPolygon(side);
    }
}

void TChartDepthItem::paintAreas(QPainter& painter, QPointF offset) const {
    for (int s = 0; s < FChart.SeriesCount(); ++s) {
        const TChartSeries& series = FChart.Series(s);
        const auto& points = series.Points();
        QColor color = series.SeriesColor();
        // Areas of several series overlap, so their faces are made translucent.
        if (FChart.SeriesCount() > 1)
            color.setAlpha(150);
        int i = 0;
        const int n = static_cast<int>(points.size());
        while (i < n) {
            // Splits the points into runs without gaps. For value, value, gap, value the first run
            // has start 0 and i 2, giving one band and an end face at point 1; the second has
            // start 3 and i 4, giving only an end face at point 3. Trailing gaps leave start at n,
            // which ends the loop.
            while (i < n && points[static_cast<size_t>(i)].Gap)
                ++i;
            const int start = i;
            while (i < n && !points[static_cast<size_t>(i)].Gap)
                ++i;
            if (start >= n)
                break;
            // The upper edge, one band per segment, then the face at the run's right end.
            painter.setBrush(color.lighter(125));
            for (int k = start; k + 1 < i; ++k) {
                const QPointF a = FChart.PointPosition(s, k);
                const QPointF b = FChart.PointPosition(s, k + 1);
                painter.drawPolygon(QPolygonF{a, b, back(b, offset), back(a, offset)});
            }
            const QPointF topEnd = FChart.PointPosition(s, i - 1);
            // The foot of the end face is value 0 at the run's last category, mapped through the
            // first drawn part of the series.
            const QPointF baseEnd = FChart.chart()->mapToPosition(
                QPointF(i - 1, 0), FChart.Drawn()[static_cast<size_t>(s)].Parts.front());
            painter.setBrush(color.darker(140));
            painter.drawPolygon(
                QPolygonF{topEnd, baseEnd, back(baseEnd, offset), back(topEnd, offset)});
        }
    }
}

// ---- TChartMarksItem ----

TChartMarksItem::TChartMarksItem(TChartWidget& chart, QGraphicsItem* parent)
    : QGraphicsItem(parent), FChart(chart) {
    setZValue(kMarksZ);
}

QRectF TChartMarksItem::boundingRect() const {
    return parentItem() ? parentItem()->boundingRect() : QRectF();
}

void TChartMarksItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (FChart.SeriesCount() == 0)
        return;
    const TkvSeries kind = FChart.Series(0).Kind();
    QFont font = FChart.chart()->font();
    // One point smaller than the chart's font but at least 6: 9 becomes 8. A font sized in pixels
    // reports -1 as its point size and gets 6 too.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
    const QFontMetricsF metrics(font);
    painter->save();
    painter->setFont(font);
    if (kind == csPie) {
        // Several pies: each is named above itself (the slices' marks are their own labels).
        if (FChart.SeriesCount() > 1) {
            const QRectF plot = FChart.chart()->plotArea();
            const int count = FChart.SeriesCount();
            // A near-square grid filled row by row: 5 pies give 3 columns and (5 + 2) / 3 = 2
            // rows, and pie 4 stands in column 1 of row 1.
            const int cols = static_cast<int>(std::ceil(std::sqrt(double(count))));
            const int rows = (count + cols - 1) / cols;
            painter->setPen(Qt::black);
            for (int n = 0; n < count; ++n) {
                const double w = plot.width() / cols;
                const double h = plot.height() / rows;
                const QRectF cell(plot.left() + (n % cols) * w, plot.top() + (n / cols) * h, w,
                                  h * 0.1 + metrics.height());
                painter->drawText(cell, Qt::AlignHCenter | Qt::AlignTop,
                                  metrics.elidedText(FChart.Series(n).Title(), Qt::ElideRight, w));
            }
        }
        painter->restore();
        return;
    }
    const bool bars = kind == csBar || kind == csHorBar;
    // Grouped bars of a colour of their own, over their series' bars.
    if (FChart.BarsGrouped()) {
        for (int s = 0; s < FChart.SeriesCount(); ++s) {
            const TChartSeries& series = FChart.Series(s);
            const QColor own = series.SeriesColor();
            for (int i = 0; i < static_cast<int>(series.Points().size()); ++i) {
                const QColor color = series.PointColor(i);
                // The series has already drawn points in its own colour, so only differing ones
                // are painted over. This runs before the marks loop, or the bars would cover the
                // marks.
                if (series.Points()[static_cast<size_t>(i)].Gap || color == own)
                    continue;
                const QRectF r = FChart.BarRect(s, i);
                painter->setPen(FChart.BarsOutlined() ? QPen(color.darker(150)) : QPen(Qt::NoPen));
                painter->setBrush(color);
                painter->drawRect(r);
            }
        }
    }
    const QPointF depth = FChart.DepthOffset();
    for (int s = 0; s < FChart.SeriesCount(); ++s) {
        const TChartSeries& series = FChart.Series(s);
        if (!series.MarksVisible())
            continue;
        for (int i = 0; i < static_cast<int>(series.Points().size()); ++i) {
            const TSeriesPoint& p = series.Points()[static_cast<size_t>(i)];
            if (p.Gap)
                continue;
            const QString text = FChart.MarkText(series, i);
            if (text.isEmpty())
                continue;
            QPointF anchor;
            const bool negative = p.Value < 0;
            if (bars) {
                const QRectF r = FChart.BarRect(s, i);
                if (kind == csHorBar)
                    anchor = negative ? QPointF(r.left(), r.center().y())
                                      : QPointF(r.right(), r.center().y());
                else
                    anchor = negative ? QPointF(r.center().x(), r.bottom())
                                      : QPointF(r.center().x(), r.top());
            } else {
                anchor = FChart.PointPosition(s, i);
            }
            // Marks of positive and zero values start from the back edge, clear of the depth
            // faces; negative ones stay at the front.
            if (!negative)
                anchor += depth;
            // The text gets 6 pixels of extra width and 2 of height, and the box stands 6 from the
            // anchor. Text 30 wide and 14 high over anchor (100, 50) gives a 36 by 16 box from
            // (82, 28) to (118, 44), with a line from y 50 to 44.
            const QSizeF size(metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
            QRectF box;
            if (kind == csHorBar)
                box = QRectF(negative ? anchor.x() - 6 - size.width() : anchor.x() + 6,
                             anchor.y() - size.height() / 2, size.width(), size.height());
            else
                box = QRectF(anchor.x() - size.width() / 2,
                             negative ? anchor.y() + 6 : anchor.y() - 6 - size.height(),
                             size.width(), size.height());
            painter->setPen(QColor(0x80, 0x80, 0x80));
            painter->drawLine(anchor,
                              kind == csHorBar
                                  ? QPointF(negative ? box.right() : box.left(), anchor.y())
                                  : QPointF(anchor.x(), negative ? box.top() : box.bottom()));
            painter->setBrush(QColor(0xFF, 0xFF, 0xE1));
            painter->drawRect(box);
            painter->setPen(Qt::black);
            painter->drawText(box, Qt::AlignCenter, text);
        }
    }
    painter->restore();
}

} // namespace kv
