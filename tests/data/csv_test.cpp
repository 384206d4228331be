/*
 * Tests TCsvDataSet, and the number parser csv::ParseFloat, on small files written into temporary
 * folders. A table of cases pairs file contents with the expected columns and rows or with a part
 * of the error text, and readAll turns an open data set into rows of texts to compare. The other
 * tests cover typed access, encodings, schemas, seeking, settings, and the raw bytes behind a
 * value.
 */
#include "data/csvdataset.h"
#include "data/csvvalues.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace kv;

namespace {

// Owns the folder as well as the file, so the object must live as long as a data set reads from
// its path.
class CsvFile {
public:
    explicit CsvFile(const QByteArray& content, const QString& name = "data.csv") {
        path = dir.filePath(name);
        // The file is closed when the constructor ends, so the content is written out before a
        // data set opens the path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTemporaryDir dir;
    QString path;
};

using Row = std::vector<std::optional<std::string>>; // nullopt: null

struct Column {
    const char* name;
    TFieldType type;
};

// A case with an error leaves columns and rows empty, and the test does not compare them.
struct CsvCase {
    const char* label;
    QByteArray content;
    char delimiter; // 0: sniffed
    std::vector<Column> columns;
    std::vector<Row> rows;
    const char* error = nullptr; // part of the expected error text
};

// Reads the whole data set: every value as text, null as nullopt.
std::vector<Row> readAll(TDataSet& ds) {
    std::vector<Row> rows;
    // Starts from First, so it can be called again on the same open data set.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        Row row;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            TField* f = ds.Field(i);
            if (f->IsNull())
                row.push_back(std::nullopt);
            else
                row.push_back(f->AsString().toStdString());
        }
        rows.push_back(row);
    }
    return rows;
}

// Keeps the rows of the table short, and stays distinct from "", which is an empty text and not a
// null.
const std::optional<std::string> null = std::nullopt;

