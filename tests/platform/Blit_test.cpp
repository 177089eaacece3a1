// The renderer's direct path for plain bitmaps against its general path: every scene is rendered
// twice, with direct blits on and off, and the pixels must be the same, bit for bit.
#include "module/scene/Renderer.h"

#include "module/scene/Blit.h"
#include "module/surface/Filters.h"
#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"
#include "module/surface/Surface.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace velum::platform;

namespace {

// Every render target is W by H pixels; firstDifference also uses W to turn a pixel's index back
// into its x and y.
constexpr int W = 64, H = 48;

// A bitmap with every kind of pixel: opaque, half and barely transparent, fully transparent,
// in colours that differ from pixel to pixel.
std::shared_ptr<Surface> mottled(int w, int h, bool transparent = true)
{
    auto s = Surface::create(w, h, transparent, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Picks the alpha from the position. For example, (0,0) has (x+y)%4 == 0 and gets 0;
            // (1,0) gets 0x80 because 37 % 4 == 1; (5,2) gets 0x10 because 207 % 4 == 3 and 5 is a
            // multiple of 5; (3,0) gets 0xFF.
            uint32_t alpha = (x + y) % 4 == 0 ? 0 : (x * 37 + y * 11) % 4 == 1 ? 0x80 : (x % 5 == 0 ? 0x10 : 0xFF);
            // Each channel is a product masked to one byte, so neighbouring pixels differ. For
            // example, (3,2) gives red 0x57 (87), green 0x6A (106) and blue 0x06.
            uint32_t rgb = (uint32_t(x * 29) & 0xFF) << 16 | (uint32_t(y * 53) & 0xFF) << 8 | (uint32_t(x * y) & 0xFF);
            s->setPixel32(x, y, alpha << 24 | rgb);
        }
    return s;
}

// A node showing `s` the way a Bitmap does: one rectangle filled with it.
std::shared_ptr<Node> bitmap(const std::shared_ptr<Surface>& s, double x, double y, bool smooth = false)
{
    auto n = Node::create();
    n->graphics()->beginBitmapFill(s, std::nullopt, false, smooth);
    // The rectangle starts at the node's origin and is exactly the bitmap's size, so the fill
    // shows the whole bitmap once.
    n->graphics()->drawRect(0, 0, s->width(), s->height());
    n->graphics()->endFill();
    // The "pixel snapping" scene overrides this with SNAP_NEVER and SNAP_ALWAYS; every other
    // bitmap keeps SNAP_AUTO.
    n->setPixelSnapping(SNAP_AUTO);
    n->setX(x);
    n->setY(y);
    return n;
}

// Holds what one call of render produced: the masked pixels row by row, the damage rectangles the
// renderer reported, and the number of bitmaps it placed directly over every frame drawn.
struct Frame {
    std::vector<uint32_t> pixels;
    std::vector<IRect> damage;
    int direct = 0;
};

// Renders `stage` into a fresh target of `format` filled with grey noise (so that what the
// background does not cover shows), then, when `change` is given, calls it and renders again
// into the same target (the partial redraw of changed bitmap pixels).
Frame render(Node& stage, bool directBlits, cairo_format_t format, const std::function<void()>& change = nullptr)
{
    cairo_surface_t* target = cairo_image_surface_create(format, W, H);
    // cairo needs a flush before the surface's memory is written directly, and mark_dirty
    // afterwards, or it may keep stale cached data.
    cairo_surface_flush(target);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    // The stride is in bytes; dividing by 4 gives the row length in 32-bit pixels, which may
    // exceed W.
    int stride = cairo_image_surface_get_stride(target) / 4;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            data[y * stride + x] = 0xFF000000u | uint32_t((x * 7 + y * 13) & 0xFF) * 0x010101u;
    cairo_surface_mark_dirty(target);

    Frame f;
    // One renderer serves both frames, so the second draw can be a partial redraw based on what
    // the first frame left. Its damage goes into the same vector, and f.direct sums the counts of
    // both frames.
    Renderer renderer;
    renderer.setDirectBlits(directBlits);
    auto draw = [&] {
        cairo_t* cr = cairo_create(target);
        renderer.render(stage, cr, 0xFFFFFF, &f.damage);
        cairo_destroy(cr);
        f.direct += renderer.directBitmapsLastFrame();
    };
    draw();
    // Only scenes whose build returns a change get a second frame; the rest are drawn once.
    if (change) {
        change();
        draw();
    }
    // Flushes cairo's pending drawing before the pixels are read from memory.
    cairo_surface_flush(target);
    // An RGB24 target's top byte means nothing.
    uint32_t mask = format == CAIRO_FORMAT_RGB24 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            f.pixels.push_back(data[y * stride + x] & mask);
    cairo_surface_destroy(target);
    return f;
}

// Returns the empty string when the frames match, so an EXPECT_EQ against "" prints the first
// differing pixel otherwise. It walks a's pixels and expects b to have as many. For example, index
// 130 reads as (2, 2) when W is 64.
std::string firstDifference(const Frame& a, const Frame& b)
{
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "at (%zu, %zu): direct %08x, general %08x", i % W, i / W, a.pixels[i],
                          b.pixels[i]);
            return text;
        }
    return "";
}

