// Filters on pixels against references computed here pixel by pixel (a plain O(radius) box
// blur, the colour-matrix and convolution formulas), and filtered and cached nodes in the
// renderer: placement, reuse of a layer across moves, identity with the direct drawing, damage
// and hit tests.
#include "module/surface/Filters.h"
#include "module/scene/GraphicsList.h"
#include "module/scene/LayerCache.h"
#include "module/scene/Node.h"
#include "module/scene/Renderer.h"
#include "module/surface/Surface.h"
#include "tests/platform/Canvas.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>

using namespace velum::platform;

namespace {

// Quiet NaN, fed to blur sizes, distances, alphas and a colour matrix in the bad-parameter test,
// where each such filter must leave the layer unchanged.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Random premultiplied pixels: every colour channel at most the alpha; some fully transparent
// and some opaque ones.
PixelLayer randomLayer(int x, int y, int w, int h, unsigned seed)
{
    // A fixed seed per call makes each layer, and so each expected result, the same on every run.
    std::mt19937 rng(seed);
    PixelLayer l(x, y, w, h);
    for (auto& p : l.pixels) {
        // One draw in four gives a transparent pixel. Of the rest, one in three is opaque and the
        // others take any alpha from 0 to 255, so the filters see both extremes and everything
        // between.
        uint32_t a = rng() % 4 == 0 ? 0 : (rng() % 3 == 0 ? 255 : rng() % 256);
        // Each colour is drawn modulo a + 1, which keeps it between 0 and the alpha, as
        // premultiplied storage needs. A transparent pixel gets all-zero colour.
        uint32_t r = a ? rng() % (a + 1) : 0, g = a ? rng() % (a + 1) : 0, b = a ? rng() % (a + 1) : 0;
        // Packed as ARGB with alpha in the top byte, the layout channel() reads: byte 0 is blue, 1
        // green, 2 red and 3 alpha.
        p = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return l;
}

// An opaque shape on a transparent layer: a filled disc of colour rgb.
PixelLayer discLayer(int size, uint32_t rgb)
{
    // The layer sits at (10, 20), not at the origin, so a mix-up between layer and grid
    // coordinates would show in the comparisons.
    PixelLayer l(10, 20, size, size);
    // For even sizes the centre (size - 1) / 2 lies between pixel centres. For size 24 it is 11.5
    // and the radius 8: a disc about 16 pixels across, with a margin of about 4 on each side
    // inside the layer.
    double c = (size - 1) / 2.0, r = size / 3.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if ((x - c) * (x - c) + (y - c) * (y - c) <= r * r)
                l.pixels[size_t(y) * size_t(size) + size_t(x)] = 0xFF000000u | rgb;
    return l;
}

// c counts bytes from the low end: 0 is blue, 1 green, 2 red and 3 alpha.
int channel(uint32_t p, int c) { return int((p >> (8 * c)) & 255); }

// The straightforward box blur: for every pixel and channel, the sum over the whole window,
// divided and rounded half up; pass after pass along x, then along y, as many passes as quality.
std::vector<int> referenceBlurChannel(std::vector<int> v, int w, int h, int rx, int ry, int passes)
{
    // A radius of 0 skips the axis entirely, however many passes are asked for.
    for (int p = 0; p < passes && rx > 0; ++p) {
        std::vector<int> out(v.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                // Samples outside the grid count as zero while the divisor stays the full window,
                // as if the grid were padded with transparency. Callers lay the channel out on an
                // area grown by the whole reach, so the padding holds only zeros.
                for (int k = -rx; k <= rx; ++k)
                    if (x + k >= 0 && x + k < w)
                        sum += v[size_t(y * w + x + k)];
                // Adding half the divisor before the integer division rounds to nearest. With rx =
                // 2 the divisor is 5: a sum of 12 gives 14 / 5 = 2, and a sum of 13 gives 15 / 5 =
                // 3.
                out[size_t(y * w + x)] = (sum + (2 * rx + 1) / 2) / (2 * rx + 1);
            }
        // Each pass reads only the previous pass's rounded output, so q passes are q separate
        // boxes, not one wider box.
        v = out;
    }
    // Each pass rounds, so swapping the axes could change the integers. The exact comparison in
    // the first test fixes x before y.
    for (int p = 0; p < passes && ry > 0; ++p) {
        std::vector<int> out(v.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int k = -ry; k <= ry; ++k)
                    if (y + k >= 0 && y + k < h)
                        sum += v[size_t((y + k) * w + x)];
                out[size_t(y * w + x)] = (sum + (2 * ry + 1) / 2) / (2 * ry + 1);
            }
        v = out;
    }
    return v;
}

// One channel of a layer laid out on the grid area `r` (zero outside the layer).
std::vector<int> channelOn(const PixelLayer& l, const IRect& r, int c)
{
    // Row-major, r.width by r.height, the layout referenceBlurChannel reads.
    std::vector<int> v(size_t(r.width) * size_t(r.height));
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            v[size_t(y * r.width + x)] = channel(l.at(r.x + x, r.y + y), c);
    return v;
}

// A blur spec from the x and y amounts and the number of passes. Every other field keeps
// FilterSpec's default.
FilterSpec blur(double bx, double by, int q)
{
    FilterSpec s;
    s.kind = FilterSpec::BLUR;
    s.blurX = bx;
    s.blurY = by;
    s.quality = q;
    return s;
}

// Fills every field a drop shadow or glow reads, so one call spells out a whole case. The colour
// is 0xRRGGBB and alpha a fraction.
FilterSpec shadow(FilterSpec::Kind kind, double distance, double angle, uint32_t colour, double alpha, double bx,
    double by, double strength, int q, bool inner, bool knockout, bool hide)
{
    FilterSpec s;
    s.kind = kind;
    s.distance = distance;
    s.angle = angle;
    s.color = colour;
    s.alpha = alpha;
    s.blurX = bx;
    s.blurY = by;
    s.strength = strength;
    s.quality = q;
    s.inner = inner;
    s.knockout = knockout;
    s.hideObject = hide;
    return s;
}

// Prints a rectangle as "(x,y wxh)", so that a failed ASSERT_EQ on rects shows both sides
// readably.
std::string rectText(const IRect& r)
{
    std::ostringstream s;
    s << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
    return s.str();
}

// The largest difference of any channel between two layers over the union of their areas.
int worstDifference(const PixelLayer& a, const PixelLayer& b, std::string* where = nullptr)
{
    // Over the union, a pixel present in only one layer is compared against zero from the other. A
    // result that spills beyond the expected area, or falls short of it, is caught.
    IRect u = a.rect().united(b.rect());
    int worst = 0;
    for (int y = u.y; y < u.y + u.height; ++y)
        for (int x = u.x; x < u.x + u.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int d = std::abs(channel(a.at(x, y), c) - channel(b.at(x, y), c));
                if (d > worst) {
                    worst = d;
                    // Only the first place with the largest difference is kept, since later equal
                    // differences fail the strict comparison.
                    if (where)
                        *where = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c);
                }
            }
    return worst;
}

