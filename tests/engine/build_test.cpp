/*
 * Checks how a cube is built and refreshed from in-memory tables: the members each dimension gets,
 * the member index stored with each fact, and the errors, events and notifications along the way.
 * The usual path is SetDataSet, BuildDimensionMap, the DefineField calls, then SetActive(true),
 * which reads the rows; RefreshFactTable reads them again. Results are read back through Captions
 * and the helpers below as plain lists, so an expectation shows both the member order and the fact
 * order. Facts hold positions in the dimension's member list, not keys, so a change of member
 * order alters the expected fact columns too.
 */
#include "engine/korvane.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "support/cubefixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

using Row = std::vector<QVariant>;

// Each table is named "t". A test that expects a table name inside an error message has to call
// SetName first, as DimensionTableErrors does.
std::unique_ptr<TTestTable> table(std::vector<TTestTable::TColumn> cols, std::vector<Row> rows) {
    return std::make_unique<TTestTable>("t", std::move(cols), std::move(rows));
}

// Returns one member index per stored fact, in storage order. Rows the build dropped have no
// entry, so positions match source rows only when no row was rejected or ignored.
std::vector<int32_t> factColumn(const TCustomKorvane& cube, int dim) {
    std::vector<int32_t> v;
    for (int64_t i = 0; i < cube.FactTable().Count(); ++i)
        v.push_back(cube.FactTable().GetDim(i, dim));
    return v;
}

std::vector<double> sumColumn(const TCustomKorvane& cube, int sum) {
    std::vector<double> v;
    for (int64_t i = 0; i < cube.FactTable().Count(); ++i)
        v.push_back(cube.FactTable().GetSum(i, sum));
    return v;
}

// Only the engine's Exception is turned into text; anything else thrown passes through and fails
// the test. The fixed text for a run without an error lets a test compare success and failure with
// the same EXPECT_EQ.
QString messageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// A cube over one text dimension "Key" and one summary "V" of the given rows.
struct SimpleCube {
    // Declared before the cube so that it is built first and destroyed last: the cube is given a
    // raw pointer to this table and reads it again on each refresh. Tests replace the rows through
    // this member and then refresh.
    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    // Stops short of activating the cube, so a test can still set options, progress or event
    // handlers that have to be in place before the first read.
    explicit SimpleCube(std::vector<Row> rows, TFieldType keyType = ftWideString)
        : facts(table({{"Key", keyType}, {"V", ftFloat}}, std::move(rows))) {
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        cube.DefineFieldAsDimension("Key", dgRow);
        cube.DefineFieldAsSummary("V");
    }
};

} // namespace

