// The pivot operations of TGridInfo: moves and swaps with their events, vetoes and refusals,
// drilling, opening and closing whole dimensions, and the member operations from labels.

#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "support/viewfixture.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kv;
using namespace kv::test;

namespace {

// Runs pivot operations on small test grids and checks the resulting areas, labels and member
// states, and in many tests the events raised on the way. A TEventLog attached to a grid turns its
// callbacks and its change notifications into lines of text in one list, so a test can compare
// order and arguments at once. The log can also answer the Before events, which is how vetoes are
// provoked. Tests that need exact lines attach or clear the log after their setup, because setup
// calls raise events too. The constants are dimension IDs, and the sales grid starts with Region
// in the rows, Product in the columns and City in the page area.
constexpr int kRegion = 0, kProduct = 1, kCity = 2;

// Every event of the grid as one line, in order.
struct TEventLog : IGridInfoListener {
    // The handlers capture this, so the log must stay at its address while the grid can raise
    // events. They take over the grid's single callback slots; a test that needs another handler
    // has to assign it afterwards.
    explicit TEventLog(TGridInfo& grid) {
        grid.BeforeMoveDim = [this](TGridInfo&, int id, TDimGroup g, int i, bool& allow) {
            Lines << QString("BeforeMoveDim %1 %2 %3").arg(id).arg(g).arg(i);
            // The flag is only ever lowered here. Without a veto it keeps the value it came in
            // with.
            if (VetoMove)
                allow = false;
        };
        grid.AfterMoveDim = [this](TGridInfo&, int id, TDimGroup g, int i) {
            Lines << QString("AfterMoveDim %1 %2 %3").arg(id).arg(g).arg(i);
        };
        grid.BeforeSwapDims = [this](TGridInfo&, int a, int b, bool& allow) {
            Lines << QString("BeforeSwapDims %1 %2").arg(a).arg(b);
            if (VetoMove)
                allow = false;
        };
        grid.AfterSwapDims = [this](TGridInfo&, int a, int b) {
            Lines << QString("AfterSwapDims %1 %2").arg(a).arg(b);
        };
        grid.BeforePivot = [this](TGridInfo&, TPivotEventArgs& a) {
            Lines << "BeforePivot " + describe(a);
            // Unlike the move and swap handlers, this one assigns the flag both ways, so a verdict
            // of true also lifts an earlier refusal.
            if (PivotVerdict)
                a.FAllowOperation = PivotVerdict(a);
        };
        grid.AfterPivot = [this](TGridInfo&, TPivotEventArgs& a) {
            Lines << "AfterPivot " + describe(a);
        };
        grid.OnExpandDimValue = [this](TGridInfo&, int id, int value, bool expanded) {
            Lines << QString("Expand %1 %2 %3").arg(id).arg(value).arg(expanded);
        };
        grid.AddLinkedControl(this);
        // Anything logged while linking is dropped, so a test sees only what it triggers itself.
        Lines.clear();
    }
    void GridInfoChanged(TGridInfo&, uint32_t e) override {
        // An event value of 0 is not logged. Others are split into the kind and the remaining flag
        // bits, so "grid K 0" means kind K without flags.
        if (e)
            Lines << QString("grid %1 %2").arg(e & kGridEventKindMask).arg(e & ~kGridEventKindMask);
    }
    // Parts that do not apply are left out. Moving dimension 2 to group 0, index 5 gives "op0 dim2
    // to0:5"; swapping dimensions 0 and 1 gives "op1 dim0 dim1".
    static QString describe(const TPivotEventArgs& a) {
        QString s = QString("op%1").arg(a.FOperation);
        if (a.FDimState)
            s += QString(" dim%1").arg(a.FDimState->DimID());
        if (a.FDimState2)
            s += QString(" dim%1").arg(a.FDimState2->DimID());
        if (a.FOperation == opMoveDim)
            s += QString(" to%1:%2").arg(a.FNewDimGroup).arg(a.FNewDimIndex);
        if (a.FLabelNode)
            s += QString(" %1 %2").arg(a.FMemberIndex).arg(a.FMemberName);
        return s;
    }

    QStringList Lines;
    bool VetoMove = false;
    // While empty, the BeforePivot flag is left alone, which differs from a function returning
    // true.
    std::function<bool(const TPivotEventArgs&)> PivotVerdict;
};

// Lets a braced list stand inside EXPECT_EQ: the macro would split a bare list at its commas, and
// the parentheses of this call protect them.
std::vector<int> ids(std::initializer_list<int> v) {
    return v;
}

// The end is excluded: range(24, 26) is {24, 25}.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// Texts of the top row labels, the total included.
QStringList rowTexts(const TGridInfo& grid) {
    return LabelTexts(grid.RowLabelNodes());
}

} // namespace

