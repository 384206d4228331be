#include "engine/buildprogress.h"

#include "foundation/format.h"

namespace kv {

void TBuildProgress::Init() {
    FProcessedRows = 0;
    FCanceled = false;
}

void TBuildProgress::SetCaption(const QString& caption, const QString& formatStr) {
    FCaption = caption;
    FFormatStr = formatStr;
    CaptionChanged(caption);
}

void TBuildProgress::report() {
    const QString text = FFormatStr.isEmpty()
                             ? QString::number(FProcessedRows)
                             : Format(FFormatStr, {static_cast<double>(FProcessedRows)});
    Report(FProcessedRows, text);
}

} // namespace kv
