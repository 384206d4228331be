// The pivot chart's data: categories and series taken from the pivot, compared value by value
// with sums over the facts; totals, empty cells, NaN and infinities; filtering, sorting and
// heat colours by tables of cases; the events that recolour or hide points.

#include "chart/korvanechart.h"
#include "engine/summarysettings.h"
#include "support/chartfixture.h"
#include "view/dimensionstate.h"
#include "view/pivotlabels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace kv::test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Each field order here is region, channel, year, amount. By region and year one cell is empty,
// West in 2023, and none sums to 0, which matters because a chart hides zeros unless SetShowZero
// is on: a new fact that cancels another would hide a point and could drop a series. West's three
// facts give 10.5 + 4 + 7 = 21.5, a figure a later test writes out by hand.
std::vector<TFact> SalesFacts() {
    return {
        {"West", "A", "2021", 10.5},  {"West", "B", "2021", 4},     {"West", "A", "2022", 7},
        {"East", "A", "2021", 20},    {"East", "B", "2022", 30.25}, {"East", "B", "2023", -5},
        {"North", "A", "2023", 12.5}, {"North", "B", "2021", 1},    {"North", "A", "2022", 2},
    };
}

// The members a label stands for, field by field, from the label up to its top ancestor.
std::map<QString, QString> Members(const TLabelNode* node) {
    // A null node gives an empty map, and a subtotal adds nothing of its own while its ancestors
    // still count. So a grand total restricts no field, and the total under a drilled region
    // restricts the region alone. emplace keeps the first entry of a field, the one nearest to the
    // label.
    std::map<QString, QString> members;
    for (const TLabelNode* n = node; n; n = n->Parent())
        if (!n->IsSubTotal() && n->DimState())
            members.emplace(n->DimState()->FieldName(), n->LabelText());
    return members;
}

// The reference: Amount summed over the facts of the category's and the series' members.
double Expected(const TChartCube& c, const TLabelNode* category, const TLabelNode* member) {
    // Category and series are merged into one set of conditions, the series' caption replacing the
    // category's if both name a field. A field that neither label fixes is created empty by
    // operator[] and reaches Sum as an empty string, the same convention AnyFact uses for "no
    // restriction".
    std::map<QString, QString> m = Members(category);
    for (const auto& [field, caption] : Members(member))
        m[field] = caption;
    return c.Sum(m["Region"], m["Year"], m["Channel"]);
}

// Tells an empty cell from one whose sum happens to be 0, which the sum alone can't do. West with
// 2021 finds a fact, West with 2023 finds none, so that point must have no value. When neither
// label restricts a field, the first fact is enough.
bool AnyFact(const TChartCube& c, const TLabelNode* category, const TLabelNode* member) {
    std::map<QString, QString> m = Members(category);
    for (const auto& [field, caption] : Members(member))
        m[field] = caption;
    for (const TFact& f : c.Facts)
        if ((m["Region"].isEmpty() || f.Region == m["Region"]) &&
            (m["Year"].isEmpty() || f.Year == m["Year"]) &&
            (m["Channel"].isEmpty() || f.Channel == m["Channel"]))
            return true;
    return false;
}

// One pivot layout with the chart settings to read it by. Use picks the axis that gives the
// categories, the other axis gives the series; TotalDimension replaces that other axis by a single
// total series.
struct TLayoutCase {
    const char* Name;
    TkvDimensionType Use;
    bool TotalDimension;
    TTotalAppearance Totals;
    // Year in the filter area instead of the columns.
    bool NoColumns;
    // Channel after Region in the rows, every region drilled into it.
    bool Drilled;
};

class ChartLayout : public testing::TestWithParam<TLayoutCase> {};

