#pragma once
// Accumulation of sums and counts by cell, internal to the aggregation engine.
//
// Cells are addressed either densely, by a mixed-radix index over the dimensions that a line
// does not total (the index order is the cell-offset order, so a dense walk yields ascending
// offsets), or by their cell offset in an open-addressing hash table when the dense index space
// would be much larger than the number of cells. Each cell holds, per summary, a running sum and
// a count, side by side so that one fact touches one cache line.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kv::detail {

class TCellAccumulator {
public:
    // DenseCells > 0 selects dense addressing over 0 .. DenseCells - 1; 0 selects hashing.
    TCellAccumulator(int sumCount, int64_t denseCells, size_t expectedCells)
        : FStride(2 * static_cast<size_t>(sumCount)), FDense(denseCells > 0) {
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
    // The cell's slots: [sum of summary 0, count of summary 0, sum 1, count 1, ...].
    double* DenseCell(int64_t index) { return FAcc.data() + static_cast<size_t>(index) * FStride; }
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

    // Emits the used cells (some count > 0) in ascending offset order. OffsetOf maps a dense
    // index to its cell offset (unused when hashing).
    template <class OffsetOf>
    void Finish(OffsetOf offsetOf, std::vector<int64_t>& offsets,
                std::vector<std::vector<double>>& sums, std::vector<std::vector<int64_t>>& counts) {
        const size_t sumCount = FStride / 2;
        sums.assign(sumCount, {});
        counts.assign(sumCount, {});
        offsets.clear();
        auto used = [&](const double* cell) {
            for (size_t s = 0; s < sumCount; ++s)
                if (cell[2 * s + 1] > 0)
                    return true;
            return false;
        };
        auto emitCell = [&](int64_t offset, const double* cell) {
            offsets.push_back(offset);
            for (size_t s = 0; s < sumCount; ++s) {
                sums[s].push_back(cell[2 * s]);
                counts[s].push_back(static_cast<int64_t>(cell[2 * s + 1]));
            }
        };
        if (FDense) {
            const int64_t n = static_cast<int64_t>(FAcc.size() / std::max<size_t>(FStride, 1));
            size_t used_n = 0;
            for (int64_t i = 0; i < n; ++i)
                if (used(DenseCell(i)))
                    ++used_n;
            reserve(offsets, sums, counts, used_n);
            for (int64_t i = 0; i < n; ++i) {
                const double* cell = DenseCell(i);
                if (used(cell))
                    emitCell(offsetOf(i), cell);
            }
        } else {
            std::vector<int32_t> order(FKeys.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = static_cast<int32_t>(i);
            std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
                return FKeys[static_cast<size_t>(a)] < FKeys[static_cast<size_t>(b)];
            });
            reserve(offsets, sums, counts, order.size());
            for (int32_t slot : order) {
                const double* cell = FAcc.data() + static_cast<size_t>(slot) * FStride;
                if (used(cell))
                    emitCell(FKeys[static_cast<size_t>(slot)], cell);
            }
        }
        FAcc.clear();
        FAcc.shrink_to_fit();
        FKeys.clear();
        FKeys.shrink_to_fit();
        FTable.clear();
        FTable.shrink_to_fit();
    }

private:
    static void reserve(std::vector<int64_t>& offsets, std::vector<std::vector<double>>& sums,
                        std::vector<std::vector<int64_t>>& counts, size_t n) {
        offsets.reserve(n);
        for (auto& v : sums)
            v.reserve(n);
        for (auto& v : counts)
            v.reserve(n);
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

    size_t FStride;
    bool FDense;
    std::vector<double> FAcc;
    std::vector<int64_t> FKeys;
    std::vector<int32_t> FTable;
    size_t FMask = 0;
    int FShift = 64;
    int64_t FLastKey = -1;
    int32_t FLastSlot = -1;
};

} // namespace kv::detail
