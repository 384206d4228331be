// Size, extents, position, scrolling and painting of the grid engine. Mouse, keyboard and the
// in-place editor are in gridinput.cpp.
#include "grid/gridengine.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "grid/inplaceedit.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <vector>

namespace kv {

namespace {

// Does not return, so the checks below can call it as a plain statement and rely on the code after
// it being skipped.
[[noreturn]] void invalidOp(const MessageKey& key) {
    throw EInvalidGridOperation(GetMessageText(key));
}

// Horizontal single-step of a grid that scrolls one wide column by pixels.
constexpr int kPixelScrollStep = 20;

} // namespace

TCustomInternalGrid::TCustomInternalGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    const QPalette pal = palette();
    FFixedColor = pal.color(QPalette::Button);
    FColor = pal.color(QPalette::Base);
    FDataColor = FColor;
    // Starting equal to FDataColor matters: SetDataColor carries the total colour along for as
    // long as the two are the same.
    FTotalValueColor = FDataColor;
    FDataFont = font();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setMouseTracking(true);
    // Every pixel is painted by Paint, so Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // The timer is configured and connected here but not started.
    FTimer.setInterval(60);
    connect(&FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    SetScrollBars(ssBoth);
    SetBorderStyle(bsSingle);
    SetOptions(kDefaultGridOptions);
    // Comes last because the scroll range is computed from the options, border and counts set up
    // before it.
    UpdateScrollRange();
}

TCustomInternalGrid::~TCustomInternalGrid() {
    // The editor goes first, while this object is still whole: its focus-out handling asks
    // the grid about the editing state. Nothing is committed on the way out.
    FEditorMode = false;
    delete FInplaceEdit;
    FInplaceEdit = nullptr;
}

// --- Axes ------------------------------------------------------------------------------------

TGridAxisInfo TCustomInternalGrid::HorzAxis() const {
    // The layout is built afresh on each call, so it reflects the fields at that moment; a copy
    // held across a change of counts, extents or FTopLeft describes the old layout. Extents points
    // into this grid, so even an old copy reads the current widths.
    TGridAxisInfo a;
    a.Extents = &FColWidths;
    a.DefaultExtent = FDefaultColWidth;
    a.LineWidth = FGridLineWidth;
    a.FixedCellCount = FFixedCols;
    a.FirstGridCell = FTopLeft.X;
    a.GridCellCount = FColCount;
    a.GridExtent = viewport()->width();
    a.ScrollOffset = FColOffset;
    a.Calculate();
    return a;
}

TGridAxisInfo TCustomInternalGrid::VertAxis() const {
    // ScrollOffset stays 0 here, since pixel scrolling exists just for a single scrolled column.
    TGridAxisInfo a;
    a.Extents = &FRowHeights;
    a.DefaultExtent = FDefaultRowHeight;
    a.LineWidth = FGridLineWidth;
    a.FixedCellCount = FFixedRows;
    a.FirstGridCell = FTopLeft.Y;
    a.GridCellCount = FRowCount;
    a.GridExtent = viewport()->height();
    a.Calculate();
    return a;
}

TGridCoord TCustomInternalGrid::MaxTopLeft() const {
    return {HorzAxis().MaxTopLeft(FColCount - 1), VertAxis().MaxTopLeft(FRowCount - 1)};
}

// Takes a half-open logical rectangle and mirrors it for right-to-left layouts: in a viewport 200
// wide, [10, 30) becomes [170, 190). An empty or inverted span gives an empty QRect.
QRect TCustomInternalGrid::PhysicalRect(int64_t left, int64_t top, int64_t right,
                                        int64_t bottom) const {
    if (RightToLeft()) {
        const int64_t w = viewport()->width();
        const int64_t l = w - right;
        right = w - left;
        left = l;
    }
    auto c = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30));
    };
    if (right <= left || bottom <= top)
        return {};
    // QRect corners are inclusive, hence the -1; the clamp keeps the 64-bit positions within int.
    return QRect(QPoint(c(left), c(top)), QPoint(c(right - 1), c(bottom - 1)));
}

int TCustomInternalGrid::LogicalX(int physicalX) const {
    // Pixels mirror around width - 1, unlike the edges in PhysicalRect: in a width of 200, pixel 0
    // maps to 199 and 199 back to 0.
    return RightToLeft() ? viewport()->width() - 1 - physicalX : physicalX;
}

TGridCoord TCustomInternalGrid::MouseCoord(int x, int y) const {
    // The two axes are looked up separately, so one coordinate can be -1 while the other names a
    // real cell.
    return {HorzAxis().CellAt(LogicalX(x)), VertAxis().CellAt(y)};
}

QRect TCustomInternalGrid::CellRect(int aCol, int aRow) const {
    // The result leaves out the grid lines and is empty for a cell that is scrolled away or has no
    // extent. A cell cut off by the edge keeps its full size, so the rectangle may reach past the
    // viewport.
    const TGridAxisInfo h = HorzAxis(), v = VertAxis();
    int64_t x = 0, y = 0;
    if (!h.CellStart(aCol, x) || !v.CellStart(aRow, y))
        return {};
    return PhysicalRect(x, y, x + h.Extent(aCol), y + v.Extent(aRow));
}

int TCustomInternalGrid::ColumnStart(int aCol) const {
    int64_t x = 0;
    // A column that is not on screen gets 1 << 30, a position far to the right of real pixels. The
    // value returned is logical, not mirrored.
    if (!HorzAxis().CellStart(aCol, x))
        return 1 << 30;
    return static_cast<int>(x);
}

