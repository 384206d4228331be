#include "cli/cubetool.h"

#include "foundation/version.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace kv::cli {

namespace {
const char* const kUsage =
    "usage: velmora-cube --version\n";
}

int RunCubeTool(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--version")}) {
        out << "velmora-cube " << ProductVersionString() << " (stream format "
            << LibraryVersionString() << ")\n";
        return 0;
    }
    err << kUsage;
    return 2;
}

} // namespace kv::cli
