// The fast paths of the CSV source against plain references: the in-place line splitter against
// records written out and known beforehand, the decoded-value caches across many changes of
// value, and the shortcut of type inference against the full classification.

#include "data/csvdataset.h"
#include "data/csvreader.h"
#include "data/csvvalues.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kv;

namespace {

QString writeFile(const QTemporaryDir& dir, const std::string& content) {
    const QString path = dir.filePath(QStringLiteral("data.csv"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), static_cast<qint64>(content.size()));
    return path;
}

using Field = std::optional<std::string>; // nullopt: null
struct Record {
    std::vector<Field> Fields;
    int64_t Line = 0;
};

// Random records written with every kind of line the reader meets: LF, CR LF and CR, blank lines,
// quoted fields with delimiters, quotes and line breaks, quoted empty texts, long and short
// lines (so that the sixteen-byte steps meet line ends, CR LFs and delimiters at every offset),
// more fields than one step holds. Returns the file's text; Records gets what it holds.
std::string makeFile(std::mt19937& random, int columns, int count, std::vector<Record>& records) {
    const std::vector<std::string> pool = {"",
                                           "x",
                                           "12",
                                           "2024-02-29",
                                           "Товар 0001",
                                           "a somewhat longer text of forty bytes..",
                                           "with, comma",
                                           "with \"quotes\"",
                                           "two\nlines",
                                           "three\nlines, the middle\nwithout quote",
                                           "cr\r\nlf",
                                           " blank ",
                                           "0123456789abcdef"};
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string out;
    int64_t line = 1;
    auto lineEnd = [&] {
        const char* const ends[] = {"\r\n", "\n", "\n", "\r"};
        std::string end = ends[pick(4)];
        // An LF right after a CR would make one line break of the two.
        if (end == "\n" && !out.empty() && out.back() == '\r')
            end = "\r\n";
        out += end;
        ++line;
    };
    for (int c = 0; c < columns; ++c)
        out += (c ? "," : "") + std::string("c") + std::to_string(c);
    lineEnd();
    records.clear();
    for (int r = 0; r < count; ++r) {
        while (pick(10) == 0)
            lineEnd(); // blank lines
        Record rec;
        rec.Line = line;
        for (int c = 0; c < columns; ++c) {
            if (c)
                out += ',';
            const std::string& text =
                pool[static_cast<size_t>(pick(static_cast<int>(pool.size())))];
            // A lone null field would make a blank line.
            const bool isNull = text.empty() && columns > 1 && pick(2) == 0;
            if (isNull) {
                rec.Fields.push_back(std::nullopt);
                continue;
            }
            rec.Fields.push_back(text);
            const bool needsQuotes =
                text.empty() || text.find_first_of(",\"\r\n") != std::string::npos;
            if (needsQuotes || pick(8) == 0) {
                out += '"';
                for (char ch : text) {
                    if (ch == '"')
                        out += '"';
                    if (ch == '\n')
                        ++line;
                    out += ch;
                }
                out += '"';
            } else {
                out += text;
            }
        }
        records.push_back(rec);
        if (r + 1 < count || pick(2) == 0)
            lineEnd(); // the last line may lack its break
    }
    return out;
}

std::vector<Field> fieldsOf(const csv::TReader& reader) {
    std::vector<Field> fields;
    for (const csv::TRawField& f : reader.Fields())
        fields.push_back(f.Null ? Field() : Field(std::string(f.Data, f.Size)));
    return fields;
}

} // namespace