int TCustomInternalGrid::GridWidth() const {
    return HorzAxis().GridBoundary;
}

int TCustomInternalGrid::GridHeight() const {
    return VertAxis().GridBoundary;
}

// --- Size ------------------------------------------------------------------------------------

void TCustomInternalGrid::SetRowCount(int value) {
    if (value != FRowCount)
        ChangeSize(FColCount, value);
}

void TCustomInternalGrid::SetColCount(int value) {
    if (value != FColCount)
        ChangeSize(value, FRowCount);
}

// Applies new counts in one step: resize the extents blocks, clamp the positions, then repaint as
// little as possible. Counts below 1 are raised to 1, so the grid keeps at least one cell. The old
// layout and selection are captured first because the repaint at the end compares against them.
void TCustomInternalGrid::ChangeSize(int newColCount, int newRowCount) {
    newColCount = std::max(newColCount, 1);
    newRowCount = std::max(newRowCount, 1);
    const TGridAxisInfo oldH = HorzAxis(), oldV = VertAxis();
    const TGridRect oldSel = Selection();
    const TGridCoord oldCurrent = FCurrent;
    const int oldCols = FColCount, oldRows = FRowCount;
    const int oldFixedCols = FFixedCols, oldFixedRows = FFixedRows;
    try {
        // Counts are limited like the extents blocks, whether or not a block exists yet, so
        // that setting one width later can never fail on the count.
        if (newColCount > TGridExtents::kMaxCount || newRowCount > TGridExtents::kMaxCount)
            invalidOp(kvGridTooLarge);
        FColCount = newColCount;
        FRowCount = newRowCount;
        // Keeps at least one scrolled column and row, which also keeps the lower bound of the
        // FTopLeft clamp below from exceeding its upper bound.
        FFixedCols = std::min(FFixedCols, FColCount - 1);
        FFixedRows = std::min(FFixedRows, FRowCount - 1);
        if (!FColWidths.IsEmpty())
            FColWidths.SetCount(FColCount, FDefaultColWidth);
        if (!FRowHeights.IsEmpty())
            FRowHeights.SetCount(FRowCount, FDefaultRowHeight);
    } catch (...) {
        // The counts go back first, as the block is compared with them. Widths are resized before
        // heights, so when the height step throws, the width block may already hold the new count.
        FColCount = oldCols;
        FRowCount = oldRows;
        FFixedCols = oldFixedCols;
        FFixedRows = oldFixedRows;
        if (!FColWidths.IsEmpty() && FColWidths.Count() != FColCount)
            FColWidths.SetCount(FColCount, FDefaultColWidth);
        throw;
    }
    // An editor on a cell that is about to vanish is closed before the current cell is clamped to
    // another place.
    if (FInplaceCol >= FColCount || FInplaceRow >= FRowCount)
        MyHideEditor(true);
    auto clampCoord = [this](TGridCoord& c, int minX, int minY) {
        c.X = std::clamp(c.X, minX, FColCount - 1);
        c.Y = std::clamp(c.Y, minY, FRowCount - 1);
    };
    clampCoord(FCurrent, 0, 0);
    clampCoord(FAnchor, 0, 0);
    clampCoord(FTopLeft, FFixedCols, FFixedRows);
    // The pixel offset has a meaning just while exactly one column scrolls; left over, it would
    // shift the columns in the layouts computed below.
    if (FColCount - FFixedCols != 1)
        FColOffset = 0;
    const TGridCoord maxTL = MaxTopLeft();
    FTopLeft.X = std::min(FTopLeft.X, maxTL.X);
    FTopLeft.Y = std::min(FTopLeft.Y, maxTL.Y);
    UpdateScrollRange();
    if (VirtualView || FFixedCols != oldFixedCols || FFixedRows != oldFixedRows) {
        InvalidateGrid();
    } else {
        // Only the cells between the old and the new end of the grid change.
        const TGridAxisInfo h = HorzAxis(), v = VertAxis();
        // Starting at the smaller boundary covers growing and shrinking alike: from 300 to 240 the
        // strip after 240 must be cleared, from 240 to 300 it must be drawn. Boundaries stop at
        // the viewport edge, so rows added beyond the screen cause no repaint here.
        if (h.GridBoundary != oldH.GridBoundary)
            viewport()->update(PhysicalRect(std::min(oldH.GridBoundary, h.GridBoundary), 0,
                                            viewport()->width(), viewport()->height()));
        if (v.GridBoundary != oldV.GridBoundary)
            viewport()->update(PhysicalRect(0, std::min(oldV.GridBoundary, v.GridBoundary),
                                            viewport()->width(), viewport()->height()));
        SelectionMoved(oldSel, oldCurrent);
    }
    UpdateEditorGeometry();
}

// Both checks come before the editor is closed, so a refused value changes nothing. The limit is
// FRowCount - 1, which leaves one row to scroll. A successful change also resets the position and
// selection through Initialize.
void TCustomInternalGrid::SetFixedRows(int value) {
    if (value == FFixedRows)
        return;
    if (value < 0)
        invalidOp(kvGridIndexOutOfRange);
    if (value >= FRowCount)
        invalidOp(kvGridFixedRowTooBig);
    MyHideEditor(false);
    FFixedRows = value;
    Initialize();
}

void TCustomInternalGrid::SetFixedCols(int value) {
    if (value == FFixedCols)
        return;
    if (value < 0)
        invalidOp(kvGridIndexOutOfRange);
    if (value >= FColCount)
        invalidOp(kvGridFixedColTooBig);
    MyHideEditor(false);
    FFixedCols = value;
    Initialize();
}

