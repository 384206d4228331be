/*
 * Answers aggregate queries over a fact table by building totals on demand and caching them. The
 * row and column dimensions are ordered and given strides, so that one 64-bit offset names a cell,
 * and a line holds the cells for one choice of totalled dimensions and levels. The first line
 * built triggers a scan of the facts into leaf totals; later lines are rolled up from a compatible
 * line or from those leaf totals. States and a layout must both be in place before a line can be
 * built, and installing either drops the totals cached so far. Queries fill the caches and a
 * scratch vector without taking a lock, so calls on one object must not overlap.
 */
#include "engine/summarystates.h"

#include "engine/aggregationcells.h"
#include "engine/aggregationlayout.h"
#include "engine/facttable.h"
#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/workerthreads.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace kv {

using detail::TCellAccumulator;

using namespace detail;

// The index is a position in FLines as well, because BuildLine appends to both together. The
// returned pointer lives until the lines are discarded.
const TTotals* TSummaryState::LineTotals(int lineIndex) const {
    if (lineIndex < 0 || lineIndex >= static_cast<int>(FAllTotals.size()))
        return nullptr;
    return FAllTotals[static_cast<size_t>(lineIndex)].get();
}

TSummaryStates::TSummaryStates(IAggregationGrid& grid) : FGrid(grid) {}

TSummaryStates::~TSummaryStates() = default;

// Makes one state per summary of the fact table, with the position as its ID, which is what
// FindSumID relies on. The installed layout and active dimensions stay as they are. Without a fact
// table no states remain, and BuildLine then returns -1.
void TSummaryStates::RebuildSummaryStates() {
    FStates.clear();
    // Also resets FFactTotalsBuilt. If it stayed set, BuildLine would skip the scan while the new
    // states have no leaf totals.
    discardAll();
    const TFactTable* table = FGrid.AggregationFactTable();
    if (!table)
        return;
    for (int s = 0; s < table->SumCount(); ++s)
        FStates.push_back(std::unique_ptr<TSummaryState>(new TSummaryState(s)));
}

TSummaryState* TSummaryStates::FindSumID(int sumID) const {
    if (sumID < 0 || sumID >= Count())
        return nullptr;
    return FStates[static_cast<size_t>(sumID)].get();
}

// Takes the row dimensions, then the column ones, keeps the first of any duplicates, skips IDs the
// grid does not know, and sorts by falling member count. Because makeLayout gives the first
// dimension the largest range, the biggest dimension varies slowest in the offsets.
std::vector<int> TSummaryStates::candidateDimIDs(const std::vector<int>& rowDimIDs,
                                                 const std::vector<int>& colDimIDs) const {
    std::vector<int> ids;
    std::vector<int32_t> counts;
    for (const auto* list : {&rowDimIDs, &colDimIDs}) {
        for (int id : *list) {
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                continue;
            IAggregationDimension* dim = FGrid.AggregationDimension(id);
            if (!dim)
                continue;
            ids.push_back(id);
            counts.push_back(dim->AggregationMemberCount());
        }
    }
    // Adjacent exchanges, only when the earlier one has strictly fewer members.
    for (size_t pass = 0; pass + 1 < ids.size(); ++pass)
        for (size_t j = 0; j + 1 < ids.size() - pass; ++j)
            if (counts[j] < counts[j + 1]) {
                // The strict comparison keeps equal counts in their incoming order: counts 3, 10,
                // 10 become 10, 10, 3 with the two tens not exchanged. A stable order matters
                // because RebuildActiveDimIDs compares the list with the previous one.
                std::swap(counts[j], counts[j + 1]);
                std::swap(ids[j], ids[j + 1]);
            }
    return ids;
}

// Works out the strides, and on request copies the members, into a fresh object without touching
// the installed layout. It throws on too many dimensions, on an unknown dimension and when the
// offsets or signatures no longer fit their types, so a caller can test a choice of dimensions
// before installing it.
TSummaryStates::TLayout TSummaryStates::makeLayout(const std::vector<int>& dimIDs,
                                                   bool snapshotMembers) const {
    // Totals masks are 32-bit and are built with 1u shifted by the dimension's position, so the
    // number of active dimensions has to stay within those bits.
    if (dimIDs.size() > static_cast<size_t>(kMaxActiveDimensions))
        throw ECubeError(GetMessageText(kvecTooMuchDimensions));
    TLayout layout;
    layout.Dims.resize(dimIDs.size());
    for (size_t i = 0; i < dimIDs.size(); ++i) {
        IAggregationDimension* state = FGrid.AggregationDimension(dimIDs[i]);
        TActiveDim& d = layout.Dims[i];
        d.DimID = dimIDs[i];
        if (!state)
            raiseCapacity();
        d.MemberCount = std::max<int32_t>(0, state->AggregationMemberCount());
        d.LevelsCount = std::max<int32_t>(1, state->AggregationLevelsCount());
    }
    // Ranges from the last active dimension to the first.
    int64_t c = 1;
    uint64_t h = 1;
    for (size_t k = layout.Dims.size(); k-- > 0;) {
        TActiveDim& d = layout.Dims[k];
        // With member counts 10 and 3 and level counts 2 and 1, the second dimension gets Range 1
        // and HierRange 1, the first Range 4 and HierRange 2. The capacity ends at 11 * 4 = 44 and
        // h at 2 * 3 = 6.
        d.Range = c;
        // An h of exactly 2^32 passes the check below and would become 0 here for the next
        // dimension, but multiplying it by at least 2 then raises before the layout can be used.
        d.HierRange = static_cast<uint32_t>(h);
        // Each dimension takes MemberCount + 1 slots: 0 to MemberCount - 1 for the members and the
        // last one for its total. This keeps the offsets of different cells distinct.
        if (__builtin_mul_overflow(c, int64_t(d.MemberCount) + 1, &c))
            raiseCapacity();
        // At this point h is at most 2^32 and the factor at most 2^31, so the product fits 64 bits
        // and the comparison after it sees the true value.
        h *= uint64_t(d.LevelsCount) + 1;
        // The signature is a 32-bit number; its largest value is h - 1.
        if (h > (uint64_t(1) << 32))
            raiseCapacity();
    }
    layout.Capacity = c;
    // Without the member snapshot the result serves to check capacity only. Its Levels, Visible
    // and other arrays are empty, so it must not be installed.
    if (!snapshotMembers)
        return layout;

    // The members are copied so that queries and roll-ups read plain arrays instead of calling the
    // dimension. Later changes in the dimension's tree or filter are therefore not seen until a
    // new layout is installed.
    for (TActiveDim& d : layout.Dims) {
        IAggregationDimension* state = FGrid.AggregationDimension(d.DimID);
        const size_t n = static_cast<size_t>(d.MemberCount);
        d.Filtered = state->AggregationFiltered();
        d.Levels.resize(n);
        d.Parents.resize(n);
        d.HasChildren.resize(n);
        d.Visible.resize(n);
        for (int32_t m = 0; m < d.MemberCount; ++m) {
            const size_t k = static_cast<size_t>(m);
            d.Levels[k] = state->AggregationLevel(m);
            const int32_t parent = state->AggregationParent(m);
            // A parent outside the tree turns the member into a root, so code that follows Parents
            // can use a non-negative entry as an index without checking it.
            d.Parents[k] = (parent >= 0 && parent < d.MemberCount) ? parent : -1;
            d.HasChildren[k] = state->AggregationHasChildren(m) ? 1 : 0;
            d.Visible[k] = (!d.Filtered || state->AggregationVisible(m)) ? 1 : 0;
        }
        // Needs Levels, Parents, MemberCount and LevelsCount to be filled in already.
        d.IndexLevels();
        const int32_t factMembers = std::max<int32_t>(0, state->AggregationFactMemberCount());
        // Maps a member index used in the fact records to the dimension's own member index, with
        // -1 where there is no such member.
        d.Conversion.resize(static_cast<size_t>(factMembers));
        for (int32_t f = 0; f < factMembers; ++f) {
            const int32_t m = state->AggregationIndexConversion(f);
            d.Conversion[static_cast<size_t>(f)] = (m >= 0 && m < d.MemberCount) ? m : -1;
        }
    }
    // Page dimensions have no slot in the cell offset. Only the filtered ones are recorded, with
    // one pass flag per fact member, so that hidden members can be told apart during the scan.
    for (int id : FGrid.AggregationAreaDimIDs(dgPage)) {
        IAggregationDimension* state = FGrid.AggregationDimension(id);
        if (!state || !state->AggregationFiltered())
            continue;
        TPageFilter page;
        page.DimID = id;
        const int32_t factMembers = std::max<int32_t>(0, state->AggregationFactMemberCount());
        const int32_t members = state->AggregationMemberCount();
        page.Pass.resize(static_cast<size_t>(factMembers));
        for (int32_t f = 0; f < factMembers; ++f) {
            const int32_t m = state->AggregationIndexConversion(f);
            // A member outside the state's tree cannot be hidden.
            page.Pass[static_cast<size_t>(f)] =
                (m < 0 || m >= members || state->AggregationVisible(m)) ? 1 : 0;
        }
        layout.Pages.push_back(std::move(page));
    }
    return layout;
}

