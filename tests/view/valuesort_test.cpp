/*
 * Checks the sorting of rows by the values of one data column, using label trees and cell values
 * that each test sets up by hand in a TTestSummaryHost. A TValueSortData describes the column by
 * label path, field name, function and sub-function, and it can be streamed, copied or toggled by
 * header clicks. A TGridSummaryArray over the host supplies the values, and SortRowsByValue finds
 * the described column through it and reorders the row labels in place. Tests that look a column
 * up build the labels first and then call Rebuild, because the label paths are read through the
 * array's column numbering.
 */
#include "common/streamcheck.h"
#include "support/subfunfixture.h"
#include "view/pivotsummaryarray.h"
#include "view/valuesort.h"

#include "foundation/exceptions.h"
#include "foundation/messages.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// The member indexes of a list, "t" for a total label.
QString order(const TLabelNodes& list) {
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << (list[i]->IsSubTotal() ? QStringLiteral("t") : QString::number(list[i]->Value()));
    return out.join(",");
}

// An empty nodeID stands for the column without a label, the one whose values are set with a null
// column node.
TValueSortData sortOn(const QString& fieldName, TFunction fun, TSubFunction subFun,
                      TValueSortType type, std::vector<int32_t> nodeID = {}) {
    TValueSortData data;
    data.SetSummaryFieldName(fieldName);
    data.SetFun(fun);
    data.SetSubFun(subFun);
    data.SetSortType(type);
    data.SetNodeID(std::move(nodeID));
    return data;
}

} // namespace

TEST(ValueSortData, StreamRoundTripAndEveryTruncation) {
    TValueSortData data = sortOn("Сумма", stMax, sstRankByCol, soDescending, {2, -1, 5});
    const QByteArray bytes = StreamBytes(data);
    // Tags take two bytes, low byte first: the opening tag 4864 is 0x1300 and is written as 00 13,
    // the closing tag 5119 is 0x13FF and is written as ff 13.
    EXPECT_EQ(bytes.left(2), QByteArray::fromHex("0013"));
    EXPECT_EQ(bytes.right(2), QByteArray::fromHex("ff13"));
    TValueSortData back;
    ASSERT_EQ(StreamReadError(back, bytes), QString());
    EXPECT_EQ(back.NodeID(), data.NodeID());
    EXPECT_EQ(back.SummaryFieldName(), "Сумма");
    EXPECT_EQ(back.Fun(), stMax);
    EXPECT_EQ(back.SubFun(), sstRankByCol);
    EXPECT_EQ(back.SortType(), soDescending);

    // The closing tag comes last, so a stream that lacks just its final byte has to be refused as
    // well.
    EXPECT_TRUE(EveryTruncationFails(data, GetMessageText(kvInvalidStreamFormat)));

    // A new object sorts nothing; without a field name the name is left out and reads empty.
    TValueSortData fresh;
    EXPECT_EQ(fresh.SortType(), soNone);
    TValueSortData unnamed;
    ASSERT_EQ(StreamReadError(unnamed, StreamBytes(fresh)), QString());
    EXPECT_TRUE(unnamed.SummaryFieldName().isEmpty());
    EXPECT_TRUE(unnamed.NodeID().empty());
    EXPECT_EQ(unnamed.SortType(), soNone);
}

TEST(ValueSortData, ReadsAnyOrderSkipsUnknownTagsAndRefusesBadEnums) {
    // The sort type comes first, the name sits in the middle and no node path is written, so a
    // reader that relied on position instead of tags would fail here.
    const auto stream = [](uint8_t sortType) {
        TStreamWriter w;
        WriteTag(*w, 4864);
        WriteByte(*w, sortType, 4889);
        // A known tag follows this one, so the reader must step over the value as well as the tag
        // to find the name.
        WriteInteger(*w, 77, 4899); // unknown to this reader
        WriteUTF8String(*w, u"Qty", 4874);
        WriteByte(*w, sstPercentByRow, 4884);
        WriteByte(*w, stCount, 4879);
        WriteTag(*w, 5119);
        return w.Bytes();
    };
    TValueSortData data;
    ASSERT_EQ(StreamReadError(data, stream(soAscending)), QString());
    EXPECT_EQ(data.SortType(), soAscending);
    EXPECT_EQ(data.SummaryFieldName(), "Qty");
    EXPECT_EQ(data.Fun(), stCount);
    EXPECT_EQ(data.SubFun(), sstPercentByRow);
    EXPECT_TRUE(data.NodeID().empty());

    TValueSortData bad;
    // A byte outside the enum is reported as a format error, not cast to a sort type.
    EXPECT_EQ(StreamReadError(bad, stream(7)), GetMessageText(kvInvalidStreamFormat));

    TValueSortData copy;
    copy.Assign(data);
    // Comparing the streams checks all the written fields at once.
    EXPECT_EQ(StreamBytes(copy), StreamBytes(data));
}

