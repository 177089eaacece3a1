// How a line's thickness follows the scaling of its display object. The native module receives
// the index.
#pragma once

namespace velum::display {

enum class LineScaleMode { NORMAL = 0, NONE = 1, VERTICAL = 2, HORIZONTAL = 3, OPENGL = 4 };

} // namespace velum::display
