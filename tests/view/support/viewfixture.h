#pragma once
// Small cubes and a grid over them for the view layer's tests.

#include "common/qstringprint.h"
#include "common/salestables.h"
#include "common/testcube.h"
#include "common/testtable.h"
#include "engine/korvane.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace kv::test {

std::unique_ptr<TTestTable> Table(std::vector<TTestTable::TColumn> columns,
                                  std::vector<std::vector<QVariant>> rows);

// The sales facts (common/salestables.h) with North's amount 4.
std::unique_ptr<TTestTable> MakeSalesFacts();

// A cube and a grid bound to it. Rows: Region (0); columns: Product (1); pages: City (2,
// hierarchy with the city table).
struct TSalesGrid {
    TSalesGrid();
    TDimensionState& State(int dimID) { return *grid.DimensionStates().FindDimID(dimID); }

    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
    TGridInfo grid;
};

// Captions of the members of State in member order; a group is written "[caption]" and the
// children of a member follow it in parentheses.
QString TreeText(const TDimensionState& state);
// Captions in SortRank order.
QStringList SortedCaptions(const TDimensionState& state);

// The value of data cell (Row, Col), or -1 for an empty one.
double CellValue(TGridInfo& grid, int row, int col);
// Texts of the data columns' sub-level nodes, level by level ("Amount/Сумма/Функция").
QStringList ColumnHeaders(const TGridInfo& grid);
// Captions of the hidden members, in member order, joined by ",".
QString HiddenCaptions(const TDimensionState& state);

// Label texts of one sibling list, in order.
QStringList LabelTexts(const TLabelNodes& list);
// The first label with that text, depth-first through every label; nullptr when none.
TLabelNode* FindLabel(const TLabelNodes& list, const QString& text);
// Texts of the visible leaf labels (one per data row or column label), parents joined by "/".
QStringList LeafPaths(const std::vector<TLabelNode*>& leaves);

// Records every grid event.
// N integer dimensions D0 .. DN-1 with Members members each (fact r holds member r of every
// dimension), all in the page area, and one summary V; the grid is linked.
struct TWideCube {
    TWideCube(int n, int members);
    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    TGridInfo grid;
};

class TEventRecorder : public IGridInfoListener {
public:
    void GridInfoChanged(TGridInfo&, uint32_t eventAndFlags) override {
        Events.push_back(eventAndFlags);
    }
    std::vector<uint32_t> Events;
};

} // namespace kv::test
