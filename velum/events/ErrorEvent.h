// An error reported as an event: a message and a numeric id.
#pragma once

#include "velum/events/TextEvent.h"

namespace velum::events {

class ErrorEvent : public TextEvent {
public:
    explicit ErrorEvent(std::string type, bool bubbles = false, bool cancelable = false,
                        const kiln::Dynamic& text = std::string(), int id = 0);
    [[nodiscard]] std::string className() const override { return "velum.events.ErrorEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    int errorID;
};

} // namespace velum::events
