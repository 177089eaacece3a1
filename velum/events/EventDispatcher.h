// The per-object listener registry and its dispatch on this one object. Display objects build
// the capture, target and bubble path on top of it.
#pragma once

#include "velum/events/IEventDispatcher.h"
#include "velum/utils/WeakRef.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velum::events {

class EventDispatcher : public IEventDispatcher {
public:
    // The slots of one type, in registration order; a removed registration leaves a null slot
    // until the next dispatch of that type takes it out.
    using ListenerArray = std::vector<kiln::Ref<utils::WeakRef>>;

    // `target` is reported as the target of events dispatched here; it is this dispatcher when
    // null. A separate target is only observed: the dispatcher does not keep it alive.
    explicit EventDispatcher(IEventDispatcher* target = nullptr);
    [[nodiscard]] std::string className() const override { return "velum.events.EventDispatcher"; }

    bool willTrigger(const std::string& type) override;
    void removeEventListener(const std::string& type, const kiln::Function& listener, bool useCapture = false) override;
    bool hasEventListener(const std::string& type) override;
    // Dispatches a new "ioError" IOErrorEvent through the virtual dispatchEvent.
    virtual void DispatchIOErrorEvent();
    bool dispatchEvent(const kiln::Ref<Event>& event) override;
    // Dispatches a new "complete" Event through the virtual dispatchEvent.
    virtual void DispatchCompleteEvent();
    void addEventListener(const std::string& type, const kiln::Function& listener, bool useCapture = false,
                          int priority = 0, bool useWeakReference = false) override;
    [[nodiscard]] std::string toString() const override;

    // The object reported as the target: this dispatcher, or the target given at construction
    // while it lives. Once a separate target has died, events dispatched here name this
    // dispatcher instead: the only object left that can stand for it.
    [[nodiscard]] IEventDispatcher* target() const;

    // Null when the dispatcher is its own target (a strong or weak link to itself would be a
    // cycle or pointless); otherwise observes the separate target.
    kiln::Weak<IEventDispatcher> velTarget;
    // Created by the first registration; a type's array, once made, stays for good.
    std::unique_ptr<std::map<std::string, ListenerArray>> velEventMap;
};

} // namespace velum::events
