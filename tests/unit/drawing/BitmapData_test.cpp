/*
 * Each BitmapData operation is checked by the exact text of the one native call it records, with
 * handles printed as "#n" and rectangles, points and transforms printed as field lists. The
 * fixture builds two zero-sized bitmaps, which get no native handle, gives them fake handles,
 * takes their handle text and then resets the fake, so each test starts with an empty call log.
 * Answers are planted with setResult, which lasts until the next reset, or with pushResult, which
 * is used by a single call. The tests also cover how constructor arguments are packed, byte-array
 * positions, pixel vectors, dispose, the loaders and the colour helpers.
 */
#include "velum/display/BitmapData.h"

#include "velum/errors/EOFError.h"
#include "velum/filters/BitmapFilter.h"
#include "velum/geom/ColorTransform.h"
#include "velum/geom/Matrix.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "kiln/Exception.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "tests/unit/drawing/FakeHandles.h"
#include "velum/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using velum::display::BitmapData;
using velum::geom::Point;
using velum::geom::Rectangle;
using velum::test::Fake;
using velum::test::handleText;
using Calls = std::vector<std::string>;

class BitmapDataTest : public ::testing::Test {
protected:
    // The order matters. The fake handles are assigned first, then handleText records get_id
    // calls, and the final reset clears both the creation calls and the id calls.
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
        // A 0 × 0 size makes no native create call and leaves the handle null, so a fake handle is
        // put in by hand.
        bitmap = kiln::make<BitmapData>(0, 0);
        bitmap->velHandle = Fake::newHandle();
        source = kiln::make<BitmapData>(0, 0);
        source->velHandle = Fake::newHandle();
        h = handleText(bitmap->velHandle);
        s = handleText(source->velHandle);
        Fake::reset();
    }

    kiln::Ref<BitmapData> bitmap;
    kiln::Ref<BitmapData> source;
    std::string h;
    std::string s;
};

kiln::Ref<Rectangle> rect(double x, double y, double w, double hgt) { return kiln::make<Rectangle>(x, y, w, hgt); }

// Writes the bytes 0, 1, …, n-1 in order. Tests that depend on the read position set it
// explicitly.
kiln::Ref<velum::utils::ByteArray> bytesOf(int n)
{
    auto b = kiln::make<velum::utils::ByteArray>();
    for (int i = 0; i < n; ++i)
        b->writeByte(i);
    return b;
}

// The constructor sends width, height, a flags value (3 when transparent, 2 when opaque), the fill
// colour split into its low 24 RGB bits and its top byte as alpha, and the mode string or null.
// For example, 0x80FF0000 becomes 16711680 and 128, and the default fill becomes 16777215 and 255.
TEST_F(BitmapDataTest, ConstructorPacksFlagsColourAndAlpha)
{
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string call;
    };
    const Case cases[] = {
        {"defaults: transparent, opaque white", [] { (void)kiln::make<BitmapData>(10, 20); }, "vel_bitmap_data_create(10, 20, 3, 16777215, 255, null)"},
        {"opaque, fill 0", [] { (void)kiln::make<BitmapData>(10, 20, false, 0); }, "vel_bitmap_data_create(10, 20, 2, 0, 0, null)"},
        {"half-transparent red", [] { (void)kiln::make<BitmapData>(4, 5, true, int(0x80FF0000u)); },
         "vel_bitmap_data_create(4, 5, 3, 16711680, 128, null)"},
        {"GPU mode passed untouched", [] { (void)kiln::make<BitmapData>(1, 1, false, int(0xFF00FF00u), "gpu"); },
         R"(vel_bitmap_data_create(1, 1, 2, 65280, 255, "gpu"))"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the failing case. The reset before each case keeps one case's calls
        // from spilling into the next.
        SCOPED_TRACE(c.what);
        Fake::reset();
        c.make();
        EXPECT_EQ(Fake::calls(), Calls {c.call});
    }
}

