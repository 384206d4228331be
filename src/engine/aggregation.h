#pragma once
// What the aggregation engine reads of a grid and of its dimension states. The view layer's
// dimension states and grid implement these two interfaces; the engine never includes the view.
//
// Member indexes here are always the dimension state's own indexes (groups included, renumbered
// by every rebuild of the members); only IndexConversion takes a fact-table member index.
//
// The engine copies what it needs out of these interfaces when the active dimensions or the
// ranges are rebuilt (TSummaryStates::RebuildActiveDimIDs / RebuildRanges), so no virtual call
// is made per fact. The grid must therefore call RebuildRanges after every change of members,
// groups, visibility or page selection before it reads a cell again.

#include "foundation/enumerations.h"

#include <cstdint>
#include <vector>

namespace kv {

class TFactTable;
class TSummaryInfo;

// One dimension state as the aggregation sees it.
class IAggregationDimension {
public:
    virtual ~IAggregationDimension() = default;

    // Position of the dimension in the cube's dimension list and in every fact record.
    virtual int AggregationDimID() const = 0;
    // Members of the state, groups included (FMemberCount).
    virtual int32_t AggregationMemberCount() const = 0;
    // Deepest hierarchy level present, at least 1 (FLevelsCount).
    virtual int32_t AggregationLevelsCount() const = 0;
    // Level of a member, 1 at the top (FLevels).
    virtual int32_t AggregationLevel(int32_t member) const = 0;
    // Parent of a member, -1 at the top (FParents).
    virtual int32_t AggregationParent(int32_t member) const = 0;
    // The member has children (a non-nil FChildrenList entry).
    virtual bool AggregationHasChildren(int32_t member) const = 0;
    // Number of fact-table members, the size of FIndexConversion.
    virtual int32_t AggregationFactMemberCount() const = 0;
    // Fact-table member index -> state member index, -1 where the member is not in the tree.
    virtual int32_t AggregationIndexConversion(int32_t factMember) const = 0;
    // Some member is hidden (FFiltered).
    virtual bool AggregationFiltered() const = 0;
    // The member is visible (DoGetVisible).
    virtual bool AggregationVisible(int32_t member) const = 0;
    // The engine hands back the dimension's weight in a cell offset and in a level signature
    // (FRange, FHierRange) each time it assigns ranges; 0 and 0 when the dimension is not active.
    virtual void SetAggregationRanges(int64_t range, uint32_t hierRange) = 0;
};

// The grid as the aggregation sees it.
class IAggregationGrid {
public:
    virtual ~IAggregationGrid() = default;

    // The fact table of the bound cube, or nullptr while the grid or the cube is not active.
    virtual const TFactTable* AggregationFactTable() const = 0;
    // The dimension state of a cube dimension (0 .. fact table's DimCount - 1), or nullptr.
    virtual IAggregationDimension* AggregationDimension(int dimID) = 0;
    // Dimension IDs of an area (dgRow, dgCol, dgPage) in the area's order.
    virtual std::vector<int> AggregationAreaDimIDs(TDimGroup area) const = 0;
    // Display settings of a summary (for "is the median shown"), or nullptr.
    virtual const TSummaryInfo* AggregationSummaryInfo(int sumID) const = 0;
    // Number of user functions defined in the grid (function definitions minus 11, 0..5).
    virtual int AggregationCustomFunctionCount() const = 0;
};

} // namespace kv
