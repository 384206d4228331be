// The main window under the offscreen platform, its dialogs answered by a fake: the menu, the
// cube, grid-data and grid-state commands, the information window, the count option, the grid
// handlers as the window paints, dropped files, remembered geometry and the read with progress.
#include "support/viewerfixture.h"

#include "grid/internalgrid.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"
#include "viewer/cubeloader.h"
#include "viewer/gridhandlers.h"
#include "viewer/viewergrid.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace cs;
using namespace cs::test;
using namespace kv;

namespace {

// The dialogs are answered from a queue, so each test puts a path into FileAnswers before it
// triggers the command that asks. With nothing queued a dialog counts as cancelled, which some
// tests use on purpose.
class FormTest : public ::testing::Test {
protected:
    TViewer v;
    TFiles files;

    TfrmCube& form() { return *v.form; }
    TGridInfo& grid() { return v.form->Grid()->GridInfo(); }
    // The item is found by its exact captions, including the trailing space in "Сохранение
    // состояния Таблицы ". A failed ASSERT leaves this helper but not the calling test.
    // QAction::trigger does nothing on a disabled action, so tests of commands without a cube call
    // the form's methods directly.
    void trigger(const QString& menu, const QString& item) {
        QAction* a = form().MenuAction(menu, item);
        ASSERT_NE(a, nullptr) << menu.toStdString() << " / " << item.toStdString();
        a->trigger();
        v.Settle();
    }
    // Opens a cube file through the menu.
    void openCube(const QString& path) {
        // The answer has to be queued first, because the dialog asks for it while the command runs
        // inside trigger. Success is not checked here; damaged files are opened through this
        // helper too, so callers check Active themselves.
        v.ui.FileAnswers.push_back(path);
        trigger("Работа с Кубом", "Загрузка Куба из файла");
    }
};

TEST_F(FormTest, WindowHasItsPagesSizeAndCaption) {
    EXPECT_EQ(form().windowTitle(), "Просмотр куба");
    EXPECT_EQ(form().size(), QSize(958, 568));
    QTabWidget* pages = form().PageControl();
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "Таблица");
    EXPECT_EQ(pages->tabText(1), "Диаграмма");
    EXPECT_EQ(pages->currentIndex(), 0);
    // The pages are checked by ancestry, so the grid and the chart tool bar may sit in nested
    // containers as long as each is on its own page.
    EXPECT_TRUE(pages->widget(0)->isAncestorOf(form().Grid()));
    EXPECT_TRUE(pages->widget(1)->isAncestorOf(form().ChartToolBar()));
    EXPECT_EQ(form().statusBar()->height(), 20);
    EXPECT_EQ(v.cube.CubeForm(), &form());
    EXPECT_EQ(v.cube.Grid(), form().Grid());
    EXPECT_EQ(form().Grid()->Korvane(), &v.cube);
    EXPECT_FALSE(form().Grid()->Editable());
    // The catalogue's captions of the functions, the window's names of the sub-functions.
    EXPECT_EQ(form().Grid()->FunctionDefs()[0].fDisplayName, "Сумма");
    EXPECT_EQ(form().Grid()->FunctionDefs()[10].fDisplayName, "Медиана");
    EXPECT_EQ(form().Grid()->SubFunctionDefs().Count(), 11);
    EXPECT_EQ(form().Grid()->SubFunctionDefs()[3].fDisplayName, "% от строки");
    EXPECT_EQ(form().Grid()->SubFunctionDefs()[10].fDisplayName, "% от пред. колонки");
    for (int i = 0; i < form().Grid()->SubFunctionDefs().Count(); ++i)
        EXPECT_TRUE(form().Grid()->SubFunctionDefs()[i].fUserAllowed) << i;
    EXPECT_TRUE(form().Grid()->ShowMoreIconsButton());
    EXPECT_EQ(form().Grid()->DefaultColWidth(), 100);

    // Showing through the cube sets the caption first.
    v.cube.ShowCube();
    // No description is set yet, so ShowCube falls back to a fixed caption. Once a description
    // exists, the next ShowCube puts it in the title instead.
    EXPECT_EQ(form().windowTitle(), "Режим просмотра Куба");
    v.cube.SetCubeDescription(QStringLiteral("Описание"));
    v.cube.ShowCube();
    EXPECT_EQ(form().windowTitle(), "Описание");
}

