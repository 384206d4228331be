// The chart page's tool bar: its captions, and every button and menu choice routed through the
// settings control to the chart; opening and closing the page.

#include "chart/charttoolbar.h"
#include "engine/summarysettings.h"
#include "support/chartfixture.h"

#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv::test {
namespace {

// Reads one level only, in menu order; a submenu counts as the one action that opens it.
// Separators are actions too and would appear as empty strings, so an exact comparison also shows
// that there are none.
QStringList Captions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions << action->text();
    return captions;
}

// The path is made of captions joined by a slash, as in "Расположение/Снизу", and each part must
// match to the letter. A missing item is reported with its path and nullptr is still returned,
// because gtest's ASSERT macros cannot be used in a function that returns a value.
QAction* Item(const QToolButton* button, const char* path) {
    QAction* action = TChartToolBar::MenuAction(button, QString::fromUtf8(path));
    EXPECT_NE(action, nullptr) << path;
    return action;
}

// Three rows by two columns with the values 1 to 6, so a value names its cell. The chart is not
// bound to the grid here: a test does that through PageOpened, and until then the chart has no
// series.
class ChartToolBar : public testing::Test {
protected:
    ChartToolBar()
        : Cube(CellFacts({"a", "b", "c"}, {"x", "y"}, {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}})),
          Control(&Chart), Bar(Control) {
        ApplyViewerChartDefaults(Chart);
        // The tests read the chart straight after a choice, without waiting, so the zoom must not
        // be animated.
        Chart.SetAnimatedZoom(false);
        Control.UpdateAllProperties();
    }
    // The body runs before the members are destroyed, so the chart lets go of the grid while the
    // cube, the control and the bar are all alive.
    ~ChartToolBar() override { Chart.SetKorvaneGrid(nullptr); }

    // The order of these members matters. They are built from top to bottom, and Control needs
    // Chart while Bar needs Control; they are destroyed in the reverse order, so the cube goes
    // last.
    TChartCube Cube;
    TKorvaneChart Chart;
    TcsChartControl Control;
    TChartToolBar Bar;
};

TEST_F(ChartToolBar, MenusCarryTheirCaptions) {
    EXPECT_EQ(Captions(Bar.DimensionButton()->menu()), (QStringList{"Строки", "Столбцы"}));
    EXPECT_EQ(Captions(Bar.ColorButton()->menu()),
              (QStringList{"Высокие значения \"горячее\"", "Низкие значения \"горячее\""}));
    EXPECT_EQ(Captions(Bar.SortButton()->menu()),
              (QStringList{"Сортировать как в таблице", "Сортировать по имени",
                           "Сортировать по значению"}));
    EXPECT_EQ(
        Captions(Bar.SeriesButton()->menu()),
        (QStringList{"Гистограмма", "График", "Линейчатая", "Точечная", "Пирог", "С областями"}));
    EXPECT_EQ(Captions(Bar.LegendButton()->menu()),
              (QStringList{"Расположение", "Стиль описания", "Стиль значений"}));
    EXPECT_EQ(Captions(Item(Bar.LegendButton(), "Расположение")->menu()),
              (QStringList{"Слева", "Справа", "Сверху", "Снизу"}));
    EXPECT_EQ(Captions(Item(Bar.LegendButton(), "Стиль описания")->menu()),
              (QStringList{"Авто", "Значения", "Названия"}));
    EXPECT_EQ(Captions(Item(Bar.LegendButton(), "Стиль значений")->menu()),
              (QStringList{"Заголовки", "Заголовки и проценты", "Проценты и заголовки",
                           "Значения и заголовки", "Заголовки и значения", "Номер по оси X"}));
    // The last entry is not a style: it switches the marks off.
    EXPECT_EQ(Captions(Item(Bar.MarksButton(), "Стиль меток")->menu()),
              (QStringList{"Названия", "Названия и проценты", "Названия и процент от итогов",
                           "Названия и значения", "Описания", "Проценты", "Проценты и итоги",
                           "Значения", "Номер по оси X", "Скрыть"}));
    EXPECT_EQ(Captions(Bar.AxesButton()->menu()),
              (QStringList{"Повернуть диаграмму", "Тексты по оси X", "Тексты по оси Y"}));
    EXPECT_EQ(Captions(Item(Bar.AxesButton(), "Тексты по оси X")->menu()),
              (QStringList{"Горизонтально", "Вертикально", "Скрыть"}));
    // The first caption ends in a space, which is part of the text. A path to this item must carry
    // it too.
    EXPECT_EQ(Captions(Item(Bar.AxesButton(), "Тексты по оси Y")->menu()),
              (QStringList{"Вертикально ", "Горизонтально", "Скрыть"}));
    EXPECT_EQ(Captions(Bar.FilterButton()->menu()), (QStringList{"Нет", "Макс", "Мин"}));
    EXPECT_EQ(Bar.LegendButton()->toolTip(), QStringLiteral("Отображать описание диаграммы"));
    EXPECT_EQ(Bar.MarksButton()->toolTip(),
              QStringLiteral("Включить/Выключить метки над элементами диаграммы"));
    EXPECT_EQ(Bar.AxesButton()->toolTip(), QStringLiteral("Включить/Выключить оси диаграммы"));
    // The box shows its count from the start but stays disabled until a filter is chosen.
    EXPECT_EQ(Bar.CountBox()->value(), 24);
    EXPECT_FALSE(Bar.CountBox()->isEnabled());
    EXPECT_TRUE(Bar.View3DButton()->isChecked()) << "pressed as the control starts";
    EXPECT_EQ(Bar.DimensionButton()->toolTip(), QStringLiteral("По столбцам"));
}

