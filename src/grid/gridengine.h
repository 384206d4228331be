#pragma once
// TCustomInternalGrid: the general grid engine under the pivot cell grid. Rows and columns with
// individual extents, fixed leading rows and columns, scroll bars with one position per
// scrollable row or column, a current cell and a selection, column sizing with the mouse,
// keyboard and wheel navigation and an in-place editor. It knows nothing of what the cells
// hold: a descendant paints them (DrawCell, or a Paint of its own), fills the cell arguments of
// its events and decides what may be edited.
//
// Coordinates named ACol/ARow are raw grid indexes (fixed cells included). Pixel positions are
// those of the viewport. Every operation runs on the user-interface thread.

#include "grid/gridaxis.h"
#include "grid/gridtypes.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace kv {

class TMyInplaceEdit;

class TCustomInternalGrid : public QAbstractScrollArea {
    Q_OBJECT
    friend class TMyInplaceEdit;

public:
    explicit TCustomInternalGrid(QWidget* parent = nullptr);
    ~TCustomInternalGrid() override;

    // --- Size -----------------------------------------------------------------------------
    int RowCount() const { return FRowCount; }
    int ColCount() const { return FColCount; }
    // A count below 1 is raised to 1; fixed counts that would no longer fit are lowered. The
    // current cell and the anchor are kept inside the grid. Raises EInvalidGridOperation
    // (kvGridTooLarge above 134,217,725) with the previous counts restored.
    void SetRowCount(int value);
    void SetColCount(int value);
    int FixedRows() const { return FFixedRows; }
    int FixedCols() const { return FFixedCols; }
    // Resets the top-left, the current cell and the anchor to the first scrolled cell. Raises
    // kvGridIndexOutOfRange for a negative count and kvGridFixedRowTooBig /
    // kvGridFixedColTooBig unless the count stays below RowCount / ColCount.
    void SetFixedRows(int value);
    void SetFixedCols(int value);

    // --- Extents --------------------------------------------------------------------------
    int DefaultColWidth() const { return FDefaultColWidth; }
    // Discards every individual column width.
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    // Discards every individual row height.
    void SetDefaultRowHeight(int value);
    int GridLineWidth() const { return FGridLineWidth; }
    void SetGridLineWidth(int value);
    // Width of a column; the default for an index without its own width.
    int GetColWidths(int index) const { return FColWidths.Get(index, FDefaultColWidth); }
    int GetRowHeights(int index) const { return FRowHeights.Get(index, FDefaultRowHeight); }
    // Raises kvGridIndexOutOfRange for an index outside the grid. A negative value is stored
    // as 0 (a hidden cell).
    void SetColWidths(int index, int value);
    void SetRowHeights(int index, int value);
    // Heights of the rows First, First + 1, ... in one change (negative values stored as 0).
    // Raises kvGridIndexOutOfRange unless they all lie inside the grid.
    void SetRowHeightsFrom(int first, const std::vector<int32_t>& heights);
    // The stored blocks, for persisting them (empty while all are default).
    const TGridExtents& ColWidthsBlock() const { return FColWidths; }
    const TGridExtents& RowHeightsBlock() const { return FRowHeights; }
    // Pixel extent of all columns / rows with their lines, limited to the client area.
    int GridWidth() const;
    int GridHeight() const;

    // --- Position and selection -----------------------------------------------------------
    int Col() const { return FCurrent.X; }
    int Row() const { return FCurrent.Y; }
    // Move the current cell (and the anchor), scroll it into view and fire CellClick. Raise
    // kvGridIndexOutOfRange outside the grid; a cell refused by SelectCell stays unchanged.
    void SetCol(int value);
    void SetRow(int value);
    int LeftCol() const { return FTopLeft.X; }
    int TopRow() const { return FTopLeft.Y; }
    // Clamped to the scrolled cells and the largest useful top-left; fire OnTopLeftChanged.
    void SetLeftCol(int value);
    void SetTopRow(int value);
    TGridCoord Anchor() const { return FAnchor; }
    // The rectangle spanned by the anchor and the current cell.
    TGridRect Selection() const;
    // Anchor = top-left, current cell = bottom-right; repaints only the cells whose state
    // changes. Raises kvGridIndexOutOfRange for a rectangle outside the grid.
    void SetSelection(const TGridRect& value);
    // Raw cell under a viewport pixel; -1 on an axis outside every cell.
    TGridCoord MouseCoord(int x, int y) const;
    // Viewport rectangle of a cell without its lines (empty when it is not on screen).
    QRect CellRect(int aCol, int aRow) const;

