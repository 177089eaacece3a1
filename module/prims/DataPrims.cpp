// Primitives of drawing data: each makes one native datum (a fill, a stroke, a path, a triangle
// mesh, an end of fill) that drawGraphicsData and drawGraphicsDatum later draw into a display
// object's graphics list. A datum reads its arguments exactly as the drawing primitive of the
// same meaning reads them, so both draw the same picture.
#include "module/scene/GraphicsData.h"
#include "module/values/GfxValues.h"

namespace velum::platform {

constexpr const char* kGfxDataKind = "velum.gfx_data";

namespace {

std::shared_ptr<GraphicsData> datumOf(value v)
{
    auto* slot = handleSlot<GraphicsData>(v, kGfxDataKind);
    return slot ? *slot : nullptr;
}

value makeDatum(GraphicsData datum) { return makeHandle(std::make_shared<GraphicsData>(std::move(datum)), kGfxDataKind); }

} // namespace

} // namespace velum::platform

using namespace velum::platform;
using kiln::module::toBool;
using kiln::module::toDouble;
using kiln::module::toInt;

// (colour, alpha) as beginFill
extern "C" value vel_gfx_data_solid_fill(value rgb, value alpha)
{
    GraphicsData d;
    d.kind = GraphicsData::Kind::SolidFill;
    d.rgb = uint32_t(toInt(rgb));
    d.alpha = kiln_is_null(alpha) ? 1.0 : toDouble(alpha);
    return makeDatum(std::move(d));
}

// (type, colours, alphas, ratios, matrix, spread, interpolation, focal point ratio) as
// beginGradientFill
extern "C" value vel_gfx_data_gradient_fill(value* a, int n)
{
    if (n < 8)
        return kiln_null();
    GraphicsData d;
    d.kind = GraphicsData::Kind::GradientFill;
    d.gradient = gradientOf(a);
    return makeDatum(std::move(d));
}

// (bitmap data, matrix, repeat, smooth) as beginBitmapFill
extern "C" value vel_gfx_data_bitmap_fill(value bitmap, value matrix, value repeat, value smooth)
{
    GraphicsData d;
    d.kind = GraphicsData::Kind::BitmapFill;
    d.surface = surfaceOf(bitmap);
    d.matrix = matrixOf(matrix);
    d.repeat = kiln_is_null(repeat) ? true : toBool(repeat);
    d.smooth = toBool(smooth);
    return makeDatum(std::move(d));
}

// (thickness or null, pixel hinting, scale mode, caps, joints, miter limit, fill datum or null)
// as lineStyle followed, for a gradient or bitmap fill, by the line style of that fill
extern "C" value vel_gfx_data_stroke(value* a, int n)
{
    if (n < 7)
        return kiln_null();
    GraphicsData d;
    d.kind = GraphicsData::Kind::Stroke;
    if (kiln_is_number(a[0]))
        d.thickness = toDouble(a[0]);
    d.pixelHinting = toBool(a[1]);
    d.scaleMode = toInt(a[2]);
    d.caps = toInt(a[3]);
    d.joints = toInt(a[4]);
    d.miterLimit = kiln_is_null(a[5]) ? 3.0 : toDouble(a[5]);
    auto fill = datumOf(a[6]);
    if (fill && (fill->kind == GraphicsData::Kind::SolidFill || fill->kind == GraphicsData::Kind::GradientFill
                 || fill->kind == GraphicsData::Kind::BitmapFill))
        d.fill = std::move(fill);
    return makeDatum(std::move(d));
}

// (commands, data, even-odd) as drawPath
extern "C" value vel_gfx_data_path(value commands, value data, value evenOdd)
{
    GraphicsData d;
    d.kind = GraphicsData::Kind::Path;
    d.commands = integers<int>(commands);
    d.data = numbers(data);
    d.evenOdd = toBool(evenOdd);
    return makeDatum(std::move(d));
}

// (vertices, indices, uvt data, culling code) as drawTriangles without colours
extern "C" value vel_gfx_data_triangle_path(value vertices, value indices, value uvt, value culling)
{
    GraphicsData d;
    d.kind = GraphicsData::Kind::TrianglePath;
    d.vertices = numbers(vertices);
    d.indices = integers<int>(indices);
    d.uvt = numbers(uvt);
    d.culling = toInt(culling);
    return makeDatum(std::move(d));
}

extern "C" value vel_gfx_data_end_fill()
{
    GraphicsData d;
    d.kind = GraphicsData::Kind::EndFill;
    return makeDatum(std::move(d));
}

// (gfx, array of datum handles): draws them in order; anything that is no datum is skipped.
extern "C" value vel_gfx_draw_data(value g, value list)
{
    auto* l = fromHandle<GraphicsList>(g, kGfxKind);
    if (!l || !kiln_is_object(list) || api.val_type(list) != valtArray)
        return kiln_null();
    int n = api.val_array_size(list);
    for (int i = 0; i < n; ++i)
        if (auto d = datumOf(api.val_array_i(list, i)))
            d->drawInto(*l);
    return kiln_null();
}

extern "C" value vel_gfx_draw_datum(value g, value datum)
{
    auto* l = fromHandle<GraphicsList>(g, kGfxKind);
    auto d = datumOf(datum);
    if (l && d)
        d->drawInto(*l);
    return kiln_null();
}
