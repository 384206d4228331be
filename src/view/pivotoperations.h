#pragma once
// The operations part of TGridInfo (view/pivotinfo.h is the class to use): the pivot operations
// with their vetoable events, the named pivot states and the grid-state files.

#include "view/dimposition.h"
#include "view/pivotstates.h"
#include "view/pivotsummaries.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TGridInfoOperations : public TGridInfoSummaries {
public:
    // ---- Pivot operations ----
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

    // ---- Named pivot states ----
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

    // ---- Grid-state file (see gridstatefile.h for the format) ----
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

    // ---- Events ----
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

protected:
    explicit TGridInfoOperations(TGridInfo* front) : TGridInfoSummaries(front) {}

    // Saved views name the cube's dimensions and summaries: they go with it.
    void CubeContentDropped() override;
    // OnInitPivotState is asked for a state to load.
    void CubeActivated() override;

    // The drill arguments of BeforePivot / AfterPivot: the label, its member and names.
    void fillDrillArgs(TPivotEventArgs& args, TLabelNode* node) const;
    // One label opened or closed as its own vetoable operation (BeforePivot, the expansion or
    // collapse when allowed, AfterPivot when it did anything), inside the caller's change.
    bool drillOne(TLabelNode* node, TPivotOperation op, bool hier);
    void expandAllIn(TLabelNodes& list, int dimID);
    void collapseAllIn(TLabelNodes& list, int dimID);
    void initPivotState();

    TPivotEventArgs FPivotEventArgs;
    TPivotStates FPivotStates;
    QString FCurrentPivotStateName;
    std::unique_ptr<TInitPivotStateArgs> FInitPivotStateArgs;
};

} // namespace kv