TEST(Build, MembersInFirstAppearanceOrderAndFactsInRowOrder) {
    SimpleCube c({{"B", 1.0}, {"A", 2.0}, {"B", QVariant()}});
    c.cube.SetActive(true);
    ASSERT_TRUE(c.cube.Active());
    EXPECT_EQ(Captions(c.cube, 0), QStringList({"B", "A"}));
    EXPECT_EQ(factColumn(c.cube, 0), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(sumColumn(c.cube, 0), (std::vector<double>{1.0, 2.0, 0.0})); // null stored as 0
    // For a text key FItems holds running numbers, here 0 and 1. For an integer key it holds the
    // keys themselves, as the next test shows.
    EXPECT_EQ(c.cube.Dimensions()[0].FItems, (std::vector<int32_t>{0, 1}));
}

TEST(Build, IntegerKeysWithoutTableKeepFirstAppearance) {
    // Near and far keys, below and above the first one.
    SimpleCube c({{30, 1.0},
                  {10, 1.0},
                  {30, 1.0},
                  {20, 1.0},
                  {-2000000, 1.0},
                  {INT32_MAX, 1.0},
                  {10, 1.0},
                  {-2000000, 1.0},
                  {0, 1.0}},
                 ftInteger);
    c.cube.SetActive(true);
    // A key takes the next free index when first met: 30 gets 0, 10 gets 1, 20 gets 2, -2000000
    // gets 3, INT32_MAX gets 4 and 0 gets 5. Repeated keys reuse their index, so nine rows give
    // six members, and neither key size nor sign affects the order.
    EXPECT_EQ(c.cube.Dimensions()[0].FItems,
              (std::vector<int32_t>{30, 10, 20, -2000000, INT32_MAX, 0}));
    EXPECT_EQ(factColumn(c.cube, 0), (std::vector<int32_t>{0, 1, 0, 2, 3, 4, 1, 3, 5}));
    EXPECT_EQ(Captions(c.cube, 0).mid(0, 3), QStringList({"30", "10", "20"}));
}

// One row has a null key, and the policy decides its fate. The first two policies keep it under a
// "--- Null ---" member, dnIgnoreDimMember drops the row and leaves one fact, and dnException
// stops the build with the field's name in the message.
TEST(Build, NullStringDimensionFollowsPolicy) {
    struct Case {
        TDimMemberIsNull policy;
        int64_t facts;
        QString error;
    };
    const QString nullError = Format(GetMessageText(kvDimMemberIsNullError), {"Key"});
    for (const Case& k : {Case{dnTreatAsZero, 2, {}}, Case{dnCreateEmptyMember, 2, {}},
                          Case{dnIgnoreDimMember, 1, {}}, Case{dnException, 0, nullError}}) {
        SimpleCube c({{"x", 1.0}, {QVariant(), 2.0}});
        c.cube.Options().SetDimMemberIsNull(k.policy);
        // A non-empty expected text marks the case that must fail; the cube has to stay inactive
        // then, so there are no facts to look at.
        if (!k.error.isEmpty()) {
            EXPECT_EQ(messageOf([&] { c.cube.SetActive(true); }), k.error);
            EXPECT_FALSE(c.cube.Active());
            continue;
        }
        c.cube.SetActive(true);
        EXPECT_EQ(c.cube.FactTable().Count(), k.facts) << k.policy;
        if (k.facts == 2) {
            EXPECT_EQ(Captions(c.cube, 0), QStringList({"x", "--- Null ---"}));
        }
    }
}

// With a dimension table the members come from that table, sorted by key, not from the order of
// the facts. The empty member is added in front under the key INT32_MIN, which sorts before the
// others, so keys 3, 7 and 10 get indexes 1, 2 and 3. The facts 7, 10, 7 therefore become 2, 3, 2,
// and key 3 is a member that is not marked as used.
TEST(Build, DimensionTableMembersAreSortedWithEmptyMember) {
    auto facts = table({{"P", ftInteger}, {"V", ftFloat}}, {{7, 1.0}, {10, 2.0}, {7, 3.0}});
    auto products = table({{"Id", ftInteger}, {"Name", ftWideString}},
                          {{10, "ten"}, {3, "three"}, {7, "seven"}});
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("P", "P", dgRow, products.get(), "Id", "", "Name", {});
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);
    const TDimension& d = cube.Dimensions()[0];
    EXPECT_EQ(d.FItems, (std::vector<int32_t>{INT32_MIN, 3, 7, 10}));
    EXPECT_EQ(Captions(cube, 0), QStringList({"--- Null ---", "three", "seven", "ten"}));
    EXPECT_EQ(factColumn(cube, 0), (std::vector<int32_t>{2, 3, 2}));
    EXPECT_EQ(d.FUsedMembers, (std::vector<int32_t>{2, 3})); // byFactTable
    EXPECT_TRUE(d.FHasLookup);
}

TEST(Build, HierarchyRejectsFactsOnParentsAndResolvesParents) {
    auto facts = MakeSalesFacts();
    auto cities = MakeCityTable();
    TCustomKorvane cube;
    BuildSalesCube(cube, *facts, *cities);
    const TDimension& city = cube.Dimensions()[2];
    // Sorted without regard to case: ". ", a, b, c, N, S.
    EXPECT_EQ(city.FStringKeys, (std::vector<QString>{". ", "a", "b", "c", "N", "S"}));
    // Parents are indexes into the sorted list, with -1 for a member without one: a and b point to
    // N at 4, c points to S at 5. They can only be resolved against the sorted positions, not
    // against the order of rows in the table.
    EXPECT_EQ(city.FParents, (std::vector<int32_t>{-1, 4, 4, 5, -1, -1}));
    EXPECT_TRUE(city.FHier);
    EXPECT_TRUE(city.IsParent(4));
    EXPECT_FALSE(city.IsParent(1));

    // N is a parent in the city table, so a fact on it is refused. The row is counted in
    // RejectedParentRows and does not raise an error, which leaves only the fact on a.
    auto parentFacts = table({{"City", ftWideString}, {"V", ftFloat}}, {{"N", 1.0}, {"a", 2.0}});
    TCustomKorvane second;
    second.SetDataSet(parentFacts.get());
    second.BuildDimensionMap();
    second.DefineFieldAsDimension("City", "City", dgRow, cities.get(), "Id", "Parent", "Name", {});
    second.DefineFieldAsSummary("V");
    second.SetActive(true);
    EXPECT_EQ(second.FactTable().Count(), 1);
    EXPECT_EQ(second.RejectedParentRows(), 1);
}

