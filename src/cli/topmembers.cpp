/*
 * Folds the smaller members of a row dimension into new members, in steps that build on each
 * other. PlanTopMembers reads a sorted grid and notes in a TFoldPlan which facts go to which new
 * member; ApplyFoldPlan appends those members to the cube, rewrites the facts and sets
 * FirstNewMember. ShowFoldedMembers and PutFoldedMembersLast then work on a grid over the changed
 * cube and recognise the new members by the index range starting there. Label values are member
 * indexes of a dimension state while facts and plan hold cube indexes, so the code keeps
 * translating between the two.
 */
#include "cli/topmembers.h"

#include "cli/memberfilters.h"
#include "engine/korvane.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/workerthreads.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace kv::cli {

namespace {

// One sibling list: the dimension state of its members and member -> label.
struct TListInfo {
    // Null when the grid has no state for the dimension of the list; a fact's walk ends there.
    const TDimensionState* State = nullptr;
    // Keyed by the label's value, which is the state's member index and not the cube's. Subtotals
    // are left out.
    std::unordered_map<int, TLabelNode*> Members;
};

// Gives the label that stands for the whole list when its dimension is asked for: the first that
// is no subtotal, else the first of all, or null for an empty list.
const TLabelNode* firstMemberLabel(const TLabelNodes& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (!list[i]->IsSubTotal())
            return list[i];
    return list.Count() > 0 ? list[0] : nullptr;
}

// Every sibling list reachable through expanded labels, the top-level one first.
void collectLists(const TLabelNodes& list, std::vector<const TLabelNodes*>& lists) {
    // Empty lists are not collected, which lets PutFoldedMembersLast read element 0 of each list
    // unchecked.
    if (list.Count() == 0)
        return;
    lists.push_back(&list);
    for (int i = 0; i < list.Count(); ++i) {
        const TLabelNode* node = list[i];
        if (node->Expanded() && node->ChildNodes())
            collectLists(*node->ChildNodes(), lists);
    }
}

// Translates the state's index to the cube's and tests it against the appended range: with
// FirstNewMember 40 and two parents in the plan, cube members 40 and 41 are new. Before
// ApplyFoldPlan has run the answer is false.
bool isNewMember(const TDimensionState& d, const TFoldPlan& plan, int stateMember) {
    const TDimMember* m = d.Member(stateMember);
    return m && plan.FirstNewMember >= 0 && m->DimIndex() >= plan.FirstNewMember &&
           m->DimIndex() < plan.FirstNewMember + static_cast<int32_t>(plan.NewMemberParents.size());
}

} // namespace

