#pragma once
// The program velmora: its command line and its two ways to run (the window, or one picture
// of the window written without a display).

#include <QString>
#include <QStringList>

namespace cs {

struct TViewerArgs {
    QString CubeFile;
    QString StateFile;
    QString Screenshot;
    bool Help = false;
    bool Version = false;
    QString Error; // a command line that could not be read
};

// Arguments without the program name.
TViewerArgs ParseViewerArgs(const QStringList& args);
QString ViewerUsage();

// One allocator arena for the whole process. A cube file is read on a worker thread, which
// would otherwise get an arena of its own: the model then lands in fresh pages that are faulted
// in and zeroed (a few hundred milliseconds more for a 10M-fact cube) instead of reusing the
// memory the program freed before. Only the worker and an idle window allocate meanwhile.
void UseOneAllocatorArena();

// The whole program; returns the exit code.
int RunViewer(int argc, char** argv);

// The window on CubeFile (and StateFile) laid out at its start size and written as a PNG to
// Out, without showing any box: an error is one line on standard error and the result is 1.
// Needs a QApplication.
int RunScreenshot(const TViewerArgs& args);

} // namespace cs