TEST_F(FormTest, MenuHasEveryCommandInOrderWithLaterOnesDisabled) {
    // One expected menu entry with its enabled state without and with an active cube. An empty
    // Text stands for a separator, whose two flags are not compared.
    struct Item {
        const char* Text;
        bool EnabledInactive;
        bool EnabledActive;
    };
    // The order here is the order demanded on the bar and inside each menu, since check compares
    // by index. A caption with an empty list, such as "Внешний вид", is an action directly on the
    // bar without a submenu. A new or moved command needs the same change in this table.
    const std::vector<std::pair<const char*, std::vector<Item>>> menu = {
        {"Работа с Кубом",
         {{"Загрузка из базы данных", false, false},
          {"Сохранение Куба в файле", false, true},
          {"Загрузка Куба из файла", true, true},
          {"Закрыть куб", false, true},
          {"", false, false},
          {"Настройка схемы куба", false, false}}},
        {"Работа с Таблицей",
         {{"Сохранение данных Таблицы в файле", false, true},
          {"Загрузка данных Таблицы из файла", true, true},
          {"Сохранение состояния Таблицы ", false, true},
          {"Загрузка состояния Таблицы", true, true}}},
        {"Информация", {{"Расшифровка", false, false}, {"Входные данные", true, true}}},
        {"Внешний вид", {}},
        {"Дополнительно", {{"Отображать количество элементов", true, true}}},
        {"Экспорт",
         {{"MS Excel", false, false},
          {"HTML", false, true},
          {"XML", false, false},
          {"RTF", false, false},
          {"WMF", false, false},
          {"Прямая печать", false, false}}},
    };
    // Sizes are asserted before anything is indexed, so a missing entry ends the check instead of
    // reading past the list. The ASSERTs leave this lambda only; the test goes on with its next
    // step.
    auto check = [&](bool active) {
        const QList<QAction*> top = form().menuBar()->actions();
        ASSERT_EQ(top.size(), static_cast<qsizetype>(menu.size()));
        for (size_t i = 0; i < menu.size(); ++i) {
            QAction* t = top[static_cast<qsizetype>(i)];
            EXPECT_EQ(t->text(), QString::fromUtf8(menu[i].first));
            if (menu[i].second.empty()) {
                // A command of its own on the bar, of a later part: disabled.
                EXPECT_EQ(t->menu(), nullptr);
                EXPECT_FALSE(t->isEnabled());
                continue;
            }
            ASSERT_NE(t->menu(), nullptr);
            const QList<QAction*> items = t->menu()->actions();
            ASSERT_EQ(items.size(), static_cast<qsizetype>(menu[i].second.size()));
            for (size_t j = 0; j < menu[i].second.size(); ++j) {
                const Item& want = menu[i].second[j];
                QAction* a = items[static_cast<qsizetype>(j)];
                // The separator is recognised by the terminating zero as its first character, and
                // the loop moves on before its caption and enabled state would be compared.
                if (*want.Text == 0) {
                    EXPECT_TRUE(a->isSeparator());
                    continue;
                }
                EXPECT_EQ(a->text(), QString::fromUtf8(want.Text));
                EXPECT_EQ(a->isEnabled(), active ? want.EnabledActive : want.EnabledInactive)
                    << want.Text << (active ? " active" : " inactive");
            }
        }
    };
    // The table is checked three times: before a cube is opened, with it open and after it is
    // closed. The last pass catches commands that stay enabled once their cube is gone.
    check(false);
    openCube(files.SalesCube("a.cub", "x"));
    ASSERT_TRUE(v.cube.Active());
    check(true);
    trigger("Работа с Кубом", "Закрыть куб");
    EXPECT_FALSE(v.cube.Active());
    check(false);
    EXPECT_TRUE(
        form().MenuAction("Дополнительно", "Отображать количество элементов")->isCheckable());
}

