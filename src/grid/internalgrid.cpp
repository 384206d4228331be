// Binding, layout, change handling, cells and their nodes, column widths and in-place editing
// of the pivot cell grid. Painting is in internalgridpaint.cpp; mouse, hover, hints, menus and
// the comment editor in internalgridmouse.cpp.
#include "grid/internalgrid.h"

#include "engine/editablefields.h"
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "foundation/format.h"
#include "grid/attributeshint.h"
#include "grid/cellgridlogic.h"
#include "grid/quickmenu.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace kv {

namespace {

// Event numbers are handed out by Qt at start-up, so neither can clash with another event type
// registered in the process.
const QEvent::Type kGridChangedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kRelayoutEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries only the kind and flag bits. By delivery the trees may have changed again, so the
// handler reads the state of the TGridInfo at that moment.
class TGridChangedEvent : public QEvent {
public:
    explicit TGridChangedEvent(uint32_t eventAndFlags)
        : QEvent(kGridChangedEvent), EventAndFlags(eventAndFlags) {}
    uint32_t EventAndFlags;
};

// Lets WrapText measure with real font metrics through the ITextMeasurer interface, so the
// wrapping code itself needs no font.
class TFontMeasurer : public ITextMeasurer {
public:
    explicit TFontMeasurer(const QFont& font) : FMetrics(font) {}
    int TextWidth(const QString& text) const override { return FMetrics.horizontalAdvance(text); }

private:
    QFontMetrics FMetrics;
};

// Compares the eight counts and offsets that place cells. LayoutCurrent uses it to tell whether
// FLayout still matches the view.
bool sameLayout(const TGridLayout& a, const TGridLayout& b) {
    return a.ColCount == b.ColCount && a.RowCount == b.RowCount && a.DimsCol == b.DimsCol &&
           a.DimsRow == b.DimsRow && a.OffsetCol == b.OffsetCol && a.OffsetRow == b.OffsetRow &&
           a.FixedCols == b.FixedCols && a.FixedRows == b.FixedRows;
}

bool contains(const TCellRect& r, int col, int row) {
    return col >= r.Left && col <= r.Right && row >= r.Top && row <= r.Bottom;
}

} // namespace

// Bounds are half-open: left 10 and right 14 give a rectangle 4 pixels wide, covering 10 to 13. An
// empty or reversed range gives a rectangle of size 0 at its clamped corner.
QRect TInternalGrid::PixelRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    auto c = [](int64_t v) {
        // Cells far off screen can have 64-bit positions that do not fit an int, so they are
        // limited to plus or minus 2^30 before narrowing.
        return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
    };
    if (right <= left || bottom <= top)
        return QRect(QPoint(c(left), c(top)), QSize(0, 0));
    // The two-point QRect constructor takes an inclusive bottom-right corner, hence the - 1 on
    // both exclusive bounds.
    return QRect(QPoint(c(left), c(top)), QPoint(c(right) - 1, c(bottom) - 1));
}

// Several requests before the event loop runs collapse into one event; event() clears the flag on
// delivery. Nothing is posted while grid changes are queued.
void TInternalGrid::RequestRelayout() {
    if (FRelayoutPosted || FPendingChanges > 0)
        return;
    FRelayoutPosted = true;
    QCoreApplication::postEvent(this, new QEvent(kRelayoutEvent));
}

// ---- Pixel axes ----

int64_t TInternalGrid::TPixelAxis::Extent(int64_t index) const {
    // Negative sizes count as 0 here, as they do in refreshSums. The two must agree, or End would
    // drift away from the Start of the next cell.
    return std::max<int64_t>(Ext ? Ext->Get(index, static_cast<int32_t>(Default)) : Default, 0);
}

int64_t TInternalGrid::TPixelAxis::Prefix(int64_t n) const {
    if (n <= 0)
        return 0;
    const int64_t step = std::max<int64_t>(Default, 0) + Line;
    if (!Sums || Sums->Sums.empty())
        return n * step;
    const int64_t stored = static_cast<int64_t>(Sums->Sums.size()) - 1;
    if (n <= stored)
        return Sums->Sums[static_cast<size_t>(n)];
    return Sums->Sums[static_cast<size_t>(stored)] + (n - stored) * step;
}

// Fixed cells ignore scrolling. With a uniform step of 65, Fixed 2, First 10 and Scroll 5, cell 12
// starts at 130 - 5 + 780 - 650 = 255. A cell before First gets a smaller position than First,
// which may lie under the fixed cells or be negative.
int64_t TInternalGrid::TPixelAxis::Start(int64_t index) const {
    if (index < Fixed)
        return Prefix(index);
    return Prefix(Fixed) - Scroll + Prefix(index) - Prefix(First);
}

