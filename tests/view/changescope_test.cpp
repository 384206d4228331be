// The view's change protocol: change scopes that nest, settle a change left by an exception
// and close only their own change; the vetoable order of a pivot operation.

#include "support/viewfixture.h"
#include "view/changescope.h"

#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kv;
using namespace kv::test;

namespace {

// The grid's events and busy changes, as text.
struct TWatch : IGridInfoListener {
    // Linking sends an initial event to the new listener, so Lines is cleared last and a test
    // starts from an empty log.
    explicit TWatch(TGridInfo& grid) : Grid(grid) {
        grid.AddLinkedControl(this);
        grid.OnBusyChanged = [this](TGridInfo&, bool busy) { Lines << (busy ? "busy" : "idle"); };
        Lines.clear();
    }
    // The callback captures this and the grid outlives the watch in these tests, so both hooks
    // have to be taken off here.
    ~TWatch() override {
        Grid.RemoveLinkedControl(this);
        Grid.OnBusyChanged = nullptr;
    }
    // Event and flags are logged as one number, so an unexpected flag changes the text and fails
    // the comparison.
    void GridInfoChanged(TGridInfo&, uint32_t eventAndFlags) override {
        Lines << QString("event %1").arg(eventAndFlags);
    }
    TGridInfo& Grid;
    QStringList Lines;
};

} // namespace

TEST(ChangeScope, NestedScopesEndOnceAndSettleAnExceptionAsAsked) {
    TSalesGrid g;
    TWatch watch(g.grid);
    {
        TChangeScope outer(g.grid, geRowsSort);
        {
            // The inner scope asks for another event and a flag. Neither shows up in the log
            // below: the outermost scope decides what is told.
            TChangeScope inner(g.grid, gePageChanged, kGridEventKeepScroll);
            EXPECT_EQ(g.grid.ChangeCount(), 2);
        }
        EXPECT_EQ(watch.Lines, QStringList{"busy"});
    }
    // The grid reports idle before it raises the event, so a listener is told after the busy state
    // has ended.
    EXPECT_EQ(watch.Lines, (QStringList{"busy", "idle", QString("event %1").arg(geRowsSort)}));
    EXPECT_EQ(g.grid.ChangeCount(), 0);

    const struct {
        // What the scope does when an exception leaves it: ofAbandon closes the change without an
        // event, ofEnd closes it with the scope's event.
        TChangeScope::TOnFailure OnFailure;
        bool Nested;
        QStringList Lines;
        // Changes still open after the scope is gone: 1 in the nested cases, which is the caller's
        // own BeginChange.
        int CountAfter;
    } cases[] = {
        {TChangeScope::ofAbandon, false, {"busy", "idle"}, 0},
        {TChangeScope::ofEnd, false, {"busy", "idle", QString("event %1").arg(geRowsSort)}, 0},
        // Inside a caller's change only its own change closes; the caller's end acts.
        {TChangeScope::ofAbandon, true, {"busy"}, 1},
        {TChangeScope::ofEnd, true, {"busy"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.OnFailure << (c.Nested ? " nested" : ""));
        watch.Lines.clear();
        if (c.Nested)
            g.grid.BeginChange();
        // The scope's destructor runs during unwinding, before the handler is entered, so the log
        // is complete when it is compared. The exception itself must arrive unchanged.
        try {
            TChangeScope change(g.grid, geRowsSort, 0, c.OnFailure);
            throw std::runtime_error("inside");
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "inside");
        }
        EXPECT_EQ(watch.Lines, c.Lines);
        EXPECT_EQ(g.grid.ChangeCount(), c.CountAfter);
        if (c.Nested) {
            // Ends with an event other than the scope's geRowsSort, so the log shows whose event
            // was raised. The mid call skips the lines already checked.
            g.grid.EndChange(geCellCommentChanged);
            EXPECT_EQ(watch.Lines.mid(c.Lines.size()),
                      (QStringList{"idle", QString("event %1").arg(geCellCommentChanged)}));
        }
    }
}

