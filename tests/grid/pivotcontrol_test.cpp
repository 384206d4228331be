// The pivot grid control under the offscreen platform: the dimension panels following the view,
// drops delivered as drag and drop events, refused moves, geometry after show(), the corner
// buttons, the toggle, the hooks, manipulating, the initial pivot state and the save prompt.
#include "pivotfixture.h"

#include "foundation/messages.h"
#include "grid/pivotglyphs.h"
#include "view/dimensionstate.h"
#include "view/gridstatefile.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDrag>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Returning the list goes through the vector's initializer-list constructor, so ids({year}) is one
// element holding that ID, not that many zeros, and ids({}) is an empty area.
std::vector<int> ids(std::initializer_list<int> list) {
    return list;
}

// A null pos stands for the centre of the widget. QPoint(0, 0) is null too, so a click on the
// exact top left corner can't be asked for. The Flush() at the end lets callers check the outcome
// straight away.
void click(QWidget& w, QPoint pos = {}) {
    if (pos.isNull())
        pos = w.rect().center();
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, pos);
    Flush();
}

} // namespace

// Walks one control through its default view, a member filter, and losing and regaining its cube.
// The later parts build on the earlier ones, so the order of the steps matters.
TEST(PivotControl, PanelsShowTheAreasInOrderWithTheirGlyphs) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    ASSERT_TRUE(kg.Active());
    EXPECT_EQ(PanelIDs(kg.RowPivot()), f.IDs({"Region", "City", "Channel"}));
    EXPECT_EQ(PanelIDs(kg.ColPivot()), f.IDs({"Year"}));
    EXPECT_EQ(PanelIDs(kg.PagePivot()), f.IDs({"Product", "Customer"}));
    EXPECT_EQ(PanelCaptions(kg.RowPivot()), QStringList({"Регион", "Город", "Канал"}));
    EXPECT_EQ(PanelCaptions(kg.PagePivot()), QStringList({"Товар", "Клиент"}));

    // Row panels are stacked downwards and filter panels run to the right, edge to edge: panel i
    // starts at i * h or i * w. The drop tests derive their target points from this.
    const int w = kg.PivotWidth(), h = kg.PivotHeight();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kg.RowPivot().DimPanels()[size_t(i)]->geometry(), QRect(0, i * h, w, h));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(kg.PagePivot().DimPanels()[size_t(i)]->geometry(), QRect(i * w, 0, w, h));

    // A panel's glyph depends on two things, the area it stands in and whether its dimension is
    // filtered. The row and filter strips are both checked before and after the filter, which
    // covers all four combinations.
    EXPECT_EQ(kg.RowPivot().DimPanels()[0]->ButtonGlyph(), pgDimActive);
    EXPECT_EQ(kg.PagePivot().DimPanels()[0]->ButtonGlyph(), pgDimInactive);
    // A member filter: the filtered glyphs.
    kg.FindDimensionFieldName("Region")->SetVisible(0, false);
    kg.FindDimensionFieldName("Product")->SetVisible(0, false);
    Flush();
    EXPECT_EQ(kg.RowPivot().DimPanels()[0]->ButtonGlyph(), pgDimDrill);
    EXPECT_EQ(kg.PagePivot().DimPanels()[0]->ButtonGlyph(), pgDimInDrill);
    const TDimPivotPanel& button = *kg.RowPivot().DimPanels()[1];
    // The button covers x = 1 to 18, so a caption beside it can begin at x = 19. The painting test
    // below relies on that number.
    EXPECT_EQ(button.DimWindowBtn().geometry(), QRect(1, 1, 18, 18));
    EXPECT_EQ(button.DimWindowBtn().cursor().shape(), Qt::PointingHandCursor);

    // Without a cube the strips are empty and the cell grid inactive.
    kg.SetKorvane(nullptr);
    Flush();
    EXPECT_TRUE(kg.RowPivot().DimPanels().empty());
    EXPECT_TRUE(kg.PagePivot().DimPanels().empty());
    EXPECT_FALSE(kg.InternalGrid().ActiveGrid());
    // Attaching the same cube again must bring back both the panels and the cell grid, so
    // detaching may not leave the control in a state it can't return from.
    kg.SetKorvane(&f.cube);
    Flush();
    EXPECT_EQ(PanelIDs(kg.ColPivot()), f.IDs({"Year"}));
    EXPECT_TRUE(kg.InternalGrid().ActiveGrid());
}

