/*
 * Builds an HTTP status event, copies it with the same type, flags and status, and describes it by
 * its status alone.
 */
#include "velum/events/HTTPStatusEvent.h"

namespace velum::events {

HTTPStatusEvent::HTTPStatusEvent(std::string type, bool bubbles, bool cancelable, int status)
    : Event(std::move(type), bubbles, cancelable)
    , status(status)
{
}

kiln::Ref<Event> HTTPStatusEvent::clone() const
{
    return kiln::make<HTTPStatusEvent>(_type, _bubbles, _cancelable, status);
}

std::string HTTPStatusEvent::toString() const { return velDescribe("HTTPStatusEvent", {{"status", status}}); }

} // namespace velum::events
