// A solid fill as drawing data: draws as Graphics::beginFill(color, alpha).
#pragma once

#include "velum/display/IGraphicsData.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <string>

namespace velum::display {

class GraphicsSolidFill : public IGraphicsData {
public:
    explicit GraphicsSolidFill(int color = 0, double alpha = 1.0);
    [[nodiscard]] std::string className() const override { return "velum.display.GraphicsSolidFill"; }
    void velSync() override;

    int color;
    double alpha;

    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (colour, alpha) -> datum
    static inline velum::Primitive vel_gfx_data_solid_fill;
};

} // namespace velum::display
