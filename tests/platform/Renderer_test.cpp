// Rendering a scene into a cairo image surface and reading the pixels back.
#include "module/scene/Renderer.h"

#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"
#include "module/surface/Surface.h"
#include "tests/platform/Canvas.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

using namespace velum::platform;

namespace {

// Background colour for most renders, in the same 0xRRGGBB form that the tests compare Canvas::at
// results against.
constexpr uint32_t WHITE = 0xFFFFFF;

using velum::test::Canvas;

// Builds a plain node whose graphics list holds one filled rectangle in the node's own
// coordinates. Position, alpha, blend mode and transforms are set on the returned node, so x and y
// here only offset the shape inside it.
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
    // The rectangle matches the surface size exactly, so without repeat the fill covers every
    // texel once. smooth selects filtered sampling, which the scaling and damage tests check.
    n->graphics()->beginBitmapFill(s, std::nullopt, false, smooth);
    n->graphics()->drawRect(0, 0, s->width(), s->height());
    n->graphics()->endFill();
    return n;
}

// Compares only the three low bytes, so any top byte is ignored. Each of red, green and blue may
// differ by at most tolerance: with tolerance 1, 0x7F8080 is near 0x808080.
bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Used only in failure messages, so a wrong pixel prints as hex.
std::string hex(uint32_t v)
{
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

// Formats damage rectangles as "(x,y wxh)" one after another. An empty list gives an empty string.
std::string str(const std::vector<IRect>& rects)
{
    std::ostringstream s;
    for (const auto& r : rects)
        s << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
    return s.str();
}

// Field-by-field equality of two integer rectangles.
bool same(const IRect& a, const IRect& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }

} // namespace

TEST(Renderer, DrawsAFilledRectangleWhereItsNodeIs)
{
    Canvas canvas(40, 40);
    auto stage = Node::create(true);
    // The 5 x 5 square moved to (10, 20) covers device pixels 10..14 across and 20..24 down. The
    // cases probe both inside corners and one pixel past each edge.
    auto sprite = filledRect(0, 0, 5, 5, 0xFF0000);
    sprite->setX(10);
    sprite->setY(20);
    stage->addChild(sprite);
    // Passing nullptr asks for no damage list.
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
    // Black at half alpha over white leaves 255 - 127.5 per channel, about 0x80, hence the
    // tolerance of 1.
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
    // If each child were composited at half alpha on its own, the overlap at x 27 would be darker,
    // about 0x40. Equality with x 22 shows the group is flattened first and faded once.
    EXPECT_EQ(canvas.at(27, 5), canvas.at(22, 5)) << "overlap composited once";
    EXPECT_EQ(canvas.at(5, 15), WHITE);
}

TEST(Renderer, BitmapFillIsPixelExactAtIdentity)
{
    const int w = 37, h = 23;
    auto bitmap = Surface::create(w, h, false, 0, 255);
    ASSERT_TRUE(bitmap);
    // The formula gives neighbouring pixels different colours, so an offset or resampling by a
    // single pixel shows up in the count below.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->setPixel(x, y, uint32_t(x * 0x070503 + y * 0x0B0D11) & 0xFFFFFF);

    // At 3.0 snapping is off and the position is already whole. At 3.4 SNAP_AUTO must move the
    // bitmap to column 3, since both runs compare columns starting at 3.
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
        // The pixel just right of the bitmap must stay background because the fill does not
        // repeat.
        EXPECT_EQ(canvas.at(3 + w, 4), WHITE) << "no repeat";
    }
}

TEST(Renderer, ScaledBitmapIsSampledNearestUnlessSmoothed)
{
    // Black texel at column 0 and white at column 1. Scaled by 4 they cover device columns 0..3
    // and 4..7.
    auto pair = Surface::create(2, 1, false, 0x000000, 255);
    pair->setPixel(1, 0, 0xFFFFFF);
    for (bool smooth : {false, true}) {
        Canvas canvas(8, 4);
        auto stage = Node::create(true);
        auto n = bitmapNode(pair, smooth);
        n->setScaleX(4);
        n->setScaleY(4);
        stage->addChild(n);
        // A red background would show through any gap the scaled fill left.
        Renderer().render(*stage, canvas.cr, 0xFF0000, nullptr);
        EXPECT_EQ(canvas.at(0, 1), 0x000000u) << "smooth " << smooth;
        EXPECT_EQ(canvas.at(7, 1), 0xFFFFFFu) << "smooth " << smooth;
        // Column 3 is the last black one. Nearest sampling keeps it black, while smoothing pulls
        // it toward the white neighbour, so a wide tolerance around mid grey is accepted.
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
    // Content from (10, 10) to (30, 30) is shown, moved so its corner lands at the sprite origin.
    // With x 50 that is device 50..69 x 0..19, and the probes check the pixel past each edge stays
    // white.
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
    // The mask's own colour and its alpha of 0.2 play no part; only where it draws matters, since
    // content under it shows at full strength. At x 5 it covers 5..14 x 0..9.
    auto mask = filledRect(0, 0, 10, 10, 0x0000FF, 0.2);
    mask->setX(5);
    stage->addChild(content);
    stage->addChild(mask);
    // The mask is also a stage child, yet the pixel under it is exact red, so a node used as a
    // mask is not painted itself.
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
    // Multiplier 0 with offset 255 forces red to full whatever the source, so black becomes
    // 0xFF0000.
    toRed.redMultiplier = 0;
    toRed.redOffset = 255;
    ColorTransform halfGreen;
    // Only green is scaled: 0xFF x 0.5 rounds to 0x80.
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
        BlendMode mode;
        uint32_t expected;
    };
    // Red 0xFF0000 over grey 0x80, per channel. Multiply gives 0xFF x 0x80 / 0xFF = 0x80 red.
    // Screen and add saturate red at 0xFF and leave green and blue at 0x80. Difference gives |0xFF
    // - 0x80| = 0x7F red. Invert ignores the colour and turns each 0x80 into 0x7F. Darken takes
    // the minimum.
    const Case cases[] = {
        {BlendMode::NORMAL, 0xFF0000}, {BlendMode::LAYER, 0xFF0000},      {BlendMode::MULTIPLY, 0x800000}, {BlendMode::SCREEN, 0xFF8080},
        {BlendMode::ADD, 0xFF8080},    {BlendMode::DIFFERENCE, 0x7F8080}, {BlendMode::INVERT, 0x7F7F7F},   {BlendMode::DARKEN, 0x800000},
        {BlendMode::ERASE, 0xFF0000}, // outside a layer it draws normally
    };
    for (const auto& c : cases) {
        Canvas canvas(10, 10);
        auto stage = Node::create(true);
        auto n = filledRect(0, 0, 5, 5, 0xFF0000);
        n->setBlendMode(c.mode);
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, 0x808080, nullptr);
        EXPECT_TRUE(near(canvas.at(2, 2), c.expected, 1)) << "mode " << int(c.mode) << ": " << hex(canvas.at(2, 2));
        // Outside the 5 x 5 square every mode must leave the background untouched.
        EXPECT_EQ(canvas.at(7, 7), 0x808080u) << "mode " << int(c.mode);
    }
}

