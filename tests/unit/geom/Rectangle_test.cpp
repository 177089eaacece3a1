/*
 * Tests the Rectangle held as x, y, width and height: emptiness, containment of points and
 * rectangles, intersection and union, the edge and corner properties and their setters, in-place
 * moves and growth, the bounds of a Matrix image, and equality, clone and field access. Most tests
 * run a table of cases through one loop, and each expected rectangle is written as its printed
 * "(x, y, width, height)" text. Rectangles with negative sizes or NaN coordinates appear
 * throughout, to pin down how each operation treats them.
 */
#include "velum/geom/Rectangle.h"

#include "velum/geom/Matrix.h"
#include "tests/support/TestFramework.h"
#include "tests/unit/geom/GeomText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using kiln::make;
using kiln::Ref;
using velum::geom::Matrix;
using velum::geom::Point;
using velum::geom::Rectangle;
using velum::test::text;

const double NaN = std::nan("");

class GeomRectangle : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }
};

// Shorthand that builds a rectangle from x, y, width and height, in that order.
Ref<Rectangle> rect(double x, double y, double w, double h) { return make<Rectangle>(x, y, w, h); }

TEST_F(GeomRectangle, IsEmptyOnlyWhenBothSizesAreZero)
{
    struct Case {
        Ref<Rectangle> r;
        bool empty;
    };
    // A rectangle is empty only when width and height are both exactly 0, wherever it sits. A zero
    // width with a positive height, a negative size and a NaN width all count as not empty.
    const Case cases[] = {
        {make<Rectangle>(), true},       {rect(5, 5, 0, 0), true},  {rect(0, 0, 0, 5), false},
        {rect(0, 0, -1, -1), false},     {rect(0, 0, NaN, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.r->isEmpty(), c.empty) << text(*c.r);
}

TEST_F(GeomRectangle, ContainsIncludesLeftAndTopEdgesOnly)
{
    struct Case {
        Ref<Rectangle> r;
        double px, py;
        bool inside;
    };
    // Points are inside on the half-open span from left up to but not including right, and
    // likewise vertically. (10, 5) lies on the right edge, so it is outside. A NaN in the point or
    // in the rectangle fails every comparison. A negative or zero size contains nothing, not even
    // its own corner.
    const Case cases[] = {
        {rect(0, 0, 10, 10), 0, 0, true},
        {rect(0, 0, 10, 10), 9.999, 9.999, true},
        {rect(0, 0, 10, 10), 10, 5, false},
        {rect(0, 0, 10, 10), 5, 10, false},
        {rect(0, 0, 10, 10), -0.001, 5, false},
        {rect(0, 0, 10, 10), NaN, 5, false},
        {rect(NaN, 0, 10, 10), 5, 5, false},
        {rect(10, 10, -5, -5), 7, 7, false},
        {rect(0, 0, 0, 0), 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r->contains(c.px, c.py), c.inside) << text(*c.r) << " contains " << c.px << ", " << c.py;
        // The coordinate form and the Point form must agree on every case.
        EXPECT_EQ(c.r->containsPoint(make<Point>(c.px, c.py)), c.inside) << text(*c.r);
    }
}

TEST_F(GeomRectangle, ContainsRectNeedsBothCornersInside)
{
    struct Case {
        Ref<Rectangle> inner;
        bool inside;
    };
    // With the half-open rule, an equal rectangle's bottom-right corner (10, 10) is outside, so
    // the result is false, while (0, 0, 9, 9) is true. (1, 1, 9, 8) reaches right = 10 and fails.
    // The empty (5, 5, 0, 0) counts as inside because its corner is.
    const Case cases[] = {
        {rect(0, 0, 10, 10), false},
        {rect(1, 1, 8, 8), true},
        {rect(0, 0, 9, 9), true},
        {rect(1, 1, 9, 8), false},
        {rect(-1, 1, 2, 2), false},
        {rect(5, 5, 0, 0), true},
    };
    auto outer = rect(0, 0, 10, 10);
    for (const Case& c : cases)
        EXPECT_EQ(outer->containsRect(c.inner), c.inside) << text(*c.inner);
}

TEST_F(GeomRectangle, IntersectionsAndUnions)
{
    struct Case {
        Ref<Rectangle> a, b;
        bool intersects;
        const char* intersection;
        const char* unionText;
    };
    // Rectangles that only touch, or that are empty or negative, do not intersect, and the
    // intersection then prints as all zeros rather than as a thin strip. The union takes the
    // smallest left and top and the largest right and bottom, even of empty rectangles. For
    // example, (5, 5, 1, 1) with the default (0, 0, 0, 0) gives left 0 and right 6, so (0, 0, 6,
    // 6). A NaN in x leaves NaN in x and width while y and height are still computed.
    const Case cases[] = {
        {rect(0, 0, 10, 10), rect(10, 0, 5, 5), false, "(0, 0, 0, 0)", "(0, 0, 15, 10)"},
        {rect(0, 0, 10, 10), rect(5, 5, 10, 10), true, "(5, 5, 5, 5)", "(0, 0, 15, 15)"},
        {rect(0, 0, 10, 10), rect(0, 10, 10, 5), false, "(0, 0, 0, 0)", "(0, 0, 10, 15)"},
        {rect(0, 0, 10, 10), rect(10, 10, 1, 1), false, "(0, 0, 0, 0)", "(0, 0, 11, 11)"},
        {rect(0, 0, 10, 10), rect(2, 2, 3, 3), true, "(2, 2, 3, 3)", "(0, 0, 10, 10)"},
        {rect(0, 0, 10, 10), rect(-5, -5, 30, 30), true, "(0, 0, 10, 10)", "(-5, -5, 30, 30)"},
        {rect(0, 0, 10, 10), rect(5, 5, 0, 0), false, "(0, 0, 0, 0)", "(0, 0, 10, 10)"},
        {rect(0, 0, 10, 10), rect(10, 10, -5, -5), false, "(0, 0, 0, 0)", "(0, 0, 10, 10)"},
        {rect(5, 5, 1, 1), make<Rectangle>(), false, "(0, 0, 0, 0)", "(0, 0, 6, 6)"},
        {rect(0, 0, -5, -5), rect(1, 1, 1, 1), false, "(0, 0, 0, 0)", "(0, 0, 2, 2)"},
        {rect(NaN, 0, 10, 10), rect(0, 0, 5, 5), false, "(nan, 0, nan, 5)", "(nan, 0, nan, 10)"},
        {rect(0, NaN, 10, 10), rect(0, 0, 5, 5), false, "(0, nan, 5, nan)", "(0, nan, 10, nan)"},
    };
    for (const Case& c : cases) {
        std::string pair = text(*c.a) + " and " + text(*c.b);
        EXPECT_EQ(c.a->intersects(c.b), c.intersects) << pair;
        EXPECT_EQ(text(*c.a->intersection(c.b)), c.intersection) << pair;
        EXPECT_EQ(text(*c.a->union_(c.b)), c.unionText) << pair;
    }
}

TEST_F(GeomRectangle, DerivedPropertiesReadAndMoveEdges)
{
    // Derived edges: right = 10 + 30 = 40 and bottom = 20 + 40 = 60. size is the pair (width,
    // height).
    auto r = rect(10, 20, 30, 40);
    EXPECT_EQ(r->left(), 10);
    EXPECT_EQ(r->right(), 40);
    EXPECT_EQ(r->top(), 20);
    EXPECT_EQ(r->bottom(), 60);
    EXPECT_EQ(text(*r->topLeft()), "(10, 20)");
    EXPECT_EQ(text(*r->bottomRight()), "(40, 60)");
    EXPECT_EQ(text(*r->size()), "(30, 40)");

    struct Case {
        const char* what;
        std::function<void(Rectangle&)> set;
        const char* result;
    };
    // The number setters return their argument and move one edge while the opposite edge stays
    // put. setLeft(0) keeps right at 40, so the width becomes 40, and setRight(5) gives the width
    // 5 - 10 = -5. setTopLeft moves the whole rectangle and keeps its size. setBottomRight resizes
    // it instead: 50 - 10 = 40 and 70 - 20 = 50.
    const Case cases[] = {
        {"left 0", [](Rectangle& q) { EXPECT_EQ(q.setLeft(0), 0); }, "(0, 20, 40, 40)"},
        {"top 0", [](Rectangle& q) { EXPECT_EQ(q.setTop(0), 0); }, "(10, 0, 30, 60)"},
        {"right 5", [](Rectangle& q) { EXPECT_EQ(q.setRight(5), 5); }, "(10, 20, -5, 40)"},
        {"bottom 10", [](Rectangle& q) { EXPECT_EQ(q.setBottom(10), 10); }, "(10, 20, 30, -10)"},
        {"topLeft", [](Rectangle& q) { q.setTopLeft(make<Point>(1, 2)); }, "(1, 2, 30, 40)"},
        {"bottomRight", [](Rectangle& q) { q.setBottomRight(make<Point>(50, 70)); }, "(10, 20, 40, 50)"},
        {"size", [](Rectangle& q) { q.setSize(make<Point>(3, 4)); }, "(10, 20, 3, 4)"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh rectangle, so no setter sees another case's change.
        auto q = rect(10, 20, 30, 40);
        c.set(*q);
        EXPECT_EQ(text(*q), c.result) << c.what;
    }
}

TEST_F(GeomRectangle, PointSettersKeepNoReferenceToTheirPoint)
{
    auto r = make<Rectangle>();
    auto p = make<Point>(1, 2);
    // The returned point is a new object, and the rectangle keeps plain coordinates, so a later
    // change to p does not reach r.
    auto returned = r->setTopLeft(p);
    EXPECT_NE(returned.get(), p.get());
    EXPECT_EQ(text(*returned), "(1, 2)");
    p->x = 99;
    EXPECT_EQ(r->x, 1);
}

TEST_F(GeomRectangle, InPlaceOperations)
{
    struct Case {
        const char* what;
        std::function<void(Rectangle&)> op;
        const char* result;
    };
    // inflate(2, 3) moves every edge outward: x = 10 - 2, width = 30 + 2 × 2, giving (8, 17, 34,
    // 46). A negative amount shrinks the rectangle. extendBounds only pushes out the edges the
    // other rectangle passes. For example, left 5 makes the width 40 - 5 = 35 while the right edge
    // stays at 40.
    const Case cases[] = {
        {"inflate", [](Rectangle& q) { q.inflate(2, 3); }, "(8, 17, 34, 46)"},
        {"inflatePoint", [](Rectangle& q) { q.inflatePoint(make<Point>(-1, 0)); }, "(11, 20, 28, 40)"},
        {"offset", [](Rectangle& q) { q.offset(1, -1); }, "(11, 19, 30, 40)"},
        {"offsetPoint", [](Rectangle& q) { q.offsetPoint(make<Point>(0.5, 2)); }, "(10.5, 22, 30, 40)"},
        {"setEmpty", [](Rectangle& q) { q.setEmpty(); }, "(0, 0, 0, 0)"},
        {"extend inside", [](Rectangle& q) { q.extendBounds(rect(15, 25, 5, 5)); }, "(10, 20, 30, 40)"},
        {"extend left", [](Rectangle& q) { q.extendBounds(rect(5, 30, 1, 1)); }, "(5, 20, 35, 40)"},
        {"extend up", [](Rectangle& q) { q.extendBounds(rect(12, 0, 1, 1)); }, "(10, 0, 30, 60)"},
        {"extend right and down", [](Rectangle& q) { q.extendBounds(rect(20, 30, 40, 50)); }, "(10, 20, 50, 60)"},
        {"extend all round", [](Rectangle& q) { q.extendBounds(rect(0, 0, 100, 100)); }, "(0, 0, 100, 100)"},
    };
    for (const Case& c : cases) {
        auto q = rect(10, 20, 30, 40);
        c.op(*q);
        EXPECT_EQ(text(*q), c.result) << c.what;
    }
}

TEST_F(GeomRectangle, TransformGivesTheBoundsOfTheImage)
{
    struct Case {
        Ref<Rectangle> r;
        Ref<Matrix> m;
        const char* result;
    };
    // Read as a, b, c, d, tx, ty with x' = a·x + c·y + tx and y' = b·x + d·y + ty, the first
    // matrix sends the corner (10, 20) to (-20, 10). The box around all four images is then (-20,
    // 0, 20, 10). The shear (1, 0, 1, 1) sends (10, 10) to x = 20.
    const Case cases[] = {
        {rect(0, 0, 10, 20), make<Matrix>(0, 1, -1, 0, 0, 0), "(-20, 0, 20, 10)"},
        {rect(1, 2, 3, 4), make<Matrix>(1, 0, 0, 1, 5, 6), "(6, 8, 3, 4)"},
        {rect(0, 0, 10, 10), make<Matrix>(-1, 0, 0, 1, 0, 0), "(-10, 0, 10, 10)"},
        {rect(0, 0, 10, 10), make<Matrix>(1, 0, 1, 1, 0, 0), "(0, 0, 20, 10)"},
        {rect(0, 0, 10, 10), make<Matrix>(NaN, 0, 0, 1, 0, 0), "(nan, 0, nan, 10)"},
    };
    for (const Case& c : cases) {
        std::string before = text(*c.r);
        EXPECT_EQ(text(*c.r->transform(c.m)), c.result) << before << " by " << text(*c.m);
        // transform returns a new rectangle and must leave the receiver as it was.
        EXPECT_EQ(text(*c.r), before) << "the receiver changed";
    }
}

TEST_F(GeomRectangle, EqualityCloneAndFields)
{
    auto r = rect(1, 2, 3, 4);
    auto copy = r->clone();
    EXPECT_NE(copy.get(), r.get());
    EXPECT_TRUE(r->equals(copy));
    EXPECT_FALSE(r->equals(rect(1, 2, 3, 5)));
    // NaN makes equals false even when a rectangle is compared with an identical one.
    EXPECT_FALSE(rect(NaN, 0, 0, 0)->equals(rect(NaN, 0, 0, 0)));

    EXPECT_EQ(r->fieldNames(), (std::vector<std::string> {"x", "y", "width", "height"}));
    r->setField("width", 30);
    r->setField("height", 0.5);
    EXPECT_EQ(r->getField("width").toDouble(), 30);
    EXPECT_EQ(r->getField("x").toDouble(), 1);
    EXPECT_EQ(text(*r), "(1, 2, 30, 0.5)");
}

} // namespace
