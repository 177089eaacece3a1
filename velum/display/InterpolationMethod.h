// The colour space a gradient interpolates in. The native module receives the index.
#pragma once

namespace velum::display {

enum class InterpolationMethod { RGB = 0, LINEAR_RGB = 1 };

} // namespace velum::display