namespace {

// Refreshes Sums for the block when it changed since it was summed.
template <class Sums>
void refreshSums(Sums& sums, const TGridExtents& ext, int32_t def, int32_t line) {
    // The block's version, the default size and the line width together form the cache key, since
    // each of them changes the sums.
    if (sums.Version == ext.Version() && sums.Default == def && sums.Line == line)
        return;
    sums.Version = ext.Version();
    sums.Default = def;
    sums.Line = line;
    // An empty block leaves Sums empty, which Prefix reads as "all cells have the default size".
    // The key is already stored, so the next call returns early.
    sums.Sums.clear();
    if (ext.IsEmpty())
        return;
    // One entry more than the cells, so that Sums[n] is the position after n cells. Widths 100 and
    // 50 with a line of 1 give {0, 101, 152}.
    sums.Sums.resize(static_cast<size_t>(ext.Count()) + 1);
    int64_t total = 0;
    sums.Sums[0] = 0;
    for (int32_t i = 0; i < ext.Count(); ++i) {
        total += std::max(ext.Get(i, def), 0) + line;
        sums.Sums[static_cast<size_t>(i) + 1] = total;
    }
}

} // namespace

// The result points at the width block and at the shared FColSums, so it is meant for immediate
// use: take a new axis after widths, line width or scroll position change.
TInternalGrid::TPixelAxis TInternalGrid::ColAxis() const {
    const TGridAxisInfo h = HorzAxis();
    refreshSums(FColSums, ColWidthsBlock(), DefaultColWidth(), std::max(GridLineWidth(), 0));
    TPixelAxis a;
    a.Ext = &ColWidthsBlock();
    a.Sums = &FColSums;
    a.Default = DefaultColWidth();
    a.Line = std::max(GridLineWidth(), 0);
    a.Fixed = FixedCols();
    a.First = LeftCol();
    a.Scroll = h.ScrollOffset;
    return a;
}

// Scroll keeps its 0 here, unlike in ColAxis: the first scrolled row starts exactly at the fixed
// boundary.
TInternalGrid::TPixelAxis TInternalGrid::RowAxis() const {
    refreshSums(FRowSums, RowHeightsBlock(), DefaultRowHeight(), std::max(GridLineWidth(), 0));
    TPixelAxis a;
    a.Ext = &RowHeightsBlock();
    a.Sums = &FRowSums;
    a.Default = DefaultRowHeight();
    a.Line = std::max(GridLineWidth(), 0);
    a.Fixed = FixedRows();
    a.First = TopRow();
    return a;
}

// ---- Construction ----

TInternalGrid::TInternalGrid(QWidget* owner, TGridInfo& gridInfo)
    : TCustomInternalGrid(owner), FOwner(owner), FGridInfo(&gridInfo), FCube(gridInfo.Cube()),
      FIndicators(TGlyphList::Indicators()), FExtraIndicators(TGlyphList::ExtraIndicators()) {
    const QPalette pal = palette();
    SetColor(pal.color(QPalette::Button));
    FCaptionColor = pal.color(QPalette::Button);
    FLabelColor = FCaptionColor;
    FLabelSumColor = FCaptionColor;
    FGridLineColor = FCaptionColor;
    FCaptionFont = font();
    FCaptionFont.setBold(true);
    FLabelFont = font();
    // Only the interval is set here; constructing the grid does not start the timer.
    FTimer.setInterval(200);
    connect(&FTimer, &QTimer::timeout, this, [this] { HoverTimerTick(); });
    FAttributesForm = new TAttributesHintWindow(this);
    FMenu = new TQuickMenu(this);
    connect(FMenu, &TQuickMenu::ItemChosen, this, [this](int code) { RunMenuAction(code); });
    // Both callbacks capture this, which is why the destructor has to empty them.
    FGridInfo->OnSaveColumnWidths = [this](const TGridInfo&, std::vector<int32_t>& widths) {
        widths = SerializeColumnWidths();
    };
    FGridInfo->OnRestoreColumnWidths = [this](TGridInfo&, const std::vector<int32_t>& widths) {
        RestoreColumnWidths(widths, true);
    };
    // Linked last, when the members GridInfoChanged touches and the callbacks are in place.
    FGridInfo->AddLinkedControl(this);
}

// The TGridInfo outlives the grid, so its listener entry and both callbacks must go here;
// otherwise it would call into a destroyed object.
TInternalGrid::~TInternalGrid() {
    FTimer.stop();
    FGridInfo->RemoveLinkedControl(this);
    FGridInfo->OnSaveColumnWidths = nullptr;
    FGridInfo->OnRestoreColumnWidths = nullptr;
}

