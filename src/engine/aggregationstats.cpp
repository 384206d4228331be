// The second pass over the facts: statistics of every cell of a line, centred on the cell's
// exact mean from the first pass.
//
// One scan groups the values of every summary by leaf cell. A line maps leaf cells to its own
// cells, so a cell's moments, minimum and maximum read its leaf cells' values contiguously
// instead of scattering every fact over the cells. Medians come, as the helper takes them, from
// the summary's values in ascending order (sorted once per leaf state), walked once for all the
// lines that need them. User functions see the values in ascending order when the median is
// computed, else in fact order (then through helpers fed by one walk over the facts).

#include "engine/aggregationlayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

using namespace detail;

// Turns a cell offset into the leaf cell's index in FFactOffsets, or -1 when there is no such
// leaf. buildLeafLookup must have run first; before that both tables are empty and every offset
// gives -1.
int TSummaryStates::lookupLeafCell(int64_t offset) const {
    if (!FLeafDense.empty())
        return (offset >= 0 && offset < static_cast<int64_t>(FLeafDense.size()))
                   ? FLeafDense[static_cast<size_t>(offset)]
                   : -1;
    if (FLeafHashKeys.empty())
        return -1;
    const size_t mask = FLeafHashKeys.size() - 1;
    // The hash expression and the probe step have to stay identical to those in buildLeafLookup,
    // or stored offsets would no longer be found.
    size_t h =
        static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> 17) & mask;
    for (;;) {
        // The cell is tested before the key because free slots hold key 0, which is also a
        // possible offset. Only a negative cell marks a slot as free, and it ends the search.
        const int32_t cell = FLeafHashCells[h];
        if (cell < 0)
            return -1;
        if (FLeafHashKeys[h] == offset)
            return cell;
        h = (h + 1) & mask;
    }
}

void TSummaryStates::buildLeafLookup() {
    if (!FFactTotalsBuilt)
        buildFactTotals();
    // Only one of the two tables is ever filled, so either one being non-empty means the lookup
    // exists.
    if (!FLeafDense.empty() || !FLeafHashKeys.empty())
        return;
    const size_t cells = FFactOffsets.size();
    // A direct table is used while it is small or reasonably full. With 10000 leaf cells, a
    // capacity up to 40000 qualifies, or up to kMinDenseCells if that is larger, but never one
    // above kMaxDenseCells.
    if (FLayout->Capacity <= std::max<int64_t>(kMinDenseCells, 4 * static_cast<int64_t>(cells)) &&
        FLayout->Capacity <= kMaxDenseCells) {
        FLeafDense.assign(static_cast<size_t>(FLayout->Capacity), -1);
        for (size_t c = 0; c < cells; ++c)
            FLeafDense[static_cast<size_t>(FFactOffsets[c])] = static_cast<int32_t>(c);
    } else {
        // The size is a power of two so that cap - 1 works as a mask, and at least twice the cell
        // count, so free slots remain and every probe ends. For 100 cells it goes 64, 128, 256.
        size_t cap = 64;
        while (cap < cells * 2)
            cap *= 2;
        FLeafHashKeys.assign(cap, 0);
        FLeafHashCells.assign(cap, -1);
        const size_t mask = cap - 1;
        for (size_t c = 0; c < cells; ++c) {
            const int64_t offset = FFactOffsets[c];
            size_t h =
                static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> 17) &
                mask;
            // Linear probing to the next free slot. Keys are not compared here, which relies on
            // the offsets in FFactOffsets being distinct.
            while (FLeafHashCells[h] >= 0)
                h = (h + 1) & mask;
            FLeafHashKeys[h] = offset;
            FLeafHashCells[h] = static_cast<int32_t>(c);
        }
    }
}

// Records the leaf cell of every fact by record index, so that calcFunctionsInFactOrder can walk
// the records without working out offsets again. Facts that scanCountingFacts does not visit keep
// -1 and are skipped there.
void TSummaryStates::buildFactLeafCells() {
    buildLeafLookup();
    const TFactTable& table = *FGrid.AggregationFactTable();
    FFactLeafCells.assign(static_cast<size_t>(table.Count()), -1);
    scanCountingFacts([&](int64_t index, const uint8_t*, int64_t offset) {
        FFactLeafCells[static_cast<size_t>(index)] = lookupLeafCell(offset);
    });
    FFactLeafCellsBuilt = true;
}

