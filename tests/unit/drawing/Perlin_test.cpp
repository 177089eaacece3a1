/*
 * Checks the Perlin noise generator against its lookup table, the fields it derives from seed and
 * octaves, a few fixed pixel values and a step-by-step reimplementation, referencePixel. Most
 * fills go into CapturingBitmap, which overrides the size and pixel-write methods to keep pixels
 * in memory, so those tests need no module. The last test instead drives BitmapData::perlinNoise
 * against the Fake control and compares its recorded writes with a direct fill. Each test starts
 * the framework first through startFrameworkOnce.
 */
#include "velum/display/OptimizedPerlin.h"

#include "velum/display/BitmapData.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using velum::display::BitmapData;
using velum::display::OptimizedPerlin;
using velum::test::Fake;

// A bitmap data of a fixed size that keeps what is written into it instead of asking the module.
class CapturingBitmap : public BitmapData {
public:
    // The base is built with zero arguments; width and height come only from the overrides below,
    // and every pixel starts at zero.
    CapturingBitmap(int w, int h)
        : BitmapData(0, 0)
        , w(w)
        , h(h)
        , pixels(size_t(w * h), 0)
    {
    }
    [[nodiscard]] int velGetWidth() const override { return w; }
    [[nodiscard]] int velGetHeight() const override { return h; }
    void setPixel32(int x, int y, int colour) override
    {
        ++writes;
        // Pixels are stored row-major, so (x, y) in a 3-wide bitmap lands at index 3 * y + x.
        pixels[size_t(y * w + x)] = uint32_t(colour);
    }
    int w, h;
    std::vector<uint32_t> pixels;
    // Counts every setPixel32 call, including repeated writes to the same pixel.
    int writes = 0;
};

class PerlinTest : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }
};

// The noise written out step by step as the generator's description gives it, with floating
// remainders and no shortcuts; the generator's optimised loop must agree bit for bit.
uint32_t referencePixel(const OptimizedPerlin& g, double xc, double yc, double zc)
{
    // Truncates toward zero and reduces modulo 2^32 before any integer conversion, so values past
    // 64 bits such as 1e19 stay defined; it then wraps to a signed 32-bit int. NaN and infinities
    // become 0. For -1.0 the steps give int64 -1, uint32 0xFFFFFFFF, int -1.
    auto wrap32 = [](double v) -> int {
        if (std::isnan(v) || std::isinf(v))
            return 0;
        return int(uint32_t(int64_t(std::fmod(std::trunc(v), 4294967296.0))));
    };
    // The low four bits of the hash choose which two of the three offsets are summed; bit 0
    // negates the first and bit 1 the second. For k = 13 the result is -b + c.
    auto grad = [](int hash, double a, double b, double c) {
        int k = hash & 15;
        double first = k < 8 ? a : b;
        double second = k < 4 ? b : (k == 12 || k == 14) ? a : c;
        if (k & 1)
            first = -first;
        if (k & 2)
            second = -second;
        return first + second;
    };
    // Computes 6t^5 - 15t^4 + 10t^3, which is 0 at t = 0 and 1 at t = 1.
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
    const auto& P = OptimizedPerlin::P;
    double s = 0;
    for (int i = 0; i < g.octaves; ++i) {
        // An octave past the end of either vector gets frequency or weight 0, so it adds nothing.
        double freq = size_t(i) < g.aOctFreq.size() ? g.aOctFreq[size_t(i)] : 0;
        double pers = size_t(i) < g.aOctPers.size() ? g.aOctPers[size_t(i)] : 0;
        double q[3] = {xc * freq, yc * freq, zc * freq};
        double f[3];
        int lattice[3];
        for (int k = 0; k < 3; ++k) {
            // fmod keeps the sign of q, so whole is q truncated toward zero and f is negative for
            // negative q. For example, q = -1.25 gives whole = -1 and f = -0.25, and the lattice
            // index becomes wrap32(-1) & 255 = 255.
            double whole = q[k] - std::fmod(q[k], 1.0);
            f[k] = q[k] - whole;
            lattice[k] = wrap32(whole) & 255;
        }
        double u = fade(f[0]), v = fade(f[1]), w = fade(f[2]);
        // Each lookup level reaches at most 255 + 255 + 1 = 511, which is why the table must hold
        // 512 entries.
        int A = P[size_t(lattice[0])] + lattice[1], AA = P[size_t(A)] + lattice[2], AB = P[size_t(A + 1)] + lattice[2];
        int B = P[size_t(lattice[0] + 1)] + lattice[1], BA = P[size_t(B)] + lattice[2], BB = P[size_t(B + 1)] + lattice[2];
        double fx = f[0], fy = f[1], fz = f[2];
        // Blends the gradients at the eight cube corners, x first, then y, then z. On a lattice
        // point f is all zero, so u = v = w = 0 selects the first corner, whose gradient at (0, 0,
        // 0) is 0.
        double n = lerp(w,
                        lerp(v, lerp(u, grad(P[size_t(AA)], fx, fy, fz), grad(P[size_t(BA)], fx - 1, fy, fz)),
                             lerp(u, grad(P[size_t(AB)], fx, fy - 1, fz), grad(P[size_t(BB)], fx - 1, fy - 1, fz))),
                        lerp(v, lerp(u, grad(P[size_t(AA + 1)], fx, fy, fz - 1), grad(P[size_t(BA + 1)], fx - 1, fy, fz - 1)),
                             lerp(u, grad(P[size_t(AB + 1)], fx, fy - 1, fz - 1), grad(P[size_t(BB + 1)], fx - 1, fy - 1, fz - 1))));
        s = s + n * pers;
    }
    // Maps the weighted sum to a grey level and copies it into red, green and blue under a full
    // alpha byte. For s = 0 this gives (0 + 1) * 128 = 128 = 0x80, so the pixel is 0xFF808080.
    uint32_t c = uint32_t(wrap32((s * g.fPersMax + 1) * 128));
    return 0xFF000000u | c << 16 | c << 8 | c;
}

