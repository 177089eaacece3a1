// The stage's poll drives the loaders, and pending transfers keep its wake-up delay short.
#include "velum/net/URLLoader.h"

#include "velum/stage/ManagedStage.h"
#include "tests/unit/net/NetSupport.h"
#include "velum/utils/CallbackTimer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velum::display::ManagedStage;
using velum::net::URLLoader;
using velum::test::Fake;

class StagePollsLoaders : public velum::test::LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        while (!velum::utils::CallbackTimer::sRunningTimers.empty())
            velum::utils::CallbackTimer::sRunningTimers.front()->stop();
        Fake::setTime(0);
        stage = kiln::make<ManagedStage>(800, 600);
        // No frame clock: the delay is bounded by timers and pending work only.
        stage->velSetFrameRate(0);
    }

    // Pumps a poll record and answers the last delay the stage asked the module for, as text.
    std::string pollAndWake()
    {
        Fake::setResult("vel_curl_get_code", 200);
        auto r = kiln::make<kiln::AnonObject>();
        r->setField("type", ManagedStage::etPoll);
        stage->pumpEvent(r);
        auto wakes = Fake::callsOf("vel_stage_set_next_wake");
        if (wakes.empty())
            return "no wake-up asked";
        const std::string& last = wakes.back();
        return last.substr(last.rfind(", ") + 2, last.size() - last.rfind(", ") - 3);
    }

    kiln::Ref<ManagedStage> stage;
};

TEST_F(StagePollsLoaders, PendingTransfersAreAdvancedByThePollAndShortenTheWakeUp)
{
    EXPECT_EQ(pollAndWake(), "315000");
    EXPECT_TRUE(Fake::callsOf("vel_curl").empty()) << "nothing to advance";

    auto loader = kiln::make<URLLoader>();
    loader->load(request("http://example.org/"));
    Fake::reset();
    scriptUpdate(2, 1, 10);
    EXPECT_EQ(pollAndWake(), "0.02");
    EXPECT_FALSE(Fake::callsOf("vel_curl_process_loaders").empty());
    EXPECT_EQ(loader->bytesLoaded, 1) << "the poll updated the loader";

    stage->velSetActive(false);
    EXPECT_EQ(pollAndWake(), "0.5") << "inactive and paused";
    stage->velSetActive(true);

    scriptUpdate(3, 10, 10);
    EXPECT_EQ(pollAndWake(), "315000") << "the transfer finished during this poll";
    EXPECT_EQ(loader->state, URLLoader::urlComplete);
}

} // namespace
