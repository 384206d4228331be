/*
 * Asks the user questions and reports messages in two ways: through modal Qt boxes and dialogs, or
 * as lines on standard error with fixed answers and no waiting. The Qt side sends its message
 * boxes through one helper and both file dialogs through another, which fills the dialog from the
 * request, runs it and copies the choice back only on acceptance. The folder of an accepted file
 * goes to QSettings and becomes the start folder for a later request that names none. The console
 * side keeps one failure flag, which errors, warnings and exceptions set and nothing here clears.
 */
#include "viewer/uiservices.h"

#include "viewer/csopendialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>

#include <cstdio>

namespace cs {

namespace {

const char* const kLastFolderKey = "files/lastFolder";

QMessageBox::StandardButton box(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox b(icon, caption, text, buttons, parent);
    // File and member names are shown as they are, never read as markup.
    b.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(b.exec());
}

void configure(TcsFileDialog& dialog, const TFileDialogRequest& request) {
    dialog.setNameFilter(request.Filter);
    dialog.setDefaultSuffix(request.DefaultSuffix);
    dialog.setDirectory(TQtUiServices::StartFolder(request));
    // A bare name such as "*.cub" carries no folder, so the start folder has been set on its own
    // before it.
    if (!request.InitialFileName.isEmpty())
        dialog.selectFile(request.InitialFileName);
    dialog.setSizeGripEnabled(request.Resizable);
    // Without a caption the request's Checked is not passed on, and the answer then reports
    // whatever state the dialog itself holds.
    if (!request.CheckBoxCaption.isEmpty()) {
        dialog.SetCheckBoxCaption(request.CheckBoxCaption);
        dialog.SetChecked(request.Checked);
    }
}

bool runDialog(TcsFileDialog& dialog, const TFileDialogRequest& request,
               TFileDialogAnswer& answer) {
    configure(dialog, request);
    // A cancel, or an acceptance with nothing selected, leaves before anything is written, so the
    // answer and the remembered folder keep their old values. It also guarantees that constFirst()
    // below has an element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    answer.FileName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    answer.Checked = dialog.isChecked();
    TQtUiServices::RememberFolder(answer.FileName);
    return true;
}

} // namespace

// For example "Cannot open\r\n  \r\nNo such file\n" splits into "Cannot open", two blanks and "No
// such file", and comes out as "Cannot open: No such file". Text made only of blanks and line
// breaks gives an empty string.
QString OneLineMessage(const QString& text) {
    QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    // SkipEmptyParts ran before the trimming, so parts of blanks alone got past it; QString()
    // compares equal to any empty string and removes them here.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(": "));
}

// Looked up at each call: without a fixed parent a box belongs to whichever window is active at
// that moment, or to none.
QWidget* TQtUiServices::parent() const {
    return FParent ? FParent : QApplication::activeWindow();
}

QMessageBox::StandardButton TQtUiServices::ErrorMessage(const QString& text) {
    return box(parent(), QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok);
}

QMessageBox::StandardButton TQtUiServices::WarningMessage(const QString& text) {
    return box(parent(), QMessageBox::Warning, QStringLiteral("Предупреждение"), text,
               QMessageBox::Ok);
}

QMessageBox::StandardButton TQtUiServices::ConfirmMessage(const QString& text) {
    return box(parent(), QMessageBox::Question, QStringLiteral("Подтвердите"), text,
               QMessageBox::Yes | QMessageBox::No);
}

void TQtUiServices::ShowException(const QString& message) {
    box(parent(), QMessageBox::Critical, QApplication::applicationDisplayName(), message,
        QMessageBox::Ok);
}

bool TQtUiServices::AskOpenFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) {
    TcsOpenDialog dialog(parent());
    return runDialog(dialog, request, answer);
}

bool TQtUiServices::AskSaveFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) {
    TcsSaveDialog dialog(parent());
    return runDialog(dialog, request, answer);
}

bool TQtUiServices::AskText(const QString& title, const QString& prompt, QString& text) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent(), title, prompt, QLineEdit::Normal, text, &ok);
    // An accepted empty line is a valid answer and overwrites text, so ok decides here and not
    // whether the string is empty.
    if (ok)
        text = answer;
    return ok;
}

int TQtUiServices::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

QString TQtUiServices::StartFolder(const TFileDialogRequest& request) {
    if (!request.Folder.isEmpty())
        return request.Folder;
    const QString last = QSettings().value(QLatin1String(kLastFolderKey)).toString();
    // The remembered folder may have been deleted or unmounted since it was stored; the current
    // directory then takes its place.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::currentPath();
}

void TQtUiServices::RememberFolder(const QString& chosenFile) {
    QSettings().setValue(QLatin1String(kLastFolderKey), QFileInfo(chosenFile).absolutePath());
}

void TConsoleUiServices::print(const QString& text) {
    // The text is an argument and not the format, so percent signs in it print as they are. The
    // temporary byte array lives until fprintf returns, which keeps constData() valid.
    std::fprintf(stderr, "velmora: %s\n", OneLineMessage(text).toUtf8().constData());
    std::fflush(stderr);
}

QMessageBox::StandardButton TConsoleUiServices::ErrorMessage(const QString& text) {
    FFailed = true;
    print(text);
    return QMessageBox::Ok;
}

QMessageBox::StandardButton TConsoleUiServices::WarningMessage(const QString& text) {
    FFailed = true;
    print(text);
    return QMessageBox::Ok;
}

QMessageBox::StandardButton TConsoleUiServices::ConfirmMessage(const QString& text) {
    // A question answered No does not count as a failure, so FFailed stays as it was.
    print(text);
    return QMessageBox::No;
}

void TConsoleUiServices::ShowException(const QString& message) {
    FFailed = true;
    print(message);
}

bool TConsoleUiServices::AskOpenFile(const TFileDialogRequest&, TFileDialogAnswer&) {
    return false;
}

bool TConsoleUiServices::AskSaveFile(const TFileDialogRequest&, TFileDialogAnswer&) {
    return false;
}

bool TConsoleUiServices::AskText(const QString&, const QString&, QString&) {
    return false;
}

int TConsoleUiServices::ExecDialog(QDialog&) {
    return QDialog::Rejected;
}

} // namespace cs
