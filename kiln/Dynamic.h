// A dynamic value: null, bool, 32-bit int, double, string or object. It is what crosses between
// the framework and native modules and what untyped fields (an event's target, a record's
// fields) hold.
#pragma once

#include "kiln/Object.h"

#include <cstdint>
#include <string>
#include <variant>

namespace kiln {

class Dynamic {
public:
    enum class Type { Null, Bool, Int, Float, String, Object };

    Dynamic() = default;
    Dynamic(std::nullptr_t) { }
    Dynamic(bool v)
        : m_v(v)
    {
    }
    Dynamic(int v)
        : m_v(v)
    {
    }
    Dynamic(unsigned v)
        : m_v(int(v))
    {
    }
    Dynamic(double v)
        : m_v(v)
    {
    }
    Dynamic(const char* s)
        : m_v(std::string(s))
    {
    }
    Dynamic(std::string s)
        : m_v(std::move(s))
    {
    }
    Dynamic(Object* o)
        : m_v(o ? Storage(std::in_place_type<Ref<Object>>, o) : Storage())
    {
    }
    template<class T>
    Dynamic(const Ref<T>& r)
        : Dynamic(static_cast<Object*>(r.get()))
    {
    }

    [[nodiscard]] Type type() const { return Type(m_v.index()); }
    [[nodiscard]] bool isNull() const { return m_v.index() == 0; }
    [[nodiscard]] bool isBool() const { return type() == Type::Bool; }
    [[nodiscard]] bool isInt() const { return type() == Type::Int; }
    [[nodiscard]] bool isFloat() const { return type() == Type::Float; }
    [[nodiscard]] bool isNumber() const { return isInt() || isFloat(); }
    [[nodiscard]] bool isString() const { return type() == Type::String; }
    [[nodiscard]] bool isObject() const { return type() == Type::Object; }

    // Conversions as the framework reads native results: null gives 0 / false / "".
    [[nodiscard]] bool toBool() const;
    // Integers are taken by truncation toward zero; out-of-range doubles wrap to 32 bits.
    [[nodiscard]] int toInt() const;
    [[nodiscard]] double toDouble() const;
    // Number text: "%.10g" for doubles, "%d" for ints, "true"/"false", "null", an object's
    // toString().
    [[nodiscard]] std::string toString() const;

    [[nodiscard]] const std::string& asString() const { return std::get<std::string>(m_v); }
    [[nodiscard]] Object* asObject() const noexcept
    {
        auto* r = std::get_if<Ref<Object>>(&m_v);
        return r ? r->get() : nullptr;
    }
    template<class T>
    [[nodiscard]] T* as() const
    {
        return dynamic_cast<T*>(asObject());
    }
    template<class T>
    [[nodiscard]] Ref<T> asRef() const
    {
        return Ref<T>(as<T>());
    }

    // Same value: numbers compare by value (an int equals the equal double), strings by text,
    // objects by identity (closures by what they bind).
    bool operator==(const Dynamic& o) const;

private:
    using Storage = std::variant<std::monostate, bool, int, double, std::string, Ref<Object>>;
    Storage m_v;
};

// "%.10g" of a double, as every number text of the framework.
std::string numberText(double v);

} // namespace kiln
