/*
 * Unit tests that pin down how the dispatcher behaves. Listeners for a type run in the order they
 * were added, whatever their priority. Duplicates are kept, removal takes the first entry that
 * matches both function and capture flag, and changes a listener makes during a dispatch show in
 * that same dispatch. The fixture starts the framework once, gives each test a fresh dispatcher,
 * and gathers what the listeners record into one list that each test compares whole. Later tests
 * cover target reporting, stop flags, exceptions, and which objects strong and weak registrations
 * keep alive; the fake native module's call log shows when weak-reference handles are asked.
 */
#include "velum/events/EventDispatcher.h"

#include "velum/events/Event.h"
#include "velum/events/IOErrorEvent.h"
#include "kiln/Exception.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using velum::events::Event;
using velum::events::EventDispatcher;
using velum::events::EventPhase;
using Calls = std::vector<std::string>;

class EventDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        // Each test starts with a new dispatcher. Tests that need a clean one partway through
        // assign this field again, which drops the old dispatcher along with its listeners.
        dispatcher = kiln::make<EventDispatcher>();
    }

    // A free function that records its name and the event's type.
    kiln::Function recorder(const std::string& name)
    {
        // Capturing this makes the function record into the fixture's list. a[0] is the dispatched
        // event, read as an Event so its type names the call; for example, recorder("a") on a
        // dispatch of "x" records "a x".
        return kiln::Function::fromLambda([this, name](kiln::Args a) {
            calls.push_back(name + " " + a[0].as<Event>()->type());
        });
    }
    // Records only the name, then runs the action on the event. This lets a listener change the
    // dispatcher or the event in the middle of a dispatch while the test still sees when it ran.
    kiln::Function doing(const std::string& name, std::function<void(Event*)> action)
    {
        return kiln::Function::fromLambda([this, name, action](kiln::Args a) {
            calls.push_back(name);
            action(a[0].as<Event>());
        });
    }
    // The fake keeps the arguments of every call it records, the listener records handed to
    // vel_weak_ref_create among them; forgetting the calls leaves those records to the
    // dispatcher alone, as with the real module.
    static void forgetRecordedCalls() { velum::test::Fake::reset(); }
    // Builds a non-bubbling event of the given type and returns dispatchEvent's result. The tests
    // expect false when the type has no listener array and true when it has one, even an empty
    // one.
    bool dispatch(const std::string& type, bool cancelable = false)
    {
        return dispatcher->dispatchEvent(kiln::make<Event>(type, false, cancelable));
    }

    kiln::Ref<EventDispatcher> dispatcher;
    // Shared record of calls in the order they happened; each test compares it whole.
    Calls calls;
};

// An object as a dynamic value. (A function of its own: g++ 12 reports a false "may be used
// uninitialized" when this conversion is expanded inline into a test body.)
kiln::Dynamic asValue(kiln::Object* object) { return kiln::Dynamic(object); }

// An object whose bound methods listen; it records into a shared list.
class Probe : public kiln::Object {
public:
    // Keeps a raw pointer to the fixture's list, so a Probe must not record after its test's
    // fixture is gone.
    Probe(Calls* calls, std::string name)
        : m_calls(calls)
        , m_name(std::move(name))
    {
    }
    void onEvent(Event* e) { m_calls->push_back(m_name + " " + e->type()); }

private:
    Calls* m_calls;
    std::string m_name;
};

// Priorities 0, 10 and -5 are given, yet the order stays a, b, c. The listener on y shows that
// only the dispatched type's array runs.
TEST_F(EventDispatch, CallsListenersInRegistrationOrderWhateverTheirPriority)
{
    dispatcher->addEventListener("x", recorder("a"), false, 0);
    dispatcher->addEventListener("x", recorder("b"), false, 10);
    dispatcher->addEventListener("x", recorder("c"), false, -5);
    dispatcher->addEventListener("y", recorder("other"));
    EXPECT_TRUE(dispatch("x"));
    EXPECT_EQ(calls, (Calls {"a x", "b x", "c x"}));
}

