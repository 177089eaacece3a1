// The framework's filter classes on the real module: the module reads their fields by name for
// generateFilterRect and applyFilter, and draws the filters of display objects.
#include "velum/display/BitmapData.h"
#include "velum/display/Graphics.h"
#include "velum/display/Sprite.h"
#include "velum/filters/BevelFilter.h"
#include "velum/filters/BitmapFilter.h"
#include "velum/filters/BlurFilter.h"
#include "velum/filters/ColorMatrixFilter.h"
#include "velum/filters/ConvolutionFilter.h"
#include "velum/filters/DropShadowFilter.h"
#include "velum/filters/GlowFilter.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "kiln/Values.h"
#include "tests/platform/module/ModuleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kiln::Ref;
using velum::display::BitmapData;
using velum::geom::Point;
using velum::geom::Rectangle;
using namespace velum::filters;

// No setup of its own: the fixture only gives these tests their own group on the real module.
class FilterPrims : public RealModule { };

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Wraps plain numbers in a kiln::Array, the form the filters take their matrix and kernel values
// in.
Ref<kiln::Array> numbers(std::vector<double> v)
{
    auto a = kiln::make<kiln::Array>();
    for (double d : v)
        a->items.emplace_back(d);
    return a;
}

// Wraps filters in a kiln::Array for setFilters.
Ref<kiln::Array> list(std::vector<Ref<BitmapFilter>> filters)
{
    auto a = kiln::make<kiln::Array>();
    for (auto& f : filters)
        a->items.emplace_back(f);
    return a;
}

// A transparent bitmap with an opaque black block at (8, 6, 10, 7).
Ref<BitmapData> block()
{
    // The block covers columns 8 to 17 and rows 6 to 12; every other pixel is 0.
    auto b = kiln::make<BitmapData>(30, 20, true, 0);
    b->fillRect(kiln::make<Rectangle>(8, 6, 10, 7), int(0xFF000000u));
    return b;
}

// The straightforward box blur of one plane, x passes then y passes.
std::vector<int> boxBlur(std::vector<int> v, int w, int h, int r, int passes)
{
    // All passes along x run before any along y, and each pass reads the result of the one before.
    // Pixels outside the plane count as 0 while the divisor stays 2r + 1, and adding r first
    // rounds to the nearest whole number: with r 2, a sum of 514 gives (514 + 2) / 5 = 103, as 514
    // / 5 = 102.8.
    for (int axis = 0; axis < 2; ++axis)
        for (int p = 0; p < passes; ++p) {
            std::vector<int> out(v.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int sum = 0;
                    for (int k = -r; k <= r; ++k) {
                        // Along x a sample moves within the row, along y within the column.
                        int sx = axis == 0 ? x + k : x, sy = axis == 0 ? y : y + k;
                        if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                            sum += v[size_t(sy * w + sx)];
                    }
                    out[size_t(y * w + x)] = (sum + r) / (2 * r + 1);
                }
            v = out;
        }
    return v;
}

// All cases grow the same source (10, 20, 30, 40) and expect the exact rectangle; from the
// numbers, blur 9 adds 4 a side in one pass and 6 in three, while the inner shadow, inner glow,
// colour matrix, convolution, inner bevel and base filter leave it as it is.
TEST_F(FilterPrims, GenerateFilterRectReadsEachFilterClassByItsFields)
{
    // The outer bevel at angle 90 expects growth of 2 a side across but 6 above and below, 4 more
    // than across, matching its distance of 4.
    auto outerBevel = kiln::make<BevelFilter>(4, 90);
    outerBevel->bevelType = "outer";
    struct Case {
        const char* what;
        Ref<BitmapFilter> filter;
        double x, y, w, h;
    };
    // Source (10, 20, 30, 40); blur 4 is one box of 5 (2 a side), blur 6 one of 7 (3 a side).
    const Case cases[] = {
        {"blur", kiln::make<BlurFilter>(4, 9, 1), 8, 16, 34, 48},
        {"blur, 3 passes", kiln::make<BlurFilter>(9, 1, 3), 4, 20, 42, 40},
        {"drop shadow to the right", kiln::make<DropShadowFilter>(4, 0), 10, 18, 36, 44},
        {"inner drop shadow", kiln::make<DropShadowFilter>(4, 0, 0, 1.0, 4, 4, 1, 1, true), 10, 20, 30, 40},
        {"glow by default", kiln::make<GlowFilter>(), 7, 17, 36, 46},
        {"inner glow", kiln::make<GlowFilter>(0xFF0000, 1, 6, 6, 2, 1, true), 10, 20, 30, 40},
        {"colour matrix", kiln::make<ColorMatrixFilter>(), 10, 20, 30, 40},
        {"convolution", kiln::make<ConvolutionFilter>(3, 3, numbers({0, 0, 0, 0, 1, 0, 0, 0, 0})), 10, 20, 30, 40},
        {"inner bevel", kiln::make<BevelFilter>(), 10, 20, 30, 40},
        {"outer bevel lit from above", outerBevel, 8, 14, 34, 52},
        {"a plain base filter", kiln::make<BitmapFilter>("custom"), 10, 20, 30, 40},
    };
    auto surface = kiln::make<BitmapData>(1, 1);
    for (const auto& c : cases) {
        auto r = surface->generateFilterRect(kiln::make<Rectangle>(10, 20, 30, 40), c.filter);
        // Exact comparison: every expected edge is a whole number.
        EXPECT_TRUE(r->x == c.x && r->y == c.y && r->width == c.w && r->height == c.h)
            << c.what << ": " << r->x << "," << r->y << " " << r->width << "x" << r->height;
    }
}