// The generator indexes up to 511, so its table must be a permutation of 0..255 followed by an
// identical copy; the first ten and last three entries are pinned to fixed values.
TEST_F(PerlinTest, TableIsTheReferencePermutationStoredTwice)
{
    const auto& P = OptimizedPerlin::P;
    std::vector<int> sorted(P.begin(), P.begin() + 256);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(sorted[size_t(i)], i) << "not a permutation of 0..255";
    EXPECT_TRUE(std::equal(P.begin(), P.begin() + 256, P.begin() + 256));
    EXPECT_EQ(std::vector<int>(P.begin(), P.begin() + 10), (std::vector<int> {151, 160, 137, 91, 90, 15, 131, 13, 201, 95}));
    EXPECT_EQ(std::vector<int>(P.end() - 3, P.end()), (std::vector<int> {61, 156, 180}));
}

// A negated seed yields exactly negated offsets. baseFactor, 1/64, is the coordinate step between
// neighbouring pixels.
TEST_F(PerlinTest, SeedGivesParkMillerOffsets)
{
    auto g = kiln::make<OptimizedPerlin>(123, 4);
    EXPECT_EQ(g->iXoffset, 2067261.0);
    EXPECT_EQ(g->iYoffset, 384717275.0);
    EXPECT_EQ(g->iZoffset, 2017463455.0);
    EXPECT_EQ(g->baseFactor, 1.0 / 64);

    auto negative = kiln::make<OptimizedPerlin>(-123, 4);
    EXPECT_EQ(negative->iXoffset, -2067261.0);
    EXPECT_EQ(negative->iYoffset, -384717275.0);
    EXPECT_EQ(negative->iZoffset, -2017463455.0);
}

