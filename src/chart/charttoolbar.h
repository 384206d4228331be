#pragma once
// The chart page's tool bar: its buttons and menus with their captions and hints, every choice
// routed through the chart settings control. The main window puts ToolBar() on its chart page,
// tells the tool bar when the page opens and closes, and shows the chart's print preview when
// asked.
//
// In order: category axis, colour scheme, category order and series kind (drop-down buttons
// whose choice also becomes the button's text and hint), print preview, zoom in / out / back,
// legend, marks and axes (a click toggles, the menu sets styles), the 3-D switch, the filter
// with its count box, and the summaries menu (one item per summary, one check item per
// aggregate function, rebuilt whenever the page opens). A function chosen there takes effect
// through the grid; the settings are applied again once the grid's change has reached the
// chart (from the event loop, so that no command runs inside another).

#include "chart/chartcontrol.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QSpinBox;
class QToolBar;
class QToolButton;
class QWidget;

namespace kv {

class TGridInfo;

class TChartToolBar : public QObject {
    Q_OBJECT
public:
    // The control must have its chart and outlive the tool bar; the tool bar widget is owned by
    // Parent (or by this object without one).
    explicit TChartToolBar(TcsChartControl& control, QWidget* parent = nullptr);
    ~TChartToolBar() override;

    QToolBar* ToolBar() const { return FToolBar; }

    // Opening the chart page: the chart is bound to Grid and built; a chart of more than
    // kLargeChartSeries series shows only its largest values ("Макс" with the count box's
    // number); every button and check mark follows the control (the category axis, colour
    // scheme, order and kind through their own menu handlers); the summaries menu is rebuilt;
    // every setting is applied. A failure is reported as a warning and leaves the page usable.
    void PageOpened(TGridInfo* grid);
    // Opening the table page: the chart stops following the pivot.
    void PageClosed();
    // After the cube was loaded anew: rows, highest values hot, the grid's order, bars.
    void Reset();

    // The buttons, in tool-bar order.
    QToolButton* DimensionButton() const { return FDimension; }
    QToolButton* ColorButton() const { return FColor; }
    QToolButton* SortButton() const { return FSort; }
    QToolButton* SeriesButton() const { return FSeries; }
    QToolButton* PrintButton() const { return FPrint; }
    QToolButton* ZoomInButton() const { return FZoomIn; }
    QToolButton* ZoomOutButton() const { return FZoomOut; }
    QToolButton* ZoomResetButton() const { return FZoomReset; }
    QToolButton* LegendButton() const { return FLegend; }
    QToolButton* MarksButton() const { return FMarks; }
    QToolButton* AxesButton() const { return FAxes; }
    QToolButton* View3DButton() const { return FView3D; }
    QToolButton* FilterButton() const { return FFilter; }
    QSpinBox* CountBox() const { return FCount; }
    QToolButton* SummariesButton() const { return FSummaries; }

    // The item of Button's menu (or of its sub-menus) with that caption, or nullptr; Path
    // names the sub-menu first ("Расположение/Слева").
    static QAction* MenuAction(const QToolButton* button, const QString& path);

signals:
    // The print preview button: the host shows the chart's print preview.
    void PrintPreviewRequested();

private:
    QToolButton* addDropDown(const QString& hint);
    QAction* addChoice(QMenu* menu, const QString& caption, std::function<void()> chosen,
                       QObject* group = nullptr);
    void chooseDimension(TkvDimensionType value);
    void chooseColorSchema(TkvcColorSchema value);
    void chooseSortType(TkvcSortType value);
    void chooseSeries(TkvSeries value);
    void chooseFilter(int choice);
    void applyFilter();
    void setButton(QToolButton* button, const QString& caption, const QString& hint);
    // Every button's text, hint and check marks from the control's values.
    void showChoices();
    void syncChecks();
    void rebuildSummaries();
    void checkOnly(const QToolButton* button, const QString& path);

    TcsChartControl& FControl;
    QToolBar* FToolBar = nullptr;
    bool FOwnsToolBar = false;
    QToolButton* FDimension = nullptr;
    QToolButton* FColor = nullptr;
    QToolButton* FSort = nullptr;
    QToolButton* FSeries = nullptr;
    QToolButton* FPrint = nullptr;
    QToolButton* FZoomIn = nullptr;
    QToolButton* FZoomOut = nullptr;
    QToolButton* FZoomReset = nullptr;
    QToolButton* FLegend = nullptr;
    QToolButton* FMarks = nullptr;
    QToolButton* FAxes = nullptr;
    QToolButton* FView3D = nullptr;
    QToolButton* FFilter = nullptr;
    QSpinBox* FCount = nullptr;
    QToolButton* FSummaries = nullptr;
    QAction* FRotate = nullptr;
    // 0 "Нет", 1 "Макс", 2 "Мин".
    int FFilterChoice = 0;
    bool FReapplyQueued = false;
};

} // namespace kv
