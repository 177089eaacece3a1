/*
 * Tests for Timer, the event-dispatching timer built on CallbackTimer. start places a callback
 * timer in the shared run list. Each due poll bumps currentCount and dispatches "timer", and
 * reaching repeatCount stops the timer and then dispatches "timerComplete". The listen helper
 * records each event's type, clock in ms, count and running flag, so the expected logs show
 * whether counting and stopping happen before dispatch. Further tests cover delay validation,
 * setDelay, reset, repeated start and stop, listener errors, and the lifetime of timers held only
 * by the run list.
 */
#include "velum/utils/Timer.h"

#include "velum/errors/Error.h"
#include "velum/events/TimerEvent.h"
#include "kiln/Exception.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "tests/unit/utils/TimerFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using velum::events::TimerEvent;
using velum::test::Fake;
using velum::utils::CallbackTimer;
using velum::utils::Timer;

class TimerTest : public velum::test::TimerFixture {
protected:
    static void pollAt(double seconds)
    {
        Fake::setTime(seconds);
        CallbackTimer::velCheckTimers();
    }

    // Logs each "timer" and "timerComplete" of `t` as "type@ms count running".
    void listen(Timer& t)
    {
        // The same recording listener is attached for both event types.
        for (const char* type : {TimerEvent::TIMER, TimerEvent::TIMER_COMPLETE}) {
            t.addEventListener(type, kiln::Function::fromLambda([this, &t](kiln::Args a) {
                auto* e = a[0].as<velum::events::Event>();
                ASSERT_NE(e, nullptr);
                // Each event must target the Timer itself and arrive as a TimerEvent.
                EXPECT_EQ(e->target().asObject(), &t);
                EXPECT_NE(dynamic_cast<TimerEvent*>(e), nullptr);
                // GetMS is rounded because seconds such as 0.3 do not convert to an exact whole
                // number of milliseconds.
                log.push_back(e->type() + "@" + std::to_string(int(std::lround(CallbackTimer::GetMS()))) + " "
                              + std::to_string(t.currentCount) + (t.running ? " running" : " stopped"));
            }));
        }
    }

    // This is a fixture member, so the listeners capture `this` and the log lives as long as the
    // test.
    std::vector<std::string> log;
};

TEST_F(TimerTest, RepeatCountThreeFiresThreeTimesThenCompletesAfterStopping)
{
    auto t = kiln::make<Timer>(100, 3);
    listen(*t);
    t->start();
    // The polls at 0.05 and 0.15 s fall between due times, and those at 0.4 and 0.5 s come after
    // completion, so none of them fire.
    for (double s : {0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5})
        pollAt(s);
    // The third "timer" already reads "stopped": reaching repeatCount stops the timer before its
    // last "timer" event is dispatched.
    EXPECT_EQ(log, (std::vector<std::string> {
                       "timer@100 1 running",
                       "timer@200 2 running",
                       "timer@300 3 stopped",
                       "timerComplete@300 3 stopped",
                   }));
    EXPECT_FALSE(t->running);
    EXPECT_TRUE(t->timer.expired());
    EXPECT_TRUE(CallbackTimer::sRunningTimers.empty());
}

TEST_F(TimerTest, RepeatCountZeroOrNegativeNeverCompletes)
{
    // A repeat count of zero or below is treated as unlimited.
    for (int repeat : {0, -1}) {
        log.clear();
        // The clock is reset because the previous iteration left it at 0.05 s.
        Fake::setTime(0);
        auto t = kiln::make<Timer>(10, repeat);
        listen(*t);
        t->start();
        for (int i = 1; i <= 5; ++i)
            pollAt(0.01 * i);
        EXPECT_EQ(log.size(), 5u) << repeat;
        EXPECT_EQ(log.back(), "timer@50 5 running") << repeat;
        t->stop();
    }
}

TEST_F(TimerTest, DelayZeroFiresOnEveryPoll)
{
    auto t = kiln::make<Timer>(0, 0);
    listen(*t);
    t->start();
    pollAt(0);
    pollAt(0);
    pollAt(0.001);
    EXPECT_EQ(t->currentCount, 3);
}

TEST_F(TimerTest, ConstructorRejectsNegativeAndNonFiniteDelays)
{
    const double bad[] = {-1, -0.001, std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double delay : bad) {
        try {
            kiln::make<Timer>(delay);
            ADD_FAILURE() << "no raise for " << delay;
        } catch (const kiln::Exception& e) {
            auto* error = e.payload().as<velum::errors::Error>();
            ASSERT_NE(error, nullptr) << delay;
            EXPECT_EQ(e.text(), "The delay specified is negative or not a finite number");
            // The constructor raises an Error payload with errorID 0 and fixed text for each bad
            // delay.
            EXPECT_EQ(error->errorID, 0);
        }
    }
    auto t = kiln::make<Timer>(0);
    // repeatCount defaults to 0, which means unlimited.
    EXPECT_EQ(t->repeatCount, 0);
    EXPECT_FALSE(t->running) << "construction does not start";
    EXPECT_TRUE(CallbackTimer::sRunningTimers.empty());
    EXPECT_EQ(t->toString(), "[object velum.utils.Timer]");
}

