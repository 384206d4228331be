#pragma once
// A snapshot of a pivot grid for the exporters: one node per grid cell, in grid coordinates
// (column X, row Y from the top-left corner, fixed columns and rows included).
//
// A node that heads a span (ColSpan or RowSpan above 1) carries the content; the cells it
// covers stay enNone nodes with Dummy set. Cells nothing covers are enNone with Dummy clear.
// The label, caption and sub-level pointers refer to the grid's live objects: they stay valid
// only until the grid's next change, like the grid's own label trees.

#include "foundation/kvconsts.h"
#include "view/viewtypes.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

class TCaptionNode;
class TDimensionState;
class TLabelNode;
class TSubLevelNode;

struct TExportNode {
    // Covered by the span of another node.
    bool Dummy = false;
    TExportNodeType NodeType = enNone;
    int ColSpan = 1;
    int RowSpan = 1;
    // The cell's text: a caption, a label, a header or the formatted value.
    QString ValueString;
    // Data row and column (data cells only; -1 elsewhere).
    int Row = -1;
    int Col = -1;
    // The value of a data cell; Empty when the cell has none (Data is 0 then).
    double Data = 0;
    bool Empty = true;
    // Data cells: the format and alignment of the cell's summary, function and sub-function.
    QString FormatString;
    TAlignment Alignment = taLeftJustify;
    TCaptionNode* CaptionNode = nullptr;
    TDimensionState* DimState = nullptr;
    TSubLevelNode* SubLevelNode = nullptr;
    TLabelNode* ColLabelNode = nullptr;
    TLabelNode* RowLabelNode = nullptr;
};

class TGridExportStructure {
public:
    // A Width x Height matrix of empty nodes.
    TGridExportStructure(int width, int height, int fixedCols, int fixedRows);
    TGridExportStructure(const TGridExportStructure&) = delete;
    TGridExportStructure& operator=(const TGridExportStructure&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int FixedCols() const { return FFixedCols; }
    int FixedRows() const { return FFixedRows; }
    // The node of column X, row Y; EArrayError kvArrayIndexOutOfRange outside the matrix.
    TExportNode& GetItem(int x, int y);
    const TExportNode& GetItem(int x, int y) const;

private:
    int FWidth;
    int FHeight;
    int FFixedCols;
    int FFixedRows;
    std::vector<TExportNode> FNodes;
};

} // namespace kv
