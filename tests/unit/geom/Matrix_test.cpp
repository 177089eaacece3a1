/*
 * Tests of Matrix that compare each result as exact text, so every bit of each double counts.
 * invert, concat and the in-place operations change the receiver, while mult, transformPoint and
 * deltaTransformPoint return new values. Table cases run an operation on their own matrix and
 * compare the whole result in one assertion.
 */
#include "velum/geom/Matrix.h"

#include "tests/support/TestFramework.h"
#include "tests/unit/geom/GeomText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using kiln::make;
using kiln::Ref;
using velum::geom::Matrix;
using velum::geom::Point;
using velum::test::exactText;
using velum::test::text;

const double NaN = std::nan("");
const double halfPi = std::numbers::pi / 2;
// The cosine of the double nearest pi/2: tiny, not 0.
const double cosHalfPi = std::cos(halfPi);

class GeomMatrix : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }
};

TEST_F(GeomMatrix, Invert)
{
    struct Case {
        Ref<Matrix> m;
        const char* inverse;
    };
    const Case cases[] = {
        {make<Matrix>(), "(1, 0, 0, 1, 0, 0)"},
        {make<Matrix>(2, 0, 0, 4, 10, 20), "(0.5, 0, 0, 0.25, -5, -5)"},
        {make<Matrix>(0, 1, -1, 0, 3, 0), "(0, -1, 1, 0, 0, 3)"},
        {make<Matrix>(1, 2, 2, 4, 3, 5), "(0, 0, 0, 0, -3, -5)"},
        {make<Matrix>(0, 0, 0, 0, 0, 0), "(0, 0, 0, 0, 0, 0)"},
        {make<Matrix>(NaN, 0, 0, 1, 1, 1), "(nan, nan, nan, nan, nan, nan)"},
    };
    for (const Case& c : cases) {
        std::string before = text(*c.m);
        Ref<Matrix> result = c.m->invert();
        EXPECT_EQ(result.get(), c.m.get()) << "invert returns the matrix itself";
        EXPECT_EQ(text(*c.m), c.inverse) << "inverse of " << before;
    }
}

TEST_F(GeomMatrix, ConcatMapsByThisThenByTheOther)
{
    auto m = make<Matrix>(1, 2, 3, 4, 5, 6);
    auto n = make<Matrix>(7, 8, 9, 10, 11, 12);
    // mult returns a new product: a = 1*7 + 2*9 = 25, and tx = 5*7 + 6*9 + 11 = 100.
    auto product = m->mult(n);
    EXPECT_EQ(text(*product), "(25, 28, 57, 64, 100, 112)");
    EXPECT_EQ(text(*m), "(1, 2, 3, 4, 5, 6)") << "mult changed its receiver";
    m->concat(n);
    EXPECT_EQ(text(*m), text(*product));

    // Dyadic values keep every product exact, so both roads give the same point.
    auto first = make<Matrix>(0.5, -1, 2, 0.25, -3, 7);
    auto second = make<Matrix>(1.5, 0.75, -0.5, 2, 4, -1);
    auto p = make<Point>(1.5, -2.5);
    auto twoSteps = second->transformPoint(first->transformPoint(p));
    first->concat(second);
    EXPECT_EQ(text(*first->transformPoint(p)), text(*twoSteps));
}

