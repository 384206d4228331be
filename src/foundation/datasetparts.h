#pragma once
// A data set whose records can be read in parts at once: each part is a data set of its own over
// a run of consecutive records, with fields of the same names and types. Reading the parts one
// after the other gives the records of the whole, in order.

#include "foundation/dataset.h"

#include <memory>
#include <vector>

namespace kv {

// Raised by a part that found it did not end where the next part starts (a record ran across
// the place where the parts were cut, which the split cannot always see beforehand). Its
// records up to there are right, the next parts' are not: the reader reads the whole data set
// in one instead.
class EPartBoundaryError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

class TDataSetParts {
public:
    virtual ~TDataSetParts() = default;
    // Up to Count parts, closed, in record order; fewer than two when the records are not worth
    // splitting or cannot be split, and the caller then reads the data set itself. Only for an
    // open data set, which the parts neither move nor need while they are read.
    virtual std::vector<std::unique_ptr<TDataSet>> MakeParts(int count) = 0;
};

} // namespace kv
