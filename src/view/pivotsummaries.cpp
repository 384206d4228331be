// TGridInfo's side of the sub-function cache, value sorting, hot/cold colouring and comments.

#include "view/pivotsummaries.h"
#include "view/changescope.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"

namespace kv {

// The host wraps this grid and the array is built on the host, so FSummaryHost has to exist before
// FGridSummaryArray; members are initialised in the order the class declares them, not in the
// order listed here. The array keeps asking the grid for its settings, labels and aggregates
// through that host.
TGridInfoSummaries::TGridInfoSummaries(TGridInfo* front)
    : TGridInfoLayout(front), FSummaryHost(std::make_unique<TSummaryHost>(*this)),
      FGridSummaryArray(std::make_unique<TGridSummaryArray>(*FSummaryHost)) {}

TGridInfoSummaries::~TGridInfoSummaries() = default;

// ---- What the layout's rebuilds mean for the summaries side ----

void TGridInfoSummaries::LabelTreesCleared() {
    TGridInfoLayout::LabelTreesCleared();
    // The cache numbers labels by address: it goes with them.
    if (FGridSummaryArray)
        FGridSummaryArray->Clear();
    // Colours were computed from the array just cleared, so they go too and stay absent until
    // RebuildColoredCells runs again.
    FColoredCells.reset();
}

void TGridInfoSummaries::SortRowLabelsByValue() {
    TGridInfoLayout::SortRowLabelsByValue();
    // Runs after the base class step, so the value order is applied last. The sort values come
    // from the summary array, which therefore has to match the current labels by the time this is
    // called.
    SortRowsByValue(FValueSortData, *FGridSummaryArray, &FRowLabelNodes);
}

void TGridInfoSummaries::SubLevelNodesRebuilding() {
    TGridInfoLayout::SubLevelNodesRebuilding();
    FColoredCells.reset();
    // An active grid gets its array rebuilt for the new sub-level nodes; an inactive one only has
    // it emptied. Either way the old colours are already gone.
    if (Active())
        FGridSummaryArray->Rebuild();
    else
        FGridSummaryArray->Clear();
}

void TGridInfoSummaries::CubeContentDropped() {
    FCellComments.Clear();
}

// ---- The grid as its summary array sees it ----

const TSummarySettings& TGridInfoSummaries::TSummaryHost::SummarySettings() const {
    // This accessor and the ones below hand out the grid's live members, not copies, so the array
    // sees a changed setting or label tree at its next read.
    return FGrid.FSummarySettings;
}

const TSubFunctionDefs& TGridInfoSummaries::TSummaryHost::SubFunctionDefs() const {
    return FGrid.FSubFunctionDefs;
}

TSubLevelNodeType TGridInfoSummaries::TSummaryHost::LowestSubLevelNode() const {
    return FGrid.FLowestSubLevelNode;
}

const TLabelNodes* TGridInfoSummaries::TSummaryHost::RowLabelNodes() const {
    // The address of a member, so it is never null, even when the grid has no row labels; the same
    // holds for the columns.
    return &FGrid.FRowLabelNodes;
}

const TLabelNodes* TGridInfoSummaries::TSummaryHost::ColLabelNodes() const {
    return &FGrid.FColLabelNodes;
}

const std::vector<TSubLevelNode*>&
TGridInfoSummaries::TSummaryHost::VisibleColSubLevelNodes() const {
    return FGrid.FVisibleColSubLevelNodes;
}

bool TGridInfoSummaries::TSummaryHost::GetPlainAggregate(const TLabelNode* row,
                                                         const TLabelNode* col, int sumInfoID,
                                                         TFunction fun, double& res) const {
    // A copy: a calculated summary reads the cells it names through the grid again.
    const std::vector<int32_t> sumIndex = FGrid.RowColNodes2SumIndex(row, col);
    // Unguarded: the cell read that asks (GetDataAsDouble) has the one guard.
    return FGrid.Front().ReadSummaryAggregate(sumInfoID, sumIndex, fun, res);
}

std::vector<int32_t> TGridInfoSummaries::TSummaryHost::CellSumIndex(const TLabelNode* row,
                                                                    const TLabelNode* col) const {
    return FGrid.RowColNodes2SumIndex(row, col);
}

void TGridInfoSummaries::TSummaryHost::GetSubFunctionCalculator(
    TSubFunction subFun, TSubFunctionCalculator& calculator) {
    // Without a handler the calculator stays exactly as the caller passed it in.
    if (FGrid.OnGetSubFunctionCalculator)
        FGrid.OnGetSubFunctionCalculator(FGrid.Front(), subFun, calculator);
}

TTotalAppearance TGridInfoSummaries::TSummaryHost::TotalAppearance(int dimID) const {
    const TDimensionState* s = FGrid.FDimensionStates.FindDimID(dimID);
    // A dimension without a state has its totals placed last.
    return s ? s->TotalAppearance() : taLast;
}

int TGridInfoSummaries::TSummaryHost::DatabaseRank(const TLabelNode& node) const {
    return node.DatabaseRank();
}

TSubFunctionCalculator TGridInfoSummaries::GetStandardSubFunctionCalculator(TSubFunction subFun) {
    // The kv:: qualifier is essential: unqualified, the name would find this member again and
    // recurse without end.
    return kv::GetStandardSubFunctionCalculator(subFun);
}

// ---- Value sorting ----

int TGridInfoSummaries::GetSortedColumn(TValueSortType& type) const {
    TSubLevelNode* node = nullptr;
    return GetSortedColumn(type, node);
}

int TGridInfoSummaries::GetSortedColumn(TValueSortType& type, TSubLevelNode*& node) const {
    // On every -1 return, type and node are left untouched, so callers must test the result before
    // using them.
    if (!Active() || FValueSortData.SortType() == soNone)
        return -1;
    // The result is a position among the visible columns: if the second visible node matches, col
    // is 1 and node is element 1. A sort column that is currently not visible gives -1, while its
    // sort data stays stored.
    const int col =
        FValueSortData.FindVisibleSubLevelNode(FVisibleColSubLevelNodes, *FGridSummaryArray);
    if (col < 0)
        return -1;
    type = FValueSortData.SortType();
    node = FVisibleColSubLevelNodes[static_cast<size_t>(col)];
    return col;
}

void TGridInfoSummaries::storeSortedColumn(const TSortedColumn& column, TValueSortType type) {
    // Qualified because the member overloads of the same name hide the free function. The data is
    // stored before the announcement, so whoever handles geRowsSort reads the new column. The row
    // labels are not passed here; SortRowLabelsByValue is what orders them.
    kv::SetSortedColumn(FValueSortData, column, *FGridSummaryArray, type);
    TChangeScope::Announce(Front(), geRowsSort);
}

void TGridInfoSummaries::toggleSortedColumn(const TSortedColumn& column) {
    // No sort type is passed: the free function works out the next one from the stored sort data
    // and the column.
    ToggleSortedColumn(FValueSortData, column, *FGridSummaryArray);
    TChangeScope::Announce(Front(), geRowsSort);
}

void TGridInfoSummaries::SetSortedColumn(int col, TValueSortType type) {
    // A column without a sub-level node changes nothing and announces nothing.
    if (const TSubLevelNode* leaf = Col2SubLevelNode(col))
        storeSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray), type);
}

