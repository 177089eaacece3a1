// Plain geometry values of the native module: matrices, rectangles and colour transforms in the
// same conventions as the framework's geometry classes (a matrix maps (x, y) to
// (a*x + c*y + tx, b*x + d*y + ty)). They carry no framework values, so every part of the module
// can use them.
#pragma once

#include <algorithm>
#include <cmath>

namespace velum::platform {

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] bool isEmpty() const { return !(width > 0 && height > 0); }
    [[nodiscard]] double right() const { return x + width; }
    [[nodiscard]] double bottom() const { return y + height; }

    // The smallest rectangle holding both; an empty rectangle adds nothing.
    [[nodiscard]] Rect united(const Rect& o) const
    {
        if (o.isEmpty())
            return *this;
        if (isEmpty())
            return o;
        double l = std::min(x, o.x), t = std::min(y, o.y);
        double r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
        return {l, t, r - l, b - t};
    }

    [[nodiscard]] Rect intersected(const Rect& o) const
    {
        double l = std::max(x, o.x), t = std::max(y, o.y);
        double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        if (r <= l || b <= t)
            return {};
        return {l, t, r - l, b - t};
    }
};

// Integer pixel rectangle, used for clipping pixel operations to a surface.
struct IRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    [[nodiscard]] bool isEmpty() const { return width <= 0 || height <= 0; }

    [[nodiscard]] IRect intersected(const IRect& o) const
    {
        long l = std::max(x, o.x), t = std::max(y, o.y);
        long r = std::min(long(x) + width, long(o.x) + o.width);
        long b = std::min(long(y) + height, long(o.y) + o.height);
        if (r <= l || b <= t)
            return {};
        return {int(l), int(t), int(r - l), int(b - t)};
    }

    [[nodiscard]] IRect united(const IRect& o) const
    {
        if (o.isEmpty())
            return *this;
        if (isEmpty())
            return o;
        int l = std::min(x, o.x), t = std::min(y, o.y);
        int r = std::max(x + width, o.x + o.width), b = std::max(y + height, o.y + o.height);
        return {l, t, r - l, b - t};
    }
};

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    [[nodiscard]] Point apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }

    // this followed by `then`: first map with this matrix, then with `then`.
    [[nodiscard]] Matrix concatenated(const Matrix& then) const
    {
        return {a * then.a + b * then.c,
                a * then.b + b * then.d,
                c * then.a + d * then.c,
                c * then.b + d * then.d,
                tx * then.a + ty * then.c + then.tx,
                tx * then.b + ty * then.d + then.ty};
    }

    // The inverse; a singular matrix gives the zero matrix with a translation that undoes tx/ty.
    [[nodiscard]] Matrix inverted() const
    {
        double det = a * d - b * c;
        if (det == 0)
            return {0, 0, 0, 0, -tx, -ty};
        Matrix m{d / det, -b / det, -c / det, a / det, 0, 0};
        m.tx = -(m.a * tx + m.c * ty);
        m.ty = -(m.b * tx + m.d * ty);
        return m;
    }

    // Axis-aligned bounds of a rectangle after mapping it.
    [[nodiscard]] Rect mapRect(const Rect& r) const
    {
        Point p[4] = {apply(r.x, r.y), apply(r.right(), r.y), apply(r.x, r.bottom()), apply(r.right(), r.bottom())};
        double l = p[0].x, t = p[0].y, rr = p[0].x, bb = p[0].y;
        for (auto& q : p) {
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            rr = std::max(rr, q.x);
            bb = std::max(bb, q.y);
        }
        return {l, t, rr - l, bb - t};
    }

    [[nodiscard]] bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

struct ColorTransform {
    double redMultiplier = 1, greenMultiplier = 1, blueMultiplier = 1, alphaMultiplier = 1;
    double redOffset = 0, greenOffset = 0, blueOffset = 0, alphaOffset = 0;

    [[nodiscard]] bool isIdentity() const
    {
        return redMultiplier == 1 && greenMultiplier == 1 && blueMultiplier == 1 && alphaMultiplier == 1 && redOffset == 0
            && greenOffset == 0 && blueOffset == 0 && alphaOffset == 0;
    }

    // This transform followed by `outer` (a parent's transform wraps its child's).
    [[nodiscard]] ColorTransform concatenated(const ColorTransform& outer) const
    {
        ColorTransform r;
        r.redMultiplier = redMultiplier * outer.redMultiplier;
        r.greenMultiplier = greenMultiplier * outer.greenMultiplier;
        r.blueMultiplier = blueMultiplier * outer.blueMultiplier;
        r.alphaMultiplier = alphaMultiplier * outer.alphaMultiplier;
        r.redOffset = redOffset * outer.redMultiplier + outer.redOffset;
        r.greenOffset = greenOffset * outer.greenMultiplier + outer.greenOffset;
        r.blueOffset = blueOffset * outer.blueMultiplier + outer.blueOffset;
        r.alphaOffset = alphaOffset * outer.alphaMultiplier + outer.alphaOffset;
        return r;
    }

    // Applies the transform to one 8-bit channel value.
    [[nodiscard]] static int channel(int v, double mul, double off)
    {
        double r = v * mul + off;
        if (std::isnan(r))
            return 0;
        return int(std::clamp(r, 0.0, 255.0));
    }
};

} // namespace velum::platform
