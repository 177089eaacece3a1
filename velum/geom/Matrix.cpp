/*
 * Implements a 2D affine matrix that maps a point to x' = a·x + c·y + tx, y' = b·x + d·y + ty.
 * Most operations change the matrix in place. clone, mult, transformPoint and deltaTransformPoint
 * return new objects and leave it as it is. concat is the shared step: it appends m after this
 * matrix, and mult runs it on a clone.
 */
#include "velum/geom/Matrix.h"

#include <cmath>

namespace velum::geom {

void Matrix::translate(double dx, double dy)
{
    tx += dx;
    ty += dy;
}

kiln::Ref<Point> Matrix::transformPoint(const kiln::Ref<Point>& p) const
{
    return kiln::make<Point>(a * p->x + c * p->y + tx, b * p->x + d * p->y + ty);
}

void Matrix::setRotation(double angle, double scale)
{
    double cosine = std::cos(angle) * scale;
    double sine = std::sin(angle) * scale;
    a = cosine;
    d = cosine;
    b = -sine;
    c = sine;
}

void Matrix::scale(double sx, double sy)
{
    // The scale applies after the current transform. a, c and tx feed the x result and scale by
    // sx, while b, d and ty scale by sy; e.g. tx 5 with sx 2 becomes 10.
    a *= sx;
    c *= sx;
    tx *= sx;
    b *= sy;
    d *= sy;
    ty *= sy;
}

void Matrix::rotate(double angle)
{
    double cosine = std::cos(angle);
    double sine = std::sin(angle);
    // The new values go to temporaries first because every line still needs the old a, b, c, d, tx
    // and ty.
    double a1 = a * cosine - b * sine;
    double b1 = a * sine + b * cosine;
    double c1 = c * cosine - d * sine;
    double d1 = c * sine + d * cosine;
    double tx1 = tx * cosine - ty * sine;
    double ty1 = tx * sine + ty * cosine;
    a = a1;
    b = b1;
    c = c1;
    d = d1;
    tx = tx1;
    ty = ty1;
}

kiln::Ref<Matrix> Matrix::mult(const kiln::Ref<Matrix>& m) const
{
    // Neither this matrix nor m changes; the result is this matrix followed by m.
    auto result = clone();
    result->concat(m);
    return result;
}

kiln::Ref<Matrix> Matrix::invert()
{
    double det = a * d - b * c;
    if (det == 0) {
        a = 0;
        b = 0;
        c = 0;
        d = 0;
        tx = -tx;
        ty = -ty;
    } else {
        // A NaN determinant comes here too and fills the matrix with NaN.
        double n = 1 / det;
        // E.g. a 2, d 4, b and c 0 and tx 6 give det 8. So a becomes 0.5, d becomes 0.25 and tx
        // becomes -0.5·6 = -3.
        double a1 = d * n;
        double b1 = -b * n;
        double c1 = -c * n;
        double d1 = a * n;
        double tx1 = -a1 * tx - c1 * ty;
        double ty1 = -b1 * tx - d1 * ty;
        a = a1;
        b = b1;
        c = c1;
        d = d1;
        tx = tx1;
        ty = ty1;
    }
    // Returns a reference to this same matrix, now inverted in place.
    return kiln::Ref<Matrix>(this);
}

void Matrix::identity()
{
    a = 1;
    b = 0;
    c = 0;
    d = 1;
    tx = 0;
    ty = 0;
}

kiln::Ref<Point> Matrix::deltaTransformPoint(const kiln::Ref<Point>& p) const
{
    return kiln::make<Point>(a * p->x + c * p->y, b * p->x + d * p->y);
}

void Matrix::createGradientBox(double width, double height, double rotation, double tx, double ty)
{
    // The gradient square of the drawing code is 1638.4 units wide.
    double sx = width / 1638.4;
    double sy = height / 1638.4;
    a = sx;
    d = sy;
    // "Not exactly zero" lets a NaN rotation through, as it should.
    if (rotation != 0) {
        double sine = std::sin(rotation);
        double cosine = std::cos(rotation);
        b = sine * sy;
        c = -sine * sx;
        a = sx * cosine;
        d = sy * cosine;
    } else {
        b = 0;
        c = 0;
    }
    // The translation centres the gradient box, e.g. width 100 with tx 10 gives 60.
    this->tx = width / 2 + tx;
    this->ty = height / 2 + ty;
}

void Matrix::createBox(double sx, double sy, double v, double tx, double ty)
{
    a = sx;
    d = sy;
    b = v;
    this->tx = tx;
    this->ty = ty;
}

void Matrix::concat(const kiln::Ref<Matrix>& m)
{
    // E.g. a scale of 2 (a and d 2) concatenated with a translation of tx 5 gives a1 2 and tx1 0·2
    // + 5 = 5. Points are then scaled first and moved after, so (1, 0) goes to (7, 0).
    double a1 = a * m->a + b * m->c;
    double b1 = a * m->b + b * m->d;
    double c1 = c * m->a + d * m->c;
    double d1 = c * m->b + d * m->d;
    double tx1 = tx * m->a + ty * m->c + m->tx;
    double ty1 = tx * m->b + ty * m->d + m->ty;
    a = a1;
    b = b1;
    c = c1;
    d = d1;
    tx = tx1;
    ty = ty1;
}

kiln::Ref<Matrix> Matrix::clone() const { return kiln::make<Matrix>(a, b, c, d, tx, ty); }

kiln::Dynamic Matrix::getField(const std::string& name) const
{
    if (name == "a")
        return a;
    if (name == "b")
        return b;
    if (name == "c")
        return c;
    if (name == "d")
        return d;
    if (name == "tx")
        return tx;
    if (name == "ty")
        return ty;
    return {};
}

void Matrix::setField(const std::string& name, const kiln::Dynamic& value)
{
    // The value is converted before the name is matched, and an unknown name changes nothing.
    double v = value.toDouble();
    if (name == "a")
        a = v;
    else if (name == "b")
        b = v;
    else if (name == "c")
        c = v;
    else if (name == "d")
        d = v;
    else if (name == "tx")
        tx = v;
    else if (name == "ty")
        ty = v;
}

} // namespace velum::geom
