// TGridInfo's side of the sub-function cache, value sorting, hot/cold colouring and comments.

#include "view/changescope.h"
#include "view/dimensionstate.h"
#include "view/gridinfo.h"

namespace kv {

// ---- The grid as its summary array sees it ----

const TSummarySettings& TGridInfo::TSummaryHost::SummarySettings() const {
    // A reference to the grid's own settings, so the summary array sees later changes without
    // being told.
    return FGrid.FSummarySettings;
}

const TSubFunctionDefs& TGridInfo::TSummaryHost::SubFunctionDefs() const {
    return FGrid.FSubFunctionDefs;
}

TSubLevelNodeType TGridInfo::TSummaryHost::LowestSubLevelNode() const {
    return FGrid.FLowestSubLevelNode;
}

const TLabelNodes* TGridInfo::TSummaryHost::RowLabelNodes() const {
    return &FGrid.FRowLabelNodes;
}

const TLabelNodes* TGridInfo::TSummaryHost::ColLabelNodes() const {
    return &FGrid.FColLabelNodes;
}

const std::vector<TSubLevelNode*>& TGridInfo::TSummaryHost::VisibleColSubLevelNodes() const {
    return FGrid.FVisibleColSubLevelNodes;
}

bool TGridInfo::TSummaryHost::GetPlainAggregate(const TLabelNode* row, const TLabelNode* col,
                                                int sumInfoID, TFunction fun, double& res) const {
    // A copy: a calculated summary reads the cells it names through the grid again.
    const std::vector<int32_t> sumIndex = FGrid.RowColNodes2SumIndex(row, col);
    return FGrid.GetSummaryAggregate(sumInfoID, sumIndex, fun, res);
}

std::vector<int32_t> TGridInfo::TSummaryHost::CellSumIndex(const TLabelNode* row,
                                                           const TLabelNode* col) const {
    // Returned by value, so the caller's index survives further lookups through the grid.
    return FGrid.RowColNodes2SumIndex(row, col);
}

void TGridInfo::TSummaryHost::GetSubFunctionCalculator(TSubFunction subFun,
                                                       TSubFunctionCalculator& calculator) {
    // Without a handler the calculator stays as the caller passed it.
    if (FGrid.OnGetSubFunctionCalculator)
        FGrid.OnGetSubFunctionCalculator(FGrid, subFun, calculator);
}

TTotalAppearance TGridInfo::TSummaryHost::TotalAppearance(int dimID) const {
    const TDimensionState* s = FGrid.FDimensionStates.FindDimID(dimID);
    // A dimension the grid keeps no state for counts as taLast.
    return s ? s->TotalAppearance() : taLast;
}

int TGridInfo::TSummaryHost::DatabaseRank(const TLabelNode& node) const {
    return node.DatabaseRank();
}

TSubFunctionCalculator TGridInfo::GetStandardSubFunctionCalculator(TSubFunction subFun) {
    // The kv:: is needed: unqualified, the name would find this member itself and recurse.
    return kv::GetStandardSubFunctionCalculator(subFun);
}

// ---- Value sorting ----

int TGridInfo::GetSortedColumn(TValueSortType& type) const {
    TSubLevelNode* node = nullptr;
    return GetSortedColumn(type, node);
}

// Returns the index among the visible columns, or -1. The type and node are written only on
// success, so after -1 they hold whatever the caller put there.
int TGridInfo::GetSortedColumn(TValueSortType& type, TSubLevelNode*& node) const {
    if (!Active() || FValueSortData.SortType() == soNone)
        return -1;
    // The stored column is searched for in the current layout. A sort can therefore be set and
    // still give -1, when its column is not among the visible ones.
    const int col =
        FValueSortData.FindVisibleSubLevelNode(FVisibleColSubLevelNodes, *FGridSummaryArray);
    if (col < 0)
        return -1;
    type = FValueSortData.SortType();
    node = FVisibleColSubLevelNodes[static_cast<size_t>(col)];
    return col;
}

// The overloads that take a sort type end here. The column is stored before the announcement, so
// listeners already find the new sort.
void TGridInfo::storeSortedColumn(const TSortedColumn& column, TValueSortType type) {
    kv::SetSortedColumn(FValueSortData, column, *FGridSummaryArray, type);
    TChangeScope::Announce(*this, geRowsSort);
}

// Counterpart of storeSortedColumn for the overloads without a type: the next sort state is worked
// out from the stored one and the column given.
void TGridInfo::toggleSortedColumn(const TSortedColumn& column) {
    ToggleSortedColumn(FValueSortData, column, *FGridSummaryArray);
    TChangeScope::Announce(*this, geRowsSort);
}

void TGridInfo::SetSortedColumn(int col, TValueSortType type) {
    // A column index without a leaf node is ignored: nothing is stored and no event goes out.
    if (const TSubLevelNode* leaf = Col2SubLevelNode(col))
        storeSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray), type);
}

