/*
 * Translates between ordinals, field types, list text and calendar names on one side and captions,
 * storage classes and indexes on the other. The caption functions pick a message key by ordinal
 * and fetch its text when called. List parsing works on 1-based character positions that the
 * caller carries from one call to the next. The month and weekday lookups share one search over a
 * per-thread cache, which is refilled when the default locale differs from the cached one.
 */
#include "foundation/enumerations.h"

#include "foundation/messages.h"

#include <QLocale>

#include <array>
#include <utility>
#include <vector>

namespace kv {

QString FunctionCaption(int function) {
    // The order must follow the function ordinals. An entry missing from the list would compile as
    // a null pointer and be dereferenced below, so extend the list together with kFunctionCount.
    static constexpr std::array<const MessageKey*, kFunctionCount> keys{
        &kvstSum,     &kvstCount,      &kvstAverage,  &kvstMin,      &kvstMax,    &kvstVariance,
        &kvstStdDev,  &kvstMeanAbsDev, &kvstSkewness, &kvstKurtosis, &kvstMedian, &kvstCustom1,
        &kvstCustom2, &kvstCustom3,    &kvstCustom4,  &kvstCustom5};
    if (function < 0 || function >= kFunctionCount)
        return GetMessageText(kvstCustom);
    return GetMessageText(*keys[function]);
}

QString SubFunctionCaption(int subFunction) {
    static constexpr std::array<const MessageKey*, kSubFunctionCount> keys{
        &kvsstValue,
        &kvsstRankByRow,
        &kvsstRankByCol,
        &kvsstPercentByRow,
        &kvsstPercentByCol,
        &kvsstCompareWithPrevByRow,
        &kvsstCompareWithPrevByCol,
        &kvsstCumulativeSumByRow,
        &kvsstCumulativeSumByCol,
        &kvsstCustom1,
        &kvsstCustom2,
        &kvsstCustom3,
        &kvsstCustom4,
        &kvsstCustom5};
    // An ordinal outside the table gets the general custom caption instead of reading past the
    // array.
    if (subFunction < 0 || subFunction >= kSubFunctionCount)
        return GetMessageText(kvsstCustom);
    return GetMessageText(*keys[subFunction]);
}

// Unlike the function captions, an unknown value gives an empty string here, as it does in
// SortTypeCaption.
QString TotalAppearanceCaption(int appearance) {
    switch (appearance) {
    case taFirst:
        return GetMessageText(kvtaFirst);
    case taLast:
        return GetMessageText(kvtaLast);
    case taInvisible:
        return GetMessageText(kvtaInvisible);
    default:
        return QString();
    }
}

QString SortTypeCaption(int sortType) {
    switch (sortType) {
    case dsDatabase:
        return GetMessageText(kvSortByDatabase);
    case dsNameAsc:
        return GetMessageText(kvSortByNameStr);
    case dsNameDesc:
        return GetMessageText(kvSortByNameDescStr);
    case dsCustom:
        return GetMessageText(kvCustomSortStr);
    default:
        return QString();
    }
}

// Reduces a declared type to one of six storage classes. Large integers become doubles, which are
// exact only up to 2^53, and whatever is not listed is kept as text. A new class returned here
// also needs a width and accessors in TDatasetArray.
TFieldType NormalFieldType(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return ftInteger;
    case ftBoolean:
        return ftBoolean;
    case ftFloat:
    case ftBCD:
    case ftLargeint:
        return ftFloat;
    case ftCurrency:
        return ftCurrency;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return ftDateTime;
    default:
        return ftWideString;
    }
}

