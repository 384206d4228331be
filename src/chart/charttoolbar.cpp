/*
 * Builds the chart page's tool bar and turns its clicks into calls on the settings control. The
 * control holds the chart settings; the bar itself keeps only the filter choice, the count box and
 * a flag for a queued refresh. A choice for dimension, colours, order, kind or filter writes to
 * the control and then runs showChoices, which reads the settings back into captions and check
 * marks. Menu entries are found by their caption, so the texts here also serve as keys. PageOpened
 * binds the grid, draws the chart and applies the choices again; PageClosed unbinds the grid.
 */
#include "chart/charttoolbar.h"

#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "view/pivotinfo.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtGlobal>

namespace kv {

namespace {

// Captions of aggregate functions 0..11 in the summaries menu.
const char* const kFunctionCaptions[] = {
    "Сумма",           "Количество",         "Среднее", "Минимум",  "Максимум", "Расхождение",
    "Стд. отклонение", "Среднее отклонение", "Уклон",   "Кurtosis", "Медиана",  "Моя функция"};

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The choices of the drop-down buttons whose caption becomes the button's.
struct TDimensionItem {
    const char* Caption;
    const char* Hint;
    TkvDimensionType Value;
};
// The caption is both the menu entry and the button's text, and showChoices finds the entry to
// check by it, so captions within one menu must differ.
const TDimensionItem kDimensions[] = {{"Строки", "По строкам", kvcRows},
                                      {"Столбцы", "По столбцам", kvcColumns}};

struct TColorItem {
    const char* Caption;
    TkvcColorSchema Value;
};
const TColorItem kColors[] = {{"Высокие значения \"горячее\"", kvcHighestIsHot},
                              {"Низкие значения \"горячее\"", kvcHighestIsCold}};

struct TSortItem {
    const char* Caption;
    TkvcSortType Value;
};
const TSortItem kSorts[] = {{"Сортировать как в таблице", kvcGrid},
                            {"Сортировать по имени", kvcName},
                            {"Сортировать по значению", kvcValue}};

struct TSeriesItem {
    const char* Caption;
    const char* Hint;
    TkvSeries Value;
};
// The hint is only the button's tooltip and may differ from the caption, as for csPie; lookups use
// the caption.
const TSeriesItem kSeries[] = {
    {"Гистограмма", "Гистограмма", csBar},  {"График", "График", csLine},
    {"Линейчатая", "Линейчатая", csHorBar}, {"Точечная", "Точечная", csPoint},
    {"Пирог", "Круговая", csPie},           {"С областями", "С областями", csArea}};

// The index is cast to TLegendAlignment, so the order must follow that enumeration.
const char* const kAlignments[] = {"Слева", "Справа", "Сверху", "Снизу"};

struct TLegendStyleItem {
    const char* Caption;
    TLegendStyle Value;
};
const TLegendStyleItem kLegendStyles[] = {
    {"Авто", lsAuto}, {"Значения", lsValues}, {"Названия", lsSeries}};

struct TTextStyleItem {
    const char* Caption;
    TLegendTextStyle Value;
};
const TTextStyleItem kTextStyles[] = {{"Заголовки", ltsPlain},
                                      {"Заголовки и проценты", ltsRightPercent},
                                      {"Проценты и заголовки", ltsLeftPercent},
                                      {"Значения и заголовки", ltsLeftValue},
                                      {"Заголовки и значения", ltsRightValue},
                                      {"Номер по оси X", ltsXValue}};

struct TMarksItem {
    const char* Caption;
    TSeriesMarksStyle Value;
};
const TMarksItem kMarks[] = {{"Названия", smsLabel},
                             {"Названия и проценты", smsLabelPercent},
                             {"Названия и процент от итогов", smsLabelPercentTotal},
                             {"Названия и значения", smsLabelValue},
                             {"Описания", smsLegend},
                             {"Проценты", smsPercent},
                             {"Проценты и итоги", smsPercentTotal},
                             {"Значения", smsValue},
                             {"Номер по оси X", smsXValue}};

// The index is the filter choice kept in FFilterChoice: 0 shows everything, 1 the largest values,
// 2 the smallest.
const char* const kFilters[] = {"Нет", "Макс", "Мин"};

} // namespace

TChartToolBar::TChartToolBar(TcsChartControl& control, QWidget* parent)
    : QObject(parent), FControl(control) {
    FToolBar = new QToolBar(parent);
    // Without a parent no Qt object owns the tool bar, so the destructor has to delete it; with
    // one, the parent does.
    FOwnsToolBar = parent == nullptr;

    // Category axis, colour scheme, order, kind.
    FDimension = addDropDown(text(kDimensions[0].Hint));
    {
        // An action group is exclusive by default, so checking one entry clears the others. It is
        // a child of the button and goes with it.
        auto* group = new QActionGroup(FDimension);
        for (const TDimensionItem& item : kDimensions)
            addChoice(
                FDimension->menu(), text(item.Caption),
                [this, v = item.Value] { chooseDimension(v); }, group);
    }
    FColor = addDropDown(text(kColors[0].Caption));
    {
        auto* group = new QActionGroup(FColor);
        for (const TColorItem& item : kColors)
            addChoice(
                FColor->menu(), text(item.Caption),
                [this, v = item.Value] { chooseColorSchema(v); }, group);
    }
    FSort = addDropDown(text(kSorts[0].Caption));
    {
        auto* group = new QActionGroup(FSort);
        for (const TSortItem& item : kSorts)
            addChoice(
                FSort->menu(), text(item.Caption), [this, v = item.Value] { chooseSortType(v); },
                group);
    }
    FSeries = addDropDown(text(kSeries[0].Hint));
    {
        auto* group = new QActionGroup(FSeries);
        for (const TSeriesItem& item : kSeries)
            addChoice(
                FSeries->menu(), text(item.Caption), [this, v = item.Value] { chooseSeries(v); },
                group);
    }

    // Print preview and zoom.
    auto plainButton = [this](const QString& caption, const QString& hint,
                              std::function<void()> clicked) {
        auto* button = new QToolButton(FToolBar);
        button->setText(caption);
        button->setToolTip(hint);
        // The wrapper drops the checked argument that clicked carries, since the stored function
        // takes none.
        connect(button, &QToolButton::clicked, this, [clicked] { clicked(); });
        FToolBar->addWidget(button);
        return button;
    };
    FPrint = plainButton(text("Печать"), text("Предварительный просмотр"),
                         [this] { emit PrintPreviewRequested(); });
    FZoomIn = plainButton(QStringLiteral("+"), text("Увеличить"), [this] {
        // The chart is asked for at each click, not captured, because the control can be bound to
        // another chart or to none after the bar is built.
        if (FControl.Chart())
            FControl.Chart()->Zoom(110);
    });
    FZoomOut = plainButton(text("−"), text("Уменьшить"), [this] {
        if (FControl.Chart())
            FControl.Chart()->Zoom(90);
    });
    FZoomReset = plainButton(QStringLiteral("1:1"), text("Исходный масштаб"), [this] {
        if (FControl.Chart())
            FControl.Chart()->UndoZoom();
    });

    // Legend: the click shows or hides it, the menu places and styles it.
    FLegend = addDropDown(text("Отображать описание диаграммы"));
    // Replaces the InstantPopup set by addDropDown: the button's body now emits clicked and only
    // the arrow opens the menu. With InstantPopup a click would just open the menu.
    FLegend->setPopupMode(QToolButton::MenuButtonPopup);
    FLegend->setText(text("Описание"));
    connect(FLegend, &QToolButton::clicked, this,
            [this] { FControl.SetLegendVisible(!FControl.LegendVisible()); });
    {
        QMenu* place = FLegend->menu()->addMenu(text("Расположение"));
        auto* group = new QActionGroup(place);
        for (int i = 0; i < 4; ++i)
            addChoice(
                place, text(kAlignments[i]),
                [this, i] { FControl.SetLegendAligment(static_cast<TLegendAlignment>(i)); }, group);
        QMenu* style = FLegend->menu()->addMenu(text("Стиль описания"));
        auto* styles = new QActionGroup(style);
        for (const TLegendStyleItem& item : kLegendStyles)
            addChoice(
                style, text(item.Caption),
                [this, v = item.Value] { FControl.SetLegendLegendStyle(v); }, styles);
        QMenu* values = FLegend->menu()->addMenu(text("Стиль значений"));
        auto* textStyles = new QActionGroup(values);
        for (const TTextStyleItem& item : kTextStyles)
            addChoice(
                values, text(item.Caption),
                [this, v = item.Value] { FControl.SetLegendTextStyle(v); }, textStyles);
    }

    // Marks: only for a chart with series.
    FMarks = addDropDown(text("Включить/Выключить метки над элементами диаграммы"));
    FMarks->setPopupMode(QToolButton::MenuButtonPopup);
    FMarks->setText(text("Метки"));
    // Evaluated at each click, since the series come and go with the grid. The handlers below
    // capture it by value because this local ends with the constructor.
    auto hasSeries = [this] { return FControl.Chart() && FControl.Chart()->SeriesCount() > 0; };
    connect(FMarks, &QToolButton::clicked, this, [this, hasSeries] {
        if (hasSeries())
            FControl.SetMarksVisible(!FControl.MarksVisible());
    });
    {
        QMenu* style = FMarks->menu()->addMenu(text("Стиль меток"));
        auto* group = new QActionGroup(style);
        for (const TMarksItem& item : kMarks)
            addChoice(
                style, text(item.Caption),
                [this, hasSeries, v = item.Value] {
                    if (!hasSeries())
                        return;
                    // Picking a style also shows the marks, so a user with hidden marks sees the
                    // effect of the choice at once.
                    FControl.SetMarksVisible(true);
                    FControl.SetMarksStyle(v);
                },
                group);
        // Hiding belongs to the same group as the styles, so either one style or this entry is
        // checked.
        addChoice(
            style, text("Скрыть"),
            [this, hasSeries] {
                if (hasSeries())
                    FControl.SetMarksVisible(false);
            },
            group);
    }

    // Axes: the click flips the kept switch, the menu turns the chart and its axis texts.
    FAxes = addDropDown(text("Включить/Выключить оси диаграммы"));
    FAxes->setPopupMode(QToolButton::MenuButtonPopup);
    FAxes->setText(text("Оси"));
    connect(FAxes, &QToolButton::clicked, this,
            [this] { FControl.SetAxisVisible(!FControl.AxisVisible()); });
    {
        // Added without a group, so addChoice leaves it uncheckable and the next statement changes
        // that. Its check mark means that rows are the category axis and is set again by
        // showChoices after each turn.
        FRotate = addChoice(FAxes->menu(), text("Повернуть диаграмму"), [this] {
            chooseDimension(FControl.UseDimension() == kvcRows ? kvcColumns : kvcRows);
        });
        FRotate->setCheckable(true);
        QMenu* x = FAxes->menu()->addMenu(text("Тексты по оси X"));
        auto* xs = new QActionGroup(x);
        // The angle is passed on only when the labels are shown, so hiding them keeps the last
        // angle in the control; the 0 given with false is not used.
        auto bottom = [this](bool visible, int angle) {
            FControl.SetBottomAxisLabels(visible);
            if (visible)
                FControl.SetBottomAxisLabelsAngle(angle);
        };
        addChoice(
            x, text("Горизонтально"), [bottom] { bottom(true, 0); }, xs);
        addChoice(
            x, text("Вертикально"), [bottom] { bottom(true, 90); }, xs);
        addChoice(
            x, text("Скрыть"), [bottom] { bottom(false, 0); }, xs);
        QMenu* y = FAxes->menu()->addMenu(text("Тексты по оси Y"));
        auto* ys = new QActionGroup(y);
        auto left = [this](bool visible, int angle) {
            FControl.SetLeftAxisLabels(visible);
            if (visible)
                FControl.SetLeftAxisLabelsAngle(angle);
        };
        // The trailing space is part of the caption, and syncChecks looks the entry up with the
        // same space. Changing one text without the other would leave the entry unchecked.
        addChoice(
            y, text("Вертикально "), [left] { left(true, 90); }, ys);
        addChoice(
            y, text("Горизонтально"), [left] { left(true, 0); }, ys);
        addChoice(
            y, text("Скрыть"), [left] { left(false, 0); }, ys);
    }

    // 3-D.
    FView3D = new QToolButton(FToolBar);
    FView3D->setText(QStringLiteral("3D"));
    FView3D->setToolTip(QStringLiteral("3D"));
    FView3D->setCheckable(true);
    // Set before the signal is connected, so taking over the control's value does not call back
    // into it.
    FView3D->setChecked(FControl.View3D());
    connect(FView3D, &QToolButton::toggled, this, [this](bool on) { FControl.SetView3D(on); });
    FToolBar->addWidget(FView3D);

    // Filter and its count.
    FFilter = addDropDown(text(kFilters[0]));
    FFilter->setText(text(kFilters[0]));
    {
        auto* group = new QActionGroup(FFilter);
        for (int i = 0; i < 3; ++i)
            addChoice(
                FFilter->menu(), text(kFilters[i]), [this, i] { chooseFilter(i); }, group);
    }
    FCount = new QSpinBox(FToolBar);
    FCount->setRange(0, 1000000);
    // The range and starting count are set before connecting, since valueChanged would otherwise
    // run applyFilter and update the chart while the bar is still being built.
    FCount->setValue(kChartPageFilterCount);
    FCount->setEnabled(false);
    connect(FCount, &QSpinBox::valueChanged, this, [this] { applyFilter(); });
    FToolBar->addWidget(FCount);

    FSummaries = addDropDown(text("Итоги"));
    FSummaries->setText(text("Итоги"));

    // Comes last because it writes to the buttons and menus created above.
    showChoices();
}

TChartToolBar::~TChartToolBar() {
    if (FOwnsToolBar)
        delete FToolBar;
}

// The hint doubles as the first caption; callers that need a shorter text set it afterwards, and
// showChoices does so for the setting buttons. The menu is a child of the button and is deleted
// with it.
QToolButton* TChartToolBar::addDropDown(const QString& hint) {
    auto* button = new QToolButton(FToolBar);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    button->setToolTip(hint);
    button->setText(hint);
    FToolBar->addWidget(button);
    return button;
}

// Adds an entry that runs the given function when picked. With an action group it becomes one of
// several exclusive choices; a null group gives a plain command, because qobject_cast of null is
// null.
QAction* TChartToolBar::addChoice(QMenu* menu, const QString& caption, std::function<void()> chosen,
                                  QObject* group) {
    QAction* action = menu->addAction(caption);
    if (auto* actions = qobject_cast<QActionGroup*>(group)) {
        action->setCheckable(true);
        actions->addAction(action);
    }
    // Connected to triggered, not toggled: triggered comes from the user's pick and not from
    // setChecked, so showChoices can move check marks without running the choice again.
    connect(action, &QAction::triggered, this, [chosen = std::move(chosen)] { chosen(); });
    return action;
}

void TChartToolBar::setButton(QToolButton* button, const QString& caption, const QString& hint) {
    button->setText(caption);
    button->setToolTip(hint);
    checkOnly(button, caption);
}

// Walks the menus one caption per path part. "Стиль меток/Скрыть" first finds the submenu entry,
// then continues in its menu and returns the action there. Texts must match exactly, including
// spaces, and a caption that contains a slash cannot be reached. If two entries share a text, the
// last one is taken. The result is nullptr when a part is missing or an inner part has no submenu.
QAction* TChartToolBar::MenuAction(const QToolButton* button, const QString& path) {
    if (!button || !button->menu())
        return nullptr;
    const QStringList parts = path.split(QLatin1Char('/'));
    QMenu* menu = button->menu();
    for (int i = 0; i < parts.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == parts[i])
                found = action;
        if (!found)
            return nullptr;
        if (i + 1 == parts.size())
            return found;
        menu = found->menu();
        if (!menu)
            return nullptr;
    }
    return nullptr;
}

