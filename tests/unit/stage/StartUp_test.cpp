// What happens once the main frame exists: the stage, the root movie clip and the start of the
// application class.
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/display/MovieClip.h"
#include "velum/display/Sprite.h"
#include "kiln/ClassRegistry.h"
#include "kiln/Exception.h"
#include "kiln/Values.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using velum::Lib;
using velum::test::Fake;

// Lib keeps the stage, the root clip, the main frame and its init flag in static fields. Each test
// therefore clears them before and after, so nothing made by one test is seen by the next.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
        resetLib();
    }
    void TearDown() override { resetLib(); }

    static void resetLib()
    {
        Lib::sIsInit = false;
        Lib::velStage = nullptr;
        Lib::velCurrent = nullptr;
        Lib::velMainFrame = kiln::Dynamic();
    }

    // What `f` raised, or "" when it raised nothing.
    static std::string raised(const std::function<void()>& f)
    {
        // Only `kiln::Exception` is caught. The prefix separates a string payload from an object
        // payload that has the same text.
        try {
            f();
        } catch (const kiln::Exception& e) {
            return (e.payload().isString() ? "string: " : "object: ") + e.text();
        }
        return "";
    }
};

TEST_F(StartUp, RootClipReadBeforeTheStageHasNoParentAndJoinsTheStageWhenTheFrameIsCreated)
{
    // Read before `create`, the clip is made with no stage to join. The second read returns that
    // same clip.
    auto current = Lib::velGetCurrent();
    EXPECT_EQ(current->parent(), nullptr);
    EXPECT_EQ(Lib::velGetCurrent(), current); // made once
    // By the time the start callback runs, the stage has the frame rate and colour given to
    // create, quitting closes the loop, and the root clip is on the stage.
    std::vector<std::string> atStart;
    Lib::create(kiln::Function::fromLambda([&](kiln::Args) {
        auto stage = Lib::velGetStage();
        atStart.push_back("frameRate " + kiln::numberText(stage->frameRate));
        atStart.push_back("period " + kiln::numberText(stage->velFramePeriod));
        atStart.push_back(std::string("onQuit ") + (stage->onQuit ? "set" : "null"));
        atStart.push_back(std::string("current on stage ") + (current->parent() == stage.get() ? "yes" : "no"));
        atStart.push_back("children " + std::to_string(stage->numChildren()));
    }),
        320, 200, 24.0, 0x123456);
    // The period 0.04166666667 is 1/24, the reciprocal of the frame rate given to `create`.
    EXPECT_EQ(atStart,
        (std::vector<std::string> {
            "frameRate 24", "period 0.04166666667", "onQuit set", "current on stage yes", "children 1"}));
    const std::string stageHandle = "#" + std::to_string(Lib::velGetStage()->velID);
    // The stage is the one of the frame the module handed to the callback.
    auto names = Fake::names();
    // The fake's record is searched for the frame-stage query, and its first argument must be the
    // main frame that Lib stored.
    auto frameStage = std::find(names.begin(), names.end(), "vel_get_frame_stage");
    ASSERT_NE(frameStage, names.end());
    EXPECT_EQ(Fake::arg(int(frameStage - names.begin()), 0).asObject(), Lib::velMainFrame.asObject());
    EXPECT_NE(Lib::velMainFrame.asObject(), nullptr);
    EXPECT_EQ(Fake::callsOf("vel_set_stage_handler"),
        (std::vector<std::string> {"vel_set_stage_handler(" + stageHandle + ", fn, 320, 200)"}));
    // 1193046 is 0x123456 in decimal, the colour passed to `create`.
    EXPECT_EQ(Fake::callsOf("vel_display_object_set_bg(" + stageHandle),
        (std::vector<std::string> {"vel_display_object_set_bg(" + stageHandle + ", 1193046)"}));
}

TEST_F(StartUp, RootClipFirstReadAfterTheStageExistsJoinsItAtOnce)
{
    Lib::create(kiln::Function::fromLambda([](kiln::Args) {}), 100, 100);
    // `create` alone does not make the root clip. The first read after it makes one, already
    // parented to the stage.
    EXPECT_EQ(Lib::velCurrent, nullptr);
    auto current = Lib::velGetCurrent();
    EXPECT_EQ(current->parent(), Lib::velGetStage().get());
}

