#pragma once
// The library's enumerations (their ordinals are stored in files: never reorder them), the
// captions of enumeration values, the base of event arguments and a few small shared routines.

#include <QString>

#include <cstdint>

namespace kv {

// Aggregate function of a summary.
enum TFunction : uint8_t {
    stSum, stCount, stAverage, stMin, stMax, stVariance, stStdDev, stMeanAbsDev, stSkewness,
    stKurtosis, stMedian, stCustom1, stCustom2, stCustom3, stCustom4, stCustom5
};
inline constexpr int kFunctionCount = 16;

enum TSubFunction : uint8_t {
    sstValue, sstRankByRow, sstRankByCol, sstPercentByRow, sstPercentByCol,
    sstCompareWithPrevByRow, sstCompareWithPrevByCol, sstCumulativeSumByRow,
    sstCumulativeSumByCol, sstCustom1, sstCustom2, sstCustom3, sstCustom4, sstCustom5
};
inline constexpr int kSubFunctionCount = 14;

enum TTotalAppearance : uint8_t { taFirst, taLast, taInvisible };
enum TDimSortType : uint8_t { dsDatabase, dsNameAsc, dsNameDesc, dsCustom };
// Area of a dimension in a pivot.
enum TDimGroup : uint8_t { dgRow, dgCol, dgPage, dgNone };
enum TDimSumType : uint8_t { dsUnknown, dsDimension, dsSummary };
// How a range-based dimension cuts its field's values.
enum TTransformMethod : uint8_t { tmEqualDensity, tmEqualRange };
enum TAvailableMembers : uint8_t { byFactTable, byDimension, byDBField };
enum TMembersSaveMode : uint8_t { smSaveAll, smSaveHiddenOnly, smSaveVisibleOnly };
enum TMembersRestoreMode : uint8_t { rmRestoreHidden, rmRestoreVisible };
enum TkvVisualStyle : uint8_t { vsNormal, vsXP };
enum TkvcColorSchema : uint8_t { kvcHighestIsHot, kvcHighestIsCold };

// Data-set field types with the published ordinals of the data-set layer; stored in files.
enum TFieldType : uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo
};
inline constexpr int kFieldTypeCount = 40;

// Field kinds with the data-set layer's ordinals; stored in files.
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Text alignment with the platform's ordinals; stored in files.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Base of every event-argument object.
class TEventArgs {
public:
    virtual ~TEventArgs() = default;
    // Resets to the empty state.
    virtual void Clear() {}
    // Copies Source into this object.
    virtual void Assign(const TEventArgs& source) { (void)source; }
};

// Captions of enumeration values, through the catalogue. Values outside the enumeration give
// the generic custom caption (functions, sub-functions) or the empty string (the others).
QString FunctionCaption(int function);
QString SubFunctionCaption(int subFunction);
QString TotalAppearanceCaption(int appearance);
QString SortTypeCaption(int sortType);

// Storage class of a field type: ftInteger, ftBoolean, ftFloat, ftCurrency, ftDateTime or
// ftWideString.
TFieldType NormalFieldType(TFieldType type);
bool IsNumericFieldType(TFieldType type);
// The data-set layer's English name of a field type ("String", "Integer", "DateTime", ...).
QString FieldTypeName(TFieldType type);

// The item of a ';'-separated list starting at the 1-based position Pos, trimmed of characters
// below code 33; Pos is left just behind the ';' (or one past the end).
QString NextListItem(const QString& list, int& pos);
// Starting position of the first item equal to Item (exact comparison), or -1.
int ListItemPosition(const QString& item, const QString& list);

// Index of the process locale's month (1-12) or weekday (1-7, Sunday = 1) name that equals
// Name without regard to case, accepting the standalone and the format forms; -1 when none.
int LongMonthIndex(const QString& name);
int ShortMonthIndex(const QString& name);
int LongDayIndex(const QString& name);
int ShortDayIndex(const QString& name);

// PJW/ELF hash over the low byte of each UTF-16 unit, in 0..2^31-1. Stored in files.
int32_t StringHash(const QString& s);

// Lo as the low 32 bits (unsigned), Hi as the high 32 bits.
inline int64_t MakeInt64(uint32_t lo, int32_t hi)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | lo);
}

} // namespace kv
