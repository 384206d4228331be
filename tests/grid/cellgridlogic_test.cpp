// The pivot cell grid's decisions that need no widget, each over a table of cases.
#include "grid/cellgridlogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace kv;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral("|")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

// Ten pixels per character, blanks included.
class TFixedMeasurer : public ITextMeasurer {
public:
    int TextWidth(const QString& text) const override { return 10 * int(text.size()); }
};

std::string rgb(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue());
}

} // namespace

TEST(CellGridLogic, ClassifiesCellsOfEveryLayoutShape) {
    TGridLayout both;
    both.DimsCol = 2, both.DimsRow = 1, both.OffsetRow = 3;
    TGridLayout noRows; // column labels only: one offset column holds the captions
    noRows.DimsRow = 2, noRows.OffsetCol = 1, noRows.OffsetRow = 1;
    TGridLayout noCols; // row labels only
    noCols.DimsCol = 1, noCols.OffsetRow = 2;
    struct Case {
        const TGridLayout* layout;
        int x, y;
        TInternalGridCellType want;
    };
    // Data coordinates: raw column = x + DimsCol + OffsetCol, raw row = y + DimsRow + OffsetRow.
    const Case cases[] = {
        {&both, 0, 0, ctData},
        {&both, 3, 7, ctData},
        {&both, 4, 0, ctNone},
        {&both, -1000, 0, ctNone},
        {&both, -1, 0, ctRowLabel},
        {&both, -2, 5, ctRowLabel},
        {&both, -3, 0, ctNone},
        {&both, -1, -1, ctRowCaption},
        {&both, -2, -3, ctRowCaption},
        {&both, -1, -4, ctColCaption},
        {&both, 0, -4, ctColLabel},
        {&both, 2, -3, ctColSumLabel},
        {&both, 2, -2, ctColFuncLabel},
        {&both, 2, -1, ctColSubFuncLabel},
        {&both, 0, -5, ctNone},
        {&noRows, -1, 0, ctNone},
        {&noRows, -1, -2, ctColCaption},
        {&noRows, -1, -3, ctColCaption},
        {&noRows, -1, -1, ctNone},
        {&noRows, 0, -3, ctColLabel},
        {&noRows, 1, -1, ctColSumLabel},
        {&noCols, -1, -1, ctRowCaption},
        {&noCols, -1, 0, ctRowLabel},
        {&noCols, 0, -2, ctColSumLabel},
        {&noCols, 0, -1, ctColFuncLabel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyGridCell(*c.layout, 4, c.x, c.y), c.want)
            << "layout "
            << (c.layout == &both     ? "both"
                : c.layout == &noRows ? "noRows"
                                      : "noCols")
            << " at " << c.x << "," << c.y;
}

TEST(CellGridLogic, HeatColoursRunFromBlueToRed) {
    struct Case {
        double x;
        const char* want;
    };
    const Case cases[] = {
        {0, "64,64,191"},     // hue 240, saturation 50 %
        {0.25, "48,207,207"}, // hue 180, saturation 62 %
        {0.5, "32,223,32"},   // hue 120, saturation 75 %
        {0.75, "238,238,17"}, // hue 60, saturation 87 %
        {1, "255,0,0"},       // hue 0, saturation 100 %
        {-3, "64,64,191"},    // outside the range: the nearer end
        {7, "255,0,0"},       {std::numeric_limits<double>::quiet_NaN(), "64,64,191"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rgb(HeatColor(c.x)), c.want) << c.x;
}

TEST(CellGridLogic, HeatFractionTakesOnlyFiniteRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v, mi, ma;
        TkvcColorSchema schema;
        bool ok;
        double x;
    };
    const Case cases[] = {
        {5, 0, 10, kvcHighestIsHot, true, 0.5},   {10, 0, 10, kvcHighestIsHot, true, 1},
        {10, 0, 10, kvcHighestIsCold, true, 0},   {2.5, 0, 10, kvcHighestIsCold, true, 0.75},
        {3, 3, 3, kvcHighestIsHot, false, 0},     {nan, 0, 10, kvcHighestIsHot, false, 0},
        {5, -inf, 10, kvcHighestIsHot, false, 0}, {5, 0, inf, kvcHighestIsHot, false, 0},
        {inf, 0, 10, kvcHighestIsHot, false, 0},
    };
    for (const Case& c : cases) {
        double x = -1;
        EXPECT_EQ(HeatFraction(c.v, c.mi, c.ma, c.schema, x), c.ok) << c.v;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(x, c.x) << c.v;
        }
    }
}

