/*
 * Tests of Event on its own: a new event's defaults and its exact toString text, and how the two
 * stop calls set the cancel flags depending on cancelable. They also check that clone copies type
 * and flags but resets target, current target, phase and cancel flags, and that listener ids
 * restart from one after the class's static initialisation.
 */
#include "velum/events/Event.h"

#include "velum/events/EventPhase.h"
#include "velum/events/Listener.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using velum::events::Event;
using velum::events::EventPhase;

class EventCore : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }
};

TEST_F(EventCore, ANewEventHasDefaultsAndItsExactText)
{
    auto e = kiln::make<Event>("x");
    EXPECT_FALSE(e->bubbles());
    EXPECT_FALSE(e->cancelable());
    // A new event reads as at target, not as capturing.
    EXPECT_EQ(e->eventPhase(), EventPhase::AT_TARGET);
    EXPECT_TRUE(e->target().isNull());
    EXPECT_TRUE(e->currentTarget().isNull());
    EXPECT_EQ(e->toString(), "[Event type=x bubbles=false cancelable=false]");
    EXPECT_EQ(kiln::make<Event>(Event::ENTER_FRAME, true, true)->toString(),
              "[Event type=enterFrame bubbles=true cancelable=true]");
}

TEST_F(EventCore, StopFlagsAreSetOnlyOnCancelableEvents)
{
    struct Case {
        bool cancelable;
        bool immediate;
        bool cancelled;
        bool cancelledNow;
    };
    // Fields are cancelable, whether the immediate stop is called, and then the two expected
    // flags. stopPropagation sets only the cancelled flag, stopImmediatePropagation sets both, and
    // on a non-cancelable event neither call sets anything.
    const Case cases[] = {
        {false, false, false, false},
        {false, true, false, false},
        {true, false, true, false},
        {true, true, true, true},
    };
    for (const Case& c : cases) {
        auto e = kiln::make<Event>("x", false, c.cancelable);
        if (c.immediate)
            e->stopImmediatePropagation();
        else
            e->stopPropagation();
        EXPECT_EQ(e->velGetIsCancelled(), c.cancelled) << "cancelable=" << c.cancelable << " immediate=" << c.immediate;
        EXPECT_EQ(e->velGetIsCancelledNow(), c.cancelledNow)
            << "cancelable=" << c.cancelable << " immediate=" << c.immediate;
    }
}

TEST_F(EventCore, CloneCopiesTypeAndFlagsButNotTheDispatchState)
{
    auto e = kiln::make<Event>("x", true, true);
    auto target = kiln::make<kiln::Object>();
    // The same object serves as both target and current target, so the clone must clear both.
    e->velSetTarget(target);
    e->velSetCurrentTarget(target);
    e->velSetPhase(EventPhase::BUBBLING_PHASE);
    e->stopImmediatePropagation();

    auto copy = e->clone();
    EXPECT_EQ(copy->className(), "velum.events.Event");
    EXPECT_EQ(copy->toString(), "[Event type=x bubbles=true cancelable=true]");
    EXPECT_TRUE(copy->target().isNull());
    EXPECT_TRUE(copy->currentTarget().isNull());
    EXPECT_EQ(copy->eventPhase(), EventPhase::AT_TARGET);
    EXPECT_FALSE(copy->velGetIsCancelled());
    EXPECT_FALSE(copy->velGetIsCancelledNow());
}

TEST_F(EventCore, ListenerIdsCountFromOneAfterClassInitialisation)
{
    using velum::events::Listener;
    // The id counter is static and shared with other tests. Restoring the larger of the saved and
    // current values afterwards keeps later ids from repeating ones already handed out.
    int saved = Listener::sIDs;
    // Resets the counter, so the next two records get ids 1 and 2.
    Listener::velStaticInit();
    auto first = kiln::make<Listener>(kiln::Function(), false, 0);
    auto second = kiln::make<Listener>(kiln::Function(), true, 5);
    EXPECT_EQ(first->mID, 1);
    EXPECT_EQ(second->mID, 2);
    EXPECT_EQ(second->mPriority, 5);
    Listener::sIDs = std::max(saved, Listener::sIDs);
}

} // namespace