QObject* TInternalGrid::EventSender() {
    return FOwner ? static_cast<QObject*>(FOwner) : this;
}

std::unique_ptr<TEventArgs> TInternalGrid::NewCellArgs() {
    return std::make_unique<TClickEventArgs>();
}

// Works at once instead of through the event queue. ApplyGridLayout evaluates CubeActive again, so
// a null cube or one other than the TGridInfo's leads to the inactive layout.
void TInternalGrid::SetKorvane(TCustomKorvane* cube) {
    FCube = cube;
    ApplyGridLayout();
    InvalidateGrid();
}

// ---- Appearance ----

void TInternalGrid::SetCaptionFont(const QFont& value) {
    FCaptionFont = value;
    InvalidateGrid();
}
void TInternalGrid::SetCaptionColor(const QColor& value) {
    FCaptionColor = value;
    InvalidateGrid();
}
void TInternalGrid::SetLabelFont(const QFont& value) {
    FLabelFont = value;
    InvalidateGrid();
}
void TInternalGrid::SetLabelColor(const QColor& value) {
    FLabelColor = value;
    InvalidateGrid();
}
void TInternalGrid::SetLabelSumColor(const QColor& value) {
    FLabelSumColor = value;
    InvalidateGrid();
}
void TInternalGrid::SetGridLineColor(const QColor& value) {
    FGridLineColor = value;
    InvalidateGrid();
}
void TInternalGrid::SetColorSchema(TkvcColorSchema value) {
    FColorSchema = value;
    InvalidateGrid();
}
void TInternalGrid::SetShowColorHint(bool value) {
    FShowColorHint = value;
    InvalidateGrid();
}
void TInternalGrid::SetFormatNulls(bool value) {
    FFormatNulls = value;
    InvalidateGrid();
}
void TInternalGrid::SetVisualStyle(TkvVisualStyle value) {
    FVisualStyle = value;
    InvalidateGrid();
}
void TInternalGrid::SetShowIcons(bool value) {
    FShowIcons = value;
    InvalidateGrid();
}
void TInternalGrid::SetDefaultDrawing(bool value) {
    FDefaultDrawing = value;
    InvalidateGrid();
}

// ---- Layout and change handling ----

bool TInternalGrid::CubeActive() const {
    // The cube must be set and be the very one the TGridInfo uses. A null FCube therefore never
    // counts as active, even if the TGridInfo has no cube either.
    return FGridInfo->Active() && FCube && FCube == FGridInfo->Cube();
}

bool TInternalGrid::LayoutCurrent() const {
    // Without its cube the grid shows the inactive layout whatever the view holds.
    const bool active = CubeActive();
    // The node lookups below return nullptr while this is false, so a cell of the old layout is
    // never matched against nodes of a new one. The view's layout is dereferenced only when
    // active.
    return FPendingChanges == 0 && FActiveGrid == active &&
           sameLayout(FLayout, active ? *FGridInfo->GridLayout() : TGridLayout{});
}

void TInternalGrid::GridInfoChanged(TGridInfo& sender, uint32_t eventAndFlags) {
    if (&sender != FGridInfo)
        return;
    // The trees may have been rebuilt: the coloured cells are gone with them.
    FHeatSource = nullptr;
    FHeatCells.clear();
    // Raised before the event is posted, so LayoutCurrent turns false at once and stays so until
    // event() has taken each queued change off the count.
    ++FPendingChanges;
    QCoreApplication::postEvent(this, new TGridChangedEvent(eventAndFlags));
}

bool TInternalGrid::event(QEvent* e) {
    if (e->type() == kGridChangedEvent) {
        // Lowered before GridChanged runs, because ApplyPendingWidths, called from there, waits
        // for a count of 0. The lower bound keeps the count from going negative.
        FPendingChanges = std::max(0, FPendingChanges - 1);
        GridChanged(static_cast<TGridChangedEvent*>(e)->EventAndFlags);
        return true;
    }
    if (e->type() == kRelayoutEvent) {
        FRelayoutPosted = false;
        // The request may be outdated by now: with changes still queued, or a layout that has
        // become current meanwhile, there is nothing to do.
        if (FPendingChanges == 0 && !LayoutCurrent()) {
            ApplyGridLayout();
            InvalidateGrid();
        }
        return true;
    }
    return TCustomInternalGrid::event(e);
}

