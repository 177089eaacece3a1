// A native handle of drawing data, as drawGraphicsData and drawGraphicsDatum pass it on.
#pragma once

#include "runtime/Dynamic.h"

namespace velum::display {

class IGraphicsData : public kiln::Object {
public:
    explicit IGraphicsData(kiln::Dynamic handle)
        : velHandle(std::move(handle))
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.display.IGraphicsData"; }

    kiln::Dynamic velHandle;
};

} // namespace velum::display
