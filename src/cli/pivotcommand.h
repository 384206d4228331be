#pragma once
// The pivot options of velmora-cube pivot, for the commands that show the same pivot in another
// form (velmora-cube chart): the options are read, the cube loaded and laid out exactly as the
// pivot command does, and the host shows the laid-out grid instead of printing it.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace kv {
class TGridInfo;
} // namespace kv

namespace kv::cli {

struct TPivotHost {
    // The command's name in messages ("chart").
    QString Command;
    // Asked first about every option: true when the command takes it (Value reads the
    // option's value: false, and a usage error, when there is none). An error set is a usage
    // error.
    std::function<bool(const QString& option, const std::function<bool(QString&)>& value,
                       QString& error)>
        Option;
    // After the options were read, with the -o value: a usage error, or empty.
    std::function<QString(const QString& output)> Check;
    // Shows the laid-out grid (after --save-state was written); returns the exit code and
    // writes its errors as one line to Err. Without it the grid is printed as pivot does.
    std::function<int(TGridInfo& grid, const QString& output, QTextStream& err)> Show;
    // The process ends as soon as the command returns (velmora-cube's own run): once the
    // output is complete, the cube and the grid are left to the exit instead of torn down
    // (never in a sanitizer build).
    bool ProcessEndsAfter = false;
};

// velmora-cube pivot with Host's options and output (see RunPivot in cubecommands.h).
int RunPivot(const QStringList& args, QTextStream& out, QTextStream& err, const TPivotHost& host);

} // namespace kv::cli
