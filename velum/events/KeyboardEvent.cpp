/*
 * Builds, copies and describes keyboard events; the constructor folds the control and command
 * flags into ctrlKey but still keeps each flag on its own.
 */
#include "velum/events/KeyboardEvent.h"

namespace velum::events {

// Example: with ctrlKey false and commandKey true, the stored ctrlKey is true and commandKey stays
// true, so ctrlKey alone cannot show which key was held.
KeyboardEvent::KeyboardEvent(std::string type, bool bubbles, bool cancelable, int charCode, int keyCode,
                             int keyLocation, bool ctrlKey, bool altKey, bool shiftKey, bool controlKey,
                             bool commandKey)
    : Event(std::move(type), bubbles, cancelable)
    , charCode(charCode)
    , keyCode(keyCode)
    , keyLocation(keyLocation)
    , ctrlKey(ctrlKey || controlKey || commandKey)
    , altKey(altKey)
    , shiftKey(shiftKey)
    , controlKey(controlKey)
    , commandKey(commandKey)
{
}

// The ctrlKey passed back is already folded, so the copy's flags equal the original's.
kiln::Ref<Event> KeyboardEvent::clone() const
{
    return kiln::make<KeyboardEvent>(_type, _bubbles, _cancelable, charCode, keyCode, keyLocation, ctrlKey, altKey,
                                     shiftKey, controlKey, commandKey);
}

std::string KeyboardEvent::toString() const
{
    // controlKey and commandKey are left out; ctrlKey already reflects them.
    return velDescribe("KeyboardEvent", {{"charCode", charCode},
                                         {"keyCode", keyCode},
                                         {"keyLocation", keyLocation},
                                         {"ctrlKey", ctrlKey},
                                         {"altKey", altKey},
                                         {"shiftKey", shiftKey}});
}

} // namespace velum::events
