// The drawing-data classes against the recording fake: each makes its native datum from its
// fields with the conversions Graphics applies to the same arguments, and is made afresh from
// its current fields when drawn.
#include "velum/display/BitmapData.h"
#include "velum/display/Graphics.h"
#include "velum/display/GraphicsBitmapFill.h"
#include "velum/display/GraphicsEndFill.h"
#include "velum/display/GraphicsGradientFill.h"
#include "velum/display/GraphicsPath.h"
#include "velum/display/GraphicsSolidFill.h"
#include "velum/display/GraphicsStroke.h"
#include "velum/display/GraphicsTrianglePath.h"
#include "velum/geom/Matrix.h"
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

// Gives each test a real 4 × 4 bitmap data made through the fake, together with its handle text.
// The log is reset afterwards so only the test's own calls are compared.
class GraphicsDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
        bitmap = kiln::make<BitmapData>(4, 4);
        b = handleText(bitmap->velHandle);
        Fake::reset();
    }

    kiln::Ref<BitmapData> bitmap;
    std::string b;
};

// Each class makes its native datum at construction, with enums and defaults converted to the
// integers Graphics uses for the same arguments.
TEST_F(GraphicsDataTest, EachClassMakesItsDatumWithConvertedArguments)
{
    // This is the default gradient matrix, the same box Graphics sends when no matrix is given.
    const std::string box200 = "{a: 0.1220703125, b: 0, c: 0, d: 0.1220703125, tx: 0, ty: 0}";
    struct Case {
        const char* what;
        std::function<void()> make;
        Calls calls;
    };
    // A datum a stroke is given is sent as the handle the fake made for it.
    const std::vector<Case> cases = {
        {"solid fill defaults", [] { kiln::make<GraphicsSolidFill>(); }, {"vel_gfx_data_solid_fill(0, 1)"}},
        {"solid fill", [] { kiln::make<GraphicsSolidFill>(0xFF00, 0.5); }, {"vel_gfx_data_solid_fill(65280, 0.5)"}},
        {"gradient fill defaults: empty arrays and the 200 x 200 box", [] { kiln::make<GraphicsGradientFill>(); },
         {"vel_gfx_data_gradient_fill(1, [], [], [], " + box200 + ", 0, 0, 0)"}},
        {"gradient fill with every argument",
         [] {
             // RADIAL is sent as 0, REFLECT as 2 and LINEAR_RGB as 1, and the focal point is
             // passed as it is.
             kiln::make<GraphicsGradientFill>(GradientType::RADIAL, array({1, 2}), array({1, 0.5}), array({0, 255}),
                                              kiln::make<Matrix>(1, 0, 0, 1, 5, 6), SpreadMethod::REFLECT,
                                              InterpolationMethod::LINEAR_RGB, -0.5);
         },
         {"vel_gfx_data_gradient_fill(0, [1, 2], [1, 0.5], [0, 255], {a: 1, b: 0, c: 0, d: 1, tx: 5, ty: 6}, 2, 1, -0.5)"}},
        {"bitmap fill defaults", [this] { kiln::make<GraphicsBitmapFill>(bitmap); },
         {"vel_gfx_data_bitmap_fill(" + b + ", null, true, false)"}},
        {"bitmap fill without bitmap", [] { kiln::make<GraphicsBitmapFill>(); }, {"vel_gfx_data_bitmap_fill(null, null, true, false)"}},
        {"stroke defaults: no thickness, no fill", [] { kiln::make<GraphicsStroke>(); },
         {"vel_gfx_data_stroke(null, false, 0, 0, 0, 3, null)"}},
        {"stroke with a fill makes the fill's datum first",
         [] {
             // The planted answer makes the fill's datum print as 41 inside the stroke's call.
             Fake::setResult("vel_gfx_data_solid_fill", 41);
             // The fill's datum is made twice, once when the fill is constructed and again when
             // the stroke is built from it. The enums become VERTICAL 2, SQUARE 2 and MITER 1.
             kiln::make<GraphicsStroke>(2.5, true, LineScaleMode::VERTICAL, CapsStyle::SQUARE, JointStyle::MITER, 5,
                                        kiln::make<GraphicsSolidFill>(7));
         },
         {"vel_gfx_data_solid_fill(7, 1)", "vel_gfx_data_solid_fill(7, 1)", "vel_gfx_data_stroke(2.5, true, 2, 2, 1, 5, 41)"}},
        {"path default winding is even-odd", [] { kiln::make<GraphicsPath>(array({1, 2}), array({0, 0, 5, 5})); },
         {"vel_gfx_data_path([1, 2], [0, 0, 5, 5], true)"}},
        {"path non-zero, null arrays empty", [] { kiln::make<GraphicsPath>(nullptr, nullptr, GraphicsPathWinding::NON_ZERO); },
         {"vel_gfx_data_path([], [], false)"}},
        {"triangle path defaults: culling NONE is 0", [] { kiln::make<GraphicsTrianglePath>(); },
         {"vel_gfx_data_triangle_path([], null, null, 0)"}},
        {"triangle path culling POSITIVE is -1",
         [] { kiln::make<GraphicsTrianglePath>(array({0}), array({0, 1, 2}), array({0.5}), TriangleCulling::POSITIVE); },
         {"vel_gfx_data_triangle_path([0], [0, 1, 2], [0.5], -1)"}},
        {"end fill", [] { kiln::make<GraphicsEndFill>(); }, {"vel_gfx_data_end_fill()"}},
    };
    // Each case resets first, so a planted answer such as 41 does not leak into later cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake::reset();
        c.make();
        EXPECT_EQ(Fake::calls(), c.calls);
    }
}