// The expected texts come from the grid's visible labels and the expected numbers from the raw
// facts, so the chart is not compared with its own output. The grid is brought into its layout
// first, then the chart is configured, attached and updated.
TEST_P(ChartLayout, CategoriesAndSeriesFollowThePivotValueByValue) {
    const TLayoutCase& k = GetParam();
    TChartCube c(SalesFacts());
    TGridInfo& grid = c.Grid;
    // Set on all dimensions before the areas change, so the labels of Channel follow the case too
    // once the drilled layout moves it into the rows.
    for (int i = 0; i < grid.DimensionStates().Count(); ++i)
        grid.DimensionStates()[i].SetTotalAppearance(k.Totals);
    const int region = c.DimID("Region"), year = c.DimID("Year"), channel = c.DimID("Channel");
    if (k.NoColumns)
        grid.SetAreas({region}, {}, {year, channel});
    if (k.Drilled) {
        grid.SetAreas({region, channel}, {year}, {});
        // The region labels are collected before the first DrillDown, because drilling changes the
        // row labels this loop would otherwise be walking. Subtotals are left out: they have no
        // members to open.
        std::vector<TLabelNode*> top;
        for (int i = 0; i < grid.RowLabelNodes().Count(); ++i)
            if (!grid.RowLabelNodes()[i]->IsSubTotal())
                top.push_back(grid.RowLabelNodes()[i]);
        for (TLabelNode* node : top)
            grid.DrillDown(node, false);
    }

    TKorvaneChart chart;
    chart.SetUseDimension(k.Use);
    chart.SetTotalDimension(k.TotalDimension);
    chart.SetKorvaneGrid(&grid);
    chart.Update();

    // From here on, rows decides which axis is read as categories and which as members, mirroring
    // SetUseDimension above.
    const bool rows = k.Use == kvcRows;
    QStringList categories = LeafTexts(rows ? grid.VisibleRowNodes() : grid.VisibleColNodes());
    // An axis without labels is one category: its total.
    if (categories.isEmpty())
        categories = QStringList{QStringLiteral("Итого")};
    EXPECT_EQ(chart.Categories(), categories) << "totals are never categories";
    // A single empty text stands for a series that belongs to no member. It is used when the other
    // axis is collapsed into its total and also when that axis has no labels, so exactly one
    // series is expected in both situations.
    QStringList members = LeafTexts(rows ? grid.VisibleColNodes() : grid.VisibleRowNodes());
    if (k.TotalDimension || members.isEmpty())
        members = QStringList{QString()};
    // Fatal on a mismatch, because the loop below uses the series number as an index into members.
    ASSERT_EQ(chart.Data().size(), size_t(members.size()));
    // This is the caption of the category axis. Drilling Channel into the rows doesn't change it,
    // the outer dimension Region still names the axis; an axis without a dimension has an empty
    // name.
    EXPECT_EQ(chart.DimensionName(), rows          ? QStringLiteral("Регион")
                                     : k.NoColumns ? QString()
                                                   : QStringLiteral("Год"));

    for (size_t s = 0; s < chart.Data().size(); ++s) {
        const TkvChartDataSeries& series = chart.Data()[s];
        // The name is built from summary and function, then the member. The total suffix depends
        // on series.Node: a total series without a label node keeps the bare "Amount (Сумма)".
        // Otherwise a non-empty member is appended, as in "Amount (Сумма) - 2021".
        QString name = QStringLiteral("Amount (Сумма)");
        if (k.TotalDimension && series.Node)
            name += QStringLiteral(" - Итого");
        else if (!members[int(s)].isEmpty())
            name += QStringLiteral(" - ") + members[int(s)];
        EXPECT_EQ(series.Name, name);
        for (const TkvXLabel& label : chart.XLabels()) {
            // Points are looked up through the label's Position, not through the loop's order,
            // since XLabels may be sorted while the points stay in data order.
            const TkvChartPoint& p = series.Points[size_t(label.Position)];
            const bool has = AnyFact(c, label.Node, series.Node);
            EXPECT_EQ(p.HasValue, has) << label.Text.toStdString() << " / " << name.toStdString();
            // The value is compared only where facts exist; elsewhere HasValue being false is the
            // whole expectation. For West and 2021 the sum is 10.5 + 4 = 14.5.
            if (has) {
                EXPECT_DOUBLE_EQ(p.Value, Expected(c, label.Node, series.Node))
                    << label.Text.toStdString() << " / " << name.toStdString();
            }
        }
    }
    // Every series shows a point, so every one is drawn, in data order.
    ASSERT_EQ(chart.SeriesCount(), int(chart.Data().size()));
    for (int s = 0; s < chart.SeriesCount(); ++s)
        EXPECT_EQ(chart.Series(s).Title(), chart.Data()[size_t(s)].Name);
}

// The last argument turns the case name into the test's suffix. GoogleTest requires such names to
// be unique within the suite and made of letters, digits and underscores, so a new case needs a
// name of that form.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ChartLayout,
    testing::Values(
        TLayoutCase{"RowsAsCategories", kvcRows, false, taLast, false, false},
        TLayoutCase{"ColumnsAsCategories", kvcColumns, false, taLast, false, false},
        TLayoutCase{"TotalsFirst", kvcRows, false, taFirst, false, false},
        TLayoutCase{"NoTotals", kvcColumns, false, taInvisible, false, false},
        TLayoutCase{"TotalSeries", kvcRows, true, taLast, false, false},
        TLayoutCase{"TotalSeriesWithoutTotalLabel", kvcRows, true, taInvisible, false, false},
        TLayoutCase{"NoColumnDimension", kvcRows, false, taLast, true, false},
        TLayoutCase{"RowAxisEmptyColumnsAsSeries", kvcColumns, false, taLast, true, false},
        TLayoutCase{"DrilledRows", kvcRows, false, taLast, false, true},
        TLayoutCase{"DrilledRowsAsSeries", kvcColumns, false, taFirst, false, true}),
    [](const testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.Name); });