void TGridInfo::SetSortedColumn(TSubLevelNode* node, TValueSortType type) {
    // The node may sit at a higher level; the sort is set on the lowest-level node found for it,
    // because a sorted column is described by a leaf.
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(node))
        storeSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray), type);
}

void TGridInfo::SetSortedColumn(const TLabelNode* colNode, TValueSortType type) {
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(colNode))
        storeSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray), type);
}

void TGridInfo::SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                                TSubFunction subFun, TValueSortType type) {
    // The column is named by its parts, so no leaf is looked up and only the summary index is
    // checked. With 3 summaries, 0 to 2 are accepted, while -1 and 3 are ignored without an event.
    if (sumInfoID >= 0 && sumInfoID < FSummarySettings.Count())
        storeSortedColumn(TSortedColumn{colNode, sumInfoID, fun, subFun}, type);
}

void TGridInfo::SetSortedColumn(int col) {
    // Same lookup as the overload with a type, but calling it again for the same column goes
    // through the toggle instead of setting a fixed order.
    if (const TSubLevelNode* leaf = Col2SubLevelNode(col))
        toggleSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray));
}

void TGridInfo::SetSortedColumn(TSubLevelNode* node) {
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(node))
        toggleSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray));
}

void TGridInfo::SetSortedColumn(const TLabelNode* colNode) {
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(colNode))
        toggleSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray));
}

void TGridInfo::SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                                TSubFunction subFun) {
    // The same range rule as in the overload with a type; an index outside it leaves the current
    // sort alone.
    if (sumInfoID >= 0 && sumInfoID < FSummarySettings.Count())
        toggleSortedColumn(TSortedColumn{colNode, sumInfoID, fun, subFun});
}

// ---- Colouring ----

void TGridInfo::RebuildColoredCells(int row, int col) {
    // Dropped before the activity test, so an inactive grid keeps no colouring from its earlier
    // cells.
    FColoredCells.reset();
    if (!Active())
        return;
    FColoredCells = BuildColoredCells(row, col, *FGridSummaryArray);
}

// ---- Comments ----

QString TGridInfo::GetDataCellComment(int row, int col) {
    const IntegerString id = DataCell2SmartCellID(row, col);
    // An empty ID means the position maps to no data cell, which reads as having no comment.
    return id.empty() ? QString() : FCellComments.GetCellComment(enData, id);
}

QString TGridInfo::GetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode,
                                      int sumInfoID, TFunction fun, TSubFunction subFun) {
    // The nodes and summary identify the cell directly, so this does not depend on the row and
    // column it is shown at.
    return FCellComments.GetCellComment(
        enData, DataCell2SmartCellID(rowNode, colNode, sumInfoID, fun, subFun));
}

QString TGridInfo::GetLabelNodeComment(const TLabelNode* node) const {
    // Label comments are filed under enDimLabel and cell comments under enData; reading and
    // writing must use the same kind to meet.
    return node ? FCellComments.GetCellComment(enDimLabel, LabelNode2SmartCellID(node)) : QString();
}

void TGridInfo::SetDataCellComment(int row, int col, const QString& text) {
    const IntegerString id = DataCell2SmartCellID(row, col);
    // Without an ID there is nothing to attach the text to, so the call ends with no event.
    if (id.empty())
        return;
    FCellComments.SetCellComment(enData, id, text);
    TChangeScope::Announce(*this, geCellCommentChanged);
}

void TGridInfo::SetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode,
                                   int sumInfoID, TFunction fun, TSubFunction subFun,
                                   const QString& text) {
    // An inactive grid stores no comment and announces nothing.
    if (!Active())
        return;
    FCellComments.SetCellComment(
        enData, DataCell2SmartCellID(rowNode, colNode, sumInfoID, fun, subFun), text);
    TChangeScope::Announce(*this, geCellCommentChanged);
}

void TGridInfo::SetLabelNodeComment(const TLabelNode* node, const QString& text) {
    if (!node)
        return;
    // Stored before the announcement, so a listener that asks for the comment gets the new text.
    FCellComments.SetCellComment(enDimLabel, LabelNode2SmartCellID(node), text);
    TChangeScope::Announce(*this, geCellCommentChanged);
}

void TGridInfo::SetOpenDimNodes(const TOpenDimNodes* rows, const TOpenDimNodes* cols) {
    // The items are copied, so the caller may discard its lists afterwards. A null list clears the
    // stored one rather than keeping it.
    FOpenRowNodes.Items = rows ? rows->Items : std::vector<TOpenDimNode>{};
    FOpenColNodes.Items = cols ? cols->Items : std::vector<TOpenDimNode>{};
    // The next build re-expands these instead of remembering the labels shown now.
    FLabelsBuilt = false;
}

} // namespace kv
