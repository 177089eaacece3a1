/*
 * Runs the Ondrevel painter on a 9 x 7 managed stage of the recording fake. SetUp sets
 * ONDREVEL_WORKERS to 1, pins the fake clock and stage size, and clears Lib's stage and root clip
 * before creating the stage; TearDown removes the variable and the globals again. Each test adds a
 * painter to the root clip, which starts it, calls its handlers directly, and then checks the
 * recorded primitives and the painter's private counters through OndrevelTestAccess.
 */
#include "velum/app/Lib.h"
#include "ondrevel/Ondrevel.h"
#include "velum/display/Bitmap.h"
#include "velum/display/MovieClip.h"
#include "velum/events/Event.h"
#include "velum/stage/ManagedStage.h"
#include "tests/support/FakeControl.h"
#include "tests/support/OndrevelTestAccess.h"
#include "tests/support/TestFramework.h"
#include "velum/utils/Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using kestrum::lyapunov::Ondrevel;
using kestrum::lyapunov::OndrevelTestAccess;
using velum::test::Fake;

// A managed stage of the fake module as the program's stage, with a root movie clip on it.
class OndrevelOnFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        // One worker: every timer event computes and paints one row on this thread.
        setenv("ONDREVEL_WORKERS", "1", 1);
        Fake::reset();
        Fake::setTime(1.0);
        Fake::setResult("vel_stage_get_stage_width", 9);
        Fake::setResult("vel_stage_get_stage_height", 7);
        velum::Lib::velCurrent = nullptr;
        velum::Lib::velStage = nullptr;
        velum::Lib::createManagedStage(9, 7);
    }
    void TearDown() override
    {
        unsetenv("ONDREVEL_WORKERS");
        velum::Lib::velCurrent = nullptr;
        velum::Lib::velStage = nullptr;
    }
};

TEST_F(OndrevelOnFake, OneTimerEventReadsAndWritesEachComputedPixelInRowOrder)
{
    auto painter = kiln::make<Ondrevel>();
    velum::Lib::velGetCurrent()->addChild(painter);
    // Reset after the painter starts, so only the primitives of this one calcNext remain.
    Fake::reset();
    painter->calcNext(nullptr);

    std::vector<std::string> pixelCalls;
    for (const std::string& name : Fake::names())
        if (name == "vel_bitmap_data_get_pixel" || name == "vel_bitmap_data_set_pixel")
            pixelCalls.push_back(name);
    std::vector<std::string> expected;
    // The expected sequence is a get then a set for each of x 0 to 7 of row 0, strictly
    // interleaved; the check at 759 looks for ", x, 0)" in each get.
    for (int x = 0; x < 8; ++x) {
        expected.push_back("vel_bitmap_data_get_pixel");
        expected.push_back("vel_bitmap_data_set_pixel");
    }
    EXPECT_EQ(pixelCalls, expected);
    auto gets = Fake::callsOf("vel_bitmap_data_get_pixel(");
    ASSERT_EQ(gets.size(), 8u);
    for (int x = 0; x < 8; ++x)
        EXPECT_NE(gets[size_t(x)].find(", " + std::to_string(x) + ", 0)"), std::string::npos) << gets[size_t(x)];
    // After one event the painter's row counter has moved from 0 to 1.
    EXPECT_EQ(OndrevelTestAccess::row(*painter), 1);
}

TEST_F(OndrevelOnFake, StartingConfiguresTheStageAndListensForResizeAndClick)
{
    auto painter = kiln::make<Ondrevel>();
    velum::Lib::velGetCurrent()->addChild(painter);
    auto stage = velum::Lib::velGetStage();
    EXPECT_TRUE(stage->hasEventListener("resize"));
    EXPECT_TRUE(stage->hasEventListener("click"));
    auto calls = Fake::calls();
    // Index of the first recorded call with this prefix, or -1 if there is none.
    auto indexOf = [&](const std::string& prefix) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0)
                return int(i);
        return -1;
    };
    // Align before scale mode; then the picture's bitmap data: opaque (flags 2), black, alpha 0.
    EXPECT_LT(indexOf("vel_stage_set_align("), indexOf("vel_stage_set_scale_mode("));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "vel_bitmap_data_create(9, 7, 2, 0, 0, null)"), calls.end());
    // The painter is named after its own class.
    const std::string id = std::to_string(painter->velID);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "vel_display_object_set_name(#" + id + ", \"Ondrevel " + id + "\")"), calls.end());
    // The counters right after start: 7 passes, 4 iterations, 1 pre-iteration.
    EXPECT_EQ(OndrevelTestAccess::passes(*painter), 7);
    EXPECT_EQ(OndrevelTestAccess::iter(*painter), 4);
    EXPECT_EQ(OndrevelTestAccess::preIter(*painter), 1);
    EXPECT_TRUE(OndrevelTestAccess::timer(*painter)->running);
}

TEST_F(OndrevelOnFake, ANewPictureDropsOnlyTheBitmapsItCoversCompletely)
{
    auto painter = kiln::make<Ondrevel>();
    velum::Lib::velGetCurrent()->addChild(painter);
    ASSERT_EQ(painter->numChildren(), 1);
    // The fake reports every bitmap data as 9 x 7 until told otherwise.
    Fake::setResult("vel_bitmap_data_width", 9);
    Fake::setResult("vel_bitmap_data_height", 7);
    for (int i = 0; i < 20; ++i)
        painter->resize(nullptr);
    EXPECT_EQ(painter->numChildren(), 1);
    // A larger earlier picture stays visible below a smaller new one.
    Fake::setResult("vel_bitmap_data_width", 20);
    Fake::setResult("vel_bitmap_data_height", 20);
    // With bitmaps now reported 20 x 20, the earlier bitmap is kept and a second child appears.
    painter->resize(nullptr);
    EXPECT_EQ(painter->numChildren(), 2);
}

} // namespace
