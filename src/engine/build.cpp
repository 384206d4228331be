// Building the cube from its source: dimension tables, lookup fields, the fact table and the
// range-based dimensions.

#include "engine/korvane.h"

#include "engine/aggregationtotals.h"
#include "engine/datefields.h"
#include "foundation/dataset.h"
#include "foundation/datasetparts.h"
#include "foundation/exceptions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/workerthreads.h"

#include <QHash>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace kv {

namespace {

// The key text of a field: a wide-string field without a text handler gives its value (a null
// the empty text), any other field its display text.
QString fieldText(const TField& field) {
    if (field.DataType() == ftWideString && !field.OnGetText)
        return field.AsString();
    return field.DisplayText();
}

// String keys to member indexes, compared case-sensitively or without regard to case.
class TStringKeyIndex {
public:
    explicit TStringKeyIndex(bool caseSensitive = false) : FCaseSensitive(caseSensitive) {}
    void Reset(bool caseSensitive) {
        FCaseSensitive = caseSensitive;
        FExact.clear();
        FFolded.clear();
    }
    int32_t Find(const QString& key) {
        const auto it = FExact.constFind(key);
        if (it != FExact.cend())
            return *it;
        if (FCaseSensitive)
            return -1;
        const auto f = FFolded.constFind(key.toCaseFolded());
        if (f == FFolded.cend())
            return -1;
        const int32_t index = *f;
        FExact.insert(key, index); // the next row with this spelling hits at once
        return index;
    }
    void Insert(const QString& key, int32_t index) {
        FExact.insert(key, index);
        if (!FCaseSensitive)
            FFolded.insert(key.toCaseFolded(), index);
    }

private:
    bool FCaseSensitive;
    QHash<QString, int32_t> FExact;
    QHash<QString, int32_t> FFolded;
};

// Integer keys to member indexes: a direct table over the window of keys seen so far (keys are
// mostly compact: codes, years, numbers), a hash for the ones far outside it.
class TIntegerKeyIndex {
public:
    static constexpr int64_t kMaxWindow = int64_t(1) << 20;

    int32_t Find(int32_t key) const {
        const int64_t offset = int64_t(key) - FBase;
        if (offset >= 0 && offset < static_cast<int64_t>(FDense.size()))
            return FDense[static_cast<size_t>(offset)];
        const auto it = FSparse.constFind(key);
        return it == FSparse.cend() ? -1 : *it;
    }
    void Insert(int32_t key, int32_t index) {
        if (FDense.empty()) {
            FBase = key;
            FDense.assign(1, -1);
        }
        int64_t offset = int64_t(key) - FBase;
        const int64_t size = static_cast<int64_t>(FDense.size());
        if (offset < 0 && size - offset <= kMaxWindow) {
            const int64_t grow = std::min(std::max(-offset, size), kMaxWindow - size);
            FDense.insert(FDense.begin(), static_cast<size_t>(grow), -1);
            FBase -= grow;
            offset += grow;
        } else if (offset >= size && offset < kMaxWindow) {
            FDense.resize(static_cast<size_t>(std::min(std::max(offset + 1, 2 * size), kMaxWindow)),
                          -1);
        }
        if (offset >= 0 && offset < static_cast<int64_t>(FDense.size()))
            FDense[static_cast<size_t>(offset)] = index;
        else
            FSparse.insert(key, index);
    }

private:
    int64_t FBase = 0;
    std::vector<int32_t> FDense;
    QHash<int32_t, int32_t> FSparse;
};

// Sources hand out the same shared text for repeated values; a key whose text data is one
// already seen is resolved without hashing it. Each slot holds its text, so the data it
// compares against cannot be freed and reused for another text meanwhile.
class TSharedTextCache {
public:
    int32_t Find(const QString& key) const {
        const TSlot& s = FSlots[slot(key)];
        return s.Member >= 0 && s.Key.constData() == key.constData() && s.Key.size() == key.size()
                   ? s.Member
                   : -1;
    }
    void Remember(const QString& key, int32_t member) {
        TSlot& s = FSlots[slot(key)];
        s.Key = key;
        s.Member = member;
    }

private:
    static constexpr size_t kSlots = 256;
    struct TSlot {
        QString Key;
        int32_t Member = -1;
    };
    static size_t slot(const QString& key) {
        return (reinterpret_cast<uintptr_t>(key.constData()) >> 4) & (kSlots - 1);
    }
    std::array<TSlot, kSlots> FSlots;
};

// Key bytes of a source that hands them out (TField::ValueBytes) to the members they resolved
// to: equal bytes are an equal key, so a row whose bytes were met before costs a hash of them
// instead of making the key text and looking it up. It is a cache in front of the key look-up
// (several spellings may map to one member): bytes are added only after the look-up resolved
// them, and it stops growing at a bound, beyond which rows take the look-up again.
class TByteKeyIndex {
public:
    // A dimension may not have more members than this anyway (the build fails beyond it).
    static constexpr size_t kMaxEntries = 262144;
    static constexpr uint32_t kMaxKeyBytes = 256;
    static constexpr size_t kMaxStoredBytes = size_t{32} << 20;

    int32_t Find(const TFieldBytes& key) const {
        if (FSlots.empty() || key.Size > kMaxKeyBytes)
            return -1;
        const uint64_t hash = hashOf(key.Data, key.Size);
        const auto check = static_cast<uint32_t>(hash);
        const size_t mask = FSlots.size() - 1;
        for (size_t i = static_cast<size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
            const TSlot& s = FSlots[i];
            if (s.Member < 0)
                return -1;
            if (s.Check == check && s.Size == key.Size && SameBytes(bytesOf(s), key.Data, key.Size))
                return s.Member;
        }
    }
    // Adds bytes that Find does not know.
    void Insert(const TFieldBytes& key, int32_t member) {
        if (key.Size > kMaxKeyBytes || FCount >= kMaxEntries ||
            FBytes.size() + key.Size > kMaxStoredBytes)
            return;
        // A quarter in use keeps probes short; a big index, which misses the caches anyway,
        // fills half so as not to double its memory.
        const size_t fill = FSlots.size() < kSmallSlots ? 4 : 2;
        if (fill * (FCount + 1) > FSlots.size())
            grow();
        const uint64_t hash = hashOf(key.Data, key.Size);
        const size_t mask = FSlots.size() - 1;
        size_t i = static_cast<size_t>(hash >> 32) & mask;
        while (FSlots[i].Member >= 0)
            i = (i + 1) & mask;
        TSlot& s = FSlots[i];
        s.Check = static_cast<uint32_t>(hash);
        s.Size = key.Size;
        s.Member = member;
        if (key.Size <= sizeof s.Head) {
            std::memcpy(s.Head, key.Data, key.Size);
        } else {
            s.Offset = static_cast<uint32_t>(FBytes.size());
            FBytes.insert(FBytes.end(), key.Data, key.Data + key.Size);
        }
        ++FCount;
    }

private:
    // A short key sits in its slot, so that a hit reads one cache line.
    struct alignas(32) TSlot {
        uint32_t Check = 0; // low half of the hash
        uint32_t Size = 0;
        int32_t Member = -1; // -1: free
        uint32_t Offset = 0; // in FBytes, for a key longer than Head
        char Head[16] = {};
    };
    const char* bytesOf(const TSlot& s) const {
        return s.Size <= sizeof s.Head ? s.Head : FBytes.data() + s.Offset;
    }
    // Every byte counts (keys of a column often differ in one digit anywhere); the last word is
    // read overlapping the one before it rather than assembled, which would stall its load.
    static uint64_t hashOf(const char* data, uint32_t size) {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
        uint64_t tail;
        if (size >= 8) {
            for (uint32_t i = 0; i + 8 < size; i += 8) {
                h = (h ^ LoadU64(data + i)) * 0xBF58476D1CE4E5B9ull;
                h ^= h >> 29;
            }
            tail = LoadU64(data + size - 8);
        } else if (size >= 4) {
            tail = LoadU32(data) | uint64_t{LoadU32(data + size - 4)} << 32;
        } else {
            tail = 0;
            for (uint32_t i = 0; i < size; ++i)
                tail = tail << 8 | static_cast<unsigned char>(data[i]);
        }
        h = (h ^ tail) * 0x94D049BB133111EBull;
        h ^= h >> 32;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 31);
    }
    void grow() {
        std::vector<TSlot> old(std::max<size_t>(64, 2 * FSlots.size()));
        old.swap(FSlots);
        const size_t mask = FSlots.size() - 1;
        for (const TSlot& s : old) {
            if (s.Member < 0)
                continue;
            const uint64_t hash = hashOf(bytesOf(s), s.Size);
            size_t i = static_cast<size_t>(hash >> 32) & mask;
            while (FSlots[i].Member >= 0)
                i = (i + 1) & mask;
            FSlots[i] = s;
        }
    }
    static constexpr size_t kSmallSlots = size_t{1} << 16;
    std::vector<TSlot> FSlots; // a power of two, at most a quarter or half in use
    std::vector<char> FBytes;
    size_t FCount = 0;
};

int compareKeys(const QString& a, const QString& b, bool caseSensitive) {
    return a.compare(b, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

QString lookupErrorText(const QString& dimension, const QString& key) {
    // The key is shown as text whatever its type (the catalogue's integer placeholder would
    // refuse a text key).
    QString pattern = GetMessageText(kvLookupHasntTheValueError);
    const int at = pattern.lastIndexOf(QLatin1String("%d"));
    if (at >= 0)
        pattern.replace(at, 2, QStringLiteral("%s"));
    return Format(pattern, {dimension, key});
}

// A composite key part: ';' separates the levels, so it is escaped inside a part.
QString escapeKeyPart(QString text) {
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('\\'))) {
        text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        text.replace(QLatin1String(";"), QLatin1String("\\;"));
    }
    return text;
}

[[noreturn]] void raiseNullMember(const TDimension& dim) {
    throw ECubeError(Format(GetMessageText(kvDimMemberIsNullError), {dim.FDisplayName}));
}

enum class TDimKind { Range, Table, Composite, StringKeys, IntegerKeys };

