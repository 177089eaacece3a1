// A pixel surface of the native module: width x height 32-bit pixels, opaque or transparent.
#pragma once

#include "runtime/Dynamic.h"

namespace velum::display {

class BitmapData : public kiln::Object {
public:
    [[nodiscard]] std::string className() const override { return "velum.display.BitmapData"; }

    // The native surface; null for a bitmap data without pixels.
    kiln::Dynamic velHandle;
};

} // namespace velum::display