// Double-precision Porter-Duff over of premultiplied pixels given as four channels 0..255.
struct Px {
    // Channels stay unrounded doubles, so a chain of compositing steps rounds once, in pack(), and
    // the reference adds no rounding error of its own.
    double a = 0, r = 0, g = 0, b = 0;
};
Px px(uint32_t p) { return {double(p >> 24), double((p >> 16) & 255), double((p >> 8) & 255), double(p & 255)}; }
Px overPx(Px s, Px d)
{
    // k is the share of the backdrop that shows through: a source alpha of 255 gives 0, an alpha
    // of 0 gives 1, and 128 gives about 0.498.
    double k = 1 - s.a / 255;
    return {s.a + d.a * k, s.r + d.r * k, s.g + d.g * k, s.b + d.b * k};
}
// Scaling all four channels, alpha included, keeps a premultiplied pixel premultiplied. It is used
// to mask a shadow by the source's coverage.
Px scalePx(Px p, double f) { return {p.a * f, p.r * f, p.g * f, p.b * f}; }
Px solidPx(uint32_t rgb, double a)
{
    // Premultiplies a straight colour by a: 0xFF0000 at alpha 128 gives red 128, and alpha 0 gives
    // an all-zero pixel.
    return {a, ((rgb >> 16) & 255) * a / 255, ((rgb >> 8) & 255) * a / 255, (rgb & 255) * a / 255};
}
uint32_t pack(Px p)
{
    // lround rounds halves away from zero, and the clamp keeps each channel within a byte before
    // it is shifted into place.
    auto c = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
    return (c(p.a) << 24) | (c(p.r) << 16) | (c(p.g) << 8) | c(p.b);
}

using velum::test::Canvas;

// The largest difference of a colour channel between two canvases.
int worstDifference(const Canvas& a, const Canvas& b, std::string* where = nullptr)
{
    // Only channels 0 to 2 are compared, and the loops take their bounds from a alone, so both
    // canvases must have the same size.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                int d = std::abs(channel(a.at(x, y), c) - channel(b.at(x, y), c));
                if (d > worst) {
                    worst = d;
                    if (where)
                        *where = std::to_string(x) + "," + std::to_string(y);
                }
            }
    return worst;
}

// The first pixel where two canvases differ, or "" when none does.
std::string firstDifference(const Canvas& a, const Canvas& b)
{
    // Compares whole pixel words, unlike worstDifference, so it demands exact equality. It reports
    // the first mismatch in row order, with both values in hex.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.at(x, y) != b.at(x, y)) {
                std::ostringstream s;
                s << x << "," << y << ": " << std::hex << a.at(x, y) << " vs " << b.at(x, y);
                return s.str();
            }
    return "";
}

// A node holding one filled rectangle in its own coordinates; its position is left to the caller.
std::shared_ptr<Node> filledRect(double x, double y, double w, double h, uint32_t rgb, double alpha = 1)
{
    auto n = Node::create();
    n->graphics()->beginFill(rgb, alpha);
    n->graphics()->drawRect(x, y, w, h);
    n->graphics()->endFill();
    return n;
}

// A container of antialiased, overlapping, half-transparent and stroked shapes and a bitmap,
// at fractional positions: everything whose rounding could tell a layer from direct drawing.
std::shared_ptr<Node> busyScene(const std::shared_ptr<Surface>& bitmap)
{
    auto group = Node::create(true);
    // Twelve shapes stepped 9.1 apart in x and 4.3 in y over five rows. The steps are smaller than
    // the shapes, which are up to 25.25 tall, so neighbours overlap.
    for (int i = 0; i < 12; ++i) {
        auto n = Node::create();
        auto& g = *n->graphics();
        // The same translucent stroke on every shape adds a second paint along each outline.
        g.lineStyle(1.5, 0x203040, 0.8, false, 0, 0, 0, 3);
        // Multiplying by i + 1 and masking to 24 bits gives each shape its own colour. The fill
        // alpha climbs from 0.35 to 0.9 in steps of 0.05.
        g.beginFill(uint32_t(0x1F3F7F * (i + 1)) & 0xFFFFFF, 0.35 + 0.05 * i);
        if (i % 3 == 0)
            g.drawEllipse(0, 0, 23.3, 17.9);
        else if (i % 3 == 1)
            g.drawRoundRect(0, 0, 19.5, 25.25, 6, 6);
        else
            g.drawRect(0.25, 0.75, 15.5, 12.125);
        g.endFill();
        // Fractional offsets, and rotations in steps of 7.5 degrees, put edges between pixels, so
        // antialiasing coverage matters.
        n->setX(3.37 + 9.1 * i);
        n->setY(2.61 + 4.3 * (i % 5));
        n->setRotation(7.5 * i);
        // Every fourth shape also has node alpha 0.6 on top of its translucent fill.
        n->setAlpha(i % 4 == 0 ? 0.6 : 1);
        group->addChild(n);
    }
    auto pic = Node::create();
    pic->graphics()->beginBitmapFill(bitmap, std::nullopt, false, true);
    pic->graphics()->drawRect(0, 0, bitmap->width(), bitmap->height());
    pic->graphics()->endFill();
    pic->setX(40.5);
    pic->setY(30.25);
    // A scale of 1.3 along x makes the bitmap sampled between its pixels.
    pic->setScaleX(1.3);
    group->addChild(pic);
    // The group also sits at a fractional position, so a layer made for it has to carry a
    // sub-pixel offset.
    group->setX(5.43);
    group->setY(4.71);
    return group;
}

