#pragma once
// Pieces the grid's dialogs share: the title strips over their panes, the flat tool buttons
// and the buttons' pictures, drawn by the program itself (16 x 16).

#include <QIcon>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace kv {

enum TDialogGlyph {
    dgSelectAll,    // a checked box
    dgSelectNone,   // an empty box
    dgInvert,       // a half-filled box
    dgNewGroup,     // a folder with a plus
    dgDelete,       // a red cross
    dgFilter,       // a funnel
    dgApplyFilter,  // a funnel with a tick
    dgAddSummary,   // a calculator with a plus
    dgRemoveSummary // a calculator with a cross
};

// Needs a GUI application.
QIcon DialogGlyph(TDialogGlyph glyph);

// A strip 22 pixels high with bold white text on the button-shadow colour. Text is shown as
// plain text.
QLabel* MakeTitleStrip(const QString& text, QWidget* parent);

// A flat 23 x 22 tool button with the glyph, the hint as its tool tip and the object name Name.
QToolButton* MakeToolButton(TDialogGlyph glyph, const QString& hint, const QString& name,
                            QWidget* parent);

// The dialogs' bottom strip, 35 pixels high: OK (the default button) and Cancel, 90 x 22 each,
// at its right. The buttons are children of the strip.
struct TOkCancelStrip {
    QWidget* Strip = nullptr;
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
};
TOkCancelStrip MakeOkCancelStrip(QWidget* parent);

} // namespace kv