// Puts the view and the current cell on the first scrolled cell and shrinks the selection to it.
// The event comes last, when position and scroll bars agree, and is skipped if the top left did
// not move.
void TCustomInternalGrid::Initialize() {
    const TGridCoord oldTopLeft = FTopLeft;
    FTopLeft = {FFixedCols, FFixedRows};
    FCurrent = FTopLeft;
    FAnchor = FCurrent;
    FColOffset = 0;
    UpdateScrollRange();
    InvalidateGrid();
    if (!(oldTopLeft == FTopLeft))
        TopLeftChanged();
}

// --- Extents ---------------------------------------------------------------------------------

void TCustomInternalGrid::SetDefaultColWidth(int value) {
    // Dropping the block discards widths set for single columns, so the new default applies to the
    // whole axis.
    FColWidths.Clear();
    FDefaultColWidth = std::max(value, 0);
    ExtentsChanged();
}

void TCustomInternalGrid::SetDefaultRowHeight(int value) {
    FRowHeights.Clear();
    FDefaultRowHeight = std::max(value, 0);
    ExtentsChanged();
}

void TCustomInternalGrid::SetGridLineWidth(int value) {
    value = std::max(value, 0);
    if (value == FGridLineWidth)
        return;
    FGridLineWidth = value;
    ExtentsChanged();
}

void TCustomInternalGrid::SetColWidths(int index, int value) {
    if (index < 0 || index >= FColCount)
        invalidOp(kvGridIndexOutOfRange);
    value = std::max(value, 0);
    // Returning here for a width that already applies also avoids creating a block just to store
    // the default.
    if (GetColWidths(index) == value)
        return;
    // The block holds entries for the whole axis or does not exist, so the first individual width
    // fills it with defaults for the other columns.
    if (FColWidths.IsEmpty())
        FColWidths.SetCount(FColCount, FDefaultColWidth);
    FColWidths.Set(index, value);
    ExtentsChanged();
}

void TCustomInternalGrid::SetRowHeights(int index, int value) {
    if (index < 0 || index >= FRowCount)
        invalidOp(kvGridIndexOutOfRange);
    value = std::max(value, 0);
    if (GetRowHeights(index) == value)
        return;
    if (FRowHeights.IsEmpty())
        FRowHeights.SetCount(FRowCount, FDefaultRowHeight);
    FRowHeights.Set(index, value);
    ExtentsChanged();
}

// Sets a run of heights with a single layout update at the end, where calling SetRowHeights in a
// loop would refresh the layout for each changed row.
void TCustomInternalGrid::SetRowHeightsFrom(int first, const std::vector<int32_t>& heights) {
    if (heights.empty())
        return;
    // The 64-bit subtraction may go negative without wrapping. With 10 rows and 4 heights, first
    // may be at most 6; a list longer than the grid makes the limit negative and is refused for
    // whatever first is passed.
    if (first < 0 || first > FRowCount - static_cast<int64_t>(heights.size()))
        invalidOp(kvGridIndexOutOfRange);
    if (FRowHeights.IsEmpty())
        FRowHeights.SetCount(FRowCount, FDefaultRowHeight);
    for (size_t i = 0; i < heights.size(); ++i)
        FRowHeights.Set(first + static_cast<int32_t>(i), std::max(heights[i], 0));
    ExtentsChanged();
}

// Smaller cells let more of them fit and so lower the largest useful top left. If the view is past
// it, it is pulled back so that the last cells fill the room. The calls after that are still
// needed, because MoveTopLeft does nothing when the position is unchanged.
void TCustomInternalGrid::ExtentsChanged() {
    const TGridCoord maxTL = MaxTopLeft();
    if (FTopLeft.X > maxTL.X || FTopLeft.Y > maxTL.Y)
        MoveTopLeft(std::min(FTopLeft.X, maxTL.X), std::min(FTopLeft.Y, maxTL.Y));
    UpdateScrollRange();
    InvalidateGrid();
    UpdateEditorGeometry();
}

void TCustomInternalGrid::DeleteColumn(int aCol) {
    if (aCol < 0 || aCol >= FColCount)
        invalidOp(kvGridIndexOutOfRange);
    MyHideEditor(false);
    // The entry is taken out at its own index before ChangeSize runs. The block then already has
    // the new count, and ChangeSize does not cut another entry off the end.
    if (!FColWidths.IsEmpty())
        FColWidths.Modify(aCol, -1, FDefaultColWidth);
    // Positions after the deleted column step back to stay on the same content: current column 5
    // becomes 4 when 2 is deleted. If 5 itself is deleted, the index stays and names the next
    // column, or is clamped by ChangeSize when there is none.
    if (FCurrent.X > aCol)
        --FCurrent.X;
    if (FAnchor.X > aCol)
        --FAnchor.X;
    // Deleting a fixed column reduces the fixed count, so that the first scrolled column does not
    // become fixed in its place.
    if (aCol < FFixedCols && FColCount > 1)
        --FFixedCols;
    ChangeSize(FColCount - 1, FRowCount);
    // ChangeSize may repaint just the strip at the end of the grid, but the columns behind the
    // deleted one have shifted too.
    InvalidateGrid();
}