// The same kinds of content with no two paints on one pixel: filled antialiased shapes, stroked
// outlines without fill and a smoothed translucent bitmap, none touching another.
std::shared_ptr<Node> apartScene(const std::shared_ptr<Surface>& bitmap)
{
    auto group = Node::create(true);
    // Eight shapes in two rows of four. Shapes 2 and 5 are outlines only; the rest are filled
    // ellipses, opaque for i = 0, 3 and 6 and at 0.55 otherwise.
    for (int i = 0; i < 8; ++i) {
        auto n = Node::create();
        auto& g = *n->graphics();
        if (i % 3 == 2) {
            g.lineStyle(1.5, 0x203040, 0.9, false, 0, 0, 0, 3);
            g.drawRoundRect(0, 0, 11.5, 12.25, 5, 5);
        } else {
            g.beginFill(uint32_t(0x1F3F7F * (i + 1)) & 0xFFFFFF, i % 3 == 0 ? 1 : 0.55);
            g.drawEllipse(0, 0, 13.3, 9.9);
            g.endFill();
        }
        // Cells are 18.1 wide and 22.3 tall, against shapes at most 13.3 wide and 12.25 tall.
        n->setX(3.37 + 18.1 * (i % 4));
        n->setY(2.61 + 22.3 * (i / 4));
        n->setRotation(11.5 * i);
        group->addChild(n);
    }
    auto pic = Node::create();
    pic->graphics()->beginBitmapFill(bitmap, std::nullopt, false, true);
    pic->graphics()->drawRect(0, 0, bitmap->width(), bitmap->height());
    pic->graphics()->endFill();
    // The bitmap starts at x 80.5, right of the fourth column, which begins at 3.37 + 3 × 18.1 =
    // 57.67.
    pic->setX(80.5);
    pic->setY(10.25);
    pic->setScaleX(1.3);
    group->addChild(pic);
    group->setX(5.43);
    group->setY(4.71);
    return group;
}

std::shared_ptr<Surface> gradientBitmap(int w, int h)
{
    // The loop below sets every pixel, whatever the creation arguments filled in.
    auto s = Surface::create(w, h, true, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->setPixel32(x, y, (uint32_t(128 + x * 4) << 24) | uint32_t(x * 9) << 16 | uint32_t(y * 11) << 8 | 0x40);
    return s;
}

} // namespace

TEST(Filters, BoxBlurEqualsTheStraightforwardLoopExactly)
{
    struct Case {
        double bx, by;
        int q;
    };
    // The cases cover equal and unequal axes, two and three passes, one axis without blur (0 x 7
    // and 5 x 0), and a blur of 33 close to the layer's 41-pixel width.
    const Case cases[] = {{4, 4, 1}, {2, 9, 1}, {9, 2, 2}, {16, 16, 3}, {0, 7, 1}, {5, 0, 2}, {33, 5, 1}};
    // The negative origin checks that the layer's position is carried through, not just its
    // pixels.
    PixelLayer in = randomLayer(-3, 5, 41, 29, 7);
    for (const auto& c : cases) {
        FilterSpec f = blur(c.bx, c.by, c.q);
        PixelLayer out = applyFilter(in, f);
        // The test takes whatever radius blurPassRadius picks, so it checks the blurring itself.
        // The radius choice is covered by the next test.
        int rx = blurPassRadius(c.bx, c.q), ry = blurPassRadius(c.by, c.q);
        // Each of the q passes widens the layer by one radius on each side, so a width grows by 2
        // × r × q.
        ASSERT_EQ(rectText(out.rect()),
            rectText({in.x - rx * c.q, in.y - ry * c.q, in.width + 2 * rx * c.q, in.height + 2 * ry * c.q}));
        // expected shares out's rectangle so the two compare pixel by pixel. Channels are computed
        // one at a time and ORed into their own byte.
        PixelLayer expected(out.x, out.y, out.width, out.height);
        for (int ch = 0; ch < 4; ++ch) {
            // The input channel is first laid out on the larger output area, with zeros around it,
            // so the reference sees the same surroundings as the filter.
            std::vector<int> v
                = referenceBlurChannel(channelOn(in, out.rect(), ch), out.width, out.height, rx, ry, c.q);
            for (size_t i = 0; i < v.size(); ++i)
                expected.pixels[i] |= uint32_t(v[i]) << (8 * ch);
        }
        std::string where;
        // Zero tolerance: the filter must round exactly as the reference does, to nearest after
        // each pass.
        EXPECT_EQ(worstDifference(out, expected, &where), 0)
            << "blur " << c.bx << " x " << c.by << " quality " << c.q << " at " << where;
        // Premultiplied stays premultiplied.
        for (uint32_t p : out.pixels)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_LE(channel(p, ch), channel(p, 3));
    }
}

TEST(Filters, BlurPassesKeepTheBlursSizeAsQualityGrows)
{
    // q passes of a box of 2r + 1 have the variance q ((2r + 1)^2 - 1) / 12, which stays near
    // that of one box as wide as the blur; small blurs are at least one pixel each side.
    for (double amount : {16.0, 32.0, 100.0, 255.0})
        for (int q : {1, 2, 3}) {
            // Worked check: for amount 16 at quality 3, wanted is 255 / 12 = 21.25. A radius of 4
            // gives w = 9 and 3 × 80 / 12 = 20, a ratio of 0.94, inside the allowed 0.8 to 1.2.
            int r = blurPassRadius(amount, q);
            double w = 2 * r + 1;
            double variance = q * (w * w - 1) / 12, wanted = (amount * amount - 1) / 12;
            EXPECT_NEAR(variance / wanted, 1.0, 0.2) << amount << " quality " << q;
        }
    // Small amounts must still spread: each needs a box at least 3 wide.
    for (double amount : {3.0, 4.0, 10.0})
        EXPECT_GE(blurPassRadius(amount, 1), 1) << amount;
    // A blur of 1 gives radius 0, which the reference treats as no blur on that axis.
    EXPECT_EQ(blurPassRadius(1, 1), 0);
}

