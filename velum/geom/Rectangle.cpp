/*
 * Implements the rectangle's edge accessors, set operations and hit tests over its four fields.
 * Each edge is recomputed from x, y, width and height on every read, so an edge setter changes
 * width or height to keep the opposite edge where it was. union_, transform, intersects and
 * intersection compare edges through the local helpers least, greatest and nearerEdge. Most
 * operations return new rectangles; setEmpty, offset, inflate and extendBounds change this one in
 * place.
 */
#include "velum/geom/Rectangle.h"

#include "velum/geom/Matrix.h"

#include <cmath>

namespace velum::geom {

kiln::Ref<Point> Rectangle::velSetTopLeft(const kiln::Ref<Point>& p)
{
    x = p->x;
    y = p->y;
    return p->clone();
}

kiln::Ref<Point> Rectangle::velGetTopLeft() const { return kiln::make<Point>(x, y); }

double Rectangle::velSetTop(double v)
{
    // Keeps the bottom edge. With y = 10 and height = 20 (bottom 30), setting top to 15 gives
    // height 15.
    height = height - (v - y);
    y = v;
    return v;
}

double Rectangle::velGetTop() const { return y; }

kiln::Ref<Point> Rectangle::velSetSize(const kiln::Ref<Point>& p)
{
    width = p->x;
    height = p->y;
    return p->clone();
}

kiln::Ref<Point> Rectangle::velGetSize() const { return kiln::make<Point>(width, height); }

double Rectangle::velSetRight(double v)
{
    // Only the width changes and x stays, so a value left of x gives a negative width.
    width = v - x;
    return v;
}

double Rectangle::velGetRight() const { return x + width; }

double Rectangle::velSetLeft(double v)
{
    // With x = 10 and width = 20 (right 30), setting left to 4 gives width 26.
    width = width - (v - x);
    x = v;
    return v;
}

double Rectangle::velGetLeft() const { return x; }

kiln::Ref<Point> Rectangle::velSetBottomRight(const kiln::Ref<Point>& p)
{
    width = p->x - x;
    height = p->y - y;
    return p->clone();
}

kiln::Ref<Point> Rectangle::velGetBottomRight() const { return kiln::make<Point>(x + width, y + height); }

double Rectangle::velSetBottom(double v)
{
    height = v - y;
    return v;
}

double Rectangle::velGetBottom() const { return y + height; }

namespace {

// The lesser and the greater of two values, NaN when either is NaN, so that NaN carries
// through every computed bound.
double least(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : (b < a ? b : a); }
double greatest(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : (b > a ? b : a); }

// The nearer of two far edges: the other one only when this one lies beyond it.
double nearerEdge(double own, double other) { return own > other ? other : own; }

} // namespace

kiln::Ref<Rectangle> Rectangle::union_(const kiln::Ref<Rectangle>& r) const
{
    // Rectangles of zero size still count: (0, 0, 0, 0) with (5, 5, 2, 2) gives left 0, right 7,
    // top 0, bottom 7, so (0, 0, 7, 7).
    double left = least(r->x, x);
    double right = greatest(velGetRight(), r->velGetRight());
    double top = least(r->y, y);
    double bottom = greatest(velGetBottom(), r->velGetBottom());
    return kiln::make<Rectangle>(left, top, right - left, bottom - top);
}

kiln::Ref<Rectangle> Rectangle::transform(const kiln::Ref<Matrix>& m) const
{
    // Corners in the order top-left, top-right, bottom-left, bottom-right; the first seeds the
    // bounds and the loop widens them.
    const double px[4] = {x, x + width, x, x + width};
    const double py[4] = {y, y, y + height, y + height};
    // Only the linear part is applied to each corner; the translation is added once to the final
    // minimum.
    double minX = m->a * px[0] + m->c * py[0];
    double minY = m->b * px[0] + m->d * py[0];
    double maxX = minX;
    double maxY = minY;
    for (int i = 1; i < 4; ++i) {
        double imageX = m->a * px[i] + m->c * py[i];
        double imageY = m->b * px[i] + m->d * py[i];
        minX = least(minX, imageX);
        maxX = greatest(maxX, imageX);
        minY = least(minY, imageY);
        maxY = greatest(maxY, imageY);
    }
    // With a = −1, d = 1, (0, 0, 10, 5) maps its x values to 0 and −10, so the result is (tx − 10,
    // ty, 10, 5).
    return kiln::make<Rectangle>(m->tx + minX, m->ty + minY, maxX - minX, maxY - minY);
}

void Rectangle::setEmpty()
{
    x = 0;
    y = 0;
    width = 0;
    height = 0;
}

void Rectangle::offsetPoint(const kiln::Ref<Point>& p) { offset(p->x, p->y); }

void Rectangle::offset(double dx, double dy)
{
    x = x + dx;
    y = y + dy;
}

// A 0 by 5 rectangle covers no area yet is not empty here.
bool Rectangle::isEmpty() const { return width == 0 && height == 0; }

bool Rectangle::intersects(const kiln::Ref<Rectangle>& r) const
{
    double left = greatest(r->x, x);
    // (0, 0, 10, 10) and (10, 0, 5, 5) give left 10 and right 10, so the test below fails.
    double right = nearerEdge(velGetRight(), r->velGetRight());
    // Written as "not left of" so that a NaN edge means no intersection.
    if (!(left < right))
        return false;
    double top = greatest(r->y, y);
    double bottom = nearerEdge(velGetBottom(), r->velGetBottom());
    return top < bottom;
}

kiln::Ref<Rectangle> Rectangle::intersection(const kiln::Ref<Rectangle>& r) const
{
    double left = greatest(r->x, x);
    double right = nearerEdge(velGetRight(), r->velGetRight());
    if (left >= right)
        return kiln::make<Rectangle>();
    double top = greatest(r->y, y);
    double bottom = nearerEdge(velGetBottom(), r->velGetBottom());
    if (bottom <= top)
        return kiln::make<Rectangle>();
    // (0, 0, 10, 10) and (5, 5, 10, 10) give left 5, right 10, top 5, bottom 10, so (5, 5, 5, 5).
    return kiln::make<Rectangle>(left, top, right - left, bottom - top);
}

void Rectangle::inflatePoint(const kiln::Ref<Point>& p) { inflate(p->x, p->y); }

void Rectangle::inflate(double dx, double dy)
{
    // Grows by dx on each side: (0, 0, 10, 10) inflated by 2 and 3 becomes (−2, −3, 14, 16).
    x = x - dx;
    width = width + 2 * dx;
    y = y - dy;
    height = height + 2 * dy;
}

void Rectangle::extendBounds(const kiln::Ref<Rectangle>& r)
{
    // The left and top edges move outward only when r starts before this rectangle. The width or
    // height grows by the same amount, so the right or bottom edge stays put until it is compared
    // below.
    double d = x - r->x;
    if (d > 0) {
        x = x - d;
        width = width + d;
    }
    d = y - r->y;
    if (d > 0) {
        y = y - d;
        height = height + d;
    }
    // velSetRight keeps x, so the width becomes r's right edge minus x.
    if (r->velGetRight() > velGetRight())
        velSetRight(r->velGetRight());
    if (r->velGetBottom() > velGetBottom())
        velSetBottom(r->velGetBottom());
}

bool Rectangle::equals(const kiln::Ref<Rectangle>& r) const
{
    return x == r->x && y == r->y && width == r->width && height == r->height;
}

bool Rectangle::containsRect(const kiln::Ref<Rectangle>& r) const
{
    // (0, 0, 10, 10) does not contain itself, because its own bottom-right corner (10, 10) fails
    // the exclusive test in contains.
    return contains(r->x, r->y) && containsPoint(r->velGetBottomRight());
}

bool Rectangle::containsPoint(const kiln::Ref<Point>& p) const { return contains(p->x, p->y); }

bool Rectangle::contains(double px, double py) const
{
    // With a zero or negative width or height, no px or py meets both bounds, so nothing is
    // contained.
    return x <= px && y <= py && px < x + width && py < y + height;
}

kiln::Ref<Rectangle> Rectangle::clone() const { return kiln::make<Rectangle>(x, y, width, height); }

kiln::Dynamic Rectangle::getField(const std::string& name) const
{
    if (name == "x")
        return x;
    if (name == "y")
        return y;
    if (name == "width")
        return width;
    if (name == "height")
        return height;
    return {};
}

void Rectangle::setField(const std::string& name, const kiln::Dynamic& value)
{
    if (name == "x")
        x = value.toDouble();
    else if (name == "y")
        y = value.toDouble();
    else if (name == "width")
        width = value.toDouble();
    else if (name == "height")
        height = value.toDouble();
}

} // namespace velum::geom
