/*
 * Forwards each drawing call to a native primitive, always with the Graphics handle first, after
 * turning framework values into what that primitive takes. Optional enumerations become their
 * integer values, with null sent as 0. Bitmap data and tile sheets become their handles, and
 * drawing data are synced before their handles are sent. Line and fill gradients share one helper,
 * which also supplies a default matrix. The primitives are static and are filled by velStaticInit,
 * which DrawingClasses attaches to the registry entry for Graphics.
 */
#include "velum/display/Graphics.h"

#include "velum/display/BitmapData.h"
#include "velum/display/IGraphicsData.h"
#include "velum/display/Tilesheet.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Rectangle.h"
#include "velum/native/Loader.h"

namespace velum::display {

namespace {

// The index the native module receives for an enumeration value; null is sent as 0.
template<class E>
int indexOf(std::optional<E> value)
{
    // An engaged value whose underlying value is 0 and a missing value both send 0.
    return value ? int(*value) : 0;
}

// A null bitmap sends an empty Dynamic in place of a handle.
kiln::Dynamic handleOf(const kiln::Ref<BitmapData>& bitmap) { return bitmap ? bitmap->velHandle : kiln::Dynamic(); }

} // namespace

int Graphics::RGBA(int rgb, std::optional<int> alpha)
{
    // Without alpha the top byte is FF. For rgb 0x336699, no alpha gives 0xFF336699 and alpha 0x80
    // gives 0x80336699; the int result is negative whenever the top bit is set.
    uint32_t top = alpha ? uint32_t(*alpha) << 24 : 0xFF000000u;
    return int(top | uint32_t(rgb));
}

void Graphics::moveTo(double x, double y) { vel_gfx_move_to.call(velHandle, x, y); }

void Graphics::lineTo(double x, double y) { vel_gfx_line_to.call(velHandle, x, y); }

void Graphics::lineStyle(const kiln::Dynamic& thickness, int colour, double alpha, bool pixelHinting,
                         std::optional<LineScaleMode> scaleMode, std::optional<CapsStyle> caps,
                         std::optional<JointStyle> joints, double miterLimit)
{
    // The thickness is passed on as the Dynamic it arrived as, with no conversion here.
    vel_gfx_line_style.call(velHandle, thickness, colour, alpha, pixelHinting, indexOf(scaleMode), indexOf(caps),
                            indexOf(joints), miterLimit);
}

void Graphics::lineGradientStyle(GradientType type, const kiln::Ref<kiln::Array>& colours, const kiln::Ref<kiln::Array>& alphas,
                                 const kiln::Ref<kiln::Array>& ratios, const kiln::Ref<geom::Matrix>& matrix,
                                 std::optional<SpreadMethod> spreadMethod,
                                 std::optional<InterpolationMethod> interpolationMethod, double focalPointRatio)
{
    // Uses the same helper as beginGradientFill and differs only in the primitive it calls.
    gradient(vel_gfx_line_gradient_fill, type, colours, alphas, ratios, matrix, spreadMethod, interpolationMethod,
             focalPointRatio);
}

void Graphics::lineBitmapStyle(const kiln::Ref<BitmapData>& bitmap, const kiln::Ref<geom::Matrix>& matrix, bool repeat,
                               bool smooth)
{
    vel_gfx_line_bitmap_fill.call(velHandle, handleOf(bitmap), matrix, repeat, smooth);
}

void Graphics::endFill() { vel_gfx_end_fill.call(velHandle); }

void Graphics::drawTriangles(const kiln::Ref<kiln::Array>& vertices, const kiln::Ref<kiln::Array>& indices,
                             const kiln::Ref<kiln::Array>& uvtData, std::optional<TriangleCulling> culling,
                             const kiln::Ref<kiln::Array>& colours, int blendMode, const kiln::Ref<geom::Rectangle>& viewport)
{
    // Culling alone goes as its index minus one, so that "none" is 0 like a missing value.
    int cullingCode = culling ? int(*culling) - 1 : 0;
    vel_gfx_draw_triangles.call(velHandle, vertices, indices, uvtData, cullingCode, colours, blendMode, viewport);
}

void Graphics::drawTiles(const kiln::Ref<Tilesheet>& sheet, const kiln::Ref<kiln::Array>& data, bool smooth, int flags)
{
    // The tile sheet's bitmap becomes the fill first, with no matrix and no repeat, and the tiles
    // draw from it. A null sheet begins a fill with no bitmap.
    beginBitmapFill(sheet ? sheet->velBitmap : nullptr, nullptr, false, smooth);
    // Smoothing is passed twice: once to the fill, and once as the TILE_SMOOTH bit added to
    // whatever flags the caller gave.
    if (smooth)
        flags |= TILE_SMOOTH;
    vel_gfx_draw_tiles.call(velHandle, sheet ? sheet->velHandle : kiln::Dynamic(), data, flags);
}

void Graphics::drawPath(const kiln::Ref<kiln::Array>& commands, const kiln::Ref<kiln::Array>& data, const std::string& winding)
{
    // Only the exact EVEN_ODD string sends true; any other winding, including an empty one, sends
    // false.
    vel_gfx_draw_path.call(velHandle, commands, data, winding == GraphicsPathWinding::EVEN_ODD);
}

void Graphics::drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                             std::optional<double> ellipseHeight)
{
    // A missing ellipse height takes the width, so drawRoundRect(0, 0, 100, 50, 10) sends 10 for
    // both.
    vel_gfx_draw_round_rect.call(velHandle, x, y, width, height, ellipseWidth, ellipseHeight.value_or(ellipseWidth));
}

