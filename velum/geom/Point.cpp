/*
 * Implements the point arithmetic. add, subtract and clone build new points, offset and normalize
 * change this one, and the static helpers measure two points or build one from polar form.
 * getField and setField let the native module read and write x and y by name.
 */
#include "velum/geom/Point.h"

#include <cmath>

namespace velum::geom {

double Point::velGetLength() const { return std::sqrt(x * x + y * y); }

kiln::Ref<Point> Point::subtract(const kiln::Ref<Point>& p) const { return kiln::make<Point>(x - p->x, y - p->y); }

void Point::offset(double dx, double dy)
{
    x = x + dx;
    y = y + dy;
}

void Point::normalize(double thickness)
{
    if (x == 0 && y == 0)
        return;
    // The length is read once before either coordinate changes: (3, 4) with thickness 10 gives
    // factor 10 / 5 = 2, so (6, 8).
    double factor = thickness / velGetLength();
    x = x * factor;
    y = y * factor;
}

bool Point::equals(const kiln::Ref<Point>& p) const { return x == p->x && y == p->y; }

kiln::Ref<Point> Point::clone() const { return kiln::make<Point>(x, y); }

kiln::Ref<Point> Point::add(const kiln::Ref<Point>& p) const { return kiln::make<Point>(x + p->x, y + p->y); }

double Point::distance(const kiln::Ref<Point>& p1, const kiln::Ref<Point>& p2)
{
    double dx = p1->x - p2->x;
    double dy = p1->y - p2->y;
    return std::sqrt(dx * dx + dy * dy);
}

kiln::Ref<Point> Point::interpolate(const kiln::Ref<Point>& p1, const kiln::Ref<Point>& p2, double f)
{
    // Blends from p2 toward p1: p1 = (0, 0), p2 = (10, 0) and f = 0.25 give (7.5, 0).
    return kiln::make<Point>(p2->x + (p1->x - p2->x) * f, p2->y + (p1->y - p2->y) * f);
}

kiln::Ref<Point> Point::polar(double len, double angle)
{
    return kiln::make<Point>(len * std::cos(angle), len * std::sin(angle));
}

kiln::Dynamic Point::getField(const std::string& name) const
{
    if (name == "x")
        return x;
    if (name == "y")
        return y;
    // Any other name reads as an empty value, and setField ignores unknown names.
    return {};
}

void Point::setField(const std::string& name, const kiln::Dynamic& value)
{
    if (name == "x")
        x = value.toDouble();
    else if (name == "y")
        y = value.toDouble();
}

} // namespace velum::geom