TEST_F(BitmapDataTest, WhiteAndBlackAreOpaqueAndDistinct)
{
    // Both constants carry 0xFF in the alpha byte, so they are opaque.
    EXPECT_EQ(uint32_t(BitmapData::WHITE), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(BitmapData::BLACK), 0xFF000000u);
}

// A width or height below 1 makes no native call and leaves a null handle, including for negative
// sizes. A 2 × 2 bitmap does get an object handle from the fake.
TEST_F(BitmapDataTest, SizeBelowOneMakesNoNativeCallAndNoHandle)
{
    for (auto [w, hgt] : {std::pair {0, 10}, {10, 0}, {-3, 5}}) {
        auto b = kiln::make<BitmapData>(w, hgt);
        EXPECT_TRUE(b->velHandle.isNull()) << w << "x" << hgt;
    }
    EXPECT_EQ(Fake::calls(), Calls {});
    auto made = kiln::make<BitmapData>(2, 2);
    EXPECT_TRUE(made->velHandle.isObject());
}

// The cases show each method's argument order and conversions. setPixel32 sends the colour as a
// signed int (0xFF123456 becomes -15584170). fillRect splits colour and alpha, while fillRectEx
// sends the colour whole with alpha 255 unless given one. Copy calls put the source handle before
// the target, whereas applyFilter and draw put the target first. Defaults are noise(low 0, high
// 255, channels 7, false) and encode quality 0.9.
TEST_F(BitmapDataTest, OperationsSendOnePrimitiveWithArgumentsInOrder)
{
    // This is how the fake prints rect(1, 2, 3, 4) and Point(5, 6).
    const std::string r = "{x: 1, y: 2, width: 3, height: 4}";
    const std::string p = "{x: 5, y: 6}";
    // Arguments are the four multipliers and then the four offsets, so redMultiplier is 0.5 and
    // redOffset is 10.
    auto ct = kiln::make<velum::geom::ColorTransform>(0.5, 1, 1, 1, 10, 0, 0, 0);
    auto filter = kiln::make<velum::filters::BitmapFilter>("blur");
    struct Case {
        const char* what;
        std::function<void(BitmapData&)> op;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"getPixel", [](BitmapData& b) { (void)b.getPixel(3, 4); }, "vel_bitmap_data_get_pixel(" + h + ", 3, 4)"},
        {"getPixel32", [](BitmapData& b) { (void)b.getPixel32(3, 4); }, "vel_bitmap_data_get_pixel32(" + h + ", 3, 4)"},
        {"setPixel", [](BitmapData& b) { b.setPixel(3, 4, 0x123456); }, "vel_bitmap_data_set_pixel(" + h + ", 3, 4, 1193046)"},
        {"setPixel32", [](BitmapData& b) { b.setPixel32(3, 4, int(0xFF123456u)); },
         "vel_bitmap_data_set_pixel32(" + h + ", 3, 4, -15584170)"},
        {"fillRect splits the colour into RGB and alpha", [](BitmapData& b) { b.fillRect(rect(1, 2, 3, 4), int(0x80FF0000u)); },
         "vel_bitmap_data_fill(" + h + ", " + r + ", 16711680, 128)"},
        {"fillRectEx passes the colour whole with alpha 255",
         [](BitmapData& b) { b.fillRectEx(rect(1, 2, 3, 4), int(0x80FF0000u)); },
         "vel_bitmap_data_fill(" + h + ", " + r + ", -2130771968, 255)"},
        {"fillRectEx with an alpha", [](BitmapData& b) { b.fillRectEx(rect(1, 2, 3, 4), 0xFF, 7); },
         "vel_bitmap_data_fill(" + h + ", " + r + ", 255, 7)"},
        {"clear", [](BitmapData& b) { b.clear(int(0xFF00FF00u)); }, "vel_bitmap_data_clear(" + h + ", -16711936)"},
        {"scroll", [](BitmapData& b) { b.scroll(-2, 5); }, "vel_bitmap_data_scroll(" + h + ", -2, 5)"},
        {"colorTransform", [ct](BitmapData& b) { b.colorTransform(rect(1, 2, 3, 4), ct); },
         "vel_bitmap_data_color_transform(" + h + ", " + r
             + ", {redMultiplier: 0.5, greenMultiplier: 1, blueMultiplier: 1, alphaMultiplier: 1, redOffset: 10, "
               "greenOffset: 0, blueOffset: 0, alphaOffset: 0})"},
        {"copyPixels leaves out the alpha bitmap and point",
         [this](BitmapData& b) { b.copyPixels(source, rect(1, 2, 3, 4), kiln::make<Point>(5, 6), source, kiln::make<Point>(), true); },
         "vel_bitmap_data_copy(" + s + ", " + r + ", " + h + ", " + p + ", true)"},
        {"copyPixels without mergeAlpha", [this](BitmapData& b) { b.copyPixels(source, rect(1, 2, 3, 4), kiln::make<Point>(5, 6)); },
         "vel_bitmap_data_copy(" + s + ", " + r + ", " + h + ", " + p + ", false)"},
        {"copyChannel", [this](BitmapData& b) { b.copyChannel(source, rect(1, 2, 3, 4), kiln::make<Point>(5, 6), 1, 8); },
         "vel_bitmap_data_copy_channel(" + s + ", " + r + ", " + h + ", " + p + ", 1, 8)"},
        {"applyFilter", [this, filter](BitmapData& b) { b.applyFilter(source, rect(1, 2, 3, 4), kiln::make<Point>(5, 6), filter); },
         "vel_bitmap_data_apply_filter(" + h + ", " + s + ", " + r + ", " + p + ", {type: \"blur\"})"},
        {"generateFilterRect passes no handle", [filter](BitmapData& b) { (void)b.generateFilterRect(rect(1, 2, 3, 4), filter); },
         "vel_bitmap_data_generate_filter_rect(" + r + ", {type: \"blur\"}, {x: 0, y: 0, width: 0, height: 0})"},
        {"getColorBoundsRect", [](BitmapData& b) { (void)b.getColorBoundsRect(int(0xFF000000u), 0x10); },
         "vel_bitmap_data_get_color_bounds_rect(" + h + ", -16777216, 16, true, {x: 0, y: 0, width: 0, height: 0})"},
        {"noise defaults", [](BitmapData& b) { b.noise(7); }, "vel_bitmap_data_noise(" + h + ", 7, 0, 255, 7, false)"},
        {"noise", [](BitmapData& b) { b.noise(7, 10, 20, 3, true); }, "vel_bitmap_data_noise(" + h + ", 7, 10, 20, 3, true)"},
        {"encode", [](BitmapData& b) { (void)b.encode(BitmapData::PNG); }, "vel_bitmap_data_encode(" + h + ", \"png\", 0.9)"},
        {"encode with quality", [](BitmapData& b) { (void)b.encode(BitmapData::JPG, 0.5); },
         "vel_bitmap_data_encode(" + h + ", \"jpg\", 0.5)"},
        {"setFormat", [](BitmapData& b) { b.setFormat(BitmapData::FORMAT_565); }, "vel_bitmap_data_set_format(" + h + ", 2)"},
        {"setFlags", [](BitmapData& b) { b.setFlags(BitmapData::TRANSPARENT); }, "vel_bitmap_data_set_flags(" + h + ", 1)"},
        {"createHardwareSurface", [](BitmapData& b) { b.createHardwareSurface(); },
         "vel_bitmap_data_create_hardware_surface(" + h + ")"},
        {"destroyHardwareSurface", [](BitmapData& b) { b.destroyHardwareSurface(); },
         "vel_bitmap_data_destroy_hardware_surface(" + h + ")"},
        {"dumpBits", [](BitmapData& b) { b.dumpBits(); }, "vel_bitmap_data_dump_bits(" + h + ")"},
        {"width", [](BitmapData& b) { (void)b.width(); }, "vel_bitmap_data_width(" + h + ")"},
        {"height", [](BitmapData& b) { (void)b.height(); }, "vel_bitmap_data_height(" + h + ")"},
        {"transparent", [](BitmapData& b) { (void)b.transparent(); }, "vel_bitmap_data_get_transparent(" + h + ")"},
        {"clone", [](BitmapData& b) { (void)b.clone(); }, "vel_bitmap_data_clone(" + h + ")"},
        {"draw of a bitmap data: the target surface first",
         [this](BitmapData& b) {
             // The colour transform is null here, and the blend mode travels as a plain string.
             b.draw(*source, kiln::make<velum::geom::Matrix>(2, 0, 0, 2, 1, 1), nullptr, "multiply", rect(1, 2, 3, 4), true);
         },
         "vel_render_surface_to_surface(" + h + ", " + s + ", {a: 2, b: 0, c: 0, d: 2, tx: 1, ty: 1}, null, \"multiply\", " + r
             + ", true)"},
        {"draw with defaults", [this](BitmapData& b) { b.draw(*source); },
         "vel_render_surface_to_surface(" + h + ", " + s + ", null, null, null, null, false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake::reset();
        c.op(*bitmap);
        EXPECT_EQ(Fake::calls(), Calls {c.call});
    }
}

