#pragma once
// The view model of one pivot grid over a cube: the bound cube, the dimension states, the row,
// column and page lists, the active dimensions with their ranges and limits, the summary
// settings and states (the aggregation), the layout (gridlayout.cpp), the sub-function cache,
// value sorting, colouring and comments (gridsummary.cpp), the export snapshot
// (gridexport.cpp), the pivot operations, named pivot states and grid-state files
// (gridoperations.cpp), and the change cycle with its listeners.
//
// The aggregation (SummaryStates) follows the grid: it takes a new active list whenever the
// grid installs one, new ranges after every change of members, groups, visibility or page
// selection, and drops everything when the fact table is refreshed (cube code 4).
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
//
// Layout (gridlayout.cpp): the label trees of the row and column areas, their caption nodes,
// the column sub-headers (summary / function / sub-function) and the grid geometry, rebuilt by
// the change cycle:
//   geNewGridLayout                                     refresh the visible layout
//   geToggleDimValue, geAggregateChanged, geRowsSort,
//   geColsSort, geSubLevelNodeChanged                   re-sort the labels, refresh
//   gePageChanged, geTotalAppearanceChanged             rebuild the label trees
//   geCellCommentChanged                                nothing
//   any other                                           active dimensions, label trees
// Label, caption and sub-level node objects die at the next rebuild: never keep them across a
// change. Expanded labels survive rebuilds through the remembered open-label trees, matched by
// the member's qualified-name hash.
//
// Data coordinates count rows and columns from the first data cell; grid cell (c, r) with
// c >= FixedCols and r >= FixedRows is data cell (c - FixedCols, r - FixedRows).

#include "engine/aggregation.h"
#include "engine/aggregationstates.h"
#include "engine/functiondefs.h"
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "view/cellcomments.h"
#include "view/coloredcells.h"
#include "view/dimensionstates.h"
#include "view/dimposition.h"
#include "view/gridexport.h"
#include "view/gridlabels.h"
#include "view/gridsummaryarray.h"
#include "view/pivotstates.h"
#include "view/valuesort.h"
#include "view/viewtypes.h"

#include <QByteArray>
#include <QIODevice>

#include <cstdint>
#include <functional>
#include <map>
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

// The grid geometry. Inactive: 1 x 1 with every other field 0.
struct TGridLayout {
    int ColCount = 1;
    int RowCount = 1;
    int DimsCol = 0;   // header columns taken by row labels
    int DimsRow = 0;   // header rows taken by column labels
    int OffsetCol = 0; // 1 when there are column labels but no row labels
    int OffsetRow = 0; // one header row per sub-level shown
    int FixedCols = 0;
    int FixedRows = 0;
};

// A cell key independent of the layout: for a data cell the summary's index in the settings,
// the function, the sub-function, then one entry per cube dimension (member or -1); for a
// label, (dimension ID, member or -1) pairs from the top-level ancestor down.
using IntegerString = std::vector<int32_t>;

