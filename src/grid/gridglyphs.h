#pragma once
// The 16 x 16 glyphs of the pivot cell grid, drawn by the program itself: the label buttons,
// the sort arrows and the dimension icon (TGlyphList::Indicators), and the glyphs of the
// headers and captions (TGlyphList::ExtraIndicators). Index meanings:
//   Indicators       0 member expanded, 1 member collapsed, 2 children shown, 3 children
//                    hidden, 4 descending sort, 5 ascending sort, 6 dimension, 7 group
//                    expanded, 8 group collapsed
//   ExtraIndicators  0 plain value, 1 rank by row, 2 rank by column, 3 share by row, 4 share by
//                    column, 5 difference by row, 6 difference by column, 7 running sum by row,
//                    8 running sum by column, 9 user sub-function, 10 summary, 11 function,
//                    12 dimension caption

#include <QPixmap>
#include <QString>

#include <vector>

class QPainter;

namespace kv {

class TGlyphList {
public:
    static constexpr int kSize = 16;

    // Needs a GUI application (the glyphs are pixmaps).
    static TGlyphList Indicators();
    static TGlyphList ExtraIndicators();

    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsValid(int index) const { return index >= 0 && index < Count(); }
    // The resource-style name of a glyph ("KVVALUEOPEN", "SUB_RANKBYROW", ...).
    const QString& Name(int index) const { return FItems[static_cast<size_t>(index)].Name; }
    const QPixmap& Pixmap(int index) const { return FItems[static_cast<size_t>(index)].Pixmap; }
    // Draws glyph Index with its top-left at (X, Y); nothing for an invalid index.
    void Draw(QPainter& painter, int x, int y, int index) const;

private:
    struct TItem {
        QString Name;
        QPixmap Pixmap;
    };
    std::vector<TItem> FItems;
};

} // namespace kv
