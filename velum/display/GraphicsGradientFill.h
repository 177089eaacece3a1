// A gradient fill as drawing data: draws as Graphics::beginGradientFill with the same arguments
// (without a matrix, the same 200 x 200 box round the origin).
#pragma once

#include "velum/display/GradientType.h"
#include "velum/display/IGraphicsData.h"
#include "velum/display/InterpolationMethod.h"
#include "velum/display/SpreadMethod.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <string>

namespace velum::geom {
class Matrix;
} // namespace velum::geom

namespace velum::display {

class GraphicsGradientFill : public IGraphicsData {
public:
    explicit GraphicsGradientFill(GradientType type = GradientType::LINEAR, kiln::Ref<kiln::Array> colors = nullptr,
                                  kiln::Ref<kiln::Array> alphas = nullptr, kiln::Ref<kiln::Array> ratios = nullptr,
                                  kiln::Ref<geom::Matrix> matrix = nullptr, SpreadMethod spreadMethod = SpreadMethod::PAD,
                                  InterpolationMethod interpolationMethod = InterpolationMethod::RGB,
                                  double focalPointRatio = 0.0);
    [[nodiscard]] std::string className() const override { return "velum.display.GraphicsGradientFill"; }
    void velSync() override;

    GradientType type;
    // Null arrays are sent as empty ones.
    kiln::Ref<kiln::Array> colors;
    kiln::Ref<kiln::Array> alphas;
    kiln::Ref<kiln::Array> ratios;
    kiln::Ref<geom::Matrix> matrix;
    SpreadMethod spreadMethod;
    InterpolationMethod interpolationMethod;
    double focalPointRatio;

    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (type, colours, alphas, ratios, matrix, spread, interpolation, focal point ratio) -> datum
    static inline velum::Primitive vel_gfx_data_gradient_fill;
};

} // namespace velum::display
