/*
 * Checks how a grid's dimension state flattens its member tree into index arrays, and how look-up,
 * visibility and grouping work on the result. A member's index is its place in the flattened tree,
 * a parent directly before its children, with groups taking places of their own. Regrouping
 * rebuilds that order, so an index found earlier may name another member afterwards, and the tests
 * look members up again by path. Each test builds its own cube and grid, because the operations
 * change the state in place.
 */
#include "support/viewfixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kv;
using namespace kv::test;

namespace {

using Ints = std::vector<int32_t>;

// One prepared state with the arrays its rebuild must give. The arrays describe the same flattened
// order as the tree text, so a change in the order of members touches nearly all of them.
struct RebuildCase {
    const char* name;
    // Prepares the state to check (given the sales grid) and returns it.
    std::function<TDimensionState&(TSalesGrid&)> prepare;
    // Members in flattened order as TreeText writes them: children in parentheses after their
    // parent, groups in square brackets.
    QString tree;
    // Levels count from 1, and a parent of -1 marks a top member; highParents lists the indexes of
    // those. A leaf count takes in every member below, not just the childless ones:
    // [G](North(Aachen)) gives 2 for G. The index conversion goes from a fact member to its
    // flattened index, with -1 for one that has no place.
    Ints levels, parents, highParents, leafCounts, indexConversion;
    // The deepest level in use, group levels included: moving Aachen under G raises it from 2 to
    // 3.
    int levelsCount;
};

// A grid over one range-based dimension X (1..10 in two ranges of equal density).
struct TRangeGrid {
    // The rows are added here, before the cube is built from them; the member initializer of the
    // table gives only its columns.
    TRangeGrid() {
        for (int v = 1; v <= 10; ++v)
            facts->AddRow({double(v), 1.0});
        BuildCube(cube, *facts, [](TCustomKorvane& c) {
            c.DefineFieldAsDimension("X", "X", dgRow, tmEqualDensity, 2);
            c.DefineFieldAsSummary("V");
        });
        grid.SetCube(&cube);
    }
    // Declared before the cube and the grid, so it is filled by the constructor body and destroyed
    // after both.
    std::unique_ptr<TTestTable> facts = Table({{"X", ftFloat}, {"V", ftFloat}}, {});
    TCustomKorvane cube;
    TGridInfo grid;
};

} // namespace