// Does the same work as RebuildActiveDimIDs up to the limits, then drops the result. A throw means
// these areas cannot be active together; the current layout and totals stay untouched either way.
void TSummaryStates::CheckActiveDimensions(const std::vector<int>& rowDimIDs,
                                           const std::vector<int>& colDimIDs) const {
    makeLayout(candidateDimIDs(rowDimIDs, colDimIDs), false);
}

// Puts a finished layout into use. The dimensions are told their ranges, the ID list and its
// reverse map are replaced, and everything computed with the previous ranges is dropped.
void TSummaryStates::install(TLayout&& layout) {
    const TFactTable* table = FGrid.AggregationFactTable();
    std::vector<int> ids;
    for (const TActiveDim& d : layout.Dims)
        ids.push_back(d.DimID);
    // Dimensions that leave the layout get ranges of 0. This has to read FActiveDimIDs before the
    // new list is moved into it below.
    for (int old : FActiveDimIDs)
        if (std::find(ids.begin(), ids.end(), old) == ids.end())
            if (IAggregationDimension* state = FGrid.AggregationDimension(old))
                state->SetAggregationRanges(0, 0);
    for (const TActiveDim& d : layout.Dims)
        if (IAggregationDimension* state = FGrid.AggregationDimension(d.DimID))
            state->SetAggregationRanges(d.Range, d.HierRange);
    FActiveDimIDs = std::move(ids);
    // Maps a dimension ID to its position in the layout, or -1 when it is not active. With active
    // IDs 2 and 0 out of three dimensions it holds 1, -1, 0.
    FActiveDimIndexes.assign(static_cast<size_t>(table ? table->DimCount() : 0), -1);
    for (size_t i = 0; i < FActiveDimIDs.size(); ++i) {
        const int id = FActiveDimIDs[i];
        if (id >= 0 && id < static_cast<int>(FActiveDimIndexes.size()))
            FActiveDimIndexes[static_cast<size_t>(id)] = static_cast<int>(i);
    }
    FCubeCapacity = layout.Capacity;
    FLayout = std::make_unique<TLayout>(std::move(layout));
    FRangesValid = true;
    // Cached offsets are sums of member times Range, so they would name other cells under the new
    // ranges.
    discardAll();
}

// Brings the active dimensions in line with the row and column areas. Without a fact table it
// takes the ranges back from the old dimensions and leaves no layout, which makes queries return
// false.
void TSummaryStates::RebuildActiveDimIDs() {
    if (!FGrid.AggregationFactTable()) {
        for (int old : FActiveDimIDs)
            if (IAggregationDimension* state = FGrid.AggregationDimension(old))
                state->SetAggregationRanges(0, 0);
        FActiveDimIDs.clear();
        FActiveDimIndexes.clear();
        FLayout.reset();
        FRangesValid = false;
        FCubeCapacity = 0;
        discardAll();
        return;
    }
    std::vector<int> ids =
        candidateDimIDs(FGrid.AggregationAreaDimIDs(dgRow), FGrid.AggregationAreaDimIDs(dgCol));
    // Compares the dimension IDs and nothing else. When the members, levels or visibility of the
    // same dimensions have changed, RebuildRanges has to be called, as this returns with the old
    // snapshot in place.
    if (FLayout && FRangesValid && ids == FActiveDimIDs)
        return;
    // The layout is completed before install starts, so a throw here leaves the earlier layout,
    // its lines and its leaf totals usable.
    install(makeLayout(ids, true));
}

// Takes a new snapshot of the dimensions already active, in their present order. They are not
// sorted again, even when their member counts have changed places.
void TSummaryStates::RebuildRanges() {
    if (!FGrid.AggregationFactTable()) {
        RebuildActiveDimIDs();
        return;
    }
    try {
        install(makeLayout(FActiveDimIDs, true));
    } catch (...) {
        // The old layout may no longer match the dimensions, so it is marked unusable instead of
        // being kept. BuildLine and getAggregate refuse to work until an install succeeds, and the
        // shortcut in RebuildActiveDimIDs is off as well.
        FRangesValid = false;
        discardAll();
        throw;
    }
}

// Drops the lines of all states but keeps the leaf totals, so lines can be built again without
// another scan of the facts. Pointers handed out by LineTotals end here.
void TSummaryStates::DiscardLines() {
    FLineIDs.clear();
    FLines.clear();
    FLineIndexes.clear();
    for (auto& state : FStates)
        state->FAllTotals.clear();
    // The remembered line is a position in the lists just emptied. Left set, the next query with
    // the same ID would index past the end of FAllTotals.
    FLastLineID = -1;
    FLastLineIndex = -1;
}

// Returns to the state before the first scan while keeping the layout and the states themselves.
// The next line that is asked for scans the facts again.
void TSummaryStates::discardAll() {
    DiscardLines();
    for (auto& state : FStates) {
        state->FFactTotals.reset();
        state->FLoaded = false;
    }
    // The leaf totals reset above were built with the address of this vector, so the two have to
    // be dropped together. Shrinking gives back the memory, which clear alone would keep.
    FFactOffsets.clear();
    FFactOffsets.shrink_to_fit();
    FFactTotalsBuilt = false;
    FFactLeafCells.clear();
    FFactLeafCells.shrink_to_fit();
    FFactLeafCellsBuilt = false;
    FLeafDense.clear();
    FLeafDense.shrink_to_fit();
    FLeafHashKeys.clear();
    FLeafHashKeys.shrink_to_fit();
    FLeafHashCells.clear();
    FLeafHashCells.shrink_to_fit();
    FCellValues.clear();
}

// Keeps the layout with its member snapshot, so the records are scanned again with the same
// ranges. Changed members need RebuildRanges.
void TSummaryStates::InvalidateFactTable() {
    discardAll();
}

// Real ranges are at least 1, so 0 tells the caller that there is no layout or no such active
// position.
int64_t TSummaryStates::DimRange(int activeIndex) const {
    if (!FLayout || activeIndex < 0 || activeIndex >= static_cast<int>(FLayout->Dims.size()))
        return 0;
    return FLayout->Dims[static_cast<size_t>(activeIndex)].Range;
}

uint32_t TSummaryStates::DimHierRange(int activeIndex) const {
    if (!FLayout || activeIndex < 0 || activeIndex >= static_cast<int>(FLayout->Dims.size()))
        return 0;
    return FLayout->Dims[static_cast<size_t>(activeIndex)].HierRange;
}

// An index with every active dimension at -1 addresses the grand total; callers fill in the
// members they want to fix.
std::vector<int32_t> TSummaryStates::CreateSumIndex() const {
    return std::vector<int32_t>(FActiveDimIDs.size(), -1);
}

// Converts an index by active position into one by dimension ID. With FActiveDimIndexes 1, -1, 0
// the input 7, 2 becomes 2, -1, 7. An inactive dimension gets -1, the same value as a totalled
// one.
std::vector<int32_t> TSummaryStates::NewGlobalSumIndex(const std::vector<int32_t>& sumIndex) const {
    std::vector<int32_t> global(FActiveDimIndexes.size(), -1);
    for (size_t id = 0; id < FActiveDimIndexes.size(); ++id) {
        const int a = FActiveDimIndexes[id];
        if (a >= 0 && static_cast<size_t>(a) < sumIndex.size())
            global[id] = sumIndex[static_cast<size_t>(a)];
    }
    return global;
}

// A totalled dimension counts as visible; any other entry must be an existing member that the
// filter shows. An index whose length does not match the layout is reported as not visible.
bool TSummaryStates::IsVisible(const std::vector<int32_t>& sumIndex) const noexcept {
    if (!FLayout || sumIndex.size() != FLayout->Dims.size())
        return false;
    for (size_t i = 0; i < sumIndex.size(); ++i) {
        const int32_t m = sumIndex[i];
        if (m == -1)
            continue;
        const TActiveDim& d = FLayout->Dims[i];
        if (m < 0 || m >= d.MemberCount || !d.Visible[static_cast<size_t>(m)])
            return false;
    }
    return true;
}

