// A joystick axis, ball, hat or button event from one device.
#pragma once

#include "velum/events/Event.h"

#include <vector>

namespace velum::events {

class JoystickEvent : public Event {
public:
    static constexpr const char* AXIS_MOVE = "axisMove";
    static constexpr const char* BALL_MOVE = "ballMove";
    static constexpr const char* BUTTON_DOWN = "buttonDown";
    static constexpr const char* BUTTON_UP = "buttonUp";
    static constexpr const char* HAT_MOVE = "hatMove";

    explicit JoystickEvent(std::string type, bool bubbles = false, bool cancelable = false, int device = 0,
                           int id = 0, double x = 0, double y = 0, double z = 0);
    [[nodiscard]] std::string className() const override { return "velum.events.JoystickEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    int device;
    int id;
    double x;
    double y;
    double z;
    // [x, y, z] as constructed; the stage replaces it with all axes of the device.
    std::vector<double> axis;
};

} // namespace velum::events
