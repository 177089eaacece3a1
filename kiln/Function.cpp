#include "kiln/Function.h"

#include "kiln/Exception.h"

namespace kiln {

namespace detail {
void throwInvalidArgCount() { raise(std::string("Invalid Arg Count")); }
} // namespace detail

Dynamic Function::operator()(Args args) const
{
    if (!m_closure)
        raise(std::string("Null Function Pointer"));
    // Keep the closure alive while it runs, even if the call drops the last other reference.
    Ref<Closure> keep = m_closure;
    return keep->call(args);
}

bool Function::operator==(const Function& o) const
{
    if (!m_closure || !o.m_closure)
        return !m_closure && !o.m_closure;
    return m_closure->sameAs(*o.m_closure);
}

} // namespace kiln
