#pragma once
// Geometry of one grid axis: the per-cell extents and the walk that turns them into pixels.
// Nothing here knows about widgets; the grid builds one TGridAxisInfo per axis for every paint,
// hit test and scroll, and each of its walks touches only the cells on screen.

#include "grid/gridtypes.h"

#include <cstdint>
#include <vector>

namespace kv {

// Individual extents (column widths or row heights) of one axis.
// block: count i32 | extent[1..count] i32 — absent (empty) while every cell has the default.
class TGridExtents {
public:
    // Largest number of entries a block may hold.
    static constexpr int32_t kMaxCount = 0x7FFFFFD;

    bool IsEmpty() const { return FBlock.empty(); }
    int32_t Count() const { return FBlock.empty() ? 0 : FBlock[0]; }
    // Extent of Index; Default for an index outside the block.
    int32_t Get(int64_t index, int32_t defaultExtent) const {
        return index >= 0 && index < Count() ? FBlock[static_cast<size_t>(index) + 1]
                                             : defaultExtent;
    }
    // Requires 0 <= Index < Count().
    void Set(int32_t index, int32_t value) {
        FBlock[static_cast<size_t>(index) + 1] = value;
        ++FVersion;
    }
    // Makes the block hold NewCount entries: new entries get Default, shrinking drops entries
    // from the end, 0 frees the block. Raises EInvalidGridOperation (kvGridTooManyDeleted for a
    // negative count, kvGridTooLarge above kMaxCount); the block is unchanged then.
    void SetCount(int64_t newCount, int32_t defaultExtent);
    // Inserts Amount entries of Default at Index (Amount < 0 deletes -Amount entries there).
    // Raises kvGridIndexOutOfRange for an Index outside 0..Count() or a deletion past the end,
    // and the errors of SetCount.
    void Modify(int64_t index, int64_t amount, int32_t defaultExtent);
    // Moves the entry From to position To, shifting those between (both below Count()).
    void Move(int32_t from, int32_t to);
    void Clear() {
        std::vector<int32_t>().swap(FBlock);
        ++FVersion;
    }
    // Changes with every change of the block, so that sums over it can be cached.
    uint64_t Version() const { return FVersion; }
    // The raw block (element 0 the count), empty when absent.
    const std::vector<int32_t>& Block() const { return FBlock; }

private:
    std::vector<int32_t> FBlock;
    uint64_t FVersion = 0;
};

// Pixels of one axis as laid out on screen. Every cell is followed by its grid line: a cell of
// extent e at position p covers [p, p + e) and its line [p + e, p + e + LineWidth). Positions
// are logical (left to right); a right-to-left grid mirrors them when it paints and hit-tests.
struct TGridAxisInfo {
    const TGridExtents* Extents = nullptr;
    int32_t DefaultExtent = 0;
    int32_t LineWidth = 0;
    int32_t FixedCellCount = 0;
    int32_t FirstGridCell = 0; // first scrolled cell on screen (TopLeft on this axis)
    int32_t GridCellCount = 0;
    int32_t GridExtent = 0;   // client extent
    int32_t ScrollOffset = 0; // pixels the scrolled cells are shifted back (single scrolled column)

    // Filled by Calculate.
    int32_t FixedBoundary = 0;       // pixel after the last fixed cell's line
    int32_t GridBoundary = 0;        // pixel after the last cell drawn, at most GridExtent
    int32_t LastFullVisibleCell = 0; // last scrolled cell shown whole (FirstGridCell at least)
    int32_t FullVisBoundary = 0;     // pixel after that cell's line
    int32_t FullVisibleCount = 0;    // scrolled cells shown whole

    // Extent of a cell, never negative.
    int32_t Extent(int64_t index) const;
    void Calculate();
    // Cell under a pixel: before FixedBoundary the fixed cells from 0, else the scrolled cells
    // from FirstGridCell; -1 for a pixel before 0 or beyond the last cell.
    int32_t CellAt(int64_t pos) const;
    // Start pixel of a cell on screen; false when it is scrolled away or beyond GridExtent.
    bool CellStart(int32_t index, int64_t& start) const;
    // Smallest first scrolled cell that still shows every cell up to Last; cells of extent 0
    // are skipped. The largest useful TopLeft is MaxTopLeft(GridCellCount - 1).
    int32_t MaxTopLeft(int32_t last) const;
    // Number of scrolled cells shown whole, at least 1.
    int32_t PageCells() const;
};

// Cell rectangles that cover A without B (at most four).
std::vector<TGridRect> GridRectDifference(const TGridRect& a, const TGridRect& b);

} // namespace kv