// Native answers are read as integers, so a planted 800.0 gives 800. A call with no planted
// answer, such as height here, yields 0 or false.
TEST_F(BitmapDataTest, NativeAnswersAreReadAsIntegersWithNullAsZero)
{
    Fake::setResult("vel_bitmap_data_get_pixel", 0x123456);
    Fake::setResult("vel_bitmap_data_get_pixel32", int(0x80123456u));
    Fake::setResult("vel_bitmap_data_width", 800.0);
    Fake::setResult("vel_bitmap_data_get_transparent", true);
    EXPECT_EQ(bitmap->getPixel(0, 0), 0x123456);
    EXPECT_EQ(bitmap->getPixel32(0, 0), int(0x80123456u));
    EXPECT_EQ(bitmap->width(), 800);
    EXPECT_TRUE(bitmap->transparent());
    EXPECT_EQ(bitmap->height(), 0);

    Fake::setResult("vel_bitmap_data_height", 600);
    // rect() is built from two native reads, width and height, with x and y fixed at 0. width
    // still answers 800 because a setResult answer lasts until reset.
    auto r = bitmap->rect();
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(r->y, 0);
    EXPECT_EQ(r->width, 800);
    EXPECT_EQ(r->height, 600);

    // After the reset no answers are planted, so getPixel falls back to 0 and transparent to
    // false.
    Fake::reset();
    EXPECT_EQ(bitmap->getPixel(0, 0), 0);
    EXPECT_FALSE(bitmap->transparent());
}

