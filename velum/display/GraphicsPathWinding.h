// The two winding rules of a drawn path, by name.
#pragma once

namespace velum::display {

class GraphicsPathWinding {
public:
    static constexpr const char* EVEN_ODD = "evenOdd";
    static constexpr const char* NON_ZERO = "nonZero";
};

} // namespace velum::display
