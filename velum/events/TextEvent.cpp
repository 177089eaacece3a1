/*
 * Builds, copies and describes text events, keeping the text as a plain string.
 */
#include "velum/events/TextEvent.h"

namespace velum::events {

// A null text becomes the empty string; any other value is stored through its toString.
TextEvent::TextEvent(std::string type, bool bubbles, bool cancelable, const kiln::Dynamic& text)
    : Event(std::move(type), bubbles, cancelable)
    , text(text.isNull() ? std::string() : text.toString())
{
}

kiln::Ref<Event> TextEvent::clone() const { return kiln::make<TextEvent>(_type, _bubbles, _cancelable, text); }

std::string TextEvent::toString() const { return velDescribe("TextEvent", {{"text", text}}); }

} // namespace velum::events
