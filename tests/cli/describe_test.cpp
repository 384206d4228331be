// velmora-cube describe: the description it writes for a source names every field where the
// build can take it, carries every attribute of the document, and builds and pivots as it stands.

#include "support/cubefixture.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

using namespace kv::test;

namespace {

// Text, date, Boolean, integer and float columns; a field name that XML must escape.
const QByteArray kSales = "Region,Day,Channel,Paid,Qty,\"Net \"\"<amount>\"\" & co\"\n"
                          "North,2024-01-05,Web,true,3,10.5\n"
                          "North,2024-01-06,Shop,false,1,4\n"
                          "South,2024-01-05,Web,true,5,12\n"
                          "South,2024-02-01,Shop,true,2,3.5\n"
                          "East,2024-02-01,Web,false,4,6\n";
// The sixth header of kSales as a CSV reader yields it: the outer quotes go and each doubled quote
// becomes one. Field names, the summary on stderr and the --functions argument all use this plain
// form; only the XML text holds the escaped one.
const QString kNet = "Net \"<amount>\" & co";

// One field element of a description. The element name tells the axis the field went to. Names is
// kept beside Values because the map sorts its keys and would lose the order in which the
// attributes were written.
struct TItem {
    QString Element;
    QStringList Names; // attribute names in order
    std::map<QString, QString> Values;
};

// Gathers the field elements in document order by the suffix of their tag, so ColItem, RowItem,
// PageItem and TotalItem are taken while the enclosing elements, end tags and text are passed
// over.
std::vector<TItem> readItems(const QByteArray& xml) {
    std::vector<TItem> items;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement ||
            !r.name().endsWith(QLatin1String("Item")))
            continue;
        TItem item;
        item.Element = r.name().toString();
        // The reader has already resolved character references, so the values compare directly
        // with plain names such as kNet.
        for (const QXmlStreamAttribute& a : r.attributes()) {
            item.Names.append(a.name().toString());
            item.Values[a.name().toString()] = a.value().toString();
        }
        items.push_back(item);
    }
    // atEnd() also turns true on a parse error, so without this check malformed XML would pass for
    // a shorter list. It is an EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return items;
}

} // namespace

TEST(Describe, WritesADescriptionThatBuildsAndPivotsAsItStands) {
    TCubeFixture f;
    f.Write("sales.csv", kSales);
    const TRun described = RunCli({"describe", f.Path("sales.csv"), "-o", f.Path("sales.xml")});
    ASSERT_EQ(described.Code, 0) << described.Err.toStdString();
    EXPECT_TRUE(described.Out.isEmpty());
    // The report of the chosen layout goes to stderr even when the run succeeds, which leaves
    // stdout free for the description itself when there is no -o.
    EXPECT_EQ(described.Err,
              "velmora-cube describe: rows Region; columns Channel; filters Day, Paid; summaries "
              "Qty, " +
                  kNet + "\n");

    const QByteArray xml = ReadFile(f.Path("sales.xml"));
    ASSERT_TRUE(xml.startsWith("<?xml version=\"1.0\"?>\n<csCubeDimentionMap>"));
    struct Expected {
        const char* Element;
        QString Field;
        const char* Type;
        const char* TypeNode;
        const char* Format; // totals only
    };
    // The rows stand in document order: column, row, filters, then totals. In Format, nullptr
    // means the FormatString attribute must be absent, while an empty string means it must be
    // present and empty, as for the integer Qty.
    const Expected expected[] = {
        {"ColItem", "Channel", "WideString", "1", nullptr},
        {"RowItem", "Region", "WideString", "0", nullptr},
        {"PageItem", "Day", "Date", "2", nullptr},
        {"PageItem", "Paid", "Boolean", "2", nullptr},
        {"TotalItem", "Qty", "Integer", "3", ""},
        {"TotalItem", kNet, "Float", "3", "#,##0.00"},
    };
    const std::vector<TItem> items = readItems(xml);
    // Fatal, because the loop below indexes expected by the position in items and would run past
    // its end if there were more.
    ASSERT_EQ(items.size(), std::size(expected));
    const QStringList attributes{"FieldName",        "FieldDisplayName",
                                 "FieldType",        "TypeNode",
                                 "TotalAppearance",  "DefaultSorting",
                                 "DimensionTable",   "IdField",
                                 "ParentIdField",    "Attributes",
                                 "DefaultAttribute", "EnableRangeTransformation",
                                 "MemberCount",      "TypeRangeTransformation"};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const TItem& item = items[i];
        const Expected& e = expected[i];
        EXPECT_EQ(item.Element, e.Element);
        // Every attribute, in the document's order; FormatString on totals only.
        EXPECT_EQ(item.Names, e.Format ? attributes + QStringList{"FormatString"} : attributes);
        EXPECT_EQ(item.Values.at("FieldName"), e.Field);
        EXPECT_EQ(item.Values.at("FieldDisplayName"), e.Field);
        EXPECT_EQ(item.Values.at("FieldType"), e.Type);
        EXPECT_EQ(item.Values.at("TypeNode"), e.TypeNode);
        EXPECT_EQ(item.Values.at("EnableRangeTransformation"), "False");
        if (e.Format) {
            EXPECT_EQ(item.Values.at("FormatString"), e.Format);
        }
    }
    // The name with a double quote and angle brackets is written with character references.
    EXPECT_TRUE(xml.contains("Net &#34;&#60;amount&#62;&#34; &amp; co"));

    // It builds, and the pivot of its own layout shows the source's sums.
    const TRun built = f.Build("sales.xml", "sales.csv", "sales.cub");
    ASSERT_EQ(built.Code, 0) << built.Err.toStdString();
    // Only the function is given here, so the axes come from the description: Region in rows and
    // Channel in columns.
    const auto cells = TCubeFixture::Cells(f.Path("sales.cub"), {"--functions", kNet + ":sum"});
    const TCsvTable t = ParseCsv(kSales);
    ASSERT_FALSE(cells.empty());
    // Each cell is recomputed from the source rows, where r[0] is Region, r[2] Channel and r[5]
    // the net amount. A total label matches every row on its axis. North x Web takes one row and
    // gives 10.5; the total x Shop takes 4 and 3.5 and gives 7.5.
    for (const TJsonCell& c : cells) {
        SCOPED_TRACE((c.Row.join('/') + " x " + c.Col.join('/')).toStdString());
        double sum = 0;
        // Kept apart from the sum so that a cell without source rows differs from one that adds up
        // to zero. East has no Shop row, so its Shop cell must carry no value at all.
        bool any = false;
        for (const QStringList& r : t.Rows)
            if ((c.Row[0] == QString::fromUtf8("Итого") || c.Row[0] == r[0]) &&
                (c.Col[0] == QString::fromUtf8("Итого") || c.Col[0] == r[2])) {
                sum += r[5].toDouble();
                any = true;
            }
        EXPECT_EQ(c.Value.has_value(), any);
        if (any) {
            EXPECT_DOUBLE_EQ(*c.Value, sum);
        }
    }
}

