// A dimension table whose parent chain is as deep as the table is long, opened level by level
// in a grid: the dimension state, the label trees, the remembered open labels, the roll-up
// lines (one per level) and the layout must cost the depth once, not once per level, and must
// not recurse level by level. 60,000 levels overflow the stack of a recursive walk, and stay
// below the 65,536 cells up to which a line once was always laid out densely (each level's
// line then cleared and scanned a cell per member).

#include "support/viewfixture.h"

#include "view/pivotlabels.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kv;
using namespace kv::test;

namespace {

constexpr int kDepth = 60000;

// Rows: Node from a table where node m is the parent of node m + 1 (captions "k<m>"); the
// facts are on the deepest node, one of kind A (2.5) and one of kind B (1.5). Columns: Kind.
struct TDeepChain {
    TDeepChain() {
        nodes = std::make_unique<TTestTable>(
            QStringLiteral("nodes"), std::vector<TTestTable::TColumn>{{"Id", ftInteger},
                                                                      {"Name", ftWideString},
                                                                      {"Parent", ftInteger}});
        for (int m = 0; m < kDepth; ++m)
            nodes->AddRow({m, QStringLiteral("k%1").arg(m), m == 0 ? QVariant() : QVariant(m - 1)});
        facts = Table({{"Node", ftInteger}, {"Kind", ftWideString}, {"Amount", ftFloat}},
                      {{kDepth - 1, "A", 2.5}, {kDepth - 1, "B", 1.5}});
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            c.DefineFieldAsDimension("Node", "Узел", dgRow, nodes.get(), "Id", "Parent", "Name",
                                     {"Name"});
            c.DefineFieldAsDimension("Kind", "Вид", dgCol);
            c.DefineFieldAsSummary("Amount");
        });
        grid.SetCube(&cube);
    }
    TDimensionState& Node() { return *grid.DimensionStates().FindDimID(0); }

    // Opens every row label of the chain, as the grid's "expand all" command does.
    void expandAll() { grid.ExpandAllNodes(&Node()); }

    // Row R of the opened chain: the deepest node, then the total under each node from the
    // deepest parent up, then the grand total.
    void expectOpenedLayout() {
        const auto& rows = grid.VisibleRowNodes();
        ASSERT_EQ(rows.size(), static_cast<size_t>(kDepth + 1));
        const TGridLayout& layout = *grid.GridLayout();
        EXPECT_EQ(layout.DimsCol, kDepth); // one label column per level
        EXPECT_EQ(layout.FixedCols, kDepth);
        EXPECT_EQ(layout.RowCount, layout.FixedRows + kDepth + 1);
        EXPECT_EQ(layout.ColCount, layout.FixedCols + 3); // A, B, total
        ASSERT_EQ(grid.RowCaptionNodes().Count(), 1);
        EXPECT_EQ(grid.RowCaptionNodes()[0]->LevelsCount(), kDepth);
        int wrong = 0; // counted, so that a fault is reported once and not per row
        for (int r = 0; r <= kDepth; ++r) {
            const TLabelNode* label = rows[static_cast<size_t>(r)];
            const int member = r < kDepth ? kDepth - 1 - r : -1;
            const int level = r == 0 ? kDepth : kDepth - r + 1;
            const bool ok = label->IsSubTotal() == (r > 0) && label->DimLevel() == level &&
                            label->DimOffset() == level - 1 && label->RowIndex() == r &&
                            grid.RowCol2SumIndex(r, 0)[0] == member &&
                            CellValue(grid, r, 0) == 2.5 && CellValue(grid, r, 1) == 1.5 &&
                            CellValue(grid, r, 2) == 4.0;
            if (!ok && wrong++ == 0)
                ADD_FAILURE() << "row " << r;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(rows[0]->LabelText(), QStringLiteral("k%1").arg(kDepth - 1));
    }

    std::unique_ptr<TTestTable> nodes;
    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    TGridInfo grid;
};

int openDepth(const std::vector<TOpenDimNode>& nodes) {
    int depth = 0;
    for (const std::vector<TOpenDimNode>* list = &nodes; !list->empty();
         list = &(*list)[0].Children)
        ++depth;
    return depth;
}

} // namespace

