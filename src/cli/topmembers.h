#pragma once
// --top N[:D]: under every parent label, the N largest members of row dimension D stay and the
// rest fold into one member captioned as the catalogue's default group ("Прочие" / "Others").
//
// The folded member's values are the cube's own aggregation of the facts it holds, for every
// function (medians and deviations included): the facts of the folded labels are moved, in the
// pivot's own copy of the cube, to a new member of D that sits where the folded ones did (at
// the top, or under their parent member of a hierarchy), and the grid is laid out again over
// that cube. Only the facts that counted in a folded label move, so every parent's total stays
// what it was.

#include "cli/pivotorder.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace kv {
class TCustomKorvane;
class TGridInfo;
} // namespace kv

namespace kv::cli {

struct TFoldPlan {
    int DimID = -1;
    QString Caption;
    // The new members in the order they are appended to the dimension: each one's parent
    // member in the cube (-1 at the top).
    std::vector<int32_t> NewMemberParents;
    // Fact index -> position in NewMemberParents.
    std::vector<std::pair<int64_t, int32_t>> Moves;
    // Set by ApplyFoldPlan: the cube member index of the first new member.
    int32_t FirstNewMember = -1;
};

// Decides the fold from a grid laid out and sorted as the output wants it: the dimension (Top's,
// else the innermost row dimension), for every sibling list of its labels the members ranked by
// RankBy's summary and function over all columns (largest first, empty last, ties in the list's
// order). Raises Exception for a dimension that is unknown or not in the row area, and for a
// list to fold that belongs to a group.
TFoldPlan PlanTopMembers(TGridInfo& grid, const TTopOption& top, const TValueColumn& rankBy);

// Appends the new members to the cube's dimension and moves the facts. The cube must not be
// bound to a grid. Raises Exception when the dimension would exceed its member limit.
void ApplyFoldPlan(TCustomKorvane& cube, TFoldPlan& plan);

// In a grid laid out over the folded cube, before its labels are expanded: the new members get
// the caption and are shown (a --only of the dimension hid them with everything it did not
// name). Runs its own change of the grid.
void ShowFoldedMembers(TGridInfo& grid, const TFoldPlan& plan);
// After the rows are sorted: each new member's label goes last among its sibling members.
void PutFoldedMembersLast(TGridInfo& grid, const TFoldPlan& plan);

} // namespace kv::cli
