// The pivot layout of TGridInfo: label trees, the visible lists, caption and sub-level nodes,
// the grid geometry, cell addressing and cell values.

#include "view/pivotlayout.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "view/changescope.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"

#include <algorithm>
#include <climits>
#include <map>

namespace kv {

// ---- The change cycle ----

TGridInfoLayout::~TGridInfoLayout() {
    // Labels point into the dimension states: they go first.
    clearLabelTrees();
}

// Picks the smallest refresh that covers the event. The three levels nest: BuildLabelTrees ends in
// ResortLabels, and ResortLabels ends in RefreshVisibleLayout, so a case calls one of them and
// gets the cheaper steps with it.
void TGridInfoLayout::ApplyChange(TGridInfoEvent event) {
    switch (event) {
    case geNewGridLayout:
        RefreshVisibleLayout();
        break;
    case geToggleDimValue:
    case geAggregateChanged:
    case geRowsSort:
    case geColsSort:
        ResortLabels();
        break;
    // Total labels are real nodes that addLabels puts in the trees, so a change of where totals
    // appear needs a rebuild; a resort can move a total but not create or drop one.
    case gePageChanged:
    case geTotalAppearanceChanged:
        BuildLabelTrees();
        break;
    case geSubLevelNodeChanged:
        // The data columns change: a value sort may lose its column or find it again.
        ResortLabels();
        break;
    case geCellCommentChanged:
        break;
    default:
        // The label trees start from the areas' dimension lists and address members by active
        // position, so the ids are renewed before the build.
        RebuildActiveDimIDs();
        BuildLabelTrees();
        break;
    }
}

void TGridInfoLayout::RecoverFromFailedChange() {
    // A refused layout put the last accepted areas back: the labels follow them, so no
    // label is left over a layout that is not in force.
    try {
        BuildLabelTrees();
    } catch (...) {
        // An error in the rebuild is swallowed here and the grid is left without labels. The
        // remembered open labels survive, because clearing the trees does not touch them, and the
        // next successful build expands them again.
        clearLabelTrees();
    }
}

// Remembers the expanded labels before the trees go. Clearing also resets FLabelsBuilt, so the
// next BuildLabelTrees uses this memory instead of overwriting it with the expansions of an empty
// tree.
void TGridInfoLayout::StateClearing() {
    if (FLabelsBuilt) {
        FOpenRowNodes.SaveLabelNodes(FRowLabelNodes);
        FOpenColNodes.SaveLabelNodes(FColLabelNodes);
    }
    clearLabelTrees();
}

// Replaces the remembered expansions of both areas with copies of the given ones; a null argument
// empties that area's memory, so its labels come up collapsed.
void TGridInfoLayout::SetOpenDimNodes(const TOpenDimNodes* rows, const TOpenDimNodes* cols) {
    FOpenRowNodes.Items = rows ? rows->Items : std::vector<TOpenDimNode>{};
    FOpenColNodes.Items = cols ? cols->Items : std::vector<TOpenDimNode>{};
    // The next build re-expands these instead of remembering the labels shown now.
    FLabelsBuilt = false;
}

// ---- Label trees ----

void TGridInfoLayout::clearLabelTrees() {
    // The visible lists hold plain pointers into the label and sub-level trees, so they are
    // emptied before the trees that own the nodes. Remembered open labels are kept on purpose:
    // they have to outlive the trees.
    FVisibleRowNodes.clear();
    FVisibleColNodes.clear();
    FVisibleColSubLevelNodes.clear();
    FColSubLevelNodes.Clear();
    FRowLabelNodes.Clear();
    FColLabelNodes.Clear();
    FRowLabelNodes.FNodeCount = 0;
    FColLabelNodes.FNodeCount = 0;
    FRowCaptionNodes.Clear();
    FColCaptionNodes.Clear();
    FVisibleRowDimIDs.clear();
    FVisibleColDimIDs.clear();
    FRowMax = 1;
    FColMax = 1;
    LabelTreesCleared();
    FGridLayout = TGridLayout{};
    FLabelsBuilt = false;
}

TLabelNodes& TGridInfoLayout::areaLabels(TDimGroup area) {
    return area == dgCol ? FColLabelNodes : FRowLabelNodes;
}

// Gives the dimension list of the area the label lies in. The result refers to the member list
// itself, and buildLinesForExpansion compares its address to tell rows from columns. A null node,
// or one without a state, counts as a row label.
const std::vector<int>& TGridInfoLayout::areaDims(const TLabelNode* node) const {
    if (node && node->FDimState && node->FDimState->DimGroup() == dgCol)
        return FColDimIDs;
    return FRowDimIDs;
}

// The dimension that a value expansion of this label opens: the one after its own in the area's
// order, or -1 when its dimension is the last or is not in the area.
int TGridInfoLayout::nextDimOf(const TLabelNode& node) const {
    const std::vector<int>& dims = areaDims(&node);
    const auto it = std::find(dims.begin(), dims.end(), node.FDimID);
    if (it == dims.end() || it + 1 == dims.end())
        return -1;
    return *(it + 1);
}

// Decides whether a label may exist for this combination of members, where an entry of -1 means no
// member is chosen. Normally the summary states are asked whether the combination is sparse; when
// absent tuples are shown, data no longer matters and the members alone decide.
bool TGridInfoLayout::passesLabelTest(const std::vector<int32_t>& sumIndex) {
    if (!FShowAbsentTuples)
        return !FSummaryStates->IsIndexSparse(sumIndex);
    for (size_t i = 0; i < sumIndex.size() && i < FActiveDimIDs.size(); ++i) {
        const int32_t m = sumIndex[i];
        if (m < 0)
            continue;
        const TDimensionState* s = FDimensionStates.FindDimID(FActiveDimIDs[i]);
        if (!s || !s->GetVisible(m))
            return false;
        // A group without children has nothing to stand for, so it gets no label even when absent
        // tuples are shown.
        if (s->GetIsGroup(m) && !s->HasChildren(m))
            return false;
    }
    return true;
}

// Adds one sibling list: the labels of the given members that pass passesLabelTest, with a total
// before or after them as the dimension asks. They go under parent when it is set, otherwise into
// top, so one of the two must be given. sumIndex must already hold the members of the labels
// above; its entry for this dimension is changed during the run and put back at the end.
void TGridInfoLayout::addLabels(TLabelNode* parent, TLabelNodes* top, int dimID, int level,
                                const std::vector<int32_t>& members,
                                std::vector<int32_t>& sumIndex) {
    TDimensionState* state = FDimensionStates.FindDimID(dimID);
    if (!state)
        return;
    const int pos = DimID2LocalIndex(dimID);
    const bool placed = pos >= 0 && static_cast<size_t>(pos) < sumIndex.size();
    // A total label stands for what its dimension's entry holds already: the total at the
    // top or after a value expansion, the expanded member after a hierarchy expansion.
    const int32_t own = placed ? sumIndex[static_cast<size_t>(pos)] : -1;
    auto tryAdd = [&](int32_t value) {
        // For example, when member 5 is expanded into its children 8 and 9, own is 5: the total is
        // tested with 5 in this entry, the children with 8 and 9. After a value expansion own is
        // -1 and the total is tested without a member of this dimension.
        if (placed)
            sumIndex[static_cast<size_t>(pos)] = value < 0 ? own : value;
        if (!passesLabelTest(sumIndex))
            return;
        auto node = std::make_unique<TLabelNode>(state, dimID, value, parent);
        node->FDimLevel = level;
        // A total keeps the hash 0. That is harmless for reopening, since reExpand passes over
        // totals before it compares hashes.
        if (value >= 0)
            if (const TDimMember* m = state->Member(value))
                node->FQualifiedNameHash = m->QualifiedNameHash();
        if (parent)
            parent->AddChild(std::move(node));
        else
            top->Add(std::move(node));
    };
    if (state->TotalAppearance() == taFirst)
        tryAdd(-1);
    for (int32_t m : members)
        tryAdd(m);
    if (state->TotalAppearance() == taLast)
        tryAdd(-1);
    if (placed)
        sumIndex[static_cast<size_t>(pos)] = own;
}

// Gives the label the buttons it can use: a value button when a next dimension exists in the area
// and has top members, a hierarchy button when its own member has children. Totals get neither,
// which is why a total never opens.
void TGridInfoLayout::updateButtons(TLabelNode& node) {
    bool wantValue = false;
    bool wantHier = false;
    if (!node.IsSubTotal() && node.FDimState) {
        const int next = nextDimOf(node);
        if (next >= 0)
            if (const TDimensionState* s = FDimensionStates.FindDimID(next))
                wantValue = !s->HighParents().empty();
        wantHier = node.FDimState->HasChildren(node.FValue);
    }
    // In normal use the buttons are made afresh. During the trial expansion of
    // CalcLabelNodeChildCount the counter is above zero and existing buttons must stay the same
    // objects, because they carry the Rect and MouseOver set by the drawing control.
    if (FInnerExpandColapse == 0) {
        node.FValueButton = wantValue ? std::make_unique<TGridButton>(&node) : nullptr;
        node.FHierButton = wantHier ? std::make_unique<TGridButton>(&node) : nullptr;
        return;
    }
    if (wantValue && !node.FValueButton)
        node.FValueButton = std::make_unique<TGridButton>(&node);
    if (wantHier && !node.FHierButton)
        node.FHierButton = std::make_unique<TGridButton>(&node);
}

// Creates the first level of an area from the top members of its first dimension. Buttons are set
// once the list is complete, totals included. An area without dimensions keeps its empty list.
void TGridInfoLayout::buildTopLabels(TDimGroup area) {
    const std::vector<int>& dims = AreaDimIDs(area);
    TLabelNodes& list = areaLabels(area);
    if (dims.empty())
        return;
    const TDimensionState* state = FDimensionStates.FindDimID(dims.front());
    if (!state)
        return;
    std::vector<int32_t> sumIndex = Front().CreateSumIndex();
    addLabels(nullptr, &list, dims.front(), 1, state->HighParents(), sumIndex);
    for (int i = 0; i < list.Count(); ++i)
        updateButtons(*list[i]);
    (area == dgCol ? FColMax : FRowMax) = std::max(1, list.Count());
}

// Asks the summary states for the lines a value expansion needs, before its labels are tested. The
// opposite area is passed as pairs of dimension id and open levels, with at least one level for a
// dimension that has none open yet.
void TGridInfoLayout::buildLinesForExpansion(const TLabelNode& node,
                                             const std::vector<int32_t>& sumIndex, int nextDimID) {
    const std::vector<int>& other = &areaDims(&node) == &FRowDimIDs ? FColDimIDs : FRowDimIDs;
    std::vector<std::pair<int, int>> otherArea;
    for (int id : other)
        if (const TDimensionState* s = FDimensionStates.FindDimID(id))
            otherArea.emplace_back(id, std::max(1, s->OpenLevels()));
    FSummaryStates->BuildLinesForExpansion(sumIndex, nextDimID, otherArea);
}

// Opens the next dimension of the area under the label. It needs a value button and a label that
// is not open in either way, since both kinds of expansion share the one child list; otherwise it
// returns false and changes nothing. It does not refresh the visible lists, so the caller has to
// do that.
bool TGridInfoLayout::ExpandValue(TLabelNode* node) {
    if (!Active() || !node || !node->FValueButton || node->Expanded())
        return false;
    const int next = nextDimOf(*node);
    const TDimensionState* state = FDimensionStates.FindDimID(next);
    if (!state)
        return false;
    std::vector<int32_t> sumIndex = Front().CreateSumIndex();
    ScanFromLabelNode(node, sumIndex);
    if (!state->HighParents().empty()) {
        // The lines come before the labels: addLabels asks the summary states whether a
        // combination is sparse, and the answer should rest on the lines of this expansion.
        buildLinesForExpansion(*node, sumIndex, next);
        addLabels(node, nullptr, next, 1, state->HighParents(), sumIndex);
    }
    if (node->FChildNodes)
        for (int i = 0; i < node->FChildNodes->Count(); ++i)
            updateButtons(*(*node->FChildNodes)[i]);
    // An open label keeps just the button that closes it. CollapseLabel brings the other one back
    // through updateButtons.
    if (FInnerExpandColapse == 0)
        node->FHierButton.reset();
    // The label counts as expanded even when no child passed the test; rebuildVisibleNodes then
    // still shows it as a line of its own.
    node->FValueExpanded = true;
    return true;
}

// Opens the children of the label's own member, one level deeper in the same dimension. The rules
// are those of ExpandValue, but with the hierarchy button.
bool TGridInfoLayout::ExpandHier(TLabelNode* node) {
    if (!Active() || !node || !node->FHierButton || node->Expanded() || !node->FDimState)
        return false;
    const auto& children = node->FDimState->ChildrenList();
    // The member index addresses the children table, so a total (-1) or an index past its end is
    // refused first.
    if (node->FValue < 0 || static_cast<size_t>(node->FValue) >= children.size())
        return false;
    std::vector<int32_t> sumIndex = Front().CreateSumIndex();
    // The scan puts the label's own member into its dimension's entry, and addLabels takes that
    // entry as the meaning of the new list's total.
    ScanFromLabelNode(node, sumIndex);
    addLabels(node, nullptr, node->FDimID, node->FDimLevel + 1,
              children[static_cast<size_t>(node->FValue)], sumIndex);
    if (node->FChildNodes)
        for (int i = 0; i < node->FChildNodes->Count(); ++i)
            updateButtons(*(*node->FChildNodes)[i]);
    if (FInnerExpandColapse == 0)
        node->FValueButton.reset();
    node->FHierExpanded = true;
    return true;
}

// Frees everything below the label and sets its buttons again. Labels below that were being shown
// are still in the visible lists and under sub-level nodes as plain pointers, so
// RefreshVisibleLayout must run before those are read.
bool TGridInfoLayout::CollapseLabel(TLabelNode* node) {
    if (!node || !node->Expanded() || !node->Expandable())
        return false;
    node->FChildNodes.reset();
    node->FValueExpanded = false;
    node->FHierExpanded = false;
    updateButtons(*node);
    return true;
}

// Tells how many labels an expansion would show, totals included, by doing it and undoing it. An
// open label answers with the children it has, whichever kind is asked for.
int TGridInfoLayout::CalcLabelNodeChildCount(TLabelNode* node, bool hier) {
    if (!node || !node->Expandable())
        return 0;
    if (node->Expanded())
        return node->FChildNodes ? node->FChildNodes->Count() : 0;
    // Expanded and collapsed on the spot: no change ends and the buttons stay.
    ++FChangeCount;
    ++FInnerExpandColapse;
    int count = 0;
    try {
        if (hier ? ExpandHier(node) : ExpandValue(node)) {
            count = node->FChildNodes ? node->FChildNodes->Count() : 0;
            // The collapse runs while FInnerExpandColapse is still raised, so updateButtons leaves
            // the label's buttons alone. The trial children never reached the visible lists, so
            // nothing there points at them.
            CollapseLabel(node);
        }
    } catch (...) {
        // Both counters must come back down on an error too; a raised FInnerExpandColapse would
        // make later expansions keep buttons they should drop.
        --FInnerExpandColapse;
        --FChangeCount;
        throw;
    }
    --FInnerExpandColapse;
    --FChangeCount;
    RebuildVisibleDimIDs();
    return count;
}

void TGridInfoLayout::reExpand(const std::vector<TOpenDimNode>& remembered, TLabelNodes& list) {
    // Depth-first, as the labels were opened: a remembered label's children are matched right
    // after it opened, before its next sibling.
    struct TLevel {
        // Open holds the remembered siblings and Pos the next of them to match; Labels is the live
        // list they are matched against.
        const std::vector<TOpenDimNode>* Open;
        size_t Pos;
        TLabelNodes* Labels;
    };
    std::vector<TLevel> stack{{&remembered, 0, &list}};
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Pos >= level.Open->size()) {
            stack.pop_back();
            continue;
        }
        // Pos is advanced before any expansion, because pushing a level below may move the stack
        // and leave the reference level invalid. The reference open stays good, since it points
        // into the remembered tree and not into the stack.
        const TOpenDimNode& open = (*level.Open)[level.Pos++];
        TLabelNodes& labels = *level.Labels;
        // A sibling list holds labels of one dimension, so its first label speaks for them all.
        // When the area now has another dimension at this place, the remembered label is passed
        // over together with everything under it.
        if (labels.Count() == 0 || labels[0]->FDimID != open.DimID)
            continue;
        // By hash; when several labels share it, the one of the same member index wins.
        TLabelNode* match = nullptr;
        for (int i = 0; i < labels.Count(); ++i) {
            TLabelNode* node = labels[i];
            if (node->IsSubTotal())
                continue;
            const bool same =
                open.HasHash ? node->FQualifiedNameHash == open.Hash : node->FValue == open.Value;
            if (!same)
                continue;
            if (!match)
                match = node;
            // For example, if 7 was remembered and the labels 3 and 7 share its hash, 3 is taken
            // first and then replaced by 7, which ends the search. If 7 is gone, 3 stays the
            // match.
            if (node->FValue == open.Value) {
                match = node;
                break;
            }
        }
        // Two remembered labels can end at the same live label; the first opens it and the second
        // is skipped.
        if (!match || match->Expanded())
            continue;
        // Expansion can fail when the label no longer has the button for it, for instance because
        // its dimension is now the last of the area. What was remembered below it is then not
        // opened.
        const bool expanded = open.HierExpanded ? ExpandHier(match) : ExpandValue(match);
        if (expanded && match->FChildNodes)
            stack.push_back({&open.Children, 0, match->FChildNodes.get()});
    }
}