// The column types follow from all values of a column. One value such as 01.5 makes the whole
// column a text, 2147483648 makes it ftLargeint, and a number beyond 64 bits makes it ftFloat. A
// date next to a date with a time gives ftDateTime, true next to 1 gives a text, and a column
// without values is a text.
std::vector<CsvCase> cases() {
    return {
        {"plain",
         "a,b\n1,x\n2,y\n",
         0,
         {{"a", ftInteger}, {"b", ftWideString}},
         {{"1", "x"}, {"2", "y"}}},
        {"quotes with delimiters and quotes inside",
         "name,note\n\"Smith, J\",\"He said \"\"hi\"\"\"\n",
         0,
         {{"name", ftWideString}, {"note", ftWideString}},
         {{"Smith, J", "He said \"hi\""}}},
        {"line breaks inside quotes",
         "id,text\n1,\"one\ntwo\r\nthree\"\n2,plain\n",
         0,
         {{"id", ftInteger}, {"text", ftWideString}},
         {{"1", "one\ntwo\r\nthree"}, {"2", "plain"}}},
        {"CR LF line ends",
         "a,b\r\n1,2\r\n3,4\r\n",
         0,
         {{"a", ftInteger}, {"b", ftInteger}},
         {{"1", "2"}, {"3", "4"}}},
        // A CR alone ends a line as well, also the header's.
        {"CR line ends",
         "R,V\ra,1\rb,2\r",
         0,
         {{"R", ftWideString}, {"V", ftInteger}},
         {{"a", "1"}, {"b", "2"}}},
        {"CR after the header, LF after the records",
         "R,V\ra,1\nb,2\n",
         0,
         {{"R", ftWideString}, {"V", ftInteger}},
         {{"a", "1"}, {"b", "2"}}},
        {"CR line ends around a quoted CR",
         "a,b\r\"x\ry\",1\r\"z\",2",
         0,
         {{"a", ftWideString}, {"b", ftInteger}},
         {{"x\ry", "1"}, {"z", "2"}}},
        {"CR line ends count as lines",
         "a,b,c\r1,2,3\r\r4,5\r",
         0,
         {},
         {},
         "line 4, column 3: expected 3 fields, found 2"},
        {"byte-order mark and semicolons",
         "\xEF\xBB\xBFname;qty\nx;1\n",
         0,
         {{"name", ftWideString}, {"qty", ftInteger}},
         {{"x", "1"}}},
        {"tabs", "a\tb\n1\t2.5\n", 0, {{"a", ftInteger}, {"b", ftFloat}}, {{"1", "2,5"}}},
        {"decimal comma with semicolons",
         "a;b\n1,5;\"2,25\"\n",
         0,
         {{"a", ftFloat}, {"b", ftFloat}},
         {{"1,5", "2,25"}}},
        {"given delimiter wins",
         "a;b,c\n1;x,y\n",
         ';',
         {{"a", ftInteger}, {"b,c", ftWideString}},
         {{"1", "x,y"}}},
        {"leading zeros stay texts",
         "code,n,f\n007,0,0.5\n010,-0,01.5\n",
         0,
         {{"code", ftWideString}, {"n", ftInteger}, {"f", ftWideString}},
         {{"007", "0", "0.5"}, {"010", "0", "01.5"}}},
        {"2^31 needs 64 bits",
         "n,m\n2147483647,-2147483648\n2147483648,1\n",
         0,
         {{"n", ftLargeint}, {"m", ftInteger}},
         {{"2147483647", "-2147483648"}, {"2147483648", "1"}}},
        {"beyond 64 bits is a float",
         "n\n99999999999999999999\n1\n",
         0,
         {{"n", ftFloat}},
         {{"1E+20"}, {"1"}}},
        {"ISO and dotted dates",
         "d,e\n2024-01-31,31.01.2024\n2024-02-29,1.2.2024\n",
         0,
         {{"d", ftDate}, {"e", ftDate}},
         {{"31.01.2024", "31.01.2024"}, {"29.02.2024", "01.02.2024"}}},
        {"an impossible date is a text",
         "d\n2023-02-29\n",
         0,
         {{"d", ftWideString}},
         {{"2023-02-29"}}},
        {"dates with times",
         "t,u\n2024-01-31 10:15,2024-01-31\n2024-01-31T10:15:30,31.01.2024 08:00\n",
         0,
         {{"t", ftDateTime}, {"u", ftDateTime}},
         {{"31.01.2024 10:15:00", "31.01.2024"}, {"31.01.2024 10:15:30", "31.01.2024 08:00:00"}}},
        {"Booleans",
         "f,g\ntrue,true\nFALSE,1\n",
         0,
         {{"f", ftBoolean}, {"g", ftWideString}},
         {{"True", "true"}, {"False", "1"}}},
        {"empty fields are null, a quoted empty text is not",
         "a,b,c\n1,,\"\"\n,x,\"\"\n",
         0,
         {{"a", ftInteger}, {"b", ftWideString}, {"c", ftWideString}},
         {{"1", null, ""}, {null, "x", ""}}},
        {"a quoted empty number is null", "a\n\"\"\n5\n", 0, {{"a", ftInteger}}, {{null}, {"5"}}},
        {"blank lines are skipped and the last line may lack its break",
         "a\n1\n\n\r\n2",
         0,
         {{"a", ftInteger}},
         {{"1"}, {"2"}}},
        {"blanks belong to texts, numbers ignore them",
         "a,b\n x , 1 \n",
         0,
         {{"a", ftWideString}, {"b", ftInteger}},
         {{" x ", "1"}}},
        {"header only", "a,b\n", 0, {{"a", ftWideString}, {"b", ftWideString}}, {}},
        {"unnamed and repeated headers",
         "a,,A\n1,2,3\n",
         0,
         {{"a", ftInteger}, {"Field2", ftInteger}, {"A2", ftInteger}},
         {{"1", "2", "3"}}},
        {"short line",
         "a,b,c\n1,2,3\n4,5\n",
         0,
         {},
         {},
         "line 3, column 3: expected 3 fields, found 2"},
        {"long line", "a,b\n1,2,3\n", 0, {}, {}, "line 2, column 3: expected 2 fields, found 3"},
        {"ragged after a quoted line break",
         "id,text\n1,\"a\nb\"\n2,x,extra\n",
         0,
         {},
         {},
         "line 4, column 3"},
        {"quote inside an unquoted field",
         "a,b\n1,x\"y\n",
         0,
         {},
         {},
         "line 2, column 2: malformed"},
        {"text after a closing quote", "a,b\n\"x\"y,1\n", 0, {}, {}, "line 2, column 1: malformed"},
        {"unterminated quote",
         "a,b\n1,2\n3,\"abc\n4,5\n",
         0,
         {},
         {},
         "line 3, column 2: unterminated quoted field"},
        {"empty file", "", 0, {}, {}, "no header"},
    };
}

} // namespace

