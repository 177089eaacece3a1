/*
 * Builds the native datum of a line style, which embeds the datum of its fill. velSync first syncs
 * the fill, then sends the thickness, the enumerations as integers and the fill's handle.
 */
#include "velum/display/GraphicsStroke.h"

#include "velum/native/Loader.h"

namespace velum::display {

GraphicsStroke::GraphicsStroke(double thickness, bool pixelHinting, LineScaleMode scaleMode, CapsStyle caps,
                               JointStyle joints, double miterLimit, kiln::Ref<IGraphicsData> fill)
    : IGraphicsData({})
    , thickness(thickness)
    , pixelHinting(pixelHinting)
    , scaleMode(scaleMode)
    , caps(caps)
    , joints(joints)
    , miterLimit(miterLimit)
    , fill(std::move(fill))
{
    velSync();
}

void GraphicsStroke::velSync()
{
    // The fill's fields are public too, so its datum is rebuilt first and the stroke carries the
    // fill as it is now. A null fill sends a null handle.
    if (fill)
        fill->velSync();
    // lineStyle sends no thickness to end lines; so does a stroke without one.
    kiln::Dynamic width = std::isnan(thickness) ? kiln::Dynamic() : kiln::Dynamic(thickness);
    velHandle = vel_gfx_data_stroke(width, pixelHinting, int(scaleMode), int(caps), int(joints), miterLimit,
                                    fill ? fill->velHandle : kiln::Dynamic());
}

void GraphicsStroke::velStaticInit() { vel_gfx_data_stroke = Loader::load("vel_gfx_data_stroke", -1); }

} // namespace velum::display