TEST(Filters, ShadowsAndGlowsMatchTheirPerPixelDefinition)
{
    struct Case {
        const char* what;
        FilterSpec f;
    };
    // The cases cover an offset shadow, two passes, and the inner, knockout and hidden-object
    // variants. They also cover outer and inner glows, whose offset is taken as 0 below.
    const Case cases[] = {
        {"drop shadow", shadow(FilterSpec::DROP_SHADOW, 5, 30, 0x102030, 0.7, 6, 4, 1.5, 1, false, false, false)},
        {"drop shadow, 2 passes",
            shadow(FilterSpec::DROP_SHADOW, 4, 135, 0x000000, 1, 8, 8, 1, 2, false, false, false)},
        {"inner shadow", shadow(FilterSpec::DROP_SHADOW, 3, 45, 0x0000FF, 1, 4, 4, 2, 1, true, false, false)},
        {"knockout shadow", shadow(FilterSpec::DROP_SHADOW, 4, 90, 0x00FF00, 0.5, 4, 4, 1, 1, false, true, false)},
        {"shadow alone", shadow(FilterSpec::DROP_SHADOW, 6, 0, 0x800000, 1, 3, 3, 1, 1, false, false, true)},
        {"glow", shadow(FilterSpec::GLOW, 0, 0, 0xFF0000, 1, 6, 6, 2, 1, false, false, false)},
        {"inner glow", shadow(FilterSpec::GLOW, 0, 0, 0xFFFF00, 0.8, 5, 5, 3, 1, true, false, false)},
    };
    // The 24-pixel disc leaves transparent margins inside the layer, so the shadow has an edge to
    // follow both inside and outside.
    PixelLayer in = discLayer(24, 0x3366CC);
    for (const auto& c : cases) {
        PixelLayer out = applyFilter(in, c.f);
        int q = c.f.quality;
        int rx = blurPassRadius(c.f.blurX, q), ry = blurPassRadius(c.f.blurY, q);
        double rad = c.f.angle * M_PI / 180;
        // The offset rounds distance times the cosine and sine of the angle in degrees, with y
        // pointing down. Distance 5 at 30 degrees gives dx = lround(4.33) = 4 and dy = lround(2.5)
        // = 3.
        int dx = c.f.kind == FilterSpec::GLOW ? 0 : int(std::lround(c.f.distance * std::cos(rad)));
        int dy = c.f.kind == FilterSpec::GLOW ? 0 : int(std::lround(c.f.distance * std::sin(rad)));
        // Blurred coverage (or uncoverage, inside) on a generous area.
        IRect area {in.x - 40, in.y - 40, in.width + 80, in.height + 80};
        // Only alpha feeds a shadow; its colour comes from the spec, not from the source pixels.
        std::vector<int> a = channelOn(in, area, 3);
        if (c.f.inner)
            for (int& v : a)
                v = 255 - v;
        std::vector<int> blurred = referenceBlurChannel(a, area.width, area.height, rx, ry, q);
        PixelLayer expected(area.x, area.y, area.width, area.height);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                // The shadow at (x, y) is the blurred value at (x - dx, y - dy). Outside the grid
                // it takes what blurred empty space would give: 255 for the inverted inner
                // coverage, 0 otherwise.
                int sx = x - dx, sy = y - dy;
                double cov = sx >= 0 && sy >= 0 && sx < area.width && sy < area.height
                    ? blurred[size_t(sy * area.width + sx)]
                    : (c.f.inner ? 255 : 0);
                // Strength scales coverage before the cap at 255, and alpha scales after it. For
                // example, coverage 200 at strength 1.5 and alpha 0.7 gives min(255, 300) × 0.7 =
                // 178.5, rounded to 179.
                double sa = std::lround(std::min(255.0, cov * c.f.strength) * c.f.alpha);
                Px sh = solidPx(c.f.color, sa);
                Px src = px(in.at(area.x + x, area.y + y));
                Px result;
                // An inner shadow is masked by the source alpha and drawn over the object, unless
                // knockout or hiding keeps only the mask. An outer one is cut by the inverse alpha
                // under knockout, shown alone when the object is hidden, or else drawn under the
                // object.
                if (c.f.inner)
                    result = c.f.knockout || c.f.hideObject ? scalePx(sh, src.a / 255)
                                                            : overPx(scalePx(sh, src.a / 255), src);
                else if (c.f.knockout)
                    result = scalePx(sh, 1 - src.a / 255);
                else if (c.f.hideObject)
                    result = sh;
                else
                    result = overPx(src, sh);
                expected.pixels[size_t(y * area.width + x)] = pack(result);
            }
        // Nothing of the expected picture lies outside the output's area.
        std::string where;
        // Two steps are allowed for rounding the shadow alpha and the premultiplied colour in the
        // filter's own order.
        EXPECT_LE(worstDifference(out, expected, &where), 2) << c.what << " at " << where;
    }
}

TEST(Filters, BevelMatchesItsPerPixelDefinition)
{
    PixelLayer in = discLayer(30, 0x808080);
    // Every bevel type, with and without knockout: six combinations on one 30-pixel grey disc.
    for (int type : {FilterSpec::BEVEL_INNER, FilterSpec::BEVEL_OUTER, FilterSpec::BEVEL_FULL})
        for (bool knockout : {false, true}) {
            FilterSpec f;
            f.kind = FilterSpec::BEVEL;
            f.distance = 3;
            f.angle = 45;
            f.highlightColor = 0xFFFFEE;
            f.highlightAlpha = 0.9;
            f.shadowColor = 0x110022;
            f.shadowAlpha = 0.8;
            f.blurX = f.blurY = 5;
            f.strength = 1.5;
            f.bevelType = type;
            f.knockout = knockout;
            PixelLayer out = applyFilter(in, f);
            // Blur 5 in one pass, and distance 3 at 45 degrees, which gives an offset of lround(3
            // × 0.707) = lround(2.12) = 2 on both axes.
            int r = blurPassRadius(5, 1), d = int(std::lround(3 * std::cos(M_PI / 4)));
            IRect area {in.x - 30, in.y - 30, in.width + 60, in.height + 60};
            std::vector<int> b = referenceBlurChannel(channelOn(in, area, 3), area.width, area.height, r, r, 1);
            // Reads the blurred alpha, taking zero outside the grid.
            auto at = [&](int x, int y) {
                return x < 0 || y < 0 || x >= area.width || y >= area.height ? 0 : b[size_t(y * area.width + x)];
            };
            PixelLayer expected(area.x, area.y, area.width, area.height);
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) {
                    // Positive where coverage rises toward the lower right, which selects the
                    // highlight. Negative selects the shadow colour. Zero also takes the shadow
                    // branch, but with alpha 0, so it yields an empty pixel.
                    int diff = at(x + d, y + d) - at(x - d, y - d);
                    Px bevel = diff > 0
                        ? solidPx(f.highlightColor, std::lround(std::min(255.0, diff * f.strength) * f.highlightAlpha))
                        : solidPx(f.shadowColor, std::lround(std::min(255.0, -diff * f.strength) * f.shadowAlpha));
                    Px src = px(in.at(area.x + x, area.y + y));
                    // An inner bevel is kept where the object is, an outer one where it is not,
                    // and a full one everywhere.
                    if (type == FilterSpec::BEVEL_INNER)
                        bevel = scalePx(bevel, src.a / 255);
                    else if (type == FilterSpec::BEVEL_OUTER)
                        bevel = scalePx(bevel, 1 - src.a / 255);
                    // Knockout leaves only the bevel; otherwise the bevel is drawn over the
                    // source.
                    expected.pixels[size_t(y * area.width + x)] = pack(knockout ? bevel : overPx(bevel, src));
                }
            std::string where;
            EXPECT_LE(worstDifference(out, expected, &where), 2)
                << "type " << type << " knockout " << knockout << " at " << where;
        }
}

