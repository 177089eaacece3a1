#include "kiln/Exception.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace kiln {

// The native call stack at the point of the raise, one frame a line, without the frames of
// the raise itself.
static std::string captureStack()
{
    void* frames[48];
    int n = backtrace(frames, 48);
    std::unique_ptr<char*, void (*)(void*)> names(backtrace_symbols(frames, n), std::free);
    std::string s;
    for (int i = 2; names && i < n; ++i) {
        s += "Called from ";
        s += names.get()[i];
        s += "\n";
    }
    return s;
}

Exception::Exception(Dynamic payload)
    : m_payload(std::move(payload))
    , m_text(m_payload.toString())
    , m_stack(captureStack())
{
}

void raise(const Dynamic& payload) { throw Exception(payload); }

void raise(const std::string& message) { throw Exception(Dynamic(message)); }

void badCast() { raise(std::string("Invalid Cast")); }

} // namespace kiln
