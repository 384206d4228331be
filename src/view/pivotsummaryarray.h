#pragma once
// The sub-function cache of a pivot grid: for every visible summary and function, the plain
// values of all label pairs of the current layout (one matrix per function) and the result
// matrices of the sub-functions read so far (ranks, shares, differences from the previous
// sibling, running sums, user sub-functions).
//
// The array talks to its grid only through IGridSummaryHost. It numbers the label trees itself
// (TLabelNumbering, the same walk as the grid's visible-node rebuild), so matrices are indexed
// consistently even where the grid's own numbering is not at hand. Matrices are computed on
// first read and kept until the next Rebuild or Clear.
//
// Siblings are the labels of one list (children of the same parent, or the top level); a
// total label stands in its parent's place: its rank, previous sibling and running sum are
// those of its parent's position, while its own value is used.

#include "engine/functiondefs.h"
#include "engine/summarysettings.h"
#include "foundation/enumerations.h"
#include "view/pivotlabels.h"
#include "view/viewtypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kv {

class TGridSummaryArray;
class TSubFunctionCalculatorArgs;

// True when the result cell has a value (then Res holds it).
using TSubFunctionCalculator = std::function<bool(const TSubFunctionCalculatorArgs&, double&)>;

struct TDataCell {
    double Data = 0;
    bool NotEmpty = false;
};

// A Width x Height matrix of cells, zero-filled. Columns are column-label tree indexes (0 when
// there are no column labels), rows likewise.
class TFuncData {
public:
    // Above this many cells a matrix is not made: the cells fall back to their plain values.
    static constexpr int64_t kMaxCells = int64_t(1) << 24;

    // Raises ECubeError (kvGridTooLarge) when Width * Height exceeds kMaxCells or either is
    // below 1.
    TFuncData(int width, int height);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Col and Row must lie inside the matrix.
    TDataCell& GetItem(int col, int row) {
        return FArray[static_cast<size_t>(row) * static_cast<size_t>(FWidth) +
                      static_cast<size_t>(col)];
    }
    const TDataCell& GetItem(int col, int row) const {
        return FArray[static_cast<size_t>(row) * static_cast<size_t>(FWidth) +
                      static_cast<size_t>(col)];
    }

private:
    std::vector<TDataCell> FArray;
    int FWidth;
    int FHeight;
};

// The numbering of one area's label tree, taken the way the grid numbers its visible nodes:
// pre-order through descended labels, each label getting a tree index (running count) and
// its position among its siblings; descended labels get row index -1, every other label the
// next row index and a place in the visible list. A label is descended into when it has
// children and is either expanded or has no buttons (labels built outside the grid carry no
// buttons and no expanded flags).
//
// DimOffset: the header column (row labels) or row (column labels) where a label starts:
// the open levels of the area's dimensions before its own (the largest DimLevel among the
// numbered labels of each) plus its level - 1. A label whose DimID differs from its parent's
// belongs to the area's next dimension, so total labels carry the dimension of their list.
//
// Labels are looked up by address; a label not numbered answers -1 everywhere.
class TLabelNumbering {
public:
    // Numbers the tree under Top (nullptr or empty: no labels).
    void Number(const TLabelNodes* top);
    void Clear();

    // Labels numbered.
    int NodeCount() const { return static_cast<int>(FNodes.size()); }
    // The numbered labels in tree-index order.
    const std::vector<TLabelNode*>& Nodes() const { return FNodes; }
    // The visible (leaf) labels in display order.
    const std::vector<TLabelNode*>& VisibleNodes() const { return FVisible; }
    int TreeIndex(const TLabelNode* node) const;
    int Index(const TLabelNode* node) const;
    int RowIndex(const TLabelNode* node) const;
    int DimOffset(const TLabelNode* node) const;
    // Whether the walk descends into the label's children (see above).
    static bool IsDescended(const TLabelNode& node);

private:
    struct TNumbers {
        int TreeIndex;
        int Index;
        int RowIndex;
        int DimOffset;
    };
    const TNumbers* find(const TLabelNode* node) const;

    std::vector<TLabelNode*> FNodes;
    std::vector<TLabelNode*> FVisible;
    std::unordered_map<const TLabelNode*, TNumbers> FNumbers;
};

// What the array needs of its grid. The grid implements it; tests implement it over a small
// value table. Every call is made on the grid's thread while the array is in use; pointers
// returned stay valid until the grid's next layout change, after which the grid calls
// TGridSummaryArray::Rebuild (or Clear).
class IGridSummaryHost {
public:
    virtual ~IGridSummaryHost() = default;

