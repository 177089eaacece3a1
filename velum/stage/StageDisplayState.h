// Windowed or full screen. The native module receives the index.
#pragma once

namespace velum::display {

enum class StageDisplayState { NORMAL = 0, FULL_SCREEN = 1, FULL_SCREEN_INTERACTIVE = 2 };

} // namespace velum::display
