// links: velmora_grid
// The pivot cell grid painting a 1280 x 800 viewport into a QImage, one core (run under
// taskset -c 0, QT_QPA_PLATFORM=offscreen): the sales cube of the pivot benchmark (support/
// sales_cube.h) with rows region and product and columns year, every label expanded (20,020
// rows), and for both summaries the sum, count, average and maximum shown (5 year labels x 2
// summaries x 4 functions = 40 data columns).
//
// Every step reports the grid's painting (paint_ms) apart from the view's own work:
//   view_ms        the TGridInfo's change (drill, sort) before the grid is told;
//   first_read_ms  the view computing its value matrices, which the first read of a cell after
//                  a layout change triggers (taken before the paint by reading one cell per
//                  data column, so that paint_ms is the grid's own time);
//   apply_ms       the grid handling the queued grid event (counts, fixed counts, extents).
// Steps:
//   FirstPaint  a new grid bound to the expanded view: apply, first read, paint.
//   ScrollPage  Page Down through the rows (wrapping at the end), one paint per page.
//   ScrollEnd   the last page and the first page in turn: the same work at either end.
//   Expand      one region collapsed, then expanded again (the measured step), the current
//               cell on a row far below it.
//   SortClick   a header click on the first data column (ascending, descending, none).

#include "engine/summarysettings.h"
#include "grid/internalgrid.h"
#include "support/process_memory.h"
#include "support/sales_cube.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QApplication>
#include <QImage>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int dimID(const TGridInfo& grid, const char* field) {
    TDimensionState* state = grid.DimensionStates().FindFieldName(field);
    return state ? state->DimID() : -1;
}

void expandAll(TGridInfo& grid, const TLabelNodes& list) {
    for (int i = 0; i < list.Count(); ++i) {
        TLabelNode* node = list[i];
        if (node->HierButton() && !node->Expanded())
            grid.ExpandHier(node);
        else if (node->ValueButton() && !node->Expanded())
            grid.ExpandValue(node);
        if (node->ChildNodes())
            expandAll(grid, *node->ChildNodes());
    }
}

TGridInfo& expandedGrid(int64_t rows) {
    static std::unique_ptr<TGridInfo> grid;
    static int64_t built = -1;
    if (built == rows)
        return *grid;
    grid.reset();
    TCustomKorvane& c = bench::SalesPivotCube(rows);
    grid = std::make_unique<TGridInfo>();
    grid->SetCube(&c);
    grid->BeginChange();
    grid->SetAreas({dimID(*grid, "Region"), dimID(*grid, "Product")}, {dimID(*grid, "Year")},
                   {dimID(*grid, "Customer"), dimID(*grid, "Day"), dimID(*grid, "Channel")});
    TSummarySettings& settings = grid->SummarySettings();
    settings.BeginUpdate();
    for (int s = 0; s < settings.Count(); ++s)
        for (TFunction f : {stSum, stCount, stAverage, stMax})
            settings[s].GetFunctions(f).SetVisible(true);
    settings.EndUpdate();
    expandAll(*grid, grid->RowLabelNodes());
    expandAll(*grid, grid->ColLabelNodes());
    grid->EndChange(geToggleDimValue);
    built = rows;
    return *grid;
}

struct TPainted {
    explicit TPainted(TGridInfo& info) : Grid(std::make_unique<TInternalGrid>(nullptr, info)) {
        // Never shown: nothing paints but the measured renders, and the posted events are only
        // the grid's own.
        Grid->SetBorderStyle(bsNone);
        Grid->resize(1280, 800);
        QResizeEvent resize(Grid->size(), QSize());
        QApplication::sendEvent(Grid.get(), &resize);
        QCoreApplication::sendPostedEvents();
        Image = QImage(Grid->viewport()->size(), QImage::Format_RGB32);
    }
    double Apply() {
        const auto t = Clock::now();
        QCoreApplication::sendPostedEvents();
        return msSince(t);
    }
    // One cell of every data column read: the view computes what the first read after a
    // layout change needs.
    double FirstRead() {
        const auto t = Clock::now();
        const int cols = int(Grid->GridInfo().VisibleColSubLevelNodes().size());
        double v = 0;
        for (int c = 0; c < cols; ++c)
            Grid->GetDataAsDouble(Grid->TopRow() - Grid->FixedRows(), c, v);
        return msSince(t);
    }
    double Paint() {
        const auto t = Clock::now();
        Grid->viewport()->render(&Image);
        return msSince(t);
    }
    std::unique_ptr<TInternalGrid> Grid;
    QImage Image;
};

