// Drawing data against the real module: drawGraphicsData and drawGraphicsDatum draw exactly the
// picture of the equivalent Graphics calls, pixel for pixel.
#include "velum/display/BitmapData.h"
#include "velum/display/Graphics.h"
#include "velum/display/GraphicsBitmapFill.h"
#include "velum/display/GraphicsEndFill.h"
#include "velum/display/GraphicsGradientFill.h"
#include "velum/display/GraphicsPath.h"
#include "velum/display/GraphicsSolidFill.h"
#include "velum/display/GraphicsStroke.h"
#include "velum/display/GraphicsTrianglePath.h"
#include "velum/display/Sprite.h"
#include "velum/geom/Matrix.h"
#include "tests/platform/module/ModuleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velum::display;
using kiln::Ref;
using velum::geom::Matrix;
using DataList = std::vector<Ref<IGraphicsData>>;

using GraphicsDataModule = RealModule;

// Side of the square bitmap every picture is drawn into. All coordinates in the cases below stay
// within 0 to 64, apart from one curve's control point.
constexpr int SIZE = 64;
// Opaque white in ARGB, cast to int because getPixel32 answers an int. It fills every target
// bitmap and makes up the blank reference picture.
constexpr int WHITE = int(0xFFFFFFFFu);

// Wraps a list of Dynamic values in a kiln::Array, the form that drawPath, drawTriangles and the
// gradient arguments take.
Ref<kiln::Array> array(std::vector<kiln::Dynamic> items) { return kiln::make<kiln::Array>(std::move(items)); }

// The pixels of a sprite drawn by `draw` into a white SIZE x SIZE bitmap, row by row.
std::vector<int> picture(const std::function<void(Graphics&)>& draw)
{
    auto sprite = kiln::make<Sprite>();
    draw(*sprite->graphics());
    // An opaque target, so every pixel reads back with full alpha and the pictures compare
    // exactly.
    auto target = kiln::make<BitmapData>(SIZE, SIZE, false, WHITE);
    target->draw(*sprite);
    // Row-major order: pixel (x, y) sits at index y * SIZE + x. For example, (50, 40) is at 64 *
    // 40 + 50 = 2610.
    std::vector<int> out;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            out.push_back(target->getPixel32(x, y));
    return out;
}

Ref<BitmapData> checker()
{
    // Built once and kept, so the direct drawing and the data drawing of a case fill from the very
    // same BitmapData.
    static Ref<BitmapData> b = [] {
        auto d = kiln::make<BitmapData>(8, 8, true, 0);
        // Cells where x + y is odd are opaque; the others have alpha 0x80 and a colour that grows
        // with x and y. For example, (2, 0) gives 0x80F0A000 + 0x20 = 0x80F0A020.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                d->setPixel32(x, y, ((x + y) & 1) ? int(0xFF2040C0u) : int(0x80F0A000u) + x * 0x10 + y * 0x1000);
        return d;
    }();
    return b;
}

// A star drawn with crossing lines: even-odd and non-zero fill it differently.
Ref<kiln::Array> starCommands() { return array({1, 2, 2, 2, 2}); }
// Five points, one per command: the move to (32, 4) and four lines. The path does not return to
// its start, so filling closes it.
Ref<kiln::Array> starData() { return array({32, 4, 50, 58, 4, 22, 60, 22, 14, 58}); }

} // namespace

