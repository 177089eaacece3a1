// The low-level timer: a function called every `mTime` milliseconds from the stage's poll.
// Every live timer sits in one run list, in creation order; the stage polls the list
// (velCheckTimers) and asks it how long it may sleep (velNextWake). Nothing fires on its own.
#pragma once

#include "velum/native/Primitive.h"
#include "kiln/Function.h"
#include "kiln/Object.h"

#include <vector>

namespace velum::utils {

class CallbackTimer : public kiln::Object {
public:
    // Starts at once: joins the run list, first due `time` ms from now.
    explicit CallbackTimer(double time);
    [[nodiscard]] std::string className() const override { return "velum.utils.CallbackTimer"; }

    double mTime;
    // The next due time on the GetMS clock.
    double mFireAt;
    bool mRunning = true;
    // Called at each firing; does nothing until set.
    kiln::Function run;

    // Fires when `now` has reached the due time; the due time advances by one interval first.
    virtual void velCheck(double now);
    // Leaves the run list for good.
    virtual void stop();

    // The native clock in seconds; 0 when it answers nothing.
    [[nodiscard]] static double stamp();
    // stamp() in milliseconds, the clock of every due time.
    [[nodiscard]] static double GetMS();
    // Calls `f` once, on the first poll at least `time` ms from now.
    static kiln::Ref<CallbackTimer> delay(kiln::Function f, int time);
    // Calls `f` and traces how long it took, in seconds followed by "s".
    static void measure(const kiln::Function& f);
    // The poll: each timer in creation order checked against one clock reading; a timer
    // created during the poll is checked in the same poll.
    static void velCheckTimers();
    // Seconds until the next firing, at most limit / 1000; 0 as soon as a timer is overdue.
    [[nodiscard]] static double velNextWake(double limit);

    // The run list: owns every running timer.
    static inline std::vector<kiln::Ref<CallbackTimer>> sRunningTimers;
    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_time_stamp;
};

} // namespace velum::utils