    // The grid's summary settings; an entry's index is its SumInfoID. Visible(), Calculated()
    // and Function(f).SubFunction(s).Visible() are read from it.
    virtual const TSummarySettings& SummarySettings() const = 0;
    // The grid's sub-function definitions: only sub-functions below Count() whose definition is
    // fUserAllowed become columns.
    virtual const TSubFunctionDefs& SubFunctionDefs() const = 0;
    virtual TSubLevelNodeType LowestSubLevelNode() const = 0;

    // The top-level labels of the row / column area: nullptr (or an empty list) when the area
    // has no labels. The trees must be the ones the layout shows now.
    virtual const TLabelNodes* RowLabelNodes() const = 0;
    virtual const TLabelNodes* ColLabelNodes() const = 0;
    // The column sub-level leaves, one per data column in data-column order, as built by the
    // last refresh of the visible layout (empty when none). Read by the colouring only, never
    // while the label trees are being rebuilt.
    virtual const std::vector<TSubLevelNode*>& VisibleColSubLevelNodes() const = 0;

    // The plain aggregate (no sub-function) of summary entry SumInfoID and function Fun for the
    // cell of Row and Col; a nullptr label means that area totalled (every dimension of the
    // area -1 in the SumIndex). Returns false, leaving Res untouched or 0, when the cell has no
    // value. Raises only what the read itself cannot get past (out of memory): the cell reads
    // (GetData2) and the sub-function computations that ask are guarded.
    virtual bool GetPlainAggregate(const TLabelNode* row, const TLabelNode* col, int sumInfoID,
                                   TFunction fun, double& res) const = 0;
    // The SumIndex (one entry per active dimension, -1 where totalled) of the cell of Row and
    // Col, nullptr labels as above. Handed to calculators; a fresh copy each call.
    virtual std::vector<int32_t> CellSumIndex(const TLabelNode* row,
                                              const TLabelNode* col) const = 0;
    // OnGetSubFunctionCalculator: Calculator holds the standard calculator of SubFun (empty for
    // sstValue and the user sub-functions); the grid's handler may replace or clear it. Without
    // a handler, leave it as it is.
    virtual void GetSubFunctionCalculator(TSubFunction subFun,
                                          TSubFunctionCalculator& calculator) = 0;

    // Value sorting of rows: how the dimension DimID places its total labels, and the database
    // rank of a member label (TLabelNode::DatabaseRank()).
    virtual TTotalAppearance TotalAppearance(int dimID) const = 0;
    virtual int DatabaseRank(const TLabelNode& node) const = 0;
};

// The cell a calculator is asked about. One object per matrix computation, refilled per cell.
class TSubFunctionCalculatorArgs : public TEventArgs {
public:
    void Clear() override;
    void Assign(const TEventArgs& source) override;

    // The two labels of the cell; nullptr for an area without labels.
    const TLabelNode* ColLabelNode = nullptr;
    const TLabelNode* RowLabelNode = nullptr;
    // The function's plain values over the whole layout.
    const TFuncData* FunctionData = nullptr;
    const TSummaryInfo* SumInfo = nullptr;
    int SumInfoID = -1;
    // The cell's coordinates in FunctionData (0 for an area without labels).
    int RowTreeIndex = 0;
    int ColTreeIndex = 0;
    // The cell's SumIndex.
    std::vector<int32_t> SumIndex;
    // The grid, and the array for tree numbering (siblings' tree indexes).
    IGridSummaryHost* GridInfo = nullptr;
    const TGridSummaryArray* SummaryArray = nullptr;
    TFunction Fun = stSum;
    // Different for every matrix computation (never 0): a calculator that keeps data between
    // the cells of one matrix keys it by this.
    uint64_t Computation = 0;
};

// The built-in calculator of sub-functions 1..8; empty for sstValue and the user ones.
// Each compares the cell's own value with its siblings' values in the same row (the "by row"
// ones, over sibling column labels) or column, total siblings left out:
//   rank        1 + the siblings with a present, strictly greater value (competition ranking)
//   percent     own * 100 / the row's total over all columns (column's over all rows); 0 when
//               that total is 0 or empty
//   compare     own - the previous sibling's value; empty for the first of a list, after a
//               total, or when the previous one is empty
//   running sum the present values from the first sibling up to this one; computed even for
//               an empty own value, empty only when none of them has a value
// The others are empty for an empty own value. Without labels in the compared area a rank is
// 1 and a comparison or running sum is empty; a top-level total label, which has no place
// among the members, ranks 1, compares with nothing and runs to its own value.
TSubFunctionCalculator GetStandardSubFunctionCalculator(TSubFunction subFun);