// The key zz is missing from the dimension table. lvIgnoreSumValue drops both of its rows and
// leaves one fact of three; lvException stops the build; lvAddFactTableID appends one extra member
// after the table's own, and both rows share its index 2.
TEST(Build, MissingLookupKeyFollowsPolicy) {
    auto products = table({{"Id", ftWideString}, {"Name", ftWideString}}, {{"p1", "One"}});
    for (TLookupHasntTheValue policy : {lvIgnoreSumValue, lvException, lvAddFactTableID}) {
        auto facts =
            table({{"P", ftWideString}, {"V", ftFloat}}, {{"p1", 1.0}, {"zz", 2.0}, {"zz", 3.0}});
        TCustomKorvane cube;
        cube.Options().SetLookupHasntTheValue(policy);
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        // The display name differs from the field name P on purpose of the check below: the error
        // message has to contain the display name together with the missing key.
        cube.DefineFieldAsDimension("P", "Товар", dgRow, products.get(), "Id", "", "Name", {});
        cube.DefineFieldAsSummary("V");
        if (policy == lvException) {
            const QString msg = messageOf([&] { cube.SetActive(true); });
            EXPECT_TRUE(msg.contains("Товар") && msg.contains("zz")) << msg.toStdString();
            EXPECT_FALSE(cube.Active());
            continue;
        }
        cube.SetActive(true);
        if (policy == lvIgnoreSumValue) {
            EXPECT_EQ(cube.FactTable().Count(), 1);
        } else {
            EXPECT_EQ(Captions(cube, 0), QStringList({"--- Null ---", "One", "zz"}));
            EXPECT_EQ(factColumn(cube, 0), (std::vector<int32_t>{1, 2, 2}));
        }
    }
}

TEST(Build, DimensionTableErrors) {
    auto facts = table({{"P", ftWideString}, {"V", ftFloat}}, {{"a", 1.0}});
    // The keys a and A count as the same key because text keys are compared without regard to
    // case. The second one met, A, is the duplicate and is the one quoted in the error.
    auto dup = table({{"Id", ftWideString}, {"Name", ftWideString}}, {{"a", "1"}, {"A", "2"}});
    auto empty = table({{"Id", ftWideString}, {"Name", ftWideString}}, {});
    // Each call builds a fresh cube over the shared tables, so one failed build cannot influence
    // the next. The member count is checked inside the guarded call, after SetActive, and is
    // therefore reached only when the build succeeds.
    auto build = [&](TTestTable* t, const QString& idField, TDupDimensionTableID dupPolicy) {
        TCustomKorvane cube;
        cube.Options().SetDupDimensionTableID(dupPolicy);
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        cube.DefineFieldAsDimension("P", "P", dgRow, t, idField, "", "Name", {});
        cube.DefineFieldAsSummary("V");
        return messageOf([&] {
            cube.SetActive(true);
            EXPECT_EQ(cube.Dimensions()[0].MemberCount(), 2); // the empty member and "a"
        });
    };
    dup->SetName("dims");
    empty->SetName("nothing");
    EXPECT_EQ(build(dup.get(), "Id", diException),
              Format(GetMessageText(kvecDupDimensionKey), {"P", "Id", "A"}));
    EXPECT_EQ(build(dup.get(), "Id", diIgnoreDimMember), "<no error>");
    EXPECT_EQ(build(empty.get(), "Id", diException),
              Format(GetMessageText(kvecEmptyLookupTable), {"nothing"}));
    EXPECT_EQ(build(dup.get(), "Code", diException),
              Format(GetMessageText(kvecWrongLookupField), {"dims", "Code"}));
    EXPECT_FALSE(dup->Active()); // closed again as it was found
}

// Ten values in two ranges of equal density. Both captions show the border value 6, but the fact
// with 6 belongs to the first range, which is why the expected column tests v <= 6.
TEST(Build, RangeDimensionEqualDensity) {
    std::vector<Row> rows;
    for (int v : {4, 9, 1, 10, 2, 6, 3, 8, 5, 7})
        rows.push_back({static_cast<double>(v), 1.0});
    auto facts = table({{"X", ftFloat}, {"V", ftFloat}}, rows);
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    ASSERT_NE(cube.DefineFieldAsDimension("X", "X", dgRow, tmEqualDensity, 2), nullptr);
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);
    EXPECT_EQ(Captions(cube, 0), QStringList({"1 <= X <= 6", "6 <= X <= 10"}));
    std::vector<int32_t> expected;
    for (int v : {4, 9, 1, 10, 2, 6, 3, 8, 5, 7})
        expected.push_back(v <= 6 ? 0 : 1);
    EXPECT_EQ(factColumn(cube, 0), expected);
    // Changing the ranges works on the active cube and returns true. Asking again for the same
    // count and method changes nothing and returns false.
    EXPECT_TRUE(cube.ChangeRangeBasedDimension(0, 5, tmEqualRange));
    EXPECT_EQ(cube.Dimensions()[0].MemberCount(), 5);
    EXPECT_FALSE(cube.ChangeRangeBasedDimension(0, 5, tmEqualRange));

    auto text = table({{"T", ftWideString}, {"V", ftFloat}}, {{"a", 1.0}});
    TCustomKorvane other;
    other.SetDataSet(text.get());
    other.BuildDimensionMap();
    // The field type is checked when the dimension is defined, so the error for a text field comes
    // before any activation.
    EXPECT_EQ(messageOf([&] { other.DefineFieldAsDimension("T", "T", dgRow, tmEqualRange, 3); }),
              Format(GetMessageText(kvNotNumericRangeDimension), {"T"}));
}

