// The vector content of a display object: the drawing commands the framework sends, kept in
// order, turned into fills and strokes on demand, and drawn with cairo.
#pragma once

#include "module/surface/Geom.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace velum::platform {

class Surface;

// Rectangles cut from one surface, drawn by drawTiles. Tile i is rects[i] with its registration
// point at centres[i] (relative to the rectangle's top-left corner).
struct TileSheet {
    std::shared_ptr<Surface> surface;
    std::vector<Rect> rects;
    std::vector<Point> centres;

    // Adds a tile and returns its index.
    int addTileRect(const Rect& r, std::optional<Point> centre)
    {
        rects.push_back(r);
        centres.push_back(centre.value_or(Point{}));
        return int(rects.size()) - 1;
    }
};

// Tile record flags (what each record of drawTiles data carries after x, y and the tile index).
enum TileFlags : int {
    TILE_SCALE = 1,
    TILE_ROTATION = 2,
    TILE_RGB = 4,
    TILE_ALPHA = 8,
    TILE_TRANS_2x2 = 16,
    TILE_SMOOTH = 4096,
    TILE_BLEND_ADD = 0x10000,
};

// drawPath command codes.
enum PathCommand : int {
    PATH_NO_OP = 0,
    PATH_MOVE_TO = 1,
    PATH_LINE_TO = 2,
    PATH_CURVE_TO = 3,      // quadratic: control x, y, anchor x, y
    PATH_WIDE_MOVE_TO = 4,  // two ignored numbers, then x, y
    PATH_WIDE_LINE_TO = 5,  // two ignored numbers, then x, y
    PATH_CUBIC_CURVE_TO = 6 // control 1, control 2, anchor
};

struct GradientStyle {
    int type = 1; // 0 radial, 1 linear
    std::vector<uint32_t> colours;
    std::vector<double> alphas;
    std::vector<double> ratios; // 0..255
    Matrix matrix;              // maps the gradient square (-819.2..819.2) into the shape's space
    int spread = 0;             // 0 pad, 1 repeat, 2 reflect
    int interpolation = 0;      // 0 RGB, 1 linear RGB (colours mixed in linear light)
    double focalPointRatio = 0; // radial only: -1..1 along the x axis of the gradient square
};

// What a fill or a line is painted with.
struct Paint {
    enum class Kind { Solid, Bitmap, Gradient };
    Kind kind = Kind::Solid;
    uint32_t rgb = 0;
    double alpha = 1;
    std::shared_ptr<Surface> surface;
    std::optional<Matrix> matrix; // bitmap space to shape space
    bool repeat = true;
    bool smooth = false;
    GradientStyle gradient;
};

struct LineStyle {
    double thickness = 0; // 0 is a hairline of one device pixel
    Paint paint;
    bool pixelHinting = false; // points snapped to pixel centres (odd widths) or corners (even)
    int scaleMode = 0;         // 0 normal, 1 none, 2 vertical, 3 horizontal, 4 (OpenGL) as normal
    int caps = 0;              // 0 round, 1 none, 2 square
    int joints = 0;            // 0 round, 1 miter, 2 bevel
    double miterLimit = 3;
};

// Told by the graphics list about every bitmap it paints, so a renderer can map later pixel
// changes of that bitmap to the screen, and asked for colour-transformed copies of bitmaps.
class PaintObserver {
public:
    virtual ~PaintObserver() = default;
    // `surfaceToDevice` maps surface pixels to device pixels; `deviceArea` bounds what the paint
    // covered; `smooth` says pixels were filtered (one changed pixel reaches its neighbours). With
    // `anyChangeCoversArea` (tiles, textured triangles) a change anywhere in the surface may
    // change all of `deviceArea`.
    virtual void surfacePainted(const std::shared_ptr<Surface>& surface, const Matrix& surfaceToDevice,
                                const Rect& deviceArea, bool smooth, bool anyChangeCoversArea)
        = 0;
    // A cairo surface holding `surface`'s pixels under `ct`, owned by the observer; null to let
    // the graphics list make a temporary one.
    virtual cairo_surface_t* colorTransformed(const std::shared_ptr<Surface>& surface, const ColorTransform& ct) = 0;
};

