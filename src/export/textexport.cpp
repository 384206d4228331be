#include "export/textexport.h"

#include "export/exportcoverage.h"
#include "export/plainnumber.h"
#include "view/pivotexport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv {

namespace {

// Which node shows in a cell: the node heading there or the span covering it.
class TCoverage {
public:
    explicit TCoverage(const TGridExportStructure& grid)
        : FGrid(grid), FCover(grid, TExportCoverage::TRule::ContentHeads) {}

    // A node with content (or a span) of its own.
    bool isHead(int x, int y) const { return TExportCoverage::IsContentHead(FGrid.GetItem(x, y)); }
    // Spans clipped to the matrix.
    int ColSpan(int x, int y) const {
        return std::clamp(FGrid.GetItem(x, y).ColSpan, 1, FGrid.Width() - x);
    }
    // The node showing at (X, Y) with its position, or nullptr.
    const TExportNode* Owner(int x, int y, int* ownerX = nullptr, int* ownerY = nullptr) const {
        return FCover.OwnerNode(x, y, ownerX, ownerY);
    }

private:
    const TGridExportStructure& FGrid;
    TExportCoverage FCover;
};

// Columns a text takes in a terminal: code points without the combining marks.
int displayWidth(QStringView text) {
    int width = 0;
    const QChar* d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = d[i].unicode();
        // Nothing below the combining diacriticals is a mark.
        if (c < 0x300) {
            ++width;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && d[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(d[i].unicode(), d[i + 1].unicode());
            ++i;
        }
        const QChar::Category cat = QChar::category(c);
        if (cat != QChar::Mark_NonSpacing && cat != QChar::Mark_Enclosing)
            ++width;
    }
    return width;
}

const QString kColumnSeparator = QStringLiteral(" | ");
const QString kRuleJunction = QStringLiteral("-+-");

// Appends Text to Line as a CSV field: quoted when it holds a comma, a quote or a line break.
void appendCsvField(QString& line, const QString& text) {
    bool quote = false;
    bool quotes = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"')
            quotes = true;
        if (u == ',' || u == '"' || u == '\n' || u == '\r')
            quote = true;
    }
    if (!quote) {
        line += text;
        return;
    }
    line += QLatin1Char('"');
    if (quotes) {
        QString doubled = text;
        doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
        line += doubled;
    } else {
        line += text;
    }
    line += QLatin1Char('"');
}

QString jsonString(const QString& text) {
    QString s;
    s.reserve(text.size() + 2);
    s += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            s += QLatin1String("\\\"");
            break;
        case '\\':
            s += QLatin1String("\\\\");
            break;
        case '\n':
            s += QLatin1String("\\n");
            break;
        case '\r':
            s += QLatin1String("\\r");
            break;
        case '\t':
            s += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                s += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                s += c;
        }
    }
    s += QLatin1Char('"');
    return s;
}

QString jsonNumber(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("null");
    return PlainNumberText(value);
}

QString jsonTexts(const std::vector<const TExportNode*>& nodes) {
    QString s = QStringLiteral("[");
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i)
            s += QLatin1String(", ");
        s += jsonString(nodes[i]->ValueString);
    }
    return s + QLatin1Char(']');
}

} // namespace

TKorvaneGridExportToPlainText::TKorvaneGridExportToPlainText() {
    ExportOptions().CharacterSet = csUTF_8;
}

TKorvaneGridExportToText::TKorvaneGridExportToText() {
    FFileExt = QStringLiteral("txt");
    FClipboardFmt = QStringLiteral("text/plain");
}

TKorvaneGridExportToCSV::TKorvaneGridExportToCSV() {
    FFileExt = QStringLiteral("csv");
    FClipboardFmt = QStringLiteral("text/csv");
}

TKorvaneGridExportToJSON::TKorvaneGridExportToJSON() {
    FFileExt = QStringLiteral("json");
    FClipboardFmt = QStringLiteral("application/json");
}

