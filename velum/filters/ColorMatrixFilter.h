// A 4 x 5 matrix applied to each pixel's straight colour: each of red, green, blue and alpha
// becomes its row's four factors times (r, g, b, a) plus the row's fifth value, an offset in
// 0..255. A matrix of another size changes nothing.
#pragma once

#include "velum/filters/BitmapFilter.h"

namespace velum::filters {

class ColorMatrixFilter : public BitmapFilter {
public:
    explicit ColorMatrixFilter(kiln::Ref<kiln::Array> matrix = nullptr)
        : BitmapFilter("colorMatrix")
        , matrix(std::move(matrix))
    {
        if (!this->matrix)
            this->matrix = identity();
    }
    [[nodiscard]] std::string className() const override { return "velum.filters.ColorMatrixFilter"; }
    [[nodiscard]] kiln::Ref<BitmapFilter> clone() const override;

    kiln::Ref<kiln::Array> matrix;

    // The matrix that changes nothing: ones on the diagonal, no offsets.
    [[nodiscard]] static kiln::Ref<kiln::Array> identity();

protected:
    [[nodiscard]] std::vector<NamedSlot> slots() override;
};

} // namespace velum::filters
