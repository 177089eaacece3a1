/*
 * Checks the kiln runtime's core behaviour: how Dynamic values print and convert, how bound
 * Functions compare, call and hold their objects, and how weak references expire. It also covers
 * how values cross the C value interface and how long a call frame keeps them, and how random()
 * builds a double from the C library's rand.
 */
#include "kiln/Exception.h"
#include "kiln/Function.h"
#include "kiln/Random.h"
#include "kiln/ValueInterface.h"
#include "kiln/Values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using kiln::Dynamic;

TEST(NumberText, FollowsPrintfConversions)
{
    struct Case {
        Dynamic value;
        const char* text;
    };
    // The expected texts match a %.10g-style conversion: ten significant digits for 1/3, an
    // exponent for 1e21 and no trailing zeros for 10.
    const Case cases[] = {
        {Dynamic(10.0), "10"},
        {Dynamic(0.5), "0.5"},
        {Dynamic(1.0 / 3.0), "0.3333333333"},
        {Dynamic(1e21), "1e+21"},
        {Dynamic(-7), "-7"},
        {Dynamic(true), "true"},
        {Dynamic(false), "false"},
        {Dynamic(), "null"},
        {Dynamic(std::nan("")), "nan"},
        {Dynamic("text"), "text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toString(), c.text);
}

TEST(Dynamic, ConvertsNumbersByTruncation)
{
    // Conversion truncates toward zero, 4294967295.0 wraps to -1 in 32 bits, and NaN and null give
    // 0.
    EXPECT_EQ(Dynamic(2.9).toInt(), 2);
    EXPECT_EQ(Dynamic(-2.9).toInt(), -2);
    EXPECT_EQ(Dynamic(4294967295.0).toInt(), -1);
    EXPECT_EQ(Dynamic(std::nan("")).toInt(), 0);
    EXPECT_EQ(Dynamic().toInt(), 0);
    EXPECT_DOUBLE_EQ(Dynamic(3).toDouble(), 3.0);
    // Equality compares numbers by value across int and double, but a string never equals a
    // number, even one with the same text.
    EXPECT_TRUE(Dynamic(3) == Dynamic(3.0));
    EXPECT_FALSE(Dynamic("3") == Dynamic(3));
}

// Gives the Function tests an object whose calls can be counted; other is there only as a second
// method to bind.
class Counter : public kiln::Object {
public:
    int hits = 0;
    void hit() { ++hits; }
    void other() { }
};

TEST(Function, BindingTheSameMethodTwiceComparesEqual)
{
    auto c = kiln::make<Counter>();
    auto d = kiln::make<Counter>();
    // Bound functions are equal only when both the object and the method match; each fromLambda
    // makes a distinct function, equal only to itself.
    EXPECT_TRUE(kiln::bind(c, &Counter::hit) == kiln::bind(c, &Counter::hit));
    EXPECT_FALSE(kiln::bind(c, &Counter::hit) == kiln::bind(d, &Counter::hit));
    EXPECT_FALSE(kiln::bind(c, &Counter::hit) == kiln::bind(c, &Counter::other));
    auto f = kiln::Function::fromLambda([](kiln::Args) { });
    EXPECT_TRUE(f == f);
    EXPECT_FALSE(f == kiln::Function::fromLambda([](kiln::Args) { }));
}

TEST(Function, WeakenedClosureDoesNotKeepItsObject)
{
    auto c = kiln::make<Counter>();
    kiln::Function strong = kiln::bind(c, &Counter::hit);
    // The weakened copy equals the strong one and calls through while the object lives, but does
    // not keep it alive: once both strong references are dropped, calling it returns null instead
    // of raising.
    kiln::Function weak(strong.closure()->weakened());
    EXPECT_TRUE(weak == strong);
    weak();
    EXPECT_EQ(c->hits, 1);
    kiln::Weak<Counter> watch(c);
    strong = nullptr;
    c = nullptr;
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(weak.closure()->alive());
    EXPECT_TRUE(weak().isNull());
}

TEST(Function, CallingNullRaises)
{
    // A default Function holds nothing, and calling it raises rather than returning null.
    kiln::Function f;
    try {
        f();
        FAIL() << "expected a raise";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "Null Function Pointer");
    }
}

TEST(WeakReference, AnswersNullOnceTheObjectDied)
{
    auto c = kiln::make<Counter>();
    kiln::Weak<Counter> w(c);
    EXPECT_EQ(w.lock().get(), c.get());
    c = nullptr;
    EXPECT_EQ(w.lock(), nullptr);
}

TEST(ValueInterface, ImmediatesRoundTripWithoutAllocation)
{
    kiln::CallFrame frame;
    // Integers, doubles, booleans, null and NaN cross the interface without adding to g_pool, so
    // its size must be the same before and after.
    const size_t before = kiln::detail::g_pool.size();
    EXPECT_EQ(kiln::fromValue(kiln::toValue(42)).toInt(), 42);
    EXPECT_EQ(kiln::fromValue(kiln::toValue(-0.25)).toDouble(), -0.25);
    EXPECT_TRUE(kiln::fromValue(kiln::toValue(true)).toBool());
    EXPECT_TRUE(kiln::fromValue(kiln::toValue(nullptr)).isNull());
    EXPECT_TRUE(std::isnan(kiln::fromValue(kiln::toValue(std::nan(""))).toDouble()));
    EXPECT_EQ(kiln::detail::g_pool.size(), before);
}

TEST(ValueInterface, ValuesAllocatedDuringACallLiveUntilItsFrameEnds)
{
    kiln::Weak<kiln::Object> watch;
    {
        // A boxed string is kept alive by the current CallFrame: the weak watch stays live inside
        // the block and expires once the frame is destroyed.
        kiln::CallFrame frame;
        value s = kiln::toValue(std::string("boxed"));
        auto* o = static_cast<kiln::Object*>(kiln_get_ptr(s));
        watch.reset(o);
        EXPECT_EQ(kiln::fromValue(s).toString(), "boxed");
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(ValueInterface, ServesEveryNameInOrderAndNothingElse)
{
    // The interface names run from val_throw to kiln_register_prim, 81 in all, and each resolves
    // to a function; an unknown name resolves to null.
    const auto& names = kiln::valueInterfaceNames();
    ASSERT_EQ(names.front(), "val_throw");
    ASSERT_EQ(names.back(), "kiln_register_prim");
    EXPECT_EQ(names.size(), 81u);
    for (const auto& n : names)
        EXPECT_NE(kiln::resolveValueInterface(n.c_str()), nullptr) << n;
    EXPECT_EQ(kiln::resolveValueInterface("val_unknown"), nullptr);
}

TEST(ValueInterface, FieldsOfAnonymousObjectsReadAndWriteByName)
{
    kiln::CallFrame frame;
    // Functions are looked up by name and cast to their typed pointers, as native code would; a
    // field never set reads as null.
    auto alloc = reinterpret_cast<kiln_alloc_empty_object_fn>(kiln::resolveValueInterface("alloc_empty_object"));
    auto setField = reinterpret_cast<kiln_alloc_field_fn>(kiln::resolveValueInterface("alloc_field"));
    auto getField = reinterpret_cast<kiln_val_field_fn>(kiln::resolveValueInterface("val_field"));
    auto id = reinterpret_cast<kiln_val_id_fn>(kiln::resolveValueInterface("val_id"));
    value o = alloc();
    setField(o, id("x"), kiln_float(1.5));
    EXPECT_EQ(kiln::fromValue(getField(o, id("x"))).toDouble(), 1.5);
    EXPECT_TRUE(kiln::fromValue(getField(o, id("missing"))).isNull());
}

TEST(Random, DrawsFromThreeRandValues)
{
    // The expected value repeats the draw by hand: seed the C generator the same way, skip one
    // rand, then put the low 12 bits of r1 in bits 0-11, the low 12 bits of r2 in bits 12-23 and
    // r3 in bits 24-31, and divide by 2^32. For r1 0x123, r2 0x456 and r3 7 that is 0x07456123 /
    // 2^32, which lies in [0, 1).
    kiln::seedRandomWith(1234);
    std::srand(1234);
    (void)std::rand();
    uint32_t r1 = uint32_t(std::rand()), r2 = uint32_t(std::rand()), r3 = uint32_t(std::rand());
    double expected = double((r1 & 0xFFF) | ((r2 & 0xFFF) << 12) | (r3 << 24)) / 4294967296.0;
    kiln::seedRandomWith(1234);
    double got = kiln::random();
    EXPECT_EQ(got, expected);
    EXPECT_GE(got, 0.0);
    EXPECT_LT(got, 1.0);
}

} // namespace
