/*
 * Gives every filter a by-name field interface, built on one table of member pointers that each
 * filter class extends through slots. getField, setField and fieldNames all walk that table. It is
 * rebuilt on every call and points into this object, so it is valid only while the filter lives.
 */
#include "velum/filters/BitmapFilter.h"

#include "kiln/Exception.h"

namespace velum::filters {

kiln::Ref<BitmapFilter> BitmapFilter::clone() const { kiln::raise(std::string("clone not implemented")); }

std::vector<BitmapFilter::NamedSlot> BitmapFilter::slots() { return {{"type", &type}}; }

kiln::Dynamic BitmapFilter::getField(const std::string& name) const
{
    // Reading goes through the same table as writing; nothing is changed.
    for (const NamedSlot& f : const_cast<BitmapFilter*>(this)->slots()) {
        if (name != f.name)
            continue;
        return std::visit([](auto* member) -> kiln::Dynamic { return *member; }, f.slot);
    }
    // An unknown name gives an empty Dynamic.
    return {};
}

void BitmapFilter::setField(const std::string& name, const kiln::Dynamic& value)
{
    // An unknown name changes nothing. The loop does not stop at a match, so every slot with that
    // name is written.
    for (const NamedSlot& f : slots()) {
        if (name != f.name)
            continue;
        // Each slot type takes the matching conversion of the value; an array slot takes the value
        // as an array reference.
        if (auto* d = std::get_if<double*>(&f.slot))
            **d = value.toDouble();
        else if (auto* i = std::get_if<int*>(&f.slot))
            **i = value.toInt();
        else if (auto* b = std::get_if<bool*>(&f.slot))
            **b = value.toBool();
        else if (auto* s = std::get_if<std::string*>(&f.slot))
            **s = value.toString();
        else if (auto* a = std::get_if<kiln::Ref<kiln::Array>*>(&f.slot))
            **a = value.asRef<kiln::Array>();
    }
}

std::vector<std::string> BitmapFilter::fieldNames() const
{
    std::vector<std::string> names;
    // Names come out in slot order: the base's `type` first, then the filter class's own.
    for (const NamedSlot& f : const_cast<BitmapFilter*>(this)->slots())
        names.emplace_back(f.name);
    return names;
}

kiln::Ref<kiln::Array> BitmapFilter::copyNumbers(const kiln::Ref<kiln::Array>& numbers)
{
    // A non-null array becomes a new array with the same items, so a clone and its original do not
    // share one array.
    if (!numbers)
        return nullptr;
    return kiln::make<kiln::Array>(numbers->items);
}

} // namespace velum::filters