// Three ranges are requested but there is only one value. The build gives a single range from 5 to
// 5 instead of empty ranges or borders outside the data.
TEST(Build, RangeDimensionWithFewValuesStaysInsideThem) {
    auto facts = table({{"X", ftFloat}, {"V", ftFloat}}, {{5.0, 1.0}});
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("X", "X", dgRow, tmEqualDensity, 3);
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);
    EXPECT_EQ(Captions(cube, 0), QStringList({"5 <= X <= 5"}));
    EXPECT_EQ(factColumn(cube, 0), (std::vector<int32_t>{0}));
}

namespace {
// Counts the progress reports and cancels at the first one that has reached the given number of
// rows. The report that cancels is counted as well, because the counter goes up before the
// comparison.
class CancelAt : public TBuildProgress {
public:
    explicit CancelAt(int64_t rows) : FRows(rows) {}
    int reports = 0;

protected:
    void Report(int64_t processed, const QString&) override {
        ++reports;
        if (processed >= FRows)
            Cancel();
    }

private:
    int64_t FRows;
};
} // namespace

// Reports come at rows 500 and 1000; the next would be at 1500, past the 1200 rows. Both runs
// therefore see two reports, one cancelled at the second and one completed. A cancelled build
// leaves no model behind, and the same cube can be activated again with another progress object.
TEST(Build, CancelLeavesCubeInactive) {
    std::vector<Row> rows;
    for (int i = 0; i < 1200; ++i)
        rows.push_back({QString::number(i % 7), 1.0});
    SimpleCube c(rows);
    CancelAt progress(1000);
    c.cube.SetProgress(&progress);
    EXPECT_EQ(messageOf([&] { c.cube.SetActive(true); }), GetMessageText(kvUserCanceledError));
    EXPECT_FALSE(c.cube.Active());
    EXPECT_FALSE(c.cube.HasModel());
    EXPECT_EQ(progress.reports, 2); // at rows 500 and 1000

    CancelAt never(1 << 30);
    c.cube.SetProgress(&never);
    c.cube.SetActive(true);
    EXPECT_TRUE(c.cube.Active());
    EXPECT_EQ(never.reports, 2);
}

// The keys 0 to kMaxDimensionMembers - 1 fill the dimension exactly, and that must still build.
// One more distinct key makes the refresh fail with the count that was reached, one above the
// limit, and the failed refresh closes the cube.
TEST(Build, MemberLimitIsInclusive) {
    std::vector<Row> rows;
    rows.reserve(kMaxDimensionMembers + 1);
    for (int i = 0; i < kMaxDimensionMembers; ++i)
        rows.push_back({i, 1.0});
    SimpleCube c(std::move(rows), ftInteger);
    c.cube.SetActive(true);
    EXPECT_EQ(c.cube.Dimensions()[0].MemberCount(), kMaxDimensionMembers);
    c.facts->Rows().push_back({kMaxDimensionMembers, 1.0});
    EXPECT_EQ(messageOf([&] { c.cube.RefreshFactTable(true); }),
              Format(GetMessageText(kvTooLongDimensionError), {"Key", kMaxDimensionMembers + 1}));
    EXPECT_FALSE(c.cube.Active());
}

