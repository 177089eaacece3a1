// A native handle of drawing data, as drawGraphicsData and drawGraphicsDatum pass it on. The
// drawing-data classes (GraphicsSolidFill, GraphicsPath, ...) derive from it and keep their
// public fields in their native datum through velSync.
#pragma once

#include "kiln/Dynamic.h"

namespace velum::display {

class IGraphicsData : public kiln::Object {
public:
    explicit IGraphicsData(kiln::Dynamic handle)
        : velHandle(std::move(handle))
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.display.IGraphicsData"; }

    // Makes velHandle a native datum of the current fields; Graphics calls it before drawing,
    // so fields changed after construction draw as changed. A bare handle has nothing to sync.
    virtual void velSync() {}

    kiln::Dynamic velHandle;
};

} // namespace velum::display
