/*
 * Reads a cube file on a worker thread while the caller waits in a local event loop. The two sides
 * meet in one shared state: the worker adds to the byte count and leaves a model or an exception;
 * the caller's timer turns the count into progress, and a cancel sets a flag that the file device
 * tests before each block. Once the worker is done the caller joins it, closes the dialog and only
 * then raises the error or hands over the result.
 */
#include "viewer/cubeloader.h"

#include "foundation/exceptions.h"
#include "viewer/cscube.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace cs {

using namespace kv;

namespace {

// Shared by the worker and the waiting caller; the worker holds it as long as it runs.
struct TReadState {
    int64_t BlockSize = 0;
    std::function<void()> OnBlockRead;
    std::atomic<int64_t> BytesRead{0};
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Done{false};
    int64_t Size = 0;
    // Written by the worker before Done, read by the caller after it.
    TCustomKorvane::TLoadedModelPtr Model;
    QByteArray UserData;
    std::exception_ptr Error;
};

// A file read in blocks that counts what it delivered and fails once a cancel was asked.
class TCountingFile : public QIODevice {
public:
    TCountingFile(const QString& fileName, TReadState& state) : FFile(fileName), FState(state) {}
    bool openFile() {
        if (!FFile.open(QIODevice::ReadOnly)) {
            setErrorString(FFile.errorString());
            return false;
        }
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return FFile.size(); }
    // Both positions move together, because readData takes its bytes from wherever FFile stands.
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && FFile.seek(pos); }

protected:
    // Delivers at most one block per call, so a cancel is noticed at the next call. The -1 reports
    // a read error to the code that reads the model.
    qint64 readData(char* data, qint64 maxSize) override {
        if (FState.Cancel.load()) {
            setErrorString(QStringLiteral("cancelled"));
            return -1;
        }
        const qint64 n = FFile.read(data, std::min<qint64>(maxSize, FState.BlockSize));
        if (n < 0) {
            setErrorString(FFile.errorString());
            return n;
        }
        // Counts bytes delivered, not the position: a part read again after a seek counts twice.
        FState.BytesRead += n;
        if (FState.OnBlockRead)
            FState.OnBlockRead();
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile FFile;
    TReadState& FState;
};

void readOnWorker(const QString& fileName, const std::shared_ptr<TReadState>& state,
                  QEventLoop* waiting) {
    // An exception that left a thread function would end the program, so it is carried to the
    // caller as a value.
    try {
        TCountingFile file(fileName, *state);
        if (!file.openFile())
            throw Exception(fileName + QStringLiteral(": ") + file.errorString());
        state->Model = TCustomKorvane::ReadModel(file, &state->UserData);
    } catch (...) {
        state->Error = std::current_exception();
    }
    state->Done = true;
    // Wakes the caller at once instead of at its next tick; the caller joins this thread
    // before the loop goes.
    QMetaObject::invokeMethod(waiting, "quit", Qt::QueuedConnection);
}

} // namespace

TCustomKorvane::TLoadedModelPtr ReadCubeFileWithProgress(const QString& fileName,
                                                         QByteArray& userData,
                                                         const TCubeFileReadOptions& options) {
    auto state = std::make_shared<TReadState>();
    state->Size = QFile(fileName).size();
    // At least one byte, since zero-byte reads would never get through the file.
    state->BlockSize = std::max<int64_t>(options.BlockSize, 1);
    state->OnBlockRead = options.OnBlockRead;
    QEventLoop loop;
    std::thread worker(readOnWorker, fileName, state, &loop);

    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(25);
    std::unique_ptr<QProgressDialog> dialog;
    // Reached from the dialog's signal and from the tick; the exchange lets only the first call
    // change the dialog. An empty button text removes the button.
    auto markCancelled = [&] {
        if (state->Cancel.exchange(true) || !dialog)
            return;
        dialog->setLabelText(QStringLiteral("Отмена..."));
        dialog->setCancelButtonText(QString());
    };
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (dialog && dialog->wasCanceled())
            markCancelled();
        if (state->Done.load()) {
            loop.quit();
            return;
        }
        if (!dialog && clock.elapsed() >= options.ShowAfterMs) {
            dialog = std::make_unique<QProgressDialog>(QStringLiteral("Загрузка куба из файла"),
                                                       QStringLiteral("Отмена"), 0, 1000,
                                                       options.Parent);
            dialog->setWindowTitle(QApplication::applicationDisplayName());
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            QObject::connect(dialog.get(), &QProgressDialog::canceled, markCancelled);
            dialog->show();
            if (options.OnDialogShown)
                options.OnDialogShown(*dialog);
        }
        if (dialog && !state->Cancel.load()) {
            const int64_t read = state->BytesRead.load();
            if (state->Size > 0 && read < state->Size) {
                // In thousandths: 3 MiB of 12 MiB gives 250, and as read is below Size the value
                // stays under 1000.
                dialog->setValue(static_cast<int>(read * 1000 / state->Size));
            } else if (dialog->maximum() != 0) {
                // The file is in memory; unpacking it gives no measure of its own.
                dialog->setRange(0, 0);
                dialog->setLabelText(QStringLiteral("Чтение куба"));
            }
        }
    });
    tick.start();
    // If Done is set just after this test, the queued quit or the next tick still ends the loop.
    if (!state->Done.load())
        loop.exec();
    tick.stop();
    worker.join();
    // A cancel pressed while the read was finishing still counts.
    if (dialog && dialog->wasCanceled())
        state->Cancel = true;
    dialog.reset();

    // Tested before Error, because a cancelled read usually leaves an error of its own, which
    // would hide the cancel. A model that was finished anyway is dropped with the state.
    if (state->Cancel.load())
        throw TLoadCancelled();
    if (state->Error)
        std::rethrow_exception(state->Error);
    // Reached only on success, so userData stays as it was when an error or a cancel is raised.
    userData = std::move(state->UserData);
    return std::move(state->Model);
}

} // namespace cs
