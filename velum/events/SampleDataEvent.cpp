/*
 * Builds sample data events, each with its own empty little-endian byte buffer.
 */
#include "velum/events/SampleDataEvent.h"

namespace velum::events {

SampleDataEvent::SampleDataEvent(std::string type, bool bubbles, bool cancelable)
    : Event(std::move(type), bubbles, cancelable)
    , data(kiln::make<utils::ByteArray>())
{
    data->bigEndian = false;
}

// The copy gets a new empty buffer and position 0, so samples written into the original do not
// carry over.
kiln::Ref<Event> SampleDataEvent::clone() const { return kiln::make<SampleDataEvent>(_type, _bubbles, _cancelable); }

std::string SampleDataEvent::toString() const { return velDescribe("SampleDataEvent"); }

} // namespace velum::events
