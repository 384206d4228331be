/*
 * Checks how changes to dimension states reach the grid's listeners and its own derived data. A
 * table drives the first test: a change runs on a fresh sales grid while a linked recorder
 * collects the events and a counter notes calls of OnDiscardAggregates. Changes made between
 * BeginUpdate and EndUpdate are merged, so the outermost EndUpdate raises one event that stands
 * for them together. The other two tests read the state left after such a flush: the filter flags,
 * and the ranges and capacity that follow from the member counts.
 */
#include "support/viewfixture.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

struct BatchCase {
    const char* name;
    std::function<void(TSalesGrid&)> change; // Region rows, Product columns, City pages
    // The full expected sequence, compared exactly; an empty list means that the change must tell
    // listeners nothing.
    std::vector<uint32_t> events;
    // Compared with whether the discard callback ran at all, not with how often it ran.
    bool discardsAggregates;
};

} // namespace

TEST(ChangeBatching, BitsBecomeOneGridEvent) {
    const uint32_t layout = geNewGridLayout | 0xC0000000u;
    const std::vector<BatchCase> cases = {
        {"display name", [](TSalesGrid& g) { g.State(0).SetDisplayName("R"); }, {layout}, false},
        {"same display name",
         [](TSalesGrid& g) { g.State(0).SetDisplayName("Регион"); },
         {},
         false},
        {"caption", [](TSalesGrid& g) { g.State(1).SetCaption(0, "Seven"); }, {layout}, false},
        {"attribute", [](TSalesGrid& g) { g.State(2).SetAttribute("Other"); }, {layout}, false},
        {"total appearance",
         [](TSalesGrid& g) { g.State(0).SetTotalAppearance(taInvisible); },
         {geTotalAppearanceChanged},
         false},
        {"row sort",
         [](TSalesGrid& g) { g.State(0).SetSortType(dsNameDesc); },
         {geRowsSort},
         false},
        {"column sort",
         [](TSalesGrid& g) { g.State(1).SetSortType(dsNameDesc); },
         {geColsSort},
         false},
        {"page sort", [](TSalesGrid& g) { g.State(2).SetSortType(dsNameDesc); }, {}, false},
        {"row and column sort in one update",
         [](TSalesGrid& g) {
             // Alone, these would give geRowsSort, geColsSort and the layout event. Merged, they
             // become a single geAggregateChanged, and the aggregates are still kept.
             g.grid.DimensionStates().BeginUpdate();
             g.State(0).SetSortType(dsNameDesc);
             g.State(1).SetSortType(dsNameDesc);
             g.State(0).SetDisplayName("R");
             g.grid.DimensionStates().EndUpdate();
         },
         {geAggregateChanged},
         false},
        {"caption and total appearance",
         [](TSalesGrid& g) {
             // The total appearance event wins over the layout event that the caption would raise
             // alone.
             g.grid.DimensionStates().BeginUpdate();
             g.State(0).SetCaption(0, "W");
             g.State(1).SetTotalAppearance(taFirst);
             g.grid.DimensionStates().EndUpdate();
         },
         {geTotalAppearanceChanged},
         false},
        {"page visibility",
         [](TSalesGrid& g) { g.State(2).SetVisible(1, false); },
         {gePageChanged},
         true},
        {"row visibility",
         [](TSalesGrid& g) { g.State(0).SetVisible(1, false); },
         {gePageChanged},
         true},
        {"two visibility changes in one update",
         [](TSalesGrid& g) {
             g.grid.DimensionStates().BeginUpdate();
             g.State(0).SetVisible(1, false);
             g.State(2).SetVisible(4, false);
             g.grid.DimensionStates().EndUpdate();
         },
         {gePageChanged},
         true},
        {"sort and groups",
         [](TSalesGrid& g) {
             // The sort alone would keep the aggregates. The group move in the same batch turns
             // the result into gePageChanged with a discard.
             g.grid.DimensionStates().BeginUpdate();
             g.State(0).SetSortType(dsNameDesc);
             g.State(0).MoveToGroup(0, 0);
             g.grid.DimensionStates().EndUpdate();
         },
         {gePageChanged},
         true},
        {"full rebuild", [](TSalesGrid& g) { g.State(1).FullRebuild(); }, {gePageChanged}, true},
        {"nested update still open",
         [](TSalesGrid& g) {
             // Updates nest by count: two begins and one end leave one open, so the visibility
             // change stays pending and neither event nor discard is seen.
             g.grid.DimensionStates().BeginUpdate();
             g.grid.DimensionStates().BeginUpdate();
             g.State(0).SetVisible(1, false);
             g.grid.DimensionStates().EndUpdate();
         },
         {},
         false},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSalesGrid g;
        TEventRecorder recorder;
        g.grid.AddLinkedControl(&recorder);
        // Linking a control sends it event 0 at once. It is checked and then cleared, so that the
        // list compared below holds what the change itself raised.
        EXPECT_EQ(recorder.Events, std::vector<uint32_t>{0u});
        recorder.Events.clear();
        int discarded = 0;
        g.grid.OnDiscardAggregates = [&](TGridInfo&) { ++discarded; };
        c.change(g);
        EXPECT_EQ(recorder.Events, c.events);
        EXPECT_EQ(discarded > 0, c.discardsAggregates);
        // The recorder is declared after the grid and dies first, so it must be unlinked while
        // both are alive.
        g.grid.RemoveLinkedControl(&recorder);
    }
}

TEST(ChangeBatching, FilteredIsRecomputedWhenFlushed) {
    TSalesGrid g;
    TDimensionState& region = g.State(0);
    g.grid.DimensionStates().BeginUpdate();
    // Member 0 is hidden and shown again within the batch, so member 2 alone is hidden at the
    // flush and accounts for the flags below.
    region.SetVisible(0, false);
    region.SetVisible(0, true);
    region.SetVisible(2, false);
    g.grid.DimensionStates().EndUpdate();
    EXPECT_TRUE(region.Filtered());
    EXPECT_TRUE(region.AggregationFiltered());
    EXPECT_FALSE(region.AggregationVisible(2));
    region.SetVisible(2, true);
    EXPECT_FALSE(region.Filtered());
}

TEST(ChangeBatching, GroupsChangeTheRangesOfActiveDimensions) {
    TSalesGrid g;
    // Rows Region (4 members with group 0), columns Product (4): ranges 5 and 1.
    EXPECT_EQ(g.grid.ActiveDimIDs(), (std::vector<int>{0, 1}));
    // Region's range is Product's member count plus one, 4 + 1 = 5; Product, the last active
    // dimension, has range 1.
    EXPECT_EQ(g.State(0).Range(), 5);
    EXPECT_EQ(g.State(1).Range(), 1);
    TDimensionState& product = g.State(1);
    product.MoveToGroup(0, product.AddGroup("G")); // 7 in group G: members 3, 9, groups, copy of 7
    EXPECT_EQ(product.MemberCount(), 5);
    // Only the ranges are recomputed; the active list keeps its order until the next pivot.
    EXPECT_EQ(g.grid.ActiveDimIDs(), (std::vector<int>{0, 1}));
    EXPECT_EQ(g.State(0).Range(), 6);
    EXPECT_EQ(g.State(1).Range(), 1);
    // Product now has 5 members, which makes Region's range 6. With Region's own 4 + 1 the
    // capacity is 5 * 6 = 30.
    EXPECT_EQ(g.grid.CubeCapacity(), 30);
}