void TCustomInternalGrid::DeleteRow(int aRow) {
    if (aRow < 0 || aRow >= FRowCount)
        invalidOp(kvGridIndexOutOfRange);
    MyHideEditor(false);
    // As in DeleteColumn, the height is removed at its index before ChangeSize sees the count.
    // When the sole row is deleted, the block is freed and ChangeSize keeps one row, which then
    // has the default height.
    if (!FRowHeights.IsEmpty())
        FRowHeights.Modify(aRow, -1, FDefaultRowHeight);
    if (FCurrent.Y > aRow)
        --FCurrent.Y;
    if (FAnchor.Y > aRow)
        --FAnchor.Y;
    if (aRow < FFixedRows && FRowCount > 1)
        --FFixedRows;
    ChangeSize(FColCount, FRowCount - 1);
    InvalidateGrid();
}

namespace {

// Where an index ends up when the entry From moves to To.
int movedIndex(int index, int from, int to) {
    if (index == from)
        return to;
    // The entries between the two places close the gap. Moving 2 to 5 turns 3, 4, 5 into 2, 3, 4;
    // moving 5 to 2 turns 2, 3, 4 into 3, 4, 5. Indexes outside that stretch keep their value.
    if (from < to && index > from && index <= to)
        return index - 1;
    if (to < from && index >= to && index < from)
        return index + 1;
    return index;
}

} // namespace

// The current cell and the anchor follow their columns, so both can change even if neither was the
// one moved. FFixedCols stays as it is: a column moved across that border becomes fixed or
// scrolled by its new place.
void TCustomInternalGrid::MoveColumn(int fromIndex, int toIndex) {
    if (fromIndex < 0 || fromIndex >= FColCount || toIndex < 0 || toIndex >= FColCount)
        invalidOp(kvGridIndexOutOfRange);
    if (fromIndex == toIndex)
        return;
    MyHideEditor(false);
    if (!FColWidths.IsEmpty())
        FColWidths.Move(fromIndex, toIndex);
    FCurrent.X = movedIndex(FCurrent.X, fromIndex, toIndex);
    FAnchor.X = movedIndex(FAnchor.X, fromIndex, toIndex);
    // Called once widths and positions are in the new order, so code reacting to the move sees the
    // final indexes.
    ColumnMoved(fromIndex, toIndex);
    UpdateScrollRange();
    InvalidateGrid();
}

void TCustomInternalGrid::MoveRow(int fromIndex, int toIndex) {
    if (fromIndex < 0 || fromIndex >= FRowCount || toIndex < 0 || toIndex >= FRowCount)
        invalidOp(kvGridIndexOutOfRange);
    if (fromIndex == toIndex)
        return;
    MyHideEditor(false);
    // Heights move along with the rows; without a block they share the default and there is
    // nothing to reorder.
    if (!FRowHeights.IsEmpty())
        FRowHeights.Move(fromIndex, toIndex);
    FCurrent.Y = movedIndex(FCurrent.Y, fromIndex, toIndex);
    FAnchor.Y = movedIndex(FAnchor.Y, fromIndex, toIndex);
    RowMoved(fromIndex, toIndex);
    UpdateScrollRange();
    InvalidateGrid();
}

void TCustomInternalGrid::ColumnMoved(int, int) {}
void TCustomInternalGrid::RowMoved(int, int) {}

// --- Position and selection ------------------------------------------------------------------

TGridRect TCustomInternalGrid::Selection() const {
    // FAnchor and FCurrent are two opposite corners in no fixed order, hence the min and max. Both
    // ends are inclusive, so a single cell has Left equal to Right.
    return {std::min(FAnchor.X, FCurrent.X), std::min(FAnchor.Y, FCurrent.Y),
            std::max(FAnchor.X, FCurrent.X), std::max(FAnchor.Y, FCurrent.Y)};
}

// Accepts corners in either order. The bottom right one becomes the current cell and the top left
// one the anchor. Unlike MoveCurrent, this method calls neither SelectCell nor ClampInView.
void TCustomInternalGrid::SetSelection(const TGridRect& value) {
    TGridRect r{std::min(value.Left, value.Right), std::min(value.Top, value.Bottom),
                std::max(value.Left, value.Right), std::max(value.Top, value.Bottom)};
    if (r.Left < 0 || r.Top < 0 || r.Right >= FColCount || r.Bottom >= FRowCount)
        invalidOp(kvGridIndexOutOfRange);
    const TGridRect oldSel = Selection();
    const TGridCoord oldCurrent = FCurrent;
    FAnchor = {r.Left, r.Top};
    FCurrent = {r.Right, r.Bottom};
    SelectionMoved(oldSel, oldCurrent);
    UpdateEdit();
}

void TCustomInternalGrid::SetCol(int value) {
    FocusCell(value, FCurrent.Y, true);
}

void TCustomInternalGrid::SetRow(int value) {
    FocusCell(FCurrent.X, value, true);
}

void TCustomInternalGrid::SetLeftCol(int value) {
    // Stopping at MaxTopLeft keeps the view from scrolling on once the last column is fully shown.
    // The inner max guarantees an upper bound not below the lower one, which std::clamp requires.
    const int v = std::clamp(value, FFixedCols, std::max(MaxTopLeft().X, FFixedCols));
    MoveTopLeft(v, FTopLeft.Y);
}

void TCustomInternalGrid::SetTopRow(int value) {
    const int v = std::clamp(value, FFixedRows, std::max(MaxTopLeft().Y, FFixedRows));
    MoveTopLeft(FTopLeft.X, v);
}

void TCustomInternalGrid::FocusCell(int aCol, int aRow, bool moveAnchor) {
    MoveCurrent(aCol, aRow, moveAnchor, true);
    UpdateEdit();
    // SelectCell may have refused the move, so CellClick is called just when the requested cell
    // really is the current one.
    if (FCurrent.X == aCol && FCurrent.Y == aRow)
        CellClick(aCol, aRow);
}

