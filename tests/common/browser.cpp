/*
 * Runs Chromium headless on a local HTML file and reads the first table of its DOM dump with
 * regular expressions. DumpDom and Screenshot both go through runChromium, which reports a failure
 * through the error text. The dump then passes through DomTableRows, which gives cells, and
 * DomTableGrid, which spreads them over their spans. The grid points into the rows, so the rows
 * must outlive it and stay unchanged.
 */
#include "common/browser.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace kv::test {

namespace {

// Output options are added by the caller; the rest keeps the browser off the network and away
// from any profile.
QByteArray runChromium(QStringList args, const QString& htmlFile, QString* error) {
    const QString chromium = ChromiumPath();
    if (chromium.isEmpty()) {
        *error = QStringLiteral("chromium is not installed");
        return {};
    }
    // Declared before the process, so the folder is deleted only after the process object is gone.
    QTemporaryDir profile;
    args.prepend(QStringLiteral("--user-data-dir=") + profile.path());
    args.prepend(QStringLiteral("--disable-sync"));
    args.prepend(QStringLiteral("--disable-component-update"));
    args.prepend(QStringLiteral("--disable-background-networking"));
    args.prepend(QStringLiteral("--no-first-run"));
    args.prepend(QStringLiteral("--disable-gpu"));
    args.prepend(QStringLiteral("--headless"));
    // The sandbox refuses to start as root.
    if (geteuid() == 0)
        args.append(QStringLiteral("--no-sandbox"));
    // A file URL has no working folder to start from, so the path is made absolute first.
    args.append(QUrl::fromLocalFile(QFileInfo(htmlFile).absoluteFilePath()).toString());
    QProcess p;
    p.start(chromium, args);
    if (!p.waitForFinished(120000)) {
        // The second wait lets the killed process end before p is destroyed and its profile folder
        // is deleted.
        p.kill();
        p.waitForFinished();
        *error = QStringLiteral("chromium did not finish");
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error =
            QStringLiteral("chromium failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

// The ampersand comes last: "&amp;lt;" must give the text "&lt;", and replacing "&amp;" first
// would turn it into "<".
QString decodeEntities(QString s) {
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&nbsp;"), QString(QChar(0xA0)));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}

// Matches only digits in double quotes: colspan="3" gives 3, while a missing or otherwise written
// attribute gives the fallback.
int attribute(const QString& attributes, const char* name, int otherwise) {
    const QRegularExpression re(QStringLiteral("\\b%1=\"(\\d+)\"").arg(QLatin1String(name)),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(attributes);
    return m.hasMatch() ? m.captured(1).toInt() : otherwise;
}

} // namespace

QString ChromiumPath() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    return {};
}

QString DumpDom(const QString& htmlFile, QString* error) {
    return QString::fromUtf8(runChromium({QStringLiteral("--dump-dom")}, htmlFile, error));
}

bool Screenshot(const QString& htmlFile, const QString& pngFile, QSize window, QString* error) {
    runChromium({QStringLiteral("--screenshot=") + QFileInfo(pngFile).absoluteFilePath(),
                 QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
                 QStringLiteral("--hide-scrollbars")},
                htmlFile, error);
    // The text is the only sign of failure and runChromium never clears it, so the caller must
    // pass an empty string.
    if (!error->isEmpty())
        return false;
    // A normal exit does not prove that an image was written, so the file itself is checked too.
    if (!QFileInfo(pngFile).isFile() || QFileInfo(pngFile).size() == 0) {
        *error = QStringLiteral("no screenshot written");
        return false;
    }
    return true;
}

std::vector<std::vector<TDomCell>> DomTableRows(const QString& dom) {
    std::vector<std::vector<TDomCell>> rows;
    const qsizetype start = dom.indexOf(QStringLiteral("<table"), 0, Qt::CaseInsensitive);
    const qsizetype end = dom.indexOf(QStringLiteral("</table>"), start, Qt::CaseInsensitive);
    // Without a table start is -1 and the result is empty, whatever the second search found.
    if (start < 0 || end < 0)
        return rows;
    const QString table = dom.mid(start, end - start);
    // The lazy group stops at the first closing tag, so neighbouring rows do not merge into one
    // match; the dot must also match line breaks, as a row may run over several lines.
    static const QRegularExpression row(QStringLiteral("<tr[^>]*>(.*?)</tr>"),
                                        QRegularExpression::DotMatchesEverythingOption |
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cell(QStringLiteral("<td([^>]*)>(.*?)</td>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression align(QStringLiteral("\\balign=\"([^\"]*)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    for (auto r = row.globalMatch(table); r.hasNext();) {
        const QString body = r.next().captured(1);
        std::vector<TDomCell> cells;
        for (auto c = cell.globalMatch(body); c.hasNext();) {
            const QRegularExpressionMatch m = c.next();
            TDomCell d;
            const QString attributes = m.captured(1);
            d.Text = decodeEntities(m.captured(2));
            // Chromium dumps a blank filler as "&nbsp;", decoded above to U+00A0; the text is
            // cleared only when all its characters are that one.
            if (d.Text.count(QChar(0xA0)) == d.Text.size())
                d.Text.clear();
            d.ColSpan = attribute(attributes, "colspan", 1);
            d.RowSpan = attribute(attributes, "rowspan", 1);
            d.Align = align.match(attributes).captured(1);
            cells.push_back(d);
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Example: if the first row holds A with a row span of 2 and then B, A also takes column 0 of the
// second row, so that row's first cell C lands in column 1, under B.
std::vector<std::vector<TDomGridCell>>
DomTableGrid(const std::vector<std::vector<TDomCell>>& rows) {
    std::vector<std::vector<TDomGridCell>> grid(rows.size());
    // Grows the row on demand; the reference holds only until that row is resized again.
    auto at = [&](size_t y, size_t x) -> TDomGridCell& {
        if (grid[y].size() <= x)
            grid[y].resize(x + 1);
        return grid[y][x];
    };
    for (size_t y = 0; y < rows.size(); ++y) {
        size_t x = 0;
        for (const TDomCell& c : rows[y]) {
            // Skips the positions that row spans from above have taken already.
            while (x < grid[y].size() && grid[y][x].Cell)
                ++x;
            // A span that runs past the last row is cut there: a row span of 3 starting in the
            // last row but one covers two rows.
            for (int dy = 0; dy < c.RowSpan && y + size_t(dy) < rows.size(); ++dy)
                for (int dx = 0; dx < c.ColSpan; ++dx) {
                    TDomGridCell& g = at(y + size_t(dy), x + size_t(dx));
                    g.Cell = &c;
                    g.Head = dx == 0 && dy == 0;
                }
            x += size_t(c.ColSpan);
        }
    }
    // Short rows are padded with positions whose Cell is nullptr, so that the grid can be indexed
    // as a rectangle.
    size_t width = 0;
    for (const auto& r : grid)
        width = std::max(width, r.size());
    for (auto& r : grid)
        r.resize(width);
    return grid;
}

} // namespace kv::test
