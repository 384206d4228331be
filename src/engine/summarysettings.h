#pragma once
// Per-grid display settings of the summaries: for every summary, which of the 16 aggregate
// functions and 14 sub-functions are shown and with which format and alignment.
//
// Visibility is derived: a function is visible when one of its sub-functions is, a summary
// when one of its functions is. Every setter tells the collection (Changed) unless an update
// is open; EndUpdate tells it once at the end.

#include "foundation/kvconsts.h"
#include "foundation/kvstream.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace kv {

class TDimSums;
class TSummaryState; // the view layer's live state of a summary
class TSummarySettings;
class TSummaryInfo;

// The grid that owns a settings collection.
class ISummarySettingsOwner {
public:
    virtual ~ISummarySettingsOwner() = default;
    // SumCountChanged: the number or identity of the summaries changed.
    virtual void SummarySettingsChanged(bool sumCountChanged) = 0;
    // True while the grid is being loaded from a form file or designed.
    virtual bool SummarySettingsLoading() const { return false; }
};

inline constexpr int kNoSummaryID = -9999;

class TSubFunctionInfo {
public:
    bool Visible() const { return fVisible; }
    void SetVisible(bool value);
    const QString& FormatString() const { return fFormatString; }
    void SetFormatString(const QString& value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);

private:
    friend class TSummaryInfo;
    friend class TFunctionInfo;
    TSummaryInfo* FOwner = nullptr;
    bool fVisible = false;
    QString fFormatString = QStringLiteral("0.00");
    TAlignment FAlignment = taRightJustify;
};

class TFunctionInfo {
public:
    TSubFunctionInfo& SubFunction(TSubFunction s) { return FSubFunctions[s]; }
    const TSubFunctionInfo& SubFunction(TSubFunction s) const { return FSubFunctions[s]; }
    bool Visible() const;
    // True shows only sstValue; false hides all 14.
    void SetVisible(bool value);

private:
    friend class TSummaryInfo;
    std::array<TSubFunctionInfo, kSubFunctionCount> FSubFunctions;
};

// Stream forms. TStreamedSubFunction: block 4352 (4357 Visible, 4362 FormatString, 4367
// Alignment). TStreamedSumInfo: the object array of its 16 functions (each an object array of
// 14 sub-functions), then block 4096 (4101 Calculated, 4106 Formula, 4111 FieldName,
// 4116 DisplayName, 4121 DefaultFormat).
struct TStreamedSubFunction {
    bool Visible = false;
    QString FormatString;
    TAlignment Alignment = taLeftJustify;
};

class TStreamedSumInfo : public TStreamedObjectOf<TStreamedSumInfo> {
public:
    TStreamedSumInfo() { InitObject(); }
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    std::array<std::array<TStreamedSubFunction, kSubFunctionCount>, kFunctionCount> FFunctions;
    bool FCalculated = false;
    QString FFormula;
    QString FFieldName;
    QString FDisplayName;
    QString FDefaultFormat;
};

class TSummaryInfo {
public:
    explicit TSummaryInfo(TSummarySettings* settings);
    TSummaryInfo(const TSummaryInfo&) = delete;
    TSummaryInfo& operator=(const TSummaryInfo&) = delete;

    TSummarySettings* Settings() const { return FSettings; }
    bool Calculated() const { return FDimensionMapIndex == kNoSummaryID; }
    int ID() const { return FID; }
    void SetID(int id) { FID = id; }
    int DimensionMapIndex() const { return FDimensionMapIndex; }
    void SetDimensionMapIndex(int index) { FDimensionMapIndex = index; }
    // The bound summary state and its identifier (-1 when none is bound).
    TSummaryState* SummaryState() const { return FSummaryState; }
    int SumID() const { return FSummaryState ? FSumID : -1; }
    void BindSummaryState(TSummaryState* state, int sumID) {
        FSummaryState = state;
        FSumID = sumID;
    }

