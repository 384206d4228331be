#pragma once
// Small value types shared by the grid engine and the grids built on it.

#include "foundation/enumerations.h"

#include <cstdint>

namespace kv {

// Options of a grid; a set of these flags.
enum TKorvaneGridOption : unsigned {
    zgRangeSelect = 1u << 0,      // shift-click and drag extend the selection
    zgColSizing = 1u << 1,        // columns can be resized with the mouse
    zgThumbTracking = 1u << 2,    // the grid scrolls while a scroll thumb is dragged
    zgRowMoving = 1u << 3,        // rows can be dragged by their fixed header
    zgColMoving = 1u << 4,        // columns can be dragged by their fixed header
    zgAlwaysShowEditor = 1u << 5, // the in-place editor stays open
    zgEditing = 1u << 6,          // cells can be edited
};
using TKorvaneGridOptions = unsigned;
inline constexpr TKorvaneGridOptions kDefaultGridOptions =
    zgRangeSelect | zgColSizing | zgThumbTracking;

// Mouse mode of a grid. There is no row sizing option, so gsRowSizing is never entered.
enum TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };

// Drawing state of one cell; a set of these flags.
enum TGridDrawStateFlag : unsigned {
    gdSelected = 1u << 0, // inside the selection
    gdFocused = 1u << 1,  // the current cell of a focused grid
    gdFixed = 1u << 2,    // a fixed (non-scrolling) cell
};
using TGridDrawState = unsigned;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TBorderStyle { bsNone, bsSingle };

// A cell: X is the column, Y the row.
struct TGridCoord {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// A block of cells, all bounds inclusive.
struct TGridRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TGridRect&, const TGridRect&) = default;
    bool Contains(int col, int row) const {
        return col >= Left && col <= Right && row >= Top && row <= Bottom;
    }
    bool IsEmpty() const { return Left > Right || Top > Bottom; }
};

// Cell classification of the pivot cell grid, numbered as its event arguments expect.
enum TInternalGridCellType {
    ctNone,
    ctData,
    ctRowCaption,
    ctColCaption,
    ctRowLabel,
    ctColLabel,
    ctColSumLabel,
    ctColFuncLabel,
    ctColSubFuncLabel
};

// Arguments of the engine's cell events when a descendant supplies none richer: the raw cell.
class TGridCellCoordArgs : public TEventArgs {
public:
    int Col = -1;
    int Row = -1;
    void Clear() override {
        Col = -1;
        Row = -1;
    }
    void Assign(const TEventArgs& source) override {
        if (auto* s = dynamic_cast<const TGridCellCoordArgs*>(&source)) {
            Col = s->Col;
            Row = s->Row;
        }
    }
};

} // namespace kv
