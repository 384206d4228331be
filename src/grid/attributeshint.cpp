/*
 * Shows lines of text in a small window that has two modes, a passing tool tip and a pinned tool
 * window that can take the focus. ShowLines fills and sizes the window, a mouse press caught by
 * the event filter leads to Pin, and HideHint returns it to the tool-tip mode. FPinned records
 * which mode the window flags are in, so the two have to change together.
 */
#include "grid/attributeshint.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

TAttributesHintWindow::TAttributesHintWindow(QWidget* parent) : QFrame(parent) {
    setWindowMode(false);
    setFrameShape(QFrame::Box);
    resize(200, 100);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    FMemo->setFrameShape(QFrame::NoFrame);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMemo->document()->setDocumentMargin(2);
    QPalette pal = FMemo->palette();
    pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    FMemo->setPalette(pal);
    // The window's size is the text's (ShowLines), never the editor's own minimum.
    FMemo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    FMemo->setMinimumSize(0, 0);
    FMemo->hide();
    // Mouse presses in a text editor arrive at its viewport, not at the editor itself, so the
    // filter has to sit there.
    FMemo->viewport()->installEventFilter(this);
    layout->addWidget(FMemo);
}

void TAttributesHintWindow::setWindowMode(bool pinned) {
    // A tool-tip window cannot take the keyboard focus on X11 or Wayland; a pinned hint is a
    // frameless tool window instead.
    setWindowFlags(pinned ? Qt::Tool | Qt::FramelessWindowHint
                          : Qt::ToolTip | Qt::FramelessWindowHint);
    // An unpinned hint must not take the activation from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating, !pinned);
}

// A pinned hint stays pinned here; only its text, size and place change.
void TAttributesHintWindow::ShowLines(const QStringList& lines, const QPoint& globalPos) {
    FLines = lines;
    FMemo->setPlainText(lines.join(QLatin1Char('\n')));
    const QFontMetrics fm(FMemo->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    // With a widest line of 120 pixels and three lines of 16 pixels, the window becomes 150 by 58.
    const QSize size(widest + 30, fm.height() * static_cast<int>(lines.size()) + 10);
    setMinimumSize(0, 0);
    resize(size);
    move(globalPos);
    FMemo->show();
    show();
}

void TAttributesHintWindow::HideHint() {
    hide();
    // The window's size is the text's (ShowLines), never the editor's own minimum.
    FMemo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    FMemo->setMinimumSize(0, 0);
    FMemo->hide();
    if (FPinned) {
        FPinned = false;
        // Changed only after hiding, since the flags cannot be swapped on a window that stays on
        // screen.
        setWindowMode(false);
    }
}

void TAttributesHintWindow::Pin() {
    if (FPinned || !isVisible())
        return;
    // Changing the window flags hides the window and may lose its place, so the position is kept
    // and the window is moved and shown again.
    const QPoint at = pos();
    FPinned = true;
    setWindowMode(true);
    move(at);
    show();
    activateWindow();
    FMemo->setFocus(Qt::MouseFocusReason);
}

bool TAttributesHintWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FMemo->viewport() && event->type() == QEvent::MouseButtonPress && !FPinned)
        Pin();
    // The press that pins is passed on as well, so the memo still handles it as an ordinary click.
    return QFrame::eventFilter(watched, event);
}

} // namespace kv