// Runs between BeginUpdate and EndUpdate in three steps: react to the kind, restore the scroll
// position and current cell if asked, then follow a drill. The order matters, as the later steps
// use the new fixed counts.
void TInternalGrid::GridChanged(uint32_t eventAndFlags) {
    const uint32_t kind = eventAndFlags & kGridEventKindMask;
    BeginUpdate();
    // Ends the update on every way out of the method, an exception included.
    struct TEnd {
        TInternalGrid* Grid;
        ~TEnd() { Grid->EndUpdate(); }
    } end{this};
    // Taken before the switch, since ApplyGridLayout can change the fixed counts, the scroll
    // position and the current cell.
    const int oldFixedCols = FixedCols();
    const int oldFixedRows = FixedRows();
    const TGridCoord oldTopLeft{LeftCol(), TopRow()};
    const TGridCoord oldCurrent{Col(), Row()};
    switch (kind) {
    case geToggleDimValue:
        ApplyGridLayout();
        FitFixedColumns();
        break;
    // These kinds only repaint; counts and sizes stay as they were applied.
    case geRowsSort:
    case geColsSort:
    case geCellCommentChanged:
        InvalidateGrid();
        break;
    case geKorvaneChanged:
    case geInitPivotState:
        break;
    default:
        ApplyGridLayout();
        break;
    }
    if (eventAndFlags & kGridEventKeepScroll) {
        // Keeps the distance from the first data row rather than the raw row: with top row 13 and
        // fixed rows growing from 3 to 4, the new top row is 14, still 10 rows into the data.
        // Columns work the same way.
        SetTopRow(oldTopLeft.Y - oldFixedRows + FixedRows());
        SetLeftCol(oldTopLeft.X - oldFixedCols + FixedCols());
        const int col =
            std::clamp(oldCurrent.X - oldFixedCols + FixedCols(), FixedCols(), ColCount() - 1);
        const int row =
            std::clamp(oldCurrent.Y - oldFixedRows + FixedRows(), FixedRows(), RowCount() - 1);
        if (col >= 0 && row >= 0 && !(TGridCoord{col, row} == TGridCoord{Col(), Row()}))
            MoveCurrent(col, row, true, false);
    }
    // FFollowRow and FFollowCol count from the first data cell. With FFollowRow 5 and 3 fixed rows
    // the target is raw row 8, taken only if the grid has more than 8 rows; -1 keeps the present
    // row.
    if (FFollowDrill && ((eventAndFlags & kGridEventFollowDrill) || kind == geToggleDimValue)) {
        int col = Col();
        int row = Row();
        if (FFollowCol >= 0 && FFollowCol + FixedCols() < ColCount())
            col = FFollowCol + FixedCols();
        if (FFollowRow >= 0 && FFollowRow + FixedRows() < RowCount())
            row = FFollowRow + FixedRows();
        // Used up before the move, so a later change does not pull the current cell back to this
        // member.
        FFollowDrill = false;
        FFollowRow = FFollowCol = -1;
        if (!(TGridCoord{col, row} == TGridCoord{Col(), Row()}))
            MoveCurrent(col, row, true, true);
    }
}

// Brings the engine's counts in line with the view. FLayout is replaced first, and the conversions
// between raw and data coordinates read it, so they follow the new layout from here on.
void TInternalGrid::ApplyGridLayout() {
    const bool active = CubeActive();
    const TGridLayout l = active ? FGridInfo->CalculateGridLayout() : TGridLayout{};
    FLayout = l;
    // Fixed counts may never exceed the counts while they change: down to 0, the counts, up to
    // the new fixed counts. An unchanged split keeps the scroll position and the current cell.
    const bool fixedChange = FixedCols() != l.FixedCols || FixedRows() != l.FixedRows;
    if (fixedChange) {
        SetFixedCols(0);
        SetFixedRows(0);
    }
    SetRowCount(l.RowCount);
    SetColCount(l.ColCount);
    if (fixedChange) {
        SetFixedCols(l.FixedCols);
        SetFixedRows(l.FixedRows);
    }
    FActiveGrid = active;
    if (FActiveGrid) {
        // The hot button is remembered by its cell, and that cell may hold another label now.
        FHotKind = 0;
        FHotCell = {-1, -1};
        UpdateRowHeights();
    }
    // Comes last because waiting widths need the new column count. Applying them computes the row
    // heights again, since wrapping depends on the widths.
    ApplyPendingWidths();
}

