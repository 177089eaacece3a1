/*
 * Maps the rectangle into device space, widens it outward to whole device pixels and strokes a
 * band centred half the width outside those pixels, in identity space with antialiasing off, so
 * the outline lands on whole pixels at any scale.
 */
#include "module/scene/FocusRect.h"

#include <cmath>

namespace velum::platform {

void drawFocusRect(cairo_t* cr, const Rect& rect)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    Rect d = Matrix {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}.mapRect(rect);
    // A NaN or infinite device rectangle, from the input or the matrix, draws nothing rather than
    // stroking at undefined coordinates.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.width) || !std::isfinite(d.height))
        return;
    double l = std::floor(d.x), t = std::floor(d.y), r = std::ceil(d.right()), b = std::ceil(d.bottom());
    const double half = FOCUS_RECT_WIDTH / 2.0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    // The stroke is centred on the path, so a path half the width outside puts the whole band
    // outside: with width 2, an edge at l - 1 fills columns l - 2 and l - 1.
    cairo_rectangle(cr, l - half, t - half, r - l + 2 * half, b - t + 2 * half);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, FOCUS_RECT_WIDTH);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, ((FOCUS_RECT_RGB >> 16) & 0xFF) / 255.0, ((FOCUS_RECT_RGB >> 8) & 0xFF) / 255.0,
                         (FOCUS_RECT_RGB & 0xFF) / 255.0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

} // namespace velum::platform