TEST(ChartData, EveryVisibleFunctionOfEverySummaryIsASeries) {
    TChartCube c(SalesFacts(), true);
    TSummaryInfo& amount = *c.Grid.SummarySettings().FindFieldName(QStringLiteral("Amount"));
    amount.GetFunctions(stCount).SetVisible(true);
    c.Grid.SummarySettings().AddSummary(QStringLiteral("Double"), QStringLiteral("\"Amount\"*2"));
    // With no column dimension there is a single member on the series side, so the number of
    // series equals the number of visible functions: two of Amount, one of Qty and one of the
    // calculated Double.
    c.Grid.SetAreas({c.DimID("Region")}, {}, {c.DimID("Year"), c.DimID("Channel")});
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    chart.Update();
    QStringList names;
    for (const TkvChartDataSeries& s : chart.Data())
        names << s.Name;
    EXPECT_EQ(names, (QStringList{"Amount (Сумма)", "Amount (Количество)", "Qty (Сумма)",
                                  "Double (Сумма)"}));
    EXPECT_EQ(chart.SummaryNames(), QStringLiteral("Amount, Qty, Double"));
    const TkvXLabel& west = *std::find_if(chart.XLabels().begin(), chart.XLabels().end(),
                                          [](const TkvXLabel& l) { return l.Text == "West"; });
    // West has three facts, so series 1, the count, shows 3. Series 3 is the formula applied to
    // the summed amount, 2 * 21.5 = 43. The indexes rely on the order of names checked above.
    EXPECT_DOUBLE_EQ(chart.Data()[1].Points[size_t(west.Position)].Value, 3);
    EXPECT_DOUBLE_EQ(chart.Data()[3].Points[size_t(west.Position)].Value, 2 * 21.5);

    // The chart's own summaries, with the functions they list.
    chart.Summaries().BeginUpdate();
    chart.Summaries().Add(QStringLiteral("Amount"))->SetFunctions(FunctionBit(stCount));
    chart.Summaries().AddName(QStringLiteral("Gone"));
    chart.Summaries().EndUpdate();
    ASSERT_EQ(chart.Data().size(), 1u);
    EXPECT_EQ(chart.Data()[0].Name, QStringLiteral("Amount (Количество)"));
    EXPECT_EQ(chart.Summaries().Count(), 1) << "a chart summary of no grid summary is dropped";
    EXPECT_EQ(chart.ControlSummaryName(), QStringLiteral("Amount"));
    // Add reports a name the grid doesn't know by returning null, so a caller must check the
    // result before setting functions. The chained call above can skip that because Amount exists.
    EXPECT_EQ(chart.Summaries().Add(QStringLiteral("Nothing")), nullptr);
}

TEST(ChartData, CellsWithoutAFiniteValueAreGapsAndNeverBreakTheDrawing) {
    // Infinity, NaN and a sum of both infinities in three cells; one cell without facts.
    std::vector<TFact> facts = {
        {"P", "A", "1", kInf}, {"Q", "A", "1", kNaN}, {"R", "A", "1", kInf}, {"R", "A", "1", -kInf},
        {"S", "A", "1", 4},    {"P", "A", "2", 3},    {"Q", "A", "2", 5}};
    // R in year 1 adds plus and minus infinity, which IEEE arithmetic turns into NaN. R and S have
    // no fact in year 2. Series 1 therefore keeps one finite value, 4 for S, and series 2 keeps 3
    // and 5 for P and Q.
    TChartCube c(facts);
    // A fresh chart per kind keeps one kind's state from reaching the next. The expected gaps are
    // the same for all six, so the data must not depend on how it is drawn.
    for (TkvSeries kind : {csBar, csHorBar, csLine, csArea, csPoint, csPie}) {
        TKorvaneChart chart;
        chart.SetDefaultSeries(kind);
        chart.SetKorvaneGrid(&c.Grid);
        chart.Update();
        ASSERT_EQ(chart.SeriesCount(), 2) << kind;
        // Categories P Q R S; series years 1 and 2.
        const std::vector<double> first = ShownValues(chart.Series(0));
        ASSERT_EQ(first.size(), 4u);
        // ShownValues gives NaN at a gap. NaN is unequal to itself, so comparing whole vectors
        // would fail even on a correct result, and the gaps are tested one by one with isnan.
        EXPECT_TRUE(std::isnan(first[0]) && std::isnan(first[1]) && std::isnan(first[2]));
        EXPECT_EQ(first[3], 4);
        const std::vector<double> second = ShownValues(chart.Series(1));
        EXPECT_EQ(second[0], 3);
        EXPECT_EQ(second[1], 5);
        EXPECT_TRUE(std::isnan(second[2]) && std::isnan(second[3]));
        // A loose floor rather than an exact count: the picture has 400 * 300 = 120000 pixels, and
        // the check is that drawing with such data still leaves a visible chart.
        EXPECT_GT(InkPixels(chart.ToImage(QSize(400, 300))), 1000) << kind;
    }
}