class TGridInfo : public IKorvaneListener,
                  public IAggregationGrid,
                  private IDimensionStatesSink,
                  private ISummarySettingsOwner {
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

    // ---- Aggregation (never raises; false and Res = 0 for an empty cell or inactive grid) ----
    bool GetAggregate(const TSummaryState& sumState, const std::vector<int32_t>& sumIndex,
                      TFunction function, double& res) noexcept;
    // The plain aggregate of settings entry SumInfoID (TSummaryInfo::GetAggregate: the bound
    // state of a plain summary, the formula of a calculated one).
    bool GetSummaryAggregate(int sumInfoID, const std::vector<int32_t>& sumIndex,
                             TFunction function, double& res) noexcept;
    // Empty for every summary.
    bool IsIndexSparse(const std::vector<int32_t>& sumIndex) noexcept;
    bool IsIndexVisible(const std::vector<int32_t>& sumIndex) const noexcept;
    std::vector<int32_t> CreateSumIndex() const;

    // ---- Label trees (gridlayout.cpp) ----
    // Remembers the expanded labels, rebuilds the top level of each area, re-expands what was
    // remembered, re-sorts and refreshes the visible layout. Inactive: everything cleared.
    void BuildLabelTrees();
    // Into the next dimension of the area / into the member's children. False (nothing done)
    // for nil, a label without that button, or an expanded label. The visible layout is not
    // refreshed: callers run inside a change.
    bool ExpandValue(TLabelNode* node);
    bool ExpandHier(TLabelNode* node);
    // Frees the children of an expanded label with a button and gives it its buttons again.
    bool CollapseLabel(TLabelNode* node);
    // The number of child labels the label has, or would have expanded by hierarchy (Hier)
    // or into the next dimension; 0 for nil or a label without buttons. Nothing is notified.
    int CalcLabelNodeChildCount(TLabelNode* node, bool hier);
    // The area's dimensions up to the deepest one that has labels.
    void RebuildVisibleDimIDs();
    // Orders every sibling list by the members' display position (totals first with taFirst,
    // else last), then refreshes the visible layout.
    void ResortLabels();
    // Numbers the labels, rebuilds the visible lists, caption nodes, offsets and the
    // sub-level nodes.
    void RefreshVisibleLayout();
    void RebuildSubLevelNodes();
    // The cell rectangle R of every label, caption and sub-level node of the visible layout, in
    // grid cells (fixed ones included, bounds inclusive); a node that covers no cell gets
    // Right < Left. Run by RebuildSubLevelNodes, so R always matches the current trees.
    void RefreshNodeCellRects();

    const TLabelNodes& RowLabelNodes() const { return FRowLabelNodes; }
    const TLabelNodes& ColLabelNodes() const { return FColLabelNodes; }
    const TSubLevelNodes& ColSubLevelNodes() const { return FColSubLevelNodes; }
    const std::vector<TLabelNode*>& VisibleRowNodes() const { return FVisibleRowNodes; }
    const std::vector<TLabelNode*>& VisibleColNodes() const { return FVisibleColNodes; }
    const std::vector<TSubLevelNode*>& VisibleColSubLevelNodes() const {
        return FVisibleColSubLevelNodes;
    }
    const std::vector<int>& VisibleRowDimIDs() const { return FVisibleRowDimIDs; }
    const std::vector<int>& VisibleColDimIDs() const { return FVisibleColDimIDs; }
    const TCaptionNodes& RowCaptionNodes() const { return FRowCaptionNodes; }
    const TCaptionNodes& ColCaptionNodes() const { return FColCaptionNodes; }
    // The expanded labels remembered by the last rebuild of the label trees.
    const TOpenDimNodes& OpenRowNodes() const { return FOpenRowNodes; }
    const TOpenDimNodes& OpenColNodes() const { return FOpenColNodes; }
    // Replaces what the next BuildLabelTrees re-expands (a restored pivot state); the labels
    // shown now are not remembered over it. Nil leaves that area's list empty.
    void SetOpenDimNodes(const TOpenDimNodes* rows, const TOpenDimNodes* cols);
    // Picked by the grid summary array at every refresh of the visible layout.
    TFunction FunctionDisplayed() const { return FGridSummaryArray->FunctionDisplayed(); }
    TSubFunction SubFunctionDisplayed() const { return FGridSummaryArray->SubFunctionDisplayed(); }
    // Data columns per column label when every visible function has a visible sub-function.
    int GridColsOnValue() const { return FGridSummaryArray->GridColsOnValue(); }

    // ---- Sub-functions, value sorting, colouring (gridsummary.cpp) ----
    TGridSummaryArray& GridSummaryArray() { return *FGridSummaryArray; }
    static TSubFunctionCalculator GetStandardSubFunctionCalculator(TSubFunction subFun);
    // Called after the standard calculator of SubFun was chosen; may replace or clear it, or
    // supply one for a user sub-function.
    std::function<void(TGridInfo&, TSubFunction, TSubFunctionCalculator&)>
        OnGetSubFunctionCalculator;
    // The order of the columns of a summary's visible functions, and of a function's visible
    // sub-functions: enumeration order, unless the handler reorders the list it is given (it
    // must keep exactly the same items). Asked at every rebuild of the column sub-levels.
    std::function<void(const TSummaryInfo&, std::vector<TFunction>&)> OnOrderFunctions;
    std::function<void(const TSummaryInfo&, TFunction, std::vector<TSubFunction>&)>
        OnOrderSubFunctions;
    const TValueSortData& ValueSortData() const { return FValueSortData; }
    // The data column whose values order the rows, or -1 (no sort, or its column is not shown);
    // Type and Node are set only when found.
    int GetSortedColumn(TValueSortType& type) const;
    int GetSortedColumn(TValueSortType& type, TSubLevelNode*& node) const;
    // Stores the column and the sort type and ends a change with geRowsSort. By data column
    // (nothing outside the data columns), by sub-level node or column label (descending to the
    // lowest sub-level node through first children; nothing when there is none), or by
    // column label with summary, function and sub-function.
    void SetSortedColumn(int col, TValueSortType type);
    void SetSortedColumn(TSubLevelNode* node, TValueSortType type);
    void SetSortedColumn(const TLabelNode* colNode, TValueSortType type);
    void SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                         TSubFunction subFun, TValueSortType type);
    // The header click: the stored column cycles ascending, descending, none; any other
    // column starts ascending. Same forms.
    void SetSortedColumn(int col);
    void SetSortedColumn(TSubLevelNode* node);
    void SetSortedColumn(const TLabelNode* colNode);
    void SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                         TSubFunction subFun);
    // Replaces the value-sort data (a restored pivot state) without a change of its own.
    void AssignValueSortData(const TValueSortData& data) { FValueSortData.Assign(data); }
    // The cells related to data cell (Row, Col); nothing when inactive.
    void RebuildColoredCells(int row, int col);
    // nullptr when nothing is coloured.
    const TColoredCells* ColoredCells() const { return FColoredCells.get(); }
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value) { FColorSchema = value; }

    // ---- Comments ----
    TCellComments& CellComments() { return FCellComments; }
    const TCellComments& CellComments() const { return FCellComments; }
    // Empty outside the data area or for nil.
    QString GetDataCellComment(int row, int col);
    QString GetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                               TFunction fun, TSubFunction subFun);
    QString GetLabelNodeComment(const TLabelNode* node) const;
    // Each ends a change with geCellCommentChanged; nothing outside the data area or for nil.
    void SetDataCellComment(int row, int col, const QString& text);
    void SetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                            TFunction fun, TSubFunction subFun, const QString& text);
    void SetLabelNodeComment(const TLabelNode* node, const QString& text);

    // ---- Geometry ----
    const TGridLayout& CalculateGridLayout();
    const TGridLayout* GridLayout() const { return &FGridLayout; }
    int nVisibleDataRows() const;
    int nVisibleDataCols() const;
    int nOpenRowDims() const;
    int nOpenColDims() const;
    int nAllDataRows() const { return FRowMax; }
    int nAllDataCols() const { return FColMax; }
    int InternalGridColCount() const { return FGridLayout.ColCount; }

    // ---- Addressing (data coordinates) ----
    // nullptr outside the data rows or without row labels.
    TLabelNode* Row2LabelNode(int row) const;
    // The column's leaf label through its sub-level node; nullptr outside or without labels.
    TLabelNode* Col2LabelNode(int col) const;
    TSubLevelNode* Col2SubLevelNode(int col) const;
    // Exception kvWrongColumnValue outside the data columns.
    void Col2SumFun(int col, int& sumInfoID, TFunction& fun, TSubFunction& subFun) const;
    // The SumIndex of a data cell: a scratch array shared by these three, valid until the
    // next call. A row or column outside the data area addresses the total over that area.
    const std::vector<int32_t>& RowCol2SumIndex(int row, int col);
    const std::vector<int32_t>& RowCol2SumIndex(int row, int col, int& sumInfoID, TFunction& fun,
                                                TSubFunction& subFun);
    const std::vector<int32_t>& RowColNodes2SumIndex(const TLabelNode* rowNode,
                                                     const TLabelNode* colNode);
    // A new array in cube-dimension order.
    std::vector<int32_t> RowColNodes2GlobalSumIndex(const TLabelNode* rowNode,
                                                    const TLabelNode* colNode);
    // Walking to the root, the first label of each dimension sets that dimension's entry; a
    // total label leaves it to the nearest ancestor of the same dimension.
    void ScanFromLabelNode(const TLabelNode* node, std::vector<int32_t>& sumIndex) const;
    IntegerString DataCell2SmartCellID(const TLabelNode* rowNode, const TLabelNode* colNode,
                                       int sumInfoID, TFunction fun, TSubFunction subFun);
    // Empty outside the data area.
    IntegerString DataCell2SmartCellID(int row, int col);
    IntegerString LabelNode2SmartCellID(const TLabelNode* node) const;
    // Header column (dgRow) or header row (dgCol) -> dimension ID, -1 outside.
    int GridIndex2DimID(TDimGroup group, int index) const;
    // Position in an area list -> dimension ID; kNoDimID for dgNone or outside the list.
    int ActiveGroupCubeIndex2DimID(TDimGroup group, int index) const;
    // Dimension ID -> its SumIndex position, and back; -1 outside.
    int DimID2LocalIndex(int dimID) const;
    int LocalIndex2DimID(int localIndex) const;
    // The dimension's SumIndex position; -1 for nil, an inactive dimension, or none active.
    int AddressDimensionIndex(const TDimensionState* dimState) const;
    // By display name, then by field name.
    int AddressDimensionIndex(const QString& dimensionName) const;
    // Field and display names; empty outside the lists.
    QString GetDimensionName(int dimID) const;
    QString GetDimensionDisplayName(int dimID) const;
    QString GetSummaryName(int sumInfoID) const;
    QString GetSummaryDisplayName(int sumInfoID) const;
    // The member's caption; the total caption for -1; empty when out of range.
    QString GetDimensionMemberAsString(int dimID, int valueIndex) const;

    // ---- Values (false when inactive or outside the data area; never raise) ----
    bool GetDataAsDouble(int row, int col, double& res);
    bool GetDataAsDouble(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                         TFunction fun, TSubFunction subFun, double& res);
    bool GetDataAsDouble(const TLabelNode* rowNode, int col, double& res);

    // ---- Pivot operations (gridoperations.cpp) ----
    // Each raises its vetoable Before events and, when allowed, changes the view in one change
    // and raises its After events; a vetoed or void operation changes nothing and raises no
    // After event. A layout beyond the limits is refused with ECubeError (kvecTooMuchDimensions
    // / kvecTooLargeActiveCapacity) before anything changes: the cube stays active and the
    // areas as they were.
    //
    // MoveDim: BeforeMoveDim, BeforePivot (opMoveDim; both share the Allow flag, so BeforePivot
    // has the last word), the move, AfterMoveDim, AfterPivot. The dimension is inserted at
    // min(NewIndex, count) of the target area, then its old entry goes: within one area,
    // [A, B, C] with A moved to 2 gives [B, A, C]. Nothing (no events) when the dimension is
    // at NewIndex of the target already, for dgNone, an unknown dimension or an inactive grid.
    // The position form names the dimension by its index in DimGroup's list.
    void MoveDim(int dimID, TDimGroup newDimGroup, int newIndex);
    void MoveDim(TDimensionState* dimState, TDimGroup newDimGroup, int newIndex);
    void MoveDim(TDimGroup dimGroup, TDimGroup newDimGroup, int index, int newIndex);
    // The dimension at Source moved to Target (a drop of a dimension panel), as above.
    void MoveDim(const TDimSource& source, const TDimTarget& target);
    // Exchanges the two list entries and areas: BeforeSwapDims, BeforePivot (opSwapDims),
    // AfterSwapDims, AfterPivot. Nothing for one dimension twice or one not in an area list.
    void SwapDims(int dimID1, int dimID2);
    void SwapDims(TDimensionState* dimState1, TDimensionState* dimState2);
    void SwapDims(TDimGroup dimGroup1, TDimGroup dimGroup2, int index1, int index2);
    // DimID joining the active dimensions in place of OldDimID (-1: in addition): ECubeError
    // when the capacity would reach 2^63 or a 33rd dimension would become active.
    void CheckNewDimension(int oldDimID, int dimID) const;
    // ECubeError kvecTooMuchDimensions for more than 32 IDs.
    void CheckNewActiveDimensions(const std::vector<int>& dimIDs) const;
    // BeforePivot (opDrillDown / opDrillUp with the label, its member and qualified name),
    // the expansion by hierarchy (Hier) or into the next dimension / the collapse, a change
    // ended with geToggleDimValue | kGridEventKeepScroll, OnExpandDimValue, AfterPivot.
    // Nothing for nil, a total label, a label without that button, or one already expanded
    // (DrillDown) / not expanded (DrillUp). The label stays valid afterwards.
    void DrillDown(TLabelNode* node, bool hier);
    void DrillUp(TLabelNode* node);
    // Every label of a row or column dimension opened (by hierarchy where it has one, to the
    // full depth, else into the next dimension) / closed, each with its own vetoable
    // BeforePivot / AfterPivot pair, in one change ended with geAggregateChanged. By display
    // name in the name forms. Closing frees the labels under the closed ones.
    void ExpandAllNodes(TDimensionState* dimState);
    void ExpandAllNodes(const QString& dimensionName);
    void CollapseAllNodes(TDimensionState* dimState);
    void CollapseAllNodes(const QString& dimensionName);
    // Members from labels; a total label stands for its parent label (nothing at the top).
    // Visibility and groups change as the dimension state does (AfterPivot opFilter / opGroup
    // where it raises them); the labels are rebuilt, so none survives these calls.
    // The label's member and its descendants hidden.
    void HideThisMember(TLabelNode* node);
    // The members of the labels after it in its sibling list hidden.
    void HideMembersBelow(TLabelNode* node);
    // Exactly the member, its descendants and its ancestors visible.
    void HideMembersExceptThis(TLabelNode* node);
    // Every member visible; a name is tried as display name, then as field name.
    void ShowAllMembers(TDimensionState* dimState);
    void ShowAllMembers(const QString& dimensionName);
    void ShowAllMembers(TLabelNode* node);
    // The member into the group (by index in DimGroups or by caption; nothing when there is
    // no such group, or the label or an ancestor is a group).
    void MoveToGroup(TLabelNode* node, int groupIndex);
    void MoveToGroup(TLabelNode* node, const QString& groupCaption);
    // The members of the following labels not in a group moved into it; no pivot events.
    void GroupMembersBelow(TLabelNode* node, int groupIndex);
    void GroupMembersBelow(TLabelNode* node, const QString& groupCaption);

    // ---- Named pivot states (gridoperations.cpp) ----
    // Cleared when the cube becomes inactive or has no dimensions or summaries; replaced by a
    // loaded grid-state file that holds a list. Names compare without regard to case.
    TPivotStates& PivotStates() { return FPivotStates; }
    const TPivotStates& PivotStates() const { return FPivotStates; }
    // A new state of the current view, owned by the caller.
    std::unique_ptr<TPivotState> CreateCurrentPivotState(TMembersSaveMode mode) const;
    // Saves the view into the state of that name (added when absent), makes it current (in
    // its stored spelling), then OnSavePivotState.
    void SaveCurrentPivotState(const QString& stateName, TMembersSaveMode mode);
    // True when a state went (then OnDeletePivotState); the current name is cleared when it
    // is StateName.
    bool DeletePivotState(const QString& stateName);
    // Areas, dimension states, summary settings, expanded labels, value sort and comments in
    // one change ended with gePivotStateChange, then OnRestoreColumnWidths; nothing for null.
    // A refused layout raises ECubeError and leaves the view as it was.
    void RestorePivotState(const TPivotState* state, TMembersRestoreMode mode);
    // The named state restored and made current; false (nothing done) for an unknown name.
    bool RestorePivotState(const QString& stateName, TMembersRestoreMode mode);
    const QString& CurrentPivotStateName() const { return FCurrentPivotStateName; }
    // Empty: cleared. A known name: its state restored with rmRestoreHidden, then current.
    // An unknown name: nothing.
    void SetCurrentPivotStateName(const QString& stateName);
    // The state of the current name, or null.
    TPivotState* CurrentPivotState() const;
    // The grid-state file stream that OnInitPivotState handed over, loaded with its restore
    // mode (the control calls this when geInitPivotState arrives) and freed. False when none
    // was pending.
    bool LoadInitPivotState();

    // ---- Grid-state file (gridoperations.cpp; see gridstatefile.h for the format) ----
    // Content bits of TGridStreamContent. Content 0 writes nothing (no file is created). An
    // inactive grid raises Exception kvecCantSaveInactiveGrid; a cube block of an inactive
    // cube ECubeError kvCantSaveInactiveCube. Files go through QSaveFile (the file forms save
    // the fact table): a failed save leaves the old file whole.
    void SaveToStream(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                      const QByteArray& userData = {}) const;
    void SaveToFile(const QString& fileName, uint32_t streamContent,
                    const QByteArray& userData = {}) const;
    void SaveUncompressed(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                          const QByteArray& userData = {}) const;
    void SaveUncompressed(const QString& fileName, uint32_t streamContent,
                          const QByteArray& userData = {}) const;
    // Reads the whole stream into new objects first: a damaged one raises (EStreamError
    // kvInvalidStreamFormat / kvInvalidCompressionMethod, ...) and leaves the grid as it was.
    // Then the cube block, the state list, the definitions and last the current view
    // (restored with Mode). Without a cube block an inactive grid refuses states with
    // Exception kvCantRestoreInactiveGrid. UserData receives the host's bytes.
    void LoadFromStream(QIODevice& stream, QByteArray* userData, TMembersRestoreMode mode);
    void LoadFromFile(const QString& fileName, QByteArray* userData, TMembersRestoreMode mode);

    // ---- Export ----
    // A snapshot of the whole grid owned by the caller; nullptr when inactive. ECubeError
    // kvGridTooLarge when the grid has more cells than a snapshot can hold.
    std::unique_ptr<TGridExportStructure> BuildExportStructure();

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
    // Fired after the state was built for cube code 2 (the cube activated or just linked).
    // A handler that hands over a stream (Args.SetStream) has it loaded by LoadInitPivotState
    // once the grid event geInitPivotState, which the grid then ends a change with, arrives.
    std::function<void(TGridInfo&, TInitPivotStateArgs&)> OnInitPivotState;
    // Allow is shared with the BeforePivot that follows.
    std::function<void(TGridInfo&, int dimID, TDimGroup group, int index, bool& allowMove)>
        BeforeMoveDim;
    std::function<void(TGridInfo&, int dimID, TDimGroup group, int index)> AfterMoveDim;
    std::function<void(TGridInfo&, int dimID1, int dimID2, bool& allowSwap)> BeforeSwapDims;
    std::function<void(TGridInfo&, int dimID1, int dimID2)> AfterSwapDims;
    // After a drill down (true) or up (false) of member ValueIndex.
    std::function<void(TGridInfo&, int dimID, int valueIndex, bool expanded)> OnExpandDimValue;
    std::function<void(TGridInfo&, const QString& stateName)> OnSavePivotState;
    std::function<void(TGridInfo&, const QString& stateName)> OnDeletePivotState;
    // The cell grid's column widths, taken into a saved state and handed back on restore.
    std::function<void(const TGridInfo&, std::vector<int32_t>& widths)> OnSaveColumnWidths;
    std::function<void(TGridInfo&, const std::vector<int32_t>& widths)> OnRestoreColumnWidths;
    // Reused arguments of BeforePivot / AfterPivot.
    TPivotEventArgs& PivotEventArgs() { return FPivotEventArgs; }
    std::function<void(TGridInfo&, TPivotEventArgs&)> BeforePivot;
    std::function<void(TGridInfo&, TPivotEventArgs&)> AfterPivot;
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
    // gridoperations.cpp
    // The drill arguments of BeforePivot / AfterPivot: the label, its member and names.
    void fillDrillArgs(TPivotEventArgs& args, TLabelNode* node) const;
    // One label opened or closed as its own vetoable operation (BeforePivot, the expansion or
    // collapse when allowed, AfterPivot when it did anything), inside the caller's change.
    bool drillOne(TLabelNode* node, TPivotOperation op, bool hier);
    void expandAllIn(TLabelNodes& list, int dimID);
    void collapseAllIn(TLabelNodes& list, int dimID);
    void initPivotState();
    // The aggregation follows the active dimensions and ranges just installed.
    // Quiet: a refusal of the engine is not raised (the grid raises its own).
    void discardAggregates(bool activeListChanged, bool quiet = false);
    void bindSummaryStates();
    void SummarySettingsChanged(bool sumCountChanged) override;
    bool SummaryAggregate(const TSummaryInfo& info, const std::vector<int32_t>& sumIndex,
                          TFunction function, double& res) override;
    QString SummaryFunctionDisplayName(int function) const override;
    void dropPlainEntries(const std::function<bool(const TSummaryInfo&)>& drop);

    // gridlayout.cpp
    void clearLabelTrees();
    TLabelNodes& areaLabels(TDimGroup area);
    const std::vector<int>& areaDims(const TLabelNode* node) const;
    int nextDimOf(const TLabelNode& node) const;
    bool passesLabelTest(const std::vector<int32_t>& sumIndex);
    void addLabels(TLabelNode* parent, TLabelNodes* top, int dimID, int level,
                   const std::vector<int32_t>& members, std::vector<int32_t>& sumIndex);
    void updateButtons(TLabelNode& node);
    void buildTopLabels(TDimGroup area);
    void reExpand(const std::vector<TOpenDimNode>& remembered, TLabelNodes& list);
    void buildLinesForExpansion(const TLabelNode& node, const std::vector<int32_t>& sumIndex,
                                int nextDimID);
    // Children lists first; Positions caches each dimension's display position per member.
    void sortLabelList(TLabelNodes& list,
                       std::map<const TDimensionState*, std::vector<int>>& positions);
    void buildSubLevelNodes();
    void rebuildVisibleNodes(TLabelNodes& top, std::vector<TLabelNode*>& visible);
    void rebuildCaptionNodes(TDimGroup area);
    std::vector<TFunction> visibleFunctions(const TSummaryInfo& info) const;
    std::vector<TSubFunction> visibleSubFunctions(const TSummaryInfo& info, TFunction fun) const;
    void addSubLevelNodes(TLabelNode* label);
    QString subLevelText(const TSubLevelNode& node) const;
    // gridsummary.cpp: the grid as its summary array sees it.
    class TSummaryHost : public IGridSummaryHost {
    public:
        explicit TSummaryHost(TGridInfo& grid) : FGrid(grid) {}
        const TSummarySettings& SummarySettings() const override;
        const TSubFunctionDefs& SubFunctionDefs() const override;
        TSubLevelNodeType LowestSubLevelNode() const override;
        const TLabelNodes* RowLabelNodes() const override;
        const TLabelNodes* ColLabelNodes() const override;
        const std::vector<TSubLevelNode*>& VisibleColSubLevelNodes() const override;
        bool GetPlainAggregate(const TLabelNode* row, const TLabelNode* col, int sumInfoID,
                               TFunction fun, double& res) const override;
        std::vector<int32_t> CellSumIndex(const TLabelNode* row,
                                          const TLabelNode* col) const override;
        void GetSubFunctionCalculator(TSubFunction subFun,
                                      TSubFunctionCalculator& calculator) override;
        TTotalAppearance TotalAppearance(int dimID) const override;
        int DatabaseRank(const TLabelNode& node) const override;

    private:
        TGridInfo& FGrid;
    };
    void storeSortedColumn(const TSortedColumn& column, TValueSortType type);
    void toggleSortedColumn(const TSortedColumn& column);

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
    TPivotEventArgs FPivotEventArgs;
    std::vector<IGridInfoListener*> FLinkedControls;

    TGridLayout FGridLayout;
    int FRowMax = 1;
    int FColMax = 1;
    std::vector<TLabelNode*> FVisibleRowNodes;
    std::vector<TLabelNode*> FVisibleColNodes;
    std::vector<TSubLevelNode*> FVisibleColSubLevelNodes;
    TLabelNodes FRowLabelNodes;
    TLabelNodes FColLabelNodes;
    TSubLevelNodes FColSubLevelNodes;
    TCaptionNodes FRowCaptionNodes;
    TCaptionNodes FColCaptionNodes;
    std::vector<int> FVisibleRowDimIDs;
    std::vector<int> FVisibleColDimIDs;
    TOpenDimNodes FOpenRowNodes;
    TOpenDimNodes FOpenColNodes;
    bool FWordWrap = false;
    TSubLevelNodeType FLowestSubLevelNode = ltSubFunction;
    int FDatasetStringSize = 200;
    bool FFormatNulls = false;
    bool FShowAbsentTuples = false;
    bool FDimensionEditorFilterOn = false;
    int FInnerExpandColapse = 0;
    // The label trees stand for the current state (not cleared since the last build).
    bool FLabelsBuilt = false;
    std::vector<int32_t> FScratchSumIndex;
    std::unique_ptr<TSummaryHost> FSummaryHost;
    std::unique_ptr<TGridSummaryArray> FGridSummaryArray;
    TValueSortData FValueSortData;
    std::unique_ptr<TColoredCells> FColoredCells;
    TkvcColorSchema FColorSchema = kvcHighestIsHot;
    TCellComments FCellComments;
    TPivotStates FPivotStates;
    QString FCurrentPivotStateName;
    std::unique_ptr<TInitPivotStateArgs> FInitPivotStateArgs;
};

} // namespace kv
