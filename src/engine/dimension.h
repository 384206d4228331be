#pragma once
// The built model of a cube: its dimensions (with their member arrays) and summaries, numbered
// in dimension-map order; the fact table refers to both by these numbers.
//
// Member arrays (all indexed by the member index 0..n-1 of the dimension):
//   FItems          integer keys (integer-keyed) or 0..n-1 (string-keyed)
//   FStringKeys     string keys (string-keyed)
//   FAttributeList  attribute names, each with one text per member
//   FParents        parent member index, -1 for a root
//   FIsParentFlags  1 for members with children (hierarchies only)
//   FDatabaseRanks  the member's position in source order
//   FUsedMembers    members available for display (FHasUsedMembers false: all members)

#include "engine/arraystream.h"
#include "foundation/enumerations.h"
#include "foundation/taggedstream.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

// Key of the member that stands for a null key in a dimension read from a dimension table.
inline constexpr int32_t kEmptyIntegerKey = INT32_MIN;
inline const QString kEmptyStringKey = QStringLiteral(". ");
// Largest number of members a built dimension may have.
inline constexpr int32_t kMaxDimensionMembers = 262144;

// Field types whose dimensions are keyed by text. Besides the text types this takes every type
// that has no exact integer form (floats, currency, dates): their members are keyed by the
// field's display text rather than by a truncated integer.
bool IsStringKeyFieldType(TFieldType type);

// One component of a composite dimension.
struct TDimComponentRecord {
    QString LookupDataSetName; // the table is resolved by the host; not persisted
    QString ID_Field;
    QString Name_Field;
    QString FormatString;
    QString FieldName;
    TFieldKind FieldKind = fkData;
    TFieldType FieldType = ftUnknown;
};

// Block 3584: 3589 FieldName, 3594 FormatString.
class TDimComponent : public TStreamedObjectOf<TDimComponent> {
public:
    TDimComponent() { InitObject(); }
    void InitObject() override { FRecord = {}; }
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    TDimComponentRecord FRecord;
};

// Attribute names (sorted, without regard to case, duplicates ignored), each with its values.
// Block 512: 517 the name array; 522 the tag alone, then one string-array object per name.
class TAttributeList {
public:
    struct TAttribute {
        QString Name;
        std::vector<QString> Values;
    };

    int Count() const { return static_cast<int>(FItems.size()); }
    const TAttribute& operator[](int index) const { return FItems[static_cast<size_t>(index)]; }
    TAttribute& operator[](int index) { return FItems[static_cast<size_t>(index)]; }
    // Index of the attribute named Name (exact when CaseSensitive, else without regard to
    // case), or -1.
    int IndexOf(const QString& name, bool caseSensitive = true) const;
    // Adds an attribute with empty values (or returns the existing one's index).
    int Add(const QString& name);
    void Clear() { FItems.clear(); }

    void WriteStream(TKvStream& stream) const;
    void ReadStream(TKvStream& stream);

private:
    std::vector<TAttribute> FItems;
};

// Block 768: 773 DimensionMapIndex, 778 FieldName, 783 DisplayName, 788 Composite,
// 793 ComposedFields, 798 FieldKind, 803 FieldType; a summary adds 808 DefaultFormat (when not
// empty).
class TDimensionOrSummary : public TStreamedObject {
public:
    void InitObject() override;

    int32_t FDimensionMapIndex = 0;
    QString FFieldName;
    QString FDisplayName;
    bool FComposite = false;
    QString FComposedFields;
    TFieldKind FFieldKind = fkData;
    TFieldType FFieldType = ftUnknown;

protected:
    // More writes the tags of a derived class inside the block; More of the reader takes the
    // tags the block does not know (false: skipped).
    void writeBase(TKvStream& stream, const std::function<void(TKvStream&)>& more = {}) const;
    void readBase(TKvStream& stream, const std::function<bool(uint16_t)>& more = {});
};

class TSummary : public TStreamedObjectOf<TSummary, TDimensionOrSummary> {
public:
    TSummary() { InitObject(); }
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    QString FDefaultFormat; // the summary's number format from the cube description
};

