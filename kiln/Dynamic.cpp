/*
 * Implements Dynamic's conversions and equality by switching on the variant's active type. Each
 * conversion maps every type to one result, and numberText gives the shared double text. Equality
 * first treats int and double as one number kind, then compares by type.
 */
#include "kiln/Dynamic.h"

#include "kiln/Function.h"

#include <cmath>
#include <cstdio>

namespace kiln {

std::string numberText(double v)
{
    char buf[64];
    // With ten significant digits, 0.1 gives "0.1", 1.0 gives "1" and 1e20 gives "1e+20".
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

bool Dynamic::toBool() const
{
    switch (type()) {
    case Type::Null:
        return false;
    case Type::Bool:
        return std::get<bool>(m_v);
    case Type::Int:
        return std::get<int>(m_v) != 0;
    case Type::Float: {
        double d = std::get<double>(m_v);
        // NaN counts as false, like zero.
        return d != 0 && !std::isnan(d);
    }
    case Type::String:
        // Any string is true, the empty one included.
        return true;
    case Type::Object:
        return true;
    }
    return false;
}

// Doubles become ints by truncation; values outside the 32-bit range wrap the way a 64-bit
// conversion followed by a 32-bit cut does, and NaN gives 0.
static int truncToInt(double d)
{
    if (std::isnan(d) || std::isinf(d))
        return 0;
    // Values that fit in 32 bits truncate directly, e.g. -2.7 gives -2.
    if (d >= -2147483648.0 && d < 2147483648.0)
        return int(d);
    // Outside that range, keep the remainder modulo 2^32 and reinterpret it: 3e9 gives
    // -1294967296, and 4294967297 gives 1.
    double m = std::fmod(std::trunc(d), 4294967296.0);
    return int(uint32_t(int64_t(m)));
}

int Dynamic::toInt() const
{
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_v) ? 1 : 0;
    case Type::Int:
        return std::get<int>(m_v);
    case Type::Float:
        return truncToInt(std::get<double>(m_v));
    default:
        return 0;
    }
}

double Dynamic::toDouble() const
{
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(m_v) ? 1 : 0;
    case Type::Int:
        return std::get<int>(m_v);
    case Type::Float:
        return std::get<double>(m_v);
    default:
        return 0;
    }
}

std::string Dynamic::toString() const
{
    switch (type()) {
    case Type::Null:
        return "null";
    case Type::Bool:
        return std::get<bool>(m_v) ? "true" : "false";
    case Type::Int:
        return std::to_string(std::get<int>(m_v));
    case Type::Float:
        return numberText(std::get<double>(m_v));
    case Type::String:
        return std::get<std::string>(m_v);
    case Type::Object:
        // The constructors store a null pointer as Null, so an Object value here holds a non-null
        // reference.
        return std::get<Ref<Object>>(m_v)->toString();
    }
    return "null";
}

bool Dynamic::operator==(const Dynamic& o) const
{
    // Int 1 equals double 1.0; NaN equals nothing, itself included.
    if (isNumber() && o.isNumber())
        return toDouble() == o.toDouble();
    if (type() != o.type())
        return false;
    switch (type()) {
    case Type::Null:
        return true;
    case Type::Bool:
        return std::get<bool>(m_v) == std::get<bool>(o.m_v);
    case Type::String:
        return asString() == o.asString();
    case Type::Object: {
        // Two closures compare by sameAs; any other objects by pointer identity.
        auto* a = dynamic_cast<Closure*>(asObject());
        auto* b = dynamic_cast<Closure*>(o.asObject());
        if (a && b)
            return a->sameAs(*b);
        return asObject() == o.asObject();
    }
    default:
        return false;
    }
}

} // namespace kiln
