/*
 * Fills a bitmap with octave-summed gradient noise. The constructor turns the seed into three
 * lattice offsets (seedOffset) and fills the per-octave frequencies, weights and normaliser
 * (octFreqPers). fill reads that shared state, walks the bitmap row by row and sums each octave's
 * noise at the pixel's scaled coordinate. It then writes the sum as one opaque grey pixel.
 * Changing octaves without rerunning octFreqPers is tolerated: fill pads the missing octaves with
 * zeros.
 */
#include "velum/display/OptimizedPerlin.h"

#include "velum/display/BitmapData.h"

#include <cmath>
#include <cstdint>

namespace velum::display {

namespace {

// A double as a 32-bit integer by truncation toward zero; values outside the 32-bit range keep
// their low 32 bits, NaN and infinities give 0.
inline int toInt32(double d)
{
    // Any double whose truncation fits 32 bits takes this direct path; for example -2147483648.7
    // truncates to -2147483648.
    if (d > -2147483649.0 && d < 2147483648.0)
        return int(d);
    if (std::isnan(d) || std::isinf(d))
        return 0;
    // The result wraps modulo 2^32 with fmod's sign. For example, 4294967297 gives 1, and
    // -4294967297 gives -1 through 0xFFFFFFFF.
    return int(uint32_t(int64_t(std::fmod(std::trunc(d), 4294967296.0))));
}

// The integer part q - fmod(q, 1) of a scaled coordinate and its low 32 bits. Below 2^62 in
// magnitude a conversion through int64 gives the same double bit for bit (including +0 for
// -1 < q <= 0, as the subtraction gives) without the library call.
inline double integerPart(double q, int& bits)
{
    // 4.6e18 is below 2^62, so the int64 truncation is exact and gives the same whole value as q -
    // fmod(q, 1).
    if (q > -4.6e18 && q < 4.6e18) {
        int64_t i = int64_t(q);
        bits = int(uint32_t(uint64_t(i)));
        return double(i);
    }
    double whole = q - std::fmod(q, 1.0);
    bits = toInt32(whole);
    return whole;
}

// 6t^5 - 15t^4 + 10t^3: fade(0) = 0, fade(0.5) = 0.5, fade(1) = 1, with zero slope at both ends.
inline double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

inline double lerp(double t, double a, double b) { return a + t * (b - a); }

inline double grad(int hash, double a, double b, double c)
{
    // Only the low four bits pick the gradient. For example, hash 5: first = a, second = c, bit 0
    // negates a and bit 1 keeps c, giving -a + c.
    int k = hash & 15;
    double first = k < 8 ? a : b;
    double second = k < 4 ? b : (k == 12 || k == 14 ? a : c);
    return ((k & 1) == 0 ? first : -first) + ((k & 2) == 0 ? second : -second);
}

constexpr std::array<int, 256> PERMUTATION = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

constexpr std::array<int, 512> doubled(const std::array<int, 256>& p)
{
    // Each entry i reads p[i & 255], so t[i + 256] == t[i] for every i below 256.
    std::array<int, 512> t {};
    for (size_t i = 0; i < 512; ++i)
        t[i] = p[i & 255];
    return t;
}

} // namespace

const std::array<int, 512> OptimizedPerlin::P = doubled(PERMUTATION);

OptimizedPerlin::OptimizedPerlin(int seed, int octaves, double falloff)
    : baseFactor(1.0 / 64)
    , octaves(octaves)
{
    seedOffset(seed);
    octFreqPers(falloff);
}

void OptimizedPerlin::seedOffset(int seed)
{
    double s = seed;
    double out[3];
    for (double& o : out) {
        // Each step gives s = s * 16807 mod (2^31 - 1); the product stays below 2^53, so it is
        // exact in doubles. Seed 1 gives 16807, 282475249, 1622650073. Seed 0 gives three zero
        // offsets.
        s = std::trunc(std::fmod(s * 16807, 2147483647.0));
        o = s;
    }
    iXoffset = out[0];
    iYoffset = out[1];
    iZoffset = out[2];
}

void OptimizedPerlin::octFreqPers(double falloff)
{
    aOctFreq.clear();
    aOctPers.clear();
    double sum = 0;
    // For falloff 0.5 and 4 octaves the weights are 1, 0.5, 0.25 and 0.125, so the sum is 1.875
    // and fPersMax is about 0.533. With no octaves the sum stays 0 and fPersMax is 1 / 0.
    for (int i = 0; i < octaves; ++i) {
        double pers = std::pow(falloff, i);
        aOctFreq.push_back(std::pow(2.0, i));
        aOctPers.push_back(pers);
        sum += pers;
    }
    fPersMax = 1 / sum;
}

void OptimizedPerlin::fill(BitmapData& bitmap, double x, double y, double z, const kiln::Dynamic&)
{
    const int* p = P.data();
    // A negative octave count is treated as zero octaves.
    const int count = octaves > 0 ? octaves : 0;
    // Entries past an array's end read 0.
    std::vector<double> freqs(size_t(count), 0.0), weights(size_t(count), 0.0);
    for (size_t i = 0; i < size_t(count); ++i) {
        if (i < aOctFreq.size())
            freqs[i] = aOctFreq[i];
        if (i < aOctPers.size())
            weights[i] = aOctPers[i];
    }
    const double bf = baseFactor;
    const double persMax = fPersMax;
    // The noise origin is the pixel origin scaled by 1/64 plus the seed offset; for example, x =
    // 128 gives 2 + iXoffset.
    const double x0 = x * bf + iXoffset;
    double yc = y * bf + iYoffset;
    const double zc = z * bf + iZoffset;
    const int width = bitmap.width();
    const int height = bitmap.height();

    for (int py = 0; py < height; ++py) {
        double xc = x0;
        for (int px = 0; px < width; ++px) {
            double s = 0;
            for (int i = 0; i < count; ++i) {
                const double freq = freqs[size_t(i)];
                const double qx = xc * freq, qy = yc * freq, qz = zc * freq;
                int xi, yi, zi;
                // The integer part truncates toward zero, so negative coordinates give fractions
                // in (-1, 0]. For example, qx = -1.25 gives xi = -1 and fx = -0.25, and the mask
                // then makes xi 255.
                const double fx = qx - integerPart(qx, xi);
                const double fy = qy - integerPart(qy, yi);
                const double fz = qz - integerPart(qz, zi);
                xi &= 255;
                yi &= 255;
                zi &= 255;
                const double u = fade(fx), v = fade(fy), w = fade(fz);
                // With xi, yi and zi in 0..255, every index formed here is at most 510, so each +1
                // lookup is at most 511 and stays inside P.
                const int a = p[xi] + yi, aa = p[a] + zi, ab = p[a + 1] + zi;
                const int b = p[xi + 1] + yi, ba = p[b] + zi, bb = p[b + 1] + zi;
                const double n = lerp(w,
                                      lerp(v, lerp(u, grad(p[aa], fx, fy, fz), grad(p[ba], fx - 1, fy, fz)),
                                           lerp(u, grad(p[ab], fx, fy - 1, fz), grad(p[bb], fx - 1, fy - 1, fz))),
                                      lerp(v, lerp(u, grad(p[aa + 1], fx, fy, fz - 1), grad(p[ba + 1], fx - 1, fy, fz - 1)),
                                           lerp(u, grad(p[ab + 1], fx, fy - 1, fz - 1), grad(p[bb + 1], fx - 1, fy - 1, fz - 1))));
                s = s + n * weights[size_t(i)];
            }
            // The sum is normalised by fPersMax, shifted and scaled. For example, a normalised
            // value of 0 gives c = 128 and pixel 0xFF808080.
            const uint32_t c = uint32_t(toInt32((s * persMax + 1) * 128));
            bitmap.setPixel32(px, py, int(0xFF000000u | c << 16 | c << 8 | c));
            // x advances by repeated addition, so pixel n's coordinate is the running sum rather
            // than x0 + n * bf; y advances the same way.
            xc = xc + bf;
        }
        yc = yc + bf;
    }
}

} // namespace velum::display
