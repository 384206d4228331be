#pragma once
// Hand-made dimension states and grids for the aggregation engine's tests, and the reference
// that computes a cell the slow, obvious way from the facts.

#include "engine/facttable.h"
#include "engine/summarysettings.h"
#include "engine/summarystates.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace kv::test {

// A dimension state: a tree of state members, the fact-member conversion and visibility.
class TFakeDimState : public IAggregationDimension {
public:
    TFakeDimState(int dimID, std::vector<int32_t> parents, std::vector<int32_t> conversion);

    // Flat: Members fact members; state member 0 is the empty group, member k + 1 is fact
    // member k.
    static std::unique_ptr<TFakeDimState> Flat(int dimID, int members);

    int AggregationDimID() const override { return FDimID; }
    int32_t AggregationMemberCount() const override {
        return static_cast<int32_t>(FParents.size());
    }
    int32_t AggregationLevelsCount() const override { return FLevelsCount; }
    int32_t AggregationLevel(int32_t m) const override { return FLevels[size_t(m)]; }
    int32_t AggregationParent(int32_t m) const override { return FParents[size_t(m)]; }
    bool AggregationHasChildren(int32_t m) const override { return FHasChildren[size_t(m)] != 0; }
    int32_t AggregationFactMemberCount() const override {
        return static_cast<int32_t>(FConversion.size());
    }
    int32_t AggregationIndexConversion(int32_t f) const override { return FConversion[size_t(f)]; }
    bool AggregationFiltered() const override;
    bool AggregationVisible(int32_t m) const override { return FVisible[size_t(m)] != 0; }
    void SetAggregationRanges(int64_t range, uint32_t hierRange) override {
        Range = range;
        HierRange = hierRange;
    }

    // Hides or shows a member and its descendants.
    void SetVisible(int32_t member, bool visible);
    bool IsAncestorOrSelf(int32_t ancestor, int32_t member) const;
    bool HasChildren(int32_t m) const { return FHasChildren[size_t(m)] != 0; }
    bool Visible(int32_t m) const { return FVisible[size_t(m)] != 0; }
    int32_t Conversion(int32_t f) const { return FConversion[size_t(f)]; }

    int64_t Range = -1;
    uint32_t HierRange = 0;

private:
    int FDimID;
    std::vector<int32_t> FParents;
    std::vector<int32_t> FConversion;
    std::vector<int32_t> FLevels;
    std::vector<uint8_t> FHasChildren;
    std::vector<uint8_t> FVisible;
    int32_t FLevelsCount = 1;
};

class TFakeGrid : public IAggregationGrid {
public:
    const TFactTable* AggregationFactTable() const override { return Table; }
    IAggregationDimension* AggregationDimension(int dimID) override;
    std::vector<int> AggregationAreaDimIDs(TDimGroup area) const override;
    const TSummaryInfo* AggregationSummaryInfo(int sumID) const override;
    int AggregationCustomFunctionCount() const override { return CustomCount; }

    TFakeDimState& Dim(int dimID) { return *Dims.at(dimID); }

    const TFactTable* Table = nullptr;
    std::map<int, std::unique_ptr<TFakeDimState>> Dims;
    std::vector<int> Rows, Cols, Pages;
    // Summaries whose median is shown.
    std::vector<int> MedianShown;
    int CustomCount = 0;

private:
    mutable TSummarySettings FSettings;
    mutable std::vector<TSummaryInfo*> FInfos;
};

using TReferenceValues = std::array<double, kFunctionCount>;

// The reference values of a cell (SumIndex over the engine's active dimensions) under every
// function: false when the cell names a hidden member or no fact counts in it. A fact counts
// when its summary value is not the null marker, its member of every active dimension is a
// visible leaf (or outside the tree, counting only in totals), its member of every page
// dimension is visible, and the cell's members are its members or their ancestors. Custom
// functions get the values in ascending order when ValueOrder, else in fact order.
bool ReferenceCell(TFakeGrid& grid, const std::vector<int>& activeDimIDs,
                   const std::vector<int32_t>& sumIndex, int sumID,
                   const TCalcAggregateFunction& custom, bool valueOrder, TReferenceValues& res);

// The reference values of the given values of one cell, in fact order; false when there are none.
bool ReferenceStatistics(std::vector<double> values, const TCalcAggregateFunction& custom,
                         int customCount, bool valueOrder, TReferenceValues& res);

// Every SumIndex over the active dimensions: each entry -1 or any member.
std::vector<std::vector<int32_t>> AllSumIndexes(TFakeGrid& grid,
                                                const std::vector<int>& activeDimIDs);

} // namespace kv::test
