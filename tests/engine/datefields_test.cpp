/*
 * Checks the seven calendar fields that BuildDateFields adds for each date or time field of a data
 * set, from the year to the date as text. The usual path is to make a table in memory, call
 * BuildDateFields on it, open it and read the derived fields record by record. Other tests cover
 * the field definitions, a repeated run, null dates, the open state of the data set, and a cube
 * that uses the derived fields as dimensions. All of them run under a Russian default locale, to
 * which the expected captions belong.
 */
#include "engine/datefields.h"
#include "engine/korvane.h"
#include "support/cubefixture.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

using Row = std::vector<QVariant>;

class DateFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A default-constructed QLocale is a copy of the current default, so it has to be taken
        // before the default is replaced.
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }
    // The default locale belongs to the whole process. GoogleTest calls this after a failed
    // assertion too, so later tests get the old locale back.
    void TearDown() override { QLocale::setDefault(saved); }

    // With no rows the table still has its two fields, which is enough for tests that look only at
    // definitions.
    static std::unique_ptr<TTestTable> orders(std::vector<Row> rows) {
        return std::make_unique<TTestTable>(
            QStringLiteral("Orders"),
            std::vector<TTestTable::TColumn>{{"Shipped", ftDateTime}, {"Amount", ftFloat}},
            std::move(rows));
    }
    static QStringList fieldNames(const TDataSet& ds) {
        QStringList names;
        for (int i = 0; i < ds.FieldCount(); ++i)
            names << ds.Field(i)->FieldName();
        return names;
    }

    QLocale saved;
};

// One date with the value expected in each derived field. The integer members match integer
// fields, and the texts are UTF-8.
struct DateCase {
    QDateTime Value;
    int Year;
    const char* Quarter;
    const char* Month;
    int Week;
    const char* DayOfWeek;
    int DayOfMonth;
    const char* DayAsString;
};

TEST_F(DateFieldsTest, EveryDerivedValueOfARecordFollowsItsDate) {
    // The year is that of the calendar, not of the ISO week: 1 January 2021 gives year 2021 with
    // week 53. A late time of day does not move the date on: Sunday 1 August at 23:59:59 still
    // closes week 30. The last two dates share week 39 but fall in different quarters.
    const DateCase cases[] = {
        // Belongs to the last ISO week of 2020.
        {MakeDateTime(QDate(2021, 1, 1)), 2021, "I квартал", "Январь", 53, "пятница", 1,
         "01.01.2021"},
        {MakeDateTime(QDate(2020, 5, 15)), 2020, "II квартал", "Май", 20, "пятница", 15,
         "15.05.2020"},
        {MakeDateTime(QDate(2021, 8, 1), QTime(23, 59, 59)), 2021, "III квартал", "Август", 30,
         "воскресенье", 1, "01.08.2021"},
        // Belongs to the first ISO week of 2025.
        {MakeDateTime(QDate(2024, 12, 30)), 2024, "IV квартал", "Декабрь", 1, "понедельник", 30,
         "30.12.2024"},
        {MakeDateTime(QDate(2016, 2, 29)), 2016, "I квартал", "Февраль", 9, "понедельник", 29,
         "29.02.2016"},
        {MakeDateTime(QDate(2021, 9, 30)), 2021, "III квартал", "Сентябрь", 39, "четверг", 30,
         "30.09.2021"},
        {MakeDateTime(QDate(2021, 10, 1)), 2021, "IV квартал", "Октябрь", 39, "пятница", 1,
         "01.10.2021"},
    };
    std::vector<Row> rows;
    // The rows keep the order of the cases, so the loop below can walk the records and the cases
    // side by side.
    for (const DateCase& c : cases)
        rows.push_back({c.Value, 1.0});
    auto ds = orders(rows);
    // The result names the source fields, not the fields derived from them.
    ASSERT_EQ(BuildDateFields(*ds), QStringList{"Shipped"});
    ds->Open();
    for (const DateCase& c : cases) {
        ASSERT_FALSE(ds->Eof());
        SCOPED_TRACE(c.DayAsString);
        EXPECT_EQ(ds->FieldByName("Year_Shipped")->AsInteger(), c.Year);
        EXPECT_EQ(ds->FieldByName("Quarter_Shipped")->AsString(), QString::fromUtf8(c.Quarter));
        EXPECT_EQ(ds->FieldByName("Month_Shipped")->AsString(), QString::fromUtf8(c.Month));
        EXPECT_EQ(ds->FieldByName("Week_Shipped")->AsInteger(), c.Week);
        EXPECT_EQ(ds->FieldByName("DayOfWeek_Shipped")->AsString(), QString::fromUtf8(c.DayOfWeek));
        // Looked up under another spelling than the one it was created with.
        EXPECT_EQ(ds->FieldByName("DayOfMonth_Shipped")->AsInteger(), c.DayOfMonth);
        EXPECT_EQ(ds->FieldByName("DayAsString_Shipped")->AsString(),
                  QString::fromUtf8(c.DayAsString));
        ds->Next();
    }
}