// Rebuilds both label trees and opens again what was open. Expansions are saved only from trees
// that were really built, so a memory set by SetOpenDimNodes or StateClearing is not overwritten.
// On an inactive grid the trees stay empty and the memory waits for the next build.
void TGridInfoLayout::BuildLabelTrees() {
    if (FLabelsBuilt) {
        FOpenRowNodes.SaveLabelNodes(FRowLabelNodes);
        FOpenColNodes.SaveLabelNodes(FColLabelNodes);
    }
    clearLabelTrees();
    if (!Active())
        return;
    FSummaryStates->BuildLinesInAdvance();
    buildTopLabels(dgRow);
    buildTopLabels(dgCol);
    FLabelsBuilt = true;
    reExpand(FOpenRowNodes.Items, FRowLabelNodes);
    reExpand(FOpenColNodes.Items, FColLabelNodes);
    RebuildVisibleDimIDs();
    ResortLabels();
}

// Keeps the dimensions from the start of each area down to the deepest one that has a label. With
// dimensions 4, 2, 9 and labels of 4 and 2, deepest is 1 and the visible ones are 4, 2; without
// labels deepest stays -1 and the list is empty.
void TGridInfoLayout::RebuildVisibleDimIDs() {
    for (TDimGroup area : {dgRow, dgCol}) {
        const std::vector<int>& dims = AreaDimIDs(area);
        std::vector<int>& visible = area == dgRow ? FVisibleRowDimIDs : FVisibleColDimIDs;
        int deepest = -1;
        areaLabels(area).ForEachNode([&](TLabelNode& node) {
            const auto it = std::find(dims.begin(), dims.end(), node.FDimID);
            if (it != dims.end())
                deepest = std::max(deepest, static_cast<int>(it - dims.begin()));
        });
        visible.assign(dims.begin(), dims.begin() + (deepest + 1));
    }
}

