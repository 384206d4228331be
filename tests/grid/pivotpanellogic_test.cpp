// The pivot grid control's decisions without a widget: where a dropped dimension panel goes,
// the panel height, the caption lines, the drag zones and the corner-button packing.
#include "grid/pivotpanellogic.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kv;

namespace {

constexpr int kW = 150; // panel width
constexpr int kH = 20;  // panel height

// The braces in the table fill these fields by position, so TMove{dgPage, 1, dgRow, 2} depends on
// this order: source group and index, then target group and index.
struct TMove {
    TDimGroup SourceGroup;
    int SourceIndex;
    TDimGroup TargetGroup;
    int TargetIndex;
};

// Both overloads must give the same format, because the test compares their texts: the expected
// TMove and the pair returned by DropDecision are different types. Groups appear as their enum
// numbers.
std::string describe(const std::optional<std::pair<TDimSource, TDimTarget>>& m) {
    if (!m)
        return "nothing";
    return std::to_string(m->first.Group) + ":" + std::to_string(m->first.Index) + " -> " +
           std::to_string(m->second.Group) + ":" + std::to_string(m->second.Index);
}

std::string describe(const std::optional<TMove>& m) {
    if (!m)
        return "nothing";
    return std::to_string(m->SourceGroup) + ":" + std::to_string(m->SourceIndex) + " -> " +
           std::to_string(m->TargetGroup) + ":" + std::to_string(m->TargetIndex);
}

} // namespace

