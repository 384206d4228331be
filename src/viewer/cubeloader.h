#pragma once
// Reading a cube file without freezing the window: the file is read into new objects on a
// worker thread (it touches no cube) while the caller waits in a local event loop, so the
// window keeps painting. When the read takes longer than ShowAfterMs, a progress dialog over
// Parent shows how much of the file was read and offers to cancel: reading stops at the next
// block; once the file is in memory its unpacking runs to its end and its result is dropped.

#include "engine/korvane.h"

#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

namespace cs {

struct TCubeFileReadOptions {
    QWidget* Parent = nullptr;
    int ShowAfterMs = 400;
    // Bytes read from the file at a time: the steps of the progress and of a cancel.
    int64_t BlockSize = int64_t(1) << 20;
    // Called on the caller's thread with the dialog up (tests press its cancel button).
    std::function<void(QProgressDialog&)> OnDialogShown;
    // Called on the worker after every block read (tests hold the read there).
    std::function<void()> OnBlockRead;
};

// Raises what reading raises, and TLoadCancelled after a cancel.
kv::TCustomKorvane::TLoadedModelPtr ReadCubeFileWithProgress(const QString& fileName,
                                                             QByteArray& userData,
                                                             const TCubeFileReadOptions& options);

} // namespace cs