bool IsNumericFieldType(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

QString FieldTypeName(TFieldType type) {
    static constexpr std::array<const char*, kFieldTypeCount> names{
        "Unknown",    "String",     "Smallint",      "Integer",     "Word",      "Boolean",
        "Float",      "Currency",   "BCD",           "Date",        "Time",      "DateTime",
        "Bytes",      "VarBytes",   "AutoInc",       "Blob",        "Memo",      "Graphic",
        "FmtMemo",    "ParadoxOle", "DBaseOle",      "TypedBinary", "Cursor",    "FixedChar",
        "WideString", "Largeint",   "ADT",           "Array",       "Reference", "DataSet",
        "OraBlob",    "OraClob",    "Variant",       "Interface",   "IDispatch", "Guid",
        "TimeStamp",  "FMTBcd",     "FixedWideChar", "WideMemo"};
    // Field types come from files, so an ordinal this build does not know is not an error.
    const unsigned index = type;
    // The index is unsigned, so a negative ordinal would become a huge number and fail the same
    // single comparison.
    return index < names.size() ? QString::fromLatin1(names[index]) : QStringLiteral("Unknown");
}

// Takes pos as the 1-based start of an item and moves it behind the next separator, or to size + 1
// at the end. For "a; b", pos 1 returns "a" and becomes 3, then returns "b" and becomes 5. An
// empty item looks the same as the end of the list, so loops must test pos and not the result. A
// trailing ';' adds no further item.
QString NextListItem(const QString& list, int& pos) {
    const int size = static_cast<int>(list.size());
    if (pos < 1)
        pos = 1;
    int start = pos - 1;
    if (start >= size) {
        pos = size + 1;
        return QString();
    }
    int end = list.indexOf(QLatin1Char(';'), start);
    if (end < 0) {
        end = size;
        pos = size + 1;
    } else {
        pos = end + 2; // just behind the ';'
    }
    // Trims spaces and control characters, the codes below 33; a no-break space stays. An item
    // made only of blanks ends with start equal to end and comes back empty.
    while (start < end && list[start].unicode() < 33)
        ++start;
    while (end > start && list[end - 1].unicode() < 33)
        --end;
    return list.mid(start, end - start);
}

// Returns a character position, not an ordinal: "b" in "a; b" gives 3, the place just behind the
// ';' and before the blank. The comparison is case-sensitive, and since list items are trimmed, an
// item passed with outer blanks is not found.
int ListItemPosition(const QString& item, const QString& list) {
    int pos = 1;
    const int size = static_cast<int>(list.size());
    while (pos <= size) {
        const int start = pos;
        if (NextListItem(list, pos) == item)
            return start;
    }
    return -1;
}

namespace {

// The process locale's month and weekday names, lower-cased, in both the standalone and the
// in-text form, because Russian, for one, inflects month names ("март", "марта"). Member sorting
// asks for every member, so the names are built once per locale rather than per call.
struct CalendarNames {
    QLocale Locale;
    // [form][index - 1]: LongMonth, ShortMonth, LongDay, ShortDay; each a standalone and an
    // in-text name per index.
    std::array<std::vector<std::pair<QString, QString>>, 4> Names;
};

// The values index CalendarNames::Names, so their order must match the order described there.
enum NameKind { kLongMonth, kShortMonth, kLongDay, kShortDay };

// Qt numbers weekdays from Monday = 1; the library counts from Sunday = 1.
int qtDay(int sundayBased) {
    // Sunday 1 becomes 7, Monday 2 becomes 1 and Saturday 7 becomes 6.
    return sundayBased == 1 ? 7 : sundayBased - 1;
}

// Each thread has its own cache, so no lock is needed. The returned reference is to that cache,
// and a later call after a locale change rewrites its contents.
const CalendarNames& calendarNames() {
    thread_local CalendarNames cache{QLocale::c(), {}};
    thread_local bool filled = false;
    const QLocale current;
    // The cache starts out with the C locale and empty lists, so comparing locales alone would
    // accept the empty lists when C is the current locale.
    if (filled && cache.Locale == current)
        return cache;
    cache.Locale = current;
    // Without clearing, the new locale's months would be appended at indexes 13 to 24 and the old
    // names would still match.
    for (auto& list : cache.Names)
        list.clear();
    for (int i = 1; i <= 12; ++i) {
        cache.Names[kLongMonth].emplace_back(
            current.standaloneMonthName(i, QLocale::LongFormat).toLower(),
            current.monthName(i, QLocale::LongFormat).toLower());
        cache.Names[kShortMonth].emplace_back(
            current.standaloneMonthName(i, QLocale::ShortFormat).toLower(),
            current.monthName(i, QLocale::ShortFormat).toLower());
    }
    for (int i = 1; i <= 7; ++i) {
        cache.Names[kLongDay].emplace_back(
            current.standaloneDayName(qtDay(i), QLocale::LongFormat).toLower(),
            current.dayName(qtDay(i), QLocale::LongFormat).toLower());
        cache.Names[kShortDay].emplace_back(
            current.standaloneDayName(qtDay(i), QLocale::ShortFormat).toLower(),
            current.dayName(qtDay(i), QLocale::ShortFormat).toLower());
    }
    filled = true;
    return cache;
}

// Matches without regard to case by lowering the name as the cache did. The first hit wins if two
// entries are spelled alike; the result is 1-based, or -1 when nothing matches.
int nameIndex(NameKind kind, const QString& name) {
    // An empty name would otherwise match any entry for which the locale has no text.
    if (name.isEmpty())
        return -1;
    const QString lower = name.toLower();
    const auto& names = calendarNames().Names[kind];
    for (size_t i = 0; i < names.size(); ++i) {
        if (lower == names[i].first || lower == names[i].second)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

} // namespace

int LongMonthIndex(const QString& name) {
    return nameIndex(kLongMonth, name);
}
int ShortMonthIndex(const QString& name) {
    return nameIndex(kShortMonth, name);
}
// Counts from Sunday, so in an English locale "Sunday" gives 1 and "Saturday" gives 7.
int LongDayIndex(const QString& name) {
    return nameIndex(kLongDay, name);
}
int ShortDayIndex(const QString& name) {
    return nameIndex(kShortDay, name);
}

// Shifts the hash by four bits per character and adds only the low byte of each UTF-16 unit, so
// characters that differ only in the high byte collide. "ab" gives 0x61, then 0x610 + 0x62 =
// 0x672, or 1650; an empty string gives 0.
int32_t StringHash(const QString& s) {
    uint32_t h = 0;
    for (const QChar c : s) {
        h = (h << 4) + (c.unicode() & 0xFFu);
        const uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            // Folds the top four bits back into bits 4 to 7, then clears them: 0x50000000 is mixed
            // in as 0x50. This keeps h below 2^28, so the next shift loses no bits and the result
            // is never negative.
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

} // namespace kv
