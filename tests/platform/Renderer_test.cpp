// Rendering a scene into a cairo image surface and reading the pixels back.
#include "platform/Renderer.h"

#include "platform/GraphicsList.h"
#include "platform/Node.h"
#include "platform/Surface.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

using namespace velum::platform;

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

// An opaque target like a window surface.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;

    Canvas(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h))
        , cr(cairo_create(surface))
    {
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    [[nodiscard]] uint32_t at(int x, int y) const
    {
        cairo_surface_flush(surface);
        auto* row = cairo_image_surface_get_data(surface) + size_t(y) * size_t(cairo_image_surface_get_stride(surface));
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
    // Writes a pixel behind the renderer's back, to see whether a render touches it.
    void poke(int x, int y, uint32_t rgb)
    {
        cairo_surface_flush(surface);
        auto* row = cairo_image_surface_get_data(surface) + size_t(y) * size_t(cairo_image_surface_get_stride(surface));
        reinterpret_cast<uint32_t*>(row)[x] = rgb;
        cairo_surface_mark_dirty(surface);
    }
};

std::shared_ptr<Node> filledRect(double x, double y, double w, double h, uint32_t rgb, double alpha = 1)
{
    auto n = Node::create();
    n->graphics()->beginFill(rgb, alpha);
    n->graphics()->drawRect(x, y, w, h);
    n->graphics()->endFill();
    return n;
}

// A node showing a bitmap the way the framework's bitmaps do: one rectangle filled with it.
std::shared_ptr<Node> bitmapNode(const std::shared_ptr<Surface>& s, bool smooth = false)
{
    auto n = Node::create();
    n->graphics()->beginBitmapFill(s, std::nullopt, false, smooth);
    n->graphics()->drawRect(0, 0, s->width(), s->height());
    n->graphics()->endFill();
    return n;
}

bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

std::string hex(uint32_t v)
{
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

std::string str(const std::vector<IRect>& rects)
{
    std::ostringstream s;
    for (const auto& r : rects)
        s << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
    return s.str();
}

bool same(const IRect& a, const IRect& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }

} // namespace

TEST(Renderer, DrawsAFilledRectangleWhereItsNodeIs)
{
    Canvas canvas(40, 40);
    auto stage = Node::create(true);
    auto sprite = filledRect(0, 0, 5, 5, 0xFF0000);
    sprite->setX(10);
    sprite->setY(20);
    stage->addChild(sprite);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    struct Case {
        int x, y;
        uint32_t expected;
    };
    const Case cases[] = {{10, 20, 0xFF0000}, {14, 24, 0xFF0000}, {15, 24, WHITE}, {9, 20, WHITE}, {10, 19, WHITE}, {14, 25, WHITE}};
    for (const auto& c : cases)
        EXPECT_EQ(canvas.at(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(Renderer, AlphaAppliesToAShapeAndToAGroupAsAWhole)
{
    Canvas canvas(40, 40);
    auto stage = Node::create(true);
    auto single = filledRect(0, 0, 10, 10, 0x000000);
    single->setAlpha(0.5);
    stage->addChild(single);
    // Two overlapping black squares in a half-transparent group: the overlap is no darker.
    auto group = Node::create(true);
    group->addChild(filledRect(20, 0, 10, 10, 0x000000));
    group->addChild(filledRect(25, 0, 10, 10, 0x000000));
    group->setAlpha(0.5);
    stage->addChild(group);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    EXPECT_TRUE(near(canvas.at(5, 5), 0x808080, 1)) << hex(canvas.at(5, 5));
    EXPECT_TRUE(near(canvas.at(22, 5), 0x808080, 1)) << hex(canvas.at(22, 5));
    EXPECT_EQ(canvas.at(27, 5), canvas.at(22, 5)) << "overlap composited once";
    EXPECT_EQ(canvas.at(5, 15), WHITE);
}

TEST(Renderer, BitmapFillIsPixelExactAtIdentity)
{
    const int w = 37, h = 23;
    auto bitmap = Surface::create(w, h, false, 0, 255);
    ASSERT_TRUE(bitmap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->setPixel(x, y, uint32_t(x * 0x070503 + y * 0x0B0D11) & 0xFFFFFF);

    for (double x : {3.0, 3.4}) {
        Canvas canvas(50, 40);
        auto stage = Node::create(true);
        auto node = bitmapNode(bitmap);
        node->setPixelSnapping(x == 3.0 ? SNAP_NEVER : SNAP_AUTO);
        node->setX(x);
        node->setY(4);
        stage->addChild(node);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int xx = 0; xx < w; ++xx)
                wrong += canvas.at(3 + xx, 4 + y) != bitmap->getPixel(xx, y);
        EXPECT_EQ(wrong, 0) << "at x " << x;
        EXPECT_EQ(canvas.at(2, 4), WHITE);
        EXPECT_EQ(canvas.at(3 + w, 4), WHITE) << "no repeat";
    }
}

TEST(Renderer, ScaledBitmapIsSampledNearestUnlessSmoothed)
{
    auto pair = Surface::create(2, 1, false, 0x000000, 255);
    pair->setPixel(1, 0, 0xFFFFFF);
    for (bool smooth : {false, true}) {
        Canvas canvas(8, 4);
        auto stage = Node::create(true);
        auto n = bitmapNode(pair, smooth);
        n->setScaleX(4);
        n->setScaleY(4);
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, 0xFF0000, nullptr);
        EXPECT_EQ(canvas.at(0, 1), 0x000000u) << "smooth " << smooth;
        EXPECT_EQ(canvas.at(7, 1), 0xFFFFFFu) << "smooth " << smooth;
        if (smooth)
            EXPECT_TRUE(near(canvas.at(3, 1), 0x808080, 0x50)) << hex(canvas.at(3, 1));
        else
            EXPECT_EQ(canvas.at(3, 1), 0x000000u);
    }
}

TEST(Renderer, ScrollRectClipsAndShiftsTheContent)
{
    Canvas canvas(100, 40);
    auto stage = Node::create(true);
    auto sprite = Node::create(true);
    sprite->addChild(filledRect(0, 0, 100, 100, 0xFF0000));
    sprite->addChild(filledRect(10, 10, 5, 5, 0x00FF00));
    sprite->setScrollRect(Rect{10, 10, 20, 20});
    sprite->setX(50);
    stage->addChild(sprite);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    EXPECT_EQ(canvas.at(50, 0), 0x00FF00) << "content (10, 10) shows at the origin";
    EXPECT_EQ(canvas.at(55, 5), 0xFF0000);
    EXPECT_EQ(canvas.at(69, 19), 0xFF0000);
    EXPECT_EQ(canvas.at(70, 5), WHITE);
    EXPECT_EQ(canvas.at(60, 20), WHITE);
    EXPECT_EQ(canvas.at(49, 5), WHITE);
}

TEST(Renderer, MaskShowsContentOnlyWhereTheMaskDraws)
{
    Canvas canvas(40, 40);
    auto stage = Node::create(true);
    auto content = filledRect(0, 0, 40, 40, 0xFF0000);
    auto mask = filledRect(0, 0, 10, 10, 0x0000FF, 0.2);
    mask->setX(5);
    stage->addChild(content);
    stage->addChild(mask);
    content->setMask(mask);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    EXPECT_EQ(canvas.at(6, 5), 0xFF0000) << "inside the mask, at full strength";
    EXPECT_EQ(canvas.at(20, 5), WHITE) << "outside the mask";
    EXPECT_EQ(canvas.at(2, 5), WHITE);
}

TEST(Renderer, ColourTransformTintsShapesAndBitmaps)
{
    auto black = Surface::create(4, 4, false, 0x000000, 255);
    ColorTransform toRed;
    toRed.redMultiplier = 0;
    toRed.redOffset = 255;
    ColorTransform halfGreen;
    halfGreen.greenMultiplier = 0.5;
    struct Case {
        const char* what;
        std::shared_ptr<Node> node;
        ColorTransform ct;
        uint32_t expected;
    };
    const Case cases[] = {
        {"solid", filledRect(0, 0, 4, 4, 0x000000), toRed, 0xFF0000},
        {"bitmap", bitmapNode(black), toRed, 0xFF0000},
        {"solid halved", filledRect(0, 0, 4, 4, 0x00FF00), halfGreen, 0x008000},
    };
    for (const auto& c : cases) {
        Canvas canvas(10, 10);
        auto stage = Node::create(true);
        auto parent = Node::create(true);
        parent->addChild(c.node);
        parent->setColorTransform(c.ct); // inherited by the child
        stage->addChild(parent);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        EXPECT_TRUE(near(canvas.at(1, 1), c.expected, 1)) << c.what << ": " << hex(canvas.at(1, 1));
    }
}

TEST(Renderer, BlendModesOverGrey)
{
    struct Case {
        int mode;
        uint32_t expected;
    };
    const Case cases[] = {
        {BLEND_NORMAL, 0xFF0000}, {BLEND_LAYER, 0xFF0000},      {BLEND_MULTIPLY, 0x800000}, {BLEND_SCREEN, 0xFF8080},
        {BLEND_ADD, 0xFF8080},    {BLEND_DIFFERENCE, 0x7F8080}, {BLEND_INVERT, 0x7F7F7F},   {BLEND_DARKEN, 0x800000},
        {BLEND_ERASE, 0xFF0000}, // outside a layer it draws normally
    };
    for (const auto& c : cases) {
        Canvas canvas(10, 10);
        auto stage = Node::create(true);
        auto n = filledRect(0, 0, 5, 5, 0xFF0000);
        n->setBlendMode(c.mode);
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, 0x808080, nullptr);
        EXPECT_TRUE(near(canvas.at(2, 2), c.expected, 1)) << "mode " << c.mode << ": " << hex(canvas.at(2, 2));
        EXPECT_EQ(canvas.at(7, 7), 0x808080u) << "mode " << c.mode;
    }
}

TEST(Renderer, EraseInsideALayerCutsThroughToWhatIsBelow)
{
    Canvas canvas(20, 20);
    auto stage = Node::create(true);
    auto layer = Node::create(true);
    layer->setBlendMode(BLEND_LAYER);
    layer->addChild(filledRect(0, 0, 10, 10, 0xFF0000));
    auto eraser = filledRect(0, 0, 5, 5, 0x000000);
    eraser->setBlendMode(BLEND_ERASE);
    layer->addChild(eraser);
    stage->addChild(layer);
    Renderer().render(*stage, canvas.cr, 0x808080, nullptr);
    EXPECT_EQ(canvas.at(2, 2), 0x808080u);
    EXPECT_EQ(canvas.at(7, 7), 0xFF0000u);
}

TEST(Renderer, DrawingCommandsPaintWhereTheirShapesAre)
{
    // A 2 x 2 bitmap with a colour per quadrant.
    auto quad = Surface::create(2, 2, false, 0, 255);
    quad->setPixel(0, 0, 0xFF0000);
    quad->setPixel(1, 0, 0x00FF00);
    quad->setPixel(0, 1, 0x0000FF);
    quad->setPixel(1, 1, 0xFFFF00);

    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    struct Case {
        const char* what;
        std::function<void(GraphicsList&)> draw;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"linear gradient across a box",
         [](GraphicsList& g) {
             GradientStyle s;
             s.colours = {0xFF0000, 0x0000FF};
             s.alphas = {1, 1};
             s.ratios = {0, 255};
             s.matrix = {20 / 1638.4, 0, 0, 10 / 1638.4, 10, 5}; // a 20 x 10 gradient box
             g.beginGradientFill(s);
             g.drawRect(0, 0, 20, 10);
         },
         {{0, 5, 0xF7 << 16 | 0x08}, {19, 5, 0x08 << 16 | 0xF7}, {10, 12, WHITE}}},
        {"line",
         [](GraphicsList& g) {
             g.lineStyle(2, 0x00FF00, 1, false, 0, 1, 0, 3);
             g.moveTo(0, 5);
             g.lineTo(20, 5);
         },
         {{10, 4, 0x00FF00}, {10, 5, 0x00FF00}, {10, 2, WHITE}, {10, 7, WHITE}}},
        {"round rectangle",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             g.drawRoundRect(0, 0, 20, 20, 10, 10);
         },
         {{0, 0, WHITE}, {10, 10, 0xFF0000}, {0, 10, 0xFF0000}, {10, 0, 0xFF0000}}},
        {"shapes in one fill leave even-odd holes",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             g.drawRect(0, 0, 20, 20);
             g.drawRect(5, 5, 10, 10);
         },
         {{2, 2, 0xFF0000}, {10, 10, WHITE}}},
        {"path commands",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             g.drawPath({PATH_MOVE_TO, PATH_LINE_TO, PATH_LINE_TO, PATH_CUBIC_CURVE_TO}, {0, 0, 20, 0, 20, 20, 20, 20, 0, 20, 0, 0}, true);
         },
         {{18, 2, 0xFF0000}, {1, 18, WHITE}}},
        {"solid triangles",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             g.drawTriangles({0, 0, 20, 0, 0, 20}, {}, {}, 0, {}, 0, std::nullopt);
         },
         {{2, 2, 0xFF0000}, {18, 18, WHITE}}},
        {"culled triangle",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             g.drawTriangles({0, 0, 20, 0, 0, 20}, {}, {}, -1, {}, 0, std::nullopt); // clockwise on screen
         },
         {{2, 2, WHITE}}},
        {"textured triangles",
         [&](GraphicsList& g) {
             g.beginBitmapFill(quad, std::nullopt, false, false);
             g.drawTriangles({0, 0, 20, 0, 20, 20, 0, 20}, {0, 1, 2, 0, 2, 3}, {0, 0, 1, 0, 1, 1, 0, 1}, 0, {}, 0,
                             std::nullopt);
         },
         {{3, 3, 0xFF0000}, {16, 3, 0x00FF00}, {3, 16, 0x0000FF}, {16, 16, 0xFFFF00}}},
        {"scaled tile",
         [&](GraphicsList& g) {
             auto sheet = std::make_shared<TileSheet>();
             sheet->surface = quad;
             sheet->addTileRect({1, 0, 1, 1}, std::nullopt);
             g.drawTiles(sheet, {5, 5, 0, 4}, TILE_SCALE);
         },
         {{5, 5, 0x00FF00}, {8, 8, 0x00FF00}, {9, 9, WHITE}, {4, 5, WHITE}}},
        {"points",
         [](GraphicsList& g) { g.drawPoints({10, 10, 3, 3}, {0xFF00FF00}, 0xFF0000FF, 4); },
         {{10, 10, 0x00FF00}, {3, 3, 0x0000FF}, {15, 15, WHITE}}},
    };
    for (const auto& c : cases) {
        Canvas canvas(20, 20);
        auto stage = Node::create(true);
        auto n = Node::create();
        c.draw(*n->graphics());
        n->graphics()->endFill();
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        for (const auto& p : c.probes)
            EXPECT_TRUE(near(canvas.at(p.x, p.y), p.rgb, 12))
                << c.what << " at " << p.x << "," << p.y << ": " << hex(canvas.at(p.x, p.y)) << " not " << hex(p.rgb);
    }
}

