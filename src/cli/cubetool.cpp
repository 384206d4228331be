#include "cli/cubetool.h"

#include "cli/cubecommands.h"
#include "foundation/version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace kv::cli {

namespace {
const char* const kUsage =
    "usage: velmora-cube build --map DESCRIPTION.xml --source SOURCE [--query SQL]\n"
    "                          [--schema FILE] [--table NAME=SOURCE ...] [--encoding NAME]\n"
    "                          [--description TEXT]\n"
    "                          -o OUT.cub\n"
    "       velmora-cube info FILE.cub\n"
    "       velmora-cube pivot FILE.cub [--rows D,...] [--cols D,...] [--pages D,...]\n"
    "                          [--hide D=MEMBER,...] [--functions SUMMARY:FUNCTION[:SUB],...]\n"
    "                          [--expand] [--totals first|last|none]\n"
    "                          [--format text|csv|json|html] [--html-table-only] [-o OUT]\n"
    "                          [--calc NAME=FORMULA ...] [--state FILE] [--save-state FILE]\n"
    "       velmora-cube chart FILE.cub [the pivot options but --format] -o OUT.png|OUT.svg\n"
    "                          [--type bar|line|horbar|area|point|pie] [--by rows|columns]\n"
    "                          [--sort grid|name|value] [--descending]\n"
    "                          [--filter none|max:N|min:N|between:LOW:HIGH] [--marks none|STYLE]\n"
    "                          [--legend left|right|top|bottom|none] [--legend-style STYLE]\n"
    "                          [--heat none|series|categories|all] [--cold] [--flat] [--zero]\n"
    "                          [--total-series] [--monochrome] [--size WxH]\n"
    "       velmora-cube demo-data DIR [--rows N]\n"
    "       velmora-cube --version\n"
    "SOURCE: a CSV file, sqlite:PATH?table=T, sqlite:PATH?query=Q, sqlite:PATH --query Q,\n"
    "        postgresql://[USER@]HOST[:PORT]/DB?table=T (password from PGPASSWORD or ~/.pgpass)\n"
    "        After sqlite: the first '?' ends PATH; PATH and each KEY=VALUE (joined by '&') are\n"
    "        percent-decoded: write %3F for '?' in PATH, %26 %3D %25 for '&' '=' '%' in Q.\n"
    "        --query takes Q as it is.\n"
    "--schema: column types of a CSV SOURCE, one NAME=TYPE a line (integer, largeint, float,\n"
    "          date, datetime, boolean, string); columns left out are inferred\n"
    "--encoding: of the CSV files read: utf-8, windows-1251 (cp1251) or auto (the default:\n"
    "            UTF-8 when the whole file is UTF-8, else Windows-1251); a UTF-8 byte-order\n"
    "            mark always means UTF-8\n"
    "chart: --marks STYLE is value, percent, label, label-percent, label-value, legend,\n"
    "       percent-total, label-percent-total or x; --legend-style is auto, series, values or\n"
    "       last-values; --heat colours each series, category or all points from cold to hot\n";
}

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
    const QString command = args.value(0);
    if (command == QLatin1String("build"))
        return RunBuild(args.mid(1), out, err);
    if (command == QLatin1String("info"))
        return RunInfo(args.mid(1), out, err);
    if (command == QLatin1String("pivot"))
        return RunPivot(args.mid(1), out, err);
    if (command == QLatin1String("chart"))
        return RunChart(args.mid(1), out, err);
    if (command == QLatin1String("demo-data"))
        return RunDemoData(args.mid(1), out, err);
    err << kUsage;
    return kExitUsage;
}

} // namespace kv::cli