struct Scene {
    const char* name;
    // Builds the scene under `stage`; answers a change to make between two frames, or null.
    std::function<std::function<void()>(Node& stage)> build;
    // When this is true, the test also expects the direct render to have placed at least one
    // bitmap.
    bool direct; // whether the direct path is expected to place some bitmap
};

// Changes red, green and blue each in its own way, so a channel mixed up on either path shows as a
// difference.
ColorTransform tinted()
{
    ColorTransform ct;
    ct.redMultiplier = 0.5;
    ct.greenOffset = 40;
    ct.blueMultiplier = 1.5;
    return ct;
}

// An opaque bitmap with a transparent hole in its middle.
std::shared_ptr<Surface> holey(int w, int h)
{
    auto s = mottled(w, h, false);
    auto t = Surface::create(w, h, true, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t->setPixel32(x, y, (x == w / 2 && y == h / 2) ? 0 : 0xFF000000u | s->getPixel(x, y));
    return t;
}

// Bitmaps stacked on one another: one wholly under opaque bitmaps (hidden), one only partly
// under them, one under a bitmap with a hole, one under an opaque bitmap drawn with alpha.
std::function<void()> stacked(Node& s)
{
    // These are static, so every stage built from this scene shares the same three surfaces, as do
    // the other tests that call stacked.
    static const auto small = mottled(12, 10);
    static const auto cover = mottled(30, 24, false);
    static const auto hole = holey(30, 24);
    // `cover` at (5,5) spans x 5..34 and y 5..28; this bitmap spans x 10..21 and y 10..19, so it
    // lies wholly inside it.
    s.addChild(bitmap(small, 10, 10));  // wholly under `cover`
    s.addChild(bitmap(small, 25, 10));  // reaches past `cover`'s right edge
    // `hole` at (32,16) has its transparent pixel at (47,28), which falls inside this bitmap's
    // span of 41..52 by 24..33.
    s.addChild(bitmap(small, 41, 24));  // under the hole of `hole`
    s.addChild(bitmap(small, 2, 30));   // under a translucent cover
    s.addChild(bitmap(cover, 5, 5));
    s.addChild(bitmap(hole, 32, 16));
    auto faint = bitmap(cover, 0, 27);
    // At 0.9 alpha this cover is no longer opaque, so the bitmap at (2,30) under it must still be
    // drawn.
    faint->setAlpha(0.9);
    s.addChild(faint);
    // No change between frames, so render draws this scene once.
    return nullptr;
}

const std::vector<Scene>& scenes()
{
    // Built once and shared by both stages of every scene; scenes that change pixels between
    // frames use a surface of their own instead.
    static const auto sprite = mottled(20, 14);
    static const auto opaque = mottled(20, 14, false);
    static const std::vector<Scene> all = {
        {"whole-pixel positions",
         [](Node& s) {
             s.addChild(bitmap(sprite, 3, 4));
             s.addChild(bitmap(sprite, 12, 9));
             s.addChild(bitmap(opaque, 30, 20));
             return nullptr;
         },
         true},
        {"fractional positions are snapped",
         [](Node& s) {
             s.addChild(bitmap(sprite, 3.4, 4.6));
             s.addChild(bitmap(sprite, 12.5, 9.5));
             // A negative half and a value just under a half test the rounding on both sides.
             s.addChild(bitmap(sprite, -0.5, 30.49));
             return nullptr;
         },
         true},
        {"partly outside the target",
         [](Node& s) {
             s.addChild(bitmap(sprite, -7, -5));
             s.addChild(bitmap(sprite, W - 6, H - 3));
             // This one lies wholly outside the 64-pixel-wide target.
             s.addChild(bitmap(sprite, 1000, 5));
             return nullptr;
         },
         true},
        {"smoothed",
         [](Node& s) {
             s.addChild(bitmap(sprite, 5.3, 6, true));
             return nullptr;
         },
         true},
        {"alpha of the node and of its parent",
         [](Node& s) {
             auto a = bitmap(sprite, 2, 2);
             a->setAlpha(0.5);
             s.addChild(a);
             auto parent = Node::create(true);
             parent->setAlpha(0.3);
             parent->setX(10.25);
             parent->addChild(bitmap(sprite, 20, 20));
             s.addChild(parent);
             auto b = bitmap(opaque, 30, 5);
             b->setAlpha(0.77);
             s.addChild(b);
             return nullptr;
         },
         true},
        {"colour transforms",
         [](Node& s) {
             auto a = bitmap(sprite, 2, 2);
             a->setColorTransform(tinted());
             s.addChild(a);
             auto b = bitmap(opaque, 25, 10);
             ColorTransform ct = tinted();
             ct.alphaMultiplier = 0.6;
             b->setColorTransform(ct);
             s.addChild(b);
             return nullptr;
         },
         true},
        {"blend modes",
         [](Node& s) {
             s.addChild(bitmap(opaque, 0, 0));
             for (BlendMode mode : {BlendMode::MULTIPLY, BlendMode::SCREEN, BlendMode::ADD, BlendMode::SUBTRACT, BlendMode::INVERT, BlendMode::ALPHA,
                              BlendMode::ERASE, BlendMode::LAYER, BlendMode::DIFFERENCE}) {
                 // Each blend mode's bitmap is offset by its enum value, so the bitmaps overlap
                 // the opaque one and each other in different places.
                 auto n = bitmap(sprite, 4 + int(mode) * 3, 6 + int(mode) * 2);
                 n->setBlendMode(mode);
                 s.addChild(n);
             }
             auto layer = Node::create(true);
             layer->setBlendMode(BlendMode::LAYER);
             layer->addChild(bitmap(sprite, 30, 30));
             auto erase = bitmap(sprite, 36, 33);
             erase->setBlendMode(BlendMode::ERASE);
             layer->addChild(erase);
             s.addChild(layer);
             return nullptr;
         },
         true},
        {"masks",
         [](Node& s) {
             auto holder = Node::create(true);
             holder->addChild(bitmap(sprite, 5, 5));
             holder->addChild(bitmap(opaque, 15, 12));
             auto mask = bitmap(sprite, 8, 8);
             s.addChild(mask);
             holder->setMask(mask);
             s.addChild(holder);
             s.addChild(bitmap(sprite, 40, 30));
             return nullptr;
         },
         true},
        {"scroll rectangles",
         [](Node& s) {
             auto holder = Node::create(true);
             holder->setScrollRect(Rect{3, 2, 25, 17});
             holder->setX(10);
             holder->setY(8);
             holder->addChild(bitmap(sprite, 0, 0));
             holder->addChild(bitmap(opaque, 12, 9));
             s.addChild(holder);
             s.addChild(bitmap(sprite, 40, 30));
             return nullptr;
         },
         true},
        {"scaled, turned and nearly unscaled",
         [](Node& s) {
             auto big = bitmap(sprite, 1, 1);
             big->setScaleX(2);
             s.addChild(big);
             auto turned = bitmap(sprite, 30, 5);
             turned->setRotation(30);
             s.addChild(turned);
             auto almost = bitmap(sprite, 20, 25.5);
             // Barely scaled; this tests where the renderer treats a scale as one and where it
             // does not.
             almost->setScaleX(1.0004);
             s.addChild(almost);
             return nullptr;
         },
         true},
        {"pixel snapping",
         [](Node& s) {
             auto never = bitmap(sprite, 3.5, 4.25);
             never->setPixelSnapping(SNAP_NEVER);
             s.addChild(never);
             auto neverWhole = bitmap(sprite, 30, 4);
             neverWhole->setPixelSnapping(SNAP_NEVER);
             s.addChild(neverWhole);
             auto always = bitmap(sprite, 10.6, 25.4);
             always->setScaleY(1.5);
             always->setPixelSnapping(SNAP_ALWAYS);
             s.addChild(always);
             return nullptr;
         },
         true},
        {"part of a bitmap, and a fill reaching past it",
         [](Node& s) {
             auto part = Node::create();
             part->graphics()->beginBitmapFill(sprite, std::nullopt, false, false);
             part->graphics()->drawRect(2, 3, 10, 8);
             part->graphics()->endFill();
             part->setX(4);
             s.addChild(part);
             auto past = Node::create();
             past->graphics()->beginBitmapFill(sprite, std::nullopt, true, false);
             past->graphics()->drawRect(0, 0, 30, 20);
             past->graphics()->endFill();
             past->setX(25);
             past->setY(20);
             s.addChild(past);
             return nullptr;
         },
         true},
        {"layers: cacheAsBitmap and filters",
         [](Node& s) {
             auto cached = Node::create(true);
             cached->setCacheAsBitmap(true);
             cached->addChild(bitmap(sprite, 2, 2));
             s.addChild(cached);
             auto blurred = bitmap(sprite, 30, 20);
             FilterSpec blur;
             blur.kind = FilterSpec::BLUR;
             blurred->setFilters({blur});
             s.addChild(blurred);
             s.addChild(bitmap(sprite, 20, 10));
             return nullptr;
         },
         true},
        {"a stage background of its own colour, and of another",
         [](Node& s) {
             // The stage's background has the same colour the render call passes as its
             // background, 0xFFFFFF; the child container's background has another.
             s.setBg(0xFFFFFF | OPAQUE_BACKGROUND_SET);
             s.addChild(bitmap(sprite, 3.5, 2.5));
             auto coloured = Node::create(true);
             coloured->setBg(0x336699 | OPAQUE_BACKGROUND_SET);
             coloured->addChild(bitmap(sprite, 30, 20));
             s.addChild(coloured);
             return nullptr;
         },
         true},
        {"bitmaps under opaque bitmaps", stacked, true},
        {"graphics cleared and drawn again between frames",
         [](Node& s) -> std::function<void()> {
             auto n = bitmap(sprite, 5, 5);
             s.addChild(n);
             auto gone = bitmap(sprite, 30, 20);
             s.addChild(gone);
             // Captures this stage's own nodes, so the change made for the direct render never
             // touches the general render's stage.
             return [n, gone] {
                 gone->graphics()->clear();
                 n->graphics()->clear();
                 n->graphics()->beginBitmapFill(opaque, std::nullopt, false, false);
                 n->graphics()->drawRect(2, 2, 9, 7);
                 n->graphics()->endFill();
             };
         },
         true},
        {"bitmap pixels changed between frames",
         [](Node& s) -> std::function<void()> {
             // A fresh surface for each build, so each stage's change alters only its own bitmap
             // before its second frame. A shared surface would already be changed when the general
             // stage drew its first frame.
             auto own = mottled(20, 14);
             s.addChild(bitmap(own, 5, 5));
             s.addChild(bitmap(sprite, 10, 8));
             s.addChild(bitmap(own, 33.5, 21));
             return [own] {
                 // Repaints part of the bitmap and one corner pixel, so the second frame must
                 // redraw changed pixels in two separate places.
                 own->fillRect(Rect{2, 3, 6, 5}, 0x20C040, 0x90);
                 own->setPixel32(19, 13, 0xFF0000FF);
             };
         },
         true},
    };
    return all;
}

} // namespace

