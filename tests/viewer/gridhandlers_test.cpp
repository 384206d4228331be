// The window's grid handlers on their own: member order of the date-derived dimensions and
// the rule of the two sub-functions of the viewer.
#include "support/viewerfixture.h"

#include "view/pivotinfo.h"
#include "viewer/gridhandlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace cs;
using namespace kv;

namespace {

// Expected is compared by equality, not by sign, so the function has to return exactly -1, 0 or 1.
struct OrderCase {
    const char* Field;
    const char* A;
    const char* B;
    int Expected;
};

// The field name chooses the rule by its beginning, in whatever letter case: month, weekday or
// date. Texts are compared by what they mean, so 02.01.2021 (2 January) comes before 01.02.2021 (1
// February), though as plain text it would come after. A text the field cannot read goes after
// each readable one, and two unreadable texts are equal.
TEST(GridCompareDimensionMembers, OrdersMonthsWeekdaysAndDatesByTheirField) {
    const OrderCase cases[] = {
        {"Month_Shipped", "Январь", "Февраль", -1},
        {"MONTH_SHIPPED", "Декабрь", "Май", 1},
        {"month_x", "май", "Май", 0},
        // Names in their format form are months too.
        {"Month_x", "января", "Март", -1},
        {"Month_x", "Январь", "nonsense", -1},
        {"Month_x", "nonsense", "Январь", 1},
        {"Month_x", "nonsense", "other", 0},
        // Sunday is day 1.
        {"DayOfWeek_x", "воскресенье", "понедельник", -1},
        {"DayOfWeek_x", "суббота", "пятница", 1},
        {"DayOfWeek_x", "", "пятница", 1},
        {"DayAsString_x", "02.01.2021", "01.02.2021", -1},
        {"DayAsString_x", "31.12.2020", "01.01.2021", -1},
        {"DayAsString_x", "01.01.2021", "01.01.2021", 0},
        {"DayAsString_x", "not a date", "01.01.2021", 1},
        {"DayAsString_x", "01.01.2021", "32.01.2021", -1},
        {"DayAsString_x", "not a date", "neither", 0},
        // Any other field keeps the member order.
        {"Region", "Б", "А", 0},
        {"Year_x", "2022", "2021", 0},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(CompareDateDerivedTexts(QString::fromUtf8(c.Field), QString::fromUtf8(c.A),
                                          QString::fromUtf8(c.B)),
                  c.Expected)
            << c.Field << " " << c.A << " " << c.B;
}

// Sorting needs a strict weak order: irreflexive, antisymmetric and transitive, with
// incomparability transitive too, over texts that are and are not what the field holds.
TEST(GridCompareDimensionMembers, IsAStrictWeakOrderOverMixedTexts) {
    // The lists mix three hard kinds of text: repeats (01.01.2021 stands twice), different
    // spellings of one value (Май and май), and texts that hold no value. 29.02.2021 belongs to
    // the last kind, since 2021 is not a leap year, and so must tie with "bad" and the empty text.
    const std::pair<const char*, QStringList> fields[] = {
        {"DayAsString_D",
         {"01.01.2021", "15.05.2020", "31.12.2020", "bad", "", "29.02.2021", "01.01.2021",
          "07.03.2019", "x"}},
        {"Month_D", {"Январь", "Май", "bad", "Декабрь", "", "май", "Июнь"}},
        {"DayOfWeek_D", {"понедельник", "воскресенье", "bad", "пятница", "", "вторник"}},
    };
    // The fixed seed makes a failing shuffle come back on the next run.
    std::mt19937 random(42);
    for (const auto& [field, texts] : fields) {
        const QString f = QString::fromUtf8(field);
        auto cmp = [&](const QString& a, const QString& b) {
            return CompareDateDerivedTexts(f, a, b);
        };
        for (const QString& a : texts) {
            EXPECT_EQ(cmp(a, a), 0);
            for (const QString& b : texts) {
                // Negation covers ties as well: when one direction gives 0, the other must give 0
                // too.
                EXPECT_EQ(cmp(a, b), -cmp(b, a)) << field;
                for (const QString& c : texts) {
                    if (cmp(a, b) < 0 && cmp(b, c) < 0) {
                        EXPECT_LT(cmp(a, c), 0) << field;
                    }
                    // Ties must carry over. If an unreadable text tied with two dates that differ,
                    // the dates would have to tie as well, and sorting would lose its meaning.
                    if (cmp(a, b) == 0 && cmp(b, c) == 0) {
                        EXPECT_EQ(cmp(a, c), 0) << field;
                    }
                }
            }
        }
        QStringList shuffled = texts;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // std::sort takes a yes-or-no "goes before", so only a negative result counts as true;
        // passing the raw -1 or 1 would make both directions true.
        std::sort(shuffled.begin(), shuffled.end(),
                  [&](const QString& a, const QString& b) { return cmp(a, b) < 0; });
        // The check is for order and not for a fixed list, because std::sort may leave tied texts,
        // such as the unreadable ones, in either order.
        EXPECT_TRUE(
            std::is_sorted(shuffled.begin(), shuffled.end(),
                           [&](const QString& a, const QString& b) { return cmp(a, b) < 0; }));
    }
}

// The result is Cell * 100 / Previous, so 50 after 200 gives 25 and -30 after 60 gives -50. A
// previous value as small as 0.001 in size counts as zero and gives a present 0 instead of a huge
// number, while 0.0011 is still divided by. If either cell is empty there is no result.
TEST(GridSubFunctions, PercentOfThePreviousValue) {
    struct Case {
        TDataCell Cell;
        TDataCell Previous;
        bool Present;
        // Compared only in rows where Present is true.
        double Result;
    } cases[] = {
        {{50, true}, {200, true}, true, 25},
        {{-30, true}, {60, true}, true, -50},
        {{50, true}, {0.0005, true}, true, 0},
        {{50, true}, {-0.001, true}, true, 0},
        {{50, true}, {0.0011, true}, true, 50 * 100 / 0.0011},
        {{50, true}, {0, false}, false, 0},
        {{0, false}, {10, true}, false, 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, which no row expects, so a call that returns true without writing the
        // result fails even where 0 is expected.
        double result = -1;
        EXPECT_EQ(PercentOfPrevious(c.Cell, c.Previous, result), c.Present);
        if (c.Present) {
            EXPECT_DOUBLE_EQ(result, c.Result);
        }
    }
}

TEST(GridSubFunctions, CustomOneLooksUpAndCustomTwoLooksLeft) {
    TFuncData data(3, 3);
    // v(c, r) = 10 * (r + 1) + c + 1, with one empty cell at (1, 1).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            data.GetItem(c, r) = {10.0 * (r + 1) + c + 1, true};
    // Only the flag is cleared: the cell still holds 22, so a calculator that looked at the value
    // alone would wrongly give a result here.
    data.GetItem(1, 1).NotEmpty = false;
    TSubFunctionCalculator byRow, byCol, other;
    GridGetSubFunctionCalculator(sstCustom1, byRow);
    GridGetSubFunctionCalculator(sstCustom2, byCol);
    ASSERT_TRUE(byRow && byCol);
    TSubFunctionCalculator standard = TGridInfo::GetStandardSubFunctionCalculator(sstRankByRow);
    // Filled beforehand so that a call for a type other than the two custom ones can be seen not
    // to clear it.
    other = standard;
    GridGetSubFunctionCalculator(sstRankByRow, other);
    EXPECT_TRUE(other); // left as it was

    TSubFunctionCalculatorArgs args;
    args.FunctionData = &data;
    // Changes only the indexes in the shared args, so the data pointer set outside stays in force
    // for each call until the test replaces it.
    auto at = [&](const TSubFunctionCalculator& calc, int c, int r, double& res) {
        args.ColTreeIndex = c;
        args.RowTreeIndex = r;
        return calc(args, res);
    };
    double res = 0;
    EXPECT_FALSE(at(byRow, 0, 0, res)); // the first row has no row before
    // Cell (0, 1) is 21 and the one above it is 11.
    ASSERT_TRUE(at(byRow, 0, 1, res));
    EXPECT_DOUBLE_EQ(res, 21.0 * 100 / 11.0);
    EXPECT_FALSE(at(byRow, 1, 1, res)); // the cell is empty
    EXPECT_FALSE(at(byRow, 1, 2, res)); // the row before is
    EXPECT_FALSE(at(byCol, 0, 2, res)); // the first column
    // Cell (2, 2) is 33 and its left neighbour is 32, which gives 103.125.
    ASSERT_TRUE(at(byCol, 2, 2, res));
    EXPECT_DOUBLE_EQ(res, 33.0 * 100 / 32.0);
    // The cell itself holds 23, but its left neighbour is the emptied (1, 1).
    EXPECT_FALSE(at(byCol, 2, 1, res));
    // The same cell gave a result above, so the missing data alone must turn the answer to false.
    args.FunctionData = nullptr;
    EXPECT_FALSE(at(byCol, 2, 2, res));
}

} // namespace
