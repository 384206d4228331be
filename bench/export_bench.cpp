// links: velmora_export velmora_data
// HTML export of the fully expanded pivot over the generated sales facts, one core (run under
// taskset -c 0): rows region and product, columns year and channel, every label expanded and
// no totals, which gives 20,000 rows x 40 data columns (20 regions x 1000 products; 4 years x
// 5 channels x 2 summaries). The cube (six dimensions: region, product, customer, day, year,
// channel; summaries amount and quantity) is the pivot benchmark's cube file when that is in
// $VELMORA_BENCH_CACHE (default /tmp/velmora-bench), else built once from the generated CSV and
// kept there.
//
// Html/<facts>/<charset>/<target>: the export of the grid's structure (built before and not
//   timed) into a file through QSaveFile ("file", in the cache folder) or into a device that
//   only counts the bytes ("sink"); the structure is what the view shows and stays its own.
// HtmlFromGrid/<facts>/dense|streamed: the whole command: the structure built from the grid,
//   then the export into a file; dense: the whole structure first (BuildExportStructure),
//   streamed: a block of rows at a time (the default grid source).
//
// MB_per_s: output megabytes (2^20 bytes) per second. output_MB: size of the output.
// peak_MB: peak resident size during the step minus the resident size before it (free heap
// memory first given back and the peak reset through /proc/self/clear_refs), the largest of
// the iterations; peak_x: peak_MB over output_MB.

#include "data/csvdataset.h"
#include "engine/korvane.h"
#include "export/htmlexport.h"
#include "foundation/exceptions.h"
#include "support/process_memory.h"
#include "support/sales_files.h"
#include "view/dimensionstate.h"
#include "view/pivotexport.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace kv;
using kv::bench::StartPeak;
using kv::bench::StatusMB;

QString cubeFile(int64_t rows) {
    return bench::SalesCacheDir() + QStringLiteral("/export-sales-%1.cub").arg(rows);
}

TCustomKorvane& cube(int64_t rows) {
    static std::unique_ptr<TCustomKorvane> held;
    static int64_t built = -1;
    if (built == rows)
        return *held;
    held = std::make_unique<TCustomKorvane>();
    // The same facts and dimensions as the pivot benchmark's cube: its areas are set below.
    const QString pivotFile =
        bench::SalesCacheDir() + QStringLiteral("/pivot-sales-%1-v2.cub").arg(rows);
    const QString file = QFile::exists(pivotFile) ? pivotFile : cubeFile(rows);
    bool loaded = false;
    if (QFile::exists(file)) {
        try {
            held->LoadFromFile(file);
            loaded = held->FactTable().Count() == rows;
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s: %s; building it again\n", qPrintable(file),
                         qPrintable(e.Message()));
        }
        if (!loaded)
            held = std::make_unique<TCustomKorvane>();
    }
    if (!loaded) {
        TCsvDataSet csv;
        csv.SetFileName(bench::SalesCsvFile(rows));
        csv.SetSchema({{"Region", ftWideString},
                       {"City", ftWideString},
                       {"ProductGroup", ftWideString},
                       {"Product", ftWideString},
                       {"Customer", ftInteger},
                       {"Day", ftDate},
                       {"Year", ftInteger},
                       {"Channel", ftWideString},
                       {"Amount", ftFloat},
                       {"Quantity", ftInteger}});
        held->SetDataSet(&csv);
        held->BuildDimensionMap();
        held->DefineFieldAsDimension("Region", dgRow);
        held->DefineFieldAsDimension("Product", dgRow);
        held->DefineFieldAsDimension("Customer", dgPage);
        held->DefineFieldAsDimension("Day", dgPage);
        held->DefineFieldAsDimension("Year", dgCol);
        held->DefineFieldAsDimension("Channel", dgCol);
        held->DefineFieldAsSummary("Amount");
        held->DefineFieldAsSummary("Quantity");
        held->SetActive(true);
        held->UnsetDataSet(true);
        QDir().mkpath(bench::SalesCacheDir());
        held->SaveToFile(cubeFile(rows));
    }
    built = rows;
    return *held;
}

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

