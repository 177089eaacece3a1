/*
 * Builds, copies and describes joystick events from a device, an ID and three axis values.
 */
#include "velum/events/JoystickEvent.h"

namespace velum::events {

JoystickEvent::JoystickEvent(std::string type, bool bubbles, bool cancelable, int device, int id, double x, double y,
                             double z)
    : Event(std::move(type), bubbles, cancelable)
    , device(device)
    , id(id)
    , x(x)
    , y(y)
    , z(z)
    , axis {x, y, z}
{
}

// The copy rebuilds axis from x, y and z, so an axis list replaced after construction does not
// carry over.
kiln::Ref<Event> JoystickEvent::clone() const
{
    return kiln::make<JoystickEvent>(_type, _bubbles, _cancelable, device, id, x, y, z);
}

std::string JoystickEvent::toString() const
{
    return velDescribe("JoystickEvent", {{"device", device}, {"id", id}, {"x", x}, {"y", y}, {"z", z}});
}

} // namespace velum::events
