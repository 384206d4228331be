// The pivot grid control: construction and layout, the visual settings, notifications and the
// rebuild of the dimension panels, dragging and dropping them, the buttons, the pivot-state
// save prompt and the forwarded operations that need more than one line.
#include "grid/korvanegrid.h"

#include "foundation/enumerations.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "grid/dimvaluesdialog.h"
#include "grid/pivotglyphs.h"
#include "grid/pivotpanels.h"
#include "grid/summariesdialog.h"
#include "view/dimensionstate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDrag>
#include <QEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QPointer>
#include <QToolButton>

#include <atomic>

#include <unistd.h>

namespace kv {

namespace {

// Registered once when the program starts, so that event() can tell this type from Qt's own events
// and from other registered ones.
const QEvent::Type kControlChangedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries one view notification through the event queue, from GridInfoChanged to gridChanged, with
// kind and flags still packed in one number.
class TControlChangedEvent : public QEvent {
public:
    explicit TControlChangedEvent(uint32_t eventAndFlags)
        : QEvent(kControlChangedEvent), EventAndFlags(eventAndFlags) {}
    uint32_t EventAndFlags;
};

// Unique within the process (a counter) and, through the process ID, apart from the panels of
// another running instance that a user might drag in.
quint64 newDragToken() {
    // The counter is raised before use, so the first grid of process 4321 gets 4321 * 2^32 + 1 =
    // 18558553686017. It is atomic, so grids created at the same moment still get different
    // numbers.
    static std::atomic<quint32> counter{0};
    return (static_cast<quint64>(static_cast<quint32>(::getpid())) << 32) | ++counter;
}

// UTF-16 code units, little-endian, without a terminator.
QByteArray utf16Bytes(const QString& text) {
    // Bytes are split by hand, so the result does not depend on the machine's byte order: U+042F
    // becomes 2F 04. A character outside the basic plane stays a surrogate pair and takes four
    // bytes.
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Tells which notifications make gridChanged create the panels anew, or remove them if the view is
// inactive. It compares for equality, so the flags have to be masked off first.
bool rebuildsPanels(uint32_t kind) {
    return kind == geSourceChange || kind == gePivot || kind == gePivotStateChange ||
           kind == geAggregateChanged || kind == gePageChanged;
}

// The prompt's own texts: the question before a named state is replaced and the refusal of an
// empty name.
QString stateExistsQuestion(const QString& name) {
    return QStringLiteral("Состояние куба \"%1\" уже существует. Заменить его?").arg(name);
}
QString emptyStateNameMessage() {
    return QStringLiteral("Имя состояния куба не может быть пустым.");
}

} // namespace

// ---- Construction ----

TKorvaneGrid::TKorvaneGrid(QWidget* parent)
    : QWidget(parent), FDragToken(newDragToken()), FGridInfo(std::make_unique<TGridInfo>()),
      FPrompts(&StandardGridPrompts()) {
    // The cell grid is created first and holds a reference to the TGridInfo made in the
    // initialiser list, which is why the destructor takes them down in the opposite order.
    FInternalGrid = new TInternalGrid(this, *FGridInfo);
    FPagePivot = new TPivotPanel(*this, psPages, this);
    FTopPanel = new QWidget(this);
    FAggPanel = new TAggPanel(*this, FTopPanel);
    FColPivot = new TPivotPanel(*this, psColumns, FTopPanel);
    FRowPivot = new TPivotPanel(*this, psRows, this);

    // The page strip lies on top, below it the corner panel beside the column strip, and below
    // that the row strip beside the cell grid. The stretch factors give spare width to the column
    // strip and the cell grid, and spare height to the cell grid's row.
    auto* top = new QHBoxLayout(FTopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(FAggPanel);
    top->addWidget(FColPivot, 1);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(FRowPivot);
    body->addWidget(FInternalGrid, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(FPagePivot);
    column->addWidget(FTopPanel);
    column->addLayout(body, 1);

    // Has to exist before the settings are applied below, because applyPivotVisible and the
    // ShowPivotControlButton case use it without a null test.
    FPivotControlButton = makeToggleButton();
    FInternalGrid->SetDefaultColWidth(64);
    // Qt keeps override cursors on a stack: each busy call pushes one and each idle call pops one.
    // The view therefore has to report the two in pairs, or the wait cursor would stay.
    FGridInfo->OnBusyChanged = [](TGridInfo&, bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    FVisualSettings = std::make_unique<TVisualSettings>(this);
    // Pushes the starting value of each setting into the widgets. The loop counts on the
    // enumeration being gapless with ShowAbsentTuples as its last entry; a property added after
    // that one would not be applied here.
    for (int p = 0; p <= static_cast<int>(TVisualProperty::ShowAbsentTuples); ++p)
        VisualSettingChanged(static_cast<TVisualProperty>(p));
    updatePanelHeight();
    resize(200, 100);
    // Tells the control at once (a geSourceChange), so the panels follow whatever the view holds.
    FGridInfo->AddLinkedControl(this);
}

TKorvaneGrid::~TKorvaneGrid() {
    // Unlinked first, so that taking the widgets apart cannot send notifications to a control that
    // is already going away.
    FGridInfo->RemoveLinkedControl(this);
    // Dropped before the view is destroyed, so no cursor change can be triggered from its
    // teardown.
    FGridInfo->OnBusyChanged = nullptr;
    // The cell grid unlinks itself from the TGridInfo: it goes first.
    delete FInternalGrid;
    FInternalGrid = nullptr;
    FPivotControlButton = nullptr; // it was the cell grid's child
    FVisualSettings.reset();
    // Goes after the cell grid, which still needs the view while it is being deleted.
    FGridInfo.reset();
}

QToolButton* TKorvaneGrid::makeToggleButton() {
    // A child of the cell grid placed by hand in its top left corner, outside any layout, so it
    // stays there even when the strips are hidden. Deleting the cell grid deletes it too.
    auto* b = new QToolButton(FInternalGrid);
    b->setAutoRaise(true);
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(QIcon(PivotGlyph(pgTogglePivot)));
    b->setIconSize(QSize(16, 16));
    b->setGeometry(2, 2, 16, 16);
    b->raise();
    // The click changes the setting, not the widgets. The strips, the check mark and the tooltip
    // are then set from that setting in applyPivotVisible, so the button cannot drift from what is
    // shown.
    connect(b, &QToolButton::clicked, this,
            [this] { FVisualSettings->SetPivotVisible(!FVisualSettings->PivotVisible()); });
    return b;
}

void TKorvaneGrid::SetKorvane(TCustomKorvane* cube) {
    // A default layout beyond the limits is raised by the TGridInfo with its state consistent
    // (every dimension on the filter strip): bind the cell grid all the same, then report.
    std::exception_ptr failure;
    // The exception is held back so that the steps below still run with the new cube, and is
    // rethrown once the cell grid is bound.
    try {
        FGridInfo->SetCube(cube);
    } catch (...) {
        failure = std::current_exception();
    }
    // View notifications arrive later through the event queue, so without a cube the panels are
    // taken away here at once.
    if (!cube)
        removeDimPanels();
    FInternalGrid->SetKorvane(cube);
    if (failure)
        std::rethrow_exception(failure);
}

TPivotPanel& TKorvaneGrid::PivotPanel(TPivotPanelStyle style) const {
    switch (style) {
    case psRows:
        return *FRowPivot;
    case psColumns:
        return *FColPivot;
    case psPages:
        // Pages share the final return with any value outside the enumeration, so the method has a
        // strip to refer to in each case.
        break;
    }
    return *FPagePivot;
}

bool TKorvaneGrid::MoreIconsButtonShown() const {
    // isHidden() reports whether the button itself was hidden, whereas isVisible() would also be
    // false whenever the window around it is not on screen.
    return !FAggPanel->MoreIcons().isHidden();
}

void TKorvaneGrid::SetPrompts(IGridPrompts* prompts) {
    // Null brings back the standard prompts, so FPrompts can be used elsewhere without a test.
    // Only the pointer is stored: the object has to live as long as the grid may prompt.
    FPrompts = prompts ? prompts : &StandardGridPrompts();
}

// ---- Geometry ----

void TKorvaneGrid::updatePanelHeight() {
    // The height is measured with the bold form of the widget's own font, then worked out from the
    // number of lines the settings ask for.
    QFont bold = font();
    bold.setBold(true);
    FPivotHeight = DimPanelHeight(QFontMetrics(bold).height(), FVisualSettings->DimPanelLines());
    // The top panel and the page strip are 4 pixels taller than the dimension panels inside them.
    // Panels already on a strip keep their old height until arrangeAll runs, so it comes last.
    FTopPanel->setFixedHeight(FPivotHeight + 4);
    FPagePivot->setFixedHeight(FPivotHeight + 4);
    arrangeAll();
}

void TKorvaneGrid::applyPivotWidth() {
    // The strip's bevels take 2 pixels, so that a panel of PivotWidth fits inside.
    FRowPivot->setFixedWidth(PivotWidth() + 2);
    // The corner panel gets the same width as the row strip below it, so that the column strip
    // starts exactly above the cell grid.
    FAggPanel->setFixedWidth(PivotWidth() + 2);
    arrangeAll();
}

void TKorvaneGrid::arrangeAll() {
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot})
        strip->ArrangePanels(PivotWidth(), FPivotHeight);
}

void TKorvaneGrid::applyPivotVisible() {
    const bool visible = FVisualSettings->PivotVisible();
    FPagePivot->setVisible(visible);
    FRowPivot->setVisible(visible);
    FTopPanel->setVisible(visible);
    FPivotControlButton->setChecked(visible);
    FPivotControlButton->setToolTip(
        GetMessageText(visible ? kvPivotControlButtonHintDown : kvPivotControlButtonHintUp));
    // Strips that come back into view are filled from the view's current lists instead of showing
    // what they held before.
    if (visible)
        RebuildDimPanels();
}

void TKorvaneGrid::applyCornerButtons() {
    FAggPanel->SetButtonsVisible(FVisualSettings->ShowDimensionSettings(),
                                 FVisualSettings->ShowSummarySettings(),
                                 FVisualSettings->FShowMoreIconsButton);
}

void TKorvaneGrid::applyBackground() {
    const QColor color = FVisualSettings->BackgroundColor();
    // The strips only get the colour in their palette; automatic filling is switched on for the
    // grid itself and off for the strips.
    for (QWidget* w : std::initializer_list<QWidget*>{this, FPagePivot, FRowPivot, FColPivot}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, color);
        w->setPalette(pal);
        w->setAutoFillBackground(w == this);
        w->update();
    }
    FInternalGrid->SetColor(color);
    FAggPanel->update();
}

void TKorvaneGrid::applyDimPanelLook() {
    // Sets fonts and repaints, but moves nothing. A change that affects the panels' height has to
    // call updatePanelHeight first, as the DimPanelLines case does.
    const QFont font = FVisualSettings->DimPanelFont();
    FAggPanel->setFont(font);
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot}) {
        strip->setFont(font);
        for (TDimPivotPanel* panel : strip->DimPanels())
            panel->update();
    }
    FAggPanel->update();
}

