/*
 * Tests the member comparators of a dimension state and the sort orders built on them. Small cubes
 * are built from in-memory tables so that member indices follow the order of the captions given,
 * and the comparators are then called with those indices. Single pairs pin down the intended
 * order, while a helper checks over whole sets that a comparator is consistent enough to sort
 * with. The month and weekday tests depend on the default locale, which their fixture sets first.
 */
#include "support/viewfixture.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Comparators promise a sign and no particular magnitude, so results are reduced to -1, 0 or 1
// before they are compared.
int sgn(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Antisymmetry and transitivity of Cmp over every pair and triple of 0 .. N-1: what a sort
// needs of a comparator.
template <class Cmp> void expectStrictWeakOrder(int n, Cmp cmp) {
    // The loops make n * n * n comparisons, so keep n small; the largest set here is a handful of
    // captions.
    for (int a = 0; a < n; ++a) {
        EXPECT_EQ(cmp(a, a), 0);
        for (int b = 0; b < n; ++b) {
            ASSERT_EQ(sgn(cmp(a, b)), -sgn(cmp(b, a))) << a << " " << b;
            for (int c = 0; c < n; ++c) {
                // Testing with <= covers ties as well: if a equals b and b equals c, this triple
                // and its reverse together force a to equal c.
                if (cmp(a, b) <= 0 && cmp(b, c) <= 0) {
                    // A failed ASSERT leaves this helper but not the test that called it.
                    ASSERT_LE(cmp(a, c), 0) << a << " " << b << " " << c;
                }
            }
        }
    }
}

// A grid over one text dimension whose members are Captions, in that order.
struct TTextGrid {
    // The member initialisers below have already created the empty table, so rows can be added
    // here. The cube is built after that, and the grid is attached last.
    explicit TTextGrid(const QStringList& captions) {
        for (const QString& c : captions)
            facts->AddRow({c, 1.0});
        BuildCube(cube, *facts, [](TCustomKorvane& c) {
            c.DefineFieldAsDimension("K", "K", dgRow);
            c.DefineFieldAsSummary("V");
        });
        grid.SetCube(&cube);
    }
    TDimensionState& state() { return *grid.DimensionStates().FindDimID(0); }
    // Declaration order matters: members are destroyed in reverse, so the grid goes before the
    // cube it shows, and the cube before its table.
    std::unique_ptr<TTestTable> facts = Table({{"K", ftWideString}, {"V", ftFloat}}, {});
    TCustomKorvane cube;
    TGridInfo grid;
};

// The default locale is process-wide, so TearDown sets the C locale for whatever runs later in the
// same process.
class RussianLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Russian)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST(Comparators, AlphaDigitNaturalOrder) {
    // Digit runs compare as numbers, so "item9" comes before "item10". Equal numbers still differ
    // by their zeros ("7" before "007"), digits precede letters, and a prefix precedes the longer
    // text.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"item", "item9", -1}, {"item9", "item10", -1}, {"item10", "item", 1},
        {"a1b2", "a1b10", -1}, {"abc", "abd", -1},      {"1x", "x", -1},
        {"x", "1x", 1},        {"7", "007", -1},        {"", "a", -1},
        {"a10", "a10", 0},     {"b", "a10", 1},         {"file2.txt", "file10.txt", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sgn(TDimensionState::CompareAlphaDigit(c.a, c.b)), c.expected)
            << c.a << " " << c.b;

    // Mixes the awkward cases: equal numbers written differently ("a1", "a01"), prefixes, pure
    // numbers and the empty text.
    const QStringList words = {"item10", "item9", "item", "a1",   "a01", "b",
                               "1",      "10",    "x2y",  "x10y", ""};
    expectStrictWeakOrder(static_cast<int>(words.size()), [&](int i, int j) {
        return TDimensionState::CompareAlphaDigit(words[i], words[j]);
    });

    TTextGrid g({"item10", "item9", "item"});
    // Takes member indices, not texts: 2 is "item", 1 is "item9" and 0 is "item10".
    EXPECT_LT(g.state().CompareAlphaDigitCaptions(2, 1), 0);
    EXPECT_LT(g.state().CompareAlphaDigitCaptions(1, 0), 0);
}

TEST_F(RussianLocale, MonthAndWeekdayNames) {
    // A default-constructed QLocale takes the default locale, here the Russian one from SetUp.
    const QLocale ru;
    // Long names as users type them (one in the genitive), short ones as the locale has them,
    // and a caption that is no name at all.
    TTextGrid g(
        {"Март", "января", "февраль", "другое", ru.standaloneMonthName(12, QLocale::ShortFormat)});
    TDimensionState& s = g.state();
    EXPECT_LT(s.CompareLongMonthNames(3, 1), 0); // no name (-1) sorts first
    EXPECT_LT(s.CompareLongMonthNames(1, 2), 0);
    EXPECT_LT(s.CompareLongMonthNames(2, 0), 0);
    EXPECT_EQ(s.CompareLongMonthNames(0, 0), 0);
    EXPECT_LT(s.CompareShortMonthNames(0, 4), 0) << "a long name is no short name";
    // Member 4 is December's short name. Member 1 is a long name, which counts as no name for this
    // comparator and so sorts first.
    EXPECT_GT(s.CompareShortMonthNames(4, 1), 0);

    // Weekdays count from Sunday.
    TTextGrid d({ru.standaloneDayName(1), ru.standaloneDayName(7).toUpper(), "нет",
                 ru.standaloneDayName(3, QLocale::ShortFormat)});
    TDimensionState& w = d.state();
    // Qt numbers Monday 1 and Sunday 7, yet Sunday must sort first. Its caption is in upper case,
    // so this also shows that case is ignored.
    EXPECT_LT(w.CompareLongDayNames(1, 0), 0); // воскресенье before понедельник
    EXPECT_LT(w.CompareLongDayNames(2, 1), 0);
    EXPECT_LT(w.CompareShortDayNames(0, 3), 0);
    expectStrictWeakOrder(4, [&](int i, int j) { return w.CompareLongDayNames(i, j); });
}