TEST(GridOperations, MoveDimRaisesItsEventsAroundOneChange) {
    TSalesGrid g;
    TEventLog log(g.grid);
    g.grid.MoveDim(kCity, dgRow, 5); // past the end: appended
    EXPECT_EQ(g.grid.RowDimIDs(), ids({kRegion, kCity}));
    EXPECT_TRUE(g.grid.PageDimIDs().empty());
    EXPECT_EQ(g.State(kCity).DimGroup(), dgRow);
    // The events report index 5 as requested, not the position 1 where City ended up. The Before
    // events come first, then a single grid change, then the After events.
    EXPECT_EQ(log.Lines, (QStringList{"BeforeMoveDim 2 0 5", "BeforePivot op0 dim2 to0:5",
                                      QString("grid %1 0").arg(gePivot), "AfterMoveDim 2 0 5",
                                      "AfterPivot op0 dim2 to0:5"}));

    // Within an area: inserted first, then the old entry goes.
    g.grid.SetAreas({kRegion, kProduct, kCity}, {}, {});
    // Arguments are source area, target area, source index, target index. Inserting Region at 2
    // gives Region, Product, Region, City; removing the old entry at 0 then shifts it to position
    // 1. The target index therefore counts in the list before removal.
    g.grid.MoveDim(dgRow, dgRow, 0, 2);
    EXPECT_EQ(g.grid.RowDimIDs(), ids({kProduct, kRegion, kCity}));
    g.grid.MoveDim(kCity, dgRow, 0);
    EXPECT_EQ(g.grid.RowDimIDs(), ids({kCity, kProduct, kRegion}));

    // Onto its own place, to dgNone, or from a position outside the list: nothing at all.
    log.Lines.clear();
    g.grid.MoveDim(kCity, dgRow, 0);
    g.grid.MoveDim(kCity, dgNone, 0);
    // The column area is empty since SetAreas, so its position 0 does not exist.
    g.grid.MoveDim(dgCol, dgRow, 0, 0);
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join("\n").toStdString();
    EXPECT_EQ(g.grid.RowDimIDs(), ids({kCity, kProduct, kRegion}));
}

