// The per-object listener registry and its dispatch on this one object. Display objects build
// the capture, target and bubble path on top of it.
#pragma once

#include "velum/events/IEventDispatcher.h"
#include "velum/utils/WeakRef.h"

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace velum::events {

class Event;

namespace detail {
    // The one parameter of a call operator, from its member function pointer.
    template<class M>
    struct CallParameter { };
    template<class C, class R, class A>
    struct CallParameter<R (C::*)(A) const> {
        using type = A;
    };
    template<class C, class R, class A>
    struct CallParameter<R (C::*)(A)> {
        using type = A;
    };
    // The one parameter of a listener's call operator.
    template<class F>
    struct ListenerParameter : CallParameter<decltype(&F::operator())> { };
    // A callable taking one event by reference: a class derived from Event.
    template<class F>
    concept TypedListener = requires { typename ListenerParameter<F>::type; }
        && std::is_lvalue_reference_v<typename ListenerParameter<F>::type>
        && std::is_base_of_v<Event, std::remove_cvref_t<typename ListenerParameter<F>::type>>;
} // namespace detail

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
    // A listener written for one class of event, without a cast:
    //     button->addEventListener(MouseEvent::CLICK, [](MouseEvent& e) { ... });
    // It is called for events of that class (or derived from it) and not for others of the same
    // type name. Returns the function registered, which removeEventListener takes.
    template<class F>
        requires(!std::is_convertible_v<F, kiln::Function>) && detail::TypedListener<F>
    kiln::Function addEventListener(const std::string& type, F listener, bool useCapture = false, int priority = 0,
                                    bool useWeakReference = false)
    {
        using E = std::remove_cvref_t<typename detail::ListenerParameter<F>::type>;
        kiln::Function f = kiln::Function::fromLambda([listener = std::move(listener)](kiln::Args args) mutable {
            if (E* event = args.empty() ? nullptr : args[0].as<E>())
                listener(*event);
        });
        addEventListener(type, f, useCapture, priority, useWeakReference);
        return f;
    }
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