TEST(Renderer, EraseInsideALayerCutsThroughToWhatIsBelow)
{
    Canvas canvas(20, 20);
    auto stage = Node::create(true);
    auto layer = Node::create(true);
    // LAYER flattens the children into a group of their own first, so the eraser's effect stays
    // inside that group.
    layer->setBlendMode(BlendMode::LAYER);
    layer->addChild(filledRect(0, 0, 10, 10, 0xFF0000));
    auto eraser = filledRect(0, 0, 5, 5, 0x000000);
    eraser->setBlendMode(BlendMode::ERASE);
    layer->addChild(eraser);
    stage->addChild(layer);
    Renderer().render(*stage, canvas.cr, 0x808080, nullptr);
    // The eraser's 0..4 square removes the red from the layer, so the grey background shows there
    // rather than black.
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
        // Each case draws into a fresh node's graphics list, and endFill is called afterwards. The
        // probes give expected colours with a tolerance of 12.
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
             // The gradient is defined on a square 1638.4 units wide centred on the origin.
             // Scaling by 20 / 1638.4 and 10 / 1638.4 and moving it to (10, 5) spans the box.
             s.matrix = {20 / 1638.4, 0, 0, 10 / 1638.4, 10, 5}; // a 20 x 10 gradient box
             // Red fades to blue from left to right. At the centre of pixel 0, t = 0.5 / 20 =
             // 0.025, giving about 0xF8 red and 0x06 blue, within the tolerance of 0xF7 and 0x08.
             g.beginGradientFill(s);
             g.drawRect(0, 0, 20, 10);
         },
         {{0, 5, 0xF7 << 16 | 0x08}, {19, 5, 0x08 << 16 | 0xF7}, {10, 12, WHITE}}},
        {"line",
         [](GraphicsList& g) {
             // A 2-wide horizontal line at y 5 covers rows 4 and 5, while rows 2 and 7 stay white.
             g.lineStyle(2, 0x00FF00, 1, false, 0, 1, 0, 3);
             g.moveTo(0, 5);
             g.lineTo(20, 5);
         },
         {{10, 4, 0x00FF00}, {10, 5, 0x00FF00}, {10, 2, WHITE}, {10, 7, WHITE}}},
        {"round rectangle",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             // Corners with radius 5 leave pixel (0, 0) outside, while the midpoints of the top
             // and left edges are inside.
             g.drawRoundRect(0, 0, 20, 20, 10, 10);
         },
         {{0, 0, WHITE}, {10, 10, 0xFF0000}, {0, 10, 0xFF0000}, {10, 0, 0xFF0000}}},
        {"shapes in one fill leave even-odd holes",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             // The inner rectangle in the same fill is covered twice, so under the even-odd rule
             // its interior is a hole.
             g.drawRect(0, 0, 20, 20);
             g.drawRect(5, 5, 10, 10);
         },
         {{2, 2, 0xFF0000}, {10, 10, WHITE}}},
        {"path commands",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             // Twelve numbers: two each for the move and the two lines, and six for the cubic
             // curve (two control points, then the end). The curve from (20, 20) back to (0, 0)
             // passes (10, 17.5) at its parameter midpoint, so it cuts off the bottom-left corner
             // and (1, 18) stays unfilled.
             g.drawPath({PATH_MOVE_TO, PATH_LINE_TO, PATH_LINE_TO, PATH_CUBIC_CURVE_TO}, {0, 0, 20, 0, 20, 20, 20, 20, 0, 20, 0, 0}, true);
         },
         {{18, 2, 0xFF0000}, {1, 18, WHITE}}},
        {"solid triangles",
         [](GraphicsList& g) {
             g.beginFill(0xFF0000, 1);
             // Without indices the three vertices form one triangle, the upper-left half of the
             // square, so (18, 18) lies outside it.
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
             // Four corners, two triangles by index, and uv 0..1 over the whole 2 x 2 bitmap, so
             // each 10 x 10 quadrant shows one texel.
             g.drawTriangles({0, 0, 20, 0, 20, 20, 0, 20}, {0, 1, 2, 0, 2, 3}, {0, 0, 1, 0, 1, 1, 0, 1}, 0, {}, 0,
                             std::nullopt);
         },
         {{3, 3, 0xFF0000}, {16, 3, 0x00FF00}, {3, 16, 0x0000FF}, {16, 16, 0xFFFF00}}},
        {"scaled tile",
         [&](GraphicsList& g) {
             auto sheet = std::make_shared<TileSheet>();
             sheet->surface = quad;
             sheet->addTileRect({1, 0, 1, 1}, std::nullopt);
             // The tile rectangle picks the green texel. The data reads as x, y, tile index and
             // scale, as the probes show: 5 + 4 puts the far edge at 9, so 5..8 is green while 9
             // and 4 are white.
             g.drawTiles(sheet, {5, 5, 0, 4}, TILE_SCALE);
         },
         {{5, 5, 0x00FF00}, {8, 8, 0x00FF00}, {9, 9, WHITE}, {4, 5, WHITE}}},
        {"tiles tinted by their red, green and blue multipliers, and with alpha",
         [&](GraphicsList& g) {
             auto sheet = std::make_shared<TileSheet>();
             sheet->surface = quad;
             sheet->addTileRect({1, 1, 1, 1}, std::nullopt); // yellow
             // Yellow scaled by red 0.5, green 0.25 and blue 1 gives 0x80, 0x40 and 0 (blue was
             // already 0), so 0x804000.
             g.drawTiles(sheet, {2, 2, 0, 4, 0.5, 0.25, 1}, TILE_SCALE | TILE_RGB);
             // This tile has green 0.5 and alpha 0.5 over white. Red stays 0xFF, green becomes
             // (0x80 + 0xFF) / 2 = 0xBF, and blue becomes (0 + 0xFF) / 2 = 0x80.
             g.drawTiles(sheet, {12, 12, 0, 4, 1, 0.5, 1, 0.5}, TILE_SCALE | TILE_RGB | TILE_ALPHA);
         },
         {{3, 3, 0x804000}, {13, 13, 0xFFBF80}}},
        {"points",
         [](GraphicsList& g) { g.drawPoints({10, 10, 3, 3}, {0xFF00FF00}, 0xFF0000FF, 4); },
         {{10, 10, 0x00FF00}, {3, 3, 0x0000FF}, {15, 15, WHITE}}},
    };
    // Each case gets a new canvas, stage and node, so no drawing carries over between cases.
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
    // The first value carries bit 0x1000000 along with blue, and the second is blue alone. Only
    // with that bit set does the background paint, as the check on (7, 7) expects.
    for (int bg : {0x1000000 | 0x0000FF, 0x0000FF}) {
        Canvas canvas(20, 20);
        auto stage = Node::create(true);
        auto sprite = Node::create(true);
        sprite->addChild(filledRect(0, 0, 5, 5, 0xFF0000));
        sprite->addChild(filledRect(10, 10, 5, 5, 0xFF0000));
        sprite->setBg(bg);
        stage->addChild(sprite);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        // (7, 7) lies between the two squares but inside the sprite's bounds 0..15. (17, 17) is
        // outside them, so it stays white in both runs.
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
    // An invisible child is skipped, so its red square never reaches the canvas.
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
    // The first render has no previous frame, so it reports the whole 30 x 20 target as one damage
    // rectangle.
    r.render(*stage, canvas.cr, WHITE, &damage);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_TRUE(same(damage[0], {0, 0, 30, 20})) << str(damage);

    // Poking a pixel behind the renderer's back reveals whether the next render repaints it.
    canvas.poke(5, 5, 0x123456);
    r.render(*stage, canvas.cr, WHITE, &damage);
    // The same vector is reused, so render replaces its contents. Nothing changed, so it is left
    // empty and the poked pixel survives.
    EXPECT_TRUE(damage.empty()) << str(damage);
    EXPECT_EQ(canvas.at(5, 5), 0x123456u) << "nothing was drawn";

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // Each kind of change, applied alone before one render, must cause a full-frame redraw: a node
    // property, a graphics command, a new child, or an explicit invalidate on the renderer.
    const Change changes[] = {
        {"property", [&] { stage->children()[0]->setX(1); }},
        {"graphics", [&] { stage->children()[0]->graphics()->lineTo(3, 3); }},
        {"children", [&] { stage->addChild(Node::create()); }},
        {"invalidated", [&] { r.invalidate(); }},
    };
    for (const auto& c : changes) {
        c.apply();
        // The poked corner lies outside the red square, so seeing it white again proves the
        // background was repainted there.
        canvas.poke(25, 15, 0x123456);
        r.render(*stage, canvas.cr, WHITE, &damage);
        ASSERT_EQ(damage.size(), 1u) << c.what;
        EXPECT_TRUE(same(damage[0], {0, 0, 30, 20})) << c.what << " " << str(damage);
        EXPECT_EQ(canvas.at(25, 15), WHITE) << c.what << ": redrawn";
    }
    // Only the background colour changes here, from white to black.
    r.render(*stage, canvas.cr, 0x000000, &damage);
    EXPECT_EQ(damage.size(), 1u) << "a new background redraws";
}

