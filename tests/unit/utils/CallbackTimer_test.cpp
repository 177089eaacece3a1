/*
 * Unit tests for the static polling scheduler of CallbackTimer. A scripted clock set through Fake
 * drives velCheckTimers, which fires due timers from the shared sRunningTimers list, and
 * velNextWake, which reports how long the stage may sleep. Each test starts from TimerFixture's
 * empty run list with the clock at zero. It then polls at chosen seconds and checks which
 * callbacks ran and in what order.
 */
#include "velum/utils/CallbackTimer.h"

#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "tests/unit/utils/TimerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velum::test::Fake;
using velum::utils::CallbackTimer;

class CallbackTimerTest : public velum::test::TimerFixture {
protected:
    // A timer of `interval` ms whose firings append `name` to `log`.
    static kiln::Ref<CallbackTimer> logging(double interval, std::string name, std::vector<std::string>& log)
    {
        auto t = kiln::make<CallbackTimer>(interval);
        // The lambda holds `log` by reference and `name` by value, so the caller's vector must
        // outlive the timer.
        t->run = kiln::Function::fromLambda([&log, name](kiln::Args) { log.push_back(name); });
        return t;
    }

    static void pollAt(double seconds)
    {
        // The clock is set before the check because velCheckTimers compares due times against the
        // native stamp.
        Fake::setTime(seconds);
        CallbackTimer::velCheckTimers();
    }
};

// Limits are in milliseconds and results in seconds: with no timers this limit comes back as
// 315000000 / 1000 = 315000.
constexpr double kLimit = 315000000; // what the stage passes

TEST_F(CallbackTimerTest, ClockIsTheNativeStampInSecondsAndMilliseconds)
{
    Fake::setTime(2.5);
    EXPECT_EQ(CallbackTimer::stamp(), 2.5);
    EXPECT_EQ(CallbackTimer::GetMS(), 2500);
    // An empty Dynamic from the native stamp call makes stamp() fall back to 0.
    Fake::setResult("vel_time_stamp", kiln::Dynamic());
    EXPECT_EQ(CallbackTimer::stamp(), 0);
}

TEST_F(CallbackTimerTest, LateTimerCatchesUpOneIntervalPerPollWithoutDrift)
{
    std::vector<double> dueSeen;
    auto t = kiln::make<CallbackTimer>(100);
    // By the time run is called, mFireAt has already been advanced by one interval, so the first
    // firing records 200.
    t->run = kiln::Function::fromLambda([&](kiln::Args) { dueSeen.push_back(t->mFireAt); });

    // First poll at 350 ms: due times 100, 200 and 300 are owed, one per poll, and the stage
    // is told not to sleep in between.
    for (int i = 0; i < 3; ++i) {
        pollAt(0.35);
        // Trace at 350 ms: firing 100 leaves the next due time at 200 and firing 200 leaves it at
        // 300, both overdue, so the result is 0. Firing 300 leaves it at 400, giving 0.05 s.
        EXPECT_DOUBLE_EQ(CallbackTimer::velNextWake(kLimit), i < 2 ? 0.0 : 0.05) << "after poll " << i;
    }
    // Each due time advances from the previous due time, not from the poll time, so late polls
    // cause no drift.
    EXPECT_EQ(dueSeen, (std::vector<double> {200, 300, 400})) << "run sees the next due time";
    pollAt(0.35);
    pollAt(0.399);
    EXPECT_EQ(dueSeen.size(), 3u) << "waits for 400 ms";
    pollAt(0.4);
    EXPECT_EQ(dueSeen.size(), 4u);
}