// BeforeMoveDim or BeforeSwapDims and then BeforePivot work on the same flag, so the last one to
// write it decides. Each case is run as a move and as a swap.
TEST(GridOperations, VetoesShareOneAllowFlag) {
    struct TCase {
        const char* Name;
        bool VetoMove;
        int PivotVerdict; // -1 leaves the flag, 0 refuses, 1 allows
        bool Happens;
    };
    const TCase cases[] = {
        {"BeforeMoveDim refuses", true, -1, false},
        {"BeforePivot refuses", false, 0, false},
        {"BeforePivot overrides BeforeMoveDim", true, 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (bool swap : {false, true}) {
            // A fresh grid for each run, since an allowed operation changes the areas the next run
            // starts from.
            TSalesGrid g;
            TEventLog log(g.grid);
            log.VetoMove = c.VetoMove;
            if (c.PivotVerdict >= 0)
                log.PivotVerdict = [&](const TPivotEventArgs&) { return c.PivotVerdict == 1; };
            if (swap)
                g.grid.SwapDims(kRegion, kCity);
            else
                g.grid.MoveDim(kCity, dgCol, 0);
            // Swapping Region with City leaves City alone in the rows; moving City to column 0
            // puts it before Product.
            const bool changed = swap ? g.grid.RowDimIDs() == ids({kCity})
                                      : g.grid.ColDimIDs() == ids({kCity, kProduct});
            EXPECT_EQ(changed, c.Happens);
            // Two lines contain "After" when the operation happens: AfterPivot and either
            // AfterMoveDim or AfterSwapDims.
            EXPECT_EQ(log.Lines.filter("After").size(), c.Happens ? 2 : 0);
            EXPECT_EQ(log.Lines.filter("grid").size(), c.Happens ? 1 : 0);
            if (!c.Happens) {
                EXPECT_EQ(g.grid.RowDimIDs(), ids({kRegion}));
                EXPECT_EQ(g.grid.ColDimIDs(), ids({kProduct}));
                EXPECT_EQ(g.grid.PageDimIDs(), ids({kCity}));
            }
        }
    }
}

TEST(GridOperations, SwapExchangesEntriesAndAreas) {
    TSalesGrid g;
    TEventLog log(g.grid);
    // This overload names entries by area and position; the events still carry the dimension IDs.
    g.grid.SwapDims(dgRow, dgCol, 0, 0);
    EXPECT_EQ(g.grid.RowDimIDs(), ids({kProduct}));
    EXPECT_EQ(g.grid.ColDimIDs(), ids({kRegion}));
    EXPECT_EQ(g.State(kRegion).DimGroup(), dgCol);
    EXPECT_EQ(g.State(kProduct).DimGroup(), dgRow);
    EXPECT_EQ(log.Lines, (QStringList{"BeforeSwapDims 0 1", "BeforePivot op1 dim0 dim1",
                                      QString("grid %1 0").arg(gePivot), "AfterSwapDims 0 1",
                                      "AfterPivot op1 dim0 dim1"}));
    // The labels follow: the rows now show the products.
    EXPECT_EQ(rowTexts(g.grid).size(), 4); // three products and the total

    // One dimension twice, or one in no area list: nothing.
    log.Lines.clear();
    g.grid.SwapDims(kRegion, kRegion);
    // City is left out of all three lists and so belongs to dgNone.
    g.grid.SetAreas({kProduct}, {kRegion}, {});
    log.Lines.clear();
    g.grid.SwapDims(kCity, kRegion);
    EXPECT_TRUE(log.Lines.isEmpty());
    EXPECT_EQ(g.State(kCity).DimGroup(), dgNone);
}

// Covers two limits, the capacity of the active dimensions and their number. Each refusal is an
// ECubeError that must leave areas, cube and change count as they were.
TEST(GridOperations, LimitsRefuseMovesAndSwapsWithoutHarm) {
    // Capacity: 4 members and the default group a dimension, (5 + 1)^24 < 2^63 <= (5 + 1)^25.
    {
        TWideCube wide(26, 4);
        wide.grid.SetAreas(range(0, 24), {}, range(24, 26));
        TEventLog log(wide.grid);
        const auto structureBefore = wide.grid.BuildExportStructure();
        ASSERT_TRUE(structureBefore);
        // The second attempt uses the overload by position, on the grid that has just refused the
        // first. Page position 1 is dimension 25.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0)
                    wide.grid.MoveDim(24, dgCol, 0);
                else
                    wide.grid.MoveDim(dgPage, dgRow, 1, 0);
                ADD_FAILURE() << "not refused";
            } catch (const ECubeError& e) {
                EXPECT_EQ(e.Message(), GetMessageText(kvecTooLargeActiveCapacity));
            }
        }
        EXPECT_TRUE(wide.cube.Active());
        // The exceptions must not leave a change open on the grid.
        EXPECT_EQ(wide.grid.ChangeCount(), 0);
        EXPECT_EQ(wide.grid.RowDimIDs(), range(0, 24));
        EXPECT_EQ(wide.grid.PageDimIDs(), range(24, 26));
        // Only the After events and the grid change are ruled out; the Before events may have been
        // raised by the time of the refusal.
        EXPECT_EQ(log.Lines.filter("After").size(), 0);
        EXPECT_EQ(log.Lines.filter("grid").size(), 0);
        // A swap of a page dimension for an active one keeps the capacity: allowed.
        wide.grid.SwapDims(24, 0);
        EXPECT_EQ(wide.grid.RowDimIDs().front(), 24);
        EXPECT_EQ(wide.grid.PageDimIDs().front(), 0);
    }
    // A swap that brings a larger page dimension in: D0 .. D23 of 4 members each in the rows,
    // Big of 11 in the page area; with the default groups (5 + 1)^23 * (12 + 1) reaches 2^63.
    {
        std::vector<TTestTable::TColumn> columns;
        for (int d = 0; d < 24; ++d)
            columns.push_back({QString("D%1").arg(d), ftInteger});
        columns.push_back({"Big", ftInteger});
        columns.push_back({"V", ftFloat});
        auto facts = Table(columns, {});
        // Eleven rows give each D column the values 0 to 3 and Big the values 0 to 10, hence 4 and
        // 11 members.
        for (int r = 0; r < 11; ++r) {
            std::vector<QVariant> row(24, r % 4);
            row.push_back(r);
            row.push_back(1.0);
            facts->AddRow(row);
        }
        TCustomKorvane cube;
        BuildCube(cube, *facts, [&](TCustomKorvane& c) {
            // The bound of 25 takes in D0 to D23 and Big but not V, which becomes the summary. All
            // start in the page area, so none is active during the build.
            for (int d = 0; d < 25; ++d)
                c.DefineFieldAsDimension(columns[static_cast<size_t>(d)].Name, dgPage);
            c.DefineFieldAsSummary("V");
        });
        TGridInfo grid;
        grid.SetCube(&cube);
        grid.SetAreas(range(0, 24), {}, {24});
        try {
            // Dimension 24 is Big. The number of active dimensions stays 24, but a factor of 6 is
            // replaced by 13, which takes the product from about 4.7e18 to about 1.03e19, past
            // 2^63 at about 9.2e18.
            grid.SwapDims(24, 0);
            ADD_FAILURE() << "not refused";
        } catch (const ECubeError& e) {
            EXPECT_EQ(e.Message(), GetMessageText(kvecTooLargeActiveCapacity));
        }
        EXPECT_EQ(grid.RowDimIDs(), range(0, 24));
        EXPECT_EQ(grid.PageDimIDs(), ids({24}));
        EXPECT_TRUE(cube.Active());
    }
    // Count: with 31 active dimensions one more may join, not a 33rd.
    {
        // One member each keeps the capacity small, (1 + 1)^33 = 2^33 even for 33 dimensions, so
        // only the count can cause the refusal.
        TWideCube wide(34, 1);
        wide.grid.SetAreas(range(0, 31), {}, range(31, 34));
        wide.grid.MoveDim(31, dgCol, 0);
        EXPECT_EQ(wide.grid.ActiveDimIDs().size(), 32u);
        try {
            wide.grid.MoveDim(32, dgRow, 0);
            ADD_FAILURE() << "not refused";
        } catch (const ECubeError& e) {
            EXPECT_EQ(e.Message(), GetMessageText(kvecTooMuchDimensions));
        }
        EXPECT_TRUE(wide.cube.Active());
        EXPECT_EQ(wide.grid.ActiveDimIDs().size(), 32u);
        EXPECT_EQ(wide.grid.PageDimIDs(), ids({32, 33}));
        // Within the active areas the count does not change.
        wide.grid.MoveDim(31, dgRow, 0);
        // Dimension 31 went from the columns to the rows while 32 dimensions were active, so a
        // move must not be counted as an addition.
        EXPECT_EQ(wide.grid.RowDimIDs().front(), 31);
    }
}

