// The state of one touch in progress: the object stack under it at its last record.
#pragma once

#include "velum/display/InteractiveObject.h"
#include "velum/stage/StageHeld.h"

#include <vector>

namespace velum::display {

class TouchInfo : public kiln::Object {
public:
    [[nodiscard]] std::string className() const override { return "velum.display.TouchInfo"; }
    std::vector<StageHeld> touchOverObjects;
};

} // namespace velum::display
