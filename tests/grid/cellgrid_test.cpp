// The pivot cell grid on a small cube under the offscreen platform: clicks, menus, comments,
// column widths, editing, and what it paints.
#include "engine/editablefields.h"
#include "engine/summarysettings.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "grid/attributeshint.h"
#include "grid/cellgridlogic.h"
#include "grid/internalgrid.h"
#include "grid/quickmenu.h"
#include "support/viewfixture.h"
#include "view/dimensionstate.h"
#include "view/pivotlabels.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace kv;
using namespace kv::test;

namespace {

// The grid with the hooks a test drives made reachable.
class TTestGrid : public TInternalGrid {
public:
    using TInternalGrid::SetEditText;
    using TInternalGrid::SetLinkedColWidth;
    using TInternalGrid::TInternalGrid;
};

// The sales cube (rows Region, columns Product, page City with a hierarchy of regions and
// cities) with editable facts, and a grid over it: 600 x 300, fixed fonts, no frame, no
// scroll bars.
struct Fixture {
    explicit Fixture(const QStringList& cityAttributes = {QStringLiteral("Name")}) {
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            c.Options().SetEditable(true);
            c.DefineFieldAsDimension("Region", "Регион", dgRow);
            c.DefineFieldAsDimension("Product", "Товар", dgCol);
            c.DefineFieldAsDimension("City", "Город", dgPage, cities.get(), "Id", "Parent", "Name",
                                     cityAttributes);
            c.DefineFieldAsSummary("Amount");
            c.DefineFieldAsSummary("Qty");
        });
        info.SetCube(&cube);
        grid = std::make_unique<TTestGrid>(nullptr, info);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(8);
        grid->setFont(f);
        grid->SetDataFont(f);
        grid->SetLabelFont(f);
        grid->SetCaptionFont(f);
        grid->SetBorderStyle(bsNone);
        grid->SetScrollBars(ssNone);
        grid->resize(600, 300);
        Flush();
    }
    void Flush() { QCoreApplication::sendPostedEvents(); }
    void Show() {
        grid->show();
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
        (void)QTest::qWaitForWindowActive(grid.get());
        Flush();
    }
    // The centre of the button of a label (value or hierarchy button).
    QPoint Button(const TLabelNode* node, bool hier) {
        const QRect r = grid->CellRectPixels(node->R);
        const int dx = hier && node->ValueButton() ? 16 : 0;
        return QPoint(r.left() + 2 + dx + 8, r.top() + 2 + 8);
    }
    QPoint CellCentre(const TCellRect& r) { return grid->CellRectPixels(r).center(); }
    QPoint DataCell(int dataCol, int dataRow) {
        return grid->CellRect(grid->DataToRawX(dataCol), grid->DataToRawY(dataRow)).center();
    }
    // Press and release sent straight to the viewport, so that two clicks on one spot never
    // make a double click.
    void Click(QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF global = grid->viewport()->mapToGlobal(QPointF(pos));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &release);
        Flush();
    }
    QImage Render() {
        QImage image(grid->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        grid->viewport()->render(&image);
        return image;
    }
    TLabelNode* RowLabel(const QString& text) { return FindLabel(info.RowLabelNodes(), text); }

    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
    TGridInfo info;
    std::unique_ptr<TTestGrid> grid;
};

// "caption|code|checked" per item of a menu and its submenus ("-" for a separator, ">" before
// a submenu's items).
QStringList menuItems(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
        } else if (a->menu()) {
            out << QStringLiteral(">") + a->text();
            for (const QString& s : menuItems(*a->menu()))
                out << QStringLiteral("  ") + s;
        } else {
            out << a->text() + QLatin1Char('|') + QString::number(TQuickMenu::ActionCode(a)) +
                       (a->isCheckable()
                            ? (a->isChecked() ? QStringLiteral("|on") : QStringLiteral("|off"))
                            : QString());
        }
    }
    return out;
}

QAction* findAction(const QMenu& menu, int code) {
    for (QAction* a : menu.actions()) {
        if (a->menu())
            if (QAction* found = findAction(*a->menu(), code))
                return found;
        if (!a->isSeparator() && TQuickMenu::ActionCode(a) == code)
            return a;
    }
    return nullptr;
}

QString msg(const MessageKey& key) {
    return GetMessageText(key);
}

} // namespace

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "\n  " << l.join(QStringLiteral("\n  ")).toStdString();
}
QT_END_NAMESPACE