// Scratch of one dimension while the fact rows are read.
struct TDimReader {
    TDimension* Dim = nullptr;
    TDimKind Kind = TDimKind::StringKeys;
    TField* Field = nullptr;
    std::vector<TField*> ComponentFields;
    std::vector<const TLookupField*> ComponentNames;
    TStringKeyIndex StrIndex;
    TSharedTextCache SharedText;
    TByteKeyIndex ByteIndex;
    TIntegerKeyIndex IntIndex;
    int32_t TableMembers = 0;
    int32_t EmptyMember = -1;
    std::vector<QString> ExtraKeys;
    std::vector<int32_t> ExtraIntKeys;
    TStringKeyIndex ExtraStrIndex;
    QHash<int32_t, int32_t> ExtraIntIndex;
    std::vector<uint8_t> Used;
    std::vector<double> RangeValues; // per accepted fact
    std::vector<QString>* Captions = nullptr;
    // Text keys of a numeric or date field: its value to the member, so that the display text
    // (a locale rendering) is made once per distinct value rather than once per row.
    bool ByValue = false;
    TIntegerKeyIndex WholeValueIndex; // whole values (dates): a direct table
    QHash<quint64, int32_t> ValueIndex;
    int32_t Member = -1;
    double Value = 0;
};

} // namespace

// ---- Dimension tables ----

namespace {

// The fields of a dimension table that a read takes.
struct TTableFields {
    TField* Key = nullptr;
    TField* Parent = nullptr;    // null without a parent field
    TField* Available = nullptr; // null unless the availability comes from a field
    std::vector<TField*> Attributes;
    std::vector<int> AttributeSlots; // each attribute's slot in the sorted list
};

// One row of a dimension table, the member it becomes.
struct TTableRow {
    QString StrKey;
    int32_t IntKey = 0;
    std::vector<QString> Attrs;
    bool HasParent = false;
    QString StrParent;
    int32_t IntParent = 0;
    bool Available = false;
    int32_t Rank = 0;
};

// A table's keys to row or member indexes: texts under the dimension's case rule, or whole
// numbers.
class TTableKeyIndex {
public:
    TTableKeyIndex(bool strID, bool caseSensitive) : FStrID(strID), FStr(caseSensitive) {}
    int32_t Find(const QString& strKey, int32_t intKey) {
        return FStrID ? FStr.Find(strKey) : FInt.value(intKey, -1);
    }
    void Insert(const QString& strKey, int32_t intKey, int32_t index) {
        if (FStrID)
            FStr.Insert(strKey, index);
        else
            FInt.insert(intKey, index);
    }

private:
    bool FStrID;
    TStringKeyIndex FStr;
    QHash<int32_t, int32_t> FInt;
};

// 1. The key, parent, attribute and availability fields of an open, non-empty table; the
// dimension's attribute list set from the attribute names. A missing field raises.
TTableFields findTableFields(TDataSet& table, const TDimSum& entry, TDimension& dim) {
    const QString tableName = table.Name();
    TTableFields f;
    f.Key = table.FindField(entry.FID_Field);
    if (f.Key == nullptr)
        throw ECubeError(
            Format(GetMessageText(kvecWrongLookupField), {tableName, entry.FID_Field}));
    f.Parent = entry.FParentID_Field.isEmpty() ? nullptr : table.FindField(entry.FParentID_Field);

    const QStringList attrNames = SplitFieldList(entry.FAttributes);
    dim.FAttributeList.Clear();
    for (const QString& name : attrNames) {
        if (table.FindField(name) == nullptr)
            throw ECubeError(Format(GetMessageText(kvecWrongLookupField), {tableName, name}));
        dim.FAttributeList.Add(name);
    }
    // Duplicate names share one slot.
    for (const QString& name : attrNames) {
        f.AttributeSlots.push_back(dim.FAttributeList.IndexOf(name, false));
        f.Attributes.push_back(table.FindField(name));
    }
    if (dim.FAvailableMembers == byDBField) {
        f.Available = table.FindField(entry.FAvailableMembers_Field);
        if (f.Available == nullptr)
            throw ECubeError(Format(GetMessageText(kvecWrongDatasetField),
                                    {tableName, entry.FAvailableMembers_Field}));
    }
    return f;
}

// 2. The table's rows from its current one on, in table order after the empty member (which
// stands for a null key): a null key as the options say, a duplicate key ignored or refused.
std::vector<TTableRow> readTableRows(TDataSet& table, const TDimSum& entry, const TDimension& dim,
                                     const TTableFields& f, const TKorvaneOptions& options,
                                     TBuildProgress* progress) {
    std::vector<TTableRow> rows;
    TTableKeyIndex seen(dim.FStrID, dim.FCaseSensitiveKeys);
    const int attrCount = dim.FAttributeList.Count();

    TTableRow empty;
    empty.StrKey = kEmptyStringKey;
    empty.IntKey = kEmptyIntegerKey;
    empty.Attrs.assign(static_cast<size_t>(attrCount),
                       GetMessageText(kvEmptyDimensionMemberCaption));
    rows.push_back(empty);
    seen.Insert(kEmptyStringKey, kEmptyIntegerKey, 0);

    for (; !table.Eof(); table.Next()) {
        if (progress && progress->UpdateProgress() < 0)
            throw ECubeError(GetMessageText(kvUserCanceledError));
        TTableRow row;
        if (f.Key->IsNull()) {
            switch (options.DimMemberIsNull()) {
            case dnIgnoreDimMember:
                continue;
            case dnException:
                raiseNullMember(dim);
            default:
                break; // the empty text or 0
            }
        } else if (dim.FStrID) {
            row.StrKey = fieldText(*f.Key);
        } else {
            row.IntKey = f.Key->AsInteger();
        }
        if (seen.Find(row.StrKey, row.IntKey) >= 0) {
            if (options.DupDimensionTableID() == diIgnoreDimMember)
                continue;
            throw ECubeError(Format(GetMessageText(kvecDupDimensionKey),
                                    {dim.FDisplayName, entry.FID_Field,
                                     dim.FStrID ? row.StrKey : QString::number(row.IntKey)}));
        }
        const int32_t index = static_cast<int32_t>(rows.size());
        seen.Insert(row.StrKey, row.IntKey, index);
        row.Attrs.assign(static_cast<size_t>(attrCount), QString());
        for (size_t a = 0; a < f.Attributes.size(); ++a)
            row.Attrs[static_cast<size_t>(f.AttributeSlots[a])] = fieldText(*f.Attributes[a]);
        if (f.Parent && !f.Parent->IsNull()) {
            row.HasParent = true;
            if (dim.FStrID)
                row.StrParent = fieldText(*f.Parent);
            else
                row.IntParent = f.Parent->AsInteger();
        }
        if (f.Available)
            row.Available = !f.Available->IsNull() && f.Available->AsBoolean();
        row.Rank = index;
        rows.push_back(std::move(row));
    }
    return rows;
}

// 3. The rows as the dimension's members in ascending key order (the empty member at its
// sorted place): keys, ranks, attribute values and the members the table marks available.
void storeTableMembers(TDimension& dim, std::vector<TTableRow>& rows, bool markedAvailable) {
    const bool cs = dim.FCaseSensitiveKeys;
    std::stable_sort(rows.begin(), rows.end(), [&](const TTableRow& a, const TTableRow& b) {
        return dim.FStrID ? compareKeys(a.StrKey, b.StrKey, cs) < 0 : a.IntKey < b.IntKey;
    });
    const size_t n = rows.size();
    const int attrCount = dim.FAttributeList.Count();
    dim.FStringKeys.clear();
    dim.FItems.resize(n);
    dim.FDatabaseRanks.resize(n);
    dim.FParents.assign(n, -1);
    for (int a = 0; a < attrCount; ++a)
        dim.FAttributeList[a].Values.resize(n);
    for (size_t m = 0; m < n; ++m) {
        TTableRow& r = rows[m];
        if (dim.FStrID) {
            dim.FStringKeys.push_back(r.StrKey);
            dim.FItems[m] = static_cast<int32_t>(m);
        } else {
            dim.FItems[m] = r.IntKey;
        }
        dim.FDatabaseRanks[m] = r.Rank;
        for (int a = 0; a < attrCount; ++a)
            dim.FAttributeList[a].Values[m] = std::move(r.Attrs[static_cast<size_t>(a)]);
    }
    dim.FTableMemberCount = static_cast<int32_t>(n);
    dim.FTableUsedMembers.clear();
    if (markedAvailable) {
        for (size_t m = 0; m < n; ++m)
            if (rows[m].Available)
                dim.FTableUsedMembers.push_back(static_cast<int32_t>(m));
        dim.FHasUsedMembers = true;
        dim.FUsedMembers = dim.FTableUsedMembers;
    }
}

// 4. Each member's parent from its row's parent key (none when the key names no member), a
// member on a parent cycle made a root so that every walk up the tree ends, and the dimension
// a hierarchy.
void linkTableParents(TDimension& dim, const std::vector<TTableRow>& rows) {
    const size_t n = rows.size();
    TTableKeyIndex members(dim.FStrID, dim.FCaseSensitiveKeys);
    for (size_t m = 0; m < n; ++m)
        members.Insert(rows[m].StrKey, rows[m].IntKey, static_cast<int32_t>(m));
    for (size_t m = 0; m < n; ++m)
        if (rows[m].HasParent)
            dim.FParents[m] = members.Find(rows[m].StrParent, rows[m].IntParent);
    std::vector<uint8_t> state(n, 0);
    for (size_t start = 0; start < n; ++start) {
        std::vector<size_t> path;
        size_t m = start;
        while (state[m] == 0) {
            state[m] = 1;
            path.push_back(m);
            const int32_t p = dim.FParents[m];
            if (p < 0)
                break;
            if (state[static_cast<size_t>(p)] == 1) {
                dim.FParents[m] = -1;
                break;
            }
            m = static_cast<size_t>(p);
        }
        for (size_t v : path)
            state[v] = 2;
    }
    dim.FHier = true;
    dim.RebuildParentFlags();
}

} // namespace

