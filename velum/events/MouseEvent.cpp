/*
 * Builds mouse events in three ways: from constructor arguments, from a stage event record, or
 * from another mouse event. velCreate reads modifier and button bits from the record's "flags" and
 * its stage position from "x" and "y", and takes the local position from a point. velCreateSimilar
 * makes an event of another type that keeps this one's position, keys and stage point. Unlike
 * velCreateSimilar, clone does not copy the stage position.
 */
#include "velum/events/MouseEvent.h"

#include "velum/geom/Point.h"

namespace velum::events {

MouseEvent::MouseEvent(std::string type, bool bubbles, bool cancelable, double localX, double localY,
                       kiln::Dynamic relatedObject, bool ctrlKey, bool altKey, bool shiftKey, bool buttonDown,
                       int delta, bool commandKey, int clickCount)
    : Event(std::move(type), bubbles, cancelable)
    , localX(localX)
    , localY(localY)
    , relatedObject(std::move(relatedObject))
    , ctrlKey(ctrlKey)
    , altKey(altKey)
    , shiftKey(shiftKey)
    , buttonDown(buttonDown)
    , delta(delta)
    , commandKey(commandKey)
    , clickCount(clickCount)
{
}

kiln::Ref<MouseEvent> MouseEvent::velCreate(const std::string& type, const kiln::Ref<kiln::Object>& record,
                                            const kiln::Ref<geom::Point>& local, const kiln::Dynamic& target)
{
    // Example: flags 5 is efLeftDown plus efCtrlDown, which gives ctrlKey and buttonDown true and
    // altKey and shiftKey false.
    int flags = record->getField("flags").toInt();
    // Always bubbling and not cancelable, with no related object, a delta of 0 and a click count
    // of 0; commandKey is false whatever the flags hold.
    auto event = kiln::make<MouseEvent>(type, true, false, local->x, local->y, kiln::Dynamic(),
                                        (flags & efCtrlDown) != 0, (flags & efAltDown) != 0,
                                        (flags & efShiftDown) != 0, (flags & efLeftDown) != 0, 0, false, 0);
    // The stage position comes from the record and the local position from the point, so the two
    // can differ.
    event->stageX = record->getField("x").toDouble();
    event->stageY = record->getField("y").toDouble();
    event->velSetTarget(target);
    return event;
}

kiln::Ref<MouseEvent> MouseEvent::velCreateSimilar(const std::string& type, const kiln::Dynamic& related,
                                                   const kiln::Dynamic& target) const
{
    // A null related falls back to this event's related object, so this call cannot clear it.
    auto event = kiln::make<MouseEvent>(type, _bubbles, _cancelable, localX, localY,
                                        related.isNull() ? relatedObject : related, ctrlKey, altKey, shiftKey,
                                        buttonDown, delta, commandKey, clickCount);
    event->stageX = stageX;
    event->stageY = stageY;
    // With no target given, this method leaves the new event's target alone.
    if (!target.isNull())
        event->velSetTarget(target);
    return event;
}

kiln::Ref<Event> MouseEvent::clone() const
{
    return kiln::make<MouseEvent>(_type, _bubbles, _cancelable, localX, localY, relatedObject, ctrlKey, altKey,
                                  shiftKey, buttonDown, delta, commandKey, clickCount);
}

std::string MouseEvent::toString() const
{
    // stageX, stageY, commandKey and clickCount are not part of the description.
    return velDescribe("MouseEvent", {{"localX", localX},
                                      {"localY", localY},
                                      {"relatedObject", relatedObject},
                                      {"ctrlKey", ctrlKey},
                                      {"altKey", altKey},
                                      {"shiftKey", shiftKey},
                                      {"buttonDown", buttonDown},
                                      {"delta", delta}});
}

} // namespace velum::events