// Checks only the one action; the others are cleared by its exclusive group. An unknown path or an
// uncheckable action changes nothing.
void TChartToolBar::checkOnly(const QToolButton* button, const QString& path) {
    if (QAction* action = MenuAction(button, path); action && action->isCheckable())
        action->setChecked(true);
}

// Brings the bar in line with the control, so it also shows values that were set elsewhere. The
// filter is the exception and comes from FFilterChoice. A value without a table entry leaves its
// button as it was.
void TChartToolBar::showChoices() {
    for (const TDimensionItem& item : kDimensions)
        if (item.Value == FControl.UseDimension())
            setButton(FDimension, text(item.Caption), text(item.Hint));
    FRotate->setChecked(FControl.UseDimension() == kvcRows);
    for (const TColorItem& item : kColors)
        if (item.Value == FControl.ColorSchema())
            setButton(FColor, text(item.Caption), text(item.Caption));
    for (const TSortItem& item : kSorts)
        if (item.Value == FControl.SortType())
            setButton(FSort, text(item.Caption), text(item.Caption));
    for (const TSeriesItem& item : kSeries)
        if (item.Value == FControl.DefaultSeries())
            setButton(FSeries, text(item.Caption), text(item.Hint));
    setButton(FFilter, text(kFilters[FFilterChoice]), text(kFilters[FFilterChoice]));
    FCount->setEnabled(FFilterChoice != 0);
    syncChecks();
}

