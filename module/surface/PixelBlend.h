// Blend modes that cairo has no operator for, done on the pixels themselves.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace velum::platform {

// Subtracts a premultiplied ARGB32 `layer` of width x height from `backdrop` (premultiplied
// ARGB32, or RGB24) channel by channel, floored at 0: c = max(0, c_backdrop - c_layer). The
// backdrop keeps its alpha: taking light away covers nothing new. Over an opaque backdrop a
// layer pixel of colour C and alpha a gives max(0, B - a x C). Strides are in pixels.
void subtractPixels(uint32_t* backdrop, int backdropStride, const uint32_t* layer, int layerStride, int width, int height);

// Subtracts the image surface `layer` from the image surface `target`, both placed in device
// space by their device offsets; the parts outside `target` are left out. Returns false when
// either is not an ARGB32 or RGB24 image surface (nothing is changed then).
bool subtractSurface(cairo_surface_t* target, cairo_surface_t* layer);

} // namespace velum::platform
