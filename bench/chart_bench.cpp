// links: velmora_chart
// The pivot chart over the generated sales facts, one core (run under taskset -c 0), offscreen:
// rows product (1,000 members), columns region (20), amount's sum shown, year in the filter
// area; the chart is the viewer's (its start values and settings control: bars, 3-D, legend,
// no marks) with the products as categories: 1,000 categories x 20 series. The cube is built
// once from the generator and kept as a cube file in $VELMORA_BENCH_CACHE (default
// /tmp/velmora-bench), then loaded.
//
// Repivot: one re-pivot of the view (rows and columns swapped: the view's own change, timed
//          apart as view_ms), then the chart's rebuild that follows it (the chart's category
//          axis swapped with them, so that it keeps 1,000 categories x 20 series): the values
//          read from the grid, sorted, marked, coloured and handed to Qt Charts, laid out.
//          The reported time is the chart's rebuild alone.
// Filter:  one year of the filter area hidden or shown again: the view's change (view_ms) and
//          the aggregation of the new cells, forced by reading one cell (cells_ms), timed apart;
//          then the chart's rebuild that follows (the reported time).
// Rebuild: the chart rebuilt again on the same layout (the grid's cells already computed).
// Paint:   one picture of the rebuilt chart, 1200 x 700, drawn into an image.
// categories / series: of the chart as drawn; after each step the drawn chart is checked
// against the grid (not timed).

#include "chart/chartcontrol.h"
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "foundation/dataset.h"
#include "foundation/exceptions.h"
#include "support/sales_files.h"
#include "support/sales_generator.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace kv;
using kv::bench::TSalesGenerator;
using kv::bench::TSalesRow;

// The generated rows as a data set of four fields, made on the fly.
class TChartSalesDataSet : public TDataSet {
public:
    explicit TChartSalesDataSet(int64_t rows) : FRows(rows) {
        for (int r = 0; r < TSalesGenerator::kRegions; ++r)
            FRegions.push_back(TSalesGenerator::RegionName(r));
        for (int p = 0; p < TSalesGenerator::kProducts; ++p)
            FProducts.push_back(TSalesGenerator::ProductName(p));
    }
    ~TChartSalesDataSet() override { Close(); }

protected:
    enum : int { fRegion, fProduct, fYear, fAmount };
    void InternalInitFieldDefs(TFieldDefs& defs) override {
        defs.Clear();
        defs.Add("Region", ftWideString, 40);
        defs.Add("Product", ftWideString, 40);
        defs.Add("Year", ftInteger);
        defs.Add("Amount", ftFloat);
    }
    void InternalOpen() override { FIndex = -1; }
    void InternalClose() override {}
    void InternalRewind() override { FIndex = -1; }
    bool InternalNext() override {
        if (FIndex + 1 >= FRows)
            return false;
        FRow = FGen.Row(++FIndex);
        return true;
    }
    int64_t InternalRecordCount() override { return FRows; }
    bool FieldIsNull(int) const override { return false; }
    QVariant FieldValue(int fieldNo) const override {
        switch (fieldNo) {
        case fRegion:
        case fProduct:
            return FieldString(fieldNo);
        case fYear:
            return qlonglong(FRow.Year);
        default:
            return FRow.Amount;
        }
    }
    QString FieldString(int fieldNo) const override {
        return fieldNo == fRegion    ? FRegions[size_t(FRow.Region)]
               : fieldNo == fProduct ? FProducts[size_t(FRow.Product)]
                                     : FieldValue(fieldNo).toString();
    }
    int64_t FieldInteger(int fieldNo) const override { return fieldNo == fYear ? FRow.Year : 0; }
    double FieldFloat(int fieldNo) const override {
        return fieldNo == fAmount ? FRow.Amount : double(FieldInteger(fieldNo));
    }
    // Every value is a function of one number of the row: its bytes stand for it.
    bool FieldBytes(int fieldNo, TFieldBytes& bytes) const override {
        const void* p = fieldNo == fRegion    ? static_cast<const void*>(&FRow.Region)
                        : fieldNo == fProduct ? static_cast<const void*>(&FRow.Product)
                        : fieldNo == fYear    ? static_cast<const void*>(&FRow.Year)
                                              : static_cast<const void*>(&FRow.Amount);
        bytes.Data = static_cast<const char*>(p);
        bytes.Size = fieldNo == fAmount ? sizeof(double) : sizeof(int);
        return true;
    }

private:
    const TSalesGenerator FGen;
    int64_t FRows;
    int64_t FIndex = -1;
    TSalesRow FRow{};
    std::vector<QString> FRegions, FProducts;
};

TCustomKorvane& cube(int64_t rows) {
    static std::unique_ptr<TCustomKorvane> held;
    static int64_t built = -1;
    if (built == rows)
        return *held;
    held = std::make_unique<TCustomKorvane>();
    const QString file = bench::SalesCacheDir() + QStringLiteral("/chart-sales-%1.cub").arg(rows);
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
        TChartSalesDataSet source(rows);
        held->SetDataSet(&source);
        held->BuildDimensionMap();
        held->DefineFieldAsDimension("Product", dgRow);
        held->DefineFieldAsDimension("Region", dgCol);
        held->DefineFieldAsDimension("Year", dgPage);
        held->DefineFieldAsSummary("Amount");
        held->SetActive(true);
        held->UnsetDataSet(true);
        QDir().mkpath(bench::SalesCacheDir());
        held->SaveToFile(file);
    }
    built = rows;
    return *held;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The viewer's chart over Grid.
