/*
 * Holds the list of a cube's summaries: their names, formulas, formats and visibility, and how a
 * cell value is read. Cell reads start at a summary entry: one backed by a field asks the list's
 * owner, while a calculated one runs a cached formula parser that reads other summaries back
 * through the same list. Edits mark cached formulas stale and reach the owner as one change
 * notice, held back while an update is open. The list can also be copied, edited and merged back,
 * matched against the dimension map, and stored as tagged stream records.
 */
#include "engine/summarysettings.h"

#include "engine/arraystream.h"
#include "engine/dimensionmap.h"
#include "engine/formulaparser.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"

#include <QLocale>

#include <algorithm>

namespace kv {

namespace {
const QString kPercentFormat = QStringLiteral("0.0\"%\"");
const QString kPlainFormat = QStringLiteral("0.00");

// The values of one cell as a formula reads them: every summary through its own entry, so a
// calculated summary named in a formula evaluates its formula for the same cell.
class TSumIndexValues : public TFormulaCellValues {
public:
    // Keeps references to both arguments and copies neither, so an instance must not outlive them.
    // ReadAggregate builds it as a temporary that lives just for one parser call.
    TSumIndexValues(const TSummarySettings& settings, const std::vector<int32_t>& sumIndex)
        : FSettings(settings), FSumIndex(sumIndex) {}

