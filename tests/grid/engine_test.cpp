// Extents, axis geometry, sizes, errors and scroll bars of the grid engine.
#include "demogrid.h"

#include "foundation/exceptions.h"
#include "grid/gridaxis.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <limits>
#include <set>

using namespace kv;

namespace {

// Tests the grid engine from the bottom up: first the size table and axis arithmetic on bare
// values, then whole grids made through TDemoGrid. The axis tests fill a TGridAxisInfo and read
// what Calculate derives from it, while the grid tests set counts, sizes or scroll positions and
// compare the getters. Errors are compared as text: the helper here runs an operation and returns
// the message of the EInvalidGridOperation it throws, or a marker that equals none of the expected
// texts when nothing is thrown. Each test builds its own objects, so no state carries over between
// them.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EInvalidGridOperation& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// Calculate has to come last, as it derives the boundaries from the inputs set before it. The line
// width is fixed at 1, so a cell of 20 px takes 21 on the axis; a null ext leaves the cells at the
// default extent.
TGridAxisInfo axis(const TGridExtents* ext, int def, int fixed, int first, int count, int extent) {
    TGridAxisInfo a;
    a.Extents = ext;
    a.DefaultExtent = def;
    a.LineWidth = 1;
    a.FixedCellCount = fixed;
    a.FirstGridCell = first;
    a.GridCellCount = count;
    a.GridExtent = extent;
    a.Calculate();
    return a;
}

} // namespace

class EngineTest : public QObject {
    Q_OBJECT

private slots:
    // Follows the raw block through growth, shrinking and deletion. Element 0 holds the count, so
    // the size of entry i stands at i + 1: setting entry 1 to 99 changes the third number.
    void extentsBlockGrowsShrinksAndRefuses() {
        TGridExtents e;
        QCOMPARE(e.Get(5, 7), 7);
        e.SetCount(3, 10);
        e.Set(1, 99);
        QCOMPARE(e.Block(), (std::vector<int32_t>{3, 10, 99, 10}));
        e.SetCount(5, 20); // new entries get the default of the moment
        QCOMPARE(e.Block(), (std::vector<int32_t>{5, 10, 99, 10, 20, 20}));
        e.SetCount(2, 20);
        QCOMPARE(e.Block(), (std::vector<int32_t>{2, 10, 99}));
        QCOMPARE(e.Get(2, 33), 33);
        // Deletes one entry at index 0: the 10 goes, the 99 moves into its place and the count
        // falls from 2 to 1.
        e.Modify(0, -1, 0);
        QCOMPARE(e.Block(), (std::vector<int32_t>{1, 99}));
        QCOMPARE(errorOf([&] { e.SetCount(-1, 0); }),
                 QStringLiteral("Слишком много удаленных столбцов или строк"));
        QCOMPARE(errorOf([&] { e.SetCount(TGridExtents::kMaxCount + 1, 0); }),
                 QStringLiteral("Таблица слишком велика"));
        QCOMPARE(errorOf([&] { e.Modify(3, 1, 0); }),
                 QStringLiteral("Индекс таблицы вне диапазона"));
        // The three refused calls must leave the block as it was, so counts and indexes have to be
        // checked before anything is written.
        QCOMPARE(e.Block(), (std::vector<int32_t>{1, 99}));
        e.SetCount(0, 0);
        QVERIFY(e.IsEmpty());
    }

    void axisBoundariesHitTestAndMaxTopLeft() {
        TGridExtents e;
        e.SetCount(10, 20);
        e.Set(3, 0); // hidden
        e.Set(9, 50);
        // Cells of 20 px + 1 px line; 2 fixed; view of 100 px; scrolled from cell 4.
        TGridAxisInfo a = axis(&e, 20, 2, 4, 10, 100);
        // Two fixed cells of 20 + 1 px end at 42. The first scrolled cell is drawn from there, so
        // CellAt(42) gives cell 4 and not cell 2.
        QCOMPARE(a.FixedBoundary, 42);
        QCOMPARE(a.LastFullVisibleCell, 5); // 4 ends at 63, 5 at 84, 6 would end at 105
        QCOMPARE(a.FullVisBoundary, 84);
        QCOMPARE(a.PageCells(), 2);
        QCOMPARE(a.GridBoundary, 100);
        QCOMPARE(a.CellAt(0), 0);
        QCOMPARE(a.CellAt(20), 0); // the line belongs to its cell
        QCOMPARE(a.CellAt(21), 1);
        QCOMPARE(a.CellAt(42), 4);
        QCOMPARE(a.CellAt(-1), -1);
        int64_t s = 0;
        // Cell 5 starts after the fixed part and cell 4: 42 + 21 = 63. For a cell scrolled out of
        // view the false return says that it has no start.
        QVERIFY(a.CellStart(5, s));
        QCOMPARE(s, 63);
        QVERIFY(!a.CellStart(3, s)); // scrolled away
        // From the end: 101 - 51 = 50 ≥ 42 keeps 9; 50 - 21 = 29 < 42 stops.
        QCOMPARE(a.MaxTopLeft(9), 9);
        TGridAxisInfo wide = axis(&e, 20, 2, 2, 10, 200);
        // 201 - 51 - 5 × 21 (cells 8..4) = 45 ≥ 42; the hidden cell 3 is skipped; cell 2
        // would end below 42.
        QCOMPARE(wide.MaxTopLeft(9), 4);
        // Beyond the last cell.
        TGridAxisInfo few = axis(nullptr, 20, 1, 1, 3, 200);
        // Three cells of 21 px end at 63, short of the 200 px view, so 63 is the first position
        // that belongs to no cell. PageCells leaves out the fixed cell and counts the other two.
        QCOMPARE(few.GridBoundary, 63);
        QCOMPARE(few.CellAt(63), -1);
        QCOMPARE(few.PageCells(), 2);
    }

