// A mutable 2D affine matrix: x' = a·x + c·y + tx, y' = b·x + d·y + ty. The native module reads
// and fills "a", "b", "c", "d", "tx" and "ty".
#pragma once

#include "velum/geom/Point.h"

namespace velum::geom {

class Matrix : public kiln::Object {
public:
    // The defaults make the identity.
    explicit Matrix(double a = 1, double b = 0, double c = 0, double d = 1, double tx = 0, double ty = 0)
        : a(a)
        , b(b)
        , c(c)
        , d(d)
        , tx(tx)
        , ty(ty)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.geom.Matrix"; }

    virtual void translate(double dx, double dy);
    [[nodiscard]] virtual kiln::Ref<Point> transformPoint(const kiln::Ref<Point>& p) const;
    // Sets the linear part to a rotation with b = −sin and c = +sin (the opposite signs of
    // `rotate`), scaled; the translation stays.
    virtual void setRotation(double angle, double scale = 1);
    virtual void scale(double sx, double sy);
    // This matrix followed by a rotation of `angle` radians.
    virtual void rotate(double angle);
    // What `concat(m)` would make of this matrix, as a new one.
    [[nodiscard]] virtual kiln::Ref<Matrix> mult(const kiln::Ref<Matrix>& m) const;
    // Inverts in place and returns this matrix. A singular matrix loses its linear part and
    // has its translation negated.
    virtual kiln::Ref<Matrix> invert();
    virtual void identity();
    [[nodiscard]] virtual kiln::Ref<Point> deltaTransformPoint(const kiln::Ref<Point>& p) const;
    // Maps the gradient square (1638.4 units wide) onto a width × height box, rotated.
    virtual void createGradientBox(double width, double height, double rotation = 0, double tx = 0, double ty = 0);
    // Sets a = sx, d = sy, b = v and the translation; c is left as it is.
    virtual void createBox(double sx, double sy, double v = 0, double tx = 0, double ty = 0);
    // This matrix followed by `m`: a point is mapped first by this, then by m.
    virtual void concat(const kiln::Ref<Matrix>& m);
    [[nodiscard]] virtual kiln::Ref<Matrix> clone() const;

    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override { return {"a", "b", "c", "d", "tx", "ty"}; }

    double a;
    double b;
    double c;
    double d;
    double tx;
    double ty;
};

} // namespace velum::geom
