// A matrixX by matrixY kernel (row by row in `matrix`) run over the pixels: each channel is the
// weighted sum of its neighbours divided by `divisor` (0 counts as 1) plus `bias`. `preserveAlpha`
// keeps the alpha; beyond the edges `clamp` repeats the edge pixels, otherwise `color` with
// `alpha` is read.
#pragma once

#include "velum/filters/BitmapFilter.h"

namespace velum::filters {

class ConvolutionFilter : public BitmapFilter {
public:
    explicit ConvolutionFilter(int matrixX = 0, int matrixY = 0, kiln::Ref<kiln::Array> matrix = nullptr,
        double divisor = 1, double bias = 0, bool preserveAlpha = true, bool clamp = true, int color = 0,
        double alpha = 0)
        : BitmapFilter("convolution")
        , matrixX(matrixX)
        , matrixY(matrixY)
        , matrix(std::move(matrix))
        , divisor(divisor)
        , bias(bias)
        , preserveAlpha(preserveAlpha)
        , clamp(clamp)
        , color(color)
        , alpha(alpha)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.filters.ConvolutionFilter"; }
    [[nodiscard]] kiln::Ref<BitmapFilter> clone() const override;

    int matrixX;
    int matrixY;
    kiln::Ref<kiln::Array> matrix;
    double divisor;
    double bias;
    bool preserveAlpha;
    bool clamp;
    int color;
    double alpha;

protected:
    [[nodiscard]] std::vector<NamedSlot> slots() override;
};

} // namespace velum::filters
