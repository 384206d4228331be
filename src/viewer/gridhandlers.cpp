/*
 * Supplies the grid's callbacks: cell colours and label texts, the order of members in
 * date-derived dimensions, and two percentage calculators. Drawing changes the event's arguments
 * in place and paints nothing itself. Member order goes from the dimension's captions through
 * CompareDateDerivedTexts to month, weekday or date values. Both calculators share
 * PercentOfPrevious and differ only in the neighbour they pass to it.
 */
#include "viewer/gridhandlers.h"

#include "foundation/dataset.h"
#include "foundation/enumerations.h"
#include "view/dimensionstate.h"
#include "view/pivotinfo.h"
#include "view/pivotlabels.h"

#include <cmath>

namespace cs {

using namespace kv;

namespace {

bool isTotal(const TLabelNode* node) {
    return node && node->IsSubTotal();
}

// Unknown texts (index 0) after every known one, and equal among themselves.
int compareIndexes(int a, int b) {
    // Tested first so that two unknown texts compare equal. With 0 and 3 the result is 1, with 3
    // and 0 it is -1.
    if (a == b)
        return 0;
    if (a <= 0)
        return 1;
    if (b <= 0)
        return -1;
    return a < b ? -1 : 1;
}

QDate memberDate(const QString& text) {
    // The fixed form goes first, so 03.04.2020 is 3 April whatever the display format is.
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (date.isValid())
        return date;
    const QDateTime value = DateTimeFromDisplayText(text.trimmed());
    return value.isValid() ? value.date() : QDate();
}

} // namespace

void GridDrawCell(TDrawCellEventArgs& args, TGridInfo& gridInfo, bool showCountInLevel) {
    if (args.CellType == enData) {
        if (isTotal(args.ColLabelNode) || isTotal(args.RowLabelNode))
            args.Color = kTotalCellColor;
        return;
    }
    if (args.CellType != enDimLabel || !args.RowLabelNode)
        return;
    TLabelNode* label = args.RowLabelNode;
    // The buttons are tested first, so a total that has one is blue, not purple.
    if (label->HierButton() || label->ValueButton())
        args.FontColor = QColor(0, 0, 255);
    else if (label->IsSubTotal())
        args.FontColor = QColor(128, 0, 128);
    if (showCountInLevel && label->Expandable() && !label->Expanded()) {
        // One is taken off for the total: a count of 5 shows (4). The maximum keeps a count of 0
        // from showing (-1).
        const int n = std::max(0, gridInfo.CalcLabelNodeChildCount(label, false) - 1);
        args.ValueString += QStringLiteral(" (%1)").arg(n);
    }
}

int CompareDateDerivedTexts(const QString& fieldName, const QString& text1, const QString& text2) {
    // Upper-cased, so the markers match in any case and anywhere in the name; the first match
    // decides.
    const QString f = fieldName.toUpper();
    if (f.contains(QLatin1String("MONTH_")))
        return compareIndexes(LongMonthIndex(text1.trimmed()), LongMonthIndex(text2.trimmed()));
    if (f.contains(QLatin1String("DAYOFWEEK_")))
        return compareIndexes(LongDayIndex(text1.trimmed()), LongDayIndex(text2.trimmed()));
    if (f.contains(QLatin1String("DAYASSTRING_"))) {
        const QDate a = memberDate(text1), b = memberDate(text2);
        if (a.isValid() && b.isValid())
            return a < b ? -1 : (b < a ? 1 : 0);
        if (a.isValid() != b.isValid())
            return a.isValid() ? -1 : 1;
        return 0;
    }
    return 0;
}

int GridCompareDimensionMembers(const TDimensionState& dimState, int index1, int index2) {
    return CompareDateDerivedTexts(dimState.FieldName(), dimState.GetCaption(index1),
                                   dimState.GetCaption(index2));
}

bool PercentOfPrevious(const TDataCell& cell, const TDataCell& previous, double& result) {
    if (!cell.NotEmpty || !previous.NotEmpty)
        return false;
    // 50 after 40 gives 125. Dividing by a value near zero would blow the result up, so that case
    // gives 0 and still counts as a result.
    result = std::fabs(previous.Data) <= 0.001 ? 0.0 : cell.Data * 100.0 / previous.Data;
    return true;
}

void GridGetSubFunctionCalculator(TSubFunction subFun, TSubFunctionCalculator& calculator) {
    if (subFun == sstCustom1) {
        calculator = [](const TSubFunctionCalculatorArgs& a, double& res) {
            const TFuncData* data = a.FunctionData;
            const int c = a.ColTreeIndex, r = a.RowTreeIndex;
            // Row 0 has no row before it, and the bounds keep both reads inside the data. On
            // false, res is left untouched.
            if (!data || r <= 0 || r >= data->Height() || c < 0 || c >= data->Width())
                return false;
            return PercentOfPrevious(data->GetItem(c, r), data->GetItem(c, r - 1), res);
        };
    } else if (subFun == sstCustom2) {
        calculator = [](const TSubFunctionCalculatorArgs& a, double& res) {
            const TFuncData* data = a.FunctionData;
            const int c = a.ColTreeIndex, r = a.RowTreeIndex;
            if (!data || c <= 0 || c >= data->Width() || r < 0 || r >= data->Height())
                return false;
            return PercentOfPrevious(data->GetItem(c, r), data->GetItem(c - 1, r), res);
        };
    }
}

} // namespace cs
