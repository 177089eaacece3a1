/*
 * Tests of ColorTransform's colour accessors, concat and by-name fields, comparing whole values
 * through the exact-text helper. Setting a colour zeroes the three colour multipliers and puts the
 * colour's low three bytes into the red, green and blue offsets, leaving alpha alone. Reading the
 * colour back truncates each offset and combines them without masking.
 */
#include "velum/geom/ColorTransform.h"

#include "tests/support/TestFramework.h"
#include "tests/unit/geom/GeomText.h"

#include <gtest/gtest.h>

namespace {

using kiln::make;
using velum::geom::ColorTransform;
using velum::test::text;

class GeomColorTransform : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }
};

TEST_F(GeomColorTransform, SettingTheColourMakesItsBytesTheOffsets)
{
    auto ct = make<ColorTransform>(0.5, 0.5, 0.5, 0.25, 1, 2, 3, 40);
    // 0xFF8000 splits into offsets 255, 128 and 0; the multipliers become 0, while alpha keeps
    // 0.25 and 40.
    EXPECT_EQ(ct->setColor(0xFF8000), 0xFF8000);
    EXPECT_EQ(text(*ct), "(0, 0, 0, 0.25, 255, 128, 0, 40)");
    EXPECT_EQ(ct->color(), 0xFF8000);

    // Only the low three bytes are taken.
    EXPECT_EQ(ct->setColor(0x12345678), 0x345678);
    EXPECT_EQ(text(*ct), "(0, 0, 0, 0.25, 52, 86, 120, 40)");
}

TEST_F(GeomColorTransform, ReadingTheColourTruncatesAndDoesNotMask)
{
    struct Case {
        double red, green, blue;
        int color;
    };
    // Each offset is truncated towards zero and shifted without clamping. Red 256 gives 0x1000000,
    // green 300 spills into red's bits, blue -1 makes the whole result -1, and a NaN red counts as
    // 0.
    const Case cases[] = {
        {255, 128, 0, 0xFF8000},
        {1.9, -0.5, 2.7, 0x010002},
        {256, 0, 0, 0x1000000},
        {0, 300, 0, 300 << 8},
        {0, 0, -1, -1},
        {std::nan(""), 0, 7, 7},
    };
    for (const Case& c : cases) {
        auto ct = make<ColorTransform>(1, 1, 1, 1, c.red, c.green, c.blue);
        EXPECT_EQ(ct->color(), c.color) << text(*ct);
    }
}

TEST_F(GeomColorTransform, ConcatAddsTheMultipliers)
{
    auto ct = make<ColorTransform>();
    ct->concat(make<ColorTransform>());
    // Concatenating two identity transforms gives multipliers of 2, not 1.
    EXPECT_EQ(text(*ct), "(2, 2, 2, 2, 0, 0, 0, 0)");

    auto other = make<ColorTransform>(0.5, 1, 1.5, 0, 10, 20, 30, 40);
    auto mine = make<ColorTransform>(0.5, 0.25, 2, 1, 1, 2, 3, 4);
    mine->concat(other);
    // The multipliers are 0.5+0.5, 0.25+1, 2+1.5 and 1+0, and mine's offsets stay as they were.
    EXPECT_EQ(text(*mine), "(1, 1.25, 3.5, 1, 1, 2, 3, 4)");
}

TEST_F(GeomColorTransform, FieldsByName)
{
    auto ct = make<ColorTransform>();
    const std::vector<std::string> names = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                            "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
    EXPECT_EQ(ct->fieldNames(), names);
    double v = 0;
    for (const std::string& name : names)
        ct->setField(name, v += 1);
    EXPECT_EQ(text(*ct), "(1, 2, 3, 4, 5, 6, 7, 8)");
    EXPECT_EQ(ct->getField("blueOffset").toDouble(), 7);
    // color is not a field name, so reading it by name gives null.
    EXPECT_TRUE(ct->getField("color").isNull());
}

} // namespace