TEST_F(ChartToolBar, ChoicesReachTheChartAndNameTheirButton) {
    Bar.PageOpened(&Cube.Grid);
    // Caption is both the menu item and the text the button takes on; Hint is the button's tool
    // tip. The two are kept apart because they differ for the pie: "Пирог" and "Круговая".
    struct TCase {
        const char* Caption;
        TkvSeries Kind;
        const char* Hint;
    };
    // Bars are the starting kind, so they come last: the first round then makes a real change, and
    // the chart ends on bars again.
    for (const TCase& k : {TCase{"График", csLine, "График"}, TCase{"Пирог", csPie, "Круговая"},
                           TCase{"С областями", csArea, "С областями"},
                           TCase{"Гистограмма", csBar, "Гистограмма"}}) {
        // One choice has to arrive in the control, in the chart's series, in the button's text and
        // tip, and in the check mark.
        Item(Bar.SeriesButton(), k.Caption)->trigger();
        EXPECT_EQ(Control.DefaultSeries(), k.Kind);
        EXPECT_EQ(Chart.Series(0).Kind(), k.Kind);
        EXPECT_EQ(Bar.SeriesButton()->toolTip(), QString::fromUtf8(k.Hint));
        EXPECT_EQ(Bar.SeriesButton()->text(), QString::fromUtf8(k.Caption));
        EXPECT_TRUE(Item(Bar.SeriesButton(), k.Caption)->isChecked());
    }
    EXPECT_EQ(Chart.Categories(), (QStringList{"x", "y"}));
    // The control starts by columns, hence x and y above; by rows the categories become a, b and
    // c.
    Item(Bar.DimensionButton(), "Строки")->trigger();
    EXPECT_EQ(Control.UseDimension(), kvcRows);
    EXPECT_EQ(Bar.DimensionButton()->toolTip(), QStringLiteral("По строкам"));
    EXPECT_EQ(Chart.Categories(), (QStringList{"a", "b", "c"}));
    Item(Bar.ColorButton(), "Низкие значения \"горячее\"")->trigger();
    EXPECT_EQ(Control.ColorSchema(), kvcHighestIsCold);
    EXPECT_EQ(Chart.ColorSchema(), kvcHighestIsCold);
    EXPECT_EQ(Bar.ColorButton()->toolTip(), QStringLiteral("Низкие значения \"горячее\""));
    Item(Bar.SortButton(), "Сортировать по значению")->trigger();
    EXPECT_EQ(Chart.SortType(), kvcValue);
    EXPECT_EQ(Bar.SortButton()->toolTip(), QStringLiteral("Сортировать по значению"));

    // Back to the start of a new cube.
    Bar.Reset();
    // The dimension still reads rows, as chosen above, and not the columns a new bar starts with.
    // Colour and sort do change back; the kind was already bars after the loop.
    EXPECT_EQ(Control.UseDimension(), kvcRows);
    EXPECT_EQ(Control.ColorSchema(), kvcHighestIsHot);
    EXPECT_EQ(Control.SortType(), kvcGrid);
    EXPECT_EQ(Control.DefaultSeries(), csBar);
    EXPECT_EQ(Bar.SortButton()->text(), QStringLiteral("Сортировать как в таблице"));
}

