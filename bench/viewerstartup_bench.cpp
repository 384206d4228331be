// links: velmora_viewer
// The viewer's start on a cube file, as `velmora FILE.cub` runs it (QT_QPA_PLATFORM=offscreen):
//   load_ms        the cube file read into a new cube and installed (TcsCube::LoadCubeFromFile,
//                  read directly), alone;
//   first_paint_ms a new cube and main window: the file opened as the program opens it (read on
//                  a worker thread with the progress dialog after 400 ms), the window shown,
//                  the grid's layout applied and the whole window painted;
//   over_load_ms   first_paint_ms - load_ms: what the window adds to the load;
//   direct_ms      first_paint_ms with the file read directly on the window's thread.
// Files: the demo cube (VELMORA_DEMO_CUBE, default build/demo/demo.cub, 100,000 facts) and the
// 10M-fact sales cube of the pivot benchmark (support/sales_cube.h), each when it exists; with
// VELMORA_MAKE_CUBE set, a run that finds the sales cube missing builds it and ends.

#include "grid/internalgrid.h"
#include "support/sales_cube.h"
#include "viewer/cscube.h"
#include "viewer/cscubeform.h"
#include "viewer/startup.h"
#include "viewer/uiservices.h"
#include "viewer/viewergrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace cs;

double loadMs(const QString& file) {
    TConsoleUiServices ui;
    TcsCube cube(ui);
    QElapsedTimer clock;
    clock.start();
    if (!cube.LoadCubeFromFile(file))
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

double firstPaintMs(const QString& file, bool progress) {
    QElapsedTimer clock;
    clock.start();
    TConsoleUiServices ui;
    TcsCube cube(ui);
    TfrmCube form(cube, ui);
    form.SetProgressOnLoad(progress);
    form.show();
    if (!form.OpenCubeFile(file))
        return -1;
    kv::TInternalGrid& grid = form.Grid()->InternalGrid();
    while (!grid.ActiveGrid() || grid.PendingChanges() > 0)
        QCoreApplication::processEvents();
    form.repaint();
    return clock.nsecsElapsed() / 1e6;
}

void BM_Start(benchmark::State& state, QString file) {
    if (!QFileInfo::exists(file)) {
        state.SkipWithError("no such cube file");
        return;
    }
    double load = 0, paint = 0, direct = 0;
    for (auto _ : state) {
        load = loadMs(file);
        paint = firstPaintMs(file, true);
        direct = firstPaintMs(file, false);
    }
    state.counters["load_ms"] = load;
    state.counters["first_paint_ms"] = paint;
    state.counters["over_load_ms"] = paint - load;
    state.counters["direct_ms"] = direct;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program runs.
    UseOneAllocatorArena();
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VELMORA_MAKE_CUBE") &&
        !QFileInfo::exists(kv::bench::SalesPivotCubeFile(10'000'000))) {
        kv::bench::SalesPivotCube(10'000'000);
        return 0;
    }
    const QString demo = qEnvironmentVariableIsEmpty("VELMORA_DEMO_CUBE")
                             ? QStringLiteral("build/demo/demo.cub")
                             : qEnvironmentVariable("VELMORA_DEMO_CUBE");
    benchmark::RegisterBenchmark("Start/demo-100k", BM_Start, demo)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Start/sales-10M", BM_Start,
                                 kv::bench::SalesPivotCubeFile(10'000'000))
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