void TKorvaneGrid::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font change can arrive while the constructor is still running, and updatePanelHeight reads
    // FVisualSettings, hence the null test.
    if (event->type() == QEvent::FontChange && FVisualSettings)
        updatePanelHeight();
}

// ---- Visual settings ----

void TKorvaneGrid::VisualSettingChanged(TVisualProperty property) {
    // Passes one changed setting on to the widgets and the view that work with it. Values are read
    // back from the settings object, so the caller changes the setting first and then names the
    // property. A new property needs its own case here to have an effect.
    const TVisualSettings& vs = *FVisualSettings;
    TInternalGrid& g = *FInternalGrid;
    switch (property) {
    case TVisualProperty::BackgroundColor:
        applyBackground();
        break;
    case TVisualProperty::CaptionColor:
        g.SetCaptionColor(vs.CaptionColor());
        break;
    case TVisualProperty::CaptionFont:
        g.SetCaptionFont(vs.CaptionFont());
        break;
    case TVisualProperty::LabelColor:
        g.SetLabelColor(vs.LabelColor());
        break;
    case TVisualProperty::LabelSumColor:
        g.SetLabelSumColor(vs.LabelSumColor());
        break;
    case TVisualProperty::LabelFont:
        g.SetLabelFont(vs.LabelFont());
        break;
    case TVisualProperty::DataColor:
    case TVisualProperty::TotalValueColor:
        // The settings decide whether the total colour followed; the grid gets both.
        g.SetDataColor(vs.DataColor());
        g.SetTotalValueColor(vs.TotalValueColor());
        break;
    case TVisualProperty::DataFont:
        g.SetDataFont(vs.DataFont());
        break;
    case TVisualProperty::GridLineColor:
        g.SetGridLineColor(vs.GridLineColor());
        break;
    case TVisualProperty::DimPanelColor:
        for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot})
            strip->SetDimColor(vs.DimPanelColor());
        FAggPanel->SetColor(vs.DimPanelColor());
        break;
    case TVisualProperty::DimPanelFont:
        applyDimPanelLook();
        break;
    case TVisualProperty::DimPanelLines:
        updatePanelHeight();
        applyDimPanelLook();
        break;
    case TVisualProperty::ColorSchema:
        // The schema goes to both: the view gets it for its own use, and the cell grid turns
        // values into heat colours with its copy while painting.
        FGridInfo->SetColorSchema(vs.ColorSchema());
        g.SetColorSchema(vs.ColorSchema());
        break;
    case TVisualProperty::VisualStyle:
        g.SetVisualStyle(vs.VisualStyle());
        applyDimPanelLook();
        break;
    case TVisualProperty::WordWrap:
        // The view has to know the new wrapping before the row heights are worked out again, and
        // the repaint has to follow the new heights.
        FGridInfo->SetWordWrap(vs.WordWrap());
        g.UpdateRowHeights();
        g.viewport()->update();
        break;
    case TVisualProperty::LowestSubLevelNode:
        FGridInfo->SetLowestSubLevelNode(vs.LowestSubLevelNode());
        break;
    case TVisualProperty::FormatNulls:
        FGridInfo->SetFormatNulls(vs.FormatNulls());
        g.SetFormatNulls(vs.FormatNulls());
        break;
    case TVisualProperty::ShowColorHint:
        g.SetShowColorHint(vs.ShowColorHint());
        break;
    case TVisualProperty::ShowPivotControlButton:
        // Showing the button also refreshes its check mark and tooltip, so that it agrees with the
        // strips from the moment it appears.
        FPivotControlButton->setVisible(vs.ShowPivotControlButton());
        FPivotControlButton->setChecked(vs.PivotVisible());
        FPivotControlButton->setToolTip(GetMessageText(
            vs.PivotVisible() ? kvPivotControlButtonHintDown : kvPivotControlButtonHintUp));
        break;
    case TVisualProperty::PivotVisible:
        applyPivotVisible();
        break;
    case TVisualProperty::PivotWidth:
        applyPivotWidth();
        break;
    case TVisualProperty::ShowPopups:
        g.SetShowPopups(vs.ShowPopups());
        break;
    case TVisualProperty::ShowExtraAttributes:
        g.SetShowExtraAttributes(vs.ShowExtraAttributes());
        break;
    case TVisualProperty::ShowSummarySettings:
    case TVisualProperty::ShowDimensionSettings:
    case TVisualProperty::ShowMoreIconsButton:
        applyCornerButtons();
        break;
    case TVisualProperty::EditOnDoubleClick:
        // Only held (Editable): the cell grid opens no fact-table editor on a double click.
        break;
    case TVisualProperty::ShowIcons:
        g.SetShowIcons(vs.ShowIcons());
        break;
    case TVisualProperty::ShowAbsentTuples:
        FGridInfo->SetShowAbsentTuples(vs.ShowAbsentTuples());
        break;
    }
}

