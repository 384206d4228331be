// Mouse, keyboard, wheel and focus handling of the grid engine, and the in-place editor's
// life cycle.
#include "grid/inplaceedit.h"
#include "grid/gridengine.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace kv {

// --- Hooks with a default --------------------------------------------------------------------

void TCustomInternalGrid::CalcSizingState(int x, int y, TGridState& state, int& index,
                                          int& sizingPos, int& sizingOfs) {
    // On a miss only state is written; the other outputs keep what the caller passed in and mean
    // something just when state is gsColSizing.
    state = gsNormal;
    if (!(FOptions & zgColSizing))
        return;
    const TGridAxisInfo v = VertAxis();
    const int lx = LogicalX(x);
    if (y < 0 || y >= v.FixedBoundary || lx <= 0)
        return;
    const TGridAxisInfo h = HorzAxis();
    const int64_t lw = std::max(FGridLineWidth, 0);
    // The zone around a right edge e is e - back .. e - back + range: e - 3 .. e + 4 for thin
    // lines, the line itself for lines of 7 pixels and more.
    const int64_t range = std::max<int64_t>(lw, 7);
    // A 4 pixel line gives range 7 and back 1, so an edge at 100 is hit from 99 to 106.
    const int64_t back = lw < 7 ? (7 - lw) / 2 : 0;
    // sizingOfs is the distance from the pointer to the edge: an edge at 100 grabbed at 98 gives
    // 2, which mouseMoveEvent adds back so the line does not jump to the pointer. The zones of
    // narrow columns can overlap, and the first match, the lower index, wins.
    auto hit = [&](int64_t line, int i) {
        if (lx >= line - back && lx <= line - back + range) {
            state = gsColSizing;
            index = i;
            sizingPos = static_cast<int>(line);
            sizingOfs = static_cast<int>(line - lx);
            return true;
        }
        return false;
    };
    int64_t line = 0;
    for (int i = 0; i < FFixedCols && line <= h.GridExtent; ++i) {
        line += h.Extent(i);
        if (hit(line, i))
            return;
        line += lw;
    }
    // The first scrolling column may be partly scrolled away, so its start lies ScrollOffset
    // before the fixed boundary. With boundary 100, offset 30 and width 50 its edge is at 120.
    line = int64_t{h.FixedBoundary} - h.ScrollOffset;
    for (int i = h.FirstGridCell; i < FColCount; ++i) {
        line += h.Extent(i);
        if (line > h.GridBoundary)
            break;
        if (line >= h.FixedBoundary && hit(line, i))
            return;
        line += lw;
    }
}

// False while the editor is open, so MyShowEditor deals with that case before asking.
bool TCustomInternalGrid::CanEditShow() {
    return (FOptions & zgEditing) && !FEditorMode && isVisible() &&
           ((FOptions & zgAlwaysShowEditor) || hasFocus());
}

// MyShowEditor calls this when FInplaceEdit is null and reuses the result for later cells. The
// editor is a child of the viewport, which deletes it.
TMyInplaceEdit* TCustomInternalGrid::CreateEditor() {
    return new TMyInplaceEdit(this);
}

void TCustomInternalGrid::SetLinkedColWidth(int aCol, int width) {
    SetColWidths(aCol, width);
}

void TCustomInternalGrid::CellDblClick(int aCol, int aRow) {
    if (!OnInternalGridDblClick)
        return;
    auto args = NewCellArgs();
    GetCellArgs(aCol, aRow, *args);
    OnInternalGridDblClick(EventSender(), *args);
}

void TCustomInternalGrid::CellClick(int aCol, int aRow) {
    if (!OnInternalGridClick)
        return;
    auto args = NewCellArgs();
    GetCellArgs(aCol, aRow, *args);
    OnInternalGridClick(EventSender(), *args);
}

bool TCustomInternalGrid::SelectCell(int aCol, int aRow) {
    bool can = true;
    if (OnSelectCell)
        OnSelectCell(EventSender(), aCol, aRow, can);
    return can;
}

QString TCustomInternalGrid::GetEditText(int aCol, int aRow) {
    QString text;
    if (OnGetEditText) {
        auto args = NewCellArgs();
        GetCellArgs(aCol, aRow, *args);
        OnGetEditText(EventSender(), *args, text);
    }
    return text;
}

QString TCustomInternalGrid::GetEditMask(int aCol, int aRow) {
    QString mask;
    if (OnGetEditMask) {
        auto args = NewCellArgs();
        GetCellArgs(aCol, aRow, *args);
        OnGetEditMask(EventSender(), *args, mask);
    }
    return mask;
}

