#pragma once
// The view model of one pivot grid over a cube. This unit holds its skeleton: the bound cube,
// the dimension states, the row, column and page lists, the active dimensions with their
// ranges and limits, and the change cycle with its listeners. The layout (labels, geometry),
// summary states and the other companions join it in their own units.
//
// Active dimensions: the row dimensions followed by the column dimensions, reordered by member
// count, largest first, with an adjacent-exchange sort that swaps only when the earlier one has
// strictly fewer members (equal counts keep row-before-column order). ActiveDimIndexes maps
// every cube dimension to its position there, or -1. Page dimensions are never active.
//
// Ranges, from the last active dimension to the first: Range = product of (member count + 1)
// of the later ones, HierRange = product of (levels count + 1) of the later ones. A layout
// with more than 32 active dimensions, a capacity (the full product) of 2^63 or more, or a
// level product above 2^32 (a level signature would no longer fit in 32 bits) is refused with
// ECubeError (kvecTooMuchDimensions / kvecTooLargeActiveCapacity); the cube stays active and
// the areas return to the last accepted layout.
//
// Change cycle: every change of the view runs between BeginChange and EndChange(event, flags);
// they nest and only the outermost EndChange acts and then tells every linked listener
// (event ORed with flags). Listeners are told synchronously; a GUI receiver defers its work
// to its event loop. An exception inside the outermost EndChange resets the change count and
// propagates.

#include "engine/aggregation.h"
#include "engine/functiondefs.h"
#include "engine/korvane.h"
#include "view/dimensionstates.h"
#include "view/viewtypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TGridInfo;

// A control bound to a grid (the grid control, a chart, a dialog).
class IGridInfoListener {
public:
    virtual ~IGridInfoListener() = default;
    // EventAndFlags: the TGridInfoEvent in the low bits ORed with the kGridEvent* flags.
    virtual void GridInfoChanged(TGridInfo& sender, uint32_t eventAndFlags) = 0;
};

inline constexpr int kMaxActiveDimensions = 32;

class TGridInfo : public IKorvaneListener, public IAggregationGrid, private IDimensionStatesSink {
public:
    TGridInfo();
    ~TGridInfo() override;
    TGridInfo(const TGridInfo&) = delete;
    TGridInfo& operator=(const TGridInfo&) = delete;

    // ---- Cube ----
    TCustomKorvane* Cube() const { return FCube; }
    // Links to the cube (which sends code 2 at once, building the state) or unlinks; the cube
    // is not owned and must outlive the link. Listeners are told geKorvaneChanged.
    void SetCube(TCustomKorvane* cube);
    // The cube is assigned and active.
    bool Active() const;
    // Cube notifications: 1, 2, 3 rebuild the state; 4 refreshes every dimension state
    // keeping hidden members and groups and ends a change with geSourceChange (0x40000000).
    void KorvaneNotify(TCustomKorvane& sender, int code) override;

    // ---- State ----
    TDimensionStates& DimensionStates() { return FDimensionStates; }
    const TDimensionStates& DimensionStates() const { return FDimensionStates; }
    TFunctionDefs& FunctionDefs() { return FFunctionDefs; }
    // Creates one dimension state per cube dimension and splits them into the areas by their
    // default area, each area ordered by dimension-map index; then the active dimensions.
    // Inactive cube: clears everything. A default layout beyond the limits leaves every
    // dimension in the page area and raises the limit's ECubeError.
    void BuildState();
    // Every state saved with its hidden members and groups and restored, last to first.
    void RefreshDimensionStates();

    // ---- Areas (dimension IDs in area order) ----
    const std::vector<int>& RowDimIDs() const { return FRowDimIDs; }
    const std::vector<int>& ColDimIDs() const { return FColDimIDs; }
    const std::vector<int>& PageDimIDs() const { return FPageDimIDs; }
    const std::vector<int>& AreaDimIDs(TDimGroup area) const;
    // Installs a new distribution of the dimensions after checking it against the limits: a
    // refused layout raises ECubeError and changes nothing. Every ID must be a dimension of
    // the states and appear at most once (else EArrayError kvArrayIndexOutOfRange); a
    // dimension in no list gets the area dgNone. Ends a change with gePivot.
    void SetAreas(std::vector<int> rows, std::vector<int> cols, std::vector<int> pages);
    // Raises the limit's ECubeError when Rows and Cols as the active areas would exceed them.
    void CheckActiveLayout(const std::vector<int>& rows, const std::vector<int>& cols) const;

