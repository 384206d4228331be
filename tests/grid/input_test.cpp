// Mouse, keyboard, wheel, hooks and the in-place editor, driven through real Qt events.
#include "demogrid.h"

#include <QSignalSpy>
#include <QTest>

using namespace kv;

namespace {

// Sends mouse, key and wheel events to a TDemoGrid and checks the selection, scroll position,
// sizes and editor that result. The tests work on cells of 50 by 20 px with 1 px lines and one
// fixed row and column, so the pixel positions in them follow from those sizes. Besides the
// getters they read what the demo grid records: Log for hooks, Stored for cell texts and Painted
// for drawn cells. Within a test the steps build on each other, since the selection, scroll offset
// and widths left by one are the start of the next.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    TGridCoord start;
    TGridCoord current;
    int topRow;
};

} // namespace

class InputTest : public QObject {
    Q_OBJECT

private slots:
    void clickShiftClickAndDragSelect() {
        TDemoGrid g;
        setUpGrid(g, 20, 50);
        QStringList order;
        g.OnInternalGridMouseDown = [&](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers, int x,
                                        int y) {
            // Fired before the grid's own handling: the current cell has not moved yet.
            order << QStringLiteral("down %1 %2 %3 col %4").arg(int(b)).arg(x).arg(y).arg(g.Col());
        };
        g.OnInternalGridMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            order << QStringLiteral("up");
        };
        // The arguments are copied out of the event, so they can be compared after it has ended.
        TGridCellCoordArgs clicked;
        g.OnInternalGridClick = [&](QObject* sender, TEventArgs& args) {
            QCOMPARE(sender, &g);
            clicked.Assign(args);
        };
        const QPoint p = cellCentre(g, 3, 2);
        press(g, p);
        // A press on a scrolled cell starts both the selecting state and the 60 ms timer that
        // scrolls while the button is held; the release must end both.
        QCOMPARE(g.GridState(), gsSelecting);
        QVERIFY(g.ScrollTimer()->isActive());
        QCOMPARE(g.ScrollTimer()->interval(), 60);
        release(g, p);
        QCOMPARE(g.GridState(), gsNormal);
        QVERIFY(!g.ScrollTimer()->isActive());
        QCOMPARE(order, (QStringList{QStringLiteral("down 1 %1 %2 col 1").arg(p.x()).arg(p.y()),
                                     QStringLiteral("up")}));
        QCOMPARE(g.Selection(), (TGridRect{3, 2, 3, 2}));
        QCOMPARE(clicked.Col, 3);
        QCOMPARE(clicked.Row, 2);

        // Shift keeps the anchor at (3, 2) and moves the current cell alone, so the selection
        // spans the two.
        press(g, cellCentre(g, 5, 4), Qt::ShiftModifier);
        release(g, cellCentre(g, 5, 4), Qt::ShiftModifier);
        QCOMPARE(g.Selection(), (TGridRect{3, 2, 5, 4}));
        QCOMPARE(g.Anchor(), (TGridCoord{3, 2}));

        // The drag runs up and to the left. Selection puts its corners in order, while Col gives
        // the end under the pointer, 2.
        press(g, cellCentre(g, 4, 5));
        moveTo(g, cellCentre(g, 2, 3));
        QCOMPARE(g.Selection(), (TGridRect{2, 3, 4, 5}));
        QCOMPARE(g.Col(), 2);
        moveTo(g, cellCentre(g, 0, 1)); // fixed cells do not take part
        release(g, cellCentre(g, 0, 1));
        QCOMPARE(g.Selection(), (TGridRect{2, 3, 4, 5}));

        // Without range select, dragging and shift-clicking only move the current cell.
        g.SetOptions(g.Options() & ~zgRangeSelect);
        press(g, cellCentre(g, 2, 2));
        moveTo(g, cellCentre(g, 4, 4));
        release(g, cellCentre(g, 4, 4));
        // The anchor follows the current cell here, so the selection is the single cell where the
        // drag ended.
        QCOMPARE(g.Selection(), (TGridRect{4, 4, 4, 4}));