void TCustomKorvane::readDimensionTables() {
    for (int id = 0; id < FDimensions->Count(); ++id) {
        TDimension& dim = (*FDimensions)[id];
        const TDimSum& entry = mapEntryOf(dim);
        TDataSet* table = entry.LookupDataSet();
        if (table == nullptr || dim.FRangeBased || dim.FComposite)
            continue;
        const QString tableName = table->Name();
        const bool wasOpen = table->Active();
        TBuildProgress* progress = FProgress && FOptions.ShowProgressBar() ? FProgress : nullptr;
        if (progress)
            progress->SetCaption(Format(GetMessageText(kvReadingLookupSource), {tableName}),
                                 GetMessageText(kvRowsReadFormatStr));
        // A table the build opened is closed again, whatever happens.
        struct TRestore {
            TDataSet* Table;
            bool WasOpen;
            ~TRestore() {
                if (!WasOpen && Table->Active()) {
                    try {
                        Table->Close();
                    } catch (const Exception&) {
                    }
                }
            }
        } restore{table, wasOpen};
        if (!wasOpen)
            table->Open();
        table->First();
        if (table->Eof())
            throw ECubeError(Format(GetMessageText(kvecEmptyLookupTable), {tableName}));
        const TTableFields fields = findTableFields(*table, entry, dim);
        std::vector<TTableRow> rows = readTableRows(*table, entry, dim, fields, FOptions, progress);
        storeTableMembers(dim, rows, fields.Available != nullptr);
        if (fields.Parent)
            linkTableParents(dim, rows);
        dim.FHasLookup = true;
        dim.UpdateCurrentCaptions();
    }
}

// ---- Lookup fields of composite components ----

void TCustomKorvane::createLookupFields() {
    FLookupFields.clear();
    for (int id = 0; id < FDimensions->Count(); ++id) {
        const TDimension& dim = (*FDimensions)[id];
        if (!dim.FComposite)
            continue;
        const TDimSum& entry = mapEntryOf(dim);
        for (const TDimCollectionItem& item : entry.FDimCollection) {
            const QString key = item.FieldName.toUpper();
            if (FLookupFields.count(key))
                continue;
            auto lookup = std::make_unique<TLookupField>();
            lookup->Init();
            std::vector<std::pair<QString, QString>> pairs;
            if (item.LookupDataSet && !item.ID_Field.isEmpty() && !item.Name_Field.isEmpty()) {
                TDataSet* table = item.LookupDataSet;
                const bool wasOpen = table->Active();
                if (!wasOpen)
                    table->Open();
                TField* idField = table->FindField(item.ID_Field);
                TField* nameField = table->FindField(item.Name_Field);
                if (idField == nullptr || nameField == nullptr) {
                    if (!wasOpen)
                        table->Close();
                    throw ECubeError(
                        Format(GetMessageText(kvecWrongLookupField),
                               {table->Name(), idField ? item.Name_Field : item.ID_Field}));
                }
                for (table->First(); !table->Eof(); table->Next())
                    pairs.emplace_back(fieldText(*idField), fieldText(*nameField));
                if (!wasOpen)
                    table->Close();
            } else {
                const int other = FDimensions->FindFieldName(item.FieldName);
                if (other < 0 || !(*FDimensions)[other].FHasLookup)
                    continue;
                const TDimension& source = (*FDimensions)[other];
                lookup->FDimension = &source;
                for (int32_t m = 0; m < source.MemberCount(); ++m)
                    pairs.emplace_back(source.KeyText(m), source.MemberCaption(m));
            }
            std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
                return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
            });
            for (auto& p : pairs) {
                if (!lookup->FKeys.empty() &&
                    lookup->FKeys.back().compare(p.first, Qt::CaseInsensitive) == 0)
                    continue; // duplicates ignored
                lookup->FKeys.push_back(std::move(p.first));
                lookup->FNames.push_back(std::move(p.second));
            }
            FLookupFields.emplace(key, std::move(lookup));
        }
    }
}

// ---- The fact table ----

