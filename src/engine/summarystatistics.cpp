// The second pass over the facts: statistics of every cell of a line, centred on the cell's
// exact mean from the first pass.
//
// Values by leaf cell. One scan of the facts places the values of the counting facts of every
// summary whose statistics are wanted by leaf cell (a counting sort on the leaf totals' counts,
// so no per-cell vectors) and notes each leaf cell's bounds. The values are kept until the leaf
// totals are discarded, so later lines of the same layout do not scan the facts again.
//
// A line. Its cells are unions of leaf cells, and the values are walked in leaf order, one
// sequential sweep for all cells at once: the moments around each cell's exact mean, and, when
// medians are wanted, a histogram of each cell's value range. Minimum and maximum come from the
// leaf cells' bounds. A median is the value of a rank among the cell's values, the value the
// helper takes from the values in ascending order: the histogram tells which buckets hold the
// rank, a second sweep gathers the few values in them, and a selection among those settles it
// (narrowed by finer histograms first when a skewed or much repeated distribution leaves many).
// User functions see the values in ascending order when the median is computed, else in fact
// order (then through helpers fed by one walk over the facts).

#include "engine/aggregationlayout.h"
#include "engine/summarysettings.h"
#include "foundation/workerthreads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

namespace kv {

using namespace detail;

namespace {

// The first slot of Offset in the leaf look-up's hash table of Mask + 1 slots.
inline size_t leafSlot(int64_t offset, size_t mask) {
    return static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> 17) &
           mask;
}

} // namespace