TEST_F(CallbackTimerTest, ZeroIntervalFiresOnEveryPoll)
{
    std::vector<std::string> log;
    auto t = logging(0, "z", log);
    // With interval 0 the due time always equals the time of the last firing, so even an unchanged
    // clock fires again.
    pollAt(0);
    pollAt(0);
    pollAt(0.001);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(CallbackTimerTest, PollVisitsNewTimersButNotTheOneMovedIntoAStoppedSlot)
{
    std::vector<std::string> log;
    kiln::Ref<CallbackTimer> created;
    auto a = kiln::make<CallbackTimer>(0);
    auto b = logging(0, "b", log);
    a->run = kiln::Function::fromLambda([&](kiln::Args) {
        log.push_back("a");
        // a stops itself from inside its own callback, mid-poll.
        a->stop();
        created = logging(0, "c", log);
    });

    pollAt(0);
    // a left its slot and b moved into it: b waits for the next poll; c, appended during the
    // poll, is visited in it.
    EXPECT_EQ(log, (std::vector<std::string> {"a", "c"}));
    log.clear();
    pollAt(0);
    // With a gone, the next poll visits b and then c in list order.
    EXPECT_EQ(log, (std::vector<std::string> {"b", "c"}));
}

TEST_F(CallbackTimerTest, RunListKeepsCreationOrderAndStopRemovesOnce)
{
    std::vector<std::string> log;
    auto first = logging(10, "1", log);
    auto second = logging(10, "2", log);
    auto third = logging(10, "3", log);
    second->stop();
    // The second stop is a no-op: the list shrinks from 3 to 2 only once.
    second->stop();
    EXPECT_FALSE(second->mRunning);
    ASSERT_EQ(CallbackTimer::sRunningTimers.size(), 2u);
    // Both remaining 10 ms timers are due at 0.01 s and fire in creation order.
    pollAt(0.01);
    EXPECT_EQ(log, (std::vector<std::string> {"1", "3"}));
}

TEST_F(CallbackTimerTest, DelayCallsItsFunctionOnceAndLeavesTheRunList)
{
    int calls = 0;
    auto t = CallbackTimer::delay(kiln::Function::fromLambda([&](kiln::Args) { ++calls; }), 50);
    pollAt(0.049);
    EXPECT_EQ(calls, 0);
    pollAt(0.2);
    // The delay timer left the run list after its one firing at 0.2 s, so this poll calls nothing.
    pollAt(0.3);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(CallbackTimer::sRunningTimers.empty());
    EXPECT_FALSE(t->mRunning);
}

TEST_F(CallbackTimerTest, NextWakeIsTheNearestDueTimeOrZeroWhenOverdue)
{
    struct Case {
        const char* what;
        std::vector<double> intervals; // timers created at 0 ms
        double now;                    // seconds
        double limit;
        double expected;
    };
    const Case cases[] = {
        {"no timers", {}, 1.0, kLimit, 315000},
        {"one future timer", {1000}, 0.25, kLimit, 0.75},
        {"nearest of two", {1000, 400}, 0.25, kLimit, 0.15},
        {"limit below the nearest", {1000}, 0.25, 100, 0.1},
        {"one overdue timer", {100}, 0.25, kLimit, 0},
        {"overdue after a future one", {1000, 100}, 0.25, kLimit, 0},
        {"due right now", {250}, 0.25, kLimit, 0},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so each one clears the run list and recreates its timers at
        // clock 0.
        stopAll();
        Fake::setTime(0);
        std::vector<kiln::Ref<CallbackTimer>> timers;
        for (double interval : c.intervals)
            timers.push_back(kiln::make<CallbackTimer>(interval));
        Fake::setTime(c.now);
        EXPECT_DOUBLE_EQ(CallbackTimer::velNextWake(c.limit), c.expected) << c.what;
    }
}

TEST_F(CallbackTimerTest, MeasureTracesTheSecondsTheFunctionTook)
{
    Fake::setTime(10);
    testing::internal::CaptureStdout();
    // The function moves the fake clock from 10 to 10.25, so the traced duration is exactly 0.25
    // s.
    CallbackTimer::measure(kiln::Function::fromLambda([](kiln::Args) { Fake::setTime(10.25); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "?:0: 0.25s\n");
}

} // namespace
