#include "view/dimposition.h"

#include "view/gridinfo.h"

namespace kv {

void TGridInfo::MoveDim(const TDimSource& source, const TDimTarget& target) {
    MoveDim(source.Group, target.Group, source.Index, target.Index);
}

} // namespace kv
