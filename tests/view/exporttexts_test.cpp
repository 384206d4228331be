// The export formats a long column once per distinct value; what it shows must not depend on it.
#include "support/viewfixture.h"

#include "foundation/format.h"
#include "view/pivotexport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Rows R (5000 members, more than a column probes before it stops remembering texts),
// columns C: in X every value differs, in Y seven values repeat; the total column mixes both.
TEST(ExportTexts, EveryDataCellShowsItsValueFormatted) {
    QLocale::setDefault(QLocale::c());
    auto facts = Table({{"R", ftInteger}, {"C", ftWideString}, {"V", ftFloat}}, {});
    constexpr int kRows = 5000;
    for (int i = 0; i < kRows; ++i) {
        facts->AddRow({i, "X", 1000.0 + i * 0.37});
        facts->AddRow({i, "Y", double(i % 7) - 3.0});
    }
    TCustomKorvane cube;
    BuildCube(cube, *facts, [](TCustomKorvane& c) {
        c.DefineFieldAsDimension("R", dgRow);
        c.DefineFieldAsDimension("C", dgCol);
        c.DefineFieldAsSummary("V");
    });
    TGridInfo grid;
    grid.SetCube(&cube);
    const QString pattern = "#,##0.00;(#,##0.00);zero";
    grid.SummarySettings()[0].GetFunctions(stSum).SubFunction(sstValue).SetFormatString(pattern);

    const auto s = grid.BuildExportStructure();
    ASSERT_TRUE(s);
    int cells = 0;
    int zeros = 0;
    for (int y = s->FixedRows(); y < s->Height(); ++y)
        for (int x = s->FixedCols(); x < s->Width(); ++x) {
            const TExportNode& n = s->GetItem(x, y);
            ASSERT_EQ(n.NodeType, enData) << x << "," << y;
            ASSERT_FALSE(n.Empty) << x << "," << y;
            ASSERT_EQ(n.ValueString, FormatFloat(pattern, n.Data)) << x << "," << y;
            ++cells;
            zeros += n.ValueString == "zero";
        }
    // Every member row and the total row, each with X, Y and the total.
    EXPECT_EQ(cells, (kRows + 1) * 3);
    // The zero section: the Y cells of the members i with i % 7 == 3.
    EXPECT_EQ(zeros, (kRows - 3 + 6) / 7);
    // Spot checks against the sums themselves.
    EXPECT_EQ(s->GetItem(s->FixedCols() + 1, s->FixedRows() + 1).ValueString, "(2.00)");
    EXPECT_EQ(s->GetItem(s->FixedCols(), s->FixedRows() + 2).ValueString, "1,000.74");
}

} // namespace
