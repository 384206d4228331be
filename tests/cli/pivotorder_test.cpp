// velmora-cube pivot --sort and --top against values computed straight from the CSV rows: the
// order of every sibling list, and the folded "Others" member exact for sum, count, average,
// minimum, maximum and median, with every parent's total unchanged.

#include "support/cubefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>

using namespace kv::test;

namespace {

// The caption that marks a total in the label paths; the tests tell totals from members by
// comparing against it, so it has to match what pivot prints when no --lang is given.
const QString kTotal = QString::fromUtf8("Итого");

struct TSale {
    QString Region, City, Channel;
    double Amount;
};

// 3 regions with 4, 3 and 5 cities, 3 channels; amounts that repeat rarely.
std::vector<TSale> makeSales() {
    // The map iterates by name, so i counts through East, North, South whatever order the entries
    // are written in. The amounts depend on i, so renaming a region can change every expected
    // value.
    const std::map<QString, QStringList> cities{
        {"North", {"Oslo", "Bergen", "Tromso", "Bodo"}},
        {"South", {"Rome", "Milan", "Naples"}},
        {"East", {"Kyiv", "Lviv", "Odesa", "Dnipro", "Kharkiv"}}};
    const QStringList channels{"Web", "Shop", "Mail"};
    std::vector<TSale> sales;
    int i = 0;
    // City c gets 3 + (c * 2) % 5 facts: 3, 5, 7, 4, 6 for c = 0 to 4, which makes 25 for East, 19
    // for North and 15 for South. With at least three consecutive i, each city sells in all three
    // channels. Amounts are quarters from 0.5 to 24.5, so their sums are exact in binary.
    for (const auto& [region, list] : cities)
        for (int c = 0; c < list.size(); ++c)
            for (int k = 0; k < 3 + c * 2 % 5; ++k, ++i)
                sales.push_back({region, list[c], channels[(i * 7 + c) % 3],
                                 double((i * 37 + c * 11) % 97) / 4 + 0.5});
    return sales;
}

QByteArray csvOf(const std::vector<TSale>& sales) {
    // Fields are written without quoting, so no name may hold a comma. 17 significant digits let
    // each double read back unchanged, which the comparisons with the in-memory sales rely on.
    QByteArray csv = "Region,City,Channel,Amount\n";
    for (const TSale& s : sales)
        csv += QStringLiteral("%1,%2,%3,%4\n")
                   .arg(s.Region, s.City, s.Channel)
                   .arg(s.Amount, 0, 'g', 17)
                   .toUtf8();
    return csv;
}

// Both cubes are built once from the same sales and shared by the tests, which just read them.
// Expected values come from the sales vector and never from another pivot run.
class PivotOrder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture = new TCubeFixture;
        sales = new std::vector<TSale>(makeSales());
        fixture->Write("sales.csv", csvOf(*sales));
        fixture->Write("sales.xml",
                       DescriptionXml({"Region", "City"}, {"Channel"}, {}, {"Amount"}));
        TRun built = fixture->Build("sales.xml", "sales.csv", "sales.cub");
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
        // The cities under their regions as the hierarchy "Place".
        QByteArray places = "Id,Name,ParentId\n";
        // Reduces the 59 sales to one entry per city, so each city gets a single row in the places
        // table.
        std::map<QString, QString> regionOf;
        for (const TSale& s : *sales)
            regionOf[s.City] = s.Region;
        // The regions are the roots, with an empty ParentId; each city then names its region as
        // parent. The ids are the names themselves, so the City values in sales.csv match them
        // directly.
        for (const char* r : {"North", "South", "East"})
            places += QStringLiteral("%1,%1,\n").arg(r).toUtf8();
        for (const auto& [city, region] : regionOf)
            places += (city + "," + city + "," + region + "\n").toUtf8();
        fixture->Write("places.csv", places);
        QString xml =
            QString::fromUtf8(DescriptionXml({"City=Place"}, {"Channel"}, {}, {"Amount"}));
        // The pattern runs on into the closing RowItems tag because the column and total items
        // carry the same empty attributes; this way just the row item is tied to the places table.
        xml.replace("DimensionTable=\"\" IdField=\"\" ParentIdField=\"\" Attributes=\"\" "
                    "DefaultAttribute=\"\" EnableRangeTransformation=\"False\" MemberCount=\"0\" "
                    "TypeRangeTransformation=\"0\"/>\n  </RowItems>",
                    "DimensionTable=\"places\" IdField=\"Id\" ParentIdField=\"ParentId\" "
                    "Attributes=\"Name,\" DefaultAttribute=\"Name\" "
                    "EnableRangeTransformation=\"False\" MemberCount=\"0\" "
                    "TypeRangeTransformation=\"0\"/>\n  </RowItems>");
        // replace() does nothing when the pattern is not found, so a change in the attribute text
        // written by DescriptionXml would otherwise leave a plain City dimension unnoticed.
        ASSERT_TRUE(xml.contains("places"));
        fixture->Write("places.xml", xml.toUtf8());
        built = fixture->Build("places.xml", "sales.csv", "places.cub");
        ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
    }
    static void TearDownTestSuite() {
        delete fixture;
        delete sales;
    }
    static QString cube(const char* name = "sales.cub") { return fixture->Path(name); }

    // Picks the facts behind one cell by a predicate on the sale; the result is empty when no fact
    // matches, which callers must check before asking for an average, extreme or median.
    static std::vector<double> amounts(const std::function<bool(const TSale&)>& keep) {
        std::vector<double> v;
        for (const TSale& s : *sales)
            if (keep(s))
                v.push_back(s.Amount);
        return v;
    }
    static double sumOf(const std::function<bool(const TSale&)>& keep) {
        return TReference::Sum(amounts(keep));
    }

    static TCubeFixture* fixture;
    static std::vector<TSale>* sales;
};
TCubeFixture* PivotOrder::fixture = nullptr;
std::vector<TSale>* PivotOrder::sales = nullptr;

