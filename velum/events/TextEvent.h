// An event carrying a text: the base of the error events.
#pragma once

#include "velum/events/Event.h"

namespace velum::events {

class TextEvent : public Event {
public:
    static constexpr const char* LINK = "link";
    static constexpr const char* TEXT_INPUT = "textInput";

    // A null text is kept as the empty string; any other value as its text.
    explicit TextEvent(std::string type, bool bubbles = false, bool cancelable = false,
                       const kiln::Dynamic& text = std::string());
    [[nodiscard]] std::string className() const override { return "velum.events.TextEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    std::string text;
};

} // namespace velum::events
