// The per-object listener registry and its dispatch on this one object. Display objects build
// the capture, target and bubble path on top of it.
#pragma once

#include "events/IEventDispatcher.h"
#include "utils/WeakRef.h"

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
    // null. A given target must outlive the dispatcher (it is normally its owner).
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

    // Borrowed: this dispatcher or the target given at construction.
    IEventDispatcher* velTarget;
    // Created by the first registration; a type's array, once made, stays for good.
    std::unique_ptr<std::map<std::string, ListenerArray>> velEventMap;
};

} // namespace velum::events