TEST_F(FormTest, CubeCommandsOpenAndSaveWithTheDescription) {
    openCube(files.SalesCube("a.cub", "Продажи"));
    ASSERT_TRUE(v.cube.Active());
    EXPECT_TRUE(form().Grid()->Active());
    EXPECT_EQ(form().windowTitle(), "Продажи");
    // Requests and RequestsForOpen grow together, one entry per dialog, so index 0 is the opening
    // above and index 1 the save below.
    ASSERT_EQ(v.ui.Requests.size(), 1u);
    EXPECT_TRUE(v.ui.RequestsForOpen[0]);
    EXPECT_EQ(v.ui.Requests[0].Filter, "Сохраненные Кубы с данными (*.cub)");
    EXPECT_EQ(v.ui.Requests[0].InitialFileName, "*.cub");
    EXPECT_EQ(v.ui.Requests[0].DefaultSuffix, "cub");
    EXPECT_FALSE(v.ui.Requests[0].CheckBoxCaption.isEmpty());
    EXPECT_TRUE(v.ui.Requests[0].Checked);

    // The description is changed after loading, so finding the new text in the saved file shows
    // that the save took the cube's current description and not the one it was loaded with.
    v.cube.SetCubeDescription(QStringLiteral("Изменённое"));
    v.ui.FileAnswers.push_back(files.Path("saved.cub"));
    trigger("Работа с Кубом", "Сохранение Куба в файле");
    EXPECT_FALSE(v.ui.RequestsForOpen[1]);
    EXPECT_EQ(v.ui.Requests[1].Filter, "Сохраненные Кубы с данными (*.cub)");
    EXPECT_EQ(TCustomKorvane::LoadUserDataWFromFile(files.Path("saved.cub")), "Изменённое");

    // A second, independent viewer reads the file back, so title and members can come from nothing
    // but the file. The trigger helper is bound to the fixture's own window, hence the direct call
    // and the separate Settle.
    TViewer other;
    other.ui.FileAnswers.push_back(files.Path("saved.cub"));
    other.form->MenuAction("Работа с Кубом", "Загрузка Куба из файла")->trigger();
    other.Settle();
    EXPECT_EQ(other.form->windowTitle(), "Изменённое");
    EXPECT_EQ(MemberCaptions(other.cube, 0), MemberCaptions(v.cube, 0));

    // A file without caller data leaves an empty caption.
    auto facts = kv::test::MakeSalesFacts();
    // This cube is built and saved as a plain TCustomKorvane with no description given. Opening
    // its file over a cube that has one shows that the old caption is not carried over.
    auto cities = kv::test::MakeCityTable();
    TCustomKorvane plain;
    kv::test::BuildSalesCube(plain, *facts, *cities);
    plain.SaveToFile(files.Path("plain.cub"));
    openCube(files.Path("plain.cub"));
    EXPECT_EQ(form().windowTitle(), QString());
    EXPECT_TRUE(v.ui.Messages.empty()) << v.ui.MessageTexts().join("; ").toStdString();
}

TEST_F(FormTest, CommandsOfAnInactiveCubeAndCancelledDialogsDoNothing) {
    // Run directly: the menu items are disabled then, the commands must hold on their own.
    form().SaveCubeCommand();
    // Without a cube the save commands must return before they ask for a file name, so not even a
    // dialog request may be recorded.
    form().SaveGridDataCommand();
    form().SaveGridStateCommand();
    EXPECT_TRUE(v.ui.Requests.empty());
    EXPECT_TRUE(v.ui.Messages.empty());
    form().CloseCubeCommand();
    EXPECT_FALSE(v.cube.Active());

    openCube(files.SalesCube("a.cub", "x"));
    // The layout and the number of requests are kept from before the loop, to compare with once
    // all six dialogs have been cancelled.
    const std::vector<int> rows = grid().RowDimIDs();
    const size_t asked = v.ui.Requests.size();
    // The first entry names std::pair so that the list's element type can be deduced; the other
    // braces are then converted to it. The openCube above used up its answer, so none is left for
    // these commands.
    for (auto [menu, item] : {std::pair{"Работа с Кубом", "Сохранение Куба в файле"},
                              {"Работа с Кубом", "Загрузка Куба из файла"},
                              {"Работа с Таблицей", "Сохранение данных Таблицы в файле"},
                              {"Работа с Таблицей", "Загрузка данных Таблицы из файла"},
                              {"Работа с Таблицей", "Сохранение состояния Таблицы "},
                              {"Работа с Таблицей", "Загрузка состояния Таблицы"}})
        trigger(menu, item); // every dialog cancelled
    // Each of the six commands must have asked exactly once. One dialog was recorded for opening
    // the cube, so the count goes from 1 to 7; a command that returned early would leave it lower.
    EXPECT_EQ(v.ui.Requests.size(), asked + 6);
    EXPECT_TRUE(v.ui.Messages.empty());
    EXPECT_TRUE(v.cube.Active());
    EXPECT_EQ(grid().RowDimIDs(), rows);
    // The cube opened above is still the one file in the folder, so no cancelled save has created
    // even an empty file.
    EXPECT_EQ(QDir(files.Path("")).entryList(QDir::Files), QStringList{"a.cub"});
}