void TGridInfoSummaries::SetSortedColumn(TSubLevelNode* node, TValueSortType type) {
    // The node is first resolved to one of the lowest level, since a sort column is described by a
    // leaf; if none is found, the call does nothing.
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(node))
        storeSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray), type);
}

void TGridInfoSummaries::SetSortedColumn(const TLabelNode* colNode, TValueSortType type) {
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(colNode))
        storeSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray), type);
}

void TGridInfoSummaries::SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                                         TSubFunction subFun, TValueSortType type) {
    // With three summary settings, IDs 0 to 2 are accepted, while -1 and 3 are silently ignored.
    // The column is built straight from the arguments, with no leaf lookup.
    if (sumInfoID >= 0 && sumInfoID < FSummarySettings.Count())
        storeSortedColumn(TSortedColumn{colNode, sumInfoID, fun, subFun}, type);
}

void TGridInfoSummaries::SetSortedColumn(int col) {
    // The overloads without a type resolve their column as the typed ones do, but toggle the sort
    // instead of setting it.
    if (const TSubLevelNode* leaf = Col2SubLevelNode(col))
        toggleSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray));
}

void TGridInfoSummaries::SetSortedColumn(TSubLevelNode* node) {
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(node))
        toggleSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray));
}

void TGridInfoSummaries::SetSortedColumn(const TLabelNode* colNode) {
    if (const TSubLevelNode* leaf = FindLowestSubLevelNode(colNode))
        toggleSortedColumn(SubLevelNodeColumn(*leaf, *FGridSummaryArray));
}

