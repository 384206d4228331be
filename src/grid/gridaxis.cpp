/*
 * Keeps the individual extents of one grid axis in a counted block and turns them into pixel
 * positions. SetCount goes through Modify, which checks its arguments before it touches the block.
 * On the layout side, Calculate walks the fixed cells and then the scrolled ones to fill in the
 * boundaries; CellAt, CellStart, MaxTopLeft and PageCells read those results, so Calculate has to
 * run first. GridRectDifference is independent of both and splits one cell rectangle around
 * another.
 */
#include "grid/gridaxis.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <algorithm>

namespace kv {

namespace {

// Pixel sums are 64-bit and clamped here: far beyond any screen, far below overflow.
constexpr int64_t kPixelLimit = int64_t{1} << 30;

int32_t clampPixel(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kPixelLimit, kPixelLimit));
}

[[noreturn]] void invalidOp(const MessageKey& key) {
    throw EInvalidGridOperation(GetMessageText(key));
}

} // namespace

void TGridExtents::SetCount(int64_t newCount, int32_t defaultExtent) {
    if (newCount < 0)
        invalidOp(kvGridTooManyDeleted);
    if (newCount >= Count())
        Modify(Count(), newCount - Count(), defaultExtent);
    else
        Modify(newCount, newCount - Count(), defaultExtent);
}

void TGridExtents::Modify(int64_t index, int64_t amount, int32_t defaultExtent) {
    if (amount == 0)
        return;
    const int64_t oldCount = Count();
    if (index < 0 || index > oldCount)
        invalidOp(kvGridIndexOutOfRange);
    // A negative amount deletes, so the sum may drop below zero; with 5 entries, index 3 and
    // amount -2 leave 3, while amount -3 at index 3 would reach past the end and is refused below.
    const int64_t newCount = oldCount + amount;
    if (newCount < 0)
        invalidOp(kvGridTooManyDeleted);
    if (amount < 0 && index - amount > oldCount)
        invalidOp(kvGridIndexOutOfRange);
    if (newCount > kMaxCount)
        invalidOp(kvGridTooLarge);
    if (newCount == 0) {
        Clear();
        return;
    }
    ++FVersion;
    // The count slot has to exist before the iterator is taken, since push_back may move the
    // storage and index 0 lives at element 1.
    if (FBlock.empty())
        FBlock.push_back(0);
    const auto at = FBlock.begin() + 1 + index;
    if (amount > 0)
        FBlock.insert(at, static_cast<size_t>(amount), defaultExtent);
    else
        FBlock.erase(at, at - amount);
    FBlock[0] = static_cast<int32_t>(newCount);
}

// Rotates just the stretch between the two positions: moving entry 1 to 3 in A B C D gives A C D
// B. Both indexes must be below Count(), as nothing is checked here.
void TGridExtents::Move(int32_t from, int32_t to) {
    if (from == to)
        return;
    ++FVersion;
    auto base = FBlock.begin() + 1;
    if (from < to)
        std::rotate(base + from, base + from + 1, base + to + 1);
    else
        std::rotate(base + to, base + from, base + from + 1);
}

int32_t TGridAxisInfo::Extent(int64_t index) const {
    const int32_t e = Extents ? Extents->Get(index, DefaultExtent) : DefaultExtent;
    return std::max(e, 0);
}

void TGridAxisInfo::Calculate() {
    const int64_t lw = std::max(LineWidth, 0);
    int64_t fixed = 0;
    for (int32_t i = 0; i < FixedCellCount && fixed <= GridExtent; ++i)
        fixed += Extent(i) + lw;
    FixedBoundary = clampPixel(fixed);

    int64_t boundary = fixed - ScrollOffset;
    int64_t fullVis = fixed;
    int32_t lastFull = FirstGridCell;
    int32_t fullCount = 0;
    bool cut = false;
    for (int32_t i = FirstGridCell; i < GridCellCount; ++i) {
        boundary += Extent(i) + lw;
        // The line after a cell may fall off screen and the cell still counts as whole. With
        // GridExtent 100 and line width 1, cells of 50 and 49 end at 101 and both fit; 50 and 50
        // end at 102, so the second is cut.
        if (boundary > GridExtent + lw) {
            boundary = GridExtent;
            cut = true;
            break;
        }
        lastFull = i;
        fullVis = boundary;
        ++fullCount;
    }
    if (!cut)
        boundary = std::min<int64_t>(std::max(boundary, fixed), GridExtent);
    GridBoundary = clampPixel(boundary);
    LastFullVisibleCell = lastFull;
    FullVisibleCount = fullCount;
    FullVisBoundary = clampPixel(std::min<int64_t>(fullVis, GridExtent + lw));
}

