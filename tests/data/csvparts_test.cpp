// A CSV data set read in parts (runs of lines cut anywhere between two lines) gives, part after
// part, the records of the whole; a part whose last record ran across its cut says so; type
// inference in runs at once finds the types one pass finds.

#include "data/csvdataset.h"
#include "data/csvsplit.h"
#include "foundation/workerthreads.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The run size and the worker thread count are set through free functions and outlast the test
// that sets them. TearDown puts both back to 0, also after a failed ASSERT, or the tiny runs of
// one test would reach the next.
class CsvParts : public ::testing::Test {
protected:
    void TearDown() override {
        csv::SetMinRunBytes(0);
        SetWorkerThreadCount(0);
    }
    // The counter goes up before the name is made, so each call writes a new file: t1.csv, t2.csv
    // and so on. QFile closes on return, which puts the bytes on disk before the caller opens the
    // path.
    QString write(const QByteArray& bytes) {
        const QString name = dir.filePath(QStringLiteral("t%1.csv").arg(++files));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return name;
    }
    // Nulls become a marker text that the test data does not hold, so a null and an empty string
    // do not compare as equal.
    static std::vector<QStringList> readAll(TDataSet& ds) {
        std::vector<QStringList> rows;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList row;
            for (int i = 0; i < ds.FieldCount(); ++i)
                row.append(ds.Field(i)->IsNull() ? QStringLiteral("<null>")
                                                 : ds.Field(i)->AsString());
            rows.push_back(row);
        }
        return rows;
    }
    QTemporaryDir dir;
    int files = 0;
};

// Records with quoted line breaks (LF, CR LF, a CR alone), doubled quotes, blank lines between
// records and every kind of line end.
QByteArray trickyFile(bool quotes) {
    QByteArray text = "Id,Name,Note\r\n";
    for (int i = 0; i < 300; ++i) {
        const QByteArray id = QByteArray::number(i);
        // The line end goes by i % 3 and the shape of the record by i % 4, so within 12 records
        // each shape meets each line end. Record 4, for one, has quoted breaks and ends in CR LF.
        const char* eol = i % 3 == 0 ? "\n" : (i % 3 == 1 ? "\r\n" : "\r");
        if (quotes && i % 4 == 0)
            text += id + ",\"line one\nline two " + id + "\",\"say \"\"hi\"\"\r\nthere\"" + eol;
        else if (quotes && i % 4 == 1)
            text += id + ",\"a\rb\",\"\"" + eol;
        else
            text += id + ",name " + QByteArray::number(i % 13) + ",note" + eol;
        // These bytes add blank lines, which must give no records. After record 17, which ends in
        // a lone CR, the first LF joins that CR into one CR LF and leaves a single blank line;
        // after record 0, which ends in LF, there are two.
        if (i % 17 == 0)
            text += "\n\r\n";
    }
    return text;
}

TEST_F(CsvParts, PartsReadInOrderGiveTheRecordsOfTheWhole) {
    int cutInsideARecord = 0;
    for (const bool quotes : {false, true}) {
        const QString name = write(trickyFile(quotes));
        TCsvDataSet whole;
        whole.SetFileName(name);
        whole.Open();
        const std::vector<QStringList> expected = readAll(whole);
        // Checks the reference before it is used: a quoted break taken for a record end, or a
        // blank line taken for a record, would change the count.
        ASSERT_EQ(expected.size(), 300u);
        for (const int64_t minBytes : {5, 40, 333}) {
            for (const int count : {2, 7, 64}) {
                csv::SetMinRunBytes(minBytes);
                std::vector<std::unique_ptr<TDataSet>> parts = whole.MakeParts(count);
                const std::string what = (quotes ? "quotes, " : "") + std::to_string(minBytes) +
                                         " bytes, " + std::to_string(count) + " parts";
                ASSERT_GE(parts.size(), 2u) << what;
                ASSERT_LE(parts.size(), static_cast<size_t>(count)) << what;
                std::vector<QStringList> got;
                bool crossed = false;
                for (auto& part : parts) {
                    // Open stands outside the try, so a boundary error is accepted only while
                    // records are read. A row is added once all its fields are read, so got holds
                    // whole records when First or Next throws.
                    part->Open();
                    try {
                        for (part->First(); !part->Eof(); part->Next()) {
                            QStringList row;
                            for (int i = 0; i < part->FieldCount(); ++i)
                                row.append(part->Field(i)->IsNull() ? QStringLiteral("<null>")
                                                                    : part->Field(i)->AsString());
                            got.push_back(row);
                        }
                    } catch (const EPartBoundaryError&) {
                        crossed = true;
                        break;
                    }
                }
                // Up to a part that ran across its cut the records are the whole's.
                ASSERT_LE(got.size(), expected.size()) << what;
                for (size_t r = 0; r < got.size(); ++r)
                    ASSERT_EQ(got[r], expected[r]) << what << ", record " << r;
                if (crossed) {
                    // Without quotes a line break can only end a record, so a cut between two
                    // lines cannot fall inside one.
                    EXPECT_TRUE(quotes) << what;
                    ++cutInsideARecord;
                } else {
                    EXPECT_EQ(got.size(), expected.size()) << what;
                }
            }
        }
    }
    // The small runs do cut quoted fields, which this test means to show.
    EXPECT_GT(cutInsideARecord, 0);
}