// With no falloff given, frequencies double and weights halve per octave, and fPersMax is one over
// the summed weights: 1 / (1 + 0.5 + 0.25 + 0.125). octFreqPers recomputes the weights from the
// current octaves field with the new falloff, so two octaves at 0.25 sum to 1.25.
TEST_F(PerlinTest, OctavesDoubleInFrequencyAndFallOffInWeight)
{
    auto g = kiln::make<OptimizedPerlin>(1, 4);
    EXPECT_EQ(g->aOctFreq, (std::vector<double> {1, 2, 4, 8}));
    EXPECT_EQ(g->aOctPers, (std::vector<double> {1, 0.5, 0.25, 0.125}));
    EXPECT_EQ(g->fPersMax, 1 / 1.875);

    g->octaves = 2;
    g->octFreqPers(0.25);
    EXPECT_EQ(g->aOctPers, (std::vector<double> {1, 0.25}));
    EXPECT_EQ(g->fPersMax, 1 / 1.25);
}

// The pre-fill is not black, so a skipped pixel would fail the comparison; six writes cover all 3
// × 2 pixels once. The expected colour is black, not the mid grey that a zero sum gives in
// referencePixel with a finite fPersMax.
TEST_F(PerlinTest, ZeroOctavesPaintEveryPixelOpaqueBlack)
{
    auto bitmap = kiln::make<CapturingBitmap>(3, 2);
    std::fill(bitmap->pixels.begin(), bitmap->pixels.end(), 0x12345678u);
    kiln::make<OptimizedPerlin>(5, 0)->fill(*bitmap, 0, 0, 0);
    EXPECT_EQ(bitmap->writes, 6);
    EXPECT_EQ(bitmap->pixels, std::vector<uint32_t>(6, 0xFF000000u));
}

// Seed 123 gives integral offsets, so pixel (0, 0) sits on the lattice and comes out mid grey.
// Pixel (1, 0) is 1/64 further along x and lies off the lattice.
TEST_F(PerlinTest, LatticePointIsMidGrey)
{
    auto bitmap = kiln::make<CapturingBitmap>(2, 1);
    kiln::make<OptimizedPerlin>(123, 4)->fill(*bitmap, 0, 0, 0);
    EXPECT_EQ(bitmap->pixels[0], 0xFF808080u);
    EXPECT_NE(bitmap->pixels[1], 0xFF808080u);
}

TEST_F(PerlinTest, OneOctaveMatchesThePublishedNoiseValue)
{
    // The improved-noise reference gives noise(3.14, 42, 7) = 0.136919958784; one octave of
    // weight 1 writes trunc((n + 1) * 128) = 145 into each colour channel.
    auto g = kiln::make<OptimizedPerlin>(0, 1);
    // These replace the seed-0 offsets, so pixel (0, 0) samples exactly (3.14, 42, 7); the
    // expected 145 is 0x91.
    g->iXoffset = 3.14;
    g->iYoffset = 42;
    g->iZoffset = 7;
    auto bitmap = kiln::make<CapturingBitmap>(1, 1);
    g->fill(*bitmap, 0, 0, 0);
    EXPECT_EQ(bitmap->pixels[0], 0xFF919191u);
}

