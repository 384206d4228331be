#pragma once
// Small cubes and a grid over them for the view layer's tests.

#include "common/testtable.h"
#include "engine/korvane.h"
#include "view/dimensionstate.h"
#include "view/gridinfo.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kv::test {

std::unique_ptr<TTestTable> Table(std::vector<TTestTable::TColumn> columns,
                                  std::vector<std::vector<QVariant>> rows);

// Region (text), Product (integer), City (text key of the city table), Amount, Qty.
std::unique_ptr<TTestTable> MakeSalesFacts();
// City table: Id, Name, Parent: regions N "North" and S "South" with cities a "Aachen",
// b "Bonn" (N) and c "Cork" (S).
std::unique_ptr<TTestTable> MakeCityTable();

// Sets the data set, builds the map, lets Define declare dimensions and summaries, builds and
// detaches the source (keeping the built cube).
void BuildCube(TCustomKorvane& cube, TTestTable& facts,
               const std::function<void(TCustomKorvane&)>& define);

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
