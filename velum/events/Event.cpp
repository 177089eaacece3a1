/*
 * Implements the event record: the setters the dispatch path calls, the stop flags, and the
 * bracketed string form that subclasses extend with extra fields.
 */
#include "velum/events/Event.h"

namespace velum::events {

Event::Event(std::string type, bool bubbles, bool cancelable)
    : _type(std::move(type))
    , _cancelable(cancelable)
    , _bubbles(bubbles)
{
}

kiln::Dynamic Event::velSetTarget(const kiln::Dynamic& value)
{
    _target = value;
    // Returns the value it stored, so a caller can use the call like an assignment expression.
    return value;
}

kiln::Dynamic Event::velSetCurrentTarget(const kiln::Dynamic& value)
{
    _currentTarget = value;
    return value;
}

void Event::stopPropagation()
{
    // On a non-cancelable event the call changes nothing, so dispatch goes on.
    if (_cancelable)
        velIsCancelled = true;
}

void Event::stopImmediatePropagation()
{
    if (_cancelable) {
        // An immediate stop also sets the ordinary stop flag.
        velIsCancelled = true;
        velIsCancelledNow = true;
    }
}

kiln::Ref<Event> Event::clone() const { return kiln::make<Event>(_type, _bubbles, _cancelable); }

std::string Event::toString() const { return velDescribe("Event"); }

std::string Event::velDescribe(const char* name,
                               std::initializer_list<std::pair<const char*, kiln::Dynamic>> extras) const
{
    std::string s = "[";
    s += name;
    s += " type=" + _type;
    s += _bubbles ? " bubbles=true" : " bubbles=false";
    s += _cancelable ? " cancelable=true" : " cancelable=false";
    // For example, the extras text "x" and errorID 5 give "[ErrorEvent type=error bubbles=false
    // cancelable=false text=x errorID=5]".
    for (const auto& [field, value] : extras) {
        s += ' ';
        s += field;
        s += '=';
        s += value.toString();
    }
    return s + "]";
}

} // namespace velum::events