TEST(Comparators, SortTypes) {
    TSalesGrid g;
    TDimensionState& region = g.State(0); // West, East, North, [Прочие]
    region.Sort(dsNameAsc);
    EXPECT_EQ(SortedCaptions(region), QStringList({"East", "North", "West", "Прочие"}));
    region.Sort(dsNameDesc);
    EXPECT_EQ(SortedCaptions(region), QStringList({"Прочие", "West", "North", "East"}));
    region.Sort(dsDatabase); // a group has no source position (-1)
    EXPECT_EQ(SortedCaptions(region), QStringList({"Прочие", "West", "East", "North"}));
    // SortRank and IndexSortRank must be inverse permutations: going through one and then the
    // other leads back to i.
    for (int i = 0; i < region.MemberCount(); ++i)
        EXPECT_EQ(
            region.IndexSortRank()[static_cast<size_t>(region.SortRank()[static_cast<size_t>(i)])],
            i);

    TDimensionState& product = g.State(1); // keys 7, 3, 9: groups first in both directions
    product.Sort(dsNameAsc);
    EXPECT_EQ(SortedCaptions(product), QStringList({"Прочие", "3", "7", "9"}));
    product.Sort(dsNameDesc);
    EXPECT_EQ(SortedCaptions(product), QStringList({"Прочие", "9", "7", "3"}));

    // dsCustom: the level first, then the host's order; without a handler the identity.
    TDimensionState& city = g.State(2);
    city.Sort(dsCustom);
    EXPECT_EQ(city.SortRank(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // Reverses the caption order, yet Cork does not come before North: the level is compared
    // before the handler's answer counts, so the parents stay ahead of the cities.
    g.grid.OnCompareDimensionMembers = [](TDimensionState& s, int a, int b) {
        return -s.CompareCaptions(a, b);
    };
    city.Sort(dsCustom);
    EXPECT_EQ(SortedCaptions(city),
              QStringList({"Прочие", "South", "North", "Cork", "Bonn", "Aachen"}));
    // A handler that answers nonsense still yields a permutation.
    int calls = 0;
    // Answers 0, 1, -1 in turn whatever the members are, which is no order at all. The sort must
    // still end with each index exactly once.
    g.grid.OnCompareDimensionMembers = [&](TDimensionState&, int, int) {
        return (++calls % 3) - 1;
    };
    city.Sort(dsCustom);
    std::vector<int32_t> rank = city.SortRank();
    std::sort(rank.begin(), rank.end());
    EXPECT_EQ(rank, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(city.SortType(), dsCustom);
}

TEST(Comparators, CompositeCaptionsNumbersThenTexts) {
    auto facts =
        Table({{"A", ftWideString}, {"B", ftWideString}, {"V", ftFloat}}, {{"10", "x", 1.0},
                                                                           {"9", "x", 1.0},
                                                                           {"1a", "x", 1.0},
                                                                           {"2", "x", 1.0},
                                                                           {" 2 ", "x", 1.0},
                                                                           {"b", "x", 1.0}});
    TCustomKorvane cube;
    BuildCube(cube, *facts, [](TCustomKorvane& c) {
        // A is defined first and forms the top level; B, which is "x" in every row, lies below it.
        TDimSum& comp = c.DefineCompositeDimension("AB", dgRow);
        c.DefineCompositeMember(comp, "A");
        c.DefineCompositeMember(comp, "B");
        c.DefineFieldAsSummary("V");
    });
    TGridInfo grid;
    grid.SetCube(&cube);
    TDimensionState& s = *grid.DimensionStates().FindDimID(0);
    const int n = s.MemberCount();
    // Six top-level values alone would give 6, so more than that shows that members of the lower
    // level take part in the checks too.
    ASSERT_GT(n, 6);
    expectStrictWeakOrder(n, [&](int i, int j) { return s.CompareIntegerMembers(i, j); });
    expectStrictWeakOrder(n, [&](int i, int j) { return s.CompareIntegerMembersDesc(i, j); });
    // Looks among the top-level members only and gives -1 when none matches, so the captions asked
    // for below must exist in the table.
    auto top = [&](const QString& caption) {
        for (int i : s.HighParents())
            if (s.GetCaption(i) == caption)
                return i;
        return -1;
    };
    // As texts "10" would come before "9"; the comparison by number reverses that.
    EXPECT_LT(s.CompareIntegerMembers(top("9"), top("10")), 0);
    EXPECT_LT(s.CompareIntegerMembers(top("2"), top("1a")), 0);  // numbers before texts
    // Both captions read as the number 2 but remain two members. The tie is broken by the text,
    // where the leading space sorts before the digit.
    EXPECT_LT(s.CompareIntegerMembers(top(" 2 "), top("2")), 0); // equal numbers: by caption
    EXPECT_LT(s.CompareIntegerMembers(top("1a"), top("b")), 0);
    EXPECT_GT(s.CompareIntegerMembersDesc(top("9"), top("10")), 0);
}