// The rectangle returned is the very object passed to the module as argument 4, for the module to
// fill in. Argument 3 carries findColor, false here.
TEST_F(BitmapDataTest, RectangleResultsAreTheObjectsHandedToTheModule)
{
    auto bounds = bitmap->getColorBoundsRect(1, 1, false);
    EXPECT_EQ(Fake::arg(0, 4).asObject(), bounds.get());
    EXPECT_FALSE(Fake::arg(0, 3).toBool());
}

// The byte array is sent whole together with its current position, 4. Afterwards its position is
// moved to its length, 12.
TEST_F(BitmapDataTest, SetPixelsSendsThePositionAndAdvancesIt)
{
    auto bytes = bytesOf(12);
    bytes->position = 4;
    bitmap->setPixels(rect(0, 0, 2, 1), bytes);
    EXPECT_EQ(Fake::calls(), Calls {"vel_bitmap_data_set_bytes(" + h + ", {x: 0, y: 0, width: 2, height: 1}, {}, 4)"});
    EXPECT_EQ(Fake::arg(0, 2).asObject(), bytes.get());
    EXPECT_EQ(bytes->position, 12);
}

// Three pixels from 2 × 1.5 need more than the 8 bytes left after position 4. So the call raises
// before anything is sent, and the position stays at 4.
TEST_F(BitmapDataTest, SetPixelsPastTheEndOfTheDataRaisesAndSendsNothing)
{
    auto bytes = bytesOf(12);
    bytes->position = 4;
    // 2 x 1.5 pixels: the integer part of 12 bytes, with 8 left.
    try {
        bitmap->setPixels(rect(0, 0, 2, 1.5), bytes);
        FAIL() << "expected the end-of-file error";
    } catch (const kiln::Exception& e) {
        // The EOFError arrives as the payload of a kiln::Exception. e.text() is printed to help
        // diagnose a failure.
        EXPECT_NE(e.payload().as<velum::errors::EOFError>(), nullptr) << e.text();
    }
    EXPECT_EQ(Fake::calls(), Calls {});
    EXPECT_EQ(bytes->position, 4);
}