TEST_F(GeomMatrix, InPlaceOperations)
{
    struct Case {
        const char* what;
        Ref<Matrix> m;
        std::function<void(Matrix&)> op;
        std::string result;
    };
    // From the identity, rotate by pi/2 gives b = 1 and c = -1, while setRotation gives b = -1 and
    // c = 1 and keeps the translation. createGradientBox with width 1638.4 gives a = 1 and height
    // 819.2 gives d = 0.5, centring at half each size plus the offsets. A NaN rotation turns the
    // four linear entries to NaN but leaves the translation at 50, 50.
    const Case cases[] = {
        {"rotate pi/2", make<Matrix>(), [](Matrix& m) { m.rotate(halfPi); },
         exactText({cosHalfPi, 1, -1, cosHalfPi, 0, 0})},
        {"rotate moves the translation", make<Matrix>(1, 0, 0, 1, 2, 0), [](Matrix& m) { m.rotate(halfPi); },
         exactText({cosHalfPi, 1, -1, cosHalfPi, 2 * cosHalfPi, 2})},
        {"setRotation pi/2", make<Matrix>(1, 0, 0, 1, 5, 6), [](Matrix& m) { m.setRotation(halfPi); },
         exactText({cosHalfPi, -1, 1, cosHalfPi, 5, 6})},
        {"setRotation scaled", make<Matrix>(), [](Matrix& m) { m.setRotation(0, 2); }, "(2, 0, 0, 2, 0, 0)"},
        {"scale", make<Matrix>(1, 2, 3, 4, 5, 6), [](Matrix& m) { m.scale(2, 3); }, "(2, 6, 6, 12, 10, 18)"},
        {"translate", make<Matrix>(1, 2, 3, 4, 5, 6), [](Matrix& m) { m.translate(-5, 0.5); }, "(1, 2, 3, 4, 0, 6.5)"},
        {"identity", make<Matrix>(1, 2, 3, 4, 5, 6), [](Matrix& m) { m.identity(); }, "(1, 0, 0, 1, 0, 0)"},
        {"createBox leaves c", make<Matrix>(1, 2, 7, 4, 5, 6), [](Matrix& m) { m.createBox(2, 3); },
         "(2, 0, 7, 3, 0, 0)"},
        {"createBox takes its third argument as b", make<Matrix>(), [](Matrix& m) { m.createBox(2, 3, 0.5, 4, 5); },
         "(2, 0.5, 0, 3, 4, 5)"},
        {"createGradientBox", make<Matrix>(9, 9, 9, 9, 9, 9), [](Matrix& m) { m.createGradientBox(1638.4, 819.2); },
         exactText({1, 0, 0, 0.5, 819.2, 409.6})},
        {"createGradientBox rotated", make<Matrix>(),
         [](Matrix& m) { m.createGradientBox(1638.4, 819.2, halfPi, 10, -10); },
         exactText({cosHalfPi, 0.5, -1, 0.5 * cosHalfPi, 1638.4 / 2 + 10, 819.2 / 2 - 10})},
        {"createGradientBox NaN rotation", make<Matrix>(), [](Matrix& m) { m.createGradientBox(100, 100, NaN); },
         exactText({NaN, NaN, NaN, NaN, 50, 50})},
    };
    for (const Case& c : cases) {
        // The case is const, but its Ref lets op change the matrix it points to.
        c.op(*c.m);
        EXPECT_EQ(text(*c.m), c.result) << c.what;
    }
}

TEST_F(GeomMatrix, TransformsPoints)
{
    EXPECT_EQ(text(*make<Matrix>()->transformPoint(make<Point>(3, 4))), "(3, 4)");
    auto m = make<Matrix>(2, 1, -1, 3, 10, 20);
    // (2*1 + -1*2 + 10, 1*1 + 3*2 + 20) gives (10, 27); deltaTransformPoint leaves out the
    // translation, giving (0, 7).
    EXPECT_EQ(text(*m->transformPoint(make<Point>(1, 2))), "(10, 27)");
    EXPECT_EQ(text(*m->deltaTransformPoint(make<Point>(1, 2))), "(0, 7)");
}

TEST_F(GeomMatrix, CloneAndFields)
{
    auto m = make<Matrix>(1, 2, 3, 4, 5, 6);
    auto copy = m->clone();
    m->identity();
    EXPECT_EQ(text(*copy), "(1, 2, 3, 4, 5, 6)");

    EXPECT_EQ(m->fieldNames(), (std::vector<std::string> {"a", "b", "c", "d", "tx", "ty"}));
    for (const std::string& name : m->fieldNames())
        m->setField(name, double(name.size()) + 0.5);
    EXPECT_EQ(text(*m), "(1.5, 1.5, 1.5, 1.5, 2.5, 2.5)");
    EXPECT_EQ(m->getField("tx").toDouble(), 2.5);
    // e is not a field name, so reading it by name gives null.
    EXPECT_TRUE(m->getField("e").isNull());
}

} // namespace
