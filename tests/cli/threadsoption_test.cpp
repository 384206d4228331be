/*
 * Runs kv::cli::TakeThreadsOption over a table of command lines and checks the arguments it
 * leaves, the worker thread count it sets and the error it gives. The count is shared state behind
 * free functions, so it goes back to 0 before each case and after the last one.
 */
#include "cli/cubetool.h"
#include "foundation/workerthreads.h"

#include <gtest/gtest.h>

namespace {

TEST(ThreadsOption, IsTakenOutAnywhereAndBadCountsAreRefused) {
    struct TCase {
        QStringList Args;
        bool Ok;
        QStringList Left;
        // In an accepted case 0 means that the option was absent and the count must stay as it
        // was.
        int Threads;
    };
    // The third case gives the option twice: both are removed and the later count, 1, replaces 5.
    const TCase cases[] = {
        {{"pivot", "a.cub", "--threads", "3"}, true, {"pivot", "a.cub"}, 3},
        {{"--threads=2", "info", "a.cub"}, true, {"info", "a.cub"}, 2},
        {{"build", "--threads", "5", "-o", "x", "--threads", "1"}, true, {"build", "-o", "x"}, 1},
        {{"info", "a.cub"}, true, {"info", "a.cub"}, 0},
        {{"info", "--threads"}, false, {}, 0},
        {{"info", "--threads", "0"}, false, {}, 0},
        {{"info", "--threads=-4"}, false, {}, 0},
        {{"info", "--threads", "many"}, false, {}, 0},
        {{"info", "--threads", "1025"}, false, {}, 0},
    };
    for (const TCase& c : cases) {
        kv::SetWorkerThreadCount(0);
        const int before = kv::WorkerThreadCount();
        QStringList args = c.Args;
        QString error;
        const bool ok = kv::cli::TakeThreadsOption(args, error);
        const std::string what = c.Args.join(' ').toStdString();
        ASSERT_EQ(ok, c.Ok) << what;
        if (ok) {
            EXPECT_EQ(args, c.Left) << what;
            EXPECT_EQ(kv::WorkerThreadCount(), c.Threads ? c.Threads : before) << what;
        } else {
            EXPECT_TRUE(error.contains(QLatin1String("--threads"))) << what;
        }
    }
    kv::SetWorkerThreadCount(0);
}

} // namespace
