#pragma once
// Runs velmora-cube's commands in-process.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv::test {

struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// Args start with the command ("build", "info", "pivot", "describe", "demo-data").
TRun RunCli(const QStringList& args);
QByteArray ReadFile(const QString& path);
// The demo's cube description document in the source tree.
QString DemoMap();

} // namespace kv::test
