/*
 * Checks the cell structure a grid builds for export: node types, texts, spans, and the links from
 * a cell back to its labels and dimension state. One test builds a tiny cube from three facts and
 * compares every cell; the other opens a label in the shared sales pivot and looks at spans and a
 * few values. Settings go on the grid first, and BuildExportStructure is called again after a
 * change. Positions are column first, then row, headers included.
 */
#include "support/viewfixture.h"

#include "foundation/exceptions.h"
#include "view/pivotexport.h"
#include "view/pivotlabels.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Rows R (A, B), columns C (X, Y), one summary V; B/Y has no fact. Totals hidden: a 2 x 2 data
// block under one caption row, three sub-level header rows.
struct TSquareGrid {
    // The expected texts use a decimal point, so the default locale is fixed before numbers are
    // formatted. The totals are hidden last, because the dimension states come with the bound
    // cube.
    TSquareGrid() {
        QLocale::setDefault(QLocale::c());
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            c.DefineFieldAsDimension("R", "Строка", dgRow);
            c.DefineFieldAsDimension("C", "Столбец", dgCol);
            c.DefineFieldAsSummary("V");
        });
        grid.SetCube(&cube);
        grid.DimensionStates()[0].SetTotalAppearance(taInvisible);
        grid.DimensionStates()[1].SetTotalAppearance(taInvisible);
    }
    // Declared first, so the table exists when the constructor body passes it on and is destroyed
    // last, after the grid and then the cube.
    std::unique_ptr<TTestTable> facts =
        Table({{"R", ftWideString}, {"C", ftWideString}, {"V", ftFloat}},
              {{"A", "X", 1.0}, {"A", "Y", 2.5}, {"B", "X", 3.0}});
    TCustomKorvane cube;
    TGridInfo grid;
};

struct TExpected {
    int x, y;
    TExportNodeType type;
    QString text;
    int colSpan = 1, rowSpan = 1;
};

// Takes the list as complete. Each entry marks its whole rectangle in seen, where all cells but
// the first must be dummies; every unmarked cell must then be a non-dummy node of type enNone. A
// rectangle has to lie inside the structure, since seen is indexed without a check.
void expectNodes(const TGridExportStructure& s, const std::vector<TExpected>& expected) {
    std::vector<bool> seen(static_cast<size_t>(s.Width() * s.Height()), false);
    for (const TExpected& e : expected) {
        const TExportNode& n = s.GetItem(e.x, e.y);
        SCOPED_TRACE(testing::Message() << "cell " << e.x << "," << e.y);
        EXPECT_FALSE(n.Dummy);
        EXPECT_EQ(n.NodeType, e.type);
        EXPECT_EQ(n.ValueString, e.text);
        EXPECT_EQ(n.ColSpan, e.colSpan);
        EXPECT_EQ(n.RowSpan, e.rowSpan);
        for (int y = e.y; y < e.y + e.rowSpan; ++y)
            for (int x = e.x; x < e.x + e.colSpan; ++x) {
                seen[static_cast<size_t>(y * s.Width() + x)] = true;
                if (x != e.x || y != e.y) {
                    EXPECT_TRUE(s.GetItem(x, y).Dummy) << x << "," << y;
                }
            }
    }
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (!seen[static_cast<size_t>(y * s.Width() + x)]) {
                EXPECT_EQ(s.GetItem(x, y).NodeType, enNone) << x << "," << y;
                EXPECT_FALSE(s.GetItem(x, y).Dummy) << x << "," << y;
            }
}

} // namespace