TEST(CsvDataSet, ReadsTheCasesOfTheTable) {
    // The expected texts depend on the default locale: Russian writes 2.5 as "2,5" and 2024-01-31
    // as "31.01.2024".
    QLocale::setDefault(QLocale(QLocale::Russian));
    for (const CsvCase& c : cases()) {
        SCOPED_TRACE(c.label);
        CsvFile file(c.content);
        TCsvDataSet ds;
        ds.SetFileName(file.path);
        // Most cases pass 0, which leaves the choice of delimiter to the data set.
        ds.SetDelimiter(c.delimiter);
        if (c.error) {
            try {
                ds.Open();
                // Should Open let a bad file through, reading it may still raise; the check of
                // Active after the catch tells the two apart.
                readAll(ds);
                ADD_FAILURE() << "no error";
            } catch (const EDatabaseError& e) {
                EXPECT_NE(e.Message().indexOf(QLatin1String(c.error)), -1) << e.what();
                EXPECT_NE(e.Message().indexOf(file.path), -1) << "names the file: " << e.what();
            }
            EXPECT_FALSE(ds.Active()) << "a bad file is refused when opening";
            continue;
        }
        ds.Open();
        // Fatal, because the loop below uses the same index for the fields and the expected
        // columns.
        ASSERT_EQ(ds.FieldCount(), static_cast<int>(c.columns.size()));
        for (size_t i = 0; i < c.columns.size(); ++i) {
            EXPECT_EQ(ds.Field(int(i))->FieldName(), c.columns[i].name);
            EXPECT_EQ(ds.Field(int(i))->DataType(), c.columns[i].type) << c.columns[i].name;
        }
        EXPECT_EQ(readAll(ds), c.rows);
        EXPECT_EQ(readAll(ds), c.rows) << "again, from the first record";
        EXPECT_EQ(ds.RecordCount(), static_cast<int64_t>(c.rows.size()));
    }
    // The default locale belongs to the whole process, so it must not stay Russian for the tests
    // that follow.
    QLocale::setDefault(QLocale::c());
}

