#include "cli/cubetool.h"

#include "cli/cubecommands.h"
#include "foundation/version.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace kv::cli {

namespace {
const char* const kUsage =
    "usage: velmora-cube build --map DESCRIPTION.xml --source SOURCE [--schema FILE]\n"
    "                          [--table NAME=SOURCE ...] [--encoding NAME] [--description TEXT]\n"
    "                          -o OUT.cub\n"
    "       velmora-cube info FILE.cub\n"
    "       velmora-cube pivot FILE.cub [--rows D,...] [--cols D,...] [--pages D,...]\n"
    "                          [--hide D=MEMBER,...] [--functions SUMMARY:FUNCTION[:SUB],...]\n"
    "                          [--expand] [--totals first|last|none]\n"
    "                          [--format text|csv|json|html] [--html-table-only] [-o OUT]\n"
    "                          [--calc NAME=FORMULA ...] [--state FILE] [--save-state FILE]\n"
    "       velmora-cube demo-data DIR [--rows N]\n"
    "       velmora-cube --version\n"
    "SOURCE: a CSV file, sqlite:PATH?table=T, sqlite:PATH?query=Q,\n"
    "        postgresql://[USER@]HOST[:PORT]/DB?table=T (password from PGPASSWORD or ~/.pgpass)\n"
    "--schema: column types of a CSV SOURCE, one NAME=TYPE a line (integer, largeint, float,\n"
    "          date, datetime, boolean, string); columns left out are inferred\n"
    "--encoding: of the CSV files read: utf-8, windows-1251 (cp1251) or auto (the default:\n"
    "            UTF-8 when the whole file is UTF-8, else Windows-1251); a UTF-8 byte-order\n"
    "            mark always means UTF-8\n";
}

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
    const QString command = args.value(0);
    if (command == QLatin1String("build"))
        return RunBuild(args.mid(1), out, err);
    if (command == QLatin1String("info"))
        return RunInfo(args.mid(1), out, err);
    if (command == QLatin1String("pivot"))
        return RunPivot(args.mid(1), out, err);
    if (command == QLatin1String("demo-data"))
        return RunDemoData(args.mid(1), out, err);
    err << kUsage;
    return kExitUsage;
}

} // namespace kv::cli