    bool GetAggregate(int sumInfoID, TFunction function, double& res) const override {
        res = 0;
        // The number is a position in the list, not an FID, which is why adding, removing or
        // moving entries has to invalidate the parsed formulas. A position outside the list gives
        // an empty value instead of an index error.
        if (sumInfoID < 0 || sumInfoID >= FSettings.Count())
            return false;
        return FSettings[sumInfoID].GetAggregate(FSumIndex, function, res);
    }

private:
    const TSummarySettings& FSettings;
    const std::vector<int32_t>& FSumIndex;
};
} // namespace

// ---- ISummarySettingsOwner ----

bool ISummarySettingsOwner::SummaryAggregate(const TSummaryInfo&, const std::vector<int32_t>&,
                                             TFunction, double& res) {
    // An owner that does not override this supplies no values, so every field-backed summary reads
    // as empty.
    res = 0;
    return false;
}

QString ISummarySettingsOwner::SummaryFunctionDisplayName(int function) const {
    return FunctionCaption(function);
}

// The settings as a formula's parser sees them.
class TSummarySettings::TSettingsFormulaSummaries : public TFormulaSummaries {
public:
    explicit TSettingsFormulaSummaries(const TSummarySettings& settings) : FSettings(settings) {}
    int SummaryCount() const override { return FSettings.Count(); }
    QString SummaryDisplayName(int sumInfoID) const override {
        return FSettings[sumInfoID].DisplayName();
    }
    bool SummaryCalculated(int sumInfoID) const override {
        return FSettings[sumInfoID].Calculated();
    }
    QString SummaryFormula(int sumInfoID) const override { return FSettings[sumInfoID].Formula(); }
    QString FunctionDisplayName(int function) const override {
        // The owner may rename functions, so its captions take part in formula parsing. Without an
        // owner the base class captions apply.
        return FSettings.Owner() ? FSettings.Owner()->SummaryFunctionDisplayName(function)
                                 : TFormulaSummaries::FunctionDisplayName(function);
    }

private:
    const TSummarySettings& FSettings;
};

// ---- TSubFunctionInfo / TFunctionInfo ----

void TSubFunctionInfo::SetVisible(bool value) {
    if (fVisible == value)
        return;
    fVisible = value;
    if (FOwner)
        FOwner->changed();
}

void TSubFunctionInfo::SetFormatString(const QString& value) {
    if (fFormatString == value)
        return;
    fFormatString = value;
    if (FOwner)
        FOwner->changed();
}

void TSubFunctionInfo::SetAlignment(TAlignment value) {
    if (FAlignment == value)
        return;
    FAlignment = value;
    if (FOwner)
        FOwner->changed();
}

// A function has no flag of its own: it counts as visible as soon as one of its sub-functions is.
bool TFunctionInfo::Visible() const {
    return std::any_of(FSubFunctions.begin(), FSubFunctions.end(),
                       [](const TSubFunctionInfo& s) { return s.fVisible; });
}

// Showing a hidden function turns on just its plain value. Hiding clears each sub-function through
// its setter, so outside an update every one that was visible sends its own notice: with two
// shown, the owner is told twice. Wrap the call in BeginUpdate and EndUpdate to get a single
// notice.
void TFunctionInfo::SetVisible(bool value) {
    if (Visible() == value)
        return;
    if (value) {
        FSubFunctions[sstValue].SetVisible(true);
    } else {
        for (TSubFunctionInfo& s : FSubFunctions)
            s.SetVisible(false);
    }
}

// ---- TSummaryInfo ----

TSummaryInfo::TSummaryInfo(TSummarySettings* settings) : FSettings(settings) {
    // Every sub-function points back at this entry to report its changes, so an entry must stay at
    // its address. The list holds entries by unique_ptr for that reason: reordering or growing it
    // moves the pointers, not the entries.
    for (TFunctionInfo& f : FFunctions)
        for (TSubFunctionInfo& s : f.FSubFunctions)
            s.FOwner = this;
}

TSummaryInfo::~TSummaryInfo() = default;

// While an update is open nothing is sent here; the closing EndUpdate sends the notice for all
// edits made meanwhile.
void TSummaryInfo::changed() {
    if (FSettings && !FSettings->Updating())
        FSettings->Changed();
}

void TSummaryInfo::SetDisplayName(const QString& name) {
    if (fDisplayName == name)
        return;
    fDisplayName = name;
    // Formulas refer to summaries by display name, so a rename can change what any formula in the
    // list means. This is done apart from changed(), which does nothing during an update, when
    // cells may still be read.
    if (FSettings)
        FSettings->InvalidateFormulas();
    changed();
}

void TSummaryInfo::SetFormula(const QString& formula) {
    // Comparing the trimmed text means that adding blanks around a formula is no change and costs
    // neither a reparse nor a notice.
    const QString trimmed = formula.trimmed();
    if (fFormula == trimmed)
        return;
    fFormula = trimmed;
    if (FSettings)
        FSettings->InvalidateFormulas();
    changed();
}

void TSummaryInfo::SetDimensionMapIndex(int index) {
    if (FDimensionMapIndex == index)
        return;
    FDimensionMapIndex = index;
    // Whether the entry is calculated decides how formulas naming it read it.
    if (FSettings)
        FSettings->InvalidateFormulas();
}

// Returns the parser for the current formula, building it on first use and again when the list's
// formula epoch or the decimal separator has changed. A null result is cached too, so a formula
// that cannot be parsed is not parsed anew for each cell.
const TFormulaParser* TSummaryInfo::formulaParser() const {
    if (!FSettings)
        return nullptr;
    // Numbers in a formula are read with the process locale's separator.
    const QString decimal = QLocale().decimalPoint();
    if (FParsedEpoch != FSettings->FormulaEpoch() || FParsedDecimal != decimal) {
        // The cache is marked fresh only once the new parser is in place: a parse that raises
        // (out of memory) leaves it stale, to be parsed again on the next read.
        FFormulaParser.reset();
        FFormulaParser = TFormulaParser::TryCreate(fFormula, FSettings->FormulaSummaries(),
                                                   FSettings->IndexOf(this));
        FParsedDecimal = decimal;
        FParsedEpoch = FSettings->FormulaEpoch();
    }
    return FFormulaParser.get();
}

bool TSummaryInfo::GetAggregate(const std::vector<int32_t>& sumIndex, TFunction function,
                                double& res) const noexcept {
    try {
        return ReadAggregate(sumIndex, function, res);
    } catch (...) {
        // A cell that cannot be computed is empty.
        res = 0;
        return false;
    }
}

// Reads one cell; res is 0 whenever the result is false. A field-backed summary gets its value
// from the owner, and the second reset covers an owner that wrote to res before failing. May
// raise; GetAggregate turns that into an empty cell.
bool TSummaryInfo::ReadAggregate(const std::vector<int32_t>& sumIndex, TFunction function,
                                 double& res) const {
    res = 0;
    if (!Calculated()) {
        ISummarySettingsOwner* owner = FSettings ? FSettings->Owner() : nullptr;
        if (!owner || !owner->SummaryAggregate(*this, sumIndex, function, res)) {
            res = 0;
            return false;
        }
        return true;
    }
    // A formula yields one value per cell, offered as the sum. Asking a calculated summary for
    // another function gives an empty cell, as does an empty formula.
    if (function != stSum || fFormula.isEmpty())
        return false;
    const TFormulaParser* parser = formulaParser();
    if (!parser)
        return false;
    return parser->GetAggregate(TSumIndexValues(*FSettings, sumIndex), res);
}

void TSummaryInfo::CheckFormula() const {
    if (!Calculated() || !FSettings)
        return;
    // The parser is built and dropped at once: the point is the exception its constructor raises
    // for a bad formula. The cached parser is left untouched.
    TFormulaParser(fFormula, FSettings->FormulaSummaries(), FSettings->IndexOf(this));
}

// Moves the formats that still equal the old default over to the new one and leaves those that
// differ. With a default of "0.00", a change to "0.0" rewrites every "0.00" sub-function, while a
// rank showing "0" keeps its format. The comparison needs the old default, so FDefaultFormat is
// replaced last.
void TSummaryInfo::SetDefaultFormat(const QString& format) {
    if (format != FDefaultFormat) {
        for (TFunctionInfo& f : FFunctions)
            for (TSubFunctionInfo& s : f.FSubFunctions)
                if (s.fFormatString == FDefaultFormat)
                    s.fFormatString = format;
    }
    FDefaultFormat = format;
}

TFunctionInfo& TSummaryInfo::GetFunctions(TFunction function) {
    // A calculated summary offers stSum alone, so other functions raise ECubeError. The exception
    // is made while the owner reports that it is loading, when stored settings of any function may
    // be put back.
    if (Calculated() && function != stSum &&
        !(FSettings && FSettings->Owner() && FSettings->Owner()->SummarySettingsLoading()))
        throw ECubeError(
            Format(GetMessageText(kvInvalidFunctionError), {FunctionCaption(function)}));
    return FFunctions[function];
}

bool TSummaryInfo::Visible() const {
    return std::any_of(FFunctions.begin(), FFunctions.end(),
                       [](const TFunctionInfo& f) { return f.Visible(); });
}

void TSummaryInfo::SetVisible(bool value) {
    if (Visible() == value)
        return;
    if (value) {
        FFunctions[stSum].FSubFunctions[sstValue].SetVisible(true);
    } else {
        for (TFunctionInfo& f : FFunctions)
            f.SetVisible(false);
    }
}

// Resets formats and visibility so that only the plain value of the sum is shown. The fields are
// written directly, not through the setters, so no notice goes out; callers send their own where
// one is due.
void TSummaryInfo::ApplyDefaults() {
    const QString plain = FDefaultFormat.isEmpty() ? kPlainFormat : FDefaultFormat;
    for (int i = 0; i < kFunctionCount; ++i) {
        for (int j = 0; j < kSubFunctionCount; ++j) {
            TSubFunctionInfo& s =
                FFunctions[static_cast<size_t>(i)].FSubFunctions[static_cast<size_t>(j)];
            if (i == stCount || j == sstRankByRow || j == sstRankByCol)
                s.fFormatString = QStringLiteral("0");
            else if (j == sstPercentByRow || j == sstPercentByCol)
                s.fFormatString = kPercentFormat;
            else
                s.fFormatString = plain;
            s.fVisible = i == stSum && j == sstValue;
        }
    }
}

bool TSummaryInfo::SameName(const QString& name) const {
    return name.compare(fDisplayName, Qt::CaseInsensitive) == 0 ||
           name.compare(fFieldName, Qt::CaseInsensitive) == 0;
}

void TSummaryInfo::MoveTo(int index) {
    if (!FSettings)
        return;
    FSettings->BeginUpdate();
    const int from = FSettings->IndexOf(this);
    // An index outside the list means the last place: with four entries, both -1 and 9 move this
    // one to index 3. Move sends no notice itself; the enclosing update does.
    FSettings->Move(from,
                    index < 0 || index >= FSettings->Count() ? FSettings->Count() - 1 : index);
    FSettings->EndUpdate();
}

// Fills in either the formula or the field name, never both, and leaves the other as it was in t,
// so t should be a fresh or reinitialised object.
void TSummaryInfo::BuildStreamedSumInfo(TStreamedSumInfo& t) const {
    t.FCalculated = Calculated();
    t.FDisplayName = fDisplayName;
    if (Calculated())
        t.FFormula = fFormula;
    else
        t.FFieldName = fFieldName;
    t.FDefaultFormat = FDefaultFormat;
    for (size_t i = 0; i < FFunctions.size(); ++i)
        for (size_t j = 0; j < kSubFunctionCount; ++j) {
            const TSubFunctionInfo& s = FFunctions[i].FSubFunctions[j];
            t.FFunctions[i][j] = TStreamedSubFunction{s.fVisible, s.fFormatString, s.FAlignment};
        }
}

void TSummaryInfo::RestoreStreamedSumInfo(const TStreamedSumInfo& t) {
    if (FSettings)
        FSettings->InvalidateFormulas();
    fDisplayName = t.FDisplayName;
    if (t.FCalculated) {
        // A calculated entry has no place in the dimension map, and its field name equals its
        // display name, just as AddSummary sets it up.
        FDimensionMapIndex = kNoSummaryID;
        fFormula = t.FFormula.trimmed();
        fFieldName = t.FDisplayName;
    } else {
        fFieldName = t.FFieldName;
    }
    FDefaultFormat = t.FDefaultFormat;
    for (size_t i = 0; i < FFunctions.size(); ++i)
        for (size_t j = 0; j < kSubFunctionCount; ++j) {
            TSubFunctionInfo& s = FFunctions[i].FSubFunctions[j];
            s.fVisible = t.FFunctions[i][j].Visible;
            s.fFormatString = t.FFunctions[i][j].FormatString;
            s.FAlignment = t.FFunctions[i][j].Alignment;
        }
}

// ---- TStreamedSumInfo ----

void TStreamedSumInfo::InitObject() {
    for (auto& f : FFunctions)
        for (auto& s : f)
            s = TStreamedSubFunction{};
    FCalculated = false;
    FFormula.clear();
    FFieldName.clear();
    FDisplayName.clear();
    FDefaultFormat.clear();
}

// Writes the grid of functions and sub-functions first, then the entry's own values between tags
// 4096 and 4351. Values that are false, empty or zero are left out to keep the record short, so a
// reader has to start from an object that already holds the defaults.
void TStreamedSumInfo::WriteStream(TKvStream& stream, TStreamOptions) const {
    WriteObjectArray(stream, kFunctionCount, [&](TKvStream& s, int32_t i) {
        WriteObjectArray(s, kSubFunctionCount, [&](TKvStream& t, int32_t j) {
            const TStreamedSubFunction& sub =
                FFunctions[static_cast<size_t>(i)][static_cast<size_t>(j)];
            WriteTag(t, 4352);
            if (sub.Visible)
                WriteBoolean(t, true, 4357);
            if (!sub.FormatString.isEmpty())
                WriteUTF8String(t, sub.FormatString, 4362);
            if (sub.Alignment != 0)
                WriteByte(t, sub.Alignment, 4367);
            WriteTag(t, 4607);
        });
    });
    WriteTag(stream, 4096);
    if (FCalculated)
        WriteBoolean(stream, true, 4101);
    if (!FFormula.isEmpty())
        WriteUTF8String(stream, FFormula, 4106);
    if (!FFieldName.isEmpty())
        WriteUTF8String(stream, FFieldName, 4111);
    if (!FDisplayName.isEmpty())
        WriteUTF8String(stream, FDisplayName, 4116);
    if (!FDefaultFormat.isEmpty())
        WriteUTF8String(stream, FDefaultFormat, 4121);
    WriteTag(stream, 4351);
}

// Mirrors WriteStream and must keep its order. Tags missing from the stream leave their fields
// alone, so call InitObject first when the object has been used before. Unknown tags are skipped
// by their value, which lets records with additional fields load.
void TStreamedSumInfo::ReadStream(TKvStream& stream, TStreamOptions) {
    ReadObjectArray(
        stream,
        [](int32_t n) {
            // The counts come from the stream and drive indexes into fixed-size arrays, so larger
            // ones are refused. Smaller counts are accepted, and the remaining elements keep what
            // they held.
            if (n > kFunctionCount)
                RaiseStreamFormatError();
        },
        [&](TKvStream& s, int32_t i) {
            ReadObjectArray(
                s,
                [](int32_t n) {
                    if (n > kSubFunctionCount)
                        RaiseStreamFormatError();
                },
                [&](TKvStream& t, int32_t j) {
                    TStreamedSubFunction& sub =
                        FFunctions[static_cast<size_t>(i)][static_cast<size_t>(j)];
                    ExpectTag(t, 4352);
                    for (;;) {
                        const uint16_t tag = ReadTag(t);
                        if (tag == 4607)
                            break;
                        if (tag == 4357) {
                            sub.Visible = ReadBoolean(t);
                        } else if (tag == 4362) {
                            sub.FormatString = ReadString(t);
                        } else if (tag == 4367) {
                            const uint8_t a = ReadByte(t);
                            // Checked before the cast, so that a damaged byte cannot become an
                            // alignment outside the enumeration.
                            if (a > taCenter)
                                RaiseStreamFormatError();
                            sub.Alignment = static_cast<TAlignment>(a);
                        } else {
                            SkipValue(t);
                        }
                        CheckEndOfStream(t);
                    }
                });
        });
    ExpectTag(stream, 4096);
    for (;;) {
        const uint16_t tag = ReadTag(stream);
        if (tag == 4351)
            return;
        switch (tag) {
        case 4101:
            FCalculated = ReadBoolean(stream);
            break;
        case 4106:
            FFormula = ReadString(stream);
            break;
        case 4111:
            FFieldName = ReadString(stream);
            break;
        case 4116:
            FDisplayName = ReadString(stream);
            break;
        case 4121:
            FDefaultFormat = ReadString(stream);
            break;
        default:
            SkipValue(stream);
        }
        CheckEndOfStream(stream);
    }
}

// ---- TSummarySettings ----

TSummarySettings::TSummarySettings(ISummarySettingsOwner* owner)
    : FOwner(owner), FFormulaSummaries(std::make_unique<TSettingsFormulaSummaries>(*this)) {}

TSummarySettings::~TSummarySettings() = default;

const TFormulaSummaries& TSummarySettings::FormulaSummaries() const {
    return *FFormulaSummaries;
}

void TSummarySettings::SetOwner(ISummarySettingsOwner* owner) {
    FOwner = owner;
    // Function captions used in formulas come from the owner, so formulas parsed under the
    // previous one may no longer read the same.
    InvalidateFormulas();
}

int TSummarySettings::IndexOf(const TSummaryInfo* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

TSummaryInfo& TSummarySettings::Add() {
    InvalidateFormulas();
    FItems.push_back(std::make_unique<TSummaryInfo>(this));
    return *FItems.back();
}

TSummaryInfo& TSummarySettings::AddSummary(const QString& displayName, const QString& formula) {
    // Tested before anything is added, so a duplicate name raises and leaves the list as it was.
    // The comparison ignores case: "Margin" blocks "margin".
    if (FindDisplayName(displayName))
        throw ECubeError(Format(GetMessageText(kvSummaryAlreadyExistsError), {displayName}));
    TSummaryInfo& s = Add();
    s.fFieldName = displayName;
    s.fDisplayName = displayName;
    s.fFormula = formula.trimmed();
    s.ApplyDefaults();
    s.FID = Count() - 1;
    FSumCountChanged = true;
    Changed();
    return s;
}

void TSummarySettings::RemoveSummary(const QString& displayName) {
    RemoveSummary(FindDisplayName(displayName));
}

void TSummarySettings::RemoveSummary(TSummaryInfo* info) {
    const int at = IndexOf(info);
    // The position is tested first because info is null when the name was not found; IndexOf then
    // gives -1 and the pointer is never followed. Field-backed summaries are not removed here:
    // they come and go with the map in SynchronizeWithMap. After the erase, info no longer points
    // to a live entry.
    if (at < 0 || !info->Calculated())
        return;
    FItems.erase(FItems.begin() + at);
    InvalidateFormulas();
    renumber();
    FSumCountChanged = true;
    Changed();
}

TSummaryInfo* TSummarySettings::FindDisplayName(const QString& name) const {
    for (const auto& s : FItems)
        if (s->fDisplayName.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

TSummaryInfo* TSummarySettings::FindFieldName(const QString& name) const {
    for (const auto& s : FItems)
        if (s->fFieldName.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

// Searches by FID, which may differ from the position: Move reorders entries without renumbering
// them.
TSummaryInfo* TSummarySettings::FindSumInfoID(int id) const {
    for (const auto& s : FItems)
        if (s->FID == id)
            return s.get();
    return nullptr;
}

void TSummarySettings::Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    InvalidateFormulas();
    auto item = std::move(FItems[static_cast<size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    // The target index is the entry's final position, counted after it was taken out. Moving index
    // 0 of A, B, C, D to 2 leaves B, C, D and then gives B, C, A, D. A target equal to the old
    // last index inserts at the end.
    FItems.insert(FItems.begin() + to, std::move(item));
}

void TSummarySettings::EndUpdate() {
    if (--FUpdateCounter <= 0)
        Changed();
}

void TSummarySettings::Changed() {
    InvalidateFormulas();
    // Zeroing the counter also absorbs an EndUpdate without a BeginUpdate, which would otherwise
    // leave it at -1.
    FUpdateCounter = 0;
    const bool countChanged = FSumCountChanged;
    // The flag is cleared before the owner is called, so a change made from within that call
    // starts with a flag of its own.
    FSumCountChanged = false;
    if (FOwner)
        FOwner->SummarySettingsChanged(countChanged);
}

void TSummarySettings::renumber() {
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->FID = static_cast<int>(i);
}

// Copies field by field, which leaves the sub-functions' back pointers and the list this entry
// belongs to in place. It sends no notice; Assign and SaveChanges send one when all entries are
// done.
void TSummaryInfo::assignFrom(const TSummaryInfo& s) {
    // The compiled formula is not part of the copy: its owner rebuilds it on demand.
    if (FSettings)
        FSettings->InvalidateFormulas();
    fFormula = s.fFormula;
    fFieldName = s.fFieldName;
    fDisplayName = s.fDisplayName;
    FDefaultFormat = s.FDefaultFormat;
    FSummaryState = s.FSummaryState;
    FSumID = s.FSumID;
    FID = s.FID;
    FDimensionMapIndex = s.FDimensionMapIndex;
    // From a calculated source just the function at index 0 is copied, and the others keep the
    // settings they had here.
    const size_t functions = s.Calculated() ? 1 : FFunctions.size();
    for (size_t i = 0; i < functions; ++i)
        for (size_t j = 0; j < kSubFunctionCount; ++j) {
            FFunctions[i].FSubFunctions[j].fVisible = s.FFunctions[i].FSubFunctions[j].fVisible;
            FFunctions[i].FSubFunctions[j].fFormatString =
                s.FFunctions[i].FSubFunctions[j].fFormatString;
        }
}

void TSummarySettings::Assign(const TSummarySettings& source) {
    BeginUpdate();
    // With equal counts the entries are reused, so pointers to them stay valid and just their
    // contents change. With different counts all of them are destroyed and created anew.
    if (Count() != source.Count()) {
        FItems.clear();
        for (int i = 0; i < source.Count(); ++i)
            Add();
    }
    for (int i = 0; i < source.Count(); ++i)
        (*this)[i].assignFrom(source[i]);
    EndUpdate();
}

// Merges an edited copy back into the target, pairing entries by FID. Say the target has FIDs 0,
// 1, 2 and the copy holds 2, 0 and a new entry: 2 and 0 are updated, the new one is added, 1 is
// erased, and the result is renumbered 0, 1, 2 in the copy's order. A pure reordering keeps the
// FIDs and reports no count change.
void TSummarySettings::SaveChanges(TSummarySettings& target) const {
    target.InvalidateFormulas();
    bool changed = false;
    std::vector<TSummaryInfo*> mapped;
    for (const auto& c : FItems) {
        // An entry without a number is new and is not looked up, since the search would match any
        // other unnumbered entry of the target.
        TSummaryInfo* t = c->FID == kNoSummaryID ? nullptr : target.FindSumInfoID(c->FID);
        if (t == nullptr) {
            changed = true;
            // An entry the target lost meanwhile survives only when it is the user's own.
            if (c->FID != kNoSummaryID && !c->Calculated())
                continue;
            t = &target.Add();
        }
        t->assignFrom(*c);
        if (c->FID != kNoSummaryID && t->FID != c->FID)
            t->FID = c->FID;
        mapped.push_back(t);
    }
    // Runs backwards so that erasing does not shift the positions still to be visited. Unnumbered
    // entries are kept; those just added from the copy are among them.
    for (int i = target.Count() - 1; i >= 0; --i) {
        TSummaryInfo* t = target.FItems[static_cast<size_t>(i)].get();
        if (t->FID != kNoSummaryID && std::find(mapped.begin(), mapped.end(), t) == mapped.end()) {
            target.FItems.erase(target.FItems.begin() + i);
            changed = true;
        }
    }
    // The target in the copy's order.
    std::vector<std::unique_ptr<TSummaryInfo>> ordered;
    // The raw pointers in mapped stay valid here, because only the owning unique_ptrs change
    // places. Whatever the copy did not name follows at the end.
    for (TSummaryInfo* t : mapped) {
        const int at = target.IndexOf(t);
        ordered.push_back(std::move(target.FItems[static_cast<size_t>(at)]));
        target.FItems.erase(target.FItems.begin() + at);
    }
    for (auto& rest : target.FItems)
        ordered.push_back(std::move(rest));
    target.FItems = std::move(ordered);
    if (changed)
        target.renumber();
    target.FSumCountChanged = changed;
    target.Changed();
}

// Brings the field-backed summaries in line with the map's summary entries and leaves calculated
// ones in the list. A match by field name, ignoring case, keeps its formats and visibility and
// takes over the map's display name; a field without a match gets a new entry with defaults. No
// notice is sent.
void TSummarySettings::SynchronizeWithMap(const TDimSums& map) {
    InvalidateFormulas();
    for (int i = 0; i < map.Count(); ++i) {
        const TDimSum& e = map[i];
        if (e.FDimSumType != dsSummary)
            continue;
        TSummaryInfo* s = nullptr;
        for (const auto& item : FItems)
            if (!item->Calculated() &&
                item->fFieldName.compare(e.FBaseFieldName, Qt::CaseInsensitive) == 0) {
                s = item.get();
                break;
            }
        if (s) {
            s->fDisplayName = e.FDisplayName;
            // An entry that is kept is detached from the summary state it was bound to before the
            // map changed.
            s->BindSummaryState(nullptr, -1);
        } else {
            s = &Add();
            s->fFieldName = e.FBaseFieldName;
            s->fDisplayName = e.FDisplayName;
            s->FDefaultFormat = e.FDefaultFormat;
            s->ApplyDefaults();
        }
        // Set for kept and new entries alike, because positions in the map may have shifted since
        // the last call.
        s->FDimensionMapIndex = i;
    }
    for (int i = Count() - 1; i >= 0; --i) {
        const TSummaryInfo& s = *FItems[static_cast<size_t>(i)];
        if (!s.Calculated() && map.FindSummary(s.fFieldName) < 0)
            FItems.erase(FItems.begin() + i);
    }
    // Additions and removals leave gaps or unset numbers, so each FID is made equal to its
    // position again.
    renumber();
}

} // namespace kv
