#pragma once
// Internal to the aggregation engine: the snapshot of the active dimensions and the fact-record
// helpers shared by the leaf scan, the roll-up and the statistics pass.

#include "engine/aggregationstates.h"
#include "engine/facttable.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <algorithm>
#include <cstring>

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
};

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

// The values of one summary's counting facts, grouped by leaf cell: the values of leaf cell q
// are Values[Start[q] .. End[q]), in fact order.
struct TSummaryStates::TCellValues {
    std::vector<int64_t> Start;
    std::vector<int64_t> End; // Start[q + 1]
    std::vector<double> Values;
    // The same values in ascending order with their leaf cells, built when medians are first
    // wanted.
    std::vector<double> SortedValues;
    std::vector<int32_t> SortedLeaves;
    bool Sorted = false;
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

// Visits every fact that counts (see the header of aggregationstates.h, null markers aside) with
// its index, its record and its leaf cell offset.
template <class Visit> void TSummaryStates::scanCountingFacts(Visit&& visit) const {
    const TFactTable& table = *FGrid.AggregationFactTable();
    const TLayout& layout = *FLayout;
    const int dimCount = static_cast<int>(layout.Dims.size());
    // Per active dimension: fact member -> its term of the cell offset, -1 when the fact does
    // not count (its member has children or is hidden). A fact member outside the state's tree
    // lands on the total position.
    std::vector<std::vector<int64_t>> terms(static_cast<size_t>(dimCount));
    std::vector<int> dims(static_cast<size_t>(dimCount));
    for (int i = 0; i < dimCount; ++i) {
        const TActiveDim& d = layout.Dims[static_cast<size_t>(i)];
        dims[static_cast<size_t>(i)] = d.DimID;
        auto& t = terms[static_cast<size_t>(i)];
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
    }
    const auto& pages = layout.Pages;
    detail::forEachRecord(table, [&](int64_t index, const uint8_t* record) {
        int64_t offset = 0;
        for (int i = 0; i < dimCount; ++i) {
            const auto& t = terms[static_cast<size_t>(i)];
            const uint32_t m =
                static_cast<uint32_t>(detail::readDim(record, dims[static_cast<size_t>(i)]));
            if (m >= t.size())
                return;
            const int64_t term = t[m];
            if (term < 0)
                return;
            offset += term;
        }
        for (const TPageFilter& p : pages) {
            const uint32_t m = static_cast<uint32_t>(detail::readDim(record, p.DimID));
            if (m >= p.Pass.size() || !p.Pass[m])
                return;
        }
        visit(index, record, offset);
    });
}

} // namespace kv
