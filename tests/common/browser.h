#pragma once
// Headless Chromium as the judge of HTML output: the DOM it builds from a file, a screenshot,
// and the first table of a DOM dump read back as rows of cells and as the grid they cover.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv::test {

// The browser the set-up script installs; empty when there is none.
QString ChromiumPath();

// The DOM Chromium builds from HtmlFile (--dump-dom); empty with Error set on failure.
QString DumpDom(const QString& htmlFile, QString* error);
// Renders HtmlFile into a PNG of Window pixels; false with Error set on failure.
bool Screenshot(const QString& htmlFile, const QString& pngFile, QSize window, QString* error);

struct TDomCell {
    QString Text; // entities decoded; a text of only no-break spaces is empty
    int ColSpan = 1;
    int RowSpan = 1;
    QString Align;
};

// The <td> cells of the first table of a DOM dump, row by row.
std::vector<std::vector<TDomCell>> DomTableRows(const QString& dom);

struct TDomGridCell {
    const TDomCell* Cell = nullptr; // the cell that shows here (in Rows); nullptr for a hole
    bool Head = false;              // the cell's top-left position
};

// The rows placed as a browser places them: each cell at the first free position of its row,
// taking its spans. Rows are as wide as the widest.
std::vector<std::vector<TDomGridCell>> DomTableGrid(const std::vector<std::vector<TDomCell>>& rows);

} // namespace kv::test
