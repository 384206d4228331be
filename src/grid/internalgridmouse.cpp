// Mouse, hover, hints, context menus and the comment editor of the pivot cell grid.
#include "engine/summarysettings.h"
#include "foundation/messages.h"
#include "grid/attributeshint.h"
#include "grid/internalgrid.h"
#include "grid/quickmenu.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <QCursor>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace kv {

namespace {

// Packs a column and a row into one key for the heat map set: column 2, row 3 gives
// 0x0000000200000003. Going through uint32_t keeps a negative row from spreading its sign bits
// over the column half.
uint64_t cellKey(int col, int row) {
    return (uint64_t{static_cast<uint32_t>(col)} << 32) | static_cast<uint32_t>(row);
}

// The label and its ancestors, the top-level one first.
std::vector<TLabelNode*> chainOf(TLabelNode* node) {
    // Each ancestor goes in at the front, so the walk up from the label yields a chain that reads
    // downwards and ends with the label itself. A null label gives an empty chain.
    std::vector<TLabelNode*> chain;
    for (; node; node = node->Parent())
        chain.insert(chain.begin(), node);
    return chain;
}

// After a drill: the highest label of the chain that is not expanded (the anchor itself when
// all are). Only labels above the first collapsed one are looked at, so a label freed by a
// collapse is never touched.
TLabelNode* highestCollapsed(const std::vector<TLabelNode*>& chain) {
    // With chain A (expanded), B (collapsed), C the loop returns B and does not dereference C,
    // which the collapse may have freed. The test for the last position returns the anchor even
    // when it is expanded, so nullptr comes back only for an empty chain.
    for (size_t i = 0; i < chain.size(); ++i)
        if (!chain[i]->Expanded() || i + 1 == chain.size())
            return chain[i];
    return nullptr;
}

} // namespace

// ---- Mouse ----

void TInternalGrid::mousePressEvent(QMouseEvent* event) {
    // Cleared before anything can return early, so that mouseReleaseEvent cannot act on the flag
    // of an earlier press.
    FFixedPress = false;
    TCustomInternalGrid::mousePressEvent(event);
    if (!FActiveGrid || !LayoutCurrent() || UpdateCount() > 0)
        return;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (FShowPopups)
            ShowPopupMenu(pos);
        return;
    }
    AfterLeftPress(pos);
}

