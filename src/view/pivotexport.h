#pragma once
// A snapshot of a pivot grid for the exporters: one node per grid cell, in grid coordinates
// (column X, row Y from the top-left corner, fixed columns and rows included).
//
// A node that heads a span (ColSpan or RowSpan above 1) carries the content; the cells it
// covers stay enNone nodes with Dummy set. Cells nothing covers are enNone with Dummy clear.
// The label, caption and sub-level pointers refer to the grid's live objects: they stay valid
// only until the grid's next change, like the grid's own label trees.
//
// A structure is either dense (every node held, filled through GetItem) or streamed: the fixed
// rows are held for good, the other rows are made a block at a time by a row source when a
// node of theirs is first asked for, and the block before is dropped. A node reference of a
// streamed structure stays valid until a node of another block is asked for; the nodes of the
// fixed rows and the heads whose spans reach into the current block (CarriedHeads) stay valid
// with it, so the owner of a covered cell can be read next to the cell. Readers walk such a
// structure row by row.

#include "foundation/enumerations.h"
#include "view/viewtypes.h"

#include <QString>

#include <cstdint>
#include <memory>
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

// A node of a streamed structure that lies above the block held, with its position.
struct TCarriedHead {
    int X = 0;
    int Y = 0;
    TExportNode Node;
};

// Makes the rows of a streamed structure.
class TExportRowSource {
public:
    virtual ~TExportRowSource() = default;
    // The nodes of rows [Top, Bottom) into Rows ((Bottom - Top) x Width default nodes on
    // entry, row by row), and into Carried the heads above Top whose spans reach row Top, row
    // by row and left to right.
    virtual void Render(int top, int bottom, std::vector<TExportNode>& rows,
                        std::vector<TCarriedHead>& carried) = 0;
};

class TGridExportStructure {
public:
    // A Width x Height matrix of empty nodes.
    TGridExportStructure(int width, int height, int fixedCols, int fixedRows);
    // A streamed structure: rows below the fixed ones come from Source, BlockRows (at least 1)
    // at a time. Source renders the fixed rows at once.
    TGridExportStructure(int width, int height, int fixedCols, int fixedRows, int blockRows,
                         std::unique_ptr<TExportRowSource> source);
    ~TGridExportStructure();
    TGridExportStructure(const TGridExportStructure&) = delete;
    TGridExportStructure& operator=(const TGridExportStructure&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int FixedCols() const { return FFixedCols; }
    int FixedRows() const { return FFixedRows; }
    // The node of column X, row Y; EArrayError kvArrayIndexOutOfRange outside the matrix.
    // Streamed: the block holding Y is made first when Y is outside the rows held and
    // (X, Y) is not a carried head.
    TExportNode& GetItem(int x, int y);
    const TExportNode& GetItem(int x, int y) const;

    bool Streamed() const { return FSource != nullptr; }
    // Rows of one block (streamed), or every row below the fixed ones (dense).
    int BlockRows() const { return FBlockRows; }
    // The rows below the fixed ones held now: [BlockTop, BlockBottom).
    int BlockTop() const { return FBlockTop; }
    int BlockBottom() const { return FBlockBottom; }
    // Makes the block holding row Y (below the fixed rows) the one held.
    void LoadBlock(int y) const;
    // Streamed: the heads above the block held whose spans reach into it, row by row. Dense:
    // empty (every node is held).
    const std::vector<TCarriedHead>& CarriedHeads() const { return FCarried; }
    // Counts a reader may change whenever the block changes: how many blocks were made, and
    // the most nodes held at once (fixed rows, block and carried heads).
    int64_t BlocksMade() const { return FBlocksMade; }
    int64_t PeakNodes() const { return FPeakNodes; }

private:
    int FWidth;
    int FHeight;
    int FFixedCols;
    int FFixedRows;
    // Dense: every node. Streamed: the fixed rows' nodes.
    std::vector<TExportNode> FNodes;
    std::unique_ptr<TExportRowSource> FSource;
    int FBlockRows = 0;
    mutable int FBlockTop = 0;
    mutable int FBlockBottom = 0;
    mutable std::vector<TExportNode> FBlock;
    mutable std::vector<TCarriedHead> FCarried;
    mutable int64_t FBlocksMade = 0;
    mutable int64_t FPeakNodes = 0;
};

class TGridInfo;

// Rows per block of a streamed export: a few megabytes of nodes for a wide pivot.
inline constexpr int kExportBlockRows = 1024;

// A streamed snapshot of Grid's whole layout (nullptr when inactive): the same nodes as
// TGridInfo::BuildExportStructure, with data rows made BlockRows at a time as they are read.
// Only data columns FirstDataCol..LastDataCol (grid coordinates; -1: every one) get their
// values, other data cells stay empty nodes. The structure reads Grid's label trees and
// values while it is read: it must not outlive the grid's next change.
std::unique_ptr<TGridExportStructure> BuildStreamedExportStructure(TGridInfo& grid,
                                                                   int blockRows = kExportBlockRows,
                                                                   int firstDataCol = -1,
                                                                   int lastDataCol = -1);

} // namespace kv