namespace {

// What every row of one read is resolved under.
struct TRowPolicy {
    TDimMemberIsNull Null;
    TLookupHasntTheValue Lookup;
    QString NullCaption;
};

// The member of a string key without a table, created at the end when it is new.
int32_t newOrKnownStringMember(TDimReader& r, const QString& key) {
    int32_t member = r.StrIndex.Find(key);
    if (member < 0) {
        TDimension& dim = *r.Dim;
        member = static_cast<int32_t>(dim.FStringKeys.size());
        dim.FStringKeys.push_back(key);
        r.Captions->push_back(key);
        dim.FDatabaseRanks.push_back(member);
        r.StrIndex.Insert(key, member);
    }
    return member;
}

// As newOrKnownStringMember, first by the identity of the key's shared text.
int32_t textMember(TDimReader& r, const QString& key) {
    int32_t member = r.SharedText.Find(key);
    if (member < 0) {
        member = newOrKnownStringMember(r, key);
        r.SharedText.Remember(key, member);
    }
    return member;
}

// The member of a numeric or date key that is not null, by its value.
int32_t valueMember(TDimReader& r) {
    const double value = r.Field->AsFloat();
    // -0 keeps its own bits: its display text may differ from that of 0.
    const bool whole = value >= -2147483647.0 && value <= 2147483647.0 &&
                       value == static_cast<double>(static_cast<int32_t>(value)) &&
                       !(value == 0 && std::signbit(value));
    quint64 bits = 0;
    int32_t member = -1;
    if (whole) {
        member = r.WholeValueIndex.Find(static_cast<int32_t>(value));
    } else {
        std::memcpy(&bits, &value, 8);
        member = r.ValueIndex.value(bits, -1);
    }
    if (member >= 0)
        return member;
    member = newOrKnownStringMember(r, fieldText(*r.Field));
    if (whole)
        r.WholeValueIndex.Insert(static_cast<int32_t>(value), member);
    else
        r.ValueIndex.insert(bits, member);
    return member;
}

// 1. The scratch of a range-based dimension: its per-fact arrays start empty.
void prepareRangeReader(TDimReader& r, const QString& defaultAttribute) {
    TDimension& dim = *r.Dim;
    r.Kind = TDimKind::Range;
    dim.FDoubleArray.clear();
    dim.FFTIndexes.clear();
    dim.FInvertFTIndexes.clear();
    if (dim.FDefaultAttribute.isEmpty())
        dim.FDefaultAttribute = defaultAttribute;
    dim.FHasUsedMembers = false;
    dim.FUsedMembers.clear();
}

// 1. The scratch of a dimension with its own table: the members there are (the table's, and
// when keeping data those the last read added) indexed by key, the used members started.
void prepareTableReader(TDimReader& r, bool keepExistentData) {
    TDimension& dim = *r.Dim;
    r.Kind = TDimKind::Table;
    dim.FEmptyMemberUsed = false;
    // Not keeping data drops the extra members of the previous read; the table's own members
    // stay (the table is read by a build only).
    if (!keepExistentData && dim.FTableMemberCount >= 0 &&
        dim.MemberCount() > dim.FTableMemberCount) {
        const size_t keep = static_cast<size_t>(dim.FTableMemberCount);
        if (dim.FStrID)
            dim.FStringKeys.resize(keep);
        dim.FItems.resize(keep);
        dim.FParents.resize(std::min(dim.FParents.size(), keep));
        dim.FDatabaseRanks.resize(std::min(dim.FDatabaseRanks.size(), keep));
        dim.FIsParentFlags.resize(std::min(dim.FIsParentFlags.size(), keep));
        for (int a = 0; a < dim.FAttributeList.Count(); ++a) {
            std::vector<QString>& values = dim.FAttributeList[a].Values;
            values.resize(std::min(values.size(), keep));
        }
    }
    if (dim.FAvailableMembers == byDBField && !keepExistentData && dim.FTableMemberCount >= 0) {
        dim.FHasUsedMembers = true;
        dim.FUsedMembers = dim.FTableUsedMembers;
    }
    r.StrIndex.Reset(dim.FCaseSensitiveKeys);
    r.ExtraStrIndex.Reset(dim.FCaseSensitiveKeys);
    r.TableMembers = dim.MemberCount();
    for (int32_t m = 0; m < r.TableMembers; ++m) {
        if (dim.FStrID)
            r.StrIndex.Insert(dim.FStringKeys[static_cast<size_t>(m)], m);
        else
            r.IntIndex.Insert(dim.FItems[static_cast<size_t>(m)], m);
    }
    r.EmptyMember =
        dim.FStrID ? r.StrIndex.Find(kEmptyStringKey) : r.IntIndex.Find(kEmptyIntegerKey);
    r.Used.assign(static_cast<size_t>(r.TableMembers), 0);
    if (dim.FAvailableMembers == byDimension) {
        dim.FHasUsedMembers = false;
        dim.FUsedMembers.clear();
    } else if (dim.FAvailableMembers == byFactTable) {
        dim.FHasUsedMembers = true;
        dim.FUsedMembers.clear();
    }
}

// 1. The scratch of a dimension of keys without a table (texts, whole numbers or a composite
// of fields): its members so far (none unless keeping data) indexed by key, the caption slot
// of the text kinds, and a composite's component fields and their names.
void prepareKeyReader(TDimReader& r, bool keepExistentData, const QString& defaultAttribute,
                      const TDataSet& source,
                      const std::map<QString, std::unique_ptr<TLookupField>>& lookupFields) {
    TDimension& dim = *r.Dim;
    r.Kind = dim.FComposite ? TDimKind::Composite
                            : (dim.FStrID ? TDimKind::StringKeys : TDimKind::IntegerKeys);
    if (!keepExistentData) {
        dim.FStringKeys.clear();
        dim.FItems.clear();
        dim.FParents.clear();
        dim.FDatabaseRanks.clear();
        dim.FAttributeList.Clear();
        dim.FIsParentFlags.clear();
    }
    if (r.Kind != TDimKind::IntegerKeys) {
        if (dim.FDefaultAttribute.isEmpty())
            dim.FDefaultAttribute = defaultAttribute;
        const int slot = dim.FAttributeList.Add(dim.FDefaultAttribute);
        dim.FAttributeList[slot].Values.resize(dim.FStringKeys.size());
        r.Captions = &dim.FAttributeList[slot].Values;
        r.StrIndex.Reset(dim.FCaseSensitiveKeys);
        for (size_t m = 0; m < dim.FStringKeys.size(); ++m)
            r.StrIndex.Insert(dim.FStringKeys[m], static_cast<int32_t>(m));
        if (r.Kind == TDimKind::StringKeys && r.Field && !r.Field->OnGetText) {
            const TFieldStorage storage = FieldStorage(r.Field->DataType());
            r.ByValue = storage == TFieldStorage::Float || storage == TFieldStorage::DateTime;
        }
    } else {
        for (size_t m = 0; m < dim.FItems.size(); ++m)
            r.IntIndex.Insert(dim.FItems[m], static_cast<int32_t>(m));
    }
    if (r.Kind == TDimKind::Composite) {
        const QStringList names = SplitFieldList(dim.FComposedFields);
        for (const QString& name : names) {
            r.ComponentFields.push_back(source.FieldByName(name));
            const auto it = lookupFields.find(name.toUpper());
            r.ComponentNames.push_back(it == lookupFields.end() ? nullptr : it->second.get());
        }
        if (dim.FParents.size() != dim.FStringKeys.size())
            dim.FParents.assign(dim.FStringKeys.size(), -1);
    }
}

// 2. The editable copies of the source columns (the variable fields, then every data field of
// the dimensions and summaries), and for each its source field (null when the source lacks it).
std::unique_ptr<TEditableFields> makeEditableFields(const QString& varFields,
                                                    const QByteArray& varFieldTypes,
                                                    const TDimensions& dims, const TSummaries& sums,
                                                    const TDataSet& source,
                                                    std::vector<TField*>& sources) {
    auto fields = std::make_unique<TEditableFields>();
    const QStringList vars = SplitFieldList(varFields);
    for (int i = 0; i < vars.size(); ++i)
        fields->AddField(vars[i],
                         i < varFieldTypes.size()
                             ? static_cast<TFieldType>(static_cast<uint8_t>(varFieldTypes[i]))
                             : ftUnknown,
                         vars[i]);
    for (int id = 0; id < dims.Count(); ++id) {
        const TDimension& dim = dims[id];
        if (dim.FComposite) {
            for (const TDimComponent& c : dim.FDimComponents)
                if (c.FRecord.FieldKind == fkData)
                    fields->AddField(c.FRecord.FieldName, c.FRecord.FieldType, c.FRecord.FieldName);
        } else if (dim.FFieldKind == fkData) {
            fields->AddField(dim.FFieldName, dim.FFieldType, dim.FDisplayName);
        }
    }
    for (int s = 0; s < sums.Count(); ++s) {
        const TSummary& sum = sums[s];
        if (sum.FFieldKind == fkData)
            fields->AddField(sum.FFieldName, sum.FFieldType, sum.FDisplayName);
    }
    sources.clear();
    for (int c = 0; c < fields->FieldCount(); ++c)
        sources.push_back(source.FindField(fields->Column(c).FieldName));
    return fields;
}

// 3. The member of the row's key in a dimension with a table: a known key, the empty member
// for a null, or a new extra member; false when the row is refused (an unknown key to ignore,
// a parent member, which RejectedParentRows counts). Keys holds the key indexes and the extra
// members it resolves against and sets its Member: the whole reader's own when the rows are
// read in one, a part's when they are read in parts (Bytes and EmptyUsed are its too); the
// table's integer keys and its dimension are the reader's R in both cases.
template <class TKeys>
bool resolveTableMember(TKeys& keys, TField& field, TByteKeyIndex& byteIndex, bool& emptyUsed,
                        const TDimReader& r, const TRowPolicy& policy,
                        int64_t& rejectedParentRows) {
    const TDimension& dim = *r.Dim;
    QString keyText;
    int32_t intKey = 0;
    int32_t member = -1;
    bool unresolvedNull = false;
    TFieldBytes bytes;
    // Bytes mean a value that is not null; a string key's bytes may be known.
    const bool haveBytes = dim.FStrID && field.ValueBytes(bytes);
    if (haveBytes)
        member = byteIndex.Find(bytes);
    if (member < 0 && !haveBytes && field.IsNull()) {
        switch (policy.Null) {
        case dnTreatAsZero:
            member = dim.FStrID ? keys.StrIndex.Find(QString()) : r.IntIndex.Find(0);
            break;
        case dnCreateEmptyMember:
            member = r.EmptyMember;
            emptyUsed = true;
            break;
        case dnException:
            raiseNullMember(dim);
        case dnIgnoreDimMember:
            break;
        }
        unresolvedNull = true;
    } else if (member < 0 && dim.FStrID) {
        keyText = fieldText(field);
        member = keys.StrIndex.Find(keyText);
        // Only the table's own keys: a missing one still needs its text below.
        if (member >= 0 && haveBytes)
            byteIndex.Insert(bytes, member);
    } else if (member < 0) {
        intKey = field.AsInteger();
        member = r.IntIndex.Find(intKey);
    }
    bool accept = true;
    if (member < 0) {
        if (unresolvedNull && !dim.FStrID)
            intKey = 0; // a null key has no text of its own: it is shown as 0
        switch (policy.Lookup) {
        case lvIgnoreSumValue:
            accept = false;
            break;
        case lvException:
            throw ECubeError(
                lookupErrorText(dim.FDisplayName, dim.FStrID ? keyText : QString::number(intKey)));
        case lvAddFactTableID: {
            int32_t extra = dim.FStrID ? keys.ExtraStrIndex.Find(keyText)
                                       : keys.ExtraIntIndex.value(intKey, -1);
            if (extra < 0) {
                extra = static_cast<int32_t>(dim.FStrID ? keys.ExtraKeys.size()
                                                        : keys.ExtraIntKeys.size());
                if (dim.FStrID) {
                    keys.ExtraKeys.push_back(keyText);
                    keys.ExtraStrIndex.Insert(keyText, extra);
                } else {
                    keys.ExtraIntKeys.push_back(intKey);
                    keys.ExtraIntIndex.insert(intKey, extra);
                }
            }
            member = r.TableMembers + extra;
            break;
        }
        }
    } else if (dim.IsParent(member)) {
        accept = false;
        ++rejectedParentRows;
    }
    keys.Member = member;
    return accept;
}

bool readTableMember(TDimReader& r, const TRowPolicy& policy, int64_t& rejectedParentRows) {
    return resolveTableMember(r, *r.Field, r.ByteIndex, r.Dim->FEmptyMemberUsed, r, policy,
                              rejectedParentRows);
}

// 3. The member of the row's composite key, each level's member (escaped path, caption from
// the component's names) created when new.
void readCompositeMember(TDimReader& r) {
    TDimension& dim = *r.Dim;
    QString path;
    int32_t parent = -1;
    for (size_t level = 0; level < r.ComponentFields.size(); ++level) {
        const QString text = fieldText(*r.ComponentFields[level]);
        if (level > 0)
            path += QLatin1Char(';');
        path += escapeKeyPart(text);
        int32_t member = r.StrIndex.Find(path);
        if (member < 0) {
            member = static_cast<int32_t>(dim.FStringKeys.size());
            dim.FStringKeys.push_back(path);
            QString caption;
            if (r.ComponentNames[level])
                caption = r.ComponentNames[level]->GetName(text);
            r.Captions->push_back(caption.isEmpty() ? text : caption);
            dim.FParents.push_back(parent);
            dim.FDatabaseRanks.push_back(member);
            r.StrIndex.Insert(path, member);
        }
        parent = member;
    }
    r.Member = parent;
}

// 3. The member of the row's text key, created when new (a null as the empty caption); false
// when a null key refuses the row.
bool readTextMember(TDimReader& r, const TRowPolicy& policy) {
    // Bytes mean a value that is not null: the null test is needed only without.
    TFieldBytes bytes;
    const bool haveBytes = r.Field->ValueBytes(bytes);
    if (haveBytes) {
        if ((r.Member = r.ByteIndex.Find(bytes)) >= 0)
            return true;
    } else if (r.Field->IsNull()) {
        if (policy.Null == dnException)
            raiseNullMember(*r.Dim);
        if (policy.Null == dnIgnoreDimMember)
            return false;
        r.Member = textMember(r, policy.NullCaption);
        return true;
    }
    r.Member = r.ByValue ? valueMember(r) : textMember(r, fieldText(*r.Field));
    if (haveBytes)
        r.ByteIndex.Insert(bytes, r.Member);
    return true;
}

// 3. The member of the row's whole-number key, created when new (a null as 0); false when a
// null key refuses the row.
bool readIntegerMember(TDimReader& r, const TRowPolicy& policy) {
    TDimension& dim = *r.Dim;
    int32_t key = 0;
    if (r.Field->IsNull()) {
        if (policy.Null == dnException)
            raiseNullMember(dim);
        if (policy.Null == dnIgnoreDimMember)
            return false;
    } else {
        key = r.Field->AsInteger();
    }
    int32_t member = r.IntIndex.Find(key);
    if (member < 0) {
        member = static_cast<int32_t>(dim.FItems.size());
        dim.FItems.push_back(key);
        dim.FDatabaseRanks.push_back(member);
        r.IntIndex.Insert(key, member);
    }
    r.Member = member;
    return true;
}

// 3. Every dimension's member of the current row, in dimension order; false as soon as one
// refuses the row (the later ones are not read).
bool readRowMembers(std::vector<TDimReader>& readers, const TRowPolicy& policy,
                    int64_t& rejectedParentRows) {
    for (TDimReader& r : readers) {
        switch (r.Kind) {
        case TDimKind::Range:
            r.Value = r.Field->AsFloat();
            break;
        case TDimKind::Table:
            if (!readTableMember(r, policy, rejectedParentRows))
                return false;
            break;
        case TDimKind::Composite:
            readCompositeMember(r);
            break;
        case TDimKind::StringKeys:
            if (!readTextMember(r, policy))
                return false;
            break;
        case TDimKind::IntegerKeys:
            if (!readIntegerMember(r, policy))
                return false;
            break;
        }
    }
    return true;
}

// 4. The accepted row as a new fact: its members, its summary values (a null left 0), a range
// dimension's value kept for the finish, the table members marked used, the editable copies.
void appendFact(TFactTable& facts, std::vector<TDimReader>& readers,
                const std::vector<TField*>& sumFields, TEditableFields* editable,
                const std::vector<TField*>& editableSources, bool nullsMissing,
                std::vector<int64_t>& emptyValues) {
    const int64_t fact = facts.NewRecord();
    uint8_t* record = facts.RecordPtr(fact);
    const int dimCount = static_cast<int>(readers.size());
    for (int id = 0; id < dimCount; ++id) {
        TDimReader& r = readers[static_cast<size_t>(id)];
        if (r.Kind == TDimKind::Range) {
            r.RangeValues.push_back(r.Value);
            continue;
        }
        std::memcpy(record + 4 * id, &r.Member, 4);
        if (r.Kind == TDimKind::Table) {
            if (r.Member >= static_cast<int32_t>(r.Used.size()))
                r.Used.resize(static_cast<size_t>(r.Member) + 1, 0);
            r.Used[static_cast<size_t>(r.Member)] = 1;
        }
    }
    uint8_t* values = record + 4 * dimCount;
    for (size_t s = 0; s < sumFields.size(); ++s) {
        TField* f = sumFields[s];
        if (!f->IsNull()) {
            const double v = f->AsFloat();
            std::memcpy(values + 8 * s, &v, 8);
        } else {
            // The record starts zeroed: an empty value is 0 unless it is kept missing.
            ++emptyValues[s];
            if (nullsMissing)
                std::memcpy(values + 8 * s, &kNullMarkerBits, 8);
        }
    }
    if (editable) {
        editable->Append();
        const int64_t row = editable->RecordCount() - 1;
        for (size_t c = 0; c < editableSources.size(); ++c)
            if (editableSources[c] && !editableSources[c]->IsNull())
                editable->SetValue(row, static_cast<int>(c), editableSources[c]->Value());
    }
}

// Merges From[A, AEnd) and From[B, BEnd), pieces of two sorted runs of fact indexes (the first
// run's facts all earlier than the second's, its start at ALo), into To from Out on: ascending
// values, later facts first among equals. A fact of the second run is placed after exactly the
// facts of the first run whose value is smaller (equal ones follow it), so their number is
// added to its Smaller count. The pieces are cut where the whole merge would place them, so
// the facts of the first run before A all come first.
void mergeRangeRuns(const std::vector<double>& v, const int32_t* from, int32_t* to, size_t a,
                    size_t aEnd, size_t b, size_t bEnd, size_t out, size_t aLo,
                    std::vector<int32_t>& smaller) {
    while (a < aEnd && b < bEnd) {
        const int32_t x = from[a];
        const int32_t y = from[b];
        if (v[static_cast<size_t>(x)] < v[static_cast<size_t>(y)]) {
            to[out++] = x;
            ++a;
        } else {
            smaller[static_cast<size_t>(y)] += static_cast<int32_t>(a - aLo);
            to[out++] = y;
            ++b;
        }
    }
    while (a < aEnd)
        to[out++] = from[a++];
    const auto before = static_cast<int32_t>(a - aLo);
    while (b < bEnd) {
        smaller[static_cast<size_t>(from[b])] += before;
        to[out++] = from[b++];
    }
}

// How many facts of the run From[Lo, Mid) the merge of it with From[Mid, Hi) places among its
// first K: a fact of the first run is among them when it and the facts of the second run not
// above its value (which go before it) are fewer than K.
size_t firstRunShare(const std::vector<double>& v, const int32_t* from, size_t lo, size_t mid,
                     size_t hi, size_t k) {
    const size_t na = mid - lo;
    const size_t nb = hi - mid;
    size_t low = k > nb ? k - nb : 0;
    size_t high = std::min(k, na);
    while (low < high) {
        const size_t i = low + (high - low) / 2;
        const double value = v[static_cast<size_t>(from[lo + i])];
        const size_t notAbove = static_cast<size_t>(
            std::upper_bound(from + mid, from + hi, value,
                             [&](double x, int32_t f) { return x < v[static_cast<size_t>(f)]; }) -
            (from + mid));
        if (i + notAbove < k)
            low = i + 1;
        else
            high = i;
    }
    return low;
}

// The facts in ascending order of their values, later facts first among equals, and for each
// fact the number of earlier facts with a smaller value: a merge sort of runs of consecutive
// facts, the runs of a part of the facts sorted at once, each merge of two runs cut in pieces
// merged at once.
void sortRangeFacts(const std::vector<double>& v, std::vector<int32_t>& order,
                    std::vector<int32_t>& smaller) {
    const size_t n = v.size();
    order.resize(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = static_cast<int32_t>(i);
    smaller.assign(n, 0);
    if (n < 2)
        return;
    std::vector<int32_t> other(n);
    constexpr size_t kPiece = 4096;
    const auto most = static_cast<size_t>(2 * WorkerThreadCount());
    // The parts: whole runs of consecutive facts, sorted each on its own first.
    const size_t parts = std::clamp<size_t>(n / kPiece, 1, most);
    std::vector<size_t> bounds(parts + 1);
    for (size_t p = 0; p <= parts; ++p)
        bounds[p] = n * p / parts;
    ParallelFor(static_cast<int64_t>(parts), [&](int64_t part) {
        const size_t lo = bounds[static_cast<size_t>(part)];
        const size_t hi = bounds[static_cast<size_t>(part) + 1];
        int32_t* from = order.data();
        int32_t* to = other.data();
        for (size_t width = 1; width < hi - lo; width *= 2) {
            for (size_t start = lo; start < hi; start += 2 * width) {
                const size_t mid = std::min(start + width, hi);
                const size_t end = std::min(start + 2 * width, hi);
                mergeRangeRuns(v, from, to, start, mid, mid, end, start, start, smaller);
            }
            std::swap(from, to);
        }
        if (from != order.data())
            std::copy(from + lo, from + hi, order.data() + lo);
    });
    // Then neighbouring parts merged, pairs at once and each pair in pieces, until one is left.
    struct TPiece {
        size_t A, AEnd, B, BEnd, Out, ALo;
    };
    int32_t* from = order.data();
    int32_t* to = other.data();
    while (bounds.size() > 2) {
        const size_t runs = bounds.size() - 1;
        std::vector<TPiece> pieces;
        for (size_t r = 0; r < runs; r += 2) {
            const size_t lo = bounds[r];
            if (r + 1 == runs) {
                pieces.push_back({lo, bounds[r + 1], bounds[r + 1], bounds[r + 1], lo, lo});
                continue;
            }
            const size_t mid = bounds[r + 1];
            const size_t hi = bounds[r + 2];
            const size_t count = std::clamp<size_t>((hi - lo) / kPiece, 1, most);
            size_t a = lo, b = mid, out = lo;
            for (size_t p = 1; p <= count; ++p) {
                const size_t k = (hi - lo) * p / count;
                const size_t share = p == count ? mid - lo : firstRunShare(v, from, lo, mid, hi, k);
                pieces.push_back({a, lo + share, b, mid + (k - share), out, lo});
                a = lo + share;
                b = mid + (k - share);
                out = lo + k;
            }
        }
        ParallelFor(static_cast<int64_t>(pieces.size()), [&](int64_t i) {
            const TPiece& p = pieces[static_cast<size_t>(i)];
            mergeRangeRuns(v, from, to, p.A, p.AEnd, p.B, p.BEnd, p.Out, p.ALo, smaller);
        });
        std::vector<size_t> merged;
        for (size_t r = 0; r < runs; r += 2)
            merged.push_back(bounds[r]);
        merged.push_back(n);
        bounds.swap(merged);
        std::swap(from, to);
    }
    if (from != order.data())
        order.swap(other);
}

// 5. A range-based dimension's sorted value array as inserting each fact's value before the
// first equal one would leave it, with the facts in that order and each fact's position: the
// position of a fact's insertion is the number of earlier facts with a smaller value.
void finishRangeReader(TDimReader& r) {
    TDimension& dim = *r.Dim;
    const size_t n = r.RangeValues.size();
    std::vector<int32_t> order;
    sortRangeFacts(r.RangeValues, order, dim.FInvertFTIndexes);
    dim.FDoubleArray.resize(n);
    ParallelFor(static_cast<int64_t>((n + 65535) / 65536), [&](int64_t part) {
        const size_t hi = std::min(n, static_cast<size_t>(part + 1) * 65536);
        for (size_t p = static_cast<size_t>(part) * 65536; p < hi; ++p)
            dim.FDoubleArray[p] = r.RangeValues[static_cast<size_t>(order[p])];
    });
    r.RangeValues = {};
    dim.FFTIndexes = std::move(order);
}

// 5. A table dimension's extra members appended after the table's, and its used members as
// its availability rule says.
void finishTableReader(TDimReader& r) {
    TDimension& dim = *r.Dim;
    const size_t extraCount = dim.FStrID ? r.ExtraKeys.size() : r.ExtraIntKeys.size();
    for (size_t e = 0; e < extraCount; ++e) {
        const QString text = dim.FStrID ? r.ExtraKeys[e] : QString::number(r.ExtraIntKeys[e]);
        if (dim.FStrID) {
            dim.FStringKeys.push_back(r.ExtraKeys[e]);
            dim.FItems.push_back(static_cast<int32_t>(dim.FItems.size()));
        } else {
            dim.FItems.push_back(r.ExtraIntKeys[e]);
        }
        for (int a = 0; a < dim.FAttributeList.Count(); ++a)
            dim.FAttributeList[a].Values.push_back(a == dim.FCurrentCaption ? text : QString());
        dim.FParents.push_back(-1);
        dim.FDatabaseRanks.push_back(static_cast<int32_t>(dim.FDatabaseRanks.size()));
        if (dim.FHier)
            dim.FIsParentFlags.push_back(0);
    }
    const int32_t n = dim.MemberCount();
    if (dim.FAvailableMembers == byDimension) {
        dim.FHasUsedMembers = true;
        dim.FUsedMembers.clear();
        for (int32_t m = 0; m < n; ++m)
            if (m != r.EmptyMember || dim.FEmptyMemberUsed)
                dim.FUsedMembers.push_back(m);
    } else if (dim.FAvailableMembers == byFactTable) {
        dim.FUsedMembers.clear();
        for (size_t m = 0; m < r.Used.size(); ++m)
            if (r.Used[m])
                dim.FUsedMembers.push_back(static_cast<int32_t>(m));
    } else {
        // byDBField: the members the table marks, and every member a fact refers to.
        std::vector<uint8_t> in(static_cast<size_t>(n), 0);
        for (int32_t m : dim.FUsedMembers)
            if (m >= 0 && m < n)
                in[static_cast<size_t>(m)] = 1;
        for (size_t m = 0; m < r.Used.size() && m < in.size(); ++m)
            in[m] = in[m] | r.Used[m];
        dim.FHasUsedMembers = true;
        dim.FUsedMembers.clear();
        for (int32_t m = 0; m < n; ++m)
            if (in[static_cast<size_t>(m)])
                dim.FUsedMembers.push_back(m);
    }
}

// 5. A text or composite dimension's items (member indexes), a composite's hierarchy, and the
// captions of both.
void finishTextReader(TDimReader& r) {
    TDimension& dim = *r.Dim;
    dim.FItems.resize(dim.FStringKeys.size());
    for (size_t m = 0; m < dim.FItems.size(); ++m)
        dim.FItems[m] = static_cast<int32_t>(m);
    if (r.Kind == TDimKind::Composite) {
        dim.FHier = true;
        dim.RebuildParentFlags();
    }
    dim.UpdateCurrentCaptions();
}

} // namespace

// ---- The fact table read in parts at once ----

namespace {

// Memory for the records of one part, in blocks mapped from the system so that each block's
// pages go back to it the moment its records were copied into the fact table: the parts and
// the table never hold the facts twice.
class TPartRecords {
public:
    explicit TPartRecords(int recordSize)
        : FRecordSize(static_cast<size_t>(std::max(recordSize, 1))) {}
    ~TPartRecords() {
        for (size_t b = 0; b < FBlocks.size(); ++b)
            Release(b);
    }
    TPartRecords(const TPartRecords&) = delete;
    TPartRecords& operator=(const TPartRecords&) = delete;

