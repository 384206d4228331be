/*
 * Resets the row counters and turns the current count into the text that subclasses receive
 * through Report.
 */
#include "engine/buildprogress.h"

#include "foundation/format.h"

namespace kv {

void TBuildProgress::Init() {
    FProcessedRows = 0;
    FReportFrom = 0;
    FCanceled = false;
}

void TBuildProgress::SetCaption(const QString& caption, const QString& formatStr) {
    FCaption = caption;
    FFormatStr = formatStr;
    CaptionChanged(caption);
}

void TBuildProgress::report() {
    // After Restart at 1200 rows FReportFrom is 1200, so a new count of 500 still reports 1200.
    const int64_t rows = std::max(FProcessedRows, FReportFrom);
    const QString text = FFormatStr.isEmpty() ? QString::number(rows)
                                              : Format(FFormatStr, {static_cast<double>(rows)});
    Report(rows, text);
}

} // namespace kv
