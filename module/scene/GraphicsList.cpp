/*
 * Records drawing commands (pen moves, shapes, fills, line styles, triangle meshes, points and
 * tiles), compiles them on demand into paintable items, and paints, measures and hit-tests those
 * items with cairo. Each recorded command marks the list uncompiled and takes a new scene stamp;
 * compile() walks all commands once, tracking the pen, the open fill, the line style and the
 * winding rule, and emits each fill followed by the strokes drawn while it was open. draw(),
 * bounds(), hitTest() and the other queries compile first and then use only the items; batch items
 * keep the index of their command and read its data back when drawn or tested. Paints go through
 * fillWith and strokeWith, which put the colour transform on solid colours and gradient stops, or
 * on the painted pixels where that is the only exact way, and report bitmap use to the context's
 * observer.
 */
#include "module/scene/GraphicsList.h"

#include "module/scene/Node.h"
#include "module/surface/Surface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velum::platform {

namespace {

// Control-point distance of a cubic quarter circle of radius 1.
constexpr double KAPPA = 0.5522847498307936;
// Half the side of the square a gradient matrix maps onto the shape.
constexpr double GRADIENT_HALF = 819.2;

cairo_matrix_t toCairo(const Matrix& m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.tx, m.ty);
    return c;
}

Matrix fromCairo(const cairo_matrix_t& c) { return {c.xx, c.yx, c.xy, c.yy, c.x0, c.y0}; }

// A NaN or infinite determinant counts as singular too, since inverting such a matrix gives
// non-finite entries.
bool invertible(const Matrix& m)
{
    double det = m.a * m.d - m.b * m.c;
    return det != 0 && std::isfinite(det);
}

// A growing min/max box.
struct Extent {
    // Starts inverted (left at +infinity, right at -infinity), so the first point sets all four
    // sides and an extent that received no point is invalid.
    double l = std::numeric_limits<double>::infinity();
    double t = std::numeric_limits<double>::infinity();
    double r = -std::numeric_limits<double>::infinity();
    double b = -std::numeric_limits<double>::infinity();

    void add(double x, double y)
    {
        // std::min and std::max return their first argument when the comparison with NaN is false,
        // so a NaN coordinate leaves that side unchanged.
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
    }
    [[nodiscard]] bool valid() const { return l <= r && t <= b; }
    // A single point gives a valid rectangle of size 0 at that point; an extent with no point
    // gives the default Rect.
    [[nodiscard]] Rect rect() const { return valid() ? Rect{l, t, r - l, b - t} : Rect{}; }
};

// Rect::united ignores empty rectangles, but a horizontal line has a real extent of height 0 that
// must still count: boxes are united through their corners.
void addRect(Extent& e, const Rect& r)
{
    e.add(r.x, r.y);
    e.add(r.right(), r.bottom());
}

// Extremes of one coordinate of a cubic between t = 0 and 1.
void cubicExtremes(double p0, double p1, double p2, double p3, double out[2], int& n)
{
    // derivative / 3: a t^2 + b t + c
    double a = -p0 + 3 * p1 - 3 * p2 + p3;
    double b = 2 * (p0 - 2 * p1 + p2);
    double c = p1 - p0;
    n = 0;
    auto push = [&](double t) {
        if (t > 0 && t < 1)
            out[n++] = t;
    };
    // A near-zero leading coefficient leaves a linear derivative with one root; if b is near zero
    // as well, the derivative is constant and there is no interior extreme. For example, 0, 1, 1,
    // 0 gives a = 0, b = -2 and c = 1, so the root is t = 0.5.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12)
            push(-c / b);
        return;
    }
    double disc = b * b - 4 * a * c;
    // A negative discriminant means the derivative never reaches zero, so the coordinate is
    // monotonic along the curve and its end points bound it.
    if (disc < 0)
        return;
    double s = std::sqrt(disc);
    push((-b + s) / (2 * a));
    push((-b - s) / (2 * a));
}

