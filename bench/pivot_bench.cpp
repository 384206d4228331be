// links: velmora_export
// The pivot layout over the generated sales facts, one core (run under taskset -c 0): rows
// region and product, columns year, every label expanded (20 regions into their 1000 products).
// The cube has the six dimensions of the aggregation benchmark (region 20 members, product
// 1000, customer 50,000, day 1461, year 4, channel 5) and two summaries (amount, quantity);
// customer, day and channel are page dimensions. It is built once from the generator and kept
// as a cube file in $VELMORA_BENCH_CACHE (default /tmp/velmora-bench), then loaded.
//
// LinkExpand: from an unlinked grid: link, lay out, expand every label (the aggregation is
//             computed inside: the label test reads a total of every label).
// LabelTrees: BuildLabelTrees on the expanded grid (remember, rebuild, re-expand, re-sort,
//             refresh), the aggregation already computed.
// Export:     BuildExportStructure of the expanded grid.
// ExportCsv/<facts>/dense|streamed: the CSV of the expanded grid into a device that only
//             counts the bytes, from the dense structure (BuildExportStructure, the whole grid
//             at once) or the streamed one (BuildStreamedExportStructure, a block of rows at a
//             time); the structure is built inside the step. Both write the same bytes.
// CalcExport: BuildExportStructure of the expanded grid showing only a calculated summary over
//             the two others (20,021 rows x 5 columns = 100,105 data cells); afterwards every
//             data cell is checked against the formula applied to the plain summaries' cells.
// SortClick:  a header click on the first data column (the three-click cycle: ascending,
//             descending, none) with the re-sort it triggers; worst_ms is the slowest click.
//             After each click the rows are checked against the column (not timed).
// PIVOT_TIMES=1 writes the steps of each layout (link, areas, expand, end of the change).
//
// rows / cols: visible data rows and data columns of the expanded grid.
// peak_MB: peak resident size during the step minus the resident size before it (free heap
// memory is first given back and the peak reset through /proc/self/clear_refs).

#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "export/exportsource.h"
#include "export/textexport.h"
#include "foundation/dataset.h"
#include "foundation/exceptions.h"
#include "support/process_memory.h"
#include "support/sales_cube.h"
#include "support/sales_files.h"
#include "support/sales_generator.h"
#include "view/dimensionstate.h"
#include "view/pivotexport.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIODevice>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kv;
using kv::bench::StartPeak;
using kv::bench::StatusMB;
using kv::bench::TSalesGenerator;
using kv::bench::TSalesRow;

using kv::bench::SalesPivotCube;

int dimID(const TGridInfo& grid, const char* field) {
    TDimensionState* state = grid.DimensionStates().FindFieldName(field);
    return state ? state->DimID() : -1;
}

// Every label with a button opened, to the full depth (children are opened as they appear).
int expandAll(TGridInfo& grid, const TLabelNodes& list) {
    int opened = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TLabelNode* node = list[i];
        if (node->HierButton() && !node->Expanded())
            opened += grid.ExpandHier(node);
        else if (node->ValueButton() && !node->Expanded())
            opened += grid.ExpandValue(node);
        if (node->ChildNodes())
            opened += expandAll(grid, *node->ChildNodes());
    }
    return opened;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point& t) {
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return ms;
}

// With PIVOT_TIMES set, the steps' times go to stderr.
void layOut(TGridInfo& grid, TCustomKorvane& c) {
    auto t = Clock::now();
    grid.SetCube(&c);
    const double link = msSince(t);
    grid.BeginChange();
    grid.SetAreas({dimID(grid, "Region"), dimID(grid, "Product")}, {dimID(grid, "Year")},
                  {dimID(grid, "Customer"), dimID(grid, "Day"), dimID(grid, "Channel")});
    const double areas = msSince(t);
    expandAll(grid, grid.RowLabelNodes());
    expandAll(grid, grid.ColLabelNodes());
    const double expand = msSince(t);
    grid.EndChange(geToggleDimValue);
    const double end = msSince(t);
    if (std::getenv("PIVOT_TIMES"))
        std::fprintf(stderr, "link %.1f areas %.1f expand %.1f end %.1f ms\n", link, areas, expand,
                     end);
}