void TGridInfoSummaries::SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                                         TSubFunction subFun) {
    if (sumInfoID >= 0 && sumInfoID < FSummarySettings.Count())
        toggleSortedColumn(TSortedColumn{colNode, sumInfoID, fun, subFun});
}

// ---- Colouring ----

void TGridInfoSummaries::RebuildColoredCells(int row, int col) {
    // Dropped before the Active test, so calling this on an inactive grid leaves no colours
    // behind.
    FColoredCells.reset();
    if (!Active())
        return;
    FColoredCells = BuildColoredCells(row, col, *FGridSummaryArray);
}

// ---- Comments ----

QString TGridInfoSummaries::GetDataCellComment(int row, int col) {
    const IntegerString id = DataCell2SmartCellID(row, col);
    // An empty ID means the position has no data cell to comment on, which reads as no comment.
    return id.empty() ? QString() : FCellComments.GetCellComment(enData, id);
}

QString TGridInfoSummaries::GetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode,
                                               int sumInfoID, TFunction fun, TSubFunction subFun) {
    return FCellComments.GetCellComment(
        enData, DataCell2SmartCellID(rowNode, colNode, sumInfoID, fun, subFun));
}

QString TGridInfoSummaries::GetLabelNodeComment(const TLabelNode* node) const {
    // Label comments are filed under enDimLabel and cell comments under enData; getter and setter
    // must agree on both the kind and the way the ID is built, or a stored comment is not found.
    return node ? FCellComments.GetCellComment(enDimLabel, LabelNode2SmartCellID(node)) : QString();
}

void TGridInfoSummaries::SetDataCellComment(int row, int col, const QString& text) {
    const IntegerString id = DataCell2SmartCellID(row, col);
    if (id.empty())
        return;
    // Stored first, then announced, so listeners read the new text. The event is raised even when
    // the text is the same as before.
    FCellComments.SetCellComment(enData, id, text);
    TChangeScope::Announce(Front(), geCellCommentChanged);
}

void TGridInfoSummaries::SetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode,
                                            int sumInfoID, TFunction fun, TSubFunction subFun,
                                            const QString& text) {
    // Labels are given directly here, so there is no position to look up; an inactive grid stores
    // nothing and raises no event.
    if (!Active())
        return;
    FCellComments.SetCellComment(
        enData, DataCell2SmartCellID(rowNode, colNode, sumInfoID, fun, subFun), text);
    TChangeScope::Announce(Front(), geCellCommentChanged);
}

void TGridInfoSummaries::SetLabelNodeComment(const TLabelNode* node, const QString& text) {
    if (!node)
        return;
    FCellComments.SetCellComment(enDimLabel, LabelNode2SmartCellID(node), text);
    TChangeScope::Announce(Front(), geCellCommentChanged);
}

} // namespace kv
