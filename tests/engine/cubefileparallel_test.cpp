// Cube files saved and opened on the worker threads: the same bytes for every thread count,
// readable by zlib, loaded back alike; a cancelled or failing save keeps the old file; facts
// read in place stay writable and growable; damaged files give the load's errors on the whole
// read and on the outline read alike.
#include "common/zlibreference.h"
#include "engine/buildprogress.h"
#include "engine/facttable.h"
#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/workerthreads.h"
#include "support/cubefixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace kv;
using namespace kv::test;

namespace {

// Gives the cube something to cancel through while dropping the progress messages.
class TQuietProgress : public TBuildProgress {
protected:
    void Report(int64_t, const QString&) override {}
};

// Sets the thread count for one scope, also when a failed assertion returns early. The destructor
// sets 0 and not the earlier count, so an inner scope does not restore an outer one.
struct TThreads {
    explicit TThreads(int n) { SetWorkerThreadCount(n); }
    ~TThreads() { SetWorkerThreadCount(0); }
};

class CubeFileParallel : public ::testing::Test {
protected:
    void SetUp() override {
        BuildSalesCube(cube, *facts, *cities);
        // Caller data of a few blocks makes the body span several of them.
        std::mt19937 random(3);
        userData.resize(2 * kCompressBlockSize + 4321);
        // Of each 64 bytes, 40 follow a short pattern and 24 are random, so the blocks shrink, but
        // not to almost nothing. The fixed seed keeps the data equal between runs.
        for (qsizetype i = 0; i < userData.size(); ++i)
            userData[i] = static_cast<char>(i % 64 < 40 ? i % 11 : random() % 256);
    }

