// links: velmora_engine
// One calculated summary over two others, read for 100,000 data cells whose values come from
// arrays: parsing the formula for every read, parsing it once and keeping the parser, and the
// grid's own road through the summary settings (TSummaryInfo::GetAggregate with its cached
// parse, the plain summaries answered by the settings' owner). All fill the same result array;
// the run fails if any differs from the others in any cell.

#include "engine/formulaparser.h"
#include "engine/summarysettings.h"

#include <benchmark/benchmark.h>

#include <QLocale>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace kv;

namespace {

constexpr int kCells = 100000;

class TSettings : public TFormulaSummaries {
public:
    TSettings() {
        // A grid with a handful of summaries; the formula names two of them.
        for (const char* n :
             {"Выручка", "Себестоимость", "Количество товара", "Скидка", "Amount", "Qty", "Цена"})
            FNames.push_back(QString::fromUtf8(n));
        FNames.push_back("Unit price");
    }
    int SummaryCount() const override { return static_cast<int>(FNames.size()); }
    QString SummaryDisplayName(int i) const override { return FNames[size_t(i)]; }
    bool SummaryCalculated(int i) const override { return i == kCalculated; }
    QString SummaryFormula(int) const override { return kFormula; }

    static constexpr int kAmount = 4;
    static constexpr int kQty = 5;
    static constexpr int kCalculated = 7;
    static inline const QString kFormula = "IF(\"Qty\" <> 0, ROUND(\"Amount\" / \"Qty\", 0.01))";

private:
    std::vector<QString> FNames;
};

struct TCells {
    std::vector<double> Amount, Qty;
    std::vector<char> HasAmount, HasQty;

    TCells() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> value(0, 1000);
        std::uniform_int_distribution<int> pick(0, 9);
        for (int i = 0; i < kCells; ++i) {
            Amount.push_back(value(rng));
            Qty.push_back(pick(rng) == 0 ? 0 : std::floor(value(rng) / 10));
            HasAmount.push_back(pick(rng) != 0);
            HasQty.push_back(pick(rng) != 0);
        }
    }
};

// The values of one data cell, as the summary settings will answer them.
class TCellValues : public TFormulaCellValues {
public:
    explicit TCellValues(const TCells& cells) : FCells(cells) {}
    int Cell = 0;

    bool GetAggregate(int sum, TFunction, double& res) const override {
        const size_t i = static_cast<size_t>(Cell);
        if (sum == TSettings::kAmount && FCells.HasAmount[i]) {
            res = FCells.Amount[i];
            return true;
        }
        if (sum == TSettings::kQty && FCells.HasQty[i]) {
            res = FCells.Qty[i];
            return true;
        }
        return false;
    }

private:
    const TCells& FCells;
};

const TSettings& settings() {
    static const TSettings s;
    return s;
}

const TCells& cells() {
    static const TCells c;
    return c;
}

// The export structure's cells: a value, or NaN for an empty cell.
void fillParsePerRead(std::vector<double>& out) {
    TCellValues values(cells());
    for (int i = 0; i < kCells; ++i) {
        values.Cell = i;
        auto parser =
            TFormulaParser::TryCreate(TSettings::kFormula, settings(), TSettings::kCalculated);
        double res = 0;
        out[size_t(i)] = parser && parser->GetAggregate(values, res) ? res : std::nan("");
    }
}

void fillCached(std::vector<double>& out) {
    TCellValues values(cells());
    auto parser =
        TFormulaParser::TryCreate(TSettings::kFormula, settings(), TSettings::kCalculated);
    for (int i = 0; i < kCells; ++i) {
        values.Cell = i;
        double res = 0;
        out[size_t(i)] = parser && parser->GetAggregate(values, res) ? res : std::nan("");
    }
}

// The grid side of the settings: plain summaries by dimension-map index, the SumIndex holding
// the cell number.
class TArrayGrid : public ISummarySettingsOwner {
public:
    void SummarySettingsChanged(bool) override {}
    bool SummaryAggregate(const TSummaryInfo& info, const std::vector<int32_t>& sumIndex, TFunction,
                          double& res) override {
        const size_t i = static_cast<size_t>(sumIndex[0]);
        const TCells& c = cells();
        if (info.DimensionMapIndex() == TSettings::kAmount && c.HasAmount[i]) {
            res = c.Amount[i];
            return true;
        }
        if (info.DimensionMapIndex() == TSettings::kQty && c.HasQty[i]) {
            res = c.Qty[i];
            return true;
        }
        res = 0;
        return false;
    }
};

void fillThroughSettings(std::vector<double>& out) {
    static TArrayGrid grid;
    static TSummarySettings settings(&grid);
    if (settings.Count() == 0) {
        const TSettings& names = ::settings();
        for (int i = 0; i < names.SummaryCount(); ++i) {
            if (names.SummaryCalculated(i)) {
                settings.AddSummary(names.SummaryDisplayName(i), TSettings::kFormula);
                continue;
            }
            TSummaryInfo& s = settings.Add();
            s.SetDisplayName(names.SummaryDisplayName(i));
            s.SetFieldName(names.SummaryDisplayName(i));
            s.SetDimensionMapIndex(i);
        }
    }
    const TSummaryInfo& calculated = settings[TSettings::kCalculated];
    std::vector<int32_t> sumIndex{0};
    for (int i = 0; i < kCells; ++i) {
        sumIndex[0] = i;
        double res = 0;
        out[size_t(i)] = calculated.GetAggregate(sumIndex, stSum, res) ? res : std::nan("");
    }
}

bool sameCells(const std::vector<double>& a, const std::vector<double>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void run(benchmark::State& state, void (*fill)(std::vector<double>&)) {
    QLocale::setDefault(QLocale::c());
    std::vector<double> reference(kCells), out(kCells);
    fillParsePerRead(reference);
    for (auto _ : state) {
        fill(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (!sameCells(reference, out))
        state.SkipWithError("results differ from parsing on every read");
    int empty = 0;
    for (double v : out)
        empty += std::isnan(v) ? 1 : 0;
    state.counters["cells"] = kCells;
    state.counters["empty"] = empty;
    state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_Formula100kCells_ParsePerRead(benchmark::State& state) {
    run(state, fillParsePerRead);
}

void BM_Formula100kCells_CachedParse(benchmark::State& state) {
    run(state, fillCached);
}

void BM_Formula100kCells_ThroughSummarySettings(benchmark::State& state) {
    run(state, fillThroughSettings);
}

} // namespace

BENCHMARK(BM_Formula100kCells_ThroughSummarySettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Formula100kCells_ParsePerRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Formula100kCells_CachedParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