TEST_F(CsvParts, InferenceInRunsFindsTheTypesOfOnePass) {
    QByteArray text = "Code,Amount,When,Text\n";
    for (int i = 0; i < 2000; ++i)
        text += QByteArray::number(i) + "," + QByteArray::number(i * 3) + ".5,2024-01-0" +
                QByteArray::number(1 + i % 9) + ",t" + QByteArray::number(i % 10) + "\n";
    // Late values widen a text column and make the code a large integer.
    text += "99999999999,1,2024-02-01,\"a much longer text, with a comma\"\n";
    const QString name = write(text);
    csv::SetMinRunBytes(64);
    std::vector<TFieldDef> reference;
    // The round with one thread supplies the reference and must stay first in the list; the other
    // rounds compare names, types and sizes with it.
    for (const int threads : {1, 2, 3, 15}) {
        SetWorkerThreadCount(threads);
        TCsvDataSet ds;
        ds.SetFileName(name);
        ds.Open();
        std::vector<TFieldDef> defs;
        for (int i = 0; i < ds.FieldDefs().Count(); ++i)
            defs.push_back(ds.FieldDefs()[i]);
        EXPECT_EQ(ds.RecordCount(), 2001) << threads;
        if (threads == 1) {
            reference = defs;
            ASSERT_EQ(defs.size(), 4u);
            // The codes 0 to 1999 fit in 32 bits and only 99999999999 in the last line does not,
            // so this type shows that the end of the file counted.
            EXPECT_EQ(defs[0].DataType, ftLargeint);
            EXPECT_EQ(defs[1].DataType, ftFloat);
            EXPECT_EQ(defs[2].DataType, ftDate);
            EXPECT_EQ(defs[3].DataType, ftWideString);
            // The size is the length of the longest text: 18 characters before the comma and 14
            // from it on make 32, against two for t0 to t9.
            EXPECT_EQ(defs[3].Size, 32);
            continue;
        }
        ASSERT_EQ(defs.size(), reference.size()) << threads;
        for (size_t i = 0; i < defs.size(); ++i) {
            EXPECT_EQ(defs[i].Name, reference[i].Name) << threads;
            EXPECT_EQ(defs[i].DataType, reference[i].DataType) << threads << " " << i;
            EXPECT_EQ(defs[i].Size, reference[i].Size) << threads << " " << i;
        }
    }
}

TEST_F(CsvParts, InferenceErrorsNameTheFirstFaultForEveryThreadCount) {
    QByteArray text = "A,B\n";
    for (int i = 0; i < 3000; ++i)
        text += QByteArray::number(i) + ",x\n";
    text.replace("1500,x\n", "1500,x,extra\n");
    text.replace("2500,x\n", "2500\n");
    const QString name = write(text);
    csv::SetMinRunBytes(50);
    QString reference;
    for (const int threads : {1, 2, 3, 15}) {
        SetWorkerThreadCount(threads);
        TCsvDataSet ds;
        ds.SetFileName(name);
        try {
            ds.Open();
            ADD_FAILURE() << threads << " threads: no error";
        } catch (const EDatabaseError& e) {
            if (threads == 1) {
                reference = e.Message();
                EXPECT_TRUE(reference.contains(QLatin1String("line 1502, column 3")))
                    << reference.toStdString();
            } else {
                EXPECT_EQ(e.Message(), reference) << threads;
            }
        }
    }
}

} // namespace
