// A key press or release: character and key codes, where the key sits, and the modifiers.
#pragma once

#include "velum/events/Event.h"

namespace velum::events {

class KeyboardEvent : public Event {
public:
    static constexpr const char* KEY_DOWN = "keyDown";
    static constexpr const char* KEY_UP = "keyUp";

    // The stored ctrlKey is set when any of ctrlKey, controlKey or commandKey is.
    explicit KeyboardEvent(std::string type, bool bubbles = false, bool cancelable = false, int charCode = 0,
                           int keyCode = 0, int keyLocation = 0, bool ctrlKey = false, bool altKey = false,
                           bool shiftKey = false, bool controlKey = false, bool commandKey = false);
    [[nodiscard]] std::string className() const override { return "velum.events.KeyboardEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    int charCode;
    int keyCode;
    int keyLocation;
    bool ctrlKey;
    bool altKey;
    bool shiftKey;
    bool controlKey;
    bool commandKey;
};

} // namespace velum::events
