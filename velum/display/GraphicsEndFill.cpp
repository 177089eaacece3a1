/*
 * Makes the native datum of an end of fill, which carries no fields.
 */
#include "velum/display/GraphicsEndFill.h"

#include "velum/native/Loader.h"

namespace velum::display {

GraphicsEndFill::GraphicsEndFill()
    : IGraphicsData({})
{
    velSync();
}

void GraphicsEndFill::velSync()
{
    // The datum is created once and then kept, since nothing can change between syncs.
    if (velHandle.isNull())
        velHandle = vel_gfx_data_end_fill();
}

void GraphicsEndFill::velStaticInit() { vel_gfx_data_end_fill = Loader::load("vel_gfx_data_end_fill", 0); }

} // namespace velum::display
