// A clean run list and a scripted clock at 0 for each timer test.
#pragma once

#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "velum/utils/CallbackTimer.h"

#include <gtest/gtest.h>

namespace velum::test {

class TimerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        startFrameworkOnce();
        Fake::reset();
        stopAll();
        Fake::setTime(0);
    }
    void TearDown() override { stopAll(); }

    // Timers left running by a test would fire in the next one.
    static void stopAll()
    {
        while (!utils::CallbackTimer::sRunningTimers.empty())
            utils::CallbackTimer::sRunningTimers.front()->stop();
    }
};

} // namespace velum::test
