// What the grid paints: cell and line boundaries in an image, and which cells a change
// repaints.
#include "demogrid.h"

#include <QImage>
#include <QTest>

#include <set>

using namespace kv;

namespace {

const QColor kFixed(200, 200, 200);
const QColor kBack(255, 255, 255);
const QColor kFixedLine(64, 64, 64);
const QColor kDataLine(128, 128, 128);
const QColor kHighlight(0, 0, 255);

void colourGrid(TDemoGrid& g) {
    QPalette pal = g.palette();
    pal.setColor(QPalette::Dark, kFixedLine);
    pal.setColor(QPalette::Mid, kDataLine);
    pal.setColor(QPalette::Highlight, kHighlight);
    pal.setColor(QPalette::Text, Qt::black);
    g.setPalette(pal);
    g.SetFixedColor(kFixed);
    g.SetColor(kBack);
}

QImage renderViewport(TDemoGrid& g) {
    QImage img(g.viewport()->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    g.viewport()->render(&img);
    return img;
}

std::set<std::pair<int, int>> painted(const TDemoGrid& g) {
    std::set<std::pair<int, int>> s;
    for (const QPoint& p : g.Painted)
        s.insert({p.x(), p.y()});
    return s;
}

} // namespace

class RenderTest : public QObject {
    Q_OBJECT

private slots:
    void fiveByFiveWithOneFixedRowAndColumn() {
        TDemoGrid g;
        g.PaintText = false;
        colourGrid(g);
        g.SetBorderStyle(bsNone);
        g.SetScrollBars(ssNone);
        g.SetDefaultColWidth(40);
        g.SetColCount(5);
        g.SetRowCount(5);
        g.SetFixedCols(1);
        g.SetFixedRows(1);
        g.SetColWidths(2, 60);
        g.SetRowHeights(3, 30);
        g.resize(300, 150);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.SetSelection({2, 2, 3, 3}); // current cell (3, 3), not focused: no focus frame
        const QImage img = renderViewport(g);
        // For looking at it: VELMORA_SAVE_RENDER=/tmp/grid5x5.png
        if (const QString to = qEnvironmentVariable("VELMORA_SAVE_RENDER"); !to.isEmpty())
            QVERIFY(img.save(to));
        QCOMPARE(img.size(), QSize(300, 150));
        auto px = [&](int x, int y) { return QColor(img.pixel(x, y)); };

        // Columns: 0..39 | 40 | 41..80 | 81 | 82..141 | 142 | 143..182 | 183 | 184..223 | 224.
        const int colStart[] = {0, 41, 82, 143, 184};
        const int colWidth[] = {40, 40, 60, 40, 40};
        // Rows: 0..19 | 20 | 21..40 | 41 | 42..61 | 62 | 63..92 | 93 | 94..113 | 114.
        const int rowStart[] = {0, 21, 42, 63, 94};
        const int rowHeight[] = {20, 20, 20, 30, 20};
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 5; ++c) {
                const bool fixed = r == 0 || c == 0;
                const bool selected = c >= 2 && c <= 3 && r >= 2 && r <= 3;
                const QColor fill = fixed ? kFixed : selected ? kHighlight : kBack;
                const QColor line = fixed ? kFixedLine : kDataLine;
                const int x0 = colStart[c], x1 = x0 + colWidth[c] - 1;
                const int y0 = rowStart[r], y1 = y0 + rowHeight[r] - 1;
                const QString where = QStringLiteral("cell %1,%2").arg(c).arg(r);
                if (c == 3 && r == 3 && g.hasFocus()) {
                    // The current cell of a focused grid: window colour in a dotted frame.
                    QCOMPARE(px(x0, y0), QColor(Qt::black));
                    QCOMPARE(px(x0 + 2, y0 + 2), kBack);
                    QCOMPARE(px(x1 - 2, y1 - 2), kBack);
                } else {
                    for (const QPoint p :
                         {QPoint(x0, y0), QPoint(x1, y0), QPoint(x0, y1), QPoint(x1, y1)})
                        QVERIFY2(px(p.x(), p.y()) == fill, qPrintable(where));
                }
                QVERIFY2(px(x1 + 1, y0) == line, qPrintable(where + " right line"));
                QVERIFY2(px(x1 + 1, y1 + 1) == line, qPrintable(where + " corner"));
                QVERIFY2(px(x0, y1 + 1) == line, qPrintable(where + " bottom line"));
            }
        }
        // Beyond the grid: the background colour, nothing left unpainted.
        QCOMPARE(px(225, 10), kBack);
        QCOMPARE(px(299, 149), kBack);
        QCOMPARE(px(100, 115), kBack);
        QCOMPARE(g.GridWidth(), 225);
        QCOMPARE(g.GridHeight(), 115);
    }

    void markerAndFocusFrame() {
        TDemoGrid g;
        g.PaintText = false;
        colourGrid(g);
        setUpGrid(g, 5, 5, 300, 150);
        QVERIFY(g.hasFocus());
        // The focused cell (1, 1) gets a dotted frame on its border.
        QImage img = renderViewport(g);
        QCOMPARE(QColor(img.pixel(51, 21)), QColor(Qt::black));
        QCOMPARE(QColor(img.pixel(60, 30)), kBack);
        // While sizing, the marker inverts the pixels under it at the line position.
        press(g, {101, 5});
        moveTo(g, {130, 5});
        img = renderViewport(g);
        // Dotted over the full grid height (5 rows of 21 px).
        int inverted = 0;
        for (int y = 0; y < 105; ++y)
            inverted += QColor(img.pixel(130, y)) != QColor(img.pixel(129, y)) ? 1 : 0;
        QVERIFY2(inverted >= 30 && inverted < 105, qPrintable(QString::number(inverted)));
        QCOMPARE(QColor(img.pixel(130, 130)), QColor(img.pixel(129, 130))); // not below the grid
        release(g, {130, 5});
        img = renderViewport(g);
        // Column 1 is now 79 wide (51..129), its line at 130; the marker is gone.
        QCOMPARE(QColor(img.pixel(129, 50)), kBack);
        QCOMPARE(QColor(img.pixel(130, 50)), kDataLine);
        QCOMPARE(QColor(img.pixel(130, 10)), kFixedLine);
        QCOMPARE(QColor(img.pixel(131, 50)), kBack);
        QCOMPARE(QColor(img.pixel(129, 40)),
                 QColor(Qt::black)); // the focus frame follows the width
    }

    void selectionRepaintsOnlyTheDifference() {
        TDemoGrid g;
        setUpGrid(g, 10, 10, 400, 200);
        QTRY_VERIFY(!g.Painted.empty());
        g.SetSelection({2, 2, 3, 3});
        QApplication::processEvents();
        g.Painted.clear();
        g.SetSelection({2, 2, 4, 3}); // one more column; the current cell moves to (4, 3)
        QTRY_VERIFY(!g.Painted.empty());
        using P = std::set<std::pair<int, int>>;
        QCOMPARE(painted(g), (P{{4, 2}, {4, 3}, {3, 3}}));

        g.Painted.clear();
        g.SetSelection({3, 2, 4, 2}); // shrinks from both sides
        QTRY_VERIFY(!g.Painted.empty());
        QCOMPARE(painted(g), (P{{2, 2}, {2, 3}, {3, 3}, {4, 3}, {4, 2}}));

        // A click moves a single selected cell: old and new cell only.
        g.SetSelection({5, 5, 5, 5});
        QApplication::processEvents();
        g.Painted.clear();
        QTest::keyClick(&g, Qt::Key_Right);
        QTRY_VERIFY(!g.Painted.empty());
        QCOMPARE(painted(g), (P{{5, 5}, {6, 5}}));
    }

    void resizingTheCountRepaintsOnlyWhatChanged() {
        TDemoGrid g;
        setUpGrid(g, 4, 4, 400, 200);
        QTRY_VERIFY(!g.Painted.empty());
        g.Painted.clear();
        g.SetColCount(5);
        QTRY_VERIFY(!g.Painted.empty());
        for (const auto& [c, r] : painted(g))
            QVERIFY2(c >= 3, qPrintable(QStringLiteral("cell %1,%2 repainted").arg(c).arg(r)));
    }
};

QTEST_MAIN(RenderTest)
#include "render_test.moc"
