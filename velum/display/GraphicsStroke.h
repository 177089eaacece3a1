// A line style as drawing data: draws as Graphics::lineStyle with the same thickness and options,
// painted with its fill (a GraphicsSolidFill gives the line's colour and alpha; a gradient or
// bitmap fill draws as lineGradientStyle or lineBitmapStyle after it). Without a fill the line is
// lineStyle's default opaque black; a NaN thickness ends lines.
#pragma once

#include "velum/display/CapsStyle.h"
#include "velum/display/IGraphicsData.h"
#include "velum/display/JointStyle.h"
#include "velum/display/LineScaleMode.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <cmath>
#include <limits>
#include <string>

namespace velum::display {

class GraphicsStroke : public IGraphicsData {
public:
    explicit GraphicsStroke(double thickness = std::numeric_limits<double>::quiet_NaN(), bool pixelHinting = false,
                            LineScaleMode scaleMode = LineScaleMode::NORMAL, CapsStyle caps = CapsStyle::ROUND,
                            JointStyle joints = JointStyle::ROUND, double miterLimit = 3.0,
                            kiln::Ref<IGraphicsData> fill = nullptr);
    [[nodiscard]] std::string className() const override { return "velum.display.GraphicsStroke"; }
    void velSync() override;

    double thickness;
    bool pixelHinting;
    LineScaleMode scaleMode;
    CapsStyle caps;
    JointStyle joints;
    double miterLimit;
    kiln::Ref<IGraphicsData> fill;

    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (thickness or null, pixel hinting, scale mode, caps, joints, miter limit, fill datum) -> datum
    static inline velum::Primitive vel_gfx_data_stroke;
};

} // namespace velum::display
