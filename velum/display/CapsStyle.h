// How the open ends of a line are drawn. The native module receives the index.
#pragma once

namespace velum::display {

enum class CapsStyle { ROUND = 0, NONE = 1, SQUARE = 2 };

} // namespace velum::display