void Graphics::drawRect(double x, double y, double width, double height)
{
    vel_gfx_draw_rect.call(velHandle, x, y, width, height);
}

void Graphics::drawPoints(const kiln::Ref<kiln::Array>& xy, const kiln::Ref<kiln::Array>& pointRGBA, int defaultRGBA, double size)
{
    // The fifth argument is fixed at false, and callers have no way to set it.
    vel_gfx_draw_points.call(velHandle, xy, pointRGBA, defaultRGBA, false, size);
}

void Graphics::drawGraphicsDatum(const kiln::Ref<IGraphicsData>& datum)
{
    // Syncing first pushes the datum's current fields into its native object before its handle is
    // drawn.
    if (datum)
        datum->velSync();
    vel_gfx_draw_datum.call(velHandle, datum ? datum->velHandle : kiln::Dynamic());
}

void Graphics::drawGraphicsData(const std::vector<kiln::Ref<IGraphicsData>>& list)
{
    auto handles = kiln::make<kiln::Array>();
    handles->items.reserve(list.size());
    // Every datum is synced and collected in list order, and the whole list is drawn in one call.
    // A null entry keeps its position as an empty Dynamic.
    for (const auto& datum : list) {
        if (datum)
            datum->velSync();
        handles->items.push_back(datum ? datum->velHandle : kiln::Dynamic());
    }
    vel_gfx_draw_data.call(velHandle, handles);
}

void Graphics::drawEllipse(double x, double y, double width, double height)
{
    vel_gfx_draw_ellipse.call(velHandle, x, y, width, height);
}

void Graphics::drawCircle(double x, double y, double radius)
{
    // A circle is the ellipse of its bounding square: (50, 50, 10) becomes x 40, y 40, width and
    // height 20.
    vel_gfx_draw_ellipse.call(velHandle, x - radius, y - radius, radius * 2, radius * 2);
}

void Graphics::curveTo(double controlX, double controlY, double anchorX, double anchorY)
{
    vel_gfx_curve_to.call(velHandle, controlX, controlY, anchorX, anchorY);
}

void Graphics::clear() { vel_gfx_clear.call(velHandle); }

void Graphics::beginGradientFill(GradientType type, const kiln::Ref<kiln::Array>& colours, const kiln::Ref<kiln::Array>& alphas,
                                 const kiln::Ref<kiln::Array>& ratios, const kiln::Ref<geom::Matrix>& matrix,
                                 std::optional<SpreadMethod> spreadMethod,
                                 std::optional<InterpolationMethod> interpolationMethod, double focalPointRatio)
{
    gradient(vel_gfx_begin_gradient_fill, type, colours, alphas, ratios, matrix, spreadMethod, interpolationMethod,
             focalPointRatio);
}