// Setting the dimension rebuilds the chart and applies all settings inside the control, so only
// the bar is left to refresh here; the colour and order choices work the same way.
void TChartToolBar::chooseDimension(TkvDimensionType value) {
    FControl.SetUseDimension(value);
    showChoices();
}

void TChartToolBar::chooseColorSchema(TkvcColorSchema value) {
    FControl.SetColorSchema(value);
    showChoices();
}

void TChartToolBar::chooseSortType(TkvcSortType value) {
    FControl.SetSortType(value);
    showChoices();
}

void TChartToolBar::chooseSeries(TkvSeries value) {
    FControl.SetDefaultSeries(value);
    // Unlike the three setters above, SetDefaultSeries does not run the full update itself, so it
    // is asked for here.
    FControl.UpdateAllProperties();
    showChoices();
}

void TChartToolBar::chooseFilter(int choice) {
    // Stored first, because both calls below read it.
    FFilterChoice = choice;
    applyFilter();
    showChoices();
}

// Pushes the choice and the count box to the control; it runs for a new choice and for each change
// of the count. Choice 0 leaves the mode alone and only switches Filtered off, while the count is
// still stored. Choice 2 with a count of 24 gives the mode for the smallest values, Filtered on
// and 24 items.
void TChartToolBar::applyFilter() {
    if (FFilterChoice == 1)
        FControl.SetFilterMode(kvfMaxValuesCount);
    else if (FFilterChoice == 2)
        FControl.SetFilterMode(kvfMinValuesCount);
    FControl.SetFiltered(FFilterChoice != 0);
    FCount->setEnabled(FFilterChoice != 0);
    FControl.SetFilterItemsCount(FCount->value());
    FControl.UpdateAllProperties();
}

