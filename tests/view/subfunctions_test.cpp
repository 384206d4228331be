/*
 * Checks the sub-function values that TGridSummaryArray derives from plain cell values: ranks,
 * percentages, differences from the previous member, running sums and handler-supplied
 * calculators. The tests build label trees and a value table in a TTestSummaryHost, call Rebuild
 * on an array bound to that host, then read cells by row and column label, where nullptr means the
 * whole area. Labels, values and any handler are put in place before the Rebuild whose results are
 * checked. Expected values are worked out by hand, except in the two-level test, which recomputes
 * them from the same value table.
 */
#include "support/subfunfixture.h"
#include "view/pivotsummaryarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace kv;
using namespace kv::test;

namespace {

// The value of one cell as the array reads it; nullopt for an empty cell.
std::optional<double> read(TGridSummaryArray& array, const TLabelNode* row, const TLabelNode* col,
                           TSubFunction subFun, int sumInfoID = 0, TFunction fun = stSum) {
    // An unlikely start value proves that GetData2 itself writes 0 when it reports an empty cell,
    // rather than leaving the argument untouched.
    double res = -12345;
    if (!array.GetData2(row, col, sumInfoID, fun, subFun, res)) {
        EXPECT_EQ(res, 0) << "an empty cell reads as 0";
        return std::nullopt;
    }
    return res;
}

// The two-level test sweeps this list. Its reference treats any sub-function without its own case
// as a running sum, and takes the column sense unless it is named in byRow, so a new entry here
// needs matching code there.
const std::vector<TSubFunction> kStandard{sstRankByRow,
                                          sstRankByCol,
                                          sstPercentByRow,
                                          sstPercentByCol,
                                          sstCompareWithPrevByRow,
                                          sstCompareWithPrevByCol,
                                          sstCumulativeSumByRow,
                                          sstCumulativeSumByCol};

} // namespace

// A rank is one plus the number of siblings with a strictly greater value, so ties share a rank
// and leave a gap after it. Here both 7s rank 1, 5 has two greater values and ranks 3, and 3 has
// three and ranks 4. The empty sibling gets no rank and pushes nobody down.
TEST(SubFunctions, RanksFollowCompetitionRankingAndIgnoreEmptySiblings) {
    const std::vector<std::optional<double>> values{5, 7, std::nullopt, 7, 3};
    const std::vector<std::optional<double>> ranks{3, 1, std::nullopt, 1, 4};
    for (const bool byRow : {true, false}) {
        SCOPED_TRACE(byRow ? "by row" : "by column");
        TTestSummaryHost host;
        TGridSummaryArray array(host);
        std::vector<TLabelNode*> labels;
        for (size_t i = 0; i < values.size(); ++i) {
            // Labels go on one axis only. The other axis stays nullptr, so the same five values
            // are ranked once across columns and once down rows.
            labels.push_back((byRow ? host.Cols : host.Rows).Add(nullptr, 1, int(i)));
            if (values[i])
                byRow ? host.Set(nullptr, labels[i], *values[i])
                      : host.Set(labels[i], nullptr, *values[i]);
        }
        host.Show({sstRankByRow, sstRankByCol});
        array.Rebuild();
        for (size_t i = 0; i < labels.size(); ++i) {
            const TLabelNode* row = byRow ? nullptr : labels[i];
            const TLabelNode* col = byRow ? labels[i] : nullptr;
            EXPECT_EQ(read(array, row, col, byRow ? sstRankByRow : sstRankByCol), ranks[i]) << i;
            // The other sense has no labels to compare with.
            EXPECT_EQ(read(array, row, col, byRow ? sstRankByCol : sstRankByRow),
                      values[i] ? std::optional<double>(1) : std::nullopt);
        }
    }
}

