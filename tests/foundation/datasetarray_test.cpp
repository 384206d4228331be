/*
 * Checks an in-memory table whose columns are set up first and whose records can be added once it
 * is opened. Columns can be added while the table is inactive, and values are read and written by
 * column number on the current record through getters and setters that must match the column's
 * type. One test covers the column rules, the other fills three records, walks them, and then
 * tries wrong access and clearing.
 */
#include "foundation/datasetarray.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace kv;

namespace {

// Seven calls give six columns, numbered 0 to 5, because the last name repeats the second. The
// tests below address columns by these numbers, so the order matters.
void makeTable(TDatasetArray& t) {
    t.AddField(QStringLiteral("Id"), ftAutoInc);
    t.AddField(QStringLiteral("Name"), ftString, QStringLiteral("Наименование"));
    t.AddField(QStringLiteral("Price"), ftCurrency);
    t.AddField(QStringLiteral("Weight"), ftFloat);
    t.AddField(QStringLiteral("Sold"), ftDateTime);
    t.AddField(QStringLiteral("Active"), ftBoolean);
    t.AddField(QStringLiteral("name"), ftInteger); // exists already (names ignore case)
}

} // namespace

TEST(DatasetArray, ColumnsAndTheActiveRule) {
    TDatasetArray t;
    makeTable(t);
    EXPECT_EQ(t.FieldCount(), 6);
    EXPECT_EQ(t.FindField(QStringLiteral("PRICE")), 2);
    EXPECT_EQ(t.FindField(QStringLiteral("none")), -1);
    EXPECT_EQ(t.GetDisplayName(1), QStringLiteral("Наименование"));
    // Without a caption of its own, a column shows its field name.
    EXPECT_EQ(t.GetDisplayName(0), QStringLiteral("Id"));
    EXPECT_EQ(t.GetFieldType(0), ftAutoInc);
    // An ftAutoInc column is stored as an integer, which is why SetInteger(0, ...) works on it
    // below.
    EXPECT_EQ(t.GetNormalFieldType(0), ftInteger);
    EXPECT_EQ(t.GetNormalFieldType(1), ftWideString);
    // Columns run from 0 to 5, so 6 is the first number out of range.
    EXPECT_THROW(t.GetFieldName(6), EArrayError);

    t.SetActive(true);
    ASSERT_TRUE(t.Active());
    // Caught by hand because the message text is checked too, not just the exception type.
    try {
        t.AddField(QStringLiteral("Extra"), ftInteger);
        ADD_FAILURE() << "no error";
    } catch (const EArrayError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Нельзя добавить новое поле в активный набор данных"));
    }
    EXPECT_EQ(t.FieldCount(), 6);
    t.SetActive(false);
    t.AddField(QStringLiteral("Extra"), ftInteger);
    EXPECT_EQ(t.FieldCount(), 7);

    TDatasetArray empty;
    empty.Open(); // nothing without columns
    EXPECT_FALSE(empty.Active());
}

TEST(DatasetArray, RecordsNavigationAndTypedValues) {
    TDatasetArray t;
    makeTable(t);
    t.Open();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.Position(), -1);
    EXPECT_THROW(t.GetInteger(0), EArrayError); // no current record

    const QDateTime when(QDate(2024, 2, 29), QTime(13, 30));
    for (int i = 0; i < 3; ++i) {
        t.Append();
        // Append makes the new record current, so the setters that follow write to it.
        EXPECT_EQ(t.Position(), i);
        EXPECT_EQ(t.GetString(1), QString()); // a new record is zeroed
        t.SetInteger(0, 100 + i);
        t.SetString(1, QStringLiteral("товар %1").arg(i));
        // Currency keeps four decimals and rounds: 10.123456 is read back as 10.1235, where
        // cutting off would give 10.1234.
        t.SetCurrency(2, 10.123456 + i);
        t.SetFloat(3, 0.5 * i);
        t.SetDateTime(4, when.addDays(i));
        t.SetBoolean(5, i % 2 == 1);
    }
    EXPECT_EQ(t.RecordCount(), 3);

    int seen = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        EXPECT_EQ(t.GetInteger(0), 100 + seen);
        EXPECT_EQ(t.GetString(1), QStringLiteral("товар %1").arg(seen));
        EXPECT_DOUBLE_EQ(t.GetCurrency(2), 10.1235 + seen); // four decimal places
        EXPECT_EQ(t.GetFloat(3), 0.5 * seen);
        EXPECT_EQ(t.GetDateTime(4), when.addDays(seen));
        EXPECT_EQ(t.GetBoolean(5), seen % 2 == 1);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    // Running off the end sets Eof but leaves the position on the last record.
    EXPECT_EQ(t.Position(), 2);

    t.SetPosition(7); // ignored
    EXPECT_EQ(t.Position(), 2);
    EXPECT_TRUE(t.Eof());
    t.SetPosition(1);
    // A move to a valid position clears Eof, which the ignored one above left set.
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.GetInteger(0), 101);
    t.SetString(1, QString()); // a string can be emptied again
    EXPECT_EQ(t.GetString(1), QString());

    // Access must match the column's storage class.
    EXPECT_EQ(
        [&] {
            try {
                // Column 0 holds integers, and GetFloat raises instead of converting. The lambda
                // turns the exception into its message; with no exception it returns an empty
                // string and the comparison fails.
                t.GetFloat(0);
            } catch (const EArrayError& e) {
                return e.Message();
            }
            return QString();
        }(),
        GetMessageText(kvGeneralArrayError));
    EXPECT_THROW(t.SetString(0, QStringLiteral("x")), EArrayError);
    EXPECT_THROW(t.GetInteger(9), EArrayError);

    t.Clear(); // releases every string, stays active
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Eof());
    t.Append();
    // A record added after Clear starts empty again and does not show text from the cleared ones.
    EXPECT_EQ(t.GetString(1), QString());
    t.SetString(1, QStringLiteral("kept until the table goes"));
}