TEST_F(PerlinTest, FillAgreesBitForBitWithTheStepByStepNoise)
{
    struct Case {
        const char* what;
        int seed, octaves;
        double falloff;
        double xOff, yOff, zOff; // NaN keeps the seed's offsets
        double x, y, z;
    };
    // NaN marks a case that keeps the seed's offsets; it is tested with isnan because NaN never
    // compares equal.
    const double keep = std::nan("");
    const Case cases[] = {
        {"seed 123, four octaves", 123, 4, 0.5, keep, keep, keep, 0, 0, 0},
        {"negative seed and origin", -77, 5, 0.6, keep, keep, keep, -100.5, 13.25, -7},
        {"coordinates straddling zero", 0, 3, 0.5, -0.05, -0.02, 0, 0, 0, 0.3},
        {"lattice beyond 32 bits", 9, 6, 0.7, 3.0e9, -5.0e10, 1.0e12, 1, 2, 3},
        {"lattice beyond 64 bits", 9, 3, 0.5, 1.0e19, -3.0e20, 2.5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = kiln::make<OptimizedPerlin>(c.seed, c.octaves, c.falloff);
        if (!std::isnan(c.xOff)) {
            g->iXoffset = c.xOff;
            g->iYoffset = c.yOff;
            g->iZoffset = c.zOff;
        }
        auto bitmap = kiln::make<CapturingBitmap>(7, 5);
        g->fill(*bitmap, c.x, c.y, c.z);
        // The comparison is bit for bit, so the reference steps coordinates by repeatedly adding
        // baseFactor rather than multiplying. x restarts on each row while y keeps accumulating.
        double bf = g->baseFactor;
        double yc = c.y * bf + g->iYoffset;
        for (int py = 0; py < 5; ++py) {
            double xc = c.x * bf + g->iXoffset;
            for (int px = 0; px < 7; ++px) {
                ASSERT_EQ(bitmap->pixels[size_t(py * 7 + px)], referencePixel(*g, xc, yc, c.z * bf + g->iZoffset))
                    << "pixel " << px << ", " << py;
                xc = xc + bf;
            }
            yc = yc + bf;
        }
    }
}

// Two generators built with the same arguments paint the same pixels. Changing only z from 0 to 50
// samples another slice and changes them.
TEST_F(PerlinTest, EqualGeneratorsPaintEqualPixelsAndZSelectsAnotherSlice)
{
    auto first = kiln::make<CapturingBitmap>(16, 8);
    auto second = kiln::make<CapturingBitmap>(16, 8);
    auto slice = kiln::make<CapturingBitmap>(16, 8);
    kiln::make<OptimizedPerlin>(42, 3, 0.5)->fill(*first, 10, 20, 0);
    kiln::make<OptimizedPerlin>(42, 3, 0.5)->fill(*second, 10, 20, 0);
    kiln::make<OptimizedPerlin>(42, 3, 0.5)->fill(*slice, 10, 20, 50);
    EXPECT_EQ(first->pixels, second->pixels);
    EXPECT_NE(first->pixels, slice->pixels);
}

// Here the bitmap is backed by a fake module handle reporting a 2 × 2 size. The six recorded calls
// are the two size reads plus four pixel writes.
TEST_F(PerlinTest, PerlinNoiseWritesEveryPixelOfTheBitmapThroughTheModule)
{
    Fake::reset();
    auto bitmap = kiln::make<BitmapData>(0, 0);
    bitmap->velHandle = Fake::newHandle();
    Fake::setResult("vel_bitmap_data_width", 2);
    Fake::setResult("vel_bitmap_data_height", 2);
    bitmap->perlinNoise(0, 0, 1, 123, true, true, 1, true, nullptr);
    auto writes = Fake::callsOf("vel_bitmap_data_set_pixel32");
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(Fake::names().size(), 6u); // width and height read once each
    // Pixel (0, 0) lies on the lattice (integral offsets at the origin).
    EXPECT_EQ(Fake::arg(2, 1).toInt(), 0);
    EXPECT_EQ(Fake::arg(2, 2).toInt(), 0);
    EXPECT_EQ(uint32_t(Fake::arg(2, 3).toInt()), 0xFF808080u);
    auto reference = kiln::make<CapturingBitmap>(2, 2);
    kiln::make<OptimizedPerlin>(123, 1)->fill(*reference, 0, 0, 0);
    // Writes go row by row, so call 2 + i targets (i % 2, i / 2). Each colour must match a
    // one-octave, seed-123 direct fill.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Fake::arg(2 + i, 1).toInt(), i % 2);
        EXPECT_EQ(Fake::arg(2 + i, 2).toInt(), i / 2);
        EXPECT_EQ(uint32_t(Fake::arg(2 + i, 3).toInt()), reference->pixels[size_t(i)]);
    }
}

} // namespace