// getPixels returns the module's own byte array and moves its position to the end, 16 bytes here.
// The pushed answer is used up by the first call, so the second call yields null.
TEST_F(BitmapDataTest, GetPixelsLeavesThePositionAtTheEnd)
{
    auto answer = bytesOf(16);
    answer->position = 0;
    Fake::pushResult("vel_bitmap_data_get_pixels", answer);
    auto got = bitmap->getPixels(rect(0, 0, 2, 2));
    ASSERT_EQ(got.get(), answer.get());
    EXPECT_EQ(got->position, 16);
    EXPECT_EQ(Fake::calls(), Calls {"vel_bitmap_data_get_pixels(" + h + ", {x: 0, y: 0, width: 2, height: 2})"});
    EXPECT_EQ(bitmap->getPixels(rect(0, 0, 2, 2)), nullptr);
}

// The pixel count is the integer part of width × height (2.5 × 2 gives 5). A zero-filled array of
// that length is passed as argument 2 and is the same array returned.
TEST_F(BitmapDataTest, GetVectorPreparesAZeroArrayOfTheIntegerPixelCount)
{
    auto pixels = bitmap->getVector(rect(0, 0, 2.5, 2));
    EXPECT_EQ(Fake::calls(), Calls {"vel_bitmap_data_get_array(" + h + ", {x: 0, y: 0, width: 2.5, height: 2}, [0, 0, 0, 0, 0])"});
    EXPECT_EQ(Fake::arg(0, 2).asObject(), pixels.get());

    Fake::reset();
    // A zero or negative width, or a null rectangle, returns an empty array without any native
    // call.
    for (auto r : {rect(0, 0, 0, 5), rect(0, 0, -2, 3), kiln::Ref<Rectangle>()}) {
        auto empty = bitmap->getVector(r);
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->items.empty());
    }
    EXPECT_EQ(Fake::calls(), Calls {});
}

// The array must hold at least width × height items. Five items fall short of 3 × 2 = 6, so
// nothing is sent. Five items fill 5 × 1 exactly, so the call goes out.
TEST_F(BitmapDataTest, SetVectorIgnoresAnArrayShorterThanTheRectangle)
{
    auto pixels = kiln::make<kiln::Array>(std::vector<kiln::Dynamic> {1, 2, 3, 4, 5});
    bitmap->setVector(rect(0, 0, 3, 2), pixels);
    EXPECT_EQ(Fake::calls(), Calls {});
    bitmap->setVector(rect(0, 0, 5, 1), pixels);
    EXPECT_EQ(Fake::calls(), Calls {"vel_bitmap_data_set_array(" + h + ", {x: 0, y: 0, width: 5, height: 1}, [1, 2, 3, 4, 5])"});
}