TEST(GridOperations, DrillDownAndUpWithTheirEvents) {
    TSalesGrid g;
    // With City behind Region in the rows, a region label has something to open and gets its value
    // button.
    g.grid.MoveDim(kCity, dgRow, 1); // rows: Region, City
    TEventLog log(g.grid);
    // The same node is used for all the drills below, so opening and closing it must not replace
    // it.
    TLabelNode* east = FindLabel(g.grid.RowLabelNodes(), "East");
    ASSERT_TRUE(east && east->ValueButton());
    const int eastIndex = east->Value();

    log.PivotVerdict = [](const TPivotEventArgs&) { return false; };
    g.grid.DrillDown(east, false);
    EXPECT_FALSE(east->Expanded());
    // Only the refused BeforePivot is logged.
    EXPECT_EQ(log.Lines.size(), 1);

    log.PivotVerdict = nullptr;
    log.Lines.clear();
    // The second argument chooses between the hierarchy (true) and the next dimension (false).
    g.grid.DrillDown(east, true); // no hierarchy button: nothing
    EXPECT_TRUE(log.Lines.isEmpty());
    g.grid.DrillDown(east, false);
    ASSERT_TRUE(east->Expanded());
    const QString args = QString("op2 dim0 %1 %2").arg(eastIndex).arg(east->QualifiedName());
    EXPECT_EQ(log.Lines,
              (QStringList{"BeforePivot " + args,
                           QString("grid %1 %2").arg(geToggleDimValue).arg(kGridEventKeepScroll),
                           QString("Expand 0 %1 1").arg(eastIndex), "AfterPivot " + args}));
    // City counts as a visible row dimension only while a region label is open.
    EXPECT_EQ(g.grid.VisibleRowDimIDs(), ids({kRegion, kCity}));
    EXPECT_EQ(LabelTexts(*east->ChildNodes()), (QStringList{"North", "South", "Итого"}));

    log.Lines.clear();
    g.grid.DrillDown(east, false); // already open
    EXPECT_TRUE(log.Lines.isEmpty());
    g.grid.DrillUp(east);
    EXPECT_FALSE(east->Expanded());
    EXPECT_EQ(log.Lines.filter("Expand").first(), QString("Expand 0 %1 0").arg(eastIndex));
    // Drilling up passes the same dimension, member index and name as drilling down. The copy is
    // needed because replace changes the string in place.
    EXPECT_EQ(log.Lines.first(), "BeforePivot " + QString(args).replace("op2", "op3"));
    EXPECT_EQ(g.grid.VisibleRowDimIDs(), ids({kRegion}));

    // A total label carries no buttons and is never drilled.
    log.Lines.clear();
    g.grid.DrillDown(g.grid.RowLabelNodes().FindSubTotal(), false);
    g.grid.DrillUp(nullptr);
    EXPECT_TRUE(log.Lines.isEmpty());
}