TEST(CellGrid, TakesItsLayoutThroughTheEventLoop) {
    Fixture f;
    const TGridLayout& l = *f.info.GridLayout();
    EXPECT_TRUE(f.grid->ActiveGrid());
    EXPECT_EQ(f.grid->RowCount(), l.RowCount);
    EXPECT_EQ(f.grid->ColCount(), l.ColCount);
    EXPECT_EQ(f.grid->FixedCols(), l.FixedCols);
    EXPECT_EQ(f.grid->FixedRows(), l.FixedRows);
    // A change reaches the grid only when the event loop delivers it.
    f.info.SetLowestSubLevelNode(ltSummary);
    EXPECT_EQ(f.grid->PendingChanges(), 1);
    EXPECT_NE(f.grid->FixedRows(), f.info.GridLayout()->FixedRows);
    f.Flush();
    EXPECT_EQ(f.grid->PendingChanges(), 0);
    EXPECT_EQ(f.grid->FixedRows(), f.info.GridLayout()->FixedRows);
    // Without its cube the grid is inactive.
    f.grid->SetKorvane(nullptr);
    EXPECT_FALSE(f.grid->ActiveGrid());
    EXPECT_EQ(f.grid->RowCount(), 1);
}

TEST(CellGrid, ButtonClicksDrillAndTheCurrentCellFollowsItsMember) {
    Fixture f;
    f.info.SetAreas({2}, {1}, {0}); // rows: North (Aachen, Bonn), South (Cork), total
    f.Flush();
    f.Show();
    TLabelNode* south = f.RowLabel("South");
    ASSERT_TRUE(south);
    // The current cell on South's row.
    f.grid->SetRow(f.grid->DataToRawY(south->RowIndex()));
    const int rowsBefore = f.grid->RowCount();
    TLabelNode* north = f.RowLabel("North");
    ASSERT_TRUE(north && north->HierButton());
    f.Click(f.Button(north, true));
    north = f.RowLabel("North");
    ASSERT_TRUE(north->HierExpanded());
    EXPECT_EQ(f.grid->RowCount(), rowsBefore + north->ChildNodes()->Count() - 1);
    // The current cell stayed with South, which moved down.
    south = f.RowLabel("South");
    EXPECT_EQ(f.grid->Row(), f.grid->DataToRawY(south->RowIndex()));
    // The same button collapses.
    f.Click(f.Button(north, true));
    EXPECT_FALSE(f.RowLabel("North")->Expanded());
    EXPECT_EQ(f.grid->RowCount(), rowsBefore);
    // Clicking the label's text drills nothing but raises the click for the label.
    QString clicked;
    f.grid->OnInternalGridClick = [&](QObject* sender, TEventArgs& e) {
        EXPECT_EQ(sender, f.grid.get());
        clicked = static_cast<TGridCellArgs&>(e).ValueString;
    };
    north = f.RowLabel("North");
    const QRect r = f.grid->CellRectPixels(north->R);
    f.Click(QPoint(r.right() - 4, r.center().y()));
    EXPECT_FALSE(f.RowLabel("North")->Expanded());
    EXPECT_EQ(clicked, QStringLiteral("North"));
}

TEST(CellGrid, HeaderClicksCycleTheValueSort) {
    Fixture f;
    f.Show();
    // The total column (every region has a value there). The header nodes are new after each
    // sort, and the click scrolls the column into view: the header is found again each time.
    const int sorted = int(f.info.VisibleColSubLevelNodes().size()) - 1;
    const TValueSortType cycle[] = {soAscending, soDescending, soNone};
    for (TValueSortType want : cycle) {
        f.Click(f.CellCentre(f.info.VisibleColSubLevelNodes()[size_t(sorted)]->R));
        EXPECT_EQ(f.info.ValueSortData().SortType(), want);
        if (want == soNone)
            break;
        // The rows (without the total) follow the first column.
        std::vector<double> values;
        for (size_t r = 0; r < f.info.VisibleRowNodes().size(); ++r) {
            double v = 0;
            if (!f.info.VisibleRowNodes()[r]->IsSubTotal() &&
                f.grid->GetDataAsDouble(int(r), sorted, v))
                values.push_back(v);
        }
        ASSERT_GE(values.size(), 2u);
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_TRUE(want == soAscending ? values[i - 1] <= values[i]
                                            : values[i - 1] >= values[i]);
    }
}

