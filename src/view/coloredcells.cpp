#include "view/coloredcells.h"

#include "view/pivotlabels.h"
#include "view/pivotsummaryarray.h"
#include "view/valuesort.h"

#include <algorithm>
#include <cmath>

namespace kv {

const TColoredCoord* TColoredCells::FindColRowItem(int col, int row) const {
    for (const TColoredCoord& item : FItems)
        if (item.Col == col && item.Row == row)
            return &item;
    return nullptr;
}

void TColoredCells::Add(int col, int row, double value) {
    // Variances, skewness and user functions can give NaN or infinities: such a cell has no
    // place between the coldest and the hottest, and a NaN would poison the range.
    if (!std::isfinite(value))
        return;
    if (FItems.empty()) {
        Mi = Ma = value;
    } else {
        Mi = std::min(Mi, value);
        Ma = std::max(Ma, value);
    }
    FItems.push_back({col, row});
}

bool IsRowSenseSubFunction(TSubFunction subFun) {
    return subFun == sstRankByRow || subFun == sstPercentByRow ||
           subFun == sstCompareWithPrevByRow || subFun == sstCumulativeSumByRow;
}

namespace {

// The parent of the list a label stands in; a total label stands in its parent's place.
const TLabelNode* groupOf(const TLabelNode& label) {
    return label.IsSubTotal() ? label.GrandParent() : label.Parent();
}

} // namespace

std::unique_ptr<TColoredCells> BuildColoredCells(int row, int col, TGridSummaryArray& array) {
    const auto& leaves = array.Host().VisibleColSubLevelNodes();
    if (col < 0 || static_cast<size_t>(col) >= leaves.size() || !leaves[static_cast<size_t>(col)])
        return nullptr;
    const auto& rows = array.RowNumbering().VisibleNodes();
    const size_t rowCount = std::max<size_t>(1, rows.size());
    if (row < 0 || static_cast<size_t>(row) >= rowCount)
        return nullptr;

    const TSortedColumn column = SubLevelNodeColumn(*leaves[static_cast<size_t>(col)], array);
    const TLabelNode* rowLabel = rows.empty() ? nullptr : rows[static_cast<size_t>(row)];
    auto cells = std::make_unique<TColoredCells>();
    cells->SumID = column.SumInfoID;
    cells->Fun = column.Fun;
    cells->SubFun = column.SubFun;
    const auto take = [&](int c, int r, const TLabelNode* rowNode, const TLabelNode* colNode) {
        double value = 0;
        if (array.GetData2(rowNode, colNode, column.SumInfoID, column.Fun, column.SubFun, value))
            cells->Add(c, r, value);
    };

    if (IsRowSenseSubFunction(column.SubFun) && column.ColLabelNode) {
        // The columns are found through each label's own sub-level leaves, so a summary whose
        // functions show no sub-function cannot shift the others.
        const TLabelNode* group = groupOf(*column.ColLabelNode);
        for (size_t c = 0; c < leaves.size(); ++c) {
            if (!leaves[c] || !leaves[c]->LabelNode() || groupOf(*leaves[c]->LabelNode()) != group)
                continue;
            const TSortedColumn other = SubLevelNodeColumn(*leaves[c], array);
            if (other.SumInfoID == column.SumInfoID && other.Fun == column.Fun &&
                other.SubFun == column.SubFun)
                take(static_cast<int>(c), row, rowLabel, other.ColLabelNode);
        }
    } else if (!IsRowSenseSubFunction(column.SubFun) && rowLabel) {
        const TLabelNode* group = groupOf(*rowLabel);
        for (size_t r = 0; r < rows.size(); ++r)
            if (groupOf(*rows[r]) == group)
                take(col, static_cast<int>(r), rows[r], column.ColLabelNode);
    } else {
        take(col, row, rowLabel, column.ColLabelNode);
    }
    if (cells->Count() == 0)
        return nullptr;
    return cells;
}

} // namespace kv