// The default stores nothing. CommitEditor still raises OnChangeEditText afterwards, so a host can
// keep the text itself.
void TCustomInternalGrid::SetEditText(int, int, const QString&) {}

// --- In-place editor -------------------------------------------------------------------------

void TCustomInternalGrid::SetEditorMode(bool value) {
    if (value)
        MyShowEditor();
    else
        MyHideEditor(false);
}

// Opens the editor on the current cell, or gives it the focus when it is already open. CanEditShow
// may refuse, so a caller that needs the editor checks FEditorMode afterwards.
void TCustomInternalGrid::MyShowEditor() {
    if (FEditorMode) {
        if (FInplaceEdit && FInplaceEdit->isVisible())
            FInplaceEdit->setFocus();
        return;
    }
    if (!CanEditShow())
        return;
    if (!FInplaceEdit)
        FInplaceEdit = CreateEditor();
    // The edited cell is remembered apart from FCurrent, so a later commit goes to the cell the
    // text came from even if the current cell has moved on.
    FInplaceCol = FCurrent.X;
    FInplaceRow = FCurrent.Y;
    const QString mask = GetEditMask(FInplaceCol, FInplaceRow);
    FInplaceEdit->Load(GetEditText(FInplaceCol, FInplaceRow), mask);
    // Read back from the editor because an input mask can alter the text; comparing with the raw
    // text would make an untouched cell look edited.
    FInplaceOriginal = FInplaceEdit->text();
    // Must be set before UpdateEditorGeometry, which returns at once while the mode is off and
    // would leave the editor hidden.
    FEditorMode = true;
    UpdateEditorGeometry();
    // UpdateEditorGeometry closes the editor again when the cell has no visible rectangle, so the
    // mode is tested once more.
    if (FEditorMode)
        FInplaceEdit->setFocus(Qt::OtherFocusReason);
}

void TCustomInternalGrid::CommitEditor() {
    if (!FEditorMode || !FInplaceEdit)
        return;
    const QString text = FInplaceEdit->text();
    if (text == FInplaceOriginal)
        return;
    SetEditText(FInplaceCol, FInplaceRow, text);
    // Updated before the event so that a commit made from within the handler finds no change and
    // does not store the text twice.
    FInplaceOriginal = text;
    if (OnChangeEditText)
        OnChangeEditText(EventSender(), FInplaceCol, FInplaceRow, text);
}

// Closes the editor; quiet drops what was typed since the last commit, as Escape does.
void TCustomInternalGrid::MyHideEditor(bool quiet) {
    if (!FEditorMode)
        return;
    if (!quiet)
        CommitEditor();
    const int col = FInplaceCol, row = FInplaceRow;
    // Cleared before hide(): losing the focus can lead the editor's focusOutEvent back here, and
    // such a nested call must return at once.
    FEditorMode = false;
    FInplaceCol = -1;
    FInplaceRow = -1;
    if (FInplaceEdit) {
        // Asked before hide(), which takes the focus away. The grid takes it over only if the
        // editor had it, so closing the editor does not pull the focus from another widget.
        const bool hadFocus = FInplaceEdit->hasFocus();
        FInplaceEdit->hide();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    }
    InvalidateCell(col, row);
}

void TCustomInternalGrid::UpdateEdit() {
    if (FEditorMode && (FInplaceCol != FCurrent.X || FInplaceRow != FCurrent.Y)) {
        // The editor stays open and follows the current cell: store what was typed first.
        CommitEditor();
        FInplaceCol = FCurrent.X;
        FInplaceRow = FCurrent.Y;
        FInplaceEdit->Load(GetEditText(FInplaceCol, FInplaceRow),
                           GetEditMask(FInplaceCol, FInplaceRow));
        FInplaceOriginal = FInplaceEdit->text();
        UpdateEditorGeometry();
    } else if (!FEditorMode && (FOptions & zgEditing) && (FOptions & zgAlwaysShowEditor)) {
        MyShowEditor();
    }
}

void TCustomInternalGrid::UpdateEditorGeometry() {
    if (!FEditorMode || !FInplaceEdit)
        return;
    const QRect r = CellRect(FInplaceCol, FInplaceRow);
    if (r.isEmpty()) {
        // Scrolled out of view: keep what was typed rather than edit an invisible cell.
        MyHideEditor(false);
        return;
    }
    FInplaceEdit->setGeometry(r);
    if (!FInplaceEdit->isVisible())
        FInplaceEdit->show();
}