TEST(CellGrid, BuildsEachCellsMenuWithItsActionCodes) {
    Fixture f;
    f.info.SetAreas({2}, {1}, {0});
    f.Flush();
    TGridInfo& info = f.info;
    info.SetLowestSubLevelNode(ltSubFunction);
    f.Flush();
    auto itemsAt = [&](QPoint p) {
        return menuItems(*f.grid->BuildPopupMenu(p.x(), p.y()).PopupMenu);
    };
    const TCaptionNode* caption = info.RowCaptionNodes()[0];
    const QString on = QStringLiteral("|on"), off = QStringLiteral("|off");
    auto item = [](const MessageKey& key, int code, const QString& check = QString()) {
        return msg(key) + QLatin1Char('|') + QString::number(code) + check;
    };
    // The caption of City (rows): totals last, sorted by name, two levels.
    EXPECT_EQ(
        itemsAt(f.CellCentre(caption->R)),
        (QStringList{item(kvtaFirst, 0x700000, off), item(kvtaLast, 0x700001, on),
                     item(kvtaInvisible, 0x700002, off), "-", item(kvSortByDatabase, 0x800000, off),
                     item(kvSortByNameStr, 0x800001, on), item(kvSortByNameDescStr, 0x800002, off),
                     item(kvCustomSortStr, 0x800003, off), "-", item(kvExpandAllNodes, 5),
                     item(kvCollapseAllNodes, 6), "-", item(kvShowAllMembers, 9)}));
    // A member with children: groups (group 0 always exists), hiding, the comment.
    const TLabelNode* north = f.RowLabel("North");
    const QString others = msg(kvDefaultGroupCaption);
    EXPECT_EQ(itemsAt(f.CellCentre(north->R)),
              (QStringList{
                  item(kvExpandHierValue, 2), ">" + msg(kvGroupTo),
                  "  " + others + "|" + QString::number(0x500000), ">" + msg(kvGroupMembersBelow),
                  "  " + others + "|" + QString::number(0x600000), "-", item(kvHideMembersBelow, 4),
                  item(kvHideMembersExceptThis, 7), item(kvHideThisMember, 8),
                  item(kvShowAllMembers, 9), "-", item(kvGridCellCommentMenuCaption, 10)}));
    // The grand total (a total without a parent): only the comment.
    const TLabelNode* total = info.RowLabelNodes().FindSubTotal();
    ASSERT_TRUE(total);
    EXPECT_EQ(itemsAt(f.CellCentre(total->R)),
              (QStringList{item(kvGridCellCommentMenuCaption, 10)}));
    // The summary header: the functions the user may choose, Sum checked.
    const TSubLevelNode* leaf = info.VisibleColSubLevelNodes()[0];
    const TSubLevelNode* sum = leaf->Parent()->Parent();
    QStringList functions;
    for (int i = 0; i < info.FunctionDefs().Count(); ++i)
        if (info.FunctionDefs()[i].fUserAllowed)
            functions << info.FunctionDefs()[i].fDisplayName + "|" + QString::number(0x100000 + i) +
                             (i == stSum ? on : off);
    EXPECT_EQ(itemsAt(f.CellCentre(sum->R)), functions);
    // The function header: the sub-functions, the plain value checked.
    QStringList subFunctions;
    for (int i = 0; i < info.SubFunctionDefs().Count(); ++i)
        if (info.SubFunctionDefs()[i].fUserAllowed)
            subFunctions << info.SubFunctionDefs()[i].fDisplayName + "|" +
                                QString::number(0x200000 + i) + (i == sstValue ? on : off);
    EXPECT_EQ(itemsAt(f.CellCentre(leaf->Parent()->R)), subFunctions);
    // A data cell.
    EXPECT_EQ(itemsAt(f.DataCell(0, 0)), (QStringList{item(kvGridCellCommentMenuCaption, 11)}));
    // A calculated summary has no function menu; without the function level neither has any.
    info.SetLowestSubLevelNode(ltSummary);
    f.Flush();
    EXPECT_TRUE(itemsAt(f.CellCentre(info.VisibleColSubLevelNodes()[0]->R)).isEmpty());
}

