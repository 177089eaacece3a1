/*
 * Carries the input settings of an interactive display object between its public properties and
 * the native module. The soft-keyboard getters and setters call native primitives every time. The
 * mouse-enabled setter also keeps a framework copy, which its getter reads. Each primitive must be
 * loaded by velStaticInit before any of these methods runs.
 */
#include "velum/display/InteractiveObject.h"

#include "velum/native/Loader.h"

namespace velum::display {

InteractiveObject::InteractiveObject(kiln::Dynamic handle, const std::string& type)
    : DisplayObject(std::move(handle), type)
{
}

bool InteractiveObject::velGetNeedsSoftKeyboard() const
{
    return vel_display_object_get_needs_soft_keyboard.callBool(velHandle);
}

bool InteractiveObject::velSetNeedsSoftKeyboard(bool value)
{
    // The setter returns the value it was given, not a value read back from the native object.
    vel_display_object_set_needs_soft_keyboard.call(velHandle, value);
    return value;
}

// The primitives say "moves" where the property says "move".
bool InteractiveObject::velGetMoveForSoftKeyboard() const
{
    return vel_display_object_get_moves_for_soft_keyboard.callBool(velHandle);
}

bool InteractiveObject::velSetMoveForSoftKeyboard(bool value)
{
    vel_display_object_set_moves_for_soft_keyboard.call(velHandle, value);
    return value;
}

bool InteractiveObject::velSetMouseEnabled(bool value)
{
    // The copy is stored before the native call. The getter reads only this copy, so a change made
    // on the native side never shows up there.
    velMouseEnabled = value;
    vel_display_object_set_mouse_enabled.call(velHandle, value);
    return value;
}

bool InteractiveObject::requestSoftKeyboard() { return vel_display_object_request_soft_keyboard.callBool(velHandle); }

void InteractiveObject::velStaticInit()
{
    // The second number of each load matches the arguments passed: the handle alone for getters,
    // and the handle plus the value for setters.
    vel_display_object_set_mouse_enabled = Loader::load("vel_display_object_set_mouse_enabled", 2);
    vel_display_object_set_needs_soft_keyboard = Loader::load("vel_display_object_set_needs_soft_keyboard", 2);
    vel_display_object_get_needs_soft_keyboard = Loader::load("vel_display_object_get_needs_soft_keyboard", 1);
    vel_display_object_set_moves_for_soft_keyboard = Loader::load("vel_display_object_set_moves_for_soft_keyboard", 2);
    vel_display_object_get_moves_for_soft_keyboard = Loader::load("vel_display_object_get_moves_for_soft_keyboard", 1);
    vel_display_object_request_soft_keyboard = Loader::load("vel_display_object_request_soft_keyboard", 1);
}

} // namespace velum::display