struct TTimes {
    double View = 0, Apply = 0, FirstRead = 0, Paint = 0, WorstPaint = 0;
    int N = 0;
    void Add(double view, double apply, double firstRead, double paint) {
        View += view;
        Apply += apply;
        FirstRead += firstRead;
        Paint += paint;
        WorstPaint = std::max(WorstPaint, paint);
        ++N;
    }
    void Report(benchmark::State& state, const TGridInfo& info) const {
        const double n = std::max(N, 1);
        state.counters["view_ms"] = View / n;
        state.counters["apply_ms"] = Apply / n;
        state.counters["first_read_ms"] = FirstRead / n;
        state.counters["paint_ms"] = Paint / n;
        state.counters["worst_paint_ms"] = WorstPaint;
        state.counters["rows"] = double(info.VisibleRowNodes().size());
        state.counters["cols"] = double(info.VisibleColSubLevelNodes().size());
    }
};

void BM_FirstPaint(benchmark::State& state, int64_t rows) {
    TGridInfo& info = expandedGrid(rows);
    TTimes times;
    for (auto _ : state) {
        // The view's value matrices dropped, as after the change that a new binding follows.
        info.GridSummaryArray().Rebuild();
        const auto t = Clock::now();
        TPainted p(info);
        const double apply = msSince(t);
        const double firstRead = p.FirstRead();
        const double paint = p.Paint();
        if (p.Image.pixelColor(p.Image.width() / 2, p.Image.height() / 2) != p.Grid->DataColor())
            state.SkipWithError("the data cells were not painted");
        times.Add(0, apply, firstRead, paint);
        state.SetIterationTime((apply + firstRead + paint) / 1000);
    }
    times.Report(state, info);
}

void BM_ScrollPage(benchmark::State& state, int64_t rows) {
    TGridInfo& info = expandedGrid(rows);
    TPainted p(info);
    p.FirstRead();
    p.Paint();
    TTimes times;
    for (auto _ : state) {
        const auto t = Clock::now();
        const int page =
            p.Grid->viewport()->height() / (p.Grid->DefaultRowHeight() + p.Grid->GridLineWidth()) -
            p.Grid->FixedRows();
        const int next = p.Grid->TopRow() + page;
        p.Grid->SetTopRow(next < p.Grid->RowCount() - page ? next : p.Grid->FixedRows());
        const double scroll = msSince(t);
        const double paint = p.Paint();
        times.Add(0, scroll, 0, paint);
        state.SetIterationTime((scroll + paint) / 1000);
    }
    times.Report(state, info);
}

void BM_ScrollEnd(benchmark::State& state, int64_t rows) {
    TGridInfo& info = expandedGrid(rows);
    TPainted p(info);
    p.FirstRead();
    p.Paint();
    TTimes times;
    bool end = false;
    for (auto _ : state) {
        end = !end;
        p.Grid->SetTopRow(end ? p.Grid->RowCount() - 1 : p.Grid->FixedRows());
        const double paint = p.Paint();
        times.Add(0, 0, 0, paint);
        state.SetIterationTime(paint / 1000);
    }
    times.Report(state, info);
}

void BM_Expand(benchmark::State& state, int64_t rows) {
    TGridInfo& info = expandedGrid(rows);
    TPainted p(info);
    p.FirstRead();
    p.Paint();
    TTimes times;
    const size_t expandedRows = info.VisibleRowNodes().size();
    for (auto _ : state) {
        state.PauseTiming();
        TLabelNode* region = info.RowLabelNodes()[3];
        info.DrillUp(region);
        p.Apply();
        p.Grid->SetRow(p.Grid->RowCount() - 2);
        state.ResumeTiming();
        auto t = Clock::now();
        info.DrillDown(info.RowLabelNodes()[3], false);
        const double view = msSince(t);
        const double apply = p.Apply();
        const double firstRead = p.FirstRead();
        const double paint = p.Paint();
        times.Add(view, apply, firstRead, paint);
        state.SetIterationTime((view + apply + firstRead + paint) / 1000);
    }
    if (info.VisibleRowNodes().size() != expandedRows)
        state.SkipWithError("the region did not expand again");
    times.Report(state, info);
}

void BM_SortClick(benchmark::State& state, int64_t rows) {
    TGridInfo& info = expandedGrid(rows);
    TPainted p(info);
    p.FirstRead();
    p.Paint();
    TTimes times;
    for (auto _ : state) {
        auto t = Clock::now();
        info.SetSortedColumn(info.VisibleColSubLevelNodes()[0]);
        const double view = msSince(t);
        const double apply = p.Apply();
        const double firstRead = p.FirstRead();
        const double paint = p.Paint();
        times.Add(view, apply, firstRead, paint);
        state.SetIterationTime((view + apply + firstRead + paint) / 1000);
    }
    times.Report(state, info);
}

void registerAll() {
    for (int64_t rows : {int64_t(1000000), int64_t(10000000)}) {
        const std::string n = std::to_string(rows);
        auto add = [&](const char* name, void (*fn)(benchmark::State&, int64_t), int iterations) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + n).c_str(), fn, rows)
                ->Iterations(iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        };
        add("FirstPaint", BM_FirstPaint, 3);
        add("ScrollPage", BM_ScrollPage, 50);
        add("ScrollEnd", BM_ScrollEnd, 20);
        add("Expand", BM_Expand, 4);
        add("SortClick", BM_SortClick, 6);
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
