/*
 * Holds the value filter and the list of charted summaries and reports changes in both. A setter
 * ignores an equal value; otherwise it stores the new one and calls changed(), which reports at
 * once or, between BeginUpdate and EndUpdate, sets a flag that the outermost EndUpdate turns into
 * a single report. The filter reports through OnChange, while a summary item reports to its
 * collection and the collection to its owner. Items store only a name, which is resolved in the
 * grid's summary settings on each request.
 */
#include "chart/chartfilter.h"

#include "engine/summarysettings.h"
#include "view/pivotinfo.h"

#include <algorithm>

namespace kv {

// ---- TkvChartFilter ----

void TkvChartFilter::changed() {
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange)
        OnChange();
}

void TkvChartFilter::EndUpdate() {
    if (FUpdateCount > 0)
        --FUpdateCount;
    // The flag is cleared before the call, so a handler that opens and closes an update of its own
    // does not report the same change again. With nested updates the count goes 2, 1, 0 and only
    // the last step reports.
    if (FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        if (OnChange)
            OnChange();
    }
}

void TkvChartFilter::SetMode(TkvChartFilterMode value) {
    if (FMode == value)
        return;
    FMode = value;
    changed();
}

void TkvChartFilter::SetItemsCount(int value) {
    // Clamped before the comparison, so -5 on a count of 0 is no change and reports nothing.
    value = std::max(0, value);
    if (FItemsCount == value)
        return;
    FItemsCount = value;
    changed();
}

void TkvChartFilter::SetMinValue(double value) {
    if (FMinValue == value)
        return;
    FMinValue = value;
    changed();
}

void TkvChartFilter::SetMaxValue(double value) {
    if (FMaxValue == value)
        return;
    FMaxValue = value;
    changed();
}

void TkvChartFilter::Assign(const TkvChartFilter& source) {
    // The three setters could report three times; the bracket makes that one report.
    BeginUpdate();
    SetItemsCount(source.FItemsCount);
    SetMinValue(source.FMinValue);
    SetMaxValue(source.FMaxValue);
    EndUpdate();
}

// ---- TkvChartSummary ----

QString ChartSummaryName(const TSummaryInfo& info) {
    if (info.Calculated() || info.FieldName().isEmpty())
        return info.DisplayName();
    return info.FieldName();
}

void TkvChartSummary::SetSummaryName(const QString& name) {
    if (FSummaryName == name)
        return;
    FSummaryName = name;
    if (FOwner)
        FOwner->changed();
}

void TkvChartSummary::SetFunctions(TFunctions functions) {
    if (FFunctions == functions)
        return;
    FFunctions = functions;
    if (FOwner)
        FOwner->changed();
}

TSummaryInfo* TkvChartSummary::SummaryInfo() const {
    TGridInfo* grid = FOwner ? FOwner->Grid() : nullptr;
    if (!grid || FSummaryName.isEmpty())
        return nullptr;
    const TSummarySettings& settings = grid->SummarySettings();
    if (TSummaryInfo* info = settings.FindFieldName(FSummaryName))
        return info;
    return settings.FindDisplayName(FSummaryName);
}

void TkvChartSummary::SetSummaryInfo(const TSummaryInfo* info) {
    SetSummaryName(info ? ChartSummaryName(*info) : QString());
}

// ---- TkvChartSummaries ----

void TkvChartSummaries::changed() {
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (FOwner)
        FOwner->SummariesChanged();
}

void TkvChartSummaries::EndUpdate() {
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        if (FOwner)
            FOwner->SummariesChanged();
    }
}

TkvChartSummary* TkvChartSummaries::Add(const TSummaryInfo* info) {
    if (!info)
        return nullptr;
    return AddName(ChartSummaryName(*info));
}

TkvChartSummary* TkvChartSummaries::Add(const QString& summaryName) {
    TGridInfo* grid = Grid();
    if (!grid || summaryName.isEmpty())
        return nullptr;
    const TSummarySettings& settings = grid->SummarySettings();
    const TSummaryInfo* info = settings.FindFieldName(summaryName);
    if (!info)
        info = settings.FindDisplayName(summaryName);
    // The item is named after the summary found, so a display name passed in is stored as the
    // field name when the summary has one and is not calculated.
    return Add(info);
}

TkvChartSummary* TkvChartSummaries::AddName(const QString& summaryName) {
    auto item = std::make_unique<TkvChartSummary>(this);
    TkvChartSummary* added = item.get();
    BeginUpdate();
    FItems.push_back(std::move(item));
    added->SetSummaryName(summaryName);
    // Set by hand because an empty name equals the new item's name, so SetSummaryName would report
    // nothing although the list has grown.
    FChangedInUpdate = true;
    EndUpdate();
    return added;
}

bool TkvChartSummaries::Delete(const TSummaryInfo* info) {
    if (TkvChartSummary* item = FindItem(info)) {
        for (int i = 0; i < Count(); ++i)
            if (FItems[static_cast<size_t>(i)].get() == item) {
                Delete(i);
                return true;
            }
    }
    return false;
}

bool TkvChartSummaries::Delete(const QString& summaryName) {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)]->SummaryName() == summaryName) {
            Delete(i);
            return true;
        }
    return false;
}

void TkvChartSummaries::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    // Destroys the item, so a pointer to it from Add or FindItem ends here; pointers to other
    // items stay valid because the vector holds items by pointer.
    FItems.erase(FItems.begin() + index);
    changed();
}

void TkvChartSummaries::Clear() {
    if (FItems.empty())
        return;
    FItems.clear();
    changed();
}

TkvChartSummary* TkvChartSummaries::FindItem(const QString& summaryName) const {
    for (const auto& item : FItems)
        if (item->SummaryName() == summaryName)
            return item.get();
    return nullptr;
}

TkvChartSummary* TkvChartSummaries::FindItem(const TSummaryInfo* info) const {
    if (!info)
        return nullptr;
    // Compares resolved summaries, not names, so an item is found whether it stores the field name
    // or the display name.
    for (const auto& item : FItems)
        if (item->SummaryInfo() == info)
            return item.get();
    return nullptr;
}

} // namespace kv
