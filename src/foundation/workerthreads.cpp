/*
 * Runs a loop body on several threads that draw part numbers from one shared atomic counter, so a
 * slow part does not hold up the rest. The caller's thread works beside its helpers, and the first
 * exception raises a flag that stops further parts being drawn. The configured count is
 * process-wide and is read once, when a loop starts.
 */
#include "foundation/workerthreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

std::atomic<int> configuredThreads{0};

int machineThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    // The library reports 0 when it cannot tell the number of cores; one thread is used then.
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 1024u));
}

} // namespace

int WorkerThreadCount() {
    const int n = configuredThreads.load(std::memory_order_relaxed);
    return n > 0 ? n : machineThreads();
}

void SetWorkerThreadCount(int n) {
    configuredThreads.store(std::max(n, 0), std::memory_order_relaxed);
}

void ParallelFor(int64_t parts, const std::function<void(int64_t part)>& body) {
    if (parts <= 0)
        return;
    const int64_t threads = std::min<int64_t>(WorkerThreadCount(), parts);
    if (threads <= 1) {
        for (int64_t p = 0; p < parts; ++p)
            body(p);
        return;
    }
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    // Starts above every valid part number, so the first failure recorded passes the comparison
    // below.
    int64_t errorPart = parts;
    std::exception_ptr error;
    auto run = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed))
                return;
            const int64_t p = next.fetch_add(1, std::memory_order_relaxed);
            if (p >= parts)
                return;
            try {
                body(p);
            } catch (...) {
                std::lock_guard<std::mutex> hold(errorLock);
                // Numbers are drawn in ascending order and a drawn part is run, so every part
                // below a failing one has run or is running. Keeping the lowest therefore gives
                // the same error on each schedule.
                if (p < errorPart) {
                    errorPart = p;
                    error = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    try {
        for (int64_t t = 1; t < threads; ++t)
            workers.emplace_back(run);
    } catch (...) {
        // No more threads to be had: the ones started and this one share the parts.
    }
    run();
    // The helpers use this function's locals by reference, so they must end before it returns or
    // reads the error.
    for (std::thread& w : workers)
        w.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace kv
