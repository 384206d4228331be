#pragma once
// The aggregation engine of one grid: the active dimensions with their ranges, the leaf totals
// of one scan of the fact table, the lines rolled up from them, the statistics of the second
// pass, and the cell read GetAggregate.
//
// Cell addressing. A SumIndex has one entry per active dimension in ActiveDimIDs order: a state
// member index, or -1 for the total over that dimension. The cell offset is the mixed-radix
// number sum(idx(i) * Range(i)) in which -1 counts as MemberCount(i); Range of the last active
// dimension is 1 and each earlier one is the next one's times (its MemberCount + 1). The totals
// mask has bit i set for a -1 entry; the level signature is sum(level(i) * HierRange(i)) with a
// total counting as level 1, HierRange built like Range from LevelsCount + 1. A line is every
// cell sharing a mask and a signature; its ID is mask << 32 | signature.
//
// Which facts count. A fact counts in a summary when its value is not the null marker, its
// member in every active dimension is a visible leaf of the state (or is not in the state's tree
// at all: such a fact counts only in totals over that dimension), and its member in every page
// dimension with hidden members is visible. The same rule feeds sums, counts and statistics.
//
// Lifetime. Lines and leaf totals stay valid for one set of active dimensions, members,
// visibility and page selection: the grid calls RebuildActiveDimIDs after a layout change and
// RebuildRanges after any change of members, groups, visibility or the page selection, and
// InvalidateFactTable after the fact table's contents changed.

#include "engine/aggregation.h"
#include "engine/aggregationtotals.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kv {

class TSummaryStates;
namespace detail {
struct TScanPlan;
}

// The live state of one summary in a grid: its totals of every line and its leaf totals.
class TSummaryState {
public:
    int SumID() const { return fSumID; }
    // Leaf totals were built since the last discard.
    bool Loaded() const { return FLoaded; }
    // The totals of line LineIndex (see TSummaryStates::BuildLine), or nullptr.
    const TTotals* LineTotals(int lineIndex) const;
    const TTotals* FactTotals() const { return FFactTotals.get(); }

private:
    friend class TSummaryStates;
    explicit TSummaryState(int sumID) : fSumID(sumID) {}

    int fSumID;
    bool FLoaded = false;
    std::vector<std::unique_ptr<TTotals>> FAllTotals;
    std::unique_ptr<TTotals> FFactTotals;
};

class TSummaryStates {
public:
    static constexpr int kMaxActiveDimensions = 32;

    explicit TSummaryStates(IAggregationGrid& grid);
    ~TSummaryStates();
    TSummaryStates(const TSummaryStates&) = delete;
    TSummaryStates& operator=(const TSummaryStates&) = delete;

    // One state per summary of the grid's fact table (none while inactive); discards every
    // line, leaf total and kept values. The active dimensions are left alone. Earlier state
    // pointers (as bound to TSummaryInfo) become invalid.
    void RebuildSummaryStates();
    int Count() const { return static_cast<int>(FStates.size()); }
    TSummaryState& operator[](int i) const { return *FStates[static_cast<size_t>(i)]; }
    // The state of summary SumID, or nullptr.
    TSummaryState* FindSumID(int sumID) const;

    // Recomputes the active dimensions (row then column dimensions, ordered by member count,
    // largest first, equal counts keeping their order) and their ranges. Nothing is discarded
    // when the list is unchanged. Raises ECubeError kvecTooMuchDimensions (more than 32) or
    // kvecTooLargeActiveCapacity (capacity of 2^63 or more, or a level signature beyond 32
    // bits); the engine then stays exactly as it was, so the grid can put its layout back.
    void RebuildActiveDimIDs();
    // The same checks for a prospective layout without changing anything.
    void CheckActiveDimensions(const std::vector<int>& rowDimIDs,
                               const std::vector<int>& colDimIDs) const;
    // Re-reads the active dimension states (members, levels, visibility, page filters) and
    // reassigns the ranges; discards every line and the leaf totals. Raises ECubeError
    // kvecTooLargeActiveCapacity when grown member counts exceed the limit; every cell then reads
    // as empty until a rebuild succeeds.
    void RebuildRanges();
    // Discards the lines but keeps the leaf totals (a restored pivot state).
    void DiscardLines();
    // The fact table's contents changed: discards everything, the values kept for statistics
    // included.
    void InvalidateFactTable();

