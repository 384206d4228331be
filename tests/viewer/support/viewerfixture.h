#pragma once
// The viewer's tests: a UI that answers from a script and records what it was asked, small cube
// files in a temporary folder, and a window over a cube.

#include "common/qstringprint.h"
#include "support/cubefixture.h"
#include "viewer/cscube.h"
#include "viewer/cscubeform.h"
#include "viewer/uiservices.h"

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <ostream>

namespace cs::test {

// Records every message and question; file questions take their answers from FileAnswers
// (an empty answer, or none left, is a cancel).
class TFakeUi : public IUiServices {
public:
    struct TMessage {
        QString Kind; // "error", "warning", "confirm", "exception"
        QString Text;
    };
    QMessageBox::StandardButton ErrorMessage(const QString& text) override;
    QMessageBox::StandardButton WarningMessage(const QString& text) override;
    QMessageBox::StandardButton ConfirmMessage(const QString& text) override;
    // Recorded as "info".
    void InformationMessage(const QString& text) override;
    void ShowException(const QString& message) override;
    bool AskOpenFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) override;
    bool AskSaveFile(const TFileDialogRequest& request, TFileDialogAnswer& answer) override;
    // Takes the next of TextAnswers (none left: a cancel).
    bool AskText(const QString& title, const QString& prompt, QString& text) override;
    // Records the window's title and the text of its first QPlainTextEdit; rejected.
    int ExecDialog(QDialog& dialog) override;

    QStringList MessageTexts() const;

    std::vector<TMessage> Messages;
    std::deque<QString> FileAnswers;
    // The check box state of each file answer in turn (none left: as the request set it).
    std::deque<bool> CheckAnswers;
    std::deque<QString> TextAnswers;
    std::vector<TFileDialogRequest> Requests; // in the order asked
    std::vector<bool> RequestsForOpen;
    QMessageBox::StandardButton ConfirmAnswer = QMessageBox::Yes;
    QStringList DialogTitles;
    QStringList DialogTexts;

private:
    bool answer(const TFileDialogRequest& request, bool forOpen, TFileDialogAnswer& answer);
};

// Files in a temporary folder.
class TFiles {
public:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // The engine's small sales cube (rows Region, columns Product, filter City; Amount, Qty)
    // saved with Description as caller data; returns the path.
    QString SalesCube(const QString& name, const QString& description);
    // The first half of a good cube file.
    QString DamagedCube(const QString& name);
    static QByteArray Read(const QString& path);
    void Write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir FDir;
};

// A cube and its window, with a fake UI; the window reads files directly (no progress
// thread) unless a test asks for it.
struct TViewer {
    TViewer();
    ~TViewer();
    // Runs the queued grid events and layouts.
    void Settle();

    TFakeUi ui;
    TcsCube cube{ui};
    std::unique_ptr<TfrmCube> form;
};

// Member captions of the cube's dimension Dim.
QStringList MemberCaptions(const TcsCube& cube, int dim);

} // namespace cs::test
