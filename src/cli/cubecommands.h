#pragma once
// The commands of velmora-cube. Each returns the process exit code and writes its errors as
// one line to Err.

#include <QStringList>
#include <QTextStream>

namespace kv::cli {

// build --map DESCRIPTION.xml --source SOURCE [--table NAME=SOURCE ...] [--description TEXT]
//       -o OUT.cub
int RunBuild(const QStringList& args, QTextStream& out, QTextStream& err);
// info FILE.cub
int RunInfo(const QStringList& args, QTextStream& out, QTextStream& err);
// demo-data DIR [--rows N]: writes the demo's sales facts as DIR/sales.csv and DIR/sales.sqlite.
int RunDemoData(const QStringList& args, QTextStream& out, QTextStream& err);

// Exit codes.
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

// Message as one line: line breaks become blanks.
QString OneLine(QString message);

} // namespace kv::cli