// The expected result is the same box blur done in plain code over the source's alpha, on a plane
// grown by the blur's reach on every side.
TEST_F(FilterPrims, ApplyFilterBlursTheSourceRectangleToTheDestinationPoint)
{
    auto source = block();
    auto dest = kiln::make<BitmapData>(50, 40, true, 0);
    dest->applyFilter(
        source, kiln::make<Rectangle>(0, 0, 30, 20), kiln::make<Point>(5, 7), kiln::make<BlurFilter>(6, 6, 2));
    // The blur of 6 in 2 passes is two boxes of 5 (radius 2): it reaches 4 pixels out.
    const int r = 2, reach = 4, w = 30 + 2 * reach, h = 20 + 2 * reach;
    // The plane is 38 by 28, and its pixel (4, 4) is source pixel (0, 0).
    std::vector<int> alpha(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[size_t(y * w + x)] = int(uint32_t(source->getPixel32(x - reach, y - reach)) >> 24);
    std::vector<int> want = boxBlur(alpha, w, h, r, 2);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The destination point (5, 7) puts source (0, 0) there, so plane (x, y) lies at (x -
            // 4 + 5, y - 4 + 7) in dest.
            int got = int(uint32_t(dest->getPixel32(x - reach + 5, y - reach + 7)) >> 24);
            // Counts every wrong pixel but reports only the first four, keeping a broken blur from
            // flooding the output.
            if (got != want[size_t(y * w + x)] && ++wrong < 5)
                ADD_FAILURE() << "alpha at " << x << "," << y << ": " << got << " instead of "
                              << want[size_t(y * w + x)];
        }
    EXPECT_EQ(wrong, 0);
    // The blurred area starts at (5 - 4, 7 - 4) = (1, 3), so (0, 0) must keep dest's fill of 0.
    EXPECT_EQ(uint32_t(dest->getPixel32(0, 0)), 0u) << "outside the result nothing is written";
}

TEST_F(FilterPrims, ApplyFilterRunsAColourMatrixOnEveryPixel)
{
    // Red is 16 × x, green 31 × y and blue 0x33 in each pixel, so pixels differ in red and green.
    auto source = kiln::make<BitmapData>(16, 8, false, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            source->setPixel(x, y, x * 0x100000 + y * 0x001F00 + 0x33);
    // Red and blue exchanged, green halved and raised by 100.
    auto swap
        = kiln::make<ColorMatrixFilter>(numbers({0, 0, 1, 0, 0, 0, 0.5, 0, 0, 100, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    auto dest = kiln::make<BitmapData>(16, 8, false, 0);
    dest->applyFilter(source, source->rect(), kiln::make<Point>(0, 0), swap);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t s = uint32_t(source->getPixel(x, y));
            // Halves round away from zero through lround: green 31 gives 15.5 + 100 = 115.5,
            // expected as 116; the min keeps the value within one byte.
            uint32_t g = uint32_t(std::lround(((s >> 8) & 255) * 0.5 + 100));
            uint32_t want = ((s & 255) << 16) | (std::min(g, 255u) << 8) | ((s >> 16) & 255);
            ASSERT_EQ(uint32_t(dest->getPixel(x, y)), want) << x << "," << y;
        }
}

// Each filter below has values the module cannot use; applying it must copy the source unchanged
// and its filter rectangle must be the source rectangle.
TEST_F(FilterPrims, BadFilterValuesLeaveThePixelsAsTheyAre)
{
    // A 3 by 3 kernel given only two values, and a 5000 by 5000 kernel given one.
    auto bad = kiln::make<ConvolutionFilter>(3, 3, numbers({1, 2}), 0);
    auto hugeKernel = kiln::make<ConvolutionFilter>(5000, 5000, numbers({1}));
    auto nanMatrix = kiln::make<ColorMatrixFilter>(numbers(std::vector<double>(20, NaN)));
    auto emptyMatrix = kiln::make<ColorMatrixFilter>(kiln::make<kiln::Array>());
    auto nullMatrix = kiln::make<ColorMatrixFilter>();
    nullMatrix->matrix = nullptr;
    const Ref<BitmapFilter> neutral[] = {kiln::make<BlurFilter>(NaN, NaN, 1), kiln::make<BlurFilter>(-4, -4, 3),
        kiln::make<BlurFilter>(8, 8, 0), kiln::make<GlowFilter>(0xFF0000, NaN, NaN, NaN, NaN), bad, hugeKernel,
        nanMatrix, emptyMatrix, nullMatrix, kiln::make<BitmapFilter>("custom")};
    auto source = block();
    for (const auto& f : neutral) {
        // A fresh destination per filter, so each one is checked on its own output.
        auto dest = kiln::make<BitmapData>(30, 20, true, 0);
        dest->applyFilter(source, source->rect(), kiln::make<Point>(0, 0), f);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(dest->getPixel32(x, y), source->getPixel32(x, y)) << f->type << " at " << x << "," << y;
        auto r = dest->generateFilterRect(source->rect(), f);
        EXPECT_TRUE(r->x == 0 && r->y == 0 && r->width == 30 && r->height == 20) << f->type;
    }
    // A huge blur is bounded; a null filter, a disposed source and a NaN point change nothing.
    auto dest = kiln::make<BitmapData>(30, 20, true, 0);
    // Infinite and huge blur sizes with 1000 passes must still give a finite width, below 30 plus
    // 600 on each side.
    auto r = dest->generateFilterRect(source->rect(), kiln::make<BlurFilter>(1e300, INFINITY, 1000));
    EXPECT_TRUE(std::isfinite(r->width) && r->width < 30 + 2 * 600) << r->width;
    // These two calls are not followed by a check on dest; they only have to return.
    dest->applyFilter(source, source->rect(), kiln::make<Point>(0, 0), kiln::make<BlurFilter>(1e300, 1e300, 1000));
    dest->applyFilter(source, source->rect(), kiln::make<Point>(NaN, 0), kiln::make<BlurFilter>());
    auto disposed = block();
    disposed->dispose();
    // Filled with one opaque colour, so any change from the disposed source or the NaN point shows
    // at (1, 1).
    auto untouched = kiln::make<BitmapData>(4, 4, true, int(0xFF345678u));
    untouched->applyFilter(disposed, source->rect(), kiln::make<Point>(0, 0), kiln::make<BlurFilter>());
    untouched->applyFilter(source, source->rect(), kiln::make<Point>(NaN, 0), kiln::make<BlurFilter>());
    EXPECT_EQ(uint32_t(untouched->getPixel32(1, 1)), 0xFF345678u);
}

TEST_F(FilterPrims, AGlowOnASpriteIsDrawnAroundItsShape)
{
    auto holder = kiln::make<velum::display::Sprite>();
    auto sprite = kiln::make<velum::display::Sprite>();
    sprite->graphics()->beginFill(0x00FF00, 1);
    sprite->graphics()->drawRect(0, 0, 10, 10);
    sprite->graphics()->endFill();
    // The sprite's left edge is at x 15, so (13, 20) lies two pixels outside it, where only the
    // glow can colour the white background.
    sprite->setX(15);
    sprite->setY(15);
    holder->addChild(sprite);
    auto glow = kiln::make<GlowFilter>(0xFF0000, 1, 8, 8, 3);
    sprite->setFilters(list({glow}));
    glow->color = 0x0000FF; // after assignment: the sprite keeps what it was given

    auto drawn = kiln::make<BitmapData>(40, 40, false, 0xFFFFFF);
    drawn->draw(*holder);
    uint32_t beside = uint32_t(drawn->getPixel(13, 20));
    // Much red and little blue there means the glow drawn is the red one given to setFilters, not
    // the blue set afterwards.
    EXPECT_GT(int((beside >> 16) & 255), 200) << std::hex << beside;
    EXPECT_LT(int(beside & 255), 100) << std::hex << beside;
    // The glow is not inner, so the square itself stays pure green.
    EXPECT_EQ(uint32_t(drawn->getPixel(20, 20)), 0x00FF00u);
    // (2, 2) is beyond the glow's reach and keeps the background.
    EXPECT_EQ(uint32_t(drawn->getPixel(2, 2)), 0xFFFFFFu);

    // An empty array removes the glow, so the same pixel beside the square stays white.
    sprite->setFilters(kiln::make<kiln::Array>());
    auto plain = kiln::make<BitmapData>(40, 40, false, 0xFFFFFF);
    plain->draw(*holder);
    EXPECT_EQ(uint32_t(plain->getPixel(13, 20)), 0xFFFFFFu);
}

} // namespace
