#include "velum/events/EventDispatcher.h"

#include "velum/events/Event.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/Listener.h"

namespace velum::events {

namespace {

// The dispatcher's target as an event field. (A function of its own: g++ 12 reports a false
// "may be used uninitialized" when this conversion is expanded inside the dispatch loop.)
kiln::Dynamic asValue(kiln::Object* object) { return kiln::Dynamic(object); }

} // namespace

EventDispatcher::EventDispatcher(IEventDispatcher* target)
    : velTarget(target && target != this ? target : nullptr)
{
}

IEventDispatcher* EventDispatcher::target() const
{
    if (IEventDispatcher* other = velTarget.peek())
        return other;
    return const_cast<EventDispatcher*>(this);
}

void EventDispatcher::addEventListener(const std::string& type, const kiln::Function& listener, bool useCapture,
                                       int priority, bool useWeakReference)
{
    if (!velEventMap)
        velEventMap = std::make_unique<std::map<std::string, ListenerArray>>();
    ListenerArray& listeners = (*velEventMap)[type];

    // A weak registration must not keep the bound object alive, and neither may a registration
    // of this dispatcher's own method (or its owner's): the object would own itself through
    // its own listener array and never die.
    kiln::Function function = listener;
    if (kiln::Closure* closure = listener.closure()) {
        kiln::Object* bound = closure->boundObject();
        bool self = bound && (bound == static_cast<kiln::Object*>(this) || bound == static_cast<kiln::Object*>(velTarget.peek()));
        if (useWeakReference || self)
            function = kiln::Function(closure->weakened());
    }
    auto record = kiln::make<Listener>(std::move(function), useCapture, priority);
    listeners.push_back(kiln::make<utils::WeakRef>(kiln::Dynamic(record), useWeakReference));
}

void EventDispatcher::removeEventListener(const std::string& type, const kiln::Function& listener, bool useCapture)
{
    if (!velEventMap)
        return;
    auto found = velEventMap->find(type);
    if (found == velEventMap->end())
        return;
    ListenerArray& listeners = found->second;
    // The slot is nulled, not erased, so that a dispatch running over this array skips nothing.
    for (size_t i = 0, n = listeners.size(); i < n; ++i) {
        if (!listeners[i])
            continue;
        auto* record = listeners[i]->get().as<Listener>();
        if (record && record->Is(listener, useCapture)) {
            listeners[i] = nullptr;
            return;
        }
    }
}

bool EventDispatcher::hasEventListener(const std::string& type)
{
    if (!velEventMap)
        return false;
    auto found = velEventMap->find(type);
    if (found == velEventMap->end())
        return false;
    for (const auto& slot : found->second) {
        if (slot)
            return true;
    }
    return false;
}

bool EventDispatcher::willTrigger(const std::string& type)
{
    return velEventMap && velEventMap->contains(type);
}

bool EventDispatcher::dispatchEvent(const kiln::Ref<Event>& event)
{
    if (!velEventMap)
        return false;
    if (event->target().isNull())
        event->velSetTarget(asValue(target()));
    if (event->currentTarget().isNull())
        event->velSetCurrentTarget(asValue(target()));
    auto found = velEventMap->find(event->type());
    if (found == velEventMap->end())
        return false;

    // A listener may drop the last other reference to this dispatcher or to the event.
    kiln::Ref<EventDispatcher> keepSelf(this);
    kiln::Ref<Event> keepEvent = event;
    // The array is read anew on every pass (map nodes never move): listeners added during the
    // dispatch are reached, listeners removed before their turn are skipped.
    ListenerArray& listeners = found->second;
    bool capture = event->eventPhase() == EventPhase::CAPTURING_PHASE;
    size_t i = 0;
    while (i < listeners.size()) {
        kiln::Ref<utils::WeakRef> slot = listeners[i];
        kiln::Ref<Listener> record = slot ? slot->get().asRef<Listener>() : nullptr;
        if (!record) {
            listeners.erase(listeners.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (record->mUseCapture == capture) {
            record->dispatchEvent(event);
            if (event->velGetIsCancelledNow())
                return true;
        }
        ++i;
    }
    return true;
}

void EventDispatcher::DispatchCompleteEvent() { dispatchEvent(kiln::make<Event>(Event::COMPLETE)); }

void EventDispatcher::DispatchIOErrorEvent() { dispatchEvent(kiln::make<IOErrorEvent>(IOErrorEvent::IO_ERROR)); }

std::string EventDispatcher::toString() const { return "[object " + className() + "]"; }

} // namespace velum::events