TEST(CsvReader, SplitsEveryKindOfLineAsWritten) {
    std::mt19937 random(20261220);
    // 1 and 7 columns: short lines; 23: more fields than a step holds. The large file crosses
    // the reader's blocks, so lines are cut at the end of its buffer.
    const struct {
        int Columns;
        int Count;
    } shapes[] = {{1, 300}, {7, 2000}, {23, 6000}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.Columns);
        std::vector<Record> records;
        QTemporaryDir dir;
        const QString path = writeFile(dir, makeFile(random, shape.Columns, shape.Count, records));
        csv::TReader reader;
        reader.Open(path, ',');
        ASSERT_TRUE(reader.Next()); // the header
        std::vector<std::pair<size_t, csv::TReadPosition>> positions;
        for (size_t i = 0; i < records.size(); ++i) {
            if (i % 97 == 0 && reader.AtLineStart())
                positions.emplace_back(i, reader.Position());
            ASSERT_TRUE(reader.Next()) << "record " << i;
            ASSERT_EQ(fieldsOf(reader), records[i].Fields) << "record " << i;
            ASSERT_EQ(reader.Line(), records[i].Line) << "record " << i;
        }
        EXPECT_FALSE(reader.Next());
        // Coming back to a position reads the same records again.
        ASSERT_FALSE(positions.empty());
        for (size_t k = positions.size(); k-- > 0;) {
            reader.Seek(positions[k].second);
            for (size_t i = positions[k].first;
                 i < std::min(records.size(), positions[k].first + 3); ++i) {
                ASSERT_TRUE(reader.Next());
                ASSERT_EQ(fieldsOf(reader), records[i].Fields) << "record " << i;
            }
        }
    }
}

TEST(CsvReader, AQuoteInsideAnUnquotedFieldFailsBeyondTheFirstStep) {
    // The splitter hands the line on to the parser, which names the fault.
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a,b\n0123456789abcdef,0123456789x\"yz\n");
    csv::TReader reader;
    reader.Open(path, ',');
    ASSERT_TRUE(reader.Next());
    try {
        reader.Next();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().indexOf(QStringLiteral("line 2, column 2: malformed")), -1)
            << e.what();
    }
}

TEST(CsvDataSet, CachedValuesFollowEveryChangeOfValue) {
    // Texts and dates that change on every record and come back in runs, alternations and
    // after many others (more distinct values than a cache holds), texts too long to cache,
    // and long texts that differ only in the middle (same start, end and length).
    std::vector<std::string> texts, days;
    std::string content = "t,d,n\n";
    std::mt19937 random(7);
    for (int i = 0; i < 12000; ++i) {
        int key = 0;
        switch (i % 4) {
        case 0:
            key = i; // new every time
            break;
        case 1:
            key = static_cast<int>(random() % 20); // a few values
            break;
        case 2:
            key = i / 8; // runs
            break;
        default:
            key = static_cast<int>(random() % 6000);
            break;
        }
        std::string text = "Значение " + std::to_string(key);
        if (key % 5 == 0)
            text = "head-of-a-long-value-" + std::to_string(key % 10) + std::string(40, 'm') +
                   "-same-ending"; // beyond the cached length for some, equal ends for all
        if (key % 7 == 0)
            text = "aaaaaaaa" + std::to_string(key % 10) + "zzzzzzzz"; // differs in the middle
        const QDate day = QDate(2000, 1, 1).addDays(key % 9000);
        const std::string dayText = day.toString(Qt::ISODate).toStdString();
        texts.push_back(text);
        days.push_back(dayText);
        content += text + "," + dayText + "," + (i % 3 ? std::to_string(i) : "") + "\n";
    }
    QTemporaryDir dir;
    const QString path = writeFile(dir, content);
    TCsvDataSet ds;
    ds.SetFileName(path);
    ds.SetSchema({{"t", ftWideString, 80}, {"d", ftDate}, {"n", ftInteger}});
    ds.Open();
    TField* t = ds.FieldByName("t");
    TField* d = ds.FieldByName("d");
    TField* n = ds.FieldByName("n");
    for (int pass = 0; pass < 2; ++pass) {
        size_t i = 0;
        for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
            ASSERT_EQ(t->AsString().toStdString(), texts[i]) << "record " << i;
            ASSERT_EQ(d->AsDateTime().date().toString(Qt::ISODate).toStdString(), days[i])
                << "record " << i;
            ASSERT_EQ(n->IsNull(), i % 3 == 0) << "record " << i;
            ASSERT_EQ(n->AsLargeInt(), i % 3 ? static_cast<int64_t>(i) : 0);
            ASSERT_EQ(n->AsFloat(), i % 3 ? static_cast<double>(i) : 0.0);
        }
        ASSERT_EQ(i, texts.size());
    }
    // Jumping about, as a grid does.
    for (int64_t recNo : {11999, 3, 8191, 4097, 12000, 1}) {
        ds.SetRecNo(recNo);
        EXPECT_EQ(t->AsString().toStdString(), texts[static_cast<size_t>(recNo - 1)]);
        EXPECT_EQ(d->AsDateTime().date().toString(Qt::ISODate).toStdString(),
                  days[static_cast<size_t>(recNo - 1)]);
    }
}

