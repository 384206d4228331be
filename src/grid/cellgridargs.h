#pragma once
// Argument objects of the pivot cell grid's events. The drawing arguments are created once per
// grid and refilled for every cell; the menu arguments once per menu. Like TGridCellArgs, they
// point at the grid's live label and sub-level nodes, valid until its next change.

#include "grid/gridtypes.h"
#include "view/gridcellargs.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class QMenu;
class QPainter;

namespace kv {

class TGlyphList;
class TSummaryInfo;

// A cell before it is drawn; the handler may change the colours, the font, the alignment, the
// format and the text.
class TDrawCellEventArgs : public TGridCellArgs {
public:
    TDrawCellEventArgs() { TDrawCellEventArgs::Clear(); }
    void Clear() override;
    void Assign(const TEventArgs& source) override;

    const TGlyphList* ImageList = nullptr;
    const TGlyphList* ImageList2 = nullptr;
    // -1: no image.
    int ImageIndex = -1;
    int ImageIndex2 = -1;
    QColor Color;
    QFont Font;
    // The text colour (a Qt font carries none).
    QColor FontColor;
    TAlignment Alignment = taLeftJustify;
    TGridDrawState CellState = 0;
    QString FormatString;
    // Set by a handler that wrote ValueString itself: the grid does not format Value again.
    bool UseValueString = false;
};

// A cell after the grid drew it, with the painter and the full cell rectangle; the value,
// text, font, colours, alignment and format are copies for reading.
class TCustomDrawCellEventArgs : public TDrawCellEventArgs {
public:
    void Clear() override;
    void Assign(const TEventArgs& source) override;

    QPainter* Canvas = nullptr;
    QRect Rect;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A label's value or hierarchy button before it is drawn; setting Done suppresses the grid's
// own button. Rect (inherited) is the label's rectangle.
class TCustomDrawCellButtonEventArgs : public TCustomDrawCellEventArgs {
public:
    void Clear() override;
    void Assign(const TEventArgs& source) override;

    QRect ButtonRect;
    TBevelCut BevelCut = bvNone;
    bool IsHierButton = false;
    bool IsValueButton = false;
    bool Done = false;
};

class TGetEditTextEventArgs : public TGridCellArgs {
public:
    void Clear() override;
    void Assign(const TEventArgs& source) override;
    QString Text;
};

// A click or double click on a cell, described as GetCellArgs fills it.
class TClickEventArgs : public TGridCellArgs {};

// The context menu about to open. PopupMenu is the grid's own menu unless a handler puts
// another one there; a foreign menu is deleted after it was shown when DestroyMenu is set.
class TGetPopupMenuArgs : public TGridCellArgs {
public:
    QMenu* PopupMenu = nullptr;
    bool DestroyMenu = false;
    // The mouse in screen coordinates.
    int MouseX = 0;
    int MouseY = 0;
};

// A data cell about to be edited or just edited. Row and Col are raw grid coordinates,
// DataRow and DataCol data coordinates; SumIndex addresses the cell in the aggregation.
class TEditCellEventArgs : public TEventArgs {
public:
    bool Accept = false;
    int Row = -1;
    int Col = -1;
    TFunction Fun = stSum;
    TSubFunction SubFun = sstValue;
    TSummaryInfo* SumInfo = nullptr;
    int DataRow = -1;
    int DataCol = -1;
    std::vector<int32_t> SumIndex;
};

// An edited text on its way into the cube. Value holds the text read as a number in the
// process locale and CorrectFloat whether that worked. A handler that sets Accept while
// CorrectFloat is false has nothing written: a text that is no number never becomes a value.
class TSetEditTextEventArgs : public TEditCellEventArgs {
public:
    QString StringValue;
    double Value = 0;
    bool CorrectFloat = false;
    // The handler added facts: the cube reads its source again.
    bool NewRecords = false;
};

class TBeforeEditCellEventArgs : public TEditCellEventArgs {
public:
    bool AllowEdit = false;
    QString DefaultEditValue;
};

} // namespace kv
