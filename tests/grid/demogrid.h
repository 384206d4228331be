#pragma once
// A small grid on the engine for the tests: it paints each cell's coordinates and records the
// hooks the engine calls.

#include "grid/inplaceedit.h"
#include "grid/gridengine.h"

#include <QApplication>
#include <QMap>
#include <QPainter>
#include <QPoint>
#include <QStringList>
#include <QTest>

#include <vector>

class TDemoGrid : public kv::TCustomInternalGrid {
public:
    using kv::TCustomInternalGrid::CanEditModify;
    using kv::TCustomInternalGrid::FCanEditModify;
    using kv::TCustomInternalGrid::HorzAxis;
    using kv::TCustomInternalGrid::KeyDown;
    using kv::TCustomInternalGrid::ScrollTimer;
    using kv::TCustomInternalGrid::TimerTick;
    using kv::TCustomInternalGrid::VertAxis;

    explicit TDemoGrid(QWidget* parent = nullptr) : kv::TCustomInternalGrid(parent) {}

    bool PaintText = true;
    std::vector<QPoint> Painted;  // cells handed to DrawCell, in order
    QStringList Log;              // hooks called
    QMap<QPoint, QString> Stored; // texts committed through SetEditText

protected:
    void DrawCell(QPainter& p, int c, int r, const QRect& rect, kv::TGridDrawState) override {
        Painted.push_back({c, r});
        if (PaintText)
            p.drawText(rect, Qt::AlignCenter, QStringLiteral("%1:%2").arg(c).arg(r));
    }
    void GridLayoutChanged() override { Log << QStringLiteral("layout"); }
    void SetLinkedColWidth(int c, int w) override {
        Log << QStringLiteral("linked %1 %2").arg(c).arg(w);
        kv::TCustomInternalGrid::SetLinkedColWidth(c, w);
    }
    void CellClick(int c, int r) override {
        Log << QStringLiteral("click %1 %2").arg(c).arg(r);
        kv::TCustomInternalGrid::CellClick(c, r);
    }
    void CellDblClick(int c, int r) override {
        Log << QStringLiteral("dblclick %1 %2").arg(c).arg(r);
        kv::TCustomInternalGrid::CellDblClick(c, r);
    }
    QString GetEditText(int c, int r) override {
        return Stored.value(QPoint(c, r), QStringLiteral("%1:%2").arg(c).arg(r));
    }
    void SetEditText(int c, int r, const QString& v) override {
        Log << QStringLiteral("set %1 %2 %3").arg(c).arg(r).arg(v);
        Stored[QPoint(c, r)] = v;
    }
};

inline bool operator<(const QPoint& a, const QPoint& b) {
    return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
}

// Mouse events with the buttons held, sent straight to the viewport.
inline void sendMouse(TDemoGrid& g, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(pos), g.viewport()->mapToGlobal(QPointF(pos)), button, buttons,
                  mods);
    QApplication::sendEvent(g.viewport(), &e);
}

inline void press(TDemoGrid& g, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    sendMouse(g, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
}
inline void moveTo(TDemoGrid& g, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    sendMouse(g, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, mods);
}
inline void release(TDemoGrid& g, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    sendMouse(g, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
}

// Centre of a cell on screen.
inline QPoint cellCentre(const TDemoGrid& g, int c, int r) {
    return g.CellRect(c, r).center();
}

// Grid of Cols × Rows cells of 50 × 20 pixels with one fixed row and column, no frame, in a
// viewport of exactly W × H pixels, shown and focused.
inline void setUpGrid(TDemoGrid& g, int cols, int rows, int w = 400, int h = 200) {
    g.SetBorderStyle(kv::bsNone);
    g.SetScrollBars(kv::ssNone);
    g.SetDefaultColWidth(50);
    g.SetColCount(cols);
    g.SetRowCount(rows);
    g.SetFixedCols(1);
    g.SetFixedRows(1);
    g.resize(w, h);
    g.show();
    QApplication::setActiveWindow(&g);
    g.setFocus();
    (void)QTest::qWaitForWindowActive(&g);
    g.Log.clear();
}
