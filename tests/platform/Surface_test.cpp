/*
 * Unit tests pin down how the Surface pixel buffer behaves: colour conversions, size limits,
 * reading and writing single pixels, damage tracking, rectangle operations, copies, generated and
 * searched pixels, byte and word transfers, lifetime, and drawing through cairo. Most tests build
 * small surfaces with Surface::create or the numbered helper, apply one operation, and compare
 * every pixel from getPixel32 with values worked out by hand in a table of cases. Damage is
 * checked by calling takeDirtyRect once to empty the record before the operation and again after
 * it, while version() shows whether anything changed. Colours are compared through hex so that
 * failures print readable values.
 */
#include "module/surface/Surface.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace velum::platform;

namespace {

// Not-a-number input for the rectangle, point, matrix and transform cases that must fill, copy or
// draw nothing.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Formats a pixel as 0x followed by eight upper-case hex digits so failing expectations print
// readable colours; 16 bytes hold the ten characters and the terminator.
std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Every pixel as getPixel32 reports it, row by row.
std::vector<uint32_t> allPixels(const Surface& s)
{
    // The index y * width + x matches the arithmetic the scroll and copy tests use to look up old
    // pixels.
    std::vector<uint32_t> out;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            out.push_back(s.getPixel32(x, y));
    return out;
}

// A surface whose every pixel differs: opaque colour 0xFF00yyxx plus a marker in red.
std::shared_ptr<Surface> numbered(int w, int h, bool transparent)
{
    // Created with alpha 255 and then fully overwritten; green carries y and blue carries x, so
    // values stay distinct only while both sides are at most 256, and full alpha keeps them exact
    // on transparent surfaces too.
    auto s = Surface::create(w, h, transparent, 0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->setPixel32(x, y, 0xFF800000u | uint32_t(y) << 8 | uint32_t(x));
    return s;
}

// Half-open test: x runs from r.x up to but not including r.x + r.width, so an empty rectangle
// contains no pixel.
bool inside(const IRect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

bool sameRect(const IRect& a, const IRect& b)
{
    // Any two empty rectangles count as equal whatever their origin, since an empty result may
    // come back at any position.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty();
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Prints a rectangle as {x,y,width,height} for failure messages.
std::string text(const IRect& r)
{
    return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + ","
        + std::to_string(r.height) + "}";
}

} // namespace

// ---- conversions ----

TEST(SurfaceColour, PremultiplyAndUnpremultiplyRoundToNearest)
{
    // Every alpha and colour pair is checked, 65536 in all. Example: alpha 128 with colour 255
    // expects (2*255*128 + 255) / 510 = 128.
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t expected = (2 * c * a + 255) / 510; // round-half-up of c * a / 255
            ASSERT_EQ(Surface::premultiply(a << 24 | c << 16 | c << 8 | c) & 255, a == 0 ? 0 : expected)
                << "alpha " << a << " colour " << c;
            // Unpremultiplying is only defined for stored values no larger than alpha, and alpha 0
            // has no colour to recover.
            if (a == 0 || c > a)
                continue;
            // Example: alpha 128 with stored 64 gives (2*64*255 + 128) / 256 = 128.
            uint32_t back = (2 * c * 255 + a) / (2 * a); // round-half-up of c * 255 / a
            ASSERT_EQ(Surface::unpremultiply(a << 24 | c) & 255, back) << "alpha " << a << " stored " << c;
        }
    }
}

// Only the green byte varies; every stored value from 0 up to alpha must come back unchanged.
TEST(SurfaceColour, PremultipliedValuesSurviveUnpremultiplyingAndBack)
{
    // What PNG encoding followed by decoding does to a transparent surface's stored pixels.
    for (uint32_t a = 1; a < 256; ++a)
        for (uint32_t c = 0; c <= a; ++c)
            ASSERT_EQ(Surface::premultiply(Surface::unpremultiply(a << 24 | c << 8)), a << 24 | c << 8)
                << "alpha " << a << " stored " << c;
}

// ---- creation ----

TEST(SurfaceCreate, RejectsEmptyAndAbsurdSizes)
{
    struct Case {
        int w, h;
        bool ok;
    };
    // 16384 is the largest side accepted. Zero, negative and larger sides fail, and INT_MAX by
    // INT_MAX, whose area cannot fit an int, must still be refused.
    const Case cases[] = {
        {1, 1, true},
        {16384, 1, true},
        {0, 5, false},
        {5, 0, false},
        {-3, 5, false},
        {16385, 1, false},
        {1, 16385, false},
        {16384, 16385, false},
        {INT_MAX, INT_MAX, false},
        {INT_MIN, 1, false},
    };
    for (const Case& c : cases) {
        auto s = Surface::create(c.w, c.h, true, 0, 0);
        EXPECT_EQ(s != nullptr, c.ok) << c.w << " x " << c.h;
        if (s) {
            EXPECT_EQ(s->width(), c.w);
            EXPECT_EQ(s->height(), c.h);
        }
    }
}

TEST(SurfaceCreate, FillsWithTheGivenColour)
{
    // The fourth argument is the fill colour and the fifth its alpha: the opaque surface ignores
    // alpha 0, while the transparent one with alpha 0 reads back as all zero.
    auto opaque = Surface::create(3, 2, false, 0x123456, 0);
    auto clear = Surface::create(3, 2, true, 0x123456, 0);
    auto solid = Surface::create(3, 2, true, 0x123456, 255);
    for (uint32_t v : allPixels(*opaque))
        EXPECT_EQ(v, 0xFF123456u);
    for (uint32_t v : allPixels(*clear))
        EXPECT_EQ(v, 0u);
    for (uint32_t v : allPixels(*solid))
        EXPECT_EQ(v, 0xFF123456u);
    EXPECT_FALSE(opaque->transparent());
    EXPECT_TRUE(clear->transparent());
}

// ---- per-pixel access ----

TEST(SurfacePixels, RoundTrips)
{
    struct Case {
        bool transparent;
        uint32_t written;
        uint32_t read32;
    };
    // An opaque surface ignores the written alpha and reads it back as 0xFF; on a transparent one
    // alpha 0 loses the colour entirely, so 0x00ABCDEF reads back as 0.
    const Case cases[] = {
        {false, 0xFF123456, 0xFF123456},
        {false, 0x00ABCDEF, 0xFFABCDEF},
        {false, 0x7F000001, 0xFF000001},
        {true, 0xFF123456, 0xFF123456},
        {true, 0xFFFFFFFF, 0xFFFFFFFF},
        {true, 0xFF000000, 0xFF000000},
        {true, 0x00ABCDEF, 0x00000000},
        {true, 0x00000000, 0x00000000},
    };
    for (const Case& c : cases) {
        auto s = Surface::create(4, 4, c.transparent, 0, 0);
        s->setPixel32(2, 3, c.written);
        EXPECT_EQ(hex(s->getPixel32(2, 3)), hex(c.read32))
            << (c.transparent ? "transparent " : "opaque ") << hex(c.written);
        // getPixel gives the same colour without the alpha byte.
        EXPECT_EQ(hex(s->getPixel(2, 3)), hex(c.read32 & 0xFFFFFF));
    }
}

TEST(SurfacePixels, OpaqueSetPixelRoundTripsEveryColourExactly)
{
    // Steps through colours with a stride that changes all three channels; x and y come from the
    // colour's low two bytes so each colour gets a pixel of its own.
    auto s = Surface::create(256, 256, false, 0, 0);
    for (uint32_t v = 0; v < (1u << 24); v += 0x10101 * 7 + 3) {
        s->setPixel(int(v & 255), int((v >> 8) & 255), v);
        ASSERT_EQ(s->getPixel(int(v & 255), int((v >> 8) & 255)), v);
    }
}

TEST(SurfacePixels, PartialAlphaKeepsAlphaExactAndColourWithinQuantisation)
{
    auto s = Surface::create(1, 1, true, 0, 0);
    for (uint32_t a = 1; a < 255; a += 3) {
        // Storing c * a / 255 in 8 bits, then scaling back up by 255 / a, misses by at most half a step of 255 / a.
        int tolerance = int(std::ceil(255.0 / (2 * a) + 0.5));
        for (uint32_t c = 0; c < 256; c += 5) {
            // Red, green and blue take different values so that a swap of channels would show.
            s->setPixel32(0, 0, a << 24 | c << 16 | (255 - c) << 8 | c / 2);
            uint32_t v = s->getPixel32(0, 0);
            ASSERT_EQ(v >> 24, a);
            ASSERT_LE(std::abs(int((v >> 16) & 255) - int(c)), tolerance) << "alpha " << a;
            ASSERT_LE(std::abs(int((v >> 8) & 255) - int(255 - c)), tolerance) << "alpha " << a;
            ASSERT_LE(std::abs(int(v & 255) - int(c / 2)), tolerance) << "alpha " << a;
        }
    }
}

TEST(SurfacePixels, SetPixelKeepsAlphaOnTransparentSurfaces)
{
    auto s = Surface::create(3, 1, true, 0, 0);
    s->setPixel32(0, 0, 0xFF000000);
    s->setPixel32(1, 0, 0x80000000);
    // setPixel on a transparent surface replaces only the colour, so pixel 0 keeps alpha 0xFF and
    // pixel 1 keeps 0x80.
    s->setPixel(0, 0, 0x00FF00);
    s->setPixel(1, 0, 0xFFFFFF);
    s->setPixel(2, 0, 0x123456); // alpha 0: no colour can be kept
    EXPECT_EQ(hex(s->getPixel32(0, 0)), hex(0xFF00FF00));
    EXPECT_EQ(hex(s->getPixel32(1, 0)), hex(0x80FFFFFF));
    EXPECT_EQ(hex(s->getPixel32(2, 0)), hex(0));
}

TEST(SurfacePixels, CoordinatesOutsideAreIgnored)
{
    // Points just past each edge, plus extreme values, must all be refused for both reads and
    // writes.
    const int points[][2] = {{-1, 0}, {0, -1}, {5, 0}, {0, 4}, {5, 4}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, INT_MAX}};
    for (bool transparent : {false, true}) {
        auto s = numbered(5, 4, transparent);
        std::vector<uint32_t> before = allPixels(*s);
        (void)s->takeDirtyRect();
        // Ignored writes must neither raise the version nor add damage.
        uint64_t version = s->version();
        for (const auto& p : points) {
            s->setPixel(p[0], p[1], 0xFFFFFF);
            s->setPixel32(p[0], p[1], 0xFFFFFFFF);
            EXPECT_EQ(s->getPixel(p[0], p[1]), 0u) << p[0] << ", " << p[1];
            EXPECT_EQ(s->getPixel32(p[0], p[1]), 0u) << p[0] << ", " << p[1];
        }
        EXPECT_EQ(allPixels(*s), before);
        EXPECT_EQ(s->version(), version);
        EXPECT_TRUE(s->takeDirtyRect().isEmpty());
    }
}