TEST(CsvDataSet, ABadValueRaisesEveryTimeItIsRead) {
    // A value that failed to parse must not be remembered as if it had a value.
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "d,x\n2024-01-01,1\n2024-13-01,2\n2024-01-01,3\n2024-13-01,4\n");
    TCsvDataSet ds;
    ds.SetFileName(path);
    ds.SetSchema({{"d", ftDate}});
    ds.Open();
    TField* d = ds.FieldByName("d");
    int bad = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        try {
            EXPECT_EQ(d->AsDateTime().date(), QDate(2024, 1, 1));
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().indexOf(QStringLiteral("2024-13-01")), -1);
            ++bad;
        }
    }
    EXPECT_EQ(bad, 2);
}

TEST(CsvValues, KeepsKindsOnlyWhenClassifyingWouldKeepThem) {
    const uint8_t integer = csv::vkInteger | csv::vkLargeint | csv::vkFloat;
    const uint8_t date = csv::vkDate | csv::vkDateTime;
    const uint8_t kindsList[] = {integer, csv::vkFloat, date};
    // The shortcut must be taken for the common shapes...
    const struct {
        const char* Text;
        uint8_t Kinds;
    } taken[] = {{"0", integer},          {"-5", integer},        {"123456789", integer},
                 {"12.50", csv::vkFloat}, {"-0.5", csv::vkFloat}, {"7", csv::vkFloat},
                 {"2024-02-29", date},    {"1999-12-31", date}};
    for (const auto& c : taken)
        EXPECT_TRUE(csv::KeepsKinds(c.Text, std::strlen(c.Text), c.Kinds)) << c.Text;
    // ... and never when the full classification would narrow the kinds.
    std::vector<std::string> texts = {
        "007",       "1234567890", "-2147483649", "01.5", "1.", ".5", "1e5", "2023-02-29",
        "2024-1-01", "0000-01-01", " 1",          "1,5",  "+1", "-",  "",    "2024-02-29 10:00"};
    std::mt19937 random(11);
    const char alphabet[] = "0123456789-.:+ eT,";
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k)
            s += alphabet[random() % (sizeof alphabet - 1)];
        texts.push_back(s);
    }
    for (const std::string& s : texts) {
        for (uint8_t kinds : kindsList) {
            if (!csv::KeepsKinds(s.data(), s.size(), kinds))
                continue;
            for (bool decimalComma : {false, true})
                ASSERT_EQ(csv::ClassifyValue(s.data(), s.size(), decimalComma) & kinds, kinds)
                    << "'" << s << "' kinds " << int(kinds);
        }
    }
}

TEST(CsvValues, CharacterCountCountsUtf8CharactersOfEveryLength) {
    // Lengths around the eight-byte steps, with one-, two- and three-byte characters.
    const char* const pieces[] = {"a", "Ж", "€", " ", "я9"};
    std::mt19937 random(3);
    for (int length = 0; length < 40; ++length) {
        std::string s;
        while (static_cast<int>(s.size()) < length)
            s += pieces[random() % 5];
        const int expected =
            static_cast<int>(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).size());
        EXPECT_EQ(csv::CharacterCount(s.data(), s.size(), true), expected) << s;
        EXPECT_EQ(csv::CharacterCount(s.data(), s.size(), false), static_cast<int>(s.size()));
    }
}
