/*
 * Checks how the definition of a cube is built, changed and stored. Dimensions, summaries and
 * function definitions are written to bytes and read into new objects; summary settings follow the
 * cube's dimension map and take over the changes made in a copy; the map itself is filled from XML
 * or from the fields of a data set. Errors are compared by message text, and an owner that records
 * its notifications shows when settings report a change. Inside a test the order matters, since
 * later checks build on earlier edits.
 */
#include "common/streamedbytes.h"
#include "engine/cubemapxml.h"
#include "engine/dimension.h"
#include "engine/functiondefs.h"
#include "engine/korvane.h"
#include "engine/summarysettings.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "support/cubefixture.h"

#include <QBuffer>

#include <optional>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// The two kinds of streamed class differ in the signature of ReadStream, and the choice is made at
// compile time, so a type needs only its own form. Pass a new object, as nothing is cleared here
// before reading.
template <class T> void readBack(const QByteArray& bytes, T& object) {
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    TKvStream s(b);
    if constexpr (std::is_base_of_v<TStreamedObject, T>)
        object.ReadStream(s, 0);
    else
        object.ReadStream(s);
}

// An empty result means that nothing was thrown. Only the library's own Exception is caught;
// anything else leaves the function and fails the test.
QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// Each notification adds one entry, so the size gives the number of calls and each value tells
// whether the number of summaries changed.
struct Owner : ISummarySettingsOwner {
    std::vector<bool> calls;
    void SummarySettingsChanged(bool countChanged) override { calls.push_back(countChanged); }
};

} // namespace