// City comes before Region in the rows, so its labels can open in two ways: parents into their
// child cities, leaves into the regions. Each label is asked about through its own BeforePivot,
// while the grid reports one change at the end.
TEST(GridOperations, ExpandAndCollapseAWholeDimension) {
    TSalesGrid g;
    g.grid.SetAreas({kCity, kRegion}, {kProduct}, {});
    TEventLog log(g.grid);
    // North is vetoed: it stays closed, everything else opens to its full depth.
    log.PivotVerdict = [](const TPivotEventArgs& a) {
        return !(a.FOperation == opDrillDown && a.FLabelNode->LabelText() == "North");
    };
    g.grid.ExpandAllNodes(QString("Город"));
    TLabelNode* north = FindLabel(g.grid.RowLabelNodes(), "North");
    TLabelNode* south = FindLabel(g.grid.RowLabelNodes(), "South");
    ASSERT_TRUE(north && south);
    EXPECT_FALSE(north->Expanded());
    ASSERT_TRUE(south->HierExpanded());
    TLabelNode* cork = FindLabel(*south->ChildNodes(), "Cork");
    ASSERT_TRUE(cork);
    EXPECT_TRUE(cork->ValueExpanded()); // a leaf opens into the next dimension
    // Aachen and Bonn are not asked about, since their parent North stayed closed.
    EXPECT_EQ(log.Lines.filter("BeforePivot op2").size(), 3); // North, South, Cork
    EXPECT_EQ(log.Lines.filter("AfterPivot op2").size(), 2);
    EXPECT_EQ(log.Lines.filter("grid").size(), 1);
    EXPECT_EQ(log.Lines.last(), QString("grid %1 0").arg(geAggregateChanged));

    log.PivotVerdict = nullptr;
    log.Lines.clear();
    g.grid.CollapseAllNodes(&g.State(kCity));
    EXPECT_EQ(log.Lines.filter("AfterPivot op3").size(), 1); // South; Cork went with it
    // The labels are looked up again instead of reusing the pointers from before the collapse.
    north = FindLabel(g.grid.RowLabelNodes(), "North");
    south = FindLabel(g.grid.RowLabelNodes(), "South");
    EXPECT_FALSE(north->Expanded());
    EXPECT_FALSE(south->Expanded());

    // The last dimension of its area without a hierarchy has nothing to open; a page
    // dimension has no labels.
    log.Lines.clear();
    g.grid.ExpandAllNodes(&g.State(kRegion));
    g.grid.SetAreas({kRegion}, {kProduct}, {kCity});
    log.Lines.clear();
    // City now lies in the page area, and an unknown dimension name is likewise ignored without an
    // event.
    g.grid.ExpandAllNodes(&g.State(kCity));
    g.grid.ExpandAllNodes(QString("no such dimension"));
    EXPECT_TRUE(log.Lines.isEmpty());
}

