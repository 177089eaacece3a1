// The vector drawing interface of a display object. The drawing is done and kept by the native
// module: every operation sends exactly one primitive with the graphics handle first, after
// filling in defaults and turning enumerations into the indices the module expects.
#pragma once

#include "velum/display/CapsStyle.h"
#include "velum/display/GradientType.h"
#include "velum/display/GraphicsPathWinding.h"
#include "velum/display/InterpolationMethod.h"
#include "velum/display/JointStyle.h"
#include "velum/display/LineScaleMode.h"
#include "velum/display/SpreadMethod.h"
#include "velum/display/TriangleCulling.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <optional>
#include <string>
#include <vector>

namespace velum::geom {
class Matrix;
class Rectangle;
} // namespace velum::geom

namespace velum::display {

class BitmapData;
class IGraphicsData;
class Tilesheet;

class Graphics : public kiln::Object {
public:
    // Tile flags, combined with bitwise or; what each adds to a tile record is the native
    // module's business.
    static constexpr int TILE_SCALE = 1;
    static constexpr int TILE_ROTATION = 2;
    static constexpr int TILE_RGB = 4;
    static constexpr int TILE_ALPHA = 8;
    static constexpr int TILE_TRANS_2x2 = 16;
    static constexpr int TILE_SMOOTH = 4096;
    static constexpr int TILE_BLEND_NORMAL = 0;
    static constexpr int TILE_BLEND_ADD = 0x10000;

    // `handle` is the native graphics list of the owning display object.
    explicit Graphics(kiln::Dynamic handle)
        : velHandle(std::move(handle))
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.display.Graphics"; }

    // A packed 0xAARRGGBB colour: alpha over rgb, or opaque when no alpha is given. The rgb
    // value is not masked.
    [[nodiscard]] static int RGBA(int rgb, std::optional<int> alpha = std::nullopt);

    virtual void moveTo(double x, double y);
    virtual void lineTo(double x, double y);
    // The thickness goes to the native module as given (null ends lines); null enumerations are
    // sent as index 0.
    virtual void lineStyle(const kiln::Dynamic& thickness = {}, int colour = 0, double alpha = 1.0, bool pixelHinting = false,
                           std::optional<LineScaleMode> scaleMode = std::nullopt, std::optional<CapsStyle> caps = std::nullopt,
                           std::optional<JointStyle> joints = std::nullopt, double miterLimit = 3.0);
    virtual void lineGradientStyle(GradientType type, const kiln::Ref<kiln::Array>& colours, const kiln::Ref<kiln::Array>& alphas,
                                   const kiln::Ref<kiln::Array>& ratios, const kiln::Ref<geom::Matrix>& matrix = nullptr,
                                   std::optional<SpreadMethod> spreadMethod = std::nullopt,
                                   std::optional<InterpolationMethod> interpolationMethod = std::nullopt,
                                   double focalPointRatio = 0.0);
    virtual void lineBitmapStyle(const kiln::Ref<BitmapData>& bitmap, const kiln::Ref<geom::Matrix>& matrix = nullptr,
                                 bool repeat = true, bool smooth = false);
    virtual void endFill();
    virtual void drawTriangles(const kiln::Ref<kiln::Array>& vertices, const kiln::Ref<kiln::Array>& indices = nullptr,
                               const kiln::Ref<kiln::Array>& uvtData = nullptr,
                               std::optional<TriangleCulling> culling = std::nullopt,
                               const kiln::Ref<kiln::Array>& colours = nullptr, int blendMode = 0,
                               const kiln::Ref<geom::Rectangle>& viewport = nullptr);
    // Begins a non-repeating bitmap fill with the sheet's bitmap, which stays current after the
    // call, then draws the tile records of `data`.
    virtual void drawTiles(const kiln::Ref<Tilesheet>& sheet, const kiln::Ref<kiln::Array>& data, bool smooth = false,
                           int flags = 0);
    virtual void drawPath(const kiln::Ref<kiln::Array>& commands, const kiln::Ref<kiln::Array>& data,
                          const std::string& winding = GraphicsPathWinding::EVEN_ODD);
    // Without an ellipse height the corners are circular (the width is used for both).
    virtual void drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                               std::optional<double> ellipseHeight = std::nullopt);
    virtual void drawRect(double x, double y, double width, double height);
    virtual void drawPoints(const kiln::Ref<kiln::Array>& xy, const kiln::Ref<kiln::Array>& pointRGBA = nullptr,
                            int defaultRGBA = int(0xFFFFFFFFu), double size = -1.0);
    virtual void drawGraphicsDatum(const kiln::Ref<IGraphicsData>& datum);
    virtual void drawGraphicsData(const std::vector<kiln::Ref<IGraphicsData>>& list);
    // (x, y, width, height) is the bounding box of the ellipse.
    virtual void drawEllipse(double x, double y, double width, double height);
    virtual void drawCircle(double x, double y, double radius);
    virtual void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    virtual void clear();
    // Without a matrix the gradient fills a 200 x 200 box centred on the origin.
    virtual void beginGradientFill(GradientType type, const kiln::Ref<kiln::Array>& colours, const kiln::Ref<kiln::Array>& alphas,
                                   const kiln::Ref<kiln::Array>& ratios, const kiln::Ref<geom::Matrix>& matrix = nullptr,
                                   std::optional<SpreadMethod> spreadMethod = std::nullopt,
                                   std::optional<InterpolationMethod> interpolationMethod = std::nullopt,
                                   double focalPointRatio = 0.0);
    virtual void beginFill(int colour, double alpha = 1.0);
    virtual void beginBitmapFill(const kiln::Ref<BitmapData>& bitmap, const kiln::Ref<geom::Matrix>& matrix = nullptr,
                                 bool repeat = true, bool smooth = false);
    virtual void arcTo(double controlX, double controlY, double x, double y);

