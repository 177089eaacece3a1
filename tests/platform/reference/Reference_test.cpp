// The module's drawing against resvg's rendering of the same picture written as SVG. One row of
// the table per picture: the scene built through the framework, the SVG that says the same, and
// the tolerance when the default one (ReferencePictures.h) does not fit. A failing row keeps its
// pictures in the folder its message names.
#include "velum/display/BlendMode.h"
#include "velum/display/CapsStyle.h"
#include "velum/display/Graphics.h"
#include "velum/display/JointStyle.h"
#include "velum/display/LineScaleMode.h"
#include "velum/display/Sprite.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "kiln/Values.h"
#include "tests/platform/module/ModuleFixture.h"
#include "tests/platform/reference/ReferencePictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using kiln::Ref;
using velum::display::BlendMode;
using velum::display::CapsStyle;
using velum::display::GradientType;
using velum::display::Graphics;
using velum::display::JointStyle;
using velum::display::Sprite;
using velum::geom::ColorTransform;
using velum::geom::Matrix;

// One row of the table. A row that sets only name, scene and svg is drawn 64 x 48 on a white
// background with the default tolerance, and that holds for every row this table builds.
struct ReferenceCase {
    std::string name; // letters, digits and '_' only: it names the test and the failure folder
    // Builds the picture inside the sprite it is given. The rows draw on that sprite's graphics or
    // hang child sprites from it with child().
    std::function<void(Sprite&)> scene;
    // Only the SVG elements, with no <svg> element around them; width, height and background go to
    // drawWithResvg as separate arguments.
    std::string svg;
    reference::Tolerance tolerance {};
    int width = 64;
    int height = 48;
    // The same background value is given to both renderers.
    uint32_t background = 0xFFFFFF;
};

// Test names carry the case's name; gtest shows that instead of the bytes of the case.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// Wraps values in a framework array, the form beginGradientFill takes for its colours, alphas and
// ratios.
Ref<kiln::Array> array(std::vector<Dynamic> v) { return kiln::make<kiln::Array>(std::move(v)); }

// Adds a new sprite to parent and returns it, so a row can give that layer its own position,
// scale, colour transform or blend mode while it draws on it.
Ref<Sprite> child(Sprite& parent)
{
    auto s = kiln::make<Sprite>();
    parent.addChild(s);
    return s;
}

// Gradient matrix from createGradientBox. A linear box 48 wide at tx 8 spans x 8 to 56, the SVG's
// x1 and x2. A radial box of 40 x 40 at (12, 4) is centred at (32, 24) with radius 20.
Ref<Matrix> gradientBox(double w, double h, double rotation, double tx, double ty)
{
    auto m = kiln::make<Matrix>();
    m->createGradientBox(w, h, rotation, tx, ty);
    return m;
}

// A backdrop with something to blend with: two colour bars over the background.
void backdrop(Sprite& root)
{
    // The lower bar at alpha 0.75 overlaps the blue one, so the blend rows' rectangle (x 10 to 54,
    // y 8 to 40) lies over four backdrops: blue, white, yellow over blue, and yellow over white.
    auto g = root.graphics();
    g->beginFill(0x3366CC);
    g->drawRect(0, 0, 32, 48);
    g->beginFill(0xE0C040, 0.75);
    g->drawRect(0, 24, 64, 24);
    g->endFill();
}
// Must draw exactly what backdrop() draws; every blend row's SVG starts with it.
const char* const BACKDROP_SVG = R"(<rect x="0" y="0" width="32" height="48" fill="#3366cc"/>
<rect x="0" y="24" width="64" height="24" fill="#e0c040" fill-opacity="0.75"/>)";