TEST(Build, RangeCaptionsAndMembersByMethod) {
    // Sorted values 0 1 2 4 5 7 9 in three ranges. Equal range: step 3, cuts at the first
    // values not below 3 and 6 (positions 3 and 5). Equal density: step 7/3, cuts at the
    // rounded positions 2 and 5.
    const std::vector<int> values{5, 0, 9, 2, 7, 1, 4};
    struct Case {
        TTransformMethod method;
        QStringList captions;
        std::vector<int32_t> members; // per fact, in row order
    };
    // A fact on a cut belongs to the range that the cut ends, even where the next caption starts
    // with <=. Equal range cuts at 4 and 7, so 4 is in range 0 and 7 in range 1. Equal density
    // cuts at 2 and 7, so 2 stays in range 0 while 4 moves to range 1. The last fact, 4, is thus
    // the only one whose member differs between the methods.
    const Case cases[] = {
        {tmEqualRange, {"0 <= X <= 4", "4 < X <= 7", "7 <= X <= 9"}, {1, 0, 2, 0, 1, 0, 0}},
        {tmEqualDensity, {"0 <= X <= 2", "2 < X <= 7", "7 <= X <= 9"}, {1, 0, 2, 0, 1, 0, 1}},
    };
    for (const Case& k : cases) {
        std::vector<Row> rows;
        for (int v : values)
            rows.push_back({static_cast<double>(v), 1.0});
        auto facts = table({{"X", ftFloat}, {"V", ftFloat}}, rows);
        TCustomKorvane cube;
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        cube.DefineFieldAsDimension("X", "X", dgRow, k.method, 3);
        cube.DefineFieldAsSummary("V");
        cube.SetActive(true);
        EXPECT_EQ(Captions(cube, 0), k.captions) << int(k.method);
        EXPECT_EQ(factColumn(cube, 0), k.members) << int(k.method);
    }
}

TEST(Build, AvailableMembersOfTableDimensions) {
    // Members in key order: 0 the empty member, 1 a, 2 b, 3 c. The table marks a; facts
    // refer to b (twice) and, with lvAddFactTableID, to the unknown key zz (member 4).
    auto products = table({{"Id", ftWideString}, {"Name", ftWideString}, {"On", ftBoolean}},
                          {{"c", "C", false}, {"a", "A", true}, {"b", "B", QVariant()}});
    struct Case {
        TAvailableMembers mode;
        std::vector<int32_t> used;
    };
    // byFactTable gives the members that facts refer to, b and zz. byDimension gives all members
    // except the empty one. byDBField joins the members marked by the table's field, only a
    // because a null mark does not count, with those the facts refer to.
    const Case cases[] = {
        {byFactTable, {2, 4}},
        {byDimension, {1, 2, 3, 4}},
        {byDBField, {1, 2, 4}},
    };
    for (const Case& k : cases) {
        auto facts =
            table({{"P", ftWideString}, {"V", ftFloat}}, {{"b", 1.0}, {"zz", 2.0}, {"b", 3.0}});
        TCustomKorvane cube;
        cube.Options().SetLookupHasntTheValue(lvAddFactTableID);
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        TDimSum* d =
            cube.DefineFieldAsDimension("P", "P", dgRow, products.get(), "Id", "", "Name", {});
        // Mode and field name are set on the map entry before activation, since the read of the
        // tables is what fills the used members.
        d->FAvailableMembers = k.mode;
        d->FAvailableMembers_Field = "On";
        cube.DefineFieldAsSummary("V");
        cube.SetActive(true);
        const TDimension& dim = cube.Dimensions()[0];
        EXPECT_TRUE(dim.FHasUsedMembers) << int(k.mode);
        EXPECT_EQ(dim.FUsedMembers, k.used) << int(k.mode);

        // Not keeping data drops what the previous read added: the extra member and the facts'
        // marks. The table's own marks stay.
        facts->Rows() = {{"c", 1.0}};
        cube.RefreshFactTable(false);
        EXPECT_EQ(Captions(cube, 0), QStringList({"--- Null ---", "A", "B", "C"}));
        // The only fact is now on c, member 3. byFactTable keeps just that; byDimension has the
        // three table members without zz; byDBField has a from the table's mark and c from the
        // fact, while b is gone because only the earlier facts had marked it.
        const std::vector<int32_t> after = k.mode == byFactTable   ? std::vector<int32_t>{3}
                                           : k.mode == byDimension ? std::vector<int32_t>{1, 2, 3}
                                                                   : std::vector<int32_t>{1, 3};
        EXPECT_EQ(cube.Dimensions()[0].FUsedMembers, after) << int(k.mode);
    }
}

