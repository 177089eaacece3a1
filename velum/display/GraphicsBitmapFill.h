// A bitmap fill as drawing data: draws as Graphics::beginBitmapFill with the same arguments.
#pragma once

#include "velum/display/IGraphicsData.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <string>

namespace velum::geom {
class Matrix;
} // namespace velum::geom

namespace velum::display {

class BitmapData;

class GraphicsBitmapFill : public IGraphicsData {
public:
    explicit GraphicsBitmapFill(kiln::Ref<BitmapData> bitmapData = nullptr, kiln::Ref<geom::Matrix> matrix = nullptr,
                                bool repeat = true, bool smooth = false);
    [[nodiscard]] std::string className() const override { return "velum.display.GraphicsBitmapFill"; }
    void velSync() override;

    kiln::Ref<BitmapData> bitmapData;
    kiln::Ref<geom::Matrix> matrix;
    bool repeat;
    bool smooth;

    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (bitmap data handle, matrix, repeat, smooth) -> datum
    static inline velum::Primitive vel_gfx_data_bitmap_fill;
};

} // namespace velum::display