TEST(DirectBlits, DrawExactlyWhatTheGeneralPathDraws)
{
    // The RGB24 results are compared without their top byte; ARGB32 is compared in full.
    for (cairo_format_t format : {CAIRO_FORMAT_RGB24, CAIRO_FORMAT_ARGB32}) {
        for (const Scene& scene : scenes()) {
            SCOPED_TRACE(std::string(scene.name) + (format == CAIRO_FORMAT_RGB24 ? " (RGB24)" : " (ARGB32)"));
            // Two stages are built from one scene so that each render owns its nodes and its
            // change.
            auto directStage = Node::create(true);
            auto generalStage = Node::create(true);
            auto directChange = scene.build(*directStage);
            auto generalChange = scene.build(*generalStage);
            Frame direct = render(*directStage, true, format, directChange);
            Frame general = render(*generalStage, false, format, generalChange);
            // With direct blits off, the renderer must place no bitmap directly.
            EXPECT_EQ(general.direct, 0);
            if (scene.direct) {
                EXPECT_GT(direct.direct, 0) << "the direct path placed nothing";
            }
            EXPECT_EQ(firstDifference(direct, general), "");
            // The damage rectangles must match in number and order as well as in size and
            // position.
            ASSERT_EQ(direct.damage.size(), general.damage.size());
            for (size_t i = 0; i < direct.damage.size(); ++i) {
                EXPECT_EQ(direct.damage[i].x, general.damage[i].x);
                EXPECT_EQ(direct.damage[i].y, general.damage[i].y);
                EXPECT_EQ(direct.damage[i].width, general.damage[i].width);
                EXPECT_EQ(direct.damage[i].height, general.damage[i].height);
            }
        }
    }
}

