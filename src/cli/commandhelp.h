#pragma once
// The usage texts of velmora-cube's commands: `velmora-cube COMMAND --help` prints the
// command's own, a bad command line the whole list.

#include <QString>
#include <QStringList>

namespace kv::cli {

// Args ask for help: "--help" or "-h" among them.
bool WantsHelp(const QStringList& args);
// The help of one command ("build", "info", "pivot", "chart", "describe", "demo-data"); empty
// for an unknown name.
QString CommandHelp(const QString& command);
// Every command's synopsis and the notes on sources, as printed for a bad command line.
QString ToolUsage();

} // namespace kv::cli
