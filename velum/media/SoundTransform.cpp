/*
 * Maps the field names "volume" and "pan" onto the transform's two doubles for reading and writing
 * by name; every other name falls through to kiln::Object.
 */
#include "velum/media/SoundTransform.h"

namespace velum::media {

kiln::Dynamic SoundTransform::getField(const std::string& name) const
{
    if (name == "volume")
        return volume;
    if (name == "pan")
        return pan;
    return Object::getField(name);
}

void SoundTransform::setField(const std::string& name, const kiln::Dynamic& value)
{
    if (name == "volume")
        volume = value.toDouble();
    else if (name == "pan")
        pan = value.toDouble();
    else
        Object::setField(name, value);
}

} // namespace velum::media