    void rectDifferenceCoversExactlyTheSymmetricDifference() {
        // Pairs that overlap at a corner, are equal, lie apart, nest and cross. In the last one
        // column 2 (rows 1 to 8) meets row 4 (columns 1 to 6) in one cell, so 7 + 5 = 12 cells
        // must be covered.
        const TGridRect cases[][2] = {
            {{1, 1, 3, 3}, {2, 2, 4, 4}}, {{1, 1, 3, 3}, {1, 1, 3, 3}},
            {{1, 1, 1, 1}, {5, 5, 6, 6}}, {{0, 0, 9, 9}, {3, 3, 4, 4}},
            {{2, 1, 2, 8}, {1, 4, 6, 4}},
        };
        for (const auto& c : cases) {
            // Gathers the cells of a minus b and b minus a in one set. A failed insert means that
            // two result rectangles overlap, which comparing the finished set would not show.
            std::set<std::pair<int, int>> covered;
            for (const auto& [a, b] : {std::pair{c[0], c[1]}, std::pair{c[1], c[0]}})
                for (const TGridRect& r : GridRectDifference(a, b))
                    for (int x = r.Left; x <= r.Right; ++x)
                        for (int y = r.Top; y <= r.Bottom; ++y)
                            QVERIFY2(covered.insert({x, y}).second, "cell covered twice");
            // No coordinate above exceeds 9, so this 10 by 10 field holds each case completely,
            // along with cells that must stay uncovered.
            for (int x = 0; x < 10; ++x)
                for (int y = 0; y < 10; ++y)
                    QCOMPARE(covered.count({x, y}) == 1,
                             c[0].Contains(x, y) != c[1].Contains(x, y));
        }
    }

    void constructionDefaults() {
        TDemoGrid g;
        QCOMPARE(g.RowCount(), 1);
        QCOMPARE(g.ColCount(), 1);
        QCOMPARE(g.FixedRows(), 0);
        QCOMPARE(g.DefaultColWidth(), 100);
        QCOMPARE(g.DefaultRowHeight(), 20);
        QCOMPARE(g.GridLineWidth(), 1);
        QCOMPARE(g.Options(), TKorvaneGridOptions(zgRangeSelect | zgColSizing | zgThumbTracking));
        QCOMPARE(g.ScrollBars(), ssBoth);
        QCOMPARE(g.BorderStyle(), bsSingle);
        QCOMPARE(g.FixedColor(), g.palette().color(QPalette::Button));
        QCOMPARE(g.focusPolicy(), Qt::StrongFocus);
        QVERIFY(!g.EditorMode());
        QVERIFY(g.CanEditModify());
        QVERIFY(g.ColWidthsBlock().IsEmpty());
    }

