#include "cli/flattable.h"

#include "export/plainnumber.h"
#include "foundation/messages.h"
#include "view/gridexport.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv::cli {

namespace {

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Which node heads the span covering each cell, with the position of that head.
class TOwners {
public:
    explicit TOwners(const TGridExportStructure& grid)
        : FWidth(grid.Width()), FHeight(grid.Height()),
          FOwner(static_cast<size_t>(std::max(FWidth, 0)) *
                     static_cast<size_t>(std::max(FHeight, 0)),
                 -1) {
        for (int y = 0; y < FHeight; ++y)
            for (int x = 0; x < FWidth; ++x) {
                const TExportNode& n = grid.GetItem(x, y);
                if (n.Dummy || (n.NodeType == enNone && n.ColSpan <= 1 && n.RowSpan <= 1))
                    continue;
                const int w = std::clamp(n.ColSpan, 1, FWidth - x);
                const int h = std::clamp(n.RowSpan, 1, FHeight - y);
                for (int dy = 0; dy < h; ++dy)
                    for (int dx = 0; dx < w; ++dx) {
                        int& owner = FOwner[index(x + dx, y + dy)];
                        if (owner < 0 || (dx == 0 && dy == 0))
                            owner = static_cast<int>(index(x, y));
                    }
            }
    }
    // The head's position, or false when nothing covers the cell.
    bool Owner(int x, int y, int& ox, int& oy) const {
        const int id = FOwner[index(x, y)];
        if (id < 0)
            return false;
        ox = id % FWidth;
        oy = id / FWidth;
        return true;
    }

private:
    size_t index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x);
    }
    int FWidth;
    int FHeight;
    std::vector<int> FOwner;
};

QString number(double value) {
    if (!std::isfinite(value))
        return {};
    return PlainNumberText(value);
}

} // namespace

void WritePivotFlatCsv(const TGridExportStructure& grid, QTextStream& out) {
    const int width = grid.Width();
    const int height = grid.Height();
    if (width <= 0 || height <= 0)
        return;
    const TOwners owners(grid);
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
        if (fixedRows == 0 || !owners.Owner(x, fixedRows - 1, ox, oy))
            continue;
        const TExportNode& caption = grid.GetItem(ox, oy);
        if (caption.NodeType != enDimCaption)
            continue;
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
        QString name = parts.join(QLatin1Char(' '));
        if (!labels.isEmpty())
            name = labels.join(QStringLiteral(" / ")) + QStringLiteral(": ") + name;
        names.append(name);
    }
    QSet<QString> taken;
    QStringList header;
    for (const QString& name : names) {
        QString unique = name;
        for (int i = 2; taken.contains(unique); ++i)
            unique = QStringLiteral("%1 (%2)").arg(name).arg(i);
        taken.insert(unique);
        header.append(csvField(unique));
    }
    out << header.join(QLatin1Char(',')) << "\r\n";

    for (int y = fixedRows; y < height; ++y) {
        QStringList fields;
        for (const TLabelColumn& c : labelColumns) {
            int ox = 0, oy = 0;
            QString text;
            // A label stands on every row it spans, in its own column only.
            if (owners.Owner(c.X, y, ox, oy) && ox == c.X &&
                grid.GetItem(ox, oy).NodeType == enDimLabel)
                text = grid.GetItem(ox, oy).ValueString;
            fields.append(csvField(text));
        }
        for (int x = fixedCols; x < width; ++x) {
            const TExportNode& n = grid.GetItem(x, y);
            fields.append(n.NodeType == enData && !n.Dummy && !n.Empty ? number(n.Data)
                                                                       : QString());
        }
        out << fields.join(QLatin1Char(',')) << "\r\n";
    }
}

} // namespace kv::cli