void TChartToolBar::syncChecks() {
    // Indexed by the control's TLegendAlignment. The texts must equal those in kAlignments, from
    // which the menu entries were made, or the lookup finds nothing.
    static const char* const alignments[] = {"Слева", "Справа", "Сверху", "Снизу"};
    checkOnly(FLegend, text("Расположение/") + text(alignments[FControl.LegendAligment()]));
    for (const TLegendStyleItem& item : kLegendStyles)
        if (item.Value == FControl.LegendLegendStyle())
            checkOnly(FLegend, text("Стиль описания/") + text(item.Caption));
    for (const TTextStyleItem& item : kTextStyles)
        if (item.Value == FControl.LegendTextStyle())
            checkOnly(FLegend, text("Стиль значений/") + text(item.Caption));
    // Hidden marks check the hide entry whatever style the control still keeps.
    if (!FControl.MarksVisible())
        checkOnly(FMarks, text("Стиль меток/Скрыть"));
    else
        for (const TMarksItem& item : kMarks)
            if (item.Value == FControl.MarksStyle())
                checkOnly(FMarks, text("Стиль меток/") + text(item.Caption));
    // Hidden labels win over their angle. Of the angles only 90 counts as vertical, so 45 set
    // elsewhere would check the horizontal entry.
    checkOnly(FAxes, !FControl.BottomAxisLabels() ? text("Тексты по оси X/Скрыть")
                     : FControl.BottomAxisLabelsAngle() == 90
                         ? text("Тексты по оси X/Вертикально")
                         : text("Тексты по оси X/Горизонтально"));
    checkOnly(FAxes, !FControl.LeftAxisLabels() ? text("Тексты по оси Y/Скрыть")
                     : FControl.LeftAxisLabelsAngle() == 90
                         ? text("Тексты по оси Y/Вертикально ")
                         : text("Тексты по оси Y/Горизонтально"));
    // A differing value emits toggled, which only hands the control the value it already has.
    FView3D->setChecked(FControl.View3D());
}