// Each case drops one dimension on a strip, then compares the three area lists in GridInfo() with
// the IDs of the panels. Checking both catches a move that reached the layout but not the strips,
// or the reverse.
TEST(PivotControl, DropsMoveTheDimensionAndRebuildThePanels) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    const int h = kg.PivotHeight(), w = kg.PivotWidth();
    const int region = f.ID("Region"), city = f.ID("City"), channel = f.ID("Channel");
    const int year = f.ID("Year"), product = f.ID("Product"), customer = f.ID("Customer");
    int afterMoves = 0;
    kg.GridInfo().AfterMoveDim = [&](TGridInfo&, int, TDimGroup, int) { ++afterMoves; };
    // The drop point becomes an insert index. At 1.5 h the point is halfway down City and counts
    // as after it; at 2.5 h it is halfway down Channel and still counts as before it, so both give
    // index 2. A point far past the end appends. Region dropped at 2 h lands between City and
    // Channel, which is index 1 once Region has left its old place. On the filter strip, the year
    // comes first although x = 5 * w lies beyond both filters.
    const struct {
        const char* name;
        TPivotPanelStyle target;
        int dimID;
        QPoint at; // in the target's inner panel
        std::vector<int> rows, cols, pages;
    } cases[] = {
        {"filter to rows at 1.5 h",
         psRows,
         customer,
         {10, 3 * h / 2},
         ids({region, city, customer, channel}),
         ids({year}),
         ids({product})},
        {"filter to rows at 2.5 h",
         psRows,
         customer,
         {10, 5 * h / 2},
         ids({region, city, customer, channel}),
         ids({year}),
         ids({product})},
        {"filter to rows at the top",
         psRows,
         product,
         {10, 2},
         ids({product, region, city, channel}),
         ids({year}),
         ids({customer})},
        {"filter to rows past the end",
         psRows,
         product,
         {10, 9 * h},
         ids({region, city, channel, product}),
         ids({year}),
         ids({customer})},
        {"row to columns before the year",
         psColumns,
         region,
         {w / 2 - 1, 5},
         ids({city, channel}),
         ids({region, year}),
         ids({product, customer})},
        {"row within the rows",
         psRows,
         region,
         {10, 2 * h},
         ids({city, region, channel}),
         ids({year}),
         ids({product, customer})},
        {"column onto the filter strip",
         psPages,
         year,
         {5 * w, 5},
         ids({region, city, channel}),
         ids({}),
         ids({year, product, customer})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected lists all start from the fixture's default layout, so the previous case's
        // move has to be undone first.
        f.Reset();
        // The hook is installed once and its counter runs on through the loop. Reading it after
        // Reset() keeps whatever the reset itself raises out of the comparison, and each drop must
        // then add exactly one.
        const int movesBefore = afterMoves;
        ASSERT_TRUE(f.Drop(kg.PivotPanel(c.target), c.dimID, c.at));
        EXPECT_EQ(afterMoves, movesBefore + 1);
        EXPECT_EQ(kg.GridInfo().RowDimIDs(), c.rows);
        EXPECT_EQ(kg.GridInfo().ColDimIDs(), c.cols);
        EXPECT_EQ(kg.GridInfo().PageDimIDs(), c.pages);
        // The panels were rebuilt from the new layout, and so was the cell grid.
        EXPECT_EQ(PanelIDs(kg.RowPivot()), c.rows);
        EXPECT_EQ(PanelIDs(kg.ColPivot()), c.cols);
        EXPECT_EQ(PanelIDs(kg.PagePivot()), c.pages);
        // The cell grid's column counts are compared with the layout instead of fixed numbers,
        // since they differ from case to case.
        EXPECT_EQ(kg.InternalGrid().FixedCols(), kg.GridInfo().GridLayout()->FixedCols);
        EXPECT_EQ(kg.InternalGrid().ColCount(), kg.GridInfo().GridLayout()->ColCount);
    }
}