// The row label paths of the cells of one column, in output order, each once.
std::vector<QStringList> rowsOf(const std::vector<TJsonCell>& cells) {
    std::vector<QStringList> rows;
    for (const TJsonCell& c : cells)
        if (rows.empty() || rows.back() != c.Row)
            rows.push_back(c.Row);
    return rows;
}

} // namespace

TEST_F(PivotOrder, SortOrdersEverySiblingListByItsTotalWithTotalsInPlace) {
    // Descending and TotalsFirst are the outcome expected from Args, not options passed on to
    // pivot.
    struct Case {
        const char* What;
        QStringList Args;
        bool Descending;
        bool TotalsFirst;
    };
    const Case cases[] = {
        {"descending", {"--sort", "Amount:sum:desc"}, true, false},
        {"ascending by default", {"--sort", "Amount"}, false, false},
        {"the English short name", {"--sort", "Amount:SUM:asc"}, false, false},
        {"totals first", {"--sort", "Amount:desc", "--totals", "first"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Only the total column: one cell per row.
        const auto cells = TCubeFixture::Cells(
            cube(), c.Args + QStringList{"--expand", "--functions", "Amount:sum"});
        // The rows are sorted by their totals over all channels, so the single-channel columns
        // need not be in order and are left out.
        std::vector<TJsonCell> totalColumn;
        for (const TJsonCell& cell : cells)
            if (cell.Col == QStringList{kTotal})
                totalColumn.push_back(cell);
        const std::vector<QStringList> rows = rowsOf(totalColumn);
        ASSERT_EQ(rows.size(), 12u + 3 + 1); // the cities, each region's total, the grand total
        // Each row's value is its facts' sum.
        for (const TJsonCell& cell : totalColumn) {
            // A total label sets no limit at its level: the grand total takes all 59 facts (722),
            // North with the total caption takes North's 19 (274.5), and North/Oslo takes 3 (44).
            const double expected = sumOf([&](const TSale& s) {
                return (cell.Row[0] == kTotal || s.Region == cell.Row[0]) &&
                       (cell.Row.size() < 2 || cell.Row[1] == kTotal || s.City == cell.Row[1]);
            });
            EXPECT_NEAR(*cell.Value, expected, 1e-9);
        }
        // Siblings in value order: the regions, then the cities of each region.
        std::map<QStringList, std::vector<double>> siblings; // parent path -> values in order
        std::map<QStringList, std::vector<bool>> totalPlaces;
        for (const TJsonCell& cell : totalColumn) {
            // Dropping the last label gives the sibling list a row belongs to: regions and the
            // grand total share the empty path, while North's cities and North's own total share
            // the path North.
            const QStringList parent = cell.Row.mid(0, cell.Row.size() - 1);
            const bool total = cell.Row.last() == kTotal;
            totalPlaces[parent].push_back(total);
            if (!total)
                siblings[parent].push_back(*cell.Value);
        }
        for (const auto& [parent, values] : siblings) {
            SCOPED_TRACE(parent.join('/').toStdString());
            // The same doubles are just rearranged, so the comparison below can be exact and equal
            // sums cannot fail it. Descending regions, for example, read North 274.5, East 271.25,
            // South 176.25.
            std::vector<double> ordered = values;
            std::sort(ordered.begin(), ordered.end());
            if (c.Descending)
                std::reverse(ordered.begin(), ordered.end());
            EXPECT_EQ(values, ordered);
            // Totals were kept out of the value lists since they are not sorted with the members;
            // here their place at the head or the end of each list is checked.
            const std::vector<bool>& places = totalPlaces[parent];
            EXPECT_TRUE(c.TotalsFirst ? places.front() : places.back());
        }
    }
}

TEST_F(PivotOrder, TopFoldsTheRestIntoOthersExactlyForEveryFunction) {
    const QStringList functions{"--functions", "Amount:sum,Amount:count,Amount:avg,Amount:min,"
                                               "Amount:max,Amount:median"};
    using TStat = double (*)(const std::vector<double>&);
    // Keys are the function captions as the JSON output gives them. Median takes its vector by
    // value and so does not fit TStat; a lambda without captures adapts it.
    const std::map<QString, TStat> stats{
        {QString::fromUtf8("Сумма"), TReference::Sum},
        {QString::fromUtf8("Количество"),
         [](const std::vector<double>& v) { return double(v.size()); }},
        {QString::fromUtf8("Среднее"), TReference::Average},
        {QString::fromUtf8("Минимальное"), TReference::Min},
        {QString::fromUtf8("Максимальное"), TReference::Max},
        {QString::fromUtf8("Медиана"),
         [](const std::vector<double>& v) { return TReference::Median(v); }},
    };
    // The members of one level ranked by their sum, largest first.
    auto ranked = [&](const std::function<bool(const TSale&)>& within,
                      const std::function<QString(const TSale&)>& member) {
        std::map<QString, double> sums;
        for (const TSale& s : *sales)
            if (within(s))
                sums[member(s)] += s.Amount;
        std::vector<std::pair<QString, double>> list(sums.begin(), sums.end());
        // The list starts in name order from the map, and the stable sort keeps that order among
        // equal sums, so the ranking is the same on every run.
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList names;
        for (const auto& [name, sum] : list)
            names.append(name);
        return names;
    };
    // North (274.5) and East (271.25) are kept, leaving South for the folded member.
    const auto topRegions =
        ranked([](const TSale&) { return true; }, [](const TSale& s) { return s.Region; })
            .mid(0, 2);
    // For North this gives Tromso (93.5) and Bergen (70). A label that is no real region, such as
    // a caption, gives an empty list, so no city is then excluded as a kept one.
    auto topCities = [&](const QString& region) {
        return ranked([&](const TSale& s) { return s.Region == region; },
                      [](const TSale& s) { return s.City; })
            .mid(0, 2);
    };
    const QString others = QString::fromUtf8("Прочие");
    for (const char* layout : {"rows", "rows and columns", "hierarchy"}) {
        SCOPED_TRACE(layout);
        const bool hierarchy = QLatin1String(layout) == QLatin1String("hierarchy");
        QStringList args = functions + QStringList{"--top", "2", "--expand"};
        if (QLatin1String(layout) == QLatin1String("rows"))
            args += {"--cols", ""};
        const auto cells = TCubeFixture::Cells(cube(hierarchy ? "places.cub" : "sales.cub"), args);
        ASSERT_FALSE(cells.empty());
        // Counts cells of the folded member, so that a layout in which nothing was folded cannot
        // pass merely because its ordinary cells are right.
        int othersSeen = 0;
        for (const TJsonCell& cell : cells) {
            SCOPED_TRACE((cell.Row.join('/') + " x " + cell.Col.join('/') + " " + cell.Function)
                             .toStdString());
            const QString region = cell.Row[0];
            // A path with one label has no second level; value(1) then gives an empty string,
            // which is treated below as no limit on the city.
            const QString city = cell.Row.value(1);
            // Only the two largest keep a label; the rest is in "Прочие" (the regions too when
            // they are the levels of one hierarchy).
            if (region != kTotal && region != others) {
                ASSERT_TRUE(!hierarchy || topRegions.contains(region)) << region.toStdString();
            }
            if (!city.isEmpty() && city != kTotal && city != others) {
                ASSERT_TRUE(topCities(region).contains(city)) << city.toStdString();
            }
            // Turns the cell's labels back into the set of facts it should cover. The folded
            // member is the complement of the kept ones, and a total or absent label lets
            // everything through.
            const auto keep = [&](const TSale& s) {
                if (region == others ? topRegions.contains(s.Region)
                                     : region != kTotal && s.Region != region)
                    return false;
                // North with the folded city drops Tromso and Bergen, leaving Oslo 44 and Bodo 67,
                // a sum of 111.
                if (city == others ? topCities(region).contains(s.City)
                                   : !city.isEmpty() && city != kTotal && s.City != city)
                    return false;
                return cell.Col.isEmpty() || cell.Col[0] == kTotal || cell.Col[0] == s.Channel;
            };
            othersSeen += city == others || region == others;
            const std::vector<double> values = amounts(keep);
            // A cell without facts must carry no value, not a zero. Leaving here also keeps the
            // empty vector from the reference functions, most of which need at least one element.
            if (values.empty()) {
                EXPECT_FALSE(cell.Value.has_value());
                continue;
            }
            ASSERT_TRUE(cell.Value.has_value());
            // An unknown caption stops the test with the cell's trace here; at() on the next line
            // would throw instead.
            ASSERT_TRUE(stats.count(cell.Function));
            EXPECT_NEAR(*cell.Value, stats.at(cell.Function)(values), 1e-9);
        }
        EXPECT_GT(othersSeen, 0);
    }

    // The top level too, and the members named in English; "Others" comes last among the
    // members whatever --sort puts first.
    const auto top =
        TCubeFixture::Cells(cube(), {"--rows", "Region", "--cols", "", "--top", "1", "--sort",
                                     "Amount:asc", "--functions", "Amount:median", "--lang", "en"});
    const std::vector<QStringList> rows = rowsOf(top);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], QStringList{"Others"});
    EXPECT_EQ(rows[2], QStringList{"Total"});
    std::map<QString, double> regionSums;
    for (const TSale& s : *sales)
        regionSums[s.Region] += s.Amount;
    // Comparing by the sum and not by the key gives North, the one region that --top 1 should keep
    // although the sort is ascending.
    const QString largest =
        std::max_element(regionSums.begin(), regionSums.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->first;
    EXPECT_EQ(rows[0], QStringList{largest});
    // With no columns and one function each row has one cell, so index 1 is the folded member. Its
    // median must come from the 40 facts of East and South together, not from the medians of the
    // two regions.
    EXPECT_NEAR(*top[1].Value,
                TReference::Median(amounts([&](const TSale& s) { return s.Region != largest; })),
                1e-9);
}

TEST_F(PivotOrder, TopKeepsTheMembersThatOnlyAndHideLeave) {
    // With North hidden and only two channels, the folded rest holds just the facts that count.
    const auto cells = TCubeFixture::Cells(
        cube(), {"--rows", "City", "--cols", "", "--only", "Channel=Web,Shop", "--hide",
                 "Region=North", "--top", "3", "--functions", "Amount:sum,Amount:count"});
    // Eight cities remain, five in East and three in South, since each of them has facts in Web
    // and Shop.
    std::map<QString, double> byCity;
    for (const TSale& s : *sales)
        if (s.Region != "North" && s.Channel != "Mail")
            byCity[s.City] += s.Amount;
    std::vector<double> sums;
    for (const auto& [city, sum] : byCity)
        sums.push_back(sum);
    // Sorting through reverse iterators puts the largest first, so sums[0] to sums[2] are the kept
    // cities and the tail from index 3 is the folded rest.
    std::sort(sums.rbegin(), sums.rend());
    const double rest = std::accumulate(sums.begin() + 3, sums.end(), 0.0);
    const double all = std::accumulate(sums.begin(), sums.end(), 0.0);
    bool sawOthers = false;
    for (const TJsonCell& c : cells) {
        // Each row also has a count cell, which must not be compared with sums.
        if (c.Function != QString::fromUtf8("Сумма"))
            continue;
        if (c.Row == QStringList{QString::fromUtf8("Прочие")}) {
            EXPECT_NEAR(*c.Value, rest, 1e-9);
            sawOthers = true;
        } else if (c.Row == QStringList{kTotal}) {
            EXPECT_NEAR(*c.Value, all, 1e-9);
        } else {
            // Kept cities are checked by size instead of by name: none may be smaller than the
            // third largest sum.
            EXPECT_GE(*c.Value, sums[2] - 1e-9) << c.Row.join('/').toStdString();
        }
    }
    EXPECT_TRUE(sawOthers);
    // Three kept cities, the folded member and the total; rowsOf merges the sum and count cells of
    // a row into one entry.
    EXPECT_EQ(rowsOf(cells).size(), 5u);

    // --only on the folded dimension itself: the rest of what it keeps is folded, nothing else.
    const QStringList only{"Oslo", "Rome", "Milan", "Kyiv", "Lviv"};
    const auto onlyCells = TCubeFixture::Cells(cube(), {"--rows", "City", "--cols", "", "--only",
                                                        "City=" + only.join(','), "--top", "2",
                                                        "--functions", "Amount:sum"});
    // The five sums in order are Lviv 53.5, Milan 51.5, Oslo 44, Rome 37.75 and Kyiv 29.25, so the
    // folded member must hold 111 and the total 216.
    std::vector<double> onlySums;
    for (const QString& city : only)
        onlySums.push_back(sumOf([&](const TSale& s) { return s.City == city; }));
    std::sort(onlySums.rbegin(), onlySums.rend());
    // Two cities, the folded member and the total, with one cell each, which is why the cells can
    // be addressed by row number below.
    ASSERT_EQ(rowsOf(onlyCells).size(), 4u);
    EXPECT_EQ(onlyCells[2].Row, QStringList{QString::fromUtf8("Прочие")});
    EXPECT_NEAR(*onlyCells[2].Value, onlySums[2] + onlySums[3] + onlySums[4], 1e-9);
    EXPECT_NEAR(*onlyCells[3].Value, std::accumulate(onlySums.begin(), onlySums.end(), 0.0), 1e-9);
}

TEST_F(PivotOrder, BadSortsAndTopsGiveOneLine) {
    // Code 2 goes with option text that cannot be parsed, code 1 with well-formed options that do
    // not fit the cube or each other. Median, for example, is a known function but is not among
    // those shown.
    struct Case {
        QStringList Args;
        int Code;
        const char* Fragment;
    } cases[] = {
        {{"--top", "0"}, 2, "--top 0: expected N[:DIMENSION]"},
        {{"--top", "two"}, 2, "--top two: expected N[:DIMENSION]"},
        {{"--sort", "Amount:sum:desc:more"}, 2, "expected SUMMARY[:FUNCTION][:asc|desc]"},
        {{"--top", "2:Nowhere"}, 1, "unknown dimension \"Nowhere\""},
        {{"--top", "2:Channel"}, 1, "--top: \"Channel\" is not a row dimension"},
        {{"--sort", "Price"}, 1, "--sort: unknown summary \"Price\""},
        {{"--sort", "Amount:mode"}, 1, "--sort: unknown function \"mode\""},
        {{"--sort", "Amount:median"}, 1, "is not shown under"},
        {{"--sort", "Amount", "--totals", "none"}, 1, "--totals none hides"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = TCubeFixture::Pivot(cube(), c.Args);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        // One newline means one message line, without a usage text or a second error after it.
        EXPECT_EQ(run.Err.count('\n'), 1);
        EXPECT_TRUE(run.Out.isEmpty());
    }
}
