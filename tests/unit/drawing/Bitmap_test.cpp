/*
 * A Bitmap is checked as a display object that draws its bitmap data into its own graphics. Each
 * draw records a fixed rebuild: clear, a non-repeating bitmap fill, the data's width and height
 * reads, a rectangle of that size, and an end of fill. The fixture gives one bitmap data a fake
 * handle and plants 800 × 600 as its size. Because reset also drops planted answers, the tests
 * plant the size again after each reset.
 */
#include "velum/display/Bitmap.h"

#include "velum/display/Graphics.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "tests/unit/drawing/FakeHandles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velum::display::Bitmap;
using velum::display::BitmapData;
using velum::display::PixelSnapping;
using velum::test::Fake;
using velum::test::handleText;
using Calls = std::vector<std::string>;

class BitmapTest : public ::testing::Test {
protected:
    // The size is planted after the final reset so that it survives into the test body.
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
        data = kiln::make<BitmapData>(0, 0);
        data->velHandle = Fake::newHandle();
        d = handleText(data->velHandle);
        Fake::reset();
        Fake::setResult("vel_bitmap_data_width", 800);
        Fake::setResult("vel_bitmap_data_height", 600);
    }

    kiln::Ref<BitmapData> data;
    std::string d;
};

// The drawing of one rebuild: clear, a non-repeating fill with the bitmap data, its rectangle.
Calls rebuild(const std::string& g, const std::string& d, bool smooth)
{
    // The fill passes a null matrix and repeat false, with only the smoothing flag varying. The
    // rectangle size is whatever the width and height reads answer.
    return {"vel_gfx_clear(" + g + ")", "vel_gfx_begin_bitmap_fill(" + g + ", " + d + ", null, false, " + (smooth ? "true" : "false") + ")",
            "vel_bitmap_data_width(" + d + ")", "vel_bitmap_data_height(" + d + ")",
            "vel_gfx_draw_rect(" + g + ", 0, 0, 800, 600)", "vel_gfx_end_fill(" + g + ")"};
}

// Construction alone records creating a display object, reading its id, naming it "Bitmap <id>"
// and setting pixel snapping 1. With no bitmap data nothing is drawn.
TEST_F(BitmapTest, WithoutBitmapDataNothingIsDrawnAndSnappingIsAuto)
{
    auto bitmap = kiln::make<Bitmap>();
    // The expected text is built from velID directly, because calling handleText would record an
    // extra get_id call.
    std::string b = "#" + std::to_string(bitmap->velID);
    EXPECT_EQ(Fake::calls(), (Calls {"vel_create_display_object()", "vel_display_object_get_id(" + b + ")",
                                     "vel_display_object_set_name(" + b + ", \"Bitmap " + std::to_string(bitmap->velID) + "\")",
                                     "vel_display_object_set_pixel_snapping(" + b + ", 1)"}));
    EXPECT_EQ(bitmap->bitmapData, nullptr);
    EXPECT_FALSE(bitmap->smoothing);
}

TEST_F(BitmapTest, SettingBitmapDataDrawsOnceAndSmoothingRedraws)
{
    // PixelSnapping::NEVER is sent as 0.
    auto bitmap = kiln::make<Bitmap>(nullptr, PixelSnapping::NEVER);
    EXPECT_EQ(Fake::callsOf("vel_display_object_set_pixel_snapping").back(),
              "vel_display_object_set_pixel_snapping(#" + std::to_string(bitmap->velID) + ", 0)");
    Fake::reset();
    Fake::setResult("vel_bitmap_data_width", 800);
    Fake::setResult("vel_bitmap_data_height", 600);

    // The setter returns its argument. The first draw fetches the graphics object and then records
    // one rebuild.
    EXPECT_EQ(bitmap->setBitmapData(data), data);
    auto calls = Fake::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "vel_display_object_get_graphics(#" + std::to_string(bitmap->velID) + ")");
    // Called after the call list is captured, so any call this makes is cleared by the reset
    // below.
    std::string g = handleText(bitmap->graphics()->velHandle);
    EXPECT_EQ(Calls(calls.begin() + 1, calls.end()), rebuild(g, d, false));

    Fake::reset();
    Fake::setResult("vel_bitmap_data_width", 800);
    Fake::setResult("vel_bitmap_data_height", 600);
    // Turning smoothing on redraws at once with the fill's smoothing flag set. The second rebuild
    // records no new graphics fetch.
    EXPECT_TRUE(bitmap->setSmoothing(true));
    EXPECT_EQ(Fake::calls(), rebuild(g, d, true));

    // Null keeps the picture: nothing is redrawn.
    Fake::reset();
    EXPECT_EQ(bitmap->setBitmapData(nullptr), nullptr);
    EXPECT_EQ(Fake::calls(), Calls {});
}

TEST_F(BitmapTest, ConstructorWithBitmapDataDrawsItSmoothedAsAsked)
{
    // Bitmap data and smoothing given to the constructor give exactly one fill and one rectangle,
    // with smoothing true and repeat false.
    auto bitmap = kiln::make<Bitmap>(data, std::nullopt, true);
    EXPECT_EQ(bitmap->bitmapData, data);
    auto fills = Fake::callsOf("vel_gfx_begin_bitmap_fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_NE(fills[0].find(d + ", null, false, true)"), std::string::npos) << fills[0];
    EXPECT_EQ(Fake::callsOf("vel_gfx_draw_rect").size(), 1u);
}

} // namespace