TEST(Renderer, OneChangedRowOfAStageBitmapIsOneRowOfDamage)
{
    Canvas canvas(800, 600);
    // A bitmap the size of the canvas makes each changed texel a changed device pixel.
    auto bitmap = Surface::create(800, 600, false, 0x000000, 255);
    auto stage = Node::create(true);
    stage->addChild(bitmapNode(bitmap));
    Renderer r;
    std::vector<IRect> damage;
    r.render(*stage, canvas.cr, WHITE, &damage);

    // Row 7 changes across all 800 columns.
    for (int x = 0; x < 800; ++x)
        bitmap->setPixel(x, 7, 0x00FF00);
    canvas.poke(3, 100, 0x123456);
    r.render(*stage, canvas.cr, WHITE, &damage);
    ASSERT_EQ(damage.size(), 1u) << str(damage);
    // The damage is exactly the changed row, not the whole bitmap or frame.
    EXPECT_TRUE(same(damage[0], {0, 7, 800, 1})) << str(damage);
    EXPECT_EQ(canvas.at(0, 7), 0x00FF00u);
    EXPECT_EQ(canvas.at(799, 7), 0x00FF00u);
    EXPECT_EQ(canvas.at(0, 8), 0x000000u);
    EXPECT_EQ(canvas.at(3, 100), 0x123456u) << "only the row was drawn";

    // The pending change was taken by the previous render, so a further render reports nothing.
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_TRUE(damage.empty()) << "the change was taken: " << str(damage);

    // Pixels changed before a full redraw are on screen after it: no damage is left over.
    bitmap->setPixel(5, 300, 0xFF0000);
    stage->children()[0]->setY(1);
    r.render(*stage, canvas.cr, WHITE, &damage);
    // This second render would still report the pixel at (5, 300) if the full redraw had not also
    // taken the bitmap's pending changes.
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_TRUE(damage.empty()) << str(damage);
}

