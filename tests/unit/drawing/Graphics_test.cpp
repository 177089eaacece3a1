/*
 * Each Graphics operation is checked by the one native call it records, with handles printed as
 * "#n" and matrices, rectangles and points printed as field lists. The fixture makes a Graphics on
 * a fake handle plus a real bitmap data and a tilesheet built on it, takes all three handle texts,
 * and then resets. The cases pin down argument order, defaults and how enums and strings become
 * integers or booleans. Further tests cover tile drawing, which starts a bitmap fill with the
 * sheet's bitmap, tilesheet rectangles, and colour packing.
 */
#include "velum/display/Graphics.h"

#include "velum/display/BitmapData.h"
#include "velum/display/IGraphicsData.h"
#include "velum/display/Tilesheet.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "tests/unit/drawing/FakeHandles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velum::display;
using velum::geom::Matrix;
using velum::test::Fake;
using velum::test::handleText;
using Calls = std::vector<std::string>;

using velum::test::array;

class GraphicsTest : public ::testing::Test {
protected:
    // Creating the bitmap data and the tilesheet records native calls, and so do the three
    // handleText calls. The last reset clears all of them.
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
        graphics = kiln::make<Graphics>(Fake::newHandle());
        bitmap = kiln::make<BitmapData>(4, 4);
        sheet = kiln::make<Tilesheet>(bitmap);
        g = handleText(graphics->velHandle);
        b = handleText(bitmap->velHandle);
        t = handleText(sheet->velHandle);
        Fake::reset();
    }

    kiln::Ref<Graphics> graphics;
    kiln::Ref<BitmapData> bitmap;
    kiln::Ref<Tilesheet> sheet;
    std::string g, b, t;
};

