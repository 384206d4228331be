#pragma once
// The core of a grid's view model (TGridInfo, view/pivotinfo.h, is the class to use): the bound
// cube, the dimension states, the row, column and page lists, the active dimensions with their
// ranges and limits, the summary settings and states, the display properties, and the change
// cycle with its listeners. The parts above it (layout, summaries, operations) and the front
// derive from it in that order; the core tells them through the hooks at the end of the class
// what a change, a new state or a cleared one means for what they hold.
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
// propagates. Operations open their changes as scopes (TChangeScope, view/changescope.h), which
// also settle a change left by an exception, and raise their vetoable Before / After events
// through RunPivotOperation.

#include "engine/aggregation.h"
#include "engine/functiondefs.h"
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "engine/summarystates.h"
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
// ActiveGroupCubeIndex2DimID of dgNone or of an index outside the area.
inline constexpr int kNoDimID = -9999;

class TGridInfoCore : public IKorvaneListener,
                      public IAggregationGrid,
                      private IDimensionStatesSink,
                      private ISummarySettingsOwner {
public:
    ~TGridInfoCore() override;
    TGridInfoCore(const TGridInfoCore&) = delete;
    TGridInfoCore& operator=(const TGridInfoCore&) = delete;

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
    const TFunctionDefs& FunctionDefs() const { return FFunctionDefs; }
    // A user function named DisplayName (stCustom1 ...); Exception kvOverCalcFunctions when
    // 16 definitions exist. Formulas naming functions are parsed again.
    TFunction DefineCustomFunction(const QString& displayName);
    TSubFunctionDefs& SubFunctionDefs() { return FSubFunctionDefs; }
    const TSubFunctionDefs& SubFunctionDefs() const { return FSubFunctionDefs; }
    // Display settings of the summaries; entries pair with the summary states by field name.
    // Changes reach the grid through the collection's Changed: a changed count rebinds the
    // states, then the change ends with geAggregateChanged.
    TSummarySettings& SummarySettings() { return FSummarySettings; }
    const TSummarySettings& SummarySettings() const { return FSummarySettings; }
    // The aggregation of this grid (one state per cube summary while active).
    TSummaryStates& SummaryStates() { return *FSummaryStates; }
    const TSummaryStates& SummaryStates() const { return *FSummaryStates; }
    // Creates one dimension state per cube dimension and splits them into the areas by their
    // default area, each area ordered by dimension-map index; one summary state per cube
    // summary, each bound to the settings entry of its field name (a new entry with the
    // defaults when none exists; entries that are neither calculated nor bound are dropped);
    // then the active dimensions. Inactive cube: clears everything and unbinds the settings.
    // A default layout beyond the limits leaves every dimension in the page area and raises
    // the limit's ECubeError.
    void BuildState();
    // Code 3: the settings follow the cube's summaries (field name, display name, default
    // format, map index, position); calculated entries stay, after the plain ones.
    void ResetSummarySettings();
    // Codes 1 and 2: entries of the cube's summaries take its display name and map index;
    // missing ones are added with the defaults, plain entries the cube lacks are dropped.
    void RefreshSummarySettings();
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

    // ---- Properties ----
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value) { FWordWrap = value; }
    TSubLevelNodeType LowestSubLevelNode() const { return FLowestSubLevelNode; }
    // A new value ends a change with geSubLevelNodeChanged.
    void SetLowestSubLevelNode(TSubLevelNodeType value);
    bool FormatNulls() const { return FFormatNulls; }
    void SetFormatNulls(bool value) { FFormatNulls = value; }
    // Labels of empty cells are shown too (only hidden members and empty groups are left
    // out); a new value rebuilds the labels (geSourceChange).
    bool ShowAbsentTuples() const { return FShowAbsentTuples; }
    void SetShowAbsentTuples(bool value);
    int DatasetStringSize() const { return FDatasetStringSize; }
    void SetDatasetStringSize(int value) { FDatasetStringSize = value; }
    bool DimensionEditorFilterOn() const { return FDimensionEditorFilterOn; }
    void SetDimensionEditorFilterOn(bool value) { FDimensionEditorFilterOn = value; }

    // ---- Change cycle ----
    // The outermost BeginChange tells OnBusyChanged (true); the outermost EndChange, or a
    // failure inside a change, tells it false once the actions ran.
    void BeginChange();
    void EndChange(TGridInfoEvent event, uint32_t flags = 0);
    int ChangeCount() const { return FChangeCount; }
    // Not owned; a listener removes itself before it dies. Adding tells it at once (0).
    void AddLinkedControl(IGridInfoListener* listener);
    void RemoveLinkedControl(IGridInfoListener* listener);

    // ---- Events ----
    // Busy while the outermost change runs: a GUI shows the wait cursor.
    std::function<void(TGridInfo&, bool)> OnBusyChanged;
    // Order of two members of a dsCustom dimension.
    std::function<int(TDimensionState&, int, int)> OnCompareDimensionMembers;
    // The aggregation results were dropped (active dimensions, ranges, visibility or page
    // selection changed); told after SummaryStates followed.
    std::function<void(TGridInfo&)> OnDiscardAggregates;

    // ---- IAggregationGrid ----
    const TFactTable* AggregationFactTable() const override;
    IAggregationDimension* AggregationDimension(int dimID) override;
    std::vector<int> AggregationAreaDimIDs(TDimGroup area) const override;
    const TSummaryInfo* AggregationSummaryInfo(int sumID) const override;
    int AggregationCustomFunctionCount() const override;

