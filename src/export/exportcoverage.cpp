/*
 * Works out which node shows in a cell by filling a window of owner numbers, one window for the
 * fixed rows and one for the rows below. A lookup picks the window of its row, computing the lower
 * one when first needed or when the streamed block changes, and turns the stored number back into
 * a column and row. The grid is held by reference, so it must outlive this object.
 */
#include "export/exportcoverage.h"

#include <algorithm>

namespace kv {

TExportCoverage::TExportCoverage(const TGridExportStructure& grid, TRule rule)
    : FGrid(grid), FRule(rule), FWidth(std::max(0, grid.Width())),
      FHeight(std::max(0, grid.Height())), FFixedRows(std::clamp(grid.FixedRows(), 0, FHeight)) {
    computeWindow(FFixed, 0, FFixedRows);
}

bool TExportCoverage::ownsItself(const TExportNode& n) const {
    return FRule == TRule::EveryCell ? !n.Dummy : IsContentHead(n);
}

// A 1 by 1 cell is left out under EveryCell since it already owns itself, so spreading it would
// change nothing.
bool TExportCoverage::takesSpan(const TExportNode& n) const {
    return FRule == TRule::EveryCell ? !n.Dummy && (n.ColSpan > 1 || n.RowSpan > 1)
                                     : IsContentHead(n);
}

void TExportCoverage::computeWindow(TWindow& w, int top, int bottom) const {
    w.Top = top;
    w.Bottom = bottom;
    w.Owners.assign(static_cast<size_t>(std::max(0, bottom - top)) * static_cast<size_t>(FWidth),
                    -1);
    if (top >= bottom || FWidth == 0)
        return;
    auto index = [&](int x, int y) {
        return static_cast<size_t>(y - top) * static_cast<size_t>(FWidth) + static_cast<size_t>(x);
    };
    auto id = [&](int x, int y) { return int64_t(y) * FWidth + x; };
    // Spans of heads at (X, Y), clipped to the matrix and to the window.
    auto spread = [&](int x, int y, const TExportNode& n) {
        const int cs = std::clamp(n.ColSpan, 1, FWidth - x);
        const int rs = std::clamp(n.RowSpan, 1, FHeight - y);
        // Rows above the window are skipped: a head at row 2 with RowSpan 5 in a window of rows 4
        // to 9 fills rows 4 to 6.
        for (int yy = std::max(y, top); yy < std::min(y + rs, bottom); ++yy)
            for (int xx = x; xx < x + cs; ++xx) {
                int64_t& owner = w.Owners[index(xx, yy)];
                if (owner < 0)
                    owner = id(x, y);
            }
    };
    // Own cells are marked before spans are spread, because spread leaves an owned cell alone and
    // a later span must not take it.
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < FWidth; ++x)
            if (ownsItself(FGrid.GetItem(x, y)))
                w.Owners[index(x, y)] = id(x, y);
    // The heads above come first in reading order: the fixed rows' heads for the first rows
    // of a dense structure, the carried heads of a streamed block.
    if (top > 0) {
        if (FGrid.Streamed()) {
            for (const TCarriedHead& head : FGrid.CarriedHeads())
                if (takesSpan(head.Node))
                    spread(head.X, head.Y, head.Node);
        } else {
            for (int y = 0; y < top; ++y)
                for (int x = 0; x < FWidth; ++x) {
                    const TExportNode& n = FGrid.GetItem(x, y);
                    // A span counts here if it reaches past top: with top 2, a head at row 1 needs
                    // RowSpan 2 or more.
                    if (takesSpan(n) && y + std::clamp(n.RowSpan, 1, FHeight - y) > top)
                        spread(x, y, n);
                }
        }
    }
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < FWidth; ++x) {
            const TExportNode& n = FGrid.GetItem(x, y);
            if (takesSpan(n))
                spread(x, y, n);
        }
}

const TExportCoverage::TWindow& TExportCoverage::windowOf(int y) const {
    if (y < FFixedRows)
        return FFixed;
    if (!FGrid.Streamed()) {
        if (FBlock.Block < 0) {
            computeWindow(FBlock, FFixedRows, FHeight);
            FBlock.Block = 0;
        }
        return FBlock;
    }
    FGrid.LoadBlock(y);
    // The window is reused while the block number and the rows both still match.
    if (FBlock.Block != FGrid.BlocksMade() || y < FBlock.Top || y >= FBlock.Bottom) {
        computeWindow(FBlock, FGrid.BlockTop(), FGrid.BlockBottom());
        FBlock.Block = FGrid.BlocksMade();
    }
    return FBlock;
}

bool TExportCoverage::Owner(int x, int y, int& ownerX, int& ownerY) const {
    if (x < 0 || x >= FWidth || y < 0 || y >= FHeight)
        return false;
    const TWindow& w = windowOf(y);
    const int64_t owner = w.Owners[static_cast<size_t>(y - w.Top) * static_cast<size_t>(FWidth) +
                                   static_cast<size_t>(x)];
    if (owner < 0)
        return false;
    // Undoes Y * Width + X: in a width of 10, owner 23 is column 3 of row 2.
    ownerX = static_cast<int>(owner % FWidth);
    ownerY = static_cast<int>(owner / FWidth);
    return true;
}

const TExportNode* TExportCoverage::OwnerNode(int x, int y, int* ownerX, int* ownerY) const {
    int ox = 0;
    int oy = 0;
    if (!Owner(x, y, ox, oy))
        return nullptr;
    if (ownerX)
        *ownerX = ox;
    if (ownerY)
        *ownerY = oy;
    return &FGrid.GetItem(ox, oy);
}

} // namespace kv