TEST(Filters, ColorMatrixIsTheFormulaOnStraightColour)
{
    FilterSpec f;
    f.kind = FilterSpec::COLOR_MATRIX;
    // Row-major 4 × 5. Each row gives one output channel, in the order red, green, blue, alpha,
    // from straight red, green, blue and alpha, with the fifth entry as an offset.
    f.matrix = {0.3, 0.59, 0.11, 0, 10, //
        0.2, 0.5, 0.1, 0, -20, //
        -1, 0, 1, 0, 255, //
        0, 0, 0, 0.5, 40};
    // The random pixels include transparent ones, whose output alpha becomes 0.5 × 0 + 40 = 40
    // through the last row.
    PixelLayer in = randomLayer(0, 0, 32, 16, 3);
    PixelLayer out = applyFilter(in, f);
    ASSERT_EQ(rectText(out.rect()), rectText(in.rect()));
    int worst = 0;
    for (size_t i = 0; i < in.pixels.size(); ++i) {
        // The formula works on straight colour, so the reference unpremultiplies the stored
        // premultiplied pixel first.
        uint32_t s = Surface::unpremultiply(in.pixels[i]);
        double c[4] = {double((s >> 16) & 255), double((s >> 8) & 255), double(s & 255), double(s >> 24)};
        double res[4];
        for (int row = 0; row < 4; ++row) {
            const double* k = &f.matrix[size_t(row * 5)];
            // Each channel is clamped to 0..255. The third row, -red + blue + 255, exceeds 255
            // whenever blue is above red.
            res[row] = std::clamp(k[0] * c[0] + k[1] * c[1] + k[2] * c[2] + k[3] * c[3] + k[4], 0.0, 255.0);
        }
        // Compare premultiplied, as stored: a colour under a small alpha carries little.
        Px want = solidPx(0, 0);
        // Premultiplied by the new alpha before packing, the form out stores.
        want = {res[3], res[0] * res[3] / 255, res[1] * res[3] / 255, res[2] * res[3] / 255};
        for (int ch = 0; ch < 4; ++ch)
            worst = std::max(worst, std::abs(channel(out.pixels[i], ch) - channel(pack(want), ch)));
    }
    // Two steps are allowed for rounding alpha and then colour in the filter's own order.
    EXPECT_LE(worst, 2);
}

TEST(Filters, ConvolutionIsTheWeightedSumOfNeighbours)
{
    struct Case {
        const char* what;
        int mx, my;
        std::vector<double> k;
        double divisor, bias;
        bool preserveAlpha, clamp;
    };
    // The cases cover edge clamping against a fixed outside colour, kept against computed alpha, a
    // bias, a 5 × 1 kernel, and a 1 × 3 kernel with divisor 0 and a negative bias.
    const Case cases[] = {
        {"sharpen", 3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0, true, true},
        {"box with divisor and bias", 3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 12, false, true},
        {"wide kernel, outside colour", 5, 1, {1, 2, 3, 2, 1}, 9, 0, false, false},
        {"divisor 0 counts as 1", 1, 3, {0.25, 0.5, 0.25}, 0, -5, true, false},
    };
    PixelLayer in = randomLayer(4, 4, 20, 14, 11);
    for (uint32_t& p : in.pixels)
        p |= 0xFF000000u; // opaque: straight and premultiplied agree
    for (const auto& c : cases) {
        FilterSpec f;
        f.kind = FilterSpec::CONVOLUTION;
        f.matrixX = c.mx;
        f.matrixY = c.my;
        f.matrix = c.k;
        f.divisor = c.divisor;
        f.bias = c.bias;
        f.preserveAlpha = c.preserveAlpha;
        f.clamp = c.clamp;
        f.color = 0x204060;
        f.alpha = 1;
        PixelLayer out = applyFilter(in, f);
        ASSERT_EQ(rectText(out.rect()), rectText(in.rect())) << c.what;
        // Divisor 0 is read as 1, as the last case's name says.
        double div = c.divisor == 0 ? 1 : c.divisor;
        int worst = 0;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                double sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < c.my; ++j)
                    for (int i = 0; i < c.mx; ++i) {
                        // The kernel is centred at (mx / 2, my / 2): for 5 × 1 the x offsets run
                        // from -2 to 2 and y stays put.
                        int sx = x + i - c.mx / 2, sy = y + j - c.my / 2;
                        uint32_t p;
                        if (sx >= 0 && sy >= 0 && sx < in.width && sy < in.height)
                            p = in.pixels[size_t(sy * in.width + sx)];
                        else if (c.clamp)
                            p = in.pixels[size_t(
                                std::clamp(sy, 0, in.height - 1) * in.width + std::clamp(sx, 0, in.width - 1))];
                        else
                            p = 0xFF204060u;
                        for (int ch = 0; ch < 4; ++ch)
                            sum[ch] += c.k[size_t(j * c.mx + i)] * channel(p, ch);
                    }
                uint32_t own = in.pixels[size_t(y * in.width + x)];
                for (int ch = 0; ch < 4; ++ch) {
                    // With preserveAlpha the pixel's own alpha is kept. Otherwise alpha comes from
                    // the weighted sum like the colours: divided, biased, rounded and clamped.
                    int want = ch == 3 && c.preserveAlpha
                        ? channel(own, 3)
                        : int(std::clamp(std::lround(sum[ch] / div + c.bias), 0L, 255L));
                    int got = channel(out.pixels[size_t(y * in.width + x)], ch);
                    if (ch < 3) {
                        // Stored premultiplied by the resulting alpha.
                        int a = channel(out.pixels[size_t(y * in.width + x)], 3);
                        // Colour is premultiplied with the output's own alpha; alpha itself is
                        // compared when ch reaches 3.
                        want = int(std::lround(want * a / 255.0));
                    }
                    worst = std::max(worst, std::abs(got - want));
                }
            }
        EXPECT_LE(worst, 1) << c.what;
    }
}

