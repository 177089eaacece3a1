/*
 * Tests velum::Lib against the recording fake. Each test's SetUp resets the fake and clears Lib's
 * static init flag, stage and root clip, so one test's window never carries over into the next.
 * The test then drives Lib and compares the recorded primitive calls as text. The framework itself
 * starts only once per process, and the last test checks the order in which that start-up ran the
 * class initialisers.
 */
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include "kiln/ClassRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using velum::test::Fake;

class LibTest : public ::testing::Test {
protected:
    // Clearing sIsInit matters: left set by an earlier test, create() would raise as it does on a
    // second call.
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
        velum::Lib::sIsInit = false;
        velum::Lib::velStage = nullptr;
        velum::Lib::velCurrent = nullptr;
    }
    // Drops the stage and root clip; sIsInit stays as the test left it until the next SetUp clears
    // it.
    void TearDown() override
    {
        velum::Lib::velStage = nullptr;
        velum::Lib::velCurrent = nullptr;
    }
};

TEST_F(LibTest, ApplicationMainRecordsIdentityThenCreatesTheWindow)
{
    // The fake's stage size answers become the window size: 800 and 600 reappear in
    // vel_create_main_frame and in initWidth and initHeight.
    Fake::setResult("vel_stage_get_stage_width", 800);
    Fake::setResult("vel_stage_get_stage_height", 600);
    velum::ApplicationMain::main();
    auto calls = Fake::calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], R"(vel_set_package("pellow", "ondrevel", "kestrum.lyapunov", "1.0.0"))");
    EXPECT_EQ(calls[1], R"(vel_create_main_frame(fn, 800, 600, 12, "ondrevel", null))");
    EXPECT_EQ(velum::Lib::company, "pellow");
    EXPECT_EQ(velum::Lib::initWidth, 800);
    EXPECT_EQ(velum::Lib::initHeight, 600);
    // The fake calls the frame-created callback at once with a fresh handle; the stage gets the
    // requested frame rate and white background, and the painter is on the root movie clip.
    EXPECT_TRUE(velum::Lib::velMainFrame.isObject());
    auto stage = velum::Lib::velGetStage();
    EXPECT_EQ(stage->frameRate, 30.0);
    // 16777215 is 0xFFFFFF, the white background. The handle is written as #velID of the stage.
    EXPECT_EQ(Fake::callsOf("vel_display_object_set_bg(").front(), "vel_display_object_set_bg(#" + std::to_string(stage->velID) + ", 16777215)");
    ASSERT_EQ(velum::Lib::velGetCurrent()->numChildren(), 1);
    EXPECT_EQ(velum::Lib::velGetCurrent()->getChildAt(0)->className(), "kestrum.lyapunov.Ondrevel");
}

// Before create() the stage getter raises kiln::Exception with this text, and exit() raises as
// well, while the root clip can already be obtained.
TEST_F(LibTest, StageIsNotReachableBeforeTheFrameExists)
{
    try {
        velum::Lib::velGetStage();
        FAIL() << "expected a raise";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "Error : stage can't be accessed until init is called");
    }
    EXPECT_THROW(velum::Lib::exit(), kiln::Exception);
    // The root movie clip exists before the stage and joins it when the frame is created.
    auto current = velum::Lib::velGetCurrent();
    EXPECT_EQ(current->parent(), nullptr);
    velum::Lib::create(kiln::Function::fromLambda([](kiln::Args) { }), 100, 100);
    EXPECT_EQ(current->parent(), velum::Lib::velGetStage().get());
}

TEST_F(LibTest, ExitRunsTheStageQuitHandlerWhichClosesTheLoop)
{
    velum::Lib::create(kiln::Function::fromLambda([](kiln::Args) { }), 100, 100);
    // Reset after create() so that only exit()'s calls remain to compare.
    Fake::reset();
    velum::Lib::exit();
    EXPECT_EQ(Fake::calls(), std::vector<std::string>{"vel_close()"});
}

TEST_F(LibTest, CreateWithDefaultsAsksForAFullScreenVelumWindow)
{
    // With only the callback and the size given, create() passes 15 and the title "Velum", and
    // leaves Lib with frame rate 60 and colour 0xFFFFFF.
    velum::Lib::create(kiln::Function::fromLambda([](kiln::Args) { }), 320, 200);
    EXPECT_EQ(Fake::callsOf("vel_create_main_frame"),
              std::vector<std::string>{R"(vel_create_main_frame(fn, 320, 200, 15, "Velum", null))"});
    EXPECT_EQ(velum::Lib::velFrameRate, 60.0);
    EXPECT_EQ(velum::Lib::velColor, 0xFFFFFF);
}

// The second create() raises without a second vel_create_main_frame and leaves initWidth at the
// first call's 800.
TEST_F(LibTest, SecondCreateRaisesAndLeavesTheFirstWindow)
{
    auto noop = kiln::Function::fromLambda([](kiln::Args) { });
    velum::Lib::create(noop, 800, 600);
    try {
        velum::Lib::create(noop, 10, 10);
        FAIL() << "expected a raise";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "velum.api.Lib.create called multiple times. This function is automatically called by the project code.");
    }
    EXPECT_EQ(Fake::callsOf("vel_create_main_frame").size(), 1u);
    EXPECT_EQ(velum::Lib::initWidth, 800);
}

TEST_F(LibTest, FacadeOperationsSendTheirPrimitives)
{
    velum::Lib::pause();
    velum::Lib::resume();
    velum::Lib::setIcon("icon.png");
    velum::Lib::close();
    velum::Lib::forceClose();
    int calls = 0;
    // postUICallback runs the callback before returning, and it adds nothing to the recorded
    // calls.
    velum::Lib::postUICallback(kiln::Function::fromLambda([&](kiln::Args) { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Fake::calls(), (std::vector<std::string>{"vel_pause_animation()", "vel_resume_animation()",
                                                        R"(vel_set_icon("icon.png"))", "vel_close()", "vel_terminate()"}));
}

// Every class's static initialisation is registered once: run twice, a class would load its
// primitives again after everything that depends on them.
TEST(StartUpOrder, EveryStaticInitialisationRunsOnceLoaderFirstThenTheDisplayList)
{
    velum::test::startFrameworkOnce();
    // A set catches any class name that appears twice in the order start-up recorded.
    const std::vector<std::string>& order = kiln::ClassRegistry::instance().initOrder();
    std::set<std::string> seen;
    for (const std::string& name : order)
        EXPECT_TRUE(seen.insert(name).second) << name << " is initialised twice";
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "velum.Loader");
    // The first class after the loader to load primitives is DisplayObject.
    EXPECT_EQ(order[1], "velum.display.DisplayObject");
}

} // namespace
