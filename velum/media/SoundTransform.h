// Volume and pan of a sound channel, as a value: channels take and hand out copies.
#pragma once

#include "kiln/Object.h"
#include "kiln/Values.h"

#include <string>
#include <vector>

namespace velum::media {

class SoundTransform : public kiln::Object {
public:
    // The module's units: volume is a gain (1 plays a sound as recorded, 0 silences it; above 1
    // amplifies, clipped at the output), pan runs from -1 (left only) through 0 (both sides at
    // full volume) to 1 (right only).
    explicit SoundTransform(double volume = 1, double pan = 0)
        : volume(volume)
        , pan(pan)
    {
    }
    [[nodiscard]] std::string className() const override { return "velum.media.SoundTransform"; }

    [[nodiscard]] kiln::Ref<SoundTransform> clone() const { return kiln::make<SoundTransform>(volume, pan); }

    // The fields the native module reads.
    [[nodiscard]] kiln::Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const kiln::Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override { return {"volume", "pan"}; }

    double volume;
    double pan;
};

} // namespace velum::media