// ---- damage record ----

TEST(SurfaceDamage, CollectsTheUnionOfChangesUntilTaken)
{
    auto s = Surface::create(10, 10, false, 0, 0);
    (void)s->takeDirtyRect();
    // The record left by creation was emptied above, so only the following writes count.
    uint64_t v0 = s->version();
    s->setPixel(2, 3, 1);
    s->setPixel(5, 1, 1);
    EXPECT_GT(s->version(), v0);
    // The union of (2,3) and (5,1) spans x 2 to 5 and y 1 to 3, giving {2,1,4,3}; taking the
    // record empties it.
    EXPECT_TRUE(sameRect(s->takeDirtyRect(), {2, 1, 4, 3}));
    EXPECT_TRUE(s->takeDirtyRect().isEmpty());

    uint64_t v1 = s->version();
    // Clipped to x 0..1 and y 8..9, then joined with (9,9) below, this gives {0,8,10,2}.
    s->fillRect({-5, 8, 7, 100}, 0xFF, 255);
    s->setPixel32(9, 9, 0);
    EXPECT_GT(s->version(), v1);
    EXPECT_TRUE(sameRect(s->takeDirtyRect(), {0, 8, 10, 2}));

    uint64_t v2 = s->version();
    s->fillRect({20, 20, 5, 5}, 0xFF, 255); // entirely outside: no change
    EXPECT_EQ(s->version(), v2);
    EXPECT_TRUE(s->takeDirtyRect().isEmpty());
}