TEST(Renderer, OpaqueBackgroundFillsTheBoundsWhenSet)
{
    for (int bg : {0x1000000 | 0x0000FF, 0x0000FF}) {
        Canvas canvas(20, 20);
        auto stage = Node::create(true);
        auto sprite = Node::create(true);
        sprite->addChild(filledRect(0, 0, 5, 5, 0xFF0000));
        sprite->addChild(filledRect(10, 10, 5, 5, 0xFF0000));
        sprite->setBg(bg);
        stage->addChild(sprite);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        EXPECT_EQ(canvas.at(7, 7), (bg & 0x1000000) ? 0x0000FFu : WHITE) << hex(uint32_t(bg));
        EXPECT_EQ(canvas.at(2, 2), 0xFF0000u);
        EXPECT_EQ(canvas.at(17, 17), WHITE);
    }
}

TEST(Renderer, InvisibleNodesAreNotDrawn)
{
    Canvas canvas(10, 10);
    auto stage = Node::create(true);
    auto n = filledRect(0, 0, 10, 10, 0xFF0000);
    n->setVisible(false);
    stage->addChild(n);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    EXPECT_EQ(canvas.at(5, 5), WHITE);
}

TEST(Renderer, UnchangedSceneDrawsNothingAndReportsNoDamage)
{
    Canvas canvas(30, 20);
    auto stage = Node::create(true);
    stage->addChild(filledRect(0, 0, 10, 10, 0xFF0000));
    Renderer r;
    std::vector<IRect> damage;
    r.render(*stage, canvas.cr, WHITE, &damage);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_TRUE(same(damage[0], {0, 0, 30, 20})) << str(damage);

    canvas.poke(5, 5, 0x123456);
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_TRUE(damage.empty()) << str(damage);
    EXPECT_EQ(canvas.at(5, 5), 0x123456u) << "nothing was drawn";

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"property", [&] { stage->children()[0]->setX(1); }},
        {"graphics", [&] { stage->children()[0]->graphics()->lineTo(3, 3); }},
        {"children", [&] { stage->addChild(Node::create()); }},
        {"invalidated", [&] { r.invalidate(); }},
    };
    for (const auto& c : changes) {
        c.apply();
        canvas.poke(25, 15, 0x123456);
        r.render(*stage, canvas.cr, WHITE, &damage);
        ASSERT_EQ(damage.size(), 1u) << c.what;
        EXPECT_TRUE(same(damage[0], {0, 0, 30, 20})) << c.what << " " << str(damage);
        EXPECT_EQ(canvas.at(25, 15), WHITE) << c.what << ": redrawn";
    }
    r.render(*stage, canvas.cr, 0x000000, &damage);
    EXPECT_EQ(damage.size(), 1u) << "a new background redraws";
}