void TKorvaneGridExportToText::WriteStructure(const TGridExportStructure& grid) {
    const int width = grid.Width();
    const int height = grid.Height();
    if (width <= 0 || height <= 0)
        return;
    const TCoverage cover(grid);
    const int sep = displayWidth(kColumnSeparator);

    // The widths need every row before the first line is written. The rows are read once
    // (a streamed structure makes each block once): what the lines take of each row is kept,
    // the texts one after the other in Texts, far less than the nodes.
    // A cell of a line: its text is the next Length characters of Texts; it takes Span
    // columns, or one blank column of its own when Span is 0.
    struct TCell {
        int32_t Length = 0;
        int32_t Span = 0;
        TAlignment Alignment = taLeftJustify;
    };
    QString texts;
    std::vector<TCell> cells;
    std::vector<size_t> rowStarts;
    std::vector<qsizetype> textStarts;
    rowStarts.reserve(static_cast<size_t>(height) + 1);
    textStarts.reserve(static_cast<size_t>(height));

    std::vector<int> widths(static_cast<size_t>(width), 0);
    auto spanWidth = [&](int x, int span) {
        int w = sep * (span - 1);
        for (int i = x; i < x + span; ++i)
            w += widths[static_cast<size_t>(i)];
        return w;
    };
    // Single columns first, then the spans by growing width, each widening its last column
    // only by what the columns under it lack.
    struct TSpan {
        int X, Span, Width;
    };
    std::vector<TSpan> spans;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!cover.isHead(x, y))
                continue;
            const int w = displayWidth(grid.GetItem(x, y).ValueString);
            const int span = cover.ColSpan(x, y);
            if (span == 1)
                widths[static_cast<size_t>(x)] = std::max(widths[static_cast<size_t>(x)], w);
            else
                spans.push_back({x, span, w});
        }
        // What the line of the row shows, column by column.
        rowStarts.push_back(cells.size());
        textStarts.push_back(texts.size());
        for (int x = 0; x < width;) {
            int ox = 0;
            int oy = 0;
            const TExportNode* node = cover.Owner(x, y, &ox, &oy);
            TCell cell;
            if (node && ox == x) {
                cell.Span = cover.ColSpan(ox, oy);
                cell.Alignment = node->NodeType == enData ? node->Alignment : taLeftJustify;
                if (oy == y) {
                    cell.Length = static_cast<int32_t>(node->ValueString.size());
                    texts += node->ValueString;
                }
            }
            x += std::max(cell.Span, 1);
            cells.push_back(cell);
        }
    }
    rowStarts.push_back(cells.size());
    std::stable_sort(spans.begin(), spans.end(),
                     [](const TSpan& a, const TSpan& b) { return a.Span < b.Span; });
    for (const TSpan& s : spans) {
        const int lack = s.Width - spanWidth(s.X, s.Span);
        if (lack > 0)
            widths[static_cast<size_t>(s.X + s.Span - 1)] += lack;
    }

    auto pad = [](QStringView text, int w, TAlignment alignment) {
        const int fill = std::max(0, w - displayWidth(text));
        const int before = alignment == taRightJustify ? fill
                           : alignment == taCenter     ? fill / 2
                                                       : 0;
        QString padded;
        padded.reserve(text.size() + fill);
        padded.append(QString(before, QLatin1Char(' ')));
        padded.append(text);
        padded.append(QString(fill - before, QLatin1Char(' ')));
        return padded;
    };

    QString line;
    for (int y = 0; y < height; ++y) {
        line.resize(0);
        QString rule;
        const bool ruled = y == grid.FixedRows() - 1 && y < height - 1;
        int x = 0;
        qsizetype start = textStarts[static_cast<size_t>(y)];
        for (size_t i = rowStarts[static_cast<size_t>(y)];
             i < rowStarts[static_cast<size_t>(y) + 1]; ++i) {
            const TCell& c = cells[i];
            QString cell;
            if (c.Span > 0)
                cell =
                    pad(QStringView(texts).mid(start, c.Length), spanWidth(x, c.Span), c.Alignment);
            else
                cell = QString(widths[static_cast<size_t>(x)], QLatin1Char(' '));
            if (x > 0) {
                line += kColumnSeparator;
                if (ruled)
                    rule += kRuleJunction;
            }
            line += cell;
            if (ruled)
                rule += QString(displayWidth(cell), QLatin1Char('-'));
            x += std::max(c.Span, 1);
            start += c.Length;
        }
        // Trailing blanks carry nothing.
        qsizetype end = line.size();
        while (end > 0 && line[end - 1] == QLatin1Char(' '))
            --end;
        line.truncate(end);
        line += QLatin1Char('\n');
        WriteStr(line);
        if (ruled)
            WriteStr(rule + QLatin1Char('\n'));
        RowDone();
    }
}