void TInternalGrid::UpdateRowHeights() {
    if (!FActiveGrid)
        return;
    const std::vector<TLabelNode*>& rows = FGridInfo->VisibleRowNodes();
    // Without wrapping, rows go back to the default height by setting that default again, and only
    // when the block holds heights of its own.
    if (!FGridInfo->WordWrap() || rows.empty()) {
        if (!RowHeightsBlock().IsEmpty())
            SetDefaultRowHeight(DefaultRowHeight());
        return;
    }
    const TFontMeasurer measurer(FLabelFont);
    const int h = QFontMetrics(FLabelFont).height();
    // The gap above and below a single line in a default row. With a default height of 20 and a
    // font height of 14 it is 3, so three lines need 3 * (3 + 14) + 3 = 54 pixels.
    const int g = (DefaultRowHeight() - h) / 2;
    const TPixelAxis x = ColAxis();
    std::vector<int32_t> heights(rows.size(), DefaultRowHeight());
    for (size_t i = 0; i < rows.size(); ++i) {
        const TLabelNode& node = *rows[i];
        // The label can span several columns, so its whole rectangle counts, less 2 pixels and 18
        // for each button. A span of 200 pixels with both buttons leaves 162 for the text.
        int64_t width = x.End(node.R.Right) - x.Start(node.R.Left) - 2;
        width -= (node.ValueButton() ? 18 : 0) + (node.HierButton() ? 18 : 0);
        const qsizetype lines =
            WrapText(node.LabelText().trimmed(),
                     static_cast<int>(std::clamp<int64_t>(width, 0, 1 << 20)), measurer)
                .size();
        if (lines >= 2)
            heights[i] = static_cast<int32_t>(lines * (g + h) + g);
    }
    // Written only if the visible rows fit into the current row count; otherwise the heights are
    // dropped.
    if (FixedRows() + static_cast<int64_t>(heights.size()) <= RowCount())
        SetRowHeightsFrom(FixedRows(), heights);
}

void TInternalGrid::GridLayoutChanged() {
    ApplyGridLayout();
    InvalidateGrid();
}

// ---- Column widths ----

std::vector<int32_t> TInternalGrid::SerializeColumnWidths() const {
    std::vector<int32_t> widths;
    if (ColWidthsBlock().IsEmpty())
        return widths;
    widths.resize(static_cast<size_t>(ColCount()));
    for (int i = 0; i < ColCount(); ++i)
        widths[static_cast<size_t>(i)] = GetColWidths(i);
    return widths;
}

// Takes the widths now, or keeps them while changes are queued. A second call in that time
// replaces the first.
void TInternalGrid::RestoreColumnWidths(const std::vector<int32_t>& widths, bool refresh) {
    if (FPendingChanges > 0) {
        // The layout these widths belong to is still on its way.
        FPendingWidths = widths;
        // A flag of its own is needed because an empty list is also a valid set of widths to wait
        // for.
        FHavePendingWidths = true;
        return;
    }
    const int n =
        static_cast<int>(std::min<size_t>(widths.size(), static_cast<size_t>(ColCount())));
    // Groups the width changes into one update; the row heights and the repaint follow once, after
    // all of them.
    BeginUpdate();
    for (int i = 0; i < n; ++i)
        SetColWidths(i, ClampColumnWidth(widths[static_cast<size_t>(i)]));
    EndUpdate();
    if (refresh) {
        UpdateRowHeights();
        InvalidateGrid();
    }
}

void TInternalGrid::ApplyPendingWidths() {
    // With two changes queued, the first is handled at a count of 1 and the widths go on waiting;
    // the second brings the count to 0 and they are applied.
    if (!FHavePendingWidths || FPendingChanges > 0)
        return;
    // Flag and list are emptied before the widths are restored, so one set is applied once.
    FHavePendingWidths = false;
    const std::vector<int32_t> widths = std::move(FPendingWidths);
    FPendingWidths.clear();
    RestoreColumnWidths(widths, true);
}

void TInternalGrid::FitFixedColumns() {
    // A nested call during the fitting returns at once, so setting a width cannot start another
    // round.
    if (FFitting)
        return;
    FFitting = true;
    std::vector<int> widths(static_cast<size_t>(FixedCols()));
    for (int i = 0; i < FixedCols(); ++i)
        widths[static_cast<size_t>(i)] = GetColWidths(i);
    const std::vector<int> fitted = FitFixedColumnWidths(width(), widths);
    for (int i = 0; i < FixedCols(); ++i)
        if (fitted[static_cast<size_t>(i)] != widths[static_cast<size_t>(i)])
            SetColWidths(i, fitted[static_cast<size_t>(i)]);
    FFitting = false;
}