TEST_F(ChartToolBar, LegendMarksAxesAndDepth) {
    // No series yet: the marks button does nothing.
    Bar.MarksButton()->click();
    EXPECT_FALSE(Control.MarksVisible());
    // Choosing a style also switches the marks on once there are series, as seen further down, but
    // without series it must not.
    Item(Bar.MarksButton(), "Стиль меток/Проценты")->trigger();
    EXPECT_FALSE(Control.MarksVisible());

    Bar.PageOpened(&Cube.Grid);
    // The legend starts visible, so the first click hides it, in the control and in the chart
    // alike.
    Bar.LegendButton()->click();
    EXPECT_FALSE(Control.LegendVisible());
    EXPECT_FALSE(Chart.LegendVisible());
    Item(Bar.LegendButton(), "Расположение/Снизу")->trigger();
    EXPECT_EQ(Chart.LegendAlignment(), laBottom);
    Item(Bar.LegendButton(), "Стиль описания/Значения")->trigger();
    EXPECT_EQ(Chart.LegendStyle(), lsValues);
    Item(Bar.LegendButton(), "Стиль значений/Заголовки и проценты")->trigger();
    EXPECT_EQ(Chart.LegendTextStyle(), ltsRightPercent);

    Bar.MarksButton()->click();
    EXPECT_TRUE(Control.MarksVisible());
    EXPECT_TRUE(Chart.Series(0).MarksVisible());
    Item(Bar.MarksButton(), "Стиль меток/Названия и процент от итогов")->trigger();
    EXPECT_EQ(Chart.Series(0).MarksStyle(), smsLabelPercentTotal);
    Item(Bar.MarksButton(), "Стиль меток/Скрыть")->trigger();
    EXPECT_FALSE(Chart.Series(0).MarksVisible());
    // A style chosen after "Скрыть" does two things: it sets the style and brings the marks back.
    Item(Bar.MarksButton(), "Стиль меток/Номер по оси X")->trigger();
    EXPECT_TRUE(Chart.Series(0).MarksVisible());
    EXPECT_EQ(Chart.Series(0).MarksStyle(), smsXValue);

    Bar.AxesButton()->click();
    EXPECT_TRUE(Control.AxisVisible());
    QAction* rotate = Item(Bar.AxesButton(), "Повернуть диаграмму");
    // Only the flip matters, so the starting state is read and not assumed. Rotating swaps the
    // dimension: columns become rows, and the second trigger turns them back.
    const bool checked = rotate->isChecked();
    rotate->trigger();
    EXPECT_EQ(Control.UseDimension(), kvcRows);
    EXPECT_NE(rotate->isChecked(), checked);
    rotate->trigger();
    EXPECT_EQ(Control.UseDimension(), kvcColumns);
    EXPECT_EQ(rotate->isChecked(), checked);
    // Vertical text is an angle of 90 and horizontal text an angle of 0, on both axes. A choice of
    // direction also leaves the labels visible.
    Item(Bar.AxesButton(), "Тексты по оси X/Вертикально")->trigger();
    EXPECT_TRUE(Chart.Axis(TAxisSide::Bottom).LabelsVisible);
    EXPECT_EQ(Chart.Axis(TAxisSide::Bottom).LabelsAngle, 90);
    Item(Bar.AxesButton(), "Тексты по оси X/Скрыть")->trigger();
    EXPECT_FALSE(Chart.Axis(TAxisSide::Bottom).LabelsVisible);
    Item(Bar.AxesButton(), "Тексты по оси Y/Вертикально ")->trigger();
    EXPECT_EQ(Chart.Axis(TAxisSide::Left).LabelsAngle, 90);
    Item(Bar.AxesButton(), "Тексты по оси Y/Горизонтально")->trigger();
    EXPECT_EQ(Chart.Axis(TAxisSide::Left).LabelsAngle, 0);

    // The button starts pressed, so one click turns the depth off.
    Bar.View3DButton()->click();
    EXPECT_FALSE(Control.View3D());
    EXPECT_FALSE(Chart.View3D());

    // Opening the page again shows the control's state in the check marks.
    Bar.PageOpened(&Cube.Grid);
    // Each of these items was the last one chosen from its group above, so the marks show the kept
    // settings and not the defaults.
    EXPECT_TRUE(Item(Bar.LegendButton(), "Расположение/Снизу")->isChecked());
    EXPECT_TRUE(Item(Bar.MarksButton(), "Стиль меток/Номер по оси X")->isChecked());
    EXPECT_TRUE(Item(Bar.AxesButton(), "Тексты по оси X/Скрыть")->isChecked());
    EXPECT_FALSE(Bar.View3DButton()->isChecked());
}

