// links: velmora_grid
// The pivot grid control moving a dimension between its strips, one core (run under
// taskset -c 0, QT_QPA_PLATFORM=offscreen): the sales cube of the pivot benchmark (support/
// sales_cube.h; rows region and product, columns year, filters customer, day and channel) in a
// shown 1280 x 800 control. Each step drops the channel panel onto the column strip in front of
// the year (a drag and drop event sent to the strip), or back onto the filter strip, and ends
// with the control repainted.
//
// Reported apart:
//   view_ms        the drop through the view's MoveDim up to its AfterMoveDim: the view's own
//                  re-layout (active dimensions, label trees, geometry);
//   first_read_ms  the view computing the values the first read after the change needs (one cell
//                  of every data column on screen read before the paint);
//   control_ms     everything else from the drop to the repainted control: the cell grid taking
//                  the new layout, the dimension panels rebuilt, and the whole control (grid and
//                  strips) rendered into a 1280 x 800 image;
//   total_ms       the sum.

#include "grid/korvanegrid.h"
#include "grid/pivotpanels.h"
#include "support/sales_cube.h"
#include "view/dimensionstate.h"

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void dropOnto(TKorvaneGrid& kg, TPivotPanel& strip, int dimID, QPoint backPos) {
    QMimeData data;
    data.setData(QString::fromLatin1(kDimensionMimeType),
                 QByteArray::number(kg.DragToken()) + ':' + QByteArray::number(dimID));
    const QPointF pos = strip.Back().mapTo(&strip, backPos);
    QDragEnterEvent enter(pos.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &enter);
    QDropEvent drop(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &drop);
}

void BM_MoveDimension(benchmark::State& state, int64_t rows) {
    TCustomKorvane& cube = bench::SalesPivotCube(rows);
    auto kg = std::make_unique<TKorvaneGrid>();
    kg->resize(1280, 800);
    kg->SetKorvane(&cube);
    kg->show();
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
    QImage image(kg->size(), QImage::Format_RGB32);
    kg->render(&image);
    TDimensionState* channel = kg->FindDimensionFieldName("Channel");
    if (!channel) {
        state.SkipWithError("no channel dimension");
        return;
    }
    const int dimID = channel->DimID();
    Clock::time_point moved;
    kg->GridInfo().AfterMoveDim = [&](TGridInfo&, int, TDimGroup, int) { moved = Clock::now(); };
    double view = 0, firstRead = 0, control = 0, worstControl = 0;
    int n = 0;
    bool toColumns = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        moved = t0;
        if (toColumns)
            dropOnto(*kg, kg->ColPivot(), dimID, QPoint(5, 5));
        else
            dropOnto(*kg, kg->PagePivot(), dimID, QPoint(5, 5));
        const auto t1 = Clock::now();
        // The notifications the change queued (the cell grid's and the control's).
        QCoreApplication::sendPostedEvents();
        const auto t2 = Clock::now();
        TInternalGrid& grid = kg->InternalGrid();
        const int cols = int(kg->GridInfo().VisibleColSubLevelNodes().size());
        double v = 0;
        for (int c = 0; c < cols; ++c)
            grid.GetDataAsDouble(grid.TopRow() - grid.FixedRows(), c, v);
        const auto t3 = Clock::now();
        kg->render(&image);
        const auto t4 = Clock::now();
        // The first data cell and the first panel of the column strip were painted.
        // The bottom-left pixel of the second data row's first cell: below the digits and away
        // from the focus frame.
        const QRect rect = grid.CellRect(grid.FixedCols(), grid.FixedRows() + 1);
        const QPoint cell =
            grid.viewport()->mapTo(kg.get(), QPoint(rect.left() + 1, rect.bottom()));
        const TDimPivotPanel* first = kg->ColPivot().DimPanels().front();
        const QPoint panel =
            first->mapTo(kg.get(), QPoint(first->width() - 4, first->height() / 2));
        if (image.pixelColor(cell) != grid.DataColor() ||
            image.pixelColor(panel) != kg->VisualSettings().DimPanelColor()) {
            std::fprintf(stderr, "cell %s (data %s), panel %s (panel colour %s)\n",
                         qPrintable(image.pixelColor(cell).name()),
                         qPrintable(grid.DataColor().name()),
                         qPrintable(image.pixelColor(panel).name()),
                         qPrintable(kg->VisualSettings().DimPanelColor().name()));
            state.SkipWithError("the grid or the panels were not painted");
            break;
        }
        const bool inColumns = channel->DimGroup() == dgCol;
        if (inColumns != toColumns || kg->FindDimPanel(dimID) == nullptr ||
            (kg->ColPivot().FindDimPanel(dimID) != nullptr) != toColumns) {
            state.SkipWithError("the dimension or its panel did not move");
            break;
        }
        const double stepView = msBetween(t0, moved);
        const double stepControl = msBetween(moved, t1) + msBetween(t1, t2) + msBetween(t3, t4);
        view += stepView;
        firstRead += msBetween(t2, t3);
        control += stepControl;
        worstControl = std::max(worstControl, stepControl);
        ++n;
        state.SetIterationTime(msBetween(t0, t4) / 1000);
        toColumns = !toColumns;
    }
    const double d = std::max(n, 1);
    state.counters["view_ms"] = view / d;
    state.counters["first_read_ms"] = firstRead / d;
    state.counters["control_ms"] = control / d;
    state.counters["worst_control_ms"] = worstControl;
    state.counters["total_ms"] = (view + firstRead + control) / d;
    kg.reset();
}

void registerAll() {
    for (int64_t rows : {int64_t(1000000), int64_t(10000000)}) {
        benchmark::RegisterBenchmark(("MoveDimension/" + std::to_string(rows)).c_str(),
                                     BM_MoveDimension, rows)
            ->Iterations(8)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
