#pragma once
// Accumulation of sums and counts by cell, internal to the aggregation engine.
//
// Cells are addressed either densely, by a mixed-radix index over the dimensions that a line
// does not total (the index order is the cell-offset order, so a dense walk yields ascending
// offsets), or by their cell offset in an open-addressing hash table when the dense index space
// would be much larger than the number of cells. Each cell holds the running sums of all
// summaries, their error terms and their counts, side by side so that one fact touches one or
// two cache lines.
//
// Sums are compensated: every addition's exact rounding error (two-sum, without a branch) goes
// to the error term, and a roll-up adds a source cell's error term along with its sum. A cell's
// total is thus the exact sum of its values correctly rounded, whatever the order of the facts,
// unless that sum lies nearer to a midpoint between two doubles than the error term's own
// rounding (of the order of n^2 * 2^-106 times the sum of the magnitudes of n values).

#include "engine/aggregationtotals.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kv::detail {

class TCellAccumulator {
public:
    // DenseCells > 0 selects dense addressing over 0 .. DenseCells - 1; 0 selects hashing.
    TCellAccumulator(int sumCount, int64_t denseCells, size_t expectedCells)
        : FSumCount(static_cast<size_t>(sumCount)), FStride(3 * static_cast<size_t>(sumCount)),
          FDense(denseCells > 0) {
        if (FDense) {
            FAcc.assign(static_cast<size_t>(denseCells) * FStride, 0.0);
        } else {
            size_t cap = 64;
            while (cap < expectedCells * 2)
                cap *= 2;
            resizeTable(cap);
        }
    }

    bool Dense() const { return FDense; }

    // One fact's values of every summary, from the fact record's summary fields; null markers
    // do not count. Two summaries at a time: the scan waits on the cells' memory, and fewer
    // instructions per fact keep more facts in flight.
    [[gnu::always_inline]] void AddFact(double* cell, const uint8_t* values) const {
        using TPair = double __attribute__((vector_size(16)));
        double* sums = cell;
        double* errs = cell + FSumCount;
        double* counts = cell + 2 * FSumCount;
        size_t s = 0;
        for (; s + 2 <= FSumCount; s += 2) {
            uint64_t bits[2];
            std::memcpy(bits, values + 8 * s, 16);
            if (bits[0] == kNullMarkerBits || bits[1] == kNullMarkerBits) [[unlikely]] {
                addValues(cell, s, s + 2, values);
                continue;
            }
            TPair v, sum, err, count;
            std::memcpy(&v, values + 8 * s, 16);
            std::memcpy(&sum, sums + s, 16);
            std::memcpy(&err, errs + s, 16);
            std::memcpy(&count, counts + s, 16);
            const TPair t = sum + v;
            const TPair z = t - sum;
            err += (sum - (t - z)) + (v - z);
            count += 1.0;
            std::memcpy(sums + s, &t, 16);
            std::memcpy(errs + s, &err, 16);
            std::memcpy(counts + s, &count, 16);
        }
        if (s < FSumCount)
            addValues(cell, s, FSumCount, values);
    }
    // A finer cell's total of summary S: its sum, error term and count.
    void AddTotal(double* cell, size_t s, double value, double err, double count) const {
        double& sum = cell[s];
        const double t = sum + value;
        const double z = t - sum;
        cell[FSumCount + s] += ((sum - (t - z)) + (value - z)) + err;
        sum = t;
        cell[2 * FSumCount + s] += count;
    }

    // The cell's slots: the sums of every summary, then their error terms, then their counts.
    double* DenseCell(int64_t index) { return FAcc.data() + static_cast<size_t>(index) * FStride; }
    // Asks the memory for a dense cell that is about to be added to.
    void FetchDense(int64_t index) const {
        const double* cell = FAcc.data() + static_cast<size_t>(index) * FStride;
        __builtin_prefetch(cell, 1);
        __builtin_prefetch(cell + FStride - 1, 1);
    }
    double* HashedCell(int64_t offset) {
        if (offset == FLastKey && FLastSlot >= 0)
            return FAcc.data() + static_cast<size_t>(FLastSlot) * FStride;
        size_t h = hash(offset);
        for (;;) {
            const int32_t slot = FTable[h];
            if (slot < 0)
                break;
            if (FKeys[static_cast<size_t>(slot)] == offset) {
                FLastKey = offset;
                FLastSlot = slot;
                return FAcc.data() + static_cast<size_t>(slot) * FStride;
            }
            h = (h + 1) & FMask;
        }
        const int32_t slot = static_cast<int32_t>(FKeys.size());
        FKeys.push_back(offset);
        FAcc.resize(FAcc.size() + FStride, 0.0);
        FTable[h] = slot;
        if (FKeys.size() * 2 > FTable.size())
            resizeTable(FTable.size() * 2);
        FLastKey = offset;
        FLastSlot = slot;
        return FAcc.data() + static_cast<size_t>(slot) * FStride;
    }

    // The cells that some fact or total was added to (some count > 0).
    size_t UsedCells() const {
        size_t n = 0;
        forEachUsed([&](int64_t, const double*) { ++n; });
        return n;
    }