TEST(DimensionState, RebuildMembersDerivesEveryArray) {
    const std::vector<RebuildCase> cases = {
        {"flat text keys",
         [](TSalesGrid& g) -> TDimensionState& { return g.State(0); },
         "West,East,North,[Прочие]",
         {1, 1, 1, 1},
         {-1, -1, -1, -1},
         {0, 1, 2, 3},
         {0, 0, 0, 0},
         {0, 1, 2},
         1},
        {"hierarchy from the city table",
         [](TSalesGrid& g) -> TDimensionState& { return g.State(2); },
         "North(Aachen,Bonn),South(Cork),[Прочие]",
         {1, 2, 2, 1, 2, 1},
         {-1, 0, 0, -1, 3, -1},
         {0, 3, 5},
         {2, 0, 0, 1, 0, 0},
         // fact members: the empty member (not used by any fact), a, b, c, N, S
         {-1, 1, 2, 4, 0, 3},
         2},
        {"a city grouped with a copy of its region",
         [](TSalesGrid& g) -> TDimensionState& {
             TDimensionState& s = g.State(2);
             const int group = s.AddGroup("G");
             // Bonn stays behind under the original North, so the group gets a North of its own
             // above Aachen. Region N then stands at 0 and at 6, while its conversion entry can
             // hold only one index.
             s.MoveToGroup(s.FindMember("North.Aachen"), group);
             return s;
         },
         "North(Bonn),South(Cork),[Прочие],[G](North(Aachen))",
         {1, 2, 1, 2, 1, 1, 2, 3},
         {-1, 0, -1, 2, -1, -1, 5, 6},
         {0, 2, 4, 5},
         {1, 0, 1, 0, 0, 2, 1, 0},
         // N maps to the copy flattened last
         {-1, 7, 1, 3, 6, 2},
         3},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid for each case, since prepare may regroup the members.
        TSalesGrid g;
        TDimensionState& s = c.prepare(g);
        EXPECT_EQ(TreeText(s), c.tree);
        EXPECT_EQ(s.MemberCount(), static_cast<int>(c.levels.size()));
        EXPECT_EQ(s.Levels(), c.levels);
        EXPECT_EQ(s.Parents(), c.parents);
        EXPECT_EQ(s.HighParents(), c.highParents);
        EXPECT_EQ(s.LeafCounts(), c.leafCounts);
        EXPECT_EQ(s.IndexConversion(), c.indexConversion);
        EXPECT_EQ(s.LevelsCount(), c.levelsCount);
        // The grid sorts its dimensions once it is built, so the ranks are some order of the
        // members, each rank given once.
        std::vector<int32_t> ranks = s.SortRank();
        // Sorting a copy of the ranks turns the check for a permutation into a comparison of rank
        // i with i: a duplicate or a gap shifts some entry.
        std::sort(ranks.begin(), ranks.end());
        for (int i = 0; i < s.MemberCount(); ++i) {
            EXPECT_EQ(s.Member(i)->FIndex, i);
            EXPECT_EQ(ranks[static_cast<size_t>(i)], i);
            EXPECT_EQ(s.GetChildrenCount(i) > 0, s.AggregationHasChildren(i));
        }
        // Groups in flattened order, group 0 first.
        ASSERT_FALSE(s.DimGroups().empty());
        EXPECT_EQ(s.DimGroups()[0]->DimIndex(), -2);
        EXPECT_EQ(s.DimGroups()[0]->Caption(), "Прочие");
    }

    TRangeGrid r;
    TDimensionState& x = *r.grid.DimensionStates().FindDimID(0);
    EXPECT_EQ(TreeText(x), "1 <= X <= 6,6 <= X <= 10,[Прочие]");
    EXPECT_EQ(x.IndexConversion(), (Ints{0, 1}));
    // Items has an entry for each flattened member, group 0 included, so three here against the
    // two ranges in the index conversion.
    EXPECT_EQ(x.Items(), (Ints{0, 1, 0}));
    EXPECT_EQ(x.LevelsCount(), 1);
}

TEST(DimensionState, HierarchyNavigation) {
    TSalesGrid g;
    TDimensionState& city = g.State(2); // North 0, Aachen 1, Bonn 2, South 3, Cork 4, group 5
    // Parent -1 stands for the top level. The walk goes 0, 3, 5 and then -1, skipping the children
    // in between and taking in the group.
    EXPECT_EQ(city.GetFirstChildrenIndex(-1), 0);
    EXPECT_EQ(city.GetNextChildrenIndex(-1, 0), 3);
    EXPECT_EQ(city.GetNextChildrenIndex(-1, 3), 5);
    EXPECT_EQ(city.GetNextChildrenIndex(-1, 5), -1);
    EXPECT_EQ(city.GetFirstChildrenIndex(0), 1);
    EXPECT_EQ(city.GetNextChildrenIndex(0, 1), 2);
    EXPECT_EQ(city.GetNextChildrenIndex(0, 2), -1);
    EXPECT_EQ(city.GetNextChildrenIndex(0, 4), -1); // Cork is no child of North
    EXPECT_EQ(city.GetFirstChildrenIndex(1), -1);
    EXPECT_TRUE(city.HasAsAncestor(2, 0));
    EXPECT_FALSE(city.HasAsAncestor(4, 0));
    // A member does not count as its own ancestor.
    EXPECT_FALSE(city.HasAsAncestor(0, 0));
    EXPECT_EQ(city.GetLeafCount(0), 2);
    EXPECT_TRUE(city.IsLeaf(4));
    // Indexes outside the member range give -1 instead of reading the arrays.
    EXPECT_EQ(city.GetLevel(99), -1);
    EXPECT_EQ(city.GetParentIndex(-3), -1);
    // A one-level dimension has no children to walk.
    EXPECT_EQ(g.State(0).GetFirstChildrenIndex(-1), -1);
}