// Literal rows come first, then generated rows: one per joint, one per line scale mode, the
// pixel-hinting row, and one per blend mode. Each name must be unique, since it becomes a test
// name.
std::vector<ReferenceCase> cases()
{
    std::vector<ReferenceCase> table = {
        {"SolidRectangles",
            [](Sprite& root) {
                auto g = root.graphics();
                g->beginFill(0xCC2020);
                g->drawRect(4, 4, 20, 12);
                g->beginFill(0x208020, 0.5);
                // Fractional coordinates put this rectangle's edges inside pixels, so the two
                // renderers' partial coverage is compared; alpha 0.5 is the SVG's fill-opacity.
                g->drawRect(14.5, 10.25, 30, 20.5);
                g->endFill();
            },
            R"(<rect x="4" y="4" width="20" height="12" fill="#cc2020"/>
<rect x="14.5" y="10.25" width="30" height="20.5" fill="#208020" fill-opacity="0.5"/>)"},
        {"CircleWithOutline",
            [](Sprite& root) {
                auto g = root.graphics();
                // In the SVG the width-4 stroke is centred on radius 16 and covers radii 14 to 18
                // over the fill.
                g->lineStyle(4.0, 0x102040);
                g->beginFill(0xF0A000);
                g->drawCircle(30, 24, 16);
                g->endFill();
            },
            R"(<circle cx="30" cy="24" r="16" fill="#f0a000" stroke="#102040" stroke-width="4"/>)"},
        {"LinearGradientWithAlphas",
            [](Sprite& root) {
                auto g = root.graphics();
                // Ratios run 0 to 255 and become SVG offsets of ratio / 255, so 128 / 255 =
                // 0.50196. The middle alpha 0.5 becomes that stop's stop-opacity, and alpha 1
                // needs none.
                g->beginGradientFill(GradientType::LINEAR, array({0xFF0000, 0x00FF00, 0x0000FF}),
                    array({1.0, 0.5, 1.0}), array({0, 128, 255}), gradientBox(48, 48, 0, 8, 0));
                g->drawRect(0, 0, 64, 48);
                g->endFill();
            },
            R"svg(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="8" y1="0" x2="56" y2="0">
<stop offset="0" stop-color="#ff0000"/><stop offset="0.50196" stop-color="#00ff00" stop-opacity="0.5"/>
<stop offset="1" stop-color="#0000ff"/></linearGradient>
<rect width="64" height="48" fill="url(#g)"/>)svg"},
        {"RadialGradient",
            [](Sprite& root) {
                auto g = root.graphics();
                // Two opaque stops at ratios 0 and 255, which are offsets 0 and 1.
                g->beginGradientFill(GradientType::RADIAL, array({0xFFFF00, 0x000080}), array({1.0, 1.0}),
                    array({0, 255}), gradientBox(40, 40, 0, 12, 4));
                g->drawRect(0, 0, 64, 48);
                g->endFill();
            },
            R"svg(<radialGradient id="g" gradientUnits="userSpaceOnUse" cx="32" cy="24" r="20">
<stop offset="0" stop-color="#ffff00"/><stop offset="1" stop-color="#000080"/></radialGradient>
<rect width="64" height="48" fill="url(#g)"/>)svg"},
        // A colour transform whose channels clamp, as an SVG colour matrix on the pixels.
        {"GradientUnderClampingColourTransform",
            [](Sprite& root) {
                // The gradient is drawn in a child sprite, and the colour transform set on that
                // child applies to the child's pixels.
                auto s = child(root);
                auto g = s->graphics();
                g->beginGradientFill(GradientType::LINEAR, array({0x000000, 0xFFFF80}), array({1.0, 1.0}),
                    array({0, 255}), gradientBox(64, 48, 0, 0, 0));
                g->drawRect(0, 0, 64, 48);
                g->endFill();
                // Multipliers are red 2, green 1, blue 1 and alpha 1, then offsets red 0 and green
                // -128. The SVG matrix has 2 in the red row and -128 / 255 = -0.50196 in the green
                // offset column. At the 0xFFFF80 end red 255 x 2 clamps to 255 and green becomes
                // 127; at the black end green -128 clamps to 0.
                s->transform()->setColorTransform(kiln::make<ColorTransform>(2, 1, 1, 1, 0, -128, 0, 0));
            },
            R"svg(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="64" y2="0">
<stop offset="0" stop-color="#000000"/><stop offset="1" stop-color="#ffff80"/></linearGradient>
<filter id="ct" color-interpolation-filters="sRGB" x="0" y="0" width="1" height="1">
<feColorMatrix type="matrix" values="2 0 0 0 0  0 1 0 0 -0.50196  0 0 1 0 0  0 0 0 1 0"/></filter>
<rect width="64" height="48" fill="url(#g)" filter="url(#ct)"/>)svg"},
    };

    // Sharp corners under three miter limits and the other two joints; butt caps.
    struct Joint {
        const char* name;
        JointStyle joint;
        // Passed to lineStyle and written into stroke-miterlimit; the bevel and round rows pass 3.
        double limit;
        // The stroke-linejoin keyword for the same joint.
        const char* svgJoin;
    };
    for (const Joint& j :
        {Joint {"MiterLimit1", JointStyle::MITER, 1.0, "miter"}, Joint {"MiterLimit3", JointStyle::MITER, 3.0, "miter"},
            Joint {"MiterLimit10", JointStyle::MITER, 10.0, "miter"},
            Joint {"BevelJoint", JointStyle::BEVEL, 3.0, "bevel"},
            Joint {"RoundJoint", JointStyle::ROUND, 3.0, "round"}}) {
        // Names run from StrokeMiterLimit1 to StrokeRoundJoint. The scene captures j by copy
        // because it runs after this loop. std::to_string writes the limit as 1.000000 and the
        // like, which SVG reads as a plain number.
        table.push_back({std::string("Stroke") + j.name,
            [j](Sprite& root) {
                auto g = root.graphics();
                // Thickness 6, no pixel hinting and the default scale mode. CapsStyle::NONE
                // matches the SVG's butt caps, so only the joints differ between rows.
                g->lineStyle(6.0, 0x202060, 1.0, false, std::nullopt, CapsStyle::NONE, j.joint, j.limit);
                // In SVG terms the miter at (20, 8) is about 2.5 stroke widths long and the one at
                // (34, 40) about 1.4, so stroke-miterlimit 1 bevels both.
                g->moveTo(6, 40);
                g->lineTo(20, 8);
                g->lineTo(34, 40);
                g->lineTo(58, 30);
            },
            std::string(
                R"(<polyline points="6,40 20,8 34,40 58,30" fill="none" stroke="#202060" stroke-width="6" stroke-linecap="butt" stroke-linejoin=")")
                + j.svgJoin + R"(" stroke-miterlimit=")" + std::to_string(j.limit) + R"("/>)"});
    }

    // A polyline of thickness 2 in a sprite scaled 3 x 1.5 under each line scale mode: NORMAL
    // scales the pen with the sprite (SVG: the same transform), the others draw in stage pixels
    // 2 wide (NONE), 2 x 1.5 (VERTICAL) or 2 x 3 (HORIZONTAL) (SVG: the points transformed).
    struct Scaling {
        const char* name;
        velum::display::LineScaleMode mode;
        double stageWidth; // 0: scaled with the sprite
    };
    // Worked: (0,0), (8,16) and (16,4), scaled 3 x 1.5 and moved by (4,4), land at (4,4), (28,28)
    // and (52,10), the unscaled polyline's points. stageWidth is that polyline's stroke: 2, then 2
    // x 1.5 = 3, then 2 x 3 = 6.
    for (const Scaling& sc : {Scaling {"Normal", velum::display::LineScaleMode::NORMAL, 0},
             Scaling {"None", velum::display::LineScaleMode::NONE, 2},
             Scaling {"Vertical", velum::display::LineScaleMode::VERTICAL, 3},
             Scaling {"Horizontal", velum::display::LineScaleMode::HORIZONTAL, 6}}) {
        // For NORMAL the SVG applies the sprite's own transform, so its width-2 stroke scales
        // along with the points.
        const std::string scaled = R"svg(<polyline transform="translate(4 4) scale(3 1.5)" points="0,0 8,16 16,4")svg"
                                   R"svg( fill="none" stroke="#803010" stroke-width="2" stroke-linecap="butt")svg"
                                   R"svg( stroke-linejoin="round"/>)svg";
        // std::to_string gives 2.000000 and the like, which SVG reads as a plain number.
        std::string svg = sc.stageWidth == 0
            ? scaled
            : R"(<polyline points="4,4 28,28 52,10" fill="none" stroke="#803010" stroke-width=")"
                + std::to_string(sc.stageWidth) + R"(" stroke-linecap="butt" stroke-linejoin="round"/>)";
        table.push_back({std::string("LineScaleMode") + sc.name,
            [sc](Sprite& root) {
                auto s = child(root);
                auto g = s->graphics();
                // The scale mode is the only argument that varies between these rows; round joints
                // at the bend keep the corner free of miter limits.
                g->lineStyle(2.0, 0x803010, 1.0, false, sc.mode, CapsStyle::NONE, JointStyle::ROUND);
                g->moveTo(0, 0);
                g->lineTo(8, 16);
                g->lineTo(16, 4);
                // Position and scale match translate(4 4) scale(3 1.5); they are set on the child,
                // so the root stays unscaled.
                s->setX(4);
                s->setY(4);
                s->setScaleX(3);
                s->setScaleY(1.5);
            },
            svg});
    }

    // Pixel hinting puts the points of odd-width lines on pixel centres and those of even-width
    // lines on pixel corners: the SVG draws the lines where hinting moves them.
    table.push_back({"PixelHinting",
        [](Sprite& root) {
            auto g = root.graphics();
            struct Line {
                double width, x1, y1, x2, y2;
            };
            // Worked: width 1 at x 10.3 goes to 10.5, width 2 at x 20.3 to 20, and width 3 at y
            // 30.7 to 30.5. The slanted width-1 line's y 10.2 and 14.8 go to 10.5 and 14.5, and
            // its ends at x 26 and 60 go to 26.5 and 60.5.
            for (const Line& l : {Line {1, 10.3, 4, 10.3, 40}, Line {2, 20.3, 4, 20.3, 40},
                     Line {3, 26, 30.7, 60, 30.7}, Line {1, 26, 10.2, 60, 14.8}}) {
                // The fourth argument true is pixel hinting, which only this row sets.
                g->lineStyle(l.width, 0x000000, 1.0, true, std::nullopt, CapsStyle::NONE);
                // A moveTo for each line, so the four are separate strokes rather than one
                // polyline.
                g->moveTo(l.x1, l.y1);
                g->lineTo(l.x2, l.y2);
            }
        },
        R"(<g fill="none" stroke="#000" stroke-linecap="butt">
<line x1="10.5" y1="4.5" x2="10.5" y2="40.5" stroke-width="1"/>
<line x1="20" y1="4" x2="20" y2="40" stroke-width="2"/>
<line x1="26.5" y1="30.5" x2="60.5" y2="30.5" stroke-width="3"/>
<line x1="26.5" y1="10.5" x2="60.5" y2="14.5" stroke-width="1"/></g>)"});

    // The separable blend modes, which SVG names, over the backdrop.
    struct Blend {
        const char* name;
        BlendMode mode;
        // The mix-blend-mode keyword for the same mode; SVG spells hard light with a hyphen.
        const char* css;
    };
    for (const Blend& b :
        {Blend {"Multiply", BlendMode::MULTIPLY, "multiply"}, Blend {"Screen", BlendMode::SCREEN, "screen"},
            Blend {"Lighten", BlendMode::LIGHTEN, "lighten"}, Blend {"Darken", BlendMode::DARKEN, "darken"},
            Blend {"Difference", BlendMode::DIFFERENCE, "difference"}, Blend {"Overlay", BlendMode::OVERLAY, "overlay"},
            Blend {"Hardlight", BlendMode::HARDLIGHT, "hard-light"}}) {
        // The backdrop goes on the root and the blended rectangle on a child added after it, so
        // the rectangle lies above and its blend mode mixes it with the bars and the background.
        table.push_back({std::string("Blend") + b.name,
            [b](Sprite& root) {
                backdrop(root);
                auto top = child(root);
                auto g = top->graphics();
                g->beginFill(0xC08030, 0.8);
                g->drawRect(10, 8, 44, 32);
                g->endFill();
                top->setBlendMode(b.mode);
            },
            std::string(BACKDROP_SVG)
                + R"(<rect x="10" y="8" width="44" height="32" fill="#c08030" fill-opacity="0.8" style="mix-blend-mode:)"
                + b.css + R"("/>)"});
    }
    return table;
}

// Fixture for the table: RealModule plus a parameter, so each row of cases() runs as its own test.
class ReferencePicture : public RealModule, public ::testing::WithParamInterface<ReferenceCase> { };

TEST_P(ReferencePicture, MatchesResvg)
{
    const ReferenceCase& c = GetParam();
    // Both renderers get the same size and background; drawWithResvg also receives the row's name
    // and reports trouble through error.
    reference::Picture velum = reference::drawWithVelum(c.scene, c.width, c.height, c.background);
    std::string error;
    reference::Picture resvg = reference::drawWithResvg(c.svg, c.width, c.height, c.background, c.name, error);
    // A resvg failure stops the row with its own message instead of a comparison.
    ASSERT_TRUE(error.empty()) << error;
    reference::Comparison result = reference::compare(velum, resvg, c.tolerance);
    // Only failing rows write their two pictures and the difference into failureFolder(name).
    if (!result.matches)
        reference::keepFailure(c.name, velum, resvg, result.diff);
    EXPECT_TRUE(result.matches) << result.summary(c.tolerance) << "; pictures in " << reference::failureFolder(c.name);
}

// The generator uses each row's name as the test name. gtest accepts only letters, digits and
// underscores there and requires the names to be unique, which is where the rule on
// ReferenceCase::name comes from.
INSTANTIATE_TEST_SUITE_P(Table, ReferencePicture, ::testing::ValuesIn(cases()),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; });

} // namespace