void TKorvaneGridExportToCSV::WriteStructure(const TGridExportStructure& grid) {
    // One buffer for every line: it keeps the capacity the widest line needed.
    QString line;
    for (int y = 0; y < grid.Height(); ++y) {
        line.resize(0);
        for (int x = 0; x < grid.Width(); ++x) {
            if (x > 0)
                line += QLatin1Char(',');
            const TExportNode& n = grid.GetItem(x, y);
            if (!n.Dummy)
                appendCsvField(line, n.ValueString);
        }
        line += QLatin1String("\r\n");
        WriteStr(line);
        RowDone();
    }
}

void TKorvaneGridExportToJSON::WriteStructure(const TGridExportStructure& grid) {
    const TCoverage cover(grid);
    const int fixedCols = std::clamp(grid.FixedCols(), 0, grid.Width());
    const int fixedRows = std::clamp(grid.FixedRows(), 0, grid.Height());
    // The nodes of one type shown along a line of cells, each once, in order.
    auto along = [&](int x0, int y0, int dx, int dy, int count, TExportNodeType type) {
        std::vector<const TExportNode*> nodes;
        for (int i = 0; i < count; ++i) {
            const TExportNode* n = cover.Owner(x0 + i * dx, y0 + i * dy);
            if (n && n->NodeType == type && std::find(nodes.begin(), nodes.end(), n) == nodes.end())
                nodes.push_back(n);
        }
        return nodes;
    };
    auto header = [&](int x, TExportNodeType type) {
        const auto nodes = along(x, 0, 0, 1, fixedRows, type);
        return nodes.empty() ? QStringLiteral("null") : jsonString(nodes.back()->ValueString);
    };

    // What a column's cells share, written once per column.
    std::vector<QString> columnParts(static_cast<size_t>(grid.Width()));
    for (int x = fixedCols; x < grid.Width(); ++x)
        columnParts[static_cast<size_t>(x)] =
            QStringLiteral(", \"col\": ") + jsonTexts(along(x, 0, 0, 1, fixedRows, enDimLabel)) +
            QStringLiteral(", \"summary\": ") + header(x, enSummary) +
            QStringLiteral(", \"function\": ") + header(x, enFunction) +
            QStringLiteral(", \"subfunction\": ") + header(x, enSubFunction);

    WriteStr(QStringLiteral("{\"cells\": ["));
    bool first = true;
    QString cell;
    for (int y = 0; y < grid.Height(); ++y) {
        QString row;
        for (int x = 0; x < grid.Width(); ++x) {
            const TExportNode& n = grid.GetItem(x, y);
            if (n.Dummy || n.NodeType != enData)
                continue;
            if (row.isNull())
                row = jsonTexts(along(0, y, 1, 0, fixedCols, enDimLabel));
            const QString& column =
                x < fixedCols ? QStringLiteral(", \"col\": [], \"summary\": null, "
                                               "\"function\": null, \"subfunction\": null")
                              : columnParts[static_cast<size_t>(x)];
            // One buffer for every cell's record: it keeps its capacity.
            cell.resize(0);
            cell += first ? QLatin1String("\n") : QLatin1String(",\n");
            cell += QLatin1String("  {\"row\": ");
            cell += row;
            cell += column;
            cell += QLatin1String(", \"value\": ");
            if (n.Empty)
                cell += QLatin1String("null");
            else
                cell += jsonNumber(n.Data);
            cell += QLatin1String(", \"text\": ");
            cell += jsonString(n.ValueString);
            cell += QLatin1Char('}');
            WriteStr(cell);
            first = false;
        }
        RowDone();
    }
    WriteStr(first ? QStringLiteral("]}\n") : QStringLiteral("\n]}\n"));
}

} // namespace kv
