// Primitives of vector drawing: each records one command in a display object's graphics list.
#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"
#include "module/surface/Surface.h"
#include "module/values/GfxValues.h"
#include "module/stage/NativeStage.h"

#include <cmath>

namespace velum::platform {

// Tag for tile-sheet handles. vel_tilesheet_create makes handles under it, and draw_tiles and
// add_rect look sheets up under the same tag, so the three must agree.
constexpr const char* kTileSheetKind = "velum.tilesheet";

namespace {

// Each drawing primitive below does nothing and returns null when this gives no graphics list, for
// example for a handle of another kind.
GraphicsList* gfxOf(value v) { return fromHandle<GraphicsList>(v, kGfxKind); }

} // namespace

std::vector<double> numbers(value array)
{
    std::vector<double> out;
    if (!kiln_is_object(array) || api.val_type(array) != valtArray)
        return out;
    int n = api.val_array_size(array);
    // The max guards reserve against a negative size reaching size_t.
    out.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        out.push_back(kiln::module::toDouble(api.val_array_i(array, i)));
    return out;
}

// Reads eight consecutive arguments starting at a[0], which is the gradient type. Callers pass the
// argument array plus one, after checking n against 9, so all eight exist.
GradientStyle gradientOf(const value* a)
{
    GradientStyle g;
    g.type = kiln::module::toInt(a[0]);
    g.colours = integers<uint32_t>(a[1]);
    g.alphas = numbers(a[2]);
    g.ratios = numbers(a[3]);
    // A matrix argument that matrixOf cannot read falls back to a default-constructed Matrix
    // rather than failing the gradient.
    g.matrix = matrixOf(a[4]).value_or(Matrix {});
    g.spread = kiln::module::toInt(a[5]);
    g.interpolation = kiln::module::toInt(a[6]);
    g.focalPointRatio = kiln::module::toDouble(a[7]);
    return g;
}

} // namespace velum::platform

using namespace velum::platform;
using kiln::module::toBool;
using kiln::module::toDouble;
using kiln::module::toInt;

// Wraps the node's graphics list in a handle under kGfxKind, which gfxOf later accepts. A value
// that is not a node gives null.
extern "C" value vel_display_object_get_graphics(value h)
{
    Node* n = rawNodeOf(h);
    return n ? makeHandle(n->graphics(), kGfxKind) : kiln_null();
}

extern "C" value vel_gfx_clear(value g)
{
    if (auto* l = gfxOf(g))
        l->clear();
    return kiln_null();
}

extern "C" value vel_gfx_move_to(value g, value x, value y)
{
    if (auto* l = gfxOf(g))
        l->moveTo(toDouble(x), toDouble(y));
    return kiln_null();
}

extern "C" value vel_gfx_line_to(value g, value x, value y)
{
    if (auto* l = gfxOf(g))
        l->lineTo(toDouble(x), toDouble(y));
    return kiln_null();
}

extern "C" value vel_gfx_curve_to(value g, value cx, value cy, value x, value y)
{
    if (auto* l = gfxOf(g))
        l->curveTo(toDouble(cx), toDouble(cy), toDouble(x), toDouble(y));
    return kiln_null();
}

extern "C" value vel_gfx_arc_to(value g, value cx, value cy, value x, value y)
{
    if (auto* l = gfxOf(g))
        l->arcTo(toDouble(cx), toDouble(cy), toDouble(x), toDouble(y));
    return kiln_null();
}

extern "C" value vel_gfx_draw_rect(value g, value x, value y, value w, value h)
{
    if (auto* l = gfxOf(g))
        l->drawRect(toDouble(x), toDouble(y), toDouble(w), toDouble(h));
    return kiln_null();
}

extern "C" value vel_gfx_draw_ellipse(value g, value x, value y, value w, value h)
{
    if (auto* l = gfxOf(g))
        l->drawEllipse(toDouble(x), toDouble(y), toDouble(w), toDouble(h));
    return kiln_null();
}

// (gfx, x, y, width, height, ellipse width, ellipse height)
extern "C" value vel_gfx_draw_round_rect(value* a, int n)
{
    // The ellipse height is optional. When it is absent or null it takes the width: (g, 0, 0, 100,
    // 50, 20) draws 20 by 20 corners.
    if (n < 6)
        return kiln_null();
    if (auto* l = gfxOf(a[0])) {
        double ew = toDouble(a[5]);
        double eh = n > 6 && !kiln_is_null(a[6]) ? toDouble(a[6]) : ew;
        l->drawRoundRect(toDouble(a[1]), toDouble(a[2]), toDouble(a[3]), toDouble(a[4]), ew, eh);
    }
    return kiln_null();
}

extern "C" value vel_gfx_begin_fill(value g, value rgb, value alpha)
{
    // A null alpha means fully opaque (1.0). The colour goes through toInt and is reinterpreted as
    // unsigned.
    if (auto* l = gfxOf(g))
        l->beginFill(uint32_t(toInt(rgb)), kiln_is_null(alpha) ? 1.0 : toDouble(alpha));
    return kiln_null();
}

extern "C" value vel_gfx_end_fill(value g)
{
    if (auto* l = gfxOf(g))
        l->endFill();
    return kiln_null();
}