    // One width table goes through a chain of edits, and each step rests on the widths left by the
    // one before, so the order matters.
    void columnWidthsFollowTheCount() {
        TDemoGrid g;
        g.SetColCount(4);
        QCOMPARE(g.GetColWidths(2), 100);
        g.SetColWidths(2, 100); // equal to the default: no block is made
        QVERIFY(g.ColWidthsBlock().IsEmpty());
        g.SetColWidths(1, 30);
        QCOMPARE(g.ColWidthsBlock().Count(), 4);
        g.SetDefaultColWidth(60); // discards every width of its own
        QVERIFY(g.ColWidthsBlock().IsEmpty());
        QCOMPARE(g.GetColWidths(1), 60);
        g.SetColWidths(3, 10);
        g.SetColCount(6);
        QCOMPARE(g.GetColWidths(3), 10);
        QCOMPARE(g.GetColWidths(5), 60);
        QCOMPARE(g.ColWidthsBlock().Count(), 6);
        g.SetColCount(3);
        QCOMPARE(g.ColWidthsBlock().Count(), 3);
        g.SetColCount(5);
        QCOMPARE(g.GetColWidths(3), 60); // dropped on shrinking, default again
        // Reading past the last column gives the default, whereas writing there raises an error,
        // as the test of invalid operations checks.
        QCOMPARE(g.GetColWidths(100), 60);
        g.SetColWidths(1, -5);
        QCOMPARE(g.GetColWidths(1), 0);
        // The widths are 60, 0, 60, 60, 60 here. Deleting column 0 leaves 0, 60, 60, 60; with the
        // last set to 77, the move puts it first and shifts the others right: 77, 0, 60, 60.
        g.DeleteColumn(0);
        QCOMPARE(g.ColCount(), 4);
        QCOMPARE(g.GetColWidths(0), 0);
        g.SetColWidths(3, 77);
        g.MoveColumn(3, 0);
        QCOMPARE(g.GetColWidths(0), 77);
        QCOMPARE(g.GetColWidths(1), 0);
        g.SetRowCount(3);
        g.SetRowHeights(2, 44);
        QCOMPARE(g.GetRowHeights(2), 44);
        g.SetDefaultRowHeight(18);
        QCOMPARE(g.GetRowHeights(2), 18);
    }

    void invalidOperationsRaiseCatalogueTexts() {
        TDemoGrid g;
        g.SetColCount(3);
        g.SetRowCount(3);
        // The operations share one grid by reference and run one after another, which works only
        // while each refused call leaves the grid at 3 by 3. A fixed count must stay below the
        // total, so 3 fixed rows of 3 are refused just as 4 fixed columns of 3 are.
        const struct {
            const char* what;
            std::function<void()> op;
            QString text;
        } cases[] = {
            {"fixed rows = rows", [&] { g.SetFixedRows(3); },
             QStringLiteral(
                 "Количество фиксированных строк не должно быть больше общего кол-ва строк")},
            {"fixed cols > cols", [&] { g.SetFixedCols(4); },
             QStringLiteral(
                 "Количество фиксированных столбцов не должно быть больше общего кол-ва столбцов")},
            {"negative fixed", [&] { g.SetFixedCols(-1); },
             QStringLiteral("Индекс таблицы вне диапазона")},
            {"width beyond count", [&] { g.SetColWidths(3, 5); },
             QStringLiteral("Индекс таблицы вне диапазона")},
            {"height below 0", [&] { g.SetRowHeights(-1, 5); },
             QStringLiteral("Индекс таблицы вне диапазона")},
            {"current outside", [&] { g.SetCol(3); },
             QStringLiteral("Индекс таблицы вне диапазона")},
            {"selection outside",
             [&] {
                 g.SetSelection({0, 0, 1, 5});
             },
             QStringLiteral("Индекс таблицы вне диапазона")},
            {"delete outside", [&] { g.DeleteRow(3); },
             QStringLiteral("Индекс таблицы вне диапазона")},
            {"too many rows", [&] { g.SetRowCount(TGridExtents::kMaxCount + 1); },
             QStringLiteral("Таблица слишком велика")},
        };
        for (const auto& c : cases) {
            QCOMPARE(errorOf(c.op), c.text);
            QCOMPARE(g.RowCount(), 3); // nothing changed
            QCOMPARE(g.ColCount(), 3);
            QCOMPARE(g.FixedRows(), 0);
            QCOMPARE(g.FixedCols(), 0);
        }
        g.SetFixedRows(2); // below the count is fine
        g.SetRowCount(0);  // raised to 1, fixed rows lowered to fit
        QCOMPARE(g.RowCount(), 1);
        QCOMPARE(g.FixedRows(), 0);
    }

    void countsKeepCurrentAndAnchorInside() {
        TDemoGrid g;
        g.SetColCount(10);
        g.SetRowCount(10);
        // Covers columns 2 to 8 and rows 3 to 9. Cutting to 5 rows and 4 columns pulls the far
        // corner in to the last cell, (3, 4), while (2, 3) still fits and stays.
        g.SetSelection({2, 3, 8, 9});
        g.SetRowCount(5);
        g.SetColCount(4);
        QCOMPARE(g.Selection(), (TGridRect{2, 3, 3, 4}));
        g.SetFixedCols(1);
        QCOMPARE(g.Col(), 1); // fixed counts reset the position to the first scrolled cell
        QCOMPARE(g.LeftCol(), 1);
    }