TEST_F(GraphicsDataTest, PathBuildingAppendsCommandsAndNumbers)
{
    auto path = kiln::make<GraphicsPath>();
    path->moveTo(1, 2);
    path->lineTo(3, 4);
    path->curveTo(5, 6, 7, 8);
    path->cubicCurveTo(9, 10, 11, 12, 13, 14);
    path->wideMoveTo(15, 16);
    path->wideLineTo(17, 18);
    EXPECT_EQ(path->commands->toString(), "[1,2,3,6,4,5]");
    EXPECT_EQ(path->data->toString(), "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,0,0,15,16,0,0,17,18]");
}

TEST_F(GraphicsDataTest, DrawingRemakesEachDatumFromItsCurrentFields)
{
    // A Graphics built straight from a fake handle, so creating it makes no display object.
    auto graphics = kiln::make<Graphics>(Fake::newHandle());
    std::string g = handleText(graphics->velHandle);
    Fake::setResult("vel_gfx_data_solid_fill", 41);
    Fake::setResult("vel_gfx_data_end_fill", 42);
    // Constructing the fill and the end records datums 41 and 42. The fill's colour is then
    // changed before drawing.
    auto fill = kiln::make<GraphicsSolidFill>(1);
    auto end = kiln::make<GraphicsEndFill>();
    fill->color = 2;
    Fake::reset();
    // Any new solid-fill datum now answers 43, which shows whether drawing makes a fresh one.
    Fake::setResult("vel_gfx_data_solid_fill", 43);
    graphics->drawGraphicsData({fill, end});
    // Drawing a single datum remakes it from its current fields as well, so the fill is sent as
    // colour 2 again.
    graphics->drawGraphicsDatum(fill);
    // An end of fill has no fields: its datum is made once.
    EXPECT_EQ(Fake::calls(), (Calls {"vel_gfx_data_solid_fill(2, 1)", "vel_gfx_draw_data(" + g + ", [43, 42])",
                                     "vel_gfx_data_solid_fill(2, 1)", "vel_gfx_draw_datum(" + g + ", 43)"}));
}

} // namespace