// Bernstein form of the cubic; for 0, 1, 1, 0 at t = 0.5 it gives 0.375 + 0.375 = 0.75, the peak
// found by cubicExtremes.
double cubicAt(double p0, double p1, double p2, double p3, double t)
{
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Bounds of what a path draws, with curves bounded exactly through their extremes rather than
// through their control points. A move adds its point only when a line or curve follows it, so
// trailing or repeated moves do not stretch the box.
Rect pathBounds(const GraphicsList::Path& path)
{
    Extent e;
    // The current point, and the start of the subpath that Close returns to.
    double px = 0, py = 0, sx = 0, sy = 0;
    bool pendingMove = false;
    for (const auto& op : path) {
        switch (op.kind) {
        case GraphicsList::PathOp::Move:
            px = sx = op.p[0];
            py = sy = op.p[1];
            // The move is held back until a segment starts from it.
            pendingMove = true;
            break;
        case GraphicsList::PathOp::Line:
            if (pendingMove)
                e.add(px, py);
            pendingMove = false;
            e.add(op.p[0], op.p[1]);
            px = op.p[0];
            py = op.p[1];
            break;
        case GraphicsList::PathOp::Cubic: {
            if (pendingMove)
                e.add(px, py);
            pendingMove = false;
            // The start point was added already; the end point and the interior extremes on each
            // axis complete the curve's bounds. A root of either axis is evaluated on both
            // coordinates, because an extreme in x is still a point (x, y) on the curve.
            e.add(op.p[4], op.p[5]);
            double ts[2];
            int n;
            cubicExtremes(px, op.p[0], op.p[2], op.p[4], ts, n);
            for (int i = 0; i < n; ++i)
                e.add(cubicAt(px, op.p[0], op.p[2], op.p[4], ts[i]), cubicAt(py, op.p[1], op.p[3], op.p[5], ts[i]));
            cubicExtremes(py, op.p[1], op.p[3], op.p[5], ts, n);
            for (int i = 0; i < n; ++i)
                e.add(cubicAt(px, op.p[0], op.p[2], op.p[4], ts[i]), cubicAt(py, op.p[1], op.p[3], op.p[5], ts[i]));
            px = op.p[4];
            py = op.p[5];
            break;
        }
        case GraphicsList::PathOp::Close:
            // Close moves the current point back to the subpath's start without adding to the box,
            // because the closing segment lies between points already counted.
            px = sx;
            py = sy;
            break;
        }
    }
    return e.valid() ? e.rect() : Rect{};
}

// The rectangle a path outlines when it is one closed axis-aligned rectangle (moves before it
// draw nothing); nothing for any other path.
std::optional<Rect> pathRectangle(const GraphicsList::Path& path)
{
    // Skips the run of leading moves, leaving i on the last of them; for Move, Move, Line, the
    // check starts at the second Move.
    size_t i = 0;
    while (i + 1 < path.size() && path[i + 1].kind == GraphicsList::PathOp::Move)
        ++i;
    // The shortest accepted path is a move, three lines and a close, which makes 5 operations from
    // i.
    if (path.size() - i < 5 || path[i].kind != GraphicsList::PathOp::Move)
        return std::nullopt;
    double xs[4], ys[4];
    // The move and the three lines give the four corners; the fourth side comes from the optional
    // line back or from the close.
    for (int k = 0; k < 4; ++k) {
        const auto& op = path[i + size_t(k)];
        if (k > 0 && op.kind != GraphicsList::PathOp::Line)
            return std::nullopt;
        xs[k] = op.p[0];
        ys[k] = op.p[1];
    }
    // What follows the four corners: an optional line back to the first, then the close.
    size_t rest = i + 4;
    // An explicit line back to the first corner counts only when it matches that corner exactly.
    if (rest < path.size() && path[rest].kind == GraphicsList::PathOp::Line && path[rest].p[0] == xs[0]
        && path[rest].p[1] == ys[0])
        ++rest;
    // The close must be the last operation, so a second subpath after it disqualifies the path.
    if (rest + 1 != path.size() || path[rest].kind != GraphicsList::PathOp::Close)
        return std::nullopt;
    // Sides alternate between horizontal and vertical, starting with either.
    bool horizontalFirst = ys[0] == ys[1] && xs[1] == xs[2] && ys[2] == ys[3] && xs[3] == xs[0];
    bool verticalFirst = xs[0] == xs[1] && ys[1] == ys[2] && xs[2] == xs[3] && ys[3] == ys[0];
    if (!horizontalFirst && !verticalFirst)
        return std::nullopt;
    // Corners 0 and 2 are opposite, which gives the extent whichever way round the rectangle is
    // drawn: (10,0), (0,0), (0,5), (10,5) passes the horizontal-first test and gives l 0, r 10, t
    // 0, b 5.
    double l = std::min(xs[0], xs[2]), r = std::max(xs[0], xs[2]);
    double t = std::min(ys[0], ys[2]), b = std::max(ys[0], ys[2]);
    // A rectangle of zero width or height, or one with NaN corners, fails the test and is
    // rejected.
    if (!(r > l && b > t))
        return std::nullopt;
    return Rect{l, t, r - l, b - t};
}

// A path made only of moves and closes paints nothing; compile drops fills and strokes whose paths
// are like that.
bool pathDraws(const GraphicsList::Path& path)
{
    return std::any_of(path.begin(), path.end(), [](const GraphicsList::PathOp& op) {
        return op.kind == GraphicsList::PathOp::Line || op.kind == GraphicsList::PathOp::Cubic;
    });
}

void appendPath(cairo_t* cr, const GraphicsList::Path& path)
{
    for (const auto& op : path) {
        switch (op.kind) {
        case GraphicsList::PathOp::Move:
            cairo_move_to(cr, op.p[0], op.p[1]);
            break;
        case GraphicsList::PathOp::Line:
            cairo_line_to(cr, op.p[0], op.p[1]);
            break;
        case GraphicsList::PathOp::Cubic:
            cairo_curve_to(cr, op.p[0], op.p[1], op.p[2], op.p[3], op.p[4], op.p[5]);
            break;
        case GraphicsList::PathOp::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

// One 0..255 channel of a packed RGB value under a multiplier and offset, clamped and scaled to
// cairo's 0..1; 0x80 with multiplier 2 gives 256, clamped to 255, so 1.0.
double channel(uint32_t rgb, int shift, double mul, double off)
{
    return std::clamp(double((rgb >> shift) & 0xFF) * mul + off, 0.0, 255.0) / 255.0;
}

// An alpha of 0..1 under a colour transform: A x multiplier + offset, on the 0..255 scale.
double transformedAlpha(double alpha, const ColorTransform& ct)
{
    double a = std::clamp(alpha, 0.0, 1.0) * 255.0 * ct.alphaMultiplier + ct.alphaOffset;
    // A NaN anywhere (in the alpha, the multiplier or the offset) makes the result fully
    // transparent instead of passing NaN to cairo.
    return std::isnan(a) ? 0.0 : std::clamp(a, 0.0, 255.0) / 255.0;
}

void setSolid(cairo_t* cr, uint32_t rgb, double alpha, const PaintContext& ctx)
{
    // In shape-only mode every solid paint becomes opaque black, so only coverage is drawn.
    if (ctx.shapeOnly) {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        return;
    }
    const ColorTransform& ct = ctx.colorTransform;
    double a = transformedAlpha(alpha, ct);
    // The context alpha multiplies the transformed alpha, so it can lower the result but never
    // raise it.
    cairo_set_source_rgba(cr, channel(rgb, 16, ct.redMultiplier, ct.redOffset),
                          channel(rgb, 8, ct.greenMultiplier, ct.greenOffset),
                          channel(rgb, 0, ct.blueMultiplier, ct.blueOffset), a * ctx.alpha);
}

// Whether a channel value of 0..255 leaves 0..255 under a multiplier and an offset.
bool clamps(double v, double mul, double off)
{
    // Written as a negated range test so that a NaN result also counts as leaving the range.
    double r = v * mul + off;
    return !(r >= 0 && r <= 255);
}

// One colour stop: channels 0..255, alpha 0..1, offset 0..1.
struct Stop {
    double offset, r, g, b, a;
};

// The sRGB transfer curve, taking a 0..255 channel to linear light 0..1.
double srgbToLinear(double v)
{
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The inverse curve, clamping first so that mixes outside 0..1 still come back within 0..255.
double linearToSrgb(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return 255.0 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

// The colour at `f` (0..1) between two stops, mixed in linear light.
Stop mixLinear(const Stop& s0, const Stop& s1, double f)
{
    // Colour channels mix in linear light; alpha and offset mix linearly as given.
    auto mix = [&](double a, double b) { return linearToSrgb(srgbToLinear(a) + (srgbToLinear(b) - srgbToLinear(a)) * f); };
    return {s0.offset + (s1.offset - s0.offset) * f, mix(s0.r, s1.r), mix(s0.g, s1.g), mix(s0.b, s1.b),
            s0.a + (s1.a - s0.a) * f};
}

// Stops between s0 and s1 (s0 excluded, s1 included) such that cairo's interpolation in sRGB
// between them stays within half a step of mixing in linear light: a segment is halved while
// its middle is further off than that.
void addLinearLightStops(const Stop& s0, const Stop& s1, int depth, std::vector<Stop>& out)
{
    // Black to white, for example, has its linear-light middle near 187.5 against cairo's 127.5,
    // so that segment is split. The recursion stops when the middle is within half a unit or at
    // depth 10, which allows at most 1024 segments between two given stops.
    Stop mid = mixLinear(s0, s1, 0.5);
    double off = std::max({std::abs(mid.r - (s0.r + s1.r) / 2), std::abs(mid.g - (s0.g + s1.g) / 2),
                           std::abs(mid.b - (s0.b + s1.b) / 2)});
    if (off > 0.5 && depth < 10) {
        addLinearLightStops(s0, mid, depth + 1, out);
        addLinearLightStops(mid, s1, depth + 1, out);
    } else {
        // Only the end of each final segment is pushed; its start is already the last stop in
        // `out`.
        out.push_back(s1);
    }
}

// The stops of a gradient as cairo interpolates them: as given for RGB interpolation; for
// LINEAR_RGB with stops added between them so that the colours mix in linear light.
std::vector<Stop> gradientStops(const GradientStyle& g, size_t n)
{
    // Only the first n entries are used, n being the length of the shortest of the three arrays.
    std::vector<Stop> stops;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = g.colours[i];
        // Ratios 0..255 become offsets 0..1, and a NaN alpha counts as opaque.
        Stop s{std::clamp(g.ratios[i] / 255.0, 0.0, 1.0), double((c >> 16) & 0xFF), double((c >> 8) & 0xFF),
               double(c & 0xFF), std::isnan(g.alphas[i]) ? 1.0 : std::clamp(g.alphas[i], 0.0, 1.0)};
        // Only a segment whose offset increases is subdivided, because equal offsets make a hard
        // edge and there is nothing between them to mix. The previous stop is copied because
        // pushing onto stops during the recursion can reallocate the vector and leave a reference
        // to back() dangling.
        if (g.interpolation == 1 && !stops.empty() && s.offset > stops.back().offset) {
            Stop from = stops.back();
            addLinearLightStops(from, s, 0, stops);
        } else {
            stops.push_back(s);
        }
    }
    return stops;
}

double transformedChannel(double v, double mul, double off) { return std::clamp(v * mul + off, 0.0, 255.0) / 255.0; }

// A gradient source, or null when it paints nothing (no stops, a flat matrix). A colour transform
// is applied to the stops when that equals applying it to each pixel: when no stop's channel
// leaves 0..255 under it (the transform is linear, so no value between two stops does either).
// Otherwise, with `pixelTransform`, the stops stay as given, without the context's alpha, and
// *pixelTransform is set: the caller transforms the painted pixels (fillTransformed).
cairo_pattern_t* makeGradient(const GradientStyle& g, const PaintContext& ctx, bool* pixelTransform)
{
    // A gradient with no complete stop, or whose matrix cannot be inverted, paints nothing.
    size_t n = std::min({g.colours.size(), g.alphas.size(), g.ratios.size()});
    if (n == 0 || !invertible(g.matrix))
        return nullptr;
    // Both kinds are built in a box from -819.2 to 819.2 on x. A radial gradient is centred at the
    // origin with radius 819.2, starting from a point shifted along x by focalPointRatio (clamped
    // to -1..1); a linear one runs from the box's left edge to its right.
    cairo_pattern_t* p = g.type == 0
        ? cairo_pattern_create_radial(std::clamp(g.focalPointRatio, -1.0, 1.0) * GRADIENT_HALF, 0, 0, 0, 0,
                                      GRADIENT_HALF)
        : cairo_pattern_create_linear(-GRADIENT_HALF, 0, GRADIENT_HALF, 0);
    const ColorTransform& ct = ctx.colorTransform;
    std::vector<Stop> stops = gradientStops(g, n);
    bool onPixels = false;
    // The check runs over the expanded stops, with alpha on the 0..255 scale. Red 200 under a red
    // offset of 100 gives 300, which clamps, so every stop stays raw and the painted pixels are
    // transformed afterwards. With a null pixelTransform (strokes) the check is skipped and the
    // stops always take the transform.
    if (pixelTransform && !ctx.shapeOnly) {
        for (size_t i = 0; i < stops.size() && !onPixels; ++i) {
            const Stop& st = stops[i];
            onPixels = clamps(st.r, ct.redMultiplier, ct.redOffset) || clamps(st.g, ct.greenMultiplier, ct.greenOffset)
                || clamps(st.b, ct.blueMultiplier, ct.blueOffset) || clamps(st.a * 255.0, ct.alphaMultiplier, ct.alphaOffset);
        }
        *pixelTransform = onPixels;
    }
    // Each stop is coloured one of three ways: opaque black for shape-only, its raw colour when
    // the pixels are transformed later (fillTransformed then applies the context alpha), or its
    // transformed colour times the context alpha.
    for (const Stop& st : stops) {
        if (ctx.shapeOnly)
            cairo_pattern_add_color_stop_rgba(p, st.offset, 0, 0, 0, 1);
        else if (onPixels)
            cairo_pattern_add_color_stop_rgba(p, st.offset, st.r / 255.0, st.g / 255.0, st.b / 255.0, st.a);
        else
            cairo_pattern_add_color_stop_rgba(p, st.offset, transformedChannel(st.r, ct.redMultiplier, ct.redOffset),
                                              transformedChannel(st.g, ct.greenMultiplier, ct.greenOffset),
                                              transformedChannel(st.b, ct.blueMultiplier, ct.blueOffset),
                                              transformedAlpha(st.a, ct) * ctx.alpha);
    }
    // Spread 1 repeats, 2 reflects, and any other value pads with the end colours.
    cairo_pattern_set_extend(p, g.spread == 1 ? CAIRO_EXTEND_REPEAT
                                 : g.spread == 2 ? CAIRO_EXTEND_REFLECT
                                                 : CAIRO_EXTEND_PAD);
    // A cairo pattern matrix maps user space into pattern space, which is the inverse of the
    // gradient's box-to-shape matrix.
    cairo_matrix_t m = toCairo(g.matrix.inverted());
    cairo_pattern_set_matrix(p, &m);
    return p;
}

// The surface a bitmap paint shows under the context's colour transform. `temp` receives a
// surface the caller must destroy when one had to be made here.
cairo_surface_t* bitmapSource(const Paint& paint, const PaintContext& ctx, cairo_surface_t** temp)
{
    *temp = nullptr;
    // The surface is shown as it is when it is null, when only the shape matters, or when the
    // transform would not change any pixel. A surface supplied by the observer is not handed to
    // temp, so the caller does not destroy it. Otherwise a new transformed copy is made, and the
    // caller owns it through temp.
    cairo_surface_t* cs = paint.surface->cairoSourceSurface();
    if (!cs || ctx.shapeOnly || !colorTransformChangesPixels(ctx.colorTransform))
        return cs;
    if (ctx.observer)
        if (cairo_surface_t* t = ctx.observer->colorTransformed(paint.surface, ctx.colorTransform))
            return t;
    *temp = colorTransformedCopy(cs, ctx.colorTransform);
    return *temp;
}

// Bounds in device space of a user-space box, within the current clip.
Rect deviceArea(cairo_t* cr, double x1, double y1, double x2, double y2)
{
    // The box is cut to the clip extents in user space first, then mapped into device space
    // through the current matrix.
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    x1 = std::max(x1, cx1);
    y1 = std::max(y1, cy1);
    x2 = std::min(x2, cx2);
    y2 = std::min(y2, cy2);
    // A box lying wholly outside the clip gives an empty rectangle, which the callers take as
    // nothing to report.
    if (x2 <= x1 || y2 <= y1)
        return {};
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return fromCairo(m).mapRect({x1, y1, x2 - x1, y2 - y1});
}

// Sets a bitmap source; returns the pattern-to-device mapping for the observer, or nothing when
// the paint cannot be shown (no pixels, a flat matrix).
std::optional<Matrix> setBitmapSource(cairo_t* cr, const Paint& paint, const PaintContext& ctx, cairo_surface_t** temp)
{
    *temp = nullptr;
    // With no surface, or a null cairo surface from bitmapSource below, no source is set and the
    // caller paints nothing.
    if (!paint.surface)
        return std::nullopt;
    // A missing matrix means the identity: bitmap pixel (0,0) sits at user (0,0), one pixel per
    // unit.
    Matrix m = paint.matrix.value_or(Matrix{});
    if (!invertible(m))
        return std::nullopt;
    cairo_surface_t* cs = bitmapSource(paint, ctx, temp);
    if (!cs)
        return std::nullopt;
    // The pattern takes the inverse matrix because cairo maps user space to pattern space, while
    // the paint matrix maps bitmap pixels to the shape.
    cairo_pattern_t* p = cairo_pattern_create_for_surface(cs);
    cairo_matrix_t pm = toCairo(m.inverted());
    cairo_pattern_set_matrix(p, &pm);
    // Without repeat the bitmap is padded with its edge pixels, and the painting is limited to
    // its rectangle (clipToBitmap) where the shape reaches beyond it. Padding keeps the filter
    // from blending the border with the transparency outside (fading the edges of every scaled
    // or turned bitmap), and gives a pixel that the bitmap's edge covers only partly the colour
    // of the edge pixel instead of none.
    cairo_pattern_set_extend(p, paint.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, paint.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, p);
    // cairo_set_source takes its own reference, so the pattern can be released here.
    cairo_pattern_destroy(p);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // Bitmap to device: the paint matrix first, then the current transform.
    return m.concatenated(fromCairo(ctm));
}

// Whether a shape with bounds `b` in user space lies within the rectangle of a bitmap paint.
bool insideBitmap(const Paint& paint, const Rect& b)
{
    // The shape's bounds are taken into bitmap pixels. The slack grows with the bitmap's size so
    // that rounding in the matrix round trip still passes, and a shape drawn exactly over the
    // bitmap skips the clip; at width 100, a right edge up to 100.0000001 counts as inside.
    Rect r = paint.matrix.value_or(Matrix{}).inverted().mapRect(b);
    double w = paint.surface->width(), h = paint.surface->height();
    constexpr double EPS = 1e-9;
    return r.x >= -EPS * w && r.y >= -EPS * h && r.right() <= w * (1 + EPS) && r.bottom() <= h * (1 + EPS);
}

// Limits painting to a non-repeating bitmap's rectangle, keeping the current path. The caller
// saves and restores the state around it.
void clipToBitmap(cairo_t* cr, const Paint& paint)
{
    // cairo_clip consumes the current path, so the shape's path is copied out first and appended
    // again after the clip.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_matrix_t saved;
    // The rectangle is built in bitmap space through the paint matrix, then the caller's matrix
    // comes back before the clip, so the shape's path is appended in the same user space it was
    // copied from.
    cairo_get_matrix(cr, &saved);
    cairo_matrix_t m = toCairo(paint.matrix.value_or(Matrix{}));
    cairo_transform(cr, &m);
    cairo_rectangle(cr, 0, 0, paint.surface->width(), paint.surface->height());
    cairo_set_matrix(cr, &saved);
    cairo_clip(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

// Tells the observer which device area showed the surface and how the surface was mapped there.
// The area is the fill or stroke extents of the current path cut to the clip, so this must run
// while the path still exists; an empty area is not reported.
void reportBitmap(cairo_t* cr, const Paint& paint, const PaintContext& ctx, const Matrix& toDevice, bool stroke,
                  bool anyChange)
{
    if (!ctx.observer)
        return;
    double x1, y1, x2, y2;
    if (stroke)
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    else
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    Rect area = deviceArea(cr, x1, y1, x2, y2);
    if (!area.isEmpty())
        ctx.observer->surfacePainted(paint.surface, toDevice, area, paint.smooth, anyChange);
}

// Fills the current path with `source` whose pixels are put under the context's colour
// transform first: the source is painted over the path's device extent, transformed pixel by
// pixel, and the path filled with the result.
void fillTransformed(cairo_t* cr, cairo_pattern_t* source, const PaintContext& ctx)
{
    double x1, y1, x2, y2;
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    Rect area = deviceArea(cr, x1, y1, x2, y2);
    // When nothing of the path lies inside the clip, the path is cleared, just as a fill would
    // leave it.
    if (area.isEmpty()) {
        cairo_new_path(cr);
        return;
    }
    // The path is set aside while the source is painted into a group, then appended back for the
    // final fill.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_save(cr);
    // The pixels painted are those of whole device pixels around the path, so that the path's
    // own antialiasing is all the edges get.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    // For example, an area from 10.3 to 20.6 clips to device pixels 10 to 21.
    double l = std::floor(area.x), t = std::floor(area.y);
    cairo_rectangle(cr, l, t, std::ceil(area.right()) - l, std::ceil(area.bottom()) - t);
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
    // Painting into a group under that clip gives a surface holding just the source's pixels
    // there, which is then transformed in place.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
    cairo_set_source(cr, source);
    cairo_paint(cr);
    cairo_pattern_t* pixels = cairo_pop_group(cr);
    cairo_surface_t* s = nullptr;
    // Only an image surface can be transformed here; a group of any other type is filled as it is.
    if (cairo_pattern_get_surface(pixels, &s) == CAIRO_STATUS_SUCCESS && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE)
        transformPixelsInPlace(s, ctx.colorTransform);
    cairo_set_source(cr, pixels);
    cairo_append_path(cr, path);
    // Under partial context alpha the path becomes a clip and the pixels are painted with that
    // alpha, because cairo_fill takes no alpha.
    if (ctx.alpha >= 1) {
        cairo_fill(cr);
    } else {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, ctx.alpha);
    }
    cairo_restore(cr);
    cairo_pattern_destroy(pixels);
    cairo_path_destroy(path);
}

// Fills the current path, whose bounds are `bounds`, with `paint`.
void fillWith(cairo_t* cr, const Paint& paint, const Rect& bounds, const PaintContext& ctx)
{
    switch (paint.kind) {
    case Paint::Kind::Solid:
        setSolid(cr, paint.rgb, paint.alpha, ctx);
        cairo_fill(cr);
        return;
    case Paint::Kind::Gradient: {
        // Set by makeGradient only when some stop's channel would clamp; in that case the pixels
        // are transformed instead of the stops.
        bool onPixels = false;
        if (cairo_pattern_t* p = makeGradient(paint.gradient, ctx, &onPixels)) {
            if (onPixels) {
                fillTransformed(cr, p, ctx);
            } else {
                cairo_set_source(cr, p);
                cairo_fill(cr);
            }
            cairo_pattern_destroy(p);
        }
        // The path is cleared whether or not a gradient was made, so a gradient that paints
        // nothing still leaves no path behind.
        cairo_new_path(cr);
        return;
    }
    case Paint::Kind::Bitmap: {
        cairo_surface_t* temp;
        std::optional<Matrix> toDevice = setBitmapSource(cr, paint, ctx, &temp);
        if (toDevice) {
            cairo_save(cr);
            // The clip is skipped when the shape already lies inside a non-repeating bitmap, which
            // saves a clip for a fill drawn exactly over it.
            if (!paint.repeat && !insideBitmap(paint, bounds))
                clipToBitmap(cr, paint);
            // Reported before the fill, because cairo_fill consumes the path whose extents the
            // report needs.
            reportBitmap(cr, paint, ctx, *toDevice, false, false);
            // Shape-only painting ignores the context alpha, so coverage stays full.
            double a = ctx.shapeOnly ? 1.0 : ctx.alpha;
            if (a >= 1) {
                cairo_fill(cr);
            } else {
                cairo_clip(cr);
                cairo_paint_with_alpha(cr, a);
            }
            cairo_restore(cr);
        }
        cairo_new_path(cr);
        if (temp)
            cairo_surface_destroy(temp);
        return;
    }
    }
}

void setLineOptions(cairo_t* cr, const LineStyle& line)
{
    // Caps 1 are butt and 2 square, joints 1 miter and 2 bevel; any other value is round. The
    // miter limit is kept at 1 or above.
    cairo_set_line_cap(cr, line.caps == 1 ? CAIRO_LINE_CAP_BUTT
                           : line.caps == 2 ? CAIRO_LINE_CAP_SQUARE
                                            : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, line.joints == 1 ? CAIRO_LINE_JOIN_MITER
                            : line.joints == 2 ? CAIRO_LINE_JOIN_BEVEL
                                               : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, std::max(1.0, line.miterLimit));
}

// Hairlines and lines that do not follow both axes of the object's scale are measured in device
// pixels.
bool deviceWidth(const LineStyle& line) { return line.thickness <= 0 || (line.scaleMode >= 1 && line.scaleMode <= 3); }

// The width of a line in device pixels under `ctm`, or nothing when it is stroked in user space
// and so follows the object's scale on both axes (NORMAL, and OPENGL drawn as NORMAL). NONE
// keeps the thickness in device pixels, VERTICAL scales it by the length of the y axis,
// HORIZONTAL by that of the x axis; a hairline is one device pixel. Pixel hinting strokes in
// device pixels too, a NORMAL line as wide as the thickness under the transform's area scale.
std::optional<double> deviceLineWidth(const LineStyle& line, const cairo_matrix_t& m)
{
    // For a thickness of 4 under a transform that scales x by 2 and y by 3, VERTICAL (2) gives 4 x
    // 3 = 12, HORIZONTAL (3) gives 4 x 2 = 8, and a hinted NORMAL line gives 4 x sqrt(6), about
    // 9.8. A thickness of 0 is a hairline 1 device pixel wide.
    if (line.thickness <= 0)
        return 1.0;
    switch (line.scaleMode) {
    case 1:
        return line.thickness;
    case 2:
        return line.thickness * std::hypot(m.xy, m.yy);
    case 3:
        return line.thickness * std::hypot(m.xx, m.yx);
    default:
        if (line.pixelHinting)
            return line.thickness * std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
        return std::nullopt;
    }
}

// Moves the points of the current path, in device space (the identity matrix), onto pixel centres
// for a line of odd width in whole pixels and onto pixel corners for an even one, so that
// straight lines along the axes cover whole pixels.
void hintPath(cairo_t* cr, double width)
{
    // Callers set the identity matrix first, so the copied path is in device coordinates.
    cairo_path_t* path = cairo_copy_path(cr);
    // Widths under 1 count as 1, so a hairline snaps to pixel centres. With width 3, 10.2 becomes
    // 10.5; with width 2, 10.6 becomes 11.
    bool odd = std::lround(std::max(width, 1.0)) % 2 == 1;
    auto snap = [odd](double v) { return odd ? std::floor(v) + 0.5 : std::round(v); };
    // Each element's header gives its length, and its points follow the header, so a close element
    // (length 1) has no point to move.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length)
        for (int k = 1; k < path->data[i].header.length; ++k) {
            cairo_path_data_t& p = path->data[i + k];
            p.point.x = snap(p.point.x);
            p.point.y = snap(p.point.y);
        }
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

// Strokes the current path with `line`.
void strokeWith(cairo_t* cr, const LineStyle& line, const PaintContext& ctx)
{
    // The save and restore bracket everything below, including the switch to the identity matrix
    // for device widths and the bitmap clip.
    cairo_save(cr);
    setLineOptions(cr, line);
    const Paint& paint = line.paint;
    cairo_surface_t* temp = nullptr;
    bool group = false;
    switch (paint.kind) {
    case Paint::Kind::Solid:
        setSolid(cr, paint.rgb, paint.alpha, ctx);
        break;
    case Paint::Kind::Gradient: {
        // Lines take the transform on their stops even where a channel clamps.
        cairo_pattern_t* p = makeGradient(paint.gradient, ctx, nullptr);
        // A gradient that paints nothing strokes nothing, but the path is still cleared and the
        // state restored.
        if (!p) {
            cairo_new_path(cr);
            cairo_restore(cr);
            return;
        }
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        break;
    }
    case Paint::Kind::Bitmap: {
        // A bitmap line under partial alpha is stroked into a group and painted back with that
        // alpha, because cairo_stroke takes no alpha. Popping the group restores the state from
        // before the push, which drops the bitmap clip, so the whole group is painted.
        group = !ctx.shapeOnly && ctx.alpha < 1;
        if (group)
            cairo_push_group(cr);
        std::optional<Matrix> toDevice = setBitmapSource(cr, paint, ctx, &temp);
        if (!toDevice) {
            // A group that was pushed is popped even when nothing can be shown, which keeps
            // cairo's group stack balanced.
            if (group)
                cairo_pattern_destroy(cairo_pop_group(cr));
            cairo_new_path(cr);
            cairo_restore(cr);
            return;
        }
        if (!paint.repeat)
            clipToBitmap(cr, paint);
        // A width of at least 1 is set before the report so that cairo_stroke_extents measures a
        // visible line; the final width is set below.
        cairo_set_line_width(cr, std::max(line.thickness, 1.0));
        reportBitmap(cr, paint, ctx, *toDevice, true, false);
        break;
    }
    }
    // The source is fixed to the user space in effect when it was set, so switching to device
    // space for the width leaves bitmaps and gradients where they were.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // A NONE line of thickness 2 inside an object scaled by 5 is stroked 2 device pixels wide, not
    // 10.
    if (std::optional<double> width = deviceLineWidth(line, ctm)) {
        cairo_identity_matrix(cr);
        if (line.pixelHinting)
            hintPath(cr, *width);
        cairo_set_line_width(cr, *width);
    } else {
        cairo_set_line_width(cr, line.thickness);
    }
    cairo_stroke(cr);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, ctx.alpha);
    }
    if (temp)
        cairo_surface_destroy(temp);
    cairo_restore(cr);
}

// Scratch context for geometric queries.
struct Scratch {
    // A 1 x 1 A8 surface is enough, because the context serves only fill and stroke containment
    // tests and never has to hold a drawing.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Scratch()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

cairo_t* scratch()
{
    // One context per thread. Each call clears the path and matrix left by the previous query;
    // each query sets the fill rule or line options it needs itself.
    thread_local Scratch s;
    cairo_new_path(s.cr);
    cairo_identity_matrix(s.cr);
    return s.cr;
}

bool inTriangle(double px, double py, const double* v0, const double* v1, const double* v2)
{
    // The sign of each cross product tells which side of an edge the point lies on. The point is
    // inside unless two edges disagree, so either winding works, and a point on an edge counts as
    // inside.
    auto side = [&](const double* a, const double* b) { return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]); };
    double d1 = side(v0, v1), d2 = side(v1, v2), d3 = side(v2, v0);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Paints, within the current clip, the bitmap `cs` (ARGB32 or RGB24) mapped onto a triangle in
// perspective: `p` holds the corners in user space, `u` and `v` their bitmap coordinates in
// pixels and `w` their perspective weights (the t of uvt data, 1 / depth). Across the screen
// u x w, v x w and w vary linearly, so each device pixel takes u and v as the ratios of their
// interpolations (perspective-correct mapping); cairo's patterns are affine only.
void paintPerspectiveTriangle(cairo_t* cr, cairo_surface_t* cs, const double* const p[3], const double u[3],
                              const double v[3], const double w[3], bool repeat, bool smooth, double alpha)
{
    double dx[3], dy[3];
    for (int k = 0; k < 3; ++k) {
        dx[k] = p[k][0];
        dy[k] = p[k][1];
        cairo_user_to_device(cr, &dx[k], &dy[k]);
    }
    // Twice the signed area in device space; zero means the corners lie on one line, and nothing
    // is painted.
    double det = (dx[1] - dx[0]) * (dy[2] - dy[0]) - (dx[2] - dx[0]) * (dy[1] - dy[0]);
    if (det == 0 || !std::isfinite(det))
        return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    // The pixel box is the triangle's device bounds cut to the clip extents. A box wider or taller
    // than 16384 device pixels is skipped instead of being allocated.
    double l = std::max({cx1, std::min({dx[0], dx[1], dx[2]})}), t = std::max({cy1, std::min({dy[0], dy[1], dy[2]})});
    double r = std::min({cx2, std::max({dx[0], dx[1], dx[2]})}), b = std::min({cy2, std::max({dy[0], dy[1], dy[2]})});
    constexpr double LIMIT = 1 << 14;
    if (!(r > l && b > t) || r - l > LIMIT || b - t > LIMIT) {
        cairo_restore(cr);
        return;
    }
    // With l = 10.4 and r = 20.2, x0 is 10 and the width is 11.
    int x0 = int(std::floor(l)), y0 = int(std::floor(t));
    int width = int(std::ceil(r)) - x0, height = int(std::ceil(b)) - y0;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_format_t format = cairo_image_surface_get_format(cs);
    // Only ARGB32 and RGB24 sources are read, as 32-bit pixels.
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
        cairo_surface_destroy(img);
        cairo_restore(cr);
        return;
    }
    // Pending drawing on the source is flushed before its memory is read directly.
    cairo_surface_flush(cs);
    const unsigned char* src = cairo_image_surface_get_data(cs);
    int srcStride = cairo_image_surface_get_stride(cs);
    int sw = cairo_image_surface_get_width(cs), sh = cairo_image_surface_get_height(cs);
    // With repeat the modulo is kept non-negative, so x = -1 in a width of 8 gives 7; without
    // repeat, coordinates clamp to the edge pixels the way cairo's PAD does. RGB24 pixels get
    // alpha 255, because cairo leaves their top byte unused.
    auto texel = [&](int x, int y) {
        if (repeat) {
            x = ((x % sw) + sw) % sw;
            y = ((y % sh) + sh) % sh;
        } else {
            x = std::clamp(x, 0, sw - 1);
            y = std::clamp(y, 0, sh - 1);
        }
        uint32_t px = reinterpret_cast<const uint32_t*>(src + size_t(y) * size_t(srcStride))[x];
        return format == CAIRO_FORMAT_RGB24 ? px | 0xFF000000u : px;
    };
    unsigned char* dst = cairo_image_surface_get_data(img);
    int dstStride = cairo_image_surface_get_stride(img);
    for (int py = 0; py < height; ++py) {
        auto* row = reinterpret_cast<uint32_t*>(dst + size_t(py) * size_t(dstStride));
        // Each pixel is sampled at its centre.
        double Y = y0 + py + 0.5;
        for (int px = 0; px < width; ++px) {
            double X = x0 + px + 0.5;
            // l1 and l2 are the barycentric weights of corners 1 and 2, found by Cramer's rule
            // with the same determinant; l0 makes the three sum to 1.
            double l1 = ((X - dx[0]) * (dy[2] - dy[0]) - (dx[2] - dx[0]) * (Y - dy[0])) / det;
            double l2 = ((dx[1] - dx[0]) * (Y - dy[0]) - (X - dx[0]) * (dy[1] - dy[0])) / det;
            double l0 = 1 - l1 - l2;
            // q interpolates the perspective weights; where it is zero, negative or NaN, the pixel
            // is left transparent.
            double q = l0 * w[0] + l1 * w[1] + l2 * w[2];
            if (!(q > 0)) {
                row[px] = 0;
                continue;
            }
            // Dividing the interpolated u x w by the interpolated w gives the perspective-correct
            // u. Halfway between u 0 at w 1 and u 100 at w 0.25, the result is 12.5 / 0.625 = 20,
            // not 50.
            double su = (l0 * w[0] * u[0] + l1 * w[1] * u[1] + l2 * w[2] * u[2]) / q;
            double sv = (l0 * w[0] * v[0] + l1 * w[1] * v[1] + l2 * w[2] * v[2]) / q;
            // Coordinates this large come from q near zero; they are dropped before the int
            // conversion, which would be undefined outside the int range.
            if (!(std::abs(su) < 1e9 && std::abs(sv) < 1e9)) {
                row[px] = 0;
                continue;
            }
            if (!smooth) {
                row[px] = texel(int(std::floor(su)), int(std::floor(sv)));
                continue;
            }
            // Bilinear filtering: texel centres lie at +0.5, so the coordinate is shifted back by
            // half a pixel before it is split into the four neighbours and the weights ax and ay.
            double fx = su - 0.5, fy = sv - 0.5;
            int ix = int(std::floor(fx)), iy = int(std::floor(fy));
            double ax = fx - ix, ay = fy - iy;
            uint32_t c00 = texel(ix, iy), c10 = texel(ix + 1, iy), c01 = texel(ix, iy + 1), c11 = texel(ix + 1, iy + 1);
            uint32_t out = 0;
            // Each 8-bit channel is interpolated on its own. A mix of premultiplied pixels is
            // still premultiplied, because no channel can pass alpha in any of the four.
            for (int shift = 0; shift < 32; shift += 8) {
                auto ch = [shift](uint32_t c) { return double((c >> shift) & 0xFF); };
                double top = ch(c00) + (ch(c10) - ch(c00)) * ax, bottom = ch(c01) + (ch(c11) - ch(c01)) * ax;
                out |= uint32_t(std::lround(top + (bottom - top) * ay)) << shift;
            }
            row[px] = out;
        }
    }
    // The pixels were written directly, so cairo must be told before it reads the surface.
    cairo_surface_mark_dirty(img);
    // The image is placed at its top-left device pixel in identity space, and the caller's clip
    // cuts it to the triangle.
    cairo_set_source_surface(cr, img, x0, y0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(img);
}

// The transform of one tile record, its index, colour multipliers and alpha.
struct TilePlacement {
    Matrix m;
    int tile = -1;
    double red = 1, green = 1, blue = 1;
    double alpha = 1;

    // Alpha is not a tint: it is applied by painting with alpha, not through a copy of the pixels.
    [[nodiscard]] bool tinted() const { return red != 1 || green != 1 || blue != 1; }
};

// The pixels of `area` of `source` (ARGB32 or RGB24) with their colour multiplied by the three
// factors (clamped to 0..1), then put under `ct` when that changes pixels: a new ARGB32 surface.
cairo_surface_t* tintedCopy(cairo_surface_t* source, const IRect& area, double red, double green, double blue,
                            const ColorTransform& ct, bool transform)
{
    // If the surface cannot be made, or the source is neither ARGB32 nor RGB24, the new surface is
    // returned as created, without pixels written.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height);
    cairo_format_t format = cairo_image_surface_get_format(source);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24))
        return out;
    cairo_surface_flush(source);
    const unsigned char* src = cairo_image_surface_get_data(source);
    int srcStride = cairo_image_surface_get_stride(source);
    unsigned char* dst = cairo_image_surface_get_data(out);
    int dstStride = cairo_image_surface_get_stride(out);
    // Premultiplied channels scale like straight ones; 16.16 fixed point factors.
    auto factor = [](double f) { return uint32_t(std::lround((std::isnan(f) ? 1.0 : std::clamp(f, 0.0, 1.0)) * 65536)); };
    // A factor of 0.5 is 32768, so a channel of 200 becomes (200 x 32768 + 32768) >> 16 = 100; a
    // NaN factor counts as 1.
    uint32_t fr = factor(red), fg = factor(green), fb = factor(blue);
    for (int y = 0; y < area.height; ++y) {
        auto* s = reinterpret_cast<const uint32_t*>(src + size_t(area.y + y) * size_t(srcStride)) + area.x;
        auto* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(dstStride));
        for (int x = 0; x < area.width; ++x) {
            uint32_t p = s[x];
            // Alpha is kept as it is. The factors never exceed 1, so each premultiplied channel
            // stays at or below alpha.
            uint32_t a = format == CAIRO_FORMAT_RGB24 ? 255 : p >> 24;
            uint32_t r = (((p >> 16) & 0xFF) * fr + 32768) >> 16, g = (((p >> 8) & 0xFF) * fg + 32768) >> 16,
                     b = ((p & 0xFF) * fb + 32768) >> 16;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(out);
    // The colour transform follows the tint, and only when the caller says the transform changes
    // pixels.
    if (transform)
        transformPixelsInPlace(out, ct);
    return out;
}

// A record holds x, y and the tile index, then either a 2 x 2 matrix (4 values) or optional scale
// and rotation (1 each), then optional RGB (3) and alpha (1). SCALE | ROTATION | ALPHA gives 3 + 1
// + 1 + 1 = 6, and TRANS_2x2 overrides scale and rotation.
int tileRecordLength(int flags)
{
    int n = 3;
    if (flags & TILE_TRANS_2x2)
        n += 4;
    else {
        if (flags & TILE_SCALE)
            n += 1;
        if (flags & TILE_ROTATION)
            n += 1;
    }
    if (flags & TILE_RGB)
        n += 3;
    if (flags & TILE_ALPHA)
        n += 1;
    return n;
}

template<class F>
void forEachTile(const TileSheet& sheet, const std::vector<double>& data, int flags, F&& f)
{
    size_t len = size_t(tileRecordLength(flags));
    // Only whole records are read; a trailing partial record is ignored.
    for (size_t i = 0; i + len <= data.size(); i += len) {
        const double* r = &data[i];
        TilePlacement t;
        // Checked as a double: converting NaN or a number beyond the int range is undefined.
        if (!(r[2] >= 0 && r[2] < double(sheet.rects.size())))
            continue;
        // The index now fits the sheet's rectangles, and the same index selects the centre below.
        t.tile = int(r[2]);
        size_t k = 3;
        Matrix lin;
        if (flags & TILE_TRANS_2x2) {
            lin = {r[k], r[k + 1], r[k + 2], r[k + 3], 0, 0};
            k += 4;
        } else {
            double s = 1, rot = 0;
            if (flags & TILE_SCALE)
                s = r[k++];
            if (flags & TILE_ROTATION)
                rot = r[k++];
            double c = std::cos(rot), sn = std::sin(rot);
            // Scale and rotation together give a uniformly scaled rotation matrix.
            lin = {s * c, s * sn, -s * sn, s * c, 0, 0};
        }
        if (flags & TILE_RGB) {
            t.red = r[k];
            t.green = r[k + 1];
            t.blue = r[k + 2];
            k += 3;
        }
        if (flags & TILE_ALPHA)
            t.alpha = r[k++];
        // The tile is moved so its centre sits at 0,0, transformed, then placed at x, y. With
        // centre (8,8), no scale or rotation and x, y = 100, 50, the tile's top-left lands at
        // (92,42).
        const Point& centre = sheet.centres[size_t(t.tile)];
        Matrix toCentre{1, 0, 0, 1, -centre.x, -centre.y};
        Matrix place{1, 0, 0, 1, r[0], r[1]};
        t.m = toCentre.concatenated(lin).concatenated(place);
        f(t);
    }
}

Rect pointSquare(const std::vector<double>& xy, size_t i, double size)
{
    // A point becomes a square of side `size` centred on it; a zero, negative or NaN size gives
    // side 1.
    double s = size > 0 ? size : 1.0;
    return {xy[2 * i] - s / 2, xy[2 * i + 1] - s / 2, s, s};
}

} // namespace

// True when any field differs from the identity (multipliers 1, offsets 0); a NaN field counts as
// a change. Callers skip the pixel work when this is false.
bool colorTransformChangesPixels(const ColorTransform& ct)
{
    return ct.redMultiplier != 1 || ct.greenMultiplier != 1 || ct.blueMultiplier != 1 || ct.redOffset != 0
        || ct.greenOffset != 0 || ct.blueOffset != 0 || ct.alphaMultiplier != 1 || ct.alphaOffset != 0;
}

namespace {

// A row of premultiplied ARGB32 (or RGB24, `opaque`) pixels under `ct` into premultiplied
// ARGB32; `d` may be `s`.
void transformRow(const uint32_t* s, uint32_t* d, int w, bool opaque, const ColorTransform& ct)
{
    for (int x = 0; x < w; ++x) {
        uint32_t p = s[x];
        int a = opaque ? 255 : int(p >> 24);
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // The colour is un-premultiplied so the transform sees straight values. Alpha 0 leaves the
        // channels at zero, and alpha 255 needs no division. With a = 128 and r = 64, the result
        // is (16320 + 64) / 128 = 128.
        if (a != 0 && a != 255) { // stored premultiplied
            r = std::min(255, (r * 255 + a / 2) / a);
            g = std::min(255, (g * 255 + a / 2) / a);
            b = std::min(255, (b * 255 + a / 2) / a);
        }
        // The alpha is transformed on the 0..255 scale like the colour channels.
        int na = ColorTransform::channel(a, ct.alphaMultiplier, ct.alphaOffset);
        int nr = ColorTransform::channel(r, ct.redMultiplier, ct.redOffset);
        int ng = ColorTransform::channel(g, ct.greenMultiplier, ct.greenOffset);
        int nb = ColorTransform::channel(b, ct.blueMultiplier, ct.blueOffset);
        // The colour is premultiplied again with the new alpha, rounding: nr 200 at na 128 gives
        // (25600 + 127) / 255 = 100. Each pixel is read before it is written, so the source and
        // destination may be the same row.
        nr = (nr * na + 127) / 255;
        ng = (ng * na + 127) / 255;
        nb = (nb * na + 127) / 255;
        d[x] = (uint32_t(na) << 24) | (uint32_t(nr) << 16) | (uint32_t(ng) << 8) | uint32_t(nb);
    }
}

} // namespace

cairo_surface_t* colorTransformedCopy(cairo_surface_t* source, const ColorTransform& ct)
{
    // Pending drawing on the source is flushed before its memory is read directly.
    cairo_surface_flush(source);
    int w = cairo_image_surface_get_width(source);
    int h = cairo_image_surface_get_height(source);
    cairo_format_t format = cairo_image_surface_get_format(source);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // The result is a new ARGB32 surface of the source's size, owned by the caller. If it cannot
    // be made, or the source format is neither ARGB32 nor RGB24, it is returned without its pixels
    // written.
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24))
        return out;
    const unsigned char* src = cairo_image_surface_get_data(source);
    int srcStride = cairo_image_surface_get_stride(source);
    unsigned char* dst = cairo_image_surface_get_data(out);
    int dstStride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < h; ++y)
        transformRow(reinterpret_cast<const uint32_t*>(src + size_t(y) * size_t(srcStride)),
                     reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(dstStride)), w, format == CAIRO_FORMAT_RGB24, ct);
    cairo_surface_mark_dirty(out);
    return out;
}