// An index out of range raises, while a cell refused by SelectCell returns quietly with nothing
// changed; callers that need to know must compare FCurrent afterwards.
void TCustomInternalGrid::MoveCurrent(int aCol, int aRow, bool moveAnchor, bool show) {
    if (aCol < 0 || aCol >= FColCount || aRow < 0 || aRow >= FRowCount)
        invalidOp(kvGridIndexOutOfRange);
    if (!SelectCell(aCol, aRow))
        return;
    const TGridRect oldSel = Selection();
    const TGridCoord oldCurrent = FCurrent;
    FCurrent = {aCol, aRow};
    // An editor on another cell is closed here unless zgAlwaysShowEditor is on, in which case it
    // is left for UpdateEdit, which FocusCell calls next.
    if (FEditorMode && !(FOptions & zgAlwaysShowEditor) &&
        (FInplaceCol != aCol || FInplaceRow != aRow))
        MyHideEditor(false);
    // Without zgRangeSelect the anchor follows regardless of moveAnchor, so this move leaves a
    // selection of one cell.
    if (moveAnchor || !(FOptions & zgRangeSelect))
        FAnchor = FCurrent;
    // Scrolling comes before SelectionMoved, because the rectangles to repaint are worked out from
    // the top left in force at that time.
    if (show)
        ClampInView(FCurrent);
    SelectionMoved(oldSel, oldCurrent);
}

// Scrolls no further than needed. If rows 10 to 14 are fully shown and row 17 is wanted,
// MaxTopLeft(17) gives 13 for rows of equal height, and 17 becomes the last whole row. A row
// before the view becomes the top one. Fixed cells need no scrolling and are passed over.
void TCustomInternalGrid::ClampInView(TGridCoord coord) {
    const TGridAxisInfo h = HorzAxis(), v = VertAxis();
    TGridCoord tl = FTopLeft;
    // A single scrolled column moves by pixel offset, so its cell position is left alone.
    if (coord.X >= FFixedCols && FColCount - FFixedCols > 1) {
        if (coord.X < tl.X)
            tl.X = coord.X;
        else if (coord.X > h.LastFullVisibleCell)
            tl.X = std::max(h.MaxTopLeft(coord.X), tl.X);
    }
    if (coord.Y >= FFixedRows) {
        if (coord.Y < tl.Y)
            tl.Y = coord.Y;
        else if (coord.Y > v.LastFullVisibleCell)
            tl.Y = std::max(v.MaxTopLeft(coord.Y), tl.Y);
    }
    MoveTopLeft(tl.X, tl.Y);
}

// Does not check the range; the callers in this file clamp first. Layout, scroll bars and editor
// are brought up to date before the event, so a handler sees a consistent grid. Leaving early on
// an unchanged position spares a repaint and an event.
void TCustomInternalGrid::MoveTopLeft(int left, int top) {
    if (left == FTopLeft.X && top == FTopLeft.Y)
        return;
    FTopLeft = {left, top};
    UpdateScrollRange();
    InvalidateGrid();
    UpdateEditorGeometry();
    TopLeftChanged();
}

void TCustomInternalGrid::TopLeftChanged() {
    if (OnTopLeftChanged)
        OnTopLeftChanged(EventSender());
}

// Repaints the cells that entered or left the selection. Growing columns 1..3 to 1..4 over the
// same rows touches column 4 plus the old and new current cells. It reads the new state from the
// fields, so FCurrent and FAnchor must already be changed.
void TCustomInternalGrid::SelectionMoved(const TGridRect& oldSel, TGridCoord oldCurrent) {
    const TGridRect sel = Selection();
    for (const TGridRect& r : GridRectDifference(oldSel, sel))
        InvalidateGridRect(r);
    for (const TGridRect& r : GridRectDifference(sel, oldSel))
        InvalidateGridRect(r);
    // The focus moves with the current cell even inside an unchanged selection.
    if (!(oldCurrent == FCurrent)) {
        InvalidateCell(oldCurrent.X, oldCurrent.Y);
        InvalidateCell(FCurrent.X, FCurrent.Y);
    }
}

namespace {

// Pixel span [start, end) on screen of the cells a..b of an axis, lines included.
bool axisSpan(const TGridAxisInfo& ax, int a, int b, int64_t& start, int64_t& end) {
    const int64_t lw = std::max(ax.LineWidth, 0);
    bool any = false;
    auto add = [&](int from, int to) {
        int64_t s = 0;
        if (from > to || !ax.CellStart(from, s))
            return;
        int64_t e = s;
        // Stops at the edge of the viewport, so a range of a million rows costs no more steps than
        // the ones on screen.
        for (int i = from; i <= to && e <= ax.GridExtent; ++i)
            e += ax.Extent(i) + lw;
        start = any ? std::min(start, s) : s;
        end = any ? std::max(end, e) : e;
        any = true;
    };
    // A range can start in the fixed cells and continue in the scrolled ones. With one fixed cell
    // and FirstGridCell 10, the range 0..12 adds 0..0 and then 10..12, and both are joined into
    // one span.
    if (a < ax.FixedCellCount)
        add(a, std::min(b, ax.FixedCellCount - 1));
    // Cells scrolled away before FirstGridCell are left out; if b lies before it too, the range is
    // empty and add does nothing.
    add(std::max(a, ax.FirstGridCell), b);
    return any;
}

} // namespace

void TCustomInternalGrid::InvalidateGridRect(const TGridRect& r) {
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!axisSpan(HorzAxis(), r.Left, r.Right, x0, x1) ||
        !axisSpan(VertAxis(), r.Top, r.Bottom, y0, y1))
        return;
    viewport()->update(PhysicalRect(x0, y0, x1, y1));
}

