// A change of keyboard focus, naming the object focus came from or goes to.
#pragma once

#include "velum/events/Event.h"

namespace velum::events {

class FocusEvent : public Event {
public:
    static constexpr const char* FOCUS_IN = "focusIn";
    static constexpr const char* FOCUS_OUT = "focusOut";
    static constexpr const char* KEY_FOCUS_CHANGE = "keyFocusChange";
    static constexpr const char* MOUSE_FOCUS_CHANGE = "mouseFocusChange";

    // The trailing direction is accepted for callers that pass one and not kept.
    explicit FocusEvent(std::string type, bool bubbles = true, bool cancelable = false,
                        kiln::Dynamic relatedObject = {}, bool shiftKey = false, int keyCode = 0,
                        const std::string& direction = {});
    [[nodiscard]] std::string className() const override { return "velum.events.FocusEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    // An interactive display object or null.
    kiln::Dynamic relatedObject;
    bool shiftKey;
    int keyCode;
};

} // namespace velum::events
