// links: velmora_grid
// The dimension values dialog on the 50,000 customers of the pivot benchmark's sales cube
// (support/sales_cube.h, 1,000,000 facts; customers a page dimension), one core (run under
// taskset -c 0, QT_QPA_PLATFORM=offscreen). Every step ends with the dialog painted into an
// image, so the times are what the user waits for.
//   Open      a new dialog for the dimension shown and painted (model_ms: the working copy and
//             both trees alone, without widgets).
//   TypeMask  one keystroke in the mask box, cycling through typing "%4", "%42", "%421" and
//             deleting back to "%": the member tree rebuilt and painted (rows: members shown
//             on average, worst_ms: the slowest keystroke).
//   Apply     OK after one member was hidden: the flags, the members written back, the state
//             rebuilt and the grid's change (its layout rebuilt) until the dialog is closed.
//   SummariesOpen  the summaries dialog on the same grid, shown and painted.

#include "grid/dimvaluesdialog.h"
#include "grid/summariesdialog.h"
#include "support/sales_cube.h"
#include "view/dimensionstate.h"
#include "view/dimensionstates.h"
#include "view/pivotinfo.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

TGridInfo& salesGrid() {
    static std::unique_ptr<TGridInfo> grid;
    if (!grid) {
        grid = std::make_unique<TGridInfo>();
        grid->SetCube(&bench::SalesPivotCube(1000000));
    }
    return *grid;
}

TDimensionState& customers() {
    return *salesGrid().DimensionStates().FindFieldName(QStringLiteral("Customer"));
}

void paint(QWidget& w) {
    QCoreApplication::processEvents();
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
}

void BM_Open(benchmark::State& state) {
    TDimensionState& dim = customers();
    double model = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        { TDimValuesModel alone(dim); }
        model += msSince(t);
        t = Clock::now();
        TDimValuesFRM dialog(dim);
        dialog.show();
        paint(dialog);
        state.SetIterationTime(msSince(t) / 1000);
        if (dialog.MemberTreeModel()->rowCount() != dim.MemberCount() - 1)
            state.SkipWithError("not every customer is listed");
    }
    state.counters["model_ms"] = model / double(state.iterations());
    state.counters["members"] = double(dim.MemberCount());
}

void BM_TypeMask(benchmark::State& state) {
    TDimensionState& dim = customers();
    TDimValuesFRM dialog(dim);
    dialog.show();
    dialog.FilterToggle()->click();
    paint(dialog);
    QLineEdit& mask = *dialog.MaskEdit();
    mask.setFocus();
    // "%", then "4", "2", "1" typed and deleted again.
    const int keys[] = {Qt::Key_Percent,   Qt::Key_4,         Qt::Key_2,        Qt::Key_1,
                        Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};
    const char* texts[] = {"%", "4", "2", "1", "", "", ""};
    size_t step = 0;
    double rows = 0, worst = 0;
    for (auto _ : state) {
        const size_t k = step == 0 ? 0 : 1 + (step - 1) % 6;
        ++step;
        const auto t = Clock::now();
        QKeyEvent press(QEvent::KeyPress, keys[k], Qt::NoModifier, QString::fromLatin1(texts[k]));
        QApplication::sendEvent(&mask, &press);
        paint(*dialog.MemberTree());
        const double ms = msSince(t);
        state.SetIterationTime(ms / 1000);
        worst = std::max(worst, ms);
        rows += dialog.MemberTreeModel()->rowCount();
    }
    state.counters["rows"] = rows / double(state.iterations());
    state.counters["worst_ms"] = worst;
}

void BM_Apply(benchmark::State& state) {
    TDimensionState& dim = customers();
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = std::make_unique<TDimValuesFRM>(dim);
        dialog->show();
        paint(*dialog);
        TDimValueNode& root = dialog->Model().Root(dtMembers);
        const bool hide = root.Child(0)->Check() == Qt::Checked;
        dialog->Model().SetChecked(root.Child(0), !hide);
        state.ResumeTiming();
        const auto t = Clock::now();
        dialog->accept();
        QCoreApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000);
        if (!dialog->Changes().FilterChanged)
            state.SkipWithError("no change was reported");
    }
}

void BM_SummariesOpen(benchmark::State& state) {
    TGridInfo& grid = salesGrid();
    for (auto _ : state) {
        const auto t = Clock::now();
        TfmAggregates dialog(grid);
        dialog.show();
        paint(dialog);
        state.SetIterationTime(msSince(t) / 1000);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    salesGrid();
    for (auto [name, fn, iterations] : {std::tuple{"DimValues/Open", &BM_Open, 10},
                                        std::tuple{"DimValues/TypeMask", &BM_TypeMask, 42},
                                        std::tuple{"DimValues/Apply", &BM_Apply, 10},
                                        std::tuple{"Summaries/Open", &BM_SummariesOpen, 10}})
        benchmark::RegisterBenchmark(name, fn)
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
