#pragma once
// The output forms of velmora-cube pivot, each an exporter of the export layer:
//
// text: the grid drawn with aligned columns separated by " | ". A node spanning several columns
//   is written across them (the columns widen to fit), a node spanning several rows only on its
//   first row; a line of "-" separates the fixed rows from the data rows. Data cells keep their
//   summary's alignment.
// csv:  one line per grid row and one field per grid column (RFC 4180: fields holding a comma,
//   a double quote or a line break are quoted with their quotes doubled; lines end with CRLF);
//   a spanning node's text stands in its first cell, the cells it covers are empty.
// json: {"cells": [...]} with one object per data cell, in row then column order:
//   {"row": [...], "col": [...], "summary": S, "function": F, "subfunction": U, "value": V,
//   "text": T}. row and col are the texts of the labels over the cell from the outermost one to
//   the cell's own (a total label by its text); summary, function and subfunction are the texts
//   of the column headers over the cell (null for a level the grid does not show); value is the
//   cell's value (null for an empty cell) and text its formatted text.
// html: an HTML document in UTF-8 with the grid as one table (spans as COLSPAN and ROWSPAN,
//   every text escaped); with --html-table-only the table alone.
// All are UTF-8 without a byte-order mark.

#include <QString>
#include <QTextStream>

#include <memory>

namespace kv {
class TGridExportStructure;
class TKorvaneGridExport;
} // namespace kv

namespace kv::cli {

enum class TPivotFormat { Text, Csv, Json, Html };

struct TPivotOutput {
    TPivotFormat Format = TPivotFormat::Text;
    bool HtmlTableOnly = false;
};

// The --format value's form; false for an unknown name.
bool ParsePivotFormat(const QString& name, TPivotFormat& format);

// A new exporter of the form.
std::unique_ptr<TKorvaneGridExport> NewPivotExporter(const TPivotOutput& output);

// Writes Grid in the form to Out.
void WritePivot(const TGridExportStructure& grid, const TPivotOutput& output, QTextStream& out);
void WritePivot(const TGridExportStructure& grid, TPivotFormat format, QTextStream& out);

// The output step of pivot: Grid written to the file OutputFile (replaced only once complete)
// or, without one, to Out. Ctrl-C stops it and leaves the file as it was. Returns the exit
// code; an error is one line on Err.
int WritePivotOutput(std::shared_ptr<const TGridExportStructure> grid, const TPivotOutput& output,
                     const QString& outputFile, QTextStream& out, QTextStream& err);

} // namespace kv::cli