TEST(CellGrid, MenuActionsChangeTheView) {
    Fixture f;
    f.info.SetAreas({2}, {1}, {0});
    f.Flush();
    auto trigger = [&](QPoint at, int code) {
        QAction* a = findAction(*f.grid->BuildPopupMenu(at.x(), at.y()).PopupMenu, code);
        ASSERT_TRUE(a) << code;
        a->trigger();
        f.Flush();
    };
    // Totals first.
    trigger(f.CellCentre(f.info.RowCaptionNodes()[0]->R), 0x700000 + taFirst);
    EXPECT_EQ(f.info.DimensionStates().FindDimID(2)->TotalAppearance(), taFirst);
    EXPECT_TRUE(f.info.RowLabelNodes()[0]->IsSubTotal());
    // Show the children of North.
    trigger(f.CellCentre(f.RowLabel("North")->R), 2);
    EXPECT_TRUE(f.RowLabel("North")->HierExpanded());
    // Hide Cork.
    trigger(f.CellCentre(f.RowLabel("North")->R), 3);
    EXPECT_FALSE(f.RowLabel("North")->Expanded());
    trigger(f.CellCentre(f.RowLabel("South")->R), 8);
    EXPECT_EQ(f.RowLabel("South"), nullptr);
    // Count beside the sum of Amount: one more data column per product.
    const int colsBefore = f.grid->ColCount();
    const TSubLevelNode* sum = f.info.VisibleColSubLevelNodes()[0];
    while (sum->Parent())
        sum = sum->Parent();
    trigger(f.CellCentre(sum->R), 0x100000 + stCount);
    EXPECT_TRUE(f.info.SummarySettings()[0].Function(stCount).Visible());
    EXPECT_GT(f.grid->ColCount(), colsBefore);
}

TEST(CellGrid, CommentEditLandsOnTheCellAndSurvivesARepivot) {
    Fixture f;
    f.Show();
    // West / product 7 (10.5 + 30.25).
    int row = -1, col = -1;
    for (size_t r = 0; r < f.info.VisibleRowNodes().size(); ++r)
        if (f.info.VisibleRowNodes()[r]->LabelText() == QStringLiteral("West"))
            row = int(r);
    for (size_t c = 0; c < f.info.VisibleColSubLevelNodes().size(); ++c) {
        const TLabelNode* label = f.info.VisibleColSubLevelNodes()[c]->LabelNode();
        if (label && label->LabelText() == QStringLiteral("7") && col < 0)
            col = int(c);
    }
    ASSERT_GE(row, 0);
    ASSERT_GE(col, 0);
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        dialog->findChild<QLineEdit*>()->setText(QStringLiteral("<b>проверить</b>"));
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == msg(kvOK))
                b->click();
    });
    const QPoint at = f.DataCell(col, row);
    QAction* a = findAction(*f.grid->BuildPopupMenu(at.x(), at.y()).PopupMenu, 11);
    ASSERT_TRUE(a);
    a->trigger();
    f.Flush();
    EXPECT_EQ(title, msg(kvGridCellCommentDialogTitle) + " - West / 7");
    EXPECT_EQ(f.info.GetDataCellComment(row, col), QStringLiteral("<b>проверить</b>"));
    // Rows and columns swapped: the comment is still on West / 7, now at another place.
    f.info.SetAreas({1}, {0}, {2});
    f.Flush();
    int found = 0;
    for (size_t r = 0; r < f.info.VisibleRowNodes().size(); ++r)
        for (size_t c = 0; c < f.info.VisibleColSubLevelNodes().size(); ++c)
            if (!f.info.GetDataCellComment(int(r), int(c)).isEmpty()) {
                ++found;
                EXPECT_EQ(f.info.VisibleRowNodes()[r]->LabelText(), QStringLiteral("7"));
                EXPECT_EQ(f.info.VisibleColSubLevelNodes()[c]->LabelNode()->LabelText(),
                          QStringLiteral("West"));
            }
    EXPECT_EQ(found, 1);
}