TEST_F(DateFieldsTest, FieldsHaveTheirNamesTypesLabelsAndKind) {
    auto ds = orders({});
    BuildDateFields(*ds);
    struct Expected {
        const char* Name;
        TFieldType Type;
        const char* Label;
    } expected[] = {
        {"Year_Shipped", ftInteger, "Год"},
        {"Quarter_Shipped", ftString, "Квартал"},
        {"Month_Shipped", ftString, "Месяц"},
        {"Week_Shipped", ftInteger, "Неделя"},
        {"DayOfWeek_Shipped", ftString, "День недели"},
        {"DayofMonth_Shipped", ftInteger, "День месяца"},
        {"DayAsString_Shipped", ftString, "Дата"},
    };
    // The source's own fields first, then the derived ones in their order.
    ASSERT_EQ(ds->FieldCount(), 2 + 7);
    EXPECT_EQ(ds->Field(0)->FieldName(), "Shipped");
    EXPECT_EQ(ds->Field(0)->FieldKind(), fkData);
    EXPECT_EQ(ds->Field(1)->FieldName(), "Amount");
    for (int i = 0; i < 7; ++i) {
        // The derived fields start after Shipped and Amount, so Month_Shipped, at index 2 of the
        // expected list, is field 4 of the data set.
        const TField* f = ds->Field(2 + i);
        EXPECT_EQ(f->FieldName(), expected[i].Name);
        EXPECT_EQ(f->DataType(), expected[i].Type) << expected[i].Name;
        EXPECT_EQ(f->DisplayLabel(), QString::fromUtf8(expected[i].Label));
        EXPECT_EQ(f->FieldKind(), fkCalculated);
    }
    EXPECT_EQ(ds->FieldByName("Quarter_Shipped")->Size(), 20);
}

TEST_F(DateFieldsTest, TwoDateFieldsGiveFourteenFieldsAndASecondRunAddsNone) {
    TTestTable ds(QStringLiteral("t"),
                  {{"A", ftDate}, {"Name", ftWideString}, {"B", ftDateTime}, {"T", ftTime}},
                  {{MakeDateTime(QDate(2021, 1, 1)), "x", MakeDateTime(QDate(2022, 7, 4)),
                    MakeDateTime(QDate(1899, 12, 30), QTime(8, 0))}});
    // The time field counts as a date field too.
    EXPECT_EQ(BuildDateFields(ds), (QStringList{"A", "B", "T"}));
    const QStringList once = fieldNames(ds);
    // Three source fields with seven derived ones each make 21, on top of the table's own four.
    EXPECT_EQ(once.size(), 4 + 21);
    for (const char* suffix : {"A", "B"})
        for (const TDateFieldKind& kind : kDateFieldKinds)
            EXPECT_TRUE(once.contains(QLatin1String(kind.Prefix) + QLatin1String(suffix)));
    // The second run returns the same three names although it adds nothing, so the result tells
    // which date fields there are, not which were new. The derived fields are not taken as sources
    // themselves.
    EXPECT_EQ(BuildDateFields(ds), (QStringList{"A", "B", "T"}));
    EXPECT_EQ(fieldNames(ds), once);
    ds.Open();
    EXPECT_EQ(ds.FieldByName("Year_A")->AsInteger(), 2021);
    EXPECT_EQ(ds.FieldByName("Year_B")->AsInteger(), 2022);
    // Both weeks come from the same record, each from its own source field: 1 January 2021 is in
    // week 53, and Monday 4 July 2022 opens week 27.
    EXPECT_EQ(ds.FieldByName("Week_A")->AsInteger(), 53);
    EXPECT_EQ(ds.FieldByName("Week_B")->AsInteger(), 27);
}

TEST_F(DateFieldsTest, ANullDateLeavesTheDerivedFieldsNull) {
    // The null date comes first, so the second record shows that the fields are filled again after
    // a record that left them null.
    auto ds = orders({{QVariant(), 1.0}, {MakeDateTime(QDate(2021, 1, 1)), 2.0}});
    BuildDateFields(*ds);
    ds->Open();
    for (const TDateFieldKind& kind : kDateFieldKinds)
        EXPECT_TRUE(ds->FieldByName(QLatin1String(kind.Prefix) + "Shipped")->IsNull())
            << kind.Prefix;
    ds->Next();
    EXPECT_EQ(ds->FieldByName("Year_Shipped")->AsInteger(), 2021);
}

