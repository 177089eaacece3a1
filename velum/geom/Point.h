// A mutable 2D point (or vector) of doubles; the native module reads and fills its "x" and "y".
#pragma once

#include "kiln/Dynamic.h"

namespace velum::geom {

class Point : public kiln::Object {
public:
    explicit Point(double x = 0, double y = 0)
        : x(x)
        , y(y)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.geom.Point"; }

    [[nodiscard]] virtual kiln::Ref<Point> subtract(const kiln::Ref<Point>& p) const;
    virtual void offset(double dx, double dy);
    // Scales to the given length; a point at exactly (0, 0) stays where it is.
    virtual void normalize(double thickness);
    [[nodiscard]] virtual bool equals(const kiln::Ref<Point>& p) const;
    [[nodiscard]] virtual kiln::Ref<Point> clone() const;
    [[nodiscard]] virtual kiln::Ref<Point> add(const kiln::Ref<Point>& p) const;

    [[nodiscard]] static double distance(const kiln::Ref<Point>& p1, const kiln::Ref<Point>& p2);
    // f = 1 gives p1, f = 0 gives p2.
    [[nodiscard]] static kiln::Ref<Point> interpolate(const kiln::Ref<Point>& p1, const kiln::Ref<Point>& p2, double f);
    // The point at `len` along `angle` radians.
    [[nodiscard]] static kiln::Ref<Point> polar(double len, double angle);

    [[nodiscard]] double length() const { return velGetLength(); }

    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override { return {"x", "y"}; }

    double x;
    double y;

protected:
    // What the public properties above do, as overridable steps for subclasses.
    // sqrt(x² + y²), computed on each read.
    [[nodiscard]] virtual double velGetLength() const;
};

} // namespace velum::geom