// On the row strip the drop index is y / kH, on the column strip x / kW, rounded with halves going
// to the even number: 30 / 20 = 1.5 gives 2, and 50 / 20 = 2.5 gives 2 as well. Within one strip,
// a target equal to the source index or one past it means no move.
TEST(PivotPanelLogic, DropDecisionTable) {
    // Filter strip: dimensions 7 and 5, in that order.
    const std::vector<int> pages{7, 5};
    const struct {
        const char* name;
        TPivotPanelStyle from;
        // Gives the source index for rows and columns: {0, 3 * kH} is row 3. For a filter source
        // dimID decides instead: {0, 0} with ID 5 is index 1, the place of 5 in pages.
        QPoint panel; // top-left of the dragged panel
        int dimID;
        TPivotPanelStyle to;
        QPoint at;
        int width;
        // Empty when the drop changes nothing, which includes a filter ID absent from pages and a
        // panel width of 0, where no column index can be computed.
        std::optional<TMove> expected;
    } cases[] = {
        {"filter onto filter does nothing", psPages, {kW, 0}, 5, psPages, {0, 5}, kW, {}},
        {"filter to rows at 1.5 h: halves to even",
         psPages,
         {kW, 0},
         5,
         psRows,
         {10, 30},
         kW,
         TMove{dgPage, 1, dgRow, 2}},
        {"filter to rows at 2.5 h: also 2",
         psPages,
         {kW, 0},
         5,
         psRows,
         {10, 50},
         kW,
         TMove{dgPage, 1, dgRow, 2}},
        {"filter to rows at 0.5 h: 0",
         psPages,
         {0, 0},
         7,
         psRows,
         {10, 10},
         kW,
         TMove{dgPage, 0, dgRow, 0}},
        {"filter to rows at 3.5 h: 4",
         psPages,
         {0, 0},
         7,
         psRows,
         {10, 70},
         kW,
         TMove{dgPage, 0, dgRow, 4}},
        {"a filter source is found by its ID, not its place",
         psPages,
         {0, 0},
         5,
         psColumns,
         {0, 0},
         kW,
         TMove{dgPage, 1, dgCol, 0}},
        {"a filter source the view lacks", psPages, {0, 0}, 9, psRows, {0, 0}, kW, {}},
        {"columns: back onto its own place",
         psColumns,
         {kW, 0},
         1,
         psColumns,
         {kW + 70, 5},
         kW,
         {}},
        {"columns: one past itself is its own place too",
         psColumns,
         {kW, 0},
         1,
         psColumns,
         {2 * kW, 5},
         kW,
         {}},
        {"columns: to the front",
         psColumns,
         {kW, 0},
         1,
         psColumns,
         {20, 5},
         kW,
         TMove{dgCol, 1, dgCol, 0}},
        {"columns: two past itself",
         psColumns,
         {kW, 0},
         1,
         psColumns,
         {3 * kW, 5},
         kW,
         TMove{dgCol, 1, dgCol, 3}},
        {"columns at 0.5 w: halves to even",
         psRows,
         {0, 2 * kH},
         1,
         psColumns,
         {kW / 2, 5},
         kW,
         TMove{dgRow, 2, dgCol, 0}},
        {"columns at 1.5 w: 2",
         psRows,
         {0, 2 * kH},
         1,
         psColumns,
         {3 * kW / 2, 5},
         kW,
         TMove{dgRow, 2, dgCol, 2}},
        {"onto the filter strip always index 0",
         psColumns,
         {0, 0},
         1,
         psPages,
         {700, 5},
         kW,
         TMove{dgCol, 0, dgPage, 0}},
        {"rows: source from the panel top",
         psRows,
         {0, 3 * kH},
         1,
         psRows,
         {0, 0},
         kW,
         TMove{dgRow, 3, dgRow, 0}},
        {"rows: own place", psRows, {0, 0}, 1, psRows, {0, 10}, kW, {}},
        {"left of the strip's start counts as 0",
         psRows,
         {0, 0},
         1,
         psColumns,
         {-40, 5},
         kW,
         TMove{dgRow, 0, dgCol, 0}},
        {"panels of no width", psRows, {0, 0}, 1, psColumns, {40, 5}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDimDrop drop;
        drop.SourceStyle = c.from;
        drop.PanelPos = c.panel;
        drop.DimID = c.dimID;
        drop.TargetStyle = c.to;
        drop.DropPos = c.at;
        drop.PivotWidth = c.width;
        drop.PivotHeight = kH;
        const auto got = DropDecision(drop, pages);
        EXPECT_EQ(describe(got), describe(c.expected));
    }
}

// The expected heights fit max(h, 18) for the first line, h for each further line and 2 pixels on
// top. With h = 13 and two lines that is 18 + 13 + 2 = 33; with h = 24 and three lines, 24 + 48 +
// 2 = 74. An h of 0 or -1 is replaced by 16 first, so {-1, 2} gives 18 + 16 + 2 = 36.
TEST(PivotPanelLogic, PanelHeightFromTheBoldW) {
    const struct {
        int h, lines, expected;
    } cases[] = {
        {13, 1, 20},                          // the 18-pixel minimum for the button
        {13, 2, 33}, {13, 0, 20},             // below 1 counts as 1
        {24, 1, 26}, {24, 3, 74}, {0, 1, 20}, // not measurable: 16
        {-1, 2, 36},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DimPanelHeight(c.h, c.lines), c.expected) << c.h << " " << c.lines;
}

namespace {

// Every character 10 pixels wide.
class TFixedMeasurer : public ITextMeasurer {
public:
    // size() counts UTF-16 units, one for each Cyrillic letter used here, so a six-letter word is
    // 60 wide whatever fonts the machine has.
    int TextWidth(const QString& text) const override { return 10 * int(text.size()); }
};

} // namespace

TEST(PivotPanelLogic, CaptionLines) {
    const TFixedMeasurer m;
    const struct {
        const char* caption;
        // Room on the first line, room on each later line, and the most lines allowed. A text
        // exactly as wide as its room still fits: six letters in 60. If the first line has no room
        // for one character, the result is empty even though later lines are wider.
        int first, other, lines;
        QStringList expected;
    } cases[] = {
        {"Регион продажи", 60, 80, 2, {"Регион", "продажи"}}, // a line ends at a word's end
        {"Регион продажи", 200, 80, 2, {"Регион продажи"}},   // all fits on the first line
        {"ab cde", 50, 50, 2, {"ab", "cde"}},                 // broken after the last blank
        {"Абвгдежзик", 50, 50, 3, {"Абвгд", "ежзик"}},        // a long word is cut
        {"a b c d e f", 30, 30, 2, {"a b", "c d"}},           // at most two lines
        {"  Год   выпуска  ", 30, 70, 3, {"Год", "выпуска"}}, // blanks trimmed
        {"Год", 5, 50, 2, {}},                                // nothing fits: no line
        {"Региональный", 50, 0, 3, {"Регио"}},                // the second line has no room
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPanelCaption(QString::fromUtf8(c.caption), c.first, c.other, c.lines, m),
                  c.expected)
            << c.caption;
}

// The probes sit on both sides of the zone borders. For this size x = 132 and 145 are refused
// while 131 and 146 are allowed; in the upper zone y = 3 and 16 are refused while 2 and 17 are
// allowed. The lower zone ends at y = 34.
TEST(PivotPanelLogic, DragStartsOutsideTheTwoRightEdgeZones) {
    const QSize size(150, 40);
    const struct {
        QPoint at;
        bool allowed;
    } cases[] = {
        {{140, 10}, false}, {{132, 3}, false}, {{145, 16}, false}, {{140, 25}, false},
        {{140, 34}, false}, {{140, 17}, true}, {{140, 2}, true},   {{140, 35}, true},
        {{131, 10}, true},  {{146, 10}, true}, {{50, 10}, true},   {{0, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DragStartAllowed(c.at, size), c.allowed) << c.at.x() << "," << c.at.y();
}

TEST(PivotPanelLogic, CornerButtonsPackFromThreeInStepsOfTwenty) {
    EXPECT_EQ(PackCornerButtons({true, true, true}), (std::vector<int>{3, 23, 43}));
    EXPECT_EQ(PackCornerButtons({false, false, true}), (std::vector<int>{-1, -1, 3}));
    // A hidden button gets -1 and takes no room, so the third one moves up to 23 instead of 43.
    // Results stay in the order of the input flags.
    EXPECT_EQ(PackCornerButtons({true, false, true}), (std::vector<int>{3, -1, 23}));
    EXPECT_EQ(PackCornerButtons({false, true, false}), (std::vector<int>{-1, 3, -1}));
}