    // ---- Active dimensions ----
    const std::vector<int>& ActiveDimIDs() const { return FActiveDimIDs; }
    const std::vector<int>& ActiveDimIndexes() const { return FActiveDimIndexes; }
    int64_t CubeCapacity() const { return FCubeCapacity; }
    // Recomputes the active list; when it differs from the current one, installs it with new
    // ranges and discards the aggregation. A refusal restores the last accepted areas.
    void RebuildActiveDimIDs();
    // New ranges for the current active list (member counts change with groups) and the
    // aggregation discarded. A refusal (groups pushed the capacity over the limit) leaves no
    // dimension active, so no cell is computed with stale ranges, and raises.
    void RebuildRanges();
    // Forgets the active list, so that the next RebuildActiveDimIDs installs it anew.
    void DiscardActiveDims();

    // ---- Change cycle ----
    void BeginChange() { ++FChangeCount; }
    void EndChange(TGridInfoEvent event, uint32_t flags = 0);
    int ChangeCount() const { return FChangeCount; }
    // Not owned; a listener removes itself before it dies. Adding tells it at once (0).
    void AddLinkedControl(IGridInfoListener* listener);
    void RemoveLinkedControl(IGridInfoListener* listener);

    // ---- Events ----
    // Reused arguments of BeforePivot / AfterPivot.
    TPivotEventArgs& PivotEventArgs() { return FPivotEventArgs; }
    std::function<void(TGridInfo&, TPivotEventArgs&)> BeforePivot;
    std::function<void(TGridInfo&, TPivotEventArgs&)> AfterPivot;
    // Order of two members of a dsCustom dimension.
    std::function<int(TDimensionState&, int, int)> OnCompareDimensionMembers;
    // The aggregation results are to be dropped (active dimensions, ranges, visibility or
    // page selection changed).
    std::function<void(TGridInfo&)> OnDiscardAggregates;

    // ---- IAggregationGrid ----
    const TFactTable* AggregationFactTable() const override;
    IAggregationDimension* AggregationDimension(int dimID) override;
    std::vector<int> AggregationAreaDimIDs(TDimGroup area) const override;
    const TSummaryInfo* AggregationSummaryInfo(int sumID) const override;
    int AggregationCustomFunctionCount() const override;

private:
    struct TRanges {
        std::vector<int64_t> Range;
        std::vector<uint32_t> HierRange;
        int64_t Capacity = 1;
    };
    void DimensionStatesChanged(TGridInfoEvent event, uint32_t flags,
                                bool discardAggregates) override;
    std::vector<int> sortedActive(const std::vector<int>& rows, const std::vector<int>& cols) const;
    // Raises when the limits are exceeded.
    TRanges computeRanges(const std::vector<int>& active) const;
    void installRanges(const TRanges& ranges);
    void acceptLayout();
    void restoreAcceptedLayout();
    void clearState();
    void notifyListeners(uint32_t eventAndFlags);

    TCustomKorvane* FCube = nullptr;
    int FChangeCount = 0;
    std::vector<int> FRowDimIDs, FColDimIDs, FPageDimIDs;
    std::vector<int> FAcceptedRows, FAcceptedCols, FAcceptedPages;
    std::vector<int> FActiveDimIDs;
    std::vector<int> FActiveDimIndexes;
    int64_t FCubeCapacity = 0;
    // False until an active list was installed, and after DiscardActiveDims.
    bool FActiveValid = false;
    TDimensionStates FDimensionStates;
    TFunctionDefs FFunctionDefs;
    TPivotEventArgs FPivotEventArgs;
    std::vector<IGridInfoListener*> FLinkedControls;
};

} // namespace kv