// Notable conversions: drawCircle(10, 20, 5) becomes an ellipse at 5, 15 sized 10 × 10, and
// drawRoundRect repeats the ellipse width when no height is given. beginBitmapFill defaults to a
// null matrix, repeat true and smooth false. lineStyle() sends a null thickness, colour 0, alpha
// 1, false, 0, 0, 0 and miter limit 3.
TEST_F(GraphicsTest, EachOperationSendsItsPrimitiveWithConvertedArguments)
{
    const std::string box200 = "{a: 0.1220703125, b: 0, c: 0, d: 0.1220703125, tx: 0, ty: 0}";
    struct Case {
        const char* what;
        std::function<void(Graphics&)> op;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"clear", [](Graphics& gr) { gr.clear(); }, "vel_gfx_clear(" + g + ")"},
        {"moveTo", [](Graphics& gr) { gr.moveTo(1.5, -2); }, "vel_gfx_move_to(" + g + ", 1.5, -2)"},
        {"lineTo", [](Graphics& gr) { gr.lineTo(3, 4); }, "vel_gfx_line_to(" + g + ", 3, 4)"},
        {"curveTo", [](Graphics& gr) { gr.curveTo(1, 2, 3, 4); }, "vel_gfx_curve_to(" + g + ", 1, 2, 3, 4)"},
        {"arcTo", [](Graphics& gr) { gr.arcTo(1, 2, 3, 4); }, "vel_gfx_arc_to(" + g + ", 1, 2, 3, 4)"},
        {"drawRect", [](Graphics& gr) { gr.drawRect(1, 2, 3, 4); }, "vel_gfx_draw_rect(" + g + ", 1, 2, 3, 4)"},
        {"drawEllipse", [](Graphics& gr) { gr.drawEllipse(1, 2, 3, 4); }, "vel_gfx_draw_ellipse(" + g + ", 1, 2, 3, 4)"},
        {"drawCircle sends its bounding box", [](Graphics& gr) { gr.drawCircle(10, 20, 5); },
         "vel_gfx_draw_ellipse(" + g + ", 5, 15, 10, 10)"},
        {"drawRoundRect without ellipse height repeats the width", [](Graphics& gr) { gr.drawRoundRect(1, 2, 30, 40, 6); },
         "vel_gfx_draw_round_rect(" + g + ", 1, 2, 30, 40, 6, 6)"},
        {"drawRoundRect with ellipse height", [](Graphics& gr) { gr.drawRoundRect(1, 2, 30, 40, 6, 8); },
         "vel_gfx_draw_round_rect(" + g + ", 1, 2, 30, 40, 6, 8)"},
        {"beginFill default alpha", [](Graphics& gr) { gr.beginFill(0xFF0000); }, "vel_gfx_begin_fill(" + g + ", 16711680, 1)"},
        {"beginFill", [](Graphics& gr) { gr.beginFill(0x00FF00, 0.25); }, "vel_gfx_begin_fill(" + g + ", 65280, 0.25)"},
        {"endFill", [](Graphics& gr) { gr.endFill(); }, "vel_gfx_end_fill(" + g + ")"},
        {"beginBitmapFill defaults", [this](Graphics& gr) { gr.beginBitmapFill(bitmap); },
         "vel_gfx_begin_bitmap_fill(" + g + ", " + b + ", null, true, false)"},
        {"lineBitmapStyle", [this](Graphics& gr) { gr.lineBitmapStyle(bitmap, kiln::make<Matrix>(2, 0, 0, 2), false, true); },
         "vel_gfx_line_bitmap_fill(" + g + ", " + b + ", {a: 2, b: 0, c: 0, d: 2, tx: 0, ty: 0}, false, true)"},
        {"beginGradientFill without matrix fills a 200 x 200 box round the origin",
         [](Graphics& gr) { gr.beginGradientFill(GradientType::LINEAR, array({0xFF0000, 0xFF}), array({1, 0.5}), array({0, 255})); },
         "vel_gfx_begin_gradient_fill(" + g + ", 1, [16711680, 255], [1, 0.5], [0, 255], " + box200 + ", 0, 0, 0)"},
        {"beginGradientFill with every argument",
         [](Graphics& gr) {
             // RADIAL is sent as 0 (LINEAR as 1), REFLECT as 2 and LINEAR_RGB as 1.
             gr.beginGradientFill(GradientType::RADIAL, array({1}), array({1}), array({0}), kiln::make<Matrix>(1, 0, 0, 1, 5, 6),
                                  SpreadMethod::REFLECT, InterpolationMethod::LINEAR_RGB, -0.5);
         },
         "vel_gfx_begin_gradient_fill(" + g + ", 0, [1], [1], [0], {a: 1, b: 0, c: 0, d: 1, tx: 5, ty: 6}, 2, 1, -0.5)"},
        {"lineGradientStyle converts as beginGradientFill",
         [](Graphics& gr) {
             // A null matrix falls back to the same 200 × 200 box as beginGradientFill, and REPEAT
             // is sent as 1.
             gr.lineGradientStyle(GradientType::LINEAR, array({1}), array({1}), array({0}), nullptr, SpreadMethod::REPEAT);
         },
         "vel_gfx_line_gradient_fill(" + g + ", 1, [1], [1], [0], " + box200 + ", 1, 0, 0)"},
        {"lineStyle() defaults", [](Graphics& gr) { gr.lineStyle(); }, "vel_gfx_line_style(" + g + ", null, 0, 1, false, 0, 0, 0, 3)"},
        {"lineStyle with every argument",
         [](Graphics& gr) {
             // The arguments are thickness, colour, alpha, pixel hinting, scale mode (VERTICAL 2),
             // caps (SQUARE 2), joints (MITER 1) and miter limit.
             gr.lineStyle(2, 0xFF, 0.5, true, LineScaleMode::VERTICAL, CapsStyle::SQUARE, JointStyle::MITER, 5);
         },
         "vel_gfx_line_style(" + g + ", 2, 255, 0.5, true, 2, 2, 1, 5)"},
        {"drawPath default winding is even-odd", [](Graphics& gr) { gr.drawPath(array({1, 2}), array({0, 0, 5, 5})); },
         "vel_gfx_draw_path(" + g + ", [1, 2], [0, 0, 5, 5], true)"},
        {"drawPath non-zero", [](Graphics& gr) { gr.drawPath(array({1}), array({0, 0}), GraphicsPathWinding::NON_ZERO); },
         "vel_gfx_draw_path(" + g + ", [1], [0, 0], false)"},
        {"drawPath another word is not even-odd", [](Graphics& gr) { gr.drawPath(array({1}), array({0, 0}), "EvenOdd"); },
         "vel_gfx_draw_path(" + g + ", [1], [0, 0], false)"},
        {"drawTriangles defaults", [](Graphics& gr) { gr.drawTriangles(array({0, 0, 1, 0, 0, 1})); },
         "vel_gfx_draw_triangles(" + g + ", [0, 0, 1, 0, 0, 1], null, null, 0, null, 0, null)"},
        {"drawTriangles culling POSITIVE is -1",
         [](Graphics& gr) {
             // The order sent is vertices, indices, uvt data, culling, colours, the integer 3 and
             // the viewport rectangle. Arguments left out are sent as null or 0.
             gr.drawTriangles(array({0}), array({0, 1, 2}), array({0.5}), TriangleCulling::POSITIVE, array({7}), 3,
                              kiln::make<velum::geom::Rectangle>(0, 0, 8, 8));
         },
         "vel_gfx_draw_triangles(" + g + ", [0], [0, 1, 2], [0.5], -1, [7], 3, {x: 0, y: 0, width: 8, height: 8})"},
        {"drawTriangles culling NONE is 0", [](Graphics& gr) { gr.drawTriangles(array({0}), nullptr, nullptr, TriangleCulling::NONE); },
         "vel_gfx_draw_triangles(" + g + ", [0], null, null, 0, null, 0, null)"},
        {"drawTriangles culling NEGATIVE is 1",
         [](Graphics& gr) { gr.drawTriangles(array({0}), nullptr, nullptr, TriangleCulling::NEGATIVE); },
         "vel_gfx_draw_triangles(" + g + ", [0], null, null, 1, null, 0, null)"},
        {"drawPoints defaults", [](Graphics& gr) { gr.drawPoints(array({1, 2})); },
         "vel_gfx_draw_points(" + g + ", [1, 2], null, -1, false, -1)"},
        {"drawPoints", [](Graphics& gr) { gr.drawPoints(array({1, 2}), array({0x7F}), 0x10, 3); },
         "vel_gfx_draw_points(" + g + ", [1, 2], [127], 16, false, 3)"},
        {"drawGraphicsDatum", [](Graphics& gr) { gr.drawGraphicsDatum(kiln::make<IGraphicsData>(kiln::Dynamic(41))); },
         "vel_gfx_draw_datum(" + g + ", 41)"},
        {"drawGraphicsData sends the handles in list order",
         [](Graphics& gr) {
             // Each datum is sent as the handle it was made with, and the list order is kept.
             gr.drawGraphicsData({kiln::make<IGraphicsData>(kiln::Dynamic(2)), kiln::make<IGraphicsData>(kiln::Dynamic(1))});
         },
         "vel_gfx_draw_data(" + g + ", [2, 1])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake::reset();
        c.op(*graphics);
        EXPECT_EQ(Fake::calls(), Calls {c.call});
    }
}

