#pragma once
// How many threads the parallel parts of the program (building, saving, opening cubes) may use,
// and a parallel loop over independent parts that runs on them.
//
// The count is set once by the host (velmora-cube --threads N) before any work starts; every
// result is the same for every count, only the time differs.

#include <cstdint>
#include <functional>

namespace kv {

// The threads parallel work may use, the caller's own included; at least 1. Defaults to the
// cores the machine has.
int WorkerThreadCount();
// N <= 0 goes back to the default.
void SetWorkerThreadCount(int n);

// Runs Body(Part) for every part in [0, Parts) on up to WorkerThreadCount() threads, the
// calling thread included, each part exactly once, in no defined order. Returns when every
// part has run. When bodies throw, the remaining parts are skipped and the exception of the
// lowest-numbered failing part is rethrown, so the error a user sees does not depend on
// scheduling.
void ParallelFor(int64_t parts, const std::function<void(int64_t part)>& body);

} // namespace kv