// A drop that leaves the layout as it was is still accepted as an event, but it raises no
// AfterMoveDim and keeps the very same panel objects. Since nothing changes, the cases can share
// one fixture without a reset.
TEST(PivotControl, DropsThatChangeNothingRaiseNoMove) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    const int h = kg.PivotHeight(), w = kg.PivotWidth();
    int moves = 0;
    kg.GridInfo().AfterMoveDim = [&](TGridInfo&, int, TDimGroup, int) { ++moves; };
    // The tests keep the panel pointers to detect a rebuild: equal IDs would also come from
    // freshly built panels, equal pointers show that the old ones stayed.
    const std::vector<TDimPivotPanel*> rowPanels = kg.RowPivot().DimPanels();
    // City fills y = h to 2 * h. A drop at h + 2 points to its own place and one at 2 * h - 1 to
    // the place right behind it, and both mean no move. Customer dropped at x = 0 of the filters
    // stays second, so a drop within the filter strip doesn't reorder it.
    const struct {
        const char* name;
        TPivotPanelStyle target;
        const char* field;
        QPoint at;
    } cases[] = {
        {"filter within the filters", psPages, "Customer", {0, 5}},
        {"row back onto itself", psRows, "City", {10, h + 2}},
        {"row onto its lower half", psRows, "City", {10, 2 * h - 1}},
        {"column onto itself", psColumns, "Year", {w / 3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(f.Drop(kg.PivotPanel(c.target), f.ID(c.field), c.at));
        EXPECT_EQ(moves, 0);
        EXPECT_EQ(kg.GridInfo().RowDimIDs(), f.IDs({"Region", "City", "Channel"}));
        EXPECT_EQ(kg.GridInfo().PageDimIDs(), f.IDs({"Product", "Customer"}));
        EXPECT_EQ(kg.RowPivot().DimPanels(), rowPanels); // not even rebuilt
    }
}

// The veto comes from the host, so it stays silent: the drop is accepted, the layout and the
// panels stay, and no prompt is logged. The limit test below covers a refusal that does tell the
// user.
TEST(PivotControl, AVetoedMoveLeavesEveryPanelWhereItWas) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    std::vector<TDimPivotPanel*> before[3];
    // The cast relies on the three strip styles having the values 0 to 2; the geometry test loops
    // over them in the same way.
    for (int s = 0; s < 3; ++s)
        before[s] = kg.PivotPanel(TPivotPanelStyle(s)).DimPanels();
    int asked = 0;
    // The hook is asked before anything moves and answers through allow. The counter shows that
    // one drop asks once.
    kg.GridInfo().BeforeMoveDim = [&](TGridInfo&, int, TDimGroup, int, bool& allow) {
        ++asked;
        allow = false;
    };
    EXPECT_TRUE(f.Drop(kg.RowPivot(), f.ID("Product"), {10, 2}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(kg.GridInfo().PageDimIDs(), f.IDs({"Product", "Customer"}));
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(kg.PivotPanel(TPivotPanelStyle(s)).DimPanels(), before[s]);
    EXPECT_TRUE(f.prompts.Log.isEmpty());
}

TEST(PivotControl, AMoveBeyondTheActiveLimitIsRefusedAndShown) {
    // 34 dimensions of one member each: 32 may be active.
    std::vector<TTestTable::TColumn> columns;
    for (int d = 0; d < 34; ++d)
        columns.push_back({QString("D%1").arg(d), ftInteger});
    columns.push_back({"V", ftFloat});
    auto facts = Table(columns, {});
    // A single fact row with the value 1 in all 34 dimension columns gives each of them one
    // member, which keeps the cube tiny while the number of dimensions exceeds the limit.
    std::vector<QVariant> row(34, 1);
    row.push_back(1.0);
    facts->AddRow(row);
    TCustomKorvane cube;
    BuildCube(cube, *facts, [](TCustomKorvane& c) {
        for (int d = 0; d < 34; ++d)
            c.DefineFieldAsDimension(QString("D%1").arg(d), dgPage);
        c.DefineFieldAsSummary("V");
    });
    // The control is handed the addresses of the cube and the prompts. Both are declared before
    // it, so they are destroyed after it.
    TFakePrompts prompts;
    TKorvaneGrid kg;
    kg.SetPrompts(&prompts);
    kg.resize(900, 500);
    kg.SetKorvane(&cube);
    std::vector<int> rows, pages;
    // Dimensions 0 to 31 go to the rows and fill the limit; 32 and 33 stay in the filters. The
    // loop index serves as the ID, which relies on IDs following the order of definition from
    // zero.
    for (int d = 0; d < 34; ++d)
        (d < 32 ? rows : pages).push_back(d);
    kg.GridInfo().SetAreas(rows, {}, pages);
    kg.show();
    Flush();
    ASSERT_EQ(PanelIDs(kg.RowPivot()), rows);
    std::vector<TDimPivotPanel*> rowPanels = kg.RowPivot().DimPanels();
    std::vector<TDimPivotPanel*> pagePanels = kg.PagePivot().DimPanels();

    // The payload is written out by hand as token, colon and ID. Dimension 32 would become the
    // 33rd active one. The point is given in the inner panel and mapped to the strip, because the
    // strip receives the event.
    EXPECT_TRUE(DeliverDrop(kg.ColPivot(), QByteArray::number(kg.DragToken()) + ":32",
                            kg.ColPivot().Back().mapTo(&kg.ColPivot(), QPoint(5, 5))));
    // The refusal must reach the user as one error carrying the message text. The checks that
    // follow make sure that the control stays active and that the failed move left neither the
    // lists nor the panels half changed.
    EXPECT_EQ(prompts.Log, QStringList("error " + GetMessageText(kvecTooMuchDimensions)));
    EXPECT_EQ(kg.GridInfo().RowDimIDs(), rows);
    EXPECT_EQ(kg.GridInfo().PageDimIDs(), pages);
    EXPECT_TRUE(kg.Active());
    EXPECT_EQ(kg.RowPivot().DimPanels(), rowPanels);
    EXPECT_EQ(kg.PagePivot().DimPanels(), pagePanels);
    kg.SetKorvane(nullptr);
}

// A drop is refused when the token belongs to another control, when the payload can't be read and
// when the ID has no panel. The first case uses a valid dimension ID, so the token alone decides
// it.
TEST(PivotControl, OnlyThisControlsPanelsAreAccepted) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    TKorvaneGrid other;
    const int product = f.ID("Product");
    EXPECT_FALSE(f.DropAt(kg.RowPivot(), f.Payload(product, other.DragToken()), {10, 5}));
    EXPECT_FALSE(f.DropAt(kg.RowPivot(), "garbage", {10, 5}));
    EXPECT_FALSE(f.DropAt(kg.RowPivot(), f.Payload(99), {10, 5})); // no such panel
    EXPECT_EQ(kg.GridInfo().PageDimIDs(), f.IDs({"Product", "Customer"}));
    // A plain text drag is no dimension either.
    QMimeData text;
    // The text holds a payload that would be accepted in its proper format. What gets it refused
    // is therefore the kind of data, not the content.
    text.setText(QString::fromLatin1(f.Payload(product)));
    QDragEnterEvent enter(QPoint(10, 5), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&kg.RowPivot(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST(PivotControl, ADropOnAScrolledStripCountsFromItsFirstPanel) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    // Five rows in a strip that shows about two of them.
    f.kg->GridInfo().SetAreas(f.IDs({"Region", "City", "Channel", "Year", "Customer"}), {},
                              f.IDs({"Product"}));
    // The filter strip and the top panel take h + 4 each, so the rows start at 2 * h + 8. A height
    // of 4 * h + 8 leaves them 2 * h for five panels, which forces the scroll buttons to appear.
    kg.resize(900, 4 * kg.PivotHeight() + 8);
    Flush();
    TPivotPanel& rows = kg.RowPivot();
    ASSERT_TRUE(rows.ScrollForwardButton().isVisible());
    click(rows.ScrollForwardButton());
    click(rows.ScrollForwardButton());
    const int h = kg.PivotHeight();
    // Each click scrolls by one whole panel, so two clicks hide Region and City. The expected
    // index depends on this offset, hence the assertion.
    ASSERT_EQ(rows.Scroller().verticalScrollBar()->value(), 2 * h);
    // A point one panel below the visible top is three panels below the strip's first one.
    const QPoint atStrip = rows.Scroller().viewport()->mapTo(&rows, QPoint(10, h));
    ASSERT_TRUE(f.DropAt(rows, f.Payload(f.ID("Product")), atStrip));
    EXPECT_EQ(kg.GridInfo().RowDimIDs(),
              f.IDs({"Region", "City", "Channel", "Product", "Year", "Customer"}));
}

// Checks the sizes that follow from the bold font, the number of caption lines and the panel
// width, in a control of 900 by 500 pixels.
TEST(PivotControl, GeometryAfterShow) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    QFont bold = kg.font();
    bold.setBold(true);
    const int hW = QFontMetrics(bold).height();
    ASSERT_GT(hW, 0);
    // The cases run in sequence on one control. 0 and -3 are ignored and keep the 2 set before
    // them, so they must follow {2, 2}. The last case returns to one line, which the larger font
    // check further down needs.
    const struct {
        int setLines, lines;
    } cases[] = {{1, 1}, {2, 2}, {0, 2}, {-3, 2}, {3, 3}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setLines);
        kg.VisualSettings().SetDimPanelLines(c.setLines);
        Flush();
        EXPECT_EQ(kg.VisualSettings().DimPanelLines(), c.lines);
        // The first line is at least as tall as the 18 pixel button, each further line adds one
        // bold text height, and 2 pixels are added at the end. With a text height of 15 and two
        // lines this is 18 + 15 + 2 = 35.
        const int h = std::max(hW, 18) + hW * (c.lines - 1) + 2;
        EXPECT_EQ(kg.PivotHeight(), h);
        EXPECT_EQ(kg.TopPanel().height(), h + 4);
        EXPECT_EQ(kg.PagePivot().height(), h + 4);
        EXPECT_EQ(kg.PagePivot().geometry().top(), 0);
        EXPECT_EQ(kg.TopPanel().geometry().top(), h + 4);
        EXPECT_EQ(kg.RowPivot().geometry().top(), 2 * h + 8);
        for (const TDimPivotPanel* panel : kg.RowPivot().DimPanels())
            EXPECT_EQ(panel->height(), h);
        // The cell grid takes what the strips leave. With h = 35 and panels 150 wide it starts at
        // (152, 78) and measures 748 by 422.
        EXPECT_EQ(kg.InternalGrid().geometry(), QRect(kg.PivotWidth() + 2, 2 * h + 8,
                                                      900 - kg.PivotWidth() - 2, 500 - 2 * h - 8));
    }
    // A larger font: the bold W alone is taller than the button.
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(30);
    kg.setFont(big);
    big.setBold(true);
    EXPECT_GT(QFontMetrics(big).height(), 18);
    // With a single line and text taller than the button, the formula above shrinks to the text
    // height plus 2. No Flush() comes before this, so the height has to follow the font at once.
    EXPECT_EQ(kg.PivotHeight(), QFontMetrics(big).height() + 2);

    // The width of the panels, the row strip (with its bevels) and the corner panel.
    EXPECT_EQ(kg.RowPivot().width(), 152);
    EXPECT_EQ(kg.AggPanel().width(), 152);
    kg.VisualSettings().SetPivotWidth(120);
    Flush();
    EXPECT_EQ(kg.RowPivot().width(), 122);
    EXPECT_EQ(kg.AggPanel().width(), 122);
    for (int s = 0; s < 3; ++s)
        for (const TDimPivotPanel* panel : kg.PivotPanel(TPivotPanelStyle(s)).DimPanels())
            EXPECT_EQ(panel->width(), 120);
    EXPECT_EQ(kg.PagePivot().DimPanels()[1]->x(), 120);
    EXPECT_EQ(kg.ColPivot().geometry().left(), 122);
}

// The buttons are packed from x = 3 without gaps: 3 + 20 = 23 and 23 + 20 = 43. Hiding one must
// move the ones after it to the left.
TEST(PivotControl, CornerButtonsPackAndShowTheirHints) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    TAggPanel& corner = kg.AggPanel();
    TVisualSettings& vs = kg.VisualSettings();
    EXPECT_EQ(corner.GridTool().geometry(), QRect(3, 2, 20, 20));
    EXPECT_EQ(corner.SumTool().geometry(), QRect(23, 2, 20, 20));
    EXPECT_EQ(corner.MoreIcons().geometry(), QRect(43, 2, 13, 20));
    EXPECT_EQ(corner.GridTool().toolTip(), "Редактор карты измерений");
    EXPECT_EQ(corner.SumTool().toolTip(), "Настройки показателей");
    EXPECT_EQ(corner.MoreIcons().toolTip(), "Сохранение и восстановление состояния куба");

    vs.SetShowDimensionSettings(false);
    vs.SetShowSummarySettings(false);
    EXPECT_TRUE(corner.GridTool().isHidden());
    EXPECT_TRUE(corner.SumTool().isHidden());
    EXPECT_EQ(corner.MoreIcons().x(), 3);
    // Showing the button again pushes the last one from 3 back to 3 + 20 = 23. The positions are
    // read without a Flush(), so the repacking has to happen inside the setter.
    vs.SetShowSummarySettings(true);
    EXPECT_EQ(corner.SumTool().x(), 3);
    EXPECT_EQ(corner.MoreIcons().x(), 23);
    vs.SetShowMoreIconsButton(false);
    EXPECT_FALSE(vs.ShowMoreIconsButton());
    EXPECT_TRUE(corner.MoreIcons().isHidden());
    // Read back from the button, whoever hid it.
    corner.MoreIcons().show();
    EXPECT_TRUE(vs.ShowMoreIconsButton());
}

