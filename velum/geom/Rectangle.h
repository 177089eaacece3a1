// A mutable axis-aligned rectangle of doubles: position and size, which may be zero or
// negative. Its edges and corners are derived from the four fields, never stored. The native
// module reads and fills "x", "y", "width" and "height".
#pragma once

#include "velum/geom/Point.h"

namespace velum::geom {

class Matrix;

class Rectangle : public kiln::Object {
public:
    explicit Rectangle(double x = 0, double y = 0, double width = 0, double height = 0)
        : x(x)
        , y(y)
        , width(width)
        , height(height)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.geom.Rectangle"; }

    // The bounds of both; a rectangle of zero size still counts with its position. (`union`
    // is a keyword of the language, hence the trailing underscore.)
    [[nodiscard]] virtual kiln::Ref<Rectangle> union_(const kiln::Ref<Rectangle>& r) const;
    // The axis-aligned bounds of this rectangle's corners under `m`.
    [[nodiscard]] virtual kiln::Ref<Rectangle> transform(const kiln::Ref<Matrix>& m) const;
    virtual void setEmpty();
    virtual void offsetPoint(const kiln::Ref<Point>& p);
    virtual void offset(double dx, double dy);
    // True only for a size of exactly 0 by 0.
    [[nodiscard]] virtual bool isEmpty() const;
    // Touching along an edge or at a corner is no intersection.
    [[nodiscard]] virtual bool intersects(const kiln::Ref<Rectangle>& r) const;
    // The overlap, or an all-zero rectangle.
    [[nodiscard]] virtual kiln::Ref<Rectangle> intersection(const kiln::Ref<Rectangle>& r) const;
    virtual void inflatePoint(const kiln::Ref<Point>& p);
    virtual void inflate(double dx, double dy);
    // Grows this rectangle in place to cover `r`.
    virtual void extendBounds(const kiln::Ref<Rectangle>& r);
    [[nodiscard]] virtual bool equals(const kiln::Ref<Rectangle>& r) const;
    // Both corners of `r` must pass `contains`, so its right and bottom edges must lie strictly
    // inside.
    [[nodiscard]] virtual bool containsRect(const kiln::Ref<Rectangle>& r) const;
    [[nodiscard]] virtual bool containsPoint(const kiln::Ref<Point>& p) const;
    // Left and top edges inclusive, right and bottom edges exclusive.
    [[nodiscard]] virtual bool contains(double px, double py) const;
    [[nodiscard]] virtual kiln::Ref<Rectangle> clone() const;

    // The edges: setting one moves it and keeps the opposite edge (the size changes). topLeft
    // moves the whole rectangle, bottomRight moves that corner only; point setters return a copy
    // of their argument.
    [[nodiscard]] double left() const { return velGetLeft(); }
    double setLeft(double v) { return velSetLeft(v); }
    [[nodiscard]] double right() const { return velGetRight(); }
    double setRight(double v) { return velSetRight(v); }
    [[nodiscard]] double top() const { return velGetTop(); }
    double setTop(double v) { return velSetTop(v); }
    [[nodiscard]] double bottom() const { return velGetBottom(); }
    double setBottom(double v) { return velSetBottom(v); }
    [[nodiscard]] kiln::Ref<Point> topLeft() const { return velGetTopLeft(); }
    kiln::Ref<Point> setTopLeft(const kiln::Ref<Point>& p) { return velSetTopLeft(p); }
    [[nodiscard]] kiln::Ref<Point> bottomRight() const { return velGetBottomRight(); }
    kiln::Ref<Point> setBottomRight(const kiln::Ref<Point>& p) { return velSetBottomRight(p); }
    [[nodiscard]] kiln::Ref<Point> size() const { return velGetSize(); }
    kiln::Ref<Point> setSize(const kiln::Ref<Point>& p) { return velSetSize(p); }

    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override { return {"x", "y", "width", "height"}; }

    double x;
    double y;
    double width;
    double height;

protected:
    // What the public properties above do, as overridable steps for subclasses.
    // Point-valued setters keep a copy of their argument and return it.
    virtual kiln::Ref<Point> velSetTopLeft(const kiln::Ref<Point>& p);
    [[nodiscard]] virtual kiln::Ref<Point> velGetTopLeft() const;
    // The bottom edge stays.
    virtual double velSetTop(double v);
    [[nodiscard]] virtual double velGetTop() const;
    virtual kiln::Ref<Point> velSetSize(const kiln::Ref<Point>& p);
    [[nodiscard]] virtual kiln::Ref<Point> velGetSize() const;
    // The left edge stays.
    virtual double velSetRight(double v);
    [[nodiscard]] virtual double velGetRight() const;
    // The right edge stays.
    virtual double velSetLeft(double v);
    [[nodiscard]] virtual double velGetLeft() const;
    virtual kiln::Ref<Point> velSetBottomRight(const kiln::Ref<Point>& p);
    [[nodiscard]] virtual kiln::Ref<Point> velGetBottomRight() const;
    // The top edge stays.
    virtual double velSetBottom(double v);
    [[nodiscard]] virtual double velGetBottom() const;
};

} // namespace velum::geom
