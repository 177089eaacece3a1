// The event timer: dispatches "timer" every `delay` milliseconds while running, and after
// `repeatCount` firings (when positive) stops and adds "timerComplete". It fires only from
// the stage's poll of the callback timers; each start makes one CallbackTimer.
#pragma once

#include "velum/events/EventDispatcher.h"
#include "velum/utils/CallbackTimer.h"

namespace velum::utils {

class Timer : public events::EventDispatcher {
public:
    // Raises velum::errors::Error "The delay specified is negative or not a finite number" for
    // a NaN, negative or infinite delay. Does not start the timer.
    explicit Timer(double delay, int repeatCount = 0);
    [[nodiscard]] std::string className() const override { return "velum.utils.Timer"; }

    // One firing: counts it and dispatches "timer", or on the last firing of a counted run
    // stops first and dispatches "timer" and then "timerComplete".
    virtual void timer_onTimer();
    // Keeps `currentCount`.
    virtual void stop();
    // The first firing comes one full delay after the start; nothing when already running.
    virtual void start();
    // Stops and zeroes `currentCount` without starting again.
    virtual void reset();

    // Milliseconds between firings, stored unchecked; a running timer restarts its countdown.
    [[nodiscard]] double delay() const { return velGetDelay(); }
    double setDelay(double value) { return velSetDelay(value); }

    double _delay;
    // Firings after which the timer completes; 0 or less runs for ever.
    int repeatCount;
    int currentCount = 0;
    bool running = false;
    // The callback timer while running. The run list owns it and it holds this timer through
    // its `run` function; this side only observes it, so the two never keep each other alive.
    kiln::Weak<CallbackTimer> timer;

protected:
    // What the public properties above do, as overridable steps for subclasses.
    // Stores the delay unchecked; a running timer restarts its countdown from now.
    virtual double velSetDelay(double value);
    [[nodiscard]] virtual double velGetDelay() const { return _delay; }
};

} // namespace velum::utils
