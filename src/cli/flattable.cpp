/*
 * Flattens a pivot export grid into CSV text with a single header line. The label columns are
 * found first and then drive both the header and the body, which is why each line has the same
 * number of fields. Header cells may span several columns or rows, so they are looked up through a
 * coverage object that leads from a position to the cell owning it. Data column names are put
 * together from the header cells above them and made unique before anything is written. The body
 * then follows row by row, straight to the caller's stream.
 */
#include "cli/flattable.h"

#include "export/exportcoverage.h"
#include "export/plainnumber.h"
#include "foundation/messages.h"
#include "view/pivotexport.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv::cli {

namespace {

// Quotes only where a comma, a double quote or a line break calls for it, and doubles the inner
// quotes: 5" pipe becomes "5"" pipe".
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// NaN and infinities give an empty field, the same as an empty cell.
QString number(double value) {
    if (!std::isfinite(value))
        return {};
    return PlainNumberText(value);
}

} // namespace

void WritePivotFlatCsv(const TGridExportStructure& grid, QTextStream& out) {
    const int width = grid.Width();
    const int height = grid.Height();
    // An empty grid writes nothing at all, not even a header line.
    if (width <= 0 || height <= 0)
        return;
    // Rows are read in order: a streamed structure holds one block of them at a time.
    const TExportCoverage owners(grid, TExportCoverage::TRule::ContentHeads);
    // Clamped to the grid, so the loops below stay inside it whatever the structure reports.
    const int fixedCols = std::clamp(grid.FixedCols(), 0, width);
    const int fixedRows = std::clamp(grid.FixedRows(), 0, height);
    const QString valueCaption = GetMessageText(kvsstValue);

    // The row-label columns: those under a dimension caption on the last header row.
    struct TLabelColumn {
        int X;
        QString Name;
    };
    std::vector<TLabelColumn> labelColumns;
    for (int x = 0; x < fixedCols; ++x) {
        int ox = 0, oy = 0;
        // Without header rows there is no caption to look for, and the test on fixedRows also
        // keeps row -1 from being asked for.
        if (fixedRows == 0 || !owners.Owner(x, fixedRows - 1, ox, oy))
            continue;
        const TExportNode& caption = grid.GetItem(ox, oy);
        if (caption.NodeType != enDimCaption)
            continue;
        // ox is the caption's leftmost column. A caption starting at column 0 gives column 2 level
        // 3, so its name ends in " 3"; level 1 keeps the bare caption.
        const int level = x - ox + 1;
        labelColumns.push_back(
            {x, level == 1 ? caption.ValueString
                           : QStringLiteral("%1 %2").arg(caption.ValueString).arg(level)});
    }
    // The data columns with the headers over them.
    QStringList names;
    for (const TLabelColumn& c : labelColumns)
        names.append(c.Name);
    for (int x = fixedCols; x < width; ++x) {
        QStringList labels;
        QString summary, function, subFunction;
        const TExportNode* last = nullptr;
        for (int y = 0; y < fixedRows; ++y) {
            int ox = 0, oy = 0;
            if (!owners.Owner(x, y, ox, oy))
                continue;
            const TExportNode& n = grid.GetItem(ox, oy);
            // A cell spanning several header rows turns up once for each of them. Comparing
            // addresses with the previous cell keeps its label from being added to the name again.
            if (&n == last)
                continue;
            last = &n;
            switch (n.NodeType) {
            case enDimLabel:
                labels.append(n.ValueString);
                break;
            case enSummary:
                summary = n.ValueString;
                break;
            case enFunction:
                function = n.ValueString;
                break;
            case enSubFunction:
                subFunction = n.ValueString;
                break;
            default:
                break;
            }
        }
        QStringList parts;
        for (const QString& part : {summary, function})
            if (!part.isEmpty())
                parts.append(part);
        if (!subFunction.isEmpty() && subFunction != valueCaption)
            parts.append(subFunction);
        // Labels were gathered from top to bottom: labels 2024 and Q1 over summary Amount and
        // function Sum give "2024 / Q1: Amount Sum".
        QString name = parts.join(QLatin1Char(' '));
        if (!labels.isEmpty())
            name = labels.join(QStringLiteral(" / ")) + QStringLiteral(": ") + name;
        names.append(name);
    }
    QSet<QString> taken;
    QStringList header;
    for (const QString& name : names) {
        QString unique = name;
        // Counts on until the name is free, also among names that already carry a number: A, A
        // (2), A becomes A, A (2), A (3). The comparison uses the text before quoting.
        for (int i = 2; taken.contains(unique); ++i)
            unique = QStringLiteral("%1 (%2)").arg(name).arg(i);
        taken.insert(unique);
        header.append(csvField(unique));
    }
    out << header.join(QLatin1Char(',')) << "\r\n";

    for (int y = fixedRows; y < height; ++y) {
        QStringList fields;
        for (const TLabelColumn& c : labelColumns) {
            int ox = 0;
            QString text;
            // A label stands on every row it spans, in its own column only.
            const TExportNode* owner = owners.OwnerNode(c.X, y, &ox);
            if (owner && ox == c.X && owner->NodeType == enDimLabel)
                text = owner->ValueString;
            fields.append(csvField(text));
        }
        for (int x = fixedCols; x < width; ++x) {
            // A cell that is not data, or is a dummy or empty, still adds an empty field, so the
            // values after it stay under their headers.
            const TExportNode& n = grid.GetItem(x, y);
            fields.append(n.NodeType == enData && !n.Dummy && !n.Empty ? number(n.Data)
                                                                       : QString());
        }
        out << fields.join(QLatin1Char(',')) << "\r\n";
    }
}

} // namespace kv::cli