TEST(Renderer, ChangesOverMostOfTheFrameRedrawItWhole)
{
    Canvas canvas(100, 100);
    // Two 40-row bitmaps at rows 0..39 and 60..99 leave a background strip at 40..59 between them.
    auto top = Surface::create(100, 40, false, 0x000000, 255);
    auto bottom = Surface::create(100, 40, false, 0x000000, 255);
    auto stage = Node::create(true);
    stage->addChild(bitmapNode(top));
    auto lower = bitmapNode(bottom);
    lower->setY(60);
    stage->addChild(lower);
    Renderer r;
    std::vector<IRect> damage;
    r.render(*stage, canvas.cr, WHITE, &damage);

    top->fillRect(Rect{0, 0, 100, 40}, 0xFF0000, 255);
    // One bitmap changed, 40% of the frame, reported as exactly its own rectangle.
    r.render(*stage, canvas.cr, WHITE, &damage);
    ASSERT_EQ(damage.size(), 1u) << str(damage);
    EXPECT_TRUE(same(damage[0], {0, 0, 100, 40})) << "40% of the frame: " << str(damage);

    top->fillRect(Rect{0, 0, 100, 40}, 0x00FF00, 255);
    bottom->fillRect(Rect{0, 0, 100, 40}, 0x0000FF, 255);
    // Both changed, 80% of the frame, reported as one full-frame rectangle rather than two. The
    // white strip between them must still be right afterwards.
    r.render(*stage, canvas.cr, WHITE, &damage);
    ASSERT_EQ(damage.size(), 1u) << str(damage);
    EXPECT_TRUE(same(damage[0], {0, 0, 100, 100})) << "80% of the frame: " << str(damage);
    EXPECT_EQ(canvas.at(50, 10), 0x00FF00u);
    EXPECT_EQ(canvas.at(50, 50), WHITE);
    EXPECT_EQ(canvas.at(50, 90), 0x0000FFu);
}

TEST(Renderer, DamageFollowsWhereAndHowTheBitmapIsShown)
{
    // px, py is the texel changed after the first render. expected is the device damage the second
    // render must report, where an empty rectangle means none.
    struct Case {
        const char* what;
        double x, y, scale;
        bool smooth;
        int px, py;
        IRect expected;
    };
    // Doubled at (10, 20), texel (1, 1) covers 12..13 x 22..23. At x 0.5, texel 2 spans 2.5..3.5
    // and rounds out to columns 2 and 3. Smoothing reaches two texels each side, so texel 5 gives
    // 3..7. At texel 0 that reach is cut at the bitmap's edge, leaving 0..2. At x 90, texel 15
    // lands at column 105, past the 100-wide target.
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
        // White on black, so the changed texel really differs.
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
    // Blue offset 255 makes black pixels blue, and a new red pixel becomes red plus full blue,
    // 0xFF00FF.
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
    // Only the changed texel is redrawn, and it is drawn through the node's colour transform.
    EXPECT_TRUE(same(damage[0], {4, 4, 1, 1})) << str(damage);
    EXPECT_EQ(canvas.at(4, 4), 0xFF00FFu);
}