TEST(Model, DimensionWithStringKeysRoundTrips) {
    TDimension d;
    d.FFieldName = "Region";
    d.FDisplayName = "Регион";
    d.FDimensionMapIndex = 3;
    d.FFieldType = ftWideString;
    d.FStrID = true;
    d.FStringKeys = {"b", "a"};
    d.FItems = {5, 9}; // not written for string keys
    d.FDefaultAttribute = "Name";
    const int slot = d.FAttributeList.Add("Name");
    d.FAttributeList[slot].Values = {"Bee", "Ay"};
    // Parents are given as positions, with -1 for none: item 1 lies under item 0. The parent flags
    // {1, 0} expected below follow from this.
    d.FParents = {-1, 0};
    d.FHier = true;
    d.FDatabaseRanks = {0, 1};
    d.FTotalAppearance = taLast;
    d.FDimGroup = dgCol;
    const QByteArray bytes = StreamedBytes(d);
    TDimension back;
    readBack(bytes, back);
    EXPECT_EQ(back.FStringKeys, d.FStringKeys);
    EXPECT_EQ(back.FItems, (std::vector<int32_t>{0, 1})); // made by the reader
    EXPECT_EQ(back.MemberCaption(1), "Ay");
    EXPECT_EQ(back.FIsParentFlags, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(back.FDimensionMapIndex, 3);
    EXPECT_EQ(back.FDimGroup, dgCol);
    d.FItems = {0, 1};
    // Comparing the bytes of both objects also covers the written fields that are not checked one
    // by one above.
    EXPECT_EQ(StreamedBytes(back), StreamedBytes(d));

    // A default attribute that the list lacks falls back to the first attribute.
    d.FDefaultAttribute = "Missing";
    TDimension fallback;
    readBack(StreamedBytes(d), fallback);
    EXPECT_EQ(fallback.MemberCaption(0), "Bee");
}

TEST(Model, AvailableMemberListRoundTripsExactly) {
    // No list (all members available), an empty list (none available) and a list.
    for (const std::optional<std::vector<int32_t>>& list :
         {std::optional<std::vector<int32_t>>(), std::optional(std::vector<int32_t>{}),
          std::optional(std::vector<int32_t>{1})}) {
        TDimension d;
        d.FItems = {4, 6};
        // The flag has to be stored separately: without a list and with an empty one FUsedMembers
        // is equally empty, but the first means all members and the second none.
        d.FHasUsedMembers = list.has_value();
        d.FUsedMembers = list.value_or(std::vector<int32_t>{});
        TDimension back;
        readBack(StreamedBytes(d), back);
        EXPECT_EQ(back.FHasUsedMembers, d.FHasUsedMembers);
        EXPECT_EQ(back.FUsedMembers, d.FUsedMembers);
    }
}

TEST(Model, SummaryKeepsItsDefaultFormatInsideTheBaseBlock) {
    // Builds a text field by hand: the tag with its low byte first, one fixed byte, the length in
    // four bytes with the lowest first, then the UTF-8 text. Tag 778 is 0x030A and becomes 0A 03,
    // and the length of "Amount" becomes 06 00 00 00.
    auto text = [](uint16_t tag, const QByteArray& utf8) {
        QByteArray b;
        b.append(static_cast<char>(tag & 0xFF)).append(static_cast<char>(tag >> 8));
        b.append('\x14');
        for (int i = 0; i < 4; ++i)
            b.append(static_cast<char>((utf8.size() >> (8 * i)) & 0xFF));
        return b + utf8;
    };
    // The length is given explicitly because the first byte is zero, where a plain C string would
    // end.
    const QByteArray begin("\x00\x03", 2); // 768
    const QByteArray end("\xFF\x03", 2);   // 1023
    TSummary s;
    s.FFieldName = "Amount";
    s.FDefaultFormat = "#,##0.00";
    // One block still, which readers that know no tag 808 read by skipping it.
    const QByteArray bytes = StreamedBytes(s);
    // The format's field has to stand between the begin and end tags. Comparing hex text makes a
    // failure readable.
    EXPECT_EQ(bytes.toHex(' ').toStdString(),
              (begin + text(778, "Amount") + text(808, "#,##0.00") + end).toHex(' ').toStdString());
    TSummary back;
    readBack(bytes, back);
    EXPECT_EQ(back.FFieldName, "Amount");
    EXPECT_EQ(back.FDefaultFormat, "#,##0.00");

    // Without a format the block is what it always was.
    s.FDefaultFormat.clear();
    EXPECT_EQ(StreamedBytes(s), begin + text(778, "Amount") + end);
    TSummary plain;
    readBack(StreamedBytes(s), plain);
    EXPECT_TRUE(plain.FDefaultFormat.isEmpty());
}

TEST(Model, FunctionDefinitions) {
    TFunctionDefs defs;
    EXPECT_EQ(defs.Count(), 11);
    // Eleven definitions exist from the start, and these five fill the list up to its limit of 16,
    // so the next Add is refused.
    for (int i = 11; i < 16; ++i)
        defs.Add();
    // Definitions added later are not allowed to the user by default, while the last built-in one,
    // at index 10, is.
    EXPECT_FALSE(defs[11].fUserAllowed);
    EXPECT_TRUE(defs[10].fUserAllowed);
    EXPECT_EQ(errorOf([&] { defs.Add(); }), GetMessageText(kvOverCalcFunctions));
    defs[2].fDisplayName = "Среднее!";
    TFunctionDefs back(0);
    readBack(StreamedBytes(defs), back);
    // Five of the 16 definitions are in no default list, so they must have come from the stream.
    EXPECT_EQ(back.Count(), 16);
    EXPECT_EQ(back[2].fDisplayName, "Среднее!");
    EXPECT_EQ(back[15].fUserAllowed, false);

    TSubFunctionDefs subs;
    EXPECT_EQ(subs.Count(), 9);
    // The same rule with other numbers: 9 built-in definitions and 5 added ones reach the limit of
    // 14.
    for (int i = 9; i < 14; ++i)
        subs.Add();
    EXPECT_EQ(errorOf([&] { subs.Add(); }), GetMessageText(kvOverCalcSubFunctions));
    EXPECT_FALSE(subs[9].fUserAllowed);
}

TEST(Model, SummarySettingsDefaultsAndVisibility) {
    Owner owner;
    TSummarySettings settings(&owner);
    TSummaryInfo& s = settings.AddSummary("Margin", "  Amount - Cost ");
    // Spaces around the formula are removed when it is stored.
    EXPECT_EQ(s.Formula(), "Amount - Cost");
    EXPECT_TRUE(s.Calculated());
    EXPECT_EQ(s.ID(), 0);
    // Adding the summary sends a single notification, although a name, a formula and defaults are
    // set on the way.
    EXPECT_EQ(owner.calls, (std::vector<bool>{true}));
    EXPECT_TRUE(s.Visible());
    EXPECT_TRUE(s.Function(stSum).SubFunction(sstValue).Visible());
    EXPECT_FALSE(s.Function(stSum).SubFunction(sstRankByRow).Visible());
    EXPECT_EQ(s.Function(stCount).SubFunction(sstValue).FormatString(), "0");
    EXPECT_EQ(s.Function(stSum).SubFunction(sstRankByCol).FormatString(), "0");
    EXPECT_EQ(s.Function(stSum).SubFunction(sstPercentByRow).FormatString(), "0.0\"%\"");
    // The quotes belong to the format: 0, point, 0, quote, percent sign and quote make six
    // characters.
    EXPECT_EQ(s.Function(stSum).SubFunction(sstPercentByRow).FormatString().size(), 6);
    EXPECT_EQ(s.Function(stMax).SubFunction(sstValue).FormatString(), "0.00");
    // This calculated summary refuses access to its average, while the same call for the sum
    // passes just below.
    EXPECT_EQ(errorOf([&] { s.GetFunctions(stAverage); }),
              Format(GetMessageText(kvInvalidFunctionError), {FunctionCaption(stAverage)}));
    EXPECT_EQ(errorOf([&] { s.GetFunctions(stSum).SetVisible(false); }), "");
    // With the sum hidden, no visible function is left, and the summary counts as hidden itself.
    // Showing the summary again brings back the sum's value.
    EXPECT_FALSE(s.Visible());
    s.SetVisible(true);
    EXPECT_TRUE(s.Function(stSum).SubFunction(sstValue).Visible());
    // Display names are unique regardless of case, and the message quotes the name as it was
    // passed.
    EXPECT_EQ(errorOf([&] { settings.AddSummary("margin", "1"); }),
              Format(GetMessageText(kvSummaryAlreadyExistsError), {"margin"}));

    s.SetDefaultFormat("#,##0");
    EXPECT_EQ(s.Function(stMax).SubFunction(sstValue).FormatString(),
              "0.00"); // old default was empty
    settings.BeginUpdate();
    s.Function(stSum); // no change
    s.GetFunctions(stSum).SubFunction(sstValue).SetFormatString("0.000");
    s.SetDisplayName("Маржа");
    // The three calls date from before BeginUpdate. The new format and the new name are held back,
    // and EndUpdate sends one notification for both.
    EXPECT_EQ(owner.calls.size(), 3u); // nothing while the update is open
    settings.EndUpdate();
    EXPECT_EQ(owner.calls.size(), 4u);
}

TEST(Model, SummarySettingsFollowTheMapAndSaveChanges) {
    auto facts = MakeSalesFacts();
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("Region", dgRow);
    // The display name is set on the map entry itself, and the settings take it over when they are
    // synchronized.
    cube.DefineFieldAsSummary("Amount")->FDisplayName = "Сумма";
    cube.DefineFieldAsSummary("Qty");

    Owner owner;
    TSummarySettings settings(&owner);
    settings.AddSummary("Calc", "Amount");
    // Calc has no entry in the map but stays, because it is calculated. The map's summaries are
    // added after it, and their map index differs from their position: Region is 0 in the map,
    // Amount 1 and Qty 2.
    settings.SynchronizeWithMap(cube.DimensionMap());
    ASSERT_EQ(settings.Count(), 3);
    EXPECT_EQ(settings[0].DisplayName(), "Calc");
    EXPECT_EQ(settings[1].DisplayName(), "Сумма");
    EXPECT_EQ(settings[1].DimensionMapIndex(), 1);
    EXPECT_EQ(settings[2].FieldName(), "Qty");
    EXPECT_EQ(settings[2].ID(), 2);
    // The minimum is made visible as a mark that differs from the default, so the steps below can
    // show that it survives synchronizing, copying and streaming.
    settings[1].GetFunctions(stMin).SetVisible(true);

    cube.UndefineField("Qty");
    settings.SynchronizeWithMap(cube.DimensionMap());
    ASSERT_EQ(settings.Count(), 2); // the plain summary that left the map is gone

    // The dialog's copy: remove Calc, add Extra, move Extra to the front.
    TSummarySettings copy;
    copy.Assign(settings);
    EXPECT_TRUE(copy[1].Function(stMin).Visible());
    copy.RemoveSummary("Calc");
    copy.RemoveSummary("Сумма"); // a plain summary is not removed
    ASSERT_EQ(copy.Count(), 1);
    TSummaryInfo& extra = copy.Add();
    extra.SetFieldName("Extra");
    extra.SetDisplayName("Extra");
    extra.ApplyDefaults();
    // The new summary was added at the end, so this moves it from position 1 to the front.
    copy.Move(1, 0);
    // Earlier notifications are dropped so that the last check sees only those of SaveChanges: one
    // call for removal, addition and reordering together.
    owner.calls.clear();
    copy.SaveChanges(settings);
    ASSERT_EQ(settings.Count(), 2);
    EXPECT_EQ(settings[0].DisplayName(), "Extra");
    EXPECT_EQ(settings[1].DisplayName(), "Сумма");
    EXPECT_EQ(settings[0].ID(), 0);
    // Identifiers follow the new order, so they cannot be kept as lasting keys of a summary.
    EXPECT_EQ(settings[1].ID(), 1);
    EXPECT_TRUE(settings[1].Function(stMin).Visible());
    EXPECT_EQ(owner.calls, (std::vector<bool>{true}));

    // A summary is not streamed directly: its state is copied into a separate record, which is
    // written, read and applied to a summary in other settings.
    TStreamedSumInfo streamedInfo;
    settings[1].BuildStreamedSumInfo(streamedInfo);
    TStreamedSumInfo back;
    readBack(StreamedBytes(streamedInfo), back);
    TSummarySettings other;
    TSummaryInfo& restored = other.Add();
    restored.RestoreStreamedSumInfo(back);
    EXPECT_EQ(restored.FieldName(), "Amount");
    EXPECT_EQ(restored.DisplayName(), "Сумма");
    EXPECT_TRUE(restored.Function(stMin).Visible());
    EXPECT_EQ(restored.Function(stSum).SubFunction(sstPercentByCol).FormatString(), "0.0\"%\"");
    EXPECT_EQ(restored.Function(stSum).SubFunction(sstValue).Alignment(), taRightJustify);
}

TEST(CubeMapXml, DefinesTheCubeFromTheDocument) {
    auto facts = MakeSalesFacts();
    auto cities = MakeCityTable();
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    // Region starts as a summary so that the checks can show the document replacing an earlier
    // definition: it ends as a dimension.
    cube.DefineFieldAsSummary("Region"); // reset by the document
    const QString xml = QStringLiteral(R"(<?xml version="1.0"?>
<csCubeDimentionMap>
  <ColItems><ColItem FieldName="Product" FieldDisplayName="Товар &#34;A&#34;" DefaultSorting="2" TotalAppearance="0"/></ColItems>
  <RowItems>
    <RowItem FieldName="City" FieldDisplayName="Город" DimensionTable="CITIES" IdField="Id" ParentIdField="Parent" Attributes="Name,Parent" DefaultAttribute="Name" EnableRangeTransformation="False"/>
    <RowItem FieldName="Amount" FieldDisplayName="Диапазон" EnableRangeTransformation="True" MemberCount="5" TypeRangeTransformation="1"/>
  </RowItems>
  <PageItems><PageItem FieldName="Region" DimensionTable="nowhere" DefaultSorting="9"/></PageItems>
  <TotalItems><TotalItem FieldName="Qty" FieldDisplayName="Кол-во" FormatString="0"/><TotalItem FieldName="Nope"/></TotalItems>
  <KeyItems><KeyItem FieldName="Region"/><KeyItem FieldName="Qty"/></KeyItems>
</csCubeDimentionMap>)");
    // The document writes CITIES in capitals, so the lookup ignores case. A null result marks the
    // table as unknown, and its name is collected in the result.
    const TCubeMapLoadResult r = LoadMapFromXML(cube, xml, [&](const QString& name) -> TDataSet* {
        return name.compare("cities", Qt::CaseInsensitive) == 0 ? cities.get() : nullptr;
    });
    // Unknown fields and tables do not stop the loading; they are only listed.
    EXPECT_TRUE(r.Loaded);
    EXPECT_EQ(r.UnknownFields, QStringList({"Nope"}));
    EXPECT_EQ(r.UnknownTables, QStringList({"nowhere"}));
    const TDimSums& map = cube.DimensionMap();
    ASSERT_GE(map.Count(), 5);
    // Entries stand in the order columns, rows, pages, totals, whatever the order of the source
    // fields: Product, City, Amount, Region, Qty. The positions below depend on this.
    EXPECT_EQ(map[0].FBaseFieldName, "Product");
    EXPECT_EQ(map[0].FDisplayName, "Товар \"A\"");
    EXPECT_EQ(map[0].FDimGroup, dgCol);
    EXPECT_EQ(map[0].FSortType, dsNameDesc);
    EXPECT_EQ(map[0].FTotalAppearance, taFirst);
    EXPECT_EQ(map[1].FBaseFieldName, "City");
    EXPECT_EQ(map[1].LookupDataSet(), cities.get());
    EXPECT_EQ(map[1].FAttributes, "Name"); // only names followed by a comma
    EXPECT_EQ(map[1].FParentID_Field, "Parent");
    EXPECT_TRUE(map[2].FEnableTransformation);
    EXPECT_EQ(map[2].FTransformMethod, tmEqualRange);
    EXPECT_EQ(map[2].FMemberCount, 5);
    EXPECT_EQ(map[3].FBaseFieldName, "Region");
    // The missing lookup table does not cost Region its place: it is still defined as a dimension.
    EXPECT_EQ(map[3].FDimSumType, dsDimension);
    EXPECT_EQ(map[3].FSortType, dsNameAsc); // 9 is no sorting; the default stays
    EXPECT_EQ(map[4].FBaseFieldName, "Qty");
    EXPECT_EQ(map[4].FDimSumType, dsSummary);
    EXPECT_EQ(map[4].FDisplayName, "Кол-во");
    EXPECT_EQ(cube.VarFields(), "Region; Qty");
    // One byte is kept for each key field, in the same order as the names in VarFields.
    EXPECT_EQ(cube.VarFieldTypes(), QByteArray("\x18\x03", 2));
    cube.SetActive(true);
    // Product, City, Amount and Region are the dimensions; Qty is a summary and is not among them.
    // Amount keeps position 2 and the five ranges asked for in the document.
    EXPECT_EQ(cube.Dimensions().Count(), 4);
    EXPECT_EQ(cube.Dimensions()[2].FRangeMemberCount, 5);

    EXPECT_FALSE(LoadMapFromXML(cube, "", {}).Loaded);
    // XML that breaks off raises an error with a text, and so does the foreign root element below.
    EXPECT_FALSE(
        errorOf([&] { LoadMapFromXML(cube, "<csCubeDimentionMap><RowItems>", {}); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { LoadMapFromXML(cube, "<other/>", {}); }).isEmpty());
}

TEST(Model, BuildDimensionMapMergesTheSourceFields) {
    auto facts = std::make_unique<TTestTable>(
        "f",
        std::vector<TTestTable::TColumn>{{"A", ftWideString}, {"B", ftInteger}, {"V", ftFloat}},
        std::vector<std::vector<QVariant>>{{"x", 1, 1.0}});
    TCustomKorvane cube;
    cube.SetDataSet(facts.get());
    cube.BuildDimensionMap();
    EXPECT_FALSE(facts->Active()); // closed again, as it was found
    ASSERT_EQ(cube.DimensionMap().Count(), 3);
    EXPECT_EQ(cube.SourceFields().Count(), 3);
    // The composite gets an entry of its own in the map, and its members are joined into one text
    // in the order they are added.
    TDimSum& comp = cube.DefineCompositeDimension("AB", dgRow);
    cube.DefineCompositeMember(comp, "A");
    cube.DefineCompositeMember(comp, "B");
    EXPECT_EQ(comp.FComposedFields, "A; B");
    cube.DefineFieldAsSummary("V");

    // The source loses B and changes the type of V: both entries go, V comes back undefined.
    auto changed = std::make_unique<TTestTable>(
        "g",
        std::vector<TTestTable::TColumn>{{"A", ftWideString}, {"V", ftInteger}, {"C", ftFloat}},
        std::vector<std::vector<QVariant>>{{"x", 1, 2.0}});
    cube.SetDataSet(changed.get());
    cube.BuildDimensionMap();
    const TDimSums& map = cube.DimensionMap();
    // Composite names are found regardless of case.
    const int at = map.FindCompositeDimension("ab");
    ASSERT_GE(at, 0);
    // The composite survives the loss of B with its remaining member, and its base field is A.
    EXPECT_EQ(map[at].FComposedFields, "A");
    EXPECT_EQ(map[at].FBaseFieldName, "A");
    EXPECT_EQ(map.FindItem("B"), -1);
    const int v = map.FindItem("V");
    ASSERT_GE(v, 0);
    EXPECT_EQ(map[v].FBaseFieldType, ftInteger);
    // V was defined as a summary of type float. As its type is now integer, the definition is not
    // carried over, and the map has no summary left.
    EXPECT_EQ(map[v].FDimSumType, dsUnknown);
    EXPECT_GE(map.FindItem("C"), 0);
    EXPECT_EQ(map.SummaryCount(), 0);

    // The cube only borrows its data set. This table is declared after the cube and so is
    // destroyed before it, and the call makes the cube let go of the pointer in time.
    cube.DataSetDestroyed(changed.get());
    EXPECT_EQ(cube.DataSet(), nullptr);
}