TEST(DimensionState, VisibilityFollowsTheHierarchy) {
    TSalesGrid g;
    TDimensionState& city = g.State(2);
    city.SetVisible("North", false);
    EXPECT_FALSE(city.GetVisible("North.Aachen"));
    EXPECT_FALSE(city.GetVisible("North.Bonn"));
    EXPECT_TRUE(city.Filtered());
    city.SetVisible("North.Bonn", true);
    EXPECT_TRUE(city.GetVisible("North")); // a parent shows when one child does
    EXPECT_FALSE(city.GetVisible("North.Aachen"));
    city.SetVisible("South.Cork", false);
    EXPECT_FALSE(city.GetVisible("South")); // hiding the last child hides the parent
    city.SetVisible("North", true);         // already visible (through Bonn): nothing changes
    EXPECT_FALSE(city.GetVisible("North.Aachen"));
    city.SetVisible("North.Aachen", true);
    // Showing a hidden parent shows its children too: Cork was hidden by itself above, yet nothing
    // is filtered afterwards.
    city.SetVisible("South", true);
    EXPECT_FALSE(city.Filtered());
    // An unknown path and index -1 are both ignored, so the filter state stays as it was.
    city.SetVisible("Nowhere", false);
    city.SetVisible(-1, false);
    EXPECT_FALSE(city.Filtered());
}