// Works in three stages: pick the dimension, rank each of its sibling lists and give the surplus
// labels a slot, then walk the facts down the labels to find those that must move. Neither the
// cube's facts nor its members are changed here.
TFoldPlan PlanTopMembers(TGridInfo& grid, const TTopOption& top, const TValueColumn& rankBy) {
    const std::vector<int>& rows = grid.RowDimIDs();
    TDimensionState* target = nullptr;
    if (!top.Dimension.isEmpty()) {
        target = &FindDimension(grid, top.Dimension);
        if (std::find(rows.begin(), rows.end(), target->DimID()) == rows.end())
            throw Exception(
                QStringLiteral("--top: \"%1\" is not a row dimension").arg(target->DisplayName()));
    } else {
        if (rows.empty())
            throw Exception(QStringLiteral("--top needs a row dimension"));
        // The innermost one that shows labels.
        const std::vector<int>& shown = grid.VisibleRowDimIDs();
        target = grid.DimensionStates().FindDimID(shown.empty() ? rows.back() : shown.back());
    }
    TFoldPlan plan;
    plan.DimID = target->DimID();
    plan.Caption = GetMessageText(kvDefaultGroupCaption);

    std::vector<const TLabelNodes*> lists;
    collectLists(grid.RowLabelNodes(), lists);
    const TDimensionStates& states = grid.DimensionStates();
    // Lists of other dimensions are indexed too, because a fact's walk passes through them on its
    // way to a folded label.
    std::unordered_map<const TLabelNodes*, TListInfo> index;
    // Folded label -> position of its new member in NewMemberParents.
    std::unordered_map<const TLabelNode*, int32_t> foldSlot;
    // Lists with the same cube parent share one new member. If D is nested in another dimension,
    // its list under each outer label has parent -1, so one member serves them all; the facts keep
    // their outer member and so still count under the right label.
    std::map<int32_t, int32_t> slotOfParent; // cube parent -> new member position
    for (const TLabelNodes* list : lists) {
        TListInfo& info = index[list];
        for (int i = 0; i < list->Count(); ++i)
            if (!(*list)[i]->IsSubTotal())
                info.Members.emplace((*list)[i]->Value(), (*list)[i]);
        const TLabelNode* first = firstMemberLabel(*list);
        info.State = first ? states.FindDimID(first->DimID()) : nullptr;
        if (!first || first->DimID() != plan.DimID)
            continue;
        struct TRanked {
            TLabelNode* Label;
            bool Present;
            double Value;
            int Position;
        };
        std::vector<TRanked> ranked;
        for (int i = 0; i < list->Count(); ++i) {
            TLabelNode* node = (*list)[i];
            if (node->IsSubTotal())
                continue;
            double v = 0;
            // The null column node asks for the total over all columns.
            const std::vector<int32_t> sumIndex = grid.RowColNodes2SumIndex(node, nullptr);
            const bool present =
                grid.GetSummaryAggregate(rankBy.SumInfoID, sumIndex, rankBy.Fun, v);
            ranked.push_back({node, present, v, i});
        }
        // With a count of 5, a list of five members stays whole and a list of six folds one.
        if (static_cast<int>(ranked.size()) <= top.Count)
            continue;
        // Members without a value go last, and two of them compare as equal, which the sort needs
        // for a consistent order. Being stable, it leaves ties as the grid sorted them.
        std::stable_sort(ranked.begin(), ranked.end(), [](const TRanked& a, const TRanked& b) {
            if (a.Present != b.Present)
                return a.Present;
            return a.Present && a.Value > b.Value;
        });
        // The parent member in the cube that the folded member goes under.
        int32_t parent = -1;
        const TLabelNode* parentLabel = first->Parent();
        // The list hangs under a member of the same dimension, so the new member needs that
        // member's cube index as its parent. A parent without a cube index cannot be written to
        // the cube, hence the exception.
        if (parentLabel && parentLabel->DimID() == plan.DimID && !parentLabel->IsSubTotal()) {
            const TDimMember* m = target->Member(parentLabel->Value());
            if (!m || m->DimIndex() < 0)
                throw Exception(QStringLiteral("--top: the members under the group \"%1\" of "
                                               "\"%2\" cannot be folded")
                                    .arg(parentLabel->LabelText(), target->DisplayName()));
            parent = m->DimIndex();
        }
        // An existing parent keeps its slot, since emplace does not overwrite; only a parent met
        // for the first time adds a new member.
        auto [slot, added] =
            slotOfParent.emplace(parent, static_cast<int32_t>(plan.NewMemberParents.size()));
        if (added)
            plan.NewMemberParents.push_back(parent);
        for (size_t k = static_cast<size_t>(top.Count); k < ranked.size(); ++k)
            foldSlot[ranked[k].Label] = slot->second;
    }
    if (foldSlot.empty())
        return plan;

    // Each fact follows the labels it counts in from the top list down; it moves when it
    // reaches a folded one. The facts are read in parts on every core (the look-ups only
    // read), each part's moves in fact order, joined in part order.
    const TFactTable& facts = grid.Cube()->FactTable();
    // Present for certain: some label was folded, so the top list was not empty and was collected
    // first.
    const TListInfo& topList = index.at(&grid.RowLabelNodes());
    constexpr int64_t kFactsPerPart = int64_t(1) << 16;
    // Rounded up, so 70,000 facts make two parts, the second one short.
    const int64_t parts = (facts.Count() + kFactsPerPart - 1) / kFactsPerPart;
    // Each part writes only its own vector, so the threads need no lock and the result does not
    // depend on their timing.
    std::vector<std::vector<std::pair<int64_t, int32_t>>> partMoves(static_cast<size_t>(parts));
    ParallelFor(parts, [&](int64_t part) {
        std::vector<std::pair<int64_t, int32_t>>& moves = partMoves[static_cast<size_t>(part)];
        const int64_t end = std::min(facts.Count(), (part + 1) * kFactsPerPart);
        for (int64_t f = part * kFactsPerPart; f < end; ++f) {
            const TListInfo* list = &topList;
            while (list) {
                const TDimensionState* d = list->State;
                if (!d)
                    break;
                const int32_t cubeMember = facts.GetDim(f, d->DimID());
                const auto& conversion = d->IndexConversion();
                int s = cubeMember >= 0 && static_cast<size_t>(cubeMember) < conversion.size()
                            ? conversion[static_cast<size_t>(cubeMember)]
                            : -1;
                // A fact of a hidden member counted in no label.
                if (s < 0 || (d->DimID() == plan.DimID && !d->GetVisible(s)))
                    break;
                const TLabelNode* label = nullptr;
                // A member with no label of its own in this list counts in its nearest ancestor
                // that has one. In a nested list of the same dimension the climb starts again from
                // the fact's own member and stops at a lower label.
                for (; s >= 0 && !label; s = d->GetParentIndex(s)) {
                    const auto it = list->Members.find(s);
                    if (it != list->Members.end())
                        label = it->second;
                }
                if (!label)
                    break;
                // The walk ends at the first folded label, so a fact is moved at most once.
                if (const auto fold = foldSlot.find(label); fold != foldSlot.end()) {
                    moves.emplace_back(f, fold->second);
                    break;
                }
                list = nullptr;
                // Only expanded labels had their child lists collected; under any other label the
                // fact has nowhere further to go.
                if (label->Expanded() && label->ChildNodes() && label->ChildNodes()->Count() > 0)
                    if (const auto child = index.find(label->ChildNodes()); child != index.end())
                        list = &child->second;
            }
        }
    });
    size_t moveCount = 0;
    for (const auto& moves : partMoves)
        moveCount += moves.size();
    plan.Moves.reserve(moveCount);
    for (const auto& moves : partMoves)
        plan.Moves.insert(plan.Moves.end(), moves.begin(), moves.end());
    return plan;
}