TEST_F(FormTest, DamagedCubeFileLeavesTheWindowEmptyAndWorking) {
    openCube(files.DamagedCube("half.cub"));
    ASSERT_EQ(v.ui.Messages.size(), 1u);
    EXPECT_EQ(v.ui.Messages[0].Kind, "error");
    EXPECT_TRUE(v.ui.Messages[0].Text.startsWith("Ошибка при попытке загрузить файл "));
    EXPECT_FALSE(v.cube.Active());
    EXPECT_FALSE(form().Grid()->Active());
    // The title is still the initial one, so a failed load neither shows the damaged file's
    // description nor clears the caption.
    EXPECT_EQ(form().windowTitle(), "Просмотр куба");
    // Painting is forced once with no cube loaded, to show that the grid can draw itself after the
    // failed load.
    form().show();
    v.Settle();
    EXPECT_FALSE(form().grab().isNull());

    // The window still works: a good file opens, and a damaged one after it changes nothing.
    openCube(files.SalesCube("a.cub", "хороший"));
    ASSERT_TRUE(v.cube.Active());
    const QStringList members = MemberCaptions(v.cube, 0);
    openCube(files.Path("half.cub"));
    EXPECT_TRUE(v.cube.Active());
    EXPECT_EQ(form().windowTitle(), "хороший");
    EXPECT_EQ(MemberCaptions(v.cube, 0), members);
    // One message for each of the two damaged loads; the good load between them must add none.
    EXPECT_EQ(v.ui.Messages.size(), 2u);
}

TEST_F(FormTest, GridStateRoundTripAndGridDataCarriesTheCube) {
    openCube(files.SalesCube("a.cub", "x"));
    // The saved layout has dimension 0 alone on the rows. The steps below rely on this, as they
    // move dimension 2 in front of it and expect {2, 0}.
    const std::vector<int> rows = grid().RowDimIDs(), cols = grid().ColDimIDs();
    ASSERT_EQ(rows, std::vector<int>{0});

    v.ui.FileAnswers.push_back(files.Path("view.cst"));
    trigger("Работа с Таблицей", "Сохранение состояния Таблицы ");
    ASSERT_EQ(v.ui.Requests.size(), 2u);
    EXPECT_EQ(v.ui.Requests[1].Filter, "Состояния куба (*.cst)");
    EXPECT_EQ(v.ui.Requests[1].InitialFileName, "*.cst");
    EXPECT_EQ(v.ui.Requests[1].DefaultSuffix, "cst");
    v.ui.FileAnswers.push_back(files.Path("data.cub"));
    trigger("Работа с Таблицей", "Сохранение данных Таблицы в файле");
    EXPECT_EQ(v.ui.Requests[2].Filter, "Сохраненные Кубы с данными (*.cub)");
    // The data file holds the cube as well: it is the larger of the two.
    EXPECT_GT(QFileInfo(files.Path("data.cub")).size(), QFileInfo(files.Path("view.cst")).size());

    // The layout must differ from the saved one before the state is loaded, or a load that did
    // nothing would pass. The rows go from {0} to {2, 0} and the load has to bring back {0}.
    grid().MoveDim(2, dgRow, 0);
    v.Settle();
    ASSERT_EQ(grid().RowDimIDs(), (std::vector<int>{2, 0}));
    v.ui.FileAnswers.push_back(files.Path("view.cst"));
    trigger("Работа с Таблицей", "Загрузка состояния Таблицы");
    EXPECT_EQ(grid().RowDimIDs(), rows);
    EXPECT_EQ(grid().ColDimIDs(), cols);
    EXPECT_TRUE(v.ui.Messages.empty()) << v.ui.MessageTexts().join("; ").toStdString();

    // A fresh window with no cube: the state file alone cannot be shown, the data file can.
    TViewer fresh;
    fresh.ui.FileAnswers.push_back(files.Path("view.cst"));
    fresh.form->MenuAction("Работа с Таблицей", "Загрузка состояния Таблицы")->trigger();
    fresh.Settle();
    ASSERT_EQ(fresh.ui.Messages.size(), 1u);
    // The failure arrives as an "exception" message, while a damaged cube file is reported with
    // the kind "error".
    EXPECT_EQ(fresh.ui.Messages[0].Kind, "exception");
    EXPECT_FALSE(fresh.cube.Active());
    fresh.ui.FileAnswers.push_back(files.Path("data.cub"));
    fresh.form->MenuAction("Работа с Таблицей", "Загрузка данных Таблицы из файла")->trigger();
    fresh.Settle();
    EXPECT_TRUE(fresh.cube.Active());
    EXPECT_EQ(fresh.form->Grid()->GridInfo().RowDimIDs(), rows);
    EXPECT_EQ(MemberCaptions(fresh.cube, 0), MemberCaptions(v.cube, 0));

    // A damaged state file changes nothing.
    files.Write("bad.cst", TFiles::Read(files.Path("view.cst")).left(20));
    // The rows are {0} again after the earlier load, the same as in the saved state. Moving to {2,
    // 0} makes the check below meaningful: had the truncated file been applied, the rows would no
    // longer be {2, 0}.
    grid().MoveDim(2, dgRow, 0);
    v.Settle();
    v.ui.FileAnswers.push_back(files.Path("bad.cst"));
    trigger("Работа с Таблицей", "Загрузка состояния Таблицы");
    EXPECT_EQ(grid().RowDimIDs(), (std::vector<int>{2, 0}));
    // The ASSERT guards the next line, since back() on an empty container is undefined.
    ASSERT_FALSE(v.ui.Messages.empty());
    EXPECT_EQ(v.ui.Messages.back().Kind, "exception");
}