TEST(PivotControl, TheToggleHidesAndShowsTheStrips) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    QToolButton& toggle = kg.PivotControlButton();
    // The toggle is a child of the cell grid, not of a strip. It would otherwise vanish together
    // with the strips it has to bring back.
    EXPECT_EQ(toggle.parentWidget(), &kg.InternalGrid());
    EXPECT_EQ(toggle.geometry(), QRect(2, 2, 16, 16));
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.toolTip(), "Скрыть пивот-панели");

    click(toggle);
    EXPECT_FALSE(kg.VisualSettings().PivotVisible());
    EXPECT_FALSE(kg.PagePivot().isVisible());
    EXPECT_FALSE(kg.RowPivot().isVisible());
    EXPECT_FALSE(kg.TopPanel().isVisible());
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggle.toolTip(), "Показать пивот-панели");
    // The cell grid takes the whole control and stays usable.
    EXPECT_EQ(kg.InternalGrid().geometry(), QRect(0, 0, 900, 500));
    // One cell beyond the first data cell in both directions. Data indices start at zero behind
    // the fixed cells, so DataCol() and DataRow() must both be 1.
    const int col = kg.FixedCols() + 1, row = kg.FixedRows() + 1;
    // The click goes to the viewport because the cell rectangle is in its coordinates, and a
    // scroll area gets its mouse input there.
    click(*kg.InternalGrid().viewport(), kg.InternalGrid().CellRect(col, row).center());
    EXPECT_EQ(kg.Col(), col);
    EXPECT_EQ(kg.Row(), row);
    EXPECT_EQ(kg.DataCol(), 1);
    EXPECT_EQ(kg.DataRow(), 1);

    // Moved while hidden; shown again, the panels follow the current layout.
    kg.MoveDim(f.ID("Customer"), dgRow, 0);
    Flush();
    click(toggle);
    EXPECT_TRUE(kg.RowPivot().isVisible());
    EXPECT_EQ(toggle.toolTip(), "Скрыть пивот-панели");
    EXPECT_EQ(PanelIDs(kg.RowPivot()), f.IDs({"Customer", "Region", "City", "Channel"}));
    EXPECT_EQ(PanelIDs(kg.PagePivot()), f.IDs({"Product"}));

    kg.VisualSettings().SetShowPivotControlButton(false);
    EXPECT_TRUE(toggle.isHidden());
}