TEST(Renderer, StageViewMatrixForScaleModesAndAlignment)
{
    struct Case {
        const char* what;
        // scaleMode and align are passed as plain numbers, with the meanings the case descriptions
        // give them.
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
        // 400 x 300 into 800 x 900 gives fit factors of 2 across and 3 down. Show all takes the
        // smaller, 2, drawing 800 x 600 with 300 rows spare, so 150 on each side when centred. No
        // border takes the larger, 3, drawing 1200 x 900 with 400 columns too many, so -200 when
        // centred. Exact fit keeps both factors. No scale keeps 1, and bottom right moves by the
        // spare 400 x 600.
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
    // Scaling the target by 2 before render makes the 5 x 5 square cover device pixels 0..9, so
    // the renderer keeps the context's existing matrix.
    cairo_scale(canvas.cr, 2, 2);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    EXPECT_EQ(canvas.at(9, 9), 0xFF0000u);
    EXPECT_EQ(canvas.at(10, 10), WHITE);
}

TEST(Renderer, SubtractTakesTheLayerFromTheBackdropFlooredAtZero)
{
    // Over grey 0x80: each channel becomes max(0, backdrop - alpha x layer), on the stage and
    // when a display object is drawn into a bitmap with the blend mode.
    struct Case {
        uint32_t rgb;
        double alpha;
        uint32_t expected;
    };
    // Red 0x80 - 0xFF floors at 0. Green is 0x80 - 0x40 = 0x40, or 0x80 - 0x20 = 0x60 at alpha
    // 0.5. Blue stays at 0x80. The grey case takes 0x10 from every channel.
    const Case cases[] = {{0xFF4000, 1.0, 0x004080}, {0xFF4000, 0.5, 0x006080}, {0x101010, 1.0, 0x707070}};
    for (const auto& c : cases) {
        Canvas canvas(10, 10);
        auto stage = Node::create(true);
        auto n = filledRect(0, 0, 5, 5, c.rgb, c.alpha);
        n->setBlendMode(BlendMode::SUBTRACT);
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, 0x808080, nullptr);
        EXPECT_TRUE(near(canvas.at(2, 2), c.expected, 1)) << "stage, layer " << hex(c.rgb) << ": " << hex(canvas.at(2, 2));
        EXPECT_EQ(canvas.at(7, 7), 0x808080u);

        Canvas bitmap(10, 10);
        // The second canvas is painted grey first, so drawContent has the same backdrop as the
        // stage render.
        cairo_set_source_rgb(bitmap.cr, 0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0);
        cairo_paint(bitmap.cr);
        auto holder = Node::create(true);
        holder->addChild(filledRect(0, 0, 5, 5, c.rgb, c.alpha));
        // Draws the holder straight into the given context with an identity matrix, an empty
        // colour transform and the blend mode passed in. The result must match the stage render.
        Renderer::drawContent(*holder, bitmap.cr, Matrix{}, ColorTransform{}, BlendMode::SUBTRACT);
        EXPECT_TRUE(near(bitmap.at(2, 2), c.expected, 1)) << "drawn into a bitmap, layer " << hex(c.rgb) << ": "
                                                          << hex(bitmap.at(2, 2));
        EXPECT_EQ(bitmap.at(7, 7), 0x808080u);
    }
}

TEST(Renderer, BitmapFillWithoutRepeatLeavesTheShapeBeyondTheBitmapEmpty)
{
    // A 4 x 4 red bitmap filling a 12 x 12 square, scaled up twice, smoothed or not: past the
    // bitmap's 8 x 8 device pixels nothing is painted.
    auto red = Surface::create(4, 4, false, 0xFF0000, 255);
    for (bool smooth : {false, true}) {
        Canvas canvas(16, 16);
        auto stage = Node::create(true);
        auto n = Node::create();
        // The fill's own matrix scales the bitmap by 2, so it covers only 0..7 of the 12 x 12
        // square.
        n->graphics()->beginBitmapFill(red, Matrix{2, 0, 0, 2, 0, 0}, false, smooth);
        n->graphics()->drawRect(0, 0, 12, 12);
        n->graphics()->endFill();
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        EXPECT_EQ(canvas.at(3, 3), 0xFF0000u) << "smooth " << smooth;
        EXPECT_EQ(canvas.at(6, 6), 0xFF0000u) << "smooth " << smooth;
        EXPECT_EQ(canvas.at(9, 3), WHITE) << "smooth " << smooth << ": right of the bitmap";
        EXPECT_EQ(canvas.at(3, 9), WHITE) << "smooth " << smooth << ": below the bitmap";
        EXPECT_EQ(canvas.at(11, 11), WHITE) << "smooth " << smooth;
        // hitTest agrees with what is painted: it hits inside the bitmap and misses in the
        // unpainted part of the square.
        EXPECT_TRUE(n->graphics()->hitTest(3, 3)) << "smooth " << smooth;
        EXPECT_FALSE(n->graphics()->hitTest(10, 10)) << "smooth " << smooth << ": nothing is drawn there";
    }
}