    const std::vector<int>& ActiveDimIDs() const { return FActiveDimIDs; }
    // Per cube dimension its position in ActiveDimIDs, or -1.
    const std::vector<int>& ActiveDimIndexes() const { return FActiveDimIndexes; }
    int ActiveDimCount() const { return static_cast<int>(FActiveDimIDs.size()); }
    int64_t CubeCapacity() const { return FCubeCapacity; }
    int64_t DimRange(int activeIndex) const;
    uint32_t DimHierRange(int activeIndex) const;

    // A SumIndex of -1 entries.
    std::vector<int32_t> CreateSumIndex() const;
    // One entry per cube dimension (-1 for dimensions that are not active).
    std::vector<int32_t> NewGlobalSumIndex(const std::vector<int32_t>& sumIndex) const;
    // False when an entry that is not -1 names a hidden member (or is out of range).
    bool IsVisible(const std::vector<int32_t>& sumIndex) const noexcept;
    // True when no entry names a member with children.
    bool IsLeaf(const std::vector<int32_t>& sumIndex) const noexcept;
    // True when the cell is empty for every summary.
    bool IsIndexSparse(const std::vector<int32_t>& sumIndex) noexcept;
    // The cell offset, or -1 when the SumIndex does not fit the active dimensions.
    int64_t CellOffset(const std::vector<int32_t>& sumIndex) const noexcept;

    // The value of the summary's cell under the function: true and Res set when the cell has a
    // value, else false and Res = 0. Never raises.
    bool GetAggregate(const TSummaryState& state, const std::vector<int32_t>& sumIndex,
                      TFunction function, double& res) noexcept;
    bool GetAggregate(int sumID, const std::vector<int32_t>& sumIndex, TFunction function,
                      double& res) noexcept;

    // The line of a totals mask and level vector (one entry per active dimension: the level of
    // the member, -1 for a total), built from the smallest finer line or the leaf totals when it
    // does not exist yet. Returns its index in the line list, or -1 when there are no summaries
    // or no active fact table. Lines are numbered in the order they were built; an index stays
    // valid until the lines are discarded.
    int BuildLine(uint32_t mask, const std::vector<int32_t>& levels);
    int LineCount() const { return static_cast<int>(FLineIDs.size()); }
    int64_t LineID(int lineIndex) const { return FLineIDs[static_cast<size_t>(lineIndex)]; }
    int64_t LineCellCount(int lineIndex) const;
    // Number of leaf cells (0 before the leaf totals are built).
    int64_t FactCellCount() const { return static_cast<int64_t>(FFactOffsets.size()); }

    // Lines built before the label trees: every active dimension at level 1; then, with row and
    // column dimensions, the first of each at level 1 with all others totalled; the first row
    // dimension alone; the first column dimension alone.
    void BuildLinesInAdvance();
    // Lines built before a label of one area is expanded into its area's next dimension:
    // LabelSumIndex holds the label's members (other entries -1), NextDimID is the dimension
    // expanded into, OtherArea the other area's dimensions with their open levels, in area order.
    void BuildLinesForExpansion(const std::vector<int32_t>& labelSumIndex, int nextDimID,
                                const std::vector<std::pair<int, int>>& otherArea);

    // The leaf scan takes the facts in chunks of this many (0: the default); the results do not
    // depend on it, nor on the thread count.
    void SetScanChunkFacts(int64_t facts) { FScanChunkFacts = facts; }
    static constexpr int64_t kLeafScanChunkFacts = 16384;

    // User functions (stCustom1 ...); unset, they read as 0.
    TCalcAggregateFunction OnCalcAggregateFunction;

private:
    struct TActiveDim;
    struct TPageFilter;
    struct TLine;
    struct TLayout;
    struct TCellValues;
    struct TRollUp;

