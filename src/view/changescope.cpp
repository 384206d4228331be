#include "view/changescope.h"

#include "view/pivotinfo.h"

#include <exception>

namespace kv {

TChangeScope::TChangeScope(TGridInfo& grid, TGridInfoEvent event, uint32_t flags,
                           TOnFailure onFailure)
    : FGrid(grid), FEvent(event), FFlags(flags), FOnFailure(onFailure),
      FCountBefore(grid.ChangeCount()), FUncaughtBefore(std::uncaught_exceptions()) {
    FGrid.BeginChange();
}

TChangeScope::~TChangeScope() noexcept(false) {
    // More exceptions in flight than when the scope opened: it is left by one of them.
    if (std::uncaught_exceptions() <= FUncaughtBefore) {
        FGrid.EndChange(FEvent, FFlags);
        return;
    }
    if (FOnFailure == ofAbandon) {
        FGrid.abandonChange(FCountBefore);
        return;
    }
    try {
        FGrid.EndChange(FEvent, FFlags);
    } catch (...) {
        // Raising here would end the program; the failure in flight is the one to report, and
        // the end has reset the count.
    }
}

void TChangeScope::Announce(TGridInfo& grid, TGridInfoEvent event, uint32_t flags) {
    grid.BeginChange();
    grid.EndChange(event, flags);
}

bool RunPivotOperation(TGridInfo& grid, TPivotOperation operation,
                       const std::function<void(TPivotEventArgs&)>& fill,
                       const std::function<void(bool& allow)>& ownBefore,
                       const std::function<bool()>& run, const std::function<void()>& ownAfter) {
    TPivotEventArgs& args = grid.PivotEventArgs();
    const auto make = [&] {
        args.Clear();
        args.FAllowOperation = true;
        args.FOperation = operation;
        if (fill)
            fill(args);
    };
    make();
    if (ownBefore)
        ownBefore(args.FAllowOperation);
    if (grid.BeforePivot)
        grid.BeforePivot(grid, args);
    if (!args.FAllowOperation || !run())
        return false;
    make();
    if (ownAfter)
        ownAfter();
    if (grid.AfterPivot)
        grid.AfterPivot(grid, args);
    return true;
}

} // namespace kv
