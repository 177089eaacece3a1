// The program's side of the native value interface: conversion between dynamic values and ABI
// words, the pool that keeps values allocated during a native call alive until it returns, and
// the resolver handed to every module.
#pragma once

#include "kiln/Dynamic.h"
#include "kiln/Function.h"
#include "kiln/module_api.h"

#include <string>
#include <vector>

namespace kiln {

namespace detail {
extern std::vector<Object*> g_pool; // one reference each, dropped when their call frame ends
extern size_t g_frameMark;          // pool size when the innermost native call began
void drainPoolTo(size_t mark);
} // namespace detail

// Brackets one call into a native module: what is allocated for or during the call is released
// when the frame ends.
class CallFrame {
public:
    CallFrame()
        : m_saved(detail::g_frameMark)
    {
        detail::g_frameMark = detail::g_pool.size();
    }
    ~CallFrame()
    {
        if (detail::g_pool.size() > detail::g_frameMark)
            detail::drainPoolTo(detail::g_frameMark);
        detail::g_frameMark = m_saved;
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

private:
    size_t m_saved;
};

// Puts an object's reference into the pool of the current call frame (takes over `o`'s +1).
value pooled(Object* o);

// A borrowed ABI view of a value; strings are boxed into the current frame's pool. Objects (the
// native handles of every primitive call) take the inline path.
value toValueSlow(const Dynamic& d);
inline value toValue(const Dynamic& d)
{
    if (Object* o = d.asObject())
        return kiln_ptr(o);
    return toValueSlow(d);
}
inline value toValue(std::nullptr_t) { return kiln_null(); }
inline value toValue(bool b) { return kiln_bool(b); }
inline value toValue(int i) { return kiln_int(i); }
inline value toValue(unsigned i) { return kiln_int(int(i)); }
inline value toValue(double d) { return kiln_float(d); }
inline value toValue(Object* o) { return o ? kiln_ptr(o) : kiln_null(); }
template<class T>
value toValue(const Ref<T>& r)
{
    return toValue(static_cast<Object*>(r.get()));
}
value toValue(const std::string& s);
value toValue(const char* s);
value toValue(const Function& f);

// The dynamic value of an ABI word (strings unboxed, objects referenced).
Dynamic fromValue(value v);
// Fast reads of a result without building a Dynamic; null and non-numbers read as 0/false.
int valueToIntSlow(value v);
inline int valueToInt(value v)
{
    if (kiln_is_int(v)) [[likely]]
        return kiln_get_int(v);
    return valueToIntSlow(v);
}
inline double valueToDouble(value v)
{
    if (kiln_is_float(v))
        return kiln_get_float(v);
    if (kiln_is_int(v))
        return kiln_get_int(v);
    if (kiln_is_bool(v))
        return kiln_get_bool(v);
    return 0;
}
bool valueToBool(value v);

// The resolver given to each module through "kiln_set_loader".
void* resolveValueInterface(const char* name);
// The names the resolver serves, in the order it tests them.
const std::vector<std::string>& valueInterfaceNames();

// Interned field ids shared with modules (val_id / val_field_name).
int fieldId(const std::string& name);
const std::string& fieldName(int id);

// The registered-primitive table ("kiln_register_prim"); null when nothing was registered
// under that decorated name.
void* registeredPrimitive(const std::string& decoratedName);

} // namespace kiln
