/*
 * Reads this process's memory figures from /proc and resets the kernel's peak mark, so that a
 * benchmark can bracket one step.
 */
#include "support/process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

namespace kv::bench {

double StatusMB(const char* key) {
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(key);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, n) == 0)
                kb = std::atof(line + n);
        std::fclose(f);
    }
    // The kernel gives these fields in kB: 2048 becomes 2.0. An unknown key gives 0.
    return kb / 1024.0;
}

void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double StartPeak() {
    malloc_trim(0);
    ResetPeak();
    return StatusMB("VmRSS:");
}

} // namespace kv::bench
