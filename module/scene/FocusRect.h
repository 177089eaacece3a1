// The focus rectangle: the outline the stage draws round the object that holds keyboard focus.
#pragma once

#include "module/surface/Geom.h"

#include <cairo.h>

#include <cstdint>

namespace velum::platform {

// The outline's colour and its width in device pixels.
inline constexpr uint32_t FOCUS_RECT_RGB = 0xFFFF00;
inline constexpr int FOCUS_RECT_WIDTH = 2;

// Outlines `rect` (user space of `cr`) with a band FOCUS_RECT_WIDTH device pixels wide just
// outside the whole device pixels the rectangle touches, without antialiasing, so that it
// covers nothing of the object itself and lands on whole pixels at any scale.
void drawFocusRect(cairo_t* cr, const Rect& rect);

} // namespace velum::platform
