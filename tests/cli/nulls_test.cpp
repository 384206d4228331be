// Empty summary values through building, the cube file, loading and every aggregate function:
// build --nulls missing against cells computed straight from the CSV rows (a function skips the
// missing values, a count counts those present, a cell without any is empty), --nulls zero as
// today, and what build and info tell about them.

#include "support/cubefixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

using namespace kv::test;

namespace {

// Bergen has no Amount at all, but Qty values; Lviv has neither.
const QByteArray kSales = "Region,City,Amount,Qty\n"
                          "North,Oslo,10.5,1\n"
                          "North,Oslo,,2\n"
                          "North,Oslo,4,\n"
                          "North,Oslo,7.25,3\n"
                          "North,Bergen,,4\n"
                          "North,Bergen,,5\n"
                          "South,Rome,12,\n"
                          "South,Rome,3.5,6\n"
                          "South,Rome,8,7\n"
                          "South,Milan,1,\n"
                          "East,Lviv,,\n"
                          "East,Kyiv,6,8\n"
                          "East,Kyiv,9.5,9\n";

QString u(const char* s) {
    return QString::fromUtf8(s);
}

using TValues = std::vector<double>;

// The cube's statistics of a list of values, computed straight from them (a sample variance).
std::optional<double> statistic(const QString& function, const TValues& v) {
    const double n = static_cast<double>(v.size());
    if (function == u("Количество"))
        return v.empty() ? std::optional<double>() : n;
    if (v.empty())
        return std::nullopt;
    const double mean = TReference::Sum(v) / n;
    const double var = TReference::Variance(v);
    double adev = 0, m3 = 0, m4 = 0;
    for (double x : v) {
        adev += std::abs(x - mean);
        m3 += std::pow(x - mean, 3);
        m4 += std::pow(x - mean, 4);
    }
    const std::map<QString, std::function<double()>> stats{
        {u("Сумма"), [&] { return TReference::Sum(v); }},
        {u("Среднее"), [&] { return mean; }},
        {u("Минимальное"), [&] { return TReference::Min(v); }},
        {u("Максимальное"), [&] { return TReference::Max(v); }},
        {u("Дисперсия"), [&] { return var; }},
        {u("Среднеквадр. отклонение"), [&] { return std::sqrt(var); }},
        {u("Среднее отклонение"), [&] { return v.size() < 2 ? 0.0 : adev / n; }},
        {u("Асимметрия"),
         [&] { return v.size() < 2 || var == 0 ? 0.0 : m3 / (n * var * std::sqrt(var)); }},
        {u("Эксцесс"), [&] { return v.size() < 2 || var == 0 ? 0.0 : m4 / (n * var * var) - 3; }},
        {u("Медиана"), [&] { return TReference::Median(v); }},
    };
    return stats.at(function)();
}

const QStringList kAllFunctions{"sum",    "count",   "avg",  "min",  "max",   "var",
                                "stddev", "meandev", "skew", "kurt", "median"};

QStringList functionsOf(const QString& summary) {
    QStringList list;
    for (const QString& f : kAllFunctions)
        list.append(summary + ":" + f);
    return list;
}

} // namespace

