#pragma once
// Cutting a CSV file into runs of whole lines that separate readers can take at once.

#include "data/csvreader.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kv::csv {

struct TFileRun {
    TReadPosition Start; // where the run's first line starts, and its number
    int64_t End = 0;     // offset of the next run's start; INT64_MAX for the last run
};

// Up to Count runs covering the file from Start on, each of about MinBytes at least, cut after a
// line break (LF, CR LF or a CR alone, never inside a CR LF). A cut may fall inside a quoted
// field that spans lines: a reader of a run finds that out when its last record does not end at
// the run's end. Fewer than two runs when the file is too small for more; raises EDatabaseError
// when it cannot be read.
std::vector<TFileRun> SplitFile(const QString& fileName, const TReadPosition& start, int count,
                                int64_t minBytes);

// The bytes a run of a split should have at least (a test makes it small so that a small file
// is cut in many places); 0 restores the default.
int64_t MinRunBytes();
void SetMinRunBytes(int64_t bytes);

} // namespace kv::csv
