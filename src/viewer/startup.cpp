/*
 * Runs the program from the command line to the exit code. RunViewer parses the arguments before
 * the Qt application exists, so errors, help and version need no display. It then either draws the
 * window offscreen into a PNG file through RunScreenshot or shows it and enters the event loop.
 * Both ways build UI services, then cube, then window, and load the cube file before the grid
 * state that is applied to it.
 */
#include "viewer/startup.h"

#include "grid/internalgrid.h"
#include "viewer/cscube.h"
#include "viewer/cscubeform.h"
#include "viewer/uiservices.h"
#include "viewer/viewergrid.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cs {

namespace {

void printLine(FILE* to, const QString& text) {
    std::fprintf(to, "%s\n", text.toUtf8().constData());
    std::fflush(to);
}

// Lets queued grid events and layouts run until the grid shows its current layout.
void settle(TfrmCube& form) {
    // Each pass handles events for up to about 20 ms; after 10 seconds the wait ends even with
    // changes still pending.
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (form.Grid()->InternalGrid().PendingChanges() > 0 && clock.elapsed() < 10000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The picture mode reports its own errors, one line each: the platform's notes (no runtime
// folder, no window manager hints offscreen) are left out; its critical messages stay.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        printLine(stderr, message);
}

} // namespace

QString ViewerUsage() {
    return QStringLiteral(
        "usage: velmora [FILE.cub] [--state FILE.cst] [--screenshot OUT.png]\n"
        "\n"
        "Shows an OLAP cube file as a pivot table.\n"
        "\n"
        "  FILE.cub              the cube file to open\n"
        "  --state FILE.cst      a grid-state file to apply to it (views, summaries, layout)\n"
        "  --screenshot OUT.png  write the window as a PNG picture and exit, without a display;\n"
        "                        an error is one line on standard error and the exit code 1\n"
        "  --help                this text\n"
        "  --version             the program's version\n");
}

TViewerArgs ParseViewerArgs(const QStringList& args) {
    TViewerArgs a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Takes the next argument whatever it looks like and moves i past it: in "--state --help"
        // the state file is named --help.
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
                a.Error = arg + QStringLiteral(" needs a value");
                return false;
            }
            target = args[++i];
            return true;
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Parsing goes on, so a bad argument after this one still sets Error, which RunViewer
            // tests before Help.
            a.Help = true;
        } else if (arg == QLatin1String("--version")) {
            a.Version = true;
        } else if (arg == QLatin1String("--state")) {
            if (!value(a.StateFile))
                return a;
        } else if (arg == QLatin1String("--screenshot")) {
            if (!value(a.Screenshot))
                return a;
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            a.Error = QStringLiteral("unknown option %1").arg(arg);
            return a;
        } else if (a.CubeFile.isEmpty()) {
            a.CubeFile = arg;
        } else {
            a.Error = QStringLiteral("more than one cube file: %1").arg(arg);
            return a;
        }
    }
    // Tested after the loop, so --state may stand before the cube file.
    if (a.Error.isEmpty() && !a.StateFile.isEmpty() && a.CubeFile.isEmpty())
        a.Error = QStringLiteral("--state needs a cube file");
    return a;
}

int RunScreenshot(const TViewerArgs& args) {
    TConsoleUiServices ui;
    TcsCube cube(ui);
    TfrmCube form(cube, ui);
    form.SetProgressOnLoad(false);
    if (!args.CubeFile.isEmpty() && !cube.LoadCubeFromFile(args.CubeFile))
        return 1;
    form.resize(TfrmCube::kClientWidth, TfrmCube::kClientHeight);
    cube.ShowCube();
    // The layout has to settle before the state is applied and again before the grab, which draws
    // the window as it is at that moment.
    settle(form);
    if (!args.StateFile.isEmpty()) {
        if (!form.OpenGridStateFile(args.StateFile))
            return 1;
        settle(form);
    }
    if (ui.Failed())
        return 1;
    const QPixmap shot = form.grab();
    // QSaveFile replaces the target only at commit, so a failed write leaves an earlier picture as
    // it was.
    QSaveFile file(args.Screenshot);
    if (!file.open(QIODevice::WriteOnly) || !shot.save(&file, "PNG") || !file.commit()) {
        printLine(stderr, QStringLiteral("velmora: %1: %2")
                              .arg(args.Screenshot, file.errorString().isEmpty()
                                                        ? QStringLiteral("cannot write")
                                                        : file.errorString()));
        return 1;
    }
    return 0;
}

void UseOneAllocatorArena() {
#if defined(__GLIBC__)
    // By default glibc gives threads arenas of their own. With a single one, memory freed by the
    // loader's worker can serve the main thread too, at the price of sharing one lock. RunViewer
    // sets this before it starts any thread.
    mallopt(M_ARENA_MAX, 1);
#endif
}

int RunViewer(int argc, char** argv) {
    UseOneAllocatorArena();
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const TViewerArgs args = ParseViewerArgs(raw);
    // An error wins over --help and --version. Code 2 marks a bad command line, 1 a failed
    // picture.
    if (!args.Error.isEmpty()) {
        printLine(stderr,
                  QStringLiteral("velmora: %1 (velmora --help lists the options)").arg(args.Error));
        return 2;
    }
    if (args.Help) {
        std::fputs(ViewerUsage().toUtf8().constData(), stdout);
        return 0;
    }
    if (args.Version) {
        printLine(stdout, QStringLiteral("velmora " VELMORA_VERSION));
        return 0;
    }
    // A picture is made without a display, whatever the environment says.
    if (!args.Screenshot.isEmpty()) {
        // Qt reads this variable while QApplication is constructed, so it must be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietPlatformNotes);
    }

    QApplication app(argc, argv);
    // A default QSettings finds its place by organization and application name, so both are set
    // before RestoreSettings.
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Osmira"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    if (!args.Screenshot.isEmpty())
        return RunScreenshot(args);

    // Locals die in reverse order: the window goes before its cube, and both before the services
    // they were given.
    TQtUiServices ui;
    TcsCube cube(ui);
    TfrmCube form(cube, ui);
    ui.SetParent(&form);
    form.RestoreSettings();
    cube.ShowCube();
    if (!args.CubeFile.isEmpty())
        // Read once the window is on screen, so a long read shows its progress over it.
        QTimer::singleShot(0, &form, [&form, args] {
            // The state file is tried only after the cube has opened; a failure of either does not
            // end the program.
            if (form.OpenCubeFile(args.CubeFile) && !args.StateFile.isEmpty())
                form.OpenGridStateFile(args.StateFile);
        });
    return app.exec();
}

} // namespace cs
