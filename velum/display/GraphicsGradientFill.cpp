/*
 * Builds the native datum of a gradient fill from its public fields. The constructor replaces null
 * colour, alpha and ratio arrays with empty ones and then syncs. velSync sends the current fields
 * each time, with the enumerations converted to their integer values.
 */
#include "velum/display/GraphicsGradientFill.h"

#include "velum/geom/Matrix.h"
#include "velum/native/Loader.h"

namespace velum::display {

GraphicsGradientFill::GraphicsGradientFill(GradientType type, kiln::Ref<kiln::Array> colors, kiln::Ref<kiln::Array> alphas,
                                           kiln::Ref<kiln::Array> ratios, kiln::Ref<geom::Matrix> matrix,
                                           SpreadMethod spreadMethod, InterpolationMethod interpolationMethod,
                                           double focalPointRatio)
    : IGraphicsData({})
    , type(type)
    , colors(colors ? std::move(colors) : kiln::make<kiln::Array>())
    , alphas(alphas ? std::move(alphas) : kiln::make<kiln::Array>())
    , ratios(ratios ? std::move(ratios) : kiln::make<kiln::Array>())
    , matrix(std::move(matrix))
    , spreadMethod(spreadMethod)
    , interpolationMethod(interpolationMethod)
    , focalPointRatio(focalPointRatio)
{
    velSync();
}

void GraphicsGradientFill::velSync()
{
    kiln::Ref<geom::Matrix> box = matrix;
    // Without a matrix, a fresh box is made on every sync and the field itself stays null. The box
    // is 200 wide and 200 high with no rotation, shifted by -100 each way, so it runs from (-100,
    // -100) to (100, 100).
    if (!box) {
        box = kiln::make<geom::Matrix>();
        box->createGradientBox(200, 200, 0, -100, -100);
    }
    // The array fields are public and may be set to null after construction, so each one is
    // checked again here before sending.
    auto orEmpty = [](const kiln::Ref<kiln::Array>& a) { return a ? a : kiln::make<kiln::Array>(); };
    velHandle = vel_gfx_data_gradient_fill(int(type), orEmpty(colors), orEmpty(alphas), orEmpty(ratios), box,
                                           int(spreadMethod), int(interpolationMethod), focalPointRatio);
}

void GraphicsGradientFill::velStaticInit()
{
    vel_gfx_data_gradient_fill = Loader::load("vel_gfx_data_gradient_fill", -1);
}

} // namespace velum::display