TEST(Renderer, BitmapAtAFractionalPositionCoversItsPartialEdgePixels)
{
    // A black 4 x 4 bitmap at (2.25, 1.5) without snapping covers three quarters of device
    // column 2, a quarter of column 6, half of rows 1 and 5, and the pixels between fully.
    auto black = Surface::create(4, 4, false, 0x000000, 255);
    Canvas canvas(10, 8);
    auto stage = Node::create(true);
    auto n = bitmapNode(black);
    // Snapping is off, so the fractional offset is kept.
    n->setPixelSnapping(SNAP_NEVER);
    n->setX(2.25);
    n->setY(1.5);
    stage->addChild(n);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    struct Case {
        int x, y;
        uint32_t expected;
    };
    // Coverage becomes grey over white. Column 2, covered 0.75, gives 255 x 0.25 = 0x40. Column 6,
    // covered 0.25, gives 0xBF. Rows 1 and 5, covered 0.5, give 0x80. Corner (6, 5), covered 0.25
    // x 0.5 = 0.125, gives 255 x 0.875, about 0xDF.
    const Case cases[] = {{4, 3, 0x000000}, {2, 3, 0x404040}, {6, 3, 0xBFBFBF}, {4, 1, 0x808080},
                          {4, 5, 0x808080}, {6, 5, 0xDFDFDF}, {7, 3, WHITE},    {4, 6, WHITE}};
    for (const auto& c : cases)
        EXPECT_TRUE(near(canvas.at(c.x, c.y), c.expected, 2)) << c.x << "," << c.y << ": " << hex(canvas.at(c.x, c.y));
}

TEST(Renderer, AlphaOffsetIsAddedAfterTheAlphaMultiplier)
{
    // A black square of alpha 0.5 (127.5 of 255) over white. Each transform makes the alpha
    // A x multiplier + offset, and a parent's transform applies to what its child's made.
    ColorTransform multiplyHalf;
    multiplyHalf.alphaMultiplier = 0.5;
    ColorTransform halfPlus64 = multiplyHalf;
    halfPlus64.alphaOffset = 64;
    ColorTransform plus64;
    plus64.alphaOffset = 64;
    struct Case {
        const char* what;
        ColorTransform own, parent;
        double alpha; // of 255
    };
    // Traced: 127.5 x 0.5 + 64 = 127.75. The offset, then the parent's halving, gives (127.5 + 64)
    // x 0.5 = 95.75. Halving, then the parent's offset, gives 127.75 again.
    const Case cases[] = {
        {"multiplier and offset", halfPlus64, {}, 127.5 * 0.5 + 64},
        {"offset in a halved parent", plus64, multiplyHalf, (127.5 + 64) * 0.5},
        {"halved in a parent with an offset", multiplyHalf, plus64, 127.5 * 0.5 + 64},
    };
    for (const auto& c : cases) {
        Canvas canvas(10, 10);
        auto stage = Node::create(true);
        auto parent = Node::create(true);
        auto n = filledRect(0, 0, 5, 5, 0x000000, 0.5);
        n->setColorTransform(c.own);
        parent->setColorTransform(c.parent);
        parent->addChild(n);
        stage->addChild(parent);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        // Black at that alpha over white leaves 255 - alpha per channel; for example 255 - 95.75
        // rounds to 159.
        int grey = int(std::lround(255 - c.alpha));
        uint32_t expected = uint32_t(grey) * 0x010101u;
        EXPECT_TRUE(near(canvas.at(2, 2), expected, 2)) << c.what << ": " << hex(canvas.at(2, 2)) << " expected "
                                                        << hex(expected);
    }
}

TEST(Renderer, ColourTransformOfAGradientAppliesToItsPixels)
{
    // Where a transformed channel clamps, transforming the stops and then interpolating differs
    // from interpolating and then transforming each pixel; the pixels are what is transformed.
    ColorTransform doubleRed;
    doubleRed.redMultiplier = 2;
    ColorTransform greenLess128;
    greenLess128.greenOffset = -128;
    struct Case {
        const char* what;
        uint32_t from, to;
        ColorTransform ct;
        int shift;
        std::function<double(double)> channelAt; // of t in 0..1
    };
    // At x 60, t is 0.605. Doubling the pixel gives 308.55, clamped to 255. Doubling the stops
    // first would give 255 x 0.605, about 154, so the probes tell the two orders apart.
    const Case cases[] = {
        {"red doubled", 0x000000, 0xFF0000, doubleRed, 16, [](double t) { return std::min(255.0, 2 * 255 * t); }},
        {"green less 128", 0x00FF00, 0x000000, greenLess128, 8,
         [](double t) { return std::max(0.0, 255 * (1 - t) - 128); }},
    };
    for (const auto& c : cases) {
        Canvas canvas(100, 4);
        auto stage = Node::create(true);
        auto n = Node::create();
        GradientStyle g;
        g.colours = {c.from, c.to};
        g.alphas = {1, 1};
        g.ratios = {0, 255};
        // 100 wide and 4 tall, centred at (50, 2), so t at pixel x is (x + 0.5) / 100, as the
        // expected values use.
        g.matrix = {100 / 1638.4, 0, 0, 4 / 1638.4, 50, 2};
        n->graphics()->beginGradientFill(g);
        n->graphics()->drawRect(0, 0, 100, 4);
        n->graphics()->endFill();
        n->setColorTransform(c.ct);
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        for (int x : {10, 24, 40, 60, 90}) {
            double expected = c.channelAt((x + 0.5) / 100);
            // Only the transformed channel is read.
            int got = int((canvas.at(x, 1) >> c.shift) & 0xFF);
            EXPECT_NEAR(got, expected, 3) << c.what << " at x " << x;
        }
    }
}