void TGridInfoLayout::sortLabelList(TLabelNodes& top,
                                    std::map<const TDimensionState*, std::vector<int>>& positions) {
    // Every sibling list on its own (reordering moves labels, never their subtrees apart).
    std::vector<TLabelNodes*> lists{&top};
    // The list grows while it is walked, so it goes by index; iterators would not survive the
    // push_back.
    for (size_t k = 0; k < lists.size(); ++k)
        for (int i = 0; i < lists[k]->Count(); ++i)
            if ((*lists[k])[i]->FChildNodes)
                lists.push_back((*lists[k])[i]->FChildNodes.get());
    for (TLabelNodes* listPtr : lists) {
        TLabelNodes& list = *listPtr;
        if (list.Count() < 2 || !list[0]->FDimState)
            continue;
        const TDimensionState* state = list[0]->FDimState;
        auto found = positions.find(state);
        if (found == positions.end()) {
            // SortRank gives the member at each position, and the sort needs the position of each
            // member, so the table is turned round once per dimension state and kept in positions.
            // A rank of 2, 0, 1 becomes 1, 2, 0: member 2 comes first, at position 0.
            std::vector<int> inverse(static_cast<size_t>(std::max(0, state->MemberCount())),
                                     INT_MAX - 1);
            const auto& rank = state->SortRank();
            for (size_t p = 0; p < rank.size(); ++p)
                if (rank[p] >= 0 && static_cast<size_t>(rank[p]) < inverse.size())
                    inverse[static_cast<size_t>(rank[p])] = static_cast<int>(p);
            found = positions.emplace(state, std::move(inverse)).first;
        }
        const std::vector<int>& inverse = found->second;
        const bool totalFirst = state->TotalAppearance() == taFirst;
        auto key = [&](const TLabelNode* node) {
            // A total takes -1 to stand before every member, or INT_MAX to stand after them.
            // Members without a rank get INT_MAX - 1, so they follow the ranked ones but still
            // come before a closing total.
            if (node->IsSubTotal())
                return totalFirst ? -1 : INT_MAX;
            return node->FValue >= 0 && static_cast<size_t>(node->FValue) < inverse.size()
                       ? inverse[static_cast<size_t>(node->FValue)]
                       : INT_MAX - 1;
        };
        std::vector<int> order(static_cast<size_t>(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            order[static_cast<size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return key(list[a]) < key(list[b]); });
        list.Reorder(order);
    }
}

// Sorts the labels of both areas and refreshes the visible layout. The trees and the expansions
// stay as they are; on an inactive grid RefreshVisibleLayout clears them.
void TGridInfoLayout::ResortLabels() {
    if (Active()) {
        // The dimension states are sorted first, as sortLabelList reads their ranks. The positions
        // table is local to this call, because it would be stale after the next sort.
        for (const std::vector<int>* dims : {&FRowDimIDs, &FColDimIDs})
            for (int id : *dims)
                if (TDimensionState* s = FDimensionStates.FindDimID(id))
                    s->Sort(s->SortType());
        std::map<const TDimensionState*, std::vector<int>> positions;
        // Columns first: a value sort by a running sum or a difference along the row reads
        // the columns in the order they will be shown. Rows in member order before their value
        // sort: one by a running sum or a difference down the column takes its keys from that
        // order, never from the order an earlier sort left, so the same sort gives the same rows.
        sortLabelList(FColLabelNodes, positions);
        sortLabelList(FRowLabelNodes, positions);
        SortRowLabelsByValue();
    }
    RefreshVisibleLayout();
}

// ---- The visible layout ----

void TGridInfoLayout::rebuildVisibleNodes(TLabelNodes& top, std::vector<TLabelNode*>& visible) {
    // Numbers the labels and collects the lines of the grid, which are the labels not opened into
    // children. For an open A with children A1 and A2, followed by B, the tree indexes are 0, 1,
    // 2, 3 and the row indexes -1, 0, 1, 2. The visible list is A1, A2, B.
    visible.clear();
    int tree = 0;
    int row = 0;
    // Depth-first in label order; a list's node count is set when its walk ends.
    struct TLevel {
        TLabelNodes* List;
        int Pos;
        // The tree index at which the list began. Subtracting it from the running index at the end
        // gives the labels of the list with all below them: 3 - 1 = 2 for the children of A, and 4
        // for the top list.
        int First;
    };
    std::vector<TLevel> stack{{&top, 0, 0}};
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Pos >= level.List->Count()) {
            level.List->FNodeCount = tree - level.First;
            stack.pop_back();
            continue;
        }
        const int i = level.Pos++;
        TLabelNode* node = (*level.List)[i];
        node->FTreeIndex = tree++;
        node->FIndex = i;
        if (node->Expanded() && node->FChildNodes && node->FChildNodes->Count() > 0) {
            node->FRowIndex = -1;
            stack.push_back({node->FChildNodes.get(), 0, tree});
        } else {
            node->FRowIndex = row++;
            visible.push_back(node);
        }
    }
}