// The sub-functions of one function computed so far, each with its result matrix (nullptr
// when no calculator exists for it).
class TGridSubFunctionArray {
public:
    // nullptr when not computed (or computed without a calculator).
    const TFuncData* Find(TSubFunction subFun, bool* computed = nullptr) const;
    // Stores Data under SubFun, replacing an earlier matrix.
    void Store(TSubFunction subFun, std::unique_ptr<TFuncData> data);
    void Clear();

    std::vector<int> FSubFunctions;
    std::vector<std::unique_ptr<TFuncData>> FFuncDataList;
};

// The visible functions of one summary (only stSum for a calculated one), each with its value
// matrix (nullptr until first needed) and its sub-functions.
class TGridFunctionArray {
public:
    int IndexOf(TFunction fun) const;

    std::vector<int> FFunctions;
    std::vector<std::unique_ptr<TFuncData>> FFuncDataList;
    std::vector<std::unique_ptr<TGridSubFunctionArray>> FGridSubFunctinList;
};

class TGridSummaryArray {
public:
    explicit TGridSummaryArray(IGridSummaryHost& host);
    TGridSummaryArray(const TGridSummaryArray&) = delete;
    TGridSummaryArray& operator=(const TGridSummaryArray&) = delete;
    ~TGridSummaryArray();

    IGridSummaryHost& Host() const { return *FHost; }

    // Called on every refresh of the visible layout (after the label trees were numbered and
    // before the sub-level nodes are built): renumbers both label trees, drops every matrix and
    // scans the visible summaries, fixing FunctionDisplayed, SubFunctionDisplayed and
    // GridColsOnValue.
    //   FunctionDisplayed (lowest level ltSummary): the first visible function of each visible
    //     summary, the last summary winning; only that function of a summary is scanned on.
    //   SubFunctionDisplayed (lowest level ltSummary or ltFunction): the first visible
    //     user-allowed sub-function of each scanned function, the last one winning.
    //   GridColsOnValue: the (summary, function, sub-function) combinations so counted.
    // The displayed values stay stSum / sstValue when nothing sets them.
    void Rebuild();
    // Drops the cache and the numbering (grid inactive); GridColsOnValue becomes 0.
    void Clear();

    TFunction FunctionDisplayed() const { return FFunctionDisplayed; }
    TSubFunction SubFunctionDisplayed() const { return FSubFunctionDisplayed; }
    int GridColsOnValue() const { return FGridColsOnValue; }

    // The visible summaries' SumInfoIDs in settings order.
    const std::vector<int>& SumInfoIDs() const { return FSumInfoIDs; }
    const TLabelNumbering& RowNumbering() const { return FRowNumbering; }
    const TLabelNumbering& ColNumbering() const { return FColNumbering; }

    // The value of one cell: sstValue (or a sub-function without a matrix) is the plain
    // aggregate; otherwise the sub-function's matrix cell, computed on first read. False (Res 0)
    // for an empty cell. Labels must belong to the numbered trees or be nullptr. Never raises:
    // the guard of every cell read, a cell whose read raises is empty.
    bool GetData2(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                  TFunction fun, TSubFunction subFun, double& res) noexcept;
    // The same by visible row and visible column-label position (0 for an area without
    // labels); positions outside give false.
    bool GetData1(int row, int col, int sumInfoID, TFunction fun, TSubFunction subFun, double& res);
    // The cached matrix (the function's value matrix for sstValue), or nullptr; computes
    // nothing.
    const TFuncData* GetFuncData(int sumInfoID, TFunction fun, TSubFunction subFun) const;
    // Computes (again) the matrix of SubFun; nothing when the summary or function is not
    // visible. The result is nullptr when no calculator exists or the matrix would be too
    // large, and the cells then read as plain values.
    void CalcSubFunction(int sumInfoID, TFunction fun, TSubFunction subFun);

private:
    // GetData2 without its guard.
    bool readData(const TLabelNode* rowNode, const TLabelNode* colNode, int sumInfoID,
                  TFunction fun, TSubFunction subFun, double& res);
    TGridFunctionArray* findFunctions(int sumInfoID) const;
    const TFuncData* valueMatrix(TGridFunctionArray& functions, int funIndex, int sumInfoID);
    int width() const;
    int height() const;

    IGridSummaryHost* FHost;
    std::vector<int> FSumInfoIDs;
    std::vector<std::unique_ptr<TGridFunctionArray>> FGridFunctionList;
    TLabelNumbering FRowNumbering;
    TLabelNumbering FColNumbering;
    TFunction FFunctionDisplayed = stSum;
    TSubFunction FSubFunctionDisplayed = sstValue;
    int FGridColsOnValue = 0;
};

} // namespace kv
