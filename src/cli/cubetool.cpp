#include "cli/cubetool.h"

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"
#include "foundation/version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace kv::cli {

QString OneLine(QString message) {
    message.replace(QLatin1String("\r\n"), QLatin1String(" "));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    message.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return message.simplified();
}

int RunCubeTool(int argc, char** argv) {
    // The chart is drawn with the widget classes, which need their application object; without a
    // display it draws on the offscreen platform.
    const bool chart = argc > 1 && qstrcmp(argv[1], "chart") == 0;
    if (chart && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        chart ? std::make_unique<QApplication>(argc, argv)
              : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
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
    if (command == QLatin1String("chart"))
        return RunChart(args.mid(1), out, err);
    if (command == QLatin1String("demo-data"))
        return RunDemoData(args.mid(1), out, err);
    err << ToolUsage();
    return kExitUsage;
}

} // namespace kv::cli
