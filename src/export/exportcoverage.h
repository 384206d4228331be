#pragma once
// Which node shows in a cell of an export structure: the node heading there or the span that
// covers it. A head's own cell wins over a span reaching into it; among spans, the first head
// in reading order (row by row, left to right) wins.
//
// Owners are worked out for the fixed rows once and for the block of rows the structure holds
// whenever that block changes, so the memory follows one block, not the grid. Readers walk the
// rows in order; asking for a row of another block makes the structure load it.

#include "view/pivotexport.h"

#include <cstdint>
#include <vector>

namespace kv {

class TExportCoverage {
public:
    enum class TRule {
        // A head is a node with content or a span of its own (cells nothing heads have none).
        ContentHeads,
        // Every cell not covered by another owns itself; spans are taken by cells with a
        // span above 1.
        EveryCell,
    };

    TExportCoverage(const TGridExportStructure& grid, TRule rule);

    // Whether (X, Y) has an owner, and where it is.
    bool Owner(int x, int y, int& ownerX, int& ownerY) const;
    // The owner's node, or nullptr; OwnerX and OwnerY when given get its position.
    const TExportNode* OwnerNode(int x, int y, int* ownerX = nullptr, int* ownerY = nullptr) const;
    // A node that heads a cell under the rule's ContentHeads test.
    static bool IsContentHead(const TExportNode& n) {
        return !n.Dummy && (n.NodeType != enNone || n.ColSpan > 1 || n.RowSpan > 1);
    }

private:
    // Owners of rows [Top, Bottom) as Y * Width + X, -1 for none.
    struct TWindow {
        int Top = 0;
        int Bottom = 0;
        int64_t Block = -1;
        std::vector<int64_t> Owners;
    };
    bool ownsItself(const TExportNode& n) const;
    bool takesSpan(const TExportNode& n) const;
    void computeWindow(TWindow& w, int top, int bottom) const;
    const TWindow& windowOf(int y) const;

    const TGridExportStructure& FGrid;
    TRule FRule;
    int FWidth;
    int FHeight;
    int FFixedRows;
    TWindow FFixed;
    mutable TWindow FBlock;
};

} // namespace kv
