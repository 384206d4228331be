#pragma once
// The questions and messages of the pivot grid control, behind an interface so that a host may
// show them its own way and tests answer them without a modal loop. The default shows Qt's
// standard dialogs. Every text is plain text: names come from users and files.

#include <QString>

class QWidget;

namespace kv {

class IGridPrompts {
public:
    virtual ~IGridPrompts() = default;
    // Asks for a line of text, starting with Text; false when the user cancelled (Text is then
    // left as it was).
    virtual bool AskText(QWidget* parent, const QString& title, const QString& prompt,
                         QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool Confirm(QWidget* parent, const QString& title, const QString& question) = 0;
    // An error or refusal the user must see.
    virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// QInputDialog and QMessageBox. The one instance lives as long as the program.
IGridPrompts& StandardGridPrompts();

} // namespace kv
