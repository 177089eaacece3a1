/*
 * Wraps a listener function with its capture flag, priority and a sequence ID drawn from a shared
 * counter, which velStaticInit resets to 1.
 */
#include "events/Listener.h"

#include "events/Event.h"

namespace velum::events {

Listener::Listener(kiln::Function listener, bool useCapture, int priority)
    : mListner(std::move(listener))
    , mUseCapture(useCapture)
    , mPriority(priority)
    , mID(sIDs++)
{
}

bool Listener::Is(const kiln::Function& listener, bool useCapture) const
{
    // Priority plays no part: a match needs the same function and the same capture flag.
    return mListner == listener && mUseCapture == useCapture;
}

void Listener::dispatchEvent(const kiln::Ref<Event>& event) { mListner(kiln::Dynamic(event)); }

// A function without a closure always counts as live.
bool Listener::velIsLive() const { return !mListner.closure() || mListner.closure()->alive(); }

void Listener::velStaticInit() { sIDs = 1; }

} // namespace velum::events
