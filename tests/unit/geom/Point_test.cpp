/*
 * Tests the Point value type: length and normalize over a table of cases, the arithmetic that
 * returns new points or moves one in place, the static helpers distance, interpolate and polar,
 * and reading and writing x and y by field name. Each case starts the framework in SetUp before it
 * builds any object with make. Results are compared as printed text, so each expected point is
 * written the way it prints.
 */
#include "velum/geom/Point.h"

#include "tests/support/TestFramework.h"
#include "tests/unit/geom/GeomText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using kiln::make;
using velum::geom::Point;
using velum::test::exactText;
using velum::test::text;

// A quiet NaN, used to show that NaN coordinates spread into results and never compare equal.
const double NaN = std::nan("");

class GeomPoint : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }
};

TEST_F(GeomPoint, LengthAndNormalize)
{
    struct Case {
        double x, y, thickness;
        double length;
        const char* normalized;
    };
    // Worked case: (3, 4) has length 5, and normalize(10) scales it by 10/5 = 2, giving (6, 8). A
    // negative thickness flips the direction: (0, 2) becomes (0, -1). The zero point stays (0, 0)
    // instead of turning into NaN.
    const Case cases[] = {
        {3, 4, 10, 5, "(6, 8)"},
        {-3, 4, 5, 5, "(-3, 4)"},
        {0, 0, 1, 0, "(0, 0)"},
        {0, 2, -1, 2, "(0, -1)"},
        {NaN, 1, 1, NaN, "(nan, nan)"},
    };
    for (const Case& c : cases) {
        auto p = make<Point>(c.x, c.y);
        // Lengths are compared as text because NaN == NaN is false, so comparing the doubles would
        // fail the NaN case.
        EXPECT_EQ(exactText({p->length()}), exactText({c.length})) << text(*p);
        p->normalize(c.thickness);
        EXPECT_EQ(text(*p), c.normalized) << "normalize(" << c.thickness << ") of " << exactText({c.x, c.y});
    }
}

TEST_F(GeomPoint, ArithmeticMakesNewPoints)
{
    auto p = make<Point>(1, 2);
    auto q = make<Point>(0.5, -4);
    // Worked numbers: the sum is (1 + 0.5, 2 - 4) = (1.5, -2) and the difference is (1 - 0.5, 2 +
    // 4) = (0.5, 6).
    auto sum = p->add(q);
    auto difference = p->subtract(q);
    auto copy = p->clone();
    EXPECT_EQ(text(*sum), "(1.5, -2)");
    EXPECT_EQ(text(*difference), "(0.5, 6)");
    EXPECT_NE(copy.get(), p.get());
    EXPECT_TRUE(copy->equals(p));
    // offset moves p itself, while the clone keeps the old coordinates.
    p->offset(2, -2);
    EXPECT_EQ(text(*p), "(3, 0)");
    EXPECT_EQ(text(*copy), "(1, 2)") << "the clone is independent";
    EXPECT_FALSE(p->equals(q));
    EXPECT_FALSE(make<Point>(NaN, 0)->equals(make<Point>(NaN, 0))) << "NaN never equals";
}

TEST_F(GeomPoint, StaticOperations)
{
    auto p1 = make<Point>(10, 20);
    auto p2 = make<Point>(2, 4);
    // A default point acts as the origin here, so this checks the 3-4-5 triangle.
    EXPECT_EQ(Point::distance(make<Point>(), make<Point>(3, -4)), 5);
    // Worked case: 2 + 0.25 × (10 - 2) = 4 and 4 + 0.25 × (20 - 4) = 8. A weight of 1 gives p1 and
    // a weight of 0 gives p2.
    EXPECT_EQ(text(*Point::interpolate(p1, p2, 0.25)), "(4, 8)") << "a quarter of the way from p2 towards p1";
    EXPECT_EQ(text(*Point::interpolate(p1, p2, 1)), "(10, 20)");
    EXPECT_EQ(text(*Point::interpolate(p1, p2, 0)), "(2, 4)");

    // The sine of the rounded pi/2 is exactly 1, so y is exactly 2. The cosine is a tiny nonzero
    // value.
    auto polar = Point::polar(2, std::numbers::pi / 2);
    EXPECT_EQ(polar->y, 2);
    EXPECT_EQ(polar->x, 2 * std::cos(std::numbers::pi / 2));
    EXPECT_NE(polar->x, 0) << "the cosine of the double nearest pi/2 is not 0";
    EXPECT_LT(std::abs(polar->x), 1e-15);
}

TEST_F(GeomPoint, FieldsByName)
{
    auto p = make<Point>(1.5, -2);
    EXPECT_EQ(p->fieldNames(), (std::vector<std::string> {"x", "y"}));
    EXPECT_EQ(p->getField("x").toDouble(), 1.5);
    EXPECT_EQ(p->getField("y").toDouble(), -2);
    // An unknown field name reads as null, and setting one changes nothing in the printed point.
    EXPECT_TRUE(p->getField("z").isNull());
    p->setField("x", 7);
    p->setField("y", 0.25);
    p->setField("z", 9);
    EXPECT_EQ(text(*p), "(7, 0.25)");
}

} // namespace