// Resizing the first or last column under a summary header gives the same width to the matching
// column under every header of that summary. If one summary covers columns 5 to 7 and again 8 to
// 10, resizing 7 also sets 10, while resizing 6 changes only 6.
void TInternalGrid::SetLinkedColWidth(int aCol, int width) {
    SetColWidths(aCol, width);
    if (!FActiveGrid || !LayoutCurrent())
        return;
    TSubLevelNode* summary = FGridInfo->Col2SubLevelNode(aCol - FixedCols());
    // Climbs from the leaf to its topmost node, whose rectangle spans all columns of that summary
    // under one label.
    while (summary && summary->Parent())
        summary = summary->Parent();
    if (!summary)
        return;
    const bool first = summary->R.Left == aCol;
    const bool last = summary->R.Right == aCol;
    if (!first && !last)
        return;
    // The same column (the first, failing that the last) under every header of the summary.
    const TSubLevelNodes& all = FGridInfo->ColSubLevelNodes();
    for (int i = 0; i < all.Count(); ++i) {
        const TSubLevelNode& s = *all[i];
        // Nodes with an empty column range are passed over along with other summaries.
        if (s.SumInfoID() != summary->SumInfoID() || s.R.Right < s.R.Left)
            continue;
        const int col = first ? s.R.Left : s.R.Right;
        if (col >= 0 && col < ColCount())
            SetColWidths(col, width);
    }
}

// ---- Cells ----

TInternalGridCellType TInternalGrid::WhichCoord(TGridCoord coord) {
    if (!FActiveGrid)
        return ctNone;
    const int leaves = static_cast<int>(FGridInfo->VisibleColSubLevelNodes().size());
    return ClassifyGridCell(FLayout, leaves, coord.X, coord.Y);
}

TGridCoord TInternalGrid::MouseCoord(int x, int y) const {
    TGridCoord c = TCustomInternalGrid::MouseCoord(x, y);
    const int64_t end = int64_t{FLayout.DimsCol} + FLayout.OffsetCol +
                        static_cast<int64_t>(FGridInfo->VisibleColSubLevelNodes().size());
    // Columns past the last leaf belong to no cell. The -1 makes GetCellArgs return cleared
    // arguments, as it rejects negative coordinates.
    if (c.X >= end)
        c.X = -1;
    return c;
}

bool TInternalGrid::GetDataAsDouble(int aRow, int aCol, double& res) {
    return FGridInfo->GetDataAsDouble(aRow, aCol, res);
}

// A label can cover many cells, so the search starts at the leaf of the given row or column and
// climbs until a rectangle contains the cell. The cost is the depth of the tree, not its size.
TLabelNode* TInternalGrid::LabelNodeAt(int aCol, int aRow) const {
    if (!FActiveGrid || !LayoutCurrent())
        return nullptr;
    const TGridLayout& l = FLayout;
    if (l.DimsCol > 0 && aRow >= l.FixedRows && aCol >= 0 && aCol < l.FixedCols) {
        for (TLabelNode* n = FGridInfo->Row2LabelNode(aRow - l.FixedRows); n; n = n->Parent())
            if (contains(n->R, aCol, aRow))
                return n;
        return nullptr;
    }
    if (l.DimsRow > 0 && aCol >= l.FixedCols && aRow >= 0 && aRow < l.DimsRow) {
        for (TLabelNode* n = FGridInfo->Col2LabelNode(aCol - l.FixedCols); n; n = n->Parent())
            if (contains(n->R, aCol, aRow))
                return n;
    }
    return nullptr;
}

TSubLevelNode* TInternalGrid::SubLevelNodeAt(int aCol, int aRow) const {
    if (!FActiveGrid || !LayoutCurrent())
        return nullptr;
    const TGridLayout& l = FLayout;
    // Header nodes lie in the fixed rows below the column labels. With DimsRow 2 and FixedRows 4
    // these are rows 2 and 3.
    if (aCol < l.FixedCols || aRow < l.DimsRow || aRow >= l.FixedRows)
        return nullptr;
    for (TSubLevelNode* n = FGridInfo->Col2SubLevelNode(aCol - l.FixedCols); n; n = n->Parent())
        if (contains(n->R, aCol, aRow))
            return n;
    return nullptr;
}

TCaptionNode* TInternalGrid::CaptionNodeAt(int aCol, int aRow) const {
    if (!FActiveGrid || !LayoutCurrent())
        return nullptr;
    const TGridLayout& l = FLayout;
    if (aCol < 0 || aCol >= l.FixedCols || aRow < 0)
        return nullptr;
    const TCaptionNodes* list = nullptr;
    // Within the fixed columns, the rows from DimsRow down to the fixed boundary hold the row
    // dimensions' captions, and the rows above them the column dimensions' captions.
    if (l.DimsCol > 0 && aRow >= l.DimsRow && aRow < l.FixedRows)
        list = &FGridInfo->RowCaptionNodes();
    else if (l.DimsRow > 0 && aRow < l.DimsRow)
        list = &FGridInfo->ColCaptionNodes();
    if (list)
        for (int i = 0; i < list->Count(); ++i)
            if (contains((*list)[i]->R, aCol, aRow))
                return (*list)[i];
    return nullptr;
}

