// How a display object is composited onto what lies below it. The value's index (its position
// in this list) is what the native module receives and reports.
#pragma once

namespace velum::display {

enum class BlendMode : int {
    NORMAL,
    LAYER,
    MULTIPLY,
    SCREEN,
    LIGHTEN,
    DARKEN,
    DIFFERENCE,
    ADD,
    SUBTRACT,
    INVERT,
    ALPHA,
    ERASE,
    OVERLAY,
    HARDLIGHT,
};

// The name of a blend mode ("HARDLIGHT"); "" for an index outside the list.
[[nodiscard]] const char* toString(BlendMode mode);

} // namespace velum::display