// ---- Notifications and the panels ----

void TKorvaneGrid::GridInfoChanged(TGridInfo& sender, uint32_t eventAndFlags) {
    // Notifications from any view other than the grid's own are ignored.
    if (&sender != FGridInfo.get())
        return;
    // Posted instead of handled at once: the view may be in the middle of a change and a panel's
    // own handler may be running, and a rebuild would free panels under them. Qt takes over the
    // event object and deletes it after delivery.
    QCoreApplication::postEvent(this, new TControlChangedEvent(eventAndFlags));
}

bool TKorvaneGrid::event(QEvent* e) {
    if (e->type() == kControlChangedEvent) {
        // The registered type is used by TControlChangedEvent alone, which is what permits the
        // static cast.
        gridChanged(static_cast<TControlChangedEvent*>(e)->EventAndFlags);
        return true;
    }
    return QWidget::event(e);
}

void TKorvaneGrid::gridChanged(uint32_t eventAndFlags) {
    // Between the start of a manipulation and its end, notifications are not queued but noted in
    // one flag. EndManipulating then makes up for all of them with a single refresh.
    if (FManipulatingCounter > 0) {
        FDroppedWhileManipulating = true;
        return;
    }
    // The number carries the kind and extra flags together; only the kind is compared below.
    const uint32_t kind = eventAndFlags & kGridEventKindMask;
    if (kind == geInitPivotState) {
        try {
            FGridInfo->LoadInitPivotState();
        } catch (const std::exception& e) {
            showError(e);
        }
        return;
    }
    // An active view gets either new panels or fresh captions on the existing ones. An inactive
    // view loses its panels, but only on the kinds that concern them.
    if (FGridInfo->Active()) {
        if (rebuildsPanels(kind))
            RebuildDimPanels();
        else
            RefreshDimPanelCaptions();
    } else if (rebuildsPanels(kind)) {
        removeDimPanels();
    }
}