    TLayout makeLayout(const std::vector<int>& dimIDs, bool snapshotMembers) const;
    std::vector<int> candidateDimIDs(const std::vector<int>& rowDimIDs,
                                     const std::vector<int>& colDimIDs) const;
    void install(TLayout&& layout);
    void discardAll();
    detail::TScanPlan scanPlan() const;
    template <class Visit, class Ahead>
    void scanCountingFacts(const detail::TScanPlan& plan, int64_t first, int64_t last,
                           Visit&& visit, Ahead&& ahead) const;
    template <class Visit>
    void scanCountingFacts(const detail::TScanPlan& plan, int64_t first, int64_t last,
                           Visit&& visit) const;
    void buildFactTotals();
    void buildLeafLookup();
    void buildFactLeafCells();
    int lookupLeafCell(int64_t offset) const;
    const TCellValues& cellValues(int sumID);
    int findLine(int64_t lineID) const;
    int findSourceLine(uint32_t mask, uint32_t signature) const;
    bool lineKey(const std::vector<int32_t>& sumIndex, uint32_t& mask, std::vector<int32_t>& levels,
                 uint32_t& signature) const;
    uint32_t signatureOf(uint32_t mask, const std::vector<int32_t>& levels) const;
    // Per active dimension, the member each member rolls up to at the line's level; Cells is
    // the number of cells that will be looked up (few cells are looked up one by one).
    std::vector<TRollUp> rollUps(uint32_t mask, const std::vector<int32_t>& levels,
                                 size_t cells) const;
    // The cell of a line that a cell of a finer line (or a leaf cell) rolls up to, from the
    // finer cell's offset: per active dimension the decoded member, the total for one the line
    // totals (Mask), for one out of range or rolled up to nothing, else its ancestor at the
    // line's level (Maps). Returns the cell's offset; with LocalRange (per dimension its weight
    // among the line's own cells, unused for totalled ones) also its index there in Local.
    static int64_t rollUpOffset(const std::vector<TActiveDim>& dims, int64_t offset, uint32_t mask,
                                const std::vector<TRollUp>& maps,
                                const int64_t* localRange = nullptr, int64_t* local = nullptr);
    void calcFunctions(TSummaryState& state, int lineIndex, bool withMedian);
    void calcFunctionsInFactOrder(TSummaryState& state, int lineIndex);
    std::vector<int32_t> leafToLine(const TLine& line, const TTotals& totals) const;
    bool getAggregate(const TSummaryState& state, const std::vector<int32_t>& sumIndex,
                      TFunction function, double& res);

    IAggregationGrid& FGrid;
    std::vector<std::unique_ptr<TSummaryState>> FStates;
    std::vector<int> FActiveDimIDs;
    std::vector<int> FActiveDimIndexes;
    std::unique_ptr<TLayout> FLayout;
    bool FRangesValid = false;
    int64_t FCubeCapacity = 0;

    // Lines in the order they were built (an index stays valid until the lines are discarded),
    // and each line's index by its ID.
    std::vector<int64_t> FLineIDs;
    std::vector<std::unique_ptr<TLine>> FLines;
    std::unordered_map<int64_t, int> FLineIndexes;
    std::vector<int64_t> FFactOffsets;
    bool FFactTotalsBuilt = false;
    // Leaf cell of every fact (-1: the fact counts nowhere), built for the first statistics in
    // fact order (user functions without the median).
    std::vector<int32_t> FFactLeafCells;
    bool FFactLeafCellsBuilt = false;
    // Offset -> leaf cell, dense over the capacity or hashed.
    std::vector<int32_t> FLeafDense;
    std::vector<int64_t> FLeafHashKeys;
    std::vector<int32_t> FLeafHashCells;
    // Per summary, the values of its counting facts grouped by leaf cell (built when its
    // statistics are first wanted).
    std::vector<std::unique_ptr<TCellValues>> FCellValues;
    int64_t FScanChunkFacts = 0;
    int64_t FLastLineID = -1;
    int FLastLineIndex = -1;
    std::vector<int32_t> FScratchLevels;
};

} // namespace kv