    // Writes the used cells in ascending offset order to Offsets[0 ..] and, per summary S, to
    // Sums[S][0 ..], Errs[S][0 ..] and Counts[S][0 ..], which hold UsedCells() entries each.
    // OffsetOf maps a dense index to its cell offset (unused when hashing). A cell's sum is
    // written rounded, with what the rounding left as its error term, for the roll-ups that
    // start from it. The cells are released.
    template <class OffsetOf>
    void FinishInto(OffsetOf offsetOf, int64_t* offsets, double* const* sums, double* const* errs,
                    int64_t* const* counts) {
        const size_t sumCount = FSumCount;
        size_t k = 0;
        forEachUsed([&](int64_t key, const double* cell) {
            offsets[k] = FDense ? offsetOf(key) : key;
            for (size_t s = 0; s < sumCount; ++s) {
                const double running = cell[s];
                const double err = cell[sumCount + s];
                const double sum = running + err;
                const double z = sum - running;
                sums[s][k] = sum;
                errs[s][k] = (running - (sum - z)) + (err - z);
                counts[s][k] = static_cast<int64_t>(cell[2 * sumCount + s]);
            }
            ++k;
        });
        FAcc.clear();
        FAcc.shrink_to_fit();
        FKeys.clear();
        FKeys.shrink_to_fit();
        FTable.clear();
        FTable.shrink_to_fit();
        FOrder.clear();
        FOrder.shrink_to_fit();
    }

    // The same into vectors, sized here.
    template <class OffsetOf>
    void Finish(OffsetOf offsetOf, std::vector<int64_t>& offsets,
                std::vector<std::vector<double>>& sums, std::vector<std::vector<double>>& errs,
                std::vector<std::vector<int64_t>>& counts) {
        const size_t n = UsedCells();
        offsets.assign(n, 0);
        sums.assign(FSumCount, std::vector<double>(n));
        errs.assign(FSumCount, std::vector<double>(n));
        counts.assign(FSumCount, std::vector<int64_t>(n));
        std::vector<double*> sumPtrs, errPtrs;
        std::vector<int64_t*> countPtrs;
        for (size_t s = 0; s < FSumCount; ++s) {
            sumPtrs.push_back(sums[s].data());
            errPtrs.push_back(errs[s].data());
            countPtrs.push_back(counts[s].data());
        }
        FinishInto(offsetOf, offsets.data(), sumPtrs.data(), errPtrs.data(), countPtrs.data());
    }

private:
    // Summaries First .. Last - 1 one by one, out of the scan's way.
    [[gnu::noinline]] void addValues(double* cell, size_t first, size_t last,
                                     const uint8_t* values) const {
        for (size_t s = first; s < last; ++s) {
            double value;
            std::memcpy(&value, values + 8 * s, 8);
            if (!IsNullMarker(value))
                AddTotal(cell, s, value, 0, 1);
        }
    }
    bool used(const double* cell) const {
        for (size_t s = 0; s < FSumCount; ++s)
            if (cell[2 * FSumCount + s] > 0)
                return true;
        return false;
    }
    // Visit(key, cell) for the used cells in ascending offset order: the key is the dense index
    // or, when hashing, the cell offset.
    template <class Visit> void forEachUsed(Visit&& visit) const {
        if (FDense) {
            const int64_t n = static_cast<int64_t>(FAcc.size() / std::max<size_t>(FStride, 1));
            for (int64_t i = 0; i < n; ++i) {
                const double* cell = FAcc.data() + static_cast<size_t>(i) * FStride;
                if (used(cell))
                    visit(i, cell);
            }
            return;
        }
        if (FOrder.size() != FKeys.size()) {
            FOrder.resize(FKeys.size());
            for (size_t i = 0; i < FOrder.size(); ++i)
                FOrder[i] = static_cast<int32_t>(i);
            std::sort(FOrder.begin(), FOrder.end(), [&](int32_t a, int32_t b) {
                return FKeys[static_cast<size_t>(a)] < FKeys[static_cast<size_t>(b)];
            });
        }
        for (int32_t slot : FOrder) {
            const double* cell = FAcc.data() + static_cast<size_t>(slot) * FStride;
            if (used(cell))
                visit(FKeys[static_cast<size_t>(slot)], cell);
        }
    }
    size_t hash(int64_t key) const {
        return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> FShift) &
               FMask;
    }
    void resizeTable(size_t cap) {
        FTable.assign(cap, -1);
        FMask = cap - 1;
        FShift = 64;
        for (size_t c = cap; c > 1; c >>= 1)
            --FShift;
        for (size_t slot = 0; slot < FKeys.size(); ++slot) {
            size_t h = hash(FKeys[slot]);
            while (FTable[h] >= 0)
                h = (h + 1) & FMask;
            FTable[h] = static_cast<int32_t>(slot);
        }
    }

    size_t FSumCount;
    size_t FStride;
    bool FDense;
    std::vector<double> FAcc;
    std::vector<int64_t> FKeys;
    std::vector<int32_t> FTable;
    size_t FMask = 0;
    int FShift = 64;
    int64_t FLastKey = -1;
    int32_t FLastSlot = -1;
    // Hashed cells in ascending offset order, sorted once for the finish.
    mutable std::vector<int32_t> FOrder;
};

} // namespace kv::detail
