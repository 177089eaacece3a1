#include "velum/utils/CallbackTimer.h"

#include "velum/native/Loader.h"
#include "kiln/Trace.h"

#include <memory>

namespace velum::utils {

namespace {

// The function of a timer that has nothing to do.
const kiln::Function& doNothing()
{
    static const kiln::Function nothing = kiln::Function::fromLambda([](kiln::Args) { });
    return nothing;
}

} // namespace

CallbackTimer::CallbackTimer(double time)
    : mTime(time)
    , run(doNothing())
{
    sRunningTimers.emplace_back(this);
    mFireAt = GetMS() + mTime;
}

void CallbackTimer::velStaticInit()
{
    sRunningTimers.clear();
    vel_time_stamp = Loader::load("vel_time_stamp", 0);
}

double CallbackTimer::stamp() { return vel_time_stamp.callDouble(); }

double CallbackTimer::GetMS() { return stamp() * 1000; }

void CallbackTimer::velCheck(double now)
{
    if (now < mFireAt)
        return;
    // Advancing by one interval from the previous due time, not from now, keeps the rhythm
    // fixed to the start: a late timer catches up one firing per poll instead of drifting.
    mFireAt += mTime;
    // The function may stop this timer or replace `run`; the copy keeps it alive for the call.
    kiln::Function f = run;
    f();
}

void CallbackTimer::stop()
{
    if (!mRunning)
        return;
    mRunning = false;
    // A stopped timer never fires again, so its function can go. That also breaks the cycle
    // of an owner that holds its timer while the timer's function holds the owner (Timer).
    // A function that is running now stays alive in the poll's copy until it returns.
    run = doNothing();
    for (auto it = sRunningTimers.begin(); it != sRunningTimers.end(); ++it) {
        if (it->get() == this) {
            sRunningTimers.erase(it);
            break;
        }
    }
}

kiln::Ref<CallbackTimer> CallbackTimer::delay(kiln::Function f, int time)
{
    auto timer = kiln::make<CallbackTimer>(double(time));
    // Held weakly: the timer owns this function, so a strong hold would keep it alive forever.
    // The one weak reference is shared by the copies of the function.
    auto weak = std::make_shared<kiln::Weak<CallbackTimer>>(timer);
    timer->run = kiln::Function::fromLambda([weak, f = std::move(f)](kiln::Args) {
        if (auto self = weak->lock())
            self->stop();
        f();
    });
    return timer;
}

void CallbackTimer::measure(const kiln::Function& f)
{
    double t0 = stamp();
    f();
    double t1 = stamp();
    kiln::trace(kiln::numberText(t1 - t0) + "s");
}

void CallbackTimer::velCheckTimers()
{
    double now = GetMS();
    // The length is read on every pass: timers appended during the poll are visited too.
    for (size_t i = 0; i < sRunningTimers.size(); ++i) {
        kiln::Ref<CallbackTimer> timer = sRunningTimers[i];
        timer->velCheck(now);
    }
}

double CallbackTimer::velNextWake(double limit)
{
    double now = vel_time_stamp.callDouble() * 1000;
    for (auto& timer : sRunningTimers) {
        double sleep = timer->mFireAt - now;
        if (sleep < limit) {
            if (sleep < 0)
                return 0;
            limit = sleep;
        }
    }
    return limit * 0.001;
}

} // namespace velum::utils