// Runs after the base class has handled the press, so a state other than gsNormal means the press
// is already being used for something else and must not move the cell, drill or sort.
void TInternalGrid::AfterLeftPress(const QPoint& pos) {
    if (GridState() != gsNormal)
        return;
    const TGridCoord cell = TCustomInternalGrid::MouseCoord(pos.x(), pos.y());
    if (cell.X < 0 || cell.Y < 0)
        return;
    // Remembered for mouseReleaseEvent, which raises the click itself only for presses that began
    // on a fixed row or column.
    FFixedPress = cell.X < FixedCols() || cell.Y < FixedRows();
    // The labels at the current cell, as drill anchors.
    const std::vector<TLabelNode*> rowChain =
        chainOf(FGridInfo->Row2LabelNode(Row() - FixedRows()));
    const std::vector<TLabelNode*> colChain =
        chainOf(FGridInfo->Col2LabelNode(Col() - FixedCols()));
    // A press in the fixed area keeps the current cell's position on that axis. With 2 fixed
    // columns, 1 fixed row and the current cell at (5, 7), a press on the row label at (1, 9)
    // gives (5, 9). A press in the corner changes neither. The two chains above must be taken
    // before this move, since they describe the cell that was current until now.
    const int col = cell.X >= FixedCols() ? cell.X : Col();
    const int row = cell.Y >= FixedRows() ? cell.Y : Row();
    if (!(TGridCoord{col, row} == TGridCoord{Col(), Row()}))
        MoveCurrent(col, row, true, true);
    switch (WhichCoord({RawToDataX(cell.X), RawToDataY(cell.Y)})) {
    case ctRowLabel:
    case ctColLabel: {
        TLabelNode* node = nullptr;
        TGridButton* button = ButtonAt(pos.x(), pos.y(), &node);
        if (!button)
            break;
        // The drill runs inside an update bracket. The catch block has to close it as well,
        // because a count left above zero would make the mouse handlers and the hover timer return
        // early from then on.
        BeginUpdate();
        try {
            // The value button toggles the members of the next level, the other button the
            // hierarchy. The second argument of DrillDown tells them apart, false for value and
            // true for hierarchy, and RunMenuAction passes it the same way.
            if (button == node->ValueButton()) {
                if (node->ValueExpanded())
                    FGridInfo->DrillUp(node);
                else
                    FGridInfo->DrillDown(node, false);
            } else if (node->HierExpanded()) {
                FGridInfo->DrillUp(node);
            } else {
                FGridInfo->DrillDown(node, true);
            }
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        // Where the anchors are now: the data row and column the current cell follows when the
        // drill's grid event arrives.
        TLabelNode* rowAnchor = rowChain.empty() ? nullptr : highestCollapsed(rowChain);
        TLabelNode* colAnchor = colChain.empty() ? nullptr : highestCollapsed(colChain);
        // The indexes are read only after EndUpdate, when the drill has been carried out. A value
        // of -1 means there is no row or column to follow.
        FFollowRow = rowAnchor ? rowAnchor->RowIndex() : -1;
        const size_t labels = FGridInfo->VisibleColNodes().size();
        // Each visible column label may span several sublevel columns. With 4 labels and 12
        // sublevel nodes perLabel is 3, so an anchor with index 2 leads to data column 6. The
        // inner test avoids a division by zero without labels, and the result is at least 1.
        const int perLabel = std::max<int>(
            1, labels ? static_cast<int>(FGridInfo->VisibleColSubLevelNodes().size() / labels) : 1);
        FFollowCol =
            colAnchor && colAnchor->RowIndex() >= 0 ? colAnchor->RowIndex() * perLabel : -1;
        FFollowDrill = true;
        break;
    }
    case ctColSumLabel:
    case ctColFuncLabel:
    case ctColSubFuncLabel:
        if (TSubLevelNode* node = SubLevelNodeAt(cell.X, cell.Y))
            FGridInfo->SetSortedColumn(node);
        break;
    default:
        break;
    }
}

void TInternalGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Presses on data cells click through the engine's selection; presses on the fixed cells
    // click here.
    const bool click = event->button() == Qt::LeftButton && FFixedPress && GridState() == gsNormal;
    // The click decision above is made before the base handler runs, since that handler may change
    // the grid state. Clearing the flag here lets one press raise at most one click.
    FFixedPress = false;
    TCustomInternalGrid::mouseReleaseEvent(event);
    if (!click || !FActiveGrid || !LayoutCurrent())
        return;
    const QPoint pos = event->position().toPoint();
    // The click goes to the cell under the pointer at release. Negative coordinates mean there is
    // no cell there, and no click is raised.
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    if (cell.X >= 0 && cell.Y >= 0)
        CellClick(cell.X, cell.Y);
}

void TInternalGrid::mouseMoveEvent(QMouseEvent* event) {
    TCustomInternalGrid::mouseMoveEvent(event);
    if (!FActiveGrid || !LayoutCurrent() || UpdateCount() > 0 || GridState() != gsNormal)
        return;
    const QPoint pos = event->position().toPoint();
    // Both coordinates in one number: (10, 20) becomes 655380. Comparing it filters out move
    // events that bring no new position, so those do not start the timer again. ClearHover stores
    // -1 for "no position".
    const int64_t key = int64_t{pos.x()} * 65536 + pos.y();
    if (key != FMouseKey) {
        FMouseKey = key;
        FMousePos = pos;
        FTimer.start();
    }
    const TGridCoord cell = TCustomInternalGrid::MouseCoord(pos.x(), pos.y());
    if (!(cell == FHoverCell)) {
        // Entering another cell closes the hint, unless its text has the focus because the user is
        // working in it.
        if (!FAttributesForm->Memo()->hasFocus())
            HideHint();
        if (FColored) {
            FColored = false;
            // Resetting the coordinate along with the flag lets HoverTimerTick colour again when
            // the pointer comes back to the same data cell.
            FColoredCoord = {-9, -9};
            InvalidateGrid();
        }
        FHoverCell = cell;
    }
    TLabelNode* node = nullptr;
    TGridButton* button = ButtonAt(pos.x(), pos.y(), &node);
    // Kind 0 is no button, 1 the value button and 2 the hierarchy button. Together with the top
    // left cell of the label this identifies the hot button without keeping a node pointer that a
    // drill could leave dangling.
    const int kind = button ? (button == node->ValueButton() ? 1 : 2) : 0;
    const TGridCoord hot = button ? TGridCoord{node->R.Left, node->R.Top} : TGridCoord{-1, -1};
    if (kind != FHotKind || !(hot == FHotCell)) {
        // The old button is repainted while the fields still describe it, the new one after they
        // have changed. Swapping these steps would leave a highlight behind.
        InvalidateButton(FHotKind, FHotCell.X, FHotCell.Y);
        FHotKind = kind;
        FHotCell = hot;
        InvalidateButton(FHotKind, FHotCell.X, FHotCell.Y);
    }
}