TEST_F(DateFieldsTest, QuarterOfEachMonthAndNoneOutsideTheYear) {
    const char* quarters[] = {"I квартал", "II квартал", "III квартал", "IV квартал"};
    // Integer division maps months 1 to 3 to index 0 and months 10 to 12 to index 3; for December,
    // 11 / 3 is 3.
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(QuarterCaption(month), QString::fromUtf8(quarters[(month - 1) / 3])) << month;
    // The result must be a null string, which is stricter than an empty one.
    for (int month : {0, 13, -1, 100})
        EXPECT_TRUE(QuarterCaption(month).isNull()) << month;
}

TEST_F(DateFieldsTest, OpenStateIsKeptAndRestoredWhenSomethingFails) {
    auto open = orders({{MakeDateTime(QDate(2021, 1, 1)), 1.0}});
    open->Open();
    BuildDateFields(*open);
    ASSERT_TRUE(open->Active());
    // The data set is read without another Open: it already stands on its record with the derived
    // values filled in.
    EXPECT_EQ(open->FieldByName("Week_Shipped")->AsInteger(), 53);

    auto closed = orders({});
    BuildDateFields(*closed);
    EXPECT_FALSE(closed->Active());

    auto failing = orders({{MakeDateTime(QDate(2021, 1, 1)), 1.0}});
    failing->Open();
    // BuildDateFields closes an open data set to add the fields, so a handler that throws after
    // the close makes it fail halfway.
    failing->AfterClose = [](TDataSet&) { throw Exception(QStringLiteral("closing failed")); };
    EXPECT_THROW(BuildDateFields(*failing), Exception);
    failing->AfterClose = nullptr;
    // The exception reached the caller, and the data set was opened again all the same.
    EXPECT_TRUE(failing->Active());
}

TEST_F(DateFieldsTest, DataSetWithoutDateFieldsIsLeftAlone) {
    TTestTable ds(QStringLiteral("t"), {{"Name", ftWideString}, {"V", ftFloat}}, {{"a", 1.0}});
    EXPECT_TRUE(BuildDateFields(ds).isEmpty());
    // With nothing to derive, no calculation handler is installed.
    EXPECT_FALSE(ds.OnCalcFields);
    ds.Open();
    EXPECT_EQ(fieldNames(ds), (QStringList{"Name", "V"}));
}

TEST_F(DateFieldsTest, CubeTakesDerivedFieldsAsDimensions) {
    auto ds = orders({{MakeDateTime(QDate(2021, 1, 1)), 10.0},
                      {MakeDateTime(QDate(2021, 5, 15)), 20.0},
                      {MakeDateTime(QDate(2021, 5, 20)), 5.0},
                      {MakeDateTime(QDate(2022, 1, 3)), 1.0}});
    BuildDateFields(*ds);
    TCustomKorvane cube;
    cube.SetDataSet(ds.get());
    cube.BuildDimensionMap();
    ASSERT_TRUE(cube.DefineFieldAsDimension("Quarter_Shipped", dgRow));
    ASSERT_TRUE(cube.DefineFieldAsDimension("Year_Shipped", dgCol));
    ASSERT_TRUE(cube.DefineFieldAsSummary("Amount"));
    cube.SetActive(true);
    // Dimension 0 is the quarter and dimension 1 the year, although the year comes first among the
    // derived fields. The captions are sorted because the order of the members is not under test.
    QStringList quarters = Captions(cube, 0);
    quarters.sort();
    EXPECT_EQ(quarters, (QStringList{"I квартал", "II квартал"}));
    QStringList years = Captions(cube, 1);
    years.sort();
    EXPECT_EQ(years, (QStringList{"2021", "2022"}));
    // The two May records share quarter and year and still count as two facts.
    EXPECT_EQ(cube.FactTable().Count(), 4);
}

TEST_F(DateFieldsTest, CalcDateFieldsFillsTheRecordForTheNamesGiven) {
    auto ds = orders({{MakeDateTime(QDate(2020, 5, 15)), 1.0}});
    BuildDateFields(*ds);
    // A handler of the host's own that fills only what it is asked to.
    ds->OnCalcFields = [](TDataSet& d) { CalcDateFields(d, {"Shipped", "NoSuchField"}); };
    // The unknown name in the handler's list is passed over without an error, and the fields of
    // Shipped are still filled.
    ds->Open();
    EXPECT_EQ(ds->FieldByName("Quarter_Shipped")->AsString(), "II квартал");
    ds->OnCalcFields = [](TDataSet& d) { CalcDateFields(d, {}); };
    // Going back to the first record runs the new handler. It is given no names, so the quarter
    // becomes null instead of keeping its earlier text.
    ds->First();
    EXPECT_TRUE(ds->FieldByName("Quarter_Shipped")->IsNull());
}

} // namespace