protected:
    // Front: the TGridInfo this core is part of (its dimension states point to it).
    explicit TGridInfoCore(TGridInfo* front);
    // The grid as its events and listeners name it (defined in view/pivotinfo.h).
    TGridInfo& Front();
    const TGridInfo& Front() const;

    // What the parts above the core do at the points of the cycle below; every part that
    // holds something for a hook runs the earlier part's hook too.
    // The outermost EndChange: the view follows Event.
    virtual void ApplyChange(TGridInfoEvent event) = 0;
    // After a failure there: no label is left over a layout that is not in force.
    virtual void RecoverFromFailedChange() = 0;
    // The state is about to go (a new cube, a rebuilt state): what points into it goes first.
    virtual void StateClearing() = 0;
    // The cube became inactive or has no dimensions or summaries: what names its dimensions
    // and summaries goes with it.
    virtual void CubeContentDropped() = 0;
    // The cube became active and the state was built for it.
    virtual void CubeActivated() = 0;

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
    // The count back to 0 after a failure inside a change, and the busy state ended.
    void resetChangeCount();
    void endBusy();
    // A failure inside a change closes that change only: the count back to CountBefore, and
    // the busy state ended when that is 0 (TChangeScope's ofAbandon).
    friend class TChangeScope;
    void abandonChange(int countBefore);
    // The aggregation follows the active dimensions and ranges just installed.
    // Quiet: a refusal of the engine is not raised (the grid raises its own).
    void discardAggregates(bool activeListChanged, bool quiet = false);
    void bindSummaryStates();
    void SummarySettingsChanged(bool sumCountChanged) override;
    QString SummaryFunctionDisplayName(int function) const override;
    void dropPlainEntries(const std::function<bool(const TSummaryInfo&)>& drop);

protected:
    TCustomKorvane* FCube = nullptr;
    int FChangeCount = 0;
    bool FBusy = false;
    std::vector<int> FRowDimIDs, FColDimIDs, FPageDimIDs;
    std::vector<int> FAcceptedRows, FAcceptedCols, FAcceptedPages;
    std::vector<int> FActiveDimIDs;
    std::vector<int> FActiveDimIndexes;
    int64_t FCubeCapacity = 0;
    // False until an active list was installed, and after DiscardActiveDims.
    bool FActiveValid = false;
    TDimensionStates FDimensionStates;
    TFunctionDefs FFunctionDefs;
    TSubFunctionDefs FSubFunctionDefs;
    TSummarySettings FSummarySettings;
    std::unique_ptr<TSummaryStates> FSummaryStates;
    // Set while the grid itself edits the settings: their notices are not changes of the view.
    int FSettingsLock = 0;
    std::vector<IGridInfoListener*> FLinkedControls;

    bool FWordWrap = false;
    TSubLevelNodeType FLowestSubLevelNode = ltSubFunction;
    int FDatasetStringSize = 200;
    bool FFormatNulls = false;
    bool FShowAbsentTuples = false;
    bool FDimensionEditorFilterOn = false;
};

} // namespace kv
