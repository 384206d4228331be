/*
 * Runs the line editor that lies over a grid cell and splits the keyboard between the two. Each
 * key press is first offered to the grid if it navigates there; the grid may then move or close
 * the editor during that call. Keys that would change the text need the grid's consent, and the
 * rest go to QLineEdit. Losing the focus to a foreign widget commits and closes the edit through
 * the grid.
 */
#include "grid/inplaceedit.h"

#include "grid/gridengine.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace kv {

TMyInplaceEdit::TMyInplaceEdit(TCustomInternalGrid* grid)
    : QLineEdit(grid->viewport()), FGrid(grid) {
    setFrame(false);
    hide();
    // Paste and drop would bypass the modify check of the keyboard path.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void TMyInplaceEdit::Load(const QString& text, const QString& mask) {
    // The mask goes first so that the text is fitted to it; the cursor is then placed by the
    // resulting text, whose length may differ from the one passed in.
    setInputMask(mask);
    setText(text);
    setModified(false);
    deselect();
    setCursorPosition(this->text().size());
}

bool TMyInplaceEdit::PassesToGrid(const QKeyEvent* event) const {
    const auto mods = event->modifiers();
    const bool plain = !(mods & (Qt::ShiftModifier | Qt::ControlModifier));
    // In an empty editor both flags are true, so Left and Right alike leave the cell. Shift or
    // Ctrl keeps these keys in the editor for selecting and word jumps.
    const bool atStart = !hasSelectedText() && cursorPosition() == 0;
    const bool atEnd = !hasSelectedText() && cursorPosition() == text().size();
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return !(mods & Qt::AltModifier);
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    case Qt::Key_Left:
    case Qt::Key_Home:
        // From right to left the text ends at the left, so Left leaves the cell from the end of
        // the text.
        return plain && (FGrid->RightToLeft() ? atEnd : atStart);
    case Qt::Key_Right:
    case Qt::Key_End:
        return plain && (FGrid->RightToLeft() ? atStart : atEnd);
    default:
        return false;
    }
}

bool TMyInplaceEdit::IsModifyingKey(const QKeyEvent* event) const {
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    const QString t = event->text();
    return !t.isEmpty() && t.at(0).isPrint();
}

void TMyInplaceEdit::Refuse() {
    ++FRefusedKeys;
    QApplication::beep();
}

void TMyInplaceEdit::keyPressEvent(QKeyEvent* event) {
    if (PassesToGrid(event)) {
        const bool ret = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Read before the call, since a handler run by EditorKeyDown may change the options.
        const bool stays = FGrid->Options() & zgAlwaysShowEditor;
        FGrid->EditorKeyDown(event->key(), event->modifiers());
        // With the editor kept open, Return toggles between all and nothing selected.
        if (ret && stays && FGrid->EditorMode()) {
            if (hasSelectedText() && selectedText() == text())
                deselect();
            else
                selectAll();
        }
        event->accept();
        return;
    }
    if (IsModifyingKey(event)) {
        if (!FGrid->CanEditModify()) {
            event->accept();
            return;
        }
        const QString before = text();
        const int cursor = cursorPosition();
        QLineEdit::keyPressEvent(event);
        // A character the input mask rejects leaves text and cursor as they were.
        if (!inputMask().isEmpty() && !event->text().isEmpty() && event->text().at(0).isPrint() &&
            text() == before && cursorPosition() == cursor)
            Refuse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TMyInplaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A popup or another application taking over is no reason to end the edit.
    if (event->reason() == Qt::PopupFocusReason ||
        event->reason() == Qt::ActiveWindowFocusReason || !FGrid->EditorMode() || !isVisible())
        return;
    if (FGrid->Options() & zgAlwaysShowEditor)
        return;
    QWidget* next = QApplication::focusWidget();
    // Focus going to the grid itself leaves the editor open; the grid's own mouse and key handling
    // decides when to close it.
    if (next == FGrid || next == FGrid->viewport() || next == this)
        return;
    FGrid->MyHideEditor(false);
}

bool TMyInplaceEdit::focusNextPrevChild(bool) {
    // Tab belongs to the grid (next cell), not to the focus chain.
    return false;
}

} // namespace kv