TEST(Renderer, LinearRgbGradientsMixColoursInLinearLight)
{
    // Across 256 pixels, each channel at t is the sRGB encoding of the linear mix of the two
    // stops' linear values; radial gradients take the same stops.
    auto toLinear = [](double v) {
        v /= 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    auto toSrgb = [](double v) { return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055); };
    struct Case {
        const char* what;
        uint32_t from, to;
    };
    const Case cases[] = {{"black to white", 0x000000, 0xFFFFFF}, {"red to blue", 0xFF0000, 0x0000FF},
                          {"dark green to orange", 0x104010, 0xFF8020}};
    for (const auto& c : cases) {
        Canvas canvas(256, 4);
        auto stage = Node::create(true);
        auto n = Node::create();
        GradientStyle g;
        g.colours = {c.from, c.to};
        g.alphas = {1, 1};
        g.ratios = {0, 255};
        // Set to 1 here; the expected values below require linear-light mixing.
        g.interpolation = 1;
        g.matrix = {256 / 1638.4, 0, 0, 4 / 1638.4, 128, 2};
        n->graphics()->beginGradientFill(g);
        n->graphics()->drawRect(0, 0, 256, 4);
        n->graphics()->endFill();
        stage->addChild(n);
        Renderer().render(*stage, canvas.cr, WHITE, nullptr);
        for (int x : {3, 20, 64, 128, 200, 250}) {
            double t = (x + 0.5) / 256;
            for (int shift : {16, 8, 0}) {
                double a = toLinear((c.from >> shift) & 0xFF), b = toLinear((c.to >> shift) & 0xFF);
                // For black to white at t 0.5, the linear mix 0.5 encodes to about 188, not the
                // 128 a plain sRGB mix would give.
                double expected = toSrgb(a + (b - a) * t);
                EXPECT_NEAR(int((canvas.at(x, 1) >> shift) & 0xFF), expected, 2)
                    << c.what << " at x " << x << ", channel shift " << shift;
            }
        }
    }
}

TEST(Renderer, TexturedTrianglesWithPerspectiveWeightsMapInPerspective)
{
    // A 40 x 40 square of two triangles whose right-hand corners are four times as far (t 0.25)
    // shows an 8 x 8 bitmap of distinct colours as a plane seen in perspective: at a pixel
    // centre with barycentric weights l, u = sum(l u t) / sum(l t) (v likewise). Pixels whose
    // u or v lie within 0.05 texel of a texel border, or near the diagonal, are not checked.
    auto tex = Surface::create(8, 8, false, 0, 255);
    // Red grows with the texel column and green with the row, 32 a step, so every texel differs.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tex->setPixel(x, y, uint32_t(x * 32) << 16 | uint32_t(y * 32) << 8 | 0x80);
    const std::vector<double> xy = {0, 0, 40, 0, 40, 40, 0, 40};
    // Three numbers per vertex, u, v and t. The left corners have t 1 and the right ones 0.25.
    const std::vector<double> uvt = {0, 0, 1, 1, 0, 0.25, 1, 1, 0.25, 0, 1, 1};
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    Canvas canvas(40, 40);
    auto stage = Node::create(true);
    auto n = Node::create();
    n->graphics()->beginBitmapFill(tex, std::nullopt, false, false);
    n->graphics()->drawTriangles(xy, {0, 1, 2, 0, 2, 3}, uvt, 0, {}, 0, std::nullopt);
    n->graphics()->endFill();
    stage->addChild(n);
    Renderer().render(*stage, canvas.cr, WHITE, nullptr);
    int checked = 0, wrong = 0;
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 40; ++px) {
            double X = px + 0.5, Y = py + 0.5;
            // Pixels within 1.5 of the shared diagonal are skipped, since either triangle might
            // own them.
            if (std::abs(X - Y) < 1.5)
                continue;
            // Above the diagonal (X > Y) lies triangle 0, 1, 2; below it lies 0, 2, 3.
            const int* tri = X > Y ? tris[0] : tris[1];
            const double* a = &xy[2 * size_t(tri[0])];
            const double* b = &xy[2 * size_t(tri[1])];
            const double* c = &xy[2 * size_t(tri[2])];
            // Barycentric weights from signed areas: l1 weights vertex b, l2 weights c, and a gets
            // the remainder.
            double det = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
            double l1 = ((X - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (Y - a[1])) / det;
            double l2 = ((b[0] - a[0]) * (Y - a[1]) - (X - a[0]) * (b[1] - a[1])) / det;
            double l[3] = {1 - l1 - l2, l1, l2};
            double su = 0, sv = 0, q = 0;
            for (int k = 0; k < 3; ++k) {
                const double* t = &uvt[3 * size_t(tri[k])];
                su += l[k] * t[0] * t[2];
                sv += l[k] * t[1] * t[2];
                q += l[k] * t[2];
            }
            // Dividing by the interpolated t gives perspective-correct u and v, scaled to texel
            // units of the 8 x 8 bitmap. A plain linear mix would space the texel borders evenly
            // instead.
            su = su / q * 8;
            sv = sv / q * 8;
            // Near a texel border, rounding could pick either texel, so such pixels are not
            // checked.
            if (std::abs(su - std::round(su)) < 0.05 || std::abs(sv - std::round(sv)) < 0.05)
                continue;
            ++checked;
            wrong += canvas.at(px, py) != tex->getPixel(int(su), int(sv));
        }
    // Makes sure the skipping leaves enough pixels for the check to mean something.
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels";
}

