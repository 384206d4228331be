#pragma once
// Where a dimension is taken from and where it goes when it is moved between the areas of a
// pivot: two distinct types, so that a call cannot mix up the source and the target position.

#include "foundation/enumerations.h"

namespace kv {

// The dimension at Index of Group's area list.
struct TDimSource {
    TDimGroup Group = dgNone;
    int Index = -1;
};

// Position Index of Group's area list (past the end: appended).
struct TDimTarget {
    TDimGroup Group = dgNone;
    int Index = -1;
};

} // namespace kv