void TKorvaneGrid::EndManipulating() {
    // Calls nest and only the outermost one goes on: with the counter at 2 it drops to 1 and the
    // method returns. A call without a matching start finds 0 and leaves the counter alone.
    if (FManipulatingCounter == 0 || --FManipulatingCounter > 0)
        return;
    if (!FDroppedWhileManipulating)
        return;
    // Cleared before the work starts, so a notification dropped during a later manipulation sets
    // it afresh.
    FDroppedWhileManipulating = false;
    // Inside a change of the view its own notification is still to come.
    if (FGridInfo->ChangeCount() > 0)
        return;
    // The cell grid catches up first, layout before repaint, then the strips, since either may
    // have missed changes.
    FInternalGrid->ApplyGridLayout();
    FInternalGrid->viewport()->update();
    if (FGridInfo->Active())
        RebuildDimPanels();
    else
        removeDimPanels();
}

void TKorvaneGrid::removeDimPanels() {
    // BeginRebuild and EndRebuild have to stay paired, so an early return must not be added
    // between them.
    BeginRebuild();
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot}) {
        strip->ClearDimPanels();
        strip->ArrangePanels(PivotWidth(), FPivotHeight);
    }
    EndRebuild();
    FAggPanel->update();
}

void TKorvaneGrid::RebuildDimPanels() {
    // Throws away every panel and creates new ones from the view's three lists, so a
    // TDimPivotPanel pointer held across this call is no longer on a strip. With an inactive view
    // the strips simply end up empty.
    BeginRebuild();
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot})
        strip->ClearDimPanels();
    if (FGridInfo->Active()) {
        // Panels are added in the order of the identifiers, which makes the order on the strip
        // that of the view's list.
        const auto fill = [&](TPivotPanel& strip, const std::vector<int>& ids) {
            for (int id : ids)
                strip.AddDimPanel(id, FindDimensionDimID(id));
        };
        fill(*FColPivot, FGridInfo->ColDimIDs());
        fill(*FRowPivot, FGridInfo->RowDimIDs());
        fill(*FPagePivot, FGridInfo->PageDimIDs());
    }
    // New panels have no place until they are arranged, so this follows the filling of all three
    // strips.
    arrangeAll();
    EndRebuild();
    FAggPanel->update();
    update();
}

