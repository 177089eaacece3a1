/*
 * Builds and applies the nine-slice warp. make clamps the grid into the bounds and builds one Axis
 * per direction, each holding where its two breakpoints are drawn and how much its border columns
 * scale. column gives each column's scale and offset, and map, unmap and draw all share it, so a
 * hit test through unmap inverts exactly what draw paints. draw clips to each of the nine cells in
 * drawn space and replays the whole graphics list through that cell's map.
 */
#include "module/scene/Scale9.h"

#include "module/scene/GraphicsList.h"

#include <algorithm>
#include <cmath>

namespace velum::platform {

Scale9Warp::Axis Scale9Warp::Axis::make(double lo, double a, double b, double hi, double scale)
{
    Axis x;
    x.lo = lo;
    x.hi = hi;
    x.a = std::clamp(a, lo, hi);
    x.b = std::clamp(b, lo, hi);
    double left = x.a - lo, right = hi - x.b;
    // The drawn length of the whole, in the units of the object's parent.
    double target = (hi - lo) * scale;
    // Borders keep their size while they fit; then they share what there is.
    double keep = left + right <= target ? 1.0 : target / (left + right);
    // border is a content-space factor: the object's matrix later multiplies by scale, so the
    // borders end up keep times their content size. Example: lo 0, a 10, b 90, hi 100, scale 0.5
    // gives target 50, keep 1, border 2, d1 20, d2 80. At scale 0.1, keep is 0.5, border 5, d1 =
    // d2 = 50, and the middle vanishes.
    x.border = keep / scale;
    x.d1 = lo + left * x.border;
    x.d2 = hi - right * x.border;
    return x;
}

void Scale9Warp::Axis::column(int i, double& scale, double& offset) const
{
    switch (i) {
    case 0:
        scale = border;
        // The offsets pin lo and hi in place for the outer columns and send a to d1 and b to d2 in
        // the middle, so the three pieces meet without gaps.
        offset = lo - lo * border;
        return;
    case 2:
        scale = border;
        offset = hi - hi * border;
        return;
    default:
        scale = (d2 - d1) / (b - a);
        offset = d1 - a * scale;
        return;
    }
}

double Scale9Warp::Axis::map(double v) const
{
    double s, o;
    column(v <= a ? 0 : v >= b ? 2 : 1, s, o);
    return v * s + o;
}

double Scale9Warp::Axis::unmap(double v) const
{
    double s, o;
    // Choosing by d1 and d2 means an empty middle (d1 == d2) is never picked, so the division
    // never meets its zero scale.
    column(v <= d1 ? 0 : v >= d2 ? 2 : 1, s, o);
    return (v - o) / s;
}

std::optional<Scale9Warp> Scale9Warp::make(const Rect& bounds, const Rect& grid, double scaleX, double scaleY)
{
    if (!(scaleX > 0 && scaleY > 0 && std::isfinite(scaleX) && std::isfinite(scaleY)))
        return std::nullopt;
    if (!(bounds.width > 0 && bounds.height > 0) || !std::isfinite(bounds.width) || !std::isfinite(bounds.height))
        return std::nullopt;
    double l = std::clamp(grid.x, bounds.x, bounds.right()), r = std::clamp(grid.right(), bounds.x, bounds.right());
    double t = std::clamp(grid.y, bounds.y, bounds.bottom()), b = std::clamp(grid.bottom(), bounds.y, bounds.bottom());
    // This also rejects a grid lying wholly outside the bounds, which clamps to a zero-width
    // strip.
    if (!(r > l && b > t))
        return std::nullopt;
    Scale9Warp w;
    w.m_x = Axis::make(bounds.x, l, r, bounds.right(), scaleX);
    w.m_y = Axis::make(bounds.y, t, b, bounds.bottom(), scaleY);
    return w;
}

std::optional<Scale9Warp> Scale9Warp::forMatrix(const Rect& bounds, const Rect& grid, const Matrix& m)
{
    return make(bounds, grid, std::hypot(m.a, m.b), std::hypot(m.c, m.d));
}

void Scale9Warp::draw(cairo_t* cr, const GraphicsList& graphics, const PaintContext& ctx) const
{
    // The outer cells reach to everything visible, so antialiased edges and anything drawn
    // beyond the bounds are never cut off.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // The inner edges are the drawn breakpoints, because the clip is set before the slice
    // transform and so works in drawn space.
    const double xs[4] = {std::min(x1, m_x.lo) - 1, m_x.d1, m_x.d2, std::max(x2, m_x.hi) + 1};
    const double ys[4] = {std::min(y1, m_y.lo) - 1, m_y.d1, m_y.d2, std::max(y2, m_y.hi) + 1};
    const cairo_antialias_t antialias = cairo_get_antialias(cr);
    for (int row = 0; row < 3; ++row) {
        if (!m_y.columnShows(row))
            continue;
        for (int col = 0; col < 3; ++col) {
            if (!m_x.columnShows(col))
                continue;
            double sx, ox, sy, oy;
            m_x.column(col, sx, ox);
            m_y.column(row, sy, oy);
            cairo_save(cr);
            cairo_new_path(cr);
            cairo_rectangle(cr, xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_clip(cr);
            // Antialiasing is restored before drawing, so only the cell clip is aliased and the
            // content keeps the target's setting.
            cairo_set_antialias(cr, antialias);
            cairo_matrix_t slice;
            cairo_matrix_init(&slice, sx, 0, 0, sy, ox, oy);
            cairo_transform(cr, &slice);
            graphics.draw(cr, ctx);
            cairo_restore(cr);
        }
    }
}

} // namespace velum::platform