// Makes the captions of an area and gives its labels their place across the header. A dimension
// takes as many header lines as its deepest label's level, and the next one starts after them. It
// relies on RebuildVisibleDimIDs having run.
void TGridInfoLayout::rebuildCaptionNodes(TDimGroup area) {
    TCaptionNodes& captions = area == dgRow ? FRowCaptionNodes : FColCaptionNodes;
    const std::vector<int>& visible = area == dgRow ? FVisibleRowDimIDs : FVisibleColDimIDs;
    TLabelNodes& labels = areaLabels(area);
    captions.Clear();
    // Open levels go back to 1 first, since the walk below can only raise them; without this a
    // collapsed hierarchy would keep its old width.
    for (int id : visible)
        if (TDimensionState* s = FDimensionStates.FindDimID(id))
            s->SetOpenLevels(1);
    labels.ForEachNode([&](TLabelNode& node) {
        if (std::find(visible.begin(), visible.end(), node.FDimID) != visible.end() &&
            node.FDimState)
            node.FDimState->SetOpenLevels(std::max(node.FDimState->OpenLevels(), node.FDimLevel));
    });
    std::map<int, int> offsets;
    int offset = 0;
    for (int id : visible) {
        TDimensionState* s = FDimensionStates.FindDimID(id);
        const int levels = s ? s->OpenLevels() : 1;
        captions.Add(std::make_unique<TCaptionNode>(s, id, levels, offset));
        offsets[id] = offset;
        offset += levels;
    }
    labels.ForEachNode([&](TLabelNode& node) {
        const auto it = offsets.find(node.FDimID);
        // With a first dimension of two open levels and a second of one, the offsets are 0 and 2.
        // A level 2 label of the first then gets 0 + 2 - 1 = 1, and a level 1 label of the second
        // gets 2.
        node.FDimOffset = (it == offsets.end() ? 0 : it->second) + node.FDimLevel - 1;
    });
}

