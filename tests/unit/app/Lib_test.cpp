#include "app/ApplicationMain.h"
#include "app/Lib.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

namespace {

using velum::test::Fake;

class LibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
        velum::Lib::sIsInit = false;
    }
};

TEST_F(LibTest, ApplicationMainRecordsIdentityThenCreatesTheWindow)
{
    velum::ApplicationMain::main();
    auto calls = Fake::calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], R"(vel_set_package("pellow", "ondrevel", "kestrum.lyapunov", "1.0.0"))");
    EXPECT_EQ(calls[1], R"(vel_create_main_frame(fn, 800, 600, 12, "ondrevel", null))");
    EXPECT_EQ(velum::Lib::company, "pellow");
    EXPECT_EQ(velum::Lib::initWidth, 800);
    EXPECT_EQ(velum::Lib::initHeight, 600);
    // The fake calls the frame-created callback at once with a fresh handle.
    EXPECT_TRUE(velum::Lib::velMainFrame.isObject());
}

TEST_F(LibTest, CreateWithDefaultsAsksForAFullScreenVelumWindow)
{
    velum::Lib::create(kiln::Function::fromLambda([](kiln::Args) { }), 320, 200);
    EXPECT_EQ(Fake::callsOf("vel_create_main_frame"),
              std::vector<std::string>{R"(vel_create_main_frame(fn, 320, 200, 15, "Velum", null))"});
    EXPECT_EQ(velum::Lib::velFrameRate, 60.0);
    EXPECT_EQ(velum::Lib::velColor, 0xFFFFFF);
}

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
    velum::Lib::postUICallback(kiln::Function::fromLambda([&](kiln::Args) { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Fake::calls(), (std::vector<std::string>{"vel_pause_animation()", "vel_resume_animation()",
                                                        R"(vel_set_icon("icon.png"))", "vel_close()", "vel_terminate()"}));
}

} // namespace
