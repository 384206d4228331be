/*
 * Paints the small icons in code on a transparent image and returns them as pixmaps, so no picture
 * files are loaded. The four dimension buttons share one helper that takes a filter flag and a
 * strip flag, while the other glyphs are drawn directly in the switch. A second switch gives the
 * text name of the same enum values, so a new value needs a case in both.
 */
#include "grid/pivotglyphs.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

namespace kv {

namespace {

const QColor kInk(0x30, 0x30, 0x30);
const QColor kBlue(0x1E, 0x5A, 0xB4);
const QColor kGrey(0x90, 0x90, 0x90);
const QColor kOrange(0xD2, 0x78, 0x1E);
const QColor kHead(0xC8, 0xD8, 0xF0);

// A list of members with a funnel when filtered; greyed on the filter strip.
void dimensionButton(QPainter& p, bool filtered, bool page) {
    // The page flag changes just the ink of the list; the funnel is the same orange on both kinds
    // of strip.
    const QColor ink = page ? kGrey : kBlue;
    p.fillRect(2, 2, 9, 12, Qt::white);
    p.setPen(ink);
    // A one-pixel pen makes drawRect cover one pixel more than its size, so 8 x 11 outlines
    // exactly the 9 x 12 area filled above.
    p.drawRect(2, 2, 8, 11);
    for (int y = 5; y <= 11; y += 3)
        p.drawLine(4, y, 8, y);
    if (filtered) {
        // Switched on after the list is drawn, so its straight lines stay sharp and just the
        // slanted funnel is smoothed.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kOrange);
        p.drawPolygon(QPolygon({QPoint(8, 6), QPoint(15, 6), QPoint(12, 10), QPoint(12, 14),
                                QPoint(11, 14), QPoint(11, 10)}));
    }
}

} // namespace

QPixmap PivotGlyph(TPivotGlyph glyph) {
    const int width = glyph == pgMoreIcons ? 8 : 16;
    QImage image(width, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so without this fill the undrawn parts would show
    // garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    switch (glyph) {
    case pgGridTool: // a small table with a highlighted header row and column
        p.fillRect(1, 2, 14, 12, Qt::white);
        p.fillRect(1, 2, 14, 3, kHead);
        p.fillRect(1, 2, 4, 12, kHead);
        p.setPen(kInk);
        p.drawRect(1, 2, 13, 11);
        p.drawLine(5, 2, 5, 13);
        p.drawLine(1, 5, 14, 5);
        p.drawLine(10, 5, 10, 13);
        p.drawLine(5, 9, 14, 9);
        break;
    case pgSumTool: { // the summation sign
        p.setPen(QPen(kBlue, 2));
        p.drawPolyline(
            QPolygon({QPoint(12, 3), QPoint(4, 3), QPoint(9, 8), QPoint(4, 13), QPoint(12, 13)}));
        break;
    }
    case pgMoreIcons: // a small arrow pointing down: more below
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygon({QPoint(1, 6), QPoint(7, 6), QPoint(4, 10)}));
        break;
    case pgDimActive:
        dimensionButton(p, false, false);
        break;
    case pgDimDrill:
        dimensionButton(p, true, false);
        break;
    case pgDimInactive:
        dimensionButton(p, false, true);
        break;
    case pgDimInDrill:
        dimensionButton(p, true, true);
        break;
    case pgTogglePivot: // the strips around a grid
        p.fillRect(1, 1, 14, 4, kHead);
        p.fillRect(1, 1, 4, 14, kHead);
        p.setPen(kInk);
        p.drawRect(1, 1, 13, 13);
        p.drawLine(5, 1, 5, 14);
        p.drawLine(1, 5, 14, 5);
        break;
    }
    // The painter is still in scope here, so it has to be ended before the image is converted.
    p.end();
    return QPixmap::fromImage(image);
}

QString PivotGlyphName(TPivotGlyph glyph) {
    switch (glyph) {
    case pgGridTool:
        return QStringLiteral("GRIDTOOL");
    case pgSumTool:
        return QStringLiteral("SUMTOOL");
    case pgMoreIcons:
        return QStringLiteral("MOREICONS");
    case pgDimActive:
        return QStringLiteral("DIMACTIVE");
    case pgDimDrill:
        return QStringLiteral("DIMDRILL");
    case pgDimInactive:
        return QStringLiteral("DIMINACTIVE");
    case pgDimInDrill:
        return QStringLiteral("DIMINDRILL");
    case pgTogglePivot:
        return QStringLiteral("kvTogglePivot");
    }
    return {};
}

} // namespace kv
