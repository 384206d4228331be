#pragma once
// Resident memory of this process, for benchmarks that report peak memory of one step.

namespace kv::bench {

// A field of /proc/self/status in MB ("VmRSS:" now, "VmHWM:" the peak since the last reset).
double StatusMB(const char* key);
// Starts a new peak ("VmHWM:") from the current resident size.
void ResetPeak();

} // namespace kv::bench