// A percentage is own * 100 / total, with the total read from the cell whose other label is
// nullptr. A zero or absent total gives 0 instead of a division, while a cell with no value of its
// own stays empty.
TEST(SubFunctions, PercentOfAZeroOrEmptyTotalIsZero) {
    TTestSummaryHost host;
    TGridSummaryArray array(host);
    TLabelNode* r1 = host.Rows.Add(nullptr, 0, 0);
    TLabelNode* r2 = host.Rows.Add(nullptr, 0, 1);
    TLabelNode* r3 = host.Rows.Add(nullptr, 0, 2);
    TLabelNode* c1 = host.Cols.Add(nullptr, 1, 0);
    TLabelNode* c2 = host.Cols.Add(nullptr, 1, 1);
    host.Set(r1, c1, 25);
    host.Set(r1, c2, 75);
    host.Set(r2, c1, 3);
    host.Set(r3, c1, 5);
    host.Set(r1, nullptr, 100); // row totals; r3 has none
    host.Set(r2, nullptr, 0);
    host.Set(nullptr, c1, 0); // column totals
    host.Set(nullptr, c2, 150);
    host.Show({sstPercentByRow, sstPercentByCol});
    array.Rebuild();

    EXPECT_EQ(read(array, r1, c1, sstPercentByRow), 25);
    EXPECT_EQ(read(array, r1, c2, sstPercentByRow), 75);
    // r2's total is set to 0 and r3's was never set; both lead to 0, although the cells hold 3 and
    // 5.
    EXPECT_EQ(read(array, r2, c1, sstPercentByRow), 0);
    EXPECT_EQ(read(array, r3, c1, sstPercentByRow), 0);
    // The cell's own emptiness wins over the zero total.
    EXPECT_EQ(read(array, r2, c2, sstPercentByRow), std::nullopt);
    for (const TLabelNode* row : {r1, r2, r3})
        EXPECT_EQ(read(array, row, c1, sstPercentByCol), 0);
    // 75 * 100 / 150, against the column total rather than the row total used above.
    EXPECT_EQ(read(array, r1, c2, sstPercentByCol), 50);
}

TEST(SubFunctions, CompareWithPreviousNeedsAPreviousMemberWithAValue) {
    TTestSummaryHost host;
    TGridSummaryArray array(host);
    // Added first, so the total stands directly before c[0] and is its previous sibling.
    TLabelNode* total = host.Cols.Total(nullptr, 1);
    std::vector<TLabelNode*> c;
    for (int i = 0; i < 5; ++i)
        c.push_back(host.Cols.Add(nullptr, 1, i));
    host.Set(nullptr, total, 20);
    host.Set(nullptr, c[0], 4);
    host.Set(nullptr, c[1], 10);
    host.Set(nullptr, c[3], 1); // c[2] and c[4] empty
    host.Show({sstCompareWithPrevByRow});
    array.Rebuild();

    EXPECT_EQ(read(array, nullptr, total, sstCompareWithPrevByRow), std::nullopt);
    EXPECT_EQ(read(array, nullptr, c[0], sstCompareWithPrevByRow), std::nullopt) << "after a total";
    // 10 - 4, the one place in this list where both neighbours are members with values.
    EXPECT_EQ(read(array, nullptr, c[1], sstCompareWithPrevByRow), 6);
    EXPECT_EQ(read(array, nullptr, c[2], sstCompareWithPrevByRow), std::nullopt);
    EXPECT_EQ(read(array, nullptr, c[3], sstCompareWithPrevByRow), std::nullopt)
        << "previous is empty";
    // The cell's own value is absent, which empties the result even though c[3] before it has one.
    EXPECT_EQ(read(array, nullptr, c[4], sstCompareWithPrevByRow), std::nullopt);

    // The first member of a list has nothing to compare with.
    TTestSummaryHost first;
    TGridSummaryArray firstArray(first);
    TLabelNode* only = first.Cols.Add(nullptr, 1, 0);
    TLabelNode* second = first.Cols.Add(nullptr, 1, 1);
    first.Set(nullptr, only, 4);
    first.Set(nullptr, second, 9);
    // Nothing beyond sstValue was made visible in this host, yet the comparison below must still
    // work: reading a sub-function does not depend on showing it.
    firstArray.Rebuild();
    EXPECT_EQ(read(firstArray, nullptr, only, sstCompareWithPrevByRow), std::nullopt);
    EXPECT_EQ(read(firstArray, nullptr, second, sstCompareWithPrevByRow), 5);
}

