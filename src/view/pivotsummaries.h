#pragma once
// The summaries side of TGridInfo (view/pivotinfo.h is the class to use): the sub-function
// cache (the grid summary array), sorting the rows by the values of a column, hot/cold
// colouring of related cells, and the comments of data cells and labels.

#include "view/cellcomments.h"
#include "view/coloredcells.h"
#include "view/pivotlayout.h"
#include "view/pivotsummaryarray.h"
#include "view/valuesort.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TGridInfoSummaries : public TGridInfoLayout {
public:
    ~TGridInfoSummaries() override;

    TFunction FunctionDisplayed() const final { return FGridSummaryArray->FunctionDisplayed(); }
    TSubFunction SubFunctionDisplayed() const final {
        return FGridSummaryArray->SubFunctionDisplayed();
    }
    // Data columns per column label when every visible function has a visible sub-function.
    int GridColsOnValue() const { return FGridSummaryArray->GridColsOnValue(); }

    // ---- Sub-functions, value sorting, colouring ----
    TGridSummaryArray& GridSummaryArray() { return *FGridSummaryArray; }
    static TSubFunctionCalculator GetStandardSubFunctionCalculator(TSubFunction subFun);
    // Called after the standard calculator of SubFun was chosen; may replace or clear it, or
    // supply one for a user sub-function.
    std::function<void(TGridInfo&, TSubFunction, TSubFunctionCalculator&)>
        OnGetSubFunctionCalculator;
    const TValueSortData& ValueSortData() const { return FValueSortData; }
    // The data column whose values order the rows, or -1 (no sort, or its column is not shown);
    // Type and Node are set only when found.
    int GetSortedColumn(TValueSortType& type) const;
    int GetSortedColumn(TValueSortType& type, TSubLevelNode*& node) const;
    // Stores the column and the sort type and ends a change with geRowsSort. By data column
    // (nothing outside the data columns), by sub-level node or column label (descending to the
    // lowest sub-level node through first children; nothing when there is none), or by
    // column label with summary, function and sub-function.
    void SetSortedColumn(int col, TValueSortType type);
    void SetSortedColumn(TSubLevelNode* node, TValueSortType type);
    void SetSortedColumn(const TLabelNode* colNode, TValueSortType type);
    void SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                         TSubFunction subFun, TValueSortType type);
    // The header click: the stored column cycles ascending, descending, none; any other
    // column starts ascending. Same forms.
    void SetSortedColumn(int col);
    void SetSortedColumn(TSubLevelNode* node);
    void SetSortedColumn(const TLabelNode* colNode);
    void SetSortedColumn(const TLabelNode* colNode, int sumInfoID, TFunction fun,
                         TSubFunction subFun);
    // Replaces the value-sort data (a restored pivot state) without a change of its own.
    void AssignValueSortData(const TValueSortData& data) { FValueSortData.Assign(data); }
    // The cells related to data cell (Row, Col); nothing when inactive.
    void RebuildColoredCells(int row, int col);
    // nullptr when nothing is coloured.
    const TColoredCells* ColoredCells() const { return FColoredCells.get(); }
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value) { FColorSchema = value; }

    // ---- Comments ----
    TCellComments& CellComments() { return FCellComments; }
    const TCellComments& CellComments() const { return FCellComments; }
    // Empty outside the data area or for nil.
    QString GetDataCellComment(int row, int col);
    QString GetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                               TFunction fun, TSubFunction subFun);
    QString GetLabelNodeComment(const TLabelNode* node) const;
    // Each ends a change with geCellCommentChanged; nothing outside the data area or for nil.
    void SetDataCellComment(int row, int col, const QString& text);
    void SetDataCellComment(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                            TFunction fun, TSubFunction subFun, const QString& text);
    void SetLabelNodeComment(const TLabelNode* node, const QString& text);

protected:
    explicit TGridInfoSummaries(TGridInfo* front);

    void LabelTreesCleared() override;
    void SortRowLabelsByValue() override;
    void SubLevelNodesRebuilding() override;
    // Comments name the cube's dimensions and summaries.
    void CubeContentDropped() override;

    // The grid as its summary array sees it.
    class TSummaryHost : public IGridSummaryHost {
    public:
        explicit TSummaryHost(TGridInfoSummaries& grid) : FGrid(grid) {}
        const TSummarySettings& SummarySettings() const override;
        const TSubFunctionDefs& SubFunctionDefs() const override;
        TSubLevelNodeType LowestSubLevelNode() const override;
        const TLabelNodes* RowLabelNodes() const override;
        const TLabelNodes* ColLabelNodes() const override;
        const std::vector<TSubLevelNode*>& VisibleColSubLevelNodes() const override;
        bool GetPlainAggregate(const TLabelNode* row, const TLabelNode* col, int sumInfoID,
                               TFunction fun, double& res) const override;
        std::vector<int32_t> CellSumIndex(const TLabelNode* row,
                                          const TLabelNode* col) const override;
        void GetSubFunctionCalculator(TSubFunction subFun,
                                      TSubFunctionCalculator& calculator) override;
        TTotalAppearance TotalAppearance(int dimID) const override;
        int DatabaseRank(const TLabelNode& node) const override;

    private:
        TGridInfoSummaries& FGrid;
    };
    void storeSortedColumn(const TSortedColumn& column, TValueSortType type);
    void toggleSortedColumn(const TSortedColumn& column);

    std::unique_ptr<TSummaryHost> FSummaryHost;
    std::unique_ptr<TGridSummaryArray> FGridSummaryArray;
    TValueSortData FValueSortData;
    std::unique_ptr<TColoredCells> FColoredCells;
    TkvcColorSchema FColorSchema = kvcHighestIsHot;
    TCellComments FCellComments;
};

} // namespace kv
