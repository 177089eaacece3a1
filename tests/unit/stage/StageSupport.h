// What the stage tests share: a managed stage on the recording fake at 30 frames per second with
// one child, a scripted clock, and one log of everything that happens, in order: the primitives
// the stage sends (clock reads and the pump itself left out), the events the stage and the child
// hear, and the managed stage's three hooks.
#pragma once

#include "velum/display/Sprite.h"
#include "velum/events/Event.h"
#include "kiln/Values.h"
#include "velum/stage/ManagedStage.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "velum/utils/CallbackTimer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace velum::test {

using Log = std::vector<std::string>;

// A stage event record with the given fields.
inline kiln::Ref<kiln::AnonObject> record(std::initializer_list<std::pair<const char*, kiln::Dynamic>> fields)
{
    auto r = kiln::make<kiln::AnonObject>();
    for (const auto& [name, v] : fields)
        r->setField(name, v);
    return r;
}

inline void stopAllTimers()
{
    while (!utils::CallbackTimer::sRunningTimers.empty())
        utils::CallbackTimer::sRunningTimers.front()->stop();
}

class StageTest : public ::testing::Test {
protected:
    static constexpr const char* kHeardTypes[]
        = {"enterFrame", "render", "resize", "activate", "deactivate", "focusIn", "focusOut"};

    void SetUp() override
    {
        startFrameworkOnce();
        Fake::reset();
        stopAllTimers();
        Fake::setTime(0);
        stage = kiln::make<display::ManagedStage>(800, 600);
        stage->velSetFrameRate(30);
        child = kiln::make<display::Sprite>();
        stage->addChild(child);
        stage->beginRender = note("beginRender");
        stage->endRender = note("endRender");
        stage->setNextWake = kiln::Function::fromLambda([this](kiln::Args a) {
            flush();
            log.push_back("setNextWake " + a[0].toString());
        });
        for (const char* type : kHeardTypes) {
            stage->addEventListener(type, hear("stage"));
            child->addEventListener(type, hear("child"));
        }
        forget();
    }

    void TearDown() override { stopAllTimers(); }

    // Pumps `r` into the stage at `seconds` on the clock.
    void pumpAt(double seconds, const kiln::Ref<kiln::AnonObject>& r)
    {
        Fake::setTime(seconds);
        stage->pumpEvent(r);
    }
    void pollAt(double seconds) { pumpAt(seconds, record({{"type", display::ManagedStage::etPoll}})); }

    // The first frame, at `seconds`: the frame clock starts there, and the log starts after it.
    void firstFrameAt(double seconds)
    {
        pollAt(seconds);
        forget();
    }

    // What happened since the last take, in order.
    Log take()
    {
        flush();
        Log out = std::move(log);
        log.clear();
        return out;
    }
    // Clears the fake's record and the log; the clock keeps its time.
    void forget()
    {
        double now = utils::CallbackTimer::stamp();
        Fake::reset();
        Fake::setTime(now);
        seen = 0;
        log.clear();
    }

    // The two lines every event ends with: the delay handed to the native module, then the
    // same delay handed to the host's hook.
    [[nodiscard]] Log wake(const std::string& delay) const
    {
        return {"vel_stage_set_next_wake(" + handle() + ", " + delay + ")", "setNextWake " + delay};
    }
    [[nodiscard]] std::string handle() const { return "#" + std::to_string(stage->velID); }
    [[nodiscard]] std::string rendered() const { return "vel_render_stage(" + handle() + ")"; }

    static Log join(std::initializer_list<Log> parts)
    {
        Log all;
        for (const Log& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    // A function that writes `text` into the log when called.
    kiln::Function note(const std::string& text)
    {
        return kiln::Function::fromLambda([this, text](kiln::Args) {
            flush();
            log.push_back(text);
        });
    }

    kiln::Function hear(const std::string& who)
    {
        return kiln::Function::fromLambda([this, who](kiln::Args a) {
            flush();
            log.push_back(who + " " + a[0].as<events::Event>()->type());
        });
    }

    // Moves the primitives called since the last flush into the log.
    void flush()
    {
        Log calls = Fake::calls();
        for (; seen < calls.size(); ++seen) {
            const std::string& c = calls[seen];
            if (c.rfind("vel_time_stamp(", 0) == 0 || c.rfind("vel_managed_stage_pump_event(", 0) == 0)
                continue;
            log.push_back(c);
        }
    }

    kiln::Ref<display::ManagedStage> stage;
    kiln::Ref<display::Sprite> child;
    Log log;
    size_t seen = 0;
};

} // namespace velum::test