    static constexpr int64_t kBlockRecords = 16384;
    int64_t Count() const { return FCount; }
    uint8_t* Append() {
        if (FCount % kBlockRecords == 0) {
            void* block = mmap(nullptr, blockBytes(), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                throw std::bad_alloc();
            FBlocks.push_back(static_cast<uint8_t*>(block));
        }
        // Fresh pages are zero: a record starts zeroed as the table's do.
        uint8_t* record = At(FCount);
        ++FCount;
        return record;
    }
    uint8_t* At(int64_t index) const {
        return FBlocks[static_cast<size_t>(index / kBlockRecords)] +
               static_cast<size_t>(index % kBlockRecords) * FRecordSize;
    }
    size_t BlockCount() const { return FBlocks.size(); }
    void Release(size_t block) {
        if (FBlocks[block]) {
            munmap(FBlocks[block], blockBytes());
            FBlocks[block] = nullptr;
        }
    }

private:
    size_t blockBytes() const { return static_cast<size_t>(kBlockRecords) * FRecordSize; }
    size_t FRecordSize;
    int64_t FCount = 0;
    std::vector<uint8_t*> FBlocks;
};

// One part's scratch of a dimension. Keys new to the part get members of its own, numbered in
// the order they first appear in it; once every part is read, the parts' keys are resolved in
// part order, which numbers the cube's members in the order they first appear in the source,
// as one read of the whole source does.
struct TPartDim {
    TDimKind Kind = TDimKind::StringKeys;
    TField* Field = nullptr;
    // Text keys: bytes and texts to the part's members, and each one's key text.
    TByteKeyIndex Bytes;
    QHash<QString, int32_t> Texts;
    std::vector<QString> Keys;
    // Whole-number keys.
    TIntegerKeyIndex Ints;
    std::vector<int32_t> IntKeys;
    // A table's keys: its own members are the cube's; the part's extra members follow them.
    TStringKeyIndex StrIndex;
    std::vector<uint8_t> Used;
    std::vector<QString> ExtraKeys;
    TStringKeyIndex ExtraStrIndex;
    std::vector<int32_t> ExtraIntKeys;
    QHash<int32_t, int32_t> ExtraIntIndex;
    std::vector<uint8_t> ExtraUsed;
    bool EmptyUsed = false;
    int RangeSlot = 0;        // of a range-based dimension's values behind a part's records
    std::vector<int32_t> Map; // the part's members to the cube's
    int32_t Member = -1;
    double Value = 0;
};

// Everything one part makes.
struct TPartResult {
    std::unique_ptr<TDataSet> Source;
    std::vector<TPartDim> Dims;
    std::unique_ptr<TPartRecords> Records;
    int64_t Rows = 0; // rows read whole
    int64_t RejectedParentRows = 0;
    std::vector<int64_t> EmptyValues;
    std::exception_ptr Error;
};

int32_t partTextMember(TPartDim& d, const QString& key) {
    const auto it = d.Texts.constFind(key);
    if (it != d.Texts.cend())
        return *it;
    const auto member = static_cast<int32_t>(d.Keys.size());
    d.Keys.push_back(key);
    d.Texts.insert(key, member);
    return member;
}

bool readPartTextMember(TPartDim& d, const TDimension& dim, const TRowPolicy& policy) {
    TFieldBytes bytes;
    const bool haveBytes = d.Field->ValueBytes(bytes);
    if (haveBytes) {
        if ((d.Member = d.Bytes.Find(bytes)) >= 0)
            return true;
    } else if (d.Field->IsNull()) {
        if (policy.Null == dnException)
            raiseNullMember(dim);
        if (policy.Null == dnIgnoreDimMember)
            return false;
        d.Member = partTextMember(d, policy.NullCaption);
        return true;
    }
    // A key's member follows from its text alone (equal bytes, equal value, equal text).
    d.Member = partTextMember(d, fieldText(*d.Field));
    if (haveBytes)
        d.Bytes.Insert(bytes, d.Member);
    return true;
}

bool readPartIntegerMember(TPartDim& d, const TDimension& dim, const TRowPolicy& policy) {
    int32_t key = 0;
    if (d.Field->IsNull()) {
        if (policy.Null == dnException)
            raiseNullMember(dim);
        if (policy.Null == dnIgnoreDimMember)
            return false;
    } else {
        key = d.Field->AsInteger();
    }
    int32_t member = d.Ints.Find(key);
    if (member < 0) {
        member = static_cast<int32_t>(d.IntKeys.size());
        d.IntKeys.push_back(key);
        d.Ints.Insert(key, member);
    }
    d.Member = member;
    return true;
}

// As readTableMember, the extra members the part's own.
bool readPartTableMember(TPartDim& d, const TDimReader& r, const TRowPolicy& policy,
                         int64_t& rejectedParentRows) {
    return resolveTableMember(d, *d.Field, d.Bytes, d.EmptyUsed, r, policy, rejectedParentRows);
}

// Reads one part whole into Part: its rows' members (the part's numbering) and facts.
void readPart(TPartResult& part, const std::vector<TDimReader>& readers,
              const std::vector<QString>& sumNames, const TRowPolicy& policy, bool nullsMissing,
              int recordSize, int64_t partNo, std::atomic<int64_t>& rowsRead,
              const std::atomic<int64_t>& lastPart) {
    TDataSet& source = *part.Source;
    source.Open();
    const size_t dimCount = readers.size();
    part.Dims.resize(dimCount);
    for (size_t id = 0; id < dimCount; ++id) {
        const TDimReader& r = readers[id];
        TPartDim& d = part.Dims[id];
        d.Kind = r.Kind;
        d.Field = source.FieldByName(r.Dim->FFieldName);
        if (r.Kind == TDimKind::Table) {
            d.StrIndex = r.StrIndex;
            d.ExtraStrIndex.Reset(r.Dim->FCaseSensitiveKeys);
            d.Used.assign(static_cast<size_t>(r.TableMembers), 0);
        }
    }
    std::vector<TField*> sumFields;
    for (const QString& name : sumNames)
        sumFields.push_back(source.FieldByName(name));
    part.EmptyValues.assign(sumFields.size(), 0);
    int rangeDims = 0;
    for (TPartDim& d : part.Dims)
        if (d.Kind == TDimKind::Range)
            d.RangeSlot = rangeDims++;
    part.Records = std::make_unique<TPartRecords>(recordSize + 8 * rangeDims);
    TPartRecords& records = *part.Records;
    int64_t unreported = 0;
    for (source.First(); !source.Eof(); source.Next()) {
        bool accept = true;
        for (size_t id = 0; id < dimCount && accept; ++id) {
            TPartDim& d = part.Dims[id];
            switch (d.Kind) {
            case TDimKind::Range:
                d.Value = d.Field->AsFloat();
                break;
            case TDimKind::Table:
                accept = readPartTableMember(d, readers[id], policy, part.RejectedParentRows);
                break;
            case TDimKind::StringKeys:
                accept = readPartTextMember(d, *readers[id].Dim, policy);
                break;
            case TDimKind::IntegerKeys:
                accept = readPartIntegerMember(d, *readers[id].Dim, policy);
                break;
            case TDimKind::Composite:
                break; // not read in parts
            }
        }
        if (accept) {
            uint8_t* record = records.Append();
            for (size_t id = 0; id < dimCount; ++id) {
                TPartDim& d = part.Dims[id];
                if (d.Kind == TDimKind::Range) {
                    // Kept behind the record, in the dimension's slot of the values there.
                    std::memcpy(record + recordSize + 8 * d.RangeSlot, &d.Value, 8);
                    continue;
                }
                std::memcpy(record + 4 * id, &d.Member, 4);
                if (d.Kind == TDimKind::Table) {
                    if (d.Member < static_cast<int32_t>(d.Used.size())) {
                        d.Used[static_cast<size_t>(d.Member)] = 1;
                    } else {
                        const auto extra = static_cast<size_t>(d.Member - readers[id].TableMembers);
                        if (extra >= d.ExtraUsed.size())
                            d.ExtraUsed.resize(extra + 1, 0);
                        d.ExtraUsed[extra] = 1;
                    }
                }
            }
            uint8_t* values = record + 4 * dimCount;
            for (size_t s = 0; s < sumFields.size(); ++s) {
                TField* f = sumFields[s];
                if (!f->IsNull()) {
                    const double v = f->AsFloat();
                    std::memcpy(values + 8 * s, &v, 8);
                } else {
                    ++part.EmptyValues[s];
                    if (nullsMissing)
                        std::memcpy(values + 8 * s, &kNullMarkerBits, 8);
                }
            }
        }
        ++part.Rows;
        if (++unreported == 1024) {
            rowsRead.fetch_add(unreported, std::memory_order_relaxed);
            unreported = 0;
            // A cancel, or an error in an earlier part, which is the one the read reports.
            if (lastPart.load(std::memory_order_relaxed) < partNo)
                return;
        }
    }
    rowsRead.fetch_add(unreported, std::memory_order_relaxed);
    source.Close();
}

// Whether a part of WholeSet, closed, can be given what the records of WholeSet are read
// through: its persistent fields, and a calculated-fields handler of its own that may run
// beside the other parts' (the date-derived fields). Gives them when it can. Of the calculated
// fields only those named in Read (without regard to case) are given: the handler fills every
// one on every record, and the build reads no others.
bool equipPart(const TDataSet& wholeSet, TDataSet& part, const QStringList& read) {
    std::function<void(TDataSet&)> calc;
    if (wholeSet.OnCalcFields && !(calc = DateFieldsHandlerForPart(wholeSet)))
        return false;
    // Without persistent fields the part makes its own default ones; with them there are no
    // others.
    for (int i = 0; wholeSet.HasPersistentFields() && i < wholeSet.FieldCount(); ++i) {
        const TField& f = *wholeSet.Field(i);
        if (f.OnGetText || (f.FieldKind() != fkData && f.FieldKind() != fkCalculated))
            return false;
        if (f.Calculated() && !read.contains(f.FieldName(), Qt::CaseInsensitive))
            continue;
        TField* copy = f.Calculated() ? part.AddCalculatedField(f.FieldName(), f.DataType(),
                                                                f.Size(), f.DisplayLabel())
                                      : part.CreateField({f.FieldName(), f.DataType(), f.Size()});
        copy->SetDisplayLabel(f.DisplayLabel());
        copy->SetReadOnly(f.ReadOnly());
        copy->SetVisible(f.Visible());
    }
    part.OnCalcFields = std::move(calc);
    return true;
}

// Reads the fact rows in parts at once when the source can be split and the cube needs nothing
// of a row but its own fields and the date-derived ones: the fact table, the members, the
// ranges' values and the counts become what one read of the rows in order makes of them, the
// first error in the source is the one raised. False, with nothing read, when the rows are to
// be read in one.
bool readFactsInParts(TDataSet& dataSet, std::vector<TDimReader>& readers,
                      const std::vector<TField*>& sumFields, const TRowPolicy& policy,
                      bool nullsMissing, TBuildProgress* progress, TFactTable& facts,
                      int64_t& rejectedParentRows, std::vector<int64_t>& emptyValues,
                      int64_t& processed) {
    auto* splittable = dynamic_cast<TDataSetParts*>(&dataSet);
    if (!splittable || WorkerThreadCount() < 2 || dataSet.Filtered())
        return false;
    for (const TDimReader& r : readers)
        if (r.Kind == TDimKind::Composite || !r.Field || r.Field->OnGetText)
            return false;
    std::vector<std::unique_ptr<TDataSet>> sources = splittable->MakeParts(4 * WorkerThreadCount());
    if (sources.size() < 2)
        return false;
    std::vector<QString> sumNames;
    for (const TField* f : sumFields)
        sumNames.push_back(f->FieldName());
    QStringList read(sumNames.begin(), sumNames.end());
    for (const TDimReader& r : readers)
        read.append(r.Dim->FFieldName);
    for (const std::unique_ptr<TDataSet>& source : sources)
        if (!equipPart(dataSet, *source, read))
            return false;

    const auto partCount = static_cast<int64_t>(sources.size());
    std::vector<TPartResult> parts(sources.size());
    for (size_t k = 0; k < sources.size(); ++k)
        parts[k].Source = std::move(sources[k]);
    std::atomic<int64_t> rowsRead{0};
    std::atomic<int64_t> lastPart{INT64_MAX}; // parts after it stop
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    auto work = [&] {
        ParallelFor(partCount, [&](int64_t k) {
            if (lastPart.load() < k)
                return;
            TPartResult& part = parts[static_cast<size_t>(k)];
            try {
                readPart(part, readers, sumNames, policy, nullsMissing, facts.RecordSize(), k,
                         rowsRead, lastPart);
            } catch (...) {
                part.Error = std::current_exception();
                int64_t seen = lastPart.load();
                while (k < seen && !lastPart.compare_exchange_weak(seen, k)) {
                }
            }
        });
        const std::lock_guard<std::mutex> hold(lock);
        finished = true;
        done.notify_all();
    };
    // The parts are read on the worker threads; this thread reports the progress meanwhile
    // (a report may run the user interface) and takes a cancel from it.
    bool canceled = false;
    int64_t reported = 0;
    std::thread reading;
    try {
        reading = std::thread(work);
    } catch (const std::system_error&) {
        work();
    }
    if (reading.joinable()) {
        std::unique_lock<std::mutex> hold(lock);
        while (!finished) {
            done.wait_for(hold, std::chrono::milliseconds(25));
            if (!progress || canceled)
                continue;
            hold.unlock();
            const int64_t now = rowsRead.load(std::memory_order_relaxed);
            if (progress->AddRows(now - reported) < 0) {
                canceled = true;
                lastPart.store(-1);
            }
            reported = now;
            hold.lock();
        }
        hold.unlock();
        reading.join();
    }
    if (canceled || (progress && progress->Canceled()))
        throw ECubeError(GetMessageText(kvUserCanceledError));

    int64_t rows = 0;
    for (TPartResult& part : parts) {
        if (part.Error) {
            try {
                std::rethrow_exception(part.Error);
            } catch (const EPartBoundaryError&) {
                // A record runs across a cut: the rows are read in one after all.
                if (progress)
                    progress->Restart();
                return false;
            } catch (...) {
                if (progress)
                    progress->SetProcessedRows(rows + part.Rows);
                throw;
            }
        }
        rows += part.Rows;
    }
    if (progress && progress->AddRows(rows - reported) < 0)
        throw ECubeError(GetMessageText(kvUserCanceledError));

    // The parts' members become the cube's, part after part.
    int64_t factCount = 0;

    for (TPartResult& part : parts) {
        factCount += part.Records->Count();
        rejectedParentRows += part.RejectedParentRows;
        for (size_t s = 0; s < emptyValues.size(); ++s)
            emptyValues[s] += part.EmptyValues[s];
        for (size_t id = 0; id < readers.size(); ++id) {
            TDimReader& r = readers[id];
            TPartDim& d = part.Dims[id];
            TDimension& dim = *r.Dim;
            switch (r.Kind) {
            case TDimKind::Range:
                break; // copied with the facts
            case TDimKind::StringKeys:
                d.Map.resize(d.Keys.size());
                for (size_t m = 0; m < d.Keys.size(); ++m)
                    d.Map[m] = newOrKnownStringMember(r, d.Keys[m]);
                break;
            case TDimKind::IntegerKeys:
                d.Map.resize(d.IntKeys.size());
                for (size_t m = 0; m < d.IntKeys.size(); ++m) {
                    const int32_t key = d.IntKeys[m];
                    int32_t member = r.IntIndex.Find(key);
                    if (member < 0) {
                        member = static_cast<int32_t>(dim.FItems.size());
                        dim.FItems.push_back(key);
                        dim.FDatabaseRanks.push_back(member);
                        r.IntIndex.Insert(key, member);
                    }
                    d.Map[m] = member;
                }
                break;
            case TDimKind::Table: {
                dim.FEmptyMemberUsed = dim.FEmptyMemberUsed || d.EmptyUsed;
                const size_t extras = dim.FStrID ? d.ExtraKeys.size() : d.ExtraIntKeys.size();
                d.Map.resize(extras);
                for (size_t e = 0; e < extras; ++e) {
                    int32_t extra = -1;
                    if (dim.FStrID) {
                        extra = r.ExtraStrIndex.Find(d.ExtraKeys[e]);
                        if (extra < 0) {
                            extra = static_cast<int32_t>(r.ExtraKeys.size());
                            r.ExtraKeys.push_back(d.ExtraKeys[e]);
                            r.ExtraStrIndex.Insert(d.ExtraKeys[e], extra);
                        }
                    } else {
                        extra = r.ExtraIntIndex.value(d.ExtraIntKeys[e], -1);
                        if (extra < 0) {
                            extra = static_cast<int32_t>(r.ExtraIntKeys.size());
                            r.ExtraIntKeys.push_back(d.ExtraIntKeys[e]);
                            r.ExtraIntIndex.insert(d.ExtraIntKeys[e], extra);
                        }
                    }
                    d.Map[e] = r.TableMembers + extra;
                }
                if (r.Used.size() < d.Used.size())
                    r.Used.resize(d.Used.size(), 0);
                for (size_t m = 0; m < d.Used.size(); ++m)
                    r.Used[m] = r.Used[m] | d.Used[m];
                for (size_t e = 0; e < d.ExtraUsed.size(); ++e) {
                    if (!d.ExtraUsed[e])
                        continue;
                    const auto m = static_cast<size_t>(d.Map[e]);
                    if (m >= r.Used.size())
                        r.Used.resize(m + 1, 0);
                    r.Used[m] = 1;
                }
                break;
            }
            case TDimKind::Composite:
                break;
            }
        }
    }

    // The facts copied into the table, each part's at once, with the cube's members.
    const int64_t first = facts.AppendRecords(factCount);
    std::vector<int64_t> starts(parts.size());
    for (size_t k = 0, at = static_cast<size_t>(first); k < parts.size(); ++k) {
        starts[k] = static_cast<int64_t>(at);
        at += static_cast<size_t>(parts[k].Records->Count());
    }
    const auto recordSize = static_cast<size_t>(facts.RecordSize());
    for (TDimReader& r : readers)
        if (r.Kind == TDimKind::Range)
            r.RangeValues.resize(static_cast<size_t>(first + factCount));
    ParallelFor(partCount, [&](int64_t k) {
        TPartResult& part = parts[static_cast<size_t>(k)];
        TPartRecords& records = *part.Records;
        const int64_t count = records.Count();
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* to = facts.RecordPtr(starts[static_cast<size_t>(k)] + i);
            std::memcpy(to, records.At(i), recordSize);
            for (size_t id = 0; id < readers.size(); ++id) {
                const TPartDim& d = part.Dims[id];
                if (d.Kind == TDimKind::Range) {
                    std::memcpy(
                        &readers[id]
                             .RangeValues[static_cast<size_t>(starts[static_cast<size_t>(k)] + i)],
                        records.At(i) + recordSize + 8 * d.RangeSlot, 8);
                    continue;
                }
                int32_t member;
                std::memcpy(&member, to + 4 * id, 4);
                if (d.Kind == TDimKind::Table) {
                    const int32_t table = readers[id].TableMembers;
                    if (member < table)
                        continue;
                    member = d.Map[static_cast<size_t>(member - table)];
                } else {
                    member = d.Map[static_cast<size_t>(member)];
                }
                std::memcpy(to + 4 * id, &member, 4);
            }
            if ((i + 1) % TPartRecords::kBlockRecords == 0)
                records.Release(static_cast<size_t>(i / TPartRecords::kBlockRecords));
        }
        part.Records.reset();
    });
    processed = rows;
    return true;
}

} // namespace

void TCustomKorvane::readFactTable(bool keepExistentData) {
    if (FSummaries->Count() == 0)
        throw ECubeError(GetMessageText(kvecNoSummariesDefined));
    if (FDimensions->Count() == 0)
        throw ECubeError(GetMessageText(kvecNoDimensionsDefined));
    openSource(true);
    TBuildProgress* progress = FProgress && FOptions.ShowProgressBar() ? FProgress : nullptr;
    if (progress) {
        progress->Init();
        progress->SetCaption(GetMessageText(kvReadingFactTable),
                             GetMessageText(kvRowsReadFormatStr));
    }
    int eventFrequency = 1;
    if (BeforeReadFactTable)
        BeforeReadFactTable(*this, *FDataSet, eventFrequency);
    if (eventFrequency <= 0)
        eventFrequency = 1;

    // 1. The scratch of every dimension.
    const QString defaultAttribute = GetMessageText(kvDefaultAttributeName);
    const int dimCount = FDimensions->Count();
    const int sumCount = FSummaries->Count();
    std::vector<TDimReader> readers(static_cast<size_t>(dimCount));
    for (int id = 0; id < dimCount; ++id) {
        TDimReader& r = readers[static_cast<size_t>(id)];
        TDimension& dim = (*FDimensions)[id];
        r.Dim = &dim;
        if (!dim.FComposite)
            r.Field = FDataSet->FieldByName(dim.FFieldName);
        if (dim.FRangeBased)
            prepareRangeReader(r, defaultAttribute);
        else if (dim.FHasLookup)
            prepareTableReader(r, keepExistentData);
        else
            prepareKeyReader(r, keepExistentData, defaultAttribute, *FDataSet, FLookupFields);
    }
    std::vector<TField*> sumFields(static_cast<size_t>(sumCount));
    for (int s = 0; s < sumCount; ++s)
        sumFields[static_cast<size_t>(s)] = FDataSet->FieldByName((*FSummaries)[s].FFieldName);

    // 2. The new fact table and the editable copies.
    FFactTable = std::make_unique<TFactTable>(dimCount, sumCount);
    std::vector<TField*> editableSources;
    FEditableFields.reset();
    if (FOptions.Editable())
        FEditableFields = makeEditableFields(FVarFields, FVarFieldTypes, *FDimensions, *FSummaries,
                                             *FDataSet, editableSources);

    // 3 and 4. Every row: its members, and a fact when no dimension refused it.
    const TRowPolicy policy{FOptions.DimMemberIsNull(), FOptions.LookupHasntTheValue(),
                            GetMessageText(kvEmptyDimensionMemberCaption)};
    FRejectedParentRows = 0;
    FEmptySummaryValues.assign(static_cast<size_t>(sumCount), 0);
    const bool nullsMissing = FOptions.NullSummariesMissing();
    int64_t processed = 0;
    FDataSet->DisableControls();
    struct TEnable {
        TDataSet* D;
        ~TEnable() { D->EnableControls(); }
    } enable{FDataSet};
    // The rows are read in parts at once where nothing but the rows' own fields count (no
    // editable copies, no event per row).
    const bool inParts =
        !FEditableFields && !OnReadFactTable &&
        readFactsInParts(*FDataSet, readers, sumFields, policy, nullsMissing, progress, *FFactTable,
                         FRejectedParentRows, FEmptySummaryValues, processed);
    if (!inParts)
        for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
            if (readRowMembers(readers, policy, FRejectedParentRows))
                appendFact(*FFactTable, readers, sumFields, FEditableFields.get(), editableSources,
                           nullsMissing, FEmptySummaryValues);
            ++processed;
            if (OnReadFactTable && processed % eventFrequency == 0)
                OnReadFactTable(*this, processed);
            if (progress && progress->UpdateProgress() < 0)
                throw ECubeError(GetMessageText(kvUserCanceledError));
        }