// A clip the direct path cannot express (not whole pixels) leaves everything to cairo, which
// still draws the scene.
TEST(DirectBlits, AFractionalClipOnTheTargetLeavesTheDrawingToCairo)
{
    auto stage = Node::create(true);
    stage->addChild(bitmap(mottled(20, 14, false), 0, 0));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(target);
    // The clip runs from 0.5 to 10.5, so its edges are not on whole pixels.
    cairo_rectangle(cr, 0.5, 0.5, 10, 10);
    cairo_clip(cr);
    Renderer renderer;
    renderer.render(*stage, cr, 0xFFFFFF, nullptr);
    EXPECT_EQ(renderer.directBitmapsLastFrame(), 0);
    cairo_surface_flush(target);
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target) + 5 * cairo_image_surface_get_stride(target));
    // The target starts cleared, so a non-zero colour at (5,5), inside the clip and on the opaque
    // bitmap, shows that cairo drew it.
    EXPECT_NE(row[5] & 0xFFFFFF, 0u) << "nothing was drawn inside the clip";
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

// What the direct path leaves out: only a bitmap whose every pixel lies under opaque pixels of
// bitmaps drawn after it.
TEST(DirectBlits, OnlyABitmapWhollyUnderOpaquePixelsIsLeftOut)
{
    auto stage = Node::create(true);
    stacked(*stage);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(target);
    Renderer renderer;
    renderer.render(*stage, cr, 0xFFFFFF, nullptr);
    // stacked adds seven bitmaps; all seven are counted as placed directly and one of them as
    // hidden, which the test name says is the one wholly under `cover`.
    EXPECT_EQ(renderer.directBitmapsLastFrame(), 7);
    EXPECT_EQ(renderer.hiddenBitmapsLastFrame(), 1);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

// A bitmap too large for the opaque-area scan at every change is scanned once it is prepared for
// display (what createHardwareSurface asks for), and hides what lies under it; released, it is
// not scanned again. The picture is the same throughout.
TEST(DirectBlits, ALargeBitmapPreparedForDisplayHidesWhatLiesUnderIt)
{
    // A solid opaque bitmap of colour 0x336699, larger than the target on both sides, drawn over
    // the small bitmap at (4,4).
    auto cover = Surface::create(300, 240, true, 0x336699, 0xFF);
    auto stage = Node::create(true);
    stage->addChild(bitmap(mottled(20, 14), 4, 4));
    stage->addChild(bitmap(cover, 0, 0));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    // A fresh renderer each time draws the whole frame.
    auto hidden = [&] {
        Renderer renderer;
        cairo_t* cr = cairo_create(target);
        renderer.render(*stage, cr, 0xFFFFFF, nullptr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target) + 6 * cairo_image_surface_get_stride(target));
        // Pixel (6,6) lies on the small bitmap and under the cover, so it must show the cover's
        // colour whether or not the small bitmap was left out.
        EXPECT_EQ(row[6] & 0xFFFFFF, 0x336699u);
        return renderer.hiddenBitmapsLastFrame();
    };
    EXPECT_EQ(hidden(), 0);
    prepareForDisplay(cover->cairoSourceSurface(), cover->version());
    EXPECT_EQ(hidden(), 1);
    // Changes the surface's pixels and its version, but only at the far corner, outside the
    // target, so the expected colour at (6,6) stays the same.
    cover->setPixel32(299, 239, 0xFF102030);
    EXPECT_EQ(hidden(), 1) << "a change of the pixels undid the preparation";
    releaseDisplayCopy(cover->cairoSourceSurface());
    // After the display copy is released, the bitmap is too large to be scanned again, so nothing
    // is hidden.
    EXPECT_EQ(hidden(), 0);
    cairo_surface_destroy(target);
}
