// Exact text of geometry values for table tests: every double at full precision, any NaN as
// "nan", so that a whole value compares in one assertion and a failure shows all its fields.
#pragma once

#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace velum::test {

inline std::string exactText(std::initializer_list<double> values)
{
    std::string s = "(";
    for (double v : values) {
        if (s.size() > 1)
            s += ", ";
        char buf[40];
        if (std::isnan(v))
            std::snprintf(buf, sizeof buf, "nan");
        else
            std::snprintf(buf, sizeof buf, "%.17g", v == 0 ? 0.0 : v);
        s += buf;
    }
    return s + ")";
}

inline std::string text(const velum::geom::Point& p) { return exactText({p.x, p.y}); }
inline std::string text(const velum::geom::Rectangle& r) { return exactText({r.x, r.y, r.width, r.height}); }
inline std::string text(const velum::geom::Matrix& m) { return exactText({m.a, m.b, m.c, m.d, m.tx, m.ty}); }
inline std::string text(const velum::geom::ColorTransform& c)
{
    return exactText({c.redMultiplier, c.greenMultiplier, c.blueMultiplier, c.alphaMultiplier, c.redOffset,
                      c.greenOffset, c.blueOffset, c.alphaOffset});
}

} // namespace velum::test
