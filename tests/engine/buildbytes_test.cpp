// Building from a source that hands out its values' bytes: the key look-ups are cached by bytes,
// and the cube must come out exactly as from the same rows read as values.

#include "support/cubefixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kv;
using namespace kv::test;

namespace {

using Row = std::vector<QVariant>;
using Spelling = std::optional<std::string>; // none: the source gives no bytes for that value

// The rows of a test table, each value with the bytes a source could hold it as. Equal bytes
// must be equal values (the data-set layer's promise); the cases give one value several
// spellings, as a file does with case, quoting, date forms or undecodable bytes.
class TSpelledTable : public TTestTable {
public:
    TSpelledTable(std::vector<TColumn> columns, std::vector<Row> rows,
                  std::vector<std::vector<Spelling>> spellings)
        : TTestTable("t", std::move(columns), std::move(rows)), FSpellings(std::move(spellings)) {}
    ~TSpelledTable() override { Close(); }

protected:
    bool FieldBytes(int fieldNo, TFieldBytes& bytes) const override {
        const Spelling& s =
            FSpellings.at(static_cast<size_t>(CurrentIndex())).at(static_cast<size_t>(fieldNo));
        if (!s)
            return false;
        bytes.Data = s->data();
        bytes.Size = static_cast<uint32_t>(s->size());
        return true;
    }

private:
    std::vector<std::vector<Spelling>> FSpellings;
};

struct Case {
    const char* Name;
    TFieldType KeyType;
    std::vector<QVariant> Keys;
    std::vector<Spelling> Spellings;
    QStringList Captions; // of the built key dimension
    bool WithTable = false;
};

// Key dimension "K" (with the city table when asked) and summary "V" = the row number.
void build(TCustomKorvane& cube, TDataSet& facts, TTestTable& cities, const Case& c) {
    cube.Options().SetLookupHasntTheValue(lvAddFactTableID);
    cube.SetDataSet(&facts);
    cube.BuildDimensionMap();
    if (c.WithTable)
        cube.DefineFieldAsDimension("K", "K", dgRow, &cities, "Id", "Parent", "Name", {});
    else
        cube.DefineFieldAsDimension("K", dgRow);
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);
    cube.UnsetDataSet(true);
}

} // namespace

TEST(BuildFromBytes, GivesTheCubeOfTheValues) {
    const std::string longKey(300, 'q'); // beyond what the byte cache keeps
    const Case cases[] = {
        {"case folds to the first spelling",
         ftWideString,
         {"b", "B", "a", "b", "A"},
         {"b", "B", "a", "b", "A"},
         {"b", "a"}},
        {"one text, several spellings",
         ftWideString,
         {"x", "x", "y", QString::fromStdString(longKey), QString::fromStdString(longKey), "x"},
         {"x", "\"x\"", "y", longKey, longKey, "x"},
         {"x", "y", QString::fromStdString(longKey)}},
        {"undecodable bytes that make one text",
         ftWideString,
         {QString(QChar(0xFFFD)), QString(QChar(0xFFFD)), "z"},
         {"\xFF", "\xFE", "z"},
         {QString(QChar(0xFFFD)), "z"}},
        {"null has no bytes, the empty text has",
         ftWideString,
         {QString(""), QVariant(), "e", QString(""), QVariant()},
         {"", std::nullopt, "e", "", std::nullopt},
         {"", "--- Null ---", "e"}},
        {"dates written two ways",
         ftDate,
         {QDate(2024, 1, 5), QDate(2024, 1, 5), QDate(2023, 12, 31), QDate(2024, 1, 5)},
         {"2024-01-05", "05.01.2024", "2023-12-31", "2024-01-05"},
         {}},
        {"table keys: case, a parent, a missing key",
         ftWideString,
         {"a", "A", "N", "zz", "zz", "c", QVariant()},
         {"a", "A", "N", "zz", "zz", "c", std::nullopt},
         // The null key finds no member of its own and becomes an empty extra one.
         {"--- Null ---", "Aachen", "Bonn", "Cork", "North", "South", "zz", ""},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Row> rows;
        std::vector<std::vector<Spelling>> spellings;
        for (size_t i = 0; i < c.Keys.size(); ++i) {
            rows.push_back({c.Keys[i], static_cast<double>(i + 1)});
            spellings.push_back({c.Spellings[i], std::to_string(i + 1)});
        }
        const std::vector<TTestTable::TColumn> columns = {{"K", c.KeyType}, {"V", ftFloat}};
        TTestTable values("t", columns, rows);
        TSpelledTable spelled(columns, rows, spellings);
        auto cities = MakeCityTable();

        TCustomKorvane expected;
        build(expected, values, *cities, c);
        TCustomKorvane actual;
        build(actual, spelled, *cities, c);
        EXPECT_EQ(SaveCube(actual, {}, true), SaveCube(expected, {}, true));
        if (!c.Captions.isEmpty())
            EXPECT_EQ(Captions(actual, 0), c.Captions);
        else
            EXPECT_EQ(actual.Dimensions()[0].MemberCount(), 2);
        EXPECT_EQ(actual.FactTable().Count(), expected.FactTable().Count());
    }
}

TEST(BuildFromBytes, RefreshKeepingDataFindsTheMembersAgain) {
    // The byte cache starts empty on every read; the members of the first read must be found.
    const std::vector<TTestTable::TColumn> columns = {{"K", ftWideString}, {"V", ftFloat}};
    TSpelledTable spelled(columns, {{"p", 1.0}, {"q", 2.0}}, {{"p", "1"}, {"q", "2"}});
    TCustomKorvane cube;
    cube.SetDataSet(&spelled);
    cube.BuildDimensionMap();
    cube.DefineFieldAsDimension("K", dgRow);
    cube.DefineFieldAsSummary("V");
    cube.SetActive(true);
    cube.RefreshFactTable(true);
    EXPECT_EQ(Captions(cube, 0), QStringList({"p", "q"}));
    ASSERT_EQ(cube.FactTable().Count(), 2);
    EXPECT_EQ(cube.FactTable().GetDim(0, 0), 0);
    EXPECT_EQ(cube.FactTable().GetDim(1, 0), 1);
}
