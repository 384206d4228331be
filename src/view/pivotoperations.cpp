// The pivot operations of TGridInfo: moving and swapping dimensions, drilling labels, opening
// or closing a whole dimension, hiding, showing and grouping members from labels; the named
// pivot states and the grid-state file on the grid.

#include "view/pivotoperations.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "view/changescope.h"
#include "view/dimensionstate.h"
#include "view/gridstatefile.h"
#include "view/pivotinfo.h"

#include <algorithm>
#include <utility>

namespace kv {

namespace {

std::vector<int>* areaList(TDimGroup group, std::vector<int>& rows, std::vector<int>& cols,
                           std::vector<int>& pages) {
    switch (group) {
    case dgRow:
        return &rows;
    case dgCol:
        return &cols;
    case dgPage:
        return &pages;
    default:
        return nullptr;
    }
}

int indexIn(const std::vector<int>& list, int id) {
    const auto it = std::find(list.begin(), list.end(), id);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// A total label stands for the label it totals.
TLabelNode* memberLabel(TLabelNode* node) {
    if (node && node->IsSubTotal())
        node = node->Parent();
    return node && !node->IsSubTotal() && node->DimState() ? node : nullptr;
}

// The member labels after Node in its sibling list.
std::vector<TLabelNode*> followingLabels(TLabelNode* node) {
    std::vector<TLabelNode*> out;
    const TLabelNodes* list = node->LabelNodes();
    if (!list)
        return out;
    bool after = false;
    for (int i = 0; i < list->Count(); ++i) {
        TLabelNode* n = (*list)[i];
        if (after && !n->IsSubTotal())
            out.push_back(n);
        after = after || n == node;
    }
    return out;
}

// A group is visible exactly when one of its members is, as any parent, but moving members
// leaves the old and the new group's flags as they were: a visible member moved into a group
// that was hidden (an empty one hidden with the rest, say) would vanish from the view. The
// flags are settled from the members, and a change registered when one moved.
void settleGroupVisibility(TDimensionState& state) {
    std::vector<bool> before;
    for (int m = 0; m < state.MemberCount(); ++m)
        before.push_back(state.GetVisible(m));
    state.DimMembers().UpdateVisibility();
    for (int m = 0; m < state.MemberCount(); ++m)
        if (state.GetVisible(m) != before[static_cast<size_t>(m)]) {
            state.RegisterChange(state.DimGroup() == dgPage ? dcPageVisibility : dcVisibility);
            return;
        }
}

} // namespace

// ---- What the cube's changes mean for the operations ----

void TGridInfoOperations::CubeContentDropped() {
    TGridInfoSummaries::CubeContentDropped();
    FPivotStates.Clear();
    FCurrentPivotStateName.clear();
}

void TGridInfoOperations::CubeActivated() {
    if (OnInitPivotState)
        initPivotState();
}

// ---- Activation checks ----

void TGridInfoOperations::CheckNewDimension(int oldDimID, int dimID) const {
    const TDimensionState* added = FDimensionStates.FindDimID(dimID);
    if (!added)
        return;
    if (oldDimID < 0 && static_cast<int>(FActiveDimIDs.size()) >= kMaxActiveDimensions)
        throw ECubeError(GetMessageText(kvecTooMuchDimensions));
    int64_t capacity = std::max<int64_t>(1, FCubeCapacity);
    if (const TDimensionState* old = FDimensionStates.FindDimID(oldDimID))
        capacity /= static_cast<int64_t>(old->MemberCount()) + 1;
    if (__builtin_mul_overflow(capacity, static_cast<int64_t>(added->MemberCount()) + 1,
                               &capacity) ||
        capacity < 0)
        throw ECubeError(GetMessageText(kvecTooLargeActiveCapacity));
}

void TGridInfoOperations::CheckNewActiveDimensions(const std::vector<int>& dimIDs) const {
    if (dimIDs.size() > static_cast<size_t>(kMaxActiveDimensions))
        throw ECubeError(GetMessageText(kvecTooMuchDimensions));
}

// ---- Moving and swapping ----

void TGridInfoOperations::MoveDim(int dimID, TDimGroup newDimGroup, int newIndex) {
    MoveDim(FDimensionStates.FindDimID(dimID), newDimGroup, newIndex);
}

void TGridInfoOperations::MoveDim(TDimGroup dimGroup, TDimGroup newDimGroup, int index,
                                  int newIndex) {
    const int dimID = ActiveGroupCubeIndex2DimID(dimGroup, index);
    if (dimID != kNoDimID)
        MoveDim(dimID, newDimGroup, newIndex);
}

void TGridInfoOperations::MoveDim(TDimensionState* dimState, TDimGroup newDimGroup, int newIndex) {
    if (!Active() || !dimState || FDimensionStates.FindDimID(dimState->DimID()) != dimState)
        return;
    const int dimID = dimState->DimID();
    std::vector<int> rows, cols, pages;
    // The new lists, or false when the move changes nothing. Planned again after the Before
    // events, whose handlers may have changed the areas.
    auto plan = [&]() {
        rows = FRowDimIDs;
        cols = FColDimIDs;
        pages = FPageDimIDs;
        std::vector<int>* target = areaList(newDimGroup, rows, cols, pages);
        if (!target)
            return false; // dgNone is no area a dimension can be moved to
        const int at = std::clamp(newIndex, 0, static_cast<int>(target->size()));
        if (at < static_cast<int>(target->size()) && (*target)[static_cast<size_t>(at)] == dimID)
            return false;
        std::vector<int>* source = areaList(dimState->DimGroup(), rows, cols, pages);
        const int old = source ? indexIn(*source, dimID) : -1;
        // Insert first, then remove the old entry: within one area [A, B, C] with A moved to
        // 2 gives [B, A, C].
        target->insert(target->begin() + at, dimID);
        if (old >= 0) {
            const int stale = (source == target && old >= at) ? old + 1 : old;
            source->erase(source->begin() + stale);
        }
        return true;
    };
    if (!plan())
        return;

    RunPivotOperation(
        Front(), opMoveDim,
        [&](TPivotEventArgs& args) {
            args.FDimState = dimState;
            args.FNewDimGroup = newDimGroup;
            args.FNewDimIndex = newIndex;
        },
        [&](bool& allow) {
            if (BeforeMoveDim)
                BeforeMoveDim(Front(), dimID, newDimGroup, newIndex, allow);
        },
        [&] {
            if (!plan())
                return false;
            // Refused before anything changes: the cube stays active and the areas as they
            // are. Only a dimension that leaves the page area joins the active ones;
            // reordering the page area changes neither the count nor the capacity.
            if ((dimState->DimGroup() == dgPage || dimState->DimGroup() == dgNone) &&
                newDimGroup != dgPage)
                CheckNewDimension(-1, dimID);
            CheckActiveLayout(rows, cols);
            SetAreas(std::move(rows), std::move(cols), std::move(pages));
            return true;
        },
        [&] {
            if (AfterMoveDim)
                AfterMoveDim(Front(), dimID, newDimGroup, newIndex);
        });
}

void TGridInfoOperations::SwapDims(int dimID1, int dimID2) {
    SwapDims(FDimensionStates.FindDimID(dimID1), FDimensionStates.FindDimID(dimID2));
}

void TGridInfoOperations::SwapDims(TDimGroup dimGroup1, TDimGroup dimGroup2, int index1,
                                   int index2) {
    const int id1 = ActiveGroupCubeIndex2DimID(dimGroup1, index1);
    const int id2 = ActiveGroupCubeIndex2DimID(dimGroup2, index2);
    if (id1 != kNoDimID && id2 != kNoDimID)
        SwapDims(id1, id2);
}

void TGridInfoOperations::SwapDims(TDimensionState* dimState1, TDimensionState* dimState2) {
    if (!Active() || !dimState1 || !dimState2 || dimState1 == dimState2)
        return;
    const int id1 = dimState1->DimID(), id2 = dimState2->DimID();
    std::vector<int> rows, cols, pages;
    TDimGroup group1 = dgNone, group2 = dgNone;
    // As for a move: planned before and again after the Before events.
    auto plan = [&]() {
        rows = FRowDimIDs;
        cols = FColDimIDs;
        pages = FPageDimIDs;
        group1 = dimState1->DimGroup();
        group2 = dimState2->DimGroup();
        std::vector<int>* list1 = areaList(group1, rows, cols, pages);
        std::vector<int>* list2 = areaList(group2, rows, cols, pages);
        const int at1 = list1 ? indexIn(*list1, id1) : -1;
        const int at2 = list2 ? indexIn(*list2, id2) : -1;
        if (at1 < 0 || at2 < 0 || (list1 == list2 && at1 == at2))
            return false;
        std::swap((*list1)[static_cast<size_t>(at1)], (*list2)[static_cast<size_t>(at2)]);
        return true;
    };
    if (!plan())
        return;

    RunPivotOperation(
        Front(), opSwapDims,
        [&](TPivotEventArgs& args) {
            args.FDimState = dimState1;
            args.FDimState2 = dimState2;
        },
        [&](bool& allow) {
            if (BeforeSwapDims)
                BeforeSwapDims(Front(), id1, id2, allow);
        },
        [&] {
            if (!plan())
                return false;
            if (group1 == dgPage && group2 != dgPage)
                CheckNewDimension(id2, id1);
            if (group2 == dgPage && group1 != dgPage)
                CheckNewDimension(id1, id2);
            CheckActiveLayout(rows, cols);
            SetAreas(std::move(rows), std::move(cols), std::move(pages));
            return true;
        },
        [&] {
            if (AfterSwapDims)
                AfterSwapDims(Front(), id1, id2);
        });
}

// ---- Drilling ----

void TGridInfoOperations::fillDrillArgs(TPivotEventArgs& args, TLabelNode* node) const {
    args.FLabelNode = node;
    args.FMemberIndex = node->Value();
    // Built for the handlers only: a qualified name is as long as its member is deep, and
    // opening a whole hierarchy drills every label of it.
    if (BeforePivot || AfterPivot)
        args.FMemberName = node->QualifiedName();
    args.FDimState = node->DimState();
}

bool TGridInfoOperations::drillOne(TLabelNode* node, TPivotOperation op, bool hier) {
    return RunPivotOperation(
        Front(), op, [this, node](TPivotEventArgs& args) { fillDrillArgs(args, node); }, {},
        [&] {
            if (op == opDrillUp)
                return CollapseLabel(node);
            return hier ? ExpandHier(node) : ExpandValue(node);
        });
}

void TGridInfoOperations::DrillDown(TLabelNode* node, bool hier) {
    if (!Active() || !node || node->IsSubTotal() || node->Expanded() ||
        !(hier ? node->HierButton() : node->ValueButton()))
        return;
    const int dimID = node->DimID();
    const int value = node->Value();
    // The label outlives a re-sort; only a rebuild of the trees frees it.
    RunPivotOperation(
        Front(), opDrillDown, [this, node](TPivotEventArgs& args) { fillDrillArgs(args, node); },
        {},
        [&] {
            {
                TChangeScope change(Front(), geToggleDimValue, kGridEventKeepScroll);
                if (hier)
                    ExpandHier(node);
                else
                    ExpandValue(node);
                RebuildVisibleDimIDs();
            }
            if (OnExpandDimValue)
                OnExpandDimValue(Front(), dimID, value, true);
            return true;
        });
}

void TGridInfoOperations::DrillUp(TLabelNode* node) {
    if (!Active() || !node || !node->Expanded() || !node->Expandable())
        return;
    const int dimID = node->DimID();
    const int value = node->Value();
    RunPivotOperation(
        Front(), opDrillUp, [this, node](TPivotEventArgs& args) { fillDrillArgs(args, node); }, {},
        [&] {
            {
                TChangeScope change(Front(), geToggleDimValue, kGridEventKeepScroll);
                CollapseLabel(node);
                RebuildVisibleDimIDs();
            }
            if (OnExpandDimValue)
                OnExpandDimValue(Front(), dimID, value, false);
            return true;
        });
}

void TGridInfoOperations::expandAllIn(TLabelNodes& list, int dimID) {
    // Depth-first without recursion (a hierarchy nests labels as deep as its parent chains):
    // a label is opened when visited, and the children it then has are walked before its
    // next sibling.
    std::vector<std::pair<TLabelNodes*, int>> stack{{&list, 0}};
    while (!stack.empty()) {
        auto& [current, pos] = stack.back();
        if (pos >= current->Count()) {
            stack.pop_back();
            continue;
        }
        TLabelNode* node = (*current)[pos++];
        if (node->DimID() == dimID && !node->IsSubTotal() && !node->Expanded()) {
            const bool hier = node->HierButton() != nullptr;
            if (hier || node->ValueButton())
                drillOne(node, opDrillDown, hier);
        }
        // Hierarchies open to their full depth: the new children are walked too.
        if (node->ChildNodes())
            stack.push_back({node->ChildNodes(), 0});
    }
}

void TGridInfoOperations::collapseAllIn(TLabelNodes& list, int dimID) {
    // Last label first; labels of other dimensions are looked into, without recursion.
    std::vector<std::pair<TLabelNodes*, int>> stack{{&list, list.Count() - 1}};
    while (!stack.empty()) {
        auto& [current, pos] = stack.back();
        if (pos < 0 || pos >= current->Count()) {
            stack.pop_back();
            continue;
        }
        TLabelNode* node = (*current)[pos--];
        if (node->DimID() == dimID) {
            if (node->Expanded() && node->Expandable())
                drillOne(node, opDrillUp, false);
        } else if (node->ChildNodes()) {
            stack.push_back({node->ChildNodes(), node->ChildNodes()->Count() - 1});
        }
    }
}

void TGridInfoOperations::ExpandAllNodes(TDimensionState* dimState) {
    if (!Active() || !dimState)
        return;
    const TDimGroup group = dimState->DimGroup();
    if (group != dgRow && group != dgCol)
        return;
    const std::vector<int>& dims = AreaDimIDs(group);
    if (dims.empty() || (dims.back() == dimState->DimID() && dimState->LevelsCount() <= 1))
        return; // nothing to open: no hierarchy and no dimension after it
    TChangeScope change(Front(), geAggregateChanged);
    expandAllIn(areaLabels(group), dimState->DimID());
    RebuildVisibleDimIDs();
}

void TGridInfoOperations::ExpandAllNodes(const QString& dimensionName) {
    ExpandAllNodes(FDimensionStates.FindDisplayName(dimensionName));
}

void TGridInfoOperations::CollapseAllNodes(TDimensionState* dimState) {
    if (!Active() || !dimState)
        return;
    const TDimGroup group = dimState->DimGroup();
    if (group != dgRow && group != dgCol)
        return;
    TChangeScope change(Front(), geAggregateChanged);
    collapseAllIn(areaLabels(group), dimState->DimID());
    RebuildVisibleDimIDs();
}

void TGridInfoOperations::CollapseAllNodes(const QString& dimensionName) {
    CollapseAllNodes(FDimensionStates.FindDisplayName(dimensionName));
}

// ---- Members from labels ----
// The visibility and group changes below end in a rebuild of the label trees, which frees the
// labels: everything needed from them is taken first.

void TGridInfoOperations::HideThisMember(TLabelNode* node) {
    node = memberLabel(node);
    if (!node)
        return;
    TDimensionState* state = node->DimState();
    const int value = node->Value();
    FDimensionStates.BeginUpdate();
    try {
        state->SetVisible(value, false);
    } catch (...) {
        FDimensionStates.EndUpdate();
        throw;
    }
    FDimensionStates.EndUpdate();
}

void TGridInfoOperations::HideMembersBelow(TLabelNode* node) {
    node = memberLabel(node);
    if (!node)
        return;
    TDimensionState* state = node->DimState();
    std::vector<int> values;
    for (const TLabelNode* n : followingLabels(node))
        values.push_back(n->Value());
    FDimensionStates.BeginUpdate();
    try {
        for (int v : values)
            state->SetVisible(v, false);
    } catch (...) {
        FDimensionStates.EndUpdate();
        throw;
    }
    FDimensionStates.EndUpdate();
}

void TGridInfoOperations::HideMembersExceptThis(TLabelNode* node) {
    node = memberLabel(node);
    if (!node)
        return;
    TDimensionState* state = node->DimState();
    TDimMember* keep = state->Member(node->Value());
    if (!keep)
        return;
    FDimensionStates.BeginUpdate();
    // Everything hidden, then the member and its descendants shown; its ancestors follow, as
    // a member with children is visible exactly when one of them is.
    TDimMembers& top = state->DimMembers();
    for (int i = 0; i < top.Count(); ++i)
        top[i].SetRecursiveVisible(false);
    keep->SetRecursiveVisible(true);
    state->RegisterChange(state->DimGroup() == dgPage ? dcPageVisibility : dcVisibility);
    FDimensionStates.EndUpdate();
}

void TGridInfoOperations::ShowAllMembers(TDimensionState* dimState) {
    if (!dimState)
        return;
    TDimMembers& top = dimState->DimMembers();
    for (int i = 0; i < top.Count(); ++i)
        top[i].SetRecursiveVisible(true);
    dimState->RegisterChange(dimState->DimGroup() == dgPage ? dcPageVisibility : dcVisibility);
}

void TGridInfoOperations::ShowAllMembers(const QString& dimensionName) {
    TDimensionState* state = FDimensionStates.FindDisplayName(dimensionName);
    ShowAllMembers(state ? state : FDimensionStates.FindFieldName(dimensionName));
}

void TGridInfoOperations::ShowAllMembers(TLabelNode* node) {
    node = memberLabel(node);
    if (node)
        ShowAllMembers(node->DimState());
}

void TGridInfoOperations::MoveToGroup(TLabelNode* node, int groupIndex) {
    node = memberLabel(node);
    if (!node || node->BelongsToGroup())
        return;
    TDimensionState* state = node->DimState();
    state->MoveToGroup(node->Value(), groupIndex);
    settleGroupVisibility(*state);
}

void TGridInfoOperations::MoveToGroup(TLabelNode* node, const QString& groupCaption) {
    node = memberLabel(node);
    if (node)
        MoveToGroup(node, node->DimState()->FindGroup(groupCaption));
}

void TGridInfoOperations::GroupMembersBelow(TLabelNode* node, int groupIndex) {
    node = memberLabel(node);
    if (!node)
        return;
    TDimensionState* state = node->DimState();
    const std::vector<TDimMember*>& groups = state->DimGroups();
    if (groupIndex < 0 || groupIndex >= static_cast<int>(groups.size()))
        return;
    TDimMember* group = groups[static_cast<size_t>(groupIndex)];
    // Member pointers, not indexes: indexes are renumbered by the rebuild, and the following
    // labels are disjoint subtrees, so moving one leaves the others in place.
    std::vector<TDimMember*> members;
    for (const TLabelNode* n : followingLabels(node))
        if (!n->BelongsToGroup())
            if (TDimMember* m = state->Member(n->Value()))
                members.push_back(m);
    bool moved = false;
    for (TDimMember* m : members)
        moved = state->DimMembers().MoveToGroup(m, group) || moved;
    if (!moved)
        return;
    // One batch for the groups and any visibility they settle.
    FDimensionStates.BeginUpdate();
    try {
        state->RebuildMembers(false);
        state->RegisterChange(dcGroups);
        settleGroupVisibility(*state);
    } catch (...) {
        FDimensionStates.EndUpdate();
        throw;
    }
    FDimensionStates.EndUpdate();
}

void TGridInfoOperations::GroupMembersBelow(TLabelNode* node, const QString& groupCaption) {
    node = memberLabel(node);
    if (node)
        GroupMembersBelow(node, node->DimState()->FindGroup(groupCaption));
}

// ---- Named pivot states ----

std::unique_ptr<TPivotState>
TGridInfoOperations::CreateCurrentPivotState(TMembersSaveMode mode) const {
    auto state = std::make_unique<TPivotState>();
    state->SaveState(Front(), mode);
    if (OnSaveColumnWidths)
        OnSaveColumnWidths(Front(), state->FColumnWidths);
    return state;
}

void TGridInfoOperations::SaveCurrentPivotState(const QString& stateName, TMembersSaveMode mode) {
    const int at = FPivotStates.FindState(stateName);
    TPivotState& state = at < 0 ? FPivotStates.Add(stateName) : FPivotStates[at];
    FCurrentPivotStateName = at < 0 ? stateName : FPivotStates.Name(at);
    state.SaveState(Front(), mode);
    if (OnSaveColumnWidths)
        OnSaveColumnWidths(Front(), state.FColumnWidths);
    if (OnSavePivotState)
        OnSavePivotState(Front(), FCurrentPivotStateName);
}

bool TGridInfoOperations::DeletePivotState(const QString& stateName) {
    const bool deleted = FPivotStates.Delete(stateName);
    // The list's own comparison, so that a Cyrillic name clears what it found.
    if (FCurrentPivotStateName.compare(stateName, Qt::CaseInsensitive) == 0)
        FCurrentPivotStateName.clear();
    if (deleted && OnDeletePivotState)
        OnDeletePivotState(Front(), stateName);
    return deleted;
}

void TGridInfoOperations::RestorePivotState(const TPivotState* state, TMembersRestoreMode mode) {
    if (!state)
        return;
    kv::RestorePivotState(Front(), state, mode);
    if (OnRestoreColumnWidths)
        OnRestoreColumnWidths(Front(), state->FColumnWidths);
}

bool TGridInfoOperations::RestorePivotState(const QString& stateName, TMembersRestoreMode mode) {
    const int at = FPivotStates.FindState(stateName);
    if (at < 0)
        return false;
    RestorePivotState(&FPivotStates[at], mode);
    FCurrentPivotStateName = FPivotStates.Name(at);
    return true;
}

void TGridInfoOperations::SetCurrentPivotStateName(const QString& stateName) {
    if (stateName.isEmpty()) {
        FCurrentPivotStateName.clear();
        return;
    }
    RestorePivotState(stateName, rmRestoreHidden);
}

TPivotState* TGridInfoOperations::CurrentPivotState() const {
    return FCurrentPivotStateName.isEmpty() ? nullptr : FPivotStates.State(FCurrentPivotStateName);
}

void TGridInfoOperations::initPivotState() {
    auto args = std::make_unique<TInitPivotStateArgs>();
    OnInitPivotState(Front(), *args);
    if (!args->Stream())
        return;
    FInitPivotStateArgs = std::move(args);
    TChangeScope::Announce(Front(), geInitPivotState);
}

bool TGridInfoOperations::LoadInitPivotState() {
    // Freed (with its stream when owned) whatever the load does.
    const std::unique_ptr<TInitPivotStateArgs> args = std::move(FInitPivotStateArgs);
    if (!args || !args->Stream())
        return false;
    LoadFromStream(*args->Stream(), nullptr, args->RestoreMode);
    return true;
}

// ---- Grid-state file ----

void TGridInfoOperations::SaveToStream(QIODevice& stream, uint32_t streamContent,
                                       bool saveFactTable, const QByteArray& userData) const {
    SaveGridStateToStream(Front(), &FPivotStates, stream, streamContent, saveFactTable, userData);
}

void TGridInfoOperations::SaveToFile(const QString& fileName, uint32_t streamContent,
                                     const QByteArray& userData) const {
    SaveGridStateToFile(Front(), &FPivotStates, fileName, streamContent, userData);
}

void TGridInfoOperations::SaveUncompressed(QIODevice& stream, uint32_t streamContent,
                                           bool saveFactTable, const QByteArray& userData) const {
    SaveGridStateUncompressed(Front(), &FPivotStates, stream, streamContent, saveFactTable,
                              userData);
}

void TGridInfoOperations::SaveUncompressed(const QString& fileName, uint32_t streamContent,
                                           const QByteArray& userData) const {
    SaveGridStateUncompressedToFile(Front(), &FPivotStates, fileName, streamContent, userData);
}

void TGridInfoOperations::LoadFromStream(QIODevice& stream, QByteArray* userData,
                                         TMembersRestoreMode mode) {
    LoadGridStateFromStream(Front(), FPivotStates, stream, userData, mode);
}

void TGridInfoOperations::LoadFromFile(const QString& fileName, QByteArray* userData,
                                       TMembersRestoreMode mode) {
    LoadGridStateFromFile(Front(), FPivotStates, fileName, userData, mode);
}

} // namespace kv
