#pragma once
// Internal to the aggregation engine: the snapshot of the active dimensions and the fact-record
// helpers shared by the leaf scan, the roll-up and the statistics pass.

#include "engine/summarystates.h"
#include "engine/facttable.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kv {

struct TSummaryStates::TActiveDim {
    int DimID = -1;
    int32_t MemberCount = 0;
    int32_t LevelsCount = 1;
    int64_t Range = 0;
    uint32_t HierRange = 0;
    bool Filtered = false;
    std::vector<int32_t> Levels;
    std::vector<int32_t> Parents;
    std::vector<uint8_t> HasChildren;
    std::vector<uint8_t> Visible;
    std::vector<int32_t> Conversion; // fact member -> state member

    // Level ancestors of a hierarchy (built by IndexLevels when the levels follow the parents):
    // PreOrder is each member's position in a walk that puts parents before their children;
    // ByLevel[LevelStart[L - 1] .. LevelStart[L]) are the members of level L in that order. The
    // ancestor of M at level L is the last member of level L at or before M in the walk, found
    // by binary search, so rolling a member up costs no walk along its parents.
    std::vector<int32_t> PreOrder;
    std::vector<int32_t> LevelStart;
    std::vector<int32_t> ByLevel;
    void IndexLevels();
    // The ancestor of Member at Level (Member itself at its own level), -1 above its level.
    int32_t AncestorAt(int32_t member, int32_t level) const;
};

// Where the members of one active dimension go in a line: inactive for a totalled or one-level
// dimension; else each member's ancestor at Level, from Map when it was filled (many cells to
// look up) or looked up one by one.
struct TSummaryStates::TRollUp {
    const TActiveDim* Dim = nullptr;
    int32_t Level = 0;
    std::vector<int32_t> Map;
    bool Active() const { return Dim != nullptr; }
    int32_t operator()(int32_t member) const {
        return Map.empty() ? Dim->AncestorAt(member, Level) : Map[static_cast<size_t>(member)];
    }
};

[[gnu::always_inline]] inline int64_t
TSummaryStates::rollUpOffset(const std::vector<TActiveDim>& dims, int64_t offset, uint32_t mask,
                             const std::vector<TRollUp>& maps, const int64_t* localRange,
                             int64_t* local) {
    int64_t target = 0;
    int64_t localIndex = 0;
    for (size_t i = 0; i < dims.size(); ++i) {
        const TActiveDim& d = dims[i];
        int64_t idx = offset / d.Range;
        offset -= idx * d.Range;
        if (mask & (1u << i)) {
            target += int64_t(d.MemberCount) * d.Range;
            continue;
        }
        if (idx >= d.MemberCount || idx < 0) {
            idx = d.MemberCount;
        } else if (maps[i].Active()) {
            idx = maps[i](static_cast<int32_t>(idx));
            if (idx < 0)
                idx = d.MemberCount;
        }
        target += idx * d.Range;
        if (localRange)
            localIndex += idx * localRange[i];
    }
    if (local)
        *local = localIndex;
    return target;
}

struct TSummaryStates::TPageFilter {
    int DimID = -1;
    std::vector<uint8_t> Pass; // fact member -> counts
};

struct TSummaryStates::TLayout {
    std::vector<TActiveDim> Dims;
    std::vector<TPageFilter> Pages;
    int64_t Capacity = 1;
};

struct TSummaryStates::TLine {
    uint32_t Mask = 0;
    std::vector<int32_t> Levels;
    std::vector<int64_t> Offsets;
};

// The values of one summary's counting facts grouped by leaf cell, in fact order within each:
// Values[Start[q] .. Start[q + 1]) for leaf cell q, Start from the leaf totals' counts. Min and
// Max bound each leaf cell's values; Min is NaN where some value is NaN. Broken (empty
// unless the fact scan disagreed with those counts) marks leaf cells not to be trusted.
struct TSummaryStates::TCellValues {
    std::vector<int64_t> Start;
    std::unique_ptr<double[]> Values;
    std::vector<double> Min;
    std::vector<double> Max;
    std::vector<uint8_t> Broken;
};

namespace detail {

// Dense cell addressing is used while the index space stays within this many cells and within a
// small multiple of the cells that can actually occur.
inline constexpr int64_t kMaxDenseCells = int64_t(1) << 24;
inline constexpr int64_t kMinDenseCells = int64_t(1) << 16;

[[noreturn]] inline void raiseCapacity() {
    throw ECubeError(GetMessageText(kvecTooLargeActiveCapacity));
}

// Calls Visit(record) for every fact record, block by block.
template <class Visit> void forEachRecord(const TFactTable& table, Visit&& visit) {
    const int64_t count = table.Count();
    const int64_t size = table.RecordSize();
    for (int64_t first = 0; first < count; first += TFactTable::kFactBlockRecords) {
        const uint8_t* p = table.RecordPtr(first);
        const int64_t n = std::min(TFactTable::kFactBlockRecords, count - first);
        for (int64_t r = 0; r < n; ++r, p += size)
            visit(first + r, p);
    }
}

inline int32_t readDim(const uint8_t* record, int dim) {
    int32_t v;
    std::memcpy(&v, record + 4 * dim, 4);
    return v;
}

inline double readSum(const uint8_t* record, int sumBase, int sum) {
    double v;
    std::memcpy(&v, record + sumBase + 8 * sum, 8);
    return v;
}

} // namespace detail