TEST(CellGrid, PaintsTheCommentTriangleAndTheSubtotalColours) {
    // 3 x 3 pivot: regions by products, with the total row and column.
    Fixture f;
    const QColor data(255, 255, 255), total(200, 220, 255);
    f.grid->SetDataColor(data);
    f.grid->SetTotalValueColor(total);
    f.info.SetDataCellComment(0, 0, QStringLiteral("c"));
    f.Flush();
    const int totalRow = int(f.info.VisibleRowNodes().size()) - 1;
    ASSERT_TRUE(f.info.VisibleRowNodes()[size_t(totalRow)]->IsSubTotal());
    // Select data cells (1, 1) .. (2, totalRow); the grid has no focus, so every selected cell
    // is highlighted.
    f.grid->SetSelection({f.grid->DataToRawX(1), f.grid->DataToRawY(1), f.grid->DataToRawX(2),
                          f.grid->DataToRawY(totalRow)});
    const QImage image = f.Render();
    auto cell = [&](int c, int r) {
        return f.grid->CellRect(f.grid->DataToRawX(c), f.grid->DataToRawY(r));
    };
    auto at = [&](QPoint p) { return image.pixelColor(p).rgb(); };
    // The comment: a red triangle in the top-right corner of the cell's text area.
    const QRect commented = cell(0, 0);
    const int r = commented.right() + 1 - 2;
    EXPECT_EQ(at(QPoint(r - 1, commented.top())), QColor(Qt::red).rgb());
    EXPECT_EQ(at(QPoint(r - 1, commented.top() + 2)), QColor(Qt::red).rgb());
    EXPECT_EQ(at(QPoint(r - 3, commented.top() + 3)), data.rgb());
    EXPECT_EQ(at(QPoint(commented.left() + 1, commented.top() + 1)), data.rgb());
    // No triangle on a cell without a comment.
    EXPECT_EQ(at(QPoint(cell(0, 1).right() - 3, cell(0, 1).top())), data.rgb());
    // The total row: the total colour; selected, the mean of it and the highlight.
    EXPECT_EQ(at(cell(0, totalRow).topLeft() + QPoint(1, 1)), total.rgb());
    const QColor highlight = f.grid->palette().color(QPalette::Highlight);
    EXPECT_EQ(at(cell(1, totalRow).topLeft() + QPoint(1, 1)), MeanColor(highlight, total).rgb());
    EXPECT_EQ(at(cell(1, 1).topLeft() + QPoint(1, 1)), highlight.rgb());
    // The grid line under a cell has the grid line colour.
    EXPECT_EQ(at(QPoint(cell(0, 1).left() + 3, cell(0, 1).bottom() + 1)),
              f.grid->GridLineColor().rgb());
}

TEST(CellGrid, RestingOnADataCellColoursItsColumnAndShowsItsComment) {
    Fixture f;
    f.grid->SetDataColor(Qt::white);
    f.info.SetDataCellComment(1, 0, QStringLiteral("note & <i>x</i>"));
    f.Flush();
    f.Show();
    const QRect target = f.grid->CellRect(f.grid->DataToRawX(0), f.grid->DataToRawY(1));
    // In the 8 x 8 corner, where the comment shows.
    QTest::mouseMove(f.grid->viewport(), QPoint(target.right() - 2, target.top() + 2));
    f.grid->HoverTimerTick();
    ASSERT_NE(f.info.ColoredCells(), nullptr);
    EXPECT_TRUE(f.grid->HintWindow()->isVisible());
    EXPECT_EQ(f.grid->HintWindow()->Lines(), QStringList{QStringLiteral("note & <i>x</i>")});
    // Plain text, sized to it: the widest line + 30, the text height per line + 10.
    const QFontMetrics fm(f.grid->HintWindow()->Memo()->font());
    EXPECT_EQ(f.grid->HintWindow()->Memo()->toPlainText(), QStringLiteral("note & <i>x</i>"));
    EXPECT_EQ(
        f.grid->HintWindow()->size(),
        QSize(fm.horizontalAdvance(QStringLiteral("note & <i>x</i>")) + 30, fm.height() + 10));
    const TColoredCells& colored = *f.info.ColoredCells();
    const QImage image = f.Render();
    int checked = 0;
    for (const TColoredCoord& c : colored.Items()) {
        double v = 0;
        ASSERT_TRUE(f.grid->GetDataAsDouble(c.Row, c.Col, v));
        double x = 0;
        const QRect r = f.grid->CellRect(f.grid->DataToRawX(c.Col), f.grid->DataToRawY(c.Row));
        const QColor want = HeatFraction(v, colored.Mi, colored.Ma, kvcHighestIsHot, x)
                                ? HeatColor(x)
                                : QColor(Qt::red);
        EXPECT_EQ(image.pixelColor(r.topLeft() + QPoint(1, 1)).rgb(), want.rgb()) << c.Row;
        ++checked;
    }
    EXPECT_GE(checked, 2);
    // Moving to another cell hides the hint and switches the colours off.
    const QRect other = f.grid->CellRect(f.grid->DataToRawX(1), f.grid->DataToRawY(0));
    QTest::mouseMove(f.grid->viewport(), other.center());
    EXPECT_FALSE(f.grid->HintWindow()->isVisible());
    const QImage plain = f.Render();
    EXPECT_EQ(plain.pixelColor(target.topLeft() + QPoint(1, 1)).rgb(), QColor(Qt::white).rgb());
}