// ---- rectangle operations ----

TEST(SurfaceFillRect, ClipsToTheSurface)
{
    struct Case {
        Rect rect;
        IRect filled;
    };
    // The expected fills drop fractions: x 1.7 with width 2.9 covers columns 1 and 2, and y 2.2
    // with height 1.5 covers row 2 only. A rectangle spanning 1e300 either way clips to the whole
    // surface, while NaN, zero, negative or infinite parts fill nothing.
    const Case cases[] = {
        {{1, 1, 3, 2}, {1, 1, 3, 2}},
        {{-2, -3, 4, 5}, {0, 0, 2, 2}},
        {{6, 4, 10, 10}, {6, 4, 2, 2}},
        {{1.7, 2.2, 2.9, 1.5}, {1, 2, 2, 1}},
        {{-1e300, -1e300, 1e301, 1e301}, {0, 0, 8, 6}},
        {{8, 0, 5, 5}, {}},
        {{0, 0, 0, 5}, {}},
        {{0, 0, -3, 5}, {}},
        {{NaN, 0, 3, 3}, {}},
        {{0, 0, NaN, 3}, {}},
        {{0, 0, 3, std::numeric_limits<double>::infinity()}, {}},
    };
    for (const Case& c : cases) {
        auto s = Surface::create(8, 6, false, 0x000000, 255);
        (void)s->takeDirtyRect();
        s->fillRect(c.rect, 0xFF00FF, 255);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(s->getPixel(x, y), inside(c.filled, x, y) ? 0xFF00FFu : 0u)
                    << "rect " << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height << " at "
                    << x << "," << y;
        // The damage record must equal exactly the clipped area that was filled.
        EXPECT_TRUE(sameRect(s->takeDirtyRect(), c.filled)) << text(c.filled);
    }
}

TEST(SurfaceFillRect, ReplacesWithAlphaOnTransparentSurfacesAndIgnoresItOnOpaqueOnes)
{
    // Both surfaces start opaque white.
    auto t = Surface::create(2, 1, true, 0xFFFFFF, 255);
    auto o = Surface::create(2, 1, false, 0xFFFFFF, 255);
    t->fillRect({0, 0, 1, 1}, 0xFF0000FF, 0); // top bits of the colour are not alpha
    // An alpha above 255 saturates to fully opaque.
    t->fillRect({1, 0, 1, 1}, 0x0000FF, 300);
    // The opaque surface ignores alpha 0 and fills solid blue.
    o->fillRect({0, 0, 2, 1}, 0x0000FF, 0);
    EXPECT_EQ(hex(t->getPixel32(0, 0)), hex(0));
    EXPECT_EQ(hex(t->getPixel32(1, 0)), hex(0xFF0000FF));
    EXPECT_EQ(hex(o->getPixel32(1, 0)), hex(0xFF0000FF));
    // clear takes one 32-bit colour whose top byte is the alpha.
    t->clear(0x80FF0000);
    EXPECT_EQ(hex(t->getPixel32(1, 0)), hex(0x80FF0000));
}

TEST(SurfaceScroll, MovesPixelsAndKeepsTheUncoveredArea)
{
    // The INT_MIN and INT_MAX shift moves everything off the surface; the long arithmetic below
    // handles it without overflow.
    const int shifts[][2]
        = {{1, 0}, {-1, 0}, {0, 1}, {0, -2}, {2, 1}, {-3, -1}, {4, 0}, {0, 3}, {-100, 0}, {INT_MIN, INT_MAX}};
    const int w = 4, h = 3;
    for (const auto& d : shifts) {
        auto s = numbered(w, h, false);
        std::vector<uint32_t> old = allPixels(*s);
        s->scroll(d[0], d[1]);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The source of each destination pixel; a pixel whose source lies outside keeps
                // its old value. Example: shift (1,0) gives x = 1 the old pixel at x = 0 and
                // leaves x = 0 unchanged.
                long sx = long(x) - d[0], sy = long(y) - d[1];
                bool moved = sx >= 0 && sx < w && sy >= 0 && sy < h;
                uint32_t expected = moved ? old[size_t(sy * w + sx)] : old[size_t(y * w + x)];
                ASSERT_EQ(hex(s->getPixel32(x, y)), hex(expected))
                    << "shift " << d[0] << "," << d[1] << " at " << x << "," << y;
            }
        }
    }
}

TEST(SurfaceColorTransform, TransformsStraightColourInsideTheRectOnly)
{
    // Red halved, green plus 100, blue and alpha doubled; results saturate at 255.
    ColorTransform t;
    t.redMultiplier = 0.5;
    t.greenOffset = 100;
    t.blueMultiplier = 2;
    t.alphaMultiplier = 2;
    struct Case {
        bool transparent;
        uint32_t before, after;
    };
    // Example: 0xFF804020 gives red 0x80 * 0.5 = 0x40, green 0x40 + 100 = 0xA4 and blue 0x20 * 2 =
    // 0x40. The transparent case transforms the straight colour, and its alpha 0x80 doubles to
    // 0xFF.
    const Case cases[] = {
        {false, 0xFF804020, 0xFF40A440},
        {false, 0xFFFFC0FF, 0xFF7FFFFF}, // green and blue saturate
        {true, 0x80804020, 0xFF40A440},
    };
    for (const Case& c : cases) {
        auto s = Surface::create(3, 3, c.transparent, 0, 0);
        s->clear(c.before);
        // Only (1,1) lies inside the rectangle; the checks at (0,0) and (2,1) confirm that
        // neighbours are untouched.
        s->colorTransform({1, 1, 1, 1}, t);
        EXPECT_EQ(hex(s->getPixel32(1, 1)), hex(c.after)) << hex(c.before);
        EXPECT_EQ(hex(s->getPixel32(0, 0)), hex(c.before | (c.transparent ? 0 : 0xFF000000)));
        EXPECT_EQ(hex(s->getPixel32(2, 1)), hex(c.before | (c.transparent ? 0 : 0xFF000000)));
    }
}