// Several ways to end up with no series: no grid, a grid without data, a hidden summary, zeros
// alone. Where a picture is asked for it must still be a real image, so a caller can paint an
// empty chart without a special case.
TEST(ChartData, PivotsWithNothingToChartDrawAnEmptyChart) {
    TKorvaneChart noGrid;
    noGrid.Update();
    EXPECT_EQ(noGrid.SeriesCount(), 0);
    EXPECT_FALSE(noGrid.ToImage(QSize(200, 100)).isNull());

    TGridInfo unbound;
    TKorvaneChart inactive;
    inactive.SetKorvaneGrid(&unbound);
    inactive.Update();
    EXPECT_EQ(inactive.SeriesCount(), 0);
    EXPECT_TRUE(inactive.Categories().isEmpty());

    // No summary shown.
    TChartCube hidden(SalesFacts());
    hidden.Grid.SummarySettings().FindFieldName(QStringLiteral("Amount"))->SetVisible(false);
    TKorvaneChart none;
    none.SetKorvaneGrid(&hidden.Grid);
    none.Update();
    EXPECT_EQ(none.SeriesCount(), 0);
    EXPECT_FALSE(none.ToImage(QSize(200, 100)).isNull());

    // Every value 0: nothing is shown, nothing is drawn.
    TChartCube zeros(CellFacts({"a", "b"}, {"x"}, {{0.0}, {0.0}}));
    TKorvaneChart flat;
    flat.SetKorvaneGrid(&zeros.Grid);
    flat.Update();
    EXPECT_EQ(flat.SeriesCount(), 0);
    // The series was in the data all along and was left out of the drawing for want of a visible
    // point. The switch takes effect without another Update, since the chart has already been
    // updated once.
    flat.SetShowZero(true);
    EXPECT_EQ(flat.SeriesCount(), 1);

    // One member: one category.
    TChartCube one(CellFacts({"only"}, {"x"}, {{5.0}}));
    TKorvaneChart single;
    single.SetKorvaneGrid(&one.Grid);
    single.Update();
    EXPECT_EQ(single.Categories(), QStringList{"only"});
    ASSERT_EQ(single.SeriesCount(), 1);
    EXPECT_EQ(ShownValues(single.Series(0)), std::vector<double>{5});
}

// ---- Filtering ----

// Categories R1..R4 (rows), series Y1..Y3 (columns); R3/Y2 has no value.
TChartCube FilterCube() {
    // Each inner list is a category, while the masks of the cases below run along a series, so
    // read the columns: Y1 is 5 7 2 7, Y2 is 9 7 none 3, Y3 is 0 1 8 6. That makes eleven values,
    // ten of them other than 0.
    return TChartCube(
        CellFacts({"R1", "R2", "R3", "R4"}, {"Y1", "Y2", "Y3"},
                  {{5.0, 9.0, 0.0}, {7.0, 7.0, 1.0}, {2.0, std::nullopt, 8.0}, {7.0, 3.0, 6.0}}));
}

// Count serves the two count modes, Min and Max serve the bounds mode. The test sets them
// regardless, and the cases leave the unused ones at 0.
struct TFilterCase {
    const char* Name;
    bool Filtered;
    TkvChartFilterMode Mode;
    int Count;
    double Min, Max;
    bool ShowZero;
    // Per series Y1, Y2, Y3: 'x' for a shown point of R1..R4, '.' for a hidden one.
    const char* Shown[3];
};

class ChartFilter : public testing::TestWithParam<TFilterCase> {};