// Slot k of the plan becomes cube member n + k. The dimension's per-member lists run parallel to
// the member index, so each one in use must grow by one entry per new member.
void ApplyFoldPlan(TCustomKorvane& cube, TFoldPlan& plan) {
    TDimension& dim = cube.Dimensions()[plan.DimID];
    const int32_t n = dim.MemberCount();
    const int32_t added = static_cast<int32_t>(plan.NewMemberParents.size());
    // Tested before the first change, so a refusal leaves the cube as it was.
    if (int64_t(n) + added > kMaxDimensionMembers)
        throw Exception(Format(GetMessageText(kvTooLongDimensionError),
                               {dim.FDisplayName, static_cast<long long>(n + added)}));
    const bool stringKeys = dim.FStrID && !dim.FStringKeys.empty();
    // Keys nobody else has, so that a look-up by key never finds the new member for another.
    QSet<QString> keys(dim.FStringKeys.begin(), dim.FStringKeys.end());
    int32_t nextKey = 0;
    for (int32_t k : dim.FItems)
        nextKey = std::max(nextKey, k == std::numeric_limits<int32_t>::max() ? k : k + 1);
    for (int32_t k = 0; k < added; ++k) {
        const int32_t member = n + k;
        const int32_t parent = plan.NewMemberParents[static_cast<size_t>(k)];
        if (stringKeys) {
            QString key = plan.Caption;
            // If the caption "Others" is already a key, the new members get "Others (2)", "Others
            // (3)" and so on.
            for (int i = 2; keys.contains(key); ++i)
                key = QStringLiteral("%1 (%2)").arg(plan.Caption).arg(i);
            keys.insert(key);
            dim.FStringKeys.push_back(key);
            dim.FItems.push_back(member);
        } else {
            dim.FItems.push_back(nextKey++);
        }
        // A flat dimension may have no parent list. The first new member with a parent creates it,
        // and the resize gives the members before it -1, for no parent.
        if (!dim.FParents.empty() || parent >= 0) {
            dim.FParents.resize(static_cast<size_t>(member), -1);
            dim.FParents.push_back(parent);
        }
        if (!dim.FDatabaseRanks.empty())
            dim.FDatabaseRanks.push_back(member);
        for (int a = 0; a < dim.FAttributeList.Count(); ++a) {
            std::vector<QString>& values = dim.FAttributeList[a].Values;
            // Appending to a list of another length would put the caption at the wrong member's
            // position.
            if (values.size() == static_cast<size_t>(member))
                values.push_back(plan.Caption);
        }
        if (dim.FHasUsedMembers)
            dim.FUsedMembers.push_back(member);
    }
    // Waits until the loop has finished writing FParents.
    if (dim.FHier)
        dim.RebuildParentFlags();
    TFactTable& facts = cube.FactTable();
    for (const auto& [fact, slot] : plan.Moves)
        facts.SetDim(fact, plan.DimID, n + slot);
    plan.FirstNewMember = n;
}