TEST(Filters, FilterRectsGrowByEachFiltersReach)
{
    auto spec = [](FilterSpec::Kind k) {
        FilterSpec s;
        s.kind = k;
        return s;
    };
    // An inner shadow with distance 4, showing that an inner effect stays within the source.
    FilterSpec inner = shadow(FilterSpec::DROP_SHADOW, 4, 0, 0, 1, 4, 4, 1, 1, true, false, false);
    // Default fields apart from the type and an angle of 90, so the spread here comes from the
    // spec's default blur and distance.
    FilterSpec bevelOuter = spec(FilterSpec::BEVEL);
    bevelOuter.bevelType = FilterSpec::BEVEL_OUTER;
    bevelOuter.angle = 90;
    FilterSpec bevelInner = spec(FilterSpec::BEVEL);
    struct Case {
        const char* what;
        FilterSpec f;
        Rect expected;
    };
    // Source (10, 20, 30, 40). Blur 4 is one box of 5 (2 each side); blur 9 one box of 9 (4);
    // blur 9 in 3 passes three boxes of 5 (6); blur 6 (a glow's default) one box of 7 (3).
    const Case cases[] = {
        {"blur 4", blur(4, 4, 1), {8, 18, 34, 44}},
        {"blur 9 x 1, 3 passes", blur(9, 1, 3), {4, 20, 42, 40}},
        {"blur 9 x 9", blur(9, 9, 1), {6, 16, 38, 48}},
        {"shadow to the right", shadow(FilterSpec::DROP_SHADOW, 4, 0, 0, 1, 4, 4, 1, 1, false, false, false),
            {10, 18, 36, 44}},
        {"shadow up-left", shadow(FilterSpec::DROP_SHADOW, 10, 225, 0, 1, 4, 4, 1, 1, false, false, false),
            {1, 11, 39, 49}},
        {"inner shadow", inner, {10, 20, 30, 40}},
        {"glow", shadow(FilterSpec::GLOW, 0, 0, 0, 1, 6, 6, 2, 1, false, false, false), {7, 17, 36, 46}},
        {"bevel outside, lit from above", bevelOuter, {8, 14, 34, 52}},
        {"bevel inside", bevelInner, {10, 20, 30, 40}},
        {"colour matrix", spec(FilterSpec::COLOR_MATRIX), {10, 20, 30, 40}},
        {"convolution", spec(FilterSpec::CONVOLUTION), {10, 20, 30, 40}},
    };
    // Worked check for the shadow up-left. Distance 10 at 225 degrees rounds to an offset of (-7,
    // -7), and blur 4 adds 2 each side, giving a shadow rect (1, 11, 34, 44). Its union with the
    // source (10, 20, 30, 40) is (1, 11, 39, 49).
    for (const auto& c : cases) {
        // The result is the source united with everything the filter draws. A shadow 4 to the
        // right spans x 12..46 and y 18..62, so with the source it is (10, 18, 36, 44).
        Rect r = filterRect(Rect {10, 20, 30, 40}, c.f);
        // The outer bevel lit from above grows 2 each side in x and 6 in y: its vertical offset
        // adds to the blur's reach only along the light's direction.
        EXPECT_TRUE(
            r.x == c.expected.x && r.y == c.expected.y && r.width == c.expected.width && r.height == c.expected.height)
            << c.what << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

TEST(Filters, BadParametersAreNeutralOrBounded)
{
    PixelLayer in = randomLayer(0, 0, 16, 12, 5);
    FilterSpec emptyMatrix;
    emptyMatrix.kind = FilterSpec::COLOR_MATRIX;
    FilterSpec nanMatrix = emptyMatrix;
    // Twenty NaN entries fill a full 4 × 5 matrix, so only the values are bad, not the size.
    nanMatrix.matrix.assign(20, NaN);
    FilterSpec wrongKernel;
    wrongKernel.kind = FilterSpec::CONVOLUTION;
    wrongKernel.matrixX = 3;
    wrongKernel.matrixY = 3;
    // Three weights for a 3 × 3 kernel that needs nine.
    wrongKernel.matrix = {1, 2, 3};
    FilterSpec hugeKernel = wrongKernel;
    // The same three weights, under a kernel size far larger than both the layer and the weight
    // list.
    hugeKernel.matrixX = hugeKernel.matrixY = 100000;
    FilterSpec zeroDivisor = wrongKernel;
    // A 1 × 1 kernel of weight 1 with divisor 0 is the identity once the divisor counts as 1. So
    // even with alpha computed, it must reproduce every pixel.
    zeroDivisor.matrixX = zeroDivisor.matrixY = 1;
    zeroDivisor.matrix = {1};
    zeroDivisor.divisor = 0;
    zeroDivisor.preserveAlpha = false;
    struct Case {
        const char* what;
        FilterSpec f;
    };
    const Case neutral[] = {
        {"NaN blur", blur(NaN, NaN, 1)},
        {"negative blur", blur(-5, -100, 2)},
        {"no passes", blur(10, 10, 0)},
        {"negative passes", blur(10, 10, -3)},
        {"empty colour matrix", emptyMatrix},
        {"NaN colour matrix", nanMatrix},
        {"kernel of the wrong size", wrongKernel},
        {"huge kernel", hugeKernel},
        {"divisor 0 with the identity kernel", zeroDivisor},
        {"NaN glow", shadow(FilterSpec::GLOW, NaN, NaN, 0, NaN, NaN, NaN, NaN, 1, false, false, false)},
    };
    // Each neutral case must give back the same pixels on the same rectangle.
    for (const auto& c : neutral) {
        PixelLayer out = applyFilter(in, c.f);
        EXPECT_EQ(worstDifference(out, in), 0) << c.what;
        EXPECT_EQ(rectText(out.rect()), rectText(in.rect())) << c.what;
    }
    // Huge blurs and distances are clamped: the reach is that of the largest allowed values.
    FilterSpec huge = shadow(FilterSpec::DROP_SHADOW, 1e300, 0, 0, 1, 1e12, INFINITY, 1e9, 1000, false, false, false);
    IRect r = filterRect(IRect {0, 0, 10, 10}, huge);
    // The widest reach on one side is the largest pass radius times the most passes, plus the
    // largest offset.
    int most = blurPassRadius(MAX_BLUR, MAX_QUALITY) * MAX_QUALITY + int(MAX_DISTANCE);
    EXPECT_LE(r.width, 10 + 2 * most);
    EXPECT_LE(r.height, 10 + 2 * most);
    PixelLayer out = applyFilter(in, blur(1e9, 1e9, 100));
    // A blur applied beyond the limits lands on exactly the rect of the clamped blur.
    EXPECT_EQ(rectText(out.rect()), rectText(filterRect(in.rect(), blur(MAX_BLUR, MAX_BLUR, MAX_QUALITY))));
}

TEST(FilteredNodes, ABlurredSquareOnTheStageIsTheBlurOfTheSquare)
{
    Canvas canvas(80, 60);
    auto stage = Node::create(true);
    // A 20 × 10 blue rectangle at whole-pixel position (30, 25), so the node lines up with the
    // grid of the reference layer below.
    auto square = filledRect(0, 0, 20, 10, 0x0000FF);
    square->setX(30);
    square->setY(25);
    square->setFilters({blur(8, 4, 2)});
    stage->addChild(square);
    Renderer().render(*stage, canvas.cr, 0xFFFFFF, nullptr);

    // The same square built as a layer in the same place. Its applyFilter result is the reference
    // the node must match on screen.
    PixelLayer sq(30, 25, 20, 10);
    std::fill(sq.pixels.begin(), sq.pixels.end(), 0xFF0000FFu);
    PixelLayer blurred = applyFilter(sq, blur(8, 4, 2));
    int worst = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            // Composited in double precision over the white background passed to render.
            Px want = overPx(px(blurred.at(x, y)), px(0xFFFFFFFFu));
            uint32_t got = canvas.at(x, y);
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(channel(got, ch) - channel(pack(want), ch)));
        }
    EXPECT_LE(worst, 1);
    // (27, 30) is 3 pixels left of the square, inside its rows.
    EXPECT_NE(canvas.at(30 - 3, 30), 0xFFFFFFu) << "the blur reaches beyond the square";
}