// How one draw call paints.
struct PaintContext {
    double alpha = 1;                // multiplies every fill and line
    ColorTransform colorTransform;   // applied to every colour and alpha (A x multiplier + offset)
    int pixelSnapping = 0;           // the node's snapping: bitmaps land on whole device pixels
    bool shapeOnly = false;          // drawing a mask: every fill and line fully opaque
    PaintObserver* observer = nullptr;
};

// Whether a colour transform changes bitmap pixels.
[[nodiscard]] bool colorTransformChangesPixels(const ColorTransform& ct);
// A new ARGB32 image surface with the pixels of `source` (ARGB32 or RGB24) under `ct`. The
// caller owns it.
[[nodiscard]] cairo_surface_t* colorTransformedCopy(cairo_surface_t* source, const ColorTransform& ct);
// Puts the pixels of an ARGB32 image surface under `ct` in place.
void transformPixelsInPlace(cairo_surface_t* surface, const ColorTransform& ct);

class GraphicsList {
public:
    GraphicsList() = default;
    GraphicsList(const GraphicsList&) = delete;
    GraphicsList& operator=(const GraphicsList&) = delete;

    void clear();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    // A circular-looking arc from the pen to (x, y), tangent to the lines pen-control and
    // control-anchor (a quadratic curve when the two legs differ much in length).
    void arcTo(double controlX, double controlY, double x, double y);
    void drawRect(double x, double y, double w, double h);
    void drawEllipse(double x, double y, double w, double h);
    // Corners are quarter ellipses of width `ellipseWidth` and height `ellipseHeight`.
    void drawRoundRect(double x, double y, double w, double h, double ellipseWidth, double ellipseHeight);
    void beginFill(uint32_t rgb, double alpha);
    void beginBitmapFill(std::shared_ptr<Surface> surface, std::optional<Matrix> matrix, bool repeat, bool smooth);
    void beginGradientFill(GradientStyle gradient);
    void endFill();
    // No thickness (or a NaN one) ends lines.
    void lineStyle(std::optional<double> thickness, uint32_t rgb, double alpha, bool pixelHinting, int scaleMode,
                   int caps, int joints, double miterLimit);
    // Keep the current thickness and options, paint lines with a gradient or a bitmap.
    void lineGradientStyle(GradientStyle gradient);
    void lineBitmapStyle(std::shared_ptr<Surface> surface, std::optional<Matrix> matrix, bool repeat, bool smooth);
    void drawPath(const std::vector<int>& commands, const std::vector<double>& data, bool evenOdd);
    // Triangles filled with the current fill; with `uvt` (u, v or u, v, t per vertex, in 0..1 of
    // the bitmap) a bitmap fill is mapped onto each triangle, in perspective where the t of its
    // corners differ. `culling` -1 drops triangles that
    // run clockwise on screen, 1 those that run anticlockwise, 0 none. Per-vertex colours, the
    // blend mode and the viewport are kept but not drawn.
    void drawTriangles(std::vector<double> vertices, std::vector<int> indices, std::vector<double> uvt, int culling,
                       std::vector<uint32_t> colours, int blendMode, std::optional<Rect> viewport);
    // Squares of `size` (1 when not positive) centred on each x, y pair, coloured 0xAARRGGBB from
    // `rgba` (by point) or `defaultRgba`.
    void drawPoints(std::vector<double> xy, std::vector<uint32_t> rgba, uint32_t defaultRgba, double size);
    // Records of x, y, tile index, then by `flags`: a 2x2 matrix (a, b, c, d) or a scale and a
    // rotation in radians, then red, green and blue multipliers (0..1, applied to the tile's
    // colours before any colour transform) and alpha.
    void drawTiles(std::shared_ptr<TileSheet> sheet, std::vector<double> data, int flags);

