// How the stage's content is scaled to its window. The native module receives the index.
#pragma once

namespace velum::display {

enum class StageScaleMode { SHOW_ALL = 0, NO_SCALE = 1, NO_BORDER = 2, EXACT_FIT = 3 };

} // namespace velum::display
