// Nine-slice scaling of a display object's vector content. The grid cuts the content's bounds
// into three columns and three rows; when the object is scaled, the corners keep their size, the
// edges stretch along their length only and the centre stretches both ways. The outer bounds
// land where plain scaling puts them, so width, height and bounds are the same with or without
// a grid. When the object is scaled smaller than its two borders, the borders shrink in
// proportion and the centre disappears.
//
// The warp lives in the object's content space: drawing first maps content through it, then
// through the object's own matrix as usual, which scales the warped content back up.
#pragma once

#include "module/surface/Geom.h"

#include <cairo.h>

#include <optional>

namespace velum::platform {

class GraphicsList;
struct PaintContext;

class Scale9Warp {
public:
    // The warp of content with bounds `bounds` (strokes included), grid `grid` (content space),
    // shown under a matrix that scales the content's axes by `scaleX` and `scaleY` (lengths of
    // its columns, so a flip or a turn does not count). Nothing when the grid, clamped to the
    // bounds, is empty, or when the scale is zero or not finite: the content then draws plainly.
    [[nodiscard]] static std::optional<Scale9Warp> make(const Rect& bounds, const Rect& grid, double scaleX, double scaleY);
    // The warp for a node's matrix.
    [[nodiscard]] static std::optional<Scale9Warp> forMatrix(const Rect& bounds, const Rect& grid, const Matrix& m);

    // Where a content point is drawn.
    [[nodiscard]] Point map(Point p) const { return {m_x.map(p.x), m_y.map(p.y)}; }
    // The content point drawn at `p`: what hit tests look up.
    [[nodiscard]] Point unmap(Point p) const { return {m_x.unmap(p.x), m_y.unmap(p.y)}; }

    // Draws `graphics` warped into `cr` (whose user space is the content space). Each of the
    // nine slices is drawn through its own affine map and clipped to its cell without
    // antialiasing: neighbouring cells share their edges exactly, so every device pixel along
    // a seam belongs to exactly one slice and nothing shows through between them.
    void draw(cairo_t* cr, const GraphicsList& graphics, const PaintContext& ctx) const;

private:
    // One axis: breakpoints lo <= a < b <= hi of the content, and d1 <= d2 where a and b are
    // drawn (lo and hi stay put). Column 0 (up to a) and column 2 (from b) are scaled by
    // `border`, the middle column by (d2 - d1) / (b - a).
    struct Axis {
        double lo = 0, a = 0, b = 0, hi = 0;
        double d1 = 0, d2 = 0;
        double border = 1;

        [[nodiscard]] static Axis make(double lo, double a, double b, double hi, double scale);
        // Scale and offset of column i: drawn = content * scale + offset.
        void column(int i, double& scale, double& offset) const;
        [[nodiscard]] bool columnShows(int i) const { return i != 1 || d2 > d1; }
        [[nodiscard]] double map(double v) const;
        [[nodiscard]] double unmap(double v) const;
    };

    Axis m_x, m_y;
};

} // namespace velum::platform
