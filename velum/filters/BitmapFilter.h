// The base of display filters. A display object keeps its own copies of the filters assigned to
// it, made through `clone`, so only a filter class that overrides `clone` can be assigned. The
// native module reads a filter's fields by name; `type` names its kind.
#pragma once

#include "kiln/Dynamic.h"
#include "kiln/Values.h"

#include <string>
#include <variant>
#include <vector>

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

    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override;

    std::string type;

protected:
    // A field of this object by name: a number, an integer (colours, counts), a flag, a string
    // or an array of numbers.
    using Slot = std::variant<double*, int*, bool*, std::string*, kiln::Ref<kiln::Array>*>;
    struct NamedSlot {
        const char* name;
        Slot slot;
    };
    // The fields reflected by name; a filter class returns its own after the base's.
    [[nodiscard]] virtual std::vector<NamedSlot> slots();

    // A copy of an array of numbers (null stays null).
    [[nodiscard]] static kiln::Ref<kiln::Array> copyNumbers(const kiln::Ref<kiln::Array>& numbers);
};

} // namespace velum::filters
