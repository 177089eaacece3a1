// Bitmap data, bitmaps and Perlin noise against the real velum module: pixels written through
// the framework read back exactly, the surface operations do what they say, codecs round-trip,
// bad handles are refused, and a bitmap on the stage shows its pixels as they change.
#include "velum/display/Bitmap.h"
#include "velum/display/BitmapData.h"
#include "velum/display/Graphics.h"
#include "velum/display/Sprite.h"
#include "velum/display/Tilesheet.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/native/Loader.h"
#include "kiln/Values.h"
#include "tests/platform/module/ModuleFixture.h"
#include "velum/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kiln::Dynamic;
using kiln::Ref;
using velum::display::Bitmap;
using velum::display::BitmapData;
using velum::geom::ColorTransform;
using velum::geom::Matrix;
using velum::geom::Point;
using velum::geom::Rectangle;
using velum::utils::ByteArray;

// Both fixtures run their tests against the real module; `PerlinNoise` only groups the noise test
// under its own name.
class SurfacePrims : public RealModule {};
class PerlinNoise : public RealModule {};

// Small helpers that make the framework's geometry objects used as arguments below.
Ref<Rectangle> rect(double x, double y, double w, double h) { return kiln::make<Rectangle>(x, y, w, h); }
Ref<Point> point(double x, double y) { return kiln::make<Point>(x, y); }

// Every pixel as getPixel32 reads it, row by row.
std::vector<uint32_t> pixels32(BitmapData& b)
{
    // The index of pixel (x, y) in the result is y * width + x.
    std::vector<uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            out.push_back(uint32_t(b.getPixel32(x, y)));
    return out;
}

