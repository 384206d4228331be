/*
 * Builds the widgets around a pivot grid: strips that hold one panel per dimension, the panels
 * themselves, and a corner panel with tool buttons. Clicks, drags and drops are passed to the
 * grid, which each widget holds by reference, while caption splitting, drag zones and button
 * packing come from plain functions. A strip is filled by adding panels and then arranging them,
 * because arranging places and shows them and sets the step used for scrolling. A drop is
 * converted to the coordinates of the strip's inner panel before the grid receives it.
 */
#include "grid/pivotpanels.h"

#include "foundation/messages.h"
#include "grid/cellgridlogic.h"
#include "grid/korvanegrid.h"
#include "grid/pivotglyphs.h"
#include "view/dimensionstate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace kv {

namespace {

// Lets SplitPanelCaption measure text without knowing about fonts. It has to be built from the
// very font used for painting, bold included, or the lines would break at the wrong places.
class TFontMeasurer : public ITextMeasurer {
public:
    explicit TFontMeasurer(const QFont& font) : FMetrics(font) {}
    int TextWidth(const QString& text) const override { return FMetrics.horizontalAdvance(text); }

private:
    QFontMetrics FMetrics;
};

// A 1-pixel edge: Light on the left and top, Dark on the right and bottom.
void edge(QPainter& p, const QRect& r, const QColor& light, const QColor& dark) {
    p.setPen(light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, so the top-right and bottom-left corner pixels, which both pairs of lines
    // share, end up dark.
    p.setPen(dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// The XP look of the fixed cells: a vertical gradient from half to 1.6 times the colour with a
// darker-to-lighter strip of 3 pixels at the right edge.
void xpGradient(QPainter& p, const QRect& r, const QColor& color) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, ScaleColor(color, 0.5));
    g.setColorAt(0.2, ScaleColor(color, 0.8));
    g.setColorAt(0.8, ScaleColor(color, 1.2));
    g.setColorAt(1, ScaleColor(color, 1.6));
    p.fillRect(r, g);
    QLinearGradient strip(r.topLeft(), r.bottomLeft());
    strip.setColorAt(0, ScaleColor(color, 0.5));
    strip.setColorAt(1, ScaleColor(color, 1.6));
    // QRect::right() is the last column inside the rectangle, so starting at right - 2 with width
    // 3 covers exactly the last three columns.
    p.fillRect(QRect(r.right() - 2, r.top(), 3, r.height()), strip);
}

QToolButton* flatButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    // Without focus, a click on the button does not take the keyboard focus from the widget that
    // has it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// ---- TDimPivotPanel ----

TDimPivotPanel::TDimPivotPanel(TKorvaneGrid& grid, TPivotPanelStyle style, QWidget* parent)
    : QWidget(parent), FGrid(grid), FStyle(style), FDimWindowBtn(flatButton(this)) {
    // The button covers x 1 to 18, which is why paintEvent starts the first caption line at 19.
    // Moving or widening it means changing that value too.
    FDimWindowBtn->setGeometry(1, 1, 18, 18);
    FDimWindowBtn->setIconSize(QSize(16, 16));
    FDimWindowBtn->setCursor(Qt::PointingHandCursor);
    connect(FDimWindowBtn, &QToolButton::clicked, this, [this] { FGrid.DimButtonClicked(*this); });
}

// Binds the panel to a dimension. The state may be null, which gives an empty caption and the
// unfiltered glyph. The strip style and the filter together choose among four glyphs, for example
// a filtered dimension on the filter strip gets pgDimInDrill.
void TDimPivotPanel::Link(int dimID, TDimensionState* state) {
    FPivotDimInfo.DimID = dimID;
    FPivotDimInfo.DimensionState = state;
    const bool filtered = state && state->Filtered();
    const TPivotGlyph glyph = FStyle == psPages ? (filtered ? pgDimInDrill : pgDimInactive)
                                                : (filtered ? pgDimDrill : pgDimActive);
    // The icon is painted anew just when the glyph differs, so linking again with the same filter
    // state costs no drawing.
    if (glyph != FGlyph) {
        FGlyph = glyph;
        FDimWindowBtn->setIcon(QIcon(PivotGlyph(glyph)));
    }
    FCaption = state ? state->DisplayName() : QString();
    update();
}

// Looks the state up again by its ID and replaces the stored pointer even when the caption stays
// the same. The result tells whether the caption changed. The glyph is left alone, so a changed
// filter shows up only through Link.
bool TDimPivotPanel::RefreshCaption() {
    TDimensionState* state = FGrid.FindDimensionDimID(FPivotDimInfo.DimID);
    FPivotDimInfo.DimensionState = state;
    const QString caption = state ? state->DisplayName() : QString();
    if (caption == FCaption)
        return false;
    FCaption = caption;
    update();
    return true;
}

void TDimPivotPanel::SetColor(const QColor& value) {
    FColor = value;
    update();
}

void TDimPivotPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const QPalette pal = palette();
    const TVisualSettings& vs = FGrid.VisualSettings();
    if (vs.VisualStyle() == vsXP) {
        xpGradient(p, r, FColor);
        edge(p, r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    } else {
        p.fillRect(r, FColor);
        edge(p, r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    }
    QFont font = vs.DimPanelFont();
    font.setBold(true);
    p.setFont(font);
    p.setPen(pal.color(QPalette::ButtonText));
    p.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics fm(font);
    const int t = fm.height();
    const int textLeft = 19;
    const int textRight = width() - 2; // exclusive
    // Centres the first line in the 18 pixels beside the button: a text height of 14 gives top =
    // 2, and 18 or more gives 0. DimPanelHeight reserves the same max(h, 18) for this line.
    const int top = (std::max(t, 18) - t) / 2;
    const int lines = vs.DimPanelLines();
    if (lines <= 1) {
        const QRect area(textLeft, top, std::max(textRight - textLeft, 0), t);
        p.setClipRect(area);
        // A caption that fits is centred; a longer one is left-aligned, so its beginning stays
        // readable and the clip cuts its end.
        const bool fits = fm.horizontalAdvance(FCaption) <= area.width();
        p.drawText(area,
                   (fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine,
                   FCaption);
        return;
    }
    const TFontMeasurer measurer(font);
    // Later lines start at x = 2 below the button and so are wider than the first. With a panel
    // width of 100, textRight is 98, the first line gets 79 pixels and the others get 96.
    const QStringList parts =
        SplitPanelCaption(FCaption, textRight - textLeft, textRight - 2, lines, measurer);
    for (int i = 0; i < parts.size(); ++i) {
        const int x = i == 0 ? textLeft : 2;
        const QRect area(x, top + i * t, std::max(textRight - x, 0), t);
        p.setClipRect(area);
        p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, parts[i]);
    }
}

void TDimPivotPanel::mousePressEvent(QMouseEvent* event) {
    // A press arms a drag only with the left button and outside the zones that DragStartAllowed
    // excludes. Any other press disarms it, yet is still accepted below and so does not travel on
    // to the strip.
    FPressed =
        event->button() == Qt::LeftButton && DragStartAllowed(event->position().toPoint(), size());
    FPressPos = event->position().toPoint();
    event->accept();
}

void TDimPivotPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!FPressed || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements of the hand during a click stay below the platform's drag distance and start
    // nothing.
    if ((event->position().toPoint() - FPressPos).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so further moves cannot start a second one; that takes a new
    // press.
    FPressed = false;
    FGrid.StartDimDrag(*this);
}

void TDimPivotPanel::mouseReleaseEvent(QMouseEvent*) {
    FPressed = false;
}

// ---- TPivotPanel ----

TPivotPanel::TPivotPanel(TKorvaneGrid& grid, TPivotPanelStyle style, QWidget* parent)
    : QFrame(parent), FGrid(grid), FPivotPanelStyle(style) {
    setAcceptDrops(true);
    const bool vertical = style == psRows;
    auto* box = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    // Room for the outer raised and the inner lowered bevel.
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(0);
    FPrev = flatButton(this);
    FNext = flatButton(this);
    FPrev->setArrowType(vertical ? Qt::UpArrow : Qt::LeftArrow);
    FNext->setArrowType(vertical ? Qt::DownArrow : Qt::RightArrow);
    for (QToolButton* b : {FPrev, FNext}) {
        if (vertical)
            b->setFixedHeight(12);
        else
            b->setFixedWidth(12);
        // Holding an arrow down repeats its click and so keeps scrolling panel by panel.
        b->setAutoRepeat(true);
        b->hide();
    }
    connect(FPrev, &QToolButton::clicked, this, [this] { scrollBy(-1); });
    connect(FNext, &QToolButton::clicked, this, [this] { scrollBy(1); });
    FScroller = new QScrollArea(this);
    FScroller->setFrameShape(QFrame::NoFrame);
    FScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The inner panel's size is set by updateScrollButtons; a resizable widget would have its size
    // managed by the scroll area instead.
    FScroller->setWidgetResizable(false);
    FScroller->viewport()->setAutoFillBackground(false);
    FScroller->setFocusPolicy(Qt::NoFocus);
    FBack = new QWidget;
    FBack->setAutoFillBackground(false);
    // The scroll area takes ownership of the inner panel here, which is why it was created without
    // a parent.
    FScroller->setWidget(FBack);
    box->addWidget(FPrev);
    box->addWidget(FScroller, 1);
    box->addWidget(FNext);
}

// The colour is also kept for panels added later, which AddDimPanel paints with it.
void TPivotPanel::SetDimColor(const QColor& value) {
    FDimColor = value;
    for (TDimPivotPanel* panel : FDimPanels)
        panel->SetColor(value);
}

TDimPivotPanel* TPivotPanel::FindDimPanel(int dimID) const {
    for (TDimPivotPanel* panel : FDimPanels)
        if (panel->DimID() == dimID)
            return panel;
    return nullptr;
}

void TPivotPanel::ClearDimPanels() {
    for (TDimPivotPanel* panel : FDimPanels) {
        panel->hide();
        // Its drag or its button's dialog may be running under this call.
        panel->deleteLater();
    }
    // The list is emptied at once, so lookups and layout no longer meet panels that are hidden and
    // waiting for deletion.
    FDimPanels.clear();
}

TDimPivotPanel& TPivotPanel::AddDimPanel(int dimID, TDimensionState* state) {
    auto* panel = new TDimPivotPanel(FGrid, FPivotPanelStyle, FBack);
    panel->SetColor(FDimColor);
    panel->Link(dimID, state);
    // Shown by ArrangePanels once it stands in its place: shown at the default place it could
    // take the mouse's hover state from a panel that stands there.
    FDimPanels.push_back(panel);
    return *panel;
}

void TPivotPanel::ArrangePanels(int pivotWidth, int pivotHeight) {
    const bool vertical = FPivotPanelStyle == psRows;
    // The step is the panel size along the strip, at least 1. Both the content length and the
    // scroll distance are computed from it, so it must be set before updateScrollButtons runs.
    FStep = std::max(vertical ? pivotHeight : pivotWidth, 1);
    for (size_t i = 0; i < FDimPanels.size(); ++i) {
        const int at = static_cast<int>(i);
        if (vertical)
            FDimPanels[i]->setGeometry(0, at * pivotHeight, pivotWidth, pivotHeight);
        else
            FDimPanels[i]->setGeometry(at * pivotWidth, 0, pivotWidth, pivotHeight);
        FDimPanels[i]->show();
    }
    updateScrollButtons();
}

void TPivotPanel::updateScrollButtons() {
    const bool vertical = FPivotPanelStyle == psRows;
    const int count = static_cast<int>(FDimPanels.size());
    const int content = count * FStep;
    const QRect inner = contentsRect();
    // Measured on the strip itself and not on the scroller, whose size changes when the arrows
    // appear. Showing them therefore cannot alter the answer and make them flicker. Five panels of
    // 100 in a room of 400 give 500 > 400, so the arrows show.
    const int room = vertical ? inner.height() : inner.width();
    const bool scroll = content > room && room > 0;
    FPrev->setVisible(scroll);
    FNext->setVisible(scroll);
    // The inner panel covers at least the visible area, so that a drop beside the last panel
    // lands on it too.
    const QSize view = inner.size();
    if (vertical)
        FBack->resize(std::max(view.width(), 0), std::max(content, view.height()));
    else
        FBack->resize(std::max(content, view.width()), std::max(view.height(), 0));
}

void TPivotPanel::scrollBy(int steps) {
    QScrollBar* bar = FPivotPanelStyle == psRows ? FScroller->verticalScrollBar()
                                                 : FScroller->horizontalScrollBar();
    // The scroll bar is hidden by policy but still holds the position, and setValue limits it to
    // its range, so scrolling past either end just stops there.
    bar->setValue(bar->value() + steps * FStep);
}

QPoint TPivotPanel::ToBack(const QPoint& pos) const {
    // The inner panel moves as it scrolls, so this mapping includes the scroll offset. With the
    // arrows shown the scroller starts at x = 14 (margin 2, arrow 12); scrolled by 100, a drop at
    // x = 50 becomes 136, which is index 1 for panels 100 wide.
    return FBack->mapFrom(this, pos);
}

// Reaches just the panels now in the list; one added afterwards does not inherit this setting.
void TPivotPanel::SetPanelsEnabled(bool enabled) {
    for (TDimPivotPanel* panel : FDimPanels)
        panel->setEnabled(enabled);
}

void TPivotPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    const QRect outer = rect();
    edge(p, outer, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    // One pixel further in and with the colours swapped, this gives the lowered bevel. The two
    // edges fill the 2-pixel margins set on the layout.
    edge(p, outer.adjusted(1, 1, -1, -1), pal.color(QPalette::Dark), pal.color(QPalette::Light));
}

void TPivotPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // A new size changes the room, so the arrows and the inner panel's size have to be worked out
    // again.
    updateScrollButtons();
}

void TPivotPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (!FGrid.AcceptsDimDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    // The action is set explicitly and confirmed with accept(), because acceptProposedAction()
    // would put the proposed action back in place of the move.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TPivotPanel::dragMoveEvent(QDragMoveEvent* event) {
    if (!FGrid.AcceptsDimDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TPivotPanel::dropEvent(QDropEvent* event) {
    int dimID = -1;
    if (!FGrid.AcceptsDimDrop(event->mimeData(), &dimID)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // DropDecision expects the point in inner-panel coordinates, so a raw strip position would
    // give a wrong index once the strip is scrolled.
    FGrid.DropDimension(*this, dimID, ToBack(event->position().toPoint()));
}

void TPivotPanel::wheelEvent(QWheelEvent* event) {
    // Vertical movement wins; horizontal movement counts only when there is none. Each event
    // scrolls one panel whatever its size. While the arrows are hidden there is nothing to scroll,
    // and the ignored event goes on to the parent.
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0 || !FPrev->isVisible()) {
        event->ignore();
        return;
    }
    scrollBy(delta > 0 ? -1 : 1);
    event->accept();
}

// ---- TAggPanel ----

TAggPanel::TAggPanel(TKorvaneGrid& grid, QWidget* parent)
    : QFrame(parent), FGrid(grid), FGridTool(flatButton(this)), FSumTool(flatButton(this)),
      FMoreIcons(flatButton(this)) {
    FGridTool->setIcon(QIcon(PivotGlyph(pgGridTool)));
    FGridTool->setToolTip(GetMessageText(kvDimMapEditor));
    FSumTool->setIcon(QIcon(PivotGlyph(pgSumTool)));
    FSumTool->setToolTip(GetMessageText(kvSumSettings));
    FMoreIcons->setIcon(QIcon(PivotGlyph(pgMoreIcons)));
    FMoreIcons->setIconSize(QSize(8, 16));
    FMoreIcons->setToolTip(GetMessageText(kvManagePivotStates));
    FGridTool->setIconSize(QSize(16, 16));
    FSumTool->setIconSize(QSize(16, 16));
    FGridTool->resize(20, 20);
    FSumTool->resize(20, 20);
    FMoreIcons->resize(13, 20);
    connect(FGridTool, &QToolButton::clicked, this, [this] { FGrid.GridToolClicked(); });
    connect(FSumTool, &QToolButton::clicked, this, [this] { FGrid.SumToolClicked(); });
    connect(FMoreIcons, &QToolButton::clicked, this, [this] { FGrid.MoreIconsClicked(); });
    pack();
}

void TAggPanel::SetButtonsVisible(bool gridTool, bool sumTool, bool moreIcons) {
    FGridTool->setVisible(gridTool);
    FSumTool->setVisible(sumTool);
    FMoreIcons->setVisible(moreIcons);
    // Has to follow the visibility changes, since pack reads them from the buttons.
    pack();
}

void TAggPanel::pack() {
    QToolButton* buttons[] = {FGridTool, FSumTool, FMoreIcons};
    // Uses isHidden() because isVisible() is also false while a parent is not yet shown, as in the
    // constructor, and would leave every button unplaced. With the middle button hidden the left
    // edges are 3, -1 and 23, and the -1 is skipped.
    const std::vector<int> left =
        PackCornerButtons({!FGridTool->isHidden(), !FSumTool->isHidden(), !FMoreIcons->isHidden()});
    for (size_t i = 0; i < 3; ++i)
        if (left[i] >= 0)
            buttons[i]->move(left[i], 2);
}

void TAggPanel::SetColor(const QColor& value) {
    FColor = value;
    update();
}

void TAggPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), FColor);
    // Dark comes first here, the reverse of a dimension panel, so the corner looks lowered.
    edge(p, rect(), pal.color(QPalette::Dark), pal.color(QPalette::Light));
}

} // namespace kv