TEST(PivotControl, TheMemberEditorButtonCallsItsHookAndRelinksThePanel) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    TDimPivotPanel* panel = kg.RowPivot().DimPanels()[1];
    QStringList calls;
    // The hook logs the display name, with " at" added when a position came along. That tells a
    // call from the button, which passes a point, from a call by name without one.
    kg.OnShowDimensionEditor = [&](TKorvaneGrid& grid, TDimensionState& state,
                                   std::optional<QPoint> at) {
        EXPECT_EQ(&grid, &kg);
        calls << state.DisplayName() + (at ? " at" : "");
        // The calls by name further down end here, so only the click on the City panel changes the
        // view.
        if (state.DisplayName() != "Город")
            return;
        EXPECT_EQ(at, panel->mapToGlobal(QPoint(0, 17)));
        // What a dialog does: a filter and a new name.
        state.SetVisible(0, false);
        state.SetDisplayName("Город (фильтр)");
    };
    click(panel->DimWindowBtn());
    EXPECT_EQ(calls, QStringList("Город at"));
    // The panel is fetched again from the strip instead of through the old pointer, so the check
    // holds whether or not the change replaced the panel object.
    EXPECT_EQ(PanelCaptions(kg.RowPivot())[1], "Город (фильтр)");
    EXPECT_EQ(kg.RowPivot().DimPanels()[1]->ButtonGlyph(), pgDimDrill);

    // By name: display name first, then field name; unknown names do nothing.
    kg.ShowDimensionEditor("Регион");
    // The field name finds the dimension as well, but the log shows its display name. The unknown
    // name adds no entry, which leaves four calls in all.
    kg.ShowDimensionEditor("Channel");
    kg.ShowDimensionEditor("Нет такого");
    kg.ShowDimensionEditor("Регион", QPoint(5, 6));
    EXPECT_EQ(calls, QStringList({"Город at", "Регион", "Канал", "Регион at"}));
    // Nothing while inactive.
    kg.SetKorvane(nullptr);
    kg.ShowDimensionEditor("Регион");
    EXPECT_EQ(calls.size(), 4);
}

