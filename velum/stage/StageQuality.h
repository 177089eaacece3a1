// Rendering quality of the stage. The native module receives the index.
#pragma once

namespace velum::display {

enum class StageQuality { LOW = 0, MEDIUM = 1, HIGH = 2, BEST = 3 };

} // namespace velum::display
