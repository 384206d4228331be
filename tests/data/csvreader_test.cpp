// The CSV reader's limit on the size of a record.

#include "data/csvreader.h"
#include "foundation/dataset.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kv;

TEST(CsvReader, AQuotedFieldOverTheLimitStopsOnTheLineItStarts) {
    // A quoted field of many short lines: the parser would hold all of it before it reports
    // the field, so the limit must stop it on the way, naming where the record starts.
    constexpr size_t kLimit = 4096;
    QByteArray field;
    for (int i = 0; i < 200; ++i)
        field += QByteArray(40, 'x') + "\n";
    const struct {
        const char* Label;
        QByteArray Content;
    } cases[] = {
        {"closed", "a,b\n1,2\n3,\"" + field + "\"\n4,5\n"},
        {"never closed", "a,b\n1,2\n3,\"" + field},
        {"after CR line ends", "a,b\r1,2\r3,\"" + field + "\"\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.csv"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Content);
        f.close();
        csv::TReader reader;
        reader.SetMaxRecordSize(kLimit);
        reader.Open(path, ',');
        ASSERT_TRUE(reader.Next());
        ASSERT_TRUE(reader.Next());
        try {
            reader.Next();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().indexOf(
                          QStringLiteral("line 3, column 2: the record is longer than 4096 bytes")),
                      -1)
                << e.what();
        }
    }

    // A record just within the limit is read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fits.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray fits = "3,\"" + QByteArray(kLimit - 5, 'y') + "\"\n";
    ASSERT_EQ(static_cast<size_t>(fits.size()), kLimit);
    f.write("a,b\n" + fits);
    f.close();
    csv::TReader reader;
    reader.SetMaxRecordSize(kLimit);
    reader.Open(path, ',');
    ASSERT_TRUE(reader.Next());
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Fields()[1].Size, kLimit - 5);
}