    // --- Appearance and behaviour ---------------------------------------------------------
    TKorvaneGridOptions Options() const { return FOptions; }
    void SetOptions(TKorvaneGridOptions value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    QColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(const QColor& value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);
    const QFont& DataFont() const { return FDataFont; }
    void SetDataFont(const QFont& value);
    QColor DataColor() const { return FDataColor; }
    void SetDataColor(const QColor& value);
    QColor TotalValueColor() const { return FTotalValueColor; }
    void SetTotalValueColor(const QColor& value);
    // When set, every size change repaints the whole control.
    bool VirtualView = false;
    // Column widths and row heights are to be persisted with the control's properties
    // (ColWidths, RowHeights) when they differ from the default.
    bool FSaveCellExtents = true;
    // The painter of the paint in progress, or null outside painting.
    QPainter* Canvas() const { return FCanvas; }
    TGridState GridState() const { return FGridState; }
    // Ends a mouse mode: stops the timer and erases any marker.
    void CancelMode();

    // --- Editing --------------------------------------------------------------------------
    bool EditorMode() const { return FEditorMode; }
    void SetEditorMode(bool value);
    // Opens the in-place editor on the current cell if CanEditShow allows it; its text is not
    // selected.
    void MyShowEditor();
    // Closes the editor; unless Quiet, the edited text is committed first (SetEditText, then
    // OnChangeEditText) when it differs from the text the editor opened with.
    void MyHideEditor(bool quiet);
    TMyInplaceEdit* InplaceEditor() const { return FInplaceEdit; }
    int InplaceCol() const { return FInplaceCol; }
    int InplaceRow() const { return FInplaceRow; }

    // --- Updates --------------------------------------------------------------------------
    // Nested; nothing is painted while the count is above 0 and the whole control repaints
    // when it returns to 0.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Removes a column / row and its extent. Raise kvGridIndexOutOfRange outside the grid.
    virtual void DeleteColumn(int aCol);
    virtual void DeleteRow(int aRow);
    // Moves a column / row with its extent; the current cell follows it.
    void MoveColumn(int fromIndex, int toIndex);
    void MoveRow(int fromIndex, int toIndex);

    // Classifies a cell; the engine knows no cell kinds and answers ctNone.
    virtual TInternalGridCellType WhichCoord(TGridCoord coord);
    // Fills Args for a raw cell (the base clears them and fills TGridCellCoordArgs).
    virtual void GetCellArgs(int aCol, int aRow, TEventArgs& args);

    // --- Events (Sender first; handlers run before the grid's own handling) ---------------
    std::function<void(QObject*sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                       int y)>
        OnInternalGridMouseDown, OnInternalGridMouseUp;
    std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)>
        OnInternalGridMouseMove;
    // Args come from NewCellArgs and are filled by GetCellArgs.
    std::function<void(QObject*sender, TEventArgs&args)> OnInternalGridClick,
        OnInternalGridDblClick;
    // The editor's initial text / the cell's Qt input mask.
    std::function<void(QObject*sender, TEventArgs&args, QString&text)> OnGetEditText, OnGetEditMask;
    // After an edited text was committed.
    std::function<void(QObject* sender, int aCol, int aRow, const QString& value)> OnChangeEditText;
    std::function<void(QObject* sender, int aCol, int aRow, bool& canSelect)> OnSelectCell;
    std::function<void(QObject* sender)> OnTopLeftChanged;
    // The control's key events; setting Key to 0 in OnKeyDown stops the grid's handling.
    std::function<void(QObject*sender, int&key, Qt::KeyboardModifiers shift)> OnKeyDown, OnKeyUp;
    std::function<void(QObject* sender, QString& text)> OnKeyPress;
    // Setting Handled stops the grid's own wheel handling.
    std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int delta, QPoint pos,
                       bool& handled)>
        OnMouseWheel;