class TDimension : public TStreamedObjectOf<TDimension, TDimensionOrSummary> {
public:
    TDimension() { InitObject(); }
    void InitObject() override;
    void WriteStream(TKvStream& stream, TStreamOptions options) const override;
    // Reads the dimension and checks its arrays against each other: equal per-member counts,
    // parents in range and without cycles, member indexes in range (kvInvalidStreamFormat).
    void ReadStream(TKvStream& stream, TStreamOptions options) override;

    // Number of members: string keys when the dimension has them, else FItems.
    int32_t MemberCount() const;
    // True when the dimension is a hierarchy and member Index has children.
    bool IsParent(int32_t index) const {
        return FHier && index >= 0 && index < static_cast<int32_t>(FIsParentFlags.size()) &&
               FIsParentFlags[static_cast<size_t>(index)] != 0;
    }
    // The member captions: the values of the current attribute, or nullptr when there is none.
    const std::vector<QString>* CurrentCaptions() const;
    // Caption of member Index: the current attribute's text, else the key text.
    QString MemberCaption(int32_t index) const;
    // The key of member Index as text (string key, or the integer in decimal).
    QString KeyText(int32_t index) const;
    // Points FCurrentCaption at the attribute named FDefaultAttribute (with the dimension's
    // case sensitivity), falling back to the first attribute.
    void UpdateCurrentCaptions();
    // Sets FIsParentFlags from FParents.
    void RebuildParentFlags();
    void SetCaseSensitiveKeys(bool value) { FCaseSensitiveKeys = value; }

    int FCurrentCaption = -1; // index into FAttributeList, -1: none
    TAttributeList FAttributeList;
    std::vector<int32_t> FParents;
    bool FStrID = false;
    std::vector<QString> FStringKeys;
    bool FHasLookup = false;
    TDimGroup FDimGroup = dgRow;
    TTotalAppearance FTotalAppearance = taFirst;
    bool FHier = false;
    bool FHasUsedMembers = false;
    std::vector<int32_t> FUsedMembers;
    std::vector<TDimComponent> FDimComponents;
    QString FDefaultAttribute;
    std::vector<int32_t> FDatabaseRanks;
    std::vector<int32_t> FItems;
    TDimSortType FSortType = dsDatabase;
    bool FRangeBased = false;
    TTransformMethod FRangeTransformMethod = tmEqualDensity;
    // Ranges asked for: the dimension may have fewer members, as boundaries never separate
    // equal values, and never more than it has distinct values.
    int32_t FRangeMemberCount = 0;
    std::vector<double> FDoubleArray;
    std::vector<int32_t> FFTIndexes;
    std::vector<int32_t> FInvertFTIndexes;
    std::vector<int32_t> FIsParentFlags;
    TAvailableMembers FAvailableMembers = byFactTable;
    bool FEmptyMemberUsed = false;
    bool FCaseSensitiveKeys = false;
    // Build scratch, not persisted: the members read from the dimension table (the extra
    // members of unknown keys follow them), and the members the table marked available. -1
    // when unknown, as for a dimension read from a cube file.
    int32_t FTableMemberCount = -1;
    std::vector<int32_t> FTableUsedMembers;

private:
    void validate() const;
};

// The built lists, owning their items, each streamed in the object-array form.
template <class T> class TBuiltList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    T& operator[](int index) const { return *FItems[static_cast<size_t>(index)]; }
    void Add(std::unique_ptr<T> item) { FItems.push_back(std::move(item)); }
    void Clear() { FItems.clear(); }

    void WriteStream(TKvStream& stream) const {
        WriteObjectArray(stream, Count(),
                         [&](TKvStream& s, int32_t i) { (*this)[i].WriteStream(s, 0); });
    }
    void ReadStream(TKvStream& stream) {
        ReadObjectArray(
            stream,
            [&](int32_t n) {
                FItems.clear();
                FItems.reserve(static_cast<size_t>(n));
            },
            [&](TKvStream& s, int32_t) {
                auto item = std::make_unique<T>();
                item->ReadStream(s, 0);
                FItems.push_back(std::move(item));
            });
    }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

class TDimensions : public TBuiltList<TDimension> {
public:
    // Index of the dimension built from FieldName (without regard to case), or -1.
    int FindFieldName(const QString& fieldName) const;
    int FindRangeBasedDimension(const QString& fieldName) const;
};

class TSummaries : public TBuiltList<TSummary> {
public:
    int FindFieldName(const QString& fieldName) const;
};

} // namespace kv