TEST(CellGrid, ColumnWidthsTravelWithPivotStatesAndAreClamped) {
    Fixture f;
    f.grid->SetColWidths(f.grid->FixedCols(), 140);
    f.info.SaveCurrentPivotState(QStringLiteral("wide"), smSaveAll);
    const std::vector<int32_t> saved = f.grid->SerializeColumnWidths();
    ASSERT_EQ(saved.size(), size_t(f.grid->ColCount()));
    f.grid->SetColWidths(f.grid->FixedCols(), 60);
    ASSERT_TRUE(f.info.RestorePivotState(QStringLiteral("wide"), rmRestoreHidden));
    f.Flush();
    EXPECT_EQ(f.grid->GetColWidths(f.grid->FixedCols()), 140);
    EXPECT_EQ(f.grid->SerializeColumnWidths(), saved);
    // Widths from a file are limited: negative ones hide, huge ones stop at 32767; widths
    // beyond the columns are ignored.
    std::vector<int32_t> bad(size_t(f.grid->ColCount()) + 5, 50);
    bad[0] = -7;
    bad[1] = 2000000000;
    f.grid->RestoreColumnWidths(bad, true);
    EXPECT_EQ(f.grid->GetColWidths(0), 0);
    EXPECT_EQ(f.grid->GetColWidths(1), 32767);
    EXPECT_EQ(f.grid->GetColWidths(2), 50);
}

TEST(CellGrid, CtrlResizeSizesTheSameColumnUnderEverySummaryHeader) {
    Fixture f;
    f.info.SummarySettings()[1].SetVisible(true); // Amount and Qty under every product
    f.info.SetLowestSubLevelNode(ltFunction);
    f.info.SummarySettings()[0].GetFunctions(stCount).SetVisible(true); // Amount: sum, count
    f.Flush();
    const int first = f.grid->FixedCols();
    // The first column under Amount of the first product.
    f.grid->SetLinkedColWidth(first, 77);
    std::vector<int> amountFirst, others;
    const TSubLevelNodes& all = f.info.ColSubLevelNodes();
    for (int i = 0; i < all.Count(); ++i) {
        if (all[i]->SumInfoID() == 0)
            amountFirst.push_back(all[i]->R.Left);
    }
    ASSERT_GE(amountFirst.size(), 3u);
    for (int c = first; c < f.grid->ColCount(); ++c) {
        const bool linked =
            std::find(amountFirst.begin(), amountFirst.end(), c) != amountFirst.end();
        EXPECT_EQ(f.grid->GetColWidths(c), linked ? 77 : f.grid->DefaultColWidth()) << c;
    }
    // A column in the middle of a header resizes alone.
    f.grid->SetDefaultColWidth(100);
    f.grid->SetLinkedColWidth(first + 1 + 1, 55); // Qty of the first product: first and last
    int sized = 0;
    for (int c = first; c < f.grid->ColCount(); ++c)
        sized += f.grid->GetColWidths(c) == 55;
    EXPECT_GE(sized, 3);
}

TEST(CellGrid, AnEditThatIsNoNumberIsNeverWritten) {
    Fixture f;
    ASSERT_NE(f.cube.EditableFields(), nullptr);
    std::vector<TSetEditTextEventArgs> seen;
    f.grid->OnSetEditText = [&](QObject*, TSetEditTextEventArgs& a) {
        seen.push_back(a);
        a.Accept = true;
        a.NewRecords = true; // would read the (detached) source again and raise
    };
    const int col = f.grid->DataToRawX(0), row = f.grid->DataToRawY(0);
    EXPECT_NO_THROW(f.grid->SetEditText(col, row, QStringLiteral("abc")));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].CorrectFloat);
    EXPECT_EQ(seen[0].Value, 0);
    EXPECT_EQ(seen[0].StringValue, QStringLiteral("abc"));
    EXPECT_EQ(seen[0].DataRow, 0);
    EXPECT_EQ(seen[0].DataCol, 0);
    ASSERT_TRUE(seen[0].SumInfo);
    EXPECT_EQ(seen[0].SumInfo->FieldName(), QStringLiteral("Amount"));
    EXPECT_FALSE(seen[0].SumIndex.empty());
    // A number goes on: the cube is asked to read its source, which it no longer has.
    EXPECT_ANY_THROW(f.grid->SetEditText(col, row, QStringLiteral("12")));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].CorrectFloat);
    EXPECT_EQ(seen[1].Value, 12);
}