TEST(CellGridLogic, MixesAndScalesColoursByChannel) {
    EXPECT_EQ(rgb(MeanColor(QColor(0, 120, 215), QColor(255, 255, 0))), "127,187,107");
    EXPECT_EQ(rgb(MeanColor(QColor(1, 1, 1), QColor(2, 2, 2))), "1,1,1");
    EXPECT_EQ(rgb(ScaleColor(QColor(200, 100, 10), 0.5)), "100,50,5");
    EXPECT_EQ(rgb(ScaleColor(QColor(200, 100, 10), 1.6)), "255,160,16");
}

TEST(CellGridLogic, WrapsWordsAndCutsWordsThatDoNotFit) {
    struct Case {
        const char* text;
        int width;
        QStringList want;
    };
    const Case cases[] = {
        // A word fits when it is strictly narrower than the width.
        {"alpha beta gamma", 100, {"alpha", "beta", "gamma"}},
        {"alpha beta gamma", 101, {"alpha beta", "gamma"}},
        {"ab cd ef", 100, {"ab cd ef"}},
        {"a   b", 100, {"a b"}},
        // A word longer than the width is cut into pieces that fit.
        {"abcdefghijkl", 45, {"abcd", "efgh", "ijkl"}},
        {"ab abcdefghij cd", 45, {"ab", "abcd", "efgh", "ij", "cd"}},
        {"abc", 15, {"a", "b", "c"}},
        {"ab cdefgh", 35, {"ab", "cde", "fgh"}},
        // Not even one character fits: wrapping stops.
        {"abc", 10, {}},
        {"ab abc", 10, {}},
        {"", 100, {}},
    };
    const TFixedMeasurer m;
    for (const Case& c : cases)
        EXPECT_EQ(WrapText(QString::fromUtf8(c.text), c.width, m), c.want)
            << c.text << " in " << c.width;
}

TEST(CellGridLogic, FitsFixedColumnsToTheControl) {
    struct Case {
        int width;
        std::vector<int> widths, want;
    };
    const Case cases[] = {
        {800, {100, 600}, {85, 514}},  // more than 3/4 of 800: scaled to 600
        {800, {3, 700}, {3, 597}},     // columns of 5 pixels or less keep their width
        {800, {10, 10000}, {6, 599}},  // at least 6
        {800, {300, 300}, {300, 300}}, // exactly 3/4: unchanged
        {1000, {5, 5}, {10, 10}},      // below 1/50 of 1000: scaled up to 20
        {1000, {0, 1}, {0, 20}},       // empty columns stay empty
        {1000, {1, 2}, {6, 13}},
        {40, {1, 1}, {1, 1}}, // 40 / 50 = 0: nothing to reach
        {800, {}, {}},
        {800, {0, 0}, {0, 0}},   // sum 0: nothing to scale by
        {800, {-5, 3}, {-5, 3}}, // a negative sum never divides
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitFixedColumnWidths(c.width, c.widths), c.want) << c.width;
}

TEST(CellGridLogic, ClampsColumnWidthsFromFiles) {
    const std::pair<int64_t, int> cases[] = {{-5, 0},
                                             {0, 0},
                                             {100, 100},
                                             {32767, 32767},
                                             {32768, 32767},
                                             {int64_t{1} << 40, 32767},
                                             {std::numeric_limits<int32_t>::min(), 0}};
    for (const auto& [in, want] : cases)
        EXPECT_EQ(ClampColumnWidth(in), want) << in;
}
