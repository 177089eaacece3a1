// A per-channel multiply-and-offset colour transform; the native module applies it and reads
// and fills its eight fields by name. Offsets are on the scale of colour bytes.
#pragma once

#include "kiln/Dynamic.h"

namespace velum::geom {

class ColorTransform : public kiln::Object {
public:
    explicit ColorTransform(double redMultiplier = 1, double greenMultiplier = 1, double blueMultiplier = 1,
                            double alphaMultiplier = 1, double redOffset = 0, double greenOffset = 0,
                            double blueOffset = 0, double alphaOffset = 0)
        : redMultiplier(redMultiplier)
        , greenMultiplier(greenMultiplier)
        , blueMultiplier(blueMultiplier)
        , alphaMultiplier(alphaMultiplier)
        , redOffset(redOffset)
        , greenOffset(greenOffset)
        , blueOffset(blueOffset)
        , alphaOffset(alphaOffset)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.geom.ColorTransform"; }

    // Adds the other transform's four multipliers to these; the offsets stay.
    virtual void concat(const kiln::Ref<ColorTransform>& second);

    // The offsets as 0xRRGGBB (each truncated). Setting a colour makes the transform paint it:
    // its bytes become the offsets and the red, green and blue multipliers 0; alpha stays.
    [[nodiscard]] int color() const { return velGetColor(); }
    int setColor(int value) { return velSetColor(value); }

    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override;

    double redMultiplier;
    double greenMultiplier;
    double blueMultiplier;
    double alphaMultiplier;
    double redOffset;
    double greenOffset;
    double blueOffset;
    double alphaOffset;

protected:
    // What the public properties above do, as overridable steps for subclasses.
    // Makes the transform paint the 24-bit colour: the colour bytes become the red, green and
    // blue offsets and those multipliers 0; alpha is untouched. Returns the colour read back.
    virtual int velSetColor(int value);
    // The offsets, each truncated to an integer, as 0xRRGGBB; offsets outside 0–255 spill into
    // the neighbouring bits.
    [[nodiscard]] virtual int velGetColor() const;
};

} // namespace velum::geom