struct TChartSetup {
    explicit TChartSetup(TGridInfo& grid) : Control(&Chart) {
        Chart.resize(1200, 700);
        ApplyViewerChartDefaults(Chart);
        Chart.SetAnimatedZoom(false);
        Chart.SetKorvaneGrid(&grid);
        Control.UpdateAllProperties();
    }
    ~TChartSetup() { Chart.SetKorvaneGrid(nullptr); }
    TKorvaneChart Chart;
    TcsChartControl Control;
};

int dimID(TGridInfo& grid, const char* field) {
    return grid.DimensionStates().FindFieldName(QString::fromLatin1(field))->DimID();
}

// The chart shows 1,000 products x 20 regions with the grid's values.
bool checked(TGridInfo& grid, TKorvaneChart& chart) {
    if (chart.Categories().size() != TSalesGenerator::kProducts ||
        chart.SeriesCount() != TSalesGenerator::kRegions)
        return false;
    // Spot checks: the first and the last category of the first and the last series.
    for (int s : {0, chart.SeriesCount() - 1})
        for (int i : {0, int(chart.Categories().size()) - 1}) {
            const int d = chart.DrawnData()[size_t(s)];
            const int position = chart.DrawnCategories()[size_t(i)];
            const TkvChartDataSeries& series = chart.Data()[size_t(d)];
            const TLabelNode* category = nullptr;
            for (const TkvXLabel& l : chart.XLabels())
                if (l.Position == position)
                    category = l.Node;
            const bool rows = chart.UseDimension() == kvcRows;
            double v = 0;
            grid.GetDataAsDouble(rows ? category : series.Node, rows ? series.Node : category, 0,
                                 stSum, sstValue, v);
            if (chart.Series(s).Points()[size_t(i)].Value != v)
                return false;
        }
    return true;
}

void counters(benchmark::State& state, TKorvaneChart& chart) {
    state.counters["categories"] = double(chart.Categories().size());
    state.counters["series"] = double(chart.SeriesCount());
}

void BM_Repivot(benchmark::State& state, int64_t rows) {
    TGridInfo grid;
    grid.SetCube(&cube(rows));
    TChartSetup setup(grid);
    // Categories are the rows: products.
    setup.Control.SetUseDimension(kvcRows);
    double viewSeconds = 0;
    int64_t changes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        grid.SwapDims(dimID(grid, "Product"), dimID(grid, "Region"));
        viewSeconds += seconds(start);
        ++changes;
        // The queued rebuild, run with the category axis following the products.
        start = Clock::now();
        setup.Chart.SetUseDimension(setup.Chart.UseDimension() == kvcRows ? kvcColumns : kvcRows);
        state.SetIterationTime(seconds(start));
        if (!checked(grid, setup.Chart))
            state.SkipWithError("the chart does not show the grid");
    }
    counters(state, setup.Chart);
    state.counters["view_ms"] = 1000 * viewSeconds / double(std::max<int64_t>(1, changes));
}

void BM_Filter(benchmark::State& state, int64_t rows) {
    TGridInfo grid;
    grid.SetCube(&cube(rows));
    TChartSetup setup(grid);
    setup.Control.SetUseDimension(kvcRows);
    TDimensionState& year = *grid.DimensionStates().FindFieldName(QStringLiteral("Year"));
    double viewSeconds = 0, cellSeconds = 0;
    int64_t changes = 0;
    bool hidden = false;
    for (auto _ : state) {
        auto start = Clock::now();
        hidden = !hidden;
        year.SetVisible(0, !hidden);
        viewSeconds += seconds(start);
        start = Clock::now();
        double v = 0;
        grid.GetDataAsDouble(0, 0, v);
        cellSeconds += seconds(start);
        ++changes;
        start = Clock::now();
        setup.Chart.Update();
        state.SetIterationTime(seconds(start));
        if (!checked(grid, setup.Chart))
            state.SkipWithError("the chart does not show the grid");
    }
    counters(state, setup.Chart);
    state.counters["view_ms"] = 1000 * viewSeconds / double(std::max<int64_t>(1, changes));
    state.counters["cells_ms"] = 1000 * cellSeconds / double(std::max<int64_t>(1, changes));
}

void BM_Rebuild(benchmark::State& state, int64_t rows) {
    TGridInfo grid;
    grid.SetCube(&cube(rows));
    TChartSetup setup(grid);
    setup.Control.SetUseDimension(kvcRows);
    for (auto _ : state) {
        const auto start = Clock::now();
        setup.Chart.Update();
        state.SetIterationTime(seconds(start));
    }
    if (!checked(grid, setup.Chart))
        state.SkipWithError("the chart does not show the grid");
    counters(state, setup.Chart);
}

void BM_Paint(benchmark::State& state, int64_t rows) {
    TGridInfo grid;
    grid.SetCube(&cube(rows));
    TChartSetup setup(grid);
    setup.Control.SetUseDimension(kvcRows);
    int64_t ink = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QImage image = setup.Chart.ToImage(QSize(1200, 700));
        state.SetIterationTime(seconds(start));
        ink = image.isNull() ? 0 : 1;
    }
    if (!ink)
        state.SkipWithError("no picture");
    counters(state, setup.Chart);
}

void registerAll() {
    for (int64_t rows : {int64_t(1000000), int64_t(10000000)}) {
        const std::string n = std::to_string(rows);
        benchmark::RegisterBenchmark(("Repivot/" + n).c_str(), BM_Repivot, rows)
            ->Iterations(6)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("Filter/" + n).c_str(), BM_Filter, rows)
            ->Iterations(6)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("Rebuild/" + n).c_str(), BM_Rebuild, rows)
            ->Iterations(6)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("Paint/" + n).c_str(), BM_Paint, rows)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
