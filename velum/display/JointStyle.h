// How two segments of a line meet. The native module receives the index.
#pragma once

namespace velum::display {

enum class JointStyle { ROUND = 0, MITER = 1, BEVEL = 2 };

} // namespace velum::display