// drawTiles first starts a bitmap fill with the sheet's bitmap, with no matrix, repeat false and
// the smoothing flag. It then sends the tile call with the flags combined into one integer.
TEST_F(GraphicsTest, DrawTilesBeginsANonRepeatingFillWithTheSheetsBitmapFirst)
{
    auto data = array({0, 0, 0});
    graphics->drawTiles(sheet, data, true, Graphics::TILE_SCALE | Graphics::TILE_ALPHA);
    EXPECT_EQ(Fake::calls(), (Calls {"vel_gfx_begin_bitmap_fill(" + g + ", " + b + ", null, false, true)",
                                     "vel_gfx_draw_tiles(" + g + ", " + t + ", [0, 0, 0], 4105)"}));

    Fake::reset();
    // The Tilesheet's own drawTiles records the same two calls with the target Graphics.
    sheet->drawTiles(*graphics, data, false, Tilesheet::TILE_BLEND_ADD);
    EXPECT_EQ(Fake::calls(), (Calls {"vel_gfx_begin_bitmap_fill(" + g + ", " + b + ", null, false, false)",
                                     "vel_gfx_draw_tiles(" + g + ", " + t + ", [0, 0, 0], 65536)"}));
}

// The tilesheet is created from the bitmap's handle and keeps the bitmap. addTileRect returns the
// module's answer, and its centre point is sent as null when left out.
TEST_F(GraphicsTest, TilesheetIsMadeFromTheBitmapsHandleAndAddsRectangles)
{
    auto made = kiln::make<Tilesheet>(bitmap);
    EXPECT_EQ(made->velBitmap, bitmap);
    // pushResult answers only the first add, so the second add's result is not the 3.
    Fake::pushResult("vel_tilesheet_add_rect", 3);
    int index = made->addTileRect(kiln::make<velum::geom::Rectangle>(0, 0, 2, 2));
    made->addTileRect(kiln::make<velum::geom::Rectangle>(2, 0, 2, 2), kiln::make<velum::geom::Point>(1, 1));
    auto calls = Fake::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "vel_tilesheet_create(" + b + ")");
    std::string sheetHandle = handleText(made->velHandle);
    EXPECT_EQ(calls[1], "vel_tilesheet_add_rect(" + sheetHandle + ", {x: 0, y: 0, width: 2, height: 2}, null)");
    EXPECT_EQ(calls[2], "vel_tilesheet_add_rect(" + sheetHandle + ", {x: 2, y: 0, width: 2, height: 2}, {x: 1, y: 1})");
    EXPECT_EQ(index, 3);
}

TEST_F(GraphicsTest, RGBAPacksAlphaOverTheColour)
{
    // Matches BitmapData::createColor: alpha defaults to 0xFF and is placed in the top byte over
    // the colour.
    EXPECT_EQ(Graphics::RGBA(0x123456), int(0xFF123456u));
    EXPECT_EQ(Graphics::RGBA(0x123456, 0), 0x123456);
    EXPECT_EQ(Graphics::RGBA(0x123456, 0x40), 0x40123456);
}

} // namespace