void transformPixelsInPlace(cairo_surface_t* surface, const ColorTransform& ct)
{
    // Any format other than ARGB32 is left untouched.
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return;
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        transformRow(row, row, w, false, ct);
    }
    cairo_surface_mark_dirty(surface);
}

// Every recorded command invalidates the compiled items and takes a new scene stamp.
void GraphicsList::add(Command c)
{
    m_commands.push_back(std::move(c));
    m_compiled = false;
    m_stamp = markSceneChanged();
}

void GraphicsList::clear()
{
    // Clearing a list that is already empty changes nothing and takes no new stamp. Otherwise the
    // items are cleared here and the list counts as compiled, because no commands compile to no
    // items.
    if (m_commands.empty())
        return;
    m_commands.clear();
    m_items.clear();
    m_bitmapRect.reset();
    m_compiled = true;
    m_stamp = markSceneChanged();
}

void GraphicsList::moveTo(double x, double y) { add(CmdMove{x, y}); }
void GraphicsList::lineTo(double x, double y) { add(CmdLine{x, y}); }
void GraphicsList::curveTo(double cx, double cy, double ax, double ay) { add(CmdQuad{cx, cy, ax, ay}); }
void GraphicsList::arcTo(double cx, double cy, double x, double y) { add(CmdArc{cx, cy, x, y}); }
void GraphicsList::drawRect(double x, double y, double w, double h) { add(CmdRect{x, y, w, h}); }
void GraphicsList::drawEllipse(double x, double y, double w, double h) { add(CmdEllipse{x, y, w, h}); }
void GraphicsList::drawRoundRect(double x, double y, double w, double h, double ew, double eh)
{
    add(CmdRoundRect{x, y, w, h, ew, eh});
}