// An empty cell adds nothing to the running sum but still shows the sum reached so far; only cells
// before the first value are empty. The values (empty, 1, empty, 4) therefore read as empty, 1, 1,
// 5.
TEST(SubFunctions, CumulativeSumSkipsEmptyCellsAndKeepsAccumulating) {
    TTestSummaryHost host;
    TGridSummaryArray array(host);
    std::vector<TLabelNode*> r;
    for (int i = 0; i < 4; ++i)
        r.push_back(host.Rows.Add(nullptr, 0, i));
    TLabelNode* total = host.Rows.Total(nullptr, 0);
    host.Set(r[1], nullptr, 1);
    host.Set(r[3], nullptr, 4);
    host.Set(total, nullptr, 5);
    array.Rebuild();

    const std::vector<std::optional<double>> expected{std::nullopt, 1, 1, 5};
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(read(array, r[i], nullptr, sstCumulativeSumByCol), expected[i]) << i;
    // The top-level total stands for the whole list.
    EXPECT_EQ(read(array, total, nullptr, sstCumulativeSumByCol), 5);
    // Without labels along the summed axis there is no running sum at all, unlike the rank, which
    // reads 1 in the same situation.
    EXPECT_EQ(read(array, r[3], nullptr, sstCumulativeSumByRow), std::nullopt)
        << "no column labels";
}

// A total nested under a parent is placed among the parent's siblings, at the parent's position,
// but contributes its own value. The total of A gets 15 while A itself gets 8, so a mix-up of the
// two changes the results.
TEST(SubFunctions, TotalLabelsArePlacedThroughTheirParent) {
    // Columns: X, A (expanded: a1, a2, total of A), B.
    TTestSummaryHost host;
    TGridSummaryArray array(host);
    TLabelNode* x = host.Cols.Add(nullptr, 1, 0);
    TLabelNode* a = host.Cols.Add(nullptr, 1, 1);
    TLabelNode* a1 = host.Cols.Add(a, 1, 10);
    TLabelNode* a2 = host.Cols.Add(a, 1, 11);
    TLabelNode* ta = host.Cols.Total(a, 1);
    TLabelNode* b = host.Cols.Add(nullptr, 1, 2);
    host.Set(nullptr, x, 10);
    host.Set(nullptr, a, 8);
    host.Set(nullptr, a1, 3);
    host.Set(nullptr, a2, 5);
    host.Set(nullptr, ta, 15); // the total's own value is used, not its parent's
    host.Set(nullptr, b, 20);
    array.Rebuild();

    // Only 20 exceeds 15. With A's own 8 the rank would be 3, since 10 and 20 are both greater.
    EXPECT_EQ(read(array, nullptr, ta, sstRankByRow), 2);            // 15 among 10, 8, 20
    EXPECT_EQ(read(array, nullptr, ta, sstCompareWithPrevByRow), 5); // 15 - 10
    EXPECT_EQ(read(array, nullptr, ta, sstCumulativeSumByRow), 25);  // 10 + 15
    // The 15 of the total in the same list is not counted; otherwise a1 would rank 3.
    EXPECT_EQ(read(array, nullptr, a1, sstRankByRow), 2);            // among 3, 5
    EXPECT_EQ(read(array, nullptr, a2, sstCompareWithPrevByRow), 2);
    EXPECT_EQ(read(array, nullptr, a2, sstCumulativeSumByRow), 8);
    // The previous sibling is the label A, not the total beneath it; using 15 would give 5.
    EXPECT_EQ(read(array, nullptr, b, sstCompareWithPrevByRow), 12); // 20 - A's 8
}

