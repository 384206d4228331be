/*
 * Resolves the names that options use for aggregate functions and sub-functions, lists the
 * possible names for errors and help, and puts standard captions into the language of the run. It
 * rests on parallel lists: position i in a key table, in the matching short-name list and in the
 * grid's definitions has to mean the same standard definition. Functions and sub-functions share
 * the same templates and differ only in the lists handed in. Definitions beyond the standard ones
 * are reached by display name alone.
 */
#include "cli/functionnames.h"

#include "cli/language.h"
#include "engine/functiondefs.h"
#include "foundation/messages.h"
#include "view/pivotinfo.h"

#include <array>

namespace kv::cli {

namespace {

// Sizes the key tables and bounds the loops over standard definitions. A new one needs its key,
// its short name and a higher count together: a missing key would leave a null pointer in the
// table, and a missing short name would be read past the end of its list.
constexpr int kStandardFunctions = 11;
constexpr int kStandardSubFunctions = 9;

const std::array<const MessageKey*, kStandardFunctions> kFunctionKeys{
    &kvstSum,    &kvstCount,      &kvstAverage,  &kvstMin,      &kvstMax,   &kvstVariance,
    &kvstStdDev, &kvstMeanAbsDev, &kvstSkewness, &kvstKurtosis, &kvstMedian};
const std::array<const MessageKey*, kStandardSubFunctions> kSubFunctionKeys{
    &kvsstValue,
    &kvsstRankByRow,
    &kvsstRankByCol,
    &kvsstPercentByRow,
    &kvsstPercentByCol,
    &kvsstCompareWithPrevByRow,
    &kvsstCompareWithPrevByCol,
    &kvsstCumulativeSumByRow,
    &kvsstCumulativeSumByCol};

// A catalogue caption of standard definition I in either language.
template <size_t N>
bool isCatalogueCaption(const std::array<const MessageKey*, N>& keys, int i, const QString& name,
                        Qt::CaseSensitivity cs) {
    // Definitions past the table have no catalogue text, so they never match.
    if (i < 0 || i >= static_cast<int>(N))
        return false;
    const MessageKey& key = *keys[static_cast<size_t>(i)];
    return name.compare(QString::fromUtf16(key.builtIn), cs) == 0 ||
           name.compare(EnglishText(key), cs) == 0;
}

// Returns the position in defs. An exact display name wins at once, even after an earlier match
// that ignores case. With definitions "Total" and "total", the name "total" finds the second,
// while "TOTAL" fits both and is left to the short names and captions.
template <class Defs, size_t N>
int find(const Defs& defs, const std::array<const MessageKey*, N>& keys,
         const QStringList& shortNames, const QString& name) {
    const QString wanted = name.trimmed();
    int folded = -1;
    int foldedCount = 0;
    for (int i = 0; i < defs.Count(); ++i) {
        if (!defs[i].fUserAllowed)
            continue;
        if (defs[i].fDisplayName == wanted)
            return i;
        if (defs[i].fDisplayName.compare(wanted, Qt::CaseInsensitive) == 0) {
            folded = i;
            ++foldedCount;
        }
    }
    // Two or more matches are ambiguous, so none of them is taken.
    if (foldedCount == 1)
        return folded;
    // Display names have been tried by now, so a definition whose display name equals a short name
    // comes before the standard one.
    for (int i = 0; i < defs.Count() && i < static_cast<int>(N); ++i) {
        if (!defs[i].fUserAllowed)
            continue;
        if (shortNames[i].compare(wanted, Qt::CaseInsensitive) == 0 ||
            isCatalogueCaption(keys, i, wanted, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

template <class Defs> QString choices(const Defs& defs, const QStringList& shortNames) {
    QStringList names;
    QStringList shortOnes;
    for (int i = 0; i < defs.Count(); ++i) {
        if (!defs[i].fUserAllowed)
            continue;
        names.append(QLatin1Char('"') + defs[i].fDisplayName + QLatin1Char('"'));
        // Only the leading, standard positions have a short name; later definitions are listed by
        // display name alone.
        if (i < shortNames.size())
            shortOnes.append(shortNames[i]);
    }
    QString text = names.join(QStringLiteral(", "));
    if (!shortOnes.isEmpty())
        text += QStringLiteral("; or %1").arg(shortOnes.join(QStringLiteral(", ")));
    return text;
}

} // namespace

const QStringList& FunctionShortNames() {
    // Built on the first call and kept, so the returned reference stays valid. The order must
    // follow kFunctionKeys, since find and the help pair the two by position.
    static const QStringList names{
        QStringLiteral("sum"),    QStringLiteral("count"),   QStringLiteral("avg"),
        QStringLiteral("min"),    QStringLiteral("max"),     QStringLiteral("var"),
        QStringLiteral("stddev"), QStringLiteral("meandev"), QStringLiteral("skew"),
        QStringLiteral("kurt"),   QStringLiteral("median")};
    return names;
}

const QStringList& SubFunctionShortNames() {
    // Paired by position with kSubFunctionKeys in the same way.
    static const QStringList names{
        QStringLiteral("value"),    QStringLiteral("rank-row"),   QStringLiteral("rank-col"),
        QStringLiteral("pct-row"),  QStringLiteral("pct-col"),    QStringLiteral("diff-row"),
        QStringLiteral("diff-col"), QStringLiteral("cumsum-row"), QStringLiteral("cumsum-col")};
    return names;
}

int FindFunction(const TFunctionDefs& defs, const QString& name) {
    return find(defs, kFunctionKeys, FunctionShortNames(), name);
}

int FindSubFunction(const TSubFunctionDefs& defs, const QString& name) {
    return find(defs, kSubFunctionKeys, SubFunctionShortNames(), name);
}

QString FunctionChoices(const TFunctionDefs& defs) {
    return choices(defs, FunctionShortNames());
}

QString SubFunctionChoices(const TSubFunctionDefs& defs) {
    return choices(defs, SubFunctionShortNames());
}

// Changes the definitions in place, and has to run once the language is set, because
// GetMessageText supplies the new caption. The comparison minds case, so a user's "SUM" stays
// while the catalogue's "Sum" is replaced.
void RecaptionStandardDefinitions(TGridInfo& grid) {
    TFunctionDefs& functions = grid.FunctionDefs();
    for (int i = 0; i < functions.Count() && i < kStandardFunctions; ++i)
        if (isCatalogueCaption(kFunctionKeys, i, functions[i].fDisplayName, Qt::CaseSensitive))
            functions[i].fDisplayName = GetMessageText(*kFunctionKeys[static_cast<size_t>(i)]);
    TSubFunctionDefs& subFunctions = grid.SubFunctionDefs();
    for (int i = 0; i < subFunctions.Count() && i < kStandardSubFunctions; ++i)
        if (isCatalogueCaption(kSubFunctionKeys, i, subFunctions[i].fDisplayName,
                               Qt::CaseSensitive))
            subFunctions[i].fDisplayName =
                GetMessageText(*kSubFunctionKeys[static_cast<size_t>(i)]);
    // Formulas name functions by their display names.
    grid.SummarySettings().InvalidateFormulas();
}

QString FunctionNamesHelp() {
    QString text = QStringLiteral("functions:\n");
    auto line = [&](const QString& shortName, const MessageKey& key) {
        // The negative width pads the short name on the right to 11 characters, so the captions
        // line up. The longest short names have 10.
        text += QStringLiteral("  %1 %2 / %3\n")
                    .arg(shortName, -11)
                    .arg(QString::fromUtf16(key.builtIn), EnglishText(key));
    };
    for (int i = 0; i < kStandardFunctions; ++i)
        line(FunctionShortNames()[i], *kFunctionKeys[static_cast<size_t>(i)]);
    text += QStringLiteral("sub-functions:\n");
    for (int i = 0; i < kStandardSubFunctions; ++i)
        line(SubFunctionShortNames()[i], *kSubFunctionKeys[static_cast<size_t>(i)]);
    return text;
}

} // namespace kv::cli