extern "C" value vel_gfx_begin_bitmap_fill(value g, value bitmap, value matrix, value repeat, value smooth)
{
    auto* l = gfxOf(g);
    auto s = surfaceOf(bitmap);
    if (l && s)
        l->beginBitmapFill(s, matrixOf(matrix), kiln_is_null(repeat) ? true : toBool(repeat), toBool(smooth));
    return kiln_null();
}

extern "C" value vel_gfx_line_bitmap_fill(value g, value bitmap, value matrix, value repeat, value smooth)
{
    auto* l = gfxOf(g);
    auto s = surfaceOf(bitmap);
    if (l && s)
        l->lineBitmapStyle(s, matrixOf(matrix), kiln_is_null(repeat) ? true : toBool(repeat), toBool(smooth));
    return kiln_null();
}

// (gfx, type, colours, alphas, ratios, matrix, spread, interpolation, focal point ratio)
extern "C" value vel_gfx_begin_gradient_fill(value* a, int n)
{
    // Nine arguments are needed: the handle plus the eight that gradientOf reads.
    if (n < 9)
        return kiln_null();
    if (auto* l = gfxOf(a[0]))
        l->beginGradientFill(gradientOf(a + 1));
    return kiln_null();
}

extern "C" value vel_gfx_line_gradient_fill(value* a, int n)
{
    if (n < 9)
        return kiln_null();
    if (auto* l = gfxOf(a[0]))
        l->lineGradientStyle(gradientOf(a + 1));
    return kiln_null();
}

// (gfx, thickness or null, colour, alpha, pixel hinting, scale mode, caps, joints, miter limit);
// a null thickness ends lines.
extern "C" value vel_gfx_line_style(value* a, int n)
{
    if (n < 9)
        return kiln_null();
    if (auto* l = gfxOf(a[0])) {
        std::optional<double> thickness;
        // Only a numeric thickness is kept. Null or any other value leaves it empty, which ends
        // lines.
        if (kiln_is_number(a[1]))
            thickness = toDouble(a[1]);
        // A null alpha gives 1.0 and a null miter limit gives 3.0. The remaining enum-like
        // settings pass through toInt unchecked here.
        l->lineStyle(thickness, uint32_t(toInt(a[2])), kiln_is_null(a[3]) ? 1.0 : toDouble(a[3]), toBool(a[4]), toInt(a[5]),
                     toInt(a[6]), toInt(a[7]), kiln_is_null(a[8]) ? 3.0 : toDouble(a[8]));
    }
    return kiln_null();
}

extern "C" value vel_gfx_draw_path(value g, value commands, value data, value evenOdd)
{
    if (auto* l = gfxOf(g))
        l->drawPath(integers<int>(commands), numbers(data), toBool(evenOdd));
    return kiln_null();
}

// (gfx, vertices, indices, uvt, culling, colours, blend mode, viewport)
extern "C" value vel_gfx_draw_triangles(value* a, int n)
{
    if (n < 8)
        return kiln_null();
    if (auto* l = gfxOf(a[0]))
        l->drawTriangles(numbers(a[1]), integers<int>(a[2]), numbers(a[3]), toInt(a[4]), integers<uint32_t>(a[5]), toInt(a[6]),
                         rectOf(a[7]));
    return kiln_null();
}

// (gfx, xy, per-point RGBA or null, default RGBA, false, size)
extern "C" value vel_gfx_draw_points(value* a, int n)
{
    if (n < 6)
        return kiln_null();
    // The fifth argument (a[4]) is never read. The point size comes from a[5], which is why six
    // arguments are required.
    if (auto* l = gfxOf(a[0]))
        l->drawPoints(numbers(a[1]), integers<uint32_t>(a[2]), uint32_t(toInt(a[3])), toDouble(a[5]));
    return kiln_null();
}

extern "C" value vel_gfx_draw_tiles(value g, value sheet, value data, value flags)
{
    auto* l = gfxOf(g);
    auto* slot = handleSlot<TileSheet>(sheet, kTileSheetKind);
    // Tiles are drawn only when the handle names a tile-sheet slot that still holds a sheet.
    if (l && slot && *slot)
        l->drawTiles(*slot, numbers(data), toInt(flags));
    return kiln_null();
}

extern "C" value vel_tilesheet_create(value bitmap)
{
    auto s = surfaceOf(bitmap);
    if (!s)
        return kiln_null();
    // The new sheet shares the bitmap's surface rather than copying its pixels, so later changes
    // to that bitmap show in its tiles.
    auto sheet = std::make_shared<TileSheet>();
    sheet->surface = s;
    return makeHandle(sheet, kTileSheetKind);
}

// (sheet, rect, centre point or null) -> tile index
extern "C" value vel_tilesheet_add_rect(value sheet, value rect, value point)
{
    auto* slot = handleSlot<TileSheet>(sheet, kTileSheetKind);
    auto r = rectOf(rect);
    if (!slot || !*slot || !r)
        return kiln_null();
    // The centre is set only when the point is an object; null or anything else leaves it empty
    // for addTileRect.
    std::optional<Point> centre;
    if (kiln_is_object(point))
        centre = Point {toDouble(kiln::module::getField(point, "x")), toDouble(kiln::module::getField(point, "y"))};
    // Returns the index addTileRect assigns, which callers use to refer to the tile in draw_tiles
    // data.
    return kiln_int((*slot)->addTileRect(*r, centre));
}
