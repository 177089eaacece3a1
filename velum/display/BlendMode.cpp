/*
 * Maps a blend mode to its upper-case name by indexing a fixed table in enum order; a value past
 * the fourteen entries yields an empty string.
 */
#include "velum/display/BlendMode.h"

#include <array>

namespace velum::display {

const char* toString(BlendMode mode)
{
    static constexpr std::array<const char*, 14> names = {"NORMAL", "LAYER",      "MULTIPLY", "SCREEN", "LIGHTEN",
                                                          "DARKEN", "DIFFERENCE", "ADD",      "SUBTRACT", "INVERT",
                                                          "ALPHA",  "ERASE",      "OVERLAY",  "HARDLIGHT"};
    auto index = static_cast<unsigned>(mode);
    return index < names.size() ? names[index] : "";
}

} // namespace velum::display
