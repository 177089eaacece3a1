// Whether a display object's drawn pixels are snapped to whole device pixels. The value's index
// is what the native module receives and reports.
#pragma once

namespace velum::display {

enum class PixelSnapping : int {
    NEVER,
    AUTO,
    ALWAYS,
};

// The name of a snapping rule ("AUTO"); "" for an index outside the list.
[[nodiscard]] const char* toString(PixelSnapping snapping);

} // namespace velum::display
