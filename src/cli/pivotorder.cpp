/*
 * Turns the texts of the sort and top options into plain structs, then applies a sort to a pivot
 * grid. The parsers look only at the text and report a bad value through their bool and error
 * string, while the steps that need the grid throw Exception. ResolveSortColumn matches the parsed
 * names against what the grid shows, and the column it returns is what SortRows takes;
 * FirstShownColumn yields a column of the same kind without any names.
 */
#include "cli/pivotorder.h"

#include "cli/functionnames.h"
#include "engine/summarysettings.h"
#include "foundation/exceptions.h"
#include "view/pivotinfo.h"

namespace kv::cli {

namespace {

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// An exact match wins at once; otherwise a match that ignores case counts only if it is the sole
// one. With summaries "Sales" and "SALES", "SALES" gives 1 but "sales" folds to both and gives -1,
// the same as an unknown name.
int summaryIndex(const TSummarySettings& settings, const QString& name) {
    int found = -1;
    int folded = 0;
    for (int i = 0; i < settings.Count(); ++i) {
        if (settings[i].DisplayName() == name)
            return i;
        if (settings[i].DisplayName().compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            ++folded;
        }
    }
    return folded == 1 ? found : -1;
}

// The bound on sub is tested first because the next test indexes the definitions with it. A
// calculated summary counts as shown under stSum only, whatever function is asked for.
bool shown(const TGridInfo& grid, const TSummaryInfo& info, TFunction fun, TSubFunction sub) {
    return sub < grid.SubFunctionDefs().Count() && grid.SubFunctionDefs()[sub].fUserAllowed &&
           (!info.Calculated() || fun == stSum) && info.Function(fun).SubFunction(sub).Visible();
}

} // namespace

bool ParseSortOption(const QString& value, TSortOption& sort, QString& error) {
    QStringList parts = value.split(QLatin1Char(':'));
    for (QString& p : parts)
        p = p.trimmed();
    // A direction is looked for only after a first part, so a lone "desc" is a summary of that
    // name. "Sales:desc" leaves the function empty, and "Sales:Sum:desc" leaves two parts once the
    // direction is removed.
    const QString last = parts.size() > 1 ? parts.last() : QString();
    if (last.compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0 ||
        last.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0) {
        sort.Descending = last.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
        parts.removeLast();
    }
    // An empty function part is refused, as in "Sales::asc"; leaving the function out means
    // leaving out its colon too.
    if (parts.isEmpty() || parts.size() > 2 || parts[0].isEmpty() ||
        (parts.size() == 2 && parts[1].isEmpty())) {
        error = QStringLiteral("--sort %1: expected SUMMARY[:FUNCTION][:asc|desc]").arg(value);
        return false;
    }
    sort.Summary = parts[0];
    sort.Function = parts.value(1);
    return true;
}

bool ParseTopOption(const QString& value, TTopOption& top, QString& error) {
    // Only the first colon separates, so "5:A:B" means 5 members of dimension "A:B". Without a
    // colon the index is -1, and left(-1) returns the whole text.
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    bool ok = false;
    top.Count = value.left(colon).trimmed().toInt(&ok);
    top.Dimension = colon < 0 ? QString() : value.mid(colon + 1).trimmed();
    if (!ok || top.Count <= 0 || (colon >= 0 && top.Dimension.isEmpty())) {
        error = QStringLiteral("--top %1: expected N[:DIMENSION] with N above 0").arg(value);
        return false;
    }
    return true;
}

TValueColumn ResolveSortColumn(TGridInfo& grid, const TSortOption& sort) {
    const TSummarySettings& settings = grid.SummarySettings();
    const int s = summaryIndex(settings, sort.Summary);
    if (s < 0) {
        QStringList names;
        for (int i = 0; i < settings.Count(); ++i)
            names.append(quoted(settings[i].DisplayName()));
        throw Exception(QStringLiteral("--sort: unknown summary %1; the grid has %2")
                            .arg(quoted(sort.Summary), names.join(QStringLiteral(", "))));
    }
    const TSummaryInfo& info = settings[s];
    TValueColumn column;
    column.SumInfoID = s;
    int f = -1;
    if (!sort.Function.isEmpty()) {
        f = FindFunction(grid.FunctionDefs(), sort.Function);
        if (f < 0)
            throw Exception(QStringLiteral("--sort: unknown function %1; there are %2")
                                .arg(quoted(sort.Function), FunctionChoices(grid.FunctionDefs())));
    } else {
        // No function was named: take the lowest-numbered visible one, passing over everything but
        // stSum for a calculated summary.
        for (int k = 0; k < kFunctionCount && f < 0; ++k)
            if ((!info.Calculated() || k == stSum) &&
                info.Function(static_cast<TFunction>(k)).Visible())
                f = k;
        if (f < 0)
            throw Exception(
                QStringLiteral("--sort: %1 is not shown").arg(quoted(info.DisplayName())));
    }
    column.Fun = static_cast<TFunction>(f);
    // The value is preferred wherever it stands in the enumeration; the loop below runs only if it
    // is not shown.
    int sub = -1;
    if (shown(grid, info, column.Fun, sstValue))
        sub = sstValue;
    for (int k = 0; k < kSubFunctionCount && sub < 0; ++k)
        if (shown(grid, info, column.Fun, static_cast<TSubFunction>(k)))
            sub = k;
    if (sub < 0)
        throw Exception(
            QStringLiteral("--sort: %1 is not shown under %2; add it to --functions")
                .arg(quoted(info.DisplayName()), quoted(grid.FunctionDefs()[f].fDisplayName)));
    column.SubFun = static_cast<TSubFunction>(sub);
    return column;
}

TValueColumn FirstShownColumn(TGridInfo& grid) {
    TValueColumn column;
    grid.Col2SumFun(0, column.SumInfoID, column.Fun, column.SubFun);
    return column;
}

void SortRows(TGridInfo& grid, const TValueColumn& column, bool descending) {
    // Over all columns: the column total, or no column label without column dimensions.
    const TLabelNode* total = nullptr;
    if (grid.ColLabelNodes().Count() > 0) {
        total = grid.ColLabelNodes().FindSubTotal();
        if (!total)
            throw Exception(QStringLiteral("--sort orders the rows by the column totals, which "
                                           "--totals none hides"));
    }
    // A null total stands for a grid without column dimensions, which has no column label to name.
    grid.SetSortedColumn(total, column.SumInfoID, column.Fun, column.SubFun,
                         descending ? soDescending : soAscending);
    // Reading the sorted column back tells whether the request matched a column of the grid; a
    // negative index means it did not.
    TValueSortType type = soNone;
    if (grid.GetSortedColumn(type) < 0)
        throw Exception(QStringLiteral("--sort: the grid shows no column of %1")
                            .arg(quoted(grid.SummarySettings()[column.SumInfoID].DisplayName())));
}

} // namespace kv::cli