TEST_F(StartUp, StageAndExitAreUnavailableBeforeTheFrameExists)
{
    const std::string text = "string: Error : stage can't be accessed until init is called";
    EXPECT_EQ(raised([] { Lib::velGetStage(); }), text);
    EXPECT_EQ(raised([] { Lib::exit(); }), text);
    // Both raise before any primitive is called, so the fake records nothing.
    EXPECT_TRUE(Fake::calls().empty());
}

TEST_F(StartUp, TheApplicationClassStartsThroughItsStaticMainOrAsADisplayObjectOnTheRootClip)
{
    auto& registry = kiln::ClassRegistry::instance();
    int mains = 0;
    // Four classes cover the start paths: one with a static main, one whose constructor builds a
    // Sprite, one that builds a plain object, and one with no constructor at all.
    registry.add({"test.startup.WithMain", {{"main", kiln::Function::fromLambda([&](kiln::Args) { ++mains; })}},
        [] { return kiln::Ref<kiln::Object>(kiln::make<velum::display::Sprite>()); }});
    registry.add(
        {"test.startup.SpriteClass", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<velum::display::Sprite>()); }});
    registry.add(
        {"test.startup.PlainObject", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<kiln::AnonObject>()); }});
    registry.add({"test.startup.NoConstructor", {}, nullptr});

    struct Case {
        const char* className;
        int mains;
        std::string raised;
        std::string childClass; // "" for none
    };
    const Case cases[] = {
        {"test.startup.WithMain", 1, "", ""},
        {"test.startup.SpriteClass", 0, "", "velum.display.Sprite"},
        {"test.startup.PlainObject", 0, "string: Invalid Cast", ""},
        {"test.startup.NoConstructor", 0, "string: Invalid Cast", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // Each case needs its own `create`, so the static Lib state is cleared first.
        resetLib();
        mains = 0;
        // `startClass` runs inside the start callback, when the stage and main frame exist. Its
        // raise is caught there, so the callback itself always returns.
        Lib::create(kiln::Function::fromLambda(
                        [&](kiln::Args) { EXPECT_EQ(raised([&] { velum::startClass(c.className); }), c.raised); }),
            100, 100);
        // A class with main is started only through main. Its constructor's Sprite never reaches
        // the root clip, which is why that case expects no child.
        EXPECT_EQ(mains, c.mains);
        auto current = Lib::velGetCurrent();
        EXPECT_EQ(current->parent(), Lib::velGetStage().get());
        if (c.childClass.empty()) {
            EXPECT_EQ(current->numChildren(), 0);
        } else {
            ASSERT_EQ(current->numChildren(), 1);
            EXPECT_EQ(current->getChildAt(0)->className(), c.childClass);
        }
    }
}

TEST_F(StartUp, ManagedStageIsTheStageWithoutAMainFrame)
{
    // The third argument is passed unchanged to the module's create primitive.
    auto stage = Lib::createManagedStage(640, 360, 3);
    EXPECT_EQ(Lib::initWidth, 640);
    EXPECT_EQ(Lib::initHeight, 360);
    EXPECT_EQ(Lib::velGetStage().get(), stage.get());
    EXPECT_EQ(Fake::callsOf("vel_managed_stage_create"),
        (std::vector<std::string> {"vel_managed_stage_create(640, 360, 3)"}));
    EXPECT_TRUE(Fake::callsOf("vel_create_main_frame").empty());
    EXPECT_TRUE(Lib::velMainFrame.isNull());
    EXPECT_EQ(Lib::velGetCurrent()->parent(), stage.get());
    // No quit handler is set on a managed stage, so exit does nothing.
    Fake::reset();
    Lib::exit();
    EXPECT_TRUE(Fake::calls().empty());
}

TEST_F(StartUp, TimerIsTheClockInWholeMilliseconds)
{
    struct Case {
        double seconds;
        int ms;
    };
    for (const Case& c :
        {Case {0, 0}, Case {0.0019, 1}, Case {12.3456, 12345}, Case {2.9999999, 2999}, Case {1000000.5, 1000000500}}) {
        Fake::setTime(c.seconds);
        // Seconds become whole milliseconds by dropping the fraction: 0.0019 gives 1 and 2.9999999
        // gives 2999. 1000000.5 s still fits in an int as 1000000500.
        EXPECT_EQ(Lib::getTimer(), c.ms) << c.seconds << " s";
    }
}

} // namespace