void TInternalGrid::leaveEvent(QEvent* event) {
    TCustomInternalGrid::leaveEvent(event);
    // The pointer may have gone into the hint, to click it and select its text.
    if (FAttributesForm->isVisible() && FAttributesForm->geometry().contains(QCursor::pos()))
        return;
    ClearHover();
}

void TInternalGrid::ClearHover() {
    // Stops the timer and sets the key to -1, which HoverTimerTick also checks before it does any
    // hover work.
    FTimer.stop();
    FMouseKey = -1;
    FHoverCell = {-1, -1};
    // Has to come before the kind is set to 0, because InvalidateButton does nothing for kind 0.
    InvalidateButton(FHotKind, FHotCell.X, FHotCell.Y);
    FHotKind = 0;
    FHotCell = {-1, -1};
    if (!FAttributesForm->Memo()->hasFocus())
        HideHint();
    if (FColored) {
        FColored = false;
        FColoredCoord = {-9, -9};
        InvalidateGrid();
    }
}

void TInternalGrid::InvalidateButton(int kind, int left, int top) {
    if (kind == 0)
        return;
    // The label is looked up again from its cell, as the layout may have changed since the button
    // became hot. If no label is found there is nothing to repaint.
    TLabelNode* node = LabelNodeAt(left, top);
    if (!node)
        return;
    const QRect r = CellRectPixels(node->R);
    // Buttons are 16 pixels square, 2 pixels in from the label's corner. For a label at (100, 40)
    // the first one starts at (102, 42). The hierarchy button moves to x 118 only when a value
    // button stands before it.
    QRect button(r.left() + 2, r.top() + 2, 16, 16);
    if (kind == 2 && node->ValueButton())
        button.translate(16, 0);
    viewport()->update(button);
}

TCurrentPos TInternalGrid::CurrentPos() const {
    TCurrentPos pos;
    // Without a hovered cell the caller gets a default TCurrentPos. Otherwise X and Y are data
    // coordinates, while the label lookup below needs the raw ones.
    if (FHoverCell.X < 0 || FHoverCell.Y < 0)
        return pos;
    pos.X = RawToDataX(FHoverCell.X);
    pos.Y = RawToDataY(FHoverCell.Y);
    pos.CellType = const_cast<TInternalGrid*>(this)->WhichCoord({pos.X, pos.Y});
    if (pos.CellType == ctRowLabel || pos.CellType == ctColLabel)
        pos.LabelNode = LabelNodeAt(FHoverCell.X, FHoverCell.Y);
    return pos;
}

// ---- Hover timer, heat map, hints ----

void TInternalGrid::RebuildHeatCells() {
    // Copies the engine's coloured cells into a set of keys so that a single cell can be looked up
    // directly. The set is emptied first, so a null source leaves no old colours behind.
    FHeatCells.clear();
    FHeatSource = FGridInfo->ColoredCells();
    if (!FHeatSource)
        return;
    for (const TColoredCoord& c : FHeatSource->Items())
        FHeatCells.insert(cellKey(c.Col, c.Row));
}