    // 5. Every dimension finished, then the ranges of the range-based ones.
    for (TDimReader& r : readers) {
        switch (r.Kind) {
        case TDimKind::Range:
            finishRangeReader(r);
            break;
        case TDimKind::Table:
            finishTableReader(r);
            break;
        case TDimKind::Composite:
        case TDimKind::StringKeys:
            finishTextReader(r);
            break;
        case TDimKind::IntegerKeys:
            break;
        }
    }
    for (int id = 0; id < dimCount; ++id)
        if ((*FDimensions)[id].FRangeBased)
            calculateRangeBasedDimension(id);
    if (AfterReadFactTable)
        AfterReadFactTable(*this, processed);
}

// ---- Range-based dimensions ----

namespace {

// The cut positions of M ranges over the sorted values V: the sorted position of the last
// value of every range but the last, ascending. Boundary k (k = 0 .. M - 2) lies at
//   equal range:   the first value not below V[0] + (k + 1) * (V[n-1] - V[0]) / M
//                  (values within 1e-100 of it count as equal),
//   equal density: n * (k + 1) / M rounded to the nearest position, halves to the even one.
// A boundary never separates equal values: it moves to the last value of its run, and
// boundaries that meet are one, so there may be fewer ranges than asked. A cut at the last
// value would leave the ranges above it empty, so none is made there.
//
// The boundaries never decrease with k, and one at or before the previous cut meets it and
// adds nothing; so the loop runs once per cut (at most n - 1 times) and skips such boundaries
// by an exponential search. Nothing is sized or counted by M, which may be any integer.
std::vector<int64_t> rangeCuts(const std::vector<double>& v, int32_t m, TTransformMethod method) {
    std::vector<int64_t> cuts;
    const int64_t n = static_cast<int64_t>(v.size());
    if (m < 2 || n < 2)
        return cuts;
    const int64_t lastK = int64_t{m} - 2;
    const auto below = [](double a, double b) { return a - b < 0 && !(std::fabs(a - b) < 1e-100); };
    const double rangeStep = (v[static_cast<size_t>(n - 1)] - v[0]) / m;
    const double densityStep = static_cast<double>(n) / m;
    const auto target = [&](int64_t k) { return v[0] + static_cast<double>(k + 1) * rangeStep; };
    const auto densityPos = [&](int64_t k) {
        // At most n: the position fits the integer whatever M is.
        return static_cast<int64_t>(std::nearbyint(densityStep * static_cast<double>(k + 1)));
    };
    // Whether boundary k lies past position P (every boundary lies past -1).
    const auto past = [&](int64_t k, int64_t p) {
        if (p < 0)
            return true;
        if (method == tmEqualRange)
            return below(v[static_cast<size_t>(p)], target(k));
        return densityPos(k) > p;
    };
    // The boundary k, known to lie past P.
    const auto position = [&](int64_t k, int64_t p) -> int64_t {
        if (method != tmEqualRange)
            return densityPos(k);
        const auto from = v.begin() + static_cast<std::ptrdiff_t>(p + 1);
        return std::lower_bound(from, v.end(), target(k), below) - v.begin();
    };
    // The first k from K on whose boundary lies past P, or lastK + 1.
    const auto firstPast = [&](int64_t k, int64_t p) {
        if (k > lastK || past(k, p))
            return k;
        int64_t lo = k; // not past
        int64_t hi = lastK + 1;
        for (int64_t stride = 1; lo + stride <= lastK; stride *= 2) {
            if (past(lo + stride, p)) {
                hi = lo + stride;
                break;
            }
            lo += stride;
        }
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (past(mid, p))
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    };
    int64_t previous = -1;
    for (int64_t k = firstPast(0, previous); k <= lastK; k = firstPast(k + 1, previous)) {
        int64_t b = position(k, previous);
        while (b + 1 < n && v[static_cast<size_t>(b + 1)] == v[static_cast<size_t>(b)])
            ++b;
        if (b >= n - 1)
            break;
        cuts.push_back(b);
        previous = b;
    }
    return cuts;
}

} // namespace