void ShowFoldedMembers(TGridInfo& grid, const TFoldPlan& plan) {
    TDimensionState* d = grid.DimensionStates().FindDimID(plan.DimID);
    if (!d)
        return;
    grid.BeginChange();
    grid.DimensionStates().BeginUpdate();
    // Goes through the state's own indexes, which need not equal the cube's.
    for (int s = 0; s < d->MemberCount(); ++s)
        if (isNewMember(*d, plan, s)) {
            d->SetCaption(s, plan.Caption);
            d->SetVisible(s, true);
        }
    grid.DimensionStates().EndUpdate();
    grid.EndChange(gePivot);
}

// Sorting places a folded member by its value like any other; this moves it behind its siblings
// and refreshes the layout once, if anything moved.
void PutFoldedMembersLast(TGridInfo& grid, const TFoldPlan& plan) {
    const TDimensionState* d = grid.DimensionStates().FindDimID(plan.DimID);
    if (!d || grid.RowLabelNodes().Count() == 0)
        return;
    std::vector<const TLabelNodes*> lists;
    collectLists(grid.RowLabelNodes(), lists);
    bool moved = false;
    for (const TLabelNodes* constList : lists) {
        // The list as its labels hold it.
        TLabelNodes* list = (*constList)[0]->LabelNodes();
        std::vector<int> order(static_cast<size_t>(list->Count()));
        std::iota(order.begin(), order.end(), 0);
        auto isFolded = [&](int i) {
            const TLabelNode* node = (*list)[i];
            return !node->IsSubTotal() && node->DimID() == plan.DimID &&
                   isNewMember(*d, plan, node->Value());
        };
        const auto it = std::find_if(order.begin(), order.end(), isFolded);
        if (it == order.end())
            continue;
        // After the last member; a total that comes last stays last.
        int last = list->Count() - 1;
        while (last >= 0 && (*list)[last]->IsSubTotal())
            --last;
        const int from = *it;
        if (from >= last)
            continue;
        // For A, folded, B, total the order is 0 1 2 3 with from 1 and last 2. Erasing gives 0 2 3
        // and inserting at position 2 gives 0 2 1 3: the erase shifts the later entries down by
        // one, so position last falls right behind B.
        order.erase(it);
        order.insert(order.begin() + last, from);
        list->Reorder(order);
        moved = true;
    }
    if (moved)
        grid.RefreshVisibleLayout();
}

} // namespace kv::cli