TEST(GridOperations, HidingAndShowingFromLabels) {
    TSalesGrid g;
    g.grid.SetAreas({kCity}, {kProduct}, {kRegion});
    TDimensionState& city = g.State(kCity);
    // Reads the dimension state in member order, not the labels, so members under closed labels
    // are counted too. Groups are skipped.
    auto visible = [&]() {
        QStringList out;
        for (int m = 0; m < city.MemberCount(); ++m)
            if (city.GetVisible(m) && !city.GetIsGroup(m))
                out << city.GetCaption(m);
        return out;
    };
    const QStringList everything = visible();
    ASSERT_EQ(everything, (QStringList{"North", "Aachen", "Bonn", "South", "Cork"}));

    // Aachen has a label to pass on only once North is open.
    g.grid.DrillDown(FindLabel(g.grid.RowLabelNodes(), "North"), true);
    g.grid.HideMembersExceptThis(FindLabel(g.grid.RowLabelNodes(), "Aachen"));
    // The parent North stays visible, as Aachen is shown beneath it.
    EXPECT_EQ(visible(), (QStringList{"North", "Aachen"}));
    EXPECT_TRUE(city.Filtered());
    EXPECT_EQ(LeafPaths(g.grid.VisibleRowNodes()),
              (QStringList{"North/Aachen", "North/Итого", "Итого"}));

    g.grid.ShowAllMembers(QString("City")); // by field name
    EXPECT_EQ(visible(), everything);
    EXPECT_FALSE(city.Filtered());

    // Rows now: North (open), South, total. The total under North stands for North.
    TLabelNode* northTotal =
        FindLabel(g.grid.RowLabelNodes(), "North")->ChildNodes()->FindSubTotal();
    ASSERT_TRUE(northTotal);
    // Hiding through the total takes North away together with Aachen and Bonn.
    g.grid.HideThisMember(northTotal);
    EXPECT_EQ(visible(), (QStringList{"South", "Cork"}));
    // A label can stand for its dimension: hidden members come back whichever label is passed,
    // here the first one.
    g.grid.ShowAllMembers(g.grid.RowLabelNodes()[0]);
    EXPECT_EQ(visible(), everything);

    // Below the first top label: the others of its list go, their children with them.
    g.grid.HideMembersBelow(g.grid.RowLabelNodes()[0]);
    // North, Aachen and Bonn remain; South went and took Cork along. The row labels are then North
    // and the total.
    EXPECT_EQ(visible().size(), 3) << visible().join(",").toStdString();
    EXPECT_EQ(rowTexts(g.grid).size(), 2);

    // The grand total has no parent label: nothing.
    g.grid.ShowAllMembers(&city);
    g.grid.HideThisMember(g.grid.RowLabelNodes().FindSubTotal());
    EXPECT_EQ(visible(), everything);
}

// Moves members into a group through their labels. GroupMembersBelow raises no AfterPivot, whereas
// MoveToGroup raises one for the member it moves.
TEST(GridOperations, GroupingFromLabels) {
    TSalesGrid g;
    TDimensionState& region = g.State(kRegion);
    const int group = region.AddGroup("Запад и прочие");
    g.grid.BeginChange();
    g.grid.EndChange(gePageChanged);
    QStringList afterPivot;
    g.grid.AfterPivot = [&](TGridInfo&, TPivotEventArgs& a) {
        afterPivot << QString("op%1 %2").arg(a.FOperation).arg(a.FMemberName);
    };
    // Neither the new group nor the default one has a label while it is empty.
    ASSERT_EQ(rowTexts(g.grid), (QStringList{"East", "North", "West", "Итого"}));

    // Every label after North into the group, quietly.
    g.grid.GroupMembersBelow(FindLabel(g.grid.RowLabelNodes(), "North"), QString("Запад и прочие"));
    // In this text a group stands in brackets, followed by its members in parentheses. North
    // itself is not moved, only West after it.
    EXPECT_EQ(TreeText(region), "East,North,[Прочие],[Запад и прочие](West)");
    EXPECT_TRUE(afterPivot.isEmpty());

    // One member by label, with its event; a label inside a group stays where it is.
    g.grid.MoveToGroup(FindLabel(g.grid.RowLabelNodes(), "North"), group);
    // North joins behind West, so the group keeps the order in which members arrived.
    EXPECT_EQ(TreeText(region), "East,[Прочие],[Запад и прочие](West,North)");
    EXPECT_EQ(afterPivot.size(), 1);
    EXPECT_TRUE(afterPivot.first().startsWith(QString("op%1").arg(opGroup)));
    TLabelNode* groupLabel = FindLabel(g.grid.RowLabelNodes(), "Запад и прочие");
    ASSERT_TRUE(groupLabel);
    // Opens the group so that West, now inside it, has a label to pass.
    g.grid.DrillDown(groupLabel, true);
    g.grid.MoveToGroup(FindLabel(g.grid.RowLabelNodes(), "West"), 0);
    g.grid.MoveToGroup(FindLabel(g.grid.RowLabelNodes(), "East"), QString("no such group"));
    EXPECT_EQ(TreeText(region), "East,[Прочие],[Запад и прочие](West,North)");
    // The filter is needed because the DrillDown above adds its own AfterPivot entry. The trailing
    // space keeps the operation number from matching a longer one that starts with the same
    // digits.
    EXPECT_EQ(afterPivot.filter(QString("op%1 ").arg(opGroup)).size(), 1);
}