        // Pressing a fixed cell selects nothing.
        press(g, cellCentre(g, 3, 0));
        release(g, cellCentre(g, 3, 0));
        QCOMPARE(g.Selection(), (TGridRect{4, 4, 4, 4}));

        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, cellCentre(g, 4, 4));
        QVERIFY(g.Log.contains(QStringLiteral("dblclick 4 4")));
    }

    void selectCellCanRefuse() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        // Refuses column 3 in each row. Keys and clicks both have to ask, and a refused Right
        // stays on column 2 instead of jumping over to 4.
        g.OnSelectCell = [](QObject*, int c, int, bool& can) { can = c != 3; };
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.Col(), 2);
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.Col(), 2);
        press(g, cellCentre(g, 3, 3));
        release(g, cellCentre(g, 3, 3));
        QCOMPARE(g.Col(), 2);
    }

    void columnSizingWithTheMouse() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        // Column 1 spans 51..100, its line is at 101: the zone is 98..105 in the fixed row.
        moveTo(g, {104, 10});
        QCOMPARE(g.viewport()->cursor().shape(), Qt::SplitHCursor);
        moveTo(g, {90, 10});
        QCOMPARE(g.viewport()->cursor().shape(), Qt::ArrowCursor);
        moveTo(g, {101, 30}); // below the fixed rows: no sizing
        QCOMPARE(g.viewport()->cursor().shape(), Qt::ArrowCursor);

        press(g, {103, 10}); // 2 px right of the edge
        QCOMPARE(g.GridState(), gsColSizing);
        // The press was 2 px past the edge, so a release at 133 puts the edge at 131. Column 1
        // starts at 51, which makes its width 131 - 51 = 80.
        moveTo(g, {133, 10});
        release(g, {133, 10});
        QCOMPARE(g.GridState(), gsNormal);
        QCOMPARE(g.GetColWidths(1), 80); // the offset of the press is kept
        // One finished drag reports one layout change, not one for each mouse move.
        QCOMPARE(g.Log, QStringList{QStringLiteral("layout")});
        QCOMPARE(g.GetColWidths(2), 50);

        // A width of 1 pixel or less changes nothing.
        g.Log.clear();
        press(g, {131, 10}); // edge of column 1 is now at 131
        release(g, {52, 10});
        // A release at 52 would leave 52 - 51 = 1 px, so the old width stays and no layout change
        // is reported.
        QCOMPARE(g.GetColWidths(1), 80);
        QVERIFY(g.Log.isEmpty());
        press(g, {131, 10});
        release(g, {53, 10}); // 2 pixels: accepted
        QCOMPARE(g.GetColWidths(1), 2);

        // Ctrl goes through the linked hook; the fixed column can be sized as well.
        g.Log.clear();
        press(g, {50, 10});
        // Ctrl is held at the release and not at the press, so that is when it must be read. The
        // edge of column 0 moves from 50 to 70, and the linked hook hears of it before the layout
        // is reported.
        release(g, {70, 10}, Qt::ControlModifier);
        QCOMPARE(g.Log, (QStringList{QStringLiteral("linked 0 70"), QStringLiteral("layout")}));
        QCOMPARE(g.GetColWidths(0), 70);

        // Escape cancels a sizing drag: the marker goes, the release changes nothing.
        press(g, {71 + 50 + 2, 10});
        // The lines of columns 0, 1 and 2 are now at 70, 73 and 124, so the press at 123 falls in
        // the zone of the last one.
        QCOMPARE(g.GridState(), gsColSizing);
        moveTo(g, {200, 10});
        QTest::keyClick(&g, Qt::Key_Escape);
        QCOMPARE(g.GridState(), gsNormal);
        release(g, {200, 10});
        QCOMPARE(g.GetColWidths(1), 2);

        // No sizing without the option.
        g.SetOptions(g.Options() & ~zgColSizing);
        // The line of column 3 is at 175, so a press at 174 would start sizing if the option were
        // still set.
        press(g, {71 + 50 + 2 + 51, 10});
        QVERIFY(g.GridState() != gsColSizing);
        release(g, {71 + 50 + 2 + 51, 10});
    }

    void columnsAndRowsMoveByTheirHeaders() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        // The odd width and height act as tags that show where the moved column and row end up.
        g.SetColWidths(2, 30);
        g.SetRowHeights(2, 15);
        press(g, cellCentre(g, 2, 0)); // without the option: nothing
        QCOMPARE(g.GridState(), gsNormal);
        release(g, cellCentre(g, 2, 0));
        g.SetOptions(g.Options() | zgColMoving | zgRowMoving);
        press(g, cellCentre(g, 2, 0));
        QCOMPARE(g.GridState(), gsColMoving);
        QVERIFY(g.ScrollTimer()->isActive());
        moveTo(g, cellCentre(g, 4, 0));
        release(g, cellCentre(g, 4, 0));
        QCOMPARE(g.GridState(), gsNormal);
        // Column 2 lands at place 4, and columns 3 and 4 shift left by one, so place 2 now has the
        // default width of 50.
        QCOMPARE(g.GetColWidths(4), 30);
        QCOMPARE(g.GetColWidths(2), 50);
        press(g, cellCentre(g, 0, 2));
        QCOMPARE(g.GridState(), gsRowMoving);
        moveTo(g, cellCentre(g, 0, 1));
        release(g, cellCentre(g, 0, 1));
        // Row 2 moves up to place 1 and pushes the old row 1, 20 px high, down to place 2.
        QCOMPARE(g.GetRowHeights(1), 15);
        QCOMPARE(g.GetRowHeights(2), 20);
    }

    void mouseMoveEventComesFirst() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        QList<QPoint> moves;
        g.OnInternalGridMouseMove = [&](QObject*, Qt::KeyboardModifiers, int x, int y) {
            moves << QPoint(x, y);
        };
        press(g, cellCentre(g, 1, 1));
        moveTo(g, cellCentre(g, 2, 2));
        release(g, cellCentre(g, 2, 2));
        // The first recorded point is that of the move, so the press gave no move event. The
        // handler gets viewport coordinates, and the selection is extended all the same.
        QCOMPARE(moves.first(), cellCentre(g, 2, 2));
        QCOMPARE(g.Selection(), (TGridRect{1, 1, 2, 2}));
    }

    void selectingScrollsOnTheTimer() {
        TDemoGrid g;
        setUpGrid(g, 30, 100);
        // Ticks are called by hand below, so the steps do not depend on timing. The button has to
        // stay down, as a tick outside a selection moves nothing.
        press(g, cellCentre(g, 2, 2));
        // 8 rows (1..8) are fully visible in 200 px; the pointer goes below them.
        moveTo(g, {cellCentre(g, 3, 2).x(), 195}); // row 9, partly visible
        QCOMPARE(g.Row(), 9);
        QCOMPARE(g.TopRow(), 1);
        g.TimerTick();
        // A tick scrolls by one row and makes the last fully visible row current, which is top +
        // 7. With row 2 on top that is still row 9.
        QCOMPARE(g.TopRow(), 2);
        QCOMPARE(g.Row(), 9);
        g.TimerTick();
        g.TimerTick();
        QCOMPARE(g.TopRow(), 4);
        // Two more ticks bring row 4 to the top, so the selection reaches row 4 + 7 = 11 while the
        // anchor stays at (2, 2).
        QCOMPARE(g.Selection(), (TGridRect{2, 2, 3, 11}));
        // Right of the last fully visible column scrolls to the right as well.
        moveTo(g, {399, 100});
        g.TimerTick();
        // The fixed column and six scrolled ones end at 7 * 51 = 357 px, so x = 399 lies in the
        // partly visible seventh.
        QCOMPARE(g.LeftCol(), 2);
        // Above the fixed boundary scrolls back.
        moveTo(g, {200, 5});
        g.TimerTick();
        // Scrolling back makes the new top row current.
        QCOMPARE(g.TopRow(), 3);
        QCOMPARE(g.Row(), 3);
        release(g, {200, 5});
        QVERIFY(!g.ScrollTimer()->isActive());
        const int top = g.TopRow();
        g.TimerTick(); // no longer selecting: nothing moves
        QCOMPARE(g.TopRow(), top);
        // The real timer drives the same tick.
        press(g, cellCentre(g, 3, 5));
        moveTo(g, {200, 199});
        QTRY_VERIFY_WITH_TIMEOUT(g.TopRow() > top, 2000);
        release(g, {200, 199});
    }

    // Qt Test runs keyboardNavigation once for each row here. A row gives the key, modifiers and
    // start cell, then the expected current cell, top row and left column.
    void keyboardNavigation_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("startCol");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("topRow");
        QTest::addColumn<int>("leftCol");
        const int none = 0, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        // 20 × 50 grid, 1 fixed row and column, 8 rows and 6 columns fully visible.
        QTest::newRow("down") << int(Qt::Key_Down) << none << 3 << 3 << 3 << 4 << 1 << 1;
        QTest::newRow("up stops at the fixed rows")
            << int(Qt::Key_Up) << none << 3 << 1 << 3 << 1 << 1 << 1;
        QTest::newRow("left stops at the fixed cols")
            << int(Qt::Key_Left) << none << 1 << 3 << 1 << 3 << 1 << 1;
        QTest::newRow("right") << int(Qt::Key_Right) << none << 3 << 3 << 4 << 3 << 1 << 1;
        // A page is the 8 fully visible rows: the cell goes from 2 to 10 and the top row from 1 to
        // 9, so the cell keeps its place on the screen.
        QTest::newRow("page down by visible rows")
            << int(Qt::Key_PageDown) << none << 3 << 2 << 3 << 10 << 9 << 1;
        // A whole page up from row 2 would pass the fixed row, so the move stops at row 1.
        QTest::newRow("page up") << int(Qt::Key_PageUp) << none << 3 << 2 << 3 << 1 << 1 << 1;
        QTest::newRow("home") << int(Qt::Key_Home) << none << 7 << 4 << 1 << 4 << 1 << 1;
        // Scrolls just far enough to show column 19 whole: six columns fit, so 14 to 19 are in
        // view.
        QTest::newRow("end") << int(Qt::Key_End) << none << 3 << 4 << 19 << 4 << 1 << 14;
        QTest::newRow("tab") << int(Qt::Key_Tab) << none << 3 << 4 << 4 << 4 << 1 << 1;
        QTest::newRow("tab wraps to the next row")
            << int(Qt::Key_Tab) << none << 19 << 4 << 1 << 5 << 1 << 1;
        QTest::newRow("tab on the last cell wraps to the first")
            << int(Qt::Key_Tab) << none << 19 << 49 << 1 << 1 << 1 << 1;
        // Qt reports Shift+Tab as Key_Backtab, so this case needs its own key code.
        QTest::newRow("shift tab wraps back")
            << int(Qt::Key_Backtab) << shift << 1 << 4 << 19 << 3 << 1 << 14;
        QTest::newRow("alt tab does nothing")
            << int(Qt::Key_Tab) << int(Qt::AltModifier) << 3 << 4 << 3 << 4 << 1 << 1;
        QTest::newRow("ctrl home") << int(Qt::Key_Home) << ctrl << 7 << 9 << 1 << 1 << 1 << 1;
        // The last 8 rows are 42 to 49 and the last 6 columns 14 to 19, hence the offsets 42 and
        // 14.
        QTest::newRow("ctrl end") << int(Qt::Key_End) << ctrl << 3 << 4 << 19 << 49 << 42 << 14;
        QTest::newRow("ctrl page down: last visible row")
            << int(Qt::Key_PageDown) << ctrl << 3 << 2 << 3 << 8 << 1 << 1;
        QTest::newRow("ctrl page up: top row")
            << int(Qt::Key_PageUp) << ctrl << 3 << 6 << 3 << 1 << 1 << 1;
        QTest::newRow("ctrl down scrolls only")
            << int(Qt::Key_Down) << ctrl << 3 << 6 << 3 << 6 << 2 << 1;
        // The cell and the view both move by the 6 visible columns, from 2 to 8 and from 1 to 7.
        QTest::newRow("ctrl right: a page of columns")
            << int(Qt::Key_Right) << ctrl << 2 << 3 << 8 << 3 << 1 << 7;
    }

    void keyboardNavigation() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, startCol);
        QFETCH(int, startRow);
        TDemoGrid g;
        setUpGrid(g, 20, 50);
        g.SetCol(startCol);
        g.SetRow(startRow);
        // Setting the start cell may scroll, so the view is put back afterwards and the expected
        // offsets count from row and column 1. A start cell such as (19, 49) is then outside the
        // view.
        g.SetTopRow(1);
        g.SetLeftCol(1);
        QTest::keyClick(&g, Qt::Key(key), Qt::KeyboardModifiers(mods));
        QTEST(g.Col(), "col");
        QTEST(g.Row(), "row");
        QTEST(g.TopRow(), "topRow");
        QTEST(g.LeftCol(), "leftCol");
        // None of the cases extends the selection, not even Shift+Tab, so the anchor has to land
        // on the current cell.
        QCOMPARE(g.Anchor(), (TGridCoord{g.Col(), g.Row()}));
    }

    void shiftArrowsExtendAndRightToLeftMirrors() {
        TDemoGrid g;
        setUpGrid(g, 20, 50);
        g.SetCol(3);
        g.SetRow(3);
        QTest::keyClick(&g, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&g, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(g.Selection(), (TGridRect{3, 3, 4, 4}));
        // Without Shift the anchor comes along and the selection shrinks to the new cell.
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.Selection(), (TGridRect{5, 4, 5, 4}));

        g.setLayoutDirection(Qt::RightToLeft);
        // Column numbers now grow to the left, so Left leads from column 5 to column 6.
        QTest::keyClick(&g, Qt::Key_Left);
        QCOMPARE(g.Col(), 6);
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.Col(), 5);
        // The fixed column is now at the right edge of the viewport.
        const int w = g.viewport()->width();
        // The fixed column fills the last 50 px and its line is at w - 51, so w - 60 falls in
        // column 1.
        QCOMPARE(g.CellRect(0, 1), QRect(w - 50, 21, 50, 20));
        QCOMPARE(g.MouseCoord(w - 10, 30), (TGridCoord{0, 1}));
        QCOMPARE(g.MouseCoord(w - 60, 30), (TGridCoord{1, 1}));
        press(g, {w - 60, 30});
        release(g, {w - 60, 30});
        QCOMPARE(g.Col(), 1);
        // Sizing mirrors too: column 1's edge is at w - 102.
        press(g, {w - 103, 10});
        QCOMPARE(g.GridState(), gsColSizing);
        // Dragging to the left widens the column here: the 20 px from w - 103 to w - 123 turn 50
        // into 70.
        release(g, {w - 123, 10});
        QCOMPARE(g.GetColWidths(1), 70);
    }

    void wheelMovesTheCurrentRow() {
        TDemoGrid g;
        setUpGrid(g, 5, 4);
        // Builds a wheel event over the cells; one notch is a delta of 120, and a negative delta
        // moves down.
        auto wheel = [&](int delta) {
            QWheelEvent e(QPointF(100, 50), g.viewport()->mapToGlobal(QPointF(100, 50)), {},
                          {0, delta}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(g.viewport(), &e);
        };
        wheel(-120);
        QCOMPARE(g.Row(), 2);
        wheel(-120);
        wheel(-120);
        QCOMPARE(g.Row(), 3); // not past the last row
        wheel(120);
        wheel(120);
        wheel(120);
        QCOMPARE(g.Row(), 1); // not into the fixed rows
        wheel(-60);           // half a notch waits for the other half
        QCOMPARE(g.Row(), 1);
        // The two halves add up to one notch, so the grid has to keep the remainder between
        // events.
        wheel(-60);
        QCOMPARE(g.Row(), 2);
        g.OnMouseWheel = [](QObject*, Qt::KeyboardModifiers, int, QPoint, bool& handled) {
            handled = true;
        };
        wheel(-120);
        QCOMPARE(g.Row(), 2);
    }

    void keyEventsComeFirst() {
        TDemoGrid g;
        setUpGrid(g, 5, 5);
        // Setting the key to 0 swallows it before the grid acts; other keys pass unchanged, as
        // Right shows.
        g.OnKeyDown = [](QObject*, int& key, Qt::KeyboardModifiers) {
            if (key == Qt::Key_Down)
                key = 0;
        };
        QTest::keyClick(&g, Qt::Key_Down);
        QCOMPARE(g.Row(), 1);
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.Col(), 2);
        // Keys the editor passes on go through the same event.
        g.SetOptions(g.Options() | zgEditing);
        QTest::keyClick(&g, Qt::Key_F2);
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Down);
        // The swallowed Down neither moves the row nor commits, so the editor is still open.
        QCOMPARE(g.Row(), 1);
        QVERIFY(g.EditorMode());
    }

    void editorOpensCommitsAndCancels() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        QStringList changes;
        g.OnChangeEditText = [&](QObject*, int c, int r, const QString& v) {
            changes << QStringLiteral("%1 %2 %3").arg(c).arg(r).arg(v);
        };
        QTest::keyClick(&g, Qt::Key_F2);
        QVERIFY(!g.EditorMode()); // editing is off
        g.SetOptions(g.Options() | zgEditing);
        g.SetCol(2);
        g.SetRow(3);
        QTest::keyClick(&g, Qt::Key_F2);
        QVERIFY(g.EditorMode());
        // The pointer serves the rest of the test: closing hides the editor, and later openings
        // show the same object again.
        TMyInplaceEdit* ed = g.InplaceEditor();
        QVERIFY(ed && ed->isVisible());
        QCOMPARE(ed->text(), QStringLiteral("2:3"));
        QVERIFY(!ed->hasSelectedText());
        QCOMPARE(ed->geometry(), g.CellRect(2, 3));
        QVERIFY(ed->hasFocus());
        QTest::keyClicks(ed, "x");
        QTest::keyClick(ed, Qt::Key_Return);
        QVERIFY(!g.EditorMode());
        QVERIFY(!ed->isVisible());
        QVERIFY(g.hasFocus());
        // One commit gives one write through the hook and one change event, both for the cell the
        // editor was opened on.
        QCOMPARE(g.Log.filter("set"), QStringList{QStringLiteral("set 2 3 2:3x")});
        QCOMPARE(changes, QStringList{QStringLiteral("2 3 2:3x")});

        // Escape cancels.
        QTest::keyClick(&g, Qt::Key_Return);
        QVERIFY(g.EditorMode());
        QCOMPARE(ed->text(), QStringLiteral("2:3x"));
        QTest::keyClicks(ed, "yz");
        QTest::keyClick(ed, Qt::Key_Escape);
        QVERIFY(!g.EditorMode());
        QCOMPARE(g.Stored.value(QPoint(2, 3)), QStringLiteral("2:3x"));
        QCOMPARE(changes.size(), 1);

        // An unchanged text is not written back.
        QTest::keyClick(&g, Qt::Key_F2);
        QTest::keyClick(ed, Qt::Key_Return);
        QCOMPARE(changes.size(), 1);

        // A character typed on the grid opens the editor and lands at the end of the text.
        QTest::keyClicks(&g, "7");
        QVERIFY(g.EditorMode());
        QCOMPARE(ed->text(), QStringLiteral("2:3x7"));
        // Navigation keys pass through the editor to the grid and commit on the way.
        QTest::keyClick(ed, Qt::Key_Down);
        QVERIFY(!g.EditorMode());
        QCOMPARE(g.Row(), 4);
        // The text goes to the edited cell (2, 3), although the current row is already 4.
        QCOMPARE(g.Stored.value(QPoint(2, 3)), QStringLiteral("2:3x7"));
        // Left inside the text stays in the editor, at its start it moves the cell.
        QTest::keyClick(&g, Qt::Key_F2);
        QTest::keyClick(ed, Qt::Key_Left);
        QVERIFY(g.EditorMode());
        QCOMPARE(g.Col(), 2);
        // F2 puts the cursor at the end of the text, so Left first moves within it. After Home the
        // cursor is at the start, and the next Left leaves the editor.
        QTest::keyClick(ed, Qt::Key_Home);
        QVERIFY(g.EditorMode());
        QTest::keyClick(ed, Qt::Key_Left);
        QVERIFY(!g.EditorMode());
        QCOMPARE(g.Col(), 1);
        // Tab from the editor goes to the next cell.
        QTest::keyClick(&g, Qt::Key_F2);
        QTest::keyClick(ed, Qt::Key_Tab);
        QCOMPARE(g.Col(), 2);
        QVERIFY(!g.EditorMode());

        // Pressing the current cell opens the editor; pressing another moves and commits.
        press(g, cellCentre(g, 2, 4));
        release(g, cellCentre(g, 2, 4));
        QVERIFY(g.EditorMode());
        QTest::keyClicks(ed, "!");
        press(g, cellCentre(g, 5, 5));
        release(g, cellCentre(g, 5, 5));
        QVERIFY(!g.EditorMode());
        QCOMPARE(g.Stored.value(QPoint(2, 4)), QStringLiteral("2:4!"));
        QCOMPARE((TGridCoord{g.Col(), g.Row()}), (TGridCoord{5, 5}));
        QVERIFY(g.Log.contains(QStringLiteral("click 5 5")));
    }

    void editorAsksBeforeModifyingAndHonoursTheMask() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        g.SetOptions(g.Options() | zgEditing);
        // The editor still opens, but typing and deleting are both refused, so the text stays as
        // it was loaded.
        g.FCanEditModify = false;
        QTest::keyClick(&g, Qt::Key_F2);
        TMyInplaceEdit* ed = g.InplaceEditor();
        QTest::keyClicks(ed, "abc");
        QTest::keyClick(ed, Qt::Key_Backspace);
        QCOMPARE(ed->text(), QStringLiteral("1:1"));
        QTest::keyClick(ed, Qt::Key_Escape);

        g.FCanEditModify = true;
        g.OnGetEditMask = [](QObject*, TEventArgs&, QString& mask) {
            mask = QStringLiteral("999");
        };
        // The stored text is emptied first, so the typed digits fill the mask from its start.
        g.Stored[QPoint(1, 1)] = QString();
        QTest::keyClick(&g, Qt::Key_F2);
        QCOMPARE(ed->inputMask(), QStringLiteral("999"));
        QTest::keyClicks(ed, "4");
        // Read just before the key, since the refusals of the first part may already be in the
        // count.
        const int refusedBefore = ed->RefusedKeys();
        QTest::keyClicks(ed, "z");
        QCOMPARE(ed->RefusedKeys(), refusedBefore + 1);
        QTest::keyClicks(ed, "2");
        QCOMPARE(ed->text(), QStringLiteral("42"));
    }

    void alwaysShowEditorFollowsTheCurrentCell() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        // Setting the options opens the editor on the current cell at once, without a key or a
        // click.
        g.SetOptions(g.Options() | zgEditing | zgAlwaysShowEditor);
        QVERIFY(g.EditorMode());
        TMyInplaceEdit* ed = g.InplaceEditor();
        QCOMPARE(g.InplaceCol(), 1);
        QTest::keyClicks(ed, "q");
        QTest::keyClick(ed, Qt::Key_Down);
        QVERIFY(g.EditorMode());
        // Down commits the text of row 1, and the editor stays open with the text of row 2.
        QCOMPARE(g.InplaceRow(), 2);
        QCOMPARE(ed->text(), QStringLiteral("1:2"));
        QCOMPARE(g.Stored.value(QPoint(1, 1)), QStringLiteral("1:1q"));
        QTest::keyClick(ed, Qt::Key_Return); // stays open, selects all, then none
        QVERIFY(g.EditorMode());
        QCOMPARE(ed->selectedText(), QStringLiteral("1:2"));
        QTest::keyClick(ed, Qt::Key_Return);
        QVERIFY(!ed->hasSelectedText());
        QTest::keyClicks(ed, "w");
        QTest::keyClick(ed, Qt::Key_Escape); // reverts, stays open
        QVERIFY(g.EditorMode());
        QCOMPARE(ed->text(), QStringLiteral("1:2"));
    }

    void focusLossCommitsTheEditor() {
        QWidget w;
        // The window on the stack owns both children and deletes them. Moving the focus for real
        // needs a shown and active window, which is why this test waits for one.
        auto* g = new TDemoGrid(&w);
        auto* other = new QLineEdit(&w);
        other->move(0, 250);
        setUpGrid(*g, 10, 10);
        w.resize(420, 300);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        g->setFocus();
        g->SetOptions(g->Options() | zgEditing);
        QTest::keyClick(g, Qt::Key_F2);
        QTest::keyClicks(g->InplaceEditor(), "+");
        other->setFocus();
        // Checked without handling events first, so the commit has to happen within the focus
        // change itself.
        QVERIFY(!g->EditorMode());
        QCOMPARE(g->Stored.value(QPoint(1, 1)), QStringLiteral("1:1+"));
    }

    void updatesSuppressPainting() {
        TDemoGrid g;
        setUpGrid(g, 10, 10);
        QTRY_VERIFY(!g.Painted.empty());
        // Updates nest: after the first EndUpdate one level is still open, so even a forced
        // repaint must draw no cell.
        g.BeginUpdate();
        g.BeginUpdate();
        g.Painted.clear();
        g.viewport()->repaint();
        QVERIFY(g.Painted.empty());
        g.EndUpdate();
        g.viewport()->repaint();
        QVERIFY(g.Painted.empty());
        g.EndUpdate();
        QTRY_VERIFY(!g.Painted.empty()); // the whole control repaints at the last EndUpdate
        // One fixed, six whole and one cut column make 8; one fixed, eight whole and one cut row
        // make 10. Since Painted was cleared while painting was held back, the exact count also
        // shows that no cell was drawn twice.
        QCOMPARE(g.Painted.size(), size_t(8 * 10)); // 8 columns (7th partly) × 10 rows on screen
    }
};

QTEST_MAIN(InputTest)
#include "input_test.moc"
