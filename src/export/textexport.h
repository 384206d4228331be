#pragma once
// The output forms of velmora-cube pivot, written from a grid's export structure alone (its
// node types, texts, spans and data values), so they show exactly what the grid shows.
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

#include <QTextStream>

namespace kv {
class TGridExportStructure;
} // namespace kv

namespace kv::cli {

enum class TPivotFormat { Text, Csv, Json };

void WritePivotText(const TGridExportStructure& grid, QTextStream& out);
void WritePivotCsv(const TGridExportStructure& grid, QTextStream& out);
void WritePivotJson(const TGridExportStructure& grid, QTextStream& out);
void WritePivot(const TGridExportStructure& grid, TPivotFormat format, QTextStream& out);

} // namespace kv::cli
