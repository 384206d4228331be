#pragma once
// TInternalGrid: the pivot cell grid. The grid engine bound to one TGridInfo: it takes its
// counts and fixed rows and columns from the pivot layout, draws the dimension captions, the
// row and column labels as merged rectangles with their expand buttons, the summary, function
// and sub-function headers with the sort arrow, and the data cells (formatted with each
// summary's format, subtotal colours, the hover heat map, comment markers). Button clicks,
// header clicks, context-menu choices, comment edits and in-place edits become operations on
// the TGridInfo.
//
// Binding. The grid is a change listener of its TGridInfo (not owned; it must outlive the
// grid, which unlinks itself when destroyed: an owner that holds both deletes the grid first).
// While bound, the grid answers the TGridInfo's OnSaveColumnWidths and OnRestoreColumnWidths. The TGridInfo tells its listeners synchronously
// inside EndChange; the grid only queues the event and handles it (GridChanged) when the Qt
// event loop delivers it, in posting order. Until then it paints its background only. It keeps
// no label or sub-level node across a change: nodes under the mouse, in menus and in the comment
// editor are found again from their cell when they are used.
//
// Geometry. Node rectangles are worked out at every paint for the nodes on screen only, from
// the cell rectangles (R) the TGridInfo keeps with its layout; a node's Rect and its buttons'
// Rect hold what the last paint that showed it computed. Hit tests go from the cell under the
// mouse to its label through the leaf label of that row or column, so nothing depends on the
// number of rows or columns off screen.
//
// Events have the grid's owner (the pivot grid control) as Sender, or the grid itself when it
// was created without one. Texts from data (member names, attributes, comments) are drawn and
// shown as plain text.
//
// Coordinates: ACol/ARow are raw grid cells; data coordinates count from the first data cell
// (data X = raw X - (DimsCol + OffsetCol), data Y = raw Y - (DimsRow + OffsetRow)).

#include "grid/cellgridargs.h"
#include "grid/gridengine.h"
#include "grid/gridglyphs.h"
#include "view/coloredcells.h"
#include "view/pivotlayout.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kv {

class TAttributesHintWindow;
class TCaptionNode;
class TGridButton;
class TQuickMenu;

// What lies under the mouse: data coordinates, the cell type and, over a label, the label.
struct TCurrentPos {
    int X = -1;
    int Y = -1;
    TInternalGridCellType CellType = ctNone;
    TLabelNode* LabelNode = nullptr;
};

// Action codes of the context menu: plain codes 1..11, families with the value added.
enum : int {
    kMenuExpandDimValue = 1,
    kMenuExpandHierValue = 2,
    kMenuCollapseDimValue = 3,
    kMenuHideMembersBelow = 4,
    kMenuExpandAllNodes = 5,
    kMenuCollapseAllNodes = 6,
    kMenuHideMembersExceptThis = 7,
    kMenuHideThisMember = 8,
    kMenuShowAllMembers = 9,
    kMenuLabelComment = 10,
    kMenuDataComment = 11,
    kMenuFunction = 0x100000,        // + TFunction
    kMenuSubFunction = 0x200000,     // + TSubFunction
    kMenuMoveToGroup = 0x500000,     // + group index
    kMenuGroupBelow = 0x600000,      // + group index
    kMenuTotalAppearance = 0x700000, // + TTotalAppearance
    kMenuSortType = 0x800000,        // + TDimSortType
};

class TInternalGrid : public TCustomInternalGrid, public IGridInfoListener {
    Q_OBJECT

public:
    // Owner: the control that relays the events (their Sender), also the Qt parent. Links to
    // GridInfo at once; the first layout arrives through the event loop.
    TInternalGrid(QWidget* owner, TGridInfo& gridInfo);
    ~TInternalGrid() override;