// Fills the summaries menu from the bound grid: a submenu per summary and in it a checkable entry
// per aggregate function. Without a chart or a grid the menu stays empty. It reflects the settings
// at the time of the call, so PageOpened runs it after binding the grid.
void TChartToolBar::rebuildSummaries() {
    QMenu* menu = FSummaries->menu();
    menu->clear();
    TKorvaneChart* chart = FControl.Chart();
    TGridInfo* grid = chart ? chart->KorvaneGrid() : nullptr;
    if (!grid)
        return;
    TSummarySettings& settings = grid->SummarySettings();
    for (int s = 0; s < settings.Count(); ++s) {
        TSummaryInfo& info = settings[s];
        const QString name = info.DisplayName().isEmpty() ? info.FieldName() : info.DisplayName();
        QMenu* functions = menu->addMenu(name);
        // The caption's index is cast to TFunction, so the caption table must keep that
        // enumeration's order.
        for (int f = 0; f < int(sizeof(kFunctionCaptions) / sizeof(kFunctionCaptions[0])); ++f) {
            QAction* action = functions->addAction(text(kFunctionCaptions[f]));
            action->setCheckable(true);
            const TFunction function = static_cast<TFunction>(f);
            action->setChecked(info.Function(function).Visible());
            // A calculated summary has its sum only.
            action->setEnabled(!info.Calculated() || function == stSum);
            // The names are copied into the handler instead of the reference, which could outlive
            // its entry. The field name is the key, and the display name serves when there is
            // none.
            const QString field = info.FieldName();
            const QString display = info.DisplayName();
            connect(action, &QAction::triggered, this,
                    [this, grid, field, display, function](bool on) {
                        // The entry is looked up again: the settings may have changed since the
                        // menu was built.
                        TSummarySettings& current = grid->SummarySettings();
                        TSummaryInfo* entry = field.isEmpty() ? current.FindDisplayName(display)
                                                              : current.FindFieldName(field);
                        if (!entry)
                            return;
                        entry->GetFunctions(function).SetVisible(on);
                        // Switches made before control returns to the event loop share one
                        // refresh: the first queues it and later ones return here, with their
                        // visibility already stored.
                        if (FReapplyQueued)
                            return;
                        FReapplyQueued = true;
                        QTimer::singleShot(0, this, [this] {
                            // Cleared before the update, so a switch made while it runs queues a
                            // further refresh.
                            FReapplyQueued = false;
                            FControl.UpdateAllProperties();
                        });
                    });
        }
    }
}

