/*
 * Answers the grid's prompts with modal Qt dialogs that block the caller until closed, through one
 * shared object that holds no state.
 */
#include "grid/gridprompts.h"

#include "foundation/messages.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace kv {

namespace {

class TStandardGridPrompts : public IGridPrompts {
public:
    bool AskText(QWidget* parent, const QString& title, const QString& prompt,
                 QString& text) override {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.setLabelText(prompt);
        dialog.setTextValue(text);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setOkButtonText(GetMessageText(kvOK));
        dialog.setCancelButtonText(GetMessageText(kvCancel));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // Written only after OK, so a cancelled dialog leaves the caller's text alone.
        text = dialog.textValue();
        return true;
    }
    bool Confirm(QWidget* parent, const QString& title, const QString& question) override {
        QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                        parent);
        // Keeps Qt from reading a name that contains tags as rich text.
        box.setTextFormat(Qt::PlainText);
        // Enter pressed without thought answers No, and closing the box counts as No too.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    void ShowError(QWidget* parent, const QString& message) override {
        QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

} // namespace

IGridPrompts& StandardGridPrompts() {
    // Built on the first call.
    static TStandardGridPrompts prompts;
    return prompts;
}

} // namespace kv
