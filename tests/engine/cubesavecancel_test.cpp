// A save told block by block, and cancelled at any point of it: the file it would have
// replaced keeps its bytes and no partial file is left beside it.

#include "engine/buildprogress.h"
#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "support/cubefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

// A progress object that only remembers a cancel request.
class TQuietProgress : public TBuildProgress {
protected:
    void Report(int64_t, const QString&) override {}
};

struct TCall {
    int64_t Done;
    int64_t Total;
};

class CubeSaveCancel : public ::testing::Test {
protected:
    void SetUp() override {
        BuildSalesCube(cube, *facts, *cities);
        cube.SetProgress(&progress);
        // Caller data of a few blocks makes the body span several of them.
        std::mt19937 random(7);
        userData.resize(2 * kCompressBlockSize + kCompressBlockSize / 2);
        for (qsizetype i = 0; i < userData.size(); ++i)
            userData[i] = static_cast<char>(i % 64 < 48 ? i % 13 : random() % 256);
        path = dir.filePath("c.cub");
    }

    // Saves (method 3, or 0 when Uncompressed), cancelling at call CancelAt of OnSaveProgress
    // (-1: never); returns the calls seen.
    std::vector<TCall> save(int cancelAt, bool uncompressed = false) {
        std::vector<TCall> calls;
        cube.OnSaveProgress = [&](const TCustomKorvane&, int64_t done, int64_t total) {
            if (static_cast<int>(calls.size()) == cancelAt)
                progress.Cancel();
            calls.push_back({done, total});
        };
        if (uncompressed)
            cube.SaveUncompressed(path, userData);
        else
            cube.SaveToFile(path, userData);
        return calls;
    }

    std::unique_ptr<TTestTable> facts = MakeSalesFacts();
    std::unique_ptr<TTestTable> cities = MakeCityTable();
    TCustomKorvane cube;
    TQuietProgress progress;
    QByteArray userData;
    QTemporaryDir dir;
    QString path;
};

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(CubeSaveCancel, ProgressIsToldPerBlockAndACancelKeepsTheOldFile) {
    for (bool uncompressed : {false, true}) {
        SCOPED_TRACE(uncompressed ? "uncompressed" : "compressed");
        // A whole save: the body's parts, then its blocks up to the whole body.
        const std::vector<TCall> all = save(-1, uncompressed);
        ASSERT_GE(all.size(), 6u);
        int64_t body = all.back().Total;
        EXPECT_GT(body, userData.size());
        EXPECT_EQ(all.back().Done, body);
        int blocks = 0;
        for (size_t i = 1; i < all.size(); ++i) {
            EXPECT_GE(all[i].Done, all[i - 1].Done);
            blocks += all[i].Done > all[i - 1].Done;
        }
        EXPECT_GE(blocks, 3);
        TCustomKorvane loaded;
        QByteArray back;
        loaded.LoadFromFile(path, &back);
        EXPECT_EQ(back, userData);
        EXPECT_EQ(loaded.FactTable().Count(), cube.FactTable().Count());

        // The file of another save, kept by every cancelled one.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old file");
        old.close();
        const int calls = static_cast<int>(all.size());
        for (int at : {0, 1, 3, calls / 2 + 1, calls - 2, calls - 1}) {
            SCOPED_TRACE(at);
            try {
                save(at, uncompressed);
                ADD_FAILURE() << "the save was not cancelled";
            } catch (const ECubeError& e) {
                EXPECT_EQ(e.Message(), GetMessageText(kvUserCanceledError));
            }
            EXPECT_EQ(readFile(path), "the old file");
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"c.cub"});
        }
        // A save after a cancelled one starts afresh.
        EXPECT_EQ(save(-1, uncompressed).size(), all.size());
        EXPECT_NE(readFile(path), "the old file");
    }
}