    // ---- Binding ----
    TGridInfo& GridInfo() const { return *FGridInfo; }
    // The last applied layout came from an active cube (and the grid has its cube).
    bool ActiveGrid() const { return FActiveGrid; }
    // The cube whose facts the grid's edits go to: at first the TGridInfo's. Setting it
    // re-applies the layout; without it (or with another cube than the TGridInfo's) the grid
    // is inactive, painting only its background and ignoring clicks, hover and menus.
    TCustomKorvane* Korvane() const { return FCube; }
    void SetKorvane(TCustomKorvane* cube);

    // ---- Appearance (setters repaint) ----
    const QFont& CaptionFont() const { return FCaptionFont; }
    void SetCaptionFont(const QFont& value);
    QColor CaptionColor() const { return FCaptionColor; }
    void SetCaptionColor(const QColor& value);
    const QFont& LabelFont() const { return FLabelFont; }
    void SetLabelFont(const QFont& value);
    QColor LabelColor() const { return FLabelColor; }
    void SetLabelColor(const QColor& value);
    QColor LabelSumColor() const { return FLabelSumColor; }
    void SetLabelSumColor(const QColor& value);
    QColor GridLineColor() const { return FGridLineColor; }
    void SetGridLineColor(const QColor& value);
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value);
    // The heat map follows the mouse.
    bool ShowColorHint() const { return FShowColorHint; }
    void SetShowColorHint(bool value);
    // Empty data cells show 0 in their format instead of nothing.
    bool FormatNulls() const { return FFormatNulls; }
    void SetFormatNulls(bool value);
    // vsXP shades the fixed cells with a gradient.
    TkvVisualStyle VisualStyle() const { return FVisualStyle; }
    void SetVisualStyle(TkvVisualStyle value);
    bool ShowPopups() const { return FShowPopups; }
    void SetShowPopups(bool value) { FShowPopups = value; }
    // Member attributes appear in the hover hints.
    bool ShowExtraAttributes() const { return FShowExtraAttributes; }
    void SetShowExtraAttributes(bool value) { FShowExtraAttributes = value; }
    // Header and caption glyphs.
    bool ShowIcons() const { return FShowIcons; }
    void SetShowIcons(bool value);
    // Off: the grid fills the cell backgrounds and leaves the contents to OnCustomDrawCell.
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool value);
    const TGlyphList& Indicators() const { return FIndicators; }
    const TGlyphList& ExtraIndicators() const { return FExtraIndicators; }

    // ---- Cells ----
    TInternalGridCellType WhichCoord(TGridCoord coord) override;
    // The raw cell under a viewport pixel; -1 on an axis outside the cells, and for columns at
    // or beyond the last data column of the layout.
    TGridCoord MouseCoord(int x, int y) const;
    int RawToDataX(int x) const { return x - (FLayout.DimsCol + FLayout.OffsetCol); }
    int RawToDataY(int y) const { return y - (FLayout.DimsRow + FLayout.OffsetRow); }
    int DataToRawX(int x) const { return x + FLayout.DimsCol + FLayout.OffsetCol; }
    int DataToRawY(int y) const { return y + FLayout.DimsRow + FLayout.OffsetRow; }
    void RawToDataCoord(int& x, int& y) const {
        x = RawToDataX(x);
        y = RawToDataY(y);
    }
    void DataToRawCoord(int& x, int& y) const {
        x = DataToRawX(x);
        y = DataToRawY(y);
    }
    // The value of data cell (ARow, ACol), from the TGridInfo.
    bool GetDataAsDouble(int aRow, int aCol, double& res);
    // Args (a TGridCellArgs or descendant) describing raw cell (ACol, ARow); cleared for any
    // other kind of arguments or an inactive grid.
    void GetCellArgs(int aCol, int aRow, TEventArgs& args) override;
    // The same for the cell under a viewport pixel.
    void GetCellArgsAt(int x, int y, TGridCellArgs& args);
    // The node drawn over raw cell (ACol, ARow), or nullptr.
    TLabelNode* LabelNodeAt(int aCol, int aRow) const;
    TSubLevelNode* SubLevelNodeAt(int aCol, int aRow) const;
    TCaptionNode* CaptionNodeAt(int aCol, int aRow) const;
    // The viewport rectangle of a cell rectangle (grid lines included), as painted now; far
    // outside the viewport for cells scrolled away.
    QRect CellRectPixels(const TCellRect& r) const;
    // The label button under a viewport pixel (with its label), or nullptr.
    TGridButton* ButtonAt(int x, int y, TLabelNode** node = nullptr) const;

    // ---- Column widths ----
    // Every column's width; empty while all have the default.
    std::vector<int32_t> SerializeColumnWidths() const;
    // The first min(count, ColCount) widths, each limited to 0..32767; with Refresh the grid
    // recalculates and repaints. Widths given while a layout is on its way are applied to it.
    void RestoreColumnWidths(const std::vector<int32_t>& widths, bool refresh);
    // Fixed columns fitted to the control (FitFixedColumnWidths).
    void FitFixedColumns();

    // ---- Change handling ----
    // IGridInfoListener: queues the event.
    void GridInfoChanged(TGridInfo& sender, uint32_t eventAndFlags) override;
    // Handles one grid event now (what the queue delivers): re-applies the layout or
    // repaints by kind, keeps the scroll position with kGridEventKeepScroll and moves the
    // current cell to the drilled member after a drill with the mouse.
    void GridChanged(uint32_t eventAndFlags);
    // Counts, fixed counts and extents from the layout (fixed counts to 0 first, then the
    // counts, then the fixed counts, whenever the fixed counts change).
    void ApplyGridLayout();
    // Row heights of wrapped labels (WordWrap of the TGridInfo), else the default height.
    void UpdateRowHeights();
    // Grid events received and not handled yet.
    int PendingChanges() const { return FPendingChanges; }

    // ---- Hover, hints, menus, comments ----
    // One tick of the 200 ms hover timer (the heat map and the hints); public for tests.
    void HoverTimerTick();
    QTimer& HoverTimer() { return FTimer; }
    TCurrentPos CurrentPos() const;
    TAttributesHintWindow* HintWindow() const { return FAttributesForm; }
    TQuickMenu* Menu() const { return FMenu; }
    // Fills the context menu for the cell under a viewport pixel and runs OnGetPopupMenu; the
    // arguments live until the next menu. Nothing is shown.
    TGetPopupMenuArgs& BuildPopupMenu(int x, int y);
    // Runs the menu's action Code for the cell the last menu was built for.
    void RunMenuAction(int code);
    // The modal comment editor for a label or data cell (raw coordinates), opened at GlobalPos;
    // OK stores the comment.
    void EditCellComment(int aCol, int aRow, const QPoint& globalPos);

    // ---- Events ----
    // Before every caption, label, header and data cell is drawn.
    std::function<void(QObject* sender, TDrawCellEventArgs& args)> OnDrawCell;
    // Data cells (data coordinates), when OnDrawCell is not assigned.
    std::function<void(QObject* sender, int col, int row, bool isNull, double value,
                       QString& valueString, QFont& font, QColor& fontColor, QColor& color,
                       TAlignment& alignment, TGridDrawState state)>
        OnDrawDataCell;
    // Labels, when OnDrawCell is not assigned.
    std::function<void(QObject* sender, QString& value, QFont& font, QColor& fontColor,
                       QColor& color, TLabelNode* labelNode)>
        OnDrawLabelCell;
    // Captions, when OnDrawCell is not assigned.
    std::function<void(QObject* sender, QString& value, QFont& font, QColor& fontColor,
                       QColor& color, TDimensionState* dimState)>
        OnDrawCaptionCell;
    // After the grid drew a cell.
    std::function<void(QObject* sender, TCustomDrawCellEventArgs& args)> OnCustomDrawCell;
    // Before a label's button is drawn; Done suppresses the grid's own button.
    std::function<void(QObject*sender, TCustomDrawCellButtonEventArgs&args)>
        OnCustomDrawCellValueButton, OnCustomDrawCellHierButton;
    // May extend the menu or put another one in PopupMenu.
    std::function<void(QObject* sender, TGetPopupMenuArgs& args)> OnGetPopupMenu;
    // May refuse the editor (AllowEdit) or give its text (DefaultEditValue).
    std::function<void(QObject* sender, TBeforeEditCellEventArgs& args)> BeforeEditCell;
    // An edited text of an editable summary; see TSetEditTextEventArgs.
    std::function<void(QObject* sender, TSetEditTextEventArgs& args)> OnSetEditText;