TEST_F(FormTest, InformationWindowShowsTheDescription) {
    trigger("Информация", "Входные данные");
    // The line break and the tags must come out unchanged in DialogTexts, so the description has
    // to be shown as plain text and not interpreted as markup.
    v.cube.SetCubeDescription(QStringLiteral("Куб продаж\n<b>не разметка</b>"));
    trigger("Информация", "Входные данные");
    EXPECT_EQ(v.ui.DialogTitles, (QStringList{"Информация", "Информация"}));
    EXPECT_EQ(v.ui.DialogTexts,
              (QStringList{"Нет описания для Куба", "Куб продаж\n<b>не разметка</b>"}));
    // The window is created without being run, so its size and its child can be examined without a
    // modal loop. The unique_ptr owns it and deletes the memo with it.
    std::unique_ptr<QDialog> info = form().CreateInfoWindow();
    EXPECT_EQ(info->size(), QSize(400, 350));
    const auto* memo = info->findChild<QPlainTextEdit*>();
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->geometry(), QRect(2, 2, 390, 270));
}

// What the window's drawing handler made of each cell, as the grid painted them.
struct Painted {
    TExportNodeType Type;
    QString Text;
    QColor Color;
    QColor FontColor;
    bool ColTotal;
    bool RowTotal;
    // Taken from the row label only: true when it has a value button or a hierarchy button. A
    // column label's buttons are not recorded.
    bool Buttons;
};

// Wraps the grid's draw handler for the length of one painting. Showing the window and grabbing it
// can each paint, so a cell may appear more than once in the result; callers should test
// properties of the cells and not their exact number.
std::vector<Painted> paint(TViewer& v) {
    std::vector<Painted> cells;
    TInternalGrid& cellGrid = v.form->Grid()->InternalGrid();
    auto handler = cellGrid.OnDrawCell;
    // The window's handler runs first, so the text and colours copied afterwards are the ones it
    // has set. The label pointers are tested before use because a cell may lack a row or a column
    // label.
    cellGrid.OnDrawCell = [&](QObject* sender, TDrawCellEventArgs& a) {
        handler(sender, a);
        const TLabelNode* label = a.RowLabelNode;
        cells.push_back({a.CellType, a.ValueString, a.Color, a.FontColor,
                         a.ColLabelNode && a.ColLabelNode->IsSubTotal(),
                         a.RowLabelNode && a.RowLabelNode->IsSubTotal(),
                         label && (label->ValueButton() || label->HierButton())});
    };
    v.form->show();
    v.Settle();
    (void)v.form->grab();
    // The wrapper refers to the local cells and handler, so it must be replaced before this
    // function returns; a later paint would otherwise write through dangling references.
    cellGrid.OnDrawCell = handler;
    return cells;
}