// The handler receives each calculator by reference and may fill, replace or clear it. With no
// calculator left, the cell reads its plain value.
TEST(SubFunctions, UserSubFunctionsComeFromTheHandler) {
    TTestSummaryHost host;
    TGridSummaryArray array(host);
    TLabelNode* c1 = host.Cols.Add(nullptr, 1, 0);
    TLabelNode* c2 = host.Cols.Add(nullptr, 1, 1);
    host.Set(nullptr, c1, 4);
    host.Set(nullptr, c2, 6);
    host.Show({sstCustom1, sstRankByRow});
    array.Rebuild();

    // Without a handler: the plain value, and no matrix.
    EXPECT_EQ(read(array, nullptr, c2, sstCustom1), 6);
    EXPECT_EQ(array.GetFuncData(0, stSum, sstCustom1), nullptr);

    // A handler supplies the user calculator, sees the standard one, and may remove it.
    std::vector<bool> standardSeen(kSubFunctionCount, false);
    // The handler is installed after the first Rebuild, so the second one below is what brings its
    // calculators into use.
    host.OnGetSubFunctionCalculator = [&](TSubFunction s, TSubFunctionCalculator& calc) {
        standardSeen[s] = bool(calc);
        if (s == sstCustom1)
            calc = [](const TSubFunctionCalculatorArgs& args, double& res) {
                // GetItem takes the column index first and the row index second.
                const TDataCell& own =
                    args.FunctionData->GetItem(args.ColTreeIndex, args.RowTreeIndex);
                // SumIndex comes from the host's CellSumIndex as row value, then column value. For
                // c2 the column value is 1, so the result is 6 * 2 + 1 = 13.
                res = own.Data * 2 + args.SumIndex[1];
                return own.NotEmpty && args.SumInfo->FieldName() == "Amount";
            };
        if (s == sstRankByRow)
            calc = nullptr;
    };
    array.Rebuild();
    EXPECT_EQ(read(array, nullptr, c2, sstCustom1), 13);
    EXPECT_EQ(read(array, nullptr, c2, sstRankByRow), 6) << "no calculator: plain value";
    // The user slot arrives empty, whereas the rank arrives with its standard calculator already
    // filled in.
    EXPECT_FALSE(standardSeen[sstCustom1]);
    EXPECT_TRUE(standardSeen[sstRankByRow]);
}

// Counts the value columns each column label needs at each lowest level. With sub-functions
// lowest, Amount gives three and Qty one, hence 4; with functions lowest it is stSum, stCount and
// stMin, hence 3; with summaries lowest it is one per summary, hence 2.
TEST(SubFunctions, RebuildFixesTheDisplayedFunctionsAndColumnsPerLabel) {
    struct Case {
        TSubLevelNodeType lowest;
        bool disallowRankByRow;
        TFunction fun;
        TSubFunction subFun;
        int colsOnValue;
    };
    // Amount: stSum {value, rank by row}, stCount {percent by column}; Qty: stMin {rank by col}.
    const Case cases[] = {
        {ltSubFunction, false, stSum, sstValue, 4},
        {ltSubFunction, true, stSum, sstValue, 3},
        {ltFunction, false, stSum, sstRankByCol, 3},
        {ltSummary, false, stMin, sstRankByCol, 2},
    };
    for (const Case& c : cases) {
        // The flag is added to the trace number to tell the two ltSubFunction cases apart.
        SCOPED_TRACE(int(c.lowest) * 10 + c.disallowRankByRow);
        TTestSummaryHost host;
        TGridSummaryArray array(host);
        const int qty = host.AddSummary("Qty");
        host.Show({sstRankByRow});
        host.Show({sstPercentByCol}, 0, stCount);
        // A new summary starts with this sub-function visible. Hiding it leaves stMin as Qty's one
        // function, as the expected 3 of the ltFunction case requires.
        host.Settings[qty].GetFunctions(stSum).SubFunction(sstValue).SetVisible(false);
        host.Show({sstRankByCol}, qty, stMin);
        host.Lowest = c.lowest;
        // Disallowing a sub-function removes its column even though its visible flag stays set,
        // which takes the count from 4 to 3.
        host.Defs[sstRankByRow].fUserAllowed = !c.disallowRankByRow;
        array.Rebuild();
        EXPECT_EQ(array.FunctionDisplayed(), c.fun);
        EXPECT_EQ(array.SubFunctionDisplayed(), c.subFun);
        EXPECT_EQ(array.GridColsOnValue(), c.colsOnValue);
        EXPECT_EQ(array.SumInfoIDs(), (std::vector<int>{0, qty}));
    }
}