void TInternalGrid::HoverTimerTick() {
    // The pause counter runs down before the guards, so it also advances on ticks that do nothing
    // else. Colouring a cell and showing or hiding a hint set it to 10. The next heat map or
    // attribute hint is then possible on the tenth tick.
    if (FTimerTickCnt > 0)
        --FTimerTickCnt;
    if (!FActiveGrid || !LayoutCurrent() || UpdateCount() > 0 || FMouseKey < 0)
        return;
    const TGridCoord cell = FHoverCell;
    if (cell.X < 0 || cell.Y < 0)
        return;
    const TGridCoord data{RawToDataX(cell.X), RawToDataY(cell.Y)};
    const TInternalGridCellType type = WhichCoord(data);
    if (type == ctData) {
        // Comparing with FColoredCoord keeps the heat map from being rebuilt on each tick while
        // the pointer rests on one cell.
        if (FTimerTickCnt == 0 && FShowColorHint && !(data == FColoredCoord)) {
            FColoredCoord = data;
            FColored = true;
            // The engine expects the row first here. It must finish before RebuildHeatCells, which
            // reads its result.
            FGridInfo->RebuildColoredCells(data.Y, data.X);
            RebuildHeatCells();
            InvalidateGrid();
            FTimerTickCnt = 10;
        }
        const QRect r = CellRect(cell.X, cell.Y);
        // QRect::right() is one less than left plus width, hence the + 1. A cell from x 100 with
        // width 80 has right() 179, so the corner covers x 172 to 179. A comment hint in this
        // corner does not wait for the pause counter.
        const QRect corner(r.right() + 1 - 8, r.top(), 8, 8);
        if (!FAttributesForm->isVisible() && corner.contains(FMousePos)) {
            const QString comment = FGridInfo->GetDataCellComment(data.Y, data.X);
            if (!comment.isEmpty())
                ShowHint({comment});
        }
        return;
    }
    if (type != ctRowLabel && type != ctColLabel)
        return;
    const TLabelNode* node = LabelNodeAt(cell.X, cell.Y);
    if (!node || FAttributesForm->isVisible())
        return;
    const QString comment = FGridInfo->GetLabelNodeComment(node);
    if (comment.isEmpty() && !FShowExtraAttributes)
        return;
    const QRect r = CellRectPixels(node->R);
    const QRect corner(r.right() + 1 - 8, r.top(), 8, 8);
    QStringList lines;
    // In the corner a label's comment shows at once, with the attributes if they are switched on,
    // and a label without a comment shows nothing. Elsewhere on the label the hint waits until the
    // counter is 0.
    if (corner.contains(FMousePos)) {
        if (!comment.isEmpty())
            lines = LabelHintLines(*node, true, FShowExtraAttributes);
    } else if (FTimerTickCnt == 0) {
        lines = LabelHintLines(*node, true, FShowExtraAttributes);
    }
    if (!lines.isEmpty())
        ShowHint(lines);
}

QStringList TInternalGrid::LabelHintLines(const TLabelNode& node, bool withComment,
                                          bool withAttributes) const {
    // The comment comes first, then one "caption: value" line for each attribute. The loop stops
    // at the shorter of the two lists. An empty result tells HoverTimerTick to show no hint.
    QStringList lines;
    if (withComment) {
        const QString comment = FGridInfo->GetLabelNodeComment(&node);
        if (!comment.isEmpty())
            lines << comment;
    }
    if (withAttributes) {
        std::vector<QString> captions, values;
        node.BuildAttributes(captions, values);
        for (size_t i = 0; i < captions.size() && i < values.size(); ++i)
            lines << captions[i] + QStringLiteral(": ") + values[i];
    }
    return lines;
}

void TInternalGrid::ShowHint(const QStringList& lines) {
    // Just beside the pointer: a window under the pointer would take the hover from the grid.
    FAttributesForm->ShowLines(lines, viewport()->mapToGlobal(FMousePos + QPoint(2, 2)));
    FTimerTickCnt = 10;
}

void TInternalGrid::HideHint() {
    // Returning early keeps a call without a visible hint from restarting the pause, which matters
    // because mouseMoveEvent calls this on nearly every change of cell.
    if (!FAttributesForm->isVisible())
        return;
    FAttributesForm->HideHint();
    FTimerTickCnt = 10;
}

// ---- Context menu ----