TEST_F(TimerTest, ChangingTheDelayWhileRunningRestartsTheCountdown)
{
    auto t = kiln::make<Timer>(100);
    listen(*t);
    t->start();
    pollAt(0.1);
    pollAt(0.15);
    EXPECT_EQ(t->setDelay(200), 200);
    // The countdown restarts from the setDelay call at 150 ms: 150 + 200 = 350, then 550. The
    // polls at 0.2, 0.3 and 0.349 s fire nothing.
    for (double s : {0.2, 0.3, 0.349, 0.35, 0.55})
        pollAt(s);
    EXPECT_EQ(log, (std::vector<std::string> {"timer@100 1 running", "timer@350 2 running", "timer@550 3 running"}));
    // Only one callback timer is running, so the old one was replaced rather than joined.
    EXPECT_EQ(CallbackTimer::sRunningTimers.size(), 1u);
}

TEST_F(TimerTest, ChangingTheDelayWhileStoppedOnlyStoresIt)
{
    auto t = kiln::make<Timer>(100);
    // Unlike the constructor, setDelay on a stopped timer stores even a negative value without
    // raising.
    t->setDelay(-5);
    EXPECT_EQ(t->delay(), -5);
    EXPECT_FALSE(t->running);
    EXPECT_TRUE(CallbackTimer::sRunningTimers.empty());
}

TEST_F(TimerTest, ResetStopsAndZeroesSoTheNextStartIsAFullRun)
{
    auto t = kiln::make<Timer>(100, 3);
    listen(*t);
    t->start();
    pollAt(0.1);
    pollAt(0.2);
    t->reset();
    EXPECT_FALSE(t->running);
    EXPECT_EQ(t->currentCount, 0);
    EXPECT_TRUE(CallbackTimer::sRunningTimers.empty());
    pollAt(0.3);
    EXPECT_EQ(log.size(), 2u) << "no firing after reset";

    log.clear();
    // The start happens at 0.3 s, so the first firing is due at 400 ms and the count runs from 1
    // again.
    t->start();
    for (double s : {0.4, 0.5, 0.6})
        pollAt(s);
    EXPECT_EQ(log, (std::vector<std::string> {"timer@400 1 running", "timer@500 2 running", "timer@600 3 stopped",
                                              "timerComplete@600 3 stopped"}));
}

TEST_F(TimerTest, StopKeepsTheCountAndStartAfterACompletedRunCompletesAtOnce)
{
    auto t = kiln::make<Timer>(100, 2);
    listen(*t);
    t->start();
    pollAt(0.1);
    t->stop();
    // A second stop is harmless, and stopping keeps currentCount at 1.
    t->stop();
    EXPECT_EQ(t->currentCount, 1);
    t->start();
    t->start(); // already running: no second callback timer
    EXPECT_EQ(CallbackTimer::sRunningTimers.size(), 1u);
    // This firing brings the count to repeatCount 2, so the run completes at 200 ms.
    pollAt(0.2);
    EXPECT_EQ(log.back(), "timerComplete@200 2 stopped");

    log.clear();
    // Starting after a completed run: the next firing takes the count to 3, already past
    // repeatCount, so the timer stops and completes on that same poll.
    t->start();
    pollAt(0.3);
    EXPECT_EQ(log, (std::vector<std::string> {"timer@300 3 stopped", "timerComplete@300 3 stopped"}));
}

TEST_F(TimerTest, ListenerErrorLeavesThePollAfterTheCountAndTheStop)
{
    auto t = kiln::make<Timer>(100, 1);
    t->addEventListener(TimerEvent::TIMER,
                        kiln::Function::fromLambda([](kiln::Args) { kiln::raise(std::string("listener failed")); }));
    t->start();
    try {
        pollAt(0.1);
        ADD_FAILURE() << "the listener's error must reach the poll's caller";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "listener failed");
    }
    // The count was bumped and the timer stopped before the listener raised, so the error does not
    // leave the timer running.
    EXPECT_EQ(t->currentCount, 1);
    EXPECT_FALSE(t->running);
}

TEST_F(TimerTest, RunningTimerLivesOnWithoutOutsideReferencesAndDiesWhenStopped)
{
    int fired = 0;
    kiln::Weak<Timer> counted;
    kiln::Weak<Timer> endless;
    {
        auto t = kiln::make<Timer>(10, 2);
        t->addEventListener(TimerEvent::TIMER, kiln::Function::fromLambda([&](kiln::Args) { ++fired; }));
        t->start();
        counted.reset(t.get());
        auto u = kiln::make<Timer>(10);
        u->start();
        endless.reset(u.get());
    }
    pollAt(0.01);
    pollAt(0.02);
    EXPECT_EQ(fired, 2);
    // Completing after 2 firings removed the counted timer's callback timer, which released the
    // Timer.
    EXPECT_TRUE(counted.expired()) << "a completed timer is released";
    ASSERT_FALSE(endless.expired()) << "the run list keeps a running timer";
    // Stopping the callback timer itself also lets the event timer go.
    CallbackTimer::sRunningTimers.front()->stop();
    EXPECT_TRUE(endless.expired());
}

TEST_F(TimerTest, TimerEventTextAndClone)
{
    // Arguments are type, bubbles and cancelable.
    auto e = kiln::make<TimerEvent>(TimerEvent::TIMER_COMPLETE, true, false);
    EXPECT_EQ(e->toString(), "[TimerEvent type=timerComplete bubbles=true cancelable=false]");
    auto copy = e->clone();
    ASSERT_NE(dynamic_cast<TimerEvent*>(copy.get()), nullptr);
    EXPECT_NE(copy.get(), e.get());
    EXPECT_EQ(copy->toString(), e->toString());
    // Bubbles and cancelable default to false.
    EXPECT_EQ(kiln::make<TimerEvent>("timer")->toString(), "[TimerEvent type=timer bubbles=false cancelable=false]");
}

} // namespace