void TCustomInternalGrid::InvalidateCell(int aCol, int aRow) {
    InvalidateGridRect({aCol, aRow, aCol, aRow});
}

void TCustomInternalGrid::InvalidateGrid() {
    viewport()->update();
}

// --- Scroll bars -----------------------------------------------------------------------------

void TCustomInternalGrid::UpdateScrollRange() {
    // Setting range and value can make Qt call scrollContentsBy, which would read bars that are
    // partly updated and move the grid. The flag makes it ignore those calls.
    FSyncingBars = true;
    const TGridAxisInfo h = HorzAxis(), v = VertAxis();
    QScrollBar* vb = verticalScrollBar();
    // The vertical bar counts rows, not pixels: its value is FTopLeft.Y itself, from the first
    // scrolled row to the largest useful top row.
    vb->setRange(FFixedRows, std::max(v.MaxTopLeft(FRowCount - 1), FFixedRows));
    vb->setSingleStep(1);
    vb->setPageStep(v.PageCells());
    vb->setValue(FTopLeft.Y);
    QScrollBar* hb = horizontalScrollBar();
    if (FColCount - FFixedCols == 1) {
        // One scrolled column: scroll it by pixels when it is wider than the room for it.
        const int width = h.Extent(FColCount - 1) + std::max(FGridLineWidth, 0);
        // For a column of 500 with a line of 1, a viewport of 300 and fixed columns up to 21, the
        // room is 279 and the range 501 - 279 = 222 pixels.
        const int room = std::max(viewport()->width() - h.FixedBoundary, 0);
        const int range = std::max(width - room, 0);
        // When the viewport grows or the column shrinks, the range drops and the offset is pulled
        // back with it, to 0 once the column fits.
        FColOffset = std::clamp(FColOffset, 0, range);
        hb->setRange(0, range);
        hb->setSingleStep(kPixelScrollStep);
        hb->setPageStep(std::max(room, 1));
        hb->setValue(FColOffset);
    } else {
        FColOffset = 0;
        hb->setRange(FFixedCols, std::max(h.MaxTopLeft(FColCount - 1), FFixedCols));
        hb->setSingleStep(1);
        hb->setPageStep(h.PageCells());
        hb->setValue(FTopLeft.X);
    }
    FSyncingBars = false;
}

// Ignores the deltas and reads the absolute bar values, which are the grid's own units of rows,
// columns or pixels. The content is repainted at its new place rather than shifted.
void TCustomInternalGrid::scrollContentsBy(int, int) {
    if (FSyncingBars)
        return;
    const int vValue = verticalScrollBar()->value();
    const int hValue = horizontalScrollBar()->value();
    if (FColCount - FFixedCols == 1) {
        // In pixel mode the bar holds an offset and FTopLeft.X does not change, so the updates
        // MoveTopLeft would make are done here. The vertical bar still counts rows and goes
        // through SetTopRow.
        if (hValue != FColOffset) {
            FColOffset = hValue;
            InvalidateGrid();
            UpdateEditorGeometry();
            TopLeftChanged();
        }
        SetTopRow(vValue);
    } else {
        MoveTopLeft(std::clamp(hValue, FFixedCols, FColCount - 1),
                    std::clamp(vValue, FFixedRows, FRowCount - 1));
    }
}

void TCustomInternalGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A larger viewport fits more cells, so the largest useful top left falls; the view is pulled
    // back to keep the end of the grid from leaving empty room.
    const TGridCoord maxTL = MaxTopLeft();
    if (FTopLeft.X > maxTL.X || FTopLeft.Y > maxTL.Y)
        MoveTopLeft(std::max(std::min(FTopLeft.X, maxTL.X), FFixedCols),
                    std::max(std::min(FTopLeft.Y, maxTL.Y), FFixedRows));
    // Page steps and ranges depend on the viewport size even when the top left stays where it is.
    UpdateScrollRange();
    if (VirtualView)
        InvalidateGrid();
    UpdateEditorGeometry();
}

// --- Appearance ------------------------------------------------------------------------------

void TCustomInternalGrid::SetOptions(TKorvaneGridOptions value) {
    // The old value is kept to open the editor just when zgAlwaysShowEditor is newly switched on.
    // FOptions is set first, so the editor methods called below see the new options. Without
    // zgEditing the editor is closed, whatever zgAlwaysShowEditor says.
    const TKorvaneGridOptions old = FOptions;
    FOptions = value;
    horizontalScrollBar()->setTracking(value & zgThumbTracking);
    verticalScrollBar()->setTracking(value & zgThumbTracking);
    if (!(value & zgEditing))
        MyHideEditor(false);
    else if ((value & zgAlwaysShowEditor) && !(old & zgAlwaysShowEditor))
        MyShowEditor();
    InvalidateGrid();
}

