/*
 * Builds the widgets and the settings control of the chart page, and passes the page's opening and
 * closing on to the tool bar object, which receives the grid.
 */
#include "viewer/viewerchart.h"

#include "chart/chartcontrol.h"
#include "chart/charttoolbar.h"
#include "chart/korvanechart.h"

#include <QToolBar>
#include <QVBoxLayout>

namespace cs {

using namespace kv;

TViewerChartPage::TViewerChartPage(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    FChart = new TKorvaneChart(page);
    FChart->setObjectName(QStringLiteral("Chart"));
    FControl = std::make_unique<TcsChartControl>(FChart);
    FTools = std::make_unique<TChartToolBar>(*FControl, page);
    FTools->ToolBar()->setObjectName(QStringLiteral("ChartToolBar"));
    layout->addWidget(FTools->ToolBar());
    layout->addWidget(FChart, 1);
    FControl->UpdateAllProperties();
}

// The tool bar was built on the control and the control on the chart, so they are released in
// reverse order. FChart is left to its Qt parent, so the page must still exist when this runs.
TViewerChartPage::~TViewerChartPage() {
    // The chart lets go of the grid's layout before the grid goes.
    FTools.reset();
    FChart->SetKorvaneGrid(nullptr);
    FControl.reset();
}

QToolBar* TViewerChartPage::ToolBar() const {
    return FTools->ToolBar();
}

void TViewerChartPage::Opened(TGridInfo* grid) {
    FTools->PageOpened(grid);
}

void TViewerChartPage::Closed() {
    FTools->PageClosed();
}

} // namespace cs