int32_t TGridAxisInfo::CellAt(int64_t pos) const {
    if (pos < 0)
        return -1;
    const int64_t lw = std::max(LineWidth, 0);
    if (pos < FixedBoundary) {
        int64_t line = 0;
        for (int32_t i = 0; i < std::min(FixedCellCount, GridCellCount); ++i) {
            line += Extent(i) + lw;
            if (pos < line)
                return i;
        }
        return -1;
    }
    // Starts left of FixedBoundary when ScrollOffset is set, so the part of the column hidden
    // behind the fixed cells is counted but cannot be hit.
    int64_t line = int64_t{FixedBoundary} - ScrollOffset;
    for (int32_t i = FirstGridCell; i < GridCellCount; ++i) {
        line += Extent(i) + lw;
        if (pos < line)
            return i;
    }
    return -1;
}

bool TGridAxisInfo::CellStart(int32_t index, int64_t& start) const {
    const int64_t lw = std::max(LineWidth, 0);
    if (index < 0 || index >= GridCellCount)
        return false;
    int64_t pos = 0;
    int32_t from = 0;
    if (index >= FixedCellCount) {
        if (index < FirstGridCell)
            return false;
        pos = int64_t{FixedBoundary} - ScrollOffset;
        from = FirstGridCell;
    }
    for (int32_t i = from; i < index; ++i) {
        pos += Extent(i) + lw;
        if (pos > GridExtent)
            return false;
    }
    if (pos > GridExtent)
        return false;
    start = pos;
    return true;
}

int32_t TGridAxisInfo::MaxTopLeft(int32_t last) const {
    const int64_t lw = std::max(LineWidth, 0);
    int32_t result = last;
    // Walks back from the last cell until the room is used up. With GridExtent 100, line width 1,
    // FixedBoundary 21 and extents of 30, the start goes 101, 70, 39, 8; 8 is below 21, so two
    // cells fit and last - 1 is returned.
    int64_t line = int64_t{GridExtent} + lw;
    for (int32_t i = last; i >= FixedCellCount; --i) {
        const int32_t e = Extent(i);
        if (e <= 0)
            continue;
        line -= e + lw;
        if (line < FixedBoundary) {
            if (result == last && Extent(last) <= 0)
                result = i;
            break;
        }
        result = i;
    }
    return std::max(result, FixedCellCount);
}

int32_t TGridAxisInfo::PageCells() const {
    return std::max(FullVisibleCount, 1);
}

std::vector<TGridRect> GridRectDifference(const TGridRect& a, const TGridRect& b) {
    std::vector<TGridRect> out;
    if (a.IsEmpty())
        return out;
    const int32_t l = std::max(a.Left, b.Left), r = std::min(a.Right, b.Right);
    const int32_t t = std::max(a.Top, b.Top), btm = std::min(a.Bottom, b.Bottom);
    if (b.IsEmpty() || l > r || t > btm) {
        out.push_back(a);
        return out;
    }
    // The strips above and below take the full width of a, the side strips just the shared rows,
    // so no cell is listed twice.
    if (a.Top < t)
        out.push_back({a.Left, a.Top, a.Right, t - 1});
    if (btm < a.Bottom)
        out.push_back({a.Left, btm + 1, a.Right, a.Bottom});
    if (a.Left < l)
        out.push_back({a.Left, t, l - 1, btm});
    if (r < a.Right)
        out.push_back({r + 1, t, a.Right, btm});
    return out;
}

} // namespace kv