// --- Mouse -----------------------------------------------------------------------------------

void TCustomInternalGrid::CancelMode() {
    // FSizingPos, FMoveIndex and FMovePos are left untouched; mouseReleaseEvent reads them after
    // calling this.
    FTimer.stop();
    SetMarker(0, 0);
    FGridState = gsNormal;
}

void TCustomInternalGrid::mousePressEvent(QMouseEvent* event) {
    MouseDown(event, false);
}

void TCustomInternalGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    MouseDown(event, true);
}

// The left button picks one action in a fixed order: double click, column sizing, column or row
// move, then editing or selecting. Other buttons stop after the editor is closed and the focus
// taken.
void TCustomInternalGrid::MouseDown(QMouseEvent* event, bool dbl) {
    const QPoint pos = event->position().toPoint();
    const Qt::KeyboardModifiers shift = event->modifiers();
    event->accept();
    if (OnInternalGridMouseDown)
        OnInternalGridMouseDown(EventSender(), event->button(), shift, pos.x(), pos.y());
    MyHideEditor(false);
    if (!hasFocus()) {
        setFocus(Qt::MouseFocusReason);
        if (!hasFocus())
            return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    FHitTest = pos;
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    // The double click replaces the second press, so no drag state is entered here and the release
    // that follows raises no further CellClick.
    if (dbl) {
        if (cell.X >= 0 && cell.Y >= 0)
            CellDblClick(cell.X, cell.Y);
        return;
    }
    TGridState state = gsNormal;
    int index = 0, sizingPos = 0, sizingOfs = 0;
    // Tested before moving, so near a column edge in the header a drag resizes the column even
    // with zgColMoving set.
    CalcSizingState(pos.x(), pos.y(), state, index, sizingPos, sizingOfs);
    if (state == gsColSizing) {
        FGridState = gsColSizing;
        FSizingIndex = index;
        FSizingPos = sizingPos;
        FSizingOfs = sizingOfs;
        // The first argument tells the marker's kind: 1 for a sized column, 2 for a moved column,
        // 3 for a moved row, 0 for none.
        SetMarker(1, FSizingPos);
        return;
    }
    if (cell.X < 0 || cell.Y < 0)
        return;
    if ((FOptions & zgColMoving) && cell.Y < FFixedRows && cell.X >= FFixedCols) {
        FGridState = gsColMoving;
        FMoveIndex = FMovePos = cell.X;
        FTimer.start();
        SetMarker(2, ColumnStart(cell.X));
        return;
    }
    if ((FOptions & zgRowMoving) && cell.X < FFixedCols && cell.Y >= FFixedRows) {
        FGridState = gsRowMoving;
        FMoveIndex = FMovePos = cell.Y;
        FTimer.start();
        int64_t y = 0;
        VertAxis().CellStart(cell.Y, y);
        SetMarker(3, static_cast<int>(y));
        return;
    }
    if (cell.X < FFixedCols || cell.Y < FFixedRows)
        return;
    if (FOptions & zgEditing) {
        // A first click goes to the cell and a second one on it opens the editor. With
        // zgAlwaysShowEditor, UpdateEdit opens it on the first click.
        if (cell == FCurrent) {
            MyShowEditor();
        } else {
            MoveCurrent(cell.X, cell.Y, true, true);
            UpdateEdit();
        }
        // Raised at the press because no drag state is set on this path, so mouseReleaseEvent
        // raises no click for it.
        CellClick(FCurrent.X, FCurrent.Y);
        return;
    }
    FGridState = gsSelecting;
    FTimer.start();
    // Shift keeps the anchor and stretches the selection, but only with zgRangeSelect; otherwise
    // it acts as a plain click.
    const bool extend = (shift & Qt::ShiftModifier) && (FOptions & zgRangeSelect);
    MoveCurrent(cell.X, cell.Y, !extend, true);
}

void TCustomInternalGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (OnInternalGridMouseMove)
        OnInternalGridMouseMove(EventSender(), event->modifiers(), pos.x(), pos.y());
    // Kept for TimerTick, which goes on scrolling while the pointer rests outside the cells and no
    // move events arrive.
    FHitTest = pos;
    switch (FGridState) {
    case gsSelecting: {
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        if (cell.X >= FFixedCols && cell.Y >= FFixedRows && !(cell == FCurrent))
            MoveCurrent(cell.X, cell.Y, false, false);
        break;
    }
    case gsColSizing:
        FSizingPos = LogicalX(pos.x()) + FSizingOfs;
        SetMarker(1, FSizingPos);
        break;
    case gsColMoving: {
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        if (cell.X >= FFixedCols && cell.X != FMovePos) {
            FMovePos = cell.X;
            const int start = ColumnStart(cell.X);
            // The marker sits at the far edge of the target when dragging towards higher columns
            // and at its start otherwise. Dragging column 2 over column 5, which starts at 300 and
            // is 80 wide, marks 380.
            SetMarker(2, FMovePos > FMoveIndex ? start + GetColWidths(cell.X) : start);
        }
        break;
    }
    case gsRowMoving: {
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        if (cell.Y >= FFixedRows && cell.Y != FMovePos) {
            FMovePos = cell.Y;
            int64_t y = 0;
            VertAxis().CellStart(cell.Y, y);
            SetMarker(3, static_cast<int>(FMovePos > FMoveIndex ? y + GetRowHeights(cell.Y) : y));
        }
        break;
    }
    default: {
        TGridState state = gsNormal;
        int index = 0, sizingPos = 0, sizingOfs = 0;
        CalcSizingState(pos.x(), pos.y(), state, index, sizingPos, sizingOfs);
        if (state == gsColSizing)
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
        break;
    }
    }
}

void TCustomInternalGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (OnInternalGridMouseUp)
        OnInternalGridMouseUp(EventSender(), event->button(), event->modifiers(), pos.x(), pos.y());
    if (event->button() != Qt::LeftButton)
        return;
    const TGridState state = FGridState;
    switch (state) {
    case gsSelecting: {
        // A last move takes in the release position, which may differ from the last move event; it
        // also raises OnInternalGridMouseMove once more.
        mouseMoveEvent(event);
        CancelMode();
        UpdateEdit();
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        if (cell.X >= 0 && cell.Y >= 0)
            CellClick(cell.X, cell.Y);
        else
            CellClick(FCurrent.X, FCurrent.Y);
        break;
    }
    case gsColSizing: {
        FSizingPos = LogicalX(pos.x()) + FSizingOfs;
        CancelMode();
        const int width = FSizingPos - ColumnStart(FSizingIndex);
        // The width runs from the column's start to the dragged edge: start 200 and edge 260 give
        // 60. An edge dragged to or before the start gives 0 or less, and the column keeps its
        // width.
        if (width > 1 && width != GetColWidths(FSizingIndex)) {
            if (event->modifiers() & Qt::ControlModifier)
                SetLinkedColWidth(FSizingIndex, width);
            else
                SetColWidths(FSizingIndex, width);
            GridLayoutChanged();
        }
        break;
    }
    case gsColMoving:
        CancelMode();
        if (FMovePos != FMoveIndex)
            MoveColumn(FMoveIndex, FMovePos);
        break;
    case gsRowMoving:
        CancelMode();
        if (FMovePos != FMoveIndex)
            MoveRow(FMoveIndex, FMovePos);
        break;
    default:
        break;
    }
}

// Scrolls one cell per tick while a drag holds the pointer beyond the fully visible scrolling
// cells, so the drag can reach cells out of view.
void TCustomInternalGrid::TimerTick() {
    if (FGridState != gsSelecting && FGridState != gsColMoving && FGridState != gsRowMoving) {
        FTimer.stop();
        return;
    }
    const TGridAxisInfo h = HorzAxis(), v = VertAxis();
    const TGridCoord maxTL = MaxTopLeft();
    const int lx = LogicalX(FHitTest.x()), y = FHitTest.y();
    TGridCoord tl = FTopLeft;
    TGridCoord cell = MouseCoord(FHitTest.x(), FHitTest.y());
    const bool horz = FGridState != gsRowMoving, vert = FGridState != gsColMoving;
    if (horz) {
        if (lx < h.FixedBoundary && tl.X > FFixedCols)
            cell.X = --tl.X;
        else if (lx >= h.FullVisBoundary && h.LastFullVisibleCell < FColCount - 1 &&
                 tl.X < maxTL.X) {
            ++tl.X;
            cell.X = std::min(h.LastFullVisibleCell + 1, FColCount - 1);
        }
    }
    if (vert) {
        if (y < v.FixedBoundary && tl.Y > FFixedRows)
            cell.Y = --tl.Y;
        else if (y >= v.FullVisBoundary && v.LastFullVisibleCell < FRowCount - 1 &&
                 tl.Y < maxTL.Y) {
            ++tl.Y;
            cell.Y = std::min(v.LastFullVisibleCell + 1, FRowCount - 1);
        }
    }
    if (tl == FTopLeft)
        return;
    // Scrolling comes first so that the marker positions below are measured against the new top
    // left cell.
    MoveTopLeft(tl.X, tl.Y);
    if (FGridState == gsSelecting) {
        // A negative index means the pointer is off the cells on that axis, so the current one is
        // kept there. std::clamp needs ordered bounds, hence at least one scrolling column and
        // row.
        cell.X = std::clamp(cell.X < 0 ? FCurrent.X : cell.X, FFixedCols, FColCount - 1);
        cell.Y = std::clamp(cell.Y < 0 ? FCurrent.Y : cell.Y, FFixedRows, FRowCount - 1);
        if (!(cell == FCurrent))
            MoveCurrent(cell.X, cell.Y, false, false);
    } else if (FGridState == gsColMoving && cell.X >= FFixedCols) {
        FMovePos = cell.X;
        SetMarker(2, ColumnStart(cell.X));
    } else if (FGridState == gsRowMoving && cell.Y >= FFixedRows) {
        FMovePos = cell.Y;
        int64_t top = 0;
        VertAxis().CellStart(cell.Y, top);
        SetMarker(3, static_cast<int>(top));
    }
}