void GraphicsList::beginFill(uint32_t rgb, double alpha)
{
    Paint p;
    // The colour keeps its low 24 bits; alpha is clamped to 0..1, and NaN counts as opaque.
    p.rgb = rgb & 0xFFFFFF;
    p.alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
    add(CmdFill{std::move(p)});
}

// The paints of bitmap and gradient fills and lines.
static Paint bitmapPaint(std::shared_ptr<Surface> surface, std::optional<Matrix> matrix, bool repeat, bool smooth)
{
    Paint p;
    p.kind = Paint::Kind::Bitmap;
    p.surface = std::move(surface);
    p.matrix = matrix;
    p.repeat = repeat;
    p.smooth = smooth;
    return p;
}

static Paint gradientPaint(GradientStyle gradient)
{
    Paint p;
    p.kind = Paint::Kind::Gradient;
    p.gradient = std::move(gradient);
    return p;
}

void GraphicsList::beginBitmapFill(std::shared_ptr<Surface> surface, std::optional<Matrix> matrix, bool repeat, bool smooth)
{
    add(CmdFill{bitmapPaint(std::move(surface), matrix, repeat, smooth)});
}

void GraphicsList::beginGradientFill(GradientStyle gradient) { add(CmdFill{gradientPaint(std::move(gradient))}); }

