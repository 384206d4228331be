#pragma once
// The plain-text exporters (velmora-cube pivot's text, csv and json), written from the export
// structure alone (its node types, texts, spans and data values), so they show exactly what
// the grid shows: the whole structure, whatever the export area, with the texts the grid
// formatted. UTF-8 without a byte-order mark; nothing to export only without a structure.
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
//   cell's value (null for an empty cell; the number as plainnumber.h writes it) and text its
//   formatted text.

#include "export/exporter.h"

namespace kv {

// The common part: the structure's text written in one pass, no pages, no cell events.
class TKorvaneGridExportToPlainText : public TKorvaneGridExport {
public:
    TKorvaneGridExportToPlainText();

protected:
    virtual void WriteStructure(const TGridExportStructure& grid) = 0;
    bool HasSomethingToExport() override { return true; }
    bool WritesWholeStructure() const override { return true; }
    void CalcSizes() override {}
    void CalcPages() override {}
    void ExportData() override { WriteStructure(Structure()); }
};

// text: DefaultFileExt "txt", clipboard text/plain.
class TKorvaneGridExportToText : public TKorvaneGridExportToPlainText {
public:
    TKorvaneGridExportToText();

protected:
    void WriteStructure(const TGridExportStructure& grid) override;
};

// csv: DefaultFileExt "csv", clipboard text/csv.
class TKorvaneGridExportToCSV : public TKorvaneGridExportToPlainText {
public:
    TKorvaneGridExportToCSV();

protected:
    void WriteStructure(const TGridExportStructure& grid) override;
};

// json: DefaultFileExt "json", clipboard application/json.
class TKorvaneGridExportToJSON : public TKorvaneGridExportToPlainText {
public:
    TKorvaneGridExportToJSON();

protected:
    void WriteStructure(const TGridExportStructure& grid) override;
};

} // namespace kv
