#pragma once
// The dimension map: one entry per source field saying whether it becomes a dimension, a
// summary or nothing, and how. Names are compared without regard to case throughout.

#include "foundation/enumerations.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TDataSet;
class TCustomKorvane;

// One field of the source data set as last read.
struct TSourceField {
    QString FFieldName;
    QString FDisplayName;
    TFieldType FFieldType = ftUnknown;
    TFieldKind FFieldKind = fkData;
    bool FReadOnly = false;
    bool FVisible = true;
};

class TSourceFields {
public:
    void AddField(const QString& fieldName, const QString& displayName, TFieldType fieldType,
                  TFieldKind fieldKind, bool visible, bool readOnly);
    // Index of the field with that name (without regard to case) and type, or -1.
    int FindField(const QString& fieldName, TFieldType fieldType) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    const TSourceField& operator[](int i) const { return FItems[static_cast<size_t>(i)]; }
    void Clear() { FItems.clear(); }

private:
    std::vector<TSourceField> FItems;
};

// One component of a composite dimension.
struct TDimCollectionItem {
    TDataSet* LookupDataSet = nullptr;
    QString ID_Field;
    QString Name_Field;
    QString FormatString;
    QString FieldName;
    TFieldKind FieldKind = fkData;
    TFieldType FieldType = ftUnknown;
};

class TDimSums;

class TDimSum {
public:
    explicit TDimSum(TDimSums* owner) : FOwner(owner) {}

    int Index() const;
    // Moves the entry to the first undefined position (or to the end when there is none).
    void MoveToDefined();
    void MoveTo(int index);

    // Setting the table registers nothing here; clearing it also clears ID_Field,
    // ParentID_Field, DefaultAttribute and Attributes.
    void SetLookupDataSet(TDataSet* dataSet);
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    // A new name that Attributes lacks is put in front of that list.
    void SetDefaultAttribute(const QString& name);
    const QString& DefaultAttribute() const { return FDefaultAttribute; }
    bool IsRangeBased() const { return FEnableTransformation; }

    QString FBaseFieldName;
    TFieldType FBaseFieldType = ftUnknown;
    QString FDisplayName;
    TDimSumType FDimSumType = dsUnknown;
    TDimGroup FDimGroup = dgRow;
    QString FID_Field;
    QString FParentID_Field;
    TTotalAppearance FTotalAppearance = taLast;
    bool FComposite = false;
    QString FComposedFields;
    QString FAttributes;
    std::vector<TDimCollectionItem> FDimCollection;
    bool FEnableTransformation = false;
    int FMemberCount = 0;
    TTransformMethod FTransformMethod = tmEqualDensity;
    TDimSortType FSortType = dsNameAsc;
    QString FDefaultFormat;
    TAvailableMembers FAvailableMembers = byFactTable;
    QString FAvailableMembers_Field;
    TFieldKind FBaseFieldKind = fkData;
    bool FCaseSensitiveKeys = false;

private:
    friend class TDimSums;
    TDimSums* FOwner;
    TDataSet* FLookupDataSet = nullptr;
    QString FDefaultAttribute;
};

class TDimSums {
public:
    explicit TDimSums(TCustomKorvane* korvane) : FKorvane(korvane) {}
    TDimSums(const TDimSums&) = delete;
    TDimSums& operator=(const TDimSums&) = delete;

    TCustomKorvane* Korvane() const { return FKorvane; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TDimSum& operator[](int i) const { return *FItems[static_cast<size_t>(i)]; }
    TDimSum& Add();
    void Delete(int index);
    void Clear() { FItems.clear(); }
    int IndexOf(const TDimSum* item) const;
    void Move(int from, int to);

    int DimensionCount() const;
    int SummaryCount() const;

    // Index or -1. FindItem skips composite and range entries; the second form skips composite
    // entries and entries of ExcludeType.
    int FindItem(const QString& fieldName) const;
    int FindItem(const QString& fieldName, TDimSumType excludeType) const;
    int FindSummary(const QString& fieldName) const;
    int FindField(const QString& fieldName, TFieldType fieldType) const;
    int FindCompositeDimension(const QString& displayName) const;
    int FindRangeBasedDimension(const QString& displayName) const;
    int FindFirstUndefined() const;

private:
    TCustomKorvane* FKorvane;
    std::vector<std::unique_ptr<TDimSum>> FItems;
};

enum TLookupHasntTheValue : uint8_t { lvIgnoreSumValue, lvException, lvAddFactTableID };
enum TDimMemberIsNull : uint8_t {
    dnTreatAsZero,
    dnIgnoreDimMember,
    dnCreateEmptyMember,
    dnException
};
enum TDupDimensionTableID : uint8_t { diException, diIgnoreDimMember };

class TKorvaneOptions {
public:
    explicit TKorvaneOptions(TCustomKorvane* owner) : FOwner(owner) {}

    bool ShowProgressBar() const { return FShowProgressBar; }
    void SetShowProgressBar(bool v) { FShowProgressBar = v; }
    TLookupHasntTheValue LookupHasntTheValue() const { return FLookupHasntTheValue; }
    // The next three are ignored while the cube is active.
    void SetLookupHasntTheValue(TLookupHasntTheValue v);
    TDimMemberIsNull DimMemberIsNull() const { return FDimMemberIsNull; }
    void SetDimMemberIsNull(TDimMemberIsNull v) { FDimMemberIsNull = v; }
    bool Editable() const { return FEditable; }
    void SetEditable(bool v);
    TDupDimensionTableID DupDimensionTableID() const { return FDupDimensionTableID; }
    void SetDupDimensionTableID(TDupDimensionTableID v);
    // What an empty (null) source value of a summary becomes in the fact table: 0 (false, the
    // default), or the null marker, a missing value that every aggregate function skips (see
    // aggregationtotals.h). Ignored while the cube is active.
    bool NullSummariesMissing() const { return FNullSummariesMissing; }
    void SetNullSummariesMissing(bool v);

    // Copies ShowProgressBar and LookupHasntTheValue only (the latter through its setter).
    void Assign(const TKorvaneOptions& source);

private:
    bool ownerActive() const;

    bool FShowProgressBar = true;
    TLookupHasntTheValue FLookupHasntTheValue = lvException;
    TCustomKorvane* FOwner;
    TDimMemberIsNull FDimMemberIsNull = dnTreatAsZero;
    bool FEditable = false;
    TDupDimensionTableID FDupDimensionTableID = diException;
    bool FNullSummariesMissing = false;
};

// Splits a "; "-separated list into its trimmed, non-empty items.
QStringList SplitFieldList(const QString& list);

} // namespace kv