TEST(ValueSort, SortsEveryListKeepingTotalsWhereTheyAppear) {
    struct Case {
        TValueSortType type;
        TTotalAppearance appearance;
        const char* top;
        const char* children;
    };
    // Top level: 0 = 5 (database rank 1), 1 empty, 2 = 3, 3 = 5 (rank 7), total;
    // under 0: 10 = 2, 11 = 9, total.
    const Case cases[] = {
        {soAscending, taLast, "1,2,3,0,t", "10,11,t"},
        {soDescending, taLast, "0,3,2,1,t", "11,10,t"},
        {soAscending, taFirst, "t,1,2,3,0", "t,10,11"},
        {soDescending, taFirst, "t,0,3,2,1", "t,11,10"},
        {soNone, taLast, "0,1,2,3,t", "10,11,t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.top) + " / " + c.children);
        TTestSummaryHost host;
        host.Appearance[0] = c.appearance;
        const bool first = c.appearance == taFirst;
        // Labels stay in the order in which they are added, so a leading total must be created
        // before the members and a trailing one after them.
        TLabelNode* total = first ? host.Rows.Total(nullptr, 0) : nullptr;
        std::vector<TLabelNode*> m;
        for (int i = 0; i < 4; ++i)
            m.push_back(host.Rows.Add(nullptr, 0, i));
        if (!first)
            total = host.Rows.Total(nullptr, 0);
        TLabelNode* childTotal = first ? host.Rows.Total(m[0], 0) : nullptr;
        TLabelNode* k0 = host.Rows.Add(m[0], 0, 10);
        TLabelNode* k1 = host.Rows.Add(m[0], 0, 11);
        if (!first)
            childTotal = host.Rows.Total(m[0], 0);
        // The top total's 1 lies between the empty member and the 3, so a total that took part in
        // the sort would leave its end of the list. Member 1 gets no value and stays empty.
        for (auto [node, v] : std::vector<std::pair<TLabelNode*, double>>{
                 {m[0], 5}, {m[2], 3}, {m[3], 5}, {total, 1}, {k0, 2}, {k1, 9}, {childTotal, 0}})
            host.Set(node, nullptr, v);
        // Members 0 and 3 tie at 5, so the ranks decide: descending puts rank 1 before rank 7, and
        // ascending is the exact mirror, 3 before 0. The empty member 1 counts as less than any
        // value.
        host.Ranks[m[0]] = 1;
        host.Ranks[m[3]] = 7;

        TGridSummaryArray array(host);
        const TValueSortData data = sortOn("Amount", stSum, sstValue, c.type);
        // The result tells whether a sort took place; soNone returns false and both levels keep
        // the order they were built in.
        EXPECT_EQ(SortRowsByValue(data, array, &host.Rows.Top()), c.type != soNone);
        EXPECT_EQ(order(host.Rows.Top()), c.top);
        // Only the top list was passed in, so this shows that the sort goes down into child lists
        // too.
        EXPECT_EQ(order(*m[0]->ChildNodes()), c.children);
    }
}

TEST(ValueSort, FindsTheColumnByLabelPathFieldNameAndFunctions) {
    // Columns: 0, 1 (expanded into dimension 2: total, 0, 1). Rows: 0, 1.
    TTestSummaryHost host;
    TLabelNode* c0 = host.Cols.Add(nullptr, 1, 0);
    TLabelNode* c1 = host.Cols.Add(nullptr, 1, 1);
    TLabelNode* t = host.Cols.Total(c1, 2);
    TLabelNode* x = host.Cols.Add(c1, 2, 0);
    TLabelNode* y = host.Cols.Add(c1, 2, 1);
    TLabelNode* r0 = host.Rows.Add(nullptr, 0, 0);
    TLabelNode* r1 = host.Rows.Add(nullptr, 0, 1);
    host.Set(r0, y, 1);
    host.Set(r1, y, 2);
    host.Set(r0, x, 9);
    host.Set(r1, x, 8);
    host.Show({sstRankByCol});
    host.BuildSubLevelNodes();
    TGridSummaryArray array(host);
    array.Rebuild();
    // The leaves run in label order c0, t, x, y with two each, so y owns indexes 6 (value) and 7
    // (rank).
    ASSERT_EQ(host.Leaves.size(), 8u); // 4 column leaves x (value, rank by column)

    TValueSortData path;
    path.SaveLabelNode(y, array.ColNumbering());
    // The path holds one member index per level: 1 for c1, then 1 for y below it. A total is
    // stored as -1, as t shows further down.
    EXPECT_EQ(path.NodeID(), (std::vector<int32_t>{1, 1}));
    EXPECT_TRUE(path.ThisLabelNode(y, array.ColNumbering()));
    EXPECT_FALSE(path.ThisLabelNode(x, array.ColNumbering()));
    EXPECT_FALSE(path.ThisLabelNode(c0, array.ColNumbering()));
    EXPECT_FALSE(path.ThisLabelNode(nullptr, array.ColNumbering()));
    path.SaveLabelNode(t, array.ColNumbering());
    EXPECT_EQ(path.NodeID(), (std::vector<int32_t>{1, -1}));
    path.ResetLabelNode();
    EXPECT_TRUE(path.ThisLabelNode(nullptr, array.ColNumbering()));

    // The header click on y's rank column, found again among the data columns.
    TSubLevelNode* lowest = FindLowestSubLevelNode(y);
    // The search goes down to the first leaf, so y and y's own first sub-level node both end at
    // index 6.
    ASSERT_EQ(lowest, host.Leaves[6]);
    EXPECT_EQ(FindLowestSubLevelNode(y->SubLevelNodes().front()), lowest);
    TValueSortData data;
    SetSortedColumn(data, SubLevelNodeColumn(*host.Leaves[7], array), array, soDescending);
    EXPECT_EQ(data.FindVisibleSubLevelNode(host.Leaves, array), 7);
    data.SetSummaryFieldName("AMOUNT");
    EXPECT_EQ(data.FindVisibleSubLevelNode(host.Leaves, array), 7) << "names ignore case";

    // Sorted by the values under y, not x.
    data.SetSubFun(sstValue);
    // Descending, y's values 1 and 2 put row 1 first; x's values 9 and 8 would have left row 0 in
    // front.
    EXPECT_TRUE(SortRowsByValue(data, array, &host.Rows.Top()));
    EXPECT_EQ(order(host.Rows.Top()), "1,0");

    // A column that no longer exists leaves the rows alone.
    for (auto change : std::vector<std::function<void(TValueSortData&)>>{
             [](TValueSortData& d) {
                 d.SetNodeID({1, 7});
             },
             [](TValueSortData& d) { d.SetSummaryFieldName("Qty"); },
             [](TValueSortData& d) { d.SetSubFun(sstPercentByCol); },
             [](TValueSortData& d) { d.SetFun(stMax); }}) {
        // Each change starts from a copy of the working sort, so just one part of the column's
        // description fails to match.
        TValueSortData gone = data;
        change(gone);
        // An ascending sort by y would give 0,1, so finding 1,0 afterwards proves that the rows
        // were not touched.
        gone.SetSortType(soAscending);
        EXPECT_EQ(gone.FindVisibleSubLevelNode(host.Leaves, array), -1);
        EXPECT_FALSE(SortRowsByValue(gone, array, &host.Rows.Top()));
        EXPECT_EQ(order(host.Rows.Top()), "1,0");
    }
}

TEST(ValueSort, HeaderClicksCycleAscendingDescendingNone) {
    TTestSummaryHost host;
    TLabelNode* c0 = host.Cols.Add(nullptr, 1, 0);
    TLabelNode* c1 = host.Cols.Add(nullptr, 1, 1);
    TGridSummaryArray array(host);
    array.Rebuild();
    const TSortedColumn first{c0, 0, stSum, sstValue};
    const TSortedColumn second{c1, 0, stSum, sstValue};

    TValueSortData data;
    std::vector<TValueSortType> seen;
    // The fourth click shows that the cycle starts over after soNone.
    for (int i = 0; i < 4; ++i)
        seen.push_back(ToggleSortedColumn(data, first, array));
    EXPECT_EQ(seen, (std::vector<TValueSortType>{soAscending, soDescending, soNone, soAscending}));
    EXPECT_EQ(data.NodeID(), (std::vector<int32_t>{0}));
    EXPECT_EQ(data.SummaryFieldName(), "Amount");

    // Another column starts ascending; another sub-function of the same column too.
    EXPECT_EQ(ToggleSortedColumn(data, first, array), soDescending);
    EXPECT_EQ(ToggleSortedColumn(data, second, array), soAscending);
    EXPECT_EQ(data.NodeID(), (std::vector<int32_t>{1}));
    TSortedColumn rank = second;
    rank.SubFun = sstRankByCol;
    EXPECT_EQ(ToggleSortedColumn(data, rank, array), soAscending);
    EXPECT_EQ(data.SubFun(), sstRankByCol);
}