TEST_P(ChartFilter, ShowsExactlyThePointsTheFilterKeeps) {
    const TFilterCase& k = GetParam();
    TChartCube c = FilterCube();
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    // The filter is filled in even for the unfiltered cases. Their bounds are 0 and 0, which no
    // value lies strictly between, so those cases would show nothing if the mode were applied
    // while SetFiltered is off.
    chart.Filter().SetMode(k.Mode);
    chart.Filter().SetItemsCount(k.Count);
    chart.Filter().SetMinValue(k.Min);
    chart.Filter().SetMaxValue(k.Max);
    chart.SetShowZero(k.ShowZero);
    chart.SetFiltered(k.Filtered);
    chart.Update();
    ASSERT_EQ(chart.Data().size(), 3u);

    QStringList expectedCategories, expectedSeries;
    for (int r = 0; r < 4; ++r) {
        bool any = false;
        for (int s = 0; s < 3; ++s)
            any = any || k.Shown[s][r] == 'x';
        // A category leaves the chart when filtering is on and none of its series shows a point
        // there. Without filtering it stays, shown points or not.
        if (any || !k.Filtered)
            expectedCategories << QStringLiteral("R%1").arg(r + 1);
    }
    for (int s = 0; s < 3; ++s) {
        // XLabels still holds the four categories when the filter has emptied some, so the mask is
        // always four characters long and lines up with R1..R4. Categories(), checked below, is
        // the shortened list.
        QString mask;
        for (const TkvXLabel& label : chart.XLabels())
            mask += chart.Data()[size_t(s)].Points[size_t(label.Position)].Visible ? 'x' : '.';
        EXPECT_EQ(mask, QString::fromLatin1(k.Shown[s])) << "series Y" << s + 1;
        if (mask.contains('x'))
            expectedSeries << QStringLiteral("Amount (Сумма) - Y%1").arg(s + 1);
    }
    EXPECT_EQ(chart.Categories(), expectedCategories);
    QStringList drawn;
    for (int s = 0; s < chart.SeriesCount(); ++s) {
        drawn << chart.Series(s).Title();
        // Hidden points are gaps of the drawn series.
        const int d = chart.DrawnData()[size_t(s)];
        for (int i = 0; i < int(chart.DrawnCategories().size()); ++i)
            EXPECT_EQ(chart.Series(s).Points()[size_t(i)].Gap,
                      !chart.Data()[size_t(d)]
                           .Points[size_t(chart.DrawnCategories()[size_t(i)])]
                           .Visible);
    }
    EXPECT_EQ(drawn, expectedSeries);
}

// Bounds 2 and 7 keep 5, 3 and 6 and drop the 2 and the 7s themselves. The three largest are 9, 8
// and one of three 7s; ties go series by series, so R2 of Y1 wins, and a count of 4 adds R4 of Y1
// before R2 of Y2. A hidden 0 takes no place in the count: the three smallest are 1, 2, 3 without
// it and 0, 1, 2 with it. Nine of the ten non-zero values leave out just the 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartFilter,
    testing::Values(
        TFilterCase{
            "ZerosHidden", false, kvfValuesBounds, 0, 0, 0, false, {"xxxx", "xx.x", ".xxx"}},
        TFilterCase{"ZerosShown", false, kvfValuesBounds, 0, 0, 0, true, {"xxxx", "xx.x", "xxxx"}},
        TFilterCase{
            "BoundsAreStrict", true, kvfValuesBounds, 0, 2, 7, false, {"x...", "...x", "...x"}},
        TFilterCase{
            "ThreeLargest", true, kvfMaxValuesCount, 3, 0, 0, false, {".x..", "x...", "..x."}},
        TFilterCase{"ThreeSmallestWithoutTheZero",
                    true,
                    kvfMinValuesCount,
                    3,
                    0,
                    0,
                    false,
                    {"..x.", "...x", ".x.."}},
        TFilterCase{"ThreeSmallestWithTheZero",
                    true,
                    kvfMinValuesCount,
                    3,
                    0,
                    0,
                    true,
                    {"..x.", "....", "xx.."}},
        TFilterCase{"EarlierEqualValuesWin",
                    true,
                    kvfMaxValuesCount,
                    4,
                    0,
                    0,
                    false,
                    {".x.x", "x...", "..x."}},
        TFilterCase{
            "AllButTheSmallest", true, kvfMaxValuesCount, 9, 0, 0, false, {"xxxx", "xx.x", "..xx"}},
        TFilterCase{
            "MoreThanThereAre", true, kvfMinValuesCount, 50, 0, 0, false, {"xxxx", "xx.x", ".xxx"}},
        TFilterCase{"CountZeroShowsNothing",
                    true,
                    kvfMaxValuesCount,
                    0,
                    0,
                    0,
                    false,
                    {"....", "....", "...."}}),
    [](const testing::TestParamInfo<TFilterCase>& info) { return std::string(info.param.Name); });

