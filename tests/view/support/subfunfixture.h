#pragma once
// Hand-built label trees and a summary host over a small value table, for the tests of the
// sub-function cache, value sorting and colouring.

#include "view/pivotlabels.h"
#include "view/pivotsummaryarray.h"

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace kv::test {

// One area's labels, built through the labels' public API. Dimension states are absent, so a
// label's database rank comes from the host.
class TLabelTree {
public:
    // A member label (Value >= 0) or a total label (-1) under Parent (nullptr: top level).
    TLabelNode* Add(TLabelNode* parent, int dimID, int value);
    TLabelNode* Total(TLabelNode* parent, int dimID) { return Add(parent, dimID, -1); }
    TLabelNodes& Top() { return FTop; }

private:
    TLabelNodes FTop;
};

class TTestSummaryHost : public IGridSummaryHost {
public:
    // Summary entry 0, field name "Amount", showing stSum / sstValue.
    TTestSummaryHost();

    // A further (non-calculated) entry showing stSum / sstValue; returns its SumInfoID.
    int AddSummary(const QString& fieldName);
    // Makes the sub-functions visible for that summary and function (the function too).
    void Show(std::vector<TSubFunction> subFuns, int sumInfoID = 0, TFunction fun = stSum);
    // The plain value of a cell; a pair never set has no value. Nullptr: the area totalled.
    void Set(const TLabelNode* row, const TLabelNode* col, double value, int sumInfoID = 0,
             TFunction fun = stSum);
    void Remove(const TLabelNode* row, const TLabelNode* col, int sumInfoID = 0,
                TFunction fun = stSum) {
        FValues.erase(TKey{row, col, sumInfoID, fun});
    }
    // The sub-level nodes under every visible column leaf (or one set without a label), in
    // the grid's order; fills VisibleColSubLevelNodes. Call once, after the trees are final.
    void BuildSubLevelNodes();

    // IGridSummaryHost
    const TSummarySettings& SummarySettings() const override { return Settings; }
    const TSubFunctionDefs& SubFunctionDefs() const override { return Defs; }
    TSubLevelNodeType LowestSubLevelNode() const override { return Lowest; }
    const TLabelNodes* RowLabelNodes() const override {
        return &const_cast<TLabelTree&>(Rows).Top();
    }
    const TLabelNodes* ColLabelNodes() const override {
        return &const_cast<TLabelTree&>(Cols).Top();
    }
    const std::vector<TSubLevelNode*>& VisibleColSubLevelNodes() const override { return Leaves; }
    bool GetPlainAggregate(const TLabelNode* row, const TLabelNode* col, int sumInfoID,
                           TFunction fun, double& res) const override;
    std::vector<int32_t> CellSumIndex(const TLabelNode* row, const TLabelNode* col) const override;
    void GetSubFunctionCalculator(TSubFunction subFun, TSubFunctionCalculator& calculator) override;
    TTotalAppearance TotalAppearance(int dimID) const override;
    int DatabaseRank(const TLabelNode& node) const override;

    TSummarySettings Settings;
    TSubFunctionDefs Defs;
    TSubLevelNodeType Lowest = ltSubFunction;
    TLabelTree Rows;
    TLabelTree Cols;
    std::vector<TSubLevelNode*> Leaves;
    // Per dimension; taLast when not set.
    std::map<int, TTotalAppearance> Appearance;
    // Per label; the member index when not set.
    std::map<const TLabelNode*, int> Ranks;
    // The grid's OnGetSubFunctionCalculator handler, when set.
    std::function<void(TSubFunction, TSubFunctionCalculator&)> OnGetSubFunctionCalculator;
    // Calls of GetPlainAggregate so far.
    mutable int PlainReads = 0;

private:
    using TKey = std::tuple<const TLabelNode*, const TLabelNode*, int, int>;
    std::map<TKey, double> FValues;
    std::vector<std::unique_ptr<TSubLevelNode>> FSubLevelNodes;
};

} // namespace kv::test
