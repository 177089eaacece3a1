/*
 * Forwards each Fake call to a C function that the fake module exports, looking the function up by
 * name with dlsym in the process's global symbol scope on every call, so any call throws until the
 * fake is loaded. Arguments and answers cross as the module's `value` type, converted with
 * kiln::toValue and kiln::fromValue while a kiln::CallFrame is held. calls() and names() both read
 * the call count once and then fetch the entries one index at a time, and callsOf() filters
 * calls().
 */
#include "tests/support/FakeControl.h"

#include "kiln/ValueInterface.h"

#include <dlfcn.h>

#include <stdexcept>

namespace velum::test {

namespace {

template<class F>
F fakeFunction(const char* name)
{
    void* p = dlsym(RTLD_DEFAULT, name);
    // Throws std::runtime_error naming the missing symbol, so a test run without the fake fails
    // with that name.
    if (!p)
        throw std::runtime_error(std::string("the fake module is not loaded (") + name + ")");
    return reinterpret_cast<F>(p);
}

} // namespace

void Fake::reset() { fakeFunction<void (*)()>("fake_reset")(); }

void Fake::setRecording(bool on) { fakeFunction<void (*)(int)>("fake_set_recording")(on); }

std::vector<std::string> Fake::calls()
{
    int n = fakeFunction<int (*)()>("fake_call_count")();
    auto text = fakeFunction<const char* (*)(int)>("fake_call_text");
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(text(i));
    return out;
}

std::vector<std::string> Fake::callsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (auto& c : calls())
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

std::vector<std::string> Fake::names()
{
    int n = fakeFunction<int (*)()>("fake_call_count")();
    auto name = fakeFunction<const char* (*)(int)>("fake_call_name");
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(name(i));
    return out;
}

kiln::Dynamic Fake::arg(int call, int j)
{
    kiln::CallFrame frame;
    return kiln::fromValue(fakeFunction<value (*)(int, int)>("fake_call_arg")(call, j));
}

void Fake::setResult(const std::string& primitive, const kiln::Dynamic& v)
{
    kiln::CallFrame frame;
    fakeFunction<void (*)(const char*, value)>("fake_set_result")(primitive.c_str(), kiln::toValue(v));
}

void Fake::pushResult(const std::string& primitive, const kiln::Dynamic& v)
{
    kiln::CallFrame frame;
    fakeFunction<void (*)(const char*, value)>("fake_push_result")(primitive.c_str(), kiln::toValue(v));
}

kiln::Dynamic Fake::newHandle(int* id)
{
    kiln::CallFrame frame;
    return kiln::fromValue(fakeFunction<value (*)(int*)>("fake_new_handle")(id));
}

} // namespace velum::test