TEST_F(FormTest, DrawingMarksTotalsButtonsAndCounts) {
    openCube(files.SalesCube("a.cub", "x"));
    grid().MoveDim(1, dgRow, 1); // rows Region, Product: regions expand into products
    v.Settle();
    std::vector<Painted> cells = paint(v);
    int totals = 0, data = 0, labelsWithButtons = 0;
    for (const Painted& c : cells) {
        if (c.Type == enData) {
            ++data;
            // A cell is a total when either of its labels is a subtotal. Comparing the two
            // booleans below checks both directions: totals have the total colour, and other data
            // cells do not.
            const bool total = c.ColTotal || c.RowTotal;
            totals += total;
            EXPECT_EQ(c.Color == kTotalCellColor, total);
        } else if (c.Type == enDimLabel && c.Buttons) {
            ++labelsWithButtons;
            EXPECT_EQ(c.FontColor, QColor(0, 0, 255)) << c.Text.toStdString();
            EXPECT_FALSE(c.Text.contains('(')) << c.Text.toStdString();
        } else if (c.Type == enDimLabel && c.RowTotal) {
            EXPECT_EQ(c.FontColor, QColor(128, 0, 128)) << c.Text.toStdString();
        }
    }
    // Each kind of cell must have turned up at least once; if nothing had been painted, the loop
    // above would have passed without checking anything.
    EXPECT_GT(data, 0);
    EXPECT_GT(totals, 0);
    EXPECT_GT(labelsWithButtons, 0);

    // With the count on, each collapsed label shows the members it would open.
    QAction* count = form().MenuAction("Дополнительно", "Отображать количество элементов");
    // Triggering the checkable action turns the option on, and the form, the cube and the tick
    // must then agree.
    count->trigger();
    EXPECT_TRUE(form().ShowCountInLevel());
    EXPECT_TRUE(v.cube.ShowCountInLevel());
    EXPECT_TRUE(count->isChecked());
    cells = paint(v);
    // Maps the bare caption to the full painted text by cutting at the first " (", so "West (3)"
    // is stored under "West". A cell painted twice overwrites its own entry.
    std::map<QString, QString> shown;
    for (const Painted& c : cells)
        if (c.Type == enDimLabel && c.Buttons)
            shown[c.Text.section(" (", 0, 0)] = c.Text;
    ASSERT_FALSE(shown.empty());
    // The expected count comes from the grid itself: the region is expanded, its children are
    // counted and the result is compared with the text painted while it was collapsed.
    for (const QString& region : {QStringLiteral("West"), QStringLiteral("East")}) {
        TLabelNode* label = nullptr;
        for (int i = 0; i < grid().RowLabelNodes().Count(); ++i)
            if (grid().RowLabelNodes()[i]->LabelText().trimmed() == region)
                label = grid().RowLabelNodes()[i];
        ASSERT_NE(label, nullptr);
        grid().BeginChange();
        grid().ExpandValue(label);
        grid().EndChange(geToggleDimValue);
        // Subtotals among the children are left out. With three products and one subtotal under
        // West, members becomes 3 and the painted text must be "West (3)".
        int members = 0;
        for (int i = 0; i < label->ChildNodes()->Count(); ++i)
            members += !(*label->ChildNodes())[i]->IsSubTotal();
        EXPECT_EQ(shown[region], QStringLiteral("%1 (%2)").arg(region).arg(members));
        // The region is collapsed again so that the next one is looked up and expanded in the
        // layout that was painted.
        grid().BeginChange();
        grid().CollapseLabel(label);
        grid().EndChange(geToggleDimValue);
        v.Settle();
    }
    // The option is switched off through the cube this time, not the menu, which shows that the
    // tick follows the cube as well.
    v.cube.SetShowCountInLevel(false);
    EXPECT_FALSE(count->isChecked());
    for (const Painted& c : paint(v))
        EXPECT_FALSE(c.Type == enDimLabel && c.Text.contains(" (")) << c.Text.toStdString();
}

