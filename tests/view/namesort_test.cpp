// Name order of dimensions whose members are not texts: ranges, dates, date-times and
// numbers keep the order of their values under dsNameAsc and dsNameDesc, whatever their
// captions read as text.

#include "support/viewfixture.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// A grid over one dimension K of Type built from Values (one fact each), optionally split
// into Ranges equal-density ranges. The cube keeps its source, so that it can be refreshed.
struct TOneDimension {
    TOneDimension(TFieldType type, const std::vector<QVariant>& values, int ranges = 0) {
        facts = Table({{"K", type}, {"V", ftFloat}}, {});
        for (const QVariant& v : values)
            facts->AddRow({v, 1.0});
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        if (ranges > 0)
            cube.DefineFieldAsDimension("K", "K", dgRow, tmEqualDensity, ranges);
        else
            cube.DefineFieldAsDimension("K", "K", dgRow);
        cube.DefineFieldAsSummary("V");
        cube.SetActive(true);
        grid.SetCube(&cube);
    }
    TDimensionState& state() { return *grid.DimensionStates().FindDimID(0); }

    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    TGridInfo grid;
};

class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

QDateTime at(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

} // namespace

TEST(NameSort, ValuesKeepTheirOrderWhateverTheirCaptionsReadAsText) {
    const QLocale c = QLocale::c();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QString null = QStringLiteral("--- Null ---");
    const struct {
        const char* name;
        QLocale locale;
        TFieldType type;
        std::vector<QVariant> values;
        int ranges;
        // Ascending, without the group "Прочие" (always first) and without the members whose
        // key is no value (always last).
        QStringList ascending;
        QStringList last;
    } cases[] = {
        {"ranges",
         c,
         ftFloat,
         {100.0, 2.0, 40.0, 9.0, 5.0, 20.0, 60.0},
         3,
         {"2 <= X <= 9", "9 < X <= 60", "60 <= X <= 100"},
         {}},
        {"dates",
         us,
         ftDate,
         {QDate(2024, 1, 10), QDate(2024, 2, 1), QDate(2023, 12, 5), QDate(2024, 3, 2), QVariant()},
         0,
         {"12/5/2023", "1/10/2024", "2/1/2024", "3/2/2024"},
         {null}},
        {"dates, Russian",
         ru,
         ftDate,
         {QDate(2024, 1, 10), QDate(2024, 2, 1), QDate(2023, 12, 5), QDate(2024, 3, 2)},
         0,
         {"05.12.2023", "10.01.2024", "01.02.2024", "02.03.2024"},
         {}},
        {"date-times",
         us,
         ftDateTime,
         {at(2024, 2, 1, 9, 30), at(2024, 2, 1), at(2024, 1, 31, 23), at(2024, 2, 1, 10)},
         0,
         {"1/31/2024 23:00:00", "2/1/2024", "2/1/2024 09:30:00", "2/1/2024 10:00:00"},
         {}},
        {"numbers",
         c,
         ftFloat,
         {9.5, 100.0, -1.0, 1e20, 0.25},
         0,
         {"-1", "0.25", "9.5", "100", "1e+20"},
         {}},
        {"numbers, Russian",
         ru,
         ftCurrency,
         {9.5, 100.0, -1.0, 0.25},
         0,
         {"-1", "0,25", "9,5", "100"},
         {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const LocaleGuard locale(k.locale);
        TOneDimension g(k.type, k.values, k.ranges);
        TDimensionState& s = g.state();

        QStringList ascending = QStringList{"Прочие"} + k.ascending + k.last;
        s.Sort(dsNameAsc);
        EXPECT_EQ(SortedCaptions(s), ascending);

        QStringList descending = k.ascending;
        std::reverse(descending.begin(), descending.end());
        descending = QStringList{"Прочие"} + descending + k.last;
        s.Sort(dsNameDesc);
        EXPECT_EQ(SortedCaptions(s), descending);
    }
}

// The labels of a grid follow the name order of their dimension.
TEST(NameSort, RowLabelsOfADateDimensionAreInCalendarOrder) {
    const LocaleGuard locale(QLocale(QLocale::Russian, QLocale::Russia));
    TOneDimension g(ftDate, {QDate(2024, 1, 10), QDate(2024, 2, 1), QDate(2023, 12, 5)});
    g.state().SetSortType(dsNameDesc);
    EXPECT_EQ(LabelTexts(g.grid.RowLabelNodes()),
              QStringList({"01.02.2024", "10.01.2024", "05.12.2023", "Итого"}));
    g.state().SetSortType(dsNameAsc);
    EXPECT_EQ(LabelTexts(g.grid.RowLabelNodes()),
              QStringList({"05.12.2023", "10.01.2024", "01.02.2024", "Итого"}));
}

// A refresh that gives the members new keys is sorted by the new keys, however the earlier
// ones were ordered.
TEST(NameSort, RefreshedMembersAreOrderedByTheirNewKeys) {
    const LocaleGuard locale(QLocale(QLocale::Russian, QLocale::Russia));
    TOneDimension g(ftDate, {QDate(2024, 1, 10), QDate(2024, 2, 1), QDate(2023, 12, 5)});
    ASSERT_EQ(SortedCaptions(g.state()),
              QStringList({"Прочие", "05.12.2023", "10.01.2024", "01.02.2024"}));
    g.facts->Rows() = {
        {QDate(2020, 6, 1), 1.0}, {QDate(2019, 6, 1), 1.0}, {QDate(2021, 6, 1), 1.0}};
    g.cube.RefreshFactTable(false);
    EXPECT_EQ(SortedCaptions(g.state()),
              QStringList({"Прочие", "01.06.2019", "01.06.2020", "01.06.2021"}));
    EXPECT_EQ(LabelTexts(g.grid.RowLabelNodes()),
              QStringList({"01.06.2019", "01.06.2020", "01.06.2021", "Итого"}));
}
