#include "velum/stage/Stage.h"

#include "tests/unit/stage/StageSupport.h"

#include <cmath>
#include <limits>

namespace {

using velum::display::ManagedStage;
using velum::test::Fake;
using velum::test::Log;
using velum::test::record;

class StageFrameLoop : public velum::test::StageTest {
protected:
    // One frame of the frame clock as a managed stage renders it.
    [[nodiscard]] Log frame() const
    {
        return {"beginRender", "child enterFrame", "stage enterFrame", rendered(), "endRender"};
    }
};

TEST_F(StageFrameLoop, ThirtyFramesASecondWakeFiveMillisecondsBeforeEachFrameIsDue)
{
    firstFrameAt(10.0);
    // 20 ms after the frame: nothing to draw, and the next frame is due in 1/30 s - 20 ms, less
    // the early wake-up of 5 ms.
    pollAt(10.020);
    EXPECT_EQ(take(), wake("0.008333333333"));
    // Still 0.1 ms short of the due time: the module is asked to call again at once.
    pollAt(10.0332);
    EXPECT_EQ(take(), wake("-0.004866666667"));
    // Due: one frame, and a whole period to the next one.
    pollAt(10.0334);
    EXPECT_EQ(take(), join({frame(), wake("0.02833333333")}));
}

TEST_F(StageFrameLoop, WakeIsTheEarlierOfTheNextTimerAndTheNextFrame)
{
    struct Case {
        const char* what;
        double timerMs; // < 0 for no timer
        const char* delay;
    };
    const Case cases[] = {
        {"no timer", -1, "0.008333333333"},
        {"a timer due now (the painter's row timer)", 0, "0"},
        {"a timer due before the frame", 5, "0.005"},
        {"a timer due after the frame", 100, "0.008333333333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velum::test::stopAllTimers();
        stage->velLastRender = 0;
        firstFrameAt(10.0);
        Fake::setTime(10.020);
        if (c.timerMs >= 0)
            kiln::make<velum::utils::CallbackTimer>(c.timerMs);
        pollAt(10.020);
        EXPECT_EQ(take(), wake(c.delay));
    }
}

TEST_F(StageFrameLoop, AnOverdueFrameIsDrawnOnceAndTheNextIsCountedFromThatPoll)
{
    firstFrameAt(10.0);
    // Two periods late: one frame, not two, and the next period starts now.
    pollAt(10.1);
    EXPECT_EQ(take(), join({frame(), wake("0.02833333333")}));
    pollAt(10.1);
    EXPECT_EQ(take(), wake("0.02833333333"));
    pollAt(10.12);
    EXPECT_EQ(take(), wake("0.008333333333"));
    pollAt(10.14);
    EXPECT_EQ(take(), join({frame(), wake("0.02833333333")}));
}

TEST_F(StageFrameLoop, WithoutAPositiveFrameRateOnlyRedrawAndResizeRender)
{
    for (double rate : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE("frame rate " + kiln::numberText(rate));
        stage->velSetFrameRate(rate);
        stage->velLastRender = 0;
        forget();
        for (double t : {0.0, 10.0, 1000.0}) {
            pollAt(t);
            EXPECT_EQ(take(), wake("315000"));
        }
        pumpAt(1000.5, record({{"type", ManagedStage::etRedraw}}));
        EXPECT_EQ(take(), join({frame(), wake("315000")}));
        stage->resize(640, 480);
        EXPECT_EQ(take(), join({{"stage resize", "beginRender", rendered(), "endRender"}, wake("315000")}));
    }
}

TEST_F(StageFrameLoop, FramePeriodIsOneOverTheRateOrTheRateItself)
{
    struct Case {
        double rate;
        double period;
    };
    for (const Case& c : {Case {100, 0.01}, Case {30, 1.0 / 30}, Case {0.5, 2}, Case {0, 0}, Case {-4, -4}}) {
        EXPECT_EQ(stage->velSetFrameRate(c.rate), c.rate);
        EXPECT_EQ(stage->frameRate, c.rate);
        EXPECT_EQ(stage->velFramePeriod, c.period) << "rate " << c.rate;
    }
    stage->velSetFrameRate(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(stage->velFramePeriod));
}

TEST_F(StageFrameLoop, ARenderRequestReplacesTheFramesOwnRendering)
{
    stage->renderRequest = note("renderRequest");
    firstFrameAt(10.0);
    pollAt(10.04);
    EXPECT_EQ(take(), join({{"renderRequest"}, wake("0.02833333333")}));
}

TEST_F(StageFrameLoop, RenderBroadcastsEnterFrameThenRenderAfterInvalidateThenDraws)
{
    firstFrameAt(10.0);
    stage->invalidate();
    pumpAt(10.01, record({{"type", ManagedStage::etRedraw}}));
    EXPECT_EQ(take(),
        join({{"beginRender", "child enterFrame", "stage enterFrame", "child render", "stage render", rendered(),
                  "endRender"},
            wake("0.01833333333")}));
    // "render" goes out once per invalidate.
    pumpAt(10.02, record({{"type", ManagedStage::etRedraw}}));
    EXPECT_EQ(take(), join({frame(), wake("0.008333333333")}));
}

TEST_F(StageFrameLoop, ResizeDispatchesOnTheStageAndRendersAtOnceUnlessARenderRequestIsSet)
{
    struct Case {
        const char* what;
        bool withRequest;
        Log heard;
    };
    const Case cases[] = {
        {"no render request: drawn at once, without enterFrame", false,
            {"stage resize", "beginRender", rendered(), "endRender"}},
        {"a render request: nothing drawn", true, {"stage resize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stage->renderRequest = c.withRequest ? note("renderRequest") : kiln::Function();
        stage->velLastRender = 0;
        firstFrameAt(10.0);
        pumpAt(10.01, record({{"type", ManagedStage::etResize}, {"x", 640}, {"y", 480}}));
        EXPECT_EQ(take(), join({c.heard, wake("0.01833333333")}));
    }
}

TEST_F(StageFrameLoop, InactiveStageDrawsNothingAndSleepsByTimersAlone)
{
    struct Case {
        bool pause;
        // The delays with no timer: after deactivating at 10.02, after a poll at 10.06 and after a
        // redraw at 10.07.
        const char* delays[3];
    };
    for (const Case& c : {Case {true, {"315000", "315000", "315000"}},
             Case {false, {"0.02833333333", "0.02833333333", "0.01833333333"}}}) {
        SCOPED_TRACE(c.pause ? "pauseWhenDeactivated" : "without pauseWhenDeactivated");
        stage->pauseWhenDeactivated = c.pause;
        stage->active = true;
        stage->velLastRender = 0;
        firstFrameAt(10.0);
        double lastRenderHeard = -1;
        auto probe = kiln::Function::fromLambda([&](kiln::Args) { lastRenderHeard = stage->velLastRender; });
        stage->addEventListener("deactivate", probe);
        pumpAt(10.02, record({{"type", 21}}));
        stage->removeEventListener("deactivate", probe);
        EXPECT_EQ(take(), join({{"child deactivate", "stage deactivate"}, wake(c.delays[0])}));
        // The frame clock restarts at the moment of deactivation, before anyone hears of it.
        EXPECT_EQ(lastRenderHeard, 10.02);
        EXPECT_FALSE(stage->active);
        // A frame falls due; the hooks run around a render that draws nothing.
        pollAt(10.06);
        EXPECT_EQ(take(), join({{"beginRender", "endRender"}, wake(c.delays[1])}));
        pumpAt(10.07, record({{"type", ManagedStage::etRedraw}}));
        EXPECT_EQ(take(), join({{"beginRender", "endRender"}, wake(c.delays[2])}));
    }
}

TEST_F(StageFrameLoop, ActivationIsBroadcastOnceThenPolls)
{
    firstFrameAt(10.0);
    // Already active: no second "activate".
    pumpAt(10.01, record({{"type", 20}}));
    EXPECT_EQ(take(), wake("0.01833333333"));

    pumpAt(10.5, record({{"type", 21}}));
    take();
    auto timer = kiln::make<velum::utils::CallbackTimer>(100.0);
    timer->run = note("timer");
    // The managed stage's own poll comes first and fires the timer; the frame it finds due draws
    // nothing while inactive. Then "activate", and the poll after it finds nothing more due.
    pumpAt(10.61, record({{"type", 20}}));
    EXPECT_EQ(take(),
        join({{"timer", "beginRender", "endRender", "child activate", "stage activate"}, wake("0.02833333333")}));
    EXPECT_TRUE(stage->active);
    pumpAt(10.62, record({{"type", 20}}));
    EXPECT_EQ(take(), wake("0.01833333333"));
}

TEST_F(StageFrameLoop, ShouldRotateAnswersTwoForPortraitOnly)
{
    struct Case {
        kiln::Dynamic value;
        int result;
    };
    const Case cases[] = {{1, 2}, {1.0, 2}, {0, 7}, {2, 7}, {3, 7}, {6, 7}, {-1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + c.value.toString());
        stage->velLastRender = 0;
        firstFrameAt(10.0);
        auto r = record({{"type", ManagedStage::etShouldRotate}, {"value", c.value}, {"result", 7}});
        pumpAt(10.01, r);
        EXPECT_EQ(r->getField("result").toInt(), c.result);
        EXPECT_EQ(take(), wake("0.01833333333"));
    }
}

TEST_F(StageFrameLoop, CodesWithoutHandlingChangeNothingButStillComputeTheWake)
{
    for (int type : {0, 13, 18, 29, 30, 255, -1}) {
        SCOPED_TRACE("type " + std::to_string(type));
        stage->velLastRender = 0;
        firstFrameAt(10.0);
        auto r = record(
            {{"type", type}, {"x", 5}, {"y", 6}, {"value", 1}, {"id", child->velID}, {"flags", 1}, {"result", 7}});
        pumpAt(10.01, r);
        EXPECT_EQ(take(), wake("0.01833333333"));
        EXPECT_EQ(r->getField("result").toInt(), 7);
        EXPECT_TRUE(stage->active);
        EXPECT_EQ(stage->velLastRender, 10.0);
    }
}

TEST(StageWake, AnOverdueFrameGivesANegativeDelayWhenNothingPolled)
{
    velum::test::startFrameworkOnce();
    Fake::reset();
    velum::test::stopAllTimers();
    int id = 0;
    kiln::Dynamic handle = Fake::newHandle(&id);
    auto stage = kiln::make<velum::display::Stage>(handle, 320, 240);
    EXPECT_EQ(Fake::callsOf("vel_set_stage_handler"),
        (Log {"vel_set_stage_handler(#" + std::to_string(id) + ", fn, 320, 240)"}));
    stage->velSetFrameRate(30);
    // The plain stage polls only on a poll record; an unknown record at 10 s finds the first
    // frame 9.97 s overdue. A due timer would give 0; the frame makes it negative.
    Fake::setTime(10.0);
    kiln::make<velum::utils::CallbackTimer>(0.0);
    stage->velProcessStageEvent(kiln::Dynamic(record({{"type", 0}})));
    EXPECT_EQ(Fake::callsOf("vel_stage_set_next_wake"),
        (Log {"vel_stage_set_next_wake(#" + std::to_string(id) + ", -9.971666667)"}));
    EXPECT_TRUE(Fake::callsOf("vel_render_stage").empty());
    velum::test::stopAllTimers();
}

} // namespace
