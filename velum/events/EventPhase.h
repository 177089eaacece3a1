// The three phases of an event's path through the display list.
#pragma once

namespace velum::events {

class EventPhase {
public:
    static constexpr int CAPTURING_PHASE = 0;
    static constexpr int AT_TARGET = 1;
    static constexpr int BUBBLING_PHASE = 2;
};

} // namespace velum::events
