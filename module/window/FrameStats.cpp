/*
 * Adds up per-frame timings while the report is on, and prints one line and starts a new window
 * once a frame begins at least a second after the window's first frame. Callers pass every frame's
 * start on one clock, so intervals and the window length agree.
 */
#include "module/window/FrameStats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velum::platform {

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

FrameStats::FrameStats()
{
    const char* v = std::getenv("VELUM_FRAME_STATS");
    // Set and non-empty turns it on, except exactly "0".
    m_enabled = v && *v && std::strcmp(v, "0") != 0;
}

void FrameStats::frame(double start, double renderSeconds, double presentSeconds, bool presented)
{
    if (!m_enabled)
        return;
    // The first frame of a window also samples CPU time, so the report covers only that window.
    if (m_windowStart < 0) {
        m_windowStart = start;
        m_cpuAtStart = processCpuSeconds();
    }
    // The last frame is kept across reports, so the first interval of a window spans the gap from
    // the previous one.
    if (m_lastFrame >= 0)
        m_intervals.push_back(start - m_lastFrame);
    m_lastFrame = start;
    ++m_frames;
    if (presented)
        ++m_presented;
    m_render += renderSeconds;
    m_present += presentSeconds;
    if (start - m_windowStart >= 1.0)
        report(start);
}

void FrameStats::report(double now)
{
    double p99 = 0;
    if (!m_intervals.empty()) {
        // With 60 intervals, k = min(59, 59) = 59, the largest; with 200, k = 198.
        size_t k = std::min(m_intervals.size() - 1, size_t(double(m_intervals.size()) * 0.99));
        std::nth_element(m_intervals.begin(), m_intervals.begin() + std::ptrdiff_t(k), m_intervals.end());
        p99 = m_intervals[k];
    }
    double cpu = processCpuSeconds();
    char line[256];
    format(line, sizeof line, now - m_windowStart, m_frames, m_presented, p99, cpu - m_cpuAtStart, m_render, m_present);
    std::fputs(line, stderr);
    m_windowStart = now;
    m_cpuAtStart = cpu;
    m_frames = m_presented = 0;
    m_render = m_present = 0;
    m_intervals.clear();
}

void FrameStats::format(char* out, size_t size, double seconds, int frames, int presented, double intervalP99,
                        double cpuSeconds, double renderSeconds, double presentSeconds)
{
    // Turns totals in seconds into milliseconds per frame: 0.5 s over 50 frames gives 10 ms.
    double perFrame = frames > 0 ? 1000.0 / frames : 0;
    std::snprintf(out, size,
                  "velum: %.1f fps, %d of %d frames presented, interval p99 %.2f ms, %.3f ms CPU per frame, "
                  "render %.3f ms, present %.3f ms\n",
                  seconds > 0 ? frames / seconds : 0.0, presented, frames, intervalP99 * 1000, cpuSeconds * perFrame,
                  renderSeconds * perFrame, presentSeconds * perFrame);
}

} // namespace velum::platform
