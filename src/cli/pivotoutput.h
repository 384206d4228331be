#pragma once
// What velmora-cube pivot writes around the grid of pivotformat.h: the filters in force (a
// "Filters:" line above the text grid, a "# Filters:" comment line above the CSV grid when asked
// for, a "filters" object in JSON).
//
// JSON with filters: {"filters": {"D": {"only": [M, ...]}, "E": {"hidden": [M, ...]}},
// "cells": [...]}, the dimensions in area order.

#include "cli/flattable.h"
#include "cli/memberfilters.h"
#include "cli/pivotformat.h"

#include <QTextStream>

#include <vector>

namespace kv::cli {

struct TPivotNotes {
    std::vector<TFilterInForce> Filters;
    // CSV starts with a comment line telling the filters ("# Filters: none" without any).
    bool CsvFiltersLine = false;
    // CSV as a table with one header row (flattable.h) instead of the grid's header rows.
    bool CsvSingleHeader = false;
};

void WritePivotOutput(const TGridExportStructure& grid, TPivotFormat format,
                      const TPivotNotes& notes, QTextStream& out);

} // namespace kv::cli
