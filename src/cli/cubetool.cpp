#include "cli/cubetool.h"

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"
#include "foundation/version.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace kv::cli {

QString OneLine(QString message) {
    message.replace(QLatin1String("\r\n"), QLatin1String(" "));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    message.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return message.simplified();
}

int RunCubeTool(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--version")}) {
        out << "velmora-cube " << ProductVersionString() << " (stream format "
            << LibraryVersionString() << ")\n";
        return 0;
    }
    if (args == QStringList{QStringLiteral("--help")} ||
        args == QStringList{QStringLiteral("-h")}) {
        out << ToolUsage();
        return 0;
    }
    const QString command = args.value(0);
    if (command == QLatin1String("build"))
        return RunBuild(args.mid(1), out, err);
    if (command == QLatin1String("info"))
        return RunInfo(args.mid(1), out, err);
    if (command == QLatin1String("pivot"))
        return RunPivot(args.mid(1), out, err);
    if (command == QLatin1String("describe"))
        return RunDescribe(args.mid(1), out, err);
    if (command == QLatin1String("demo-data"))
        return RunDemoData(args.mid(1), out, err);
    err << ToolUsage();
    return kExitUsage;
}

} // namespace kv::cli