TGetPopupMenuArgs& TInternalGrid::BuildPopupMenu(int x, int y) {
    // The arguments stay in a member because RunMenuAction later reads the mouse position from
    // them. Each call frees the previous object, so a reference returned earlier is no longer
    // valid.
    FGetPopupMenuArgs = std::make_unique<TGetPopupMenuArgs>();
    TGetPopupMenuArgs& args = *FGetPopupMenuArgs;
    GetCellArgsAt(x, y, args);
    args.PopupMenu = FMenu;
    const QPoint global = viewport()->mapToGlobal(QPoint(x, y));
    args.MouseX = global.x();
    args.MouseY = global.y();
    // RunMenuAction works on this cell, not on the one under the pointer when an item is chosen.
    FMenuCell = MouseCoord(x, y);
    // Emptied before the checks below, so a click outside the cells or on an outdated layout
    // cannot show the items of the last menu.
    FMenu->ClearItems();
    const TGridCoord cell = FMenuCell;
    if (FActiveGrid && LayoutCurrent() && cell.X >= 0 && cell.Y >= 0) {
        TQuickMenu& m = *FMenu;
        auto separatorIfAny = [&] {
            if (!m.actions().isEmpty())
                m.AddSeparatorItem();
        };
        const TSummarySettings& settings = FGridInfo->SummarySettings();
        switch (WhichCoord({RawToDataX(cell.X), RawToDataY(cell.Y)})) {
        case ctRowCaption:
        case ctColCaption: {
            const TCaptionNode* caption = CaptionNodeAt(cell.X, cell.Y);
            TDimensionState* s = caption ? caption->DimState() : nullptr;
            if (!s)
                break;
            QActionGroup* totals = m.NewRadioGroup();
            // The order must match the numeric values of the total appearance: v is compared with
            // the current setting here, added to the item code, and cast back to the enum in
            // RunMenuAction. The sort keys below follow the same rule.
            const MessageKey* totalKeys[] = {&kvtaFirst, &kvtaLast, &kvtaInvisible};
            for (int v = 0; v < 3; ++v)
                m.AddRadioItem(totals, GetMessageText(*totalKeys[v]), kMenuTotalAppearance + v,
                               s->TotalAppearance() == v);
            m.AddSeparatorItem();
            QActionGroup* sorts = m.NewRadioGroup();
            const MessageKey* sortKeys[] = {&kvSortByDatabase, &kvSortByNameStr,
                                            &kvSortByNameDescStr, &kvCustomSortStr};
            for (int v = 0; v < 4; ++v)
                m.AddRadioItem(sorts, GetMessageText(*sortKeys[v]), kMenuSortType + v,
                               s->SortType() == v);
            const std::vector<int>& axis = FGridInfo->AreaDimIDs(s->DimGroup());
            // A dimension that ends its axis and has a single level has nothing beneath its
            // members, so it gets no expand and collapse items.
            const bool lastOfAxis = !axis.empty() && axis.back() == s->DimID();
            if (!lastOfAxis || s->LevelsCount() > 1) {
                m.AddSeparatorItem();
                m.AddItem(GetMessageText(kvExpandAllNodes), kMenuExpandAllNodes);
                m.AddItem(GetMessageText(kvCollapseAllNodes), kMenuCollapseAllNodes);
            }
            m.AddSeparatorItem();
            m.AddItem(GetMessageText(kvShowAllMembers), kMenuShowAllMembers);
            break;
        }
        case ctRowLabel:
        case ctColLabel: {
            const TLabelNode* node = LabelNodeAt(cell.X, cell.Y);
            if (!node)
                break;
            if (node->Expandable()) {
                // An expanded label needs only one collapse item, since DrillUp takes no kind. A
                // collapsed one gets an item for each button it has.
                if (node->Expanded()) {
                    m.AddItem(GetMessageText(kvCollapseDimValue), kMenuCollapseDimValue);
                } else {
                    if (node->ValueButton())
                        m.AddItem(GetMessageText(kvExpandDimValue), kMenuExpandDimValue);
                    if (node->HierButton())
                        m.AddItem(GetMessageText(kvExpandHierValue), kMenuExpandHierValue);
                }
            }
            if (!(node->IsSubTotal() && !node->Parent())) {
                const TDimensionState* s = node->DimState();
                if (s && !node->BelongsToGroup() && !s->DimGroups().empty()) {
                    TQuickMenu* to = m.AddSubMenu(GetMessageText(kvGroupTo));
                    TQuickMenu* below = m.AddSubMenu(GetMessageText(kvGroupMembersBelow));
                    for (size_t i = 0; i < s->DimGroups().size(); ++i) {
                        const QString caption = s->DimGroups()[i]->Caption();
                        // The group's position in DimGroups() travels in the item code, so the
                        // third group becomes kMenuMoveToGroup + 2. RunMenuAction hands that
                        // position back to the engine.
                        to->AddItem(caption, kMenuMoveToGroup + static_cast<int>(i));
                        below->AddItem(caption, kMenuGroupBelow + static_cast<int>(i));
                    }
                }
                separatorIfAny();
                m.AddItem(GetMessageText(kvHideMembersBelow), kMenuHideMembersBelow);
                m.AddItem(GetMessageText(kvHideMembersExceptThis), kMenuHideMembersExceptThis);
                m.AddItem(GetMessageText(kvHideThisMember), kMenuHideThisMember);
                m.AddItem(GetMessageText(kvShowAllMembers), kMenuShowAllMembers);
            }
            separatorIfAny();
            m.AddItem(GetMessageText(kvGridCellCommentMenuCaption), kMenuLabelComment);
            break;
        }
        case ctColSumLabel: {
            const TSubLevelNode* node = SubLevelNodeAt(cell.X, cell.Y);
            if (!node || FGridInfo->LowestSubLevelNode() < ltFunction)
                break;
            const TSummaryInfo& info = settings[node->SumInfoID()];
            if (info.Calculated())
                break;
            const TFunctionDefs& defs = FGridInfo->FunctionDefs();
            // The index is cast to TFunction, so it must stay below kFunctionCount however many
            // definitions there are. It is also the value RunMenuAction gets back from the code.
            for (int f = 0; f < defs.Count() && f < kFunctionCount; ++f)
                if (defs[f].fUserAllowed)
                    m.AddCheckItem(defs[f].fDisplayName, kMenuFunction + f,
                                   info.Function(static_cast<TFunction>(f)).Visible());
            break;
        }
        case ctColFuncLabel: {
            const TSubLevelNode* node = SubLevelNodeAt(cell.X, cell.Y);
            if (!node || FGridInfo->LowestSubLevelNode() < ltSubFunction)
                break;
            const TFunctionInfo& fun = settings[node->SumInfoID()].Function(node->Fun());
            const TSubFunctionDefs& defs = FGridInfo->SubFunctionDefs();
            for (int s = 0; s < defs.Count() && s < kSubFunctionCount; ++s)
                if (defs[s].fUserAllowed)
                    m.AddCheckItem(defs[s].fDisplayName, kMenuSubFunction + s,
                                   fun.SubFunction(static_cast<TSubFunction>(s)).Visible());
            break;
        }
        case ctData:
            m.AddItem(GetMessageText(kvGridCellCommentMenuCaption), kMenuDataComment);
            break;
        default:
            break;
        }
    }
    // Called last and for any position, so a handler sees the finished items and can extend them
    // or put another menu into args. ShowPopupMenu then uses whatever args holds.
    if (OnGetPopupMenu)
        OnGetPopupMenu(EventSender(), args);
    return args;
}

