/*
 * Builds the native datum of a solid fill from its colour and alpha, once at construction and
 * again on each velSync with the current fields.
 */
#include "velum/display/GraphicsSolidFill.h"

#include "velum/native/Loader.h"

namespace velum::display {

GraphicsSolidFill::GraphicsSolidFill(int color, double alpha)
    : IGraphicsData({})
    , color(color)
    , alpha(alpha)
{
    velSync();
}

void GraphicsSolidFill::velSync() { velHandle = vel_gfx_data_solid_fill(color, alpha); }

void GraphicsSolidFill::velStaticInit() { vel_gfx_data_solid_fill = Loader::load("vel_gfx_data_solid_fill", 2); }

} // namespace velum::display