// Controls just the visibility of the bars. UpdateScrollRange keeps setting range and value on a
// hidden bar, and scrollContentsBy reads them as usual.
void TCustomInternalGrid::SetScrollBars(TScrollStyle value) {
    FScrollBars = value;
    const bool h = value == ssHorizontal || value == ssBoth;
    const bool v = value == ssVertical || value == ssBoth;
    setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TCustomInternalGrid::SetBorderStyle(TBorderStyle value) {
    FBorderStyle = value;
    setFrameShape(value == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
}

void TCustomInternalGrid::SetFixedColor(const QColor& value) {
    FFixedColor = value;
    InvalidateGrid();
}

void TCustomInternalGrid::SetColor(const QColor& value) {
    FColor = value;
    InvalidateGrid();
}

void TCustomInternalGrid::SetDataFont(const QFont& value) {
    FDataFont = value;
    InvalidateGrid();
}

void TCustomInternalGrid::SetDataColor(const QColor& value) {
    // Has to be compared before FDataColor is overwritten. While both colours are equal they
    // change together; once SetTotalValueColor has set a different one, it stays.
    if (FTotalValueColor == FDataColor)
        FTotalValueColor = value;
    FDataColor = value;
    InvalidateGrid();
}

void TCustomInternalGrid::SetTotalValueColor(const QColor& value) {
    FTotalValueColor = value;
    InvalidateGrid();
}

// Calls nest. While the count is above zero, Paint fills the area with the background colour and
// draws no cells.
void TCustomInternalGrid::BeginUpdate() {
    ++FUpdateCount;
}

void TCustomInternalGrid::EndUpdate() {
    // Just the outermost call repaints, and a call without a matching BeginUpdate leaves the count
    // at 0.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        InvalidateGrid();
}

void TCustomInternalGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // PhysicalRect mirrors according to the layout direction, so a change moves the cells and the
    // editor on screen though no logical position changed.
    if (event->type() == QEvent::LayoutDirectionChange) {
        InvalidateGrid();
        UpdateEditorGeometry();
    }
}

TInternalGridCellType TCustomInternalGrid::WhichCoord(TGridCoord) {
    return ctNone;
}

void TCustomInternalGrid::GetCellArgs(int aCol, int aRow, TEventArgs& args) {
    args.Clear();
    // Argument objects of another type are just cleared; the coordinates are filled in for
    // TGridCellCoordArgs, the type NewCellArgs creates, and for types derived from it.
    if (auto* coord = dynamic_cast<TGridCellCoordArgs*>(&args)) {
        coord->Col = aCol;
        coord->Row = aRow;
    }
}

std::unique_ptr<TEventArgs> TCustomInternalGrid::NewCellArgs() {
    return std::make_unique<TGridCellCoordArgs>();
}

// --- Painting --------------------------------------------------------------------------------

void TCustomInternalGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // FCanvas points to a local painter, so it is valid during Paint alone and must be reset on
    // both ways out, including an exception.
    FCanvas = &painter;
    try {
        Paint(painter, event->region());
    } catch (...) {
        FCanvas = nullptr;
        throw;
    }
    FCanvas = nullptr;
}

void TCustomInternalGrid::DrawCell(QPainter&, int, int, const QRect&, TGridDrawState) {}