protected:
    void Paint(QPainter& painter, const QRegion& clip) override;
    void GridLayoutChanged() override;
    void SetLinkedColWidth(int aCol, int width) override;
    bool CanEditShow() override;
    QString GetEditText(int aCol, int aRow) override;
    void SetEditText(int aCol, int aRow, const QString& value) override;
    std::unique_ptr<TEventArgs> NewCellArgs() override;
    QObject* EventSender() override;

    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct TAxisSums {
        uint64_t Version = ~uint64_t{0};
        int32_t Default = -1;
        int32_t Line = -1;
        std::vector<int64_t> Sums; // Sums[n]: pixels of the first n entries of the block
    };
    // Pixel positions of one axis for cells on and off screen: fixed cells from 0, scrolled
    // cells from the fixed boundary (less the pixel scroll offset) counted from the first
    // scrolled cell on screen, backwards for cells before it.
    struct TPixelAxis {
        const TGridExtents* Ext = nullptr;
        const TAxisSums* Sums = nullptr;
        int64_t Default = 0;
        int64_t Line = 0;
        int32_t Fixed = 0;
        int32_t First = 0;
        int64_t Scroll = 0;
        int64_t Extent(int64_t index) const;
        // Pixels of cells 0..N-1 with their lines.
        int64_t Prefix(int64_t n) const;
        int64_t Start(int64_t index) const;
        // The pixel after the cell's line.
        int64_t End(int64_t index) const { return Start(index) + Extent(index) + Line; }
    };
    // One data column on screen.
    struct TColumnInfo {
        int Raw = 0;
        int DataCol = 0;
        int64_t Left = 0;
        int64_t Width = 0;
        TSubLevelNode* Sub = nullptr;
        TLabelNode* ColLabel = nullptr;
        int SumInfoID = -1;
        TFunction Fun = stSum;
        TSubFunction SubFun = sstValue;
        QString Format;
        TAlignment Alignment = taRightJustify;
    };
    struct TPaintContext {
        TGridAxisInfo H;
        TGridAxisInfo V;
        TPixelAxis X;
        TPixelAxis Y;
        std::vector<TLabelNode*> RowLabels;
        std::vector<TLabelNode*> ColLabels;
        std::vector<TSubLevelNode*> SubLevels;
        std::vector<TColumnInfo> Columns;
        QLocale Locale;
        bool DataComments = false;
        bool Heat = false;
        double Mi = 0;
        double Ma = 0;
    };

    // A viewport rectangle from logical pixel bounds (right and bottom exclusive), clamped far
    // outside the screen.
    static QRect PixelRect(int64_t left, int64_t top, int64_t right, int64_t bottom);
    // Asks for the layout to be applied again through the event loop (once).
    void RequestRelayout();
    TPixelAxis ColAxis() const;
    TPixelAxis RowAxis() const;
    // The view is active on the grid's cube.
    bool CubeActive() const;
    // The applied layout is the view's (or the inactive one without the cube) and no change is
    // on its way.
    bool LayoutCurrent() const;
    void InvalidateButton(int kind, int left, int top);
    void ClearHover();
    void HideHint();
    void ShowHint(const QStringList& lines);
    QStringList LabelHintLines(const TLabelNode& node, bool withComment, bool withAttributes) const;
    void RebuildHeatCells();
    void AfterLeftPress(const QPoint& pos);
    void ShowPopupMenu(const QPoint& pos);
    bool EditableCell(int aCol, int aRow) const;
    void FillEditArgs(TEditCellEventArgs& args, int aCol, int aRow);
    void FillDataCellArgs(TGridCellArgs& args, int dataCol, int dataRow);
    void ApplyPendingWidths();

    // Painting (internalgridpaint.cpp).
    void LayoutNodes(TPaintContext& ctx);
    void DrawFixedBackground(QPainter& p, const QRect& r, const QColor& color) const;
    void DrawCaptionNode(QPainter& p, TCaptionNode& node, bool column);
    void DrawLabelNode(QPainter& p, TLabelNode& node);
    void DrawSubLevelNode(QPainter& p, TSubLevelNode& node);
    void DrawButton(QPainter& p, TLabelNode& node, TGridButton& button, bool hier, int index,
                    bool expanded);
    void DrawDataCell(QPainter& p, const TPaintContext& ctx, const TColumnInfo& col,
                      TLabelNode* rowNode, int dataRow, const QRect& rect, TGridDrawState state);
    void CustomDraw(QPainter& p, const QRect& rect);

    QWidget* FOwner;
    TGridInfo* FGridInfo;
    TCustomKorvane* FCube;
    bool FActiveGrid = false;
    TGridLayout FLayout;
    int FPendingChanges = 0;
    bool FRelayoutPosted = false;
    bool FFitting = false;
    std::vector<int32_t> FPendingWidths;
    bool FHavePendingWidths = false;

    QFont FCaptionFont;
    QColor FCaptionColor;
    QFont FLabelFont;
    QColor FLabelColor;
    QColor FLabelSumColor;
    QColor FGridLineColor;
    TGlyphList FIndicators;
    TGlyphList FExtraIndicators;
    TkvVisualStyle FVisualStyle = vsNormal;
    TkvcColorSchema FColorSchema = kvcHighestIsHot;
    bool FShowColorHint = true;
    bool FFormatNulls = false;
    bool FShowPopups = true;
    bool FShowExtraAttributes = true;
    bool FShowIcons = true;
    bool FDefaultDrawing = true;

    // Hover state. The hot button is kept as its label's top-left cell and its kind (1 value,
    // 2 hierarchy), never as a pointer.
    QTimer FTimer;
    int64_t FMouseKey = -1;
    QPoint FMousePos{-1, -1};
    TGridCoord FHoverCell{-1, -1};
    int FHotKind = 0;
    TGridCoord FHotCell{-1, -1};
    TGridCoord FColoredCoord{-9, -9};
    bool FColored = false;
    const TColoredCells* FHeatSource = nullptr;
    std::unordered_set<uint64_t> FHeatCells;
    int FTimerTickCnt = 0;
    TAttributesHintWindow* FAttributesForm; // a child: Qt's parent owns it

    // Menus.
    TQuickMenu* FMenu; // a child
    std::unique_ptr<TGetPopupMenuArgs> FGetPopupMenuArgs;
    TGridCoord FMenuCell{-1, -1};

    // Drill anchors turned into the data row and column the current cell follows after a drill
    // with the mouse (-1: keep that coordinate).
    bool FFollowDrill = false;
    int FFollowRow = -1;
    int FFollowCol = -1;
    // The left press that happened on a fixed cell (its release raises the click).
    bool FFixedPress = false;

    QString FDefaultEditValue;
    TDrawCellEventArgs FDrawCellEventArgs;
    TCustomDrawCellEventArgs FCustomDrawCellEventArgs;
    TCustomDrawCellButtonEventArgs FCustomDrawCellButtonEventArgs;
    mutable TAxisSums FColSums;
    mutable TAxisSums FRowSums;
};

} // namespace kv