void GraphicsList::endFill() { add(CmdEndFill{}); }

void GraphicsList::lineStyle(std::optional<double> thickness, uint32_t rgb, double alpha, bool pixelHinting,
                             int scaleMode, int caps, int joints, double miterLimit)
{
    // A missing or NaN thickness records "no line", and compile then stops adding shapes to the
    // stroke path.
    if (!thickness || std::isnan(*thickness)) {
        add(CmdLineStyle{std::nullopt});
        return;
    }
    LineStyle s;
    // Thickness is clamped to 0..255, and 0 is drawn as a hairline 1 device pixel wide.
    s.thickness = std::clamp(*thickness, 0.0, 255.0);
    s.paint.rgb = rgb & 0xFFFFFF;
    s.paint.alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
    s.pixelHinting = pixelHinting;
    s.scaleMode = scaleMode;
    s.caps = caps;
    s.joints = joints;
    s.miterLimit = std::isnan(miterLimit) ? 3.0 : miterLimit;
    add(CmdLineStyle{s});
}

// This changes only the paint of the line style in effect; compile ignores it while no line style
// is set.
void GraphicsList::lineGradientStyle(GradientStyle gradient) { add(CmdLinePaint{gradientPaint(std::move(gradient))}); }

void GraphicsList::lineBitmapStyle(std::shared_ptr<Surface> surface, std::optional<Matrix> matrix, bool repeat, bool smooth)
{
    add(CmdLinePaint{bitmapPaint(std::move(surface), matrix, repeat, smooth)});
}

