#pragma once
// The main window's chart page: the pivot chart with its settings control and tool bar, laid
// out on the page widget. The chart follows the grid's layout only while the page is shown.
//
// Kept apart from the window's own unit so that the chart's headers and the grid control's
// never meet in one translation unit.

#include <QObject>

#include <memory>

class QToolBar;
class QWidget;

namespace kv {
class TChartToolBar;
class TcsChartControl;
class TGridInfo;
class TKorvaneChart;
} // namespace kv

namespace cs {

class TViewerChartPage {
public:
    // Puts the tool bar and the chart on Page (their Qt parent) and applies every setting.
    explicit TViewerChartPage(QWidget* page);
    ~TViewerChartPage();
    TViewerChartPage(const TViewerChartPage&) = delete;
    TViewerChartPage& operator=(const TViewerChartPage&) = delete;

    kv::TKorvaneChart* Chart() const { return FChart; }
    kv::TcsChartControl& Control() const { return *FControl; }
    kv::TChartToolBar& Tools() const { return *FTools; }
    QToolBar* ToolBar() const;

    // The page is shown: the chart is bound to Grid (nullptr: none) and built.
    void Opened(kv::TGridInfo* grid);
    // Another page is shown: the chart stops following the grid.
    void Closed();

private:
    kv::TKorvaneChart* FChart; // a child of the page
    std::unique_ptr<kv::TcsChartControl> FControl;
    std::unique_ptr<kv::TChartToolBar> FTools;
};

} // namespace cs