// Only a member with children makes the answer false. Totalled and out-of-range entries are passed
// over, so an index of nothing but -1 counts as a leaf.
bool TSummaryStates::IsLeaf(const std::vector<int32_t>& sumIndex) const noexcept {
    if (!FLayout || sumIndex.size() != FLayout->Dims.size())
        return false;
    for (size_t i = 0; i < sumIndex.size(); ++i) {
        const int32_t m = sumIndex[i];
        const TActiveDim& d = FLayout->Dims[i];
        if (m >= 0 && m < d.MemberCount && d.HasChildren[static_cast<size_t>(m)])
            return false;
    }
    return true;
}

// Turns an index into its cell offset, or -1 for an invalid one. With member counts 10 and 3 and
// ranges 4 and 1, the index 2, -1 gives 2 * 4 + 3 = 11, the 3 being the total's slot. Visibility
// is not looked at.
int64_t TSummaryStates::CellOffset(const std::vector<int32_t>& sumIndex) const noexcept {
    if (!FLayout || sumIndex.size() != FLayout->Dims.size())
        return -1;
    int64_t offset = 0;
    for (size_t i = 0; i < sumIndex.size(); ++i) {
        const TActiveDim& d = FLayout->Dims[i];
        const int32_t m = sumIndex[i];
        if (m < -1 || m >= d.MemberCount)
            return -1;
        offset += (m == -1 ? d.MemberCount : m) * d.Range;
    }
    return offset;
}

// True when no summary has a count for the cell, which includes hidden and invalid cells. The
// query may build a line, so the first call for a new combination of levels can be expensive.
bool TSummaryStates::IsIndexSparse(const std::vector<int32_t>& sumIndex) noexcept {
    for (auto& state : FStates) {
        double res;
        if (GetAggregate(*state, sumIndex, stCount, res))
            return false;
    }
    return true;
}

// Packs the level of each dimension into one number, a digit per dimension in base LevelsCount +
// 1. With HierRange 2 and 1, level 2 in the first and a total in the second give 2 * 2 + 1 = 5.
uint32_t TSummaryStates::signatureOf(uint32_t mask, const std::vector<int32_t>& levels) const {
    uint32_t signature = 0;
    for (size_t i = 0; i < FLayout->Dims.size(); ++i) {
        // A totalled dimension is written as level 1, so a line totalling it and a line showing
        // its level 1 share a signature and differ in the mask. findSourceLine depends on this to
        // find lines it can sum up.
        const uint32_t level = (mask & (1u << i)) ? 1u : static_cast<uint32_t>(levels[i]);
        signature += level * FLayout->Dims[i].HierRange;
    }
    return signature;
}

// Derives the identity of the line an index belongs to. It returns false for a wrong length, a
// member out of range or a level outside 1 to LevelsCount; mask and levels may then be partly
// written and must not be used.
bool TSummaryStates::lineKey(const std::vector<int32_t>& sumIndex, uint32_t& mask,
                             std::vector<int32_t>& levels, uint32_t& signature) const {
    const size_t n = FLayout->Dims.size();
    if (sumIndex.size() != n)
        return false;
    mask = 0;
    levels.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const TActiveDim& d = FLayout->Dims[i];
        const int32_t m = sumIndex[i];
        if (m == -1) {
            mask |= 1u << i;
            levels[i] = -1;
        } else if (m < 0 || m >= d.MemberCount) {
            return false;
        } else {
            const int32_t level = d.Levels[static_cast<size_t>(m)];
            if (level < 1 || level > d.LevelsCount)
                return false;
            levels[i] = level;
        }
    }
    signature = signatureOf(mask, levels);
    return true;
}

int TSummaryStates::findLine(int64_t lineID) const {
    const auto it = FLineIndexes.find(lineID);
    return it == FLineIndexes.end() ? -1 : it->second;
}

// Picks an existing line that can be summed into the new one, or -1 when the leaf totals have to
// serve. A usable line shows the same levels where the new one shows members, and level 1 where
// only the new one totals. A line that already totals a dimension the new one splits has lost the
// members, hence the subset rule.
int TSummaryStates::findSourceLine(uint32_t mask, uint32_t signature) const {
    int best = -1;
    size_t bestCells = 0;
    // The candidates are the lines of the same signature over a proper subset of the mask.
    // With few subsets (none for a line without totals, as every level of a hierarchy opened
    // alone has) they are looked up; a scan of every line per new line would make opening a
    // deep hierarchy quadratic in its depth. Either way the fewest cells win, the first line
    // with the lowest ID on a tie.
    if (mask == 0)
        return -1;
    auto consider = [&](int i) {
        const size_t cells = FLines[static_cast<size_t>(i)]->Offsets.size();
        if (best < 0 || cells < bestCells ||
            (cells == bestCells && FLineIDs[static_cast<size_t>(i)] < FLineIDs[size_t(best)])) {
            best = i;
            bestCells = cells;
        }
    };
    const int totalled = std::popcount(mask);
    // The limit of 20 keeps the shift in range. The subsets are walked only when there are no more
    // of them than lines, so this way costs no more steps than the scan below.
    if (totalled < 20 && (size_t(1) << totalled) <= FLineIDs.size()) {
        // Steps through the proper subsets of the mask in falling order. For mask 3 it visits 2, 1
        // and 0, and starting from mask - 1 leaves out the mask itself.
        for (uint32_t sub = (mask - 1) & mask;; sub = (sub - 1) & mask) {
            const int i = findLine(static_cast<int64_t>((uint64_t(sub) << 32) | signature));
            if (i >= 0)
                consider(i);
            // Tested after the lookup so that the empty subset is tried as well. Going on from 0
            // would wrap round to the full mask and the loop would not end.
            if (sub == 0)
                break;
        }
        return best;
    }
    for (size_t i = 0; i < FLineIDs.size(); ++i) {
        const uint64_t id = static_cast<uint64_t>(FLineIDs[i]);
        const uint32_t m = static_cast<uint32_t>(id >> 32);
        // A bit set in m but not in mask means that line totals a dimension the new line still
        // needs by member.
        if (static_cast<uint32_t>(id) != signature || m == mask || (m & ~mask) != 0)
            continue;
        consider(static_cast<int>(i));
    }
    return best;
}

// Numbers the members in depth-first order and lists them by level in that order, so ancestors can
// be found by binary search. Example: roots 0 and 1, member 2 under 1 and member 3 under 0.
// PreOrder becomes 0, 2, 3, 1, ByLevel 0, 1, 3, 2 and LevelStart 0, 2, 4.
void TSummaryStates::TActiveDim::IndexLevels() {
    PreOrder.clear();
    LevelStart.clear();
    ByLevel.clear();
    const size_t n = static_cast<size_t>(MemberCount);
    // Leaving PreOrder empty is the sign that no index exists, which AncestorAt and rollUps test.
    // A flat dimension needs none, as rollUps passes over it.
    if (LevelsCount <= 1 || Levels.size() != n || Parents.size() != n)
        return;
    // Only when every level is its parent's + 1 (which also rules out cycles); otherwise the
    // ancestors are found by walking the parents.
    std::vector<int32_t> childStart(n + 1, 0);
    for (size_t m = 0; m < n; ++m) {
        const int32_t p = Parents[m];
        const int32_t expected = p < 0 ? 1 : Levels[static_cast<size_t>(p)] + 1;
        if (Levels[m] != expected || Levels[m] > LevelsCount)
            return;
        if (p >= 0)
            ++childStart[static_cast<size_t>(p) + 1];
    }
    // Running sums turn the child counts into positions: the children of m are at childStart[m] up
    // to, not including, childStart[m + 1]. In the example above childStart is 0, 1, 2, 2, 2 and
    // children is 3, 2.
    for (size_t m = 0; m < n; ++m)
        childStart[m + 1] += childStart[m];
    std::vector<int32_t> children(static_cast<size_t>(childStart[n]));
    std::vector<int32_t> fill(childStart.begin(), childStart.end() - 1);
    for (size_t m = 0; m < n; ++m)
        if (Parents[m] >= 0)
            children[static_cast<size_t>(fill[static_cast<size_t>(Parents[m])]++)] =
                static_cast<int32_t>(m);

    PreOrder.assign(n, -1);
    std::vector<int32_t> order;
    order.reserve(n);
    // An explicit stack keeps the depth of the hierarchy from using up the call stack.
    std::vector<std::pair<int32_t, int32_t>> stack; // member, next child position
    for (size_t root = 0; root < n; ++root) {
        if (Parents[root] >= 0)
            continue;
        stack.push_back({static_cast<int32_t>(root), childStart[root]});
        PreOrder[root] = static_cast<int32_t>(order.size());
        order.push_back(static_cast<int32_t>(root));
        while (!stack.empty()) {
            auto& [m, next] = stack.back();
            if (next >= childStart[static_cast<size_t>(m) + 1]) {
                stack.pop_back();
                continue;
            }
            const int32_t c = children[static_cast<size_t>(next++)];
            PreOrder[static_cast<size_t>(c)] = static_cast<int32_t>(order.size());
            order.push_back(c);
            // The push may move the stack's storage, which would leave m and next dangling. That
            // is why next is advanced before it and neither is used after it.
            stack.push_back({c, childStart[static_cast<size_t>(c)]});
        }
    }
    // A counting sort by level. After the running sums, level L takes the positions LevelStart[L -
    // 1] up to, not including, LevelStart[L]; entry 0 stays 0 because levels start at 1.
    LevelStart.assign(static_cast<size_t>(LevelsCount) + 1, 0);
    for (size_t m = 0; m < n; ++m)
        ++LevelStart[static_cast<size_t>(Levels[m])];
    for (size_t l = 1; l < LevelStart.size(); ++l)
        LevelStart[l] += LevelStart[l - 1];
    std::vector<int32_t> at(LevelStart.begin(), LevelStart.end() - 1);
    ByLevel.resize(n);
    // Placing the members in depth-first order leaves each level sorted by PreOrder, which the
    // binary search in AncestorAt requires.
    for (int32_t m : order)
        ByLevel[static_cast<size_t>(
            at[static_cast<size_t>(Levels[static_cast<size_t>(m)] - 1)]++)] = m;
}

