// Cube description documents that cannot define the cube they describe.

#include "engine/cubemapxml.h"
#include "engine/korvane.h"
#include "foundation/exceptions.h"
#include "support/cubefixture.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// Puts the areas of a case inside the root element, so that a case spells out only the items it is
// about. The text goes in with a single arg call, which does not look for markers in what it
// inserts.
QString document(const QString& areas) {
    return QStringLiteral("<?xml version=\"1.0\"?>\n<csCubeDimentionMap>%1</csCubeDimentionMap>")
        .arg(areas);
}

// Turns the outcome of fn into text that can be compared. A call that throws nothing gives a fixed
// text that matches no expected message, so a document accepted by mistake fails the comparison.
// An exception of another type passes through.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message().toStdString();
    }
    return "<no error>";
}

// What the map says of each field, in map order: name, type, area, ranges.
std::string mapOf(const TCustomKorvane& cube) {
    // Both enums go in as integers, since the text is only compared with another one made here.
    // The order of the fields counts too: the same fields in another order make a different text.
    QStringList list;
    const TDimSums& map = cube.DimensionMap();
    for (int i = 0; i < map.Count(); ++i)
        list << QStringLiteral("%1 %2 %3 %4")
                    .arg(map[i].FBaseFieldName)
                    .arg(int(map[i].FDimSumType))
                    .arg(int(map[i].FDimGroup))
                    .arg(map[i].FEnableTransformation);
    return list.join(QStringLiteral(", ")).toStdString();
}

} // namespace

// Each refused document gets a message naming the item and what is wrong with it, and leaves
// the map as it was.
TEST(CubeMapDocument, ContradictoryItemsAreRefusedByName) {
    // The message is compared whole, so a case pins down the item, its number and the earlier item
    // it collides with.
    struct Case {
        const char* name;
        QString areas;
        QString message;
    };
    const QString onlyOne = QStringLiteral("; a field can be only one dimension or one summary");
    // Items are counted from 1 within their own area. In the range dimension case Amount is the
    // second RowItem, yet the summary that repeats it is TotalItem 1. Of two items that share a
    // field, the later one is refused and the earlier one is named in the message.
    const Case cases[] = {
        {"an item without a field, named by its display name",
         R"(<RowItems><RowItem FieldName="Region"/><RowItem FieldDisplayName="Город"/></RowItems>
            <TotalItems><TotalItem FieldName="Qty"/></TotalItems>)",
         R"(RowItem 2 ("Город"): no FieldName)"},
        {"the only dimension without a field",
         R"(<ColItems><ColItem FieldDisplayName=""/></ColItems>
            <TotalItems><TotalItem FieldName="Qty"/></TotalItems>)",
         "ColItem 1: no FieldName"},
        {"a summary without a field",
         R"(<RowItems><RowItem FieldName="Region"/></RowItems><TotalItems><TotalItem/></TotalItems>)",
         "TotalItem 1: no FieldName"},
        {"a key item whose field is blank",
         R"(<RowItems><RowItem FieldName="Region"/></RowItems>
            <TotalItems><TotalItem FieldName="Qty"/></TotalItems>
            <KeyItems><KeyItem FieldName="Region"/><KeyItem FieldName="  "/></KeyItems>)",
         "KeyItem 2: no FieldName"},
        {"one field as a column and a row dimension (names compare without regard to case)",
         R"(<ColItems><ColItem FieldName="Region"/></ColItems>
            <RowItems><RowItem FieldName="region"/></RowItems>
            <TotalItems><TotalItem FieldName="Qty"/></TotalItems>)",
         R"(RowItem 1 (field "region"): the field is already a column dimension (ColItem 1))" +
             onlyOne},
        {"one field as a range dimension and a summary",
         R"(<RowItems><RowItem FieldName="Product"/>
              <RowItem FieldName="Amount" EnableRangeTransformation="True" MemberCount="3"/></RowItems>
            <TotalItems><TotalItem FieldName="Amount"/></TotalItems>)",
         R"(TotalItem 1 (field "Amount"): the field is already a row range dimension (RowItem 2))" +
             onlyOne},
        {"one field twice in the filter area",
         R"(<PageItems><PageItem FieldName="City"/><PageItem FieldName="City"/></PageItems>
            <TotalItems><TotalItem FieldName="Qty"/></TotalItems>)",
         R"(PageItem 2 (field "City"): the field is already a filter dimension (PageItem 1))" +
             onlyOne},
        {"one field as a dimension and a summary",
         R"(<PageItems><PageItem FieldName="Qty"/></PageItems>
            <TotalItems><TotalItem FieldName="Amount"/><TotalItem FieldName="Qty"/></TotalItems>)",
         R"(TotalItem 2 (field "Qty"): the field is already a filter dimension (PageItem 1))" +
             onlyOne},
    };
    for (const Case& c : cases) {
        // Every case gets its own table and cube, so no case depends on what the one before left.
        // The cube is given a bare pointer, so the table is declared first and outlives it.
        auto facts = MakeSalesFacts();
        TCustomKorvane cube;
        cube.SetDataSet(facts.get());
        cube.BuildDimensionMap();
        // City and Amount get a role before the load, so that a load which cleared the map before
        // refusing the document would show.
        cube.DefineFieldAsDimension("City", dgCol);
        cube.DefineFieldAsSummary("Amount");
        const std::string before = mapOf(cube);
        EXPECT_EQ(errorOf([&] { LoadMapFromXML(cube, document(c.areas), {}); }),
                  c.message.toStdString())
            << c.name;
        // Items that were fine must not have been applied either, such as Region in the first
        // case, which stands ahead of the refused item.
        EXPECT_EQ(mapOf(cube), before) << c.name;
    }
}

// What the map can hold is accepted: key fields beside the dimensions and summaries they also
// are, and several fields feeding dimensions and summaries side by side.
TEST(CubeMapDocument, KeyFieldsMayBeDimensionsOrSummaries) {
    auto facts = MakeSalesFacts();
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    const TCubeMapLoadResult r =
        LoadMapFromXML(cube, document(R"(<ColItems><ColItem FieldName="Product"/></ColItems>
            <RowItems><RowItem FieldName="Region"/>
              <RowItem FieldName="Amount" EnableRangeTransformation="True" MemberCount="2"/></RowItems>
            <TotalItems><TotalItem FieldName="Qty"/></TotalItems>
            <KeyItems><KeyItem FieldName="Region"/><KeyItem FieldName="Qty"/></KeyItems>)"),
                       {});
    EXPECT_TRUE(r.Loaded);
    EXPECT_TRUE(r.UnknownFields.isEmpty());
    // The key fields come out in document order, joined by a semicolon and a space.
    EXPECT_EQ(cube.VarFields(), "Region; Qty");
    cube.SetActive(true);
    // The dimensions are Product, Region and Amount, the last as a range dimension. Region and Qty
    // are key fields as well, but that adds nothing to either count.
    EXPECT_EQ(cube.Dimensions().Count(), 3);
    EXPECT_EQ(cube.Summaries().Count(), 1);
}
