#pragma once
// Resident memory of this process, for benchmarks that report peak memory of one step.

namespace kv::bench {

// A field of /proc/self/status in MB ("VmRSS:" now, "VmHWM:" the peak since the last reset).
double StatusMB(const char* key);
// Starts a new peak ("VmHWM:") from the current resident size.
void ResetPeak();
// The start of a measured step: hands free heap memory back first (so that memory the step
// reuses counts in its peak), then ResetPeak. Returns the resident size to subtract from
// StatusMB("VmHWM:") after the step.
double StartPeak();

} // namespace kv::bench