// f is added twice, once on each side of g. Removing f once drops its first entry, so the second
// dispatch runs g and then f.
TEST_F(EventDispatch, KeepsDuplicatesAndRemovesOnlyTheFirstMatch)
{
    auto f = recorder("f");
    dispatcher->addEventListener("x", f);
    dispatcher->addEventListener("x", recorder("g"));
    dispatcher->addEventListener("x", f);
    dispatch("x");
    dispatcher->removeEventListener("x", f);
    dispatch("x");
    EXPECT_EQ(calls, (Calls {"f x", "g x", "f x", "g x", "f x"}));
}

// Each removal before the first dispatch misses: one has the wrong capture flag, one a binding to
// another object, and one a type with no listeners. None of them fails, and probe still hears the
// first dispatch.
TEST_F(EventDispatch, RemovalNeedsTheSameFunctionAndCaptureFlag)
{
    auto probe = kiln::make<Probe>(&calls, "probe");
    auto other = kiln::make<Probe>(&calls, "other");
    dispatcher->addEventListener("x", kiln::bind(probe, &Probe::onEvent));
    dispatcher->removeEventListener("x", kiln::bind(probe, &Probe::onEvent), true);
    dispatcher->removeEventListener("x", kiln::bind(other, &Probe::onEvent));
    dispatcher->removeEventListener("unknown", kiln::bind(probe, &Probe::onEvent));
    dispatch("x");
    // A binding of the same method to the same object, taken anew, is the same listener.
    dispatcher->removeEventListener("x", kiln::bind(probe, &Probe::onEvent));
    dispatch("x");
    EXPECT_EQ(calls, (Calls {"probe x"}));
}

// Each case rebuilds the dispatcher so the cases share nothing. a and c are plain recorders, b
// runs the action, and two dispatches separated by "|" show the effect during the change and after
// it.
TEST_F(EventDispatch, ListenersChangingTheArrayDuringADispatch)
{
    // Each case: a, then b doing something, then c.
    auto c = recorder("c");
    auto added = recorder("added");
    // Holds b's own function so that its action can remove itself by the same function value.
    kiln::Function self;
    auto run = [&](std::function<void(Event*)> action) {
        calls.clear();
        dispatcher = kiln::make<EventDispatcher>();
        dispatcher->addEventListener("x", recorder("a"));
        self = doing("b", action);
        dispatcher->addEventListener("x", self);
        dispatcher->addEventListener("x", c);
        dispatch("x");
        calls.push_back("|");
        dispatch("x");
        return calls;
    };

    // In the first dispatch, added runs after c. In the second, b adds it once more, so two
    // entries of added run at the end.
    EXPECT_EQ(run([&](Event*) { dispatcher->addEventListener("x", added); }),
              (Calls {"a x", "b", "c x", "added x", "|", "a x", "b", "c x", "added x", "added x"}))
        << "a listener added during a dispatch runs in that dispatch";
    EXPECT_EQ(run([&](Event*) { dispatcher->removeEventListener("x", c); }),
              (Calls {"a x", "b", "|", "a x", "b"}))
        << "a listener removed before its turn is not called";
    // b removes itself, yet c, which followed it, still runs; the next dispatch has only a and c.
    EXPECT_EQ(run([&](Event*) { dispatcher->removeEventListener("x", self); }),
              (Calls {"a x", "b", "c x", "|", "a x", "c x"}))
        << "a listener removing itself does not make the next one skipped";
    // recorder builds a new lambda on every call, so this function never equals the registered a
    // and the removal matches nothing.
    EXPECT_EQ(run([&](Event*) { dispatcher->removeEventListener("x", recorder("a")); }),
              (Calls {"a x", "b", "c x", "|", "a x", "b", "c x"}))
        << "removing a function that was never registered changes nothing";
}