void TKorvaneGrid::RefreshDimPanelCaptions() {
    // Keeps the panel objects and changes only their captions, so pointers to them stay good.
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot})
        for (TDimPivotPanel* panel : strip->DimPanels())
            panel->RefreshCaption();
}

TDimPivotPanel* TKorvaneGrid::FindDimPanel(int dimID) const {
    // The strips are searched in a fixed order and the first match is returned; null means the
    // dimension has no panel at the moment.
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot})
        if (TDimPivotPanel* panel = strip->FindDimPanel(dimID))
            return panel;
    return nullptr;
}

void TKorvaneGrid::showError(const std::exception& e) {
    // The program's own exceptions carry their message as a QString, which is used unchanged; for
    // others the text of what() is read as UTF-8.
    const auto* own = dynamic_cast<const Exception*>(&e);
    FPrompts->ShowError(this, own ? own->Message() : QString::fromUtf8(e.what()));
}

// ---- Drag and drop ----

void TKorvaneGrid::StartDimDrag(TDimPivotPanel& panel) {
    // The dragged data is text, the grid's token and the dimension's identifier with a colon
    // between them, such as 18558553686017:7. AcceptsDimDrop takes it apart again, so the two have
    // to change together.
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kDimensionMimeType),
                  QByteArray::number(FDragToken) + ':' + QByteArray::number(panel.DimID()));
    // Qt's drag manager frees the drag when it ends.
    auto* drag = new QDrag(&panel);
    drag->setMimeData(data);
    drag->setPixmap(panel.grab());
    drag->setHotSpot(QPoint(panel.width() / 2, panel.height() / 2));
    // Panels freed by a rebuild while the drag runs go only when the drag is over
    // (TPivotPanel::ClearDimPanels).
    QPointer<TDimPivotPanel> source(&panel);
    // All panels are disabled for the length of the drag and enabled again after it.
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot})
        strip->SetPanelsEnabled(false);
    // exec() runs an event loop of its own until the drop, so queued notifications are handled
    // inside it and may rebuild the panels. From here on the panel is reached only through the
    // QPointer.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    for (TPivotPanel* strip : {FColPivot, FRowPivot, FPagePivot})
        strip->SetPanelsEnabled(true);
    // If a rebuild took this panel off its strip during the drag, the loop above no longer finds
    // it, so it is enabled on its own provided it still exists.
    if (source)
        source->setEnabled(true);
}

