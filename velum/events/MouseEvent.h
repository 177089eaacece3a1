// A pointer event: local and stage position, the object the pointer came from or went to, the
// modifier keys and the wheel delta.
#pragma once

#include "velum/events/Event.h"

namespace velum::geom {
class Point;
}

namespace velum::events {

class MouseEvent : public Event {
public:
    static constexpr const char* CLICK = "click";
    static constexpr const char* DOUBLE_CLICK = "doubleClick";
    static constexpr const char* MIDDLE_CLICK = "middleClick";
    static constexpr const char* MIDDLE_MOUSE_DOWN = "middleMouseDown";
    static constexpr const char* MIDDLE_MOUSE_UP = "middleMouseUp";
    static constexpr const char* MOUSE_DOWN = "mouseDown";
    static constexpr const char* MOUSE_MOVE = "mouseMove";
    static constexpr const char* MOUSE_OUT = "mouseOut";
    static constexpr const char* MOUSE_OVER = "mouseOver";
    static constexpr const char* MOUSE_UP = "mouseUp";
    static constexpr const char* MOUSE_WHEEL = "mouseWheel";
    static constexpr const char* RIGHT_CLICK = "rightClick";
    static constexpr const char* RIGHT_MOUSE_DOWN = "rightMouseDown";
    static constexpr const char* RIGHT_MOUSE_UP = "rightMouseUp";
    static constexpr const char* ROLL_OUT = "rollOut";
    static constexpr const char* ROLL_OVER = "rollOver";

    // Bits of the "flags" value of a stage event record.
    static constexpr int efLeftDown = 1;
    static constexpr int efShiftDown = 2;
    static constexpr int efCtrlDown = 4;
    static constexpr int efAltDown = 8;
    static constexpr int efCommandDown = 16;

    explicit MouseEvent(std::string type, bool bubbles = true, bool cancelable = false, double localX = 0,
                        double localY = 0, kiln::Dynamic relatedObject = {}, bool ctrlKey = false,
                        bool altKey = false, bool shiftKey = false, bool buttonDown = false, int delta = 0,
                        bool commandKey = false, int clickCount = 0);
    [[nodiscard]] std::string className() const override { return "velum.events.MouseEvent"; }

    // An event for a stage event record (fields "flags", "x", "y"; absent ones read as 0) at
    // the given local point, with its target set.
    static kiln::Ref<MouseEvent> velCreate(const std::string& type, const kiln::Ref<kiln::Object>& record,
                                           const kiln::Ref<geom::Point>& local, const kiln::Dynamic& target);

    virtual void updateAfterEvent() { }
    // An event of another type carrying this one's position, keys and stage position; the
    // related object is `related` unless that is null; the target is set when given.
    [[nodiscard]] virtual kiln::Ref<MouseEvent> velCreateSimilar(const std::string& type,
                                                                 const kiln::Dynamic& related = {},
                                                                 const kiln::Dynamic& target = {}) const;
    // Always a MouseEvent, with stageX and stageY left at 0.
    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    double localX;
    double localY;
    double stageX = 0;
    double stageY = 0;
    // An interactive display object or null.
    kiln::Dynamic relatedObject;
    bool ctrlKey;
    bool altKey;
    bool shiftKey;
    bool buttonDown;
    int delta;
    bool commandKey;
    int clickCount;
};

} // namespace velum::events