// Returns the member itself when it is at the wanted level, and -1 when it lies above that level.
// The member must be in range and the level at least 1, as both are used as indexes unchecked.
int32_t TSummaryStates::TActiveDim::AncestorAt(int32_t member, int32_t level) const {
    int32_t a = member;
    int32_t current = Levels[static_cast<size_t>(member)];
    if (current < level)
        return -1;
    if (current == level)
        return member;
    if (PreOrder.empty()) {
        // Levels are 1 + the number of ancestors, so the walk ends at the wanted level.
        for (int guard = 0; current > level && a >= 0 && guard <= LevelsCount; ++guard) {
            a = Parents[static_cast<size_t>(a)];
            --current;
        }
        return a;
    }
    // A subtree takes consecutive depth-first positions, so the ancestor is the last member of the
    // level that does not come after the given one. In the example of IndexLevels, member 2 has
    // position 3, the level 1 members 0 and 1 have positions 0 and 2, and the search gives 1.
    const auto first = ByLevel.begin() + LevelStart[static_cast<size_t>(level) - 1];
    const auto last = ByLevel.begin() + LevelStart[static_cast<size_t>(level)];
    const int32_t position = PreOrder[static_cast<size_t>(member)];
    const auto it = std::upper_bound(first, last, position, [&](int32_t pos, int32_t m) {
        return pos < PreOrder[static_cast<size_t>(m)];
    });
    return it == first ? -1 : *(it - 1);
}

// Prepares, per dimension, how a member is replaced by its ancestor at the line's level. Totalled
// and flat dimensions keep an empty entry without Dim, since nothing has to be replaced there. Dim
// points into FLayout, so the result must not outlive the layout.
std::vector<TSummaryStates::TRollUp>
TSummaryStates::rollUps(uint32_t mask, const std::vector<int32_t>& levels, size_t cells) const {
    std::vector<TRollUp> maps(FLayout->Dims.size());
    for (size_t i = 0; i < FLayout->Dims.size(); ++i) {
        const TActiveDim& d = FLayout->Dims[i];
        if ((mask & (1u << i)) || d.LevelsCount <= 1)
            continue;
        TRollUp& r = maps[i];
        r.Dim = &d;
        r.Level = levels[i];
        // A whole map costs the member count; a few cells (a deep hierarchy opened level by
        // level builds one line per level from a handful of cells) are looked up instead.
        const size_t n = static_cast<size_t>(d.MemberCount);
        // With 1600 members the map is left out for fewer than 100 cells. Below 16 members the
        // quotient is 0 and the map is built for any number of cells.
        if (!d.PreOrder.empty() && cells < n / 16)
            continue;
        // Members above the wanted level have no ancestor there and keep -1.
        r.Map.assign(n, -1);
        if (d.PreOrder.empty()) {
            for (size_t m = 0; m < n; ++m)
                r.Map[m] = d.AncestorAt(static_cast<int32_t>(m), r.Level);
            continue;
        }
        // Level by level from the wanted one down: a member goes where its parent goes.
        for (int32_t level = r.Level; level <= d.LevelsCount; ++level)
            for (int32_t k = d.LevelStart[static_cast<size_t>(level) - 1];
                 k < d.LevelStart[static_cast<size_t>(level)]; ++k) {
                // The parent lies exactly one level higher, as IndexLevels has checked, so its
                // entry was written in the previous round. This makes the whole map one step per
                // member.
                const size_t m = static_cast<size_t>(d.ByLevel[static_cast<size_t>(k)]);
                r.Map[m] = level == r.Level ? static_cast<int32_t>(m)
                                            : r.Map[static_cast<size_t>(d.Parents[m])];
            }
    }
    return maps;
}