namespace {

// Maps a double to an unsigned integer with the same order. Negative values have all bits flipped,
// which reverses their order, and the others get the top bit set, which puts them above. So -2, -1
// and 1 become 0x3FFF..., 0x400F... and 0xBFF0..., and -0.0 lands just below +0.0.
inline uint64_t sortKey(double v) {
    const uint64_t u = std::bit_cast<uint64_t>(v);
    return (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
}

// Exact inverse of sortKey: a set top bit in the key marks a value whose sign bit was clear. Every
// bit comes back, so the values need not be carried through the sort as payload.
inline double fromSortKey(uint64_t k) {
    const uint64_t u = (k & 0x8000000000000000ull) ? (k & 0x7FFFFFFFFFFFFFFFull) : ~k;
    return std::bit_cast<double>(u);
}

// LSD radix sort of (key, payload) by key, stable, 8 bits a pass (few enough write streams for
// the address translation caches on arrays of many millions), skipping the passes in which every
// key has the same digit.
template <class Key, class Payload>
void radixSort(std::vector<Key>& keys, std::vector<Payload>& payload) {
    const size_t n = keys.size();
    // Besides saving work, this guarantees that keys[0] exists for the test below.
    if (n < 2)
        return;
    constexpr int kBits = 8;
    constexpr size_t kBuckets = size_t(1) << kBits;
    std::vector<Key> keys2;
    std::vector<Payload> payload2;
    std::vector<size_t> hist(kBuckets);
    // Digits go from least to most significant. Each pass is stable, so the order reached by the
    // lower digits survives among keys that share the higher one.
    for (int shift = 0; shift < static_cast<int>(8 * sizeof(Key)); shift += kBits) {
        std::fill(hist.begin(), hist.end(), 0);
        for (size_t i = 0; i < n; ++i)
            ++hist[(keys[i] >> shift) & (kBuckets - 1)];
        // All keys fall in one bucket, so the pass would change nothing. Leaf indexes below 256 in
        // 32-bit keys, for example, need one scattering pass out of four.
        if (hist[(keys[0] >> shift) & (kBuckets - 1)] == n)
            continue;
        // Turns the counts into the first output position of each bucket: counts 3, 0, 2 become 0,
        // 3, 3.
        size_t sum = 0;
        for (auto& h : hist) {
            const size_t c = h;
            h = sum;
            sum += c;
        }
        // The second buffers are allocated at the first pass that really moves something, and
        // reused by the later ones.
        if (keys2.empty()) {
            keys2.resize(n);
            payload2.resize(n);
        }
        // Reading front to back while each bucket's position moves up keeps equal digits in their
        // input order. cellValues depends on this to keep fact order within a leaf.
        for (size_t i = 0; i < n; ++i) {
            const size_t pos = hist[(keys[i] >> shift) & (kBuckets - 1)]++;
            keys2[pos] = keys[i];
            payload2[pos] = payload[i];
        }
        // Swapping after each pass leaves the result in the caller's vectors, whatever number of
        // passes was skipped.
        keys.swap(keys2);
        payload.swap(payload2);
    }
}

// Lays the values out leaf by leaf, tags each with its leaf index and sorts the pairs by value.
// Entry i of sortedValues then belongs to leaf sortedLeaves[i], and equal values stay in leaf
// order.
void sortCellValues(const std::vector<int64_t>& start, const std::vector<int64_t>& end,
                    const std::vector<double>& values, std::vector<double>& sortedValues,
                    std::vector<int32_t>& sortedLeaves) {
    std::vector<uint64_t> keys;
    keys.reserve(values.size());
    sortedLeaves.clear();
    sortedLeaves.reserve(values.size());
    // Start has one entry more than there are leaf cells, so its last entry is a bound and not a
    // cell.
    for (size_t q = 0; q + 1 < start.size(); ++q)
        for (int64_t k = start[q]; k < std::min(end[q], start[q + 1]); ++k) {
            keys.push_back(sortKey(values[static_cast<size_t>(k)]));
            sortedLeaves.push_back(static_cast<int32_t>(q));
        }
    radixSort(keys, sortedLeaves);
    sortedValues.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        sortedValues[i] = fromSortKey(keys[i]);
}

// Decides whether a cell's statistics may be shown. StdDev follows from Variance and is not
// tested; the results of user functions are not tested either, so they cannot blank a cell.
bool finite(const TFunctionValues& v) {
    return std::isfinite(v.Min) && std::isfinite(v.Max) && std::isfinite(v.Variance) &&
           std::isfinite(v.Skewness) && std::isfinite(v.Kurtosis) && std::isfinite(v.ADev) &&
           std::isfinite(v.Median);
}

} // namespace

// The values of every summary grouped by leaf cell: one scan of the facts collects (leaf cell,
// value) in fact order, and a stable radix sort by leaf cell groups them without scattering
// single values over the whole array.
TSummaryStates::TCellValues& TSummaryStates::cellValues(int sumID) {
    // The first request builds the groups of all summaries in a single scan; later requests for
    // other summaries find theirs here. The size test comes first because it guards the index.
    if (FCellValues.size() == FStates.size() && FCellValues[static_cast<size_t>(sumID)])
        return *FCellValues[static_cast<size_t>(sumID)];
    buildLeafLookup();
    const TFactTable& table = *FGrid.AggregationFactTable();
    // Byte position of the first summary value in a record, after four bytes for each dimension.
    const int sumBase = 4 * table.DimCount();
    const int sumCount = Count();
    const size_t cells = FFactOffsets.size();
    FCellValues.clear();
    FCellValues.resize(FStates.size());
    std::vector<std::vector<uint32_t>> leaves(static_cast<size_t>(sumCount));
    std::vector<std::vector<double>> values(static_cast<size_t>(sumCount));
    for (int s = 0; s < sumCount; ++s) {
        // The fact count is an upper bound, as nulls and uncounted facts add nothing. A summary
        // without any totals reserves no memory.
        const size_t expected = static_cast<size_t>(
            FStates[static_cast<size_t>(s)]->FFactTotals->MemberCount() > 0 ? table.Count() : 0);
        leaves[size_t(s)].reserve(expected);
        values[size_t(s)].reserve(expected);
    }
    scanCountingFacts([&](int64_t, const uint8_t* record, int64_t offset) {
        const int32_t leaf = lookupLeafCell(offset);
        if (leaf < 0)
            return;
        for (int s = 0; s < sumCount; ++s) {
            // Nulls are dropped for each summary separately, so the same leaf cell can hold
            // different numbers of values in different summaries.
            const double x = readSum(record, sumBase, s);
            if (IsNullMarker(x))
                continue;
            leaves[size_t(s)].push_back(static_cast<uint32_t>(leaf));
            values[size_t(s)].push_back(x);
        }
    });
    for (int s = 0; s < sumCount; ++s) {
        auto cv = std::make_unique<TCellValues>();
        // Counts go one place to the right, so the running sum turns them into start positions.
        // Leaves 0, 2, 2 out of three cells give 0, 1, 0, 2 and then 0, 1, 1, 3: leaf 1 is the
        // empty range from 1 to 1.
        cv->Start.assign(cells + 1, 0);
        for (uint32_t q : leaves[size_t(s)])
            ++cv->Start[q + 1];
        for (size_t q = 1; q <= cells; ++q)
            cv->Start[q] += cv->Start[q - 1];
        cv->End.assign(cv->Start.begin() + 1, cv->Start.end());
        // After the sort the values lie in leaf order, which is what makes the ranges in Start and
        // End valid for them.
        radixSort(leaves[size_t(s)], values[size_t(s)]);
        leaves[size_t(s)] = {};
        cv->Values = std::move(values[size_t(s)]);
        FCellValues[static_cast<size_t>(s)] = std::move(cv);
    }
    return *FCellValues[static_cast<size_t>(sumID)];
}

// Gives for each leaf cell the index of the line's cell that contains it, or -1 when the totals
// have no such cell. The leaf offset is split into one index per dimension, each index is lifted
// to the line's level, and the offset is put together again.
std::vector<int32_t> TSummaryStates::leafToLine(const TLine& line, const TTotals& totals) const {
    const size_t n = FLayout->Dims.size();
    const auto maps = ancestorMaps(line.Mask, line.Levels);
    std::vector<int32_t> map(FFactOffsets.size(), -1);
    for (size_t q = 0; q < FFactOffsets.size(); ++q) {
        int64_t rest = FFactOffsets[q];
        int64_t target = 0;
        for (size_t i = 0; i < n; ++i) {
            const TActiveDim& d = FLayout->Dims[i];
            // Dividing by each Range in turn peels off the indexes. With ranges 4 and 1, offset 10
            // gives 2 and 2; if the first dimension has 5 members and is masked out, the target
            // becomes 5 * 4 + 2 = 22.
            int64_t idx = rest / d.Range;
            rest -= idx * d.Range;
            // Index MemberCount, one past the real members, stands for the whole dimension.
            // Out-of-range indexes go there too, and this test must precede the use of idx in
            // maps[i].
            if ((line.Mask & (1u << i)) || idx >= d.MemberCount || idx < 0) {
                idx = d.MemberCount;
            } else if (!maps[i].empty()) {
                idx = maps[i][static_cast<size_t>(idx)];
                if (idx < 0)
                    idx = d.MemberCount;
            }
            target += idx * d.Range;
        }
        map[q] = static_cast<int32_t>(totals.IndexOf(target));
    }
    return map;
}

// Statistics of line LineIndex and of every other line of the summary that lacks them (or lacks
// medians, when WithMedian). Cell by cell, the values of the cell's leaf cells give the moments
// around the cell's exact mean, the minimum and the maximum; medians come from one walk over the
// summary's values in ascending order, as the helper takes them, shared by all the lines.
void TSummaryStates::calcFunctions(TSummaryState& state, int lineIndex, bool withMedian) {
    const int customCount = OnCalcAggregateFunction ? FGrid.AggregationCustomFunctionCount() : 0;
    // User functions without a median must see the values in fact order, which the grouping by
    // leaf cell does not keep across leaves.
    if (customCount > 0 && !withMedian) {
        calcFunctionsInFactOrder(state, lineIndex);
        return;
    }
    TCellValues& cv = cellValues(state.SumID());
    // The requested line is computed in any case. The others join because the grouped and sorted
    // values are shared, so serving them now saves later walks.
    std::vector<int> batch{lineIndex};
    for (int l = 0; l < LineCount(); ++l) {
        const TTotals& t = *state.FAllTotals[static_cast<size_t>(l)];
        if (l != lineIndex && (!t.HasFunctions() || (withMedian && !t.MedianCalc())))
            batch.push_back(l);
    }

    // Tracks how many of a cell's values the ascending walk has passed. Five values give Lower 3
    // and Upper 0, four give Lower 2 and Upper 3; Processed is raised before it is compared, so an
    // Upper of 0 is not matched.
    struct TMedianCounter {
        uint32_t Processed = 0;
        uint32_t Lower = 0; // 1-based position of the lower middle value
        uint32_t Upper = 0; // of the upper one for an even count, else 0
    };
    struct TBatchLine {
        TTotals* Totals;
        std::vector<int32_t> Map;
        std::vector<TFunctionValues> Values;
        std::vector<uint8_t> Valid;
        std::vector<TMedianCounter> Counters;
    };
    std::vector<TBatchLine> lines(batch.size());
    std::vector<double> scratch;
    for (size_t b = 0; b < batch.size(); ++b) {
        TBatchLine& bl = lines[b];
        bl.Totals = state.FAllTotals[static_cast<size_t>(batch[b])].get();
        const TTotals& totals = *bl.Totals;
        const int64_t cells = totals.MemberCount();
        bl.Map = leafToLine(*FLines[static_cast<size_t>(batch[b])], totals);
        const std::vector<int32_t>& map = bl.Map;

        // Leaf cells grouped by the line's cell.
        std::vector<int64_t> first(static_cast<size_t>(cells) + 1, 0);
        // A counting sort of leaf indexes by target cell: the leaves of cell c end up between
        // first[c] and first[c + 1]. Leaves mapped to -1 are left out.
        for (int32_t c : map)
            if (c >= 0)
                ++first[static_cast<size_t>(c) + 1];
        for (size_t c = 1; c < first.size(); ++c)
            first[c] += first[c - 1];
        std::vector<int32_t> leaves(static_cast<size_t>(first.back()));
        {
            // The write positions are a copy because first is still needed unchanged to find each
            // cell's range below.
            std::vector<int64_t> next(first.begin(), first.end() - 1);
            for (size_t q = 0; q < map.size(); ++q)
                if (map[q] >= 0)
                    leaves[static_cast<size_t>(next[static_cast<size_t>(map[q])]++)] =
                        static_cast<int32_t>(q);
        }

        bl.Values.resize(static_cast<size_t>(cells));
        bl.Valid.assign(static_cast<size_t>(cells), 0);
        if (withMedian)
            bl.Counters.resize(static_cast<size_t>(cells));
        for (int64_t c = 0; c < cells; ++c) {
            // Cells skipped here or further down keep Valid at 0, and so show no statistics.
            const int64_t count = totals.CellCount(c);
            if (count <= 0)
                continue;
            const double avg = totals.Sum(c) / static_cast<double>(count);
            int64_t processed = 0;
            double mn = 0, mx = 0, aDev = 0, ep = 0, var = 0, skew = 0, curt = 0;
            const int64_t l0 = first[static_cast<size_t>(c)];
            const int64_t l1 = first[static_cast<size_t>(c) + 1];
            for (int64_t l = l0; l < l1; ++l) {
                const int32_t leaf = leaves[static_cast<size_t>(l)];
                const size_t q = static_cast<size_t>(leaf);
                const double* p = cv.Values.data() + cv.Start[q];
                const double* end = cv.Values.data() + std::min(cv.End[q], cv.Start[q + 1]);
                // The first value seen seeds minimum and maximum. This has to come before
                // processed is raised, and leaves without values are passed over, so the zeros set
                // above never take part.
                if (p != end && processed == 0)
                    mn = mx = *p;
                processed += cv.End[q] - cv.Start[q];
                for (; p != end; ++p) {
                    const double x = *p;
                    mn = x < mn ? x : mn;
                    mx = x > mx ? x : mx;
                    // Deviations are taken from the exact mean. For 1, 2, 6 with mean 3 they are
                    // -2, -1, 3, so aDev is 6, var is 14 and ep is 0; in practice ep collects the
                    // round-off of the mean, which WriteStatistics subtracts from the variance.
                    const double d = x - avg;
                    const double d2 = d * d;
                    aDev += std::fabs(d);
                    ep += d;
                    var += d2;
                    skew += d2 * d;
                    curt += d2 * d2;
                }
            }
            // Both passes use the same filter; a difference would be an internal fault, and the
            // cell then stays empty rather than wrong.
            if (processed != count || count > std::numeric_limits<uint32_t>::max() - 1)
                continue;
            TFunctionValues& v = bl.Values[static_cast<size_t>(c)];
            detail::WriteStatistics(count, mn, mx, 0, aDev, ep, var, skew, curt, v);
            bl.Valid[static_cast<size_t>(c)] = 1;
            if (withMedian) {
                TMedianCounter& m = bl.Counters[static_cast<size_t>(c)];
                m.Lower = static_cast<uint32_t>(count % 2 ? (count + 1) / 2 : count / 2);
                m.Upper = count % 2 ? 0 : m.Lower + 1;
            }
            if (withMedian && customCount > 0) {
                // The buffer is reused from cell to cell. It joins the values of all leaves of the
                // cell, each leaf in fact order, so the whole has to be sorted before user
                // functions see it.
                scratch.clear();
                for (int64_t l = l0; l < l1; ++l) {
                    const int32_t leaf = leaves[static_cast<size_t>(l)];
                    scratch.insert(
                        scratch.end(), cv.Values.begin() + cv.Start[static_cast<size_t>(leaf)],
                        cv.Values.begin() + std::min(cv.End[static_cast<size_t>(leaf)],
                                                     cv.Start[static_cast<size_t>(leaf) + 1]));
                }
                std::sort(scratch.begin(), scratch.end());
                for (int k = 0; k < customCount && k < kCustomFunctionCount; ++k) {
                    bool emptyCell = false;
                    double value = 0;
                    OnCalcAggregateFunction(static_cast<TFunction>(stCustom1 + k), scratch,
                                            emptyCell, value);
                    v.Customs[static_cast<size_t>(k)] = value;
                }
            }
        }
    }

    if (withMedian) {
        // The sorted copy stays with the cached cell values, so a later median request for this
        // summary goes straight to the walk.
        if (!cv.Sorted) {
            sortCellValues(cv.Start, cv.End, cv.Values, cv.SortedValues, cv.SortedLeaves);
            cv.Sorted = true;
        }
        const size_t total = cv.SortedLeaves.size();
        for (size_t k = 0; k < total; ++k) {
            const size_t leaf = static_cast<size_t>(cv.SortedLeaves[k]);
            const double x = cv.SortedValues[k];
            // Each value advances one counter per line, which gives every cell of every line its
            // own ascending sequence without sorting again.
            for (TBatchLine& bl : lines) {
                const int32_t c = bl.Map[leaf];
                if (c < 0)
                    continue;
                TMedianCounter& m = bl.Counters[static_cast<size_t>(c)];
                const uint32_t p = ++m.Processed;
                // Lower is reached before Upper, so the second branch finds the lower middle value
                // already stored. For 1, 2, 6, 9 the second value stores 2 and the third makes it
                // (2 + 6) / 2 = 4.
                if (p == m.Lower)
                    bl.Values[static_cast<size_t>(c)].Median = x;
                else if (p == m.Upper)
                    bl.Values[static_cast<size_t>(c)].Median =
                        (bl.Values[static_cast<size_t>(c)].Median + x) / 2;
            }
        }
    }
    // Validity is settled only after the walk, because an infinite median must blank its cell too.
    // SetFunctions takes over both vectors, so the batch lines are used up afterwards.
    for (TBatchLine& bl : lines) {
        for (size_t c = 0; c < bl.Valid.size(); ++c)
            bl.Valid[c] = bl.Valid[c] && finite(bl.Values[c]);
        bl.Totals->SetFunctions(std::move(bl.Values), std::move(bl.Valid), withMedian);
    }
}

// Feeds one helper per cell of each line that lacks statistics from a single walk over the
// records. Every helper gets its values in fact order and passes them on in that order to the user
// functions.
void TSummaryStates::calcFunctionsInFactOrder(TSummaryState& state, int lineIndex) {
    if (!FFactLeafCellsBuilt)
        buildFactLeafCells();
    const TFactTable& table = *FGrid.AggregationFactTable();
    const int sumID = state.SumID();
    const int customCount = FGrid.AggregationCustomFunctionCount();
    std::vector<int> batch{lineIndex};
    for (int l = 0; l < LineCount(); ++l)
        if (l != lineIndex && !state.FAllTotals[static_cast<size_t>(l)]->HasFunctions())
            batch.push_back(l);
    struct TBatchLine {
        TTotals* Totals;
        std::vector<int32_t> LeafToLine;
        std::vector<TDoTwoPassHelper> Helpers;
    };
    std::vector<TBatchLine> lines(batch.size());
    for (size_t b = 0; b < batch.size(); ++b) {
        TBatchLine& bl = lines[b];
        bl.Totals = state.FAllTotals[static_cast<size_t>(batch[b])].get();
        bl.LeafToLine = leafToLine(*FLines[static_cast<size_t>(batch[b])], *bl.Totals);
        const int64_t cells = bl.Totals->MemberCount();
        bl.Helpers.reserve(static_cast<size_t>(cells));
        for (int64_t c = 0; c < cells; ++c) {
            const int64_t count = bl.Totals->CellCount(c);
            // The mean has to be known before the walk, since the helper adds up deviations from
            // it as values arrive. The 0 for an empty cell only avoids a division by zero.
            const double avg = count > 0 ? bl.Totals->Sum(c) / static_cast<double>(count) : 0;
            // The helper keeps the address of the callback and, when user functions are active, a
            // copy of every value it receives. Each fact is therefore held once per line until the
            // results are written.
            bl.Helpers.emplace_back(count, avg, &OnCalcAggregateFunction, customCount);
        }
    }
    const int sumBase = 4 * table.DimCount();
    forEachRecord(table, [&](int64_t index, const uint8_t* record) {
        // The index must count records the same way as in buildFactLeafCells, because it is the
        // only link between a fact and its leaf cell.
        const int32_t leaf = FFactLeafCells[static_cast<size_t>(index)];
        if (leaf < 0)
            return;
        const double x = readSum(record, sumBase, sumID);
        if (IsNullMarker(x))
            return;
        for (TBatchLine& bl : lines) {
            const int32_t c = bl.LeafToLine[static_cast<size_t>(leaf)];
            if (c >= 0)
                bl.Helpers[static_cast<size_t>(c)].Add(x);
        }
    });
    for (TBatchLine& bl : lines) {
        const int64_t cells = bl.Totals->MemberCount();
        std::vector<TFunctionValues> values(static_cast<size_t>(cells));
        std::vector<uint8_t> valid(static_cast<size_t>(cells), 0);
        // A helper that expected no values and got none also reports success and leaves v as
        // constructed. TTotals::Find rejects a cell with a count of 0 before it looks at the
        // functions.
        for (int64_t c = 0; c < cells; ++c) {
            TFunctionValues& v = values[static_cast<size_t>(c)];
            // A helper that received another number of values than announced leaves its cell
            // empty.
            valid[static_cast<size_t>(c)] =
                bl.Helpers[static_cast<size_t>(c)].WriteResultValues(v) && finite(v);
        }
        // The last argument records that medians are still missing: the helper picks the middle
        // value by arrival, which is the median only for ascending input. A later calcFunctions
        // with medians will therefore take these lines again.
        bl.Totals->SetFunctions(std::move(values), std::move(valid), false);
    }
}

} // namespace kv