    kiln::Dynamic velHandle;

    static void velStaticInit();

private:
    // Both gradient operations: the same conversions, another primitive.
    void gradient(const velum::Primitive& primitive, GradientType type, const kiln::Ref<kiln::Array>& colours,
                  const kiln::Ref<kiln::Array>& alphas, const kiln::Ref<kiln::Array>& ratios,
                  const kiln::Ref<geom::Matrix>& matrix, std::optional<SpreadMethod> spreadMethod,
                  std::optional<InterpolationMethod> interpolationMethod, double focalPointRatio);

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_gfx_clear;
    static inline velum::Primitive vel_gfx_move_to;
    static inline velum::Primitive vel_gfx_line_to;
    static inline velum::Primitive vel_gfx_curve_to;
    static inline velum::Primitive vel_gfx_arc_to;
    static inline velum::Primitive vel_gfx_draw_rect;
    static inline velum::Primitive vel_gfx_draw_ellipse;
    static inline velum::Primitive vel_gfx_draw_round_rect;
    static inline velum::Primitive vel_gfx_begin_fill;
    static inline velum::Primitive vel_gfx_end_fill;
    static inline velum::Primitive vel_gfx_begin_bitmap_fill;
    static inline velum::Primitive vel_gfx_line_bitmap_fill;
    static inline velum::Primitive vel_gfx_begin_gradient_fill;
    static inline velum::Primitive vel_gfx_line_gradient_fill;
    static inline velum::Primitive vel_gfx_line_style;
    static inline velum::Primitive vel_gfx_draw_path;
    static inline velum::Primitive vel_gfx_draw_triangles;
    static inline velum::Primitive vel_gfx_draw_points;
    static inline velum::Primitive vel_gfx_draw_tiles;
    static inline velum::Primitive vel_gfx_draw_data;
    static inline velum::Primitive vel_gfx_draw_datum;
};

} // namespace velum::display
