/*
 * Starts the Qt application, deals with what is common to all commands and hands the rest to one
 * of them. RunCubeTool() first lets TakeThreadsOption() strip the thread options, then answers
 * --version and --help itself, and otherwise picks the command by the first argument left. The
 * command gets the arguments after its name, and its result becomes the exit code.
 */
#include "cli/cubetool.h"

#include "cli/commandhelp.h"
#include "cli/cubecommands.h"
#include "cli/pivotcommand.h"
#include "foundation/version.h"
#include "foundation/workerthreads.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace kv::cli {

// Besides replacing line breaks, simplified() trims both ends and folds runs of whitespace: "a\r\n
// b\n" becomes "a b".
QString OneLine(QString message) {
    message.replace(QLatin1String("\r\n"), QLatin1String(" "));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    message.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return message.simplified();
}

// On failure Args may already have lost earlier --threads options, and their count stays set.
bool TakeThreadsOption(QStringList& args, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        QString value;
        int taken = 0;
        if (args[i] == QLatin1String("--threads")) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("--threads needs a number of threads");
                return false;
            }
            value = args[i + 1];
            taken = 2;
        } else if (args[i].startsWith(QLatin1String("--threads="))) {
            // 10 is the length of "--threads=". An empty rest fails the number check below.
            value = args[i].mid(10);
            taken = 1;
        } else {
            continue;
        }
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < 1 || n > 1024) {
            error = QStringLiteral("--threads: \"%1\" is not a thread count from 1 to 1024")
                        .arg(value);
            return false;
        }
        // Set at each occurrence, so the last one wins.
        SetWorkerThreadCount(n);
        args.remove(i, taken);
        // The next argument has moved into place i: after removing two from "--threads 4 pivot", i
        // must be 0 again to look at "pivot".
        --i;
    }
    return true;
}

int RunCubeTool(int argc, char** argv) {
    // The chart is drawn with the widget classes, which need their application object; without a
    // display it draws on the offscreen platform.
    const bool chart = argc > 1 && qstrcmp(argv[1], "chart") == 0;
    // Has to come before the QApplication is made, as its constructor loads the platform plugin. A
    // platform already set by the user is kept.
    if (chart && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        chart ? std::make_unique<QApplication>(argc, argv)
              : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    QString threadsError;
    if (!TakeThreadsOption(args, threadsError)) {
        err << "velmora-cube: " << threadsError << "\n";
        return kExitUsage;
    }
    // Matches only when nothing else is left, so `pivot --help` goes on to the command.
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
    // value(0) gives an empty string when no argument is left; that matches no command and ends in
    // the usage text with kExitUsage.
    const QString command = args.value(0);
    if (command == QLatin1String("build"))
        return RunBuild(args.mid(1), out, err);
    if (command == QLatin1String("info"))
        return RunInfo(args.mid(1), out, err);
    if (command == QLatin1String("pivot")) {
        TPivotHost host{QStringLiteral("pivot"), {}, {}, {}};
        host.ProcessEndsAfter = true;
        return RunPivot(args.mid(1), out, err, host);
    }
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