TEST(Nulls, EveryFunctionSkipsMissingValuesAndZeroKeepsTodaysCells) {
    TCubeFixture f;
    f.Write("sales.csv", kSales);
    f.Write("sales.xml", DescriptionXml({"Region", "City"}, {}, {}, {"Amount", "Qty"}));
    const TRun missing = f.Build("sales.xml", "sales.csv", "missing.cub", {"--nulls", "missing"});
    ASSERT_EQ(missing.Code, 0) << missing.Err.toStdString();
    EXPECT_EQ(missing.Err, "velmora-cube build: empty values: Amount 4, Qty 4 (kept as missing "
                           "values, which every function skips)\n");
    const TRun zero = f.Build("sales.xml", "sales.csv", "zero.cub", {"--nulls", "zero"});
    ASSERT_EQ(zero.Code, 0) << zero.Err.toStdString();
    EXPECT_EQ(zero.Err, "velmora-cube build: empty values: Amount 4, Qty 4 (stored as 0; --nulls "
                        "missing keeps them missing)\n");
    // Zero is the default.
    ASSERT_EQ(f.Build("sales.xml", "sales.csv", "default.cub").Code, 0);
    EXPECT_EQ(ReadFile(f.Path("default.cub")), ReadFile(f.Path("zero.cub")));

    const TCsvTable t = ParseCsv(kSales);
    for (const bool keepMissing : {true, false}) {
        SCOPED_TRACE(keepMissing ? "missing" : "zero");
        const auto cells = TCubeFixture::Cells(
            f.Path(keepMissing ? "missing.cub" : "zero.cub"),
            {"--expand", "--functions", (functionsOf("Amount") + functionsOf("Qty")).join(',')});
        ASSERT_FALSE(cells.empty());
        std::set<QStringList> rows;
        for (const TJsonCell& cell : cells) {
            SCOPED_TRACE(
                (cell.Row.join('/') + " " + cell.Summary + " " + cell.Function).toStdString());
            rows.insert(cell.Row);
            const int column = t.Column(cell.Summary);
            TValues values;
            for (const QStringList& r : t.Rows) {
                const bool region = cell.Row[0] == u("Итого") || cell.Row[0] == r[0];
                const bool city =
                    cell.Row.size() < 2 || cell.Row[1] == u("Итого") || cell.Row[1] == r[1];
                if (!region || !city)
                    continue;
                if (!r[column].isEmpty())
                    values.push_back(r[column].toDouble());
                else if (!keepMissing)
                    values.push_back(0);
            }
            const std::optional<double> expected = statistic(cell.Function, values);
            ASSERT_EQ(cell.Value.has_value(), expected.has_value());
            if (expected) {
                EXPECT_NEAR(*cell.Value, *expected, 1e-9 * (1 + std::abs(*expected)));
            }
        }
        // Bergen shows for its Qty (its Amount cells are empty); Lviv, without any value, shows
        // only with empty values stored as 0.
        EXPECT_TRUE(rows.count({"North", "Bergen"}));
        EXPECT_EQ(rows.count({"East", "Lviv"}), keepMissing ? 0u : 1u);
    }

    // The file keeps them: info tells how many each summary has, and none where zero stored.
    const TRun info = RunCli({"info", f.Path("missing.cub")});
    EXPECT_TRUE(info.Out.contains("0. Amount [field Amount]: 4 missing values"))
        << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains("1. Qty [field Qty]: 4 missing values"));
    EXPECT_FALSE(RunCli({"info", f.Path("zero.cub")}).Out.contains("missing"));
}

TEST(Nulls, ACubeWithoutEmptyValuesIsTheSameFileEitherWay) {
    TCubeFixture f;
    f.Write("full.csv", "Region,Amount\nNorth,1.5\nSouth,2\n");
    f.Write("full.xml", DescriptionXml({"Region"}, {}, {}, {"Amount"}));
    const TRun missing = f.Build("full.xml", "full.csv", "missing.cub", {"--nulls", "missing"});
    const TRun zero = f.Build("full.xml", "full.csv", "zero.cub");
    ASSERT_EQ(missing.Code, 0);
    ASSERT_EQ(zero.Code, 0);
    // Nothing to tell, and the same bytes.
    EXPECT_TRUE(missing.Err.isEmpty()) << missing.Err.toStdString();
    EXPECT_EQ(ReadFile(f.Path("missing.cub")), ReadFile(f.Path("zero.cub")));

    const TRun bad = f.Build("full.xml", "full.csv", "bad.cub", {"--nulls", "skip"});
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains("--nulls takes zero or missing, not skip"));
}
