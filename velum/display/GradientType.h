// The shape of a gradient fill or line. The native module receives the index.
#pragma once

namespace velum::display {

enum class GradientType { RADIAL = 0, LINEAR = 1 };

} // namespace velum::display
