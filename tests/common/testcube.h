#pragma once
// A cube built from a small in-memory table, for the tests of the engine and the layers above.

#include "common/testtable.h"
#include "engine/korvane.h"

#include <functional>

namespace kv::test {

// Sets the data set, builds the map, lets Define declare dimensions and summaries, builds and
// detaches the source (keeping the built cube).
inline void BuildCube(TCustomKorvane& cube, TTestTable& facts,
                      const std::function<void(TCustomKorvane&)>& define) {
    cube.SetDataSet(&facts);
    cube.BuildDimensionMap();
    define(cube);
    cube.SetActive(true);
    cube.UnsetDataSet(true); // the built cube no longer needs its source
}

} // namespace kv::test
