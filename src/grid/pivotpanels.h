#pragma once
// The panels around the cell grid of the pivot grid control:
//   TPivotPanel     a strip (rows down the left, columns above the grid, filters along the
//                   top) holding one dimension panel per dimension of its area in an inner
//                   panel that a page scroller scrolls when they do not fit; it accepts drops
//                   of this control's dimension panels;
//   TDimPivotPanel  one dimension: its display name and the member-editor button; dragged with
//                   the mouse to move the dimension;
//   TAggPanel       the corner panel left of the column strip with the dimension-map,
//                   summaries and pivot-states buttons.
// The control creates, places and frees them; they keep no pivot state beyond the dimension a
// panel shows, which the control re-links after every change.

#include "grid/pivotpanellogic.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <vector>

class QScrollArea;
class QToolButton;

namespace kv {

class TDimensionState;
class TKorvaneGrid;

// The MIME type of a dragged dimension panel: "<control token>:<dimension ID>" in ASCII. The
// token tells the control its own panels from those of another control.
inline constexpr const char* kDimensionMimeType = "application/x-velmora-dimension";

// The dimension a panel shows. DimensionState is the state as last linked; whoever acts on the
// panel looks the state up again by DimID, as the view may have rebuilt its states since.
struct TPivotDimInfo {
    int DimID = -1;
    TDimensionState* DimensionState = nullptr;
};

class TDimPivotPanel : public QWidget {
    Q_OBJECT

public:
    TDimPivotPanel(TKorvaneGrid& grid, TPivotPanelStyle style, QWidget* parent);

    const TPivotDimInfo& PivotDimInfo() const { return FPivotDimInfo; }
    int DimID() const { return FPivotDimInfo.DimID; }
    TPivotPanelStyle PivotPanelStyle() const { return FStyle; }
    // The display name as last shown.
    const QString& Caption() const { return FCaption; }
    // Links the panel to a dimension: the button's glyph (filtered or not, filter strip or
    // not) and the caption from the state's display name.
    void Link(int dimID, TDimensionState* state);
    // Takes the state's display name again; true (and a repaint) when it changed.
    bool RefreshCaption();
    QToolButton& DimWindowBtn() const { return *FDimWindowBtn; }
    // The glyph the button shows now (a TPivotGlyph).
    int ButtonGlyph() const { return FGlyph; }
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TKorvaneGrid& FGrid;
    TPivotPanelStyle FStyle;
    TPivotDimInfo FPivotDimInfo;
    QString FCaption;
    QToolButton* FDimWindowBtn; // a child
    int FGlyph = -1;
    QColor FColor;
    bool FPressed = false;
    QPoint FPressPos;
};

class TPivotPanel : public QFrame {
    Q_OBJECT

public:
    TPivotPanel(TKorvaneGrid& grid, TPivotPanelStyle style, QWidget* parent);

    TPivotPanelStyle PivotPanelStyle() const { return FPivotPanelStyle; }
    // The colour given to the dimension panels.
    QColor DimColor() const { return FDimColor; }
    void SetDimColor(const QColor& value);
    // The inner panel that holds the dimension panels, and the scroller that scrolls it.
    QWidget& Back() const { return *FBack; }
    QScrollArea& Scroller() const { return *FScroller; }
    // The page scroller's buttons (shown only when the panels do not fit).
    QToolButton& ScrollBackButton() const { return *FPrev; }
    QToolButton& ScrollForwardButton() const { return *FNext; }
    // The panels in strip order.
    const std::vector<TDimPivotPanel*>& DimPanels() const { return FDimPanels; }
    TDimPivotPanel* FindDimPanel(int dimID) const;
    // Frees every dimension panel. A panel whose handler may still be running (a drag, a
    // dialog opened from its button) is hidden at once and freed by the event loop.
    void ClearDimPanels();
    // A new panel at the end, hidden until ArrangePanels places it.
    TDimPivotPanel& AddDimPanel(int dimID, TDimensionState* state);
    // Places and shows the panels one after the other (down on the row strip, across on the
    // others), PivotWidth x PivotHeight each, and sizes the inner panel to them (at least the
    // visible area) and the scroller's buttons to what is hidden.
    void ArrangePanels(int pivotWidth, int pivotHeight);
    // A point of this strip in the inner panel's coordinates (the scroll offset included).
    QPoint ToBack(const QPoint& pos) const;
    // Enables or disables every dimension panel (while one of them is dragged).
    void SetPanelsEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void scrollBy(int steps);
    void updateScrollButtons();

    TKorvaneGrid& FGrid;
    TPivotPanelStyle FPivotPanelStyle;
    QColor FDimColor;
    QScrollArea* FScroller; // children
    QWidget* FBack;
    QToolButton* FPrev;
    QToolButton* FNext;
    std::vector<TDimPivotPanel*> FDimPanels;
    int FStep = 1;
};

class TAggPanel : public QFrame {
    Q_OBJECT

public:
    TAggPanel(TKorvaneGrid& grid, QWidget* parent);

    QToolButton& GridTool() const { return *FGridTool; }
    QToolButton& SumTool() const { return *FSumTool; }
    QToolButton& MoreIcons() const { return *FMoreIcons; }
    // Shows or hides the three buttons and packs the visible ones from x = 3 in steps of 20.
    void SetButtonsVisible(bool gridTool, bool sumTool, bool moreIcons);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pack();

    TKorvaneGrid& FGrid;
    QToolButton* FGridTool; // children
    QToolButton* FSumTool;
    QToolButton* FMoreIcons;
    QColor FColor;
};

} // namespace kv