std::vector<TFunction> TGridInfoLayout::visibleFunctions(const TSummaryInfo& info) const {
    std::vector<TFunction> out;
    for (int f = 0; f < kFunctionCount && f < FFunctionDefs.Count(); ++f) {
        // A calculated summary has a single function column, carried by stSum.
        if (info.Calculated() && f != stSum)
            continue;
        if (info.Function(static_cast<TFunction>(f)).Visible())
            out.push_back(static_cast<TFunction>(f));
    }
    // The handler gets the list after filtering, so it orders just the functions that are to be
    // shown.
    if (OnOrderFunctions)
        OnOrderFunctions(info, out);
    return out;
}

std::vector<TSubFunction> TGridInfoLayout::visibleSubFunctions(const TSummaryInfo& info,
                                                               TFunction fun) const {
    std::vector<TSubFunction> out;
    const TFunctionInfo& f = info.Function(fun);
    // A sub-function must be allowed in the grid's definitions and also be visible for this
    // function of this summary.
    for (int s = 0; s < kSubFunctionCount && s < FSubFunctionDefs.Count(); ++s)
        if (FSubFunctionDefs[s].fUserAllowed &&
            f.SubFunction(static_cast<TSubFunction>(s)).Visible())
            out.push_back(static_cast<TSubFunction>(s));
    if (OnOrderSubFunctions)
        OnOrderSubFunctions(info, fun, out);
    return out;
}

QString TGridInfoLayout::subLevelText(const TSubLevelNode& node) const {
    const TSummaryInfo* info = node.FSumInfo;
    switch (node.FLevel) {
    case ltSummary:
        if (!info)
            return QString();
        return info->DisplayName().isEmpty() ? info->FieldName() : info->DisplayName();
    case ltFunction:
        if (info && info->Calculated())
            return GetMessageText(kvstCalculated);
        // The grid's own definitions name the function when they reach that far; beyond them the
        // general caption is used.
        return node.FFun < FFunctionDefs.Count() ? FFunctionDefs[node.FFun].fDisplayName
                                                 : FunctionCaption(node.FFun);
    case ltSubFunction:
        return node.FSubFun < FSubFunctionDefs.Count() ? FSubFunctionDefs[node.FSubFun].fDisplayName
                                                       : SubFunctionCaption(node.FSubFun);
    }
    return QString();
}

