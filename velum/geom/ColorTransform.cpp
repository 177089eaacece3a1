/*
 * Implements getting and setting a colour through the offsets, concatenation of the multipliers
 * only, and reflection of the eight fields by name. getField, setField and fieldNames walk the
 * same table of member pointers, so a field added to it appears in all three.
 */
#include "velum/geom/ColorTransform.h"

namespace velum::geom {

int ColorTransform::velSetColor(int value)
{
    // E.g. 0x3366CC gives red, green and blue offsets 51, 102 and 204; the masks drop any bits
    // above the low 24.
    redOffset = (value >> 16) & 0xFF;
    greenOffset = (value >> 8) & 0xFF;
    blueOffset = value & 0xFF;
    redMultiplier = 0;
    greenMultiplier = 0;
    blueMultiplier = 0;
    // The colour is read back through velGetColor, so a subclass override of it shapes the result.
    return velGetColor();
}

int ColorTransform::velGetColor() const
{
    // Truncation toward zero with 32-bit wrap-around, as every number-to-integer conversion.
    int red = kiln::Dynamic(redOffset).toInt();
    int green = kiln::Dynamic(greenOffset).toInt();
    int blue = kiln::Dynamic(blueOffset).toInt();
    // The unsigned casts make the shifts well defined for negative offsets; e.g. offsets 51.7, 102
    // and 204 give 0x3366CC.
    return int(unsigned(red) << 16 | unsigned(green) << 8 | unsigned(blue));
}

void ColorTransform::concat(const kiln::Ref<ColorTransform>& second)
{
    redMultiplier += second->redMultiplier;
    greenMultiplier += second->greenMultiplier;
    blueMultiplier += second->blueMultiplier;
    alphaMultiplier += second->alphaMultiplier;
}

namespace {

// The eight fields by the names the native module uses, in declaration order.
struct NamedField {
    const char* name;
    double ColorTransform::*member;
};
const NamedField kFields[] = {
    {"redMultiplier", &ColorTransform::redMultiplier},
    {"greenMultiplier", &ColorTransform::greenMultiplier},
    {"blueMultiplier", &ColorTransform::blueMultiplier},
    {"alphaMultiplier", &ColorTransform::alphaMultiplier},
    {"redOffset", &ColorTransform::redOffset},
    {"greenOffset", &ColorTransform::greenOffset},
    {"blueOffset", &ColorTransform::blueOffset},
    {"alphaOffset", &ColorTransform::alphaOffset},
};

} // namespace

kiln::Dynamic ColorTransform::getField(const std::string& name) const
{
    for (const NamedField& f : kFields) {
        if (name == f.name)
            return this->*f.member;
    }
    // An unknown name gives an empty Dynamic, and setField ignores one.
    return {};
}

void ColorTransform::setField(const std::string& name, const kiln::Dynamic& value)
{
    for (const NamedField& f : kFields) {
        if (name == f.name)
            this->*f.member = value.toDouble();
    }
}

std::vector<std::string> ColorTransform::fieldNames() const
{
    std::vector<std::string> names;
    for (const NamedField& f : kFields)
        names.emplace_back(f.name);
    return names;
}

} // namespace velum::geom
