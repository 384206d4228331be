#include "engine/datefields.h"
#include "support/cubefixture.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// A part's handler remembers the days it meets: every record still gets its own day's values,
// in sources of few days met again and again and in sources of more days than it keeps.
class DateFieldsPartTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }
    void TearDown() override { QLocale::setDefault(saved); }

    // Reads Days through a part's handler and checks every derived value of every record.
    static void expectEveryRecordsOwnDay(const std::vector<QDate>& days) {
        std::vector<std::vector<QVariant>> rows;
        for (const QDate& d : days)
            rows.push_back({MakeDateTime(d, QTime(13, 30)), 1.0});
        TTestTable ds(
            QStringLiteral("Orders"),
            std::vector<TTestTable::TColumn>{{"Shipped", ftDateTime}, {"Amount", ftFloat}},
            std::move(rows));
        ASSERT_EQ(BuildDateFields(ds), QStringList{"Shipped"});
        ds.OnCalcFields = DateFieldsHandlerForPart(ds);
        ASSERT_TRUE(ds.OnCalcFields);
        ds.Open();
        const TField* year = ds.FieldByName("Year_Shipped");
        const TField* quarter = ds.FieldByName("Quarter_Shipped");
        const TField* month = ds.FieldByName("Month_Shipped");
        const TField* week = ds.FieldByName("Week_Shipped");
        const TField* dayOfWeek = ds.FieldByName("DayOfWeek_Shipped");
        const TField* dayOfMonth = ds.FieldByName("DayofMonth_Shipped");
        const TField* dayAsString = ds.FieldByName("DayAsString_Shipped");
        int mismatches = 0;
        for (const QDate& d : days) {
            ASSERT_FALSE(ds.Eof());
            const bool same =
                year->AsInteger() == d.year() && quarter->AsString() == QuarterCaption(d.month()) &&
                month->AsString() == MonthCaption(d) && week->AsInteger() == d.weekNumber() &&
                dayOfWeek->AsString() == DayOfWeekCaption(d) &&
                dayOfMonth->AsInteger() == d.day() &&
                dayAsString->AsString() == d.toString(QStringLiteral("dd.MM.yyyy"));
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << "wrong values on " << d.toString(Qt::ISODate).toStdString() << ": "
                              << dayAsString->AsString().toStdString();
            ds.Next();
        }
        EXPECT_TRUE(ds.Eof());
        EXPECT_EQ(mismatches, 0);
    }

    QLocale saved;
};

TEST_F(DateFieldsPartTest, FewDaysMetAgainAndAgainInAnyOrder) {
    const QDate first(2023, 1, 2);
    // From the middle down, then on both sides of the days met.
    std::vector<QDate> days;
    for (int i = 400; i >= 0; --i)
        days.push_back(first.addDays(i));
    // Runs of one day, days far apart and days met again after many others.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 800; i += 7) {
            days.push_back(first.addDays(i));
            days.push_back(first.addDays(i));
            days.push_back(first.addDays(799 - i));
            days.push_back(first.addDays((i * 513) % 800));
        }
    expectEveryRecordsOwnDay(days);
}

TEST_F(DateFieldsPartTest, MoreDaysThanAreKeptAndTheFirstOnesAgain) {
    const QDate first(1950, 3, 1);
    std::vector<QDate> days;
    for (int i = 0; i < 17000; ++i)
        days.push_back(first.addDays(i));
    // The last day read before the kept days were let go, then the first ones again.
    days.push_back(first.addDays(16999));
    for (int i = 0; i < 20; ++i)
        days.push_back(first.addDays(i));
    days.push_back(first.addDays(16999));
    expectEveryRecordsOwnDay(days);
}

} // namespace