TEST(FilteredNodes, ACachedSubtreeDrawsTheSamePixelsAsTheDirectDrawing)
{
    // A layer is composited once where direct drawing composites each paint: where no two
    // translucent paints meet, every pixel goes through the same operations and comes out equal;
    // where they meet, the order of rounding differs and a channel may be a step off for each
    // translucent paint beneath the top one.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<Node>()> scene;
        int tolerance;
    };
    auto bitmap = gradientBitmap(20, 14);
    const Case cases[] = {
        {"antialiased shapes, strokes and a smoothed bitmap, apart", [&] { return apartScene(bitmap); }, 0},
        {"overlapping translucent shapes", [&] { return busyScene(bitmap); }, 2},
    };
    for (const auto& c : cases) {
        auto directStage = Node::create(true), cachedStage = Node::create(true);
        // Two separate, identical trees, so the cached and direct drawings never share a node.
        auto direct = c.scene(), cached = c.scene();
        directStage->addChild(direct);
        cachedStage->addChild(cached);
        cached->setCacheAsBitmap(true);
        Canvas a(160, 100), b(160, 100);
        Renderer ra, rb;
        // Reading the counter here lets the later differences count only this case's content
        // draws.
        uint64_t draws = LayerCache::contentDraws();
        // The first step does not move. The other two move by whole pixels, which keeps the
        // fractional part of the group's position.
        for (auto move : {std::pair {0, 0}, std::pair {7, 3}, std::pair {-20, 11}}) {
            for (auto& n : {direct, cached}) {
                n->setX(n->x() + move.first);
                n->setY(n->y() + move.second);
            }
            ra.render(*directStage, a.cr, 0xFFFFFF, nullptr);
            rb.render(*cachedStage, b.cr, 0xFFFFFF, nullptr);
            std::string where;
            EXPECT_LE(worstDifference(a, b, &where), c.tolerance)
                << c.what << " moved by " << move.first << ", " << move.second << " at " << where;
        }
        EXPECT_EQ(LayerCache::contentDraws() - draws, 1u) << c.what << ": whole-pixel moves reuse the layer";

        // A change inside the subtree is drawn: the layer is made again.
        for (auto& n : {direct, cached})
            n->children()[3]->setY(n->children()[3]->y() + 1.5);
        ra.render(*directStage, a.cr, 0xFFFFFF, nullptr);
        rb.render(*cachedStage, b.cr, 0xFFFFFF, nullptr);
        EXPECT_LE(worstDifference(a, b), c.tolerance) << c.what << " after a change inside";
        // Exactly one more content draw since the count taken at the start of the case.
        EXPECT_EQ(LayerCache::contentDraws() - draws, 2u) << c.what;
    }
}

// A layer is composited with the node's blend mode and colour transform as the direct drawing
// composites the node: the same pixels over a backdrop, SUBTRACT and an alpha offset included.
TEST(FilteredNodes, ACachedNodeBlendsWithItsBackdropAsTheDirectDrawingDoes)
{
    // Six blend modes, each with and without a colour transform, each compared between a direct
    // and a cached drawing of the same node.
    for (BlendMode mode : {BlendMode::NORMAL, BlendMode::SUBTRACT, BlendMode::DIFFERENCE, BlendMode::ADD, BlendMode::MULTIPLY, BlendMode::SCREEN}) {
        for (bool offset : {false, true}) {
            SCOPED_TRACE(testing::Message() << "blend mode " << int(mode) << (offset ? ", alpha offset" : ""));
            Canvas a(60, 40), b(60, 40);
            // The direct drawing goes to a and the cached one to b, each time with a fresh stage
            // and renderer.
            for (bool cache : {false, true}) {
                auto stage = Node::create(true);
                // A green band across the top half gives the top node a coloured backdrop on part
                // of its area and white on the rest.
                stage->addChild(filledRect(0, 0, 60, 20, 0x80C040));
                auto top = filledRect(10, 5, 30, 25, 0x60A0F0, 0.75);
                top->setBlendMode(mode);
                if (offset) {
                    ColorTransform ct;
                    // Scales and offsets the node's alpha; a cached node must come out with the
                    // same alpha as the direct drawing.
                    ct.alphaMultiplier = 0.5;
                    ct.alphaOffset = 40;
                    top->setColorTransform(ct);
                }
                top->setCacheAsBitmap(cache);
                stage->addChild(top);
                Renderer().render(*stage, (cache ? b : a).cr, 0xFFFFFF, nullptr);
            }
            std::string where;
            // One step is allowed for rounding through the layer.
            EXPECT_LE(worstDifference(a, b, &where), 1) << "at " << where;
        }
    }
}

TEST(FilteredNodes, MovingAFilteredObjectDoesNotRunItsFiltersAgain)
{
    Canvas canvas(120, 90);
    auto stage = Node::create(true);
    auto shape = filledRect(0, 0, 20, 20, 0x00AA00);
    FilterSpec glow = shadow(FilterSpec::GLOW, 0, 0, 0xFF0000, 1, 8, 8, 2, 2, false, false, false);
    // Two chained filters. Each rerun below is expected to add 1 to the counter, not one per
    // filter.
    shape->setFilters({glow, blur(3, 3, 1)});
    stage->addChild(shape);
    Renderer renderer;
    renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    // Read after the first frame, so each step measures only its own runs.
    uint64_t runs = filterChainRuns();

    struct Step {
        const char* what;
        std::function<void()> change;
        bool rerun;
    };
    // Whole-pixel moves, alpha, idle frames and new siblings reuse the filtered result. A
    // sub-pixel move, new graphics, new filter parameters, scale and rotation each run the chain
    // once.
    const Step steps[] = {
        {"move by whole pixels",
            [&] {
                shape->setX(shape->x() + 13);
                shape->setY(shape->y() + 2);
            },
            false},
        {"change of alpha", [&] { shape->setAlpha(0.5); }, false},
        {"a frame without changes", [] {}, false},
        {"sibling added", [&] { stage->addChild(filledRect(0, 0, 5, 5, 0)); }, false},
        {"move by half a pixel", [&] { shape->setX(shape->x() + 0.5); }, true},
        {"graphics drawn", [&] { shape->graphics()->drawRect(20, 20, 4, 4); }, true},
        {"filter parameters",
            [&] {
                shape->setFilters({glow, blur(5, 3, 1)});
            },
            true},
        {"scale", [&] { shape->setScaleX(1.5); }, true},
        {"rotation", [&] { shape->setRotation(30); }, true},
    };
    for (const auto& s : steps) {
        s.change();
        renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
        EXPECT_EQ(filterChainRuns() - runs, s.rerun ? 1u : 0u) << s.what;
        // Resets the base so each step is measured alone. The changes accumulate, each step
        // starting from the shape left by the one before.
        runs = filterChainRuns();
    }
}

