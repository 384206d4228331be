#pragma once
// The layout part of TGridInfo (view/pivotinfo.h is the class to use): the label trees of the
// row and column areas, their caption nodes, the column sub-headers (summary / function /
// sub-function) and the grid geometry, rebuilt by the change cycle:
//   geNewGridLayout                                     refresh the visible layout
//   geToggleDimValue, geAggregateChanged, geRowsSort,
//   geColsSort, geSubLevelNodeChanged                   re-sort the labels, refresh
//   gePageChanged, geTotalAppearanceChanged             rebuild the label trees
//   geCellCommentChanged                                nothing
//   any other                                           active dimensions, label trees
// Label, caption and sub-level node objects die at the next rebuild: never keep them across a
// change. Expanded labels survive rebuilds through the remembered open-label trees, matched by
// the member's qualified-name hash.
//
// Data coordinates count rows and columns from the first data cell; grid cell (c, r) with
// c >= FixedCols and r >= FixedRows is data cell (c - FixedCols, r - FixedRows).

#include "view/pivotcore.h"
#include "view/pivotlabels.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kv {

// The grid geometry. Inactive: 1 x 1 with every other field 0.
struct TGridLayout {
    int ColCount = 1;
    int RowCount = 1;
    int DimsCol = 0;   // header columns taken by row labels
    int DimsRow = 0;   // header rows taken by column labels
    int OffsetCol = 0; // 1 when there are column labels but no row labels
    int OffsetRow = 0; // one header row per sub-level shown
    int FixedCols = 0;
    int FixedRows = 0;
};

// A cell key independent of the layout: for a data cell the summary's index in the settings,
// the function, the sub-function, then one entry per cube dimension (member or -1); for a
// label, (dimension ID, member or -1) pairs from the top-level ancestor down.
using IntegerString = std::vector<int32_t>;

class TGridInfoLayout : public TGridInfoCore {
public:
    ~TGridInfoLayout() override;

    // ---- Label trees ----
    // Remembers the expanded labels, rebuilds the top level of each area, re-expands what was
    // remembered, re-sorts and refreshes the visible layout. Inactive: everything cleared.
    void BuildLabelTrees();
    // Into the next dimension of the area / into the member's children. False (nothing done)
    // for nil, a label without that button, or an expanded label. The visible layout is not
    // refreshed: callers run inside a change.
    bool ExpandValue(TLabelNode* node);
    bool ExpandHier(TLabelNode* node);
    // Frees the children of an expanded label with a button and gives it its buttons again.
    bool CollapseLabel(TLabelNode* node);
    // The number of child labels the label has, or would have expanded by hierarchy (Hier)
    // or into the next dimension; 0 for nil or a label without buttons. Nothing is notified.
    int CalcLabelNodeChildCount(TLabelNode* node, bool hier);
    // The area's dimensions up to the deepest one that has labels.
    void RebuildVisibleDimIDs();
    // Orders every sibling list by the members' display position (totals first with taFirst,
    // else last), then refreshes the visible layout.
    void ResortLabels();
    // Numbers the labels, rebuilds the visible lists, caption nodes, offsets and the
    // sub-level nodes.
    void RefreshVisibleLayout();
    void RebuildSubLevelNodes();
    // The cell rectangle R of every label, caption and sub-level node of the visible layout, in
    // grid cells (fixed ones included, bounds inclusive); a node that covers no cell gets
    // Right < Left. Run by RebuildSubLevelNodes, so R always matches the current trees.
    void RefreshNodeCellRects();

