// One listener registration: the function, its phase (capture or not), its priority and a
// serial number. A dispatcher keeps each one in a WeakRef.
#pragma once

#include "kiln/Function.h"
#include "velum/utils/WeakRef.h"

namespace velum::events {

class Event;

class Listener : public kiln::Object, public utils::WeakRef::Lifeline {
public:
    Listener(kiln::Function listener, bool useCapture, int priority);
    [[nodiscard]] std::string className() const override { return "velum.events.Listener"; }

    // The same registration: the same function (or the same method bound to the same object)
    // and the same phase flag.
    [[nodiscard]] virtual bool Is(const kiln::Function& listener, bool useCapture) const;
    // Calls the function with the event as its only argument.
    virtual void dispatchEvent(const kiln::Ref<Event>& event);

    // A registration whose function is bound weakly is wanted only while that object lives;
    // a free function, or one bound strongly, always.
    [[nodiscard]] bool velIsLive() const override;

    kiln::Function mListner;
    bool mUseCapture;
    // Stored only; listeners run in the order they were registered.
    int mPriority;
    int mID;

    // The next serial number.
    static inline int sIDs = 1;
    static void velStaticInit();
};

} // namespace velum::events