void TInternalGrid::ShowPopupMenu(const QPoint& pos) {
    TGetPopupMenuArgs& args = BuildPopupMenu(pos.x(), pos.y());
    // Menu, flag and position are copied out before exec, which runs its own event loop. Another
    // BuildPopupMenu call during that loop would free args.
    QMenu* menu = args.PopupMenu;
    const bool destroy = args.DestroyMenu;
    const QPoint at(args.MouseX, args.MouseY);
    if (menu && !menu->actions().isEmpty())
        menu->exec(at);
    // FMenu is reused and must survive. A menu supplied by a handler is deleted only if
    // DestroyMenu was set, even when it was empty and not shown.
    if (menu && menu != FMenu && destroy)
        delete menu;
}

void TInternalGrid::RunMenuAction(int code) {
    const TGridCoord cell = FMenuCell;
    if (!FActiveGrid || !LayoutCurrent() || cell.X < 0 || cell.Y < 0 || code < 0)
        return;
    // The cell type is worked out again when the item is chosen, and a code that does not belong
    // to that type has no effect.
    const TInternalGridCellType type = WhichCoord({RawToDataX(cell.X), RawToDataY(cell.Y)});
    // The bits above the low 20 name the family, the low 20 hold the value: 0x00300002 splits into
    // 0x00300000 and 2. This relies on family constants with zero low bits and on values below
    // 0x100000, or a value would spill into the family.
    const int family = code & 0x7FF00000;
    const int value = code & 0x000FFFFF;
    if (type == ctRowCaption || type == ctColCaption) {
        const TCaptionNode* caption = CaptionNodeAt(cell.X, cell.Y);
        TDimensionState* s = caption ? caption->DimState() : nullptr;
        if (!s)
            return;
        // The upper bound is checked before the cast, so only a valid enum value reaches the
        // dimension.
        if (family == kMenuTotalAppearance && value <= taInvisible)
            s->SetTotalAppearance(static_cast<TTotalAppearance>(value));
        else if (family == kMenuSortType && value <= dsCustom)
            s->SetSortType(static_cast<TDimSortType>(value));
        else if (code == kMenuExpandAllNodes)
            FGridInfo->ExpandAllNodes(s);
        else if (code == kMenuCollapseAllNodes)
            FGridInfo->CollapseAllNodes(s);
        else if (code == kMenuShowAllMembers)
            FGridInfo->ShowAllMembers(s);
        return;
    }
    if (type == ctRowLabel || type == ctColLabel) {
        TLabelNode* node = LabelNodeAt(cell.X, cell.Y);
        if (!node)
            return;
        switch (code) {
        case kMenuExpandDimValue:
            FGridInfo->DrillDown(node, false);
            return;
        case kMenuExpandHierValue:
            FGridInfo->DrillDown(node, true);
            return;
        case kMenuCollapseDimValue:
            FGridInfo->DrillUp(node);
            return;
        case kMenuHideMembersBelow:
            FGridInfo->HideMembersBelow(node);
            return;
        case kMenuHideMembersExceptThis:
            FGridInfo->HideMembersExceptThis(node);
            return;
        case kMenuHideThisMember:
            FGridInfo->HideThisMember(node);
            return;
        case kMenuShowAllMembers:
            FGridInfo->ShowAllMembers(node->DimState());
            return;
        case kMenuLabelComment: {
            const QRect r = CellRectPixels(node->R);
            EditCellComment(cell.X, cell.Y, viewport()->mapToGlobal(r.bottomLeft()));
            return;
        }
        default:
            break;
        }
        // The group items carry a variable position and cannot be matched as whole codes in the
        // switch, so they are told apart by family.
        if (family == kMenuMoveToGroup)
            FGridInfo->MoveToGroup(node, value);
        else if (family == kMenuGroupBelow)
            FGridInfo->GroupMembersBelow(node, value);
        return;
    }
    if (type == ctColSumLabel && family == kMenuFunction && value < kFunctionCount) {
        const TSubLevelNode* node = SubLevelNodeAt(cell.X, cell.Y);
        if (!node)
            return;
        TSummarySettings& settings = FGridInfo->SummarySettings();
        TSummaryInfo& info = settings[node->SumInfoID()];
        if (info.Calculated())
            return;
        // The bracket joins both visibility changes into one update of the settings. The catch
        // block closes it before rethrowing, so the count stays balanced.
        settings.BeginUpdate();
        try {
            TFunctionInfo& f = info.GetFunctions(static_cast<TFunction>(value));
            f.SetVisible(!f.Visible());
            // The summary is made visible whichever way the function was toggled, so a function
            // switched on cannot stay hidden behind its summary. The subfunction branch does the
            // same for its function.
            info.SetVisible(true);
        } catch (...) {
            settings.EndUpdate();
            throw;
        }
        settings.EndUpdate();
        return;
    }
    if (type == ctColFuncLabel && family == kMenuSubFunction && value < kSubFunctionCount) {
        const TSubLevelNode* node = SubLevelNodeAt(cell.X, cell.Y);
        if (!node)
            return;
        TSummarySettings& settings = FGridInfo->SummarySettings();
        TSummaryInfo& info = settings[node->SumInfoID()];
        settings.BeginUpdate();
        try {
            TFunctionInfo& f = info.GetFunctions(node->Fun());
            TSubFunctionInfo& s = f.SubFunction(static_cast<TSubFunction>(value));
            s.SetVisible(!s.Visible());
            f.SetVisible(true);
        } catch (...) {
            settings.EndUpdate();
            throw;
        }
        settings.EndUpdate();
        return;
    }
    // The arguments saved by BuildPopupMenu place the editor where the menu was opened. A label's
    // editor opens below the label instead.
    if (type == ctData && code == kMenuDataComment && FGetPopupMenuArgs)
        EditCellComment(cell.X, cell.Y,
                        QPoint(FGetPopupMenuArgs->MouseX, FGetPopupMenuArgs->MouseY));
}

