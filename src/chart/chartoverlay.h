#pragma once
// The two drawings the chart adds on top of Qt Charts, as items of the chart's scene: the 3-D
// faces (below the series, so that each bar's front hides the faces behind it) and the marks
// with the own colours of grouped bars (above everything but the legend). Both read the chart's
// series and geometry when painted, so they follow every layout and zoom without being rebuilt.

#include <QGraphicsItem>

namespace kv {

class TChartWidget;

class TChartDepthItem : public QGraphicsItem {
public:
    TChartDepthItem(TChartWidget& chart, QGraphicsItem* parent);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    void paintBars(QPainter& painter, QPointF offset) const;
    void paintAreas(QPainter& painter, QPointF offset) const;
    // Where a point of the front face lies at the back: shifted by Offset and, with
    // perspective, drawn towards the plot's centre.
    QPointF back(QPointF front, QPointF offset) const;

    TChartWidget& FChart;
};

class TChartMarksItem : public QGraphicsItem {
public:
    TChartMarksItem(TChartWidget& chart, QGraphicsItem* parent);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    TChartWidget& FChart;
};

} // namespace kv
