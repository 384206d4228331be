#pragma once
// Per-grid display settings of the summaries: for every summary, which of the 16 aggregate
// functions and 14 sub-functions are shown and with which format and alignment.
//
// Visibility is derived: a function is visible when one of its sub-functions is, a summary
// when one of its functions is. Every setter tells the collection (Changed) unless an update
// is open; EndUpdate tells it once at the end.
//
// Cell values. TSummaryInfo::GetAggregate is the one read of a summary's cell: a plain summary
// asks the owning grid (ISummarySettingsOwner::SummaryAggregate, the grid's GetAggregate with the
// summary's state); a calculated summary evaluates its formula, reading every summary it names
// through that summary's own GetAggregate for the same SumIndex, so a formula may build on
// another calculated summary. Formulas are addressed by position in the settings (SumInfoID).
//
// The parsed formula of a calculated entry is cached in the entry and rebuilt after any change
// of the collection (an entry added, removed, moved, renamed, its formula or kind changed, a copy
// assigned or synchronised with the map), after InvalidateFormulas, and when the process locale's
// decimal separator changes; the results are those of parsing the stored text on every read.
//
// A cell read never raises. A stored formula that no longer parses (a summary it names was
// renamed or removed) gives empty cells; its EParseError is reported only where a parser is built
// on purpose: the formula editor, the summaries dialog, TSummaryInfo::CheckFormula.

#include "foundation/enumerations.h"
#include "foundation/taggedstream.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TDimSums;
class TSummaryState; // the view layer's live state of a summary
class TSummarySettings;
class TSummaryInfo;
class TFormulaParser;
class TFormulaSummaries;

// The grid that owns a settings collection.
class ISummarySettingsOwner {
public:
    virtual ~ISummarySettingsOwner() = default;
    // SumCountChanged: the number or identity of the summaries changed.
    virtual void SummarySettingsChanged(bool sumCountChanged) = 0;
    // True while the grid is being loaded from a form file or designed.
    virtual bool SummarySettingsLoading() const { return false; }
    // The cell of the plain (not Calculated) entry Info under Function at SumIndex (one entry per
    // active dimension, -1 for a total): the grid's GetAggregate(Info.SummaryState(), SumIndex,
    // Function, Res). True and Res set when the cell has a value, else false and Res = 0.
    // Anything it raises counts as no value. By default no cell has a value.
    virtual bool SummaryAggregate(const TSummaryInfo& info, const std::vector<int32_t>& sumIndex,
                                  TFunction function, double& res);
    // Display name of aggregate function 0..15 as formulas name it ("A"."Function"): the grid's
    // function definition; by default the catalogue caption. When the grid renames a function
    // it calls TSummarySettings::InvalidateFormulas.
    virtual QString SummaryFunctionDisplayName(int function) const;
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
    ~TSummaryInfo();
    TSummaryInfo(const TSummaryInfo&) = delete;
    TSummaryInfo& operator=(const TSummaryInfo&) = delete;

    TSummarySettings* Settings() const { return FSettings; }
    bool Calculated() const { return FDimensionMapIndex == kNoSummaryID; }
    int ID() const { return FID; }
    void SetID(int id) { FID = id; }
    int DimensionMapIndex() const { return FDimensionMapIndex; }
    // kNoSummaryID makes the entry calculated.
    void SetDimensionMapIndex(int index);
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

    // The cell at SumIndex under Function: true and Res set when it has a value, else false and
    // Res = 0. Plain entries ask the settings' owner (no owner: no value). Calculated entries
    // have a value only under stSum: their formula's result (an empty formula, one that does
    // not parse, or a failed evaluation gives no value). Never raises: a read that raises
    // gives no value.
    bool GetAggregate(const std::vector<int32_t>& sumIndex, TFunction function,
                      double& res) const noexcept;
    // GetAggregate without the guard, for a reader that has its own (the grid's cell reads):
    // raises what the owner or the parse of the formula raises.
    bool ReadAggregate(const std::vector<int32_t>& sumIndex, TFunction function, double& res) const;
    // Parses the stored formula of a calculated entry against its settings; raises EParseError
    // (with the 1-based position in Formula) when it does not parse. Does nothing for a plain
    // entry or one without settings.
    void CheckFormula() const;

private:
    friend class TSummarySettings;
    friend class TSubFunctionInfo;
    void changed();
    void assignFrom(const TSummaryInfo& source);
    // The cached parser of the stored formula, rebuilt when stale; nullptr when it does not
    // parse.
    const TFormulaParser* formulaParser() const;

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
    // The cache of formulaParser: valid while FParsedEpoch equals the settings' epoch and the
    // locale's decimal separator is FParsedDecimal.
    mutable std::unique_ptr<TFormulaParser> FFormulaParser;
    mutable uint64_t FParsedEpoch = 0;
    mutable QString FParsedDecimal;
};

class TSummarySettings {
public:
    explicit TSummarySettings(ISummarySettingsOwner* owner = nullptr);
    ~TSummarySettings();
    TSummarySettings(const TSummarySettings&) = delete;
    TSummarySettings& operator=(const TSummarySettings&) = delete;

    ISummarySettingsOwner* Owner() const { return FOwner; }
    void SetOwner(ISummarySettingsOwner* owner);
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

    // The entries as formulas see them (SumInfoID = position), for building a TFormulaParser
    // (the formula editor, a new calculated summary). Valid as long as the settings.
    const TFormulaSummaries& FormulaSummaries() const;
    // Drops every cached parsed formula (something formulas depend on changed outside the
    // settings, such as the owner's function display names).
    void InvalidateFormulas() { ++FFormulaEpoch; }
    uint64_t FormulaEpoch() const { return FFormulaEpoch; }

private:
    class TSettingsFormulaSummaries;
    void renumber();

    ISummarySettingsOwner* FOwner;
    // Starts at 1 so that an entry's never-filled cache (epoch 0) is stale.
    uint64_t FFormulaEpoch = 1;
    std::unique_ptr<TSettingsFormulaSummaries> FFormulaSummaries;
    int FUpdateCounter = 0;
    bool FSumCountChanged = false;
    std::vector<std::unique_ptr<TSummaryInfo>> FItems;
};

} // namespace kv