TEST(Build, RefreshWithoutKeepingDropsExtraMembers) {
    auto products = table({{"Id", ftWideString}, {"Name", ftWideString}}, {{"p1", "One"}});
    auto facts = table({{"P", ftWideString}, {"V", ftFloat}}, {{"p1", 1.0}, {"zz", 2.0}});
    TCustomKorvane cube;
    cube.Options().SetLookupHasntTheValue(lvAddFactTableID);
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("P", "P", dgRow, products.get(), "Id", "", "Name", {});
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);
    facts->Rows() = {{"yy", 1.0}, {"p1", 2.0}};
    // Without keeping, zz is dropped and yy takes over its index 2, so an index of an extra member
    // does not identify the same key across such a refresh.
    cube.RefreshFactTable(false);
    EXPECT_EQ(Captions(cube, 0), QStringList({"--- Null ---", "One", "yy"}));
    EXPECT_EQ(factColumn(cube, 0), (std::vector<int32_t>{2, 1}));
    facts->Rows() = {{"qq", 1.0}, {"yy", 2.0}};
    cube.RefreshFactTable(true); // keeping: the extra members and their indexes stay
    EXPECT_EQ(Captions(cube, 0), QStringList({"--- Null ---", "One", "yy", "qq"}));
    // The row with qq comes first, yet it gets index 3: yy was kept at 2 from the previous read,
    // and new extra members are appended behind the kept ones.
    EXPECT_EQ(factColumn(cube, 0), (std::vector<int32_t>{3, 2}));
}

// A refresh that fails on an open cube ends with the cube closed, and its handlers must see that
// in order: BeforeClose while the cube is still active, AfterClose when the model is gone.
TEST(Build, FailedRefreshClosesTheCubeWithItsEvents) {
    SimpleCube c({{"x", 1.0}});
    c.cube.SetActive(true);
    struct Listener : IKorvaneListener {
        std::vector<int> codes;
        void KorvaneNotify(TCustomKorvane&, int code) override { codes.push_back(code); }
    } listener;
    c.cube.AddLinkedControl(&listener);
    std::vector<QString> events;
    c.cube.BeforeClose = [&](TCustomKorvane& k) {
        events.push_back(k.Active() ? "BeforeClose(active)" : "BeforeClose");
    };
    c.cube.AfterClose = [&](TCustomKorvane& k) {
        events.push_back(k.HasModel() ? "AfterClose(model)" : "AfterClose");
    };
    // This option takes effect on an active cube and applies to the next refresh, unlike Editable,
    // which EditableFieldsCopyTheSourceColumns shows being ignored while the cube is active.
    c.cube.Options().SetDimMemberIsNull(dnException);
    c.facts->Rows() = {{QVariant(), 1.0}};
    EXPECT_EQ(messageOf([&] { c.cube.RefreshFactTable(false); }),
              Format(GetMessageText(kvDimMemberIsNullError), {"Key"}));
    EXPECT_FALSE(c.cube.Active());
    EXPECT_EQ(events, (std::vector<QString>{"BeforeClose(active)", "AfterClose"}));
    EXPECT_EQ(listener.codes, (std::vector<int>{2, 2}));
    // The listener is declared after the cube and so is destroyed first; unlinking it keeps the
    // cube from holding a pointer to a dead object.
    c.cube.RemoveLinkedControl(&listener);
}

TEST(Build, RefreshOfALoadedCubeNeedsTheMapItCameFrom) {
    auto facts = MakeSalesFacts();
    auto cities = MakeCityTable();
    TCustomKorvane built;
    BuildSalesCube(built, *facts, *cities);
    const QByteArray file = SaveCube(built);
    // The buffer lives only for this call, so the load must take what it needs from the stream
    // before returning; later refreshes read the data set, not the file. QBuffer accepts setData
    // only while it is closed, hence the order.
    auto load = [&](TCustomKorvane& target) {
        QBuffer in;
        in.setData(file);
        in.open(QIODevice::ReadOnly);
        target.LoadFromStream(in);
    };

    // No source, no map at all, then a map whose entries are not the cube's: refused, the
    // cube stays.
    TCustomKorvane bare;
    load(bare);
    EXPECT_EQ(messageOf([&] { bare.RefreshFactTable(false); }),
              GetMessageText(kvecDataSetNotAssigned));
    bare.SetDataSet(facts.get()); // a new source closes the loaded cube
    load(bare);
    EXPECT_EQ(messageOf([&] { bare.RefreshFactTable(false); }),
              GetMessageText(kvecDimMapIsntDefined));
    bare.BuildDimensionMap();
    EXPECT_EQ(messageOf([&] { bare.RefreshFactTable(false); }),
              Format(GetMessageText(kvecWrongDatasetField), {"facts", "Region"}));
    bare.DefineFieldAsSummary("Region"); // the right index, the wrong kind
    bare.DefineFieldAsDimension("Product", dgCol);
    EXPECT_EQ(messageOf([&] { bare.RefreshFactTable(true); }),
              Format(GetMessageText(kvecWrongDatasetField), {"facts", "Region"}));
    // The refused refreshes differ from one that fails while reading: the map is compared with the
    // cube before anything is dropped, so the loaded cube remains open with its five facts.
    EXPECT_TRUE(bare.Active());
    EXPECT_EQ(bare.FactTable().Count(), 5);

    // The map the file was built from: the loaded cube is refreshed from the source.
    TCustomKorvane same;
    BuildSalesCube(same, *facts, *cities);
    same.SetDataSet(facts.get()); // a new source closes the built cube
    load(same);
    // Only two source rows are left, but the refresh keeps the members that came with the file.
    // The captions therefore still equal those of the first cube, which was not refreshed and
    // keeps its state.
    facts->Rows().resize(2);
    same.RefreshFactTable(true);
    EXPECT_TRUE(same.Active());
    EXPECT_EQ(same.FactTable().Count(), 2);
    EXPECT_EQ(Captions(same, 0), Captions(built, 0));
}