// An opaque bitmap data whose pixel (x, y) is 0xRRGGBB = x * 0x110000 + y * 0x001100 + 0x07.
Ref<BitmapData> pattern(int w, int h)
{
    // Pixel (2, 1) is 0x220000 + 0x001100 + 0x07 = 0x221107, so every pixel of a pattern up to 15
    // wide and 15 high is distinct.
    auto b = kiln::make<BitmapData>(w, h, false, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->setPixel(x, y, x * 0x110000 + y * 0x001100 + 0x07);
    return b;
}

int channelDistance(uint32_t a, uint32_t b)
{
    // Largest absolute difference of any of the four bytes, alpha included. 0xFF80007F against
    // 0xFF7F0080 gives 1.
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

TEST_F(SurfacePrims, OpaqueSurfaceGivesBackEveryColourWritten)
{
    // A 3 x 2 opaque surface filled black.
    auto b = kiln::make<BitmapData>(3, 2, false, 0);
    ASSERT_TRUE(b->velHandle.isObject());
    EXPECT_EQ(b->width(), 3);
    EXPECT_EQ(b->height(), 2);
    EXPECT_FALSE(b->transparent());
    const int colours[] = {0x000000, 0xFFFFFF, 0x000001, 0x123456, 0xFEDCBA, 0x800080};
    // The last colour, 0x800080, is left at (2, 1) and (1, 0). These are the only non-black
    // entries, at indices 5 and 1 of the row-by-row list checked below.
    for (int c : colours) {
        b->setPixel(2, 1, c);
        EXPECT_EQ(b->getPixel(2, 1), c);
        EXPECT_EQ(uint32_t(b->getPixel32(2, 1)), 0xFF000000u | uint32_t(c));
        // The 0x40 alpha of this write is dropped on an opaque surface.
        b->setPixel32(1, 0, int(0x40000000u) | c);
        EXPECT_EQ(uint32_t(b->getPixel32(1, 0)), 0xFF000000u | uint32_t(c)) << "an opaque surface ignores alpha";
    }
    // Outside the surface reads 0 and writes change nothing.
    for (auto [x, y] : {std::pair {-1, 0}, {3, 0}, {0, 2}, {INT_MIN, INT_MAX}}) {
        b->setPixel(x, y, 0xFFFFFF);
        EXPECT_EQ(b->getPixel32(x, y), 0);
    }
    EXPECT_EQ(pixels32(*b), (std::vector<uint32_t> {0xFF000000u, 0xFF800080u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                                                    0xFF800080u}));
}

TEST_F(SurfacePrims, FlagsAndFormatsChangeTransparencyAndPrecision)
{
    struct Case {
        // The case's name.
        const char* what;
        bool transparent;                   // the surface made
        // The change made to the surface after the pixel is written.
        std::function<void(BitmapData&)> op;
        bool transparentAfter;
        // The 4444 case shows the loss of precision: 0x12, 0x34 and 0x56 keep their top four bits,
        // which are repeated below, giving 0x11, 0x33 and 0x55. In 565, blue 0x56 keeps 01010,
        // read back as 0x50 with its top bits repeated into the low three, making 0x52. Red 0x12
        // becomes 0x10 and green 0x34 stays 0x34.
        uint32_t pixelAfter;                // of a pixel written 0x80123456 (0xFF123456 when opaque)
    };
    const std::vector<Case> cases = {
        {"no TRANSPARENT flag makes a transparent surface opaque, colours kept", true,
         [](BitmapData& b) { b.setFlags(BitmapData::HARDWARE); }, false, 0xFF123456u},
        {"the TRANSPARENT flag makes an opaque surface transparent, pixels opaque", false,
         [](BitmapData& b) { b.setFlags(BitmapData::TRANSPARENT | BitmapData::HARDWARE); }, true, 0xFF123456u},
        {"FORMAT_8888 changes nothing", true, [](BitmapData& b) { b.setFormat(BitmapData::FORMAT_8888); }, true, 0x80123456u},
        {"FORMAT_4444 keeps four bits of each channel", false, [](BitmapData& b) { b.setFormat(BitmapData::FORMAT_4444); },
         false, 0xFF113355u},
        {"FORMAT_565 keeps five, six and five bits and no alpha", true,
         [](BitmapData& b) { b.setFormat(BitmapData::FORMAT_565); }, false, 0xFF103452u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = kiln::make<BitmapData>(3, 2, c.transparent, 0);
        // On an opaque surface this pixel is stored as 0xFF123456.
        b->setPixel32(1, 1, int(0x80123456u));
        c.op(*b);
        EXPECT_EQ(b->transparent(), c.transparentAfter);
        EXPECT_EQ(uint32_t(b->getPixel32(1, 1)), c.pixelAfter);
        // Writes after the change follow the surface's kind.
        b->setPixel32(0, 0, int(0x40FFFFFFu));
        // A later write of alpha 0x40 keeps it only if the surface is transparent after the
        // change.
        EXPECT_EQ(uint32_t(b->getPixel32(0, 0)) >> 24, c.transparentAfter ? 0x40u : 0xFFu);
    }
}

TEST_F(SurfacePrims, FillRectSetsTheSelectedPixelsOnly)
{
    auto opaque = kiln::make<BitmapData>(6, 4, false, 0);
    // The rectangle at (2, 1) of size 3 x 2 covers columns 2 to 4 of rows 1 and 2.
    opaque->fillRect(rect(2, 1, 3, 2), int(0xFF336699u));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(uint32_t(opaque->getPixel32(x, y)), inside ? 0xFF336699u : 0xFF000000u) << x << ", " << y;
        }

    // From the floor of the position, the integer part of the size.
    auto fractional = kiln::make<BitmapData>(4, 2, false, 0);
    // The position floors to (0, 0) and the size truncates to 2 x 1, so only the first two pixels
    // of row 0 become white.
    fractional->fillRect(rect(0.5, 0.5, 2.7, 1.2), 0xFFFFFF);
    EXPECT_EQ(pixels32(*fractional), (std::vector<uint32_t> {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u,
                                                             0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u}));

    auto transparent = kiln::make<BitmapData>(2, 1, true, 0);
    EXPECT_TRUE(transparent->transparent());
    EXPECT_EQ(transparent->getPixel32(0, 0), 0);
    transparent->fillRect(rect(0, 0, 1, 1), int(0x80FF0000u));
    // The colour and the alpha are given apart here, and combine to 0xFF00FF00.
    transparent->fillRectEx(rect(1, 0, 1, 1), 0x00FF00, 255);
    EXPECT_EQ(uint32_t(transparent->getPixel32(0, 0)), 0x80FF0000u);
    // getPixel drops the alpha but returns the colour exactly as written, not scaled by its half
    // alpha.
    EXPECT_EQ(transparent->getPixel(0, 0), 0xFF0000);
    EXPECT_EQ(uint32_t(transparent->getPixel32(1, 0)), 0xFF00FF00u);

    // Rectangles far outside or not finite select nothing.
    for (auto r : {rect(-1e300, 0, 1e300, 1e300), rect(NAN, 0, 2, 2), rect(0, 0, INFINITY, 2), rect(10, 10, 5, 5)})
        transparent->fillRect(r, int(0xFF0000FFu));
    EXPECT_EQ(uint32_t(transparent->getPixel32(1, 0)), 0xFF00FF00u);
}

TEST_F(SurfacePrims, CopyPixelsReplacesOrCompositesByMergeAlpha)
{
    // The source is transparent red at alpha 0x80. The destinations are opaque blue.
    auto halfRed = kiln::make<BitmapData>(4, 4, true, int(0x80FF0000u));
    auto replaced = kiln::make<BitmapData>(4, 4, false, 0x0000FF);
    auto merged = kiln::make<BitmapData>(4, 4, false, 0x0000FF);
    // Copies source (0, 0)-(1, 1) to destination (1, 1)-(2, 2).
    replaced->copyPixels(halfRed, rect(0, 0, 2, 2), point(1, 1));
    // With merge alpha set, half red over blue gives about 0x80 red and 0x7F blue. A difference of
    // 1 is allowed for rounding.
    merged->copyPixels(halfRed, rect(0, 0, 2, 2), point(1, 1), nullptr, nullptr, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            // Without merging, the source pixel replaces the destination, and the opaque
            // destination drops its alpha.
            EXPECT_EQ(uint32_t(replaced->getPixel32(x, y)), inside ? 0xFFFF0000u : 0xFF0000FFu);
            if (inside)
                EXPECT_LE(channelDistance(uint32_t(merged->getPixel32(x, y)), 0xFF80007Fu), 1);
            else
                EXPECT_EQ(uint32_t(merged->getPixel32(x, y)), 0xFF0000FFu);
        }
}

TEST_F(SurfacePrims, CopyChannelMovesOneChannelIntoAnother)
{
    auto source = kiln::make<BitmapData>(2, 2, false, 0x123456);
    auto dest = kiln::make<BitmapData>(3, 2, false, 0x000000);
    // Red (1) of the source into blue (4) of the destination, one pixel to the right.
    dest->copyChannel(source, rect(0, 0, 2, 2), point(1, 0), 1, 4);
    EXPECT_EQ(pixels32(*dest), (std::vector<uint32_t> {0xFF000000u, 0xFF000012u, 0xFF000012u, 0xFF000000u, 0xFF000012u,
                                                       0xFF000012u}));
    // The source's blue 0x56 goes into the green of (0, 0). Its blue stays 0, since the first copy
    // left column 0 untouched.
    dest->copyChannel(source, rect(0, 0, 1, 1), point(0, 0), 4, 2);
    EXPECT_EQ(uint32_t(dest->getPixel32(0, 0)), 0xFF005600u);
}

TEST_F(SurfacePrims, ColorTransformMultipliesAndOffsetsInsideTheRectangle)
{
    auto b = kiln::make<BitmapData>(2, 1, false, 0x204060);
    // The multipliers come first, then the offsets. Red 0x20 * 0.5 + 10 = 26 = 0x1A, green is
    // kept, and blue 0x60 - 16 = 0x50.
    b->colorTransform(rect(0, 0, 1, 1), kiln::make<ColorTransform>(0.5, 1, 1, 1, 10, 0, -16, 0));
    EXPECT_EQ(uint32_t(b->getPixel32(0, 0)), 0xFF1A4050u);
    EXPECT_EQ(uint32_t(b->getPixel32(1, 0)), 0xFF204060u);
    // Results are clamped to a byte.
    b->colorTransform(rect(0, 0, 2, 1), kiln::make<ColorTransform>(4, 1, 1, 1, 0, 0, -200, 0));
    EXPECT_EQ(uint32_t(b->getPixel32(1, 0)), 0xFF804000u);
}

TEST_F(SurfacePrims, ScrollMovesPixelsAndLeavesTheUncoveredOnes)
{
    auto b = kiln::make<BitmapData>(4, 2, false, 0);
    for (int x = 0; x < 4; ++x) {
        // Row 0 holds 1 to 4 and row 1 holds 0x10 to 0x40, so every pixel is distinguishable.
        b->setPixel(x, 0, x + 1);
        b->setPixel(x, 1, 0x10 * (x + 1));
    }
    // Pixels move one to the right. Column 0 is uncovered and keeps its old value, so row 0 reads
    // 1, 1, 2, 3.
    b->scroll(1, 0);
    EXPECT_EQ(pixels32(*b), (std::vector<uint32_t> {0xFF000001u, 0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000010u,
                                                    0xFF000010u, 0xFF000020u, 0xFF000030u}));
    // The new (x, y) is the old (x + 2, y + 1) where that exists. Row 0 starts 0x20, 0x30 from row
    // 1, and the rest keep what they had.
    b->scroll(-2, -1);
    EXPECT_EQ(pixels32(*b), (std::vector<uint32_t> {0xFF000020u, 0xFF000030u, 0xFF000002u, 0xFF000003u, 0xFF000010u,
                                                    0xFF000010u, 0xFF000020u, 0xFF000030u}));
}

TEST_F(SurfacePrims, DrawCopiesASpriteWithABitmapFillAndABitmapDataPixelForPixel)
{
    auto source = pattern(4, 3);
    auto sprite = kiln::make<velum::display::Sprite>();
    auto g = sprite->graphics();
    // A non-repeating bitmap fill exactly the size of the source.
    g->beginBitmapFill(source, nullptr, false, false);
    g->drawRect(0, 0, 4, 3);
    g->endFill();

    auto target = kiln::make<BitmapData>(8, 6, false, 0xFFFFFF);
    // Translating by (2, 3) puts the 4 x 3 source on columns 2 to 5 and rows 3 to 5. A sprite with
    // that fill and the bitmap data itself must both land there pixel for pixel.
    target->draw(*sprite, kiln::make<Matrix>(1, 0, 0, 1, 2, 3));
    auto direct = kiln::make<BitmapData>(8, 6, false, 0xFFFFFF);
    direct->draw(*source, kiln::make<Matrix>(1, 0, 0, 1, 2, 3));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 3;
            uint32_t expected = inside ? uint32_t(source->getPixel32(x - 2, y - 3)) : 0xFFFFFFFFu;
            EXPECT_EQ(uint32_t(target->getPixel32(x, y)), expected) << "sprite at " << x << ", " << y;
            EXPECT_EQ(uint32_t(direct->getPixel32(x, y)), expected) << "bitmap data at " << x << ", " << y;
        }

    // A clip rectangle limits what changes.
    auto clipped = kiln::make<BitmapData>(8, 6, false, 0xFFFFFF);
    // No matrix or colour transform. The clip rectangle keeps the change to columns 0 and 1 of row
    // 0.
    clipped->draw(*source, nullptr, nullptr, {}, rect(0, 0, 2, 1));
    EXPECT_EQ(uint32_t(clipped->getPixel32(1, 0)), uint32_t(source->getPixel32(1, 0)));
    EXPECT_EQ(uint32_t(clipped->getPixel32(2, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(clipped->getPixel32(0, 1)), 0xFFFFFFFFu);
}

// What a sprite's graphics draw, drawn into an opaque white 12 x 12 bitmap data.
Ref<BitmapData> drawn(const std::function<void(velum::display::Graphics&)>& paint)
{
    // The sprite is never on a stage; drawing it directly is enough.
    auto sprite = kiln::make<velum::display::Sprite>();
    paint(*sprite->graphics());
    auto target = kiln::make<BitmapData>(12, 12, false, 0xFFFFFF);
    // With no matrix, the sprite's coordinates are the target's pixels.
    target->draw(*sprite);
    return target;
}

TEST_F(SurfacePrims, GraphicsCommandsDrawWhatTheySay)
{
    using namespace velum::display;
    auto array = [](std::vector<Dynamic> v) { return kiln::make<kiln::Array>(std::move(v)); };
    // The tile sheet's image is a red 2 x 2 square next to a green one, registered as tiles 0 and
    // 1.
    auto tiles = kiln::make<BitmapData>(4, 2, false, 0);
    tiles->fillRect(rect(0, 0, 2, 2), int(0xFFFF0000u));
    tiles->fillRect(rect(2, 0, 2, 2), int(0xFF00FF00u));
    auto sheet = kiln::make<Tilesheet>(tiles);
    EXPECT_EQ(sheet->addTileRect(rect(0, 0, 2, 2)), 0);
    EXPECT_EQ(sheet->addTileRect(rect(2, 0, 2, 2)), 1);

    constexpr int WHITE = 0xFFFFFF;
    struct Probe {
        int x, y;
        int rgb; // -1: anything but white
    };
    struct Case {
        const char* what;
        std::function<void(Graphics&)> paint;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"solid rectangle, pixel exact",
         [](Graphics& g) {
             g.beginFill(0xFF0000);
             g.drawRect(2, 3, 4, 2);
             g.endFill();
         },
         {{2, 3, 0xFF0000}, {5, 4, 0xFF0000}, {1, 3, WHITE}, {6, 3, WHITE}, {2, 2, WHITE}, {2, 5, WHITE}}},
        {"half alpha over white",
         [](Graphics& g) {
             g.beginFill(0x0000FF, 0.5);
             g.drawRect(0, 0, 2, 2);
         },
         {{0, 0, -1}, {3, 3, WHITE}}},
        {"circle: the centre, not the corner of its box",
         [](Graphics& g) {
             g.beginFill(0x00FF00);
             // Radius 5 about (6, 6) reaches (2, 6), 4 away. It misses (1, 1) and (10, 10), both
             // more than 5 away.
             g.drawCircle(6, 6, 5);
         },
         {{6, 6, 0x00FF00}, {2, 6, 0x00FF00}, {1, 1, WHITE}, {10, 10, WHITE}}},
        {"ellipse",
         [](Graphics& g) {
             g.beginFill(0x00FF00);
             // The ellipse's box is x 0 to 12 and y 4 to 8, so (6, 2) lies above it and (0, 4) is
             // the box's corner.
             g.drawEllipse(0, 4, 12, 4);
         },
         {{6, 6, 0x00FF00}, {6, 2, WHITE}, {0, 4, WHITE}}},
        {"round rectangle leaves its corners",
         [](Graphics& g) {
             g.beginFill(0x000000);
             // A corner ellipse 8 wide rounds 4 pixels off each corner, so (0, 0) and (11, 11)
             // stay white while the middle of an edge is filled.
             g.drawRoundRect(0, 0, 12, 12, 8);
         },
         {{6, 6, 0x000000}, {0, 6, 0x000000}, {0, 0, WHITE}, {11, 11, WHITE}}},
        {"line along a row",
         [](Graphics& g) {
             g.lineStyle(2, 0x0000FF);
             g.moveTo(0, 6);
             // A 2-pixel line along y = 6 covers rows 5 and 6.
             g.lineTo(12, 6);
         },
         {{6, 5, 0x0000FF}, {6, 6, 0x0000FF}, {6, 3, WHITE}}},
        {"lineStyle() ends lines",
         [](Graphics& g) {
             g.lineStyle(2, 0x0000FF);
             g.lineStyle();
             g.moveTo(0, 6);
             g.lineTo(12, 6);
         },
         {{6, 5, WHITE}, {6, 6, WHITE}}},
        {"clear forgets what was drawn",
         [](Graphics& g) {
             g.beginFill(0xFF0000);
             g.drawRect(0, 0, 12, 12);
             g.clear();
         },
         {{6, 6, WHITE}}},
        {"path of a square",
         [&array](Graphics& g) {
             g.beginFill(0x808080);
             // Four commands with four coordinate pairs trace the square (2, 2), (8, 2), (8, 8),
             // (2, 8).
             g.drawPath(array({1, 2, 2, 2}), array({2, 2, 8, 2, 8, 8, 2, 8}));
         },
         {{4, 4, 0x808080}, {9, 9, WHITE}}},
        {"curve and arc fill something",
         [](Graphics& g) {
             g.beginFill(0x123456);
             g.moveTo(0, 0);
             g.curveTo(12, 0, 12, 12);
             g.arcTo(0, 12, 0, 0);
             g.endFill();
         },
         {{8, 4, 0x123456}, {11, 0, WHITE}}},
        {"horizontal gradient runs from the first colour to the last",
         [&array](Graphics& g) {
             auto box = kiln::make<Matrix>();
             // The gradient box spans the whole 12-pixel width, so the ratios 0 and 255 fall at
             // the two edges.
             box->createGradientBox(12, 12, 0, 0, 0);
             g.beginGradientFill(GradientType::LINEAR, array({0xFF0000, 0x0000FF}), array({1, 1}), array({0, 255}), box);
             g.drawRect(0, 0, 12, 12);
         },
         {{0, 6, -1}, {11, 6, -1}}},
        {"bitmap fill, not repeated",
         [tiles](Graphics& g) {
             g.beginBitmapFill(tiles, nullptr, false, false);
             g.drawRect(0, 0, 4, 2);
         },
         {{1, 1, 0xFF0000}, {3, 0, 0x00FF00}, {4, 0, WHITE}, {0, 2, WHITE}}},
        {"tiles at their positions",
         [sheet, &array](Graphics& g) { g.drawTiles(sheet, array({6, 6, 1, 0, 0, 0})); },
         {{6, 6, 0x00FF00}, {7, 7, 0x00FF00}, {0, 0, 0xFF0000}, {1, 1, 0xFF0000}, {8, 8, WHITE}, {2, 2, WHITE}}},
        {"points",
         [&array](Graphics& g) { g.drawPoints(array({3.5, 3.5}), nullptr, int(0xFF00FF00u), 1); },
         {{3, 3, 0x00FF00}, {5, 5, WHITE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = drawn(c.paint);
        for (const Probe& p : c.probes) {
            int got = b->getPixel(p.x, p.y);
            if (p.rgb == -1)
                EXPECT_NE(got, WHITE) << "at " << p.x << ", " << p.y;
            else
                EXPECT_EQ(got, p.rgb) << "at " << p.x << ", " << p.y << std::hex << ": " << got;
        }
    }

    // The gradient's two ends differ and lean to their colours.
    auto gradient = drawn(cases[10].paint);
    int left = gradient->getPixel(0, 6), right = gradient->getPixel(11, 6);
    // getPixel has no alpha, so >> 16 is red and & 0xFF is blue.
    EXPECT_GT(left >> 16, left & 0xFF);
    EXPECT_GT(right & 0xFF, right >> 16);
}

TEST_F(SurfacePrims, TriangleCullingDropsOneWindingOnScreen)
{
    using velum::display::TriangleCulling;
    // The left triangle runs clockwise on screen (y down), the right one anticlockwise.
    auto vertices = kiln::make<kiln::Array>(std::vector<Dynamic> {0, 0, 5, 0, 0, 5, 7, 0, 7, 5, 12, 0});
    struct Case {
        std::optional<TriangleCulling> culling;
        bool left, right;
    };
    // No culling argument behaves like NONE. POSITIVE drops the clockwise left triangle and
    // NEGATIVE the anticlockwise right one.
    for (const Case& c : {Case {std::nullopt, true, true}, Case {TriangleCulling::NONE, true, true},
                          Case {TriangleCulling::POSITIVE, false, true}, Case {TriangleCulling::NEGATIVE, true, false}}) {
        auto b = drawn([&](velum::display::Graphics& g) {
            g.beginFill(0x000000);
            g.drawTriangles(vertices, nullptr, nullptr, c.culling);
        });
        SCOPED_TRACE(c.culling ? int(*c.culling) : -1);
        EXPECT_EQ(b->getPixel(1, 1) == 0, c.left);
        EXPECT_EQ(b->getPixel(8, 1) == 0, c.right);
    }
}

TEST_F(SurfacePrims, PixelTransfersKeepTheirOrderAndPositions)
{
    auto b = pattern(3, 2);
    // The vector reads the rectangle row by row: item 0 is (1, 0) and item 3 is (2, 1).
    auto vec = b->getVector(rect(1, 0, 2, 2));
    ASSERT_EQ(vec->items.size(), 4u);
    EXPECT_EQ(uint32_t(vec->items[0].toInt()), uint32_t(b->getPixel32(1, 0)));
    EXPECT_EQ(uint32_t(vec->items[3].toInt()), uint32_t(b->getPixel32(2, 1)));

    // Six pixels of four bytes make 24, and the read leaves the position at the end.
    auto bytes = b->getPixels(rect(0, 0, 3, 2));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->length, 24);
    EXPECT_EQ(bytes->position, 24);
    // Alpha, red, green, blue per pixel.
    EXPECT_EQ(bytes->getAt(4 * 5), 0xFF);
    EXPECT_EQ(bytes->getAt(4 * 5 + 1), 0x22);
    EXPECT_EQ(bytes->getAt(4 * 5 + 2), 0x11);
    EXPECT_EQ(bytes->getAt(4 * 5 + 3), 0x07);

    auto copy = kiln::make<BitmapData>(3, 2, false, 0);
    // setPixels reads from the current position, so it is rewound first; the write then advances
    // it to 24 again.
    bytes->position = 0;
    copy->setPixels(rect(0, 0, 3, 2), bytes);
    EXPECT_EQ(bytes->position, 24);
    EXPECT_EQ(pixels32(*copy), pixels32(*b));

    auto other = kiln::make<BitmapData>(3, 2, false, 0);
    other->setVector(rect(0, 0, 3, 2), b->getVector(b->rect()));
    EXPECT_EQ(pixels32(*other), pixels32(*b));
}

TEST_F(SurfacePrims, PngRoundTripIsExactAndLoadsFromFile)
{
    auto opaque = pattern(5, 4);
    auto png = opaque->encode(BitmapData::PNG);
    ASSERT_NE(png, nullptr);
    ASSERT_GT(png->length, 8);
    // A PNG starts with byte 0x89 followed by "PNG".
    EXPECT_EQ(png->getAt(0), 0x89);
    EXPECT_EQ(png->readString(1, 3), "PNG");
    auto decoded = BitmapData::loadFromBytes(png);
    ASSERT_TRUE(decoded->velHandle.isObject());
    EXPECT_EQ(decoded->width(), 5);
    EXPECT_EQ(decoded->height(), 4);
    EXPECT_EQ(pixels32(*decoded), pixels32(*opaque));

    // The process id in the name keeps test processes that run at once from sharing the file.
    fs::path file = fs::temp_directory_path() / ("velum-surface-" + std::to_string(getpid()) + ".png");
    {
        // The stream is closed at the end of this block, before the file is loaded.
        std::ofstream out(file, std::ios::binary);
        // Writes the ByteArray's length in bytes from its buffer.
        out.write(reinterpret_cast<const char*>(png->b.data()), png->length);
    }
    auto loaded = BitmapData::load(file.string());
    fs::remove(file);
    ASSERT_TRUE(loaded->velHandle.isObject());
    EXPECT_EQ(pixels32(*loaded), pixels32(*opaque));

    // Transparent pixels: alpha always survives, colour with it where alpha is full.
    auto transparent = kiln::make<BitmapData>(3, 1, true, 0);
    transparent->setPixel32(0, 0, int(0xFF123456u));
    transparent->setPixel32(1, 0, int(0x80FF0000u));
    auto back = BitmapData::loadFromBytes(transparent->encode(BitmapData::PNG));
    ASSERT_TRUE(back->velHandle.isObject());
    EXPECT_TRUE(back->transparent());
    EXPECT_EQ(uint32_t(back->getPixel32(0, 0)), 0xFF123456u);
    EXPECT_EQ(uint32_t(back->getPixel32(1, 0)), 0x80FF0000u);
    // The pixel never written stays 0 through encoding and decoding.
    EXPECT_EQ(back->getPixel32(2, 0), 0);
}

TEST_F(SurfacePrims, JpegRoundTripKeepsSizeAndColoursClose)
{
    auto smooth = kiln::make<BitmapData>(16, 16, false, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            smooth->setPixel(x, y, (x * 8) << 16 | (y * 8) << 8 | 0x40);
    auto jpg = smooth->encode(BitmapData::JPG, 0.95);
    ASSERT_NE(jpg, nullptr);
    // A JPEG starts with the marker bytes 0xFF 0xD8.
    EXPECT_EQ(jpg->getAt(0), 0xFF);
    EXPECT_EQ(jpg->getAt(1), 0xD8);
    // Only the first `length` bytes of the buffer are passed to the decoder.
    auto decoded = BitmapData::loadFromStandardBytes(std::vector<uint8_t>(jpg->b.begin(), jpg->b.begin() + jpg->length));
    ASSERT_TRUE(decoded->velHandle.isObject());
    EXPECT_EQ(decoded->width(), 16);
    EXPECT_EQ(decoded->height(), 16);
    EXPECT_FALSE(decoded->transparent());
    auto a = pixels32(*smooth), b = pixels32(*decoded);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_LE(channelDistance(a[i], b[i]), 8) << "pixel " << i;

    // Not an image: the handle is null and reads give 0.
    auto garbage = kiln::make<ByteArray>();
    garbage->writeUTFBytes("not an image at all");
    auto failed = BitmapData::loadFromBytes(garbage);
    // A failed load still returns an object, with a null handle.
    EXPECT_TRUE(failed->velHandle.isNull());
    EXPECT_EQ(failed->width(), 0);
    EXPECT_TRUE(BitmapData::load("/nonexistent/velum.png")->velHandle.isNull());
}

TEST_F(SurfacePrims, CloneHasItsOwnPixelsAndDisposeOnlyDropsTheHandle)
{
    auto b = pattern(2, 2);
    // The clone must keep pattern's 0x000007 at (0, 0) after the original is changed.
    auto copy = b->clone();
    ASSERT_TRUE(copy->velHandle.isObject());
    b->setPixel(0, 0, 0xABCDEF);
    EXPECT_EQ(copy->getPixel(0, 0), 0x000007);
    // The handle is copied before dispose, to show that the pixels outlive the object's reference.
    Dynamic kept = b->velHandle;
    b->dispose();
    // After dispose, reads give 0 and the write below is ignored.
    EXPECT_EQ(b->width(), 0);
    EXPECT_EQ(b->getPixel(0, 0), 0);
    b->setPixel(0, 0, 1);
    // Another holder of the handle still reaches the pixels.
    EXPECT_EQ(velum::Loader::load("vel_bitmap_data_get_pixel", 3).callInt(kept, 0, 0), 0xABCDEF);
}

// Every surface primitive given a null, foreign or wrongly typed handle, or nonsense in any
// argument, answers null and touches nothing. Run under the sanitizers, it also shows that no
// such call reads or writes memory it should not.
TEST_F(SurfacePrims, BadHandlesAndArgumentsAnswerNullEverywhere)
{
    auto good = kiln::make<BitmapData>(4, 4, true, int(0xFF102030u));
    auto other = kiln::make<BitmapData>(2, 2, false, 0);
    Dynamic node = velum::Loader::load("vel_create_display_object", 0)();
    ASSERT_TRUE(node.isObject());
    auto disposed = kiln::make<BitmapData>(2, 2);
    disposed->dispose();
    // A disposed surface's handle, a display object, a string, two numbers and a rectangle. None
    // of them is a live surface.
    const std::vector<Dynamic> badHandles = {disposed->velHandle, node, Dynamic("surface"), Dynamic(3), Dynamic(2.5),
                                             Dynamic(kiln::make<Rectangle>())};
    Dynamic r = rect(0, 0, 2, 2);
    Dynamic p = point(1, 1);
    Dynamic m = kiln::make<Matrix>();
    Dynamic ct = kiln::make<ColorTransform>();
    Dynamic bytes = kiln::make<ByteArray>(64);
    Dynamic ints = kiln::make<kiln::Array>(std::vector<Dynamic>(4, Dynamic(0)));

    struct Prim {
        const char* name;
        int count;
        std::vector<Dynamic> args; // with good values
        // The argument positions that hold surface handles; only these receive the bad handles.
        std::vector<int> handleSlots;
    };
    Dynamic h = good->velHandle, o = other->velHandle;
    const std::vector<Prim> prims = {
        {"vel_bitmap_data_clone", 1, {h}, {0}},
        {"vel_bitmap_data_width", 1, {h}, {0}},
        {"vel_bitmap_data_height", 1, {h}, {0}},
        {"vel_bitmap_data_get_transparent", 1, {h}, {0}},
        {"vel_bitmap_data_get_pixel", 3, {h, 1, 1}, {0}},
        {"vel_bitmap_data_get_pixel32", 3, {h, 1, 1}, {0}},
        {"vel_bitmap_data_set_pixel", 4, {h, 1, 1, 5}, {0}},
        {"vel_bitmap_data_set_pixel32", 4, {h, 1, 1, 5}, {0}},
        {"vel_bitmap_data_get_pixel_rgba", 3, {h, 1, 1}, {0}},
        {"vel_bitmap_data_set_pixel_rgba", 4, {h, 1, 1, 5}, {0}},
        {"vel_bitmap_data_fill", 4, {h, r, 5, 255}, {0}},
        {"vel_bitmap_data_clear", 2, {h, 5}, {0}},
        {"vel_bitmap_data_scroll", 3, {h, 1, 1}, {0}},
        {"vel_bitmap_data_color_transform", 3, {h, r, ct}, {0}},
        {"vel_bitmap_data_copy", 5, {o, r, h, p, true}, {0, 2}},
        {"vel_bitmap_data_copy_channel", -1, {o, r, h, p, 1, 2}, {0, 2}},
        {"vel_bitmap_data_apply_filter", 5, {h, o, r, p, Dynamic()}, {0, 1}},
        {"vel_bitmap_data_get_color_bounds_rect", 5, {h, 0, 0, true, Dynamic(kiln::make<Rectangle>())}, {0}},
        {"vel_bitmap_data_noise", -1, {h, 1, 0, 255, 7, false}, {0}},
        {"vel_bitmap_data_get_pixels", 2, {h, r}, {0}},
        {"vel_bitmap_data_set_bytes", 4, {h, r, bytes, 0}, {0}},
        {"vel_bitmap_data_get_array", 3, {h, r, ints}, {0}},
        {"vel_bitmap_data_set_array", 3, {h, r, ints}, {0}},
        {"vel_bitmap_data_encode", 3, {h, "png", 0.9}, {0}},
        {"vel_bitmap_data_set_format", 2, {h, 1}, {0}},
        {"vel_bitmap_data_set_flags", 2, {h, 1}, {0}},
        {"vel_bitmap_data_create_hardware_surface", 1, {h}, {0}},
        {"vel_bitmap_data_destroy_hardware_surface", 1, {h}, {0}},
        {"vel_bitmap_data_dump_bits", 1, {h}, {0}},
        {"vel_render_surface_to_surface", -1, {h, o, m, ct, "multiply", r, true}, {0, 1}},
        {"vel_display_object_draw_to_surface", -1, {node, h, m, ct, Dynamic(), r}, {1}},
        {"vel_tilesheet_create", 1, {h}, {0}},
        {"vel_gfx_begin_bitmap_fill", 5, {Dynamic(), h, m, true, false}, {1}},
    };
    const std::vector<Dynamic> nonsense = {Dynamic(), Dynamic("text"), Dynamic(-1e300), Dynamic(NAN), Dynamic(INT_MIN),
                                           Dynamic(kiln::make<kiln::Array>())};
    for (const Prim& prim : prims) {
        SCOPED_TRACE(prim.name);
        velum::Primitive f = velum::Loader::load(prim.name, prim.count);
        ASSERT_TRUE(f);
        // One slot at a time gets a bad value while every other argument keeps its good one, so
        // null comes from that slot alone.
        for (int slot : prim.handleSlots)
            for (const Dynamic& bad : badHandles) {
                auto args = prim.args;
                args[size_t(slot)] = bad;
                EXPECT_TRUE(f.callList(args).isNull()) << "handle slot " << slot << " = " << bad.toString();
            }
        // Nonsense in every other argument, with good handles: no crash, whatever the answer.
        for (size_t i = 0; i < prim.args.size(); ++i)
            for (const Dynamic& bad : nonsense) {
                auto args = prim.args;
                args[i] = bad;
                (void)f.callList(args);
            }
    }
    // Creation refuses impossible sizes.
    velum::Primitive create = velum::Loader::load("vel_bitmap_data_create", -1);
    // Zero, negative, 100000 x 100000 and INT_MAX-wide sizes are all refused.
    for (auto [w, hgt] : {std::pair {0, 5}, {-4, 4}, {100000, 100000}, {INT_MAX, 1}})
        EXPECT_TRUE(create.callList({w, hgt, 3, 0, 255, Dynamic()}).isNull()) << w << "x" << hgt;
    EXPECT_TRUE(create.callList({Dynamic("w"), Dynamic(), 3}).isNull());
    // Positions past the data and short arrays are clipped, never read beyond.
    velum::Primitive setBytes = velum::Loader::load("vel_bitmap_data_set_bytes", 4);
    // The 4 x 4 rectangle needs 64 bytes of the 64-byte array. Position 64 leaves none, 62 leaves
    // less than a pixel, and 1000 and -8 lie outside. Each call returns null.
    for (Dynamic pos : {Dynamic(64), Dynamic(1000), Dynamic(-8), Dynamic(62)})
        EXPECT_TRUE(setBytes.callList({h, rect(0, 0, 4, 4), bytes, pos}).isNull());
    // After all the bad calls, the good surface still takes and returns pixels.
    good->setVector(rect(0, 0, 4, 4), kiln::make<kiln::Array>(std::vector<Dynamic>(16, Dynamic(int(0xFF0000FFu)))));
    EXPECT_EQ(uint32_t(good->getPixel32(3, 3)), 0xFF0000FFu);
}

// The program's way of showing a picture: a bitmap of the stage size on the stage, pixels written
// into its bitmap data between frames. The window's content is read back from the snapshot the
// module writes when its loop ends. The main window is once per process, so this runs in a child.
TEST_F(SurfacePrims, BitmapOnTheStageShowsItsPixelsAndLaterWritesAtTheNextRender)
{
    fs::path snapshot = fs::temp_directory_path() / ("velum-bitmap-stage-" + std::to_string(getpid()) + ".png");
    // A snapshot left over from an earlier run must not pass for this one.
    fs::remove(snapshot);
    constexpr int W = 40, H = 30;
    pid_t child = fork();
    ASSERT_NE(child, -1);
    // Only the child opens the window.
    if (child == 0) {
        setenv("VELUM_HEADLESS", "1", 1);
        setenv("VELUM_SNAPSHOT", snapshot.c_str(), 1);
        unsetenv("VELUM_EXIT_AFTER");
        // Set only at the end of the start callback, so the child's exit code is 0 only if the
        // whole sequence ran.
        bool ok = false;
        auto started = kiln::Function::fromLambda([&](kiln::Args a) -> Dynamic {
            Dynamic stage = velum::Loader::load("vel_get_frame_stage", 1)(a[0]);
            // The stage is W x H inside a window 8 wider and 6 taller. The margin is expected to
            // show white.
            velum::Loader::load("vel_set_stage_handler", 4)(stage, kiln::Function::fromLambda([](kiln::Args) {}), W, H);
            auto data = pattern(W, H);
            auto bitmap = kiln::make<Bitmap>(data);
            velum::Loader::load("vel_doc_add_child", 2)(stage, bitmap->velHandle);
            velum::Primitive render = velum::Loader::load("vel_render_stage", 1);
            // The first render shows the pattern. Later changes go only through the bitmap data,
            // never the bitmap.
            render(stage);
            // Changes after the first frame, through the bitmap data alone.
            for (int x = 0; x < W; ++x)
                data->setPixel(x, 10, 0xFF00FF);
            data->setPixel32(3, 20, int(0xFF00FF00u));
            render(stage);
            data->setPixel(W - 1, H - 1, 0x0000FF);
            render(stage);
            velum::Loader::load("vel_close", 0)();
            ok = true;
            return {};
        });
        velum::Loader::load("vel_create_main_frame", -1)(started, W + 8, H + 6, 0, "bitmap test", Dynamic());
        // _exit leaves the process without running atexit handlers or static destructors, so the
        // child runs none of the parent's exit work.
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_TRUE(fs::exists(snapshot));
    auto shown = BitmapData::load(snapshot.string());
    fs::remove(snapshot);
    ASSERT_TRUE(shown->velHandle.isObject());
    ASSERT_EQ(shown->width(), W + 8);
    ASSERT_EQ(shown->height(), H + 6);
    // The expected image is rebuilt the same way. setPixel takes the colour without alpha, so the
    // green written as 0xFF00FF00 is 0x00FF00 here.
    auto expected = pattern(W, H);
    for (int x = 0; x < W; ++x)
        expected->setPixel(x, 10, 0xFF00FF);
    expected->setPixel(3, 20, 0x00FF00);
    expected->setPixel(W - 1, H - 1, 0x0000FF);
    int wrong = 0;
    for (int y = 0; y < H + 6; ++y)
        for (int x = 0; x < W + 8; ++x) {
            int want = x < W && y < H ? expected->getPixel(x, y) : 0xFFFFFF;
            // Every wrong pixel is counted, but only the first five are reported.
            if (shown->getPixel(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << shown->getPixel(x, y) << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PerlinNoise, EqualArgumentsPaintEqualBitmapsOfOpaqueGrey)
{
    auto first = kiln::make<BitmapData>(64, 48, false, 0);
    auto second = kiln::make<BitmapData>(64, 48, true, 0);
    auto otherSeed = kiln::make<BitmapData>(64, 48, false, 0);
    // The same seed, 123, painted with different flags and on a transparent surface must give
    // identical pixels. Seed 124 must not.
    first->perlinNoise(0, 0, 4, 123, false, true);
    second->perlinNoise(0, 0, 4, 123, true, false, 1, true);
    otherSeed->perlinNoise(0, 0, 4, 124, false, true);
    auto a = pixels32(*first), b = pixels32(*second), c = pixels32(*otherSeed);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Mid grey with full alpha at the origin.
    EXPECT_EQ(a[0], 0xFF808080u) << "the origin is a lattice point";
    int distinct = 0;
    for (uint32_t v : a) {
        uint32_t grey = v & 0xFF;
        // Each pixel is opaque with equal red, green and blue.
        ASSERT_EQ(v, 0xFF000000u | grey << 16 | grey << 8 | grey);
        distinct += v != a[0];
    }
    // More than half of the 3072 pixels must differ from the origin's grey.
    EXPECT_GT(distinct, 64 * 48 / 2) << "noise varies across the bitmap";
}

} // namespace
