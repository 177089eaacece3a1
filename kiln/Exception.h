// Failures are C++ exceptions carrying a dynamic value: an error object of the framework's error
// family or a plain message string.
#pragma once

#include "kiln/Dynamic.h"

#include <exception>
#include <string>

namespace kiln {

class Exception : public std::exception {
public:
    explicit Exception(Dynamic payload);
    [[nodiscard]] const Dynamic& payload() const { return m_payload; }
    // The payload's text: the string itself, or the error object's toString().
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] const char* what() const noexcept override { return m_text.c_str(); }
    // Where it was raised, innermost first, for the top-level stack dump.
    [[nodiscard]] const std::string& stack() const { return m_stack; }

private:
    Dynamic m_payload;
    std::string m_text;
    std::string m_stack;
};

[[noreturn]] void raise(const Dynamic& payload);
[[noreturn]] void raise(const std::string& message);

// The run-time error for a value that is not of the expected type.
[[noreturn]] void badCast();

} // namespace kiln
