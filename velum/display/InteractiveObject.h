// The display object that takes user input: the mouse-enabled and double-click switches, the
// soft-keyboard settings, and the answer to "is this object interactive?" that the input
// dispatch asks while it builds the chain an input event travels.
#pragma once

#include "velum/display/DisplayObject.h"

namespace velum::display {

class InteractiveObject : public DisplayObject {
public:
    // Sends nothing to the native module: a new object reports mouseEnabled true whatever the
    // native default is.
    InteractiveObject(kiln::Dynamic handle, const std::string& type);
    [[nodiscard]] std::string className() const override { return "velum.display.InteractiveObject"; }

    // Whether the native module brought up a soft keyboard.
    virtual bool requestSoftKeyboard();

    // The soft-keyboard settings live in the native object; mouseEnabled starts true.
    [[nodiscard]] bool needsSoftKeyboard() const { return velGetNeedsSoftKeyboard(); }
    bool setNeedsSoftKeyboard(bool v) { return velSetNeedsSoftKeyboard(v); }
    [[nodiscard]] bool moveForSoftKeyboard() const { return velGetMoveForSoftKeyboard(); }
    bool setMoveForSoftKeyboard(bool v) { return velSetMoveForSoftKeyboard(v); }
    [[nodiscard]] bool mouseEnabled() const { return velGetMouseEnabled(); }
    bool setMouseEnabled(bool v) { return velSetMouseEnabled(v); }

    // A plain flag; nothing is sent to the native module.
    bool doubleClickEnabled = false;

    // ---- framework internals (see DisplayObject)
    // @cond INTERNAL
    [[nodiscard]] InteractiveObject* velAsInteractiveObject() override { return this; }
    bool velMouseEnabled = true;

    static void velStaticInit();
    // @endcond

protected:
    // What the public properties above do, as overridable steps for subclasses.
    // The soft-keyboard settings live in the native object only.
    [[nodiscard]] virtual bool velGetNeedsSoftKeyboard() const;
    virtual bool velSetNeedsSoftKeyboard(bool value);
    [[nodiscard]] virtual bool velGetMoveForSoftKeyboard() const;
    virtual bool velSetMoveForSoftKeyboard(bool value);
    // The setter keeps a framework copy, which the getter answers without asking.
    virtual bool velSetMouseEnabled(bool value);
    [[nodiscard]] virtual bool velGetMouseEnabled() const { return velMouseEnabled; }

    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_display_object_set_mouse_enabled;
    static inline velum::Primitive vel_display_object_set_needs_soft_keyboard;
    static inline velum::Primitive vel_display_object_get_needs_soft_keyboard;
    static inline velum::Primitive vel_display_object_set_moves_for_soft_keyboard;
    static inline velum::Primitive vel_display_object_get_moves_for_soft_keyboard;
    static inline velum::Primitive vel_display_object_request_soft_keyboard;
};

} // namespace velum::display
