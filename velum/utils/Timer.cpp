#include "velum/utils/Timer.h"

#include "velum/errors/Error.h"
#include "velum/events/TimerEvent.h"
#include "kiln/Exception.h"

#include <cmath>

namespace velum::utils {

namespace {

// The constructor's error, without an id (errorID 0).
kiln::Dynamic badDelayError()
{
    return kiln::Dynamic(kiln::make<errors::Error>("The delay specified is negative or not a finite number"));
}

} // namespace

Timer::Timer(double delay, int repeatCount)
    : _delay(delay)
    , repeatCount(repeatCount)
{
    if (std::isnan(delay) || delay < 0 || std::isinf(delay))
        kiln::raise(badDelayError());
}

void Timer::start()
{
    if (running)
        return;
    running = true;
    auto callback = kiln::make<CallbackTimer>(_delay);
    callback->run = kiln::bind(this, &Timer::timer_onTimer);
    timer = callback;
}

void Timer::stop()
{
    running = false;
    // The callback timer may be the one running this call; the local reference keeps it alive
    // until the call returns to it.
    if (kiln::Ref<CallbackTimer> old = timer.lock()) {
        timer = kiln::Weak<CallbackTimer>();
        old->stop();
    }
}

void Timer::reset()
{
    if (running)
        stop();
    currentCount = 0;
}

double Timer::velSetDelay(double value)
{
    _delay = value;
    if (running) {
        stop();
        start();
    }
    return _delay;
}

void Timer::timer_onTimer()
{
    currentCount += 1;
    if (repeatCount < 1 || currentCount < repeatCount) {
        dispatchEvent(kiln::make<events::TimerEvent>(events::TimerEvent::TIMER));
        return;
    }
    stop();
    dispatchEvent(kiln::make<events::TimerEvent>(events::TimerEvent::TIMER));
    dispatchEvent(kiln::make<events::TimerEvent>(events::TimerEvent::TIMER_COMPLETE));
}

} // namespace velum::utils
