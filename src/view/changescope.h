#pragma once
// The view's change protocol, written once: a change of a grid's view as a scope
// (TChangeScope), and the vetoable Before / After protocol of a pivot operation
// (RunPivotOperation). Every operation of the view and of its hosts goes through these.

#include "view/viewtypes.h"

#include <cstdint>
#include <functional>

namespace kv {

class TGridInfo;

// One change of Grid's view, BeginChange when the scope opens and EndChange(Event, Flags) when
// it closes; scopes nest as the calls do, and only the outermost end acts and tells the
// listeners. Keep a scope a local object: its destructor may raise.
//
// Left normally, the scope ends the change, and an error of the end (a layout refused by the
// limits; the end has put the last accepted layout back and reset the count) raises out of
// the scope's closing brace. Left by an exception, the scope settles its change as OnFailure
// says and the exception goes on:
//   ofAbandon  the change is closed without acting: the change count goes back to what it was
//              when the scope opened (the busy state ends when that is 0) and the listeners
//              hear nothing, so that a caller's own change stays open for its own end.
//   ofEnd      the change is ended with its event all the same, so that the listeners hear of
//              the state the failure left (a state made consistent before the exception left);
//              an error of that end is dropped: the first failure is the one reported.
class TChangeScope {
public:
    enum TOnFailure : uint8_t { ofAbandon, ofEnd };

    TChangeScope(TGridInfo& grid, TGridInfoEvent event, uint32_t flags = 0,
                 TOnFailure onFailure = ofAbandon);
    ~TChangeScope() noexcept(false);
    TChangeScope(const TChangeScope&) = delete;
    TChangeScope& operator=(const TChangeScope&) = delete;

    // A change with nothing inside it, for a view already changed: the outermost end's rebuild
    // for Event and the listeners.
    static void Announce(TGridInfo& grid, TGridInfoEvent event, uint32_t flags = 0);

private:
    TGridInfo& FGrid;
    TGridInfoEvent FEvent;
    uint32_t FFlags;
    TOnFailure FOnFailure;
    int FCountBefore;
    int FUncaughtBefore;
};

// One vetoable pivot operation of Grid:
//   1. the reused arguments (Grid.PivotEventArgs()) cleared, FAllowOperation set, FOperation
//      set to Operation, and Fill's own fields;
//   2. OwnBefore (the operation's own Before event, when it has one) with the Allow flag,
//      then BeforePivot with the arguments: they share the flag, so BeforePivot has the last
//      word, and a veto ends the operation here;
//   3. Run does the operation and returns whether it did anything; nothing more when not;
//   4. the arguments made again as in 1 (handlers and nested operations reuse them), then
//      OwnAfter (the operation's own After event, when it has one) and AfterPivot.
// Returns whether the operation ran. An exception of Run goes on with no After event.
bool RunPivotOperation(TGridInfo& grid, TPivotOperation operation,
                       const std::function<void(TPivotEventArgs&)>& fill,
                       const std::function<void(bool& allow)>& ownBefore,
                       const std::function<bool()>& run,
                       const std::function<void()>& ownAfter = {});

} // namespace kv