QRect TInternalGrid::CellRectPixels(const TCellRect& r) const {
    const TPixelAxis x = ColAxis();
    const TPixelAxis y = RowAxis();
    return PixelRect(x.Start(r.Left), y.Start(r.Top), x.End(r.Right), y.End(r.Bottom));
}

// Works out the button squares from the label's current position instead of relying on the last
// paint. The node is reported only on a hit; a miss leaves it nullptr.
TGridButton* TInternalGrid::ButtonAt(int x, int y, TLabelNode** nodeOut) const {
    if (nodeOut)
        *nodeOut = nullptr;
    const TGridCoord cell = TCustomInternalGrid::MouseCoord(x, y);
    TLabelNode* node = LabelNodeAt(cell.X, cell.Y);
    if (!node)
        return nullptr;
    const QRect r = CellRectPixels(node->R);
    // Each button is a 16-pixel square, 2 pixels inside the label. For a label at x 100 the value
    // button covers 102 to 117 and the hierarchy button 118 to 133, or 102 to 117 if there is no
    // value button.
    const QRect value(r.left() + 2, r.top() + 2, 16, 16);
    if (TGridButton* b = node->ValueButton(); b && value.contains(x, y)) {
        if (nodeOut)
            *nodeOut = node;
        return b;
    }
    const QRect hier = node->ValueButton() ? value.translated(16, 0) : value;
    if (TGridButton* b = node->HierButton(); b && hier.contains(x, y)) {
        if (nodeOut)
            *nodeOut = node;
        return b;
    }
    return nullptr;
}

// Takes data coordinates. Without a header node for the column, only the cell type and position
// are filled in.
void TInternalGrid::FillDataCellArgs(TGridCellArgs& args, int dataCol, int dataRow) {
    args.CellType = enData;
    args.Col = dataCol;
    args.Row = dataRow;
    TSubLevelNode* sub = FGridInfo->Col2SubLevelNode(dataCol);
    if (!sub)
        return;
    FGridInfo->Col2SumFun(dataCol, args.SumInfoID, args.Fun, args.SubFun);
    args.RowLabelNode = FGridInfo->Row2LabelNode(dataRow);
    args.ColLabelNode = sub->LabelNode();
    args.SubLevelNode = sub;
    double value = 0;
    const bool found = FGridInfo->GetDataAsDouble(args.RowLabelNode, args.ColLabelNode,
                                                  args.SumInfoID, args.Fun, args.SubFun, value);
    args.IsNull = !found;
    args.Value = found ? value : 0;
    const QString& format = FGridInfo->SummarySettings()[args.SumInfoID]
                                .Function(args.Fun)
                                .SubFunction(args.SubFun)
                                .FormatString();
    // For an empty cell the text is left untouched unless FFormatNulls is set; then the value 0 is
    // formatted like any other.
    if (found || FFormatNulls)
        args.ValueString = FormatFloat(format, args.Value);
}

// Clears the arguments before any check, so every early return hands back empty ones rather than
// those of an earlier cell.
void TInternalGrid::GetCellArgs(int aCol, int aRow, TEventArgs& argsIn) {
    argsIn.Clear();
    auto* args = dynamic_cast<TGridCellArgs*>(&argsIn);
    if (!args || !FActiveGrid || !LayoutCurrent() || aCol < 0 || aRow < 0)
        return;
    // The cell type is decided in data coordinates, while the node lookups below take the raw
    // cell.
    const int x = RawToDataX(aCol);
    const int y = RawToDataY(aRow);
    switch (WhichCoord({x, y})) {
    case ctRowCaption:
    case ctColCaption:
        if (TCaptionNode* c = CaptionNodeAt(aCol, aRow)) {
            args->CellType = enDimCaption;
            args->DimState = c->DimState();
            args->ValueString = c->DimState() ? c->DimState()->DisplayName() : QString();
        }
        break;
    case ctRowLabel:
    case ctColLabel:
        if (TLabelNode* n = LabelNodeAt(aCol, aRow)) {
            args->CellType = enDimLabel;
            args->SetLabelNode(n);
            args->DimState = n->DimState();
            args->ValueString = n->LabelText();
        }
        break;
    case ctData:
        FillDataCellArgs(*args, x, y);
        break;
    case ctColSumLabel:
    case ctColFuncLabel:
    case ctColSubFuncLabel:
        if (TSubLevelNode* s = SubLevelNodeAt(aCol, aRow)) {
            // Indexed by the node's level, which has to be 0, 1 or 2: summary, function,
            // sub-function.
            static constexpr TExportNodeType types[] = {enSummary, enFunction, enSubFunction};
            args->CellType = types[s->Level()];
            args->SubLevelNode = s;
            args->SetLabelNode(s->LabelNode());
            args->DimState = s->LabelNode() ? s->LabelNode()->DimState() : nullptr;
            args->SumInfoID = s->SumInfoID();
            args->Fun = s->Fun();
            args->SubFun = s->SubFun();
            args->ValueString = s->Text();
        }
        break;
    default:
        break;
    }
}