// Colour and alpha pass straight through; no RGBA packing happens here.
void Graphics::beginFill(int colour, double alpha) { vel_gfx_begin_fill.call(velHandle, colour, alpha); }

void Graphics::beginBitmapFill(const kiln::Ref<BitmapData>& bitmap, const kiln::Ref<geom::Matrix>& matrix, bool repeat,
                               bool smooth)
{
    vel_gfx_begin_bitmap_fill.call(velHandle, handleOf(bitmap), matrix, repeat, smooth);
}

void Graphics::arcTo(double controlX, double controlY, double x, double y)
{
    vel_gfx_arc_to.call(velHandle, controlX, controlY, x, y);
}

void Graphics::gradient(const velum::Primitive& primitive, GradientType type, const kiln::Ref<kiln::Array>& colours,
                        const kiln::Ref<kiln::Array>& alphas, const kiln::Ref<kiln::Array>& ratios,
                        const kiln::Ref<geom::Matrix>& matrix, std::optional<SpreadMethod> spreadMethod,
                        std::optional<InterpolationMethod> interpolationMethod, double focalPointRatio)
{
    // A new matrix is built only when none is given; a given matrix is sent as it is. The default
    // is a 200 by 200 box with rotation 0, translated by -100, -100.
    kiln::Ref<geom::Matrix> box = matrix;
    if (!box) {
        box = kiln::make<geom::Matrix>();
        box->createGradientBox(200, 200, 0, -100, -100);
    }
    // The gradient type is sent as its underlying value directly, while spread and interpolation
    // go through indexOf, so null becomes 0.
    primitive.call(velHandle, int(type), colours, alphas, ratios, box, indexOf(spreadMethod), indexOf(interpolationMethod),
                   focalPointRatio);
}

void Graphics::velStaticInit()
{
    // Each primitive is looked up by name with its argument count, the handle included. The
    // primitives given -1 are exactly the ones called with more than five arguments.
    vel_gfx_clear = Loader::load("vel_gfx_clear", 1);
    vel_gfx_move_to = Loader::load("vel_gfx_move_to", 3);
    vel_gfx_line_to = Loader::load("vel_gfx_line_to", 3);
    vel_gfx_curve_to = Loader::load("vel_gfx_curve_to", 5);
    vel_gfx_arc_to = Loader::load("vel_gfx_arc_to", 5);
    vel_gfx_draw_rect = Loader::load("vel_gfx_draw_rect", 5);
    vel_gfx_draw_ellipse = Loader::load("vel_gfx_draw_ellipse", 5);
    vel_gfx_draw_round_rect = Loader::load("vel_gfx_draw_round_rect", -1);
    vel_gfx_begin_fill = Loader::load("vel_gfx_begin_fill", 3);
    vel_gfx_end_fill = Loader::load("vel_gfx_end_fill", 1);
    vel_gfx_begin_bitmap_fill = Loader::load("vel_gfx_begin_bitmap_fill", 5);
    vel_gfx_line_bitmap_fill = Loader::load("vel_gfx_line_bitmap_fill", 5);
    vel_gfx_begin_gradient_fill = Loader::load("vel_gfx_begin_gradient_fill", -1);
    vel_gfx_line_gradient_fill = Loader::load("vel_gfx_line_gradient_fill", -1);
    vel_gfx_line_style = Loader::load("vel_gfx_line_style", -1);
    vel_gfx_draw_path = Loader::load("vel_gfx_draw_path", 4);
    vel_gfx_draw_triangles = Loader::load("vel_gfx_draw_triangles", -1);
    vel_gfx_draw_points = Loader::load("vel_gfx_draw_points", -1);
    vel_gfx_draw_tiles = Loader::load("vel_gfx_draw_tiles", 4);
    vel_gfx_draw_data = Loader::load("vel_gfx_draw_data", 2);
    vel_gfx_draw_datum = Loader::load("vel_gfx_draw_datum", 2);
}

} // namespace velum::display