// No listener was ever added, so no event map exists yet; dispatch returns false and both queries
// answer no.
TEST_F(EventDispatch, ReportsWhatIsRegistered)
{
    EXPECT_FALSE(dispatch("x")) << "no map yet";
    EXPECT_FALSE(dispatcher->hasEventListener("x"));
    EXPECT_FALSE(dispatcher->willTrigger("x"));

    auto f = recorder("f");
    dispatcher->addEventListener("x", f, true);
    EXPECT_TRUE(dispatcher->hasEventListener("x")) << "the capture flag is not looked at";
    EXPECT_FALSE(dispatch("y")) << "listeners only for other types";
    EXPECT_FALSE(dispatcher->willTrigger("y"));

    dispatcher->removeEventListener("x", f, true);
    EXPECT_FALSE(dispatcher->hasEventListener("x"));
    EXPECT_TRUE(dispatcher->willTrigger("x")) << "the type's array stays, empty";
    // Dispatching into the type's empty array still returns true and calls nothing.
    EXPECT_TRUE(dispatch("x"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventDispatch, CaptureListenersRunOnlyInTheCapturePhase)
{
    dispatcher->addEventListener("x", recorder("capture"), true);
    dispatcher->addEventListener("x", recorder("plain"), false);
    // The phase is forced on each event before it is dispatched. The capture listener runs only in
    // the capturing phase; the plain one runs at target and in bubbling.
    for (int phase : {EventPhase::CAPTURING_PHASE, EventPhase::AT_TARGET, EventPhase::BUBBLING_PHASE}) {
        auto event = kiln::make<Event>("x");
        event->velSetPhase(phase);
        dispatcher->dispatchEvent(event);
        calls.push_back("|");
    }
    EXPECT_EQ(calls, (Calls {"capture x", "|", "plain x", "|", "plain x", "|"}));
}

TEST_F(EventDispatch, StopFlagsActOnlyOnCancelableEvents)
{
    struct Case {
        const char* stop;
        bool cancelable;
        Calls calls;
    };
    // stopImmediatePropagation skips the later listener only when the event is cancelable.
    // stopPropagation never skips a listener on the same dispatcher, and dispatch returns true in
    // every case.
    const Case cases[] = {
        {"immediate", true, {"stopper", "|"}},
        {"immediate", false, {"stopper", "after", "|"}},
        {"propagation", true, {"stopper", "after", "|"}},
        {"propagation", false, {"stopper", "after", "|"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        dispatcher = kiln::make<EventDispatcher>();
        // Copied into a std::string so that the lambda compares text rather than a pointer.
        std::string stop = c.stop;
        dispatcher->addEventListener("x", doing("stopper", [stop](Event* e) {
            if (stop == "immediate")
                e->stopImmediatePropagation();
            else
                e->stopPropagation();
        }));
        dispatcher->addEventListener("x", doing("after", [](Event*) { }));
        EXPECT_TRUE(dispatch("x", c.cancelable));
        calls.push_back("|");
        EXPECT_EQ(calls, c.calls) << c.stop << " cancelable=" << c.cancelable;
    }
}

TEST_F(EventDispatch, SetsTargetsOnlyWhereTheyAreUnset)
{
    // A fresh event gets the dispatcher as both target and current target.
    auto seen = kiln::make<Event>("x");
    dispatcher->addEventListener("x", kiln::Function::fromLambda([](kiln::Args) { }));
    dispatcher->dispatchEvent(seen);
    EXPECT_EQ(seen->target().asObject(), dispatcher.get());
    EXPECT_EQ(seen->currentTarget().asObject(), dispatcher.get());

    auto elsewhere = kiln::make<EventDispatcher>();
    auto preset = kiln::make<Event>("x");
    preset->velSetTarget(asValue(elsewhere.get()));
    // This event already has a target, so it keeps that target and only the current target
    // changes.
    dispatcher->dispatchEvent(preset);
    EXPECT_EQ(preset->target().asObject(), elsewhere.get());
    EXPECT_EQ(preset->currentTarget().asObject(), dispatcher.get());

    // A dispatcher made for another object reports that object.
    auto owner = kiln::make<EventDispatcher>();
    // A dispatcher made with another object reports that object as the target instead of itself.
    auto inner = kiln::make<EventDispatcher>(owner.get());
    inner->addEventListener("x", kiln::Function::fromLambda([](kiln::Args) { }));
    auto forOwner = kiln::make<Event>("x");
    inner->dispatchEvent(forOwner);
    EXPECT_EQ(forOwner->target().asObject(), owner.get());
}

// The separate target is only observed: once its last owner drops it, it dies, and the
// dispatcher names itself instead of an object that is gone.
TEST_F(EventDispatch, ADroppedTargetDiesAndTheDispatcherStandsInForIt)
{
    auto owner = kiln::make<EventDispatcher>();
    // Watches the owner without keeping it alive, to show that inner holds it only weakly.
    kiln::Weak<EventDispatcher> ownerSeen(owner);
    auto inner = kiln::make<EventDispatcher>(owner.get());
    inner->addEventListener("x", kiln::Function::fromLambda([](kiln::Args) { }));
    // Drops the test's only strong reference. If inner held the owner strongly, the owner would
    // stay alive and the next check would fail.
    owner = nullptr;
    EXPECT_TRUE(ownerSeen.expired());

    auto event = kiln::make<Event>("x");
    EXPECT_TRUE(inner->dispatchEvent(event));
    EXPECT_EQ(event->target().asObject(), inner.get());
    EXPECT_EQ(event->currentTarget().asObject(), inner.get());
}

TEST_F(EventDispatch, AThrowingListenerEndsTheDispatch)
{
    // kiln::raise in the first listener leaves dispatchEvent at once, so after never runs and the
    // exception's text arrives unchanged.
    dispatcher->addEventListener("x", doing("thrower", [](Event*) { kiln::raise(std::string("boom")); }));
    dispatcher->addEventListener("x", recorder("after"));
    try {
        dispatch("x");
        ADD_FAILURE() << "the exception did not pass out";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "boom");
    }
    EXPECT_EQ(calls, (Calls {"thrower"}));

    dispatcher = kiln::make<EventDispatcher>();
    // A default-constructed Function is null. Dispatching to it raises an exception with that text
    // rather than doing nothing.
    dispatcher->addEventListener("x", kiln::Function());
    try {
        dispatch("x");
        ADD_FAILURE() << "a null listener was called silently";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "Null Function Pointer");
    }
}

TEST_F(EventDispatch, DispatchesCompleteAndIOErrorEvents)
{
    std::vector<std::string> texts;
    auto keep = kiln::Function::fromLambda([&texts](kiln::Args a) { texts.push_back(a[0].toString()); });
    dispatcher->addEventListener(Event::COMPLETE, keep);
    dispatcher->addEventListener(velum::events::IOErrorEvent::IO_ERROR, keep);
    // Both helpers build and dispatch events of fixed types, and keep records toString of each.
    // The texts show the defaults: complete does not bubble, while ioError bubbles with empty text
    // and errorID 0.
    dispatcher->DispatchCompleteEvent();
    dispatcher->DispatchIOErrorEvent();
    EXPECT_EQ(texts, (std::vector<std::string> {"[Event type=complete bubbles=false cancelable=false]",
                                                "[IOErrorEvent type=ioError bubbles=true cancelable=false text= errorID=0]"}));
    EXPECT_EQ(dispatcher->toString(), "[object velum.events.EventDispatcher]");
}

// ---- weak registrations and ownership ----

TEST_F(EventDispatch, AWeakRegistrationLastsWhileItsObjectLives)
{
    auto probe = kiln::make<Probe>(&calls, "probe");
    kiln::Weak<Probe> watch(probe);
    // The last argument asks for a weak registration; both the bound Probe and the free function
    // are registered weakly.
    dispatcher->addEventListener("x", kiln::bind(probe, &Probe::onEvent), false, 0, true);
    dispatcher->addEventListener("x", recorder("free"), false, 0, true);
    // Without this, the fake's call log would keep the probe alive and the expiry check below
    // would fail.
    forgetRecordedCalls();
    dispatch("x");
    dispatch("x");

    // Only the weak registration referred to the probe, so this drops its last strong reference.
    probe = nullptr;
    EXPECT_TRUE(watch.expired()) << "a weak registration kept its object alive";
    // A dead weak entry leaves the array only during a dispatch, so the type still reports a
    // listener here.
    EXPECT_TRUE(dispatcher->hasEventListener("x"));
    dispatch("x");
    EXPECT_EQ(calls, (Calls {"probe x", "free x", "probe x", "free x", "free x"}));
    // The dead entry left the array in that dispatch; the free function stays.
    EXPECT_EQ(dispatcher->velEventMap->at("x").size(), 1u);
}

// Once the dispatch drops the dead entry, hasEventListener is false while willTrigger still sees
// the empty array; the dead listener records nothing.
TEST_F(EventDispatch, AWeakEntryOfADeadObjectLeavesWhenTheOnlyOne)
{
    auto probe = kiln::make<Probe>(&calls, "probe");
    dispatcher->addEventListener("x", kiln::bind(probe, &Probe::onEvent), false, 0, true);
    forgetRecordedCalls();
    probe = nullptr;
    EXPECT_TRUE(dispatcher->hasEventListener("x")) << "a dead weak entry counts until a dispatch";
    EXPECT_TRUE(dispatch("x"));
    EXPECT_FALSE(dispatcher->hasEventListener("x"));
    EXPECT_TRUE(dispatcher->willTrigger("x"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventDispatch, AWeakRegistrationCanBeRemoved)
{
    auto probe = kiln::make<Probe>(&calls, "probe");
    dispatcher->addEventListener("x", kiln::bind(probe, &Probe::onEvent), false, 0, true);
    forgetRecordedCalls();
    // A fresh binding of the same method to the same object removes a weak entry, just as it does
    // a strong one.
    dispatcher->removeEventListener("x", kiln::bind(probe, &Probe::onEvent));
    EXPECT_FALSE(dispatcher->hasEventListener("x"));
    dispatch("x");
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventDispatch, AStrongRegistrationKeepsItsObjectAlive)
{
    auto probe = kiln::make<Probe>(&calls, "probe");
    kiln::Weak<Probe> watch(probe);
    // A strong registration holds the probe after the test lets it go, until the dispatcher itself
    // is released.
    dispatcher->addEventListener("x", kiln::bind(probe, &Probe::onEvent));
    probe = nullptr;
    EXPECT_FALSE(watch.expired());
    dispatch("x");
    EXPECT_EQ(calls, (Calls {"probe x"}));
    // Releasing the dispatcher must release the probe too; otherwise the watch stays live.
    dispatcher = nullptr;
    EXPECT_TRUE(watch.expired()) << "the dispatcher leaked its listener's object";
}

// A dispatcher that listens to itself, as every display object can.
class SelfListener : public EventDispatcher {
public:
    explicit SelfListener(Calls* calls)
        : m_calls(calls)
    {
        // The test below expects this registration, bound to the dispatcher itself, not to keep
        // the object alive.
        addEventListener("x", kiln::bind(this, &SelfListener::onX));
    }
    void onX(Event* e) { m_calls->push_back("self " + e->type()); }

private:
    Calls* m_calls;
};

TEST_F(EventDispatch, AnObjectListeningToItselfIsNoCycle)
{
    auto self = kiln::make<SelfListener>(&calls);
    kiln::Weak<SelfListener> watch(self);
    self->dispatchEvent(kiln::make<Event>("x"));
    EXPECT_EQ(calls, (Calls {"self x"}));
    self->removeEventListener("x", kiln::bind(self, &SelfListener::onX));
    EXPECT_FALSE(self->hasEventListener("x"));

    // Registered again from outside through a Ref, the self-binding must still form no cycle, so
    // dropping the last Ref frees the object.
    self->addEventListener("x", kiln::bind(self, &SelfListener::onX));
    self = nullptr;
    EXPECT_TRUE(watch.expired()) << "an object listening to itself kept itself alive";
}

TEST_F(EventDispatch, TheOwnerOfADispatcherMayListenThroughIt)
{
    // An owner that keeps its dispatcher and reports itself as the target.
    class Owner : public EventDispatcher {
    public:
        // inner is made with this as the object it reports, and Owner keeps inner through a strong
        // Ref.
        Owner()
            : inner(kiln::make<EventDispatcher>(this))
        {
        }
        void onX() { }
        kiln::Ref<EventDispatcher> inner;
    };
    auto owner = kiln::make<Owner>();
    kiln::Weak<Owner> watch(owner);
    // Owner holds inner, and inner holds a listener bound to the owner; the expiry check below
    // shows that this pair forms no cycle.
    owner->inner->addEventListener("x", kiln::bind(owner, &Owner::onX));
    owner = nullptr;
    EXPECT_TRUE(watch.expired());
}

TEST_F(EventDispatch, WeakEntriesAskTheNativeHandle)
{
    forgetRecordedCalls();
    auto probe = kiln::make<Probe>(&calls, "probe");
    dispatcher->addEventListener("x", kiln::bind(probe, &Probe::onEvent), false, 0, true);
    dispatcher->addEventListener("x", recorder("strong"));
    // Only the weak entry creates a native handle; the strong recorder adds no call.
    EXPECT_EQ(velum::test::Fake::callsOf("vel_weak_ref"), (Calls {"vel_weak_ref_create({}, {})"}))
        << "only the weak entry has a handle";
    // The weak entry is first in the array and its handle must be positive; that number appears in
    // every get call.
    int handle = dispatcher->velEventMap->at("x")[0]->weakRef;
    ASSERT_GT(handle, 0);
    std::string get = "vel_weak_ref_get(" + std::to_string(handle) + ")";
    // Clears the log, releasing the recorded arguments, before the probe is dropped.
    forgetRecordedCalls();

    dispatch("x");
    probe = nullptr;
    dispatch("x");
    dispatch("x");
    // Two gets are expected: one while the probe is alive, and one that finds it gone and drops
    // the entry. The third dispatch asks nothing because the entry has already left.
    EXPECT_EQ(velum::test::Fake::callsOf("vel_weak_ref"), (Calls {get, get}));
    EXPECT_EQ(calls, (Calls {"probe x", "strong x", "strong x", "strong x"}));
}

} // namespace

// A listener typed for one class of event gets that class without a cast, is left out for an
// event of another class under the same type name, and is removed by the function it returns.
TEST_F(EventDispatch, TypedListenersTakeTheirClassAndAreRemovedByTheFunctionReturned)
{
    using velum::events::IOErrorEvent;
    // The typed overload returns the Function it registered, and that Function is the only handle
    // for removing the typed listener later.
    kiln::Function typed = dispatcher->addEventListener("ioError", [this](IOErrorEvent& e) {
        calls.push_back("typed " + e.text);
    });
    dispatcher->addEventListener("ioError", [this](Event& e) { calls.push_back("any " + e.type()); });
    dispatcher->dispatchEvent(kiln::make<IOErrorEvent>("ioError", false, false, "gone"));
    // A plain Event of type ioError is not an IOErrorEvent, so it skips the typed listener but
    // reaches the Event& one.
    dispatcher->dispatchEvent(kiln::make<Event>("ioError"));
    dispatcher->removeEventListener("ioError", typed);
    // After the typed listener is removed, only the Event& listener hears this IOErrorEvent.
    dispatcher->dispatchEvent(kiln::make<IOErrorEvent>("ioError", false, false, "again"));
    EXPECT_EQ(calls, (Calls{"typed gone", "any ioError", "any ioError", "any ioError"}));
}
