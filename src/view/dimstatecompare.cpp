#include "view/dimensionstate.h"

#include "foundation/exceptions.h"
#include "view/asciitext.h"
#include "view/dimstatetree.h"

#include <QLocale>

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
