/*
 * Gives summaries of integer fields formats that suit whole numbers, leaving alone the ones that
 * already have a format. The settings are walked once within a single update, and a sub-function's
 * format changes only while it is still the plain default.
 */
#include "cli/numberformats.h"

#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "view/pivotinfo.h"

namespace kv::cli {

namespace {

bool integerField(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

} // namespace

void ApplyIntegerFormats(TGridInfo& grid) {
    if (!grid.Active())
        return;
    const TSummaries& sums = grid.Cube()->Summaries();
    TSummarySettings& settings = grid.SummarySettings();
    const QString plain = QStringLiteral("0.00");
    const TSubFunction alongValues[] = {sstValue, sstCompareWithPrevByRow, sstCompareWithPrevByCol,
                                        sstCumulativeSumByRow, sstCumulativeSumByCol};
    settings.BeginUpdate();
    for (int i = 0; i < settings.Count(); ++i) {
        TSummaryInfo& info = settings[i];
        if (info.Calculated() || !info.DefaultFormat().isEmpty())
            continue;
        const int sumID = sums.FindFieldName(info.FieldName());
        if (sumID < 0 || !integerField(sums[sumID].FFieldType) ||
            !sums[sumID].FDefaultFormat.isEmpty())
            continue;
        auto set = [&](TFunction fun, TSubFunction sub, const QString& format) {
            TSubFunctionInfo& f = info.GetFunctions(fun).SubFunction(sub);
            // A format other than "0.00" was set elsewhere and stays, so a second run changes
            // nothing.
            if (f.FormatString() == plain)
                f.SetFormatString(format);
        };
        // These functions keep whole input whole; the median of 3 and 4 is 3.5, so it gets its own
        // format below.
        for (TFunction fun : {stSum, stMin, stMax})
            for (TSubFunction sub : alongValues)
                set(fun, sub, QStringLiteral("0"));
        set(stMedian, sstValue, QStringLiteral("0.#"));
    }
    settings.EndUpdate();
}

} // namespace kv::cli
