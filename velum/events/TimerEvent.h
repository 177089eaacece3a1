// The events of velum::utils::Timer: "timer" at each firing, "timerComplete" after the last
// firing of a counted run.
#pragma once

#include "velum/events/Event.h"

namespace velum::events {

class TimerEvent : public Event {
public:
    static constexpr const char* TIMER = "timer";
    static constexpr const char* TIMER_COMPLETE = "timerComplete";

    explicit TimerEvent(std::string type, bool bubbles = false, bool cancelable = false);
    [[nodiscard]] std::string className() const override { return "velum.events.TimerEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;
    // Nothing to do: the stage renders on its own frame clock.
    virtual void updateAfterEvent() { }
};

} // namespace velum::events