TEST(GridExport, SquareLayoutCellByCell) {
    TSquareGrid t;
    const auto s = t.grid.BuildExportStructure();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Width(), 3);
    ASSERT_EQ(s->Height(), 6);
    EXPECT_EQ(s->FixedCols(), 1);
    EXPECT_EQ(s->FixedRows(), 4);
    // The 16 nodes fill all 18 cells: the row caption spans three rows and so accounts for two
    // dummies.
    expectNodes(*s, {
                        {0, 0, enDimCaption, "Столбец"},
                        {1, 0, enDimLabel, "X"},
                        {2, 0, enDimLabel, "Y"},
                        {0, 1, enDimCaption, "Строка", 1, 3},
                        {1, 1, enSummary, "V"},
                        {2, 1, enSummary, "V"},
                        {1, 2, enFunction, "Сумма"},
                        {2, 2, enFunction, "Сумма"},
                        {1, 3, enSubFunction, "Функция"},
                        {2, 3, enSubFunction, "Функция"},
                        {0, 4, enDimLabel, "A"},
                        {0, 5, enDimLabel, "B"},
                        {1, 4, enData, "1.00"},
                        {2, 4, enData, "2.50"},
                        {1, 5, enData, "3.00"},
                        {2, 5, enData, ""},
                    });
    // Row and Col count from the data block: 5 - 4 fixed rows and 2 - 1 fixed column give 1 and 1.
    // A cell with no fact still carries its labels, format and alignment.
    const TExportNode& empty = s->GetItem(2, 5);
    EXPECT_TRUE(empty.Empty);
    EXPECT_EQ(empty.Row, 1);
    EXPECT_EQ(empty.Col, 1);
    EXPECT_EQ(empty.RowLabelNode->LabelText(), "B");
    EXPECT_EQ(empty.ColLabelNode->LabelText(), "Y");
    EXPECT_EQ(empty.SubLevelNode->Level(), ltSubFunction);
    EXPECT_EQ(empty.FormatString, "0.00");
    EXPECT_EQ(empty.Alignment, taRightJustify);
    const TExportNode& full = s->GetItem(2, 4);
    EXPECT_FALSE(full.Empty);
    EXPECT_DOUBLE_EQ(full.Data, 2.5);
    EXPECT_EQ(s->GetItem(0, 4).DimState, &t.grid.DimensionStates()[0]);
    EXPECT_EQ(s->GetItem(1, 1).ColLabelNode->LabelText(), "X");
    EXPECT_NE(s->GetItem(0, 0).CaptionNode, nullptr);
    EXPECT_THROW(s->GetItem(3, 0), EArrayError);

    // With null formatting on, the cell without a fact takes the number format instead of staying
    // blank; filled cells follow the changed format too.
    t.grid.SetFormatNulls(true);
    t.grid.SummarySettings()[0].GetFunctions(stSum).SubFunction(sstValue).SetFormatString("0.0");
    const auto n = t.grid.BuildExportStructure();
    EXPECT_EQ(n->GetItem(2, 5).ValueString, "0.0");
    EXPECT_EQ(n->GetItem(1, 4).ValueString, "1.0");
}

// Expanded labels span their children; the corner caption reaches the bottom in column 0 when
// nothing lies below it.
TEST(GridExport, SpansOfExpandedLabelsAndOfTheCorner) {
    TSalesGrid g;
    TGridInfo& grid = g.grid;
    grid.SetAreas({0, 2}, {1}, {});
    grid.SetLowestSubLevelNode(ltSummary);
    // One visible summary leaves one data column per product label, so a data column's index is
    // the label's index.
    grid.SummarySettings()[1].SetVisible(false);
    TLabelNode* west = FindLabel(grid.RowLabelNodes(), "West");
    grid.BeginChange();
    ASSERT_TRUE(grid.ExpandValue(west));
    grid.RebuildVisibleDimIDs();
    grid.EndChange(geToggleDimValue);
    // Rows: East, North, West/(North, South, total), total; City shows one level.
    const auto s = grid.BuildExportStructure();
    ASSERT_EQ(s->FixedCols(), 2);
    ASSERT_EQ(s->FixedRows(), 2);
    // Two header rows, then East and North, put West in row 4; its span of 3 covers North, South
    // and the total.
    const TExportNode& w = s->GetItem(0, 2 + 2);
    EXPECT_EQ(w.ValueString, "West");
    EXPECT_EQ(w.RowSpan, 3);
    EXPECT_EQ(w.ColSpan, 1);
    EXPECT_EQ(s->GetItem(1, 2 + 2).ValueString, "North");
    EXPECT_EQ(s->GetItem(1, 2 + 4).ValueString, "Итого");
    // East is not opened, so its label also fills the City column.
    const TExportNode& east = s->GetItem(0, 2);
    EXPECT_EQ(east.ColSpan, 2);
    // West/North: 10.5 (7/a); West/South: 30.25 (7/c).
    EXPECT_DOUBLE_EQ(s->GetItem(2 + 1, 2 + 2).Data, 10.5);
    EXPECT_DOUBLE_EQ(s->GetItem(2 + 1, 2 + 3).Data, 30.25);

    grid.SetAreas({}, {1}, {0, 2});
    const auto c = grid.BuildExportStructure();
    const TExportNode& corner = c->GetItem(0, 0);
    EXPECT_EQ(corner.NodeType, enDimCaption);
    EXPECT_EQ(corner.RowSpan, c->Height());
}
