#pragma once
// The value filter of a pivot chart and the summaries it charts.

#include "chart/charttypes.h"
#include "foundation/enumerations.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TGridInfo;
class TSummaryInfo;

// Which points a filtered chart shows: those strictly between MinValue and MaxValue, or the
// ItemsCount smallest / largest values over all series together. Every change outside
// BeginUpdate / EndUpdate is told through OnChange (EndUpdate tells once when something
// changed inside).
class TkvChartFilter {
public:
    TkvChartFilterMode Mode() const { return FMode; }
    void SetMode(TkvChartFilterMode value);
    int ItemsCount() const { return FItemsCount; }
    // Negative counts are taken as 0 (nothing shown).
    void SetItemsCount(int value);
    double MinValue() const { return FMinValue; }
    void SetMinValue(double value);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double value);
    // Copies the count and the two bounds, not the mode.
    void Assign(const TkvChartFilter& source);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    std::function<void()> OnChange;

private:
    void changed();

    TkvChartFilterMode FMode = kvfValuesBounds;
    int FItemsCount = 0;
    double FMinValue = 0;
    double FMaxValue = 0;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

// A set of aggregate functions, bit F for function F; empty means every function.
using TFunctions = uint16_t;
inline constexpr TFunctions FunctionBit(TFunction f) {
    return static_cast<TFunctions>(1u << f);
}

class TkvChartSummaries;

// One summary the chart shows, named by the field name or display name of a summary of the
// grid. The summary is looked up by name whenever it is asked for (first by field name, then
// by display name), so a summary renamed or removed in the grid is never reached through a
// stale reference.
class TkvChartSummary {
public:
    explicit TkvChartSummary(TkvChartSummaries* owner) : FOwner(owner) {}

    const QString& SummaryName() const { return FSummaryName; }
    void SetSummaryName(const QString& name);
    TFunctions Functions() const { return FFunctions; }
    void SetFunctions(TFunctions functions);
    bool Lists(TFunction f) const { return FFunctions == 0 || (FFunctions & FunctionBit(f)) != 0; }
    // The grid summary of that name; nullptr without a grid or when none has the name.
    TSummaryInfo* SummaryInfo() const;
    // Names the item after Info: its field name, for a calculated summary its display name.
    void SetSummaryInfo(const TSummaryInfo* info);

private:
    TkvChartSummaries* FOwner;
    QString FSummaryName;
    TFunctions FFunctions = 0;
};

// What the summaries need of their chart.
class IChartSummariesOwner {
public:
    virtual ~IChartSummariesOwner() = default;
    // The grid whose summary settings names are resolved in (nullptr when none).
    virtual TGridInfo* SummariesGrid() const = 0;
    // The collection or one of its items changed outside an update.
    virtual void SummariesChanged() = 0;
};

// The summaries a chart shows; empty means every summary of the grid. Any change outside
// BeginUpdate / EndUpdate tells the owner (EndUpdate tells once when something changed).
class TkvChartSummaries {
public:
    explicit TkvChartSummaries(IChartSummariesOwner* owner = nullptr) : FOwner(owner) {}
    TkvChartSummaries(const TkvChartSummaries&) = delete;
    TkvChartSummaries& operator=(const TkvChartSummaries&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TkvChartSummary& operator[](int i) const { return *FItems[static_cast<size_t>(i)]; }
    TGridInfo* Grid() const { return FOwner ? FOwner->SummariesGrid() : nullptr; }

    // A new item for Info (nullptr for nil).
    TkvChartSummary* Add(const TSummaryInfo* info);
    // A new item for the grid summary of that name, resolved in the grid's summary settings;
    // nullptr (nothing added) when there is no grid or no summary has the name.
    TkvChartSummary* Add(const QString& summaryName);
    // A new item of that name, resolved only when it is used (a chart set up before its grid).
    TkvChartSummary* AddName(const QString& summaryName);
    // False when no item was there.
    bool Delete(const TSummaryInfo* info);
    bool Delete(const QString& summaryName);
    void Delete(int index);
    void Clear();
    // The item of exactly that name / resolving to Info, or nullptr.
    TkvChartSummary* FindItem(const QString& summaryName) const;
    TkvChartSummary* FindItem(const TSummaryInfo* info) const;

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

private:
    friend class TkvChartSummary;
    void changed();

    IChartSummariesOwner* FOwner;
    std::vector<std::unique_ptr<TkvChartSummary>> FItems;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

// The name a chart summary uses for Info: its field name, or its display name when it is
// calculated (or has no field name).
QString ChartSummaryName(const TSummaryInfo& info);

} // namespace kv
