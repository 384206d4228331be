/*
 * Resets and copies the event argument objects level by level along their class hierarchy. Each
 * Clear and Assign first calls its base class and then handles only the fields its own class adds,
 * so a new field must be entered in both. Assign accepts any source type and copies as much as the
 * two objects have in common.
 */
#include "grid/cellgridargs.h"

namespace kv {

void TDrawCellEventArgs::Clear() {
    TGridCellArgs::Clear();
    ImageList = nullptr;
    ImageList2 = nullptr;
    // Zero would be a valid image number, so "no image" has to be restored as -1.
    ImageIndex = -1;
    ImageIndex2 = -1;
    Color = QColor();
    Font = QFont();
    FontColor = QColor();
    Alignment = taLeftJustify;
    CellState = 0;
    FormatString.clear();
    // The object is reused from cell to cell; left set, the flag would keep the next cell's value
    // from being formatted.
    UseValueString = false;
}

void TDrawCellEventArgs::Assign(const TEventArgs& source) {
    TGridCellArgs::Assign(source);
    const auto* s = dynamic_cast<const TDrawCellEventArgs*>(&source);
    // A source of another class has given its shared fields through the base call already, and the
    // rest here keep their values.
    if (!s || s == this)
        return;
    ImageList = s->ImageList;
    ImageList2 = s->ImageList2;
    ImageIndex = s->ImageIndex;
    ImageIndex2 = s->ImageIndex2;
    Color = s->Color;
    Font = s->Font;
    FontColor = s->FontColor;
    Alignment = s->Alignment;
    CellState = s->CellState;
    FormatString = s->FormatString;
    UseValueString = s->UseValueString;
}

void TCustomDrawCellEventArgs::Clear() {
    TDrawCellEventArgs::Clear();
    Canvas = nullptr;
    Rect = QRect();
}

void TCustomDrawCellEventArgs::Assign(const TEventArgs& source) {
    TDrawCellEventArgs::Assign(source);
    const auto* s = dynamic_cast<const TCustomDrawCellEventArgs*>(&source);
    if (!s || s == this)
        return;
    // Only the pointer is copied: both objects then refer to the same painter, and neither owns
    // it.
    Canvas = s->Canvas;
    Rect = s->Rect;
}

void TCustomDrawCellButtonEventArgs::Clear() {
    TCustomDrawCellEventArgs::Clear();
    ButtonRect = QRect();
    BevelCut = bvNone;
    IsHierButton = false;
    IsValueButton = false;
    // Done must not survive into the next button, which would then not be drawn by the grid.
    Done = false;
}

void TCustomDrawCellButtonEventArgs::Assign(const TEventArgs& source) {
    TCustomDrawCellEventArgs::Assign(source);
    const auto* s = dynamic_cast<const TCustomDrawCellButtonEventArgs*>(&source);
    if (!s || s == this)
        return;
    ButtonRect = s->ButtonRect;
    BevelCut = s->BevelCut;
    IsHierButton = s->IsHierButton;
    IsValueButton = s->IsValueButton;
    Done = s->Done;
}

void TGetEditTextEventArgs::Clear() {
    TGridCellArgs::Clear();
    Text.clear();
}

void TGetEditTextEventArgs::Assign(const TEventArgs& source) {
    TGridCellArgs::Assign(source);
    if (const auto* s = dynamic_cast<const TGetEditTextEventArgs*>(&source); s && s != this)
        Text = s->Text;
}

} // namespace kv
