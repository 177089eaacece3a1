// Image files to and from surfaces: PNG through libpng, JPEG through libjpeg-turbo, all in memory.
// Failures never crash on bad input; they give an empty result and, for decoding, a one-line
// reason such as "PNG: truncated file".
#pragma once

#include "module/surface/Surface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velum::platform {

// A PNG file of the surface: 8-bit RGBA with straight alpha when transparent, 8-bit RGB when
// opaque. Empty when the surface is disposed or encoding fails.
[[nodiscard]] std::vector<uint8_t> encodePng(const Surface& surface);

// A baseline JPEG file of the surface at quality 0..1 (clamped; NaN counts as 0.9). JPEG has no
// alpha: a transparent surface is written with its straight colour, so fully transparent pixels
// come out black. Empty when the surface is disposed or encoding fails.
[[nodiscard]] std::vector<uint8_t> encodeJpeg(const Surface& surface, double quality);

// Decodes a PNG or JPEG file recognised by its signature. A PNG with an alpha channel or a
// transparency chunk gives a transparent surface, other files an opaque one. Null on failure,
// with the reason in *error when error is not null.
[[nodiscard]] std::shared_ptr<Surface> decodeImage(const uint8_t* data, size_t length, std::string* error);

// Reads a whole file and decodes it as decodeImage does.
[[nodiscard]] std::shared_ptr<Surface> loadImageFile(const std::string& path, std::string* error);

} // namespace velum::platform