TEST(Renderer, OneChangedRowOfAStageBitmapIsOneRowOfDamage)
{
    Canvas canvas(800, 600);
    auto bitmap = Surface::create(800, 600, false, 0x000000, 255);
    auto stage = Node::create(true);
    stage->addChild(bitmapNode(bitmap));
    Renderer r;
    std::vector<IRect> damage;
    r.render(*stage, canvas.cr, WHITE, &damage);

    for (int x = 0; x < 800; ++x)
        bitmap->setPixel(x, 7, 0x00FF00);
    canvas.poke(3, 100, 0x123456);
    r.render(*stage, canvas.cr, WHITE, &damage);
    ASSERT_EQ(damage.size(), 1u) << str(damage);
    EXPECT_TRUE(same(damage[0], {0, 7, 800, 1})) << str(damage);
    EXPECT_EQ(canvas.at(0, 7), 0x00FF00u);
    EXPECT_EQ(canvas.at(799, 7), 0x00FF00u);
    EXPECT_EQ(canvas.at(0, 8), 0x000000u);
    EXPECT_EQ(canvas.at(3, 100), 0x123456u) << "only the row was drawn";

    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_TRUE(damage.empty()) << "the change was taken: " << str(damage);

    // Pixels changed before a full redraw are on screen after it: no damage is left over.
    bitmap->setPixel(5, 300, 0xFF0000);
    stage->children()[0]->setY(1);
    r.render(*stage, canvas.cr, WHITE, &damage);
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_TRUE(damage.empty()) << str(damage);
}