TEST(DimensionState, FindMemberByPath) {
    TSalesGrid g;
    TDimensionState& city = g.State(2);
    const int aachen = city.FindMember("[North].[Aachen]");
    ASSERT_GE(aachen, 0);
    EXPECT_EQ(city.GetCaption(aachen), "Aachen");
    // Blanks around parts and brackets are skipped; an unclosed bracket, an empty part or a wrong
    // parent makes the whole path fail rather than match in part.
    const struct {
        const char* path;
        int expected;
    } cases[] = {
        {"North.Aachen", aachen},
        {"  [North] . [Aachen] ", aachen},
        {"Aachen", aachen}, // a single part is the member's own identifier
        {"north.aachen", aachen},
        {"North.Cork", -1},
        {"Cork.North", -1},
        {"[North", -1},
        {"North..Aachen", -1},
        {"", -1},
        {"Прочие", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(city.FindMember(c.path), c.expected) << c.path;
    // The switch comes after look-ups without case have already run, and must still take effect
    // for the later ones.
    city.SetCaseSensitive(true);
    EXPECT_EQ(city.FindMember("north.aachen"), -1);
    EXPECT_EQ(city.FindMember("North.Aachen"), aachen);
}

TEST(DimensionState, CaseInsensitiveLookUpFindsWhatOrdinalOrderPutsElsewhere) {
    // Ordinally "[B]" sorts before "[a]", folded it sorts after: the look-up must search in the
    // order it compares with.
    auto facts = Table({{"K", ftWideString}, {"V", ftFloat}}, {{"B", 1.0}, {"a", 2.0}, {"C", 3.0}});
    TCustomKorvane cube;
    BuildCube(cube, *facts, [](TCustomKorvane& c) {
        c.DefineFieldAsDimension("K", "K", dgRow);
        c.DefineFieldAsSummary("V");
    });
    TGridInfo grid;
    grid.SetCube(&cube);
    TDimensionState& k = *grid.DimensionStates().FindDimID(0);
    // Ordinal order is B, C, a. A binary search for "a" that compares folded text would turn left
    // at C and miss it.
    for (const char* key : {"a", "A", "b", "B", "c"})
        EXPECT_GE(k.FindMember(key), 0) << key;
    k.SetCaseSensitive(true);
    EXPECT_EQ(k.FindMember("A"), -1);
    EXPECT_EQ(k.GetCaption(k.FindMember("a")), "a");
}

TEST(DimensionState, KeysAndCaptions) {
    TSalesGrid g;
    TDimensionState& product = g.State(1); // keys 7, 3, 9
    EXPECT_EQ(product.GetMemberID(2), QVariant(9));
    EXPECT_EQ(product.FindIndexByID(9), 2);
    EXPECT_EQ(product.FindIndexByID(4), -1);
    // A group has no key, so an invalid variant comes back.
    EXPECT_FALSE(product.GetMemberID(3).isValid()); // group 0
    TDimensionState& region = g.State(0);
    EXPECT_EQ(region.FindIndexByID(QString("East")), 1);
    EXPECT_EQ(region.GetMemberID(1), QVariant(QString("East")));

    TDimensionState& city = g.State(2);
    EXPECT_EQ(city.Attribute(), "Name");
    city.ChangeAttribute("Missing", true); // no such values: the string keys
    EXPECT_EQ(TreeText(city), "N(a,b),S(c),[Прочие]");
    city.SetAttribute("name"); // differs from "Missing": captions from the attribute again
    EXPECT_EQ(TreeText(city), "North(Aachen,Bonn),South(Cork),[Прочие]");
    EXPECT_EQ(city.GetQualifiedName(1), "[North].[Aachen]");
    city.SetCaption(5, "Other");
    EXPECT_EQ(city.GetQualifiedName(5), "[Other]");
    // The look-up has to follow the new caption, not the one the group was built with.
    EXPECT_EQ(city.FindMember("Other"), 5);
    EXPECT_TRUE(city.SameName("Город"));
    EXPECT_FALSE(city.SameName("город")); // only ASCII letters fold
    EXPECT_TRUE(city.SameName("CITY"));
    EXPECT_FALSE(city.SameName("Region"));
}

TEST(DimensionState, GroupOperations) {
    TSalesGrid g;
    TDimensionState& city = g.State(2);
    std::vector<QString> events;
    // Records operation, member index, member name and group index as text; an operation on a
    // whole group has member -1 and an empty name, hence the two blanks in a row below.
    g.grid.AfterPivot = [&](TGridInfo&, TPivotEventArgs& a) {
        events.push_back(QString("%1 %2 %3 %4")
                             .arg(int(a.FOperation))
                             .arg(a.FMemberIndex)
                             .arg(a.FMemberName)
                             .arg(a.FGroupIndex));
        EXPECT_EQ(a.FDimState, &city);
    };
    const int gi = city.AddGroup("G");
    EXPECT_EQ(gi, 1);
    EXPECT_EQ(city.AddGroup("g"), 1); // found by caption, no new group
    const int north = city.FindMember("North");
    city.MoveToGroup(north, gi);
    EXPECT_EQ(TreeText(city), "South(Cork),[Прочие],[G](North(Aachen,Bonn))");
    // North moved from 0 to 4 with its children, behind South, Cork and the two groups, so Bonn is
    // now 6 and must be looked up anew.
    const int bonn = city.FindMember("North.Bonn");
    EXPECT_EQ(city.GetMemberGroup(bonn), 1);
    EXPECT_EQ(city.GetMemberGroup(city.FindMember("South.Cork")), -1);
    city.MoveToGroup(bonn, gi); // already there: ignored
    city.MoveToGroup(bonn, 7);  // no such group: ignored
    city.MoveToGroup("South.Cork", "Прочие");
    // The original South, left empty, is removed.
    EXPECT_EQ(TreeText(city), "[Прочие](South(Cork)),[G](North(Aachen,Bonn))");
    // Only Bonn leaves the group. No North is left outside it, so a new one is made for Bonn and
    // put after the groups.
    city.RemoveFromGroup(city.FindMember("North.Bonn"));
    EXPECT_EQ(TreeText(city), "[Прочие](South(Cork)),[G](North(Aachen)),North(Bonn)");
    city.DeleteGroup(0); // group 0 is only cleared
    EXPECT_EQ(TreeText(city), "[Прочие],[G](North(Aachen)),North(Bonn),South(Cork)");
    EXPECT_EQ(city.DimGroups().size(), 2u);
    EXPECT_EQ(city.DimGroups()[0]->Caption(), "Прочие");
    // Clearing keeps the emptied group in the list, while deleting a group other than 0 takes it
    // out.
    city.ClearGroup(1);
    EXPECT_EQ(city.DimGroups().size(), 2u);
    city.DeleteGroup("G");
    EXPECT_EQ(city.DimGroups().size(), 1u);
    city.DeleteGroup(5);
    // One event for each call that changed something: a new group, two moves, a removal, the
    // deletion of group 0, a clearing and the deletion of G. The repeated AddGroup, the two
    // ignored moves and the deletion of group 5 raise none.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0], "5 -1  1"); // opNewGroup
    // The event carries the index North had before the move, not the one it has in the group.
    EXPECT_EQ(events[1], QString("6 %1 [North] 1").arg(north));
    EXPECT_EQ(events[4], "9 -1  0"); // opDeleteGroup of group 0
    EXPECT_EQ(events[5], "8 -1  1"); // opClearGroup
    EXPECT_EQ(events[6], "9 -1  1");
}
