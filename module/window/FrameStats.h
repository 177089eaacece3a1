// The frame-time report a user can turn on with VELUM_FRAME_STATS=1: once a second, one line on
// standard error with the frames rendered and presented, the interval between frames, the
// process's CPU time per frame, and the time spent rendering and presenting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace velum::platform {

class FrameStats {
public:
    // Reads VELUM_FRAME_STATS; a report that is off costs one branch per frame.
    FrameStats();

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // One frame: when it began (module clock seconds), how long its render and its present
    // took, and whether anything was presented. Prints the report when a second has passed.
    void frame(double start, double renderSeconds, double presentSeconds, bool presented);

    // The line for the last second; exposed for tests.
    static void format(char* out, size_t size, double seconds, int frames, int presented, double intervalP99,
                       double cpuSeconds, double renderSeconds, double presentSeconds);

private:
    void report(double now);

    bool m_enabled = false;
    double m_windowStart = -1;
    double m_lastFrame = -1;
    double m_cpuAtStart = 0;
    int m_frames = 0;
    int m_presented = 0;
    double m_render = 0;
    double m_present = 0;
    std::vector<double> m_intervals;
};

// Seconds of CPU time this process has used.
double processCpuSeconds();

} // namespace velum::platform
