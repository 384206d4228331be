#pragma once
// Small cubes and grids for the chart's tests, and helpers that read what a chart drew.

#include "chart/korvanechart.h"
#include "common/qstringprint.h"
#include "common/testtable.h"
#include "engine/korvane.h"
#include "view/pivotinfo.h"

#include <QImage>
#include <QStringList>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace kv::test {

// One fact of the test cubes.
struct TFact {
    QString Region;
    QString Channel;
    QString Year;
    double Amount = 0;
    double Qty = 1;
};

// One fact per cell of a value table: row member Rows[i] of "Region", column member Cols[j] of
// "Year", Amount Values[i][j] (std::nullopt: no fact, the cell is empty), Channel "A".
std::vector<TFact> CellFacts(const QStringList& rows, const QStringList& cols,
                             const std::vector<std::vector<std::optional<double>>>& values);

// A cube over Facts and a grid bound to it: dimensions Region (rows, "Регион"), Year (columns,
// "Год"), Channel (pages, "Канал"); summaries Amount and Qty, only Amount's sum shown unless
// BothSummaries.
class TChartCube {
public:
    explicit TChartCube(std::vector<TFact> facts, bool bothSummaries = false);
    TDimensionState& State(const char* field);
    int DimID(const char* field);
    // The sum of Amount over the facts that match (an empty text matches every member).
    double Sum(const QString& region, const QString& year, const QString& channel = {}) const;

    std::vector<TFact> Facts;
    std::unique_ptr<TTestTable> Table;
    TCustomKorvane Cube;
    TGridInfo Grid;
};

// Runs the queued work of the event loop (the chart's deferred rebuilds).
void FlushEvents();
// The values a drawn series shows, NaN for a gap.
std::vector<double> ShownValues(const TChartSeries& series);
// The category texts of the grid's visible leaf labels of an area, totals left out.
QStringList LeafTexts(const std::vector<TLabelNode*>& leaves);
// Pixels of the image that are not white.
int InkPixels(const QImage& image);

} // namespace kv::test