// Without a host's hook the button opens the control's own dialogs; what the member editor
// reports reaches OnCloseDimensionEditor whichever way it closed.
TEST(PivotControl, WithoutHooksTheBuiltInDialogsOpen) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    TDimPivotPanel* panel = kg.RowPivot().DimPanels()[1];
    QStringList opened;
    // Must be called before the dialog opens: a modal dialog runs its own event loop and doesn't
    // return until it is closed. The zero timer fires inside that loop, notes the title and
    // rejects the dialog. Without it the test would hang.
    const auto closeTheDialog = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                opened << dialog->windowTitle();
                dialog->reject();
            }
        });
    };
    QStringList closed;
    kg.OnCloseDimensionEditor = [&](TKorvaneGrid&, TCloseDimensionEditorArgs& args) {
        // The state is a pointer and is checked first; a null one would be logged as an empty
        // string and fail the comparison below.
        closed << (args.DimensionState ? args.DimensionState->DisplayName() : QString());
    };
    closeTheDialog();
    click(panel->DimWindowBtn());
    // Asserted because the next line reads opened[0], which doesn't exist if no dialog came up.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains("Город")) << opened[0].toStdString();
    EXPECT_EQ(closed, QStringList("Город"));

    closeTheDialog();
    kg.ShowSummarySettings();
    EXPECT_EQ(opened.size(), 2);
}

TEST(PivotControl, CornerButtonsCallTheirHooksOnlyWhenActive) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    QStringList calls;
    kg.OnShowDimensionMap = [&](TKorvaneGrid&) { calls << "map"; };
    kg.OnShowSummarySettings = [&](TKorvaneGrid&) { calls << "summaries"; };
    QPoint statesAt;
    kg.OnShowPivotStates = [&](TKorvaneGrid&, QPoint at) {
        calls << "states";
        statesAt = at;
    };
    click(kg.AggPanel().GridTool());
    click(kg.AggPanel().SumTool());
    click(kg.AggPanel().MoreIcons());
    EXPECT_EQ(calls, QStringList({"map", "summaries", "states"}));
    const QToolButton& more = kg.AggPanel().MoreIcons();
    // The position passed to the hook is the lower left corner of the button in global
    // coordinates, where a menu can drop down from it.
    EXPECT_EQ(statesAt, more.mapToGlobal(QPoint(0, more.height())));

    // A hook that raises: the user sees the message.
    kg.OnShowSummarySettings = [](TKorvaneGrid&) { throw ECubeError("сбой"); };
    click(kg.AggPanel().SumTool());
    EXPECT_EQ(f.prompts.Log, QStringList("error сбой"));

    kg.SetKorvane(nullptr);
    calls.clear();
    click(kg.AggPanel().GridTool());
    click(kg.AggPanel().MoreIcons());
    EXPECT_TRUE(calls.isEmpty());
}

TEST(PivotControl, APressOutsideTheEdgeZonesStartsADragOfThisControlsDimension) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    TDimPivotPanel& panel = *kg.RowPivot().DimPanels()[2];
    // Qt recommends starting a drag after startDragDistance() pixels, so the move goes 2 pixels
    // further to leave no doubt.
    const int far = QApplication::startDragDistance() + 2;
    const auto pressAndMove = [&](QPoint at) {
        QTest::mousePress(&panel, Qt::LeftButton, Qt::NoModifier, at);
        // The move event is built by hand: no button changes during a move, but the left one has
        // to be reported as held.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(far, 0)),
                         panel.mapToGlobal(QPointF(at + QPoint(far, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &move);
        QTest::mouseRelease(&panel, Qt::LeftButton, Qt::NoModifier, at + QPoint(far, 0));
        // A QDrag has its source widget as parent, so a drag that was started can be found among
        // the children of the panel.
        return panel.findChildren<QDrag*>();
    };
    // In the zone at the right edge: no drag.
    EXPECT_TRUE(pressAndMove(QPoint(panel.width() - 10, 8)).isEmpty());
    // x = 60 is clear of both the button on the left and the zone at the right edge, so this press
    // has to start a drag.
    const QList<QDrag*> drags = pressAndMove(QPoint(60, 8));
    ASSERT_EQ(drags.size(), 1);
    int dimID = -1;
    // The control itself reads the mime data back, which proves that the payload carries its own
    // token. The -1 set before would show up if no ID were filled in.
    EXPECT_TRUE(kg.AcceptsDimDrop(drags[0]->mimeData(), &dimID));
    EXPECT_EQ(dimID, f.ID("Channel"));
    EXPECT_EQ(drags[0]->hotSpot(), QPoint(panel.width() / 2, panel.height() / 2));
    // Enabled again once the drag is over.
    for (const TDimPivotPanel* p : kg.RowPivot().DimPanels())
        EXPECT_TRUE(p->isEnabled());
}

TEST(PivotControl, NotificationsDroppedWhileManipulatingRefreshOnceAtTheOutermostEnd) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    const std::vector<TDimPivotPanel*> before = kg.RowPivot().DimPanels();
    // Two nested calls raise the counter to 2. The moves go through GridInfo() and change the
    // layout at once, but the strips keep their old panels until the counter is back at 0.
    kg.BeginManipulating();
    kg.BeginManipulating();
    kg.GridInfo().MoveDim(f.ID("Region"), dgCol, 0);
    kg.GridInfo().MoveDim(f.ID("City"), dgPage, 0);
    Flush();
    EXPECT_EQ(kg.RowPivot().DimPanels(), before);
    // The counter drops to 1 only, so even after a Flush() the old panels must still stand.
    kg.EndManipulating();
    Flush();
    EXPECT_EQ(kg.RowPivot().DimPanels(), before);
    // This end brings the counter to 0 and refreshes within the call, which is why no Flush()
    // follows. Both moves appear together: Region before Year, City ahead of the filters and
    // Channel alone in the rows.
    kg.EndManipulating();
    EXPECT_EQ(kg.ManipulatingCounter(), 0);
    EXPECT_EQ(PanelIDs(kg.RowPivot()), f.IDs({"Channel"}));
    EXPECT_EQ(PanelIDs(kg.ColPivot()), f.IDs({"Region", "Year"}));
    EXPECT_EQ(PanelIDs(kg.PagePivot()), f.IDs({"City", "Product", "Customer"}));
    EXPECT_EQ(kg.InternalGrid().ColCount(), kg.GridInfo().GridLayout()->ColCount);

    // Nothing dropped: the outermost end rebuilds nothing.
    const std::vector<TDimPivotPanel*> now = kg.RowPivot().DimPanels();
    kg.BeginManipulating();
    kg.EndManipulating();
    EXPECT_EQ(kg.RowPivot().DimPanels(), now);
    // An unbalanced end is ignored.
    kg.EndManipulating();
    // If the counter went to -1, the next BeginManipulating() would merely bring it back to 0 and
    // hold nothing back.
    EXPECT_EQ(kg.ManipulatingCounter(), 0);
}

