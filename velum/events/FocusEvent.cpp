/*
 * Builds, copies and describes focus events; the constructor accepts a direction string and drops
 * it, so neither the event, its copies nor its description carry one.
 */
#include "velum/events/FocusEvent.h"

namespace velum::events {

FocusEvent::FocusEvent(std::string type, bool bubbles, bool cancelable, kiln::Dynamic relatedObject, bool shiftKey,
                       int keyCode, const std::string&)
    : Event(std::move(type), bubbles, cancelable)
    , relatedObject(std::move(relatedObject))
    , shiftKey(shiftKey)
    , keyCode(keyCode)
{
}

kiln::Ref<Event> FocusEvent::clone() const
{
    // No direction is passed, so the copy's state matches the original's, which never kept one.
    return kiln::make<FocusEvent>(_type, _bubbles, _cancelable, relatedObject, shiftKey, keyCode);
}

std::string FocusEvent::toString() const
{
    return velDescribe("FocusEvent", {{"relatedObject", relatedObject}, {"shiftKey", shiftKey}, {"keyCode", keyCode}});
}

} // namespace velum::events