int TSummaryStates::lookupLeafCell(int64_t offset) const {
    if (!FLeafDense.empty())
        return (offset >= 0 && offset < static_cast<int64_t>(FLeafDense.size()))
                   ? FLeafDense[static_cast<size_t>(offset)]
                   : -1;
    if (FLeafHashKeys.empty())
        return -1;
    const size_t mask = FLeafHashKeys.size() - 1;
    size_t h = leafSlot(offset, mask);
    for (;;) {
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
    if (!FLeafDense.empty() || !FLeafHashKeys.empty())
        return;
    const size_t cells = FFactOffsets.size();
    if (FLayout->Capacity <= std::max<int64_t>(kMinDenseCells, 4 * static_cast<int64_t>(cells)) &&
        FLayout->Capacity <= kMaxDenseCells) {
        FLeafDense.assign(static_cast<size_t>(FLayout->Capacity), -1);
        for (size_t c = 0; c < cells; ++c)
            FLeafDense[static_cast<size_t>(FFactOffsets[c])] = static_cast<int32_t>(c);
    } else {
        size_t cap = 64;
        while (cap < cells * 2)
            cap *= 2;
        FLeafHashKeys.assign(cap, 0);
        FLeafHashCells.assign(cap, -1);
        const size_t mask = cap - 1;
        for (size_t c = 0; c < cells; ++c) {
            const int64_t offset = FFactOffsets[c];
            size_t h = leafSlot(offset, mask);
            while (FLeafHashCells[h] >= 0)
                h = (h + 1) & mask;
            FLeafHashKeys[h] = offset;
            FLeafHashCells[h] = static_cast<int32_t>(c);
        }
    }
}

void TSummaryStates::buildFactLeafCells() {
    buildLeafLookup();
    const TFactTable& table = *FGrid.AggregationFactTable();
    const int64_t count = table.Count();
    FFactLeafCells.assign(static_cast<size_t>(count), -1);
    // Each fact's own entry: the chunks are independent.
    const detail::TScanPlan plan = scanPlan();
    const int64_t chunk = kLeafScanChunkFacts * 16;
    ParallelFor((count + chunk - 1) / chunk, [&](int64_t c) {
        scanCountingFacts(plan, c * chunk, std::min(count, (c + 1) * chunk),
                          [&](int64_t index, const uint8_t*, int64_t offset) {
                              FFactLeafCells[static_cast<size_t>(index)] = lookupLeafCell(offset);
                          });
    });
    FFactLeafCellsBuilt = true;
}

namespace {

// A total order on doubles that agrees with < on the numbers and puts NaNs at the ends, so that
// a sort stays well defined whatever the fact table holds.
inline uint64_t orderKey(double v) {
    const uint64_t u = std::bit_cast<uint64_t>(v);
    return (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
}

void sortAscending(std::vector<double>& values) {
    bool nan = false;
    for (double x : values)
        nan |= x != x;
    if (!nan)
        std::sort(values.begin(), values.end());
    else
        std::sort(values.begin(), values.end(),
                  [](double a, double b) { return orderKey(a) < orderKey(b); });
}

struct TMoments {
    double ADev = 0, Ep = 0, Var = 0, Skew = 0, Curt = 0;
};

// A histogram over the value range [Lo, Hi]. The bucket of a value is monotone in the value, so
// the values of a range of buckets are a range of values and hold a range of ranks. Halved
// values keep every distance finite, however wide the range.
struct TBuckets {
    double HalfLo = 0;
    double Scale = 0;
    double Last = 0;

    static uint32_t CountFor(uint64_t values) {
        return static_cast<uint32_t>(std::clamp<uint64_t>(std::bit_ceil(values / 8 + 1), 8, 16384));
    }
    void Init(double lo, double hi, uint32_t count) {
        HalfLo = 0.5 * lo;
        Last = static_cast<double>(count - 1);
        Scale = static_cast<double>(count) / (0.5 * hi - HalfLo);
        // A range too narrow to divide: one bucket, which leaves the choice to the selection.
        if (!std::isfinite(Scale))
            Scale = 0;
    }
    uint32_t Of(double x) const {
        return static_cast<uint32_t>(std::min((0.5 * x - HalfLo) * Scale, Last));
    }
};

// The moments of the deviations from Avg in units of 1 / InvScale (see MomentScale).
template <bool kHistogram>
void accumulate(const double* first, const double* last, double avg, double invScale, TMoments& m,
                const TBuckets& buckets, uint32_t* hist) {
    // Two interleaved sets of sums halve the wait on each addition.
    double a0 = 0, e0 = 0, v0 = 0, s0 = 0, c0 = 0;
    double a1 = 0, e1 = 0, v1 = 0, s1 = 0, c1 = 0;
    auto add = [&](double x, double& a, double& e, double& v, double& s, double& c) {
        const double d = (x - avg) * invScale;
        const double d2 = d * d;
        a += std::fabs(d);
        e += d;
        v += d2;
        s += d2 * d;
        c += d2 * d2;
        if constexpr (kHistogram)
            ++hist[buckets.Of(x)];
    };
    const double* p = first;
    for (; last - p >= 2; p += 2) {
        add(p[0], a0, e0, v0, s0, c0);
        add(p[1], a1, e1, v1, s1, c1);
    }
    if (p != last)
        add(*p, a0, e0, v0, s0, c0);
    m.ADev += a0 + a1;
    m.Ep += e0 + e1;
    m.Var += v0 + v1;
    m.Skew += s0 + s1;
    m.Curt += c0 + c1;
}

// Buckets Bl .. Bh of Hist hold the 1-based ranks Rank .. Need, which become ranks among the
// values of those buckets; false when the counts do not reach them.
bool locateRanks(const uint32_t* hist, size_t buckets, uint64_t& rank, uint64_t& need, uint32_t& bl,
                 uint32_t& bh, uint64_t& inRange) {
    uint64_t below = 0;
    size_t l = 0;
    while (l < buckets && below + hist[l] < rank)
        below += hist[l++];
    if (l == buckets)
        return false;
    uint64_t through = below + hist[l];
    size_t h = l;
    while (through < need && h + 1 < buckets)
        through += hist[++h];
    if (through < need)
        return false;
    rank -= below;
    need -= below;
    bl = static_cast<uint32_t>(l);
    bh = static_cast<uint32_t>(h);
    inRange = through - below;
    return true;
}

// The values of ranks Rank and, when WithNext, Rank + 1 among Values[0 .. N), which it reorders.
// While they are many, a histogram of their range keeps only the buckets holding the ranks.
void selectRanks(double* values, size_t n, uint64_t rank, bool withNext,
                 std::vector<uint32_t>& hist, double& a, double& b) {
    constexpr size_t kSelectLimit = 4096;
    constexpr int kMaxRounds = 16;
    a = b = std::numeric_limits<double>::quiet_NaN();
    uint64_t need = withNext ? rank + 1 : rank;
    for (int round = 0; n > kSelectLimit && round < kMaxRounds; ++round) {
        const auto [mn, mx] = std::minmax_element(values, values + n);
        if (*mn == *mx) {
            a = b = *mn;
            return;
        }
        // An infinite value leaves no range to divide; the selection takes them all.
        if (!std::isfinite(*mn) || !std::isfinite(*mx))
            break;
        TBuckets buckets;
        const uint32_t count = TBuckets::CountFor(n);
        buckets.Init(*mn, *mx, count);
        hist.assign(count, 0);
        for (size_t i = 0; i < n; ++i)
            ++hist[buckets.Of(values[i])];
        uint32_t bl, bh;
        uint64_t inRange;
        if (!locateRanks(hist.data(), count, rank, need, bl, bh, inRange))
            return;
        size_t kept = 0;
        const uint32_t width = bh - bl;
        for (size_t i = 0; i < n; ++i) {
            const double x = values[i];
            values[kept] = x;
            kept += buckets.Of(x) - bl <= width;
        }
        if (kept != inRange)
            return;
        n = kept;
    }
    if (need > n || rank == 0)
        return;
    double* nth = values + (rank - 1);
    std::nth_element(values, nth, values + n);
    a = *nth;
    b = withNext ? *std::min_element(nth + 1, values + n) : a;
}

} // namespace

// The values grouped by leaf cell of summary SumID and, in the same scan of the facts, of every
// other summary whose statistics the grid shows and whose values are not there yet.
//
// The leaf totals' counts give every leaf cell its stretch of one array. Placing each value
// straight into its stretch would write to as many places at once as there are leaf cells, far
// beyond the caches; so the scan places the values by groups of consecutive leaf cells of about
// kGroupValues values (a few hundred write positions), noting each value's leaf cell within its
// group, and every group, small enough for the cache, is then put in leaf order.
const TSummaryStates::TCellValues& TSummaryStates::cellValues(int sumID) {
    if (FCellValues.size() != FStates.size()) {
        FCellValues.clear();
        FCellValues.resize(FStates.size());
    }
    if (FCellValues[static_cast<size_t>(sumID)])
        return *FCellValues[static_cast<size_t>(sumID)];
    buildLeafLookup();
    const TFactTable& table = *FGrid.AggregationFactTable();
    const int sumBase = 4 * table.DimCount();
    const size_t cells = FFactOffsets.size();

    auto wanted = [&](int s) {
        if (s == sumID)
            return true;
        if (FCellValues[static_cast<size_t>(s)])
            return false;
        const TSummaryInfo* info = FGrid.AggregationSummaryInfo(s);
        if (!info)
            return true;
        for (int f = stMin; f <= stCustom5; ++f)
            if (info->Function(static_cast<TFunction>(f)).Visible())
                return true;
        return false;
    };
    struct TCursor {
        int64_t Next;
        int64_t End;
    };
    struct TBuild {
        int SumID;
        std::unique_ptr<TCellValues> Values;
        std::vector<TCursor> Cursors;
        std::unique_ptr<uint16_t[]> Ids;
    };
    std::vector<TBuild> builds;
    std::vector<int64_t> largest(cells, 0);
    for (int s = 0; s < Count(); ++s) {
        if (!wanted(s))
            continue;
        TBuild build{s, std::make_unique<TCellValues>(), {}, {}};
        TCellValues& cv = *build.Values;
        const TTotals* leafTotals = FStates[static_cast<size_t>(s)]->FFactTotals.get();
        cv.Start.assign(cells + 1, 0);
        if (leafTotals)
            for (size_t q = 0; q < cells && q < static_cast<size_t>(leafTotals->MemberCount());
                 ++q) {
                const int64_t n =
                    std::max<int64_t>(0, leafTotals->CellCount(static_cast<int64_t>(q)));
                cv.Start[q + 1] = n;
                largest[q] = std::max(largest[q], n);
            }
        for (size_t q = 1; q <= cells; ++q)
            cv.Start[q] += cv.Start[q - 1];
        cv.Values.reset(new double[static_cast<size_t>(cv.Start[cells])]);
        cv.Min.assign(cells, 0);
        cv.Max.assign(cells, 0);
        builds.push_back(std::move(build));
    }

    // Groups: consecutive leaf cells up to kGroupValues values (a larger leaf cell alone) and at
    // most 2^16 leaf cells, so that a leaf cell within its group fits 16 bits. Code of a leaf
    // cell: its group in the high half, its place in the group in the low half.
    constexpr int64_t kGroupValues = 32768;
    std::vector<size_t> groupFirst{0};
    std::vector<uint32_t> code(cells);
    {
        int64_t inGroup = 0;
        for (size_t q = 0; q < cells; ++q) {
            if (q > groupFirst.back() &&
                (inGroup + largest[q] > kGroupValues || q - groupFirst.back() == 65536)) {
                groupFirst.push_back(q);
                inGroup = 0;
            }
            inGroup += largest[q];
            code[q] = static_cast<uint32_t>(q - groupFirst.back());
        }
    }
    const size_t groups = groupFirst.size();
    groupFirst.push_back(cells);
    // More groups than the code can name: one group per 2^16 leaf cells instead.
    const bool coded = groups <= 65536;
    if (!coded) {
        groupFirst.clear();
        for (size_t q = 0; q < cells; q += 65536)
            groupFirst.push_back(q);
        groupFirst.push_back(cells);
        for (size_t q = 0; q < cells; ++q)
            code[q] = static_cast<uint32_t>(q & 0xFFFF);
    }
    const size_t groupCount = groupFirst.size() - 1;
    for (size_t g = 0; g < groupCount; ++g)
        for (size_t q = groupFirst[g]; q < groupFirst[g + 1]; ++q)
            code[q] |= static_cast<uint32_t>(g) << 16;
    largest = {};
    for (TBuild& build : builds) {
        const std::vector<int64_t>& start = build.Values->Start;
        build.Cursors.resize(groupCount);
        for (size_t g = 0; g < groupCount; ++g)
            build.Cursors[g] = {start[groupFirst[g]], start[groupFirst[g + 1]]};
        build.Ids.reset(new uint16_t[static_cast<size_t>(start[cells])]);
    }

    // With dense leaf cells, cell offset -> code straight away: one look-up per fact, not two
    // (both tables are far larger than the first cache, and the facts come in no order).
    constexpr uint32_t kNoCell = 0xFFFFFFFFu;
    std::vector<uint32_t> denseCode;
    if (!FLeafDense.empty()) {
        denseCode.assign(FLeafDense.size(), kNoCell);
        for (size_t q = 0; q < cells; ++q)
            denseCode[static_cast<size_t>(FFactOffsets[q])] = code[q];
    }
    const uint32_t* dense = denseCode.empty() ? nullptr : denseCode.data();
    const int64_t denseSize = static_cast<int64_t>(denseCode.size());
    if (cells > 0)
        scanCountingFacts(
            scanPlan(), 0, table.Count(), [&](int64_t, const uint8_t* record, int64_t offset) {
                uint32_t c = kNoCell;
                if (dense) {
                    if (offset < denseSize)
                        c = dense[offset];
                } else if (const int32_t leaf = lookupLeafCell(offset); leaf >= 0) {
                    c = code[static_cast<size_t>(leaf)];
                }
                if (c == kNoCell)
                    return;
                for (TBuild& build : builds) {
                    const double x = readSum(record, sumBase, build.SumID);
                    if (IsNullMarker(x))
                        continue;
                    TCursor& cursor = build.Cursors[c >> 16];
                    if (cursor.Next < cursor.End) {
                        build.Values->Values[static_cast<size_t>(cursor.Next)] = x;
                        build.Ids[static_cast<size_t>(cursor.Next)] = static_cast<uint16_t>(c);
                    }
                    ++cursor.Next;
                }
            });
    code = {};
    denseCode = {};

    std::vector<int64_t> next;
    std::vector<double> sorted;
    for (TBuild& build : builds) {
        TCellValues& cv = *build.Values;
        const std::vector<int64_t>& start = cv.Start;
        double* values = cv.Values.get();
        const uint16_t* ids = build.Ids.get();
        for (size_t g = 0; g < groupCount; ++g) {
            const size_t q0 = groupFirst[g];
            const size_t q1 = groupFirst[g + 1];
            const int64_t base = start[q0];
            const int64_t end = start[q1];
            // Both scans apply the same filter; a group that still got another number of values,
            // or other numbers per leaf cell, is marked, and the line cells holding it stay empty.
            const TCursor& cursor = build.Cursors[g];
            bool broken = cursor.Next != cursor.End;
            if (cursor.Next < cursor.End)
                std::fill(values + cursor.Next, values + cursor.End, 0.0);
            if (!broken && q1 - q0 > 1) {
                // A counting sort by leaf cell through a buffer: independent writes, where
                // swapping along the cycles in place would wait on every read.
                next.assign(start.begin() + static_cast<ptrdiff_t>(q0),
                            start.begin() + static_cast<ptrdiff_t>(q1));
                sorted.resize(static_cast<size_t>(end - base));
                for (int64_t k = base; k < end && !broken; ++k) {
                    const uint16_t id = ids[k];
                    const int64_t pos = next[id]++;
                    broken = pos >= start[q0 + id + 1];
                    if (!broken)
                        sorted[static_cast<size_t>(pos - base)] = values[k];
                }
                if (!broken)
                    std::copy(sorted.begin(), sorted.end(), values + base);
            }
            if (broken) {
                cv.Broken.resize(cells, 0);
                std::fill(cv.Broken.begin() + static_cast<ptrdiff_t>(q0),
                          cv.Broken.begin() + static_cast<ptrdiff_t>(q1), 1);
            }
            // Bounds while the group is still in the cache.
            for (size_t q = q0; q < q1; ++q) {
                double mn = std::numeric_limits<double>::infinity();
                double mx = -mn;
                bool nan = false;
                for (int64_t k = start[q]; k < start[q + 1]; ++k) {
                    const double x = values[k];
                    mn = x < mn ? x : mn;
                    mx = x > mx ? x : mx;
                    nan |= x != x;
                }
                cv.Min[q] = nan ? std::numeric_limits<double>::quiet_NaN() : mn;
                cv.Max[q] = mx;
            }
        }
        build.Ids.reset();
        build.Cursors = {};
        FCellValues[static_cast<size_t>(build.SumID)] = std::move(build.Values);
    }
    return *FCellValues[static_cast<size_t>(sumID)];
}

std::vector<int32_t> TSummaryStates::leafToLine(const TLine& line, const TTotals& totals) const {
    const auto maps = rollUps(line.Mask, line.Levels, FFactOffsets.size());
    std::vector<int32_t> map(FFactOffsets.size(), -1);
    for (size_t q = 0; q < FFactOffsets.size(); ++q) {
        const int64_t target = rollUpOffset(FLayout->Dims, FFactOffsets[q], line.Mask, maps);
        map[q] = static_cast<int32_t>(totals.IndexOf(target));
    }
    return map;
}

namespace {

// The statistics of one line in the making: per cell its bounds, moments and median search.
class TLineStatistics {
public:
    TLineStatistics(TTotals& totals, std::vector<int32_t> leafToCell, bool withMedian)
        : FTotals(totals), FMap(std::move(leafToCell)), FWithMedian(withMedian),
          FCells(static_cast<size_t>(totals.MemberCount())) {}

    TTotals& Totals() const { return FTotals; }
    const std::vector<int32_t>& Map() const { return FMap; }

    // From the leaf cells' counts and bounds (Start, Broken, Min and Max as in TCellValues):
    // which cells can be computed, and which need a histogram for their median.
    void Prepare(const std::vector<int64_t>& start, const std::vector<uint8_t>& broken,
                 const std::vector<double>& min, const std::vector<double>& max) {
        for (size_t q = 0; q < FMap.size(); ++q) {
            if (FMap[q] < 0)
                continue;
            TCell& w = FCells[static_cast<size_t>(FMap[q])];
            w.Processed += start[q + 1] - start[q];
            w.Broken |= !broken.empty() && broken[q];
            if (start[q] == start[q + 1])
                continue;
            if (std::isnan(min[q]))
                w.Flags |= kNaN;
            else
                w.Lo = std::min(w.Lo, min[q]);
            w.Hi = std::max(w.Hi, max[q]);
        }
        // The cells' histograms are filled side by side as the sweep comes to their leaf cells;
        // together they stay within a cache's reach (a few candidates more per bucket cost less
        // than a miss per value).
        const uint32_t cap =
            std::max<uint32_t>(8, std::bit_floor(static_cast<uint32_t>(std::max<size_t>(
                                      1, (size_t(1) << 16) / std::max<size_t>(1, FCells.size())))));
        size_t histTotal = 0;
        for (size_t c = 0; c < FCells.size(); ++c) {
            TCell& w = FCells[c];
            const int64_t count = FTotals.CellCount(static_cast<int64_t>(c));
            // Both passes use the same filter; a difference would be an internal fault, and the
            // cell then stays empty rather than wrong.
            if (count <= 0 || w.Broken || w.Processed != count ||
                count > std::numeric_limits<uint32_t>::max() - 1)
                continue;
            w.Flags |= kUsable;
            w.Avg = FTotals.Sum(static_cast<int64_t>(c)) / static_cast<double>(count);
            w.Scale = MomentScale(std::max(w.Hi - w.Avg, w.Avg - w.Lo));
            w.InvScale = 1 / w.Scale;
            // A NaN leaves the cell without an order, so no median is looked for; neither is it
            // when all values are equal. Infinite values have their place in the order but no
            // range to divide into buckets.
            if (!FWithMedian || (w.Flags & kNaN) || !(w.Lo < w.Hi))
                continue;
            if (count <= 64 || !std::isfinite(w.Lo) || !std::isfinite(w.Hi)) {
                w.Flags |= kGather;
                continue;
            }
            w.Flags |= kHistogram;
            const uint32_t buckets =
                std::min(cap, TBuckets::CountFor(static_cast<uint64_t>(count)));
            w.Buckets.Init(w.Lo, w.Hi, buckets);
            w.Slice = histTotal;
            histTotal += buckets;
        }
        FHist.assign(histTotal, 0);
    }

    // The first sweep: one leaf cell's values.
    void AddMoments(size_t leaf, const double* first, const double* last) {
        const int32_t c = FMap[leaf];
        if (c < 0)
            return;
        TCell& w = FCells[static_cast<size_t>(c)];
        if (!(w.Flags & kUsable))
            return;
        if (w.Flags & kHistogram)
            accumulate<true>(first, last, w.Avg, w.InvScale, w.Moments, w.Buckets,
                             FHist.data() + w.Slice);
        else
            accumulate<false>(first, last, w.Avg, w.InvScale, w.Moments, w.Buckets, nullptr);
    }

    // The statistics but the medians; where they are wanted, the buckets holding them.
    void FinishMoments() {
        const size_t cells = FCells.size();
        FValues.resize(cells);
        FValid.assign(cells, 0);
        size_t candidates = 0;
        for (size_t c = 0; c < cells; ++c) {
            TCell& w = FCells[c];
            if (!(w.Flags & kUsable))
                continue;
            const int64_t count = FTotals.CellCount(static_cast<int64_t>(c));
            const TMoments& m = w.Moments;
            detail::WriteStatistics(count, w.Lo, w.Hi, 0, w.Scale, m.ADev, m.Ep, m.Var, m.Skew,
                                    m.Curt, FValues[c]);
            FValid[c] = 1;
            if (w.Flags & kNaN) {
                TFunctionValues& v = FValues[c];
                v.Min = v.Max = v.Median = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            // The median's 1-based lower middle position; an even count also needs the next.
            w.Rank = static_cast<uint64_t>(count % 2 ? (count + 1) / 2 : count / 2);
            if (w.Flags & kHistogram) {
                uint64_t need = count % 2 ? w.Rank : w.Rank + 1;
                uint32_t bl, bh;
                if (!locateRanks(FHist.data() + w.Slice, size_t(w.Buckets.Last) + 1, w.Rank, need,
                                 bl, bh, w.Expected)) {
                    FValid[c] = 0;
                    w.Flags &= ~kHistogram;
                    continue;
                }
                w.Bl = bl;
                w.Width = bh - bl;
            } else if (w.Flags & kGather) {
                w.Expected = static_cast<uint64_t>(count);
            } else {
                continue;
            }
            w.Slice = candidates;
            // One slot more than expected: a value is written before it is known to be kept.
            candidates += static_cast<size_t>(w.Expected) + 1;
        }
        FHist = {};
        if (FWithMedian)
            FCandidates.resize(candidates);
    }

    // The second sweep, for medians: the candidates of one leaf cell's values.
    void AddCandidates(size_t leaf, const double* first, const double* last) {
        const int32_t c = FMap[leaf];
        if (c < 0)
            return;
        TCell& w = FCells[static_cast<size_t>(c)];
        double* out = FCandidates.data() + w.Slice;
        if (w.Flags & kHistogram) {
            // Without branches, since the values come in no order: each one is written and kept
            // when its bucket is in range.
            uint64_t kept = w.Kept;
            const uint64_t expected = w.Expected;
            const TBuckets buckets = w.Buckets;
            const uint32_t bl = w.Bl;
            const uint32_t width = w.Width;
            for (const double* p = first; p != last && kept <= expected; ++p) {
                out[kept] = *p;
                kept += buckets.Of(*p) - bl <= width;
            }
            w.Kept = kept;
        } else if (w.Flags & kGather) {
            const auto n =
                std::min<uint64_t>(static_cast<uint64_t>(last - first), w.Expected - w.Kept);
            std::copy(first, first + n, out + w.Kept);
            w.Kept += n;
        }
    }

    void FinishMedians() {
        std::vector<uint32_t> scratch;
        for (size_t c = 0; c < FCells.size(); ++c) {
            TCell& w = FCells[c];
            if (!FValid[c] || (w.Flags & kNaN))
                continue;
            const bool even = FTotals.CellCount(static_cast<int64_t>(c)) % 2 == 0;
            double a = w.Lo;
            double b = w.Lo;
            if (w.Flags & (kHistogram | kGather)) {
                if (w.Kept != w.Expected) {
                    FValid[c] = 0;
                    continue;
                }
                selectRanks(FCandidates.data() + w.Slice, static_cast<size_t>(w.Expected), w.Rank,
                            even, scratch, a, b);
            }
            FValues[c].Median = even ? std::midpoint(a, b) : a;
        }
        FCandidates = {};
    }

    bool Valid(size_t cell) const { return FValid[cell] != 0; }
    TFunctionValues& Values(size_t cell) { return FValues[cell]; }

    void Install() {
        FCells = {};
        FTotals.SetFunctions(std::move(FValues), std::move(FValid), FWithMedian);
    }

private:
    enum : uint8_t { kUsable = 1, kNaN = 2, kHistogram = 4, kGather = 8 };
    struct TCell {
        double Lo = std::numeric_limits<double>::infinity();
        double Hi = -std::numeric_limits<double>::infinity();
        double Avg = 0;
        double Scale = 1;
        double InvScale = 1;
        int64_t Processed = 0;
        TMoments Moments;
        TBuckets Buckets;
        size_t Slice = 0; // first histogram counter, then first candidate
        uint64_t Expected = 0;
        uint64_t Kept = 0;
        uint64_t Rank = 0;
        uint32_t Bl = 0;
        uint32_t Width = 0;
        uint8_t Flags = 0;
        bool Broken = false;
    };

    TTotals& FTotals;
    std::vector<int32_t> FMap;
    bool FWithMedian;
    std::vector<TCell> FCells;
    std::vector<uint32_t> FHist;
    std::vector<double> FCandidates;
    std::vector<TFunctionValues> FValues;
    std::vector<uint8_t> FValid;
};

} // namespace

// Statistics of line LineIndex and of every other line of the summary that lacks them (or lacks
// medians, when WithMedian): the lines share the sweeps over the values by leaf cell, so each
// leaf cell's values are read from memory once per sweep however many lines need them.
void TSummaryStates::calcFunctions(TSummaryState& state, int lineIndex, bool withMedian) {
    const int customCount = OnCalcAggregateFunction ? FGrid.AggregationCustomFunctionCount() : 0;
    if (customCount > 0 && !withMedian) {
        calcFunctionsInFactOrder(state, lineIndex);
        return;
    }
    const TCellValues& cv = cellValues(state.SumID());
    std::vector<int> batch{lineIndex};
    for (int l = 0; l < LineCount(); ++l) {
        const TTotals& t = *state.FAllTotals[static_cast<size_t>(l)];
        if (l != lineIndex && (!t.HasFunctions() || (withMedian && !t.MedianCalc())))
            batch.push_back(l);
    }
    std::vector<TLineStatistics> lines;
    lines.reserve(batch.size());
    for (int l : batch) {
        TTotals& totals = *state.FAllTotals[static_cast<size_t>(l)];
        lines.emplace_back(totals, leafToLine(*FLines[static_cast<size_t>(l)], totals), withMedian);
        lines.back().Prepare(cv.Start, cv.Broken, cv.Min, cv.Max);
    }
    const double* data = cv.Values.get();
    const std::vector<int64_t>& start = cv.Start;
    const size_t leaves = FFactOffsets.size();
    for (size_t q = 0; q < leaves; ++q)
        for (TLineStatistics& line : lines)
            line.AddMoments(q, data + start[q], data + start[q + 1]);
    for (TLineStatistics& line : lines)
        line.FinishMoments();
    if (withMedian) {
        for (size_t q = 0; q < leaves; ++q)
            for (TLineStatistics& line : lines)
                line.AddCandidates(q, data + start[q], data + start[q + 1]);
        for (TLineStatistics& line : lines)
            line.FinishMedians();
    }

    if (withMedian && customCount > 0) {
        for (TLineStatistics& line : lines) {
            const std::vector<int32_t>& map = line.Map();
            const size_t cells = static_cast<size_t>(line.Totals().MemberCount());
            // Leaf cells grouped by the line's cell, for the values of one cell at a time.
            std::vector<int64_t> first(cells + 1, 0);
            for (int32_t c : map)
                if (c >= 0)
                    ++first[static_cast<size_t>(c) + 1];
            for (size_t c = 1; c < first.size(); ++c)
                first[c] += first[c - 1];
            std::vector<int32_t> byCell(static_cast<size_t>(first.back()));
            {
                std::vector<int64_t> next(first.begin(), first.end() - 1);
                for (size_t q = 0; q < map.size(); ++q)
                    if (map[q] >= 0)
                        byCell[static_cast<size_t>(next[static_cast<size_t>(map[q])]++)] =
                            static_cast<int32_t>(q);
            }
            std::vector<double> ascending;
            for (size_t c = 0; c < cells; ++c) {
                if (!line.Valid(c))
                    continue;
                ascending.clear();
                for (int64_t l = first[c]; l < first[c + 1]; ++l) {
                    const size_t q = static_cast<size_t>(byCell[static_cast<size_t>(l)]);
                    ascending.insert(ascending.end(), data + start[q], data + start[q + 1]);
                }
                sortAscending(ascending);
                for (int k = 0; k < customCount && k < kCustomFunctionCount; ++k) {
                    bool emptyCell = false;
                    double value = 0;
                    OnCalcAggregateFunction(static_cast<TFunction>(stCustom1 + k), ascending,
                                            emptyCell, value);
                    line.Values(c).Customs[static_cast<size_t>(k)] = value;
                }
            }
        }
    }
    for (TLineStatistics& line : lines)
        line.Install();
}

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
            const double avg = count > 0 ? bl.Totals->Sum(c) / static_cast<double>(count) : 0;
            bl.Helpers.emplace_back(count, avg, &OnCalcAggregateFunction, customCount);
        }
    }
    const int sumBase = 4 * table.DimCount();
    forEachRecord(table, [&](int64_t index, const uint8_t* record) {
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
        for (int64_t c = 0; c < cells; ++c) {
            TFunctionValues& v = values[static_cast<size_t>(c)];
            // A helper that received another number of values than announced leaves its cell
            // empty.
            valid[static_cast<size_t>(c)] = bl.Helpers[static_cast<size_t>(c)].WriteResultValues(v);
        }
        bl.Totals->SetFunctions(std::move(values), std::move(valid), false);
    }
}

} // namespace kv