void TInternalGrid::GetCellArgsAt(int x, int y, TGridCellArgs& args) {
    const TGridCoord c = MouseCoord(x, y);
    GetCellArgs(c.X, c.Y, args);
}

// ---- In-place editing ----

bool TInternalGrid::EditableCell(int aCol, int aRow) const {
    if (!FActiveGrid || !LayoutCurrent() || aCol < FixedCols() || aRow < FixedRows())
        return false;
    const int dataCol = RawToDataX(aCol);
    if (!FGridInfo->Col2SubLevelNode(dataCol))
        return false;
    int sumInfoID = 0;
    TFunction fun = stSum;
    TSubFunction subFun = sstValue;
    FGridInfo->Col2SumFun(dataCol, sumInfoID, fun, subFun);
    const TSummaryInfo& info = FGridInfo->SummarySettings()[sumInfoID];
    const TCustomKorvane* cube = FGridInfo->Cube();
    return !info.Calculated() && cube && cube->EditableFields() &&
           cube->EditableFields()->FindField(info.FieldName()) >= 0;
}

void TInternalGrid::FillEditArgs(TEditCellEventArgs& args, int aCol, int aRow) {
    // Refused by default: without a handler that sets Accept, an edit has no effect.
    args.Accept = false;
    args.Row = aRow;
    args.Col = aCol;
    args.DataRow = RawToDataY(aRow);
    args.DataCol = RawToDataX(aCol);
    // Without a header node for the column, SumInfo and SumIndex keep the defaults of the
    // arguments.
    int sumInfoID = -1;
    if (FGridInfo->Col2SubLevelNode(args.DataCol)) {
        FGridInfo->Col2SumFun(args.DataCol, sumInfoID, args.Fun, args.SubFun);
        args.SumInfo = &FGridInfo->SummarySettings()[sumInfoID];
        args.SumIndex = FGridInfo->RowCol2SumIndex(args.DataRow, args.DataCol);
    }
}

bool TInternalGrid::CanEditShow() {
    // Cleared first, so that a text given for an earlier cell cannot show up in this one, even
    // when the editor is refused.
    FDefaultEditValue.clear();
    if (!TCustomInternalGrid::CanEditShow() || !FActiveGrid || !LayoutCurrent())
        return false;
    TBeforeEditCellEventArgs args;
    FillEditArgs(args, Col(), Row());
    // Only a proposal: BeforeEditCell can turn it either way. SetEditText checks EditableCell
    // again, so opening the editor on another cell does not let its text through.
    args.AllowEdit = EditableCell(Col(), Row());
    if (BeforeEditCell)
        BeforeEditCell(EventSender(), args);
    FDefaultEditValue = args.DefaultEditValue;
    return args.AllowEdit;
}

QString TInternalGrid::GetEditText(int aCol, int aRow) {
    // An empty default counts as none given, and the text then comes by way of OnGetEditText.
    if (!FDefaultEditValue.isEmpty())
        return FDefaultEditValue;
    TGetEditTextEventArgs args;
    GetCellArgs(aCol, aRow, args);
    if (OnGetEditText)
        OnGetEditText(EventSender(), args, args.Text);
    return args.Text;
}

void TInternalGrid::SetEditText(int aCol, int aRow, const QString& value) {
    if (!EditableCell(aCol, aRow))
        return;
    TSetEditTextEventArgs args;
    FillEditArgs(args, aCol, aRow);
    args.StringValue = value;
    bool ok = false;
    // Parsed with the default locale, so the decimal separator follows the user's settings.
    // Infinity and NaN count as no number, and the handler then sees CorrectFloat false and Value
    // 0.
    const double v = QLocale().toDouble(value.trimmed(), &ok);
    args.CorrectFloat = ok && std::isfinite(v);
    args.Value = args.CorrectFloat ? v : 0;
    args.NewRecords = false;
    if (OnSetEditText)
        OnSetEditText(EventSender(), args);
    // A text that is no number is never written, whatever the handler said.
    if (!args.Accept || !args.CorrectFloat)
        return;
    // The fact table is refreshed only if the handler reported new records, and only for an
    // accepted, valid number.
    if (args.NewRecords && FGridInfo->Cube())
        FGridInfo->Cube()->RefreshFactTable(true);
}

} // namespace kv