TEST(DeepHierarchy, ChainOpenedLevelByLevel) {
    TDeepChain g;
    TDimensionState& node = g.Node();
    EXPECT_EQ(node.MemberCount(), kDepth + 1); // and group 0
    EXPECT_EQ(node.LevelsCount(), kDepth);
    EXPECT_EQ(node.GetLevel(kDepth - 1), kDepth);
    EXPECT_EQ(node.GetLeafCount(0), kDepth - 1); // every member below the top one
    EXPECT_EQ(node.GetLeafCount(kDepth - 2), 1);
    EXPECT_TRUE(node.HasAsAncestor(kDepth - 1, 0));
    EXPECT_EQ(node.GetQualifiedName(2), "[k0].[k1].[k2]");

    // Look-ups by path, down to the deepest member.
    QStringList path;
    for (int m = 0; m < kDepth; ++m)
        path << QStringLiteral("k%1").arg(m);
    EXPECT_EQ(node.FindMember("k0.k1.k2"), 2);
    EXPECT_EQ(node.FindMember("K0.K1"), 1);  // ASCII letters without regard to case
    EXPECT_EQ(node.FindMember("k1.k2"), -1); // a path starts at the top (or at a group)
    EXPECT_EQ(node.FindMember(path.join('.')), kDepth - 1);
    EXPECT_EQ(node.FindMember(QStringLiteral("k%1").arg(kDepth - 1)), kDepth - 1);

    // Opening every label builds one roll-up line per level: some 5 s in a sanitizer build.
    // A cost per level that grows with the depth (a line cleared and scanned per member) takes
    // over 200 s here, so the bound is generous and still catches it.
    const auto start = std::chrono::steady_clock::now();
    g.expandAll();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);
    {
        SCOPED_TRACE("opened");
        g.expectOpenedLayout();
    }

    // Rebuilding remembers every open label, rebuilds and opens them again.
    g.grid.BuildLabelTrees();
    EXPECT_EQ(openDepth(g.grid.OpenRowNodes().Items), kDepth - 1);
    {
        SCOPED_TRACE("rebuilt");
        g.expectOpenedLayout();
    }
    const TOpenDimNodes copy = g.grid.OpenRowNodes();
    EXPECT_EQ(openDepth(copy.Items), kDepth - 1);

    // Closing the top label frees the whole opened chain.
    g.grid.BeginChange();
    EXPECT_TRUE(g.grid.CollapseLabel(g.grid.RowLabelNodes()[0]));
    g.grid.EndChange(geToggleDimValue);
    EXPECT_EQ(g.grid.VisibleRowNodes().size(), 2u); // the top member and the grand total

    // A saved state restores the hidden deepest member by its key (the restore builds no
    // qualified name of every member: together they would be the depth squared long).
    node.SetVisible(kDepth - 1, false);
    const auto state = node.BuildStreamedDimState(smSaveHiddenOnly);
    node.SetVisible(kDepth - 1, true);
    node.RestoreStreamedDimState(*state, rmRestoreHidden);
    const int deepest = node.FindMember(path.join('.'));
    ASSERT_GE(deepest, 0);
    EXPECT_EQ(node.GetLevel(deepest), kDepth);
    EXPECT_FALSE(node.GetVisible(deepest));
    EXPECT_FALSE(node.GetVisible(0));
    node.SetVisible(deepest, true);
    g.grid.BeginChange();
    g.grid.EndChange(gePageChanged);

    // Hiding the deepest member hides its whole chain; showing it shows the chain again.
    node.SetVisible(kDepth - 1, false);
    EXPECT_FALSE(node.GetVisible(0));
    EXPECT_TRUE(g.grid.VisibleRowNodes().empty() || g.grid.VisibleRowNodes()[0]->IsSubTotal());
    node.SetVisible(kDepth - 1, true);
    EXPECT_TRUE(node.GetVisible(0));
    EXPECT_EQ(g.grid.VisibleRowNodes().size(), 2u);
}
