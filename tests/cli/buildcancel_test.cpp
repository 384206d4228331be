// Ctrl-C during velmora-cube build, sent as a real SIGINT at a chosen point of each phase:
// the command stops with the cancelled code and a cube file that was there keeps its bytes.

#include "cli/cubecommands.h"
#include "foundation/messages.h"
#include "support/clirun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace kv;
using namespace kv::cli;
using namespace kv::test;

namespace {

class BuildCancel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_EQ(RunCli({"demo-data", dir->path(), "--rows", "2000"}).Code, 0);
        ASSERT_TRUE(QDir(dir->path()).mkdir("out"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->filePath(name); }

    // Builds the demo cube into out/demo.cub, raising SIGINT at call At of Phase.
    static TRun build(TBuildPhase phase, int at, std::map<TBuildPhase, int>& calls) {
        TRun run;
        QTextStream out(&run.Out), err(&run.Err);
        calls.clear();
        const TBuildWatcher watcher = [&](TBuildPhase p) {
            if (p == phase && calls[p] == at)
                std::raise(SIGINT);
            ++calls[p];
        };
        run.Code = RunBuild(
            {"--map", DemoMap(), "--source", path("sales.csv"), "-o", path("out/demo.cub")}, out,
            err, watcher);
        out.flush();
        err.flush();
        return run;
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* BuildCancel::dir = nullptr;

} // namespace

TEST_F(BuildCancel, CtrlCInEveryPhaseStopsTheBuildAndKeepsTheOldCube) {
    // A whole build, to see how often each phase reports.
    std::map<TBuildPhase, int> seen;
    const TRun whole = build(TBuildPhase::Saving, -1, seen);
    ASSERT_EQ(whole.Code, 0) << whole.Err.toStdString();
    ASSERT_GE(seen[TBuildPhase::Reading], 2);
    ASSERT_EQ(seen[TBuildPhase::Building], 1);
    ASSERT_GE(seen[TBuildPhase::Saving], 4);
    const QByteArray old = ReadFile(path("out/demo.cub"));
    ASSERT_FALSE(old.isEmpty());

    const struct {
        const char* What;
        TBuildPhase Phase;
        int At;
    } cases[] = {
        {"reading, first report", TBuildPhase::Reading, 0},
        {"reading, last report", TBuildPhase::Reading, seen[TBuildPhase::Reading] - 1},
        {"building", TBuildPhase::Building, 0},
        {"saving, before the body", TBuildPhase::Saving, 0},
        {"saving, before the compression", TBuildPhase::Saving, seen[TBuildPhase::Saving] - 2},
        {"saving, when all is written", TBuildPhase::Saving, seen[TBuildPhase::Saving] - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::map<TBuildPhase, int> calls;
        const TRun run = build(c.Phase, c.At, calls);
        EXPECT_EQ(run.Code, kExitCancelled) << run.Err.toStdString();
        EXPECT_EQ(run.Err, "velmora-cube: " + GetMessageText(kvUserCanceledError) + "\n");
        EXPECT_TRUE(run.Out.isEmpty());
        // Stopped at the next report: nothing of a later phase ran.
        if (c.Phase == TBuildPhase::Reading) {
            EXPECT_EQ(calls[TBuildPhase::Reading], c.At + 1);
            EXPECT_EQ(calls[TBuildPhase::Building], 0);
        }
        if (c.Phase != TBuildPhase::Saving) {
            EXPECT_EQ(calls[TBuildPhase::Saving], 0);
        }
        EXPECT_EQ(ReadFile(path("out/demo.cub")), old);
        EXPECT_EQ(QDir(path("out")).entryList(QDir::Files), QStringList{"demo.cub"});
    }
    // Ctrl-C is the process's own again after the command.
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}
