// A native primitive: one function of a loaded module, with its declared argument count and
// its name ("./velum@vel_get_url__1"). Calling it with another number of arguments raises
// "Invalid Arg Count"; calling one that was not found raises "Null Function Pointer".
#pragma once

#include "kiln/Exception.h"
#include "kiln/ValueInterface.h"

#include <string>

namespace velum {

class Primitive {
public:
    Primitive() = default;
    Primitive(void* address, int argCount, std::string name)
        : m_address(address)
        , m_argCount(argCount)
        , m_name(std::move(name))
    {
    }

    [[nodiscard]] bool isNull() const { return m_address == nullptr; }
    explicit operator bool() const { return m_address != nullptr; }
    [[nodiscard]] void* address() const { return m_address; }
    [[nodiscard]] int argCount() const { return m_argCount; }
    // The string form: the module name, "@" and the decorated primitive name; "null" when empty.
    [[nodiscard]] std::string toString() const { return m_address ? m_name : "null"; }

    // Calls with the arguments one by one (counts 0 to 5) or as one array (count -1).
    template<class... A>
    kiln::Dynamic operator()(A&&... args) const
    {
        kiln::CallFrame frame;
        return kiln::fromValue(rawCall(std::forward<A>(args)...));
    }
    // Typed reads of the result that skip building a dynamic value; null gives 0 / false.
    template<class... A>
    int callInt(A&&... args) const
    {
        kiln::CallFrame frame;
        return kiln::valueToInt(rawCall(std::forward<A>(args)...));
    }
    template<class... A>
    double callDouble(A&&... args) const
    {
        kiln::CallFrame frame;
        return kiln::valueToDouble(rawCall(std::forward<A>(args)...));
    }
    template<class... A>
    bool callBool(A&&... args) const
    {
        kiln::CallFrame frame;
        return kiln::valueToBool(rawCall(std::forward<A>(args)...));
    }
    template<class... A>
    void call(A&&... args) const
    {
        kiln::CallFrame frame;
        (void)rawCall(std::forward<A>(args)...);
    }
    // The same for primitives that allocate nothing and never call back into the framework (the
    // per-pixel primitives): no call frame is opened, so anything such a call did allocate would
    // live until the enclosing frame ends.
    template<class... A>
    int callIntUnframed(A&&... args) const
    {
        return kiln::valueToInt(rawCall(std::forward<A>(args)...));
    }
    template<class... A>
    void callUnframed(A&&... args) const
    {
        (void)rawCall(std::forward<A>(args)...);
    }
    // Calls with an explicit argument list (what a dynamic caller does).
    kiln::Dynamic callList(const std::vector<kiln::Dynamic>& args) const;

private:
    // The common case inline: a found primitive called with its declared count. Everything else
    // (a null primitive, the array form, a wrong count) goes through the cold path.
    template<class... A>
    value rawCall(A&&... args) const
    {
        constexpr int n = int(sizeof...(A));
        if constexpr (n <= 5) {
            if (m_argCount == n && m_address) [[likely]]
                return callFixed(kiln::toValue(std::forward<A>(args))...);
        }
        return rawCallSlow(std::forward<A>(args)...);
    }
    template<class... A>
    [[gnu::noinline, gnu::cold]] value rawCallSlow(A&&... args) const
    {
        constexpr int n = int(sizeof...(A));
        if (!m_address)
            kiln::raise(std::string("Null Function Pointer"));
        if (m_argCount == -1) {
            value list[n > 0 ? n : 1] = {kiln::toValue(std::forward<A>(args))...};
            return reinterpret_cast<value (*)(value*, int)>(m_address)(list, n);
        }
        kiln::raise(std::string("Invalid Arg Count"));
    }
    template<class... V>
    value callFixed(V... v) const
    {
        using Fn = value (*)(V...);
        return reinterpret_cast<Fn>(m_address)(v...);
    }

    void* m_address = nullptr;
    int m_argCount = 0;
    std::string m_name;
};

} // namespace velum