TEST(CellGrid, DrawingEventsSeeEveryKindOfCellAndMayChangeIt) {
    Fixture f;
    f.info.SetAreas({0, 2}, {1}, {}); // the regions open into the cities: value buttons
    QWidget owner;
    TTestGrid grid(&owner, f.info);
    grid.resize(600, 300);
    f.Flush();
    std::map<TExportNodeType, int> seen;
    QObject* sender = nullptr;
    grid.OnDrawCell = [&](QObject* s, TDrawCellEventArgs& a) {
        sender = s;
        ++seen[a.CellType];
        if (a.CellType == enData && a.Row == 0 && a.Col == 0) {
            a.Color = QColor(10, 200, 30);
            a.ValueString = QStringLiteral("x");
            a.UseValueString = true;
        }
    };
    int customCells = 0, buttons = 0;
    grid.OnCustomDrawCell = [&](QObject*, TCustomDrawCellEventArgs& a) {
        EXPECT_NE(a.Canvas, nullptr);
        customCells += !a.Rect.isEmpty();
    };
    grid.OnCustomDrawCellValueButton = [&](QObject*, TCustomDrawCellButtonEventArgs& a) {
        EXPECT_TRUE(a.IsValueButton);
        EXPECT_EQ(a.ImageIndex, 1); // collapsed
        EXPECT_EQ(a.ButtonRect.size(), QSize(16, 16));
        a.Done = true;
        ++buttons;
    };
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    grid.viewport()->render(&image);
    EXPECT_EQ(sender, &owner);
    for (TExportNodeType t :
         {enData, enDimLabel, enDimCaption, enSummary, enFunction, enSubFunction})
        EXPECT_GT(seen[t], 0) << int(t);
    EXPECT_GT(customCells, seen[enData]);
    const QRect first = grid.CellRect(grid.DataToRawX(0), grid.DataToRawY(0));
    EXPECT_EQ(image.pixelColor(first.topLeft() + QPoint(1, 1)).rgb(), QColor(10, 200, 30).rgb());
    // West, East, North: one value button each, left to the handler (the grid drew none: the
    // button's corner keeps the label colour).
    EXPECT_EQ(buttons, 3);
    const TLabelNode* west = f.RowLabel(QStringLiteral("West"));
    ASSERT_TRUE(west && west->ValueButton());
    EXPECT_EQ(image.pixelColor(west->ValueButton()->Rect.topLeft() + QPoint(4, 4)).rgb(),
              grid.LabelColor().rgb());
    // Without default drawing the grid fills the cells and leaves the rest to the handlers.
    grid.SetDefaultDrawing(false);
    seen.clear();
    grid.viewport()->render(&image);
    EXPECT_GT(seen[enData], 0);
}

TEST(CellGrid, ADrillKeepsTheRowsOnScreenWhenTheLabelColumnsGrow) {
    Fixture f;
    f.info.SetAreas({2}, {1}, {0});
    f.Flush();
    f.grid->resize(600, 120); // two data rows on screen
    f.Flush();
    f.grid->SetTopRow(f.grid->FixedRows() + 1);
    const int topData = f.grid->TopRow() - f.grid->FixedRows();
    ASSERT_EQ(topData, 1);
    const int fixedCols = f.grid->FixedCols();
    TLabelNode* north = f.RowLabel("North");
    f.info.DrillDown(north, true); // a second header column for the cities
    f.Flush();
    EXPECT_EQ(f.grid->FixedCols(), fixedCols + 1);
    EXPECT_EQ(f.grid->TopRow() - f.grid->FixedRows(), topData);
}

TEST(CellGrid, WrappedLabelsGetTallerRows) {
    Fixture f;
    f.info.SetWordWrap(true);
    f.grid->SetColWidths(0, 24); // "West" and the others no longer fit on one line
    f.info.SetAreas({0}, {1}, {2});
    f.Flush();
    const QFontMetrics fm(f.grid->LabelFont());
    const int h = fm.height();
    const int g = (f.grid->DefaultRowHeight() - h) / 2;
    const auto& rows = f.info.VisibleRowNodes();
    int taller = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int width = 24 + f.grid->GridLineWidth() - 2;
        struct TMetrics : ITextMeasurer {
            const QFontMetrics& M;
            explicit TMetrics(const QFontMetrics& m) : M(m) {}
            int TextWidth(const QString& t) const override { return M.horizontalAdvance(t); }
        } measurer(fm);
        const qsizetype lines = WrapText(rows[i]->LabelText(), width, measurer).size();
        const int want = lines < 2 ? f.grid->DefaultRowHeight() : int(lines) * (g + h) + g;
        EXPECT_EQ(f.grid->GetRowHeights(f.grid->DataToRawY(int(i))), want) << i;
        taller += lines >= 2;
    }
    EXPECT_GT(taller, 0);
    // Without wrapping every row is back at the default height.
    f.info.SetWordWrap(false);
    f.grid->ApplyGridLayout();
    EXPECT_TRUE(f.grid->RowHeightsBlock().IsEmpty());
}

