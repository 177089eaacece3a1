/*
 * Builds an I/O error event by handing its text and ID to ErrorEvent, then copies or describes it
 * from the inherited text and errorID.
 */
#include "velum/events/IOErrorEvent.h"

namespace velum::events {

IOErrorEvent::IOErrorEvent(std::string type, bool bubbles, bool cancelable, const kiln::Dynamic& text, int id)
    : ErrorEvent(std::move(type), bubbles, cancelable, text, id)
{
}

kiln::Ref<Event> IOErrorEvent::clone() const
{
    return kiln::make<IOErrorEvent>(_type, _bubbles, _cancelable, text, errorID);
}

std::string IOErrorEvent::toString() const
{
    return velDescribe("IOErrorEvent", {{"text", text}, {"errorID", errorID}});
}

} // namespace velum::events
