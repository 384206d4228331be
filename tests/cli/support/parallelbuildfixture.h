#pragma once
// A fixture for building from CSV at several thread counts: the file is read in runs of a few
// hundred bytes, so that small files are cut in many places, and each build is compared with the
// one-thread build.

#include "data/csvsplit.h"
#include "foundation/workerthreads.h"
#include "support/clirun.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kv::test {

inline constexpr int kThreadCounts[] = {1, 2, 3, 15};

class TParallelBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        csv::SetMinRunBytes(300);
    }
    void TearDown() override {
        csv::SetMinRunBytes(0);
        SetWorkerThreadCount(0);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Builds with Threads threads into Out (removed first); the run and the file's bytes.
    std::pair<TRun, QByteArray> build(int threads, const QStringList& args,
                                      const QString& out) const {
        SetWorkerThreadCount(threads);
        QFile::remove(out);
        const TRun run = RunCli(QStringList{"build"} + args + QStringList{"-o", out});
        return {run, ReadFile(out)};
    }
    // Every thread count makes the cube file that one thread makes.
    void expectSameCube(const QStringList& args, const std::string& what) const {
        const auto [first, bytes] = build(1, args, path("one.cub"));
        ASSERT_EQ(first.Code, 0) << what << ": " << first.Err.toStdString();
        ASSERT_FALSE(bytes.isEmpty()) << what;
        for (const int threads : kThreadCounts) {
            const auto [run, other] = build(threads, args, path("many.cub"));
            ASSERT_EQ(run.Code, 0)
                << what << ", " << threads << " threads: " << run.Err.toStdString();
            EXPECT_TRUE(other == bytes) << what << ", " << threads << " threads";
        }
    }
    // Every thread count fails with the message one thread gives, which names Place, and
    // leaves a file that was at the output untouched.
    void expectSameError(const QStringList& args, const QString& place,
                         const std::string& what) const {
        const QByteArray old = "an older cube";
        QString message;
        for (const int threads : kThreadCounts) {
            write("kept.cub", old);
            SetWorkerThreadCount(threads);
            const TRun run =
                RunCli(QStringList{"build"} + args + QStringList{"-o", path("kept.cub")});
            EXPECT_NE(run.Code, 0) << what << ", " << threads << " threads";
            if (threads == 1) {
                message = run.Err;
                EXPECT_TRUE(message.contains(place))
                    << what << ": " << message.toStdString() << " lacks " << place.toStdString();
            } else {
                EXPECT_EQ(run.Err, message) << what << ", " << threads << " threads";
            }
            EXPECT_EQ(ReadFile(path("kept.cub")), old) << what << ", " << threads << " threads";
        }
    }

    QTemporaryDir dir;
};

} // namespace kv::test
