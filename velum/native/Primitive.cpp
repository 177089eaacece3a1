/*
 * Calls a primitive with an argument list built at run time. Each dynamic argument becomes a raw
 * value first, then the address is called with one array and its length (count -1) or with the
 * fixed signature its declared count selects.
 */
#include "velum/native/Primitive.h"

namespace velum {

kiln::Dynamic Primitive::callList(const std::vector<kiln::Dynamic>& args) const
{
    kiln::CallFrame frame;
    if (!m_address)
        kiln::raise(std::string("Null Function Pointer"));
    std::vector<value> v;
    v.reserve(args.size());
    for (const kiln::Dynamic& a : args)
        v.push_back(kiln::toValue(a));
    // The array form accepts any length: three arguments arrive as a pointer to three values and
    // 3.
    if (m_argCount == -1)
        return kiln::fromValue(reinterpret_cast<value (*)(value*, int)>(m_address)(v.data(), int(v.size())));
    // Checked only after the array form, so a primitive declared with 2 and given 3 raises instead
    // of being called.
    if (size_t(m_argCount) != args.size())
        kiln::raise(std::string("Invalid Arg Count"));
    switch (m_argCount) {
    case 0:
        return kiln::fromValue(reinterpret_cast<value (*)()>(m_address)());
    case 1:
        return kiln::fromValue(reinterpret_cast<value (*)(value)>(m_address)(v[0]));
    case 2:
        return kiln::fromValue(reinterpret_cast<value (*)(value, value)>(m_address)(v[0], v[1]));
    case 3:
        return kiln::fromValue(reinterpret_cast<value (*)(value, value, value)>(m_address)(v[0], v[1], v[2]));
    case 4:
        return kiln::fromValue(reinterpret_cast<value (*)(value, value, value, value)>(m_address)(v[0], v[1], v[2], v[3]));
    case 5:
        return kiln::fromValue(
            reinterpret_cast<value (*)(value, value, value, value, value)>(m_address)(v[0], v[1], v[2], v[3], v[4]));
    default:
        kiln::raise(std::string("Invalid Arg Count"));
    }
}

} // namespace velum
