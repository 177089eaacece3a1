// The parts of the bunny benchmark that do not depend on how the bunnies are drawn: the command
// line, the bunny picture, the motion, its random source and the frame meter. The framework
// program (examples/bunnymark/main.cpp) and the hand-written cairo loop it is compared against
// (bench/cairo_bunnymark.cpp) both use this header, so they move the same bunnies along the same
// paths and report in the same words.
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace bunnymark {

constexpr int STAGE_WIDTH = 800;
constexpr int STAGE_HEIGHT = 600;
constexpr int BUNNY_WIDTH = 26;
constexpr int BUNNY_HEIGHT = 37;

// ---- the command line: [--fps F] [--frames K] N ----

struct Options {
    int sprites = 0;
    double fps = 60; // 0: as fast as possible
    int frames = 300;
};

inline void printUsage(const char* program) { std::fprintf(stderr, "usage: %s [--fps F] [--frames K] N\n", program); }

// Whole numbers and finite numbers, the whole argument or nothing.
inline bool parseIntArgument(const char* text, int& out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < INT_MIN || v > INT_MAX)
        return false;
    out = int(v);
    return true;
}

inline bool parseNumberArgument(const char* text, double& out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno || *end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The options, or nothing when the command line is not of the form above (the caller prints
// the usage line and exits with status 2). Options also take the "--fps=F" form.
[[nodiscard]] inline std::optional<Options> parseOptions(int argc, char** argv)
{
    Options o;
    bool haveSprites = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        const char* value = nullptr;
        if (arg.starts_with("--")) {
            if (auto eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = argv[i] + eq + 1;
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            if (name == "--fps") {
                if (!parseNumberArgument(value, o.fps) || o.fps < 0)
                    return std::nullopt;
            } else if (name == "--frames") {
                if (!parseIntArgument(value, o.frames) || o.frames < 1)
                    return std::nullopt;
            } else {
                return std::nullopt;
            }
            continue;
        }
        // A single dash followed by a digit is a (negative) count, refused below; anything else
        // starting with a dash is an option we do not know.
        if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'))
            return std::nullopt;
        if (haveSprites || !parseIntArgument(argv[i], o.sprites) || o.sprites < 0)
            return std::nullopt;
        haveSprites = true;
    }
    if (!haveSprites)
        return std::nullopt;
    return o;
}

// ---- the bunny: 26 x 37 pixels, transparent around it ----

// One character per pixel: '.' transparent, 'o' outline, 'w' fur, 'p' inner ear, 'e' eye,
// 'n' nose, 'b' belly.
inline constexpr const char* BUNNY_ART[BUNNY_HEIGHT] = {
    "......ooo.......ooo.......",
    ".....owwwo.....owwwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    ".....owpwo.....owpwo......",
    "......owwo.....owwo.......",
    "....ooowwoooooooowwooo....",
    "...owwwwwwwwwwwwwwwwwo....",
    "..owwwwwwwwwwwwwwwwwwwo...",
    "..owwwweewwwwwwweewwwwo...",
    "..owwwweewwwwwwweewwwwo...",
    "..owwwwwwwwnnnwwwwwwwwo...",
    "..owwwwwwwwwowwwwwwwwwo...",
    "..owwwwwwwwowowwwwwwwwo...",
    "..owwwwwwwwwwwwwwwwwwwo...",
    "...owwwwwwwwwwwwwwwwwo....",
    "....oowwwwwwwwwwwwwoo.....",
    "..owwwwwwwwwwwwwwwwwwwo...",
    ".owwwwwwwwwwwwwwwwwwwwwo..",
    ".owwwwwwwwwwwwwwwwwwwwwo..",
    ".owwwwwwbbbbbbbbbwwwwwwo..",
    ".owwwwwwbbbbbbbbbwwwwwwo..",
    ".owwwwwwbbbbbbbbbwwwwwwo..",
    ".owwwwwwbbbbbbbbbwwwwwwo..",
    ".owwwwwwwwwwwwwwwwwwwwwo..",
    "..owwwwwwwwwwwwwwwwwwwo...",
    "..owwwwwwwwwwwwwwwwwwwo...",
    ".owwwwwwooooooooowwwwwwo..",
    "owwwwwwwo.......owwwwwwwo.",
    ".ooooooo.........ooooooo..",
};

consteval bool artIsWellFormed()
{
    for (const char* row : BUNNY_ART)
        if (std::string_view(row).size() != BUNNY_WIDTH)
            return false;
    return true;
}
static_assert(artIsWellFormed(), "every row of the bunny is BUNNY_WIDTH pixels wide");

// The colour of pixel (x, y) as 0xAARRGGBB: fully opaque or fully transparent.
[[nodiscard]] constexpr uint32_t bunnyPixel(int x, int y)
{
    switch (BUNNY_ART[y][x]) {
    case 'o':
        return 0xFF202020;
    case 'w':
        return 0xFFEDE4DA;
    case 'p':
        return 0xFFF2A0B4;
    case 'e':
        return 0xFF101010;
    case 'n':
        return 0xFFE05A7A;
    case 'b':
        return 0xFFFFFFFF;
    default:
        return 0x00000000;
    }
}

// ---- motion ----

// SplitMix64 with a fixed seed: every run, and both programs, draw the same sequence.
class Random {
public:
    explicit Random(uint64_t seed = 0x0B0B5EEDu)
        : m_state(seed)
    {
    }
    // Uniform in [0, 1).
    double next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        return double(z >> 11) * 0x1.0p-53;
    }

private:
    uint64_t m_state;
};

struct Bunny {
    double x = 0;
    double y = 0;
    double speedX = 0;
    double speedY = 0;
};

constexpr double GRAVITY = 0.5;
constexpr double MAX_X = STAGE_WIDTH - BUNNY_WIDTH;
constexpr double MAX_Y = STAGE_HEIGHT - BUNNY_HEIGHT;

// Bunnies scattered over the stage with random velocities, so the work per frame is the same
// from the first frame on.
[[nodiscard]] inline std::vector<Bunny> spawnBunnies(int count, Random& random)
{
    std::vector<Bunny> bunnies(static_cast<size_t>(count));
    for (Bunny& b : bunnies) {
        b.x = random.next() * MAX_X;
        b.y = random.next() * MAX_Y;
        b.speedX = random.next() * 10;
        b.speedY = random.next() * 10 - 5;
    }
    return bunnies;
}

// One frame of motion: gravity pulls down, the floor bounces with damping and, half the time, a
// random kick upwards; the walls reflect and the ceiling stops the climb.
inline void moveBunny(Bunny& b, Random& random)
{
    b.x += b.speedX;
    b.y += b.speedY;
    b.speedY += GRAVITY;
    if (b.x > MAX_X) {
        b.speedX = -b.speedX;
        b.x = MAX_X;
    } else if (b.x < 0) {
        b.speedX = -b.speedX;
        b.x = 0;
    }
    if (b.y > MAX_Y) {
        b.speedY *= -0.85;
        b.y = MAX_Y;
        if (random.next() > 0.5)
            b.speedY -= random.next() * 6;
    } else if (b.y < 0) {
        b.speedY = 0;
        b.y = 0;
    }
}

// ---- measurement ----

// Counts frames from the first one on and, once `frames` frames have passed, reports frames per
// second of wall time and process CPU time per frame. Start-up happens before the first frame
// and is not measured.
class FrameMeter {
public:
    explicit FrameMeter(int frames)
        : m_frames(frames)
    {
    }

    // Called at the start of every frame; true at the start of the frame after the last measured
    // one, when the measurement is complete.
    bool tick()
    {
        ++m_seen;
        if (m_seen == 1) {
            clock_gettime(CLOCK_MONOTONIC, &m_wallStart);
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &m_cpuStart);
        } else if (m_seen == m_frames + 1) {
            clock_gettime(CLOCK_MONOTONIC, &m_wallEnd);
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &m_cpuEnd);
            return true;
        }
        return false;
    }

    [[nodiscard]] bool complete() const { return m_seen > m_frames; }

    // The one result line on standard output.
    void report(int sprites) const
    {
        double wall = seconds(m_wallStart, m_wallEnd);
        double cpu = seconds(m_cpuStart, m_cpuEnd);
        std::printf("%d sprites: %.1f fps, %.3f ms CPU per frame\n", sprites, wall > 0 ? m_frames / wall : 0.0,
            cpu * 1000.0 / m_frames);
        std::fflush(stdout);
    }

private:
    static double seconds(const timespec& a, const timespec& b)
    {
        return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
    }

    int m_frames;
    int m_seen = 0;
    timespec m_wallStart {}, m_wallEnd {}, m_cpuStart {}, m_cpuEnd {};
};

} // namespace bunnymark
