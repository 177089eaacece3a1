/*
 * Checks ManagedStage against a fake native layer whose call log the tests compare. They cover
 * creation and handler registration, the render hooks and host wake delay around each record,
 * timers polled before a record is handled, and the records sent for resize and quit. The fixture
 * tests use support helpers to set the clock, pump records and collect notes; the two free tests
 * build their own stages.
 */
#include "velum/stage/ManagedStage.h"

#include "tests/unit/stage/StageSupport.h"

namespace {

using velum::display::ManagedStage;
using velum::test::Fake;
using velum::test::Log;
using velum::test::record;

class ManagedStageHost : public velum::test::StageTest { };

TEST(ManagedStage, CreatesItsNativeStageThenRegistersTheHandlerWithTheSameSize)
{
    velum::test::startFrameworkOnce();
    Fake::reset();
    // With these arguments the stage reports frameRate 100 and a frame period of 0.01 s, one over
    // the rate.
    auto stage = kiln::make<ManagedStage>(320, 240, 5);
    const std::string h = "#" + std::to_string(stage->velID);
    EXPECT_EQ(Fake::callsOf("vel_managed_stage_create"), (Log {"vel_managed_stage_create(320, 240, 5)"}));
    EXPECT_EQ(Fake::callsOf("vel_set_stage_handler"), (Log {"vel_set_stage_handler(" + h + ", fn, 320, 240)"}));
    EXPECT_EQ(stage->frameRate, 100);
    EXPECT_EQ(stage->velFramePeriod, 0.01);
    EXPECT_TRUE(stage->active);
    EXPECT_TRUE(stage->pauseWhenDeactivated);
    // Typed "Stage": the native object is named after the type and the id.
    EXPECT_EQ(Fake::callsOf("vel_display_object_set_name"),
        (Log {"vel_display_object_set_name(" + h + ", \"Stage " + std::to_string(stage->velID) + "\")"}));
    EXPECT_EQ(stage->velGetStage(), stage.get());
}

TEST_F(ManagedStageHost, PollsTimersBeforeHandlingTheRecordAndHandsTheDelayToTheHost)
{
    firstFrameAt(10.0);
    auto timer = kiln::make<velum::utils::CallbackTimer>(5.0);
    timer->run = note("timer");
    // At 10 s the timer is 5 ms away. At 10.02 s it is overdue and fires before the resize is
    // handled, and the delay is 0 while it is still behind.
    stage->resize(640, 480);
    Fake::setTime(10.02);
    stage->resize(640, 480);
    EXPECT_EQ(take(),
        join({{"stage resize", "beginRender", rendered(), "endRender"}, wake("0.005"),
            {"timer", "stage resize", "beginRender", rendered(), "endRender"}, wake("0")}));
}

TEST_F(ManagedStageHost, EveryRenderIsBracketedByTheHooksAndEveryEventEndsWithTheHostsWake)
{
    firstFrameAt(10.0);
    pollAt(10.04);
    pumpAt(10.05, record({{"type", ManagedStage::etRedraw}}));
    pollAt(10.06);
    // At 10.04 a frame renders and the wake is 0.02833. At 10.05 a redraw renders again, yet the
    // wake only drops by 0.01 to 0.01833. At 10.06 nothing renders and 0.00833 remains. So a
    // redraw does not move the next frame's due time.
    EXPECT_EQ(take(),
        join({{"beginRender", "child enterFrame", "stage enterFrame", rendered(), "endRender"}, wake("0.02833333333"),
            {"beginRender", "child enterFrame", "stage enterFrame", rendered(), "endRender"}, wake("0.01833333333"),
            wake("0.008333333333")}));
}

TEST_F(ManagedStageHost, ResizeAndQuitPumpTheirRecords)
{
    Fake::setTime(10.0);
    int quits = 0;
    stage->onQuit = kiln::Function::fromLambda([&](kiln::Args) { ++quits; });
    stage->resize(640, 480);
    stage->sendQuit();
    // Resize pumps one record carrying the new size as x and y; quit pumps one carrying only its
    // type and reaches onQuit once.
    EXPECT_EQ(Fake::callsOf("vel_managed_stage_pump_event"),
        (Log {"vel_managed_stage_pump_event(" + handle() + ", {type: 8, x: 640, y: 480})",
            "vel_managed_stage_pump_event(" + handle() + ", {type: 10})"}));
    EXPECT_EQ(quits, 1);
}

TEST(ManagedStage, TheHooksDoNothingUntilTheHostReplacesThem)
{
    velum::test::startFrameworkOnce();
    velum::test::stopAllTimers();
    auto plain = kiln::make<ManagedStage>(64, 48);
    plain->velSetFrameRate(30);
    Fake::reset();
    Fake::setTime(10.0);
    plain->pumpEvent(record({{"type", ManagedStage::etPoll}}));
    const std::string h = "#" + std::to_string(plain->velID);
    EXPECT_EQ(Fake::callsOf("vel_render_stage"), (Log {"vel_render_stage(" + h + ")"}));
    // Without replaced hooks, a poll at 10.0 still renders once and sets a wake of 0.02833 s.
    EXPECT_EQ(Fake::callsOf("vel_stage_set_next_wake"), (Log {"vel_stage_set_next_wake(" + h + ", 0.02833333333)"}));
}

} // namespace