protected:
    // --- Hooks ----------------------------------------------------------------------------
    // Paints the clip region: every cell meeting it through DrawCell, the grid lines, the
    // background beyond the grid and the sizing or moving marker. While the update count is
    // above 0 only the background is filled.
    virtual void Paint(QPainter& painter, const QRegion& clip);
    // Paints one cell (Rect excludes its lines; the brush is already set to the cell's colour
    // and the rectangle filled).
    virtual void DrawCell(QPainter& painter, int aCol, int aRow, const QRect& rect,
                          TGridDrawState state);
    // Runs after the user resized a column.
    virtual void GridLayoutChanged() {}
    // Decides the mouse mode a press at (X, Y) would start: gsColSizing with the column,
    // line position and offset, or gsNormal.
    virtual void CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos,
                                 int& sizingOfs);
    virtual bool CanEditShow();
    virtual TMyInplaceEdit* CreateEditor();
    // Width of a column sized with Ctrl held; the base sets that column only.
    virtual void SetLinkedColWidth(int aCol, int width);
    virtual void CellDblClick(int aCol, int aRow);
    virtual void CellClick(int aCol, int aRow);
    // May a cell become current? The base asks OnSelectCell.
    virtual bool SelectCell(int aCol, int aRow);
    virtual QString GetEditText(int aCol, int aRow);
    virtual QString GetEditMask(int aCol, int aRow);
    // Stores an edited text; the base stores nothing.
    virtual void SetEditText(int aCol, int aRow, const QString& value);
    // Asked before every key that would modify the editor's text.
    virtual bool CanEditModify() { return FCanEditModify; }
    virtual void TopLeftChanged();
    virtual void ColumnMoved(int fromIndex, int toIndex);
    virtual void RowMoved(int fromIndex, int toIndex);
    // Argument object handed to the cell events; the base gives a TGridCellCoordArgs.
    virtual std::unique_ptr<TEventArgs> NewCellArgs();
    // Sender of the events (the grid itself unless a descendant names its owner).
    virtual QObject* EventSender() { return this; }

    // Makes (ACol, ARow) the current cell if SelectCell allows it, with the anchor when
    // MoveAnchor (or without range selection), scrolled into view when Show; fires no click.
    // Raises kvGridIndexOutOfRange outside the grid.
    void MoveCurrent(int aCol, int aRow, bool moveAnchor, bool show);

    // Keyboard handling after OnKeyDown.
    void KeyDown(int key, Qt::KeyboardModifiers shift);
    // A key the in-place editor passes on: OnKeyDown first, as for keys typed on the grid.
    void EditorKeyDown(int key, Qt::KeyboardModifiers shift);
    // One tick of the 60 ms timer of selecting and moving: scrolls one cell towards a pointer
    // beyond the scrolled area.
    void TimerTick();
    QTimer* ScrollTimer() { return &FTimer; }

    TGridAxisInfo HorzAxis() const;
    TGridAxisInfo VertAxis() const;
    bool RightToLeft() const { return layoutDirection() == Qt::RightToLeft; }
    // Physical viewport rectangle for a logical pixel span on each axis.
    QRect PhysicalRect(int64_t left, int64_t top, int64_t right, int64_t bottom) const;
    void InvalidateCell(int aCol, int aRow);
    void InvalidateGridRect(const TGridRect& r);
    void InvalidateGrid();

    bool FCanEditModify = true;

    // --- Qt plumbing ----------------------------------------------------------------------
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ChangeSize(int newColCount, int newRowCount);
    void Initialize();
    void FocusCell(int aCol, int aRow, bool moveAnchor);
    void ClampInView(TGridCoord coord);
    void MoveTopLeft(int left, int top);
    void SelectionMoved(const TGridRect& oldSel, TGridCoord oldCurrent);
    void UpdateScrollRange();
    void UpdateEdit();
    void UpdateEditorGeometry();
    void CommitEditor();
    void ExtentsChanged();
    int LogicalX(int physicalX) const;
    TGridCoord MaxTopLeft() const;
    void SetMarker(int kind, int pos);
    int ColumnStart(int aCol) const;
    void MouseDown(QMouseEvent* event, bool dbl);

    QFont FDataFont;
    QColor FDataColor;
    QColor FTotalValueColor;
    TGridCoord FAnchor{0, 0};
    TGridCoord FTopLeft{0, 0};
    TGridCoord FCurrent{0, 0};
    TGridExtents FColWidths;
    TGridExtents FRowHeights;
    TKorvaneGridOptions FOptions = kDefaultGridOptions;
    int FFixedCols = 0;
    int FFixedRows = 0;
    int FColCount = 1;
    int FRowCount = 1;
    int FDefaultColWidth = 100;
    int FDefaultRowHeight = 20;
    int FGridLineWidth = 1;
    TScrollStyle FScrollBars = ssBoth;
    TBorderStyle FBorderStyle = bsSingle;
    QColor FFixedColor;
    QColor FColor;
    int FColOffset = 0;
    QPoint FHitTest;
    int FMoveIndex = 0;
    int FMovePos = 0;
    int FSizingPos = 0;
    int FSizingOfs = 0;
    int FSizingIndex = 0;
    int FUpdateCount = 0;
    TMyInplaceEdit* FInplaceEdit = nullptr; // a child widget: Qt's parent owns it
    int FInplaceCol = -1;
    int FInplaceRow = -1;
    QString FInplaceOriginal;
    bool FEditorMode = false;
    TGridState FGridState = gsNormal;
    QTimer FTimer;
    QPainter* FCanvas = nullptr;
    int FMarkerKind = 0; // 0 none, 1 sizing line, 2 column move, 3 row move
    int FMarkerPos = 0;
    int FWheelRemainder = 0;
    bool FSyncingBars = false;
};

} // namespace kv
