/*
 * Fakes the dimensions and grid that aggregation works against, and computes expected cell values
 * by plain brute force. AllSumIndexes lists the cells; for each one ReferenceCell scans the whole
 * fact table, maps facts to members through the fake dimensions and hands the values it keeps to
 * ReferenceStatistics. Visibility set on a dimension therefore changes the next reference result
 * at once, as nothing is cached. The grid's Table must be set before ReferenceCell is called.
 */
#include "support/aggregation_fixture.h"

#include <algorithm>
#include <cmath>

namespace kv::test {

// A negative parent marks a root, which has level 1. Each level is found by walking up to the
// root, so parents may come in any order but must not form a cycle, or the walk never ends.
TFakeDimState::TFakeDimState(int dimID, std::vector<int32_t> parents,
                             std::vector<int32_t> conversion)
    : FDimID(dimID), FParents(std::move(parents)), FConversion(std::move(conversion)) {
    const size_t n = FParents.size();
    FLevels.assign(n, 1);
    FHasChildren.assign(n, 0);
    FVisible.assign(n, 1);
    for (size_t m = 0; m < n; ++m) {
        int level = 1;
        for (int32_t p = FParents[m]; p >= 0; p = FParents[size_t(p)])
            ++level;
        FLevels[m] = level;
        FLevelsCount = std::max(FLevelsCount, level);
        if (FParents[m] >= 0)
            FHasChildren[size_t(FParents[m])] = 1;
    }
}

// Makes one member more than asked for: member 0 exists but no fact value converts to it. With 3
// members the conversion is {1, 2, 3} over four roots.
std::unique_ptr<TFakeDimState> TFakeDimState::Flat(int dimID, int members) {
    std::vector<int32_t> parents(static_cast<size_t>(members) + 1, -1);
    std::vector<int32_t> conversion(static_cast<size_t>(members));
    for (int k = 0; k < members; ++k)
        conversion[size_t(k)] = k + 1;
    return std::make_unique<TFakeDimState>(dimID, parents, conversion);
}

bool TFakeDimState::AggregationFiltered() const {
    return std::find(FVisible.begin(), FVisible.end(), 0) != FVisible.end();
}

// Applies to the member and its whole subtree but leaves its ancestors alone, so a child can be
// shown again under a parent that stays hidden.
void TFakeDimState::SetVisible(int32_t member, bool visible) {
    for (size_t m = 0; m < FParents.size(); ++m)
        if (IsAncestorOrSelf(member, static_cast<int32_t>(m)))
            FVisible[m] = visible ? 1 : 0;
}

// False when either argument is negative, since the walk only visits members from 0 up.
bool TFakeDimState::IsAncestorOrSelf(int32_t ancestor, int32_t member) const {
    for (int32_t m = member; m >= 0; m = FParents[size_t(m)])
        if (m == ancestor)
            return true;
    return false;
}

IAggregationDimension* TFakeGrid::AggregationDimension(int dimID) {
    const auto it = Dims.find(dimID);
    return it == Dims.end() ? nullptr : it->second.get();
}

std::vector<int> TFakeGrid::AggregationAreaDimIDs(TDimGroup area) const {
    switch (area) {
    case dgRow:
        return Rows;
    case dgCol:
        return Cols;
    case dgPage:
        return Pages;
    default:
        return {};
    }
}

const TSummaryInfo* TFakeGrid::AggregationSummaryInfo(int sumID) const {
    const int sums = Table ? Table->SumCount() : 0;
    // Infos are made on demand, one per summary of the table. FInfos keeps their addresses, so
    // entries of FSettings must stay where they are.
    while (static_cast<int>(FInfos.size()) < sums) {
        TSummaryInfo& info = FSettings.Add();
        info.SetDimensionMapIndex(static_cast<int>(FInfos.size()));
        FInfos.push_back(&info);
    }
    if (sumID < 0 || sumID >= sums)
        return nullptr;
    TSummaryInfo* info = FInfos[size_t(sumID)];
    // Worked out on every call, so a test may change MedianShown between calls.
    const bool shown =
        std::find(MedianShown.begin(), MedianShown.end(), sumID) != MedianShown.end();
    if (info->Function(stMedian).Visible() != shown)
        info->GetFunctions(stMedian).SetVisible(shown);
    return info;
}

// In sumIndex, -1 means the total over that dimension, and entries run parallel to activeDimIDs.
// Returns false with all results zero when a requested member is hidden or no value is left.
bool ReferenceCell(TFakeGrid& grid, const std::vector<int>& activeDimIDs,
                   const std::vector<int32_t>& sumIndex, int sumID,
                   const TCalcAggregateFunction& custom, bool valueOrder, TReferenceValues& res) {
    res.fill(0);
    const TFactTable& table = *grid.Table;
    for (size_t i = 0; i < activeDimIDs.size(); ++i)
        if (sumIndex[i] >= 0 && !grid.Dim(activeDimIDs[i]).Visible(sumIndex[i]))
            return false;
    std::vector<double> values;
    for (int64_t f = 0; f < table.Count(); ++f) {
        bool counts = true;
        for (size_t i = 0; i < activeDimIDs.size() && counts; ++i) {
            const TFakeDimState& dim = grid.Dim(activeDimIDs[i]);
            const int32_t m = dim.Conversion(table.GetDim(f, activeDimIDs[i]));
            // A fact on a member that has children, or on a hidden one, counts nowhere, not even
            // in the total. A fact without a member (m < 0) counts only where the index is -1.
            if (m >= 0 && (dim.HasChildren(m) || !dim.Visible(m)))
                counts = false;
            else if (sumIndex[i] >= 0 && (m < 0 || !dim.IsAncestorOrSelf(sumIndex[i], m)))
                counts = false;
        }
        // Page dimensions filter every cell by visibility alone.
        for (int page : grid.Pages) {
            const TFakeDimState& dim = grid.Dim(page);
            const int32_t m = dim.Conversion(table.GetDim(f, page));
            if (m >= 0 && !dim.Visible(m))
                counts = false;
        }
        const double v = table.GetSum(f, sumID);
        if (counts && !IsNullMarker(v))
            values.push_back(v);
    }
    return ReferenceStatistics(std::move(values), custom, grid.CustomCount, valueOrder, res);
}

// For {1, 2, 3, 4}: mean 2.5, variance 5 / 3, mean absolute deviation 4 / 4 = 1, median (2 + 3) /
// 2 = 2.5.
bool ReferenceStatistics(std::vector<double> values, const TCalcAggregateFunction& custom,
                         int customCount, bool valueOrder, TReferenceValues& res) {
    res.fill(0);
    if (values.empty())
        return false;
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (double v : values)
        sum += v;
    const double mean = sum / n;
    double s2 = 0, s3 = 0, s4 = 0, sa = 0;
    for (double v : values) {
        const double d = v - mean;
        s2 += d * d;
        s3 += d * d * d;
        s4 += d * d * d * d;
        sa += std::fabs(d);
    }
    // The variance divides by n - 1, so a single value needs its own case. Its zero also steers
    // skewness and kurtosis away from a division by zero.
    const double variance = values.size() > 1 ? s2 / (n - 1) : 0;
    // Sorting a copy keeps the fact order in values, which custom functions receive unless
    // valueOrder is set.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t k = sorted.size();
    const double median = (k % 2) ? sorted[k / 2] : (sorted[k / 2 - 1] + sorted[k / 2]) / 2;
    res[stSum] = sum;
    res[stCount] = n;
    res[stAverage] = mean;
    res[stMin] = sorted.front();
    res[stMax] = sorted.back();
    res[stVariance] = variance;
    res[stStdDev] = std::sqrt(variance);
    res[stMeanAbsDev] = values.size() > 1 ? sa / n : 0;
    res[stSkewness] = variance != 0 ? s3 / (n * variance * std::sqrt(variance)) : 0;
    res[stKurtosis] = variance != 0 ? s4 / (n * variance * variance) - 3 : 0;
    res[stMedian] = median;
    for (int c = 0; c < kCustomFunctionCount; ++c) {
        if (custom && c < customCount) {
            bool empty = false;
            double value = 0;
            custom(static_cast<TFunction>(stCustom1 + c), valueOrder ? sorted : values, empty,
                   value);
            res[size_t(stCustom1 + c)] = value;
        }
    }
    return true;
}

// The first dimension varies slowest. Dimensions of 2 and 3 members give (2 + 1) * (3 + 1) = 12
// indexes, totals included; no dimensions give one empty index, the grand total.
std::vector<std::vector<int32_t>> AllSumIndexes(TFakeGrid& grid,
                                                const std::vector<int>& activeDimIDs) {
    std::vector<std::vector<int32_t>> all{{}};
    for (int id : activeDimIDs) {
        std::vector<std::vector<int32_t>> next;
        const int32_t members = grid.Dim(id).AggregationMemberCount();
        for (const auto& prefix : all)
            for (int32_t m = -1; m < members; ++m) {
                auto index = prefix;
                index.push_back(m);
                next.push_back(std::move(index));
            }
        all = std::move(next);
    }
    return all;
}

} // namespace kv::test