    [[nodiscard]] bool isEmpty() const;
    // The scene generation of the last change to the commands (see sceneGeneration in Node.h).
    [[nodiscard]] uint64_t stamp() const { return m_stamp; }
    // How many separate things a draw paints (fills, lines, batches).
    [[nodiscard]] int itemCount() const;
    [[nodiscard]] Rect bounds(bool includeStrokes) const;
    // Whether a point of the owner's content space is on something drawn: fill interiors (cairo's
    // fill test), lines (stroke test), triangles, tiles and points by their areas. Lines whose
    // width is in device pixels (hairlines, scale modes other than NORMAL, pixel hinting) are
    // measured through `contentToStage`, the mapping of the content space to the stage.
    [[nodiscard]] bool hitTest(double x, double y, const Matrix& contentToStage = Matrix{}) const;
    // Whether some line's hit test depends on `contentToStage`.
    [[nodiscard]] bool hasDeviceSizedLines() const;
    // Draws into `cr` in its current user space.
    void draw(cairo_t* cr, const PaintContext& ctx) const;

    // What a list holds when all it draws is a bitmap fill of an axis-aligned rectangle with
    // whole-number corners inside the bitmap, placed without a matrix (a Bitmap's content):
    // the paint and the rectangle, in bitmap pixels, which is also the list's own space.
    struct BitmapRect {
        const Paint* paint;
        IRect rect;
    };
    // That, or nothing when the list draws anything else.
    [[nodiscard]] std::optional<BitmapRect> bitmapRect() const;

    struct PathOp {
        enum Kind { Move, Line, Cubic, Close } kind;
        double p[6];
    };
    using Path = std::vector<PathOp>;

private:
    struct Triangles {
        std::vector<double> vertices;
        std::vector<int> indices;
        std::vector<double> uvt;
        int culling = 0;
        std::vector<uint32_t> colours;
        int blendMode = 0;
        std::optional<Rect> viewport;
    };
    struct Points {
        std::vector<double> xy;
        std::vector<uint32_t> rgba;
        uint32_t defaultRgba = 0xFFFFFFFF;
        double size = 1;
    };
    struct Tiles {
        std::shared_ptr<TileSheet> sheet;
        std::vector<double> data;
        int flags = 0;
    };

    struct CmdMove { double x, y; };
    struct CmdLine { double x, y; };
    struct CmdQuad { double cx, cy, x, y; };
    struct CmdCubic { double c1x, c1y, c2x, c2y, x, y; };
    struct CmdArc { double cx, cy, x, y; };
    struct CmdRect { double x, y, w, h; };
    struct CmdEllipse { double x, y, w, h; };
    struct CmdRoundRect { double x, y, w, h, ew, eh; };
    struct CmdFill { Paint paint; };
    struct CmdEndFill {};
    struct CmdLineStyle { std::optional<LineStyle> style; };
    struct CmdLinePaint { Paint paint; };
    struct CmdWinding { bool evenOdd; };
    using Command = std::variant<CmdMove, CmdLine, CmdQuad, CmdCubic, CmdArc, CmdRect, CmdEllipse, CmdRoundRect,
                                 CmdFill, CmdEndFill, CmdLineStyle, CmdLinePaint, CmdWinding, Triangles, Points, Tiles>;

    // What the commands come to: fills, lines and batches in painting order.
    struct Item {
        enum class Kind { Fill, Stroke, Triangles, Points, Tiles } kind;
        Path path;
        Paint paint;      // fills, filled triangles
        LineStyle line;   // lines, outlined triangles
        bool evenOdd = true;
        bool filled = false;
        bool lined = false;
        size_t command = 0; // the Triangles, Points or Tiles command
        Rect bounds;        // without strokes
    };

    void add(Command c);
    void compile() const;
    [[nodiscard]] std::optional<BitmapRect> findBitmapRect() const;
    void drawItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const;
    void drawTrianglesItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const;
    void drawTilesItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const;
    void drawPointsItem(cairo_t* cr, const Item& item, const PaintContext& ctx) const;
    [[nodiscard]] bool itemHit(const Item& item, double x, double y, const Matrix& contentToStage) const;

    std::vector<Command> m_commands;
    uint64_t m_stamp = 0;
    mutable bool m_compiled = true;
    mutable std::vector<Item> m_items;
    // What bitmapRect() answers, but for the bitmap's present size; made by compile().
    mutable std::optional<BitmapRect> m_bitmapRect;
};

} // namespace velum::platform