namespace detail {

// A scan that fetches nothing ahead.
struct TNoFetchAhead {
    void operator()(int64_t) const {}
};

// What a scan of the facts needs to know of the layout. Terms[i][m]: the term of fact member m
// of active dimension i in the cell offset, or -1 when the fact does not count; Pages[k][m]:
// fact member m of the k-th filtered page dimension counts.
struct TScanPlan {
    std::vector<std::vector<int64_t>> TermTables;
    std::vector<const int64_t*> Terms;
    std::vector<uint32_t> Sizes;
    std::vector<int> Dims;
    std::vector<const uint8_t*> Pages;
    std::vector<uint32_t> PageSizes;
    std::vector<int> PageDims;
};

// The scan's inner loop over facts First .. Last - 1, with the dimension count known at compile
// time where it is small.
//
// The facts come in runs of kAheadFacts: the cell offsets of a run are worked out first and
// handed to Ahead, which may ask the memory for what the visits will touch, and then the run is
// visited. A visit that waits on a cell far out of the caches then finds it on its way.
template <int kDims, class Visit, class Ahead>
void scanFacts(const TFactTable& table, const TScanPlan& plan, int64_t firstFact, int64_t lastFact,
               Visit&& visit, Ahead&& ahead) {
    constexpr int64_t kAheadFacts = 32;
    const int n = kDims > 0 ? kDims : static_cast<int>(plan.Dims.size());
    const int64_t* const* terms = plan.Terms.data();
    const uint32_t* sizes = plan.Sizes.data();
    const int* dims = plan.Dims.data();
    const size_t pageCount = plan.Pages.size();
    const int64_t size = table.RecordSize();
    int64_t offsets[kAheadFacts];
    bool counting[kAheadFacts];
    for (int64_t first = firstFact; first < lastFact;) {
        // Up to the end of the record block, where the records stop being contiguous.
        const int64_t blockEnd =
            (first / TFactTable::kFactBlockRecords + 1) * TFactTable::kFactBlockRecords;
        const int64_t rows = std::min(blockEnd, lastFact) - first;
        const uint8_t* p = table.RecordPtr(first);
        for (int64_t run = 0; run < rows; run += kAheadFacts) {
            const int64_t runRows = std::min(kAheadFacts, rows - run);
            const uint8_t* q = p;
            for (int64_t r = 0; r < runRows; ++r, q += size) {
                int64_t offset = 0;
                bool counts = true;
                for (int i = 0; i < n; ++i) {
                    const uint32_t m = static_cast<uint32_t>(readDim(q, dims[i]));
                    const int64_t term = m < sizes[i] ? terms[i][m] : -1;
                    counts &= term >= 0;
                    offset += term;
                }
                for (size_t k = 0; k < pageCount; ++k) {
                    const uint32_t m = static_cast<uint32_t>(readDim(q, plan.PageDims[k]));
                    counts &= m < plan.PageSizes[k] && plan.Pages[k][m] != 0;
                }
                offsets[r] = offset;
                counting[r] = counts;
                if (counts)
                    ahead(offset);
            }
            for (int64_t r = 0; r < runRows; ++r, p += size)
                if (counting[r])
                    visit(first + run + r, p, offsets[r]);
        }
        first += rows;
    }
}

} // namespace detail

// Per active dimension: fact member -> its term of the cell offset, -1 when the fact does not
// count (its member has children or is hidden). A fact member outside the state's tree lands on
// the total position.
inline detail::TScanPlan TSummaryStates::scanPlan() const {
    const TLayout& layout = *FLayout;
    detail::TScanPlan plan;
    const size_t dimCount = layout.Dims.size();
    plan.TermTables.resize(dimCount);
    for (size_t i = 0; i < dimCount; ++i) {
        const TActiveDim& d = layout.Dims[i];
        auto& t = plan.TermTables[i];
        t.resize(d.Conversion.size());
        for (size_t f = 0; f < d.Conversion.size(); ++f) {
            const int32_t m = d.Conversion[f];
            if (m < 0)
                t[f] = int64_t(d.MemberCount) * d.Range;
            else if (d.HasChildren[static_cast<size_t>(m)] || !d.Visible[static_cast<size_t>(m)])
                t[f] = -1;
            else
                t[f] = int64_t(m) * d.Range;
        }
        plan.Terms.push_back(t.data());
        plan.Sizes.push_back(static_cast<uint32_t>(t.size()));
        plan.Dims.push_back(d.DimID);
    }
    for (const TPageFilter& p : layout.Pages) {
        plan.Pages.push_back(p.Pass.data());
        plan.PageSizes.push_back(static_cast<uint32_t>(p.Pass.size()));
        plan.PageDims.push_back(p.DimID);
    }
    return plan;
}

// Visits every fact of First .. Last - 1 that counts (see the header of summarystates.h,
// null markers aside) with its index, its record and its leaf cell offset; Ahead(offset) comes
// somewhat before the visit of each such fact.
template <class Visit, class Ahead>
void TSummaryStates::scanCountingFacts(const detail::TScanPlan& plan, int64_t first, int64_t last,
                                       Visit&& visit, Ahead&& ahead) const {
    const TFactTable& table = *FGrid.AggregationFactTable();
    switch (plan.Dims.size()) {
#define KV_SCAN(k)                                                                                 \
    case k:                                                                                        \
        detail::scanFacts<k>(table, plan, first, last, visit, ahead);                              \
        break;
        KV_SCAN(1)
        KV_SCAN(2)
        KV_SCAN(3)
        KV_SCAN(4)
#undef KV_SCAN
    default:
        detail::scanFacts<0>(table, plan, first, last, visit, ahead);
    }
}

template <class Visit>
void TSummaryStates::scanCountingFacts(const detail::TScanPlan& plan, int64_t first, int64_t last,
                                       Visit&& visit) const {
    scanCountingFacts(plan, first, last, visit, detail::TNoFetchAhead{});
}

} // namespace kv
