// links: velmora_data
// Reading the generated sales table from CSV and from SQLite, touching every field of every row
// through the typed getters: rows per second and memory. The files are generated on first use
// into $VELMORA_BENCH_CACHE (default /tmp/velmora-bench) and kept for later runs.
//
// Memory: rss_peak_MB is the largest resident size seen while reading (sampled every 64K rows),
// rss_growth_MB that peak minus the resident size before opening; maxrss_MB is the process's
// peak so far (getrusage), which includes everything that ran before.

#include "data/csvdataset.h"
#include "data/sqldataset.h"
#include "support/sales_files.h"
#include "support/sales_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

using namespace kv;
using kv::bench::SalesCacheDir;
using kv::bench::SalesCsvFile;
using kv::bench::SalesSqliteFile;
using kv::bench::TSalesGenerator;
using kv::bench::TSalesRow;

double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double maxResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Opens Ds and reads every field of every row with the getter of its type; with TextBytes the
// text fields through their bytes instead (TField::ValueBytes, as a cube build reads its keys).
void readAll(benchmark::State& state, TDataSet& ds, int64_t expectedRows, bool touch = true,
             bool textBytes = false) {
    const double before = residentMB();
    double peak = before;
    int64_t rows = 0;
    double checksum = 0;
    ds.Open();
    std::vector<std::pair<TField*, TFieldStorage>> fields;
    for (int i = 0; i < ds.FieldCount(); ++i)
        fields.emplace_back(ds.Field(i), FieldStorage(ds.Field(i)->DataType()));
    if (!touch)
        fields.clear();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (const auto& [f, storage] : fields) {
            if (f->IsNull())
                continue;
            switch (storage) {
            case TFieldStorage::Text:
                if (TFieldBytes bytes; textBytes && f->ValueBytes(bytes))
                    checksum += static_cast<double>(
                        bytes.Size + (bytes.Size ? static_cast<unsigned char>(bytes.Data[0]) : 0));
                else
                    checksum += static_cast<double>(f->AsString().size());
                break;
            case TFieldStorage::Integer:
                checksum += static_cast<double>(f->AsLargeInt());
                break;
            case TFieldStorage::Float:
                checksum += f->AsFloat();
                break;
            case TFieldStorage::DateTime:
                checksum += f->AsDateTime().date().day();
                break;
            default:
                checksum += f->AsString().size();
                break;
            }
        }
        if ((++rows & 0xFFFF) == 0)
            peak = std::max(peak, residentMB());
    }
    ds.Close();
    benchmark::DoNotOptimize(checksum);
    if (rows != expectedRows)
        state.SkipWithError("wrong number of rows");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["rss_peak_MB"] = peak;
    state.counters["rss_growth_MB"] = peak - before;
    state.counters["maxrss_MB"] = maxResidentMB();
}

// The types the inference finds, given up front: the file is read once instead of twice.
std::vector<TFieldDef> salesSchema() {
    return {{"Region", ftWideString, 20},
            {"City", ftWideString, 20},
            {"ProductGroup", ftWideString, 20},
            {"Product", ftWideString, 20},
            {"Customer", ftInteger},
            {"Day", ftDate},
            {"Year", ftInteger},
            {"Channel", ftWideString, 20},
            {"Amount", ftFloat},
            {"Quantity", ftInteger}};
}

void BM_CsvInferred(benchmark::State& state) {
    const int64_t rows = state.range(0);
    const QString path = SalesCsvFile(rows);
    for (auto _ : state) {
        TCsvDataSet ds;
        ds.SetFileName(path);
        readAll(state, ds, rows);
    }
}

void BM_CsvWithSchema(benchmark::State& state) {
    const int64_t rows = state.range(0);
    const QString path = SalesCsvFile(rows);
    for (auto _ : state) {
        TCsvDataSet ds;
        ds.SetFileName(path);
        ds.SetDelimiter(',');
        ds.SetSchema(salesSchema());
        readAll(state, ds, rows);
    }
}

// As BM_CsvWithSchema, the text fields read as bytes: what a build's key look-up starts from.
void BM_CsvTextBytesWithSchema(benchmark::State& state) {
    const int64_t rows = state.range(0);
    const QString path = SalesCsvFile(rows);
    for (auto _ : state) {
        TCsvDataSet ds;
        ds.SetFileName(path);
        ds.SetDelimiter(',');
        ds.SetSchema(salesSchema());
        readAll(state, ds, rows, true, true);
    }
}

// The cursor alone, no field read: what splitting the file costs.
void BM_CsvCursorOnly(benchmark::State& state) {
    const int64_t rows = state.range(0);
    const QString path = SalesCsvFile(rows);
    for (auto _ : state) {
        TCsvDataSet ds;
        ds.SetFileName(path);
        ds.SetDelimiter(',');
        ds.SetSchema(salesSchema());
        readAll(state, ds, rows, false);
    }
}

// The inference pass alone (what opening without a schema adds to a read): every field of every
// row classified, no field object read.
void BM_CsvInferenceOnly(benchmark::State& state) {
    const int64_t rows = state.range(0);
    const QString path = SalesCsvFile(rows);
    for (auto _ : state) {
        TCsvDataSet ds;
        ds.SetFileName(path);
        ds.UpdateFieldDefs();
        benchmark::DoNotOptimize(ds.FieldDefs().Count());
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_Sqlite(benchmark::State& state) {
    const int64_t rows = state.range(0);
    const QString path = SalesSqliteFile(rows);
    for (auto _ : state) {
        TSqlConnectionParams params;
        params.DatabasePath = path;
        TSqlDataSet ds(std::make_shared<TSqlConnection>(params));
        ds.SetTableName(QStringLiteral("sales"));
        readAll(state, ds, rows);
    }
}

BENCHMARK(BM_CsvWithSchema)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CsvTextBytesWithSchema)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CsvCursorOnly)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CsvInferred)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CsvInferenceOnly)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Sqlite)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // The SQL driver is a plugin, which needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