void TCustomInternalGrid::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int delta = event->angleDelta().y();
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(EventSender(), event->modifiers(), delta, event->position().toPoint(),
                     handled);
    if (handled)
        return;
    // Fine-grained wheels send parts of a 120 step, so the rest is carried over: three deltas of
    // -50 add up to -150, move one row down and leave -30. Steps beyond the last or first row are
    // used up too, so turning back responds at once.
    FWheelRemainder += delta;
    for (; FWheelRemainder <= -120; FWheelRemainder += 120)
        if (FCurrent.Y < FRowCount - 1)
            SetRow(FCurrent.Y + 1);
    for (; FWheelRemainder >= 120; FWheelRemainder -= 120)
        if (FCurrent.Y > FFixedRows)
            SetRow(FCurrent.Y - 1);
}

// --- Keyboard --------------------------------------------------------------------------------

bool TCustomInternalGrid::focusNextPrevChild(bool) {
    // Tab moves between cells.
    return false;
}

void TCustomInternalGrid::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    const Qt::KeyboardModifiers shift = event->modifiers();
    event->accept();
    if (OnKeyDown) {
        // The handler may change the key, or set it to 0 to swallow the press together with its
        // text.
        OnKeyDown(EventSender(), key, shift);
        if (key == 0)
            return;
    }
    KeyDown(key, shift);
    // Navigation keys carry no printable text, and Return or Tab a control character, so they end
    // here.
    QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint() ||
        (shift & (Qt::ControlModifier | Qt::AltModifier)))
        return;
    if (OnKeyPress) {
        OnKeyPress(EventSender(), text);
        if (text.isEmpty())
            return;
    }
    // A character typed on the grid opens the editor and goes to it.
    if ((FOptions & zgEditing) && !FEditorMode)
        MyShowEditor();
    if (FEditorMode && FInplaceEdit) {
        // Carries the text as OnKeyPress left it. sendEvent delivers before it returns, so a local
        // event is enough.
        QKeyEvent forwarded(QEvent::KeyPress, event->key(), shift, text);
        QApplication::sendEvent(FInplaceEdit, &forwarded);
    }
}

void TCustomInternalGrid::keyReleaseEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyUp)
        OnKeyUp(EventSender(), key, event->modifiers());
    QAbstractScrollArea::keyReleaseEvent(event);
}

// Entry for the keys the editor passes on; unlike keyPressEvent it sends no character back to the
// editor.
void TCustomInternalGrid::EditorKeyDown(int key, Qt::KeyboardModifiers shift) {
    if (OnKeyDown) {
        OnKeyDown(EventSender(), key, shift);
        if (key == 0)
            return;
    }
    KeyDown(key, shift);
}