// The expanded grid of the last size asked for.
TGridInfo& expandedGrid(int64_t rows) {
    static std::unique_ptr<TGridInfo> grid;
    static int64_t built = -1;
    if (built != rows) {
        grid.reset();
        TCustomKorvane& c = SalesPivotCube(rows);
        grid = std::make_unique<TGridInfo>();
        layOut(*grid, c);
        built = rows;
    }
    return *grid;
}

void counters(benchmark::State& state, TGridInfo& grid, double before) {
    state.counters["peak_MB"] = StatusMB("VmHWM:") - before;
    state.counters["rows"] = double(grid.VisibleRowNodes().size());
    state.counters["cols"] = double(grid.VisibleColSubLevelNodes().size());
}

void BM_LinkExpand(benchmark::State& state, int64_t rows) {
    TCustomKorvane& c = SalesPivotCube(rows);
    double before = 0;
    std::unique_ptr<TGridInfo> grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid.reset();
        grid = std::make_unique<TGridInfo>();
        before = StartPeak();
        state.ResumeTiming();
        layOut(*grid, c);
    }
    counters(state, *grid, before);
}

void BM_LabelTrees(benchmark::State& state, int64_t rows) {
    TGridInfo& grid = expandedGrid(rows);
    double before = 0;
    for (auto _ : state) {
        before = StartPeak();
        grid.BuildLabelTrees();
    }
    counters(state, grid, before);
}

void BM_Export(benchmark::State& state, int64_t rows) {
    TGridInfo& grid = expandedGrid(rows);
    double before = 0;
    int64_t cells = 0;
    for (auto _ : state) {
        before = StartPeak();
        auto s = grid.BuildExportStructure();
        cells = int64_t(s->Width()) * s->Height();
    }
    counters(state, grid, before);
    state.counters["cells"] = double(cells);
}

// Takes every byte and keeps none.
class TSink : public QIODevice {
public:
    TSink() { open(QIODevice::WriteOnly); }
    qint64 Written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        Written += size;
        return size;
    }
};

void BM_ExportCsv(benchmark::State& state, int64_t rows, bool streamed) {
    TGridInfo& grid = expandedGrid(rows);
    double before = 0;
    double peak = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        before = StartPeak();
        const std::shared_ptr<const TGridExportStructure> s(
            streamed ? BuildStreamedExportStructure(grid) : grid.BuildExportStructure());
        TDefaultExportGridSource source(s);
        TKorvaneGridExportToCSV e;
        e.SetGrid(&source);
        TSink sink;
        if (e.ExportToStream(sink) != TExportResult::Written)
            state.SkipWithError("nothing written");
        bytes = sink.Written;
        peak = std::max(peak, StatusMB("VmHWM:") - before);
    }
    counters(state, grid, before);
    state.counters["peak_MB"] = peak;
    state.counters["output_MB"] = double(bytes) / (1 << 20);
}

// The expanded grid showing only the calculated "Price" = "Amount" / "Quantity".
TGridInfo& calcGrid(int64_t rows) {
    static std::unique_ptr<TGridInfo> grid;
    static int64_t built = -1;
    if (built != rows) {
        grid.reset();
        TCustomKorvane& c = SalesPivotCube(rows);
        grid = std::make_unique<TGridInfo>();
        layOut(*grid, c);
        TSummarySettings& settings = grid->SummarySettings();
        settings.AddSummary(QStringLiteral("Price"), QStringLiteral("\"Amount\" / \"Quantity\""));
        settings.FindDisplayName(QStringLiteral("Amount"))->SetVisible(false);
        settings.FindDisplayName(QStringLiteral("Quantity"))->SetVisible(false);
        built = rows;
    }
    return *grid;
}