void TCustomInternalGrid::Paint(QPainter& painter, const QRegion& clip) {
    const QRect bounds = clip.boundingRect();
    if (FUpdateCount > 0) {
        painter.fillRect(bounds, FColor);
        return;
    }
    const TGridAxisInfo h = HorzAxis(), v = VertAxis();
    // The cells cover everything up to the grid boundaries; only the rest needs the background.
    const int vw = viewport()->width(), vh = viewport()->height();
    // The strip after the last column takes the full height; the one below the last row ends at
    // h.GridBoundary, so the corner is not filled twice. If the cells reach the edge, the
    // rectangle is empty.
    painter.fillRect(PhysicalRect(h.GridBoundary, 0, std::max(vw, h.GridBoundary), vh), FColor);
    painter.fillRect(PhysicalRect(0, v.GridBoundary, h.GridBoundary, std::max(vh, v.GridBoundary)),
                     FColor);
    const int64_t lw = std::max(FGridLineWidth, 0);
    const TGridRect sel = Selection();
    // Focus in the in-place editor counts as focus of the grid, so the current cell keeps its
    // focused look while editing.
    const bool focused = hasFocus() || (FInplaceEdit && FInplaceEdit->hasFocus());
    const QPalette pal = palette();
    const QColor fixedLine = pal.color(QPalette::Dark);
    const QColor dataLine = pal.color(QPalette::Mid);
    const QColor highlight = pal.color(QPalette::Highlight);

    // Four bands: fixed/scrolled columns × fixed/scrolled rows, each clipped on its own so
    // that a partly scrolled cell never paints over the fixed cells.
    struct Band {
        int first, last;      // cell range
        int64_t start, limit; // first pixel, clip [from, limit)
        int64_t clipFrom;
    };
    // The scrolled columns may start before their clip: with a fixed boundary of 21 and an offset
    // of 50 they start at -29, and the clip from 21 hides the part under the fixed columns.
    const Band colBands[2] = {{0, h.FixedCellCount - 1, 0, h.FixedBoundary, 0},
                              {h.FirstGridCell, h.GridCellCount - 1,
                               int64_t{h.FixedBoundary} - h.ScrollOffset, h.GridBoundary,
                               h.FixedBoundary}};
    const Band rowBands[2] = {
        {0, v.FixedCellCount - 1, 0, v.FixedBoundary, 0},
        {v.FirstGridCell, v.GridCellCount - 1, v.FixedBoundary, v.GridBoundary, v.FixedBoundary}};
    struct Span {
        int index;
        int64_t pos, extent;
    };
    std::vector<Span> cols;
    for (const Band& rb : rowBands) {
        for (const Band& cb : colBands) {
            const QRect bandRect = PhysicalRect(cb.clipFrom, rb.clipFrom, cb.limit, rb.limit);
            // Without fixed rows or columns the fixed bands end at 0 and give an empty rectangle,
            // so they drop out here along with bands outside the area to repaint.
            if (bandRect.isEmpty() || !clip.intersects(bandRect))
                continue;
            // Three of the four bands count as fixed: the corner, the fixed rows and the fixed
            // columns. Selection and focus are drawn in the remaining one alone.
            const bool fixedBand = &rb == &rowBands[0] || &cb == &colBands[0];
            painter.save();
            painter.setClipRect(bandRect);
            cols.clear();
            int64_t xEndAll = cb.start;
            // Column positions are the same for each row of the band, so they are collected once.
            // The vector is shared between bands, hence the clear above.
            for (int c = cb.first; c <= cb.last && xEndAll < cb.limit; ++c) {
                const int64_t cw = h.Extent(c);
                cols.push_back({c, xEndAll, cw});
                xEndAll += cw + lw;
            }
            int64_t y = rb.start;
            for (int r = rb.first; r <= rb.last && y < rb.limit; ++r) {
                const int64_t rh = v.Extent(r);
                const int64_t yEnd = y + rh + lw;
                // Rows outside the area to repaint draw no cells but still advance y, on which the
                // rows after them depend. A row of height 0 draws no cells either, though its grid
                // line remains.
                if (rh > 0 && yEnd > bounds.top() && y <= bounds.bottom()) {
                    for (const Span& col : cols) {
                        const int c = col.index;
                        const QRect cell = PhysicalRect(col.pos, y, col.pos + col.extent, y + rh);
                        if (cell.isEmpty() || !clip.intersects(cell))
                            continue;
                        TGridDrawState state = fixedBand ? unsigned{gdFixed} : 0u;
                        if (!fixedBand && sel.Contains(c, r))
                            state |= gdSelected;
                        if (!fixedBand && focused && c == FCurrent.X && r == FCurrent.Y)
                            state |= gdFocused;
                        QColor brush = fixedBand ? FFixedColor : FColor;
                        // The focused cell keeps the normal colour and stands out from the
                        // highlighted selection. Without focus, gdFocused is not set and the
                        // current cell is highlighted like the rest.
                        if ((state & gdSelected) && !(state & gdFocused))
                            brush = highlight;
                        painter.fillRect(cell, brush);
                        // Leaves the cell's background colour in the painter, where DrawCell can
                        // pick it up.
                        painter.setBrush(brush);
                        DrawCell(painter, c, r, cell, state);
                        if (state & gdFocused) {
                            painter.save();
                            painter.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
                            painter.setBrush(Qt::NoBrush);
                            // A one-pixel outline drawn by drawRect is one pixel wider and higher
                            // than the rectangle, so the size is reduced to keep the frame inside
                            // the cell. The inner save and restore keep pen and brush from
                            // reaching the next cell.
                            painter.drawRect(cell.adjusted(0, 0, -1, -1));
                            painter.restore();
                        }
                    }
                }
                // The line under the row runs across the band in one piece.
                if (lw > 0)
                    painter.fillRect(PhysicalRect(cb.start, y + rh, xEndAll, yEnd),
                                     fixedBand ? fixedLine : dataLine);
                y = yEnd;
            }
            // Drawn after the rows, because y now marks the end of the last row walked and the
            // vertical lines stop there.
            if (lw > 0)
                for (const Span& col : cols)
                    painter.fillRect(
                        PhysicalRect(col.pos + col.extent, rb.start, col.pos + col.extent + lw, y),
                        fixedBand ? fixedLine : dataLine);
            painter.restore();
        }
    }

    if (FMarkerKind != 0) {
        // The marker inverts what lies under it, so it shows on any cell colour.
        painter.save();
        painter.setClipping(false);
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        // Kind 1 is a dotted vertical line one pixel wide, kind 2 a vertical bar and the remaining
        // kind a horizontal one. The bars are five pixels thick: position 100 covers 98 to 102.
        // Positions are logical and pass through PhysicalRect like the cells.
        if (FMarkerKind == 1) {
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            const QRect line = PhysicalRect(FMarkerPos, 0, FMarkerPos + 1, v.GridBoundary);
            painter.drawLine(line.topLeft(), line.bottomLeft());
        } else if (FMarkerKind == 2) {
            painter.fillRect(PhysicalRect(FMarkerPos - 2, 0, FMarkerPos + 3, v.GridBoundary),
                             QBrush(Qt::black, Qt::Dense4Pattern));
        } else {
            painter.fillRect(PhysicalRect(0, FMarkerPos - 2, h.GridBoundary, FMarkerPos + 3),
                             QBrush(Qt::black, Qt::Dense4Pattern));
        }
        painter.restore();
    }
}

void TCustomInternalGrid::SetMarker(int kind, int pos) {
    // These rectangles must cover what Paint draws for the same kind, or remains of the marker
    // would stay behind. They run across the whole viewport, while Paint stops at the grid
    // boundary.
    auto markerRect = [this](int k, int p) {
        if (k == 1)
            return PhysicalRect(p, 0, p + 1, viewport()->height());
        if (k == 2)
            return PhysicalRect(p - 2, 0, p + 3, viewport()->height());
        if (k == 3)
            return PhysicalRect(0, p - 2, viewport()->width(), p + 3);
        return QRect();
    };
    if (kind == FMarkerKind && pos == FMarkerPos)
        return;
    // The old place is repainted as well as the new one, since the marker disappears just by
    // drawing the cells under it again. Kind 0 gives an empty rectangle, so showing the first
    // marker or removing it updates one place.
    viewport()->update(markerRect(FMarkerKind, FMarkerPos));
    FMarkerKind = kind;
    FMarkerPos = pos;
    viewport()->update(markerRect(kind, pos));
}

} // namespace kv
