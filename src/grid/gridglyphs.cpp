/*
 * Builds the grid's small icons in memory from drawing code, with no image resources. Small
 * factory functions return closures that paint one glyph each; draw runs such a closure once on a
 * blank square image and turns the result into a pixmap. The two list builders pair names with
 * closures and store the finished pixmaps in table order, so a glyph's position in the table is
 * the index callers pass to Draw.
 */
#include "grid/gridglyphs.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <functional>

namespace kv {

namespace {

using Art = std::function<void(QPainter&)>;

QPixmap draw(const Art& art) {
    QImage image(TGlyphList::kSize, TGlyphList::kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared here; whatever the art leaves
    // unpainted stays see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    art(p);
    // The painter must let go of the image before it is converted.
    p.end();
    return QPixmap::fromImage(image);
}

const QColor kInk(0x30, 0x30, 0x30);
const QColor kBlue(0x1E, 0x5A, 0xB4);
const QColor kGreen(0x2E, 0x8B, 0x3A);
const QColor kOrange(0xD2, 0x78, 0x1E);

// A framed box with a minus, or a plus when Plus.
Art signBox(bool plus, const QColor& fill) {
    // Captured by value, because the closure runs after this function has returned.
    return [plus, fill](QPainter& p) {
        p.fillRect(3, 3, 10, 10, fill);
        p.setPen(kInk);
        // A one-pixel pen makes drawRect cover one pixel more than its size: 9 here spans pixels 3
        // to 12, exactly the edge of the 10-pixel fill.
        p.drawRect(3, 3, 9, 9);
        p.drawLine(5, 8, 10, 8);
        if (plus)
            p.drawLine(8, 5, 8, 10);
    };
}

// A filled triangle pointing down (Down) or right.
Art triangle(bool down, const QColor& color) {
    return [down, color](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const QPolygon t = down ? QPolygon({QPoint(3, 5), QPoint(13, 5), QPoint(8, 11)})
                                : QPolygon({QPoint(5, 3), QPoint(11, 8), QPoint(5, 13)});
        p.drawPolygon(t);
    };
}

// A vertical arrow.
Art arrow(bool down) {
    return [down](QPainter& p) {
        p.setPen(QPen(kBlue, 2));
        p.drawLine(8, 3, 8, 12);
        // The head is filled without an outline, since the two-pixel pen of the shaft would
        // thicken it and blunt its tip.
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(down ? QPolygon({QPoint(3, 9), QPoint(13, 9), QPoint(8, 14)})
                           : QPolygon({QPoint(3, 6), QPoint(13, 6), QPoint(8, 1)}));
    };
}

// A small table: the dimension glyph.
Art table(const QColor& head) {
    return [head](QPainter& p) {
        p.fillRect(2, 3, 12, 10, Qt::white);
        p.fillRect(2, 3, 12, 3, head);
        p.setPen(kInk);
        p.drawRect(2, 3, 11, 9);
        p.drawLine(6, 3, 6, 12);
        p.drawLine(2, 9, 13, 9);
    };
}

// A folder with a sign: the group buttons.
Art folder(bool plus) {
    return [plus](QPainter& p) {
        p.fillRect(1, 4, 6, 2, kOrange);
        // Overlaps the lower row of the tab, so only the row at y = 4 stays visible above the
        // body.
        p.fillRect(1, 5, 14, 9, QColor(0xF4, 0xC4, 0x5A));
        p.setPen(kInk);
        p.drawRect(1, 5, 13, 8);
        p.drawLine(5, 9, 10, 9);
        if (plus)
            p.drawLine(7, 7, 7, 11);
    };
}

// One or two letters over an axis mark: the sub-function glyphs. Row-wise sub-functions get a
// horizontal mark under the text, column-wise ones a vertical mark at the right.
Art letters(const QString& text, int axis, const QColor& color) {
    return [text, axis, color](QPainter& p) {
        QFont f(QStringLiteral("DejaVu Sans"));
        // A single character gets 11 pixels; longer text drops to 8 to fit the width.
        f.setPixelSize(text.size() > 1 ? 8 : 11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        // Keeps the text clear of the mark: axis 1 leaves rows 12 to 15 free, axis 2 columns 12 to
        // 15, and any other value centres the text in the whole square with no mark.
        const QRect area = axis == 2 ? QRect(0, 0, 12, 16) : QRect(0, 0, 16, axis == 1 ? 12 : 16);
        p.drawText(area, Qt::AlignCenter, text);
        p.setPen(QPen(kInk, 1));
        if (axis == 1) {
            p.drawLine(2, 14, 13, 14);
            p.drawLine(11, 12, 13, 14);
            p.drawLine(11, 15, 13, 14);
        } else if (axis == 2) {
            p.drawLine(14, 2, 14, 13);
            p.drawLine(12, 11, 14, 13);
            p.drawLine(15, 11, 14, 13);
        }
    };
}

Art calculator() {
    return [](QPainter& p) {
        p.fillRect(3, 1, 10, 14, QColor(0xD8, 0xD8, 0xD8));
        p.setPen(kInk);
        p.drawRect(3, 1, 9, 13);
        p.fillRect(5, 3, 6, 3, kGreen);
        // Steps of two give rows 8, 10, 12 and columns 5, 7, 9: nine separate key dots.
        for (int y = 8; y <= 12; y += 2)
            for (int x = 5; x <= 10; x += 2)
                p.drawPoint(x, y);
    };
}

} // namespace

void TGlyphList::Draw(QPainter& painter, int x, int y, int index) const {
    // Pixmap indexes the vector unchecked, so this test is what makes an index such as -1 draw
    // nothing.
    if (IsValid(index))
        painter.drawPixmap(x, y, Pixmap(index));
}

TGlyphList TGlyphList::Indicators() {
    TGlyphList list;
    // Order matters: entries are found by position, so inserting or moving one shifts the meaning
    // of later indexes. The open states come first in each pair and show a minus; the closed ones
    // show a plus.
    const std::pair<const char*, Art> items[] = {
        {"KVVALUEOPEN", signBox(false, Qt::white)},
        {"KVVALUECLOSE", signBox(true, Qt::white)},
        {"KVHIERVALUEOPEN", triangle(true, kInk)},
        {"KVHIERVALUECLOSE", triangle(false, kInk)},
        {"KVSORTINGDOWN", arrow(true)},
        {"KVSORTINGUP", arrow(false)},
        {"KVDIMENSIONICON", table(kBlue)},
        {"KVGROUPVALUEOPEN", folder(false)},
        {"KVGROUPVALUECLOSE", folder(true)},
    };
    for (const auto& [name, art] : items)
        list.FItems.push_back({QString::fromLatin1(name), draw(art)});
    return list;
}

TGlyphList TGlyphList::ExtraIndicators() {
    TGlyphList list;
    const QString sigma = QStringLiteral("\u03A3");
    // Positions 0 and 11 share both name and picture, so only the index tells them apart. From 1
    // to 8, odd positions carry the row mark (axis 1) and even ones the column mark (axis 2).
    const std::pair<const char*, Art> items[] = {
        {"AGGREGATIONS", letters(QStringLiteral("f"), 0, kBlue)},
        {"SUB_RANKBYROW", letters(QStringLiteral("#"), 1, kGreen)},
        {"SUB_RANKBYCOL", letters(QStringLiteral("#"), 2, kGreen)},
        {"SUB_PERCBYROW", letters(QStringLiteral("%"), 1, kGreen)},
        {"SUB_PERCBYCOL", letters(QStringLiteral("%"), 2, kGreen)},
        {"SUB_COMPAREBYROW", letters(QStringLiteral("\u0394"), 1, kOrange)},
        {"SUB_COMPAREBYCOL", letters(QStringLiteral("\u0394"), 2, kOrange)},
        {"SUB_CUMULATROW", letters(QStringLiteral("+"), 1, kOrange)},
        {"SUB_CUMULATCOL", letters(QStringLiteral("+"), 2, kOrange)},
        {"CALCULATOR", calculator()},
        {"SUMMARIES", letters(sigma, 0, kBlue)},
        {"AGGREGATIONS", letters(QStringLiteral("f"), 0, kBlue)},
        {"DIMACTIVE", table(kGreen)},
    };
    for (const auto& [name, art] : items)
        list.FItems.push_back({QString::fromLatin1(name), draw(art)});
    return list;
}

} // namespace kv