    const TLabelNodes& RowLabelNodes() const { return FRowLabelNodes; }
    const TLabelNodes& ColLabelNodes() const { return FColLabelNodes; }
    const TSubLevelNodes& ColSubLevelNodes() const { return FColSubLevelNodes; }
    const std::vector<TLabelNode*>& VisibleRowNodes() const { return FVisibleRowNodes; }
    const std::vector<TLabelNode*>& VisibleColNodes() const { return FVisibleColNodes; }
    const std::vector<TSubLevelNode*>& VisibleColSubLevelNodes() const {
        return FVisibleColSubLevelNodes;
    }
    const std::vector<int>& VisibleRowDimIDs() const { return FVisibleRowDimIDs; }
    const std::vector<int>& VisibleColDimIDs() const { return FVisibleColDimIDs; }
    const TCaptionNodes& RowCaptionNodes() const { return FRowCaptionNodes; }
    const TCaptionNodes& ColCaptionNodes() const { return FColCaptionNodes; }
    // The expanded labels remembered by the last rebuild of the label trees.
    const TOpenDimNodes& OpenRowNodes() const { return FOpenRowNodes; }
    const TOpenDimNodes& OpenColNodes() const { return FOpenColNodes; }
    // Replaces what the next BuildLabelTrees re-expands (a restored pivot state); the labels
    // shown now are not remembered over it. Nil leaves that area's list empty.
    void SetOpenDimNodes(const TOpenDimNodes* rows, const TOpenDimNodes* cols);
    // Picked by the grid summary array at every refresh of the visible layout.
    virtual TFunction FunctionDisplayed() const = 0;
    virtual TSubFunction SubFunctionDisplayed() const = 0;
    // The order of the columns of a summary's visible functions, and of a function's visible
    // sub-functions: enumeration order, unless the handler reorders the list it is given (it
    // must keep exactly the same items). Asked at every rebuild of the column sub-levels.
    std::function<void(const TSummaryInfo&, std::vector<TFunction>&)> OnOrderFunctions;
    std::function<void(const TSummaryInfo&, TFunction, std::vector<TSubFunction>&)>
        OnOrderSubFunctions;

    // ---- Geometry ----
    const TGridLayout& CalculateGridLayout();
    const TGridLayout* GridLayout() const { return &FGridLayout; }
    int nVisibleDataRows() const;
    int nVisibleDataCols() const;
    int nOpenRowDims() const;
    int nOpenColDims() const;
    int nAllDataRows() const { return FRowMax; }
    int nAllDataCols() const { return FColMax; }
    int InternalGridColCount() const { return FGridLayout.ColCount; }

    // ---- Addressing (data coordinates) ----
    // nullptr outside the data rows or without row labels.
    TLabelNode* Row2LabelNode(int row) const;
    // The column's leaf label through its sub-level node; nullptr outside or without labels.
    TLabelNode* Col2LabelNode(int col) const;
    TSubLevelNode* Col2SubLevelNode(int col) const;
    // Exception kvWrongColumnValue outside the data columns.
    void Col2SumFun(int col, int& sumInfoID, TFunction& fun, TSubFunction& subFun) const;
    // The SumIndex of a data cell: a scratch array shared by these three, valid until the
    // next call. A row or column outside the data area addresses the total over that area.
    const std::vector<int32_t>& RowCol2SumIndex(int row, int col);
    const std::vector<int32_t>& RowCol2SumIndex(int row, int col, int& sumInfoID, TFunction& fun,
                                                TSubFunction& subFun);
    const std::vector<int32_t>& RowColNodes2SumIndex(const TLabelNode* rowNode,
                                                     const TLabelNode* colNode);
    // A new array in cube-dimension order.
    std::vector<int32_t> RowColNodes2GlobalSumIndex(const TLabelNode* rowNode,
                                                    const TLabelNode* colNode);
    // Walking to the root, the first label of each dimension sets that dimension's entry; a
    // total label leaves it to the nearest ancestor of the same dimension.
    void ScanFromLabelNode(const TLabelNode* node, std::vector<int32_t>& sumIndex) const;
    IntegerString DataCell2SmartCellID(const TLabelNode* rowNode, const TLabelNode* colNode,
                                       int sumInfoID, TFunction fun, TSubFunction subFun);
    // Empty outside the data area.
    IntegerString DataCell2SmartCellID(int row, int col);
    IntegerString LabelNode2SmartCellID(const TLabelNode* node) const;
    // Header column (dgRow) or header row (dgCol) -> dimension ID, -1 outside.
    int GridIndex2DimID(TDimGroup group, int index) const;
    // Position in an area list -> dimension ID; kNoDimID for dgNone or outside the list.
    int ActiveGroupCubeIndex2DimID(TDimGroup group, int index) const;
    // Dimension ID -> its SumIndex position, and back; -1 outside.
    int DimID2LocalIndex(int dimID) const;
    int LocalIndex2DimID(int localIndex) const;
    // The dimension's SumIndex position; -1 for nil, an inactive dimension, or none active.
    int AddressDimensionIndex(const TDimensionState* dimState) const;
    // By display name, then by field name.
    int AddressDimensionIndex(const QString& dimensionName) const;
    // Field and display names; empty outside the lists.
    QString GetDimensionName(int dimID) const;
    QString GetDimensionDisplayName(int dimID) const;
    QString GetSummaryName(int sumInfoID) const;
    QString GetSummaryDisplayName(int sumInfoID) const;
    // The member's caption; the total caption for -1; empty when out of range.
    QString GetDimensionMemberAsString(int dimID, int valueIndex) const;

protected:
    explicit TGridInfoLayout(TGridInfo* front) : TGridInfoCore(front) {}