TEST(Describe, SchemaOutputAndWhatCannotBeDescribed) {
    TCubeFixture f;
    f.Write("sales.csv", kSales);
    // The schema types a column as the build will: Qty as text becomes a dimension.
    f.Write("types.txt", "Qty=string\n");
    // Without -o the description is printed to stdout, which is parsed below in place of a file.
    const TRun typed = RunCli({"describe", f.Path("sales.csv"), "--schema", f.Path("types.txt")});
    ASSERT_EQ(typed.Code, 0) << typed.Err.toStdString();
    // All three conditions must hold for the same item: a Qty that is still a total, or a
    // dimension of another type, leaves the flag false.
    bool qtyDimension = false;
    for (const TItem& item : readItems(typed.Out.toUtf8()))
        qtyDimension =
            qtyDimension || (item.Values.at("FieldName") == "Qty" && item.Element == "PageItem" &&
                             item.Values.at("FieldType") == "WideString");
    EXPECT_TRUE(qtyDimension) << typed.Out.toStdString();

    // A text field with more values than a dimension may hold stays out; the rest still builds.
    QByteArray many = "Id,Group,Amount\n";
    // The inclusive bound gives 262145 distinct Ids, one more than the limit. The "x" suffix keeps
    // Id a text column; Group has just two values and Amount is numeric, so a dimension and a
    // total remain for the build.
    for (int i = 0; i <= 262144; ++i)
        many += QByteArray::number(i) + "x," + (i % 2 ? "a" : "b") + ",1\n";
    f.Write("many.csv", many);
    const TRun wide = RunCli({"describe", f.Path("many.csv"), "-o", f.Path("many.xml")});
    ASSERT_EQ(wide.Code, 0) << wide.Err.toStdString();
    EXPECT_TRUE(wide.Err.contains("left out Id (more than 262144 values)"))
        << wide.Err.toStdString();
    // The quotes are part of the search: a bare Id would also match attribute names such as
    // IdField.
    EXPECT_FALSE(ReadFile(f.Path("many.xml")).contains("\"Id\""));
    const TRun built = f.Build("many.xml", "many.csv", "many.cub");
    EXPECT_EQ(built.Code, 0) << built.Err.toStdString();

    // Exit code 2 stands for a command line that is wrong in itself, 1 for a well-formed one that
    // fails on its files or their content.
    struct Case {
        QStringList Args;
        int Code;
        const char* Fragment;
    } cases[] = {
        {{"describe"}, 2, "describe needs a source"},
        {{"describe", f.Path("sales.csv"), "--bogus"}, 2, "unknown option --bogus"},
        {{"describe", f.Path("missing.csv")}, 1, "no such file"},
        {{"describe", f.Path("sales.csv"), "-o", f.Path("sales.csv")}, 1, "is an input"},
        {{"describe", f.Path("texts.csv")}, 1, "no numeric field"},
    };
    // The table above holds only the path of texts.csv, so the file must be written before the
    // loop runs that case.
    f.Write("texts.csv", "A,B\nx,y\n");
    // One case names the source as its own output. The bytes are kept here to prove after the loop
    // that the refused run did not touch the file.
    const QByteArray source = ReadFile(f.Path("sales.csv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_TRUE(run.Err.contains(c.Fragment)) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1);
        EXPECT_TRUE(run.Out.isEmpty());
    }
    EXPECT_EQ(ReadFile(f.Path("sales.csv")), source);
}