void TCustomKorvane::calculateRangeBasedDimension(int dimID) {
    TDimension& dim = (*FDimensions)[dimID];
    const std::vector<double>& v = dim.FDoubleArray;
    const int64_t n = static_cast<int64_t>(v.size());
    if (n == 0) {
        dim.FItems.clear();
        dim.FDatabaseRanks.clear();
        return;
    }
    const std::vector<int64_t> cut = rangeCuts(v, dim.FRangeMemberCount, dim.FRangeTransformMethod);
    const int32_t members = static_cast<int32_t>(cut.size()) + 1;
    // Each fact's range, the facts taken in runs of sorted positions at once.
    constexpr int64_t kRun = 65536;
    ParallelFor((n + kRun - 1) / kRun, [&](int64_t run) {
        const int64_t from = run * kRun;
        const int64_t to = std::min(n, from + kRun);
        // The range of position P: the first cut at or after it.
        auto k = static_cast<size_t>(std::lower_bound(cut.begin(), cut.end(), from) - cut.begin());
        for (int64_t p = from; p < to; ++p) {
            while (k < cut.size() && p > cut[k])
                ++k;
            FFactTable->SetDim(dim.FFTIndexes[static_cast<size_t>(p)], dimID,
                               static_cast<int32_t>(k));
        }
    });
    dim.FItems.resize(static_cast<size_t>(members));
    dim.FDatabaseRanks.resize(static_cast<size_t>(members));
    for (int32_t i = 0; i < members; ++i)
        dim.FItems[static_cast<size_t>(i)] = dim.FDatabaseRanks[static_cast<size_t>(i)] = i;
    const QString outer = GetMessageText(kvRangeBasedDimensionMemberOuter);
    const QString inner = GetMessageText(kvRangeBasedDimensionMemberInner);
    std::vector<QString> captions(static_cast<size_t>(members));
    auto at = [&](int64_t p) { return v[static_cast<size_t>(p)]; };
    if (cut.empty()) {
        captions[0] = Format(outer, {at(0), at(n - 1)});
    } else {
        captions[0] = Format(outer, {at(0), at(cut[0])});
        for (size_t i = 1; i < cut.size(); ++i)
            captions[i] = Format(inner, {at(cut[i - 1]), at(cut[i])});
        captions[cut.size()] = Format(outer, {at(cut.back()), at(n - 1)});
    }
    if (dim.FDefaultAttribute.isEmpty())
        dim.FDefaultAttribute = GetMessageText(kvDefaultAttributeName);
    dim.FAttributeList.Clear();
    const int slot = dim.FAttributeList.Add(dim.FDefaultAttribute);
    dim.FAttributeList[slot].Values = std::move(captions);
    dim.UpdateCurrentCaptions();
}

} // namespace kv