// Every data cell of the structure equals Amount / Quantity of its own cell.
bool calcCellsMatch(TGridInfo& grid, const TGridExportStructure& s, int64_t& dataCells) {
    TSummarySettings& settings = grid.SummarySettings();
    const TSummaryInfo* amount = settings.FindDisplayName(QStringLiteral("Amount"));
    const TSummaryInfo* quantity = settings.FindDisplayName(QStringLiteral("Quantity"));
    dataCells = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            const TExportNode& n = s.GetItem(x, y);
            if (n.NodeType != enData)
                continue;
            ++dataCells;
            const std::vector<int32_t> index =
                grid.RowColNodes2SumIndex(n.RowLabelNode, n.ColLabelNode);
            // A missing value counts as 0; a division by zero leaves the cell empty.
            double a = 0, q = 0;
            amount->GetAggregate(index, stSum, a);
            quantity->GetAggregate(index, stSum, q);
            const bool expected = q != 0;
            if (n.Empty == expected || (expected && n.Data != a / q))
                return false;
        }
    return true;
}

void BM_CalcExport(benchmark::State& state, int64_t rows) {
    TGridInfo& grid = calcGrid(rows);
    double before = 0;
    std::unique_ptr<TGridExportStructure> s;
    for (auto _ : state) {
        state.PauseTiming();
        s.reset();
        before = StartPeak();
        state.ResumeTiming();
        s = grid.BuildExportStructure();
    }
    counters(state, grid, before);
    int64_t dataCells = 0;
    if (!s || !calcCellsMatch(grid, *s, dataCells))
        state.SkipWithError("a calculated cell differs from its formula");
    state.counters["data_cells"] = double(dataCells);
}

// Whether the member rows of every sibling list follow the values of data column 0 (Direction
// 1 ascending, -1 descending); totals and empty cells are left out.
bool rowsSorted(TGridInfo& grid, int direction) {
    const TLabelNode* parent = nullptr;
    bool have = false;
    double last = 0;
    for (int r = 0; r < grid.nVisibleDataRows(); ++r) {
        const TLabelNode* row = grid.Row2LabelNode(r);
        double value = 0;
        if (!row || row->IsSubTotal() || row->Expanded() || !grid.GetDataAsDouble(r, 0, value))
            continue;
        if (row->Parent() != parent) {
            parent = row->Parent();
            have = false;
        }
        if (have && (value - last) * direction < 0)
            return false;
        last = value;
        have = true;
    }
    return true;
}

void BM_SortClick(benchmark::State& state, int64_t rows) {
    TGridInfo& grid = expandedGrid(rows);
    double before = StartPeak();
    double worst = 0;
    int click = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        grid.SetSortedColumn(0);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        worst = std::max(worst, s);
        state.SetIterationTime(s);
        // The cycle: ascending, descending, none.
        const int direction = click % 3 == 0 ? 1 : click % 3 == 1 ? -1 : 0;
        if (direction != 0 && !rowsSorted(grid, direction))
            state.SkipWithError("the rows do not follow the sorted column");
        ++click;
    }
    counters(state, grid, before);
    state.counters["worst_ms"] = worst * 1000;
}

void registerAll() {
    for (int64_t rows : {int64_t(1000000), int64_t(10000000)}) {
        const std::string n = std::to_string(rows);
        benchmark::RegisterBenchmark(("LinkExpand/" + n).c_str(), BM_LinkExpand, rows)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("LabelTrees/" + n).c_str(), BM_LabelTrees, rows)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Export/" + n).c_str(), BM_Export, rows)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const bool streamed : {false, true})
            benchmark::RegisterBenchmark(
                ("ExportCsv/" + n + (streamed ? "/streamed" : "/dense")).c_str(), BM_ExportCsv,
                rows, streamed)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark(("CalcExport/" + n).c_str(), BM_CalcExport, rows)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("SortClick/" + n).c_str(), BM_SortClick, rows)
            ->Iterations(6)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