// The winding rule is recorded first, so it applies to the open fill. Data is consumed command by
// command, and recording stops at the first command whose data runs out. Wide moves and lines take
// four values and use the last two: MOVE_TO then WIDE_LINE_TO with data 0,0, 9,9,5,5 draws from
// (0,0) to (5,5).
void GraphicsList::drawPath(const std::vector<int>& commands, const std::vector<double>& data, bool evenOdd)
{
    add(CmdWinding{evenOdd});
    size_t k = 0;
    auto have = [&](size_t n) { return k + n <= data.size(); };
    for (int c : commands) {
        switch (c) {
        case PATH_MOVE_TO:
            if (!have(2))
                return;
            add(CmdMove{data[k], data[k + 1]});
            k += 2;
            break;
        case PATH_LINE_TO:
            if (!have(2))
                return;
            add(CmdLine{data[k], data[k + 1]});
            k += 2;
            break;
        case PATH_CURVE_TO:
            if (!have(4))
                return;
            add(CmdQuad{data[k], data[k + 1], data[k + 2], data[k + 3]});
            k += 4;
            break;
        case PATH_WIDE_MOVE_TO:
            if (!have(4))
                return;
            add(CmdMove{data[k + 2], data[k + 3]});
            k += 4;
            break;
        case PATH_WIDE_LINE_TO:
            if (!have(4))
                return;
            add(CmdLine{data[k + 2], data[k + 3]});
            k += 4;
            break;
        case PATH_CUBIC_CURVE_TO:
            if (!have(6))
                return;
            add(CmdCubic{data[k], data[k + 1], data[k + 2], data[k + 3], data[k + 4], data[k + 5]});
            k += 6;
            break;
        default: // no-op and unknown codes take no data
            break;
        }
    }
}

void GraphicsList::drawTriangles(std::vector<double> vertices, std::vector<int> indices, std::vector<double> uvt,
                                 int culling, std::vector<uint32_t> colours, int blendMode, std::optional<Rect> viewport)
{
    add(Triangles{std::move(vertices), std::move(indices), std::move(uvt), culling, std::move(colours), blendMode, viewport});
}

void GraphicsList::drawPoints(std::vector<double> xy, std::vector<uint32_t> rgba, uint32_t defaultRgba, double size)
{
    add(Points{std::move(xy), std::move(rgba), defaultRgba, size});
}

void GraphicsList::drawTiles(std::shared_ptr<TileSheet> sheet, std::vector<double> data, int flags)
{
    // A null sheet records nothing.
    if (!sheet)
        return;
    add(Tiles{std::move(sheet), std::move(data), flags});
}

