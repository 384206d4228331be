/*
 * Dispatches the first argument to the matching command function and hands it the remaining
 * arguments, collecting exit code, output and error text in one TRun. An empty list or unknown
 * command runs nothing and leaves Code at -1.
 */
#include "support/clirun.h"

#include "cli/cubecommands.h"

#include <QFile>
#include <QTextStream>

namespace kv::test {

TRun RunCli(const QStringList& args) {
    TRun run;
    QTextStream out(&run.Out);
    QTextStream err(&run.Err);
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("build"))
        run.Code = cli::RunBuild(rest, out, err);
    else if (command == QLatin1String("info"))
        run.Code = cli::RunInfo(rest, out, err);
    else if (command == QLatin1String("pivot"))
        run.Code = cli::RunPivot(rest, out, err);
    else if (command == QLatin1String("describe"))
        run.Code = cli::RunDescribe(rest, out, err);
    else if (command == QLatin1String("demo-data"))
        run.Code = cli::RunDemoData(rest, out, err);
    out.flush();
    err.flush();
    return run;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString DemoMap() {
    return QStringLiteral(VELMORA_SOURCE_DIR "/demo/sales.xml");
}

} // namespace kv::test
