#pragma once
// The headless host behind velmora-cube.

#include <QString>
#include <QStringList>

namespace kv::cli {

// Runs velmora-cube with its command-line arguments; returns the process exit code.
int RunCubeTool(int argc, char** argv);

// Takes every --threads N / --threads=N out of Args and sets the worker thread count from the
// last one; false with Error set for a missing or bad count (1 to 1024).
bool TakeThreadsOption(QStringList& args, QString& error);

} // namespace kv::cli