    const QString& FieldName() const { return fFieldName; }
    void SetFieldName(const QString& name) { fFieldName = name; }
    const QString& DisplayName() const { return fDisplayName; }
    void SetDisplayName(const QString& name);
    const QString& Formula() const { return fFormula; }
    // Stored trimmed; replaced only when the text differs.
    void SetFormula(const QString& formula);
    const QString& DefaultFormat() const { return FDefaultFormat; }
    // Sub-function formats equal to the old default take the new one.
    void SetDefaultFormat(const QString& format);

    // A calculated summary offers only stSum: any other raises ECubeError
    // kvInvalidFunctionError (not while the grid is being loaded or designed).
    TFunctionInfo& GetFunctions(TFunction function);
    const TFunctionInfo& Function(TFunction function) const { return FFunctions[function]; }
    bool Visible() const;
    // True shows stSum/sstValue; false hides everything.
    void SetVisible(bool value);
    // The formats and visibility of a new entry.
    void ApplyDefaults();
    // Name equals the display name or the field name, without regard to case.
    bool SameName(const QString& name) const;
    // Moves the entry to Index (or to the end when out of range) inside one update.
    void MoveTo(int index);

    void BuildStreamedSumInfo(TStreamedSumInfo& target) const;
    void RestoreStreamedSumInfo(const TStreamedSumInfo& source);

private:
    friend class TSummarySettings;
    friend class TSubFunctionInfo;
    void changed();
    void assignFrom(const TSummaryInfo& source);

    TSummarySettings* FSettings;
    TSummaryState* FSummaryState = nullptr;
    int FSumID = -1;
    QString fFormula;
    QString fFieldName;
    QString fDisplayName;
    int FID = kNoSummaryID;
    int FDimensionMapIndex = kNoSummaryID;
    std::array<TFunctionInfo, kFunctionCount> FFunctions;
    QString FDefaultFormat;
};

class TSummarySettings {
public:
    explicit TSummarySettings(ISummarySettingsOwner* owner = nullptr) : FOwner(owner) {}
    TSummarySettings(const TSummarySettings&) = delete;
    TSummarySettings& operator=(const TSummarySettings&) = delete;

    ISummarySettingsOwner* Owner() const { return FOwner; }
    void SetOwner(ISummarySettingsOwner* owner) { FOwner = owner; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TSummaryInfo& operator[](int i) const { return *FItems[static_cast<size_t>(i)]; }
    int IndexOf(const TSummaryInfo* item) const;
    bool SumCountChanged() const { return FSumCountChanged; }

    TSummaryInfo& Add();
    // A calculated entry; ECubeError kvSummaryAlreadyExistsError when the display name exists.
    TSummaryInfo& AddSummary(const QString& displayName, const QString& formula);
    // Only calculated entries are removed; the IDs are renumbered.
    void RemoveSummary(const QString& displayName);
    void RemoveSummary(TSummaryInfo* info);
    TSummaryInfo* FindDisplayName(const QString& name) const;
    TSummaryInfo* FindFieldName(const QString& name) const;
    TSummaryInfo* FindSumInfoID(int id) const;
    void Move(int from, int to);

    void BeginUpdate() { ++FUpdateCounter; }
    void EndUpdate();
    // Tells the owner (with SumCountChanged) and clears the flag.
    void Changed();
    bool Updating() const { return FUpdateCounter > 0; }

    // The editing dialogs work on a copy.
    void Assign(const TSummarySettings& source);
    // Writes an edited copy (this) back into Target.
    void SaveChanges(TSummarySettings& target) const;
    // Follows the summaries of the cube's dimension map.
    void SynchronizeWithMap(const TDimSums& map);

private:
    void renumber();

    ISummarySettingsOwner* FOwner;
    int FUpdateCounter = 0;
    bool FSumCountChanged = false;
    std::vector<std::unique_ptr<TSummaryInfo>> FItems;
};

} // namespace kv
