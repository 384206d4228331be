// A cube saved with its body streamed through the compressor: the bytes of the body assembled
// whole and compressed at once, for bodies of many blocks, every thread count and both levels;
// blocks leave while the body is still being written; a cancel or a failing output at any
// block is reported as such and keeps the old file.
#include "engine/buildprogress.h"
#include "engine/cubefileformat.h"
#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/taggedstream.h"
#include "foundation/workerthreads.h"
#include "support/cubefixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace kv;
using namespace kv::test;

namespace {

struct TThreads {
    explicit TThreads(int n) { SetWorkerThreadCount(n); }
    ~TThreads() { SetWorkerThreadCount(0); }
};

struct TBlockSize {
    explicit TBlockSize(int64_t n) { SetCompressBlockSize(n); }
    ~TBlockSize() { SetCompressBlockSize(0); }
};

class TQuietProgress : public TBuildProgress {
protected:
    void Report(int64_t, const QString&) override {}
};

// An output that takes Room bytes and then fails.
class TFullDevice : public QIODevice {
public:
    explicit TFullDevice(int64_t room) : FRoom(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override {
        if (len > FRoom) {
            setErrorString("the disk is full");
            return -1;
        }
        FRoom -= len;
        return len;
    }

private:
    int64_t FRoom;
};

// The file as a save that assembles the whole body first makes it: the body written with
// patched lengths into memory, then compressed at once with the given block size.
QByteArray bufferedFile(const TCustomKorvane& cube, const QByteArray& userData, int method,
                        int64_t blockSize, int level) {
    QByteArray body;
    {
        QBuffer b(&body);
        b.open(QIODevice::WriteOnly);
        TKvStream s(b);
        WriteTag(s, cubefile::kBodyBegin);
        WriteInteger(s, static_cast<int32_t>(kStreamVersion), cubefile::kBodyVersion);
        const int64_t at = BeginNestedWrite(s, cubefile::kBodyCube);
        cube.SaveCubeObject(s, true);
        EndNestedWrite(s, at);
        if (!userData.isEmpty())
            WriteBinary(s, userData.constData(), userData.size(), cubefile::kBodyUserData);
        WriteTag(s, cubefile::kBodyEnd);
    }
    QByteArray file;
    QBuffer f(&file);
    f.open(QIODevice::WriteOnly);
    {
        TKvStream s(f);
        uint32_t recorded = static_cast<uint32_t>(method) << 20;
        WriteHeader(s, recorded);
    }
    QBuffer in(&body);
    in.open(QIODevice::ReadOnly);
    if (method == 3)
        ZlibCompress(in, f, {}, blockSize, level);
    else
        f.write(body);
    return file;
}

class CubeSaveStream : public ::testing::Test {
protected:
    void SetUp() override {
        BuildSalesCube(cube, *facts, *cities);
        std::mt19937 random(11);
        userData.resize(3000);
        for (qsizetype i = 0; i < userData.size(); ++i)
            userData[i] = static_cast<char>(i % 50 < 30 ? i % 7 : random() % 256);
    }

    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
    QByteArray userData;
};

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(CubeSaveStream, TheStreamedFileIsTheBufferedOneForEveryBlockSizeThreadCountAndLevel) {
    for (int64_t block : {int64_t{64}, int64_t{1000}, kCompressBlockSize}) {
        TBlockSize blockScope(block);
        for (int level : {kZlibDefaultLevel, kZlibFastestLevel}) {
            cube.SetSaveCompressionLevel(level);
            for (const QByteArray& data : {QByteArray(), userData}) {
                const QByteArray want = bufferedFile(cube, data, 3, block, level);
                const QByteArray stored = bufferedFile(cube, data, 0, block, level);
                if (block == 64) {
                    EXPECT_GT(stored.size(), 15 * block); // the cube alone spans many blocks
                }
                for (int threads : {1, 2, 3, 15}) {
                    SCOPED_TRACE(testing::Message()
                                 << "block " << block << " level " << level << " data "
                                 << data.size() << " threads " << threads);
                    TThreads scope(threads);
                    EXPECT_EQ(SaveCube(cube, data), want);
                    EXPECT_EQ(SaveCube(cube, data, true), stored);
                }
            }
        }
    }
}

TEST_F(CubeSaveStream, BlocksLeaveWhileTheBodyIsStillBeingWritten) {
    TBlockSize blockScope(64);
    TThreads scope(2);
    std::vector<std::pair<int64_t, int64_t>> calls;
    cube.OnSaveProgress = [&](const TCustomKorvane&, int64_t done, int64_t total) {
        calls.emplace_back(done, total);
    };
    SaveCube(cube);
    // A block told done before the last part of the body is assembled (a call with Total 0):
    // the compressor had it before the body was whole.
    size_t firstBlock = calls.size();
    size_t lastPart = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].first > 0 && firstBlock == calls.size())
            firstBlock = i;
        if (calls[i].second == 0)
            lastPart = i;
    }
    EXPECT_LT(firstBlock, lastPart);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, calls.back().second);
}

TEST_F(CubeSaveStream, ACancelOrAFailingOutputAtAnyBlockIsReportedAndKeepsTheOldFile) {
    TBlockSize blockScope(64);
    TQuietProgress progress;
    cube.SetProgress(&progress);
    QTemporaryDir dir;
    const QString path = dir.filePath("c.cub");
    for (int threads : {1, 3}) {
        TThreads scope(threads);
        for (bool uncompressed : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << (uncompressed ? " stored" : " zlib"));
            int count = 0;
            cube.OnSaveProgress = [&](const TCustomKorvane&, int64_t, int64_t) { ++count; };
            if (uncompressed)
                cube.SaveUncompressed(path, userData);
            else
                cube.SaveToFile(path, userData);
            const QByteArray whole = readFile(path);
            ASSERT_GT(count, uncompressed ? 4 : 20); // stored: told per 1 MiB
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the old file");
            old.close();
            for (int at = 0; at < count; ++at) {
                SCOPED_TRACE(at);
                int seen = 0;
                cube.OnSaveProgress = [&](const TCustomKorvane&, int64_t, int64_t) {
                    if (seen++ == at)
                        progress.Cancel();
                };
                try {
                    if (uncompressed)
                        cube.SaveUncompressed(path, userData);
                    else
                        cube.SaveToFile(path, userData);
                    ADD_FAILURE() << "the save was not cancelled";
                } catch (const ECubeError& e) {
                    EXPECT_EQ(e.Message(), GetMessageText(kvUserCanceledError));
                }
                EXPECT_EQ(readFile(path), "the old file");
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"c.cub"});
            }
            cube.OnSaveProgress = {};
            // An output that fills up at any point of the body: its error, never a success.
            for (int64_t room = 0; room < whole.size(); room += 97) {
                SCOPED_TRACE(room);
                TFullDevice out(room);
                try {
                    if (uncompressed)
                        cube.SaveUncompressed(out, userData);
                    else
                        cube.SaveToStream(out, userData);
                    ADD_FAILURE() << "the save did not fail";
                } catch (const EStreamError& e) {
                    EXPECT_EQ(e.Message(), "the disk is full");
                }
            }
            if (uncompressed)
                cube.SaveUncompressed(path, userData);
            else
                cube.SaveToFile(path, userData);
            EXPECT_EQ(readFile(path), whole);
        }
    }
}
