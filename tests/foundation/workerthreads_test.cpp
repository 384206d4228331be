/*
 * Runs numbered parts through kv::ParallelFor and checks that each runs exactly once, that
 * concurrency stays within the set thread count, and which exception reaches the caller. The
 * thread count is shared by all tests, so the fixture sets it back to 0 after each one, which
 * selects a default of at least 1.
 */
#include "foundation/workerthreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class WorkerThreadsTest : public ::testing::Test {
protected:
    void TearDown() override { kv::SetWorkerThreadCount(0); }
};

TEST_F(WorkerThreadsTest, EveryPartRunsOnceForEveryThreadCount) {
    for (int threads : {1, 2, 3, 16}) {
        kv::SetWorkerThreadCount(threads);
        EXPECT_EQ(kv::WorkerThreadCount(), threads);
        for (int64_t parts : {0, 1, 2, 7, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(parts));
            kv::ParallelFor(parts, [&](int64_t p) { ++runs[static_cast<size_t>(p)]; });
            for (int64_t p = 0; p < parts; ++p)
                EXPECT_EQ(runs[static_cast<size_t>(p)].load(), 1)
                    << threads << " threads, part " << p << " of " << parts;
        }
    }
    kv::SetWorkerThreadCount(0);
    EXPECT_GE(kv::WorkerThreadCount(), 1);
}

TEST_F(WorkerThreadsTest, ThreadsAreReallyUsedAndBounded) {
    kv::SetWorkerThreadCount(4);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    kv::ParallelFor(64, [&](int64_t) {
        const int now = ++inside;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends once the stored maximum is at least
        // now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Keeps parts overlapping; with instant parts one thread might finish them all.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside;
    });
    EXPECT_LE(most.load(), 4);
    EXPECT_GE(most.load(), 2);
}

TEST_F(WorkerThreadsTest, TheLowestFailingPartsErrorIsRethrown) {
    for (int threads : {1, 8}) {
        kv::SetWorkerThreadCount(threads);
        try {
            kv::ParallelFor(200, [](int64_t p) {
                // With eight threads part 150 may fail before part 37, yet 37 must still be
                // reported.
                if (p == 37 || p == 150)
                    throw std::runtime_error("part " + std::to_string(p));
            });
            ADD_FAILURE() << "no exception with " << threads << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "part 37") << threads << " threads";
        }
    }
}

} // namespace