TEST(ChangeScope, ARefusedDimensionChangeInsideACallersChangeLeavesThatChangeOpen) {
    // 24 row dimensions of 4 members and the empty group fit below 2^63; six more groups in
    // one of them do not.
    TWideCube w(24, 4);
    // With one more than the member count per dimension, the capacity is 6^24, about 2^62.04. Six
    // more groups turn one factor 6 into 12, which doubles it to about 2^63.04, past the limit.
    std::vector<int> rows(24);
    for (int d = 0; d < 24; ++d)
        rows[static_cast<size_t>(d)] = d;
    w.grid.SetAreas(rows, {}, {});
    TDimensionState& d0 = w.grid.DimensionStates()[0];
    for (int i = 1; i <= 6; ++i)
        d0.AddGroup(QString("G%1").arg(i));
    // Created after the setup, so the events of SetAreas and AddGroup stay out of the log.
    TWatch watch(w.grid);

    w.grid.BeginChange();
    // The refused move must close what it opened itself and nothing more; closing the caller's
    // change too would log idle here and drop the count to 0.
    EXPECT_THROW(d0.MoveToGroup(0, 1), ECubeError);
    // The caller's change is still open: nothing ended, nothing was told.
    EXPECT_EQ(w.grid.ChangeCount(), 1);
    EXPECT_EQ(watch.Lines, QStringList{"busy"});
    // One group fewer makes the factor 11, about 2^62.9, so the capacity fits again and the
    // caller's EndChange can succeed.
    d0.DeleteGroup(6);
    EXPECT_EQ(watch.Lines, QStringList{"busy"});
    w.grid.EndChange(gePivot);
    EXPECT_EQ(watch.Lines, (QStringList{"busy", "idle", QString("event %1").arg(gePivot)}));
    EXPECT_EQ(w.grid.ActiveDimIDs().size(), 24u);
}

TEST(ChangeScope, PivotOperationsAskBeforeAndTellAfter) {
    // OwnAllows and PivotAllows are the answers of the two Before handlers, RunDoes is what the
    // operation returns, and Ran is the expected result of RunPivotOperation.
    const struct {
        const char* Name;
        bool OwnAllows;
        bool PivotAllows;
        bool RunDoes;
        bool Ran;
        const char* Order;
    } cases[] = {
        {"allowed", true, true, true, true, "own-before pivot-before run own-after pivot-after"},
        {"own veto", false, false, true, false, "own-before pivot-before"},
        {"BeforePivot has the last word", false, true, true, true,
         "own-before pivot-before run own-after pivot-after"},
        {"pivot veto", true, false, true, false, "own-before pivot-before"},
        {"nothing to do", true, true, false, false, "own-before pivot-before run"},
    };
    TSalesGrid g;
    TDimensionState* region = &g.State(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList order;
        g.grid.BeforePivot = [&](TGridInfo&, TPivotEventArgs& a) {
            order << "pivot-before";
            // BeforePivot finds the answer of the operation's own handler in the arguments and may
            // overwrite it in either direction; the value it leaves decides.
            EXPECT_EQ(a.FAllowOperation, c.OwnAllows);
            a.FAllowOperation = c.PivotAllows;
            a.FMemberName = "changed by a handler";
        };
        g.grid.AfterPivot = [&](TGridInfo&, TPivotEventArgs& a) {
            order << "pivot-after";
            // Made again: the handler's and the operation's changes are gone.
            EXPECT_EQ(a.FOperation, opFilter);
            EXPECT_EQ(a.FDimState, region);
            EXPECT_EQ(a.FMemberName, "West");
            EXPECT_TRUE(a.FAllowOperation);
        };
        // The argument callback is called before the Before handlers and again after a successful
        // run. A run that returns false, as in "nothing to do", raises no After event and makes
        // the whole call return false.
        const bool ran = RunPivotOperation(
            g.grid, opFilter,
            [&](TPivotEventArgs& a) {
                a.FDimState = region;
                a.FMemberName = "West";
            },
            [&](bool& allow) {
                order << "own-before";
                EXPECT_TRUE(allow);
                allow = c.OwnAllows;
            },
            [&] {
                order << "run";
                // Wipes the shared arguments, so AfterPivot can find region and "West" only if
                // they were filled in again.
                g.grid.PivotEventArgs().Clear(); // a nested operation reuses the arguments
                return c.RunDoes;
            },
            [&] { order << "own-after"; });
        EXPECT_EQ(ran, c.Ran);
        EXPECT_EQ(order.join(' '), c.Order);
    }

    // A failing operation raises no After event.
    QStringList order;
    g.grid.BeforePivot = nullptr;
    // The argument and own-before callbacks are empty here, which the call accepts. The exception
    // from the run passes through to the caller.
    EXPECT_THROW(RunPivotOperation(
                     g.grid, opFilter, {}, {}, []() -> bool { throw ECubeError("refused"); },
                     [&] { order << "own-after"; }),
                 ECubeError);
    EXPECT_TRUE(order.isEmpty());
}
