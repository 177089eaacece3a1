/*
 * Copies a convolution filter and exposes its nine settings by name after `type`.
 */
#include "velum/filters/ConvolutionFilter.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> ConvolutionFilter::clone() const
{
    // The kernel goes through copyNumbers, so the copy's matrix can change without touching the
    // original's; a null kernel stays null.
    return kiln::make<ConvolutionFilter>(
        matrixX, matrixY, copyNumbers(matrix), divisor, bias, preserveAlpha, clamp, color, alpha);
}

std::vector<BitmapFilter::NamedSlot> ConvolutionFilter::slots()
{
    std::vector<NamedSlot> all = BitmapFilter::slots();
    all.insert(all.end(),
        {
            {"matrixX", &matrixX},
            {"matrixY", &matrixY},
            {"matrix", &matrix},
            {"divisor", &divisor},
            {"bias", &bias},
            {"preserveAlpha", &preserveAlpha},
            {"clamp", &clamp},
            {"color", &color},
            {"alpha", &alpha},
        });
    return all;
}

} // namespace velum::filters