TEST(ChartFilter, TenLargestOfThreeSeries) {
    // 5 categories x 3 series = 15 values 1..15: the ten largest are 6..15.
    std::vector<std::vector<std::optional<double>>> values;
    // Category r gets r + 1, r + 6 and r + 11, so s1 holds 1..5, s2 holds 6..10 and s3 holds
    // 11..15. The cut at ten falls exactly between s1 and s2.
    for (int r = 0; r < 5; ++r)
        values.push_back({double(r + 1), double(r + 6), double(r + 11)});
    TChartCube c(CellFacts({"a", "b", "c", "d", "e"}, {"s1", "s2", "s3"}, values));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    chart.Filter().SetItemsCount(10);
    chart.Filter().SetMode(kvfMaxValuesCount);
    chart.SetFiltered(true);
    chart.Update();
    ASSERT_EQ(chart.SeriesCount(), 2) << "the series of 1..5 shows none of them";
    EXPECT_EQ(ShownValues(chart.Series(0)), (std::vector<double>{6, 7, 8, 9, 10}));
    EXPECT_EQ(ShownValues(chart.Series(1)), (std::vector<double>{11, 12, 13, 14, 15}));
    // A change of the filter redraws a filtered chart.
    chart.Filter().SetItemsCount(2);
    // The two largest, 14 and 15, both belong to s3 in categories d and e, so the other series and
    // three categories disappear.
    ASSERT_EQ(chart.SeriesCount(), 1);
    EXPECT_EQ(chart.Categories(), (QStringList{"d", "e"}));
}

// ---- Sorting ----

struct TSortCase {
    const char* Name;
    TkvcSortType Type;
    bool Descending;
    // The category names in display order, joined by blanks.
    const char* Expected;
};

class ChartSort : public testing::TestWithParam<TSortCase> {};

TEST_P(ChartSort, OrdersTheCategories) {
    const TSortCase& k = GetParam();
    // Grid order: by name descending. Series 0 values: delta 5, Alpha 1, charlie none, bravo 5.
    TChartCube c(CellFacts({"delta", "Alpha", "charlie", "bravo"}, {"y", "z"},
                           {{5.0, 1.0}, {1.0, 1.0}, {std::nullopt, 1.0}, {5.0, 1.0}}));
    // Descending names give the grid order delta charlie bravo Alpha, which differs from the order
    // of the facts, so GridOrder can't pass by accident. The 1.0 values of z keep charlie on the
    // chart although its first series has no value.
    c.State("Region").SetSortType(dsNameDesc);
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    chart.SetSortType(k.Type);
    chart.Update();
    // Sorts by the type set above; the last argument is the index of the series whose values are
    // compared.
    chart.SortOnDimension(k.Descending, true, 0);
    EXPECT_EQ(chart.Categories().join(' '), QString::fromLatin1(k.Expected));
}

// In the value cases delta and bravo tie at 5 and delta comes first in both directions, because it
// precedes bravo in the grid. So the descending order is not the ascending one reversed: that
// would put charlie first and bravo before delta.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartSort,
    testing::Values(
        TSortCase{"GridOrder", kvcGrid, false, "delta charlie bravo Alpha"},
        TSortCase{"GridOrderIgnoresDescending", kvcGrid, true, "delta charlie bravo Alpha"},
        TSortCase{"NameAscendingWithoutCase", kvcName, false, "Alpha bravo charlie delta"},
        TSortCase{"NameDescending", kvcName, true, "delta charlie bravo Alpha"},
        // Equal values keep the grid's order; no value sorts last either way.
        TSortCase{"ValueAscending", kvcValue, false, "Alpha delta bravo charlie"},
        TSortCase{"ValueDescending", kvcValue, true, "delta bravo Alpha charlie"}),
    [](const testing::TestParamInfo<TSortCase>& info) { return std::string(info.param.Name); });

