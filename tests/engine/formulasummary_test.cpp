// Calculated summaries read through TSummaryInfo::GetAggregate: a grid (the settings' owner)
// answers the plain summaries from a small table with totals, the settings evaluate formulas,
// cache the parsed form and follow every change that can alter what a formula means.

#include "engine/formulaparser.h"
#include "engine/summarysettings.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

using namespace kv;

namespace {

constexpr int kRows = 3;
constexpr int kCols = 4;

// Leaf cells of two plain summaries (nullopt: empty) and the fact count of the first; a
// SumIndex {row, col} with -1 for the total over that dimension.
struct TTable {
    std::optional<double> Values[2][kRows][kCols];
    int Count[kRows][kCols] = {};

    // A negative index matches every row or column, so {-1, 2} covers the whole of column 2 and
    // {-1, -1} the whole table. The index must hold at least two entries, since both are read
    // without a check.
    bool covers(const std::vector<int32_t>& idx, int r, int c) const {
        return (idx[0] < 0 || idx[0] == r) && (idx[1] < 0 || idx[1] == c);
    }
    // The sum stays nullopt until the first filled cell is met, so a total over empty cells only
    // is empty and not 0. Cells holding nothing, 1.5 and nothing give 1.5.
    std::optional<double> value(int summary, const std::vector<int32_t>& idx) const {
        std::optional<double> sum;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                if (covers(idx, r, c) && Values[summary][r][c])
                    sum = sum.value_or(0) + *Values[summary][r][c];
        return sum;
    }
    int count(const std::vector<int32_t>& idx) const {
        int n = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                if (covers(idx, r, c))
                    n += Count[r][c];
        return n;
    }
};

// The grid: plain summaries by their dimension-map index into the table.
class TTableGrid : public ISummarySettingsOwner {
public:
    explicit TTableGrid(const TTable& table) : FTable(table) {}
    void SummarySettingsChanged(bool) override {}
    bool SummaryAggregate(const TSummaryInfo& info, const std::vector<int32_t>& sumIndex,
                          TFunction function, double& res) override {
        // The result is cleared before anything can throw or return false, which keeps the rule
        // that read() checks: a cell without a value leaves 0 behind.
        res = 0;
        const int summary = info.DimensionMapIndex();
        if (summary == ThrowingSummary)
            throw std::runtime_error("grid failure");
        // The count ignores which summary was asked for and comes from the one Count table. A
        // count of 0 is reported as no value.
        if (function == stCount) {
            res = FTable.count(sumIndex);
            return res > 0;
        }
        if (function != stSum)
            return false;
        const std::optional<double> v = FTable.value(summary, sumIndex);
        res = v.value_or(0);
        return v.has_value();
    }
    QString SummaryFunctionDisplayName(int function) const override {
        return function == stCount && !CountName.isEmpty()
                   ? CountName
                   : ISummarySettingsOwner::SummaryFunctionDisplayName(function);
    }