TEST_F(FormTest, CustomSubFunctionsAreTheWindowsCalculators) {
    openCube(files.SalesCube("a.cub", "x"));
    TSummarySettings& settings = form().Grid()->SummarySettings();
    // The change of visibility is bracketed by BeginUpdate and EndUpdate, and the node lists are
    // fetched after Settle, when the grid has taken in the new setting.
    settings.BeginUpdate();
    settings[0].GetFunctions(stSum).SubFunction(sstCustom1).SetVisible(true);
    settings.EndUpdate();
    v.Settle();
    const std::vector<TLabelNode*>& rows = grid().VisibleRowNodes();
    const std::vector<TLabelNode*>& cols = grid().VisibleColNodes();
    ASSERT_GE(rows.size(), 3u);
    ASSERT_FALSE(cols.empty());
    const int id = settings[0].ID();
    double first = 0, value = 0, previous = 0, custom = 0;
    // The first row has no row before it to compare with, so there is no value and the call
    // returns false.
    EXPECT_FALSE(grid().GetDataAsDouble(rows[0], cols.back(), id, stSum, sstCustom1, first));
    ASSERT_TRUE(grid().GetDataAsDouble(rows[1], cols.back(), id, stSum, sstValue, value));
    ASSERT_TRUE(grid().GetDataAsDouble(rows[0], cols.back(), id, stSum, sstValue, previous));
    ASSERT_TRUE(grid().GetDataAsDouble(rows[1], cols.back(), id, stSum, sstCustom1, custom));
    // The custom function gives a row's value as a percentage of the row before it. With 150 in
    // this row and 120 in the previous one it would be 150 * 100 / 120 = 125.
    EXPECT_DOUBLE_EQ(custom, value * 100 / previous);
}

TEST_F(FormTest, DroppedFilesOpenByTheirKind) {
    const QString cube = files.SalesCube("dropped.cub", "брошенный");
    // Plays a drop in Qt's order: drag enter first, and the drop itself only if the enter was
    // accepted. The result tells whether the window took the file. The events keep a pointer to
    // mime, so it has to outlive both of them.
    auto drop = [&](const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&form(), &enter);
        const bool accepted = enter.isAccepted();
        if (accepted) {
            QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&form(), &event);
        }
        v.Settle();
        return accepted;
    };
    files.Write("notes.txt", "hello");
    EXPECT_FALSE(drop(files.Path("notes.txt")));
    EXPECT_TRUE(drop(cube));
    EXPECT_TRUE(v.cube.Active());
    EXPECT_EQ(form().windowTitle(), "брошенный");

    // The state is saved with rows {0} and the layout then changed to {2, 0}, so that the return
    // to {0} must come from the dropped file.
    v.ui.FileAnswers.push_back(files.Path("s.cst"));
    trigger("Работа с Таблицей", "Сохранение состояния Таблицы ");
    grid().MoveDim(2, dgRow, 0);
    v.Settle();
    EXPECT_TRUE(drop(files.Path("s.cst")));
    EXPECT_EQ(grid().RowDimIDs(), std::vector<int>{0});
    EXPECT_TRUE(v.ui.Messages.empty()) << v.ui.MessageTexts().join("; ").toStdString();
}

TEST_F(FormTest, GeometryIsRememberedAcrossWindows) {
    // A default QSettings object opens the application's shared store, so it is emptied first to
    // keep geometry from an earlier run or test out of this one.
    QSettings().clear();
    // A size other than the initial 958 by 568, so that the next window can have it only through
    // the stored settings. It is still read back after the first window was closed.
    form().resize(700, 480);
    form().show();
    v.Settle();
    form().close();
    TViewer next;
    next.form->RestoreSettings();
    EXPECT_EQ(next.form->size(), QSize(700, 480));
    // With the store empty RestoreSettings must leave the initial size alone. Clearing also keeps
    // this test's geometry from reaching later ones.
    QSettings().clear();
    TViewer clean;
    clean.form->RestoreSettings();
    EXPECT_EQ(clean.form->size(), QSize(958, 568));
}