TEST(CsvDataSet, TypedValuesAndSizes) {
    CsvFile file(
        "Город,Сумма,День,Флаг,Big\nМосква,1.25,2024-03-08,true,4294967296\nТверь,-3,,false,\n");
    TCsvDataSet ds;
    ds.SetFileName(file.path);
    // Fills the definitions without opening the data set, so the size is known before any record
    // is read.
    ds.UpdateFieldDefs();
    // The longest value, "Москва", has 6 letters but takes 12 bytes in UTF-8.
    EXPECT_EQ(ds.FieldDefs()[0].Size, 6) << "characters, not bytes";
    ds.Open();
    // The header says "Город", so the lookup must ignore case for Cyrillic letters too.
    EXPECT_EQ(ds.FieldByName("город")->AsString(), "Москва");
    EXPECT_DOUBLE_EQ(ds.FieldByName("Сумма")->AsFloat(), 1.25);
    EXPECT_EQ(ds.FieldByName("День")->AsDateTime().date(), QDate(2024, 3, 8));
    EXPECT_TRUE(ds.FieldByName("Флаг")->AsBoolean());
    // The value is 2^32, which does not fit into 32 bits and would be cut by a narrower read.
    EXPECT_EQ(ds.FieldByName("Big")->AsLargeInt(), int64_t(1) << 32);
    ds.Next();
    EXPECT_DOUBLE_EQ(ds.FieldByName("Сумма")->AsFloat(), -3);
    // The second record has nothing between two commas here and nothing after its last comma; both
    // must read as null.
    EXPECT_TRUE(ds.FieldByName("День")->IsNull());
    EXPECT_FALSE(ds.FieldByName("Флаг")->AsBoolean());
    EXPECT_TRUE(ds.FieldByName("Big")->IsNull());
}

TEST(CsvDataSet, Windows1251OnRequestAndByteOrderMarkMeansUtf8) {
    // "Имя\nМосква\n" in Windows-1251.
    CsvFile ansi("\xC8\xEC\xFF\n\xCC\xEE\xF1\xEA\xE2\xE0\n");
    TCsvDataSet ds;
    ds.SetFileName(ansi.path);
    // The bytes carry no mark that tells their encoding, so it has to be set by hand.
    ds.SetEncoding(TCsvEncoding::Windows1251);
    ds.Open();
    EXPECT_EQ(ds.Field(0)->FieldName(), "Имя");
    EXPECT_EQ(ds.Field(0)->AsString(), "Москва");
    EXPECT_EQ(ds.Field(0)->Size(), 6);
    // The file name can be changed only while the data set is closed.
    ds.Close();

    CsvFile utf8("\xEF\xBB\xBF"
                 "Имя\nМосква\n");
    // The encoding is still Windows1251 from above; the byte-order mark must override it and must
    // not become part of the first field's name.
    ds.SetFileName(utf8.path);
    ds.Open();
    EXPECT_EQ(ds.Field(0)->FieldName(), "Имя");
    EXPECT_EQ(ds.Field(0)->AsString(), "Москва");
}

TEST(CsvDataSet, SchemaTypesWinAndBadValuesNameLineAndColumn) {
    CsvFile file("id,code,amount\n1,007,5\n2,008,x5\n");
    TCsvDataSet ds;
    ds.SetFileName(file.path);
    // "CODE" has to match the header "code" without regard to case. Inference would make 007 a
    // text, but the schema makes it the integer 7; "id" is not in the schema and is still
    // inferred.
    ds.SetSchema({{"CODE", ftInteger}, {"amount", ftFloat}});
    ds.Open();
    EXPECT_EQ(ds.FieldByName("id")->DataType(), ftInteger) << "inferred";
    EXPECT_EQ(ds.FieldByName("code")->DataType(), ftInteger);
    EXPECT_EQ(ds.FieldByName("code")->AsInteger(), 7);
    ds.Next();
    try {
        // With a type from the schema, opening does not reject "x5"; the error comes only when the
        // value is read as a number.
        ds.FieldByName("amount")->AsFloat();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().indexOf("line 3, column 3: 'x5' is not a valid floating point value"),
                  -1)
            << e.what();
    }
    ds.Close();

    // A schema for every column reads nothing in advance; counting still works.
    ds.SetSchema({{"id", ftInteger}, {"code", ftWideString}, {"amount", ftWideString}});
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("amount")->AsString(), "5");
}

