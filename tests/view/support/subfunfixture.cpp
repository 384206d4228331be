/*
 * Supplies the summary array with label trees, settings and cell values held in memory, so its
 * calculations can be tested without a cube. Values are stored under row label, column label,
 * summary and function, and labels are matched by address, so a label must come from the host's
 * own trees to be found again. Lookups that were not configured fall back to simple defaults.
 */
#include "support/subfunfixture.h"

namespace kv::test {

// The tree takes ownership of the node; the returned pointer is only borrowed and also serves as a
// key in the host's maps.
TLabelNode* TLabelTree::Add(TLabelNode* parent, int dimID, int value) {
    auto node = std::make_unique<TLabelNode>(nullptr, dimID, value, parent);
    return parent ? parent->AddChild(std::move(node)) : FTop.Add(std::move(node));
}

TTestSummaryHost::TTestSummaryHost() {
    AddSummary("Amount");
}

int TTestSummaryHost::AddSummary(const QString& fieldName) {
    TSummaryInfo& info = Settings.Add();
    info.SetFieldName(fieldName);
    // Each entry maps to its own position, the same number that is returned as its SumInfoID.
    info.SetDimensionMapIndex(Settings.Count() - 1);
    info.GetFunctions(stSum).SubFunction(sstValue).SetVisible(true);
    return Settings.Count() - 1;
}

void TTestSummaryHost::Show(std::vector<TSubFunction> subFuns, int sumInfoID, TFunction fun) {
    for (TSubFunction s : subFuns)
        Settings[sumInfoID].GetFunctions(fun).SubFunction(s).SetVisible(true);
}

void TTestSummaryHost::Set(const TLabelNode* row, const TLabelNode* col, double value,
                           int sumInfoID, TFunction fun) {
    // Setting the same cell again replaces its value.
    FValues[TKey{row, col, sumInfoID, fun}] = value;
}

bool TTestSummaryHost::GetPlainAggregate(const TLabelNode* row, const TLabelNode* col,
                                         int sumInfoID, TFunction fun, double& res) const {
    // Counted before the lookup, so reads of empty cells count too. On a miss res is left
    // untouched.
    ++PlainReads;
    const auto it = FValues.find(TKey{row, col, sumInfoID, fun});
    if (it == FValues.end())
        return false;
    res = it->second;
    return true;
}

std::vector<int32_t> TTestSummaryHost::CellSumIndex(const TLabelNode* row,
                                                    const TLabelNode* col) const {
    // A nullptr label gives -1, the same value that a total label carries.
    return {row ? row->Value() : -1, col ? col->Value() : -1};
}

void TTestSummaryHost::GetSubFunctionCalculator(TSubFunction subFun,
                                                TSubFunctionCalculator& calculator) {
    // Without a handler the calculator passes through unchanged.
    if (OnGetSubFunctionCalculator)
        OnGetSubFunctionCalculator(subFun, calculator);
}

TTotalAppearance TTestSummaryHost::TotalAppearance(int dimID) const {
    const auto it = Appearance.find(dimID);
    return it == Appearance.end() ? taLast : it->second;
}

int TTestSummaryHost::DatabaseRank(const TLabelNode& node) const {
    const auto it = Ranks.find(&node);
    return it == Ranks.end() ? node.Value() : it->second;
}

void TTestSummaryHost::BuildSubLevelNodes() {
    TLabelNumbering cols;
    cols.Number(&Cols.Top());
    std::vector<TLabelNode*> labels = cols.VisibleNodes();
    // With no column labels, one nullptr entry still produces a single set of summary nodes.
    if (labels.empty())
        labels.push_back(nullptr);
    // Only the leaf list is reset. Nodes already attached to labels stay there, so a second call
    // would attach another set.
    Leaves.clear();
    for (TLabelNode* label : labels)
        for (int id = 0; id < Settings.Count(); ++id) {
            TSummaryInfo& info = Settings[id];
            if (!info.Visible())
                continue;
            // The host owns the summary nodes, while function and sub-function nodes belong to
            // their parents. Labels receive plain pointers.
            FSubLevelNodes.push_back(std::make_unique<TSubLevelNode>(nullptr, label, ltSummary, id,
                                                                     &info, stSum, sstValue));
            TSubLevelNode* summary = FSubLevelNodes.back().get();
            if (label)
                label->AddSubLevelNode(summary);
            if (Lowest == ltSummary) {
                Leaves.push_back(summary);
                continue;
            }
            for (int f = 0; f < kFunctionCount; ++f) {
                const auto fun = static_cast<TFunction>(f);
                // A calculated summary offers stSum alone, whatever other functions are visible.
                if ((info.Calculated() && fun != stSum) || !info.Function(fun).Visible())
                    continue;
                TSubLevelNode* function = summary->AddChild(std::make_unique<TSubLevelNode>(
                    summary, label, ltFunction, id, &info, fun, sstValue));
                if (Lowest == ltFunction) {
                    Leaves.push_back(function);
                    continue;
                }
                for (int s = 0; s < Defs.Count(); ++s) {
                    const auto subFun = static_cast<TSubFunction>(s);
                    // A sub-function needs both permission and visibility; a function with none
                    // that qualifies adds no leaf.
                    if (Defs[s].fUserAllowed && info.Function(fun).SubFunction(subFun).Visible())
                        Leaves.push_back(function->AddChild(std::make_unique<TSubLevelNode>(
                            function, label, ltSubFunction, id, &info, fun, subFun)));
                }
            }
        }
}

} // namespace kv::test
