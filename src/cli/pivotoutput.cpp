#include "cli/pivotoutput.h"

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

} // namespace

void WritePivotOutput(const TGridExportStructure& grid, TPivotFormat format,
                      const TPivotNotes& notes, QTextStream& out) {
    const QString filters = oneLine(FiltersText(notes.Filters));
    switch (format) {
    case TPivotFormat::Text:
        if (!notes.Filters.empty())
            out << "Filters: " << filters << '\n';
        WritePivotText(grid, out);
        return;
    case TPivotFormat::Csv:
        if (notes.CsvFiltersLine)
            out << "# Filters: " << (notes.Filters.empty() ? QStringLiteral("none") : filters)
                << "\r\n";
        if (notes.CsvSingleHeader)
            WritePivotFlatCsv(grid, out);
        else
            WritePivotCsv(grid, out);
        return;
    case TPivotFormat::Json: {
        if (notes.Filters.empty()) {
            WritePivotJson(grid, out);
            return;
        }
        // The grid's object with the filters as its first member.
        QString json;
        QTextStream buffer(&json);
        WritePivotJson(grid, buffer);
        buffer.flush();
        out << "{\"filters\": " << filtersJson(notes.Filters) << ",\n " << json.mid(1);
        return;
    }
    }
    WritePivot(grid, format, out);
}

} // namespace kv::cli