// Map entries move to the front in the order they are defined, giving C, A, V, B. Field names are
// matched without regard to case, so "a" finds A, and an unknown name returns null without an
// exception.
TEST(Build, DefinitionOrderNumbersTheModel) {
    auto facts =
        table({{"A", ftWideString}, {"B", ftWideString}, {"C", ftWideString}, {"V", ftFloat}},
              {{"a", "b", "c", 1.0}});
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    EXPECT_EQ(cube.DefineFieldAsDimension("Missing", dgRow), nullptr);
    cube.DefineFieldAsDimension("C", dgRow);
    cube.DefineFieldAsDimension("a", dgCol);
    cube.DefineFieldAsSummary("V");
    cube.DefineFieldAsDimension("B", dgPage);
    const TDimSums& map = cube.DimensionMap();
    EXPECT_EQ(map[0].FBaseFieldName, "C");
    EXPECT_EQ(map[1].FBaseFieldName, "A");
    EXPECT_EQ(map[2].FBaseFieldName, "V");
    EXPECT_EQ(map[3].FBaseFieldName, "B");
    cube.SetActive(true);
    EXPECT_EQ(cube.Dimensions()[0].FFieldName, "C");
    EXPECT_EQ(cube.Dimensions()[2].FFieldName, "B");
    // Dimensions are numbered without the summaries: B is dimension 2 but entry 3 of the map,
    // because V lies before it. FDimensionMapIndex is the link between the two numberings.
    EXPECT_EQ(cube.Dimensions()[2].FDimensionMapIndex, 3);
}

TEST(Build, EventsAndNotifications) {
    // Declared before the cube, so it outlives the cube and needs no unlinking at the end.
    struct Listener : IKorvaneListener {
        std::vector<int> codes;
        void KorvaneNotify(TCustomKorvane&, int code) override { codes.push_back(code); }
    } listener;
    SimpleCube c({{"a", 1.0}, {"b", 1.0}, {"c", 1.0}});
    std::vector<QString> events;
    c.cube.BeforeOpen = [&](TCustomKorvane&) { events.push_back("BeforeOpen"); };
    c.cube.AfterOpen = [&](TCustomKorvane&) { events.push_back("AfterOpen"); };
    c.cube.BeforeClose = [&](TCustomKorvane&) { events.push_back("BeforeClose"); };
    c.cube.AfterClose = [&](TCustomKorvane&) { events.push_back("AfterClose"); };
    // The handler sets how often OnReadFactTable fires. With a frequency of 2 and three rows it
    // fires once, at 2; AfterReadFactTable then gives the total, stored negated to tell the two
    // apart. Activation and refresh each read the rows, hence 2, -3 twice, whereas the refresh
    // fires none of the open and close events.
    c.cube.BeforeReadFactTable = [&](TCustomKorvane&, TDataSet&, int& frequency) { frequency = 2; };
    std::vector<int64_t> counts;
    c.cube.OnReadFactTable = [&](TCustomKorvane&, int64_t n) { counts.push_back(n); };
    c.cube.AfterReadFactTable = [&](TCustomKorvane&, int64_t n) { counts.push_back(-n); };
    c.cube.AddLinkedControl(&listener);
    c.cube.SetActive(true);
    c.cube.RefreshFactTable(false);
    c.cube.SetActive(false);
    EXPECT_EQ(events,
              (std::vector<QString>{"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"}));
    EXPECT_EQ(listener.codes, (std::vector<int>{2, 2, 4, 2}));
    EXPECT_EQ(counts, (std::vector<int64_t>{2, -3, 2, -3}));
}