TEST(SubFunctions, LayoutsTooLargeForAMatrixReadPlainValues) {
    TTestSummaryHost host;
    TGridSummaryArray array(host);
    const int side = 4100; // 16.8 million cells, above the limit
    for (int i = 0; i < side; ++i) {
        host.Rows.Add(nullptr, 0, i);
        host.Cols.Add(nullptr, 1, i);
    }
    const TLabelNode* row = host.Rows.Top()[7];
    const TLabelNode* col = host.Cols.Top()[9];
    host.Set(row, col, 42);
    array.Rebuild();
    EXPECT_EQ(read(array, row, col, sstRankByRow), 42);
    EXPECT_EQ(array.GetFuncData(0, stSum, sstRankByRow), nullptr);
    // Filling a matrix would read plain values cell by cell, so a low read count shows that the
    // array gave up before starting.
    EXPECT_LT(host.PlainReads, 10) << "no matrix was filled";
}

// Every standard sub-function over a two-level layout with totals and empty cells, against a
// reference that works on the labels and the value table directly.
TEST(SubFunctions, MatchTheReferenceOnATwoLevelLayout) {
    TTestSummaryHost host;
    // Rows: R1 (expanded by hierarchy: r11, r12, total), R2, grand total.
    TLabelNode* R1 = host.Rows.Add(nullptr, 0, 0);
    host.Rows.Add(R1, 0, 10);
    host.Rows.Add(R1, 0, 11);
    host.Rows.Total(R1, 0);
    host.Rows.Add(nullptr, 0, 1);
    host.Rows.Total(nullptr, 0);
    // Columns: grand total, C1 (expanded into dimension 2: total, c11, c12), C2, C3.
    host.Cols.Total(nullptr, 1);
    TLabelNode* C1 = host.Cols.Add(nullptr, 1, 0);
    host.Cols.Total(C1, 2);
    host.Cols.Add(C1, 2, 0);
    host.Cols.Add(C1, 2, 1);
    host.Cols.Add(nullptr, 1, 1);
    host.Cols.Add(nullptr, 1, 2);

    TLabelNumbering rowsN, colsN;
    rowsN.Number(&host.Rows.Top());
    colsN.Number(&host.Cols.Top());
    // All labels count here, including the expanded R1 and C1. The visible lists further down
    // leave those two out and hold 5 and 6 leaves.
    ASSERT_EQ(rowsN.NodeCount(), 6);
    ASSERT_EQ(colsN.NodeCount(), 7);
    // Values with ties, zeros and holes; the area totals too.
    std::map<std::pair<const TLabelNode*, const TLabelNode*>, double> value;
    for (TLabelNode* r : rowsN.Nodes())
        for (TLabelNode* c : colsN.Nodes()) {
            // Numbers the cells row by row, seven columns to a row, so that the holes and values
            // below depend only on position.
            const int k = rowsN.TreeIndex(r) * 7 + colsN.TreeIndex(c);
            if (k % 5 == 3)
                continue;
            // Yields -3 to 7: k = 1 gives 37 % 11 - 3 = 1, and k = 12 gives the same, which
            // supplies the ties.
            value[{r, c}] = (k * 37) % 11 - 3;
        }
    // Some row and column totals are 0, and the column with index 4 has none, so the percentages
    // meet both kinds of unusable total.
    for (TLabelNode* r : rowsN.Nodes())
        value[{r, nullptr}] = rowsN.TreeIndex(r) % 3 == 0 ? 0 : 40 + rowsN.TreeIndex(r);
    for (TLabelNode* c : colsN.Nodes())
        if (colsN.TreeIndex(c) != 4)
            value[{nullptr, c}] = colsN.TreeIndex(c) == 2 ? 0 : 17 + colsN.TreeIndex(c);
    // The host gets exactly the values the reference reads, so any difference comes from the
    // calculation.
    for (const auto& [key, v] : value)
        host.Set(key.first, key.second, v);

    const auto valueOf = [&](const TLabelNode* r, const TLabelNode* c) -> std::optional<double> {
        const auto it = value.find({r, c});
        return it == value.end() ? std::nullopt : std::optional<double>(it->second);
    };
    // Reference: Label is the label whose siblings are compared; At(sibling) its cell.
    const auto reference = [&](TSubFunction s, const TLabelNode* r,
                               const TLabelNode* c) -> std::optional<double> {
        const bool byRow = s == sstRankByRow || s == sstPercentByRow ||
                           s == sstCompareWithPrevByRow || s == sstCumulativeSumByRow;
        const TLabelNode* label = byRow ? c : r;
        const auto at = [&](const TLabelNode* sibling) {
            return byRow ? valueOf(r, sibling) : valueOf(sibling, c);
        };
        const std::optional<double> own = valueOf(r, c);
        const bool topTotal = label->IsSubTotal() && !label->Parent();
        // Moves a nested total to its parent's position; a top-level total has no parent and is
        // handled apart as topTotal.
        const TLabelNode* place = label->IsSubTotal() && label->Parent() ? label->Parent() : label;
        std::vector<const TLabelNode*> siblings;
        for (int i = 0; i < place->LabelNodes()->Count(); ++i)
            siblings.push_back((*place->LabelNodes())[i]);
        const size_t pos = std::find(siblings.begin(), siblings.end(), place) - siblings.begin();
        switch (s) {
        case sstRankByRow:
        case sstRankByCol: {
            if (!own)
                return std::nullopt;
            // Tested after the empty check, so a grand total without a value has no rank.
            if (topTotal)
                return 1;
            int rank = 1;
            // Totals are skipped, but the parent of a nested total is an ordinary sibling and its
            // value competes with the total's own.
            for (const TLabelNode* sib : siblings)
                if (!sib->IsSubTotal() && at(sib) && *at(sib) > *own)
                    ++rank;
            return rank;
        }
        case sstPercentByRow:
        case sstPercentByCol: {
            if (!own)
                return std::nullopt;
            const auto total = byRow ? valueOf(r, nullptr) : valueOf(nullptr, c);
            return total && *total != 0 ? *own * 100 / *total : 0;
        }
        case sstCompareWithPrevByRow:
        case sstCompareWithPrevByCol:
            // The pos == 0 test must come before siblings[pos - 1] is read, because pos is
            // unsigned and would wrap around.
            if (!own || topTotal || pos == 0 || siblings[pos - 1]->IsSubTotal() ||
                !at(siblings[pos - 1]))
                return std::nullopt;
            return *own - *at(siblings[pos - 1]);
        default: {
            if (topTotal)
                return own;
            // Stays empty until the first value is met, which keeps "no value yet" distinct from a
            // sum of 0.
            std::optional<double> sum;
            for (size_t i = 0; i <= pos; ++i) {
                // At the label's own position own is used instead of the sibling's cell, so a
                // nested total adds its own value. Earlier totals are skipped, or members would be
                // counted twice.
                const auto v =
                    i == pos ? own : (siblings[i]->IsSubTotal() ? std::nullopt : at(siblings[i]));
                if (v)
                    sum = sum.value_or(0) + *v;
            }
            return sum;
        }
        }
    };

    TGridSummaryArray array(host);
    array.Rebuild();
    int nonEmpty = 0;
    for (TSubFunction s : kStandard)
        for (TLabelNode* r : rowsN.Nodes())
            for (TLabelNode* c : colsN.Nodes()) {
                const auto expected = reference(s, r, c);
                nonEmpty += expected.has_value();
                // The comparison is exact, so the reference's order of arithmetic matters:
                // dividing before multiplying in the percentage could round differently.
                EXPECT_EQ(read(array, r, c, s), expected)
                    << "sub-function " << int(s) << " row " << rowsN.TreeIndex(r) << " col "
                    << colsN.TreeIndex(c);
            }
    EXPECT_GT(nonEmpty, 200) << "the layout exercises values, not only empty cells";

    // By visible position: row leaves and column leaves in display order.
    ASSERT_EQ(array.RowNumbering().VisibleNodes().size(), 5u);
    ASSERT_EQ(array.ColNumbering().VisibleNodes().size(), 6u);
    double res = 0;
    // Row position 1 and column position 2 name the second row leaf and the third column leaf,
    // counted over visible leaves rather than all labels.
    EXPECT_EQ(
        array.GetData1(1, 2, 0, stSum, sstRankByCol, res),
        reference(sstRankByCol, rowsN.VisibleNodes()[1], colsN.VisibleNodes()[2]).has_value());
    // Row positions run from 0 to 4, so 5 is out of range and must read as empty.
    EXPECT_FALSE(array.GetData1(5, 0, 0, stSum, sstRankByCol, res));
}