TEST(CsvDataSet, SeeksAcrossAFileOfManyRecords) {
    QByteArray content = "n,text\n";
    const int count = 10000;
    for (int i = 0; i < count; ++i) {
        content += QByteArray::number(i);
        // Every 7th record holds a quoted line break, so records and lines drift apart.
        content += i % 7 == 0 ? ",\"a\nb\"\n" : ",plain\n";
    }
    CsvFile file(content);
    TCsvDataSet ds;
    ds.SetFileName(file.path);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), count);
    TField* n = ds.FieldByName("n");
    int64_t expected = 0;
    // Fatal, so that a wrong position stops the loop at once instead of failing for thousands of
    // records.
    for (ds.First(); !ds.Eof(); ds.Next())
        ASSERT_EQ(n->AsInteger(), expected++);
    EXPECT_EQ(expected, count);
    EXPECT_EQ(n->AsInteger(), count - 1) << "the last record stays current";

    // Record numbers start at 1 while n starts at 0, so record 9000 holds 8999. The order jumps
    // forwards and backwards, so a reader that could only move ahead would fail.
    for (int64_t recNo : {9000, 5, 4097, 4096, 8193, 1, 10000}) {
        ds.SetRecNo(recNo);
        EXPECT_EQ(n->AsInteger(), recNo - 1) << recNo;
    }
    ds.SetRecNo(8200);
    // The mark stands on record 8200, where n is 8199. Prior and First move away from it, and
    // going back must restore the whole record, its text included.
    const TBookmark mark = ds.GetBookmark();
    ds.Prior();
    EXPECT_EQ(n->AsInteger(), 8198);
    ds.First();
    ds.GotoBookmark(mark);
    EXPECT_EQ(n->AsInteger(), 8199);
    EXPECT_EQ(ds.FieldByName("text")->AsString(), 8199 % 7 == 0 ? "a\nb" : "plain");

    // The line numbers of errors count the physical lines, quoted breaks included.
    content += "1,2,3\n";
    CsvFile bad(content);
    TCsvDataSet broken;
    broken.SetFileName(bad.path);
    const int lines = 1 + count + (count + 6) / 7 + 1;
    try {
        broken.Open();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().indexOf(QStringLiteral("line %1, column 3").arg(lines)), -1)
            << e.what();
    }
}

TEST(CsvDataSet, SettingsChangeOnlyWhileClosed) {
    CsvFile file("a\n1\n");
    TCsvDataSet ds;
    ds.SetFileName(file.path);
    ds.Open();
    EXPECT_THROW(ds.SetFileName("other.csv"), EDatabaseError);
    EXPECT_THROW(ds.SetDelimiter(';'), EDatabaseError);
    ds.Close();
    // Refused although the data set is closed: this character is not accepted as a delimiter.
    EXPECT_THROW(ds.SetDelimiter('|'), EDatabaseError);
    // A closed data set takes the name of a file that does not exist; only opening it fails.
    ds.SetFileName(file.dir.filePath("missing.csv"));
    EXPECT_THROW(ds.Open(), EDatabaseError);
}

// Results are compared for equality, not within a tolerance, so an error in the last bit fails.
// For instance 9007199254740993 is 2^53 + 1, which no double holds, and both parsers must round it
// to 9007199254740992.
TEST(CsvValues, FloatsParseExactlyAsTheStandardLibrary) {
    // The short-decimal path must round exactly as a full parse does.
    for (const char* text :
         {"0.1", "-2.25", "236.70", "1.", ".5", "+3.5", "123456789012345", "0.000000000000001",
          "999999999999999.9", "1234567890123456.7", "9007199254740993", "1e5", "-1.5E-3",
          "0.30000000000000004", "7.0000000000000001"}) {
        double parsed = 0;
        ASSERT_TRUE(csv::ParseFloat(text, std::strlen(text), false, parsed)) << text;
        EXPECT_EQ(parsed, std::strtod(text, nullptr)) << text;
    }
    double comma = 0;
    // The length excludes the terminating zero, and true selects the comma as the decimal sign;
    // the same form is refused below with false.
    EXPECT_TRUE(csv::ParseFloat("-1,25", 5, true, comma));
    EXPECT_EQ(comma, -1.25);
    // The standard library would take "inf", "nan" and the overflowing "1e400", and would read the
    // start of "1.2.3"; this parser must refuse them all.
    for (const char* bad : {"1,25", "1.2.3", "--1", "1e", "e5", "inf", "nan", "1e400", ""}) {
        double v = 0;
        EXPECT_FALSE(csv::ParseFloat(bad, std::strlen(bad), false, v)) << bad;
    }
}

