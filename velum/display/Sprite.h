// The general-purpose container that user code subclasses. It makes its own native container,
// is named after its class, and hands dragging over to the stage.
#pragma once

#include "velum/display/DisplayObjectContainer.h"

#include <string_view>

namespace velum::display {

class Sprite : public DisplayObjectContainer {
public:
    // The stage's side of dragging (the stage implements it): it moves the dragged sprite with
    // the pointer from velStartDrag until velStopDrag.
    class DragHost {
    public:
        virtual void velStartDrag(Sprite* sprite, bool lockCenter, const kiln::Ref<geom::Rectangle>& bounds) = 0;
        virtual void velStopDrag(Sprite* sprite) = 0;

    protected:
        ~DragHost() = default;
    };

    // A plain sprite, named "Sprite <id>".
    Sprite();
    [[nodiscard]] std::string className() const override { return "velum.display.Sprite"; }

    // Hands over to the stage; nothing happens off the stage. `bounds` may be null.
    virtual void startDrag(bool lockCenter = false, const kiln::Ref<geom::Rectangle>& bounds = nullptr);
    virtual void stopDrag();
    // The last component of the run-time class name ("Sprite", "Ondrevel"); the prefix of the
    // default name.
    [[nodiscard]] virtual std::string velGetType() const;

    // A plain flag; nothing is sent to the native module.
    bool buttonMode = false;
    bool useHandCursor = false;

protected:
    // For subclasses. A base constructor runs before the subclass exists, so it cannot ask the
    // run-time class for its name: a subclass passes the fully qualified name its className()
    // answers ("kestrum.lyapunov.Ondrevel"), and is named after its last component.
    explicit Sprite(std::string_view runtimeClassName);
};

} // namespace velum::display
