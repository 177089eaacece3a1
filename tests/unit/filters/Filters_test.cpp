// The filter classes: registered by name, fields reflected by the names the native module reads,
// and clones that share nothing with their original.
#include "velum/app/ApplicationMain.h"
#include "velum/filters/BevelFilter.h"
#include "velum/filters/BlurFilter.h"
#include "velum/filters/ColorMatrixFilter.h"
#include "velum/filters/ConvolutionFilter.h"
#include "velum/filters/DropShadowFilter.h"
#include "velum/filters/GlowFilter.h"
#include "kiln/ClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velum::filters;

// For each class name, the registry must hold an entry with a create function. The test then
// checks the made object's class name, its type field, and one named field with its default.
TEST(FilterClasses, EachIsRegisteredAndMadeWithItsKindAndDefaults)
{
    velum::registerAllClasses();
    struct Case {
        const char* name;
        const char* type;
        const char* field;
        double value;
    };
    const Case cases[] = {
        {"velum.filters.BlurFilter", "blur", "blurX", 4},
        {"velum.filters.DropShadowFilter", "dropShadow", "angle", 45},
        {"velum.filters.GlowFilter", "glow", "color", 0xFF0000},
        {"velum.filters.ColorMatrixFilter", "colorMatrix", "matrix", 0},
        {"velum.filters.ConvolutionFilter", "convolution", "divisor", 1},
        {"velum.filters.BevelFilter", "bevel", "highlightColor", 0xFFFFFF},
    };
    for (const auto& c : cases) {
        const kiln::ClassInfo* info = kiln::ClassRegistry::instance().find(c.name);
        // info is tested before create, so a missing registration fails the case instead of
        // crashing.
        ASSERT_TRUE(info && info->create) << c.name;
        kiln::Ref<kiln::Object> made = info->create();
        EXPECT_EQ(made->className(), c.name);
        EXPECT_EQ(made->getField("type").toString(), c.type) << c.name;
        auto names = made->fieldNames();
        EXPECT_NE(std::find(names.begin(), names.end(), c.field), names.end()) << c.name << " " << c.field;
        // matrix holds an array, not a number, so its value is checked separately below.
        if (std::string(c.field) != "matrix") {
            EXPECT_EQ(made->getField(c.field).toDouble(), c.value) << c.name << " " << c.field;
        }
    }
    // The colour matrix starts as the identity.
    auto cm = kiln::make<ColorMatrixFilter>();
    ASSERT_EQ(cm->matrix->items.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(cm->matrix->items[size_t(i)].toDouble(), i % 6 == 0 ? 1.0 : 0.0) << i;
}

TEST(FilterClasses, FieldsSetByNameAreReadBackByName)
{
    auto bevel = kiln::make<BevelFilter>();
    bevel->setField("bevelType", std::string("outer"));
    bevel->setField("strength", 2.5);
    // quality is passed as an int, set by name, and read back with toInt.
    bevel->setField("quality", 3);
    bevel->setField("knockout", true);
    EXPECT_EQ(bevel->bevelType, "outer");
    EXPECT_EQ(bevel->getField("strength").toDouble(), 2.5);
    EXPECT_EQ(bevel->getField("quality").toInt(), 3);
    EXPECT_TRUE(bevel->getField("knockout").toBool());
    EXPECT_EQ(bevel->getField("type").toString(), "bevel");
    // An unknown name reads as null instead of failing.
    EXPECT_TRUE(bevel->getField("noSuchField").isNull());
}

TEST(FilterClasses, ClonesKeepEveryValueAndShareNoMatrix)
{
    auto conv = kiln::make<ConvolutionFilter>(
        3, 1, kiln::make<kiln::Array>(std::vector<kiln::Dynamic> {1.0, 2.0, 1.0}), 4, 7, false, false, 0x123456, 0.5);
    auto copy = conv->clone();
    // Every field but the matrix is compared by value; the matrix is checked apart because the
    // clone must hold its own array.
    for (const auto& name : conv->fieldNames()) {
        if (name != "matrix") {
            EXPECT_EQ(copy->getField(name), conv->getField(name)) << name;
        }
    }
    auto* copied = copy->getField("matrix").as<kiln::Array>();
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, conv->matrix.get());
    // Writing into the original's array after cloning must not show up in the copy.
    conv->matrix->items[0] = 9.0;
    EXPECT_EQ(copied->items[0].toDouble(), 1.0);

    auto shadow = kiln::make<DropShadowFilter>(7, 30, 0x00FF00, 0.25, 2, 3, 1.5, 2, true, true, true);
    auto again = shadow->clone();
    for (const auto& name : shadow->fieldNames())
        EXPECT_EQ(again->getField(name), shadow->getField(name)) << name;
    // Changing the original after cloning leaves the copy's distance at 7.
    shadow->distance = 1;
    EXPECT_EQ(again->getField("distance").toDouble(), 7);
    EXPECT_EQ(kiln::make<GlowFilter>()->clone()->className(), "velum.filters.GlowFilter");
    // The third constructor argument reads back as quality and is carried into the clone.
    EXPECT_EQ(kiln::make<BlurFilter>(1, 2, 3)->clone()->getField("quality").toInt(), 3);
}
