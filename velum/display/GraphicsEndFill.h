// The end of a fill as drawing data: draws as Graphics::endFill().
#pragma once

#include "velum/display/IGraphicsData.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <string>

namespace velum::display {

class GraphicsEndFill : public IGraphicsData {
public:
    GraphicsEndFill();
    [[nodiscard]] std::string className() const override { return "velum.display.GraphicsEndFill"; }
    void velSync() override;

    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // () -> datum
    static inline velum::Primitive vel_gfx_data_end_fill;
};

} // namespace velum::display