// The leaf scan on every core, with the same result for every thread count: each leaf cell must
// see its facts in fact order, as one scan would add them, since compensated sums still round
// their error terms. The cell offsets are cut into ranges of consecutive cells, each with its own
// accumulator, and the facts into windows of fixed-size chunks. Per window, the chunks are
// scanned side by side, each sorting its counting facts' offsets and values by range (in fact
// order within each range); then the ranges are accumulated side by side, each taking the
// chunks' facts in chunk order. Every cell thus adds exactly the values one scan would add, in
// the same order, whatever the thread count, the chunk size or the number of ranges; and a
// range's cells stay in the caches while it is accumulated.
void TSummaryStates::buildFactTotals() {
    // Relies on the checks in BuildLine: the table, the layout and at least one state exist.
    // Nothing in the object is changed before the scan has finished, so an exception leaves the
    // leaf totals unbuilt and a later call starts over.
    const TFactTable& table = *FGrid.AggregationFactTable();
    const TLayout& layout = *FLayout;
    const int sumCount = Count();
    const size_t sums = static_cast<size_t>(sumCount);
    // A record holds 4 bytes per dimension, followed by one 8-byte value per summary.
    const int sumBase = 4 * table.DimCount();
    const int64_t capacity = std::max<int64_t>(1, layout.Capacity);
    const int64_t factCount = table.Count();
    // Dense cells are addressed directly by offset, but they all take memory whether used or not.
    // They are chosen when there are not many more possible cells than facts; otherwise the used
    // cells are hashed.
    const bool dense =
        capacity <= kMaxDenseCells && capacity <= std::max<int64_t>(kMinDenseCells, factCount);

    // Ranges: a power of two of cells each, at most kMaxRanges of them, so that the ranges keep
    // every thread busy even when the cells are few (a layout of a few hundred cells still
    // spreads over dozens of ranges) and a range's cells stay within a core's cache.
    constexpr int64_t kMaxRanges = 64;
    constexpr int64_t kMinRangeCells = 16;
    int rangeShift = 0;
    // A capacity of 1000 stops at shift 4, with 16 cells per range and 63 ranges. A capacity of
    // 10000 needs shift 8, with 256 cells and 40 ranges, as shift 7 would still give 79.
    while ((int64_t(1) << rangeShift) < kMinRangeCells ||
           ((capacity - 1) >> rangeShift) + 1 > kMaxRanges)
        ++rangeShift;
    const int64_t rangeCells = int64_t(1) << rangeShift;
    const size_t ranges = static_cast<size_t>(((capacity - 1) >> rangeShift) + 1);

    const int64_t chunk = std::clamp<int64_t>(
        FScanChunkFacts > 0 ? FScanChunkFacts : kLeafScanChunkFacts, 1, int64_t(1) << 20);
    constexpr int64_t kWindowChunks = 8;
    const int64_t windowFacts = std::min(factCount, chunk * kWindowChunks);
    // One entry more than there are ranges, so that the end of the last range can be read like the
    // start of a next one.
    const size_t stride = ranges + 1;

    std::vector<std::unique_ptr<TCellAccumulator>> accs(ranges);
    // A size hint per range, at least 64. The fact count is capped at 2^20 first, so that a huge
    // table does not reserve memory for cells that may not exist.
    const size_t expectedPerRange = static_cast<size_t>(
        std::max<int64_t>(64, std::min<int64_t>(factCount, 1 << 20) / int64_t(ranges)));
    // Creates a range's accumulator at its first use. In the parallel branch this needs no lock:
    // the tasks of one range run one after another, and each touches its own entry of accs. The
    // last range may be short: with capacity 1000 and 16 cells per range, range 62 has 8 cells.
    auto accumulator = [&](size_t r) -> TCellAccumulator& {
        if (!accs[r]) {
            const int64_t cells =
                std::min(rangeCells, capacity - static_cast<int64_t>(r) * rangeCells);
            accs[r] =
                std::make_unique<TCellAccumulator>(sumCount, dense ? cells : 0, expectedPerRange);
        }
        return *accs[r];
    };

    if (factCount > 0 && sumCount > 0 && (WorkerThreadCount() <= 1 || factCount <= chunk)) {
        // One thread: every fact straight into its range's cells, in fact order, which is the
        // order the ranges take them in above; the cells add the same values in the same order.
        const detail::TScanPlan plan = scanPlan();
        // The loop over the facts reads accs without a null test, so every range needs its
        // accumulator beforehand.
        for (size_t r = 0; r < ranges; ++r)
            accumulator(r);
        auto cellOf = [&](int64_t offset) __attribute__((always_inline)) {
            return accs[static_cast<size_t>(offset >> rangeShift)].get();
        };
        if (dense) {
            // The range size is a power of two, so shift and mask split an offset: with 16 cells
            // per range, offset 37 is cell 5 of range 2. Dense cells take the position within the
            // range, hashed ones the full offset.
            auto add = [&](int64_t, const uint8_t* record, int64_t offset)
                __attribute__((always_inline)) {
                TCellAccumulator* acc = cellOf(offset);
                acc->AddFact(acc->DenseCell(offset & (rangeCells - 1)), record + sumBase);
            };
            auto ahead = [&](int64_t offset) {
                cellOf(offset)->FetchDense(offset & (rangeCells - 1));
            };
            scanCountingFacts(plan, 0, factCount, add, ahead);
        } else {
            auto add = [&](int64_t, const uint8_t* record, int64_t offset)
                __attribute__((always_inline)) {
                TCellAccumulator* acc = cellOf(offset);
                acc->AddFact(acc->HashedCell(offset), record + sumBase);
            };
            scanCountingFacts(plan, 0, factCount, add);
        }
    } else if (factCount > 0 && sumCount > 0) {
        const detail::TScanPlan plan = scanPlan();
        const size_t window = static_cast<size_t>(windowFacts);
        const int64_t windows = (factCount + windowFacts - 1) / windowFacts;
        // A few windows in flight: some are scanned while the ranges accumulate earlier ones. Per
        // fact of a window: its offset (-1 when it does not count), then, sorted by range within
        // its chunk, the counting facts' offsets and values; per chunk, where each range's facts
        // start among the sorted ones. Left uninitialised: every entry is written before it is
        // read.
        struct TWindow {
            std::unique_ptr<int64_t[]> FactOffsets, SortedOffsets;
            std::unique_ptr<double[]> SortedValues;
            std::vector<int64_t> Starts;
        };
        // The ranges of window K come after the scan of window K + kLag; window K's buffer is
        // then taken again by window K + kRing.
        constexpr int64_t kLag = 3;
        constexpr int64_t kRing = kLag + 1;
        // The ring bounds the memory to four windows, however many facts there are.
        TWindow buffers[kRing];
        for (TWindow& b : buffers) {
            b.FactOffsets.reset(new int64_t[window]);
            b.SortedOffsets.reset(new int64_t[window]);
            b.SortedValues.reset(new double[window * sums]);
            b.Starts.resize(static_cast<size_t>(kWindowChunks) * stride);
        }
        // Rounds up, and counts fewer chunks for the last window when the facts run out. The task
        // numbering and the waits below both use it, so they agree on how many scans a window has.
        auto chunksOf = [&](int64_t w) {
            const int64_t first = w * windowFacts;
            return (std::min(factCount, first + windowFacts) - first + chunk - 1) / chunk;
        };

        // Chunk C of window W: its counting facts' offsets and values, sorted by range.
        auto scanChunk = [&](int64_t w, int64_t c) {
            TWindow& b = buffers[w % kRing];
            const int64_t windowFirst = w * windowFacts;
            const int64_t first = windowFirst + c * chunk;
            const int64_t last = std::min(factCount, first + chunk);
            const size_t base = static_cast<size_t>(first - windowFirst);
            const size_t sumsHere = sums;
            const int shift = rangeShift;
            int64_t* offsets = b.FactOffsets.get() + base;
            // Facts that the scan does not report, because they do not count, keep the -1 and are
            // left out when sorting.
            std::fill(offsets, offsets + (last - first), -1);
            int64_t* start = b.Starts.data() + static_cast<size_t>(c) * stride;
            std::fill(start, start + stride, 0);
            scanCountingFacts(
                plan, first, last,
                [&](int64_t index, const uint8_t*, int64_t offset) __attribute__((always_inline)) {
                    offsets[index - first] = offset;
                    ++start[static_cast<size_t>(offset >> shift) + 1];
                });
            // Turns counts into positions, shifted by one entry. With two ranges, counts 3 and 2
            // and base 0, start goes from 0, 3, 2 to 0, 0, 3, and filling then advances it to 0,
            // 3, 5.
            int64_t at = static_cast<int64_t>(base);
            for (size_t r = 0; r <= ranges; ++r) {
                const int64_t count = start[r];
                start[r] = at;
                at += count;
            }
            // Start[r + 1] is where range r begins; it runs ahead as range r is filled and ends
            // where range r + 1 begins, so Start[r] .. Start[r + 1] is then range r. The chunk's
            // records are still in the cache.
            int64_t* sortedOffsets = b.SortedOffsets.get();
            double* sortedValues = b.SortedValues.get();
            // Record by record within each block of records, where they are contiguous.
            const int64_t recordSize = table.RecordSize();
            for (int64_t blockFirst = first; blockFirst < last;) {
                const int64_t blockLast =
                    std::min(last, (blockFirst / TFactTable::kFactBlockRecords + 1) *
                                       TFactTable::kFactBlockRecords);
                const uint8_t* record = table.RecordPtr(blockFirst) + sumBase;
                for (int64_t k = blockFirst - first; k < blockLast - first;
                     ++k, record += recordSize) {
                    const int64_t offset = offsets[k];
                    if (offset < 0)
                        continue;
                    // Positions are handed out in the order of the facts, so the sort is stable.
                    // The accumulated sums depend on that order.
                    const size_t pos =
                        static_cast<size_t>(start[static_cast<size_t>(offset >> shift) + 1]++);
                    sortedOffsets[pos] = offset;
                    double* to = sortedValues + pos * sumsHere;
                    // With an odd number of dimensions the values start 4 bytes off a multiple of
                    // 8 within the record, so they are copied bytewise instead of being read
                    // through a double pointer.
                    for (size_t v = 0; v < sumsHere; ++v)
                        std::memcpy(to + v, record + 8 * v, 8);
                }
                blockFirst = blockLast;
            }
        };
        // Range R's facts of window W, chunk by chunk.
        auto accumulateRange = [&](int64_t w, size_t r) {
            const TWindow& b = buffers[w % kRing];
            const int64_t chunks = chunksOf(w);
            // A range without facts in this window is left alone, so that its accumulator is not
            // created for nothing. Ranges that stay unused have a null entry, which the merging
            // below tests for.
            bool any = false;
            for (int64_t c = 0; c < chunks && !any; ++c) {
                const int64_t* start = b.Starts.data() + static_cast<size_t>(c) * stride;
                any = start[r + 1] > start[r];
            }
            if (!any)
                return;
            TCellAccumulator& acc = accumulator(r);
            const int64_t rangeBase = static_cast<int64_t>(r) * rangeCells;
            const int64_t* sortedOffsets = b.SortedOffsets.get();
            const double* sortedValues = b.SortedValues.get();
            for (int64_t c = 0; c < chunks; ++c) {
                const int64_t* start = b.Starts.data() + static_cast<size_t>(c) * stride;
                const size_t from = static_cast<size_t>(start[r]);
                const size_t to = static_cast<size_t>(start[r + 1]);
                if (dense) {
                    constexpr size_t kAhead = 8;
                    for (size_t k = from; k < to; ++k) {
                        if (k + kAhead < to)
                            acc.FetchDense(sortedOffsets[k + kAhead] - rangeBase);
                        // The sorted values lie side by side, 8 bytes per summary, just as in a
                        // record, so AddFact can read them like one.
                        acc.AddFact(acc.DenseCell(sortedOffsets[k] - rangeBase),
                                    reinterpret_cast<const uint8_t*>(sortedValues + k * sums));
                    }
                } else {
                    for (size_t k = from; k < to; ++k)
                        acc.AddFact(acc.HashedCell(sortedOffsets[k]),
                                    reinterpret_cast<const uint8_t*>(sortedValues + k * sums));
                }
            }
        };

        // The tasks in one sequence: for each K the scan of window K followed by the ranges of
        // window K - kLag. Threads take the tasks in sequence order, and a task waits only for
        // tasks earlier in the sequence (a range's window for its chunks' scan and for the
        // range's previous window; a window's scan for the ranges of the window that used its
        // buffer before). So one thread never waits, and several wait only for tasks already
        // running.
        std::vector<int64_t> blockFirst(static_cast<size_t>(windows + kLag) + 1, 0);
        for (int64_t k = 0; k < windows + kLag; ++k)
            blockFirst[size_t(k) + 1] = blockFirst[size_t(k)] + (k < windows ? chunksOf(k) : 0) +
                                        (k >= kLag ? static_cast<int64_t>(ranges) : 0);
        const int64_t tasks = blockFirst.back();
        std::atomic<int64_t> nextTask{0};
        std::atomic<bool> failed{false};
        std::unique_ptr<std::atomic<int64_t>[]> scanned(new std::atomic<int64_t>[size_t(windows)]);
        std::unique_ptr<std::atomic<int64_t>[]> accumulated(
            new std::atomic<int64_t>[size_t(windows)]);
        // Per range, the windows it has accumulated.
        std::unique_ptr<std::atomic<int64_t>[]> rangeWindows(new std::atomic<int64_t>[ranges]);
        for (int64_t w = 0; w < windows; ++w) {
            scanned[size_t(w)].store(0, std::memory_order_relaxed);
            accumulated[size_t(w)].store(0, std::memory_order_relaxed);
        }
        for (size_t r = 0; r < ranges; ++r)
            rangeWindows[r].store(0, std::memory_order_relaxed);
        // A failing task stops the others, waiting ones included; its error is the one raised.
        std::mutex errorLock;
        std::exception_ptr error;
        // Waits until a counter reaches the wanted value, or returns false once another task has
        // failed. The acquire load pairs with the releasing updates of the counters, so data
        // written by the finished tasks is visible afterwards.
        auto waitFor = [&](const std::atomic<int64_t>& value, int64_t wanted) {
            while (value.load(std::memory_order_acquire) < wanted) {
                if (failed.load(std::memory_order_relaxed))
                    return false;
                std::this_thread::yield();
            }
            return true;
        };
        // The argument is ignored, since each call is a worker that takes tasks until none are
        // left. If the calls run one after another, the first does all the work.
        auto runTasks = [&](int64_t) {
            for (;;) {
                // The atomic increment alone gives each task to one worker. Ordering of the data
                // comes from the waits, so relaxed is enough here.
                const int64_t t = nextTask.fetch_add(1, std::memory_order_relaxed);
                if (t >= tasks || failed.load(std::memory_order_relaxed))
                    return;
                try {
                    // Finds the block whose tasks include t, passing over empty ones. In the
                    // example above t = 16 finds 56 as the first larger entry, which gives K = 3,
                    // the ranges of window 0.
                    const int64_t k = static_cast<int64_t>(
                        std::upper_bound(blockFirst.begin(), blockFirst.end(), t) -
                        blockFirst.begin() - 1);
                    const int64_t inBlock = t - blockFirst[size_t(k)];
                    const int64_t scans = k < windows ? chunksOf(k) : 0;
                    if (inBlock < scans) {
                        // The buffer still belongs to window k - kRing until all ranges have read
                        // it. Scanning earlier would overwrite facts that have not been
                        // accumulated yet.
                        if (k >= kRing &&
                            !waitFor(accumulated[size_t(k - kRing)], static_cast<int64_t>(ranges)))
                            return;
                        scanChunk(k, inBlock);
                        scanned[size_t(k)].fetch_add(1, std::memory_order_acq_rel);
                    } else {
                        const int64_t w = k - kLag;
                        const size_t r = static_cast<size_t>(inBlock - scans);
                        // The first wait makes sure that all chunks of the window are sorted. The
                        // second keeps the windows of a range in order, on which both the rounding
                        // of the sums and the unlocked use of the accumulator depend.
                        if (!waitFor(scanned[size_t(w)], chunksOf(w)) ||
                            !waitFor(rangeWindows[r], w))
                            return;
                        accumulateRange(w, r);
                        rangeWindows[r].store(w + 1, std::memory_order_release);
                        accumulated[size_t(w)].fetch_add(1, std::memory_order_acq_rel);
                    }
                } catch (...) {
                    // The first error is kept and later ones are dropped. Setting failed releases
                    // the workers that wait for a task which will now not finish.
                    std::lock_guard<std::mutex> hold(errorLock);
                    if (!error)
                        error = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        };
        ParallelFor(std::min<int64_t>(WorkerThreadCount(), tasks), runTasks);
        // Thrown on the calling thread after the workers are done, and before any leaf total is
        // stored.
        if (error)
            std::rethrow_exception(error);
    }

    // The ranges' cells, side by side, straight into the leaf totals.
    std::vector<size_t> first(ranges + 1, 0);
    ParallelFor(static_cast<int64_t>(ranges), [&](int64_t r) {
        if (accs[size_t(r)])
            first[size_t(r) + 1] = accs[size_t(r)]->UsedCells();
    });
    for (size_t r = 0; r < ranges; ++r)
        first[r + 1] += first[r];
    const size_t cells = first[ranges];
    std::vector<std::vector<double>> allSums(sums, std::vector<double>(cells));
    std::vector<std::vector<double>> allErrs(sums, std::vector<double>(cells));
    std::vector<std::vector<int64_t>> allCounts(sums, std::vector<int64_t>(cells));
    FFactOffsets.assign(cells, 0);
    // Each range writes to its own slice of vectors that already have their final size, so the
    // tasks need no lock. The slices follow range order, whatever order the tasks run in.
    ParallelFor(static_cast<int64_t>(ranges), [&](int64_t rr) {
        const size_t r = static_cast<size_t>(rr);
        if (!accs[r])
            return;
        const int64_t rangeBase = static_cast<int64_t>(r) * rangeCells;
        std::vector<double*> sumPtrs(sums), errPtrs(sums);
        std::vector<int64_t*> countPtrs(sums);
        for (size_t s = 0; s < sums; ++s) {
            sumPtrs[s] = allSums[s].data() + first[r];
            errPtrs[s] = allErrs[s].data() + first[r];
            countPtrs[s] = allCounts[s].data() + first[r];
        }
        accs[r]->FinishInto([&](int64_t i) { return rangeBase + i; },
                            FFactOffsets.data() + first[r], sumPtrs.data(), errPtrs.data(),
                            countPtrs.data());
        // Freed as soon as its cells are copied, since accumulators and final totals would
        // otherwise all be in memory together.
        accs[r].reset();
    });
    // The summaries share one offsets vector through its address, while the sums, error terms and
    // counts are moved into each state's own totals. FFactOffsets must therefore stay unchanged as
    // long as these totals exist.
    for (int s = 0; s < sumCount; ++s) {
        TSummaryState& state = *FStates[static_cast<size_t>(s)];
        state.FFactTotals = std::make_unique<TTotals>(&FFactOffsets, std::move(allSums[size_t(s)]),
                                                      std::move(allErrs[size_t(s)]),
                                                      std::move(allCounts[size_t(s)]));
        state.FLoaded = true;
    }
    // Set last, and for an empty table too, so that a table without facts is not scanned again for
    // every line.
    FFactTotalsBuilt = true;
}

// Returns the position of the line for this mask and these levels, building it if it does not
// exist yet, or -1 when there is nothing to build from or the arguments do not fit the layout.
// Levels given for totalled dimensions are ignored.
int TSummaryStates::BuildLine(uint32_t mask, const std::vector<int32_t>& levelsIn) {
    const TFactTable* table = FGrid.AggregationFactTable();
    if (!table || !FRangesValid || !FLayout || FStates.empty())
        return -1;
    const size_t n = FLayout->Dims.size();
    // Mask bits beyond the last dimension are refused. The test on n comes first because shifting
    // a 32-bit value by 32 is undefined.
    if (levelsIn.size() != n || (n < 32 && (mask >> n) != 0))
        return -1;
    std::vector<int32_t> levels = levelsIn;
    for (size_t i = 0; i < n; ++i) {
        if (mask & (1u << i)) {
            levels[i] = -1;
        } else if (levels[i] < 1 || levels[i] > FLayout->Dims[i].LevelsCount) {
            return -1;
        }
    }
    const uint32_t signature = signatureOf(mask, levels);
    // The mask fills the upper 32 bits and the signature the lower ones. Mask 2 with signature 5
    // gives 2 * 2^32 + 5 = 8589934597.
    const int64_t lineID = static_cast<int64_t>((uint64_t(mask) << 32) | signature);
    const int existing = findLine(lineID);
    if (existing >= 0)
        return existing;

    const int sumCount = Count();
    const int source = findSourceLine(mask, signature);
    // The facts are scanned at most once per layout and table state, and only when no line can
    // serve as the source.
    if (source < 0 && !FFactTotalsBuilt)
        buildFactTotals();
    // The reference stays valid when the new line is appended below, because FLines holds pointers
    // and the lines themselves do not move.
    const std::vector<int64_t>& sourceOffsets =
        source >= 0 ? FLines[static_cast<size_t>(source)]->Offsets : FFactOffsets;
    std::vector<const TTotals*> sourceTotals(static_cast<size_t>(sumCount));
    for (int s = 0; s < sumCount; ++s) {
        const TSummaryState& state = *FStates[static_cast<size_t>(s)];
        sourceTotals[size_t(s)] =
            source >= 0 ? state.FAllTotals[size_t(source)].get() : state.FFactTotals.get();
    }

    const auto maps = rollUps(mask, levels, sourceOffsets.size());
    // Local (dense) ranges over the dimensions the line does not total.
    std::vector<int64_t> localRange(n, 0);
    // Like the layout's ranges, but without slots for totalled dimensions. With member counts 10
    // and 3 and the second totalled, the line needs 11 local cells instead of 44. The product
    // cannot overflow, as it is at most the capacity that makeLayout has checked.
    int64_t localCells = 1;
    for (size_t k = n; k-- > 0;) {
        if (mask & (1u << k))
            continue;
        localRange[k] = localCells;
        localCells *= int64_t(FLayout->Dims[k].MemberCount) + 1;
    }
    // Totalled dimensions contribute the same amount to every cell of the line, namely their
    // total's slot, so it is summed once here. In the example above it is 3 * 1 = 3.
    int64_t maskedTerm = 0;
    for (size_t i = 0; i < n; ++i)
        if (mask & (1u << i))
            maskedTerm += int64_t(FLayout->Dims[i].MemberCount) * FLayout->Dims[i].Range;
    // Dense cells cost their number to clear and to read back: only for lines that fill a fair
    // share of them. A deep hierarchy builds a line per level from a handful of cells, each of
    // which spans every member.
    constexpr int64_t kMinDenseLineCells = 256;
    // With 100 source cells up to 800 local cells are kept dense; with very few source cells the
    // limit is 256.
    const bool dense =
        localCells <= kMaxDenseCells &&
        localCells <= std::max<int64_t>(kMinDenseLineCells, 8 * int64_t(sourceOffsets.size()));
    TCellAccumulator acc(sumCount, dense ? localCells : 0, sourceOffsets.size());

    // Each source cell is added to the cell its members roll up to. Dense cells take the compact
    // local index and hashed ones the layout's own offset.
    for (size_t q = 0; q < sourceOffsets.size(); ++q) {
        int64_t local = 0;
        const int64_t target =
            rollUpOffset(FLayout->Dims, sourceOffsets[q], mask, maps, localRange.data(), &local);
        double* cell = dense ? acc.DenseCell(local) : acc.HashedCell(target);
        for (int s = 0; s < sumCount; ++s) {
            const TTotals* totals = sourceTotals[size_t(s)];
            if (!totals || q >= static_cast<size_t>(totals->MemberCount()))
                continue;
            const int64_t count = totals->CellCount(static_cast<int64_t>(q));
            const double sum = totals->Sum(static_cast<int64_t>(q));
            // The cells are shared by all summaries, so one of them may have no value where
            // another has. Adding its null marker would spoil the sum.
            if (count <= 0 || IsNullMarker(sum))
                continue;
            // The source's error term is passed on with its sum, so the correction gathered there
            // is not lost in the roll-up.
            acc.AddTotal(cell, static_cast<size_t>(s), sum, totals->Err(static_cast<int64_t>(q)),
                         static_cast<double>(count));
        }
    }

    auto line = std::make_unique<TLine>();
    line->Mask = mask;
    line->Levels = levels;
    std::vector<std::vector<double>> sums, errs;
    std::vector<std::vector<int64_t>> counts;
    // Turns a dense local index back into a layout offset, dividing from the first dimension to
    // the last. With the second of two dimensions totalled as above, local index 2 gives 3 + 2 * 4
    // = 11, the same as CellOffset for 2, -1.
    acc.Finish(
        [&](int64_t localIndex) {
            int64_t offset = maskedTerm;
            for (size_t i = 0; i < n; ++i) {
                if (mask & (1u << i))
                    continue;
                const int64_t idx = localIndex / localRange[i];
                localIndex -= idx * localRange[i];
                offset += idx * FLayout->Dims[i].Range;
            }
            return offset;
        },
        line->Offsets, sums, errs, counts);

    // Appended: a deep hierarchy builds a line per level, and keeping the lines sorted would
    // move all of them for every new one.
    const int pos = static_cast<int>(FLineIDs.size());
    FLineIDs.push_back(lineID);
    // Taken before the line is moved into FLines. The move passes on the pointer and leaves the
    // TLine where it is, so the address stays good for the totals.
    const std::vector<int64_t>* offsets = &line->Offsets;
    FLines.push_back(std::move(line));
    // Each state gets an entry for the new line, even one without values, so that one position is
    // valid in FLines and in the FAllTotals of all states.
    for (int s = 0; s < sumCount; ++s)
        FStates[static_cast<size_t>(s)]->FAllTotals.push_back(
            std::make_unique<TTotals>(offsets, std::move(sums[size_t(s)]),
                                      std::move(errs[size_t(s)]), std::move(counts[size_t(s)])));
    FLineIndexes.emplace(lineID, pos);
    return pos;
}

int64_t TSummaryStates::LineCellCount(int lineIndex) const {
    if (lineIndex < 0 || lineIndex >= LineCount())
        return 0;
    return static_cast<int64_t>(FLines[static_cast<size_t>(lineIndex)]->Offsets.size());
}

// Builds the lines for the first row and first column dimension at level 1, together and alone,
// before anyone asks for them. BuildLine returns lines that exist already, so calling this again
// costs little.
void TSummaryStates::BuildLinesInAdvance() {
    if (!FLayout || !FRangesValid)
        return;
    const size_t n = FLayout->Dims.size();
    // Shifting 1u by 32 is undefined, so a full set of 32 dimensions is handled apart.
    const uint32_t all = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
    // Built first because it totals nothing and shows level 1 everywhere, so each line below can
    // be rolled up from it instead of from the leaf totals. For the same reason the row and column
    // line comes before the two single ones.
    BuildLine(0, std::vector<int32_t>(n, 1));
    auto firstActive = [&](TDimGroup area) {
        const auto ids = FGrid.AggregationAreaDimIDs(area);
        if (ids.empty())
            return -1;
        const int id = ids.front();
        return (id >= 0 && id < static_cast<int>(FActiveDimIndexes.size()))
                   ? FActiveDimIndexes[static_cast<size_t>(id)]
                   : -1;
    };
    const int row = firstActive(dgRow);
    const int col = firstActive(dgCol);
    auto build = [&](std::initializer_list<int> open) {
        uint32_t mask = all;
        std::vector<int32_t> levels(n, -1);
        for (int i : open) {
            mask &= ~(1u << i);
            levels[static_cast<size_t>(i)] = 1;
        }
        BuildLine(mask, levels);
    };
    if (row >= 0 && col >= 0)
        build({row, col});
    if (row >= 0)
        build({row});
    if (col >= 0)
        build({col});
}

// Builds the lines needed when a label is opened: the label's members keep their levels, the next
// dimension shows its level 1, and the other area is combined at each of its open levels and
// totals. otherArea holds pairs of dimension ID and number of open levels. Unusable arguments
// build nothing.
void TSummaryStates::BuildLinesForExpansion(const std::vector<int32_t>& labelSumIndex,
                                            int nextDimID,
                                            const std::vector<std::pair<int, int>>& otherArea) {
    if (!FLayout || !FRangesValid)
        return;
    const size_t n = FLayout->Dims.size();
    if (labelSumIndex.size() != n || nextDimID < 0 ||
        nextDimID >= static_cast<int>(FActiveDimIndexes.size()))
        return;
    const int next = FActiveDimIndexes[static_cast<size_t>(nextDimID)];
    if (next < 0)
        return;
    uint32_t mask = 0;
    std::vector<int32_t> levels(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const int32_t m = labelSumIndex[i];
        // An entry that names no member, -1 included, counts as totalled.
        if (m < 0 || m >= FLayout->Dims[i].MemberCount) {
            mask |= 1u << i;
        } else {
            levels[i] = FLayout->Dims[i].Levels[static_cast<size_t>(m)];
        }
    }
    mask &= ~(1u << next);
    levels[static_cast<size_t>(next)] = 1;
    // The other area's dimensions start at level 1; from the last to the first each runs through
    // its open levels, deepest first, and then stays totalled.
    std::vector<int> other;
    for (const auto& [dimID, openLevels] : otherArea) {
        if (dimID < 0 || dimID >= static_cast<int>(FActiveDimIndexes.size()))
            continue;
        const int a = FActiveDimIndexes[static_cast<size_t>(dimID)];
        if (a < 0)
            continue;
        other.push_back(a);
        mask &= ~(1u << a);
        levels[static_cast<size_t>(a)] = 1;
        (void)openLevels;
    }
    // Walks otherArea backwards, with o following in the shorter list of active dimensions. The
    // test for skipping an entry must match the loop above, otherwise other[--o] belongs to a
    // different dimension.
    for (size_t k = otherArea.size(), o = other.size(); k-- > 0;) {
        const int dimID = otherArea[k].first;
        if (dimID < 0 || dimID >= static_cast<int>(FActiveDimIndexes.size()) ||
            FActiveDimIndexes[static_cast<size_t>(dimID)] < 0)
            continue;
        const int a = other[--o];
        const int open = std::clamp(otherArea[k].second, 1, FLayout->Dims[size_t(a)].LevelsCount);
        // For dimensions A with one open level and B with two, the requests are A1 B2, A1 B1, A1
        // alone, A1 alone again, and both totalled. The repeated one is found by its ID, so four
        // lines are built.
        for (int level = open; level >= 1; --level) {
            levels[static_cast<size_t>(a)] = level;
            BuildLine(mask, levels);
        }
        // Comes after level 1 was built, because that line has the same signature and a smaller
        // mask and can thus be the source of this one.
        mask |= 1u << a;
        levels[static_cast<size_t>(a)] = -1;
        BuildLine(mask, levels);
    }
}

bool TSummaryStates::GetAggregate(int sumID, const std::vector<int32_t>& sumIndex,
                                  TFunction function, double& res) noexcept {
    res = 0;
    const TSummaryState* state = FindSumID(sumID);
    return state && GetAggregate(*state, sumIndex, function, res);
}

// Gives a plain yes or no: exceptions, also those from building a line, end as false with res at
// 0. A caller cannot tell an empty cell from a failed computation.
bool TSummaryStates::GetAggregate(const TSummaryState& state, const std::vector<int32_t>& sumIndex,
                                  TFunction function, double& res) noexcept {
    res = 0;
    try {
        if (!getAggregate(state, sumIndex, function, res)) {
            res = 0;
            return false;
        }
        // Catches infinities and NaN, such as a quotient with a count of 0 or a statistic that has
        // no value for the cell.
        if (!std::isfinite(res)) {
            res = 0;
            return false;
        }
        return true;
    } catch (...) {
        res = 0;
        return false;
    }
}

// Finds the line the index belongs to, builds it when missing, and reads one value from it. The
// state is const for the caller but is changed here, since lines and statistics are added as they
// are needed.
bool TSummaryStates::getAggregate(const TSummaryState& constState,
                                  const std::vector<int32_t>& sumIndex, TFunction function,
                                  double& res) {
    // Yields the modifiable state and at the same time shows whether the one passed in belongs to
    // this object. A state from another object is refused by the address comparison.
    TSummaryState* state = FindSumID(constState.SumID());
    if (state != &constState || !FRangesValid || !FLayout)
        return false;
    // Visibility, totals mask, level signature and cell offset in one go.
    const auto& dims = FLayout->Dims;
    const size_t n = dims.size();
    if (sumIndex.size() != n)
        return false;
    uint32_t mask = 0;
    uint32_t signature = 0;
    int64_t offset = 0;
    for (size_t i = 0; i < n; ++i) {
        const TActiveDim& d = dims[i];
        const int32_t m = sumIndex[i];
        if (m == -1) {
            mask |= 1u << i;
            // Counts as level 1, as in signatureOf. The two computations must agree, or the ID
            // looked up here would differ from the one BuildLine stores.
            signature += d.HierRange;
            offset += int64_t(d.MemberCount) * d.Range;
            continue;
        }
        if (m < 0 || m >= d.MemberCount || !d.Visible[static_cast<size_t>(m)])
            return false;
        const int32_t level = d.Levels[static_cast<size_t>(m)];
        if (level < 1 || level > d.LevelsCount)
            return false;
        signature += static_cast<uint32_t>(level) * d.HierRange;
        offset += int64_t(m) * d.Range;
    }
    const int64_t lineID = static_cast<int64_t>((uint64_t(mask) << 32) | signature);
    int line;
    // Successive queries for cells of one line skip the map lookup. DiscardLines resets the
    // remembered position, so it cannot refer to a dropped line.
    if (FLastLineIndex >= 0 && lineID == FLastLineID) {
        line = FLastLineIndex;
    } else {
        line = findLine(lineID);
        if (line < 0) {
            // The levels are needed only for building, so they are collected on a miss, into a
            // member vector that keeps its memory between calls. m2 and s2 repeat the mask and
            // signature found above.
            uint32_t m2, s2;
            if (!lineKey(sumIndex, m2, FScratchLevels, s2))
                return false;
            line = BuildLine(mask, FScratchLevels);
        }
        if (line < 0)
            return false;
        FLastLineID = lineID;
        FLastLineIndex = line;
    }
    TTotals* totals = state->FAllTotals[static_cast<size_t>(line)].get();
    if (!totals)
        return false;
    // Statistics beyond sum, count and average are computed for a whole line at the first request.
    // The test relies on the enum placing them after stAverage and up to stCustom5.
    if (function > stAverage && function <= stCustom5) {
        bool withMedian = function == stMedian;
        if (!withMedian) {
            // When the median is shown for this summary, it is computed along with the first
            // statistic asked for, so that a later request for it does not cause a second pass.
            const TSummaryInfo* info = FGrid.AggregationSummaryInfo(state->SumID());
            withMedian = info && info->Function(stMedian).Visible();
        }
        // Statistics computed earlier without the median are dropped, so that the next statement
        // computes them again with it.
        if (withMedian && totals->HasFunctions() && !totals->MedianCalc())
            totals->ClearFunctions();
        if (!totals->HasFunctions())
            calcFunctions(*state, line, withMedian);
    }
    double value;
    int64_t count;
    const TFunctionValues* fv;
    // Looked up after calcFunctions, so that fv can refer to the statistics just computed. A cell
    // that is not in the line ends the query with false.
    if (!totals->Find(offset, value, count, fv))
        return false;
    switch (function) {
    case stSum:
        res = value;
        return true;
    case stCount:
        res = static_cast<double>(count);
        return true;
    case stAverage:
        res = value / static_cast<double>(count);
        return true;
    default:
        break;
    }
    // Functions past the custom ones have no value here; for an existing cell they give 0 and
    // still count as answered.
    if (function > stCustom5) {
        res = 0;
        return true;
    }
    // Statistics that could not be computed for this cell leave it empty, and so does each one
    // without a finite value (below).
    if (!fv)
        return false;
    switch (function) {
    case stMin:
        res = fv->Min;
        break;
    case stMax:
        res = fv->Max;
        break;
    case stVariance:
        res = fv->Variance;
        break;
    case stStdDev:
        res = fv->StdDev;
        break;
    case stMeanAbsDev:
        res = fv->ADev;
        break;
    case stSkewness:
        res = fv->Skewness;
        break;
    case stKurtosis:
        res = fv->Kurtosis;
        break;
    case stMedian:
        res = fv->Median;
        break;
    default:
        // The custom statistics are stored in enum order, with stCustom1 at index 0.
        res = fv->Customs[static_cast<size_t>(function - stCustom1)];
        break;
    }
    return true;
}

} // namespace kv