// Opens the page on a grid. The chart is bound and drawn first, because the number of series is
// known only after that; the filter, the four choices, the summaries menu and a last full update
// follow. Without a chart nothing happens.
void TChartToolBar::PageOpened(TGridInfo* grid) {
    TKorvaneChart* chart = FControl.Chart();
    if (!chart)
        return;
    try {
        chart->SetKorvaneGrid(grid);
        chart->Update();
        // Strictly above the limit: 100 series stay as they are, 101 switch to the largest values,
        // as many as the count box says.
        if (chart->SeriesCount() > kLargeChartSeries) {
            // Replaces an earlier filter choice and is set before chooseDimension runs
            // showChoices, so the button and the count box show the filter at once.
            FFilterChoice = 1;
            FilterLargeChart(FControl, FCount->value());
        }
        chooseDimension(FControl.UseDimension());
        chooseColorSchema(FControl.ColorSchema());
        chooseSortType(FControl.SortType());
        chooseSeries(FControl.DefaultSeries());
        rebuildSummaries();
        FControl.UpdateAllProperties();
    } catch (const Exception& e) {
        // An Exception ends the opening at the step that threw; what was applied before stays, and
        // the message goes to the log instead of leaving the page handler.
        qWarning("chart page: %s", qPrintable(e.Message()));
    }
}

void TChartToolBar::PageClosed() {
    // Unbinds the grid but keeps the chart and its settings, so PageOpened can apply them again to
    // the next grid.
    if (TKorvaneChart* chart = FControl.Chart())
        chart->SetKorvaneGrid(nullptr);
}

// Uses the same paths as the menu picks, so the chart and the captions change together. Only these
// four settings return to fixed values; filter, legend, marks, axis labels and 3-D stay as chosen.
void TChartToolBar::Reset() {
    chooseDimension(kvcRows);
    chooseColorSchema(kvcHighestIsHot);
    chooseSortType(kvcGrid);
    chooseSeries(csBar);
}

} // namespace kv
