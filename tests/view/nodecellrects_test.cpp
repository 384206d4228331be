// The cell rectangles (R) of labels, captions and sub-level nodes, checked against the spans
// of the export structure, which finds them on its own walk of the same trees.
#include "support/viewfixture.h"
#include "view/pivotexport.h"
#include "view/pivotlabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace kv;
using namespace kv::test;

namespace {

// Every label with a button opened, to the full depth.
void expandAll(TGridInfo& grid, const TLabelNodes& list) {
    for (int i = 0; i < list.Count(); ++i) {
        TLabelNode* node = list[i];
        if (node->HierButton() && !node->Expanded())
            grid.ExpandHier(node);
        else if (node->ValueButton() && !node->Expanded())
            grid.ExpandValue(node);
        if (node->ChildNodes())
            expandAll(grid, *node->ChildNodes());
    }
}

std::string rectText(const TCellRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) +
           "," + std::to_string(r.Bottom);
}

struct Layout {
    const char* name;
    std::vector<int> rows, cols, pages;
    bool expand;
    TSubLevelNodeType lowest;
};

} // namespace

TEST(NodeCellRects, MatchTheSpansOfTheExportStructure) {
    // Dimensions: 0 Region, 1 Product, 2 City (hierarchy of regions and cities).
    const Layout layouts[] = {
        {"default", {0}, {1}, {2}, false, ltSubFunction},
        {"rows by hierarchy and value", {2, 0}, {1}, {}, true, ltSubFunction},
        {"no row dimensions", {}, {0, 2}, {1}, true, ltFunction},
        {"no column dimensions", {0, 2}, {}, {1}, true, ltSummary},
        {"columns by hierarchy", {1}, {2, 0}, {}, true, ltSubFunction},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TSalesGrid g;
        g.grid.SummarySettings()[1].SetVisible(true);
        g.grid.SummarySettings()[0].GetFunctions(stMax).SetVisible(true);
        g.grid.SetLowestSubLevelNode(layout.lowest);
        g.grid.SetAreas(layout.rows, layout.cols, layout.pages);
        if (layout.expand) {
            g.grid.BeginChange();
            expandAll(g.grid, g.grid.RowLabelNodes());
            expandAll(g.grid, g.grid.ColLabelNodes());
            g.grid.EndChange(geToggleDimValue);
        }
        auto s = g.grid.BuildExportStructure();
        ASSERT_TRUE(s);
        std::set<const void*> seen;
        for (int y = 0; y < s->Height(); ++y) {
            for (int x = 0; x < s->Width(); ++x) {
                const TExportNode& n = s->GetItem(x, y);
                if (n.Dummy || n.NodeType == enNone || n.NodeType == enData)
                    continue;
                const TCellRect* r = nullptr;
                if (n.NodeType == enDimCaption) {
                    r = &n.CaptionNode->R;
                    seen.insert(n.CaptionNode);
                } else if (n.NodeType == enDimLabel) {
                    r = &n.RowLabelNode->R;
                    seen.insert(n.RowLabelNode);
                } else {
                    r = &n.SubLevelNode->R;
                    seen.insert(n.SubLevelNode);
                }
                TCellRect want{x, y, x + n.ColSpan - 1, y + n.RowSpan - 1};
                // The export stretches the lowest node of column 0 over the empty cells below
                // it (no row labels there); the node itself ends where its cells end.
                if (x == 0 && want.Bottom == s->Height() - 1 && layout.rows.empty())
                    want.Bottom = std::min(want.Bottom, r->Bottom);
                EXPECT_EQ(rectText(*r), rectText(want)) << n.ValueString.toStdString();
            }
        }
        // Every node of the visible layout was placed once by the export.
        int labels = 0;
        auto count = [&](const TLabelNodes& list) {
            std::function<void(const TLabelNodes&)> walk = [&](const TLabelNodes& l) {
                for (int i = 0; i < l.Count(); ++i) {
                    ++labels;
                    if (l[i]->Expanded() && l[i]->ChildNodes())
                        walk(*l[i]->ChildNodes());
                }
            };
            walk(list);
        };
        count(g.grid.RowLabelNodes());
        count(g.grid.ColLabelNodes());
        EXPECT_GT(labels, 0);
        EXPECT_GE(static_cast<int>(seen.size()),
                  labels + g.grid.RowCaptionNodes().Count() + g.grid.ColCaptionNodes().Count());
    }
}

TEST(NodeCellRects, FollowAChangeOfTheLayout) {
    TSalesGrid g;
    g.grid.SetAreas({2}, {1}, {0});
    TLabelNode* north = FindLabel(g.grid.RowLabelNodes(), "North");
    ASSERT_TRUE(north);
    g.grid.DrillDown(north, true);
    // North spans its children's rows, its children start in the next column, and the labels
    // below North start below its last child.
    north = FindLabel(g.grid.RowLabelNodes(), "North");
    ASSERT_TRUE(north && north->Expanded());
    EXPECT_EQ(north->R.Bottom - north->R.Top + 1, north->ChildNodes()->Count());
    EXPECT_EQ((*north->ChildNodes())[0]->R.Left, north->R.Right + 1);
    for (int i = 0; i < g.grid.RowLabelNodes().Count(); ++i) {
        const TLabelNode* other = g.grid.RowLabelNodes()[i];
        if (other != north && other->R.Top > north->R.Top) {
            EXPECT_GT(other->R.Top, north->R.Bottom);
        }
    }
}
