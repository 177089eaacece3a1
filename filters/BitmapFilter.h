// The base of display filters. A display object keeps its own copies of the filters assigned to
// it, made through `clone`, so only a filter class that overrides `clone` can be assigned.
#pragma once

#include "runtime/Dynamic.h"

#include <string>

namespace velum::filters {

class BitmapFilter : public kiln::Object {
public:
    explicit BitmapFilter(std::string type)
        : type(std::move(type))
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.filters.BitmapFilter"; }

    // Raises the string "clone not implemented"; filter classes override it.
    [[nodiscard]] virtual kiln::Ref<BitmapFilter> clone() const;

    std::string type;
};

} // namespace velum::filters
