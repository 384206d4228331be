#include "view/dimensionstate.h"

#include "foundation/dataset.h"
#include "foundation/exceptions.h"
#include "view/asciitext.h"
#include "view/dimstatetree.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kv {

using namespace dimstate;

namespace {

inline int sign(int64_t d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

inline int ordinal(const QString& a, const QString& b) {
    return AsciiCompare(a, b, true);
}

inline bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool parseNumber(const QString& caption, double& value) {
    const QString t = caption.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    value = t.toDouble(&ok); // the C locale first: "1.5" reads the same everywhere
    if (!ok)
        value = QLocale().toDouble(t, &ok);
    return ok;
}

} // namespace

// ---- Comparators ----

int TDimensionState::CompareDatabaseRanks(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    return sign(int64_t(FAllDimMembers[sz(i1)]->FDatabaseRank) -
                FAllDimMembers[sz(i2)]->FDatabaseRank);
}

int TDimensionState::CompareCaptions(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    return ordinal(FAllDimMembers[sz(i1)]->Caption(), FAllDimMembers[sz(i2)]->Caption());
}

bool TDimensionState::compositeCaptions() const {
    return fDim->FComposite;
}

namespace {

// Captions of a composite dimension: the empty one first, then the numeric ones by value
// (equal values by caption), then the others by caption. Ranking numbers before texts keeps
// the order transitive ("2" < "10" by value, "10" < "1a" and "1a" < "2" by caption would
// not be).
int compareCompositeCaptions(const QString& a, const QString& b) {
    if (a == b)
        return 0;
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() ? -1 : 1;
    double x = 0, y = 0;
    const bool nx = parseNumber(a, x), ny = parseNumber(b, y);
    if (nx != ny)
        return nx ? -1 : 1;
    if (nx && x != y)
        return x < y ? -1 : 1;
    return ordinal(a, b);
}

} // namespace

int TDimensionState::CompareIntegerMembers(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    const TDimMember& a = *FAllDimMembers[sz(i1)];
    const TDimMember& b = *FAllDimMembers[sz(i2)];
    if (compositeCaptions())
        return compareCompositeCaptions(a.Caption(), b.Caption());
    const bool ga = a.DimIndex() < 0, gb = b.DimIndex() < 0;
    if (ga || gb)
        return ga == gb ? 0 : (ga ? -1 : 1);
    return sign(int64_t(FItems[sz(i1)]) - FItems[sz(i2)]);
}

int TDimensionState::CompareIntegerMembersDesc(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    const TDimMember& a = *FAllDimMembers[sz(i1)];
    const TDimMember& b = *FAllDimMembers[sz(i2)];
    if (compositeCaptions())
        return compareCompositeCaptions(b.Caption(), a.Caption());
    const bool ga = a.DimIndex() < 0, gb = b.DimIndex() < 0;
    if (ga || gb)
        return ga == gb ? 0 : (ga ? -1 : 1); // groups first in both directions
    return sign(int64_t(FItems[sz(i2)]) - FItems[sz(i1)]);
}

// ---- Name order ----

namespace {

// How a dimension's members are put in name order.
enum class TNameOrder {
    Captions,    // the captions as text
    Keys,        // the integer keys (range numbers of a range-based dimension)
    DateValues,  // the dates the string keys render
    NumberValues // the numbers the string keys render
};

TNameOrder nameOrderOf(const TDimension& dim) {
    if (dim.FHasLookup)
        return TNameOrder::Captions;
    // Range members are numbered in range order; their captions only describe the bounds.
    if (dim.FRangeBased || !dim.FStrID)
        return TNameOrder::Keys;
    if (dim.FComposite)
        return TNameOrder::Captions;
    // Dates and numbers are keyed by their display text, so that no value is merged with
    // another; their name order is still that of the values.
    switch (FieldStorage(dim.FFieldType)) {
    case TFieldStorage::DateTime:
        return TNameOrder::DateValues;
    case TFieldStorage::Float:
        return TNameOrder::NumberValues;
    default:
        return TNameOrder::Captions;
    }
}

} // namespace

const TDimensionState::TValueKey& TDimensionState::valueKey(int32_t dimIndex, bool dates) {
    if (fValueKeys.size() <= sz(dimIndex))
        fValueKeys.resize(sz(dimIndex) + 1);
    TValueKey& key = fValueKeys[sz(dimIndex)];
    const QString text = keyCaption(dimIndex);
    // The cube may have rebuilt its members since: a key is trusted only for the same text.
    if (key.Converted && key.Text == text)
        return key;
    key = TValueKey{text, true, false, 0};
    if (dates) {
        const QDateTime value = DateTimeFromDisplayText(text);
        key.Valid = value.isValid();
        key.Value = key.Valid ? static_cast<double>(value.toMSecsSinceEpoch()) : 0;
    } else {
        double value = 0;
        key.Valid = parseNumber(text, value) && !std::isnan(value);
        key.Value = key.Valid ? value : 0;
    }
    return key;
}

void TDimensionState::sortByName(bool descending) {
    switch (nameOrderOf(*fDim)) {
    case TNameOrder::Captions:
        std::stable_sort(fSortRank.begin(), fSortRank.end(), [&](int32_t a, int32_t b) {
            return descending ? CompareCaptions(b, a) < 0 : CompareCaptions(a, b) < 0;
        });
        return;
    case TNameOrder::Keys:
        std::stable_sort(fSortRank.begin(), fSortRank.end(), [&](int32_t a, int32_t b) {
            return descending ? CompareIntegerMembersDesc(a, b) < 0
                              : CompareIntegerMembers(a, b) < 0;
        });
        return;
    case TNameOrder::DateValues:
    case TNameOrder::NumberValues:
        break;
    }

    // Groups go first and texts that do not convert last, in both directions (as groups do
    // under the integer order); equal values fall back to the captions.
    const bool dates = nameOrderOf(*fDim) == TNameOrder::DateValues;
    const QLocale locale;
    if (!(locale == fValueKeysLocale)) {
        fValueKeys.clear();
        fValueKeysLocale = locale;
    }
    struct TKey {
        int Class; // 0 group, 1 a value, 2 no value
        double Value;
    };
    std::vector<TKey> keys(sz(FMemberCount), TKey{2, 0});
    for (int i = 0; i < FMemberCount; ++i) {
        const TDimMember& m = *FAllDimMembers[sz(i)];
        TKey& key = keys[sz(i)];
        if (m.DimIndex() < 0) {
            key.Class = 0;
            continue;
        }
        const TValueKey& value = valueKey(m.DimIndex(), dates);
        if (value.Valid)
            key = TKey{1, value.Value};
    }
    std::stable_sort(fSortRank.begin(), fSortRank.end(), [&](int32_t a, int32_t b) {
        const TKey& x = keys[sz(a)];
        const TKey& y = keys[sz(b)];
        if (x.Class != y.Class)
            return x.Class < y.Class;
        if (x.Class == 1 && x.Value != y.Value)
            return descending ? y.Value < x.Value : x.Value < y.Value;
        return descending ? CompareCaptions(b, a) < 0 : CompareCaptions(a, b) < 0;
    });
}

int TDimensionState::CompareAlphaDigit(const QString& a, const QString& b) {
    QStringView x(a), y(b);
    for (;;) {
        if (x.isEmpty() || y.isEmpty())
            return AsciiCompare(x.toString(), y.toString(), true);
        const bool dx = isAsciiDigit(x[0]), dy = isAsciiDigit(y[0]);
        if (!dx && !dy) {
            qsizetype i = 0, j = 0;
            while (i < x.size() && !isAsciiDigit(x[i]))
                ++i;
            while (j < y.size() && !isAsciiDigit(y[j]))
                ++j;
            const int c = AsciiCompare(x.left(i).toString(), y.left(j).toString(), true);
            if (c != 0)
                return c;
            x = x.mid(i);
            y = y.mid(j);
            continue;
        }
        if (dx != dy)
            return dx ? -1 : 1; // a text starting with a digit first
        qsizetype i = 0, j = 0;
        while (i < x.size() && isAsciiDigit(x[i]))
            ++i;
        while (j < y.size() && isAsciiDigit(y[j]))
            ++j;
        if (i == 0 || j == 0)
            throw Exception(QStringLiteral("Error on alpha-digit compare strings + \"") + a +
                            QStringLiteral("\" \"") + b + QStringLiteral("\""));
        if (i != j)
            return i < j ? -1 : 1;
        const int c = AsciiCompare(x.left(i).toString(), y.left(j).toString(), true);
        if (c != 0)
            return c;
        x = x.mid(i);
        y = y.mid(j);
    }
}

int TDimensionState::CompareAlphaDigitCaptions(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    return CompareAlphaDigit(FAllDimMembers[sz(i1)]->Caption(), FAllDimMembers[sz(i2)]->Caption());
}

int TDimensionState::CompareLongMonthNames(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    return sign(LongMonthIndex(FAllDimMembers[sz(i1)]->Caption()) -
                LongMonthIndex(FAllDimMembers[sz(i2)]->Caption()));
}

int TDimensionState::CompareShortMonthNames(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    return sign(ShortMonthIndex(FAllDimMembers[sz(i1)]->Caption()) -
                ShortMonthIndex(FAllDimMembers[sz(i2)]->Caption()));
}

int TDimensionState::CompareLongDayNames(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    return sign(LongDayIndex(FAllDimMembers[sz(i1)]->Caption()) -
                LongDayIndex(FAllDimMembers[sz(i2)]->Caption()));
}

int TDimensionState::CompareShortDayNames(int i1, int i2) const {
    if (!Member(i1) || !Member(i2))
        return 0;
    return sign(ShortDayIndex(FAllDimMembers[sz(i1)]->Caption()) -
                ShortDayIndex(FAllDimMembers[sz(i2)]->Caption()));
}

} // namespace kv
