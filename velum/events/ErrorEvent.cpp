/*
 * Adds a numeric error id to the text event; clone and toString both carry the id along with the
 * text.
 */
#include "velum/events/ErrorEvent.h"

namespace velum::events {

ErrorEvent::ErrorEvent(std::string type, bool bubbles, bool cancelable, const kiln::Dynamic& text, int id)
    : TextEvent(std::move(type), bubbles, cancelable, text)
    , errorID(id)
{
}

kiln::Ref<Event> ErrorEvent::clone() const
{
    // The copy keeps the type, flags, text and id, but not the target, phase or stop flags.
    return kiln::make<ErrorEvent>(_type, _bubbles, _cancelable, text, errorID);
}

std::string ErrorEvent::toString() const { return velDescribe("ErrorEvent", {{"text", text}, {"errorID", errorID}}); }

} // namespace velum::events