    void ApplyChange(TGridInfoEvent event) override;
    void RecoverFromFailedChange() override;
    // Labels point into the states: the expanded ones are remembered, then they go.
    void StateClearing() override;
    // What the summaries side keeps of the labels: the cell cache numbers labels by address,
    // so it goes with them; the value sort reorders the rows; the cache follows new columns.
    virtual void LabelTreesCleared() {}
    virtual void SortRowLabelsByValue() {}
    virtual void SubLevelNodesRebuilding() {}

    void clearLabelTrees();
    TLabelNodes& areaLabels(TDimGroup area);
    const std::vector<int>& areaDims(const TLabelNode* node) const;
    int nextDimOf(const TLabelNode& node) const;
    bool passesLabelTest(const std::vector<int32_t>& sumIndex);
    void addLabels(TLabelNode* parent, TLabelNodes* top, int dimID, int level,
                   const std::vector<int32_t>& members, std::vector<int32_t>& sumIndex);
    void updateButtons(TLabelNode& node);
    void buildTopLabels(TDimGroup area);
    void reExpand(const std::vector<TOpenDimNode>& remembered, TLabelNodes& list);
    void buildLinesForExpansion(const TLabelNode& node, const std::vector<int32_t>& sumIndex,
                                int nextDimID);
    // Children lists first; Positions caches each dimension's display position per member.
    void sortLabelList(TLabelNodes& list,
                       std::map<const TDimensionState*, std::vector<int>>& positions);
    void buildSubLevelNodes();
    void rebuildVisibleNodes(TLabelNodes& top, std::vector<TLabelNode*>& visible);
    void rebuildCaptionNodes(TDimGroup area);
    std::vector<TFunction> visibleFunctions(const TSummaryInfo& info) const;
    std::vector<TSubFunction> visibleSubFunctions(const TSummaryInfo& info, TFunction fun) const;
    void addSubLevelNodes(TLabelNode* label);
    QString subLevelText(const TSubLevelNode& node) const;

    TGridLayout FGridLayout;
    int FRowMax = 1;
    int FColMax = 1;
    std::vector<TLabelNode*> FVisibleRowNodes;
    std::vector<TLabelNode*> FVisibleColNodes;
    std::vector<TSubLevelNode*> FVisibleColSubLevelNodes;
    TLabelNodes FRowLabelNodes;
    TLabelNodes FColLabelNodes;
    TSubLevelNodes FColSubLevelNodes;
    TCaptionNodes FRowCaptionNodes;
    TCaptionNodes FColCaptionNodes;
    std::vector<int> FVisibleRowDimIDs;
    std::vector<int> FVisibleColDimIDs;
    TOpenDimNodes FOpenRowNodes;
    TOpenDimNodes FOpenColNodes;
    int FInnerExpandColapse = 0;
    // The label trees stand for the current state (not cleared since the last build).
    bool FLabelsBuilt = false;
    std::vector<int32_t> FScratchSumIndex;
};

} // namespace kv