// dispose only nulls the handle. Later operations still send their calls, now with a null handle.
TEST_F(BitmapDataTest, DisposeDropsTheHandleWithoutANativeCall)
{
    bitmap->dispose();
    EXPECT_TRUE(bitmap->velHandle.isNull());
    EXPECT_EQ(Fake::calls(), Calls {});
    bitmap->setPixel(1, 1, 0);
    EXPECT_EQ(Fake::calls(), Calls {"vel_bitmap_data_set_pixel(null, 1, 1, 0)"});
}

// lock and unlock record nothing. The set and the get in between go straight to the module, and
// 0xABCDEF is printed as 11259375.
TEST_F(BitmapDataTest, LockAndUnlockDoNothingBetweenReadsAndWrites)
{
    Fake::setResult("vel_bitmap_data_get_pixel", 0xABCDEF);
    bitmap->lock();
    bitmap->setPixel(1, 2, 0xABCDEF);
    int read = bitmap->getPixel(1, 2);
    bitmap->unlock(rect(0, 0, 1, 1));
    EXPECT_EQ(read, 0xABCDEF);
    EXPECT_EQ(Fake::calls(), (Calls {"vel_bitmap_data_set_pixel(" + h + ", 1, 2, 11259375)",
                                     "vel_bitmap_data_get_pixel(" + h + ", 1, 2)"}));
}

// load sends the path and 0, and loadFromBytes sends the byte array itself and null. Each returns
// a new BitmapData holding whatever handle the module answered.
TEST_F(BitmapDataTest, LoadersAndCloneGiveANewBitmapDataWithTheModulesHandle)
{
    auto loaded = BitmapData::load("pics/a.png");
    EXPECT_TRUE(loaded->velHandle.isObject());
    auto bytes = bytesOf(3);
    auto fromBytes = BitmapData::loadFromBytes(bytes);
    EXPECT_TRUE(fromBytes->velHandle.isObject());
    EXPECT_EQ(Fake::calls(), (Calls {R"(vel_bitmap_data_load("pics/a.png", 0))", "vel_bitmap_data_from_bytes({}, null)"}));
    EXPECT_EQ(Fake::arg(1, 0).asObject(), bytes.get());

    Fake::reset();
    // Both vectors are wrapped in new ByteArrays before the call: the image bytes become arguments
    // 0 and the alpha bytes argument 1, keeping their length and order.
    auto standard = BitmapData::loadFromStandardBytes({1, 2, 3}, std::vector<uint8_t> {9});
    auto* wrapped = Fake::arg(0, 0).as<velum::utils::ByteArray>();
    auto* alpha = Fake::arg(0, 1).as<velum::utils::ByteArray>();
    ASSERT_NE(wrapped, nullptr);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(wrapped->length, 3);
    EXPECT_EQ(wrapped->getAt(2), 3);
    EXPECT_EQ(alpha->length, 1);

    // A failed load keeps what the module answered: null.
    Fake::setResult("vel_bitmap_data_clone", kiln::Dynamic());
    // clone still returns a BitmapData when the module answers null; only its handle is null.
    EXPECT_TRUE(bitmap->clone()->velHandle.isNull());
}

// createColor puts the alpha (default 0xFF) into the top byte over the RGB value. extractAlpha
// reads the top byte as 0–255 even when the sign bit is set, and extractColor keeps the low 24
// bits.
TEST_F(BitmapDataTest, ColourHelpers)
{
    EXPECT_EQ(BitmapData::createColor(0x123456), int(0xFF123456u));
    EXPECT_EQ(BitmapData::createColor(0x123456, 0), 0x123456);
    EXPECT_EQ(BitmapData::createColor(0x123456, 0x80), int(0x80123456u));
    // The rgb part is not masked.
    EXPECT_EQ(BitmapData::createColor(0x7F123456, 0), 0x7F123456);
    EXPECT_EQ(BitmapData::extractAlpha(int(0x80123456u)), 128);
    EXPECT_EQ(BitmapData::extractAlpha(int(0xFF000000u)), 255);
    EXPECT_EQ(BitmapData::extractColor(int(0x80123456u)), 0x123456);
}

} // namespace
