// Where the stage's content sits in a window of another size. The native module receives the index.
#pragma once

namespace velum::display {

enum class StageAlign { TOP_RIGHT = 0, TOP_LEFT = 1, TOP = 2, RIGHT = 3, LEFT = 4, BOTTOM_RIGHT = 5, BOTTOM_LEFT = 6, BOTTOM = 7 };

} // namespace velum::display