TEST(Renderer, DamageFollowsWhereAndHowTheBitmapIsShown)
{
    struct Case {
        const char* what;
        double x, y, scale;
        bool smooth;
        int px, py;
        IRect expected;
    };
    const Case cases[] = {
        {"moved and doubled", 10, 20, 2, false, 1, 1, {12, 22, 2, 2}},
        {"half-pixel position rounds out", 0.5, 0, 1, false, 2, 3, {2, 3, 2, 1}},
        {"smoothing reaches the neighbours", 0, 0, 1, true, 5, 5, {3, 3, 5, 5}},
        {"clipped to where the bitmap shows", 0, 0, 1, true, 0, 0, {0, 0, 3, 3}},
        {"clipped to the target", 90, 0, 1, false, 15, 0, {}},
    };
    for (const auto& c : cases) {
        Canvas canvas(100, 100);
        auto bitmap = Surface::create(16, 16, false, 0x000000, 255);
        auto stage = Node::create(true);
        auto n = bitmapNode(bitmap, c.smooth);
        n->setX(c.x);
        n->setY(c.y);
        n->setScaleX(c.scale);
        n->setScaleY(c.scale);
        stage->addChild(n);
        Renderer r;
        std::vector<IRect> damage;
        r.render(*stage, canvas.cr, WHITE, &damage);
        bitmap->setPixel(c.px, c.py, 0xFFFFFF);
        r.render(*stage, canvas.cr, WHITE, &damage);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(damage.empty()) << c.what << ": " << str(damage);
            continue;
        }
        ASSERT_EQ(damage.size(), 1u) << c.what << ": " << str(damage);
        EXPECT_TRUE(same(damage[0], c.expected)) << c.what << ": " << str(damage);
    }
}

