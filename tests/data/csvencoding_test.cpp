// The text encoding of CSV files: what a byte-order mark, the setting and the bytes of the whole
// file decide, and that no byte turns into a replacement character.

#include "data/csvdataset.h"
#include "foundation/ansi.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

using namespace kv;

namespace {

QByteArray cp1251(const QString& text) {
    return UnicodeToAnsi(text, TAnsiCodePage::Windows1251);
}

const QByteArray kBom = "\xEF\xBB\xBF";

class CsvFile {
public:
    explicit CsvFile(const QByteArray& content) {
        path = dir.filePath(QStringLiteral("data.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTemporaryDir dir;
    QString path;
};

// Opens the file and reads the first column of every record as text.
struct TRead {
    QString Header;
    QStringList Values;
    QString Error; // empty when all went well
};

TRead readFile(const QString& path, std::optional<TCsvEncoding> encoding, bool schema) {
    TRead read;
    TCsvDataSet ds;
    ds.SetFileName(path);
    if (encoding)
        ds.SetEncoding(*encoding);
    try {
        if (schema) {
            // Every column: nothing is inferred, so no pass over the data precedes reading.
            ds.UpdateFieldDefs();
            std::vector<TFieldDef> all;
            for (int i = 0; i < ds.FieldDefs().Count(); ++i)
                all.push_back({ds.FieldDefs()[i].Name, ftWideString});
            ds.Close();
            TCsvDataSet fresh;
            fresh.SetFileName(path);
            if (encoding)
                fresh.SetEncoding(*encoding);
            fresh.SetSchema(all);
            fresh.Open();
            read.Header = fresh.Field(0)->FieldName();
            for (fresh.First(); !fresh.Eof(); fresh.Next())
                read.Values.append(fresh.Field(0)->AsString());
            return read;
        }
        ds.Open();
        read.Header = ds.Field(0)->FieldName();
        for (ds.First(); !ds.Eof(); ds.Next())
            read.Values.append(ds.Field(0)->AsString());
    } catch (const EDatabaseError& e) {
        read.Error = e.Message();
    }
    return read;
}

} // namespace

TEST(CsvEncoding, TheMarkTheSettingOrTheWholeFileDecides) {
    const QString header = QStringLiteral("Город");
    const QStringList cities = {QStringLiteral("Москва"), QStringLiteral("Казань"),
                                QStringLiteral("Тверь")};
    QByteArray utf8 = header.toUtf8() + ",N\n";
    QByteArray ansi = cp1251(header) + ",N\n";
    for (const QString& city : cities) {
        utf8 += city.toUtf8() + ",1\n";
        ansi += cp1251(city) + ",1\n";
    }
    // The UTF-8 bytes of "Мо" read as Windows-1251.
    const QString misread = QStringLiteral("\u0420\u045A\u0420\u0455");

    struct TCase {
        const char* Label;
        QByteArray Content;
        std::optional<TCsvEncoding> Encoding; // nullopt: as the data set starts
        QString Header;                       // empty: an error is expected
        QStringList Values;
        const char* Error = nullptr;
    };
    const std::vector<TCase> cases = {
        {"Windows-1251 without a mark", ansi, std::nullopt, header, cities},
        {"UTF-8 without a mark", utf8, std::nullopt, header, cities},
        {"Windows-1251 named", ansi, TCsvEncoding::Windows1251, header, cities},
        {"UTF-8 named", utf8, TCsvEncoding::Utf8, header, cities},
        {"the mark wins over a setting", kBom + utf8, TCsvEncoding::Windows1251, header, cities},
        {"a setting is obeyed", utf8, TCsvEncoding::Windows1251, QString(), {}},
        {"UTF-8 named, the bytes are not",
         ansi,
         TCsvEncoding::Utf8,
         QString(),
         {},
         "line 1: the text is not UTF-8 (byte 0xc3)"},
        {"a marked file with a stray byte",
         kBom + utf8 + "\xCC\xEE\xF1\xEA\xE2\xE0,2\n",
         std::nullopt,
         QString(),
         {},
         "line 5: the text is not UTF-8 (byte 0xcc)"},
        {"UTF-16",
         QByteArray("\xFF\xFE\x41\x00\x0A\x00", 6),
         std::nullopt,
         QString(),
         {},
         "the file is UTF-16 or UTF-32 text"},
    };
    for (const TCase& c : cases) {
        for (const bool schema : {false, true}) {
            SCOPED_TRACE(std::string(c.Label) + (schema ? ", with a schema" : ""));
            CsvFile file(c.Content);
            const TRead read = readFile(file.path, c.Encoding, schema);
            if (c.Error) {
                EXPECT_NE(read.Error.indexOf(QLatin1String(c.Error)), -1)
                    << read.Error.toStdString();
                EXPECT_NE(read.Error.indexOf(file.path), -1) << read.Error.toStdString();
                continue;
            }
            ASSERT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
            EXPECT_FALSE(read.Values.join(QString()).contains(QChar::ReplacementCharacter));
            if (c.Header.isEmpty()) {
                ASSERT_EQ(read.Values.size(), 3);
                EXPECT_TRUE(read.Values[0].startsWith(misread)) << read.Values[0].toStdString();
                continue;
            }
            EXPECT_EQ(read.Header, c.Header);
            EXPECT_EQ(read.Values, c.Values);
        }
    }
}

TEST(CsvEncoding, OneDecisionForTheWholeFile) {
    // Valid UTF-8 up to a byte of Windows-1251 far behind the first blocks the reader takes in:
    // all of it is Windows-1251, the "é" of the early lines as well (its two bytes are "Г©").
    QByteArray content = "Name,N\n\xC3\xA9,0\n";
    const int count = 150000;
    for (int i = 1; i < count; ++i)
        content += "row " + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
    content += cp1251(QStringLiteral("Москва")) + ",9\n";
    ASSERT_GT(content.size(), 2 << 20);
    CsvFile file(content);
    for (const bool schema : {false, true}) {
        SCOPED_TRACE(schema ? "with a schema" : "inferred");
        const TRead read = readFile(file.path, std::nullopt, schema);
        ASSERT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
        ASSERT_EQ(read.Values.size(), count + 1);
        EXPECT_EQ(read.Values.front(), QStringLiteral("Г©"));
        EXPECT_EQ(read.Values.back(), QStringLiteral("Москва"));
    }

    // Named UTF-8, the same file reads up to the line of the fault and stops there; that line
    // counts the lines of the file, not the records.
    content.insert(content.indexOf("row 7,"), "\"two\nlines\",0\n");
    CsvFile named(content);
    TCsvDataSet ds;
    ds.SetFileName(named.path);
    ds.SetEncoding(TCsvEncoding::Utf8);
    ds.SetSchema({{"Name", ftWideString}, {"N", ftInteger}});
    ds.Open();
    int64_t rows = 0;
    try {
        for (ds.First(); !ds.Eof(); ds.Next())
            ++rows;
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().indexOf(QStringLiteral("line %1: ").arg(count + 4)), -1) << e.what();
    }
    EXPECT_EQ(rows, count + 1) << "the records before the fault are read";
}

TEST(CsvEncoding, NamesOfEncodings) {
    const struct {
        const char* Name;
        std::optional<TCsvEncoding> Encoding;
    } cases[] = {
        {"utf-8", TCsvEncoding::Utf8},
        {"UTF8", TCsvEncoding::Utf8},
        {"Windows-1251", TCsvEncoding::Windows1251},
        {"CP1251", TCsvEncoding::Windows1251},
        {"auto", TCsvEncoding::Auto},
        {"latin1", std::nullopt},
        {"utf-16", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        TCsvEncoding encoding = TCsvEncoding::Auto;
        const bool known = CsvEncodingFromName(QString::fromLatin1(c.Name), encoding);
        EXPECT_EQ(known, c.Encoding.has_value()) << c.Name;
        if (known && c.Encoding) {
            EXPECT_EQ(encoding, *c.Encoding) << c.Name;
        }
    }
}