TEST_F(FormTest, ProgressReadCanBeCancelledAndLeavesTheCubeAsItWas) {
    openCube(files.SalesCube("a.cub", "первый"));
    const QString second = files.SalesCube("b.cub", "второй");
    // Both are atomic because the block hook waits for something the dialog hook does, and the two
    // may run on different threads.
    std::atomic<bool> cancelled{false};
    std::atomic<int> blocks{0};
    TCubeFileReadOptions options;
    options.Parent = &form();
    options.ShowAfterMs = 0;
    // Blocks this small cut the file into many, so that a cancel after the first one leaves plenty
    // unread.
    options.BlockSize = 64;
    // The read waits after its first block until the dialog was cancelled.
    options.OnBlockRead = [&] {
        ++blocks;
        // The wait is limited to 500 rounds of 10 ms, about five seconds, so a dialog that never
        // appears makes the test fail instead of hang.
        for (int i = 0; i < 500 && !cancelled.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    bool dialogShown = false;
    options.OnDialogShown = [&](QProgressDialog& dialog) {
        dialogShown = true;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.isModal() || dialog.windowModality() == Qt::WindowModal);
        auto* button = dialog.findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Отмена");
        // The click comes before the flag is set. The reader stays in its wait until then, so it
        // finds the cancel already made when it goes on; the other way round it could read a
        // second block.
        button->click();
        cancelled = true;
    };
    // The options are captured by reference, so the changes made further down apply to this same
    // reader without installing it again. They must live as long as the reader can be called.
    v.cube.SetModelReader([&](const QString& name, QByteArray& userData) {
        return ReadCubeFileWithProgress(name, userData, options);
    });
    EXPECT_FALSE(v.cube.LoadCubeFromFile(second));
    EXPECT_TRUE(dialogShown);
    // Reading stopped at the block after the cancel.
    EXPECT_EQ(blocks.load(), 1);
    // Makes the block count above mean something: the file is longer than 5 * 64 = 320 bytes and
    // needs more than five blocks, so stopping at one is an early stop.
    EXPECT_GT(QFileInfo(second).size(), 64 * 5);
    // A cancel is the user's choice, so the load returns false without any message, and the
    // previous cube stays loaded with its description.
    EXPECT_TRUE(v.ui.Messages.empty());
    EXPECT_EQ(v.cube.CubeDescription(), "первый");
    EXPECT_TRUE(v.cube.Active());

    // Without a cancel the same read loads the file.
    options.OnBlockRead = nullptr;
    // The dialog hook has to go, or it would press the cancel button again if the dialog appeared
    // during this read.
    options.OnDialogShown = nullptr;
    options.ShowAfterMs = 400;
    EXPECT_TRUE(v.cube.LoadCubeFromFile(second));
    EXPECT_EQ(v.cube.CubeDescription(), "второй");
    // And through the window's own reader, as the program runs it.
    form().SetProgressOnLoad(true);
    EXPECT_TRUE(form().OpenCubeFile(files.Path("a.cub")));
    EXPECT_EQ(form().windowTitle(), "первый");
    form().SetProgressOnLoad(true);
    // A damaged file read with progress also returns false and leaves the open cube active.
    EXPECT_FALSE(form().OpenCubeFile(files.DamagedCube("half.cub")));
    EXPECT_TRUE(v.cube.Active());
}

// Stands outside the fixture because the cube has to be destroyed while its window still exists,
// so the test holds the cube in a unique_ptr of its own.
TEST(FormLifetime, CubeDyingFirstDetachesTheWindow) {
    TFakeUi ui;
    // Declared first, as the cube and the window both use it; locals are destroyed in reverse
    // order, so it outlives them.
    auto cube = std::make_unique<TcsCube>(ui);
    TfrmCube form(*cube, ui);
    TFiles files;
    form.SetProgressOnLoad(false);
    ASSERT_TRUE(cube->LoadCubeFromFile(files.SalesCube("a.cub", "x")));
    cube.reset();
    // Both the form and its grid must have let go of the cube. A pointer left behind would dangle
    // in the command below and when the form is destroyed.
    EXPECT_EQ(form.Cube(), nullptr);
    EXPECT_EQ(form.Grid()->Korvane(), nullptr);
    form.SaveCubeCommand(); // nothing to act on
    EXPECT_TRUE(ui.Requests.empty());
}

} // namespace