TEST(Renderer, BlendModesWithoutAnSvgEquivalentFollowTheirFormulas)
{
    // Over a backdrop B, a layer of colour S and alpha a gives, per channel (0..255):
    // ADD min(255, B + aS); SUBTRACT max(0, B - aS); INVERT B + a(255 - 2B). ERASE and ALPHA act
    // on their LAYER parent, here an opaque red square R: ERASE leaves R with alpha 1 - a, ALPHA
    // with alpha a (and nothing where the child draws nothing); the parent is then composited
    // over B.
    const uint32_t backdrop = 0x806040, colour = 0xC04020, red = 0xFF0000;
    const double a = 0.5;
    auto ch = [](uint32_t c, int shift) { return double((c >> shift) & 0xFF); };
    // Applies a formula to each channel of backdrop and colour, clamps the result to 0..255 and
    // rounds it. For example, ADD on red gives 0x80 + 0.5 x 0xC0 = 224.
    auto perChannel = [&](const std::function<double(double, double)>& f) {
        uint32_t out = 0;
        for (int shift : {16, 8, 0})
            out |= uint32_t(std::lround(std::clamp(f(ch(backdrop, shift), ch(colour, shift)), 0.0, 255.0))) << shift;
        return out;
    };
    // Opaque red at the given alpha over the backdrop, for the layer cases. At alpha 0.5 the red
    // channel is 0.5 x 255 + 0.5 x 128 = 191.5, rounded to 192.
    auto redOver = [&](double alpha) {
        uint32_t out = 0;
        for (int shift : {16, 8, 0})
            out |= uint32_t(std::lround(alpha * ch(red, shift) + (1 - alpha) * ch(backdrop, shift))) << shift;
        return out;
    };
    struct Case {
        const char* what;
        BlendMode mode;
        bool inLayer;
        uint32_t under, beside; // under the child, and in the parent beside it
    };
    const Case cases[] = {
        {"add", BlendMode::ADD, false, perChannel([&](double b, double s) { return b + a * s; }), backdrop},
        {"subtract", BlendMode::SUBTRACT, false, perChannel([&](double b, double s) { return b - a * s; }), backdrop},
        {"invert", BlendMode::INVERT, false, perChannel([&](double b, double) { return b + a * (255 - 2 * b); }), backdrop},
        {"erase", BlendMode::ERASE, true, redOver(1 - a), red},
        {"alpha", BlendMode::ALPHA, true, redOver(a), backdrop},
    };
    for (const auto& c : cases) {
        Canvas canvas(20, 10);
        auto stage = Node::create(true);
        auto parent = Node::create(true);
        // Only the ERASE and ALPHA cases give the parent LAYER mode and a full red square under
        // the child. In the others the parent holds the child alone.
        if (c.inLayer) {
            parent->setBlendMode(BlendMode::LAYER);
            parent->addChild(filledRect(0, 0, 20, 10, red));
        }
        auto child = filledRect(0, 0, 10, 10, colour, a);
        child->setBlendMode(c.mode);
        parent->addChild(child);
        stage->addChild(parent);
        Renderer().render(*stage, canvas.cr, backdrop, nullptr);
        EXPECT_TRUE(near(canvas.at(5, 5), c.under, 1)) << c.what << ": " << hex(canvas.at(5, 5)) << " not " << hex(c.under);
        // At x 15 the child draws nothing. ERASE leaves the red parent untouched there, ALPHA
        // keeps nothing of the parent, and the other modes show the backdrop.
        EXPECT_TRUE(near(canvas.at(15, 5), c.beside, 1)) << c.what << " beside: " << hex(canvas.at(15, 5)) << " not "
                                                         << hex(c.beside);
    }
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
        // Labels any failure with the antialias value.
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
        // The renderer is told the antialias mode. The direct drawing below sets the same mode on
        // its own context, so the two results must match pixel for pixel.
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
                // Any pixel neither white nor full blue is partly covered, which only antialiasing
                // produces.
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
    // An edge pixel under the renderer's default antialiasing; drawing with NONE must change it.
    uint32_t edge = canvas.at(4, 5);
    std::vector<IRect> damage;
    r.setAntialias(CAIRO_ANTIALIAS_NONE);
    // Nothing in the scene changed, yet the new mode must cause a redraw reported as one
    // rectangle.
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
            // outer is the object's pixels grown by 2 each way: 8..32 across and 10..28 down.
            bool outer = x >= 8 && x < 33 && y >= 10 && y < 29;
            bool inner = x >= 10 && x < 31 && y >= 12 && y < 27;
            if (outer && !inner)
                wrongBand += canvas.at(x, y) != 0xFFFF00;
            // Columns 10 and 30 are only partly covered by the green fill at x 10.4, so the inside
            // check runs from 11 to 29.
            if (x >= 11 && x < 30 && y >= 12 && y < 27)
                wrongInside += canvas.at(x, y) != 0x00FF00;
            if (!outer)
                wrongBand += canvas.at(x, y) != WHITE;
        }
    EXPECT_EQ(wrongBand, 0);
    EXPECT_EQ(wrongInside, 0);
    // Taking the rectangle away redraws the frame without it.
    r.setFocusRect(std::nullopt);
    // Removing the rectangle counts as a change: one damage rectangle, and the band's corner pixel
    // is white again.
    r.render(*stage, canvas.cr, WHITE, &damage);
    EXPECT_EQ(damage.size(), 1u);
    EXPECT_EQ(canvas.at(8, 10), WHITE);
}