    void scrollBarsHaveOnePositionPerRow() {
        TDemoGrid g;
        setUpGrid(g, 200, 100000);
        g.SetScrollBars(ssBoth);
        // Lets pending layout events run before the axis is read, as the height of the viewport
        // decides how many rows make a page.
        QApplication::processEvents();
        QScrollBar* vb = g.verticalScrollBar();
        const TGridAxisInfo v = g.VertAxis();
        QCOMPARE(vb->minimum(), 1);
        QCOMPARE(vb->maximum(), v.MaxTopLeft(99999));
        QVERIFY(vb->maximum() > 99980);
        QCOMPARE(vb->pageStep(), v.PageCells());
        int topLeftEvents = 0;
        g.OnTopLeftChanged = [&](QObject* sender) {
            QCOMPARE(sender, &g);
            ++topLeftEvents;
        };
        // The jump and the single step raise the event once each, which gives the 2 below. The
        // handler is set after the layout, so earlier scrolling is not counted.
        vb->setValue(54321);
        QCOMPARE(g.TopRow(), 54321);
        vb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(g.TopRow(), 54322);
        QCOMPARE(topLeftEvents, 2);
        g.horizontalScrollBar()->setValue(150);
        QCOMPARE(g.LeftCol(), 150);
        g.SetTopRow(1 << 30); // clamped to the largest useful top row
        QCOMPARE(g.TopRow(), vb->maximum());
        QCOMPARE(vb->value(), vb->maximum());
    }

    void thumbTrackingDecidesWhetherDraggingScrolls() {
        TDemoGrid g;
        setUpGrid(g, 5, 1000);
        g.SetScrollBars(ssBoth);
        QApplication::processEvents();
        QScrollBar* vb = g.verticalScrollBar();
        vb->setSliderDown(true);
        vb->setSliderPosition(300);
        QCOMPARE(g.TopRow(), 300); // zgThumbTracking is on by default
        vb->setSliderDown(false);
        g.SetOptions(g.Options() & ~zgThumbTracking);
        vb->setSliderDown(true);
        vb->setSliderPosition(600);
        // The slider stands at 600 while the grid keeps its old top row, until the release brings
        // the two together.
        QCOMPARE(g.TopRow(), 300);
        vb->setSliderDown(false); // released: now it follows
        QCOMPARE(g.TopRow(), 600);
    }

    void singleWideColumnScrollsByPixels() {
        TDemoGrid g;
        setUpGrid(g, 2, 5);
        g.SetScrollBars(ssBoth);
        g.SetColWidths(1, 1000);
        QApplication::processEvents();
        QScrollBar* hb = g.horizontalScrollBar();
        // 51 is the fixed column with its line. The maximum is the part of 1000 + 1 px that does
        // not fit: in a viewport 400 px wide, room is 349 and the bar would end at 652.
        const int room = g.viewport()->width() - 51;
        QCOMPARE(hb->maximum(), 1001 - room);
        hb->setValue(300);
        QCOMPARE(g.CellRect(1, 1).left(), 51 - 300);
        // Column 1 now starts at -249, so x = 60 lies 309 px inside it.
        QCOMPARE(g.MouseCoord(60, 30), (TGridCoord{1, 1}));
        QCOMPARE(g.MouseCoord(20, 30), (TGridCoord{0, 1})); // the fixed column stays put
    }

    void hugeExtentsNeitherOverflowNorHang() {
        TDemoGrid g;
        setUpGrid(g, 6, 6);
        g.SetScrollBars(ssBoth);
        // Two such sizes together already exceed a 32-bit int, so positions along the axis have to
        // be summed in a wider type.
        for (int i = 0; i < 6; ++i) {
            g.SetColWidths(i, std::numeric_limits<int>::max());
            g.SetRowHeights(i, std::numeric_limits<int>::max());
        }
        g.SetGridLineWidth(1000);
        QCOMPARE(g.MouseCoord(10, 10), (TGridCoord{0, 0}));
        QCOMPARE(g.GridWidth(), g.viewport()->width());
        g.SetCol(5);
        g.SetRow(5);
        QCOMPARE(g.LeftCol(), 5);
        QCOMPARE(g.TopRow(), 5);
        QImage img(g.viewport()->size(), QImage::Format_RGB32);
        g.viewport()->render(&img);
        QTest::keyClick(&g, Qt::Key_PageUp);
        QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(g.Row(), 1);
    }

    void gridExtentIsLimitedToTheClientArea() {
        TDemoGrid g;
        setUpGrid(g, 3, 3);
        QCOMPARE(g.GridWidth(), 3 * 51);
        QCOMPARE(g.GridHeight(), 3 * 21);
        g.SetColCount(50);
        // 50 columns would need 50 * 51 = 2550 px, so the width is cut to the 400 px of the
        // viewport.
        QCOMPARE(g.GridWidth(), 400);
    }
};

QTEST_MAIN(EngineTest)
#include "engine_test.moc"