// Each case draws the same picture twice more from data: once with the whole list and once datum
// by datum. Both results must equal the direct drawing pixel for pixel.
TEST_F(GraphicsDataModule, DataDrawTheSamePictureAsTheEquivalentCalls)
{
    struct Case {
        const char* name;
        std::function<void(Graphics&)> direct;
        // A factory rather than a list, so each data drawing builds its own objects.
        std::function<DataList()> data;
    };
    const std::vector<Case> cases = {
        {"solid fill, even-odd path, end fill",
         [](Graphics& g) {
             g.beginFill(0x3366CC, 0.75);
             g.drawPath(starCommands(), starData());
             g.endFill();
         },
         [] {
             return DataList{kiln::make<GraphicsSolidFill>(0x3366CC, 0.75), kiln::make<GraphicsPath>(starCommands(), starData()),
                             kiln::make<GraphicsEndFill>()};
         }},
        {"non-zero winding",
         [](Graphics& g) {
             // Neither version of this case ends its fill; the open fill is still drawn.
             g.beginFill(0xCC3300);
             g.drawPath(starCommands(), starData(), GraphicsPathWinding::NON_ZERO);
         },
         [] {
             return DataList{kiln::make<GraphicsSolidFill>(0xCC3300),
                             kiln::make<GraphicsPath>(starCommands(), starData(), GraphicsPathWinding::NON_ZERO)};
         }},
        {"a path built step by step draws as the pen calls",
         [](Graphics& g) {
             g.beginFill(0x228844);
             g.moveTo(4, 4);
             g.lineTo(60, 8);
             g.curveTo(50, 40, 30, 60);
             // The fourteen numbers split as six for the cubic curve, then four each for the two
             // wide commands. The point is the second pair, as wideMoveTo(10, 10) matching (0, 0,
             // 10, 10) shows.
             g.drawPath(array({6, 4, 5}), array({20, 50, 0, 30, 4, 4, 0, 0, 10, 10, 0, 0, 40, 12}));
             g.endFill();
         },
         [] {
             // The pen calls on a GraphicsPath record the same commands that the direct drawing
             // gives to Graphics.
             auto p = kiln::make<GraphicsPath>();
             p->moveTo(4, 4);
             p->lineTo(60, 8);
             p->curveTo(50, 40, 30, 60);
             p->cubicCurveTo(20, 50, 0, 30, 4, 4);
             p->wideMoveTo(10, 10);
             p->wideLineTo(40, 12);
             return DataList{kiln::make<GraphicsSolidFill>(0x228844), p, kiln::make<GraphicsEndFill>()};
         }},
        {"linear gradient with a matrix",
         [](Graphics& g) {
             // Each drawing builds its own matrix with the same arguments, so the comparison rests
             // on equal values, not a shared object.
             auto m = kiln::make<Matrix>();
             m->createGradientBox(40, 30, 0.5, 10, 12);
             g.beginGradientFill(GradientType::LINEAR, array({0xFF0000, 0x0000FF, 0x00FF00}), array({1, 0.5, 1}),
                                 array({0, 128, 255}), m, SpreadMethod::REPEAT);
             g.drawRect(2, 3, 58, 55);
         },
         [] {
             auto m = kiln::make<Matrix>();
             m->createGradientBox(40, 30, 0.5, 10, 12);
             return DataList{kiln::make<GraphicsGradientFill>(GradientType::LINEAR, array({0xFF0000, 0x0000FF, 0x00FF00}),
                                                              array({1, 0.5, 1}), array({0, 128, 255}), m, SpreadMethod::REPEAT),
                             kiln::make<GraphicsPath>(array({1, 2, 2, 2, 2}), array({2, 3, 60, 3, 60, 58, 2, 58, 2, 3}))};
         }},
        {"radial gradient without a matrix, reflected, off-centre focus",
         [](Graphics& g) {
             // No matrix, and a last argument of 0.6, which the test name calls an off-centre
             // focus.
             g.beginGradientFill(GradientType::RADIAL, array({0xFFFF00, 0x000080}), array({1, 1}), array({0, 255}), nullptr,
                                 SpreadMethod::REFLECT, InterpolationMethod::RGB, 0.6);
             // A path over the whole 64 x 64 bitmap, so the gradient's spread shows in every
             // pixel.
             g.drawPath(array({1, 2, 2, 2}), array({0, 0, 64, 0, 64, 64, 0, 64}));
         },
         [] {
             return DataList{kiln::make<GraphicsGradientFill>(GradientType::RADIAL, array({0xFFFF00, 0x000080}), array({1, 1}),
                                                              array({0, 255}), nullptr, SpreadMethod::REFLECT,
                                                              InterpolationMethod::RGB, 0.6),
                             kiln::make<GraphicsPath>(array({1, 2, 2, 2}), array({0, 0, 64, 0, 64, 64, 0, 64}))};
         }},
        {"bitmap fill with a matrix, repeated and smoothed",
         [](Graphics& g) {
             g.beginBitmapFill(checker(), kiln::make<Matrix>(2.5, 0.4, -0.3, 3, 5, 7), true, true);
             g.drawPath(starCommands(), starData());
             g.endFill();
         },
         [] {
             return DataList{kiln::make<GraphicsBitmapFill>(checker(), kiln::make<Matrix>(2.5, 0.4, -0.3, 3, 5, 7), true, true),
                             kiln::make<GraphicsPath>(starCommands(), starData()), kiln::make<GraphicsEndFill>()};
         }},
        {"solid stroke with square caps and mitred joints",
         [](Graphics& g) {
             // Thickness 5, colour, alpha 0.8, then hinting, scale mode, caps, joints and a limit
             // of 4.
             g.lineStyle(5, 0x884422, 0.8, false, LineScaleMode::NORMAL, CapsStyle::SQUARE, JointStyle::MITER, 4);
             g.drawPath(array({1, 2, 2}), array({8, 8, 56, 20, 12, 56}));
         },
         [] {
             // GraphicsStroke carries the same settings but takes its colour and alpha as a
             // GraphicsSolidFill in its last argument.
             return DataList{kiln::make<GraphicsStroke>(5, false, LineScaleMode::NORMAL, CapsStyle::SQUARE, JointStyle::MITER, 4,
                                                        kiln::make<GraphicsSolidFill>(0x884422, 0.8)),
                             kiln::make<GraphicsPath>(array({1, 2, 2}), array({8, 8, 56, 20, 12, 56}))};
         }},
        {"gradient stroke",
         [](Graphics& g) {
             // Colour 0 here is replaced by the gradient set on the next line. The data version
             // passes a limit of 3 where this call passes none, so the pictures agree only if 3 is
             // what lineStyle uses when the limit is left out.
             g.lineStyle(7, 0, 1, false, LineScaleMode::NORMAL, CapsStyle::NONE, JointStyle::BEVEL);
             g.lineGradientStyle(GradientType::LINEAR, array({0xFF00FF, 0x00FFFF}), array({1, 1}), array({0, 255}));
             // Six numbers: (4, 60) for the move, then four for command 3, one pair of which, (32,
             // -20), lies above the bitmap.
             g.drawPath(array({1, 3}), array({4, 60, 32, -20, 60, 60}));
         },
         [] {
             auto fill = kiln::make<GraphicsGradientFill>(GradientType::LINEAR, array({0xFF00FF, 0x00FFFF}), array({1, 1}),
                                                          array({0, 255}));
             return DataList{kiln::make<GraphicsStroke>(7, false, LineScaleMode::NORMAL, CapsStyle::NONE, JointStyle::BEVEL, 3, fill),
                             kiln::make<GraphicsPath>(array({1, 3}), array({4, 60, 32, -20, 60, 60}))};
         }},
        {"bitmap stroke, then a stroke without thickness ends lines",
         [](Graphics& g) {
             // Only the thickness is given. The data version spells out round caps, round joints
             // and a limit of 3, which the test expects to be the defaults.
             g.lineStyle(9);
             g.lineBitmapStyle(checker(), kiln::make<Matrix>(3, 0, 0, 3), true, false);
             g.drawPath(array({1, 2}), array({6, 32, 58, 32}));
             // A call without thickness ends lines, as a default-constructed GraphicsStroke does
             // in the data list.
             g.lineStyle();
             g.beginFill(0x000000);
             g.drawPath(array({1, 2, 2}), array({10, 50, 30, 40, 50, 60}));
         },
         [] {
             auto fill = kiln::make<GraphicsBitmapFill>(checker(), kiln::make<Matrix>(3, 0, 0, 3), true, false);
             return DataList{kiln::make<GraphicsStroke>(9, false, LineScaleMode::NORMAL, CapsStyle::ROUND, JointStyle::ROUND, 3, fill),
                             kiln::make<GraphicsPath>(array({1, 2}), array({6, 32, 58, 32})), kiln::make<GraphicsStroke>(),
                             kiln::make<GraphicsSolidFill>(0x000000),
                             kiln::make<GraphicsPath>(array({1, 2, 2}), array({10, 50, 30, 40, 50, 60}))};
         }},
        {"textured triangles with culling",
         [](Graphics& g) {
             g.beginBitmapFill(checker(), nullptr, false, false);
             // Five vertices, three index triples and a u, v pair per vertex. The first two
             // triangles wind one way (cross product 56 * 56 > 0) and the third, (4, 4), (30, 10),
             // (60, 4), the other (-336). Culling therefore keeps one side and drops the other.
             g.drawTriangles(array({4, 4, 60, 4, 4, 60, 60, 60, 30, 10}), array({0, 1, 2, 1, 3, 2, 0, 4, 1}),
                             array({0, 0, 1, 0, 0, 1, 1, 1, 0.5, 0.2}), TriangleCulling::POSITIVE);
         },
         [] {
             return DataList{kiln::make<GraphicsBitmapFill>(checker(), nullptr, false, false),
                             kiln::make<GraphicsTrianglePath>(array({4, 4, 60, 4, 4, 60, 60, 60, 30, 10}),
                                                              array({0, 1, 2, 1, 3, 2, 0, 4, 1}),
                                                              array({0, 0, 1, 0, 0, 1, 1, 1, 0.5, 0.2}),
                                                              TriangleCulling::POSITIVE)};
         }},
        {"outlined solid triangles",
         [](Graphics& g) {
             g.lineStyle(2, 0x0000FF);
             g.beginFill(0xFFAA00, 0.5);
             // Without indices the twelve numbers are taken three vertices at a time: two
             // triangles, (2, 2), (40, 10), (10, 40) and (62, 62), (30, 50), (50, 30).
             g.drawTriangles(array({2, 2, 40, 10, 10, 40, 62, 62, 30, 50, 50, 30}));
         },
         [] {
             return DataList{kiln::make<GraphicsStroke>(2, false, LineScaleMode::NORMAL, CapsStyle::ROUND, JointStyle::ROUND, 3,
                                                        kiln::make<GraphicsSolidFill>(0x0000FF)),
                             kiln::make<GraphicsSolidFill>(0xFFAA00, 0.5),
                             kiln::make<GraphicsTrianglePath>(array({2, 2, 40, 10, 10, 40, 62, 62, 30, 50, 50, 30}))};
         }},
    };
    // A case that drew nothing would trivially match in all three drawings, so each direct picture
    // must differ from this.
    const std::vector<int> blank(SIZE * SIZE, WHITE);
    for (const Case& c : cases) {
        // Names the failing case in every assertion message below.
        SCOPED_TRACE(c.name);
        std::vector<int> direct = picture(c.direct);
        ASSERT_NE(direct, blank) << "the direct drawing draws something";
        // c.data() is called again here and again below, so the two data drawings share no
        // objects.
        EXPECT_EQ(picture([&](Graphics& g) { g.drawGraphicsData(c.data()); }), direct) << "drawGraphicsData";
        EXPECT_EQ(picture([&](Graphics& g) {
                      for (const auto& d : c.data())
                          g.drawGraphicsDatum(d);
                  }),
                  direct)
            << "drawGraphicsDatum one by one";
    }
}

// Data objects are read when drawn, not when made: a colour set and path commands added after
// construction show in the picture.
TEST_F(GraphicsDataModule, FieldsChangedAfterConstructionDrawAsChanged)
{
    auto fill = kiln::make<GraphicsSolidFill>(0xFF0000);
    auto path = kiln::make<GraphicsPath>();
    path->moveTo(0, 0);
    // Changed after the path was started, yet before anything is drawn.
    fill->color = 0x00FF00;
    path->lineTo(SIZE, 0);
    path->lineTo(SIZE, SIZE);
    // With the first move and three lines, the path outlines the whole bitmap; filling closes the
    // fourth side.
    path->lineTo(0, SIZE);
    std::vector<int> pixels = picture([&](Graphics& g) { g.drawGraphicsData({fill, path}); });
    // Index 64 * 40 + 50 is pixel (50, 40), inside the square. It must be the new opaque green,
    // not the red the fill was made with.
    EXPECT_EQ(pixels[size_t(SIZE * 40 + 50)], int(0xFF00FF00u));
}