// Adds the sub-headers under one column leaf label, or under no label when it is null. The nodes
// at the lowest level shown become the data columns, in order. With functions as the lowest level
// and two visible summaries of two visible functions each, one label gets four columns. A summary
// without visible functions gets a header node but no column.
void TGridInfoLayout::addSubLevelNodes(TLabelNode* label) {
    auto make = [&](TSubLevelNode* parent, TSubLevelNodeType level, int k, TSummaryInfo* info,
                    TFunction f, TSubFunction s) {
        auto node = std::make_unique<TSubLevelNode>(parent, label, level, k, info, f, s);
        node->FText = subLevelText(*node);
        return node;
    };
    for (int k = 0; k < FSummarySettings.Count(); ++k) {
        TSummaryInfo& info = FSummarySettings[k];
        if (!info.Visible())
            continue;
        // A summary node has no function of its own, so it carries the ones displayed at build
        // time; Col2SumFun asks for the current ones instead of reading these.
        TSubLevelNode* sum = FColSubLevelNodes.Add(
            make(nullptr, ltSummary, k, &info, FunctionDisplayed(), SubFunctionDisplayed()));
        if (label)
            label->AddSubLevelNode(sum);
        if (FLowestSubLevelNode == ltSummary) {
            FVisibleColSubLevelNodes.push_back(sum);
            continue;
        }
        for (TFunction f : visibleFunctions(info)) {
            TSubLevelNode* fun =
                sum->AddChild(make(sum, ltFunction, k, &info, f, SubFunctionDisplayed()));
            if (FLowestSubLevelNode == ltFunction) {
                FVisibleColSubLevelNodes.push_back(fun);
                continue;
            }
            for (TSubFunction s : visibleSubFunctions(info, f))
                FVisibleColSubLevelNodes.push_back(
                    fun->AddChild(make(fun, ltSubFunction, k, &info, f, s)));
        }
    }
}

void TGridInfoLayout::buildSubLevelNodes() {
    FVisibleColSubLevelNodes.clear();
    // Labels hold plain pointers to their summary nodes, so these are dropped before the nodes are
    // freed in the next step.
    FColLabelNodes.ForEachNode([](TLabelNode& node) { node.FSubLevelNodes.clear(); });
    FColSubLevelNodes.Clear();
    if (!Active())
        return;
    // Without column labels the summaries are still added once, so the grid keeps its data
    // columns.
    if (FVisibleColNodes.empty())
        addSubLevelNodes(nullptr);
    else
        for (TLabelNode* label : FVisibleColNodes)
            addSubLevelNodes(label);
}

// The order matters: the hook runs while the old nodes still exist, the layout counts the new
// columns, and the cell rectangles are set after the layout.
void TGridInfoLayout::RebuildSubLevelNodes() {
    SubLevelNodesRebuilding();
    buildSubLevelNodes();
    CalculateGridLayout();
    RefreshNodeCellRects();
}

// Derives everything shown from the label trees. Visible dimensions come first because the
// captions are made from them; the visible column labels come before the sub-level nodes that hang
// under them; the captions set the open levels that the grid geometry adds up.
void TGridInfoLayout::RefreshVisibleLayout() {
    if (!Active()) {
        clearLabelTrees();
        return;
    }
    // Cheap, and a caller that collapsed labels without it would leave header columns of
    // dimensions that no longer show.
    RebuildVisibleDimIDs();
    rebuildVisibleNodes(FRowLabelNodes, FVisibleRowNodes);
    rebuildVisibleNodes(FColLabelNodes, FVisibleColNodes);
    rebuildCaptionNodes(dgRow);
    rebuildCaptionNodes(dgCol);
    RebuildSubLevelNodes();
}

// ---- Geometry ----

int TGridInfoLayout::nVisibleDataRows() const {
    // Without row labels one data row remains, for the totals over the rows. Row2LabelNode answers
    // nullptr for it.
    return std::max(1, static_cast<int>(FVisibleRowNodes.size()));
}

int TGridInfoLayout::nVisibleDataCols() const {
    return std::max(1, static_cast<int>(FVisibleColSubLevelNodes.size()));
}

// Counts header columns rather than dimensions: a hierarchy open to its third level adds three.
int TGridInfoLayout::nOpenRowDims() const {
    int n = 0;
    for (int id : FVisibleRowDimIDs)
        if (const TDimensionState* s = FDimensionStates.FindDimID(id))
            n += s->OpenLevels();
    return n;
}

int TGridInfoLayout::nOpenColDims() const {
    int n = 0;
    for (int id : FVisibleColDimIDs)
        if (const TDimensionState* s = FDimensionStates.FindDimID(id))
            n += s->OpenLevels();
    return n;
}

// Works out the grid size from headers and data. With two open row levels, one open column level,
// functions as the lowest sub-header, 10 rows and 6 columns: OffsetRow is 2, FixedRows 3, RowCount
// 13, FixedCols 2 and ColCount 8. An inactive grid gets the default layout.
const TGridLayout& TGridInfoLayout::CalculateGridLayout() {
    TGridLayout l;
    if (Active()) {
        l.DimsCol = nOpenRowDims();
        l.DimsRow = nOpenColDims();
        // With column dimensions but no row dimensions, one fixed column is still kept to the left
        // of the data.
        l.OffsetCol = l.DimsCol == 0 && l.DimsRow != 0 ? 1 : 0;
        l.OffsetRow = static_cast<int>(FLowestSubLevelNode) + 1;
        l.RowCount = nVisibleDataRows() + l.DimsRow + l.OffsetRow;
        l.ColCount = nVisibleDataCols() + l.DimsCol + l.OffsetCol;
        l.FixedCols = l.DimsCol + l.OffsetCol;
        l.FixedRows = l.DimsRow + l.OffsetRow;
    }
    FGridLayout = l;
    return FGridLayout;
}

// ---- Addressing ----

TLabelNode* TGridInfoLayout::Row2LabelNode(int row) const {
    return row >= 0 && static_cast<size_t>(row) < FVisibleRowNodes.size()
               ? FVisibleRowNodes[static_cast<size_t>(row)]
               : nullptr;
}

