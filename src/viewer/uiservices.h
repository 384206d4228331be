#pragma once
// What the viewer asks of the user: message boxes and file choices. The viewer's cube and the
// main window go through this interface only, so that a test (or the screenshot mode) puts a
// recording or non-interactive one in place and no modal loop ever runs there.

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

namespace cs {

// One file question. Filter holds Qt name filters ("Сохраненные Кубы с данными (*.cub)").
struct TFileDialogRequest {
    QString InitialFileName; // shown in the name box ("*.cub")
    QString DefaultSuffix;   // appended to a name typed without one ("cub")
    QString Filter;
    // Where the dialog starts; empty: the last folder a file was chosen in.
    QString Folder;
    // A check box below the file list, shown when the caption is not empty.
    QString CheckBoxCaption;
    bool Checked = false;
    bool Resizable = true;
};

struct TFileDialogAnswer {
    QString FileName; // absolute
    bool Checked = false;
};

class IUiServices {
public:
    virtual ~IUiServices() = default;

    // Boxes captioned "Ошибка", "Предупреждение" and "Подтвердите"; each returns the button
    // pressed (QMessageBox::Ok, or Yes / No for the confirmation).
    virtual QMessageBox::StandardButton ErrorMessage(const QString& text) = 0;
    virtual QMessageBox::StandardButton WarningMessage(const QString& text) = 0;
    virtual QMessageBox::StandardButton ConfirmMessage(const QString& text) = 0;
    // An error a command raised, as the program shows any error it did not expect.
    virtual void ShowException(const QString& message) = 0;
    // False when the user cancelled; Answer is then unchanged.
    virtual bool AskOpenFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) = 0;
    virtual bool AskSaveFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) = 0;
    // A line of text, starting with Text; false when cancelled (Text is then unchanged).
    virtual bool AskText(const QString& title, const QString& prompt, QString& text) = 0;
    // Runs a window of the program modally; returns its result code.
    virtual int ExecDialog(QDialog& dialog) = 0;
};

// Message boxes and the viewer's file dialogs over Parent (the active window when none), the
// last folder kept in QSettings under "files/lastFolder".
class TQtUiServices : public IUiServices {
public:
    explicit TQtUiServices(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }

    QMessageBox::StandardButton ErrorMessage(const QString& text) override;
    QMessageBox::StandardButton WarningMessage(const QString& text) override;
    QMessageBox::StandardButton ConfirmMessage(const QString& text) override;
    void ShowException(const QString& message) override;
    bool AskOpenFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) override;
    bool AskSaveFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) override;
    bool AskText(const QString& title, const QString& prompt, QString& text) override;
    int ExecDialog(QDialog& dialog) override;

    // The folder a dialog of Request starts in.
    static QString StartFolder(const TFileDialogRequest& request);
    static void RememberFolder(const QString& chosenFile);

private:
    QWidget* parent() const;
    QWidget* FParent;
};

// For a run without a user (the screenshot mode): every message becomes one line on standard
// error, nothing is asked (file questions are cancelled, confirmations answered No), and
// Failed() tells whether an error or warning was reported.
class TConsoleUiServices : public IUiServices {
public:
    QMessageBox::StandardButton ErrorMessage(const QString& text) override;
    QMessageBox::StandardButton WarningMessage(const QString& text) override;
    QMessageBox::StandardButton ConfirmMessage(const QString& text) override;
    void ShowException(const QString& message) override;
    bool AskOpenFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) override;
    bool AskSaveFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) override;
    bool AskText(const QString& title, const QString& prompt, QString& text) override;
    // Shows nothing: rejected.
    int ExecDialog(QDialog& dialog) override;
    bool Failed() const { return FFailed; }

private:
    void print(const QString& text);
    bool FFailed = false;
};

// Text as one line: line breaks become ": " between the parts.
QString OneLineMessage(const QString& text);

} // namespace cs
