// velmora-pivotgrid: the pivot grid control over a cube file, with the cube's default pivot.
// Dragging a dimension panel between the filter, column and row strips moves the dimension;
// the toggle in the grid's corner hides and shows the strips. The labels' buttons drill,
// header clicks sort by value, right clicks open the context menus, resting the mouse on a data
// cell colours the related cells and on a label shows its attributes. The status bar shows the
// last clicked cell or the last move; the pivot-states button saves the view under a name
// (the member-editor and summaries buttons only name what they would open).
//
// Usage: velmora-pivotgrid FILE.cub [--expand LEVELS] [--sort] [--functions] [--wrap]
//   --expand opens every row and column label LEVELS levels deep, --sort sorts the rows by the
//   first data column (descending), --functions shows count and average beside each summary's
//   sum, --wrap wraps long row labels.
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "grid/korvanegrid.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <cstdio>

namespace {

using namespace kv;

int expandLevels(TGridInfo& grid, const TLabelNodes& list, int levels) {
    int opened = 0;
    if (levels <= 0)
        return 0;
    for (int i = 0; i < list.Count(); ++i) {
        TLabelNode* node = list[i];
        if (node->HierButton() && !node->Expanded())
            opened += grid.ExpandHier(node);
        else if (node->ValueButton() && !node->Expanded())
            opened += grid.ExpandValue(node);
        if (node->ChildNodes())
            opened += expandLevels(grid, *node->ChildNodes(), levels - 1);
    }
    return opened;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1].startsWith(QStringLiteral("--"))) {
        std::fprintf(stderr, "usage: velmora-pivotgrid FILE.cub [--expand LEVELS] [--sort] "
                             "[--functions] [--wrap]\n");
        return 2;
    }
    TCustomKorvane cube;
    QMainWindow window;
    auto* kg = new TKorvaneGrid(&window);
    TGridInfo& info = kg->GridInfo();
    try {
        cube.LoadFromFile(args[1]);
        kg->SetKorvane(&cube);
        const int at = args.indexOf(QStringLiteral("--expand"));
        const int levels = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 0;
        if (args.contains(QStringLiteral("--functions")) && info.SummarySettings().Count() > 0) {
            TSummarySettings& settings = info.SummarySettings();
            settings.BeginUpdate();
            settings[0].GetFunctions(stCount).SetVisible(true);
            settings[0].GetFunctions(stAverage).SetVisible(true);
            settings.EndUpdate();
        }
        info.SetWordWrap(args.contains(QStringLiteral("--wrap")));
        if (levels > 0) {
            info.BeginChange();
            expandLevels(info, info.RowLabelNodes(), levels);
            expandLevels(info, info.ColLabelNodes(), levels);
            info.EndChange(geToggleDimValue);
        }
        if (args.contains(QStringLiteral("--sort"))) {
            info.SetSortedColumn(0, soDescending);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(e.Message()));
        return 1;
    }

    window.setWindowTitle(QStringLiteral("velmora-pivotgrid: ") + args[1]);
    // Room for the demo's sums (the control starts at 64 pixels).
    kg->SetDefaultColWidth(90);
    kg->VisualSettings().SetDataColor(QColor(0xFF, 0xFF, 0xE1));
    kg->VisualSettings().SetTotalValueColor(QColor(0xF0, 0xE6, 0xC8));
    auto* status = new QLabel(&window);
    status->setTextFormat(Qt::PlainText);
    window.setCentralWidget(kg);
    window.statusBar()->addWidget(status);
    kg->InternalGrid().OnInternalGridClick = [kg, status](QObject*, TEventArgs& e) {
        const auto& a = static_cast<TGridCellArgs&>(e);
        status->setText(
            QStringLiteral("%1:%2  %3").arg(kg->Col()).arg(kg->Row()).arg(a.ValueString));
    };
    const auto names = [&info](const std::vector<int>& ids) {
        QStringList out;
        for (int id : ids)
            out << info.GetDimensionDisplayName(id);
        return out.join(QStringLiteral(", "));
    };
    info.AfterMoveDim = [&, status](TGridInfo&, int, TDimGroup, int) {
        status->setText(
            QStringLiteral("строки: %1 | столбцы: %2 | фильтры: %3")
                .arg(names(info.RowDimIDs()), names(info.ColDimIDs()), names(info.PageDimIDs())));
    };
    kg->OnShowPivotStates = [status](TKorvaneGrid& grid, QPoint) {
        if (grid.OnSavePivotButtonClick())
            status->setText(QStringLiteral("сохранено: ") + grid.CurrentPivotStateName());
    };
    window.resize(1200, 720);
    window.show();
    return app.exec();
}
