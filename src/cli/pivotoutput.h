#pragma once
// What velmora-cube pivot writes around the grid of pivotformat.h: the filters in force (a
// "Filters:" line above the text grid, a "# Filters:" comment line above the CSV grid when asked
// for, a "filters" object in JSON), and the CSV table with one header row (flattable.h).
//
// JSON with filters: {"filters": {"D": {"only": [M, ...]}, "E": {"hidden": [M, ...]}},
// "cells": [...]}, the dimensions in area order. HTML is written as pivotformat.h has it.

#include "cli/flattable.h"
#include "cli/memberfilters.h"
#include "cli/pivotformat.h"

#include <QString>
#include <QTextStream>

#include <memory>
#include <vector>

namespace kv::cli {

struct TPivotNotes {
    std::vector<TFilterInForce> Filters;
    // CSV starts with a comment line telling the filters ("# Filters: none" without any).
    bool CsvFiltersLine = false;
    // CSV as a table with one header row (flattable.h) instead of the grid's header rows.
    bool CsvSingleHeader = false;
};

// Grid in the form with the notes, to OutputFile (replaced only once complete) or to Out; a
// form the notes change nothing of goes through WritePivotOutput (pivotformat.h). Returns the
// exit code; an error is one line on Err.
int WritePivotWithNotes(std::shared_ptr<const TGridExportStructure> grid,
                        const TPivotOutput& output, const TPivotNotes& notes,
                        const QString& outputFile, QTextStream& out, QTextStream& err);

} // namespace kv::cli
