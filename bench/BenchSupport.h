// Shared set-up of the benchmarks: the framework started against the real module of the build
// folder (run the benchmarks from there, as `make bench` does), and memory readings.
#pragma once

#include "velum/app/ApplicationMain.h"

#include <cstdio>
#include <cstring>

namespace velum::bench {

inline void startFrameworkOnce()
{
    static bool started = [] {
        startFramework();
        return true;
    }();
    (void)started;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when unreadable.
inline long statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

} // namespace velum::bench