TEST(CellGrid, CellArgumentsDescribeWhatTheCellShows) {
    Fixture f;
    TClickEventArgs a;
    const int row = 0, col = 0;
    f.grid->GetCellArgs(f.grid->DataToRawX(col), f.grid->DataToRawY(row), a);
    EXPECT_EQ(a.CellType, enData);
    ASSERT_TRUE(a.RowLabelNode && a.ColLabelNode && a.SubLevelNode);
    double v = 0;
    ASSERT_EQ(f.info.GetDataAsDouble(row, col, v), !a.IsNull);
    const QString format =
        f.info.SummarySettings()[a.SumInfoID].Function(a.Fun).SubFunction(a.SubFun).FormatString();
    EXPECT_EQ(a.ValueString, a.IsNull ? QString() : FormatFloat(format, v));
    // A label, a caption and a header.
    const TLabelNode* label = f.info.VisibleRowNodes()[0];
    f.grid->GetCellArgs(label->R.Left, label->R.Top, a);
    EXPECT_EQ(a.CellType, enDimLabel);
    EXPECT_EQ(a.RowLabelNode, label);
    EXPECT_EQ(a.ColLabelNode, label);
    const TCaptionNode* caption = f.info.RowCaptionNodes()[0];
    f.grid->GetCellArgs(caption->R.Left, caption->R.Top, a);
    EXPECT_EQ(a.CellType, enDimCaption);
    EXPECT_EQ(a.ValueString, caption->DimState()->DisplayName());
    const TSubLevelNode* sub = f.info.VisibleColSubLevelNodes()[0];
    f.grid->GetCellArgs(sub->R.Left, sub->R.Top, a);
    EXPECT_EQ(a.CellType, enSubFunction);
    EXPECT_EQ(a.SubLevelNode, sub);
    EXPECT_EQ(a.ValueString, sub->Text());
}

TEST(CellGrid, RestingOnALabelShowsItsAttributesAndAClickPinsTheHint) {
    Fixture f({QStringLiteral("Name"), QStringLiteral("Parent")});
    f.info.SetAreas({2}, {1}, {0});
    f.info.DrillDown(f.RowLabel("North"), true);
    f.Flush();
    f.Show();
    const TLabelNode* aachen = f.RowLabel("Aachen");
    ASSERT_TRUE(aachen);
    const QRect r = f.grid->CellRectPixels(aachen->R);
    QTest::mouseMove(f.grid->viewport(), QPoint(r.left() + 30, r.center().y()));
    f.grid->HoverTimerTick();
    TAttributesHintWindow& hint = *f.grid->HintWindow();
    ASSERT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.Lines(), (QStringList{"Name: Aachen", "Parent: N"}));
    EXPECT_FALSE(hint.Pinned());
    EXPECT_TRUE(hint.windowFlags().testFlag(Qt::ToolTip));
    QTest::mouseClick(hint.Memo()->viewport(), Qt::LeftButton);
    EXPECT_TRUE(hint.Pinned());
    EXPECT_TRUE(hint.isVisible());
    EXPECT_FALSE(hint.windowFlags().testFlag(Qt::ToolTip));
    hint.HideHint();
    EXPECT_FALSE(hint.Pinned());
    EXPECT_TRUE(hint.windowFlags().testFlag(Qt::ToolTip));
}

TEST(CellGrid, TheXpStyleShadesFixedCells) {
    Fixture f;
    f.grid->SetLabelColor(QColor(100, 150, 200));
    const TLabelNode* label = f.info.VisibleRowNodes()[0];
    QImage plain = f.Render();
    f.grid->SetVisualStyle(vsXP);
    QImage shaded = f.Render();
    const QRect r = f.grid->CellRectPixels(label->R);
    // Plain: one colour inside the edges; shaded: darker at the top than at the bottom.
    const QPoint top(r.left() + 4, r.top() + 2), bottom(r.left() + 4, r.bottom() - 2);
    EXPECT_EQ(plain.pixelColor(top).rgb(), QColor(100, 150, 200).rgb());
    EXPECT_EQ(plain.pixelColor(bottom).rgb(), QColor(100, 150, 200).rgb());
    EXPECT_LT(shaded.pixelColor(top).blue(), shaded.pixelColor(bottom).blue());
    EXPECT_LT(shaded.pixelColor(top).blue(), 200);
    EXPECT_GT(shaded.pixelColor(bottom).blue(), 200);
}