TEST(SurfaceColorTransform, NotANumberGivesZeroInsteadOfGarbage)
{
    ColorTransform t;
    // A NaN multiplier or offset gives 0 for that channel: red 0xFF and blue 0xFF become 0, while
    // green 0x80 stays.
    t.redMultiplier = NaN;
    t.blueOffset = NaN;
    auto s = Surface::create(1, 1, false, 0xFF80FF, 255);
    s->colorTransform({0, 0, 1, 1}, t);
    EXPECT_EQ(hex(s->getPixel(0, 0)), hex(0x008000));
}

// ---- copies ----

TEST(SurfaceCopyPixels, ReplacesOrCompositesByMergeAlpha)
{
    // A half-transparent red over opaque blue (and over a half-transparent blue).
    struct Case {
        bool srcTransparent, destTransparent, mergeAlpha;
        uint32_t dest, expected;
    };
    // Without merging, the source replaces the destination, and its alpha is lost on an opaque
    // destination. Merged, half red over blue gives red 0x80 and blue 0x7F. Over half-transparent
    // blue, the alpha becomes about 0.5 + 0.5 * 0.5, which is 0xC0, with straight red 0xAA and
    // blue 0x55.
    const Case cases[] = {
        {true, true, false, 0xFF0000FF, 0x80FF0000},
        {true, false, false, 0xFF0000FF, 0xFFFF0000},
        {true, true, true, 0xFF0000FF, 0xFF80007F},
        {true, false, true, 0xFF0000FF, 0xFF80007F},
        {true, true, true, 0x800000FF, 0xC0AA0055},
        {false, true, true, 0x800000FF, 0xFFFF0000},
        {false, false, false, 0xFF0000FF, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        auto src = Surface::create(2, 2, c.srcTransparent, 0, 0);
        src->clear(c.srcTransparent ? 0x80FF0000 : 0xFFFF0000);
        auto dest = Surface::create(3, 3, c.destTransparent, 0, 0);
        dest->clear(c.dest);
        // Copies the whole 2x2 source to (1,1), so (2,2) lies inside the copy and (0,0) outside
        // it.
        dest->copyPixels(*src, {0, 0, 2, 2}, {1, 1}, c.mergeAlpha);
        std::string what = std::string(c.srcTransparent ? "transparent" : "opaque") + " onto "
            + (c.destTransparent ? "transparent " : "opaque ") + hex(c.dest) + (c.mergeAlpha ? " merged" : "");
        uint32_t got = dest->getPixel32(2, 2);
        for (int shift = 0; shift < 32; shift += 8) // one step of rounding either way
            EXPECT_LE(std::abs(int((got >> shift) & 255) - int((c.expected >> shift) & 255)), 1)
                << what << ": " << hex(got);
        EXPECT_EQ(hex(dest->getPixel32(0, 0)), hex(c.destTransparent ? c.dest : c.dest | 0xFF000000)) << what;
    }
}

TEST(SurfaceCopyPixels, ClipsSourceAndDestination)
{
    struct Case {
        Rect srcRect;
        Point dest;
        int offsetX, offsetY; // destination pixel minus source pixel
        IRect written; // in the destination
    };
    // A source rectangle that starts off the surface is clipped and shifts the destination by the
    // same amount, so {-2,-1,4,3} reads from (0,0) and writes at (2,1). A destination partly off
    // the surface clips the source too, and NaN anywhere copies nothing.
    const Case cases[] = {
        {{0, 0, 4, 3}, {0, 0}, 0, 0, {0, 0, 4, 3}},
        {{1, 1, 2, 2}, {3, 0}, 2, -1, {3, 0, 1, 2}},
        {{-2, -1, 4, 3}, {0, 0}, 2, 1, {2, 1, 2, 2}},
        {{0, 0, 4, 3}, {-3, -2}, -3, -2, {0, 0, 1, 1}},
        {{2, 0, 10, 10}, {0, 2}, -2, 2, {0, 2, 2, 1}},
        {{0, 0, 4, 3}, {4, 0}, 0, 0, {}},
        {{0, 0, 4, 3}, {NaN, 0}, 0, 0, {}},
        {{NaN, 0, 4, 3}, {0, 0}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        auto src = numbered(4, 3, false);
        auto dest = Surface::create(4, 3, false, 0, 0);
        // mergeAlpha is false, a plain replacement, so copied pixels equal the source exactly.
        dest->copyPixels(*src, c.srcRect, c.dest, false);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(hex(dest->getPixel32(x, y)),
                    hex(inside(c.written, x, y) ? src->getPixel32(x - c.offsetX, y - c.offsetY) : 0xFF000000))
                    << text(c.written) << " at " << x << "," << y;
    }
}

TEST(SurfaceCopyPixels, OverlappingCopyWithinOneSurfaceReadsTheOldPixels)
{
    // Shifts in every direction show whether a copy walks through overlapping rows or columns in
    // the right order.
    const int offsets[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-2, -1}};
    for (bool transparent : {false, true}) {
        for (bool merge : {false, true}) {
            for (const auto& o : offsets) {
                auto s = numbered(5, 4, transparent);
                std::vector<uint32_t> old = allPixels(*s);
                // Copies the 3x2 block at (1,1) onto itself, displaced by the offset.
                s->copyPixels(*s, {1, 1, 3, 2}, {double(1 + o[0]), double(1 + o[1])}, merge);
                for (int y = 0; y < 4; ++y) {
                    for (int x = 0; x < 5; ++x) {
                        int sx = x - o[0], sy = y - o[1];
                        bool copied = sx >= 1 && sx < 4 && sy >= 1 && sy < 3;
                        uint32_t expected = copied ? old[size_t(sy * 5 + sx)] : old[size_t(y * 5 + x)];
                        ASSERT_EQ(hex(s->getPixel32(x, y)), hex(expected))
                            << o[0] << "," << o[1] << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(SurfaceCopyChannel, CopiesOneChannelIntoAnother)
{
    // The destination starts 0xFF00FF00, whose channels survive any alpha exactly; the source is
    // 0xFFAABBCC when opaque and 0x80AABBCC when transparent.
    struct Case {
        bool srcTransparent, destTransparent;
        int from, to;
        uint32_t expected;
    };
    // Examples: alpha 0xFF copied into red gives 0xFFFFFF00, and the transparent source's alpha
    // 0x80 copied into green gives 0xFF008000. Writing alpha on an opaque surface, or a value that
    // names no single channel such as 3 or 16, leaves the pixel unchanged.
    const Case cases[] = {
        {false, false, Surface::RED, Surface::BLUE, 0xFF00FFAA},
        {false, false, Surface::BLUE, Surface::GREEN, 0xFF00CC00},
        {false, true, Surface::GREEN, Surface::ALPHA_CHANNEL, 0xBB00FF00},
        {false, true, Surface::ALPHA_CHANNEL, Surface::RED, 0xFFFFFF00},
        {true, false, Surface::ALPHA_CHANNEL, Surface::GREEN, 0xFF008000},
        {false, false, Surface::RED, Surface::ALPHA_CHANNEL, 0xFF00FF00}, // no alpha to write
        {false, false, 3, Surface::RED, 0xFF00FF00}, // not one channel
        {false, false, Surface::RED, 16, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        auto src = Surface::create(2, 2, c.srcTransparent, 0xAABBCC, c.srcTransparent ? 0x80 : 0xFF);
        auto dest = Surface::create(2, 2, c.destTransparent, 0x00FF00, 255);
        // Reads source column 0 into destination column 1; the destination's column 0 keeps its
        // fill.
        dest->copyChannel(*src, {0, 0, 1, 2}, {1, 0}, c.from, c.to);
        EXPECT_EQ(hex(dest->getPixel32(1, 1)), hex(c.expected)) << c.from << " -> " << c.to;
        EXPECT_EQ(hex(dest->getPixel32(0, 1)), hex(0xFF00FF00)) << c.from << " -> " << c.to;
    }
}

TEST(SurfaceCopyChannel, WithinOneSurfaceReadsTheOldPixels)
{
    auto s = numbered(4, 1, false);
    std::vector<uint32_t> old = allPixels(*s);
    // Blue moves one pixel right within the same row; each destination must get the blue its left
    // neighbour had before the copy.
    s->copyChannel(*s, {0, 0, 3, 1}, {1, 0}, Surface::BLUE, Surface::BLUE);
    for (int x = 1; x < 4; ++x)
        EXPECT_EQ(s->getPixel32(x, 0) & 255, old[size_t(x - 1)] & 255) << x;
}

// ---- generated and searched pixels ----

TEST(SurfaceNoise, IsDeterministicAndRespectsRangeAndChannels)
{
    auto a = Surface::create(16, 16, true, 0, 0), b = Surface::create(16, 16, true, 0, 0),
         c = Surface::create(16, 16, true, 0, 0);
    // The same seed must repeat exactly and a different seed must differ; values fall in 10..20,
    // only red and blue change, and alpha stays 0xFF.
    a->noise(42, 10, 20, Surface::RED | Surface::BLUE, false);
    b->noise(42, 10, 20, Surface::RED | Surface::BLUE, false);
    c->noise(43, 10, 20, Surface::RED | Surface::BLUE, false);
    EXPECT_EQ(allPixels(*a), allPixels(*b));
    EXPECT_NE(allPixels(*a), allPixels(*c));
    bool sawLow = false, sawHigh = false;
    for (uint32_t v : allPixels(*a)) {
        uint32_t r = (v >> 16) & 255, g = (v >> 8) & 255, bl = v & 255;
        ASSERT_EQ(v >> 24, 255u);
        ASSERT_EQ(g, 0u);
        ASSERT_TRUE(r >= 10 && r <= 20 && bl >= 10 && bl <= 20) << hex(v);
        sawLow |= r == 10;
        sawHigh |= r == 20;
    }
    // Both ends of the range must occur, so the upper bound is inclusive.
    EXPECT_TRUE(sawLow && sawHigh);

    // Grey noise: red, green and blue share one value, and alpha stays opaque when it is not
    // selected.
    a->noise(7, 0, 255, 0, true);
    for (uint32_t v : allPixels(*a))
        ASSERT_TRUE(((v >> 16) & 255) == (v & 255) && ((v >> 8) & 255) == (v & 255) && v >> 24 == 255) << hex(v);
    // Selecting alpha must produce some partly transparent pixels.
    a->noise(7, 0, 255, Surface::ALPHA_CHANNEL, false);
    bool partial = false;
    for (uint32_t v : allPixels(*a))
        partial |= v >> 24 != 0 && v >> 24 != 255;
    EXPECT_TRUE(partial);
}

TEST(SurfaceColorBounds, FindsTheBoxOfMatchingOrDifferingPixels)
{
    // A white opaque background with four marked pixels, one fully clear and one at alpha 0x80.
    auto s = Surface::create(10, 8, true, 0xFFFFFF, 255);
    s->setPixel32(3, 2, 0xFFFF0000);
    s->setPixel32(6, 5, 0xFFFF0080);
    s->setPixel32(1, 7, 0x00000000);
    s->setPixel32(8, 1, 0x8000FF00);
    struct Case {
        uint32_t mask, colour;
        bool find;
        Rect expected;
    };
    // A pixel matches when its value masked equals the colour. Red 0xFF with green 0 covers (3,2)
    // and (6,5), a 4x4 box, and adding blue leaves only (3,2). With find false, the box covers all
    // four pixels that are not white. No match gives an all-zero rectangle.
    const Case cases[] = {
        {0x00FFFF00, 0x00FF0000, true, {3, 2, 4, 4}},
        {0x00FFFFFF, 0x00FF0000, true, {3, 2, 1, 1}},
        {0xFF000000, 0x00000000, true, {1, 7, 1, 1}},
        {0xFFFFFFFF, 0x8000FF00, true, {8, 1, 1, 1}}, // compares straight colour
        {0xFFFFFFFF, 0xFFFFFFFF, false, {1, 1, 8, 7}},
        {0xFFFFFFFF, 0x12345678, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rect r = s->getColorBoundsRect(c.mask, c.colour, c.find);
        EXPECT_TRUE(
            r.x == c.expected.x && r.y == c.expected.y && r.width == c.expected.width && r.height == c.expected.height)
            << hex(c.mask) << " " << hex(c.colour) << ": " << r.x << "," << r.y << "," << r.width << "," << r.height;
    }
}

// ---- transfers ----

TEST(SurfaceTransfer, GetPixelsIsBigEndianArgbOfTheClippedRect)
{
    auto s = Surface::create(3, 2, true, 0, 0);
    s->setPixel32(1, 0, 0xFF112233);
    s->setPixel32(2, 0, 0x80FF0000);
    s->setPixel32(1, 1, 0xFFA1B2C3);
    // Clipped to columns 1..2 and rows 0..1: four pixels, row by row, as alpha, red, green and
    // blue bytes, 16 in all; the half-transparent red comes back exactly.
    std::vector<uint8_t> bytes = s->getPixels({1, -1, 5, 3});
    const std::vector<uint8_t> expected
        = {0xFF, 0x11, 0x22, 0x33, 0x80, 0xFF, 0x00, 0x00, 0xFF, 0xA1, 0xB2, 0xC3, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);
    // An empty rectangle, or one wholly outside, gives no bytes.
    EXPECT_TRUE(s->getPixels({0, 0, 0, 2}).empty());
    EXPECT_TRUE(s->getPixels({3, 0, 2, 2}).empty());
}

TEST(SurfaceTransfer, SetPixelsReadsBigEndianArgbAndStopsWhenDataEnds)
{
    auto s = Surface::create(3, 2, false, 0, 0);
    // The opaque surface ignores the second pixel's alpha byte of 0 and reads it back as
    // 0xFF445566.
    const uint8_t bytes[] = {0xFF, 0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0xFF, 0x77, 0x88, 0x99, 0xFF, 0xAA};
    s->setPixels({0, 0, 2, 2}, bytes, sizeof bytes); // three whole pixels and a stray half
    EXPECT_EQ(hex(s->getPixel32(0, 0)), hex(0xFF112233));
    EXPECT_EQ(hex(s->getPixel32(1, 0)), hex(0xFF445566));
    EXPECT_EQ(hex(s->getPixel32(0, 1)), hex(0xFF778899));
    // The fourth pixel had only two bytes, so it keeps its fill.
    EXPECT_EQ(hex(s->getPixel32(1, 1)), hex(0xFF000000));
    EXPECT_EQ(hex(s->getPixel32(2, 0)), hex(0xFF000000));
    // Damage covers the whole requested rectangle even though one pixel in it was not written.
    EXPECT_TRUE(sameRect(s->takeDirtyRect(), {0, 0, 2, 2}));

    // Null data writes nothing, whatever length is given.
    s->setPixels({0, 0, 3, 2}, nullptr, 100);
    EXPECT_EQ(hex(s->getPixel32(0, 0)), hex(0xFF112233));
}

TEST(SurfaceTransfer, PixelsAndVectorsRoundTripThroughAnotherSurface)
{
    auto a = numbered(6, 5, true);
    a->setPixel32(2, 2, 0x80402010);
    auto b = Surface::create(6, 5, true, 0, 0);
    Rect r{1, 1, 4, 3};
    std::vector<uint8_t> bytes = a->getPixels(r);
    // 4 by 3 pixels at 4 bytes each, 48 bytes.
    ASSERT_EQ(bytes.size(), size_t(4 * 3 * 4));
    b->setPixels(r, bytes.data(), bytes.size());
    std::vector<uint32_t> words;
    // One word per pixel, row by row.
    a->getVector(r, words);
    ASSERT_EQ(words.size(), size_t(4 * 3));
    auto c = Surface::create(6, 5, true, 0, 0);
    c->setVector(r, words.data(), words.size());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            uint32_t expected = x >= 1 && x < 5 && y >= 1 && y < 4 ? a->getPixel32(x, y) : 0;
            ASSERT_EQ(hex(b->getPixel32(x, y)), hex(expected)) << x << "," << y;
            ASSERT_EQ(hex(c->getPixel32(x, y)), hex(expected)) << x << "," << y;
        }
    // (2,2) is row 1, column 1 of the rectangle, index 5, and the word holds the straight colour
    // that was written.
    EXPECT_EQ(words[size_t(1 * 4 + 1)], 0x80402010u);

    c->setVector(r, words.data(), 2); // stops after two
    std::vector<uint32_t> out{1, 2, 3};
    // An empty rectangle leaves the output vector empty even though it held values before.
    c->getVector({0, 0, 0, 0}, out);
    EXPECT_TRUE(out.empty());
}

// ---- clone and dispose ----

TEST(SurfaceLifetime, CloneIsAnIndependentCopy)
{
    auto a = numbered(5, 4, true);
    a->setPixel32(0, 0, 0x40102030);
    // The copy keeps the pixels and transparency but owns separate storage, so a later write to b
    // leaves a alone.
    auto b = a->clone();
    ASSERT_TRUE(b);
    EXPECT_EQ(allPixels(*a), allPixels(*b));
    EXPECT_TRUE(b->transparent());
    b->setPixel32(1, 1, 0);
    EXPECT_NE(a->getPixel32(1, 1), 0u);
}

TEST(SurfaceLifetime, EveryOperationOnADisposedSurfaceIsANoOp)
{
    auto s = numbered(4, 4, true);
    auto other = numbered(4, 4, true);
    // After dispose the size reads 0 and the cairo handles and raw pixels are null; every change
    // attempted below must leave version and damage as they were.
    s->dispose();
    EXPECT_TRUE(s->disposed());
    EXPECT_EQ(s->width(), 0);
    EXPECT_EQ(s->height(), 0);
    EXPECT_EQ(s->cairoSurface(), nullptr);
    EXPECT_EQ(s->rawPixels(), nullptr);
    EXPECT_EQ(s->clone(), nullptr);
    (void)s->takeDirtyRect();
    uint64_t version = s->version();

    s->setPixel(0, 0, 1);
    s->setPixel32(0, 0, 1);
    EXPECT_EQ(s->getPixel(0, 0), 0u);
    EXPECT_EQ(s->getPixel32(0, 0), 0u);
    s->fillRect({0, 0, 4, 4}, 0, 255);
    s->clear(0);
    s->scroll(1, 1);
    s->colorTransform({0, 0, 4, 4}, ColorTransform{});
    s->copyPixels(*other, {0, 0, 4, 4}, {0, 0}, true);
    s->copyChannel(*other, {0, 0, 4, 4}, {0, 0}, 1, 2);
    s->noise(1, 0, 255, 7, false);
    const uint8_t bytes[16] = {};
    s->setPixels({0, 0, 2, 2}, bytes, sizeof bytes);
    const uint32_t words[4] = {};
    s->setVector({0, 0, 2, 2}, words, 4);
    s->draw(*other, Matrix{}, nullptr, BlendMode::NORMAL, nullptr, false);
    EXPECT_TRUE(s->getPixels({0, 0, 4, 4}).empty());
    std::vector<uint32_t> out{1};
    s->getVector({0, 0, 4, 4}, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(s->getColorBoundsRect(0, 0, true).isEmpty());
    EXPECT_EQ(s->version(), version);
    EXPECT_TRUE(s->takeDirtyRect().isEmpty());

    // A disposed source gives nothing to the live surface.
    std::vector<uint32_t> before = allPixels(*other);
    // Copying or drawing from a disposed source leaves the live surface unchanged.
    other->copyPixels(*s, {0, 0, 4, 4}, {0, 0}, false);
    other->copyChannel(*s, {0, 0, 4, 4}, {0, 0}, 1, 1);
    other->draw(*s, Matrix{}, nullptr, BlendMode::NORMAL, nullptr, false);
    EXPECT_EQ(allPixels(*other), before);
    // Disposing a second time is allowed.
    s->dispose();
}

// ---- drawing with cairo ----

TEST(SurfaceDraw, IdentityAndTranslationCopyPixelForPixel)
{
    struct Case {
        Matrix m;
        int dx, dy;
    };
    // The last two matrix entries carry the translation that the expectations use as dx and dy.
    // Each case runs with and without smoothing, since an integer translation must copy exactly
    // either way.
    const Case cases[] = {{{}, 0, 0}, {{1, 0, 0, 1, 3, 2}, 3, 2}, {{1, 0, 0, 1, -2, 1}, -2, 1}};
    for (const Case& c : cases) {
        for (bool smoothing : {false, true}) {
            auto src = numbered(6, 5, false);
            auto dest = Surface::create(8, 7, false, 0x00FF00, 255);
            (void)dest->takeDirtyRect();
            dest->draw(*src, c.m, nullptr, BlendMode::NORMAL, nullptr, smoothing);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 8; ++x) {
                    int sx = x - c.dx, sy = y - c.dy;
                    uint32_t expected = sx >= 0 && sx < 6 && sy >= 0 && sy < 5 ? src->getPixel32(sx, sy) : 0xFF00FF00;
                    ASSERT_EQ(hex(dest->getPixel32(x, y)), hex(expected))
                        << c.dx << "," << c.dy << " at " << x << "," << y;
                }
            // Damage may be larger than the drawn area, but it must contain the first and last
            // corners of that area once clipped.
            IRect dirty = dest->takeDirtyRect();
            IRect drawn = IRect{c.dx, c.dy, 6, 5}.intersected({0, 0, 8, 7});
            EXPECT_TRUE(
                inside(dirty, drawn.x, drawn.y) && inside(dirty, drawn.x + drawn.width - 1, drawn.y + drawn.height - 1))
                << text(dirty);
        }
    }
}

TEST(SurfaceDraw, ScalesWithNearestNeighbourAndHonoursTheClip)
{
    auto src = numbered(3, 3, false);
    auto dest = Surface::create(6, 6, false, 0, 255);
    Rect clip{1, 0, 4, 5};
    // Scale by 2 without smoothing: destination pixel x takes source pixel x / 2, and the clip
    // limits writing to x 1..4 and y 0..4.
    dest->draw(*src, {2, 0, 0, 2, 0, 0}, nullptr, BlendMode::NORMAL, &clip, false);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            bool in = x >= 1 && x < 5 && y < 5;
            ASSERT_EQ(hex(dest->getPixel32(x, y)), hex(in ? src->getPixel32(x / 2, y / 2) : 0xFF000000))
                << x << "," << y;
        }
}

TEST(SurfaceDraw, BlendModesColourTransformAndSelfDrawing)
{
    struct Case {
        BlendMode mode;
        bool destTransparent;
        uint32_t src, dest, expected;
    };
    // Examples: MULTIPLY gives 0x80 * 0x40 / 255, about 0x20; ADD saturates 0xC0 + 0x40 at 0xFF;
    // INVERT ignores the source colour and gives 0xFF - 0x10 = 0xEF. SUBTRACT onto a transparent
    // destination works on premultiplied values: red 0x80 at alpha 0x80 is stored as 0x40, and
    // taking away 0x40 leaves 0 while the alpha stays at 0x80. ERASE and ALPHA change only
    // transparent destinations.
    const Case cases[] = {
        {BlendMode::NORMAL, false, 0x80FF0000, 0xFF0000FF, 0xFF80007F},
        {BlendMode::MULTIPLY, false, 0xFF808080, 0xFF40FF20, 0xFF208010},
        {BlendMode::SCREEN, false, 0xFF808080, 0xFF000000, 0xFF808080},
        {BlendMode::ADD, false, 0xFF404040, 0xFF30C020, 0xFF70FF60},
        {BlendMode::DIFFERENCE, false, 0xFF102030, 0xFF302010, 0xFF200020},
        {BlendMode::SUBTRACT, false, 0xFF101010, 0xFF302010, 0xFF201000},
        // Floored at 0 where the source is the brighter; a half-transparent source takes half.
        {BlendMode::SUBTRACT, false, 0xFF40FF10, 0xFF302010, 0xFF000000},
        {BlendMode::SUBTRACT, false, 0x80FF4000, 0xFF808080, 0xFF006080},
        {BlendMode::SUBTRACT, true, 0xFF404040, 0x80808080, 0x80000000},
        {BlendMode::INVERT, false, 0xFF123456, 0xFF102030, 0xFFEFDFCF},
        {BlendMode::DARKEN, false, 0xFF808080, 0xFF40C040, 0xFF408040},
        {BlendMode::LIGHTEN, false, 0xFF808080, 0xFF40C040, 0xFF80C080},
        {BlendMode::ERASE, true, 0xFF123456, 0xFF102030, 0x00000000},
        {BlendMode::ERASE, false, 0xFF123456, 0xFF102030, 0xFF102030},
        {BlendMode::ALPHA, true, 0x80123456, 0xFF102030, 0x80102030},
        {BlendMode::ALPHA, false, 0x80123456, 0xFF102030, 0xFF102030},
    };
    for (const Case& c : cases) {
        auto src = Surface::create(2, 2, true, 0, 0);
        src->clear(c.src);
        auto dest = Surface::create(2, 2, c.destTransparent, 0, 0);
        dest->clear(c.dest);
        dest->draw(*src, Matrix{}, nullptr, c.mode, nullptr, false);
        uint32_t got = dest->getPixel32(1, 1);
        // Each channel may miss by one step of rounding.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LE(std::abs(int((got >> shift) & 255) - int((c.expected >> shift) & 255)), 1)
                << "mode " << int(c.mode) << ": " << hex(got) << " expected " << hex(c.expected);
    }

    // Onto itself without a colour transform, overlapping: reads the pixels as they were.
    auto row = numbered(4, 1, false);
    std::vector<uint32_t> old = allPixels(*row);
    // A one-pixel translation onto itself: the result must come from the old row, not from pixels
    // already overwritten.
    row->draw(*row, {1, 0, 0, 1, 1, 0}, nullptr, BlendMode::NORMAL, nullptr, false);
    EXPECT_EQ(allPixels(*row), (std::vector<uint32_t>{old[0], old[0], old[1], old[2]}));

    ColorTransform half;
    half.redMultiplier = 0.5;
    half.blueOffset = 255;
    auto s = Surface::create(2, 1, false, 0x804020, 255);
    s->setPixel(1, 0, 0xFF0000);
    // With a colour transform, pixel 1 gets old pixel 0 transformed: red 0x80 halves to 0x40,
    // green stays 0x40, and blue 0x20 + 255 saturates to 0xFF. Pixel 0 lies outside the drawn area
    // and keeps its colour.
    s->draw(*s, {1, 0, 0, 1, 1, 0}, &half, BlendMode::NORMAL, nullptr, false);
    EXPECT_EQ(hex(s->getPixel32(0, 0)), hex(0xFF804020));
    EXPECT_EQ(hex(s->getPixel32(1, 0)), hex(0xFF4040FF));
}

TEST(SurfaceDraw, BlendModeNamesMapToTheirIndex)
{
    // Matching is case-sensitive, and empty or unknown names fall back to index 0.
    const std::pair<const char*, int> cases[] = {{"normal", 0}, {"layer", 1}, {"multiply", 2}, {"screen", 3},
        {"lighten", 4}, {"darken", 5}, {"difference", 6}, {"add", 7}, {"subtract", 8}, {"invert", 9}, {"alpha", 10},
        {"erase", 11}, {"overlay", 12}, {"hardlight", 13}, {"Multiply", 0}, {"", 0}, {"shader", 0}};
    for (const auto& [name, index] : cases)
        EXPECT_EQ(int(Surface::blendModeFromName(name)), index) << name;
}

TEST(SurfaceDraw, NonFiniteMatrixOrClipDrawsNothing)
{
    auto src = numbered(2, 2, false);
    auto dest = Surface::create(2, 2, false, 0, 255);
    Rect badClip{0, 0, NaN, 2};
    // A NaN matrix entry, an infinite translation and a NaN clip must each draw nothing and leave
    // no damage.
    dest->draw(*src, {NaN, 0, 0, 1, 0, 0}, nullptr, BlendMode::NORMAL, nullptr, false);
    dest->draw(*src, {1, 0, 0, 1, std::numeric_limits<double>::infinity(), 0}, nullptr, BlendMode::NORMAL, nullptr, false);
    dest->draw(*src, {}, nullptr, BlendMode::NORMAL, &badClip, false);
    EXPECT_EQ(hex(dest->getPixel32(0, 0)), hex(0xFF000000));
    EXPECT_TRUE(dest->takeDirtyRect().isEmpty());

    // Bounds that overflow to infinity may draw, but report no change outside the surface.
    dest->draw(*src, {1e308, 0, 0, 1e308, 0, 0}, nullptr, BlendMode::NORMAL, nullptr, true);
    IRect dirty = dest->takeDirtyRect();
    EXPECT_TRUE(dirty.x >= 0 && dirty.y >= 0 && dirty.x + dirty.width <= 2 && dirty.y + dirty.height <= 2)
        << text(dirty);
}

// ---- sharing pixels with cairo ----

TEST(SurfaceCairo, DirectWritesReachCairoAndCairoDrawingReachesReads)
{
    auto s = Surface::create(4, 4, true, 0, 0);
    // A separate ARGB32 image receives the paints from the surface.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);

    // Written directly, then painted by cairo, twice: the second paint must see the new pixel.
    for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u}) {
        s->setPixel32(1, 2, colour);
        cairo_t* cr = cairo_create(target);
        cairo_set_source_surface(cr, s->cairoSourceSurface(), 0, 0);
        // SOURCE replaces the target's pixels, so the value read back is the colour itself rather
        // than a blend.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        // cairo requires a flush before the image data is read directly.
        cairo_surface_flush(target);
        auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
        // The stride is in bytes, so dividing by 4 indexes 32-bit pixels.
        int stride = cairo_image_surface_get_stride(target) / 4;
        // Opaque colours are the same premultiplied or straight, so the value compares directly.
        EXPECT_EQ(hex(pixels[2 * stride + 1]), hex(colour));
    }
    cairo_surface_destroy(target);

    // Drawn into by cairo, then read directly.
    cairo_t* cr = cairo_create(s->cairoSurface());
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_rectangle(cr, 2, 0, 2, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    // markChanged tells the surface that its pixels were altered through cairo; the direct reads
    // after it must see the blue fill and find (1,0) still clear.
    s->markChanged({2, 0, 2, 1});
    EXPECT_EQ(hex(s->getPixel32(3, 0)), hex(0xFF0000FF));
    EXPECT_EQ(hex(s->getPixel32(1, 0)), hex(0));
}
