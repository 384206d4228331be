/*
 * Unpacks the source and target structs into the four-argument MoveDim, groups before indexes.
 */
#include "view/dimposition.h"

#include "view/pivotoperations.h"

namespace kv {

void TGridInfoOperations::MoveDim(const TDimSource& source, const TDimTarget& target) {
    MoveDim(source.Group, target.Group, source.Index, target.Index);
}

} // namespace kv