TEST(ChartSort, ValueSortComparesTheChosenSeries) {
    // The two series rank the categories differently: s1 has 1 2 3, giving a b c, and s2 has 30 10
    // 20, giving b c a. The order therefore shows which series was compared.
    TChartCube c(CellFacts({"a", "b", "c"}, {"s1", "s2"}, {{1.0, 30.0}, {2.0, 10.0}, {3.0, 20.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    chart.SetSortType(kvcValue);
    chart.Update();
    EXPECT_EQ(chart.Categories().join(' '), QStringLiteral("a b c"));
    chart.SortOnDimension(false, true, 1);
    EXPECT_EQ(chart.Categories().join(' '), QStringLiteral("b c a"));
    // Refresh sorts ascending by the first series again.
    chart.Refresh();
    EXPECT_EQ(chart.Categories().join(' '), QStringLiteral("a b c"));
}

// ---- Colours ----

TEST(ChartColors, HeatColourFollowsTheHueSaturationFormula) {
    // The lowest byte is red and the third is blue, so 0x00BF4055 is RGB (85, 64, 191): hue 250 at
    // 50 % saturation. Position 1 is pure red, hue 0 at 100 %. From cold to hot the hue falls and
    // the saturation rises, with HSL lightness staying at one half.
    EXPECT_EQ(ChartHeatColor(0), 0x00BF4055u);
    EXPECT_EQ(ChartHeatColor(1), 0x000000FFu);
    // Hue 125, saturation 75 %: RGB (32, 223, 48).
    EXPECT_EQ(ChartHeatColor(0.5), 0x0030DF20u);
    // Positions outside 0..1 are clamped to the nearer end. NaN compares false with any bound, so
    // it needs a result of its own, the cold end.
    EXPECT_EQ(ChartHeatColor(-3), ChartHeatColor(0));
    EXPECT_EQ(ChartHeatColor(7), ChartHeatColor(1));
    EXPECT_EQ(ChartHeatColor(kNaN), ChartHeatColor(0));
}

struct TColorCase {
    const char* Name;
    TkvRangeType Range;
    TkvcColorSchema Schema;
    // Heat positions of the points of series s1 (a, b) and s2 (a, b); < 0: red; NaN: default.
    double X[4];
};

class ChartColors : public testing::TestWithParam<TColorCase> {};

TEST_P(ChartColors, ColoursEachPointWithinItsRange) {
    const TColorCase& k = GetParam();
    // s1: a 10, b 20; s2: a 30, b 40.
    TChartCube c(CellFacts({"a", "b"}, {"s1", "s2"}, {{10.0, 30.0}, {20.0, 40.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    chart.SetColorSchemaDimension(k.Range);
    chart.SetColorSchema(k.Schema);
    chart.Update();
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 2; ++i) {
            // X is laid out series by series, so the point of series s and category i is at s * 2
            // + i.
            const double x = k.X[s * 2 + i];
            const TColor expected = std::isnan(x) ? clDefault : x < 0 ? clRed : ChartHeatColor(x);
            EXPECT_EQ(chart.Data()[size_t(s)].Points[size_t(i)].Color, expected) << s << "," << i;
            // The colour has to be the same in the chart's data and in the series handed to the
            // drawing.
            EXPECT_EQ(chart.Series(s).Points()[size_t(i)].Color, expected)
                << "drawn " << s << "," << i;
        }
}

// A position is (value - min) / (max - min) within the range. Per series, 10..20 and 30..40 both
// give 0 and 1. Per category, a spans 10..30 and b spans 20..40, so s1 is cold and s2 hot. Over
// all points 20 gives 10 / 30. HighestIsCold uses 1 minus the position.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartColors,
    testing::Values(TColorCase{"NoHeatMap", kvrDefault, kvcHighestIsHot, {kNaN, kNaN, kNaN, kNaN}},
                    TColorCase{"PerSeries", kvrRows, kvcHighestIsHot, {0, 1, 0, 1}},
                    TColorCase{"PerCategory", kvrColumns, kvcHighestIsHot, {0, 0, 1, 1}},
                    TColorCase{"AllPoints", kvrRowsCols, kvcHighestIsHot, {0, 1.0 / 3, 2.0 / 3, 1}},
                    TColorCase{"AllPointsHighestIsCold",
                               kvrRowsCols,
                               kvcHighestIsCold,
                               {1, 2.0 / 3, 1.0 / 3, 0}}),
    [](const testing::TestParamInfo<TColorCase>& info) { return std::string(info.param.Name); });

TEST(ChartColors, EqualValuesAreRedAndHiddenPointsDoNotWidenTheRange) {
    // With equal values the range has no width and a position would be 0 / 0, so red is used
    // instead of a heat colour.
    TChartCube equal(CellFacts({"a", "b"}, {"s"}, {{5.0}, {5.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&equal.Grid);
    chart.SetColorSchemaDimension(kvrRows);
    chart.Update();
    EXPECT_EQ(chart.Data()[0].Points[0].Color, clRed);
    EXPECT_EQ(chart.Data()[0].Points[1].Color, clRed);

    // s1: a 25, b 10; s2: a 30, b 40. The three largest are shown; the hidden 10 counts not,
    // but the range's first point (25) always seeds it: 30 is a third of the way.
    TChartCube c(CellFacts({"a", "b"}, {"s1", "s2"}, {{25.0, 30.0}, {10.0, 40.0}}));
    TKorvaneChart filtered;
    filtered.SetKorvaneGrid(&c.Grid);
    filtered.SetColorSchemaDimension(kvrRowsCols);
    filtered.Filter().SetMode(kvfMaxValuesCount);
    filtered.Filter().SetItemsCount(3);
    filtered.Update();
    // The filter is already configured here but not switched on, so the 10 still counts: 30 lies
    // at (30 - 10) / (40 - 10).
    EXPECT_EQ(filtered.Data()[1].Points[0].Color, ChartHeatColor(20.0 / 30))
        << "unfiltered: 10..40";
    // The three largest are 40, 30 and 25. With the 10 hidden the minimum rises to 25 and the same
    // point moves to (30 - 25) / (40 - 25), so switching the filter must recolour the points as
    // well as hide some.
    filtered.SetFiltered(true);
    EXPECT_EQ(filtered.Data()[1].Points[0].Color, ChartHeatColor(5.0 / 15)) << "filtered: 25..40";
}

// ---- Events ----

TEST(ChartEvents, HandlersRecolourAndHidePointsByTheirCell) {
    TChartCube c(CellFacts({"a", "b"}, {"s1", "s2"}, {{1.0, 2.0}, {3.0, 4.0}}));
    TKorvaneChart chart;
    chart.SetKorvaneGrid(&c.Grid);
    chart.Update();
    // The cell of series s2, category b.
    const TkvXLabel& b = chart.XLabels()[1];
    // The category's node goes first, as the row, and the series' node second, as the column. The
    // handlers receive this same index vector and can recognise the cell by comparing it.
    const std::vector<int32_t> cellB2 = c.Grid.RowColNodes2SumIndex(b.Node, chart.Data()[1].Node);
    int requests = 0;
    chart.OnColorRequest = [&](TKorvaneChart&, const std::vector<int32_t>& sumIndex,
                               TColor& color) {
        ++requests;
        if (sumIndex == cellB2)
            color = 0x00123456;
    };
    chart.OnCanDrawItem = [&](TKorvaneChart&, const std::vector<int32_t>& sumIndex, bool& visible) {
        if (sumIndex == cellB2)
            visible = false;
    };
    std::vector<QString> created;
    chart.OnNewSeries = [&](TKorvaneChart&, TChartSeries& series) {
        created.push_back(series.Title());
    };
    // The handlers were assigned after the first Update, so a refresh is needed for them to be
    // asked.
    chart.Refresh();
    // Two series of two points make four requests. The cell hidden by OnCanDrawItem is coloured
    // too, as the next check shows: hiding a point doesn't take its colour away.
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(chart.Data()[1].Points[size_t(b.Position)].Color, 0x00123456u);
    EXPECT_TRUE(chart.Series(1).Points()[1].Gap) << "hidden by OnCanDrawItem";
    EXPECT_FALSE(chart.Series(0).Points()[1].Gap);
    EXPECT_EQ(created, (std::vector<QString>{"Amount (Сумма) - s1", "Amount (Сумма) - s2"}));

    // OnGetColor and OnDrawItem take precedence, with data positions.
    chart.OnGetColor = [](TKorvaneChart&, TChartEventArgs& args) {
        args.Color = TColor(0x100 * args.SeriesIndex + args.ItemIndex);
    };
    // Value 1 is s1 in category a and gets hidden; value 4 is s2 in category b and gets a second
    // colour, on top of the one from OnGetColor.
    chart.OnDrawItem = [](TKorvaneChart&, TChartEventArgs& args) {
        args.Visible = args.Value != 1;
        if (args.Value == 4)
            args.Color = 0x00ABCDEF;
    };
    requests = 0;
    chart.Refresh();
    // The older handler is still assigned, so a count of 0 proves that OnGetColor replaces
    // OnColorRequest rather than running beside it.
    EXPECT_EQ(requests, 0);
    // The data keeps the colour from OnGetColor, while the drawn point below has the one from
    // OnDrawItem. The last handler changes the drawing and not the data.
    EXPECT_EQ(chart.Data()[1].Points[1].Color, 0x101u);
    EXPECT_TRUE(chart.Series(0).Points()[0].Gap);
    EXPECT_EQ(chart.Series(1).Points()[1].Color, 0x00ABCDEFu);
    EXPECT_FALSE(chart.Series(1).Points()[1].Gap) << "OnCanDrawItem is not asked any more";
}

} // namespace
} // namespace kv::test