    // With -1 neither of the fixture's plain summaries throws, because they use indexes 0 and 1.
    int ThrowingSummary = -1;
    QString CountName;

private:
    // The table is held by reference, so changes to it show at once and it must outlive the grid.
    const TTable& FTable;
};

// The same cell read the slow way: every calculated summary parsed afresh on each read.
class TFreshCell : public TFormulaCellValues {
public:
    TFreshCell(const TSummarySettings& settings, TTableGrid& grid, std::vector<int32_t> idx)
        : FSettings(settings), FGrid(grid), FIndex(std::move(idx)) {}
    // Plain summaries go to the grid, while calculated ones are parsed here and evaluated with
    // this same object as the source of their operands. A formula that names another calculated
    // summary therefore comes back into this method for it, and nothing parsed is kept between
    // reads. On a false return the result may be left untouched, so callers must not use it.
    bool GetAggregate(int sum, TFunction f, double& res) const override {
        const TSummaryInfo& info = FSettings[sum];
        if (!info.Calculated())
            return FGrid.SummaryAggregate(info, FIndex, f, res);
        if (f != stSum)
            return false;
        auto parser = TFormulaParser::TryCreate(info.Formula(), FSettings.FormulaSummaries(), sum);
        return parser && parser->GetAggregate(*this, res);
    }

private:
    const TSummarySettings& FSettings;
    TTableGrid& FGrid;
    std::vector<int32_t> FIndex;
};

std::optional<double> read(const TSummaryInfo& info, const std::vector<int32_t>& idx,
                           TFunction f = stSum) {
    // Starting from -1 makes the check below meaningful: a failing read that forgot to set the
    // result to 0 would still show -1.
    double res = -1;
    if (!info.GetAggregate(idx, f, res)) {
        EXPECT_EQ(res, 0);
        return std::nullopt;
    }
    return res;
}

std::optional<double> readFresh(const TSummarySettings& settings, TTableGrid& grid,
                                const QString& name, const std::vector<int32_t>& idx) {
    double res = 0;
    // The position is looked up on each read because moving or removing summaries changes it, and
    // the parser takes the position of the summary that owns the formula.
    const TSummaryInfo* info = settings.FindDisplayName(name);
    return TFreshCell(settings, grid, idx).GetAggregate(settings.IndexOf(info), stSum, res)
               ? std::optional<double>(res)
               : std::nullopt;
}

// Comparing the bytes is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits
// are equal. Two empty values are equal, and one empty value against a number is not.
bool sameBits(std::optional<double> a, std::optional<double> b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

// Both loops start at -1, so the totals are included: (3 + 1) * (4 + 1) = 20 cells, the grand
// total first.
std::vector<std::vector<int32_t>> everyCell() {
    std::vector<std::vector<int32_t>> cells;
    for (int r = -1; r < kRows; ++r)
        for (int c = -1; c < kCols; ++c)
            cells.push_back({r, c});
    return cells;
}

class FormulaSummary : public ::testing::Test {
public:
    void SetUp() override {
        // Decimal numbers in formulas are read by the default locale, which is global to the
        // process. It is set here and put back in TearDown, because one test switches it to a
        // decimal comma.
        QLocale::setDefault(QLocale::c());
        // The seed is fixed, but the standard leaves the distributions' results to the library.
        // Expected values are therefore computed from the table and not written as literals.
        std::mt19937 rng(8);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                // This draw also decides the gaps: 0 leaves A empty with a count of 0, and 1
                // leaves B empty outside column 2 while A has a value. Cells with only one of the
                // two operands can thus occur.
                const int k = std::uniform_int_distribution<int>(0, 5)(rng);
                if (k > 0) {
                    // Quarters, like the multiples of 1.5 below, are exact in binary, so the
                    // totals do not depend on the order of adding.
                    table.Values[0][r][c] = std::uniform_int_distribution<int>(-50, 200)(rng) / 4.0;
                    table.Count[r][c] = k;
                }
                if (k != 1)
                    table.Values[1][r][c] = std::uniform_int_distribution<int>(0, 3)(rng) * 1.5;
            }
        // A column whose B total is zero, so its ratio cells are empty.
        for (int r = 0; r < kRows; ++r)
            table.Values[1][r][2] = 0.0;

        addPlain("A", 0);
        addPlain("B", 1);
        settings.AddSummary("Ratio", "\"A\" / \"B\" * 100");
        // Mixed reads Ratio, itself calculated, so its value depends on a formula other than its
        // own. The lower-case "a" also checks that summary names are found regardless of case.
        settings.AddSummary("Mixed",
                            QString::fromUtf8("ROUND(\"Ratio\", 0.5) + \"a\".\"Количество\""));
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    void addPlain(const QString& name, int mapIndex) {
        TSummaryInfo& s = settings.Add();
        s.SetFieldName(name);
        s.SetDisplayName(name);
        s.SetDimensionMapIndex(mapIndex);
        s.ApplyDefaults();
    }
    const TSummaryInfo& info(const char* name) const { return *settings.FindDisplayName(name); }
    // An empty cell counts as 0 here, which is how the expected values below treat a missing
    // operand.
    double A(const std::vector<int32_t>& i) const { return table.value(0, i).value_or(0); }
    double B(const std::vector<int32_t>& i) const { return table.value(1, i).value_or(0); }

    // Every cell of Name read through the settings equals the fresh parse, bit for bit.
    void expectSameAsFreshParse(const QString& name) {
        for (const auto& idx : everyCell()) {
            SCOPED_TRACE(testing::Message()
                         << name.toStdString() << " cell " << idx[0] << "," << idx[1]);
            EXPECT_TRUE(sameBits(read(*settings.FindDisplayName(name), idx),
                                 readFresh(settings, grid, name, idx)));
        }
    }

    // The order of declaration matters: the grid refers to the table and the settings point to the
    // grid, so each is built after what it uses and destroyed before it.
    TTable table;
    TTableGrid grid{table};
    TSummarySettings settings{&grid};
};

} // namespace

TEST_F(FormulaSummary, CalculatedCellsAreTheFormulaOverTheNamedSummariesInEveryCellAndTotal) {
    int emptyRatios = 0;
    for (const auto& idx : everyCell()) {
        SCOPED_TRACE(testing::Message() << "cell " << idx[0] << "," << idx[1]);
        EXPECT_EQ(read(info("A"), idx), table.value(0, idx));
        // The grid reports a count of 0 as no value, so the expected value has to be empty there
        // as well.
        EXPECT_EQ(read(info("A"), idx, stCount),
                  table.count(idx) ? std::optional<double>(table.count(idx)) : std::nullopt);

        std::optional<double> ratio;
        // A zero or empty B makes the quotient empty. The steps of the calculation follow the
        // formula's order, since the results are compared exactly and A * 100 / B could round
        // differently.
        if (B(idx) != 0)
            ratio = A(idx) / B(idx) * 100;
        emptyRatios += ratio ? 0 : 1;
        // An empty Ratio counts as 0 inside Mixed.
        const double mixed = std::nearbyint(ratio.value_or(0) / 0.5) * 0.5 + table.count(idx);
        EXPECT_EQ(read(info("Ratio"), idx), ratio);
        EXPECT_EQ(read(info("Mixed"), idx), mixed);
        // A calculated summary offers only the sum.
        EXPECT_EQ(read(info("Ratio"), idx, stCount), std::nullopt);
    }
    // Guards the test data: column 2 has only zeros in B, so its three cells and its total must
    // have given empty ratios.
    EXPECT_GT(emptyRatios, 0);
    expectSameAsFreshParse("Ratio");
    expectSameAsFreshParse("Mixed");
}

TEST_F(FormulaSummary, CachedFormulasFollowEveryChangeOfTheSettings) {
    const std::vector<int32_t> total{-1, -1};
    const std::vector<int32_t> leaf{0, 0};
    ASSERT_TRUE(read(info("Mixed"), total));

    // The steps run in order on the same settings, and each starts from what the earlier ones
    // left. Ratio is called after Change, so it sees the state being checked.
    struct Step {
        const char* What;
        std::function<void(FormulaSummary&)> Change;
        // Expected Ratio at the total; nullopt: empty.
        std::function<std::optional<double>(FormulaSummary&)> Ratio;
    };
    const std::vector<Step> steps = {
        {"new formula",
         [](FormulaSummary& t) {
             // Multiplication binds tighter, so the expected value is A plus twice B.
             t.settings.FindDisplayName("Ratio")->SetFormula("\"A\" + \"B\" * 2");
         },
         [&](FormulaSummary& t) { return t.A(total) + t.B(total) * 2; }},
        {"a named summary renamed",
         [](FormulaSummary& t) { t.settings.FindDisplayName("B")->SetDisplayName("Bee"); },
         [](FormulaSummary&) { return std::nullopt; }},
        {"renamed back",
         [](FormulaSummary& t) { t.settings.FindDisplayName("Bee")->SetDisplayName("B"); },
         [&](FormulaSummary& t) { return t.A(total) + t.B(total) * 2; }},
        // Positions (the formulas' SumInfoIDs) change.
        {"moved first", [](FormulaSummary& t) { t.settings.FindDisplayName("Ratio")->MoveTo(0); },
         [&](FormulaSummary& t) { return t.A(total) + t.B(total) * 2; }},
        {"settings copied back",
         [](FormulaSummary& t) {
             // Ratio now stands first, so moving 1 to 2 exchanges A and B. The formula is not
             // symmetric in them, so one still holding the old positions would give B + A * 2 and
             // be caught.
             TSummarySettings copy;
             copy.Assign(t.settings);
             copy.Move(1, 2);
             copy.SaveChanges(t.settings);
         },
         [&](FormulaSummary& t) { return t.A(total) + t.B(total) * 2; }},
        {"a named summary removed",
         [](FormulaSummary& t) {
             // The formula names a summary that does not exist yet. Setting it does not fail, as
             // names are resolved only when the formula is parsed.
             t.settings.FindDisplayName("Ratio")->SetFormula("\"Mixed2\" + 1");
             t.settings.AddSummary("Mixed2", "\"A\" * 3");
         },
         [&](FormulaSummary& t) { return t.A(total) * 3 + 1; }},
        {"...and gone", [](FormulaSummary& t) { t.settings.RemoveSummary(QString("Mixed2")); },
         [](FormulaSummary&) { return std::nullopt; }},
        {"the grid renames a function",
         [](FormulaSummary& t) {
             // The grid's name is a plain field whose change the settings cannot see, so they must
             // be told through InvalidateFormulas. Mixed still uses the old function name and
             // stays empty from here on, in both ways of reading.
             t.settings.FindDisplayName("Ratio")->SetFormula(
                 QString::fromUtf8("\"A\".\"Количество\""));
             t.grid.CountName = QString::fromUtf8("Штук");
             t.settings.InvalidateFormulas();
         },
         [](FormulaSummary&) { return std::nullopt; }},
        {"...and the formula follows",
         [](FormulaSummary& t) {
             t.settings.FindDisplayName("Ratio")->SetFormula(QString::fromUtf8("\"A\".\"Штук\""));
         },
         [&](FormulaSummary& t) { return double(t.table.count(total)); }},
        {"a decimal point",
         [](FormulaSummary& t) { t.settings.FindDisplayName("Ratio")->SetFormula("\"A\" * 1.5"); },
         [&](FormulaSummary& t) { return t.A(total) * 1.5; }},
        // The same text no longer reads where the separator is a comma...
        {"decimal comma locale",
         [](FormulaSummary&) { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); },
         [](FormulaSummary&) { return std::nullopt; }},
        {"...and reads again", [](FormulaSummary&) { QLocale::setDefault(QLocale::c()); },
         [&](FormulaSummary& t) { return t.A(total) * 1.5; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        // Read first so that a stale cache would be there to be (wrongly) reused.
        (void)read(info("Ratio"), leaf);
        step.Change(*this);
        EXPECT_EQ(read(info("Ratio"), total), step.Ratio(*this));
        expectSameAsFreshParse("Ratio");
        // Mixed names Ratio, so a change to Ratio has to reach it although its own text stays the
        // same.
        expectSameAsFreshParse("Mixed");
    }
}

TEST_F(FormulaSummary, CellReadsNeverRaise) {
    const std::vector<int32_t> total{-1, -1};
    // The grid failing on one summary empties the cells built on it.
    grid.ThrowingSummary = 1;
    // The grid throws a standard exception here, and the read has to turn it into an empty cell
    // with a result of 0.
    EXPECT_EQ(read(info("B"), total), std::nullopt);
    EXPECT_EQ(read(info("Ratio"), total), std::nullopt);
    // Mixed keeps a value: the empty Ratio counts as 0, and the count it adds is asked of A, which
    // does not throw.
    EXPECT_EQ(read(info("Mixed"), total), double(table.count(total)));
    grid.ThrowingSummary = -1;

    // A stored formula that no longer parses gives empty cells; the check reports where.
    TSummaryInfo& ratio = *settings.FindDisplayName("Ratio");
    // The bad text is stored without complaint; only CheckFormula raises the parse error, while
    // cell reads stay silent.
    ratio.SetFormula("\"A\" + \"Nothing\"");
    EXPECT_EQ(read(ratio, total), std::nullopt);
    try {
        ratio.CheckFormula();
        ADD_FAILURE() << "no parse error";
    } catch (const EParseError& e) {
        EXPECT_EQ(e.Message(), GetMessageText(kvfUnknownSummary) + ": Nothing");
        EXPECT_EQ(e.Position(), 7);
    }
    // A formula naming itself through another calculated summary is refused the same way.
    ratio.SetFormula("\"Mixed\" * 2");
    EXPECT_EQ(read(ratio, total), std::nullopt);
    // Mixed names Ratio and Ratio now names Mixed, so neither can be evaluated and both are empty.
    EXPECT_EQ(read(info("Mixed"), total), std::nullopt);
    EXPECT_THROW(ratio.CheckFormula(), EParseError);

    ratio.SetFormula("");
    EXPECT_EQ(read(ratio, total), std::nullopt);
    EXPECT_NO_THROW(ratio.CheckFormula());

    // Settings without a grid have no plain values.
    TSummarySettings alone;
    TSummaryInfo& plain = alone.Add();
    plain.SetDimensionMapIndex(0);
    alone.AddSummary("One", "1");
    EXPECT_EQ(read(plain, total), std::nullopt);
    // A formula of constants asks the grid for nothing, so it has a value even without an owner.
    EXPECT_EQ(read(*alone.FindDisplayName("One"), total), 1.0);
}