TEST_F(ChartToolBar, FilterChoiceAndCountBox) {
    Bar.PageOpened(&Cube.Grid);
    // The box is still disabled, but the value is kept and becomes the item count once a filter is
    // chosen.
    Bar.CountBox()->setValue(2);
    EXPECT_FALSE(Chart.Filtered()) << "the count counts only with a filter";
    Item(Bar.FilterButton(), "Макс")->trigger();
    EXPECT_TRUE(Control.Filtered());
    EXPECT_EQ(Control.FilterMode(), kvfMaxValuesCount);
    EXPECT_EQ(Chart.Filter().ItemsCount(), 2);
    EXPECT_TRUE(Bar.CountBox()->isEnabled());
    EXPECT_EQ(Bar.FilterButton()->text(), QStringLiteral("Макс"));
    // Categories x y, series a b c: the two largest are 6 (c, y) and 5 (c, x).
    ASSERT_EQ(Chart.SeriesCount(), 1);
    // Both values belong to series c, so a and b drop out and one series is left. They come in
    // category order, x then y, and not by size.
    EXPECT_EQ(ShownValues(Chart.Series(0)), (std::vector<double>{5, 6}));
    // With a filter on, a new count acts at once: only the 6 of c and y stays.
    Bar.CountBox()->setValue(1);
    EXPECT_EQ(ShownValues(Chart.Series(0)), (std::vector<double>{6}));
    // The count of 1 carries over to the new mode, which leaves the smallest value, 1, from a and
    // x.
    Item(Bar.FilterButton(), "Мин")->trigger();
    EXPECT_EQ(Chart.Filter().Mode(), kvfMinValuesCount);
    EXPECT_EQ(ShownValues(Chart.Series(0)), (std::vector<double>{1}));
    Item(Bar.FilterButton(), "Нет")->trigger();
    EXPECT_FALSE(Chart.Filtered());
    EXPECT_FALSE(Bar.CountBox()->isEnabled());
    EXPECT_EQ(Chart.SeriesCount(), 3);
}

TEST_F(ChartToolBar, SummariesMenuShowsAndSetsTheFunctions) {
    Bar.PageOpened(&Cube.Grid);
    const QStringList summaries = Captions(Bar.SummariesButton()->menu());
    EXPECT_EQ(summaries, (QStringList{"Amount", "Qty"}));
    QAction* count = Item(Bar.SummariesButton(), "Amount/Количество");
    // Stops the test here if the item is missing, since it is used directly below.
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(Captions(Item(Bar.SummariesButton(), "Amount")->menu()),
              (QStringList{"Сумма", "Количество", "Среднее", "Минимум", "Максимум", "Расхождение",
                           "Стд. отклонение", "Среднее отклонение", "Уклон", "Кurtosis", "Медиана",
                           "Моя функция"}));
    EXPECT_TRUE(Item(Bar.SummariesButton(), "Amount/Сумма")->isChecked());
    EXPECT_FALSE(count->isChecked());
    const int series = Chart.SeriesCount();
    // The functions are switched on side by side: the count joins the sum and does not replace it,
    // so 3 series become 6. The change goes through the grid, so the chart follows only after the
    // loop has run.
    count->trigger();
    EXPECT_TRUE(Cube.Grid.SummarySettings()[0].Function(stCount).Visible());
    FlushEvents();
    EXPECT_EQ(Chart.SeriesCount(), 2 * series) << "a count series for each sum series";
    EXPECT_FALSE(Chart.UpdatePending());
}

TEST_F(ChartToolBar, OpeningAChartOfManySeriesFiltersItAndClosingUnbinds) {
    QStringList cols;
    std::vector<std::optional<double>> row;
    for (int i = 0; i < 120; ++i) {
        // The number is padded to three digits so that name order is number order: c002 comes
        // before c010. Each value equals its column's number.
        cols << QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'));
        row.push_back(double(i));
    }
    TChartCube wide(CellFacts({"r"}, cols, {row}));
    // By rows the single row is the one category and the 120 columns become 120 series.
    Control.SetUseDimension(kvcRows);
    Bar.PageOpened(&wide.Grid);
    EXPECT_EQ(Chart.KorvaneGrid(), &wide.Grid);
    // Nobody chose this filter: opening the page switched it on because of the many series. The
    // three series of the fixture's own cube are left unfiltered.
    EXPECT_TRUE(Item(Bar.FilterButton(), "Макс")->isChecked());
    EXPECT_EQ(Bar.FilterButton()->text(), QStringLiteral("Макс"));
    EXPECT_TRUE(Bar.CountBox()->isEnabled());
    EXPECT_TRUE(Control.Filtered());
    // Every series has one value here, so the 24 largest values, 96 to 119, leave exactly 24
    // series.
    EXPECT_EQ(Chart.SeriesCount(), 24);
    // The wide cube is local to this test and goes before the fixture's chart does, so the chart
    // must be unbound from it here.
    Bar.PageClosed();
    EXPECT_EQ(Chart.KorvaneGrid(), nullptr);
    EXPECT_EQ(Chart.SeriesCount(), 0);
}

} // namespace
} // namespace kv::test
