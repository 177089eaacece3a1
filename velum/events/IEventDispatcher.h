// What every event source offers: listener registration by type and single dispatch.
#pragma once

#include "kiln/Function.h"

#include <string>

namespace velum::events {

class Event;

class IEventDispatcher : public kiln::Object {
public:
    // `priority` is stored only; `useWeakReference` keeps the registration only as long as the
    // object the function is bound to lives elsewhere.
    virtual void addEventListener(const std::string& type, const kiln::Function& listener, bool useCapture = false,
                                  int priority = 0, bool useWeakReference = false) = 0;
    // True when the dispatcher has a listener array for the event's type.
    virtual bool dispatchEvent(const kiln::Ref<Event>& event) = 0;
    virtual bool hasEventListener(const std::string& type) = 0;
    virtual void removeEventListener(const std::string& type, const kiln::Function& listener,
                                     bool useCapture = false) = 0;
    virtual bool willTrigger(const std::string& type) = 0;
};

} // namespace velum::events
