// Function values. `bind(obj, &Class::method)` taken twice from the same object gives two values
// that compare equal, which is what listener removal relies on. A closure can hold its bound
// object strongly or weakly.
#pragma once

#include "kiln/Dynamic.h"

#include <cstring>
#include <functional>
#include <span>
#include <string>

namespace kiln {

using Args = std::span<const Dynamic>;

class Closure : public Object {
public:
    [[nodiscard]] std::string className() const override { return "Function"; }
    [[nodiscard]] int valueType() const override { return 6; }
    [[nodiscard]] std::string toString() const override { return "#function"; }

    // Calls the function. Raises "Invalid Arg Count" when the count does not fit.
    virtual Dynamic call(Args args) = 0;
    // Same function: the same code bound to the same object.
    [[nodiscard]] virtual bool sameAs(const Closure& other) const = 0;
    // The object a method closure is bound to; null for free functions.
    [[nodiscard]] virtual Object* boundObject() const { return nullptr; }
    // False once a weakly bound object has died.
    [[nodiscard]] virtual bool alive() const { return true; }
    // A copy that holds its bound object weakly (the same closure when nothing is bound).
    [[nodiscard]] virtual Ref<Closure> weakened() { return Ref<Closure>(this); }
};

// A function value: null or a closure.
class Function {
public:
    Function() = default;
    Function(std::nullptr_t) { }
    Function(Ref<Closure> c)
        : m_closure(std::move(c))
    {
    }

    // A free function from any callable; each call of this constructor makes a distinct
    // function (equal only to its own copies).
    template<class F>
        requires std::is_invocable_v<F&, Args>
    static Function fromLambda(F f);

    Dynamic operator()(Args args) const;
    Dynamic operator()() const { return (*this)(Args {}); }
    Dynamic operator()(const Dynamic& a) const { return (*this)(Args(&a, 1)); }
    template<class... A>
        requires(sizeof...(A) >= 2)
    Dynamic operator()(A&&... a) const
    {
        Dynamic args[] = {Dynamic(std::forward<A>(a))...};
        return (*this)(Args(args, sizeof...(A)));
    }

    [[nodiscard]] bool isNull() const { return !m_closure; }
    explicit operator bool() const { return bool(m_closure); }
    [[nodiscard]] Closure* closure() const { return m_closure.get(); }
    bool operator==(const Function& o) const;

private:
    Ref<Closure> m_closure;
};

namespace detail {

template<class F>
class LambdaClosure final : public Closure {
public:
    explicit LambdaClosure(F f)
        : m_f(std::move(f))
    {
    }
    Dynamic call(Args args) override
    {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Args>>) {
            m_f(args);
            return {};
        } else {
            return Dynamic(m_f(args));
        }
    }
    [[nodiscard]] bool sameAs(const Closure& other) const override { return &other == this; }

private:
    F m_f;
};

// Method pointers are compared by their bytes; two bindings of one method share them.
template<class M>
struct MethodKey {
    unsigned char bytes[sizeof(M)];
    explicit MethodKey(M m) { std::memcpy(bytes, &m, sizeof(M)); }
    bool operator==(const MethodKey& o) const { return std::memcmp(bytes, o.bytes, sizeof(M)) == 0; }
};

void throwInvalidArgCount();

template<class T, class R, class... P>
class MethodClosure final : public Closure {
public:
    using Method = R (T::*)(P...);
    MethodClosure(T* obj, Method m, bool weak)
        : m_method(m)
        , m_key(m)
    {
        if (weak)
            m_weak.reset(obj);
        else
            m_strong = Ref<T>(obj);
    }

    Dynamic call(Args args) override
    {
        Ref<T> self = m_strong ? m_strong : m_weak.lock();
        if (!self)
            return {};
        // Listeners take one argument; methods without parameters ignore what they are given.
        if constexpr (sizeof...(P) == 0) {
            return invoke(self.get());
        } else {
            if (args.size() < sizeof...(P))
                throwInvalidArgCount();
            return invokeWith(self.get(), args, std::index_sequence_for<P...> {});
        }
    }
    [[nodiscard]] bool sameAs(const Closure& other) const override
    {
        auto* o = dynamic_cast<const MethodClosure*>(&other);
        return o && o->boundObject() == boundObject() && o->m_key == m_key;
    }
    [[nodiscard]] Object* boundObject() const override
    {
        return m_strong ? static_cast<Object*>(m_strong.get()) : static_cast<Object*>(m_weak.peek());
    }
    [[nodiscard]] bool alive() const override { return m_strong || !m_weak.expired(); }
    [[nodiscard]] Ref<Closure> weakened() override
    {
        if (!m_strong)
            return Ref<Closure>(this);
        return make<MethodClosure>(m_strong.get(), m_method, true);
    }

private:
    Dynamic invoke(T* self)
    {
        if constexpr (std::is_void_v<R>) {
            (self->*m_method)();
            return {};
        } else {
            return Dynamic((self->*m_method)());
        }
    }
    template<size_t... I>
    Dynamic invokeWith(T* self, Args args, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            (self->*m_method)(convert<P>(args[I])...);
            return {};
        } else {
            return Dynamic((self->*m_method)(convert<P>(args[I])...));
        }
    }
    template<class A>
    static auto convert(const Dynamic& d)
    {
        using B = std::remove_cvref_t<A>;
        if constexpr (std::is_same_v<B, Dynamic>)
            return d;
        else if constexpr (std::is_same_v<B, int>)
            return d.toInt();
        else if constexpr (std::is_same_v<B, double>)
            return d.toDouble();
        else if constexpr (std::is_same_v<B, bool>)
            return d.toBool();
        else if constexpr (std::is_same_v<B, std::string>)
            return d.toString();
        else if constexpr (std::is_pointer_v<B>)
            return d.template as<std::remove_pointer_t<B>>();
        else
            return B(d.template asRef<typename B::element_type>());
    }

    Method m_method;
    MethodKey<Method> m_key;
    Ref<T> m_strong;
    Weak<T> m_weak;
};

} // namespace detail

template<class F>
    requires std::is_invocable_v<F&, Args>
Function Function::fromLambda(F f)
{
    return Function(make<detail::LambdaClosure<F>>(std::move(f)));
}

// A method bound to an object, held strongly.
template<class T, class R, class... P>
Function bind(T* obj, R (T::*method)(P...))
{
    return Function(make<detail::MethodClosure<T, R, P...>>(obj, method, false));
}
template<class T, class R, class... P>
Function bind(const Ref<T>& obj, R (T::*method)(P...))
{
    return bind(obj.get(), method);
}
// Binds a method of a base class to a derived object.
template<class T, class B, class R, class... P>
    requires(std::is_base_of_v<B, T> && !std::is_same_v<T, B>)
Function bind(T* obj, R (B::*method)(P...))
{
    return bind(static_cast<B*>(obj), method);
}

} // namespace kiln