// A new display name has to appear in the existing panels. Their order and number don't change, so
// the pointers must stay equal.
TEST(PivotControl, CaptionsFollowRenamesWithoutARebuild) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    const std::vector<TDimPivotPanel*> before = kg.PagePivot().DimPanels();
    kg.FindDimensionFieldName("Customer")->SetDisplayName("Покупатель");
    Flush();
    EXPECT_EQ(kg.PagePivot().DimPanels(), before);
    EXPECT_EQ(PanelCaptions(kg.PagePivot()), QStringList({"Товар", "Покупатель"}));
}

TEST(PivotControl, TheInitialPivotStateIsLoadedWhenItsNotificationArrives) {
    // A grid-state stream of a moved view.
    QByteArray bytes;
    {
        // The source fixture lives in its own block, so it is gone before the cases run and just
        // the saved bytes remain.
        TPivotFixture source;
        source.kg->MoveDim(source.ID("Customer"), dgCol, 0);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        source.kg->SaveToStream(buffer, gscPivotStates | gscCurrentState, false);
    }
    ASSERT_FALSE(bytes.isEmpty());
    // Cutting the stream to its first 20 bytes makes loading fail. The control must then keep the
    // default layout and report one error instead of ending up with part of the state.
    const struct {
        const char* name;
        QByteArray stream;
        bool loaded;
    } cases[] = {{"a good stream", bytes, true}, {"a damaged stream", bytes.left(20), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPivotFixture f;
        TKorvaneGrid& kg = *f.kg;
        // The fixture comes with its cube attached, so the notification is already over. Detaching
        // first lets the hook be in place when the cube is attached again.
        kg.SetKorvane(nullptr);
        Flush();
        kg.GridInfo().OnInitPivotState = [&](TGridInfo&, TInitPivotStateArgs& args) {
            auto stream = std::make_unique<QBuffer>();
            // The data is set before open() because QBuffer ignores setData() on an open buffer.
            // The stream is then handed over with std::move, so the hook keeps no hold on it.
            stream->setData(c.stream);
            stream->open(QIODevice::ReadOnly);
            args.SetStream(std::move(stream));
        };
        kg.SetKorvane(&f.cube);
        Flush();
        if (c.loaded) {
            EXPECT_EQ(kg.GridInfo().ColDimIDs(), f.IDs({"Customer", "Year"}));
            EXPECT_EQ(PanelIDs(kg.ColPivot()), f.IDs({"Customer", "Year"}));
            EXPECT_TRUE(f.prompts.Log.isEmpty());
        } else {
            EXPECT_EQ(kg.GridInfo().ColDimIDs(), f.IDs({"Year"}));
            EXPECT_EQ(PanelIDs(kg.ColPivot()), f.IDs({"Year"}));
            ASSERT_EQ(f.prompts.Log.size(), 1);
            EXPECT_TRUE(f.prompts.Log[0].startsWith("error ")) << f.prompts.Log[0].toStdString();
        }
    }
}

TEST(PivotControl, SavePromptRefusesEmptyNamesAndConfirmsReplacing) {
    // These are the lines the fake prompts are expected to log. The question ends with a name, and
    // in the cases below that is the state saved beforehand.
    const QString ask = "ask Сохранить состояние куба | Сохранить состояние куба как... | ";
    const QString empty = "error Имя состояния куба не может быть пустым.";
    const QString replace =
        "confirm Сохранить состояние куба | Состояние куба \"Итоги\" уже существует. Заменить его?";
    const struct {
        const char* name;
        // No value means that the user cancelled, which ends quietly. An empty or blank string is
        // an answer, and that gets the error about empty names.
        std::optional<QString> answer;
        std::vector<bool> confirms;
        bool saved;
        QStringList log;
        QStringList states;
        bool replaced; // the state "Итоги" holds the current view
    } cases[] = {
        {"a new name, trimmed",
         QString("  Регионы  "),
         {},
         true,
         {ask + "Итоги"},
         {"Итоги", "Регионы"},
         false},
        {"cancelled", std::nullopt, {}, false, {ask + "Итоги"}, {"Итоги"}, false},
        {"an empty name", QString(""), {}, false, {ask + "Итоги", empty}, {"Итоги"}, false},
        {"only blanks", QString("   "), {}, false, {ask + "Итоги", empty}, {"Итоги"}, false},
        {"an existing name, not confirmed",
         QString("итоги"),
         {false},
         false,
         {ask + "Итоги", replace},
         {"Итоги"},
         false},
        {"an existing name, confirmed",
         QString("итоги"),
         {true},
         true,
         {ask + "Итоги", replace},
         {"Итоги"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPivotFixture f;
        TKorvaneGrid& kg = *f.kg;
        kg.SaveCurrentPivotState("Итоги", smSaveAll);
        // Moving Region after saving makes the stored state differ from the current view.
        // Otherwise a replaced state couldn't be told from an untouched one.
        kg.MoveDim(f.ID("Region"), dgPage, 0);
        f.prompts.Answers = {c.answer};
        f.prompts.Confirms = c.confirms;
        EXPECT_EQ(kg.OnSavePivotButtonClick(), c.saved);
        EXPECT_EQ(f.prompts.Log, c.log);
        EXPECT_EQ(QStringList(kg.PivotStates().Names().begin(), kg.PivotStates().Names().end()),
                  c.states);
        const TPivotState* kept = kg.PivotStates().State("Итоги");
        ASSERT_TRUE(kept);
        // The stored rows show which view the state holds: three fields as saved at first, or two
        // after Region went to the filters. The answer in lower case finds the state too, so names
        // match regardless of case, and the list keeps the original spelling.
        const std::vector<QString> rows = c.replaced
                                              ? std::vector<QString>{"City", "Channel"}
                                              : std::vector<QString>{"Region", "City", "Channel"};
        EXPECT_EQ(kept->FRowDimIDs, rows);
    }
    // Inactive: no question at all.
    TPivotFixture f;
    f.kg->SetKorvane(nullptr);
    // An answer is ready, so a question asked by mistake would go through. The false result and
    // the empty log show that none was asked.
    f.prompts.Answers = {QString("x")};
    EXPECT_FALSE(f.kg->OnSavePivotButtonClick());
    EXPECT_TRUE(f.prompts.Log.isEmpty());
}

TEST(PivotControl, DimensionPanelsPaintTheirCaptions) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    kg.VisualSettings().SetDimPanelColor(QColor(200, 220, 240));
    // Finds the leftmost and rightmost columns in the band that differ from its top left pixel, so
    // that pixel must be background. A band without ink gives {width, -1}, which the left < right
    // assertions catch.
    const auto inkColumns = [](const QImage& image, const QRect& band) {
        int left = image.width(), right = -1;
        const QRgb background = image.pixel(band.left(), band.top());
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (image.pixel(x, y) != background) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair{left, right};
    };
    TDimPivotPanel& panel = *kg.RowPivot().DimPanels()[0]; // "Регион"
    QFont bold = kg.VisualSettings().DimPanelFont();
    bold.setBold(true);
    const int t = QFontMetrics(bold).height();
    // Top of the first text line, centred on the height of the button: a text height of 15 gives
    // (18 - 15) / 2 = 1, and one of 18 or more gives 0.
    const int top = (std::max(t, 18) - t) / 2;
    QImage one = panel.grab().toImage();
    // One line: a caption that fits is centred between x = 19 and the width - 2.
    const auto [l1, r1] = inkColumns(one, QRect(19, top + 1, panel.width() - 21, t - 2));
    ASSERT_LT(l1, r1);
    // With a width of 150 the centre is (19 + 148) / 2 = 83.5. The tolerance of 2 pixels allows
    // for uneven space around the outer letters.
    EXPECT_NEAR((l1 + r1) / 2.0, (19 + panel.width() - 2) / 2.0, 2.0);
    EXPECT_EQ(one.pixel(panel.width() / 2, panel.height() - 3), QColor(200, 220, 240).rgb());

    // Two lines: the rest of a long caption starts at x = 2 below the button.
    kg.FindDimensionFieldName("Region")->SetDisplayName("Регион продажи и доставки товара");
    kg.VisualSettings().SetDimPanelLines(2);
    Flush();
    // Fetched again because changing the number of lines may replace the panels. The height check
    // confirms that the new size has been applied before the image is taken.
    TDimPivotPanel& tall = *kg.RowPivot().DimPanels()[0];
    ASSERT_EQ(tall.height(), kg.PivotHeight());
    QImage two = tall.grab().toImage();
    const auto [l2, r2] = inkColumns(two, QRect(2, top + t + 1, tall.width() - 4, t - 2));
    ASSERT_LT(l2, r2);
    EXPECT_LT(l2, 19); // under the button
    const auto [l0, r0] = inkColumns(two, QRect(19, top + 1, tall.width() - 21, t - 2));
    EXPECT_LE(l0, 22); // the first line is left-aligned beside the button
    EXPECT_LT(l0, r0);
}