TEST(FilteredNodes, GlowPixelsDoNotMakeTheObjectHit)
{
    auto stage = Node::create(true);
    auto shape = filledRect(0, 0, 20, 20, 0x00AA00);
    shape->setX(40);
    shape->setY(40);
    // Blur 16 at strength 3 spreads red well beyond the 20 × 20 shape at (40, 40).
    shape->setFilters({shadow(FilterSpec::GLOW, 0, 0, 0xFF0000, 1, 16, 16, 3, 1, false, false, false)});
    stage->addChild(shape);
    Canvas canvas(100, 100);
    Renderer().render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    // Ensures (36, 50) is really covered by glow, so the hit checks below test glow pixels and not
    // empty canvas.
    ASSERT_NE(canvas.at(36, 50), 0xFFFFFFu) << "the glow shows left of the shape";
    // The centre of the shape is hit.
    EXPECT_EQ(stage->hitTest(50, 50), shape.get());
    EXPECT_NE(stage->hitTest(36, 50), shape.get());
    // Neither value of the third argument makes the glow count.
    EXPECT_FALSE(shape->hitTestPoint(36, 50, true, true));
    EXPECT_FALSE(shape->hitTestPoint(36, 50, false, true));
}

TEST(FilteredNodes, ABitmapChangeUnderAFilterRedrawsTheFilteredArea)
{
    // The picture draws from this 10 × 10 bitmap, so changing the bitmap changes the picture
    // without touching the node.
    auto bitmap = Surface::create(10, 10, true, 0x000000, 255);
    auto stage = Node::create(true);
    auto pic = Node::create();
    pic->graphics()->beginBitmapFill(bitmap, std::nullopt, false, false);
    pic->graphics()->drawRect(0, 0, 10, 10);
    pic->graphics()->endFill();
    pic->setX(30);
    pic->setY(30);
    FilterSpec glow = shadow(FilterSpec::GLOW, 0, 0, 0x0000FF, 1, 10, 10, 2, 1, false, false, false);
    pic->setFilters({glow});
    stage->addChild(pic);
    Canvas canvas(80, 80);
    Renderer renderer;
    renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);

    bitmap->fillRect(Rect {0, 0, 10, 10}, 0xFFFFFF, 0); // now transparent: no glow left
    std::vector<IRect> damage;
    // The damage list collects the rectangles this frame redrew.
    renderer.render(*stage, canvas.cr, 0xFFFFFF, &damage);
    // The glow vanishes, so the whole filtered area must be repainted, not just the 10 × 10
    // bitmap.
    IRect expected = filterRect(IRect {30, 30, 10, 10}, glow);
    // A single rectangle containing the filtered area on all four sides.
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_LE(damage[0].x, expected.x);
    EXPECT_LE(damage[0].y, expected.y);
    EXPECT_GE(damage[0].x + damage[0].width, expected.x + expected.width);
    EXPECT_GE(damage[0].y + damage[0].height, expected.y + expected.height);

    // What the partial redraw left equals a full drawing of the new state.
    Canvas fresh(80, 80);
    // A fresh renderer and canvas draw the new state from scratch.
    Renderer().render(*stage, fresh.cr, 0xFFFFFF, nullptr);
    EXPECT_EQ(firstDifference(canvas, fresh), "");
    // A pixel just inside the former glow's left edge, in row 35, is back to the white background.
    EXPECT_EQ(canvas.at(expected.x + 1, 35), 0xFFFFFFu);
}

TEST(FilteredNodes, LayersOfNodesThatLeaveTheTreeAreDropped)
{
    Canvas canvas(40, 40);
    auto stage = Node::create(true);
    auto shape = filledRect(0, 0, 5, 5, 0xFF0000);
    // The cached layer is made on the first frame.
    shape->setCacheAsBitmap(true);
    stage->addChild(shape);
    Renderer renderer;
    renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    EXPECT_EQ(canvas.at(2, 2), 0xFF0000u);
    // Removing the node must clear its pixels on the next frame.
    stage->removeChild(shape.get());
    renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    EXPECT_EQ(canvas.at(2, 2), 0xFFFFFFu);
    // The same node comes back with other content: the old layer is not shown.
    shape->graphics()->clear();
    shape->graphics()->beginFill(0x00FF00, 1);
    shape->graphics()->drawRect(0, 0, 5, 5);
    stage->addChild(shape);
    renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    EXPECT_EQ(canvas.at(2, 2), 0x00FF00u);
}

TEST(FilteredNodes, AFilteredChildOfACachedParentKeepsItsFilterResultWhileTheParentIsRemade)
{
    Canvas canvas(100, 80);
    auto stage = Node::create(true);
    // A cached container holding a blurred child and a plain green square at (40, 40).
    auto parent = Node::create(true);
    parent->setCacheAsBitmap(true);
    auto child = filledRect(0, 0, 10, 10, 0x0000FF);
    child->setFilters({blur(6, 6, 2)});
    parent->addChild(child);
    parent->addChild(filledRect(40, 40, 10, 10, 0x00FF00));
    stage->addChild(parent);
    Renderer renderer;
    renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    // Full frames in which the parent's layer is reused and the child's is not asked for.
    for (int i = 0; i < 10; ++i) {
        // Each frame is full, yet the child's filtered result must outlive frames in which it is
        // not used.
        renderer.invalidate();
        renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    }
    uint64_t runs = filterChainRuns(), draws = LayerCache::contentDraws();
    // A whole-pixel move of the child changes the parent's content but not the child's blur.
    child->setX(20);
    renderer.render(*stage, canvas.cr, 0xFFFFFF, nullptr);
    EXPECT_EQ(LayerCache::contentDraws() - draws, 1u) << "the parent's layer is made again";
    EXPECT_EQ(filterChainRuns() - runs, 0u) << "the child's blur is reused";
    // (25, 5) lies in the moved square, which spans 20..30 by 0..10. (5, 5), the old centre, is
    // now white background.
    EXPECT_NE(canvas.at(25, 5), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(5, 5), 0xFFFFFFu);
}
