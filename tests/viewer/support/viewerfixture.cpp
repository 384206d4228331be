/*
 * Stands in for the user and the disk in the viewer's tests. The fake UI writes down each question
 * before it looks for an answer, then takes the next one from the front of a queue the test has
 * filled, so answers must be queued before the command that asks. Cube files are built by the
 * engine's own fixture and saved for real, and a damaged one is cut from a good one. The window is
 * built over a cube and the fake UI, and Settle lets its queued work finish before a test looks at
 * it.
 */
#include "support/viewerfixture.h"

#include "grid/internalgrid.h"
#include "viewer/viewergrid.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>

namespace cs::test {

using namespace kv;

QMessageBox::StandardButton TFakeUi::ErrorMessage(const QString& text) {
    Messages.push_back({QStringLiteral("error"), text});
    return QMessageBox::Ok;
}

QMessageBox::StandardButton TFakeUi::WarningMessage(const QString& text) {
    Messages.push_back({QStringLiteral("warning"), text});
    return QMessageBox::Ok;
}

QMessageBox::StandardButton TFakeUi::ConfirmMessage(const QString& text) {
    Messages.push_back({QStringLiteral("confirm"), text});
    return ConfirmAnswer;
}

void TFakeUi::ShowException(const QString& message) {
    Messages.push_back({QStringLiteral("exception"), message});
}

// Both lists grow on each call, cancelled or not, so the same index in Requests and
// RequestsForOpen means the same question. On a cancel the result is left untouched.
bool TFakeUi::answer(const TFileDialogRequest& request, bool forOpen, TFileDialogAnswer& result) {
    Requests.push_back(request);
    RequestsForOpen.push_back(forOpen);
    if (FileAnswers.empty())
        return false;
    const QString next = FileAnswers.front();
    FileAnswers.pop_front();
    // The empty entry has already been taken, so a test can place a cancel between two real
    // answers.
    if (next.isEmpty())
        return false;
    result.FileName = next;
    result.Checked = request.Checked;
    return true;
}

bool TFakeUi::AskOpenFile(const TFileDialogRequest& request, TFileDialogAnswer& result) {
    return answer(request, true, result);
}

bool TFakeUi::AskSaveFile(const TFileDialogRequest& request, TFileDialogAnswer& result) {
    return answer(request, false, result);
}

// Unlike a file answer, an empty text is a real answer here; only an empty queue cancels, and then
// text keeps its value.
bool TFakeUi::AskText(const QString& title, const QString& prompt, QString& text) {
    Messages.push_back({QStringLiteral("ask"), title + QStringLiteral(": ") + prompt});
    if (TextAnswers.empty())
        return false;
    text = TextAnswers.front();
    TextAnswers.pop_front();
    return true;
}

int TFakeUi::ExecDialog(QDialog& dialog) {
    DialogTitles << dialog.windowTitle();
    const auto* text = dialog.findChild<QPlainTextEdit*>();
    // A dialog without a text editor still adds an empty entry, which keeps DialogTexts in step
    // with DialogTitles.
    DialogTexts << (text ? text->toPlainText() : QString());
    return QDialog::Rejected;
}

QStringList TFakeUi::MessageTexts() const {
    QStringList texts;
    for (const TMessage& m : Messages)
        texts << m.Kind + QStringLiteral(": ") + m.Text;
    return texts;
}

QString TFiles::SalesCube(const QString& name, const QString& description) {
    auto facts = kv::test::MakeSalesFacts();
    auto cities = kv::test::MakeCityTable();
    TCustomKorvane cube;
    kv::test::BuildSalesCube(cube, *facts, *cities);
    const QString path = Path(name);
    cube.SaveToFileW(path, description);
    return path;
}

// The whole file stays in the folder under the name with .good added: half.cub is cut from
// half.cub.good.
QString TFiles::DamagedCube(const QString& name) {
    const QString good = SalesCube(name + QStringLiteral(".good"), QStringLiteral("x"));
    QByteArray bytes = Read(good);
    bytes.truncate(bytes.size() / 2);
    Write(name, bytes);
    return Path(name);
}

QByteArray TFiles::Read(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty bytes as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TFiles::Write(const QString& name, const QByteArray& bytes) const {
    QFile f(Path(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

TViewer::TViewer() : form(std::make_unique<TfrmCube>(cube, ui)) {
    form->SetProgressOnLoad(false);
}

// The window goes first, while the cube and the UI it refers to still exist.
TViewer::~TViewer() {
    form.reset();
}

// Handling one event can queue more, so it repeats until the grid has no pending changes. The
// limit of 20 rounds keeps a grid that never comes to rest from hanging the test; it then returns
// with changes still pending.
void TViewer::Settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (form->Grid()->InternalGrid().PendingChanges() == 0)
            break;
    }
}

QStringList MemberCaptions(const TcsCube& cube, int dim) {
    return kv::test::Captions(cube, dim);
}

} // namespace cs::test
