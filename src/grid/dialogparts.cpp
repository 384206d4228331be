/*
 * Builds the parts that dialogs share: small icons painted in code, a title strip, tool buttons
 * and a row with OK and Cancel. The icons are composed from a few helper shapes on a 16 by 16
 * canvas, where later strokes cover earlier ones, so the order of drawing matters. The widgets are
 * created under the parent passed in, which then owns them. No signals are connected here; that is
 * left to the caller.
 */
#include "grid/dialogparts.h"

#include "foundation/messages.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QPushButton>
#include <QToolButton>

namespace kv {

namespace {

const QColor kInk(0x30, 0x30, 0x30);
const QColor kGreen(0x2E, 0x8B, 0x3A);
const QColor kRed(0xC8, 0x28, 0x28);
const QColor kFolder(0xF4, 0xC4, 0x5A);

void box(QPainter& p, int fill) {
    p.fillRect(2, 2, 12, 12, Qt::white);
    if (fill == 1)
        p.fillRect(4, 4, 8, 8, kInk.lighter(250));
    p.setPen(kInk);
    // An outline drawn with a one-pixel pen covers one pixel more than its width and height, so 11
    // matches the 12-pixel fill.
    p.drawRect(2, 2, 11, 11);
}

// The point (x, y) is the top left corner of the mark, which spans 8 pixels across and 6 down; the
// pen's thickness comes on top.
void tick(QPainter& p, const QColor& color, int x, int y) {
    p.setPen(QPen(color, 2));
    p.drawPolyline(QPolygon({QPoint(x, y + 3), QPoint(x + 3, y + 6), QPoint(x + 8, y)}));
}

void cross(QPainter& p, int x, int y, int size) {
    p.setPen(QPen(kRed, 2));
    p.drawLine(x, y, x + size, y + size);
    p.drawLine(x + size, y, x, y + size);
}

void funnel(QPainter& p) {
    p.setPen(kInk);
    // The brush stays set on the painter, so filled shapes drawn after the funnel would take this
    // blue too.
    p.setBrush(QColor(0x6A, 0x9F, 0xD8));
    p.drawPolygon(QPolygon(
        {QPoint(1, 2), QPoint(13, 2), QPoint(8, 8), QPoint(8, 13), QPoint(6, 14), QPoint(6, 8)}));
}

void calculator(QPainter& p) {
    p.fillRect(1, 1, 10, 14, QColor(0xD8, 0xD8, 0xD8));
    p.setPen(kInk);
    p.drawRect(1, 1, 9, 13);
    p.fillRect(3, 3, 6, 3, kGreen);
    // Gives three rows of three dots for the keys, at x 3, 5 and 7 and y 8, 10 and 12.
    for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 8; x += 2)
            p.drawPoint(x, y);
}

} // namespace

QIcon DialogGlyph(TDialogGlyph glyph) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    switch (glyph) {
    case dgSelectAll:
        box(p, 0);
        tick(p, kGreen, 4, 4);
        break;
    case dgSelectNone:
        box(p, 0);
        break;
    case dgInvert:
        box(p, 0);
        // The inside of the box runs from x 3 to 12; filling 5 pixels darkens exactly its left
        // half.
        p.fillRect(3, 3, 5, 10, kInk);
        break;
    case dgNewGroup:
        p.fillRect(1, 3, 6, 2, kFolder.darker(130));
        // The body covers the lower row of the darker tab, leaving one row of it showing above.
        p.fillRect(1, 4, 13, 10, kFolder);
        p.setPen(kInk);
        p.drawRect(1, 4, 12, 9);
        p.setPen(QPen(kGreen, 2));
        p.drawLine(7, 6, 7, 12);
        p.drawLine(4, 9, 10, 9);
        break;
    case dgDelete:
        cross(p, 3, 3, 9);
        break;
    case dgFilter:
        funnel(p);
        break;
    case dgApplyFilter:
        funnel(p);
        tick(p, kGreen, 7, 8);
        break;
    case dgAddSummary:
        calculator(p);
        p.setPen(QPen(kGreen, 2));
        // The plus sits in the lower right corner, mostly beside the calculator, which ends at x
        // 10.
        p.drawLine(13, 8, 13, 14);
        p.drawLine(10, 11, 15, 11);
        break;
    case dgRemoveSummary:
        calculator(p);
        cross(p, 10, 9, 5);
        break;
    }
    // Painting must be finished before the image is converted to a pixmap.
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

QLabel* MakeTitleStrip(const QString& text, QWidget* parent) {
    auto* strip = new QLabel(text, parent);
    // Text that looks like markup is shown as it is written, not interpreted.
    strip->setTextFormat(Qt::PlainText);
    strip->setFixedHeight(22);
    strip->setIndent(4);
    // A label does not paint its background by default; without this the dark Window colour set
    // below would not show.
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
    pal.setColor(QPalette::WindowText, Qt::white);
    strip->setPalette(pal);
    QFont f = strip->font();
    f.setBold(true);
    strip->setFont(f);
    return strip;
}

QToolButton* MakeToolButton(TDialogGlyph glyph, const QString& hint, const QString& name,
                            QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(DialogGlyph(glyph));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setFixedSize(23, 22);
    return button;
}

TOkCancelStrip MakeOkCancelStrip(QWidget* parent) {
    TOkCancelStrip r;
    r.Strip = new QWidget(parent);
    // The height is the 22-pixel buttons plus the margins of 6 above and 7 below.
    r.Strip->setFixedHeight(35);
    auto* buttons = new QHBoxLayout(r.Strip);
    buttons->setContentsMargins(6, 6, 6, 7);
    buttons->setSpacing(5);
    // The stretch comes first and takes up the spare width, which pushes both buttons to the right
    // edge.
    buttons->addStretch(1);
    r.Ok = new QPushButton(GetMessageText(kvOK), r.Strip);
    r.Cancel = new QPushButton(GetMessageText(kvCancel), r.Strip);
    for (QPushButton* b : {r.Ok, r.Cancel}) {
        b->setFixedSize(90, 22);
        buttons->addWidget(b);
    }
    // In a dialog, Enter then triggers OK unless another button that takes Enter has the focus.
    r.Ok->setDefault(true);
    return r;
}

} // namespace kv