// The bytes must be the field's text after unquoting but before any conversion of type or
// encoding.
TEST(CsvDataSet, ValueBytesAreTheFieldsTextAsTheFileHoldsIt) {
    // Quoted fields (one over two lines, one with a doubled quote), a quoted empty text, nulls
    // of text and number columns, a Windows-1251 letter: the bytes are what the values are
    // made from, so a reader may key on them.
    CsvFile file("Name,N,Day\n"
                 "plain,1,2024-01-05\n"
                 "\"two\nlines\",,05.01.2024\n"
                 "\"say \"\"hi\"\"\",3,\n"
                 "\"\",4,2024-01-06\n"
                 ",5,2024-01-07\n"
                 "\xC4,6,2024-01-08\n");
    TCsvDataSet ds;
    ds.SetFileName(file.path);
    ds.SetEncoding(TCsvEncoding::Windows1251);
    ds.SetSchema({{"Name", ftWideString}, {"N", ftInteger}, {"Day", ftDate}});
    // The fields are created before opening, so the pointers and the calculated field are in place
    // when the first record is read.
    TField* name = ds.CreateField({"Name", ftWideString});
    TField* n = ds.CreateField({"N", ftInteger});
    TField* day = ds.CreateField({"Day", ftDate});
    TField* calc = ds.AddCalculatedField("Twice", ftInteger);
    ds.Open();
    // Gives nullopt both for a null and for a field that offers no bytes.
    auto bytesOf = [](const TField* f) -> std::optional<std::string> {
        TFieldBytes bytes;
        if (!f->ValueBytes(bytes))
            return std::nullopt;
        // Copied, because TFieldBytes holds only a pointer and a length, while the collected rows
        // are compared after the data set has moved on.
        return std::string(bytes.Data, bytes.Size);
    };
    // One day is written as 2024-01-05 and as 05.01.2024, and each keeps its own spelling. The
    // quoted empty name gives an empty text, the missing one gives nullopt, and \xC4 stays a
    // single byte.
    const std::vector<Row> expected = {
        {"plain", "1", "2024-01-05"},      {"two\nlines", std::nullopt, "05.01.2024"},
        {"say \"hi\"", "3", std::nullopt}, {"", "4", "2024-01-06"},
        {std::nullopt, "5", "2024-01-07"}, {"\xC4", "6", "2024-01-08"}};
    std::vector<Row> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        rows.push_back({bytesOf(name), bytesOf(n), bytesOf(day)});
        EXPECT_FALSE(bytesOf(calc)) << "a calculated field has no bytes";
        // On the last record the value is decoded to U+0414 although its bytes are still the one
        // byte of the file.
        if (rows.size() == 6) {
            EXPECT_EQ(name->AsString(), QString(QChar(0x0414))); // Д
        }
    }
    EXPECT_EQ(rows, expected);

    ds.First();
    // With the handler set, text made from the bytes would differ from the text shown, so no bytes
    // may be offered.
    name->OnGetText = [](const TField&, QString& text, bool) { text = "shown"; };
    EXPECT_FALSE(bytesOf(name)) << "a text handler makes the value more than its bytes";
    ds.Close();
    // After closing there is no current record, and asking must raise instead of answering as for
    // a null.
    EXPECT_THROW(bytesOf(n), EDatabaseError);
}