// Turns the command list into items. Fills collect every shape drawn while they are open and are
// painted when they end (endFill, the next beginFill, a batch command or the end of the list);
// lines drawn meanwhile are painted after their fill, so outlines stay on top.
void GraphicsList::compile() const
{
    // The items are rebuilt from the whole command list only after a change; otherwise the last
    // compile stands.
    if (m_compiled)
        return;
    m_items.clear();

    // The pen carries across commands. Quadratic and arc conversions start from it, and each
    // restarted path starts at it.
    double penX = 0, penY = 0;
    std::optional<Paint> fill;
    Path fillPath;
    bool evenOdd = true;
    std::optional<LineStyle> line;
    Path strokePath;
    std::vector<Item> pendingStrokes;

    // Each path starts with a move to the pen, so a shape drawn right after a fill or style change
    // continues from where the pen was.
    auto restartPaths = [&] {
        fillPath.assign(1, PathOp{PathOp::Move, {penX, penY}});
        strokePath.assign(1, PathOp{PathOp::Move, {penX, penY}});
    };
    // Strokes wait in pendingStrokes until their fill has been painted. The stroke path restarts
    // at the pen even when nothing was emitted.
    auto flushStroke = [&] {
        if (line && pathDraws(strokePath)) {
            Item it{Item::Kind::Stroke, strokePath, {}, *line, true, false, true, 0, pathBounds(strokePath)};
            pendingStrokes.push_back(std::move(it));
        }
        strokePath.assign(1, PathOp{PathOp::Move, {penX, penY}});
    };
    // Emits the fill and then the strokes drawn while it was open, in that order, and resets the
    // winding rule to even-odd for the next fill.
    auto flushFill = [&] {
        flushStroke();
        if (fill && pathDraws(fillPath))
            m_items.push_back(Item{Item::Kind::Fill, fillPath, *fill, {}, evenOdd, true, false, 0, pathBounds(fillPath)});
        for (auto& s : pendingStrokes)
            m_items.push_back(std::move(s));
        pendingStrokes.clear();
        fillPath.assign(1, PathOp{PathOp::Move, {penX, penY}});
        evenOdd = true;
    };
    // A shape goes into the fill path only while a fill is open, and into the stroke path only
    // while a line style is set; with neither, only the pen moves.
    auto op = [&](PathOp o) {
        if (fill)
            fillPath.push_back(o);
        if (line)
            strokePath.push_back(o);
    };
    auto cubic = [&](double c1x, double c1y, double c2x, double c2y, double x, double y) {
        op({PathOp::Cubic, {c1x, c1y, c2x, c2y, x, y}});
        penX = x;
        penY = y;
    };
    auto quad = [&](double cx, double cy, double x, double y) {
        // Degree elevation: the cubic's handles lie two thirds of the way from each end towards
        // the quadratic control point. From (0,0) with control (3,3) to (6,0), the handles are
        // (2,2) and (4,2).
        cubic(penX + 2.0 / 3.0 * (cx - penX), penY + 2.0 / 3.0 * (cy - penY), x + 2.0 / 3.0 * (cx - x),
              y + 2.0 / 3.0 * (cy - y), x, y);
    };
    auto move = [&](double x, double y) {
        op({PathOp::Move, {x, y}});
        penX = x;
        penY = y;
    };
    auto lineTo = [&](double x, double y) {
        op({PathOp::Line, {x, y}});
        penX = x;
        penY = y;
    };
    auto close = [&] { op({PathOp::Close, {}}); };

    restartPaths();
    for (size_t ci = 0; ci < m_commands.size(); ++ci) {
        const Command& cmd = m_commands[ci];
        if (auto* c = std::get_if<CmdMove>(&cmd)) {
            move(c->x, c->y);
        } else if (auto* c = std::get_if<CmdLine>(&cmd)) {
            lineTo(c->x, c->y);
        } else if (auto* c = std::get_if<CmdQuad>(&cmd)) {
            quad(c->cx, c->cy, c->x, c->y);
        } else if (auto* c = std::get_if<CmdCubic>(&cmd)) {
            cubic(c->c1x, c->c1y, c->c2x, c->c2y, c->x, c->y);
        } else if (auto* c = std::get_if<CmdArc>(&cmd)) {
            // A circular arc as a rational quadratic has weight sin(angle at the control / 2); its
            // cubic approximation puts the handles at 4/3 w / (1 + w) along the legs.
            double v1x = penX - c->cx, v1y = penY - c->cy, v2x = c->x - c->cx, v2y = c->y - c->cy;
            double l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
            // With the control point on either end there is no direction to bend from, so the arc
            // becomes a straight line.
            if (l1 == 0 || l2 == 0) {
                lineTo(c->x, c->y);
                continue;
            }
            double cosPhi = std::clamp((v1x * v2x + v1y * v2y) / (l1 * l2), -1.0, 1.0);
            // For a quarter arc from (1,0) with control (1,1) to (0,1), the legs meet at 90
            // degrees, so cosPhi = 0, w is about 0.707 and k is about 0.552, the usual
            // quarter-circle handle.
            double w = std::sqrt((1 - cosPhi) / 2); // sin(phi / 2)
            double k = 4.0 / 3.0 * w / (1 + w);
            cubic(penX + k * (c->cx - penX), penY + k * (c->cy - penY), c->x + k * (c->cx - c->x),
                  c->y + k * (c->cy - c->y), c->x, c->y);
        } else if (auto* c = std::get_if<CmdRect>(&cmd)) {
            move(c->x, c->y);
            lineTo(c->x + c->w, c->y);
            lineTo(c->x + c->w, c->y + c->h);
            lineTo(c->x, c->y + c->h);
            close();
            // After a rectangle the pen sits at its first corner, where the close left the
            // subpath.
            penX = c->x;
            penY = c->y;
        } else if (auto* c = std::get_if<CmdEllipse>(&cmd)) {
            // Four cubic quarters with KAPPA handles, starting and ending at the rightmost point
            // and running through the bottom first.
            double rx = c->w / 2, ry = c->h / 2, cx = c->x + rx, cy = c->y + ry;
            double kx = KAPPA * rx, ky = KAPPA * ry;
            move(cx + rx, cy);
            cubic(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
            cubic(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
            cubic(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
            cubic(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
            close();
        } else if (auto* c = std::get_if<CmdRoundRect>(&cmd)) {
            // Negative sizes are normalised, so the box comes out the same whichever way it was
            // given. The corner radii are half the ellipse sizes, capped at half the box: w 100, h
            // 40 and ellipse 60 x 60 give rx 30 and ry 20.
            double x = c->w < 0 ? c->x + c->w : c->x, y = c->h < 0 ? c->y + c->h : c->y;
            double w = std::abs(c->w), h = std::abs(c->h);
            double rx = std::min(std::abs(c->ew) / 2, w / 2), ry = std::min(std::abs(c->eh) / 2, h / 2);
            // A zero or NaN radius on either axis draws a plain rectangle.
            if (!(rx > 0 && ry > 0)) {
                move(x, y);
                lineTo(x + w, y);
                lineTo(x + w, y + h);
                lineTo(x, y + h);
                close();
            } else {
                double kx = KAPPA * rx, ky = KAPPA * ry;
                move(x + rx, y);
                lineTo(x + w - rx, y);
                cubic(x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
                lineTo(x + w, y + h - ry);
                cubic(x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
                lineTo(x + rx, y + h);
                cubic(x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
                lineTo(x, y + ry);
                cubic(x, y + ry - ky, x + rx - kx, y, x + rx, y);
                close();
            }
            // The pen returns to the box's top-left corner.
            penX = x;
            penY = y;
        } else if (auto* c = std::get_if<CmdFill>(&cmd)) {
            // A new fill ends the open one, so the earlier shapes are painted with the earlier
            // paint.
            flushFill();
            fill = c->paint;
        } else if (std::holds_alternative<CmdEndFill>(cmd)) {
            flushFill();
            fill.reset();
        } else if (auto* c = std::get_if<CmdLineStyle>(&cmd)) {
            // A line style change ends the current stroke but leaves the fill open, so earlier
            // lines keep their own style.
            flushStroke();
            line = c->style;
        } else if (auto* c = std::get_if<CmdLinePaint>(&cmd)) {
            // A line paint with no line style in effect is dropped.
            if (line) {
                flushStroke();
                line->paint = c->paint;
            }
        } else if (auto* c = std::get_if<CmdWinding>(&cmd)) {
            // The rule is read when the fill is flushed, so the last rule set before the flush
            // applies to the whole fill.
            evenOdd = c->evenOdd;
        } else {
            // Batches paint with the fill and line in effect; the open fill is painted first.
            flushFill();
            // Batch items keep only their command index; their data is read back from m_commands
            // when they are drawn or tested.
            Item it{Item::Kind::Fill, {}, fill.value_or(Paint{}), line.value_or(LineStyle{}), true, false, false, ci, {}};
            Extent e;
            if (auto* t = std::get_if<Triangles>(&cmd)) {
                it.kind = Item::Kind::Triangles;
                // Only triangles record whether a fill and a line are in effect; each is optional.
                it.filled = fill.has_value();
                it.lined = line.has_value();
                for (size_t i = 0; i + 1 < t->vertices.size(); i += 2)
                    e.add(t->vertices[i], t->vertices[i + 1]);
            } else if (auto* p = std::get_if<Points>(&cmd)) {
                it.kind = Item::Kind::Points;
                // The bounds cover each point's whole square, not just its centre.
                for (size_t i = 0; i < p->xy.size() / 2; ++i)
                    addRect(e, pointSquare(p->xy, i, p->size));
            } else if (auto* tl = std::get_if<Tiles>(&cmd)) {
                it.kind = Item::Kind::Tiles;
                forEachTile(*tl->sheet, tl->data, tl->flags, [&](const TilePlacement& t) {
                    const Rect& r = tl->sheet->rects[size_t(t.tile)];
                    addRect(e, t.m.mapRect({0, 0, r.width, r.height}));
                });
            }
            // A batch with no usable geometry, or triangles with neither fill nor line, gives no
            // item.
            if (e.valid() && (it.kind != Item::Kind::Triangles || it.filled || it.lined)) {
                it.bounds = e.rect();
                m_items.push_back(std::move(it));
            }
        }
    }
    // A fill still open at the end of the list is painted too.
    flushFill();
    // The single-bitmap-rectangle case is worked out once per compile.
    m_bitmapRect = findBitmapRect();
    m_compiled = true;
}

std::optional<GraphicsList::BitmapRect> GraphicsList::findBitmapRect() const
{
    // Only a list that compiles to exactly one fill qualifies, so a stroke or any second item
    // rules it out.
    if (m_items.size() != 1 || m_items[0].kind != Item::Kind::Fill)
        return std::nullopt;
    const Paint& paint = m_items[0].paint;
    if (paint.kind != Paint::Kind::Bitmap || !paint.surface)
        return std::nullopt;
    // The matrix must be absent or exactly the identity, so bitmap pixels coincide with user
    // units.
    if (paint.matrix && !(paint.matrix->a == 1 && paint.matrix->b == 0 && paint.matrix->c == 0 && paint.matrix->d == 1
                          && paint.matrix->tx == 0 && paint.matrix->ty == 0))
        return std::nullopt;
    std::optional<Rect> r = pathRectangle(m_items[0].path);
    // Whole, non-negative coordinates below 2^30 keep the int conversion in range. A rectangle 0,
    // 0, 100 x 50.5 is rejected for its fractional height.
    constexpr double LIMIT = 1 << 30;
    if (!r || !(r->x >= 0 && r->y >= 0 && r->right() < LIMIT && r->bottom() < LIMIT))
        return std::nullopt;
    if (r->x != std::floor(r->x) || r->y != std::floor(r->y) || r->width != std::floor(r->width)
        || r->height != std::floor(r->height))
        return std::nullopt;
    return BitmapRect{&paint, IRect{int(r->x), int(r->y), int(r->width), int(r->height)}};
}

std::optional<GraphicsList::BitmapRect> GraphicsList::bitmapRect() const
{
    if (!m_compiled)
        compile();
    // Within the bitmap as it is now (its size can change after the list was made): inside it,
    // a fill shows exactly the bitmap's pixels, with or without repeat and smoothing.
    if (!m_bitmapRect)
        return std::nullopt;
    const IRect& r = m_bitmapRect->rect;
    const Surface& s = *m_bitmapRect->paint->surface;
    // A surface that has since shrunk below the rectangle no longer qualifies.
    if (r.x + r.width > s.width() || r.y + r.height > s.height())
        return std::nullopt;
    return m_bitmapRect;
}

bool GraphicsList::isEmpty() const
{
    compile();
    return m_items.empty();
}

int GraphicsList::itemCount() const
{
    compile();
    return int(m_items.size());
}

Rect GraphicsList::bounds(bool includeStrokes) const
{
    compile();
    Extent e;
    for (const auto& it : m_items) {
        Rect r = it.bounds;
        if (includeStrokes && it.lined) {
            // Each stroke grows by half its thickness in the list's own units, at least 1 unit in
            // total for device-sized lines, so a hairline adds 0.5 on each side.
            double half = std::max(it.line.thickness, deviceWidth(it.line) ? 1.0 : 0.0) / 2;
            r = {r.x - half, r.y - half, r.width + 2 * half, r.height + 2 * half};
        }
        addRect(e, r);
    }
    return e.rect();
}

bool GraphicsList::itemHit(const Item& item, double x, double y, const Matrix& contentToStage) const
{
    // cairo's fixed-point coordinates hold magnitudes below 2^23; its fill and stroke tests wrap
    // a point beyond that around to some point inside.
    constexpr double CAIRO_LIMIT = 1 << 23;
    bool cairoCanTest = std::abs(x) < CAIRO_LIMIT && std::abs(y) < CAIRO_LIMIT;
    switch (item.kind) {
    case Item::Kind::Fill: {
        if (!cairoCanTest)
            return false;
        cairo_t* cr = scratch();
        appendPath(cr, item.path);
        cairo_set_fill_rule(cr, item.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // The bitmap check runs before the path test, so a point outside a non-repeating bitmap
        // misses even when it lies inside the path.
        if (const Paint& p = item.paint; p.kind == Paint::Kind::Bitmap && p.surface && !p.repeat) {
            // Nothing is painted beyond a non-repeating bitmap.
            Point q = p.matrix.value_or(Matrix{}).inverted().apply(x, y);
            if (!(q.x >= 0 && q.y >= 0 && q.x < p.surface->width() && q.y < p.surface->height()))
                return false;
        }
        return cairo_in_fill(cr, x, y);
    }
    case Item::Kind::Stroke: {
        if (!cairoCanTest)
            return false;
        cairo_t* cr = scratch();
        setLineOptions(cr, item.line);
        cairo_matrix_t m = toCairo(contentToStage);
        // A line whose width is in device pixels is tested in stage space: the path goes through
        // contentToStage, the point is mapped the same way, and the test uses the device width.
        std::optional<double> width = deviceLineWidth(item.line, m);
        if (!width) {
            appendPath(cr, item.path);
            cairo_set_line_width(cr, item.line.thickness);
            return cairo_in_stroke(cr, x, y);
        }
        // Measured in stage pixels, as drawn.
        Point d = contentToStage.apply(x, y);
        // The mapped point must also fit cairo's fixed-point range, and a singular transform gives
        // no hit.
        if (!invertible(contentToStage) || !(std::abs(d.x) < CAIRO_LIMIT && std::abs(d.y) < CAIRO_LIMIT))
            return false;
        cairo_set_matrix(cr, &m);
        appendPath(cr, item.path);
        cairo_identity_matrix(cr);
        // Hinted lines are snapped as they are when drawn, so the hit area matches the drawn
        // pixels.
        if (item.line.pixelHinting)
            hintPath(cr, *width);
        cairo_set_line_width(cr, *width);
        return cairo_in_stroke(cr, d.x, d.y);
    }
    case Item::Kind::Triangles: {
        // Any listed triangle that holds the point counts as a hit; culling and the item's fill
        // and line are not consulted.
        const auto& t = std::get<Triangles>(m_commands[item.command]);
        size_t nv = t.vertices.size() / 2;
        size_t n = t.indices.empty() ? nv / 3 : t.indices.size() / 3;
        for (size_t i = 0; i < n; ++i) {
            size_t idx[3];
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                // Without indices, vertices are taken three at a time. A triangle with an index
                // out of range is skipped.
                long v = t.indices.empty() ? long(3 * i + size_t(k)) : long(t.indices[3 * i + size_t(k)]);
                ok = ok && v >= 0 && size_t(v) < nv;
                idx[k] = size_t(v);
            }
            if (ok && inTriangle(x, y, &t.vertices[2 * idx[0]], &t.vertices[2 * idx[1]], &t.vertices[2 * idx[2]]))
                return true;
        }
        return false;
    }
    case Item::Kind::Points: {
        const auto& p = std::get<Points>(m_commands[item.command]);
        for (size_t i = 0; i < p.xy.size() / 2; ++i) {
            Rect r = pointSquare(p.xy, i, p.size);
            // Each square is half-open, so a point on its right or bottom edge misses.
            if (x >= r.x && x < r.right() && y >= r.y && y < r.bottom())
                return true;
        }
        return false;
    }
    case Item::Kind::Tiles: {
        const auto& tl = std::get<Tiles>(m_commands[item.command]);
        bool hit = false;
        forEachTile(*tl.sheet, tl.data, tl.flags, [&](const TilePlacement& t) {
            const Rect& r = tl.sheet->rects[size_t(t.tile)];
            // The point is taken into each tile's own space and compared with the tile's size.
            // Every tile is visited, even after a hit.
            Point q = t.m.inverted().apply(x, y);
            hit = hit || (q.x >= 0 && q.x < r.width && q.y >= 0 && q.y < r.height);
        });
        return hit;
    }
    }
    return false;
}

bool GraphicsList::hasDeviceSizedLines() const
{
    compile();
    return std::any_of(m_items.begin(), m_items.end(), [](const Item& it) {
        // Lines measured in device pixels or hinted to pixels, whose drawn width does not follow
        // the content's scale.
        return it.kind == Item::Kind::Stroke && (deviceWidth(it.line) || it.line.pixelHinting);
    });
}

bool GraphicsList::hitTest(double x, double y, const Matrix& contentToStage) const
{
    // cairo's fill and stroke tests turn a NaN or infinite point into some fixed-point one.
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    compile();
    // The search ends at the first item that contains the point.
    for (const auto& it : m_items)
        if (itemHit(it, x, y, contentToStage))
            return true;
    return false;
}

void GraphicsList::draw(cairo_t* cr, const PaintContext& ctx) const
{
    compile();
    if (m_items.empty())
        return;
    cairo_save(cr);
    // SNAP_ALWAYS rounds the translation to whole device pixels. Otherwise the translation is
    // rounded only when the matrix is nearly a plain translation (scale within 0.001 of 1, no
    // skew), and then the scale is also set to exactly 1: scale 1.0004 at x 10.6 draws at scale 1
    // from x 11.
    if (ctx.pixelSnapping != SNAP_NEVER) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        bool plain = std::abs(m.xx - 1) < 1e-3 && std::abs(m.yy - 1) < 1e-3 && m.xy == 0 && m.yx == 0;
        if (ctx.pixelSnapping == SNAP_ALWAYS || plain) {
            m.x0 = std::round(m.x0);
            m.y0 = std::round(m.y0);
            if (plain) {
                m.xx = 1;
                m.yy = 1;
            }
            cairo_set_matrix(cr, &m);
        }
    }
    for (const auto& it : m_items)
        drawItem(cr, it, ctx);
    cairo_restore(cr);
}

void GraphicsList::drawItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const
{
    switch (item.kind) {
    case Item::Kind::Fill:
        cairo_new_path(cr);
        appendPath(cr, item.path);
        cairo_set_fill_rule(cr, item.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        fillWith(cr, item.paint, item.bounds, ctx);
        break;
    case Item::Kind::Stroke:
        cairo_new_path(cr);
        appendPath(cr, item.path);
        strokeWith(cr, item.line, ctx);
        break;
    case Item::Kind::Triangles:
        drawTrianglesItem(cr, item, ctx);
        break;
    case Item::Kind::Points:
        drawPointsItem(cr, item, ctx);
        break;
    case Item::Kind::Tiles:
        drawTilesItem(cr, item, ctx);
        break;
    }
    // No path is left behind for the next item.
    cairo_new_path(cr);
}

void GraphicsList::drawTrianglesItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const
{
    const auto& t = std::get<Triangles>(m_commands[item.command]);
    size_t nv = t.vertices.size() / 2;
    size_t n = t.indices.empty() ? nv / 3 : t.indices.size() / 3;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // flip undoes a mirroring transform, so culling judges the winding as it appears on screen.
    double flip = ctm.xx * ctm.yy - ctm.xy * ctm.yx < 0 ? -1.0 : 1.0;
    // UV mapping needs a bitmap fill and at least u and v for every vertex. With three values per
    // vertex, the third is the perspective weight.
    bool uv = item.paint.kind == Paint::Kind::Bitmap && item.paint.surface && t.uvt.size() >= 2 * nv && nv > 0;
    size_t uvStride = uv && t.uvt.size() >= 3 * nv ? 3 : 2;

    struct Tri {
        size_t v[3];
    };
    std::vector<Tri> tris;
    for (size_t i = 0; i < n; ++i) {
        Tri tri;
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            long v = t.indices.empty() ? long(3 * i + size_t(k)) : long(t.indices[3 * i + size_t(k)]);
            ok = ok && v >= 0 && size_t(v) < nv;
            tri.v[k] = size_t(v);
        }
        if (!ok)
            continue;
        const double* a = &t.vertices[2 * tri.v[0]];
        const double* b = &t.vertices[2 * tri.v[1]];
        const double* c = &t.vertices[2 * tri.v[2]];
        double area = flip * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
        // Culling -1 drops triangles with positive flip-corrected area, 1 drops those with
        // negative area, and 0 keeps all.
        if ((t.culling < 0 && area > 0) || (t.culling > 0 && area < 0))
            continue;
        tris.push_back(tri);
    }
    auto triPath = [&](const Tri& tri, bool positive) {
        const double* a = &t.vertices[2 * tri.v[0]];
        const double* b = &t.vertices[2 * tri.v[1]];
        const double* c = &t.vertices[2 * tri.v[2]];
        double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        // For the shared fill every triangle is turned the same way, so the non-zero rule leaves
        // no holes at overlaps or shared edges.
        if (positive && area < 0)
            std::swap(b, c);
        cairo_move_to(cr, a[0], a[1]);
        cairo_line_to(cr, b[0], b[1]);
        cairo_line_to(cr, c[0], c[1]);
        cairo_close_path(cr);
    };

    if (item.filled && uv) {
        // Each triangle shows the part of the bitmap its u, v corners pick out: an affine map
        // from bitmap pixels to the triangle, clipped to it. The clips are not antialiased: two
        // triangles sharing an edge would each cover its pixels partly and let the background
        // show through the seam.
        cairo_surface_t* temp = nullptr;
        cairo_surface_t* cs = bitmapSource(item.paint, ctx, &temp);
        if (cs) {
            // u and v are fractions of the bitmap, scaled here to pixels: u 0.5 on a bitmap 64
            // pixels wide is pixel 32.
            double w = cairo_image_surface_get_width(cs), h = cairo_image_surface_get_height(cs);
            Extent area;
            for (const Tri& tri : tris) {
                const double* p[3];
                double u[3], v[3];
                for (int k = 0; k < 3; ++k) {
                    p[k] = &t.vertices[2 * tri.v[k]];
                    u[k] = t.uvt[uvStride * tri.v[k]] * w;
                    v[k] = t.uvt[uvStride * tri.v[k] + 1] * h;
                }
                double tw[3] = {1, 1, 1};
                if (uvStride == 3)
                    for (int k = 0; k < 3; ++k)
                        tw[k] = t.uvt[3 * tri.v[k] + 2];
                // Equal weights cancel in the perspective ratio, so the triangle can use cairo's
                // affine pattern below.
                if (tw[0] != tw[1] || tw[0] != tw[2]) {
                    // Corners at different depths: mapped in perspective, pixel by pixel.
                    cairo_save(cr);
                    cairo_new_path(cr);
                    triPath(tri, false);
                    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                    cairo_clip(cr);
                    paintPerspectiveTriangle(cr, cs, p, u, v, tw, item.paint.repeat, item.paint.smooth,
                                             ctx.shapeOnly ? 1.0 : ctx.alpha);
                    double x1, y1, x2, y2;
                    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
                    Rect d = deviceArea(cr, x1, y1, x2, y2);
                    area.add(d.x, d.y);
                    area.add(d.right(), d.bottom());
                    cairo_restore(cr);
                    continue;
                }
                // fromUv maps the unit triangle onto bitmap pixels and toXy maps it onto the
                // shape, so the inverse of one followed by the other maps bitmap pixels onto the
                // triangle.
                Matrix fromUv{u[1] - u[0], v[1] - v[0], u[2] - u[0], v[2] - v[0], u[0], v[0]};
                Matrix toXy{p[1][0] - p[0][0], p[1][1] - p[0][1], p[2][0] - p[0][0], p[2][1] - p[0][1], p[0][0], p[0][1]};
                // Corners that coincide in the bitmap or in the shape give no affine map, and that
                // triangle is skipped.
                if (!invertible(fromUv) || !invertible(toXy))
                    continue;
                Matrix bitmapToShape = fromUv.inverted().concatenated(toXy);
                cairo_save(cr);
                cairo_new_path(cr);
                triPath(tri, false);
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                cairo_clip(cr);
                cairo_pattern_t* pat = cairo_pattern_create_for_surface(cs);
                // The pattern takes the inverse, shape to bitmap, as cairo patterns require.
                cairo_matrix_t pm = toCairo(bitmapToShape.inverted());
                cairo_pattern_set_matrix(pat, &pm);
                cairo_pattern_set_extend(pat, item.paint.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(pat, item.paint.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
                cairo_set_source(cr, pat);
                cairo_pattern_destroy(pat);
                cairo_paint_with_alpha(cr, ctx.shapeOnly ? 1.0 : ctx.alpha);
                double x1, y1, x2, y2;
                cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
                Rect d = deviceArea(cr, x1, y1, x2, y2);
                area.add(d.x, d.y);
                area.add(d.right(), d.bottom());
                cairo_restore(cr);
            }
            // One report covers the device area of all the triangles in the item.
            if (ctx.observer && area.valid())
                ctx.observer->surfacePainted(item.paint.surface, Matrix{}, area.rect(), item.paint.smooth, true);
            if (temp)
                cairo_surface_destroy(temp);
        }
    } else if (item.filled && !tris.empty()) {
        // One path of triangles all turned the same way, filled non-zero: shared edges leave no seams.
        cairo_new_path(cr);
        for (const Tri& tri : tris)
            triPath(tri, true);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        fillWith(cr, item.paint, item.bounds, ctx);
    }
    if (item.lined && !tris.empty()) {
        cairo_new_path(cr);
        for (const Tri& tri : tris)
            triPath(tri, false);
        strokeWith(cr, item.line, ctx);
    }
}

void GraphicsList::drawPointsItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const
{
    const auto& p = std::get<Points>(m_commands[item.command]);
    for (size_t i = 0; i < p.xy.size() / 2; ++i) {
        // Points past the end of the colour array use defaultRgba; each colour carries its alpha
        // in the top byte.
        uint32_t c = i < p.rgba.size() ? p.rgba[i] : p.defaultRgba;
        Rect r = pointSquare(p.xy, i, p.size);
        cairo_new_path(cr);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        setSolid(cr, c & 0xFFFFFF, double(c >> 24) / 255.0, ctx);
        cairo_fill(cr);
    }
}

void GraphicsList::drawTilesItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const
{
    const auto& tl = std::get<Tiles>(m_commands[item.command]);
    // A sheet without a surface draws nothing.
    if (!tl.sheet->surface)
        return;
    Paint paint;
    paint.kind = Paint::Kind::Bitmap;
    paint.surface = tl.sheet->surface;
    cairo_surface_t* temp;
    // The colour transform is applied to the whole sheet once, through bitmapSource, not tile by
    // tile.
    cairo_surface_t* cs = bitmapSource(paint, ctx, &temp);
    if (!cs)
        return;
    cairo_save(cr);
    // Additive blending applies to every tile, except in shape-only mode, where coverage stays
    // OVER.
    if ((tl.flags & TILE_BLEND_ADD) && !ctx.shapeOnly)
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    bool smooth = (tl.flags & TILE_SMOOTH) != 0;
    forEachTile(*tl.sheet, tl.data, tl.flags, [&](const TilePlacement& t) {
        const Rect& r = tl.sheet->rects[size_t(t.tile)];
        if (!invertible(t.m))
            return;
        cairo_save(cr);
        cairo_matrix_t m = toCairo(t.m);
        // The tile's matrix maps its own pixels, with the origin at its top-left corner, into the
        // list's space; the clip cuts the sheet down to the tile's size.
        cairo_transform(cr, &m);
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, r.width, r.height);
        cairo_clip(cr);
        cairo_surface_t* tinted = nullptr;
        if (t.tinted() && !ctx.shapeOnly) {
            // The tint belongs to the tile's own colours, so it comes before the colour transform.
            cairo_surface_t* raw = tl.sheet->surface->cairoSourceSurface();
            IRect whole{0, 0, cairo_image_surface_get_width(raw), cairo_image_surface_get_height(raw)};
            double l = std::floor(r.x), tp = std::floor(r.y);
            // The tinted copy covers only the sheet pixels under the tile's rectangle, widened to
            // whole pixels and cut to the sheet. A rectangle at 3.5, 0 of size 8 x 8 copies pixels
            // 3 to 11, 9 wide.
            IRect area = IRect{int(std::clamp(l, -1.0, double(whole.width))), int(std::clamp(tp, -1.0, double(whole.height))),
                               int(std::clamp(std::ceil(r.right()) - l, 0.0, double(whole.width) + 1)),
                               int(std::clamp(std::ceil(r.bottom()) - tp, 0.0, double(whole.height) + 1))}
                             .intersected(whole);
            if (area.isEmpty()) {
                cairo_restore(cr);
                return;
            }
            // The tint is applied to the raw sheet. The colour transform follows only when
            // bitmapSource returned a different surface from the raw one, which means the
            // transform changes pixels.
            tinted = tintedCopy(raw, area, t.red, t.green, t.blue, ctx.colorTransform, cs != raw);
            // The copy is offset by where its area starts relative to the tile rectangle's corner.
            cairo_set_source_surface(cr, tinted, area.x - r.x, area.y - r.y);
        } else {
            // The sheet is shifted so that the tile rectangle's corner lies at the tile's origin.
            cairo_set_source_surface(cr, cs, -r.x, -r.y);
        }
        cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        // Each tile's alpha, clamped, times the context alpha.
        cairo_paint_with_alpha(cr, ctx.shapeOnly ? 1.0 : std::clamp(t.alpha, 0.0, 1.0) * ctx.alpha);
        cairo_restore(cr);
        if (tinted)
            cairo_surface_destroy(tinted);
    });
    cairo_restore(cr);
    // The report is made once, after the restore, so the item's bounds are mapped with the
    // caller's matrix and clip.
    if (ctx.observer) {
        Rect b = item.bounds;
        Rect area = deviceArea(cr, b.x, b.y, b.right(), b.bottom());
        if (!area.isEmpty())
            ctx.observer->surfacePainted(tl.sheet->surface, Matrix{}, area, smooth, true);
    }
    if (temp)
        cairo_surface_destroy(temp);
}

} // namespace velum::platform
