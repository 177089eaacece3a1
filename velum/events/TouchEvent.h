// A touch point event: a mouse event with the contact's size and identity.
#pragma once

#include "velum/events/MouseEvent.h"

namespace velum::events {

class TouchEvent : public MouseEvent {
public:
    static constexpr const char* TOUCH_BEGIN = "touchBegin";
    static constexpr const char* TOUCH_END = "touchEnd";
    static constexpr const char* TOUCH_MOVE = "touchMove";
    static constexpr const char* TOUCH_OUT = "touchOut";
    static constexpr const char* TOUCH_OVER = "touchOver";
    static constexpr const char* TOUCH_ROLL_OUT = "touchRollOut";
    static constexpr const char* TOUCH_ROLL_OVER = "touchRollOver";
    static constexpr const char* TOUCH_TAP = "touchTap";

    explicit TouchEvent(std::string type, bool bubbles = true, bool cancelable = false, double localX = 0,
                        double localY = 0, double sizeX = 1, double sizeY = 1, kiln::Dynamic relatedObject = {},
                        bool ctrlKey = false, bool altKey = false, bool shiftKey = false, bool buttonDown = false,
                        int delta = 0, bool commandKey = false, int clickCount = 0);
    [[nodiscard]] std::string className() const override { return "velum.events.TouchEvent"; }

    // As MouseEvent::velCreate, with the contact size; the caller sets touchPointID and
    // isPrimaryTouchPoint.
    static kiln::Ref<TouchEvent> velCreate(const std::string& type, const kiln::Ref<kiln::Object>& record,
                                           const kiln::Ref<geom::Point>& local, const kiln::Dynamic& target,
                                           double sizeX, double sizeY);

    // A TouchEvent with this one's size and touch point; stageX and stageY are not carried.
    [[nodiscard]] kiln::Ref<MouseEvent> velCreateSimilar(const std::string& type, const kiln::Dynamic& related = {},
                                                         const kiln::Dynamic& target = {}) const override;

    double sizeX;
    double sizeY;
    int touchPointID = 0;
    bool isPrimaryTouchPoint = true;
};

} // namespace velum::events