    // Compares saves of one cube under different settings. The thread count is reset on return,
    // but the level stays set on the cube until the next call.
    QByteArray save(int threads, int level = kZlibDefaultLevel) {
        TThreads scope(threads);
        cube.SetSaveCompressionLevel(level);
        return SaveCube(cube, userData);
    }

    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
    QByteArray userData;
};

// Every fact of A equals the fact of B.
void expectSameFacts(const TFactTable& a, const TFactTable& b) {
    // Count and record size are checked first, since the loop reads both tables with the numbers
    // of the first one.
    ASSERT_EQ(a.Count(), b.Count());
    ASSERT_EQ(a.RecordSize(), b.RecordSize());
    for (int64_t f = 0; f < a.Count(); ++f)
        ASSERT_EQ(std::memcmp(a.RecordPtr(f), b.RecordPtr(f), static_cast<size_t>(a.RecordSize())),
                  0)
            << f;
}

// Loads into a new cube each time, so no result depends on an earlier file; an empty text means
// success.
QString loadError(const QByteArray& file) {
    QByteArray copy = file;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    try {
        TCustomKorvane loaded;
        loaded.LoadFromStream(in);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// The counterpart of loadError for the outline read. It passes an empty visitor, so the facts are
// read without being handed out.
QString outlineError(const QByteArray& file) {
    QByteArray copy = file;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    try {
        TCustomKorvane::ReadOutline(in, {});
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

} // namespace

// The save on one thread is the reference; the others must match it byte for byte, at both
// compression levels. It is then loaded on 1 and on 15 threads.
TEST_F(CubeFileParallel, SavesAreTheSameForEveryThreadCountAndReadBackAlike) {
    for (int level : {kZlibDefaultLevel, kZlibFastestLevel}) {
        SCOPED_TRACE(level);
        const QByteArray first = save(1, level);
        for (int threads : {2, 3, 15})
            EXPECT_EQ(save(threads, level), first) << threads;
        // One zlib stream after the 12-byte header, as zlib itself reads it.
        const QByteArray body = ZlibInflate(first.mid(12), first.size() * 4 + (64 << 20));
        EXPECT_GT(body.size(), userData.size());
        for (int threads : {1, 15}) {
            SCOPED_TRACE(threads);
            TThreads scope(threads);
            QByteArray copy = first;
            QBuffer in(&copy);
            in.open(QIODevice::ReadOnly);
            TCustomKorvane loaded;
            QByteArray back;
            loaded.LoadFromStream(in, &back);
            EXPECT_EQ(back, userData);
            expectSameFacts(loaded.FactTable(), cube.FactTable());
            EXPECT_EQ(Captions(loaded, 0), Captions(cube, 0));
        }
    }
}

TEST_F(CubeFileParallel, TheOutlineHoldsWhatTheLoadHolds) {
    const QByteArray file = save(15);
    for (int threads : {1, 15}) {
        TThreads scope(threads);
        QByteArray copy = file;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        int64_t visited = 0;
        // The visitor gets the facts in portions, so their counts are added up and compared with
        // the table's total.
        const TCustomKorvane::TCubeOutline outline =
            TCustomKorvane::ReadOutline(in, [&](const uint8_t*, int64_t count, int dims, int sums) {
                EXPECT_EQ(dims, cube.Dimensions().Count());
                EXPECT_EQ(sums, cube.Summaries().Count());
                visited += count;
            });
        ASSERT_TRUE(outline.HaveCube);
        EXPECT_EQ(outline.FactCount, cube.FactTable().Count());
        EXPECT_EQ(visited, cube.FactTable().Count());
        EXPECT_EQ(outline.FactRecordSize, cube.FactTable().RecordSize());
        EXPECT_EQ(outline.UserData, userData);
        // The dimensions are reached through a pointer, so the test has to stop here if it is
        // empty.
        ASSERT_TRUE(outline.Dimensions);
        EXPECT_EQ(outline.Dimensions->Count(), cube.Dimensions().Count());
        EXPECT_EQ((*outline.Dimensions)[0].MemberCount(), cube.Dimensions()[0].MemberCount());
    }
}

TEST_F(CubeFileParallel, DamagedFilesGetTheSameErrorsOnEveryPath) {
    const QByteArray file = save(15);
    std::vector<QByteArray> damaged{file.left(file.size() / 2), file.left(file.size() - 3),
                                    file.left(200)};
    // A zlib stream ends with a four-byte checksum, so the flip two bytes before the end leaves
    // the compressed data intact and only the checksum can reveal it. The cut of three bytes above
    // also falls inside it.
    for (qsizetype at : {qsizetype{40}, file.size() / 3, file.size() - 2}) {
        QByteArray flipped = file;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
        damaged.push_back(flipped);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        TThreads scope(15);
        const QString error = loadError(damaged[i]);
        EXPECT_EQ(error, GetMessageText(kvInvalidStreamFormat));
        EXPECT_EQ(outlineError(damaged[i]), error);
        // Runs the whole read again on one thread; the guard above still resets the count at the
        // end of each round.
        SetWorkerThreadCount(1);
        EXPECT_EQ(loadError(damaged[i]), error);
    }
}

TEST_F(CubeFileParallel, ACancelledOrFailedSaveLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("c.cub");
    TQuietProgress progress;
    // Cancelling works through this object, so it has to be attached before the first save.
    cube.SetProgress(&progress);
    for (int threads : {1, 15}) {
        SCOPED_TRACE(threads);
        TThreads scope(threads);
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old file");
        old.close();
        // Cancelled after the first block was written, and a failure raised while telling the
        // progress of the second: neither replaces the file.
        for (int failing : {0, 1}) {
            int blocks = 0;
            cube.OnSaveProgress = [&](const TCustomKorvane&, int64_t done, int64_t) {
                // Calls with nothing done yet are not counted. With failing = 0 the condition
                // holds at the first block and cancels; with failing = 1 it holds at the second
                // and throws.
                if (done > 0 && ++blocks == 1 + failing) {
                    if (failing)
                        throw Exception(QStringLiteral("disk full"));
                    progress.Cancel();
                }
            };
            EXPECT_THROW(cube.SaveToFile(path, userData), Exception);
            QFile back(path);
            ASSERT_TRUE(back.open(QIODevice::ReadOnly));
            EXPECT_EQ(back.readAll(), "the old file");
            // The old file must be the only one left, so a stopped save also has to remove
            // anything it wrote beside it.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"c.cub"});
        }
    }
    // The handler and the progress object belong to this test, while the cube lives on in the
    // fixture, so both are detached before they go out of scope.
    cube.OnSaveProgress = nullptr;
    cube.SetProgress(nullptr);
}

// Writes a table, reads it back on top of the stream's own bytes, then changes and extends it.
// Facts must be equal first, and growing must not disturb the records already there.
TEST(FactTableInPlace, RecordsReadFromABodyStayWritableAndGrow) {
    // More than one block of records, the last one partly filled.
    const int64_t n = TFactTable::kFactBlockRecords * 2 + 1234;
    TFactTable written(2, 1);
    for (int64_t f = 0; f < n; ++f) {
        written.NewRecord();
        // The member numbers repeat every 97 and every 5 facts, so a record that lands in the
        // wrong place shows up in the comparison.
        written.SetDim(f, 0, static_cast<int32_t>(f % 97));
        written.SetDim(f, 1, static_cast<int32_t>(f % 5));
        written.SetSum(f, 0, static_cast<double>(f) / 4);
    }
    auto body = std::make_shared<QByteArray>();
    {
        QBuffer out(body.get());
        out.open(QIODevice::WriteOnly);
        TKvStream s(out);
        written.WriteStream(s);
    }
    // fromRawData makes no copy: the view points into the body, so the records the stream delivers
    // lie in the very bytes the shared pointer owns.
    QByteArray view = QByteArray::fromRawData(body->constData(), body->size());
    QBuffer in(&view);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    TFactTable read(2, 1);
    read.ReadStream(s, body);
    // An offset above 0 shows that the table refers to records inside the body, behind the tags in
    // front of them.
    EXPECT_GT(read.BodyOffset(), 0);
    body.reset(); // the table keeps the body alive
    expectSameFacts(read, written);
    read.SetSum(5, 0, -1.5);
    EXPECT_EQ(read.GetSum(5, 0), -1.5);
    const int64_t added = read.NewRecord();
    EXPECT_EQ(added, n);
    // A new record starts with zeroed members, even in a table whose other records came from a
    // file.
    EXPECT_EQ(read.GetDim(added, 0), 0);
    read.SetDim(added, 1, 42);
    EXPECT_EQ(read.GetDim(added, 1), 42);
    // The last record read from the body must still hold its value after the table has grown.
    EXPECT_EQ(read.GetDim(n - 1, 0), static_cast<int32_t>((n - 1) % 97));
}