TEST(Renderer, PartialRedrawOfATintedBitmapShowsTheNewPixelsTinted)
{
    Canvas canvas(20, 20);
    auto bitmap = Surface::create(20, 20, false, 0x000000, 255);
    auto stage = Node::create(true);
    auto n = bitmapNode(bitmap);
    ColorTransform ct;
    ct.blueOffset = 255;
    n->setColorTransform(ct);
    stage->addChild(n);
    Renderer r;
    std::vector<IRect> damage;
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_EQ(canvas.at(4, 4), 0x0000FFu);
    bitmap->setPixel(4, 4, 0xFF0000);
    r.render(*stage, canvas.cr, WHITE, &damage);
    ASSERT_EQ(damage.size(), 1u) << str(damage);
    EXPECT_TRUE(same(damage[0], {4, 4, 1, 1})) << str(damage);
    EXPECT_EQ(canvas.at(4, 4), 0xFF00FFu);
}

TEST(Renderer, StageViewMatrixForScaleModesAndAlignment)
{
    struct Case {
        const char* what;
        int scaleMode, align;
        Matrix expected;
    };
    // A 400 x 300 stage in an 800 x 900 window.
    const Case cases[] = {
        {"no scale, top left", 1, 1, {1, 0, 0, 1, 0, 0}},
        {"no scale, bottom right", 1, 5, {1, 0, 0, 1, 400, 600}},
        {"show all, top: fits the width, top edge kept", 0, 2, {2, 0, 0, 2, 0, 0}},
        {"show all, left: centred vertically", 0, 4, {2, 0, 0, 2, 0, 150}},
        {"no border: covers the height, centred horizontally", 2, 2, {3, 0, 0, 3, -200, 0}},
        {"exact fit stretches", 3, 1, {2, 0, 0, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        Matrix m = stageViewMatrix(c.scaleMode, c.align, 400, 300, 800, 900);
        EXPECT_DOUBLE_EQ(m.a, c.expected.a) << c.what;
        EXPECT_DOUBLE_EQ(m.d, c.expected.d) << c.what;
        EXPECT_DOUBLE_EQ(m.tx, c.expected.tx) << c.what;
        EXPECT_DOUBLE_EQ(m.ty, c.expected.ty) << c.what;
    }

    // The renderer draws through the target's matrix.
    Canvas canvas(20, 20);
    auto stage = Node::create(true);
    stage->addChild(filledRect(0, 0, 5, 5, 0xFF0000));
    cairo_scale(canvas.cr, 2, 2);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    EXPECT_EQ(canvas.at(9, 9), 0xFF0000u);
    EXPECT_EQ(canvas.at(10, 10), WHITE);
}

TEST(Renderer, VectorShapesAreAntialiasedAsTheRendererIsTold)
{
    // A triangle at fractional coordinates, drawn by the renderer and by cairo directly with the
    // same antialiasing: the same pixels.
    const double pts[3][2] = {{3.3, 2.7}, {36.6, 9.2}, {11.1, 37.4}};
    struct Case {
        cairo_antialias_t antialias;
        bool expectPartialPixels;
    };
    const Case cases[] = {{CAIRO_ANTIALIAS_NONE, false}, {CAIRO_ANTIALIAS_FAST, true}, {CAIRO_ANTIALIAS_GOOD, true},
                          {CAIRO_ANTIALIAS_BEST, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.antialias));
        Canvas drawn(40, 40), direct(40, 40);
        auto stage = Node::create(true);
        auto n = Node::create();
        n->graphics()->beginFill(0x0000FF, 1);
        n->graphics()->moveTo(pts[0][0], pts[0][1]);
        n->graphics()->lineTo(pts[1][0], pts[1][1]);
        n->graphics()->lineTo(pts[2][0], pts[2][1]);
        n->graphics()->endFill();
        stage->addChild(n);
        Renderer r;
        r.setAntialias(c.antialias);
        r.render(*stage, drawn.cr, WHITE, nullptr);

        cairo_set_source_rgb(direct.cr, 1, 1, 1);
        cairo_paint(direct.cr);
        cairo_set_antialias(direct.cr, c.antialias);
        cairo_move_to(direct.cr, pts[0][0], pts[0][1]);
        cairo_line_to(direct.cr, pts[1][0], pts[1][1]);
        cairo_line_to(direct.cr, pts[2][0], pts[2][1]);
        cairo_close_path(direct.cr);
        cairo_set_source_rgb(direct.cr, 0, 0, 1);
        cairo_fill(direct.cr);

        int differing = 0, partial = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                differing += drawn.at(x, y) != direct.at(x, y);
                partial += drawn.at(x, y) != WHITE && drawn.at(x, y) != 0x0000FF;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(partial > 0, c.expectPartialPixels) << partial << " partly covered pixels";
    }
}

TEST(Renderer, ChangingTheAntialiasingRedrawsAnUnchangedScene)
{
    Canvas canvas(20, 20);
    auto stage = Node::create(true);
    auto n = Node::create();
    n->graphics()->beginFill(0x000000, 1);
    n->graphics()->drawEllipse(2.5, 2.5, 15, 15);
    stage->addChild(n);
    Renderer r;
    r.render(*stage, canvas.cr, WHITE, nullptr);
    uint32_t edge = canvas.at(4, 5);
    std::vector<IRect> damage;
    r.setAntialias(CAIRO_ANTIALIAS_NONE);
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_EQ(damage.size(), 1u);
    EXPECT_NE(canvas.at(4, 5), edge);
}

TEST(Renderer, TheFocusRectangleIsABandOfTwoPixelsJustOutsideTheObject)
{
    Canvas canvas(50, 40);
    auto stage = Node::create(true);
    auto n = filledRect(0, 0, 20, 15, 0x00FF00);
    n->setX(10.4);
    n->setY(12);
    stage->addChild(n);
    Renderer r;
    r.setFocusRect(n->getBounds(nullptr, true)); // 10.4 .. 30.4 x 12 .. 27: pixels 10..30 x 12..26
    std::vector<IRect> damage;
    r.render(*stage, canvas.cr, WHITE, &damage);
    int wrongBand = 0, wrongInside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            bool outer = x >= 8 && x < 33 && y >= 10 && y < 29;
            bool inner = x >= 10 && x < 31 && y >= 12 && y < 27;
            if (outer && !inner)
                wrongBand += canvas.at(x, y) != 0xFFFF00;
            if (x >= 11 && x < 30 && y >= 12 && y < 27)
                wrongInside += canvas.at(x, y) != 0x00FF00;
            if (!outer)
                wrongBand += canvas.at(x, y) != WHITE;
        }
    EXPECT_EQ(wrongBand, 0);
    EXPECT_EQ(wrongInside, 0);
    // Taking the rectangle away redraws the frame without it.
    r.setFocusRect(std::nullopt);
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_EQ(damage.size(), 1u);
    EXPECT_EQ(canvas.at(8, 10), WHITE);
}