TSubLevelNode* TGridInfoLayout::Col2SubLevelNode(int col) const {
    return col >= 0 && static_cast<size_t>(col) < FVisibleColSubLevelNodes.size()
               ? FVisibleColSubLevelNodes[static_cast<size_t>(col)]
               : nullptr;
}

TLabelNode* TGridInfoLayout::Col2LabelNode(int col) const {
    const TSubLevelNode* node = Col2SubLevelNode(col);
    return node ? node->LabelNode() : nullptr;
}

// Tells which summary, function and sub-function a data column shows. It throws for a column that
// does not exist, so callers that want an empty answer check the column first.
void TGridInfoLayout::Col2SumFun(int col, int& sumInfoID, TFunction& fun,
                                 TSubFunction& subFun) const {
    const TSubLevelNode* node = Col2SubLevelNode(col);
    if (!node)
        throw Exception(GetMessageText(kvWrongColumnValue));
    sumInfoID = node->SumInfoID();
    // A level that has no sub-headers takes the function or sub-function currently displayed, so a
    // summary column follows that choice.
    fun = FLowestSubLevelNode > ltSummary ? node->Fun() : FunctionDisplayed();
    subFun = FLowestSubLevelNode == ltSubFunction ? node->SubFun() : SubFunctionDisplayed();
}

// Gives the cell's members by active position, -1 where neither label names one. The result is a
// shared scratch buffer that the next call overwrites, so copy it before asking for another cell.
// Null labels are allowed and add nothing.
const std::vector<int32_t>& TGridInfoLayout::RowColNodes2SumIndex(const TLabelNode* rowNode,
                                                                  const TLabelNode* colNode) {
    FScratchSumIndex.assign(FActiveDimIDs.size(), -1);
    ScanFromLabelNode(rowNode, FScratchSumIndex);
    ScanFromLabelNode(colNode, FScratchSumIndex);
    return FScratchSumIndex;
}

const std::vector<int32_t>& TGridInfoLayout::RowCol2SumIndex(int row, int col) {
    return RowColNodes2SumIndex(Row2LabelNode(row), Col2LabelNode(col));
}

const std::vector<int32_t>& TGridInfoLayout::RowCol2SumIndex(int row, int col, int& sumInfoID,
                                                             TFunction& fun, TSubFunction& subFun) {
    Col2SumFun(col, sumInfoID, fun, subFun);
    return RowCol2SumIndex(row, col);
}

// Spreads the members over all dimensions, with the dimension id as the index. With active
// dimensions 3 and 0 holding 5 and -1, and four dimensions in all, the result is -1, -1, -1, 5.
std::vector<int32_t> TGridInfoLayout::RowColNodes2GlobalSumIndex(const TLabelNode* rowNode,
                                                                 const TLabelNode* colNode) {
    std::vector<int32_t> global(static_cast<size_t>(FDimensionStates.Count()), -1);
    const std::vector<int32_t>& local = RowColNodes2SumIndex(rowNode, colNode);
    for (size_t i = 0; i < local.size() && i < FActiveDimIDs.size(); ++i) {
        const int id = FActiveDimIDs[i];
        if (id >= 0 && static_cast<size_t>(id) < global.size())
            global[static_cast<size_t>(id)] = local[i];
    }
    return global;
}

// Writes the members named by a label and the labels above it into sumIndex. Entries it finds no
// member for keep their value, so a row and a column label can be scanned one after the other into
// the same index.
void TGridInfoLayout::ScanFromLabelNode(const TLabelNode* node,
                                        std::vector<int32_t>& sumIndex) const {
    // Along the ancestors the labels of one dimension form one run, and only the lowest label
    // of a run can be a total (a total never opens). So each run gives its lowest member label
    // (a total's parent, when that is of the same dimension) and the walk jumps from run to run:
    // the cost follows the number of dimensions, not the depth of a hierarchy.
    uint64_t done = 0; // one bit per active position (at most 32)
    for (const TLabelNode* n = node; n; n = n->FOuterLabel) {
        const int pos = DimID2LocalIndex(n->FDimID);
        // The bound of 64 protects the mask: shifting a 64-bit value by 64 or more is undefined.
        if (pos < 0 || static_cast<size_t>(pos) >= sumIndex.size() || pos >= 64)
            continue;
        if (done & (uint64_t(1) << pos))
            continue;
        const TLabelNode* member = n;
        // A total inside an opened member 5 stands for 5 itself. A total right under a label of
        // another dimension names no member, so its entry is left alone and the walk goes on with
        // the outer label.
        if (n->IsSubTotal())
            member = n->FParent && n->FParent->FDimID == n->FDimID ? n->FParent : nullptr;
        if (!member || member->IsSubTotal())
            continue;
        sumIndex[static_cast<size_t>(pos)] = member->FValue;
        done |= uint64_t(1) << pos;
    }
}

// The id is the summary, the function and the sub-function, followed by one member per dimension
// in order of dimension id. Four dimensions give seven numbers, and the dimension part does not
// depend on the order of dimensions in the areas.
IntegerString TGridInfoLayout::DataCell2SmartCellID(const TLabelNode* rowNode,
                                                    const TLabelNode* colNode, int sumInfoID,
                                                    TFunction fun, TSubFunction subFun) {
    IntegerString id{sumInfoID, static_cast<int32_t>(fun), static_cast<int32_t>(subFun)};
    const std::vector<int32_t> global = RowColNodes2GlobalSumIndex(rowNode, colNode);
    id.insert(id.end(), global.begin(), global.end());
    return id;
}

IntegerString TGridInfoLayout::DataCell2SmartCellID(int row, int col) {
    // The column is checked here so that Col2SumFun cannot throw; a cell outside the grid gets an
    // empty id. Row 0 is accepted even without row labels.
    if (!Active() || row < 0 || row >= nVisibleDataRows() || !Col2SubLevelNode(col))
        return {};
    int sumInfoID = 0;
    TFunction fun = stSum;
    TSubFunction subFun = sstValue;
    Col2SumFun(col, sumInfoID, fun, subFun);
    return DataCell2SmartCellID(Row2LabelNode(row), Col2LabelNode(col), sumInfoID, fun, subFun);
}

