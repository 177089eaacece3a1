/*
 * Maps a snapping rule to its name by index; the bound check makes any value outside the list give
 * "".
 */
#include "velum/display/PixelSnapping.h"

#include <array>

namespace velum::display {

const char* toString(PixelSnapping snapping)
{
    static constexpr std::array<const char*, 3> names = {"NEVER", "AUTO", "ALWAYS"};
    auto index = static_cast<unsigned>(snapping);
    return index < names.size() ? names[index] : "";
}

} // namespace velum::display