bool TKorvaneGrid::AcceptsDimDrop(const QMimeData* data, int* dimID) const {
    // Accepts a drop only if the data has the grid's format, splits into exactly two numbers,
    // carries this grid's token and names a dimension that has a panel here. A panel from another
    // grid fails on the token.
    const QString format = QString::fromLatin1(kDimensionMimeType);
    if (!data || !data->hasFormat(format))
        return false;
    const QList<QByteArray> parts = data->data(format).split(':');
    if (parts.size() != 2)
        return false;
    bool tokenOk = false, idOk = false;
    const quint64 token = parts[0].toULongLong(&tokenOk);
    const int id = parts[1].toInt(&idOk);
    if (!tokenOk || !idOk || token != FDragToken || !FindDimPanel(id))
        return false;
    // The identifier is optional for the caller and is written only on success.
    if (dimID)
        *dimID = id;
    return true;
}

bool TKorvaneGrid::DropDimension(TPivotPanel& target, int dimID, const QPoint& backPos) {
    // Carries out a drop and returns true only if the target area's list has really changed. Any
    // refusal, from a missing panel to an exception in MoveDim, gives false.
    const TDimPivotPanel* source = FindDimPanel(dimID);
    if (!source || !FGridInfo->Active())
        return false;
    TDimDrop drop;
    drop.SourceStyle = source->PivotPanelStyle();
    drop.PanelPos = source->pos();
    drop.DimID = dimID;
    drop.TargetStyle = target.PivotPanelStyle();
    drop.DropPos = backPos;
    drop.PivotWidth = PivotWidth();
    drop.PivotHeight = FPivotHeight;
    // DropDecision turns the positions into a source and a target place in the view's lists;
    // without a result the drop does nothing.
    const auto move = DropDecision(drop, FGridInfo->PageDimIDs());
    if (!move)
        return false;
    // Panels waiting for a rebuild may stand where the view's lists no longer have them: the
    // position must still name the dragged dimension.
    if (FGridInfo->ActiveGroupCubeIndex2DimID(move->first.Group, move->first.Index) != dimID)
        return false;
    // Kept for the comparison at the end: with 3, 5 before and 5, 3 after the move the method
    // returns true, while a dimension dropped back on its old place leaves the list equal and
    // gives false.
    const std::vector<int> before = FGridInfo->AreaDimIDs(move->second.Group);
    try {
        FGridInfo->MoveDim(move->first, move->second);
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    return FGridInfo->AreaDimIDs(move->second.Group) != before;
}

// ---- Buttons and dialogs ----

void TKorvaneGrid::ShowDimensionEditor(TDimensionState* state, std::optional<QPoint> globalPos) {
    if (!state || !FGridInfo->Active())
        return;
    // A handler replaces the built-in dialog entirely. OnCloseDimensionEditor is raised only after
    // the built-in one, so such a handler does not trigger it.
    if (OnShowDimensionEditor) {
        OnShowDimensionEditor(*this, *state, globalPos);
        return;
    }
    TCloseDimensionEditorArgs args;
    ExecuteDimValuesEditor(this, *FGridInfo, state->DimID(), globalPos, &args);
    if (OnCloseDimensionEditor)
        OnCloseDimensionEditor(*this, args);
}

void TKorvaneGrid::ShowDimensionEditor(const QString& dimensionName,
                                       std::optional<QPoint> globalPos) {
    // The display name is tried before the field name, so it wins if one text fits two dimensions.
    // If neither matches, the state is null and the other overload returns without showing
    // anything.
    TDimensionState* state = FindDimensionDisplayName(dimensionName);
    if (!state)
        state = FindDimensionFieldName(dimensionName);
    ShowDimensionEditor(state, globalPos);
}

void TKorvaneGrid::ShowSummarySettings() {
    if (!FGridInfo->Active())
        return;
    if (OnShowSummarySettings)
        OnShowSummarySettings(*this);
    else
        ExecuteSummariesDialog(this, *FGridInfo);
}

void TKorvaneGrid::ShowDimensionMap() {
    // There is no built-in window to fall back on, so without a handler the call does nothing.
    if (OnShowDimensionMap)
        OnShowDimensionMap(*this);
}

void TKorvaneGrid::DimButtonClicked(TDimPivotPanel& panel) {
    if (!FGridInfo->Active())
        return;
    // Copied before the dialog opens, because the panel may be gone by the time it closes; the
    // guard tells whether it is.
    const int dimID = panel.DimID();
    QPointer<TDimPivotPanel> guard(&panel);
    try {
        ShowDimensionEditor(FindDimensionDimID(dimID), panel.mapToGlobal(QPoint(0, 17)));
    } catch (const std::exception& e) {
        showError(e);
    }
    // The dialog may have rebuilt the panels (the old one then waits to be freed) or changed
    // the glyph and caption of this one.
    if (guard && !guard->isHidden())
        guard->Link(dimID, FindDimensionDimID(dimID));
}

void TKorvaneGrid::GridToolClicked() {
    if (!Korvane() || !Active())
        return;
    try {
        ShowDimensionMap();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TKorvaneGrid::SumToolClicked() {
    if (!Korvane() || !Active())
        return;
    try {
        ShowSummarySettings();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TKorvaneGrid::MoreIconsClicked() {
    if (!Korvane() || !Active() || !OnShowPivotStates)
        return;
    const QToolButton& button = FAggPanel->MoreIcons();
    try {
        // Passes the screen position of the button's lower left corner, so that the handler can
        // open its list right beneath the button.
        OnShowPivotStates(*this, button.mapToGlobal(QPoint(0, button.height())));
    } catch (const std::exception& e) {
        showError(e);
    }
}

bool TKorvaneGrid::OnSavePivotButtonClick() {
    if (!Active())
        return false;
    const QString title = GetMessageText(kvSavePivotStateDialogCaption);
    // The current state's name is the suggestion in the prompt, and AskText leaves the user's
    // entry in the same variable.
    QString name = CurrentPivotStateName();
    if (!FPrompts->AskText(this, title, GetMessageText(kvSavePivotStateDialogPrompt), name))
        return false;
    // Trimmed before the test for an empty name, so an entry made only of blanks is refused too.
    name = name.trimmed();
    // An empty name could never be chosen again: setting it as the current name clears it.
    if (name.isEmpty()) {
        FPrompts->ShowError(this, emptyStateNameMessage());
        return false;
    }
    // A negative index means the name is free. Otherwise the user is asked first, with the name as
    // it is stored in the list, and a refusal returns false with nothing saved.
    const int existing = PivotStates().FindState(name);
    if (existing >= 0 &&
        !FPrompts->Confirm(this, title, stateExistsQuestion(PivotStates().Name(existing))))
        return false;
    try {
        SaveCurrentPivotState(name, smSaveAll);
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    return true;
}

// ---- Forwarded operations ----

void TKorvaneGrid::SaveToStreamW(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                                 const QString& userData) const {
    // The four W methods differ from the view's own only in the user data: text is turned into
    // UTF-16 bytes here, while the view takes raw bytes.
    FGridInfo->SaveToStream(stream, streamContent, saveFactTable, utf16Bytes(userData));
}

void TKorvaneGrid::SaveToFileW(const QString& fileName, uint32_t streamContent,
                               const QString& userData) const {
    FGridInfo->SaveToFile(fileName, streamContent, utf16Bytes(userData));
}

void TKorvaneGrid::SaveUncompressedW(QIODevice& stream, uint32_t streamContent, bool saveFactTable,
                                     const QString& userData) const {
    FGridInfo->SaveUncompressed(stream, streamContent, saveFactTable, utf16Bytes(userData));
}

void TKorvaneGrid::SaveUncompressedW(const QString& fileName, uint32_t streamContent,
                                     const QString& userData) const {
    FGridInfo->SaveUncompressed(fileName, streamContent, utf16Bytes(userData));
}

QString TKorvaneGrid::Function2Str(TFunction function) const {
    // A display name set in the view's definitions takes precedence; a missing definition or an
    // empty name falls back to the general caption.
    const TFunctionDef* def = FGridInfo->FunctionDefs().FunctionDef(function);
    if (def && !def->fDisplayName.isEmpty())
        return def->fDisplayName;
    return FunctionCaption(function);
}

QString TKorvaneGrid::SubFunction2Str(TSubFunction subFunction) const {
    const TSubFunctionDefs& defs = FGridInfo->SubFunctionDefs();
    const int at = static_cast<int>(subFunction);
    // The sub-function's number is used as an index into the definitions, so it is checked against
    // both ends. A number outside them still gets a caption from the fallback.
    if (at >= 0 && at < defs.Count() && !defs[at].fDisplayName.isEmpty())
        return defs[at].fDisplayName;
    return SubFunctionCaption(at);
}

} // namespace kv