// Writes the path from the top label down as pairs of dimension id and member. Member 7 of
// dimension 2 under member 3 of dimension 0 gives 0, 3, 2, 7; a total adds -1 as its member.
IntegerString TGridInfoLayout::LabelNode2SmartCellID(const TLabelNode* node) const {
    std::vector<const TLabelNode*> path;
    for (const TLabelNode* n = node; n; n = n->FParent)
        path.push_back(n);
    IntegerString id;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        id.push_back((*it)->FDimID);
        id.push_back((*it)->FValue);
    }
    return id;
}

int TGridInfoLayout::GridIndex2DimID(TDimGroup group, int index) const {
    if (group != dgRow && group != dgCol)
        return -1;
    const TCaptionNodes& captions = group == dgRow ? FRowCaptionNodes : FColCaptionNodes;
    for (int i = 0; i < captions.Count(); ++i) {
        const TCaptionNode& c = *captions[i];
        if (index >= c.DimOffset() && index < c.DimOffset() + c.LevelsCount())
            return c.DimID();
    }
    return -1;
}

// Unlike GridIndex2DimID this counts dimensions, whether or not they show labels, and it accepts
// the page area too.
int TGridInfoLayout::ActiveGroupCubeIndex2DimID(TDimGroup group, int index) const {
    if (group != dgRow && group != dgCol && group != dgPage)
        return kNoDimID;
    const std::vector<int>& dims = AreaDimIDs(group);
    return index >= 0 && static_cast<size_t>(index) < dims.size() ? dims[static_cast<size_t>(index)]
                                                                  : kNoDimID;
}

// The position of a dimension in a summary index, or -1 when the table does not reach the id;
// callers must test for that before indexing.
int TGridInfoLayout::DimID2LocalIndex(int dimID) const {
    return dimID >= 0 && static_cast<size_t>(dimID) < FActiveDimIndexes.size()
               ? FActiveDimIndexes[static_cast<size_t>(dimID)]
               : -1;
}

int TGridInfoLayout::LocalIndex2DimID(int localIndex) const {
    return localIndex >= 0 && static_cast<size_t>(localIndex) < FActiveDimIDs.size()
               ? FActiveDimIDs[static_cast<size_t>(localIndex)]
               : -1;
}

int TGridInfoLayout::AddressDimensionIndex(const TDimensionState* dimState) const {
    if (!dimState || FActiveDimIDs.empty())
        return -1;
    return DimID2LocalIndex(dimState->DimID());
}

// Display names win over field names: when one dimension's display name equals another's field
// name, the first is found. An unknown name gives -1.
int TGridInfoLayout::AddressDimensionIndex(const QString& dimensionName) const {
    const TDimensionState* s = FDimensionStates.FindDisplayName(dimensionName);
    if (!s)
        s = FDimensionStates.FindFieldName(dimensionName);
    return AddressDimensionIndex(s);
}

QString TGridInfoLayout::GetDimensionName(int dimID) const {
    const TDimensionState* s = FDimensionStates.FindDimID(dimID);
    return s ? s->FieldName() : QString();
}

QString TGridInfoLayout::GetDimensionDisplayName(int dimID) const {
    const TDimensionState* s = FDimensionStates.FindDimID(dimID);
    return s ? s->DisplayName() : QString();
}

QString TGridInfoLayout::GetSummaryName(int sumInfoID) const {
    return sumInfoID >= 0 && sumInfoID < FSummarySettings.Count()
               ? FSummarySettings[sumInfoID].FieldName()
               : QString();
}

QString TGridInfoLayout::GetSummaryDisplayName(int sumInfoID) const {
    return sumInfoID >= 0 && sumInfoID < FSummarySettings.Count()
               ? FSummarySettings[sumInfoID].DisplayName()
               : QString();
}

QString TGridInfoLayout::GetDimensionMemberAsString(int dimID, int valueIndex) const {
    const TDimensionState* s = FDimensionStates.FindDimID(dimID);
    if (!s)
        return QString();
    // The dimension is checked first, so an unknown one gives an empty text even for the total
    // index -1.
    if (valueIndex == -1)
        return GetMessageText(kvTotalCaption);
    return s->GetMemberAsString(valueIndex);
}

// ---- Values ----

bool TGridInfo::GetDataAsDouble(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                                TFunction fun, TSubFunction subFun, double& res) {
    res = 0;
    if (!Active())
        return false;
    // GetData2 is the guard of the read: a cell that cannot be computed is empty.
    return FGridSummaryArray->GetData2(rowNode, colNode, sumInfoID, fun, subFun, res);
}

// Reads a cell by column number. The column is looked up before Col2SumFun, which would throw for
// a wrong one; here that is simply an empty cell, with res at 0 and false returned.
bool TGridInfo::GetDataAsDouble(const TLabelNode* rowNode, int col, double& res) {
    res = 0;
    const TSubLevelNode* node = Col2SubLevelNode(col);
    if (!Active() || !node)
        return false;
    int sumInfoID = 0;
    TFunction fun = stSum;
    TSubFunction subFun = sstValue;
    Col2SumFun(col, sumInfoID, fun, subFun);
    return GetDataAsDouble(rowNode, node->LabelNode(), sumInfoID, fun, subFun, res);
}

bool TGridInfo::GetDataAsDouble(int row, int col, double& res) {
    res = 0;
    // Row 0 passes on a grid without row labels, and its null label then reads the total over the
    // rows.
    if (!Active() || row < 0 || row >= nVisibleDataRows())
        return false;
    return GetDataAsDouble(Row2LabelNode(row), col, res);
}

} // namespace kv