// Most keys just shift the wanted current cell and top left cell; the code after the switch clamps
// and applies both, so those cases need no range checks. F2, Return and Escape act on the editor
// or a drag and return early.
void TCustomInternalGrid::KeyDown(int key, Qt::KeyboardModifiers shift) {
    const TGridAxisInfo h = HorzAxis(), v = VertAxis();
    const int pageWidth = h.PageCells();
    const int pageHeight = v.PageCells();
    const int rtl = RightToLeft() ? -1 : 1;
    TGridCoord cur = FCurrent;
    TGridCoord tl = FTopLeft;
    bool moveAnchor = !(shift & Qt::ShiftModifier);
    if (shift & Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Up:
            --tl.Y;
            break;
        case Qt::Key_Down:
            ++tl.Y;
            break;
        case Qt::Key_Left:
            cur.X -= pageWidth * rtl;
            tl.X -= pageWidth * rtl;
            break;
        case Qt::Key_Right:
            cur.X += pageWidth * rtl;
            tl.X += pageWidth * rtl;
            break;
        case Qt::Key_PageUp:
            cur.Y = FTopLeft.Y;
            break;
        case Qt::Key_PageDown:
            cur.Y = v.LastFullVisibleCell;
            break;
        case Qt::Key_Home:
            cur = {FFixedCols, FFixedRows};
            break;
        case Qt::Key_End:
            cur = {FColCount - 1, FRowCount - 1};
            break;
        default:
            break;
        }
    } else {
        switch (key) {
        case Qt::Key_Up:
            --cur.Y;
            break;
        case Qt::Key_Down:
            ++cur.Y;
            break;
        case Qt::Key_Left:
            cur.X -= rtl;
            break;
        case Qt::Key_Right:
            cur.X += rtl;
            break;
        case Qt::Key_PageDown:
            // Moving cell and view by the same amount keeps the cell at its place on the screen
            // until an end clamps one of them.
            cur.Y += pageHeight;
            tl.Y += pageHeight;
            break;
        case Qt::Key_PageUp:
            cur.Y -= pageHeight;
            tl.Y -= pageHeight;
            break;
        case Qt::Key_Home:
            cur.X = FFixedCols;
            break;
        case Qt::Key_End:
            cur.X = FColCount - 1;
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (shift & Qt::AltModifier)
                break;
            if (key == Qt::Key_Backtab || (shift & Qt::ShiftModifier)) {
                if (--cur.X < FFixedCols) {
                    cur.X = FColCount - 1;
                    if (--cur.Y < FFixedRows)
                        cur.Y = FRowCount - 1;
                }
            } else if (++cur.X >= FColCount) {
                // The walk wraps: with 1 fixed column, 1 fixed row, 5 columns and 10 rows, Tab on
                // column 4 of row 9 goes to column 1 of row 1.
                cur.X = FFixedCols;
                if (++cur.Y >= FRowCount)
                    cur.Y = FFixedRows;
            }
            // Shift gives the direction here and must not extend the selection.
            moveAnchor = true;
            break;
        case Qt::Key_F2:
            MyShowEditor();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!(FOptions & zgAlwaysShowEditor)) {
                if (FEditorMode)
                    MyHideEditor(false);
                else
                    MyShowEditor();
            } else {
                CommitEditor();
            }
            return;
        case Qt::Key_Escape:
            if (FGridState != gsNormal) {
                CancelMode();
            } else if (FEditorMode) {
                if (FOptions & zgAlwaysShowEditor) {
                    // Goes back to the last committed text, which need not be the text the editor
                    // was opened with.
                    FInplaceEdit->Load(FInplaceOriginal, FInplaceEdit->inputMask());
                } else {
                    MyHideEditor(true);
                }
            }
            return;
        default:
            break;
        }
    }
    const TGridCoord maxTL = MaxTopLeft();
    // The upper bound is raised to the fixed count where needed, since std::clamp requires ordered
    // bounds.
    tl.X = std::clamp(tl.X, FFixedCols, std::max(maxTL.X, FFixedCols));
    tl.Y = std::clamp(tl.Y, FFixedRows, std::max(maxTL.Y, FFixedRows));
    if (!(tl == FTopLeft))
        MoveTopLeft(tl.X, tl.Y);
    cur.X = std::clamp(cur.X, FFixedCols, FColCount - 1);
    cur.Y = std::clamp(cur.Y, FFixedRows, FRowCount - 1);
    if (!(cur == FCurrent))
        FocusCell(cur.X, cur.Y, moveAnchor);
}

// --- Focus -----------------------------------------------------------------------------------

void TCustomInternalGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    InvalidateCell(FCurrent.X, FCurrent.Y);
}

void TCustomInternalGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    InvalidateCell(FCurrent.X, FCurrent.Y);
    QWidget* next = QApplication::focusWidget();
    // Focus passing to the editor or a popup leaves a drag running; any other loss ends it, as the
    // release may not arrive here.
    if (FGridState != gsNormal && next != FInplaceEdit && event->reason() != Qt::PopupFocusReason)
        CancelMode();
}

} // namespace kv