TGridInfo& expandedGrid(int64_t rows) {
    static std::unique_ptr<TGridInfo> grid;
    static int64_t built = -1;
    if (built == rows)
        return *grid;
    grid.reset();
    TCustomKorvane& c = cube(rows);
    grid = std::make_unique<TGridInfo>();
    grid->SetCube(&c);
    auto id = [&](const char* field) {
        TDimensionState* s = grid->DimensionStates().FindFieldName(field);
        return s ? s->DimID() : -1;
    };
    grid->BeginChange();
    grid->SetAreas({id("Region"), id("Product")}, {id("Year"), id("Channel")},
                   {id("Customer"), id("Day")});
    grid->DimensionStates().BeginUpdate();
    for (int i = 0; i < grid->DimensionStates().Count(); ++i)
        grid->DimensionStates()[i].SetTotalAppearance(taInvisible);
    grid->DimensionStates().EndUpdate();
    grid->EndChange(gePivot);
    grid->BeginChange();
    expandAll(*grid, grid->RowLabelNodes());
    expandAll(*grid, grid->ColLabelNodes());
    grid->EndChange(geToggleDimValue);
    built = rows;
    return *grid;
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

void counters(benchmark::State& state, TGridInfo& grid, double bytes, double peak) {
    const double mb = bytes / (1 << 20);
    state.counters["output_MB"] = mb;
    state.counters["MB_per_s"] =
        benchmark::Counter(mb, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peak;
    state.counters["peak_x"] = peak / mb;
    state.counters["rows"] = double(grid.VisibleRowNodes().size());
    state.counters["cols"] = double(grid.VisibleColSubLevelNodes().size());
}

void BM_Html(benchmark::State& state, int64_t rows, TUnicodeCharSet set, bool toFile) {
    TGridInfo& grid = expandedGrid(rows);
    const std::shared_ptr<const TGridExportStructure> s(grid.BuildExportStructure());
    TDefaultExportGridSource source(s);
    TKorvaneGridExportToHTML e;
    e.SetGrid(&source);
    e.ExportOptions().CharacterSet = set;
    const QString file = bench::SalesCacheDir() + QStringLiteral("/export.html");
    double bytes = 0;
    double peak = 0;
    for (auto _ : state) {
        const double before = StartPeak();
        if (toFile) {
            if (e.ExportToFile(file) != TExportResult::Written)
                state.SkipWithError("nothing written");
            bytes = double(QFileInfo(file).size());
        } else {
            TSink sink;
            if (e.ExportToStream(sink) != TExportResult::Written)
                state.SkipWithError("nothing written");
            bytes = double(sink.Written);
        }
        // The first run allocates afresh; later ones may reuse pages the heap kept.
        peak = std::max(peak, StatusMB("VmHWM:") - before);
    }
    QFile::remove(file);
    counters(state, grid, bytes, peak);
}

// Builds the dense structure for every export, as the default source did.
class TDenseGridSource : public TDefaultExportGridSource {
public:
    explicit TDenseGridSource(TGridInfo* grid) : TDefaultExportGridSource(grid) {}
    std::shared_ptr<const TGridExportStructure> ExportStructure() override {
        return std::shared_ptr<const TGridExportStructure>(GridInfo()->BuildExportStructure());
    }
};

void BM_HtmlFromGrid(benchmark::State& state, int64_t rows, bool streamed) {
    TGridInfo& grid = expandedGrid(rows);
    TDefaultExportGridSource streamedSource(&grid);
    TDenseGridSource denseSource(&grid);
    TKorvaneGridExportToHTML e;
    e.SetGrid(streamed ? static_cast<TExportGridSource*>(&streamedSource) : &denseSource);
    e.ExportOptions().CharacterSet = csUTF_8;
    const QString file = bench::SalesCacheDir() + QStringLiteral("/export.html");
    double bytes = 0;
    double peak = 0;
    for (auto _ : state) {
        const double before = StartPeak();
        if (e.ExportToFile(file) != TExportResult::Written)
            state.SkipWithError("nothing written");
        // The first run allocates afresh; later ones may reuse pages the heap kept.
        peak = std::max(peak, StatusMB("VmHWM:") - before);
        bytes = double(QFileInfo(file).size());
    }
    QFile::remove(file);
    counters(state, grid, bytes, peak);
}

void registerAll() {
    for (int64_t rows : {int64_t(1000000), int64_t(10000000)}) {
        const std::string n = std::to_string(rows);
        for (const auto& [set, name] : {std::pair{csUTF_8, "utf8"}, {csWindows, "cp1251"}})
            for (bool toFile : {true, false})
                benchmark::RegisterBenchmark(
                    ("Html/" + n + "/" + name + (toFile ? "/file" : "/sink")).c_str(), BM_Html,
                    rows, set, toFile)
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        for (const bool streamed : {false, true})
            benchmark::RegisterBenchmark(
                ("HtmlFromGrid/" + n + (streamed ? "/streamed" : "/dense")).c_str(),
                BM_HtmlFromGrid, rows, streamed)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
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
