/*
 * Makes touch events, either from a native input record or as variants of an existing touch event.
 * velCreate reads modifier and button bits and stage coordinates from the record. velCreateSimilar
 * copies this event's fields into an event of a new type and keeps the touch identity.
 */
#include "velum/events/TouchEvent.h"

#include "velum/geom/Point.h"

namespace velum::events {

TouchEvent::TouchEvent(std::string type, bool bubbles, bool cancelable, double localX, double localY, double sizeX,
                       double sizeY, kiln::Dynamic relatedObject, bool ctrlKey, bool altKey, bool shiftKey,
                       bool buttonDown, int delta, bool commandKey, int clickCount)
    : MouseEvent(std::move(type), bubbles, cancelable, localX, localY, std::move(relatedObject), ctrlKey, altKey,
                 shiftKey, buttonDown, delta, commandKey, clickCount)
    , sizeX(sizeX)
    , sizeY(sizeY)
{
}

kiln::Ref<TouchEvent> TouchEvent::velCreate(const std::string& type, const kiln::Ref<kiln::Object>& record,
                                            const kiln::Ref<geom::Point>& local, const kiln::Dynamic& target,
                                            double sizeX, double sizeY)
{
    // The record's flags field holds the modifier and left-button bits tested below.
    int flags = record->getField("flags").toInt();
    // Touch events made here always bubble and are not cancelable. They have no related object, a
    // wheel delta of 0, no command key and a click count of 0.
    auto event = kiln::make<TouchEvent>(type, true, false, local->x, local->y, sizeX, sizeY, kiln::Dynamic(),
                                        (flags & efCtrlDown) != 0, (flags & efAltDown) != 0,
                                        (flags & efShiftDown) != 0, (flags & efLeftDown) != 0, 0, false, 0);
    event->stageX = record->getField("x").toDouble();
    event->stageY = record->getField("y").toDouble();
    event->velSetTarget(target);
    return event;
}

kiln::Ref<MouseEvent> TouchEvent::velCreateSimilar(const std::string& type, const kiln::Dynamic& related,
                                                   const kiln::Dynamic& target) const
{
    // A null `related` keeps this event's own related object.
    auto event = kiln::make<TouchEvent>(type, _bubbles, _cancelable, localX, localY, sizeX, sizeY,
                                        related.isNull() ? relatedObject : related, ctrlKey, altKey, shiftKey,
                                        buttonDown, delta, commandKey, clickCount);
    event->touchPointID = touchPointID;
    event->isPrimaryTouchPoint = isPrimaryTouchPoint;
    // With a null target, the new event's target is left unset.
    if (!target.isNull())
        event->velSetTarget(target);
    return event;
}

} // namespace velum::events
