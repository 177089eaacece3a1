/*
 * Builds and copies the timer events; a clone keeps the original's type and its bubbles and
 * cancelable flags.
 */
#include "velum/events/TimerEvent.h"

namespace velum::events {

TimerEvent::TimerEvent(std::string type, bool bubbles, bool cancelable)
    : Event(std::move(type), bubbles, cancelable)
{
}

kiln::Ref<Event> TimerEvent::clone() const { return kiln::make<TimerEvent>(_type, _bubbles, _cancelable); }

std::string TimerEvent::toString() const { return velDescribe("TimerEvent"); }

} // namespace velum::events