// ---- Comment editor ----

void TInternalGrid::EditCellComment(int aCol, int aRow, const QPoint& globalPos) {
    TClickEventArgs args;
    GetCellArgs(aCol, aRow, args);
    QString subject;
    QString current;
    if (args.CellType == enDimLabel && args.RowLabelNode) {
        subject = args.RowLabelNode->LabelText();
        current = FGridInfo->GetLabelNodeComment(args.RowLabelNode);
    } else if (args.CellType == enData) {
        // Row "Bikes" and column "2020" give "Bikes / 2020". If one label is missing or blank the
        // other stands alone, and with neither the cell is named by the total caption.
        const QString row = args.RowLabelNode ? args.RowLabelNode->LabelText() : QString();
        const QString col = args.ColLabelNode ? args.ColLabelNode->LabelText() : QString();
        if (!row.isEmpty() && !col.isEmpty())
            subject = row + QStringLiteral(" / ") + col;
        else if (!row.isEmpty() || !col.isEmpty())
            subject = row.isEmpty() ? col : row;
        else
            subject = GetMessageText(kvTotalCaption);
        current = FGridInfo->GetDataCellComment(args.Row, args.Col);
    } else {
        return;
    }
    QDialog dialog(this);
    // Window titles are never read as markup, whatever the member's caption holds.
    dialog.setWindowTitle(GetMessageText(kvGridCellCommentDialogTitle) + QStringLiteral(" - ") +
                          subject);
    dialog.setObjectName(QStringLiteral("CellCommentEditor"));
    // The dialog owns the line edit and the buttons, so they are freed with it on return. The edit
    // is still alive after exec, when its text is read.
    auto* edit = new QLineEdit(current, &dialog);
    auto* ok = new QPushButton(GetMessageText(kvOK), &dialog);
    auto* cancel = new QPushButton(GetMessageText(kvCancel), &dialog);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    const int clientWidth = 400;
    const QSize okSize = ok->sizeHint();
    const QSize cancelSize = cancel->sizeHint();
    edit->setGeometry(0, 0, clientWidth, edit->sizeHint().height());
    const int buttonsTop = edit->height() + 4;
    // The buttons are placed from the right edge with 4 pixel gaps. If both are 75 wide, OK starts
    // at 242 and ends at 317, and Cancel starts at 321 and leaves 4 pixels free at the right.
    ok->setGeometry(clientWidth - okSize.width() - cancelSize.width() - 8, buttonsTop,
                    okSize.width(), okSize.height());
    cancel->setGeometry(clientWidth - cancelSize.width() - 4, buttonsTop, cancelSize.width(),
                        cancelSize.height());
    dialog.setFixedSize(clientWidth,
                        buttonsTop + std::max(okSize.height(), cancelSize.height()) + 4);
    dialog.move(globalPos);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The layout may not have moved while the dialog was open, but the node is found again
    // rather than trusted.
    TClickEventArgs now;
    GetCellArgs(aCol, aRow, now);
    // If the cell has become another type in the meantime, the typed text is dropped rather than
    // stored on something the user did not pick.
    if (now.CellType != args.CellType)
        return;
    if (now.CellType == enDimLabel && now.RowLabelNode)
        FGridInfo->SetLabelNodeComment(now.RowLabelNode, edit->text());
    else if (now.CellType == enData)
        FGridInfo->SetDataCellComment(now.Row, now.Col, edit->text());
    InvalidateGrid();
}

} // namespace kv
