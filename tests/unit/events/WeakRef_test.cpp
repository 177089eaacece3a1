/*
 * Tests of WeakRef against the fake native module. A strong reference holds its object itself and
 * never calls the module. A weak one gets a positive handle from vel_weak_ref_create and calls
 * vel_weak_ref_get on each read until the object is gone; after that its handle is -1 and no more
 * calls are made. The fixture clears the fake's log before each test, so each call list is exact.
 */
#include "velum/utils/WeakRef.h"

#include "velum/events/Listener.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velum::test::Fake;
using velum::utils::WeakRef;
using Calls = std::vector<std::string>;

class EventWeakRef : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
    }
};

class Target : public kiln::Object {
public:
    void run() { }
};

TEST_F(EventWeakRef, AStrongReferenceNeverAsksTheNativeModule)
{
    auto object = kiln::make<Target>();
    auto ref = kiln::make<WeakRef>(kiln::Dynamic(object.get()), false);
    // -1 marks a reference with no native handle.
    EXPECT_EQ(ref->weakRef, -1);
    EXPECT_EQ(ref->get().asObject(), object.get());
    EXPECT_EQ(ref->get().asObject(), object.get());
    EXPECT_TRUE(Fake::callsOf("vel_weak_ref").empty());
}

TEST_F(EventWeakRef, AWeakReferenceAsksUntilTheObjectIsGoneAndThenNeverAgain)
{
    auto object = kiln::make<Target>();
    kiln::Weak<Target> watch(object);
    auto ref = kiln::make<WeakRef>(kiln::Dynamic(object.get()));
    int handle = ref->weakRef;
    ASSERT_GT(handle, 0);
    // A weak reference keeps no hard reference to its object.
    EXPECT_TRUE(ref->hardRef.isNull());
    EXPECT_EQ(ref->get().asObject(), object.get());
    std::string get = "vel_weak_ref_get(" + std::to_string(handle) + ")";
    EXPECT_EQ(Fake::callsOf("vel_weak_ref"), (Calls {"vel_weak_ref_create({}, {})", get}));

    // The fake keeps the arguments of the calls it recorded; forget them so the object can die.
    Fake::reset();
    object = nullptr;
    ASSERT_TRUE(watch.expired()) << "the weak reference kept its object alive";
    EXPECT_TRUE(ref->get().isNull());
    // The failed get cleared the handle, so the second null read below makes no call.
    EXPECT_EQ(ref->weakRef, -1);
    EXPECT_TRUE(ref->get().isNull());
    EXPECT_EQ(Fake::callsOf("vel_weak_ref"), (Calls {get}));
}

TEST_F(EventWeakRef, AListenerRecordLivesAsLongAsTheObjectItsFunctionIsBoundTo)
{
    using velum::events::Listener;
    auto target = kiln::make<Target>();
    auto bound = kiln::bind(target, &Target::run);
    // The record gets the bound closure's weakened form; the test expects the record to live
    // exactly as long as target.
    auto record = kiln::make<Listener>(kiln::Function(bound.closure()->weakened()), false, 0);
    kiln::Weak<Listener> watchRecord(record);
    auto ref = kiln::make<WeakRef>(kiln::Dynamic(record.get()));
    std::string get = "vel_weak_ref_get(" + std::to_string(ref->weakRef) + ")";
    // The strong handles to the record and to the binding are dropped, leaving only the WeakRef
    // and the fake's log referring to the record until the reset.
    record = nullptr;
    bound = kiln::Function();
    Fake::reset();

    ASSERT_FALSE(watchRecord.expired()) << "the record died as soon as it was wrapped";
    EXPECT_EQ(ref->get().asObject(), watchRecord.peek());
    target = nullptr;
    // The first read after target dies returns null, and the record goes with it.
    EXPECT_TRUE(ref->get().isNull());
    EXPECT_TRUE(watchRecord.expired()) << "the record outlived the object it listens for";
    EXPECT_TRUE(ref->get().isNull());
    EXPECT_EQ(Fake::callsOf("vel_weak_ref"), (Calls {get, get})) << "asked while alive, asked once when it went";
}

} // namespace
