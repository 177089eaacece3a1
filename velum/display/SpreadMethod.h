// What a gradient paints beyond its ends. The native module receives the index.
#pragma once

namespace velum::display {

enum class SpreadMethod { PAD = 0, REPEAT = 1, REFLECT = 2 };

} // namespace velum::display
