/*
 * Builds, copies and describes progress events; a copy has the same type, bubbling and cancel
 * flags and both byte counts.
 */
#include "velum/events/ProgressEvent.h"

namespace velum::events {

// The counts are stored as given, with no check that bytesLoaded stays within bytesTotal.
ProgressEvent::ProgressEvent(std::string type, bool bubbles, bool cancelable, int bytesLoaded, int bytesTotal)
    : Event(std::move(type), bubbles, cancelable)
    , bytesLoaded(bytesLoaded)
    , bytesTotal(bytesTotal)
{
}

kiln::Ref<Event> ProgressEvent::clone() const
{
    return kiln::make<ProgressEvent>(_type, _bubbles, _cancelable, bytesLoaded, bytesTotal);
}

std::string ProgressEvent::toString() const
{
    return velDescribe("ProgressEvent", {{"bytesLoaded", bytesLoaded}, {"bytesTotal", bytesTotal}});
}

} // namespace velum::events
