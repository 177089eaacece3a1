#include "velum/events/Listener.h"

#include "velum/events/Event.h"

namespace velum::events {

namespace {

// The event as the listener's argument. (A function of its own: g++ 12 reports a false "may be
// used uninitialized" when this conversion is expanded inline into the call.)
kiln::Dynamic asValue(kiln::Object* object) { return kiln::Dynamic(object); }

} // namespace

Listener::Listener(kiln::Function listener, bool useCapture, int priority)
    : mListner(std::move(listener))
    , mUseCapture(useCapture)
    , mPriority(priority)
    , mID(sIDs++)
{
}

bool Listener::Is(const kiln::Function& listener, bool useCapture) const
{
    return mListner == listener && mUseCapture == useCapture;
}

void Listener::dispatchEvent(const kiln::Ref<Event>& event) { mListner(asValue(event.get())); }

bool Listener::velIsLive() const { return !mListner.closure() || mListner.closure()->alive(); }

void Listener::velStaticInit() { sIDs = 1; }

} // namespace velum::events