// After the refresh no fact refers to x, but it keeps index 0 and y keeps 1, so only z is new and
// gets 2.
TEST(Build, RefreshKeepingDataKeepsMemberIndexes) {
    SimpleCube c({{"x", 1.0}, {"y", 2.0}});
    c.cube.SetActive(true);
    c.facts->Rows() = {{"y", 5.0}, {"z", 6.0}};
    c.cube.RefreshFactTable(true);
    EXPECT_EQ(Captions(c.cube, 0), QStringList({"x", "y", "z"}));
    EXPECT_EQ(factColumn(c.cube, 0), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(c.cube.FactTable().Count(), 2); // the old facts are not counted twice
}

// Each row adds the missing parts of its path, and its fact goes to the last part. DE and Bonn
// become 0 and 1, FR and Lyon 2 and 3; the next DE row adds only Kiel as 4 under parent 0, and the
// second Bonn row adds nothing. The last two rows would both read "a;b;c" if joined with
// semicolons, yet they must remain separate paths, 5 to 6 and 7 to 8.
TEST(Build, CompositeDimensionBuildsPaths) {
    auto facts = table({{"Country", ftWideString}, {"Town", ftWideString}, {"V", ftFloat}},
                       {{"DE", "Bonn", 1.0},
                        {"FR", "Lyon", 2.0},
                        {"DE", "Kiel", 3.0},
                        {"DE", "Bonn", 4.0},
                        {"a;b", "c", 5.0},
                        {"a", "b;c", 6.0}});
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    TDimSum& comp = cube.DefineCompositeDimension("Place", dgRow);
    cube.DefineCompositeMember(comp, "Country");
    // A member can be added through the returned entry or through the composite's name; both calls
    // must extend the same dimension, in call order, with the country above the town.
    cube.DefineCompositeMember("Place", "Town");
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);
    const TDimension& d = cube.Dimensions()[0];
    EXPECT_TRUE(d.FHier);
    EXPECT_EQ(Captions(cube, 0),
              QStringList({"DE", "Bonn", "FR", "Lyon", "Kiel", "a;b", "c", "a", "b;c"}));
    EXPECT_EQ(d.FParents, (std::vector<int32_t>{-1, 0, -1, 2, 0, -1, 5, -1, 7}));
    EXPECT_EQ(factColumn(cube, 0), (std::vector<int32_t>{1, 3, 4, 1, 6, 8}));
}

TEST(Build, EditableFieldsCopyTheSourceColumns) {
    SimpleCube c({{"x", 1.5}, {"y", QVariant()}});
    // Has to be set before activation, as the copy of the source columns is made during the build.
    // Value takes the record first and the field second, so (1, 0) is the key of the second row.
    c.cube.Options().SetEditable(true);
    c.cube.SetActive(true);
    const TEditableFields* e = c.cube.EditableFields();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->FieldCount(), 2);
    EXPECT_EQ(e->RecordCount(), 2);
    EXPECT_EQ(e->Value(1, 0).toString(), "y");
    EXPECT_EQ(e->Value(0, 1).toDouble(), 1.5);
    c.cube.Options().SetEditable(false); // ignored while active
    EXPECT_TRUE(c.cube.Options().Editable());
}

// Walks through the preconditions in the order in which they are checked, supplying one missing
// piece after each error: data set, map, a dimension, a summary. A refused activation leaves the
// cube usable for the next step.
TEST(Build, DefinitionErrors) {
    auto facts = table({{"K", ftWideString}, {"V", ftFloat}}, {{"a", 1.0}});
    TCustomKorvane cube;
    EXPECT_EQ(messageOf([&] { cube.BuildDimensionMap(); }), GetMessageText(kvecDataSetNotAssigned));
    cube.SetDataSet(facts.get());
    EXPECT_EQ(messageOf([&] { cube.SetActive(true); }), GetMessageText(kvecDimMapIsntDefined));
    cube.BuildDimensionMap();
    EXPECT_EQ(messageOf([&] { cube.SetActive(true); }), GetMessageText(kvecNoDimensionsDefined));
    cube.DefineFieldAsDimension("K", dgRow);
    EXPECT_EQ(messageOf([&] { cube.SetActive(true); }), GetMessageText(kvecNoSummariesDefined));
    // V has not been defined as a dimension, so giving it a lookup table is refused, although the
    // table and field names passed do exist.
    TDimSum* v = &cube.DimensionMap()[cube.DimensionMap().FindItem("V")];
    EXPECT_EQ(messageOf([&] { cube.SetDimensionLookup(v, facts.get(), "K", "K", ""); }),
              GetMessageText(kvecUnableSetLookupForNotDimension));
    EXPECT_EQ(cube.GetVersion(), "5.11");
}
