/*
 * Copies a colour matrix filter, builds its identity matrix and exposes `matrix` by name.
 */
#include "velum/filters/ColorMatrixFilter.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> ColorMatrixFilter::clone() const { return kiln::make<ColorMatrixFilter>(copyNumbers(matrix)); }

kiln::Ref<kiln::Array> ColorMatrixFilter::identity()
{
    auto m = kiln::make<kiln::Array>();
    // The ones fall at 0, 6, 12 and 18, the diagonal of the 4 by 5 matrix; the offsets at 4, 9, 14
    // and 19 stay 0.
    for (int i = 0; i < 20; ++i)
        m->items.emplace_back(i % 6 == 0 ? 1.0 : 0.0);
    return m;
}

std::vector<BitmapFilter::NamedSlot> ColorMatrixFilter::slots()
{
    std::vector<NamedSlot> all = BitmapFilter::slots();
    all.insert(all.end(),
        {
            {"matrix", &matrix},
        });
    return all;
}

} // namespace velum::filters
