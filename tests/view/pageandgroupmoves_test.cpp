// Pivot operations at the edges: reordering the page area never counts as bringing a
// dimension in, and moving members into groups from labels keeps what is visible on screen.

#include "support/viewfixture.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

} // namespace

// A page dimension moved within the page area stays inactive, so neither the count of active
// dimensions nor the capacity can refuse it.
TEST(StatesReview, ReorderingThePageAreaIsNeverRefused) {
    {
        TWideCube wide(34, 1); // 32 active: the count is at its limit
        wide.grid.SetAreas(range(0, 32), {}, {32, 33});
        int afterMoves = 0;
        wide.grid.AfterMoveDim = [&](TGridInfo&, int, TDimGroup, int) { ++afterMoves; };
        wide.grid.MoveDim(33, dgPage, 0);
        EXPECT_EQ(wide.grid.PageDimIDs(), (std::vector<int>{33, 32}));
        EXPECT_EQ(afterMoves, 1);
        wide.grid.MoveDim(dgPage, dgPage, 0, 5);
        EXPECT_EQ(wide.grid.PageDimIDs(), (std::vector<int>{32, 33}));
        EXPECT_EQ(wide.grid.ActiveDimIDs().size(), 32u);
    }
    {
        // (5 + 1)^24 active; a 25th dimension of that size would reach 2^63.
        TWideCube wide(26, 4);
        wide.grid.SetAreas(range(0, 24), {}, {24, 25});
        wide.grid.MoveDim(25, dgPage, 0);
        EXPECT_EQ(wide.grid.PageDimIDs(), (std::vector<int>{25, 24}));
        EXPECT_TRUE(wide.cube.Active());
    }
}

// A group is visible exactly when one of its members is, as every parent: a visible member
// moved from a label into a hidden group (here the empty default group, hidden with the rest)
// stays on screen, as it does once the view has been saved and restored.
TEST(StatesReview, AVisibleMemberMovedIntoAHiddenGroupStaysInView) {
    constexpr int kRegion = 0;
    for (const bool below : {false, true}) {
        SCOPED_TRACE(below ? "GroupMembersBelow" : "MoveToGroup");
        TSalesGrid g;
        TDimensionState& region = g.State(kRegion);
        if (below) {
            // East and North visible, West and the group hidden; North follows East.
            g.grid.HideMembersExceptThis(FindLabel(g.grid.RowLabelNodes(), "East"));
            region.SetVisible(QString("North"), true);
            ASSERT_EQ(LabelTexts(g.grid.RowLabelNodes()), (QStringList{"East", "North", "Итого"}));
            g.grid.GroupMembersBelow(FindLabel(g.grid.RowLabelNodes(), "East"), 0);
            EXPECT_EQ(TreeText(region), "West,East,[Прочие](North)");
            EXPECT_EQ(LabelTexts(g.grid.RowLabelNodes()), (QStringList{"East", "Прочие", "Итого"}));
        } else {
            g.grid.HideMembersExceptThis(FindLabel(g.grid.RowLabelNodes(), "North"));
            g.grid.MoveToGroup(FindLabel(g.grid.RowLabelNodes(), "North"), 0);
            EXPECT_EQ(TreeText(region), "West,East,[Прочие](North)");
            EXPECT_EQ(LabelTexts(g.grid.RowLabelNodes()), (QStringList{"Прочие", "Итого"}));
        }
        const QStringList shown = LabelTexts(g.grid.RowLabelNodes());
        const auto state = g.grid.CreateCurrentPivotState(smSaveHiddenOnly);
        g.grid.RestorePivotState(state.get(), rmRestoreHidden);
        EXPECT_EQ(LabelTexts(g.grid.RowLabelNodes()), shown);
    }
}
