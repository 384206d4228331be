#include "cli/pivotoutput.h"

#include "cli/cubecommands.h"
#include "view/pivotexport.h"

#include <QSaveFile>

namespace kv::cli {

namespace {

QString jsonString(const QString& text) {
    QString s = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            s += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            s += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            s += c;
    }
    return s + QLatin1Char('"');
}

QString filtersJson(const std::vector<TFilterInForce>& filters) {
    QStringList dims;
    for (const TFilterInForce& f : filters) {
        QStringList members;
        for (const QString& m : f.Members)
            members.append(jsonString(m));
        dims.append(QStringLiteral("%1: {\"%2\": [%3]}")
                        .arg(jsonString(f.Dimension),
                             f.Only ? QStringLiteral("only") : QStringLiteral("hidden"),
                             members.join(QStringLiteral(", "))));
    }
    return QStringLiteral("{") + dims.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// One line whatever the captions hold.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString written(const TGridExportStructure& grid, const TPivotOutput& output) {
    QString text;
    QTextStream stream(&text);
    WritePivot(grid, output, stream);
    stream.flush();
    return text;
}

} // namespace

int WritePivotWithNotes(std::shared_ptr<const TGridExportStructure> grid,
                        const TPivotOutput& output, const TPivotNotes& notes,
                        const QString& outputFile, QTextStream& out, QTextStream& err) {
    const QString filters = oneLine(FiltersText(notes.Filters));
    QString text;
    switch (output.Format) {
    case TPivotFormat::Text:
        if (notes.Filters.empty())
            break;
        text = QStringLiteral("Filters: ") + filters + QLatin1Char('\n') + written(*grid, output);
        break;
    case TPivotFormat::Csv:
        if (!notes.CsvFiltersLine && !notes.CsvSingleHeader)
            break;
        text = QStringLiteral("");
        if (notes.CsvFiltersLine)
            text = QStringLiteral("# Filters: ") +
                   (notes.Filters.empty() ? QStringLiteral("none") : filters) +
                   QStringLiteral("\r\n");
        if (notes.CsvSingleHeader) {
            QString table;
            QTextStream stream(&table);
            WritePivotFlatCsv(*grid, stream);
            stream.flush();
            text += table;
        } else {
            text += written(*grid, output);
        }
        break;
    case TPivotFormat::Json:
        if (notes.Filters.empty())
            break;
        // The grid's object with the filters as its first member.
        text = QStringLiteral("{\"filters\": ") + filtersJson(notes.Filters) +
               QStringLiteral(",\n ") + written(*grid, output).mid(1);
        break;
    default:
        break;
    }
    if (text.isNull())
        return WritePivotOutput(std::move(grid), output, outputFile, out, err);
    if (outputFile.isEmpty()) {
        out << text;
        out.flush();
        return 0;
    }
    // Written beside the target and renamed over it: a failed run leaves the old file intact.
    QSaveFile file(outputFile);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        err << "velmora-cube: "
            << OneLine(QStringLiteral("%1: %2").arg(outputFile, file.errorString())) << '\n';
        return kExitError;
    }
    return 0;
}

} // namespace kv::cli
